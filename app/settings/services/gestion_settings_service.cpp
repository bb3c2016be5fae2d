#include "settings/services/gestion_settings_service.h"

#include "core/settings_kit/settings_paths.h"

// Every operation is a coroutine that copies the client before its path is
// built: the service may be gone when the answer comes, and a refused
// identifier fails the awaited operation rather than its caller.

namespace {

QCoro::Task<QList<Json>> gestionSettingsList(BusinessSettingsService settings, ApiPath path)
{
    const Json answer = co_await settings.gestion(std::move(path));
    co_return settingsList(json::at(answer, "data"));
}

QCoro::Task<Json> gestionSettingsWrite(BusinessSettingsService settings, QByteArray method, ApiPath path,
                                       std::optional<Json> body = std::nullopt)
{
    co_return co_await settings.gestionWrite(std::move(method), std::move(path), std::move(body));
}

} // namespace

GestionSettingsService::GestionSettingsService(BusinessSettingsService settings) : _settings(std::move(settings)) {}

QCoro::Task<Json> GestionSettingsService::generalSettings() const { return _settings.gestion(ApiPath("/settings/general")); }

QCoro::Task<Json> GestionSettingsService::saveGeneralSettings(Json values) const
{
    return gestionSettingsWrite(_settings, "PUT", ApiPath("/settings/general"), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::addressFromVat() const
{
    return gestionSettingsWrite(_settings, "POST", ApiPath("/settings/address-from-vat"));
}

QCoro::Task<QList<Json>> GestionSettingsService::modules() const { return gestionSettingsList(_settings, ApiPath("/settings/modules")); }

QCoro::Task<Json> GestionSettingsService::documentsSettings() const { return _settings.gestion(ApiPath("/settings/documents")); }

QCoro::Task<QByteArray> GestionSettingsService::documentsPreview(SettingsTextFields fields, std::optional<QByteArray> logo,
                                                                 QString logoFileName) const
{
    return _settings.gestionPdf(std::move(fields), std::move(logo), std::move(logoFileName));
}

QCoro::Task<Json> GestionSettingsService::saveDocumentsSettings(SettingsTextFields fields, std::optional<QByteArray> logo,
                                                                QString logoFileName) const
{
    return _settings.gestionMultipart(std::move(fields), std::move(logo), std::move(logoFileName));
}

QCoro::Task<QList<Json>> GestionSettingsService::journals() const { return gestionSettingsList(_settings, ApiPath("/settings/journals")); }

QCoro::Task<Json> GestionSettingsService::createJournal(Json values) const
{
    return gestionSettingsWrite(_settings, "POST", ApiPath("/settings/journals"), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::updateJournal(QString id, Json values) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "PUT", ApiPath("/settings/journals").id(id), std::move(values));
}

QCoro::Task<QList<Json>> GestionSettingsService::paymentMethods() const
{
    return gestionSettingsList(_settings, ApiPath("/settings/payment-methods"));
}

QCoro::Task<Json> GestionSettingsService::createPaymentMethod(Json values) const
{
    return gestionSettingsWrite(_settings, "POST", ApiPath("/settings/payment-methods"), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::updatePaymentMethod(QString id, Json values) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "PUT", ApiPath("/settings/payment-methods").id(id), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::reminderLevels() const { return _settings.gestion(ApiPath("/settings/reminder-levels")); }

QCoro::Task<Json> GestionSettingsService::createReminderLevel(Json values) const
{
    return gestionSettingsWrite(_settings, "POST", ApiPath("/settings/reminder-levels"), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::updateReminderLevel(QString id, Json values) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "PUT", ApiPath("/settings/reminder-levels").id(id), std::move(values));
}

QCoro::Task<Json> GestionSettingsService::deleteReminderLevel(QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "DELETE", ApiPath("/settings/reminder-levels").id(id));
}

QCoro::Task<QList<Json>> GestionSettingsService::taxRules() const { return gestionSettingsList(_settings, ApiPath("/tax-rules")); }

QCoro::Task<Json> GestionSettingsService::saveTaxRuleMention(QString id, Json body) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "PUT", ApiPath("/settings/tax-rules").id(id), std::move(body));
}

QCoro::Task<QList<Json>> GestionSettingsService::quoteTypes() const { return gestionSettingsList(_settings, ApiPath("/quote-types")); }

QCoro::Task<Json> GestionSettingsService::createQuoteType(Json body) const
{
    return gestionSettingsWrite(_settings, "POST", ApiPath("/quote-types"), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::updateQuoteType(QString id, Json body) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "PUT", ApiPath("/quote-types").id(id), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::deleteQuoteType(QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "DELETE", ApiPath("/quote-types").id(id));
}

QCoro::Task<Json> GestionSettingsService::translations(ApiQuery query) const
{
    return _settings.gestion(ApiPath("/settings/translations"), std::move(query));
}

QCoro::Task<Json> GestionSettingsService::createTranslation(Json body) const
{
    return gestionSettingsWrite(_settings, "POST", ApiPath("/settings/translations"), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::saveTranslation(QString id, QString locale, Json body) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "PUT", ApiPath("/settings/translations").id(id).id(locale), std::move(body));
}

QCoro::Task<Json> GestionSettingsService::approveTranslation(QString id, QString locale) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "PUT", ApiPath("/settings/translations").id(id).id(locale).add(QStringLiteral("review")));
}

QCoro::Task<Json> GestionSettingsService::deleteTranslationKey(QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await gestionSettingsWrite(settings, "DELETE", ApiPath("/settings/translations").id(id));
}

QCoro::Task<Json> GestionSettingsService::peppol() const { return _settings.gestion(ApiPath("/settings/peppol")); }

QCoro::Task<Json> GestionSettingsService::savePeppolAccount(Json account) const
{
    return gestionSettingsWrite(_settings, "PUT", ApiPath("/settings/peppol/account"), std::move(account));
}
