/*
 * Shows the form that creates or edits a sending method and, where the provider asks for it,
 * starts the account's connection in the browser. The provider's JSON definition decides which
 * fields are drawn: _redraw builds that part again when another provider is chosen, while the
 * typed texts and choices live on in _controllers and _selectValues. A save runs _numberRefusal,
 * takes a snapshot with _body, and passes it to _write through dialogSaveThenClose. _createdId
 * remembers a method made by an attempt that failed later, so the next attempt edits it.
 * showSendingMethodDialog wraps the form in a dialog and tells whether it was saved.
 */
#include "communication/settings/sending_method_dialog.h"

#include "communication/provider_logo.h"
#include "core/utils/typed_number.h"
#include "core/platform/platform_channels.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/dialog_save.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Used both when no id is known to connect and when the address received cannot be opened.
const QString kMethodOauthFailure = QStringLiteral("La connexion du compte e-mail a échoué. Réessayez.");

// A press on the dimmed barrier beside the form leaves it open.
class MethodBarrierGuard : public QObject {
public:
    // Being a child of the route, the filter is deleted along with it and needs no other owner.
    explicit MethodBarrierGuard(FocusRoute* route) : QObject(route), _route(route) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true swallows the event before the route sees it. Only events addressed to the
        // route itself are held back. The second press of a double click comes as its own event
        // type, so both types must be named.
        return watched == _route && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick);
    }

private:
    FocusRoute* _route;
};

QLabel* methodFieldLabel(const QString& text)
{
    QLabel* label = plainLabel(text);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
    return label;
}

// A label above its control, with an optional help line below.
QWidget* methodFieldBlock(const QString& key, const QString& label, QWidget* control, const QString& help = {})
{
    auto* block = new QWidget;
    block->setObjectName(key + QStringLiteral("-block"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* title = methodFieldLabel(label);
    title->setObjectName(key + QStringLiteral("-label"));
    column->addWidget(title);
    column->addWidget(control);
    // A field kept from an earlier draw was hidden explicitly by _redraw, and a new parent does
    // not undo that. Without this call it would stay invisible in its new block.
    control->show();
    if (!help.isEmpty()) {
        QLabel* hint = plainLabel(help);
        hint->setObjectName(key + QStringLiteral("-help"));
        hint->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
        column->addWidget(hint);
    }
    return block;
}

// Compares the text of both values, so a stored string "587" matches an option given as the number
// 587.
bool methodSameValue(const Json& left, const Json& right) { return json::textOf(left) == json::textOf(right); }

// The value a field starts from: the method's, else the provider's default.
Json methodStartValue(const Json& stored, const Json& definition)
{
    // Only null gives way to the default. A stored false, zero or empty text is a value and is
    // kept.
    if (!stored.is_null())
        return stored;
    return json::at(definition, "default");
}

} // namespace

// Settings and secrets share this one table. A key it does not hold is shown as it is: "port"
// gives "Port", while an unlisted "region" stays "region".
QString sendingMethodSettingLabel(const QString& key)
{
    static const QMap<QString, QString> labels{
        {QStringLiteral("service_name"), QStringLiteral("Nom du service OVH")},
        {QStringLiteral("application_key"), QStringLiteral("Clé d’application")},
        {QStringLiteral("application_secret"), QStringLiteral("Secret d’application")},
        {QStringLiteral("consumer_key"), QStringLiteral("Consumer key")},
        {QStringLiteral("sender"), QStringLiteral("Expéditeur affiché")},
        {QStringLiteral("country_prefix"), QStringLiteral("Indicatif par défaut")},
        {QStringLiteral("host"), QStringLiteral("Serveur SMTP")},
        {QStringLiteral("port"), QStringLiteral("Port")},
        {QStringLiteral("encryption"), QStringLiteral("Chiffrement")},
        {QStringLiteral("from_address"), QStringLiteral("Adresse d’expédition")},
        {QStringLiteral("from_name"), QStringLiteral("Nom d’expédition")},
        {QStringLiteral("reply_to"), QStringLiteral("Adresse de réponse")},
        {QStringLiteral("username"), QStringLiteral("Utilisateur")},
        {QStringLiteral("password"), QStringLiteral("Mot de passe")},
        {QStringLiteral("phone_number_id"), QStringLiteral("Identifiant du numéro (Meta)")},
        {QStringLiteral("template"), QStringLiteral("Modèle WhatsApp")},
        {QStringLiteral("language"), QStringLiteral("Langue du modèle")},
        {QStringLiteral("access_token"), QStringLiteral("Jeton d’accès")},
        {QStringLiteral("api_key"), QStringLiteral("Clé API Mailjet")},
        {QStringLiteral("api_secret"), QStringLiteral("Clé secrète Mailjet")},
        {QStringLiteral("organisation_id"), QStringLiteral("Identifiant d’organisation Pingen")},
        {QStringLiteral("environment"), QStringLiteral("Environnement")},
        {QStringLiteral("delivery_product"), QStringLiteral("Produit d’envoi")},
        {QStringLiteral("print_mode"), QStringLiteral("Impression")},
        {QStringLiteral("print_spectrum"), QStringLiteral("Couleurs")},
        {QStringLiteral("address_position"), QStringLiteral("Position de l’adresse")},
        {QStringLiteral("sender_name"), QStringLiteral("Expéditeur (nom)")},
        {QStringLiteral("sender_street"), QStringLiteral("Expéditeur (rue)")},
        {QStringLiteral("sender_number"), QStringLiteral("Expéditeur (numéro)")},
        {QStringLiteral("sender_zip"), QStringLiteral("Expéditeur (code postal)")},
        {QStringLiteral("sender_city"), QStringLiteral("Expéditeur (ville)")},
        {QStringLiteral("sender_country"), QStringLiteral("Expéditeur (pays, 2 lettres)")},
        {QStringLiteral("client_id"), QStringLiteral("Client ID Pingen")},
        {QStringLiteral("client_secret"), QStringLiteral("Client secret Pingen")},
    };
    return labels.value(key, key);
}

QString sendingMethodChannelLabel(const QString& channel)
{
    if (channel == u"email")
        return QStringLiteral("E-mail");
    if (channel == u"sms")
        return QStringLiteral("SMS");
    if (channel == u"whatsapp")
        return QStringLiteral("WhatsApp");
    if (channel == u"courrier")
        return QStringLiteral("Courrier");
    return channel;
}

// Names an offer by channel and provider together, so one provider offered on two channels gives
// two different keys. The same form is used for the menu's item data and for _providerKey, which
// is why the two can be compared directly.
QString SendingMethodDialog::_keyOf(const Json& entry) { return json::text(entry, "channel") + u':' + json::text(entry, "provider"); }

// With a method the form edits it and its provider is fixed; without one it creates a method and
// adds a menu to choose from the offers. The parts that do not depend on the provider are built
// here, the rest in _redraw.
SendingMethodDialog::SendingMethodDialog(CommunicationService service, QList<Json> providers, std::optional<Json> method, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _providers(std::move(providers)), _method(std::move(method))
{
    setObjectName(QStringLiteral("method-form"));
    if (_method) {
        _providerKey = _keyOf(*_method);
        // Runs through all the offers and stays true after a match, so _matchesOffer tells whether
        // the method's own channel and provider are still offered.
        for (const Json& provider : _providers)
            _matchesOffer = _matchesOffer || _keyOf(provider) == _providerKey;
        // Only a literal false switches it off; a null or any other value leaves the method
        // active.
        _active = json::at(*_method, "active") != Json(false);
    } else if (!_providers.isEmpty()) {
        // The first offer is also the one the menu opens on further down, so the fields drawn and
        // the entry shown agree from the start.
        _providerKey = _keyOf(_providers.first());
    }

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    // A hidden parent for line edits that are not on screen at the moment. It belongs to the form,
    // so fields of a provider no longer chosen are still deleted with the form.
    _spare = new QWidget(this);
    _spare->hide();

    if (!_method) {
        auto* menu = new QComboBox;
        menu->setObjectName(QStringLiteral("method-channel"));
        menu->setAccessibleName(QStringLiteral("Canal"));
        for (const Json& provider : _providers)
            menu->addItem(sendingMethodChannelLabel(json::text(provider, "channel")) + QStringLiteral(" · ") + json::text(provider, "label"),
                          _keyOf(provider));
        menu->setCurrentIndex(_providers.isEmpty() ? -1 : 0);
        // activated fires for a choice made by the user and not for setCurrentIndex, so setting up
        // the menu does not cause a redraw.
        connect(menu, &QComboBox::activated, this, [this, menu](int index) {
            if (index >= 0)
                chooseProvider(menu->itemData(index).toString());
        });
        _column->addWidget(methodFieldBlock(QStringLiteral("method-channel"), QStringLiteral("Canal"), menu));
    }

    _name = new QLineEdit(_method ? json::text(*_method, "name") : QString());
    _name->setObjectName(QStringLiteral("method-name"));
    _name->setAccessibleName(QStringLiteral("Nom"));
    _column->addWidget(methodFieldBlock(QStringLiteral("method-name"), QStringLiteral("Nom"), _name));

    _errorLabel = plainLabel({});
    _errorLabel->setObjectName(QStringLiteral("method-error"));
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    _errorLabel->hide();

    // Both buttons are made here without a place in the form's layout; showSendingMethodDialog
    // passes them to the dialog as its actions.
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("method-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        // Closes with false, which the caller reads as nothing saved. While a save runs the press
        // does nothing, so the form stays until the outcome is known.
        if (FocusRoute* route = FocusRoute::of(this); route && !isBusy())
            route->closeWith(false);
    });
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"));
    _saveButton->setObjectName(QStringLiteral("method-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    connect(_saveButton, &QPushButton::clicked, this, [this] {
        if (!isBusy())
            launch(this, _save());
    });

    // Must follow the creation of the buttons, because _redraw also sets the text, icon and
    // enabled state of the save button.
    _redraw();
    // Placed below the fields. Later redraws insert the fields at a fixed position above it, so
    // the message stays last.
    _column->addWidget(_errorLabel);
}

// This body runs before the QWidget base deletes the child widgets, so the kept fields can still
// be reached, those waiting in _spare included. A field already gone reads as null and is passed
// over.
SendingMethodDialog::~SendingMethodDialog()
{
    // Typed secrets do not outlive the form (setText also drops the undo history).
    for (auto it = _controllers.cbegin(); it != _controllers.cend(); ++it)
        if (it.key().startsWith(u"secret:") && it.value())
            it.value()->setText(QString());
}

QString SendingMethodDialog::title() const
{
    return _method ? json::text(*_method, "name") : QStringLiteral("Nouvelle méthode d’envoi");
}

// Finds the offer the form is working with. An empty result has two causes, a method that keeps
// its own provider or an empty list of offers, and callers tell them apart by _method. A key that
// matches no offer falls back to the first one.
std::optional<Json> SendingMethodDialog::_provider() const
{
    if (keepsItsOwnProvider())
        return std::nullopt;
    for (const Json& provider : _providers)
        if (_keyOf(provider) == _providerKey)
            return provider;
    if (_providers.isEmpty())
        return std::nullopt;
    return _providers.first();
}

// True when the account still has to be connected: the provider, or failing that the method
// itself, carries an "oauth" member, and the method is not marked as connected. A new method for
// such a provider is therefore pending, and one without "oauth" never is.
bool SendingMethodDialog::_oauthPending() const
{
    const std::optional<Json> provider = _provider();
    const Json& oauth = provider ? json::at(*provider, "oauth") : (_method ? json::at(*_method, "oauth") : Json());
    if (oauth.is_null())
        return false;
    return !(_method && json::isTrue(*_method, "oauth_connected"));
}

void SendingMethodDialog::chooseProvider(const QString& key)
{
    // An existing method does not change provider, and during a save the form must keep matching
    // the body already taken. Choosing the current entry again would only redraw the same fields.
    if (_method || isBusy() || key == _providerKey)
        return;
    _providerKey = key;
    _redraw();
}

// The start text counts only when the field is first made; afterwards the kept field returns with
// whatever was typed. Fields are kept by key and not by provider, so two providers that both have
// a "sender" setting share one text.
QLineEdit* SendingMethodDialog::_controllerFor(const QString& key, const QString& start)
{
    // The stored pointer reads as null once its field has been deleted, and a new field is then
    // made in its place.
    if (QLineEdit* kept = _controllers.value(key))
        return kept;
    auto* field = new QLineEdit(start, _spare);
    _controllers.insert(key, field);
    return field;
}

// Draws one setting from its definition: a menu for "select", a line edit for everything else. The
// value starts from the method's stored one, then from the default. A required setting is marked
// with a star in its label.
QWidget* SendingMethodDialog::_settingField(const QString& key, const Json& definition)
{
    const QString fieldKey = QStringLiteral("method-setting-") + key;
    const QString label = sendingMethodSettingLabel(key) + (json::isTrue(definition, "required") ? QStringLiteral(" *") : QString());
    const Json stored = _method ? json::at(json::at(*_method, "settings"), key.toStdString().c_str()) : Json();
    const Json start = methodStartValue(stored, definition);
    const QString type = json::text(definition, "type");
    if (type == u"select") {
        QList<Json> options;
        for (const Json& option : json::listAt(definition, "options"))
            options.append(option);
        // Filled only while the key has no choice yet, so a redraw does not undo what the user
        // picked. The order is the stored value, the default, then the first option; with none of
        // them the key stays out and the menu shows no selection.
        if (!_selectValues.contains(key)) {
            if (!start.is_null())
                _selectValues.insert(key, start);
            else if (!options.isEmpty())
                _selectValues.insert(key, options.first());
        }
        auto* menu = new QComboBox;
        menu->setObjectName(fieldKey);
        menu->setAccessibleName(label);
        int current = -1;
        const std::optional<Json> kept = _selectValues.contains(key) ? std::optional<Json>(_selectValues.value(key)) : std::nullopt;
        for (int i = 0; i < options.size(); ++i) {
            // The item data is the option's index, since the text shown is changed: an option
            // "tls" reads "TLS" in the menu, while the option itself is what gets stored. The test
            // on current keeps the first match if two options read alike.
            menu->addItem(json::textOf(options[i]).toUpper(), i);
            if (kept && current < 0 && methodSameValue(options[i], *kept))
                current = i;
        }
        // A stored value the options no longer hold stays what it is, shown as one more entry.
        if (kept && current < 0) {
            // With the options "tls" and "none" and a stored "ssl", the loop finds no match; "SSL"
            // is added as the third entry and selected at index 2.
            menu->addItem(json::textOf(*kept).toUpper(), -1);
            current = menu->count() - 1;
        }
        menu->setCurrentIndex(current);
        // The options are copied into the handler because the local list ends with this method
        // while the menu lives on. Selecting the current entry above does not run it, as activated
        // reports only the user's choices.
        connect(menu, &QComboBox::activated, this, [this, menu, key, options](int index) {
            const int option = menu->itemData(index).toInt();
            if (option >= 0 && option < options.size())
                _selectValues.insert(key, options[option]);
        });
        return methodFieldBlock(fieldKey, label, menu);
    }
    QLineEdit* field = _controllerFor(key, json::textOf(start));
    field->setObjectName(fieldKey);
    field->setAccessibleName(label);
    // The hints are set on each draw, the plain case included, because a kept field may come back
    // for another provider whose setting of the same key has another type.
    if (type == u"number")
        field->setInputMethodHints(Qt::ImhDigitsOnly);
    else if (type == u"email")
        field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    else
        field->setInputMethodHints(Qt::ImhNone);
    return methodFieldBlock(fieldKey, label, field);
}

QWidget* SendingMethodDialog::_secretField(const QString& key)
{
    const QString fieldKey = QStringLiteral("method-secret-") + key;
    // The prefix keeps a secret apart from a setting of the same name, and it is how the
    // destructor and _withoutSecrets recognize the fields to clear or mask. The field starts empty
    // even when a secret is stored.
    QLineEdit* field = _controllerFor(QStringLiteral("secret:") + key, QString());
    field->setObjectName(fieldKey);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    const QString label = sendingMethodSettingLabel(key);
    field->setAccessibleName(label);
    // The method's "secrets" member is read as a flag per key: it tells that a value is stored,
    // and only the help line depends on it.
    const bool stored = _method && json::isTrue(json::at(*_method, "secrets"), key.toStdString().c_str());
    return methodFieldBlock(fieldKey, label, field, stored ? QStringLiteral("Enregistré ; laisser vide pour le garder.") : QString());
}

// Draws again the part that depends on the provider: its fields, the connection note or the active
// switch, and the save button. The order matters: the kept fields are moved out first, then the
// old container goes, then the new one is filled and inserted.
void SendingMethodDialog::_redraw()
{
    // The kept fields wait aside while the part that follows the provider is drawn again.
    for (const QPointer<QLineEdit>& field : std::as_const(_controllers))
        if (field) {
            // The fields must leave the old container before it is deleted, or it would take them
            // along as its children and the typed text would be lost.
            field->hide();
            field->setParent(_spare);
        }
    if (_fields) {
        _column->removeWidget(_fields);
        // Deletion waits for the event loop, so the old part is hidden at once and does not show
        // beside the new one.
        _fields->hide();
        _fields->deleteLater();
    }
    _fields = new QWidget;
    _fields->setObjectName(QStringLiteral("method-fields"));
    auto* column = new QVBoxLayout(_fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    const std::optional<Json> provider = _provider();
    if (provider) {
        const Json& settings = json::at(*provider, "settings");
        if (settings.is_object())
            for (auto it = settings.begin(); it != settings.end(); ++it)
                column->addWidget(_settingField(json::qstr(it.key()), it.value()));
        // Entries that are not strings name no secret and are skipped; _body applies the same
        // test, so what is drawn and what is sent cover the same keys.
        for (const Json& secret : json::listAt(*provider, "secrets"))
            if (secret.is_string())
                column->addWidget(_secretField(json::qstr(secret.get<std::string>())));
    } else if (_method) {
        // Not among the offered providers: kept as it is, its settings sent back unchanged.
        QLabel* own = plainLabel(json::text(*_method, "provider_label", json::text(*_method, "provider")));
        own->setObjectName(QStringLiteral("method-provider"));
        TiskrelTheme::setTextRole(own, QStringLiteral("secondary"));
        column->addWidget(methodFieldBlock(QStringLiteral("method-provider"), QStringLiteral("Fournisseur"), own));
    } else {
        QLabel* none = plainLabel(QStringLiteral("Aucun fournisseur disponible."));
        none->setObjectName(QStringLiteral("method-no-provider"));
        column->addWidget(none);
    }

    const bool pending = _oauthPending();
    // A method that still has to be connected offers no active switch, only the note; _body sends
    // it as inactive for the same case.
    if (pending) {
        QLabel* note = plainLabel(QStringLiteral("Tiskrel ne voit jamais votre mot de passe : la connexion se fait chez le fournisseur."));
        note->setObjectName(QStringLiteral("method-oauth-note"));
        TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
        column->addWidget(note);
    } else {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("method-active-line"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(methodFieldLabel(QStringLiteral("Active")), 1);
        auto* toggle = new SettingsSwitch(_active);
        toggle->setObjectName(QStringLiteral("method-active"));
        toggle->setAccessibleName(QStringLiteral("Active"));
        // The choice is kept in _active and not in the switch, which is deleted with the container
        // and made anew on each draw.
        connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { _active = on; });
        row->addWidget(toggle);
        column->addWidget(line);
    }
    // The position follows from the constructor: a new method has the channel block at 0 and the
    // name at 1, so the fields go to 2; an edited one has only the name before them, so they go to
    // 1.
    _column->insertWidget(_method ? 1 : 2, _fields);

    // Without an offer the names come from the method itself, and an empty Json stands in when
    // there is no method either.
    const QString label = provider ? json::text(*provider, "label") : json::text(_method.value_or(Json()), "provider_label");
    const QString providerName = provider ? json::text(*provider, "provider") : json::text(_method.value_or(Json()), "provider");
    _saveButton->setText(pending ? QStringLiteral("Enregistrer et connecter ") + label : QStringLiteral("Enregistrer"));
    ProviderLogo logo(providerName, 18);
    if (pending && logo.drawsMark()) {
        // The logo is never shown as a widget; it is only drawn into a picture by grab(). No
        // layout gives it a size, so it must be given one first.
        logo.resize(logo.sizeHint());
        _saveButton->setIcon(QIcon(logo.grab()));
        _saveButton->setIconSize(logo.sizeHint());
    } else {
        // Removes the mark that a provider chosen earlier may have left on the button.
        _saveButton->setIcon(QIcon());
    }
    // Applies the enabled state again without changing whether a save is running.
    _setBusy(isBusy());
}

// Collects what a save sends. It reads the form as it stands and changes nothing, so _save can
// take the result as a snapshot. Only keys of the current provider are read: texts typed for
// another one stay in _controllers but are not sent.
Json SendingMethodDialog::_body() const
{
    Json body = Json::object();
    body["name"] = json::str(_name->text().trimmed());
    const bool pending = _oauthPending();
    // Sent as inactive while the account is not connected, whatever _active holds.
    body["active"] = pending ? false : _active;
    const std::optional<Json> provider = _provider();
    if (!provider) {
        // A method whose provider is not offered has no definitions to read fields from, so its
        // channel, provider and settings are returned as received and no secret is sent.
        const Json own = _method.value_or(Json::object());
        body["channel"] = json::at(own, "channel");
        body["provider"] = json::at(own, "provider");
        body["settings"] = json::objectAt(own, "settings");
        body["secrets"] = Json::object();
        return body;
    }
    body["channel"] = json::at(*provider, "channel");
    body["provider"] = json::at(*provider, "provider");
    Json settings = Json::object();
    const Json& specs = json::at(*provider, "settings");
    if (specs.is_object()) {
        for (auto it = specs.begin(); it != specs.end(); ++it) {
            const QString key = json::qstr(it.key());
            const Json& definition = it.value();
            const QString type = json::text(definition, "type");
            if (type == u"select") {
                // A select has no line edit; its value comes from _selectValues, which
                // _settingField fills when drawing. It is sent even if the user never opened the
                // menu.
                settings[it.key()] = _selectValues.contains(key) ? _selectValues.value(key) : json::at(definition, "default");
                continue;
            }
            const QLineEdit* field = _controllers.value(key);
            const QString text = field ? field->text().trimmed() : QString();
            // A blank setting is left out of the object and not sent as an empty text.
            if (text.isEmpty())
                continue;
            if (type == u"number") {
                // Checked before a save (_numberRefusal): never sent as null.
                const std::optional<qint64> number = typed::read(text, sendingMethodSettingLabel(key), {.decimals = 0}).whole();
                settings[it.key()] = number ? Json(*number) : Json();
            } else {
                settings[it.key()] = json::str(text);
            }
        }
    }
    body["settings"] = std::move(settings);
    Json secrets = Json::object();
    for (const Json& secret : json::listAt(*provider, "secrets")) {
        if (!secret.is_string())
            continue;
        const QLineEdit* field = _controllers.value(QStringLiteral("secret:") + json::qstr(secret.get<std::string>()));
        const QString text = field ? field->text().trimmed() : QString();
        // A blank secret is left out too, which is what the help line under a stored secret refers
        // to. Only a typed one appears in the body.
        if (!text.isEmpty())
            secrets[secret.get<std::string>()] = json::str(text);
    }
    body["secrets"] = std::move(secrets);
    return body;
}

// Saving also needs something to save to: the button stays disabled when there is neither a method
// nor an offer, even while nothing runs.
void SendingMethodDialog::_setBusy(bool busy)
{
    if (_cancel)
        _cancel->setEnabled(!busy);
    if (_saveButton)
        _saveButton->setEnabled(!busy && (_method || !_providers.isEmpty()));
}

// An empty text hides the label, so the same call both shows and clears a message.
void SendingMethodDialog::_showError(const QString& text)
{
    _error = text;
    _errorLabel->setText(text);
    _errorLabel->setVisible(!text.isEmpty());
}

QString SendingMethodDialog::_withoutSecrets(QString text) const
{
    for (auto it = _controllers.cbegin(); it != _controllers.cend(); ++it) {
        if (!it.key().startsWith(u"secret:") || !it.value())
            continue;
        // Trimmed like the value _body sends, since that is the form a server's message could
        // repeat. If "abc" is typed as a secret, "clé abc refusée" becomes "clé ••• refusée".
        // Blank fields are skipped, as there is nothing to look for.
        const QString secret = it.value()->text().trimmed();
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("•••"));
    }
    return text;
}

// Returns the refusal of the first number field that does not read, or an empty text if all do.
// Blank fields pass, because _body leaves them out. The reading options must stay the same as in
// _body, so that what passes here also reads there.
QString SendingMethodDialog::_numberRefusal() const
{
    const std::optional<Json> provider = _provider();
    const Json& specs = provider ? json::at(*provider, "settings") : Json();
    if (!specs.is_object())
        return {};
    for (auto it = specs.begin(); it != specs.end(); ++it) {
        const QString key = json::qstr(it.key());
        const QLineEdit* field = _controllers.value(key);
        if (!field || json::text(it.value(), "type") != u"number" || field->text().trimmed().isEmpty())
            continue;
        if (const typed::Reading reading = typed::read(field->text(), sendingMethodSettingLabel(key), {.decimals = 0}); !reading.ok())
            return reading.refusal();
    }
    return {};
}

QCoro::Task<void> SendingMethodDialog::_save()
{
    // Tested here as well as in the button's handler, so a direct call cannot start a second save
    // beside a running one.
    if (isBusy())
        co_return;
    // "25a" in a port used to be sent as no port.
    if (const QString refusal = _numberRefusal(); !refusal.isEmpty()) {
        _showError(refusal);
        co_return;
    }
    // Taken together with the body, before any waiting, so the connection step that follows fits
    // the method that was sent.
    const bool pending = _oauthPending();
    const Json body = _body();
    const std::optional<qint64> edited = _method ? json::optInt(*_method, "id") : std::nullopt;
    // A method created by an earlier attempt comes first. If the first press creates id 12 and the
    // connection then fails, the dialog stays open and the next press updates 12 instead of
    // creating a second method.
    const std::optional<qint64> id = _createdId ? _createdId : edited;
    WriteStep<QCoro::Task<void>()> write = [this, id, body, pending](WriteHandle handle) { return _write(handle, id, body, pending); };
    // Failure texts pass through _withoutSecrets before they are shown. Whether the write may be
    // offered again depends on the id: with one it is an edit, without one it would create.
    DialogSaveSteps steps{.busy = [this](bool on) { _setBusy(on); },
                          .failure = [this](QString text) { _showError(_withoutSecrets(text)); },
                          .unknown = id ? AfterUnknown::nothingToRead("an edit sends the whole method: sending it again sets the same")
                                        : AfterUnknown::notOfferedAgain("a new method has no key to look it up by; the methods read again once the dialog closes")};
    // The value true is what the dialog closes with after a successful save, and what
    // showSendingMethodDialog hands to its caller.
    co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
}

// Saves the method and, if the account is pending, fetches the provider's address and opens it.
// The body and id are taken by value and stay in the coroutine frame while the requests wait. An
// exception from any step goes to the save that started it.
QCoro::Task<void> SendingMethodDialog::_write(WriteHandle write, std::optional<qint64> id, Json body, bool pending)
{
    const CommunicationService service = _service;
    const Json answer = co_await guarded(this, service.saveSendingMethod(write, id, body));
    const std::optional<qint64> answered = json::optInt(json::at(answer, "data"), "id");
    // Remembered before the connection step, which can still throw; set later, the id would be
    // lost exactly when the next attempt needs it.
    if (!id && answered)
        _createdId = answered;
    if (!pending)
        co_return;
    // The id in the answer is preferred and the one sent is the fallback. A new method whose
    // answer carries no id has neither, and cannot be connected.
    const std::optional<qint64> target = answered ? answered : id;
    if (!target)
        throw Exception(kMethodOauthFailure);
    const QString address = co_await guarded(this, service.sendingMethodOauthUrl(write, *target));
    // Strict parsing does not repair a malformed address. It must then be https and name a host,
    // or the save ends with the failure text and no browser is opened.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        throw Exception(kMethodOauthFailure);
    (void)co_await guarded(this, UrlLauncher::open(url));
}

// Opens the form and waits for it to close. The caller gets true only after a save, and should
// then read its list of methods again.
QCoro::Task<bool> showSendingMethodDialog(QWidget* context, CommunicationService service, QList<Json> providers, std::optional<Json> method)
{
    FocusRoute::Builder builder = [service, providers, method](FocusRoute* route) {
        // Installed on the route before the dialog is made, so a press beside the form is held
        // back from the start.
        route->installEventFilter(new MethodBarrierGuard(route));
        auto* form = new SendingMethodDialog(service, providers, method);
        // The form supplies the title and both buttons, so their handlers and enabled state stay
        // under its control while the dialog displays them.
        auto* dialog = new FocusDialog(form->title(), form, {form->cancelButton(), form->saveButton()}, SendingMethodDialog::kWidth);
        dialog->setObjectName(QStringLiteral("method-dialog"));
        return dialog;
    };
    const std::optional<bool> saved = co_await showFocusDialog<bool>(context, std::move(builder));
    // A dialog that closed without any value counts as not saved, the same as a press on cancel.
    co_return saved.value_or(false);
}
