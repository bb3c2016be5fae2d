#pragma once

#include "core/utils/json.h"
#include "gestion/document_detail_page_base.h"
#include "gestion/document_detail_view.h"
#include "gestion/services/gestion_document_kind.h"
#include "gestion/gestion_new_document.h"
#include "gestion/services/gestion_service.h"

#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class LoadPane;

// One offered action of the detail page: what it does (its id), its label,
// icon and whether it is drawn filled.
struct DocumentDetailActionEntry {
    QString id; // "invoice-customer", "print-ticket", "duplicate", "edit", "issue", "status", "refunded", "peppol", "postal", "pdf"
    QString label;
    QString icon;
    bool primary = false;
};

// The detail screen of an order, delivery note, till ticket, pro forma or
// credit note: the document with its detail answer, and the actions its
// kind, status and the answer's flags allow. Every action that changes data
// runs through one guard (busy, reload after success, snack bar on failure).
class GestionDocumentDetailPage : public DocumentDetailPageBase {
    Q_OBJECT
public:
    GestionDocumentDetailPage(GestionDocumentKind kind, QString documentId, std::optional<GestionService> service = std::nullopt,
                              QWidget* parent = nullptr);

    // The statuses "Changer le statut" offers from an order's status, in order.
    static QStringList orderTransitions(const QString& status);
    // The actions of an answer, in order.
    static QList<DocumentDetailActionEntry> actionsFor(GestionDocumentKind kind, const Json& response);
    static QString typeLabel(GestionDocumentKind kind);
    static QString typeCode(GestionDocumentKind kind);
    static QString article(GestionDocumentKind kind);
    static std::optional<GestionNewDocument> editorKind(GestionDocumentKind kind);
    // The page of a linked credit note, order, delivery note or pro forma; null for any other type.
    static QWidget* linkedPage(const QString& type, const QString& id);

    const std::optional<Json>& response() const { return _response; }
    Json _document() const;

    QCoro::Task<void> _load();
    // Runs the action of that id as its button does.
    void trigger(const QString& id);

    QCoro::Task<void> _changeStatus();
    QCoro::Task<void> _pdf();
    QCoro::Task<void> _sendPostal();
    QCoro::Task<void> _sendPeppol();
    QCoro::Task<void> _markRefunded();
    QCoro::Task<void> _issue();
    QCoro::Task<void> _editDocument();
    QCoro::Task<void> _editOrder(bool duplicate);
    QCoro::Task<void> _invoiceCustomer();
    QCoro::Task<void> _printOrderTicket();
    void _openLinked(const Json& link);

private:
    QCoro::Task<void> _reload() override { return _load(); }
    void _redraw() override;
    QList<DetailAction> _actions();
    QString _pdfTitle() const;

    GestionDocumentKind _kind;
    QString _id;
    GestionService _service;
    std::optional<Json> _response;
};
