/*
 * Loads, calculates and quotes the photovoltaic design of a survey through the workspace client.
 * The three requests start from the path built by pvDesignPath, such as "/surveys/12/pv-design",
 * and their answers go through _data. Each coroutine copies the client first, so it does not
 * depend on this object during the wait.
 */
#include "devis/services/pv_design_service.h"

#include "core/utils/exceptions.h"
#include "core/utils/typed_number.h"

namespace {

ApiPath pvDesignPath(const QString& surveyId)
{
    ApiPath path("/surveys");
    path.id(surveyId).add(QStringLiteral("pv-design"));
    return path;
}

} // namespace

PvDesignService::PvDesignService(WorkspaceService workspace) : _workspace(std::move(workspace)) {}

// More lenient than DevisService's readers: a list or text under "data" gives {} instead of
// throwing.
Json PvDesignService::_data(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    return data.is_object() ? data : Json::object();
}

QCoro::Task<Json> PvDesignService::load(QString surveyId) const
{
    const WorkspaceService workspace = _workspace;
    const ApiPath path = pvDesignPath(surveyId);
    co_return _data(co_await workspace.get(path));
}

QCoro::Task<Json> PvDesignService::calculate(const WriteHandle& write, QString surveyId, Json payload) const
{
    const WorkspaceService workspace = _workspace;
    ApiPath path = pvDesignPath(surveyId);
    path.add(QStringLiteral("calculate"));
    co_return _data(co_await workspace.request(write, "POST", path, std::move(payload)));
}

QCoro::Task<Json> PvDesignService::quote(const WriteHandle& write, QString surveyId, QString taxRuleUuid, exact::Decimal marginRate) const
{
    const WorkspaceService workspace = _workspace;
    // A rate a JSON number cannot carry back exactly is refused, never sent rounded.
    const std::optional<Json> rate = typed::Reading::of(marginRate).json();
    // Checked before the request is built, so a refused rate creates nothing on the server.
    if (!rate)
        throw Exception(QStringLiteral("Majoration : nombre attendu."));
    Json body = Json::object();
    body["tax_rule_uuid"] = json::str(taxRuleUuid);
    body["margin_rate"] = *rate;
    ApiPath path = pvDesignPath(surveyId);
    path.add(QStringLiteral("quote"));
    co_return _data(co_await workspace.request(write, "POST", path, std::move(body)));
}
