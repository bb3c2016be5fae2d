/*
 * Shows the company's planning as a day, a week or a list, with controls to move in time, choose
 * the calendars and create or open appointments. The date, the view and the hidden set are the
 * page's state: changing the date or the view goes through _load, which fetches a board, while
 * changing the hidden set only redraws and stores it. Loads carry a ticket, so the latest one
 * alone may change the page. _redraw then brings the fixed controls up to date and replaces the
 * content widget with the one _content picks from that state.
 */
#include "agenda/agenda_page.h"

#include "agenda/agenda_day_view.h"
#include "agenda/agenda_detail_sheet.h"
#include "agenda/agenda_editor_page.h"
#include "agenda/agenda_week_view.h"
#include "agenda/agenda_kit.h"
#include "core/platform/platform_channels.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/error_view.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

const QString AgendaPage::kHiddenKey = QStringLiteral("tiskrel.agenda.hidden");

namespace {

// The marker on the calendars button is placed by hand and counts on this fixed 40 by 40 size.
QToolButton* pageIconButton(const QString& icon, const QString& tooltip, const char* key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(key));
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setIconSize(QSize(22, 22));
    tiskrelSetButtonIcon(button, icon, 22, [](const TiskrelColors& c) { return c.onSurface; });
    return button;
}

// The stored ids: the texts of a JSON array, none when the value is anything else.
std::optional<QStringList> pageStoredIds(const QString& stored)
{
    // Other items are skipped and repeats dropped, the first place kept: ["a", 3, "a", "b"] gives
    // a, b. An empty array is a valid answer, unlike text that is no array, and the caller treats
    // the two differently.
    const std::optional<Json> value = json::tryParse(stored.toUtf8());
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList ids;
    for (const Json& item : *value)
        if (item.is_string() && !ids.contains(json::qstr(item.get<std::string>())))
            ids << json::qstr(item.get<std::string>());
    return ids;
}

// The list is taken by value because a coroutine keeps its own copy of such a parameter; a
// reference could dangle once the write suspends.
QCoro::Task<void> pageStoreHidden(QStringList ids)
{
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(json::str(id));
    try {
        co_await SecureStorage::write(AgendaPage::kHiddenKey, QString::fromUtf8(json::dump(list)));
    } catch (...) {
        // The page keeps the new set; the device keeps the old one.
    }
}

// A start on 5 March gives "05/03"; without a start the label stays empty.
QString pageDayLabel(const std::optional<QDateTime>& start)
{
    return start ? start->toString(QStringLiteral("dd/MM")) : QString();
}

// A checkbox in the column's colour, its border too.
void pageTintBox(QCheckBox* box, const QString& colorText)
{
    // name() gives the colour as #rrggbb, and the single arg() call fills both places of %1.
    const QString color = agenda::_color(colorText).name();
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %1; border-radius: 4px; }"
                                      "QCheckBox::indicator:checked { background: %1; }")
                           .arg(color));
}

} // namespace

// Builds the controls once; later changes go through _redraw. Everything _redraw touches, from the
// period title to the content box, has to exist before the two loads at the end start.
AgendaPage::AgendaPage(QString view, bool createOnOpen, AgendaService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Agenda"), nullptr, parent), _service(std::move(service)), _view(std::move(view)),
      _date(Clock::now()), _pendingCreate(createOnOpen)
{
    setObjectName(QStringLiteral("agenda-page"));
    setEyebrow(QStringLiteral("Agenda"));
    setIcon(QStringLiteral("calendar_month"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    _period = new QPushButton(body);
    _period->setObjectName(QStringLiteral("agenda-period"));
    TiskrelTheme::setVariant(_period, QStringLiteral("text"));
    _period->setMinimumHeight(40);
    _period->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* periodRow = new QHBoxLayout(_period);
    periodRow->setContentsMargins(10, 0, 6, 0);
    periodRow->setSpacing(4);
    _periodTitle = new TiskrelElidedLabel(QString(), _period);
    _periodTitle->setObjectName(QStringLiteral("agenda-period-title"));
    _periodTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    // The title and the arrow lie on top of the button: without this they would take the clicks
    // meant for it.
    _periodTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    periodRow->addWidget(_periodTitle);
    auto* arrow = new TiskrelIconLabel(QStringLiteral("arrow_drop_down"), 22, [](const TiskrelColors& c) { return c.onSurface; }, _period);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    periodRow->addWidget(arrow);
    periodRow->addStretch(1);
    connect(_period, &QPushButton::clicked, this, [this] { launch(this, _pickDate()); });
    first->addWidget(_period, 1);

    QToolButton* previous = pageIconButton(QStringLiteral("chevron_left"), QStringLiteral("Période précédente"), "agenda-previous", body);
    // A week moves by 7 days; the day view and the list both move by 1.
    connect(previous, &QToolButton::clicked, this, [this] { _shift(_view == u"semaine" ? -7 : -1); });
    first->addWidget(previous);
    QToolButton* next = pageIconButton(QStringLiteral("chevron_right"), QStringLiteral("Période suivante"), "agenda-next", body);
    connect(next, &QToolButton::clicked, this, [this] { _shift(_view == u"semaine" ? 7 : 1); });
    first->addWidget(next);
    _calendars = pageIconButton(QStringLiteral("filter_alt"), QStringLiteral("Agendas affichés"), "agenda-calendars", body);
    connect(_calendars, &QToolButton::clicked, this, [this] { launch(this, _chooseCalendars()); });
    _calendarsDot = new QWidget(_calendars);
    _calendarsDot->setObjectName(QStringLiteral("agenda-calendars-dot"));
    // Covers 27 to 34 across and 7 to 14 down in the 40-pixel button, so it sits at the icon's top
    // right. The radius of 4 set below turns the 8-pixel square into a disc.
    _calendarsDot->setGeometry(27, 7, 8, 8);
    _calendarsDot->setAttribute(Qt::WA_TransparentForMouseEvents);
    _calendarsDot->setAttribute(Qt::WA_StyledBackground);
    TiskrelTheme::keepFresh(_calendarsDot, [dot = _calendarsDot] {
        dot->setStyleSheet(QStringLiteral("QWidget#agenda-calendars-dot { background: %1; border-radius: 4px; }")
                               .arg(TiskrelTheme::colors(dot).error.name()));
    });
    first->addWidget(_calendars);
    _refresh = pageIconButton(QStringLiteral("refresh"), QStringLiteral("Actualiser le planning"), "agenda-refresh", body);
    connect(_refresh, &QToolButton::clicked, this, [this] { _load(); });
    first->addWidget(_refresh);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    auto* today = new QPushButton(QStringLiteral("Aujourd’hui"), body);
    today->setObjectName(QStringLiteral("agenda-today"));
    TiskrelTheme::setVariant(today, QStringLiteral("text"));
    connect(today, &QPushButton::clicked, this, [this] { _today(); });
    second->addWidget(today);
    second->addStretch(1);
    // The first text of each pair is the value kept in _view and passed to the service; the second
    // is only shown.
    const std::pair<const char*, const char*> views[] = {{"jour", "Jour"}, {"semaine", "Semaine"}, {"liste", "Liste"}};
    for (const auto& [value, label] : views) {
        auto* segment = new QPushButton(QString::fromUtf8(label), body);
        // _redraw finds the chosen segment by comparing this name with "agenda-view-" plus _view,
        // so the two must be built alike.
        segment->setObjectName(QStringLiteral("agenda-view-") + QString::fromLatin1(value));
        // A click toggles a checkable button by itself. _setView leads to _redraw, which sets the
        // checks from _view again, so clicking the segment already chosen leaves it checked.
        segment->setCheckable(true);
        segment->setAutoExclusive(false);
        TiskrelTheme::setVariant(segment, QStringLiteral("tab"));
        const QString chosen = QString::fromLatin1(value);
        connect(segment, &QPushButton::clicked, this, [this, chosen] { _setView(chosen); });
        second->addWidget(segment);
        _segments.append(segment);
    }
    column->addLayout(second);

    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("agenda-progress"));
    // An empty range makes Qt draw a busy bar with no percentage, as the length of a load is not
    // known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    column->addWidget(_progress);

    auto* content = new QWidget(body);
    _contentBox = new QVBoxLayout(content);
    _contentBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content, 1);

    // The pull of a touch list: F5 here.
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence::Refresh);
    // The shortcut answers only while the focus is on the page or on a widget inside it.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        // Matches the refresh button, which _redraw disables during a load.
        if (!_isLoading)
            _load();
    });
    addAction(refresh);

    setBody(body);
    // The stored calendars are read beside the first load.
    launch(this, _loadHidden());
    // Either answer may come first: the board is filtered when drawn, and _loadHidden draws again
    // once it has a set.
    _load();
}

// Filters at each call instead of keeping a second list, so a change of the hidden set needs no
// new board. The board's order is kept, and no board gives an empty list.
QList<AgendaColumn> AgendaPage::_visibleColumns() const
{
    QList<AgendaColumn> shown;
    if (_currentBoard)
        for (const AgendaColumn& column : _currentBoard->columns)
            if (!_hiddenColumns.contains(column.id))
                shown.append(column);
    return shown;
}

// One visible worker or resource is enough to show an appointment: with workers a and b, hiding a
// alone keeps it and hiding both removes it, unless one of its resources is still shown.
bool AgendaPage::_visibleEvent(const AgendaEventDetail& appointment) const
{
    // Nobody is assigned, so no calendar could bring it back: it stays in the list whatever is
    // hidden.
    if (appointment.workerIds.isEmpty() && appointment.resourceIds.isEmpty())
        return true;
    for (const QString& worker : appointment.workerIds)
        if (!_hiddenColumns.contains(worker))
            return true;
    // Resources are numbers here but "r" ids among the columns: resource 12 is looked up as "r12".
    for (qint64 resource : appointment.resourceIds)
        if (!_hiddenColumns.contains(QStringLiteral("r%1").arg(resource)))
            return true;
    return false;
}

// Starts a load for the present date and view. The redraw comes at once, so the wait shows while
// an earlier board stays in place.
void AgendaPage::_load()
{
    // Two quick steps forward might take tickets 5 and 6: the answer to 5 is dropped, even when it
    // arrives after the answer to 6.
    const quint64 ticket = ++_loadTicket;
    _isLoading = true;
    _redraw();
    launch(this, _loadBoard(ticket, _date.date(), _view));
}

// The date and view are copies, fixed when the load starts; the page's own may change during the
// wait.
QCoro::Task<void> AgendaPage::_loadBoard(quint64 ticket, QDate date, QString view)
{
    // The outcome is only noted inside the try, so that a late failure meets the same ticket test
    // as a late board and cannot replace a newer result.
    std::optional<AgendaBoard> board;
    std::optional<QString> failure;
    try {
        board = co_await guarded(this, _service.board(date, view));
    } catch (const Cancelled&) {
        // Passed on, not turned into a message: a cancelled load must not show as a failure or go
        // on to touch the page.
        throw;
    } catch (...) {
        failure = agenda::failureText(std::current_exception());
    }
    // A later load has started: its answer is the one the page shows.
    if (ticket != _loadTicket)
        co_return;
    // Cleared only past the ticket test: a dropped load leaves the flag set for the newer one,
    // which clears it itself.
    _isLoading = false;
    if (failure) {
        // The previous board is kept, so the period title and the "Nouveau" action stay in the
        // header while the content shows the error.
        _error = failure;
        _redraw();
        co_return;
    }
    _currentBoard = std::move(board);
    _error.reset();
    _redraw();
    // The request to create on opening outlives a failed load or a board the user cannot manage,
    // and is met by the first later board that allows it.
    if (_pendingCreate && _currentBoard->canManage) {
        // Cleared before the editor is scheduled, so the reloads that follow do not open it again.
        _pendingCreate = false;
        // Once the screen has been drawn.
        QTimer::singleShot(0, this, [this] { launch(this, _edit(std::nullopt)); });
    }
}

// Restores the hidden set from the device. A failed read ends quietly and leaves the set as it is,
// since the planning can be used without it.
QCoro::Task<void> AgendaPage::_loadHidden()
{
    std::optional<QString> stored;
    try {
        stored = co_await guarded(this, SecureStorage::read(kHiddenKey));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        co_return;
    }
    // Nothing stored reads as "[]" and gives an empty set; stored text that is no JSON array
    // changes nothing.
    if (const std::optional<QStringList> ids = pageStoredIds(stored.value_or(QStringLiteral("[]")))) {
        _hiddenColumns = *ids;
        _redraw();
    }
}

// Draws before storing, so the choice shows at once and does not wait for the device.
void AgendaPage::_setHidden(QStringList ids)
{
    _hiddenColumns = std::move(ids);
    _redraw();
    launch(this, pageStoreHidden(_hiddenColumns));
}

void AgendaPage::_shift(int days)
{
    // Calendar days: the same time of day on the day before or after, over a change of clocks too.
    _date = _date.addDays(days);
    _load();
}

// Goes back to the day view as well: from a week or the list it lands on today alone.
void AgendaPage::_today()
{
    _date = Clock::now();
    _view = QStringLiteral("jour");
    _load();
}

void AgendaPage::_setView(const QString& view)
{
    _view = view;
    _load();
}

// Closing the picker without a choice keeps the date and starts no load.
QCoro::Task<void> AgendaPage::_pickDate()
{
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, _date.date(), QDate(2020, 1, 1), QDate(2100, 1, 1)));
    if (!picked)
        co_return;
    // Midnight will do, because _load and _edit read only the day from this value.
    _date = QDateTime(*picked, QTime(0, 0));
    _load();
}

// Lets the user tick the calendars to show. The sheet edits its own copy of the hidden set and
// hands the whole copy to _setHidden after each change, so the page behind follows at once and no
// result is awaited on closing.
QCoro::Task<void> AgendaPage::_chooseCalendars()
{
    if (!_currentBoard)
        co_return;
    // A copy, because a load that ends while the sheet is open replaces the board these columns
    // come from.
    const QList<AgendaColumn> columns = _currentBoard->columns;
    // Shared, because the handlers below outlive the builder and must all see the same set.
    auto hidden = std::make_shared<QStringList>(_hiddenColumns);
    QPointer<AgendaPage> page(this);
    FocusRoute::Builder builder = [page, columns, hidden](FocusRoute*) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);

        QStringList workerIds, resourceIds;
        // The two groups are told apart first because each chip hides the other group. With
        // workers a and b and resource r3, "Ressources" hides a and b, "Collaborateurs" hides r3,
        // and "Tous" hides nothing.
        for (const AgendaColumn& calendar : columns)
            (calendar.isResource() ? resourceIds : workerIds) << calendar.id;

        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        struct Chip {
            const char* key;
            QString label;
            QStringList hides;
        };
        const Chip choices[] = {{"agenda-calendars-all", QStringLiteral("Tous"), {}},
                                {"agenda-calendars-workers", QStringLiteral("Collaborateurs"), resourceIds},
                                {"agenda-calendars-resources", QStringLiteral("Ressources"), workerIds}};
        QList<std::pair<TiskrelChoiceChip*, QStringList>> chipList;
        for (const Chip& choice : choices) {
            auto* chip = new TiskrelChoiceChip(choice.label, body);
            chip->setObjectName(QString::fromLatin1(choice.key));
            chips->addWidget(chip);
            chipList.append({chip, choice.hides});
        }
        chips->addStretch(1);
        column->addLayout(chips);

        QList<std::pair<QCheckBox*, QString>> boxes;
        const auto addGroup = [&](const QString& title, bool resources) {
            column->addWidget(agenda::text(title, body, TiskrelTextStyle::titleSmall, QFont::DemiBold));
            for (const AgendaColumn& calendar : columns) {
                // Each call goes through the same columns and keeps one group, in the board's
                // order.
                if (calendar.isResource() != resources)
                    continue;
                auto* box = new QCheckBox(calendar.name + (calendar.isMe ? QStringLiteral(" (moi)") : QString()), body);
                box->setObjectName(QStringLiteral("agenda-calendar-") + calendar.id);
                pageTintBox(box, calendar.color);
                // As wide as its text: a click beside it does not tick it.
                column->addWidget(box, 0, Qt::AlignLeft);
                boxes.append({box, calendar.id});
            }
        };
        if (!workerIds.isEmpty())
            addGroup(QStringLiteral("Collaborateurs"), false);
        if (!resourceIds.isEmpty())
            addGroup(QStringLiteral("Ressources"), true);
        column->addStretch(1);

        // The ticks and chips drawn from the sheet's copy of the hidden set.
        auto refresh = [hidden, boxes, chipList] {
            for (const auto& [box, id] : boxes) {
                // setChecked would otherwise emit toggled, whose handler edits the set and calls
                // refresh again in the middle of this loop.
                const QSignalBlocker quiet(box);
                box->setChecked(!hidden->contains(id));
            }
            // Compared as sets, because the list keeps the order of the clicks: hiding b then a
            // still selects the chip that hides a and b.
            for (const auto& [chip, hides] : chipList)
                chip->setSelected(QSet<QString>(hidden->begin(), hidden->end()) == QSet<QString>(hides.begin(), hides.end()));
        };
        // Called after the shared set has been edited. The sheet is redrawn first, then the page
        // if it still exists.
        const auto apply = [page, hidden, refresh] {
            refresh();
            if (page)
                page->_setHidden(*hidden);
        };
        for (const auto& [box, id] : boxes) {
            const QString calendarId = id;
            QObject::connect(box, &QCheckBox::toggled, body, [hidden, calendarId, apply](bool ticked) {
                // Removing first keeps an id from being listed twice. From [r3], unticking a gives
                // [r3, a]; ticking r3 then gives [a].
                hidden->removeAll(calendarId);
                if (!ticked)
                    hidden->append(calendarId);
                apply();
            });
        }
        // A chip replaces the whole set, where a tick changes one id and leaves the others alone.
        for (const auto& [chip, hides] : chipList) {
            const QStringList chosen = hides;
            QObject::connect(chip, &TiskrelChoiceChip::chosen, body, [hidden, chosen, apply] {
                *hidden = chosen;
                apply();
            });
        }
        // Sets the first state: a new checkbox starts unticked, which would show each calendar as
        // hidden.
        refresh();

        auto* sheet = new FocusDialog(QStringLiteral("Agendas affichés"), body);
        sheet->setObjectName(QStringLiteral("agenda-calendars-sheet"));
        // Each tick shows or hides at once: nothing waits to be kept.
        TiskrelLeaveGuard::optOut(sheet);
        sheet->setProperty(FocusRoute::kMaxHeightShareProperty, 0.8);
        return sheet;
    };
    (void)co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
}

// Opens the editor on the given appointment, or on a new one when there is none. It needs a board,
// which supplies the types, workers and resources to choose from.
QCoro::Task<void> AgendaPage::_edit(std::optional<AgendaEventDetail> appointment)
{
    if (!_currentBoard)
        co_return;
    AgendaEditorPage::Inputs inputs{.service = _service,
                                    .types = _currentBoard->types,
                                    .workers = _currentBoard->workers,
                                    .resources = _currentBoard->resources,
                                    .appointment = std::move(appointment),
                                    .day = _date.date(),
                                    .defaultWorker = std::nullopt,
                                    .reload = [page = QPointer<AgendaPage>(this)] {
                                        if (page)
                                            page->_load();
                                    }};
    // The planner's own column: the first of theirs that is not a resource.
    for (const AgendaColumn& column : _currentBoard->columns) {
        // The loop stops at the first match; without one, the editor gets no default worker.
        if (column.isMe && !column.isResource()) {
            inputs.defaultWorker = column.id;
            break;
        }
    }
    const std::optional<bool> saved = co_await guarded(this, AgendaEditorPage::open(this, std::move(inputs)));
    // Closing without an answer counts as not saved, so the board is fetched again only after a
    // true.
    if (saved.value_or(false))
        _load();
}

// Fetches the appointment by id before opening it, so the sheet does not depend on what the board
// holds. A failure shows in a snack bar and leaves the page as it was, with no reload.
QCoro::Task<void> AgendaPage::_openDetail(QString id)
{
    AgendaEventDetail appointment;
    try {
        appointment = co_await guarded(this, _service.detail(id));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, agenda::failureText(std::current_exception()));
        co_return;
    }
    QPointer<AgendaPage> page(this);
    // Holds its own copy of the appointment and a guarded pointer, since it may be called after
    // the board has been replaced or the page destroyed.
    std::function<void()> onEdit = [page, appointment] {
        if (page)
            launch(page, page->_edit(appointment));
    };
    // Read once, before the sheet opens: a load that ends behind it does not change what it was
    // given. Without a board the answer is no.
    const bool canManage = _currentBoard && _currentBoard->canManage;
    co_await guarded(this, AgendaDetailSheet::open(this, appointment, canManage, _service, std::move(onEdit)));
    // Whatever happened in the sheet.
    _load();
}

// Brings the widgets in line with the state and changes none of that state, so it can be called
// after any change. The content is built anew each time, not patched.
void AgendaPage::_redraw()
{
    _periodTitle->setText(_currentBoard ? _currentBoard->title : QStringLiteral("Chargement…"));
    _calendars->setVisible(_currentBoard && !_currentBoard->columns.isEmpty());
    _calendarsDot->setVisible(!_hiddenColumns.isEmpty());
    _refresh->setEnabled(!_isLoading);
    for (QPushButton* segment : _segments)
        segment->setChecked(segment->objectName() == QStringLiteral("agenda-view-") + _view);
    // The thin bar marks a reload over an existing board; the first load has the large progress
    // pane from _content instead.
    _progress->setVisible(_isLoading && _currentBoard);

    // Starts empty on each redraw, so the button goes away when a newer board no longer allows
    // changes.
    QList<TiskrelHeaderAction> actions;
    if (_currentBoard && _currentBoard->canManage)
        actions.append({.key = QStringLiteral("agenda-new"), .icon = QStringLiteral("add"), .label = QStringLiteral("Nouveau"),
                        .onPressed = [this] { launch(this, _edit(std::nullopt)); }, .filled = true});
    setActions(actions);

    // The old content may be what called: the retry of an error view runs _load and so reaches
    // this point. Deleting it here would destroy a widget whose handler is still running.
    if (_shown) {
        // Gone from sight at once, deleted once the event loop is back.
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = _content();
    _contentBox->addWidget(_shown);
}

// Picks one widget for the present state, and the order of the tests decides which wins. The views
// come last because they need a board with at least one visible column.
QWidget* AgendaPage::_content()
{
    if (_isLoading && !_currentBoard)
        return loadPaneProgress("agenda-loading", 160);
    // An error comes before an older board, and stays through a retry while that board exists,
    // since only a successful load clears it.
    if (_error) {
        auto* view = new ErrorView(*_error, [this] { _load(); });
        view->setObjectName(QStringLiteral("agenda-error"));
        return view;
    }
    if (!_currentBoard || _currentBoard->columns.isEmpty())
        return agenda::emptyState(QStringLiteral("calendar_today"), QStringLiteral("Aucun agenda visible"),
                                  QStringLiteral("Choisis les agendas visibles dans Agenda › Paramètres."), "agenda-no-calendar");
    // Tested after the case of a board without columns, so the user is sent to the filter only
    // when it is the filter that hides everything.
    if (_visibleColumns().isEmpty())
        return agenda::emptyState(QStringLiteral("filter_alt_off"), QStringLiteral("Aucun agenda coché"),
                                  QStringLiteral("Choisis qui afficher avec le bouton « Agendas affichés »."), "agenda-all-hidden");
    if (_view == u"liste")
        return _list();
    QPointer<AgendaPage> page(this);
    AgendaViewContext context{.board = *_currentBoard,
                              .hidden = _hiddenColumns,
                              .service = _service,
                              .page = this,
                              .openDetail = [page](const QString& id) {
                                  if (page)
                                      launch(page, page->_openDetail(id));
                              },
                              .reload = [page] {
                                  if (page)
                                      page->_load();
                              }};
    // Any view other than "liste" and "semaine" ends in the day view below.
    if (_view == u"semaine")
        return new AgendaWeekView(std::move(context));
    return new AgendaDayView(std::move(context));
}

// Builds a row for each upcoming appointment that passes the filter, in the board's order.
// _content calls it only once a board exists.
QWidget* AgendaPage::_list()
{
    // These pointers lead into the board and are used only within this call; nothing built below
    // keeps them.
    QList<const AgendaEventDetail*> shown;
    for (const AgendaEventDetail& appointment : _currentBoard->upcoming)
        if (_visibleEvent(appointment))
            shown.append(&appointment);
    if (shown.isEmpty())
        return agenda::emptyState(QStringLiteral("event"), QStringLiteral("Votre planning est libre"),
                                  QStringLiteral("Les prochains rendez-vous apparaîtront ici."), "agenda-list-empty");

    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("agenda-list"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    for (const AgendaEventDetail* appointment : shown) {
        // The row's handler needs its own copy: a later load may replace the board before the row
        // is clicked.
        const QString id = appointment->id;
        const bool cancelled = appointment->status == u"cancelled";
        auto* row = new TapFrame([this, id] { launch(this, _openDetail(id)); }, inner);
        row->setObjectName(QStringLiteral("agenda-list-") + id);
        row->setAttribute(Qt::WA_StyledBackground);
        // A style sheet also reaches child widgets. Selecting on this property keeps the border
        // and background on the row and off its labels.
        row->setProperty("agendaRow", true);
        row->setStyleSheet(QStringLiteral("*[agendaRow=\"true\"] { background: %1; border: 1px solid %2; border-radius: 14px; }")
                               .arg(colors.surface.name(), colors.outlineVariant.name()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(12);

        auto* when = new QWidget(row);
        when->setFixedWidth(62);
        auto* whenColumn = new QVBoxLayout(when);
        whenColumn->setContentsMargins(0, 0, 0, 0);
        whenColumn->setSpacing(2);
        // Without a start the time shows a dash, and the day beneath it stays empty.
        QLabel* clock = agenda::text(appointment->startsAt ? AgendaDetailSheet::_clock(*appointment->startsAt) : QStringLiteral("—"),
                                     when, TiskrelTextStyle::titleSmall, QFont::Bold);
        clock->setObjectName(QStringLiteral("agenda-list-time"));
        // A cancelled appointment stays listed: its time is struck out, its bar goes pale and its
        // status pill takes the error colour.
        if (cancelled) {
            QFont struck = clock->font();
            struck.setStrikeOut(true);
            clock->setFont(struck);
        }
        whenColumn->addWidget(clock);
        QLabel* day = agenda::text(pageDayLabel(appointment->startsAt), when, TiskrelTextStyle::bodySmall);
        TiskrelTheme::setTextRole(day, QStringLiteral("secondary"));
        whenColumn->addWidget(day);
        line->addWidget(when);

        auto* bar = new QFrame(row);
        bar->setFixedSize(3, 40);
        bar->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; border-radius: 1px; }")
                               .arg((cancelled ? colors.outlineVariant : colors.primary).name()));
        line->addWidget(bar);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new TiskrelElidedLabel(appointment->title, row);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::DemiBold));
        texts->addWidget(title);
        // Only the parts that exist are joined: client Alpha with workers Bo and Cy gives "Alpha ·
        // Bo, Cy", and with neither the line is empty.
        QStringList under;
        if (appointment->clientName)
            under << *appointment->clientName;
        if (!appointment->workerNames.isEmpty())
            under << appointment->workerNames.join(QStringLiteral(", "));
        auto* subtitle = new TiskrelElidedLabel(under.join(QStringLiteral(" · ")), row);
        subtitle->setObjectName(QStringLiteral("agenda-list-subtitle"));
        subtitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);

        line->addWidget(AgendaDetailSheet::_pill(appointment->statusLabel, cancelled ? colors.error : colors.primary, row));
        column->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top with its rows unstretched.
    column->addStretch(1);

    return tiskrelColumnScroll(inner, QStringLiteral("agenda-list-scroll"));
}
