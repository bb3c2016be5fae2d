/*
 * Fetches task sheets and reports as PDF bytes and shows them in the viewer. Both open methods
 * wrap the download in a loader, which the viewer calls when it wants the bytes. The download uses
 * the client directly, because the shared area's answer rules expect JSON.
 */
#include "intervention/services/prestation_pdf_service.h"

#include "core/widgets/pdf_viewer_page.h"
#include "intervention/services/interventions_backend.h"

namespace {

QUrl _uri(const ApiPath& path, const ApiQuery& query = {})
{
    return BackendFrame::urlOf(interventionsBackendArea(), path, query);
}

// client and url are taken by value, so the coroutine owns them while it waits.
QCoro::Task<QByteArray> prestationPdfBytes(AuthenticatedHttpClient client, QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Accept", "application/pdf"}};
    const HttpResponse response = co_await client.load(std::move(request));
    if (response.status != 200)
        throw Exception(QStringLiteral("Le PDF est indisponible (erreur %1).").arg(response.status));
    co_return response.body;
}

} // namespace

PrestationPdfService::PrestationPdfService(AuthenticatedHttpClient client) : _backend(std::move(client), interventionsBackendArea()) {}

QCoro::Task<QByteArray> PrestationPdfService::_download(QUrl url) const { return prestationPdfBytes(_backend.client(), std::move(url)); }

QCoro::Task<void> PrestationPdfService::openPdf(QWidget* context, QString fileName, qint64 interventionId, qint64 taskIndex) const
{
    // The address is read when the viewer asks, as every retry does.
    PdfLoader loader = [client = _backend.client(), interventionId, taskIndex] {
        return prestationPdfBytes(client, _uri(ApiPath("/daily-services/interventions").id(interventionId).add(QStringLiteral("pdf")),
                                               ApiQuery().add(QStringLiteral("task_index"), taskIndex)));
    };
    return openPdfViewer(context, fileName + QStringLiteral(".pdf"), std::move(loader), QStringLiteral("Fiche intervention"));
}

QCoro::Task<void> PrestationPdfService::openReportPdf(QWidget* context, qint64 reportId, std::optional<QString> fileName) const
{
    // Only a missing name gets the default, so report 17 becomes "rapport-prestation-17.pdf". An
    // empty name that is present is kept.
    const QString name = fileName.value_or(QStringLiteral("rapport-prestation-") + QString::number(reportId)) + QStringLiteral(".pdf");
    // The loader captures copies and not the service, so it still works if the service is gone
    // while the viewer is open.
    PdfLoader loader = [client = _backend.client(), reportId] {
        return prestationPdfBytes(client, _uri(ApiPath("/daily-services/reports").id(reportId).add(QStringLiteral("pdf"))));
    };
    return openPdfViewer(context, name, std::move(loader), QStringLiteral("Rapport de prestation"));
}
