/*
 * Builds a card whose single content widget is a column: a header row of icon and title, then the
 * children in the order given. The free function assembles the column before the base card exists,
 * and the constructor then registers a callback that recolours the header icon from the palette in
 * force around the card.
 */
#include "core/widgets/product_section.h"

#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* productSectionColumn(const QString& title, const QString& icon, const QList<QWidget*>& children)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* glyph = new TiskrelIconLabel(icon, 20);
    // The column has no parent yet, so no surrounding palette can be asked for; this is the
    // starting colour.
    glyph->setFixedColor(FocusPalette::standard().accent);
    header->addWidget(glyph, 0, Qt::AlignVCenter);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("product-section-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    header->addWidget(heading, 1);
    layout->addLayout(header);
    // Null entries are skipped, so a caller can pass an optional child as nullptr.
    for (QWidget* child : children)
        if (child)
            layout->addWidget(child);
    return column;
}

} // namespace

ProductSection::ProductSection(const QString& title, const QString& icon, const QList<QWidget*>& children, QWidget* parent)
    : TiskrelFormCard(productSectionColumn(title, icon, children), 16, parent)
{
    setObjectName(QStringLiteral("product-section"));
    // The accent of the palette in force where the card lands.
    TiskrelTheme::keepFresh(this, [this] {
        // Only the first icon label is recoloured. The header joins the column before the children
        // do, so its icon precedes theirs in the search, and icons inside the children keep their
        // own colours.
        for (TiskrelIconLabel* glyph : findChildren<TiskrelIconLabel*>(QString(), Qt::FindChildrenRecursively)) {
            glyph->setFixedColor(FocusPalette::of(this).accent);
            break;
        }
    });
}
