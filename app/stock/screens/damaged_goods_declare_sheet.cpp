/*
 * Takes the declaration of a damaged product from search to stock withdrawal. _find fills the
 * results, _choose loads the depots and the purchase price of one product, the form gathers
 * quantity, date, note and photo, and _save sends them and closes the route with true. Handlers
 * change the members and then call _redraw, which works out visibility, texts and enabled states
 * from them. Searches and product loads each have a counter, so that a late answer can tell it has
 * been overtaken.
 */
#include "stock/screens/damaged_goods_declare_sheet.h"

#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/barcode_scanner.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/gallery_picker.h"
#include "core/widgets/quantity_text.h"
#include "core/utils/received_formats.h"
#include "stock/services/stock_service.h"

#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kDamagedNoteLimit = 2000;

// Reads a number through its text. What does not read, or is not finite, counts as 0, so _choose
// treats a depot with such a stock as empty and leaves it out.
double damagedNumber(const Json& value)
{
    bool ok = false;
    const double number = json::textOf(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0;
}

QPushButton* damagedButton(const QString& text, const char* key, const QString& icon = {})
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(key));
    if (!icon.isEmpty())
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
    return button;
}

// takeAt passes the item to this loop, which deletes it. The widget itself goes through
// deleteLater because a depot tile's own click leads here by way of _clamp and _redraw: deleting
// it at once would destroy a button that is still emitting its signal.
void damagedClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace

// Multiplies exact decimals and rounds once, at the end, so no binary fraction error gets into the
// amount. A price of 2.00 and a quantity of 1,255 give 2.51, returned as 251 cents. There is no
// result when either text does not read.
std::optional<qint64> damagedLossCents(const QString& unitPrice, const QString& quantity)
{
    const std::optional<exact::Decimal> price = exact::Decimal::readTyped(unitPrice);
    const std::optional<exact::Decimal> count = typed::number(quantity, stockQuantityRules());
    if (!price || !count)
        return std::nullopt;
    return (*price * *count).rounded(2);
}

// The single reading of the quantity field: the step buttons, the clamping, the status text and
// the save go through it, so they agree on what is accepted.
typed::Reading readDamagedQuantity(const QString& typed) { return typed::read(typed, QStringLiteral("Quantité"), stockQuantityRules()); }

QString damagedPhotoName(const QString& path)
{
    // Both separators count, whatever the platform. With neither present lastIndexOf gives -1, so
    // the cut at 0 keeps the whole name; a path that ends in a separator leaves nothing and takes
    // the default name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    return name.isEmpty() ? QStringLiteral("casse.jpg") : name;
}

// Joins the references a product has and skips repeats: sku "A1", internal reference "A1" and ean
// "376" give "A1 · 376". An internal reference that differs from the sku gets its prefix.
QString damagedRefs(const Json& row)
{
    const QString sku = json::text(row, "sku");
    const QString internal = json::text(row, "internal_reference");
    const QString ean = json::text(row, "ean");
    QStringList parts;
    if (!sku.isEmpty())
        parts << sku;
    if (!internal.isEmpty() && internal != sku)
        parts << QStringLiteral("Réf. ") + internal;
    if (!ean.isEmpty() && ean != sku && ean != internal)
        parts << ean;
    return parts.isEmpty() ? QStringLiteral("Sans référence") : parts.join(QStringLiteral(" · "));
}

// The idempotency key is drawn once per sheet and not per press, so each new attempt from this
// sheet carries the same key. Another declaration needs another sheet.
DamagedGoodsDeclareSheet::DamagedGoodsDeclareSheet(FocusRoute* route, GestionService service)
    : FocusDialog(QStringLiteral("Déclarer un produit abîmé"), new QWidget, {}, 900), _route(route), _service(std::move(service)),
      _key(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("damaged-declare"));
    // 900 wide and 90 % of the window high, whatever step is shown.
    setProperty(FocusRoute::kMaxWidthProperty, 900);
    setProperty(FocusRoute::kMaxHeightShareProperty, 0.9);
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _errorLabel = plainLabel(QString(), nullptr, "damaged-error");
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);

    // Step 1: the search.
    _stepOne = new QWidget;
    auto* one = new QVBoxLayout(_stepOne);
    one->setContentsMargins(0, 0, 0, 0);
    one->addWidget(plainLabel(QStringLiteral("1 · Choisir le produit")));
    one->addWidget(plainLabel(QStringLiteral("Recherchez par nom ou référence, ou scannez un code-barres.")));
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("damaged-search"));
    _search->setPlaceholderText(QStringLiteral("Nom, référence ou code-barres"));
    _cameraButton = damagedButton(QString(), "damaged-camera");
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_cameraButton);
    one->addLayout(searchRow);
    _cameraBox = new QVBoxLayout;
    one->addLayout(_cameraBox);
    _noResult = plainLabel(QString(), nullptr, "damaged-no-result");
    one->addWidget(_noResult);
    _resultsBox = new QVBoxLayout;
    one->addLayout(_resultsBox);
    column->addWidget(_stepOne);

    // Steps 2 to 4: the chosen product.
    _stepTwo = new QWidget;
    auto* two = new QVBoxLayout(_stepTwo);
    two->setContentsMargins(0, 0, 0, 0);
    _productName = plainLabel(QString());
    _productName->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    _productRefs = plainLabel(QString());
    _changeButton = damagedButton(QStringLiteral("Changer de produit"), "damaged-change", QStringLiteral("swap"));
    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->addWidget(_productName);
    names->addWidget(_productRefs);
    header->addLayout(names, 1);
    header->addWidget(_changeButton);
    two->addLayout(header);
    _loadingLabel = plainLabel(QStringLiteral("Chargement…"));
    two->addWidget(_loadingLabel);
    _noStock = plainLabel(QStringLiteral("Aucun stock pour ce produit : rien à retirer."), nullptr, "damaged-no-stock");
    two->addWidget(_noStock);
    _form = new QWidget;
    auto* form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(plainLabel(QStringLiteral("2 · Dépôt à débiter")));
    _depotsBox = new QWidget;
    // _drawDepots casts this layout to QGridLayout without a check, so the type must stay the same
    // in both places.
    new QGridLayout(_depotsBox);
    _depotsBox->layout()->setContentsMargins(0, 0, 0, 0);
    form->addWidget(_depotsBox);
    form->addWidget(plainLabel(QStringLiteral("3 · Quantité et date du constat")));
    auto* quantityRow = new QHBoxLayout;
    _minus = damagedButton(QStringLiteral("Moins"), "damaged-minus");
    _quantity = new QLineEdit(QStringLiteral("1"));
    _quantity->setObjectName(QStringLiteral("damaged-quantity"));
    _quantity->setFixedWidth(72);
    _quantity->setAlignment(Qt::AlignCenter);
    _plus = damagedButton(QStringLiteral("Plus"), "damaged-plus");
    // Read once, so that the start value and the end of the range cannot fall on two sides of
    // midnight. On 10 March 2025 the range runs from 1 January 2023 to 10 March 2025.
    const QDate today = Clock::now().date();
    _date = new QDateEdit(today);
    _date->setObjectName(QStringLiteral("damaged-date"));
    _date->setCalendarPopup(true);
    _date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    _date->setDateRange(QDate(today.year() - 2, 1, 1), today);
    quantityRow->addWidget(_minus);
    quantityRow->addWidget(_quantity);
    quantityRow->addWidget(_plus);
    quantityRow->addWidget(_date);
    quantityRow->addStretch(1);
    form->addLayout(quantityRow);
    form->addWidget(plainLabel(QStringLiteral("Note (facultatif)")));
    _note = new QPlainTextEdit;
    _note->setObjectName(QStringLiteral("damaged-note"));
    _note->setPlaceholderText(QStringLiteral("Précisez le défaut ou les circonstances du constat."));
    _note->setFixedHeight(_note->fontMetrics().lineSpacing() * 2 + 16);
    form->addWidget(_note);
    form->addWidget(plainLabel(QStringLiteral("4 · Photo de la casse")));
    form->addWidget(plainLabel(QStringLiteral("La photo est la preuve de la casse : elle est exigée.")));
    _gallery = damagedButton(QStringLiteral("Choisir une image"), "damaged-photo-gallery", QStringLiteral("image"));
    form->addWidget(_gallery, 0, Qt::AlignLeft);
    _photoView = new QWidget;
    auto* photoRow = new QHBoxLayout(_photoView);
    photoRow->setContentsMargins(0, 0, 0, 0);
    _preview = new QLabel;
    _preview->setObjectName(QStringLiteral("damaged-photo-preview"));
    _preview->setFixedSize(96, 96);
    _preview->setAccessibleName(QStringLiteral("Photo de la casse"));
    _photoLabel = plainLabel(QString(), nullptr, "damaged-photo-name");
    _photoLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    _remove = damagedButton(QStringLiteral("Retirer"), "damaged-photo-remove");
    auto* photoText = new QVBoxLayout;
    photoText->addWidget(_photoLabel);
    photoText->addWidget(plainLabel(QStringLiteral("Photo jointe à la déclaration")));
    photoText->addWidget(_remove, 0, Qt::AlignLeft);
    photoRow->addWidget(_preview);
    photoRow->addLayout(photoText, 1);
    form->addWidget(_photoView);
    two->addWidget(_form);
    column->addWidget(_stepTwo);
    column->addStretch(1);

    // The submit bar.
    _bar = new QWidget;
    auto* bar = new QHBoxLayout(_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    auto* figures = new QVBoxLayout;
    figures->addWidget(plainLabel(QStringLiteral("Perte estimée au prix d’achat")));
    _loss = plainLabel(QString(), nullptr, "damaged-loss");
    _loss->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    figures->addWidget(_loss);
    _status = plainLabel(QString(), nullptr, "damaged-status");
    figures->addWidget(_status);
    bar->addLayout(figures, 1);
    _saveButton = damagedButton(QString(), "damaged-save");
    bar->addWidget(_saveButton);
    column->addWidget(_bar);

    // Each edit restarts the single-shot timer, so a request leaves only after a pause in typing.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { launch(this, _find(false)); });
    // textEdited reports the user's typing and not setText, so a code written into the field by
    // _onCamera does not start the delayed search on top of its own.
    connect(_search, &QLineEdit::textEdited, this, [this] { _timer.start(kDamagedSearchDelay.ms()); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _enter(); });
    connect(_cameraButton, &QPushButton::clicked, this, [this] { _setCamera(!_camera); });
    connect(_changeButton, &QPushButton::clicked, this, [this] { _change(); });
    // One unit more or less on the exact quantity typed: 1,255 goes to 2,255, never to a rounded 2,26.
    const auto step = [this](qint64 by) {
        // setText raises textChanged, which redraws. _redraw has already disabled the button whose
        // step would leave the permitted range, so no limit is checked here.
        const exact::Decimal current = readDamagedQuantity(_quantity->text()).value().value_or(exact::Decimal());
        _quantity->setText(exact::frenchText(current + exact::Decimal::of(by)));
    };
    connect(_minus, &QPushButton::clicked, this, [step] { step(-1); });
    connect(_plus, &QPushButton::clicked, this, [step] { step(1); });
    connect(_quantity, &QLineEdit::textChanged, this, [this] { _redraw(); });
    connect(_quantity, &QLineEdit::editingFinished, this, [this] { _clamp(); });
    connect(_note, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText raises textChanged again; the nested call finds the text at the limit and
        // stops there.
        if (_note->toPlainText().size() > kDamagedNoteLimit)
            _note->setPlainText(_note->toPlainText().left(kDamagedNoteLimit));
    });
    connect(_gallery, &QPushButton::clicked, this, [this] { launch(this, _pickPhoto()); });
    connect(_remove, &QPushButton::clicked, this, [this] {
        _photo.reset();
        _photoName = QStringLiteral("casse.jpg");
        _redraw();
    });
    onPressRun(_saveButton, this, [this] { return _save(); },
               {.unknown = AfterUnknown::notOfferedAgain("a declaration has no key to look it up by; the stock reads again once the sheet closes")});
    if (route) {
        _filtered = route;
        route->installEventFilter(this);
    }
    // Has to come after all widgets are built, because it touches nearly all of them. It gives the
    // sheet its starting state: step one shown, step two, the bar and the error hidden.
    _redraw();
    QTimer::singleShot(0, _search, [search = _search] { search->setFocus(Qt::OtherFocusReason); });
}

DamagedGoodsDeclareSheet::~DamagedGoodsDeclareSheet()
{
    _timer.stop();
    if (_filtered)
        _filtered->removeEventFilter(this);
}

// 0 stands both for a typed zero and for text that does not read, so callers that must tell them
// apart look at the reading as well.
double DamagedGoodsDeclareSheet::quantity() const { return readDamagedQuantity(_quantity->text()).toDouble().value_or(0); }

// The physical stock of the chosen depot, or 0 while none is chosen. _clamp takes that 0 as no
// upper limit, whereas _redraw and _save take it as nothing to withdraw.
double DamagedGoodsDeclareSheet::stock() const
{
    for (const Json& record : _depots)
        if (_depot && json::intOf(json::at(record, "warehouse_id")) == _depot)
            return damagedNumber(json::at(record, "physical"));
    return 0;
}

// Searches for the trimmed text. With autoPick, used for Enter and for scanned codes, a result
// that stands out is opened at once. The counter marks the latest run: if "ab" is run 1 and "abc"
// run 2, the answer to run 1 finds the counter at 2 and is dropped, however late it comes.
QCoro::Task<void> DamagedGoodsDeclareSheet::_find(bool autoPick)
{
    const QString text = _search->text().trimmed();
    const int number = ++_searchCounter;
    // The counter has already moved on, so an answer still on its way for the former text cannot
    // refill the emptied list.
    if (text.isEmpty()) {
        _results.clear();
        _lastQuery.clear();
        _error.reset();
        _redraw();
        co_return;
    }
    _searching = true;
    _redraw();
    std::optional<Json> row;
    try {
        const Json answer = co_await guarded(this, _service.stockLevels(text));
        if (number == _searchCounter) {
            _results.clear();
            if (const Json& data = json::at(answer, "data"); data.is_array())
                for (const Json& item : data)
                    if (item.is_object())
                        _results << item;
            // Set only when an answer has come, so _lastQuery names the text that the listed
            // results belong to. _enter and the message for an empty result rely on that pairing.
            _lastQuery = text;
            _error.reset();
            // A lone result is taken even if its references differ from the text, for instance
            // when it was found by name. Among several, a row counts when one of its references
            // equals the whole text, whatever the case: "a1" picks A1 from A1, A10 and A12. If two
            // rows match, the choice is left to the user.
            if (autoPick && _results.size() == 1) {
                row = _results.first();
            } else if (autoPick) {
                QList<Json> matching;
                for (const Json& item : _results)
                    for (const char* key : {"sku", "ean", "internal_reference"})
                        if (json::text(item, key).toLower() == text.toLower()) {
                            matching << item;
                            // Without this, a product whose sku and ean both equal the text would
                            // be listed twice, and the test for a single match would fail.
                            break;
                        }
                if (matching.size() == 1)
                    row = matching.first();
            }
        }
    } catch (const Cancelled&) {
        // Passed on as it is, so that the code after the try, which works on the sheet's members,
        // does not run for a cancelled search.
        throw;
    } catch (const std::exception& failure) {
        if (number == _searchCounter)
            _error = settingsError(failure);
    }
    if (number != _searchCounter)
        co_return;
    _searching = false;
    _redraw();
    // Opened after the try and the redraw, so a failure while loading the product is reported by
    // _choose and not as a failed search.
    if (row)
        co_await _choose(*row);
}

// The timer must stop first: a delayed _find(false) would raise the counter and make the run
// started here drop its answer, along with its automatic pick. If the list already answers the
// present text with one row, that row opens without a second request.
void DamagedGoodsDeclareSheet::_enter()
{
    _timer.stop();
    if (_lastQuery == _search->text().trimmed() && _results.size() == 1)
        launch(this, _choose(_results.first()));
    else
        launch(this, _find(true));
}

// A code equal to the field's text is ignored, so repeated detections of one barcode do not start
// a search each. Codes that arrive once a product is chosen are ignored too.
void DamagedGoodsDeclareSheet::_onCamera(const QString& value)
{
    if (value.isEmpty() || _product || value == _search->text().trimmed())
        return;
    _search->setText(value);
    _setCamera(false);
    launch(this, _find(true));
}

void DamagedGoodsDeclareSheet::_setCamera(bool open)
{
    if (open && !_camera) {
        _camera = new BarcodeCameraView({BarcodeFormat::ean13, BarcodeFormat::ean8, BarcodeFormat::upcA, BarcodeFormat::upcE,
                                         BarcodeFormat::code128, BarcodeFormat::code39, BarcodeFormat::qrCode},
                                        220);
        connect(_camera, &BarcodeCameraView::detected, this, &DamagedGoodsDeclareSheet::_onCamera);
        _cameraBox->addWidget(_camera);
    } else if (!open && _camera) {
        // Closing can come from within the view's own detected signal, through _onCamera, so the
        // view must outlive this call. Clearing the pointer at once is what makes the sheet count
        // the camera as closed.
        _camera->deleteLater();
        _camera = nullptr;
    }
    _redraw();
}

// Shows the row at once and completes it when the stock answer arrives. The row is taken by value
// because the coroutine suspends, and callers may pass an element of _results, which another
// search can clear meanwhile.
QCoro::Task<void> DamagedGoodsDeclareSheet::_choose(Json row)
{
    const int number = ++_productCounter;
    _product = row;
    _depots.clear();
    _depot.reset();
    _unitPrice.reset();
    _loadingProduct = true;
    _error.reset();
    // Also serves as the redraw that shows the loading state: _setCamera redraws even when no
    // camera was open. The members above must be reset before it.
    _setCamera(false);
    try {
        const Json answer = co_await guarded(this, _service.stockLevel(json::textOf(json::at(row, "id"))));
        if (number == _productCounter) {
            // Starts from the search row and lays the answer's fields over it, so a field the
            // answer lacks keeps the value from the search.
            Json product = row;
            if (const Json& laid = json::at(answer, "product"); laid.is_object())
                for (const auto& [key, value] : laid.items())
                    product[key] = value;
            _product = product;
            // Depots without positive stock are left out, as nothing can be withdrawn from them.
            // An empty list is what makes _redraw show the no-stock text instead of the form.
            if (const Json& records = json::at(answer, "warehouses"); records.is_array())
                for (const Json& record : records)
                    if (record.is_object() && damagedNumber(json::at(record, "physical")) > 0)
                        _depots << record;
            if (!_depots.isEmpty())
                _depot = json::intOf(json::at(_depots.first(), "warehouse_id"));
            const Json& price = json::at(json::at(answer, "valuation"), "purchase_unit_price");
            // Kept as text, so that damagedLossCents can work on the exact price. One that does
            // not read stays unset and is shown as unknown.
            if (!price.is_null() && exact::Decimal::readTyped(json::textOf(price)))
                _unitPrice = json::textOf(price);
            // Needs the depot set above, since the limit comes from stock(). A 5 left from the
            // previous product becomes 3 if the first depot holds 3.
            _clamp();
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (number == _productCounter)
            _error = settingsError(failure);
    }
    // _change raises the counter as well, so an answer that comes after the user has gone back
    // does not touch the state of the search step.
    if (number != _productCounter)
        co_return;
    _loadingProduct = false;
    _redraw();
}

// Goes back to the search. _results is kept, so the redraw brings the former list back without a
// request.
void DamagedGoodsDeclareSheet::_change()
{
    ++_productCounter;
    _product.reset();
    _depots.clear();
    _depot.reset();
    _error.reset();
    _loadingProduct = false;
    _redraw();
    // Comes after the redraw, which makes step one visible again. With the old text selected, the
    // next keystroke replaces it.
    _search->selectAll();
    _search->setFocus(Qt::OtherFocusReason);
}

// Brings a readable quantity into the range of the chosen depot, when editing ends, when the depot
// changes and when a product has loaded.
void DamagedGoodsDeclareSheet::_clamp()
{
    // What does not read stays as typed, its refusal shown.
    if (!readDamagedQuantity(_quantity->text()).ok()) {
        _redraw();
        return;
    }
    double value = quantity();
    // The lower limit goes first so that the stock has the last word: with 0,5 in stock, a typed 0
    // becomes 1 and then 0,5. With 8 in stock, 12 becomes 8.
    if (value <= 0)
        value = 1;
    if (stock() > 0 && value > stock())
        value = stock();
    // Keeps setText from raising textChanged, so the sheet is redrawn once, by the call below.
    const QSignalBlocker quiet(_quantity);
    _quantity->setText(stockQuantityFieldText(value));
    _redraw();
}

// Empty bytes set the error and leave a photo chosen earlier in place. The redraw covers both
// cases.
void DamagedGoodsDeclareSheet::_setPhoto(QByteArray bytes, const QString& path)
{
    if (bytes.isEmpty()) {
        _error = QStringLiteral("Photo illisible, recommencez.");
    } else {
        _photo = std::move(bytes);
        _photoName = damagedPhotoName(path);
    }
    _redraw();
}

QCoro::Task<void> DamagedGoodsDeclareSheet::_pickPhoto()
{
    // One picker at a time: the flag is set before the first suspension, and the redraw disables
    // the button as well.
    if (_picking)
        co_return;
    _picking = true;
    _error.reset();
    _redraw();
    try {
        const PictureImport options{.longestSide = 2400, .quality = 85};
        const std::optional<GalleryImage> picked = co_await guarded(this, pickGalleryImage(options));
        // No image means that none was chosen; the present photo, if there is one, then stays.
        if (picked)
            _setPhoto(picked->bytes, picked->fileName);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _error = QStringLiteral("Photo impossible : ") + settingsError(failure);
    }
    _picking = false;
    _redraw();
}

QCoro::Task<void> DamagedGoodsDeclareSheet::_save()
{
    // Checks again what the button's state already expresses, so the send does not depend on that
    // state being current. A set _depot also implies a set _product, since both are reset together
    // and the product is set first; *_product below relies on it.
    if (!_depot || !readDamagedQuantity(_quantity->text()).value() || quantity() <= 0 || quantity() > stock())
        co_return;
    if (!_photo) {
        _error = QStringLiteral("La photo de la casse est obligatoire.");
        _redraw();
        co_return;
    }
    _error.reset();
    GestionDamagedGoods declaration;
    declaration.productId = json::intOf(json::at(*_product, "id")).value_or(0);
    declaration.warehouseId = *_depot;
    declaration.quantity = quantity();
    // The quantity as typed ("2.0" stays 2.0), in the machine's form: the
    // text read, so only its comma and grouping spaces change.
    QString typedQuantity = _quantity->text().trimmed();
    // "+1 250,5" becomes "1250.5": comma to point, then plain, no-break and narrow no-break spaces
    // removed, then the leading plus.
    typedQuantity.replace(QLatin1Char(','), QLatin1Char('.'));
    typedQuantity.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QChar(0x202F));
    if (typedQuantity.startsWith(QLatin1Char('+')))
        typedQuantity.remove(0, 1);
    declaration.quantityText = typedQuantity;
    declaration.occurredOn = _date->date().toString(Qt::ISODate);
    declaration.notes = _note->toPlainText().trimmed();
    declaration.idempotencyKey = _key;
    declaration.photo = *_photo;
    declaration.photoFileName = _photoName;
    // The dialog's save step holds the sheet while it runs; an answer that
    // never came is sent again under the same key, which the server answers
    // with the first declaration.
    const GestionService service = _service;
    // Captures copies and not the sheet, so what is sent is what the form held at the press,
    // whatever changes on screen afterwards.
    WriteStep<QCoro::Task<void>()> write = [service, declaration](WriteHandle handle) -> QCoro::Task<void> {
        co_await service.declareDamagedGoods(handle, declaration);
    };
    // The busy step needs no flag of its own, because _redraw asks isDialogSaving. An empty
    // failure text clears the error line.
    DialogSaveSteps steps{.busy =
                              [this](bool) { _redraw(); },
                          .failure =
                              [this](QString text) {
                                  _error = text.isEmpty() ? std::optional<QString>() : std::optional<QString>(text);
                                  _redraw();
                              },
                          .unknown = AfterUnknown::nothingToRead("sent again under its idempotency key, answered with the first declaration")};
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(write), std::move(steps));
    // Any other outcome leaves the sheet open with its entries, so the user can try again.
    if (outcome == DialogSaveOutcome::saved && _route)
        _route->closeWith(true);
}

void DamagedGoodsDeclareSheet::_drawResults()
{
    damagedClear(_resultsBox);
    for (const Json& row : _results) {
        const QString id = json::textOf(json::at(row, "id"));
        auto* card = new QPushButton(json::text(row, "name") + QStringLiteral("\n") + damagedRefs(row) + QStringLiteral(" · ")
                                     + stockQuantityText(json::at(row, "physical_quantity")) + QStringLiteral(" en stock"));
        card->setObjectName(QStringLiteral("damaged-product-") + id);
        TiskrelTheme::setVariant(card, QStringLiteral("outlined"));
        // The card keeps its own copy of the row, as _results may have been replaced by the time
        // it is clicked.
        connect(card, &QPushButton::clicked, this, [this, row] { launch(this, _choose(row)); });
        _resultsBox->addWidget(card);
    }
}

void DamagedGoodsDeclareSheet::_drawDepots()
{
    auto* grid = static_cast<QGridLayout*>(_depotsBox->layout());
    damagedClear(grid);
    const int width = _depotsBox->width();
    // Taken from the width at the moment of drawing. At 500 there are two columns, so the tile
    // with index 3 lands in row 1, column 1.
    const int columns = width >= 700 ? 3 : width >= 450 ? 2 : 1;
    grid->setSpacing(10);
    for (int i = 0; i < _depots.size(); ++i) {
        const Json& record = _depots[i];
        const std::optional<qint64> id = json::intOf(json::at(record, "warehouse_id"));
        auto* tile = new QPushButton(json::text(record, "warehouse_name") + QStringLiteral("\n")
                                     + stockQuantityText(json::at(record, "physical")) + QStringLiteral(" en stock"));
        tile->setObjectName(QStringLiteral("damaged-warehouse-") + json::textOf(json::at(record, "warehouse_id")));
        tile->setCheckable(true);
        // The first test matters: a record without an id would otherwise equal an empty _depot and
        // appear chosen.
        tile->setChecked(id && id == _depot);
        TiskrelTheme::setVariant(tile, QStringLiteral("outlined"));
        // _clamp fits the quantity to the new depot and redraws, which rebuilds the tiles. That
        // leaves the former choice unchecked without a button group.
        connect(tile, &QPushButton::clicked, this, [this, id] {
            _depot = id;
            _clamp();
        });
        grid->addWidget(tile, i / columns, i % columns);
    }
}

// Brings the widgets in line with the members and can be called after any change, in any state. It
// must not alter the quantity text, whose textChanged signal leads back here.
void DamagedGoodsDeclareSheet::_redraw()
{
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    // Body and title row are frozen while the declaration is being sent; eventFilter holds back
    // Escape for the same time.
    const bool saving = isDialogSaving(this);
    body()->setEnabled(!saving);
    titleRow()->setEnabled(!saving);

    _stepOne->setVisible(!_product);
    _stepTwo->setVisible(_product.has_value());
    _cameraButton->setText(_camera ? QStringLiteral("Fermer la caméra") : QStringLiteral("Scanner avec la caméra"));
    _cameraButton->setToolTip(plain_text::toolTip(_cameraButton->text()));
    _cameraButton->setVisible(!_searching);
    if (!_product) {
        // Shown for an answered search that found nothing, not before the first search and not
        // while one is running.
        _noResult->setVisible(!_lastQuery.isEmpty() && _results.isEmpty() && !_searching);
        _noResult->setText(QStringLiteral("Aucun produit pour « ") + _lastQuery + QStringLiteral(" »."));
        _drawResults();
    }
    // The form and the submit bar share this condition: product chosen, loading over and at least
    // one depot with stock.
    const bool formShown = _product && !_loadingProduct && !_depots.isEmpty();
    if (_product) {
        _productName->setText(json::text(*_product, "name"));
        _productRefs->setText(damagedRefs(*_product));
        _loadingLabel->setVisible(_loadingProduct);
        _noStock->setVisible(!_loadingProduct && _depots.isEmpty());
        _form->setVisible(formShown);
        _drawDepots();
    }
    const typed::Reading reading = readDamagedQuantity(_quantity->text());
    const double qty = quantity();
    const double available = stock();
    // Minus stops at 1 but still takes 1,5 to 0,5, which stays above zero. Plus needs room for a
    // whole unit: with 3,5 in stock it is disabled at 3.
    _minus->setEnabled(reading.ok() && qty > 1);
    _plus->setEnabled(reading.ok() && qty + 1 <= available);
    _gallery->setVisible(!_photo);
    _gallery->setEnabled(!_picking);
    _photoView->setVisible(_photo.has_value());
    if (_photo) {
        QPixmap picture;
        // Scaled until the shorter side fills the square, then cut from the top left: a 400 by 200
        // photo becomes 192 by 96, and its left half is shown.
        if (picture.loadFromData(*_photo))
            _preview->setPixmap(picture.scaled(96, 96, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).copy(0, 0, 96, 96));
        _photoLabel->setText(_photoName);
    }

    _bar->setVisible(formShown);
    const std::optional<qint64> cents = _unitPrice ? damagedLossCents(*_unitPrice, _quantity->text()) : std::nullopt;
    // A refused quantity has no loss yet; an unknown price says so.
    _loss->setText(cents ? figures::amount(*cents) : _unitPrice && !reading.ok() ? QStringLiteral("—") : QStringLiteral("Prix d’achat inconnu"));
    // The same range that _save checks; the two must change together.
    const bool valid = reading.ok() && qty > 0 && qty <= available;
    // Reports the first obstacle in order: unreadable text, a quantity out of range, a missing
    // photo. With none left it shows what remains, so 3 out of 10 gives 7.
    if (!reading.ok())
        _status->setText(reading.refusal());
    else if (!valid)
        _status->setText(QStringLiteral("Quantité invalide · ") + stockQuantityText(available) + QStringLiteral(" en stock"));
    else if (!_photo)
        _status->setText(QStringLiteral("Photo de la casse requise"));
    else
        _status->setText(stockQuantityText(available - qty) + QStringLiteral(" en stock après retrait"));
    _saveButton->setText(QStringLiteral("Retirer ") + stockQuantityText(qty) + QStringLiteral(" du stock"));
    setPressEnabled(_saveButton, valid && _photo.has_value());
}

// Asks for the greatest height a widget can have, whatever the width, so the height does not
// follow the content of the current step.
int DamagedGoodsDeclareSheet::heightForWidth(int) const { return QWIDGETSIZE_MAX; }

bool DamagedGoodsDeclareSheet::isSaving() const { return isDialogSaving(this); }

// Sees the route's events before the route does; returning true swallows them, so the route cannot
// act on them.
bool DamagedGoodsDeclareSheet::eventFilter(QObject* watched, QEvent* event)
{
    // A click outside never closes it; Escape does, except while saving.
    if (watched == _filtered.data()
        && (event->type() == QEvent::MouseButtonPress
            || (isDialogSaving(this) && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)))
        return true;
    return FocusDialog::eventFilter(watched, event);
}

QCoro::Task<bool> showDamagedGoodsDeclareSheet(QWidget* context, GestionService service)
{
    FocusRoute::Builder builder = [service](FocusRoute* route) -> QWidget* { return new DamagedGoodsDeclareSheet(route, service); };
    const std::optional<bool> declared = co_await showFocusDialog<bool>(context, std::move(builder));
    // Closing without a result counts as not declared, so true reaches the caller only after a
    // completed save.
    co_return declared.value_or(false);
}
