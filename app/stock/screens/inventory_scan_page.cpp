/*
 * Runs a stock count as a wizard: _boot picks the first step from the device copy and the
 * requested workflow, _render shows the view for _step, and an error covers whatever step is
 * current. The count lives in _session, is saved through _store and is sent by _sendSync on a
 * timer, so quantities that could not be sent wait in dirty(). A count fetched from or created on
 * the server is saved on the device before _openScan shows it. _finish requires that nothing is
 * left unsent and that the user confirms before the server validates, then clears the device copy.
 */
#include "stock/screens/inventory_scan_page.h"

#include "core/session/app_session.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/ui/icons.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/error_view.h"
#include "core/widgets/quantity_text.h"
#include "core/widgets/workspace.h"
#include "core/utils/figures.h"
#include "core/utils/received_formats.h"
#include "stock/screens/scan_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// The one reading of a typed count, so that _finish judges the field by the stock quantity rules
// rather than by a parse of its own.
typed::Reading readCountedQuantity(const QString& typed) { return typed::read(typed, QStringLiteral("Quantité comptée"), stockQuantityRules()); }

namespace {

// Wraps the shared send in a task of its own, so that each caller of _sync can await it under
// guarded.
QCoro::Task<bool> awaitInventorySend(SharedTask<bool> send) { co_return co_await send; }
// Takes the task by value so that it lives in this frame until it ends; the result is dropped
// because _askSync has nobody to report to.
QCoro::Task<void> dropInventorySendResult(QCoro::Task<bool> send) { co_await std::move(send); }

// The workflow's lines: none when missing; entries that are not objects skipped.
Json inventoryLinesOf(const Json& workflow)
{
    Json lines = Json::array();
    const Json& list = json::at(workflow, "lines");
    if (list.is_array())
        for (const Json& line : list)
            if (line.is_object())
                lines.push_back(line);
    return lines;
}

// A choice of the wizard's question cards: icon, bold title, one line, chevron.
ScanCard* inventoryChoice(const QString& key, const QString& icon, const QString& title, const QString& line, bool warning = false)
{
    // The key is both the card's object name and the selector in its style sheet, so it must be
    // unique in the view and valid after a "#".
    auto* card = new ScanCard(key);
    const TiskrelColors& colors = TiskrelTheme::colors();
    // The warning colours set apart a choice with wider effects, such as the full count that puts
    // uncounted products to zero.
    const QColor ground = warning ? colors.tertiaryContainer() : colors.surfaceContainerLow;
    const QColor edge = warning ? colors.tertiary : colors.outlineVariant;
    card->setStyleSheet(QStringLiteral("ScanCard#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }"
                                       "ScanCard#%1:disabled { background: %4; }")
                            .arg(key, ground.name(), edge.name(), colors.surfaceContainer.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(new TiskrelIconLabel(icon, 28, [warning](const TiskrelColors& c) { return warning ? c.tertiary : c.primary; }));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = plainLabel(title);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    QLabel* explanation = plainLabel(line);
    TiskrelTheme::setTextRole(explanation, QStringLiteral("secondary"));
    texts->addWidget(heading);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    return card;
}

QWidget* inventoryBanner(const QString& text, const char* key)
{
    auto* banner = new QFrame;
    // The object name ties the style sheet to this frame alone; without the selector the
    // background would also reach the labels inside.
    banner->setObjectName(QLatin1String(key));
    const TiskrelColors& colors = TiskrelTheme::colors();
    banner->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }").arg(QLatin1String(key), colors.surfaceContainerHigh.name()));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 10, 14, 10);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("info"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    row->addWidget(plainLabel(text), 1);
    return banner;
}

} // namespace

// Sets up the shell and the timer, draws the first view and launches _boot, which decides where
// the wizard really starts.
InventoryScanPage::InventoryScanPage(StockService service, std::optional<qint64> workflowId, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _workflowId(workflowId), _lastCameraAt(QDate(2000, 1, 1).startOfDay(Qt::UTC))
{
    setObjectName(QStringLiteral("inventory-scan-page"));
    auto* body = new QWidget;
    _holder = new QVBoxLayout(body);
    _holder->setContentsMargins(0, 0, 0, 0);
    // The steps scroll inside themselves: the body is held to the shell's
    // content area, so that the bottom bar is never laid under the dock.
    auto* workspace = new TiskrelWorkspace(body, 1240);
    workspace->setFillsHeight(true);
    _scaffold = new TiskrelScreenScaffold(QStringLiteral("Assistant d’inventaire"), workspace, this);
    _scaffold->setEyebrow(QStringLiteral("Stock"));
    _scaffold->setIcon(QStringLiteral("qr_code_scanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_scaffold);

    // Redraws the reset step when a start begins or ends, because _resetView reads isPressRunning
    // for its disabled cards and progress bar. On other steps a redraw would gain nothing.
    onPressRunning(this, kStart, this, [this](bool) {
        if (_step == _Step::reset)
            _render();
    });
    _timer.setInterval(kInventorySyncEvery.ms());
    // Ticks on every step of the wizard; _sendSync returns at once when there is no session or
    // nothing to send.
    connect(&_timer, &QTimer::timeout, this, [this] { _askSync(); });
    _timer.start();
    _render();
    launch(this, _boot());
}

InventoryScanPage::~InventoryScanPage() { _timer.stop(); }

QString InventoryScanPage::_qty(double quantity) { return stockQuantityText(quantity); }

QString InventoryScanPage::workflowName(const QString& place, const QDate& day)
{
    return QStringLiteral("Inventaire ") + place + QStringLiteral(" · ") + frenchDateOfIso(isoDay(day));
}

// Lists the products a full count will put to zero: those in the catalog without a count whose
// expected stock is not already about zero. _confirmValidation shows them before anything is
// validated.
QList<Json> InventoryScanPage::productsToZero(const InventoryScanSession& session)
{
    QList<Json> zero;
    // A targeted count leaves uncounted products alone, so nothing is listed.
    if (!session.resetToZero())
        return zero;
    for (const Json& entry : session.catalog()) {
        const std::optional<qint64> id = json::intOf(json::at(entry, "id"));
        // A product counted at 0 is in counts() and is skipped here: it is a correction of its
        // own, not an uncounted product. An entry without a readable id cannot be matched to a
        // count and goes on to the stock test.
        if (id && session.counts().contains(*id))
            continue;
        bool ok = false;
        double expected = json::textOf(json::at(entry, "expected_quantity")).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(expected))
            expected = 0;
        // The absolute value keeps negative stock in the list, since setting -4 to zero is a
        // change too.
        if (std::abs(expected) > InventoryScanSession::kGapThreshold)
            zero.append(entry);
    }
    return zero;
}

QString InventoryScanPage::_ownerCompany() const { return AppSession::instance().activeCompanySlug().value_or(QString()); }

// Empty without a session. _owned stamps a count with this and the company, and _boot compares the
// same two values, so both sides must keep using these methods.
QString InventoryScanPage::_ownerUser() const
{
    const std::optional<AuthSession>& session = AppSession::instance().session();
    return session ? session->user.keycloakId : QString();
}

InventoryScanSession InventoryScanPage::_owned(InventoryScanSession session) const
{
    session.setOwner(_ownerCompany(), _ownerUser());
    return session;
}

// Keeps _step as it is: _render shows the error first, and its retry goes through _boot again.
void InventoryScanPage::_fail(const std::exception& failure)
{
    _error = settingsError(failure);
    _render();
}

// Decides between four starts: the saved copy of the requested workflow, that workflow from the
// server, the question whether to resume a saved count, or the choice of a warehouse. It also
// serves as the retry after an error.
QCoro::Task<void> InventoryScanPage::_boot()
{
    _error.reset();
    _step = _Step::loading;
    _render();
    try {
        std::optional<InventoryScanSession> saved = co_await guarded(this, _store.load());
        _foreign.reset();
        // Another company's or user's count is neither resumed nor taken for a workflow.
        if (saved && !saved->belongsTo(_ownerCompany(), _ownerUser())) {
            // Only set aside: the stored copy stays until _openServerInventory or _start saves
            // over it, and both ask first if it holds unsent changes.
            _foreign = std::move(saved);
            saved.reset();
        }
        if (_workflowId) {
            // The device copy of the requested count is opened without fetching, which keeps its
            // unsent quantities; _openScan then asks for a send.
            if (saved && saved->workflowId() == *_workflowId) {
                _openScan(std::move(*saved));
                co_return;
            }
            // Another count's unsent changes get one more chance before its copy is replaced.
            if (saved && !saved->dirty().isEmpty()) {
                // _sendSync works on _session, so the other count has to stand there for the time
                // of the send.
                _session = std::move(saved);
                co_await _sync();
                // Counted again after the send: of 5 unsent changes, 5 remain if it failed and
                // none if the server took them all. The question comes only for what remains.
                const int unsent = _session ? int(_session->dirty().size()) : 0;
                _session.reset();
                if (unsent > 0) {
                    const bool drop = co_await _mayDropUnsent(unsent);
                    if (!drop) {
                        // Refusing leaves the stored copy in place and closes the wizard, so the
                        // unsent changes are still there next time.
                        closePageWithResult(this);
                        co_return;
                    }
                }
            }
            co_await _openServerInventory(*_workflowId);
            co_return;
        }
        if (saved) {
            _session = std::move(saved);
            _step = _Step::resume;
            _render();
            co_return;
        }
        co_await _loadPlaces();
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancelled task ends quietly and is not
        // shown as an error.
        throw;
    } catch (const std::exception& failure) {
        _fail(failure);
    }
}

// Builds a session from the server's workflow and catalog, and replaces the device copy with it.
// Failures go up to _boot, which shows them.
QCoro::Task<void> InventoryScanPage::_openServerInventory(qint64 workflowId)
{
    const StockService service = _service;
    const Json workflow = co_await guarded(this, service.inventory(workflowId));
    const QList<Json> catalog = co_await guarded(this, service.inventoryCatalog(workflowId));
    const Json& name = json::at(workflow, "name");
    // A missing name gets a general label, and a name that is not a string is shown as its text.
    const QString label = name.is_null() ? QStringLiteral("Inventaire")
                          : name.is_string() ? json::qstr(name.get<std::string>())
                                             : json::textOf(name);
    // Compared with a JSON true, so a missing value, a 1 or the text "true" leaves the count
    // targeted and sets nothing to zero.
    InventoryScanSession session = _owned(InventoryScanSession(catalog, workflowId, label, json::at(workflow, "reset_to_zero") == Json(true)));
    session.mergeServerLines(inventoryLinesOf(workflow));
    // Asked before the save below, which would otherwise overwrite the other owner's unsent
    // changes.
    if (_foreign && !_foreign->dirty().isEmpty()) {
        const bool drop = co_await _mayDropUnsent(int(_foreign->dirty().size()));
        if (!drop) {
            closePageWithResult(this);
            co_return;
        }
    }
    // Saved before the scan opens, so that the count is already on the device when the first
    // quantity is entered.
    co_await guarded(this, _store.save(session));
    _foreign.reset();
    _openScan(std::move(session));
}

QCoro::Task<void> InventoryScanPage::_loadPlaces()
{
    _error.reset();
    _step = _Step::loading;
    _render();
    try {
        const QList<Json> warehouses = co_await guarded(this, _service.warehouses());
        _places.clear();
        for (const Json& warehouse : warehouses) {
            const Json& active = json::at(warehouse, "active");
            // Only false or a number equal to 0 hides a warehouse; one whose "active" is null
            // stays on offer.
            if (active == Json(false) || (active.is_number() && active.get<double>() == 0))
                continue;
            _places.append(warehouse);
        }
        _step = _Step::location;
        _render();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _fail(failure);
    }
}

// Takes the session by value, so a caller may move *_session into it: the parameter is filled
// before _session is assigned again.
void InventoryScanPage::_openScan(InventoryScanSession session)
{
    _session = std::move(session);
    _step = _Step::scan;
    _current.reset();
    _note.reset();
    _warning.reset();
    _suggestions.clear();
    // The scan view belongs to the previous session; with it gone, _render builds a new one.
    delete _scan;
    _render();
    _focusScan();
    // Sends at once, so that changes left unsent in a resumed count do not wait for the next tick.
    _askSync();
}

QCoro::Task<bool> InventoryScanPage::_mayDropUnsent(int unsent)
{
    const QString text = QStringLiteral("%1 modification(s) de ce comptage ne sont pas encore envoyées au serveur. "
                                        "Elles seront perdues si vous continuez.")
                             .arg(unsent);
    QCoro::Task<bool> asking = tiskrelConfirm(this, QStringLiteral("Modifications non envoyées"), text, QStringLiteral("Continuer quand même"),
                                              QStringLiteral("Annuler"));
    co_return co_await guarded(this, std::move(asking));
}

// Continues the saved count, or lets go of the device copy and moves on to the choice of a
// warehouse. Nothing here closes the count on the server.
QCoro::Task<void> InventoryScanPage::_resumeChoice(bool resume)
{
    if (!_session)
        co_return;
    if (resume) {
        _openScan(std::move(*_session));
        co_return;
    }
    // Unsent changes get one more chance before the file goes.
    if (!_session->dirty().isEmpty())
        co_await _sync();
    // The session is tested again because it may have been dropped during the send.
    if (_session && !_session->dirty().isEmpty()) {
        const bool drop = co_await _mayDropUnsent(int(_session->dirty().size()));
        // The resume view is still shown, so after a refusal the user can choose again.
        if (!drop)
            co_return;
    }
    co_await guarded(this, _store.clear());
    _session.reset();
    co_await _loadPlaces();
}

// Creates the count on the server, fetches its catalog, saves the session and opens the scan, in
// that order: the session needs the id and the catalog.
QCoro::Task<void> InventoryScanPage::_start(WriteHandle write, bool resetToZero)
{
    if (!_place)
        co_return;
    // A copy, because _place can change while the requests below are awaited.
    const _Place place = *_place;
    if (_foreign && !_foreign->dirty().isEmpty()) {
        const bool drop = co_await _mayDropUnsent(int(_foreign->dirty().size()));
        if (!drop)
            co_return;
    }
    const StockService service = _service;
    try {
        const Json created = co_await guarded(this, service.startScanInventory(write, workflowName(place.name, Clock::now().date()), resetToZero, place.id));
        bool ok = false;
        // Without a whole number as id the count could be neither sent nor validated later, so
        // such an answer is treated as a failure.
        const qint64 id = json::textOf(json::at(created, "id")).toLongLong(&ok);
        if (!ok)
            throw FormatException(backend::unexpectedAnswer());
        const QList<Json> catalog = co_await guarded(this, service.inventoryCatalog(id));
        // The session's label is the bare place name; the longer name with the date goes to the
        // server only.
        InventoryScanSession session = _owned(InventoryScanSession(catalog, id, place.name, resetToZero));
        co_await guarded(this, _store.save(session));
        _foreign.reset();
        _openScan(std::move(session));
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // No answer: the press tells it, and a count that may exist is not started twice.
        if (isOutcomeUnknown(failure))
            throw;
        showSnackBar(this, QStringLiteral("Impossible de démarrer l’inventaire : ") + settingsError(failure));
    }
    _render();
}

void InventoryScanPage::_askSync() { launch(this, dropInventorySendResult(_sync())); }

// Callers share one send: if one is running, they wait for it and get its result. A caller can
// thus join a send that started before the latest count, which is why _finish looks at dirty()
// afterwards.
QCoro::Task<bool> InventoryScanPage::_sync()
{
    if (!_running.isValid() || _running.isDone())
        _running = SharedTask<bool>(_sendSync());
    co_return co_await guarded(this, awaitInventorySend(_running));
}

// Returns true only when the server took a batch. False also covers "nothing to send", so callers
// that need certainty check dirty() instead.
QCoro::Task<bool> InventoryScanPage::_sendSync()
{
    if (!_session || _syncing || _session->dirty().isEmpty())
        co_return false;
    // A snapshot, since counting goes on while the answer is awaited. The quantities acknowledged
    // below are the ones sent, not those current by then.
    const StockCounts sent = _session->dirty();
    const qint64 workflowId = _session->workflowId();
    _syncing = true;
    _refreshChip();
    bool accepted = false;
    bool refused = false;
    try {
        // The device's counts go out on their own, every few seconds and
        // before a validation: no control sends them. Each sets a product's
        // counted quantity, so one whose answer never came stays pending on
        // the device and goes again at the next send, harmlessly.
        const BackgroundWrite job("envoi des comptages d’inventaire gardés sur l’appareil");
        const Json answer = co_await guarded(this, _service.recordInventoryScans(job.handle(), workflowId, sent));
        // The session may have been dropped or replaced by another count during the request; the
        // answer must not be merged into a different workflow.
        if (_session && _session->workflowId() == workflowId) {
            for (const auto& [productId, quantity] : sent)
                _session->acceptSent(productId, quantity);
            _session->mergeServerLines(inventoryLinesOf(answer));
            co_await guarded(this, _store.save(*_session));
        }
        _offline = false;
        accepted = true;
    } catch (const Cancelled&) {
        throw;
    } catch (const MessageException&) {
        _offline = true; // no network, no answer in time, no session
    } catch (const std::exception&) {
        // An answer that is a failure also shows as offline, but it is marked as refused so that
        // the state of the count gets checked.
        _offline = true;
        refused = true;
    }
    _syncing = false;
    // During _boot or the resume question a send runs without a scan view to refresh.
    if (_step == _Step::scan)
        _refreshScan();
    // Launched and not awaited: the check can open a question, and those waiting for the send
    // should not wait for its answer.
    if (refused)
        launch(this, _checkClosedElsewhere());
    co_return accepted;
}

QString InventoryScanPage::closedElsewhereText(const QString& status)
{
    // "validated" adds " (statut « Validé »)" to the sentence; a status with no word here leaves
    // the sentence without the bracket.
    QString word;
    if (status == u"validated")
        word = QStringLiteral("Validé");
    else if (status == u"cancelled")
        word = QStringLiteral("Annulé");
    const QString state = word.isEmpty() ? QString() : QStringLiteral(" (statut « %1 »)").arg(word);
    return QStringLiteral("Cet inventaire n’est plus en cours sur le serveur%1. Les modifications gardées sur "
                          "l’appareil ne peuvent plus y être envoyées.")
        .arg(state);
}

// A refused send may mean the count was validated or cancelled elsewhere:
// then its changes can never go, and the device copy would stay offline.
QCoro::Task<void> InventoryScanPage::_checkClosedElsewhere()
{
    // Asked once per page: after "Garder", later refusals would otherwise bring the same question
    // back at each send.
    if (_closedElsewhereAsked || !_session)
        co_return;
    const qint64 workflowId = _session->workflowId();
    Json workflow;
    try {
        workflow = co_await guarded(this, _service.inventory(workflowId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return;
    }
    const QString status = json::text(workflow, "status");
    // A count still in "counting" was refused for another reason, so nothing is asked. The rest
    // repeats the first checks, because the session or the flag may have changed during the
    // request.
    if (status == u"counting" || !_session || _session->workflowId() != workflowId || _closedElsewhereAsked)
        co_return;
    // Set before the dialog opens, so that a refusal arriving while it is shown does not open a
    // second one.
    _closedElsewhereAsked = true;
    const QString text = closedElsewhereText(status);
    QCoro::Task<bool> asking = tiskrelConfirm(this, QStringLiteral("Inventaire clôturé"), text, QStringLiteral("Supprimer la copie de l’appareil"),
                                              QStringLiteral("Garder"));
    const bool drop = co_await guarded(this, std::move(asking));
    if (!drop)
        co_return;
    // Clears the stored copy first and the session after it; then the wizard goes back to the
    // choice of a warehouse.
    co_await guarded(this, _store.clear());
    _session.reset();
    _current.reset();
    delete _scan;
    co_await _loadPlaces();
}

void InventoryScanPage::_saveSoon()
{
    if (_session)
        launch(this, _store.save(*_session));
}

// Checks in order that something is counted, the open field is stored, nothing is left unsent and
// the user agrees, and only then validates. A failed check leaves the scan open.
QCoro::Task<void> InventoryScanPage::_finish(WriteHandle write)
{
    if (!_session)
        co_return;
    if (_session->counts().isEmpty()) {
        showSnackBar(this, QStringLiteral("Inventaire vide : scannez au moins un produit avant de valider."));
        co_return;
    }
    // The field of the current product may hold text not yet stored: with 4 saved and 6 typed,
    // validating now would send 4. So the text is read here and stored first.
    if (_current && _session->counts().contains(*_current) && _quantityField) {
        const std::optional<double> read = readCountedQuantity(_quantityField->text()).toDouble();
        // Text that does not read stops the validation; going on would validate the older quantity
        // without saying so.
        if (!read) {
            showSnackBar(this, QStringLiteral("Saisissez une quantité physique valide avant de continuer."));
            co_return;
        }
        const double typed = *read;
        if (typed != _session->counts().value(*_current).qty) {
            _session->setCount(*_current, typed);
            co_await guarded(this, _store.save(*_session));
            _refreshScan();
        }
    }
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // This may join a send already running with older quantities. The second call sends what that
    // one left out, and is skipped when the first found no connection.
    co_await _sync();
    if (_session && !_session->dirty().isEmpty() && !_offline)
        co_await _sync();
    if (!_session)
        co_return;
    // The validation carries only the workflow id, so quantities still on the device would be
    // missing from it.
    if (!_session->dirty().isEmpty()) {
        showSnackBar(this, QStringLiteral("Des modifications ne sont pas encore envoyées. Vérifiez la connexion puis réessayez."));
        co_return;
    }
    const bool confirmed = co_await _confirmValidation();
    // The dialog stays open for any length of time, during which the check for a count closed
    // elsewhere may drop the session.
    if (!confirmed || !_session)
        co_return;
    try {
        co_await guarded(this, _service.validateInventory(write, _session->workflowId()));
        // The device copy goes only after the server has answered; a validation that fails keeps
        // it for another try.
        co_await guarded(this, _store.clear());
        closePageWithResult(this, true);
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // No answer: the press tells it and looks the count up first.
        if (isOutcomeUnknown(failure))
            throw;
        showSnackBar(this, QStringLiteral("Validation impossible : ") + settingsError(failure));
    }
}

bool InventoryScanPage::isFinishing() const { return isPressRunning(this, kValidate); }

// A validation whose answer never came: the count is read again, and one
// found validated ends the wizard as a validation would.
QCoro::Task<void> InventoryScanPage::_lookUpValidation()
{
    if (!_session)
        co_return;
    // Any status other than "validated" leaves the wizard open with its device copy, so the user
    // can validate again.
    const Json workflow = co_await guarded(this, _service.inventory(_session->workflowId()));
    if (json::text(workflow, "status") != u"validated")
        co_return;
    co_await guarded(this, _store.clear());
    closePageWithResult(this, true);
}

QCoro::Task<bool> InventoryScanPage::_confirmValidation()
{
    // The dialog gets its own copy, so what it lists stays the same while the session behind it
    // changes.
    const InventoryScanSession session = *_session;
    const QList<Json> zero = productsToZero(session);
    FocusRoute::Builder builder = [session, zero](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        QLabel* label = plainLabel(session.label(), nullptr, "confirm-label");
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
        column->addWidget(label);
        column->addWidget(plainLabel(QStringLiteral("%1 produit(s) compté(s), %2 écart(s).").arg(session.counts().size()).arg(session.gapCount()),
                                     nullptr, "confirm-summary"));
        for (qint64 productId : session.order()) {
            const ScanCount count = session.counts().value(productId);
            // Null for a counted product that the catalog does not hold; its row then reads, for
            // id 42, "Produit #42".
            const Json* entry = session.product(productId);
            const std::optional<QString> name = entry ? json::optText(*entry, "name") : std::nullopt;
            auto* row = new QHBoxLayout;
            QLabel* product = plainLabel(name.value_or(QStringLiteral("Produit #%1").arg(productId)));
            product->setMinimumWidth(0);
            row->addWidget(product, 1);
            // What is validated, to the thousandth a count keeps: 1,255 is never shown 1,26.
            const auto exactly = [](double quantity) {
                const std::optional<exact::Decimal> value = exact::Decimal::ofDouble(quantity);
                return value ? figures::number(*value, 3) : _qty(quantity);
            };
            QLabel* change = new QLabel(exactly(count.expected) + QStringLiteral(" → ") + exactly(count.qty));
            change->setTextFormat(Qt::PlainText);
            change->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
            row->addWidget(change);
            column->addLayout(row);
        }
        QPushButton* validate = new QPushButton(QStringLiteral("Valider les corrections"));
        validate->setObjectName(QStringLiteral("confirm-validate"));
        TiskrelTheme::setVariant(validate, QStringLiteral("filled"));
        // Putting uncounted products to zero touches stock nobody looked at, so it needs a tick of
        // its own: the validate button stays disabled until the box is checked, and is disabled
        // again when it is cleared.
        if (!zero.isEmpty()) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            column->addWidget(line);
            auto* fold = new QPushButton(QStringLiteral("%1 produit(s) non compté(s) seront remis à zéro").arg(zero.size()));
            fold->setObjectName(QStringLiteral("confirm-zero-fold"));
            fold->setCheckable(true);
            TiskrelTheme::setVariant(fold, QStringLiteral("text"));
            fold->setStyleSheet(QStringLiteral("text-align: left; padding: 0;"));
            tiskrelSetButtonIcon(fold, QStringLiteral("expand_more"), 20, [](const TiskrelColors& c) { return c.primary; });
            column->addWidget(fold);
            auto* list = new QWidget;
            list->setObjectName(QStringLiteral("confirm-zero-list"));
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(12, 0, 0, 0);
            for (const Json& entry : zero)
                rows->addWidget(plainLabel(json::text(entry, "name") + QStringLiteral(" : ") + json::textOf(json::at(entry, "expected_quantity"))
                                           + QStringLiteral(" → 0")));
            // Starts folded, in step with the unchecked button whose toggle shows and hides it.
            list->hide();
            column->addWidget(list);
            QObject::connect(fold, &QPushButton::toggled, list, &QWidget::setVisible);
            // The box's text wraps in a label of its own.
            auto* tickRow = new QHBoxLayout;
            auto* tick = new QCheckBox;
            tick->setObjectName(QStringLiteral("confirm-zero-check"));
            tick->setAccessibleName(QStringLiteral("Je confirme avoir compté tout le dépôt et remettre les produits non comptés à zéro."));
            tickRow->addWidget(tick, 0, Qt::AlignTop);
            tickRow->addWidget(plainLabel(tick->accessibleName(), nullptr, "confirm-zero-text"), 1);
            column->addLayout(tickRow);
            validate->setEnabled(false);
            QObject::connect(tick, &QCheckBox::toggled, validate, &QPushButton::setEnabled);
        }
        auto* cancel = new QPushButton(QStringLiteral("Continuer le comptage"));
        cancel->setObjectName(QStringLiteral("confirm-continue"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        // The buttons' handlers can outlive the route, so they hold a pointer that turns null when
        // it is destroyed.
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->closeWith(false);
        });
        QObject::connect(validate, &QPushButton::clicked, validate, [guard] {
            if (guard)
                guard->closeWith(true);
        });
        auto* dialog = new FocusDialog(QStringLiteral("Vérifier les corrections"), body, {cancel, validate});
        // Wider than the usual dialog: names and quantity changes share a row.
        dialog->setMaxWidth(560);
        dialog->setObjectName(QStringLiteral("inventory-confirm"));
        return dialog;
    };
    const std::optional<bool> answer = co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    // A dialog closed without either button gives no value, which counts as a refusal.
    co_return answer.value_or(false);
}

// Swaps the widget shown in the holder. _scan is only hidden, since _render uses it again; the
// other views are built anew for each render.
void InventoryScanPage::_setContent(QWidget* content)
{
    if (_content == content)
        return;
    if (_content) {
        _holder->removeWidget(_content);
        _content->hide();
        if (_content != _scan)
            _content->deleteLater();
    }
    _content = content;
    _holder->addWidget(content);
    content->show();
}

void InventoryScanPage::_render()
{
    // Tested ahead of the step, so an error stays visible until a retry or another load resets it.
    if (_error) {
        const QString text = *_error;
        _setContent(new ErrorView(text, [this] {
            _error.reset();
            launch(this, _boot());
        }));
        return;
    }
    switch (_step) {
    case _Step::loading: {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("inventory-loading"));
        auto* column = new QVBoxLayout(box);
        auto* spinner = new QProgressBar;
        // A range of 0 to 0 makes the bar run without a percentage, as the length of the load is
        // unknown.
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(240);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
        _setContent(box);
        return;
    }
    case _Step::resume:
        _setContent(_resumeView());
        return;
    case _Step::location:
        _setContent(_locationView());
        return;
    case _Step::reset:
        _setContent(_resetView());
        return;
    case _Step::scan:
        // Built once per session and then only refreshed, which keeps the typed text and the focus
        // through later renders.
        if (!_scan)
            _scan = _buildScan();
        _setContent(_scan);
        _refreshScan();
        return;
    }
}

QWidget* InventoryScanPage::_questionCard(const QString& heading, const QString& question, const QList<QWidget*>& parts)
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 24, 0, 24);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("inventory-question"));
    card->setMaximumWidth(900);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    QLabel* small = plainLabel(heading.toUpper(), nullptr, "inventory-heading");
    small->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium, 700));
    TiskrelTheme::setTextRole(small, QStringLiteral("primary"));
    QLabel* ask = plainLabel(question, nullptr, "inventory-question-text");
    ask->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 700));
    column->addWidget(small);
    column->addWidget(ask);
    for (QWidget* part : parts)
        column->addWidget(part);
    // Centred without an alignment flag, so its wrapped texts get their height.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // The card takes nearly all the width until its maximum: in a row of 1240 it stops at 900, and
    // the two stretches share the other 340, about 170 a side.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    return page;
}

// Needs a session; _boot sets it before it moves to this step.
QWidget* InventoryScanPage::_resumeView()
{
    const InventoryScanSession& session = *_session;
    QLabel* line = plainLabel(QStringLiteral("%1 · %2 produit(s) compté(s)").arg(session.label()).arg(session.counts().size()), nullptr, "resume-line");
    ScanCard* resume = inventoryChoice(QStringLiteral("resume-continue"), QStringLiteral("play_arrow"), QStringLiteral("Reprendre"),
                                          QStringLiteral("Continuer là où vous vous êtes arrêté"));
    ScanCard* fresh = inventoryChoice(QStringLiteral("resume-new"), QStringLiteral("add"), QStringLiteral("Nouvel inventaire"),
                                         QStringLiteral("Le comptage en cours reste sur le serveur"));
    connect(resume, &ScanCard::clicked, this, [this] { launch(this, _resumeChoice(true)); });
    connect(fresh, &ScanCard::clicked, this, [this] { launch(this, _resumeChoice(false)); });
    return _questionCard(QStringLiteral("Comptage en cours"), QStringLiteral("Un comptage est en cours sur cet appareil"), {line, resume, fresh});
}

QWidget* InventoryScanPage::_locationView()
{
    QList<QWidget*> parts;
    if (_places.isEmpty())
        parts << plainLabel(QStringLiteral("Aucun dépôt. Créez d’abord un entrepôt."), nullptr, "location-empty");
    for (const Json& place : _places) {
        const qint64 id = json::optInt(place, "id").value_or(0);
        const QString name = json::text(place, "name");
        ScanCard* choice = inventoryChoice(QStringLiteral("location-%1").arg(id), QStringLiteral("warehouse"), name, json::text(place, "code"));
        // Captures id and name by value: the entry in _places may be gone by the time of the
        // click. Choosing a place only moves to the next step; nothing is sent yet.
        connect(choice, &ScanCard::clicked, this, [this, id, name] {
            _place = _Place{id, name};
            _step = _Step::reset;
            _render();
        });
        parts << choice;
    }
    return _questionCard(QStringLiteral("Étape 1 sur 3"), QStringLiteral("Choisir le dépôt à compter"), parts);
}

QWidget* InventoryScanPage::_resetView()
{
    QWidget* banner = inventoryBanner(_place ? _place->name : QString(), "reset-place");
    ScanCard* targeted = inventoryChoice(QStringLiteral("reset-targeted"), QStringLiteral("checklist"), QStringLiteral("Comptage ciblé"),
                                            QStringLiteral("Corriger uniquement les produits comptés. Les autres gardent leur stock actuel."));
    ScanCard* full = inventoryChoice(QStringLiteral("reset-full"), QStringLiteral("inventory_2"), QStringLiteral("Comptage complet"),
                                        QStringLiteral("Compter tout le dépôt. Les produits non comptés seront mis à zéro à la validation."), true);
    auto* change = new QPushButton(QStringLiteral("Changer de dépôt"));
    change->setObjectName(QStringLiteral("reset-change"));
    TiskrelTheme::setVariant(change, QStringLiteral("text"));
    // Both cards are one action: a count is started once, and one whose
    // answer never came is not offered again here (it has no key to find it by).
    const PressOptions starting{.unknown = AfterUnknown::notOfferedAgain("a new count has no key to look it up by; the wizard opened anew reads the counts in progress"),
                                .key = kStart};
    connect(targeted, &ScanCard::clicked, this, [this, targeted, starting] { runPress(targeted, this, [this](WriteHandle write) { return _start(write, false); }, starting); });
    connect(full, &ScanCard::clicked, this, [this, full, starting] { runPress(full, this, [this](WriteHandle write) { return _start(write, true); }, starting); });
    connect(change, &QPushButton::clicked, this, [this] {
        _step = _Step::location;
        _render();
    });
    QList<QWidget*> parts{banner, targeted, full, change};
    // Disabled together while a start runs, the change of warehouse included, so that the place
    // cannot change under a count being created.
    for (QWidget* part : {static_cast<QWidget*>(targeted), static_cast<QWidget*>(full), static_cast<QWidget*>(change)})
        part->setEnabled(!isPressRunning(this, kStart));
    if (isPressRunning(this, kStart)) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("reset-progress"));
        bar->setRange(0, 0);
        bar->setMaximumHeight(4);
        bar->setTextVisible(false);
        parts << bar;
    }
    return _questionCard(QStringLiteral("Étape 2 sur 3"), QStringLiteral("Quel type de comptage souhaitez-vous faire ?"), parts);
}

void InventoryScanPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The columns exist only with the scan view; on the earlier steps a resize needs nothing more.
    if (_scan)
        _placeColumns();
}
