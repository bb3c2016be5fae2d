/*
 * Turns each action on a client's workspace into one request: a method builds the path, adds a
 * query or a JSON body where needed, and hands both to the WorkspaceService it holds, whose answer
 * goes back unchanged. Reads use get, while writes use request with the caller's WriteHandle. The
 * methods return the inner task directly, except that the portal invitation runs in a coroutine of
 * its own.
 */
#include "clients/services/client_workspace_service.h"

#include "core/utils/url_utils.h"

namespace {

// "/clients/<id>/<tail>".
ApiPath clientWorkspacePath(qint64 clientId, const QString& tail) { return ApiPath("/clients").id(clientId).add(tail); }

// The path is built inside the coroutine, so an exception over contactId is stored in the task and
// thrown when it is awaited, not at the call. The parameters are values because they must live on
// in the coroutine's frame after the caller has returned.
QCoro::Task<Json> clientWorkspaceInvite(WorkspaceService api, WriteHandle write, qint64 clientId, QString contactId, Json values)
{
    ApiPath path = ApiPath("/clients").id(clientId).add(QStringLiteral("contacts")).id(contactId).add(QStringLiteral("portal-invitation"));
    co_return co_await api.request(write, "POST", std::move(path), std::move(values));
}

} // namespace

ClientWorkspaceService::ClientWorkspaceService(WorkspaceService api) : _api(std::move(api)) {}

QCoro::Task<Json> ClientWorkspaceService::workspace(qint64 clientId) const
{
    return _api.get(clientWorkspacePath(clientId, QStringLiteral("workspace")));
}

QCoro::Task<Json> ClientWorkspaceService::history(qint64 clientId, QString section, int page) const
{
    const url::Query query{{QStringLiteral("section"), section}, {QStringLiteral("page"), QString::number(page)}};
    return _api.get(clientWorkspacePath(clientId, QStringLiteral("history")), query);
}

QCoro::Task<Json> ClientWorkspaceService::checkVies(const WriteHandle& write, qint64 clientId) const
{
    return _api.request(write, "POST", clientWorkspacePath(clientId, QStringLiteral("vies")));
}

QCoro::Task<Json> ClientWorkspaceService::createSupplier(const WriteHandle& write, qint64 clientId) const
{
    return _api.request(write, "POST", clientWorkspacePath(clientId, QStringLiteral("supplier")));
}

QCoro::Task<Json> ClientWorkspaceService::searchClients(QString text) const
{
    // The text goes out as typed; trimming or a minimum length is up to the caller.
    const url::Query query{{QStringLiteral("q"), text}};
    return _api.get(ApiPath("/clients/search"), query);
}

QCoro::Task<Json> ClientWorkspaceService::merge(const WriteHandle& write, qint64 clientId, Json targetId) const
{
    Json body = Json::object();
    // The path names the client that is merged and the body the one it goes into: 5 into 9 is POST
    // "/clients/5/merge" with target_client_id 9.
    body["target_client_id"] = std::move(targetId);
    return _api.request(write, "POST", clientWorkspacePath(clientId, QStringLiteral("merge")), std::move(body));
}

QCoro::Task<Json> ClientWorkspaceService::invitePortalContact(const WriteHandle& write, qint64 clientId, QString contactId, Json values) const
{
    return clientWorkspaceInvite(_api, write, clientId, std::move(contactId), std::move(values));
}

QCoro::Task<Json> ClientWorkspaceService::voucherSources(qint64 clientId, bool giftCard) const
{
    return _api.get(clientWorkspacePath(clientId, giftCard ? QStringLiteral("gift-card-shops") : QStringLiteral("shops")));
}

QCoro::Task<Json> ClientWorkspaceService::createVoucher(const WriteHandle& write, qint64 clientId, Json values) const
{
    return _api.request(write, "POST", clientWorkspacePath(clientId, QStringLiteral("voucher")), std::move(values));
}

QCoro::Task<Json> ClientWorkspaceService::createGiftCard(const WriteHandle& write, qint64 clientId, QString reference, Json values) const
{
    // Replaces a reference already present in values. Since the caller supplies it, a repeated
    // attempt can carry the same one.
    values["reference"] = json::str(reference);
    return _api.request(write, "POST", clientWorkspacePath(clientId, QStringLiteral("gift-cards")), std::move(values));
}
