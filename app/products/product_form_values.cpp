// The product form's reading of numbers, its request body and its save chain.

#include "products/product_form_page.h"

#include "core/ui/leave_guard.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/widgets/form_fields.h"
#include "products/product_store_availability.h"
#include "stock/services/stock_service.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <cmath>

namespace {

// Blank text becomes null rather than an empty string, so an emptied entry is sent as an explicit
// null. Trimming comes first: spaces alone give null, and " A1 " gives "A1".
Json productFormNullable(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

Json productFormNumber(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

Json productFormInteger(std::optional<qint64> value) { return value ? Json(*value) : Json(nullptr); }

Json productFormId(std::optional<qint64> value) { return productFormInteger(value); }

// Zero and negative values become null here, just like a missing one. productFormNumber differs:
// it keeps a 0 as 0, which is why prices go through that one.
Json productFormQuantity(std::optional<double> value) { return value && *value > 0 ? Json(*value) : Json(nullptr); }

// The pattern is fixed, so the text does not follow the user's locale. An unset date and an
// invalid one both give null.
Json productFormIsoDate(const std::optional<QDate>& date)
{
    return date && date->isValid() ? Json(date->toString(QStringLiteral("yyyy-MM-dd")).toStdString()) : Json(nullptr);
}

} // namespace

// Every number field of the form: the kit's reader, a sign allowed (the
// callers refuse what their field does not take), every decimal kept.
std::optional<double> ProductFormPage::_decimal(const QString& text)
{
    // Goes through the exact reader so that both accept the same texts; the conversion to double
    // is the last step.
    const std::optional<exact::Decimal> value = _exactDecimal(text);
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}

std::optional<exact::Decimal> ProductFormPage::_exactDecimal(const QString& text)
{
    // Keep these options in step with those in _validate: a text accepted there but refused here
    // would go into the body as null.
    return typed::number(text, {.negative = true, .decimals = 18});
}

QString ProductFormPage::_plain(double value, int decimals)
{
    // Rounded on the decimal the value shows, no trailing zeros, no "-0".
    const std::optional<exact::Decimal> decimal = exact::Decimal::ofDouble(value);
    // The rounded value is counted in units of the last decimal kept: 12.5 with 2 decimals is 1250
    // units, shown as "12,5". Without a result the text is empty.
    const std::optional<qint64> units = decimal ? decimal->rounded(decimals) : std::nullopt;
    if (!units)
        return QString();
    return exact::Decimal::of(*units, decimals).text().replace(QLatin1Char('.'), QLatin1Char(','));
}

std::optional<double> ProductFormPage::_rateInName(const QString& name)
{
    // Compiled once and shared by later calls. It needs at least one digit and takes a fraction
    // with either separator; the first match in the name wins.
    static const QRegularExpression number(QStringLiteral("\\d+([.,]\\d+)?"));
    const QRegularExpressionMatch match = number.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double rate = match.captured(0).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // A rate no double holds is no rate: prices are not worked out on it.
    if (!ok || !std::isfinite(rate))
        return std::nullopt;
    return rate;
}

std::optional<qint64> ProductFormPage::_roundHalfAway(std::optional<double> value)
{
    // Past what a whole number holds ("1e300") the value is refused, as
    // unreadable text is: sent as none, never cast.
    if (!value)
        return std::nullopt;
    return checked::rounded(*value);
}

std::optional<double> ProductFormPage::_vatRate() const
{
    // There is no rate when no VAT entry is chosen, when its id is not in _vatList, or when its
    // name has no number. _validate then leaves the tax-included entries unchecked.
    if (!_vatId)
        return std::nullopt;
    for (const ProductRef& entry : _vatList)
        if (entry.id == *_vatId)
            return _rateInName(entry.name);
    return std::nullopt;
}

QPair<QDate, QDate> ProductFormPage::availabilityDateBounds(QDate today)
{
    // Only the year of today counts: 15 June 2025 gives 1 January 2023 to 1 January 2030.
    return {QDate(today.year() - 2, 1, 1), QDate(today.year() + 5, 1, 1)};
}

// Built from the form's current state alone, because _typedState compares it as well as _save
// sending it. A value that changed by itself, such as a time, would make an untouched form look
// edited.
Json ProductFormPage::_body() const
{
    const bool piece = _saleMode == u"piece";
    Json body = Json::object();
    body["name"] = _name->text().trimmed().toStdString();
    body["internal_reference"] = productFormNullable(_internalReference->text());
    body["manufacturer_reference"] = productFormNullable(_manufacturerReference->text());
    body["supplier_reference"] = productFormNullable(_supplierReference->text());
    body["ean"] = productFormNullable(_ean->text());
    body["sku"] = productFormNullable(_sku->text());
    body["short_description"] = productFormNullable(_shortDescription->text());
    body["long_description"] = productFormNullable(_longDescription->toPlainText());
    body["ingredients"] = productFormNullable(_ingredients->toPlainText());
    // Read as a decimal, then rounded to a whole number: "7,6" gives 8. Blank or unreadable text
    // gives null.
    body["shelf_life_days"] = productFormInteger(_roundHalfAway(_decimal(_shelfLife->text())));
    body["order_min_quantity"] = productFormQuantity(_decimal(_orderMin->text()));
    body["order_multiple"] = productFormQuantity(_decimal(_orderMultiple->text()));
    body["order_lead_time_hours"] = productFormInteger(_roundHalfAway(_decimal(_leadTime->text())));
    body["sale_mode"] = _saleMode.toStdString();
    // Sold by the piece, the price per kilo and both weights go out as null even if their entries
    // still hold text.
    body["price_per_kg"] = piece ? Json(nullptr) : productFormNumber(_decimal(_pricePerKg->text()));
    body["grams_per_person"] = _saleMode == u"weight_or_persons" ? productFormInteger(_roundHalfAway(_decimal(_gramsPerPerson->text())))
                                                                 : Json(nullptr);
    body["weight_min_kg"] = piece ? Json(nullptr) : productFormNumber(_decimal(_weightMin->text()));
    body["weight_max_kg"] = piece ? Json(nullptr) : productFormNumber(_decimal(_weightMax->text()));
    Json allergens = Json::array();
    for (qint64 id : _allergens)
        allergens.push_back(id);
    body["allergen_ids"] = allergens;
    body["availability_mode"] = _availabilityMode.toStdString();
    body["available_from"] = productFormIsoDate(_availableFrom);
    body["available_until"] = productFormIsoDate(_availableUntil);
    // A QSet has no fixed order. Without the sort, the same weekdays could be written differently
    // from one call to the next and pass for a change in _typedState.
    QList<int> days = _weekdays.values();
    std::sort(days.begin(), days.end());
    Json weekdays = Json::array();
    for (int day : days)
        weekdays.push_back(day);
    body["available_weekdays"] = weekdays;
    // The order of _categories matters: its first id is also sent alone. With 7 then 3,
    // category_id is 7 and category_ids is [7,3]; with none chosen they are null and an empty
    // array.
    body["category_id"] = _categories.isEmpty() ? Json(nullptr) : Json(_categories.first());
    Json categories = Json::array();
    for (qint64 id : _categories)
        categories.push_back(id);
    body["category_ids"] = categories;
    body["brand_id"] = productFormId(_brandId);
    body["manufacturer_id"] = productFormId(_manufacturerId);
    body["unit_id"] = productFormId(_unitId);
    body["vat_rate_id"] = productFormId(_vatId);
    body["supplier_id"] = productFormId(_supplierId);
    body["purchase_price"] = productFormNumber(_decimal(_purchasePrice->text()));
    body["sale_price"] = productFormNumber(_decimal(_salePrice->text()));
    body["currency"] = "EUR";
    const QString address = _imageUrl->text().trimmed();
    // Removal wins over whatever the address entry holds. Otherwise the key is added only when the
    // address differs from the initial one, and an address emptied by hand is sent as null.
    if (_imageRemoved)
        body["image_url"] = nullptr;
    else if (address != _initialImageUrl)
        body["image_url"] = productFormNullable(address);
    body["active"] = _active->isChecked();
    body["composable"] = _composable->isChecked();
    return body;
}

std::string ProductFormPage::_typedState() const
{
    Json state = Json::object();
    state["body"] = _body();
    Json stock = Json::object();
    // Blank entries are left out, so one that was filled and then emptied compares equal to one
    // never touched.
    for (auto it = _stockEntries.cbegin(); it != _stockEntries.cend(); ++it)
        if (!it.value()->text().trimmed().isEmpty())
            stock[QString::number(it.key()).toStdString()] = it.value()->text().trimmed().toStdString();
    state["stock"] = stock;
    state["photo"] = _state->pendingPhoto.has_value();
    state["documents"] = _state->pendingDocuments.size();
    state["deletions"] = _state->deletions.size();
    return state.dump();
}

// One run of the save chain. It holds all it needs by value or shared
// pointer, so it goes on to its end when the page is closed meanwhile; it
// only touches the page while the page lives.
struct ProductFormSaveRun {
    // Turns null when the page is destroyed, so it must be tested again after each co_await.
    QPointer<ProductFormPage> page;
    ProductsService service;
    // Shared with the page, so the progress of a failed run is there for the next one.
    std::shared_ptr<ProductFormSaveState> state;
    Json body;
    std::optional<qint64> givenId;
    // Set from the form having no product, not from state->saved. A retry after a successful
    // create therefore calls update, yet still sends the first stock that remains.
    bool creating = false;
    QList<QPair<qint64, QString>> stock; // depot id and its entry's text, in entry order
    // The page is not left while its save runs.
    std::shared_ptr<const TiskrelLeaveGuard::Writing> writing;

    static QCoro::Task<void> run(WriteHandle write, ProductFormSaveRun self);
};

// The product is written first because the later steps need its id or uuid. Photo, removals,
// document types, uploads and stock each record their success in state right after the call
// returns, so a new attempt resumes at the step that failed. The parameters are taken by value and
// live in the coroutine's frame, whatever happens to the caller.
QCoro::Task<void> ProductFormSaveRun::run(WriteHandle write, ProductFormSaveRun self)
{
    std::shared_ptr<ProductFormSaveState> state = self.state;
    try {
        // A product saved by an earlier attempt comes first. If a create gave id 42 and the photo
        // then failed, the next run updates 42 instead of creating a second product.
        const std::optional<qint64> id = state->saved ? std::optional<qint64>(state->saved->id) : self.givenId;
        if (id)
            state->saved = co_await self.service.update(write, *id, self.body);
        else
            state->saved = co_await self.service.create(write, self.body);

        if (state->pendingPhoto) {
            // The upload returns the product again, and this newer copy is the one handed to
            // _finish. If it throws, the photo stays pending.
            state->saved = co_await self.service.uploadImage(write, state->saved->id, *state->pendingPhoto);
            state->pendingPhoto.reset();
        }

        // The per-store choices went with the page when it closed.
        if (self.page && self.page->_storeAvailability) {
            // Copied before the await, since the widget may be gone by the time the call resumes.
            // Nothing marks this step as done, so a retry sends the choices again.
            const ProductStoreAvailabilityState choices = self.page->_storeAvailability->state();
            co_await choices.save(write, state->saved->uuid);
        }

        // An id leaves the list only once its removal has returned: with 5 and 9, a failure on 9
        // leaves just 9 for the next attempt.
        while (!state->deletions.isEmpty()) {
            co_await self.service.deleteDocument(write, state->deletions.first());
            state->deletions.removeFirst();
        }
        // The list is shared with the page and may change during an await. Hence the size read on
        // each pass, the copied document and the second bounds test before writing back.
        for (qsizetype index = 0; index < state->documents.size(); ++index) {
            const Json document = state->documents.at(index);
            const std::optional<qint64> documentId = json::intOf(json::at(document, "id"));
            if (!documentId)
                continue;
            const QString type = json::optText(document, "type").value_or(QStringLiteral("other"));
            // Without an original type the document counts as unchanged. After an update the new
            // type becomes the original, so a retry skips it.
            const QString former = json::optText(document, "original_type").value_or(type);
            if (type == former)
                continue;
            co_await self.service.updateDocument(write, *documentId, type);
            if (index < state->documents.size())
                state->documents[index]["original_type"] = type.toStdString();
        }
        // The picked files go in one call under a single type; if it fails, the whole list is
        // kept.
        if (!state->pendingDocuments.isEmpty()) {
            co_await self.service.uploadDocuments(write, state->saved->id, state->pendingDocuments, state->newDocumentType);
            state->pendingDocuments.clear();
        }

        if (self.creating) {
            const StockService stock{AuthenticatedHttpClient()};
            for (const auto& [warehouse, text] : self.stock) {
                const std::optional<double> quantity = ProductFormPage::_decimal(text);
                // Blank, unreadable and zero entries are passed over, as are depots already
                // stocked. If depot 1 succeeded and depot 2 failed, the retry sends only depot 2
                // onwards.
                if (!quantity || *quantity <= 0 || state->sentStock.contains(warehouse))
                    continue;
                co_await stock.setInitialStock(write, state->saved->id, state->saved->uuid, warehouse, *quantity);
                state->sentStock.insert(warehouse);
                if (self.page)
                    self.page->_redrawStock();
            }
        }
    } catch (const std::exception& failure) {
        if (ProductFormPage* page = self.page) {
            // Set before the refresh so the redrawn page can show it. The stock is redrawn too,
            // since some depots may have been sent before the failure.
            page->_error = ::errorText(failure);
            page->_redrawStock();
            page->_refresh();
            page->_refreshAfterSave();
        }
        // A lost answer is the kit's: it tells it, and the save is not
        // offered again where a second one could make a second record.
        if (isOutcomeUnknown(failure)) {
            if (ProductFormPage* page = self.page)
                emit page->saveUnanswered();
            // Only an unknown outcome reaches the awaiting caller. Other failures end at the
            // co_return below with the message on the page, which is not finished and keeps its
            // entries.
            throw;
        }
        co_return;
    }
    // Either update or create has filled saved by now, so it can be dereferenced. If the page has
    // gone, the run simply ends with its work done.
    if (ProductFormPage* page = self.page)
        page->_finish(*state->saved);
}

// Does not stop at the first mistake: each field is visited so that wrong ones get their message
// and corrected ones lose theirs.
bool ProductFormPage::_validate()
{
    bool valid = true;
    const bool nameMissing = _name->text().trimmed().isEmpty();
    _nameField->setErrorText(nameMissing ? QStringLiteral("Obligatoire") : QString());
    valid = !nameMissing;
    for (auto it = _stockEntries.cbegin(); it != _stockEntries.cend(); ++it) {
        const QString text = it.value()->text().trimmed();
        const std::optional<double> quantity = _decimal(text);
        // Blank and 0 are accepted; "-1" and "abc" are refused.
        const bool wrong = !text.isEmpty() && (!quantity || *quantity < 0);
        if (auto* field = qobject_cast<TiskrelDecoratedField*>(it.value()->parentWidget()))
            field->setErrorText(wrong ? QStringLiteral("Quantité invalide") : QString());
        valid = valid && !wrong;
    }
    // A price or weight that does not read is told under its field and the
    // save waits: sent as none it would clear what the product had. Only the
    // fields the form shows are read; an empty one stays none.
    const bool piece = _saleMode == u"piece";
    const bool hasRate = _vatRate().has_value();
    // The flag says whether the form shows the entry. A hidden one has its message cleared and
    // cannot block the save: "abc" left in a weight entry is ignored once the product is sold by
    // the piece.
    const std::pair<QLineEdit*, bool> numbers[] = {
        {_salePrice, true},         {_saleTtc, hasRate},     {_purchasePrice, true},
        {_shelfLife, _horeca},      {_orderMin, _horeca},    {_orderMultiple, _horeca},
        {_pricePerKg, _horeca && !piece}, {_perKgTtc, _horeca && !piece && hasRate},
        {_gramsPerPerson, _horeca && _saleMode == u"weight_or_persons"},
        {_weightMin, _horeca && !piece}, {_weightMax, _horeca && !piece}, {_leadTime, _horeca},
    };
    for (const auto& [entry, shown] : numbers) {
        auto* field = qobject_cast<TiskrelDecoratedField*>(entry->parentWidget());
        if (!field)
            continue;
        const typed::Reading reading =
            typed::read(entry->text(), field->labelWidget()->text(), {.negative = true, .decimals = 18, .required = false});
        const bool wrong = shown && !reading.ok();
        field->setErrorText(wrong ? reading.refusal() : QString());
        valid = valid && !wrong;
    }
    // Runs even when an earlier field has failed, so the store choices are checked in the same
    // pass.
    if (_storeAvailability && !_storeAvailability->validate())
        valid = false;
    return valid;
}

QCoro::Task<void> ProductFormPage::_save(WriteHandle write)
{
    if (!_validate())
        co_return;
    _error.reset();
    _refresh();
    // The body is read here, so what is typed later is not part of this run, while _state is
    // shared and not copied. The values follow the declaration order of ProductFormSaveRun and
    // must move with it.
    ProductFormSaveRun run{this, _service, _state, _body(), _product ? std::optional<qint64>(_product->id) : std::nullopt,
                           !_product, {}, std::make_shared<const TiskrelLeaveGuard::Writing>(this)};
    // Walks _warehouses because the hash of entries has no order of its own. The text is copied,
    // not the widget pointer, as the entries may no longer exist when the stock step is reached.
    for (const Json& warehouse : _warehouses) {
        const qint64 id = *json::intOf(json::at(warehouse, "id"));
        if (QLineEdit* entry = _stockEntries.value(id))
            run.stock.append({id, entry->text()});
    }
    // Holds what it needs: it goes on to its end if the page goes meanwhile.
    co_await ProductFormSaveRun::run(write, std::move(run));
}
