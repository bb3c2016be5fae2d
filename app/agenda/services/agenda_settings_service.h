#pragma once

#include "agenda/models/agenda_settings_models.h"
#include "core/http/backend_frame.h"

#include <qcoro/qcorotask.h>

#include <optional>

// Client of the agenda settings API of the management backend: the user's
// own preferences, the company's types, resources, hours and messages, and
// the calendar feed's password. Keeps no state of its own. Failures throw an
// Exception with the agenda's error text.
class AgendaSettingsService {
public:
    explicit AgendaSettingsService(AuthenticatedHttpClient client = {});

    QCoro::Task<AgendaSettingsData> load() const;
    // "visibility", "visible_workers", "columns", in that order.
    QCoro::Task<void> save(WriteHandle write, QStringList columns, QString visibility, QStringList visibleWorkers) const;
    // POST without an id, PUT of that type with one.
    QCoro::Task<Json> saveType(const WriteHandle& write, Json body, std::optional<QString> id = std::nullopt) const;
    QCoro::Task<Json> deleteType(const WriteHandle& write, QString id) const;
    QCoro::Task<Json> saveResource(const WriteHandle& write, Json body, std::optional<QString> id = std::nullopt) const;
    QCoro::Task<Json> deleteResource(const WriteHandle& write, QString id) const;
    // The password is shown once by the caller and never kept.
    QCoro::Task<AgendaCalDavPassword> issueCalDav(WriteHandle write) const;
    QCoro::Task<Json> revokeCalDav(const WriteHandle& write) const;
    // "keycloak_id" first, only for a worker; then "days". Without one, the company's hours.
    QCoro::Task<Json> saveHours(const WriteHandle& write, Json days, std::optional<QString> keycloakId = std::nullopt) const;
    QCoro::Task<Json> saveMessages(const WriteHandle& write, Json body) const;

    // The answer object (null: an empty one), or a throw with the French text.
    static Json _decode(const HttpResponse& response);

private:
    QCoro::Task<Json> _send(const WriteHandle& write, QByteArray method, ApiPath path, std::optional<Json> body = std::nullopt) const;

    BackendFrame _backend;
};
