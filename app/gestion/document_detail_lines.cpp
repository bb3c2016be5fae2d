// The lines block of the document view: groups by section, layout lines, and
// amount lines as a table from 620 pixels, as two-line rows below.
#include "gestion/document_detail_view.h"

#include "core/utils/checked_number.h"
#include "core/utils/figures.h"
#include "gestion/document_detail_layouts.h"
#include "gestion/document_detail_parts.h"
#include "gestion/services/document_reader.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The line types that carry no amount of their own. _layoutLine has a branch for each of them, so
// a type added here needs one there too, or it is drawn as an amount line.
const QStringList& docViewLayoutLineTypes()
{
    static const QStringList types{QStringLiteral("title"), QStringLiteral("subtotal"), QStringLiteral("page_break"),
                                   QStringLiteral("text"), QStringLiteral("comment")};
    return types;
}

// Option lines stay out of the subtotals but are still drawn like other amount lines.
bool docViewIsOptionLine(const Json& line)
{
    const Json& metadata = json::at(line, "metadata");
    return metadata.is_object() && doc::isTrue(metadata, "is_option");
}

// The section a line belongs to: its "commercial_document_section_id", else its "section_id".
Json docViewSectionOfLine(const Json& line)
{
    const Json& current = json::at(line, "commercial_document_section_id");
    return current.is_null() ? json::at(line, "section_id") : current;
}

// A quantity through the kit's figures: its decimals up to six, no trailing
// zero, grouped, never an exponent.
QString docViewShortDecimal(double value) { return figures::number(value, 6); }


QLabel* docViewGroupHeading(const QString& text, QWidget* parent)
{
    auto* heading = docview::text(text, parent, TiskrelTextStyle::titleSmall, 800);
    heading->setContentsMargins(0, 14, 0, 4);
    return heading;
}

} // namespace

QString DocumentDetailView::_quantity(const Json& line)
{
    const Json& value = json::at(line, "quantity");
    // A missing or unreadable quantity counts as 1. The trim removes the space left over when
    // there is no unit: 2 with "h" gives "2 h", 2 alone gives "2".
    const double quantity = value.is_null() ? 1 : doc::number(value).value_or(1);
    return (docViewShortDecimal(quantity) + QLatin1Char(' ') + doc::text(line, "unit")).trimmed();
}

QString DocumentDetailView::_rateText(const Json& rate)
{
    // Exactly as received, with the decimal comma (5,5, not 6); a value
    // beyond what reads exactly is shown as written.
    if (const std::optional<exact::Decimal> value = exact::Decimal::fromJson(rate))
        return exact::frenchText(*value);
    // Reached when the value does not convert to an exact decimal: the text is kept digit for
    // digit and only the point becomes a comma.
    return json::textOf(rate).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString DocumentDetailView::_taxRate(const Json& line)
{
    const Json& snapshot = json::at(line, "tax_snapshot");
    const Json& rate = json::at(snapshot, "tax_rate");
    // The dash stands for a rate that is not given. A rate of zero is not null, so it is still
    // shown as a rate.
    if (!snapshot.is_object() || rate.is_null())
        return QStringLiteral("—");
    return _rateText(rate) + QStringLiteral(" %");
}

std::optional<QString> DocumentDetailView::_discount(const Json& line)
{
    const Json& rate = json::at(line, "discount_rate");
    const std::optional<exact::Decimal> value = exact::Decimal::fromJson(rate);
    // The exact value decides when there is one, the floating-point reading otherwise. A missing,
    // zero or negative rate gives no label, and the callers then leave the discount out.
    if (value ? !(*value > exact::Decimal()) : doc::number(rate).value_or(0) <= 0)
        return std::nullopt;
    return QStringLiteral("Remise ") + _rateText(rate) + QStringLiteral(" %");
}

// Walks the lines in document order, regardless of sections, and gives each subtotal line the sum
// since the previous one, keyed by its id. Lines of 1000 with a discount of 100, then 500, then a
// subtotal, then 200 and a second subtotal give 1400 and 200. One sum that does not fit discards
// the whole result, so no band shows a figure next to others that could not be computed.
std::optional<QHash<QString, qint64>> DocumentDetailView::_subtotals(const QList<Json>& lines)
{
    QHash<QString, qint64> subtotals;
    checked::Total running;
    for (const Json& line : lines) {
        const QString type = doc::text(line, "line_type");
        if (type == u"subtotal") {
            if (!running.fits())
                return std::nullopt;
            subtotals.insert(json::textOf(json::at(line, "id")), *running.value());
            // Starting again from zero makes each subtotal cover only its own stretch of lines.
            // Without it the second band would include the first.
            running = {};
            continue;
        }
        // Subtotal lines were handled above, so this skips the other layout types and the options.
        if (docViewLayoutLineTypes().contains(type) || docViewIsOptionLine(line))
            continue;
        // An amount that is missing or cannot be read counts as 0, so it leaves the sum unchanged.
        const auto cents = [&](const char* key) { return checked::truncated(doc::number(line, key).value_or(0)).value_or(0); };
        running.add(cents("subtotal_minor"));
        running.subtract(cents("discount_minor"));
    }
    // The lines after the last subtotal count towards no band, but a sum
    // past a whole number is no sum the server meant.
    if (!running.fits())
        return std::nullopt;
    return subtotals;
}

// Groups the lines, builds the same groups once as a table and once as compact rows, and hands
// both to a width switch inside one section. Lines without a section come first and have no
// heading; the others follow in the order of the document's sections, keeping their own order
// within each.
QList<QWidget*> DocumentDetailView::_lines()
{
    const QList<Json> lines = doc::list(_p.document, "lines");
    const QList<Json> sections = doc::list(_p.document, "sections");

    QList<QPair<QString, QList<Json>>> groups;
    QList<Json> unsectioned;
    for (const Json& line : lines)
        if (docViewSectionOfLine(line).is_null())
            unsectioned << line;
    groups.append({QString(), unsectioned});
    for (const Json& section : sections) {
        const Json& id = json::at(section, "id");
        QList<Json> members;
        for (const Json& line : lines) {
            // This section hides the loop variable of the same name, which is why the id is read
            // before the inner loop. The null check keeps lines without a section, already in the
            // first group, from being listed again under a section that has no id.
            const Json section = docViewSectionOfLine(line);
            if (!section.is_null() && section == id)
                members << line;
        }
        groups.append({doc::text(section, "title"), members});
    }
    // Empty groups go, so a section without lines leaves no lone heading.
    groups.removeIf([](const QPair<QString, QList<Json>>& group) { return group.second.isEmpty(); });
    // A document whose sums do not fit shows no subtotal rather than a wrong one.
    const QHash<QString, qint64> subtotals = _subtotals(lines).value_or(QHash<QString, qint64>());

    // Called once per form, since a widget can sit in only one parent. The body is created without
    // one because the switch takes it as its child. Object names used in both forms, such as those
    // of subtotals, therefore occur twice under the switch.
    const auto bodyOf = [&](bool wide) {
        auto* body = new QWidget;
        body->setObjectName(QString::fromLatin1(wide ? "document-lines-wide" : "document-lines-compact"));
        QVBoxLayout* column = docview::column(body);
        if (wide && !lines.isEmpty())
            column->addWidget(_lineHeader());
        for (const auto& [heading, members] : groups) {
            if (!heading.isEmpty())
                column->addWidget(docViewGroupHeading(heading, body));
            for (const Json& line : members) {
                // Layout lines look the same in both forms. Null means the line carries amounts
                // and needs the row of the current form.
                QWidget* row = _layoutLine(line, subtotals);
                if (!row)
                    row = wide ? _wideLine(line) : _compactLine(line);
                column->addWidget(row);
            }
        }
        return body;
    };

    auto* content = new QWidget;
    QVBoxLayout* column = docview::column(content);
    // With no lines the message stands alone: the switch is still added, but its two bodies hold
    // neither header nor rows.
    if (lines.isEmpty()) {
        auto* none = docview::text(QStringLiteral("Aucune ligne."), content);
        none->setObjectName(QStringLiteral("document-lines-empty"));
        none->setContentsMargins(0, 12, 0, 12);
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        column->addWidget(none);
    }
    auto* lineSwitch = new GestionWidthSwitch(bodyOf(true), bodyOf(false), kWideLinesFrom, content);
    lineSwitch->setObjectName(QStringLiteral("document-lines-body"));
    column->addWidget(lineSwitch);

    // The count appears from two lines on: none or one gives "Lignes", three give "3 lignes". It
    // counts every line received, layout lines included.
    const QString title = lines.size() < 2 ? QStringLiteral("Lignes") : QString::number(lines.size()) + QStringLiteral(" lignes");
    QWidget* section = _section(title, QStringLiteral("format_list_bulleted"), content, DetailTone::primary, false, true, {16, 4, 16, 16});
    section->setObjectName(QStringLiteral("document-lines"));
    return {section};
}

// Returns the widget for a line without amounts, or null for any other type, which tells _lines to
// build an amount row. The widgets have no parent here and get one when they are added to the
// column.
QWidget* DocumentDetailView::_layoutLine(const Json& line, const QHash<QString, qint64>& subtotals)
{
    const QString type = doc::text(line, "line_type");
    if (type == u"title") {
        auto* title = docViewGroupHeading(doc::text(line, "description"), nullptr);
        title->setObjectName(QStringLiteral("document-line-title"));
        return title;
    }
    if (type == u"subtotal") {
        auto* band = new docview::Band(docview::Band::Look::fill, [](const TiskrelColors& c) { return c.surfaceContainerHigh; });
        band->setObjectName(QStringLiteral("document-line-subtotal"));
        auto* row = new QHBoxLayout(band);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        auto* label = docview::text(doc::text(line, "description", QStringLiteral("Sous-total")), band, TiskrelTextStyle::bodyMedium, 700);
        // The label's own width is ignored, so it takes what the amount leaves over and a long
        // description cannot push the amount out.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The ids must be turned into text the same way as in _subtotals for the lookup to match.
        // The dash also covers sums that did not fit, since the hash is then empty.
        const auto found = subtotals.constFind(json::textOf(json::at(line, "id")));
        auto* amount = docview::text(found == subtotals.constEnd() ? QStringLiteral("—") : _money(Json(found.value())), band,
                                     TiskrelTextStyle::bodyMedium, 700, false);
        amount->setObjectName(QStringLiteral("document-line-subtotal-amount"));
        row->addWidget(label, 1);
        row->addWidget(amount);
        return band;
    }
    if (type == u"page_break") {
        // A page break has nothing to show, but returning null would make it an amount row, so it
        // gets a widget of no size.
        auto* nothing = new QWidget;
        nothing->setFixedSize(0, 0);
        return nothing;
    }
    if (type == u"text" || type == u"comment") {
        auto* text = docview::text(doc::text(line, "description"), nullptr);
        QFont font = text->font();
        font.setItalic(true);
        text->setFont(font);
        text->setContentsMargins(0, 8, 0, 8);
        text->setObjectName(QStringLiteral("document-line-text"));
        TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
        return text;
    }
    return nullptr;
}

QWidget* DocumentDetailView::_lineHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("document-lines-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(8);
    // The stretches 5, 2, 2, 1, 2 must match those in _wideLine, as must the spacing of 8, or the
    // headings no longer stand above their values. In a row 620 wide the four gaps take 32,
    // leaving 588 in 12 shares of 49: 245, 98, 98, 49 and 98.
    const QList<std::tuple<QString, int, Qt::Alignment>> columns{
        {QStringLiteral("Désignation"), 5, Qt::AlignLeft}, {QStringLiteral("Qté"), 2, Qt::AlignRight},
        {QStringLiteral("Prix unit."), 2, Qt::AlignRight}, {QStringLiteral("TVA"), 1, Qt::AlignRight},
        {QStringLiteral("Total"), 2, Qt::AlignRight}};
    for (const auto& [label, stretch, alignment] : columns) {
        auto* text = docview::text(label, header, TiskrelTextStyle::labelMedium, 700, false);
        TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
        text->setAlignment(alignment | Qt::AlignVCenter);
        // With the label's own width ignored, the stretches alone divide the row. Otherwise a
        // longer text would shift the columns from one row to the next.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(text, stretch);
    }
    return header;
}

QWidget* DocumentDetailView::_wideLine(const Json& line)
{
    auto* rowWidget = new docview::Band(docview::Band::Look::topLine, [](const TiskrelColors& c) { return c.outlineVariant; });
    rowWidget->setObjectName(QStringLiteral("document-line-wide"));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(8);

    auto* designation = new QWidget(rowWidget);
    QVBoxLayout* texts = docview::column(designation, 2);
    texts->addWidget(docview::text(doc::text(line, "description", QStringLiteral("Ligne")), designation, TiskrelTextStyle::bodyMedium, 600));
    if (const std::optional<QString> discount = _discount(line)) {
        auto* label = docview::text(*discount, designation, TiskrelTextStyle::bodySmall);
        docview::tint(label, [](const TiskrelColors& c) { return c.tertiary; });
        texts->addWidget(label);
    }
    // Same as in the header: a long description wraps or is cut within its share instead of
    // widening the column.
    designation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(designation, 5);

    // Aligned to the top, so the figures stay level with the first line of a description that runs
    // over several.
    const auto cell = [&](const QString& value, int stretch, int weight = -1) {
        auto* label = docview::text(value, rowWidget, TiskrelTextStyle::bodyMedium, weight);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(label, stretch);
        return label;
    };
    // The cells are added in the order of the header's columns, with the same stretches.
    cell(_quantity(line), 2);
    cell(_money(json::at(line, "unit_price_minor")), 2);
    cell(_taxRate(line), 1);
    // The total is the one received with the line, not worked out from quantity and price.
    cell(_money(json::at(line, "total_minor")), 2, 800);
    return rowWidget;
}

// The narrow counterpart of _wideLine, with the same values: the description above a single line
// of details, and the total at the end of the row.
QWidget* DocumentDetailView::_compactLine(const Json& line)
{
    auto* rowWidget = new docview::Band(docview::Band::Look::topLine, [](const TiskrelColors& c) { return c.outlineVariant; });
    rowWidget->setObjectName(QStringLiteral("document-line-compact"));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(8);
    auto* left = new QWidget(rowWidget);
    QVBoxLayout* texts = docview::column(left, 2);
    texts->addWidget(docview::text(doc::text(line, "description", QStringLiteral("Ligne")), left, TiskrelTextStyle::bodyMedium, 600));
    // A quantity of 2 h, a rate of 20 and a discount of 5 read as "2 h × ", the unit price, then "
    // · TVA 20 % · Remise 5 %". Without a discount the last part and its separator are absent.
    QStringList parts{_quantity(line) + QStringLiteral(" × ") + _money(json::at(line, "unit_price_minor")),
                      QStringLiteral("TVA ") + _taxRate(line)};
    if (const std::optional<QString> discount = _discount(line))
        parts << *discount;
    auto* details = docview::text(parts.join(QStringLiteral(" · ")), left, TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(details, QStringLiteral("secondary"));
    texts->addWidget(details);
    // The texts give way and take the remaining width, while the total, added without stretch,
    // keeps the width its amount needs.
    left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(left, 1);
    auto* total = docview::text(_money(json::at(line, "total_minor")), rowWidget, TiskrelTextStyle::bodyMedium, 800, false);
    row->addWidget(total, 0, Qt::AlignTop);
    return rowWidget;
}
