#include "gestion/gestion_pages.h"

#include "core/ui/page_registry.h"
#include "core/utils/json.h"
#include "gestion/chantier_detail_page.h"
#include "gestion/chantiers_page.h"
#include "gestion/commercial_detail_page.h"
#include "gestion/document_editor_page.h"
#include "gestion/expenses/expenses_page.h"
#include "gestion/gestion_document_detail_page.h"
#include "gestion/gestion_documents_page.h"
#include "gestion/invoice_reminders_page.h"
#include "gestion/invoices/facture_detail_page.h"
#include "gestion/invoices/factures_page.h"
#include "gestion/payments_pages.h"
#include "gestion/production/production_pages.h"
#include "gestion/purchases/purchase_invoices_page.h"
#include "gestion/purchases/purchases_page.h"
#include "gestion/sav_page.h"
#include "gestion/stores/store_activity_page.h"
#include "gestion/stores/store_closures_dialog.h"
#include "gestion/stores/store_products_page.h"
#include "gestion/stores/store_users_dialog.h"
#include "gestion/stores/stores_page.h"
#include "gestion/widgets/commercial_product_picker.h"
#include "products/services/product_stock_level_service.h"

namespace {

QCoro::Task<Json> gestionProductStockLevel(QString productId)
{
    const GestionService service;
    co_return co_await service.stockLevel(std::move(productId));
}

// The store a page or dialog is opened for: the record given as "store"
// (JSON text), else its "id" and "name".
Json storeFromArgs(const PageArgs& args)
{
    if (const std::optional<Json> record = json::tryParse(args.value(QStringLiteral("store")).toString().toUtf8()); record && record->is_object())
        return *record;
    Json store = Json::object();
    store["id"] = json::str(args.value(PageArg::id).toString());
    store["name"] = json::str(args.value(QStringLiteral("name")).toString());
    return store;
}

QCoro::Task<QVariant> openStoreUsersFromArgs(QWidget* context, PageArgs args)
{
    co_await openStoreUsersDialog(context, GestionService(), storeFromArgs(args));
    co_return QVariant();
}

QCoro::Task<QVariant> openStoreClosuresFromArgs(QWidget* context, PageArgs args)
{
    co_await openStoreClosuresDialog(context, GestionService(), storeFromArgs(args));
    co_return QVariant();
}

// The document editor's catalogue picker, on a products service of its own:
// the chosen ProductItem, nothing when closed without one.
QCoro::Task<QVariant> pickCommercialProductFromArgs(QWidget* context, PageArgs)
{
    const std::optional<ProductItem> chosen = co_await pickCommercialProduct(context, ProductsService());
    co_return chosen ? QVariant::fromValue(*chosen) : QVariant();
}

} // namespace

QString gestionDocumentPageVariant(GestionDocumentKind kind)
{
    static const char* const names[] = {"orders", "deliveryNotes", "tickets", "proformas", "creditNotes"};
    return QString::fromLatin1(names[gestionDocumentKind::index(kind)]);
}

void registerGestionPages()
{
    registerProductionPages();
    // The work sites; with "create", the creation page opens at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("ChantiersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ChantiersPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    // One work site, by its id ("id": a number or its text).
    PageRegistry::registerPage(QStringLiteral("ChantierDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ChantierDetailPage(args.value(PageArg::id).toString(), GestionService(), context.parent);
    });
    // The stores: full screen, or embedded in the sales settings ("variant"
    // "embedded"); "create" opens the creation dialog once shown.
    PageRegistry::registerPage(QStringLiteral("StoresPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new StoresPage(args.value(PageArg::variant).toString() == u"embedded", args.value(PageArg::create).toBool(), GestionService(),
                              context.parent);
    });
    // The list of one kind ("variant": orders, deliveryNotes, tickets, proformas, creditNotes);
    // with "create", the editor opens at once on a new document (the create entries).
    PageRegistry::registerPage(QStringLiteral("GestionDocumentsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QString variant = args.value(PageArg::variant).toString();
        GestionDocumentKind kind = GestionDocumentKind::orders;
        for (GestionDocumentKind candidate : gestionDocumentKind::values())
            if (gestionDocumentPageVariant(candidate) == variant)
                kind = candidate;
        return new GestionDocumentsPage(kind, args.value(PageArg::create).toBool(), std::nullopt, context.parent);
    });
    // One document by its "id"; "variant" names its kind by the backend's word
    // ("orders", "delivery-notes", "credit-notes") or the module table's.
    // Another kind opens nothing (the placeholder page).
    PageRegistry::registerPage(QStringLiteral("GestionDocumentDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QString variant = args.value(PageArg::variant).toString();
        for (GestionDocumentKind kind : gestionDocumentKind::values())
            if (gestionDocumentKind::path(kind) == variant || gestionDocumentPageVariant(kind) == variant)
                return new GestionDocumentDetailPage(kind, args.value(PageArg::id).toString(), std::nullopt, context.parent);
        return nullptr;
    });
    // One store's orders and sales ("store": the record as JSON text, else "id" and "name").
    PageRegistry::registerPage(QStringLiteral("StoreActivityPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new StoreActivityPage(storeFromArgs(args), GestionService(), context.parent);
    });
    // One store's products; "embedded" draws no frame, "editable" allows changes.
    PageRegistry::registerPage(QStringLiteral("StoreProductsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new StoreProductsPage(args.value(QStringLiteral("embedded")).toBool(), args.value(QStringLiteral("editable")).toBool(),
                                     GestionService(), storeFromArgs(args), context.parent);
    });
    PageRegistry::registerDialog(QStringLiteral("StoreUsersDialog"), &openStoreUsersFromArgs);
    PageRegistry::registerDialog(QStringLiteral("StoreClosuresDialog"), &openStoreClosuresFromArgs);
    PageRegistry::registerDialog(QStringLiteral("pickCommercialProduct"), &pickCommercialProductFromArgs);
    PageRegistry::registerPage(QStringLiteral("SavPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new SavPage(GestionService(), context.parent);
    });
    // The purchase orders; with "create", the editor opens at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("PurchasesPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PurchasesPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("PurchaseInvoicesPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new PurchaseInvoicesPage(GestionService(), context.parent);
    });
    // The expenses; with "create", the editor opens at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("ExpensesPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ExpensesPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    // The product detail follows a reservation to its document through this backend.
    setProductStockLevelReader(gestionProductStockLevel);
    // A quote, an invoice or a credit note ("variant": quotes, invoices, credit-notes) by its id.
    PageRegistry::registerPage(QStringLiteral("CommercialDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new CommercialDetailPage(args.value(PageArg::variant).toString(), args.value(PageArg::id).toString(), std::nullopt,
                                        context.parent);
    });
    // The editor on a new document ("variant": the kind's resource word, "quotes", "invoices"...);
    // it closes with the saved document, or with nothing.
    PageRegistry::registerPage(QStringLiteral("DocumentEditorPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        for (GestionNewDocument kind : gestionNewDocument::values())
            if (gestionNewDocument::path(kind) == args.value(PageArg::variant).toString())
                return new DocumentEditorPage(kind, std::nullopt, std::nullopt, context.parent);
        return nullptr;
    });
    PageRegistry::registerPage(QStringLiteral("DevisDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new DevisDetailPage(args.value(PageArg::id).toString(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("InvoiceRemindersPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new InvoiceRemindersPage(std::nullopt, context.parent);
    });
    // The invoices; with "create", the editor opens at once on a new invoice (the create entry).
    PageRegistry::registerPage(QStringLiteral("FacturesPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new FacturesPage(args.value(PageArg::create).toBool(), std::nullopt, context.parent);
    });
    // One invoice, by its id.
    PageRegistry::registerPage(QStringLiteral("FactureDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new FactureDetailPage(args.value(PageArg::id).toString(), std::nullopt, context.parent);
    });
    registerPaymentsPages();
}
