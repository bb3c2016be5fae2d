/*
 * Builds the overview tab of the product detail page from the loaded product. _overview stacks the
 * header card, a grid of information sections, the availability section and, when there is
 * something to show, the long description, horeca details and variants. The widgets are built from
 * _product as it stands at the call, so _product must be set first and later changes need a new
 * build. Two things outlast a single pass: the header recreates its picture block when its width
 * crosses a threshold, and the availability panel is kept on the page while the product's uuid
 * stays the same.
 */
#include "products/product_detail_page.h"

#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/product_section.h"
#include "core/widgets/workspace.h"
#include "products/allergens_panel.h"
#include "products/services/product_format.h"
#include "products/product_info.h"
#include "products/product_photo.h"
#include "products/product_store_availability.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

namespace {

// Shared base of the free texts and chips on this tab. The key becomes the object name, by which a
// widget can be found or styled.
QLabel* overviewText(const QString& text, const char* key = nullptr, bool selectable = false)
{
    auto* label = new QLabel(text);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    // QLabel guesses the format by default, so a product text containing tags would be rendered as
    // rich text. Plain text shows it literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* overviewChip(const QString& text, const char* key = nullptr)
{
    QLabel* chip = overviewText(text, key);
    // Undoes the wrapping set by overviewText; a chip stays on one line and the flow around it
    // moves whole chips to the next line.
    chip->setWordWrap(false);
    // On the header card's fixed light fill, in both themes.
    chip->setStyleSheet(QStringLiteral("QLabel { background: #E8ECF8; color: #1B1C22; border: 1px solid #DBE0EF; border-radius: 10px; padding: 2px 10px; }"));
    return chip;
}

// The items become children of the returned widget through its layout, so the caller hands them
// over and must not delete them.
QWidget* overviewFlow(const QList<QWidget*>& items, int gap = 8)
{
    auto* wrap = new QWidget;
    auto* flow = new TiskrelFlowLayout(wrap, gap, gap);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items)
        flow->addWidget(item);
    return wrap;
}

// The text is neither trimmed nor tested for emptiness, unlike product_json::string: an empty
// string in raw counts as a value, and its row is shown.
std::optional<QString> overviewRaw(const Json& raw, const char* key)
{
    const Json& value = json::at(raw, key);
    if (value.is_null())
        return std::nullopt;
    return json::textOf(value);
}

std::optional<QString> overviewRefName(const std::optional<ProductRef>& ref)
{
    if (!ref)
        return std::nullopt;
    return ref->name;
}

// A thumbnail that selects its picture.
class OverviewThumb : public QAbstractButton {
public:
    OverviewThumb(const std::optional<QString>& address, std::function<void()> onTap) : _onTap(std::move(onTap))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* photo = new ProductPhoto(address, 48);
        // The photo covers the whole button, so without this attribute the mouse events would go
        // to the photo first instead of the button.
        photo->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(photo);
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        // _onTap is called without a test, so the constructor needs a callable function.
        connect(this, &QAbstractButton::clicked, this, [this] { _onTap(); });
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required. It draws nothing
    // because the child photo supplies the picture.
    void paintEvent(QPaintEvent*) override {}

private:
    std::function<void()> _onTap;
};

// The header card's inside: picture block and information block, side by
// side from 600 wide; the picture is 180 from 500 wide, else 120.
class OverviewHeader : public QWidget {
public:
    // Takes a factory rather than a finished widget, because the picture block is rebuilt at
    // another size when the width changes. The info block is created once and moved between
    // arrangements.
    OverviewHeader(std::function<QWidget*(int size)> picture, QWidget* info) : _picture(std::move(picture))
    {
        setObjectName(QStringLiteral("product-detail-header"));
        _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(20);
        _info = info;
        // Builds a first arrangement before any resize event has arrived, so the card has contents
        // and a size hint from the start. At 900 it is side by side with a 180 picture. _layout
        // and _info must be set before this call.
        _apply(900);
    }

    bool sideBySide() const { return _layout->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Runs on each resize; the early return in _apply keeps this cheap while no threshold is
        // crossed.
        _apply(width());
    }

private:
    // Picks arrangement and picture size from the width, independently of each other: 700 gives
    // side by side with 180, 550 gives stacked with 180, and 450 gives stacked with 120.
    void _apply(int width)
    {
        const bool side = width >= ProductDetailPage::kHeaderSideBySideFrom;
        const int size = width >= ProductDetailPage::kLargePhotoFrom ? 180 : 120;
        // Going from 900 to 700 changes neither choice and stops here. Besides saving work, this
        // ends the chain when the new contents themselves cause another resize. The test of _block
        // lets the first call through.
        if (_block && side == sideBySide() && size == _size)
            return;
        if (_block) {
            _layout->removeWidget(_block);
            // Deletion waits for the event loop, because this can run inside a resize event or
            // while a widget of the old block is still handling an event.
            _block->deleteLater();
        }
        // The info block is taken out and added again because addWidget appends: left in place, it
        // would end up before the new picture block.
        _layout->removeWidget(_info);
        _size = size;
        _block = _picture(size);
        _layout->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        _layout->addWidget(_block, 0, side ? Qt::AlignTop : Qt::AlignHCenter);
        // The stretch of 1 gives the spare room to the info block, while the picture block stays
        // at its own size.
        _layout->addWidget(_info, 1);
    }

    std::function<QWidget*(int size)> _picture;
    QBoxLayout* _layout;
    QWidget* _info;
    QPointer<QWidget> _block;
    int _size = 0;
};

} // namespace

// Fills the info column first, then hands it to OverviewHeader together with a function that
// builds the picture block for a given size.
QWidget* ProductDetailPage::_header()
{
    const ProductItem& product = *_product;
    auto* info = new QWidget;
    auto* column = new QVBoxLayout(info);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* name = overviewText(product.name, "product-detail-name");
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::Bold));
    column->addWidget(name);
    // Archived is tested first, so a product that is both archived and active reads "Archivé".
    QList<QWidget*> chips{overviewChip(product.archived ? QStringLiteral("Archivé")
                                       : product.active ? QStringLiteral("Actif")
                                                        : QStringLiteral("Inactif"),
                                       "product-detail-status")};
    if (product.brand)
        chips.append(overviewChip(product.brand->name));
    if (product.category)
        chips.append(overviewChip(product.category->name));
    column->addWidget(overviewFlow(chips));
    const QString shortText = productText(product.shortDescription);
    if (!shortText.isEmpty())
        column->addWidget(overviewText(shortText, "product-detail-short", true));
    const std::optional<ProductPrice> sale = product.salePrice();
    // Two absences are kept apart: without an active sale price the dash is set here, while a
    // price without an amount goes to productMoney as a JSON null.
    const QString saleText = sale ? productMoney(sale->amount ? Json(*sale->amount) : Json(), sale->currency) : QStringLiteral("—");
    // The stock is optional on the page; while there is none, the figure is a dash rather than a
    // zero, which would read as sold out.
    const QString available =
        _stock ? productNumber(json::at(json::objectAt(*_stock, "totals"), "available")) : QStringLiteral("—");
    column->addWidget(overviewFlow({_kpi(QStringLiteral("Prix de vente"), saleText, "product-detail-kpi-sale"),
                                    _kpi(QStringLiteral("Disponible"), available, "product-detail-kpi-available"),
                                    _kpi(QStringLiteral("Référence"), product_detail::firstReference(product).value_or(QStringLiteral("—")),
                                         "product-detail-kpi-reference")},
                                   16));

    // Images without a usable address keep their place as an empty entry. Positions therefore
    // match product.images, and the index given to selectImage means the same picture.
    QList<std::optional<QString>> addresses;
    for (const products::ProductImage& image : product.images)
        addresses.append(image.displayUrl());
    // The stored index can exceed the list, for instance 4 with three images, which becomes 2. The
    // empty case is handled apart because std::clamp must not be called with an upper bound below
    // the lower one, here -1 and 0.
    const int selected = addresses.isEmpty() ? 0 : std::clamp(_selectedImage, 0, int(addresses.size()) - 1);
    QPointer<ProductDetailPage> page(this);
    // Captures copies, not references: OverviewHeader calls this again on later resizes, when the
    // locals of _header are gone. The page is held through a QPointer for the same reason, so a
    // tap can check that it still exists.
    auto picture = [addresses, selected, page](int size) -> QWidget* {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("product-detail-picture"));
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // Without a picture the block takes no room.
        if (addresses.isEmpty())
            block->hide();
        // The explicit hide above survives being added to a layout, where an ordinary new child
        // would be shown along with its parent.
        if (!addresses.isEmpty()) {
            auto* photo = new ProductPhoto(addresses.at(selected), size);
            photo->setObjectName(QStringLiteral("product-detail-photo"));
            layout->addWidget(photo, 0, Qt::AlignHCenter);
        }
        // A single image needs no choice, so the strip starts at two.
        if (addresses.size() > 1) {
            auto* strip = new QWidget;
            auto* row = new QHBoxLayout(strip);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            for (int i = 0; i < addresses.size(); ++i) {
                auto* thumb = new OverviewThumb(addresses.at(i), [page, i] {
                    if (page)
                        page->selectImage(i);
                });
                thumb->setObjectName(QStringLiteral("product-detail-thumb-%1").arg(i));
                row->addWidget(thumb);
            }
            // Keeps the thumbnails together on the left when the strip is wider than they are.
            row->addStretch();
            auto* scroll = new QScrollArea;
            scroll->setObjectName(QStringLiteral("product-detail-thumbs"));
            // The strip must be filled before this call: the scroll area is not set to resize its
            // widget, so the strip takes its size hint at this point, and thumbnails added later
            // would be cut off.
            scroll->setWidget(strip);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Three thumbnails need 3 × 48 + 2 × 6 = 156 and fit in the width of 180; four need
            // 210 and scroll sideways.
            scroll->setFixedSize(180, 60);
            layout->addWidget(scroll, 0, Qt::AlignHCenter);
        }
        return block;
    };
    return new TiskrelFormCard(new OverviewHeader(picture, info));
}

QWidget* ProductDetailPage::_overview()
{
    const ProductItem& product = *_product;
    auto* overview = new QWidget;
    overview->setObjectName(QStringLiteral("product-detail-overview"));
    auto* column = new QVBoxLayout(overview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(_header());

    // Identity, classification, sources and attributes.
    QStringList categoryNames;
    for (const ProductRef& category : product.categories())
        categoryNames.append(category.name);
    // The full category list wins, joined as in "Boissons · Bières"; the main category is used
    // when that list is empty, and the two are not merged.
    std::optional<QString> categories = categoryNames.isEmpty() ? overviewRefName(product.category)
                                                                : std::optional<QString>(categoryNames.join(QStringLiteral(" · ")));
    std::optional<QString> vat;
    // The row shows the rate, not the name, of the VAT record, so a record without a rate is
    // treated like a missing one.
    if (product.vatRate && product.vatRate->rate)
        vat = productNumber(Json(*product.vatRate->rate)) + QStringLiteral(" %");
    QList<QWidget*> sources;
    if (product.sources.isEmpty())
        sources.append(overviewText(QStringLiteral("Produit créé dans le catalogue interne.")));
    // The title is the shop name, else the source name, else the type. ProductSource::fromJson
    // turns blank names into none, so a blank shop name does not stop this chain.
    for (const ProductSource& source : product.sources)
        sources.append(new ProductInfo(source.shopName.value_or(source.sourceName.value_or(source.sourceType)),
                                       source.sourceType + QStringLiteral(" · ") + source.externalReference.value_or(QStringLiteral("—"))));
    QList<QWidget*> attributes;
    if (product.attributes.isEmpty())
        attributes.append(overviewText(QStringLiteral("Aucune caractéristique renseignée.")));
    for (const ProductAttribute& attribute : product.attributes) {
        // Joining the parts that exist avoids stray spaces: "12" and "cm" give "12 cm", a value
        // alone gives "12". With neither, ProductInfo receives an empty text rather than none.
        QStringList parts;
        if (attribute.value)
            parts.append(*attribute.value);
        if (attribute.unit)
            parts.append(*attribute.unit);
        attributes.append(new ProductInfo(attribute.name, std::optional<QString>(parts.join(QLatin1Char(' ')))));
    }
    column->addWidget(_grid({
        new ProductSection(QStringLiteral("Identité"), QStringLiteral("qr_code"),
                           {new ProductInfo(QStringLiteral("Référence interne"), product.internalReference, true),
                            new ProductInfo(QStringLiteral("EAN / code-barres"), product.ean, true),
                            new ProductInfo(QStringLiteral("SKU"), product.sku, true),
                            new ProductInfo(QStringLiteral("Réf. fabricant"), product.manufacturerReference, true),
                            new ProductInfo(QStringLiteral("Réf. fournisseur"), product.supplierReference, true)}),
        new ProductSection(QStringLiteral("Classement"), QStringLiteral("category"),
                           {new ProductInfo(QStringLiteral("Catégories"), categories),
                            new ProductInfo(QStringLiteral("Marque"), overviewRefName(product.brand)),
                            new ProductInfo(QStringLiteral("Fabricant"), overviewRefName(product.manufacturer)),
                            new ProductInfo(QStringLiteral("Unité"), overviewRefName(product.unit)),
                            new ProductInfo(QStringLiteral("TVA"), vat)}),
        new ProductSection(QStringLiteral("Boutiques & sources"), QStringLiteral("storefront"), sources),
        new ProductSection(QStringLiteral("Caractéristiques"), QStringLiteral("tune"), attributes),
    }));

    column->addWidget(_availabilitySection());
    const QString longText = productText(product.longDescription);
    if (!longText.isEmpty())
        column->addWidget(new ProductSection(QStringLiteral("Description complète"), QStringLiteral("notes"),
                                             {overviewText(longText, "product-detail-long", true)}));
    // Both conditions are needed: the page's own flag and horeca data in this product's raw
    // object.
    if (_horeca && product_detail::hasHorecaDetails(product.raw))
        column->addWidget(_horecaSection());

    const QList<Json> variants = product_detail::rows(json::at(product.raw, "variants"));
    if (!variants.isEmpty()) {
        QList<QWidget*> rows;
        for (const Json& variant : variants) {
            // The label is the variant's name, else its sku, else a generic word. The value is its
            // reference, else its ean, else an empty text.
            const QString label = json::optText(variant, "name").value_or(json::optText(variant, "sku").value_or(QStringLiteral("Variante")));
            const QString value = json::optText(variant, "reference").value_or(json::optText(variant, "ean").value_or(QString()));
            rows.append(new ProductInfo(label, std::optional<QString>(value)));
        }
        auto* section = new ProductSection(QStringLiteral("Variantes"), QStringLiteral("layers"), rows);
        section->setObjectName(QStringLiteral("product-detail-variants"));
        column->addWidget(section);
    }
    return overview;
}

QWidget* ProductDetailPage::_availabilitySection()
{
    const ProductItem& product = *_product;
    // The panel is reused when the tab is rebuilt for the same product and replaced when the uuid
    // differs, so it does not go on showing another product's availability.
    if (!_availability || _availabilityUuid != product.uuid) {
        // Deleted before the member is overwritten, since the old panel would otherwise stay alive
        // as a child without a pointer to it here. Deleting a null pointer does nothing.
        delete _availability.data();
        _availability = new ProductStoreAvailability(_service, product.uuid, true, true, this);
        _availabilityUuid = product.uuid;
    }
    // A reused panel may have been hidden explicitly, which also happens when a widget gets a new
    // parent through setParent. Such a widget stays hidden in a layout until it is shown again.
    _availability->show();
    const Json& raw = product.raw;
    // Just the exact text "period" turns the date rows on; other modes, or none, read as
    // permanently available.
    const bool period = json::text(raw, "availability_mode", QStringLiteral("always")) == u"period";
    QList<QWidget*> rows{_availability,
                         new ProductInfo(QStringLiteral("Règle"), std::optional<QString>(period ? QStringLiteral("Pendant une période")
                                                                                               : QStringLiteral("Toujours disponible")))};
    // Each bound may be open by itself: a null start with an end date shows "Sans date de début"
    // followed by that date.
    if (period) {
        const Json& from = json::at(raw, "available_from");
        const Json& until = json::at(raw, "available_until");
        rows.append(new ProductInfo(QStringLiteral("Du"), std::optional<QString>(from.is_null() ? QStringLiteral("Sans date de début")
                                                                                                 : productDate(from))));
        rows.append(new ProductInfo(QStringLiteral("Au"), std::optional<QString>(until.is_null() ? QStringLiteral("Sans date de fin")
                                                                                                  : productDate(until))));
    }
    rows.append(new ProductInfo(QStringLiteral("Jours"), std::optional<QString>(productWeekdaysLabel(json::at(raw, "available_weekdays")))));
    const Json& today = json::at(raw, "available_today");
    // The product reads as unavailable just for a JSON false. A missing key, null or a 0 shows
    // "Disponible".
    const bool closed = today.is_boolean() && !today.get<bool>();
    rows.append(new ProductInfo(QStringLiteral("Aujourd’hui"),
                                std::optional<QString>(closed ? QStringLiteral("Indisponible") : QStringLiteral("Disponible"))));
    return new ProductSection(QStringLiteral("Disponibilité"), QStringLiteral("event_available"), rows);
}

// Reads the keys of raw that have no typed field. Rows whose absence means something, such as
// shelf life and allergens, are shown with a wording for it; the order rules are left out when
// empty.
QWidget* ProductDetailPage::_horecaSection()
{
    const Json& raw = _product->raw;
    QList<QWidget*> rows;
    const std::optional<QString> saleMode = overviewRaw(raw, "sale_mode");
    // Without a sale mode, or with "piece", the weight and person rows are skipped. "weight" has
    // its own label, and the other modes share "Au poids ou à la personne".
    if (saleMode && *saleMode != u"piece") {
        rows.append(new ProductInfo(QStringLiteral("Mode de vente"), std::optional<QString>(*saleMode == u"weight"
                                                                                               ? QStringLiteral("Au poids")
                                                                                               : QStringLiteral("Au poids ou à la personne"))));
        if (const auto perKg = overviewRaw(raw, "price_per_kg")) {
            // Through the kit's formatter, rounded once to the cent; what does not read is shown as received.
            const std::optional<qint64> cents = exact::centsOfJson(json::at(raw, "price_per_kg"));
            rows.append(new ProductInfo(QStringLiteral("Prix au kilo"),
                                        std::optional<QString>(cents ? figures::money(*cents, QStringLiteral("€ HT")) : *perKg + QStringLiteral(" € HT"))));
        }
        if (const auto grams = overviewRaw(raw, "grams_per_person"))
            rows.append(new ProductInfo(QStringLiteral("Grammes par personne"), std::optional<QString>(*grams + QStringLiteral(" g"))));
        // Shown for each weight sale, even without limits: a missing minimum reads 0 and a missing
        // maximum ∞, so a minimum of "0.5" alone gives "0.5 – ∞ kg".
        rows.append(new ProductInfo(QStringLiteral("Poids par ligne"),
                                    std::optional<QString>(overviewRaw(raw, "weight_min_kg").value_or(QStringLiteral("0")) + QStringLiteral(" – ")
                                                           + overviewRaw(raw, "weight_max_kg").value_or(QStringLiteral("∞")) + QStringLiteral(" kg"))));
        const auto personsMin = overviewRaw(raw, "persons_min");
        const auto personsMax = overviewRaw(raw, "persons_max");
        // One bound is enough for the row. Here a missing minimum is a dash, not 0: a maximum of 6
        // alone gives "— – 6".
        if (personsMin || personsMax)
            rows.append(new ProductInfo(QStringLiteral("Personnes par ligne"),
                                        std::optional<QString>(personsMin.value_or(QStringLiteral("—")) + QStringLiteral(" – ")
                                                               + personsMax.value_or(QStringLiteral("∞")))));
    }
    const std::optional<QString> shelfLife = overviewRaw(raw, "shelf_life_days");
    rows.append(new ProductInfo(QStringLiteral("Durée de conservation"),
                                std::optional<QString>(shelfLife ? *shelfLife + QStringLiteral(" jour(s)")
                                                                 : QStringLiteral("Non renseignée — aucune DLC sur l’étiquette"))));
    const Json& days = json::at(raw, "shelf_life_days");
    // A best-before date needs whole days. 3 and 3.0 are accepted, and text is left to
    // json::intOf; 2.5 and other kinds give none instead of being rounded to a date that was not
    // entered. The row above still shows the value as received.
    const std::optional<qint64> wholeDays =
        days.is_number_integer() || (days.is_number_float() && days.get<double>() == std::floor(days.get<double>())) ? json::intOf(days)
        : days.is_string()                                                                                            ? json::intOf(days)
                                                                                                                      : std::nullopt;
    rows.append(new ProductInfo(QStringLiteral("DLC (fabriqué aujourd’hui)"), productBestBefore(wholeDays)));
    // An empty result from productQuantity means nothing to show, so this row and the next one are
    // left out rather than printed blank.
    const QString minimum = productQuantity(json::at(raw, "order_min_quantity"));
    if (!minimum.isEmpty())
        rows.append(new ProductInfo(QStringLiteral("Quantité minimum"), std::optional<QString>(minimum)));
    const QString multiple = productQuantity(json::at(raw, "order_multiple"));
    if (!multiple.isEmpty())
        rows.append(new ProductInfo(QStringLiteral("Par multiple de"), std::optional<QString>(multiple)));
    if (const auto lead = overviewRaw(raw, "order_lead_time_hours"))
        rows.append(new ProductInfo(QStringLiteral("Délai de commande"), std::optional<QString>(*lead + QStringLiteral(" h"))));
    const QList<Json> allergens = json::objectsAt(raw, "allergens");
    // The absence of allergens is stated in a row of its own, since a missing row could be taken
    // for data that was not loaded.
    if (allergens.isEmpty()) {
        rows.append(new ProductInfo(QStringLiteral("Allergènes"), std::optional<QString>(QStringLiteral("Aucun déclaré"))));
    } else {
        rows.append(overviewText(QStringLiteral("Allergènes")));
        QList<QWidget*> chips;
        for (const Json& allergen : allergens) {
            auto* chip = new QWidget;
            chip->setObjectName(QStringLiteral("product-detail-allergen"));
            auto* line = new QHBoxLayout(chip);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(4);
            // The pictogram is optional, but the name chip is added regardless, so an allergen
            // without an image still appears.
            if (const auto image = json::optText(allergen, "image_url"))
                line->addWidget(new AllergenPictogram(*image, 22));
            line->addWidget(overviewChip(json::text(allergen, "name", QStringLiteral("Allergène"))));
            chips.append(chip);
        }
        rows.append(overviewFlow(chips));
    }
    const Json& ingredients = json::at(raw, "ingredients");
    // Null is passed on as none before json::textOf can turn it into text, so null ingredients add
    // no heading.
    const QString ingredientText = productText(ingredients.is_null() ? std::nullopt : std::optional<QString>(json::textOf(ingredients)));
    if (!ingredientText.isEmpty()) {
        rows.append(overviewText(QStringLiteral("Ingrédients")));
        rows.append(overviewText(ingredientText, "product-detail-ingredients", true));
    }
    auto* section = new ProductSection(QStringLiteral("Horeca"), QStringLiteral("sell"), rows);
    section->setObjectName(QStringLiteral("product-detail-horeca"));
    return section;
}
