/*
 * Holds one process-wide reader function, replaceable at run time, and awaits it for each stock
 * level request.
 */
#include "products/services/product_stock_level_service.h"

#include "core/utils/exceptions.h"

namespace {

ProductStockLevelReader& stockLevelReader()
{
    static ProductStockLevelReader reader;
    return reader;
}

} // namespace

void setProductStockLevelReader(ProductStockLevelReader reader) { stockLevelReader() = std::move(reader); }

QCoro::Task<Json> readProductStockLevel(QString productId)
{
    // A copy, so replacing the reader while this call is suspended leaves the running one intact.
    const ProductStockLevelReader reader = stockLevelReader();
    if (!reader)
        throw Exception(QStringLiteral("Niveaux de stock indisponibles."));
    co_return co_await reader(std::move(productId));
}
