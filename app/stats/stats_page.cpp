/*
 * Runs a statistics screen around one query of period, granularity and filters. User choices
 * change _query and end in _load, whose coroutine _run fetches a report from the source and then
 * has _redraw rebuild the content. Loads may overlap, so the counter _requests tells a late answer
 * from the current one. The exports work from _reportQuery and _reportLabels, stored together with
 * the report, while the controls show _query, which may already be ahead of it. What the source is
 * capable of decides both the body drawn (built-in cards, or the content registered through
 * statsOrderReportContent) and the way a PDF is asked for.
 */
#include "stats/stats_page.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/error_view.h"
#include "core/widgets/export_file.h"
#include "core/widgets/notices.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/product_segments.h"
#include "stats/stats_cards.h"
#include "stats/stats_export.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The first two are filter keys the page treats specially; the third is a value the report filter
// can hold, not a key.
const QString kReportKey = QStringLiteral("report");
const QString kCategoryKey = QStringLiteral("category");
const QString kPreparation = QStringLiteral("preparation");

// Searches in list order and returns the first match. An absent key gives nullopt, which differs
// from a key stored with an empty value; callers for whom both mean "not chosen" add
// value_or(QString()).
std::optional<QString> statsValueOf(const StatsTextMap& map, const QString& key)
{
    for (const auto& [k, v] : map)
        if (k == key)
            return v;
    return std::nullopt;
}

// Overwrites in place, so a changed filter keeps its position, and appends a new key at the end.
// The order shows: the filter chips and the labels written in exports follow it.
void statsSetValue(StatsTextMap& map, const QString& key, const QString& value)
{
    for (auto& entry : map)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    map.append({key, value});
}

// Removing an absent key changes nothing, so callers need not test for it first.
void statsRemoveValue(StatsTextMap& map, const QString& key)
{
    map.removeIf([&key](const std::pair<QString, QString>& entry) { return entry.first == key; });
}

// The year-first form goes into file names, where it contains no slash; the day-first form below
// is for the screen.
QString statsIso(const QDateTime& day) { return day.date().toString(QStringLiteral("yyyy-MM-dd")); }
QString statsShown(const QDateTime& day) { return day.date().toString(QStringLiteral("dd/MM/yyyy")); }

// These texts become part of the chips' object names, for example "stats-preset-currentMonth". The
// switch has no default; the empty string after it covers a value outside the enumerators.
const char* statsPresetName(StatsPreset preset)
{
    switch (preset) {
    case StatsPreset::currentMonth: return "currentMonth";
    case StatsPreset::previousMonth: return "previousMonth";
    case StatsPreset::currentQuarter: return "currentQuarter";
    case StatsPreset::currentYear: return "currentYear";
    case StatsPreset::previousYear: return "previousYear";
    case StatsPreset::custom: return "custom";
    }
    return "";
}

// Returns a pointer into the report's own filter list, or null without a report or a matching key.
// It must not be kept across a load, which replaces the report.
const StatsFilter* statsFilterOf(const std::optional<StatsReport>& report, const QString& key)
{
    if (!report)
        return nullptr;
    for (const StatsFilter& filter : report->filters)
        if (filter.key == key)
            return &filter;
    return nullptr;
}

// The source's own task: whoever awaits it keeps the source alive.
QCoro::Task<QByteArray> statsAskPdf(std::shared_ptr<StatsSource> source, StatsQuery query, QString variant,
                                    QPointer<PdfLoadProgressNotifier> notifier)
{
    // Tries the most capable interface first: progress and variant, then variant, then the plain
    // PDF, which ignores the variant. The last line dereferences its capability unchecked and
    // relies on _exportPdf having tested StatsPdfSource before opening the viewer.
    if (const auto* progress = statsCapability<StatsPdfProgressSource>(*source)) {
        // The callback holds a guarded pointer, so a step reported after the notifier is gone is
        // dropped.
        StatsPdfProgressSource::Progress report = [notifier](int percent, QString step) {
            if (notifier)
                notifier->setValue(PdfLoadProgress{percent, std::move(step)});
        };
        // The viewer's notifier lives as long as the viewer: closing it ends the polling.
        return progress->pdfVariantWithProgress(query, variant, std::move(report), notifier.data());
    }
    if (const auto* variants = statsCapability<StatsPdfVariantsSource>(*source))
        return variants->pdfVariant(query, variant);
    return statsCapability<StatsPdfSource>(*source)->pdf(query);
}

// A PDF the server prepares: asking for it posts an export job, a write
// that no control of the viewer sends (it loads on opening and on
// "Réessayer"). It records nothing but the file: after an unknown outcome
// the viewer shows its failure, and a retry asks for a new file.
QCoro::Task<QByteArray> statsPreparedPdf(std::function<QCoro::Task<QByteArray>()> ask)
{
    // Must stay a named local of a coroutine: it then lives until the awaited answer arrives or
    // fails. Returning ask() without co_await would end it as soon as the request had started.
    const BackgroundWrite job("préparation du PDF des statistiques par le serveur");
    co_return co_await ask();
}

// The viewer's loader: empties the progress, then asks the source. Not a
// coroutine itself; the task it returns keeps the source alive.
PdfLoader statsPdfLoader(std::shared_ptr<StatsSource> source, StatsQuery query, QString variant,
                         QPointer<PdfLoadProgressNotifier> notifier)
{
    return [source, query, variant, notifier]() -> QCoro::Task<QByteArray> {
        // The viewer calls the same loader again on a retry; without this, the new attempt would
        // start with the percentage the failed one had reached.
        if (notifier)
            notifier->setValue(std::nullopt);
        // Passed by value into the coroutine, the function and its captures move into that
        // coroutine's frame. The source therefore lasts as long as the task, even if the loader
        // itself is destroyed first.
        std::function<QCoro::Task<QByteArray>()> ask = [source, query, variant, notifier] { return statsAskPdf(source, query, variant, notifier); };
        return statsPreparedPdf(std::move(ask));
    };
}

} // namespace

// Hands out a reference to one shared slot, created on the first call, so that other code can
// assign the function that draws the order report. Until it is assigned the slot is empty, which
// _orderReportBody checks for.
StatsOrderReportContent& statsOrderReportContent()
{
    static StatsOrderReportContent content;
    return content;
}

// The title is read while the base class is built, before the pointer is moved into _source. The
// closing _redraw needs _busy and _scroll, so both must exist by then; it draws the page without a
// report, as loading waits for the first show.
StatsPage::StatsPage(std::shared_ptr<StatsSource> source, QWidget* parent)
    : TiskrelScreenScaffold(source->title(), nullptr, parent), _source(std::move(source)), _query(StatsQuery::initial())
{
    setObjectName(QStringLiteral("stats-page"));
    setEyebrow(QStringLiteral("Statistiques"));
    setIcon(QStringLiteral("insights"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _busy = tiskrelBusyBar(body, "stats-loading");
    _busy->setFixedHeight(3);
    column->addWidget(_busy);
    _scroll = new QScrollArea(body);
    _scroll->setObjectName(QStringLiteral("stats-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(_scroll, 1);
    setBody(body);
    // Some icons take their colour when they are built, so a theme change rebuilds the content
    // instead of restyling it.
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, [this] { _redraw(); });
    _redraw();
}

StatsPage::~StatsPage() = default;

// Depends on the source alone, not on the query, and decides three things: which body is drawn,
// whether the header offers an export, and whether a change of filter drops the category.
bool StatsPage::isOrderReport() const { return statsCapability<StatsReportVariantsSource>(*_source) != nullptr; }

void StatsPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // The first show starts the load. Hiding the page and showing it again keeps the report and
    // sends no new request.
    if (_started)
        return;
    _started = true;
    _load();
}

// Does not wait for or stop a load already running; _run sorts out which answer counts.
void StatsPage::_load() { launch(this, _run()); }

QCoro::Task<void> StatsPage::_run()
{
    // Identifies this run. If run 1 is still waiting when run 2 starts, _requests is 2, so the
    // late answer of run 1 sees 1 != 2 and leaves without touching the report, the error or the
    // busy bar.
    const int number = ++_requests;
    _loading = true;
    // The error goes at once but _report stays, so the previous figures remain visible under the
    // busy bar while the new ones load.
    _error.reset();
    _redraw();
    // The page owns the source; the load keeps it while it runs, the page gone or not.
    const std::shared_ptr<StatsSource> source = _source;
    // Copied because _query can change during the wait; the answer must be stored beside the query
    // that produced it.
    const StatsQuery query = _query;
    std::optional<StatsReport> answer;
    try {
        answer.emplace(co_await guarded(this, source->load(query)));
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancelled load leaves the coroutine
        // instead of being drawn as a failure.
        throw;
    } catch (const std::exception& failure) {
        // A superseded load keeps its failure to itself: the newer one is still running and owns
        // _loading and _error.
        if (number != _requests)
            co_return;
        _loading = false;
        _error = stripExceptionPrefix(errorText(failure));
        _redraw();
        co_return;
    }
    if (number != _requests)
        co_return;
    // The preparation list is only meaningful for one category: the first
    // one offered is chosen, and that answer is the one shown.
    if (isOrderReport() && statsValueOf(_query.filters, kReportKey) == kPreparation) {
        // Points into answer, so it has to be used before answer is moved into _report further
        // down.
        const StatsFilter* category = nullptr;
        for (const StatsFilter& filter : answer->filters)
            if (filter.key == kCategoryKey)
                category = &filter;
        if (category && !category->options.isEmpty()) {
            const std::optional<QString> chosen = statsValueOf(_query.filters, kCategoryKey);
            // A category chosen earlier may be missing from the new list. With "7" chosen and "3"
            // and "5" offered, offered is false and "3" takes its place; with no category chosen
            // it is false too.
            const bool offered = chosen && std::any_of(category->options.begin(), category->options.end(),
                                                       [&chosen](const auto& option) { return option.first == *chosen; });
            if (!offered) {
                StatsTextMap filters = _query.filters;
                statsSetValue(filters, kCategoryKey, category->options.first().first);
                _query = _query.copyWith({.filters = filters});
                // Starts a new run and drops this answer without storing it. _loading stays true,
                // so the busy bar does not flicker between the two. The second run goes on to
                // store its report once its answer lists the category chosen here. When no
                // category is offered at all, this step is skipped and the report is shown without
                // one.
                _load();
                co_return;
            }
        }
    }
    // An export writes the period and filters its figures are for, whatever is chosen since.
    _report = std::move(answer);
    _reportQuery = query;
    // Has to follow the assignment of _report, because the labels are looked up in that report's
    // filters. Reading _query is right here: this run is still the latest, so its filters are the
    // ones that were sent.
    _reportLabels = _activeFilterLabels();
    _loading = false;
    _redraw();
}

// Takes the complete new query, so a change of several parts, such as period and category, costs
// one request.
void StatsPage::_update(StatsQuery query)
{
    _query = std::move(query);
    _load();
}

// An absent or empty value removes the filter along with its remembered label. A label given with
// the value is kept in _filterLabels, for values that no dropdown can translate into readable
// text.
void StatsPage::_setFilter(QString key, std::optional<QString> value, std::optional<QString> label)
{
    StatsTextMap filters = _query.filters;
    // A new variant, origin, shop or drill-down invalidates the chosen category.
    if (isOrderReport() && key != kCategoryKey)
        statsRemoveValue(filters, kCategoryKey);
    if (value && !value->isEmpty()) {
        statsSetValue(filters, key, *value);
        if (label)
            statsSetValue(_filterLabels, key, *label);
    } else {
        statsRemoveValue(filters, key);
        statsRemoveValue(_filterLabels, key);
    }
    _update(_query.copyWith({.filters = filters}));
}

// The free period leaves the query alone until a range is confirmed in the picker, so dismissing
// it changes nothing. The other presets apply at once and also replace the granularity by the
// default of the new period.
void StatsPage::_choosePreset(StatsPreset preset)
{
    if (preset == StatsPreset::custom) {
        _pickRange();
        return;
    }
    const StatsPeriod period = StatsPeriod::fromPreset(preset);
    _update(_query.copyWith({.period = period, .granularity = period.defaultGranularity()}));
}

void StatsPage::_pickRange() { launch(this, _pick()); }

QCoro::Task<void> StatsPage::_pick()
{
    const TiskrelDateRange initial{_query.period.start.date(), _query.period.end.date()};
    const QDate last = Clock::now().addDays(366).date();
    const std::optional<TiskrelDateRange> picked = co_await guarded(
        this, pickDateRange(this, initial, QDate(2015, 1, 1), last, QStringLiteral("Période à analyser"), QStringLiteral("Appliquer")));
    if (!picked)
        co_return;
    const StatsPeriod period{StatsPreset::custom, QDateTime(picked->start, QTime(0, 0)), QDateTime(picked->end, QTime(0, 0))};
    // Read after the picker has closed, not before it opened, so a filter changed in the meantime
    // is kept. The category is dropped for an order report because the categories offered may
    // differ in the new period.
    StatsTextMap filters = _query.filters;
    if (isOrderReport())
        statsRemoveValue(filters, kCategoryKey);
    _update(_query.copyWith({.period = period, .granularity = period.defaultGranularity(), .filters = filters}));
}

// Names filters for which the report supplies no label; an unknown key is shown as it is.
QString StatsPage::_drillName(const QString& key)
{
    if (key == QLatin1String("client"))
        return QStringLiteral("Client");
    if (key == QLatin1String("product"))
        return QStringLiteral("Produit");
    if (key == QLatin1String("worker_id"))
        return QStringLiteral("Travailleur");
    return key;
}

std::optional<QString> StatsPage::_filterLabel(const QString& key) const { return statsValueOf(_filterLabels, key); }

// The name comes from the report's filter, else from _drillName. The value comes from the filter's
// options, else from the label remembered at the click, else it stays raw. For product = 42
// without a dropdown, a remembered "Affiche A2" gives ("Produit", "Affiche A2"); without one the
// pair is ("Produit", "42").
StatsTextMap StatsPage::_activeFilterLabels() const
{
    StatsTextMap labels;
    for (const auto& [key, value] : _query.filters) {
        const StatsFilter* filter = statsFilterOf(_report, key);
        const QString name = filter ? filter->label : _drillName(key);
        std::optional<QString> shown = filter ? statsValueOf(filter->options, value) : std::nullopt;
        if (!shown)
            shown = _filterLabel(key);
        labels.append({name, shown.value_or(value)});
    }
    return labels;
}

// Uses the period of the loaded figures, not the one now selected. A source file name "ventes"
// with January 2024 gives "statistiques-ventes-2024-01-01-2024-01-31.xlsx". The four texts go into
// a single arg() call, so a percent sign inside one of them is not taken for a placeholder.
QString StatsPage::_exportFileName(const QString& extension) const
{
    return QStringLiteral("statistiques-%1-%2-%3.%4")
        .arg(_source->fileName(), statsIso(_reportQuery.period.start), statsIso(_reportQuery.period.end), extension);
}

void StatsPage::_export(_StatsExport kind)
{
    // PDF leaves before the canExport test because _exportPdf makes that test itself, together
    // with one on the source.
    if (kind == _StatsExport::pdf) {
        _exportPdf();
        return;
    }
    if (!canExport())
        return;
    launch(this, _save(kind));
}

QCoro::Task<void> StatsPage::_save(_StatsExport kind)
{
    const bool excel = kind == _StatsExport::excel;
    std::optional<QString> failure;
    bool saved = false;
    try {
        // The sheets and bytes are complete before the first co_await, so a load that finishes
        // while the file is being saved cannot mix its figures in. _report is dereferenced
        // unchecked: _export must have asked canExport() first.
        const QList<StatsSheet> sheets = statsSheets(*_source, _reportQuery, *_report, _reportLabels);
        QByteArray bytes = excel ? statsXlsx(sheets) : statsCsv(sheets);
        const QString name = _exportFileName(excel ? QStringLiteral("xlsx") : QStringLiteral("csv"));
        const QString type = excel ? QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
                                   : QStringLiteral("text/csv");
        saved = co_await guarded(this, saveExportFile(std::move(bytes), name, type));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        failure = stripExceptionPrefix(errorText(error));
    }
    // When saving yields false without throwing, neither message appears.
    if (failure)
        showSnackBar(this, QStringLiteral("Export impossible : ") + *failure);
    else if (saved)
        showSnackBar(this, QStringLiteral("Export prêt"));
}

void StatsPage::_exportPdf()
{
    if (!statsCapability<StatsPdfSource>(*_source) || !canExport())
        return;
    launch(this, _showPdf());
}

QCoro::Task<void> StatsPage::_showPdf()
{
    // A copy, since a load finishing while the viewer is open replaces _reportQuery, and a retry
    // there must still ask for the same document.
    const StatsQuery query = _reportQuery;
    const std::optional<QString> report = statsValueOf(query.filters, kReportKey);
    // An unset report filter does not equal kPreparation, so this stops just the preparation list
    // without a category, before any viewer opens.
    if (report == kPreparation && statsValueOf(query.filters, kCategoryKey).value_or(QString()).isEmpty()) {
        showSnackBar(this, QStringLiteral("Choisis une catégorie avant d’imprimer la préparation."));
        co_return;
    }
    // Without a report filter the variant is "clients", which also appears in the file name. The
    // title is the variant's readable name when the source lists one, else the key itself.
    const QString variant = report.value_or(QStringLiteral("clients"));
    QString title = variant;
    if (const auto* variants = statsCapability<StatsReportVariantsSource>(*_source))
        title = statsValueOf(variants->reportVariants(), variant).value_or(variant);
    const QString fileName =
        QStringLiteral("%1-%2-%3-%4.pdf").arg(_source->fileName(), variant, statsIso(query.period.start), statsIso(query.period.end));
    // Has the page as parent, which deletes it if the coroutine ends before reaching deleteLater
    // below. The loader gets a guarded pointer because it may outlive the notifier.
    auto* progress = new PdfLoadProgressNotifier(this);
    PdfLoader loader = statsPdfLoader(_source, query, variant, QPointer<PdfLoadProgressNotifier>(progress));
    co_await guarded(this, openPdfViewer(this, fileName, std::move(loader), title, progress));
    progress->deleteLater();
}

// One is added before comparing: a days() of 30 gives 31 and passes, 31 gives 32 and is too long.
bool StatsPage::_periodTooLong(const StatsPeriod& period) { return period.days() + 1 > 31; }

// Tests the query of the loaded report, since that is what an export would write: a preparation
// list needs its category, and the period must stay within the limit.
bool StatsPage::_canExportOrderReport() const
{
    if (!canExport())
        return false;
    const bool preparation = statsValueOf(_reportQuery.filters, kReportKey) == kPreparation;
    if (preparation && statsValueOf(_reportQuery.filters, kCategoryKey).value_or(QString()).isEmpty())
        return false;
    return !_periodTooLong(_reportQuery.period);
}

// Follows the selection, so the new dates appear as soon as a load starts, before its answer.
QString StatsPage::_periodText() const
{
    return statsShown(_query.period.start) + QStringLiteral(" – ") + statsShown(_query.period.end);
}

// ---- drawing

void StatsPage::_redrawActions()
{
    // Drawn again only when it changes, so that an open menu stays open.
    const int state = isOrderReport() ? -1 : (canExport() ? 1 : 0);
    // -1 means no export action, for order reports, which get their export callbacks in
    // _orderReportBody; 0 is a disabled button and 1 an enabled one.
    if (_exportState == state)
        return;
    _exportState = state;
    if (state < 0) {
        setActions({});
        return;
    }
    const bool enabled = state > 0;
    TiskrelHeaderAction action{.key = QStringLiteral("stats-export"), .icon = QStringLiteral("download"),
                               .label = QStringLiteral("Exporter"), .tooltip = QStringLiteral("Exporter"), .enabled = enabled};
    // Captures enabled as it was when the action was set. A later change reaches the button
    // through a new setActions call, not through this one. The menu is a child of the button and
    // goes with it.
    action.build = [this, enabled](QWidget* parent) -> QWidget* {
        auto* button = new QPushButton(QStringLiteral("Exporter"), parent);
        button->setObjectName(QStringLiteral("stats-export"));
        button->setToolTip(QStringLiteral("Exporter"));
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
        const QColor ink = TiskrelTheme::colors(parent).primary;
        button->setIcon(materialIcon(QStringLiteral("download"), 18, ink));
        button->setEnabled(enabled);
        auto* menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("stats-export-menu"));
        const QColor muted = TiskrelTheme::colors(parent).onSurfaceVariant;
        QAction* excel = menu->addAction(materialIcon(QStringLiteral("grid_on"), 18, muted), QStringLiteral("Fichier Excel (.xlsx)"));
        excel->setObjectName(QStringLiteral("stats-export-excel"));
        QObject::connect(excel, &QAction::triggered, this, [this] { _export(_StatsExport::excel); });
        QAction* csv = menu->addAction(materialIcon(QStringLiteral("description"), 18, muted), QStringLiteral("CSV"));
        csv->setObjectName(QStringLiteral("stats-export-csv"));
        QObject::connect(csv, &QAction::triggered, this, [this] { _export(_StatsExport::csv); });
        // Opened without a nested event loop: the page keeps answering while it shows.
        QObject::connect(button, &QPushButton::clicked, menu,
                         [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
        return button;
    };
    setActions({action});
}

// Builds the new content completely before taking the old one away. That order matters: _filterBox
// moves reusable dropdowns out of the old content while it still exists, so they are not deleted
// with it.
void StatsPage::_redraw()
{
    _busy->setVisible(_loading);
    _redrawActions();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stats-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);
    // The store-order content draws its own period and filter controls.
    if (!isOrderReport())
        column->addWidget(_filterBlock(content));
    column->addWidget(isOrderReport() ? _orderReportBody(content) : _genericBody(content));
    column->addStretch(1);

    // The old content may be the sender of the change: it goes once the event is over.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Taking the widget out first is what allows the delayed deletion: setWidget would destroy a
    // widget still in place immediately.
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(content);
    _content = content;
    // Puts back the position read before the swap, so a redraw does not throw the reader to the
    // top; the scroll bar bounds a value beyond its range.
    _scroll->verticalScrollBar()->setValue(scrolled);
}

// A dropdown outlives the redraws while its filter offers the same
// choices: the control the user just used stays the one on screen.
QComboBox* StatsPage::_filterBox(const StatsFilter& filter, QWidget* parent)
{
    // The filter's label followed by the value and label of its options: "Origine" with web/Web
    // and shop/Boutique gives Origine, web, Web, shop, Boutique. A changed text or a changed order
    // makes a new box.
    QStringList signature = {filter.label};
    for (const auto& [value, label] : filter.options)
        signature << value << label;
    QComboBox* box = _filterBoxes.value(filter.key);
    if (box && box->property("signature").toStringList() == signature) {
        // Takes the box out of the old content, and also hides it, as setParent does; _filterBlock
        // shows it again.
        box->setParent(parent);
        return box;
    }
    box = new QComboBox(parent);
    box->setProperty("signature", signature);
    box->setObjectName(QStringLiteral("stats-filter-") + filter.key);
    box->setFixedWidth(kFilterWidth);
    box->setPlaceholderText(filter.label);
    box->setToolTip(plain_text::toolTip(filter.label));
    box->setAccessibleName(filter.label);
    box->view()->setTextElideMode(Qt::ElideRight);
    // "Tous" carries an empty value, which the handler below turns into nullopt and so into
    // removing the filter. The category gets no such entry.
    if (filter.key != kCategoryKey)
        box->addItem(QStringLiteral("Tous"), QString());
    for (const auto& [value, label] : filter.options)
        box->addItem(label, value);
    const QString key = filter.key;
    // The activated signal comes from the user's choice, not from setCurrentIndex, so selecting
    // the current value during a redraw does not start a load. The key is copied because filter
    // belongs to a report that a later load replaces.
    connect(box, &QComboBox::activated, this, [this, box, key](int index) {
        const QString value = box->itemData(index).toString();
        _setFilter(key, value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    });
    _filterBoxes.insert(filter.key, box);
    return box;
}

// Selections come from _query, so they show at once; the dropdowns come from _report and therefore
// appear with the first answer. An active filter without a dropdown gets a removable chip, which
// leaves the user a way to undo it.
QWidget* StatsPage::_filterBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("stats-filters"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* presets = new QWidget(block);
    auto* chips = new TiskrelFlowLayout(presets, 8, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    for (StatsPreset preset : {StatsPreset::currentMonth, StatsPreset::previousMonth, StatsPreset::currentQuarter,
                               StatsPreset::currentYear, StatsPreset::previousYear, StatsPreset::custom}) {
        const bool custom = preset == StatsPreset::custom;
        const bool current = _query.period.preset == preset;
        // Once active, the free-period chip shows its dates instead of its name.
        auto* chip = new TiskrelChoiceChip(custom && current ? _periodText() : statsPresetLabel(preset), presets);
        chip->setObjectName(QStringLiteral("stats-preset-") + QString::fromLatin1(statsPresetName(preset)));
        chip->setSelected(current);
        // The chip draws its check mark when chosen; otherwise the free period shows its calendar.
        if (custom)
            TiskrelTheme::keepFresh(chip, [chip] {
                // Queued: the chip's own restyle, which clears the icon, runs first.
                QMetaObject::invokeMethod(chip, [chip] {
                    // Tested when the queued call runs, so it sees the chip's selection at that
                    // moment.
                    if (!chip->isSelected())
                        chip->setIcon(materialIcon(QStringLiteral("date_range"), 16, TiskrelTheme::colors(chip).onSurfaceVariant));
                }, Qt::QueuedConnection);
            });
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, preset] { _choosePreset(preset); });
        chips->addWidget(chip);
    }
    column->addWidget(presets);

    auto* line = new QWidget(block);
    auto* flow = new TiskrelFlowLayout(line, 12, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    QLabel* period = plainLabel(_periodText(), line, "stats-period");
    period->setWordWrap(false);
    TiskrelTheme::setTextRole(period, QStringLiteral("secondary"));
    flow->addWidget(period);

    const QList<StatsGranularity> steps = {StatsGranularity::day, StatsGranularity::week, StatsGranularity::month};
    QList<ProductSegments::Segment> segments;
    for (StatsGranularity step : steps)
        segments.append({statsGranularityLabel(step), statsGranularityName(step)});
    // Segment positions are positions in steps: week is 1 both when the current choice is marked
    // and when a click is turned back into a granularity. The callback keeps its own copy of the
    // list, as the local one is gone by then.
    auto* granularity = new ProductSegments(segments, int(steps.indexOf(_query.granularity)), [this, steps](int index) {
        _update(_query.copyWith({.granularity = steps.value(index)}));
    }, line);
    granularity->setObjectName(QStringLiteral("stats-granularity"));
    for (int i = 0; i < steps.size(); ++i)
        granularity->segment(i)->setObjectName(QStringLiteral("stats-granularity-") + statsGranularityName(steps[i]));
    flow->addWidget(granularity);

    QStringList dropdownKeys;
    if (_report)
        for (const StatsFilter& filter : _report->filters) {
            // Skipped before its key is recorded, so an active filter that currently offers no
            // options is still drawn as a chip below.
            if (filter.options.isEmpty())
                continue;
            dropdownKeys.append(filter.key);
            QComboBox* box = _filterBox(filter, line);
            const QString chosen = statsValueOf(_query.filters, filter.key).value_or(QString());
            const QSignalBlocker quiet(box);
            // Index -1 shows the placeholder, which is the filter's label. It results from an
            // unset filter and also from a value the options do not contain, for which findData
            // returns -1.
            box->setCurrentIndex(chosen.isEmpty() ? -1 : box->findData(chosen));
            flow->addWidget(box);
            box->show();
        }

    for (const auto& [key, value] : _query.filters) {
        if (dropdownKeys.contains(key))
            continue;
        const QString text = _drillName(key) + QStringLiteral(" : ") + _filterLabel(key).value_or(value);
        auto* chip = new QPushButton(line);
        chip->setObjectName(QStringLiteral("stats-drill-") + key);
        chip->setToolTip(QStringLiteral("Retirer ce filtre"));
        chip->setAccessibleName(text);
        TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
        auto* inner = new QHBoxLayout(chip);
        inner->setContentsMargins(12, 4, 8, 4);
        inner->setSpacing(6);
        const TiskrelColorPick muted = [](const TiskrelColors& c) { return c.onSurfaceVariant; };
        inner->addWidget(new TiskrelIconLabel(QStringLiteral("filter_alt"), 16, muted, chip));
        QLabel* label = plainLabel(text, chip, "stats-drill-text");
        label->setWordWrap(false);
        inner->addWidget(label);
        inner->addWidget(new TiskrelIconLabel(QStringLiteral("close"), 16, muted, chip));
        // The button has no text of its own and its size hint does not count the layout inside it,
        // so the minimum size has to make room for the label and icons.
        chip->setMinimumSize(inner->sizeHint());
        // The click handler needs its own copy: key refers to an entry of _query.filters, which
        // the next change replaces.
        const QString drillKey = key;
        connect(chip, &QPushButton::clicked, this, [this, drillKey] { _setFilter(drillKey, std::nullopt); });
        flow->addWidget(chip);
    }
    column->addWidget(line);
    return block;
}

// Starts the column shared by both kinds of body. The retry button calls _load, which sends the
// query as selected at that moment, not necessarily the one that failed.
QVBoxLayout* StatsPage::_bodyColumn(QWidget* body)
{
    body->setObjectName(QStringLiteral("stats-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The last failure stands above whatever report is still shown.
    if (_error) {
        auto* failure = new ErrorView(ErrorView::Form::row, *_error, [this] { _load(); }, QStringLiteral("Statistiques indisponibles"),
                                      QStringLiteral("cloud_off"), body);
        failure->withKeys(QStringLiteral("stats-error"), QStringLiteral("stats-retry"), QStringLiteral("stats-error-text"));
        TiskrelTheme::setRole(failure, QStringLiteral("card"));
        column->addWidget(failure);
    }
    return column;
}

QWidget* StatsPage::_genericBody(QWidget* parent)
{
    auto* body = new QWidget(parent);
    QVBoxLayout* column = _bodyColumn(body);
    // Before the first answer the body holds at most the error row.
    if (!_report)
        return body;
    column->addWidget(new _KpiGrid(_report->kpis, body));
    if (_report->series)
        column->addWidget(new _ChartCard(*_report->series, body));
    for (const StatsTable& table : _report->tables)
        if (!table.rows.isEmpty())
            column->addWidget(new _TableCard(table, [this](const StatsRow& row) {
                // A clicked row becomes a filter. Its label travels along because the report may
                // offer no dropdown option for that value, and the chip and the exports would
                // otherwise show the raw value.
                _setFilter(row.filterKey.value_or(QString()), row.filterValue, row.filterLabel);
            }, body));
    return body;
}

// Passes the registered content a snapshot of the page's state and callbacks that lead back into
// the page, so changes to the query still go through _setFilter and _update. The inputs are made
// anew at each redraw.
QWidget* StatsPage::_orderReportBody(QWidget* parent)
{
    auto* body = new QWidget(parent);
    QVBoxLayout* column = _bodyColumn(body);
    const StatsOrderReportContent& content = statsOrderReportContent();
    if (!content)
        return body;
    StatsOrderReportInputs inputs;
    inputs.query = _query;
    inputs.report = _report;
    inputs.loading = _loading;
    // Dereferenced unchecked: _redraw calls this method only when isOrderReport() has found this
    // same capability.
    inputs.reportVariants = statsCapability<StatsReportVariantsSource>(*_source)->reportVariants();
    inputs.now = Clock::now();
    inputs.onReport = [this](QString variant) { _setFilter(kReportKey, variant); };
    // Drops the category as _pick does, but sets no new granularity.
    inputs.onPeriod = [this](StatsPeriod period) {
        StatsTextMap filters = _query.filters;
        statsRemoveValue(filters, kCategoryKey);
        _update(_query.copyWith({.period = period, .filters = filters}));
    };
    inputs.onPickRange = [this] { _pickRange(); };
    inputs.onFilter = [this](QString key, QString value) { _setFilter(key, value); };
    // Outside this condition the three export callbacks stay unset.
    if (_canExportOrderReport()) {
        inputs.onExportPdf = [this] { _exportPdf(); };
        inputs.onExportExcel = [this] { _export(_StatsExport::excel); };
        inputs.onExportCsv = [this] { _export(_StatsExport::csv); };
    }
    // Looks at the selected period, whereas the callbacks above depend on the loaded one. After a
    // change to a longer period the notice appears at once, before the new report arrives.
    if (_periodTooLong(_query.period))
        inputs.exportNotice = QStringLiteral("Exports limités à un mois : réduis la période.");
    // The content may return null; the body then keeps just the error row, if there is one.
    if (QWidget* shown = content(inputs, body))
        column->addWidget(shown);
    return body;
}
