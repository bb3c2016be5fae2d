// The crawl's reading of drawn texts: what a French screen must never show
// is caught, and what it shows rightly (French dates and figures, addresses,
// file names, versions, the sample data's names) goes through.
#include "crawl_words.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Tests crawlWordFindings from both sides: texts that must be reported, and texts that must pass.
// One table pairs each faulty text with the phrases its description has to hold, and the tests
// after it check French texts, repeats, order and length. The last test reads the sandbox's JSON
// files and expects no finding on the names gathered there, so a checker made stricter for the
// table can fail on real sample data. Each test calls the checker on its own and they share no
// state.
struct WordFault {
    const char* text;
    // Parts are looked for in any order. Each carries its label, such as "code", because the
    // description also quotes the whole text and the bare word would match there anyway.
    std::vector<const char*> said; // each part the description must hold
};

// A row may expect several faults from one text: "2026-12-14 · draft" must name both the date and
// the English code.
const WordFault kWordFaults[] = {
    {"2026-12-14 · draft", {"ISO date \"2026-12-14\"", "English code \"draft\""}},
    {"Moyen : credit_card", {"code \"credit_card\""}},
    {"12.50 €", {"decimal point in \"12.50\""}},
    {"0.005 €", {"decimal point in \"0.005\""}},
    {"GPS : 50.4580, 4.8900", {"decimal point in \"50.4580\"", "decimal point in \"4.8900\""}},
    {"null", {"raw value \"null\""}},
    {"Total : NaN €", {"raw value \"NaN\""}},
    {"Client : undefined", {"raw value \"undefined\""}},
    {"Le 2026-12-14T10:00", {"ISO date \"2026-12-14\"", "ISO time \"T10:00\""}},
    {"Début : T09:30:00", {"ISO time \"T09:30:00\""}},
    {"Exception: std::bad_alloc", {"program text \"Exception\"", "code \"bad_alloc\""}},
    {"[object Object]", {"program text \"[object\""}},
    {R"({"status":"paid"})", {"raw JSON"}},
    {R"([{"id": 4}])", {"raw JSON"}},
    {"Facture <b>F-2026-0142</b>", {"HTML tag \"<b>\"", "HTML tag \"</b>\""}},
    {"<p style=\"margin:0\">Bonjour</p>", {"HTML tag \"<p style=\"margin:0\">\""}},
    {"248,50&nbsp;€", {"HTML entity \"&nbsp;\""}},
    {"Croûte &#233;paisse", {"HTML entity \"&#233;\""}},
    {"Statut : paid", {"English code \"paid\""}},
    {"Envoi (pending)", {"English code \"pending\""}},
    {"true", {"English code \"true\""}},
    {"intervention.pending_validation", {"code \"pending_validation\""}},
    {"en_cours", {"code \"en_cours\""}},
};

TEST(CrawlWords, CatchesWhatAFrenchScreenNeverShows)
{
    for (const WordFault& fault : kWordFaults) {
        const QString text = QString::fromUtf8(fault.text);
        const QStringList found = crawlWordFindings({text});
        // Two faults in one text still make one description. The assertion also guards first()
        // below, which needs a non-empty list.
        ASSERT_EQ(found.size(), 1) << fault.text;
        const QString description = found.first();
        EXPECT_TRUE(description.endsWith(QStringLiteral(" in \"%1\"").arg(text))) << description.toStdString();
        for (const char* part : fault.said)
            EXPECT_TRUE(description.contains(QString::fromUtf8(part))) << fault.text << " said " << description.toStdString();
    }
}

TEST(CrawlWords, LetsFrenchTextsAndTheirOwnCodesThrough)
{
    // Many entries are near misses of the table above: "12,50 €" passes where "12.50 €" does not,
    // and "Exceptions" where "Exception" does not. Keep such pairs together when changing a
    // pattern.
    const char* const rightly[] = {
        "14/12/2026 · Brouillon",
        "12,50 €",
        "0,005 €",
        "1 234,56 €",
        "marie@exemple.be",
        "jean_martin@exemple.be",
        "v1.2",
        "Version 1.4.2",
        "Résumé.xlsx",
        "rapport_2026-12-14.pdf",
        "https://exemple.be/a_b?date=2026-12-14&x=1.5",
        "www.boulangerie-dupont.be",
        "192.168.1.50:9100",
        "BE 0123.456.789",
        "La règle est active",
        "Active",
        "Payé",
        "Delvaux & Fils",
        "<aucun>",
        "10:30",
        "N° F-2026-0142",
        "Nulle part",
        "à l’exception de la TVA",
        "Exceptions",
        "Bonjour {{client}},",
        "Connecté en tant que marie.dupont",
        "5 < 7 > 3",
        "",
    };
    QStringList texts;
    for (const char* text : rightly)
        texts << QString::fromUtf8(text);
    // Comparing with an empty list, not just its size, makes a failure print the descriptions of
    // the offending texts.
    EXPECT_EQ(crawlWordFindings(texts), QStringList());
}

TEST(CrawlWords, SaysEachOffendingTextOnceInOrder)
{
    // Four texts give two findings: "Payé" is fine and the second "null" repeats the first.
    const QStringList found = crawlWordFindings(
        {QStringLiteral("null"), QStringLiteral("Payé"), QStringLiteral("12.50 €"), QStringLiteral("null")});
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found[0].endsWith(QStringLiteral("in \"null\"")));
    EXPECT_TRUE(found[1].endsWith(QStringLiteral("in \"12.50 €\"")));
    // A long text is quoted shortened: the description stays one short line.
    const QStringList longOne = crawlWordFindings({QStringLiteral("null ") + QString(300, QLatin1Char('x'))});
    ASSERT_EQ(longOne.size(), 1);
    // The input is 305 characters long, so a description under 120 cannot quote it whole.
    EXPECT_LT(longOne.first().size(), 120);
}

// The names the sample companies give their clients, products, stores and
// people are shown as they are: none reads as a code.
TEST(CrawlWords, TheSampleDataNamesReadAsFrench)
{
    const QDir data(qEnvironmentVariable("TISKREL_SOURCE_DIR") + QStringLiteral("/tools/sandbox/data"));
    const QStringList files = data.entryList({QStringLiteral("*.json")}, QDir::Files);
    // With the variable unset the path starts at /tools and finds no file; without this check the
    // test would have nothing to read.
    ASSERT_FALSE(files.isEmpty()) << data.path().toStdString();
    const QSet<QString> nameKeys{QStringLiteral("display_name"), QStringLiteral("company_name"), QStringLiteral("first_name"),
                                 QStringLiteral("last_name"),    QStringLiteral("name"),         QStringLiteral("label"),
                                 QStringLiteral("title"),        QStringLiteral("city"),         QStringLiteral("street")};
    QStringList names;
    // A std::function, since the lambda calls itself by name.
    std::function<void(const QJsonValue&, const QString&)> walk = [&](const QJsonValue& value, const QString& key) {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                walk(it.value(), it.key());
        } else if (value.isArray()) {
            // Items inherit the array's key, so strings listed under "label" count as labels.
            for (const QJsonValue& item : value.toArray())
                walk(item, key);
        } else if (value.isString() && nameKeys.contains(key)) {
            names << value.toString();
        }
    };
    for (const QString& name : files) {
        QFile file(data.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // A file that does not parse, or whose root is an array, yields an empty object and adds
        // no names.
        walk(QJsonDocument::fromJson(file.readAll()).object(), QString());
    }
    // Keeps the final check from passing on few or no names, for instance after the data's keys
    // are renamed.
    EXPECT_GT(names.size(), 100);
    EXPECT_EQ(crawlWordFindings(names), QStringList());
}

} // namespace
