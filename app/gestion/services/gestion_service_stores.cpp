// GestionService: stores, production, statistics, the order report with its
// export job, and product labels.
#include "gestion/services/gestion_service.h"

#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <algorithm>
#include <climits>

namespace {

// True even when the value is null. The three tests differ on purpose-built cases: {"a": null}
// passes this one but not storeFormSets, and {"a": "  "} passes storeFormSets but not
// storeFormHasText. Which one guards a key decides whether null or blank reaches the server.
bool storeFormHas(const Json& form, const char* key) { return form.is_object() && form.contains(key); }

// Present and not null.
bool storeFormSets(const Json& form, const char* key) { return !json::at(form, key).is_null(); }

// Null is ruled out before the conversion, so it does not count as text whatever textOf makes of
// it.
bool storeFormHasText(const Json& form, const char* key)
{
    const Json& value = json::at(form, key);
    return !value.is_null() && !json::textOf(value).trimmed().isEmpty();
}

// Accepts true or the number 1. Everything else is inactive, including a missing key, null, 2 and
// the strings "1" and "true".
bool storeFormActive(const Json& form)
{
    const Json& active = json::at(form, "active");
    if (active.is_boolean())
        return active.get<bool>();
    return active.is_number() && active.get<double>() == 1.0;
}

Json storeFormValueOr(const Json& form, const char* key, const char* fallback)
{
    // The fallback replaces a missing or null value only; an empty string counts as set and is
    // kept.
    return storeFormSets(form, key) ? json::at(form, key) : Json(fallback);
}

// A position is sent whole or not at all: a form with a latitude but no longitude sends neither.
void storeCoordinates(Json& body, const Json& form)
{
    if (storeFormSets(form, "latitude") && storeFormSets(form, "longitude")) {
        body["latitude"] = json::at(form, "latitude");
        body["longitude"] = json::at(form, "longitude");
    }
}

void storeDeliveryNote(Json& body, const Json& form)
{
    // Each key is judged by itself and passes when present, even as null, so a form can send null
    // to empty one setting while leaving the others out.
    for (const char* key : {"delivery_note_auto", "delivery_note_time", "delivery_note_email"})
        if (storeFormHas(form, key))
            body[key] = json::at(form, key);
}

// Null values stay in the object as members. Callers rely on this to send a quantity of null
// instead of omitting it.
Json storesMembers(std::initializer_list<std::pair<const char*, Json>> members)
{
    Json body = Json::object();
    for (const auto& [key, value] : members)
        body[key] = value;
    return body;
}

QString exportStepText(const Json& job)
{
    // A job with no step yet gives an empty text, so the progress callback gets a string in each
    // case.
    const Json& step = json::at(job, "step");
    return step.is_null() ? QString() : json::textOf(step);
}

// A progress that is not a number reads as 0; a fraction is cut toward zero.
int exportProgress(const Json& job)
{
    const Json& progress = json::at(job, "progress");
    if (!progress.is_number())
        return 0;
    // The value is clamped before the cast, because narrowing 5000000000 straight to int would not
    // keep its value; it becomes INT_MAX instead. The limits are those of int and not 0 to 100, so
    // a caller that draws a bar must bound it itself.
    const std::optional<qint64> whole = json::intOf(progress);
    return whole ? int(std::clamp<qint64>(*whole, INT_MIN, INT_MAX)) : 0;
}

// Takes the job out of an answer, for the start of an export and for each poll alike. Throwing on
// anything but an object means that the loop in _exportJob only works on a real job. The copy
// returned outlives the parsed answer, which is a temporary there.
Json exportData(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw FormatException(GestionService::invalidAnswerText());
    return data;
}

} // namespace

// ---- stores

QCoro::Task<Json> GestionService::storeOptions() const
{
    return _object(client(), _request("GET", ApiPath("/stores/options")), Shape::dataOrEmpty);
}

// Turns the screen's form into the body for a new store. Keys copied without a test, such as code
// and name, are sent as null when the form lacks them; guarded keys are left out. The guards
// differ from those of _updateStoreBody, so a new field needs a decision in both.
Json GestionService::_createStoreBody(const Json& form)
{
    Json body = Json::object();
    // The kind is only sent on creation; _updateStoreBody has no such member.
    body["kind"] = storeFormValueOr(form, "kind", "own");
    if (storeFormSets(form, "reseller_client_id"))
        body["reseller_client_id"] = json::at(form, "reseller_client_id");
    body["code"] = json::at(form, "code");
    body["name"] = json::at(form, "name");
    if (storeFormSets(form, "products_warehouse_id"))
        body["products_warehouse_id"] = json::at(form, "products_warehouse_id");
    // Only a true boolean counts here, not the number 1 that storeFormActive accepts. The type is
    // tested first because get<bool>() throws on another type.
    const Json& createWarehouse = json::at(form, "create_warehouse");
    if (createWarehouse.is_boolean() && createWarehouse.get<bool>()) {
        body["create_warehouse"] = true;
        // The name is sent even when null, whereas a blank code is left out. Both are ignored
        // unless create_warehouse is true, so leftover text in the form does no harm.
        body["new_warehouse_name"] = json::at(form, "new_warehouse_name");
        if (storeFormHasText(form, "new_warehouse_code"))
            body["new_warehouse_code"] = json::at(form, "new_warehouse_code");
    }
    if (storeFormSets(form, "journal_mode"))
        body["journal_mode"] = json::at(form, "journal_mode");
    // A blank code is left out on creation. The update sends it as it stands, blank or null, since
    // there a stored code may have to be emptied.
    if (storeFormHasText(form, "establishment_code"))
        body["establishment_code"] = json::at(form, "establishment_code");
    body["address"] = json::at(form, "address");
    storeCoordinates(body, form);
    // A new store has no link to clear, so null is simply omitted, unlike in the update.
    if (storeFormSets(form, "recurring_client_id"))
        body["recurring_client_id"] = json::at(form, "recurring_client_id");
    body["timezone"] = storeFormValueOr(form, "timezone", "Europe/Brussels");
    body["order_cutoff_time"] = json::at(form, "order_cutoff_time");
    storeDeliveryNote(body, form);
    // Sent in each case, so a form without the key creates the store as inactive.
    body["active"] = storeFormActive(form);
    return body;
}

// Builds the body for an existing store. It carries no kind and no request to create a warehouse.
// Several members are sent even when null, so the form must be filled with the store's current
// values, not just the changed ones.
Json GestionService::_updateStoreBody(const Json& form)
{
    Json body = Json::object();
    body["code"] = json::at(form, "code");
    body["name"] = json::at(form, "name");
    // Sent without a test, so a form that lacks the warehouse sends null; on creation the key
    // would be left out.
    body["products_warehouse_id"] = json::at(form, "products_warehouse_id");
    if (storeFormSets(form, "journal_mode"))
        body["journal_mode"] = json::at(form, "journal_mode");
    body["establishment_code"] = json::at(form, "establishment_code");
    if (storeFormSets(form, "reseller_client_id"))
        body["reseller_client_id"] = json::at(form, "reseller_client_id");
    body["address"] = json::at(form, "address");
    // With half a position both keys are missing from the body, and the request says nothing about
    // coordinates.
    storeCoordinates(body, form);
    body["timezone"] = storeFormValueOr(form, "timezone", "Europe/Brussels");
    body["order_cutoff_time"] = json::at(form, "order_cutoff_time");
    // Present, even null: a stored link can be cleared.
    if (storeFormHas(form, "recurring_client_id"))
        body["recurring_client_id"] = json::at(form, "recurring_client_id");
    storeDeliveryNote(body, form);
    body["active"] = storeFormActive(form);
    return body;
}

QCoro::Task<void> GestionService::createStore(const WriteHandle& write, Json form) const
{
    return _nothing(client(), _request(write, "POST", ApiPath("/stores"), {}, _createStoreBody(form)));
}

QCoro::Task<void> GestionService::updateStore(const WriteHandle& write, Json form) const
{
    // The form must hold the store's id. It is used for the path only and does not appear in the
    // body; textOf lets it be a number or a string.
    return _nothing(client(), _request(write, "PUT", ApiPath("/stores").id(json::textOf(json::at(form, "id"))), {}, _updateStoreBody(form)));
}

QCoro::Task<QList<Json>> GestionService::storeClosures(QString storeId) const
{
    return _dataList(client(), _request("GET", ApiPath("/stores").id(storeId).add(QStringLiteral("closures"))));
}

QCoro::Task<QList<Json>> GestionService::addStoreClosure(const WriteHandle& write, QString storeId, QString startsOn, std::optional<QString> endsOn, QString reason) const
{
    Json body = Json::object();
    body["starts_on"] = json::str(startsOn);
    // An open end is shown by leaving out ends_on, not by sending null or repeating the start.
    if (endsOn)
        body["ends_on"] = json::str(*endsOn);
    if (!reason.isEmpty())
        body["reason"] = json::str(reason);
    // The answer is read as a list, as in storeClosures and removeStoreClosure, so the three can
    // feed the same view.
    return _dataList(client(), _request(write, "POST", ApiPath("/stores").id(storeId).add(QStringLiteral("closures")), {}, std::move(body)));
}

QCoro::Task<QList<Json>> GestionService::removeStoreClosure(const WriteHandle& write, QString storeId, QString closureId) const
{
    return _dataList(client(), _request(write, "DELETE", ApiPath("/stores").id(storeId).add(QStringLiteral("closures")).id(closureId)));
}

QCoro::Task<Json> GestionService::storeUsers(QString storeId) const
{
    return _object(client(), _request("GET", ApiPath("/stores").id(storeId).add(QStringLiteral("users"))), Shape::dataOrEmpty);
}

QCoro::Task<Json> GestionService::attachStoreUser(const WriteHandle& write, QString storeId, QString keycloakId) const
{
    // The user is named in the body when attaching but in the path when detaching.
    return _object(client(),
                   _request(write, "POST", ApiPath("/stores").id(storeId).add(QStringLiteral("users")), {},
                            storesMembers({{"keycloak_id", json::str(keycloakId)}})),
                   Shape::dataOrEmpty);
}

QCoro::Task<Json> GestionService::detachStoreUser(const WriteHandle& write, QString storeId, QString keycloakId) const
{
    return _object(client(), _request(write, "DELETE", ApiPath("/stores").id(storeId).add(QStringLiteral("users")).id(keycloakId)),
                   Shape::dataOrEmpty);
}

QCoro::Task<Json> GestionService::storeProducts(QString storeId, int page, QString search) const
{
    ApiQuery query;
    query.addNonEmpty(QStringLiteral("q"), search).add(QStringLiteral("page"), page);
    return _object(client(), _request("GET", ApiPath("/stores").id(storeId).add(QStringLiteral("products")), query), Shape::whole);
}

// The minimum is a Json and not a number so that it can also be null. Null is sent as such, and
// both members go out on each call, so a change of availability must repeat the current minimum.
QCoro::Task<void> GestionService::updateStoreProduct(const WriteHandle& write, QString storeId, QString productId, bool available, Json minQuantity) const
{
    return _nothing(client(), _request(write, "PUT", ApiPath("/stores").id(storeId).add(QStringLiteral("products")).id(productId), {},
                                       storesMembers({{"available", available}, {"min_quantity", std::move(minQuantity)}})));
}

QCoro::Task<Json> GestionService::storeActivity(QString storeId, int page, QString type) const
{
    ApiQuery query;
    query.add(QStringLiteral("type"), type).add(QStringLiteral("page"), page);
    return _object(client(), _request("GET", ApiPath("/stores").id(storeId).add(QStringLiteral("activity")), query), Shape::whole);
}

QCoro::Task<Json> GestionService::storeOrderList(QString from, QString to, std::optional<QString> storeUuid, std::optional<QString> seller) const
{
    ApiQuery query;
    query.add(QStringLiteral("from"), from).add(QStringLiteral("to"), to);
    // These two are sent whenever they are set, even to an empty text; pass nullopt to leave a
    // filter out.
    if (storeUuid)
        query.add(QStringLiteral("store_uuid"), *storeUuid);
    if (seller)
        query.add(QStringLiteral("seller"), *seller);
    return _object(client(), _request("GET", ApiPath("/production/orders"), query), Shape::data);
}

// ---- production

QCoro::Task<Json> GestionService::productionPlan() const
{
    return _object(client(), _request("GET", ApiPath("/production/plan")), Shape::data);
}

QCoro::Task<QList<Json>> GestionService::productionPlanProducts(QString search) const
{
    return _dataList(client(), _request("GET", ApiPath("/production/plan/products"), ApiQuery().add(QStringLiteral("q"), search)));
}

QCoro::Task<void> GestionService::addProductionPlanItem(const WriteHandle& write, QString productUuid, QString productName) const
{
    return _nothing(client(), _request(write, "POST", ApiPath("/production/plan"), {},
                                       storesMembers({{"product_uuid", json::str(productUuid)}, {"product_name", json::str(productName)}})));
}

// Changes one weekday of one plan item, so filling a whole week takes one call a day. The weekday
// number is passed on unchanged and must follow the server's numbering.
QCoro::Task<Json> GestionService::updateProductionPlanItem(const WriteHandle& write, qint64 itemId, int weekday, Json quantity) const
{
    return _object(client(),
                   _request(write, "PUT", ApiPath("/production/plan").id(itemId), {}, storesMembers({{"weekday", weekday}, {"quantity", std::move(quantity)}})),
                   Shape::data);
}

QCoro::Task<void> GestionService::removeProductionPlanItem(const WriteHandle& write, qint64 itemId) const
{
    return _nothing(client(), _request(write, "DELETE", ApiPath("/production/plan").id(itemId)));
}

QCoro::Task<Json> GestionService::productionSheet(QString date) const
{
    return _object(client(), _request("GET", ApiPath("/production/sheet"), ApiQuery().add(QStringLiteral("date"), date)), Shape::data);
}

QCoro::Task<void> GestionService::adjustProduction(const WriteHandle& write, QString date, QString key, Json quantity) const
{
    // The path names no record: the date and the key in the body together say what is adjusted.
    return _nothing(client(), _request(write, "PUT", ApiPath("/production/adjustments"), {},
                                       storesMembers({{"date", json::str(date)}, {"key", json::str(key)}, {"quantity", std::move(quantity)}})));
}

QCoro::Task<QByteArray> GestionService::productionSheetPdf(QString date) const
{
    // Fetched through the workspace and _pdfBytes, not through the _rawBytes helper used for
    // purchase documents.
    return _pdfBytes(workspace(), ApiPath("/production/imprimer"), ApiQuery().add(QStringLiteral("date"), date));
}

// ---- statistics, order report and labels

QCoro::Task<Json> GestionService::commonStatistics(QString path, QString from, QString to, QString granularity, url::Query extra) const
{
    // Starts from the three common entries, which extra may override. With an extra of
    // granularity=month and store=4, the query keeps from and to, carries month in place of the
    // granularity argument, and ends with store=4.
    url::Query entries{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}, {QStringLiteral("granularity"), granularity}};
    for (const auto& [key, value] : extra) {
        // Each key ends up in the query once, the last value winning, even for a key repeated
        // within extra. Parameters that must repeat, like clients[] in statistics(), cannot go
        // through here.
        const auto same = std::find_if(entries.begin(), entries.end(), [&key](const auto& entry) { return entry.first == key; });
        if (same != entries.end())
            same->second = value;
        else
            entries.append({key, value});
    }
    ApiQuery query;
    for (const auto& [key, value] : entries)
        query.add(key, value);
    // The slash is added here, so the path must be passed without a leading one.
    return _object(client(), _request("GET", ApiPath(QLatin1Char('/') + path), query), Shape::whole);
}

QCoro::Task<Json> GestionService::statistics(QString from, QString to, QString granularity, QStringList clientIds, QStringList productIds) const
{
    ApiQuery query;
    // This endpoint has its own French parameter names, unlike commonStatistics. The period is
    // fixed to the custom one, with its bounds in debut and fin.
    query.add(QStringLiteral("periode"), QStringLiteral("personnalisee"))
        .add(QStringLiteral("debut"), from)
        .add(QStringLiteral("fin"), to)
        .add(QStringLiteral("granularite"), granularity);
    // The key is added again for each id, so two clients give two clients[] entries, and an empty
    // list adds nothing to the query.
    for (const QString& id : clientIds)
        query.add(QStringLiteral("clients[]"), id);
    for (const QString& id : productIds)
        query.add(QStringLiteral("produits[]"), id);
    return _object(client(), _request("GET", ApiPath("/statistics"), query), Shape::data);
}

QCoro::Task<Json> GestionService::orderReport(GestionOrderReportFilter filter) const
{
    ApiQuery query;
    query.add(QStringLiteral("source"), filter.source).add(QStringLiteral("from"), filter.from).add(QStringLiteral("to"), filter.to);
    // The same optional filters appear in _orderReportRequest. Keep both in step, or the PDF will
    // not cover what the screen shows.
    if (filter.report)
        query.add(QStringLiteral("report"), *filter.report);
    if (filter.category)
        query.add(QStringLiteral("category"), *filter.category);
    if (filter.storeUuid)
        query.add(QStringLiteral("store_uuid"), *filter.storeUuid);
    return _object(client(), _request("GET", ApiPath("/reports/orders"), query), Shape::data);
}

// Runs an export from start to finished file: sends the start request, then polls the job until it
// is done or failed, and downloads the result. It is static and owns its arguments, because it can
// run long after the call that began it. QPointer turns null when its object is destroyed; watched
// is needed to tell that apart from a call that never had an owner.
QCoro::Task<QByteArray> GestionService::_exportJob(BackendFrame frame, HttpRequest start, QPointer<QObject> owner, bool watched,
                                                   std::function<void(int, QString)> onProgress)
{
    // Started with its write's handle.
    const HttpResponse started = co_await _exchange(frame.client(), std::move(start));
    Json job = exportData(_read(started).value);
    // Read once from the first answer and used for each poll and for the download.
    const QString id = json::textOf(json::at(job, "id"));
    // The first pass uses the answer to the start itself, so a job that is already done is fetched
    // without any wait. The loop ends when the job is done or failed, when the owner is gone, or
    // when a call throws.
    for (;;) {
        // The screen that asked is gone: stop here, quietly.
        if (watched && !owner)
            throw Cancelled();
        // Comes after the owner check, so the callback does not run for a screen that has been
        // destroyed, and before the status test, so the last progress is reported too.
        if (onProgress)
            onProgress(exportProgress(job), exportStepText(job));
        const QString status = json::text(job, "status");
        // Any status other than done and failed, known or not, means waiting for another round.
        if (status == u"done") {
            const HttpResponse file =
                co_await WorkspaceService(frame.client()).file(ApiPath("/reports/orders/exports").id(id).add(QStringLiteral("file")), true);
            co_return file.body;
        }
        if (status == u"failed") {
            // The job's own error text is preferred; the fixed French sentence stands in when
            // there is none.
            const Json& error = json::at(job, "error");
            throw Exception(error.is_null() ? QStringLiteral("L’export n’a pas pu être préparé.") : json::textOf(error));
        }
        co_await delay(kExportPollInterval.value());
        // Checked again because the owner may have vanished during the wait, which saves a
        // pointless request. The check at the top of the loop does the same for the poll's own
        // wait.
        if (watched && !owner)
            throw Cancelled();
        // Built anew each round, since the previous one was moved into load().
        HttpRequest poll;
        poll.url = frame.url(ApiPath("/reports/orders/exports").id(id));
        poll.headers = frame.headers(false);
        const HttpResponse polled = co_await frame.client().load(std::move(poll));
        job = exportData(_read(polled).value);
    }
}

HttpRequest GestionService::_orderReportRequest(const GestionOrderReportFilter& filter) const
{
    Json body = Json::object();
    body["format"] = "pdf";
    body["source"] = json::str(filter.source);
    body["from"] = json::str(filter.from);
    body["to"] = json::str(filter.to);
    // The report key is always present, as null when no report is chosen, whereas the category and
    // the store are left out when unset.
    body["report"] = filter.report ? Json(json::str(*filter.report)) : Json();
    if (filter.category)
        body["category"] = json::str(*filter.category);
    if (filter.storeUuid)
        body["store_uuid"] = json::str(*filter.storeUuid);
    return _request("POST", ApiPath("/reports/orders/exports"), {}, std::move(body));
}

// Wraps _exportJob for a screen. Pass the object whose destruction should stop the export, or null
// to let it run to its end unwatched. The pointer is wrapped and the flag set during the call
// itself, while the owner is still alive.
QCoro::Task<QByteArray> GestionService::orderReportPdf(const WriteHandle& write, QObject* owner, GestionOrderReportFilter filter,
                                                       std::function<void(int, QString)> onProgress) const
{
    HttpRequest start = _orderReportRequest(filter);
    // The handle goes on the start request only; the polls that follow are plain reads. It must be
    // attached before the request is moved.
    start.by(write);
    return _exportJob(_backend, std::move(start), QPointer<QObject>(owner), owner != nullptr, std::move(onProgress));
}

QCoro::Task<Json> GestionService::productLabel(QString productUuid, int copies, QString date) const
{
    ApiQuery query;
    query.add(QStringLiteral("date"), date).add(QStringLiteral("copies"), copies);
    return _object(client(), _request("GET", ApiPath("/labels").id(productUuid), query), Shape::data);
}

QCoro::Task<QByteArray> GestionService::productLabelPdf(QString productUuid, int copies, QString date) const
{
    // The same date and copies as in productLabel, so that the printed file matches the label data
    // shown; the two must change together.
    ApiQuery query;
    query.add(QStringLiteral("date"), date).add(QStringLiteral("copies"), copies);
    return _pdfBytes(workspace(), ApiPath("/labels").id(productUuid).add(QStringLiteral("pdf")), query);
}
