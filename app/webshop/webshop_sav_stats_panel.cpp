/*
 * Draws the after-sales figures of a shop for the period picked by a chip. Each choice replaces
 * the loader, which fetches the statistics and hands the answer to a builder that lays out cards,
 * bars and rows in one scrolling column. The figures come ready from the service: the code here
 * picks, formats and scales them, and a missing count reads as 0. The constructor must build the
 * column and the chips before it makes the first choice, since that choice uses both.
 */
#include "webshop/webshop_sav_stats_panel.h"

#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/choice_chip.h"
#include "webshop/services/webshop_vocabulary.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The parameters are taken by value because a coroutine copies them into its frame: the service
// stays alive until the answer is in, even if the panel is deleted meanwhile.
QCoro::Task<Json> savStatsOf(std::shared_ptr<WebshopService> service, int days, WebshopService::Shop shop)
{
    co_return co_await service->savStats(days, shop);
}

// A count as a whole number; 0 when missing or unreadable.
qint64 savStatsCount(const Json& value) { return json::intOf(value).value_or(0); }

// An absent count still gives "0", so the sentences built around it are never left with a gap.
QString savStatsCountText(const Json& object, const char* key) { return QString::number(savStatsCount(json::at(object, key))); }

// The top margin of 10 adds to the column's spacing of 10: a heading stands 20 pixels from the
// section before it and 10 from its own rows.
QLabel* savStatsHeading(const QString& text)
{
    QLabel* heading = plainLabel(text, nullptr, "webshop-sav-stats-heading");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    heading->setContentsMargins(0, 10, 0, 0);
    return heading;
}

// With muted false the label keeps the ordinary text colour, as the messages for empty lists do.
QLabel* savStatsSmall(const QString& text, const char* key = nullptr, bool muted = true)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    if (muted)
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// A dense row: a title at the left, the figures at the right.
QWidget* savStatsListRow(const QString& title, const QString& figures, const char* key)
{
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(key));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel* name = plainLabel(title, row, "webshop-sav-stats-row-title");
    // The stretch of 1 gives the title all the spare width, while the figures, with wrapping off,
    // stay on one line at the right edge.
    line->addWidget(name, 1);
    QLabel* right = plainLabel(figures, row, "webshop-sav-stats-row-figures");
    right->setWordWrap(false);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(right);
    return row;
}

// The divisor is the same for all the months and must be above 0; trendDivisor sees to both.
QWidget* savStatsTrendRow(const Json& row, qint64 divisor)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("webshop-sav-trend-row"));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel* label = plainLabel(json::text(row, "label"), box, "webshop-sav-trend-label");
    label->setWordWrap(false);
    // Each row is a layout of its own, so only this fixed width makes the bars of all the months
    // start at the same place.
    label->setFixedWidth(90);
    line->addWidget(label);
    const qint64 cases = savStatsCount(json::at(row, "cases"));
    // The division is made in doubles: 3 cases with a divisor of 12 fill 0.25 of the bar, where
    // whole numbers would give 0 for every month below the largest.
    auto* bar = new WebshopSavBar(double(cases) / double(divisor), box);
    bar->setObjectName(QStringLiteral("webshop-sav-trend-bar"));
    line->addWidget(bar, 1);
    QLabel* figures = plainLabel(QString::number(cases) + QStringLiteral(" · ") + webshop::_savMoney(json::at(row, "compensated_minor")), box,
                                 "webshop-sav-trend-figures");
    figures->setWordWrap(false);
    figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Keeps the bars ending at the same place too, as long as the figures fit in 130 pixels.
    figures->setMinimumWidth(130);
    line->addWidget(figures);
    return box;
}

// Builds the whole pane anew from one answer and returns it without a parent, for the loader to
// place. Nothing is kept between two answers.
QWidget* savStatsContent(const Json& data)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, 0, 16);
    column->setSpacing(10);

    // The cards have no parent yet; the grid takes them over as its children.
    QList<QWidget*> cards;
    for (const WebshopSavStatsPanel::Card& card : WebshopSavStatsPanel::cardsOf(data))
        cards.append(new WebshopSavStatCard(card.title, card.value, card.detail));
    column->addWidget(new WebshopSavStatGrid(cards));

    column->addWidget(savStatsHeading(QStringLiteral("Motifs des dossiers")));
    auto* reasons = new WebshopSavBars(WebshopSavStatsPanel::_rows(data, "by_reason"));
    reasons->setObjectName(QStringLiteral("webshop-sav-by-reason"));
    column->addWidget(reasons);
    column->addWidget(savStatsHeading(QStringLiteral("Solutions retenues")));
    auto* solutions = new WebshopSavBars(WebshopSavStatsPanel::_rows(data, "by_resolution"));
    solutions->setObjectName(QStringLiteral("webshop-sav-by-resolution"));
    column->addWidget(solutions);

    column->addWidget(savStatsHeading(QStringLiteral("Tendance mensuelle")));
    const QList<Json> trend = WebshopSavStatsPanel::_rows(data, "trend");
    // Worked out once over the whole trend so that the bars compare with each other: months of 4,
    // 10 and 5 cases fill 0.4, 1 and 0.5.
    const qint64 divisor = WebshopSavStatsPanel::trendDivisor(trend);
    for (const Json& row : trend)
        column->addWidget(savStatsTrendRow(row, divisor));

    column->addWidget(savStatsHeading(QStringLiteral("Produits les plus concernés")));
    const QList<Json> products = WebshopSavStatsPanel::_rows(data, "top_products");
    // With no product the loop below adds nothing, and this sentence stands alone under the
    // heading.
    if (products.isEmpty())
        column->addWidget(savStatsSmall(QStringLiteral("Aucun produit signalé sur la période."), "webshop-sav-no-product", false));
    for (const Json& product : products)
        column->addWidget(savStatsListRow(json::text(product, "name"),
                                          savStatsCountText(product, "quantity") + QStringLiteral(" u · ") + savStatsCountText(product, "cases") +
                                              QStringLiteral(" dossier(s)"),
                                          "webshop-sav-product-row"));

    // One shop has nothing to compare with.
    const QList<Json> shops = WebshopSavStatsPanel::_rows(data, "by_shop");
    if (shops.size() > 1) {
        QLabel* heading = savStatsHeading(QStringLiteral("Répartition par boutique"));
        heading->setObjectName(QStringLiteral("webshop-sav-by-shop"));
        column->addWidget(heading);
        for (const Json& shop : shops)
            column->addWidget(savStatsListRow(json::text(shop, "name"),
                                              savStatsCountText(shop, "cases") + QStringLiteral(" dossier(s) · ") +
                                                  webshop::_savMoney(json::at(shop, "compensated_minor")),
                                              "webshop-sav-shop-row"));
    }
    // Takes the spare height when the content is shorter than the view; without it the sections
    // would be spread apart.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("webshop-sav-stats-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, which is what lets the grid of cards receive new
    // widths and choose its columns. Without it the content would keep its own width and, with the
    // horizontal bar off, could be cut at the right.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    return scroll;
}

} // namespace

WebshopSavStatsPanel::WebshopSavStatsPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                                           QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _shop(shop), _identity(std::move(identity))
{
    setObjectName(QStringLiteral("webshop-sav-stats"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    auto* chips = new QWidget;
    auto* line = new QHBoxLayout(chips);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const QList<QPair<int, QString>> periods{{30, QStringLiteral("30 jours")}, {90, QStringLiteral("90 jours")}, {365, QStringLiteral("12 mois")}};
    for (const auto& [days, label] : periods) {
        auto* chip = new TiskrelChoiceChip(label, chips);
        chip->setObjectName(QStringLiteral("webshop-sav-period-%1").arg(days));
        // A copy under a plain name, because a lambda cannot capture a structured binding before
        // C++20.
        const int chosen = days;
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, chosen] { _choose(chosen); });
        line->addWidget(chip);
        _chips.append({days, chip});
    }
    line->addStretch(1);
    _column->addWidget(chips);
    // Comes last: it marks the chip of 90 days and adds the first loader under the row of chips.
    _choose(90);
}

// Choosing the period already shown loads it again, as nothing returns early. The running number
// makes each identity differ even then: 90 days, 30 days and 90 days again give "/90-1", "/30-2"
// and "/90-3".
void WebshopSavStatsPanel::_choose(int days)
{
    _days = days;
    // Selects the chip of this period and clears the others; a number of days that no chip has
    // leaves them all clear.
    for (const auto& [chipDays, chip] : _chips)
        chip->setSelected(chipDays == days);
    // deleteLater acts only once control is back in the event loop, so the old pane is hidden
    // first; otherwise both panes would share the column until then.
    if (_loader) {
        _loader->hide();
        _loader->deleteLater();
    }
    // Local copies for the loading lambda, which therefore holds the service and the shop and does
    // not reach through the panel.
    const std::shared_ptr<WebshopService> service = _service;
    const WebshopService::Shop shop = _shop;
    // A new identity: the answer of the period left is never drawn.
    _loader = new WebshopLoader(
        _identity + QStringLiteral("/%1-%2").arg(days).arg(++_loads), [service, days, shop] { return savStatsOf(service, days, shop); },
        [](const Json& data, WebshopLoader*) { return savStatsContent(data); }, this);
    _column->addWidget(_loader, 1);
}

QList<Json> WebshopSavStatsPanel::_rows(const Json& data, const char* key) { return json::objectsAt(data, key); }

// The rates, amounts and delays are taken from the answer and only formatted. For instance 12
// cases and 480 shipped orders give the detail "12 sur 480 commandes expédiées", but the
// percentage beside it is "sav_rate", not a division made here.
QList<WebshopSavStatsPanel::Card> WebshopSavStatsPanel::cardsOf(const Json& data)
{
    const Json& found = json::at(data, "totals");
    // An answer whose totals are missing or not an object is read as an empty object, so the six
    // cards still appear, with counts of 0.
    const Json totals = found.is_object() ? found : Json::object();
    const auto count = [&totals](const char* key) { return savStatsCountText(totals, key); };
    const auto money = [&totals](const char* key) { return webshop::_savMoney(json::at(totals, key)); };
    return {
        {QStringLiteral("Dossiers SAV"), count("cases"), count("active") + QStringLiteral(" encore ouverts")},
        {QStringLiteral("Taux de SAV"), webshop::_savPercent(json::at(totals, "sav_rate")),
         count("cases") + QStringLiteral(" sur ") + count("shipped_orders") + QStringLiteral(" commandes expédiées")},
        {QStringLiteral("Montant compensé"), money("compensated_minor"),
         QStringLiteral("Dont ") + money("refunded_minor") + QStringLiteral(" remboursés")},
        {QStringLiteral("Virements en attente"), money("waiting_refund_minor"), QStringLiteral("Coordonnées reçues")},
        {QStringLiteral("Taux de résolution"), webshop::_savPercent(json::at(totals, "resolution_rate")),
         count("resolved") + QStringLiteral(" réglés · ") + count("refused") + QStringLiteral(" refusés")},
        {QStringLiteral("Délai moyen"), webshop::_savDelay(json::at(totals, "average_decision_days")),
         QStringLiteral("Décision, puis ") + webshop::_savDelay(json::at(totals, "average_settlement_days")) + QStringLiteral(" pour régler")},
    };
}

// Starting at 1 keeps the division possible for an empty trend or months without a case, whose
// bars are then 0 / 1, empty. Months of 3, 8 and 5 cases give 8.
qint64 WebshopSavStatsPanel::trendDivisor(const QList<Json>& trend)
{
    qint64 largest = 1;
    for (const Json& row : trend)
        largest = std::max(largest, savStatsCount(json::at(row, "cases")));
    return largest;
}

WebshopSavStatCard::WebshopSavStatCard(const QString& title, const QString& value, const QString& detail, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("webshop-sav-stat-card"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    column->addWidget(savStatsSmall(title, "webshop-sav-stat-title"));
    QLabel* number = plainLabel(value, nullptr, "webshop-sav-stat-value");
    number->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall, 800));
    column->addWidget(number);
    column->addWidget(savStatsSmall(detail, "webshop-sav-stat-detail"));
    // Cards in one row of the grid get the same height; the stretch keeps the text of a shorter
    // one at the top.
    column->addStretch(1);
}

// Becomes the parent of the cards, and so deletes them with itself. They are placed two to a row
// at first, as the real width is known only at the first resize.
WebshopSavStatGrid::WebshopSavStatGrid(const QList<QWidget*>& cards, QWidget* parent) : QWidget(parent), _cards(cards)
{
    setObjectName(QStringLiteral("webshop-sav-stat-grid"));
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(10);
    for (QWidget* card : _cards)
        card->setParent(this);
    _place(2);
}

// The number of columns must be at least 1, since it divides below. The stretch is set for all
// three possible columns each time, so that a third one left empty gives its share of the width
// back.
void WebshopSavStatGrid::_place(int columns)
{
    // Most resizes change nothing here, and leaving the layout alone then avoids laying it out
    // again from within a resize.
    if (columns == _columns)
        return;
    _columns = columns;
    // Takes the card out of its old cell only: it stays a child of the grid and is not deleted.
    for (QWidget* card : _cards)
        _grid->removeWidget(card);
    // Fills row by row: the fifth card (i = 4) goes to row 1, column 1 with three columns, and to
    // row 2, column 0 with two.
    for (int i = 0; i < _cards.size(); ++i)
        _grid->addWidget(_cards[i], i / columns, i % columns);
    // The cards of a row share its width equally.
    for (int c = 0; c < 3; ++c)
        _grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void WebshopSavStatGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Fewer to a row when the row is too narrow for every card to show whole.
    int widest = 0;
    for (QWidget* card : _cards)
        widest = std::max(widest, card->minimumSizeHint().width());
    int columns = columnsFor(width());
    // The gaps are taken off before the width is shared. At 720 pixels with gaps of 10, three
    // columns leave 233 each; if the widest card needs 240, two columns of 355 are used. One
    // column is the floor, even when the card does not fit.
    while (columns > 1 && (width() - _grid->horizontalSpacing() * (columns - 1)) / columns < widest)
        --columns;
    _place(columns);
}

// Clamped, so a share above 1 fills the bar and a negative one leaves it empty, and painting never
// goes past the track.
WebshopSavBar::WebshopSavBar(double fill, QWidget* parent) : QWidget(parent), _fill(std::clamp(fill, 0.0, 1.0))
{
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WebshopSavBar::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    // Half the height rounds the ends into full half-circles.
    const qreal radius = track.height() / 2;
    painter.setBrush(c.surfaceContainerHigh);
    painter.drawRoundedRect(track, radius, radius);
    if (_fill > 0) {
        QRectF filled = track;
        // The filled part is never narrower than the bar is high, or its round ends would
        // collapse: 1 % of a 200-pixel track is 2 pixels but is drawn 8 wide, as a dot. Only a
        // fill of exactly 0 shows the bare track.
        filled.setWidth(std::max(track.height(), track.width() * _fill));
        painter.setBrush(c.primary);
        painter.drawRoundedRect(filled, radius, radius);
    }
}

WebshopSavBars::WebshopSavBars(const QList<Json>& rows, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // An empty list gives one sentence in place of the rows, so the section's heading is not left
    // above a blank.
    if (rows.isEmpty()) {
        column->addWidget(savStatsSmall(QStringLiteral("Aucune donnée sur la période."), "webshop-sav-bars-empty", false));
        return;
    }
    for (const Json& row : rows) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("webshop-sav-bars-row"));
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        QLabel* label = plainLabel(json::text(row, "label"), box, "webshop-sav-bars-label");
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
        top->addWidget(label, 1);
        QLabel* figures = plainLabel(figuresOf(row), box, "webshop-sav-bars-figures");
        figures->setWordWrap(false);
        figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        top->addWidget(figures);
        lines->addLayout(top);
        const Json& share = json::at(row, "share");
        // The share comes in percent and the bar wants a fraction: 12.5 becomes 0.125. A missing
        // or unreadable share gives an empty bar.
        const double fill = share.is_null() ? 0.0 : json::doubleOf(share).value_or(0.0) / 100.0;
        auto* bar = new WebshopSavBar(fill, box);
        bar->setObjectName(QStringLiteral("webshop-sav-bars-bar"));
        lines->addWidget(bar);
        column->addWidget(box);
    }
}

// Uses the same formatter as the rates on the cards, so percentages look alike in the whole panel.
QString WebshopSavBars::shareText(const Json& share) { return webshop::_savPercent(share); }

// Each part is formatted on its own, so a missing share does not hide the count or the amount.
QString WebshopSavBars::figuresOf(const Json& row)
{
    return savStatsCountText(row, "cases") + QStringLiteral(" · ") + shareText(json::at(row, "share")) + QStringLiteral(" · ") +
           webshop::_savMoney(json::at(row, "compensated_minor"));
}
