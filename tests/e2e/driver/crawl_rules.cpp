/*
 * Turns the crawl's settings from text into checked values and answers questions about modules,
 * controls and findings from them. A malformed part gives nullopt, which leaves the choice to the
 * caller, while a malformed rule list throws, so no partial list is returned. Rules are searched
 * in list order, so an earlier rule wins over a later one. Finding ids are plain strings matched
 * to a known list's lines, so changing their format orphans the entries already listed.
 */
#include "crawl_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <stdexcept>

namespace e2e {

std::optional<CrawlPart> parseCrawlPart(const QString& text)
{
    const QStringList halves = text.trimmed().split(u'/');
    if (halves.size() != 2)
        return std::nullopt;
    bool kRead = false;
    bool nRead = false;
    const int k = halves[0].toInt(&kRead);
    const int n = halves[1].toInt(&nRead);
    // n of at least 1 also keeps the modulo in crawlPartTakes from dividing by zero.
    if (!kRead || !nRead || n < 1 || k < 1 || k > n)
        return std::nullopt;
    return CrawlPart{k, n};
}

// Part 2/3 takes indexes 1, 4 and 7; parts 1 to n together take each module exactly once.
bool crawlPartTakes(const CrawlPart& part, int index)
{
    return index >= 0 && index % part.n == part.k - 1;
}

QList<CrawlRule> parseCrawlRules(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw std::runtime_error("the crawl's rules are not a JSON list");
    QList<CrawlRule> rules;
    const QJsonArray entries = document.array();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // An entry that is not an object reads as an empty one and fails the match count below.
        const QJsonObject entry = entries[i].toObject();
        const QJsonObject match = entry.value(QStringLiteral("match")).toObject();
        auto fail = [i](const char* what) {
            throw std::runtime_error(QStringLiteral("crawl rule %1: %2").arg(i + 1).arg(QString::fromLatin1(what)).toStdString());
        };
        CrawlRule rule;
        rule.key = match.value(QStringLiteral("key")).toString();
        rule.keyPrefix = match.value(QStringLiteral("keyPrefix")).toString();
        rule.text = match.value(QStringLiteral("text")).toString();
        // An empty string counts as absent; crawlRuleFor skips it too, since an empty prefix would
        // match every key.
        if (int(!rule.key.isEmpty()) + int(!rule.keyPrefix.isEmpty()) + int(!rule.text.isEmpty()) != 1)
            fail("matches by exactly one of key, keyPrefix and text");
        const QString kind = entry.value(QStringLiteral("rule")).toString();
        if (kind == u"last")
            rule.kind = CrawlRule::Kind::last;
        else if (kind == u"skip")
            rule.kind = CrawlRule::Kind::skip;
        else
            fail("is neither \"last\" nor \"skip\"");
        rule.reason = entry.value(QStringLiteral("reason")).toString().trimmed();
        if (rule.reason.isEmpty())
            fail("gives no reason");
        rules << rule;
    }
    return rules;
}

// The pointer is into the caller's list, so it holds only while that list lives unchanged.
const CrawlRule* crawlRuleFor(const QList<CrawlRule>& rules, const QString& key, const QString& text)
{
    for (const CrawlRule& rule : rules) {
        if ((!rule.key.isEmpty() && rule.key == key) || (!rule.keyPrefix.isEmpty() && key.startsWith(rule.keyPrefix))
            || (!rule.text.isEmpty() && rule.text == text.simplified()))
            return &rule;
    }
    return nullptr;
}

QString crawlFindingId(const QJsonObject& finding)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    // The lookarounds keep "mai" inside "maison" from being masked.
    static const QRegularExpression months(
        QStringLiteral("(?<!\\p{L})(?:janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre)(?!\\p{L})"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList parts;
    for (const char* name : {"class", "company", "module", "screen", "control", "field"}) {
        // Bars and line breaks become spaces, so an id keeps its six parts on one line.
        QString part = finding.value(QString::fromLatin1(name)).toString().replace(u'|', u' ').replace(u'\n', u' ');
        // What the screen shows may hold a count, a date or a row's number.
        if (qstrcmp(name, "screen") == 0 || qstrcmp(name, "control") == 0 || qstrcmp(name, "field") == 0)
            part.replace(digits, QStringLiteral("#")).replace(months, QStringLiteral("<mois>"));
        parts << part;
    }
    return parts.join(u'|');
}

QStringList parseCrawlKnown(const QString& text)
{
    QStringList ids;
    for (const QString& line : text.split(u'\n')) {
        const QString id = line.trimmed();
        // Only a leading # marks a comment, so masked digits inside an id survive.
        if (!id.isEmpty() && !id.startsWith(u'#'))
            ids << id;
    }
    return ids;
}

} // namespace e2e
