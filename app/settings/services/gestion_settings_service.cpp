/*
 * Maps each settings operation to one request on the business settings client, which is the only
 * state the object holds, so no order of calls is kept here. List reads pass through
 * gestionSettingsList, which keeps "data" alone; the other reads hand back the client's answer
 * whole. JSON writes pass through gestionSettingsWrite, while the preview and the save of the
 * document designer go straight to client calls of their own. Operations with a fixed path return
 * the inner task directly, and those that take an identifier are coroutines themselves, so that
 * building the path can fail inside the task.
 */
#include "settings/services/gestion_settings_service.h"

#include "core/settings_kit/settings_paths.h"

// Every operation is a coroutine that copies the client before its path is
// built: the service may be gone when the answer comes, and a refused
// identifier fails the awaited operation rather than its caller.

namespace {

// The parameters are taken by value on purpose: the coroutine frame then owns the client and the
// path. The callers are plain functions that return at once, so a reference to their temporary
// path would dangle before the answer comes.
QCoro::Task<QList<Json>> gestionSettingsList(BusinessSettingsService settings, ApiPath path)
{
    const Json answer = co_await settings.gestion(std::move(path));
    co_return settingsList(json::at(answer, "data"));
}

// Shared end of the JSON writes. A body left out travels on as nullopt, which is not the same as
// an empty object: callers without a body omit the argument instead of passing {}. Client, path
// and body are held by value for the whole wait, as in gestionSettingsList.
QCoro::Task<Json> gestionSettingsWrite(WriteHandle write, BusinessSettingsService settings, QByteArray method, ApiPath path,
                                       std::optional<Json> body = std::nullopt)
{
    co_return co_await settings.gestionWrite(write, std::move(method), std::move(path), std::move(body));
}

} // namespace

GestionSettingsService::GestionSettingsService(BusinessSettingsService settings) : _settings(std::move(settings)) {}

// A fixed path has no identifier that could be refused, so it can be built here, outside any
// coroutine, and the client's task returned as it is.
QCoro::Task<Json> GestionSettingsService::generalSettings() const { return _settings.gestion(ApiPath("/settings/general")); }

QCoro::Task<Json> GestionSettingsService::saveGeneralSettings(WriteHandle write, Json values) const
{
    return gestionSettingsWrite(write, _settings, "PUT", ApiPath("/settings/general"), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::addressFromVat(WriteHandle write) const
{
    return gestionSettingsWrite(write, _settings, "POST", ApiPath("/settings/address-from-vat"));
}

QCoro::Task<QList<Json>> GestionSettingsService::modules() const { return gestionSettingsList(_settings, ApiPath("/settings/modules")); }

QCoro::Task<Json> GestionSettingsService::documentsSettings() const { return _settings.gestion(ApiPath("/settings/documents")); }

// Takes the same arguments as saveDocumentsSettings, so one set of form values serves both. No
// path is given here, as gestionPdf needs none, and the result is raw bytes instead of JSON. A
// logo of nullopt is passed on as such, distinct from an empty byte array.
QCoro::Task<QByteArray> GestionSettingsService::documentsPreview(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo,
                                                                 QString logoFileName) const
{
    return _settings.gestionPdf(write, std::move(fields), std::move(logo), std::move(logoFileName));
}

QCoro::Task<Json> GestionSettingsService::saveDocumentsSettings(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo,
                                                                QString logoFileName) const
{
    return _settings.gestionMultipart(write, std::move(fields), std::move(logo), std::move(logoFileName));
}

QCoro::Task<QList<Json>> GestionSettingsService::journals() const { return gestionSettingsList(_settings, ApiPath("/settings/journals")); }

QCoro::Task<Json> GestionSettingsService::createJournal(WriteHandle write, Json values) const
{
    return gestionSettingsWrite(write, _settings, "POST", ApiPath("/settings/journals"), std::move(values));
}

// Written as a coroutine, unlike createJournal, because of the path. An exception thrown by id()
// inside a coroutine is stored in the task and comes out at co_await; had this been a plain return
// of gestionSettingsWrite, the path would be built as an argument and the exception would hit the
// caller directly. With id "7" the request is PUT "/settings/journals/7".
QCoro::Task<Json> GestionSettingsService::updateJournal(WriteHandle write, QString id, Json values) const
{
    // A coroutine does not keep its object alive, only its own parameters and locals. Once this
    // copy is made, nothing below reads _settings.
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(write, settings, "PUT", ApiPath("/settings/journals").id(id), std::move(values));
}

QCoro::Task<QList<Json>> GestionSettingsService::paymentMethods() const
{
    return gestionSettingsList(_settings, ApiPath("/settings/payment-methods"));
}

QCoro::Task<Json> GestionSettingsService::createPaymentMethod(WriteHandle write, Json values) const
{
    return gestionSettingsWrite(write, _settings, "POST", ApiPath("/settings/payment-methods"), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::updatePaymentMethod(WriteHandle write, QString id, Json values) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(write, settings, "PUT", ApiPath("/settings/payment-methods").id(id), std::move(values));
}

// Does not use gestionSettingsList: that helper would drop "late_fees", which sits beside "data"
// in the answer.
QCoro::Task<Json> GestionSettingsService::reminderLevels() const { return _settings.gestion(ApiPath("/settings/reminder-levels")); }

QCoro::Task<Json> GestionSettingsService::createReminderLevel(WriteHandle write, Json values) const
{
    return gestionSettingsWrite(write, _settings, "POST", ApiPath("/settings/reminder-levels"), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::updateReminderLevel(WriteHandle write, QString id, Json values) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(write, settings, "PUT", ApiPath("/settings/reminder-levels").id(id), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::deleteReminderLevel(WriteHandle write, QString id) const
{
    const BusinessSettingsService settings = _settings;
    // The body argument is omitted, so the DELETE goes out with none, and the answer is still
    // returned as JSON.
    co_return co_await gestionSettingsWrite(write, settings, "DELETE", ApiPath("/settings/reminder-levels").id(id));
}

QCoro::Task<QList<Json>> GestionSettingsService::taxRules() const { return gestionSettingsList(_settings, ApiPath("/tax-rules")); }

QCoro::Task<Json> GestionSettingsService::saveTaxRuleMention(WriteHandle write, QString id, Json body) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(write, settings, "PUT", ApiPath("/settings/tax-rules").id(id), std::move(body));
}

QCoro::Task<QList<Json>> GestionSettingsService::quoteTypes() const { return gestionSettingsList(_settings, ApiPath("/quote-types")); }

QCoro::Task<Json> GestionSettingsService::createQuoteType(WriteHandle write, Json body) const
{
    return gestionSettingsWrite(write, _settings, "POST", ApiPath("/quote-types"), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::updateQuoteType(WriteHandle write, QString id, Json body) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(write, settings, "PUT", ApiPath("/quote-types").id(id), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::deleteQuoteType(WriteHandle write, QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(write, settings, "DELETE", ApiPath("/quote-types").id(id));
}

// The query stays separate from the path, so the path remains a fixed literal and the method needs
// no coroutine of its own.
QCoro::Task<Json> GestionSettingsService::translations(ApiQuery query) const
{
    return _settings.gestion(ApiPath("/settings/translations"), std::move(query));
}

QCoro::Task<Json> GestionSettingsService::createTranslation(WriteHandle write, Json body) const
{
    return gestionSettingsWrite(write, _settings, "POST", ApiPath("/settings/translations"), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::saveTranslation(WriteHandle write, QString id, QString locale, Json body) const
{
    const BusinessSettingsService settings = _settings;
    // The order of the two calls is the order of the segments: id "12" with locale "fr" gives
    // "/settings/translations/12/fr". Both values come from the caller, so both go through id().
    co_return co_await gestionSettingsWrite(write, settings, "PUT", ApiPath("/settings/translations").id(id).id(locale), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::approveTranslation(WriteHandle write, QString id, QString locale) const
{
    const BusinessSettingsService settings = _settings;
    // Caller values use id() and the fixed last word uses add(): "12" and "fr" give
    // "/settings/translations/12/fr/review". Without that last word the request would address the
    // same path as saveTranslation.
    co_return co_await gestionSettingsWrite(write, settings, "PUT", ApiPath("/settings/translations").id(id).id(locale).add(QStringLiteral("review")));
}

QCoro::Task<Json> GestionSettingsService::deleteTranslationKey(WriteHandle write, QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(write, settings, "DELETE", ApiPath("/settings/translations").id(id));
}

QCoro::Task<Json> GestionSettingsService::peppol() const { return _settings.gestion(ApiPath("/settings/peppol")); }

QCoro::Task<Json> GestionSettingsService::savePeppolAccount(WriteHandle write, Json account) const
{
    return gestionSettingsWrite(write, _settings, "PUT", ApiPath("/settings/peppol/account"), std::move(account));
}
