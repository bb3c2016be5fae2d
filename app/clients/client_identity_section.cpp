/*
 * Builds the editable contact form of one client and sends it back to the service as a single
 * update. Three boxes write their choice into _type, _gender and _language as the user picks,
 * while the line edits and the note hold their own text until it is read. A press of the save
 * button reaches _save, which checks the e-mail and then hands the result of _body to
 * client_record::saveRecord. _showType switches between the company field and the person fields,
 * so it has to run after every change of _type and once both groups exist.
 */
#include "clients/client_identity_section.h"

#include "clients/client_record_kit.h"
#include "clients/services/client_rules.h"
#include "clients/widgets/name_text_formatters.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The text goes in through the constructor, before a caller can connect a signal, so filling the
// form with stored values does not count as an edit. The key becomes the object name by which the
// field can be found.
QLineEdit* identityLine(const char* key, const QString& text)
{
    auto* field = new QLineEdit(text);
    field->setObjectName(QLatin1String(key));
    return field;
}

// The label is what the user sees and the value travels as item data, so callers look a stored
// value up with findData and read the choice back with itemData. Qt makes the first entry current
// when it is added to an empty box, so a caller with another stored value must set the index
// afterwards.
QComboBox* identityChoices(const char* key, const QList<QPair<QString, QString>>& entries)
{
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(key));
    for (const auto& [label, value] : entries)
        box->addItem(label, value);
    return box;
}

// A field with a trailing button that shows while the text is not blank.
QWidget* identityWithButton(QLineEdit* field, QToolButton* button)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(field, 1);
    row->addWidget(button);
    // The starting state is set by hand because textChanged reports later changes and not the text
    // already there. It comes after addWidget on purpose: by then the button has a parent, and a
    // parentless widget made visible would open as its own window.
    button->setVisible(!field->text().trimmed().isEmpty());
    // The button is also the context object, so Qt drops the connection when the button is
    // destroyed. A text of spaces alone counts as blank and hides it.
    QObject::connect(field, &QLineEdit::textChanged, button, [button](const QString& text) { button->setVisible(!text.trimmed().isEmpty()); });
    return holder;
}

// The tooltip passes through plain_text::toolTip, while the accessible name takes the same words
// unchanged. The icon colour is given as a function of the theme colours rather than as a fixed
// colour.
QToolButton* identityLinkButton(const char* key, const QString& tooltip, const QString& icon)
{
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(key));
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

} // namespace

ClientIdentitySection::ClientIdentitySection(const ClientItem& client, ClientsService service,
                                             std::function<void(const ClientItem&)> onSaved,
                                             std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent)
    : QWidget(parent), _client(client), _service(std::move(service)), _onSaved(std::move(onSaved)), _onMessage(std::move(onMessage)),
      _screen(screen), _type(client.type), _gender(client.gender), _language(client.language)
{
    setObjectName(QStringLiteral("client-identity-section"));
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    _typeBox = identityChoices("client-identity-type", {{QStringLiteral("Particulier"), QStringLiteral("particulier")},
                                                        {QStringLiteral("Entreprise"), QStringLiteral("entreprise")}});
    // A type outside the two entries makes findData return -1, which leaves the box without a
    // choice. _type still holds the stored value, and that is what is sent until the user picks.
    _typeBox->setCurrentIndex(_typeBox->findData(_type));
    // The activated signal comes from a user's choice and not from setCurrentIndex, so positioning
    // the box above cannot overwrite _type.
    connect(_typeBox, &QComboBox::activated, this, [this](int index) {
        const QString value = _typeBox->itemData(index).toString();
        _type = value.isEmpty() ? QStringLiteral("particulier") : value;
        _showType();
    });
    column->addWidget(tiskrelInputDecoration(_typeBox, {.label = QStringLiteral("Type de client")}));

    _company = identityLine("client-identity-company", client.companyName);
    _companyField = tiskrelInputDecoration(_company, {.label = QStringLiteral("Nom de l’entreprise")});
    column->addWidget(_companyField);

    _genderBox = identityChoices("client-identity-gender", {{QStringLiteral("Non précisée"), QString()},
                                                            {QStringLiteral("Monsieur"), QStringLiteral("monsieur")},
                                                            {QStringLiteral("Madame"), QStringLiteral("madame")},
                                                            {QStringLiteral("Autre"), QStringLiteral("autre")}});
    // A stored civility outside the list shows no choice and goes back as it is.
    _genderBox->setCurrentIndex(_genderBox->findData(_gender));
    connect(_genderBox, &QComboBox::activated, this, [this](int index) { _gender = _genderBox->itemData(index).toString(); });
    _lastName = identityLine("client-identity-last-name", client.lastName);
    LastNameTextFormatter::install(_lastName);
    _firstName = identityLine("client-identity-first-name", client.firstName);
    FirstNameTextFormatter::install(_firstName);
    // The decorated wrappers are kept, not the bare inputs, so that hiding a field also hides its
    // label. _companyField is kept for the same reason.
    _personFields = {tiskrelInputDecoration(_genderBox, {.label = QStringLiteral("Civilité")}),
                     tiskrelInputDecoration(_lastName, {.label = QStringLiteral("Nom")}),
                     tiskrelInputDecoration(_firstName, {.label = QStringLiteral("Prénom")})};
    for (QWidget* field : _personFields)
        column->addWidget(field);

    _fixed = identityLine("client-identity-fixed", client.phoneFixed);
    _fixed->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _callFixed = identityLinkButton("client-identity-call-fixed", QStringLiteral("Appeler"), QStringLiteral("call"));
    // The number is read at the click, so one just typed is used even if it has not been saved
    // yet.
    connect(_callFixed, &QToolButton::clicked, this, [this] { client_record::_openPhone(_screen, _fixed->text()); });
    column->addWidget(
        tiskrelInputDecoration(identityWithButton(_fixed, _callFixed), {.label = QStringLiteral("Téléphone fixe")}));

    _mobile = identityLine("client-identity-mobile", client.phoneMobile);
    _mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _callMobile = identityLinkButton("client-identity-call-mobile", QStringLiteral("Appeler"), QStringLiteral("call"));
    connect(_callMobile, &QToolButton::clicked, this, [this] { client_record::_openPhone(_screen, _mobile->text()); });
    column->addWidget(tiskrelInputDecoration(identityWithButton(_mobile, _callMobile), {.label = QStringLiteral("Mobile")}));

    _email = identityLine("client-identity-email", client.email);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _sendMail = identityLinkButton("client-identity-mail", QStringLiteral("Envoyer un e-mail"), QStringLiteral("mail"));
    connect(_sendMail, &QToolButton::clicked, this, [this] { client_record::_openEmail(_screen, _email->text()); });
    _emailField = tiskrelInputDecoration(identityWithButton(_email, _sendMail), {.label = QStringLiteral("E-mail")});
    // textEdited fires for typing and not for setText, and the stored address was set in the
    // constructor. An address already on record therefore shows no error when the form opens,
    // until the user edits it or saves.
    connect(_email, &QLineEdit::textEdited, this, [this] { _checkEmail(); });
    column->addWidget(_emailField);

    _languageBox = identityChoices("client-identity-language", {{QStringLiteral("Français"), QStringLiteral("fr")},
                                                                {QStringLiteral("Néerlandais"), QStringLiteral("nl")},
                                                                {QStringLiteral("Anglais"), QStringLiteral("en")},
                                                                {QStringLiteral("Espagnol"), QStringLiteral("es")}});
    // A code outside the four shows "Français" and goes back unchanged until the user picks one.
    _languageBox->setCurrentIndex(std::max(0, _languageBox->findData(_language)));
    // Showing the first entry for an unknown code does not emit activated, which is how _language
    // keeps that code.
    connect(_languageBox, &QComboBox::activated, this, [this](int index) {
        const QString value = _languageBox->itemData(index).toString();
        _language = value.isEmpty() ? QStringLiteral("fr") : value;
    });
    column->addWidget(tiskrelInputDecoration(_languageBox, {.label = QStringLiteral("Langue des documents")}));

    _notes = new QPlainTextEdit(client.notes);
    _notes->setObjectName(QStringLiteral("client-identity-notes"));
    // The note's height follows the font: at least three lines and at most eight, plus 30 pixels.
    // With a line spacing of 16 that gives 78 to 158 pixels.
    const int line = _notes->fontMetrics().lineSpacing();
    _notes->setMinimumHeight(3 * line + 30);
    _notes->setMaximumHeight(8 * line + 30);
    column->addWidget(tiskrelInputDecoration(_notes, {.label = QStringLiteral("Note")}));

    _saveButton = new QPushButton(QStringLiteral("Enregistrer"));
    _saveButton->setObjectName(QStringLiteral("client-identity-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_saveButton, QStringLiteral("save"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // Saved in place: a press, busy until its answer, after which what it
    // sent is what was saved. The whole record goes again on a second save.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::nothingToRead("the whole record is put again: a second save sets the same"),
                .key = QStringLiteral("save"),
                .saves = this});
    column->addWidget(_saveButton, 0, Qt::AlignRight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ClientSectionScaffold(QStringLiteral("Coordonnées"),
                                               QStringLiteral("Identité et moyens de contact principaux du client."), form));
    // Run last, because it needs _companyField and the whole of _personFields, already placed in
    // the form.
    _showType();
}

void ClientIdentitySection::_showType()
{
    // Only hidden: the values of the other kind stay and are still sent.
    const bool company = _type == u"entreprise";
    // The match is exact: a type other than "entreprise", even an unknown one, shows the person
    // fields.
    _companyField->setVisible(company);
    for (QWidget* field : _personFields)
        field->setVisible(!company);
}

// A valid address gives no message, which becomes an empty error text and so replaces the one left
// by an earlier edit.
void ClientIdentitySection::_checkEmail()
{
    _emailField->setErrorText(validateClientEmail(_email->text()).value_or(QString()));
}

// Names go through their normalisers and the typed texts are trimmed, so what is sent can differ
// from what the fields show. Relationship and role have no field here: they are sent back from the
// record the section was built with.
Json ClientIdentitySection::_body() const
{
    const QString firstName = normalizeFirstName(_firstName->text());
    const QString lastName = normalizeLastName(_lastName->text());
    const QString company = _company->text().trimmed();
    // A company named " Acme " is displayed as "Acme". With the company type but a blank name, the
    // person's name is used instead. The outer trim covers a missing half: an empty first name
    // with "Martin" gives "Martin", not " Martin".
    const QString displayName = _type == u"entreprise" && !company.isEmpty()
                                    ? company
                                    : (firstName + QLatin1Char(' ') + lastName).trimmed();
    Json body = Json::object();
    body["type"] = json::str(_type);
    body["gender"] = json::str(_gender);
    body["first_name"] = json::str(firstName);
    body["last_name"] = json::str(lastName);
    body["company_name"] = json::str(company);
    body["display_name"] = json::str(displayName);
    body["email"] = json::str(_email->text().trimmed());
    body["language"] = json::str(_language);
    body["phone_mobile"] = json::str(_mobile->text().trimmed());
    body["phone_fixed"] = json::str(_fixed->text().trimmed());
    body["relationship"] = json::str(_client.relationship.trimmed());
    body["role"] = json::str(_client.role.trimmed());
    body["notes"] = json::str(_notes->toPlainText().trimmed());
    return body;
}

// The owner and the key must stay the same as those given to onPressRun in the constructor, or the
// running press would not be found.
bool ClientIdentitySection::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

QCoro::Task<void> ClientIdentitySection::_save(WriteHandle write)
{
    // The e-mail is checked again here because a stored address that was never edited has not been
    // through _checkEmail. A refusal returns before the service is asked for anything.
    if (const std::optional<QString> message = validateClientEmail(_email->text())) {
        _emailField->setErrorText(*message);
        return client_record::noWrite();
    }
    // The record screen owns the answer: it reaches it after this section is gone.
    QObject* owner = _screen ? static_cast<QObject*>(_screen.data()) : this;
    // _body is evaluated at this call, so text typed while the save runs is not part of it. When
    // the screen is null or already destroyed, the section itself is the owner.
    return client_record::saveRecord(this, owner, write, _service, _client.id, _body(), _onSaved);
}


