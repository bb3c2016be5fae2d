// The operations of the HR settings panels.
#include "rh/services/rh_service.h"

namespace {

// Awaits the request and keeps the objects under "data". The similar helper in rh_service.cpp sits
// in an unnamed namespace and cannot be called from this file. Missing "data" gives an empty list,
// not a failure.
QCoro::Task<QList<Json>> rhSettingsListOf(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return RhService::dataList(answer);
}

} // namespace

// Returns the whole answer; the caller takes out what it needs.
QCoro::Task<Json> RhService::settings() const { return _backend.get("/company/settings"); }

QCoro::Task<Json> RhService::updateSettings(const WriteHandle& write, Json payload) const { return _backend.put(write, "/company/settings", std::move(payload)); }

QCoro::Task<QList<Json>> RhService::timeRules() const { return rhSettingsListOf(_backend.get("/time-rules")); }

QCoro::Task<Json> RhService::createTimeRule(const WriteHandle& write, Json rule) const { return _backend.post(write, "/time-rules", std::move(rule)); }

QCoro::Task<QList<Json>> RhService::timeAnomalies() const
{
    // The status is fixed here, so the panel asks for open anomalies alone, and one that has been
    // resolved should no longer be expected after a reload.
    return rhSettingsListOf(_backend.get("/time-anomalies", ApiQuery().add(QStringLiteral("status"), QStringLiteral("open"))));
}

QCoro::Task<Json> RhService::resolveAnomaly(const WriteHandle& write, QString id, QString status, QString comment) const
{
    Json body = Json::object();
    body["status"] = json::str(status);
    body["comment"] = json::str(comment);
    // The comparison is exact and case-sensitive. Status "resolved" with comment "ok" sends
    // status, comment and resolution, the last two both "ok"; another status sends just the first
    // two.
    if (status == u"resolved")
        body["resolution"] = json::str(comment);
    return _backend.post(write, ApiPath("/time-anomalies").id(id).add(QStringLiteral("resolve")), std::move(body));
}

QCoro::Task<Json> RhService::createAbsenceType(const WriteHandle& write, Json type) const { return _backend.post(write, "/absence-types", std::move(type)); }

QCoro::Task<Json> RhService::updateAbsenceType(const WriteHandle& write, QString id, Json changes) const
{
    // Sent as a patch, so the caller passes the fields to change.
    return _backend.patch(write, ApiPath("/absence-types").id(id), std::move(changes));
}

QCoro::Task<Json> RhService::notificationConfiguration() const { return _backend.get("/notification-configuration"); }

QCoro::Task<Json> RhService::createNotificationTemplate(const WriteHandle& write, Json body) const
{
    return _backend.post(write, "/notification-templates", std::move(body));
}

QCoro::Task<Json> RhService::createNotificationRule(const WriteHandle& write, Json body) const { return _backend.post(write, "/notification-rules", std::move(body)); }
