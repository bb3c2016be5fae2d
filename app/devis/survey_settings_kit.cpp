/*
 * Builds the shared widgets of the survey settings pages. Each builder parents its widget to what
 * the caller passes, so Qt's object tree owns it, and sets the object name when given a key.
 * Theme-dependent colours are read inside callbacks rather than once at construction, so restyling
 * can run again for a live widget.
 */
#include "devis/survey_settings_kit.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace survey_settings {

QLabel* text(const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

QWidget* card(const QString& key, QWidget* parent)
{
    // The key serves both as object name and as the `QFrame#key` selector, which keeps the border
    // and background off frames nested inside the card.
    auto* frame = new QFrame(parent);
    frame->setObjectName(key);
    TiskrelTheme::keepFresh(frame, [frame, key] {
        const TiskrelColors& c = TiskrelTheme::colors(frame);
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                                 .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    // Callers add content through this layout, and ReleveSettingsPage::_card casts it to
    // QVBoxLayout, so its kind must not change.
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    return frame;
}

QPushButton* button(const QString& text, const QString& icon, const QString& key, const QString& variant, QWidget* parent)
{
    auto* pushButton = new QPushButton(text, parent);
    pushButton->setObjectName(key);
    TiskrelTheme::setVariant(pushButton, variant);
    // Reduced to a bool for the callback: an icon on a filled button needs the contrasting
    // onPrimary colour.
    const bool filled = variant == u"filled";
    if (!icon.isEmpty())
        tiskrelSetButtonIcon(pushButton, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return pushButton;
}

QPushButton* iconButton(const QString& icon, const QString& tip, const QString& key, QWidget* parent)
{
    auto* pushButton = new QPushButton(parent);
    pushButton->setObjectName(key);
    pushButton->setToolTip(plain_text::toolTip(tip));
    // With no text on the button, assistive tools need a name; the icon's name stands in when the
    // tip is empty.
    pushButton->setAccessibleName(tip.isEmpty() ? icon : tip);
    TiskrelTheme::setVariant(pushButton, QStringLiteral("icon"));
    tiskrelSetButtonIcon(pushButton, icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    return pushButton;
}

QLabel* badge(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // A 32 pixel square with a 16 pixel radius gives the circle.
    label->setFixedSize(32, 32);
    TiskrelTheme::keepFresh(label, [label] {
        const TiskrelColors& c = TiskrelTheme::colors(label);
        label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 16px; font-weight: 600;")
                                 .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    return label;
}

QWidget* progress(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    // An empty range, 0 to 0, puts QProgressBar in its busy state.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(180);
    column->addStretch();
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch();
    return holder;
}

QString message(std::exception_ptr failure) { return settingsError(std::move(failure)); }

} // namespace survey_settings
