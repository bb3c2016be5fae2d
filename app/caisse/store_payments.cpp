/*
 * Builds the settings page for the payment setup of one store, together with the dialog that adds,
 * changes or deletes a cash machine. The page keeps the last JSON answer in _data and the method
 * choice being edited in _own and _chosen; _redraw throws the widgets away and builds them again
 * from that state. Changes to methods, tills and terminals go through _write, which redraws with
 * the controls held back, sends, then reads the page again. The dialog does its own write and
 * hands back a result, after which the page tells the outcome and reloads.
 */
#include "caisse/store_payments.h"

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/back_office/caisse_back_office_service.h"
#include "caisse/services/cash_machine/cashdro_config.h"
#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_controls.h"
#include "core/settings_kit/settings_field.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/settings_kit/settings_paths.h"
#include "core/settings_kit/settings_rows.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "core/utils/url_utils.h"
#include "core/utils/typed_number.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The page's writes are one action: one at a time.
const QString& paymentsWriteAction()
{
    // This one string ties three places together: the press options of the controls, isBusy() and
    // the redraw when a write ends. A control started under another key would neither hold back
    // the others nor be held back by them.
    static const QString key = QStringLiteral("store-payments-write");
    return key;
}


using Service = std::shared_ptr<const BusinessSettingsService>;

// Two fields side by side from kSideBySideFrom wide, else one under the other.
class StorePaymentsPair : public QWidget {
public:
    // The pair starts stacked and takes its real direction from the first resize event. Adding the
    // two widgets to the layout makes them children of the pair, whatever parent they had before.
    StorePaymentsPair(QWidget* left, QWidget* right, QWidget* parent) : QWidget(parent)
    {
        _layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(12);
        _layout->addWidget(left, 1);
        _layout->addWidget(right, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A width equal to the limit already counts as wide. The direction is changed only when it
        // differs, so ordinary resizing does not ask for a new layout each time.
        const auto direction =
            event->size().width() >= StorePaymentsPage::kSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_layout->direction() != direction)
            _layout->setDirection(direction);
    }

private:
    QBoxLayout* _layout;
};

// A titled block, always open.
QWidget* paymentsSection(const QString& title, QWidget* action, const QList<QWidget*>& children)
{
    // The title takes the spare width, which pushes the optional action to the right edge. A null
    // action is skipped; the terminals section relies on this when there is nothing to add. The
    // children are stacked in list order and become children of the card through its layout.
    auto* card = new QWidget();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->addWidget(settingsTitleLabel(title, card), 1);
    if (action)
        header->addWidget(action);
    column->addLayout(header);
    for (QWidget* child : children)
        column->addWidget(child);
    return new SettingsSurface(card);
}

// The layout moves the input under the new box, so a caller may create it with another parent
// first, as the till rows and the dialog do.
QWidget* paymentsLabelled(const QString& label, QWidget* input, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(settingsRoleText(label, QStringLiteral("label"), box));
    lines->addWidget(input);
    return box;
}

// Rows of the box match the choices index for index. The till rows depend on this: the index told
// by the box is used directly on the same list to find the chosen id.
QComboBox* paymentsChoiceBox(const QString& key, const QList<StoreTillChoice>& choices, const std::optional<QString>& current,
                             QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    for (const StoreTillChoice& choice : choices)
        box->addItem(choice.text, choice.id ? QVariant(*choice.id) : QVariant());
    // QComboBox has no call to disable a single entry, so it is done on the item of its default
    // model. Such an entry stays visible, which lets the user see which till holds the terminal,
    // but can't be picked.
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        for (int index = 0; index < choices.size(); ++index)
            if (!choices[index].selectable)
                model->item(index)->setEnabled(false);
    // Index 0 is the fallback when no id matches; both choice builders put "Aucun" there. With
    // choices (none, 5, 7), a current id of 7 selects index 2, while no current id equals the
    // empty id of index 0. Setting the index from code does not emit activated, so filling the box
    // starts no write.
    int selected = 0;
    for (int index = 0; index < choices.size(); ++index)
        if (choices[index].id == current)
            selected = index;
    box->setCurrentIndex(selected);
    return box;
}

// A null and an empty text both mean "nothing linked", so callers have a single empty case to
// compare with the id of "Aucun".
std::optional<QString> paymentsOptionalId(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = settingsValueText(value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The cash-machine dialog.

_CashMachineDialog::_CashMachineDialog(std::optional<Json> machine, CashMachineWrite write, QWidget* parent)
    : QWidget(parent), _machine(std::move(machine)), _write(std::move(write))
{
    setObjectName(QStringLiteral("cashdro-dialog"));
    // Without a machine the fields are read from an empty object, so creation and editing share
    // the code below.
    const Json given = _machine ? settingsMap(*_machine) : Json::object();
    // The first two switches need an explicit true to be on. The third works the other way round:
    // anything but an explicit false counts as enabled, so a machine whose answer lacks the field
    // shows as active.
    _https = json::at(given, "use_https") == Json(true);
    _manual = json::at(given, "allow_manual_cash") == Json(true);
    _enabled = json::at(given, "enabled") != Json(false);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    // The till's own defaults, told in the hints.
    const CashdroConfig defaults;
    _name = _line(QStringLiteral("cashdro-name"), QStringLiteral("Nom"), QString(), json::text(given, "name"));
    _host = _line(QStringLiteral("cashdro-host"), QStringLiteral("Adresse sur le réseau"), QStringLiteral("192.168.1.40"),
                  json::text(given, "host"));
    // The default port is a placeholder, not a value. Left empty, the field yields no number and
    // _body() leaves "port" out; the delay further down works the same way.
    _port = _line(QStringLiteral("cashdro-port"), QStringLiteral("Port"), QString::number(defaults.port),
                  settingsValueText(json::at(given, "port")));
    _port->setInputMethodHints(Qt::ImhDigitsOnly);
    _user = _line(QStringLiteral("cashdro-user"), QStringLiteral("Utilisateur"), QString(), json::text(given, "username"));
    // A stored password is never shown.
    _password = _line(QStringLiteral("cashdro-password"), QStringLiteral("Mot de passe"),
                      isEditing() ? QStringLiteral("Inchangé si vide") : QString(), QString());
    _password->setEchoMode(QLineEdit::Password);
    _pos = _line(QStringLiteral("cashdro-pos"), QStringLiteral("Identifiant POS"), QString(), settingsValueText(json::at(given, "pos_id")));
    _timeout = _line(QStringLiteral("cashdro-timeout"), QStringLiteral("Délai de réponse (secondes)"), QString::number(defaults.timeoutSeconds),
                     settingsValueText(json::at(given, "timeout_seconds")));
    _timeout->setInputMethodHints(Qt::ImhDigitsOnly);
    // The callback stores the new state in the dialog's field, then hands it to the switch. It
    // finds the switch by object name because the pointer is not yet set while the constructor's
    // own arguments are being built. The key must therefore be unique within the dialog and be
    // given to the line as its name.
    const auto toggle = [this](const QString& key, const QString& title, bool* value) {
        auto* line = new SettingsSwitchLine(title, QString(), [value, this, key](bool on) {
            *value = on;
            if (auto* self = findChild<SettingsSwitchLine*>(key))
                self->setValue(on);
        }, this);
        line->setObjectName(key);
        line->setValue(*value);
        _column->addWidget(line);
    };
    toggle(QStringLiteral("cashdro-https"), QStringLiteral("Connexion HTTPS"), &_https);
    toggle(QStringLiteral("cashdro-manual"), QStringLiteral("Espèces manuelles si le monnayeur ne répond pas"), &_manual);
    if (isEditing())
        toggle(QStringLiteral("cashdro-active"), QStringLiteral("Actif"), &_enabled);

    // Deleting is offered just for an existing machine that no till uses; a missing or empty
    // "tills" counts as unused. Otherwise no button is made, and actions() leaves it out.
    const Json& tills = json::at(given, "tills");
    if (isEditing() && (!tills.is_array() || tills.empty())) {
        _delete = settingsButton(QStringLiteral("Supprimer"), QStringLiteral("cashdro-delete"), QStringLiteral("text"), this);
        // A deletion carries an empty body, and the form is not checked: unfinished typing in the
        // fields does not stand in its way.
        connect(_delete, &QPushButton::clicked, this, [this] { _send(_MachineResult{Json::object(), true}); });
    }
    _cancel = settingsButton(QStringLiteral("Annuler"), QStringLiteral("cashdro-cancel"), QStringLiteral("text"), this);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _save = settingsButton(QStringLiteral("Enregistrer"), QStringLiteral("cashdro-save"), QStringLiteral("filled"), this);
    connect(_save, &QPushButton::clicked, this, [this] {
        // When a field is refused, _body() has already shown the messages, so the click just ends
        // here and the dialog stays open with what was typed.
        std::optional<Json> body = _body();
        if (!body)
            return;
        _send(_MachineResult{std::move(*body), false});
    });
}

// Saving and deleting both end here; the deleted flag in the result tells the write function which
// one is meant. Without a write function nothing is sent and the dialog stays as it is.
void _CashMachineDialog::_send(_MachineResult result)
{
    if (!_write)
        return;
    // The step holds its own copies of the function and the result, so it does not reach back into
    // the dialog's fields while the write runs.
    const CashMachineWrite write = _write;
    WriteStep<QCoro::Task<void>()> step = [write, result](WriteHandle handle) { return write(handle, result); };
    launch(this, dialogSaveThenClose(this, result, std::move(step),
                                     {.unknown = AfterUnknown::notOfferedAgain("a cash machine has no key to look it up by; the list reads again once the dialog closes")}));
}

// Builds a labelled field and, under it, a hidden message. The two are tied by name: the message
// is called key plus "-message", and _body() finds it that way, so both names must change
// together. Fields appear in the order of the calls, since each one is appended to the column.
QLineEdit* _CashMachineDialog::_line(const QString& key, const QString& label, const QString& hint, const QString& text)
{
    auto* line = new QLineEdit(text, this);
    line->setObjectName(key);
    line->setPlaceholderText(hint);
    _column->addWidget(paymentsLabelled(label, line, this));
    QLabel* message = settingsRoleText(QStringLiteral("Obligatoire"), QStringLiteral("error"), this, key + QStringLiteral("-message"));
    message->hide();
    _column->addWidget(message);
    return line;
}

// The title comes from the stored machine, not from the name field, so it does not follow what is
// being typed.
QString _CashMachineDialog::title() const
{
    return isEditing() ? json::text(*_machine, "name") : QStringLiteral("Nouveau monnayeur");
}

// The buttons belong to the dialog's logic but are placed by the frame around it: askCashMachine
// passes this list to FocusDialog. Deletion comes first when there is one, saving last.
QList<QWidget*> _CashMachineDialog::actions() const
{
    QList<QWidget*> buttons;
    if (_delete)
        buttons.append(_delete);
    buttons.append(_cancel);
    buttons.append(_save);
    return buttons;
}

QLineEdit* _CashMachineDialog::field(const QString& key) const { return findChild<QLineEdit*>(key); }

// Checks the form and turns it into the body to send, or returns nothing if a field is refused.
// The checks run to the end before the decision, so the user sees the refused fields together
// rather than one per attempt.
std::optional<Json> _CashMachineDialog::_body()
{
    bool valid = true;
    // Blanks are trimmed before the test, so a name made of spaces counts as empty. The message is
    // set in both directions: a field corrected since the last attempt loses its message here.
    const auto required = [this, &valid](QLineEdit* line, bool needed) {
        const bool empty = needed && line->text().trimmed().isEmpty();
        if (auto* message = findChild<QLabel*>(line->objectName() + QStringLiteral("-message")))
            message->setVisible(empty);
        valid = valid && !empty;
    };
    required(_name, true);
    required(_host, true);
    required(_user, true);
    // A new machine needs a password. When editing, an empty field means the stored one is kept,
    // and the body then has no "password" key.
    required(_password, !isEditing());
    // Whole numbers read by the kit's reader: a typo is refused under its
    // field, never sent as no value (the machine's default).
    const auto whole = [this, &valid](QLineEdit* line, const QString& label, typed::Rules rules) -> std::optional<qint64> {
        // These two settings override what the caller passed: no decimals, and an empty field is
        // accepted. An empty field thus reads as valid with no number, which is different from a
        // typo, which is refused.
        rules.decimals = 0;
        rules.required = false;
        const typed::Reading reading = typed::read(line->text(), label, rules);
        if (auto* message = findChild<QLabel*>(line->objectName() + QStringLiteral("-message"))) {
            // The label was created with the text for a missing value, so the reader's own refusal
            // replaces it when there is one, and the original text is put back once the field
            // reads well.
            message->setText(reading.ok() ? QStringLiteral("Obligatoire") : reading.refusal());
            message->setVisible(!reading.ok());
        }
        valid = valid && reading.ok();
        return reading.whole();
    };
    // For the port, 8080 is accepted and sent as a number, 70000 is above 65535 and refused under
    // the field, and an empty field adds no "port" key. The delay gets no bounds of its own here.
    const std::optional<qint64> port = whole(_port, QStringLiteral("Port"), {.min = exact::Decimal::of(1), .max = exact::Decimal::of(65535)});
    const std::optional<qint64> timeout = whole(_timeout, QStringLiteral("Délai de réponse"), {});
    if (!valid)
        return std::nullopt;
    Json body = Json::object();
    body["name"] = json::str(_name->text().trimmed());
    body["host"] = json::str(_host->text().trimmed());
    if (port)
        body["port"] = *port;
    body["use_https"] = _https;
    body["username"] = json::str(_user->text().trimmed());
    // Sent exactly as typed, and only when typed.
    if (!_password->text().isEmpty())
        body["password"] = json::str(_password->text());
    const QString pos = _pos->text().trimmed();
    // An emptied identifier is sent as an explicit null, unlike the port and the delay, whose keys
    // are left out when empty. It is sent as text even when it looks like a number.
    body["pos_id"] = pos.isEmpty() ? Json(nullptr) : Json(json::str(pos));
    if (timeout)
        body["timeout_seconds"] = *timeout;
    body["allow_manual_cash"] = _manual;
    if (isEditing())
        body["enabled"] = _enabled;
    return body;
}

// Opens the dialog and waits for its result; the caller gets an empty value when it closes without
// one. The write itself happens inside the dialog, before the result is returned.
QCoro::Task<std::optional<_MachineResult>> askCashMachine(QWidget* context, std::optional<Json> machine, CashMachineWrite write)
{
    // The builder owns copies of the machine and the write function, so it can be called whenever
    // the dialog is actually put on screen.
    std::function<QWidget*(FocusRoute*)> builder = [machine, write](FocusRoute*) -> QWidget* {
        auto* body = new _CashMachineDialog(machine, write);
        auto* dialog = new FocusDialog(body->title(), body, body->actions(), _CashMachineDialog::kWidth);
        dialog->setObjectName(QStringLiteral("cashdro-dialog-frame"));
        return dialog;
    };
    co_return co_await showCaisseDialog<_MachineResult>(std::move(builder), context);
}

// The page.

void openStorePayments(QWidget* context, QString storeId, QString storeName, std::shared_ptr<const BusinessSettingsService> service)
{
    settingsPushPage(context, new StorePaymentsPage(std::move(service), std::move(storeId), std::move(storeName)));
}

StorePaymentsPage::StorePaymentsPage(std::shared_ptr<const BusinessSettingsService> service, QString storeId, QString storeName,
                                     QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Paiements"), nullptr, parent),
      _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>()),
      _storeId(std::move(storeId)),
      _storeName(std::move(storeName))
{
    // By now a null service has been replaced with a default one, so the rest of the page uses
    // _service without testing it.
    setObjectName(QStringLiteral("store-payments-page"));
    setEyebrow(_storeName);
    setIcon(QStringLiteral("credit_card"));
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QWidget();
    auto* centred = new TiskrelMaxWidthLayout(kMaxWidth, outer);
    auto* inner = new QWidget(outer);
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(16, 16, 16, 16);
    _column->setSpacing(0);
    centred->addWidget(inner);
    scroll->setWidget(outer);
    setBody(scroll);
    // First drawing, before any answer exists. It needs _column, so it can't move above the layout
    // code.
    _redraw();
    // The controls drawn while a write ran wait for it: once it ended they
    // are drawn again, offered.
    onPressRunning(this, paymentsWriteAction(), this, [this](bool running) {
        // The start of a write is not handled here because _write redraws by itself as its first
        // step.
        if (!running)
            _redraw();
    });
    // The methods are switched on and off, not typed: the chosen set is compared.
    TiskrelLeaveGuard::trackState(this, [this] { return !isBusy() && _takenMethods && _methodsBody().dump() != *_takenMethods; });
    // Starts the first read. Until it succeeds _takenMethods is empty, so the leave guard sees no
    // unsaved change.
    launch(this, _reload());
}

// A code that is not in the table is shown as it is, so a method the table does not list still
// gets a readable chip and line.
QString StorePaymentsPage::_methodText(const QString& code)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("cash"), QStringLiteral("Espèces")},
        {QStringLiteral("bancontact"), QStringLiteral("Bancontact")},
        {QStringLiteral("card"), QStringLiteral("Carte bancaire")},
        {QStringLiteral("gift_card"), QStringLiteral("Carte cadeau")},
        {QStringLiteral("cashdro"), QStringLiteral("Espèces (CashDro)")},
    };
    return texts.value(code, code);
}

// Joins the texts in the order received: "cash" and "card" give "Espèces, Carte bancaire".
// Anything but an array gives an empty text.
QString StorePaymentsPage::_methodsText(const Json& codes)
{
    QStringList texts;
    if (codes.is_array())
        for (const Json& code : codes)
            texts.append(_methodText(settingsValueText(code)));
    return texts.join(QStringLiteral(", "));
}

// Lists the terminals a till may take, after "Aucun". A terminal held by another till is listed
// with that till's name but can't be chosen, since a terminal serves one till at a time here. The
// answer names the holder by its text, so it is compared with the till's name and not with its id.
QList<StoreTillChoice> StorePaymentsPage::_terminalChoices(const Json& data, const Json& till)
{
    QList<StoreTillChoice> choices{{std::nullopt, QStringLiteral("Aucun"), true}};
    const std::optional<QString> current = paymentsOptionalId(json::at(till, "payment_terminal_id"));
    const QString tillName = json::text(till, "name");
    for (const Json& terminal : json::objectsAt(data, "terminals")) {
        const QString id = settingsValueText(json::at(terminal, "id"));
        // A disabled terminal is hidden unless this till already uses it. Without that exception
        // the box would fall back to "Aucun" and misreport the current link.
        if (json::at(terminal, "enabled") != Json(true) && current != id)
            continue;
        const Json& holder = json::at(terminal, "till");
        const QString name = json::text(terminal, "name");
        // For a till called "Bar", a terminal that is free or held by "Bar" can be chosen, while
        // one held by "Salle" reads "name · Salle" and is greyed out.
        if (holder.is_null() || settingsValueText(holder) == tillName)
            choices.append({id, name, true});
        else
            choices.append({id, name + QStringLiteral(" · ") + settingsValueText(holder), false});
    }
    return choices;
}

// Unlike terminals, machines are offered without looking at who uses them, since several tills may
// be linked to one. A disabled machine is kept just for the till that already has it.
QList<StoreTillChoice> StorePaymentsPage::_machineChoices(const Json& data, const Json& till)
{
    QList<StoreTillChoice> choices{{std::nullopt, QStringLiteral("Aucun"), true}};
    const std::optional<QString> current = paymentsOptionalId(json::at(till, "cash_machine_id"));
    for (const Json& machine : json::objectsAt(data, "cash_machines")) {
        const QString id = settingsValueText(json::at(machine, "id"));
        if (json::at(machine, "enabled") == Json(true) || current == id)
            choices.append({id, json::text(machine, "name"), true});
    }
    return choices;
}

QCoro::Task<void> StorePaymentsPage::_reload()
{
    // Each read takes a number so that a late answer can't overwrite a newer one. If read 1 is
    // still waiting when read 2 starts, _generation is 2, and read 1 leaves without touching the
    // page, whether it succeeded or failed.
    const quint64 generation = ++_generation;
    std::optional<Json> data;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> reading = CaisseBackOfficeService(_service).storePayments(_storeId);
        const Json answer = co_await guarded(this, std::move(reading));
        data = settingsMap(json::at(answer, "data"));
    } catch (const Cancelled&) {
        // Cancellation is passed on rather than turned into a message: it is not a failure to show
        // on the page.
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    if (generation != _generation)
        co_return;
    _loading = false;
    // On failure _data is left alone. A page that has been read once therefore keeps showing its
    // last answer, and the error view appears just when there is nothing else to draw.
    if (data) {
        ++_answers;
        _data = std::move(data);
        _error.reset();
        _takeMethods();
    } else {
        _error = std::move(failure);
    }
    _redraw();
}

// Replaces the edited choice with the recorded one; _data must be set. An array under "own" means
// the store has its own methods, and null means it follows the company. In that second case
// _chosen is filled from the inherited list, so switching to own methods starts from the company's
// set instead of an empty one.
void StorePaymentsPage::_takeMethods()
{
    const Json methods = json::objectAt(*_data, "methods");
    const Json& own = json::at(methods, "own");
    _own = own.is_array();
    _chosen.clear();
    const Json& source = !own.is_null() ? own : json::at(methods, "inherited");
    if (source.is_array())
        for (const Json& code : source)
            _chosen.append(settingsValueText(code));
    // The reference for unsaved changes is built by the same function as the body to send. Both
    // then list codes in the same order, and comparing the two texts does not depend on the order
    // in which chips were pressed.
    _takenMethods = _methodsBody().dump();
}

namespace {

// The action starts inside the write it makes, so an address it refuses
// (an invalid identifier) fails that write and is told like any other.
QCoro::Task<Json> paymentsStarted(WriteHandle write, StorePaymentsPage::Write action)
{
    // Both parameters are taken by value, so the action stays alive in this coroutine until the
    // call it started has ended.
    co_return co_await action(write);
}

// The write of the cash-machine dialog: an identifier its address refuses
// fails the write and is told in the dialog.
QCoro::Task<void> cashMachineWrite(WriteHandle write, Service service, QString storeId, std::optional<QString> machineId, _MachineResult result)
{
    // The missing identifier is tested first: without one the machine is created, whatever the
    // result says. With one, the deleted flag decides between deleting and updating.
    const CaisseBackOfficeService office(std::move(service));
    QCoro::Task<Json> writing = !machineId       ? office.createCashMachine(write, storeId, result.body)
                                : result.deleted ? office.deleteCashMachine(write, storeId, *machineId)
                                                 : office.updateCashMachine(write, storeId, *machineId, result.body);
    co_await std::move(writing);
}

} // namespace

// Every write of the page is its one action; one whose answer never came
// reads the page again, so that what was recorded shows before any control
// is offered again.
namespace {

PressOptions paymentsPress(StorePaymentsPage* page)
{
    return {.unknown = AfterUnknown::reload([page] { return page->_reload(); }), .key = paymentsWriteAction()};
}

} // namespace

// There is no flag to keep up to date: the state is asked for by the shared key, so a write
// started from one section is seen by the others.
bool StorePaymentsPage::isBusy() const { return isPressRunning(this, paymentsWriteAction()); }

// Common path of the page's own writes. If the write throws, the message, the saved callback and
// the reload below are skipped, and the error goes to the press that started it.
QCoro::Task<void> StorePaymentsPage::_write(WriteHandle write, Write action, QString success, std::function<void()> saved)
{
    // The press is already running, so this redraw builds the controls disabled for the time of
    // the write.
    _redraw();
    {
        // Lives just for this block, so that the leave guard knows of the write while it is sent
        // but no longer during the reload.
        const TiskrelLeaveGuard::Writing writing(this);
        co_await guarded(this, paymentsStarted(write, std::move(action)));
    }
    if (!success.isEmpty())
        showSnackBar(this, success);
    // Runs before the reload, so what was sent counts as saved even if the reading that follows
    // fails.
    if (saved)
        saved();
    co_await _reload();
}

// Changes the page alone; nothing is sent until the methods are saved. _chosen is kept, so
// switching off and on again brings the same chips back.
void StorePaymentsPage::_setOwn(bool own)
{
    _own = own;
    _redraw();
}

void StorePaymentsPage::_toggleMethod(const QString& code)
{
    // removeOne tells whether the code was there, which makes this a toggle: with "cash" and
    // "card" chosen, pressing "card" leaves "cash", and pressing it again adds it at the end.
    if (!_chosen.removeOne(code))
        _chosen.append(code);
    _redraw();
}

// Null under "methods" means that the store follows the company; a list means its own choice. The
// list is walked in the order of the offered choices, so with cash, bancontact and card on offer,
// a choice made as card then cash is sent as cash, card. A chosen code that is no longer offered
// is dropped.
Json StorePaymentsPage::_methodsBody() const
{
    Json body = Json::object();
    if (!_own) {
        body["methods"] = nullptr;
        return body;
    }
    Json codes = Json::array();
    const Json methods = json::objectAt(_data.value_or(Json::object()), "methods");
    const Json& choices = json::at(methods, "choices");
    if (choices.is_array())
        for (const Json& code : choices)
            if (_chosen.contains(settingsValueText(code)))
                codes.push_back(json::str(settingsValueText(code)));
    body["methods"] = std::move(codes);
    return body;
}

QCoro::Task<void> StorePaymentsPage::_saveMethods(WriteHandle write)
{
    const CaisseBackOfficeService office(_service);
    // Taken once, before anything is sent, and shared by the action and the saved callback: the
    // reference set afterwards is exactly the body that went out.
    const Json body = _methodsBody();
    Write action = [office, store = _storeId, body](WriteHandle handle) { return office.saveStoreMethods(handle, store, body); };
    // What was sent is what is saved, before the reload answers (or fails).
    std::function<void()> saved = [this, body] { _takenMethods = body.dump(); };
    co_await _write(write, std::move(action), QStringLiteral("Moyens de paiement enregistrés."), std::move(saved));
}

// Changes one link of a till. The body holds the store and the single field named by key, so the
// till's other link is not mentioned. Choosing "Aucun" for the terminal sends
// "payment_terminal_id" as null.
QCoro::Task<void> StorePaymentsPage::_saveTill(WriteHandle write, Json till, const char* key, std::optional<QString> value)
{
    const CaisseBackOfficeService office(_service);
    const QString tillId = settingsValueText(json::at(till, "id"));
    Json body = Json::object();
    body["store_uuid"] = json::str(_storeId);
    body[key] = value ? Json(json::str(*value)) : Json(nullptr);
    Write action = [office, tillId, body](WriteHandle handle) { return office.updateTill(handle, tillId, body); };
    co_await _write(write, std::move(action), QStringLiteral("Caisse « ") + json::text(till, "name") + QStringLiteral(" » enregistrée."));
}

// Opens the dialog for a machine, or for a new one when none is given, and refreshes the page
// afterwards. It does nothing while a write of the page is running.
QCoro::Task<void> StorePaymentsPage::_editMachine(std::optional<Json> machine)
{
    if (isBusy())
        co_return;
    // The identifier is fixed before the dialog opens; its absence is what later makes the write a
    // creation.
    const std::optional<QString> machineId = machine ? std::optional<QString>(settingsValueText(json::at(*machine, "id"))) : std::nullopt;
    CashMachineWrite write = [service = _service, store = _storeId, machineId](WriteHandle handle, _MachineResult result) {
        return cashMachineWrite(handle, service, store, machineId, std::move(result));
    };
    // A result means that the write has already been done in the dialog, so what remains is to
    // tell it and read the list again. Closing without a result leaves the page untouched.
    const std::optional<_MachineResult> result = co_await guarded(this, askCashMachine(this, machine, std::move(write)));
    if (!result)
        co_return;
    showSnackBar(this, !machine          ? QStringLiteral("Monnayeur ajouté.")
                       : result->deleted ? QStringLiteral("Monnayeur supprimé.")
                                         : QStringLiteral("Monnayeur enregistré."));
    co_await _reload();
}

void StorePaymentsPage::_redraw()
{
    // A redraw is often started by a signal of one of these widgets, such as a chip or a switch.
    // Deleting it at once would destroy the sender in the middle of its own signal, so it is
    // hidden now and deleted by the event loop. The layout item is separate and is freed here; a
    // stretch has no widget.
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* host = _column->parentWidget();
    // The progress view is for the first read. Later reloads keep the previous content on screen
    // until the answer comes.
    if (_loading && !_data) {
        _column->addWidget(settingsProgressHolder(QStringLiteral("store-payments-loading"), host));
        _column->addStretch(1);
        return;
    }
    if (!_data) {
        // _reload does not set _loading again, so the error stays up while a retry is running.
        auto* error = new ErrorView(_error.value_or(QString()), [this] { launch(this, _reload()); }, host);
        error->messageLabel()->setObjectName(QStringLiteral("store-payments-error"));
        error->retryButton()->setObjectName(QStringLiteral("store-payments-retry"));
        _column->addWidget(error, 1);
        return;
    }
    // The four sections read *_data without testing it; the two returns above guarantee that it is
    // set.
    _column->addWidget(_methodsSection());
    _column->addWidget(_tillsSection());
    _column->addWidget(_terminalsSection());
    _column->addWidget(_machinesSection());
    _column->addStretch(1);
}

QWidget* StorePaymentsPage::_methodsSection()
{
    const Json methods = json::objectAt(*_data, "methods");
    QList<QWidget*> children;
    // With the switch off, the subtitle shows which company methods apply; with it on, the chips
    // below take over that role.
    auto* own = new SettingsSwitchLine(QStringLiteral("Propres à ce magasin"),
                                       _own ? QString() : QStringLiteral("Ceux de la société : ") + _methodsText(json::at(methods, "inherited")),
                                       [this](bool on) { _setOwn(on); });
    own->setObjectName(QStringLiteral("store-methods-own"));
    own->setValue(_own);
    own->setEnabled(!isBusy());
    children.append(own);
    if (_own) {
        auto* chips = new QWidget();
        auto* flow = new TiskrelFlowLayout(chips, 8, 8);
        // Without a usable list of choices the chip area is simply empty.
        const Json choices = json::at(methods, "choices").is_array() ? json::at(methods, "choices") : Json::array();
        for (const Json& value : choices) {
            const QString code = settingsValueText(value);
            auto* chip = new TiskrelChoiceChip(_methodText(code), chips);
            chip->setObjectName(QStringLiteral("store-method-") + code);
            chip->setSelected(_chosen.contains(code));
            chip->setEnabled(!isBusy());
            connect(chip, &TiskrelChoiceChip::chosen, this, [this, code] { _toggleMethod(code); });
            flow->addWidget(chip);
        }
        children.append(chips);
    }
    children.append(settingsRoleText(QStringLiteral("Les espèces par CashDro s’ajoutent d’elles-mêmes sur une caisse reliée à un monnayeur."),
                                     QStringLiteral("secondary"), nullptr));
    QPushButton* save = settingsButton(QStringLiteral("Enregistrer"), QStringLiteral("store-methods-save"), QStringLiteral("filled"), nullptr);
    onPressRun(save, this, [this](WriteHandle write) { return _saveMethods(write); }, paymentsPress(this));
    // A store with its own methods must accept at least one, so saving is off while the list is
    // empty. _own is tested first because following the company sends null, which is a valid body
    // and not an empty choice.
    setPressEnabled(save, !(_own && _methodsBody()["methods"].empty()));
    auto* saveRow = new QWidget();
    auto* saveLine = new QHBoxLayout(saveRow);
    saveLine->setContentsMargins(0, 0, 0, 0);
    saveLine->addStretch(1);
    saveLine->addWidget(save);
    children.append(saveRow);
    return paymentsSection(QStringLiteral("Moyens acceptés"), nullptr, children);
}

QWidget* StorePaymentsPage::_tillsSection()
{
    QList<QWidget*> children;
    const QList<Json> tills = json::objectsAt(*_data, "tills");
    if (tills.isEmpty())
        children.append(settingsRoleText(QStringLiteral("Aucune caisse dans ce magasin."), QStringLiteral("secondary"), nullptr));
    for (int index = 0; index < tills.size(); ++index) {
        // Copied, since the handlers connected below outlive this loop and need the till's id and
        // name when a choice is made.
        const Json till = tills[index];
        const QString id = settingsValueText(json::at(till, "id"));
        if (index > 0)
            children.append(new SettingsGroupDivider());
        auto* row = new QWidget();
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 6, 0, 6);
        QString name = json::text(till, "name");
        // An archived till stays in the list with its links still editable; just its name is
        // marked.
        if (json::at(till, "active") != Json(true))
            name += QStringLiteral(" · archivée");
        column->addWidget(settingsRoleText(name, QString(), row, QStringLiteral("store-till-name")));
        column->addWidget(settingsRoleText(_methodsText(json::at(till, "methods")), QStringLiteral("secondary"), row));
        // These same lists fill the boxes and are captured by the handlers, which keeps the row
        // index and the id in step even after _data has been replaced.
        const QList<StoreTillChoice> terminalChoices = _terminalChoices(*_data, till);
        const QList<StoreTillChoice> machineChoices = _machineChoices(*_data, till);
        QComboBox* terminal = paymentsChoiceBox(QStringLiteral("till-terminal-") + id, terminalChoices,
                                                paymentsOptionalId(json::at(till, "payment_terminal_id")), row);
        QComboBox* machine = paymentsChoiceBox(QStringLiteral("till-cashdro-") + id, machineChoices,
                                               paymentsOptionalId(json::at(till, "cash_machine_id")), row);
        terminal->setEnabled(!isBusy());
        machine->setEnabled(!isBusy());
        connect(terminal, &QComboBox::activated, this, [this, terminal, till, terminalChoices](int chosen) {
            // The index is checked against the captured list, and an entry held by another till is
            // refused here as well as being disabled in the box.
            if (chosen < 0 || chosen >= terminalChoices.size() || !terminalChoices[chosen].selectable)
                return;
            const std::optional<QString> id = terminalChoices[chosen].id;
            runPress(terminal, this, [this, till, id](WriteHandle write) { return _saveTill(write, till, "payment_terminal_id", id); },
                     paymentsPress(this));
        });
        connect(machine, &QComboBox::activated, this, [this, machine, till, machineChoices](int chosen) {
            // No test for selectable is needed here: _machineChoices marks each of its entries as
            // selectable.
            if (chosen < 0 || chosen >= machineChoices.size())
                return;
            const std::optional<QString> id = machineChoices[chosen].id;
            runPress(machine, this, [this, till, id](WriteHandle write) { return _saveTill(write, till, "cash_machine_id", id); },
                     paymentsPress(this));
        });
        column->addWidget(new StorePaymentsPair(paymentsLabelled(QStringLiteral("Terminal de paiement"), terminal, row),
                                                paymentsLabelled(QStringLiteral("CashDro"), machine, row), row));
        children.append(row);
    }
    return paymentsSection(QStringLiteral("Matériel des caisses"), nullptr, children);
}

QWidget* StorePaymentsPage::_terminalsSection()
{
    const CaisseBackOfficeService office(_service);
    const QString store = _storeId;
    QPushButton* add = nullptr;
    const QList<Json> available = json::objectsAt(*_data, "available_terminals");
    // The button exists just when there is a terminal to attach. Otherwise add stays null, the
    // section gets no action, and a hint at its end explains where terminals come from.
    if (!available.isEmpty()) {
        add = settingsButton(QStringLiteral("Ajouter"), QStringLiteral("store-terminal-add"), QString(), nullptr);
        add->setToolTip(QStringLiteral("Ajouter un terminal"));
        tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
        add->setEnabled(!isBusy());
        // The menu is a child of the button and goes away with it at the next redraw.
        auto* menu = new QMenu(add);
        for (const Json& terminal : available) {
            const QString terminalId = settingsValueText(json::at(terminal, "id"));
            // The action holds its own copies of the office and both ids, because it runs long
            // after this function has returned.
            Write attach = [office, store, terminalId](WriteHandle write) { return office.attachTerminal(write, store, terminalId); };
            onActionRun(menu->addAction(json::text(terminal, "name")), this,
                        [this, attach](WriteHandle write) { return _write(write, attach, QStringLiteral("Terminal rattaché au magasin.")); },
                        paymentsPress(this));
        }
        add->setMenu(menu);
    }
    QList<QWidget*> children;
    const QList<Json> terminals = json::objectsAt(*_data, "terminals");
    if (terminals.isEmpty())
        children.append(settingsRoleText(QStringLiteral("Aucun terminal dans ce magasin."), QStringLiteral("secondary"), nullptr));
    for (const Json& terminal : terminals) {
        const QString id = settingsValueText(json::at(terminal, "id"));
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("store-terminal-") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QString name = json::text(terminal, "name");
        const QString model = json::text(terminal, "model");
        if (!model.isEmpty())
            name += QStringLiteral(" · ") + model;
        texts->addWidget(settingsRoleText(name, QString(), row));
        const Json& holder = json::at(terminal, "till");
        // The holder is shown by the text the answer gives, in the same field that
        // _terminalChoices compares with till names.
        QString state = holder.is_null() ? QStringLiteral("Libre") : QStringLiteral("Caisse ") + settingsValueText(holder);
        if (json::at(terminal, "enabled") != Json(true))
            state += QStringLiteral(" · désactivé");
        texts->addWidget(settingsRoleText(state, QStringLiteral("secondary"), row));
        line->addLayout(texts, 1);
        // A terminal can be removed from the store just while no till holds it. One in use has to
        // be released first, by picking another entry in that till's box.
        if (holder.is_null()) {
            auto* remove = settingsButton(QString(), QStringLiteral("store-terminal-remove-") + id, QStringLiteral("icon"), row);
            remove->setToolTip(QStringLiteral("Retirer du magasin"));
            tiskrelSetButtonIcon(remove, QStringLiteral("link_off"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
            Write detach = [office, store, id](WriteHandle write) { return office.detachTerminal(write, store, id); };
            onPressRun(remove, this, [this, detach](WriteHandle write) { return _write(write, detach, QStringLiteral("Terminal retiré du magasin.")); },
                       paymentsPress(this));
            line->addWidget(remove);
        }
        children.append(row);
    }
    if (available.isEmpty())
        children.append(settingsRoleText(
            QStringLiteral("Aucun terminal libre : les comptes Mollie et leurs terminaux se connectent dans Caisse › Paiements."),
            QStringLiteral("secondary"), nullptr, QStringLiteral("store-terminal-hint")));
    return paymentsSection(QStringLiteral("Terminaux de paiement"), add, children);
}

QWidget* StorePaymentsPage::_machinesSection()
{
    QPushButton* add = settingsButton(QStringLiteral("Ajouter"), QStringLiteral("store-cashdro-add"), QString(), nullptr);
    tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
    add->setEnabled(!isBusy());
    // Opened with launch and not as a press of the page: the dialog makes the write itself, and
    // _editMachine checks that the page is not busy.
    connect(add, &QPushButton::clicked, this, [this] { launch(this, _editMachine(std::nullopt)); });
    QList<QWidget*> children;
    const QList<Json> machines = json::objectsAt(*_data, "cash_machines");
    if (machines.isEmpty())
        children.append(settingsRoleText(QStringLiteral("Aucun monnayeur dans ce magasin."), QStringLiteral("secondary"), nullptr));
    for (const Json& machine : machines) {
        // The whole row is a button with its texts laid out inside, so a click anywhere on it
        // opens the machine.
        auto* row = new QPushButton();
        row->setObjectName(QStringLiteral("store-cashdro-") + settingsValueText(json::at(machine, "id")));
        row->setFlat(true);
        gestionSettingsRowHeight(row);
        row->setEnabled(!isBusy());
        auto* texts = new QVBoxLayout(row);
        texts->setSpacing(2);
        texts->addWidget(settingsRoleText(json::text(machine, "name"), QString(), row));
        QStringList tills;
        const Json& linked = json::at(machine, "tills");
        if (linked.is_array())
            for (const Json& till : linked)
                tills.append(settingsValueText(till));
        // Shows the host, then the linked tills: two tills give "host · Bar, Salle", and none
        // gives "host · aucune caisse".
        QString line = json::text(machine, "host") + QStringLiteral(" · ") + (tills.isEmpty() ? QStringLiteral("aucune caisse") : tills.join(QStringLiteral(", ")));
        if (json::at(machine, "enabled") != Json(true))
            line += QStringLiteral(" · désactivé");
        texts->addWidget(settingsRoleText(line, QStringLiteral("secondary"), row));
        // The labels cover the button and would otherwise be the target of the mouse; letting
        // events through makes the button itself react to hover and clicks.
        for (QLabel* label : row->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The machine is captured by copy, so the dialog opens with the values drawn on this row,
        // including the "tills" list that decides whether deleting is offered.
        connect(row, &QPushButton::clicked, this, [this, machine] { launch(this, _editMachine(machine)); });
        children.append(row);
    }
    return paymentsSection(QStringLiteral("Monnayeurs CashDro"), add, children);
}
