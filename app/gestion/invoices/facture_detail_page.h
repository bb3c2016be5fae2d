#pragma once

#include "gestion/commercial_detail_page.h"
#include "devis/services/devis_service.h"

#include <optional>

// An invoice by its id, shown by the commercial detail page; with a
// service, on that service's own client.
class FactureDetailPage : public CommercialDetailPage {
    Q_OBJECT
public:
    explicit FactureDetailPage(QString id, std::optional<DevisService> service = std::nullopt, QWidget* parent = nullptr);
};
