/*
 * Turns the webshop's settings operations into requests on BusinessSettingsService. Reads take one
 * of two ways: integrations and printing hand back the client's whole answer, while carriers,
 * reasons and releases go through webshopSettingsList, which keeps the objects of "data". Writes
 * go through webshopSettingsWrite with the caller's handle, an HTTP method, a function that makes
 * the path and, where there is one, a body. The class holds no state but the client, so its
 * methods need no order of calls.
 */
#include "webshop/services/webshop_settings_service.h"

#include "core/settings_kit/settings_paths.h"

#include <functional>

// A write is a coroutine that holds a copy of the client and of its handle,
// and builds its path once it runs: the service may be gone when the answer
// comes, and a refused identifier fails the awaited write rather than its
// caller.

namespace {

// The path comes ready-made here, unlike in a write: the lists have fixed paths without an
// identifier that could be refused.
QCoro::Task<QList<Json>> webshopSettingsList(BusinessSettingsService settings, ApiPath path)
{
    // The answer stays in a local because json::at may refer into it while settingsList reads.
    const Json answer = co_await settings.webshop(std::move(path));
    co_return settingsList(json::at(answer, "data"));
}

// A write without a body, such as a test, an archive or a delete, passes std::nullopt on, which
// stays distinct from an empty JSON object.
QCoro::Task<Json> webshopSettingsWrite(BusinessSettingsService settings, WriteHandle write, QByteArray method, std::function<ApiPath()> path,
                                       std::optional<Json> body = std::nullopt)
{
    // The path is made before webshopWrite is called, so when an identifier is refused the request
    // is not handed to the client at all.
    ApiPath at = path();
    co_return co_await settings.webshopWrite(write, std::move(method), std::move(at), std::move(body));
}

// "/integrations/<id>", then the fixed words of tail when given.
ApiPath webshopIntegrationPath(qint64 id, const QString& tail = {})
{
    // With id 7 and no tail this gives "/integrations/7"; with the tail "test" it gives
    // "/integrations/7/test".
    ApiPath path = ApiPath("/integrations").id(id);
    if (!tail.isEmpty())
        path.add(tail);
    return path;
}

} // namespace

WebshopSettingsService::WebshopSettingsService(BusinessSettingsService settings) : _settings(std::move(settings)) {}

QCoro::Task<Json> WebshopSettingsService::integrations() const { return _settings.webshop(ApiPath("/integrations")); }

QCoro::Task<Json> WebshopSettingsService::createIntegration(const WriteHandle& write, Json body) const
{
    // The path is fixed, yet it is passed as a function because webshopSettingsWrite takes the
    // same form for paths with an identifier.
    return webshopSettingsWrite(_settings, write, "POST", [] { return ApiPath("/integrations"); }, std::move(body));
}

QCoro::Task<Json> WebshopSettingsService::updateIntegration(const WriteHandle& write, qint64 id, Json body) const
{
    return webshopSettingsWrite(_settings, write, "PATCH", [id] { return webshopIntegrationPath(id); }, std::move(body));
}

QCoro::Task<Json> WebshopSettingsService::testIntegration(const WriteHandle& write, qint64 id) const
{
    return webshopSettingsWrite(_settings, write, "POST", [id] { return webshopIntegrationPath(id, QStringLiteral("test")); });
}

QCoro::Task<Json> WebshopSettingsService::testMollie(const WriteHandle& write, qint64 id) const
{
    // The tail may hold several segments: its slashes are part of the fixed text, and only the id
    // varies.
    return webshopSettingsWrite(_settings, write, "POST",
                                [id] { return webshopIntegrationPath(id, QStringLiteral("payment-providers/mollie/test")); });
}

QCoro::Task<Json> WebshopSettingsService::testPayPal(const WriteHandle& write, qint64 id) const
{
    return webshopSettingsWrite(_settings, write, "POST",
                                [id] { return webshopIntegrationPath(id, QStringLiteral("payment-providers/paypal/test")); });
}

QCoro::Task<Json> WebshopSettingsService::saveStatusMappings(const WriteHandle& write, qint64 id, Json body) const
{
    return webshopSettingsWrite(_settings, write, "PUT", [id] { return webshopIntegrationPath(id, QStringLiteral("status-mappings")); },
                                std::move(body));
}

QCoro::Task<QList<Json>> WebshopSettingsService::internalCarriers() const
{
    return webshopSettingsList(_settings, ApiPath("/internal-carriers"));
}

QCoro::Task<Json> WebshopSettingsService::updateInternalCarrier(const WriteHandle& write, QString id, Json body) const
{
    // The lambda holds its own copy of the id, so making the path does not depend on the lifetime
    // of this method's parameter.
    return webshopSettingsWrite(_settings, write, "PATCH", [id] { return ApiPath("/internal-carriers").id(id); }, std::move(body));
}

QCoro::Task<QList<Json>> WebshopSettingsService::carrierReasons() const { return webshopSettingsList(_settings, ApiPath("/carrier-reasons")); }

QCoro::Task<Json> WebshopSettingsService::createCarrierReason(const WriteHandle& write, Json body) const
{
    return webshopSettingsWrite(_settings, write, "POST", [] { return ApiPath("/carrier-reasons"); }, std::move(body));
}

QCoro::Task<Json> WebshopSettingsService::updateCarrierReason(const WriteHandle& write, QString id, Json body) const
{
    return webshopSettingsWrite(_settings, write, "PATCH", [id] { return ApiPath("/carrier-reasons").id(id); }, std::move(body));
}

QCoro::Task<Json> WebshopSettingsService::deleteCarrierReason(const WriteHandle& write, QString id) const
{
    return webshopSettingsWrite(_settings, write, "DELETE", [id] { return ApiPath("/carrier-reasons").id(id); });
}

QCoro::Task<QList<Json>> WebshopSettingsService::mobileReleases() const { return webshopSettingsList(_settings, ApiPath("/mobile-releases")); }

QCoro::Task<Json> WebshopSettingsService::archiveMobileRelease(const WriteHandle& write, QString id) const
{
    // The fixed word follows the identifier, so id "a1" gives "/mobile-releases/a1/archive".
    return webshopSettingsWrite(_settings, write, "POST",
                                [id] { return ApiPath("/mobile-releases").id(id).add(QStringLiteral("archive")); });
}

QCoro::Task<Json> WebshopSettingsService::printing() const { return _settings.webshop(ApiPath("/printing")); }

QCoro::Task<Json> WebshopSettingsService::deletePrintingRoute(const WriteHandle& write, QString id) const
{
    // Routes have their own collection below "/printing", so the id goes after "/printing/routes"
    // and not after the path that printing() reads.
    return webshopSettingsWrite(_settings, write, "DELETE", [id] { return ApiPath("/printing/routes").id(id); });
}

QCoro::Task<Json> WebshopSettingsService::createPrintingAgent(const WriteHandle& write, Json body) const
{
    return webshopSettingsWrite(_settings, write, "POST", [] { return ApiPath("/printing/agents"); }, std::move(body));
}
