/*
 * Builds the order report screen in one pass from the inputs given to the constructor: variant
 * cards, then period and filters, then the report itself. What is highlighted or preselected is
 * read from _inputs.query, and the user's choices leave through the callbacks in _inputs without
 * changing _inputs here. selected() decides both the highlighted card and the report title, so the
 * two agree. Each table with rows becomes a _ReportTable, whose grid sits in a sideways scroller
 * that keeps its own height equal to the rows.
 */
#include "stats/order_report_content.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_chip.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by _filterValue and _periodPanel, which both treat this filter apart: it has no "all"
// choice.
const QString kOrderContentCategory = QStringLiteral("category");

// A walk through the list, as the map is an ordered list of pairs; with a duplicate key the first
// pair wins. None means the key is absent, which differs from a key with an empty value.
std::optional<QString> orderContentValue(const StatsTextMap& map, const QString& key)
{
    for (const auto& [k, v] : map)
        if (k == key)
            return v;
    return std::nullopt;
}

QString orderContentDay(const QDateTime& day) { return day.date().toString(QStringLiteral("dd/MM/yyyy")); }

QLabel* orderContentMuted(const QString& text, QWidget* parent, const char* key = nullptr)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

QLabel* orderContentBold(const QString& text, TiskrelTextStyle style, QWidget* parent, const char* key = nullptr)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, QFont::Bold));
    return label;
}

// A framed column: rounded corners, outline, surface colour.
QFrame* _panel(QWidget* parent, const char* key, QVBoxLayout** column)
{
    // The panel owns the column handed back through the pointer. Callers add their rows to it and
    // give them the panel as parent.
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setRole(panel, QStringLiteral("card"));
    *column = new QVBoxLayout(panel);
    (*column)->setContentsMargins(16, 16, 16, 16);
    (*column)->setSpacing(12);
    return panel;
}

// Pointers to string literals. Title and text hold accents and are read as UTF-8; key and icon are
// read as Latin-1, so they must stay ASCII.
struct OrderVariantLook {
    const char* key;
    const char* title;
    const char* text;
    const char* icon;
};

// The keys must match those of reportVariants. A variant missing here still gets a card, with its
// own label, no description and the "insights" icon; an entry here without a variant shows
// nothing.
const OrderVariantLook kOrderVariantLooks[] = {
    {"clients", "Par client", "Chaque commande et son détail.", "person"},
    {"categories", "Par catégorie", "Clients et produits commandés.", "category"},
    {"quantities", "Quantités", "Les produits à prévoir par date.", "inventory_2"},
    {"preparation", "Préparation", "Une fiche par date et catégorie.", "checklist"},
};

// The same gap serves between columns and between rows. The layout belongs to the returned widget,
// so callers add children through grid->layout().
QWidget* orderContentGrid(QWidget* parent, TiskrelColumnsLayout::ColumnRule rule, int gap, const char* key)
{
    auto* grid = new QWidget(parent);
    grid->setObjectName(QString::fromLatin1(key));
    auto* layout = new TiskrelColumnsLayout(std::move(rule), gap, gap, grid);
    layout->setContentsMargins(0, 0, 0, 0);
    return grid;
}

// A variant card: a frame, so that its height follows its wrapped texts;
// it takes the focus and answers the keyboard like a button.
class OrderVariantCard : public QFrame {
public:
    OrderVariantCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap))
    {
        // A plain frame takes no focus; StrongFocus accepts it from Tab as well as from a click,
        // without which keyPressEvent would not be reached from the keyboard.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        // Only a release inside the card counts, so pressing and then dragging out cancels, as on
        // a button.
        if (rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Key_Return is the main key and Key_Enter the one on the keypad. Other keys, and all keys
        // when there is no callback, go to the base class so that a parent can still use them.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _onTap)
            _onTap();
        else
            QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> _onTap;
};

// Sideways scrolling for a table, as high as its rows at the width it gets,
// measured again whenever the rows lay themselves out anew.
class OrderTableScroll : public QScrollArea {
public:
    explicit OrderTableScroll(QWidget* inner, QWidget* parent) : QScrollArea(parent)
    {
        // The scroll area takes ownership of inner here, which is why the table can create its
        // grid without a parent.
        setWidget(inner);
        inner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Queued so that the measure is taken once the grid has finished the layout in progress.
        // With this as context, the call is dropped if the scroller is destroyed first.
        if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
            QMetaObject::invokeMethod(this, [this] { _fit(); }, Qt::QueuedConnection);
        // The base class must see these events too: it watches the same widget to keep the scroll
        // range and the widget's size up to date.
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // A new width changes how the texts wrap, hence the height. The height set here can bring
        // another resize, which ends as soon as _fit finds nothing to change.
        _fit();
    }

private:
    // Sets the height to that of the rows at the present width, plus the horizontal bar when one
    // is needed, so the table never has to scroll up and down by itself.
    void _fit()
    {
        QWidget* inner = widget();
        if (!inner)
            return;
        // The grid is not squeezed below its minimum: with a viewport of 600 and a minimum of 900,
        // the height is measured at 900 and the rest is reached by scrolling.
        const int width = std::max(viewport()->width(), inner->minimumWidth());
        // heightForWidth accounts for wrapped labels. A widget without it gives 0 here, and the
        // minimum size hint then decides.
        const int rows = std::max(inner->hasHeightForWidth() ? inner->heightForWidth(width) : 0, inner->minimumSizeHint().height());
        // Room for the bar is added below the rows; otherwise it would take its height from the
        // last one.
        const int bar = inner->minimumWidth() > this->width() ? horizontalScrollBar()->sizeHint().height() : 0;
        // Setting the height only when it differs stops the chain of resize, measure and resize.
        if (height() != rows + bar)
            setFixedHeight(rows + bar);
    }
};

} // namespace

// The inputs are moved into _inputs before the body runs. The builders called below read that
// member, so they must not be called any earlier.
OrderReportContent::OrderReportContent(StatsOrderReportInputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("order-report"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(orderContentBold(QStringLiteral("Reporting des commandes"), TiskrelTextStyle::titleLarge, this));
    QLabel* lead = plainLabel(QStringLiteral("Consultez les commandes, organisez la préparation et imprimez vos rapports."), this);
    lead->setWordWrap(true);
    TiskrelTheme::setTextRole(lead, QStringLiteral("secondary"));
    heading->addWidget(lead);
    column->addLayout(heading);
    column->addWidget(_variantCards());
    column->addWidget(_periodPanel());
    column->addWidget(_reportPanel());
    column->addWidget(orderContentMuted(
        QStringLiteral("Les commandes annulées et retournées sont exclues. Les exports reprennent le rapport affiché."), this,
        "order-report-footnote"));
}

QString OrderReportContent::selected() const
{
    // A non-empty "report" filter wins, even when its key is not among the variants. In that case
    // no card is highlighted and the title shows the key itself.
    if (const std::optional<QString> chosen = orderContentValue(_inputs.query.filters, QStringLiteral("report")); chosen && !chosen->isEmpty())
        return *chosen;
    // Without a choice the first variant offered is taken, and "clients" when the list is empty,
    // so the result is empty only if that first variant has an empty key.
    return _inputs.reportVariants.isEmpty() ? QStringLiteral("clients") : _inputs.reportVariants.first().first;
}

// Gives the value the filter's box should show, restricted to what the filter offers. An empty
// result makes _periodPanel fall back to the first entry of the box.
QString OrderReportContent::_filterValue(const StatsFilter& filter) const
{
    QString value = orderContentValue(_inputs.query.filters, filter.key).value_or(QString());
    // No origin in the query means store orders, not every origin. Asking for every origin takes
    // the explicit value of everyOrigin().
    if (value.isEmpty() && filter.key == QLatin1String("source"))
        value = QStringLiteral("store_order");
    // A value the filter no longer offers, such as a category absent from the new period, is not
    // returned.
    if (orderContentValue(filter.options, value))
        return value;
    // This box has no "all" entry, so its first option stands in when the query names none or an
    // unknown one.
    if (filter.key == kOrderContentCategory && !filter.options.isEmpty())
        return filter.options.first().first;
    return QString();
}

// Going from 4 straight to 2 keeps four cards in full rows: one row of four, two rows of two, or a
// single column, but no three and one.
int OrderReportContent::variantColumns(int width) { return width >= 1000 ? 4 : width >= 330 ? 2 : 1; }
int OrderReportContent::fieldColumns(int width) { return width >= 650 ? 3 : width >= 440 ? 2 : 1; }
// The clamp keeps at least one column for an empty list and at most three: 2 figures give 2
// columns, 5 give 3. Below 360 pixels they are stacked.
int OrderReportContent::kpiColumns(int width, int count) { return width < 360 ? 1 : std::clamp(count, 1, 3); }

QList<std::pair<QString, StatsPeriod>> OrderReportContent::shortcuts(const QDateTime& now)
{
    // Calendar days: across a clock change a day is not 24 hours.
    const QDate today = now.date();
    // Both ends are local midnights, as in StatsPeriod::fromPreset; _periodPanel compares them
    // with == to find the active shortcut, so another time of day would break the match.
    const auto day = [](const QDate& date) { return QDateTime(date, QTime(0, 0)); };
    const auto custom = [&day](const QDate& from, const QDate& to) { return StatsPeriod{StatsPreset::custom, day(from), day(to)}; };
    // The last day is included, so one day has equal ends and seven days end at +6: from the 10th
    // to the 16th. The month goes through fromPreset and keeps its preset, while the other three
    // are custom.
    return {{QStringLiteral("Aujourd’hui"), custom(today, today)},
            {QStringLiteral("Demain"), custom(today.addDays(1), today.addDays(1))},
            {QStringLiteral("7 prochains jours"), custom(today, today.addDays(6))},
            {QStringLiteral("Ce mois"), StatsPeriod::fromPreset(StatsPreset::currentMonth, day(today))}};
}

QWidget* OrderReportContent::_variantCards()
{
    QWidget* grid = orderContentGrid(this, [](int width, int) { return variantColumns(width); }, 12, "order-report-variants");
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    const QString chosen = selected();
    for (const auto& [key, label] : _inputs.reportVariants) {
        // Stays null for a variant without an entry in kOrderVariantLooks; title, text and icon
        // below each have a fallback for that.
        const OrderVariantLook* look = nullptr;
        for (const OrderVariantLook& candidate : kOrderVariantLooks)
            if (key == QLatin1String(candidate.key))
                look = &candidate;
        const QString title = look ? QString::fromUtf8(look->title) : label;
        const QString text = look ? QString::fromUtf8(look->text) : QString();
        const bool isSelected = key == chosen;

        // The click comes long after this loop, so the lambda holds its own copies of the key and
        // the callback.
        const QString chosenKey = key;
        const auto onReport = _inputs.onReport;
        auto* card = new OrderVariantCard([onReport, chosenKey] {
            if (onReport)
                onReport(chosenKey);
        }, grid);
        card->setObjectName(QStringLiteral("order-report-variant-") + key);
        card->setProperty("selected", isSelected);
        // On screen the choice shows only by colour and border, so the accessible name says it in
        // words.
        card->setAccessibleName(title + (isSelected ? QStringLiteral(", sélectionné") : QString()));
        card->setAccessibleDescription(text);
        const QColor border = isSelected ? colors.primary : colors.outlineVariant;
        const QColor fill = isSelected ? colors.primaryContainer : colors.surface;
        // The object name is part of the selector, so it must be set before this line.
        // OrderVariantCard has no Q_OBJECT and its meta-object name is QFrame, so the QFrame#name
        // part is the one that matches. The QLabel rule lets the card's fill show through its
        // texts and keeps them unframed.
        card->setStyleSheet(QStringLiteral("OrderVariantCard, QFrame#%4 { background: %1; border: %2px solid %3; border-radius: 12px; }"
                                           " QLabel { background: transparent; border: none; }")
                                .arg(fill.name(), QString::number(isSelected ? 2 : 1), border.name(), card->objectName()));
        auto* inner = new QHBoxLayout(card);
        inner->setContentsMargins(14, 12, 14, 12);
        inner->setSpacing(12);
        // The colour is captured by value, and the icon's lambda ignores the palette it receives:
        // the icon follows the card's selection.
        const QColor ink = isSelected ? colors.primary : colors.onSurfaceVariant;
        inner->addWidget(new TiskrelIconLabel(QString::fromLatin1(look ? look->icon : "insights"), 24, [ink](const TiskrelColors&) { return ink; }, card),
                         0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(orderContentBold(title, TiskrelTextStyle::titleSmall, card));
        if (!text.isEmpty())
            texts->addWidget(orderContentMuted(text, card));
        inner->addLayout(texts, 1);
        grid->layout()->addWidget(card);
    }
    return grid;
}

QWidget* OrderReportContent::_periodPanel()
{
    QVBoxLayout* column = nullptr;
    QFrame* panel = _panel(this, "order-report-period", &column);
    column->addWidget(orderContentBold(QStringLiteral("Période et filtres"), TiskrelTextStyle::titleMedium, panel));

    auto* chipsHolder = new QWidget(panel);
    auto* chips = new TiskrelFlowLayout(chipsHolder, 8, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    int index = 0;
    for (const auto& [label, period] : shortcuts(_inputs.now)) {
        auto* chip = new TiskrelChoiceChip(label, chipsHolder);
        chip->setObjectName(QStringLiteral("order-report-shortcut-%1").arg(index++));
        // The dates decide, not the preset: a custom period from 1 to 30 June also lights "Ce
        // mois" when now falls in June.
        chip->setSelected(_inputs.query.period.start == period.start && _inputs.query.period.end == period.end);
        const auto onPeriod = _inputs.onPeriod;
        const StatsPeriod chosen = period;
        connect(chip, &TiskrelChoiceChip::chosen, this, [onPeriod, chosen] {
            if (onPeriod)
                onPeriod(chosen);
        });
        chips->addWidget(chip);
    }
    auto* free = new TiskrelChoiceChip(QStringLiteral("Dates libres"), chipsHolder);
    free->setObjectName(QStringLiteral("order-report-free-dates"));
    TiskrelTheme::keepFresh(free, [free] {
        // The icon is set from the event loop, after the code in progress; with the chip as
        // context, the call is dropped if the chip goes first.
        QMetaObject::invokeMethod(free, [free] {
            free->setIcon(materialIcon(QStringLiteral("date_range"), 16, TiskrelTheme::colors(free).onSurfaceVariant));
        }, Qt::QueuedConnection);
    });
    // Shared by this chip and the range button below: both open the same choice of dates.
    const auto onPickRange = _inputs.onPickRange;
    connect(free, &TiskrelChoiceChip::chosen, this, [onPickRange] {
        if (onPickRange)
            onPickRange();
    });
    chips->addWidget(free);
    column->addWidget(chipsHolder);

    // One grid holds the range button first and then the filters, so they wrap together as the
    // panel narrows.
    QWidget* fields = orderContentGrid(panel, [](int width, int) { return fieldColumns(width); }, 12, "order-report-fields");
    const QString periodText = orderContentDay(_inputs.query.period.start) + QStringLiteral(" – ") + orderContentDay(_inputs.query.period.end);
    auto* range = new QPushButton(periodText, fields);
    range->setObjectName(QStringLiteral("order-report-range"));
    range->setIcon(materialIcon(QStringLiteral("calendar_month"), 18, TiskrelTheme::colors(this).primary));
    range->setToolTip(QStringLiteral("Choisir la période"));
    connect(range, &QPushButton::clicked, this, [onPickRange] {
        if (onPickRange)
            onPickRange();
    });
    fields->layout()->addWidget(range);
    // The filters come with the report, so without one only the range button is shown. A report
    // present during loading still shows its filters, unlike its figures and tables.
    if (_inputs.report)
        for (const StatsFilter& filter : _inputs.report->filters) {
            auto* field = new QWidget(fields);
            auto* stack = new QVBoxLayout(field);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(4);
            stack->addWidget(orderContentMuted(filter.label, field));
            auto* box = new QComboBox(field);
            box->setObjectName(QStringLiteral("order-report-filter-") + filter.key);
            box->setAccessibleName(filter.label);
            box->setToolTip(plain_text::toolTip(filter.label));
            box->view()->setTextElideMode(Qt::ElideRight);
            // The width is based on 8 characters and not on the longest option, so a long shop or
            // category name cannot widen the grid; the list cuts it with an ellipsis.
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            box->setMinimumContentsLength(8);
            const bool category = filter.key == kOrderContentCategory;
            const bool origin = filter.key == QLatin1String("source");
            // With nothing to choose, the box says so and is disabled. When there are categories,
            // no "all" entry is added, which matches _filterValue.
            if (category && filter.options.isEmpty()) {
                box->addItem(QStringLiteral("Aucune catégorie sur cette période"), QString());
                box->setEnabled(false);
            } else if (filter.key == QLatin1String("store_uuid")) {
                // The empty value means no restriction by shop. _filterValue returns an empty
                // string when none is chosen, which leads to this entry.
                box->addItem(QStringLiteral("Tous les magasins"), QString());
            } else if (!category) {
                // Every origin is a choice of its own: an empty value would
                // fall back to the store orders.
                box->addItem(QStringLiteral("Toutes les origines"), origin ? everyOrigin() : QString());
            }
            // An option equal to everyOrigin() is skipped, since the entry added above already
            // stands for it and would appear twice.
            for (const auto& [value, label] : filter.options)
                if (!(origin && value == everyOrigin()))
                    box->addItem(label, value);
            // findData gives -1 for a value not in the box, and max turns that into the first
            // entry. If every origin is asked for but not listed as an option, _filterValue
            // returns an empty string and the box still lands on "Toutes les origines".
            box->setCurrentIndex(std::max(0, box->findData(_filterValue(filter))));
            const auto onFilter = _inputs.onFilter;
            const QString key = filter.key;
            // activated is sent only when the user chooses, so the setCurrentIndex above does not
            // call onFilter while the screen is being built.
            connect(box, &QComboBox::activated, this, [onFilter, key, box](int chosen) {
                if (onFilter)
                    onFilter(key, box->itemData(chosen).toString());
            });
            stack->addWidget(box);
            fields->layout()->addWidget(field);
        }
    column->addWidget(fields);
    column->addWidget(orderContentMuted(
        QStringLiteral("Dates de retrait / livraison. Si elles ne sont pas renseignées, la date de commande est utilisée."), panel));
    return panel;
}

QWidget* OrderReportContent::_reportPanel()
{
    QVBoxLayout* column = nullptr;
    QFrame* panel = _panel(this, "order-report-panel", &column);
    const TiskrelColors& colors = TiskrelTheme::colors(this);

    auto* header = new QWidget(panel);
    auto* flow = new TiskrelFlowLayout(header, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const QString chosen = selected();
    // The title takes the variant's own label, not the shorter title of the cards, and falls back
    // to the key when the variant is unknown.
    QLabel* title = orderContentBold(orderContentValue(_inputs.reportVariants, chosen).value_or(chosen), TiskrelTextStyle::titleLarge, header,
                                     "order-report-title");
    flow->addWidget(title);
    // An empty callback leaves its button visible but disabled, so an export is turned off by
    // leaving its input unset. The lambda keeps a copy of the callback, and the connection ends
    // with the button.
    const auto action = [](QPushButton* button, const std::function<void()>& run) {
        button->setEnabled(bool(run));
        if (run)
            QObject::connect(button, &QPushButton::clicked, button, [run] { run(); });
    };
    auto* excel = new QPushButton(materialIcon(QStringLiteral("grid_on"), 18, colors.primary), QStringLiteral("Excel"), header);
    excel->setObjectName(QStringLiteral("order-report-excel"));
    TiskrelTheme::setVariant(excel, QStringLiteral("outlined"));
    action(excel, _inputs.onExportExcel);
    flow->addWidget(excel);
    auto* pdf = new QPushButton(materialIcon(QStringLiteral("picture_as_pdf"), 18, colors.onPrimary), QStringLiteral("Télécharger PDF"), header);
    pdf->setObjectName(QStringLiteral("order-report-pdf"));
    TiskrelTheme::setVariant(pdf, QStringLiteral("filled"));
    action(pdf, _inputs.onExportPdf);
    flow->addWidget(pdf);
    auto* csv = new QPushButton(materialIcon(QStringLiteral("description"), 20, colors.onSurfaceVariant), QString(), header);
    csv->setObjectName(QStringLiteral("order-report-csv"));
    csv->setToolTip(QStringLiteral("Exporter en CSV"));
    // This button has only an icon, so a screen reader depends on this name.
    csv->setAccessibleName(QStringLiteral("Exporter en CSV"));
    TiskrelTheme::setVariant(csv, QStringLiteral("icon"));
    action(csv, _inputs.onExportCsv);
    flow->addWidget(csv);
    column->addWidget(header);

    if (_inputs.exportNotice)
        column->addWidget(orderContentMuted(*_inputs.exportNotice, panel, "order-report-notice"));
    if (_inputs.report && _inputs.report->scopeLabel)
        column->addWidget(orderContentMuted(*_inputs.report->scopeLabel, panel, "order-report-scope"));

    // Figures are held back during loading, as they may belong to the previous query; the export
    // notice and the scope line above are not.
    if (_inputs.report && !_inputs.loading) {
        const QList<StatsKpi>& kpis = _inputs.report->kpis;
        // The layout calls its rule again at each new width, after this method has returned, so
        // the count is captured by value.
        const int count = int(kpis.size());
        QWidget* tiles = orderContentGrid(panel, [count](int width, int) { return kpiColumns(width, count); }, 10, "order-report-kpis");
        for (const StatsKpi& kpi : kpis) {
            auto* tile = new QFrame(tiles);
            tile->setObjectName(QStringLiteral("order-report-kpi"));
            TiskrelTheme::setRole(tile, QStringLiteral("statTile"));
            auto* stack = new QVBoxLayout(tile);
            stack->setContentsMargins(12, 10, 12, 10);
            stack->setSpacing(2);
            stack->addWidget(orderContentMuted(kpi.label, tile));
            // QFont::setFeature exists from Qt 6.7 on; with an older Qt the bold font is used with
            // its ordinary digits.
            QFont figures = TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
            figures.setFeature(QFont::Tag("tnum"), 1); // figures of equal width
#endif
            QLabel* value = plainLabel(kpi.value, tile, "order-report-kpi-value");
            value->setFont(figures);
            value->setWordWrap(true); // a large amount in a narrow tile goes on two lines
            stack->addWidget(value);
            tiles->layout()->addWidget(tile);
        }
        column->addWidget(tiles);
    }

    if (_inputs.loading) {
        auto* busy = new QProgressBar(panel);
        busy->setObjectName(QStringLiteral("order-report-loading"));
        // An empty range makes the bar a moving busy sign, as no progress is known.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(48, 4);
        column->addWidget(busy, 0, Qt::AlignHCenter);
    } else if (_inputs.report) {
        const QList<StatsTable>& tables = _inputs.report->tables;
        // none_of is true on an empty list, so a report without tables shows the same message as
        // one whose tables have no rows.
        const bool empty = std::none_of(tables.begin(), tables.end(), [](const StatsTable& table) { return !table.rows.isEmpty(); });
        if (empty) {
            auto* state = new QWidget(panel);
            state->setObjectName(QStringLiteral("order-report-empty"));
            auto* stack = new QVBoxLayout(state);
            stack->setContentsMargins(0, 24, 0, 24);
            stack->setSpacing(6);
            stack->addWidget(new TiskrelIconLabel(QStringLiteral("event"), 36, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, state),
                             0, Qt::AlignHCenter);
            QLabel* none = orderContentBold(QStringLiteral("Aucune commande sur cette période."), TiskrelTextStyle::titleSmall, state);
            none->setAlignment(Qt::AlignHCenter);
            stack->addWidget(none);
            QLabel* hint = orderContentMuted(QStringLiteral("Essayez une autre période ou élargissez les filtres."), state);
            hint->setAlignment(Qt::AlignHCenter);
            stack->addWidget(hint);
            column->addWidget(state);
        } else {
            // Reached when at least one table has rows; the empty ones among them are left out,
            // title included.
            for (const StatsTable& table : tables)
                if (!table.rows.isEmpty())
                    column->addWidget(new _ReportTable(table, panel));
        }
    }
    return panel;
}

// ---- one table

bool _ReportTable::numericColumn(const QString& title)
{
    // A word anywhere in the title is enough, with case respected: "Total TTC" matches,
    // "Sous-total" does not. The list is read as UTF-8 because of the accent in "Qté".
    for (const char* word : {"Qté", "Total", "Montant", "P.U."})
        if (title.contains(QString::fromUtf8(word)))
            return true;
    // Compared whole, so a longer title that merely contains these words stays aligned to the
    // left.
    return title == QStringLiteral("À préparer");
}

_ReportTable::_ReportTable(const StatsTable& table, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("order-report-table"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    column->addWidget(orderContentBold(table.title, TiskrelTextStyle::titleSmall, this, "order-report-table-title"));
    if (table.subtitle)
        column->addWidget(orderContentMuted(*table.subtitle, this, "order-report-table-subtitle"));

    const TiskrelColors& colors = TiskrelTheme::colors(this);
    // Created without a parent: OrderTableScroll takes it over below, once its cells are in place.
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("order-report-grid"));
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(0);
    cells->setVerticalSpacing(0);
    // Builds a heading or a data cell. It captures by reference, which holds because it is called
    // only within this constructor.
    const auto cell = [&](const QString& text, int row, int col, bool heading) {
        QLabel* label = plainLabel(text, grid, heading ? "order-report-heading" : "order-report-cell");
        label->setWordWrap(true);
        label->setContentsMargins(10, 6, 10, 6);
        // Short texts keep one line; long ones wrap from 220 pixels on.
        const int natural = QFontMetrics(heading ? TiskrelTheme::font(TiskrelTextStyle::labelMedium, QFont::Bold) : label->font())
                                .horizontalAdvance(text) + 24;
        // The natural width includes the two side margins of 10 and 4 pixels to spare. A text of
        // 30 pixels gets 54, one of 300 would need 324 and is held to 220, where it wraps.
        label->setMinimumWidth(std::clamp(natural, 48, 220));
        // Decided by the column's title for headings and data alike, so a heading sits on the same
        // side as its figures.
        const bool numeric = numericColumn(table.columns.value(col));
        label->setAlignment((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        label->setProperty("numeric", numeric);
        if (heading) {
            label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium, QFont::Bold));
            label->setStyleSheet(QStringLiteral("background: %1;").arg(colors.surfaceContainerHigh.name()));
        } else {
            label->setStyleSheet(QStringLiteral("border-bottom: 1px solid %1;").arg(colors.outlineVariant.name()));
        }
        cells->addWidget(label, row, col);
    };
    // Headings take row 0 of the grid, which is why the data rows are placed at r + 1.
    for (int c = 0; c < table.columns.size(); ++c)
        cell(table.columns[c], 0, c, true);
    // The columns set the width of each row: value(c) gives an empty text where a row is short,
    // and cells beyond the last column are not shown.
    for (int r = 0; r < table.rows.size(); ++r)
        for (int c = 0; c < table.columns.size(); ++c)
            cell(table.rows[r].cells.value(c), r + 1, c, false);

    // Must come after the cells, since the hint adds up their minimum widths. OrderTableScroll
    // reads this minimum to decide when to scroll sideways and to reserve room for the bar.
    grid->setMinimumWidth(grid->minimumSizeHint().width());
    auto* scroll = new OrderTableScroll(grid, this);
    scroll->setObjectName(QStringLiteral("order-report-table-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the grid widen to fill the viewport; below the minimum set above it keeps its width and
    // the horizontal bar appears.
    scroll->setWidgetResizable(true);
    // The scroller is always made as high as its rows, so a vertical bar would only take width
    // from the table.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A first height for the layout to work with; _fit replaces it once the real width is known
    // and the texts have wrapped.
    scroll->setFixedHeight(grid->sizeHint().height());
    column->addWidget(scroll);
}
