#include "rh/rh_settings_panel.h"

#include "core/ui/module_placeholder_page.h"

#include <QVBoxLayout>

RhSettingsPanel::RhSettingsPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("rh-settings-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ModulePlaceholderPage(QStringLiteral("Fonctionnalités"), this));
}
