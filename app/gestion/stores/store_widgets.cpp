/*
 * Builds the small widgets shared by the store screens, each handed back under the given parent
 * and styled from the theme. Object names are set from the keys so that a widget can be found
 * later.
 */
#include "gestion/stores/store_widgets.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace storeui {

QLabel* text(const QString& text, QWidget* parent, const QString& role, const QString& key)
{
    auto* label = new QLabel(text, parent);
    // Names come from data; plain text shows any markup in them literally instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        TiskrelTheme::setTextRole(label, role);
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

QPushButton* iconButton(const QString& icon, const QString& tooltip, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tooltip));
    // The button shows no text, so assistive tools need this name. The tooltip goes through
    // plain_text because Qt would otherwise detect rich text in it.
    button->setAccessibleName(tooltip);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    return button;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(TiskrelTheme::colors(parent).outlineVariant.name()));
    return line;
}

// end may be null. Otherwise the row takes ownership of it, so callers can create it without a
// parent, as the users dialog does with its remove button.
QWidget* row(const QString& icon, const QString& title, const QString& subtitle, QWidget* end, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    line->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, box));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(title, box));
    if (!subtitle.isEmpty())
        texts->addWidget(text(subtitle, box, QStringLiteral("secondary")));
    // The stretch gives the texts all the spare width and pushes end to the right edge.
    line->addLayout(texts, 1);
    if (end) {
        end->setParent(box);
        line->addWidget(end);
    }
    return box;
}

QWidget* spinner(QWidget* parent, const QString& key)
{
    auto* bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    if (!key.isEmpty())
        bar->setObjectName(key);
    // The box is what is returned, while the key names the bar inside it: a lookup by key finds
    // the bar, and removing the indicator means removing the box.
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 16, 0, 16);
    line->addStretch(1);
    bar->setParent(box);
    line->addWidget(bar);
    line->addStretch(1);
    return box;
}

} // namespace storeui
