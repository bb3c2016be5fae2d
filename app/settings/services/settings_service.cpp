/*
 * Gathers what the settings page shows into one SettingsData and sends the separate changes, over
 * two backends reached with one authenticated client. A BackendFrame joins that client to a
 * BackendArea, which fixes the base URL, the headers and the accepted statuses; an operation that
 * accepts other statuses builds its own frame on the same client. A load settles the active
 * company first, then waits for all its parallel reads before it reports a failure or decodes
 * anything. Nothing is cached, so a write leaves a SettingsData already loaded as it was, and
 * copyWith puts new maps into a copy.
 */
#include "settings/services/settings_service.h"

#include "core/company/company_access_service.h"
#include "core/session/app_session.h"
#include "core/utils/exceptions.h"

namespace {

// A failure speaks through the answer's "message", else "Erreur HTTP N"; an
// accepted body is read by the frame: a blank one is {}, JSON that is not an
// object too, and one that is not JSON fails with the frame's French text.
backend::Rules settingsRules(QList<int> accepted, backend::NoBody noBody = backend::NoBody::Blank)
{
    // The messages are tried in the order listed: a 500 whose body has no "message" ends as
    // "Erreur HTTP 500".
    return {.noBody = noBody,
            .accepted = std::move(accepted),
            .messages = {backend::messageMember(), backend::statusText(QStringLiteral("Erreur HTTP %1"))}};
}

// The area keeps the address of base, not a copy, so base must outlive it. The callers pass
// AppConfig constants; a temporary key would leave a dangling pointer.
BackendArea settingsAreaOn(const AppConfig::Key& base, QList<int> accepted)
{
    return {.base = &base,
            .answers = settingsRules(std::move(accepted)),
            .headers = {{"Accept", "application/json"}},
            .bodyHeaders = {{"Content-Type", "application/json"}}};
}

// The main backend's operations take 200 only.
const BackendArea& settingsMainArea()
{
    // Built on the first call and not at program start, so it does not depend on the order in
    // which static objects of other source files are set up. The reference stays valid until the
    // program ends.
    static const BackendArea area = settingsAreaOn(AppConfig::kTiskrelServerApiUrl, {200});
    return area;
}

// The invitation takes 201 as well.
const BackendArea& settingsInvitationArea()
{
    static const BackendArea area = settingsAreaOn(AppConfig::kTiskrelServerApiUrl, {200, 201});
    return area;
}

// The mobile configuration's entities take any success, and their answers are not read.
const BackendArea& settingsMobileConfigArea()
{
    static const BackendArea area = settingsAreaOn(AppConfig::kInterventionsApiBaseUrl, {});
    return area;
}

// The reads of a load: only the profile's refusal fails the load; an empty
// body is no more readable than a page.
const backend::Rules& settingsLoadRules()
{
    static const backend::Rules rules = settingsRules({200}, backend::NoBody::Never);
    return rules;
}

// The identifier is checked while the path is built, so call this inside the operation's
// coroutine, where a refusal becomes a failure of the task.
ApiPath settingsUserPath(const QString& userId) { return ApiPath("/company/users").id(userId); }

ApiPath settingsMobileConfigPath(const QString& kind) { return ApiPath("/settings/mobile-config").id(kind); }

// One of the parallel reads of a load: its answer, or the transport failure.
struct SettingsRead {
    // After settledSettingsRead exactly one of the two is set. loadSettingsData relies on this:
    // once error is known to be null, it dereferences response without a test.
    std::optional<HttpResponse> response;
    std::exception_ptr error;
};

// Turns an exception into a value, so awaiting one read cannot throw. Otherwise the first failure
// would leave loadSettingsData while the other reads were still running.
QCoro::Task<SettingsRead> settledSettingsRead(QCoro::Task<HttpResponse> task)
{
    SettingsRead read;
    try {
        read.response = co_await std::move(task);
    } catch (...) {
        read.error = std::current_exception();
    }
    co_return read;
}

// Stands for a read left out: refused, so it ends empty and unloaded.
QCoro::Task<SettingsRead> skippedSettingsRead()
{
    // 403 is outside the accepted {200}, so settingsLoadedData returns nullopt before it looks at
    // the body, and the matching loaded flag stays false.
    co_return SettingsRead{HttpResponse{403, {}, QByteArrayLiteral("{}"), {}, {}}, nullptr};
}

// QCoro tasks begin running when they are created, so this call starts the read; the later
// co_await only collects the result. That is what makes the reads of a load parallel.
QCoro::Task<SettingsRead> startSettingsRead(const BackendFrame& frame, const char* path)
{
    return settledSettingsRead(frame.client().load(frame.request("GET", ApiPath(path))));
}

[[noreturn]] void settingsUnexpectedData()
{
    throw FormatException(QStringLiteral("Réponse inattendue du serveur : les réglages sont illisibles."));
}

// "data" of a 200 answer of a load, of the kind expected; none for any
// other status. A body that is not JSON, or data of the other kind, fails.
std::optional<Json> settingsLoadedData(const HttpResponse& response, bool list)
{
    // The status is tested before the body is decoded, so an HTML page under a 404 gives nullopt,
    // while the same page under a 200 fails in decode.
    if (!backend::isAccepted(response.status, settingsLoadRules()))
        return std::nullopt;
    const Json decoded = backend::decode(response, settingsLoadRules());
    const Json& data = json::at(decoded, "data");
    // A missing or null "data" counts as an empty value of the expected kind, not as a refusal: a
    // 200 with {"data": null} for the application settings gives {} and still marks them as
    // loaded.
    if (data.is_null())
        return list ? Json::array() : Json::object();
    // The kinds are not interchangeable, even when empty: {"data": []} fails where an object is
    // expected.
    if (list ? !data.is_array() : !data.is_object())
        settingsUnexpectedData();
    // Returned as a copy, because data refers into decoded, which ends with this function.
    return data;
}

// The frames are taken by value, so a load under way does not depend on the service that started
// it. A failure of the company list ends the load before any of the parallel reads begins.
QCoro::Task<SettingsData> loadSettingsData(BackendFrame main, BackendFrame interventions, bool includeInterventions)
{
    SettingsData data;
    const QList<CompanyChoice> choices = co_await CompanyAccessService(main.client()).accessibleCompanies();
    for (const CompanyChoice& choice : choices)
        data.companies.append(choice.toJson());

    const std::optional<QString> activeSlug = AppSession::instance().activeCompanySlug();
    std::optional<Json> activeEntry;
    for (const Json& entry : data.companies) {
        if (activeSlug && json::text(entry, "slug") == *activeSlug) {
            activeEntry = entry;
            break;
        }
    }
    // With companies "a" and "b", an active slug "b" picks the second entry. An unknown slug "x"
    // falls back to "a" for display only, since the session keeps its slug. An empty list leaves
    // no entry at all.
    if (!activeEntry && !data.companies.isEmpty())
        activeEntry = data.companies.first();
    // The session is changed only when it has no slug, or an empty one, and there is a company to
    // choose. The selection is awaited, so no read below starts while it is pending.
    if ((!activeSlug || activeSlug->isEmpty()) && activeEntry)
        co_await AppSession::instance().selectCompany(json::text(*activeEntry, "slug"));

    // The five reads go out together.
    QCoro::Task<SettingsRead> applicationTask =
        includeInterventions ? startSettingsRead(interventions, "/settings/application") : skippedSettingsRead();
    QCoro::Task<SettingsRead> usersTask = startSettingsRead(main, "/company/users");
    QCoro::Task<SettingsRead> profileTask = startSettingsRead(main, "/company/profile");
    QCoro::Task<SettingsRead> mobileTask =
        includeInterventions ? startSettingsRead(interventions, "/settings/mobile-config") : skippedSettingsRead();
    QCoro::Task<SettingsRead> accessTask = startSettingsRead(main, "/company/user-access");
    const SettingsRead application = co_await std::move(applicationTask);
    const SettingsRead users = co_await std::move(usersTask);
    const SettingsRead profile = co_await std::move(profileTask);
    const SettingsRead mobile = co_await std::move(mobileTask);
    const SettingsRead access = co_await std::move(accessTask);
    // Runs only after all the reads have ended. A transport failure fails the whole load whichever
    // read it hit, unlike a refused status. When several failed, the first in this list is
    // rethrown, not the first in time.
    for (const SettingsRead* read : {&application, &users, &profile, &mobile, &access})
        if (read->error)
            std::rethrow_exception(read->error);

    // Decoded without the status test of settingsLoadedData, so a refused profile throws here with
    // the server's message.
    const Json profileBody = backend::decode(*profile.response, settingsLoadRules());
    const Json meta = json::objectAt(profileBody, "meta");
    data.user = json::objectAt(meta, "user");
    // Compared with a JSON true, so a missing member, a null or the text "true" all leave the
    // right off.
    data.canManageCompany = json::at(meta, "can_manage_company") == Json(true);
    const Json& company = json::at(profileBody, "data");
    if (company.is_object())
        data.company = company;
    else if (activeEntry)
        data.company = *activeEntry;

    // The flag separates settings that were served empty from settings refused or skipped, since
    // both leave {} in the field.
    if (const std::optional<Json> values = settingsLoadedData(*application.response, false)) {
        data.application = *values;
        data.applicationLoaded = true;
    }
    // Entries that are not objects are dropped one by one: a list of one object, a null and a
    // number yields one user and no failure.
    if (const std::optional<Json> list = settingsLoadedData(*users.response, true))
        for (const Json& item : *list)
            if (item.is_object())
                data.users.append(item);
    if (const std::optional<Json> values = settingsLoadedData(*mobile.response, false))
        data.mobileConfig = *values;
    if (const std::optional<Json> values = settingsLoadedData(*access.response, false)) {
        data.userAccess = *values;
        data.userAccessLoaded = true;
    }
    co_return data;
}

bool settingsPinEnabledIn(const Json& answer) { return json::at(json::objectAt(answer, "data"), "pin_enabled") == Json(true); }

} // namespace

// Only nullopt keeps a field; a JSON null is a value and replaces it. The loaded flags and all
// other fields are carried over from this object unchanged.
SettingsData SettingsData::copyWith(std::optional<Json> newApplication, std::optional<Json> newUserAccess) const
{
    SettingsData copy = *this;
    if (newApplication)
        copy.application = std::move(*newApplication);
    if (newUserAccess)
        copy.userAccess = std::move(*newUserAccess);
    return copy;
}

// _interventions is made from _main, and members are initialised in the order of their
// declaration, so _main must stay declared first.
SettingsService::SettingsService(bool includeInterventions, AuthenticatedHttpClient client)
    : _main(std::move(client), settingsMainArea()),
      _interventions(_main.on(AppConfig::kInterventionsApiBaseUrl)),
      _includeInterventions(includeInterventions)
{
}

QString SettingsService::_companyBaseUrl() { return BackendFrame::baseOf(AppConfig::kTiskrelServerApiUrl); }

QString SettingsService::_baseUrl() { return BackendFrame::baseOf(AppConfig::kInterventionsApiBaseUrl); }

QCoro::Task<SettingsData> SettingsService::load() const
{
    return loadSettingsData(_main, _interventions, _includeInterventions);
}

QCoro::Task<Json> SettingsService::addCompanyUser(WriteHandle write, Json payload) const
{
    // _main accepts 200 only and would treat a 201 as a failure, hence a frame of its own on the
    // same client.
    const BackendFrame invitation(_main.client(), settingsInvitationArea());
    co_return co_await invitation.post(write, ApiPath("/company/users"), std::move(payload));
}

QCoro::Task<Json> SettingsService::updateUserProfile(WriteHandle write, QString userId, Json payload) const
{
    // The frame is copied before the path is built, so nothing after the wait needs the service.
    // The other writes on _main and _interventions follow the same pattern.
    const BackendFrame main = _main;
    const Json answer = co_await main.put(write, settingsUserPath(userId).add(QStringLiteral("profile")), std::move(payload));
    co_return json::objectAt(answer, "data");
}

QCoro::Task<Json> SettingsService::sendUserPasswordReset(WriteHandle write, QString userId) const
{
    const BackendFrame main = _main;
    co_return co_await main.post(write, settingsUserPath(userId).add(QStringLiteral("password-reset")));
}

// The array is created before the loop, so an empty list is sent as "roles": [] and not left out.
// For user "u1" and application "app" the path is "/company/users/u1/applications/app/roles"; mind
// that the parameters come in the opposite order.
QCoro::Task<Json> SettingsService::updateUserApplicationRoles(WriteHandle write, QString applicationCode, QString userId, QStringList roles) const
{
    Json body = Json::object();
    body["roles"] = Json::array();
    for (const QString& role : roles)
        body["roles"].push_back(json::str(role));
    const BackendFrame main = _main;
    const ApiPath path = settingsUserPath(userId).add(QStringLiteral("applications")).id(applicationCode).add(QStringLiteral("roles"));
    const Json answer = co_await main.put(write, path, std::move(body));
    co_return json::objectAt(answer, "data");
}

QCoro::Task<Json> SettingsService::setUserActive(WriteHandle write, bool active, QString userId) const
{
    Json body = Json::object();
    body["actif"] = active;
    const BackendFrame main = _main;
    const Json answer = co_await main.put(write, settingsUserPath(userId).add(QStringLiteral("active")), std::move(body));
    co_return json::objectAt(answer, "data");
}

QCoro::Task<bool> SettingsService::userPinEnabled(QString userId) const
{
    const BackendFrame main = _main;
    co_return settingsPinEnabledIn(co_await main.get(settingsUserPath(userId).add(QStringLiteral("pin"))));
}

// The same value fills both fields: a PIN "1234" is sent twice, and nullopt sends null twice. The
// result is the state the server reports in its answer, not the one asked for.
QCoro::Task<bool> SettingsService::setUserPin(WriteHandle write, QString userId, std::optional<QString> pin) const
{
    const Json value = pin ? Json(json::str(*pin)) : Json(nullptr);
    Json body = Json::object();
    body["pin"] = value;
    body["pin_confirmation"] = value;
    const BackendFrame main = _main;
    co_return settingsPinEnabledIn(co_await main.put(write, settingsUserPath(userId).add(QStringLiteral("pin")), std::move(body)));
}

QCoro::Task<QString> SettingsService::setUserPassword(WriteHandle write, QString userId, QString password, bool temporary) const
{
    Json body = Json::object();
    body["password"] = json::str(password);
    body["password_confirmation"] = json::str(password);
    body["temporary"] = temporary;
    const BackendFrame main = _main;
    // Takes the raw response instead of calling put, because the decoded form would turn an array
    // or a number into {} and hide what was really sent. The outcomes are: blank body, empty text;
    // object with "message", that text; object without it, the default sentence; other JSON, empty
    // text.
    const HttpResponse response =
        co_await main.answer(write, main.request("PUT", settingsUserPath(userId).add(QStringLiteral("password")), {}, std::move(body)));
    // Only an object speaks: no body, or JSON of another kind, says nothing.
    if (response.body.trimmed().isEmpty())
        co_return QString();
    const Json answer = main.decode(response);
    // decode must come first: it has already failed on a body that is not JSON, so the result of
    // tryParse can be dereferenced here.
    if (!json::tryParse(response.body)->is_object())
        co_return QString();
    co_return json::text(answer, "message", QStringLiteral("Mot de passe défini."));
}

QCoro::Task<void> SettingsService::updateCompany(WriteHandle write, Json company) const
{
    // The status alone tells: the answer is not read.
    const BackendFrame main = _main;
    co_await main.answer(write, main.request("PUT", ApiPath("/company/profile"), {}, std::move(company)));
}

QCoro::Task<void> SettingsService::createMobileConfigEntity(WriteHandle write, QString kind, Json entity) const
{
    // Uses a frame of its own and not _interventions, so that successes such as 201 or 204 pass as
    // well as 200. A refused status still fails the operation.
    const BackendFrame mobile(_main.client(), settingsMobileConfigArea());
    co_await mobile.answer(write, mobile.request("POST", settingsMobileConfigPath(kind), {}, std::move(entity)));
}

QCoro::Task<void> SettingsService::updateMobileConfigEntity(WriteHandle write, QString kind, qint64 id, Json entity) const
{
    const BackendFrame mobile(_main.client(), settingsMobileConfigArea());
    // The kind comes before the number: "job" and 12 give "/settings/mobile-config/job/12".
    co_await mobile.answer(write, mobile.request("PUT", settingsMobileConfigPath(kind).id(id), {}, std::move(entity)));
}

QCoro::Task<void> SettingsService::deleteMobileConfigEntity(WriteHandle write, QString kind, qint64 id) const
{
    const BackendFrame mobile(_main.client(), settingsMobileConfigArea());
    co_await mobile.answer(write, mobile.request("DELETE", settingsMobileConfigPath(kind).id(id)));
}

QCoro::Task<Json> SettingsService::updateApplicationSettings(WriteHandle write, Json values) const
{
    const BackendFrame interventions = _interventions;
    const Json answer = co_await interventions.put(write, ApiPath("/settings/application"), std::move(values));
    co_return json::objectAt(answer, "data");
}
