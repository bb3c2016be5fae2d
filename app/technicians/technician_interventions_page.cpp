/*
 * Draws the technicians' planning as a day list, a week agenda or cards, under filters for date,
 * technician and status. A changed filter goes into a field and starts _load, which fetches the
 * day or hands over to _loadAgenda for the week. Both store their results in fields and call
 * _redraw, which throws away the filter panel, view selector and content and builds them anew from
 * those fields. Two serial counters, one for days and one for weeks, let a late answer be
 * recognised and ignored. Handlers may run while their own widget is being replaced, so old parts
 * are deleted later.
 */
#include "technicians/technician_interventions_page.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/plain_text.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "core/widgets/workspace.h"
#include "technicians/weekly_agenda.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace technicians;

const QString TechnicianInterventionsPage::kDayFailure =
    QStringLiteral("Le planning n’a pas pu être chargé. Vérifiez la connexion puis réessayez.");
const QString TechnicianInterventionsPage::kWeekFailure =
    QStringLiteral("L’agenda hebdomadaire n’a pas pu être chargé. La liste du jour reste disponible.");

namespace {

// Backend text such as a status passes through here, so the format is fixed to plain text: markup
// in it shows as typed instead of being rendered.
QLabel* planningText(const QString& text, QWidget* parent, TiskrelTextStyle style = TiskrelTextStyle::bodyMedium, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// The pixmap is sized in device pixels and told the ratio, so the drawing stays in logical units:
// size 12 at ratio 2 gives 24 × 24 pixels that still take 12 × 12 on screen. The transparent fill
// is needed because a new pixmap's content is undefined.
QPixmap planningDot(const QColor& color, int size)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap dot(QSize(size, size) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, size, size));
    return dot;
}

// A centred progress indicator.
QWidget* planningSpinner(QWidget* parent, const char* key)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->addStretch(1);
    QProgressBar* bar = tiskrelBusyBar(holder, key);
    bar->setFixedWidth(160);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

// The record's pill: the status text in the technician's colour on a tint of it.
QLabel* planningStatusPill(const Json& intervention, const QColor& color, QWidget* parent)
{
    QLabel* pill = planningText(statusText(intervention), parent, TiskrelTextStyle::labelMedium, QFont::DemiBold);
    pill->setObjectName(QStringLiteral("technicians-tile-status"));
    QColor tint = color;
    tint.setAlphaF(0.12);
    // name() without a format leaves out the alpha, so the text stays opaque; HexArgb keeps the
    // tint's alpha of 0.12.
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 3px 10px; }")
                            .arg(color.name(), tint.name(QColor::HexArgb)));
    return pill;
}

// One intervention: technician, number, client, times, address and status; no tap.
QFrame* planningTile(const Json& intervention, bool compact, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("technicians-tile"));
    TiskrelTheme::setRole(tile, QStringLiteral("card"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    // _map turns a missing or malformed "utilisateur" into {}, so the colour and name helpers get
    // an object and use their fallbacks.
    const Json technician = _map(json::at(intervention, "utilisateur"));
    const QColor color = _profileColor(technician);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* dot = new QLabel(tile);
    dot->setPixmap(planningDot(color, 12));
    dot->setFixedSize(12, 12);
    top->addWidget(dot);
    auto* name = new TiskrelElidedLabel(_userDisplayName(technician), tile);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    top->addWidget(name, 1);
    QLabel* number = planningText(QStringLiteral("#") + json::textOf(json::at(intervention, "id")), tile, TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(number, QStringLiteral("secondary"));
    top->addWidget(number);
    column->addLayout(top);

    auto* client = new TiskrelElidedLabel(_clientName(intervention), tile);
    client->setObjectName(QStringLiteral("technicians-tile-client"));
    QFont clientFont = TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold);
    clientFont.setPixelSize(compact ? 17 : 20);
    client->setFont(clientFont);
    client->setMaximumLines(2);
    column->addWidget(client);

    QLabel* times = planningText(_time(json::at(intervention, "date_debut")) + QStringLiteral(" → ") + _time(json::at(intervention, "date_fin")),
                                 tile);
    times->setObjectName(QStringLiteral("technicians-tile-times"));
    column->addWidget(times);

    const QString address = json::textOf(json::at(intervention, "adresse"));
    // A blank address takes no row; any other is shown as received, untrimmed.
    if (!address.trimmed().isEmpty()) {
        auto* place = new TiskrelElidedLabel(address, tile);
        place->setMaximumLines(compact ? 2 : 6);
        TiskrelTheme::setTextRole(place, QStringLiteral("secondary"));
        column->addWidget(place);
    }
    // A card's height is set by the grid, so the stretch takes what is left and puts the pill at
    // the bottom. List tiles are as high as their content and need none.
    if (!compact)
        column->addStretch(1);
    auto* pillRow = new QHBoxLayout;
    pillRow->addWidget(planningStatusPill(intervention, color, tile));
    pillRow->addStretch(1);
    column->addLayout(pillRow);
    return tile;
}

// The cards: columns by the width the grid has, each card at its ratio.
class PlanningCardsGrid : public QWidget {
public:
    PlanningCardsGrid(const QList<Json>& interventions, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("technicians-cards-grid"));
        for (const Json& intervention : interventions)
            _tiles.append(planningTile(intervention, false, this));
    }

    int columns() const { return TechnicianInterventionsPage::cardColumns(width()); }
    bool hasHeightForWidth() const override { return true; }
    // Rows are rounded up. Seven cards at width 1000 make 3 columns and (7 + 2) / 3 = 3 rows; a
    // card is (1000 - 24) / 3 = 325.3 wide and 325.3 / 1.25 = 260 high, so the grid needs 3 × 260
    // + 2 × 12 + 16 = 820. Without cards only the 16 remain.
    int heightForWidth(int width) const override
    {
        const int columns = TechnicianInterventionsPage::cardColumns(width);
        const int rows = int((_tiles.size() + columns - 1) / columns);
        return rows * _cardHeight(width) + std::max(0, rows - 1) * kGap + 16;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

    static constexpr int kGap = 12;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int columns = TechnicianInterventionsPage::cardColumns(width());
        const double cardWidth = _cardWidth(width());
        const int cardHeight = _cardHeight(width());
        for (int i = 0; i < _tiles.size(); ++i) {
            const int row = i / columns;
            const int col = i % columns;
            // Both edges are rounded instead of adding up a rounded width: at width 1000 the cards
            // span 0 to 325, 337 to 663 and 675 to 1000, so the last one ends exactly at the
            // grid's edge.
            const int left = qRound(col * (cardWidth + kGap));
            const int right = qRound(col * (cardWidth + kGap) + cardWidth);
            _tiles.at(i)->setGeometry(left, row * (cardHeight + kGap), right - left, cardHeight);
        }
        // The scroll area fits the grid to its viewport but respects a minimum height; without it,
        // rows beyond the viewport could not be scrolled to.
        setMinimumHeight(heightForWidth(width()));
    }

private:
    static double _cardWidth(int width)
    {
        const int columns = TechnicianInterventionsPage::cardColumns(width);
        return (width - (columns - 1) * kGap) / double(columns);
    }
    static int _cardHeight(int width)
    {
        // A single column gets a flatter card: 600 wide makes 600 / 1.85 = 324 high, where 1.25
        // would make it 480.
        const double ratio = TechnicianInterventionsPage::cardColumns(width) == 1 ? 1.85 : 1.25;
        return qRound(_cardWidth(width) / ratio);
    }

    QList<QFrame*> _tiles;
};

// In calendar order, because _agendaView indexes it with month() - 1.
const char* const kPlanningMonths[] = {"Janvier", "Février", "Mars",      "Avril",   "Mai",      "Juin",
                                       "Juillet", "Août",    "Septembre", "Octobre", "Novembre", "Décembre"};

struct PlanningStatus {
    const char* text;
    const char* value;
};
// text is what the drop-down shows and value is what becomes _statusFilter. The first entry is the
// one shown when the filter matches none of them.
const PlanningStatus kPlanningStatuses[] = {{"Tous les statuts", ""},  {"En cours", "en_cours"},   {"À confirmer", "a_confirmer"},
                                            {"À compléter", "a_completer"}, {"Complétée", "completee"}, {"Archivée", "archivee"}};

// A labelled control of the filter panel.
QWidget* planningLabelled(const QString& label, QWidget* control, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption = planningText(label, holder, TiskrelTextStyle::labelSmall);
    TiskrelTheme::setTextRole(caption, QStringLiteral("label"));
    column->addWidget(caption);
    control->setParent(holder);
    column->addWidget(control);
    return holder;
}

// Drops a part of the screen: it may be the one whose signal is being handled.
void planningDrop(QWidget* part)
{
    if (!part)
        return;
    part->hide();
    // Losing its parent takes the part out of the layout at once, while deleteLater keeps the
    // object alive until control is back in the event loop, after the signal handler has returned.
    part->setParent(nullptr);
    part->deleteLater();
}

} // namespace

TechnicianInterventionsPage::TechnicianInterventionsPage(bool startInAgenda, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Planning des interventions"), nullptr, parent), _selectedDate(Clock::now()),
      _view(startInAgenda ? PlanningViewMode::agenda : PlanningViewMode::list)
{
    setObjectName(QStringLiteral("technicians-page"));
    setSubtitle(QStringLiteral("Rendez-vous par jour, technicien et statut."));
    setEyebrow(QStringLiteral("Suivi terrain"));
    setIcon(QStringLiteral("calendar_month"));

    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(22, 4, 22, 0);
    _column->setSpacing(12);
    setBody(body);

    // The pull-down of a touch list: F5 here, keeping what is shown while it loads.
    auto* refresh = new QAction(this);
    refresh->setObjectName(QStringLiteral("technicians-f5"));
    refresh->setShortcut(QKeySequence::Refresh);
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] { _start(_load(true)); });
    addAction(refresh);

    // Has to be set before the first _redraw, which picks the margins and the filter layout by it.
    _narrow = window()->width() < kNarrowBelow;
    _redraw();
    _start(_load());
}

TechnicianInterventionsPage::~TechnicianInterventionsPage() = default;

QDate TechnicianInterventionsPage::firstPickableDate() { return QDate(2024, 1, 1); }

// 63072000 seconds are 730 days of 86400 seconds, so the upper limit moves along with the clock.
QDate TechnicianInterventionsPage::lastPickableDate() { return Clock::now().addSecs(63072000).date(); }

// _changeWeek sets no bounds, so the selected day can lie outside the picker's range. It is moved
// to the nearest limit for opening the picker only; _selectedDate stays as it is.
QDate TechnicianInterventionsPage::pickerStart(const QDate& selected)
{
    return std::clamp(selected, firstPickableDate(), lastPickableDate());
}

// Never gives 0, which the grid relies on because it divides by the result. 619 gives one column,
// 620 two and 1000 three.
int TechnicianInterventionsPage::cardColumns(int width) { return width >= 1000 ? 3 : width >= 620 ? 2 : 1; }

// A QCoro task runs at once up to its first suspension, so a _load passed here has already redrawn
// the page before launch is called.
void TechnicianInterventionsPage::_start(QCoro::Task<void> task) { launch(this, std::move(task)); }

// Holds the date without the time of day, so two moments of one day with the same technician and
// status compare equal in _switchView.
TechnicianInterventionsPage::DayFilter TechnicianInterventionsPage::_currentFilter() const
{
    return {_selectedDate.date(), _technicianFilter, _statusFilter};
}

// A silent load leaves _loading false, so the redraw goes on showing the records on hand. A failed
// day load puts the error card in their place either way.
QCoro::Task<void> TechnicianInterventionsPage::_load(bool silent)
{
    // Each load takes a new number, compares it with _daySerial after its waits and leaves if a
    // later load has begun. Without that, a slow answer for Monday could overwrite the one for
    // Tuesday chosen since.
    const quint64 serial = ++_daySerial;
    _loading = !silent;
    _error.reset();
    _redraw();

    QList<Json> fetched;
    // Asked only while no technicians are known. The answer stays in fetched until the serial test
    // has passed and, outside the agenda, until the day has loaded too.
    if (_technicians.isEmpty()) {
        try {
            fetched = co_await guarded(this, _service.loadUsers());
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // Silent: the drop-down offers all technicians only, and the next load asks again.
        }
    }
    if (serial != _daySerial)
        co_return;

    // The view is read here, after the wait, so a switch made meanwhile counts. The agenda needs
    // no day records, so the load ends by handing over to _loadAgenda.
    if (_view == PlanningViewMode::agenda) {
        if (_technicians.isEmpty())
            _technicians = fetched;
        _loading = false;
        _redraw();
        co_await _loadAgenda();
        co_return;
    }

    // Taken before the request: a click on a day in the agenda moves _selectedDate without
    // starting a load, and the answer then still belongs to the earlier date.
    const DayFilter filter = _currentFilter();
    std::optional<QList<Json>> day;
    try {
        day = co_await guarded(this, _service.loadInterventions(_selectedDate, _technicianFilter, _statusFilter));
    } catch (const Cancelled&) {
        // Cancelled leaves at once, so no field or widget is touched after it. Any other exception
        // leaves day empty, which is shown as kDayFailure below.
        throw;
    } catch (...) {
    }
    if (serial != _daySerial)
        co_return;
    _loading = false;
    if (day) {
        if (_technicians.isEmpty())
            _technicians = fetched;
        _dayInterventions = *day;
        // Changes only together with _dayInterventions, so _switchView can tell which date and
        // filters the records belong to.
        _dayLoadedFor = filter;
    } else {
        _error = kDayFailure;
    }
    _redraw();
}

// Follows the day part of _load but with its own serial, flag and error, so a failed week leaves
// the day's records as they were.
QCoro::Task<void> TechnicianInterventionsPage::_loadAgenda()
{
    const quint64 serial = ++_weekSerial;
    _agendaLoading = true;
    _agendaError.reset();
    _redraw();
    std::optional<QList<Json>> week;
    try {
        week = co_await guarded(this, _service.loadWeekInterventions(_technicianFilter, _statusFilter, _startOfWeek(_selectedDate)));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    if (serial != _weekSerial)
        co_return;
    _agendaLoading = false;
    // After a failure the earlier week's records stay in _weekInterventions, hidden by the error
    // card until a load succeeds.
    if (week)
        _weekInterventions = *week;
    else
        _agendaError = kWeekFailure;
    _redraw();
}

QCoro::Task<void> TechnicianInterventionsPage::_pickDate()
{
    const std::optional<QDate> picked =
        co_await guarded(this, pickDate(this, pickerStart(_selectedDate.date()), firstPickableDate(), lastPickableDate()));
    // A picker closed without a choice leaves the date alone and starts no load.
    if (!picked)
        co_return;
    _selectedDate = QDateTime(*picked, QTime(0, 0));
    co_await _load();
}

void TechnicianInterventionsPage::_changeWeek(int weeks)
{
    // Steps of seven days keep the weekday: from a Wednesday, -1 gives the Wednesday before. The
    // agenda's bar calls this, so _load goes on to fetch the new week.
    _selectedDate = _selectedDate.addDays(7 * weeks);
    _start(_load());
}

void TechnicianInterventionsPage::_goToday()
{
    _selectedDate = Clock::now();
    _start(_load());
}

void TechnicianInterventionsPage::_switchView(PlanningViewMode view)
{
    if (view == _view)
        return;
    const PlanningViewMode was = _view;
    _view = view;
    if (view == PlanningViewMode::agenda) {
        // The week is fetched on each switch to the agenda, since nothing records the filters of
        // the week on hand the way _dayLoadedFor does for the day.
        _start(_loadAgenda());
        return;
    }
    // The day list on hand may be of another day or filter, or none at all.
    if (was == PlanningViewMode::agenda && _dayLoadedFor != _currentFilter()) {
        _start(_load());
        return;
    }
    // List and cards both read _dayInterventions, so going from one to the other needs no request.
    _redraw();
}

void TechnicianInterventionsPage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    const bool narrow = window()->width() < kNarrowBelow;
    // Rebuilding only when the width crosses kNarrowBelow spares the widgets, with their scroll
    // position and focus, during an ordinary resize.
    if (narrow != _narrow) {
        _narrow = narrow;
        _redraw();
    }
}

// Whatever lives only in the dropped widgets is lost here, such as the scroll position or the
// focus. State that must survive a redraw belongs in a member.
void TechnicianInterventionsPage::_redraw()
{
    const int side = _narrow ? 12 : 22;
    _column->setContentsMargins(side, 4, side, 0);
    planningDrop(_filters);
    planningDrop(_selector);
    planningDrop(_contentWidget);
    QWidget* body = this->body();
    _filters = _filterPanel();
    _selector = _viewSelector();
    _contentWidget = _content();
    // setParent leaves a widget hidden, which is why each part needs the show call at the end.
    for (QWidget* part : {_filters, _selector, _contentWidget})
        part->setParent(body);
    _column->addWidget(_filters);
    _column->addWidget(_selector);
    _column->addWidget(_contentWidget, 1);
    // Shown now rather than on the layout's next turn: what this drawing shows is on screen when it returns.
    for (QWidget* part : {_filters, _selector, _contentWidget})
        part->show();
}

QWidget* TechnicianInterventionsPage::_filterPanel()
{
    auto* holder = new QWidget;
    // Date button: icon, "Date" over the day, down arrow.
    auto* date = new QPushButton;
    date->setObjectName(QStringLiteral("technicians-date"));
    TiskrelTheme::setVariant(date, QStringLiteral("outlined"));
    date->setMinimumHeight(52);
    auto* dateRow = new QHBoxLayout(date);
    dateRow->setContentsMargins(12, 4, 12, 4);
    dateRow->setSpacing(10);
    dateRow->addWidget(new TiskrelIconLabel(QStringLiteral("calendar_today"), 18, {}, date));
    auto* dateTexts = new QVBoxLayout;
    dateTexts->setSpacing(0);
    QLabel* dateCaption = planningText(QStringLiteral("Date"), date, TiskrelTextStyle::labelSmall);
    TiskrelTheme::setTextRole(dateCaption, QStringLiteral("label"));
    dateTexts->addWidget(dateCaption);
    QLabel* dateValue = planningText(_selectedDate.toString(QStringLiteral("dd/MM/yyyy")), date, TiskrelTextStyle::bodyMedium, QFont::DemiBold);
    dateValue->setObjectName(QStringLiteral("technicians-date-value"));
    dateTexts->addWidget(dateValue);
    dateRow->addLayout(dateTexts, 1);
    dateRow->addWidget(new TiskrelIconLabel(QStringLiteral("arrow_drop_down"), 20, {}, date));
    // The labels lie over the button; being transparent to the mouse, they let clicks and hovering
    // reach it.
    for (QLabel* label : date->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(date, &QPushButton::clicked, this, [this] { _start(_pickDate()); });

    auto* technician = new QComboBox;
    technician->setObjectName(QStringLiteral("technicians-technician"));
    technician->addItem(QStringLiteral("Tous les techniciens"), QString());
    for (const Json& record : _technicians)
        technician->addItem(QIcon(planningDot(_profileColor(record), 10)), _userName(record),
                            json::textOf(json::at(record, "keycloak_id")));
    // findData gives -1 for a filter that is not in the list, for instance while no technicians
    // are loaded; max turns that into entry 0, "Tous les techniciens".
    technician->setCurrentIndex(std::max(0, technician->findData(_technicianFilter)));
    technician->setMinimumContentsLength(12);
    technician->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Connected after the entries and the index are set: both can emit currentIndexChanged, and an
    // earlier connection would start a load, and with it another redraw, from within the redraw.
    connect(technician, &QComboBox::currentIndexChanged, this, [this, technician](int index) {
        _technicianFilter = technician->itemData(index).toString();
        _start(_load());
    });

    auto* status = new QComboBox;
    status->setObjectName(QStringLiteral("technicians-status"));
    for (const PlanningStatus& entry : kPlanningStatuses)
        status->addItem(QString::fromUtf8(entry.text), QString::fromLatin1(entry.value));
    status->setCurrentIndex(std::max(0, status->findData(_statusFilter)));
    // Connected last for the same reason. The lambda stores the new value before _load runs,
    // because the load and its redraw both read _statusFilter.
    connect(status, &QComboBox::currentIndexChanged, this, [this, status](int index) {
        _statusFilter = status->itemData(index).toString();
        _start(_load());
    });

    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("technicians-refresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    TiskrelTheme::setVariant(refresh, QStringLiteral("icon"));
    refresh->setFixedSize(44, 44);
    tiskrelSetButtonIcon(refresh, QStringLiteral("refresh"), 20, [](const TiskrelColors& c) { return c.primary; });
    // Unlike F5, this load is not silent: the spinner takes the place of the content until the
    // answer is in.
    connect(refresh, &QToolButton::clicked, this, [this] { _start(_load()); });

    QWidget* technicianField = planningLabelled(QStringLiteral("Technicien"), technician, holder);
    QWidget* statusField = planningLabelled(QStringLiteral("Statut"), status, holder);
    date->setParent(holder);
    refresh->setParent(holder);
    if (_narrow) {
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(date);
        column->addWidget(technicianField);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(statusField, 1);
        row->addWidget(refresh, 0, Qt::AlignBottom);
        column->addLayout(row);
    } else {
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // Aligned to the bottom so that the button stands level with the drop-downs, which have a
        // caption above them.
        row->addWidget(date, 1, Qt::AlignBottom);
        row->addWidget(technicianField, 2);
        row->addWidget(statusField, 1);
        row->addWidget(refresh, 0, Qt::AlignBottom);
    }
    auto* panel = new TiskrelFilterPanel({}, holder);
    panel->setObjectName(QStringLiteral("technicians-filters"));
    panel->setProperty("stacked", _narrow);
    return panel;
}

QWidget* TechnicianInterventionsPage::_viewSelector()
{
    auto* selector = new QWidget;
    selector->setObjectName(QStringLiteral("technicians-views"));
    auto* row = new QHBoxLayout(selector);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const struct {
        PlanningViewMode mode;
        const char* text;
        const char* key;
        const char* icon;
    } segments[] = {{PlanningViewMode::list, "Liste", "technicians-view-list", "view_agenda"},
                    {PlanningViewMode::agenda, "Agenda", "technicians-view-agenda", "calendar_view_week"},
                    {PlanningViewMode::cards, "Cartes", "technicians-view-cards", "grid_view"}};
    for (const auto& segment : segments) {
        auto* button = new QPushButton(QString::fromLatin1(segment.text), selector);
        button->setObjectName(QString::fromLatin1(segment.key));
        button->setCheckable(true);
        button->setChecked(segment.mode == _view);
        TiskrelTheme::setVariant(button, QStringLiteral("tab"));
        const bool current = segment.mode == _view;
        tiskrelSetButtonIcon(button, QString::fromLatin1(segment.icon), 18,
                             [current](const TiskrelColors& c) { return current ? c.onPrimary : c.onSurfaceVariant; });
        // Copied because the lambda outlives the local segments array.
        const PlanningViewMode mode = segment.mode;
        connect(button, &QPushButton::clicked, this, [this, button, mode] {
            // The click has already toggled this checkable button. Setting it from _view keeps the
            // current segment checked when it is clicked again, while for another segment
            // _switchView redraws the whole selector.
            button->setChecked(mode == _view);
            _switchView(mode);
        });
        row->addWidget(button, 1);
    }
    return selector;
}

QWidget* TechnicianInterventionsPage::_content()
{
    if (_loading)
        return planningSpinner(nullptr, "technicians-loading");
    if (_error) {
        return (new ErrorView(ErrorView::Form::card, *_error, [this] { _start(_load()); }, QStringLiteral("Planning indisponible"),
                              QStringLiteral("cloud_off")))
            ->withKeys(QStringLiteral("technicians-error"));
    }
    // Tested before the empty day: the agenda shows _weekInterventions, so a day without records
    // says nothing about it.
    if (_view == PlanningViewMode::agenda)
        return _agendaView();
    if (_dayInterventions.isEmpty()) {
        auto* card = new TiskrelMessageCard(QStringLiteral("event_busy"), QStringLiteral("Aucune intervention"),
                                            QStringLiteral("Aucun rendez-vous ne correspond aux filtres sélectionnés."));
        card->setObjectName(QStringLiteral("technicians-empty"));
        return card;
    }
    return _view == PlanningViewMode::list ? _listView() : _cardsView();
}

QWidget* TechnicianInterventionsPage::_agendaView()
{
    if (_agendaLoading)
        return planningSpinner(nullptr, "technicians-agenda-loading");
    if (_agendaError) {
        return (new ErrorView(ErrorView::Form::card, *_agendaError, [this] { _start(_loadAgenda()); }, QStringLiteral("Agenda indisponible"),
                              QStringLiteral("date_range")))
            ->withKeys(QStringLiteral("technicians-agenda-error"));
    }
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("technicians-agenda"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    auto* today = new QPushButton(QStringLiteral("Aujourd'hui"), view);
    today->setObjectName(QStringLiteral("technicians-today"));
    TiskrelTheme::setVariant(today, QStringLiteral("text"));
    tiskrelSetButtonIcon(today, QStringLiteral("today"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(today, &QPushButton::clicked, this, [this] { _goToday(); });
    bar->addWidget(today);
    const struct {
        const char* key;
        const char* tip;
        const char* icon;
        int weeks;
    } steps[] = {{"technicians-previous-week", "Semaine précédente", "chevron_left", -1},
                 {"technicians-next-week", "Semaine suivante", "chevron_right", 1}};
    for (const auto& step : steps) {
        auto* button = new QToolButton(view);
        button->setObjectName(QString::fromLatin1(step.key));
        button->setToolTip(plain_text::toolTip(QString::fromUtf8(step.tip)));
        TiskrelTheme::setVariant(button, QStringLiteral("icon"));
        button->setFixedSize(40, 40);
        tiskrelSetButtonIcon(button, QString::fromLatin1(step.icon), 22, [](const TiskrelColors& c) { return c.onSurface; });
        const int weeks = step.weeks;
        connect(button, &QToolButton::clicked, this, [this, weeks] { _changeWeek(weeks); });
        bar->addWidget(button);
    }
    const QDateTime monday = _startOfWeek(_selectedDate);
    // The title goes by the week's Monday: a week that starts on the last day of June is headed
    // "Juin" although its other six days are in July.
    QLabel* month = planningText(QString::fromUtf8(kPlanningMonths[monday.date().month() - 1]) + u' ' + QString::number(monday.date().year()),
                                 view, TiskrelTextStyle::titleMedium, QFont::Bold);
    month->setObjectName(QStringLiteral("technicians-month"));
    month->setAlignment(Qt::AlignCenter);
    bar->addWidget(month, 1);
    // Counted after the merge in planningWeek, so an intervention with an id that several days
    // return counts once.
    QLabel* count = planningText(QString::number(_weekInterventions.size()), view, TiskrelTextStyle::labelLarge, QFont::Bold);
    count->setObjectName(QStringLiteral("technicians-count"));
    count->setAlignment(Qt::AlignCenter);
    count->setMinimumWidth(36);
    TiskrelTheme::keepFresh(count, [count] {
        const TiskrelColors& c = TiskrelTheme::colors(count);
        count->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 3px 10px; }")
                                 .arg(c.onPrimaryContainer.name(), c.primaryContainer.name()));
    });
    bar->addWidget(count);
    column->addLayout(bar);

    QList<QDateTime> days;
    for (int i = 0; i < 7; ++i)
        days.append(QDateTime(monday.date().addDays(i), QTime(0, 0)));
    auto* grid = new WeeklyAgenda(days, _selectedDate, _weekInterventions, _technicians,
                                  [this](const QDateTime& day) {
                                      // Only the date moves: the week is already on screen.
                                      _selectedDate = QDateTime(day.date(), QTime(0, 0));
                                      // This replaces the very grid that is calling, which works
                                      // because planningDrop puts off the deletion. For another
                                      // day, _dayLoadedFor no longer matches, so _switchView
                                      // fetches that day when the list or the cards are opened.
                                      _redraw();
                                  },
                                  view);
    column->addWidget(grid, 1);
    return view;
}

QWidget* TechnicianInterventionsPage::_listView()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("technicians-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the inner widget follow the viewport's width, so the tiles are laid out to fit it.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(10);
    for (const Json& intervention : _dayInterventions)
        column->addWidget(planningTile(intervention, true, inner));
    // Takes the height left over by a few tiles, which would otherwise be spread among them.
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

QWidget* TechnicianInterventionsPage::_cardsView()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("technicians-cards"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the grid, hence the null parent, and sets the width by
    // which the grid picks its columns.
    scroll->setWidget(new PlanningCardsGrid(_dayInterventions, nullptr));
    return scroll;
}
