#include "stats/stats_export.h"

#include "core/utils/clock.h"
#include "core/utils/figures.h"
#include "core/utils/lazy_library.h"

#include <QLocale>
#include <QRegularExpression>

#include <zip.h>

#include <stdexcept>

// libzip is opened with the first workbook written: no first screen needs
// it, nor the libcrypto it loads.
#define TISKREL_ZIP_FUNCTIONS(X)                                                                                      \
    X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_file_add)                                    \
    X(zip_file_set_external_attributes) X(zip_file_set_mtime) X(zip_open_from_source) X(zip_set_file_compression)      \
    X(zip_source_buffer) X(zip_source_buffer_create) X(zip_source_close) X(zip_source_free) X(zip_source_keep)         \
    X(zip_source_open) X(zip_source_read) X(zip_source_stat)
TISKREL_LAZY_LIBRARY(libzip, "libzip.so.4", TISKREL_ZIP_FUNCTIONS)
#undef TISKREL_ZIP_FUNCTIONS

QList<StatsSheet> statsSheets(const StatsSource& source, const StatsQuery& query, const StatsReport& report,
                              const StatsTextMap& filterLabels)
{
    QList<StatsSheet> sheets;
    StatsSheet summary{QStringLiteral("Résumé"), {}};
    summary.rows.append(QList<QString>{source.title()});
    const QString dayFormat = QStringLiteral("dd/MM/yyyy");
    summary.rows.append(QList<QString>{QStringLiteral("Période"), query.period.start.toString(dayFormat) + QStringLiteral(" – ")
                                                        + query.period.end.toString(dayFormat)});
    for (const auto& [name, value] : filterLabels)
        summary.rows.append(QList<QString>{name, value});
    summary.rows.append(QList<QString>{});
    summary.rows.append(QList<QString>{QStringLiteral("Indicateur"), QStringLiteral("Valeur"), QStringLiteral("Évolution")});
    summary.firstDataRow = summary.rows.size();
    for (const StatsKpi& kpi : report.kpis)
        summary.rows.append(QList<QString>{kpi.label, kpi.value, kpi.change ? figures::withUnit(statsOneDecimal(*kpi.change), QStringLiteral("%")) : QString()});
    sheets.append(summary);

    if (report.series) {
        const StatsSeries& series = *report.series;
        StatsSheet evolution{QStringLiteral("Évolution"), {}, 1};
        QList<QString> header{QStringLiteral("Période")};
        for (const StatsLine& line : series.lines)
            header.append(line.label);
        evolution.rows.append(header);
        for (qsizetype i = 0; i < series.labels.size(); ++i) {
            QList<QString> row{series.labels.at(i)};
            for (const StatsLine& line : series.lines) {
                // A line short of values leaves its cell empty rather than reading past its end.
                if (i >= line.values.size())
                    row.append(QString());
                else
                    // Every digit and no exponent: the shortest form that reads back as the value.
                    row.append(series.format ? series.format(line.values.at(i))
                                             : QString::number(line.values.at(i), 'f', QLocale::FloatingPointShortest));
            }
            evolution.rows.append(row);
        }
        sheets.append(evolution);
    }

    for (const StatsTable& table : report.tables) {
        StatsSheet sheet{table.title, QList<QList<QString>>{table.columns}, 1};
        for (const StatsRow& row : table.rows)
            sheet.rows.append(row.cells);
        sheets.append(sheet);
    }
    return sheets;
}

namespace {

// A negative number as the statistics formats write it: "-0,05 €", "-3,0 %",
// "-12,3", a plain or no-break space before the unit.
bool csvIsFormattedNegative(const QString& text)
{
    static const QRegularExpression negative(
        QStringLiteral(R"(^-\d+(\x{202F}\d{3})*([.,]\d+)?([ \x{00A0}](%|€|[A-Z]{3}|h( \d{2})?))?$)"));
    return negative.match(text).hasMatch();
}

// A spreadsheet opens a cell starting with one of these as a formula: the
// texts come from servers (names typed by web customers), so they stay text.
QString csvNeutralised(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    const bool formulaLike = first == u'=' || first == u'+' || first == u'@' || first == u'\t' || first == u'\r'
                             || (first == u'-' && !csvIsFormattedNegative(text));
    return formulaLike ? QStringLiteral("'") + text : text;
}

QString csvCell(const QString& raw)
{
    const QString text = csvNeutralised(raw);
    QString written = text;
    written.replace(u'"', QStringLiteral("\"\""));
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        return u'"' + written + u'"';
    return written;
}

} // namespace

QByteArray statsCsv(const QList<StatsSheet>& sheets)
{
    const QString lineBreak = QStringLiteral("\r\n");
    QString text;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        const StatsSheet& sheet = sheets.at(s);
        if (s > 0)
            text += lineBreak + csvCell(sheet.name) + lineBreak;
        for (const QList<QString>& row : sheet.rows) {
            QStringList cells;
            for (const QString& cell : row)
                cells.append(csvCell(cell));
            text += cells.join(u';') + lineBreak;
        }
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

namespace {

// Drops what XML 1.0 forbids (C0 controls but tab, LF and CR; U+FFFE,
// U+FFFF; lone surrogates): one of them makes the whole workbook unreadable.
QString xlsxXmlSafe(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D))
            continue;
        kept += c;
    }
    return kept;
}

QString xlsxEscaped(const QString& text)
{
    QString escaped = xlsxXmlSafe(text);
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    return escaped;
}

// The first units of text, one fewer when the cut would split a surrogate pair.
QString xlsxCut(const QString& text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    if (units > 0 && text.at(units - 1).isHighSurrogate())
        --units;
    return text.left(units);
}

// Spreadsheets refuse a name that begins or ends with an apostrophe; blanks
// at the ends go too, except after a cut.
QString xlsxWithoutEdgeApostrophes(QString name, bool blanks = true)
{
    const auto edge = [blanks](QChar c) { return c == u'\'' || (blanks && c.isSpace()); };
    while (!name.isEmpty() && edge(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && edge(name.back()))
        name.chop(1);
    return name;
}

QString xlsxColumn(qsizetype number)
{
    QString letters;
    while (number > 0) {
        const qsizetype digit = (number - 1) % 26;
        letters.prepend(QChar(char16_t(u'A' + digit)));
        number = (number - 1) / 26;
    }
    return letters;
}

// A number as the report writes one: digits, an optional minus sign and
// decimal point, no exponent, no plus sign, no blank around it and no
// leading zero but the units' own, so that a reference like "1E5", "+32"
// or "007" stays the text it is. Beyond 15 significant digits spreadsheets
// round a number, so a long code stays text too.
bool xlsxIsNumeric(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^-?(0|[1-9]\d*)(?:\.(\d+))?$)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return false;
    QString digits = match.captured(1) + match.captured(2);
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    return digits.size() <= 15;
}

// A cell that holds no figure: empty, or the dash a report writes for none.
// It neither makes its column text nor a number.
bool xlsxIsBlank(const QString& text) { return text.isEmpty() || text == QStringLiteral("—"); }

// The columns written as numbers: those whose every figure, from the sheet's
// first data row on, is a number, so that a column keeps one type.
QList<bool> xlsxNumericColumns(const StatsSheet& sheet)
{
    QList<bool> numeric;
    QList<bool> filled;
    for (qsizetype r = std::max<qsizetype>(0, sheet.firstDataRow); r < sheet.rows.size(); ++r) {
        const QList<QString>& row = sheet.rows.at(r);
        if (numeric.size() < row.size()) {
            numeric.resize(row.size(), true);
            filled.resize(row.size(), false);
        }
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (xlsxIsBlank(row.at(c)))
                continue;
            filled[c] = true;
            numeric[c] = numeric[c] && xlsxIsNumeric(row.at(c));
        }
    }
    for (qsizetype c = 0; c < numeric.size(); ++c)
        numeric[c] = numeric[c] && filled[c];
    return numeric;
}

const QString kXlsxDeclaration = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
const QString kXlsxMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kXlsxPackageRels = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kXlsxDocumentRels = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

QByteArray xlsxContentTypes(qsizetype count)
{
    QString xml = kXlsxDeclaration
                  + QStringLiteral(R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                                   R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                                   R"(<Default Extension="xml" ContentType="application/xml"/>)"
                                   R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)");
    for (qsizetype n = 1; n <= count; ++n)
        xml += QStringLiteral(R"(<Override PartName="/xl/worksheets/sheet%1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)")
                   .arg(n);
    return (xml + QStringLiteral("</Types>")).toUtf8();
}

QByteArray xlsxPackageRels()
{
    return (kXlsxDeclaration + QStringLiteral(R"(<Relationships xmlns="%1"><Relationship Id="rId1" Type="%2/officeDocument" Target="xl/workbook.xml"/></Relationships>)")
                                   .arg(kXlsxPackageRels, kXlsxDocumentRels))
        .toUtf8();
}

QByteArray xlsxWorkbook(const QList<QString>& names)
{
    QString xml = kXlsxDeclaration + QStringLiteral(R"(<workbook xmlns="%1" xmlns:r="%2"><sheets>)").arg(kXlsxMain, kXlsxDocumentRels);
    for (qsizetype n = 1; n <= names.size(); ++n)
        xml += QStringLiteral(R"(<sheet name="%1" sheetId="%2" r:id="rId%2"/>)").arg(xlsxEscaped(names.at(n - 1))).arg(n);
    return (xml + QStringLiteral("</sheets></workbook>")).toUtf8();
}

QByteArray xlsxWorkbookRels(qsizetype count)
{
    QString xml = kXlsxDeclaration + QStringLiteral(R"(<Relationships xmlns="%1">)").arg(kXlsxPackageRels);
    for (qsizetype n = 1; n <= count; ++n)
        xml += QStringLiteral(R"(<Relationship Id="rId%1" Type="%2/worksheet" Target="worksheets/sheet%1.xml"/>)").arg(n).arg(kXlsxDocumentRels);
    return (xml + QStringLiteral("</Relationships>")).toUtf8();
}

QByteArray xlsxWorksheet(const StatsSheet& sheet)
{
    QString xml = kXlsxDeclaration
                  + QStringLiteral(R"(<worksheet xmlns="%1"><cols><col min="1" max="1" width="34" customWidth="1"/>)"
                                   R"(<col min="2" max="12" width="18" customWidth="1"/></cols><sheetData>)")
                        .arg(kXlsxMain);
    const QList<bool> numeric = xlsxNumericColumns(sheet);
    for (qsizetype r = 1; r <= sheet.rows.size(); ++r) {
        const QString rowNumber = QString::number(r);
        const bool data = r - 1 >= sheet.firstDataRow;
        xml += QStringLiteral(R"(<row r=")") + rowNumber + QStringLiteral(R"(">)");
        const QList<QString>& row = sheet.rows.at(r - 1);
        for (qsizetype c = 1; c <= row.size(); ++c) {
            const QString& text = row.at(c - 1);
            const QString ref = xlsxColumn(c) + rowNumber;
            if (data && numeric.value(c - 1) && !xlsxIsBlank(text))
                xml += QStringLiteral(R"(<c r=")") + ref + QStringLiteral(R"("><v>)") + text + QStringLiteral("</v></c>");
            else
                xml += QStringLiteral(R"(<c r=")") + ref + QStringLiteral(R"(" t="inlineStr"><is><t xml:space="preserve">)")
                       + xlsxEscaped(text) + QStringLiteral("</t></is></c>");
        }
        xml += QStringLiteral("</row>");
    }
    return (xml + QStringLiteral("</sheetData></worksheet>")).toUtf8();
}

} // namespace

QList<QString> statsXlsxSheetNames(const QList<StatsSheet>& sheets)
{
    static const QRegularExpression forbidden(QStringLiteral(R"([\[\]:*?/\\])"));
    QList<QString> names;
    const auto taken = [&names](const QString& name) {
        for (const QString& used : names)
            if (used.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (const StatsSheet& sheet : sheets) {
        QString name = xlsxWithoutEdgeApostrophes(xlsxXmlSafe(sheet.name).replace(forbidden, QStringLiteral(" ")));
        if (name.isEmpty())
            name = QStringLiteral("Feuille");
        name = xlsxWithoutEdgeApostrophes(xlsxCut(name, 31), false);
        const QString cut = name;
        for (int counter = 2; taken(name); ++counter) {
            const QString suffix = QStringLiteral(" ") + QString::number(counter);
            // 28 units and up to two digits fill the 31; longer counters take from the name.
            name = xlsxCut(cut, std::min<qsizetype>(28, 31 - suffix.size())) + suffix;
        }
        names.append(name);
    }
    return names;
}

QList<std::pair<QString, QByteArray>> statsXlsxParts(const QList<StatsSheet>& sheets)
{
    const QList<QString> names = statsXlsxSheetNames(sheets);
    QList<std::pair<QString, QByteArray>> parts{
        {QStringLiteral("[Content_Types].xml"), xlsxContentTypes(sheets.size())},
        {QStringLiteral("_rels/.rels"), xlsxPackageRels()},
        {QStringLiteral("xl/workbook.xml"), xlsxWorkbook(names)},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), xlsxWorkbookRels(sheets.size())},
    };
    for (qsizetype n = 1; n <= sheets.size(); ++n)
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(n), xlsxWorksheet(sheets.at(n - 1))});
    return parts;
}

namespace {

// Owns a libzip archive for the length of one write.
struct XlsxArchive {
    zip_source_t* source = nullptr;
    zip_t* archive = nullptr;
    ~XlsxArchive()
    {
        if (archive)
            libzip::zip_discard(archive);
        if (source)
            libzip::zip_source_free(source);
    }
};

// The step that failed goes to the log; the screen tells it in French.
[[noreturn]] void xlsxFail(const char* what)
{
    qWarning("Classeur XLSX non écrit : %s", what);
    throw std::runtime_error("Le classeur n’a pas pu être écrit.");
}

} // namespace

QByteArray statsXlsx(const QList<StatsSheet>& sheets)
{
    const QList<std::pair<QString, QByteArray>> parts = statsXlsxParts(sheets);
    const time_t now = time_t(Clock::nowUtc().toSecsSinceEpoch());
    XlsxArchive zip;
    zip_error_t error;
    libzip::zip_error_init(&error);
    zip.source = libzip::zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!zip.source)
        xlsxFail("no buffer");
    zip.archive = libzip::zip_open_from_source(zip.source, ZIP_TRUNCATE, &error);
    libzip::zip_error_fini(&error);
    if (!zip.archive)
        xlsxFail("no archive");
    // The archive lives in memory: the buffer is kept when the archive closes.
    libzip::zip_source_keep(zip.source);
    for (const auto& [name, bytes] : parts) {
        // The parts outlive zip_close, which reads them.
        zip_source_t* entry = libzip::zip_source_buffer(zip.archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!entry)
            xlsxFail("no entry");
        const zip_int64_t index = libzip::zip_file_add(zip.archive, name.toUtf8().constData(), entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            libzip::zip_source_free(entry);
            xlsxFail("entry refused");
        }
        const auto at = zip_uint64_t(index);
        if (libzip::zip_set_file_compression(zip.archive, at, ZIP_CM_DEFLATE, 0) != 0
            || libzip::zip_file_set_external_attributes(zip.archive, at, 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100644) << 16) != 0
            || libzip::zip_file_set_mtime(zip.archive, at, now, 0) != 0)
            xlsxFail("entry attributes refused");
    }
    if (libzip::zip_close(zip.archive) != 0)
        xlsxFail("not written");
    zip.archive = nullptr;

    QByteArray out;
    zip_stat_t stat;
    if (libzip::zip_source_stat(zip.source, &stat) != 0 || libzip::zip_source_open(zip.source) != 0)
        xlsxFail("not readable");
    out.resize(qsizetype(stat.size));
    const zip_int64_t read = libzip::zip_source_read(zip.source, out.data(), stat.size);
    libzip::zip_source_close(zip.source);
    if (read != zip_int64_t(stat.size))
        xlsxFail("short read");
    return out;
}
