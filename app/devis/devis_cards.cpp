/*
 * Supplies the pieces of a clickable list card: a button that takes its size from the row inside
 * it, labels that let clicks through, and a final fitting step. The caller creates the card, fills
 * its layout, then calls devisFitCard, which measures what is there at that moment.
 */
#include "devis/devis_cards.h"

#include "core/ui/theme.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace {

// A button measured by the row laid inside it (a plain button's own size
// ignores its layout), so the lists give each card the height it needs.
class DevisCardButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width); }
};

} // namespace

QPushButton* devisListCard(const QString& key, QWidget* parent)
{
    auto* card = new DevisCardButton(parent);
    card->setObjectName(key);
    card->setCursor(Qt::PointingHandCursor);
    card->setFlat(true);
    // Colours are looked up inside the callback, so each run uses the theme of that moment. The
    // selector names the card by its key, which keeps the border off its children, and HexArgb
    // keeps the outline's transparency.
    TiskrelTheme::keepFresh(card, [card, key] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid %3; border-radius: 16px;"
                                           " text-align: left; padding: 0; }")
                                .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    return card;
}

QLabel* devisCardText(const QString& text, QWidget* parent, int weight, int pixels)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    // Zero keeps the font's own size.
    if (pixels > 0)
        font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

void devisFitCard(QPushButton* card)
{
    // Pills take their padding from style sheets: polish before measuring.
    for (QLabel* label : card->findChildren<QLabel*>())
        label->ensurePolished();
    // Text added after this call does not raise the minimum again.
    if (card->layout())
        card->setMinimumHeight(card->layout()->sizeHint().height());
}
