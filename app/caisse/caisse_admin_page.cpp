/*
 * Builds the back-office screens of the tills: a list or a form for the chosen CaisseSection, the
 * list of stores leading to their own settings, and the dialogs for a new till and a seller's
 * objective. The view's constructor picks the card and gives it callbacks that load the entries,
 * draw a row and, for tills, create one. Loads unwrap the answer's "data" in small coroutines,
 * rows are drawn straight from that Json, and a row's write ends by calling the reload it was
 * handed. The callbacks share one settings service through copies of a shared_ptr. Widgets are
 * held by QPointer across a co_await and tested again before use, since the user may leave while a
 * request runs.
 */
#include "caisse/caisse_admin_page.h"

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/back_office/caisse_back_office_service.h"
#include "caisse/store_caisse_settings.h"
#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_controls.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/settings_kit/settings_paths.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <functional>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using Service = std::shared_ptr<const BusinessSettingsService>;

// The request comes by value, so the task lives in this coroutine's frame until its answer is
// read. Serves the lists whose entries sit directly under "data": tills, stock outbox, stores.
QCoro::Task<QList<Json>> caisseAdminList(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return settingsList(json::at(answer, "data"));
}

// Sellers sit one level deeper than the other lists, under "data" then "sellers", so
// caisseAdminList cannot read them. The month's figures come with each seller and are what
// _objectiveLine and _objectiveShare read.
QCoro::Task<QList<Json>> caisseAdminSellers(Service service)
{
    QCoro::Task<Json> request = CaisseBackOfficeService(service).objectives();
    const Json data = settingsDataObject(co_await std::move(request));
    co_return settingsList(json::at(data, "sellers"));
}

// The form does not receive the raw answer: _settingsDocument first merges the company's groups
// over the effective ones and adds the choices of sending methods. The path used here must stay
// the one caisseAdminSettingsSave writes to.
QCoro::Task<Json> caisseAdminSettingsLoad(Service service)
{
    QCoro::Task<Json> request = CaisseBackOfficeService(service).tillSettings(CaisseBackOfficeService::companySettingsPath());
    const Json data = settingsDataObject(co_await std::move(request));
    co_return CaisseSectionView::_settingsDocument(data);
}

// The form's values are stripped of their nulls by _cleanCaisseSettings before they leave, so a
// field without a value is absent from the request rather than sent as null.
QCoro::Task<void> caisseAdminSettingsSave(WriteHandle write, Service service, Json values)
{
    QCoro::Task<Json> saving = CaisseBackOfficeService(service).saveTillSettings(write, CaisseBackOfficeService::companySettingsPath(),
                                                                                  _cleanCaisseSettings(values));
    co_await std::move(saving);
}

// Its failure is told by the switch's press.
QCoro::Task<void> caisseAdminTillSwitch(WriteHandle write, QPointer<QWidget> context, Service service, QString id, bool active,
                                        std::function<void()> reload)
{
    // Only "active" is sent; the till's name and store are not part of this write.
    Json body = Json::object();
    body["active"] = active;
    QCoro::Task<Json> saving = CaisseBackOfficeService(service).updateTill(write, id, body);
    co_await std::move(saving);
    // Reached only when the write succeeded, since a failure throws out of the co_await above. The
    // list may have been destroyed meanwhile, and reload belongs to it, hence the test.
    if (context)
        reload();
}

// Asks for the amount, then saves it, all within one press. Cancelling the dialog ends it here
// with no request and no reload.
QCoro::Task<void> caisseAdminObjectiveEdit(WriteHandle write, QPointer<QWidget> context, Service service, Json seller, std::function<void()> reload)
{
    const std::optional<qint64> target = json::intOf(json::at(seller, "target_minor"));
    // The current target prefills the dialog; a seller with no readable target starts with an
    // empty field.
    const std::optional<qint64> value = co_await _askObjective(context, json::text(seller, "name"), target);
    // Two separate cases stop here: no value means the dialog was closed without saving, and a
    // null context means the list went away while it was open.
    if (!value || !context)
        co_return;
    Json objective = Json::object();
    objective["keycloak_id"] = json::at(seller, "keycloak_id");
    // CaisseObjectiveForm::_read gives -1 for an empty field, which must become null here to
    // remove the objective. "1500,50" arrives as 150050 and is sent as is; an empty field arrives
    // as -1 and is sent as null, never as minus one cent.
    objective["target_minor"] = *value == -1 ? Json(nullptr) : Json(*value);
    // The endpoint takes a list of objectives for a month; this sends a list of one, so the other
    // sellers are not named in the request.
    QCoro::Task<Json> saving = CaisseBackOfficeService(service).saveObjectives(write, _currentMonth(), Json::array({objective}));
    co_await settingsWritten(context, std::move(saving), QStringLiteral("Objectif enregistré."));
    // Tested a second time because the save is another suspension during which the list can be
    // destroyed.
    if (context)
        reload();
}

// Asks for one outbox entry to be sent again, then reloads so that the row reflects its new state
// or disappears. The id is a copy held by the coroutine, so it stays valid if the row is deleted
// while the retry runs.
QCoro::Task<void> caisseAdminRetry(WriteHandle write, QPointer<QWidget> context, Service service, QString id, std::function<void()> reload)
{
    QCoro::Task<Json> retrying = CaisseBackOfficeService(service).retryStockOutbox(write, id);
    co_await settingsWritten(context, std::move(retrying), QStringLiteral("Transmission relancée."));
    if (context)
        reload();
}

// "1234,56": cents with two decimals and a decimal comma.
QString caisseAdminAmount(qint64 cents)
{
    // The sign is written apart because integer division would lose it on small amounts: -5 / 100
    // is 0. With the absolute value, -5 gives "-", "0" and "05", so "-0,05".
    const qint64 whole = std::llabs(cents);
    // The cents are padded to two digits: 1205 gives "12,05", where an unpadded remainder would
    // give "12,5", a different amount.
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(whole / 100) + u',' +
           QStringLiteral("%1").arg(whole % 100, 2, 10, QLatin1Char('0'));
}

// Draws one till as a switch line. The switch itself runs the write, so there is no separate press
// to wire, and the row keeps only the id, not the whole till.
QWidget* caisseAdminTillRow(QWidget* context, const Json& till, std::function<void()> reload, Service service)
{
    const QString id = settingsValueText(json::at(till, "id"));
    QPointer<QWidget> owner(context);
    // This lambda is not a coroutine: it passes its captures by value to caisseAdminTillSwitch,
    // whose frame then owns them. Turning the lambda itself into a coroutine would tie the
    // captures to the lambda's lifetime, and a reload can delete the row during the write.
    SettingsSwitchLine::Write write = [owner, service, id, reload](WriteHandle handle, bool on) {
        return caisseAdminTillSwitch(handle, owner, service, id, on, reload);
    };
    // When the outcome of the write is unknown, the list is loaded again, so the switch shows what
    // the backend holds and not what was asked.
    auto* row = SettingsSwitchLine::writing(json::text(till, "name"), json::text(till, "store_name"), std::move(write),
                                            {.unknown = AfterUnknown::reloadStarted(reload)});
    row->setObjectName(QStringLiteral("caisse-till-row"));
    row->setContentsMargins(0, 8, 0, 8);
    // Only a JSON true turns the switch on; an absent, null or numeric "active" shows the till as
    // off.
    row->setValue(json::at(till, "active") == Json(true));
    return row;
}

// Draws a seller with the month's progress and an edit button. The whole seller object is captured
// for the edit, which needs the name, the "keycloak_id" and the current target.
QWidget* caisseAdminSellerRow(QWidget* context, const Json& seller, std::function<void()> reload, Service service)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("caisse-objective-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(settingsRoleText(json::text(seller, "name"), QString(), row, QStringLiteral("caisse-objective-name")));
    texts->addWidget(settingsRoleText(CaisseSectionView::_objectiveLine(seller), QStringLiteral("secondary"), row,
                                      QStringLiteral("caisse-objective-line")));
    // A seller whose progress is not a number gets no bar at all, which keeps "nothing known"
    // distinct from a bar at zero.
    if (const std::optional<double> share = CaisseSectionView::_objectiveShare(seller)) {
        auto* bar = new QProgressBar(row);
        bar->setObjectName(QStringLiteral("caisse-objective-bar"));
        // A thousand steps keep a tenth of a percent visible: a progress of 45.6 becomes a share
        // of 0.456 and a value of 456. The bar stops at 1000 even when the text above shows more
        // than 100 %.
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(checked::rounded(*share * 1000).value_or(0)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        texts->addWidget(bar);
    }
    line->addLayout(texts, 1);
    QPushButton* edit = settingsIconButton(QStringLiteral("edit"), QStringLiteral("Modifier l’objectif"),
                                           QStringLiteral("caisse-objective-edit"), row);
    // Weak, because the dialog and the save both suspend and the list may be gone when they end.
    QPointer<QWidget> owner(context);
    // The question and the save are one press: the objective is put whole,
    // and an unknown outcome reads the list again before it is offered.
    onPressRun(edit, row,
               [owner, service, seller, reload](WriteHandle write) { return caisseAdminObjectiveEdit(write, owner, service, seller, reload); },
               {.unknown = AfterUnknown::reloadStarted(reload)});
    line->addWidget(edit, 0, Qt::AlignVCenter);
    return row;
}

// Draws one sale whose stock movement is still waiting, with a button to send it again. A missing
// ticket number shows a dash, so the title never ends on a bare "Ticket ".
QWidget* caisseAdminOutboxRow(QWidget* context, const Json& entry, std::function<void()> reload, Service service)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("caisse-outbox-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    const QString number = json::text(entry, "document_number");
    texts->addWidget(settingsRoleText(QStringLiteral("Ticket ") + (number.isEmpty() ? QStringLiteral("—") : number), QString(), row,
                                      QStringLiteral("caisse-outbox-title")));
    texts->addWidget(settingsRoleText(CaisseSectionView::_outboxLine(entry), QStringLiteral("secondary"), row,
                                      QStringLiteral("caisse-outbox-line")));
    line->addLayout(texts, 1);
    auto* retry = new QPushButton(QStringLiteral("Rejouer"), row);
    retry->setObjectName(QStringLiteral("caisse-outbox-retry"));
    TiskrelTheme::setVariant(retry, QStringLiteral("text"));
    // The same text identifies the entry in the request and in the press's key, so two entries
    // have separate presses and a redrawn row finds its own again.
    const QString id = settingsValueText(json::at(entry, "id"));
    QPointer<QWidget> owner(context);
    // Unanswered, the outbox is read again: an entry sent since has left
    // it, one still waiting shows its state before it is offered again.
    // The entry's press is named on the list: a row drawn again while its
    // retry runs (the list read again) comes busy, and sends nothing.
    onPressRun(retry, context,
               [owner, service, id, reload](WriteHandle write) { return caisseAdminRetry(write, owner, service, id, reload); },
               {.unknown = AfterUnknown::reloadStarted(reload), .key = QStringLiteral("caisse-outbox-retry-") + id});
    line->addWidget(retry, 0, Qt::AlignVCenter);
    return row;
}

// The row is itself a flat button holding labels, so the whole line can be clicked. It writes
// nothing, which is why the list's reload is not passed to it.
QWidget* caisseAdminStoreRow(QWidget* context, const Json& store, Service service)
{
    const QString id = settingsValueText(json::at(store, "id"));
    const QString name = json::text(store, "name");
    auto* row = new QPushButton();
    row->setObjectName(QStringLiteral("store-settings-") + id);
    row->setFlat(true);
    gestionSettingsRowHeight(row);
    auto* line = new QHBoxLayout(row);
    line->addWidget(settingsIcon(QStringLiteral("storefront"), row, context));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(settingsRoleText(name, QString(), row));
    texts->addWidget(settingsRoleText(QStringLiteral("Imprimante, tickets de commande, affichage"), QStringLiteral("secondary"), row));
    line->addLayout(texts, 1);
    auto* chevron = new QLabel(row);
    chevron->setPixmap(materialPixmap(QStringLiteral("chevron_right"), 22, TiskrelTheme::colors(context).onSurfaceVariant));
    line->addWidget(chevron);
    // Without this the labels could take the mouse and clicks on the text or icons might not reach
    // the button. It must come after the last label is added, since findChildren sees only those
    // that exist now.
    for (QLabel* label : row->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<QWidget> owner(context);
    // The settings page is built on the click, not with the row, so listing the stores does not
    // create a page for each. The id and name are copies, and the connection ends with the row.
    QObject::connect(row, &QPushButton::clicked, row, [owner, service, id, name] {
        if (!owner)
            return;
        settingsPushPage(owner, new StoreCaisseSettingsPage(service, id, name));
    });
    return row;
}

// Wraps a section so that it scrolls when it is taller than the page. The scroll area takes
// ownership of the inner widget, and through the layout of the content.
QWidget* caisseAdminScrolling(QWidget* content)
{
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 0, 16, 16);
    column->addWidget(content);
    // Takes up the spare height, so a short list stays at the top instead of being stretched over
    // the page.
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

} // namespace

QString caisseSectionLabel(CaisseSection section)
{
    // No default case, so a compiler that checks enum switches can point out a section added
    // without a label. The empty text after the switch covers a value outside the enumerators.
    switch (section) {
    case CaisseSection::tills:
        return QStringLiteral("Postes de caisse");
    case CaisseSection::objectives:
        return QStringLiteral("Objectifs des vendeurs");
    case CaisseSection::stockOutbox:
        return QStringLiteral("Ventes en attente de stock");
    case CaisseSection::settings:
        return QStringLiteral("Paramètres");
    }
    return {};
}

// Gives the name of the section's Material icon, which CaisseAdminPage shows beside its title.
// Keep it in step with caisseSectionLabel when adding a section.
QString caisseSectionIcon(CaisseSection section)
{
    switch (section) {
    case CaisseSection::tills:
        return QStringLiteral("point_of_sale");
    case CaisseSection::objectives:
        return QStringLiteral("flag");
    case CaisseSection::stockOutbox:
        return QStringLiteral("sync_problem");
    case CaisseSection::settings:
        return QStringLiteral("tune");
    }
    return {};
}

// Turns a section's name from text into the enum. The match is exact and case-sensitive:
// "stockOutbox" is found, "stockoutbox" gives nothing, and the caller decides what to do without a
// section.
std::optional<CaisseSection> caisseSectionNamed(const QString& name)
{
    if (name == u"tills")
        return CaisseSection::tills;
    if (name == u"objectives")
        return CaisseSection::objectives;
    if (name == u"stockOutbox")
        return CaisseSection::stockOutbox;
    if (name == u"settings")
        return CaisseSection::settings;
    return std::nullopt;
}

// Builds the content once for the given section; there is no later switch to another one. A null
// service is replaced by a new one, so the callbacks below can rely on having one.
CaisseSectionView::CaisseSectionView(std::shared_ptr<const BusinessSettingsService> service, CaisseSection section, QWidget* parent)
    : QWidget(parent), _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>()), _section(section)
{
    setObjectName(QStringLiteral("caisse-section-view"));
    // Copied from the member because the parameter may have been moved from. The callbacks capture
    // this copy and not the view, so a load still running after the view is destroyed keeps its
    // service alive.
    const Service shared = _service;
    switch (section) {
    // The only section whose card is given a create function, createCaisseTill, together with the
    // label of its button.
    case CaisseSection::tills:
        _content = new SettingsListCard(
            QStringLiteral("Postes de caisse"), QString(), [shared] { return caisseAdminList(CaisseBackOfficeService(shared).tills()); },
            [shared](QWidget* context, const Json& till, std::function<void()> reload) {
                return caisseAdminTillRow(context, till, std::move(reload), shared);
            },
            [shared](QWidget* context) { return createCaisseTill(context, shared); }, QStringLiteral("Nouveau poste"),
            QStringLiteral("Aucun élément."));
        break;
    // Sellers are not created here, so the create function and its label are left empty; a row can
    // only change its objective.
    case CaisseSection::objectives:
        _content = new SettingsListCard(
            QStringLiteral("Objectifs du mois"),
            QStringLiteral("Chiffre d’affaires HTVA visé par vendeur ce mois-ci ; le réalisé vient des ventes en caisse."),
            [shared] { return caisseAdminSellers(shared); },
            [shared](QWidget* context, const Json& seller, std::function<void()> reload) {
                return caisseAdminSellerRow(context, seller, std::move(reload), shared);
            },
            {}, QString(), QStringLiteral("Aucun élément."));
        break;
    // Entries are not added by hand either: the card lists what still waits and each row offers
    // only the retry.
    case CaisseSection::stockOutbox:
        _content = new SettingsListCard(
            QStringLiteral("Ventes en attente de stock"), QStringLiteral("Ventes dont le mouvement de stock n’a pas encore été transmis."),
            [shared] { return caisseAdminList(CaisseBackOfficeService(shared).stockOutbox()); },
            [shared](QWidget* context, const Json& entry, std::function<void()> reload) {
                return caisseAdminOutboxRow(context, entry, std::move(reload), shared);
            },
            {}, QString(), QStringLiteral("Aucune vente en attente."));
        break;
    // The one section that is a form rather than a list: it loads a single document and saves it
    // back, with the fields from _settingsFields. The braces around the case are needed for the
    // local variable.
    case CaisseSection::settings: {
        auto* form = new SettingsForm(
            QStringLiteral("Réglages des caisses (société)"),
            QStringLiteral("Valeurs par défaut de tous les postes ; chaque caisse peut les surcharger."), _settingsFields(),
            [shared] { return caisseAdminSettingsLoad(shared); },
            [shared](WriteHandle write, Json values) { return caisseAdminSettingsSave(write, shared, std::move(values)); }, {}, true);
        _content = form;
        break;
    }
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_content);
}

// Describes the company form. Each key is a path of group and member, so "printer.port" is the
// "port" member of the "printer" group, the same two levels that _cleanCaisseSettings walks.
QList<SettingsField> CaisseSectionView::_settingsFields()
{
    const auto field = [](const char* key, const QString& label, SettingsFieldType type, SettingsOptions options = {},
                          const QString& hint = {}) { return SettingsField{QString::fromLatin1(key), label, type, std::move(options), hint}; };
    using T = SettingsFieldType;
    // The select for "ticket.auto_send_method_id" has no choices here because they depend on the
    // company's sending methods; _settingsDocument supplies them under "_options" with the very
    // same key. Renaming the key means changing both places.
    return {
        field("ticket.auto_send_mode", QStringLiteral("Envoi automatique du ticket"), T::select,
              {{QStringLiteral("legacy"), QStringLiteral("Conserver le réglage SMS historique")},
               {QStringLiteral("selected"), QStringLiteral("Utiliser une méthode d’envoi choisie")},
               {QStringLiteral("disabled"), QStringLiteral("Aucun envoi automatique")}},
              QStringLiteral("Le mode historique reste actif tant qu’aucune méthode n’est choisie explicitement.")),
        field("ticket.auto_send_method_id", QStringLiteral("Méthode d’envoi automatique"), T::select, {},
              QStringLiteral("Seules les méthodes actives sont proposées.")),
        field("quick_order.ticket_copies", QStringLiteral("Tickets imprimés par commande"), T::integer, {},
              QStringLiteral("0 à 5 ; 0 = aucun ticket automatique.")),
        field("quick_order.show_prices", QStringLiteral("Afficher les prix sur le ticket de commande"), T::toggle, {},
              QStringLiteral("Les prix restent toujours enregistrés dans Gestion.")),
        field("quick_order.quantity_rules", QStringLiteral("Minimum et multiple des fiches produit"), T::select,
              {{QStringLiteral("off"), QStringLiteral("Ignorer")},
               {QStringLiteral("guide"), QStringLiteral("Guider la saisie")},
               {QStringLiteral("enforce"), QStringLiteral("Imposer")}},
              QStringLiteral("Guider : les boutons + et − suivent la fiche. Imposer : une quantité hors règle bloque la commande.")),
        field("display.price_mode", QStringLiteral("Affichage des prix"), T::select,
              {{QStringLiteral("ttc"), QStringLiteral("TTC")}, {QStringLiteral("ht"), QStringLiteral("HT")}}),
        field("display.show_reference", QStringLiteral("Afficher la référence sur les cartes produit"), T::toggle),
        field("display.sort_by_best_sellers", QStringLiteral("Trier par meilleures ventes"), T::toggle),
        field("stock.block_sale_without_stock", QStringLiteral("Bloquer la vente sans stock"), T::toggle),
        field("shift.require_variance_note", QStringLiteral("Justifier un écart de caisse"), T::toggle),
        field("printer.enabled", QStringLiteral("Imprimante de tickets"), T::toggle),
        field("printer.host", QStringLiteral("Adresse de l’imprimante"), T::text),
        field("printer.port", QStringLiteral("Port de l’imprimante"), T::integer),
        field("printer.auto_print", QStringLiteral("Impression automatique du ticket"), T::toggle),
        field("printer.open_drawer_on_cash", QStringLiteral("Ouvrir le tiroir en espèces"), T::toggle),
    };
}

// Builds what the form shows from three parts of the answer: the effective settings as a base, the
// company's own settings over them, and the sending methods as choices.
Json CaisseSectionView::_settingsDocument(const Json& data)
{
    // Groups are replaced, not merged member by member. If the effective "display" has
    // "price_mode" and "show_reference" but the company's own "display" has only "price_mode", the
    // result holds only "price_mode".
    const Json own = settingsMap(json::at(data, "settings"));
    Json values = settingsMap(json::at(data, "effective_settings"));
    // The company's own groups are shown whole.
    for (const auto& [group, value] : own.items())
        values[group] = value;
    // Maps a method's id, as text, to "name · channel". Only methods whose "active" is a JSON true
    // are offered, and an answer without a list of methods leaves this empty.
    Json choices = Json::object();
    const Json& methods = json::at(data, "sending_methods");
    if (methods.is_array())
        for (const Json& method : methods)
            if (method.is_object() && json::at(method, "active") == Json(true))
                choices[json::str(settingsValueText(json::at(method, "id")))] =
                    json::str(json::text(method, "name") + QStringLiteral(" · ") + json::text(method, "channel"));
    // A stored method that is no longer active would otherwise be missing from the choices. With
    // methods 3 and 5 active and 7 stored, a third choice labelled as unavailable is added for 7,
    // so the form can still show the stored value.
    const QString stored = settingsValueText(readPath(values, QStringLiteral("ticket.auto_send_method_id")));
    if (!stored.isEmpty() && !choices.contains(json::str(stored)))
        choices[json::str(stored)] = json::str(QStringLiteral("Méthode sélectionnée indisponible · ") + stored);
    Json options = Json::object();
    options["ticket.auto_send_method_id"] = std::move(choices);
    values["_options"] = std::move(options);
    return values;
}

// Composes "achieved / target (progress %)". An unreadable achieved amount counts as 0, while a
// missing target is said in words, since no objective is not an objective of zero.
QString CaisseSectionView::_objectiveLine(const Json& seller)
{
    QString line = QStringLiteral("Réalisé ") + _euros(json::intOf(json::at(seller, "achieved_minor")).value_or(0));
    const std::optional<qint64> target = json::intOf(json::at(seller, "target_minor"));
    line += target ? QStringLiteral(" / ") + _euros(*target) : QStringLiteral(" · pas d’objectif");
    const Json& progress = json::at(seller, "progress");
    // The percentage is the backend's own figure to one decimal, not worked out here from the two
    // amounts, and it is left out when it is not a number.
    if (progress.is_number())
        line += QStringLiteral(" (") + figures::withUnit(figures::fixed(progress.get<double>(), 1), QStringLiteral("%")) + u')';
    return line;
}

// Turns a percentage into a share for the bar, held between 0 and 1: 62.5 gives 0.625, 130 gives
// 1.0 and -5 gives 0.0. No number gives no share, and the row then draws no bar.
std::optional<double> CaisseSectionView::_objectiveShare(const Json& seller)
{
    const Json& progress = json::at(seller, "progress");
    if (!progress.is_number())
        return std::nullopt;
    return std::clamp(progress.get<double>() / 100.0, 0.0, 1.0);
}

// Sums up a waiting sale: 3 lines, 2 attempts and the error "timeout" read "3 ligne(s) · 2
// essai(s) · timeout". A null error adds neither text nor separator.
QString CaisseSectionView::_outboxLine(const Json& entry)
{
    QString line = settingsValueText(json::at(entry, "line_count")) + QStringLiteral(" ligne(s) · ") +
                   settingsValueText(json::at(entry, "attempts")) + QStringLiteral(" essai(s)");
    const Json& error = json::at(entry, "last_error");
    if (!error.is_null())
        line += QStringLiteral(" · ") + settingsValueText(error);
    return line;
}

// Lists the stores, each row opening that store's own till settings. It shares the service rules
// of CaisseSectionView: a null one is replaced, and the callbacks hold a copy rather than this
// widget.
StoreCaisseSettingsList::StoreCaisseSettingsList(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent)
    : QWidget(parent), _service(service ? std::move(service) : std::make_shared<const BusinessSettingsService>())
{
    setObjectName(QStringLiteral("store-caisse-settings-list"));
    const Service shared = _service;
    // The row callback ignores the reload it is given, because a store row only navigates and
    // changes nothing in this list.
    auto* card = new SettingsListCard(
        QStringLiteral("Réglages par magasin"), QString(), [shared] { return caisseAdminList(CaisseBackOfficeService(shared).tillStores()); },
        [shared](QWidget* context, const Json& store, std::function<void()>) { return caisseAdminStoreRow(context, store, shared); }, {},
        QString(), QStringLiteral("Aucun élément."));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
}

// The page around one section: title and icon follow the section, and the view receives the page's
// own service, so both work through the same one.
CaisseAdminPage::CaisseAdminPage(CaisseSection section, QWidget* parent)
    : TiskrelScreenScaffold(caisseSectionLabel(section), nullptr, parent),
      _section(section),
      _service(std::make_shared<const BusinessSettingsService>())
{
    setObjectName(QStringLiteral("caisse-admin-page"));
    setEyebrow(QStringLiteral("Caisse"));
    setIcon(caisseSectionIcon(section));
    // Created without a parent; it gets one when caisseAdminScrolling puts it in the scroll area's
    // layout.
    _view = new CaisseSectionView(_service, section);
    setBody(caisseAdminScrolling(_view));
}

// Loads the stores, asks for a name and a store, then creates the till from within the dialog.
// Returns true only after a till was created; a failed listing, no store, a cancelled dialog or a
// destroyed context all give false.
QCoro::Task<bool> createCaisseTill(QWidget* context, std::shared_ptr<const BusinessSettingsService> service)
{
    QPointer<QWidget> alive(context);
    QList<Json> stores;
    try {
        QCoro::Task<QList<Json>> listing = caisseAdminList(CaisseBackOfficeService(service).stores());
        // Awaited before the dialog opens because the choices of store must be complete when its
        // fields are built.
        stores = co_await std::move(listing);
    } catch (const std::exception& failure) {
        if (alive)
            showSnackBar(context, settingsError(failure));
        co_return false;
    }
    if (!alive)
        co_return false;
    // A till needs a store, so without one the user is told to create it first. This also
    // guarantees that choices.first() below has an element.
    if (stores.isEmpty()) {
        showSnackBar(context, QStringLiteral("Aucun magasin : crée-le d’abord dans Gestion."));
        co_return false;
    }
    SettingsOptions choices;
    for (const Json& store : stores)
        choices.append({settingsValueText(json::at(store, "id")), json::text(store, "name")});
    const QList<SettingsField> fields{
        {QStringLiteral("name"), QStringLiteral("Nom du poste"), SettingsFieldType::text},
        {QStringLiteral("store_uuid"), QStringLiteral("Magasin"), SettingsFieldType::select, choices},
    };
    // The first store in the answer's order is preselected, so with a single store only the name
    // is left to type.
    Json initial = Json::object();
    initial["store_uuid"] = json::str(choices.first().first);
    // The write runs through the dialog, which is given this function instead of returning values
    // to be saved afterwards. The answer's content is dropped: the list is what shows the new
    // till.
    SettingsDialogSave save = [service](WriteHandle write, Json values) {
        return settings_detail::settingsDiscardResult(CaisseBackOfficeService(service).createTill(write, std::move(values)));
    };
    SettingsDialogWrite write{std::move(save), AfterUnknown::notOfferedAgain("a new entry has no key to look it up by; the list reads again once the dialog closes")};
    const std::optional<Json> values =
        co_await showSettingsDialog(context, fields, QStringLiteral("Nouveau poste de caisse"), initial, std::move(write));
    // No values means the dialog ended without a save. The context is tested as well, since the
    // message below needs a living widget.
    if (!values || !alive)
        co_return false;
    showSnackBar(context, QStringLiteral("Poste de caisse créé."));
    co_return true;
}

// The field and buttons of the objective dialog. It closes its route with an amount in cents, or
// with -1 for no objective; cancelling closes it with no value.
CaisseObjectiveForm::CaisseObjectiveForm(std::optional<qint64> current, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("caisse-objective-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(settingsRoleText(QStringLiteral("Chiffre d’affaires HTVA du mois (€)"), QStringLiteral("label"), this));
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("caisse-objective-amount"));
    _field->setPlaceholderText(QStringLiteral("Vide = aucun objectif"));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Written by caisseAdminAmount and not by _euros, so the field holds plain text that _read
    // takes back: 150050 shows "1500,50" and reads as 150050 again.
    if (current)
        _field->setText(caisseAdminAmount(*current));
    column->addWidget(_field);
    // The two buttons are not added to this column; _askObjective passes form->actions() to the
    // dialog separately from the form.
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("caisse-objective-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _save = new QPushButton(QStringLiteral("Enregistrer"), this);
    _save->setObjectName(QStringLiteral("caisse-objective-save"));
    TiskrelTheme::setVariant(_save, QStringLiteral("filled"));
    // Shared by the save button and the Enter key, so both apply the same check.
    const auto confirm = [this] {
        // A text that does not read keeps the dialog open, without a word.
        const std::optional<qint64> value = _read(_field->text());
        if (!value)
            return;
        if (FocusRoute* route = FocusRoute::of(this))
            route->closeWith(*value);
    };
    connect(_save, &QPushButton::clicked, this, confirm);
    connect(_field, &QLineEdit::returnPressed, this, confirm);
    // Deferred to the next turn of the event loop, because the form is not yet placed in its
    // dialog while the constructor runs. With the field as context, the call is dropped if the
    // field is destroyed first.
    QTimer::singleShot(0, _field, [field = _field] { field->setFocus(); });
}

// Three results: an amount in cents, -1 for an empty text, and nothing for a text that is refused.
// A comma or a point is accepted as decimal separator, so "12,5" and "12.5" both give 1250.
std::optional<qint64> CaisseObjectiveForm::_read(const QString& text)
{
    const QString typed = text.trimmed().replace(u',', u'.');
    if (typed.isEmpty())
        return -1;
    const std::optional<exact::Decimal> euros = exact::Decimal::read(typed);
    // Negative amounts must be refused to keep -1 free for "no objective": "-0,01" would otherwise
    // read as -1 cent and erase the target.
    if (!euros || euros->isNegative())
        return std::nullopt;
    return euros->rounded(2);
}

// Shows the form and waits for its result: nothing when cancelled, -1 for an emptied field, else
// cents. The qint64 asked of showCaisseDialog must stay the type the form passes to closeWith.
QCoro::Task<std::optional<qint64>> _askObjective(QWidget* context, QString sellerName, std::optional<qint64> current)
{
    const QString title = QStringLiteral("Objectif de ") + sellerName;
    std::function<QWidget*(FocusRoute*)> builder = [title, current](FocusRoute*) -> QWidget* {
        auto* form = new CaisseObjectiveForm(current);
        return new FocusDialog(title, form, form->actions());
    };
    co_return co_await showCaisseDialog<qint64>(std::move(builder), context);
}

QString _euros(qint64 cents) { return figures::money(cents); }

// Year and two-digit month, the form in which saveObjectives receives its month.
QString _currentMonth() { return Clock::now().toString(QStringLiteral("yyyy-MM")); }

// Keeps only the members that have a value, in groups that still have one. {"printer": {"host":
// null, "port": 1}, "display": {"price_mode": null}} becomes {"printer": {"port": 1}}. False, 0
// and an empty text are values and stay.
Json _cleanCaisseSettings(const Json& values)
{
    Json cleaned = Json::object();
    if (!values.is_object())
        return cleaned;
    for (const auto& [group, members] : values.items()) {
        // Settings live in groups, so a top-level entry that is not an object is dropped. Only the
        // members directly in a group are tested; a null nested deeper stays.
        if (!members.is_object())
            continue;
        Json kept = Json::object();
        for (const auto& [name, value] : members.items())
            if (!value.is_null())
                kept[name] = value;
        // An emptied group is left out entirely, so the request does not carry an empty object for
        // it.
        if (!kept.empty())
            cleaned[group] = std::move(kept);
    }
    return cleaned;
}
