/*
 * Draws two settings panels, the payment accounts with their terminals and the promotions, and the
 * dialog that edits one promotion. The payment panel keeps the last answer or failure, redraws its
 * whole body from it, and reads the list again after a completed write. The promotions panel gives
 * a list card callbacks to load, draw a row and add; the card's reload is passed down to the rows.
 * The dialog keeps its choices in members, which its setters change before calling _redraw, and
 * _save has _body check the typed values before anything is sent.
 */
#include "caisse/caisse_settings_panels.h"

#include "caisse/services/back_office/caisse_back_office_service.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_controls.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/settings_kit/settings_paths.h"
#include "core/settings_kit/settings_rows.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/dialog_save.h"

#include <functional>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Service = std::shared_ptr<const BusinessSettingsService>;

// "dd/MM" of a day read from its text and turned to local time.
std::optional<QDate> promotionLocalDay(const Json& value)
{
    // Reading a string out of another JSON type would throw, so a null, missing or numeric value
    // ends here as "no day".
    if (!value.is_string())
        return std::nullopt;
    const QString text = json::qstr(value.get<std::string>()).trimmed();
    // Ten characters is a bare date, taken as it stands. A longer text is a moment whose day
    // depends on the zone: 22:30 UTC falls on the next day where local time is two hours ahead.
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toLocalTime().date();
}

// The day as written, without a change of time zone.
std::optional<QDate> promotionWrittenDay(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    // Keeping the first ten characters drops the hour and the offset, so 22:30 UTC stays on the
    // day written. The dialog fills its two days from here and sends plain dates back, so opening
    // and saving a promotion moves neither.
    const QDate date = QDate::fromString(json::qstr(value.get<std::string>()).trimmed().left(10), Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Gathers ids in list order, each one once. With a typeKey, only the items whose text under that
// key equals type count: category 7, product 9 and category 7 again, asked for "category", give
// the single id 7.
QStringList promotionIds(const Json& list, const char* typeKey = nullptr, const char* type = nullptr, const char* idKey = "id")
{
    QStringList ids;
    for (const Json& item : json::objects(list)) {
        if (typeKey && json::text(item, typeKey) != QLatin1String(type))
            continue;
        const QString id = settingsValueText(json::at(item, idKey));
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// Turns an object of the options into the choices of a combo box: the key is the value kept and
// sent, its text is what is shown. Anything but an object gives no choices.
SettingsOptions promotionChoices(const Json& object)
{
    SettingsOptions choices;
    if (object.is_object())
        for (const auto& [value, text] : object.items())
            choices.append({json::qstr(value), json::textOf(text)});
    return choices;
}

} // namespace

// Payment accounts.

PaymentAccountsPanel::PaymentAccountsPanel(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent)
    : QWidget(parent), _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>())
{
    setObjectName(QStringLiteral("payment-accounts-panel"));
    auto* card = new QWidget();
    // This layout sits on an inner widget of its own, which _redraw finds again through
    // parentWidget() and uses as the parent of what it draws.
    _body = new QVBoxLayout(card);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SettingsSurface(card));
    // With neither data nor error yet, this first drawing shows the progress holder; the read
    // started next replaces it.
    _redraw();
    launch(this, _reload());
}

// A word that is not listed comes back unchanged, so an account of a provider unknown here still
// shows something readable.
QString PaymentAccountsPanel::_providerName(const QString& word)
{
    if (word == u"mollie")
        return QStringLiteral("Mollie");
    if (word == u"sumup")
        return QStringLiteral("SumUp");
    if (word == u"fake")
        return QStringLiteral("Test");
    return word;
}

// The label chosen for the account wins; without one the provider's name stands in, so two
// unlabelled accounts of one provider carry the same title.
QString PaymentAccountsPanel::_accountTitle(const Json& account)
{
    const QString label = json::text(account, "label");
    if (!label.isEmpty())
        return label;
    return _providerName(json::text(account, "provider"));
}

QString PaymentAccountsPanel::_accountSubtitle(const Json& account, int terminals)
{
    // Only "sandbox" reads as a test account; any other mode, a missing one included, is shown as
    // production.
    const QString mode = json::text(account, "mode") == u"sandbox" ? QStringLiteral("Test") : QStringLiteral("Production");
    // The plural starts at two, as French wants it: "0 terminal", "1 terminal", "2 terminaux".
    const QString count = QString::number(terminals) + (terminals >= 2 ? QStringLiteral(" terminaux") : QStringLiteral(" terminal"));
    return QStringList{_providerName(json::text(account, "provider")), mode, count}.join(QStringLiteral(" · "));
}

// Lists the providers a new account may choose. "fake" is left out here although _providerName can
// still name an existing account of that kind. When nothing remains, _redraw draws no "Ajouter"
// button.
QStringList PaymentAccountsPanel::_offered(const Json& data)
{
    QStringList offered;
    const Json& providers = json::at(data, "providers");
    if (providers.is_array())
        for (const Json& provider : providers) {
            const QString word = settingsValueText(provider);
            if (word != u"fake")
                offered.append(word);
        }
    return offered;
}

// Links terminals to their account by comparing both ids as text. Since terminals are drawn only
// beneath an account, one that matches no listed account does not appear.
QList<Json> PaymentAccountsPanel::_terminalsOf(const Json& data, const Json& account)
{
    const QString id = settingsValueText(json::at(account, "id"));
    QList<Json> terminals;
    for (const Json& terminal : json::objects(json::at(data, "terminals")))
        if (settingsValueText(json::at(terminal, "provider_account_id")) == id)
            terminals.append(terminal);
    return terminals;
}

// Builds the request for a new account from the dialog's values. An empty label is sent as null,
// which lets _accountTitle fall back to the provider's name.
Json PaymentAccountsPanel::_accountBody(const Json& values)
{
    Json body = Json::object();
    body["provider"] = json::at(values, "provider");
    body["mode"] = json::at(values, "mode");
    const QString label = settingsValueText(json::at(values, "label")).trimmed();
    body["label"] = label.isEmpty() ? Json(nullptr) : Json(json::str(label));
    // Sent once and never read back.
    Json credentials = Json::object();
    // An empty key or merchant code is left out rather than sent as an empty text, so
    // "credentials" can be an empty object. The key goes exactly as typed, while the merchant code
    // loses its surrounding spaces.
    const QString key = settingsValueText(json::at(values, "api_key"));
    if (!key.isEmpty())
        credentials["api_key"] = json::str(key);
    const QString merchant = settingsValueText(json::at(values, "merchant_code")).trimmed();
    if (!merchant.isEmpty())
        credentials["merchant_code"] = json::str(merchant);
    body["credentials"] = std::move(credentials);
    return body;
}

QCoro::Task<void> PaymentAccountsPanel::_reload()
{
    // Reloads can overlap, as several buttons start them, and the latest one started wins. If
    // reload 4 answers after reload 5 has begun, it finds _generation at 5 and leaves without
    // touching the display.
    const quint64 generation = ++_generation;
    std::optional<Json> data;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> reading = CaisseBackOfficeService(_service).paymentProviders();
        data = settingsDataObject(co_await guarded(this, std::move(reading)));
    } catch (const Cancelled&) {
        // Placed ahead of the general handler so that a cancelled read leaves the coroutine at
        // once, instead of becoming an error text in the panel.
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    if (generation != _generation)
        co_return;
    // Both members are replaced together and just one of them ends up set. A failed reload
    // therefore clears the former list, and _redraw shows the error instead of stale accounts.
    _data = std::move(data);
    _error = std::move(failure);
    _redraw();
}

// Ends a terminal's switch. A write that throws skips the reload and passes its exception to the
// caller; one that succeeds is followed by a read of the server's new state.
QCoro::Task<void> PaymentAccountsPanel::_sent(QCoro::Task<Json> write)
{
    co_await guarded(this, std::move(write));
    co_await _reload();
}

// Like _sent, but the write goes through settingsWritten with the text to tell on success. The
// account's status switch passes an empty text, as the redrawn switch already shows the outcome.
QCoro::Task<void> PaymentAccountsPanel::_acting(QCoro::Task<Json> action, QString success)
{
    co_await guarded(this, settingsWritten(this, std::move(action), std::move(success)));
    co_await _reload();
}

// Opens the dialog for a new account and reloads the list once it returns values. The provider's
// word is kept as the value of each choice, with its readable name as the text.
QCoro::Task<void> PaymentAccountsPanel::_create(QStringList providers)
{
    SettingsOptions choices;
    for (const QString& provider : providers)
        choices.append({provider, _providerName(provider)});
    const QList<SettingsField> fields{
        {QStringLiteral("provider"), QStringLiteral("Fournisseur"), SettingsFieldType::select, choices},
        {QStringLiteral("mode"), QStringLiteral("Mode"), SettingsFieldType::select,
         {{QStringLiteral("live"), QStringLiteral("Production")}, {QStringLiteral("sandbox"), QStringLiteral("Test (sandbox)")}}},
        {QStringLiteral("label"), QStringLiteral("Nom affiché"), SettingsFieldType::text},
        {QStringLiteral("api_key"), QStringLiteral("Clé API"), SettingsFieldType::password},
        {QStringLiteral("merchant_code"), QStringLiteral("Code marchand (SumUp)"), SettingsFieldType::text, {}, QStringLiteral("MXXXXXXX")},
    };
    Json initial = Json::object();
    // value(0) gives an empty text on an empty list where an index would be invalid. The button
    // that leads here is drawn only when at least one provider is offered.
    initial["provider"] = json::str(providers.value(0));
    initial["mode"] = "live";
    // Captures the shared service rather than the panel, so the write keeps what it needs alive by
    // itself; _accountBody needs no instance.
    SettingsDialogSave save = [service = _service](WriteHandle write, Json values) {
        return settings_detail::settingsDiscardResult(CaisseBackOfficeService(service).createPaymentAccount(write, _accountBody(values)));
    };
    SettingsDialogWrite write{std::move(save), AfterUnknown::notOfferedAgain("a new entry has no key to look it up by; the list reads again once the dialog closes")};
    const std::optional<Json> values =
        co_await guarded(this, showSettingsDialog(this, fields, QStringLiteral("Nouveau compte de paiement"), initial, std::move(write)));
    if (!values)
        co_return;
    showSnackBar(this, QStringLiteral("Compte de paiement ajouté."));
    co_await _reload();
}

// Rebuilds the whole body from _data and _error, so no row has to be updated in place. It must run
// after each change of these two members.
void PaymentAccountsPanel::_redraw()
{
    // takeAt hands the layout item to the caller, hence the delete. The widget itself goes by
    // deleteLater, as the redraw can follow from a press on a button inside it, which must not be
    // destroyed while its handler is still running.
    while (QLayoutItem* item = _body->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget* host = _body->parentWidget();
    // The order of these tests matters: nothing received yet means loading, and past this point a
    // missing _data implies that _error is set, so reading *_error is valid.
    if (!_data && !_error) {
        _body->addWidget(settingsProgressHolder(QStringLiteral("payment-accounts-loading"), host));
        return;
    }
    if (!_data) {
        _body->addWidget(settingsRoleText(*_error, QString(), host, QStringLiteral("payment-accounts-error")));
        return;
    }
    const Json data = *_data;
    const QStringList offered = _offered(data);
    auto* header = new QWidget(host);
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 10);
    headerLine->addWidget(settingsTitleLabel(QStringLiteral("Comptes de paiement"), header), 1);
    if (!offered.isEmpty()) {
        QPushButton* add = settingsButton(QStringLiteral("Ajouter"), QStringLiteral("payment-accounts-add"), QString(), header);
        tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
        // The button keeps the provider list of this drawing by value; a later reload draws a new
        // button with the new list.
        onPressRun(add, this, [this, offered] { return _create(offered); }, {.unknown = AfterUnknown::opensItsOwnSave()});
        headerLine->addWidget(add);
    }
    _body->addWidget(header);
    const QList<Json> accounts = json::objects(json::at(data, "accounts"));
    if (accounts.isEmpty())
        _body->addWidget(settingsRoleText(QStringLiteral("Aucun compte de paiement."), QStringLiteral("secondary"), host));
    const Service service = _service;
    // One block for each account: a line with its title and actions, then its terminals. The
    // handlers copy the service and the id, because the accounts read here are local and gone by
    // the time a button is pressed.
    for (const Json& account : accounts) {
        const QString id = settingsValueText(json::at(account, "id"));
        const QList<Json> terminals = _terminalsOf(data, account);
        auto* block = new QWidget(host);
        block->setObjectName(QStringLiteral("payment-account-") + id);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 6, 0, 6);
        auto* row = new QHBoxLayout();
        row->addWidget(settingsIcon(QStringLiteral("credit_card"), block, this));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* title = settingsRoleText(_accountTitle(account), QString(), block, QStringLiteral("payment-account-title"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        texts->addWidget(title);
        texts->addWidget(settingsRoleText(_accountSubtitle(account, int(terminals.size())), QStringLiteral("secondary"), block,
                                          QStringLiteral("payment-account-subtitle")));
        row->addLayout(texts, 1);
        QPushButton* sync = settingsIconButton(QStringLiteral("sync"), QStringLiteral("Synchroniser les terminaux"),
                                               QStringLiteral("payment-account-sync"), block);
        onPressRun(sync, this, [this, service, id](WriteHandle write) {
            return _acting(CaisseBackOfficeService(service).syncPaymentAccount(write, id), QStringLiteral("Terminaux synchronisés."));
        }, {.unknown = AfterUnknown::nothingToRead("a synchronisation asked again only synchronises again")});
        row->addWidget(sync);
        auto* status = new SettingsSwitch(json::text(account, "status") == u"active", block);
        status->setObjectName(QStringLiteral("payment-account-status"));
        // Only the word "active" counts as on. Any other status, or none, draws the switch off,
        // and pressing it then asks for "active".
        const bool active = json::text(account, "status") == u"active";
        onPressRun(status, this, [this, service, id, status, active](WriteHandle write) {
            // The switch moves with the reload, once the server agreed.
            status->setChecked(active);
            // The request names the state wanted, the opposite of the one drawn. For an active
            // account the press is undone on screen, "disabled" is sent, and the reload draws the
            // switch off.
            return _acting(CaisseBackOfficeService(service).setPaymentAccountStatus(write, id, active ? QStringLiteral("disabled") : QStringLiteral("active")),
                           QString());
        }, {.unknown = AfterUnknown::reload([this] { return _reload(); })});
        row->addWidget(status, 0, Qt::AlignVCenter);
        QPushButton* remove = settingsIconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"), QStringLiteral("payment-account-delete"), block);
        onPressRun(remove, this, [this, service, id](WriteHandle write) {
            return _acting(CaisseBackOfficeService(service).deletePaymentAccount(write, id), QStringLiteral("Compte supprimé."));
        }, {.unknown = AfterUnknown::nothingToRead("deleting it again finds it gone")});
        row->addWidget(remove);
        column->addLayout(row);
        for (const Json& terminal : terminals) {
            const QString terminalId = settingsValueText(json::at(terminal, "id"));
            // A terminal without a name is shown by its external id, so that its line can still be
            // told from the others.
            QString name = json::text(terminal, "name");
            if (name.isEmpty())
                name = json::text(terminal, "external_id");
            // Only a JSON true is on; a missing value, null or the number 1 leaves the terminal's
            // switch off.
            const bool enabled = json::at(terminal, "enabled") == Json(true);
            // Unlike the account's switch, this one receives the wanted position as an argument
            // and passes it on. The lambda copies the terminal's id, as the loop variable does not
            // last until the press.
            SettingsSwitchLine::Write write = [this, service, terminalId](WriteHandle handle, bool on) {
                return _sent(CaisseBackOfficeService(service).setTerminalEnabled(handle, terminalId, on));
            };
            auto* line = SettingsSwitchLine::writing(name, json::text(terminal, "status"), std::move(write),
                                                     {.unknown = AfterUnknown::reload([this] { return _reload(); })});
            line->setObjectName(QStringLiteral("payment-terminal-") + terminalId);
            line->setValue(enabled);
            auto* indented = new QHBoxLayout();
            indented->setContentsMargins(36, 4, 0, 4);
            indented->addWidget(settingsIcon(QStringLiteral("point_of_sale"), block, this));
            indented->addWidget(line, 1);
            column->addLayout(indented);
        }
        _body->addWidget(block);
        _body->addWidget(new SettingsGroupDivider(host));
    }
}

// Promotions.

Json duplicatePromotion(const Json& promotion)
{
    // Works on a copy, so the promotion in the list keeps its id and name. Without an id the
    // dialog treats the copy as a new promotion, and "active" at false keeps it off until someone
    // switches it on. "Soldes" becomes "Soldes (copie)".
    Json copy = settingsMap(promotion);
    copy.erase("id");
    copy["name"] = json::str(json::text(promotion, "name") + QStringLiteral(" (copie)"));
    copy["active"] = false;
    return copy;
}

// Words the period from whichever ends are present, for example "Du 01/03 au 15/03", without the
// year. A day that does not read counts as absent, so two unreadable days also give "Permanente".
QString PromotionsPanel::_period(const Json& promotion)
{
    const std::optional<QDate> start = promotionLocalDay(json::at(promotion, "starts_at"));
    const std::optional<QDate> end = promotionLocalDay(json::at(promotion, "ends_at"));
    const auto day = [](const QDate& date) { return date.toString(QStringLiteral("dd/MM")); };
    if (start && end)
        return QStringLiteral("Du ") + day(*start) + QStringLiteral(" au ") + day(*end);
    if (start)
        return QStringLiteral("Dès le ") + day(*start);
    if (end)
        return QStringLiteral("Jusqu’au ") + day(*end);
    return QStringLiteral("Permanente");
}

// Joins the ticket label when there is one, the period and the number of stores, as in "Soldes ·
// Permanente · 2 magasin(s)". A "stores" value that is not a list counts as zero.
QString PromotionsPanel::_subtitle(const Json& promotion)
{
    QStringList parts;
    const QString label = json::text(promotion, "label");
    if (!label.isEmpty())
        parts.append(label);
    parts.append(_period(promotion));
    const Json& stores = json::at(promotion, "stores");
    parts.append(QString::number(stores.is_array() ? stores.size() : 0) + QStringLiteral(" magasin(s)"));
    return parts.join(QStringLiteral(" · "));
}

namespace {

// Takes the service by value: the coroutine's frame then keeps it alive for the whole read, even
// if the card that asked is gone before the answer comes.
QCoro::Task<QList<Json>> promotionsLoad(Service service)
{
    QCoro::Task<Json> reading = CaisseBackOfficeService(service).promotions();
    const Json answer = co_await std::move(reading);
    co_return settingsList(json::at(answer, "data"));
}

QCoro::Task<void> promotionsOpen(QPointer<QWidget> context, Service service, std::shared_ptr<const ProductsService> products,
                                 std::optional<Json> promotion, std::function<void()> reload)
{
    const bool saved = co_await _editPromotion(context, service, products, std::move(promotion));
    // The QPointer turns null if the list goes away while the dialog is open; reload is then not
    // called. A dialog closed without saving changes nothing, so it needs no new read either.
    if (saved && context)
        reload();
}

QCoro::Task<void> promotionsAct(QPointer<QWidget> context, QCoro::Task<Json> action, QString success, std::function<void()> reload)
{
    // The reload waits for the write to end, otherwise the list could be read in its former state.
    // The widget may have gone during that wait, hence the test after it.
    co_await settingsWritten(context, std::move(action), std::move(success));
    if (context)
        reload();
}

// Draws one promotion as a large flat button whose click opens the editor; the switch and the two
// buttons placed on it take their own presses. Connections end with the row, whereas tasks are
// launched on the widget the list handed in.
QWidget* promotionRow(QWidget* context, const Json& promotion, std::function<void()> reload, Service service,
                      std::shared_ptr<const ProductsService> products)
{
    const QString id = settingsValueText(json::at(promotion, "id"));
    auto* row = new QPushButton();
    row->setObjectName(QStringLiteral("promotion-row-") + id);
    row->setFlat(true);
    gestionSettingsRowHeight(row);
    auto* line = new QHBoxLayout(row);
    line->addWidget(settingsIcon(QStringLiteral("local_offer"), row, context));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* title = settingsRoleText(json::text(promotion, "name"), QString(), row, QStringLiteral("promotion-row-name"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(settingsRoleText(PromotionsPanel::_subtitle(promotion), QStringLiteral("secondary"), row, QStringLiteral("promotion-row-subtitle")));
    // Lets a press on the name pass through to the row's button beneath it.
    for (QLabel* label : {title})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addLayout(texts, 1);
    QPointer<QWidget> owner(context);
    const bool active = json::at(promotion, "active") == Json(true);
    auto* toggle = new SettingsSwitch(active, row);
    toggle->setObjectName(QStringLiteral("promotion-toggle"));
    // The switch goes back to the state drawn and moves when the reload draws the row anew. The
    // call carries the id without a wanted state, unlike the status call for payment accounts.
    onPressRun(toggle, row, [owner, service, id, toggle, active, reload](WriteHandle write) {
        toggle->setChecked(active);
        return promotionsAct(owner, CaisseBackOfficeService(service).togglePromotion(write, id), QString(), reload);
    }, {.unknown = AfterUnknown::reloadStarted(reload)});
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    QPushButton* duplicate = settingsButton(QStringLiteral("Dupliquer"), QStringLiteral("promotion-duplicate"), QStringLiteral("text"), row);
    tiskrelSetButtonIcon(duplicate, QStringLiteral("content_copy"), 18, [](const TiskrelColors& c) { return c.primary; });
    // Only opens the dialog on a prepared copy: nothing is created until that dialog is saved, and
    // cancelling it leaves no trace.
    QObject::connect(duplicate, &QPushButton::clicked, row, [owner, service, products, promotion, reload] {
        launch(owner, promotionsOpen(owner, service, products, duplicatePromotion(promotion), reload));
    });
    line->addWidget(duplicate);
    QPushButton* remove = settingsButton(QStringLiteral("Supprimer"), QStringLiteral("promotion-delete"), QStringLiteral("text"), row);
    tiskrelSetButtonIcon(remove, QStringLiteral("delete"), 18, [](const TiskrelColors& c) { return c.error; });
    onPressRun(remove, row, [owner, service, id, reload](WriteHandle write) {
        return promotionsAct(owner, CaisseBackOfficeService(service).deletePromotion(write, id), QStringLiteral("Promotion supprimée."), reload);
    }, {.unknown = AfterUnknown::nothingToRead("deleting it again finds it gone")});
    line->addWidget(remove);
    // Passes the promotion with its id, so saving the dialog updates this entry where "Dupliquer"
    // would add another.
    QObject::connect(row, &QPushButton::clicked, row, [owner, service, products, promotion, reload] {
        launch(owner, promotionsOpen(owner, service, products, promotion, reload));
    });
    return row;
}

// Having no promotion is what makes the dialog start a new one. The result tells the card whether
// an entry was saved.
QCoro::Task<bool> promotionsAdd(QWidget* context, Service service, std::shared_ptr<const ProductsService> products)
{
    co_return co_await _editPromotion(context, service, products, std::nullopt);
}

} // namespace

PromotionsPanel::PromotionsPanel(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent)
    : QWidget(parent),
      _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>()),
      _products(std::make_shared<const ProductsService>())
{
    setObjectName(QStringLiteral("promotions-panel"));
    // Local copies of the two shared pointers let the callbacks below own the services instead of
    // capturing the panel.
    const Service shared = _service;
    const std::shared_ptr<const ProductsService> products = _products;
    auto* card = new SettingsListCard(
        QStringLiteral("Promotions"), QString(), [shared] { return promotionsLoad(shared); },
        [shared, products](QWidget* context, const Json& promotion, std::function<void()> reload) {
            return promotionRow(context, promotion, std::move(reload), shared, products);
        },
        [shared, products](QWidget* context) { return promotionsAdd(context, shared, products); }, QStringLiteral("Nouvelle promotion"),
        QStringLiteral("Aucune promotion."));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
}

// Reads what the dialog needs, shows it and returns true only after a save. The options are
// required, the categories are not: a failure of the first read ends here, a failure of the second
// still opens the dialog.
QCoro::Task<bool> _editPromotion(QWidget* context, std::shared_ptr<const BusinessSettingsService> service,
                                 std::shared_ptr<const ProductsService> products, std::optional<Json> promotion)
{
    // Two reads are awaited before the dialog opens, and the widget can be destroyed during
    // either; the test before building the dialog relies on this pointer.
    QPointer<QWidget> alive(context);
    Json options;
    try {
        QCoro::Task<Json> reading = CaisseBackOfficeService(service).promotionOptions();
        options = settingsDataObject(co_await std::move(reading));
    } catch (const std::exception&) {
        // Without its options the dialog does not open.
        co_return false;
    }
    QList<Json> categories;
    try {
        if (products)
            categories = co_await products->catalogEntities(QStringLiteral("categories"), true);
    } catch (const std::exception&) {
        // Without categories the dialog still opens, merely with no category chips to choose from.
        // A null products service leads to the same empty list.
        categories.clear();
    }
    if (!alive)
        co_return false;
    // Captures by value because the dialog is built later, inside showCaisseDialog. The body must
    // exist before its frame, which takes both its title and its action buttons from it.
    std::function<QWidget*(FocusRoute*)> builder = [service, options, categories, promotion](FocusRoute*) -> QWidget* {
        auto* body = new _PromotionDialog(service, options, categories, promotion);
        auto* dialog = new FocusDialog(body->title(), body, body->actions());
        // Two columns of fields: wider than the shell's dialogs.
        dialog->setMaxWidth(620);
        dialog->setObjectName(QStringLiteral("promotion-dialog-frame"));
        return dialog;
    };
    // A dialog dismissed without a result counts as not saved, just like "Annuler", which closes
    // with false.
    const std::optional<bool> saved = co_await showCaisseDialog<bool>(std::move(builder), context);
    co_return saved.value_or(false);
}

_PromotionDialog::_PromotionDialog(std::shared_ptr<const BusinessSettingsService> service, Json options, QList<Json> categories,
                                   std::optional<Json> promotion, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _options(settingsMap(options)), _offeredCategories(std::move(categories))
{
    setObjectName(QStringLiteral("promotion-dialog"));
    // A new promotion reads from an empty object, so the lines below serve a new, a copied and an
    // edited promotion without separate paths.
    const Json given = promotion ? settingsMap(*promotion) : Json::object();
    // The presence of an id decides between updating and creating: it sets the title and is passed
    // to savePromotion. A null id counts as none.
    if (given.contains("id") && !given["id"].is_null())
        _id = settingsValueText(given["id"]);
    const SettingsOptions types = promotionChoices(json::at(_options, "types"));
    const SettingsOptions stackings = promotionChoices(json::at(_options, "stackings"));
    // Keeps the stored rule, else takes the first one offered. With no offered types, value(0)
    // yields an empty pair and the rule stays empty instead of reading past the list.
    _type = given.contains("type") && given["type"].is_string() ? json::text(given, "type") : types.value(0).first;
    _stacking = given.contains("stacking") && given["stacking"].is_string() ? json::text(given, "stacking") : QStringLiteral("best");
    // Only an explicit false switches it off, so a new promotion starts active while a copy made
    // by duplicatePromotion starts off.
    _active = json::at(given, "active") != Json(false);
    _starts = promotionWrittenDay(json::at(given, "starts_at"));
    _ends = promotionWrittenDay(json::at(given, "ends_at"));
    _stores = promotionIds(json::at(given, "stores"));
    // A new promotion starts with the offered stores ticked. One being edited or copied with no
    // store keeps none, so opening it does not widen its reach.
    if (!promotion && _stores.isEmpty())
        _stores = promotionIds(json::at(_options, "stores"));
    // Both kinds of target share one "items" list and are told apart by "item_type". Products have
    // no field in this dialog: their ids are held from here on and sent back by _body when the
    // target is a selection.
    _categories = promotionIds(json::at(given, "items"), "item_type", "category", "item_value");
    _products = promotionIds(json::at(given, "items"), "item_type", "product", "item_value");
    // The switch is deduced from the stored items: with neither a category nor a product, the
    // promotion is taken to cover all products.
    _allProducts = _categories.isEmpty() && _products.isEmpty();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The key becomes the object name, by which field() finds the line edit again.
    const auto edit = [this](const QString& key, const QString& text) {
        auto* line = new QLineEdit(text, this);
        line->setObjectName(key);
        return line;
    };
    // Puts a label above an input and also stores it on the input as a property, which _body reads
    // to name the field in a refusal. A null input gives a labelled box left empty, to be filled
    // later.
    const auto labelled = [this](const QString& label, QWidget* input) {
        if (input)
            input->setProperty("promotionLabel", label);
        auto* box = new QWidget(this);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(settingsRoleText(label, QStringLiteral("label"), box));
        if (input)
            lines->addWidget(input);
        return box;
    };
    const auto pair = [this](QWidget* left, QWidget* right) {
        auto* box = new QWidget(this);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(left, 1);
        if (right)
            line->addWidget(right, 1);
        return box;
    };
    _name = edit(QStringLiteral("promotion-name"), json::text(given, "name"));
    _label = edit(QStringLiteral("promotion-label"), json::text(given, "label"));
    column->addWidget(labelled(QStringLiteral("Nom interne"), _name));
    column->addWidget(labelled(QStringLiteral("Libellé sur le ticket"), _label));

    _typeBox = new QComboBox(this);
    _typeBox->setObjectName(QStringLiteral("promotion-type"));
    for (const auto& [value, text] : types)
        _typeBox->addItem(text, value);
    // findData gives −1 for a rule that is not offered, which leaves the box without a selection.
    // _type still holds the stored word and is sent unchanged unless another rule is chosen.
    _typeBox->setCurrentIndex(_typeBox->findData(_type));
    // activated reports a choice made by the user, not a change made by code, so setting the index
    // never runs _setType.
    connect(_typeBox, &QComboBox::activated, this, [this](int index) { _setType(_typeBox->itemData(index).toString()); });
    column->addWidget(labelled(QStringLiteral("Règle"), _typeBox));

    // Counts and the percentage are shown as plain numbers, whereas the two amounts arrive in
    // cents and are shown in euros, hence the two formatters.
    _percent = edit(QStringLiteral("promotion-percent"), _numberText(json::at(given, "percent")));
    _buy = edit(QStringLiteral("promotion-buy"), _numberText(json::at(given, "buy_qty")));
    _free = edit(QStringLiteral("promotion-free"), _numberText(json::at(given, "free_qty")));
    _minQty = edit(QStringLiteral("promotion-min-qty"), _numberText(json::at(given, "min_qty")));
    _minAmount = edit(QStringLiteral("promotion-min-amount"), _euroText(json::at(given, "min_amount_minor")));
    _amount = edit(QStringLiteral("promotion-amount"), _euroText(json::at(given, "amount_minor")));
    // The hint only influences an on-screen keyboard; other text can still be typed, which is why
    // _body reads these fields before sending them.
    for (QLineEdit* number : {_percent, _buy, _free, _minQty, _minAmount, _amount})
        number->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // One line edit a value, moved between the rows of the rules that show it.
    _percentRow = labelled(QStringLiteral("Remise (%)"), _percent);
    _thresholdMin = labelled(QStringLiteral("ou dès (montant €)"), _minAmount);
    // Starts with a label and no field: the minimum amount sits in the threshold row at first, and
    // _redraw moves it here when the rule is "basket_amount_off".
    _basketMin = labelled(QStringLiteral("Panier minimum (€)"), nullptr);
    _thresholdRow = pair(labelled(QStringLiteral("Dès (quantité)"), _minQty), _thresholdMin);
    _quantityRow = pair(labelled(QStringLiteral("Achetés"), _buy), labelled(QStringLiteral("Offerts"), _free));
    _basketRow = pair(labelled(QStringLiteral("Remise (€)"), _amount), _basketMin);
    // The rows of the different rules all stay in the column; _redraw shows the ones that the
    // current rule uses.
    for (QWidget* row : {_percentRow, _thresholdRow, _quantityRow, _basketRow})
        column->addWidget(row);

    _stackingBox = new QComboBox(this);
    _stackingBox->setObjectName(QStringLiteral("promotion-stacking"));
    for (const auto& [value, text] : stackings)
        _stackingBox->addItem(text, value);
    _stackingBox->setCurrentIndex(_stackingBox->findData(_stacking));
    // Nothing else in the dialog depends on this choice, so it is stored without a redraw.
    connect(_stackingBox, &QComboBox::activated, this, [this](int index) { _stacking = _stackingBox->itemData(index).toString(); });
    column->addWidget(labelled(QStringLiteral("Cumul"), _stackingBox));

    // Both buttons are created without text; _redraw writes the chosen days on them.
    _startButton = settingsButton(QString(), QStringLiteral("promotion-starts"), QString(), this);
    _endButton = settingsButton(QString(), QStringLiteral("promotion-ends"), QString(), this);
    connect(_startButton, &QPushButton::clicked, this, [this] { launch(this, _pick(true)); });
    connect(_endButton, &QPushButton::clicked, this, [this] { launch(this, _pick(false)); });
    column->addWidget(pair(_startButton, _endButton));

    column->addWidget(settingsRoleText(QStringLiteral("Magasins"), QStringLiteral("label"), this));
    auto* storeChips = new QWidget(this);
    auto* storeFlow = new TiskrelFlowLayout(storeChips, 8, 8);
    // A chip only reports the press; whether it looks selected is set by _redraw from _stores. A
    // stored store that is no longer offered has no chip, yet its id stays in the list and is sent
    // again.
    for (const Json& store : json::objects(json::at(_options, "stores"))) {
        const QString id = settingsValueText(json::at(store, "id"));
        auto* chip = new TiskrelChoiceChip(json::text(store, "name"), storeChips);
        chip->setObjectName(QStringLiteral("promotion-store-") + id);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, id] { _toggleStore(id); });
        storeFlow->addWidget(chip);
    }
    column->addWidget(storeChips);

    // Groups the switch and the category chips under one widget, so that _redraw can hide the
    // product choice as a whole.
    _productsPart = new QWidget(this);
    auto* productsColumn = new QVBoxLayout(_productsPart);
    productsColumn->setContentsMargins(0, 0, 0, 0);
    _allSwitch = new SettingsSwitchLine(QStringLiteral("Tous les produits"), QString(), [this](bool on) { _setAllProducts(on); }, _productsPart);
    _allSwitch->setObjectName(QStringLiteral("promotion-all-products"));
    productsColumn->addWidget(_allSwitch);
    _categoryChips = new QWidget(_productsPart);
    auto* categoryFlow = new TiskrelFlowLayout(_categoryChips, 8, 8);
    for (const Json& category : _offeredCategories) {
        const QString id = settingsValueText(json::at(category, "id"));
        auto* chip = new TiskrelChoiceChip(json::text(category, "name"), _categoryChips);
        // The id at the end of the object name is how _redraw finds which category a chip stands
        // for; changing the prefix means changing the length cut off there.
        chip->setObjectName(QStringLiteral("promotion-category-") + id);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, id] { _toggleCategory(id); });
        categoryFlow->addWidget(chip);
    }
    productsColumn->addWidget(_categoryChips);
    column->addWidget(_productsPart);

    _activeSwitch = new SettingsSwitchLine(QStringLiteral("Active"), QString(), [this](bool on) { _setActive(on); }, this);
    _activeSwitch->setObjectName(QStringLiteral("promotion-active"));
    column->addWidget(_activeSwitch);
    _errorLabel = settingsRoleText(QString(), QStringLiteral("error"), this, QStringLiteral("promotion-error"));
    column->addWidget(_errorLabel);

    _cancel = settingsButton(QStringLiteral("Annuler"), QStringLiteral("promotion-cancel"), QStringLiteral("text"), this);
    // Closing with false makes _editPromotion report that nothing was saved, so the list is not
    // read again. Outside a route there is nothing to close and the press does nothing.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->closeWith(false);
    });
    _saveButton = settingsButton(QStringLiteral("Enregistrer"), QStringLiteral("promotion-save"), QStringLiteral("filled"), this);
    onPressRun(_saveButton, this, [this] { return _save(); }, {.unknown = AfterUnknown::notOfferedAgain("a promotion has no key to look it up by; the list reads again once the dialog closes")});
    // Must come last: it touches nearly every widget created above, and gives the rows, chips,
    // switches and day buttons their first state.
    _redraw();
}

QString _PromotionDialog::title() const { return _id ? QStringLiteral("Promotion") : QStringLiteral("Nouvelle promotion"); }

// Finds a line edit by the key given when it was created; an unknown key gives null.
QLineEdit* _PromotionDialog::field(const QString& key) const { return findChild<QLineEdit*>(key); }

QString _PromotionDialog::_numberText(const Json& value)
{
    if (value.is_null())
        return {};
    QString text = settingsValueText(value);
    // Removes a decimal part made only of zeros: "10.00" becomes "10", while "12.50" and "10.05"
    // stay as they are.
    static const QRegularExpression zeros(QStringLiteral("\\.0+$"));
    return text.remove(zeros);
}

QString _PromotionDialog::_euroText(const Json& value)
{
    // Null leaves the field empty, whereas a value that does not read as cents is shown as zero.
    if (value.is_null())
        return {};
    // The cents received on their exact decimal, rounded once half away from
    // zero: 451.5 is "4,52", where cents / 100.0 printed gives "4,51". Plain
    // digits, as the field sends what it holds.
    const qint64 cents = exact::wholeCentsOfJson(value).value_or(0);
    return exact::decimalText(cents).replace(u'.', u',');
}

// In a year N the usual range runs from 1 January of N−1 to 1 January of N+3; _pick widens it when
// a stored day lies outside.
QDate _PromotionDialog::firstPickable() { return {Clock::now().date().year() - 1, 1, 1}; }
QDate _PromotionDialog::lastPickable() { return {Clock::now().date().year() + 3, 1, 1}; }

// Texts typed for the former rule stay in their hidden fields, so returning to that rule finds
// them again; _body sends only what the current rule uses.
void _PromotionDialog::_setType(const QString& type)
{
    _type = type;
    _redraw();
}

// The chosen categories are kept while the switch is on and reappear when it is turned off; in
// between, _body sends empty lists.
void _PromotionDialog::_setAllProducts(bool on)
{
    _allProducts = on;
    _redraw();
}

void _PromotionDialog::_setActive(bool on)
{
    _active = on;
    _redraw();
}

void _PromotionDialog::_toggleStore(const QString& id)
{
    // removeOne tells whether the id was there, so one call both tests and unticks. It removes a
    // single occurrence, which is enough because promotionIds keeps ids unique.
    if (!_stores.removeOne(id))
        _stores.append(id);
    _redraw();
}

void _PromotionDialog::_toggleCategory(const QString& id)
{
    if (!_categories.removeOne(id))
        _categories.append(id);
    _redraw();
}

QCoro::Task<void> _PromotionDialog::_pick(bool start)
{
    // One routine serves both buttons: start selects the member read here and the one written at
    // the end. With no day chosen yet, the picker opens on today.
    const std::optional<QDate> current = start ? _starts : _ends;
    const QDate initial = current.value_or(Clock::now().date());
    // A stored day outside the usual range still opens the picker.
    const QDate first = std::min(firstPickable(), initial);
    // A promotion begun five years ago moves only the first bound back to its start; the last one
    // stays, since max and min leave a day within the range without effect.
    const QDate last = std::max(lastPickable(), initial);
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, initial, first, last));
    // Closing the picker without a choice keeps the former day.
    if (!picked)
        co_return;
    (start ? _starts : _ends) = *picked;
    _redraw();
}

// Builds the request from the members and the typed texts. The first value that does not read
// stops it: the result is empty and, when error is not null, the reason is written there for _save
// to show.
std::optional<Json> _PromotionDialog::_body(QString* error) const
{
    Json body = Json::object();
    const QString name = _name->text().trimmed();
    const QString label = _label->text().trimmed();
    body["name"] = json::str(name);
    // An empty ticket label takes the internal name, so the label is empty only when both fields
    // are.
    body["label"] = json::str(label.isEmpty() ? name : label);
    body["type"] = json::str(_type);
    body["stacking"] = json::str(_stacking);
    body["active"] = _active;
    // Days go as plain dates without hour or zone, and an absent day as an explicit null, so that
    // a bound is always present in the request.
    const auto day = [](const std::optional<QDate>& date) {
        return date ? Json(json::str(date->toString(QStringLiteral("yyyy-MM-dd")))) : Json(nullptr);
    };
    body["starts_at"] = day(_starts);
    body["ends_at"] = day(_ends);
    Json stores = Json::array();
    for (const QString& id : _stores)
        stores.push_back(json::str(id));
    body["stores"] = std::move(stores);
    // With "all", both lists below are still sent but stay empty, whatever categories the dialog
    // still remembers.
    body["target_scope"] = _allProducts ? "all" : "selection";
    Json categories = Json::array();
    Json products = Json::array();
    if (!_allProducts) {
        for (const QString& id : _categories) {
            // Ids are held as text, but categories are sent as numbers and products as text. An id
            // that is not a whole number refuses the entire save rather than being skipped, which
            // would silently narrow the selection.
            const std::optional<qint64> number = settingsWholeNumber(id);
            if (!number) {
                if (error)
                    *error = QStringLiteral("Catégorie invalide : ") + id + QStringLiteral(".");
                return std::nullopt;
            }
            categories.push_back(*number);
        }
        for (const QString& id : _products)
            products.push_back(json::str(id));
    }
    body["categories"] = std::move(categories);
    body["products"] = std::move(products);
    const auto typed = [](const QLineEdit* line) { return line->text().trimmed(); };
    // What the rule sends is read first by the kit's reader: a typo is told,
    // never sent. The text goes as typed, as the server reads it.
    const bool percentRule = _type == u"percent_offer" || _type == u"threshold_percent";
    const bool basket = _type == u"basket_amount_off";
    // Pairs each field with whether the current rule sends it. A typo left in a field of another
    // rule is thus passed over and cannot block the save with an error about a hidden field.
    const std::pair<QLineEdit*, bool> numbers[] = {
        {_percent, percentRule}, {_buy, _type == u"quantity_offer"}, {_free, _type == u"quantity_offer"},
        {_minQty, _type == u"threshold_percent"}, {_minAmount, _type == u"threshold_percent" || basket}, {_amount, basket},
    };
    for (const auto& [line, sent] : numbers) {
        if (!sent)
            continue;
        // These settings refuse only text that is not a number: a sign, up to 18 decimals and an
        // empty field all pass. The leading :: names the namespace, not the lambda declared above.
        const ::typed::Reading reading = ::typed::read(line->text(), line->property("promotionLabel").toString(),
                                                   {.negative = true, .decimals = 18, .required = false});
        if (!reading.ok()) {
            if (error)
                *error = reading.refusal();
            return std::nullopt;
        }
    }
    // The percentage has its comma turned into a point: "12,5" is sent as "12.5".
    if (percentRule)
        body["percent"] = json::str(typed(_percent).replace(u',', u'.'));
    // Both quantities are part of this rule and are sent even when empty, unlike the optional
    // minimums below, which are left out.
    if (_type == u"quantity_offer") {
        body["buy_qty"] = json::str(typed(_buy));
        body["free_qty"] = json::str(typed(_free));
    }
    if (_type == u"threshold_percent" && !typed(_minQty).isEmpty())
        body["min_qty"] = json::str(typed(_minQty));
    // The stored minimum is read in cents from "min_amount_minor", but it is sent as the typed
    // euros under "min_amount". Two rules share it, as they share its field.
    if ((_type == u"threshold_percent" || _type == u"basket_amount_off") && !typed(_minAmount).isEmpty())
        body["min_amount"] = json::str(typed(_minAmount));
    if (_type == u"basket_amount_off")
        body["amount"] = json::str(typed(_amount));
    return body;
}

bool _PromotionDialog::isSaving() const { return isDialogSaving(this); }

QCoro::Task<void> _PromotionDialog::_save()
{
    // Clears the message of an earlier attempt, so that a refusal since corrected does not remain
    // on screen.
    _error.reset();
    QString invalid;
    const std::optional<Json> body = _body(&invalid);
    // A refused value ends the save before any request, with the dialog still open and the typed
    // texts untouched.
    if (!body) {
        _error = invalid;
        _redraw();
        co_return;
    }
    // The step owns the service, the id and a finished copy of the body, so what it sends is what
    // was checked, whatever the fields hold afterwards.
    WriteStep<QCoro::Task<void>()> write = [service = _service, id = _id, sent = *body](WriteHandle handle) {
        return settings_detail::settingsDiscardResult(CaisseBackOfficeService(service).savePromotion(handle, id, sent));
    };
    // The frame holds the choices and "Annuler" too while the write runs.
    DialogSaveSteps steps{.failure =
                              [this](QString told) {
                                  // An empty text becomes "no error", which hides the label
                                  // instead of showing an empty line.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = AfterUnknown::notOfferedAgain("a promotion has no key to look it up by; the list reads again once the dialog closes")};
    // The true is the dialog's result for a completed save; _editPromotion returns it and the list
    // is then read again.
    co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
}

// Carries the members over to the widgets, the single place where visibility, chips and day texts
// are decided. It leaves the typed texts alone, so calling it after any change loses no input.
void _PromotionDialog::_redraw()
{
    const bool threshold = _type == u"threshold_percent";
    const bool basket = _type == u"basket_amount_off";
    // Two rules share the percentage: alone for "percent_offer", together with its thresholds for
    // "threshold_percent".
    _percentRow->setVisible(_type == u"percent_offer" || threshold);
    _thresholdRow->setVisible(threshold);
    _quantityRow->setVisible(_type == u"quantity_offer");
    _basketRow->setVisible(basket);
    // The minimum amount is one field, shown in the row of the rule in force.
    QWidget* minimumHost = basket ? _basketMin : _thresholdMin;
    // Moves the field only when its place changes: going from "percent_offer" to "quantity_offer"
    // keeps it in the threshold row. Qt hides a widget that is given a new parent, so show() has
    // to follow the move.
    if (_minAmount->parentWidget() != minimumHost) {
        if (QWidget* previous = _minAmount->parentWidget(); previous && previous->layout())
            previous->layout()->removeWidget(_minAmount);
        minimumHost->layout()->addWidget(_minAmount);
        _minAmount->show();
    }
    const auto dayText = [](const std::optional<QDate>& date) { return date ? date->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("—"); };
    _startButton->setText(QStringLiteral("Début : ") + dayText(_starts));
    _endButton->setText(QStringLiteral("Fin : ") + dayText(_ends));
    // Both groups of chips are found at once and told apart by prefix. 16 and 19 are the lengths
    // of these prefixes, so "promotion-store-7" gives the id "7".
    for (TiskrelChoiceChip* chip : findChildren<TiskrelChoiceChip*>()) {
        const QString key = chip->objectName();
        if (key.startsWith(u"promotion-store-"))
            chip->setSelected(_stores.contains(key.mid(16)));
        else if (key.startsWith(u"promotion-category-"))
            chip->setSelected(_categories.contains(key.mid(19)));
    }
    // The basket rule hides the product choice entirely; what was chosen there stays in the
    // members for a return to another rule.
    _productsPart->setVisible(!basket);
    _allSwitch->setValue(_allProducts);
    _categoryChips->setVisible(!_allProducts);
    _activeSwitch->setValue(_active);
    _errorLabel->setText(_error.value_or(QString()));
    // Hidden without an error, so the empty label takes no room in the column.
    _errorLabel->setVisible(_error.has_value());
}
