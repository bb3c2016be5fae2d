/*
 * Shows technicians' positions for a chosen day, either everyone's last one or a single
 * technician's track. The upper panel holds the technician selector and the date button; the
 * content below is rebuilt on every state change as a waiting bar, an error card or the map. A
 * change of technician or day ends in _selectUser, while the first load and a retry go through
 * _loadInitial, which also refreshes the technicians. Both take a serial from _beginLoad and
 * compare it after each wait, so only the latest load may change what is shown.
 */
#include "emplacement/emplacement_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "core/widgets/workspace.h"
#include "emplacement/widgets/emplacement_map_panel.h"
#include "emplacement/widgets/emplacement_user_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Drops a part of the screen: it may be the one whose signal is being handled.
void emplacementDrop(QWidget* part)
{
    if (!part)
        return;
    // Detaching takes the part out of its layout at once, making room for the replacement, while
    // the deletion itself waits for the event loop.
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

// The map data of one technician's track: the technician of the list with
// that id, else the one of the answer, else the first of the list.
EmplacementMapData emplacementTrack(const QList<EmplacementUser>& users, int id, const GpsHistoryResponse& history)
{
    EmplacementMapData data;
    // Marks the data as a track; the other branch of _loadChoice leaves this field at its default.
    data.lastPositions = false;
    for (const EmplacementUser& user : users)
        if (user.id == id) {
            data.user = user;
            break;
        }
    if (!data.user)
        data.user = history.user;
    // With an empty list and no user in the answer, the data simply stays without a user.
    if (!data.user && !users.isEmpty())
        data.user = users.constFirst();
    data.positions = history.positions;
    data.summary = history.summary;
    return data;
}

} // namespace

EmplacementPage::EmplacementPage(QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Emplacements"), nullptr, parent), _selectedDate(Clock::now())
{
    setObjectName(QStringLiteral("emplacement-page"));
    setSubtitle(QStringLiteral("Consultez les dernières positions ou le trajet d’un technicien."));
    setEyebrow(QStringLiteral("Suivi terrain"));
    setIcon(QStringLiteral("location_on"));

    // The body and its column must exist before the two calls at the end, which insert into them.
    // As _loading starts out true, the first content drawn is the waiting bar.
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(22, 4, 22, 16);
    _column->setSpacing(12);
    setBody(body);
    _rebuildPanel();
    _redrawContent();
}

EmplacementPage::~EmplacementPage() = default;

QDate EmplacementPage::firstPickableDate() { return QDate(2024, 1, 1); }

// Read from the clock at each call, so a page left open past midnight offers the new day.
QDate EmplacementPage::lastPickableDate() { return Clock::now().date(); }

// Measured on the whole window rather than on this page: 720 gives 22, 719 gives 12.
int EmplacementPage::sideMargin() const { return window()->width() >= kWideFrom ? 22 : 12; }

void EmplacementPage::_start(QCoro::Task<void> task) { launch(this, std::move(task)); }

void EmplacementPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // Only the first show loads; coming back to the page keeps the data it had.
    if (_started)
        return;
    _started = true;
    _start(_loadInitial());
}

void EmplacementPage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    const int side = sideMargin();
    _column->setContentsMargins(side, 4, side, 16);
}

QString EmplacementPage::_formatDate() const { return _selectedDate.toString(QStringLiteral("dd/MM/yyyy")); }

QCoro::Task<void> EmplacementPage::_loadInitial()
{
    const quint64 serial = _beginLoad();
    // Day and choice are copied before the first wait, so the request matches the moment the load
    // began.
    const QDate day = _selectedDate.date();
    // A retry reloads the choice on screen: a technician's chip keeps its track.
    const std::optional<int> choice = _selectedUserId;
    try {
        const QList<EmplacementUser> users = co_await guarded(this, _service.loadUsers());
        if (serial != _loadSerial)
            co_return;
        // The new list is passed along because _users still holds the old one at this point.
        const EmplacementMapData data = co_await guarded(this, _loadChoice(choice, day, users));
        if (serial != _loadSerial)
            co_return;
        // Users and map data are stored together once both requests have succeeded, so a failure
        // halfway leaves the earlier ones in place.
        _users = users;
        _mapData = data;
        _loading = false;
        // The selector receives its technicians when it is built, so a new list needs a new panel.
        _rebuildPanel();
        _redrawContent();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _failLoad(serial, std::current_exception());
    }
}

quint64 EmplacementPage::_beginLoad()
{
    _loading = true;
    _error.reset();
    _redrawContent();
    // Raising the serial outdates every load still waiting. With load 3 pending, a click starts
    // load 4; when 3 answers, 3 != 4 and its result is dropped.
    return ++_loadSerial;
}

void EmplacementPage::_failLoad(quint64 serial, std::exception_ptr failure)
{
    // A later choice's load is running or done: this failure is no longer news.
    if (serial != _loadSerial)
        return;
    _loading = false;
    _error = errorText(failure);
    _redrawContent();
}

// Stores nothing in the page: the result goes back to the caller, which checks its serial before
// keeping it. The arguments are taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<EmplacementMapData> EmplacementPage::_loadChoice(std::optional<int> id, QDate day, QList<EmplacementUser> users)
{
    EmplacementMapData data;
    if (id) {
        const GpsHistoryResponse history = co_await _service.loadUserHistory(day, *id);
        co_return emplacementTrack(users, *id, history);
    }
    const LastPositionsResponse last = co_await _service.loadLastPositions(day);
    data.positions = last.positions;
    co_return data;
}

QCoro::Task<void> EmplacementPage::_selectUser(std::optional<int> id)
{
    // The choice is recorded before the request, so the selector follows the click immediately and
    // a retry after a failure asks for the same technician.
    _selectedUserId = id;
    if (_selector)
        _selector->setSelectedId(id);
    const quint64 serial = _beginLoad();
    const QDate day = _selectedDate.date();
    try {
        const EmplacementMapData data = co_await guarded(this, _loadChoice(id, day, _users));
        if (serial != _loadSerial)
            co_return;
        _mapData = data;
        _loading = false;
        _redrawContent();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _failLoad(serial, std::current_exception());
    }
}

QCoro::Task<void> EmplacementPage::_pickDate()
{
    const std::optional<QDate> picked =
        co_await guarded(this, pickDate(this, _selectedDate.date(), firstPickableDate(), lastPickableDate()));
    // Dismissing the picker changes nothing and starts no load.
    if (!picked)
        co_return;
    // Set before _selectUser runs, as that reads the day from this member. Midnight is a mere
    // filler: the loads and the button's label use the date alone.
    _selectedDate = QDateTime(*picked, QTime(0, 0));
    if (_dateButton)
        _dateButton->setText(_formatDate());
    // Reloads the current choice for the new day, whether that is one technician or all of them.
    co_await _selectUser(_selectedUserId);
}

void EmplacementPage::_openInterventions()
{
    // The page has no owner until the stack receives it, so it is deleted when this widget is not
    // inside a stack.
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("TechnicianInterventionsPage"), {{PageArg::variant, QStringLiteral("liste")}},
                                                    PageContext{QStringLiteral("Planning des interventions"), nullptr});
    // Nothing comes back from the planning: pushed, not awaited, so no wait
    // outlives the program when it quits on that page.
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this))
        stack->push(page);
    else
        page->deleteLater();
}

void EmplacementPage::_rebuildPanel()
{
    // The old selector and date button go away with the panel; both pointers are reassigned below
    // to the new ones.
    emplacementDrop(_panel);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("Techniciens"), inner);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::ExtraBold));
    column->addWidget(heading);
    _selector = new EmplacementUserSelector(_users, _selectedUserId, [this](std::optional<int> id) { _start(_selectUser(id)); }, inner);
    column->addWidget(_selector);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    _dateButton = new QPushButton(_formatDate(), inner);
    _dateButton->setObjectName(QStringLiteral("emplacement-date"));
    TiskrelTheme::setVariant(_dateButton, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_dateButton, QStringLiteral("calendar_today"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_dateButton, &QPushButton::clicked, this, [this] { _start(_pickDate()); });
    buttons->addWidget(_dateButton);
    auto* interventions = new QPushButton(QStringLiteral("Voir les interventions"), inner);
    interventions->setObjectName(QStringLiteral("emplacement-interventions"));
    tiskrelSetButtonIcon(interventions, QStringLiteral("event_note"), 18, [](const TiskrelColors& c) { return c.onPrimaryContainer; });
    // Tonal: the primary container's colours.
    TiskrelTheme::keepFresh(interventions, [interventions] {
        const TiskrelColors& c = TiskrelTheme::colors(interventions);
        // The first colour fills both background and border. On hover, darker(106) divides the
        // brightness by 1.06, a slight shade.
        interventions->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %1; }"
                                                    "QPushButton:hover { background-color: %3; border-color: %3; }")
                                         .arg(c.primaryContainer.name(), c.onPrimaryContainer.name(), c.primaryContainer.darker(106).name()));
    });
    connect(interventions, &QPushButton::clicked, this, [this] { _openInterventions(); });
    buttons->addWidget(interventions);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* panel = new TiskrelSurfacePanel(inner, 14);
    panel->setObjectName(QStringLiteral("emplacement-panel"));
    _panel = panel;
    panel->setParent(body());
    // Index 0 keeps the panel above the content, which is appended at the end of the column.
    _column->insertWidget(0, panel);
    // Changing a widget's parent hides it in Qt, so it has to be shown explicitly.
    panel->show();
}

void EmplacementPage::_redrawContent()
{
    emplacementDrop(_content);
    _content = _buildContent();
    _content->setParent(body());
    // The stretch of 1 gives the content the height left over by the panel.
    _column->addWidget(_content, 1);
    _content->show();
}

QWidget* EmplacementPage::_buildContent()
{
    // The order of the tests matters: a running load hides an earlier error, and an error hides
    // map data kept from an earlier success.
    if (_loading) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("emplacement-loading"));
        auto* column = new QVBoxLayout(holder);
        column->addStretch(1);
        QProgressBar* bar = tiskrelBusyBar(holder, "emplacement-progress");
        bar->setFixedWidth(160);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return holder;
    }
    if (_error) {
        // Retrying runs the full initial load, since fetching the technicians may be the step that
        // failed.
        return (new ErrorView(ErrorView::Form::card, *_error, [this] { _start(_loadInitial()); }, QStringLiteral("Localisation indisponible"),
                              QStringLiteral("location_off")))
            ->withKeys(QStringLiteral("emplacement-error"));
    }
    // An empty data set is used if no load has stored one yet.
    return new EmplacementMapPanel(_mapData.value_or(EmplacementMapData{}));
}
