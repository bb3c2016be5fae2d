#include "rh/time_rules_panel.h"

#include "core/ui/module_placeholder_page.h"

#include <QVBoxLayout>

TimeRulesPanel::TimeRulesPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("time-rules-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ModulePlaceholderPage(QStringLiteral("Règles de temps"), this));
}
