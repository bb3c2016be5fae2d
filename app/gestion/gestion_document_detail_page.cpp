/*
 * Loads one commercial document, draws it and runs the actions offered on it. The constructor
 * starts _load, which stores the answer in _response and calls _redraw; that builds the view from
 * _response and gets its buttons from actionsFor. A button passes its id to trigger, which
 * launches the matching coroutine. Some coroutines hand a write step to _pressAction; others await
 * a dialog or another page and reload where the document may have changed. The page can be gone
 * before a request or dialog ends, so the callbacks these coroutines hand out hold copies or a
 * QPointer instead of a bare this.
 */
#include "gestion/gestion_document_detail_page.h"

#include "core/utils/checked_number.h"
#include "core/utils/status_labels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/pdf_viewer_page.h"
#include "gestion/document_cards.h"
#include "gestion/document_editor_page.h"
#include "gestion/services/document_reader.h"
#include "gestion/services/gestion_status_labels.h"
#include "gestion/order_ticket_printing.h"
#include "gestion/payment_dialogs.h"
#include "gestion/widgets/gestion_client_field.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// Takes the caller's service when one is given and a default one otherwise. Loading starts here,
// so creating the page is enough to send the first request; until the answer arrives _response is
// empty and _document() gives an empty object.
GestionDocumentDetailPage::GestionDocumentDetailPage(GestionDocumentKind kind, QString documentId, std::optional<GestionService> service,
                                                     QWidget* parent)
    : DocumentDetailPageBase(typeLabel(kind), "document-detail-progress", parent), _kind(kind), _id(std::move(documentId)),
      _service(service.value_or(GestionService()))
{
    setObjectName(QStringLiteral("gestion-document-detail-page"));
    setIcon(gestionDocumentTypeIcon(typeCode(kind)));
    launch(this, _load());
}

// ---- per-kind constants

QString GestionDocumentDetailPage::typeLabel(GestionDocumentKind kind)
{
    // There is no default branch, so a compiler can warn when a new kind is added without a label.
    // The return after the switch covers a value outside the enumeration and gives an empty
    // string.
    switch (kind) {
    case GestionDocumentKind::orders: return QStringLiteral("Bon de commande");
    case GestionDocumentKind::deliveryNotes: return QStringLiteral("Bon de livraison");
    case GestionDocumentKind::tickets: return QStringLiteral("Ticket de caisse");
    case GestionDocumentKind::proformas: return QStringLiteral("Facture pro forma");
    case GestionDocumentKind::creditNotes: return QStringLiteral("Avoir");
    }
    return {};
}

// These codes do more than name a kind: they select the page icon and serve as the view's fallback
// type. Four of them are also the strings linkedPage tests, so a change here must be matched
// there; "ticket" has no linked page.
QString GestionDocumentDetailPage::typeCode(GestionDocumentKind kind)
{
    switch (kind) {
    case GestionDocumentKind::orders: return QStringLiteral("order");
    case GestionDocumentKind::deliveryNotes: return QStringLiteral("delivery_note");
    case GestionDocumentKind::tickets: return QStringLiteral("ticket");
    case GestionDocumentKind::proformas: return QStringLiteral("proforma");
    case GestionDocumentKind::creditNotes: return QStringLiteral("credit_note");
    }
    return {};
}

// Gives the noun with its French article for use inside a sentence, as in the question _issue
// asks: a credit note yields "Émettre l’avoir ?".
QString GestionDocumentDetailPage::article(GestionDocumentKind kind)
{
    switch (kind) {
    case GestionDocumentKind::proformas: return QStringLiteral("la pro forma");
    case GestionDocumentKind::creditNotes: return QStringLiteral("l’avoir");
    default: return QStringLiteral("le document");
    }
}

// Tells which kinds DocumentEditorPage can open. Orders and tickets give nullopt: orders are
// edited through _editOrder, and actionsFor never offers "edit" on a ticket.
std::optional<GestionNewDocument> GestionDocumentDetailPage::editorKind(GestionDocumentKind kind)
{
    switch (kind) {
    case GestionDocumentKind::deliveryNotes: return GestionNewDocument::deliveryNote;
    case GestionDocumentKind::proformas: return GestionNewDocument::proforma;
    case GestionDocumentKind::creditNotes: return GestionNewDocument::creditNote;
    default: return std::nullopt;
    }
}

QStringList GestionDocumentDetailPage::orderTransitions(const QString& status)
{
    // Built once, on the first call, and shared by later ones. The order inside each list is the
    // order of the choices in the dialog. From "ready", for example, one can go to "shipped" or
    // "cancelled" but not back to "processing".
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("draft"), {QStringLiteral("confirmed"), QStringLiteral("cancelled")}},
        {QStringLiteral("confirmed"), {QStringLiteral("processing"), QStringLiteral("cancelled")}},
        {QStringLiteral("processing"), {QStringLiteral("ready"), QStringLiteral("shipped"), QStringLiteral("cancelled")}},
        {QStringLiteral("ready"), {QStringLiteral("shipped"), QStringLiteral("cancelled")}},
        {QStringLiteral("shipped"), {QStringLiteral("completed"), QStringLiteral("returned")}},
        {QStringLiteral("completed"), {QStringLiteral("returned")}},
    };
    // A status without an entry, such as "cancelled", "returned" or an unknown one, gives an empty
    // list. actionsFor relies on this to hide "Changer le statut" at the end of an order's life.
    return table.value(status);
}

// ---- the action table

QList<DocumentDetailActionEntry> GestionDocumentDetailPage::actionsFor(GestionDocumentKind kind, const Json& response)
{
    // Works from the answer alone, without touching a page, which is why it can be static. A
    // "data" that is not an object is replaced by an empty one, so status and source are then read
    // from an empty object.
    const Json& data = json::at(response, "data");
    const Json document = data.is_object() ? data : Json::object();
    const Json& capabilities = json::at(response, "capabilities");
    const bool manage = json::isTrue(capabilities, "manage");
    const QString status = json::text(document, "status");
    const QString source = json::text(document, "source");
    const bool draft = status == QStringLiteral("draft");
    const bool orders = kind == GestionDocumentKind::orders;
    const bool credit = kind == GestionDocumentKind::creditNotes;
    // Each kind has its own rule, and all need the manage capability. An order must not come from
    // the webshop nor be completed, returned or cancelled, so a "shipped" one can still be edited.
    // A delivery note can be edited in any status. A pro forma or credit note must be a draft.
    const bool editable =
        (orders && manage && source != QStringLiteral("webshop")
         && !QStringList{QStringLiteral("completed"), QStringLiteral("returned"), QStringLiteral("cancelled")}.contains(status))
        || (kind == GestionDocumentKind::deliveryNotes && manage)
        || ((kind == GestionDocumentKind::proformas || credit) && manage && draft);
    // Tickets have no PDF action, and a credit note gets one once it is no longer a draft. The
    // other kinds have it in any status.
    const bool pdf = orders || kind == GestionDocumentKind::deliveryNotes || kind == GestionDocumentKind::proformas || (credit && !draft);
    const std::optional<Json> settlement = DocumentDetailPageBase::answerBlock(response, "settlement");
    const std::optional<Json> peppol = DocumentDetailPageBase::answerBlock(response, "peppol");
    const std::optional<Json> postal = DocumentDetailPageBase::answerBlock(response, "postal");
    const Json& lines = json::at(document, "lines");

    QList<DocumentDetailActionEntry> actions;
    // Offered when the ticket has no "sale_invoice" block yet, or when that invoice is flagged as
    // a counter invoice, which the action then replaces. An invoice without that flag hides the
    // button.
    if (kind == GestionDocumentKind::tickets && json::isTrue(response, "can_invoice_customer")) {
        const std::optional<Json> invoice = DocumentDetailPageBase::answerBlock(response, "sale_invoice");
        if (!invoice || json::isTrue(*invoice, "counter"))
            actions.append({QStringLiteral("invoice-customer"), QStringLiteral("Facturer au nom d’un client"), QStringLiteral("request_quote"), true});
    }
    if (orders)
        actions.append({QStringLiteral("print-ticket"), QStringLiteral("Imprimer ticket"), QStringLiteral("print"), false});
    // Looser than editing: a webshop or completed order can be duplicated, because the original
    // stays as it is. Orders from "store_daily" and orders without lines are left out.
    if (orders && manage && source != QStringLiteral("store_daily") && lines.is_array() && !lines.empty())
        actions.append({QStringLiteral("duplicate"), QStringLiteral("Dupliquer"), QStringLiteral("content_copy"), false});
    if (editable)
        actions.append({QStringLiteral("edit"), QStringLiteral("Modifier"), QStringLiteral("edit"), false});
    if (credit && draft)
        actions.append({QStringLiteral("issue"), QStringLiteral("Émettre"), QStringLiteral("verified"), true});
    // Differs from editable for finished orders: a "completed" order cannot be edited, yet it
    // still has "returned" as a next status and so keeps this button.
    if (orders && manage && source != QStringLiteral("webshop") && !orderTransitions(status).isEmpty())
        actions.append({QStringLiteral("status"), QStringLiteral("Changer le statut"), QStringLiteral("flag"), true});
    // A missing or unreadable balance counts as 0 and hides the button, so a refund is offered
    // only while something is left to pay back.
    if (credit && json::isTrue(capabilities, "pay") && settlement) {
        const std::optional<double> balance = doc::number(*settlement, "balance_minor");
        if (balance.value_or(0) > 0)
            actions.append({QStringLiteral("refunded"), QStringLiteral("Remboursée"), QStringLiteral("check_circle"), true});
    }
    // After a failed transmission only the label changes to "Renvoyer"; the id stays the same, so
    // trigger needs one branch for both cases.
    if (credit && status == QStringLiteral("issued") && json::isTrue(capabilities, "peppol") && peppol && json::isTrue(*peppol, "can_send")) {
        const bool failed = json::text(*peppol, "status") == QStringLiteral("failed");
        actions.append({QStringLiteral("peppol"), failed ? QStringLiteral("Renvoyer par Peppol") : QStringLiteral("Envoyer par Peppol"),
                        QStringLiteral("hub"), false});
    }
    // Not tied to a kind or a capability here: the answer's "can_send" flag alone decides.
    if (postal && json::isTrue(*postal, "can_send"))
        actions.append({QStringLiteral("postal"), QStringLiteral("Envoyer par courrier"), QStringLiteral("local_post_office"), false});
    if (pdf)
        actions.append({QStringLiteral("pdf"), QStringLiteral("PDF"), QStringLiteral("picture_as_pdf"), false});
    return actions;
}

// Returns a copy, so callers can keep it or pass it on while a later _load replaces _response.
// Before the first answer, or when "data" is not an object, it is an empty object, and the texts
// read from it fall back to their defaults.
Json GestionDocumentDetailPage::_document() const
{
    if (!_response)
        return Json::object();
    const Json& data = json::at(*_response, "data");
    return data.is_object() ? data : Json::object();
}

// ---- loading and drawing

QCoro::Task<void> GestionDocumentDetailPage::_load()
{
    const GestionService service = _service;
    // The pane gives no value when there is nothing to show. The method then stops without
    // touching _response, so an earlier answer and its view stay in place.
    std::optional<Json> answer = co_await _pane->load(service.documentResponse(_kind, _id));
    if (!answer)
        co_return;
    // Must come before _redraw, which reads _response and returns at once while it is empty.
    _response = std::move(*answer);
    _redraw();
}

void GestionDocumentDetailPage::_redraw()
{
    // Guards calls made before the first answer. It also protects _actions, which dereferences
    // _response without a check of its own and so must be called after this point.
    if (!_response)
        return;
    const Json& response = *_response;
    DocumentDetailParams params;
    params.document = _document();
    const Json& relations = json::at(response, "relations");
    params.relations = relations.is_object() ? relations : Json::object();
    params.typeLabel = typeLabel(_kind);
    params.fallbackType = typeCode(_kind);
    params.actions = _actions();
    // The busy state is read at drawing time, here and in _actions. A change of state therefore
    // shows on the buttons after another _redraw, not by itself.
    params.busy = isBusy();
    params.onRefresh = [this] { return _load(); };
    params.onEmailsChanged = [this] { launch(this, _load()); };
    params.onOpenLinked = [this](const Json& link) { _openLinked(link); };
    params.sectionStates = _sections;
    const std::optional<Json> postal = DocumentDetailPageBase::answerBlock(response, "postal");
    // The postal card is added even without a "postal" block, in which case it receives an empty
    // array. The settlement and Peppol cards below depend on the answer.
    params.extraSections.append(new PostalSendsCard(postal ? json::at(*postal, "sends") : Json::array()));
    if (const std::optional<Json> settlement = DocumentDetailPageBase::answerBlock(response, "settlement")) {
        const QString currency = json::text(params.document, "currency");
        params.extraSections.append(new SettlementCard(*settlement, true, currency.isEmpty() ? QStringLiteral("EUR") : currency));
    }
    // An issued credit note shows the card when a transmission status exists, or when the user may
    // send by Peppol. With the capability but no "peppol" block, the card is built from an empty
    // object. A known status stays visible to users who lack the capability.
    if (_kind == GestionDocumentKind::creditNotes && json::text(params.document, "status") == QStringLiteral("issued")) {
        const std::optional<Json> peppol = DocumentDetailPageBase::answerBlock(response, "peppol");
        const bool hasStatus = peppol && !json::at(*peppol, "status").is_null();
        if (hasStatus || json::isTrue(json::at(response, "capabilities"), "peppol"))
            params.extraSections.append(new PeppolTransmissionCard(peppol.value_or(Json::object())));
    }
    _showView(std::move(params));
}

QList<DetailAction> GestionDocumentDetailPage::_actions()
{
    QList<DetailAction> actions;
    for (const DocumentDetailActionEntry& entry : actionsFor(_kind, *_response)) {
        DetailAction action{.label = entry.label, .icon = entry.icon, .primary = entry.primary};
        // While busy the button keeps its label and icon but gets no callback. The id is copied
        // into the lambda because entry refers to a list that is gone once the loop ends, long
        // before a click.
        if (!isBusy())
            action.action = [this, id = entry.id] { trigger(id); };
        actions.append(action);
    }
    return actions;
}

// The ids must match the ones appended in actionsFor; an id without a branch does nothing. Each
// coroutine is launched, not awaited, so this returns while the action is still under way. "edit"
// is the one id that splits by kind, since orders have their own editing screen.
void GestionDocumentDetailPage::trigger(const QString& id)
{
    if (id == QStringLiteral("invoice-customer"))
        launch(this, _invoiceCustomer());
    else if (id == QStringLiteral("print-ticket"))
        launch(this, _printOrderTicket());
    else if (id == QStringLiteral("duplicate"))
        launch(this, _editOrder(true));
    else if (id == QStringLiteral("edit"))
        launch(this, _kind == GestionDocumentKind::orders ? _editOrder(false) : _editDocument());
    else if (id == QStringLiteral("issue"))
        launch(this, _issue());
    else if (id == QStringLiteral("status"))
        launch(this, _changeStatus());
    else if (id == QStringLiteral("refunded"))
        launch(this, _markRefunded());
    else if (id == QStringLiteral("peppol"))
        launch(this, _sendPeppol());
    else if (id == QStringLiteral("postal"))
        launch(this, _sendPostal());
    else if (id == QStringLiteral("pdf"))
        launch(this, _pdf());
}

// ---- the actions

QCoro::Task<void> GestionDocumentDetailPage::_changeStatus()
{
    // Uses the same table as the button's visibility test, so the dialog has choices whenever the
    // button is shown. A status without a French label appears under its raw code.
    QList<TiskrelChoice> choices;
    for (const QString& status : orderTransitions(json::text(_document(), "status")))
        choices.append({status, statusLabel(status).value_or(status)});
    const std::optional<QString> chosen = co_await guarded(this, tiskrelChooseOne(this, QStringLiteral("Changer le statut"), choices));
    if (!chosen)
        co_return;
    const GestionService service = _service;
    const QString id = _id;
    const QString status = *chosen;
    // The step captures values, not the page, so the request does not depend on members that could
    // change or vanish after the dialog.
    WriteStep<QCoro::Task<void>()> step = [service, id, status](WriteHandle write) { return service.setOrderStatus(write, id, status); };
    co_await _pressAction(std::move(step));
}

QString GestionDocumentDetailPage::_pdfTitle() const
{
    // A document without a number would leave a space at the end of the title; trimmed() removes
    // it.
    return (gestionDocumentKind::singular(_kind) + u' ' + json::text(_document(), "document_number")).trimmed();
}

QCoro::Task<void> GestionDocumentDetailPage::_pdf()
{
    // A document without a number, such as a draft, takes its file name from the kind's path
    // instead, so the name is not just ".pdf".
    const QString number = json::text(_document(), "document_number");
    // A number may hold "/": it must not name a folder.
    const QString fileName = url::sanitizeFileName(number.isEmpty() ? gestionDocumentKind::path(_kind) : number) + QStringLiteral(".pdf");
    const GestionService service = _service;
    const GestionDocumentKind kind = _kind;
    const QString id = _id;
    // The loader carries its own service, kind and id, so the viewer can call it without reaching
    // back into this page.
    PdfLoader loader = [service, kind, id]() { return service.documentPdf(kind, id); };
    co_await guarded(this, openPdfViewer(this, fileName, std::move(loader), _pdfTitle()));
}

QCoro::Task<void> GestionDocumentDetailPage::_sendPostal()
{
    // Keeps just the addresses flagged complete. If none is left, the user is told and the dialog
    // does not open, so showPostalSendDialog receives at least one address.
    QList<Json> addresses;
    if (const std::optional<Json> postal = DocumentDetailPageBase::answerBlock(_response.value_or(Json::object()), "postal"))
        for (const Json& address : doc::list(*postal, "addresses"))
            if (json::isTrue(address, "complete"))
                addresses.append(address);
    if (addresses.isEmpty()) {
        _snack(QStringLiteral("Aucune adresse postale complète sur la fiche client."));
        co_return;
    }
    const GestionService service = _service;
    const QString id = _id;
    const GestionDocumentKind kind = _kind;
    // The dialog supplies the options without knowing which document it prices; the id is added
    // here before the request.
    PostalPriceLoader price = [service, id](WriteHandle read, Json options) {
        options["document_id"] = json::str(id);
        return service.postalPrice(read, std::move(options));
    };
    QPointer<GestionDocumentDetailPage> self(this);
    // Called from the dialog at a time the page does not control. The QPointer turns null when the
    // page is destroyed, and the call then does nothing.
    std::function<void()> openPdf = [self] {
        if (self)
            launch(self, self->_pdf());
    };
    const QString recipient = json::text(json::at(_document(), "client_snapshot"), "display_name");
    // Sent from the dialog, which keeps the choices when it is refused.
    DocumentDialogSave save{.write = [service, kind, id](WriteHandle write, Json options) {
                                // The inner lambda is a coroutine and captures nothing: its values
                                // come in as parameters, which are copied into the coroutine
                                // frame. Captures would live in the lambda object, which is
                                // destroyed at the end of this expression while the coroutine may
                                // still be suspended. The same shape is used for the other
                                // coroutine steps below.
                                return [](WriteHandle w, GestionService s, GestionDocumentKind k, QString i, Json o) -> QCoro::Task<Json> {
                                    co_return co_await s.sendDocumentPostal(w, k, i, o);
                                }(write, service, kind, id, std::move(options));
                            },
                            .unknown = AfterUnknown::reloadStarted([self] {
                                if (self)
                                    launch(self, self->_load());
                            })};
    const std::optional<Json> answer =
        co_await guarded(this, showPostalSendDialog(this, addresses, _pdfTitle(), recipient, std::move(openPdf), std::move(price), save));
    if (!answer)
        co_return;
    // The dialog has already done the write, so this path does not use _pressAction; it shows the
    // message and reloads itself, which brings the new send into the postal card. A dialog closed
    // without an answer skips both.
    _snack(DocumentDetailPageBase::answerMessage(*answer, QStringLiteral("Document mis en file d’envoi par courrier.")));
    co_await guarded(this, _load());
}

QCoro::Task<void> GestionDocumentDetailPage::_sendPeppol()
{
    // The failed status is read again to word the question like the button: "Renvoyer" after a
    // failure, "Envoyer" otherwise. The request is the same in both cases.
    const std::optional<Json> peppol = DocumentDetailPageBase::answerBlock(_response.value_or(Json::object()), "peppol");
    const bool failed = peppol && json::text(*peppol, "status") == QStringLiteral("failed");
    const QString question = failed ? QStringLiteral("Renvoyer par Peppol ?") : QStringLiteral("Envoyer par Peppol ?");
    const bool yes = co_await guarded(this, tiskrelConfirm(this, question,
                                                          QStringLiteral("La note de crédit sera transmise au client sur le réseau Peppol."),
                                                          QStringLiteral("Confirmer"), QStringLiteral("Annuler")));
    if (!yes)
        co_return;
    QPointer<GestionDocumentDetailPage> self(this);
    const GestionService service = _service;
    const QString path = gestionDocumentKind::path(_kind);
    const QString id = _id;
    WriteStep<QCoro::Task<void>()> step = [self, service, path, id](WriteHandle write) {
        return [](WriteHandle w, QPointer<GestionDocumentDetailPage> page, GestionService s, QString p, QString i) -> QCoro::Task<void> {
            // The page is checked after the await because it may be closed while the request runs.
            // The request still completes; just the message is dropped.
            const Json answer = co_await s.sendPeppol(w, p, i);
            if (page)
                page->_snack(DocumentDetailPageBase::answerMessage(answer, QStringLiteral("Note de crédit mise en file d’envoi sur le réseau Peppol.")));
        }(write, self, service, path, id);
    };
    co_await _pressAction(std::move(step));
}

QCoro::Task<void> GestionDocumentDetailPage::_markRefunded()
{
    const std::optional<Json> settlement = DocumentDetailPageBase::answerBlock(_response.value_or(Json::object()), "settlement");
    // A missing block or number gives 0, so the dialog can open with a zero amount instead of
    // failing.
    const double balance = settlement ? doc::number(*settlement, "balance_minor").value_or(0) : 0;
    const QString currency = json::text(_document(), "currency");
    const GestionService service = _service;
    const QString path = gestionDocumentKind::path(_kind);
    const QString id = _id;
    // Recorded from the dialog, which keeps what was typed when it is refused.
    QPointer<GestionDocumentDetailPage> self(this);
    DocumentDialogSave save{.write = [service, path, id](WriteHandle write, Json body) {
                               return [](WriteHandle w, GestionService s, QString p, QString i, Json b) -> QCoro::Task<Json> {
                                   co_return co_await s.recordDocumentPayment(w, p, i, b);
                               }(write, service, path, id, std::move(body));
                           },
                           .unknown = AfterUnknown::reloadStarted([self] {
                               if (self)
                                   launch(self, self->_load());
                           })};
    // The balance is a double in minor units and the dialog takes a whole number. NaN and infinity
    // become 0 before the conversion, and a value checked::truncated cannot convert also gives 0.
    // A balance of 1250.0 is passed as 1250.
    const std::optional<Json> answer = co_await guarded(
        this, showManualPaymentDialog(this, std::isfinite(balance) ? checked::truncated(balance).value_or(0) : 0,
                                      currency.isEmpty() ? QStringLiteral("EUR") : currency, settlementMethods(settlement), true, save));
    if (!answer)
        co_return;
    _snack(DocumentDetailPageBase::answerMessage(*answer, QStringLiteral("Remboursement enregistré.")));
    co_await guarded(this, _load());
}

QCoro::Task<void> GestionDocumentDetailPage::_issue()
{
    // Confirmation comes first because issuing is final: the document gets its number and leaves
    // the draft state, after which actionsFor no longer offers "edit" or "issue" on a credit note.
    const bool yes = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Émettre ") + article(_kind) + QStringLiteral(" ?"),
                                                          QStringLiteral("Un numéro définitif lui sera attribué. Il ne pourra plus être modifié."),
                                                          QStringLiteral("Émettre"), QStringLiteral("Annuler")));
    if (!yes)
        co_return;
    const GestionService service = _service;
    const QString path = gestionDocumentKind::path(_kind);
    const QString id = _id;
    WriteStep<QCoro::Task<void>()> step = [service, path, id](WriteHandle write) {
        return [](WriteHandle w, GestionService s, QString p, QString i) -> QCoro::Task<void> { co_await s.issue(w, p, i); }(write, service, path,
                                                                                                                          id);
    };
    co_await _pressAction(std::move(step));
}

QCoro::Task<void> GestionDocumentDetailPage::_editDocument()
{
    // Kinds without an editor end here, before a page is created.
    const std::optional<GestionNewDocument> kind = editorKind(_kind);
    if (!kind)
        co_return;
    QWidget* editor = new DocumentEditorPage(*kind, _document(), _service);
    // The editor reports a save through a valid QVariant. Leaving it without saving gives an
    // invalid one, and the reload is skipped because nothing has changed.
    const QVariant saved = co_await guarded(this, pushPageForResult(this, editor));
    if (saved.isValid())
        co_await _load();
}

QCoro::Task<void> GestionDocumentDetailPage::_editOrder(bool duplicate)
{
    // The order-taking screen, when its area provides it.
    PageArgs args{{QStringLiteral("order"), QVariant::fromValue(_document())}, {QStringLiteral("duplicate"), duplicate}};
    // The screen is found by its registered name, so this code does not depend on its class. When
    // the name is not registered, a placeholder with the given title opens instead.
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("QuickOrderApp"), args, {.title = QStringLiteral("Prise de commande")});
    co_await guarded(this, pushPageForResult(this, page));
    // The result of the order screen is not examined, so after an edit the page reloads whether or
    // not something was saved. A duplicate leaves this order as it was and needs no reload.
    if (!duplicate)
        co_await _load();
}

QCoro::Task<void> GestionDocumentDetailPage::_invoiceCustomer()
{
    const GestionService service = _service;
    // The builder runs when the dialog is created and its locals end when it returns. What the
    // click handlers need later is therefore kept in shared pointers or QPointers.
    FocusRoute::Builder builder = [service](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        body->setMinimumWidth(420);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("invoice-customer-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* confirm = new QPushButton(QStringLiteral("Émettre la facture"));
        confirm->setObjectName(QStringLiteral("invoice-customer-confirm"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        // Disabled until a client is chosen, and disabled again if the choice is cleared; the
        // field's callback below keeps it in step.
        confirm->setEnabled(false);
        // The field keeps no choice of its own: the dialog holds it.
        auto chosen = std::make_shared<std::optional<Json>>();
        // The callback must be passed to the field's constructor, before the field's address is
        // known, so it reaches the field through this holder, filled right after. The QPointer
        // inside does not own the field, so the field and its callback do not keep each other
        // alive.
        auto holder = std::make_shared<QPointer<GestionClientField>>();
        QPointer<QPushButton> confirmGuard(confirm);
        auto* field = new GestionClientField(service, std::nullopt, [chosen, holder, confirmGuard](std::optional<Json> client) {
            *chosen = std::move(client);
            // Writes the choice back into the field; without this the field would go on showing
            // its old value after a selection.
            if (*holder)
                (*holder)->setValue(*chosen);
            if (confirmGuard)
                confirmGuard->setEnabled(chosen->has_value());
        });
        *holder = field;
        column->addWidget(field);
        auto* text = plainLabel(QStringLiteral("La facture comptoir est annulée par une note de crédit et une facture au nom du client est émise, "
                                               "toutes deux à la date du jour."));
        text->setWordWrap(true);
        column->addWidget(text);
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(confirm, &QPushButton::clicked, confirm, [guard, chosen] {
            // Closes with a copy of the chosen client, which becomes the result awaited below.
            // Cancelling closes without one, and nothing is sent.
            if (guard && chosen->has_value())
                guard->closeWith(**chosen);
        });
        auto* dialog = new FocusDialog(QStringLiteral("Facturer au nom d’un client"), body, {cancel, confirm});
        dialog->setMaxWidth(480);
        return dialog;
    };
    const std::optional<Json> client = co_await guarded(this, showFocusDialog<Json>(this, std::move(builder)));
    if (!client)
        co_return;
    QPointer<GestionDocumentDetailPage> self(this);
    const QString id = _id;
    // The request needs the client's identifier alone, so it is taken out here and the step does
    // not carry the whole client.
    const QString uuid = GestionClientField::uuidOf(*client);
    WriteStep<QCoro::Task<void>()> step = [self, service, id, uuid](WriteHandle write) {
        return [](WriteHandle w, QPointer<GestionDocumentDetailPage> page, GestionService s, QString i, QString u) -> QCoro::Task<void> {
            const Json answer = co_await s.invoiceTicketCustomer(w, i, u);
            if (page)
                page->_snack(DocumentDetailPageBase::answerMessage(answer, QStringLiteral("Facture émise au nom du client.")));
        }(write, self, service, id, uuid);
    };
    co_await _pressAction(std::move(step));
}

QCoro::Task<void> GestionDocumentDetailPage::_printOrderTicket()
{
    // Printing leaves the order unchanged, so no reload follows.
    co_await guarded(this, printOrderTicket(this, _service, _document()));
}

// Invoices and quotes belong to other screens and are opened by registered name, with the id as
// argument; the quote also needs the "quotes" variant. The remaining types go to linkedPage, which
// builds another page of this same class.
void GestionDocumentDetailPage::_openLinked(const Json& link)
{
    const QString type = json::text(link, "document_type");
    const QString id = json::text(link, "id");
    QWidget* page = nullptr;
    if (type == QStringLiteral("invoice"))
        page = PageRegistry::pageOrPlaceholder(QStringLiteral("FactureDetailPage"), {{PageArg::id, id}}, {.title = QStringLiteral("Facture")});
    else if (type == QStringLiteral("quote"))
        page = PageRegistry::pageOrPlaceholder(QStringLiteral("CommercialDetailPage"),
                                               {{PageArg::variant, QStringLiteral("quotes")}, {PageArg::id, id}}, {.title = QStringLiteral("Devis")});
    else
        page = linkedPage(type, id);
    _openPage(page);
}

// Being static, it has no service to hand on, so the new page uses a default one. The page is
// created without a parent, which leaves its ownership to the caller, and it starts loading at
// once from its constructor.
QWidget* GestionDocumentDetailPage::linkedPage(const QString& type, const QString& id)
{
    if (type == QStringLiteral("credit_note"))
        return new GestionDocumentDetailPage(GestionDocumentKind::creditNotes, id);
    if (type == QStringLiteral("order"))
        return new GestionDocumentDetailPage(GestionDocumentKind::orders, id);
    if (type == QStringLiteral("delivery_note"))
        return new GestionDocumentDetailPage(GestionDocumentKind::deliveryNotes, id);
    if (type == QStringLiteral("proforma"))
        return new GestionDocumentDetailPage(GestionDocumentKind::proformas, id);
    return nullptr;
}
