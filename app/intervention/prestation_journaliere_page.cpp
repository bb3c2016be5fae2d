/*
 * Shows the technicians' days beside one task, and lets the office validate, archive or export
 * that task. Each load writes its result into the page's fields, then _redraw picks the pane for
 * that state and hands the fields to the two panels, whose callbacks start the next load or write.
 * Day loads and task loads are numbered separately, and an answer that no longer carries the
 * latest number is dropped. A validation or archive that succeeds ends in a new load of the days,
 * which also settles which task is shown next. The countdown dialog at the top supplies the yes or
 * no that an archive waits for.
 */
#include "intervention/prestation_journaliere_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "intervention/widgets/prestation_left_panel.h"
#include "intervention/widgets/prestation_right_panel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

QLabel* pageText(const QString& text, QWidget* parent, TiskrelTextStyle style, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format and could read a text containing tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(style, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A centred column on its own pane.
QWidget* centredPane(const QString& key, const QList<QWidget*>& parts)
{
    auto* pane = new QWidget;
    pane->setObjectName(key);
    auto* column = new QVBoxLayout(pane);
    column->setSpacing(12);
    // The equal stretches before and after the parts share the spare height, which holds them in
    // the middle.
    column->addStretch(1);
    for (QWidget* part : parts) {
        part->setParent(pane);
        column->addWidget(part, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return pane;
}

} // namespace

// ---- the archive countdown

ValidateCountdownDialog::ValidateCountdownDialog(FocusRoute* route, QWidget* parent) : QWidget(parent), _route(route)
{
    setObjectName(QStringLiteral("prestation-countdown"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The starting figure is drawn here, since the first tick comes only after one full interval.
    _figure = new QLabel(QString::number(_count), this);
    _figure->setObjectName(QStringLiteral("prestation-countdown-count"));
    _figure->setAlignment(Qt::AlignCenter);
    QFont figureFont = TiskrelTheme::font(TiskrelTextStyle::displaySmall, QFont::ExtraBold);
    figureFont.setPixelSize(72);
    _figure->setFont(figureFont);
    // The colour is looked up inside the callback, so each run takes the primary colour of that
    // moment.
    TiskrelTheme::keepFresh(_figure, [this] {
        _figure->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(_figure).primary.name()));
    });
    column->addWidget(_figure);
    column->addWidget(pageText(QStringLiteral("Validation automatique à la fin du décompte."), this, TiskrelTextStyle::bodyMedium));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("prestation-countdown-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { _close(false); });
    buttons->addWidget(cancel);
    auto* now = new QPushButton(QStringLiteral("Valider maintenant"), this);
    now->setObjectName(QStringLiteral("prestation-countdown-now"));
    TiskrelTheme::setVariant(now, QStringLiteral("filled"));
    connect(now, &QPushButton::clicked, this, [this] { _close(true); });
    buttons->addWidget(now);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // A child of the dialog: it stops when the dialog goes.
    _timer = new QTimer(this);
    // With the default one-second tick, 3 shows at once, 2 after one second, 1 after two, and the
    // yes is given after three.
    _timer->setInterval(kArchiveCountdownTick.value());
    connect(_timer, &QTimer::timeout, this, [this] { _tick(); });
    _timer->start();
}

// Counts down to 1 and answers yes on the tick that finds 1 already shown, so 0 never appears.
void ValidateCountdownDialog::_tick()
{
    if (_closed)
        return;
    if (_count > 1) {
        --_count;
        _figure->setText(QString::number(_count));
        return;
    }
    _close(true);
}

// The buttons and the last tick all end here, and the first answer wins. The flag is set before
// the route is closed, so a call that arrives during the closing changes nothing.
void ValidateCountdownDialog::_close(bool answer)
{
    if (_closed)
        return;
    _closed = true;
    _timer->stop();
    // The pointer clears itself when the route is destroyed; there is then nobody left to answer.
    if (_route)
        _route->closeWith(answer);
}

QCoro::Task<bool> ValidateCountdownDialog::ask(QWidget* context)
{
    FocusRoute::Builder builder = [](FocusRoute* route) -> QWidget* {
        auto* body = new ValidateCountdownDialog(route);
        auto* frame = new FocusDialog(QStringLiteral("Validation de l’intervention"), body);
        frame->setObjectName(QStringLiteral("prestation-countdown-frame"));
        frame->titleRow()->titleLabel()->setAlignment(Qt::AlignCenter);
        return frame;
    };
    const std::optional<bool> answer = co_await showFocusDialog<bool>(context, std::move(builder));
    // A dialog dismissed without a button gives no value, which counts as no: only the end of the
    // count or "Valider maintenant" gives a yes.
    co_return answer.value_or(false);
}

// ---- the screen

PrestationJournalierePage::PrestationJournalierePage(std::optional<qint64> initialDetailId, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Interventions à valider"), nullptr, parent), _initialDetailId(initialDetailId)
{
    setObjectName(QStringLiteral("prestation-page"));
    setEyebrow(QStringLiteral("Suivi opérationnel"));
    setIcon(QStringLiteral("fact_check"));

    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("prestation-body"));

    QProgressBar* bar = tiskrelBusyBar(nullptr, "prestation-loading-bar");
    bar->setFixedWidth(160);
    _loadingPane = centredPane(QStringLiteral("prestation-loading"), {bar});

    _errorPane = new ErrorView(ErrorView::Form::page, QString(), [this] { launch(this, _loadTechnicians()); },
                               QStringLiteral("Erreur lors du chargement des interventions"));
    _errorPane->withKeys(QStringLiteral("prestation-error"), QStringLiteral("prestation-retry"), QStringLiteral("prestation-error-text"));

    _emptyPane = centredPane(QStringLiteral("prestation-empty"),
                             {pageText(QStringLiteral("Aucune intervention à afficher"), nullptr, TiskrelTextStyle::bodyLarge)});

    // F5 on the screens shown in place of the day list (nothing to show, or
    // its load failed): the list's own key is hidden with it.
    auto* reload = new QAction(this);
    reload->setObjectName(QStringLiteral("prestation-pane-f5"));
    reload->setShortcut(QKeySequence::Refresh);
    reload->setShortcutContext(Qt::WindowShortcut);
    connect(reload, &QAction::triggered, this, [this] {
        // The key does nothing during a day load, because a second one would only make the first
        // answer stale.
        if (!_loadingTechnicians)
            launch(this, _loadTechnicians());
    });
    _emptyPane->addAction(reload);
    _errorPane->addAction(reload);

    _row = new QWidget;
    _row->setObjectName(QStringLiteral("prestation-row"));
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(16, 4, 16, 12);
    row->setSpacing(16);
    PrestationLeftPanel::Actions left;
    // Another technician, another task or a refresh replaces the task shown:
    // the right panel, the kit's swap pane, asks what is typed in it first.
    left.onSelectTech = [this](int index) { _right->replaceBy([this, index] { _selectTech(index); }); };
    left.onRefresh = [this]() { return _refreshAsked(); };
    left.onSelectDetail = [this](qint64 id) { _right->replaceBy([this, id] { launch(this, _loadDetail(id)); }); };
    // The callbacks handed over here use _right, which is created just below, so the left panel
    // must not run them from its constructor.
    _left = new PrestationLeftPanel(std::move(left), _row);
    _left->setFixedWidth(380);
    row->addWidget(_left);
    _right = new PrestationRightPanel(_row);
    row->addWidget(_right, 1);

    for (QWidget* pane : std::initializer_list<QWidget*>{_loadingPane, _errorPane, _emptyPane, _row})
        _stack->addWidget(pane);
    setBody(_stack);
    // _loadingTechnicians starts as true, so this first drawing puts up the loading pane.
    _redraw();
    launch(this, _loadTechnicians());
}

PrestationJournalierePage::~PrestationJournalierePage() = default;

QCoro::Task<void> PrestationJournalierePage::_refreshAsked()
{
    // Agreed at once, the reload is awaited here (the list's spinner waits
    // for it); agreed once its user chose "Abandonner", it starts then.
    auto asking = std::make_shared<bool>(true);
    // The flag tells the two cases apart. If replaceBy runs the callback during this call, the
    // flag is still true and the callback leaves the load to the co_await below; if it runs later,
    // the flag is false and it launches the load itself. Either way one load starts. The flag is
    // shared because the callback can outlive this coroutine.
    const bool now = _right->replaceBy([this, asking] {
        if (!*asking)
            launch(this, _loadTechnicians());
    });
    *asking = false;
    if (now)
        co_await _loadTechnicians();
}

// Puts an index past the end back to 0, which is why it is not const: index 4 with three days left
// selects the first. The pointer leads into _technicians and must not be kept across a load, which
// replaces that list.
const TechnicianDayData* PrestationJournalierePage::selectedTech()
{
    if (_technicians.isEmpty())
        return nullptr;
    if (_selectedTechIndex >= _technicians.size())
        _selectedTechIndex = 0;
    return &_technicians.at(_selectedTechIndex);
}

void PrestationJournalierePage::_redraw()
{
    const TechnicianDayData* tech = selectedTech();
    // The first figure covers the selected day only, the second the whole list: a day of 4
    // interventions among 3 technicians reads "4 interventions à traiter · 3 techniciens".
    _subtitle = tech ? QStringLiteral("%1 interventions à traiter · %2 techniciens").arg(tech->interventions.size()).arg(_technicians.size())
                     : QStringLiteral("Chargement des interventions…");
    setSubtitle(_subtitle);
    // The order of these tests matters: a running load hides an earlier error, and an error hides
    // the empty pane. The panels get new inputs only when none of the three applies.
    if (_loadingTechnicians) {
        _stack->setCurrentWidget(_loadingPane);
        return;
    }
    if (_techniciansError) {
        _errorPane->setMessage(*_techniciansError);
        _stack->setCurrentWidget(_errorPane);
        return;
    }
    if (!tech) {
        _stack->setCurrentWidget(_emptyPane);
        return;
    }
    _stack->setCurrentWidget(_row);
    _left->setInputs(_technicians, _selectedTechIndex, _selectedDetailId);
    PrestationPanelActions actions;
    // A retry needs a task to load again, so without a selected id the action stays unset.
    if (_selectedDetailId)
        actions.onRetry = [this] { launch(this, _retrySelectedDetail()); };
    // The two stores keep what the panel reports without drawing anything again.
    actions.onClientChanged = [this](const ClientPickerItem& item) { _chosenClient = item; };
    actions.onValidationDataChanged = [this](const InterventionValidationData& data) { _validationData = data; };
    actions.onArchive = [this](WriteHandle write) { return _archiveSelectedIntervention(write); };
    actions.onValidate = [this](WriteHandle write) { return _validateSelectedIntervention(write); };
    actions.onSharePdf = [this]() { return _shareSelectedPdf(); };
    actions.readAgain = [this]() { return _loadTechnicians(); };
    _right->setInputs(_detail, _detailLoading, _detailError, std::move(actions));
}

// Drops the task together with all that was entered for it. It draws nothing, so the caller must
// call _redraw afterwards.
void PrestationJournalierePage::_clearDetail()
{
    // An answer still under way belongs to a task no longer shown.
    ++_detailSerial;
    _detail.reset();
    _selectedDetailId.reset();
    _detailError.reset();
    _chosenClient.reset();
    _validationData.reset();
    _detailLoading = false;
}

QCoro::Task<void> PrestationJournalierePage::_loadTechnicians()
{
    // If load 2 starts while load 1 is waiting, the answer of load 1 is ignored whenever it comes,
    // and so is its failure.
    const quint64 serial = ++_techniciansSerial;
    _loadingTechnicians = true;
    _techniciansError.reset();
    _redraw();
    QList<TechnicianDayData> days;
    try {
        days = co_await guarded(this, _journaliere.loadTechnicians());
    } catch (const Cancelled&) {
        // A cancellation is no failure to display, so it goes on without touching the page's
        // fields.
        throw;
    } catch (const std::exception& error) {
        if (serial != _techniciansSerial)
            co_return;
        // The old days go too, so a failed reload leaves no list that could pass for current.
        _technicians.clear();
        _loadingTechnicians = false;
        _techniciansError = errorText(error);
        _redraw();
        co_return;
    }
    if (serial != _techniciansSerial)
        co_return;
    _technicians = days;
    // Every reload returns to the first day; the initial selection below may then move to the day
    // that holds its task.
    _selectedTechIndex = 0;
    _loadingTechnicians = false;
    _redraw();
    co_await _applyInitialSelection();
    // A page opened on a given task keeps to it at every reload and does not fall back to the
    // first one. The serial is tested again because a newer load, started during the wait, makes
    // its own selection.
    if (!_initialDetailId && serial == _techniciansSerial)
        co_await _autoLoadFirstDetail();
}

QCoro::Task<void> PrestationJournalierePage::_applyInitialSelection()
{
    if (!_initialDetailId)
        co_return;
    // Searches the badges of all days, not just the selected one, and stops at the first that
    // carries the id.
    for (int day = 0; day < _technicians.size(); ++day)
        for (const InterventionData& intervention : _technicians.at(day).interventions)
            for (const InterventionBadgeData& badge : intervention.badges)
                if (badge.idDetail == *_initialDetailId) {
                    _selectedTechIndex = day;
                    _redraw();
                    co_await _loadDetail(*_initialDetailId);
                    // Returning here is required: a reload during the wait may have replaced
                    // _technicians, and the loops still refer to its former content.
                    co_return;
                }
    // The task is no longer listed (validated or archived meanwhile): what
    // was shown of it must not be validated a second time.
    _clearDetail();
    _redraw();
}

QCoro::Task<void> PrestationJournalierePage::_autoLoadFirstDetail()
{
    const TechnicianDayData* tech = selectedTech();
    if (!tech)
        co_return;
    // The first timeline intervention with a badge decides, and its first badge is loaded: after a
    // play entry and an intervention without badges, one with tasks 52 and 53 opens 52.
    for (const TimelineItemData& item : tech->timeline)
        if (item.type == TimelineItemType::intervention && item.intervention && !item.intervention->badges.isEmpty()) {
            co_await _loadDetail(item.intervention->badges.constFirst().idDetail);
            co_return;
        }
    // This day has no task to open, so the right panel must not go on showing an earlier one.
    _clearDetail();
    _redraw();
}

QCoro::Task<void> PrestationJournalierePage::_loadDetail(qint64 taskId)
{
    const quint64 serial = ++_detailSerial;
    _selectedDetailId = taskId;
    _detailLoading = true;
    _detailError.reset();
    // The client and validation data belong to the task shown before; kept, they could be sent
    // under the new one.
    _chosenClient.reset();
    _validationData.reset();
    _redraw();
    std::optional<PrestationDetailData> task;
    std::optional<QString> failure;
    try {
        task = co_await guarded(this, _details.loadDetail(taskId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // The failure is only noted here, so that the stale test below covers failed answers as
        // well as good ones.
        failure = errorText(error);
    }
    // A later load, or another task chosen meanwhile, makes this answer stale.
    if (serial != _detailSerial || _selectedDetailId != taskId)
        co_return;
    // After a failure the task is empty, so the previous one disappears and the error takes its
    // place.
    _detail = task;
    _detailError = failure;
    _detailLoading = false;
    _redraw();
}

void PrestationJournalierePage::_selectTech(int index)
{
    if (index < 0 || index >= _technicians.size())
        return;
    _selectedTechIndex = index;
    // Cleared before the drawing, so the new day is never shown next to a task of the previous
    // one.
    _clearDetail();
    _redraw();
    launch(this, _autoLoadFirstDetail());
}

QCoro::Task<void> PrestationJournalierePage::_retrySelectedDetail()
{
    // The id is passed by value, as _loadDetail assigns this same field.
    if (_selectedDetailId)
        co_await _loadDetail(*_selectedDetailId);
}

QCoro::Task<void> PrestationJournalierePage::_validateSelectedIntervention(WriteHandle write)
{
    if (!_detail) {
        showSnackBar(this, QStringLiteral("Aucune intervention sélectionnée."));
        co_return;
    }
    if (!_validationData) {
        showSnackBar(this, QStringLiteral("Les données de validation ne sont pas prêtes."));
        co_return;
    }
    // The chosen client serves only as a condition here; what is sent is the validation data last
    // reported by the panel.
    if (_detail->client.aConfirmer && !_chosenClient) {
        showSnackBar(this, QStringLiteral("Associe la prestation à un client existant ou crée le client avant de valider."));
        co_return;
    }
    // What was on screen when the office confirmed is sent, whatever loads
    // while the question is open.
    const InterventionValidationData data = *_validationData;
    const qint64 interventionId = _detail->idIntervention;
    const bool yes = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Confirmation"),
                                                           QStringLiteral("Es-tu certain de vouloir valider l’intervention ?"),
                                                           QStringLiteral("Oui"), QStringLiteral("Non")));
    if (!yes)
        co_return;
    try {
        co_await guarded(this, _validation.validerIntervention(write, data, interventionId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Without an answer it may stand (a billing record made): the press
        // tells it and reads the day again before any action is offered.
        if (isOutcomeUnknown(error))
            throw;
        showSnackBar(this, QStringLiteral("Erreur validation : ") + errorText(error));
        co_return;
    }
    showSnackBar(this, QStringLiteral("Intervention validée."));
    // The new load also moves the selection: to the task the page was opened on if it is still
    // listed, otherwise, for a page opened without one, to the first task of the first day.
    co_await _loadTechnicians();
}

QCoro::Task<void> PrestationJournalierePage::_archiveSelectedIntervention(WriteHandle write)
{
    if (!_detail)
        co_return;
    // Taken before the countdown, because another task may be loaded into _detail while it runs.
    const qint64 interventionId = _detail->idIntervention;
    const bool yes = co_await guarded(this, ValidateCountdownDialog::ask(this));
    if (!yes)
        co_return;
    try {
        co_await guarded(this, _archive.archiverIntervention(write, interventionId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // As for a validation, an unknown outcome is not announced as a failure, since the archive
        // may have gone through.
        if (isOutcomeUnknown(error))
            throw;
        showSnackBar(this, QStringLiteral("Erreur archivage : ") + errorText(error));
        co_return;
    }
    showSnackBar(this, QStringLiteral("Intervention archivée."));
    co_await _loadTechnicians();
}

QCoro::Task<void> PrestationJournalierePage::_shareSelectedPdf()
{
    if (!_detail)
        co_return;
    // Intervention 812 gives "fiche-intervention-812-" followed by the task's date text.
    const QString fileName = QStringLiteral("fiche-intervention-%1-%2").arg(_detail->idIntervention).arg(_detail->date);
    try {
        co_await guarded(this, _pdf.openPdf(this, fileName, _detail->idIntervention, _detail->taskIndex));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Unlike the two writes, a failed export has no unknown outcome to pass on: it is
        // reported, and the days are not read again.
        showSnackBar(this, QStringLiteral("Erreur export PDF : ") + errorText(error));
    }
}
