/*
 * Forwards the label page's requests: product searches go to the products service, label data and
 * PDFs to the management service, both with the date cut to its day.
 */
#include "labels/services/labels_service.h"

// _products gets a copy of the client because the next initialiser moves it away; this relies on
// _products being declared before _gestion.
LabelsService::LabelsService(AuthenticatedHttpClient client) : _products(client), _gestion(std::move(client)) {}

QCoro::Task<ProductListPage> LabelsService::search(QString text) const
{
    ProductsService::ListOptions options;
    options.perPage = kSearchSize;
    return _products.list(std::move(text), options);
}

QCoro::Task<Json> LabelsService::label(QString productUuid, int copies, QDateTime date) const
{
    return _gestion.productLabel(std::move(productUuid), copies, dateParameter(date));
}

QCoro::Task<QByteArray> LabelsService::pdf(QString productUuid, int copies, QDateTime date) const
{
    return _gestion.productLabelPdf(std::move(productUuid), copies, dateParameter(date));
}

// 14 March 2025 at 16:30 becomes "2025-03-14".
QString LabelsService::dateParameter(const QDateTime& date) { return date.date().toString(QStringLiteral("yyyy-MM-dd")); }
