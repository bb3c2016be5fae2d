/*
 * Builds one settings section at a time from a string key and carries its values between the
 * settings service and the widgets on screen. A key goes through _redraw to _build, which pairs a
 * field list with a load and a save coroutine, or returns a list card or a dedicated widget. Loads
 * reshape the service's answer into the text and choices a form shows, and saves turn the edited
 * values back into a request body. List cards change entries through dialogs or row buttons and
 * read the list again after a successful write. The Peppol card, the identity form and the company
 * version are shared state: later steps use them to refresh, scroll or rebuild what is shown.
 */
#include "settings/gestion_settings_panel.h"

#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "settings/documents_designer.h"
#include "settings/gestion_settings_lists.h"
#include "settings/legal_mentions_editor.h"
#include "settings/peppol_readiness_card.h"
#include "core/utils/typed_number.h"
#include "settings/services/gestion_settings_service.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_hub.h"
#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/settings_kit/settings_paths.h"

#include <functional>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

// An empty field sends 0, as it always did; a rate or fee is never negative,
// and the fee is sent in cents.
const typed::Rules kLateRateRules{.decimals = 4, .max = exact::Decimal::of(100), .required = false};
// The two decimals go with scaled(2) in _lateFeeCents and with the b2b_flat_fee_minor key.
// Changing one without the others changes the unit that is sent. No maximum is set here, unlike
// the rate's 100.
const typed::Rules kLateFeeRules{.decimals = 2, .required = false};

} // namespace

namespace {

using FT = SettingsFieldType;

// Takes the hint before the options, the reverse of SettingsField's own order, so that a call with
// a hint and no fixed choices can stop at the hint. A select with fixed choices and no hint passes
// {} in between, as journalNewFields does.
SettingsField gestionField(const char* key, const QString& label, FT type, QString hint = {}, SettingsOptions options = {})
{
    return SettingsField{QString::fromLatin1(key), label, type, std::move(options), std::move(hint)};
}

// Returns a copy, because the reference points into an answer that belongs to the calling
// coroutine and ends with it. Anything but an object throws, so a load fails instead of giving a
// form blank values that could then be saved.
Json gestionData(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw FormatException(QStringLiteral("Réponse des paramètres illisible."));
    return data;
}

// Serves both the select of a new journal and the label of a journal row. A type missing from this
// table cannot be chosen for a new journal, and its rows show the raw key.
const SettingsOptions& gestionDocumentTypes()
{
    static const SettingsOptions types{
        {QStringLiteral("survey"), QStringLiteral("Relevés")},
        {QStringLiteral("quote"), QStringLiteral("Devis")},
        {QStringLiteral("order"), QStringLiteral("Commandes")},
        {QStringLiteral("delivery_note"), QStringLiteral("Bons de livraison")},
        {QStringLiteral("proforma"), QStringLiteral("Factures pro forma")},
        {QStringLiteral("invoice"), QStringLiteral("Factures")},
        {QStringLiteral("credit_note"), QStringLiteral("Avoirs")},
        {QStringLiteral("ticket"), QStringLiteral("Tickets de caisse")},
        {QStringLiteral("supplier_order"), QStringLiteral("Commandes fournisseur")},
        {QStringLiteral("receipt"), QStringLiteral("Reçus")},
        {QStringLiteral("supplier_invoice"), QStringLiteral("Factures fournisseur")},
    };
    return types;
}

// Shared by the dialogs for a new and an existing journal, so both offer the same policies under
// the same keys.
const SettingsOptions& gestionResetPolicies()
{
    static const SettingsOptions policies{
        {QStringLiteral("annual"), QStringLiteral("Chaque année")},
        {QStringLiteral("monthly"), QStringLiteral("Chaque mois")},
        {QStringLiteral("continuous"), QStringLiteral("Jamais (continu)")},
    };
    return policies;
}

// The field keys must match the names that the load coroutines fill and the save coroutines read.
// A key without a branch falls through to the late-fee fields at the end, which is how the
// reminders section gets its form.
QList<SettingsField> gestionFormFields(const QString& key)
{
    if (key == QLatin1String("clients"))
        return {gestionField("manage_resellers", QStringLiteral("Gestion des revendeurs"), FT::toggle,
                             QStringLiteral("Fiche client « Revendeur » et remise, magasins revendeurs, commandes de leurs clients. "
                                            "Décoché, rien n’en parle plus, ni ici ni dans Gestion."))};
    // The choices of portal_quantity_rules are written out here because this section loads through
    // _commercial, which adds no _options.
    if (key == QLatin1String("commercial"))
        return {
            gestionField("auto_generate_delivery_note_on_payment", QStringLiteral("Bon de livraison automatique au paiement"), FT::toggle),
            gestionField("auto_generate_invoice_on_payment", QStringLiteral("Facture automatique au paiement"), FT::toggle),
            gestionField("auto_issue_credit_note_on_cancellation",
                         QStringLiteral("Note de crédit automatique à l’annulation ou au remboursement"), FT::toggle),
            gestionField("auto_reminders_enabled", QStringLiteral("Envoi automatique des relances"), FT::toggle),
            gestionField("portal_quantity_rules", QStringLiteral("Minimum et multiple des fiches dans le Portail"), FT::select,
                         QStringLiteral("Commandes des revendeurs et commandes récurrentes. La prise de commande en magasin se règle "
                                        "par magasin."),
                         {{QStringLiteral("off"), QStringLiteral("Ignorer")},
                          {QStringLiteral("guide"), QStringLiteral("Guider la saisie")},
                          {QStringLiteral("enforce"), QStringLiteral("Imposer")}}),
            gestionField("order_lead_time_hours", QStringLiteral("Délai de commande par défaut (heures)"), FT::integer,
                         QStringLiteral("Temps de préparation avant la livraison. Une fiche produit peut avoir son propre délai. "
                                        "0 = commande possible jusqu’à la veille.")),
        };
    // payment_terms_code has no choices here: they arrive with the loaded values, under _options
    // and the same field key, filled by _generalWithOptions. The same holds for the selects of
    // sending, purchases and quote below, so these sections have to keep that load.
    if (key == QLatin1String("payment_terms"))
        return {gestionField("payment_terms_code", QStringLiteral("Délai de paiement des factures"), FT::select),
                gestionField("payment_terms", QStringLiteral("Mention complémentaire"), FT::multiline,
                             QStringLiteral("Pénalités de retard, escompte…"))};
    if (key == QLatin1String("sending"))
        return {
            gestionField("invoice_email_method_id", QStringLiteral("Méthode d’envoi par e-mail"), FT::select,
                         QStringLiteral("Les méthodes se créent dans Communication › Paramètres.")),
            gestionField("auto_send_invoice_on_issue", QStringLiteral("Envoyer la facture par e-mail à son émission"), FT::toggle),
            gestionField("accountant_forward_enabled", QStringLiteral("Envoyer automatiquement au comptable"), FT::toggle,
                         QStringLiteral("Chaque document part avec son UBL et son PDF, à partir de l’activation.")),
            gestionField("accountant_email", QStringLiteral("Adresse e-mail du comptable"), FT::email),
            gestionField("accountant_forward_frequency", QStringLiteral("Quand envoyer"), FT::select),
            gestionField("accountant_forward_invoices", QStringLiteral("Factures de vente émises"), FT::toggle),
            gestionField("accountant_forward_credit_notes", QStringLiteral("Notes de crédit de vente émises"), FT::toggle),
        };
    if (key == QLatin1String("purchases"))
        return {
            gestionField("accountant_purchases_enabled", QStringLiteral("Envoyer les factures d’achat au comptable"), FT::toggle,
                         QStringLiteral("Toutes les factures et notes de crédit d’achat (Peppol, dépôt, import) partent une fois "
                                        "validées, avec leur PDF et leur XML.")),
            gestionField("accountant_purchases_email", QStringLiteral("Adresse e-mail du comptable pour les achats"), FT::email,
                         QStringLiteral("Vide : l’adresse des ventes (Facturation › Envoi des factures).")),
            gestionField("accountant_purchases_frequency", QStringLiteral("Quand envoyer"), FT::select),
        };
    if (key == QLatin1String("quote"))
        return {gestionField("quote_validity_days", QStringLiteral("Validité des devis (jours)"), FT::integer),
                gestionField("quote_email_method_id", QStringLiteral("Méthode d’envoi par e-mail"), FT::select),
                gestionField("quote_legal_mentions", QStringLiteral("Mentions des devis"), FT::multiline)};
    if (key == QLatin1String("company"))
        return {
            gestionField("document_legal_name", QStringLiteral("Raison sociale"), FT::text),
            gestionField("document_company_number", QStringLiteral("Numéro d’entreprise"), FT::text),
            gestionField("document_vat_number", QStringLiteral("Numéro de TVA"), FT::text),
            gestionField("address_line", QStringLiteral("Adresse"), FT::text),
            gestionField("postal_code", QStringLiteral("Code postal"), FT::text),
            gestionField("city", QStringLiteral("Ville"), FT::text),
            gestionField("country", QStringLiteral("Pays"), FT::text),
            gestionField("email", QStringLiteral("E-mail"), FT::email),
            gestionField("phone", QStringLiteral("Téléphone"), FT::text),
            gestionField("iban", QStringLiteral("IBAN"), FT::iban, QStringLiteral("IBAN — la clé de contrôle est vérifiée.")),
            gestionField("bic", QStringLiteral("BIC"), FT::text),
            gestionField("is_horeca", QStringLiteral("Société Horeca"), FT::toggle,
                         QStringLiteral("Ingrédients, allergènes, DLC, étiquettes et vente au poids ou à la personne sur les produits.")),
        };
    if (key == QLatin1String("peppol"))
        return {gestionField("peppol_participant_id", QStringLiteral("Identifiant Peppol (participant)"), FT::text,
                             QStringLiteral("Vide : repris de l’inscription Peppyrus. Belgique 0208:numéro d’entreprise, France "
                                            "0225:SIREN.")),
                gestionField("peppol_email_copy", QStringLiteral("Envoyer aussi une copie par e-mail"), FT::toggle,
                             QStringLiteral("Chaque envoi Peppol part aussi par e-mail au client, avec l’UBL et le PDF en pièces "
                                            "jointes."))};
    // The rate and the fee are text fields, not numeric ones, so a French figure such as 10,5
    // reaches _lateFeesBody as typed and is read there under the rules at the top.
    return {
        gestionField("late_fees_enabled", QStringLiteral("Réclamer les frais de retard"), FT::toggle),
        gestionField("late_interest_rate", QStringLiteral("Taux d’intérêt annuel (%)"), FT::text,
                     QStringLiteral("Taux légal des transactions commerciales, publié chaque semestre (10,5 % en 2026). Plafond "
                                    "aussi pour les particuliers.")),
        gestionField("b2b_flat_fee", QStringLiteral("Indemnité forfaitaire entreprise (€)"), FT::text,
                     QStringLiteral("40 € par la loi du 2 août 2002.")),
    };
}

// Looks the key up in a short list and falls back to the late-fee title, in step with the
// fall-through of gestionFormFields. A new form key needs an entry in both, or it shows the
// late-fee title or the late-fee fields.
QString gestionFormTitle(const QString& key)
{
    static const QList<QPair<QString, QString>> titles{
        {QStringLiteral("clients"), QStringLiteral("Clients")},
        {QStringLiteral("commercial"), QStringLiteral("Automatismes")},
        {QStringLiteral("payment_terms"), QStringLiteral("Conditions de paiement")},
        {QStringLiteral("sending"), QStringLiteral("Envoi des factures")},
        {QStringLiteral("purchases"), QStringLiteral("Envoi au comptable")},
        {QStringLiteral("quote"), QStringLiteral("Devis")},
        {QStringLiteral("company"), QStringLiteral("Coordonnées de la société")},
        {QStringLiteral("peppol"), QStringLiteral("Identité Peppol")},
    };
    for (const auto& [k, title] : titles)
        if (k == key)
            return title;
    return QStringLiteral("Frais de retard (droit belge)");
}

// Refreshes the readiness card after the save has ended, so the card reads the state with the new
// identity in it. A failed save throws out of the first co_await and skips the refresh. The card
// is held by a QPointer because the section may be replaced while the request runs.
QCoro::Task<void> gestionSaveThenRefresh(WriteHandle write, BusinessSettingsService service, Json values, QPointer<PeppolReadinessCard> card)
{
    co_await GestionSettingsPanel::_saveGeneralClean(write, std::move(service), std::move(values));
    if (card)
        co_await card->refresh();
}

// Turns key and label pairs into one JSON object, the shape placed under _options. An object holds
// one label per key, so if two options share a key the later label wins.
Json gestionChoices(const SettingsOptions& options)
{
    Json map = Json::object();
    for (const auto& [key, label] : options)
        map[json::str(key)] = json::str(label);
    return map;
}

} // namespace

// The picker's entries in display order; the key is the item data and is what _build dispatches
// on. _build also knows keys that are not listed here, such as company, peppol, purchases, quote
// and legal, which are reached by passing the key to the constructor or to setSection.
const QList<GestionSettingsSection>& GestionSettingsPanel::sections()
{
    static const QList<GestionSettingsSection> table{
        {QStringLiteral("payment_terms"), QStringLiteral("Conditions de paiement")},
        {QStringLiteral("quote_types"), QStringLiteral("Types de devis")},
        {QStringLiteral("commercial"), QStringLiteral("Automatismes")},
        {QStringLiteral("clients"), QStringLiteral("Clients")},
        {QStringLiteral("documents"), QStringLiteral("Présentation")},
        {QStringLiteral("sending"), QStringLiteral("Envoi des factures")},
        {QStringLiteral("journals"), QStringLiteral("Journaux")},
        {QStringLiteral("payments"), QStringLiteral("Moyens de paiement")},
        {QStringLiteral("reminders"), QStringLiteral("Relances")},
        {QStringLiteral("tax_rates"), QStringLiteral("Taux de TVA")},
    };
    return table;
}

// Passing a section fixes the panel on it and leaves the picker out; without one it opens on
// commercial, with the picker above. A null service is accepted: _service() fills it in during the
// first _redraw below.
GestionSettingsPanel::GestionSettingsPanel(std::shared_ptr<const BusinessSettingsService> service, std::optional<QString> section,
                                           QWidget* parent)
    : QWidget(parent), _given(std::move(service)), _fixed(section.has_value()), _section(section.value_or(QStringLiteral("commercial")))
{
    setObjectName(QStringLiteral("gestion-settings-panel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(16);
    if (!_fixed) {
        auto* row = new QHBoxLayout();
        row->addWidget(new QLabel(QStringLiteral("Rubrique des paramètres"), this));
        _picker = new QComboBox(this);
        _picker->setObjectName(QStringLiteral("gestion-settings-picker"));
        for (const GestionSettingsSection& entry : sections())
            _picker->addItem(entry.label, entry.key);
        _picker->setCurrentIndex(_picker->findData(_section));
        // Uses activated, which Qt emits for a user's choice and not for setCurrentIndex, so
        // moving the picker from code in setSection does not call setSection again.
        connect(_picker, &QComboBox::activated, this, [this](int index) { setSection(_picker->itemData(index).toString()); });
        row->addWidget(_picker, 1);
        _column->addLayout(row);
    }
    // Comes last because the section is appended to _column and has to land below the picker row.
    _redraw();
}

// Creates a default service on first use and keeps it in _given, so later sections and the company
// page share it. The reference points into _given; code that outlives the call takes a copy, as
// _build and the list methods do.
const BusinessSettingsService& GestionSettingsPanel::_service()
{
    if (!_given)
        _given = std::make_shared<const BusinessSettingsService>(AuthenticatedHttpClient());
    return *_given;
}

// Returns early when the key is already on screen, so choosing the same section again keeps the
// edits in its form. Code that needs the same section built afresh calls _redraw directly, as
// _fillAddressFromVat does.
void GestionSettingsPanel::setSection(const QString& key)
{
    if (key == _section && _content)
        return;
    _section = key;
    // A key missing from sections() gives -1 from findData, and the picker then shows no entry
    // while the section is still built.
    if (_picker)
        _picker->setCurrentIndex(_picker->findData(key));
    _redraw();
}

// Replaces the section on screen by a newly built one. Its values are loaded again, so edits that
// were not saved are lost.
void GestionSettingsPanel::_redraw()
{
    // The old section is hidden and detached at once so the new one can take its place in the
    // layout, but it is destroyed later. The call can come from a press on a button inside that
    // very section, such as the VAT fill, and deleting it here would destroy the button during its
    // own handler.
    if (_content) {
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    _content = _build(_section);
    // This replaces any name the section's outer widget already had. A name that has to last
    // belongs on a child, as with the company form inside its host.
    _content->setObjectName(QStringLiteral("gestion-section-") + _section);
    _column->addWidget(_content);
}

// Maps a key to a new widget without a parent; the addWidget call in _redraw hands it to the
// panel. The form branches differ in the load and save they pair, so a new form key needs that
// choice as well as its fields and title. A key without a branch gets the reminders page.
QWidget* GestionSettingsPanel::_build(const QString& key)
{
    // A copy, captured by value in the lambdas below, because the forms call them after _build has
    // returned.
    const BusinessSettingsService service = _service();
    // This helper runs only while _build does, so it may capture by reference. The load and save
    // functions passed through it live on in the form and must not.
    auto form = [&](const QString& formKey, SettingsForm::Load load, SettingsForm::Save save, QList<QWidget*> actions = {},
                    QString subtitle = {}) {
        return new SettingsForm(gestionFormTitle(formKey), std::move(subtitle), gestionFormFields(formKey), std::move(load),
                                std::move(save), std::move(actions));
    };
    auto saveGeneral = [service](WriteHandle write, Json values) { return _saveGeneral(write, service, std::move(values)); };
    // Turns empty texts into null, where saveGeneral sends them as they are. The sections with
    // loaded choices need this one, since _generalWithOptions uses an empty text as the key for no
    // choice.
    auto saveClean = [service](WriteHandle write, Json values) { return _saveGeneralClean(write, service, std::move(values)); };
    auto withOptions = [service] { return _generalWithOptions(service); };
    auto general = [service] { return _general(service); };

    if (key == QLatin1String("clients"))
        return form(key, general, saveGeneral);
    if (key == QLatin1String("commercial"))
        return form(key, [service] { return _commercial(service); }, saveGeneral);
    if (key == QLatin1String("payment_terms") || key == QLatin1String("sending") || key == QLatin1String("purchases") ||
        key == QLatin1String("quote"))
        return form(key, withOptions, saveClean);
    if (key == QLatin1String("company")) {
        // Keyed by the fill counter: a new version loads the filled values again.
        auto* host = new QWidget();
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 0, 0);
        auto* fill = new QPushButton(QStringLiteral("Remplir depuis la TVA"));
        fill->setObjectName(QStringLiteral("gestion-fill-from-vat"));
        // The press options cover an unknown outcome. When the outcome is known,
        // _fillAddressFromVat redraws the section itself.
        onPressRun(fill, this, [this](WriteHandle write) { return _fillAddressFromVat(write); }, _fillOptions());
        SettingsForm* company = form(key, general, saveGeneral, {fill});
        // The counter goes up after a fill, so the rebuilt form gets a different name, for
        // instance company-4 after company-3.
        company->setObjectName(QStringLiteral("company-%1").arg(_companyVersion));
        column->addWidget(company);
        _companyHost = host;
        return host;
    }
    if (key == QLatin1String("peppol")) {
        auto* host = new QWidget();
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // The card calls back in two cases: to fix a named check, and to fill the address from the
        // VAT number. The second has no button of this panel behind it, hence the nullptr given to
        // runPress, but it uses the same options as the company form's button.
        auto* card = new PeppolReadinessCard(
            service, [this](QString check) { _fixPeppolCheck(check); }, [this] {
                runPress(nullptr, this, [this](WriteHandle write) { return _fillAddressFromVat(write); }, _fillOptions());
            });
        // Kept as a member so that _fixPeppolCheck, _pushCompanyPage and _fillAddressFromVat can
        // reach the card later.
        _card = card;
        column->addWidget(card);
        const QPointer<PeppolReadinessCard> shown(card);
        // Saves through the variant that sends empty texts as null, so a cleared participant
        // identifier goes out as null. The lambda captures the service and a guarded pointer to
        // the card rather than this, so a save still running does not depend on the panel.
        SettingsForm* identity = form(key, general, [service, shown](WriteHandle write, Json values) {
            return gestionSaveThenRefresh(write, service, std::move(values), shown);
        });
        // Kept for _fixPeppolCheck, which scrolls to this form when the participant check has to
        // be fixed.
        _identityForm = identity;
        column->addWidget(identity);
        return host;
    }
    if (key == QLatin1String("quote_types"))
        return new QuoteTypesPanel(service);
    if (key == QLatin1String("tax_rates"))
        return new TaxRatesPanel(service);
    if (key == QLatin1String("legal"))
        return new LegalMentionsEditor(service);
    if (key == QLatin1String("documents"))
        return new DocumentsDesigner(service);
    if (key == QLatin1String("journals"))
        return _journals();
    if (key == QLatin1String("payments"))
        return _payments();
    // Reached by reminders and by keys without a branch. The helpers have no entry for reminders,
    // so title and fields come from their late-fee fall-through. The form and the list below it
    // both call reminderLevels(), in separate requests: the form takes late_fees from the answer,
    // the list takes data.
    auto* host = new QWidget();
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(form(
        key, [service] { return _lateFees(service); }, [service](WriteHandle write, Json values) { return _saveLateFees(write, service, std::move(values)); },
        {},
        QStringLiteral("Ajoutés aux relances des niveaux qui le prévoient, dans l’e-mail et le PDF. Particulier : jamais de frais au "
                       "premier rappel, puis 14 jours de délai ; indemnité plafonnée (20 € ; 30 € + 10 % au-delà de 150 € ; 65 € + "
                       "5 % au-delà de 500 €, max. 2 000 €).")));
    column->addWidget(_reminders());
    return host;
}

// The service is taken by value so that the coroutine owns it across the co_await, whatever
// happens to the panel meanwhile. The other load and save coroutines follow the same rule.
QCoro::Task<Json> GestionSettingsPanel::_general(BusinessSettingsService service)
{
    const Json answer = co_await GestionSettingsService(std::move(service)).generalSettings();
    co_return gestionData(answer);
}

// Puts 72 hours in place of a null lead time. A stored 0 is left alone, because the field gives it
// a meaning of its own: orders are possible until the day before.
QCoro::Task<Json> GestionSettingsPanel::_commercial(BusinessSettingsService service)
{
    Json data = co_await _general(service);
    if (json::at(data, "order_lead_time_hours").is_null())
        data["order_lead_time_hours"] = 72;
    co_return data;
}

// Gets values and choices from one request: the choices sit in the answer beside data and are
// passed to the form under the extra key _options. The chosen values are turned into texts, since
// option keys are texts and a numeric id would not match them.
QCoro::Task<Json> GestionSettingsPanel::_generalWithOptions(BusinessSettingsService service)
{
    const Json answer = co_await GestionSettingsService(std::move(service)).generalSettings();
    Json data = gestionData(answer);
    // The empty key stands for no choice. _saveGeneralClean turns it back into null when the form
    // is saved.
    SettingsOptions terms{{QString(), QStringLiteral("Non précisé (30 jours, rien d’imprimé)")}};
    // Terms that are not an object are skipped, which leaves just the empty choice. The method
    // list below is stricter: null passes as no methods, but another shape that is not an array
    // fails the load.
    const Json& termOptions = json::at(answer, "payment_terms_options");
    if (termOptions.is_object())
        for (const auto& [key, label] : termOptions.items())
            terms.append({json::qstr(key), settingsValueText(label)});
    SettingsOptions methods{{QString(), QStringLiteral("Méthode par défaut du moteur")}};
    const Json& listed = json::at(answer, "email_methods");
    if (!listed.is_null() && !listed.is_array())
        throw FormatException(QStringLiteral("Liste des méthodes d’envoi illisible."));
    for (const Json& method : settingsList(listed))
        methods.append({settingsValueText(json::at(method, "id")),
                        json::text(method, "name") + QStringLiteral(" · ") + json::text(method, "provider")});
    // Makes each stored id a text and adds an id that is no longer listed as an unavailable
    // method, so the select still has an entry for it. Both selects share the methods list: if
    // both hold an unlisted id 7, the quote pass adds it and the invoice pass finds it there. The
    // loop has to run before gestionChoices copies the list into _options.
    for (const char* key : {"quote_email_method_id", "invoice_email_method_id"}) {
        const QString stored = settingsValueText(json::at(data, key));
        data[key] = json::str(stored);
        if (!stored.isEmpty() && !settingsHasOption(methods, stored))
            methods.append({stored, QStringLiteral("Méthode indisponible · ") + stored});
    }
    data["payment_terms_code"] = json::str(settingsValueText(json::at(data, "payment_terms_code")));
    // The fallback replaces null and nothing else. A null frequency becomes immediate, a stored
    // weekly stays weekly, and a stored empty text stays empty because the second test fails.
    auto orDefault = [&data](const char* key, const char* fallback) {
        const QString value = settingsValueText(json::at(data, key));
        data[key] = value.isEmpty() && json::at(data, key).is_null() ? std::string(fallback) : json::str(value);
    };
    orDefault("portal_quantity_rules", "off");
    orDefault("accountant_forward_frequency", "immediate");
    orDefault("accountant_purchases_frequency", "immediate");
    // The common tail of both frequency lists. They differ in the label of their first entry,
    // whose key immediate must stay equal to the fallback passed to orDefault above.
    const SettingsOptions summaries{{QStringLiteral("daily"), QStringLiteral("Récapitulatif quotidien")},
                                    {QStringLiteral("weekly"), QStringLiteral("Récapitulatif hebdomadaire (lundi)")},
                                    {QStringLiteral("monthly"), QStringLiteral("Récapitulatif mensuel (le 1er)")}};
    Json options = Json::object();
    options["payment_terms_code"] = gestionChoices(terms);
    options["quote_email_method_id"] = gestionChoices(methods);
    options["invoice_email_method_id"] = gestionChoices(methods);
    options["accountant_forward_frequency"] =
        gestionChoices(SettingsOptions{{QStringLiteral("immediate"), QStringLiteral("À chaque document")}} + summaries);
    options["accountant_purchases_frequency"] =
        gestionChoices(SettingsOptions{{QStringLiteral("immediate"), QStringLiteral("À chaque facture validée")}} + summaries);
    data["_options"] = options;
    co_return data;
}

// Reads the fees from the reminder levels answer, while _saveLateFees writes them through the
// general settings under other names: interest_rate is read and late_interest_rate is written.
// When late_fees is null, the form shows the fees switched off with 10,5 and 40,00.
QCoro::Task<Json> GestionSettingsPanel::_lateFees(BusinessSettingsService service)
{
    const Json answer = co_await GestionSettingsService(std::move(service)).reminderLevels();
    const Json& fees = json::at(answer, "late_fees");
    if (!fees.is_null() && !fees.is_object())
        throw FormatException(QStringLiteral("Frais de retard illisibles."));
    Json values = Json::object();
    // Only a JSON true switches the fees on; null or a text such as "true" counts as off.
    values["late_fees_enabled"] = json::at(fees, "enabled") == Json(true);
    const Json& rate = json::at(fees, "interest_rate");
    // Shown as the French figure the kit's reader reads back to the same
    // value ("10,5", "40,00"); a rate that is no number is shown as it came.
    QString rateText = QStringLiteral("10,5");
    if (!rate.is_null()) {
        const std::optional<exact::Decimal> read = exact::Decimal::fromJson(rate);
        rateText = read ? exact::frenchText(*read) : settingsValueText(rate);
    }
    values["late_interest_rate"] = json::str(rateText);
    // The service gives the fee in cents and the form shows euros: 4000 is read as a decimal with
    // two places and shown as 40,00. Null, a text that is no number, or a figure that cannot be
    // rounded to whole cents keeps the default of 4000.
    const Json& minor = json::at(fees, "b2b_flat_fee_minor");
    qint64 cents = 4000;
    if (!minor.is_null())
        if (const std::optional<exact::Decimal> read = exact::Decimal::read(settingsValueText(minor)))
            cents = read->rounded(0).value_or(cents);
    values["b2b_flat_fee"] = json::str(figures::fixed(exact::Decimal::of(cents, 2), 2));
    co_return values;
}

// Leaves empty texts in place, so a cleared company field goes out as an empty text and not as
// null.
QCoro::Task<void> GestionSettingsPanel::_saveGeneral(WriteHandle write, BusinessSettingsService service, Json values)
{
    co_await GestionSettingsService(std::move(service)).saveGeneralSettings(write, std::move(values));
}

// Replaces empty texts by null in the top level of the values; nested values and texts made of
// spaces are left as they are. The loop assigns through the reference and adds or removes no key,
// so the iteration stays valid.
QCoro::Task<void> GestionSettingsPanel::_saveGeneralClean(WriteHandle write, BusinessSettingsService service, Json values)
{
    if (values.is_object())
        for (auto& [key, value] : values.items())
            if (value.is_string() && value.get<std::string>().empty())
                value = nullptr;
    co_await GestionSettingsService(std::move(service)).saveGeneralSettings(write, std::move(values));
}

// Sends a body of its own instead of the form's values, because the two figures are typed texts
// that have to become a number and an amount in cents.
QCoro::Task<void> GestionSettingsPanel::_saveLateFees(WriteHandle write, BusinessSettingsService service, Json values)
{
    // Built before the request, so a refused value sends nothing.
    Json body = _lateFeesBody(values);
    co_await GestionSettingsService(std::move(service)).saveGeneralSettings(write, std::move(body));
}

// An empty optional means the text was refused, not that it was blank: a blank text gives 0
// because the rate is not required. A rate of 120 is above the maximum of 100 in the rules and is
// refused.
std::optional<Json> GestionSettingsPanel::_lateFeeNumber(const QString& text)
{
    const typed::Reading reading = typed::readForJson(text, QStringLiteral("Taux d’intérêt annuel (%)"), kLateRateRules);
    if (!reading.ok())
        return std::nullopt;
    if (reading.isEmpty())
        return Json(0);
    // The figure as typed: "8" goes as 8, not 8.0; "8,5" as 8.5.
    if (reading.value()->decimals() == 0)
        if (const std::optional<qint64> whole = reading.whole())
            return Json(*whole);
    return reading.json();
}

// Converts euros as typed into whole cents: 40 gives 4000 and 12,5 gives 1250. A blank text gives
// a 0 wrapped in an optional, so that _lateFeesBody does not take it for a refusal.
std::optional<qint64> GestionSettingsPanel::_lateFeeCents(const QString& text)
{
    const typed::Reading reading = typed::read(text, QStringLiteral("Indemnité forfaitaire entreprise (€)"), kLateFeeRules);
    if (!reading.ok())
        return std::nullopt;
    return reading.isEmpty() ? std::optional<qint64>(0) : reading.scaled(2);
}

// Checks the rate before the fee, so when both are refused the rate's message is the one shown.
// The two readers give no reason, so a refused text is read a second time for its message; label
// and rules must be the same in both reads. With the fees on, 10,5 and 40,00 become
// late_interest_rate 10.5 and b2b_flat_fee_minor 4000.
Json GestionSettingsPanel::_lateFeesBody(const Json& values)
{
    const QString rateText = json::text(values, "late_interest_rate");
    const std::optional<Json> rate = _lateFeeNumber(rateText);
    if (!rate)
        throw ArgumentError(typed::readForJson(rateText, QStringLiteral("Taux d’intérêt annuel (%)"), kLateRateRules).refusal());
    const QString feeText = json::text(values, "b2b_flat_fee");
    const std::optional<qint64> fee = _lateFeeCents(feeText);
    if (!fee)
        throw ArgumentError(typed::read(feeText, QStringLiteral("Indemnité forfaitaire entreprise (€)"), kLateFeeRules).refusal());
    Json body = Json::object();
    // The toggle does not skip the checks above: a refused rate or fee stops the save even when
    // late fees are switched off.
    body["late_fees_enabled"] = json::at(values, "late_fees_enabled") == Json(true);
    body["late_interest_rate"] = *rate;
    body["b2b_flat_fee_minor"] = *fee;
    return body;
}

// Cuts the aliases at commas, trims them and drops the blank pieces: "cb, , carte " gives cb and
// carte. Repeated aliases are kept. The creation dialog has no active field, so a new method
// starts active and the switch on its row changes that later.
Json GestionSettingsPanel::_paymentPayload(const Json& values)
{
    Json aliases = Json::array();
    for (const QString& piece : json::text(values, "aliases").split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            aliases.push_back(json::str(trimmed));
    }
    Json body = Json::object();
    body["label"] = json::str(json::text(values, "label"));
    body["aliases"] = aliases;
    body["active"] = true;
    return body;
}

// The document type and the establishment code are offered here and not in journalEditFields, so
// the dialogs set them at creation only.
QList<SettingsField> GestionSettingsPanel::journalNewFields()
{
    return {
        gestionField("document_type", QStringLiteral("Type de document"), FT::select, {}, gestionDocumentTypes()),
        gestionField("label", QStringLiteral("Nom"), FT::text),
        gestionField("establishment_code", QStringLiteral("Code (facultatif)"), FT::text),
        gestionField("pattern", QStringLiteral("Format"), FT::text, QStringLiteral("Préfixe et variables de numérotation")),
        gestionField("reset_policy", QStringLiteral("Remise à zéro"), FT::select, {}, gestionResetPolicies()),
        gestionField("is_default", QStringLiteral("Journal par défaut"), FT::toggle),
    };
}

// The edit dialog starts from the row's own item, so these keys have to be the names used in the
// service's journal entries.
QList<SettingsField> GestionSettingsPanel::journalEditFields()
{
    return {
        gestionField("label", QStringLiteral("Nom"), FT::text),
        gestionField("pattern", QStringLiteral("Format"), FT::text),
        gestionField("reset_policy", QStringLiteral("Remise à zéro"), FT::select, {}, gestionResetPolicies()),
        gestionField("active", QStringLiteral("Actif"), FT::toggle),
        gestionField("is_default", QStringLiteral("Journal par défaut"), FT::toggle),
    };
}

QList<SettingsField> GestionSettingsPanel::paymentMethodFields()
{
    return {gestionField("label", QStringLiteral("Nom"), FT::text),
            gestionField("aliases", QStringLiteral("Alias (séparés par des virgules)"), FT::text)};
}

// Used for both new and existing levels, so active is a field here and a new level takes its state
// from the dialog. The tokens in braces are plain text to this panel, which neither replaces nor
// checks them.
QList<SettingsField> GestionSettingsPanel::reminderLevelFields()
{
    return {
        gestionField("level", QStringLiteral("Numéro"), FT::integer),
        gestionField("label", QStringLiteral("Nom"), FT::text),
        gestionField("days_after_due", QStringLiteral("Jours après l’échéance"), FT::integer),
        gestionField("subject_template", QStringLiteral("Objet"), FT::text),
        gestionField("body_template", QStringLiteral("Message"), FT::multiline),
        gestionField("active", QStringLiteral("Actif"), FT::toggle),
        gestionField("auto_send", QStringLiteral("Envoi automatique"), FT::toggle),
        gestionField("charge_fees", QStringLiteral("Réclamer les frais à ce niveau"), FT::toggle,
                     QStringLiteral("Jetons : {frais}, {interets}, {total_du}. Pour un particulier, la loi impose un premier rappel "
                                    "gratuit.")),
        gestionField("sms_enabled", QStringLiteral("Envoyer aussi par SMS"), FT::toggle),
        gestionField("sms_template", QStringLiteral("Texte du SMS"), FT::multiline,
                     QStringLiteral("Envoyé au mobile de la fiche client. Jetons : {client}, {facture}, {societe}, {total_du}, "
                                    "{echeance}. Vide : texte par défaut.")),
    };
}

namespace {

// A dialog whose save step is the write, so a refused write keeps it open;
// the success text once it closed saved.
QCoro::Task<bool> gestionDialogWrite(QWidget* context, QList<SettingsField> fields, QString title, Json initial,
                                     SettingsDialogSave write, QString success, AfterUnknown unknown)
{
    // The dialog can stay open for a long time, and the context may be destroyed meanwhile.
    // Closing without saving and losing the context both give false, which tells gestionThenReload
    // not to reload.
    const QPointer<QWidget> alive(context);
    SettingsDialogWrite dialogWrite{std::move(write), std::move(unknown)};
    const std::optional<Json> saved =
        co_await showSettingsDialog(context, std::move(fields), std::move(title), std::move(initial), std::move(dialogWrite));
    if (!saved || !alive)
        co_return false;
    // An empty success text means no message, which the edit of a reminder level uses.
    if (!success.isEmpty())
        showSnackBar(alive, success);
    co_return true;
}

// A write whose answer is not read. A row whose identifier the service
// refuses fails that write, told like any other.
QCoro::Task<void> gestionWritten(QCoro::Task<Json> write) { co_await std::move(write); }

// Takes the list out of data; the late_fees part of the same answer is read by _lateFees instead.
QCoro::Task<QList<Json>> gestionReminderLevels(GestionSettingsService service)
{
    const Json answer = co_await service.reminderLevels();
    co_return settingsList(json::at(answer, "data"));
}

// Reloads only after an action that ended in true, so a dialog closed without saving causes no new
// request. A QCoro task starts as soon as it is created, so the dialog is already on its way when
// this function is entered.
QCoro::Task<void> gestionThenReload(QWidget* context, QCoro::Task<bool> action, std::function<void()> reload)
{
    const QPointer<QWidget> alive(context);
    const bool done = co_await std::move(action);
    if (done && alive && reload)
        reload();
}

// A row's write, its success told when it has a text, then the list read
// again; a failure goes on to the row's press, which tells it.
QCoro::Task<void> gestionWrittenThenReload(QPointer<QWidget> context, QCoro::Task<Json> write, QString success,
                                           std::function<void()> reload)
{
    co_await settingsWritten(context, std::move(write), std::move(success));
    if (context && reload)
        reload();
}

// Plain text is set explicitly because QLabel otherwise guesses the format, and a journal name or
// pattern that contains markup would be rendered instead of shown as typed. The role becomes the
// object name by which the label can be found.
QLabel* gestionRowText(const QString& text, const QString& role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(role);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Gives the list card three functions: one reads the entries, one builds a row, one opens the
// dialog for a new entry. They hold the service by value because the card calls them after this
// method has returned. _payments and _reminders are built the same way.
QWidget* GestionSettingsPanel::_journals()
{
    const GestionSettingsService service(_service());
    return new SettingsListCard(
        QStringLiteral("Journaux de numérotation"),
        QStringLiteral("Un journal par type de document et par établissement (ex. une boutique)."),
        [service] { return service.journals(); },
        [service](QWidget* context, const Json& item, std::function<void()> reload) -> QWidget* {
            QString type = json::text(item, "document_type");
            // Replaces the type's key by its French label. When nothing matches, the key itself
            // stays and is shown.
            for (const auto& [key, label] : gestionDocumentTypes())
                if (key == type) {
                    type = label;
                    break;
                }
            const bool active = json::at(item, "active") == Json(true);
            // The whole row is one flat button with its labels laid out inside. A QLabel passes on
            // the mouse presses it does not use, so a click on the text still reaches the button.
            auto* row = new QPushButton();
            row->setObjectName(QStringLiteral("gestion-journal-row"));
            row->setFlat(true);
            auto* line = new QHBoxLayout(row);
            line->addWidget(gestionRowText(active ? QStringLiteral("●") : QStringLiteral("⏸"), QStringLiteral("gestion-row-state"), row));
            auto* texts = new QVBoxLayout();
            texts->addWidget(gestionRowText(json::text(item, "label") +
                                                (json::at(item, "is_default") == Json(true) ? QStringLiteral(" (par défaut)") : QString()),
                                            QStringLiteral("gestion-row-title"), row));
            texts->addWidget(gestionRowText(type + QStringLiteral(" · ") + json::text(item, "pattern") + QStringLiteral(" · prochain n° ") +
                                                settingsValueText(json::at(item, "next_number")),
                                            QStringLiteral("gestion-row-subtitle"), row));
            line->addLayout(texts, 1);
            line->addWidget(gestionRowText(QStringLiteral("✎"), QStringLiteral("gestion-row-edit"), row));
            // A QPushButton takes its size hint from its own text and icon, both empty here, and
            // not from the layout inside it, so the height needs a step of its own.
            gestionSettingsRowHeight(row);
            const QString id = settingsValueText(json::at(item, "id"));
            // This press writes nothing itself, so its function takes no WriteHandle: the request
            // starts from the dialog's save step, which has its own rule for an unknown outcome.
            // The item is captured by value and fills the dialog with the entry as it was listed.
            onPressRun(row, context, [service, context, item, id, reload] {
                return gestionThenReload(context,
                                         gestionDialogWrite(context, journalEditFields(), QStringLiteral("Journal"), item,
                                                            [service, id](WriteHandle write, Json values) {
                                                                return gestionWritten(service.updateJournal(write, id, std::move(values)));
                                                            },
                                                            QStringLiteral("Journal mis à jour."),
                                      AfterUnknown::nothingToRead("an edit sends the whole entry: sending it again sets the same")),
                                         reload);
            }, {.unknown = AfterUnknown::opensItsOwnSave()});
            return row;
        },
        [service](QWidget* context) {
            return gestionDialogWrite(context, journalNewFields(), QStringLiteral("Nouveau journal"), Json::object(),
                                      [service](WriteHandle write, Json values) {
                                          // The dialog for a new journal has no active field, so
                                          // the value is added to the body here.
                                          values["active"] = true;
                                          return gestionWritten(service.createJournal(write, std::move(values)));
                                      },
                                      QStringLiteral("Journal créé."),
                                      AfterUnknown::notOfferedAgain("a new entry has no key to look it up by; the list reads again once the dialog closes"));
        },
        QStringLiteral("Nouveau journal"), QStringLiteral("Aucun élément."));
}

// A row offers just the switch for active; name and aliases are asked for in the creation dialog
// and sent back unchanged by the switch.
QWidget* GestionSettingsPanel::_payments()
{
    const GestionSettingsService service(_service());
    return new SettingsListCard(
        QStringLiteral("Moyens de paiement"), QStringLiteral("Les alias servent à reconnaître le moyen dans les paiements importés."),
        [service] { return service.paymentMethods(); },
        [service](QWidget* context, const Json& item, std::function<void()> reload) -> QWidget* {
            QStringList aliases;
            const Json& listed = json::at(item, "aliases");
            if (listed.is_array())
                for (const Json& alias : listed)
                    aliases.append(settingsValueText(alias));
            auto* row = new QWidget();
            row->setObjectName(QStringLiteral("gestion-payment-row"));
            auto* line = new QHBoxLayout(row);
            auto* texts = new QVBoxLayout();
            texts->addWidget(gestionRowText(json::text(item, "label"), QStringLiteral("gestion-row-title"), row));
            texts->addWidget(gestionRowText(aliases.join(QStringLiteral(", ")), QStringLiteral("gestion-row-subtitle"), row));
            line->addLayout(texts, 1);
            auto* toggle = new QPushButton(row);
            toggle->setObjectName(QStringLiteral("gestion-payment-switch"));
            toggle->setCheckable(true);
            toggle->setChecked(json::at(item, "active") == Json(true));
            // The caption is set once, from the listed state. After a successful press the new
            // caption comes with the row that the reload builds.
            toggle->setText(toggle->isChecked() ? QStringLiteral("Actif") : QStringLiteral("Inactif"));
            line->addWidget(toggle);
            const QString id = settingsValueText(json::at(item, "id"));
            // A list that is not an array becomes an empty array, so the update has an array under
            // aliases in either case. Like the id and the label, it is copied out of the item for
            // a press that comes after the row is built.
            const Json aliasList = listed.is_array() ? listed : Json::array();
            const QString label = json::text(item, "label");
            // The whole entry is put again: what the press shows is what it sends.
            onPressRun(toggle, context, [service, context, toggle, id, aliasList, label, reload](WriteHandle write) {
                Json body = Json::object();
                body["label"] = json::str(label);
                body["aliases"] = aliasList;
                // A checkable button changes state before it reports the click, so this is already
                // the new state: pressing an active method sends false.
                body["active"] = toggle->isChecked();
                return gestionWrittenThenReload(context, service.updatePaymentMethod(write, id, body), {}, reload);
            }, {.unknown = AfterUnknown::reloadStarted(reload)});
            return row;
        },
        [service](QWidget* context) {
            return gestionDialogWrite(context, paymentMethodFields(), QStringLiteral("Nouveau moyen de paiement"), Json::object(),
                                      [service](WriteHandle write, Json values) {
                                          return gestionWritten(service.createPaymentMethod(write, _paymentPayload(values)));
                                      },
                                      QStringLiteral("Moyen de paiement créé."),
                                      AfterUnknown::notOfferedAgain("a new entry has no key to look it up by; the list reads again once the dialog closes"));
        },
        QStringLiteral("Nouveau moyen"), QStringLiteral("Aucun élément."));
}

// Unlike a journal row, the row here is a plain widget with two buttons, because its presses do
// different things. Edit opens a dialog that holds the write, while delete is itself the write.
QWidget* GestionSettingsPanel::_reminders()
{
    const GestionSettingsService service(_service());
    return new SettingsListCard(
        QStringLiteral("Niveaux de relance"),
        QStringLiteral("Variables : {facture}, {solde}, {echeance}, {jours_retard}. L’envoi automatique se règle dans « Automatismes »."),
        [service] { return gestionReminderLevels(service); },
        [service](QWidget* context, const Json& item, std::function<void()> reload) -> QWidget* {
            auto* row = new QWidget();
            row->setObjectName(QStringLiteral("gestion-reminder-row"));
            auto* line = new QHBoxLayout(row);
            line->addWidget(gestionRowText(settingsValueText(json::at(item, "level")), QStringLiteral("gestion-row-badge"), row));
            auto* texts = new QVBoxLayout();
            texts->addWidget(gestionRowText(json::text(item, "label") +
                                                (json::at(item, "active") == Json(true) ? QString() : QStringLiteral(" (inactif)")),
                                            QStringLiteral("gestion-row-title"), row));
            texts->addWidget(gestionRowText(settingsValueText(json::at(item, "days_after_due")) +
                                                QStringLiteral(" jours après l’échéance") +
                                                (json::at(item, "auto_send") == Json(true) ? QStringLiteral(" · envoi automatique") : QString()),
                                            QStringLiteral("gestion-row-subtitle"), row));
            line->addLayout(texts, 1);
            auto* edit = new QPushButton(QStringLiteral("✎"), row);
            edit->setObjectName(QStringLiteral("gestion-reminder-edit"));
            edit->setToolTip(QStringLiteral("Modifier"));
            auto* remove = new QPushButton(QStringLiteral("🗑"), row);
            remove->setObjectName(QStringLiteral("gestion-reminder-delete"));
            remove->setToolTip(QStringLiteral("Supprimer"));
            line->addWidget(edit);
            line->addWidget(remove);
            const QString id = settingsValueText(json::at(item, "id"));
            onPressRun(edit, context, [service, context, item, id, reload] {
                return gestionThenReload(context,
                                         gestionDialogWrite(context, reminderLevelFields(), QStringLiteral("Niveau de relance"), item,
                                                            [service, id](WriteHandle write, Json values) {
                                                                return gestionWritten(service.updateReminderLevel(write, id, std::move(values)));
                                                            },
                                                            {},
                                      AfterUnknown::nothingToRead("an edit sends the whole entry: sending it again sets the same")),
                                         reload);
            }, {.unknown = AfterUnknown::opensItsOwnSave()});
            // Takes the WriteHandle because the request leaves from this press. Its unknown
            // outcome is settled by reading the list again, which shows whether the level is still
            // there.
            onPressRun(remove, context, [service, context, id, reload](WriteHandle write) {
                return gestionWrittenThenReload(context, service.deleteReminderLevel(write, id), QStringLiteral("Niveau supprimé."),
                                                reload);
            }, {.unknown = AfterUnknown::reloadStarted(reload)});
            return row;
        },
        [service](QWidget* context) {
            return gestionDialogWrite(context, reminderLevelFields(), QStringLiteral("Nouveau niveau de relance"), Json::object(),
                                      [service](WriteHandle write, Json values) {
                                          return gestionWritten(service.createReminderLevel(write, std::move(values)));
                                      },
                                      QStringLiteral("Niveau créé."),
                                      AfterUnknown::notOfferedAgain("a new entry has no key to look it up by; the list reads again once the dialog closes"));
        },
        QStringLiteral("Nouveau niveau"), QStringLiteral("Aucun élément."));
}

// Sends a check to the place where it can be fixed. The participant is on this same page and is
// scrolled into view; VAT, IBAN and address belong to the company form, which opens as a page;
// access, network and license lead to the card's account view. Another key does nothing.
void GestionSettingsPanel::_fixPeppolCheck(const QString& key)
{
    if (key == QLatin1String("participant")) {
        if (_identityForm)
            settingsScrollIntoView(_identityForm);
    } else if (key == QLatin1String("vat") || key == QLatin1String("iban") || key == QLatin1String("address")) {
        launch(this, _pushCompanyPage());
    } else if (key == QLatin1String("access") || key == QLatin1String("network") || key == QLatin1String("license")) {
        if (_card)
            _card->showAccount();
    }
}

// Opens a second panel fixed on the company section and waits for its page to close. The card is
// refreshed after that, because its checks may depend on what was changed there.
QCoro::Task<void> GestionSettingsPanel::_pushCompanyPage()
{
    // Called for its effect on _given: once that is set, the new panel shares this panel's service
    // instead of creating another.
    _service();
    auto* company = new GestionSettingsPanel(_given, QStringLiteral("company"));
    auto* page = new TiskrelScreenScaffold(QStringLiteral("Coordonnées de la société"),
                                           settingsCentredFrame(new SettingsAppearance(company), true));
    page->setObjectName(QStringLiteral("gestion-company-page"));
    co_await guarded(this, pushPageForResult(this, page));
    if (_card)
        co_await _card->refresh();
}

// Used by the company form's button and by the Peppol card, so both presses carry the same key.
PressOptions GestionSettingsPanel::_fillOptions()
{
    // The company form reads the settings again, with what the fill may
    // have recorded, before the button is offered again.
    return {.unknown = AfterUnknown::reloadStarted([this] {
                ++_companyVersion;
                if (_section == QLatin1String("company"))
                    _redraw();
            }),
            .key = QStringLiteral("gestion-fill-from-vat")};
}

// Asks the service for the address behind the VAT number, then updates whichever section is on
// screen. A failure is turned into a message here and does not go on to the press; a cancellation
// does.
QCoro::Task<void> GestionSettingsPanel::_fillAddressFromVat(WriteHandle write)
{
    // The panel may be destroyed during the request, and the steps after it use members. The
    // service is copied for the same reason, so the request does not rely on _given.
    const QPointer<GestionSettingsPanel> alive(this);
    const GestionSettingsService service(_service());
    QString message;
    bool filled = false;
    try {
        const Json answer = co_await service.addressFromVat(write);
        message = json::text(json::at(answer, "data"), "message");
        if (message.isEmpty())
            message = QStringLiteral("Adresse reprise.");
        filled = true;
    } catch (const Cancelled&) {
        // Handled ahead of the general catch so that a cancelled request is passed on and shows no
        // message here.
        throw;
    } catch (const std::exception& failure) {
        message = settingsError(failure);
    }
    if (!alive)
        co_return;
    if (filled) {
        // The counter goes up whichever section is shown, but the redraw is limited to company:
        // elsewhere it would rebuild an unrelated section and lose its unsaved edits. The company
        // form loads the filled address when it is next opened.
        ++_companyVersion;
        if (_section == QLatin1String("company"))
            _redraw();
    }
    showSnackBar(this, message);
    // Runs after a failed fill as well, so the card is read again in both cases.
    if (_card)
        co_await _card->refresh();
}
