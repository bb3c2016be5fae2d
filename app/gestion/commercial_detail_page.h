#pragma once

#include "core/utils/json.h"
#include "gestion/document_detail_page_base.h"
#include "gestion/document_detail_view.h"
#include "gestion/services/commercial_document_service.h"
#include "gestion/services/workspace_service.h"

#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class LoadPane;

// One offered action of a quote or an invoice: its id, label, icon and style.
struct CommercialActionEntry {
    QString id; // "issue", "edit", "pdf", "send", "postal", "status", "versions", "chantier", "attach", "paid", "peppol", "credit"
    QString label;
    QString icon;
    bool primary = false;
    bool inMenu = false;
    bool destructive = false;
};

// The detail screen of a quote ("quotes"), an invoice ("invoices") or a
// credit note shown as an invoice ("credit-notes"), with the actions its
// status and the user's capabilities allow. Issuing, payments, Peppol and
// credit notes always go to the invoices; status, versions, work site and
// attachments to the quotes.
class CommercialDetailPage : public DocumentDetailPageBase {
    Q_OBJECT
public:
    CommercialDetailPage(QString path, QString documentId, std::optional<WorkspaceService> workspace = std::nullopt,
                         QWidget* parent = nullptr);

    static QStringList quoteTransitions(const QString& status);
    static QString quoteStatusLabel(const QString& status);
    // The actions for one state of the page, in order.
    static QList<CommercialActionEntry> actionsFor(bool quote, const Json& document, const Json& capabilities,
                                                  const std::optional<Json>& peppol, const std::optional<Json>& settlement,
                                                  const std::optional<Json>& postal);
    static bool quoteEditable(const Json& document);
    // The subtitle of one row of the versions list.
    static QString versionSubtitle(const Json& version);

    bool quote() const { return _path == QStringLiteral("quotes"); }
    const std::optional<Json>& document() const { return _document; }
    QString noun() const;
    QString title() const;

    QCoro::Task<void> load();
    QCoro::Task<bool> confirm(QString title, QString message);
    void trigger(const QString& id);

    QCoro::Task<void> issueInvoice();
    QCoro::Task<void> edit();
    QCoro::Task<void> pdf();
    QCoro::Task<void> send();
    QCoro::Task<void> sendPostal();
    QList<Json> postalAddresses() const;
    QCoro::Task<void> status();
    QCoro::Task<void> versions();
    QCoro::Task<void> chantier();
    QCoro::Task<void> attach();
    QCoro::Task<void> markPaid();
    QCoro::Task<void> sendPeppol();
    QCoro::Task<void> credit();
    void openLinked(const Json& link);
    QCoro::Task<void> openAttachment(Json attachment);

private:
    QCoro::Task<void> _reload() override { return load(); }
    void _redraw() override;
    QList<DetailAction> _actions();
    QString _currency() const;

    QString _path;
    QString _id;
    WorkspaceService _api;
    CommercialDocumentService _documents;
    std::optional<Json> _document;
    Json _capabilities = Json::object();
    Json _relations = Json::object();
    std::optional<Json> _peppol;
    std::optional<Json> _settlement;
    std::optional<Json> _postal;
};

// A quote by its id, shown by the commercial detail page.
class DevisDetailPage : public CommercialDetailPage {
    Q_OBJECT
public:
    explicit DevisDetailPage(QString id, QWidget* parent = nullptr);
};
