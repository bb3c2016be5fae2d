/*
 * Reads and writes the settings over HTTP through two frames, one for the main server and one for
 * the field-service server. A load first settles the active company, then runs five reads side by
 * side and folds their answers into one SettingsData, where only the profile answer must be a 200.
 * A write sends one request, checks the status and then decodes what its caller needs. A refused
 * status becomes an exception carrying the server's own message when there is one.
 */
#include "settings/settings_service.h"

#include "core/company/company_access_service.h"
#include "core/session/app_session.h"
#include "core/utils/exceptions.h"

namespace {

// One static description, shared by the frames of all service objects. The field-service frame
// starts from it too and changes only the base address.
const BackendArea& settingsMainArea()
{
    // The statuses are judged here, operation by operation (_message gives
    // the text); the frame reads the bodies of accepted answers: a blank body
    // is {}, other JSON that is not an object too, and a body that is not
    // JSON fails with the frame's French text.
    static const BackendArea area{
        .base = &AppConfig::kTiskrelServerApiUrl,
        .answers = {},
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

// The reads of a load: an empty body is no more readable than a page.
const backend::Rules& settingsLoadRules()
{
    // Stricter than the rules for writes, so that a load cannot take a blank 200 for empty
    // settings.
    static const backend::Rules rules{.noBody = backend::NoBody::Never};
    return rules;
}

// The parameters are taken by value because the coroutine may still need them after the caller's
// arguments are gone. With no body, no body is set and the frame is asked for its headers without
// one; an empty JSON object still counts as a body.
QCoro::Task<HttpResponse> settingsSend(BackendFrame frame, QByteArray method, ApiPath path, std::optional<Json> body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = frame.url(path);
    request.headers = frame.headers(body.has_value());
    if (body)
        request.body = json::dump(*body);
    // Kept in a named local so that the client lives until the answer has arrived.
    const AuthenticatedHttpClient client = frame.client();
    co_return co_await client.send(std::move(request));
}

[[noreturn]] void settingsFail(const HttpResponse& response) { throw Exception(SettingsService::_message(response)); }

// Returns only on a listed status. Another success code is refused as well: a 204 fails where just
// 200 is accepted.
void settingsRequireStatus(const HttpResponse& response, std::initializer_list<int> accepted)
{
    for (const int status : accepted)
        if (response.status == status)
            return;
    settingsFail(response);
}

// The body of an accepted answer when it is a JSON object, else an empty
// object; a body that is not JSON fails.
Json settingsObjectOf(const HttpResponse& response) { return backend::decode(response, settingsMainArea().answers); }

// "data" of the body when it is an object, else an empty object.
Json settingsDataMapOf(const HttpResponse& response) { return json::objectAt(settingsObjectOf(response), "data"); }

// The common start of the per-user routes; callers add the last segments, such as "profile" or
// "pin".
ApiPath settingsUserPath(const QString& userId) { return ApiPath("/company/users").id(userId); }

ApiPath settingsMobileConfigPath(const QString& kind) { return ApiPath("/settings/mobile-config").id(kind); }

// One of the parallel reads of a load: its answer, or the transport failure.
struct SettingsRead {
    // Exactly one of the two is set by the functions below, so the response may be dereferenced
    // once the error is known to be null.
    std::optional<HttpResponse> response;
    std::exception_ptr error;
};

// Turns an exception into a value, so that awaiting one read cannot leave the load while the
// others are still running.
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
    // A 403 takes the same path as a real refusal: settingsLoadedData() gives nullopt, the
    // defaults stay, and applicationLoaded is not set. The load needs no separate branch for it.
    co_return SettingsRead{HttpResponse{403, {}, QByteArrayLiteral("{}"), {}, {}}, nullptr};
}

// Not a coroutine itself: it copies the frame into settingsSend() before returning, so the
// reference need not outlive the call. QCoro tasks start at once, so the request is under way
// before the result is awaited.
QCoro::Task<SettingsRead> startSettingsRead(const BackendFrame& frame, const char* path)
{
    return settledSettingsRead(settingsSend(frame, "GET", ApiPath(path), std::nullopt));
}

[[noreturn]] void settingsUnexpectedData()
{
    throw FormatException(QStringLiteral("Réponse inattendue du serveur : les réglages sont illisibles."));
}

// "data" of a 200 answer of a load, of the kind expected; none for any
// other status. A body that is not JSON, or data of the other kind, fails.
std::optional<Json> settingsLoadedData(const HttpResponse& response, bool list)
{
    // A refused optional read is no failure of the load. Nullopt tells it apart from a 200 with
    // nothing in it.
    if (response.status != 200)
        return std::nullopt;
    const Json decoded = backend::decode(response, settingsLoadRules());
    const Json& data = json::at(decoded, "data");
    // Null data on a 200 means loaded but empty, so the caller gets an empty value of the expected
    // kind and may still mark it as loaded.
    if (data.is_null())
        return list ? Json::array() : Json::object();
    // The opposite kind is an error and not emptiness: an object where the user list belongs stops
    // the load.
    if (list ? !data.is_array() : !data.is_object())
        settingsUnexpectedData();
    return data;
}

// Frames are taken by value, so the running load does not refer to the service object that started
// it.
QCoro::Task<SettingsData> loadSettingsData(BackendFrame main, BackendFrame interventions, bool includeInterventions)
{
    SettingsData data;
    // Awaited alone and first, because the choice of the active company below depends on it.
    const QList<CompanyChoice> choices = co_await CompanyAccessService(main.client()).accessibleCompanies();
    for (const CompanyChoice& choice : choices)
        data.companies.append(choice.toJson());

    // Looks for the session's company in the list. The entry found also serves later as the
    // company data when the profile has none.
    const std::optional<QString> activeSlug = AppSession::instance().activeCompanySlug();
    std::optional<Json> activeEntry;
    for (const Json& entry : data.companies) {
        if (activeSlug && json::text(entry, "slug") == *activeSlug) {
            activeEntry = entry;
            break;
        }
    }
    // Falls back to the first accessible company. With an empty list there is no entry, and the
    // load goes on without one.
    if (!activeEntry && !data.companies.isEmpty())
        activeEntry = data.companies.first();
    // The session is changed only when it has no company yet, and the reads wait until that is
    // done. With companies "a" and "c" and no slug, "a" is selected. With slug "b" the entry is
    // still "a", but the session keeps "b".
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
    // The order of the awaits does not matter for the requests, which are already running; the
    // wait lasts about as long as the slowest.
    const SettingsRead application = co_await std::move(applicationTask);
    const SettingsRead users = co_await std::move(usersTask);
    const SettingsRead profile = co_await std::move(profileTask);
    const SettingsRead mobile = co_await std::move(mobileTask);
    const SettingsRead access = co_await std::move(accessTask);
    // Checked after all five have ended. If several failed, the first in this order is thrown, so
    // a field-service failure comes before one of the users read. Past this loop each response is
    // set.
    for (const SettingsRead* read : {&application, &users, &profile, &mobile, &access})
        if (read->error)
            std::rethrow_exception(read->error);

    // The one read whose refusal fails the whole load, with the server's message.
    const HttpResponse& profileAnswer = *profile.response;
    if (profileAnswer.status != 200)
        settingsFail(profileAnswer);
    const Json profileBody = backend::decode(profileAnswer, settingsLoadRules());
    const Json meta = json::objectAt(profileBody, "meta");
    data.user = json::objectAt(meta, "user");
    // Only a JSON true grants it; a missing flag, 1 or "true" leaves it false.
    data.canManageCompany = json::at(meta, "can_manage_company") == Json(true);
    const Json& company = json::at(profileBody, "data");
    // The full profile is preferred; otherwise the shorter entry of the company list stands in,
    // and with neither the field keeps its default.
    if (company.is_object())
        data.company = company;
    else if (activeEntry)
        data.company = *activeEntry;

    // The flag lets the page tell empty settings from settings that could not be read.
    if (const std::optional<Json> values = settingsLoadedData(*application.response, false)) {
        data.application = *values;
        data.applicationLoaded = true;
    }
    // Entries that are not objects are skipped, so later code can read keys from each user. A
    // refused list leaves no users, with no flag to tell it from an empty one.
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

// Missing data, a missing key or a value other than JSON true all count as no PIN.
bool settingsPinEnabledIn(const HttpResponse& response)
{
    return json::at(settingsDataMapOf(response), "pin_enabled") == Json(true);
}

} // namespace

// Nullopt keeps the current value, while an empty object replaces it. The two loaded flags are
// copied as they are, so a new value does not mark its part as loaded. This object is unchanged.
SettingsData SettingsData::copyWith(std::optional<Json> newApplication, std::optional<Json> newUserAccess) const
{
    SettingsData copy = *this;
    if (newApplication)
        copy.application = std::move(*newApplication);
    if (newUserAccess)
        copy.userAccess = std::move(*newUserAccess);
    return copy;
}

// The second frame is derived from the first and shares its client. _main must therefore be
// declared before _interventions, since members are initialised in declaration order.
SettingsService::SettingsService(bool includeInterventions, AuthenticatedHttpClient client)
    : _main(std::move(client), settingsMainArea()),
      _interventions(_main.on(AppConfig::kInterventionsApiBaseUrl)),
      _includeInterventions(includeInterventions)
{
}

QString SettingsService::_companyBaseUrl() { return BackendFrame::baseOf(AppConfig::kTiskrelServerApiUrl); }

QString SettingsService::_baseUrl() { return BackendFrame::baseOf(AppConfig::kInterventionsApiBaseUrl); }

// A JSON object with a non-null "message" gives that text. Otherwise the status is named: an HTML
// page with status 502 gives "Erreur HTTP 502". The body is parsed leniently, so an unreadable one
// cannot hide the status behind a parse error.
QString SettingsService::_message(const HttpResponse& response)
{
    if (const std::optional<Json> decoded = json::tryParse(response.body); decoded && decoded->is_object()) {
        const Json& message = json::at(*decoded, "message");
        if (!message.is_null())
            return json::textOf(message);
    }
    return QStringLiteral("Erreur HTTP %1").arg(response.status);
}

QCoro::Task<SettingsData> SettingsService::load() const
{
    return loadSettingsData(_main, _interventions, _includeInterventions);
}

// Accepts 201 beside 200, as the user may be new or exist already. The whole body is returned
// because the page needs both "meta" for its message and "data" for the user access.
QCoro::Task<Json> SettingsService::addCompanyUser(Json payload) const
{
    const HttpResponse response = co_await settingsSend(_main, "POST", ApiPath("/company/users"), std::move(payload));
    settingsRequireStatus(response, {200, 201});
    co_return settingsObjectOf(response);
}

// Returns only "data", which the page adopts as the new user access.
QCoro::Task<Json> SettingsService::updateUserProfile(QString userId, Json payload) const
{
    const HttpResponse response =
        co_await settingsSend(_main, "PUT", settingsUserPath(userId).add(QStringLiteral("profile")), std::move(payload));
    settingsRequireStatus(response, {200});
    co_return settingsDataMapOf(response);
}

// Sent without a body. The whole answer is returned, since the page reads "email" at its top
// level.
QCoro::Task<Json> SettingsService::sendUserPasswordReset(QString userId) const
{
    const HttpResponse response =
        co_await settingsSend(_main, "POST", settingsUserPath(userId).add(QStringLiteral("password-reset")), std::nullopt);
    settingsRequireStatus(response, {200});
    co_return settingsObjectOf(response);
}

QCoro::Task<Json> SettingsService::updateUserApplicationRoles(QString applicationCode, QString userId, QStringList roles) const
{
    Json body = Json::object();
    // Created as an array before the loop, so an empty role list is sent as [] and the key is
    // never left out. The list sent is the full set from the caller, not a difference.
    body["roles"] = Json::array();
    for (const QString& role : roles)
        body["roles"].push_back(json::str(role));
    const ApiPath path = settingsUserPath(userId).add(QStringLiteral("applications")).id(applicationCode).add(QStringLiteral("roles"));
    const HttpResponse response = co_await settingsSend(_main, "PUT", path, std::move(body));
    settingsRequireStatus(response, {200});
    co_return settingsDataMapOf(response);
}

QCoro::Task<Json> SettingsService::setUserActive(bool active, QString userId) const
{
    Json body = Json::object();
    body["actif"] = active;
    const HttpResponse response =
        co_await settingsSend(_main, "PUT", settingsUserPath(userId).add(QStringLiteral("active")), std::move(body));
    settingsRequireStatus(response, {200});
    co_return settingsDataMapOf(response);
}

QCoro::Task<bool> SettingsService::userPinEnabled(QString userId) const
{
    const HttpResponse response =
        co_await settingsSend(_main, "GET", settingsUserPath(userId).add(QStringLiteral("pin")), std::nullopt);
    settingsRequireStatus(response, {200});
    co_return settingsPinEnabledIn(response);
}

// A PIN is sent twice, as value and confirmation. Without one both keys are sent as null, not left
// out. The result is the state the server reports, not the one asked for.
QCoro::Task<bool> SettingsService::setUserPin(QString userId, std::optional<QString> pin) const
{
    const Json value = pin ? Json(json::str(*pin)) : Json(nullptr);
    Json body = Json::object();
    body["pin"] = value;
    body["pin_confirmation"] = value;
    const HttpResponse response =
        co_await settingsSend(_main, "PUT", settingsUserPath(userId).add(QStringLiteral("pin")), std::move(body));
    settingsRequireStatus(response, {200});
    co_return settingsPinEnabledIn(response);
}

QCoro::Task<QString> SettingsService::setUserPassword(QString userId, QString password, bool temporary) const
{
    Json body = Json::object();
    body["password"] = json::str(password);
    body["password_confirmation"] = json::str(password);
    body["temporary"] = temporary;
    const HttpResponse response =
        co_await settingsSend(_main, "PUT", settingsUserPath(userId).add(QStringLiteral("password")), std::move(body));
    settingsRequireStatus(response, {200});
    // The blank body is handled before parsing, which would reject it: a success without text
    // gives an empty string.
    if (response.body.trimmed().isEmpty())
        co_return QString();
    const std::optional<Json> decoded = json::tryParse(response.body);
    // The password was already accepted with a 200, yet a body that is not JSON still throws, so
    // this exception does not mean the change was refused.
    if (!decoded)
        throw FormatException(backend::unexpectedAnswer());
    if (!decoded->is_object())
        co_return QString();
    // An object without a message gives the default text; other JSON, such as a list, gave an
    // empty string just above.
    co_return json::text(*decoded, "message", QStringLiteral("Mot de passe défini."));
}

// The answer's body is not read, so a caller that wants the saved company must load again.
QCoro::Task<void> SettingsService::updateCompany(Json company) const
{
    const HttpResponse response = co_await settingsSend(_main, "PUT", ApiPath("/company/profile"), std::move(company));
    settingsRequireStatus(response, {200});
}

QCoro::Task<void> SettingsService::createMobileConfigEntity(QString kind, Json entity) const
{
    const HttpResponse response = co_await settingsSend(_interventions, "POST", settingsMobileConfigPath(kind), std::move(entity));
    // Any success status will do for the three mobile-configuration writes, unlike the fixed codes
    // above. They return nothing; the page reloads to see the change.
    if (!response.isSuccess())
        settingsFail(response);
}

QCoro::Task<void> SettingsService::updateMobileConfigEntity(QString kind, qint64 id, Json entity) const
{
    const HttpResponse response =
        co_await settingsSend(_interventions, "PUT", settingsMobileConfigPath(kind).id(id), std::move(entity));
    if (!response.isSuccess())
        settingsFail(response);
}

QCoro::Task<void> SettingsService::deleteMobileConfigEntity(QString kind, qint64 id) const
{
    const HttpResponse response =
        co_await settingsSend(_interventions, "DELETE", settingsMobileConfigPath(kind).id(id), std::nullopt);
    if (!response.isSuccess())
        settingsFail(response);
}

QCoro::Task<Json> SettingsService::updateApplicationSettings(Json values) const
{
    const HttpResponse response =
        co_await settingsSend(_interventions, "PUT", ApiPath("/settings/application"), std::move(values));
    settingsRequireStatus(response, {200});
    // Answer data that is not an object comes back as an empty object, not as an error.
    co_return settingsDataMapOf(response);
}
