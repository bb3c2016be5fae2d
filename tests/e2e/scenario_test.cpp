// The scenario reader: what each line becomes, the errors an author sees,
// and every scenario file of the tree read as the driver will read it.
#include "scenario.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Reads a text that should give exactly one step. A wrong count is recorded without stopping, and
// value(0) then gives a default step for an empty list where an index would be out of range.
E2eStep only(const char* line)
{
    const QList<E2eStep> steps = parseE2eScenario(QString::fromUtf8(line));
    EXPECT_EQ(steps.size(), 1);
    return steps.value(0);
}

// Returns the message of the parse error. The fallback contains none of the fragments the cases
// look for, so a text that wrongly parses fails its case instead of passing unseen.
std::string errorOf(const char* text)
{
    try {
        parseE2eScenario(QString::fromUtf8(text));
    } catch (const E2eScenarioError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

// Compares the text fields of a step, empty ones included, so a value that lands in the wrong
// field fails twice: once where it is missing and once where it should not be. Step and line
// numbers have their own test.
TEST(ScenarioReader, ReadsEachFormOfStep)
{
    using Kind = E2eStep::Kind;
    struct Case {
        const char* line;
        Kind kind;
        const char* key;
        const char* text;
        const char* word;
        const char* family;
        // The last three have defaults because few forms fill them; rows that stop earlier still
        // check that they stay empty.
        const char* to = "";
        const char* mode = "";
        const char* cell = "";
    };
    // Some rows guard the borders between forms: wait "gone" must stay a plain wait for a text,
    // and clipboard-copy must not be taken for the clipboard. The row with sent shows three words
    // joined into one by single blanks.
    const Case cases[] = {
        {"sign in as marie.dupont", Kind::signIn, "", "", "marie.dupont", ""},
        {"choose company boulangerie-dupont", Kind::chooseCompany, "", "", "boulangerie-dupont", ""},
        {"choose \"Bruxelles\" in client-city", Kind::choose, "client-city", "Bruxelles", "", ""},
        {"open clients", Kind::open, "", "", "clients", ""},
        {"open commandes in ventes", Kind::open, "", "", "commandes", "ventes"},
        {"click focus-home", Kind::click, "focus-home", "", "", ""},
        {"click \"Marquer comme fait\"", Kind::click, "", "Marquer comme fait", "", ""},
        {"type \"ca\"", Kind::type, "", "ca", "", ""},
        {"type \"Crème brûlée\" into focus-search-field", Kind::type, "focus-search-field", "Crème brûlée", "", ""},
        {"press Return", Kind::press, "", "", "Return", ""},
        {"press Ctrl+A", Kind::press, "", "", "Ctrl+A", ""},
        {"wait focus-dock", Kind::wait, "focus-dock", "", "", ""},
        {"wait \"Aujourd’hui\"", Kind::wait, "", "Aujourd’hui", "", ""},
        {"wait gone focus-module-placeholder", Kind::waitGone, "focus-module-placeholder", "", "", ""},
        {"wait gone \"Chargement\"", Kind::waitGone, "", "Chargement", "", ""},
        {"wait \"gone\"", Kind::wait, "", "gone", "", ""},
        {"expect focus-orb-count \"1\"", Kind::expect, "focus-orb-count", "1", "", ""},
        {"screenshot 03-home-shell", Kind::screenshot, "", "", "03-home-shell", ""},
        {"back", Kind::back, "", "", "", ""},
        {"drag dock-handle to dock-family-ventes", Kind::drag, "dock-handle", "", "", "", "dock-family-ventes"},
        {"expect clipboard \"CARTE-7Q2K-91LM\"", Kind::expectClipboard, "", "CARTE-7Q2K-91LM", "", ""},
        {"expect sandbox inventory-scans \"Farine = 2 ×1\"", Kind::expectSandbox, "", "Farine = 2 ×1", "inventory-scans", ""},
        {"expect sandbox sent POST /documents/:id/lines lines.0.quantity \"1.5\"", Kind::expectSandbox, "", "1.5",
         "sent POST /documents/:id/lines lines.0.quantity", ""},
        {"backend down caisse", Kind::backendDown, "", "", "caisse", ""},
        {"backend up produits", Kind::backendUp, "", "", "produits", ""},
        {"restart program", Kind::restart, "", "", "", ""},
        {"sandbox next checkout lost", Kind::sandboxNext, "", "", "checkout", "", "", "lost"},
        {"save file \"statistiques-*.xlsx\" as export.xlsx", Kind::saveFile, "", "statistiques-*.xlsx", "export.xlsx", ""},
        {"expect file export.xlsx xlsx Résumé!B2 \"2025\"", Kind::expectFile, "", "2025", "export.xlsx", "", "", "xlsx", "Résumé!B2"},
        {"expect file export.csv csv B2 stats-period", Kind::expectFile, "stats-period", "", "export.csv", "", "", "csv", "B2"},
        // Only the words themselves name the clipboard and the sandbox.
        {"expect clipboard-copy \"x\"", Kind::expect, "clipboard-copy", "x", "", ""},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks below are the same lines for all
        // rows.
        SCOPED_TRACE(c.line);
        const E2eStep step = only(c.line);
        EXPECT_EQ(step.kind, c.kind);
        // An unset QString compares equal to an empty one, so "" in the table stands for a field
        // the parser left alone.
        EXPECT_EQ(step.key, QString::fromUtf8(c.key));
        EXPECT_EQ(step.text, QString::fromUtf8(c.text));
        EXPECT_EQ(step.word, QString::fromUtf8(c.word));
        EXPECT_EQ(step.family, QString::fromUtf8(c.family));
        EXPECT_EQ(step.to, QString::fromUtf8(c.to));
        EXPECT_EQ(step.mode, QString::fromUtf8(c.mode));
        EXPECT_EQ(step.cell, QString::fromUtf8(c.cell));
        // Holds because the rows have no blanks around them; the parser keeps the trimmed line.
        EXPECT_EQ(step.source, QString::fromUtf8(c.line));
    }
}

// The two counters drift apart as soon as a line is skipped, which is what this checks.
TEST(ScenarioReader, NumbersStepsAndLinesPastCommentsAndBlanks)
{
    const QList<E2eStep> steps = parseE2eScenario(QStringLiteral("# the shell\n\n  wait focus-dock  \r\n# then\nback\n"));
    // An assertion that ends the test, because the lines below index both steps.
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].number, 1);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].source, QStringLiteral("wait focus-dock"));
    EXPECT_EQ(steps[1].number, 2);
    EXPECT_EQ(steps[1].line, 5);
}

TEST(ScenarioReader, TextsKeepBlanksAndEscapedQuotes)
{
    EXPECT_EQ(only(R"(wait "  Le \"Pain\" \\ ici ")").text, QStringLiteral(R"(  Le "Pain" \ ici )"));
    // An empty text is still a text: the token is marked as quoted, so the form matches and the
    // value is empty.
    EXPECT_EQ(only(R"(type "")").text, QString());
}

// A new verb or a reworded form in the parser's table has to be matched here, as the cases quote
// those messages.
TEST(ScenarioReader, ErrorsNameTheLineAndTheForms)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait focus-dock\nclik focus-home", "line 2: unknown step « clik focus-home »"},
        {"click", "line 1: « click »: expected click <object name> | click \"<text>\""},
        {"click focus-home now", "expected click <object name>"},
        {"type ca", "expected type \"<text>\" | type \"<text>\" into <object name>"},
        {"expect focus-orb-count 1", "expected expect <object name> \"<text>\""},
        {"wait gone", "expected wait <object name>"},
        {"open commandes from ventes", "expected open <module> | open <module> in <family>"},
        {"sign in marie.dupont", "expected sign in as <user>"},
        {"press Retrun", "line 1: « Retrun » is not a key"},
        {"screenshot ../out", "is not a plain file name"},
        {"wait \"Pain", "line 1: a text is not closed"},
        {"wait \"Pain\"x", "a blank must follow a closing"},
        {"wait a\"b\"", "a blank must come before an opening"},
        {"\"click\" focus-home", "unknown step"},
        {"# nothing\n\n", "the scenario has no steps"},
        {"drag dock-handle dock-family-ventes", "expected drag <object name> to <object name>"},
        {"drag \"Ventes\" to dock-family-ventes", "expected drag <object name> to <object name>"},
        {"expect clipboard CARTE", "expected expect <object name> \"<text>\" | expect clipboard \"<text>\""},
        {"expect sandbox \"aucun\"", "| expect sandbox <check> \"<text>\""},
        {"expect sandbox inventory-scans", "| expect sandbox <check> \"<text>\""},
        {"expect sandbox sent POST /documents \"1\"", "| expect sandbox sent <METHOD> <route> <field> \"<text>\""},
        {"backend off caisse", "expected backend down <name> | backend up <name>"},
        {"backend down", "expected backend down <name>"},
        {"restart", "expected restart program"},
        {"restart tiskrel", "expected restart program"},
        {"sandbox next checkout", "line 1: « sandbox next checkout »: expected sandbox next <route> <mode>"},
        {"sandbox next checkout \"lost\"", "expected sandbox next <route> <mode>"},
        {"sandbox checkout lost", "expected sandbox next <route> <mode>"},
        {"save file export.xlsx", "expected save file \"<proposed name"},
        {"save file \"x.csv\" as ../x.csv", "« ../x.csv » is not a plain file name"},
        {"expect file ../x.csv csv B2 \"1\"", "« ../x.csv » is not a plain file name"},
        {"expect file x.csv csv \"1\"", "| expect file <name> <format> <cell> \"<text>\""},
    };
    // The cases run from unknown verbs and missing or surplus words to wrong quoting, bad keys and
    // file names with a path. Rows such as wait gone or expect sandbox "aucun" also protect the
    // branch order, since a more general form would accept them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Parses a second time for the failure text, so the log shows the message that came
        // instead.
        EXPECT_NE(errorOf(c.text).find(c.error), std::string::npos) << errorOf(c.text);
    }
}

// Checks that the files can be read, not that their steps work: nothing is run and the returned
// steps are dropped.
TEST(ScenarioReader, EveryScenarioFileReads)
{
    // The folder comes from the environment, so the test needs TISKREL_SOURCE_DIR to point at the
    // root of the source tree.
    const QDir folder(qEnvironmentVariable("TISKREL_SOURCE_DIR") + QStringLiteral("/tests/e2e/scenarios"));
    const QStringList files = folder.entryList({QStringLiteral("*.steps")}, QDir::Files);
    // A wrong or unset directory gives an empty list, and the loop would then pass without having
    // read anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        // Ends the whole test at a file that can't be opened, unlike a parse error, which lets the
        // loop go on.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Caught for one file at a time, so a faulty scenario is reported with its name and line
        // and the files after it are still read.
        try {
            parseE2eScenario(QString::fromUtf8(file.readAll()));
        } catch (const E2eScenarioError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}
