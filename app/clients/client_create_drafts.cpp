/*
 * Builds the two dialogs that collect an address or a contact as a draft and give it back through
 * FocusRoute::closeWith, without saving anything themselves. Each is a plain function: the widgets
 * are locals captured by the button lambdas, and values that change outside a widget sit in shared
 * pointers. "Ajouter" reads the widgets, fills a model object and closes with it; "Annuler" closes
 * without one. Both hold the route through a QPointer, so a click after it is gone has no effect.
 * The contact dialog also uses the dialling code button, whose own text is the chosen code.
 */
#include "clients/client_create_drafts.h"

#include "clients/client_create_page.h"
#include "clients/services/client_rules.h"
#include "clients/widgets/address_search_field.h"
#include "clients/widgets/name_text_formatters.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/widgets/form_fields.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace {

// Serves both as the type selected at the start and as the text that marks an address as an
// intervention, so it has to match the label in the address types exactly.
const QString kDraftIntervention = QStringLiteral("Chantier / intervention");

QLineEdit* draftLine(const QString& key, const QString& label)
{
    auto* field = new QLineEdit;
    field->setObjectName(key);
    field->setPlaceholderText(label);
    return field;
}

// Puts the fields side by side, each with its stretch factor. Factors 4, 1, 1 share the spare
// width in that proportion, and 0 beside a positive factor leaves the field near its natural
// width.
QWidget* draftRow(const QList<QPair<QWidget*, int>>& fields)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const auto& [field, flex] : fields)
        layout->addWidget(field, flex);
    return row;
}

QPushButton* draftButton(const QString& key, const QString& text, const QString& variant)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    return button;
}

} // namespace

// The button's text is the only record of the choice: callers read it back with text(). Picking
// France, stored as "33", sets it to "+33"; until a pick it is "+32".
QPushButton* clientDiallingCodeButton(const QString& key)
{
    static const QList<QPair<const char*, const char*>> countries{
        {"Belgique", "32"},  {"France", "33"},      {"Pays-Bas", "31"}, {"Luxembourg", "352"}, {"Allemagne", "49"},
        {"Espagne", "34"},   {"Italie", "39"},      {"Portugal", "351"}, {"Royaume-Uni", "44"}, {"Suisse", "41"},
        {"Pologne", "48"},   {"Roumanie", "40"},    {"Maroc", "212"},   {"Turquie", "90"}};
    auto* button = new QPushButton(QStringLiteral("+32"));
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QStringLiteral("tonal"));
    QFont font = button->font();
    font.setWeight(QFont::Black);
    button->setFont(font);
    // setMenu does not take ownership, so the menu gets the button as parent to be destroyed with
    // it.
    auto* menu = new QMenu(button);
    for (const auto& [name, code] : countries) {
        const QString dial = QLatin1Char('+') + QString::fromLatin1(code);
        menu->addAction(QString::fromUtf8(name) + QStringLiteral("  ") + dial, button, [button, dial] { button->setText(dial); });
    }
    button->setMenu(menu);
    return button;
}

QWidget* clientAddressDraftDialog(FocusRoute* route, const QList<ReferenceOption>& addressTypes, ClientsService service)
{
    auto* body = new QWidget;
    body->setFixedWidth(kAddressDraftWidth);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    // The coordinates of the last picked suggestion.
    auto coordinates = std::make_shared<std::pair<std::optional<double>, std::optional<double>>>();
    auto* type = new QComboBox;
    type->setObjectName(QStringLiteral("client-draft-address-type"));
    for (const ReferenceOption& option : addressTypes)
        type->addItem(option.label);
    type->setCurrentIndex(type->findText(kDraftIntervention));
    // Starts with the default by hand, because setCurrentIndex does not emit activated. It is
    // shared so that the combo's handler and the add button's handler see the same value.
    auto chosen = std::make_shared<QString>(kDraftIntervention);
    auto* precise = draftLine(QStringLiteral("client-draft-address-precise"), QStringLiteral("Précise le type"));
    precise->setVisible(false);
    // The extra line is only for "Autre". Going back to another type hides it but keeps its text,
    // which is then ignored when the address is built.
    QObject::connect(type, &QComboBox::activated, type, [type, chosen, precise](int index) {
        *chosen = type->itemText(index);
        precise->setVisible(*chosen == u"Autre");
    });
    auto* street = draftLine(QStringLiteral("client-draft-street"), QStringLiteral("Rue"));
    auto* number = draftLine(QStringLiteral("client-draft-number"), QStringLiteral("N°"));
    auto* box = draftLine(QStringLiteral("client-draft-box"), QStringLiteral("Bte"));
    auto* postalCode = draftLine(QStringLiteral("client-draft-postal-code"), QStringLiteral("Code postal"));
    auto* city = draftLine(QStringLiteral("client-draft-city"), QStringLiteral("Ville"));
    auto* country = draftLine(QStringLiteral("client-draft-country"), QStringLiteral("Pays"));
    country->setText(QStringLiteral("Belgique"));
    auto* notes = new QPlainTextEdit;
    notes->setObjectName(QStringLiteral("client-draft-address-notes"));
    notes->setPlaceholderText(QStringLiteral("Notes"));
    notes->setMaximumHeight(90);
    // Created after the fields, because the callback copies their pointers, although the layout
    // places it first. A pick overwrites street, number, postal code, city and country, the last
    // falling back to "Belgique" when the suggestion has none; box and notes stay as typed.
    auto* search = new AddressSearchField(std::move(service), [=](const AddressSuggestion& suggestion) {
        street->setText(suggestion.street);
        number->setText(suggestion.number);
        postalCode->setText(suggestion.postalCode);
        city->setText(suggestion.city);
        country->setText(suggestion.country.isEmpty() ? QStringLiteral("Belgique") : suggestion.country);
        *coordinates = {suggestion.latitude, suggestion.longitude};
    });
    layout->addWidget(search);
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Type d’adresse"), type));
    layout->addWidget(precise);
    layout->addWidget(draftRow({{street, 4}, {number, 1}, {box, 1}}));
    layout->addWidget(draftRow({{postalCode, 1}, {city, 2}}));
    layout->addWidget(country);
    layout->addWidget(notes);

    auto* cancel = draftButton(QStringLiteral("client-draft-cancel"), QStringLiteral("Annuler"), QStringLiteral("text"));
    auto* add = draftButton(QStringLiteral("client-draft-add"), QStringLiteral("Ajouter"), QStringLiteral("filled"));
    QPointer<FocusRoute> guard(route);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
        if (guard)
            guard->close();
    });
    // The lambda copies the widget pointers and the shared pointers, which keeps the type and
    // coordinates alive after this function returns. Blank fields are accepted and go into the
    // address as empty text.
    QObject::connect(add, &QPushButton::clicked, add, [=] {
        if (!guard)
            return;
        ClientAddress address;
        // With "Autre" the label is the typed precision, for instance "Dépôt"; otherwise it is the
        // chosen type itself.
        address.label = *chosen == u"Autre" ? precise->text().trimmed() : *chosen;
        address.street = street->text().trimmed();
        address.number = number->text().trimmed();
        address.box = box->text().trimmed();
        address.postalCode = postalCode->text().trimmed();
        address.city = city->text().trimmed();
        address.country = country->text().trimmed();
        address.notes = notes->toPlainText().trimmed();
        // Tests the chosen type, not the label, so typing the same words under "Autre" does not
        // mark the address as an intervention.
        address.isIntervention = *chosen == kDraftIntervention;
        // Both coordinates stay unset when no suggestion was picked.
        address.latitude = coordinates->first;
        address.longitude = coordinates->second;
        guard->closeWith(address);
    });
    return new FocusDialog(QStringLiteral("Ajouter une adresse"), body, {cancel, add}, kAddressDraftWidth + 48);
}

// privatePerson decides two things that must agree: the caption of the relation field and the
// member its text goes to, relationship or role. The other member is left at its default.
QWidget* clientContactDraftDialog(FocusRoute* route, bool privatePerson)
{
    auto* body = new QWidget;
    body->setFixedWidth(kContactDraftWidth);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* gender = new QComboBox;
    gender->setObjectName(QStringLiteral("client-draft-gender"));
    // The first entry acts as the field's caption and carries an empty code, so leaving it
    // untouched gives an empty gender.
    gender->addItem(QStringLiteral("Genre"), QString());
    gender->addItem(QStringLiteral("Monsieur"), QStringLiteral("monsieur"));
    gender->addItem(QStringLiteral("Madame"), QStringLiteral("madame"));
    gender->addItem(QStringLiteral("Autre"), QStringLiteral("autre"));
    auto* lastName = draftLine(QStringLiteral("client-draft-last-name"), QStringLiteral("Nom"));
    LastNameTextFormatter::install(lastName);
    auto* firstName = draftLine(QStringLiteral("client-draft-first-name"), QStringLiteral("Prénom"));
    FirstNameTextFormatter::install(firstName);
    layout->addWidget(draftRow({{gender, 1}, {lastName, 1}, {firstName, 1}}));
    auto* relation = draftLine(QStringLiteral("client-draft-relation"),
                               privatePerson ? QStringLiteral("Lien de parenté") : QStringLiteral("Fonction"));
    layout->addWidget(relation);
    auto* email = draftLine(QStringLiteral("client-draft-email"), QStringLiteral("E-mail"));
    // The decoration has no label, since the placeholder already names the field; it is there to
    // display the e-mail error.
    TiskrelDecoratedField* emailField = tiskrelInputDecoration(email, {});
    QObject::connect(email, &QLineEdit::textChanged, emailField,
                     [emailField](const QString& text) { emailField->setErrorText(validateClientEmail(text).value_or(QString())); });
    layout->addWidget(emailField);
    QPushButton* mobileCode = clientDiallingCodeButton(QStringLiteral("client-draft-mobile-code"));
    auto* mobile = draftLine(QStringLiteral("client-draft-mobile"), QStringLiteral("Téléphone mobile"));
    layout->addWidget(draftRow({{mobileCode, 0}, {mobile, 1}}));
    QPushButton* fixedCode = clientDiallingCodeButton(QStringLiteral("client-draft-fixed-code"));
    auto* fixed = draftLine(QStringLiteral("client-draft-fixed"), QStringLiteral("Téléphone fixe"));
    layout->addWidget(draftRow({{fixedCode, 0}, {fixed, 1}}));
    auto* notes = new QPlainTextEdit;
    notes->setObjectName(QStringLiteral("client-draft-contact-notes"));
    notes->setPlaceholderText(QStringLiteral("Notes"));
    notes->setMaximumHeight(110);
    layout->addWidget(notes);

    auto* cancel = draftButton(QStringLiteral("client-draft-cancel"), QStringLiteral("Annuler"), QStringLiteral("text"));
    auto* add = draftButton(QStringLiteral("client-draft-add"), QStringLiteral("Ajouter"), QStringLiteral("filled"));
    QPointer<FocusRoute> guard(route);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
        if (guard)
            guard->close();
    });
    // Checks the e-mail first, then the name, and closes only when both pass. Either failure
    // leaves the dialog open with everything typed, and only the e-mail one shows a message.
    QObject::connect(add, &QPushButton::clicked, add, [=] {
        if (!guard)
            return;
        if (const std::optional<QString> error = validateClientEmail(email->text())) {
            emailField->setErrorText(*error);
            return;
        }
        ClientContact contact;
        contact.firstName = normalizeFirstName(firstName->text());
        contact.lastName = normalizeLastName(lastName->text());
        // Two empty names give a single space, which the trim turns into the empty text tested
        // below. One name is enough: an empty first name leaves just the last name.
        contact.displayName = (contact.firstName + QLatin1Char(' ') + contact.lastName).trimmed();
        // A contact needs a name; the dialog stays as it is.
        if (contact.displayName.isEmpty())
            return;
        contact.gender = gender->currentData().toString();
        contact.email = email->text().trimmed();
        // The code is read from the button now, so a country picked after typing the number still
        // counts.
        contact.phoneMobile = ClientCreatePage::_internationalPhone(mobileCode->text(), mobile->text());
        contact.phoneFixed = ClientCreatePage::_internationalPhone(fixedCode->text(), fixed->text());
        if (privatePerson)
            contact.relationship = relation->text().trimmed();
        else
            contact.role = relation->text().trimmed();
        contact.notes = notes->toPlainText().trimmed();
        guard->closeWith(contact);
    });
    return new FocusDialog(QStringLiteral("Ajouter un contact"), body, {cancel, add}, kContactDraftWidth + 48);
}
