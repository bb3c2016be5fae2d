// The product form's reference loads and the actions that pick, choose and manage.

#include "products/product_form_page.h"

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/url_utils.h"
#include "core/widgets/gallery_picker.h"
#include "core/widgets/picture_import.h"
#include "products/catalog_settings_page.h"
#include "products/category_picker.h"
#include "products/products_route.h"
#include "stock/services/stock_service.h"

#include <QCalendarWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The base name of a picked file (either separator), "photo.jpg" when empty.
QString productFormFileName(const QString& path, const QString& fallback)
{
    // The fallback is the caller's choice: _pickImage passes "photo.jpg" and _pickDocuments
    // "document.pdf".
    const QString name = url::baseName(path);
    return name.isEmpty() ? fallback : name;
}

} // namespace

// Loads.

QCoro::Task<void> ProductFormPage::_loadRefs()
{
    // Seven loads at once; each applies what it gets while the page lives.
    QCoro::Task<void> horeca = _loadHoreca();
    // A QCoro task starts running when it is called, so all the loads are under way before the
    // first co_await. Awaiting them one after the other takes about as long as the slowest.
    QCoro::Task<std::optional<QString>> categories = _loadCategories();
    QCoro::Task<void> brands = _loadList(QStringLiteral("brands"));
    QCoro::Task<void> units = _loadList(QStringLiteral("units"));
    QCoro::Task<void> vat = _loadList(QStringLiteral("vat-rates"));
    QCoro::Task<void> allergens = _loadList(QStringLiteral("allergens"));
    QCoro::Task<void> suppliers = _loadSuppliers();
    co_await std::move(horeca);
    // The failure text is dropped here; only _chooseCategories shows it. The loads catch Cancelled
    // themselves, so this coroutine may go on after a cancelled one and should touch no member
    // past its first await.
    co_await std::move(categories);
    co_await std::move(brands);
    co_await std::move(units);
    co_await std::move(vat);
    co_await std::move(allergens);
    co_await std::move(suppliers);
}

QCoro::Task<void> ProductFormPage::_loadHoreca()
{
    const ProductsService service = _service;
    try {
        // A failure is silent and leaves _horeca as it was.
        const bool on = co_await guarded(this, service.horeca());
        _horeca = on;
        _refresh();
    } catch (const Cancelled&) {
    } catch (...) {
    }
}

QCoro::Task<std::optional<QString>> ProductFormPage::_loadCategories()
{
    const ProductsService service = _service;
    // Set before the first await, so that _chooseCategories does nothing while the load runs.
    _loadingCategories = true;
    _refresh();
    // This load returns its failure to the caller and has a flag to reset, so it watches the page
    // itself instead of using guarded. After the await, members may only be touched behind this
    // check.
    QPointer<ProductFormPage> alive(this);
    std::optional<QString> failure;
    try {
        QList<ProductRef> list = co_await service.refs(QStringLiteral("categories"));
        if (alive) {
            _categoryList = std::move(list);
            _redrawCategories();
        }
    } catch (const std::exception& error) {
        failure = ::errorText(error);
    }
    // Reached after success and failure alike. If the flag stayed set, the category picker could
    // not be opened again.
    if (alive) {
        _loadingCategories = false;
        _refresh();
    }
    co_return failure;
}

QCoro::Task<void> ProductFormPage::_loadList(QString kind)
{
    const ProductsService service = _service;
    try {
        QList<ProductRef> list = co_await guarded(this, service.refs(kind));
        // Every kind not named here lands in the allergen list, so a new kind needs its own
        // branch. The VAT rates also bring the prices in line before the redraw.
        if (kind == u"brands") {
            _brandList = std::move(list);
        } else if (kind == u"units") {
            _unitList = std::move(list);
        } else if (kind == u"vat-rates") {
            _vatList = std::move(list);
            _syncPrices();
        } else {
            _allergenList = std::move(list);
            _redrawAllergens();
        }
        _redrawCombos();
        _refresh();
    } catch (const Cancelled&) {
    } catch (...) {
    }
}

QCoro::Task<void> ProductFormPage::_loadSuppliers()
{
    const ProductsService service = _service;
    try {
        const QList<SupplierItem> suppliers = co_await guarded(this, service.suppliers());
        // Cleared only once the answer is there, so a failed load keeps the earlier choices. Just
        // the id and name are carried over for the combos.
        _supplierList.clear();
        for (const SupplierItem& supplier : suppliers) {
            ProductRef ref;
            ref.id = supplier.id;
            ref.name = supplier.name;
            _supplierList.append(ref);
        }
        _redrawCombos();
    } catch (const Cancelled&) {
    } catch (...) {
    }
}

QCoro::Task<void> ProductFormPage::_loadWarehouses()
{
    const StockService stock{AuthenticatedHttpClient()};
    try {
        const QList<Json> all = co_await guarded(this, stock.warehouses());
        QList<Json> kept;
        for (const Json& warehouse : all) {
            // Keeps warehouses that have an integer id, are not switched off and are not of type
            // "webshop".
            if (!json::optInt(warehouse, "id"))
                continue;
            const Json& active = json::at(warehouse, "active");
            // The flag may come as a boolean or a number: false and 0 drop the warehouse, while
            // true, 1, null or a missing flag keep it.
            if ((active.is_boolean() && !active.get<bool>()) || (active.is_number() && active.get<double>() == 0))
                continue;
            if (json::text(warehouse, "type") == u"webshop")
                continue;
            kept.append(warehouse);
        }
        _warehouses = kept;
        _redrawStock();
    } catch (const Cancelled&) {
    } catch (...) {
    }
}

// Actions.

QCoro::Task<void> ProductFormPage::_chooseCategories()
{
    if (_loadingCategories)
        co_return;
    if (_categoryList.isEmpty()) {
        const std::optional<QString> failure = co_await guarded(this, _loadCategories());
        // Decides on the choices and not on the failure, so the picker still opens if there is
        // something to choose. The message then tells a failed load from an empty catalogue.
        if (_categoryChoices().isEmpty()) {
            showSnackBar(this, failure ? QStringLiteral("Catégories indisponibles : ") + *failure
                                       : QStringLiteral("Aucune catégorie : créez-en dans Catalogue › Catégories."));
            co_return;
        }
    }
    const std::optional<QList<qint64>> chosen = co_await guarded(this, pickCategories(this, _categoryChoices(), _categories));
    // No value means the picker was left without a choice and the selection stays. An empty list
    // is a choice, and clears it.
    if (chosen) {
        _categories = *chosen;
        _redrawCategories();
    }
}

QCoro::Task<void> ProductFormPage::_manageAllergens()
{
    auto* settings = new CatalogSettingsPage(_service, false, QStringLiteral("allergens"));
    co_await guarded(this, productsPushRoute(this, settings));
    // The reload has to come before the clean-up below, which would otherwise compare with the
    // list from before the settings were opened.
    co_await guarded(this, _loadRefs());
    // Drops selected ids that are no longer listed: with 3 and 7 selected and a list of 3 and 5,
    // only 3 remains.
    _allergens.erase(std::remove_if(_allergens.begin(), _allergens.end(),
                                    [this](qint64 id) {
                                        return std::none_of(_allergenList.cbegin(), _allergenList.cend(),
                                                            [id](const ProductRef& entry) { return entry.id == id; });
                                    }),
                     _allergens.end());
    _redrawAllergens();
}

QCoro::Task<void> ProductFormPage::_pickImage()
{
    std::optional<GalleryImage> picked;
    try {
        const PictureImport options{.longestSide = 2400, .quality = 88};
        picked = co_await guarded(this, pickGalleryImage(options));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _error = QStringLiteral("Image illisible : choisissez une photo JPEG, PNG ou WebP.");
        _refresh();
        co_return;
    }
    if (!picked)
        co_return;
    // The photo is only held in the form's state here. Picking one also cancels an earlier
    // removal, puts the address field back to its initial value and clears the last error.
    _state->pendingPhoto = ProductDocumentUpload{productFormFileName(picked->fileName, QStringLiteral("photo.jpg")), picked->bytes};
    _imageRemoved = false;
    _imageUrl->setText(_initialImageUrl);
    _error.reset();
    _refresh();
}

namespace {

// What one picked product document may weigh.
constexpr qint64 kProductPdfMaxBytes = 20 * 1024 * 1024;

} // namespace

QCoro::Task<void> ProductFormPage::_pickDocuments()
{
    try {
        const QStringList filters{QStringLiteral("PDF (*.pdf)")};
        const QStringList paths = co_await guarded(this, FileDialogs::openFiles(QStringLiteral("Ajouter des PDF"), filters));
        if (paths.isEmpty())
            co_return;
        // Each file's size is read before it, and its first bytes must be a PDF's.
        QList<ProductDocumentUpload> picked;
        // Files are collected in a local list first, so if the second of three throws, none of
        // them is added and the earlier pending ones stay. The limit per file is 20 × 1024 × 1024
        // = 20,971,520 bytes.
        for (const QString& path : paths)
            picked.append({productFormFileName(path, QStringLiteral("document.pdf")),
                           readPickedFile(path, kProductPdfMaxBytes, "%PDF-", QStringLiteral("« %1 » n’est pas un PDF."))});
        // Adds to the documents already pending instead of replacing them, without filtering
        // repeats.
        _state->pendingDocuments.append(picked);
        _redrawDocuments();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _error = ::errorText(failure);
        _refresh();
    }
}

QCoro::Task<void> ProductFormPage::_pickAvailabilityDate(bool start)
{
    const QDate today = Clock::now().date();
    const auto [first, last] = availabilityDateBounds(today);
    // Opens on the date already set for the chosen end of the period, or on today when there is
    // none.
    const QDate initial = (start ? _availableFrom : _availableUntil).value_or(today);
    const QString help = start ? QStringLiteral("Début de disponibilité") : QStringLiteral("Fin de disponibilité");
    // Captures by value because the builder is moved into the dialog and must not depend on this
    // function's locals.
    FocusRoute::Builder builder = [=](FocusRoute* route) -> QWidget* {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        auto* note = new QLabel(help);
        note->setTextFormat(Qt::PlainText);
        layout->addWidget(note);
        auto* calendar = new QCalendarWidget;
        calendar->setObjectName(QStringLiteral("product-date-calendar"));
        calendar->setDateRange(first, last);
        calendar->setSelectedDate(initial);
        // Qt sends activated for the Enter key or a double click and clicked for a mouse click, so
        // keyboard and mouse can both close the dialog with a date.
        QObject::connect(calendar, &QCalendarWidget::activated, route, [route](QDate date) { route->closeWith(date); });
        QObject::connect(calendar, &QCalendarWidget::clicked, route, [route](QDate date) { route->closeWith(date); });
        layout->addWidget(calendar);
        return box;
    };
    const std::optional<QDate> chosen = co_await guarded(this, showFocusDialog<QDate>(this, std::move(builder)));
    if (chosen)
        _setAvailabilityDate(start, *chosen);
}

// One setter for both ends: start picks which one is written, and no date clears it. The two ends
// are not compared with each other here.
void ProductFormPage::_setAvailabilityDate(bool start, std::optional<QDate> date)
{
    (start ? _availableFrom : _availableUntil) = date;
    _refresh();
}
