/*
 * Builds the page that creates a product or edits an existing one, and hands the saved product
 * back to whoever opened it. The constructor copies the product into entries, ids and the shared
 * _state, _build places them in sections and connects their signals, and the reference lists are
 * then loaded by coroutines. Members and entry texts hold the truth: handlers change them, then
 * _refresh recomputes labels, visibility and the save action, while the _redraw methods rebuild
 * the parts whose number of rows varies. The two price pairs are kept in step by _syncPair, which
 * needs a VAT rate. Saving runs as a press keyed to this page, and isSaving looks that press up to
 * lock controls meanwhile.
 */
#include "products/product_form_page.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/async.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/product_segments.h"
#include "products/allergens_panel.h"
#include "products/catalog_widgets.h"
#include "products/services/category_tree.h"
#include "products/services/product_format.h"
#include "products/product_photo.h"
#include "products/product_store_availability.h"
#include "products/products_route.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The press of "Créer le produit" / "Enregistrer".
constexpr char kProductSave[] = "product-save";

constexpr int kPairFrom = 550;
constexpr int kPairGap = 14;

// Two (or three) fields of one row: side by side from 550 pixels, else stacked.
QWidget* productFormPair(const QList<QWidget*>& fields)
{
    auto* row = new QWidget;
    // The callback gives the number of columns for a width: at 549 pixels a pair gets 1 column and
    // stacks, at 550 it gets as many columns as there are cells, so three fields also fit one row.
    auto* layout = new TiskrelColumnsLayout([](int width, int count) { return width >= kPairFrom ? count : 1; }, kPairGap,
                                            kPairGap, row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* field : fields) {
        // Top-aligned: a field with a message under it must not shift its neighbour.
        auto* cell = new QWidget;
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(field);
        stack->addStretch(1);
        layout->addWidget(cell);
    }
    return row;
}

// Stacks the widgets top to bottom in a new box. The layout makes the box their parent, so they
// are destroyed with it. Margins are zero so that columns nested in columns or sections add no
// indent of their own.
QWidget* productFormColumn(const QList<QWidget*>& children, int spacing = 14)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    return box;
}

QLineEdit* productFormLine(const QString& text, const QString& key = {})
{
    auto* entry = new QLineEdit(text);
    // Without a key the object name stays empty, so such an entry cannot be looked up by name.
    if (!key.isEmpty())
        entry->setObjectName(key);
    return entry;
}

QPlainTextEdit* productFormText(const QString& text, int lines)
{
    auto* entry = new QPlainTextEdit(text);
    // The height is fixed from the font at the time of creation: 5 lines with a spacing of 16
    // pixels give 5 × 16 + 30 = 110. Longer text scrolls inside the entry.
    entry->setFixedHeight(entry->fontMetrics().lineSpacing() * lines + 30);
    return entry;
}

TiskrelDecoratedField* productFormField(QWidget* entry, const QString& label)
{
    return tiskrelInputDecoration(entry, {.label = label});
}

QLabel* productFormNote(const QString& text, bool muted = false)
{
    auto* label = new QLabel(text);
    // The text is shown literally, so a character such as < in it is not taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (muted)
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(TiskrelTheme::colors().hint.name()));
    return label;
}

// A field with its help line under it.
QWidget* productFormHelped(QWidget* entry, const QString& label, QLabel* help)
{
    return productFormColumn({productFormField(entry, label), help}, 4);
}

// A prefilled price: the decimal the number shows, with the decimal comma
// and at least one decimal (10,0, 12,34), never an exponent; an untouched
// save sends the same number back.
QString productFormAmount(std::optional<double> amount)
{
    // Both a missing amount and a double with no decimal form end up as an empty entry rather than
    // as a zero price.
    const std::optional<exact::Decimal> value = amount ? exact::Decimal::ofDouble(*amount) : std::nullopt;
    if (!value)
        return {};
    QString text = exact::frenchText(*value);
    // A whole number comes without a comma, so 10 becomes 10,0, whereas 12,34 already has one and
    // is left alone.
    if (!text.contains(QLatin1Char(',')))
        text += QStringLiteral(",0");
    return text;
}

// Stored quantities are prefilled without the thousands grouping: an
// untouched save sends them back unchanged.
QString productFormQuantityText(const Json& value) { return productQuantity(value).remove(QChar(0x202F)).remove(QChar(0xA0)); }

QString productFormRawText(const Json& raw, const char* key)
{
    // A null value gives an empty entry, so the word null does not appear as if it had been typed.
    const Json& value = json::at(raw, key);
    return value.is_null() ? QString() : json::textOf(value);
}

// Reads a moment and keeps only its day. A missing, empty of meaning or unparsable value gives no
// date, which the form shows as an open side of the period.
std::optional<QDate> productFormParseDate(const Json& raw, const char* key)
{
    const std::optional<QString> text = json::optText(raw, key);
    if (!text)
        return std::nullopt;
    const QDateTime moment = productParseMoment(text->trimmed());
    if (!moment.isValid())
        return std::nullopt;
    return moment.date();
}

void productFormSetTone(QLabel* label, DetailTone tone)
{
    const QColor color = detailToneColors(tone).foreground;
    // Setting a style sheet replaces the label's previous one entirely, which is why the weight is
    // repeated along with the colour.
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: 800;").arg(color.name()));
}

QComboBox* productFormTypeCombo(const QString& type)
{
    auto* combo = new QComboBox;
    // The label is what the user sees and the key is stored as item data. Readers of the combo
    // take currentData, so the wording can change without touching the stored type.
    for (const auto& [key, label] : productDocumentTypes())
        combo->addItem(label, key);
    // findData returns -1 when the type is not among the entries, and the maximum turns that into
    // 0, so the first type is selected instead of leaving the combo blank.
    combo->setCurrentIndex(std::max(0, combo->findData(productDocumentType(type))));
    return combo;
}

} // namespace

// Works in a fixed order: prefill the entries and ids, let _build lay them out, record the opened
// state, then start the loads. The entries must exist before _build because it puts them in fields
// and connects them, and the state is recorded after the prefill so that prefilled values do not
// count as changes.
ProductFormPage::ProductFormPage(ProductsService service, std::optional<ProductItem> product, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _product(std::move(product))
{
    setObjectName(QStringLiteral("product-form"));
    const ProductItem none;
    // An empty item stands in for a missing product, so the prefill lines below serve both cases.
    // The parameter has already been moved from, so everything reads _product. Both item and raw
    // are references valid only inside this constructor.
    const ProductItem& item = _product ? *_product : none;
    const Json& raw = item.raw;
    const bool given = _product.has_value();

    _name = productFormLine(given ? item.name : QString(), QStringLiteral("product-name"));
    _internalReference = productFormLine(item.internalReference.value_or(QString()));
    _ean = productFormLine(item.ean.value_or(QString()), QStringLiteral("product-ean"));
    _sku = productFormLine(item.sku.value_or(QString()));
    _manufacturerReference = productFormLine(item.manufacturerReference.value_or(QString()));
    _shortDescription = productFormLine(item.shortDescription.value_or(QString()));
    _longDescription = productFormText(item.longDescription.value_or(QString()), 5);
    _supplierReference = productFormLine(item.supplierReference.value_or(QString()));

    const std::optional<ProductPrice> sale = given ? item.salePrice() : std::nullopt;
    const std::optional<ProductPrice> purchase = given ? item.purchasePrice() : std::nullopt;
    _salePrice = productFormLine(productFormAmount(sale ? sale->amount : std::nullopt), QStringLiteral("product-sale-ht"));
    // The two TTC entries start empty because they are not read from the product: _syncPair
    // derives them from the HT prices once a VAT rate is known.
    _saleTtc = productFormLine({}, QStringLiteral("product-sale-ttc"));
    _purchasePrice = productFormLine(productFormAmount(purchase ? purchase->amount : std::nullopt), QStringLiteral("product-purchase"));
    _pricePerKg = productFormLine(productFormRawText(raw, "price_per_kg"), QStringLiteral("product-kg-ht"));
    _perKgTtc = productFormLine({}, QStringLiteral("product-kg-ttc"));

    _shelfLife = productFormLine(productFormRawText(raw, "shelf_life_days"), QStringLiteral("product-shelf-life"));
    _ingredients = productFormText(productFormRawText(raw, "ingredients"), 4);
    _orderMin = productFormLine(productFormQuantityText(json::at(raw, "order_min_quantity")), QStringLiteral("product-order-min"));
    _orderMultiple = productFormLine(productFormQuantityText(json::at(raw, "order_multiple")), QStringLiteral("product-order-multiple"));
    _gramsPerPerson = productFormLine(productFormRawText(raw, "grams_per_person"));
    _weightMin = productFormLine(productFormQuantityText(json::at(raw, "weight_min_kg")), QStringLiteral("product-weight-min"));
    _weightMax = productFormLine(productFormQuantityText(json::at(raw, "weight_max_kg")), QStringLiteral("product-weight-max"));
    _leadTime = productFormLine(productFormRawText(raw, "order_lead_time_hours"));

    if (given) {
        if (item.brand)
            _brandId = item.brand->id;
        if (item.manufacturer)
            _manufacturerId = item.manufacturer->id;
        if (item.unit)
            _unitId = item.unit->id;
        if (item.vatRate)
            _vatId = item.vatRate->id;
        // The first supplier marked as preferred is taken as the main one. If none is marked, the
        // first of the list is used, and with an empty list the id stays unset.
        for (const ProductSupplier& supplier : item.suppliers)
            if (supplier.preferred) {
                _supplierId = supplier.supplierId;
                break;
            }
        if (!_supplierId && !item.suppliers.isEmpty())
            _supplierId = item.suppliers.first().supplierId;
        // Order is kept and a repeated id is dropped, so ids 4, 7, 4 give 4, 7. The single
        // category of the item is used only when this list yields nothing.
        for (const ProductRef& category : item.categories())
            if (!_categories.contains(category.id))
                _categories.append(category.id);
        if (_categories.isEmpty() && item.category)
            _categories.append(item.category->id);
        const QString mode = json::text(raw, "sale_mode");
        // Only these two modes are copied. Any other value, including a missing one, leaves the
        // member at its initial value, so an unknown mode cannot reach the segments.
        if (mode == u"weight" || mode == u"weight_or_persons")
            _saleMode = mode;
        // Entries without an integer id are skipped and repeated ids are kept once, since a click
        // on a chip later toggles by id.
        for (const Json& allergen : item.records("allergens"))
            if (const std::optional<qint64> id = json::optInt(allergen, "id"); id && !_allergens.contains(*id))
                _allergens.append(*id);
        if (json::text(raw, "availability_mode") == u"period")
            _availabilityMode = QStringLiteral("period");
        _availableFrom = productFormParseDate(raw, "available_from");
        _availableUntil = productFormParseDate(raw, "available_until");
        // An array is taken as it is, even when empty, because no ticked day means every day. Only
        // a value that is not an array, or a new product, gets all seven days ticked further down.
        const Json& weekdays = json::at(raw, "available_weekdays");
        if (weekdays.is_array())
            for (int day : productWeekdays(weekdays))
                _weekdays.insert(day);
        // Only a web address is put in the address entry; a stored path of another form is still
        // previewed through the product's image. The prefilled address is remembered so that
        // _redrawImage can tell it from one typed since.
        if (const std::optional<products::ProductImage> image = item.primaryImage(); image && image->path.startsWith(u"http"))
            _initialImageUrl = image->path;
        // The form works on its own copy of the documents: type changes and removals alter _state
        // and leave _product as it was opened.
        _state->documents = item.records("documents");
    }
    if (!given || !json::at(raw, "available_weekdays").is_array())
        _weekdays = {1, 2, 3, 4, 5, 6, 7};
    _imageUrl = productFormLine(_initialImageUrl, QStringLiteral("product-image-url"));

    _brandCombo = new QComboBox;
    _supplierCombo = new QComboBox;
    _unitCombo = new QComboBox;
    _vatCombo = new QComboBox;
    _brandCombo->setObjectName(QStringLiteral("product-brand"));
    _supplierCombo->setObjectName(QStringLiteral("product-supplier"));
    _unitCombo->setObjectName(QStringLiteral("product-unit"));
    _vatCombo->setObjectName(QStringLiteral("product-vat"));
    _newDocumentType = productFormTypeCombo(_state->newDocumentType);
    _newDocumentType->setObjectName(QStringLiteral("product-document-new-type"));

    _active = new QCheckBox(QStringLiteral("Produit actif"));
    _active->setObjectName(QStringLiteral("product-active"));
    // A new product starts active but not composable, while an existing one keeps its two flags.
    _active->setChecked(!given || item.active);
    _composable = new QCheckBox(QStringLiteral("Peut entrer dans une composition"));
    _composable->setObjectName(QStringLiteral("product-composable"));
    _composable->setChecked(given && item.composable());

    _build();
    _openedState = _typedState();
    // Pictures, stores and the sale mode are chosen, not typed: the whole state is compared.
    TiskrelLeaveGuard::trackState(this, [this] { return _typedState() != _openedState; });
    launch(this, _loadRefs());
    // Warehouses serve the opening stock section, which _redrawStock shows only for a new product,
    // so an edit does not load them.
    if (!given)
        launch(this, _loadWarehouses());
}

// Shows the form and waits until its route ends. The result is the product last announced by
// saved, or nothing when the form was left without a save. The optional flag is only ever set to
// true here, so the caller must start it at false.
QCoro::Task<std::optional<ProductItem>> ProductFormPage::open(QWidget* from, ProductsService service, std::optional<ProductItem> product,
                                                              std::shared_ptr<bool> unanswered)
{
    auto* page = new ProductFormPage(std::move(service), std::move(product));
    // The slot on the page and this coroutine each hold a share of the result, so it stays valid
    // whichever of them goes away first.
    auto result = std::make_shared<std::optional<ProductItem>>();
    QObject::connect(page, &ProductFormPage::saved, page, [result](const ProductItem& saved) { *result = saved; });
    if (unanswered)
        QObject::connect(page, &ProductFormPage::saveUnanswered, page, [unanswered] { *unanswered = true; });
    co_await productsPushRoute(from, page);
    co_return *result;
}

// Announces the product and then leaves the page. The signal comes first because open stores the
// product in its slot, and that must have happened before the end of the route lets the waiting
// coroutine return it.
void ProductFormPage::_finish(const ProductItem& product)
{
    emit saved(product);
    // The stack is popped only when this page is on top, as pop would otherwise take away another
    // page. In the remaining cases the page deletes itself, deferred to the event loop so that the
    // call in progress can still return through it.
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this); stack && stack->top() == this && stack->canPop())
        stack->pop();
    else
        deleteLater();
}

// Building the page.

void ProductFormPage::_build()
{
    // Builds each section's content from the inside out, then the columns, scroll area and
    // scaffold, then connects the keystrokes, and finally fills everything through the _redraw
    // methods and _refresh. It keeps pointers to the widgets those methods update, so it has to
    // run once, before any of them.
    const bool edit = isEditMode();

    // Identité.
    _nameField = productFormField(_name, QStringLiteral("Nom du produit"));
    auto* identity = productFormColumn({
        _nameField,
        productFormPair({productFormField(_internalReference, QStringLiteral("Référence interne")),
                         productFormField(_ean, QStringLiteral("EAN / code-barres"))}),
        productFormPair({productFormField(_sku, QStringLiteral("SKU")),
                         productFormField(_manufacturerReference, QStringLiteral("Référence fabricant"))}),
    });

    // Prix.
    _saleTtcHint = productFormNote(QStringLiteral("Choisissez la TVA"), true);
    _perKgTtcHint = productFormNote(QStringLiteral("Choisissez la TVA"), true);
    QWidget* saleTtcField = productFormHelped(_saleTtc, QStringLiteral("Prix de vente TTC"), _saleTtcHint);
    QWidget* perKgTtcField = productFormHelped(_perKgTtc, QStringLiteral("Prix au kilo TTC"), _perKgTtcHint);
    // The dash is a placeholder until _refresh writes the margin. The tile's value label is kept
    // because both the text and the tone are set on it directly.
    _marginTile = new DetailStatTile(QStringLiteral("trending_up"), QStringLiteral("Marge"), QStringLiteral("—"));
    _marginTile->setObjectName(QStringLiteral("product-margin"));
    _marginValue = _marginTile->valueLabel();
    auto* prices = productFormColumn({
        productFormPair({productFormField(_salePrice, QStringLiteral("Prix de vente HT")), saleTtcField}),
        productFormField(_purchasePrice, QStringLiteral("Prix d’achat HT")),
        productFormPair({productFormField(_unitCombo, QStringLiteral("Unité de vente")), productFormField(_vatCombo, QStringLiteral("TVA"))}),
        new DetailStatRow({_marginTile}, 160),
    });

    // Stock initial.
    auto* stock = new QWidget;
    _stockBox = new QVBoxLayout(stock);
    _stockBox->setContentsMargins(0, 0, 0, 0);
    _stockSection = new DetailSection(QStringLiteral("Stock initial"), QStringLiteral("inventory_2"), stock);
    _stockSection->setVisible(false);

    auto* description = productFormColumn({productFormField(_shortDescription, QStringLiteral("Description courte")),
                                           productFormField(_longDescription, QStringLiteral("Description longue"))});

    // Horeca.
    auto* bestBefore = new DetailStatTile(QStringLiteral("event"), QStringLiteral("DLC (fabriqué aujourd’hui)"), QString());
    bestBefore->setObjectName(QStringLiteral("product-best-before"));
    _bestBeforeValue = bestBefore->valueLabel();
    // The position of a segment is its only link to the mode, so the segments, the initial index
    // and the list inside the callback must keep the same order: 0 piece, 1 weight, 2
    // weight_or_persons.
    _saleModeSegments = new ProductSegments(
        {{QStringLiteral("À la pièce"), QStringLiteral("piece")},
         {QStringLiteral("Au poids"), QStringLiteral("weight")},
         {QStringLiteral("Poids ou pers."), QStringLiteral("weight_or_persons")}},
        _saleMode == u"weight" ? 1 : _saleMode == u"weight_or_persons" ? 2 : 0, [this](int index) {
            // An index outside the list falls back to piece.
            static const QStringList modes{QStringLiteral("piece"), QStringLiteral("weight"), QStringLiteral("weight_or_persons")};
            _saleMode = modes.value(index, modes.first());
            _refresh();
        });
    _gramsField = productFormField(_gramsPerPerson, QStringLiteral("Grammes par personne"));
    _weightBlock = productFormColumn({
        productFormNote(QStringLiteral("Appliqué par la prise de commande ; le total reste indicatif.")),
        productFormPair({productFormField(_pricePerKg, QStringLiteral("Prix au kilo HT")), perKgTtcField, _gramsField}),
        productFormPair({productFormField(_weightMin, QStringLiteral("Poids min. par ligne (kg)")),
                         productFormField(_weightMax, QStringLiteral("Poids max. par ligne (kg)"))}),
    });
    _manageButton = new QPushButton(QStringLiteral("Gérer"));
    _manageButton->setObjectName(QStringLiteral("product-allergens-manage"));
    connect(_manageButton, &QPushButton::clicked, this, [this] { launch(this, _manageAllergens()); });
    auto* allergenHead = new QWidget;
    auto* allergenHeadLayout = new QHBoxLayout(allergenHead);
    allergenHeadLayout->setContentsMargins(0, 0, 0, 0);
    allergenHeadLayout->addWidget(productFormNote(QStringLiteral("Allergènes")), 1);
    allergenHeadLayout->addWidget(_manageButton);
    auto* allergens = new QWidget;
    // Only the box is made here; _redrawAllergens fills it and does so again whenever a chip is
    // toggled.
    _allergenBox = new QVBoxLayout(allergens);
    _allergenBox->setContentsMargins(0, 0, 0, 0);
    auto* horeca = productFormColumn({
        productFormHelped(_shelfLife, QStringLiteral("Durée de conservation (jours)"),
                          productFormNote(QStringLiteral("L’étiquette en déduit la DLC. Vide : aucune DLC."), true)),
        new DetailStatRow({bestBefore}, 170),
        productFormHelped(_ingredients, QStringLiteral("Ingrédients"),
                          productFormNote(QStringLiteral("Dans l’ordre décroissant, tel qu’il figure sur l’étiquette."), true)),
        productFormPair({productFormField(_orderMin, QStringLiteral("Quantité minimum")),
                         productFormField(_orderMultiple, QStringLiteral("Par multiple de"))}),
        productFormNote(QStringLiteral("Vente au poids ou à la personne")),
        _saleModeSegments,
        _weightBlock,
        productFormHelped(_leadTime, QStringLiteral("Délai de commande (heures)"),
                          productFormNote(QStringLiteral("Vide = délai de la société (72 h par défaut)."), true)),
        allergenHead,
        allergens,
    });
    _horecaSection = new DetailSection(QStringLiteral("Horeca"), QStringLiteral("restaurant"), horeca, DetailTone::accent);
    _horecaSection->setVisible(false);

    // Disponibilité (main).
    _storeAvailability = new ProductStoreAvailability(_service, _product ? std::optional<QString>(_product->uuid) : std::nullopt,
                                                      false, true);
    _availabilitySegments = new ProductSegments({{QStringLiteral("En permanence"), QStringLiteral("always")},
                                                 {QStringLiteral("Période"), QStringLiteral("period")}},
                                                _availabilityMode == u"period" ? 1 : 0, [this](int index) {
                                                    _availabilityMode = index == 1 ? QStringLiteral("period") : QStringLiteral("always");
                                                    _refresh();
                                                });
    // Builds one side of the period and, as a side effect, stores its button and its clear button
    // in the members for that side. Both sides must be made before _refresh runs, as it writes to
    // all four.
    auto makeDate = [this](bool start) {
        auto* field = new QWidget;
        auto* layout = new QHBoxLayout(field);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString key = start ? QStringLiteral("available-from") : QStringLiteral("available-until");
        auto* button = new QPushButton;
        button->setObjectName(key);
        connect(button, &QPushButton::clicked, this, [this, start] { launch(this, _pickAvailabilityDate(start)); });
        auto* clear = catalogIconButton(QStringLiteral("close"), QStringLiteral("Retirer cette date"));
        clear->setObjectName(key + QStringLiteral("-clear"));
        // Clearing goes through the same setter as choosing, with no date, so both sides treat an
        // open end alike.
        connect(clear, &QPushButton::clicked, this, [this, start] { _setAvailabilityDate(start, std::nullopt); });
        layout->addWidget(button, 1);
        layout->addWidget(clear);
        (start ? _fromButton : _untilButton) = button;
        (start ? _fromClear : _untilClear) = clear;
        return productFormField(field, start ? QStringLiteral("Début") : QStringLiteral("Fin"));
    };
    _periodBlock = productFormColumn({productFormPair({makeDate(true), makeDate(false)}),
                                      productFormNote(QStringLiteral("Sans date, la période reste ouverte de ce côté."))});
    auto* weekdays = new QWidget;
    auto* weekdayFlow = new TiskrelFlowLayout(weekdays, 8, 8);
    // Days are numbered 1 to 7 and chips are appended in that order, so day 3 is found at index 2
    // here and in _refresh.
    for (int day = 1; day <= 7; ++day) {
        QPushButton* chip = catalogChoiceChip(productWeekdayNames().at(day - 1), _weekdays.contains(day));
        chip->setObjectName(QStringLiteral("weekday-%1").arg(day));
        // The click changes the set and not the chip: _refresh then ticks each chip from the set,
        // so the two cannot drift apart.
        connect(chip, &QPushButton::clicked, this, [this, day] {
            if (_weekdays.contains(day))
                _weekdays.remove(day);
            else
                _weekdays.insert(day);
            _refresh();
        });
        weekdayFlow->addWidget(chip);
        _weekdayChips.append(chip);
    }
    _weekdayHint = productFormNote({});
    auto* today = new DetailStatTile(QStringLiteral("today"), QStringLiteral("Aujourd’hui"), QString());
    today->setObjectName(QStringLiteral("product-available-today"));
    _todayValue = today->valueLabel();
    auto* availability = productFormColumn({_storeAvailability.data(), _availabilitySegments, _periodBlock,
                                            productFormNote(QStringLiteral("Jours de vente")), weekdays, _weekdayHint,
                                            new DetailStatRow({today}, 170)});

    // Documents.
    auto* documents = new QWidget;
    _documentBox = new QVBoxLayout(documents);
    _documentBox->setContentsMargins(0, 0, 0, 0);
    _pickDocumentsButton = new QPushButton(QStringLiteral("Ajouter des PDF"));
    _pickDocumentsButton->setObjectName(QStringLiteral("product-document-pick"));
    tiskrelSetButtonIcon(_pickDocumentsButton, QStringLiteral("attach_file"), 18, {});
    connect(_pickDocumentsButton, &QPushButton::clicked, this, [this] { launch(this, _pickDocuments()); });
    // The choice is kept in _state as the stored key, not as the visible label.
    connect(_newDocumentType, &QComboBox::currentIndexChanged, this,
            [this] { _state->newDocumentType = _newDocumentType->currentData().toString(); });
    auto* pending = new QWidget;
    _pendingBox = new QVBoxLayout(pending);
    _pendingBox->setContentsMargins(0, 0, 0, 0);
    auto* documentSection = productFormColumn({documents, productFormField(_newDocumentType, QStringLiteral("Type des documents ajoutés")),
                                               _pickDocumentsButton, pending});

    // Image.
    auto* preview = new QWidget;
    preview->setObjectName(QStringLiteral("product-image-preview"));
    preview->setMinimumHeight(180);
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    _preview = new QLabel;
    _preview->setAlignment(Qt::AlignCenter);
    previewLayout->addWidget(_preview);
    _galleryButton = new QPushButton(QStringLiteral("Choisir une photo"));
    _galleryButton->setObjectName(QStringLiteral("product-image-gallery"));
    tiskrelSetButtonIcon(_galleryButton, QStringLiteral("photo_library"), 18, {});
    connect(_galleryButton, &QPushButton::clicked, this, [this] { launch(this, _pickImage()); });
    _removeImageButton = new QPushButton(QStringLiteral("Retirer"));
    _removeImageButton->setObjectName(QStringLiteral("product-image-remove"));
    tiskrelSetButtonIcon(_removeImageButton, QStringLiteral("delete"), 18, {});
    // A picture can come from three places, so all three are emptied: the chosen photo, the stored
    // image through the flag, and the address. Clearing the entry from code does not emit
    // textEdited, hence the explicit _refresh.
    connect(_removeImageButton, &QPushButton::clicked, this, [this] {
        _state->pendingPhoto.reset();
        _imageRemoved = true;
        _imageUrl->clear();
        _refresh();
    });
    auto* imageButtons = new QWidget;
    auto* imageButtonRow = new QHBoxLayout(imageButtons);
    imageButtonRow->setContentsMargins(0, 0, 0, 0);
    imageButtonRow->addWidget(_galleryButton);
    imageButtonRow->addWidget(_removeImageButton);
    imageButtonRow->addStretch(1);
    auto* image = productFormColumn({preview, imageButtons, productFormField(_imageUrl, QStringLiteral("Ou adresse web de l’image"))});

    // Catégories.
    auto* categories = new QWidget;
    _categoryBox = new QVBoxLayout(categories);
    _categoryBox->setContentsMargins(0, 0, 0, 0);
    _chooseButton = new QPushButton(QStringLiteral("Choisir"));
    _chooseButton->setObjectName(QStringLiteral("product-categories-pick"));
    tiskrelSetButtonIcon(_chooseButton, QStringLiteral("edit"), 18, {});
    connect(_chooseButton, &QPushButton::clicked, this, [this] { launch(this, _chooseCategories()); });

    auto* ranking = productFormColumn({productFormField(_brandCombo, QStringLiteral("Marque")),
                                       productFormField(_supplierCombo, QStringLiteral("Fournisseur principal")),
                                       productFormField(_supplierReference, QStringLiteral("Référence fournisseur"))});
    auto* status = productFormColumn(
        {_active, _composable, productFormNote(QStringLiteral("Proposé comme ingrédient quand la prise de commande compose un produit."))});
    _statusSection = new DetailSection(QStringLiteral("Disponibilité"), QStringLiteral("toggle_on"), status,
                                       _active->isChecked() ? DetailTone::success : DetailTone::secondary);

    _errorLabel = new QLabel;
    _errorLabel->setObjectName(QStringLiteral("product-form-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    _errorLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: 800;").arg(TiskrelTheme::colors().error.name()));
    _errorLabel->setVisible(false);

    // The error label is first in the first list, ahead of the sections, and takes no room while
    // hidden.
    auto* columns = new DetailColumns(
        {_errorLabel, new DetailSection(QStringLiteral("Identité"), QStringLiteral("badge"), identity),
         new DetailSection(QStringLiteral("Prix"), QStringLiteral("euro"), prices), _stockSection,
         new DetailSection(QStringLiteral("Description"), QStringLiteral("notes"), description), _horecaSection,
         new DetailSection(QStringLiteral("Disponibilité"), QStringLiteral("event_available"), availability),
         new DetailSection(QStringLiteral("Documents"), QStringLiteral("picture_as_pdf"), documentSection)},
        {new DetailSection(QStringLiteral("Image"), QStringLiteral("image"), image),
         new DetailSection(QStringLiteral("Catégories"), QStringLiteral("category"), categories, DetailTone::primary, _chooseButton),
         new DetailSection(QStringLiteral("Classement"), QStringLiteral("sell"), ranking), _statusSection},
        980, 380);
    _columns = columns;

    auto* holder = new QWidget;
    auto* centred = new TiskrelMaxWidthLayout(1240, holder);
    centred->setContentsMargins(20, 8, 20, 28);
    // Kept so that resizeEvent can narrow the side margins on a small window.
    _margins = centred;
    centred->addWidget(columns);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("product-form-scroll"));
    // The content follows the width of the viewport, which lets the columns and field pairs
    // rearrange instead of scrolling sideways at a fixed size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);

    _scaffold = new TiskrelScreenScaffold(edit ? QStringLiteral("Modifier le produit") : QStringLiteral("Nouveau produit"), scroll, this);
    _scaffold->setIcon(edit ? QStringLiteral("edit") : QStringLiteral("add"));
    _scaffold->setEyebrow(QStringLiteral("Catalogue"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scaffold);

    // Keystrokes.
    connect(_salePrice, &QLineEdit::textEdited, this, [this] {
        _saleFromTtc = false;
        _syncPair(_salePrice, _saleTtc, false);
        _refresh();
    });
    connect(_saleTtc, &QLineEdit::textEdited, this, [this] {
        _saleFromTtc = true;
        _syncPair(_salePrice, _saleTtc, true);
        _refresh();
    });
    // The price per kilo takes no part in the margin or in any other value _refresh computes, so
    // syncing the pair is enough.
    connect(_pricePerKg, &QLineEdit::textEdited, this, [this] {
        _perKgFromTtc = false;
        _syncPair(_pricePerKg, _perKgTtc, false);
    });
    connect(_perKgTtc, &QLineEdit::textEdited, this, [this] {
        _perKgFromTtc = true;
        _syncPair(_pricePerKg, _perKgTtc, true);
    });
    connect(_purchasePrice, &QLineEdit::textEdited, this, [this] { _refresh(); });
    connect(_shelfLife, &QLineEdit::textEdited, this, [this] { _refresh(); });
    // Typing an address cancels an earlier removal of the picture. Emptying the entry does not, so
    // a removed stored image does not reappear.
    connect(_imageUrl, &QLineEdit::textEdited, this, [this] {
        if (!_imageUrl->text().trimmed().isEmpty())
            _imageRemoved = false;
        _refresh();
    });
    connect(_active, &QCheckBox::toggled, this, [this] { _refresh(); });
    // Listens to activated, which only a user's choice emits, so refilling a combo from code does
    // not overwrite the stored id. The target points to a member of this page, and the connection
    // ends with the page.
    auto comboChosen = [this](QComboBox* combo, std::optional<qint64>* target, bool vat) {
        connect(combo, &QComboBox::activated, this, [this, combo, target, vat] {
            // The first entry of each combo carries no data, so picking it gives an invalid value
            // and clears the id.
            const QVariant data = combo->currentData();
            *target = data.isValid() ? std::optional<qint64>(data.toLongLong()) : std::nullopt;
            // A new rate changes the derived side of both price pairs, and must do so before
            // _refresh computes the margin from the sale price.
            if (vat)
                _syncPrices();
            _refresh();
        });
    };
    comboChosen(_brandCombo, &_brandId, false);
    comboChosen(_supplierCombo, &_supplierId, false);
    comboChosen(_unitCombo, &_unitId, false);
    comboChosen(_vatCombo, &_vatId, true);

    // The lists loaded later are still empty here, so this draws the empty state. _refresh comes
    // last as it reads and writes widgets from every section above.
    _redrawCombos();
    _redrawCategories();
    _redrawAllergens();
    _redrawDocuments();
    _refresh();
}

// Uses side margins of 20 pixels from a width of 600 and 12 below. They are set only when the
// value changes, because setting margins invalidates the layout each time.
void ProductFormPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int side = width() >= 600 ? 20 : 12;
    if (_margins && _margins->contentsMargins().left() != side)
        _margins->setContentsMargins(side, 8, side, 28);
}

// The key and the owner must match those given to the save action in _refresh, or a running save
// would not be recognised and the controls would stay enabled.
bool ProductFormPage::isSaving() const { return isPressRunning(this, QLatin1String(kProductSave)); }

// A direct _refresh would still see the press as running and leave the controls disabled. The zero
// timer moves it to the next turn of the event loop, and with the page as context nothing runs if
// the page is gone by then.
void ProductFormPage::_refreshAfterSave()
{
    // The press lets its control go as soon as the save's coroutine ends.
    QTimer::singleShot(0, this, [this] { _refresh(); });
}

// Recomputes everything that follows from the members and the typed text. It can be called after
// any change and as often as needed, since it sets each value outright. Combos, chips, document
// rows and stock entries are not rebuilt here; their own _redraw methods do that.
void ProductFormPage::_refresh()
{
    const bool edit = isEditMode();
    _saveButton = nullptr;
    const bool saving = isSaving();
    // A new product has no key to find it by, nor a photo, a document or an
    // opening stock sent after it: after a write whose answer never came the
    // save is not offered again here. An edit alone puts the whole product.
    const bool repeatsHarmlessly = edit && !_state->pendingPhoto && _state->pendingDocuments.isEmpty();
    AfterUnknown unknown = repeatsHarmlessly
                               ? AfterUnknown::nothingToRead("an edit puts the whole product: sending it again sets the same")
                               : AfterUnknown::notOfferedAgain("a new product or file has no key to look it up by; the list reads again once the form is left");
    // The action is given anew on each refresh because what may be offered after an unanswered
    // write depends on the photo and documents pending at that moment.
    _scaffold->setActions({{.key = QLatin1String(kProductSave),
                            .icon = QStringLiteral("check"),
                            .label = edit ? QStringLiteral("Enregistrer") : QStringLiteral("Créer le produit"),
                            .press = PressWrite{[this](WriteHandle write) { return _save(write); }, std::move(unknown)},
                            .pressOwner = this,
                            .filled = true}});
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());

    // Without a rate no TTC price can be converted, so those entries are disabled and their hint
    // asks for the VAT to be chosen.
    const bool hasRate = _vatRate().has_value();
    for (auto [entry, hint] : {std::pair{_saleTtc, _saleTtcHint}, std::pair{_perKgTtc, _perKgTtcHint}}) {
        entry->setEnabled(hasRate);
        hint->setVisible(!hasRate);
    }
    const QString margin = _margin();
    _marginValue->setText(margin);
    const std::optional<exact::Decimal> sale = _exactDecimal(_salePrice->text());
    const std::optional<exact::Decimal> purchase = _exactDecimal(_purchasePrice->text());
    // Below zero when the gain and the sale price have opposite signs.
    const exact::Decimal gain = sale && purchase ? *sale - *purchase : exact::Decimal::of(0);
    // Sale 10 with purchase 12 gives a gain of -2 against a positive price, so the tone is danger.
    // Sale -10 with purchase -8 also gains -2, but the signs agree and the margin is +20 %. A zero
    // gain, or a missing price, keeps the success tone.
    const bool negative = sale && !sale->isZero() && !gain.isZero() && gain.isNegative() != sale->isNegative();
    productFormSetTone(_marginValue, negative ? DetailTone::danger : DetailTone::success);

    _horecaSection->setVisible(_horeca);
    const std::optional<double> shelf = _decimal(_shelfLife->text());
    // Zero days is a valid shelf life and gives a date. An empty, unreadable or negative entry
    // gives none, and the tile then asks for the duration.
    const std::optional<QString> bestBefore = shelf && *shelf >= 0 ? productBestBefore(_roundHalfAway(shelf)) : std::nullopt;
    _bestBeforeValue->setText(bestBefore.value_or(QStringLiteral("Durée à renseigner")));
    productFormSetTone(_bestBeforeValue, bestBefore ? DetailTone::success : DetailTone::danger);
    // Piece hides the whole block, weight shows it without the grams field, and weight_or_persons
    // shows both. Hidden entries keep their text, so switching back and forth loses nothing.
    _weightBlock->setVisible(_saleMode != u"piece");
    _gramsField->setVisible(_saleMode == u"weight_or_persons");
    _saleModeSegments->setEnabled(!saving);
    _manageButton->setEnabled(!saving);

    _storeAvailability->setEnabledFlag(!saving);
    const bool period = _availabilityMode == u"period";
    _periodBlock->setVisible(period);
    // productDate is given the date as ISO text in JSON, so a chosen date is displayed through the
    // same formatter. A side without a date reads as open and has no clear button.
    _fromButton->setText(_availableFrom ? productDate(Json(_availableFrom->toString(Qt::ISODate).toStdString())) : QStringLiteral("Ouvert"));
    _untilButton->setText(_availableUntil ? productDate(Json(_availableUntil->toString(Qt::ISODate).toStdString())) : QStringLiteral("Ouvert"));
    _fromClear->setVisible(_availableFrom.has_value());
    _untilClear->setVisible(_availableUntil.has_value());
    for (int day = 1; day <= 7; ++day)
        _weekdayChips.at(day - 1)->setChecked(_weekdays.contains(day));
    _weekdayHint->setText(period ? QStringLiteral("Aucun jour coché = tous les jours de la période.")
                                 : QStringLiteral("Aucun jour coché = tous les jours. Un seul jour coché = ce jour-là chaque semaine."));
    // The answer comes from the period and days currently on the form, before any save. The
    // availability per store is not part of it.
    const bool available = productAvailableOn(_availableFrom, _availabilityMode, _availableUntil, _weekdays);
    _todayValue->setText(available ? QStringLiteral("Disponible") : QStringLiteral("Indisponible"));
    productFormSetTone(_todayValue, available ? DetailTone::success : DetailTone::danger);

    // The status card's tone follows the switch: its badge carries the tone.
    if (auto* badge = _statusSection->header()->findChild<DetailIconBadge*>())
        badge->setTone(_active->isChecked() ? DetailTone::success : DetailTone::secondary);

    _chooseButton->setEnabled(!_loadingCategories && !saving);
    _chooseButton->setText(_loadingCategories ? QStringLiteral("…") : QStringLiteral("Choisir"));
    _galleryButton->setEnabled(!saving);
    _pickDocumentsButton->setEnabled(!saving);
    // The stored image counts until it is marked as removed. The remove button is visible while at
    // least one of the chosen photo, the address or that image is there to remove.
    const bool existing = _product && _product->primaryImage() && !_imageRemoved;
    _removeImageButton->setVisible(_state->pendingPhoto || !_imageUrl->text().trimmed().isEmpty() || existing);
    _removeImageButton->setEnabled(!saving);
    // Calling this on every keystroke costs little, since it returns early while the picture to
    // show is the same.
    _redrawImage();
}

QString ProductFormPage::_margin() const
{
    return _marginText(_exactDecimal(_salePrice->text()), _exactDecimal(_purchasePrice->text()));
}

// Gives the margin as a share of the sale price with one decimal. A missing price or a sale price
// of zero gives a dash, as there is nothing to divide by.
QString ProductFormPage::_marginText(const std::optional<exact::Decimal>& sale, const std::optional<exact::Decimal>& purchase)
{
    if (!sale || !purchase || sale->isZero())
        return QStringLiteral("—");
    // (sale - purchase) / sale × 100 in tenths, rounded once on the exact
    // quotient: on doubles 51,25 is 51,2499… and showed 51,2.
    const std::optional<qint64> tenths = (*sale - *purchase).dividedBy(*sale, 3);
    if (!tenths)
        return QStringLiteral("—");
    // With sale 12 and purchase 9 the quotient 0,25 comes as 250 thousandths, which are also 250
    // tenths of a percent; read with one decimal place they give 25,0 %.
    return figures::withUnit(figures::fixed(exact::Decimal::of(*tenths, 1), 1), QStringLiteral("%"));
}

// Rewrites one entry of a price pair from the other: HT from TTC when fromTtc is true, else TTC
// from HT. Without a rate both are left untouched; with a rate, a source text that is not a number
// empties the other entry, so no outdated price stays beside it.
void ProductFormPage::_syncPair(QLineEdit* ht, QLineEdit* ttc, bool fromTtc)
{
    const std::optional<double> rate = _vatRate();
    if (!rate)
        return;
    // On the exact decimals typed: 3,50 HT at 21 % is 4,235, written 4,24;
    // back from TTC to four decimals, so that the TTC typed comes back.
    const exact::Decimal percent = exact::Decimal::ofDouble(*rate).value_or(exact::Decimal());
    const exact::Decimal hundred = exact::Decimal::of(100);
    // Takes a count of the smallest unit at the given places, so 424 at 2 places is 4,24. When the
    // exact calculation gave no result the entry is emptied.
    const auto written = [](std::optional<qint64> units, int places) {
        return units ? _plain(exact::Decimal::of(*units, places).toDouble(), places) : QString();
    };
    if (fromTtc) {
        const std::optional<exact::Decimal> value = _exactDecimal(ttc->text());
        // Four decimals are needed for the way back: 10,00 TTC at 21 % gives 1000 / 121 = 8,2645,
        // and 8,2645 × 121 rounds to 1000 cents. With only 8,26 it would round to 999 cents, or
        // 9,99.
        ht->setText(value ? written((*value * hundred).dividedBy(hundred + percent, 4), 4) : QString());
    } else {
        const std::optional<exact::Decimal> value = _exactDecimal(ht->text());
        // Multiplying by 100 plus the rate gives cents at once: 3,50 × 121 = 423,5, rounded to 424
        // and written 4,24. No division is involved, so rounding happens once.
        ttc->setText(value ? written((*value * (hundred + percent)).rounded(0), 2) : QString());
    }
}

// After a change of rate the side typed last keeps its value and the other is recomputed. With
// 12,10 typed as TTC, going from 21 % to 6 % leaves 12,10 and moves HT from 10 to 11,4151.
void ProductFormPage::_syncPrices()
{
    _syncPair(_salePrice, _saleTtc, _saleFromTtc);
    _syncPair(_pricePerKg, _perKgTtc, _perKgFromTtc);
}

// Refills a combo and selects the given id. An id that is not in the list shows the first entry,
// but the member holding it is not changed, so the choice reappears when a later refill contains
// it.
void ProductFormPage::_fillCombo(QComboBox* combo, const QList<ProductRef>& list, std::optional<qint64> chosen)
{
    combo->clear();
    combo->addItem(QStringLiteral("Non défini"));
    int current = 0;
    for (const ProductRef& entry : list) {
        combo->addItem(entry.name, entry.id);
        // Index 0 is the undefined entry, so a current index of 0 means no match so far; if an id
        // occurs twice, its first entry wins.
        if (chosen && entry.id == *chosen && current == 0)
            current = combo->count() - 1;
    }
    combo->setCurrentIndex(current);
}

void ProductFormPage::_redrawCombos()
{
    _fillCombo(_brandCombo, _brandList, _brandId);
    _fillCombo(_supplierCombo, _supplierList, _supplierId);
    _fillCombo(_unitCombo, _unitList, _unitId);
    _fillCombo(_vatCombo, _vatList, _vatId);
}

// Returns the loaded categories plus those of the product that are missing from them, so the
// product's own categories can be named before the list has arrived or when it lacks them.
QList<ProductRef> ProductFormPage::_categoryChoices() const
{
    QList<ProductRef> choices = _categoryList;
    if (_product)
        for (const ProductRef& own : _product->categories()) {
            const bool known = std::any_of(choices.cbegin(), choices.cend(), [&](const ProductRef& entry) { return entry.id == own.id; });
            if (!known)
                choices.append(own);
        }
    return choices;
}

// Rebuilds the chips from the chosen ids, in their order. The way out for an empty selection comes
// before the tree is built, as there is then no path to look up.
void ProductFormPage::_redrawCategories()
{
    catalogClearLayout(_categoryBox);
    if (_categories.isEmpty()) {
        _categoryBox->addWidget(productFormNote(QStringLiteral("Aucune catégorie.")));
        return;
    }
    const products::CategoryTree tree(_categoryChoices());
    auto* chips = new QWidget;
    auto* flow = new TiskrelFlowLayout(chips, 8, 8);
    for (qint64 id : _categories) {
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("product-category-%1").arg(id));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        // An id unknown to the tree is shown as its number, for example #12, so it stays visible
        // and can still be removed.
        row->addWidget(catalogChip(tree.contains(id) ? tree.path(id) : QStringLiteral("#%1").arg(id)));
        auto* remove = catalogIconButton(QStringLiteral("close"), QStringLiteral("Retirer"));
        connect(remove, &QPushButton::clicked, this, [this, id] {
            _categories.removeAll(id);
            _redrawCategories();
        });
        row->addWidget(remove);
        flow->addWidget(chip);
    }
    _categoryBox->addWidget(chips);
}

// Draws one chip per allergen of the reference list, not per selected one. A selected id that the
// list does not contain has no chip but stays in _allergens, also while the list is still empty.
void ProductFormPage::_redrawAllergens()
{
    catalogClearLayout(_allergenBox);
    if (_allergenList.isEmpty()) {
        _allergenBox->addWidget(productFormNote(QStringLiteral("Aucun allergène au référentiel pour l’instant.")));
        return;
    }
    auto* chips = new QWidget;
    auto* flow = new TiskrelFlowLayout(chips, 8, 8);
    for (const ProductRef& allergen : _allergenList) {
        const qint64 id = allergen.id;
        const bool selected = _allergens.contains(id);
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("allergen-%1").arg(id));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        if (allergen.imageUrl)
            row->addWidget(new AllergenPictogram(allergen.imageUrl, 22));
        // A pictogram leaves the name unchanged. Without one, a selected allergen gets a tick
        // before its name, so Lait becomes ✓ Lait.
        QPushButton* button = catalogChoiceChip(allergen.imageUrl || !selected ? allergen.name : QStringLiteral("✓ ") + allergen.name, selected);
        button->setObjectName(QStringLiteral("allergen-%1-chip").arg(id));
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (_allergens.contains(id))
                _allergens.removeAll(id);
            else
                _allergens.append(id);
            _redrawAllergens();
        });
        row->addWidget(button);
        flow->addWidget(chip);
    }
    _allergenBox->addWidget(chips);
}

// Rebuilds two boxes: the documents the product already has, then the files waiting to be
// uploaded. Handlers remember a row's index, so each removal has to redraw both boxes to give the
// remaining rows their new positions.
void ProductFormPage::_redrawDocuments()
{
    catalogClearLayout(_documentBox);
    // There is no early return after this note, because pending files must be drawn even when the
    // product has no document yet.
    if (_state->documents.isEmpty())
        _documentBox->addWidget(productFormNote(QStringLiteral("Aucun document associé.")));
    for (qsizetype index = 0; index < _state->documents.size(); ++index) {
        const Json& document = _state->documents.at(index);
        const QString id = json::text(document, "id");
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TiskrelIconLabel(QStringLiteral("picture_as_pdf"), 22));
        auto* title = new QLabel(json::optText(document, "title").value_or(QStringLiteral("Document")));
        title->setTextFormat(Qt::PlainText);
        title->setStyleSheet(QStringLiteral("font-weight: 700;"));
        QComboBox* type = productFormTypeCombo(json::text(document, "type"));
        type->setObjectName(QStringLiteral("product-document-type-") + id);
        // Only a user's choice is recorded. The index is checked again because the list may have
        // become shorter since the row was drawn.
        connect(type, &QComboBox::activated, this, [this, index, type] {
            if (index >= _state->documents.size())
                return;
            Json& entry = _state->documents[index];
            // The type the document came with is saved once, before it is overwritten. Going from
            // A to B and then to C therefore keeps A, and the original stays available for
            // comparison.
            if (!json::has(entry, "original_type") || json::at(entry, "original_type").is_null())
                entry["original_type"] = json::at(entry, "type");
            entry["type"] = type->currentData().toString().toStdString();
        });
        auto* texts = productFormColumn({title, productFormField(type, QStringLiteral("Type du document"))}, 4);
        layout->addWidget(texts, 1);
        QPushButton* remove = catalogIconButton(QStringLiteral("delete"), QStringLiteral("Supprimer ce document"));
        remove->setObjectName(QStringLiteral("product-document-delete-") + id);
        // The number is read now and captured by value; if the id is not an integer, a click
        // removes nothing.
        const std::optional<qint64> numeric = json::optInt(document, "id");
        connect(remove, &QPushButton::clicked, this, [this, numeric] {
            if (numeric)
                _removeDocument(*numeric);
        });
        layout->addWidget(remove);
        _documentBox->addWidget(row);
    }

    catalogClearLayout(_pendingBox);
    for (qsizetype index = 0; index < _state->pendingDocuments.size(); ++index) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TiskrelIconLabel(QStringLiteral("picture_as_pdf"), 22));
        auto* name = new QLabel(_state->pendingDocuments.at(index).fileName);
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("font-weight: 700;"));
        layout->addWidget(productFormColumn({name, productFormNote(QStringLiteral("À téléverser à l’enregistrement"))}, 2), 1);
        QPushButton* remove = catalogIconButton(QStringLiteral("close"), QStringLiteral("Retirer"));
        // The check guards against a row drawn for an older list. Redrawing afterwards renumbers
        // the rows: with the first of three removed, the former second one becomes index 0.
        connect(remove, &QPushButton::clicked, this, [this, index] {
            if (index < _state->pendingDocuments.size())
                _state->pendingDocuments.removeAt(index);
            _redrawDocuments();
        });
        layout->addWidget(remove);
        _pendingBox->addWidget(row);
    }
}

// Takes the document off the form and notes its id in _state->deletions; nothing is sent from
// here. The id is noted only when a document was found, so a repeated call adds no second entry.
void ProductFormPage::_removeDocument(qint64 id)
{
    for (qsizetype index = 0; index < _state->documents.size(); ++index)
        if (json::optInt(_state->documents.at(index), "id") == id) {
            _state->documents.removeAt(index);
            _state->deletions.append(id);
            break;
        }
    _redrawDocuments();
}

void ProductFormPage::_redrawStock()
{
    if (!_stockBox)
        return;
    // What was typed is read out before the entries are cleared with their box, then put back by
    // warehouse id. A reload of the warehouses thus keeps quantities already entered, and a
    // warehouse seen for the first time starts empty.
    QHash<qint64, QString> texts;
    for (auto it = _stockEntries.cbegin(); it != _stockEntries.cend(); ++it)
        texts.insert(it.key(), it.value()->text());
    // Emptied together with the layout, so that the map does not keep pointers to entries that are
    // being removed.
    _stockEntries.clear();
    catalogClearLayout(_stockBox);
    auto* holder = new QWidget;
    auto* flow = new TiskrelFlowLayout(holder, 14, 14);
    for (const Json& warehouse : _warehouses) {
        // Relies on each warehouse in the list having an integer id, since that id names the entry
        // and keys the map.
        const qint64 id = *json::optInt(warehouse, "id");
        const QString name = json::optText(warehouse, "name").value_or(json::text(warehouse, "code"));
        QLineEdit* entry = productFormLine(texts.value(id), QStringLiteral("initial-stock-%1").arg(id));
        // A warehouse listed in sentStock stays visible with its quantity but can no longer be
        // edited.
        entry->setReadOnly(_state->sentStock.contains(id));
        TiskrelDecoratedField* field = productFormField(entry, name);
        field->setFixedWidth(220);
        flow->addWidget(field);
        _stockEntries.insert(id, entry);
    }
    _stockBox->addWidget(holder);
    _stockSection->setVisible(!_product && !_warehouses.isEmpty());
}

// Picks the picture in this order: the chosen photo, an address typed since opening, the product's
// stored image unless removed, then the prefilled address. The typed address is compared with the
// initial one so that an untouched entry lets the stored image show in its own display form.
void ProductFormPage::_redrawImage()
{
    const QString typed = _imageUrl->text().trimmed();
    QString address;
    std::optional<QByteArray> bytes;
    if (_state->pendingPhoto)
        bytes = _state->pendingPhoto->bytes;
    else if (typed.startsWith(u"http") && typed != _initialImageUrl)
        address = typed;
    else if (const std::optional<products::ProductImage> image = _product ? _product->primaryImage() : std::nullopt;
             image && !_imageRemoved && image->displayUrl())
        address = *image->displayUrl();
    else if (typed.startsWith(u"http"))
        address = typed;

    // Identifies the picture to show. A chosen photo is known by a hash of its bytes, and the
    // prefix keeps such a key apart from an address.
    const QString key = bytes ? QStringLiteral("bytes:%1").arg(qHash(*bytes)) : address;
    // The property marks that something has been drawn at least once. Without it, a product with
    // no picture would have an empty key equal to the initial one, and its placeholder would not
    // be drawn.
    if (key == _previewAddress && _preview->property("drawn").toBool())
        return;
    _previewAddress = key;
    _preview->setProperty("drawn", true);
    QWidget* holder = _preview->parentWidget();
    // The cast passes over the layout, which is also a child, and the label is kept for reuse.
    // Deletion is deferred, so the list of children does not change while it is being walked.
    for (QObject* child : holder->children())
        if (auto* photo = qobject_cast<QWidget*>(child); photo && photo != _preview)
            photo->deleteLater();
    _preview->clear();
    if (bytes) {
        QImage image;
        // The photo is scaled to fit 320 by 240 with its proportions kept, so 4000 by 2000 becomes
        // 320 by 160. Bytes that cannot be decoded show an icon instead.
        if (image.loadFromData(*bytes))
            _preview->setPixmap(QPixmap::fromImage(image.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        else
            _preview->setPixmap(materialPixmap(QStringLiteral("image"), 64, TiskrelTheme::colors().secondary));
        _preview->setVisible(true);
        return;
    }
    // The label serves only for local bytes; an address is left to a new ProductPhoto, and an
    // empty address is passed on as no address at all.
    _preview->setVisible(false);
    auto* photo = new ProductPhoto(address.isEmpty() ? std::nullopt : std::optional<QString>(address), 180, holder);
    photo->setObjectName(QStringLiteral("product-image-photo"));
    holder->layout()->addWidget(photo);
    holder->layout()->setAlignment(photo, Qt::AlignCenter);
}

ProductStoreAvailability* ProductFormPage::storeAvailability() const { return _storeAvailability.data(); }
