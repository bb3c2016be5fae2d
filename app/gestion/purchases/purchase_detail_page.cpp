/*
 * Shows one purchase order fetched from the service and lets the user change its status, e-mail
 * it, edit it, record a receipt or open its PDF. reload() starts _load, which fetches through the
 * load pane, keeps the answer in _order and builds the whole widget tree again from it with
 * _content. The coroutines behind the buttons and the status menu read _order and return at once
 * while it is still empty. Status changes, edits and receipts end in reload() rather than patching
 * _order, so what shows comes from a fresh answer. E-mails go through a dialog that gathers a
 * PurchaseMail and hands it to purchaseSend.
 */
#include "gestion/purchases/purchase_detail_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_editor_page.h"
#include "gestion/purchases/purchase_receipt_page.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/purchases/purchase_widgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A small pill with a count, beside a section title.
QLabel* purchaseCountBadge(int count)
{
    auto* badge = new QLabel(QString::number(count));
    badge->setObjectName(QStringLiteral("purchase-count-badge"));
    QFont font = badge->font();
    font.setBold(true);
    gestionScaleFont(font, 0.8);
    badge->setFont(font);
    // The colours are looked up inside the callback and not captured, so each run of it builds the
    // style sheet from the palette in force at that moment.
    TiskrelTheme::keepFresh(badge, [badge] {
        const TiskrelColors& c = TiskrelTheme::colors(badge);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 1px 8px; }")
                                 .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    return badge;
}

// The text of one e-mail, trimmed when the send button is pressed. The same value goes to
// purchaseSend and comes back to _send as the dialog's result, which is how the confirmation can
// name the address that was really typed.
struct PurchaseMail {
    QString recipient;
    QString subject;
    QString body;
};

// Builds the send form from the given order and leaves the sending itself to sendMail, so nothing
// here touches the service or the page. The fields start with the supplier's address and the
// subject and body worked out by the purchase rules, and all three can be changed before sending.
QWidget* purchaseSendDialog(FocusRoute* route, const Json& order, WriteStep<QCoro::Task<void>(PurchaseMail)> sendMail)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* recipient = new QLineEdit(json::text(order, "supplier_email"));
    recipient->setObjectName(QStringLiteral("purchase-send-recipient"));
    recipient->setPlaceholderText(QStringLiteral("Adresse e-mail du fournisseur"));
    recipient->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(purchaseDetailText(QStringLiteral("Destinataire")));
    column->addWidget(recipient);
    // The hint depends on the order as it was when the dialog was built, so it stays in place
    // while an address is being typed.
    if (!purchase::filled(order, "supplier_email"))
        column->addWidget(purchaseDetailText(QStringLiteral("Aucune adresse dans la fiche fournisseur : saisissez-la ci-dessus.")));
    auto* subject = new QLineEdit(purchase::mailSubject(order));
    subject->setObjectName(QStringLiteral("purchase-send-subject"));
    column->addWidget(purchaseDetailText(QStringLiteral("Objet")));
    column->addWidget(subject);
    auto* body = new QPlainTextEdit(purchase::mailBody(order));
    body->setObjectName(QStringLiteral("purchase-send-body"));
    // Heights follow the font: the editor is held between four and eight lines, plus 16 pixels.
    // With a line spacing of 18 that gives 88 to 160 pixels; a longer message scrolls inside the
    // editor.
    const int line = body->fontMetrics().lineSpacing();
    body->setMinimumHeight(4 * line + 16);
    body->setMaximumHeight(8 * line + 16);
    column->addWidget(purchaseDetailText(QStringLiteral("Message")));
    column->addWidget(body);
    column->addWidget(purchaseDetailText(QStringLiteral("Le bon de commande PDF est joint automatiquement.")));

    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("purchase-send-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    auto* send = new QPushButton(QStringLiteral("Envoyer"));
    send->setObjectName(QStringLiteral("purchase-send-confirm"));
    TiskrelTheme::setVariant(send, QStringLiteral("filled"));
    // The click comes later than this function, when the route may already be gone. The QPointer
    // turns null in that case, which the cancel handler tests before closing.
    QPointer<FocusRoute> guard(route);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
        if (guard)
            guard->close();
    });
    // The form is read at the moment of the click and frozen in mail, so typing during the write
    // changes neither what is sent nor what the dialog returns. The lambda holds its own copy of
    // sendMail because the function's parameter is gone by then.
    QObject::connect(send, &QPushButton::clicked, box, [box, recipient, subject, body, sendMail] {
        const PurchaseMail mail{recipient->text().trimmed(), subject->text().trimmed(), body->toPlainText().trimmed()};
        WriteStep<QCoro::Task<void>()> write = [sendMail, mail](WriteHandle handle) { return sendMail(handle, mail); };
        launch(box, dialogSaveThenClose(box, mail, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("an e-mail sent cannot be looked up; the order reads again once the dialog closes")}));
    });
    auto* dialog = new FocusDialog(QStringLiteral("Envoyer au fournisseur"), box, {cancel, send});
    dialog->setObjectName(QStringLiteral("purchase-send-dialog"));
    dialog->setMaxWidth(520);
    return dialog;
}

// The empty recipient check sits inside the coroutine, so its message travels through the awaited
// task just like a failure of the service call, and the caller needs only one path for errors. The
// check only refuses an empty address; its format is not examined here. Subject and body may be
// empty. Parameters are taken by value so that they live in the coroutine frame while the call is
// suspended.
QCoro::Task<void> purchaseSend(WriteHandle write, GestionService service, QString id, PurchaseMail mail)
{
    if (mail.recipient.isEmpty())
        throw MessageException(QStringLiteral("Renseignez l’adresse du fournisseur."));
    co_await service.sendPurchaseOrder(write, std::move(id), mail.recipient, mail.subject, mail.body);
}

// A coroutine rather than a direct forward: its by-value parameters are kept in its own frame
// until the bytes arrive, so the service copy outlives the loader call that started it.
QCoro::Task<QByteArray> purchaseOrderPdfOf(GestionService service, QString id) { co_return co_await service.purchaseOrderPdf(std::move(id)); }

} // namespace

// The first load starts from the constructor and must stay last, because _load goes through _pane.
// The column pointer begins null and is set by purchaseScrollBody through its reference, so that
// call has to come before the insertion.
PurchaseDetailPage::PurchaseDetailPage(QString id, GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Achat"), nullptr, parent), _id(std::move(id)), _service(std::move(service))
{
    setObjectName(QStringLiteral("purchase-detail-page"));
    setEyebrow(QStringLiteral("Achats"));
    setIcon(QStringLiteral("shopping_cart"));
    QVBoxLayout* column = nullptr;
    setBody(purchaseScrollBody(column));
    // The pane is given a way back into reload(), so a load started from the pane takes the same
    // path as one started by the page.
    _pane = new LoadPane(purchaseLoadingPane(QStringLiteral("purchase-loading")), [this] { reload(); });
    _pane->setErrorKey(QStringLiteral("purchase-error"));
    column->insertWidget(0, new TiskrelWorkspace(_pane, 1240));
    reload();
}

// Derived from the pane on each call, with no state field to keep in step. Loading is tested
// first, so a load in progress wins over an error view; without either, the page counts as shown.
PurchaseDetailPage::State PurchaseDetailPage::state() const
{
    if (_pane->isLoading())
        return State::loading;
    return _pane->errorView() ? State::failed : State::shown;
}

// Returns nothing to wait on: callers cannot learn the outcome here and have to ask state() or
// answer the pane's result later.
void PurchaseDetailPage::reload() { launch(this, _load()); }

namespace {

// Shared by the status menu and changeStatus through _statusPress, so both ways of changing the
// status carry the same press key.
const QString kPurchaseStatus = QStringLiteral("purchase-status");

} // namespace

// A status change whose answer never came reads the order again, in place
// of the chip, before the chip is offered again: what was recorded shows.
PressOptions PurchaseDetailPage::_statusPress()
{
    return {.unknown = AfterUnknown::reloadStarted([this] { reload(); }), .key = kPurchaseStatus};
}

// Changes the status without the menu or its choice dialog. The value goes to the service as
// given; only the dialog path limits it to purchase::statusChoices, so the caller must pass a
// status code. It is copied into the lambda because the reference may not outlive this call.
void PurchaseDetailPage::changeStatus(const QString& status)
{
    runPress(nullptr, this, [this, status](WriteHandle write) { return _setStatus(write, status); }, _statusPress());
}

// An empty result from the pane ends the load early and leaves _order as it was, so a failed
// reload does not erase the last order read. On success _order is replaced before the content is
// built, because the new buttons read it when pressed.
QCoro::Task<void> PurchaseDetailPage::_load()
{
    const GestionService service = _service;
    std::optional<Json> answer = co_await _pane->load(service.purchase(_id));
    if (!answer)
        co_return;
    _order = std::move(*answer);
    _pane->showContent(_content(*_order));
}

// Asks first and writes second. The choices are worked out from the status last loaded, and
// closing the dialog without a choice leaves the write handle unused and the page unchanged.
QCoro::Task<void> PurchaseDetailPage::_chooseStatus(WriteHandle write)
{
    if (!_order)
        co_return;
    QList<TiskrelChoice> choices;
    for (const auto& [code, label] : purchase::statusChoices(json::text(*_order, "status")))
        choices.append({code, label});
    const std::optional<QString> chosen = co_await guarded(this, tiskrelChooseOne(this, QStringLiteral("Changer le statut"), choices));
    if (chosen)
        co_await _setStatus(write, *chosen);
}

QCoro::Task<void> PurchaseDetailPage::_setStatus(WriteHandle write, QString status)
{
    // The local copy lives in the coroutine frame, so the call does not lean on the page's member
    // while it is suspended.
    const GestionService service = _service;
    // A refusal or a failure reaches the press, which tells it over the page.
    co_await guarded(this, service.updatePurchaseStatus(write, _id, std::move(status)));
    // Reached only once the update has gone through, since an exception above leaves the coroutine
    // first. The whole order is read again because more than the chip hangs on the answer: the
    // status and the rights flags also decide which actions are offered.
    reload();
}

// The viewer receives a loader instead of the bytes, so the PDF is fetched when the loader is
// called. The loader holds copies of the service and the identifier and never refers to the page.
QCoro::Task<void> PurchaseDetailPage::_openPdf()
{
    if (!_order)
        co_return;
    const GestionService service = _service;
    const QString id = _id;
    PdfLoader loader = [service, id] { return purchaseOrderPdfOf(service, id); };
    co_await guarded(this, openPdfViewer(this, purchase::pdfFileName(*_order), std::move(loader), purchase::pdfTitle(*_order)));
}

QCoro::Task<void> PurchaseDetailPage::_send()
{
    if (!_order)
        co_return;
    // A copy, because a reload can replace _order while the dialog is open. The form then keeps
    // the order it was opened with.
    const Json order = *_order;
    // Captures the service and the identifier by value, so the step stays usable for as long as
    // the dialog holds it, independently of the page's fields.
    WriteStep<QCoro::Task<void>(PurchaseMail)> sendMail = [service = _service, id = _id](WriteHandle write, PurchaseMail mail) {
        return purchaseSend(write, service, id, std::move(mail));
    };
    FocusRoute::Builder builder = [order, sendMail](FocusRoute* route) { return purchaseSendDialog(route, order, sendMail); };
    const std::optional<PurchaseMail> mail = co_await guarded(this, showFocusDialog<PurchaseMail>(this, std::move(builder)));
    // No mail means the dialog ended without a send, so no confirmation is shown. Otherwise the
    // message names the recipient from the returned mail, which may differ from the supplier's
    // address on the order.
    if (!mail)
        co_return;
    showSnackBar(this, QStringLiteral("Bon de commande mis en file d’envoi à ") + mail->recipient + QLatin1Char('.'));
}

// The editor's result is ignored and the order is read again even if nothing was saved, so the
// page does not have to tell the two cases apart.
QCoro::Task<void> PurchaseDetailPage::_edit()
{
    if (!_order)
        co_return;
    QWidget* page = new PurchaseEditorPage(*_order, _service.workspace());
    co_await guarded(this, pushPageForResult(this, page));
    reload();
}

// Follows the same path as _edit: remaining quantities and the list of receipts both come from the
// answer, so reading it again updates them together.
QCoro::Task<void> PurchaseDetailPage::_receive()
{
    if (!_order)
        co_return;
    QWidget* page = new PurchaseReceiptPage(*_order, _service.workspace());
    co_await guarded(this, pushPageForResult(this, page));
    reload();
}

// Builds a new tree for each load, from top to bottom: status, header, actions, figures, then
// lines and receipts beside the references. The order is only read here. The helper lambdas
// capture it by reference and are used only during this call, while the button callbacks capture
// the page and read _order when pressed.
QWidget* PurchaseDetailPage::_content(const Json& order)
{
    const QString currency = json::text(order, "currency", QStringLiteral("EUR"));
    // Only a JSON boolean true grants a right. A null, the number 1 or the string "true" all count
    // as no, so an odd answer hides actions instead of offering them.
    const auto flag = [&order](const char* key) {
        const Json& value = json::at(order, key);
        return value.is_boolean() && value.get<bool>();
    };
    const bool canManage = flag("can_manage");
    const bool canEdit = flag("can_edit");
    const QString status = json::text(order, "status");
    const QList<Json> lines = purchase::maps(json::at(order, "lines"));
    const QList<Json> receipts = purchase::maps(json::at(order, "receipts"));

    // The widgets below are created without a parent and get one when their layout or container
    // takes them in. A new widget that is never added would have no owner to delete it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Status line.
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(8);
    auto* chip = new GestionStatusChip(status);
    if (canManage) {
        auto* menu = new QPushButton;
        menu->setObjectName(QStringLiteral("purchase-status-menu"));
        menu->setFlat(true);
        menu->setCursor(Qt::PointingHandCursor);
        menu->setToolTip(QStringLiteral("Changer le statut"));
        auto* face = new QHBoxLayout(menu);
        face->setContentsMargins(0, 0, 0, 0);
        // The chip lies on top of the button, so it must let mouse events through for the click to
        // reach the button.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->addWidget(chip);
        // A QPushButton computes its size hint from its own text and icon, not from a layout
        // placed inside it, and this one has neither. Without this minimum it could be too small
        // for the chip.
        menu->setMinimumSize(chip->sizeHint());
        // The press starts before the choice dialog opens, so picking a status and writing it
        // belong to one single press.
        onPressRun(menu, this, [this](WriteHandle write) { return _chooseStatus(write); }, _statusPress());
        statusLine->addWidget(menu);
    } else {
        statusLine->addWidget(chip);
    }
    if (json::text(order, "billing_mode") == u"regie") {
        QLabel* pill = purchasePill(QStringLiteral("Régie"), "purchase-regie");
        statusLine->addWidget(pill);
    }
    statusLine->addStretch();
    column->addLayout(statusLine);

    // Header card.
    auto* texts = new QWidget;
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(4);
    textColumn->addWidget(purchaseDetailText(purchase::supplierName(order), "purchase-supplier"));
    // An order without a reference falls back to a general title, while a reference such as "A12"
    // gives "Achat A12".
    const QString reference = purchase::headerReference(order);
    textColumn->addWidget(purchaseDetailText(reference.isEmpty() ? QStringLiteral("Commande d’achat") : QStringLiteral("Achat ") + reference,
                                             "purchase-title", true, 1.4));
    textColumn->addWidget(purchaseDetailText(QStringLiteral("Commandé le ") + frenchDateOfIso(json::at(order, "ordered_at")) + QStringLiteral(" · ")
                                                 + QString::number(lines.size()) + QStringLiteral(" ligne")
                                                 + (lines.size() == 1 ? QString() : QStringLiteral("s")),
                                             "purchase-line"));
    auto* totalBox = new QWidget;
    auto* totalColumn = new QVBoxLayout(totalBox);
    totalColumn->setContentsMargins(0, 0, 0, 0);
    totalColumn->addWidget(purchaseDetailText(QStringLiteral("Total")));
    totalColumn->addWidget(purchaseDetailText(figures::amount(json::at(order, "total_minor"), currency), "purchase-total", true, 1.3));
    column->addWidget(new TiskrelSurfacePanel(new PurchaseHeaderCard(texts, totalBox, PurchaseDetailPage::kHeaderBesideFrom)));

    // Actions.
    QList<DetailAction> actions{{QStringLiteral("Bon de commande"), QStringLiteral("picture_as_pdf"), [this] { launch(this, _openPdf()); }}};
    // The PDF is offered to everyone; the rest needs can_manage, and editing needs can_edit as
    // well. For instance, can_manage true, can_edit false and a status other than "cancelled" give
    // the PDF, sending and receiving, but no editing.
    if (canManage && status != u"cancelled")
        actions.append({QStringLiteral("Envoyer"), QStringLiteral("mail"), [this] { launch(this, _send()); }});
    if (canManage && canEdit)
        actions.append({QStringLiteral("Modifier"), QStringLiteral("edit"), [this] { launch(this, _edit()); }});
    if (canManage)
        actions.append({QStringLiteral("Réceptionner"), QStringLiteral("inventory"), [this] { launch(this, _receive()); }, true});
    auto* bar = new DetailActionBar(actions);
    bar->setObjectName(QStringLiteral("purchase-actions"));
    // Object names are found by the visible label, so each key must match its action's text
    // exactly. A label changed or added above without an entry here gets an empty object name,
    // because QHash::value returns a default string.
    static const QHash<QString, QString> keys{{QStringLiteral("Bon de commande"), QStringLiteral("purchase-action-pdf")},
                                              {QStringLiteral("Envoyer"), QStringLiteral("purchase-action-send")},
                                              {QStringLiteral("Modifier"), QStringLiteral("purchase-action-edit")},
                                              {QStringLiteral("Réceptionner"), QStringLiteral("purchase-action-receive")}};
    for (QPushButton* button : bar->buttons())
        button->setObjectName(keys.value(button->text()));
    column->addWidget(bar);

    // Figures.
    const auto orDash = [&order](const char* key) {
        return purchase::filled(order, key) ? purchase::filledText(order, key) : QStringLiteral("—");
    };
    // Handled apart from orDash because the value is a date to be formatted, but an absent one
    // shows the same dash.
    const QString delivery = purchase::filled(order, "expected_or_delivered_at") ? frenchDateOfIso(json::at(order, "expected_or_delivered_at"))
                                                                                 : QStringLiteral("—");
    column->addWidget(new DetailStatRow({new DetailStatTile(QStringLiteral("local_shipping"), QStringLiteral("Réception"), orDash("reception_method"),
                                                            DetailTone::primary),
                                         new DetailStatTile(QStringLiteral("event"), QStringLiteral("Livraison"), delivery, DetailTone::secondary),
                                         new DetailStatTile(QStringLiteral("person"), QStringLiteral("Commandé par"), orDash("ordered_by"),
                                                            DetailTone::accent)},
                                        190));

    // Lines.
    auto* lineBox = new QWidget;
    auto* lineColumn = new QVBoxLayout(lineBox);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(10);
    if (lines.isEmpty())
        lineColumn->addWidget(purchaseDetailText(QStringLiteral("Aucune ligne.")));
    for (const Json& line : lines) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("purchase-line-row"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(new DetailIconBadge(QStringLiteral("inventory_2"), DetailTone::primary, 36), 0, Qt::AlignTop);
        auto* lineTexts = new QVBoxLayout;
        lineTexts->setSpacing(2);
        // The title takes the first filled value of description and supplier reference, then a
        // dash, so a row is never left without a title.
        const QString title = purchase::filled(line, "description")          ? purchase::filledText(line, "description")
                              : purchase::filled(line, "supplier_reference") ? purchase::filledText(line, "supplier_reference")
                                                                             : QStringLiteral("—");
        lineTexts->addWidget(purchaseDetailText(title, "purchase-line-title", true));
        QStringList parts;
        if (purchase::filled(line, "brand"))
            parts.append(purchase::filledText(line, "brand"));
        if (purchase::filled(line, "supplier_reference"))
            parts.append(QStringLiteral("Réf. ") + purchase::filledText(line, "supplier_reference"));
        // The one part added without a condition, so the detail text is never empty. The unit
        // price is in minor units and uses the order's currency, as do all amounts on this page.
        parts.append(purchase::quantityText(json::at(line, "quantity")) + QLatin1Char(' ') + json::text(line, "unit") + QStringLiteral(" × ")
                     + figures::amount(json::at(line, "unit_price_minor"), currency));
        // Tests for null and not for zero: a sale price of 0 is still shown, while a null one is
        // left out.
        if (!json::at(line, "sale_price_minor").is_null())
            parts.append(QStringLiteral("Vente HT : ") + figures::amount(json::at(line, "sale_price_minor"), currency));
        // Shown only while something is still due: with 3 left to receive the note appears, and
        // with 0 it is left out.
        if (purchase::quantityOf(json::at(line, "remaining_quantity")) > 0)
            parts.append(QStringLiteral("Reste à recevoir : ") + purchase::quantityText(json::at(line, "remaining_quantity")));
        QLabel* meta = purchaseDetailText(parts.join(QStringLiteral(" · ")), "purchase-line-meta", false, 0.85);
        TiskrelTheme::setTextRole(meta, QStringLiteral("secondary"));
        lineTexts->addWidget(meta);
        rowLayout->addLayout(lineTexts, 1);
        rowLayout->addWidget(purchaseDetailText(figures::amount(json::at(line, "total_minor"), currency), "purchase-line-total", true), 0,
                             Qt::AlignTop);
        lineColumn->addWidget(row);
    }
    auto* linesSection = new DetailSection(QStringLiteral("Lignes"), QStringLiteral("list_alt"), lineBox, DetailTone::primary,
                                           purchaseCountBadge(int(lines.size())));
    linesSection->setObjectName(QStringLiteral("purchase-lines"));

    // Receipts.
    auto* receiptBox = new QWidget;
    auto* receiptColumn = new QVBoxLayout(receiptBox);
    receiptColumn->setContentsMargins(0, 0, 0, 0);
    if (receipts.isEmpty())
        receiptColumn->addWidget(purchaseDetailText(QStringLiteral("Aucune réception.")));
    for (const Json& receipt : receipts) {
        // A line count that cannot be read as an integer shows as 0, so the receipt still gets its
        // row.
        QString subtitle = QString::number(json::intOf(json::at(receipt, "lines_count")).value_or(0)) + QStringLiteral(" ligne(s) · ")
                         + purchase::quantityText(json::at(receipt, "quantity")) + QStringLiteral(" unité(s)");
        if (purchase::filled(receipt, "notes"))
            subtitle += QStringLiteral(" · ") + json::text(receipt, "notes");
        // Only the exact status "failed" is marked as a failure. Every other value, an empty one
        // included, takes the success tone and the ordinary object name, so a new kind of status
        // needs its own case here.
        const bool failed = json::text(receipt, "status") == u"failed";
        auto* row = new DetailListRow(QStringLiteral("inventory"), frenchDateOfIso(json::at(receipt, "received_at")), subtitle, nullptr,
                                      failed ? DetailTone::danger : DetailTone::success);
        row->setObjectName(failed ? QStringLiteral("purchase-receipt-failed") : QStringLiteral("purchase-receipt"));
        receiptColumn->addWidget(row);
    }
    auto* receiptsSection = new DetailSection(QStringLiteral("Réceptions"), QStringLiteral("local_shipping"), receiptBox, DetailTone::secondary,
                                              purchaseCountBadge(int(receipts.size())), true, true);

    // References and work site.
    QList<QPair<QString, QString>> references{
        {QStringLiteral("Bon de commande"), purchase::filledText(order, "purchase_order_number")},
        {QStringLiteral("Référence"), purchase::filledText(order, "customer_reference")},
        {QStringLiteral("N° de facture"), purchase::filledText(order, "invoice_number")},
        {QStringLiteral("Commandé le"), frenchDateOfIso(json::at(order, "ordered_at"))},
    };
    // The address gets a row only when there is one, unlike the four entries above, which are
    // listed whatever the order holds.
    if (purchase::filled(order, "supplier_email"))
        references.append({QStringLiteral("E-mail fournisseur"), purchase::filledText(order, "supplier_email")});
    QList<QWidget*> side{new DetailSection(QStringLiteral("Références"), QStringLiteral("tag"), new DetailInfoGrid(references, 1), DetailTone::accent)};
    const Json& chantier = json::at(order, "chantier");
    // Anything but an object, such as null, means the order has no work site, and the section is
    // left out entirely.
    if (chantier.is_object()) {
        QStringList parts;
        // Reference first, then title, skipping whichever is not filled, so the separator appears
        // only when both are there: "C7" and "Toiture" give "C7 · Toiture", the title alone just
        // "Toiture".
        for (const char* key : {"reference", "title"})
            if (purchase::filled(chantier, key))
                parts.append(purchase::filledText(chantier, key));
        auto* section = new DetailSection(QStringLiteral("Chantier"), QStringLiteral("construction"),
                                          new DetailInfoGrid({{QStringLiteral("Chantier"), parts.join(QStringLiteral(" · "))}}, 1),
                                          DetailTone::secondary);
        section->setObjectName(QStringLiteral("purchase-chantier"));
        side.append(section);
    }
    column->addWidget(new DetailColumns({linesSection, receiptsSection}, side, 980, 360));
    return content;
}
