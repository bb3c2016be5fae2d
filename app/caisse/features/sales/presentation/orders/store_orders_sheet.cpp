/*
 * Turns a cart into an order for a chosen day and lists the open store orders so that one can be
 * picked for payment. The two functions at the end show a dialog on a FocusRoute and wait for the
 * value it is closed with. In the creation dialog, the fields, the server's settings and the save
 * change shared members, and _redraw() copies those members to the widgets. A save checks the
 * input, has the order's uuid kept, sends the order, then swaps the form for a done view and
 * starts the ticket's print. The list dialog reads all its pages into a local array first, then
 * rebuilds its rows from the result.
 */
#include "caisse/features/sales/presentation/orders/store_orders_sheet.h"

#include "caisse/services/printing/ticket_payment.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/features/sales/presentation/orders/order_dialog_kit.h"
#include "caisse/quick_order/order_confirmation_sender.h"
#include "caisse/quick_order/order_date_picker.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Counted in QString units, so a character outside the basic plane, such as most emoji, takes two
// of them.
constexpr int kStoreOrderNoteLimit = 2000;

// The button is made without a parent and belongs to the form once the layout takes it. It has no
// text here: _redraw() writes either the chosen value or the invitation to choose one.
QPushButton* storeOrderRow(const char* key)
{
    auto* row = new QPushButton;
    row->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(row, QStringLiteral("outlined"));
    row->setMinimumHeight(48);
    row->setStyleSheet(QStringLiteral("text-align: left; padding-left: 14px;"));
    return row;
}


// Anything but a string gives none, and so does text that is neither an ISO date nor an ISO date
// with a time. The day is taken as written, without conversion to the till's time zone, so a time
// close to midnight does not move the order to a neighbouring day.
std::optional<QDate> storeOrderDay(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = json::qstr(value.get<std::string>()).trimmed();
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid())
        return day;
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (when.isValid())
        return when.date();
    return std::nullopt;
}

} // namespace

// The initialisers follow the order of the members in the class: key.keep is moved into
// _keepOrderUuid first, which is why _orderUuidKept tests the member and not the emptied key. The
// uuid counts as kept when it came with the key, or when there is no function to keep it with.
// Without a given uuid a new one is made, once per dialog, so that the retries of one opening
// share it.
StoreOrderDialog::StoreOrderDialog(CaisseApi& api, CaisseConfig config, Cart cart, PrintService& printService,
                                   QString sellerName, QString storeName, QString storeUuid, FocusRoute* route,
                                   QWidget* parent, StoreOrderKey key)
    : CaisseDialogSurface(parent), _api(api), _config(std::move(config)), _cart(std::move(cart)),
      _printService(printService), _sellerName(std::move(sellerName)), _storeName(std::move(storeName)),
      _storeUuid(std::move(storeUuid)), _route(route), _keepOrderUuid(std::move(key.keep)), _orderUuidKept(key.uuid.has_value() || !_keepOrderUuid),
      _orderUuid(key.uuid.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)))
{
    setObjectName(QStringLiteral("store-order-dialog"));
    setFixedWidth(480);
    // The till's own configuration fills these values first, so the form can be used before the
    // server's settings arrive, or if they never do.
    _paymentMethods = _config.allowedPaymentMethods;
    if (!_paymentMethods.isEmpty())
        _depositMethod = _paymentMethods.first();
    _ticketCopies = _config.quickOrderTicketCopies;
    _showTicketPrices = _config.quickOrderShowPrices;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("event"), QStringLiteral("Commande pour une date")));

    _formView = new QWidget;
    auto* form = new QVBoxLayout(_formView);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    // Counts the cart's lines, not the units: one line of three pieces reads "1 produit", two
    // lines read "2 produits".
    const int count = int(_cart.lines().size());
    form->addWidget(orderDialogMuted(QString::number(count) + QStringLiteral(" produit") +
                                     (count >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(" · ") +
                                     money(_cart.ttcMinor()) + QStringLiteral(" indicatif")));
    _clientRow = storeOrderRow("store-order-client");
    connect(_clientRow, &QPushButton::clicked, this, [this] { launch(this, _pickClient()); });
    form->addWidget(_clientRow);
    _clientContact = orderDialogMuted(QString());
    form->addWidget(_clientContact);
    _dayRow = storeOrderRow("store-order-date");
    connect(_dayRow, &QPushButton::clicked, this, [this] { launch(this, _pickDate()); });
    form->addWidget(_dayRow);

    form->addWidget(orderDialogMuted(QStringLiteral("Acompte reçu (facultatif)")));
    auto* depositRow = new QHBoxLayout;
    _deposit = new QLineEdit;
    _deposit->setObjectName(QStringLiteral("store-order-deposit"));
    _deposit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    depositRow->addWidget(_deposit, 1);
    depositRow->addWidget(plainLabel(QStringLiteral("€")));
    form->addLayout(depositRow);

    _methodBox = new QWidget;
    auto* methodLayout = new QVBoxLayout(_methodBox);
    methodLayout->setContentsMargins(0, 0, 0, 0);
    methodLayout->addWidget(orderDialogMuted(QStringLiteral("Moyen de paiement de l’acompte")));
    _method = new QComboBox;
    _method->setObjectName(QStringLiteral("store-order-deposit-method"));
    // The activated signal comes only from a choice by the user, so refilling the box in
    // _fillMethods() does not overwrite _depositMethod.
    connect(_method, &QComboBox::activated, this, [this](int index) {
        _depositMethod = _method->itemData(index).toString();
    });
    methodLayout->addWidget(_method);
    form->addWidget(_methodBox);

    form->addWidget(orderDialogMuted(QStringLiteral("Remarque (facultatif)")));
    _note = new QPlainTextEdit;
    _note->setObjectName(QStringLiteral("store-order-note"));
    // The note's height stays between two and four lines of the current font, plus 16 pixels.
    const int line = _note->fontMetrics().lineSpacing();
    _note->setMinimumHeight(line * 2 + 16);
    _note->setMaximumHeight(line * 4 + 16);
    // Cutting the text fires textChanged again, but the text is then exactly at the limit, so the
    // second call does nothing. The cursor is moved because setPlainText() puts it back at the
    // start, and the seller would go on typing in front of the note.
    connect(_note, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _note->toPlainText();
        if (text.size() > kStoreOrderNoteLimit) {
            _note->setPlainText(text.left(kStoreOrderNoteLimit));
            _note->moveCursor(QTextCursor::End);
        }
    });
    form->addWidget(_note);

    _errorLine = orderDialogError(QString(), this);
    form->addWidget(_errorLine);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("store-order-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->closeWith(false);
    });
    _saveButton = new QPushButton(QStringLiteral("Enregistrer la commande"));
    _saveButton->setObjectName(QStringLiteral("store-order-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    // The press hands _save() the WriteHandle that goes out with the request. Its key is the one
    // saving() asks about, so changing it here alone would leave the fields enabled during a save.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::notOfferedAgain("an order has no key to look it up by; the orders read again once the sheet opens anew"),
                .key = kStoreOrderSave});
    // The other fields follow the save: the press holds the dialog, no flag here.
    onPressRunning(this, kStoreOrderSave, this, [this](bool) { _redraw(); });
    actions->addWidget(_cancel);
    actions->addWidget(_saveButton);
    form->addLayout(actions);
    layout->addWidget(_formView);

    // These calls come last because they use the widgets built above: the box is filled from the
    // till's values, the first texts are drawn, and only then does the loading start, which may
    // change both.
    _fillMethods();
    _redraw();
    launch(this, _loadSettings());
}

QString StoreOrderDialog::_paymentMethodLabel(const QString& code) { return ticketPayment(code); }

QString StoreOrderDialog::_quantityText(double quantity)
{
    // Store order quantities have at most three decimals.
    return figures::number(quantity, 3);
}

void StoreOrderDialog::setClient(Json client)
{
    _client = std::move(client);
    _redraw();
}

void StoreOrderDialog::setDay(QDate day)
{
    _day = day;
    _redraw();
}

// Runs once from the constructor and again when the server gives its own list. The selection is
// restored from _depositMethod, since clear() drops it. With no methods the whole box is hidden.
void StoreOrderDialog::_fillMethods()
{
    _method->clear();
    for (const QString& code : _paymentMethods)
        _method->addItem(_paymentMethodLabel(code), code);
    const int index = _method->findData(_depositMethod);
    _method->setCurrentIndex(index >= 0 ? index : 0);
    _methodBox->setVisible(!_paymentMethods.isEmpty());
}

// Replaces the till's values one at a time, each only if the answer holds a usable form of it. A
// failure is not shown, as an order can be taken without these settings. settingsEnded follows a
// success and a failure alike, but not a cancellation.
QCoro::Task<void> StoreOrderDialog::_loadSettings()
{
    try {
        QCoro::Task<Json> loading = TerminalOrdersService(_api).quickOrderConfig(_storeUuid);
        const Json data = co_await guarded(this, std::move(loading));
        const Json& settings = json::at(data, "quick_order");
        // Entries that are not objects are dropped one by one, so a malformed shortcut does not
        // cost the others.
        Json shortcuts = Json::array();
        const Json& given = json::at(settings, "date_shortcuts");
        if (given.is_array())
            for (const Json& entry : given)
                if (entry.is_object())
                    shortcuts.push_back(entry);
        _dateShortcuts = shortcuts;
        const Json& copies = json::at(settings, "ticket_copies");
        // A number that cannot be turned into a whole one leaves the till's count in place.
        if (copies.is_number())
            _ticketCopies = checked::truncated(copies.get<double>()).value_or(_ticketCopies);
        // Only a literal false hides the prices. Any other value, null included, shows them, even
        // if the till's own configuration said otherwise.
        _showTicketPrices = json::at(settings, "show_prices") != Json(false);
        const Json& methods = json::at(json::at(data, "payments"), "methods");
        // An empty array is a valid answer and hides the method box, while a value that is not an
        // array keeps the till's list.
        if (methods.is_array()) {
            QStringList codes;
            for (const Json& method : methods)
                if (method.is_string())
                    codes << json::qstr(method.get<std::string>());
            _paymentMethods = codes;
            // The seller may have picked a method while the settings were loading, so it is kept
            // if the new list still has it. With "card" chosen and a list of "cash" and "card" it
            // stays; with "cash" alone the choice becomes "cash".
            if (!codes.isEmpty() && !codes.contains(_depositMethod))
                _depositMethod = codes.first();
            _fillMethods();
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The till's own values stay.
    }
    _redraw();
    emit settingsEnded();
}

// Closing the picker without a choice gives none and leaves the earlier client in place.
QCoro::Task<void> StoreOrderDialog::_pickClient()
{
    QCoro::Task<std::optional<Json>> picking = openClientPickerSheet(this, _api);
    const std::optional<Json> client = co_await guarded(this, std::move(picking));
    if (client)
        setClient(*client);
}

QCoro::Task<void> StoreOrderDialog::_pickDate()
{
    // The builder takes copies of the day and the shortcuts, so the picker does not depend on this
    // dialog's members, which the settings may replace meanwhile.
    const std::optional<QDate> current = _day;
    const Json shortcuts = _dateShortcuts;
    std::function<QWidget*(FocusRoute*)> builder = [current, shortcuts](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("store-order-date-dialog"));
        surface->setFixedSize(700, 520);
        // The same width as the fixed size above; change the two together.
        surface->setProperty(FocusRoute::kMaxWidthProperty, 700);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        QLabel* title = plainLabel(QStringLiteral("Pour quelle date ?"));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
        layout->addWidget(title);
        // The picker calls back later, on a tap, when the route may already be gone. The QPointer
        // is null by then, so the tap is ignored.
        QPointer<FocusRoute> guard(route);
        layout->addWidget(new OrderDatePicker(current, shortcuts, [guard](QDate day) {
            if (guard)
                guard->closeWith(day);
        }), 1);
        return surface;
    };
    QCoro::Task<std::optional<QDate>> picking = showCaisseDialog<QDate>(std::move(builder), this);
    const std::optional<QDate> day = co_await guarded(this, std::move(picking));
    if (day)
        setDay(*day);
}

// Each early return before the request leaves the form open with its reason in _error, apart from
// the first test, which only repeats what the button's state already demands. _savedOrder blocks a
// second save once one has succeeded.
QCoro::Task<void> StoreOrderDialog::_save(WriteHandle write)
{
    if (!_client || !_day || _savedOrder)
        co_return;
    _error.reset();
    _redraw();
    // Sent in cents: a third decimal is refused, never rounded away.
    const typed::Reading reading = typed::read(_deposit->text(), QStringLiteral("Acompte reçu"), typed::amountRules(false));
    if (!reading.ok()) {
        _error = reading.refusal();
        _redraw();
        co_return;
    }
    // An empty field means no deposit, not an error. Otherwise the amount is read in cents: 12,50
    // gives 1250.
    const std::optional<qint64> deposit = reading.isEmpty() ? std::optional<qint64>(0) : reading.scaled(2);
    // The deposit must stay strictly below the total: for a cart of 2000 cents, 1999 passes and
    // 2000 is refused. An amount that has no value in cents is refused with the same text.
    if (!deposit || *deposit >= _cart.ttcMinor()) {
        _error = QStringLiteral("L’acompte doit être inférieur au total de la commande.");
        _redraw();
        co_return;
    }
    // Copied before the first wait, so that the request and the ticket describe the same client,
    // day and note whatever happens to the members while the server answers.
    const qint64 depositMinor = *deposit;
    const Json client = *_client;
    const QDate day = *_day;
    const QString note = _note->toPlainText().trimmed();

    Json customer = Json::object();
    customer["id"] = json::str(json::textOf(json::at(client, "id")));
    customer["name"] = json::str(clientName(client));
    // Email and phone are left out when empty instead of being sent as blank text.
    const Json& email = json::at(client, "email");
    if (email.is_string() && !email.get<std::string>().empty())
        customer["email"] = email;
    if (const QString phone = clientPhone(client); !phone.isEmpty())
        customer["phone"] = json::str(phone);
    Json body = Json::object();
    body["order_uuid"] = json::str(_orderUuid);
    body["store_uuid"] = json::str(_storeUuid);
    body["for_date"] = json::str(day.toString(QStringLiteral("yyyy-MM-dd")));
    body["customer"] = customer;
    body["seller_name"] = json::str(_sellerName);
    if (!note.isEmpty())
        body["note"] = json::str(note);
    // The amount and its method travel together: without a deposit neither is sent, even though a
    // method is selected in the box.
    if (depositMinor > 0) {
        body["deposit_minor"] = depositMinor;
        body["deposit_method"] = json::str(_depositMethod);
    }
    Json lines = Json::array();
    for (const CartLine& line : _cart.lines()) {
        Json entry = Json::object();
        entry["product_uuid"] = json::str(line.product().uuid);
        // The cart counts in thousandths, the server gets units: 1250 becomes 1.25.
        entry["quantity"] = double(line.quantityMillis()) / 1000.0;
        lines.push_back(entry);
    }
    body["lines"] = lines;

    // The order matters: if the uuid went out before being kept, a till restarted after a lost
    // answer would send the same cart under a new uuid. When keeping fails, nothing is sent. Once
    // kept, later tries in this dialog skip the step.
    if (!_orderUuidKept) {
        // Kept with the cart before it goes out: the next try sends it again.
        try {
            QCoro::Task<void> keeping = _keepOrderUuid(_orderUuid);
            co_await guarded(this, std::move(keeping));
            _orderUuidKept = true;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            _error = kKeyNotKeptText;
                _redraw();
            co_return;
        }
    }
    try {
        QCoro::Task<Json> saving = TerminalOrdersService(_api).saveQuickOrder(write, std::nullopt, body);
        const Json data = co_await guarded(this, std::move(saving));
        // The uuid is needed by the done view to send the confirmation. An answer without it
        // counts as a failure, so the form stays open and a new try carries the same order uuid.
        if (!data.is_object() || !json::at(data, "uuid").is_string())
            throw FormatException(QStringLiteral("uuid"));
        QuickOrderTicket ticket;
        ticket.storeName = json::optText(data, "store_name").value_or(_storeName);
        ticket.orderNumber = json::optText(data, "order_number").value_or(QString());
        ticket.dateLabel = longDate(day);
        ticket.customerName = clientName(client);
        ticket.customerPhone = clientPhone(client);
        ticket.note = note;
        ticket.sellerName = _sellerName;
        for (const CartLine& line : _cart.lines())
            ticket.lines.append({_quantityText(double(line.quantityMillis()) / 1000.0), line.product().name});
        // The server's total is the one printed. The cart's total, shown as "indicatif" in the
        // form, stands in only when the answer has no usable number.
        const Json& total = json::at(data, "total_minor");
        ticket.totalMinor = total.is_number() ? checked::truncated(total.get<double>()).value_or(_cart.ttcMinor()) : _cart.ttcMinor();
        ticket.takenAt = Clock::now();
        ticket.showPrices = _showTicketPrices;
        // _showDone() reads _savedOrder and creates _reprint, and _print() reads _ticket, so both
        // members are set before the view is built and the print starts after it.
        _savedOrder = data;
        _ticket = ticket;
        _showDone();
        // Zero or fewer copies means no automatic print; the reprint button still prints one. The
        // print runs as a press of its own on the reprint button, so the save does not wait for
        // the printer.
        if (_ticketCopies > 0) {
            const int copies = int(_ticketCopies);
            runPress(_reprint, this, [this, copies] { return _print(copies); }, _printPress());
        }
    } catch (const Cancelled&) {
        // Passed on before the general handler below, which would otherwise show a cancellation as
        // a lost connection.
        throw;
    } catch (const ApiFailure& failure) {
        const auto& errors = failure.errors();
        // An unknown outcome is kept apart from a refusal because the order may exist already, and
        // the seller is told that sending it again is the way on. For a refusal, the first
        // detailed message is preferred to the general one.
        if (isOutcomeUnknown(failure))
            _error = kUnansweredText;
        else
            _error = !errors.isEmpty() && !errors.first().isEmpty() ? errors.first().first() : failure.message();
    } catch (...) {
        _error = kOrderDialogOfflineText;
    }
    // After a success this takes the done view's branch of _redraw(); after a failure it shows the
    // error in the form.
    _redraw();
}

// The ticket's prints are one press: one at a time, the reprint waiting.
PressOptions StoreOrderDialog::_printPress()
{
    return {.unknown = AfterUnknown::nothingToRead("a ticket goes to the printer and leaves nothing to read back"),
            .key = kStoreOrderPrint,
            .busy = [this](bool) { _redraw(); }};
}

// The printer's answer, a success or a failure, is drawn in the done view.
QCoro::Task<void> StoreOrderDialog::_print(int copies)
{
    if (!_ticket)
        co_return;
    // Checked before printing so that a till without a printer gets its own message and not the
    // one about an unreachable printer. printEnded is still emitted, so a listener sees this
    // attempt end too.
    if (!_printService.config().enabled()) {
        _printMessage = QStringLiteral("Aucune imprimante de tickets n’est réglée.");
        _redraw();
        emit printEnded();
        co_return;
    }
    // The previous result is hidden first, so an old "Ticket imprimé." cannot be taken for the
    // answer to the print now running.
    _printMessage.reset();
    _redraw();
    try {
        QCoro::Task<void> printing = _printService.printQuickOrder(*_ticket, copies);
        co_await guarded(this, std::move(printing));
        _printMessage = copies < 2 ? QStringLiteral("Ticket imprimé.")
                                   : QString::number(copies) + QStringLiteral(" tickets imprimés.");
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _printMessage = QStringLiteral("Imprimante injoignable. Vérifie qu’elle est allumée puis réimprime.");
    }
    _redraw();
    emit printEnded();
}

// Called once, after a successful save, with _savedOrder, _client and _day all set, since they are
// dereferenced without a test. The form is hidden and not deleted: the save that called this is
// still running on its button, and the members still point to its fields.
void StoreOrderDialog::_showDone()
{
    _formView->hide();
    const Json& data = *_savedOrder;
    _doneView = new QWidget;
    _doneView->setObjectName(QStringLiteral("store-order-done-view"));
    auto* layout = new QVBoxLayout(_doneView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* title = plainLabel(QStringLiteral("Commande ") + json::optText(data, "order_number").value_or(QString()));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel* summary = plainLabel(clientName(*_client) + QStringLiteral(" · ") + longDate(*_day));
    summary->setAlignment(Qt::AlignHCenter);
    layout->addWidget(summary);
    _printLine = plainLabel(QString());
    _printLine->setObjectName(QStringLiteral("store-order-print-message"));
    _printLine->setAlignment(Qt::AlignHCenter);
    layout->addWidget(_printLine);
    _reprint = new QPushButton(materialIcon(QStringLiteral("print"), 18, TiskrelTheme::colors(this).primary),
                               QStringLiteral("Réimprimer le ticket"));
    _reprint->setObjectName(QStringLiteral("store-order-reprint"));
    TiskrelTheme::setVariant(_reprint, QStringLiteral("outlined"));
    // Uses the same press options as the automatic print, and therefore the same key, which is
    // what keeps the two from overlapping.
    onPressRun(_reprint, this, [this] { return _print(1); }, _printPress());
    auto* reprintRow = new QHBoxLayout;
    reprintRow->addStretch();
    reprintRow->addWidget(_reprint);
    reprintRow->addStretch();
    layout->addLayout(reprintRow);
    layout->addWidget(new OrderConfirmationSender(_api, json::text(data, "uuid"), [] {}));
    auto* done = new QPushButton(QStringLiteral("Terminer"));
    done->setObjectName(QStringLiteral("store-order-done"));
    TiskrelTheme::setVariant(done, QStringLiteral("filled"));
    // The only place that closes this dialog with true; "Annuler" closes it with false.
    connect(done, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->closeWith(true);
    });
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch();
    doneRow->addWidget(done);
    layout->addLayout(doneRow);
    // The cast relies on the constructor having given the dialog a QVBoxLayout. Adding the view
    // also makes the dialog its parent.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(_doneView);
}

// Safe to call at any time after the constructor has built the form, as it only reads members. A
// method that changes one of them calls this afterwards instead of touching the widgets itself.
void StoreOrderDialog::_redraw()
{
    // Once the done view exists the form is out of sight, so only the print message is updated.
    // The message line appears and disappears, which changes the height, hence the new layout of
    // the route.
    if (_doneView) {
        _printLine->setText(_printMessage.value_or(QString()));
        _printLine->setVisible(_printMessage.has_value());
        if (_route)
            _route->relayout();
        return;
    }
    _clientRow->setText(_client ? clientName(*_client) : QStringLiteral("Choisir le client"));
    const QString contact = _client ? clientContact(*_client) : QString();
    _clientContact->setText(contact);
    _clientContact->setVisible(!contact.isEmpty());
    _dayRow->setText(_day ? longDate(*_day) : QStringLiteral("Choisir la date"));
    // "Annuler" is disabled with the fields, so the dialog cannot be left through it while the
    // order is on its way.
    for (QWidget* control : std::initializer_list<QWidget*>{_clientRow, _dayRow, _deposit, _method, _note, _cancel})
        control->setEnabled(!saving());
    // The same two conditions as at the start of _save(): a client and a day.
    setPressEnabled(_saveButton, _client && _day);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
}

OrdersToPayDialog::OrdersToPayDialog(CaisseApi& api, FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _route(route)
{
    setObjectName(QStringLiteral("store-orders-dialog"));
    setFixedWidth(560);
    setProperty(FocusRoute::kMaxWidthProperty, 560);
    QVBoxLayout* layout = orderDialogColumn(this);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("event"), QStringLiteral("Commandes à encaisser")));
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("store-orders-search"));
    _search->setPlaceholderText(QStringLiteral("N° de commande, client ou téléphone…"));
    _search->addAction(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(this).onSurfaceVariant),
                       QLineEdit::LeadingPosition);
    layout->addWidget(_search);
    _debounce.setSingleShot(true);
    // Each change restarts the single-shot timer, so a fast typist causes one search after the
    // last key and not one per key. The text is read when the timer fires.
    connect(_search, &QLineEdit::textChanged, this, [this] { _debounce.start(kSearchDebounce.value()); });
    connect(&_debounce, &QTimer::timeout, this, [this] { launch(this, _load(_search->text().trimmed())); });

    layout->addWidget(orderDialogScroll(&_body, 380, 520, 8));
    layout->addLayout(orderDialogCloseRow(QStringLiteral("store-orders-close"), _route));
    // Draws the busy bar, since nothing has been answered yet, before the unfiltered list is
    // requested.
    _redraw();
    _search->setFocus();
    launch(this, _load(QString()));
}

QString OrdersToPayDialog::_dateLabel(const Json& forDate, const QDate& today)
{
    const std::optional<QDate> day = storeOrderDay(forDate);
    if (!day)
        return {};
    // Calendar days: a day of 23 or 25 hours still counts as one.
    const qint64 days = today.daysTo(*day);
    if (days == 0)
        return QStringLiteral("aujourd’hui");
    if (days == 1)
        return QStringLiteral("demain");
    return days < 0 ? longDate(*day) + QStringLiteral(" (en retard)") : longDate(*day);
}

// The pages are gathered in a local array and reach the members only when all of them are read, so
// a failure halfway does not leave a partial list that looks complete.
QCoro::Task<void> OrdersToPayDialog::_load(QString query)
{
    try {
        // Every page, up to a bound: an order to pay may sit on any of them.
        Json orders = Json::array();
        bool beyond = false;
        // Starts at 1 so that the first page is always requested; each answer then gives the real
        // number. With 35 pages and a bound of 20, pages 1 to 20 are read and page 21 sets beyond;
        // with exactly 20 the loop ends by itself and beyond stays false.
        qint64 lastPage = 1;
        for (int page = 1; page <= lastPage; ++page) {
            if (page > kPages) {
                beyond = true;
                break;
            }
            QCoro::Task<OpenQuickOrdersPage> loading = TerminalOrdersService(_api).openQuickOrdersPage(query, page);
            const OpenQuickOrdersPage read = co_await guarded(this, std::move(loading));
            // The search text changed while this page was loading, so the result is dropped and
            // the remaining pages are not requested. The members stay as they are and listEnded is
            // not emitted; the change has started the timer for a newer search.
            if (_search->text().trimmed() != query)
                co_return;
            lastPage = read.lastPage;
            for (const Json& order : read.orders)
                orders.push_back(order);
        }
        _error.reset();
        _orders = std::move(orders);
        _beyond = beyond;
        _answered = true;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // _orders keeps the last complete list, but _redraw() shows the error in its place until a
        // load succeeds.
        _error = orderDialogFailure(std::current_exception());
    }
    _redraw();
    emit listEnded();
}

// Rebuilds the whole body from the members. The order of the tests counts: an error comes before
// everything else, and an empty list may be announced only after an answer, otherwise the first
// load would claim there are no orders.
void OrdersToPayDialog::_redraw()
{
    orderDialogClear(_body);
    if (_error) {
        _body->addWidget(orderDialogError(*_error, this));
    } else if (!_answered) {
        _body->addWidget(orderDialogRing());
    } else if (_orders.empty()) {
        _body->addWidget(orderDialogMuted(QStringLiteral("Aucune commande à encaisser.")));
    } else {
        // Read once for all rows, so that a redraw around midnight does not label two orders
        // against different days.
        const QDate today = Clock::now().date();
        bool first = true;
        for (const Json& order : _orders) {
            if (!first) {
                auto* line = new QFrame;
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Plain);
                _body->addWidget(line);
            }
            first = false;
            auto* entry = new QWidget;
            entry->setObjectName(QStringLiteral("store-order-") + json::text(order, "uuid"));
            auto* row = new QHBoxLayout(entry);
            row->setContentsMargins(4, 6, 4, 6);
            auto* texts = new QVBoxLayout;
            QLabel* title = plainLabel(json::text(order, "order_number", QStringLiteral("Commande")) +
                                       QStringLiteral(" · ") + json::text(order, "customer_name", QStringLiteral("Client")));
            title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
            texts->addWidget(title);
            texts->addWidget(orderDialogMuted(QStringLiteral("Pour ") + _dateLabel(json::at(order, "for_date"), today)));
            QStringList lines;
            const Json& orderLines = json::at(order, "lines");
            if (orderLines.is_array())
                for (const Json& line : orderLines) {
                    // A line without a readable quantity is shown as 1. A quantity of 1.25 is
                    // written "1,25 × " before the description.
                    const std::optional<double> quantity = json::doubleOf(json::at(line, "quantity"));
                    lines << StoreOrderDialog::_quantityText(quantity.value_or(1)) + QStringLiteral(" × ") +
                                 json::text(line, "description");
                }
            texts->addWidget(orderDialogMuted(lines.join(QStringLiteral(", "))));
            const QString note = json::text(order, "note");
            if (!note.isEmpty())
                texts->addWidget(orderDialogMuted(QStringLiteral("Remarque : ") + note));
            row->addLayout(texts, 1);
            auto* pay = new QPushButton(QStringLiteral("Encaisser"));
            pay->setObjectName(QStringLiteral("store-order-pay-") + json::text(order, "uuid"));
            TiskrelTheme::setVariant(pay, QStringLiteral("filled"));
            // The order is captured by value, because the loop's reference would dangle once a
            // later search replaces _orders. This copy is what openStoreOrdersToPay() returns.
            connect(pay, &QPushButton::clicked, this, [this, order] {
                if (_route)
                    _route->closeWith(order);
            });
            row->addWidget(pay, 0, Qt::AlignVCenter);
            _body->addWidget(entry);
        }
        if (_beyond) {
            QLabel* more = orderDialogMuted(kBeyondText);
            more->setObjectName(QStringLiteral("store-orders-beyond"));
            _body->addWidget(more);
        }
    }
    // Takes up the spare height, so that a short list stays at the top of the scrolling body.
    _body->addStretch();
}

QCoro::Task<bool> openStoreOrderCreation(QWidget* context, CaisseApi& api, CaisseConfig config, Cart cart,
                                         PrintService& printService, QString sellerName, QString storeName,
                                         QString storeUuid, StoreOrderKey key)
{
    // The cart and the configuration are copied into the dialog, so later changes to the caller's
    // cart do not reach the order. The api and the print service are held by reference and must
    // outlive the dialog.
    std::function<QWidget*(FocusRoute*)> builder = [&api, config, cart, &printService, sellerName, storeName, storeUuid,
                                                    key](FocusRoute* route) -> QWidget* {
        return new StoreOrderDialog(api, config, cart, printService, sellerName, storeName, storeUuid, route, nullptr, key);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context, false);
    const std::optional<bool> saved = co_await std::move(showing);
    // A dialog that ends without a value counts as not saved.
    co_return saved.value_or(false);
}

QCoro::Task<std::optional<Json>> openStoreOrdersToPay(QWidget* context, CaisseApi& api)
{
    std::function<QWidget*(FocusRoute*)> builder = [&api](FocusRoute* route) -> QWidget* {
        return new OrdersToPayDialog(api, route);
    };
    QCoro::Task<std::optional<Json>> showing = showCaisseDialog<Json>(std::move(builder), context);
    co_return co_await std::move(showing);
}
