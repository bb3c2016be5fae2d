/*
 * Builds the small widgets that HR screens are assembled from and keeps no state of its own. Each
 * function returns its widget without a parent, so the caller has to place it in a layout or give
 * it one, and names the widget by the key it receives. Colours come from the theme: a text role
 * for subtitles, a variant for buttons, and for icons a function that picks from the palette
 * passed to it.
 */
#include "rh/rh_cards.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/widgets/detail_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

RhLineCard rhLineCard(const QString& key, const QString& title, const QString& subtitle, const QString& icon, DetailTone iconTone)
{
    QFrame* card = rhCard(key);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(14, 12, 10, 12);
    line->setSpacing(12);
    if (!icon.isEmpty())
        line->addWidget(new DetailIconBadge(icon, iconTone, 36, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = plainLabel(title, card);
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    QLabel* subtitleLabel = plainLabel(subtitle, card);
    subtitleLabel->setObjectName(key + QStringLiteral("-subtitle"));
    TiskrelTheme::setTextRole(subtitleLabel, QStringLiteral("secondary"));
    // An empty subtitle is hidden so that it takes no height or spacing; a caller that sets its
    // text later must also show it.
    subtitleLabel->setVisible(!subtitle.isEmpty());
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    line->addLayout(texts, 1);
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(4);
    // Added while still empty: the caller fills it through the returned struct, and what it adds
    // lands at the right because the texts take the stretch.
    line->addLayout(trailing);
    return {card, titleLabel, subtitleLabel, trailing};
}

QToolButton* rhToneButton(const QString& key, const QString& tooltip, const QString& icon, RhIconTone tone)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    // Qt can read a tooltip as rich text, so it is converted first; the accessible name takes the
    // words unchanged.
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    tiskrelSetButtonIcon(button, icon, 22, [tone](const TiskrelColors& c) {
        switch (tone) {
        case RhIconTone::danger:
            return c.error;
        case RhIconTone::success:
            return detailToneColors(DetailTone::success, c).foreground;
        default:
            return c.primary;
        }
    });
    return button;
}

QPushButton* rhButton(const QString& key, const QString& text, const QString& icon, bool filled)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    tiskrelSetButtonIcon(button, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return button;
}

QComboBox* rhStatusChoice(const QString& key, const QList<std::pair<QString, QString>>& entries, const QString& current,
                          std::function<void(const QString&)> chosen)
{
    auto* choice = new QComboBox;
    choice->setObjectName(key);
    for (const auto& [value, label] : entries)
        choice->addItem(label, value);
    // findData gives -1 for a value that is not among the entries, and max turns that into 0, so
    // the first entry shows.
    choice->setCurrentIndex(std::max(0, choice->findData(current)));
    // activated comes from the user's picks and not from setCurrentIndex, so the initial selection
    // never runs chosen; picking the entry already shown does run it.
    QObject::connect(choice, &QComboBox::activated, choice, [choice, chosen = std::move(chosen)](int index) {
        if (chosen)
            chosen(choice->itemData(index).toString());
    });
    return choice;
}

QLabel* rhSectionTitle(const QString& text, const QString& key)
{
    QLabel* heading = plainLabel(text);
    heading->setObjectName(key);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    return heading;
}
