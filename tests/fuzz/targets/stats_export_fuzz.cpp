// The statistics export writers fed with any cell a server may send: the
// CSV reads back as the cells (a formula-like text kept as text), and every
// XML part of the workbook is well-formed.
#include "fuzz_target.h"

#include "stats/stats_export.h"

#include <QSet>
#include <QXmlStreamReader>

namespace {

// RFC 4180 with ";" and CRLF, as a spreadsheet reads it.
QList<QList<QString>> readCsv(const QString& text)
{
    QList<QList<QString>> rows;
    QList<QString> row;
    QString cell;
    bool quoted = false;
    // Tells a quote that opens a cell from one met later in it, which is plain text: a"b reads as
    // a"b.
    bool cellStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote must be tested before the single one, or the cell would close at
            // its first half. "a""b" reads as a"b, and the extra step skips the second quote.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"' && !cellStarted) {
            quoted = true;
            cellStarted = true;
        } else if (c == u';') {
            row.append(cell);
            cell.clear();
            cellStarted = false;
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            row.append(cell);
            rows.append(row);
            row.clear();
            cell.clear();
            cellStarted = false;
            ++i;
        } else {
            cell += c;
            cellStarted = true;
        }
    }
    // A row is added only at its CRLF, so a last line without one is missing from the result and
    // fails the row count check.
    return rows;
}

bool formulaLike(const QString& cell)
{
    // Only the first character decides: "=1" matches, "1=1" and "-5" do not.
    return !cell.isEmpty() && (cell.front() == u'=' || cell.front() == u'+' || cell.front() == u'@' || cell.front() == u'\t' || cell.front() == u'\r');
}

} // namespace

TISKREL_FUZZ_TARGET(stats_export)
{
    FuzzBytes input(data, size);
    QList<StatsSheet> sheets;
    StatsSheet sheet;
    sheet.name = input.text();
    // Each byte either closes the current sheet (0xff) or starts a row of 0 to 5 cells: 8 gives
    // two cells, 6 an empty row. The limit counts closed sheets.
    while (!input.empty() && sheets.size() < 8) {
        const uint8_t shape = input.byte();
        if (shape == 0xff) {
            sheets.append(sheet);
            sheet = StatsSheet{input.text(), {}};
            continue;
        }
        QList<QString> row;
        for (int i = 0; i < shape % 6; ++i)
            row.append(input.text());
        sheet.rows.append(row);
    }
    // The sheet still open is added too, which makes 1 to 9 sheets in all, so first() below has an
    // element.
    sheets.append(sheet);

    // One sheet alone: its rows and nothing else.
    const QByteArray csv = statsCsv({sheets.first()});
    fuzzCheck(csv.startsWith("\xEF\xBB\xBF"), "the CSV starts with its byte order mark");
    // The three mark bytes are cut off first, or they would end up in the first cell.
    const QList<QList<QString>> read = readCsv(QString::fromUtf8(csv.mid(3)));
    const QList<QList<QString>>& rows = sheets.first().rows;
    fuzzCheck(read.size() == rows.size(), "the CSV has one line per row");
    for (qsizetype r = 0; r < rows.size() && r < read.size(); ++r) {
        // An empty row is written as one empty cell.
        const qsizetype cells = rows.at(r).isEmpty() ? 1 : rows.at(r).size();
        fuzzCheck(read.at(r).size() == cells, "a CSV line has the row's cells");
        for (qsizetype c = 0; c < rows.at(r).size() && c < read.at(r).size(); ++c) {
            const QString& sent = rows.at(r).at(c);
            const QString& got = read.at(r).at(c);
            // A sent "=1+1" may come back as "'=1+1", and the next check makes that form the only
            // one accepted for it.
            fuzzCheck(got == sent || got == u'\'' + sent, "a CSV cell reads back as sent, or quoted as text");
            fuzzCheck(!formulaLike(got), "no CSV cell opens as a formula");
        }
    }

    const QList<QString> names = statsXlsxSheetNames(sheets);
    fuzzCheck(names.size() == sheets.size(), "one worksheet per sheet");
    QSet<QString> seen;
    for (const QString& name : names) {
        fuzzCheck(!name.isEmpty() && name.size() <= 31, "a worksheet name has 1 to 31 units");
        // Names are compared in lower case, so "Ventes" and "ventes" count as the same.
        fuzzCheck(!seen.contains(name.toLower()), "worksheet names are unique");
        seen.insert(name.toLower());
    }
    for (const auto& [entry, xml] : statsXlsxParts(sheets)) {
        QXmlStreamReader reader(xml);
        // An error also ends this loop, so it must be looked for afterwards.
        while (!reader.atEnd())
            reader.readNext();
        fuzzCheck(!reader.hasError(), "every part of the workbook is well-formed XML");
    }
    (void)statsXlsx(sheets);
    return 0;
}
