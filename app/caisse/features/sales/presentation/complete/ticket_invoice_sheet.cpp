/*
 * Replaces the counter invoice of a completed sale by one in a client's name, in three steps:
 * _lookup fills _sale, _chooseClient fills _client, and _issue sends both to the server and fills
 * _issued. The widgets are built once in the constructor, and _refresh derives their texts,
 * visibility and enabled state from those fields, so a change of state shows only after it has
 * run. Once _issued is set, the sheet stays on its result half. _looking and isDialogSaving make a
 * step return at once while a look-up or a save is running.
 */
#include "caisse/features/sales/presentation/complete/ticket_invoice_sheet.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/sales/presentation/checkout/checkout_rules.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/dialog_save.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The invoice's write: a refusal told in the server's words, a lost
// connection in the till's; an unanswered one left to the save step, and so
// is a server error or an answer nobody can read, after which the invoice
// and its credit note may exist all the same.
QCoro::Task<void> issueInto(WriteHandle write, CaisseApi* api, QString saleUuid, Json body, std::shared_ptr<std::optional<Json>> issued)
{
    // The step returns nothing, so the answer travels through issued, which stays empty when the
    // call throws. The shared pointer keeps that slot alive as long as this coroutine or _issue
    // holds it.
    try {
        *issued = co_await TerminalSalesService(*api).invoiceCustomer(write, saleUuid, std::move(body), TicketInvoiceDialog::kIssueTimeout.value());
    } catch (const ApiFailure& refused) {
        // The order matters: an outcome already marked unknown passes untouched, then a failure
        // after which the write may have happened is turned into one. Only what is left becomes a
        // DialogSaveRefused, which does not set _spent.
        if (isOutcomeUnknown(refused))
            throw;
        if (CaisseApi::mayHaveTakenPlace(refused))
            throw CaisseOutcomeUnknown(CaisseApi::kOutcomeUnknownText);
        throw DialogSaveRefused(refused.message());
    } catch (const Cancelled&) {
        // Passed on before the general handler, so that a cancellation is not told as a lost
        // connection.
        throw;
    } catch (const std::exception& failure) {
        if (isOutcomeUnknown(failure))
            throw;
        throw DialogSaveRefused(TicketInvoiceDialog::kOfflineText);
    }
}

QLabel* invoiceText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Names and messages from the server end up in these labels, and plain text keeps a "<" from
    // being taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QString invoiceField(const Json& object, const char* key)
{
    // The object test comes before the member access, and a missing member gives an empty string,
    // so callers need no null check of their own.
    const Json* value = object.is_object() ? caisse_json::member(object, key) : nullptr;
    return value ? caisse_json::elementText(*value) : QString();
}

QString invoiceClientName(const Json& client)
{
    // The first non-empty string wins: an empty "display_name" falls through to "company_name",
    // and with neither the result is "Client".
    for (const char* key : {"display_name", "company_name"}) {
        const Json* value = caisse_json::member(client, key);
        if (value && value->is_string() && !value->get<std::string>().empty())
            return QString::fromStdString(value->get<std::string>());
    }
    return QStringLiteral("Client");
}

} // namespace

QString ticketInvoiceSaleLine(const Json& response)
{
    QString line;
    // An absent or unreadable date only drops the first part, so the line may be the amount alone.
    const Json* at = response.is_object() ? caisse_json::member(response, "created_at") : nullptr;
    if (at && at->is_string()) {
        const QDateTime moment = QDateTime::fromString(QString::fromStdString(at->get<std::string>()), Qt::ISODateWithMs);
        // The day is the till's local one: 23:30 UTC on 3 March reads 04/03 on a machine one hour
        // ahead.
        if (moment.isValid())
            line = moment.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" · ");
    }
    qint64 total = 0;
    if (response.is_object()) {
        const Json* totals = caisse_json::member(response, "totals");
        if (totals && totals->is_object()) {
            const Json* value = caisse_json::member(*totals, "total_minor");
            // get<double> takes both 1250 and 1250.0, and both give 1250 minor units. When
            // checked::truncated returns no value the total is 0, as it is for a missing or
            // non-numeric one.
            if (value && value->is_number())
                total = checked::truncated(value->get<double>()).value_or(0);
        }
    }
    return line + formatMinor(total);
}

TicketInvoiceDialog::TicketInvoiceDialog(FocusRoute* route, CaisseApi& api, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _api(api)
{
    setObjectName(QStringLiteral("ticket-invoice-dialog"));
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("receipt_long"), QStringLiteral("Facture sur ticket"),
                                               QStringLiteral("Facture au nom d’un client pour une vente déjà encaissée.")));

    // _before and _after are two halves of the same layout, and _refresh shows exactly one of
    // them.
    _before = new QWidget(this);
    auto* before = new QVBoxLayout(_before);
    before->setContentsMargins(0, 0, 0, 0);
    before->addWidget(new QLabel(QStringLiteral("Numéro du ticket"), _before));
    auto* ticketRow = new QHBoxLayout;
    _ticket = new QLineEdit(_before);
    _ticket->setObjectName(QStringLiteral("ticket-invoice-number"));
    _ticket->addAction(materialIcon(QStringLiteral("confirmation_number"), 20, TiskrelTheme::colors().onSurfaceVariant),
                       QLineEdit::LeadingPosition);
    // Enter and the search button launch the same look-up, whose own guard drops a second one
    // while the first runs.
    connect(_ticket, &QLineEdit::returnPressed, this, [this] { launch(this, _lookup()); });
    ticketRow->addWidget(_ticket, 1);
    auto* search = new QPushButton(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors().primary), QString(), _before);
    // _refresh finds this button by its object name, since no member points to it.
    search->setObjectName(QStringLiteral("ticket-invoice-search"));
    search->setToolTip(QStringLiteral("Rechercher"));
    connect(search, &QPushButton::clicked, this, [this] { launch(this, _lookup()); });
    ticketRow->addWidget(search);
    before->addLayout(ticketRow);

    // One widget holds the sale, the client and the note, so that they appear and vanish together,
    // depending on whether a completed sale is held.
    _saleRows = new QWidget(_before);
    auto* rows = new QVBoxLayout(_saleRows);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* saleRow = new QHBoxLayout;
    saleRow->addWidget(new TiskrelIconLabel(QStringLiteral("receipt"), 22, {}, _saleRows), 0, Qt::AlignTop);
    auto* saleTexts = new QVBoxLayout;
    _saleNumber = invoiceText({}, _saleRows);
    _saleNumber->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    saleTexts->addWidget(_saleNumber);
    _saleLine = invoiceText({}, _saleRows);
    saleTexts->addWidget(_saleLine);
    saleRow->addLayout(saleTexts, 1);
    rows->addLayout(saleRow);
    auto* clientRow = new QHBoxLayout;
    clientRow->addWidget(new TiskrelIconLabel(QStringLiteral("person"), 22, {}, _saleRows), 0, Qt::AlignTop);
    auto* clientTexts = new QVBoxLayout;
    _clientName = invoiceText({}, _saleRows);
    _clientName->setObjectName(QStringLiteral("ticket-invoice-client"));
    clientTexts->addWidget(_clientName);
    _clientMissing = invoiceText({}, _saleRows);
    clientTexts->addWidget(_clientMissing);
    clientRow->addLayout(clientTexts, 1);
    _choose = new QPushButton(_saleRows);
    _choose->setObjectName(QStringLiteral("ticket-invoice-choose"));
    connect(_choose, &QPushButton::clicked, this, [this] { launch(this, _chooseClient()); });
    clientRow->addWidget(_choose, 0, Qt::AlignVCenter);
    rows->addLayout(clientRow);
    auto* note = invoiceText(QStringLiteral("La facture comptoir est annulée par une note de crédit et une facture au nom du client est émise, "
                                            "toutes deux à la date du jour."),
                             _saleRows);
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    rows->addWidget(note);
    before->addWidget(_saleRows);
    _error1 = invoiceText({}, _before);
    _error1->setObjectName(QStringLiteral("caisse-error"));
    before->addWidget(_error1);
    auto* beforeActions = new QHBoxLayout;
    beforeActions->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"), _before);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    beforeActions->addWidget(_cancel);
    _emitRing = new QProgressBar(_before);
    // With both bounds at 0 Qt draws a busy bar without a percentage.
    _emitRing->setRange(0, 0);
    _emitRing->setTextVisible(false);
    _emitRing->setFixedSize(28, 6);
    beforeActions->addWidget(_emitRing);
    _emit = new QPushButton(QStringLiteral("Émettre la facture"), _before);
    _emit->setObjectName(QStringLiteral("ticket-invoice-issue"));
    TiskrelTheme::setVariant(_emit, QStringLiteral("filled"));
    connect(_emit, &QPushButton::clicked, this, [this] { launch(this, _issue()); });
    beforeActions->addWidget(_emit);
    before->addLayout(beforeActions);
    layout->addWidget(_before);

    _after = new QWidget(this);
    auto* after = new QVBoxLayout(_after);
    after->setContentsMargins(0, 0, 0, 0);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new TiskrelIconLabel(QStringLiteral("check_circle"), 28,
                                             [](const TiskrelColors&) { return QColor(0x2e, 0x7d, 0x32); }, _after),
                        0, Qt::AlignTop);
    _issuedTitle = invoiceText({}, _after);
    _issuedTitle->setObjectName(QStringLiteral("ticket-invoice-issued"));
    titleRow->addWidget(_issuedTitle, 1);
    after->addLayout(titleRow);
    _replaced = invoiceText({}, _after);
    after->addWidget(_replaced);
    _mailed = invoiceText({}, _after);
    after->addWidget(_mailed);
    _error2 = invoiceText({}, _after);
    after->addWidget(_error2);
    auto* afterActions = new QHBoxLayout;
    afterActions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), _after);
    connect(close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    afterActions->addWidget(close);
    after->addLayout(afterActions);
    layout->addWidget(_after);

    // Both calls come after the last widget: the header gives the widget pointers no initial
    // value, and _refresh uses them unchecked. It also has to run again when the theme changes,
    // because it writes the error colour into style sheets as text.
    TiskrelTheme::keepFresh(this, [this] { _refresh(); });
    _refresh();
    // The zero timer waits for the event loop, so the focus is set after the constructor has
    // returned and the dialog has had a chance to be shown.
    QTimer::singleShot(0, _ticket, [ticket = QPointer<QLineEdit>(_ticket)] {
        if (ticket)
            ticket->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<void> TicketInvoiceDialog::_lookup()
{
    const QString number = _ticket->text().trimmed();
    if (_looking || isDialogSaving(this) || number.isEmpty())
        co_return;
    // Set before the first co_await, so that a second Enter finds it and returns.
    _looking = true;
    _error.reset();
    _refresh();
    try {
        QCoro::Task<Json> looking = TerminalSalesService(_api).lookup(number);
        const Json found = co_await guarded(this, std::move(looking));
        const SaleResult sale = SaleResult::fromJson(caisse_answer::objectIn(found));
        // Kept even when the sale is not completed: _refresh then hides the rows and holds
        // "Émettre" back, while the message tells why.
        _sale = sale;
        if (!sale.isCompleted())
            _error = QStringLiteral("Ce ticket n’est pas encore confirmé.");
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kOfflineText;
    }
    // Reached after an answer, a refusal or a failure alike; without it the controls would stay
    // disabled.
    _looking = false;
    _refresh();
}

QCoro::Task<void> TicketInvoiceDialog::_chooseClient()
{
    if (_looking || isDialogSaving(this))
        co_return;
    QCoro::Task<std::optional<Json>> picking = openClientPickerSheet(this, _api);
    std::optional<Json> picked = co_await guarded(this, std::move(picking));
    if (!picked)
        co_return;
    // missing lists what blocks an invoice, so a client with gaps goes through the form before
    // being accepted.
    if (!checkInvoiceDetails(picked).missing.isEmpty()) {
        QCoro::Task<std::optional<Json>> completing = openClientFormSheet(this, _api, picked);
        picked = co_await guarded(this, std::move(completing));
        // Leaving the picker or the form without a result keeps the client chosen earlier.
        if (!picked)
            co_return;
    }
    // The form's result is not checked again here; _refresh repeats the test and keeps "Émettre"
    // disabled while something is still missing.
    _client = picked;
    _error.reset();
    _refresh();
}

QCoro::Task<void> TicketInvoiceDialog::_issue()
{
    // _refresh disables the button in these cases too, but the dereferences of _sale and _client
    // below depend on this test.
    if (_looking || isDialogSaving(this) || _spent || !_sale || !_client)
        co_return;
    // The client's "id" goes out under the name "client_uuid".
    const Json body{{"client_uuid", invoiceField(*_client, "id").toStdString()}};
    auto issued = std::make_shared<std::optional<Json>>();
    // The step captures copies and the api pointer but not the dialog, so a write that ends late
    // touches none of its members. The api object has to outlive it.
    WriteStep<QCoro::Task<void>()> write = [api = &_api, sale = _sale->saleUuid, body, issued](WriteHandle handle) {
        return issueInto(handle, api, sale, body, issued);
    };
    // The dialog is held while it runs, and draws it from the save step.
    // Unanswered (or a server error), the invoice and its credit note may
    // exist: the till cannot look them up, so "Émettre" is not offered
    // again (Gestion shows what was issued).
    DialogSaveSteps steps{.busy = [this](bool) { _refresh(); },
                          .failure =
                              [this](QString told) {
                                  // An empty text becomes nullopt, because _refresh shows the
                                  // error line whenever _error holds a value, even an empty one.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _refresh();
                              },
                          .unknown = AfterUnknown::notOfferedAgain("the till has no look-up of a sale's invoice: Gestion shows whether it was issued")};
    QCoro::Task<DialogSaveOutcome> saving = dialogSave(this, std::move(write), std::move(steps));
    const DialogSaveOutcome outcome = co_await guarded(this, std::move(saving));
    // Neither a new look-up nor another client resets _spent, so after an unknown outcome issuing
    // stays off for the life of this dialog.
    if (outcome == DialogSaveOutcome::unknown)
        _spent = true;
    // The outcome comes from the save step and the answer through the shared slot, so both are
    // tested. Setting _issued is what turns the sheet to its result half.
    if (outcome == DialogSaveOutcome::saved && *issued)
        _issued = *issued;
    _refresh();
}

void TicketInvoiceDialog::_refresh()
{
    const TiskrelColors& colors = TiskrelTheme::colors();
    const QString errorStyle = QStringLiteral("color: %1;").arg(colors.error.name());
    const bool issued = _issued.has_value();
    _before->setVisible(!issued);
    _after->setVisible(issued);
    // This branch returns early and leaves the other half as it was, since that half is hidden and
    // not shown again.
    if (issued) {
        const Json& data = *_issued;
        const QString client = invoiceField(data, "client_name");
        _issuedTitle->setText(QStringLiteral("Facture ") + invoiceField(data, "document_number") + QStringLiteral(" émise au nom de ")
                              + (caisse_json::member(data, "client_name") ? client : QStringLiteral("du client")) + u'.');
        // Without a replaced invoice in the answer the sentence about the credit note is hidden,
        // though its text is still built.
        const QString replaces = invoiceField(data, "replaces_invoice_number");
        _replaced->setVisible(!replaces.isEmpty());
        _replaced->setText(QStringLiteral("La facture comptoir ") + replaces + QStringLiteral(" est annulée par la note de crédit ")
                           + invoiceField(data, "credit_note_number") + u'.');
        // Only a boolean true announces the e-mail; a missing or differently typed value gives the
        // other sentence.
        const Json* emailed = caisse_json::member(data, "emailed");
        _mailed->setText(emailed && emailed->is_boolean() && emailed->get<bool>()
                             ? QStringLiteral("La facture part par e-mail au client.")
                             : QStringLiteral("Aucun envoi automatique : la facture est disponible dans Gestion."));
        _error2->setVisible(_error.has_value());
        _error2->setText(_error.value_or(QString()));
        _error2->setStyleSheet(errorStyle);
        relayoutCashDialog(this, _route);
        return;
    }
    // Covers a look-up and a save alike, so the ring turns and "Annuler" is disabled during both.
    const bool busy = _looking || isDialogSaving(this);
    _ticket->setEnabled(!busy);
    if (QWidget* search = findChild<QWidget*>(QStringLiteral("ticket-invoice-search")))
        search->setEnabled(!busy);
    const bool confirmed = _sale && _sale->isCompleted();
    _saleRows->setVisible(confirmed);
    if (confirmed) {
        _saleNumber->setText(_sale->documentNumber.value_or(QStringLiteral("Ticket")));
        _saleLine->setText(ticketInvoiceSaleLine(_sale->response));
        _clientName->setText(_client ? invoiceClientName(*_client) : QStringLiteral("Aucun client choisi"));
        // warnings are only told, while missing, tested for _emit below, blocks. Two entries a and
        // b read "Manque a, b."; with none the label is hidden.
        const QStringList toSend = _client ? checkInvoiceDetails(_client).warnings : QStringList();
        _clientMissing->setVisible(!toSend.isEmpty());
        _clientMissing->setText(QStringLiteral("Manque ") + toSend.join(QStringLiteral(", ")) + u'.');
        _choose->setText(_client ? QStringLiteral("Changer") : QStringLiteral("Choisir"));
        _choose->setEnabled(!busy);
    }
    _error1->setVisible(_error.has_value());
    _error1->setText(_error.value_or(QString()));
    _error1->setStyleSheet(errorStyle);
    _cancel->setEnabled(!busy);
    _emitRing->setVisible(busy);
    // All of it has to hold: nothing running, no unanswered issue, a completed sale, and a client
    // with nothing missing. A client with warnings alone passes.
    _emit->setEnabled(!busy && !_spent && confirmed && _client && checkInvoiceDetails(_client).missing.isEmpty());
    relayoutCashDialog(this, _route);
}

QCoro::Task<void> openTicketInvoiceSheet(QWidget* context, CaisseApi& api)
{
    // The builder holds a pointer to api, which therefore has to live as long as the dialog. The
    // dialog's result is not used.
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road](FocusRoute* route) -> QWidget* {
        return new TicketInvoiceDialog(route, *road);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    co_await std::move(showing);
}
