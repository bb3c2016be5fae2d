#include "rh/kiosk_devices_panel.h"

#include "core/ui/module_placeholder_page.h"

#include <QVBoxLayout>

KioskDevicesPanel::KioskDevicesPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("kiosk-devices-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ModulePlaceholderPage(QStringLiteral("Pointeuses Clock"), this));
}
