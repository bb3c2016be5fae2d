/*
 * Shows one purchase invoice and runs the actions on it: locking it, recording a payment, opening
 * its document or an attachment. _load stores the server's answer in _invoice and gives the pane a
 * widget tree built from it by _content. That tree is not patched afterwards, except for enabling
 * the document button: a lock or a payment ends in a reload, which builds a new one. The handlers
 * return early without an invoice and read what they need from _invoice when they run. Failures to
 * open a file go to a snack bar, while a refused lock is left to the press that started it.
 */
#include "gestion/purchases/purchase_invoice_detail_page.h"

#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/notices.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/workspace.h"
#include "gestion/document_cards.h"
#include "core/utils/received_formats.h"
#include "gestion/payment_dialogs.h"
#include "gestion/purchases/purchase_invoice_rules.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/purchases/purchase_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

bool invoiceFlag(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    // Only a JSON true counts: a missing key, null, 1 or "true" all read as no, so an action is
    // never offered on a doubtful value.
    return value.is_boolean() && value.get<bool>();
}

QPushButton* invoiceButton(const QString& label, const QString& icon, const char* key, bool filled)
{
    auto* button = new QPushButton(label);
    button->setObjectName(QString::fromLatin1(key));
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    // The icon follows the button's background, onPrimary on a filled button and primary on an
    // outlined one, and takes its colour from the theme's palette.
    tiskrelSetButtonIcon(button, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return button;
}

// The arguments are taken by value so that they live in the coroutine's frame for the whole
// download, even when the caller passed temporaries.
QCoro::Task<QByteArray> invoiceAttachmentBytes(GestionService service, QString id, Json index)
{
    // Checked inside the coroutine so that the error surfaces at the caller's await, within its
    // try block, and is told like a failed download. An attachment without an index ends here.
    if (!index.is_number_integer())
        throw Exception(QStringLiteral("Pièce jointe invalide."));
    co_return co_await service.purchaseInvoiceAttachment(std::move(id), int(index.get<qint64>()));
}

} // namespace

PurchaseInvoiceDetailPage::PurchaseInvoiceDetailPage(QString id, GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Facture d’achat"), nullptr, parent), _id(std::move(id)), _service(std::move(service))
{
    setObjectName(QStringLiteral("purchase-invoice-detail-page"));
    setEyebrow(QStringLiteral("Achats"));
    setIcon(QStringLiteral("receipt_long"));
    // Filled in by purchaseScrollBody through its parameter; the pane is inserted into this column
    // below.
    QVBoxLayout* column = nullptr;
    setBody(purchaseScrollBody(column));
    _pane = new LoadPane(purchaseLoadingPane(QStringLiteral("purchase-invoice-loading")), [this] { reload(); });
    _pane->setErrorKey(QStringLiteral("purchase-invoice-error"));
    // Index 0 puts the pane ahead of anything the column already holds.
    column->insertWidget(0, new TiskrelWorkspace(_pane, 960));
    // Comes last because _load works through the pane, which must exist and be in place.
    reload();
}

PurchaseInvoiceDetailPage::State PurchaseInvoiceDetailPage::state() const
{
    // Loading is tested first, so a reload counts as loading whatever the previous attempt left in
    // the pane.
    if (_pane->isLoading())
        return State::loading;
    return _pane->errorView() ? State::failed : State::shown;
}

// Started by the constructor, by the pane's callback, after a lock or a payment, and when the
// outcome of either is unknown.
void PurchaseInvoiceDetailPage::reload() { launch(this, _load()); }

QCoro::Task<void> PurchaseInvoiceDetailPage::_load()
{
    const GestionService service = _service;
    std::optional<Json> answer = co_await _pane->load(service.purchaseInvoice(_id));
    // Without an answer no content is built and the invoice of an earlier load is kept.
    if (!answer)
        co_return;
    // Stored before the content is built, because _content reads it by reference and the handlers
    // it connects look at _invoice when they are pressed.
    _invoice = std::move(*answer);
    _pane->showContent(_content(*_invoice));
}

QCoro::Task<void> PurchaseInvoiceDetailPage::_openDocument()
{
    // One opening at a time: a second press during the download returns here.
    if (_opening || !_invoice)
        co_return;
    // Kept as a flag besides disabling the button, because a reload during the wait builds a new
    // button, which takes its enabled state from this flag.
    _opening = true;
    if (_documentButton)
        _documentButton->setEnabled(false);
    const GestionService service = _service;
    // Worked out before the wait, since a reload could replace _invoice in the meantime.
    const QString fileName = purchaseInvoice::documentFileName(*_invoice);
    try {
        // The id comes from the loaded invoice, and the one the page was opened with serves if the
        // answer has none.
        QByteArray bytes = co_await guarded(this, service.purchaseInvoiceDocument(json::text(*_invoice, "id", _id)));
        co_await guarded(this, openDocument(this, std::move(bytes), fileName, QStringLiteral("application/pdf")));
    } catch (const Cancelled&) {
        // Leaves without running the lines below, which would touch the page again after a
        // cancelled wait.
        throw;
    } catch (...) {
        showSnackBar(this, settingsError(std::current_exception()));
    }
    // Reached after a success and after a failure already told, so the document can be opened
    // again in both cases.
    _opening = false;
    // Tested again after the wait: the pointer may by now stand for a button built by a reload,
    // and that is the one to enable.
    if (_documentButton)
        _documentButton->setEnabled(true);
}

// The attachment is taken by value, so its name, index and type stay available during the waits
// even if a reload replaces the invoice.
QCoro::Task<void> PurchaseInvoiceDetailPage::_openAttachment(Json attachment)
{
    if (!_invoice)
        co_return;
    const GestionService service = _service;
    // The name comes from the server and is offered to the save dialog: no separators, no "..".
    const QString fileName = url::sanitizeFileName(json::text(attachment, "filename"), QStringLiteral("piece-jointe"));
    try {
        // The bytes are fetched by the attachment's "index" field, not by its name or its place in
        // the list on screen.
        QByteArray bytes = co_await guarded(this, invoiceAttachmentBytes(service, json::text(*_invoice, "id", _id), json::at(attachment, "index")));
        co_await guarded(this, openDocument(this, std::move(bytes), fileName, json::text(attachment, "mime")));
    } catch (const Cancelled&) {
        // A cancelled wait is not a failed download, so it gets no snack bar.
        throw;
    } catch (...) {
        showSnackBar(this, settingsError(std::current_exception()));
    }
}

QCoro::Task<void> PurchaseInvoiceDetailPage::_pay()
{
    if (!_invoice)
        co_return;
    // A copy, because the dialog may stay open for long and a reload could replace _invoice
    // meanwhile. The settlement reference below points into this copy and stays valid with it.
    const Json invoice = *_invoice;
    const Json& settlementValue = json::at(invoice, "settlement");
    // Anything other than an object counts as no settlement; the dialog then opens with a balance
    // of 0.
    const std::optional<Json> settlement = settlementValue.is_object() ? std::optional<Json>(settlementValue) : std::nullopt;
    const qint64 balance = settlement ? json::intOf(json::at(*settlement, "balance_minor")).value_or(0) : 0;
    const GestionService service = _service;
    const QString id = json::text(invoice, "id", _id);
    // The dialog's callback may run after the page is gone. A QPointer turns null when its object
    // is destroyed, which a plain this would not show.
    QPointer<PurchaseInvoiceDetailPage> self(this);
    DocumentDialogSave save{.write = [service, id](WriteHandle write, Json payment) {
                               // The inner lambda captures nothing and takes everything as
                               // parameters. A coroutine copies its parameters into its frame,
                               // whereas captures stay in the lambda object, which may be gone
                               // before the write is over.
                               return [](WriteHandle w, GestionService s, QString i, Json p) -> QCoro::Task<Json> {
                                   co_return co_await s.recordPurchasePayment(w, i, p);
                               }(write, service, id, std::move(payment));
                           },
                           .unknown = AfterUnknown::reloadStarted([self] {
                               // With the outcome unknown, the invoice is read again, and the
                               // reloaded settlement shows whether the payment was recorded.
                               if (self)
                                   self->reload();
                           })};
    const std::optional<Json> recorded =
        co_await guarded(this, showManualPaymentDialog(this, balance, json::text(invoice, "currency", QStringLiteral("EUR")),
                                                       settlementMethods(settlement), purchaseInvoice::isCreditNote(invoice), save));
    // Nothing was recorded, so there is neither a message nor a reload.
    if (!recorded)
        co_return;
    const Json answer = *recorded;
    const Json& message = json::at(answer, "message");
    // The server's own message comes first; the fixed text stands in only when the answer has
    // none.
    showSnackBar(this, message.is_null() ? QStringLiteral("Paiement enregistré.") : json::textOf(message));
    // The payment figures and the can_pay flag come from the server, so they are fetched again
    // instead of being worked out here.
    reload();
}

QCoro::Task<void> PurchaseInvoiceDetailPage::_lock(WriteHandle write)
{
    if (!_invoice)
        co_return;
    // The question is asked inside the press, before any request: answering no ends the press with
    // nothing sent.
    const bool yes = co_await guarded(
        this, tiskrelConfirm(this, QStringLiteral("Envoyé au comptable ?"),
                             QStringLiteral("Cette facture sera verrouillée : elle ne pourra plus être modifiée. Une correction passe par une "
                                            "note de crédit d’achat."),
                             QStringLiteral("Verrouiller"), QStringLiteral("Annuler")));
    if (!yes)
        co_return;
    const GestionService service = _service;
    // A refusal escapes to the press, which tells it.
    co_await guarded(this, service.lockPurchaseInvoice(write, json::text(*_invoice, "id", _id)));
    showSnackBar(this, QStringLiteral("Facture verrouillée : envoyée au comptable."));
    // Only the server's answer changes the page: the lock notice and the presence of the lock
    // button follow from the flags in the new invoice.
    reload();
}

// Builds a complete new tree from one invoice, without a parent, for the pane to show. Sections
// with nothing to say are left out, so the numbered order below holds but not every number
// appears.
QWidget* PurchaseInvoiceDetailPage::_content(const Json& invoice)
{
    const QString currency = json::text(invoice, "currency", QStringLiteral("EUR"));
    const bool creditNote = purchaseInvoice::isCreditNote(invoice);
    const QString status = purchaseInvoice::reviewStatus(invoice);
    const Json& settlement = json::at(invoice, "settlement");
    // Captures currency by reference, which is fine because it is called only while this method
    // runs; no handler keeps it. A null amount shows a dash, so an unknown total is not mistaken
    // for zero.
    const auto money = [&currency](const Json& minor) { return minor.is_null() ? QStringLiteral("—") : figures::amount(minor, currency); };

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // 1. Lock notice.
    if (invoiceFlag(invoice, "locked") && purchase::filled(invoice, "lock_message")) {
        // Needs both the flag and a text: a locked invoice without a message gets no notice.
        auto* notice = new TiskrelNotice(json::text(invoice, "lock_message"), false, QStringLiteral("lock"));
        notice->setObjectName(QStringLiteral("purchase-invoice-lock-notice"));
        column->addWidget(notice);
    }

    // 2. Chips.
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto* chip = new GestionStatusChip(status);
    chip->setObjectName(QStringLiteral("purchase-invoice-status"));
    chips->addWidget(chip);
    if (creditNote)
        chips->addWidget(purchasePill(QStringLiteral("Note de crédit"), "purchase-invoice-credit-note"));
    chips->addStretch();
    column->addLayout(chips);

    // 3. Heading card.
    auto* texts = new QWidget;
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(4);
    QLabel* eyebrow = purchaseDetailText(QStringLiteral("Facture d’achat"), nullptr, false, 0.85);
    TiskrelTheme::setTextRole(eyebrow, QStringLiteral("secondary"));
    textColumn->addWidget(eyebrow);
    textColumn->addWidget(purchaseDetailText(purchaseInvoice::detailTitle(invoice), "purchase-invoice-title", true, 1.4));
    // The line is added only when it has text, so an empty label does not take up a row in the
    // card.
    if (const QString line = purchaseInvoice::headingLine(invoice); !line.isEmpty())
        textColumn->addWidget(purchaseDetailText(line, "purchase-invoice-heading-line"));
    auto* totalBox = new QWidget;
    auto* totalColumn = new QVBoxLayout(totalBox);
    totalColumn->setContentsMargins(0, 0, 0, 0);
    totalColumn->setSpacing(2);
    totalColumn->addWidget(purchaseDetailText(QStringLiteral("Total TTC")));
    totalColumn->addWidget(purchaseDetailText(money(json::at(invoice, "total_minor")), "purchase-invoice-total", true, 1.3));
    totalColumn->addWidget(purchaseDetailText(QStringLiteral("HT ") + money(json::at(invoice, "subtotal_minor")), "purchase-invoice-subtotal"));
    column->addWidget(new TiskrelSurfacePanel(new PurchaseHeaderCard(texts, totalBox)));

    // 4. Actions, on the right.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    // The server's can_lock and can_pay flags decide which buttons exist; the page does not derive
    // them from the status.
    if (invoiceFlag(invoice, "can_lock")) {
        QPushButton* lock = invoiceButton(QStringLiteral("Envoyé au comptable"), QStringLiteral("lock"), "purchase-invoice-lock", false);
        // When the answer to a lock never came, reloading shows whether the invoice is locked
        // before the button can be offered again.
        onPressRun(lock, this, [this](WriteHandle write) { return _lock(write); }, {.unknown = AfterUnknown::reloadStarted([this] { reload(); })});
        actions->addWidget(lock);
    }
    if (invoiceFlag(settlement, "can_pay")) {
        // For a credit note the same action is worded as a refund; _pay passes that distinction on
        // to the dialog as well.
        QPushButton* paid = invoiceButton(creditNote ? QStringLiteral("Remboursée") : QStringLiteral("Payée"), QStringLiteral("check"),
                                          "purchase-invoice-paid", true);
        // Unlike the lock, this press takes no write handle: the dialog supplies one to the write
        // function that _pay gives it.
        onPressRun(paid, this, [this] { return _pay(); }, {.unknown = AfterUnknown::reloadStarted([this] { reload(); })});
        actions->addWidget(paid);
    }
    QPushButton* document = invoiceButton(QStringLiteral("Ouvrir le document"), QStringLiteral("picture_as_pdf"), "purchase-invoice-document", false);
    // A reload during an opening builds this button while the download still runs, so it starts
    // disabled and _openDocument enables it at the end.
    document->setEnabled(!_opening);
    connect(document, &QPushButton::clicked, this, [this] { launch(this, _openDocument()); });
    actions->addWidget(document);
    // Remembered so that _openDocument acts on the button now on screen, not on one from an
    // earlier content.
    _documentButton = document;
    column->addLayout(actions);

    // 5. What was paid or refunded.
    if (json::doubleOf(json::at(settlement, "paid_minor")).value_or(0) > 0) {
        auto* card = new SettlementCard(settlement, creditNote, currency);
        card->setObjectName(QStringLiteral("purchase-invoice-settlement"));
        column->addWidget(card);
    }

    // 6. Figures.
    QList<QWidget*> tiles{new DetailStatTile(QStringLiteral("event"), QStringLiteral("Date de facture"), frenchDateOfIso(json::at(invoice, "invoice_date")),
                                             DetailTone::primary)};
    // The due date tile is left out when there is no date, and the row then holds two tiles
    // instead of three.
    if (!json::at(invoice, "due_date").is_null())
        tiles.append(new DetailStatTile(QStringLiteral("event_busy"), QStringLiteral("Échéance"), frenchDateOfIso(json::at(invoice, "due_date")),
                                        DetailTone::secondary));
    tiles.append(new DetailStatTile(QStringLiteral("source"), QStringLiteral("Source"), purchaseInvoice::sourceLabel(invoice), DetailTone::accent));
    column->addWidget(new DetailStatRow(tiles, 190));

    // 7. The document's details; blank rows are left out.
    QList<QPair<QString, QString>> details{
        {QStringLiteral("TVA fournisseur"), json::text(invoice, "supplier_vat_number")},
        {QStringLiteral("Type"), creditNote ? QStringLiteral("Note de crédit") : QStringLiteral("Facture")},
    };
    // Appended here and not at the end because rows appear in list order: the credited invoice
    // belongs right after the type.
    if (creditNote)
        details.append({QStringLiteral("Facture créditée"), json::text(invoice, "credited_invoice_number")});
    details.append({QStringLiteral("Devise"), currency});
    details.append({QStringLiteral("Fichier"), json::text(invoice, "original_name")});
    details.append({QStringLiteral("Commande liée"), purchaseInvoice::linkedOrder(invoice)});
    if (!json::at(invoice, "created_at").is_null())
        details.append({QStringLiteral("Reçue le"), frenchDateOfIso(json::at(invoice, "created_at"))});
    // The date counts only while the status is validated, so a date left on an invoice in another
    // status is not shown.
    if (status == u"validated" && !json::at(invoice, "validated_at").is_null())
        details.append({QStringLiteral("Validée le"), frenchDateOfIso(json::at(invoice, "validated_at"))});
    auto* detailSection = new DetailSection(QStringLiteral("Facture"), QStringLiteral("description"), new DetailInfoGrid(details), DetailTone::primary);
    detailSection->setObjectName(QStringLiteral("purchase-invoice-details"));
    column->addWidget(detailSection);

    // 8. Attachments.
    const QList<Json> attachments = purchase::maps(json::at(invoice, "attachments"));
    if (!attachments.isEmpty()) {
        auto* box = new QWidget;
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        for (const Json& attachment : attachments) {
            // The attachment is captured by copy: the list it comes from is local to this method
            // and gone by the time the row is clicked.
            auto* row = new DetailListRow(QStringLiteral("attach_file"), json::text(attachment, "filename"), purchaseInvoice::attachmentSize(attachment),
                                          nullptr, DetailTone::accent, [this, attachment] { launch(this, _openAttachment(attachment)); });
            row->setObjectName(QStringLiteral("purchase-invoice-attachment"));
            rows->addWidget(row);
        }
        auto* section = new DetailSection(QStringLiteral("Pièces jointes"), QStringLiteral("attach_file"), box, DetailTone::secondary);
        section->setObjectName(QStringLiteral("purchase-invoice-attachments"));
        column->addWidget(section);
    }

    // 9 and 10. The automatic reading: its error, then its warnings.
    if (purchase::filled(invoice, "extraction_error")) {
        auto* notice = new TiskrelNotice(json::text(invoice, "extraction_error"), true);
        notice->setObjectName(QStringLiteral("purchase-invoice-extraction-error"));
        column->addWidget(notice);
    }
    const Json& warnings = json::at(invoice, "warnings");
    // Anything but an array is passed over, so an invoice without warnings adds nothing here.
    if (warnings.is_array())
        for (const Json& warning : warnings) {
            const QString text = json::textOf(warning);
            // Null entries and texts made only of spaces are skipped, so that no blank notice
            // appears.
            if (warning.is_null() || text.trimmed().isEmpty())
                continue;
            auto* notice = new TiskrelNotice(text, false, QStringLiteral("info"));
            notice->setObjectName(QStringLiteral("purchase-invoice-warning"));
            column->addWidget(notice);
        }

    // 11. The lines read from the document.
    const QList<Json> lines = purchase::maps(json::at(invoice, "lines"));
    if (!lines.isEmpty()) {
        auto* box = new QWidget;
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        for (const Json& line : lines) {
            const Json& quantity = json::at(line, "quantity");
            // Null and an empty text both mean no quantity, and the row then has no second line; a
            // quantity of 0 has text and is shown.
            const bool withQuantity = !quantity.is_null() && !json::textOf(quantity).isEmpty();
            QLabel* total = purchaseDetailText(money(json::at(line, "total_minor")), "purchase-invoice-line-total", true);
            // The amount stays on one line, whatever the length of the description beside it.
            total->setWordWrap(false);
            // A line without a description still gets a row, under the name "Ligne", so its amount
            // is not lost from the list.
            auto* row = new DetailListRow(QStringLiteral("article"), json::text(line, "description", QStringLiteral("Ligne")),
                                          withQuantity ? QStringLiteral("Quantité ") + purchase::quantityText(quantity) : QString(), total,
                                          DetailTone::accent);
            row->setObjectName(QStringLiteral("purchase-invoice-line"));
            rows->addWidget(row);
        }
        auto* section = new DetailSection(QStringLiteral("Lignes du document"), QStringLiteral("list_alt"), box, DetailTone::secondary);
        section->setObjectName(QStringLiteral("purchase-invoice-lines"));
        column->addWidget(section);
    }
    return content;
}
