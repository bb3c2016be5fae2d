/*
 * Looks for a newer build on a timer, offers it in a dialog, and on consent downloads the
 * installer, starts it and ends the program. The gate's timer starts a coroutine that asks the
 * service for an update and opens at most one dialog at a time, guarded by _dialogOpen. The dialog
 * runs a second coroutine for download and installation. It keeps its state in _installing,
 * _fraction and _error, and _redraw() turns these into what the user sees, so each change to them
 * is followed by a call to it.
 */
#include "core/update/desktop_update_gate.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "engine/version.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// The static inside the function is built on first use and returned by reference, so whoever
// assigns to it changes what exitProgram() calls. It starts empty.
std::function<void(int)>& DesktopUpdateGate::_exitHook()
{
    static std::function<void(int)> hook;
    return hook;
}

// Returns to its caller in the normal case: QCoreApplication::exit() only tells the event loop to
// stop. Callers must leave by themselves afterwards.
void DesktopUpdateGate::exitProgram(int code)
{
    if (_exitHook())
        _exitHook()(code);
    else
        QCoreApplication::exit(code);
}

// The layout makes the child a child widget of the gate, which then owns it. A null child is
// accepted and leaves the gate empty.
DesktopUpdateGate::DesktopUpdateGate(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("desktop-update-gate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (_child)
        layout->addWidget(_child);

    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    // _check() returns as soon as its coroutine waits, so the periodic interval counts from the
    // start of the first check, not from its answer.
    connect(_timer, &QTimer::timeout, this, [this] {
        _check();
        _startPeriodic();
    });
    _timer->start(kDesktopUpdateFirstCheck.value());
}

// Runs inside the timeout of the very timer it replaces, which is why that one is released with
// deleteLater() and not deleted on the spot.
void DesktopUpdateGate::_startPeriodic()
{
    // The one-shot timer gives way to the six-hourly one.
    _timer->deleteLater();
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &DesktopUpdateGate::_check);
    _timer->start(kDesktopUpdateInterval.value());
}

void DesktopUpdateGate::_check() { launch(this, _runCheck()); }

QCoro::Task<void> DesktopUpdateGate::_runCheck()
{
    // With an offer already on screen the request is spared altogether.
    if (_dialogOpen)
        co_return;
    // The copy lives in the coroutine's frame, so the service used during the wait doesn't depend
    // on the gate's member.
    const DesktopUpdateService service = _service;
    const std::optional<DesktopUpdate> update = co_await guarded(this, service.check());
    // The flag is tested again because another check may have opened its dialog while this one
    // waited for the server.
    if (!update || _dialogOpen)
        co_return;
    _dialogOpen = true;
    auto* dialog = new DesktopUpdateDialog(*update, _service, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Refusing is not remembered: once the dialog has finished, the next periodic check offers the
    // same build again.
    connect(dialog, &QDialog::finished, this, [this] { _dialogOpen = false; });
    // open() returns at once without an event loop of its own, so the coroutine ends here while
    // the dialog is still showing; the flag carries that fact.
    dialog->open();
}

// ---- the dialog ----------------------------------------------------------------

namespace {

// Drops a build suffix for display: "2.3.1+45" becomes "2.3.1", and a version without a plus sign
// stays whole.
QString installedVersion()
{
    return QString::fromLatin1(tiskrel::kVersion).section(QLatin1Char('+'), 0, 0);
}

} // namespace

// Both arguments are moved into members first, so the body must read _update and not the emptied
// parameter. All rows that change later are built here once, and _redraw() shows or hides them.
DesktopUpdateDialog::DesktopUpdateDialog(DesktopUpdate update, DesktopUpdateService service, QWidget* parent)
    : QDialog(parent), _update(std::move(update)), _service(std::move(service))
{
    setObjectName(QStringLiteral("update-dialog"));
    setWindowTitle(QStringLiteral("Mise à jour disponible"));
    setModal(true);
    setMaximumWidth(420);
    TiskrelTheme::setRole(this, QStringLiteral("dialog"));

    auto* layout = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout();
    titleRow->addWidget(new TiskrelIconLabel(QStringLiteral("system_update"), 24,
                                             [](const TiskrelColors& c) { return c.primary; }, this));
    auto* title = plainLabel(QStringLiteral("Mise à jour disponible"), this, "update-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    layout->addWidget(plainLabel(QStringLiteral("TIskreL ") + _update.version + QStringLiteral(" est disponible") +
                                     QStringLiteral(" (version installée : ") + installedVersion() + QStringLiteral(")") +
                                     QStringLiteral("."),
                                 this, "update-message"));
    auto* warning = plainLabel(QStringLiteral("TIskreL se fermera pendant l’installation puis redémarrera. "
                                              "Terminez d’abord la vente ou la saisie en cours."),
                               this, "update-warning");
    warning->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    layout->addWidget(warning);
    // The update never changes during the dialog's life, so empty notes simply leave the section
    // out.
    if (!_update.notes.isEmpty()) {
        auto* heading = plainLabel(QStringLiteral("Nouveautés"), this, "update-notes-title");
        heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
        layout->addWidget(heading);
        layout->addWidget(plainLabel(_update.notes, this, "update-notes"));
    }

    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("update-progress"));
    // The percentage stands in the label below the bar instead.
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    layout->addWidget(_bar);
    _progressText = plainLabel(QString(), this, "update-progress-text");
    _progressText->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    layout->addWidget(_progressText);

    _errorRow = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->addWidget(new TiskrelIconLabel(QStringLiteral("error_outline"), 20,
                                                [](const TiskrelColors& c) { return c.error; }, _errorRow),
                           0, Qt::AlignTop);
    _errorText = plainLabel(QString(), _errorRow, "update-error");
    TiskrelTheme::setTextRole(_errorText, QStringLiteral("error"));
    errorLayout->addWidget(_errorText, 1);
    layout->addWidget(_errorRow);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    _later = new QPushButton(QStringLiteral("Plus tard"), this);
    _later->setObjectName(QStringLiteral("update-later"));
    TiskrelTheme::setVariant(_later, QStringLiteral("text"));
    _installButton = new QPushButton(QStringLiteral("Installer"), this);
    _installButton->setObjectName(QStringLiteral("update-install"));
    _installButton->setDefault(true);
    TiskrelTheme::setVariant(_installButton, QStringLiteral("filled"));
    actions->addWidget(_later);
    actions->addWidget(_installButton);
    layout->addLayout(actions);
    // Goes through the overridden reject(), so this button obeys the same lock as the Escape key.
    connect(_later, &QPushButton::clicked, this, &QDialog::reject);
    connect(_installButton, &QPushButton::clicked, this, &DesktopUpdateDialog::_install);
    // Sets the first state: progress and error rows hidden, both buttons enabled.
    _redraw();
}

// Escape and the window's close button end up here too, so a running installation can't be
// dismissed. After a failure _installing is false again and the dialog closes normally.
void DesktopUpdateDialog::reject()
{
    if (!_installing)
        QDialog::reject();
}

void DesktopUpdateDialog::_install() { launch(this, _runInstall()); }

QCoro::Task<void> DesktopUpdateDialog::_runInstall()
{
    // _install() is public and may be called without the button, so disabling the button alone
    // would not prevent a second download.
    if (_installing)
        co_return;
    _installing = true;
    // A retry starts without the fraction and message of the previous attempt.
    _fraction.reset();
    _error.reset();
    _redraw();

    // The progress callback is held by the download and may outlive the dialog. The QPointer turns
    // null when the dialog is destroyed, where a captured this would dangle.
    const QPointer<DesktopUpdateDialog> self(this);
    std::function<void(std::optional<double>)> progress = [self](std::optional<double> fraction) {
        if (!self)
            return;
        self->_fraction = fraction;
        self->_redraw();
    };
    const DesktopUpdateService service = _service;
    const DesktopUpdate update = _update;
    std::optional<QString> failure;
    try {
        // download() returns a path only after the digest matched; on a failure it throws, and
        // install() isn't reached.
        const QString file = co_await guarded(this, service.download(update, progress));
        service.install(file);
        // _installing stays true on this path, so the dialog remains locked until the program has
        // ended.
        DesktopUpdateGate::exitProgram(0);
        co_return;
    } catch (const Cancelled&) {
        // Leaves without touching a member, as the dialog may no longer exist.
        co_return;
    } catch (const DesktopUpdateException& error) {
        failure = error.message();
    } catch (...) {
        // Only a DesktopUpdateException shows its own message; any other exception gets this
        // general sentence.
        failure = QStringLiteral("Le téléchargement a échoué. Vérifiez la connexion Internet.");
    }
    // Must come before the members are used again: the wait may have outlasted the dialog.
    if (!self)
        co_return;
    _installing = false;
    _error = failure;
    _redraw();
}

// Works from the three state fields alone, so it can be called at any moment and as often as
// needed.
void DesktopUpdateDialog::_redraw()
{
    _bar->setVisible(_installing);
    _progressText->setVisible(_installing);
    if (_installing) {
        if (_fraction) {
            _bar->setRange(0, 1000);
            // A thousand steps move the bar more smoothly than whole percents: 0.4567 puts it at
            // 457 while the label says 46 %. The clamp keeps the value within the bar's range.
            _bar->setValue(qRound(std::clamp(*_fraction, 0.0, 1.0) * 1000));
            _progressText->setText(QStringLiteral("Téléchargement… %1 %").arg(std::lround(*_fraction * 100)));
        } else {
            _bar->setRange(0, 0); // moving without a value
            _progressText->setText(QStringLiteral("Téléchargement…"));
        }
    }
    _errorRow->setVisible(_error.has_value());
    // Old text may stay in the label when there is no error, because its row is hidden.
    if (_error)
        _errorText->setText(*_error);
    _installButton->setText(_error ? QStringLiteral("Réessayer") : QStringLiteral("Installer"));
    _later->setEnabled(!_installing);
    _installButton->setEnabled(!_installing);
}
