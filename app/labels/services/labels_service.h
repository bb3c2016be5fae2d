#pragma once

#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

// What the labels page asks: the products to label, from the products
// backend, and a product's label and its PDF, which the management backend
// computes. Copies share their clients.
class LabelsService {
public:
    // The products one search shows at most.
    static constexpr int kSearchSize = 20;

    explicit LabelsService(AuthenticatedHttpClient client = {});

    QCoro::Task<ProductListPage> search(QString text) const;
    // What the label carries for copies made on date (its day only).
    QCoro::Task<Json> label(QString productUuid, int copies, QDateTime date) const;
    QCoro::Task<QByteArray> pdf(QString productUuid, int copies, QDateTime date) const;

    // The date as the backend takes it.
    static QString dateParameter(const QDateTime& date);

private:
    ProductsService _products;
    GestionService _gestion;
};
