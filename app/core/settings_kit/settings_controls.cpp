/*
 * Builds the labels, buttons and icons of settings rows, and opens pages from them. The icon
 * button goes through settingsButton, so both set key and variant in one place.
 */
#include "core/settings_kit/settings_controls.h"

#include "core/settings_kit/settings_load_panel.h"
#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"

#include <QLabel>
#include <QPushButton>

QLabel* settingsRoleText(const QString& text, const QString& role, QWidget* parent, const QString& key)
{
    QLabel* label = settingsPlainText(text, parent, key);
    if (!role.isEmpty())
        TiskrelTheme::setTextRole(label, role);
    return label;
}

QPushButton* settingsButton(const QString& text, const QString& key, const QString& variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    if (!variant.isEmpty())
        TiskrelTheme::setVariant(button, variant);
    return button;
}

QPushButton* settingsIconButton(const QString& icon, const QString& tip, const QString& key, QWidget* parent)
{
    auto* button = settingsButton(QString(), key, QStringLiteral("icon"), parent);
    button->setToolTip(plain_text::toolTip(tip));
    // The colour is given as a function of the theme's colours, not as a fixed value.
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    return button;
}

QLabel* settingsIcon(const QString& icon, QWidget* parent, const QWidget* context)
{
    auto* label = new QLabel(parent);
    // The pixmap is tinted once, with the context's colours at the time of the call.
    label->setPixmap(materialPixmap(icon, 22, TiskrelTheme::colors(context).primary));
    return label;
}

void settingsPushPage(QWidget* from, QWidget* page)
{
    if (TiskrelPageStack* stack = TiskrelPageStack::of(from)) {
        stack->push(page);
        return;
    }
    // No stack takes the page here, so the window deletes itself on close; callers must not keep a
    // bare pointer to it.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(1000, 760);
    page->show();
}
