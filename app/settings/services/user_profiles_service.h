#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// Role codes chosen per application code.
using UserRoleSets = QMap<QString, QSet<QString>>;

// The company's rights data: profiles, applications, the applications a
// user's rights can be customised for, and each user's rights by keycloak id.
// Lists keep only their object members.
struct UserProfilesData {
    QList<Json> profiles;
    QList<Json> applications;
    QList<Json> customizableApplications;
    QMap<QString, Json> users;

    static UserProfilesData fromJson(const Json& data);

    // "personnalise" is exactly true.
    bool isCustomized(const QString& userId) const;
    // The user's "roles" as sets; an application given null has an empty set.
    UserRoleSets rolesOf(const QString& userId) const;
    // The user's "profils" read from their text form, those above 0, in order.
    QList<qint64> profilesOf(const QString& userId) const;

    // The "nom" of the application of that code (customisable ones first),
    // else the code.
    QString applicationName(const QString& applicationCode) const;
    // The "nom" of that role of that application, else the role code.
    QString roleName(const QString& applicationCode, const QString& roleCode) const;

private:
    const Json* _application(const QString& code) const;
};

// The answer of a change: the whole data again, and the items ("meta"."erreurs"
// keys, in order) the change could not be applied to.
struct UserProfilesResult {
    UserProfilesData data;
    QStringList errors;

    static UserProfilesResult fromJson(const Json& answer);
};

// Client of the rights endpoints of the main backend (TISKREL_SERVER_API_URL
// + "/company"). Every change sends a JSON body, DELETE too, and answers with
// the whole data. Failures are Exceptions carrying the answer's "message",
// else "Erreur HTTP " and the status.
class UserProfilesService {
public:
    explicit UserProfilesService(AuthenticatedHttpClient client = {});

    QCoro::Task<UserProfilesData> load() const;
    QCoro::Task<UserProfilesResult> addTemplates(WriteHandle write) const;
    // With an id a PUT of that profile, else a new one.
    QCoro::Task<UserProfilesResult> saveProfile(WriteHandle write, Json profile, std::optional<qint64> id = std::nullopt) const;
    QCoro::Task<UserProfilesResult> deleteProfile(WriteHandle write, qint64 id) const;
    QCoro::Task<UserProfilesResult> resetProfile(WriteHandle write, qint64 id) const;
    QCoro::Task<UserProfilesResult> setRoles(WriteHandle write, QString userId, Json roles) const;
    QCoro::Task<UserProfilesResult> copyRights(WriteHandle write, QString userId, QString colleagueId) const;
    QCoro::Task<UserProfilesResult> applyProfiles(WriteHandle write, QString userId, QList<qint64> profileIds) const;

    QCoro::Task<UserProfilesResult> _send(WriteHandle write, QByteArray method, ApiPath path, Json body) const;
    // The answer object: an empty body reads as null, a success that is not
    // an object as {}; any other status throws.
    static Json _body(const HttpResponse& response);
    static QString _base();

    // The text of a failure.
    static QString _errorText(const std::exception& failure);
    // successText when nothing was left out, else "Appliqué, sauf pour : …".
    static QString _partial(const QStringList& errors, const QString& successText);

private:
    BackendFrame _main;
};
