#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// One product of the catalogue (the fields read so far); raw keeps the whole object.
struct ProductItem {
    qint64 id = 0;
    QString uuid;
    QString name = QStringLiteral("Produit sans nom");
    std::optional<QString> internalReference;
    std::optional<QString> manufacturerReference;
    std::optional<QString> supplierReference;
    std::optional<QString> ean;
    std::optional<QString> sku;
    std::optional<QString> shortDescription;
    std::optional<QString> longDescription;
    bool active = true;
    bool archived = false;
    Json raw = Json::object();

    static ProductItem fromJson(const Json& object);
};

struct ProductListPage {
    QList<ProductItem> items;
    int currentPage = 1;
    int lastPage = 1;
    int total = 0;

    bool hasMore() const { return currentPage < lastPage; }
};

namespace product_json {
// Tolerant readers of the products backend's answers.
bool boolean(const Json& value, bool fallback = false);
std::optional<QString> string(const Json& value);
qint64 integer(const Json& value);
std::optional<qint64> integerOrNull(const Json& value);
} // namespace product_json
