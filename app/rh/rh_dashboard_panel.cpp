/*
 * Shows the HR dashboard from one service answer: a heading with the day, a flow of count tiles,
 * then a card per worker. The constructor, the retry, F5 and the refresh button all go through
 * refresh(), which hands the request to the load area and draws a wholly new content widget when a
 * value comes back. Nothing from the answer is stored in the panel, so what is on screen is the
 * sole copy. The tile flow computes its own geometry, using the panel's width rule and gap both to
 * measure and to move the tiles.
 */
#include "rh/rh_dashboard_panel.h"

#include "core/ui/icons.h"
#include "core/ui/page_intro.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "core/utils/french_dates.h"
#include "core/utils/money.h"
#include "core/utils/received_formats.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/notices.h"
#include "rh/rh_blocks.h"

#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>
#include <limits>

namespace {

// The day the dashboard counts: an ISO day as "dd/MM/yyyy", any other text
// as it came, nothing when none came.
QString rhDashboardDay(const Json& dashboard)
{
    // The text counts as a day when it reads as an ISO moment or when its first ten characters
    // form a valid ISO date, so a day followed by a time is still reformatted.
    const QString day = json::text(dashboard, "date").trimmed();
    if (readIsoDateTime(day) || QDate::fromString(day.left(10), Qt::ISODate).isValid())
        return frenchDateOfIso(day);
    return day;
}

// Where one count sits in the answer and how its tile looks: group names the nested object, key
// the value inside it.
struct RhFigure {
    const char* group;
    const char* key;
    const char* label;
    const char* icon;
};

// The order here is the order of the tiles. The key alone, without its group, goes into the object
// names, so it must stay unique across both groups.
const RhFigure kRhFigures[] = {
    {"states", "present", "Présents", "how_to_reg"},
    {"states", "absent", "Absents", "person_off"},
    {"states", "on_break", "En pause", "coffee"},
    {"states", "incomplete", "Pointages incomplets", "warning_amber"},
    {"alerts", "anomalies", "Anomalies", "report"},
    {"alerts", "validations_pending", "Validations", "fact_check"},
    {"alerts", "corrections_pending", "Corrections", "edit_calendar"},
    {"alerts", "leave_pending", "Congés", "event_busy"},
    {"alerts", "certificates_expired", "Certificats expirés", "workspace_premium"},
};

QWidget* rhDashboardTile(const RhFigure& figure, const QString& value)
{
    QFrame* tile = rhCard(QStringLiteral("rh-dashboard-tile-") + QString::fromLatin1(figure.key));
    // Same height as the flow gives in setGeometry; a different fixed height would override it and
    // break the row spacing.
    tile->setFixedHeight(RhTileFlow::kTileHeight);
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(16, 14, 16, 14);
    line->setSpacing(12);
    line->addWidget(new DetailIconBadge(QString::fromLatin1(figure.icon), DetailTone::primary, 40, tile));
    // Labels hold accented letters and need UTF-8 decoding, unlike the plain ASCII keys and icon
    // names read as Latin-1.
    QLabel* label = plainLabel(QString::fromUtf8(figure.label), tile);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 600));
    line->addWidget(label, 1);
    QLabel* number = plainLabel(value, tile, "rh-dashboard-value");
    number->setObjectName(QStringLiteral("rh-dashboard-value-") + QString::fromLatin1(figure.key));
    number->setWordWrap(false);
    number->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineLarge));
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(number);
    return tile;
}

QLabel* rhPresenceChip(const QString& text, QWidget* parent)
{
    QLabel* chip = plainLabel(text, parent);
    chip->setWordWrap(false);
    chip->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    // The style sheet holds colours as fixed text, so it is built inside a function given to
    // keepFresh rather than set once.
    TiskrelTheme::keepFresh(chip, [chip] {
        const TiskrelColors& colors = TiskrelTheme::colors(chip);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 4px 12px; }")
                                .arg(colors.primaryContainer.name(), colors.onPrimaryContainer.name()));
    });
    return chip;
}

// index is the card's position among those shown, and it makes the object names of the card and
// its labels distinct.
QWidget* rhPresenceCard(const Json& entry, int index)
{
    const Json worker = json::objectAt(entry, "worker");
    QFrame* card = rhCard(QStringLiteral("rh-presence-%1").arg(index));
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = plainLabel(json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name"), card);
    name->setObjectName(QStringLiteral("rh-presence-name-%1").arg(index));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    const QString establishment = json::text(worker, "establishment");
    const QString department = json::text(worker, "department");
    // Both halves are always filled, so a worker with neither value reads "Sans établissement ·
    // Sans service".
    QLabel* place = plainLabel((establishment.isEmpty() ? QStringLiteral("Sans établissement") : establishment) + QStringLiteral(" · ") +
                                   (department.isEmpty() ? QStringLiteral("Sans service") : department),
                               card);
    place->setObjectName(QStringLiteral("rh-presence-place-%1").arg(index));
    place->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(place, QStringLiteral("secondary"));
    texts->addWidget(name);
    texts->addWidget(place);
    line->addLayout(texts, 1);
    QLabel* chip = rhPresenceChip(RhDashboardPanel::presenceLabel(json::at(entry, "status")), card);
    chip->setObjectName(QStringLiteral("rh-presence-state-%1").arg(index));
    line->addWidget(chip);
    return card;
}

} // namespace

RhDashboardPanel::RhDashboardPanel(RhService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-dashboard-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _area = new RhLoadArea([this] { launch(this, refresh()); }, this);
    column->addWidget(_area);
    // Must come after _area is created, since refresh() uses it at once.
    launch(this, refresh());
}

// The gaps are taken off before dividing, so a row fills the width exactly: 1000 gives (1000 - 32)
// / 3, about 322.67, 600 gives (600 - 16) / 2 = 292, and 599 gives one tile of 599.
double RhDashboardPanel::tileWidth(double available)
{
    if (available >= 1000)
        return (available - 2 * kGap) / 3;
    if (available >= 600)
        return (available - kGap) / 2;
    return available;
}

QString RhDashboardPanel::presenceLabel(const Json& status)
{
    // A status that is not a string becomes an empty word, which falls through to "Absent" like
    // any unknown word.
    const QString word = status.is_string() ? json::textOf(status) : QString();
    if (word == u"working")
        return QStringLiteral("Au travail");
    if (word == u"on_break")
        return QStringLiteral("En pause");
    if (word == u"incomplete")
        return QStringLiteral("Incomplet");
    return QStringLiteral("Absent");
}

QString RhDashboardPanel::figure(const Json& value)
{
    // Null is tested before parsing so that a missing count reads as zero, while an unreadable one
    // stays distinguishable from a true zero.
    if (value.is_null())
        return QStringLiteral("0");
    // Read exactly (4.515 stays 4.515, a whole number keeps every digit);
    // the reader takes no more than 18 digits before the point.
    const std::optional<exact::Decimal> number = exact::Decimal::fromJson(value);
    // A text that is no number, or a number past the reader, is the
    // formatter's own "no number" form, never the text as it came.
    if (!number || !number->isValid())
        return figures::number(std::numeric_limits<double>::quiet_NaN());
    return figures::number(*number, 2);
}

QCoro::Task<void> RhDashboardPanel::refresh()
{
    QCoro::Task<std::optional<Json>> loading = _area->load(_service.dashboard());
    const std::optional<Json> dashboard = co_await std::move(loading);
    // No value means that a newer refresh took over or that the area already shows its error pane,
    // so there is nothing to draw. If the area is destroyed meanwhile, the await throws and this
    // line is not reached.
    if (dashboard)
        _area->showContent(_content(*dashboard));
}

void RhDashboardPanel::keyPressEvent(QKeyEvent* event)
{
    // Returning without the base call leaves the event accepted, so F5 does not travel on to the
    // parent and start something else there.
    if (event->key() == Qt::Key_F5) {
        launch(this, refresh());
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* RhDashboardPanel::_content(const Json& dashboard)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-dashboard-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(kGap);

    auto* refreshButton = new QPushButton;
    refreshButton->setObjectName(QStringLiteral("rh-dashboard-refresh"));
    refreshButton->setToolTip(QStringLiteral("Actualiser"));
    refreshButton->setAccessibleName(QStringLiteral("Actualiser"));
    TiskrelTheme::setVariant(refreshButton, QStringLiteral("icon"));
    tiskrelSetButtonIcon(refreshButton, QStringLiteral("refresh"), 22, [](const TiskrelColors& c) { return c.primary; });
    // Tied to the panel rather than to the content, because the refresh it starts ends by
    // replacing the content that holds this button.
    connect(refreshButton, &QPushButton::clicked, this, [this] { launch(this, refresh()); });
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Pilotage en direct"), QStringLiteral("Vue d’ensemble RH"),
                                           QStringLiteral("Présences et décisions à traiter pour la société active · ") +
                                               rhDashboardDay(dashboard),
                                           QStringLiteral("dashboard"), nullptr, refreshButton));

    QList<QWidget*> tiles;
    // The member function is written with its class name because the loop variable figure hides
    // it.
    for (const RhFigure& figure : kRhFigures)
        tiles << rhDashboardTile(figure, RhDashboardPanel::figure(json::at(json::objectAt(dashboard, figure.group), figure.key)));
    auto* flow = new RhTileFlow(tiles);
    flow->setObjectName(QStringLiteral("rh-dashboard-tiles"));
    column->addWidget(flow);

    QLabel* heading = plainLabel(QStringLiteral("Situation des travailleurs"), content, "rh-dashboard-heading");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
    column->addWidget(heading);

    const Json presence = json::listAt(dashboard, "presence");
    if (presence.empty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("groups"), QStringLiteral("Aucun travailleur"),
                                             QStringLiteral("Aucune présence à afficher pour cette société."));
        empty->setObjectName(QStringLiteral("rh-dashboard-empty"));
        column->addWidget(empty);
    }
    // Advances for objects only, so the names have no gaps: an object, a null and an object give
    // rh-presence-0 and rh-presence-1.
    int index = 0;
    for (const Json& entry : presence)
        if (entry.is_object())
            column->addWidget(rhPresenceCard(entry, index++));
    // Takes the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    return rhScrollColumn(content);
}

// ---- tiles

RhTileFlow::RhTileFlow(QList<QWidget*> tiles, QWidget* parent) : QWidget(parent), _tiles(std::move(tiles))
{
    // No QLayout manages the tiles, so the flow must adopt them itself to show, move and delete
    // them.
    for (QWidget* tile : _tiles)
        tile->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the surrounding column that the height depends on the width; without it the rows would
    // not get more room when tiles wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int RhTileFlow::heightForWidth(int width) const { return _place(width, false); }

// At 600 there are two tiles a row, so nine tiles make five rows: 5 * 84 + 4 * 16 = 484.
QSize RhTileFlow::sizeHint() const { return {600, heightForWidth(600)}; }

void RhTileFlow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _place(event->size().width(), true);
}

// Returns the total height for a width and, when move is set, also positions the tiles. Measuring
// and moving share this loop so that the reserved height and the real rows cannot disagree.
int RhTileFlow::_place(int width, bool move) const
{
    const double tile = RhDashboardPanel::tileWidth(width);
    // Adding one gap to the width makes each tile count as tile plus gap: at 1000, 1016 / 338.67
    // is 3. The 1e-9 keeps a quotient that lands just under a whole number from losing a column.
    const int perRow = std::max(1, qFloor((width + RhDashboardPanel::kGap) / (tile + RhDashboardPanel::kGap) + 1e-9));
    int y = 0;
    int rowHeight = 0;
    for (int index = 0; index < _tiles.size(); ++index) {
        const int slot = index % perRow;
        // A new row starts below the previous one: with three a row, index 3 goes to y = 84 + 16 =
        // 100.
        if (slot == 0 && index > 0) {
            y += rowHeight + RhDashboardPanel::kGap;
            rowHeight = 0;
        }
        QWidget* widget = _tiles[index];
        const int x = qRound(slot * (tile + RhDashboardPanel::kGap));
        // The width is the rounded right edge minus the rounded left edge, so rounding errors do
        // not add up. At 1000 the tiles are 323, 322 and 323 wide at x 0, 339 and 677: gaps stay
        // 16 and the last tile ends at 1000.
        const int w = qRound((slot + 1) * (tile + RhDashboardPanel::kGap) - RhDashboardPanel::kGap) - x;
        rowHeight = kTileHeight;
        if (move)
            widget->setGeometry(x, y, w, kTileHeight);
    }
    // y is the top of the last row, so its height is added; nine tiles at three a row give 200 +
    // 84 = 284.
    return _tiles.isEmpty() ? 0 : y + rowHeight;
}
