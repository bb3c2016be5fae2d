/*
 * Lists the after-sales interventions with their totals, filtered by technician and period. A
 * filter change stores the choice, calls _redrawFilters() and then _reload(); _load() passes the
 * filters to the service through _pane and keeps the answer in _answer and _technicians. The
 * filters are drawn again after a load because the answer also brings the list of technicians.
 * _showResults() then builds the summary tiles and the cards anew from the stored answer. Tiles
 * and cards share the static formats of SavPage, and a card reports a tap through a callback that
 * opens the intervention.
 */
#include "gestion/sav_page.h"

#include "core/ui/icons.h"
#include "core/ui/intervention_detail_hook.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kSavSummaryOneRowFrom = 650;

// Client names, sites and work descriptions are free text from the answer, hence the plain format.
// The key becomes the object name and must be Latin-1, as it is read that way.
QLabel* savText(const QString& text, QWidget* parent, int weight = QFont::Normal, qreal scale = 1.0, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    // At 1.0 the label keeps the size it inherits; other factors are relative to that size, so 1.5
    // is half as large again.
    if (scale != 1.0)
        gestionScaleFont(font, scale);
    label->setFont(font);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    return label;
}

QLabel* savIcon(const QString& name, int size, QWidget* parent, TiskrelColorPick pick)
{
    auto* icon = new QLabel(parent);
    icon->setFixedSize(size, size);
    // Everything is captured by value, the colour choice included, because the callback can run
    // again long after this function has returned. A pixmap has its colour baked in, so a new
    // theme needs a new one.
    TiskrelTheme::keepFresh(icon, [icon, name, size, pick] { icon->setPixmap(materialPixmap(name, size, pick(TiskrelTheme::colors(icon)))); });
    return icon;
}

// Goes through the ISO text so that a chosen period is written by the same function as the dates
// on the cards.
QString savDay(const QDate& date) { return frenchDateOfIso(isoDay(date)); }

// A small muted icon followed by a muted text.
QWidget* savMeta(const QString& icon, const QString& text, QWidget* parent, const char* key)
{
    auto* meta = new QWidget(parent);
    auto* row = new QHBoxLayout(meta);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(savIcon(icon, 16, meta, [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    QLabel* label = savText(text, meta, QFont::Normal, 1.0, key);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    // The stretch gives the text the free width, so a long name wraps beside the icon instead of
    // pushing it away.
    row->addWidget(label, 1);
    return meta;
}

// A small muted label above a bold value (in the primary colour when emphasised).
QWidget* savMeasure(const QString& label, const QString& value, bool emphasised, QWidget* parent)
{
    auto* measure = new QWidget(parent);
    auto* column = new QVBoxLayout(measure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* caption = savText(label, measure, QFont::Normal, 0.85);
    caption->setWordWrap(false);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    column->addWidget(caption);
    QLabel* text = savText(value, measure, QFont::Bold);
    // A value such as "2 h 05" must not break across lines; the flow layout around the measures
    // moves the whole block instead.
    text->setWordWrap(false);
    if (emphasised)
        TiskrelTheme::keepFresh(text, [text] { text->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(text).primary.name())); });
    column->addWidget(text);
    // A common minimum keeps short values from crowding together, so the measures of different
    // cards tend to line up.
    measure->setMinimumWidth(120);
    return measure;
}

// The three summary tiles: side by side from 650 pixels, else stacked.
class SavSummaryTiles : public QWidget {
public:
    // Starts stacked because the width is not known yet; resizeEvent() picks the direction once
    // the widget gets its size.
    SavSummaryTiles(const Json& totals, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sav-summary"));
        _layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(12);
        // This figure comes from the service's totals, whereas the heading above the cards counts
        // the rows received. The two are independent, and a null total is shown as 0.
        const Json& count = json::at(totals, "count");
        _layout->addWidget(_tile(QStringLiteral("handyman"), QStringLiteral("Interventions SAV"),
                                 count.is_null() ? QStringLiteral("0") : json::textOf(count), false, "sav-summary-count"), 1);
        _layout->addWidget(_tile(QStringLiteral("schedule"), QStringLiteral("Temps total"), SavPage::_minutes(json::at(totals, "total_minutes")),
                                 false, "sav-summary-minutes"), 1);
        _layout->addWidget(_tile(QStringLiteral("euro"), QStringLiteral("Coût du SAV"), SavPage::_euro(json::at(totals, "cost")), true,
                                 "sav-summary-cost"), 1);
    }

    bool isOneRow() const { return _layout->direction() == QBoxLayout::LeftToRight; }

protected:
    // At 650 pixels the tiles stand in a row and at 649 they stack. The direction is set when it
    // differs, which spares a new layout pass on the resizes in between.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const auto direction = width() >= kSavSummaryOneRowFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_layout->direction() != direction)
            _layout->setDirection(direction);
    }

private:
    // standsOut switches the fill, the ink and the icon to the primary container colours together,
    // so they keep their contrast; the cost tile is the one that uses it.
    QWidget* _tile(const QString& icon, const QString& label, const QString& value, bool standsOut, const char* key)
    {
        auto* tile = new QFrame(this);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(6);
        column->addWidget(savIcon(icon, 22, tile, [standsOut](const TiskrelColors& c) { return standsOut ? c.onPrimaryContainer : c.primary; }));
        QLabel* caption = savText(label, tile, QFont::Normal, 0.9);
        column->addWidget(caption);
        column->addWidget(savText(value, tile, QFont::Bold, 1.5, key));
        TiskrelTheme::keepFresh(tile, [tile, standsOut] {
            const TiskrelColors& c = TiskrelTheme::colors(tile);
            const QColor fill = standsOut ? c.primaryContainer : c.surface;
            const QColor ink = standsOut ? c.onPrimaryContainer : c.onSurface;
            // QLabel derives from QFrame, so the first rule reaches the labels too. The second
            // takes their border and background away; without it each text in the tile would get
            // its own rounded box.
            tile->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; border-radius: 16px; } QLabel { border: none; color: %3; background: transparent; }")
                                    .arg(fill.name(), c.cardOutline().name(QColor::HexArgb), ink.name()));
        });
        return tile;
    }

    QBoxLayout* _layout;
};

// One intervention; it reacts to taps only when it has an intervention.
class SavInterventionCard : public QFrame {
public:
    SavInterventionCard(const Json& row, std::function<void(qint64)> onOpen, QWidget* parent)
        : QFrame(parent), _onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("sav-card"));
        // A missing number becomes 0, and anything below 1 means that there is no intervention to
        // open. The cursor, the link row and the tap handler test the same bound, so they have to
        // change together.
        const std::optional<qint64> id = json::optInt(row, "intervention_id");
        _interventionId = id.value_or(0);
        if (_interventionId >= 1)
            setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 14, 18, 14);
        column->setSpacing(8);

        auto* first = new QHBoxLayout;
        const QString date = json::text(row, "date");
        // Trimming removes the blank that joins the two parts when the row has no time.
        const QString when = (frenchDateOfIso(date) + QStringLiteral(" ") + json::text(row, "time")).trimmed();
        first->addWidget(savMeta(QStringLiteral("calendar_today"), when, this, "sav-card-when"), 1);
        const QString status = json::text(row, "status");
        // An empty status leaves the badge out, since its padding and fill would otherwise show as
        // an empty pill.
        if (!status.isEmpty()) {
            QLabel* badge = savText(status, this, QFont::DemiBold, 0.8, "sav-card-status");
            badge->setWordWrap(false);
            TiskrelTheme::keepFresh(badge, [badge] {
                const TiskrelColors& c = TiskrelTheme::colors(badge);
                badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
                                         .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
            });
            first->addWidget(badge, 0, Qt::AlignRight);
        }
        column->addLayout(first);

        // The client is the card's title, so a placeholder stands in when it is empty; the site,
        // the technician and the two texts below are simply left out.
        const QString client = json::text(row, "client");
        column->addWidget(savText(client.isEmpty() ? QStringLiteral("Client non renseigné") : client, this, QFont::Bold, 1.05, "sav-card-client"));
        const QString site = json::text(row, "chantier");
        if (!site.isEmpty()) {
            QLabel* siteLabel = savText(site, this);
            TiskrelTheme::setTextRole(siteLabel, QStringLiteral("secondary"));
            column->addWidget(siteLabel);
        }
        const QString technician = json::text(row, "technician");
        if (!technician.isEmpty())
            column->addWidget(savMeta(QStringLiteral("person"), technician, this, "sav-card-technician"));
        // The labels are narrow literals with accents, hence fromUtf8() below; reading them as
        // Latin-1 would garble "effectué". The second part of a pair is the JSON key.
        for (const auto& [label, key] : {std::pair{"Travail effectué", "work_description"}, std::pair{"Matériel utilisé", "materials"}}) {
            const QString text = json::text(row, key);
            if (text.isEmpty())
                continue;
            QLabel* caption = savText(QString::fromUtf8(label), this, QFont::DemiBold, 0.85);
            TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
            column->addWidget(caption);
            column->addWidget(savText(text, this));
        }
        QFrame* divider = gestionDivider(this);
        column->addWidget(divider);
        auto* measures = new QWidget(this);
        // The four measures sit side by side and wrap one by one as the card narrows, 24 pixels
        // apart in a row and 10 between rows.
        auto* flow = new TiskrelFlowLayout(measures, 24, 10);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->addWidget(savMeasure(QStringLiteral("Temps total"), SavPage::_minutes(json::at(row, "total_minutes")), false, measures));
        flow->addWidget(savMeasure(QStringLiteral("Distance"), SavPage::_km(json::at(row, "distance_km")), false, measures));
        flow->addWidget(savMeasure(QStringLiteral("Achat matériel"), SavPage::_euro(json::at(row, "purchase_amount")), false, measures));
        flow->addWidget(savMeasure(QStringLiteral("Coût du SAV"), SavPage::_euro(json::at(row, "cost")), true, measures));
        column->addWidget(measures);
        if (_interventionId >= 1) {
            auto* link = new QHBoxLayout;
            QLabel* text = savText(QStringLiteral("Voir l’intervention #") + QString::number(_interventionId), this, QFont::DemiBold, 1.0,
                                   "sav-card-link");
            text->setWordWrap(false);
            TiskrelTheme::keepFresh(text, [text] { text->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(text).primary.name())); });
            link->addWidget(text);
            link->addWidget(savIcon(QStringLiteral("arrow_forward"), 18, this, [](const TiskrelColors& c) { return c.primary; }));
            link->addStretch(1);
            column->addLayout(link);
        }
        TiskrelTheme::keepFresh(this, [this] {
            const TiskrelColors& c = TiskrelTheme::colors(this);
            // Selecting by name limits the border to the card itself; the labels and the divider
            // inside are frames too.
            setStyleSheet(QStringLiteral("#sav-card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                              .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
        });
    }

    qint64 interventionId() const { return _interventionId; }

protected:
    // Acts on release so that a press can still be abandoned: letting go outside the card opens
    // nothing. The position is relative to the card, as rect() is, and an empty callback is tested
    // first because calling one would throw.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (_interventionId >= 1 && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onOpen)
            _onOpen(_interventionId);
    }

private:
    std::function<void(qint64)> _onOpen;
    qint64 _interventionId = 0;
};

// With filters set, the list may be empty because of them, so a button offers to clear them.
// Without filters that button would change nothing, and the text explains what will appear here
// instead.
QWidget* savEmpty(bool filtered, std::function<void()> onReset, QWidget* parent)
{
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("sav-empty"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(16, 32, 16, 32);
    column->setSpacing(8);
    column->addWidget(savIcon(QStringLiteral("handyman"), 40, empty, [](const TiskrelColors& c) { return c.onSurfaceVariant; }), 0, Qt::AlignHCenter);
    QLabel* title = savText(QStringLiteral("Aucune intervention SAV"), empty, QFont::Bold, 1.15);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* text = savText(filtered ? QStringLiteral("Aucun résultat pour ces filtres.")
                                    : QStringLiteral("Les prestations validées de type SAV apparaîtront ici."),
                           empty, QFont::Normal, 1.0, "sav-empty-text");
    text->setAlignment(Qt::AlignHCenter);
    TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
    column->addWidget(text);
    if (filtered) {
        auto* reset = new QPushButton(QStringLiteral("Réinitialiser les filtres"), empty);
        reset->setObjectName(QStringLiteral("sav-empty-reset"));
        QObject::connect(reset, &QPushButton::clicked, reset, [onReset] { onReset(); });
        column->addWidget(reset, 0, Qt::AlignHCenter);
    }
    return empty;
}

} // namespace

// Builds the filters, the results and the pane before the last two calls, which use all of them:
// _redrawFilters() needs the buttons, the caption and _viewport, and _reload() needs _pane.
SavPage::SavPage(GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("SAV"), nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("sav-page"));
    setSubtitle(QStringLiteral("Interventions validées et coût du service après-vente"));
    setEyebrow(QStringLiteral("Interventions"));
    setIcon(QStringLiteral("handyman"));
    setActions({{.key = QStringLiteral("sav-refresh"),
                 .icon = QStringLiteral("refresh"),
                 .tooltip = QStringLiteral("Actualiser le SAV"),
                 .onPressed = [this] { _reload(); }}});

    auto* filters = new QWidget;
    auto* filterColumn = new QVBoxLayout(filters);
    filterColumn->setContentsMargins(0, 0, 0, 0);
    filterColumn->setSpacing(10);
    filterColumn->addWidget(savText(QStringLiteral("Filtrer le SAV"), filters, QFont::Bold, 1.05));
    _filterRow = new QWidget(filters);
    auto* flow = new TiskrelFlowLayout(_filterRow, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);

    _periodButton = new QPushButton(_filterRow);
    _periodButton->setObjectName(QStringLiteral("sav-period"));
    tiskrelSetButtonIcon(_periodButton, QStringLiteral("date_range"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_periodButton, &QPushButton::clicked, this, [this] { launch(this, _pickPeriod()); });
    _thisMonthChip = new TiskrelChoiceChip(QStringLiteral("Ce mois"), _filterRow);
    _thisMonthChip->setObjectName(QStringLiteral("sav-this-month"));
    // The current date is read at the click and not when the page is built, so a page left open
    // into a new month still picks the right one.
    connect(_thisMonthChip, &TiskrelChoiceChip::chosen, this, [this] { _setPeriod(thisMonth(Clock::now().date())); });
    _lastMonthChip = new TiskrelChoiceChip(QStringLiteral("Mois dernier"), _filterRow);
    _lastMonthChip->setObjectName(QStringLiteral("sav-last-month"));
    connect(_lastMonthChip, &TiskrelChoiceChip::chosen, this, [this] { _setPeriod(lastMonth(Clock::now().date())); });
    _resetButton = new QPushButton(QStringLiteral("Réinitialiser"), _filterRow);
    _resetButton->setObjectName(QStringLiteral("sav-reset"));
    TiskrelTheme::setVariant(_resetButton, QStringLiteral("text"));
    tiskrelSetButtonIcon(_resetButton, QStringLiteral("filter_alt_off"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_resetButton, &QPushButton::clicked, this, &SavPage::_resetFilters);
    // The technician drop-down is missing from this list on purpose: _rebuildTechnicians() creates
    // it and puts it ahead of these four.
    for (QWidget* widget : QList<QWidget*>{_periodButton, _thisMonthChip, _lastMonthChip, _resetButton})
        flow->addWidget(widget);
    filterColumn->addWidget(_filterRow);
    _caption = savText(QString(), filters, QFont::Normal, 0.9, "sav-period-caption");
    TiskrelTheme::setTextRole(_caption, QStringLiteral("secondary"));
    filterColumn->addWidget(_caption);
    _panel = new TiskrelFilterPanel({}, filters);
    _panel->setObjectName(QStringLiteral("sav-filters"));

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(14);
    column->addWidget(_panel);
    auto* results = new QWidget(inner);
    results->setObjectName(QStringLiteral("sav-results"));
    // _showResults() finds the host widget again through this layout's parent, so the layout has
    // to stay installed on that widget.
    _results = new QVBoxLayout(results);
    _results->setContentsMargins(0, 0, 0, 0);
    _results->setSpacing(12);
    auto* progress = new QWidget;
    auto* progressColumn = new QVBoxLayout(progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(progress);
    bar->setObjectName(QStringLiteral("sav-loading"));
    // An empty range gives Qt's endless busy bar; the load has no measurable progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    progressColumn->addWidget(bar, 0, Qt::AlignHCenter | Qt::AlignTop);
    _pane = new LoadPane(progress, [this] { _reload(); }, inner);
    _pane->setErrorKey(QStringLiteral("sav-error"));
    // The pane owns the results before their first showing too.
    results->setParent(_pane);
    // Hidden until the first answer, when _showResults() hands the widget to the pane as its
    // content.
    results->hide();
    column->addWidget(_pane);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sav-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner));
    // The drop-down's width follows the viewport, whose resizes do not reach the page as its own
    // events; eventFilter() picks them up.
    scroll->viewport()->installEventFilter(this);
    _viewport = scroll->viewport();
    setBody(scroll);

    // Draws the filters once with no technicians known, so the drop-down offers the "all" entry
    // alone until the first answer arrives.
    _redrawFilters();
    _reload();
}

// Formats.

double SavPage::_number(const Json& value)
{
    // Amounts may arrive as JSON numbers or as text. What is neither, null included, counts as 0,
    // so the formats below have a figure to show.
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = json::textOf(value).trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return 0;
}

QString SavPage::_euro(const Json& value)
{
    // On the digits of the amount, halves away from zero.
    return figures::money(exact::units(_number(value), 2));
}

QString SavPage::_km(const Json& value)
{
    // One decimal is kept, and a missing distance reads as zero kilometres through _number().
    return figures::withUnit(figures::fixed(_number(value), 1), QStringLiteral("km"));
}

QString SavPage::_minutes(const Json& value)
{
    // Rounded to whole minutes before the split, so that the minutes cannot come out as 60; a
    // value too large for the integer counts as 0.
    const qint64 total = checked::rounded(_number(value)).value_or(0);
    const qint64 hours = total / 60;
    const qint64 minutes = total % 60;
    // 45 gives "45 min", 120 gives "2 h" and 125 gives "2 h 05". Division truncates towards zero,
    // so -125 splits into -2 and -5; the sign stays on the hours and std::abs() drops it from the
    // minutes, giving "-2 h 05".
    if (hours == 0)
        return QString::number(minutes) + QStringLiteral(" min");
    if (minutes == 0)
        return QString::number(hours) + QStringLiteral(" h");
    return QString::number(hours) + QStringLiteral(" h ") + QStringLiteral("%1").arg(std::abs(minutes), 2, 10, QLatin1Char('0'));
}

TiskrelDateRange SavPage::thisMonth(QDate today)
{
    // The last day is found by going one month on and one day back, which gives 28 to 31 without a
    // table. Both ends belong to the range.
    const QDate first(today.year(), today.month(), 1);
    return {first, first.addMonths(1).addDays(-1)};
}

TiskrelDateRange SavPage::lastMonth(QDate today)
{
    // Goes to the first of the month before stepping back, so the 31st raises no question of a
    // shorter month. In January the step lands on December of the year before.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    return {first, first.addMonths(1).addDays(-1)};
}

// Filters.

void SavPage::setTechnician(const QString& keycloakId)
{
    // An empty identifier means all technicians. The filters are redrawn before the load so that
    // the choice shows at once, without waiting for the answer.
    _technician = keycloakId;
    _redrawFilters();
    _reload();
}

// The two month chips and the period dialog end here, so a period takes effect the same way
// wherever it was chosen.
void SavPage::_setPeriod(TiskrelDateRange range)
{
    _period = range;
    _redrawFilters();
    _reload();
}

// Clears both filters and then loads once; going through setTechnician() and a period change would
// start two loads.
void SavPage::_resetFilters()
{
    _technician.clear();
    _period.reset();
    _redrawFilters();
    _reload();
}

QCoro::Task<void> SavPage::_pickPeriod()
{
    // The dialog allows from the first of January five years back to the first of January of next
    // year. Closing it without a choice leaves the current period and starts no load.
    const int year = Clock::now().date().year();
    const std::optional<TiskrelDateRange> picked =
        co_await guarded(this, pickDateRange(this, _period, QDate(year - 5, 1, 1), QDate(year + 1, 1, 1)));
    if (picked)
        _setPeriod(*picked);
}

// Brings the filter widgets in line with _technician, _period and _technicians. It starts no load,
// which is why _load() can call it without a loop.
void SavPage::_redrawFilters()
{
    _rebuildTechnicians();
    _periodButton->setText(_period ? savDay(_period->start) + QStringLiteral(" → ") + savDay(_period->end) : QStringLiteral("Choisir une période"));
    const QDate today = Clock::now().date();
    // A chip lights up when the period equals its month, not because it was pressed: picking the
    // first to the last day of this month in the dialog selects "Ce mois" as well.
    _thisMonthChip->setSelected(_period && *_period == thisMonth(today));
    _lastMonthChip->setSelected(_period && *_period == lastMonth(today));
    // Shown as soon as either filter is set, the same condition under which the empty state offers
    // its own reset.
    _resetButton->setVisible(!_technician.isEmpty() || _period);
    _caption->setText(_period ? QStringLiteral("Période sélectionnée") : QStringLiteral("Toutes les dates"));
    // A longer period text or a reset button that appears can add a row to the flow, so the parent
    // layout has to ask for the height again.
    _filterRow->updateGeometry();
}

void SavPage::_rebuildTechnicians()
{
    const QString key = _technician + QLatin1Char('|') + QString::number(_technicians.size());
    if (_technicianBox && key == _technicianKey)
        return;
    _technicianKey = key;
    // The cast is unchecked and rests on the constructor, which gives _filterRow this type of
    // layout; changing it there means changing it here.
    auto* flow = static_cast<TiskrelFlowLayout*>(_filterRow->layout());
    if (_technicianBox) {
        flow->removeWidget(_technicianBox);
        // The call can come from this very box, through its activated signal and setTechnician().
        // A direct delete would destroy the sender while its signal is still running.
        _technicianBox->deleteLater();
    }
    // Rebuilt from scratch so its items and choice follow the filter and the list.
    _technicianBox = new QComboBox(_filterRow);
    _technicianBox->setObjectName(QStringLiteral("sav-technician"));
    _technicianBox->setToolTip(QStringLiteral("Technicien"));
    _technicianBox->setAccessibleName(QStringLiteral("Technicien"));
    _technicianBox->setIconSize(QSize(18, 18));
    const QIcon person = materialIcon(QStringLiteral("person"), 18, TiskrelTheme::colors(this).onSurfaceVariant);
    // The empty identifier matches an unset _technician, so choosing this entry clears the filter
    // through the same path as choosing a name.
    _technicianBox->addItem(person, QStringLiteral("Tous les techniciens"), QString());
    int current = 0;
    for (const Json& technician : _technicians) {
        const QString id = json::text(technician, "keycloak_id");
        _technicianBox->addItem(person, json::text(technician, "name"), id);
        if (!_technician.isEmpty() && id == _technician)
            current = _technicianBox->count() - 1;
    }
    _technicianBox->setCurrentIndex(current);
    // activated answers to the user alone and not to setCurrentIndex() above, so a rebuild starts
    // no load. Choosing the entry already in force still refreshes the list.
    connect(_technicianBox, &QComboBox::activated, this, [this](int index) {
        const QString chosen = _technicianBox->itemData(index).toString();
        if (chosen != _technician)
            setTechnician(chosen);
        else
            _reload();
    });
    // Items of the flow layout keep their order: the drop-down comes first.
    QList<QWidget*> rest;
    // takeAt() hands over the layout item but leaves the widget to its parent, so deleting the
    // item is right and the buttons survive. They go back in their former order, after the new
    // drop-down.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (item->widget() && item->widget() != _technicianBox)
            rest.append(item->widget());
        delete item;
    }
    flow->addWidget(_technicianBox);
    for (QWidget* widget : rest)
        flow->addWidget(widget);
    // The new box has no fixed width yet, and no resize may follow to give it one.
    _sizeTechnicians();
}

void SavPage::_sizeTechnicians()
{
    if (!_technicianBox)
        return;
    // The panel's width from the viewport's, which the fixed drop-down does not widen.
    const int width = _viewport ? std::min(_viewport->width(), 1240) - 32 : 0;
    // A viewport of 360 pixels loses the two 16-pixel margins and gives 328; below the break the
    // box then takes 300, and never less than 160. Above the break it keeps 260, and a viewport
    // wider than 1240 counts as 1240.
    if (width < kTechnicianBreak)
        _technicianBox->setFixedWidth(std::max(160, width - 28));
    else
        _technicianBox->setFixedWidth(260);
}

// Watches without consuming: the base class decides the result, so the viewport's resize still
// takes its normal course.
bool SavPage::eventFilter(QObject* watched, QEvent* event)
{
    // The break follows the panel's width.
    if (watched == _viewport && event->type() == QEvent::Resize)
        _sizeTechnicians();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

// Loading.

void SavPage::_reload() { launch(this, _load()); }

bool SavPage::isLoading() const { return _pane->isLoading(); }

QCoro::Task<void> SavPage::_load()
{
    // Without a period both bounds are sent as empty texts. They are read before the wait, so a
    // filter changed meanwhile does not alter this request.
    const QString from = _period ? isoDay(_period->start) : QString();
    const QString to = _period ? isoDay(_period->end) : QString();
    const GestionService service = _service;
    // The technician goes between the two dates. All three arguments are texts, so a swapped order
    // would still compile. With no answer the function stops here, and _answer, the technicians
    // and the cards stay as they were.
    const std::optional<Json> answer = co_await _pane->load(service.sav(from, _technician, to));
    if (!answer)
        co_return;
    // An answer that is not an object becomes an empty one, so the page shows zero figures and the
    // empty state instead of failing on a lookup.
    _answer = answer->is_object() ? *answer : Json::object();
    _technicians.clear();
    for (const Json& technician : json::listAt(*_answer, "technicians"))
        if (technician.is_object())
            _technicians.append(technician);
    // Has to follow the refill of _technicians, from which the drop-down takes its entries.
    _redrawFilters();
    _showResults();
}

void SavPage::_clearResults()
{
    // Taking an item out of a layout does not delete its widget, so both are released here. The
    // widgets go later, when control is back in the event loop, which spares a card or a button
    // whose own signal may still be running.
    while (QLayoutItem* item = _results->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

void SavPage::_showResults()
{
    // The old tiles and cards go first; the new ones are appended to the same layout, so without
    // this each load would add its results below the previous ones.
    _clearResults();
    QWidget* host = _results->parentWidget();
    _pane->showContent(host);
    const Json answer = _answer.value_or(Json::object());
    _results->addWidget(new SavSummaryTiles(json::objectAt(answer, "totals"), host));
    QList<Json> rows;
    // Entries that are not objects are dropped before the count, so the heading's number matches
    // the cards below it.
    for (const Json& row : json::listAt(answer, "rows"))
        if (row.is_object())
            rows.append(row);
    _results->addWidget(savText(QStringLiteral("Interventions · ") + QString::number(rows.size()), host, QFont::Bold, 1.1, "sav-count"));
    // Both filters are tested because either can be the cause of an empty list; the reset clears
    // them together.
    if (rows.isEmpty())
        _results->addWidget(savEmpty(!_technician.isEmpty() || _period.has_value(), [this] { _resetFilters(); }, host));
    // Cards follow the order of the answer. The callback carries just the intervention's number,
    // so a card needs to know nothing of the page.
    for (const Json& row : rows)
        _results->addWidget(new SavInterventionCard(row, [this](qint64 id) { launch(this, _openIntervention(id)); }, host));
}

QCoro::Task<void> SavPage::_openIntervention(qint64 id)
{
    // The list is not loaded again when the detail closes; the refresh action does that.
    co_await guarded(this, showInterventionDetail(this, id));
}
