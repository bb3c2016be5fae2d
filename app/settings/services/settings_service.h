#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Everything the settings page shows, read in one go. Each map is a copy
// owned by the data.
struct SettingsData {
    Json company = Json::object();      // "data" of the profile, else the active company's entry, else {}
    QList<Json> companies;              // the accessible companies ("slug", "nom", "numero_tva")
    Json user = Json::object();         // "meta"."user" of the profile
    Json application = Json::object();  // field-service application settings
    Json mobileConfig = Json::object(); // field-service mobile configuration
    QList<Json> users;                  // the company's users (objects of the "data" list)
    Json userAccess = Json::object();   // the user-access document
    bool applicationLoaded = false;     // the application settings answered 200
    bool canManageCompany = false;      // "meta"."can_manage_company" is exactly true
    bool userAccessLoaded = false;      // the user access answered 200

    // A copy with the given maps in place of the fields of that name.
    SettingsData copyWith(std::optional<Json> application = std::nullopt,
                          std::optional<Json> userAccess = std::nullopt) const;
};

// Client of the company, users and field-service settings: the main backend
// (TISKREL_SERVER_API_URL) and the interventions backend
// (INTERVENTIONS_API_BASE_URL). Holds its own authenticated client; no cache.
// Failures are plain Exceptions carrying the server's "message" or
// "Erreur HTTP " and the status; an accepted answer whose body must be read
// and is not JSON fails with "Réponse inattendue du serveur.".
class SettingsService {
public:
    explicit SettingsService(bool includeInterventions = true, AuthenticatedHttpClient client = {});

    bool includeInterventions() const { return _includeInterventions; }

    // The company list first (a default company selected when none is
    // active), then the five reads at once.
    QCoro::Task<SettingsData> load() const;

    // Users (main backend).
    QCoro::Task<Json> addCompanyUser(WriteHandle write, Json payload) const;                 // 200 or 201: the whole answer
    QCoro::Task<Json> updateUserProfile(WriteHandle write, QString userId, Json payload) const; // 200: the new user-access document
    QCoro::Task<Json> sendUserPasswordReset(WriteHandle write, QString userId) const;
    QCoro::Task<Json> updateUserApplicationRoles(WriteHandle write, QString applicationCode, QString userId, QStringList roles) const;
    QCoro::Task<Json> setUserActive(WriteHandle write, bool active, QString userId) const;
    QCoro::Task<bool> userPinEnabled(QString userId) const;
    // No PIN removes it.
    QCoro::Task<bool> setUserPin(WriteHandle write, QString userId, std::optional<QString> pin) const;
    QCoro::Task<QString> setUserPassword(WriteHandle write, QString userId, QString password, bool temporary) const;
    QCoro::Task<void> updateCompany(WriteHandle write, Json company) const;

    // Field service (interventions backend). kind is one of the mobile
    // configuration's words ("job", "work-type", "startup-question"...).
    QCoro::Task<void> createMobileConfigEntity(WriteHandle write, QString kind, Json entity) const;
    QCoro::Task<void> updateMobileConfigEntity(WriteHandle write, QString kind, qint64 id, Json entity) const;
    QCoro::Task<void> deleteMobileConfigEntity(WriteHandle write, QString kind, qint64 id) const;
    QCoro::Task<Json> updateApplicationSettings(WriteHandle write, Json values) const;

    static QString _companyBaseUrl();
    static QString _baseUrl();

private:
    BackendFrame _main;
    BackendFrame _interventions;
    bool _includeInterventions;
};
