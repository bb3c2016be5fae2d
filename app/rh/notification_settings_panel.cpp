#include "rh/notification_settings_panel.h"

#include "core/ui/module_placeholder_page.h"

#include <QVBoxLayout>

NotificationSettingsPanel::NotificationSettingsPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("notification-settings-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ModulePlaceholderPage(QStringLiteral("Notifications RH"), this));
}
