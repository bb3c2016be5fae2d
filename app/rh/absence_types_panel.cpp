#include "rh/absence_types_panel.h"

#include "core/ui/module_placeholder_page.h"

#include <QVBoxLayout>

AbsenceTypesPanel::AbsenceTypesPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("absence-types-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ModulePlaceholderPage(QStringLiteral("Types d’absence"), this));
}
