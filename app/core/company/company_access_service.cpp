#include "core/company/company_access_service.h"

#include "core/auth/configured_trust.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <optional>
#include <utility>

namespace {

QString firstText(const Json& map, const char* key, const char* otherKey)
{
    if (auto text = json::optText(map, key))
        return text->trimmed();
    if (auto text = json::optText(map, otherKey))
        return text->trimmed();
    return {};
}

// 200 only; a refusal says its "message", else which status came. A body
// that is not JSON, an empty one too, fails with the frame's French text.
const BackendArea& companiesArea()
{
    static const BackendArea area{
        .base = &AppConfig::kVortanApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .accepted = {200},
                    .messages = {backend::messageMember(),
                                 backend::statusText(QStringLiteral("Impossible de charger les sociétés (HTTP %1)."))}},
        .headers = {{"Accept", "application/json"}},
    };
    return area;
}

ApiPath companiesPath() { return ApiPath("/me/companies"); }

ApiQuery companiesQuery() { return ApiQuery().add(QStringLiteral("application"), QStringLiteral("tiskrel")); }

} // namespace

Json CompanyChoice::toJson() const
{
    Json out = Json::object();
    out["slug"] = json::str(slug);
    out["nom"] = json::str(nom);
    out["numero_tva"] = json::str(numeroTva);
    return out;
}

CompanyChoice CompanyChoice::fromJson(const Json& map)
{
    CompanyChoice choice;
    choice.slug = firstText(map, "slug", "societe_slug");
    choice.nom = firstText(map, "nom", "name");
    if (choice.nom.isEmpty())
        choice.nom = choice.slug;
    choice.numeroTva = firstText(map, "numero_tva", "vat_number");
    return choice;
}

CompanyAccessService::CompanyAccessService(AuthenticatedHttpClient client) : _backend(std::move(client), companiesArea()) {}

QList<CompanyChoice> CompanyAccessService::_decode(const HttpResponse& response)
{
    const Json decoded = backend::decode(response, companiesArea().answers);
    QList<CompanyChoice> out;
    // The first key that holds something wins, even an empty list.
    const Json* list = nullptr;
    for (const char* key : {"societes", "companies", "data"}) {
        const Json& value = json::at(decoded, key);
        if (!value.is_null()) {
            list = &value;
            break;
        }
    }
    if (!list)
        return out;
    if (!list->is_array())
        throw FormatException(QStringLiteral("Réponse inattendue du serveur : la liste des sociétés est illisible."));
    for (const Json& element : *list) {
        if (!element.is_object())
            continue;
        CompanyChoice choice = CompanyChoice::fromJson(element);
        if (!choice.slug.isEmpty())
            out.append(std::move(choice));
    }
    return out;
}

namespace {

// The companies of the answer to a request for them.
QCoro::Task<QList<CompanyChoice>> companiesOf(QCoro::Task<HttpResponse> asked)
{
    const HttpResponse response = co_await std::move(asked);
    co_return CompanyAccessService::_decode(response);
}

QCoro::Task<QList<CompanyChoice>> askForCompanies(BackendFrame frame)
{
    return companiesOf(frame.client().load(frame.request("GET", companiesPath(), companiesQuery())));
}

// Sent on a thread of its own, which waits there for the TLS set-up started
// ahead on another: the interface thread builds the first screens meanwhile.
QCoro::Task<QList<CompanyChoice>> askForCompaniesAhead()
{
    configured_trust::prepareAhead();
    const BackendFrame frame(AuthenticatedHttpClient(), companiesArea());
    co_return co_await companiesOf(frame.client().getOnItsOwnThread(frame.url(companiesPath(), companiesQuery()), frame.headers(false)));
}

// The answer asked for ahead, and for whom.
struct CompaniesAskedAhead {
    QString login;
    SharedTask<QList<CompanyChoice>> answer;
};

std::optional<CompaniesAskedAhead>& companiesAskedAhead()
{
    static std::optional<CompaniesAskedAhead> ahead;
    return ahead;
}

// Only the user it was asked for takes it.
bool isForTheSignedInUser(const std::optional<CompaniesAskedAhead>& ahead)
{
    const std::optional<ConnectedUser> user = AppSession::instance().user();
    return ahead && user && user->login == ahead->login;
}

} // namespace

void CompanyAccessService::askAhead()
{
    const std::optional<ConnectedUser> user = AppSession::instance().user();
    if (!user)
        return;
    companiesAskedAhead() = CompaniesAskedAhead{user->login, SharedTask<QList<CompanyChoice>>(askForCompaniesAhead())};
}

bool CompanyAccessService::askedAhead() { return isForTheSignedInUser(companiesAskedAhead()); }

QCoro::Task<QList<CompanyChoice>> CompanyAccessService::accessibleCompanies() const
{
    const BackendFrame frame = _backend;
    // Taken once.
    if (std::optional<CompaniesAskedAhead> ahead = std::exchange(companiesAskedAhead(), std::nullopt);
        isForTheSignedInUser(ahead))
        co_return co_await ahead->answer;
    co_return co_await askForCompanies(frame);
}
