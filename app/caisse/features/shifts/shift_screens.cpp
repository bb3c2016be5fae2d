/*
 * Runs a till's cash session from the seller's side: opening it with a fund, recording cash in or
 * out, closing it with a count and reading its report. The entry functions at the end wrap each
 * surface in a dialog and return its outcome as an awaitable task. The three forms check their
 * input, then send their request through a save step that holds the sheet open until the outcome
 * is known. With a cash machine, its content or its counted movement goes into the same request.
 * The X sheet and the Z dialog show their figures through one shared body widget.
 */
#include "caisse/features/shifts/shift_screens.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_shifts_service.h"
#include "caisse/core/providers.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/features/shifts/shift_format.h"
#include "caisse/features/shifts/shift_report_lines.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/typed_number.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace {

const QString kShiftOfflineText = QStringLiteral("Connexion indisponible. La session exige le réseau du magasin.");
// Starts with a space because _record appends it to the offline text, when the machine has already
// moved the cash and the record is what is lacking.
const QString kShiftMachineKeptText =
    QStringLiteral(" Le mouvement du monnayeur est gardé : réessaie l’enregistrement.");

QLabel* shiftTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    // The till's name comes from the server.
    title->setTextFormat(Qt::PlainText);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    title->setWordWrap(true);
    return title;
}

// Starts hidden, so it takes no room in the layout until showShiftMessage fills it. The text of a
// refused request can land here, hence plain text.
QLabel* shiftErrorLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("caisse-shift-message"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TiskrelTheme::setTextRole(label, QStringLiteral("error"));
    label->hide();
    return label;
}

// A dialog whose content changed gets the height its content now needs.
void refitShiftDialog(QWidget* dialog)
{
    // Redraws call this before the dialog is on screen too, as the movement dialog's constructor
    // does; there is no shown height to correct then.
    if (!dialog || !dialog->isVisible() || !dialog->layout())
        return;
    if (FocusRoute* route = FocusRoute::of(dialog))
        relayoutCashDialog(dialog, route);
}

// No text hides the line, whereas an empty string would leave it visible and blank. The refit goes
// through the label's parent, so the label has to be a direct child of the dialog.
void showShiftMessage(QLabel* label, const std::optional<QString>& text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
    refitShiftDialog(label->parentWidget());
}

const QString kCountedLabel = QStringLiteral("Espèces comptées (€)");

// The cents typed in an amount field, through the kit's reader: a typo or a
// third decimal is refused under the form, naming the field, and nothing is sent.
std::optional<qint64> shiftAmount(const QLineEdit* field, const QString& label, QLabel* message)
{
    const typed::Reading reading = typed::read(field->text(), label, typed::amountRules());
    if (!reading.ok()) {
        showShiftMessage(message, reading.refusal());
        return std::nullopt;
    }
    // Two decimals turn the reading into cents: 12,50 gives 1250.
    return reading.scaled(2);
}

QWidget* shiftAmountRow(const QString& label, qint64 cents, bool bold, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* left = new QLabel(label, row);
    left->setTextFormat(Qt::PlainText);
    auto* right = new QLabel(formatMinor(cents), row);
    if (bold) {
        QFont font = left->font();
        font.setBold(true);
        left->setFont(font);
        right->setFont(font);
    }
    // The stretch goes to the label, which pushes the amounts of successive rows into a column at
    // the right edge.
    layout->addWidget(left, 1);
    layout->addWidget(right);
    return row;
}

QFrame* shiftDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The caption on screen is a separate QLabel that is not linked to the field, so the accessible
// name is what tells assistive tools which field this is. The key becomes the object name.
QLineEdit* shiftField(const QString& key, const QString& label, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setAccessibleName(label);
    return field;
}

// The seller's message for a failed session request.
QString shiftFailureText(std::exception_ptr failure)
{
    // Rethrowing is how the type behind the pointer is told apart. An ApiFailure brings its own
    // message; whatever else was thrown gets the offline text, so this is for the seller and not
    // for diagnosis.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure& refused) {
        return refused.message();
    } catch (...) {
        return kShiftOfflineText;
    }
}

// A sheet's save step: its busy flag drawn by redraw, the outcome's text in
// its message line.
// The save step draws from itself: the dialog reads isDialogSaving as it redraws.
DialogSaveSteps shiftSaveSteps(QLabel* message, std::function<void()> redraw, AfterUnknown unknown)
{
    return {.busy = [redraw](bool) { redraw(); },
            .failure =
                [message](QString told) {
                    // An empty text means there is nothing to tell and hides the line, which also
                    // removes the message of an earlier attempt.
                    showShiftMessage(message, told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told)));
                },
            .unknown = std::move(unknown)};
}

// The shift a session request answered; a failure refused in the till's words.
QCoro::Task<Shift> shiftWritten(QCoro::Task<Json> asking)
{
    // Optional because the value is built inside the try block but returned after it.
    std::optional<Shift> shift;
    try {
        const Json data = co_await std::move(asking);
        // Parsing happens inside the try block as well, so an answer that can't be read goes
        // through the same handlers as a failed request.
        shift = Shift::fromJson(data);
    } catch (const Cancelled&) {
        // Cancellation has to pass unchanged; the catch-all below would turn it into a refusal
        // shown to the seller.
        throw;
    } catch (...) {
        // No answer: the save step says so and does not offer it again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        throw DialogSaveRefused(shiftFailureText(std::current_exception()));
    }
    co_return std::move(*shift);
}

// Empties a layout before it is filled again. Only widgets placed directly in it are removed, so
// callers must not nest layouts in it: the widgets of a nested one would stay on the parent.
void clearShiftLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt hands over the item but not its widget, so each is released separately. The
        // widget goes through deleteLater because the redraw may have been started by a click on
        // that very widget, such as the button that reads the machine again.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace

void setAmountInput(QLineEdit* field)
{
    // A hint for on-screen keyboards only. It rejects nothing that is typed; that is left to
    // shiftAmount when the form is submitted.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
}

// ---- Opening ----

OpenShiftDialog::OpenShiftDialog(CaisseApi& api, qint64 openingFundDefaultMinor, FocusRoute* route, QWidget* parent,
                                 bool withMachine)
    : CaisseDialogSurface(parent), _api(api), _route(route), _withMachine(withMachine)
{
    setObjectName(QStringLiteral("caisse-open-shift"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(shiftTitle(QStringLiteral("Ouvrir la session de caisse"), this));
    auto* help = new QLabel(QStringLiteral("Déclare le fond de caisse initial (espèces présentes dans le tiroir)."), this);
    help->setWordWrap(true);
    layout->addWidget(help);
    layout->addWidget(new QLabel(QStringLiteral("Fond de caisse (€)"), this));
    _fund = shiftField(QStringLiteral("caisse-shift-fund"), QStringLiteral("Fond de caisse (€)"), this);
    _fund->setPlaceholderText(QStringLiteral("50,00"));
    setAmountInput(_fund);
    // The default fills the field only from one cent up, otherwise the placeholder stays. 5000 is
    // formatted as "50,00 €", and dropping the last two characters, the no-break space and the
    // euro sign, leaves "50,00" as a seller would type it.
    if (openingFundDefaultMinor >= 1)
        _fund->setText(formatMinor(openingFundDefaultMinor).chopped(2));
    layout->addWidget(_fund);
    _message = shiftErrorLine(this);
    layout->addWidget(_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    _later = new QPushButton(QStringLiteral("Plus tard"), this);
    TiskrelTheme::setVariant(_later, QStringLiteral("text"));
    // Closes without a value, whereas a successful opening closes with the shift, so the caller
    // can tell the two apart.
    connect(_later, &QPushButton::clicked, this, [this] { _route->close(); });
    _open = new QPushButton(QStringLiteral("Ouvrir la session"), this);
    _open->setObjectName(QStringLiteral("caisse-open-shift-submit"));
    TiskrelTheme::setVariant(_open, QStringLiteral("filled"));
    connect(_open, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
    // Enter goes through the button instead of calling _submit directly: clicking a disabled
    // button does nothing, so Enter is ignored while a request is running.
    connect(_fund, &QLineEdit::returnPressed, _open, &QPushButton::click);
    buttons->addWidget(_later);
    buttons->addWidget(_open);
    layout->addLayout(buttons);
    _fund->setFocus();
}

// Handed to the save step, which calls it when its busy state changes. It reads that state itself,
// so no second flag has to be kept in step.
void OpenShiftDialog::_redraw()
{
    _later->setEnabled(!isDialogSaving(this));
    _open->setEnabled(!isDialogSaving(this));
    _open->setText(isDialogSaving(this) ? QStringLiteral("Ouverture…") : QStringLiteral("Ouvrir la session"));
}

QCoro::Task<void> OpenShiftDialog::_submit()
{
    // The button is disabled while saving, but this check holds whichever way the call arrives, so
    // one dialog does not send two openings at once.
    if (isDialogSaving(this))
        co_return;
    const std::optional<qint64> fund = shiftAmount(_fund, QStringLiteral("Fond de caisse (€)"), _message);
    if (!fund)
        co_return;
    // Held open from the machine's read to the answer; closes with the opened shift.
    WriteStep<QCoro::Task<Shift>()> write = [this, fund = *fund](WriteHandle handle) { return _opened(handle, fund); };
    // A request that got no answer may still have opened the session, so the step is not offered a
    // second time from this sheet.
    DialogSaveSteps steps = shiftSaveSteps(_message, [this] { _redraw(); },
                                           AfterUnknown::notOfferedAgain("the till reads its shift again once the sheet closes"));
    co_await dialogWriteThenClose<Shift>(this, std::move(write), std::move(steps));
}

// Does the work of the save step: reads the machine if there is one, adds its content to the body,
// sends the opening and returns the shift the server answered with. A refusal leaves through
// shiftWritten with its text ready for the message line.
QCoro::Task<Shift> OpenShiftDialog::_opened(WriteHandle write, qint64 fund)
{
    Json body = {{"opening_fund_minor", fund}};
    // The machine's content goes with the fund; a failed read goes without.
    if (std::optional<CashMachineStation> station = _withMachine ? readCashMachineStation(this) : std::nullopt) {
        try {
            QCoro::Task<CashMachineLevels> reading = station->machine->levels();
            const CashMachineLevels levels = co_await guarded(this, std::move(reading));
            // The content is what can be given back as change plus what went into the cassette:
            // 30000 and 12000 send 42000. Closing sends the same sum under its own key, so both
            // ends of the session are measured alike.
            body["cashdro_opening_minor"] = levels.recyclerMinor + levels.cassetteMinor;
        } catch (const Cancelled&) {
            // Only a failed reading may be swallowed here. A cancelled one has to end the whole
            // opening, or the request would still be sent.
            throw;
        } catch (...) {
        }
    }
    QCoro::Task<Shift> opening = shiftWritten(TerminalShiftsService(_api).open(write, body));
    co_return co_await std::move(opening);
}

// ---- Movement ----

namespace {

// What a completed operation moved for good: a sale keeps what was asked (the
// machine gave the change back), the others what the machine counted.
qint64 keptByMachineMinor(const CashTransaction& operation)
{
    // A sale of 1250 paid with 2000 leaves 1250 in the machine once 750 of change has been given.
    // Using the amount put in would book the change as well.
    return operation.kind == CashOperationKind::sale ? operation.amountMinor : operation.movedMinor();
}

} // namespace

// The id of a drawer movement is drawn once for the dialog and not for each attempt. A retry after
// a failure therefore sends the same id, which lets the server recognise a movement it already
// has.
MovementDialog::MovementDialog(CaisseApi& api, Shift shift, FocusRoute* route, QWidget* parent, bool withMachine)
    : CaisseDialogSurface(parent), _api(api), _shift(std::move(shift)), _route(route), _withMachine(withMachine),
      _movementId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("caisse-movement"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(shiftTitle(QStringLiteral("Mouvement d’espèces"), this));
    // Builds a row of two checkable buttons with the first one checked. What will be sent is not
    // read from the buttons: the click handlers write it to _source and _direction, and _redraw
    // draws from those.
    const auto twoWay = [this, layout](QPushButton* first, QPushButton* second) {
        auto* row = new QHBoxLayout;
        for (QPushButton* button : {first, second}) {
            button->setCheckable(true);
            button->setAutoExclusive(true);
            row->addWidget(button);
        }
        first->setChecked(true);
        layout->addLayout(row);
    };
    if (_withMachine) {
        _drawer = new QPushButton(QStringLiteral("Tiroir"), this);
        _drawer->setObjectName(QStringLiteral("caisse-movement-drawer"));
        _machine = new QPushButton(QStringLiteral("Monnayeur"), this);
        _machine->setObjectName(QStringLiteral("caisse-movement-cashdro"));
        twoWay(_drawer, _machine);
        // The redraw comes before the focus because it is what brings the amount field back after
        // the machine was chosen.
        connect(_drawer, &QPushButton::clicked, this, [this] {
            _source = QStringLiteral("drawer");
            _redraw();
            _amount->setFocus();
        });
        // The machine counts the cash itself and the amount field is hidden, so the reason is the
        // first thing left to type.
        connect(_machine, &QPushButton::clicked, this, [this] {
            _source = QStringLiteral("cashdro");
            _redraw();
            _reason->setFocus();
        });
    }
    _in = new QPushButton(QStringLiteral("Apport"), this);
    _in->setObjectName(QStringLiteral("caisse-movement-in"));
    _out = new QPushButton(QStringLiteral("Retrait"), this);
    _out->setObjectName(QStringLiteral("caisse-movement-out"));
    twoWay(_in, _out);
    connect(_in, &QPushButton::clicked, this, [this] {
        _direction = QStringLiteral("in");
        _redraw();
    });
    connect(_out, &QPushButton::clicked, this, [this] {
        _direction = QStringLiteral("out");
        _redraw();
    });
    _amountLabel = new QLabel(QStringLiteral("Montant (€)"), this);
    layout->addWidget(_amountLabel);
    _amount = shiftField(QStringLiteral("caisse-movement-amount"), QStringLiteral("Montant (€)"), this);
    setAmountInput(_amount);
    layout->addWidget(_amount);
    _counted = new QLabel(this);
    _counted->setObjectName(QStringLiteral("caisse-movement-counted"));
    _counted->setTextFormat(Qt::PlainText);
    _counted->setWordWrap(true);
    layout->addWidget(_counted);
    layout->addWidget(new QLabel(QStringLiteral("Motif"), this));
    _reason = shiftField(QStringLiteral("caisse-movement-reason"), QStringLiteral("Motif"), this);
    _reason->setMaxLength(300);
    layout->addWidget(_reason);
    auto* help = new QLabel(QStringLiteral("Tracé avec le mouvement, ex. « achat de monnaie »."), this);
    TiskrelTheme::setTextRole(help, QStringLiteral("secondary"));
    layout->addWidget(help);
    _message = shiftErrorLine(this);
    layout->addWidget(_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] { _route->closeWith(false); });
    _save = new QPushButton(QStringLiteral("Enregistrer"), this);
    _save->setObjectName(QStringLiteral("caisse-movement-submit"));
    TiskrelTheme::setVariant(_save, QStringLiteral("filled"));
    connect(_save, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    layout->addLayout(buttons);
    // Needs every field and button in place, since _redraw uses them without a check; just the
    // drawer and machine buttons may be missing.
    _redraw();
    _amount->setFocus();
    if (_withMachine)
        launch(this, _recoverPending());
}

// Looks for a machine operation that was completed but not yet recorded, and sets the dialog up
// for it, so that the seller only has to add a reason. The first one that fits is taken and the
// others are left alone. Runs once, when the dialog is built with a machine.
QCoro::Task<void> MovementDialog::_recoverPending()
{
    // Placed by now: the till's container is above the dialog.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const std::optional<CashMachineStation> station = readCashMachineStation(this);
    // Other events can run during the wait above, so a save may have begun or an operation may be
    // waiting by now. The dialog is then left as it is.
    if (!station || _waiting || isDialogSaving(this))
        co_return;
    QList<CashTransaction> unsettled;
    try {
        QCoro::Task<QList<CashTransaction>> asking = station->machine->unresolved(station->station.scope);
        unsettled = co_await guarded(this, std::move(asking));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        co_return; // nothing to offer; the dialog works by hand or afresh
    }
    for (const CashTransaction& operation : unsettled) {
        // A sale payment whose screen went away is cash kept by the machine: booked as a load.
        const bool booked = operation.kind == CashOperationKind::load || operation.kind == CashOperationKind::withdrawal
                         || operation.kind == CashOperationKind::sale;
        // An operation that has not completed has no final count to book, and an imported one has
        // been recorded already. Both are passed over, as are kinds other than the three above.
        if (!booked || operation.state != CashOperationState::completed || operation.imported)
            continue;
        _waiting = operation;
        _source = QStringLiteral("cashdro");
        // Only a withdrawal takes cash out of the machine. A load and a sale whose cash was kept
        // both count as cash brought in.
        _direction = operation.kind == CashOperationKind::withdrawal ? QStringLiteral("out") : QStringLiteral("in");
        (_direction == u"in" ? _in : _out)->setChecked(true);
        _machine->setChecked(true);
        showShiftMessage(_message, cashOperationKindLabel(operation.kind) + QStringLiteral(" de ") +
                                       formatMinor(keptByMachineMinor(operation)) +
                                       QStringLiteral(" fait sur le monnayeur mais pas encore enregistré : indique le "
                                                      "motif puis enregistre."));
        _redraw();
        _reason->setFocus();
        break;
    }
}

// Derives the whole look from _source, _direction, _waiting and the saving state, so a handler
// only has to change one of them and call this. It can be called any number of times.
void MovementDialog::_redraw()
{
    const bool byMachine = _source == u"cashdro";
    // Once the machine has moved the cash, source and direction are facts and no longer choices.
    // They stay locked until the operation is recorded, or the record would contradict what
    // happened.
    const bool choicesOpen = !isDialogSaving(this) && !_waiting;
    // The first two exist only when the dialog was built with a machine, hence the null check.
    for (QPushButton* choice : {_drawer, _machine, _in, _out})
        if (choice)
            choice->setEnabled(choicesOpen);
    _cancel->setEnabled(!isDialogSaving(this));
    _save->setEnabled(!isDialogSaving(this));
    _cancel->setText(_waiting ? QStringLiteral("Plus tard") : QStringLiteral("Annuler"));
    // With the machine chosen, the same button has two roles: it starts the operation while none
    // is waiting, and records the operation once there is one.
    _save->setText(isDialogSaving(this)                  ? QStringLiteral("Enregistrement…")
                   : byMachine && !_waiting ? QStringLiteral("Démarrer sur le monnayeur")
                                            : QStringLiteral("Enregistrer"));
    _in->setText(byMachine ? QStringLiteral("Chargement") : QStringLiteral("Apport"));
    _amountLabel->setVisible(!byMachine);
    _amount->setVisible(!byMachine);
    _counted->setVisible(byMachine);
    // With an operation waiting, this shows the figure that _move will send, taken from the same
    // function, so the seller sees the amount before it is recorded.
    _counted->setText(_waiting ? cashOperationKindLabel(_waiting->kind) + QStringLiteral(" compté par la machine : ") +
                                     formatMinor(keptByMachineMinor(*_waiting))
                               : QStringLiteral("Le montant est compté par le monnayeur."));
    if (_drawer) {
        TiskrelTheme::setVariant(_drawer, byMachine ? QString() : QStringLiteral("filled"));
        TiskrelTheme::setVariant(_machine, byMachine ? QStringLiteral("filled") : QString());
    }
    TiskrelTheme::setVariant(_in, _direction == u"in" ? QStringLiteral("filled") : QString());
    TiskrelTheme::setVariant(_out, _direction == u"out" ? QStringLiteral("filled") : QString());
    refitShiftDialog(this);
}

// Checks the form, then hands the work to the save step. All checks come first because _move may
// set the machine going, and cash that has moved can't be taken back by a message under the form.
QCoro::Task<void> MovementDialog::_submit()
{
    if (isDialogSaving(this))
        co_return;
    const bool byMachine = _source == u"cashdro";
    // By machine the amount is a mere placeholder: 0 passes the check below, and _move takes the
    // real figure from the operation the machine counted.
    const std::optional<qint64> amount = byMachine ? std::optional<qint64>(0) : shiftAmount(_amount, QStringLiteral("Montant (€)"), _message);
    if (!amount)
        co_return;
    const QString reason = _reason->text().trimmed();
    // Zero is refused along with negative amounts, because the direction is sent separately and
    // the amount carries no sign of its own.
    if (!byMachine && *amount < 1) {
        showShiftMessage(_message, QStringLiteral("Montant invalide."));
        co_return;
    }
    // Asked for before the machine starts, so that no cash moves for a movement that could not be
    // recorded for want of a reason.
    if (reason.isEmpty()) {
        showShiftMessage(_message, QStringLiteral("Motif requis."));
        co_return;
    }
    // Sent while the sheet is held open, the machine's operation included: a
    // refusal shows here with what was typed, and the machine's movement,
    // kept for a retry.
    WriteStep<QCoro::Task<void>()> write = [this, byMachine, amount = *amount, reason](WriteHandle handle) {
        return _move(handle, byMachine, amount, reason);
    };
    DialogSaveSteps steps = shiftSaveSteps(_message, [this] { _redraw(); },
                                           AfterUnknown::nothingToRead("the movement goes again under its own id, which the server records once"));
    // The true is what the dialog closes with after a successful save, and what movementSheet
    // passes on to its caller. A failed save leaves the sheet open with the typed text.
    co_await dialogSaveThenClose<bool>(this, true, std::move(write), std::move(steps));
}

// Works in two phases: the machine moves the cash, then the movement is recorded. A waiting
// operation skips the first phase, so trying again after a failed record, or taking up an
// operation found at opening, does not move the cash a second time.
QCoro::Task<void> MovementDialog::_move(WriteHandle write, bool byMachine, qint64 amount, QString reason)
{
    if (byMachine && !_waiting) {
        const std::optional<CashMachineStation> station = readCashMachineStation(this);
        std::optional<CashTransaction> done;
        if (station) {
            const CashOperationKind kind = _direction == u"in" ? CashOperationKind::load : CashOperationKind::withdrawal;
            QCoro::Task<std::optional<CashTransaction>> operating = openCashMachineOperationSheet(
                this, kind, *station->machine, station->station.tillId, station->station.sellerName,
                QUuid::createUuid().toString(QUuid::WithoutBraces), station->station.scope);
            done = co_await guarded(this, std::move(operating));
        }
        // Covers both a machine that could not be found and an operation sheet that ended without
        // a result. In either case there is no operation to book, so nothing is sent.
        if (!done)
            throw DialogSaveRefused(QStringLiteral("Aucune espèce n’a bougé sur le monnayeur : rien à enregistrer."));
        // Kept in the dialog before the request goes out. If that request fails, the operation is
        // still here for the next attempt, and the redraw locks the choices to match it.
        _waiting = std::move(done);
        _redraw();
    }
    Json body;
    if (_waiting) {
        // The record goes out under the operation's own aliasId and not under _movementId. The
        // same operation, taken up later by another dialog, therefore still carries the same id.
        body = {{"id", _waiting->aliasId.toStdString()}, {"type", _direction.toStdString()}, {"source", "cashdro"}};
        // The reference is optional, and without one the key is left out instead of being sent
        // empty.
        if (_waiting->operationId)
            body["operation_ref"] = _waiting->operationId->toStdString();
        body["amount_minor"] = keptByMachineMinor(*_waiting);
        body["reason"] = reason.toStdString();
    } else {
        // A drawer movement names no source; only a machine movement sends that key. The amount is
        // the one typed, already checked to be at least one cent.
        body = {{"id", _movementId.toStdString()},
                {"type", _direction.toStdString()},
                {"amount_minor", amount},
                {"reason", reason.toStdString()}};
    }
    // Named first: a temporary in the awaited call is not kept whole by the compiler.
    QCoro::Task<void> recording = _record(write, body);
    co_await std::move(recording);
}

// Sends the movement first and marks the operation as imported afterwards. The other way round, a
// failed request would leave an operation that _recoverPending passes over although the server has
// no record of it.
QCoro::Task<void> MovementDialog::_record(WriteHandle write, Json body)
{
    try {
        QCoro::Task<void> asking = TerminalShiftsService(_api).addMovement(write, _shift.id, body);
        co_await guarded(this, std::move(asking));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No answer: the movement may be recorded; the save step does not offer it again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        QString text = shiftFailureText(std::current_exception());
        // Only the offline text gets the addition, which tells the seller that the cash movement
        // is kept and can be sent again. A refusal with its own message is shown as it came.
        if (_waiting && text == kShiftOfflineText)
            text += kShiftMachineKeptText;
        throw DialogSaveRefused(text);
    }
    if (_waiting) {
        // Recorded on the server: a failure to note it on the machine's front changes nothing.
        if (const std::optional<CashMachineStation> station = readCashMachineStation(this)) {
            try {
                // If the mark is not made, the operation may be offered again when a dialog opens.
                // It would then go out under the same aliasId as this time.
                QCoro::Task<void> marking = station->machine->markImported(_waiting->aliasId);
                co_await guarded(this, std::move(marking));
            } catch (const Cancelled&) {
                throw;
            } catch (...) {
            }
        }
    }
}

// ---- Closing ----

CloseShiftDialog::CloseShiftDialog(CaisseApi& api, Shift shift, bool varianceNoteRequired, FocusRoute* route,
                                   QWidget* parent, bool withMachine)
    : CaisseDialogSurface(parent), _api(api), _shift(std::move(shift)), _varianceNoteRequired(varianceNoteRequired),
      _route(route), _withMachine(withMachine)
{
    setObjectName(QStringLiteral("caisse-close-shift"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(shiftTitle(QStringLiteral("Clôturer la session (Z)"), this));
    layout->addWidget(shiftAmountRow(QStringLiteral("Fond initial"), _shift.openingFundMinor, false, this));
    layout->addWidget(
        shiftAmountRow(QStringLiteral("Apports − retraits"), _shift.cashInMinor - _shift.cashOutMinor, false, this));
    layout->addWidget(shiftDivider(this));
    // The expected amount is the figure that came with the shift and not the sum of the two rows
    // above, which leave out the cash taken in sales.
    layout->addWidget(shiftAmountRow(QStringLiteral("Espèces théoriques"), _shift.expectedCashMinor, true, this));
    layout->addWidget(new QLabel(QStringLiteral("Espèces comptées (€)"), this));
    _counted = shiftField(QStringLiteral("caisse-close-counted"), kCountedLabel, this);
    _counted->setPlaceholderText(QStringLiteral("Compte réel du tiroir"));
    setAmountInput(_counted);
    layout->addWidget(_counted);
    _variance = new QLabel(this);
    _variance->setObjectName(QStringLiteral("caisse-close-variance"));
    QFont bold = _variance->font();
    bold.setBold(true);
    _variance->setFont(bold);
    _variance->hide();
    layout->addWidget(_variance);
    if (_withMachine) {
        layout->addWidget(shiftDivider(this));
        // Only an empty layout at this point; _redrawMachinePanel fills it and refills it at each
        // change of the reading. Without a machine it is not created, and the redraw returns at
        // once.
        _machinePanel = new QVBoxLayout;
        _machinePanel->setSpacing(6);
        layout->addLayout(_machinePanel);
    }
    layout->addWidget(new QLabel(QStringLiteral("Note de clôture (facultatif)"), this));
    _note = shiftField(QStringLiteral("caisse-close-note"), QStringLiteral("Note de clôture (facultatif)"), this);
    _note->setMaxLength(500);
    layout->addWidget(_note);
    auto* help = new QLabel(QStringLiteral("Explique l’écart constaté, ex. « pièce de 1 € manquante »."), this);
    TiskrelTheme::setTextRole(help, QStringLiteral("secondary"));
    layout->addWidget(help);
    _message = shiftErrorLine(this);
    layout->addWidget(_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] { _route->close(); });
    _close = new QPushButton(QStringLiteral("Clôturer"), this);
    _close->setObjectName(QStringLiteral("caisse-close-shift-submit"));
    TiskrelTheme::setVariant(_close, QStringLiteral("filled"));
    connect(_close, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
    // The planned variance follows the typing, so the seller sees it before sending anything.
    connect(_counted, &QLineEdit::textChanged, this, [this] { _redraw(); });
    buttons->addWidget(_cancel);
    buttons->addWidget(_close);
    layout->addLayout(buttons);
    _counted->setFocus();
    if (_withMachine) {
        _redrawMachinePanel();
        // The reading starts by itself, and the drawer's count can be typed while it runs. Closing
        // does not wait for it.
        launch(this, _readLevels());
    }
}

// Reads the machine's content into _levels, or the reason it failed into _readingMessage, and
// redraws the panel before and after. Both the constructor and the button that reads again use it;
// _reading turns away a second call while the first is under way.
QCoro::Task<void> CloseShiftDialog::_readLevels()
{
    if (_reading)
        co_return;
    _reading = true;
    _readingMessage.reset();
    _redrawMachinePanel();
    // Placed by now: the till's container is above the dialog.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    try {
        const std::optional<CashMachineStation> station = readCashMachineStation(this);
        // Thrown so that a missing machine takes the same path as a failure of the machine itself
        // and ends up as text in the panel, with the button to try again.
        if (!station)
            throw CashMachineException(QStringLiteral("Contenu du monnayeur non relevé."));
        QCoro::Task<CashMachineLevels> reading = station->machine->levels();
        _levels = co_await guarded(this, std::move(reading));
    } catch (const Cancelled&) {
        throw;
    } catch (const CashMachineException& failure) {
        // This type brings a text meant for the seller. Other exceptions get a general sentence in
        // its place.
        _readingMessage = failure.message();
    } catch (...) {
        _readingMessage = QStringLiteral("Contenu du monnayeur illisible.");
    }
    // Reached after a reading and after a failure alike, so the panel leaves its progress bar in
    // both cases. Only cancellation skips it, by leaving the coroutine.
    _reading = false;
    _redrawMachinePanel();
}

// Rebuilds the panel from nothing for one of three states: reading under way, no content read, or
// content read. The middle one offers the button that starts _readLevels again.
void CloseShiftDialog::_redrawMachinePanel()
{
    if (!_machinePanel)
        return;
    clearShiftLayout(_machinePanel);
    auto* title = new QLabel(QStringLiteral("Monnayeur"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    _machinePanel->addWidget(title);
    // May be missing at two levels: the shift has no machine block, or the block has no expected
    // amount. Without it both the expected row and the variance are left out, and the content read
    // is still shown.
    const std::optional<qint64> expected = _shift.cashdro ? _shift.cashdro->expectedMinor : std::nullopt;
    if (expected)
        _machinePanel->addWidget(shiftAmountRow(QStringLiteral("Contenu attendu"), *expected, false, this));
    if (_reading) {
        auto* progress = new QProgressBar(this);
        // An empty range makes Qt draw a moving busy bar, as the length of the reading is not
        // known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        _machinePanel->addWidget(progress);
    } else if (!_levels) {
        QLabel* message = shiftErrorLine(this);
        message->setObjectName(QStringLiteral("caisse-close-cashdro-message"));
        showShiftMessage(message, _readingMessage.value_or(QStringLiteral("Contenu du monnayeur non relevé.")));
        _machinePanel->addWidget(message);
        auto* again = new QPushButton(QStringLiteral("Relire la machine"), this);
        again->setObjectName(QStringLiteral("caisse-close-cashdro-read"));
        TiskrelTheme::setVariant(again, QStringLiteral("outlined"));
        connect(again, &QPushButton::clicked, this, [this] { launch(this, _readLevels()); });
        _machinePanel->addWidget(again, 0, Qt::AlignLeft);
    } else {
        const qint64 read = _levels->recyclerMinor + _levels->cassetteMinor;
        _machinePanel->addWidget(shiftAmountRow(QStringLiteral("Recycleur (rendu)"), _levels->recyclerMinor, false, this));
        _machinePanel->addWidget(shiftAmountRow(QStringLiteral("Cassette"), _levels->cassetteMinor, false, this));
        _machinePanel->addWidget(shiftAmountRow(QStringLiteral("Contenu relevé"), read, true, this));
        if (expected) {
            // A negative result means the machine holds less than expected: 42000 read against
            // 42500 expected gives -500 cents. Anything but zero is drawn in the error colour.
            const qint64 difference = read - *expected;
            auto* variance = new QLabel(QStringLiteral("Écart monnayeur : ") +
                                            (difference == 0 ? QStringLiteral("aucun") : formatMinor(difference)),
                                        this);
            variance->setObjectName(QStringLiteral("caisse-close-cashdro-variance"));
            variance->setFont(bold);
            TiskrelTheme::setTextRole(variance, difference == 0 ? QString() : QStringLiteral("error"));
            _machinePanel->addWidget(variance);
        }
    }
    refitShiftDialog(this);
}

// Runs at each change of the count and when the save step's busy state changes, so it refreshes
// the buttons and the planned variance together.
void CloseShiftDialog::_redraw()
{
    _cancel->setEnabled(!isDialogSaving(this));
    _close->setEnabled(!isDialogSaving(this));
    _close->setText(isDialogSaving(this) ? QStringLiteral("Clôture…") : QStringLiteral("Clôturer"));
    // Read without showing a refusal, unlike in _submit: an amount that is still being typed just
    // hides the variance, and no error appears between two keystrokes.
    const std::optional<qint64> counted = typed::read(_counted->text(), kCountedLabel, typed::amountRules()).scaled(2);
    _variance->setVisible(counted.has_value());
    if (counted) {
        // Negative when cash is missing: 15000 counted against 15250 expected gives -250 cents.
        const qint64 difference = *counted - _shift.expectedCashMinor;
        _variance->setText(QStringLiteral("Écart prévu : ") +
                           (difference == 0 ? QStringLiteral("aucun") : formatMinor(difference)));
        TiskrelTheme::setTextRole(_variance, difference == 0 ? QString() : QStringLiteral("error"));
    }
    refitShiftDialog(this);
}

QCoro::Task<void> CloseShiftDialog::_submit()
{
    if (isDialogSaving(this))
        co_return;
    const std::optional<qint64> counted = shiftAmount(_counted, kCountedLabel, _message);
    if (!counted)
        co_return;
    const QString note = _note->text().trimmed();
    // Checked before sending, so the seller can add the note with the count still in place. Only
    // the drawer's variance demands a note; a variance of the machine does not.
    if (_varianceNoteRequired && *counted != _shift.expectedCashMinor && note.isEmpty()) {
        showShiftMessage(_message, QStringLiteral("Explique l’écart de caisse dans la note de clôture."));
        co_return;
    }
    Json body = {{"counted_minor", *counted}};
    // A note left blank, or made of spaces only, is not sent at all.
    if (!note.isEmpty())
        body["close_note"] = note.toStdString();
    // Without a reading the key is left out, so the session can be closed with the machine's count
    // unknown instead of counted as zero.
    if (_levels)
        body["cashdro_counted_minor"] = _levels->recyclerMinor + _levels->cassetteMinor;
    // Held open while it is sent; closes with the closed shift.
    WriteStep<QCoro::Task<Shift>()> write = [api = &_api, id = _shift.id, body](WriteHandle handle) {
        // Works from its own copies of the id and the body and from a pointer to the API, so what
        // is sent stays what _submit checked, whatever is typed afterwards.
        return shiftWritten(TerminalShiftsService(*api).close(handle, id, body));
    };
    // As with opening, a request that got no answer may have closed the session all the same, so
    // the step is not offered again from this sheet.
    DialogSaveSteps steps = shiftSaveSteps(_message, [this] { _redraw(); },
                                           AfterUnknown::notOfferedAgain("the till reads its shift again once the sheet closes"));
    co_await dialogWriteThenClose<Shift>(this, std::move(write), std::move(steps));
}

// ---- Report ----

ReportBody::ReportBody(CaisseApi& api, QString shiftId, QWidget* parent)
    : QWidget(parent), _api(api), _shiftId(std::move(shiftId)), _layout(new QVBoxLayout)
{
    // The figures go into _layout, which each redraw empties. The print row stays outside it, so
    // its button survives the redraws, and the surface around this widget can take the row through
    // printRow() and place it elsewhere.
    setObjectName(QStringLiteral("caisse-report-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _layout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_layout);
    _printRow = new QWidget(this);
    _printRow->setObjectName(QStringLiteral("caisse-report-print-row"));
    auto* printColumn = new QVBoxLayout(_printRow);
    printColumn->setContentsMargins(0, 0, 0, 0);
    _printButton = new QPushButton(_printRow);
    _printButton->setObjectName(QStringLiteral("caisse-report-print"));
    // The icon's colour is given as a function of the theme's colours and not as a fixed value.
    tiskrelSetButtonIcon(_printButton, QStringLiteral("print"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The printer's answer, a success or a failure, is drawn under the button.
    onPressRun(_printButton, this, [this] { return _print(); },
               {.unknown = AfterUnknown::nothingToRead("a report goes to the printer and leaves nothing to read back")});
    printColumn->addWidget(_printButton, 0, Qt::AlignLeft);
    _printLabel = new QLabel(_printRow);
    _printLabel->setObjectName(QStringLiteral("caisse-report-print-message"));
    _printLabel->setTextFormat(Qt::PlainText);
    _printLabel->setWordWrap(true);
    printColumn->addWidget(_printLabel);
    column->addWidget(_printRow);
    // There is nothing to print until a report has been loaded; _redraw shows the row from then
    // on.
    _printRow->hide();
}

// Loads at the first showing and not in the constructor, so a body that is built but not shown
// asks the server nothing. Hiding and showing it again does not load a second time.
void ReportBody::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

QCoro::Task<void> ReportBody::_load()
{
    // Each load takes the next number and keeps its own copy. If load 1 answers after load 2 has
    // begun, 1 no longer equals _request and the late answer is dropped, its failure included.
    const int request = ++_request;
    _loading = true;
    _failed = false;
    _redraw();
    try {
        QCoro::Task<Json> asking = TerminalShiftsService(_api).report(_shiftId);
        const Json data = co_await guarded(this, std::move(asking));
        if (request != _request)
            co_return;
        // Fails on an answer that lacks a required key, and then counts as a failed load like a
        // network error.
        _report = ShiftReport::fromJson(data);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        if (request != _request)
            co_return;
        _failed = true;
    }
    _loading = false;
    _redraw();
}

QCoro::Task<void> ReportBody::_print()
{
    // Without a loaded report there are no lines to send, so the call ends without a message.
    if (!_report)
        co_return;
    // The outcome of the previous print is cleared first, so that it can't be taken for the answer
    // to this one while the printer is busy.
    _printMessage.reset();
    _redraw();
    QList<ReportLine> lines;
    // Takes the rows with the printed labels, while _redraw takes the screen's. Both come from the
    // same report, so paper and screen carry the same amounts.
    for (const PrintRow& row : reportPrintLines(*_report))
        lines << ReportLine{.label = row.left, .value = row.right, .header = row.heading, .bold = row.bold};
    const QString title = QStringLiteral("RAPPORT ") + _report->kind;
    try {
        CaisseProviders* providers = CaisseProviders::of(this);
        // Thrown to reach the catch-all below, which shows its own sentence; this text does not
        // appear on the screen.
        if (!providers)
            throw Exception(QStringLiteral("Aucune imprimante."));
        QCoro::Task<void> printing = providers->printService().printReport(title, lines);
        co_await guarded(this, std::move(printing));
        _printMessage = QStringLiteral("Rapport envoyé à l’imprimante.");
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The failure is kept as a message and not thrown on, because the report itself is still
        // good and stays on the screen.
        _printMessage = QStringLiteral("Impression impossible : vérifie l’imprimante dans les réglages.");
    }
    _redraw();
}

void ReportBody::_redraw()
{
    clearShiftLayout(_layout);
    // The failure flag counts even when an earlier report is still held, so old figures are not
    // shown after a load that failed.
    const bool shown = !_loading && !_failed && _report;
    _printRow->setVisible(shown);
    if (shown) {
        _printButton->setText(QStringLiteral("Imprimer le rapport ") + _report->kind);
        _printLabel->setText(_printMessage.value_or(QString()));
        _printLabel->setVisible(_printMessage.has_value());
    }
    if (_loading) {
        auto* ring = new QProgressBar(this);
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(44, 44);
        _layout->addWidget(ring, 0, Qt::AlignHCenter);
        return;
    }
    if (_failed || !_report) {
        // The view's button runs _load again, which starts with a redraw, so the progress ring
        // takes the place of this view at once.
        _layout->addWidget(new ErrorView(QStringLiteral("Rapport indisponible (réseau)."), [this] { launch(this, _load()); }, this));
        return;
    }
    // Sales and returns are added because the notice concerns both: 2 sales and 1 return make 3.
    // It stands above the figures since these entries are not counted in them.
    const qint64 unconfirmed = _report->unconfirmed.sales + _report->unconfirmed.returns;
    if (unconfirmed > 0) {
        auto* card = new QLabel(QString::number(unconfirmed) +
                                    QStringLiteral(" vente(s) ou retour(s) à confirmer : non comptés ici. "
                                                   "Confirme-les avant de clôturer."),
                                this);
        card->setObjectName(QStringLiteral("caisse-report-unconfirmed"));
        card->setWordWrap(true);
        card->setContentsMargins(12, 10, 12, 10);
        TiskrelTheme::setRole(card, QStringLiteral("noticeError"));
        _layout->addWidget(card);
    }
    for (const PrintRow& row : reportScreenLines(*_report)) {
        if (row.heading) {
            _layout->addWidget(shiftDivider(this));
            auto* heading = new QLabel(row.left, this);
            heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
            _layout->addWidget(heading);
            continue;
        }
        // Laid out like shiftAmountRow, but the right text arrives already formatted from the
        // report rows, so there are no cents to pass to that function.
        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 2, 0, 2);
        auto* left = new QLabel(row.left, line);
        left->setTextFormat(Qt::PlainText);
        auto* right = new QLabel(row.right, line);
        if (row.bold) {
            QFont font = left->font();
            font.setBold(true);
            left->setFont(font);
            right->setFont(font);
        }
        lineLayout->addWidget(left, 1);
        lineLayout->addWidget(right);
        _layout->addWidget(line);
    }
}

// Puts the title, the latest known movements and the report body into a scrolling area, and the
// print row and the two actions into a footer below it. The movements come from the shift it is
// given, while the figures are loaded by the body.
ReportSheet::ReportSheet(CaisseApi& api, Shift shift, FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _shift(std::move(shift)), _route(route)
{
    setObjectName(QStringLiteral("caisse-report-sheet"));
    setMinimumWidth(480);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The figures scroll; the actions stay under them, whatever the window's height.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("caisse-report-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(120);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(shiftTitle(QStringLiteral("Rapport X · ") + _shift.tillName, content));
    auto* opener = new QLabel(QStringLiteral("Ouverte par ") + _shift.openedByEmail.value_or(QStringLiteral("vendeur")) +
                                  QStringLiteral(" · consultation sans clôture."),
                              content);
    opener->setTextFormat(Qt::PlainText);
    opener->setWordWrap(true);
    layout->addWidget(opener);
    constexpr int kListed = 5;
    for (int i = 0; i < _shift.movements.size() && i < kListed; ++i) {
        const CashMovement& movement = _shift.movements[i];
        auto* row = new QWidget(content);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        auto* arrow = new QLabel(movement.isCashIn() ? QStringLiteral("↙") : QStringLiteral("↗"), row);
        QString reason = movement.reason;
        // Movements of the machine are marked in the text; those of the drawer go unmarked.
        if (movement.source == u"cashdro")
            reason += QStringLiteral(" · monnayeur");
        auto* text = new QLabel(row);
        text->setTextFormat(Qt::PlainText);
        // Cut to 300 pixels in the label's own font so that a long reason does not widen the
        // sheet. The tooltip keeps the full text.
        text->setText(text->fontMetrics().elidedText(reason, Qt::ElideRight, 300));
        text->setToolTip(reason);
        // The sign comes from the direction, and every type other than "in" gets a minus. The
        // amount is therefore expected without a sign of its own.
        auto* amount = new QLabel((movement.isCashIn() ? QStringLiteral("+") : QStringLiteral("-")) +
                                      formatMinor(movement.amountMinor),
                                  row);
        rowLayout->addWidget(arrow);
        rowLayout->addWidget(text, 1);
        rowLayout->addWidget(amount);
        layout->addWidget(row);
    }
    // With 8 movements, 5 are listed and this line reads "+ 3 autre(s) mouvement(s)".
    if (_shift.movements.size() > kListed)
        layout->addWidget(new QLabel(QStringLiteral("+ %1 autre(s) mouvement(s)").arg(_shift.movements.size() - kListed),
                                     content));
    auto* body = new ReportBody(_api, _shift.id, content);
    layout->addWidget(body);
    layout->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    _content = content;
    // The sheet follows the figures' height each time they are laid out again.
    content->installEventFilter(this);
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("caisse-report-actions"));
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(20, 8, 20, 16);
    // Adding the row here makes the footer its parent, out of the scrolling body, so the print
    // button stays in view. The body still controls its text and visibility.
    footerLayout->addWidget(body->printRow());
    auto* actions = new QHBoxLayout;
    _movementButton = new QPushButton(QStringLiteral("Mouvement d’espèces"), footer);
    _movementButton->setObjectName(QStringLiteral("caisse-report-movement"));
    connect(_movementButton, &QPushButton::clicked, this, [this] { launch(this, _movement()); });
    _closeButton = new QPushButton(QStringLiteral("Clôturer la session (Z)"), footer);
    _closeButton->setObjectName(QStringLiteral("caisse-report-close"));
    TiskrelTheme::setVariant(_closeButton, QStringLiteral("filled"));
    connect(_closeButton, &QPushButton::clicked, this, [this] { launch(this, _closeShift()); });
    actions->addWidget(_movementButton);
    actions->addWidget(_closeButton);
    footerLayout->addLayout(actions);
    outer->addWidget(footer);
    // sizeHint reads both _content and _footer without a check, so both have to be set before the
    // sheet is first measured.
    _footer = footer;
}

bool ReportSheet::eventFilter(QObject* watched, QEvent* event)
{
    // A filter sees the event before the content has handled it, so its new height is not settled
    // yet. The zero timer waits for the next turn of the event loop, and the event itself is
    // passed on to the base class.
    if (watched == _content && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] {
            updateGeometry();
            if (_route)
                _route->relayout();
        });
    return CaisseDialogSurface::eventFilter(watched, event);
}

// A scroll area keeps the size hint its content had when it was set (an
// empty report): the sheet asks for the figures' height as they are now, the
// route bounds it by the window.
QSize ReportSheet::sizeHint() const
{
    QSize hint = CaisseDialogSurface::sizeHint();
    // Wrapped labels need a width to have a height. The current one is used, but not less than the
    // minimum the sheet will have anyway.
    const int width = std::max(this->width(), minimumWidth());
    const int figures = _content->hasHeightForWidth() ? _content->heightForWidth(width) : _content->sizeHint().height();
    // Figures of 700 and a footer of 110 ask for 810, unless the base hint is already taller.
    hint.setHeight(std::max(hint.height(), figures + _footer->sizeHint().height()));
    return hint;
}

// Opens the movement dialog over this sheet. A recorded movement makes the shift held here out of
// date, so the sheet closes instead of showing old figures; a cancelled one leaves it open.
QCoro::Task<void> ReportSheet::_movement()
{
    QCoro::Task<bool> asking = movementSheet(this, _api, _shift);
    const bool recorded = co_await guarded(this, std::move(asking));
    if (recorded)
        _route->close();
}

// Leads from the X report to the Z report: it fetches the shift afresh, asks for the count, shows
// the closed session's report and finally closes this sheet. Each step waits for the dialog before
// it to end.
QCoro::Task<void> ReportSheet::_closeShift()
{
    // Cash may have been taken since this sheet opened, and the closing dialog measures the count
    // against the expected amount, so that amount should be as recent as possible.
    Shift latest = _shift;
    try {
        QCoro::Task<Json> asking = TerminalShiftsService(_api).shift(_shift.id);
        const Json data = co_await guarded(this, std::move(asking));
        latest = Shift::fromJson(data);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        latest = _shift; // the figures the sheet was given
    }
    // Without the till's providers the configuration can't be read, and no note is demanded then.
    bool noteRequired = false;
    if (CaisseProviders* providers = CaisseProviders::of(this))
        noteRequired = providers->caisseConfig().state().varianceNoteRequired;
    QCoro::Task<std::optional<Shift>> closing = closeShiftSheet(this, _api, latest, noteRequired);
    const std::optional<Shift> closed = co_await guarded(this, std::move(closing));
    // The seller gave up the closing, so there is no Z report to show and the X sheet stays open.
    if (!closed)
        co_return;
    CaisseApi* road = &_api;
    const QString shiftId = closed->id;
    // Works from the API pointer and the id of the closed shift and does not touch the sheet,
    // which is only the context the dialog is shown from.
    std::function<QWidget*(FocusRoute*)> builder = [road, shiftId](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("caisse-report-z"));
        surface->setFixedWidth(420);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->addWidget(shiftTitle(QStringLiteral("Rapport Z"), surface));
        auto* scroll = new QScrollArea(surface);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMinimumHeight(360);
        // Built without a parent because the scroll area takes ownership in setWidget. The report
        // is loaded once the body is shown.
        auto* body = new ReportBody(*road, shiftId);
        scroll->setWidget(body);
        layout->addWidget(scroll, 1);
        // Moved out of the scroll area as in the X sheet, so printing stays within reach however
        // long the report is.
        layout->addWidget(body->printRow());
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = new QPushButton(QStringLiteral("Fermer"), surface);
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->close(); });
        row->addWidget(close);
        layout->addLayout(row);
        return surface;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), this, kCaisseBarrierDismisses);
    co_await guarded(this, std::move(showing));
    // Runs once the Z report has been dismissed. The session is closed by then, so neither action
    // of this sheet applies to it any more.
    _route->close();
}

// ---- Entries ----

QCoro::Task<std::optional<Shift>> openShiftSheet(QWidget* context, CaisseApi& api, qint64 openingFundDefaultMinor)
{
    // The builder keeps a pointer and not a copy, so the API object has to outlive the dialog.
    CaisseApi* road = &api;
    // Looked up from the calling widget, because the dialog is not yet placed in the till's window
    // while its constructor runs. The answer decides there which controls are built.
    const bool withMachine = readCashMachineStation(context).has_value();
    std::function<QWidget*(FocusRoute*)> builder = [road, openingFundDefaultMinor, withMachine](FocusRoute* route) -> QWidget* {
        return new OpenShiftDialog(*road, openingFundDefaultMinor, route, nullptr, withMachine);
    };
    QCoro::Task<std::optional<Shift>> showing = showCaisseDialog<Shift>(std::move(builder), context);
    // Empty when the dialog was left without opening a session; otherwise the shift as the server
    // returned it.
    co_return co_await std::move(showing);
}

// Shows the movement dialog and tells whether a movement was recorded. The dialog works on its own
// copy of the shift, of which it needs the id for the request.
QCoro::Task<bool> movementSheet(QWidget* context, CaisseApi& api, Shift shift)
{
    CaisseApi* road = &api;
    const bool withMachine = readCashMachineStation(context).has_value();
    std::function<QWidget*(FocusRoute*)> builder = [road, shift, withMachine](FocusRoute* route) -> QWidget* {
        return new MovementDialog(*road, shift, route, nullptr, withMachine);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    const std::optional<bool> recorded = co_await std::move(showing);
    // Leaving without any value counts as not recorded, the same as the false that the cancel
    // button gives.
    co_return recorded.value_or(false);
}

QCoro::Task<std::optional<Shift>> closeShiftSheet(QWidget* context, CaisseApi& api, Shift shift,
                                                  bool varianceNoteRequired)
{
    CaisseApi* road = &api;
    // Found before the dialog exists, as for opening; with a machine the dialog has a panel for
    // its content and starts reading it straight away.
    const bool withMachine = readCashMachineStation(context).has_value();
    std::function<QWidget*(FocusRoute*)> builder = [road, shift, varianceNoteRequired, withMachine](FocusRoute* route) -> QWidget* {
        return new CloseShiftDialog(*road, shift, varianceNoteRequired, route, nullptr, withMachine);
    };
    QCoro::Task<std::optional<Shift>> showing = showCaisseDialog<Shift>(std::move(builder), context);
    // An empty result means that the dialog gave no closed shift. ReportSheet relies on this to
    // decide whether to show the Z report.
    co_return co_await std::move(showing);
}

QCoro::Task<void> reportSheet(QWidget* context, CaisseApi& api, Shift shift)
{
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road, shift](FocusRoute* route) -> QWidget* {
        return new ReportSheet(*road, shift, route);
    };
    // The dialog type needs a result, but the report gives none that matters, so the value is
    // dropped and the task just ends with the sheet.
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context, kCaisseBarrierDismisses);
    co_await std::move(showing);
}
