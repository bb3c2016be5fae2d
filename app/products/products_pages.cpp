#include "products/products_pages.h"

#include "core/ui/page_registry.h"
#include "products/catalog_settings_page.h"
#include "products/category_picker.h"
#include "products/product_detail_page.h"
#include "products/product_order_page.h"
#include "products/products_page.h"
#include "products/suppliers/suppliers_page.h"

namespace {

// "categories" (QList<ProductRef>), "selected" (QList<qint64>) and "single"
// of pickCategories; the chosen ids as a QList<qint64>, nothing when cancelled.
QCoro::Task<QVariant> productsCategoryPickerDialog(QWidget* context, PageArgs args)
{
    QList<ProductRef> categories = args.value(QStringLiteral("categories")).value<QList<ProductRef>>();
    QList<qint64> selected = args.value(QStringLiteral("selected")).value<QList<qint64>>();
    const bool single = args.value(QStringLiteral("single")).toBool();
    const std::optional<QList<qint64>> chosen = co_await pickCategories(context, std::move(categories), std::move(selected), single);
    co_return chosen ? QVariant::fromValue(*chosen) : QVariant();
}

} // namespace

void registerProductsPages()
{
    PageRegistry::registerDialog(QStringLiteral("CategoryPicker"), productsCategoryPickerDialog);
    // The catalogue: the search text it starts with (the global search's
    // "Voir tous"), and the creation form opened at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("ProductsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QString text = args.contains(PageArg::query) ? args.value(PageArg::query).toString() : args.value(PageArg::variant).toString();
        return new ProductsPage(text.trimmed(), args.value(PageArg::create).toBool(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("ProductOrderPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new ProductOrderPage(context.parent);
    });
    // The reference entities: one kind fixed by "variant" (the product form
    // opens it on "allergens"), else the kind picker; "embedded" drops the frame.
    PageRegistry::registerPage(QStringLiteral("CatalogSettingsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QString kind = args.value(PageArg::variant).toString();
        return new CatalogSettingsPage(ProductsService(), args.value(QStringLiteral("embedded")).toBool(),
                                       kind.isEmpty() ? std::nullopt : std::optional<QString>(kind), context.parent);
    });
    // One product by its id; "readOnly" is the list's own state, and without
    // it (the global search) the page asks the rights itself.
    PageRegistry::registerPage(QStringLiteral("ProductDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QVariant id = args.contains(PageArg::id) ? args.value(PageArg::id) : args.value(PageArg::variant);
        const QVariant readOnly = args.value(QStringLiteral("readOnly"));
        return new ProductDetailPage(id.toLongLong(), ProductsService(),
                                     readOnly.isValid() ? std::optional<bool>(readOnly.toBool()) : std::nullopt, context.parent);
    });
    // The suppliers: the create entry opens the dialog for a new one at once.
    PageRegistry::registerPage(QStringLiteral("SuppliersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SuppliersPage(ProductsService(), args.value(PageArg::create).toBool(), context.parent);
    });
}
