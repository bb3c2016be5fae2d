#pragma once

#include "core/widgets/gestion_status_chip.h"
#include "gestion/services/gestion_status_labels.h"

namespace gestion_test {

// The documents' words on the kit's status chips while it lives, as
// registerGestionPages() gives them to the program; the codes again after,
// so that no test leans on another one having set them.
class StatusLabelsScope {
public:
    StatusLabelsScope() { GestionStatusChip::setLabelTable(gestionStatusLabel); }
    ~StatusLabelsScope() { GestionStatusChip::setLabelTable(nullptr); }
    StatusLabelsScope(const StatusLabelsScope&) = delete;
    StatusLabelsScope& operator=(const StatusLabelsScope&) = delete;
};

} // namespace gestion_test
