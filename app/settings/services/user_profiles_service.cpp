/*
 * Reads a company's profiles, applications and user rights as one document and sends the changes
 * to it. The load and the writes both end in UserProfilesData::fromJson, so a write yields a
 * complete new set of data with nothing to merge. Writes share _send, which also collects the keys
 * the server lists under "meta"."erreurs", and _partial turns those into a sentence for the user.
 * The lookups on the data do not fail on something unknown: they answer with an empty value, false
 * or the code they were given.
 */
#include "settings/services/user_profiles_service.h"

#include "core/utils/exceptions.h"

namespace {

// An empty body reads as null and a success that is not an object as {};
// an error answer speaks with its "message", else with its status.
const BackendArea& userProfilesArea()
{
    static const BackendArea area{
        .base = &AppConfig::kTiskrelServerApiUrl,
        .answers =
            {
                .noBody = backend::NoBody::Empty,
                .notJson = backend::NotJson::Unexpected,
                .nullIsEmpty = true,
                .messages = {backend::messageMember(), backend::statusText(QStringLiteral("Erreur HTTP %1"))},
            },
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

ApiPath userProfilesPath() { return ApiPath("/company/user-profiles"); }

// action is a fixed word from the methods below, while userId comes from outside and therefore
// goes through id(): "u1" and "roles" give "/company/users/u1/roles".
ApiPath userRightsPath(const QString& userId, const char* action)
{
    return ApiPath("/company/users").id(userId).add(QString::fromLatin1(action));
}

} // namespace

UserProfilesData UserProfilesData::fromJson(const Json& data)
{
    UserProfilesData result;
    result.profiles = json::objectsAt(data, "profils");
    result.applications = json::objectsAt(data, "applications");
    result.customizableApplications = json::objectsAt(data, "applications_personnalisables");
    // The users are indexed by the text of "keycloak_id", which is the userId the lookups below
    // expect. When two entries share it, the later one replaces the earlier.
    for (const Json& user : json::objectsAt(data, "utilisateurs"))
        result.users.insert(json::textOf(json::at(user, "keycloak_id")), user);
    return result;
}

bool UserProfilesData::isCustomized(const QString& userId) const
{
    const auto it = users.constFind(userId);
    // Requires a JSON true, so an unknown user, a missing member or the text "true" all count as
    // not customized.
    return it != users.constEnd() && json::at(*it, "personnalise") == Json(true);
}

UserRoleSets UserProfilesData::rolesOf(const QString& userId) const
{
    UserRoleSets sets;
    const auto it = users.constFind(userId);
    if (it == users.constEnd())
        return sets;
    const Json& roles = json::at(*it, "roles");
    if (!roles.is_object())
        return sets;
    for (auto entry = roles.begin(); entry != roles.end(); ++entry) {
        // The operator creates the entry before the value is examined, so an application whose
        // value is not an array is still present, with an empty set. {"a": ["x", "x"], "b": null}
        // gives "a" with one code and "b" with none.
        QSet<QString>& codes = sets[json::qstr(entry.key())];
        if (entry.value().is_array())
            for (const Json& code : entry.value())
                codes.insert(json::textOf(code));
    }
    return sets;
}

QList<qint64> UserProfilesData::profilesOf(const QString& userId) const
{
    QList<qint64> ids;
    const auto it = users.constFind(userId);
    if (it == users.constEnd())
        return ids;
    const Json& list = json::at(*it, "profils");
    if (!list.is_array())
        return ids;
    for (const Json& entry : list) {
        // From the text form: 3.0 reads as "3.0", which is no profile.
        const qint64 id = json::textOf(entry).toLongLong();
        // toLongLong returns 0 for text it cannot read, so this one test drops unreadable entries
        // along with zero and negative numbers: [3, -1, "x"] gives [3]. Order and duplicates are
        // kept.
        if (id > 0)
            ids.append(id);
    }
    return ids;
}

// The customizable list is searched first, so its entry wins when a code stands in both lists. The
// pointer leads into this object's own lists: use it at once, do not keep it past a change to
// them, and test it for null.
const Json* UserProfilesData::_application(const QString& code) const
{
    for (const QList<Json>* list : {&customizableApplications, &applications})
        for (const Json& application : *list)
            if (json::text(application, "code") == code)
                return &application;
    return nullptr;
}

QString UserProfilesData::applicationName(const QString& applicationCode) const
{
    const Json* application = _application(applicationCode);
    return application ? json::text(*application, "nom", applicationCode) : applicationCode;
}

// Falls back to the role code at three points: unknown application, unknown role, or a role
// without "nom". The text shown is then the bare code, such as "r9".
QString UserProfilesData::roleName(const QString& applicationCode, const QString& roleCode) const
{
    const Json* application = _application(applicationCode);
    if (!application)
        return roleCode;
    for (const Json& role : json::objectsAt(*application, "roles"))
        if (json::text(role, "code") == roleCode)
            return json::text(role, "nom", roleCode);
    return roleCode;
}

UserProfilesResult UserProfilesResult::fromJson(const Json& answer)
{
    UserProfilesResult result;
    result.data = UserProfilesData::fromJson(json::objectAt(answer, "data"));
    // Only the keys are kept and their values dropped: {"crm": "timeout"} gives ["crm"]. Anything
    // but an object, an empty array for instance, means no errors.
    const Json& errors = json::at(json::at(answer, "meta"), "erreurs");
    if (errors.is_object())
        for (auto entry = errors.begin(); entry != errors.end(); ++entry)
            result.errors.append(json::qstr(entry.key()));
    return result;
}

UserProfilesService::UserProfilesService(AuthenticatedHttpClient client) : _main(std::move(client), userProfilesArea()) {}

QString UserProfilesService::_base() { return BackendFrame::baseOf(AppConfig::kTiskrelServerApiUrl) + QStringLiteral("/company"); }

// Takes its rules from the same area as the frame, so a body decoded here is read just as one that
// came through a request.
Json UserProfilesService::_body(const HttpResponse& response) { return backend::decode(response, userProfilesArea().answers); }

QCoro::Task<UserProfilesData> UserProfilesService::load() const
{
    const Json answer = co_await _main.get(userProfilesPath());
    co_return UserProfilesData::fromJson(json::objectAt(answer, "data"));
}

// A change applied only in part comes back as a normal result with a filled errors list, so
// callers have to look at errors even when nothing was thrown.
QCoro::Task<UserProfilesResult> UserProfilesService::_send(WriteHandle write, QByteArray method, ApiPath path, Json body) const
{
    const Json answer = co_await _main.send(write, std::move(method), std::move(path), {}, std::move(body));
    co_return UserProfilesResult::fromJson(answer);
}

QCoro::Task<UserProfilesResult> UserProfilesService::addTemplates(WriteHandle write) const
{
    // _send has no form without a body, so an operation with nothing to say passes an empty
    // object; deleteProfile does the same.
    return _send(write, "POST", userProfilesPath().add(QStringLiteral("templates")), Json::object());
}

QCoro::Task<UserProfilesResult> UserProfilesService::saveProfile(WriteHandle write, Json profile, std::optional<qint64> id) const
{
    // Decided by the presence of the id, not by its value: 5 gives PUT "/company/user-profiles/5",
    // and nullopt gives a POST that creates a profile.
    if (id)
        return _send(write, "PUT", userProfilesPath().id(*id), std::move(profile));
    return _send(write, "POST", userProfilesPath(), std::move(profile));
}

QCoro::Task<UserProfilesResult> UserProfilesService::deleteProfile(WriteHandle write, qint64 id) const
{
    return _send(write, "DELETE", userProfilesPath().id(id), Json::object());
}

QCoro::Task<UserProfilesResult> UserProfilesService::resetProfile(WriteHandle write, qint64 id) const
{
    Json body = Json::object();
    // Fixed to true, so a caller cannot reset a profile without also asking for its users to be
    // updated.
    body["mettre_a_jour_utilisateurs"] = true;
    return _send(write, "POST", userProfilesPath().id(id).add(QStringLiteral("reset")), std::move(body));
}

QCoro::Task<UserProfilesResult> UserProfilesService::setRoles(WriteHandle write, QString userId, Json roles) const
{
    Json body = Json::object();
    body["roles"] = std::move(roles);
    return _send(write, "PUT", userRightsPath(userId, "roles"), std::move(body));
}

// userId, in the path, receives the rights, and colleagueId, in the body, is the one they are
// copied from. Swapping them would overwrite the rights of the wrong person.
QCoro::Task<UserProfilesResult> UserProfilesService::copyRights(WriteHandle write, QString userId, QString colleagueId) const
{
    Json body = Json::object();
    body["copier_de"] = json::str(colleagueId);
    return _send(write, "POST", userRightsPath(userId, "copy-rights"), std::move(body));
}

QCoro::Task<UserProfilesResult> UserProfilesService::applyProfiles(WriteHandle write, QString userId, QList<qint64> profileIds) const
{
    Json body = Json::object();
    // Creates the array up front, so an empty list is sent as [] and the member is present
    // whatever the number of profiles.
    body["profils"] = Json::array();
    for (const qint64 id : profileIds)
        body["profils"].push_back(id);
    return _send(write, "PUT", userRightsPath(userId, "profiles"), std::move(body));
}

QString UserProfilesService::_errorText(const std::exception& failure) { return settingsError(failure); }

// successText is used only when nothing failed. With errors "crm" and "stock" the result is
// "Appliqué, sauf pour : crm, stock. Réessaie dans un instant."
QString UserProfilesService::_partial(const QStringList& errors, const QString& successText)
{
    if (errors.isEmpty())
        return successText;
    return QStringLiteral("Appliqué, sauf pour : ") + errors.join(QStringLiteral(", ")) + QStringLiteral(". Réessaie dans un instant.");
}
