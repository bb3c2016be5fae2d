/*
 * Draws a scrolling list of technician-day cards, with the selected day unfolded into a timeline
 * of its interventions and their badges. setInputs stores the days, the selected index and the
 * selected detail id, then _redraw builds a whole new widget tree from those fields and swaps it
 * into the scroll area; nothing is updated in place. Taps go out through the Actions callbacks and
 * change no selection here, so a highlight moves only once setInputs is called again. The refresh
 * button and F5 both enter _refresh, which a flag keeps to one run at a time.
 */
#include "intervention/widgets/prestation_left_panel.h"

#include "core/ui/dock_foreground.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/soft_shadow.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/notices.h"
#include "core/widgets/tap_frame.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace prestation;

namespace {

// Gives the #AARRGGBB form that style sheets accept. The opacity replaces any alpha the colour
// already had: white at 0.25 becomes #40ffffff.
QString rgba(QColor colour, qreal opacity)
{
    colour.setAlphaF(opacity);
    return colour.name(QColor::HexArgb);
}

// The ink is set by style sheet. A caller that later sets its own sheet on the label, for a fill
// or a radius, replaces this one whole and has to repeat the colour.
QLabel* inkText(const QString& text, QWidget* parent, int size, int weight, const QColor& ink, qreal opacity = 1.0)
{
    QLabel* label = _panelText(text, parent, size, weight);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(rgba(ink, opacity)));
    return label;
}

// Labels let a tap through to the card under them.
void passTaps(QWidget* root)
{
    // The search goes through all levels but finds only the labels that exist now, so callers run
    // it once their own labels are made.
    for (QLabel* label : root->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The play mark, a line, or the line then the stop mark.
class EdgeLine : public QWidget {
public:
    // Marks reach 7 px above and below the middle, so a height of 16 leaves one pixel free on each
    // side for the smoothed edges.
    EdgeLine(bool start, const QColor& ink, QWidget* parent) : QWidget(parent), _start(start), _ink(ink) { setFixedHeight(16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal mid = height() / 2.0;
        painter.setPen(QPen(_ink, 1.2));
        if (_start) {
            painter.setBrush(_ink);
            // No outline while the mark is filled, or the pen's width would make it larger; the
            // pen is set again for the line.
            painter.setPen(Qt::NoPen);
            // The triangle takes x 0 to 14 and the line starts at 20, a gap of 6 px. The stop side
            // mirrors this: its line ends 20 px before the right edge and the square fills the
            // last 14.
            const QPolygonF play{QPointF(0, mid - 7), QPointF(14, mid), QPointF(0, mid + 7)};
            painter.drawPolygon(play);
            painter.setPen(QPen(_ink, 1.2));
            painter.drawLine(QPointF(20, mid), QPointF(width(), mid));
        } else {
            painter.drawLine(QPointF(0, mid), QPointF(width() - 20, mid));
            painter.setPen(Qt::NoPen);
            painter.setBrush(_ink);
            painter.drawRect(QRectF(width() - 14, mid - 7, 14, 14));
        }
    }

private:
    bool _start;
    QColor _ink;
};

} // namespace

// The scroll area has to exist before the closing _redraw, which reads its scroll bar. That first
// pass runs on an empty list of days and leaves an empty list widget in place until setInputs is
// called.
PrestationLeftPanel::PrestationLeftPanel(Actions actions, QWidget* parent) : QWidget(parent), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("prestation-left-panel"));
    // Without this attribute a QWidget subclass does not paint the background and border of its
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);
    // The colours are read inside the callback and not captured, so each run takes the theme's
    // current ones.
    TiskrelTheme::keepFresh(this, [this] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QColor ground = c.dark ? c.surfaceContainer : QColor(Qt::white);
        // The object name in the selector keeps the fill, border and radius on the panel; a rule
        // without it would reach the child widgets too.
        setStyleSheet(QStringLiteral("QWidget#prestation-left-panel { background: %1; border: 1px solid %2; border-radius: 24px; }")
                          .arg(rgba(ground, 0.72), tiskrelSoftBorder(c).name(QColor::HexArgb)));
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 8, 12);
    column->setSpacing(8);

    // The pull-down of a touch list: F5 and this button here.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    _spinner = tiskrelBusyBar(this, "prestation-refreshing");
    _spinner->setFixedWidth(120);
    _spinner->hide();
    bar->addWidget(_spinner);
    bar->addStretch(1);
    _refreshButton = new QToolButton(this);
    _refreshButton->setObjectName(QStringLiteral("prestation-refresh"));
    _refreshButton->setToolTip(QStringLiteral("Actualiser"));
    TiskrelTheme::setVariant(_refreshButton, QStringLiteral("icon"));
    _refreshButton->setFixedSize(40, 40);
    tiskrelSetButtonIcon(_refreshButton, QStringLiteral("refresh"), 20, [](const TiskrelColors& c) { return c.primary; });
    // The button and F5 start the same coroutine; a press during a running refresh returns at its
    // first test.
    connect(_refreshButton, &QToolButton::clicked, this, [this] { launch(this, _refresh()); });
    bar->addWidget(_refreshButton);
    column->addLayout(bar);

    auto* f5 = new QAction(this);
    f5->setObjectName(QStringLiteral("prestation-f5"));
    f5->setShortcut(QKeySequence::Refresh);
    // F5 works wherever the focus is in the window, not just inside this panel.
    f5->setShortcutContext(Qt::WindowShortcut);
    connect(f5, &QAction::triggered, this, [this] { launch(this, _refresh()); });
    // A shortcut is live only once its action belongs to a widget.
    addAction(f5);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("prestation-days"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, which suits a panel with no horizontal scroll bar.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's own ground shows through the list.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea#prestation-days, QScrollArea#prestation-days > QWidget > QWidget#prestation-days-list"
                                          " { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    _redraw();
}

QString PrestationLeftPanel::_formatDuration(qint64 minutes)
{
    const qint64 m = std::max<qint64>(0, minutes);
    // Zero ends here and reads "0 min"; the next test would also match it and give "0h".
    if (m < 60)
        return QStringLiteral("%1 min").arg(m);
    if (m % 60 == 0)
        return QStringLiteral("%1h").arg(m / 60);
    // The minutes are padded to two digits, otherwise 65 would read "1h5".
    return QStringLiteral("%1h%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'));
}

int PrestationLeftPanel::taskCount(const TechnicianDayData& day)
{
    int count = 0;
    // Interventions with 3, 0 and 1 badges count 3 + 1 + 1 = 5.
    for (const InterventionData& intervention : day.interventions)
        count += intervention.badges.isEmpty() ? 1 : int(intervention.badges.size());
    return count;
}

// Replaces the three inputs together and redraws once. The index is only compared with each row's
// position, so one outside the list, such as -1, leaves the cards folded.
void PrestationLeftPanel::setInputs(const QList<TechnicianDayData>& technicians, int selectedTechIndex, std::optional<qint64> selectedDetailId)
{
    _technicians = technicians;
    _selectedTechIndex = selectedTechIndex;
    _selectedDetailId = selectedDetailId;
    _redraw();
}

QCoro::Task<void> PrestationLeftPanel::_refresh()
{
    // Returns before touching the flag or the spinner, so during a run only that run resets them.
    if (_refreshing || !_actions.onRefresh)
        co_return;
    _refreshing = true;
    _spinner->show();
    // The panel may be destroyed while the reload is awaited. After the await its members are used
    // only when this pointer is still set.
    QPointer<PrestationLeftPanel> self(this);
    try {
        co_await _actions.onRefresh();
    } catch (...) {
        if (self) {
            self->_refreshing = false;
            self->_spinner->hide();
        }
        // The state is reset first, so that the button works again, and the error then goes on to
        // whoever launched the refresh.
        throw;
    }
    if (!self)
        co_return;
    _refreshing = false;
    _spinner->hide();
}

void PrestationLeftPanel::_redraw()
{
    // Read before the swap, since the new list would otherwise start at the top after each tap or
    // reload.
    const int scrolled = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    // Built without a parent, and so unseen, until the scroll area takes it over.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("prestation-days-list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(4, 4, 10, 20);
    column->setSpacing(12);
    QString previous;
    for (int i = 0; i < _technicians.size(); ++i) {
        const TechnicianDayData& day = _technicians.at(i);
        const QString heading = day.weekLabel + QStringLiteral(" - ") + day.dateLabel;
        // A heading is written when it differs from the row just before, so the days need to
        // arrive grouped: headings A, A, B give two titles, but A, B, A give three.
        if (i == 0 || heading != previous) {
            QLabel* title = _panelText(heading, list, 22, QFont::Black);
            title->setObjectName(QStringLiteral("prestation-day-heading"));
            column->addWidget(title);
        }
        previous = heading;
        column->addWidget(_technicianCard(day, i, i == _selectedTechIndex, list));
    }
    column->addStretch(1);
    // The old list may hold the card being tapped: it goes once the tap is over.
    if (QWidget* old = _scroll->takeWidget())
        old->deleteLater();
    // setWidget deletes at once whatever widget the area still holds, which is why the old list is
    // taken out first. The area owns the new one from here.
    _scroll->setWidget(list);
    _list = list;
    // Restored once the new list is in place; the bar clamps a position beyond its range, as after
    // a switch to a shorter list.
    _scroll->verticalScrollBar()->setValue(scrolled);
}

// index is the position in _technicians and is what onSelectTech receives, so it has a meaning
// only against the list last given to setInputs.
QWidget* PrestationLeftPanel::_technicianCard(const TechnicianDayData& day, int index, bool selected, QWidget* parent)
{
    const QColor ground = QColor::fromRgba(day.color);
    // One ink is worked out from the day's colour and handed down to the timeline, its edges and
    // its intervention cards, so all text drawn straight on the day's colour matches.
    const QColor ink = dockForegroundOn(ground);
    // The tap keeps its own copy of the callback and does not reach back into the panel; an empty
    // one makes the tap do nothing.
    const std::function<void(int)> onSelect = _actions.onSelectTech;
    auto* card = new TapFrame([onSelect, index] {
        if (onSelect)
            onSelect(index);
    }, parent);
    card->setObjectName(QStringLiteral("prestation-tech-card"));
    card->setProperty("index", index);
    card->setProperty("selected", selected);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#prestation-tech-card { background: %1; border-radius: 14px; border: %2; }")
                            .arg(ground.name(QColor::HexArgb), selected ? QStringLiteral("2px solid white") : QStringLiteral("none")));
    if (selected) {
        // The shadow takes the day's own colour at 30 % opacity, and only the selected card gets
        // one.
        QColor shade = ground;
        shade.setAlphaF(0.30);
        new TiskrelSoftShadow(card, 16, QPointF(0, 7), shade, 14);
    }
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // A day without a name still gets a filled avatar, with a question mark.
    const QString initial = day.name.isEmpty() ? QStringLiteral("?") : day.name.left(1).toUpper();
    QLabel* avatar = inkText(initial, card, 13, QFont::Bold, ink);
    avatar->setObjectName(QStringLiteral("prestation-tech-avatar"));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(28, 28);
    const QString bubbleFill = rgba(Qt::white, selected ? 0.25 : 0.22);
    // Replaces the sheet set by inkText, so the colour is given again. A radius of 14 is half the
    // 28 px side and makes a disc; the count below does the same with 16 and 32.
    avatar->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 14px; }").arg(ink.name(), bubbleFill));
    row->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = inkText(day.name, card, 15, QFont::Bold, ink);
    name->setObjectName(QStringLiteral("prestation-tech-name"));
    texts->addWidget(name);
    texts->addWidget(inkText(day.startTime + QStringLiteral(" - ") + day.endTime + QStringLiteral(" (") + day.progressLabel + QStringLiteral(")"),
                             card, 11, QFont::Normal, ink, 0.92));
    row->addLayout(texts, 1);
    QLabel* count = inkText(QString::number(taskCount(day)), card, 13, QFont::Bold, ink);
    count->setObjectName(QStringLiteral("prestation-tech-count"));
    count->setAlignment(Qt::AlignCenter);
    count->setFixedSize(32, 32);
    count->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 16px; }").arg(ink.name(), bubbleFill));
    row->addWidget(count);
    column->addLayout(row);
    // Called before the timeline is added, so it touches only the labels of the card's header.
    passTaps(card);
    if (selected)
        column->addWidget(_timeline(day, ink, card));
    return card;
}

// Items are drawn in the order they come, without sorting.
QWidget* PrestationLeftPanel::_timeline(const TechnicianDayData& day, const QColor& ink, QWidget* parent)
{
    auto* timeline = new QWidget(parent);
    timeline->setObjectName(QStringLiteral("prestation-timeline"));
    // A tap in the timeline picks a task (or nothing), never the day again.
    timeline->setAttribute(Qt::WA_NoMousePropagation);
    auto* column = new QVBoxLayout(timeline);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor ground = QColor::fromRgba(day.color);
    for (const TimelineItemData& item : day.timeline) {
        // An intervention item that carries no intervention is skipped. Any other type becomes an
        // edge: play is the start, the rest are drawn as a stop.
        if (item.type == TimelineItemType::intervention) {
            if (item.intervention)
                column->addWidget(_miniInterventionCard(*item.intervention, ground, ink, timeline));
        } else {
            column->addWidget(_timelineEdge(item.time, item.type == TimelineItemType::play, ink, timeline));
        }
    }
    return timeline;
}

QWidget* PrestationLeftPanel::_timelineEdge(const QString& time, bool start, const QColor& ink, QWidget* parent)
{
    auto* edge = new QWidget(parent);
    edge->setObjectName(start ? QStringLiteral("prestation-edge-start") : QStringLiteral("prestation-edge-stop"));
    auto* row = new QHBoxLayout(edge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* label = inkText(time, edge, 11, QFont::Bold, ink);
    // A fixed width makes the start and stop lines begin at the same x whatever the time text.
    label->setFixedWidth(56);
    row->addWidget(label);
    row->addWidget(new EdgeLine(start, ink, edge), 1);
    // A tap on an edge falls through to the timeline, which keeps it from reaching the day's card.
    edge->setAttribute(Qt::WA_TransparentForMouseEvents);
    return edge;
}

QWidget* PrestationLeftPanel::_miniInterventionCard(const InterventionData& intervention, const QColor& ground, const QColor& ink,
                                                    QWidget* parent)
{
    std::function<void()> onTap;
    // A tap on the card stands for a tap on its first badge. Without a badge or a callback onTap
    // stays empty.
    if (!intervention.badges.isEmpty() && _actions.onSelectDetail) {
        const qint64 first = intervention.badges.constFirst().idDetail;
        const std::function<void(qint64)> onSelect = _actions.onSelectDetail;
        // The id is held by value: the intervention is part of data that setInputs can replace
        // before the tap comes.
        onTap = [onSelect, first] { onSelect(first); };
    }
    auto* card = new TapFrame(onTap, parent);
    card->setObjectName(QStringLiteral("prestation-intervention"));
    card->setProperty("interventionId", intervention.id);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#prestation-intervention { background: %1; border: 1.4px solid %2; border-radius: 10px; }")
                            .arg(rgba(ground, 0.88), rgba(ink, 0.42)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 10, 10, 10);
    row->setSpacing(6);
    QLabel* start = inkText(intervention.startTime, card, 12, QFont::Bold, ink);
    start->setFixedWidth(70);
    start->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(start);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    QLabel* client = inkText(intervention.client, card, 13, QFont::Bold, ink);
    client->setObjectName(QStringLiteral("prestation-intervention-client"));
    client->setWordWrap(true);
    // Room for two wrapped lines and 2 px more: a line spacing of 17 gives 17 * 2 + 2 = 36. A
    // longer name does not make the card taller.
    client->setMaximumHeight(QFontMetrics(client->font()).lineSpacing() * 2 + 2);
    column->addWidget(client);
    auto* times = new QHBoxLayout;
    times->setSpacing(6);
    times->addWidget(inkText(intervention.startTime + QStringLiteral(" - ") + intervention.endTime, card, 11, QFont::Normal, ink, 0.82));
    if (intervention.statusLabel) {
        QLabel* pill = inkText(*intervention.statusLabel, card, 10, QFont::Bold, ink);
        pill->setObjectName(QStringLiteral("prestation-intervention-status"));
        pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 2px 8px; }")
                                .arg(ink.name(), rgba(ink, 0.14)));
        times->addWidget(pill);
    }
    times->addStretch(1);
    column->addLayout(times);
    // Placed after the last label, the status pill included. The badges below are buttons and take
    // their own clicks.
    passTaps(card);

    if (!intervention.badges.isEmpty()) {
        auto* badges = new QWidget(card);
        auto* flow = new TiskrelFlowLayout(badges, 6, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const InterventionBadgeData& badge : intervention.badges) {
            const QColor fill = QColor::fromRgba(badge.color);
            QString text = badge.label;
            // Under one minute the label stands alone; 90 minutes add " · 1h30" to it.
            if (badge.minutes >= 1)
                text += QStringLiteral(" · ") + _formatDuration(badge.minutes);
            auto* button = new QPushButton(text, badges);
            button->setObjectName(QStringLiteral("prestation-badge"));
            button->setCursor(Qt::PointingHandCursor);
            // With no selected detail no badge is outlined. Only ids are compared, so badges that
            // share the selected id are all outlined.
            const bool chosen = _selectedDetailId && *_selectedDetailId == badge.idDetail;
            button->setProperty("idDetail", badge.idDetail);
            button->setProperty("selectedBadge", chosen);
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-size: 10px; font-weight: bold;"
                                                 " border-radius: 11px; padding: 3px 10px; border: %3; min-height: 16px; }")
                                      .arg(fill.name(QColor::HexArgb), dockForegroundOn(fill).name(),
                                           chosen ? QStringLiteral("2px solid ") + ink.name() : QStringLiteral("none")));
            const qint64 id = badge.idDetail;
            const std::function<void(qint64)> onSelect = _actions.onSelectDetail;
            // The button is the connection's context, so the connection ends with it when an old
            // list is deleted.
            connect(button, &QPushButton::clicked, button, [onSelect, id] {
                if (onSelect)
                    onSelect(id);
            });
            flow->addWidget(button);
        }
        column->addWidget(badges);
    }
    row->addLayout(column, 1);
    return card;
}
