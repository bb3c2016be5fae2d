// The client actions of the workspace: VIES, supplier, merge, portal
// invitation, promo code and gift card.
#include "clients/client_workspace.h"

#include "clients/client_record_kit.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/workspace_form.h"
#include "core/ui/page_registry.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

#include <QPointer>
#include <QUuid>

#include <memory>

namespace {

// The text under the first present (not null) key, else the empty text.
QString workspaceActionText(const Json& object, std::initializer_list<const char*> keys)
{
    // An absent or null key is passed over, so a candidate whose display_name is null is labelled
    // by its name.
    for (const char* key : keys)
        if (std::optional<QString> text = json::optText(object, key))
            return *text;
    return {};
}

// A write whose answer is not read.
QCoro::Task<void> workspaceWritten(QCoro::Task<Json> write) { co_await std::move(write); }

// A free coroutine that takes its arguments by value: its frame owns them, so the save can go on
// after the lambda that started it is gone. The workspace comes as a QPointer because it may be
// destroyed while the answer is awaited; then the code is not announced.
QCoro::Task<void> workspaceVoucherSave(ClientWorkspaceService api, WriteHandle write, qint64 clientId, QPointer<ClientWorkspace> workspace,
                                       Json values)
{
    const Json answer = co_await api.createVoucher(write, clientId, std::move(values));
    if (workspace)
        workspace->toast(QStringLiteral("Code : ") + json::text(json::objectAt(answer, "data"), "code"));
}

// Leaves the card's data in kept because the task itself returns nothing; _voucher reads it once
// the form has ended. An answer whose data is not an object leaves kept as it was.
QCoro::Task<void> workspaceGiftCardSave(ClientWorkspaceService api, WriteHandle write, qint64 clientId, QString reference,
                                        std::shared_ptr<std::optional<Json>> kept, Json values)
{
    const Json answer = co_await api.createGiftCard(write, clientId, std::move(reference), std::move(values));
    const Json& data = json::at(answer, "data");
    if (data.is_object())
        *kept = data;
}

} // namespace

void ClientWorkspace::action(const QString& key) { runPress(nullptr, this, _actionRun(key), _actionPress(key)); }

PressHandler ClientWorkspace::_actionRun(const QString& key)
{
    // The key is captured by value because the handler runs later, when the caller's string may no
    // longer exist; _action then takes its own copy into the coroutine frame.
    return [this, key](WriteHandle write) { return _action(write, key); };
}

PressOptions ClientWorkspace::_actionPress(const QString& key)
{
    // The default suits merge, invite, voucher and gift_card: their writes run under a form's
    // WorkspaceFormWrite, which carries its own rule for an unknown outcome. vies and supplier
    // write directly with the press's handle, so each replaces the default below. The key differs
    // per action, for example client-workspace-merge.
    PressOptions options{.unknown = AfterUnknown::opensItsOwnSave(), .key = QStringLiteral("client-workspace-") + key};
    if (key == u"vies")
        options.unknown = AfterUnknown::nothingToRead("a VIES check asked again is the same check");
    else if (key == u"supplier")
        options.unknown = AfterUnknown::notOfferedAgain("a supplier made without an answer has no key to be found by from here");
    return options;
}

// Sends a key to its steps and turns ordinary failures into a toast. Only vies and supplier use
// write; the other branches open forms whose saves receive a handle of their own. A key that
// matches no branch ends without doing anything.
QCoro::Task<void> ClientWorkspace::_action(WriteHandle write, QString key)
{
    const ClientWorkspaceService api = _api();
    const qint64 clientId = _clientId;
    try {
        if (key == u"vies") {
            const Json answer = co_await guarded(this, api.checkVies(write, clientId));
            const QString status = json::text(json::objectAt(answer, "data"), "status");
            toast(QStringLiteral("VIES : ") + (status.isEmpty() ? QStringLiteral("indisponible") : status));
        } else if (key == u"supplier") {
            const Json answer = co_await guarded(this, api.createSupplier(write, clientId));
            const QString message = json::text(answer, "message");
            toast(message.isEmpty() ? QStringLiteral("Fournisseur créé dans Produits.") : message);
        } else if (key == u"merge") {
            co_await _merge();
        } else if (key == u"invite") {
            co_await _invite();
        } else if (key == u"voucher" || key == u"gift_card") {
            co_await _voucher(key == u"gift_card");
        }
    } catch (const Cancelled&) {
        // Cancellation has its own handler ahead of the general one, so it reaches the caller and
        // is not shown as a failed action.
        throw;
    } catch (const std::exception& failure) {
        // An unknown outcome is the press's: it says so and does what follows.
        if (isOutcomeUnknown(failure))
            throw;
        toast(settingsError(failure));
    }
}

// Three dialogs in a row: a search text, a choice among the matches, a confirmation. An empty
// result from any of them ends the method quietly; the only write is the confirmation form's save.
QCoro::Task<void> ClientWorkspace::_merge()
{
    const ClientWorkspaceService api = _api();
    const qint64 clientId = _clientId;
    WorkspaceFormLayout search;
    search.title = QStringLiteral("Rechercher le client cible");
    search.fields = {{QStringLiteral("q"), QStringLiteral("Nom ou référence")}};
    search.requiredFields = {QStringLiteral("q")};
    const std::optional<Json> typed = co_await guarded(this, workspaceForm(this, search));
    if (!typed)
        co_return;
    const QString text = json::text(*typed, "q");
    const Json answer = co_await guarded(this, api.searchClients(text));
    QList<Json> targets;
    QStringList labels;
    for (const Json& candidate : json::objects(json::listAt(answer, "data"))) {
        // The client cannot be merged into itself.
        if (json::text(candidate, "id") == QString::number(_clientId))
            continue;
        // targets and labels grow together, so the index chosen among the labels is also the index
        // in targets. If this client is the first of three matches, both lists hold two entries
        // and index 0 means the second match.
        targets.append(candidate);
        labels.append(workspaceActionText(candidate, {"display_name", "name"}));
    }
    const std::optional<int> chosen = co_await guarded(this, workspaceChoice(this, QStringLiteral("Fusionner vers"), labels));
    if (!chosen || *chosen < 0 || *chosen >= targets.size())
        co_return;
    const Json target = targets[*chosen];
    // Kept as the JSON value the server sent, so that the merge request gives back the same id; it
    // is turned into a number only afterwards, to open the record.
    const Json targetId = json::at(target, "id");
    WorkspaceFormLayout confirm;
    confirm.title = QStringLiteral("Fusionner ce client vers ") + workspaceActionText(target, {"display_name", "name"}) +
                    QStringLiteral(" ? Les contacts, adresses et documents seront rattachés au client cible.");
    WorkspaceFormSave save = [api, clientId, targetId](WriteHandle write, Json) { return workspaceWritten(api.merge(write, clientId, targetId)); };
    WorkspaceFormWrite merge{std::move(save), AfterUnknown::nothingToRead("a client merged already cannot be merged a second time")};
    const std::optional<Json> merged = co_await guarded(this, workspaceForm(this, confirm, std::move(merge)));
    if (!merged)
        co_return;
    const QString idText = json::textOf(targetId).trimmed();
    bool whole = false;
    // toLongLong gives 0 for text that is not a number, so the flag is what tells a bad id from a
    // real one: "42" opens client 42, while an empty text stops here with an error.
    const qint64 id = idText.toLongLong(&whole);
    if (!whole)
        throw Exception(QStringLiteral("Identifiant de client invalide : ") + idText);
    // Comes last because the callback may replace this screen. An empty std::function would throw
    // when called, hence the test.
    if (_onOpenClient)
        _onOpenClient(id);
}

QCoro::Task<void> ClientWorkspace::_invite()
{
    const ClientWorkspaceService api = _api();
    const qint64 clientId = _clientId;
    // The contacts come from the workspace already loaded, not from a new request. Before the
    // first load there are none and the choice gets an empty list.
    const QList<Json> contacts =
        _workspace ? json::objects(json::listAt(json::objectAt(*_workspace, "client"), "contacts")) : QList<Json>();
    QStringList labels;
    for (const Json& contact : contacts)
        labels.append(workspaceActionText(contact, {"display_name", "first_name"}) + QLatin1Char(' ') + json::text(contact, "last_name") +
                      QStringLiteral(" · ") + json::text(contact, "email"));
    const std::optional<int> chosen = co_await guarded(
        this, workspaceChoice(this, QStringLiteral("Inviter un contact au portail"), labels, QStringLiteral("Ajoutez d’abord un contact.")));
    if (!chosen || *chosen < 0 || *chosen >= contacts.size())
        co_return;
    const Json contact = contacts[*chosen];
    WorkspaceFormLayout form;
    form.title = QStringLiteral("Invitation au portail");
    form.fields = {{QStringLiteral("email"), QStringLiteral("Adresse e-mail")}};
    form.requiredFields = {QStringLiteral("email")};
    // The contact's address is only a starting value: what the form holds on saving is sent, under
    // the id of the contact chosen above.
    form.initial["email"] = json::str(json::text(contact, "email"));
    // The contact's id comes from the server: one segment of the path.
    const QString contactId = json::text(contact, "id");
    WorkspaceFormSave save = [api, clientId, contactId](WriteHandle write, Json values) {
        return workspaceWritten(api.invitePortalContact(write, clientId, contactId, std::move(values)));
    };
    WorkspaceFormWrite write{std::move(save), AfterUnknown::reload([this] { return _load(false); })};
    co_await guarded(this, workspaceForm(this, form, std::move(write)));
}

// Promo codes and gift cards share the source lookup and the form, and part at the save. A promo
// code is announced by the save itself, while a card's answer is kept for the steps after the
// form.
QCoro::Task<void> ClientWorkspace::_voucher(bool giftCard)
{
    const ClientWorkspaceService api = _api();
    const qint64 clientId = _clientId;
    const Json answer = co_await guarded(this, api.voucherSources(clientId, giftCard));
    QList<WorkspaceChoice> sources;
    for (const Json& source : json::objects(json::listAt(answer, "data")))
        sources.append({json::text(source, "uuid"), json::text(source, "name")});
    if (sources.isEmpty()) {
        toast(giftCard ? QStringLiteral("Aucune source d’émission disponible.") : QStringLiteral("Aucune source active liée à ce client."));
        co_return;
    }
    WorkspaceFormLayout form;
    form.title = giftCard ? QStringLiteral("Créer une carte cadeau") : QStringLiteral("Créer un code promo nominatif");
    form.fields = {{QStringLiteral("integration_uuid"), QStringLiteral("Source")},
                   {QStringLiteral("amount"), QStringLiteral("Montant (€)")},
                   {QStringLiteral("description"), QStringLiteral("Description")},
                   {QStringLiteral("valid_months"), QStringLiteral("Validité (mois)")}};
    form.choices.insert(QStringLiteral("integration_uuid"), sources);
    // first() needs a filled list, which the early return above ensures.
    form.initial["integration_uuid"] = json::str(sources.first().first);
    form.initial["valid_months"] = 12;
    form.numeric = {QStringLiteral("amount"), QStringLiteral("valid_months")};
    form.requiredFields = {QStringLiteral("integration_uuid"), QStringLiteral("amount")};
    if (!giftCard) {
        QPointer<ClientWorkspace> self(this);
        WorkspaceFormSave save = [api, clientId, self](WriteHandle write, Json values) {
            return workspaceVoucherSave(api, write, clientId, self, std::move(values));
        };
        WorkspaceFormWrite write{std::move(save), AfterUnknown::reload([this] { return _load(false); })};
        co_await guarded(this, workspaceForm(this, form, std::move(write)));
        co_return;
    }
    // One reference for every attempt: a repeated save is one card for the backend.
    const QString reference = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Shared by this coroutine and the save, so neither depends on the other's frame. It is still
    // empty after the form if no save delivered a data object, for instance when the form was
    // cancelled.
    auto kept = std::make_shared<std::optional<Json>>();
    WorkspaceFormSave save = [api, clientId, reference, kept](WriteHandle write, Json values) {
        return workspaceGiftCardSave(api, write, clientId, reference, kept, std::move(values));
    };
    WorkspaceFormWrite write{std::move(save),
                             AfterUnknown::nothingToRead("every try sends the card's one reference: the backend makes one card of them")};
    co_await guarded(this, workspaceForm(this, form, std::move(write)));
    if (!*kept)
        co_return;
    // A card with an invoice leads to that invoice's page; without one, a toast shows the card's
    // code.
    const QString invoiceId = json::text(**kept, "invoice_id");
    if (!invoiceId.isEmpty())
        client_record::_pushPage(this, QStringLiteral("CommercialDetailPage"),
                                 {{PageArg::variant, QStringLiteral("invoices")}, {PageArg::id, invoiceId}}, QStringLiteral("Facture"));
    else
        toast(QStringLiteral("Carte ") + json::text(**kept, "code") + QStringLiteral(" créée."));
}
