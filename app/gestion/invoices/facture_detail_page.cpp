/*
 * Opens the commercial detail page on "invoices", with the workspace taken from the service when
 * one is given.
 */
#include "gestion/invoices/facture_detail_page.h"

namespace {

std::optional<WorkspaceService> factureWorkspace(const std::optional<DevisService>& service)
{
    // Without a service the base class receives nullopt, and nothing is dereferenced.
    return service ? std::optional<WorkspaceService>(service->workspace()) : std::nullopt;
}

} // namespace

FactureDetailPage::FactureDetailPage(QString id, std::optional<DevisService> service, QWidget* parent)
    : CommercialDetailPage(QStringLiteral("invoices"), std::move(id), factureWorkspace(service), parent)
{
}
