/*
 * Draws one week of interventions as a list, cards or an agenda, and lets the user filter them,
 * merge several, open one or open its documents. User actions change a few fields (the selected
 * day, the view, the filters, the ticks) and then either call _redraw(), which builds the whole
 * content again from those fields, or _load(), which reads the week of the selected day and
 * redraws before and after. _byDay holds the loaded week by date and _dayList the selected day's
 * share of it. Loads can overlap, so each takes a number from _loadCounter and only the newest may
 * write its answer. A detail page that closes with true, and a merge that succeeds, lead to a
 * fresh load.
 */
#include "intervention/interventions_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "core/widgets/workspace.h"
#include "intervention/intervention_detail_page.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <vector>

// The text shown for a failed load. The message kept in _error is not displayed by _results(),
// which only tests whether there is one.
const QString InterventionsPage::kLoadFailure = QStringLiteral("Impossible de charger les interventions.");

namespace {

// Names the merge press for both _mergeBar(), which starts it, and isMerging(), which asks whether
// it runs. The two must use the same key, because the button itself is replaced at each redraw.
const QString kMergeAction = QStringLiteral("interventions-merge");

// A task's outcome kept, so that every request of a week is awaited to its end.
template <typename T>
struct HistorySettled {
    // Set when the task returned; otherwise error is set instead. Exactly one of the two is filled
    // once historySettled() ends.
    std::optional<T> value;
    std::exception_ptr error;
};

// Turns a throwing task into one that reports its exception as data. Without it, the first failing
// day would leave historyLoadWeek() through an exception while other requests were still running.
template <typename T>
QCoro::Task<HistorySettled<T>> historySettled(QCoro::Task<T> task)
{
    HistorySettled<T> settled;
    try {
        settled.value.emplace(co_await std::move(task));
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

// The outcome of one load. A failure does not shorten days: the list keeps one entry per date
// asked for, in the same order, which _load() relies on to pair them by position.
struct HistoryWeek {
    QList<QList<Json>> days;
    std::optional<QList<Json>> users; // when they were asked for
    std::optional<QString> failure;   // the first one, in the order the requests were made
};

// The seven days (and the users, when settings is given) at once; the week
// fails when any of them does.
QCoro::Task<HistoryWeek> historyLoadWeek(InterventionsService service, QList<QDate> days, QString technician, QString status,
                                         std::optional<SettingsService> settings)
{
    // A QCoro task starts running when it is created, so filling this vector sends the requests
    // side by side; the awaits further down only collect the answers. The service and the filters
    // are taken by value so that they live in the coroutine frame while the requests run.
    std::vector<QCoro::Task<HistorySettled<QList<Json>>>> dayLoads;
    for (const QDate& day : days)
        dayLoads.push_back(historySettled(service.load(day, technician, status)));
    // Created before the first await, so the users are fetched alongside the days and not after
    // them.
    std::optional<QCoro::Task<HistorySettled<SettingsData>>> usersLoad;
    if (settings)
        usersLoad.emplace(historySettled(settings->load()));
    HistoryWeek week;
    // Awaited in the order of the dates, not of arrival. If the third day fails first and the
    // second day fails later, the message kept is still that of the second.
    for (QCoro::Task<HistorySettled<QList<Json>>>& load : dayLoads) {
        HistorySettled<QList<Json>> settled = co_await std::move(load);
        if (settled.error && !week.failure)
            week.failure = errorText(settled.error);
        // A failed day adds an empty list, so that entry i still belongs to date i.
        week.days.append(settled.value.value_or(QList<Json>()));
    }
    if (usersLoad) {
        HistorySettled<SettingsData> settled = co_await std::move(*usersLoad);
        if (settled.error && !week.failure)
            week.failure = errorText(settled.error);
        if (settled.value)
            week.users = settled.value->users;
    }
    co_return week;
}

// The key of _byDay, such as "2025-03-14". Writing and reading the map must both go through this
// function, or a loaded day would look empty.
QString historyDayKey(QDate day) { return day.toString(Qt::ISODate); }

// Plain text is forced because labels show names and titles that come from data; QLabel would
// otherwise detect markup in them and render it.
QLabel* historyText(const QString& text, QWidget* parent, int pixelSize, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// A labelled drop-down of the filter panel.
QWidget* historyLabelled(const QString& label, QComboBox* combo, int width)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption = historyText(label, holder, 11, QFont::Medium);
    TiskrelTheme::setTextRole(caption, QStringLiteral("label"));
    column->addWidget(caption);
    combo->setParent(holder);
    // The floor of 80 pixels keeps the field usable when the width computed from a very narrow
    // viewport is tiny. The holder gets the same width, so caption and field line up.
    combo->setFixedWidth(std::max(80, width));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    column->addWidget(combo);
    holder->setFixedWidth(std::max(80, width));
    return holder;
}

// Drops a part of the screen: it may be the one whose signal is being handled.
void historyDrop(QWidget* part)
{
    if (!part)
        return;
    part->hide();
    part->setParent(nullptr);
    // Deletion waits for the event loop, since a click handler of one of the part's own children
    // may still be on the call stack. A direct delete would destroy the button while it is
    // emitting.
    part->deleteLater();
}

// One row of the status filter: the label the user reads, in UTF-8, and the code kept in
// _statusFilter and sent with the load.
struct HistoryStatusChoice {
    const char* label;
    const char* code;
};
const HistoryStatusChoice kHistoryStatuses[] = {{"Tous les statuts", ""},        {"En cours", "en_cours"},   {"À confirmer", "a_confirmer"},
                                                {"À compléter", "a_completer"}, {"Complétée", "completee"}, {"Fusionnée", "fusionnee"},
                                                {"Archivée", "archivee"}};

// The entry chosen in the documents dialog: a task sheet or a report, by position.
struct HistoryDocumentChoice {
    // Tells which list index points into: the reports when true, the previews when false.
    bool report = false;
    int index = 0;
};

// Builds a button whose face is a layout of icon and labels instead of its own text, which allows
// a second line under the title. An empty subtitle leaves that line out.
QPushButton* historyDocumentEntry(const QString& key, const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* entry = new QPushButton(parent);
    entry->setObjectName(key);
    TiskrelTheme::setVariant(entry, QStringLiteral("outlined"));
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.primary; }, entry));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(historyText(title, entry, 14, QFont::DemiBold));
    if (!subtitle.isEmpty()) {
        QLabel* second = historyText(subtitle, entry, 12);
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    // The labels lie on top of the button and would take the mouse events themselves. Letting
    // these pass through makes the entire surface clickable and keeps hover and press feedback on
    // the button.
    for (QWidget* child : entry->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button computes its size hint from its own text and icon, both unset here, and
    // ignores the layout inside it. The height is therefore given by hand: 48 for a title alone,
    // 60 with a second line.
    entry->setMinimumHeight(subtitle.isEmpty() ? 48 : 60);
    return entry;
}

// Lists the previews first and the validated reports after them. A click closes the route with the
// kind and position of the entry; _openDocuments() then looks the entry up in the same two lists,
// so their order must not change in between.
QWidget* historyDocumentsContent(FocusRoute* route, QList<Json> previews, QList<Json> reports)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The click handlers hold the route weakly, so a click that comes after the route is gone does
    // nothing.
    QPointer<FocusRoute> guard(route);
    for (int i = 0; i < previews.size(); ++i) {
        const QString label = json::text(previews.at(i), "label", QStringLiteral("Prestation"));
        QPushButton* entry = historyDocumentEntry(QStringLiteral("intervention-document-preview-%1").arg(i), QStringLiteral("description"),
                                                  QStringLiteral("Fiche PDF · ") + label, QStringLiteral("Disponible avant et après validation"), body);
        QObject::connect(entry, &QPushButton::clicked, entry, [guard, i] {
            if (guard)
                guard->closeWith(HistoryDocumentChoice{false, i});
        });
        column->addWidget(entry);
    }
    for (int i = 0; i < reports.size(); ++i) {
        const QString label = json::text(reports.at(i), "label", QStringLiteral("Prestation"));
        QPushButton* entry = historyDocumentEntry(QStringLiteral("intervention-document-report-%1").arg(i), QStringLiteral("picture_as_pdf"),
                                                  QStringLiteral("Rapport validé · ") + label, {}, body);
        QObject::connect(entry, &QPushButton::clicked, entry, [guard, i] {
            if (guard)
                guard->closeWith(HistoryDocumentChoice{true, i});
        });
        column->addWidget(entry);
    }
    auto* dialog = new FocusDialog(QStringLiteral("Documents de l’intervention"), body);
    dialog->setObjectName(QStringLiteral("intervention-documents-dialog"));
    dialog->titleRow()->titleLabel()->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Black));
    dialog->setProperty(FocusRoute::kMaxHeightShareProperty, 0.8);
    return dialog;
}

} // namespace

// Opens the detail page and waits until it is closed. The result is true only when the page closed
// with a boolean true, as it does after a split or an archive; leaving it in another way gives
// false.
QCoro::Task<bool> showInterventionDetail(QWidget* context, qint64 interventionId, InterventionDetailOptions options)
{
    auto* page = new InterventionDetailPage(interventionId, std::move(options));
    const QVariant result = co_await pushPageForResult(context, page);
    // The type is checked first because QVariant::toBool() also converts other kinds, for instance
    // a non-zero number, into true.
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

// Opens the detail with no user names, no documents action and no service of the caller's. The
// result is dropped, as there is no list here to read again.
QCoro::Task<void> openInterventionDetailAlone(QWidget* context, qint64 interventionId)
{
    co_await showInterventionDetail(context, interventionId, InterventionDetailOptions{});
}

// Starts on today's date, draws the page once, then loads the week around that date.
InterventionsPage::InterventionsPage(QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Interventions"), nullptr, parent), _selected(Clock::now().date())
{
    setObjectName(QStringLiteral("interventions-page"));
    setSubtitle(QStringLiteral("Repérez les jours d’intervention et consultez leur détail."));
    setEyebrow(QStringLiteral("Chantiers"));
    setIcon(QStringLiteral("build"));
    setActions({TiskrelHeaderAction{.key = QStringLiteral("interventions-refresh"),
                                    .icon = QStringLiteral("refresh"),
                                    .tooltip = QStringLiteral("Actualiser"),
                                    .onPressed = [this] { _start(_load()); }}});

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("interventions-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBody(_scroll);
    // Installed only once _scroll is set, because eventFilter() dereferences it. The viewport is
    // watched and not the page, since its width is the one the layout is computed from.
    _scroll->viewport()->installEventFilter(this);

    // The pull-down of a touch list: F5 here.
    auto* refresh = new QAction(this);
    refresh->setObjectName(QStringLiteral("interventions-f5"));
    refresh->setShortcut(QKeySequence::Refresh);
    // F5 works while the focus is on this page or on something inside it, so other pages of the
    // same window keep their own shortcut.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] { _start(_load()); });
    addAction(refresh);

    _redraw();
    _start(_load());
}

InterventionsPage::~InterventionsPage() = default;

// Derived from _selected on every call and not stored, so it cannot disagree with the selected
// day. Code that compares weeks must read it before changing _selected.
QDate InterventionsPage::weekStart() const { return interventions::_weekStart(_selected); }

// Seven consecutive dates from weekStart(), offsets 0 to 6. _load() pairs its answers with them by
// position.
QList<QDate> InterventionsPage::days() const
{
    QList<QDate> week;
    const QDate monday = weekStart();
    for (int offset = 0; offset < 7; ++offset)
        week.append(monday.addDays(offset));
    return week;
}

QDate InterventionsPage::firstPickableDate() { return QDate(2024, 1, 1); }

// 31536000 seconds are 365 days of 86400, so the last day offered is 365 days after now.
QDate InterventionsPage::lastPickableDate() { return Clock::now().addSecs(31536000).date(); }

// Joins first and last name with a space and trims, so that one of them alone leaves no stray
// space: an absent "prenom" gives " " + nom, trimmed to nom. With neither, the e-mail is used,
// then a generic word.
QString InterventionsPage::userName(const Json& user)
{
    const QString name = (json::text(user, "prenom") + QLatin1Char(' ') + json::text(user, "nom")).trimmed();
    if (!name.isEmpty())
        return name;
    if (const std::optional<QString> email = json::optText(user, "email"))
        return *email;
    return QStringLiteral("Utilisateur");
}

// Returns 0 when "id" is absent or is not a number; even the text "12" gives 0. Callers treat 0
// and below as an entry that can be neither opened nor ticked.
qint64 InterventionsPage::itemId(const Json& intervention)
{
    const Json& id = json::at(intervention, "id");
    if (!id.is_number())
        return 0;
    return json::intOf(id).value_or(0);
}

void InterventionsPage::_start(QCoro::Task<void> task) { launch(this, std::move(task)); }

// Reads the week of _selected with the current filters. It redraws at once to show the busy bar,
// then again with the answer. Calling it while another load runs is allowed: the older one
// finishes but its answer is dropped.
QCoro::Task<void> InterventionsPage::_load()
{
    const quint64 serial = ++_loadCounter;
    // Taken before the wait, because _selected may change during it and days() would then name
    // another week than the one requested.
    const QList<QDate> week = days();
    _loading = true;
    _error.reset();
    _redraw();
    std::optional<SettingsService> settings;
    // Users are asked for only while none are held, so changing week or filter does not fetch them
    // again. An empty list counts as none and is asked for at the next load.
    if (_users.isEmpty())
        settings = _settingsService;
    const HistoryWeek outcome = co_await guarded(this, historyLoadWeek(_service, week, _technicianFilter, _statusFilter, settings));
    // Only the newest load may go on. If a filter change starts load 5 while load 4 is waiting,
    // the answer of 4 returns here and leaves _loading set for 5 to clear.
    if (serial != _loadCounter)
        co_return;
    _loading = false;
    // A failed week writes nothing but the message: _byDay, _dayList and even users that did
    // arrive stay as they were or are ignored.
    if (outcome.failure) {
        _error = *outcome.failure;
        _redraw();
        co_return;
    }
    // The map is emptied first, so it holds one week at a time.
    _byDay.clear();
    for (int i = 0; i < week.size() && i < outcome.days.size(); ++i)
        _byDay.insert(historyDayKey(week.at(i)), outcome.days.at(i));
    // Looked up with the day selected now, not the one selected when the load began: picking
    // another day of the same week during the wait starts no new load.
    _dayList = _byDay.value(historyDayKey(_selected));
    if (outcome.users)
        _users = *outcome.users;
    _redraw();
}

// Changes the day. Within the loaded week the held data is enough; another week, or a week whose
// load failed, is read again. Ticks for a merge are kept, so they can be gathered over several
// days.
void InterventionsPage::_selectDate(QDate day)
{
    // Compared before _selected is assigned, since weekStart() is computed from it and the test
    // would otherwise be true for any day.
    const bool sameWeek = interventions::_weekStart(day) == weekStart();
    _selected = day;
    // For a day of another week the map has no entry yet, which gives an empty list until the load
    // ends.
    _dayList = _byDay.value(historyDayKey(day));
    _redraw();
    if (!sameWeek || _error)
        _start(_load());
}

QCoro::Task<void> InterventionsPage::_pickDate()
{
    // The picker brings a day outside its range to the nearest allowed one.
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, _selected, firstPickableDate(), lastPickableDate()));
    if (picked)
        _selectDate(*picked);
}

// Needs no load: the three views draw from the same loaded week.
void InterventionsPage::_setView(InterventionView view)
{
    _view = view;
    _redraw();
}

// Ticks are dropped both on entering and on leaving, so an old selection cannot end up in a later
// merge. Entering switches to the list, the one view whose rows can be ticked.
void InterventionsPage::_switchMergeMode()
{
    _mergeMode = !_mergeMode;
    _selection.clear();
    if (_mergeMode)
        _view = InterventionView::list;
    _redraw();
}

// Ticks or unticks one entry. Entries without a usable id are refused because the merge is sent as
// a list of ids.
void InterventionsPage::_toggle(const Json& intervention)
{
    const qint64 id = itemId(intervention);
    if (id <= 0)
        return;
    if (_selection.contains(id))
        _selection.remove(id);
    else
        _selection.insert(id);
    _redraw();
}

bool InterventionsPage::isMerging() const { return isPressRunning(this, kMergeAction); }

// Sends the merge and sorts its outcomes in three. Success leaves merge mode and reads the week
// again; a definite failure shows its message and keeps the mode and the ticks for another try; an
// unknown outcome is passed on to the press, which runs _afterUnknownMerge().
QCoro::Task<void> InterventionsPage::_merge(WriteHandle write, QList<qint64> ids)
{
    if (ids.size() < 2)
        co_return;
    std::optional<QString> failure;
    try {
        // A cancellation has its own handler ahead of the general one, so it is passed on and not
        // shown to the user as a failed merge.
        co_await guarded(this, _service.merge(write, ids));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Without an answer the merge may stand: the press tells it and
        // reads the list again before "Fusionner" is offered again.
        if (isOutcomeUnknown(error))
            throw;
        failure = errorText(error);
    }
    if (failure) {
        showSnackBar(this, *failure);
        co_return;
    }
    showSnackBar(this, QStringLiteral("Interventions fusionnées."));
    _mergeMode = false;
    _selection.clear();
    // Awaited and not started apart, so this task ends only after the reload has.
    co_await _load();
}

// Merge mode stays on here, unlike after a confirmed merge; only the ticks go.
QCoro::Task<void> InterventionsPage::_afterUnknownMerge()
{
    // The ticked interventions may be one now: ticked again from the list read anew.
    _selection.clear();
    co_await _load();
}

// The intervention is taken by value: the coroutine outlives the click and the list it came from
// may be replaced meanwhile.
QCoro::Task<void> InterventionsPage::_openDetail(Json intervention)
{
    const qint64 id = itemId(intervention);
    if (id <= 0)
        co_return;
    InterventionDetailOptions options;
    options.service = _service;
    // Gives the detail page readable names for the keycloak ids it meets. If two users share an
    // id, the later one in the list wins.
    for (const Json& user : _users)
        options.userNames.insert(json::textOf(json::at(user, "keycloak_id")), userName(user));
    // The callback is kept by the detail page, whose lifetime is not tied to this one, hence the
    // weak pointer.
    QPointer<InterventionsPage> page(this);
    options.onDocuments = [page, intervention] {
        if (page)
            page->_start(page->_openDocuments(intervention));
    };
    // True means that the intervention was split or archived there, so the week held here is out
    // of date.
    const bool changed = co_await guarded(this, showInterventionDetail(this, id, std::move(options)));
    if (changed)
        co_await _load();
}

// Lets the user choose among the task sheets and reports of an intervention and opens the chosen
// PDF. With neither kind present, no dialog appears.
QCoro::Task<void> InterventionsPage::_openDocuments(Json intervention)
{
    const QList<Json> previews = json::objectsAt(intervention, "pdfPreviews");
    const QList<Json> reports = json::objectsAt(intervention, "reports");
    if (previews.isEmpty() && reports.isEmpty())
        co_return;
    FocusRoute::Builder builder = [previews, reports](FocusRoute* route) { return historyDocumentsContent(route, previews, reports); };
    const std::optional<HistoryDocumentChoice> choice = co_await guarded(this, showFocusDialog<HistoryDocumentChoice>(this, std::move(builder)));
    if (!choice)
        co_return;
    if (!choice->report) {
        const qint64 id = itemId(intervention);
        const Json& index = json::at(previews.at(choice->index), "taskIndex");
        // The task index counts from 0 and falls back to 0 when it is not a number; the file name
        // counts from 1. Intervention 42 with index 0 gives "fiche-intervention-42-1".
        const qint64 taskIndex = index.is_number() ? json::intOf(index).value_or(0) : 0;
        const QString fileName = QStringLiteral("fiche-intervention-%1-%2").arg(id).arg(taskIndex + 1);
        co_await guarded(this, _pdfService.openPdf(this, fileName, id, taskIndex));
        co_return;
    }
    const std::optional<qint64> reportId = json::intOf(json::at(reports.at(choice->index), "id"));
    // A report can only be fetched by its id, so one without a readable id opens nothing.
    if (!reportId)
        co_return;
    co_await guarded(this, _pdfService.openReportPdf(this, *reportId, QStringLiteral("rapport-prestation-%1").arg(*reportId)));
}

int InterventionsPage::_widthClass(int width) const
{
    // The toolbar and the filters change at 600, the cards at 700 and 1100, the agenda at 1100.
    int cls = 0;
    // Counts the thresholds reached: 599 gives 0, 650 gives 1, 900 gives 2 and 1100 gives 3. A new
    // breakpoint in one of the drawing methods must be added here too, or crossing it would not
    // cause a redraw.
    for (int threshold : {600, 700, 1100})
        if (width >= threshold)
            ++cls;
    return cls;
}

bool InterventionsPage::eventFilter(QObject* watched, QEvent* event)
{
    // Rebuilds only when the width passes a threshold, not at each step of a resize. The 40 pixels
    // are the left and right margins of the content and must match the sum used in _redraw(). The
    // event is not consumed.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize
        && _widthClass(std::max(0, _scroll->viewport()->width() - 40)) != _drawnClass)
        _redraw();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

// Replaces the whole content with one built from the current fields, so a changed field shows once
// this has run. Widgets made by an earlier call are gone afterwards, so no pointer to them may be
// kept.
void InterventionsPage::_redraw()
{
    // Read before the swap, as replacing the content resets the range of the scroll bar.
    const int scrolled = _scroll->verticalScrollBar()->value();
    const int width = std::max(0, _scroll->viewport()->width() - 40);
    _drawnClass = _widthClass(width);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("interventions-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(14);
    column->addWidget(_toolbar(width));
    if (_filtersShown)
        column->addWidget(_filters(width));

    // Left empty while loading or after a failure, so that the strip receives "not known" and not
    // a count of zero for each day.
    std::optional<QMap<QString, qint64>> counts;
    if (!_loading && !_error) {
        counts.emplace();
        for (auto it = _byDay.cbegin(); it != _byDay.cend(); ++it)
            counts->insert(it.key(), it.value().size());
    }
    InterventionWeekStrip::Actions actions;
    actions.onDay = [this](QDate day) { _selectDate(day); };
    // Moves by seven days and so keeps the weekday. As the week differs, _selectDate() starts a
    // load.
    actions.onPrevious = [this] { _selectDate(_selected.addDays(-7)); };
    actions.onNext = [this] { _selectDate(_selected.addDays(7)); };
    actions.onToday = [this] { _selectDate(Clock::now().date()); };
    column->addWidget(new InterventionWeekStrip(_selected, counts, std::move(actions), content));

    // The agenda covers the week, so its heading has no date or count; the other views name the
    // selected day and the size of its list.
    const QString heading = _view == InterventionView::agenda
                                ? QStringLiteral("Interventions de la semaine")
                                : interventions::_shortDate(_selected) + QStringLiteral(" · ") + interventions::_countLabel(_dayList.size()) + QStringLiteral(" intervention(s)");
    QLabel* title = historyText(heading, content, 18, QFont::Bold);
    title->setObjectName(QStringLiteral("interventions-heading"));
    column->addWidget(title);
    if (_mergeMode)
        column->addWidget(_mergeBar());
    column->addWidget(_results(width));
    column->addStretch(1);

    // Taken out before the new content goes in, because QScrollArea::setWidget() deletes the
    // widget it replaces at once, possibly with the button whose click is being handled.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(content);
    _content = content;
    historyDrop(old);
    // Keeps the place in the page across a redraw (a ticked row, a flag).
    QPointer<QScrollArea> scroll(_scroll);
    // Delayed by one turn of the event loop, since the scroll bar's range is updated when the new
    // content is laid out and a value set now could be cut to the old range. If the new content is
    // shorter, the value stops at its end.
    QTimer::singleShot(0, _scroll, [scroll, scrolled] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrolled);
    });
}

// Builds the view picker and the date, filter and merge buttons. From 600 pixels they share one
// row; below that the buttons go under the picker and wrap.
QWidget* InterventionsPage::_toolbar(int width)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("interventions-toolbar"));
    auto* picker = new InterventionViewPicker(_view, [this](InterventionView view) { _setView(view); }, bar);

    auto* buttons = new QWidget(bar);
    auto* flow = new TiskrelFlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* date = new QToolButton(buttons);
    date->setObjectName(QStringLiteral("interventions-pick-date"));
    date->setToolTip(QStringLiteral("Choisir une date"));
    date->setAccessibleName(QStringLiteral("Choisir une date"));
    TiskrelTheme::setVariant(date, QStringLiteral("icon"));
    date->setFixedSize(44, 44);
    tiskrelSetButtonIcon(date, QStringLiteral("calendar_month"), 22, [](const TiskrelColors& c) { return c.primary; });
    connect(date, &QToolButton::clicked, this, [this] { _start(_pickDate()); });
    flow->addWidget(date);

    // The label says that filters are active even while the panel is folded, which would otherwise
    // hide why entries are missing.
    const bool filtered = !_technicianFilter.isEmpty() || !_statusFilter.isEmpty();
    auto* filters = new QPushButton(filtered ? QStringLiteral("Filtres actifs") : QStringLiteral("Filtres"), buttons);
    filters->setObjectName(QStringLiteral("interventions-filters"));
    TiskrelTheme::setVariant(filters, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(filters, _filtersShown ? QStringLiteral("expand_less") : QStringLiteral("filter_list"), 18,
                         [](const TiskrelColors& c) { return c.primary; });
    connect(filters, &QPushButton::clicked, this, [this] {
        _filtersShown = !_filtersShown;
        _redraw();
    });
    flow->addWidget(filters);

    auto* merge = new QPushButton(_mergeMode ? QStringLiteral("Annuler") : QStringLiteral("Fusionner"), buttons);
    merge->setObjectName(QStringLiteral("interventions-merge-mode"));
    TiskrelTheme::setVariant(merge, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(merge, _mergeMode ? QStringLiteral("close") : QStringLiteral("merge_type"), 18,
                         [](const TiskrelColors& c) { return c.primary; });
    connect(merge, &QPushButton::clicked, this, [this] { _switchMergeMode(); });
    flow->addWidget(merge);

    if (width >= 600) {
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        picker->setFixedWidth(440);
        row->addWidget(picker, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(buttons, 0, Qt::AlignVCenter);
        buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    } else {
        auto* stack = new QVBoxLayout(bar);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(picker);
        stack->addWidget(buttons);
    }
    return bar;
}

// Builds the filter panel from the current filters. A change in it updates the field and starts a
// load, whose first redraw replaces this very panel.
QWidget* InterventionsPage::_filters(int width)
{
    // Below 600 pixels a field takes the width less 24, but at least 80: a width of 400 gives 376,
    // one of 90 gives 80.
    const int fieldWidth = width >= 600 ? 240 : std::max(80, width - 24);

    auto* technician = new QComboBox;
    technician->setObjectName(QStringLiteral("intervention-user-%1-%2").arg(_technicianFilter).arg(_users.size()));
    technician->addItem(QStringLiteral("Tous les techniciens"), QString());
    for (const Json& user : _users) {
        const QString keycloakId = json::textOf(json::at(user, "keycloak_id"));
        // A user without a keycloak id is not listed, as the filter works by that id.
        if (!keycloakId.isEmpty())
            technician->addItem(userName(user), keycloakId);
    }
    // findData() returns -1 when the filtered id is not among the entries, for instance before the
    // users have arrived; the first entry is then shown.
    technician->setCurrentIndex(std::max(0, technician->findData(_technicianFilter)));
    // Connected after the index has been restored. In the other order, restoring it would start a
    // load, which redraws the panel, which restores the index again.
    connect(technician, &QComboBox::currentIndexChanged, this, [this, technician](int index) {
        _technicianFilter = index < 0 ? QString() : technician->itemData(index).toString();
        _start(_load());
    });

    auto* status = new QComboBox;
    status->setObjectName(QStringLiteral("intervention-status-") + _statusFilter);
    for (const HistoryStatusChoice& choice : kHistoryStatuses)
        status->addItem(QString::fromUtf8(choice.label), QString::fromLatin1(choice.code));
    status->setCurrentIndex(std::max(0, status->findData(_statusFilter)));
    // Connected last for the same reason as the technician list above.
    connect(status, &QComboBox::currentIndexChanged, this, [this, status](int index) {
        _statusFilter = index < 0 ? QString() : status->itemData(index).toString();
        _start(_load());
    });

    QList<QWidget*> children{historyLabelled(QStringLiteral("Technicien"), technician, fieldWidth),
                             historyLabelled(QStringLiteral("Statut"), status, fieldWidth)};
    if (!_technicianFilter.isEmpty() || !_statusFilter.isEmpty()) {
        auto* reset = new QPushButton(QStringLiteral("Réinitialiser"));
        reset->setObjectName(QStringLiteral("interventions-filters-reset"));
        TiskrelTheme::setVariant(reset, QStringLiteral("text"));
        tiskrelSetButtonIcon(reset, QStringLiteral("filter_alt_off"), 18, [](const TiskrelColors& c) { return c.primary; });
        // Clears both fields and loads once. The lists need no reset of their own, since the
        // redraw builds them again from the cleared fields.
        connect(reset, &QPushButton::clicked, this, [this] {
            _technicianFilter.clear();
            _statusFilter.clear();
            _start(_load());
        });
        children.append(reset);
    }
    auto* panel = new TiskrelFilterPanel(children);
    panel->setObjectName(QStringLiteral("interventions-filter-panel"));
    return panel;
}

QWidget* InterventionsPage::_mergeBar()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("interventions-merge-bar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // The colours are read inside the callback and not once at creation, so the style can be
    // computed again from the theme.
    TiskrelTheme::keepFresh(bar, [bar] {
        const TiskrelColors& c = TiskrelTheme::colors(bar);
        QColor tint = c.primaryContainer;
        tint.setAlphaF(0.55);
        // HexArgb writes the alpha into the colour name: 0.55 becomes "8c" in front of the red,
        // green and blue digits. The default format would drop it and give an opaque bar.
        bar->setStyleSheet(QStringLiteral("QFrame#interventions-merge-bar { background: %1; border-radius: 14px; }").arg(tint.name(QColor::HexArgb)));
    });
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    const qsizetype count = _selection.size();
    // French takes the plural from 2 on: "1 intervention sélectionnée", "3 interventions
    // sélectionnées".
    const QString plural = count >= 2 ? QStringLiteral("s") : QString();
    const QString text = count == 0 ? QStringLiteral("Cochez les interventions d’un même technicien à fusionner.")
                                    : QString::number(count) + QStringLiteral(" intervention") + plural + QStringLiteral(" sélectionnée") + plural;
    QLabel* label = historyText(text, bar, 14, QFont::DemiBold);
    label->setObjectName(QStringLiteral("interventions-merge-text"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto* confirm = new QPushButton(QStringLiteral("Fusionner"), bar);
    confirm->setObjectName(QStringLiteral("interventions-merge-confirm"));
    TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
    tiskrelSetButtonIcon(confirm, QStringLiteral("merge_type"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // The same minimum of two that _merge() checks again before sending.
    confirm->setEnabled(count >= 2);
    // The kit's press: one merge at a time, a double press sends one; a
    // bar drawn again while it runs comes busy.
    onPressRun(confirm, this, [this](WriteHandle write) {
        // Collected at the moment of the press and sorted, so the same ticks give the same request
        // whatever order the set yields them in.
        QList<qint64> ids(_selection.cbegin(), _selection.cend());
        std::sort(ids.begin(), ids.end());
        return _merge(write, ids);
    }, {.unknown = AfterUnknown::reload([this] { return _afterUnknownMerge(); }), .key = kMergeAction});
    row->addWidget(confirm);
    return bar;
}

// Picks what fills the page under the heading. The order of the tests matters: loading comes
// before the error, and both come before the data, which may still be that of an earlier load.
QWidget* InterventionsPage::_results(int width)
{
    if (_loading) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 40, 0, 40);
        QProgressBar* bar = tiskrelBusyBar(holder, "interventions-loading");
        bar->setFixedWidth(160);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        return holder;
    }
    if (_error) {
        return (new ErrorView(kLoadFailure, [this] { _start(_load()); }))
            ->withKeys(QStringLiteral("interventions-error"), QStringLiteral("interventions-retry"));
    }
    // Tested before the empty day, because the agenda shows the week and must appear even when the
    // selected day has nothing.
    if (_view == InterventionView::agenda)
        return _agenda(width);
    if (_dayList.isEmpty()) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("interventions-empty"));
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 30, 0, 30);
        column->setSpacing(6);
        QLabel* first = historyText(QStringLiteral("Aucune intervention ce jour pour ces filtres."), holder, 15, QFont::DemiBold);
        QLabel* second = historyText(QStringLiteral("Choisissez un autre jour dans la semaine."), holder, 13);
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        for (QLabel* line : {first, second}) {
            line->setAlignment(Qt::AlignCenter);
            line->setWordWrap(true);
            column->addWidget(line);
        }
        return holder;
    }
    return _view == InterventionView::list ? _list() : _cards(width);
}

// Draws one column per day, or the selected day alone when the width is under 1100.
QWidget* InterventionsPage::_agenda(int width)
{
    auto* agenda = new QWidget;
    agenda->setObjectName(QStringLiteral("interventions-agenda"));
    auto* row = new QHBoxLayout(agenda);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QList<QDate> shown = days();
    if (width < 1100)
        shown = {_selected};
    for (const QDate& day : shown) {
        // A copy is sorted, so the list and the cards keep the order in which the service returned
        // the day.
        QList<Json> dayInterventions = _byDay.value(historyDayKey(day));
        // By the text of "date_debut"; those without one come last.
        std::stable_sort(dayInterventions.begin(), dayInterventions.end(), [](const Json& a, const Json& b) {
            const Json& left = json::at(a, "date_debut");
            const Json& right = json::at(b, "date_debut");
            const bool hasLeft = !left.is_null();
            const bool hasRight = !right.is_null();
            // When just one of the two has a start, that one goes first. Two without a start
            // compare as equal and the stable sort leaves them in their given order. The texts are
            // compared as characters, so time order follows only if they share a format such as
            // "2025-03-14T09:05".
            if (hasLeft != hasRight)
                return hasLeft;
            return hasLeft && json::textOf(left) < json::textOf(right);
        });
        auto* column = new _InterventionAgendaDay(
            day, day == _selected, dayInterventions, [this, day] { _selectDate(day); },
            [this](const Json& intervention) { _start(_openDetail(intervention)); }, agenda);
        row->addWidget(column, 1, Qt::AlignTop);
    }
    return agenda;
}

// One row per intervention of the selected day. In merge mode a tap ticks the row; otherwise it
// opens the detail.
QWidget* InterventionsPage::_list()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("interventions-list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const Json& intervention : _dayList) {
        // Three states: no value outside merge mode, and true or false within it for a ticked or
        // unticked row.
        std::optional<bool> selected;
        if (_mergeMode)
            selected = _selection.contains(itemId(intervention));
        // Holds its own copy of the intervention, since a load may replace _dayList while the row
        // is still on screen.
        auto onTap = [this, intervention] {
            if (_mergeMode)
                _toggle(intervention);
            else
                _start(_openDetail(intervention));
        };
        auto onDocuments = [this, intervention] { _start(_openDocuments(intervention)); };
        column->addWidget(new _InterventionListRow(intervention, onTap, onDocuments, selected, list));
    }
    return list;
}

// Lays the selected day out in a grid of 3 columns from 1100 pixels, 2 from 700 and 1 below.
QWidget* InterventionsPage::_cards(int width)
{
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("interventions-cards"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(12);
    const int columns = width >= 1100 ? 3 : width >= 700 ? 2 : 1;
    // Equal stretch on each column, even one that stays empty, so a single card in a three-column
    // grid takes a third of the width and not all of it.
    for (int c = 0; c < columns; ++c)
        layout->setColumnStretch(c, 1);
    for (int i = 0; i < _dayList.size(); ++i) {
        const Json intervention = _dayList.at(i);
        auto onOpen = [this, intervention] { _start(_openDetail(intervention)); };
        auto onDocuments = [this, intervention] { _start(_openDocuments(intervention)); };
        // Fills row by row: with 3 columns, entry 4 goes to row 1, column 1, counted from 0. Top
        // alignment lets each card keep its own height when its neighbour is taller.
        layout->addWidget(new _InterventionCard(intervention, onOpen, onDocuments, grid), i / columns, i % columns, Qt::AlignTop);
    }
    return grid;
}
