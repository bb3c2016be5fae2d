/*
 * Shows one quote or invoice and runs the actions the user may take on it. `load` reads the
 * server's answer into the document, its rights and its optional blocks, and `_redraw` turns that
 * state into a new view. The buttons come from `actionsFor` and lead back through `trigger`, which
 * starts one coroutine per action. Sending by e-mail or post and recording a payment write from
 * inside their dialog and then reload here, while the other writes go through `_pressAction`.
 * Callbacks that can outlive the page hold it by a guarded pointer and carry their own copy of the
 * document service.
 */
#include "gestion/commercial_detail_page.h"

#include "core/utils/checked_number.h"
#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/picture_import.h"
#include "gestion/document_cards.h"
#include "gestion/document_detail_view.h"
#include "gestion/document_editor_page.h"
#include "gestion/services/document_reader.h"
#include "gestion/gestion_document_detail_page.h"
#include "core/utils/received_formats.h"
#include "gestion/payment_dialogs.h"
#include "gestion/widgets/workspace_pick.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The page read again, while it lives.
QCoro::Task<void> commercialReadAgain(QPointer<CommercialDetailPage> page)
{
    // The page can be destroyed before this coroutine runs, in which case nothing is read.
    if (page)
        co_await page->load();
}

// Reads an amount in minor units and falls back to 0 when the block or key is absent, when the
// number is not finite, or when it does not convert to a whole number. Callers that test for a
// balance above 0 thus treat an unreadable one as nothing to pay.
qint64 commercialCents(const std::optional<Json>& block, const char* key)
{
    const double value = block ? doc::number(*block, key).value_or(0) : 0;
    return std::isfinite(value) ? checked::truncated(value).value_or(0) : 0;
}

// A work step that reports its answer's message (or the fallback) on the page.
WriteStep<QCoro::Task<void>()> commercialStep(QPointer<CommercialDetailPage> page, WriteStep<QCoro::Task<Json>()> request,
                                              QString fallback)
{
    // The inner lambda captures nothing and takes all it needs as parameters. A coroutine copies
    // its parameters into its own frame, but captures stay in the lambda object, which may be gone
    // once the coroutine resumes. The other write steps of this page follow the same pattern.
    return [page, request, fallback](WriteHandle write) {
        return [](WriteHandle w, QPointer<CommercialDetailPage> p, WriteStep<QCoro::Task<Json>()> r, QString f) -> QCoro::Task<void> {
            QCoro::Task<Json> sending = r(w);
            const Json answer = co_await std::move(sending);
            // An empty fallback makes the step silent, even if the answer carries a message. The
            // page is checked after the wait, since it may have closed while the request was
            // running.
            if (p && !f.isEmpty())
                showSnackBar(p, DocumentDetailPageBase::answerMessage(answer, f));
        }(write, page, request, fallback);
    };
}

// The document's answer, refused when its data is not a record. The address
// is built here, so that a refused id is shown as the load's failure.
QCoro::Task<Json> commercialAnswer(CommercialDocumentService documents)
{
    QCoro::Task<Json> reading = documents.document();
    Json answer = co_await std::move(reading);
    if (!json::at(answer, "data").is_object())
        throw Exception(QStringLiteral("Réponse invalide du serveur."));
    // Lines whose sums pass a whole number are no amounts the server meant.
    if (!DocumentDetailView::_subtotals(doc::list(json::at(answer, "data"), "lines")))
        throw Exception(QStringLiteral("Réponse invalide du serveur."));
    co_return answer;
}

// The document's PDF, or one of its attachments.
QCoro::Task<QByteArray> commercialFileBytes(CommercialDocumentService documents, std::optional<QString> attachmentId, bool pdf)
{
    // Without an attachment id the document's own PDF is read and the `pdf` flag plays no part. It
    // matters for attachments alone, where it selects how the attachment is requested.
    QCoro::Task<HttpResponse> reading = attachmentId ? documents.attachment(*attachmentId, pdf) : documents.pdf();
    const HttpResponse response = co_await std::move(reading);
    co_return response.body;
}

} // namespace

// The base class is built first and reads `path` before it is moved into `_path`. `_documents` is
// made from three other members, so these must be declared ahead of it in the class. A path other
// than "quotes" gives the page an invoice's title.
CommercialDetailPage::CommercialDetailPage(QString path, QString documentId, std::optional<WorkspaceService> workspace, QWidget* parent)
    : DocumentDetailPageBase(path == QStringLiteral("quotes") ? QStringLiteral("Devis") : QStringLiteral("Facture"), "commercial-detail-progress",
                             parent),
      _path(std::move(path)), _id(std::move(documentId)), _api(workspace.value_or(WorkspaceService())),
      _documents(_api, _path, _id)
{
    setObjectName(QStringLiteral("commercial-detail-page"));
    setIcon(gestionDocumentTypeIcon(quote() ? QStringLiteral("quote") : QStringLiteral("invoice")));
    _pane->setErrorKey(QStringLiteral("commercial-detail-error"), QStringLiteral("commercial-detail-retry"));
    // Loading starts at once. The document stays unset until the answer arrives, so the methods
    // that can run earlier fall back to an empty record.
    launch(this, load());
}

// A quote page with the path fixed and the default workspace service.
DevisDetailPage::DevisDetailPage(QString id, QWidget* parent) : CommercialDetailPage(QStringLiteral("quotes"), std::move(id), std::nullopt, parent)
{
}

// ---- texts and tables

QString CommercialDetailPage::noun() const { return quote() ? QStringLiteral("Devis") : QStringLiteral("Facture"); }

// Trimming removes the space left when there is no number, so a page still loading or a document
// without a number is titled just "Devis" or "Facture".
QString CommercialDetailPage::title() const
{
    return (noun() + u' ' + json::text(_document.value_or(Json::object()), "document_number")).trimmed();
}

// Euro is assumed when the document names no currency, and also before it has loaded.
QString CommercialDetailPage::_currency() const
{
    const QString currency = json::text(_document.value_or(Json::object()), "currency");
    return currency.isEmpty() ? QStringLiteral("EUR") : currency;
}

// The statuses a quote may move to from the given one, in the order the menu offers them. For
// "to_validate" these are draft, sent and archived. "archived" has no entry, and like an unknown
// status it yields an empty list, so nothing leads out of it.
QStringList CommercialDetailPage::quoteTransitions(const QString& status)
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("draft"), {QStringLiteral("to_validate"), QStringLiteral("archived")}},
        {QStringLiteral("to_validate"), {QStringLiteral("draft"), QStringLiteral("sent"), QStringLiteral("archived")}},
        {QStringLiteral("sent"), {QStringLiteral("accepted"), QStringLiteral("rejected"), QStringLiteral("expired"), QStringLiteral("archived")}},
        {QStringLiteral("accepted"), {QStringLiteral("archived")}},
        {QStringLiteral("rejected"), {QStringLiteral("archived")}},
        {QStringLiteral("expired"), {QStringLiteral("archived")}},
    };
    return table.value(status);
}

// A status missing from the table is shown as its raw code, so a value added on the server stays
// visible instead of leaving a blank.
QString CommercialDetailPage::quoteStatusLabel(const QString& status)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("draft"), QStringLiteral("Brouillon")},   {QStringLiteral("to_validate"), QStringLiteral("À valider")},
        {QStringLiteral("sent"), QStringLiteral("Envoyé")},       {QStringLiteral("accepted"), QStringLiteral("Accepté")},
        {QStringLiteral("rejected"), QStringLiteral("Refusé")},   {QStringLiteral("expired"), QStringLiteral("Expiré")},
        {QStringLiteral("archived"), QStringLiteral("Archivé")},  {QStringLiteral("issued"), QStringLiteral("Émise")},
    };
    return labels.value(status, status);
}

// Both conditions must hold: an open status and no lock date. An accepted quote can thus still be
// edited until it is locked, even though its status can then only move to archived. The same test
// decides whether an older version may be restored.
bool CommercialDetailPage::quoteEditable(const Json& document)
{
    static const QStringList open{QStringLiteral("draft"), QStringLiteral("to_validate"), QStringLiteral("sent"), QStringLiteral("accepted")};
    return open.contains(json::text(document, "status")) && json::at(document, "locked_at").is_null();
}

// Works from its arguments alone and returns the entries in display order. For an unlocked draft
// quote at version 1, with the right to manage and no postal block, the ids are edit, pdf, send,
// status, chantier and attach. Each id must have its branch in `trigger`, or its button would do
// nothing.
QList<CommercialActionEntry> CommercialDetailPage::actionsFor(bool quote, const Json& document, const Json& capabilities,
                                                             const std::optional<Json>& peppol, const std::optional<Json>& settlement,
                                                             const std::optional<Json>& postal)
{
    const bool manage = json::isTrue(capabilities, "manage");
    const QString status = json::text(document, "status");
    const bool draft = status == QStringLiteral("draft");
    const bool issued = status == QStringLiteral("issued");
    // A missing version number counts as 1, so the history entry stays hidden until a second
    // version exists.
    const double version = doc::number(document, "current_version").value_or(1);
    QList<CommercialActionEntry> actions;
    if (!quote && json::isTrue(capabilities, "issue") && draft)
        actions.append({QStringLiteral("issue"), QStringLiteral("Émettre"), QStringLiteral("verified"), true});
    // A quote follows the wider editing rule, while an invoice can be edited only as a draft.
    if (manage && (quote ? quoteEditable(document) : draft))
        actions.append({QStringLiteral("edit"), QStringLiteral("Modifier"), QStringLiteral("edit"), quote});
    if (quote || issued)
        actions.append({QStringLiteral("pdf"), QStringLiteral("PDF"), QStringLiteral("picture_as_pdf")});
    if (manage)
        actions.append({QStringLiteral("send"), QStringLiteral("Envoyer"), QStringLiteral("send")});
    if (manage && postal && json::isTrue(*postal, "can_send"))
        actions.append({QStringLiteral("postal"), QStringLiteral("Envoyer par courrier"), QStringLiteral("local_post_office")});
    if (quote && manage)
        actions.append({QStringLiteral("status"), QStringLiteral("Changer le statut"), QStringLiteral("flag"), false, true});
    if (quote && version > 1)
        actions.append({QStringLiteral("versions"), QStringLiteral("Versions"), QStringLiteral("history"), false, true});
    if (quote && manage)
        actions.append({QStringLiteral("chantier"), QStringLiteral("Associer à un chantier"), QStringLiteral("work"), false, true});
    if (quote && manage && draft)
        actions.append({QStringLiteral("attach"), QStringLiteral("Joindre un document"), QStringLiteral("attach_file"), false, true});
    // Payment depends on the right and on what is left to pay, not on the status. A missing
    // settlement block reads as a balance of 0 and hides the entry.
    if (!quote && json::isTrue(capabilities, "pay") && commercialCents(settlement, "balance_minor") > 0)
        actions.append({QStringLiteral("paid"), QStringLiteral("Payée"), QStringLiteral("check_circle"), true});
    // The right alone is not enough: the invoice must be issued and the server's own block must
    // say it can be sent. An earlier failure changes the label but keeps the same id, so both
    // cases run the same action.
    if (!quote && json::isTrue(capabilities, "peppol") && issued && peppol && json::isTrue(*peppol, "can_send")) {
        const bool failed = json::text(*peppol, "status") == QStringLiteral("failed");
        actions.append({QStringLiteral("peppol"), failed ? QStringLiteral("Renvoyer par Peppol") : QStringLiteral("Envoyer par Peppol"),
                        QStringLiteral("hub")});
    }
    if (!quote && json::isTrue(capabilities, "credit") && issued)
        actions.append({QStringLiteral("credit"), QStringLiteral("Créer un avoir"), QStringLiteral("keyboard_return"), false, true, true});
    return actions;
}

// Joins the date and time, the reason and the total of a version. A date that cannot be parsed is
// dropped along with its time, and blank pieces are removed before joining, so a version without a
// reason reads "date · total" with one separator.
QString CommercialDetailPage::versionSubtitle(const Json& version)
{
    QStringList pieces;
    const QString created = json::text(version, "created_at");
    if (const std::optional<QDateTime> at = readIsoDateTime(created))
        pieces.append(frenchDateOfIso(created) + u' ' + at->toString(QStringLiteral("HH:mm")));
    pieces.append(json::text(version, "reason"));
    // The total is added only when it is a number, so a version without one does not show a
    // made-up amount.
    if (json::at(version, "total_minor").is_number())
        pieces.append(figures::amount(json::at(version, "total_minor")));
    QStringList kept;
    for (const QString& piece : pieces)
        if (!piece.trimmed().isEmpty())
            kept.append(piece);
    return kept.join(QStringLiteral(" · "));
}

// ---- loading and drawing

QCoro::Task<void> CommercialDetailPage::load()
{
    // When the pane returns no answer, the method stops before touching any member, so a failed
    // reload leaves the earlier document and its blocks as they were.
    const std::optional<Json> answer = co_await _pane->load(commercialAnswer(_documents));
    if (!answer)
        co_return;
    Json document = json::at(*answer, "data");
    // The payment arrives beside the document in the answer. It is copied into it because the view
    // is given a single record to draw from.
    if (json::at(*answer, "payment").is_object())
        document["payment"] = json::at(*answer, "payment");
    // From here to the redraw nothing waits, so the view cannot mix the document of one answer
    // with the rights or blocks of another.
    _document = std::move(document);
    const Json& capabilities = json::at(*answer, "capabilities");
    // A value that is not an object becomes an empty one, so that a malformed answer grants no
    // rights instead of breaking the lookups.
    _capabilities = capabilities.is_object() ? capabilities : Json::object();
    const Json& relations = json::at(*answer, "relations");
    _relations = relations.is_object() ? relations : Json::object();
    _peppol = DocumentDetailPageBase::answerBlock(*answer, "peppol");
    _settlement = DocumentDetailPageBase::answerBlock(*answer, "settlement");
    _postal = DocumentDetailPageBase::answerBlock(*answer, "postal");
    _redraw();
}

// Builds the whole view again from the held state, without asking the server. Before the first
// successful load there is nothing to draw and it returns.
void CommercialDetailPage::_redraw()
{
    if (!_document)
        return;
    DocumentDetailParams params;
    params.document = *_document;
    params.relations = _relations;
    params.typeLabel = noun();
    params.fallbackType = quote() ? QStringLiteral("quote") : QStringLiteral("invoice");
    params.actions = _actions();
    params.busy = isBusy();
    params.onRefresh = [this] { return load(); };
    params.onEmailsChanged = [this] { launch(this, load()); };
    params.onOpenLinked = [this](const Json& link) { openLinked(link); };
    params.onOpenAttachment = [this](const Json& attachment) { launch(this, openAttachment(attachment)); };
    params.sectionStates = _sections;
    // Added for quotes and invoices alike. Without a postal block the card receives an empty list.
    params.extraSections.append(new PostalSendsCard(_postal ? json::at(*_postal, "sends") : Json::array()));
    if (!quote() && _settlement)
        params.extraSections.append(new SettlementCard(*_settlement, false, _currency()));
    // An issued invoice gets this card in two cases: a transmission already has a status, or the
    // user has the Peppol right. A past transmission therefore stays visible to someone who may
    // not send one, and the card gets an empty record when there is no block yet.
    if (!quote() && json::text(*_document, "status") == QStringLiteral("issued")
        && ((_peppol && !json::at(*_peppol, "status").is_null()) || json::isTrue(_capabilities, "peppol")))
        params.extraSections.append(new PeppolTransmissionCard(_peppol.value_or(Json::object())));
    _showView(std::move(params));
}

// Reads `_document` without testing it, so it may only be called once a document is loaded, as
// `_redraw` ensures.
QList<DetailAction> CommercialDetailPage::_actions()
{
    QList<DetailAction> actions;
    for (const CommercialActionEntry& entry : actionsFor(quote(), *_document, _capabilities, _peppol, _settlement, _postal)) {
        DetailAction action{.label = entry.label, .icon = entry.icon, .primary = entry.primary, .inMenu = entry.inMenu,
                            .destructive = entry.destructive};
        // While a write is running the entries keep their place but carry no callback, so a second
        // action cannot be started from them.
        if (!isBusy())
            action.action = [this, id = entry.id] { trigger(id); };
        actions.append(action);
    }
    return actions;
}

// Maps an entry's id to its coroutine, and an unknown id does nothing. Neither rights nor the busy
// state are tested here: `actionsFor` has filtered the entries and `_actions` leaves out the
// callback while the page is busy.
void CommercialDetailPage::trigger(const QString& id)
{
    if (id == QStringLiteral("issue"))
        launch(this, issueInvoice());
    else if (id == QStringLiteral("edit"))
        launch(this, edit());
    else if (id == QStringLiteral("pdf"))
        launch(this, pdf());
    else if (id == QStringLiteral("send"))
        launch(this, send());
    else if (id == QStringLiteral("postal"))
        launch(this, sendPostal());
    else if (id == QStringLiteral("status"))
        launch(this, status());
    else if (id == QStringLiteral("versions"))
        launch(this, versions());
    else if (id == QStringLiteral("chantier"))
        launch(this, chantier());
    else if (id == QStringLiteral("attach"))
        launch(this, attach());
    else if (id == QStringLiteral("paid"))
        launch(this, markPaid());
    else if (id == QStringLiteral("peppol"))
        launch(this, sendPeppol());
    else if (id == QStringLiteral("credit"))
        launch(this, credit());
}

// ---- the guard and the confirmation

QCoro::Task<bool> CommercialDetailPage::confirm(QString title, QString message)
{
    // The texts are taken by value so that they last in the coroutine's frame for as long as the
    // question is open.
    QCoro::Task<bool> asked = tiskrelConfirm(this, title, message, QStringLiteral("Confirmer"), QStringLiteral("Annuler"));
    const bool yes = co_await guarded(this, std::move(asked));
    co_return yes;
}

// ---- the actions

QCoro::Task<void> CommercialDetailPage::issueInvoice()
{
    QCoro::Task<bool> asked = confirm(QStringLiteral("Émettre la facture ?"), QStringLiteral("La facture recevra son numéro définitif."));
    const bool yes = co_await std::move(asked);
    if (!yes)
        co_return;
    // The empty fallback means that no message is shown after issuing.
    WriteStep<QCoro::Task<void>()> step = commercialStep(this, [d = _documents](WriteHandle write) { return d.issueInvoice(write); }, {});
    co_await _pressAction(std::move(step));
}

// The editor opens on the document already held, without reading it again, and uses the same
// client as this page. Closing it without a result skips the reload.
QCoro::Task<void> CommercialDetailPage::edit()
{
    QWidget* editor = new DocumentEditorPage(quote() ? GestionNewDocument::quote : GestionNewDocument::invoice, _document,
                                             GestionService(_api.client()));
    const QVariant saved = co_await guarded(this, pushPageForResult(this, editor));
    if (saved.isValid())
        co_await load();
}

QCoro::Task<void> CommercialDetailPage::pdf()
{
    // A document without a number is saved as "devis.pdf" or "facture.pdf".
    const QString number = json::text(_document.value_or(Json::object()), "document_number");
    // A number may hold "/": it must not name a folder.
    const QString fileName = url::sanitizeFileName(number.isEmpty() ? (quote() ? QStringLiteral("devis") : QStringLiteral("facture")) : number)
                             + QStringLiteral(".pdf");
    // The loader has its own copy of the service, so it can be called later without reaching
    // through the page.
    PdfLoader loader = [documents = _documents]() { return commercialFileBytes(documents, std::nullopt, true); };
    QCoro::Task<void> shown = openPdfViewer(this, fileName, std::move(loader), title());
    co_await guarded(this, std::move(shown));
}

// The dialog makes the request itself. This method prepares the default recipient and subject,
// waits, and gets an answer only when the dialog closes with one, so cancelling ends it without a
// message or a reload.
QCoro::Task<void> CommercialDetailPage::send()
{
    const Json document = _document.value_or(Json::object());
    const QString email = json::text(json::at(document, "client_snapshot"), "email");
    const QString subject = noun() + u' ' + json::text(document, "document_number");
    const CommercialDocumentService documents = _documents;
    const QPointer<CommercialDetailPage> self(this);
    // The builder captures copies of the texts and the service, because it depends on neither this
    // method's locals nor the page when it runs. The page comes along as a guarded pointer, used
    // for the reread alone.
    FocusRoute::Builder builder = [email, subject, documents, self](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* recipient = new QLineEdit(email);
        recipient->setObjectName(QStringLiteral("send-recipient"));
        recipient->setPlaceholderText(QStringLiteral("Destinataire"));
        recipient->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        auto* object = new QLineEdit(subject);
        object->setObjectName(QStringLiteral("send-subject"));
        object->setPlaceholderText(QStringLiteral("Objet"));
        auto* message = new QPlainTextEdit(QStringLiteral("Bonjour,\n\nVeuillez trouver votre document en pièce jointe."));
        message->setObjectName(QStringLiteral("send-body"));
        message->setPlaceholderText(QStringLiteral("Message"));
        // The message box is between four and eight lines high, plus 12 pixels. With a line
        // spacing of 20 that makes 92 to 172 pixels.
        const int line = message->fontMetrics().lineSpacing();
        message->setMinimumHeight(line * 4 + 12);
        message->setMaximumHeight(line * 8 + 12);
        column->addWidget(plainLabel(QStringLiteral("Destinataire")));
        column->addWidget(recipient);
        column->addWidget(plainLabel(QStringLiteral("Objet")));
        column->addWidget(object);
        column->addWidget(plainLabel(QStringLiteral("Message")));
        column->addWidget(message);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("send-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* ok = new QPushButton(QStringLiteral("Envoyer"));
        ok->setObjectName(QStringLiteral("send-confirm"));
        TiskrelTheme::setVariant(ok, QStringLiteral("filled"));
        // The buttons reach the route through a guarded pointer, in case it is destroyed before a
        // click is handled.
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        // Sent while the dialog stays open: a refusal shows in it, what was typed kept.
        QObject::connect(ok, &QPushButton::clicked, body, [body, documents, recipient, object, message, self] {
            // The fields are read once, at the click. Typing during the request does not alter
            // what is being sent, and a new attempt after a refusal picks up the corrected text.
            const Json sent{{"recipient", json::str(recipient->text().trimmed())},
                            {"subject", json::str(object->text().trimmed())},
                            {"body", json::str(message->toPlainText().trimmed())}};
            WriteStep<QCoro::Task<Json>()> write = [documents, sent](WriteHandle handle) {
                return [](WriteHandle w, CommercialDocumentService d, Json b) -> QCoro::Task<Json> {
                    co_return co_await d.sendByEmail(w, b);
                }(handle, documents, sent);
            };
            // An e-mail cannot be looked up, but the document shows its sends:
            // it reads again behind the dialog, whose send is then spent.
            AfterUnknown reread = AfterUnknown::reload([self] { return commercialReadAgain(self); });
            // Launched on the dialog's body rather than on the page, since the write belongs to
            // the dialog and reports its refusal there.
            launch(body, dialogWriteThenClose<Json>(body, std::move(write), {.unknown = std::move(reread)}));
        });
        return new FocusDialog(QStringLiteral("Envoyer le document"), body, {cancel, ok}, 520);
    };
    const std::optional<Json> answer = co_await guarded(this, showFocusDialog<Json>(this, std::move(builder)));
    if (!answer)
        co_return;
    // The message is shown before the reload, so the user does not wait for a second request to
    // learn that the document has left.
    _snack(DocumentDetailPageBase::answerMessage(*answer, QStringLiteral("Document envoyé.")));
    co_await guarded(this, load());
}

// Keeps the addresses the server marks as complete. Without a postal block the list is empty,
// which `sendPostal` answers with a message instead of a dialog.
QList<Json> CommercialDetailPage::postalAddresses() const
{
    QList<Json> addresses;
    if (_postal)
        for (const Json& address : doc::list(*_postal, "addresses"))
            if (json::isTrue(address, "complete"))
                addresses.append(address);
    return addresses;
}

QCoro::Task<void> CommercialDetailPage::sendPostal()
{
    // Checked before anything opens, since the dialog would have no address to offer.
    const QList<Json> addresses = postalAddresses();
    if (addresses.isEmpty()) {
        _snack(QStringLiteral("Aucune adresse postale complète sur la fiche client."));
        co_return;
    }
    const CommercialDocumentService documents = _documents;
    const QString id = _id;
    // The dialog supplies only its options, and the document's id is added here for the price
    // request. `options` is a copy, so the added key does not show up in the dialog's own choices.
    PostalPriceLoader price = [documents, id](WriteHandle read, Json options) {
        options["document_id"] = json::str(id);
        return documents.postalPrice(read, std::move(options));
    };
    QPointer<CommercialDetailPage> self(this);
    // Lets the dialog show the document before it is posted. It runs as a task of the page, and
    // does nothing if the page has gone.
    std::function<void()> openPdf = [self] {
        if (self)
            launch(self, self->pdf());
    };
    const QString client = json::text(json::at(_document.value_or(Json::object()), "client_snapshot"), "display_name");
    // Sent from the dialog, which keeps the choices when it is refused.
    DocumentDialogSave save{.write = [documents](WriteHandle write, Json options) {
                                return [](WriteHandle w, CommercialDocumentService d, Json o) -> QCoro::Task<Json> {
                                    co_return co_await d.sendByPost(w, o);
                                }(write, documents, std::move(options));
                            },
                            .unknown = AfterUnknown::reloadStarted([self] {
                                if (self)
                                    launch(self, self->load());
                            })};
    QCoro::Task<std::optional<Json>> asked = showPostalSendDialog(this, addresses, title(), client, std::move(openPdf), std::move(price), save);
    // As with the e-mail, an answer means the dialog has already sent the request. What remains is
    // to report it and to reload, so that the new sending appears in the postal card.
    const std::optional<Json> answer = co_await guarded(this, std::move(asked));
    if (!answer)
        co_return;
    _snack(DocumentDetailPageBase::answerMessage(*answer, QStringLiteral("Document mis en file d’envoi par courrier.")));
    co_await guarded(this, load());
}

// Offers only the moves allowed from the current status, under their French labels. A quote in
// "to_validate" gets Brouillon, Envoyé and Archivé. The code, not the label, is what comes back
// and is sent.
QCoro::Task<void> CommercialDetailPage::status()
{
    QList<TiskrelChoice> choices;
    for (const QString& next : quoteTransitions(json::text(_document.value_or(Json::object()), "status")))
        choices.append({next, quoteStatusLabel(next)});
    QCoro::Task<std::optional<QString>> asked = tiskrelChooseOne(this, QStringLiteral("Changer le statut"), choices);
    const std::optional<QString> chosen = co_await guarded(this, std::move(asked));
    if (!chosen)
        co_return;
    const Json body{{"status", json::str(*chosen)}};
    WriteStep<QCoro::Task<void>()> step =
        commercialStep(this, [d = _documents, body](WriteHandle write) { return d.setQuoteStatus(write, body); }, {});
    co_await _pressAction(std::move(step));
}

// Runs in four steps: read the versions, let the user pick one, ask for confirmation, then write.
// Leaving at any point before the last changes nothing on the server.
QCoro::Task<void> CommercialDetailPage::versions()
{
    QList<Json> rows;
    try {
        QCoro::Task<Json> listed = _documents.quoteVersions();
        const Json answer = co_await guarded(this, std::move(listed));
        for (const Json& row : doc::list(answer, "data"))
            rows.append(row);
    } catch (const Cancelled&) {
        // A cancelled wait is passed on instead of being shown as an error. This handler must stay
        // ahead of the general one, which would otherwise be able to swallow it.
        throw;
    } catch (const std::exception& failure) {
        _snack(settingsError(failure));
        co_return;
    }
    // Decided once, before the dialog opens. A locked or closed quote still shows its history, but
    // without the buttons to go back.
    const bool restorable = quoteEditable(_document.value_or(Json::object()));
    FocusRoute::Builder builder = [rows, restorable](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        QPointer<FocusRoute> guard(route);
        for (const Json& version : rows) {
            const bool current = json::isTrue(version, "current");
            const QString number = json::text(version, "version");
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("quote-version-row"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            auto* texts = new QVBoxLayout;
            texts->addWidget(plainLabel(QStringLiteral("Version ") + number + (current ? QStringLiteral(" · actuelle") : QString())));
            const QString subtitle = versionSubtitle(version);
            if (!subtitle.isEmpty())
                texts->addWidget(plainLabel(subtitle));
            line->addLayout(texts, 1);
            // A version number that is no whole number an int holds is not
            // one to go back to: it is not offered.
            const std::optional<double> value = doc::number(version, "version");
            const std::optional<int> whole = value ? checked::truncatedInt(*value) : std::nullopt;
            // The current version gets no button, as going back to it would change nothing. A
            // version number of 3 gives a button that returns 3, while a missing number gives a
            // row without one.
            if (!current && restorable && whole) {
                auto* back = new QPushButton(QStringLiteral("Revenir"));
                back->setObjectName(QStringLiteral("quote-version-restore"));
                TiskrelTheme::setVariant(back, QStringLiteral("text"));
                const int chosen = *whole;
                QObject::connect(back, &QPushButton::clicked, back, [guard, chosen] {
                    // The value must be an `int`, the type the dialog is opened with below, for
                    // the choice to be received as its result.
                    if (guard)
                        guard->closeWith(chosen);
                });
                line->addWidget(back);
            }
            column->addWidget(row);
        }
        auto* close = new QPushButton(QStringLiteral("Fermer"));
        close->setObjectName(QStringLiteral("quote-versions-close"));
        TiskrelTheme::setVariant(close, QStringLiteral("text"));
        QObject::connect(close, &QPushButton::clicked, close, [guard] {
            if (guard)
                guard->close();
        });
        return new FocusDialog(QStringLiteral("Versions du devis"), body, {close});
    };
    // "Fermer" closes without a value, which ends the action here.
    const std::optional<int> number = co_await guarded(this, showFocusDialog<int>(this, std::move(builder)));
    if (!number)
        co_return;
    // The same text serves the question, the request and the final message, so all three name the
    // same version.
    const QString n = QString::number(*number);
    QCoro::Task<bool> asked = confirm(QStringLiteral("Revenir à la version ") + n + QStringLiteral(" ?"),
                          QStringLiteral("Le contenu actuel reste disponible dans l’historique."));
    const bool yes = co_await std::move(asked);
    if (!yes)
        co_return;
    WriteStep<QCoro::Task<void>()> step =
        commercialStep(this, [d = _documents, n](WriteHandle write) { return d.restoreQuoteVersion(write, n); },
                       QStringLiteral("Version ") + n + QStringLiteral(" restaurée dans une nouvelle version."));
    co_await _pressAction(std::move(step));
}

QCoro::Task<void> CommercialDetailPage::chantier()
{
    // The whole choice runs under the guard: the page stays busy while the picker is open.
    QPointer<CommercialDetailPage> self(this);
    const CommercialDocumentService documents = _documents;
    // No request is sent until an entry has been picked. Since the picker opens inside the step,
    // the page is tested first: it may have closed before the step started.
    WriteStep<QCoro::Task<void>()> step = [self, documents](WriteHandle write) {
        return [](WriteHandle w, QPointer<CommercialDetailPage> page, CommercialDocumentService d) -> QCoro::Task<void> {
            if (!page)
                co_return;
            WorkspacePickLabel label = [](const Json& entry) {
                return json::text(entry, "reference") + u' ' + json::text(entry, "title");
            };
            // Called again for each search text and page the picker needs, so it keeps its own
            // copy of the service.
            WorkspacePickLoader loader = [d](QString search, int number) { return d.chantiers(search, number); };
            const std::optional<Json> chosen = co_await workspacePick(page, std::move(label), std::move(loader));
            if (!chosen)
                co_return;
            const QString id = json::text(*chosen, "id");
            // The entry's own JSON value is sent rather than its text form, so a numeric id stays
            // a number. An entry without an id sends an explicit null, which is different from
            // leaving the key out.
            const Json body{{"chantier_id", id.isEmpty() ? Json(nullptr) : json::at(*chosen, "id")}};
            QCoro::Task<Json> linking = d.linkChantier(w, body);
            co_await std::move(linking);
        }(write, self, documents);
    };
    co_await _pressAction(std::move(step));
}

namespace {

// What one attached document may weigh.
constexpr qint64 kCommercialAttachmentMaxBytes = 20 * 1024 * 1024;

} // namespace

QCoro::Task<void> CommercialDetailPage::attach()
{
    const QStringList filters{QStringLiteral("Documents (*.pdf *.doc *.docx *.xls *.xlsx *.jpg *.jpeg *.png)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Joindre un document"), filters);
    const std::optional<QString> chosen = co_await guarded(this, std::move(asked));
    // Closing the file dialog gives either no value or an empty path, and both end the action
    // quietly.
    if (!chosen || chosen->isEmpty())
        co_return;
    // A picture goes upright and bare, as every picked picture does; any
    // other document is read within its cap, its size read before it.
    GalleryImage picked;
    // Kept as a local so that it lives in the coroutine's frame until the import has finished.
    const PictureImport pictures;
    try {
        picked = co_await guarded(this, importPickedFile(*chosen, pictures, kCommercialAttachmentMaxBytes));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& refused) {
        // A file that is refused or cannot be read ends the action with its reason, before any
        // request is made.
        _snack(errorText(refused));
        co_return;
    }
    const QByteArray bytes = picked.bytes;
    // Only the name reaches the server, never the local folders (either separator).
    const QString name = url::baseName(picked.fileName);
    const CommercialDocumentService documents = _documents;
    // The file is already in memory at this point, so the step does not depend on the local file
    // still being there. Copying the byte array into the frame is cheap, because Qt shares its
    // data until one copy is modified.
    WriteStep<QCoro::Task<void>()> step = [documents, name, bytes](WriteHandle write) {
        return [](WriteHandle w, CommercialDocumentService d, QString n, QByteArray b) -> QCoro::Task<void> {
            QCoro::Task<Json> adding = d.addQuoteAttachment(w, n, b);
            co_await std::move(adding);
        }(write, documents, name, bytes);
    };
    co_await _pressAction(std::move(step));
}

QCoro::Task<void> CommercialDetailPage::markPaid()
{
    // Recorded from the dialog, which keeps what was typed when it is refused.
    QPointer<CommercialDetailPage> self(this);
    // The dialog passes the payment it has collected and this sends it. If the outcome is unknown,
    // the document is reloaded, so that the balance shows whether the payment was recorded.
    DocumentDialogSave save{.write = [documents = _documents](WriteHandle write, Json payment) {
                               return [](WriteHandle w, CommercialDocumentService d, Json p) -> QCoro::Task<Json> {
                                   co_return co_await d.recordPayment(w, p);
                               }(write, documents, std::move(payment));
                           },
                           .unknown = AfterUnknown::reloadStarted([self] {
                               if (self)
                                   launch(self, self->load());
                           })};
    // The dialog starts from the balance still due in minor units, so 12.50 is passed as 1250,
    // together with the document's currency and the payment methods of its settlement.
    QCoro::Task<std::optional<Json>> asked =
        showManualPaymentDialog(this, commercialCents(_settlement, "balance_minor"), _currency(), settlementMethods(_settlement), false, save);
    const std::optional<Json> answer = co_await guarded(this, std::move(asked));
    if (!answer)
        co_return;
    _snack(DocumentDetailPageBase::answerMessage(*answer, QStringLiteral("Paiement enregistré.")));
    // The reload brings the new balance, and with it decides whether the payment entry is still
    // offered.
    co_await guarded(this, load());
}

QCoro::Task<void> CommercialDetailPage::sendPeppol()
{
    // A failed transmission changes only the wording of the question. The request that follows is
    // the same for a first and a repeated sending.
    const bool failed = _peppol && json::text(*_peppol, "status") == QStringLiteral("failed");
    QCoro::Task<bool> asked = confirm(failed ? QStringLiteral("Renvoyer par Peppol ?") : QStringLiteral("Envoyer par Peppol ?"),
                          QStringLiteral("La facture sera transmise au client sur le réseau Peppol. Une fois remise, elle ne se corrige que par une "
                                         "note de crédit."));
    const bool yes = co_await std::move(asked);
    if (!yes)
        co_return;
    // Here the fallback is not empty, so a message confirms the queuing: the server's own if the
    // answer has one, otherwise this text.
    WriteStep<QCoro::Task<void>()> step = commercialStep(this, [d = _documents](WriteHandle write) { return d.sendPeppol(write); },
                                                         QStringLiteral("Facture mise en file d’envoi sur le réseau Peppol."));
    co_await _pressAction(std::move(step));
}

QCoro::Task<void> CommercialDetailPage::credit()
{
    QCoro::Task<bool> asked = confirm(QStringLiteral("Créer un avoir ?"),
                          QStringLiteral("L’avoir sera émis pour le montant restant à créditer et relié à cette facture."));
    const bool yes = co_await std::move(asked);
    if (!yes)
        co_return;
    QPointer<CommercialDetailPage> self(this);
    const CommercialDocumentService documents = _documents;
    // Written out instead of using `commercialStep`, because the answer's data is needed: its
    // number goes into the message and its id opens the new credit note.
    WriteStep<QCoro::Task<void>()> step = [self, documents](WriteHandle write) {
        return [](WriteHandle w, QPointer<CommercialDetailPage> page, CommercialDocumentService d) -> QCoro::Task<void> {
            QCoro::Task<Json> crediting = d.creditNote(w);
            const Json answer = co_await std::move(crediting);
            const Json data = json::objectAt(answer, "data");
            // The credit note has been created by now. If the page has closed, only the message
            // and the opening are skipped.
            if (!page)
                co_return;
            showSnackBar(page, QStringLiteral("Avoir ") + json::text(data, "document_number") + QStringLiteral(" créé."));
            // Someone may have the right to create a credit note without the right to view it, and
            // then gets only the message. Otherwise the new page opens inside the step, which does
            // not end until that page returns.
            if (json::isTrue(page->_capabilities, "credit_view")) {
                QWidget* opened = new GestionDocumentDetailPage(GestionDocumentKind::creditNotes, json::text(data, "id"));
                co_await pushPageForResult(page, opened);
            }
        }(write, self, documents);
    };
    co_await _pressAction(std::move(step));
}

// Quotes and invoices open in this same class, and other types are left to the general document
// page. The linked page gets a default workspace service, not the one this page was given.
void CommercialDetailPage::openLinked(const Json& link)
{
    const QString type = json::text(link, "document_type");
    const QString id = json::text(link, "id");
    QWidget* page = nullptr;
    if (type == QStringLiteral("invoice"))
        page = new CommercialDetailPage(QStringLiteral("invoices"), id);
    else if (type == QStringLiteral("quote"))
        page = new CommercialDetailPage(QStringLiteral("quotes"), id);
    else
        page = GestionDocumentDetailPage::linkedPage(type, id);
    _openPage(page);
}

QCoro::Task<void> CommercialDetailPage::openAttachment(Json attachment)
{
    const QString attachmentId = json::text(attachment, "id");
    // The server's name never names a local file as it comes.
    const QString name = json::text(attachment, "name");
    const QString mime = json::text(attachment, "mime_type");
    const CommercialDocumentService documents = _documents;
    // PDFs go to the built-in viewer, which fetches the bytes through its loader. Other types are
    // fetched here first and then handed over to be opened.
    if (isPdfDocument(name, mime)) {
        PdfLoader loader = [documents, attachmentId]() { return commercialFileBytes(documents, attachmentId, true); };
        // The cleaned name is used for the file, with "document.pdf" as its fallback, while the
        // viewer's title shows the name as the server gave it.
        QCoro::Task<void> shown = openPdfViewer(this, url::sanitizeFileName(name, QStringLiteral("document.pdf")), std::move(loader), name);
        co_await guarded(this, std::move(shown));
        co_return;
    }
    QPointer<CommercialDetailPage> self(this);
    // Only reads, so it takes no write handle, but it still goes through `_pressAction` like the
    // page's writes.
    std::function<QCoro::Task<void>()> step = [self, documents, attachmentId, name, mime]() {
        return [](QPointer<CommercialDetailPage> page, CommercialDocumentService d, QString id, QString n, QString m) -> QCoro::Task<void> {
            QCoro::Task<QByteArray> reading = commercialFileBytes(d, id, false);
            const QByteArray bytes = co_await std::move(reading);
            if (!page)
                co_return;
            // Without a declared type the file is opened as "application/octet-stream", the
            // general type for unspecified binary data.
            QCoro::Task<void> shown = openDocument(page, bytes, url::sanitizeFileName(n), m.isEmpty() ? QStringLiteral("application/octet-stream") : m);
            co_await std::move(shown);
        }(self, documents, attachmentId, name, mime);
    };
    co_await _pressAction(std::move(step));
}
