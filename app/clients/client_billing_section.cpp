/*
 * Edits how a client is invoiced: VAT number, Peppol identifier, offered VAT rates, payment term
 * and invoice e-mail, with a separate block for the reseller settings. Both parts draw themselves
 * at once from the client they are given, then launch their questions to the services and redraw
 * when the answers come. Each has its own save button and sends its own fields, so saving one
 * leaves the other's unsent. A save checks the form and builds the body at the press; the answer
 * then goes to onSaved, even when the section is gone by then. What the user picked lives in
 * members such as _allowedRates, _chosenTerm and _resellerId, from which the redraw methods fill
 * the widgets.
 */
#include "clients/client_billing_section.h"

#include "clients/client_record_kit.h"
#include "clients/services/client_rules.h"
#include "clients/utils/peppol_check_message.h"
#include "clients/widgets/peppol_search_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/figures.h"
#include "core/utils/typed_number.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "gestion/services/gestion_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A titled card of the billing section; its content goes in the returned column.
QVBoxLayout* billingCard(QVBoxLayout* into, const char* key, const QString& icon, const QString& title)
{
    // Created without a parent: adding the card to the outer layout below gives it one, and the
    // returned column belongs to the card. The caller has nothing to delete.
    auto* card = new QFrame;
    card->setObjectName(QLatin1String(key));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.primary; }));
    QLabel* label = plainLabel(title);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    head->addWidget(label, 1);
    column->addLayout(head);
    into->addWidget(card);
    return column;
}

QLineEdit* billingLine(const char* key, const QString& text)
{
    auto* field = new QLineEdit(text);
    field->setObjectName(QLatin1String(key));
    return field;
}

QPushButton* billingSaveButton(const char* key)
{
    auto* button = new QPushButton(QStringLiteral("Enregistrer"));
    button->setObjectName(QLatin1String(key));
    TiskrelTheme::setVariant(button, QStringLiteral("filled"));
    tiskrelSetButtonIcon(button, QStringLiteral("save"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    return button;
}

// The small ring shown beside a button while its work runs.
QWidget* billingRing(const char* key)
{
    auto* ring = new QProgressBar;
    ring->setObjectName(QLatin1String(key));
    // An empty range puts the bar in its busy state, with no percentage to follow.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(16, 16);
    ring->hide();
    return ring;
}

// A rule whose rate is missing or is no number counts as 0 and is therefore sorted among the
// first.
double billingRateOf(const Json& rule) { return json::doubleOf(json::at(rule, "rate")).value_or(0.0); }

// Two ASCII letters first, in either case.
bool billingStartsWithLetters(const QString& text)
{
    // Compared by range and not with QChar::isLetter, which would also accept accented or Greek
    // letters. The size is tested first, so an empty text is not indexed.
    const auto isLetter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    return text.size() >= 2 && isLetter(text[0]) && isLetter(text[1]);
}

void billingClearLayout(QLayout* layout)
{
    // takeAt hands over the item, which has to be deleted here; deleting it does not delete its
    // widget. The widget goes with deleteLater, because one of its own signals may still be
    // running.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace

// ---- reseller block

ClientResellerSettings::ClientResellerSettings(const ClientItem& client, ClientsService service,
                                               std::function<void(const ClientItem&)> onSaved,
                                               std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent)
    : QWidget(parent), _client(client), _service(std::move(service)), _onSaved(std::move(onSaved)), _onMessage(std::move(onMessage)),
      _screen(screen), _isReseller(client.isReseller), _resellerId(client.resellerClientId)
{
    setObjectName(QStringLiteral("client-reseller-settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);
    QLabel* heading = plainLabel(QStringLiteral("Revendeur"));
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(heading);

    _switch = new QCheckBox(QStringLiteral("Revendeur : prend des commandes pour ses clients dans le Portail"));
    _switch->setObjectName(QStringLiteral("client-reseller-switch"));
    // Set before the signal is connected: a toggle at this point would call _redraw while the
    // discount and parent fields do not exist yet.
    _switch->setChecked(_isReseller);
    connect(_switch, &QCheckBox::toggled, this, [this](bool on) {
        _isReseller = on;
        _redraw();
    });
    column->addWidget(_switch, 0, Qt::AlignLeft);

    _discount = billingLine("client-reseller-discount",
                            client.resellerDiscountRate ? _discountText(*client.resellerDiscountRate) : QString());
    _discount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _discountField = tiskrelInputDecoration(_discount, {.label = QStringLiteral("Remise revendeur (%)")});
    column->addWidget(_discountField);

    _parent = new QComboBox;
    _parent->setObjectName(QStringLiteral("client-reseller-parent"));
    // activated comes from the user's choice and not from code, so the clearing and refilling in
    // _redraw leaves _resellerId alone. The first line carries no data, which makes the variant
    // invalid and the choice none.
    connect(_parent, &QComboBox::activated, this, [this](int index) {
        const QVariant id = _parent->itemData(index);
        _resellerId = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    });
    _parentField = tiskrelInputDecoration(_parent, {.label = QStringLiteral("Client du revendeur")});
    column->addWidget(_parentField);

    _saveButton = billingSaveButton("client-reseller-save");
    // Saved in place, apart from the billing around it: a press, after which
    // what it sent is what was saved. A second save sets the same.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::nothingToRead("the reseller fields are put again whole: a second save sets the same"),
                .key = QStringLiteral("save"),
                .saves = this});
    column->addWidget(_saveButton, 0, Qt::AlignRight);

    // Drawn once with what the client holds. The two questions then run side by side, and each
    // redraws on its own answer, so their order does not matter.
    _redraw();
    launch(this, _askEnabled());
    launch(this, _askResellers());
}

QString ClientResellerSettings::_discountText(double rate)
{
    // The exact value, which the reader takes back unchanged: a stored 2.675
    // reopened as "2,68" would be saved back as 2.68 on an untouched save.
    const std::optional<exact::Decimal> value = exact::Decimal::ofDouble(rate);
    return value ? exact::frenchText(*value) : QString();
}

// Shared by the check in _save and by _body, so both judge the text alike. Up to four decimals and
// at most 100; an empty input is accepted and means no discount.
typed::Reading ClientResellerSettings::_readDiscount(const QString& text)
{
    return typed::readForJson(text, QStringLiteral("Remise revendeur (%)"), {.decimals = 4, .max = exact::Decimal::of(100), .required = false});
}

QCoro::Task<void> ClientResellerSettings::_askEnabled()
{
    // The copy lives in the coroutine's frame, so the service remains there through the wait even
    // if the widget goes away. If the question fails, _enabled keeps its value.
    const ClientsService service = _service;
    const bool enabled = co_await guarded(this, service.resellersEnabled());
    _enabled = enabled;
    _redraw();
}

QCoro::Task<void> ClientResellerSettings::_askResellers()
{
    const ClientsService service = _service;
    try {
        QList<ClientItem> found = co_await guarded(this, service.resellers());
        // A client cannot be attached to itself, so it is taken out of its own choices.
        found.removeIf([this](const ClientItem& reseller) { return reseller.id == _client.id; });
        _resellers = std::move(found);
    } catch (const Cancelled&) {
        // Has to leave the coroutine: caught as an ordinary failure, it would run on to _redraw
        // after the wait was called off.
        throw;
    } catch (const std::exception&) {
        // No list: the client simply shows no reseller to attach to.
    }
    _redraw();
}

// The two roles exclude each other, and the unused side is sent as null. With the switch on,
// "12,5" typed and parent 7 chosen, the body holds true, 12.5 and null; with the switch off it
// holds false, null and 7.
Json ClientResellerSettings::_body() const
{
    Json body = Json::object();
    body["is_reseller"] = _isReseller;
    const std::optional<Json> discount = _readDiscount(_discount->text()).json();
    body["reseller_discount_rate"] = _isReseller && discount ? *discount : Json(nullptr);
    body["reseller_client_id"] = !_isReseller && _resellerId ? Json(*_resellerId) : Json(nullptr);
    return body;
}

bool ClientResellerSettings::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

QCoro::Task<void> ClientResellerSettings::_save(WriteHandle write)
{
    // A discount that does not read is refused under its input, never sent as none.
    const typed::Reading discount = _readDiscount(_discount->text());
    // The error is cleared for a client who is no reseller: the input is hidden then and its text
    // is not sent, so it must not block the save.
    _discountField->setErrorText(!_isReseller || discount.ok() ? QString() : discount.refusal());
    if (_isReseller && !discount.ok())
        return client_record::noWrite();
    // The record screen owns the answer: it reaches it after this part is gone.
    QObject* owner = _screen ? static_cast<QObject*>(_screen.data()) : this;
    // This method is no coroutine itself, so _body() reads the inputs at the press and later
    // typing does not change what is sent.
    return client_record::saveRecord(this, owner, write, _service, _client.id, _body(), _onSaved);
}


// Brings every widget in line with the members, and may be called at any time after the
// constructor made them. The switch's own signal calls it too: setting the same state again emits
// nothing, so this does not loop.
void ClientResellerSettings::_redraw()
{
    setVisible(_enabled);
    _switch->setChecked(_isReseller);
    _discountField->setVisible(_isReseller);
    // Shown to a client who is no reseller when there is something to choose, or when a reseller
    // is already attached although the list has not come.
    _parentField->setVisible(!_isReseller && (!_resellers.isEmpty() || _resellerId));
    _parent->clear();
    _parent->addItem(QStringLiteral("Aucun (client direct)"));
    for (const ClientItem& reseller : _resellers)
        _parent->addItem(reseller.displayName, reseller.id);
    // findData gives -1 while the list lacks the chosen reseller, and max then shows the first
    // line. _resellerId is left untouched, so a list that arrives later still finds its line.
    const int chosen = _resellerId ? _parent->findData(*_resellerId) : -1;
    _parent->setCurrentIndex(std::max(0, chosen));
}

// ---- billing section

ClientBillingSection::ClientBillingSection(const ClientItem& client, ClientsService service,
                                           std::function<void(const ClientItem&)> onSaved,
                                           std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent)
    : QWidget(parent), _client(client), _service(std::move(service)), _onSaved(std::move(onSaved)), _onMessage(std::move(onMessage)),
      _screen(screen)
{
    setObjectName(QStringLiteral("client-billing-section"));
    // The client must come with its billing: it is read here without a check, and again in
    // _loadReferences.
    const ClientBilling& billing = *client.billing;
    // The billing's own number goes first, the client's is the fallback. The result is also the
    // reference that _changedVatError compares with.
    _storedVat = billing.vatNumber.isEmpty() ? client.vatNumber : billing.vatNumber;
    // No list of codes means that every rate is allowed. The codes are not known before the rules
    // arrive, so the flag keeps this until _loadReferences can fill them in.
    _allRates = !billing.allowedVatRuleCodes.has_value();
    if (billing.allowedVatRuleCodes)
        for (const QString& code : *billing.allowedVatRuleCodes)
            if (!_allowedRates.contains(code))
                _allowedRates << code;
    // A stored number of days starts as "custom", which keeps it visible before the options are
    // loaded. _loadReferences then replaces it by the code of the option that matches, if there is
    // one.
    _chosenTerm = billing.paymentTermsDays ? QStringLiteral("custom") : QString();

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // 1. VAT number
    QVBoxLayout* vatCard = billingCard(column, "client-billing-vat-card", QStringLiteral("badge"), QStringLiteral("Numéro de TVA"));
    _vat = billingLine("client-billing-vat", _storedVat);
    _vatField = tiskrelInputDecoration(_vat, {.label = QStringLiteral("N° d’entreprise / TVA"), .hintText = QStringLiteral("BE 0123.456.789")});
    // Judged at each change of the text, so the error also disappears when the number is put back
    // to the stored one.
    connect(_vat, &QLineEdit::textChanged, this, [this] { _vatField->setErrorText(_changedVatError().value_or(QString())); });
    vatCard->addWidget(_vatField);
    QLabel* vatHelp = plainLabel(QStringLiteral("Contrôle de la clé belge à la modification. Ne confirme pas l’activation TVA."));
    vatHelp->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(vatHelp, QStringLiteral("secondary"));
    vatHelp->setMaximumHeight(3 * vatHelp->fontMetrics().lineSpacing() + 4);
    vatCard->addWidget(vatHelp);

    // 2. Peppol
    QVBoxLayout* peppolCard = billingCard(column, "client-billing-peppol-card", QStringLiteral("hub"), QStringLiteral("Peppol"));
    auto* peppolButtons = new QHBoxLayout;
    peppolButtons->setSpacing(8);
    _searchVat = new QPushButton(QStringLiteral("Rechercher via la TVA"));
    _searchVat->setObjectName(QStringLiteral("client-billing-peppol-vat"));
    TiskrelTheme::setVariant(_searchVat, QStringLiteral("tonal"));
    tiskrelSetButtonIcon(_searchVat, QStringLiteral("search"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The key is the one isSearching asks for. The busy callback redraws the ring and the
    // directory button when the press starts or ends.
    onPressRun(_searchVat, this, [this](WriteHandle write) { return _searchByVat(write); },
               {.unknown = AfterUnknown::nothingToRead("a directory search records nothing"),
                .key = QStringLiteral("peppol-search"),
                .busy = [this](bool) { _redrawButtons(); }});
    _directory = new QPushButton(QStringLiteral("Annuaire Peppol"));
    _directory->setObjectName(QStringLiteral("client-billing-peppol-directory"));
    TiskrelTheme::setVariant(_directory, QStringLiteral("tonal"));
    tiskrelSetButtonIcon(_directory, QStringLiteral("travel_explore"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_directory, &QPushButton::clicked, this, [this] { _openDirectory(); });
    _searchRing = billingRing("client-billing-peppol-progress");
    peppolButtons->addWidget(_searchVat);
    peppolButtons->addWidget(_searchRing);
    peppolButtons->addWidget(_directory);
    peppolButtons->addStretch(1);
    peppolCard->addLayout(peppolButtons);
    _peppol = billingLine("client-billing-peppol-id", billing.peppolParticipantId);
    peppolCard->addWidget(
        tiskrelInputDecoration(_peppol, {.label = QStringLiteral("Identifiant Peppol"), .hintText = QStringLiteral("9925:be0123456789")}));

    // 3. VAT rates
    QVBoxLayout* ratesCard = billingCard(column, "client-billing-rates-card", QStringLiteral("percent"), QStringLiteral("Taux de TVA proposés"));
    _ratesColumn = new QVBoxLayout;
    _ratesColumn->setSpacing(6);
    ratesCard->addLayout(_ratesColumn);

    // 4. Payment term
    QVBoxLayout* termsCard = billingCard(column, "client-billing-terms-card", QStringLiteral("event"), QStringLiteral("Échéance de paiement"));
    _terms = new QComboBox;
    _terms->setObjectName(QStringLiteral("client-billing-terms"));
    // The lambda uses _daysField, which is created further down; that is in time, since activated
    // waits for a choice by the user.
    connect(_terms, &QComboBox::activated, this, [this](int index) {
        _chosenTerm = _terms->itemData(index).toString();
        _daysField->setVisible(_chosenTerm == u"custom");
    });
    termsCard->addWidget(tiskrelInputDecoration(_terms, {.label = QStringLiteral("Échéance")}));
    _days = billingLine("client-billing-days", billing.paymentTermsDays ? QString::number(*billing.paymentTermsDays) : QString());
    _days->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* daysRow = new QWidget;
    auto* daysLine = new QHBoxLayout(daysRow);
    daysLine->setContentsMargins(0, 0, 0, 0);
    daysLine->setSpacing(8);
    daysLine->addWidget(_days, 1);
    QLabel* suffix = plainLabel(QStringLiteral("jours"));
    suffix->setWordWrap(false);
    daysLine->addWidget(suffix);
    _daysField = tiskrelInputDecoration(daysRow, {.label = QStringLiteral("Nombre de jours")});
    termsCard->addWidget(_daysField);

    // 5. Sending invoices
    QVBoxLayout* sendCard = billingCard(column, "client-billing-send-card", QStringLiteral("mail"), QStringLiteral("Envoi des factures"));
    _email = billingLine("client-billing-email", billing.billingEmail);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _emailField = tiskrelInputDecoration(_email, {.label = QStringLiteral("E-mail de facturation")});
    // textEdited reacts to typing and not to setText. A stored address that would be refused thus
    // shows no error on opening; _saveBody checks it in any case.
    connect(_email, &QLineEdit::textEdited, this,
            [this] { _emailField->setErrorText(validateClientEmail(_email->text()).value_or(QString())); });
    sendCard->addWidget(_emailField);
    _notes = new QPlainTextEdit(billing.billingNotes);
    _notes->setObjectName(QStringLiteral("client-billing-notes"));
    const int line = _notes->fontMetrics().lineSpacing();
    _notes->setMinimumHeight(3 * line + 30);
    _notes->setMaximumHeight(8 * line + 30);
    sendCard->addWidget(tiskrelInputDecoration(_notes, {.label = QStringLiteral("Notes de facturation")}));

    _saveButton = billingSaveButton("client-billing-save");
    // Saved in place: a press, after which what it sent is what was saved
    // (the reseller part below saves apart). A second save sets the same.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::nothingToRead("the billing is put again whole: a second save sets the same"),
                .key = QStringLiteral("save"),
                .saves = this});
    column->addWidget(_saveButton, 0, Qt::AlignRight);

    _reseller = new ClientResellerSettings(client, _service, _onSaved, _onMessage, screen);
    column->addWidget(_reseller);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ClientSectionScaffold(QStringLiteral("Facturation du client"),
                                               QStringLiteral("TVA, Peppol, taux proposés, échéance et e-mail de facturation."), form));
    // The first draw comes before the references are asked for: the busy bar stands in for the
    // rates, and the terms hold just the company's and the free one.
    _redrawRates();
    _redrawTerms();
    _redrawButtons();
    launch(this, _loadReferences());
}

// A number is checked only once it differs from the stored one, so an old number that fails the
// check does not block the saving of other fields. Both sides are normalised first, so a mere
// change of notation that normalising removes is no change.
std::optional<QString> ClientBillingSection::_changedVatError() const
{
    if (normalizeClientVat(_vat->text()) == normalizeClientVat(_storedVat))
        return std::nullopt;
    return validateClientVat(_vat->text());
}

// For the directory search: "fr123" gives "FR", while "0123" or a single letter before the digits
// gives "BE".
QString ClientBillingSection::_vatCountry(const QString& vat)
{
    const QString trimmed = vat.trimmed();
    return billingStartsWithLetters(trimmed) ? trimmed.left(2).toUpper() : QStringLiteral("BE");
}

// Chooses which country's VAT rates are offered. The letters of the VAT number decide first, then
// the country of the default address, then Belgium. Without letters in the number, an address in "
// France " is trimmed and lowered to "france" and gives "FR".
QString ClientBillingSection::_country() const
{
    const QString trimmed = _vat->text().trimmed();
    if (billingStartsWithLetters(trimmed))
        return trimmed.left(2).toUpper();
    const std::optional<ClientAddress> address = _client.defaultAddress();
    const QString country = address ? address->country.trimmed().toLower() : QString();
    // The names are compared with a lowered text, so each entry has to be in lower case. An empty
    // country matches none of them and falls through to "BE".
    static const QList<std::pair<QStringList, QString>> kCountries = {
        {{QStringLiteral("france"), QStringLiteral("fr")}, QStringLiteral("FR")},
        {{QStringLiteral("espagne"), QStringLiteral("es")}, QStringLiteral("ES")},
        {{QStringLiteral("pays-bas"), QStringLiteral("nl")}, QStringLiteral("NL")},
        {{QStringLiteral("luxembourg"), QStringLiteral("lu")}, QStringLiteral("LU")},
        {{QStringLiteral("allemagne"), QStringLiteral("de")}, QStringLiteral("DE")},
    };
    for (const auto& [names, code] : kCountries)
        if (names.contains(country))
            return code;
    return QStringLiteral("BE");
}

QCoro::Task<void> ClientBillingSection::_loadReferences()
{
    const QString prefix = _country().toLower() + QLatin1Char('-');
    const ClientsService service = _service;
    const GestionService gestion;
    try {
        // Both asked at once; both must answer.
        QCoro::Task<ClientReferenceData> references = service.references();
        // Created before the first co_await: a QCoro task starts running when it is called, so the
        // two waits overlap instead of adding up.
        QCoro::Task<QList<Json>> rules = gestion.taxRules();
        const ClientReferenceData data = co_await guarded(this, std::move(references));
        const QList<Json> all = co_await guarded(this, std::move(rules));

        QList<Json> offered;
        // Rule codes begin with their country: for the prefix "be-", a code such as "be-x" is kept
        // and "fr-x" is left out.
        for (const Json& rule : all)
            if (json::text(rule, "code").startsWith(prefix))
                offered << rule;
        // A country without rules of its own gets the whole list, since an empty one would read as
        // if no rate were configured.
        if (offered.isEmpty())
            offered = all;
        // Lowest rate first. The sort is stable, so rules with the same rate keep the order in
        // which they came.
        std::stable_sort(offered.begin(), offered.end(), [](const Json& a, const Json& b) { return billingRateOf(a) < billingRateOf(b); });

        // The members are written after both answers are in, so a request that fails leaves the
        // rates and terms as they were.
        _termOptions = data.paymentTerms;
        _rates = offered;
        // "All allowed" becomes the actual codes here. The boxes then show ticked, and _saveBody
        // recognises the full set and sends it as null again.
        if (_allRates) {
            _allowedRates.clear();
            for (const Json& rule : _rates) {
                const QString code = json::text(rule, "code");
                if (!_allowedRates.contains(code))
                    _allowedRates << code;
            }
        }
        const ClientBilling& billing = *_client.billing;
        // Label and days must both agree, because two options of 30 days can differ in their
        // label. Without a match the choice stays as the constructor set it.
        for (const ReferenceOption& option : _termOptions)
            if (option.label == billing.paymentTermsLabel && option.value == billing.paymentTermsDays) {
                _chosenTerm = option.code;
                break;
            }
    } catch (const Cancelled&) {
        // Passed on so that the redraws below do not run after the wait was called off.
        throw;
    } catch (const std::exception& failure) {
        _referencesError = stripExceptionPrefix(errorText(failure));
    }
    // Must come before _redrawRates, which shows the busy bar for as long as this flag is set. It
    // is reached after a success and after a failure alike.
    _loadingReferences = false;
    _redrawRates();
    _redrawTerms();
}

// Keeps each code once and in the order of ticking: a rate unticked and ticked again moves to the
// end.
void ClientBillingSection::_setRateAllowed(const QString& code, bool allowed)
{
    if (allowed && !_allowedRates.contains(code))
        _allowedRates << code;
    else if (!allowed)
        _allowedRates.removeAll(code);
}

// Shows one of four states, tested in this order: loading, failed, no rates, or a box per rate.
// The error has to come before the empty list, because a failed load leaves _rates empty as well.
void ClientBillingSection::_redrawRates()
{
    billingClearLayout(_ratesColumn);
    if (_loadingReferences) {
        _ratesColumn->addWidget(tiskrelBusyBar(nullptr, "client-billing-rates-progress"));
        return;
    }
    if (_referencesError) {
        QLabel* error = plainLabel(QStringLiteral("Taux de TVA indisponibles : ") + *_referencesError, nullptr, "client-billing-rates-error");
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        _ratesColumn->addWidget(error);
        return;
    }
    if (_rates.isEmpty()) {
        _ratesColumn->addWidget(plainLabel(QStringLiteral("Aucun taux de TVA configuré dans Gestion."), nullptr, "client-billing-rates-empty"));
        return;
    }
    for (const Json& rule : _rates) {
        const QString code = json::text(rule, "code");
        const QString name = json::text(rule, "name");
        auto* box = new QCheckBox(name.isEmpty() ? code : name);
        box->setObjectName(QStringLiteral("client-billing-rate-") + code);
        // Ticked before the signal is connected, so that drawing the boxes does not write back
        // into _allowedRates.
        box->setChecked(_allowedRates.contains(code));
        connect(box, &QCheckBox::toggled, this, [this, code](bool on) { _setRateAllowed(code, on); });
        _ratesColumn->addWidget(box, 0, Qt::AlignLeft);
    }
}

void ClientBillingSection::_redrawTerms()
{
    _terms->clear();
    // The company's term carries an empty code, the value _chosenTerm has when the client has no
    // term of its own.
    _terms->addItem(QStringLiteral("Échéance de la société"), QString());
    for (const ReferenceOption& option : _termOptions)
        _terms->addItem(option.label, option.code);
    _terms->addItem(QStringLiteral("Autre…"), QStringLiteral("custom"));
    // A code that is not among the lines gives -1, which max turns into the first line, the
    // company's term.
    _terms->setCurrentIndex(std::max(0, _terms->findData(_chosenTerm)));
    // Set here as well as in the signal's handler, since setCurrentIndex does not emit activated.
    _daysField->setVisible(_chosenTerm == u"custom");
}

bool ClientBillingSection::isSearching() const { return isPressRunning(this, QStringLiteral("peppol-search")); }

void ClientBillingSection::_redrawButtons()
{
    const bool searching = isSearching();
    // The directory is closed during a search because both fill the same Peppol input, and the
    // later answer would replace the earlier.
    _directory->setEnabled(!searching);
    _searchRing->setVisible(searching);
}

// Checks the form and builds the body in one pass. At the first refusal it tells the user, under
// the input or through _onMessage, and gives none, so the caller sends nothing.
std::optional<Json> ClientBillingSection::_saveBody()
{
    if (const std::optional<QString> error = _changedVatError()) {
        _vatField->setErrorText(*error);
        return std::nullopt;
    }
    if (const std::optional<QString> error = validateClientEmail(_email->text())) {
        _emailField->setErrorText(*error);
        return std::nullopt;
    }
    Json days = nullptr;
    QString label;
    // The free term takes a whole number from 0 to 365: "45" gives 45 days and the label "45 jours
    // date de facture". A text that does not read becomes -1 and is refused by the same test.
    if (_chosenTerm == u"custom") {
        const std::optional<qint64> read =
            typed::read(_days->text(), QStringLiteral("Jours"), {.decimals = 0, .max = exact::Decimal::of(365)}).whole();
        const int number = read ? int(*read) : -1;
        if (number < 0) {
            _onMessage(QStringLiteral("Indique un nombre de jours entre 0 et 365."));
            return std::nullopt;
        }
        days = number;
        label = QString::number(number) + QStringLiteral(" jours date de facture");
    } else if (!_chosenTerm.isEmpty()) {
        // An option may have a label without days, which sends null days beside the label. The
        // company's term skips this branch and sends null days and an empty label.
        for (const ReferenceOption& option : _termOptions)
            if (option.code == _chosenTerm) {
                if (option.value)
                    days = *option.value;
                label = option.label;
                break;
            }
    }
    QStringList shown;
    for (const Json& rule : _rates)
        shown << json::text(rule, "code");

    const QString vat = _vat->text().trimmed();
    Json billing = Json::object();
    billing["vat_number"] = json::str(vat);
    // While the rates are loading, or when they could not be loaded, the key is left out: the user
    // has seen no boxes, so the form has nothing to say about them.
    if (!shown.isEmpty()) {
        // With three rates shown and all three ticked, null is sent, the same "all" the
        // constructor reads back. With one unticked, the codes are listed; with none left, the
        // list is empty, which is not the same as null.
        const bool every = std::all_of(shown.begin(), shown.end(), [this](const QString& code) { return _allowedRates.contains(code); });
        if (every) {
            billing["allowed_vat_rule_codes"] = nullptr;
        } else {
            Json codes = Json::array();
            // Taken from _allowedRates and not from the rates shown, so a stored code that has no
            // box here, for instance one of another country, is kept.
            for (const QString& code : _allowedRates)
                codes.push_back(json::str(code));
            billing["allowed_vat_rule_codes"] = std::move(codes);
        }
    }
    billing["payment_terms_days"] = std::move(days);
    billing["payment_terms_label"] = json::str(label);
    billing["peppol_participant_id"] = json::str(_peppol->text().trimmed());
    billing["billing_email"] = json::str(_email->text().trimmed());
    billing["billing_notes"] = json::str(_notes->toPlainText().trimmed());
    Json body = Json::object();
    // The number goes out twice, for the client and for its billing, so that the two copies agree.
    // On opening, the billing's copy is the one read first.
    body["vat_number"] = json::str(vat);
    body["billing"] = std::move(billing);
    return body;
}

bool ClientBillingSection::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

// Not a coroutine: the form is checked and read at the press, before any wait. A refused form ends
// as a press that wrote nothing.
QCoro::Task<void> ClientBillingSection::_save(WriteHandle write)
{
    std::optional<Json> body = _saveBody();
    if (!body)
        return client_record::noWrite();
    // The record screen owns the answer: it reaches it after this section is gone.
    QObject* owner = _screen ? static_cast<QObject*>(_screen.data()) : this;
    return _saveTask(QPointer<ClientBillingSection>(this), owner, write, _service, _client, std::move(*body), _onSaved);
}

// Takes all it needs as parameters, by value, since these are copied into the coroutine's frame.
// It can then finish without the section, which it reaches through self alone; the wait is tied to
// the owner instead.
QCoro::Task<void> ClientBillingSection::_saveTask(QPointer<ClientBillingSection> self, QPointer<QObject> owner, WriteHandle write,
                                                  ClientsService service,
                                                  ClientItem before, Json body, std::function<void(const ClientItem&)> onSaved)
{
    // A failure is the press's to tell.
    const ClientItem saved = co_await guarded(owner.data(), service.update(write, before.id, std::move(body)));
    // The section may have been destroyed during the wait, and without it there is nowhere to show
    // the message. The client from before the save is needed to compare with the answer.
    if (self)
        if (const std::optional<QString> message = peppolCheckMessage(&before, saved))
            showSnackBar(self, *message);
    // The answer draws the record anew once the press marked what it sent as saved.
    afterPress(self.data(), QStringLiteral("save"), [onSaved, saved] { onSaved(saved); });
}

QCoro::Task<void> ClientBillingSection::_searchByVat(WriteHandle write)
{
    // The number is read from the input, so one that is typed but not yet saved can be searched.
    const QString vat = _vat->text().trimmed();
    if (vat.isEmpty()) {
        _onMessage(QStringLiteral("Encode d’abord le numéro de TVA, ou cherche dans l’annuaire par nom."));
        return client_record::noWrite();
    }
    // The country comes from the number itself, "BE" when it has no letters; unlike _country, the
    // client's address plays no part.
    return _searchByVatTask(write, _vatCountry(vat), vat);
}

// Failures are told here and not passed on, so for the press a failed search ends like a finished
// one. Country and number come by value, because references could dangle once the caller has
// returned.
QCoro::Task<void> ClientBillingSection::_searchByVatTask(WriteHandle write, QString country, QString vat)
{
    const ClientsService service = _service;
    try {
        const QList<PeppolDirectoryMatch> found =
            co_await guarded(this, service.peppolSearch(write, country, QStringLiteral("vat"), QString(), vat));
        // The first match replaces whatever the Peppol input held. Nothing is stored yet: the
        // identifier goes out with the section's own save.
        if (found.isEmpty())
            _onMessage(QStringLiteral("Aucun identifiant Peppol trouvé pour cette TVA. Essaie l’annuaire par nom."));
        else
            _peppol->setText(found.first().participantId);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _onMessage(errorText(failure));
    }
}

void ClientBillingSection::_openDirectory() { launch(this, _openDirectoryTask()); }

QCoro::Task<void> ClientBillingSection::_openDirectoryTask()
{
    // The dialog gets the company name of the client as loaded. Closed without a choice it gives
    // none, and the input keeps its text.
    const std::optional<PeppolDirectoryMatch> match = co_await guarded(this, showPeppolSearchDialog(this, _client.companyName, _service));
    if (match)
        _peppol->setText(match->participantId);
}
