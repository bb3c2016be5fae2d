#include "webshop/services/webshop_settings_service.h"

#include "core/settings_kit/settings_paths.h"

// An operation with an identifier is a coroutine that copies the client
// before its path is built: the service may be gone when the answer comes,
// and a refused identifier fails the awaited operation rather than its caller.

namespace {

QCoro::Task<QList<Json>> webshopSettingsList(BusinessSettingsService settings, ApiPath path)
{
    const Json answer = co_await settings.webshop(std::move(path));
    co_return settingsList(json::at(answer, "data"));
}

QCoro::Task<Json> webshopSettingsWrite(BusinessSettingsService settings, QByteArray method, ApiPath path,
                                       std::optional<Json> body = std::nullopt)
{
    co_return co_await settings.webshopWrite(std::move(method), std::move(path), std::move(body));
}

// "/integrations/<id>", then the fixed words of tail when given.
ApiPath webshopIntegrationPath(qint64 id, const QString& tail = {})
{
    ApiPath path = ApiPath("/integrations").id(id);
    if (!tail.isEmpty())
        path.add(tail);
    return path;
}

} // namespace

WebshopSettingsService::WebshopSettingsService(BusinessSettingsService settings) : _settings(std::move(settings)) {}

QCoro::Task<Json> WebshopSettingsService::integrations() const { return _settings.webshop(ApiPath("/integrations")); }

QCoro::Task<Json> WebshopSettingsService::createIntegration(Json body) const
{
    return webshopSettingsWrite(_settings, "POST", ApiPath("/integrations"), std::move(body));
}

// A number always makes a segment: these build their path at once.
QCoro::Task<Json> WebshopSettingsService::updateIntegration(qint64 id, Json body) const
{
    return webshopSettingsWrite(_settings, "PATCH", webshopIntegrationPath(id), std::move(body));
}

QCoro::Task<Json> WebshopSettingsService::testIntegration(qint64 id) const
{
    return webshopSettingsWrite(_settings, "POST", webshopIntegrationPath(id, QStringLiteral("test")));
}

QCoro::Task<Json> WebshopSettingsService::testMollie(qint64 id) const
{
    return webshopSettingsWrite(_settings, "POST", webshopIntegrationPath(id, QStringLiteral("payment-providers/mollie/test")));
}

QCoro::Task<Json> WebshopSettingsService::testPayPal(qint64 id) const
{
    return webshopSettingsWrite(_settings, "POST", webshopIntegrationPath(id, QStringLiteral("payment-providers/paypal/test")));
}

QCoro::Task<Json> WebshopSettingsService::saveStatusMappings(qint64 id, Json body) const
{
    return webshopSettingsWrite(_settings, "PUT", webshopIntegrationPath(id, QStringLiteral("status-mappings")), std::move(body));
}

QCoro::Task<QList<Json>> WebshopSettingsService::internalCarriers() const
{
    return webshopSettingsList(_settings, ApiPath("/internal-carriers"));
}

QCoro::Task<Json> WebshopSettingsService::updateInternalCarrier(QString id, Json body) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await webshopSettingsWrite(settings, "PATCH", ApiPath("/internal-carriers").id(id), std::move(body));
}

QCoro::Task<QList<Json>> WebshopSettingsService::carrierReasons() const { return webshopSettingsList(_settings, ApiPath("/carrier-reasons")); }

QCoro::Task<Json> WebshopSettingsService::createCarrierReason(Json body) const
{
    return webshopSettingsWrite(_settings, "POST", ApiPath("/carrier-reasons"), std::move(body));
}

QCoro::Task<Json> WebshopSettingsService::updateCarrierReason(QString id, Json body) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await webshopSettingsWrite(settings, "PATCH", ApiPath("/carrier-reasons").id(id), std::move(body));
}

QCoro::Task<Json> WebshopSettingsService::deleteCarrierReason(QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await webshopSettingsWrite(settings, "DELETE", ApiPath("/carrier-reasons").id(id));
}

QCoro::Task<QList<Json>> WebshopSettingsService::mobileReleases() const { return webshopSettingsList(_settings, ApiPath("/mobile-releases")); }

QCoro::Task<Json> WebshopSettingsService::archiveMobileRelease(QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await webshopSettingsWrite(settings, "POST", ApiPath("/mobile-releases").id(id).add(QStringLiteral("archive")));
}

QCoro::Task<Json> WebshopSettingsService::printing() const { return _settings.webshop(ApiPath("/printing")); }

QCoro::Task<Json> WebshopSettingsService::deletePrintingRoute(QString id) const
{
    const BusinessSettingsService settings = _settings;
    co_return co_await webshopSettingsWrite(settings, "DELETE", ApiPath("/printing/routes").id(id));
}

QCoro::Task<Json> WebshopSettingsService::createPrintingAgent(Json body) const
{
    return webshopSettingsWrite(_settings, "POST", ApiPath("/printing/agents"), std::move(body));
}
