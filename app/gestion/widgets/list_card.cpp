/*
 * Supplies the parts of a clickable list card: the button that serves as its frame, plain text
 * labels that let clicks through to it, and a lock icon for locked documents. The caller lays the
 * parts out.
 */
#include "gestion/widgets/list_card.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QLabel>
#include <QPushButton>

QPushButton* gestionListCard(const QString& key, QWidget* parent)
{
    auto* card = new QPushButton(parent);
    card->setObjectName(key);
    card->setCursor(Qt::PointingHandCursor);
    card->setFlat(true);
    // The key is both the object name and the style's selector, so the border and background apply
    // to this button and not to buttons inside it.
    TiskrelTheme::keepFresh(card, [card, key] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid %3; border-radius: 16px;"
                                           " text-align: left; padding: 0; }")
                                .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    return card;
}

QLabel* gestionCardText(const QString& text, QWidget* parent, int weight, int pixels)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    // Zero or less keeps the label's own font size.
    if (pixels > 0)
        font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

QWidget* gestionCardLock(const Json& document, int size, const QString& key, QWidget* parent)
{
    const Json& locked = json::at(document, "locked");
    // Only a boolean true counts: the text "true" or the number 1 gives nullptr, which callers
    // must check for.
    if (!locked.is_boolean() || !locked.get<bool>())
        return nullptr;
    auto* lock = new TiskrelIconLabel(QStringLiteral("lock"), size, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, parent);
    lock->setObjectName(key);
    return lock;
}
