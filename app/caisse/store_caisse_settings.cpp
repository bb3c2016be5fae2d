/*
 * Builds the screen of one store's till settings: a form of thirteen inheritable values and two
 * cards editing lists, date shortcuts and delivery points. The page reads the settings, _take()
 * keeps the company's values and sending methods, and _formValues() turns the store's own into
 * form values that _settingsBody() turns back on saving. The cards work apart from the form:
 * QuickOrderListSettings loads, draws and writes a whole list, while its two subclasses supply the
 * rows and the dialogs. Throughout, a value absent from the store's settings means that the
 * company's applies.
 */
#include "caisse/store_caisse_settings.h"

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/back_office/caisse_back_office_service.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_controls.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/settings_kit/settings_paths.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/date_range_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The five keys of the yes/no fields: "1"/"0" on screen, booleans on the wire.
bool storeSettingsIsYesNo(const QString& key)
{
    // _formValues() and _settingsBody() both branch on this list. A yes/no key left out of it
    // would go to the server as the text "1" and not as true.
    static const QStringList keys{QStringLiteral("printer.enabled"), QStringLiteral("printer.auto_print"),
                                  QStringLiteral("printer.open_drawer_on_cash"), QStringLiteral("quick_order.show_prices"),
                                  QStringLiteral("display.show_reference")};
    return keys.contains(key);
}

// The thirteen keys in the form's order.
const QStringList& storeSettingsKeys()
{
    // The only keys read into the form and sent from it: a field added to _fields() without its
    // key here would be neither filled nor saved.
    static const QStringList keys{
        QStringLiteral("printer.enabled"),           QStringLiteral("printer.host"),
        QStringLiteral("printer.port"),              QStringLiteral("printer.paper_mm"),
        QStringLiteral("printer.auto_print"),        QStringLiteral("printer.open_drawer_on_cash"),
        QStringLiteral("ticket.auto_send_mode"),     QStringLiteral("ticket.auto_send_method_id"),
        QStringLiteral("quick_order.ticket_copies"), QStringLiteral("quick_order.show_prices"),
        QStringLiteral("quick_order.quantity_rules"), QStringLiteral("display.price_mode"),
        QStringLiteral("display.show_reference"),
    };
    return keys;
}

// Fields written by hand, without a list of choices. They get no entry in _options, and an absent
// value stays absent from the form's values where a choice would get the empty text.
bool storeSettingsIsTyped(const QString& key)
{
    return key == u"printer.host" || key == u"printer.port" || key == u"quick_order.ticket_copies";
}

StoreSettingsTexts storeSettingsTextsOf(const SettingsOptions& options)
{
    StoreSettingsTexts texts;
    for (const auto& [value, text] : options)
        texts.insert(value, text);
    return texts;
}

// The values are texts, as in the other choice lists; _settingsBody() turns "58" or "80" into a
// number again before sending.
const SettingsOptions& storePaperChoices()
{
    static const SettingsOptions choices{{QStringLiteral("58"), QStringLiteral("58 mm")}, {QStringLiteral("80"), QStringLiteral("80 mm")}};
    return choices;
}

// These are the full wordings of the list. The inherit entry uses the shorter ones kept in
// _choicesOf(), so a new mode needs both.
const SettingsOptions& storeSendModeChoices()
{
    static const SettingsOptions choices{{QStringLiteral("legacy"), QStringLiteral("Conserver le réglage SMS historique")},
                                         {QStringLiteral("selected"), QStringLiteral("Utiliser une méthode d’envoi choisie")},
                                         {QStringLiteral("disabled"), QStringLiteral("Aucun envoi automatique")}};
    return choices;
}

const SettingsOptions& storeQuantityChoices()
{
    static const SettingsOptions choices{{QStringLiteral("off"), QStringLiteral("Ignorer")},
                                         {QStringLiteral("guide"), QStringLiteral("Guider la saisie")},
                                         {QStringLiteral("enforce"), QStringLiteral("Imposer")}};
    return choices;
}

const SettingsOptions& storePriceChoices()
{
    static const SettingsOptions choices{{QStringLiteral("ttc"), QStringLiteral("TTC")}, {QStringLiteral("ht"), QStringLiteral("HT")}};
    return choices;
}

QCoro::Task<Json> storeSettingsGet(std::shared_ptr<const BusinessSettingsService> service, ApiPath path)
{
    return CaisseBackOfficeService(std::move(service)).tillSettings(path.text());
}

// The answer is awaited and dropped: a card learns what was stored from the _load() that follows
// its save.
QCoro::Task<void> storeSettingsPut(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, ApiPath path, Json settings)
{
    QCoro::Task<Json> saving = CaisseBackOfficeService(std::move(service)).saveTillSettings(write, path.text(), std::move(settings));
    co_await std::move(saving);
}

// Wraps values already at hand in a task, so the form's load function can return the same type
// with or without a request.
QCoro::Task<Json> storeSettingsReady(Json values)
{
    co_return values;
}

QString storeSettingsMonth(int month)
{
    // Spelled out here so that the name is French whatever the locale of the computer. 12 reads
    // index 11, "décembre"; a month outside 1 to 12 gives an empty text, as QList::value() does.
    static const QStringList months{QStringLiteral("janvier"), QStringLiteral("février"), QStringLiteral("mars"),
                                    QStringLiteral("avril"),   QStringLiteral("mai"),     QStringLiteral("juin"),
                                    QStringLiteral("juillet"), QStringLiteral("août"),    QStringLiteral("septembre"),
                                    QStringLiteral("octobre"), QStringLiteral("novembre"), QStringLiteral("décembre")};
    return months.value(month - 1);
}

} // namespace

// The page.

StoreCaisseSettingsPage::StoreCaisseSettingsPage(std::shared_ptr<const BusinessSettingsService> service, QString storeId,
                                                 QString storeName, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Caisse et prise de commande"), nullptr, parent),
      _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>()),
      _storeId(std::move(storeId)),
      _storeName(std::move(storeName))
{
    setObjectName(QStringLiteral("store-caisse-settings-page"));
    setEyebrow(_storeName);
    setIcon(QStringLiteral("storefront"));

    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    // From top to bottom: the waiting view, the hidden error text, the two cards and a stretch.
    // _showForm() later inserts the form at the very top.
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(16, 16, 16, 16);
    _column->setSpacing(0);
    _loadingView = settingsProgressHolder(QStringLiteral("store-caisse-settings-loading"), inner);
    _column->addWidget(_loadingView);
    _errorLabel = settingsRoleText({}, QStringLiteral("error"), inner, QStringLiteral("store-caisse-settings-error"));
    _errorLabel->hide();
    _column->addWidget(_errorLabel);
    // A store id the address refuses: the page's load tells it, and no card
    // is offered on an address that cannot be reached.
    std::optional<QString> settingsPath;
    try {
        settingsPath = path().text();
    } catch (const ArgumentError&) {
    }
    if (settingsPath) {
        // The cards exist before anything has been read. Each makes its own request when first
        // shown and takes the company's list from that answer, so a failed load of the form does
        // not hold them back.
        _column->addWidget(new QuickOrderDateShortcutsSettings(_service, *settingsPath, QStringLiteral("Dates raccourcies"), _company, true, inner));
        _column->addWidget(new QuickOrderDeliveryPointsSettings(_service, *settingsPath, QStringLiteral("Points de livraison"), _company, inner));
    }
    _column->addStretch(1);
    scroll->setWidget(inner);
    setBody(scroll);
    // Comes last because a QCoro task runs at once up to its first wait: the labels and the column
    // that _start() touches have to exist.
    launch(this, _start());
}

// Throws ArgumentError when the address refuses the store id, hence the attempt in the
// constructor. Built anew for each load and save.
ApiPath StoreCaisseSettingsPage::path() const
{
    return CaisseBackOfficeService::storeSettingsPath(_storeId);
}

// Ends with either the form or the error text on screen, never both.
QCoro::Task<void> StoreCaisseSettingsPage::_start()
{
    try {
        _values = co_await guarded(this, _load());
    } catch (const Cancelled&) {
        // Passed on before the general handler, which would show a cancelled load as a failure.
        throw;
    } catch (const std::exception& failure) {
        _loadError = settingsError(failure);
        _loadingView->hide();
        _errorLabel->setText(*_loadError);
        _errorLabel->show();
        co_return;
    }
    _showForm();
}

// The form is created only now because _fields() puts the company's values and the sending methods
// in its labels, and these are known once _take() has run.
void StoreCaisseSettingsPage::_showForm()
{
    _loadingView->hide();
    // The first load of the form is the page's own: one GET on opening.
    SettingsForm::Load load = [this]() -> QCoro::Task<Json> {
        // _values, read by _start(), serves once. Every later load of the form goes through
        // _load() and so refreshes the company's values as well.
        if (_firstLoad) {
            _firstLoad = false;
            return storeSettingsReady(_values);
        }
        return _load();
    };
    SettingsForm::Save save = [this](WriteHandle write, Json values) { return _save(write, std::move(values)); };
    _form = new SettingsForm(_storeName,
                             QStringLiteral("Réglages communs aux caisses de ce magasin et à sa prise de commande. Chaque caisse "
                                            "peut encore les modifier."),
                             _fields(), std::move(load), std::move(save));
    _form->setObjectName(QStringLiteral("store-caisse-settings-form"));
    _column->insertWidget(0, _form);
}

// Replaces the company's values, the methods on offer and the unavailable method from one answer.
// The labels and hints are worked out from these three, so it has to run before _formValues().
void StoreCaisseSettingsPage::_take(const Json& data)
{
    _company = settingsMap(json::at(data, "inherited_settings"));
    _methods.clear();
    // Anything but an array leaves the list empty, and a method counts only when active is exactly
    // true. One with the name "Boutique" and the channel "sms" is offered as "Boutique · sms".
    const Json& methods = json::at(data, "sending_methods");
    if (methods.is_array())
        for (const Json& method : methods)
            if (method.is_object() && json::at(method, "active") == Json(true))
                _methods.append({settingsValueText(json::at(method, "id")),
                                 json::text(method, "name") + QStringLiteral(" · ") + json::text(method, "channel")});
    // Worked out at each load: the company may have changed its method since.
    _unavailable.reset();
    // _unavailable is set only when the company is in "selected" mode with a method that is not on
    // offer. With method "7" chosen and only "3" and "5" active, it becomes "7"; in "legacy" mode
    // the same method is ignored.
    const QString mode = settingsValueText(readPath(_company, QStringLiteral("ticket.auto_send_mode")));
    const QString method = settingsValueText(readPath(_company, QStringLiteral("ticket.auto_send_method_id")));
    if (mode == u"selected" && !method.isEmpty() && !settingsHasOption(_methods, method))
        _unavailable = method;
}

// Gives the form only the store's own values. What comes from the company appears in labels and
// hints alone, so that saving the form untouched does not copy it into the store.
QCoro::Task<Json> StoreCaisseSettingsPage::_load()
{
    const Json answer = co_await guarded(this, storeSettingsGet(_service, path()));
    const Json data = settingsDataObject(answer);
    _take(data);
    co_return _formValues(settingsMap(json::at(data, "settings")));
}

Json StoreCaisseSettingsPage::_formValues(const Json& own) const
{
    Json values = Json::object();
    for (const QString& key : storeSettingsKeys()) {
        // For own settings {"printer": {"enabled": true}}, printer.enabled becomes "1",
        // printer.paper_mm becomes "" and so selects the inherit entry, and printer.host is left
        // out. A stored false gives "0", which stays distinct from inheriting.
        const Json value = readPath(own, key);
        if (storeSettingsIsYesNo(key))
            writePath(values, key, value.is_null() ? Json("") : Json(value == Json(true) ? "1" : "0"));
        else if (!storeSettingsIsTyped(key))
            writePath(values, key, value.is_null() ? Json("") : value);
        else if (!value.is_null())
            writePath(values, key, value);
    }
    // The choices carry the inherit labels of this load.
    Json options = Json::object();
    for (const QString& key : storeSettingsKeys()) {
        if (storeSettingsIsTyped(key))
            continue;
        Json entries = Json::object();
        for (const auto& [value, text] : _choicesOf(key))
            entries[json::str(value)] = json::str(text);
        options[json::str(key)] = std::move(entries);
    }
    // _options and _hints travel beside the values for the form to read. _settingsBody() walks the
    // known keys only, so neither is ever sent.
    values["_options"] = std::move(options);
    // So are the hints of the fields that inherit when empty: after a save
    // the company's values may have changed too.
    Json hints = Json::object();
    // The same three keys as in storeSettingsIsTyped(); the two have to change together.
    for (const char* key : {"printer.host", "printer.port", "quick_order.ticket_copies"})
        hints[key] = json::str(_emptyHint(QString::fromLatin1(key)));
    values["_hints"] = std::move(hints);
    return values;
}

// Null and the empty text both mean that the company set nothing, which leaves the bare word. A
// true gives "Hériter (oui)"; the code "ttc" gives "Hériter (TTC)" when texts knows it, and a code
// it does not know is shown as it is.
QString StoreCaisseSettingsPage::_inherited(const QString& key, const StoreSettingsTexts& texts) const
{
    const Json value = readPath(_company, key);
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty()))
        return QStringLiteral("Hériter");
    if (value.is_boolean())
        return QStringLiteral("Hériter (") + (value.get<bool>() ? QStringLiteral("oui") : QStringLiteral("non")) + QStringLiteral(")");
    const QString text = settingsValueText(value);
    return QStringLiteral("Hériter (") + texts.value(text, text) + QStringLiteral(")");
}

// Choices and inherit label are worked out together: own becomes the entries after the first,
// texts only serves the label. A key of no branch, such as a typed one, would get the inherit
// entry alone.
SettingsOptions StoreCaisseSettingsPage::_choicesOf(const QString& key) const
{
    SettingsOptions own;
    StoreSettingsTexts texts;
    if (storeSettingsIsYesNo(key)) {
        own = {{QStringLiteral("1"), QStringLiteral("Oui")}, {QStringLiteral("0"), QStringLiteral("Non")}};
    } else if (key == u"printer.paper_mm") {
        own = storePaperChoices();
        texts = storeSettingsTextsOf(own);
    } else if (key == u"ticket.auto_send_mode") {
        own = storeSendModeChoices();
        // Shorter words in lower case, to be read inside the brackets of the inherit entry.
        texts = {{QStringLiteral("legacy"), QStringLiteral("réglage SMS historique")},
                 {QStringLiteral("selected"), QStringLiteral("méthode choisie")},
                 {QStringLiteral("disabled"), QStringLiteral("aucun envoi")}};
    } else if (key == u"ticket.auto_send_method_id") {
        own = _methods;
        texts = storeSettingsTextsOf(_methods);
        // The unavailable method joins the choices so that a store holding it still has an entry
        // to show, marked as such.
        if (_unavailable)
            own.append({*_unavailable, QStringLiteral("Méthode sélectionnée indisponible · ") + *_unavailable});
    } else if (key == u"quick_order.quantity_rules") {
        own = storeQuantityChoices();
        texts = storeSettingsTextsOf(own);
    } else if (key == u"display.price_mode") {
        own = storePriceChoices();
        texts = storeSettingsTextsOf(own);
    }
    // An unavailable method has no name in _methods, so the ordinary label could show only its
    // bare id; this one says why it does not work.
    const QString inherit = key == u"ticket.auto_send_method_id" && _unavailable
                                ? QStringLiteral("Hériter (méthode indisponible · ") + *_unavailable + QStringLiteral(")")
                                : _inherited(key, texts);
    // The empty value is the link with the other methods: _formValues() writes it for an absent
    // setting and _settingsBody() skips it, so choosing this entry removes the store's own value.
    SettingsOptions choices{{QString(), inherit}};
    choices.append(own);
    return choices;
}

// With 2 copies set by the company, the hint ends in "Vide = hériter (2)". It is in lower case
// because the label now stands inside a sentence.
QString StoreCaisseSettingsPage::_emptyHint(const QString& key) const
{
    const QString empty = QStringLiteral("Vide = ") + _inherited(key).toLower();
    return key == u"quick_order.ticket_copies" ? QStringLiteral("0 à 5 ; 0 = aucun ticket automatique. ") + empty : empty;
}

// Labels and hints are those of the moment the form is created; later loads renew them through
// _options and _hints.
QList<SettingsField> StoreCaisseSettingsPage::_fields() const
{
    const auto select = [this](const char* key, const QString& label, const QString& hint = {}) {
        return SettingsField{QString::fromLatin1(key), label, SettingsFieldType::select, _choicesOf(QString::fromLatin1(key)), hint};
    };
    const auto empty = [this](const char* key) { return _emptyHint(QString::fromLatin1(key)); };
    return {
        select("printer.enabled", QStringLiteral("Imprimante de tickets")),
        {QStringLiteral("printer.host"), QStringLiteral("Adresse de l’imprimante"), SettingsFieldType::text, {}, empty("printer.host")},
        {QStringLiteral("printer.port"), QStringLiteral("Port de l’imprimante"), SettingsFieldType::integer, {}, empty("printer.port")},
        select("printer.paper_mm", QStringLiteral("Largeur du papier")),
        select("printer.auto_print", QStringLiteral("Impression automatique du ticket de caisse")),
        select("printer.open_drawer_on_cash", QStringLiteral("Ouvrir le tiroir en espèces")),
        select("ticket.auto_send_mode", QStringLiteral("Envoi automatique du ticket"),
               QStringLiteral("Une méthode héritée indisponible peut être remplacée explicitement.")),
        select("ticket.auto_send_method_id", QStringLiteral("Méthode d’envoi automatique"),
               QStringLiteral("Choisissez une méthode active pour remplacer la méthode héritée.")),
        {QStringLiteral("quick_order.ticket_copies"), QStringLiteral("Tickets imprimés par commande"), SettingsFieldType::integer, {},
         empty("quick_order.ticket_copies")},
        select("quick_order.show_prices", QStringLiteral("Afficher les prix sur le ticket de commande"),
               QStringLiteral("Les prix restent toujours enregistrés dans Gestion.")),
        select("quick_order.quantity_rules", QStringLiteral("Minimum et multiple des fiches produit"),
               QStringLiteral("Guider : les boutons + et − suivent la fiche. Imposer : une quantité hors règle bloque la commande.")),
        select("display.price_mode", QStringLiteral("Affichage des prix")),
        select("display.show_reference", QStringLiteral("Afficher la référence sur les cartes produit")),
    };
}

// Undoes _formValues(): "1" becomes true, any other yes/no text false, the paper width a number.
// {"printer": {"enabled": "0", "paper_mm": "80", "host": ""}} gives {"printer": {"enabled": false,
// "paper_mm": 80}}.
Json StoreCaisseSettingsPage::_settingsBody(const Json& values)
{
    Json settings = Json::object();
    for (const QString& key : storeSettingsKeys()) {
        const Json value = readPath(values, key);
        // Left out, not sent as null or empty: absence is how the store says it inherits.
        if (value.is_null() || (value.is_string() && value.get<std::string>().empty()))
            continue;
        if (storeSettingsIsYesNo(key))
            writePath(settings, key, settingsValueText(value) == u"1");
        else if (key == u"printer.paper_mm")
            writePath(settings, key, json::intOf(value).value_or(0));
        else
            writePath(settings, key, value);
    }
    return settings;
}

QCoro::Task<void> StoreCaisseSettingsPage::_save(WriteHandle write, Json values)
{
    co_await storeSettingsPut(write, _service, path(), _settingsBody(values));
}

// The list cards.

namespace {

// A card's one write (add, edit, delete, take the company's back), as the
// kit's busy action names it: its buttons are busy together, rows drawn
// meanwhile come busy.
const QString kListWrite = QStringLiteral("list-write");

} // namespace

// Lays out what both cards share; the subclasses then set the intro text and the object names. key
// is the list's name under "quick_order", and fallback is read only when neither the store nor the
// company has that list.
QuickOrderListSettings::QuickOrderListSettings(std::shared_ptr<const BusinessSettingsService> service, QString path, QString title,
                                               Json fallback, const char* key, QWidget* parent)
    : QWidget(parent),
      _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>()),
      _path(std::move(path)),
      _title(std::move(title)),
      _fallback(settingsMap(fallback)),
      _key(QString::fromLatin1(key))
{
    auto* card = new QWidget();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(settingsTitleLabel(_title, card), 1);
    _add = settingsButton(QStringLiteral("Ajouter"), QString(), QString(), card);
    tiskrelSetButtonIcon(_add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The element's dialog only asks: the press writes the list once it is answered.
    onPressRun(_add, this, [this](WriteHandle write) { return _edit(write, std::nullopt); },
               {.unknown = AfterUnknown::nothingToRead("the list is written whole: sending it again sets the same"), .key = kListWrite});
    header->addWidget(_add, 0, Qt::AlignVCenter);
    column->addLayout(header);
    _intro = settingsRoleText({}, QStringLiteral("secondary"), card);
    column->addWidget(_intro);
    _extraHost = new QWidget(card);
    auto* extra = new QVBoxLayout(_extraHost);
    extra->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_extraHost);
    _error = settingsRoleText({}, QStringLiteral("error"), card, QStringLiteral("quick-order-list-error"));
    column->addWidget(_error);
    _list = new QWidget(card);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    column->addWidget(_list);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SettingsSurface(card));
}

void QuickOrderListSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs once, so hiding and showing the card again neither adds a second extra widget nor
    // reloads the list.
    if (!_started) {
        _started = true;
        // _extra() is virtual, and a call from the base constructor would not reach the subclass.
        // It comes before _load() because _readOwnership() looks for the widget it made.
        if (QWidget* extra = _extra())
            _extraHost->layout()->addWidget(extra);
        launch(this, _load());
    }
}

QCoro::Task<void> QuickOrderListSettings::_load()
{
    // Only the latest load may write its result. If one load took 1 and a second takes 2 while the
    // first still waits, the first finds 1 != 2 below and leaves without touching the card.
    const quint64 generation = ++_generation;
    // With both unset, _redraw() shows the progress line and disables the add button until the
    // answer is in.
    _items.reset();
    _loadError.reset();
    _redraw();
    const std::string dotted = "quick_order." + json::str(_key);
    std::optional<QList<Json>> items;
    std::optional<QString> failure;
    Json settings = Json::object();
    try {
        const Json answer = co_await guarded(this, storeSettingsGet(_service, _path));
        const Json data = settingsDataObject(answer);
        settings = settingsMap(json::at(data, "settings"));
        // An empty array still counts as the store's own list and stops the search here; only a
        // missing or different value moves on to the company's list, then to the fallback given at
        // construction.
        Json list = readPath(settings, QString::fromStdString(dotted));
        if (!list.is_array())
            list = readPath(settingsMap(json::at(data, "inherited_settings")), QString::fromStdString(dotted));
        if (!list.is_array())
            list = readPath(_fallback, QString::fromStdString(dotted));
        items = settingsList(list.is_array() ? list : Json());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    if (generation != _generation)
        co_return;
    _items = std::move(items);
    _loadError = std::move(failure);
    // After a failure settings is still the empty object, which would read as a list that is not
    // the store's own.
    if (_items)
        _readOwnership(settings);
    _redraw();
}

bool QuickOrderListSettings::isBusy() const { return isPressRunning(this, kListWrite); }

// Writes the whole list, or with no list removes the store's own so that the company's applies
// again. An empty list is not the same as none: it is stored as [].
QCoro::Task<void> QuickOrderListSettings::_save(WriteHandle write, std::optional<QList<Json>> list)
{
    _saveError.reset();
    _redraw();
    const bool inherit = !list.has_value();
    try {
        // Reads the settings again just before writing, because the body sent is the complete map
        // with this one list changed. An older copy would undo what the form or the other card
        // saved meanwhile.
        const Json answer = co_await guarded(this, storeSettingsGet(_service, _path));
        Json settings = settingsMap(json::at(settingsDataObject(answer), "settings"));
        if (list) {
            Json elements = Json::array();
            for (const Json& element : *list)
                elements.push_back(element);
            // A missing or mistyped "quick_order" becomes an object first, as the list is set by
            // key in it.
            if (!settings.contains("quick_order") || !settings["quick_order"].is_object())
                settings["quick_order"] = Json::object();
            settings["quick_order"][json::str(_key)] = std::move(elements);
        } else if (settings.contains("quick_order") && settings["quick_order"].is_object()) {
            // An emptied "quick_order" goes as well: {"quick_order": {"date_shortcuts": [...]}}
            // leaves {}.
            settings["quick_order"].erase(json::str(_key));
            if (settings["quick_order"].empty())
                settings.erase("quick_order");
        }
        // The message appears only once the write has gone through. The reload then draws what the
        // server holds, not the list sent.
        co_await guarded(this, storeSettingsPut(write, _service, _path, std::move(settings)));
        showSnackBar(this, _savedText(inherit));
        co_await _load();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // After a failed read or write _items is untouched, so the old list stays on screen under
        // the error.
        _saveError = settingsError(error);
    }
    _redraw();
}

// Without an index the element is new and goes to the end. A valid index opens the dialog on that
// element and replaces it in place.
QCoro::Task<void> QuickOrderListSettings::_edit(WriteHandle write, std::optional<int> index)
{
    if (!_items)
        co_return;
    std::optional<Json> element;
    if (index && *index >= 0 && *index < _items->size())
        element = _items->at(*index);
    // The dialog can stay open while a load resets _items, so it is tested again afterwards, and
    // the index is checked a second time against the list as it then stands.
    const std::optional<Json> edited = co_await guarded(this, _ask(element));
    if (!edited || !_items)
        co_return;
    QList<Json> copy = *_items;
    if (index && *index >= 0 && *index < copy.size())
        copy[*index] = *edited;
    else
        copy.append(*edited);
    co_await _save(write, std::move(copy));
}

QCoro::Task<void> QuickOrderListSettings::_delete(WriteHandle write, int index)
{
    if (!_items || index < 0 || index >= _items->size())
        co_return;
    QList<Json> copy = *_items;
    copy.removeAt(index);
    co_await _save(write, std::move(copy));
}

// The actions given here hold a row's index. That stays right because each load redraws all the
// rows from the new list.
QPushButton* QuickOrderListSettings::_iconButton(const QString& icon, const QString& tip, const QString& key,
                                                 PressHandler action)
{
    QPushButton* button = settingsIconButton(icon, tip, key, _list);
    onPressRun(button, this, std::move(action), {.unknown = AfterUnknown::nothingToRead("the list is written whole: sending it again sets the same"), .key = kListWrite});
    return button;
}

void QuickOrderListSettings::_redraw()
{
    setPressEnabled(_add, _items.has_value());
    _error->setText(_saveError.value_or(QString()));
    _error->setVisible(_saveError.has_value());
    // Deleting a layout item leaves its widget alive, so both are released. The widget goes by
    // deleteLater() because the redraw may come from the press of a button in that very row.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The error is tested first: after a failed load _items is unset too, and the card would
    // otherwise seem to load for ever.
    if (_loadError) {
        _listLayout->addWidget(settingsRoleText(*_loadError, QString(), _list, QStringLiteral("quick-order-list-load-error")));
    } else if (!_items) {
        _listLayout->addWidget(settingsProgressHolder(QStringLiteral("quick-order-list-loading"), _list));
    } else if (_items->isEmpty()) {
        _listLayout->addWidget(settingsRoleText(_emptyText(), QStringLiteral("secondary"), _list, QStringLiteral("quick-order-list-empty")));
    } else {
        for (int index = 0; index < _items->size(); ++index)
            _listLayout->addWidget(_row(_items->at(index), index));
    }
}

// Date shortcuts.

QuickOrderDateShortcutsSettings::QuickOrderDateShortcutsSettings(std::shared_ptr<const BusinessSettingsService> service, QString path,
                                                                 QString title, Json fallback, bool inheritable, QWidget* parent)
    : QuickOrderListSettings(std::move(service), std::move(path), std::move(title), std::move(fallback), "date_shortcuts", parent),
      _inheritable(inheritable)
{
    setObjectName(QStringLiteral("date-shortcuts-settings"));
    _add->setObjectName(QStringLiteral("date-shortcut-add"));
    _intro->setText(QStringLiteral("Dates précises proposées à la prise de commande (par exemple Noël, le 25 décembre 2026)."));
    _redraw();
}

QWidget* QuickOrderDateShortcutsSettings::_extra()
{
    // No widget for a list that cannot inherit; showEvent() then leaves the host empty.
    if (!_inheritable)
        return nullptr;
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("date-shortcuts-own"));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(settingsRoleText(QStringLiteral("Liste propre à ce magasin : les dates de la société n’y apparaissent pas."),
                                     QString(), box),
                    1);
    auto* inherit = settingsButton(QStringLiteral("Reprendre les dates de la société"), QStringLiteral("date-shortcuts-inherit"),
                                   QStringLiteral("text"), box);
    onPressRun(inherit, this, [this](WriteHandle write) { return _save(write, std::nullopt); }, {.unknown = AfterUnknown::nothingToRead("the list is written whole: sending it again sets the same"), .key = kListWrite});
    line->addWidget(inherit);
    box->setVisible(_own);
    return box;
}

void QuickOrderDateShortcutsSettings::_readOwnership(const Json& settings)
{
    if (!_inheritable)
        return;
    const Json& quickOrder = json::at(settings, "quick_order");
    // The key's presence decides, not its content: an empty list of the store's own still hides
    // the company's dates.
    _own = quickOrder.is_object() && quickOrder.contains("date_shortcuts");
    if (auto* box = findChild<QWidget*>(QStringLiteral("date-shortcuts-own")))
        box->setVisible(_own);
}

QString QuickOrderDateShortcutsSettings::_savedText(bool inherit) const
{
    return inherit ? QStringLiteral("Le magasin reprend les dates de la société.") : QStringLiteral("Dates raccourcies enregistrées.");
}

QString QuickOrderDateShortcutsSettings::_frenchDate(const QDate& date)
{
    return QString::number(date.day()) + u' ' + storeSettingsMonth(date.month()) + u' ' + QString::number(date.year());
}

std::optional<QDate> QuickOrderDateShortcutsSettings::_dateOf(const Json& element)
{
    const Json& value = json::at(element, "date");
    if (!value.is_string())
        return std::nullopt;
    // Spaces around the text are tolerated, an impossible day is not: "2026-02-30" gives no date.
    // The row then asks for one and the form starts from today.
    const QDate date = QDate::fromString(json::qstr(value.get<std::string>()).trimmed(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QWidget* QuickOrderDateShortcutsSettings::_row(const Json& element, int index)
{
    auto* row = new QWidget(_list);
    row->setObjectName(QStringLiteral("date-shortcut-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->addWidget(settingsIcon(QStringLiteral("event"), row, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(settingsRoleText(json::text(element, "label"), QString(), row, QStringLiteral("date-shortcut-name")));
    const std::optional<QDate> date = _dateOf(element);
    texts->addWidget(settingsRoleText(date ? _frenchDate(*date) : QStringLiteral("Date à préciser"), QStringLiteral("secondary"), row,
                                      QStringLiteral("date-shortcut-date")));
    line->addLayout(texts, 1);
    line->addWidget(_iconButton(QStringLiteral("edit"), QStringLiteral("Modifier"), QStringLiteral("date-shortcut-edit-%1").arg(index),
                                [this, index](WriteHandle write) { return _edit(write, index); }));
    line->addWidget(_iconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                QStringLiteral("date-shortcut-delete-%1").arg(index), [this, index](WriteHandle write) { return _delete(write, index); }));
    return row;
}

QCoro::Task<std::optional<Json>> QuickOrderDateShortcutsSettings::_ask(std::optional<Json> element)
{
    const QString title = element ? QStringLiteral("Modifier la date") : QStringLiteral("Ajouter une date");
    // The form and its buttons are made together: the dialog receives the buttons through
    // actions(), while their presses stay handled by the form. Only closeWith() brings back an
    // element; without one, _edit() writes nothing.
    std::function<QWidget*(FocusRoute*)> builder = [element, title](FocusRoute*) -> QWidget* {
        auto* form = new QuickOrderDateShortcutForm(element);
        auto* dialog = new FocusDialog(title, form, form->actions());
        dialog->setObjectName(QStringLiteral("date-shortcut-dialog"));
        return dialog;
    };
    co_return co_await showCaisseDialog<Json>(std::move(builder), this);
}

QuickOrderDateShortcutForm::QuickOrderDateShortcutForm(const std::optional<Json>& element, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("date-shortcut-form"));
    const std::optional<QDate> date = element ? QuickOrderDateShortcutsSettings::_dateOf(*element) : std::nullopt;
    _date = date.value_or(Clock::now().date());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _label = new QLineEdit(this);
    _label->setObjectName(QStringLiteral("date-shortcut-label"));
    _label->setPlaceholderText(QStringLiteral("Nom (ex. Noël)"));
    _label->setMaxLength(kLabelLength);
    if (element)
        _label->setText(json::text(*element, "label"));
    column->addWidget(settingsRoleText(QStringLiteral("Nom (ex. Noël)"), QStringLiteral("label"), this));
    column->addWidget(_label);
    _dateButton = settingsButton(QStringLiteral("Date : ") + QuickOrderDateShortcutsSettings::_frenchDate(_date),
                                 QStringLiteral("date-shortcut-pick-date"), QString(), this);
    tiskrelSetButtonIcon(_dateButton, QStringLiteral("event"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_dateButton, &QPushButton::clicked, this, [this] { launch(this, _pick()); });
    column->addWidget(_dateButton, 0, Qt::AlignLeft);
    _cancel = settingsButton(QStringLiteral("Annuler"), QStringLiteral("date-shortcut-cancel"), QStringLiteral("text"), this);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _save = settingsButton(QStringLiteral("Enregistrer"), QStringLiteral("date-shortcut-save"), QStringLiteral("filled"), this);
    connect(_save, &QPushButton::clicked, this, [this] { _confirm(); });
    // Waits for the next turn of the event loop, when the dialog has been put together around the
    // form. With _label as context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, _label, [label = _label] { label->setFocus(); });
}

// From any day of 2026 the last choice is 31 December 2031. It is worked out from the clock at
// each opening of the picker, so it moves with the years.
QDate QuickOrderDateShortcutForm::lastDate() { return {Clock::now().date().year() + 5, 12, 31}; }

QCoro::Task<void> QuickOrderDateShortcutForm::_pick()
{
    // Leaving the picker without a choice keeps the date already there.
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, _date, firstDate(), lastDate()));
    if (!picked)
        co_return;
    _date = *picked;
    _dateButton->setText(QStringLiteral("Date : ") + QuickOrderDateShortcutsSettings::_frenchDate(_date));
}

void QuickOrderDateShortcutForm::_confirm()
{
    // A name of spaces alone does nothing, and the dialog stays open.
    const QString label = _label->text().trimmed();
    if (label.isEmpty())
        return;
    // Built anew with these two members, not from the element being edited. The date is written in
    // the ISO form that _dateOf() reads back.
    Json element = Json::object();
    element["label"] = json::str(label);
    element["date"] = json::str(_date.toString(QStringLiteral("yyyy-MM-dd")));
    if (FocusRoute* route = FocusRoute::of(this))
        route->closeWith(element);
}

// Delivery points.

QuickOrderDeliveryPointsSettings::QuickOrderDeliveryPointsSettings(std::shared_ptr<const BusinessSettingsService> service, QString path,
                                                                   QString title, Json fallback, QWidget* parent)
    : QuickOrderListSettings(std::move(service), std::move(path), std::move(title), std::move(fallback), "delivery_points", parent)
{
    setObjectName(QStringLiteral("delivery-points-settings"));
    _add->setObjectName(QStringLiteral("delivery-point-add"));
    _intro->setText(QStringLiteral("Proposés quand le vendeur coche « Livraison » en prise de commande ; le point choisi est imprimé sur "
                                   "le ticket."));
    _redraw();
}

QWidget* QuickOrderDeliveryPointsSettings::_row(const Json& element, int index)
{
    auto* row = new QWidget(_list);
    row->setObjectName(QStringLiteral("delivery-point-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->addWidget(settingsIcon(QStringLiteral("local_shipping"), row, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(settingsRoleText(json::text(element, "label"), QString(), row, QStringLiteral("delivery-point-name")));
    const QString address = json::text(element, "address");
    if (!address.isEmpty())
        texts->addWidget(settingsRoleText(address, QStringLiteral("secondary"), row, QStringLiteral("delivery-point-place")));
    line->addLayout(texts, 1);
    line->addWidget(_iconButton(QStringLiteral("edit"), QStringLiteral("Modifier"), QStringLiteral("delivery-point-edit-%1").arg(index),
                                [this, index](WriteHandle write) { return _edit(write, index); }));
    line->addWidget(_iconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                                QStringLiteral("delivery-point-delete-%1").arg(index), [this, index](WriteHandle write) { return _delete(write, index); }));
    return row;
}

QCoro::Task<std::optional<Json>> QuickOrderDeliveryPointsSettings::_ask(std::optional<Json> element)
{
    const QString title = element ? QStringLiteral("Modifier le point") : QStringLiteral("Ajouter un point");
    std::function<QWidget*(FocusRoute*)> builder = [element, title](FocusRoute*) -> QWidget* {
        auto* form = new _DeliveryPointDialog(element);
        auto* dialog = new FocusDialog(title, form, form->actions());
        dialog->setObjectName(QStringLiteral("delivery-point-dialog"));
        return dialog;
    };
    co_return co_await showCaisseDialog<Json>(std::move(builder), this);
}

QuickOrderDeliveryPointsSettings::_DeliveryPointDialog::_DeliveryPointDialog(const std::optional<Json>& element, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("delivery-point-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _label = new QLineEdit(this);
    _label->setObjectName(QStringLiteral("delivery-point-label"));
    _label->setMaxLength(kLabelLength);
    _address = new QLineEdit(this);
    _address->setObjectName(QStringLiteral("delivery-point-address"));
    _address->setMaxLength(kAddressLength);
    if (element) {
        _label->setText(json::text(*element, "label"));
        _address->setText(json::text(*element, "address"));
    }
    column->addWidget(settingsRoleText(QStringLiteral("Nom (ex. Marché du samedi)"), QStringLiteral("label"), this));
    column->addWidget(_label);
    column->addWidget(settingsRoleText(QStringLiteral("Adresse (facultative)"), QStringLiteral("label"), this));
    column->addWidget(_address);
    _cancel = settingsButton(QStringLiteral("Annuler"), QStringLiteral("delivery-point-cancel"), QStringLiteral("text"), this);
    QObject::connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _save = settingsButton(QStringLiteral("Enregistrer"), QStringLiteral("delivery-point-save"), QStringLiteral("filled"), this);
    QObject::connect(_save, &QPushButton::clicked, this, [this] {
        // No result means a blank name: the press is ignored and the dialog stays open for it to
        // be filled in.
        const std::optional<Json> point = _result();
        if (!point)
            return;
        if (FocusRoute* route = FocusRoute::of(this))
            route->closeWith(*point);
    });
    QTimer::singleShot(0, _label, [label = _label] { label->setFocus(); });
}

std::optional<Json> QuickOrderDeliveryPointsSettings::_DeliveryPointDialog::_result() const
{
    const QString label = _label->text().trimmed();
    if (label.isEmpty())
        return std::nullopt;
    Json point = Json::object();
    point["label"] = json::str(label);
    // A blank address is left out, not stored as an empty text. " Marché " with an address of
    // spaces gives {"label": "Marché"}, and the row then has no second line.
    const QString address = _address->text().trimmed();
    if (!address.isEmpty())
        point["address"] = json::str(address);
    return point;
}
