/*
 * Loads the prevention statistics and draws them as tiles, monthly bars and distribution cards. A
 * load runs from _reload through _load, which has the answer checked by readableStatistics before
 * _content builds a whole new widget tree from it. The helpers in prevention_stats turn loose JSON
 * values into counts, and both the check and the drawing use them, so the two agree on what a
 * value means. The client is made on the first load if none was given, then kept for later
 * reloads.
 */
#include "prevention/prevention_statistics_page.h"

#include "core/http/backend_answer.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// ---- the figures

qint64 prevention_stats::_count(const Json& value)
{
    // Null counts as 0, and so does text that is no whole number or does not fit in 64 bits: " 12
    // " gives 12, "12.5" gives 0. A negative number passes through unchanged.
    const QString text = value.is_null() ? QStringLiteral("0") : json::textOf(value);
    bool ok = false;
    const qint64 count = text.trimmed().toLongLong(&ok);
    return ok ? count : 0;
}

// Adds one key over the months with a checked total, so a sum too large for the type comes back
// empty instead of wrapping round.
std::optional<qint64> prevention_stats::_sum(const QList<Json>& months, const char* key)
{
    checked::Total sum;
    for (const Json& month : months)
        sum.add(_count(json::at(month, key)));
    return sum.value();
}

// The keys that the overflow check and the bar scale go through. The month rows and the tiles
// spell out the same keys themselves, so a new key has to be added there too.
const QList<const char*>& prevention_stats::summedKeys()
{
    static const QList<const char*> keys{"analyses", "incidents", "lmras", "risks"};
    return keys;
}

// The task is taken by value so that it lives in this coroutine's frame while it is awaited; a
// reference could dangle once the caller's temporary is gone.
QCoro::Task<Json> prevention_stats::readableStatistics(QCoro::Task<Json> loading)
{
    Json statistics = co_await std::move(loading);
    // Totals past what a whole number holds are no count the server meant.
    const QList<Json> months = json::objectsAt(statistics, "monthly");
    // Only whether each sum exists matters here; _content adds them up again for display. One
    // overflowing key fails the whole answer, so no partial figures are shown.
    for (const char* key : summedKeys())
        if (!_sum(months, key))
            throw FormatException(backend::unexpectedAnswer());
    co_return statistics;
}

// The largest single count over all months and keys, shared by all the bars so their lengths
// compare across rows. Counts of 4 and 12 give a scale of 12, and the 4 fills a third of its bar.
// Starting at 1 keeps the divisor positive when there are no months or only zeros.
qint64 prevention_stats::scaleOf(const QList<Json>& months)
{
    qint64 scale = 1;
    for (const Json& month : months)
        for (const char* key : summedKeys())
            scale = std::max(scale, _count(json::at(month, key)));
    return scale;
}

// Swaps the two halves of a year-month text: "2024-03" becomes "03/2024". Text that does not split
// into exactly two parts, such as "2024-03-15", is returned as it came.
QString prevention_stats::monthLabel(const Json& month)
{
    const QString text = json::text(month, "month");
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() == 2)
        return parts[1] + QLatin1Char('/') + parts[0];
    return text;
}

// The cards sit side by side from 720 pixels: 719 gives one column, 720 gives two.
int prevention_stats::distributionColumns(int width) { return width >= 720 ? 2 : 1; }

namespace {

// A negative weight, the default, keeps the weight of the text style itself.
QLabel* statsText(const QString& text, QWidget* parent, const char* key, TiskrelTextStyle style, int weight = -1)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setFont(weight < 0 ? TiskrelTheme::font(style) : TiskrelTheme::font(style, weight));
    return label;
}

// One month's block: its label, then a line with name, bar and number for each of the four counts.
// The scale comes from the caller because it must cover all months, not just this one.
QWidget* statsMonthRow(const Json& month, qint64 scale)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("safety-stats-month"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 8);
    column->setSpacing(4);
    column->addWidget(statsText(prevention_stats::monthLabel(month), row, "safety-stats-month-label", TiskrelTextStyle::titleSmall, 700));
    const std::pair<const char*, const char*> bars[] = {
        {"Analyses", "analyses"}, {"Incidents", "incidents"}, {"LMRA", "lmras"}, {"Risques", "risks"}};
    for (const auto& [label, key] : bars) {
        const qint64 value = prevention_stats::_count(json::at(month, key));
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* name = statsText(QString::fromUtf8(label), row, "safety-stats-bar-label", TiskrelTextStyle::bodySmall);
        // The fixed widths of the name and the number make the bars of all lines start and end at
        // the same place; the bar takes the width left over.
        name->setFixedWidth(80);
        line->addWidget(name);
        auto* bar = new PreventionStatBar(value, scale, row);
        bar->setObjectName(QStringLiteral("safety-stats-bar-") + QString::fromLatin1(key));
        line->addWidget(bar, 1, Qt::AlignVCenter);
        QLabel* count = statsText(QString::number(value), row, "safety-stats-bar-value", TiskrelTextStyle::bodySmall);
        count->setFixedWidth(28);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(count);
        column->addLayout(line);
    }
    return row;
}

// The labels decide which keys appear and in what order. A key of the data that is not among them
// is not shown, and a label whose key is absent gets no line.
QWidget* statsDistribution(const QString& title, const Json& given, const QList<QPair<QString, QString>>& labels)
{
    // A missing or malformed distribution becomes an empty object, so the card still appears, with
    // its title and the empty text.
    const Json data = given.is_object() ? given : Json::object();
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("safety-stats-distribution"));
    card->setAttribute(Qt::WA_StyledBackground);
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        // The selector names the card so that the border does not spread to the labels inside it.
        // HexArgb keeps the outline's transparency, which a plain name() would drop.
        card->setStyleSheet(QStringLiteral("QWidget#safety-stats-distribution { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    card->setAccessibleName(title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    column->addWidget(statsText(title, card, "safety-stats-distribution-title", TiskrelTextStyle::titleSmall, 800));
    int lines = 0;
    for (const auto& [key, label] : labels) {
        const std::string name = key.toStdString();
        // The test must come before data[name], which needs an existing key on a const object. It
        // also separates absent from zero: a "pending" of 0 still gets its line.
        if (!data.contains(name))
            continue;
        ++lines;
        auto* line = new QHBoxLayout;
        QLabel* left = statsText(label, card, "safety-stats-line-label", TiskrelTextStyle::bodyMedium);
        left->setWordWrap(true);
        line->addWidget(left, 1);
        line->addWidget(statsText(QString::number(prevention_stats::_count(data[name])), card, "safety-stats-line-value",
                                  TiskrelTextStyle::bodyMedium, 700));
        column->addLayout(line);
    }
    if (lines == 0)
        column->addWidget(statsText(QStringLiteral("Aucune donnée."), card, "safety-stats-distribution-empty", TiskrelTextStyle::bodySmall));
    // Keeps the lines at the top when the card is stretched taller than its content.
    column->addStretch(1);
    return card;
}

} // namespace

PreventionStatBar::PreventionStatBar(qint64 value, qint64 maximum, QWidget* parent)
    : QWidget(parent), _value(value), _maximum(maximum)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The filled share, held within 0 and 1: 3 of 12 gives 0.25, a value above the maximum gives 1, a
// negative one 0. A maximum of 0 or less gives 0 and avoids the division.
double PreventionStatBar::fraction() const
{
    if (_maximum <= 0)
        return 0;
    return std::clamp(double(_value) / double(_maximum), 0.0, 1.0);
}

void PreventionStatBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    // Half the height as radius makes fully round ends: 3 for the fixed height of 6.
    const qreal radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, colors.surfaceContainerHigh);
    const qreal filled = width() * fraction();
    if (filled > 0) {
        QPainterPath bar;
        // A small count is widened to at least the bar's height, so it shows as a dot: 1 of 1000
        // on a 200 pixel bar would be 0.2 pixels and is drawn as 6. Zero never gets here and
        // leaves the bare track.
        bar.addRoundedRect(QRectF(0, 0, std::max<qreal>(filled, height()), height()), radius, radius);
        painter.fillPath(bar, colors.primary);
    }
}

// ---- the page

PreventionStatisticsPage::PreventionStatisticsPage(std::shared_ptr<SafetyService> service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Statistiques"), nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("prevention-statistics-page"));
    setSubtitle(QStringLiteral("Activité de prévention de la société active."));
    setEyebrow(QStringLiteral("Prévention & sécurité"));
    setIcon(QStringLiteral("insights"));
    setActions({{.key = QStringLiteral("safety-stats-refresh"),
                 .icon = QStringLiteral("refresh"),
                 .label = QStringLiteral("Actualiser"),
                 .onPressed = [this] { _reload(); }}});
    // The pane must exist before _reload is called below, because _load uses it at once.
    _pane = new LoadPane(loadPaneProgress("safety-stats-progress"), [this] { _reload(); });
    _pane->setErrorKey(QStringLiteral("safety-stats-error"));
    setBody(_pane);
    _reload();
}

void PreventionStatisticsPage::_reload() { launch(this, _load()); }

QCoro::Task<void> PreventionStatisticsPage::_load()
{
    if (!_service)
        _service = std::make_shared<SafetyService>();
    // The local copy keeps the client alive in the coroutine's frame while the answer is awaited,
    // whatever happens to the member meanwhile.
    const std::shared_ptr<SafetyService> service = _service;
    const std::optional<Json> answer = co_await _pane->load(prevention_stats::readableStatistics(service->statistics()));
    if (!answer)
        co_return;
    // An answer that is no object is shown as an empty one: the tiles read 0 and the lists show
    // their empty texts.
    _pane->showContent(_content(answer->is_object() ? *answer : Json::object()));
}

QWidget* PreventionStatisticsPage::_content(const Json& statistics)
{
    using namespace prevention_stats;
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("safety-stats-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport, which the column layout of the cards
    // relies on to choose one or two columns.
    scroll->setWidgetResizable(true);
    auto* outer = new QWidget;
    auto* centred = new QHBoxLayout(outer);
    centred->setContentsMargins(16, 8, 16, 16);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("safety-stats-content"));
    // On a wide window the content stops growing here and the row layout centres it in the space
    // left.
    inner->setMaximumWidth(1240);
    centred->addWidget(inner, 1);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    QLabel* period = statsText(json::text(statistics, "period"), inner, "safety-stats-period", TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(period, QStringLiteral("secondary"));
    column->addWidget(period);

    const QList<Json> months = json::objectsAt(statistics, "monthly");
    const auto tile = [](const char* icon, const char* label, const QString& value, DetailTone tone, bool large) -> QWidget* {
        auto* made = new DetailStatTile(QString::fromLatin1(icon), QString::fromUtf8(label), value, tone, large);
        made->setObjectName(QStringLiteral("safety-stats-tile"));
        return made;
    };
    // The valid LMRA and the analyses without LMRA are read ready-made from the answer, with "0"
    // when absent. The other four are totals over the months: 3 and 5 analyses show 8.
    column->addWidget(new DetailStatRow(
        {tile("checklist", "LMRA valides", json::text(statistics, "lmras_valid", QStringLiteral("0")), DetailTone::primary, true),
         tile("analytics", "Analyses", QString::number(_sum(months, "analyses").value_or(0)), DetailTone::primary, false),
         tile("report", "Incidents", QString::number(_sum(months, "incidents").value_or(0)), DetailTone::danger, false),
         tile("fact_check", "LMRA", QString::number(_sum(months, "lmras").value_or(0)), DetailTone::secondary, false),
         tile("warning", "Risques signalés", QString::number(_sum(months, "risks").value_or(0)), DetailTone::warning, false),
         tile("link_off", "Analyses sans LMRA", json::text(statistics, "analyses_without_lmra", QStringLiteral("0")),
              DetailTone::primary, false)},
        190));

    auto* monthly = new QWidget;
    auto* monthColumn = new QVBoxLayout(monthly);
    monthColumn->setContentsMargins(0, 0, 0, 0);
    monthColumn->setSpacing(4);
    if (months.isEmpty())
        monthColumn->addWidget(statsText(QStringLiteral("Aucune donnée sur la période."), monthly, "safety-stats-no-month",
                                         TiskrelTextStyle::bodySmall));
    // Worked out once over all the months, before the rows are built, so that a bar in one month
    // can be compared with a bar in another.
    const qint64 scale = scaleOf(months);
    for (const Json& month : months)
        monthColumn->addWidget(statsMonthRow(month, scale));
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Activité mensuelle"), QString(), QStringLiteral("calendar_month"),
                                                  monthly));

    // The incident types are not known in advance, so each key found in the answer serves as its
    // own label. If there is no such object the list stays empty and the card says there is no
    // data.
    QList<QPair<QString, QString>> types;
    const Json& byType = json::at(statistics, "incidents_by_type");
    if (byType.is_object())
        for (const auto& [key, value] : byType.items())
            types.append({QString::fromStdString(key), QString::fromStdString(key)});
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("safety-stats-distributions"));
    auto* grid = new TiskrelColumnsLayout([](int width, int) { return distributionColumns(width); }, 12, 12, cards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(statsDistribution(QStringLiteral("Incidents par décision"), json::at(statistics, "incidents_by_decision"),
                                      {{QStringLiteral("continue"), QStringLiteral("Poursuivis")},
                                       {QStringLiteral("continue_with_restrictions"), QStringLiteral("Avec restrictions")},
                                       {QStringLiteral("stopped"), QStringLiteral("Arrêtés")},
                                       {QStringLiteral("pending"), QStringLiteral("En attente")}}));
    grid->addWidget(statsDistribution(QStringLiteral("Incidents par type"), byType, types));
    // The risks use other codes than the incidents above, "restrictions" and "stop" against
    // "continue_with_restrictions" and "stopped", so the two label lists cannot be merged.
    grid->addWidget(statsDistribution(QStringLiteral("Risques signalés par décision"), json::at(statistics, "risks_by_decision"),
                                      {{QStringLiteral("continue"), QStringLiteral("Poursuivis")},
                                       {QStringLiteral("restrictions"), QStringLiteral("Avec restrictions")},
                                       {QStringLiteral("stop"), QStringLiteral("Arrêtés")}}));
    column->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Répartition"), QString(), QStringLiteral("bar_chart"), cards));
    column->addStretch(1);
    scroll->setWidget(outer);
    return scroll;
}
