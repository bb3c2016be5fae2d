/*
 * Shows one cash machine operation in a dialog and hands its transaction back to whoever opened
 * it. The constructor launches _begin, which either starts the operation or lists the unresolved
 * ones that block it. From then on a timer drives _poll until the operation ends, while the
 * buttons run _sellerAction or _resume. These steps share one press key, and polls give way to
 * them. They update _operation, _blocking and the message, then call _rebuild, which redraws the
 * body from those members and decides whether the dialog may be left.
 */
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"

#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"

#include <qcoro/qcorosignal.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QString operationTitle(CashOperationKind kind)
{
    switch (kind) {
    case CashOperationKind::sale:
        return QStringLiteral("Paiement au monnayeur");
    case CashOperationKind::payout:
        return QStringLiteral("Remboursement au monnayeur");
    case CashOperationKind::load:
        return QStringLiteral("Chargement du monnayeur");
    // Withdrawal uses the return after the switch, so the function has a result on every path.
    case CashOperationKind::withdrawal:
        break;
    }
    return QStringLiteral("Retrait du monnayeur");
}

QString operationHint(CashOperationKind kind)
{
    switch (kind) {
    case CashOperationKind::sale:
        return QStringLiteral("Introduis les espèces dans le monnayeur et suis les instructions de la machine. La monnaie est rendue par la machine, "
                              "pas par le tiroir-caisse.");
    case CashOperationKind::payout:
        return QStringLiteral("La machine rend le montant au client. Ne prends rien dans le tiroir-caisse.");
    case CashOperationKind::load:
        return QStringLiteral("Introduis les espèces à charger puis touche « Terminer ». Le montant est compté par la machine.");
    case CashOperationKind::withdrawal:
        break;
    }
    return QStringLiteral("Choisis sur la machine ce que tu retires puis touche « Terminer ». Le montant est compté par la machine.");
}

// These kinds have no amount known in advance: the start sends 0 and the dialog shows what the
// machine has counted so far.
bool countedByMachine(CashOperationKind kind) { return kind == CashOperationKind::load || kind == CashOperationKind::withdrawal; }

QLabel* operationText(const QString& text, Qt::Alignment alignment = Qt::AlignHCenter)
{
    auto* label = new QLabel(text);
    // Plain text keeps markup in a machine's message from being interpreted. Word wrap makes the
    // label's height depend on its width, which relayoutCashDialog takes into account.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

} // namespace

// The dialog's size follows its content: placed again once the old widgets are gone.
void relayoutCashDialog(QWidget* dialog, FocusRoute* route)
{
    if (!route)
        return;
    // Lifts the fixed height set by an earlier pass; with it the layout could neither grow nor
    // shrink to the new content.
    dialog->setMinimumHeight(0);
    dialog->setMaximumHeight(QWIDGETSIZE_MAX);
    dialog->layout()->activate();
    route->relayout();
    // Once the old widgets are gone and the new ones polished, wrapped texts
    // get the height of the dialog's own width, whatever width the route offers.
    QPointer<FocusRoute> guard(route);
    // The route or the dialog may be destroyed before the event loop gets to the timer; the
    // guarded pointers are then null and the pass is skipped.
    QPointer<QWidget> content(dialog);
    QTimer::singleShot(0, route, [guard, content] {
        if (!guard || !content)
            return;
        content->layout()->activate();
        content->setFixedHeight(content->layout()->totalHeightForWidth(content->width()));
        guard->relayout();
    });
}

void clearCashDialogLayout(QLayout* layout)
{
    // takeAt hands the item over to the caller, so it is deleted at the end of the loop. An inner
    // layout is its own item: it is emptied first and then deleted by the same line.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* inner = item->layout())
            clearCashDialogLayout(inner);
        delete item;
    }
}

// _front takes a share in the machine's ownership, while _machine is a plain reference. If no
// shared pointer owns the machine, _front is null and the opener has to keep it alive.
CashMachineOperationDialog::CashMachineOperationDialog(FocusRoute* route, CashMachine& machine, Request request, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _front(machine.weak_from_this().lock()), _machine(machine), _request(std::move(request)),
      _device(route)
{
    setObjectName(QStringLiteral("cash-operation-dialog"));
    setFixedWidth(380);
    // Single shot: the next wait is armed when a poll has answered, so a slow machine does not get
    // overlapping polls.
    _pollTimer.setSingleShot(true);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { launch(this, _poll()); });
    auto* layout = new QVBoxLayout(this);
    auto* title = operationText(operationTitle(_request.kind), Qt::AlignLeft);
    title->setObjectName(QStringLiteral("cash-operation-title"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    layout->addWidget(title);
    // The title stays in the outer layout; the body has its own so that _rebuild can empty it
    // alone.
    _body = new QVBoxLayout;
    layout->addLayout(_body);
    _rebuild();
    // The start runs under the same key as the buttons, so _stepRunning reports it too and the
    // dialog is held while it lasts.
    runPress(nullptr, this, [this] { return _begin(); }, _stepPress());
}

bool CashMachineOperationDialog::_stepRunning() const { return isPressRunning(this, kMachineStep); }

// Start, resume, cancel and finish share these options. The busy callback ignores its argument
// because _rebuild asks _stepRunning itself.
PressOptions CashMachineOperationDialog::_stepPress()
{
    return {.unknown = AfterUnknown::nothingToRead(
                "the machine's operation is followed by its polls and by the till's unresolved operations, which find it again"),
            .key = kMachineStep,
            .busy = [this](bool) { _rebuild(); }};
}

namespace {

// Wraps the next pollEnded signal in a task, so that a step can wait for it through guarded.
QCoro::Task<void> pollAnswered(CashMachineOperationDialog* dialog)
{
    co_await qCoro(dialog, &CashMachineOperationDialog::pollEnded);
}

} // namespace

void CashMachineOperationDialog::_showFailure(const QString& message)
{
    _message = message;
    _error = true;
}

QCoro::Task<void> CashMachineOperationDialog::_begin()
{
    // The local share keeps the machine alive until this coroutine is done, even if the dialog and
    // its _front go away during a wait.
    const std::shared_ptr<CashMachine> front = _front;
    _pollTimer.stop();
    _rebuild();
    try {
        // Asked before starting, though LocalCashMachine refuses a blocked start as well: here the
        // operations themselves are needed, to list them and offer to resume or reuse them.
        const QList<CashTransaction> blocking = co_await guarded(this, _machine.unresolved(_request.scope));
        if (!blocking.isEmpty()) {
            _blocking = blocking;
            _showFailure(QStringLiteral("Une opération du monnayeur attend d’être traitée sur ce poste : reprends-la avant d’en démarrer une autre."));
            _rebuild();
            co_return;
        }
        CashTransaction started;
        if (_request.kind == CashOperationKind::sale) {
            started = co_await guarded(this, _machine.startSale(_request.amountMinor, _request.tillId, _request.sellerName, _request.quoteUuid,
                                                                _request.referenceUuid, _request.scope));
        } else {
            // The amount is forced to 0 for a load or a withdrawal, since LocalCashMachine refuses
            // any other value for them.
            const qint64 amount = _request.kind == CashOperationKind::payout ? _request.amountMinor : 0;
            started = co_await guarded(this, _machine.startOperation(amount, _request.kind, _request.tillId, _request.sellerName,
                                                                     _request.referenceUuid, _request.scope));
        }
        _operation = started;
        _blocking.clear();
        // A refusal by the machine can come back as a normal result in state failed, not as an
        // exception, so it is turned into an error message here.
        if (started.state == CashOperationState::failed) {
            const bool explained = started.errorMessage && !started.errorMessage->isEmpty();
            _showFailure(explained ? *started.errorMessage : QStringLiteral("Le monnayeur a refusé l’opération."));
        } else {
            _message = _stateMessage(started);
            _error = false;
        }
        // This includes a start the machine has not confirmed: the operation stays in state
        // starting and the polls look for it by its alias.
        if (!isFinalCashOperationState(started.state))
            _schedulePoll();
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so that a cancelled wait is not shown as a
        // failure.
        throw;
    } catch (const CashMachineException& error) {
        _showFailure(error.message());
    } catch (const std::exception& error) {
        // A database failure: shown like the machine's, and the dialog can be left.
        _showFailure(errorText(error));
    }
    _rebuild();
}

void CashMachineOperationDialog::_schedulePoll()
{
    _pollTimer.stop();
    _pollTimer.start(kPollInterval.value());
}

QCoro::Task<void> CashMachineOperationDialog::_poll()
{
    // Also stops the chain of polls: once the operation has ended, nothing arms the timer again.
    if (!_operation || isFinalCashOperationState(_operation->state) || _polling)
        co_return;
    if (_stepRunning()) {
        // A step of the machine runs: the poll waits for it.
        _schedulePoll();
        co_return;
    }
    _polling = true;
    const std::shared_ptr<CashMachine> front = _front;
    try {
        const CashTransaction refreshed = co_await guarded(this, _machine.refresh(*_operation));
        _operation = refreshed;
        _message = _stateMessage(refreshed);
        _error = false;
        if (!isFinalCashOperationState(refreshed.state))
            _schedulePoll();
    } catch (const Cancelled&) {
        throw;
    } catch (const CashMachineException& error) {
        _showFailure(error.message());
        // A failed poll does not end the tracking. The error stays on screen until a later poll
        // answers and replaces the message.
        _schedulePoll();
    } catch (const std::exception& error) {
        _showFailure(errorText(error));
        _schedulePoll();
    }
    // Cleared before pollEnded is emitted: _sellerAction loops on this flag, and if it were still
    // set it would go back to waiting for another signal.
    _polling = false;
    _rebuild();
    emit pollEnded();
}

// "Terminer" and "Annuler l’opération": the same steps with the front's finish or cancel.
QCoro::Task<void> CashMachineOperationDialog::_sellerAction(SellerAction action)
{
    const std::shared_ptr<CashMachine> front = _front;
    // Checked here and again after the wait, because the poll that was in flight may have brought
    // the operation to its end.
    if (!_operation || isFinalCashOperationState(_operation->state))
        co_return;
    // Touched while a poll is in flight: it runs once that poll has answered,
    // so the machine never has two status requests at once and a late poll
    // answer never overwrites the finish's or cancel's.
    while (_polling)
        co_await guarded(this, pollAnswered(this));
    if (!_operation || isFinalCashOperationState(_operation->state))
        co_return;
    try {
        QCoro::Task<CashTransaction> asking = action == SellerAction::finish ? _machine.finish(*_operation) : _machine.cancel(*_operation);
        const CashTransaction answered = co_await guarded(this, std::move(asking));
        _operation = answered;
        _message = _stateMessage(answered);
        _error = false;
        if (!isFinalCashOperationState(answered.state))
            _schedulePoll();
    } catch (const Cancelled&) {
        throw;
    } catch (const CashMachineException& error) {
        _showFailure(error.message());
        // LocalCashMachine throws a retryable error when the operation id is still unknown.
        // Polling on can find that id, after which the button works.
        if (error.retryable())
            _schedulePoll();
    } catch (const std::exception& error) {
        _showFailure(errorText(error));
    }
    _rebuild();
}

QCoro::Task<void> CashMachineOperationDialog::_resume()
{
    const std::shared_ptr<CashMachine> front = _front;
    _message.reset();
    _error = false;
    _rebuild();
    try {
        // Walks a copy, because other code can run during the waits and may replace _blocking.
        const QList<CashTransaction> blocking = _blocking;
        for (const CashTransaction& operation : blocking) {
            std::optional<QString> failure;
            // A machine error is kept to its own operation, so the remaining ones are still
            // refreshed. Other errors, such as a database failure, end the whole resume in the
            // outer handler.
            try {
                co_await guarded(this, _machine.refresh(operation));
            } catch (const CashMachineException& error) {
                failure = error.message();
            }
            if (failure)
                _showFailure(*failure);
        }
        co_await guarded(this, _machine.reconcileImports(_request.scope));
        // Read again from the till, since the refreshes above may have ended some operations and
        // their returned copies are not used.
        _blocking = co_await guarded(this, _machine.unresolved(_request.scope));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        _showFailure(errorText(error));
        _rebuild();
        co_return;
    }
    if (_blocking.isEmpty()) {
        // Nothing blocks any longer, so the start that was held back is made now, within the same
        // step.
        co_await guarded(this, _begin());
        co_return;
    }
    _showFailure(QStringLiteral("Ces opérations ne sont pas encore résolues : l’encaissement au monnayeur reste bloqué."));
    _rebuild();
}

// A completed sale of this till whose screen went away (left, or the till
// went down) is cash in the machine for no sale: any next sale may take it
// as a payment, up to the amount asked (a sale is never paid above its due).
// A payout is handed back only to its own return.
std::optional<CashTransaction> CashMachineOperationDialog::_reusable() const
{
    // Once the dialog has an operation of its own, an older one is not offered in its place.
    if (_operation)
        return std::nullopt;
    for (const CashTransaction& operation : _blocking) {
        if (operation.state != CashOperationState::completed || operation.kind != _request.kind)
            continue;
        // With 2000 due, an earlier payment of 1500 can be used, while one of 2500 is passed over.
        if (_request.kind == CashOperationKind::sale && operation.amountMinor > _request.amountMinor)
            continue;
        // For kinds other than a sale, LocalCashMachine stores the reference in saleUuid, which is
        // why the two are compared. Loads and withdrawals have no such condition: the first
        // completed one of the same kind is returned.
        if (_request.kind == CashOperationKind::payout && operation.saleUuid != _request.referenceUuid)
            continue;
        return operation;
    }
    return std::nullopt;
}

// Looks for a completed sale payment whatever this dialog was opened for, so the hint also appears
// when _reusable finds nothing, for example during a load.
bool CashMachineOperationDialog::_blockedBySale() const
{
    return std::any_of(_blocking.cbegin(), _blocking.cend(), [](const CashTransaction& operation) {
        return operation.kind == CashOperationKind::sale && operation.state == CashOperationState::completed;
    });
}

QString CashMachineOperationDialog::_stateMessage(const CashTransaction& operation) const
{
    QStringList lines{cashOperationStateLabel(operation.kind, operation.state)};
    const bool final = isFinalCashOperationState(operation.state);
    if (operation.kind == CashOperationKind::sale) {
        // With 2000 asked and 1250 taken in, 750 is shown as left. The line is dropped once the
        // amount is reached or the operation has ended.
        if (!final && operation.amountMinor - operation.totalInMinor > 0)
            lines.append(QStringLiteral("Reste à introduire : ") + formatMinor(operation.amountMinor - operation.totalInMinor));
    } else if (operation.movedMinor() > 0) {
        const QString moved = operation.kind == CashOperationKind::payout ? QStringLiteral("Rendu au client")
                            : operation.kind == CashOperationKind::load   ? QStringLiteral("Chargé")
                                                                          : QStringLiteral("Retiré");
        lines.append(moved + QStringLiteral(" : ") + formatMinor(operation.movedMinor()));
    }
    // LocalCashMachine keeps a payout completed as soon as some money has moved, so a completed
    // one can still have given out too little.
    if (operation.state == CashOperationState::completed && operation.shortfallMinor() > 0)
        lines.append(QStringLiteral("La machine n’a pas pu tout rendre : il manque ") + formatMinor(operation.shortfallMinor()) + u'.');
    if (operation.changeUnavailable)
        lines.append(QStringLiteral("Le monnayeur ne peut pas rendre la monnaie exacte : préviens le client."));
    // An operation in progress can carry an error as well, for example an acknowledgement that did
    // not get through.
    if (operation.errorMessage)
        lines.append(*operation.errorMessage);
    return lines.join(u'\n');
}

void CashMachineOperationDialog::_close(std::optional<CashTransaction> handedBack)
{
    // Stopped first, so that the timer does not start another poll while the dialog is closing.
    _pollTimer.stop();
    if (!_route)
        return;
    // With a transaction the opener receives a result; without one it gets an empty optional.
    if (handedBack)
        _route->closeWith(*handedBack);
    else
        _route->close();
}

void CashMachineOperationDialog::_rebuild()
{
    clearCashDialogLayout(_body);
    const TiskrelColors& colors = TiskrelTheme::colors();
    // Before the start has answered there is no operation, and the dialog is drawn as for one just
    // created, which has not ended.
    const CashOperationState state = _operation ? _operation->state : CashOperationState::created;
    const bool final = isFinalCashOperationState(state);

    // A sale or a payout shows the amount asked. A load or a withdrawal begins at 0 and follows
    // the total the machine reports.
    const qint64 shown = countedByMachine(_request.kind) ? (_operation ? _operation->movedMinor() : 0) : _request.amountMinor;
    auto* amount = operationText(formatMinor(shown));
    amount->setObjectName(QStringLiteral("cash-operation-amount"));
    amount->setFont(TiskrelTheme::font(TiskrelTextStyle::displaySmall));
    _body->addWidget(amount);

    if (final || !_blocking.isEmpty()) {
        // Listed blocking operations are drawn with the warning icon, even though the operation
        // asked for has not failed but has not started.
        const bool done = state == CashOperationState::completed && _blocking.isEmpty();
        _body->addWidget(new TiskrelIconLabel(done ? QStringLiteral("check_circle") : QStringLiteral("warning"), 40,
                                              done ? TiskrelColorPick([](const TiskrelColors&) { return QColor(0x2e, 0x7d, 0x32); })
                                                   : TiskrelColorPick([](const TiskrelColors& c) { return c.error; })),
                         0, Qt::AlignHCenter);
    } else {
        auto* progress = new QProgressBar;
        // An empty range turns the bar into a busy indicator, as the machine gives no measure of
        // progress.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(40, 6);
        _body->addWidget(progress, 0, Qt::AlignHCenter);
    }
    if (_operation && _operation->changeMinor() > 0)
        _body->addWidget(operationText(QStringLiteral("Monnaie rendue par la machine : ") + formatMinor(_operation->changeMinor())));

    if (!_blocking.isEmpty()) {
        for (const CashTransaction& blocked : _blocking) {
            const qint64 blockedAmount = countedByMachine(blocked.kind) ? blocked.movedMinor() : blocked.amountMinor;
            auto* line = new QHBoxLayout;
            line->addWidget(new TiskrelIconLabel(QStringLiteral("warning"), 20, [](const TiskrelColors& c) { return c.error; }), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->addWidget(operationText(cashOperationKindLabel(blocked.kind) + QStringLiteral(" · ") + formatMinor(blockedAmount), Qt::AlignLeft));
            texts->addWidget(operationText(cashOperationStateLabel(blocked.kind, blocked.state) + QStringLiteral(" · ")
                                               + (blocked.imported ? QStringLiteral("enregistrée") : QStringLiteral("pas encore enregistrée")),
                                           Qt::AlignLeft));
            line->addLayout(texts, 1);
            _body->addLayout(line);
        }
        if (const std::optional<CashTransaction> reusable = _reusable()) {
            const QString text = _request.kind == CashOperationKind::sale
                                   ? QStringLiteral("Utiliser ce paiement (") + formatMinor(reusable->amountMinor) + u')'
                                   : QStringLiteral("Enregistrer cette opération (") + formatMinor(reusable->movedMinor()) + u')';
            auto* reuse = new QPushButton(text);
            // The button keeps its own copy, because _blocking may be replaced before the click.
            const CashTransaction handed = *reusable;
            connect(reuse, &QPushButton::clicked, this, [this, handed] { _close(handed); });
            _body->addWidget(reuse);
        }
        if (_blockedBySale())
            _body->addWidget(operationText(QStringLiteral("Un paiement au monnayeur resté sans vente peut aussi être enregistré comme apport "
                                                          "dans « Mouvement d’espèces »."),
                                           Qt::AlignLeft));
        auto* resume = new QPushButton(materialIcon(QStringLiteral("refresh"), 18, colors.primary), QStringLiteral("Reprendre le suivi"));
        resume->setObjectName(QStringLiteral("cash-operation-resume"));
        // Runs as a step, so the close button below is disabled until the resume has ended.
        onPressRun(resume, this, [this] { return _resume(); }, _stepPress());
        _body->addWidget(resume);
    }

    if (_message) {
        auto* message = operationText(*_message);
        message->setObjectName(QStringLiteral("cash-operation-message"));
        message->setAccessibleName(*_message);
        if (_error)
            message->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
        _body->addWidget(message);
    }
    auto* hint = operationText(operationHint(_request.kind));
    hint->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
    _body->addWidget(hint);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // Set by the button helper when it adds an enabled close button, and read at the end to decide
    // whether the dialog may be left.
    bool closable = false;
    const bool stepping = _stepRunning();
    // For buttons that act at once. It captures closable by reference, which holds because the
    // helper is used just within this call.
    const auto button = [this, actions, &closable](const QString& key, const QString& text, bool enabled, std::function<void()> action) {
        if (key == u"cash-operation-close" && enabled)
            closable = true;
        auto* pushed = new QPushButton(text);
        pushed->setObjectName(key);
        pushed->setEnabled(enabled);
        connect(pushed, &QPushButton::clicked, this, std::move(action));
        actions->addWidget(pushed);
    };
    // For buttons that start a step on the machine: they go through the shared press key instead
    // of a plain click handler.
    const auto step = [this, actions](const QString& key, const QString& text, SellerAction action) {
        auto* pushed = new QPushButton(text);
        pushed->setObjectName(key);
        onPressRun(pushed, this, [this, action] { return _sellerAction(action); }, _stepPress());
        actions->addWidget(pushed);
    };
    // Also drawn while the start is still out; _sellerAction returns at once as long as there is
    // no operation.
    if (_blocking.isEmpty() && !final)
        step(QStringLiteral("cash-operation-cancel"), QStringLiteral("Annuler l’opération"), SellerAction::cancel);
    // Shown once the operation id is known, because LocalCashMachine refuses to finish without it.
    // Sales and payouts end by themselves when the asked amount is reached, so they have no such
    // button.
    if (_blocking.isEmpty() && _operation && !final && countedByMachine(_request.kind) && _operation->operationId)
        step(QStringLiteral("cash-operation-finish"), QStringLiteral("Terminer"), SellerAction::finish);
    // Nothing is handed back for an operation that was cancelled or failed, so the opener sees the
    // same empty result as for a dialog left early.
    if (state == CashOperationState::cancelled || state == CashOperationState::failed)
        button(QStringLiteral("cash-operation-close"), QStringLiteral("Fermer"), true, [this] { _close(std::nullopt); });
    else if (!_blocking.isEmpty())
        button(QStringLiteral("cash-operation-close"), QStringLiteral("Fermer"), !stepping, [this] { _close(std::nullopt); });
    // Begin failed before any operation existed: let the seller leave.
    else if (!_operation && !stepping && _error)
        button(QStringLiteral("cash-operation-close"), QStringLiteral("Fermer"), true, [this] { _close(std::nullopt); });
    if (state == CashOperationState::completed)
        button(QStringLiteral("cash-operation-continue"), QStringLiteral("Continuer"), !stepping, [this] { _close(_operation); });
    _body->addLayout(actions);
    // Held while the operation runs; ended, it may be left as "Fermer" or
    // "Continuer" leave it: a completed operation is handed back all the same.
    if (state == CashOperationState::completed && _blocking.isEmpty() && !stepping)
        _device.settleWith(*_operation);
    else if (closable)
        _device.settle();
    else
        _device.begin();
    // Comes last, because the height is measured from the widgets just added.
    relayoutCashDialog(this, _route);
}

QCoro::Task<std::optional<CashTransaction>> openCashMachineOperationSheet(QWidget* context, CashOperationKind kind, CashMachine& machine,
                                                                          QString tillId, QString sellerName, QString referenceUuid, QString scope,
                                                                          qint64 amountMinor, QString quoteUuid)
{
    CashMachine* front = &machine;
    CashMachineOperationDialog::Request request{kind, std::move(tillId), std::move(sellerName), std::move(referenceUuid), std::move(scope),
                                                amountMinor, std::move(quoteUuid)};
    // The request is copied into the builder, but the machine goes in as a pointer. It must stay
    // alive until the dialog is built, where the constructor takes its own share.
    std::function<QWidget*(FocusRoute*)> builder = [front, request](FocusRoute* route) -> QWidget* {
        return new CashMachineOperationDialog(route, *front, request);
    };
    QCoro::Task<std::optional<CashTransaction>> showing = showCaisseDialog<CashTransaction>(std::move(builder), context);
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<CashMachineOutcome>> openCashMachinePaymentSheet(QWidget* context, qint64 amountMinor, CashMachine& machine, QString tillId,
                                                                           QString sellerName, QString quoteUuid, QString saleUuid, QString scope)
{
    // The sale's id travels as the request's reference, and _begin passes it on to startSale as
    // the sale's id.
    QCoro::Task<std::optional<CashTransaction>> sheet = openCashMachineOperationSheet(context, CashOperationKind::sale, machine, std::move(tillId),
                                                                                      std::move(sellerName), std::move(saleUuid), std::move(scope),
                                                                                      amountMinor, std::move(quoteUuid));
    const std::optional<CashTransaction> operation = co_await std::move(sheet);
    if (!operation)
        co_return std::nullopt;
    // Without an operation id the till's own alias identifies the payment. The amount is that of
    // the transaction handed back, not the one asked for: if 2000 was due and an earlier payment
    // of 1500 was reused, the outcome says 1500 and the caller still has 500 to collect.
    co_return CashMachineOutcome{operation->operationId.value_or(operation->aliasId), operation->amountMinor};
}
