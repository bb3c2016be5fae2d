/*
 * Shows stock levels as a filtered, paged list, beside a second tab for damaged goods; the page
 * keeps one tab alive at a time and builds it anew on each switch. In the levels tab the filter
 * controls write to fields, then _reload asks the list again, and _page turns those fields into a
 * request. _row draws each answer, with an inline quantity editor once a single depot is chosen. A
 * click on a row fetches its stock per depot and opens a sheet with one editor per depot, and the
 * list reloads afterwards if something was saved there.
 */
#include "stock/screens/stock_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/plain_label.h"
#include "core/ui/section_tabs.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/error_view.h"
#include "core/widgets/product_section.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/workspace.h"
#include "products/services/category_tree.h"
#include "stock/screens/damaged_goods_tab.h"
#include "stock/screens/quick_stock_editor.h"
#include "stock/screens/scan_card.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

QColor stockLevelMuted(const TiskrelColors& colors) { return colors.onSurfaceVariant; }

// Text that does not parse, and an infinite or NaN figure, count as 0, which stockLevelTone then
// treats as out of stock.
double stockLevelNumber(const Json& value)
{
    bool ok = false;
    const double number = json::textOf(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0;
}

// The key names are parameters because the two sources differ: list rows use names ending in
// "_quantity", the depot records of the sheet use the bare names.
double stockLevelReserved(const Json& row, const char* customer, const char* transfer)
{
    return stockLevelNumber(json::at(row, customer)) + stockLevelNumber(json::at(row, transfer));
}

// The order of the tests matters: nothing available wins over reservations. With 0 available and 4
// reserved the row is danger, with 6 available and 4 reserved it is warning, and with 6 available
// and none reserved it is success.
DetailTone stockLevelTone(const Json& row)
{
    if (stockLevelNumber(json::at(row, "available_quantity")) <= 0)
        return DetailTone::danger;
    if (stockLevelReserved(row, "reserved_customer_quantity", "reserved_transfer_quantity") > 0)
        return DetailTone::warning;
    return DetailTone::success;
}

// Accepts a boolean or a number, where 0 means inactive. A depot whose field has another type or
// is absent counts as active, so it stays in the filters.
bool stockLevelDepotActive(const Json& depot)
{
    const Json& active = json::at(depot, "active");
    if (active.is_boolean())
        return active.get<bool>();
    if (active.is_number())
        return active.get<double>() != 0;
    return true;
}

// Adds the caption first and the figure under it, to a layout the caller has already placed.
// Without a colour the figure keeps the theme's own.
QLabel* stockLevelFigure(const QString& label, const QString& value, std::optional<QColor> colour, QVBoxLayout* into)
{
    QLabel* caption = plainLabel(label);
    caption->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    QLabel* figure = plainLabel(value);
    figure->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    if (colour)
        figure->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    into->addWidget(caption);
    into->addWidget(figure);
    return figure;
}

// A stock row: the figure columns from 640 pixels, the available figure alone below.
class StockLevelRow : public ScanCard {
public:
    using ScanCard::ScanCard;
    // Both are filled in by _row after construction and may stay null: a row with the quick editor
    // has no narrow variant. resizeEvent tests them for that reason.
    QWidget* wide = nullptr;
    QWidget* narrow = nullptr;
    static constexpr int kWideFrom = 640;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // At 640 pixels the columns show, at 639 they give way to the narrow figure. A row with
        // the quick editor just loses its columns, and the editor stays.
        const bool isWide = event->size().width() >= kWideFrom;
        if (wide)
            wide->setVisible(isWide);
        if (narrow)
            narrow->setVisible(!isWide);
        ScanCard::resizeEvent(event);
    }
};

// The stock of one product per depot, 80 % of the window high when the
// window allows.
class StockLevelSheet : public FocusDialog {
public:
    StockLevelSheet(const QString& title, QWidget* body) : FocusDialog(title, body, {}, 760) {}
    int heightForWidth(int width) const override
    {
        const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr;
        // Takes the larger of the two heights: in a window 900 pixels high the sheet asks for at
        // least 720, and a body that needs 800 still gets 800. Without a parent the dialog's own
        // height stands.
        return std::max(FocusDialog::heightForWidth(width), top ? int(top->height() * 0.8) : 0);
    }
};

} // namespace

// ---- the page

StockPage::StockPage(int initialTab, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Stock"), nullptr, parent), _tab(std::clamp(initialTab, 0, 1))
{
    setObjectName(QStringLiteral("stock-page"));
    setIcon(QStringLiteral("warehouse"));
    auto* inner = new QWidget;
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    _tabs = new TiskrelSectionTabs({{QStringLiteral("Stock actuel"), QStringLiteral("inventory_2"), QStringLiteral("inventory_2")},
                                    {QStringLiteral("Abîmés"), QStringLiteral("broken_image"), QStringLiteral("broken_image")}},
                                   _tab, [this](int index) { _select(index); });
    _column->addWidget(_tabs);
    setBody(new TiskrelWorkspace(inner, 1240));
    // Builds the first tab. _select does not return early here although the index equals _tab,
    // because _current is still null.
    _select(_tab);
}

// Created at first use and then shared by the tabs to come; the reference stays valid as long as
// the page.
GestionService& StockPage::_service()
{
    if (!_gestion)
        _gestion.emplace();
    return *_gestion;
}

// Swaps the tab's content. Choosing the tab already shown does nothing, so its search, filters and
// scroll position survive a second click.
void StockPage::_select(int index)
{
    if (_current && index == _tab)
        return;
    _tab = std::clamp(index, 0, 1);
    _tabs->setSelectedIndex(_tab);
    // Each tab starts afresh.
    if (_current) {
        // Hidden at once because deleteLater waits for the event loop, and until then the old tab
        // would share the column with the new one.
        _current->hide();
        _current->deleteLater();
    }
    if (_tab == 0)
        _current = new StockLevels(_service());
    else
        _current = new DamagedGoods(_service());
    _column->addWidget(_current, 1);
}

// ---- the stock levels tab

StockLevels::StockLevels(GestionService gestion, QWidget* parent) : QWidget(parent), _gestion(std::move(gestion))
{
    setObjectName(QStringLiteral("stock-levels"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);

    auto* searchRow = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("stock-search"));
    _search->setPlaceholderText(QStringLiteral("Produit, référence ou code-barres"));
    _search->addAction(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors().onSurfaceVariant), QLineEdit::LeadingPosition);
    auto* clear = new QPushButton;
    clear->setObjectName(QStringLiteral("stock-search-clear"));
    clear->setToolTip(QStringLiteral("Effacer la recherche"));
    tiskrelSetButtonIcon(clear, QStringLiteral("close"), 18, stockLevelMuted);
    auto* refresh = new QPushButton;
    refresh->setObjectName(QStringLiteral("stock-refresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    refresh->setAccessibleName(QStringLiteral("Actualiser"));
    tiskrelSetButtonIcon(refresh, QStringLiteral("refresh"), 18, stockLevelMuted);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(clear);
    searchRow->addWidget(refresh);
    column->addLayout(searchRow);
    // Single shot and restarted by each edit, so a burst of typing leads to one reload, after the
    // last key.
    _searchTimer.setSingleShot(true);
    connect(&_searchTimer, &QTimer::timeout, this, &StockLevels::_reload);
    // textEdited reports the user's typing and not setText or clear, which is why the clear button
    // below reloads by itself.
    connect(_search, &QLineEdit::textEdited, this, [this] { _searchTimer.start(kStockSearchDelay.ms()); });
    connect(clear, &QPushButton::clicked, this, [this] {
        // Stops a search still waiting from the typing; it would reload a second time with the
        // same empty text.
        _searchTimer.stop();
        _search->clear();
        _reload();
    });
    connect(refresh, &QPushButton::clicked, this, &StockLevels::_reload);

    _chipsBox = new QScrollArea;
    auto* chipsScroll = static_cast<QScrollArea*>(_chipsBox);
    chipsScroll->setObjectName(QStringLiteral("stock-warehouses"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setWidgetResizable(true);
    auto* chipsRow = new QWidget;
    _chips = new QHBoxLayout(chipsRow);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(8);
    chipsScroll->setWidget(chipsRow);
    chipsScroll->setFixedHeight(48);
    // Stays hidden until _redrawFilters has depots to show.
    chipsScroll->hide();
    column->addWidget(_chipsBox);
    // Filters that did not come (the depots, categories or brands) say so and can be asked again.
    _filtersFailure = new ErrorView(ErrorView::Form::row, QString(), [this] { launch(this, _loadFilters()); });
    _filtersFailure->withKeys(QStringLiteral("stock-filters-failure"), QStringLiteral("stock-filters-retry"),
                              QStringLiteral("stock-filters-message"));
    _filtersFailure->hide();
    column->addWidget(_filtersFailure);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    // The order of the segments is a contract: _setAvailability reads 1 as low, 2 as out and 3 as
    // reserved, and _redrawFilters maps the flags back to the same numbers.
    _availability = new ProductSegments({{QStringLiteral("Tous"), QStringLiteral("stock-availability-all")},
                                         {QStringLiteral("Stock bas"), QStringLiteral("stock-availability-low")},
                                         {QStringLiteral("Rupture"), QStringLiteral("stock-availability-out")},
                                         {QStringLiteral("Réservés"), QStringLiteral("stock-availability-reserved")}},
                                        0, [this](int index) { _setAvailability(index); });
    _availability->setObjectName(QStringLiteral("stock-availability"));
    _categoryChip = new TiskrelChoiceChip(QStringLiteral("Toutes les catégories"));
    _categoryChip->setObjectName(QStringLiteral("stock-filter-category"));
    tiskrelSetButtonIcon(_categoryChip, QStringLiteral("account_tree"), 18, stockLevelMuted);
    connect(_categoryChip, &TiskrelChoiceChip::chosen, this, [this] { launch(this, _pickCategory()); });
    _categoryClear = new QPushButton;
    _categoryClear->setObjectName(QStringLiteral("stock-filter-category-clear"));
    _categoryClear->setToolTip(QStringLiteral("Effacer"));
    tiskrelSetButtonIcon(_categoryClear, QStringLiteral("close"), 16, stockLevelMuted);
    // The filters are redrawn before the reload so that the chip's label and this button follow
    // the emptied category.
    connect(_categoryClear, &QPushButton::clicked, this, [this] {
        _category.reset();
        _redrawFilters();
        _reload();
    });
    _brandBox = new QComboBox;
    _brandBox->setObjectName(QStringLiteral("stock-filter-brand"));
    _brandBox->setToolTip(QStringLiteral("Marque"));
    _brandBox->setAccessibleName(QStringLiteral("Marque"));
    _brandBox->setFixedWidth(240);
    // activated comes from a choice by the user, not from setCurrentIndex, so refilling the box in
    // _redrawFilters does not trigger a reload.
    connect(_brandBox, &QComboBox::activated, this, [this](int index) {
        bool ok = false;
        const qint64 id = _brandBox->itemData(index).toLongLong(&ok);
        // The first entry, "Toutes les marques", carries no data; its invalid value becomes no
        // brand filter.
        _setBrand(ok && _brandBox->itemData(index).isValid() ? std::optional<qint64>(id) : std::nullopt);
    });
    filters->addWidget(_availability);
    filters->addWidget(_categoryChip);
    filters->addWidget(_categoryClear);
    filters->addWidget(_brandBox);
    filters->addStretch(1);
    column->addLayout(filters);

    // The list calls back into this tab: _page for the data of a page, _row for the widget of each
    // record, countLabel for the total.
    _list = new PagedList([this](int page) { return _page(page); }, [this](const Json& row, QWidget* parent) { return _row(row, parent); },
                          QStringLiteral("Aucun produit."), &StockLevels::countLabel);
    _list->setObjectName(QStringLiteral("stock-levels-list"));
    column->addWidget(_list, 1);
    // Runs once every filter widget exists, since it writes to all of them; the depots, categories
    // and brands are still empty and arrive through _loadFilters.
    _redrawFilters();
    launch(this, _loadFilters());
}

StockLevels::~StockLevels() { _searchTimer.stop(); }

StockService& StockLevels::_stock()
{
    if (!_stockService)
        _stockService.emplace();
    return *_stockService;
}

QString StockLevels::_quantity(const Json& value) { return stockQuantityText(value); }

// The plural begins at 2, as French has it: "0 produit", "1 produit", "2 produits".
QString StockLevels::countLabel(qint64 total)
{
    return QString::number(total) + QStringLiteral(" produit") + (total >= 2 ? QStringLiteral("s") : QString());
}

// Built on stockLevelTone, so the word under the figure and the colour of the figure cannot
// disagree.
QString StockLevels::statusLabel(const Json& row)
{
    switch (stockLevelTone(row)) {
    case DetailTone::danger:
        return QStringLiteral("Rupture");
    case DetailTone::warning:
        return QStringLiteral("Réservé");
    default:
        return QStringLiteral("Disponible");
    }
}

QString StockLevels::depotLabel(const Json& depot)
{
    const QString name = json::text(depot, "name");
    // Drops the first 6 characters, the length of the prefix with its space: "Stock Lyon" becomes
    // "Lyon".
    return name.startsWith(QStringLiteral("Stock ")) ? name.mid(6) : name;
}

// The records of the answer come first and in their order, then a record of zeros for each given
// depot the answer does not mention, so that stock can be entered there too. Web shops are not
// filled in. With depots 1 and 2, a web shop 3, and an answer naming 1, the result is 1 and a zero
// record for 2.
QList<Json> StockLevels::sheetRecords(const Json& answer, const QList<Json>& depots)
{
    QList<Json> records;
    if (const Json& list = json::at(answer, "warehouses"); list.is_array())
        for (const Json& entry : list)
            if (entry.is_object())
                records << entry;
    for (const Json& depot : depots) {
        if (json::text(depot, "type") == u"webshop")
            continue;
        const QString id = json::textOf(json::at(depot, "id"));
        // The ids are compared as text, which spares both sides a conversion to a number.
        const bool known = std::any_of(records.cbegin(), records.cend(),
                                       [&id](const Json& record) { return json::textOf(json::at(record, "warehouse_id")) == id; });
        if (known)
            continue;
        // Uses the same keys as the depot records of the answer, so the sheet and its editors read
        // both kinds alike.
        Json zero{{"warehouse_id", json::at(depot, "id")}, {"warehouse_name", json::at(depot, "name")},
                  {"warehouse_code", json::at(depot, "code")}, {"warehouse_type", json::at(depot, "type")}};
        for (const char* key : {"physical", "available", "reserved_customer", "reserved_transfer", "in_transit", "unsellable"})
            zero[key] = 0;
        records << zero;
    }
    return records;
}

// Loads the depots, then the categories and brands, in two separate attempts: a failure of the
// first does not keep the second from being tried. The first error met is the one shown, and the
// retry button runs the whole method again.
QCoro::Task<void> StockLevels::_loadFilters()
{
    // The tab can be destroyed during a wait, when the user changes tab for instance, so self is
    // tested after waiting and before a member is touched.
    QPointer<StockLevels> self(this);
    _filtersFailure->hide();
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<Json>> asking = _stock().warehouses();
        const QList<Json> all = co_await std::move(asking);
        if (!self)
            co_return;
        _depots.clear();
        for (const Json& depot : all)
            if (stockLevelDepotActive(depot))
                _depots << depot;
        _redrawFilters();
        // With one active depot there is nothing to choose, so it is selected at once, which also
        // brings the quick editor into the rows. A depot already chosen, as on a retry, is left
        // alone.
        if (_depots.size() == 1 && !_depot)
            _selectDepot(json::textOf(json::at(_depots.first(), "id")).toLongLong());
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        failure = settingsError(error);
    }
    QList<Json> categories;
    QList<Json> brands;
    try {
        // Both requests are created before either is awaited, so that the second need not wait for
        // the first to finish.
        QCoro::Task<QList<Json>> askCategories = _stock().categories();
        QCoro::Task<QList<Json>> askBrands = _stock().brands();
        categories = co_await std::move(askCategories);
        brands = co_await std::move(askBrands);
    } catch (const std::exception& error) {
        // The two lists are kept or dropped together: if the brands fail, categories already
        // received are emptied as well.
        categories.clear();
        brands.clear();
        if (!failure)
            failure = settingsError(error);
    }
    // Stands after the catch because both outcomes pass here, and the tab may have gone in either.
    if (!self)
        co_return;
    _categories = categories;
    _brands = brands;
    _redrawFilters();
    if (failure) {
        _filtersFailure->setMessage(QStringLiteral("Les filtres n’ont pas pu être chargés : ") + *failure);
        _filtersFailure->show();
    }
}

// Brings the chips, segments, category chip and brand box in line with the fields. It does not
// reload the list; callers that changed a filter do so themselves.
void StockLevels::_redrawFilters()
{
    while (QLayoutItem* item = _chips->takeAt(0)) {
        // Deferred, because this often runs inside the click of one of these very chips, through
        // _selectDepot; deleting it on the spot would destroy the sender during its own signal.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    _chipsBox->setVisible(!_depots.isEmpty());
    if (!_depots.isEmpty()) {
        auto* all = new TiskrelChoiceChip(QStringLiteral("Tous les entrepôts"));
        all->setObjectName(QStringLiteral("stock-warehouse-null"));
        all->setSelected(!_depot);
        connect(all, &TiskrelChoiceChip::chosen, this, [this] { _selectDepot(std::nullopt); });
        _chips->addWidget(all);
        for (const Json& depot : _depots) {
            const QString id = json::textOf(json::at(depot, "id"));
            auto* chip = new TiskrelChoiceChip(depotLabel(depot));
            chip->setObjectName(QStringLiteral("stock-warehouse-") + id);
            const QString type = json::text(depot, "type");
            tiskrelSetButtonIcon(chip, type == u"webshop" ? QStringLiteral("storefront") : type == u"store" ? QStringLiteral("store")
                                                                                                           : QStringLiteral("warehouse"),
                                 16, stockLevelMuted);
            // Compared as text with the depot's id, like the brand below; with no depot chosen the
            // "Tous les entrepôts" chip is the selected one.
            chip->setSelected(_depot && QString::number(*_depot) == id);
            const qint64 value = id.toLongLong();
            connect(chip, &TiskrelChoiceChip::chosen, this, [this, value] { _selectDepot(value); });
            _chips->addWidget(chip);
        }
        _chips->addStretch(1);
    }

    // The reverse of _setAvailability, with 0 when no flag is set.
    _availability->setSelectedIndex(_outOfStock ? 2 : _lowStock ? 1 : _reserved ? 3 : 0);

    QString label = QStringLiteral("Toutes les catégories");
    // The label is the category's path in the tree. If the loaded categories do not hold the
    // chosen id, the general label remains, while the chip stays selected and can be cleared, as
    // the filter still applies.
    if (_category) {
        QList<ProductRef> refs;
        for (const Json& category : _categories)
            refs << ProductRef::fromJson(category);
        const products::CategoryTree tree(refs);
        if (tree.contains(*_category))
            label = tree.path(*_category);
    }
    _categoryChip->setText(label);
    _categoryChip->setSelected(bool(_category));
    _categoryClear->setVisible(bool(_category));

    _brandBox->clear();
    _brandBox->addItem(QStringLiteral("Toutes les marques"));
    // Index 0 is the entry for all brands, so the first brand sits at 1. A chosen brand that is
    // not in the list falls back to 0.
    int shown = 0;
    for (const Json& brand : _brands) {
        const QString id = json::textOf(json::at(brand, "id"));
        const QString name = json::text(brand, "name");
        // The name is cut at 200 pixels to fit the box, fixed at 240. The id travels as item data,
        // so the shortened text is never read back.
        _brandBox->addItem(_brandBox->fontMetrics().elidedText(name, Qt::ElideRight, 200), id.toLongLong());
        if (_brand && QString::number(*_brand) == id)
            shown = _brandBox->count() - 1;
    }
    _brandBox->setCurrentIndex(shown);
}

// Does nothing while the list is not visible. A filter changed in that time is not lost, as _page
// reads the fields afresh at its next call.
void StockLevels::_reload()
{
    if (!_list || !_list->isVisible())
        return;
    launch(_list, _list->reload());
}

// An empty value means all depots. The reload also rebuilds the rows, which carry the quick editor
// when a depot is chosen and the physical column when none is.
void StockLevels::_selectDepot(std::optional<qint64> depot)
{
    _depot = depot;
    _redrawFilters();
    _reload();
}

// At most one of the three flags is set; segment 0 clears them all.
void StockLevels::_setAvailability(int segment)
{
    _lowStock = segment == 1;
    _outOfStock = segment == 2;
    _reserved = segment == 3;
    _reload();
}

void StockLevels::_setBrand(std::optional<qint64> brand)
{
    _brand = brand;
    _reload();
}

// Three outcomes: a dialog closed without an answer leaves the filter as it was, an empty choice
// removes it, and otherwise the first id becomes the filter.
QCoro::Task<void> StockLevels::_pickCategory()
{
    // Without categories, before they arrive or after a failed load, there is nothing to pick and
    // the click has no effect.
    if (_categories.isEmpty())
        co_return;
    QList<ProductRef> refs;
    for (const Json& category : _categories)
        refs << ProductRef::fromJson(category);
    QList<qint64> selected;
    if (_category)
        selected << *_category;
    // The catalogue's picker, one choice; the products area registers it.
    const PageArgs args{{QStringLiteral("categories"), QVariant::fromValue(refs)},
                        {QStringLiteral("selected"), QVariant::fromValue(selected)},
                        {QStringLiteral("single"), true}};
    QCoro::Task<QVariant> picking = PageRegistry::showDialog(QStringLiteral("CategoryPicker"), this, args);
    const QVariant chosen = co_await guarded(this, std::move(picking));
    if (!chosen.isValid())
        co_return;
    const QList<qint64> ids = chosen.value<QList<qint64>>();
    _category = ids.isEmpty() ? std::nullopt : std::optional<qint64>(ids.first());
    _redrawFilters();
    _reload();
}

// Builds the request from the fields as they stand at the call, so each page follows the search
// text and filters of that moment. Filters that are not set are left at the default of
// GestionStockFilter.
QCoro::Task<PagedResult> StockLevels::_page(int page)
{
    GestionStockFilter filter;
    if (_depot)
        filter.warehouseId = QString::number(*_depot);
    if (_category)
        filter.categoryId = QString::number(*_category);
    if (_brand)
        filter.brandId = QString::number(*_brand);
    filter.hasReservation = _reserved;
    filter.lowStock = _lowStock;
    filter.outOfStock = _outOfStock;
    filter.page = page;
    QCoro::Task<Json> asking = _gestion.stockLevels(_search->text(), filter);
    const Json answer = co_await std::move(asking);
    co_return PagedResult::fromResponse(answer);
}

// The record of the chosen depot, which decides in _row whether the quick editor appears. There is
// none with all depots shown, where a physical quantity would not belong to one depot, nor when
// the chosen id is missing from the active depots.
std::optional<Json> StockLevels::_quickWarehouse() const
{
    if (!_depot)
        return std::nullopt;
    for (const Json& depot : _depots)
        if (json::textOf(json::at(depot, "id")) == QString::number(*_depot))
            return depot;
    return std::nullopt;
}

QWidget* StockLevels::_row(const Json& row, QWidget* parent)
{
    const QString rowId = json::textOf(json::at(row, "id"));
    auto* card = new StockLevelRow(QStringLiteral("stock-row-") + rowId, parent);
    const TiskrelColors& colors = TiskrelTheme::colors(parent);
    // StockLevelRow has no Q_OBJECT of its own, so a style sheet knows it as ScanCard, which the
    // second selector matches. The object name confines the background and border to this card;
    // without it they could reach child widgets.
    card->setStyleSheet(QStringLiteral("StockLevelRow#stock-row-%1, ScanCard#stock-row-%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                            .arg(rowId, colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
    const DetailTone tone = stockLevelTone(row);
    const QColor toneColour = detailToneColors(tone, colors).foreground;
    const Json& available = json::at(row, "available_quantity");
    const double reserved = stockLevelReserved(row, "reserved_customer_quantity", "reserved_transfer_quantity");
    const std::optional<Json> quick = _quickWarehouse();

    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);
    line->addWidget(new DetailIconBadge(stockLevelNumber(available) <= 0 ? QStringLiteral("remove_shopping_cart") : QStringLiteral("inventory_2"),
                                        tone, 34));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = plainLabel(json::text(row, "name"));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    name->setWordWrap(true);
    // Room for two lines plus 2 pixels: with a line spacing of 18 the name stops at 38 pixels, and
    // a longer one is clipped, so the rows keep a similar height.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    const std::optional<QString> sku = json::optText(row, "sku");
    QLabel* reference = plainLabel(sku ? *sku : QStringLiteral("Sans référence"));
    reference->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(reference, QStringLiteral("secondary"));
    texts->addWidget(name);
    texts->addWidget(reference);
    line->addLayout(texts, 1);

    auto* wide = new QWidget;
    auto* columns = new QHBoxLayout(wide);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // Fixed widths keep the figures of successive rows aligned under one another whatever their
    // number of digits.
    const auto addColumn = [columns](const QString& label, const QString& value, std::optional<QColor> colour) {
        auto* box = new QWidget;
        box->setFixedWidth(92);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(0);
        stockLevelFigure(label, value, colour, boxColumn);
        columns->addWidget(box);
    };
    // With the quick editor the physical quantity already stands in its field, so the column would
    // show it twice.
    if (!quick)
        addColumn(QStringLiteral("Physique"), _quantity(json::at(row, "physical_quantity")), std::nullopt);
    addColumn(QStringLiteral("Réservé"), stockQuantityText(reserved), std::nullopt);
    addColumn(QStringLiteral("Disponible"), _quantity(available), toneColour);
    // Shown for goods actually on the way, which leaves most of the width to the name otherwise.
    if (stockLevelNumber(json::at(row, "in_transit_quantity")) != 0)
        addColumn(QStringLiteral("Transit"), _quantity(json::at(row, "in_transit_quantity")), std::nullopt);
    line->addWidget(wide);
    card->wide = wide;
    if (!quick) {
        auto* narrow = new QWidget;
        auto* narrowColumn = new QVBoxLayout(narrow);
        narrowColumn->setContentsMargins(0, 0, 0, 0);
        narrowColumn->setSpacing(0);
        QLabel* figure = plainLabel(_quantity(available));
        figure->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
        figure->setStyleSheet(QStringLiteral("color: %1;").arg(toneColour.name()));
        figure->setAlignment(Qt::AlignRight);
        QLabel* status = plainLabel(statusLabel(row));
        status->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
        status->setAlignment(Qt::AlignRight);
        narrowColumn->addWidget(figure);
        narrowColumn->addWidget(status);
        line->addWidget(narrow);
        card->narrow = narrow;
        // Starts hidden; the card's first resizeEvent decides between this and the columns.
        narrow->hide();
        line->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    } else {
        // Gives the editor a depot record from two sources: the identity comes from the chosen
        // depot, the physical quantity from the row, which _page requested with that depot as its
        // filter.
        Json record{{"warehouse_id", json::at(*quick, "id")}, {"warehouse_name", json::at(*quick, "name")},
                    {"warehouse_code", json::at(*quick, "code")}, {"warehouse_type", json::at(*quick, "type")},
                    {"physical", json::at(row, "physical_quantity")}};
        // The callback holds a guarded pointer because a save can end after the tab has been
        // destroyed.
        QPointer<StockLevels> self(this);
        auto* editor = new QuickStockEditor(rowId.toLongLong(), record, _stock(), {}, [self](const QString& message) {
            if (self)
                self->_stockError(message);
        });
        editor->setObjectName(QStringLiteral("quick-") + rowId + QStringLiteral("-") + json::textOf(json::at(*quick, "id")));
        line->addWidget(editor);
    }
    // The click comes long after this call, so the handler keeps its own copy instead of the
    // caller's reference.
    const Json copy = row;
    connect(card, &ScanCard::clicked, this, [this, copy] { launch(this, _openStock(copy)); });
    return card;
}

// Fetches the product's stock in each depot, shows the sheet and waits until it closes. A failed
// request ends in a snack bar, without a sheet.
QCoro::Task<void> StockLevels::_openStock(Json row)
{
    const QString uuid = json::text(row, "uuid");
    // The uuid is preferred as the key, and the row's id serves when there is none.
    const QString key = uuid.isEmpty() ? json::textOf(json::at(row, "id")) : uuid;
    QPointer<StockLevels> self(this);
    Json answer;
    try {
        QCoro::Task<Json> asking = _gestion.stockLevel(key);
        answer = co_await std::move(asking);
    } catch (const std::exception& failure) {
        if (self && isVisible())
            showSnackBar(this, settingsError(failure));
        co_return;
    }
    // The user may have left the tab during the request; a sheet opening then would cover another
    // screen.
    if (!self || !isVisible())
        co_return;
    const QList<Json> records = sheetRecords(answer, _depots);
    const qint64 productId = json::textOf(json::at(row, "id")).toLongLong();
    const QString title = json::text(row, "name");
    // Shared by the editors' callbacks, which set it, and this coroutine, which reads it after the
    // sheet has closed. Shared ownership keeps it valid whichever of them ends last.
    auto changed = std::make_shared<bool>(false);
    StockService stock = _stock();
    // Everything the builder needs is captured by value, and the tab through the guarded pointer,
    // since the editors keep these callbacks beyond the builder's own run.
    FocusRoute::Builder builder = [self, records, productId, title, changed, stock](FocusRoute*) -> QWidget* {
        auto* body = new QWidget;
        auto* sections = new QVBoxLayout(body);
        sections->setContentsMargins(0, 0, 0, 0);
        sections->setSpacing(12);
        for (const Json& record : records) {
            const double reserved = stockLevelReserved(record, "reserved_customer", "reserved_transfer");
            auto* figures = new StockFigures(json::at(record, "physical"), Json(reserved), json::at(record, "available"),
                                             json::at(record, "in_transit"));
            auto* physicalRow = new QWidget;
            auto* physicalLine = new QHBoxLayout(physicalRow);
            physicalLine->setContentsMargins(0, 0, 0, 0);
            QLabel* caption = plainLabel(QStringLiteral("Stock physique"));
            caption->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
            physicalLine->addWidget(caption, 1);
            auto* editor = new QuickStockEditor(
                productId, record, stock, [changed](double) { *changed = true; },
                [self](const QString& message) {
                    if (self)
                        self->_stockError(message);
                });
            physicalLine->addWidget(editor);
            auto* section = new ProductSection(json::text(record, "warehouse_name"), QStringLiteral("warehouse"), {figures, physicalRow});
            section->setObjectName(QStringLiteral("stock-sheet-") + json::textOf(json::at(record, "warehouse_id")));
            sections->addWidget(section);
        }
        sections->addStretch(1);
        auto* sheet = new StockLevelSheet(title, body);
        sheet->setObjectName(QStringLiteral("stock-sheet"));
        return sheet;
    };
    QCoro::Task<std::optional<bool>> showing = showFocusDialog<bool>(this, std::move(builder));
    co_await guarded(this, std::move(showing));
    // One reload after the sheet closes covers however many changes were saved in it; a sheet that
    // was just looked at costs no request.
    if (*changed)
        _reload();
}

// Reached from the editors in the rows and in the sheet. The reload replaces the rows, so the list
// goes back to the quantities the service reports instead of the one that was not saved.
void StockLevels::_stockError(const QString& message)
{
    if (!isVisible())
        return;
    showSnackBar(this, QStringLiteral("Stock non modifié : ") + message);
    _reload();
}
