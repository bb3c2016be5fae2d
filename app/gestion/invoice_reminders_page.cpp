/*
 * Lists the invoices to be reminded, with their totals, filters and actions, all drawn from one
 * server answer. _reload fetches that answer and leaves either _answer or _error set, then _redraw
 * rebuilds the whole content from them; changing the filter only redraws. A card's buttons send a
 * reminder, suspend reminders or exclude the client through _tellAnswer, which shows the result
 * and reloads. Postal sending goes through its own dialog in _sendPostal and ends with the same
 * reload. The buttons that act on reminders share one press key, so that one action runs at a
 * time.
 */
#include "gestion/invoice_reminders_page.h"

#include "core/http/backend_answer.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/pdf_viewer_page.h"
#include "gestion/services/commercial_document_service.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/payment_dialogs.h"
#include "gestion/services/workspace_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Shared by the buttons of the cards and of the exclusion list, so isBusy() sees a press on
// either.
const QString kReminderAction = QStringLiteral("reminder-action");

} // namespace

namespace {

// Only the JSON true counts.
bool reminderTrue(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_boolean() && value.get<bool>();
}

QString reminderStrip(QString text) { return stripExceptionPrefix(text); }

QString reminderOr(const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; }

// Takes its arguments by value and keeps the document service as a local: both live in the
// coroutine's frame while the download is awaited, whatever becomes of the caller's copies.
QCoro::Task<QByteArray> reminderInvoicePdf(WorkspaceService api, QString id)
{
    const CommercialDocumentService invoice(std::move(api), QStringLiteral("invoices"), std::move(id));
    const HttpResponse response = co_await invoice.pdf();
    co_return response.body;
}

// The first text is the key that _matches understands and that ends the chip's object name, the
// second is the chip's caption. A key added here without a case in _matches shows every row.
const QList<QPair<QString, QString>> kReminderFilters = {{QStringLiteral("all"), QStringLiteral("Toutes")},
                                                         {QStringLiteral("to_send"), QStringLiteral("À relancer")},
                                                         {QStringLiteral("paused"), QStringLiteral("Suspendues / exclues")}};

} // namespace

InvoiceRemindersPage::InvoiceRemindersPage(std::optional<GestionService> service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Relances"), nullptr, parent), _service(service.value_or(GestionService()))
{
    setObjectName(QStringLiteral("invoice-reminders-page"));
    setEyebrow(QStringLiteral("Facturation"));
    setIcon(QStringLiteral("notifications_active"));
    _scroll = new QScrollArea;
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    setBody(_scroll);
    // Needs _scroll in place. With neither answer nor error yet, this first drawing shows the
    // progress bar while the load below runs.
    _redraw();
    launch(this, _reload());
}

// Reads a whole number from a JSON number or its text. Null, a decimal such as "12.5", other text
// and a value beyond 64 bits all give 0, so one bad field does not stop the list from being drawn.
qint64 InvoiceRemindersPage::_minor(const Json& value)
{
    if (value.is_null())
        return 0;
    bool ok = false;
    const qint64 number = json::textOf(value).trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

// Indemnity plus interest, in minor units: 4000 and 250 give 4250. The addition is checked, so the
// result is empty when the sum does not fit.
std::optional<qint64> InvoiceRemindersPage::_fees(const Json& fees)
{
    return checked::add(_minor(json::at(fees, "indemnity_minor")), _minor(json::at(fees, "interest_minor")));
}

// Each row's balance counts, paused and excluded rows too, but fees count only where the server
// allows them. A row of 10000 with 4250 of allowed fees and a row of 5000 whose fees are not
// allowed give 15000 due and 4250 of fees. Nothing is returned when either sum does not fit, and
// _reload then refuses the whole answer.
std::optional<InvoiceRemindersPage::Totals> InvoiceRemindersPage::_totals(const QList<Json>& rows)
{
    checked::Total due;
    checked::Total fees;
    for (const Json& row : rows) {
        due.add(_minor(json::at(json::objectAt(row, "invoice"), "balance_minor")));
        const Json rowFees = json::objectAt(row, "fees");
        if (reminderTrue(rowFees, "allowed"))
            fees.add(_fees(rowFees));
    }
    if (!due.fits() || !fees.fits())
        return std::nullopt;
    return Totals{*due.value(), *fees.value()};
}

// A row that has a due level but is paused or excluded goes under "paused" and not under
// "to_send", so these two never share a row. A row with no due level and neither flag appears
// under "all" alone. A filter without a case here keeps every row.
bool InvoiceRemindersPage::_matches(const QString& filter, const Json& row)
{
    if (filter == QStringLiteral("to_send"))
        return json::at(row, "due_level").is_object() && !reminderTrue(row, "paused") && !reminderTrue(row, "excluded");
    if (filter == QStringLiteral("paused"))
        return reminderTrue(row, "paused") || reminderTrue(row, "excluded");
    return true;
}

// The level a manual send would use: the one due now, else the next one ahead of its date, else
// the last of the configured levels, so that an invoice whose reminders have all gone out can be
// sent the last one again. Nothing only when no level is configured either.
std::optional<Json> InvoiceRemindersPage::levelToSend(const Json& row, const Json& levels)
{
    if (json::at(row, "due_level").is_object())
        return json::at(row, "due_level");
    if (json::at(row, "next_level").is_object())
        return json::at(row, "next_level");
    // doc::list reads a list under a key of an object, hence the wrapping object around the bare
    // value.
    const QList<Json> all = doc::list(Json{{"levels", levels}}, "levels");
    return all.isEmpty() ? std::nullopt : std::optional<Json>(all.last());
}

// The plural starts at two, as in French: 0 and 1 give "jour", 2 gives "2 jours de retard".
QString InvoiceRemindersPage::daysLateText(qint64 days)
{
    return QString::number(days) + QStringLiteral(" jour") + (days >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(" de retard");
}

// Works on the answer already held; no request is sent.
void InvoiceRemindersPage::setFilter(const QString& filter)
{
    _filter = filter;
    _redraw();
}

QCoro::Task<void> InvoiceRemindersPage::_reload()
{
    // Numbers this load so that only the latest one may change the page. If load 1 answers after
    // load 2 has started, its ticket 1 no longer equals _loads, and its answer or failure is
    // dropped without a redraw.
    const int ticket = ++_loads;
    const GestionService service = _service;
    try {
        QCoro::Task<Json> asked = service.listInvoiceReminders();
        Json answer = co_await guarded(this, std::move(asked));
        if (ticket != _loads)
            co_return;
        // Amounts whose totals pass a whole number are no amounts the server meant.
        if (!_totals(doc::list(answer, "data")))
            throw FormatException(backend::unexpectedAnswer());
        // Stored only after the totals have been checked, which is what _redraw counts on.
        // Clearing the error keeps the two states exclusive.
        _answer = std::move(answer);
        _error.reset();
    } catch (const Cancelled&) {
        // A cancellation is passed on and must not end up as the page's error text.
        throw;
    } catch (const std::exception& failure) {
        if (ticket != _loads)
            co_return;
        // The old list is dropped as well: _redraw shows the error view only when there is no
        // answer.
        _answer.reset();
        _error = reminderStrip(errorText(failure));
    }
    _redraw();
}

bool InvoiceRemindersPage::isBusy() const { return isPressRunning(this, kReminderAction); }

// Awaits one write and reports it. On success it shows the server's message, or "Enregistré." when
// that is missing or empty, and reloads the list. On a failure whose outcome is known it shows the
// error and returns normally, leaving the list as it is.
QCoro::Task<void> InvoiceRemindersPage::_tellAnswer(QCoro::Task<Json> sent)
{
    Json answer;
    try {
        answer = co_await guarded(this, std::move(sent));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // An unknown outcome is the press's: it tells it and reads the list again.
        if (isOutcomeUnknown(failure))
            throw;
        showSnackBar(this, reminderStrip(errorText(failure)));
        co_return;
    }
    const Json& message = json::at(answer, "message");
    showSnackBar(this, message.is_null() || json::textOf(message).isEmpty() ? QStringLiteral("Enregistré.") : json::textOf(message));
    co_await guarded(this, _reload());
}

// Opens the postal dialog for one invoice, with callbacks to view its PDF, to ask the price and to
// send. The invoice and addresses come by value because the coroutine stays suspended as long as
// the dialog is open, while a reload may replace the answer they were read from.
QCoro::Task<void> InvoiceRemindersPage::_sendPostal(Json invoice, QList<Json> addresses)
{
    const QString id = json::text(invoice, "id");
    const QString number = json::text(invoice, "document_number").trimmed();
    const QString client = json::text(invoice, "client_name");
    const GestionService service = _service;
    const WorkspaceService api(service.client());
    // The callbacks are handed to the dialog and may be called once the page is gone, so those
    // that use the page test this pointer first.
    QPointer<InvoiceRemindersPage> self(this);
    std::function<void()> openPdf = [self, api, id, number] {
        if (!self)
            return;
        PdfLoader loader = [api, id]() { return reminderInvoicePdf(api, id); };
        // Without a number the file is named after "facture", and the trim below leaves the
        // viewer's title as "Facture" with no trailing space.
        const QString fileName = url::sanitizeFileName(number.isEmpty() ? QStringLiteral("facture") : number) + QStringLiteral(".pdf");
        launch(self, openPdfViewer(self, fileName, std::move(loader), (QStringLiteral("Facture ") + number).trimmed()));
    };
    // The dialog supplies only the sending choices. The document and the kind are added here, so
    // the price asked is that of a reminder for this invoice.
    PostalPriceLoader price = [service, id](WriteHandle read, Json options) {
        options["document_id"] = json::str(id);
        options["kind"] = "reminder";
        return service.postalPrice(read, std::move(options));
    };
    // Sent from the dialog, which keeps the choices when it is refused.
    DocumentDialogSave save{.write = [service, id](WriteHandle write, Json options) {
                                // The inner lambda is the coroutine and captures nothing: what it
                                // needs comes in as parameters, which are copied into its frame.
                                // Captures would belong to the lambda object, which is gone as
                                // soon as this return is done, while the task is still running.
                                return [](WriteHandle w, GestionService s, QString i, Json o) -> QCoro::Task<Json> {
                                    co_return co_await s.sendInvoiceReminderPostal(w, i, o);
                                }(write, service, id, std::move(options));
                            },
                            .unknown = AfterUnknown::reloadStarted([self] {
                                if (self)
                                    launch(self, self->_reload());
                            })};
    QCoro::Task<std::optional<Json>> asked = showPostalSendDialog(this, addresses, (QStringLiteral("Rappel ") + number).trimmed(), client,
                                                                  std::move(openPdf), std::move(price), save);
    const std::optional<Json> answer = co_await guarded(this, std::move(asked));
    // No answer means the dialog has no sending to report, so there is neither a message nor a
    // reload.
    if (!answer)
        co_return;
    const Json& message = json::at(*answer, "message");
    showSnackBar(this, message.is_null() || json::textOf(message).isEmpty() ? QStringLiteral("Enregistré.") : json::textOf(message));
    co_await guarded(this, _reload());
}

// "red" and "orange" pick their own ink; another role, or none, gives the neutral one.
QWidget* InvoiceRemindersPage::_badge(const QString& text, const QString& role)
{
    QLabel* badge = plainLabel(text, nullptr, "reminder-badge");
    badge->setWordWrap(false);
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const QColor ink = role == QStringLiteral("red") ? c.error : role == QStringLiteral("orange") ? QColor(0xE6, 0x7E, 0x22) : c.onSurfaceVariant;
    QColor fill = ink;
    // The background is the ink at 12 % opacity. It has to be written with HexArgb below, since
    // the plain colour name leaves the alpha out and would make the fill as solid as the text.
    fill.setAlphaF(0.12);
    badge->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                             .arg(ink.name(), fill.name(QColor::HexArgb)));
    return badge;
}

// Builds the card of one row without a parent; adding it to _redraw's column gives it one. The
// button handlers copy the ids, names and flags they need, because row and levels are references
// that may not outlive the drawing or the next answer.
QWidget* InvoiceRemindersPage::_reminderCard(const Json& row, const Json& levels)
{
    const Json invoice = json::objectAt(row, "invoice");
    const Json fees = json::objectAt(row, "fees");
    const QString currency = json::text(invoice, "currency").isEmpty() ? QStringLiteral("EUR") : json::text(invoice, "currency");
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("reminder-card"));
    const TiskrelColors& c = TiskrelTheme::colors(this);
    card->setStyleSheet(QStringLiteral("QFrame#reminder-card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 14);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    QLabel* title = plainLabel(reminderOr(json::text(invoice, "document_number")) + QStringLiteral(" · ") + reminderOr(json::text(invoice, "client_name")),
                               nullptr, "reminder-card-title");
    title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    left->addWidget(title);
    // Anything but "business", a missing value included, reads as a private customer.
    const QString customer = json::text(fees, "customer") == QStringLiteral("business") ? QStringLiteral("Entreprise") : QStringLiteral("Particulier");
    left->addWidget(plainLabel(QStringLiteral("Échéance ") + frenchDateOfIso(json::at(invoice, "due_date")) + QStringLiteral(" · ")
                                   + daysLateText(_minor(json::at(row, "days_late"))) + QStringLiteral(" · ") + customer,
                               nullptr, "reminder-card-subtitle"));
    top->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    QLabel* balance = plainLabel(figures::amount(json::at(invoice, "balance_minor"), currency), nullptr, "reminder-card-balance");
    balance->setStyleSheet(QStringLiteral("font-weight: 700;"));
    right->addWidget(balance, 0, Qt::AlignRight);
    // The same test as in _totals, so a card shows fees exactly when they are part of the total.
    if (reminderTrue(fees, "allowed"))
        right->addWidget(plainLabel(QStringLiteral("+ ") + figures::amount(_fees(fees).value_or(0), currency)
                                        + QStringLiteral(" de frais"),
                                    nullptr, "reminder-card-fees"),
                         0, Qt::AlignRight);
    top->addLayout(right);
    column->addLayout(top);

    auto* badgesHost = new QWidget;
    auto* badges = new TiskrelFlowLayout(badgesHost, 6, 6);
    // One of three badges, tried in the same order as levelToSend: a level due now in red, else
    // the next level with its date, else all sent.
    if (json::at(row, "due_level").is_object())
        badges->addWidget(_badge(QStringLiteral("À envoyer : ") + json::text(json::at(row, "due_level"), "label"), QStringLiteral("red")));
    else if (json::at(row, "next_level").is_object())
        badges->addWidget(_badge(json::text(json::at(row, "next_level"), "label") + QStringLiteral(" le ") + frenchDateOfIso(json::at(row, "next_date"))));
    else
        badges->addWidget(_badge(QStringLiteral("Toutes envoyées")));
    if (json::at(row, "last_reminder").is_object()) {
        const Json& last = json::at(row, "last_reminder");
        // Only "sms" is told apart; another channel is shown as e-mail.
        badges->addWidget(_badge(QStringLiteral("Dernière : ") + json::text(last, "level") + QStringLiteral(" · ") + frenchDateOfIso(json::at(last, "date"))
                                 + QStringLiteral(" · ") + (json::text(last, "channel") == QStringLiteral("sms") ? QStringLiteral("SMS") : QStringLiteral("e-mail"))));
    }
    const bool excluded = reminderTrue(row, "excluded");
    const bool paused = reminderTrue(row, "paused");
    if (excluded)
        badges->addWidget(_badge(QStringLiteral("Client exclu"), QStringLiteral("orange")));
    if (paused)
        badges->addWidget(_badge(QStringLiteral("Relances suspendues"), QStringLiteral("orange")));
    // When fees are not allowed the server's reason, if it gives one, takes the place of the fees
    // line.
    if (!reminderTrue(fees, "allowed") && !json::text(fees, "reason").isEmpty())
        badges->addWidget(_badge(json::text(fees, "reason")));
    column->addWidget(badgesHost);

    auto* actionsHost = new QWidget;
    auto* actions = new TiskrelFlowLayout(actionsHost, 8, 8);
    // Every action of the page is one press of the kit: one at a time, and
    // after an unknown outcome the list is read again before any is offered.
    const auto button = [this, actions](const QString& text, const char* key, const QString& variant, PressHandler press,
                                        AfterUnknown unknown) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(key));
        TiskrelTheme::setVariant(b, variant);
        onPressRun(b, this, std::move(press), {.unknown = std::move(unknown), .key = kReminderAction});
        actions->addWidget(b);
    };
    // Used by the buttons that write directly. The postal button does without it, since its press
    // only opens the dialog and the dialog carries its own save and reload.
    const AfterUnknown readAgain = AfterUnknown::reload([this] { return _reload(); });
    const GestionService service = _service;
    const QString id = json::text(invoice, "id");
    // An excluded client gets no send button. A suspended invoice keeps it: the pause takes the
    // row out of "to_send" but does not prevent sending by hand.
    if (const std::optional<Json> level = levelToSend(row, levels); level && !excluded) {
        const QString levelId = json::text(*level, "id");
        button(QStringLiteral("Envoyer « ") + json::text(*level, "label") + QStringLiteral(" »"), "reminder-send", QStringLiteral("tonal"),
               [this, service, id, levelId](WriteHandle write) { return _tellAnswer(service.sendInvoiceReminder(write, id, levelId)); },
               readAgain);
    }
    const Json postal = json::objectAt(row, "postal");
    QList<Json> complete;
    // Incomplete addresses are left out before the dialog opens. The button needs both the
    // server's consent and at least one complete address, so the dialog never starts with an empty
    // list.
    for (const Json& address : doc::list(postal, "addresses"))
        if (reminderTrue(address, "complete"))
            complete.append(address);
    if (reminderTrue(postal, "can_send") && !complete.isEmpty())
        button(QStringLiteral("Envoyer par courrier"), "reminder-postal", QStringLiteral("text"),
               [this, invoice, complete] { return _sendPostal(invoice, complete); }, AfterUnknown::opensItsOwnSave());
    // The caption and the value sent both come from the flag as drawn: a paused row offers
    // "Reprendre" and sends false, another offers "Suspendre" and sends true.
    button(paused ? QStringLiteral("Reprendre") : QStringLiteral("Suspendre"), "reminder-pause", QStringLiteral("text"), [this, service, id, paused](WriteHandle write) {
        return _tellAnswer(service.pauseInvoiceReminders(write, id, !paused));
    }, readAgain);
    const QString clientUuid = json::text(invoice, "client_uuid");
    // Exclusion applies to the client, not to the invoice, so without a client identifier there is
    // nothing to exclude and no button.
    if (!clientUuid.isEmpty()) {
        const QString name = json::text(invoice, "client_name");
        button(excluded ? QStringLiteral("Relancer à nouveau") : QStringLiteral("Exclure le client"), "reminder-exclude", QStringLiteral("text"),
               [this, service, clientUuid, excluded, name](WriteHandle write) {
                   // An empty name is passed as no name at all, not as an empty text.
                   const std::optional<QString> given = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
                   return _tellAnswer(service.excludeReminderClient(write, clientUuid, !excluded, given));
               },
               readAgain);
    }
    column->addWidget(actionsHost);
    return card;
}

// Rebuilds everything under the scroll area from _answer, _error and _filter. Nothing shown is
// updated in place, so a change of state becomes visible only through a call to this method.
void InvoiceRemindersPage::_redraw()
{
    // Read before the content is replaced, since the scroll area deletes its former widget and the
    // position belongs to that layout. It is put back at the end, so a reload or a filter change
    // need not send the reader to the top.
    const int scrolled = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(12);
    if (!_answer && !_error) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("reminders-progress"));
        // A range from 0 to 0 makes Qt draw a busy bar without a percentage.
        bar->setRange(0, 0);
        bar->setMaximumWidth(160);
        column->addStretch(1);
        column->addWidget(bar, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (!_answer) {
        auto* error = new ErrorView(*_error, [this] { launch(this, _reload()); });
        error->messageLabel()->setObjectName(QStringLiteral("reminders-error"));
        error->retryButton()->setObjectName(QStringLiteral("reminders-retry"));
        column->addWidget(error, 1);
    } else {
        const QList<Json> rows = doc::list(*_answer, "data");
        const Json& levels = json::at(*_answer, "levels");
        // Checked as the answer came.
        const Totals sums = _totals(rows).value_or(Totals{});
        // The sums cover all rows whatever the filter, so they stay the same when a chip is
        // pressed.
        QLabel* totals = plainLabel(QStringLiteral("À encaisser : ") + figures::amount(sums.due) + QStringLiteral(" · frais réclamables : ")
                                        + figures::amount(sums.fees),
                                    nullptr, "reminders-totals");
        totals->setStyleSheet(QStringLiteral("font-weight: 700;"));
        column->addWidget(totals);
        auto* chipsHost = new QWidget;
        auto* chips = new TiskrelFlowLayout(chipsHost, 8, 8);
        for (const auto& [key, text] : kReminderFilters) {
            int count = 0;
            // Counted over all rows, not over those shown. With five rows, two of them due and one
            // of these two paused, the chips read "Toutes 5", "À relancer 1" and "Suspendues /
            // exclues 1".
            for (const Json& row : rows)
                count += _matches(key, row) ? 1 : 0;
            auto* chip = new QPushButton(text + u' ' + QString::number(count));
            chip->setObjectName(QStringLiteral("reminders-filter-") + key);
            chip->setCheckable(true);
            // The check mark follows _filter and not the click: setFilter draws a new set of chips
            // with the right one checked.
            chip->setChecked(_filter == key);
            TiskrelTheme::setVariant(chip, _filter == key ? QStringLiteral("tonal") : QStringLiteral("outlined"));
            connect(chip, &QPushButton::clicked, this, [this, key] { setFilter(key); });
            chips->addWidget(chip);
        }
        column->addWidget(chipsHost);
        int shown = 0;
        for (const Json& row : rows)
            if (_matches(_filter, row)) {
                column->addWidget(_reminderCard(row, levels));
                ++shown;
            }
        if (shown == 0) {
            auto* empty = new QFrame;
            empty->setObjectName(QStringLiteral("reminders-empty"));
            auto* emptyColumn = new QVBoxLayout(empty);
            QLabel* title = plainLabel(QStringLiteral("Aucune facture en retard"));
            title->setStyleSheet(QStringLiteral("font-weight: 700;"));
            emptyColumn->addWidget(title);
            emptyColumn->addWidget(plainLabel(QStringLiteral("Toutes les factures échues sont réglées.")));
            column->addWidget(empty);
        }
        // Read from a list of its own in the answer and shown under each filter, so an excluded
        // client can be taken back even without an invoice among the rows.
        const QList<Json> exclusions = doc::list(*_answer, "exclusions");
        if (!exclusions.isEmpty()) {
            QLabel* heading = plainLabel(QStringLiteral("Clients exclus des relances"), nullptr, "reminders-exclusions");
            heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
            column->addWidget(heading);
            const GestionService service = _service;
            for (const Json& exclusion : exclusions) {
                auto* card = new QFrame;
                card->setObjectName(QStringLiteral("reminder-exclusion"));
                auto* line = new QHBoxLayout(card);
                auto* texts = new QVBoxLayout;
                const QString name = json::text(exclusion, "client_name");
                const QString uuid = json::text(exclusion, "client_uuid");
                // The identifier stands in for a missing name, so the line always says which
                // client the button acts on.
                texts->addWidget(plainLabel(name.isEmpty() ? uuid : name));
                if (!json::text(exclusion, "reason").isEmpty())
                    texts->addWidget(plainLabel(json::text(exclusion, "reason")));
                line->addLayout(texts, 1);
                auto* back = new QPushButton(QStringLiteral("Relancer à nouveau"));
                back->setObjectName(QStringLiteral("reminder-exclusion-back"));
                TiskrelTheme::setVariant(back, QStringLiteral("text"));
                // The same key as the cards' buttons, so this press and theirs exclude each other.
                onPressRun(back, this,
                           [this, service, uuid](WriteHandle write) {
                               // False lifts the exclusion; the identifier is enough for that, and
                               // no name is passed.
                               return _tellAnswer(service.excludeReminderClient(write, uuid, false));
                           },
                           {.unknown = AfterUnknown::reload([this] { return _reload(); }), .key = kReminderAction});
                line->addWidget(back);
                column->addWidget(card);
            }
        }
        // Takes up the spare height, so that a short list stays at the top instead of being spread
        // over the page.
        column->addStretch(1);
    }
    _scroll->setWidget(content);
    if (_scroll->verticalScrollBar())
        _scroll->verticalScrollBar()->setValue(scrolled);
}
