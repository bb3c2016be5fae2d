#include "gestion/gestion_pages.h"

#include "core/ui/page_registry.h"
#include "gestion/chantier_detail_page.h"
#include "gestion/commercial_detail_page.h"
#include "gestion/chantiers_page.h"
#include "gestion/gestion_document_detail_page.h"
#include "gestion/gestion_documents_page.h"
#include "gestion/invoice_reminders_page.h"
#include "gestion/sav_page.h"

QString gestionDocumentPageVariant(GestionDocumentKind kind)
{
    static const char* const names[] = {"orders", "deliveryNotes", "tickets", "proformas", "creditNotes"};
    return QString::fromLatin1(names[gestionDocumentKind::index(kind)]);
}

void registerGestionPages()
{
    // The work sites; with "create", the creation page opens at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("ChantiersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ChantiersPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    // One work site, by its id ("id": a number or its text).
    PageRegistry::registerPage(QStringLiteral("ChantierDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ChantierDetailPage(args.value(PageArg::id).toString(), GestionService(), context.parent);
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
    PageRegistry::registerPage(QStringLiteral("SavPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new SavPage(GestionService(), context.parent);
    });
    // A quote, an invoice or a credit note ("variant": quotes, invoices, credit-notes) by its id.
    PageRegistry::registerPage(QStringLiteral("CommercialDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new CommercialDetailPage(args.value(PageArg::variant).toString(), args.value(PageArg::id).toString(), std::nullopt,
                                        context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("DevisDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new DevisDetailPage(args.value(PageArg::id).toString(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("InvoiceRemindersPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new InvoiceRemindersPage(std::nullopt, context.parent);
    });
}
