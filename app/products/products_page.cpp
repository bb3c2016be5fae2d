/*
 * Runs the catalogue page: a filter line, a product list and, on demand, a second view by point of
 * sale. User actions change a field such as _activeOnly, _weekday or _gallery, then call _reload
 * for new data or just _redraw for a new look. _load fetches pages and lets only the newest
 * request write its result; _redraw copies all the state into the widgets and hands the list a
 * fresh set of inputs. The start-up facts arrive separately and in no fixed order, so each one
 * redraws on its own. Screens opened from the list are awaited, and the list is loaded again
 * afterwards where it may have changed.
 */
#include "products/products_page.h"

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/workspace.h"
#include "products/catalog_widgets.h"
#include "products/product_form_page.h"
#include "products/services/product_format.h"
#include "products/product_stores_tab.h"
#include "products/products_access.h"
#include "products/products_route.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The page arguments of the product screens opened from the list.
const QString kProductsReadOnlyArg = QStringLiteral("readOnly");

QCoro::Task<bool> productsConfirmArchive(QWidget* context, QString name)
{
    return catalogConfirm(context, CatalogConfirm{QStringLiteral("Archiver le produit ?"), std::move(name), QStringLiteral("Archiver"),
                                                  QStringLiteral("products-archive")});
}

// Written in the background: the switch does not wait, and a failure only
// means the choice is not remembered.
QCoro::Task<void> productsRememberPriceMode(QString value)
{
    try {
        // The text is a by-value parameter moved on from the coroutine's own frame, because the
        // caller launches this and does not wait for it.
        co_await SecureStorage::write(kProductsPriceModeKey, std::move(value));
    } catch (...) {
    }
}

// An icon button of the filter line that shows itself chosen.
QPushButton* productsViewButton(const QString& icon, const QString& tooltip, const char* key)
{
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(key));
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, QStringLiteral("tab"));
    // One icon carries both looks: Qt picks the Off or On pixmap from the checked state, so
    // checking the button needs no new icon. Only a change of colours does.
    TiskrelTheme::keepFresh(button, [button, icon] {
        const TiskrelColors& colors = TiskrelTheme::colors(button);
        QIcon both;
        both.addPixmap(materialPixmap(icon, 20, colors.onSurfaceVariant, button->devicePixelRatioF()), QIcon::Normal, QIcon::Off);
        both.addPixmap(materialPixmap(icon, 20, colors.onPrimary, button->devicePixelRatioF()), QIcon::Normal, QIcon::On);
        button->setIcon(both);
    });
    button->setIconSize(QSize(20, 20));
    return button;
}

// The variant does not follow the checked state by itself, so this has to be called after each
// change of it.
void productsChipLook(QPushButton* chip)
{
    TiskrelTheme::setVariant(chip, chip->isChecked() ? QStringLiteral("filled") : QString());
}

} // namespace

// Takes the menu's numbering: 0, like anything else outside 1 to 7, stands for no filter, and 7
// reads index 6 of the names.
QString ProductsPage::weekdayEntry(int day)
{
    if (day <= 0 || day > 7)
        return QStringLiteral("Tous les jours (sans filtre)");
    return productWeekdayNames().at(day - 1);
}

// The order matters: _buildCatalogue makes _search, _list and the filter widgets, and the text,
// the margins and the first _redraw need them in place. The requests start last, on a page that is
// already complete.
ProductsPage::ProductsPage(QString initialSearch, bool create, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Produits"), create, parent)
{
    setObjectName(QStringLiteral("products-page"));
    setSubtitle(QStringLiteral("Catalogue de la société active."));
    setEyebrow(QStringLiteral("Catalogue"));
    setIcon(QStringLiteral("inventory_2"));

    _body = new QWidget;
    auto* column = new QVBoxLayout(_body);
    column->setSpacing(10);

    // Index 0 is the catalogue and 1 the points of sale, the same numbering as the pages of
    // _views.
    _viewSwitch = new ProductSegments({{QStringLiteral("Catalogue"), QStringLiteral("products-view-catalogue")},
                                       {QStringLiteral("Points de vente"), QStringLiteral("products-view-stores")}},
                                      0, [this](int index) { _showStores(index == 1); }, _body);
    _viewSwitch->setObjectName(QStringLiteral("products-view-switch"));
    column->addWidget(_viewSwitch, 0, Qt::AlignLeft);

    _views = new QStackedWidget(_body);
    _views->addWidget(_buildCatalogue());
    column->addWidget(_views, 1);
    setBody(_body);

    // Sets the text before the first load, which reads it from the field. The change only shows
    // the clear button; it does not start a search of its own.
    _search->setText(initialSearch);
    fitToWidth();
    _redraw();

    // The first load, then the company and user facts, side by side.
    launch(this, _load());
    launch(this, _readStoresOffered());
    launch(this, _readHoreca());
    launch(this, _readPriceMode());
    launch(this, _readAccess());
}

// Makes the first view and fills the member pointers that _redraw, _load and _showWholeCatalog
// use, so it has to run once before any of them.
QWidget* ProductsPage::_buildCatalogue()
{
    auto* catalogue = new QWidget;
    auto* column = new QVBoxLayout(catalogue);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* filters = new QWidget;
    auto* lines = new QVBoxLayout(filters);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(12);

    auto* searchLine = new QHBoxLayout;
    searchLine->setSpacing(10);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("products-search"));
    _search->setPlaceholderText(QStringLiteral("Nom, référence, marque ou code-barres"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    _clearSearch = _search->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clearSearch->setObjectName(QStringLiteral("products-search-clear"));
    _clearSearch->setToolTip(QStringLiteral("Effacer la recherche"));
    _clearSearch->setVisible(false);
    // Both actions were added with empty icons; this gives them their picture in the theme's tint.
    // The pointers are captured under their own names, so the callback does not need the page.
    TiskrelTheme::keepFresh(_search, [field = _search, lens, clear = _clearSearch] {
        const QColor tint = TiskrelTheme::colors(field).onSurfaceVariant;
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, tint));
        clear->setIcon(materialIcon(QStringLiteral("close"), 20, tint));
    });
    // Typing alone does not search.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { _clearSearch->setVisible(!text.isEmpty()); });
    connect(_search, &QLineEdit::returnPressed, this, &ProductsPage::_reload);
    // Clearing the field only hides the button, so the search without text has to be started here.
    connect(_clearSearch, &QAction::triggered, this, [this] {
        _search->clear();
        _reload();
    });
    searchLine->addWidget(_search, 1);
    auto* apply = new QPushButton(QStringLiteral("Filtrer"));
    apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(apply, QStringLiteral("filled"));
    connect(apply, &QPushButton::clicked, this, &ProductsPage::_reload);
    searchLine->addWidget(apply);
    lines->addLayout(searchLine);

    auto* filterLine = new QHBoxLayout;
    filterLine->setSpacing(10);
    auto* chips = new QWidget;
    auto* flow = new TiskrelFlowLayout(chips, 10, 8);
    flow->setContentsMargins(0, 0, 0, 0);

    _activeChip = new QPushButton(QStringLiteral("Actifs uniquement"));
    _activeChip->setObjectName(QStringLiteral("products-active-only"));
    _activeChip->setCheckable(true);
    _activeChip->setCursor(Qt::PointingHandCursor);
    // toggled is also sent when code changes the chip, not just on a click. _showWholeCatalog
    // therefore blocks the signal and does this handler's work itself.
    connect(_activeChip, &QPushButton::toggled, this, [this](bool on) {
        _activeOnly = on;
        productsChipLook(_activeChip);
        _reload();
    });
    flow->addWidget(_activeChip);

    _weekdayMenu = new QPushButton;
    _weekdayMenu->setObjectName(QStringLiteral("products-weekday"));
    _weekdayMenu->setToolTip(QStringLiteral("Disponible le"));
    _weekdayMenu->setCursor(Qt::PointingHandCursor);
    tiskrelSetButtonIcon(_weekdayMenu, QStringLiteral("event_available"), 18, [](const TiskrelColors& c) { return c.primary; });
    auto* days = new QMenu(_weekdayMenu);
    // Eight entries: 0 removes the filter and 1 to 7 pick a day. The day is captured by value, so
    // each entry keeps its own number.
    for (int day = 0; day <= 7; ++day) {
        QAction* entry = days->addAction(weekdayEntry(day));
        entry->setObjectName(QStringLiteral("products-weekday-%1").arg(day));
        connect(entry, &QAction::triggered, this, [this, day] { _setWeekday(day); });
    }
    _weekdayMenu->setMenu(days);
    flow->addWidget(_weekdayMenu);

    // Starts on index 1, prices with VAT; index 0 means without, hence the comparison in the
    // callback.
    _priceMode = new ProductSegments({{QStringLiteral("HT"), QStringLiteral("products-price-mode-ht"), QStringLiteral("Prix affichés hors TVA")},
                                      {QStringLiteral("TTC"), QStringLiteral("products-price-mode-ttc"), QStringLiteral("Prix affichés TVA comprise")}},
                                     1, [this](int index) { _setPriceMode(index == 0); });
    _priceMode->setObjectName(QStringLiteral("products-price-mode"));
    flow->addWidget(_priceMode);

    _count = new QLabel;
    _count->setObjectName(QStringLiteral("products-count"));
    _count->setTextFormat(Qt::PlainText);
    TiskrelTheme::setTextRole(_count, QStringLiteral("secondary"));
    _count->setMinimumHeight(42);
    flow->addWidget(_count);
    filterLine->addWidget(chips, 1);

    _listButton = productsViewButton(QStringLiteral("view_list"), QStringLiteral("Vue liste"), "products-view-list");
    _galleryButton = productsViewButton(QStringLiteral("grid_view"), QStringLiteral("Vue galerie"), "products-view-gallery");
    // Changing the layout needs no request: the products already held are drawn again. A click on
    // the button already chosen unchecks it in Qt, and _redraw checks it again.
    connect(_listButton, &QPushButton::clicked, this, [this] {
        _gallery = false;
        _redraw();
    });
    connect(_galleryButton, &QPushButton::clicked, this, [this] {
        _gallery = true;
        _redraw();
    });
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("products-refresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    refresh->setAccessibleName(QStringLiteral("Actualiser"));
    TiskrelTheme::setVariant(refresh, QStringLiteral("icon"));
    TiskrelTheme::keepFresh(refresh, [refresh] {
        refresh->setIcon(materialIcon(QStringLiteral("refresh"), 20, TiskrelTheme::colors(refresh).onSurfaceVariant));
    });
    connect(refresh, &QToolButton::clicked, this, &ProductsPage::_reload);
    filterLine->addWidget(_listButton, 0, Qt::AlignTop);
    filterLine->addWidget(_galleryButton, 0, Qt::AlignTop);
    filterLine->addWidget(refresh, 0, Qt::AlignTop);
    lines->addLayout(filterLine);
    column->addWidget(new TiskrelFormCard(filters, 14));

    // The list only reports what the user asked for; these callbacks hold the page's side of it.
    // loadMore adds the next page, while refresh loads the first page again without raising the
    // loading flag.
    ProductListActions actions;
    actions.open = [this](const ProductItem& product) { launch(this, _open(product)); };
    actions.edit = [this](const ProductItem& product) { launch(this, _edit(product)); };
    // One archiving at a time, its question included: another "Archiver" meanwhile starts nothing.
    // The press tells a failure; after an unknown outcome it reads the list before offering it again.
    actions.archive = [this](const ProductItem& product) {
        runPress(nullptr, this, [this, product](WriteHandle write) { return _archive(write, product); },
                 {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = QStringLiteral("archive")});
    };
    actions.create = [this] { launch(this, _create()); };
    actions.showWholeCatalog = [this] { _showWholeCatalog(); };
    actions.retry = [this] { _reload(); };
    actions.loadMore = [this] { launch(this, _load(true)); };
    actions.refresh = [this] { launch(this, _load(false, true)); };
    _list = new ProductList(std::move(actions));
    column->addWidget(_list, 1);
    return catalogue;
}

void ProductsPage::openCreation() { launch(this, _create()); }

void ProductsPage::fitToWidth()
{
    // A page 600 wide gets side margins of 24, one of 599 gets 12.
    const int side = width() >= 600 ? 24 : 12;
    _body->layout()->setContentsMargins(side, 4, side, 20);
}

// Looks at the search last sent, not at the field: text typed but not yet applied does not count
// as a filter, nor do spaces alone.
bool ProductsPage::_filtered() const { return _activeOnly || _weekday || !_appliedSearch.trimmed().isEmpty(); }

// Loads.

QCoro::Task<void> ProductsPage::_load(bool more, bool silent)
{
    // The next page is asked for only when one exists and neither a visible load nor another next
    // page is under way.
    if (more && (_loading || _loadingMore || !_hasMore))
        co_return;
    // Each load takes a number and the newest one wins. If load 4 is waiting when a filter starts
    // load 5, the answer to 4 finds the counter at 5 and leaves without touching the list or the
    // flags.
    const int number = ++_requestCounter;
    if (more) {
        _loadingMore = true;
    } else {
        _loading = !silent;
        _error.reset();
        // Kept for the following pages: text typed later must not mix another search into the list
        // being extended. Only a load from the first page takes up the field's new text.
        _appliedSearch = _search->text();
    }
    _redraw();

    ProductsService::ListOptions options;
    options.activeOnly = _activeOnly;
    // With page 2 shown, loading more asks for page 3; any other load starts again at 1.
    options.page = more ? _page + 1 : 1;
    // The day is sent only once _horeca is known to be true, the same condition that shows its
    // menu.
    options.weekday = _horeca ? _weekday : std::nullopt;
    const ProductsService service = _service;
    try {
        ProductListPage answer = co_await guarded(this, service.list(_appliedSearch, options));
        if (number != _requestCounter)
            co_return; // a newer load owns the list and its flags
        if (more) {
            // Products can move between pages while the user reads, so a new page may repeat some.
            // With 10, 11 and 12 listed, an answer of 12 and 13 adds only 13. Inserting each new
            // id also catches a repeat within the same answer.
            QSet<qint64> listed;
            for (const ProductItem& item : _items)
                listed.insert(item.id);
            for (ProductItem& item : answer.items)
                if (!listed.contains(item.id)) {
                    listed.insert(item.id);
                    _items.append(std::move(item));
                }
        } else {
            _items = std::move(answer.items);
        }
        _page = answer.currentPage;
        _total = answer.total;
        // On page 3 of 3 this is false, which stops further calls for more.
        _hasMore = answer.currentPage < answer.lastPage;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A failure of an overtaken load is dropped too; otherwise its error would cover the newer
        // load's result.
        if (number != _requestCounter)
            co_return;
        // The products already held stay in _items; only the error is added.
        _error = errorText(failure);
    }
    // Reached by the newest load alone, after success or failure. Both flags are cleared because a
    // full load may have overtaken a load of the next page, which then left its own flag set.
    _loading = false;
    _loadingMore = false;
    _redraw();
}

// Clears the search, the day and the active-only choice first, then loads once for all three.
void ProductsPage::_showWholeCatalog()
{
    _search->clear();
    _weekday.reset();
    if (_activeOnly) {
        // Without the blocker, unchecking the chip would run its toggled handler and start an
        // extra load. The look and the flag that the handler would have set follow by hand.
        const QSignalBlocker quiet(_activeChip);
        _activeChip->setChecked(false);
        productsChipLook(_activeChip);
        _activeOnly = false;
    }
    _reload();
}

void ProductsPage::_setWeekday(int day)
{
    // The only values let in are 1 to 7, which _redraw relies on when it looks up the day's name.
    if (day >= 1 && day <= 7)
        _weekday = day;
    else
        _weekday.reset();
    _reload();
}

void ProductsPage::_setPriceMode(bool withoutVat)
{
    // Only the display changes, so the list is redrawn without a request. The words stored here
    // are the ones _readPriceMode compares with at the next start.
    _withoutVat = withoutVat;
    _redraw();
    launch(this, productsRememberPriceMode(withoutVat ? QStringLiteral("ht") : QStringLiteral("ttc")));
}

void ProductsPage::_showStores(bool stores)
{
    _storesView = stores;
    // Made on the first visit, so its requests do not run for users who stay in the catalogue. It
    // is added after the catalogue and so gets index 1, and it is kept, so going back finds the
    // same tab.
    if (stores && !_storesTab) {
        _storesTab = new ProductStoresTab(_service);
        _views->addWidget(_storesTab);
    }
    _views->setCurrentIndex(stores ? 1 : 0);
}

// Start-up facts: each one sets its own flag, silently left off on a failure.

QCoro::Task<void> ProductsPage::_readStoresOffered()
{
    const ProductsService service = _service;
    try {
        const std::optional<Json> answer = co_await guarded(this, service.storeAvailability());
        // Without an answer, or with one that is not an object, the flag stays as it was and the
        // view switch remains hidden.
        if (answer && answer->is_object()) {
            _storesOffered = true;
            _redraw();
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
}

QCoro::Task<void> ProductsPage::_readHoreca()
{
    const ProductsService service = _service;
    try {
        const bool horeca = co_await guarded(this, service.horeca());
        // Besides showing the day menu and the price switch, this lets later loads send the chosen
        // day.
        _horeca = horeca;
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
}

QCoro::Task<void> ProductsPage::_readPriceMode()
{
    try {
        const std::optional<QString> mode = co_await guarded(this, SecureStorage::read(kProductsPriceModeKey));
        // Anything but "ht", including nothing stored, means prices with VAT.
        _withoutVat = mode && *mode == u"ht";
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
}

QCoro::Task<void> ProductsPage::_readAccess()
{
    // No handler is needed for unread rights, since productsReadOnlyRight turns its own failures
    // into false. The flag is only ever raised here, so a false answer changes nothing and needs
    // no redraw.
    const bool readOnly = co_await guarded(this, productsReadOnlyRight());
    if (readOnly) {
        _readOnly = true;
        _redraw();
    }
}

// Screens opened from the list.

QCoro::Task<void> ProductsPage::_open(ProductItem product)
{
    // The product is a by-value parameter, because a load may replace _items while the other
    // screen is open and a reference into the list would dangle.
    const PageArgs args{{PageArg::id, product.id}, {kProductsReadOnlyArg, _readOnly}};
    // The route's result is not used, so the list is loaded again whatever was done there, unlike
    // in _edit, which reloads only after a save.
    co_await guarded(this, productsOpenRoute(this, QStringLiteral("ProductDetailPage"), args, product.name));
    co_await _load();
}

QCoro::Task<void> ProductsPage::_edit(ProductItem product)
{
    const std::optional<ProductItem> saved = co_await guarded(this, ProductFormPage::open(this, _service, std::move(product)));
    if (saved)
        co_await _load();
}

QCoro::Task<void> ProductsPage::_create()
{
    // A create whose answer never came shows here if it was made.
    auto unanswered = std::make_shared<bool>(false);
    // No product means a new one. The flag is shared with the form, so it stays valid for
    // whichever of the two ends last.
    const std::optional<ProductItem> saved = co_await guarded(this, ProductFormPage::open(this, _service, std::nullopt, unanswered));
    if (saved || *unanswered)
        co_await _load();
}

QCoro::Task<void> ProductsPage::_openSuppliers()
{
    co_await guarded(this, productsOpenRoute(this, QStringLiteral("SuppliersPage"), PageArgs{}, QStringLiteral("Fournisseurs")));
    co_await _load();
}

QCoro::Task<void> ProductsPage::_openCatalogSettings()
{
    co_await guarded(this, productsOpenRoute(this, QStringLiteral("CatalogSettingsPage"), PageArgs{}, QStringLiteral("Référentiels")));
    co_await _load();
}

QCoro::Task<void> ProductsPage::_archive(WriteHandle write, ProductItem product)
{
    // The question is part of the press, so a second archiving cannot start while it is open. A
    // refusal ends here, before any request.
    const bool confirmed = co_await guarded(this, productsConfirmArchive(this, product.name));
    if (!confirmed)
        co_return;
    // A failure goes to the press that started this.
    const ProductsService service = _service;
    // If this throws, the message and the reload below are skipped, so the success text appears
    // only after the request has returned normally.
    co_await guarded(this, service.archive(write, product.id));
    showSnackBar(this, product.name + QStringLiteral(" archivé."));
    co_await _load();
}

// Drawing.

void ProductsPage::_redraw()
{
    // Sends no request: it brings the widgets in line with the fields, so a method can change a
    // field and call this.
    QList<TiskrelHeaderAction> actions;
    // For a read-only user the list stays empty, which takes the three buttons out of the header.
    if (!_readOnly) {
        actions.append({.key = QStringLiteral("products-suppliers"), .icon = QStringLiteral("local_shipping"),
                        .tooltip = QStringLiteral("Fournisseurs"), .onPressed = [this] { launch(this, _openSuppliers()); }});
        actions.append({.key = QStringLiteral("products-catalog-settings"), .icon = QStringLiteral("tune"),
                        .tooltip = QStringLiteral("Référentiels"), .onPressed = [this] { launch(this, _openCatalogSettings()); }});
        actions.append({.key = QStringLiteral("products-add"), .icon = QStringLiteral("add"), .tooltip = QStringLiteral("Ajouter un produit"),
                        .onPressed = [this] { launch(this, _create()); }, .filled = true});
    }
    // Published again only when the read-only fact changes.
    if (_actionsReadOnly != _readOnly) {
        _actionsReadOnly = _readOnly;
        setActions(actions);
    }

    _viewSwitch->setVisible(_storesOffered);
    _viewSwitch->setSelectedIndex(_storesView ? 1 : 0);

    _weekdayMenu->setVisible(_horeca);
    // Day 3 reads index 2. The value is present only when _setWeekday accepted it, so the index
    // stays within 0 to 6.
    _weekdayMenu->setText(_weekday ? QStringLiteral("Disponible le ") + productWeekdayNames().at(*_weekday - 1).toLower()
                                   : QStringLiteral("Tous les jours"));
    _priceMode->setVisible(_horeca);
    _priceMode->setSelectedIndex(_withoutVat ? 0 : 1);
    // The total comes from the last answer, so it can be larger than the number of products loaded
    // so far.
    _count->setText(QString::number(_total) + QStringLiteral(" produit(s)"));
    // Sets both buttons from one flag, so exactly one is checked. They listen to clicked, which
    // setChecked does not send, so this cannot call _redraw again.
    _listButton->setChecked(!_gallery);
    _galleryButton->setChecked(_gallery);

    // The list gets a complete set of values each time, so it does not have to read the page's
    // fields. A field added for drawing must be copied here too.
    ProductListInputs inputs;
    inputs.items = _items;
    inputs.loading = _loading;
    inputs.loadingMore = _loadingMore;
    inputs.hasMore = _hasMore;
    inputs.error = _error;
    inputs.gallery = _gallery;
    inputs.horeca = _horeca;
    inputs.withoutVat = _withoutVat;
    inputs.readOnly = _readOnly;
    inputs.filtered = _filtered();
    _list->setInputs(std::move(inputs));
}
