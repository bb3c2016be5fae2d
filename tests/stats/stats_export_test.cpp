/*
 * Checks the export of a statistics report as CSV and as an XLSX workbook. A source, a query and a
 * report go through statsSheets, which turns them into named sheets of text cells; statsCsv writes
 * these as bytes, statsXlsxParts as XML parts and statsXlsx as the zipped file. Hand-written
 * sheets skip the first step where cell types or names are the point. The results are compared
 * with exact expected bytes and then read back by outside tools, so Python, xmllint, dpkg and Node
 * with its packages must be there. The export clock is replaced for one archive and must be put
 * back afterwards.
 */
#include "core/utils/clock.h"
#include "core/utils/lazy_library.h"
#include "stats/stats_export.h"
#include "stats_test_kit.h"
#include "support/time_zone_scope.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

// The narrow no-break space that groups thousands in an amount such as 1 234,56 €. It is spelled
// as a code point because it looks like a plain blank in an editor.
const QString kNarrow(QChar(0x202F));

// Gives the export a fixed title, which becomes the first row of the summary. The tests hand their
// report to statsSheets themselves, so load returns an empty one.
class FixedStatsSource : public StatsSource {
public:
    QString title() const override { return QStringLiteral("Caisse"); }
    QString fileName() const override { return QStringLiteral("caisse"); }
    QCoro::Task<StatsReport> load(StatsQuery) const override { co_return StatsReport{}; }
};

StatsQuery marchQuery()
{
    // Both ends are midnights and the last day counts as part of the period: the summary reads
    // 01/03/2025 – 31/03/2025. The filters stay empty here because the summary's filter rows come
    // from the last argument of statsSheets.
    return StatsQuery{StatsPeriod{StatsPreset::custom, QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 31), QTime(0, 0))},
                      StatsGranularity::day,
                      {}};
}

// Gathers the awkward content in one report: quotes in a label, a missing change, a change that
// rounds to zero, cells that begin like formulas, a line break inside a cell, a row without cells
// and a table without rows.
StatsReport richReport()
{
    StatsReport report;
    report.kpis = {{"CA", "1" + kNarrow + "234,56\u00A0€", 12.46, true},
                   {"Panier \"moyen\"", "-0,05\u00A0€", -0.04, true},
                   {"Retours", "3", std::nullopt, false}};
    // The values are in hundredths, so 150 is written as 1,50 € and -5 as -0,05 €.
    StatsSeries series{"CA", {"janv.", "févr."}, {{"2025", {150, -5}}}, [](double v) { return statsMoney(v); }};
    report.series = series;
    StatsTable clients{"Clients", {"Client", "CA"}, {}, std::nullopt, std::nullopt};
    clients.rows = {StatsRow{{"=HYPERLINK(\"http://x\")", "-0,05\u00A0€"}},
                    StatsRow{{"Ligne\nsuite", "-12,3"}},
                    StatsRow{},
                    StatsRow{{"-2+3", "@SUM", "+1", "\tTab", "-3.0 %"}}};
    // The second table has a heading and no rows; it must still appear with its title and its
    // column.
    report.tables = {clients, StatsTable{"Vide", {"A"}, {}, std::nullopt, std::nullopt}};
    return report;
}

// The file is closed, and so flushed, when it goes out of scope on return, which lets an outside
// tool read the path at once. The path is good for as long as the caller keeps the directory
// object.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

TEST(StatsSheetsTest, SummaryAloneKeepsItsFrame)
{
    // An empty report adds no sheet for a chart or a table, but the summary keeps its title,
    // period, filter, blank row and column headings.
    const QList<StatsSheet> sheets = statsSheets(FixedStatsSource(), marchQuery(), StatsReport{}, {{"Boutique", "Nord"}});
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets.first().name, "Résumé");
    EXPECT_EQ(sheets.first().rows, (QList<QList<QString>>{{"Caisse"},
                                                          {"Période", "01/03/2025 – 31/03/2025"},
                                                          {"Boutique", "Nord"},
                                                          {},
                                                          {"Indicateur", "Valeur", "Évolution"}}));
    // Four parts describe the package and the workbook, and each sheet adds one.
    EXPECT_EQ(statsXlsxParts(sheets).size(), 5);
    // The summary's sheet name is not written in the CSV, which begins with the source's title;
    // the other sheets do get their name as a line.
    EXPECT_FALSE(statsCsv(sheets).contains("Résumé"));
}

// The CSV as a spreadsheet reads it: server texts that look like formulas stay text.
TEST(StatsCsvTest, GoldenBytesReadBackByPython)
{
    // The filter value contains the separator, so its cell must come out in quotes.
    const QList<StatsSheet> sheets = statsSheets(FixedStatsSource(), marchQuery(), richReport(), {{"Boutique", "Nord; Sud"}});
    // The bytes open with the UTF-8 mark and rows end in CRLF, while the break inside a cell stays
    // a bare LF between quotes. An apostrophe goes before cells starting with =, @, + or a tab,
    // and before -2+3; -12,3, -0,05 € and -3.0 % are plain negative figures and go without. The
    // literal is split after \xAF because a hex escape would swallow the digits of 234.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "Caisse\r\n"
                                "Période;01/03/2025 – 31/03/2025\r\n"
                                "Boutique;\"Nord; Sud\"\r\n"
                                "\r\n"
                                "Indicateur;Valeur;Évolution\r\n"
                                "CA;1\xE2\x80\xAF" "234,56\u00A0€;12,5\u00A0%\r\n"
                                "\"Panier \"\"moyen\"\"\";-0,05\u00A0€;-0,0\u00A0%\r\n"
                                "Retours;3;\r\n"
                                "\r\n"
                                "Évolution\r\n"
                                "Période;2025\r\n"
                                "janv.;1,50\u00A0€\r\n"
                                "févr.;-0,05\u00A0€\r\n"
                                "\r\n"
                                "Clients\r\n"
                                "Client;CA\r\n"
                                "\"'=HYPERLINK(\"\"http://x\"\")\";-0,05\u00A0€\r\n"
                                "\"Ligne\nsuite\";-12,3\r\n"
                                "\r\n"
                                "'-2+3;'@SUM;'+1;'\tTab;-3.0 %\r\n"
                                "\r\n"
                                "Vide\r\n"
                                "A\r\n";
    const QByteArray csv = statsCsv(sheets);
    EXPECT_EQ(csv, expected);

    QTemporaryDir dir;
    const QString path = writeTemp(dir, "export.csv", csv);
    // Opening with newline='' keeps the LF inside the quoted cell as it is, and utf-8-sig takes
    // off the leading mark, which would otherwise stick to the first cell. Blank lines come back
    // as empty lists.
    const Json read = Json::parse(stats_test::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"), path}).toStdString());
    const Json rows = Json::parse(R"js([["Caisse"], ["Période", "01/03/2025 – 31/03/2025"], ["Boutique", "Nord; Sud"], [],
        ["Indicateur", "Valeur", "Évolution"], ["CA", "1\u202f234,56\u00A0€", "12,5\u00A0%"], ["Panier \"moyen\"", "-0,05\u00A0€", "-0,0\u00A0%"],
        ["Retours", "3", ""], [], ["Évolution"], ["Période", "2025"], ["janv.", "1,50\u00A0€"], ["févr.", "-0,05\u00A0€"], [], ["Clients"],
        ["Client", "CA"], ["'=HYPERLINK(\"http://x\")", "-0,05\u00A0€"], ["Ligne\nsuite", "-12,3"], [], ["'-2+3", "'@SUM", "'+1", "'\tTab", "-3.0 %"],
        [], ["Vide"], ["A"]])js");
    EXPECT_EQ(read, rows);
}

TEST(StatsXlsxTest, SheetNames)
{
    // Ten of the 40 letters are replaced by ten others, so the title is still 40 long and has to
    // be cut to 31.
    const QString forty = QString(40, u'x').replace(0, 10, QStringLiteral("Chiffre 12"));
    // The emoji takes two UTF-16 units, at positions 31 and 32. A cut at 31 would leave half of
    // it, so the expected name stops at the 30 letters before it.
    const QString emoji = QString(30, u'a') + QString::fromUtf8("😀b");
    const QString long31 = QString(31, u'n');
    struct Case {
        QList<QString> titles;
        QList<QString> names;
    };
    QList<QString> hundredAndOne;
    QList<QString> hundredAndOneNames;
    for (int i = 1; i <= 101; ++i) {
        hundredAndOne.append(long31);
        // The number must fit within 31 characters: numbers below 100 follow 28 letters, and from
        // 100 on 27 letters, as 27 + 1 + 3 = 31. A single digit also follows 28, which gives 30.
        hundredAndOneNames.append(i == 1 ? long31 : QString(i < 100 ? 28 : 27, u'n') + u' ' + QString::number(i));
    }
    // Forbidden signs become blanks and the ends are trimmed; a title with nothing left is called
    // Feuille. Names are compared without regard to case and against names already given out:
    // VENTES becomes VENTES 2, so ventes 2 has to become ventes 2 2. Outer apostrophes and
    // characters XML forbids are dropped.
    const Case cases[] = {
        {{"CA 2024/2025: détail?"}, {"CA 2024 2025  détail"}},
        {{"?", " [ ] "}, {"Feuille", "Feuille 2"}},
        {{forty, forty}, {forty.left(31), forty.left(28) + " 2"}},
        {{"Clients", "Clients", "Clients"}, {"Clients", "Clients 2", "Clients 3"}},
        {{"Ventes", "VENTES", "ventes 2"}, {"Ventes", "VENTES 2", "ventes 2 2"}},
        {{emoji}, {QString(30, u'a')}},
        {{"'Clients'", "a\x01" "b\xEF\xBF\xBE", "  Lot  "}, {"Clients", "ab", "Lot"}},
        {hundredAndOne, hundredAndOneNames},
    };
    for (const Case& c : cases) {
        QList<StatsSheet> sheets;
        // The sheets have no rows because the titles and their order are what decides the names.
        for (const QString& title : c.titles)
            sheets.append(StatsSheet{title, {}});
        EXPECT_EQ(statsXlsxSheetNames(sheets), c.names) << c.titles.first().toStdString();
    }
}

namespace {

// Below the title, two rows of figures: a column is numbers only when each
// of its figures is one as a report writes it (no blank, exponent, plus
// sign or leading zero), and then the zero and the dash are in it too.
QList<StatsSheet> typedSheets()
{
    // The final 2 keeps the title and the blank row out of the typing of columns; the title in A1
    // would otherwise make column A text. The second sheet differs from the first by case alone,
    // which forces a numbered name, and its 1,5 has a decimal comma and stays text.
    return {StatsSheet{"Ventes",
                       {{"Ventes & <Co> \"x\" l'an"},
                        {},
                        {"42", " 12 ", "1e3", "-7", "+5", "3.14", "0", "0.5", "007", "1 234,56 €", "12345678901234567890", "7 h 05",
                         "a\x01" "b", "2", "1E5"},
                        {"-3", "12", "1000", "0", "32", "—", "2", "1.25", "7", "5", "1", "8", "9", "0", "100000"}},
                       2},
            StatsSheet{"VENTES", {{"1,5"}}}};
}

} // namespace

TEST(StatsXlsxTest, PartsAreTheGoldenXml)
{
    const QByteArray decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    const QList<std::pair<QString, QByteArray>> parts = statsXlsxParts(typedSheets());
    // The two figures of a column are judged together. In column C, 1e3 is no plain figure, so the
    // 1000 below it is text too. In column F the dash does not count against the column, so 3.14
    // is a number and the dash itself a text cell. The 20 digits in column K stay text, which
    // keeps them exact. The blank second row still gets its row element.
    const QList<std::pair<QString, QByteArray>> expected{
        {"[Content_Types].xml",
         decl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/>)"
                R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                R"(</Types>)"},
        {"_rels/.rels",
         decl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
                R"(</Relationships>)"},
        {"xl/workbook.xml",
         decl + R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                R"(<sheets><sheet name="Ventes" sheetId="1" r:id="rId1"/><sheet name="VENTES 2" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         decl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
                R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"
                R"(</Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         decl + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cols>)"
                R"(<col min="1" max="1" width="34" customWidth="1"/><col min="2" max="12" width="18" customWidth="1"/></cols><sheetData>)"
                R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">Ventes &amp; &lt;Co&gt; &quot;x&quot; l'an</t></is></c></row>)"
                R"(<row r="2"></row>)"
                R"(<row r="3">)"
                R"(<c r="A3"><v>42</v></c>)"
                R"(<c r="B3" t="inlineStr"><is><t xml:space="preserve"> 12 </t></is></c>)"
                R"(<c r="C3" t="inlineStr"><is><t xml:space="preserve">1e3</t></is></c>)"
                R"(<c r="D3"><v>-7</v></c>)"
                R"(<c r="E3" t="inlineStr"><is><t xml:space="preserve">+5</t></is></c>)"
                R"(<c r="F3"><v>3.14</v></c>)"
                R"(<c r="G3"><v>0</v></c>)"
                R"(<c r="H3"><v>0.5</v></c>)"
                R"(<c r="I3" t="inlineStr"><is><t xml:space="preserve">007</t></is></c>)"
                R"(<c r="J3" t="inlineStr"><is><t xml:space="preserve">1 234,56 €</t></is></c>)"
                R"(<c r="K3" t="inlineStr"><is><t xml:space="preserve">12345678901234567890</t></is></c>)"
                R"(<c r="L3" t="inlineStr"><is><t xml:space="preserve">7 h 05</t></is></c>)"
                R"(<c r="M3" t="inlineStr"><is><t xml:space="preserve">ab</t></is></c>)"
                R"(<c r="N3"><v>2</v></c>)"
                R"(<c r="O3" t="inlineStr"><is><t xml:space="preserve">1E5</t></is></c>)"
                R"(</row><row r="4">)"
                R"(<c r="A4"><v>-3</v></c>)"
                R"(<c r="B4" t="inlineStr"><is><t xml:space="preserve">12</t></is></c>)"
                R"(<c r="C4" t="inlineStr"><is><t xml:space="preserve">1000</t></is></c>)"
                R"(<c r="D4"><v>0</v></c>)"
                R"(<c r="E4" t="inlineStr"><is><t xml:space="preserve">32</t></is></c>)"
                R"(<c r="F4" t="inlineStr"><is><t xml:space="preserve">—</t></is></c>)"
                R"(<c r="G4"><v>2</v></c>)"
                R"(<c r="H4"><v>1.25</v></c>)"
                R"(<c r="I4" t="inlineStr"><is><t xml:space="preserve">7</t></is></c>)"
                R"(<c r="J4" t="inlineStr"><is><t xml:space="preserve">5</t></is></c>)"
                R"(<c r="K4" t="inlineStr"><is><t xml:space="preserve">1</t></is></c>)"
                R"(<c r="L4" t="inlineStr"><is><t xml:space="preserve">8</t></is></c>)"
                R"(<c r="M4" t="inlineStr"><is><t xml:space="preserve">9</t></is></c>)"
                R"(<c r="N4"><v>0</v></c>)"
                R"(<c r="O4" t="inlineStr"><is><t xml:space="preserve">100000</t></is></c>)"
                R"(</row></sheetData></worksheet>)"},
        {"xl/worksheets/sheet2.xml",
         decl + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cols>)"
                R"(<col min="1" max="1" width="34" customWidth="1"/><col min="2" max="12" width="18" customWidth="1"/></cols><sheetData>)"
                R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">1,5</t></is></c></row></sheetData></worksheet>)"},
    };
    // The sizes must agree before the loop, which reads both lists at the same index. The order of
    // the parts is checked as well, and another test picks sheets by position.
    ASSERT_EQ(parts.size(), expected.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts.at(i).first, expected.at(i).first);
        EXPECT_EQ(parts.at(i).second, expected.at(i).second) << expected.at(i).first.toStdString();
    }
    // A number with a blank that XML forbids is not a number cell: the blank goes, the text stays.
    EXPECT_TRUE(statsXlsxParts({StatsSheet{"V", {{"5\x0B"}}}}).last().second.contains(
        R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">5</t></is></c>)"));
    // Column letters past Z and ZZ.
    const QByteArray wide = statsXlsxParts({StatsSheet{"L", {QList<QString>(703, QStringLiteral("x"))}}}).last().second;
    // Each reference is matched with its opening tag and closing quote, so Z1 cannot be found
    // inside a longer one such as AZ1.
    for (const char* ref : {R"(<c r="Z1")", R"(<c r="AA1")", R"(<c r="AB1")", R"(<c r="ZZ1")", R"(<c r="AAA1")"})
        EXPECT_TRUE(wide.contains(ref)) << ref;
}

// A report's references stay the text they are, its counts are numbers with
// their zeros, its headings text, and a chart value without a format is
// written whole, without an exponent.
TEST(StatsXlsxTest, AReportsColumnsKeepOneTypeAndItsTextsStayText)
{
    StatsReport report;
    StatsTable parts{"Pièces", {"Référence", "Quantité", "Prix"}, {}, std::nullopt, std::nullopt};
    // Column one mixes 1E5 and +32 with 0 and 2, so the whole column is text. Column two is whole
    // numbers, and column three has dashes beside its prices.
    parts.rows = {StatsRow{{"1E5", "2", "—"}}, StatsRow{{"+32", "0", "1.5"}}, StatsRow{{"0", "12", "2.25"}}, StatsRow{{"2", "7", "—"}}};
    report.tables = {parts};
    // The null format makes the export write the values itself. QString::number with its default
    // precision would turn 1234567 into 1.23457e+06.
    report.series = StatsSeries{"CA", {"janv.", "févr."}, {{"2025", {1234567.0, 0.1}}}, nullptr};
    const QList<StatsSheet> sheets = statsSheets(FixedStatsSource(), marchQuery(), report, {{"Code", "42"}});
    const QList<std::pair<QString, QByteArray>> xml = statsXlsxParts(sheets);
    // The text goes into the XML as given, so it must not contain characters that need escaping.
    const auto cell = [](const char* ref, const char* text) {
        return QByteArray(R"(<c r=")") + ref + R"(" t="inlineStr"><is><t xml:space="preserve">)" + text + "</t></is></c>";
    };
    const auto number = [](const char* ref, const char* value) { return QByteArray(R"(<c r=")") + ref + R"("><v>)" + value + "</v></c>"; };
    // The four package parts come first, so the summary is at 4, the chart's sheet at 5 and the
    // first table at 6. In the summary, title and period take rows 1 and 2, which puts the filter
    // value in B3.
    const QByteArray& summary = xml.at(4).second;
    EXPECT_TRUE(summary.contains(cell("B3", "42"))) << summary.toStdString();
    const QByteArray& evolution = xml.at(5).second;
    // The heading 2025 looks like a number but stays text, and it does not stop the values below
    // it from being numbers.
    for (const QByteArray& expected : {cell("B1", "2025"), number("B2", "1234567"), number("B3", "0.1")})
        EXPECT_TRUE(evolution.contains(expected)) << expected.toStdString() << "\n" << evolution.toStdString();
    const QByteArray& table = xml.at(6).second;
    for (const QByteArray& expected : {cell("A1", "Référence"), cell("B1", "Quantité"), cell("A2", "1E5"), cell("A3", "+32"), cell("A4", "0"),
                                       cell("A5", "2"), number("B2", "2"), number("B3", "0"), number("B4", "12"), number("B5", "7"),
                                       cell("C2", "—"), number("C3", "1.5"), number("C4", "2.25")})
        EXPECT_TRUE(table.contains(expected)) << expected.toStdString() << "\n" << table.toStdString();
}

// The outside readers below come from packages that scripts/install-deps
// names itself, not from whatever happened to bring them along.
TEST(StatsXlsxTest, TheOutsideReadersAreInstalledByName)
{
    QFile list(stats_test::sourceDir() + QStringLiteral("/scripts/install-deps"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString named = QString::fromUtf8(list.readAll());
    for (const char* path : {"/usr/bin/xmllint", "/usr/lib/python3/dist-packages/openpyxl/__init__.py"}) {
        // dpkg -S answers with the package, a colon and the path, so the text before the first
        // colon is the package name, also when an architecture follows it.
        const QString owner =
            QString::fromUtf8(stats_test::runTool(QStringLiteral("dpkg"), {QStringLiteral("-S"), QString::fromLatin1(path)})).section(u':', 0, 0).trimmed();
        // The name must stand between blanks or line ends, so that a longer package name
        // containing it does not count. Escaping matters because package names may contain dots
        // and plus signs.
        const QRegularExpression listed(QStringLiteral("(^|\\s)%1(\\s|$)").arg(QRegularExpression::escape(owner)), QRegularExpression::MultilineOption);
        EXPECT_TRUE(listed.match(named).hasMatch()) << owner.toStdString() << " for " << path;
    }
}

// The archive and its cells as Python's zipfile, xmllint, openpyxl, exceljs and SheetJS read them.
namespace libzip {
// Declared here by hand, so the name and namespace must match the definition, or the tests do not
// link.
LazyLibrary& library();
}

// The installed libzip, under the name the writer opens, has every function it calls.
TEST(StatsXlsxTest, LibzipOpensWithEveryFunctionTheWriterCalls)
{
    EXPECT_EQ(libzip::library().failure(), QString());
}

// Writes one real archive and passes it to several readers: first the zip entries, then each XML
// part alone, then the cells. A reader that sees a wrong type or name shows what the comparison of
// XML text cannot.
TEST(StatsXlsxTest, ReadBackByIndependentReaders)
{
    QTemporaryDir dir;
    QString path;
    {
        // Entries carry the time of the export.
        TimeZoneScope utc("UTC");
        Clock::setForTesting(QDateTime(QDate(2025, 6, 15), QTime(10, 20, 30), Qt::UTC));
        path = writeTemp(dir, "export.xlsx", statsXlsx(typedSheets()));
        // Clears the test clock as soon as the archive is written, so that it does not stay in
        // force for later tests.
        Clock::setForTesting(std::nullopt);
    }
    // Bit 8 of the flags marks a data descriptor, and an extra field starting with the bytes 01 00
    // is the ZIP64 one. The upper 16 bits of external_attr hold the Unix mode, where 0o100644 is a
    // regular file. The backslashes are doubled so that Python sees the escapes.
    const Json zip = Json::parse(stats_test::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "plain = lambda i: i.flag_bits & 8 == 0 and i.extra[:2] != b'\\x01\\x00'\n"
        "print(json.dumps([[i.filename, i.compress_type == zipfile.ZIP_DEFLATED, i.external_attr >> 16 == 0o100644, plain(i),\n"
        "                   i.date_time == (2025, 6, 15, 10, 20, 30)]\n"
        "                  for i in z.infolist()]))\n"), path}).toStdString());
    // Deflate, 0644, the export's time, no data descriptors and no ZIP64 fields.
    EXPECT_EQ(zip, Json::parse(R"([["[Content_Types].xml", true, true, true, true], ["_rels/.rels", true, true, true, true],
        ["xl/workbook.xml", true, true, true, true], ["xl/_rels/workbook.xml.rels", true, true, true, true],
        ["xl/worksheets/sheet1.xml", true, true, true, true], ["xl/worksheets/sheet2.xml", true, true, true, true]])"));

    for (const auto& [name, bytes] : statsXlsxParts(typedSheets())) {
        // The slashes in part names are replaced because the temporary directory has no subfolders
        // to write into.
        const QString part = writeTemp(dir, QString(name).replace(u'/', u'_'), bytes);
        EXPECT_NO_THROW(stats_test::runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), part})) << name.toStdString();
    }

    // The system interpreter is named by its full path because openpyxl lies in its dist-packages,
    // which another python3 found on the PATH may not search. Rows 3 and 4 are the two rows of
    // figures.
    const Json cells = Json::parse(stats_test::runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(
        "import json, sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "out = []\n"
        "for ws in wb.worksheets:\n"
        "    rows = [[[c.value, c.data_type] for c in row] for row in ws.iter_rows(min_row=3, max_row=4)]\n"
        "    out.append([ws.title, ws.column_dimensions['A'].width, ws.column_dimensions['B'].width, rows])\n"
        "print(json.dumps(out))\n"), path}).toStdString());
    // openpyxl gives n for a number and s for text, so the pair tells the number 42 from the text
    // 12.
    const Json typed = Json::parse(R"([[42, "n"], [" 12 ", "s"], ["1e3", "s"], [-7, "n"], ["+5", "s"], [3.14, "n"], [0, "n"], [0.5, "n"],
        ["007", "s"], ["1 234,56 €", "s"], ["12345678901234567890", "s"], ["7 h 05", "s"], ["ab", "s"], [2, "n"], ["1E5", "s"]])");
    const Json typed4 = Json::parse(R"([[-3, "n"], ["12", "s"], ["1000", "s"], [0, "n"], ["32", "s"], ["—", "s"], [2, "n"], [1.25, "n"],
        ["7", "s"], ["5", "s"], ["1", "s"], ["8", "s"], ["9", "s"], [0, "n"], ["100000", "s"]])");
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0][0], "Ventes");
    // Python prints the widths as floats, and the JSON comparison treats 34.0 and 34 as equal.
    EXPECT_EQ(cells[0][1], 34);
    EXPECT_EQ(cells[0][2], 18);
    ASSERT_EQ(cells[0][3].size(), 2);
    EXPECT_EQ(cells[0][3][0], typed);
    EXPECT_EQ(cells[0][3][1], typed4);
    EXPECT_EQ(cells[1][0], "VENTES 2");

    // A missing package fails the test rather than skipping it, so this check cannot drop out
    // unnoticed. It comes after the Python checks, which therefore still run.
    if (!QDir(stats_test::sourceDir() + QStringLiteral("/node_modules/exceljs")).exists())
        FAIL() << "node_modules/exceljs is missing: run npm ci at the repository root";
    // The script prints one object with an entry per reader, each a list of sheets with a name and
    // rows, so a single loop can check both.
    const Json node = Json::parse(stats_test::runTool(QStringLiteral("node"),
        {stats_test::sourceDir() + QStringLiteral("/tests/stats/read_workbook.mjs"), path}).toStdString());
    // No type letter is needed here: a number and a text are already different JSON values.
    const Json row3 = Json::parse(R"([42, " 12 ", "1e3", -7, "+5", 3.14, 0, 0.5, "007", "1 234,56 €", "12345678901234567890", "7 h 05", "ab", 2,
        "1E5"])");
    const Json row4 = Json::parse(R"([-3, "12", "1000", 0, "32", "—", 2, 1.25, "7", "5", "1", "8", "9", 0, "100000"])");
    for (const char* reader : {"exceljs", "sheetjs"}) {
        SCOPED_TRACE(reader);
        // The document is const, and reading a missing key from a const JSON object is not
        // allowed, so the script has to deliver both entries.
        const Json& book = node[reader];
        ASSERT_EQ(book.size(), 2);
        EXPECT_EQ(book[0]["name"], "Ventes");
        EXPECT_EQ(book[1]["name"], "VENTES 2");
        // The escaped signs of the title must come back as the original characters.
        EXPECT_EQ(book[0]["rows"][0][0], "Ventes & <Co> \"x\" l'an");
        // Index 2 is row 3: the blank second row has to keep its place, or the figures would move
        // up by one.
        EXPECT_EQ(book[0]["rows"][2], row3);
        EXPECT_EQ(book[0]["rows"][3], row4);
        EXPECT_EQ(book[1]["rows"][0][0], "1,5");
    }
}
