// The crawl's pure pieces: how parts split the dock's modules, how rules
// read and match, and the ids findings are known by (as the judge,
// crawl/judge.mjs, writes them); and the tree's own
// rules file read as the driver reads it.
#include "crawl_rules.h"
#include "crawl_words.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace e2e;

TEST(CrawlParts, ReadAndSplitEveryModuleOnce)
{
    for (const char* bad : {"", "3", "0/4", "5/4", "1/0", "a/b", "1/2/3"})
        EXPECT_FALSE(parseCrawlPart(QString::fromLatin1(bad))) << bad;
    const std::optional<CrawlPart> part = parseCrawlPart(QStringLiteral(" 2/3 "));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->k, 2);
    EXPECT_EQ(part->n, 3);
    // Every module in exactly one part, whatever the number of parts.
    for (int n : {1, 3, 8}) {
        for (int index = 0; index < 40; ++index) {
            int takers = 0;
            for (int k = 1; k <= n; ++k)
                takers += crawlPartTakes(CrawlPart{k, n}, index) ? 1 : 0;
            EXPECT_EQ(takers, 1) << index << " of " << n;
        }
    }
    EXPECT_TRUE(crawlPartTakes(CrawlPart{1, 8}, 8));
    EXPECT_FALSE(crawlPartTakes(CrawlPart{2, 8}, 8));
}

TEST(CrawlRules, RefuseARuleWithoutReasonOrMatch)
{
    for (const char* bad : {R"({"match": {"key": "a"}, "rule": "skip"})",
                            R"({"match": {"key": "a"}, "rule": "skip", "reason": "  "})",
                            R"({"match": {}, "rule": "skip", "reason": "r"})",
                            R"({"match": {"key": "a", "text": "b"}, "rule": "skip", "reason": "r"})",
                            R"({"match": {"key": "a"}, "rule": "never", "reason": "r"})"}) {
        const QByteArray json = QByteArray("[") + bad + "]";
        EXPECT_THROW(parseCrawlRules(json), std::runtime_error) << bad;
    }
    EXPECT_THROW(parseCrawlRules("{}"), std::runtime_error);
}

TEST(CrawlRules, MatchByKeyPrefixOrTextFirstRuleWins)
{
    const QList<CrawlRule> rules = parseCrawlRules(R"([
        {"match": {"key": "focus-logout"}, "rule": "last", "reason": "ends the session"},
        {"match": {"keyPrefix": "company-delete"}, "rule": "skip", "reason": "deletes the company"},
        {"match": {"text": "Supprimer la société"}, "rule": "last", "reason": "deletes the company"},
        {"match": {"keyPrefix": "focus-"}, "rule": "skip", "reason": "the shell"}])");
    struct Case {
        const char* key;
        const char* text;
        int rule; // index, -1 for none
    };
    for (const Case& c : {Case{"focus-logout", "", 0}, Case{"company-delete-12", "", 1}, Case{"", " Supprimer  la société ", 2},
                          Case{"focus-home", "Accueil", 3}, Case{"clients-create", "Nouveau", -1},
                          Case{"focus-logou", "", 3}, Case{"logout", "Déconnexion", -1}}) {
        const CrawlRule* found = crawlRuleFor(rules, QString::fromUtf8(c.key), QString::fromUtf8(c.text));
        EXPECT_EQ(found ? int(found - rules.data()) : -1, c.rule) << c.key << " " << c.text;
    }
    EXPECT_EQ(rules[0].kind, CrawlRule::Kind::last);
    EXPECT_EQ(rules[1].kind, CrawlRule::Kind::skip);
}

// The cases the judge reads too (crawl/judge.test.mjs): both name a
// finding alike, whatever the day, the counts on screen and the rows' numbers.
TEST(CrawlFindings, IdNamesWhereAndWhatAndReadsTheKnownList)
{
    QFile file(QDir(qEnvironmentVariable("TISKREL_SOURCE_DIR")).filePath(QStringLiteral("tests/e2e/crawl/finding_ids.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& one : cases)
        EXPECT_EQ(crawlFindingId(one[QStringLiteral("finding")].toObject()), one[QStringLiteral("id")].toString());
    EXPECT_EQ(parseCrawlKnown(QStringLiteral("# first crawl\n\n a|b|c|d|e|f \n#x\ng|h|i|j|k|l")),
              QStringList({QStringLiteral("a|b|c|d|e|f"), QStringLiteral("g|h|i|j|k|l")}));
}

// The tree's rules read, and each text they leave out is one the words
// class would report: what the user typed, shown as typed.
TEST(CrawlRules, TheTreesRulesReadAndLeaveOutTheUsersOwnWords)
{
    QFile file(QDir(qEnvironmentVariable("TISKREL_SOURCE_DIR")).filePath(QStringLiteral("tests/e2e/crawl/rules.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QList<CrawlRule> rules;
    ASSERT_NO_THROW(rules = parseCrawlRules(file.readAll()));
    struct Case {
        const char* key;
        const char* text;
    };
    for (const Case& c : {Case{"gestion-row-subtitle", "transfer, SEPA"},
                          Case{"rh-notif-template-0-subtitle", "DOC_PUBLIE · Dans l’application, Notification push Un document pour vous, {{worker_first_name}}"},
                          Case{"", "Variables : {facture}, {solde}, {echeance}, {jours_retard}. L’envoi automatique se règle dans « Automatismes »."}}) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_FALSE(crawlWordFindings({text}).isEmpty()) << c.text;
        const CrawlRule* rule = crawlRuleFor(rules, QString::fromUtf8(c.key), text);
        ASSERT_NE(rule, nullptr) << c.text;
        EXPECT_EQ(rule->kind, CrawlRule::Kind::skip);
    }
}
