/*
 * Shows the contacts of one client as cards and lets the user add, edit, complete, call, mail or
 * archive them. A card action either opens a link through client_record, archives, or hands a
 * FocusRoute builder to _openDialog, which leads to the full form or to the one-field form. Both
 * forms follow the same path: check what was typed, launch a coroutine, and let clientDialogWrite
 * run ClientsService::saveContact with a copy of the contact. While isDialogSaving holds, a second
 * save is ignored and _redraw keeps the inputs disabled. Builders and write steps capture values
 * rather than the section or dialog that made them.
 */
#include "clients/client_contacts_section.h"

#include "clients/client_dialog_write.h"
#include "clients/client_record_kit.h"
#include "clients/services/client_rules.h"
#include "clients/widgets/name_text_formatters.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/form_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLineEdit* contactDialogLine(const char* key, const QString& text)
{
    auto* line = new QLineEdit(text);
    line->setObjectName(QLatin1String(key));
    return line;
}

// The tooltip text goes through plain_text::toolTip while the accessible name keeps it raw. The
// colour is given as a function of the theme colours, not as a fixed value.
QToolButton* contactLinkButton(const char* key, const QString& tooltip, const QString& icon)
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

// A field ending with a button that shows while its trimmed text is not empty.
QWidget* contactWithButton(QLineEdit* field, QToolButton* button)
{
    // Both widgets enter the row before setVisible is called. A button without a parent would open
    // as a window of its own when made visible, so this order matters.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(field, 1);
    row->addWidget(button);
    button->setVisible(!field->text().trimmed().isEmpty());
    // The button is the context object of the connection, so the lambda cannot run once the button
    // is destroyed.
    QObject::connect(field, &QLineEdit::textChanged, button,
                     [button](const QString& text) { button->setVisible(!text.trimmed().isEmpty()); });
    return holder;
}

// The primary contact's star.
const QColor kClientContactAmber(0xFF, 0xC1, 0x07);

} // namespace

// Fills the form from the stored contact, or leaves it empty for a new one. The inputs are created
// without a parent and get one from the layouts, except the link field that is not displayed,
// which is parented by hand. The closing _redraw uses nearly every input pointer, so it must stay
// after all of them are set.
ClientContactDialog::ClientContactDialog(FocusRoute* route, std::optional<ClientContact> contact, bool privateClient,
                                         qint64 clientId, ClientsService service, QWidget* screen, QWidget* parent)
    : ClientRecordDialog(route, parent), _contact(std::move(contact)), _clientId(clientId), _service(std::move(service)),
      _screen(screen)
{
    setObjectName(QStringLiteral("client-contact-dialog"));
    const bool isNew = !_contact.has_value();
    const ClientContact start = _contact.value_or(ClientContact{});
    // For a new contact every text starts empty, whatever defaults a fresh ClientContact may
    // carry.
    const auto value = [isNew](const QString& text) { return isNew ? QString() : text; };
    _gender = value(start.gender);

    _genderBox = new QComboBox;
    _genderBox->setObjectName(QStringLiteral("client-contact-gender"));
    for (const auto& [label, code] : QList<QPair<QString, QString>>{{QStringLiteral("Non précisée"), QString()},
                                                                    {QStringLiteral("Monsieur"), QStringLiteral("monsieur")},
                                                                    {QStringLiteral("Madame"), QStringLiteral("madame")},
                                                                    {QStringLiteral("Autre"), QStringLiteral("autre")}})
        _genderBox->addItem(label, code);
    // A stored civility outside the list shows no choice and goes back as it is.
    _genderBox->setCurrentIndex(_genderBox->findData(_gender));
    // The signal activated fires on a user's choice only, not on setCurrentIndex. That is what
    // keeps an unlisted value: findData gives -1, the box shows nothing, and _gender still holds
    // the stored text until the user picks an entry. A stored "madame" gives index 2 and is shown
    // as "Madame".
    connect(_genderBox, &QComboBox::activated, this, [this](int index) { _gender = _genderBox->itemData(index).toString(); });

    _lastName = contactDialogLine("client-contact-last-name", value(start.lastName));
    LastNameTextFormatter::install(_lastName);
    _firstName = contactDialogLine("client-contact-first-name", value(start.firstName));
    FirstNameTextFormatter::install(_firstName);
    // Both are sent; the one of the other kind of client keeps its value unseen.
    _relationship = contactDialogLine("client-contact-relationship", value(start.relationship));
    _role = contactDialogLine("client-contact-role", value(start.role));
    // Only this field goes into the visible form. The other one gets the dialog as parent, so that
    // it is destroyed with it, and is hidden so that it does not float over the layout; _result
    // still reads it.
    QLineEdit* link = privateClient ? _relationship : _role;
    (privateClient ? _role : _relationship)->setParent(this);
    (privateClient ? _role : _relationship)->hide();

    _email = contactDialogLine("client-contact-email", value(start.email));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    QToolButton* mail = contactLinkButton("client-contact-mail", QStringLiteral("Envoyer un e-mail"), QStringLiteral("mail"));
    // The address is read at the moment of the click, so the button uses what is typed now, not
    // what was stored.
    connect(mail, &QToolButton::clicked, this, [this] { client_record::_openEmail(_screen, _email->text()); });
    _emailField = tiskrelInputDecoration(contactWithButton(_email, mail), {.label = QStringLiteral("E-mail")});
    // Each edit sets or clears the error, an empty text meaning no error. The stored address was
    // put in before this connection exists, so it is not marked on opening, only after an edit or
    // by _save.
    connect(_email, &QLineEdit::textChanged, this,
            [this](const QString& text) { _emailField->setErrorText(validateClientEmail(text).value_or(QString())); });

    _mobile = contactDialogLine("client-contact-mobile", value(start.phoneMobile));
    QToolButton* callMobile = contactLinkButton("client-contact-call-mobile", QStringLiteral("Appeler"), QStringLiteral("call"));
    connect(callMobile, &QToolButton::clicked, this, [this] { client_record::_openPhone(_screen, _mobile->text()); });
    _fixed = contactDialogLine("client-contact-fixed", value(start.phoneFixed));
    QToolButton* callFixed = contactLinkButton("client-contact-call-fixed", QStringLiteral("Appeler"), QStringLiteral("call"));
    connect(callFixed, &QToolButton::clicked, this, [this] { client_record::_openPhone(_screen, _fixed->text()); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The order of this list is the order of the fields. The e-mail decoration is built earlier
    // and kept in _emailField because the checks write their message on it later.
    column->addWidget(new ClientResponsiveFields({
        tiskrelInputDecoration(_genderBox, {.label = QStringLiteral("Civilité")}),
        tiskrelInputDecoration(_lastName, {.label = QStringLiteral("Nom")}),
        tiskrelInputDecoration(_firstName, {.label = QStringLiteral("Prénom")}),
        tiskrelInputDecoration(link, {.label = privateClient ? QStringLiteral("Lien de parenté") : QStringLiteral("Fonction")}),
        _emailField,
        tiskrelInputDecoration(contactWithButton(_mobile, callMobile), {.label = QStringLiteral("Téléphone mobile")}),
        tiskrelInputDecoration(contactWithButton(_fixed, callFixed), {.label = QStringLiteral("Téléphone fixe")}),
    }));

    _notes = new QPlainTextEdit(value(start.notes));
    _notes->setObjectName(QStringLiteral("client-contact-notes"));
    // The limits follow the font: with a line spacing of 16 the box is between 3 * 16 + 30 = 78
    // and 6 * 16 + 30 = 126 pixels high.
    const int line = _notes->fontMetrics().lineSpacing();
    _notes->setMinimumHeight(3 * line + 30);
    _notes->setMaximumHeight(6 * line + 30);
    column->addWidget(tiskrelInputDecoration(_notes, {.label = QStringLiteral("Notes")}));

    _primary = new QCheckBox(QStringLiteral("Contact principal"));
    _primary->setObjectName(QStringLiteral("client-contact-primary"));
    _primary->setChecked(!isNew && start.isPrimary);
    column->addWidget(_primary);

    // The save button and any direct caller share _save, so the e-mail check cannot be bypassed by
    // the button.
    _addEnd(column, "client-contact-error", "client-contact-cancel", "client-contact-save", [this] { _save(); });
    _redraw();
}

QString ClientContactDialog::title() const
{
    return _contact ? QStringLiteral("Modifier le contact") : QStringLiteral("Ajouter un contact");
}


QString ClientContactDialog::emailError() const { return _emailField->errorText(); }

// Starts from an empty ClientContact instead of a copy of _contact: a member that is not set here
// is sent with its default value. A field added to the form must therefore be added here too. Id 0
// stands for a contact that is not stored yet.
ClientContact ClientContactDialog::_result() const
{
    ClientContact contact;
    contact.id = _contact ? _contact->id : 0;
    contact.gender = _gender;
    contact.firstName = normalizeFirstName(_firstName->text());
    contact.lastName = normalizeLastName(_lastName->text());
    // Uses the names as normalized just above. The trim removes the separating space when one of
    // them is empty, and gives an empty text when both are.
    contact.displayName = (contact.firstName + QLatin1Char(' ') + contact.lastName).trimmed();
    contact.email = _email->text().trimmed();
    contact.phoneMobile = _mobile->text().trimmed();
    contact.phoneFixed = _fixed->text().trimmed();
    contact.relationship = _relationship->text().trimmed();
    contact.role = _role->text().trimmed();
    contact.notes = _notes->toPlainText().trimmed();
    contact.isPrimary = _primary->isChecked();
    return contact;
}

// The saving test comes first, so a second click during a write neither changes the error nor
// starts another write. An invalid e-mail stops here with its message on the field and nothing
// sent.
void ClientContactDialog::_save()
{
    if (isDialogSaving(this))
        return;
    if (const std::optional<QString> message = validateClientEmail(_email->text())) {
        _emailField->setErrorText(*message);
        return;
    }
    launch(this, _saveTask());
}

// Takes the form's content once, before the first suspension, so the contact sent is the one that
// passed the check in _save.
QCoro::Task<void> ClientContactDialog::_saveTask()
{
    const ClientsService service = _service;
    const qint64 clientId = _clientId;
    const ClientContact typed = _result();
    std::function<void()> redraw = [this] { _redraw(); };
    // The step owns copies of the service, the client id and the contact, and does not touch the
    // dialog. The redraw callback, in contrast, captures this and works on the dialog's widgets.
    WriteStep<QCoro::Task<ClientContact>()> write = [service, clientId, typed](WriteHandle handle) {
        return service.saveContact(handle, clientId, typed);
    };
    co_await clientDialogWrite<ClientContact>(this, std::move(write), _error, std::move(redraw), _afterUnknown());
}

void ClientContactDialog::_redraw()
{
    // The list includes the hidden link field too. An input added to the form must be added here,
    // or it stays editable during a write.
    for (QWidget* field : std::initializer_list<QWidget*>{_genderBox, _lastName, _firstName, _relationship, _role, _email, _mobile,
                                                          _fixed, _notes, _primary})
        field->setEnabled(!isDialogSaving(this));
    _redrawEnd();
}

// ---------------------------------------------------------------------------

ClientContactQuickAdd::ClientContactQuickAdd(FocusRoute* route, ClientContact contact, QString kind, qint64 clientId,
                                             ClientsService service, std::function<void(const QString&)> onMessage,
                                             QWidget* parent)
    : ClientRecordDialog(route, parent), _contact(std::move(contact)), _kind(std::move(kind)), _clientId(clientId),
      _service(std::move(service)), _onMessage(std::move(onMessage))
{
    setObjectName(QStringLiteral("client-contact-quick-add"));
    // Only the exact kind "email" selects the address; any other text means the mobile number.
    // title and _confirm make the same test, so the three have to stay in step.
    const bool email = _kind == u"email";
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("client-contact-quick-field"));
    _field->setFixedWidth(kFieldWidth);
    _field->setInputMethodHints(email ? Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText
                                      : Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText);
    // Enter takes the same path as the save button, including the guard against a second save.
    connect(_field, &QLineEdit::returnPressed, this, [this] { _confirm(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(tiskrelInputDecoration(_field, {.label = email ? QStringLiteral("E-mail") : QStringLiteral("Mobile"),
                                                      .prefixIcon = email ? QStringLiteral("alternate_email")
                                                                          : QStringLiteral("phone_iphone")}),
                      0, Qt::AlignLeft);
    _addEnd(column, "client-contact-quick-error", "client-contact-quick-cancel", "client-contact-quick-save", [this] { _confirm(); });
    _redraw();
}

QString ClientContactQuickAdd::title() const
{
    return _kind == u"email" ? QStringLiteral("Ajouter un e-mail") : QStringLiteral("Ajouter un téléphone");
}

// Focus is asked for on each show rather than in the constructor, when the field is not on screen
// yet.
void ClientContactQuickAdd::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _field->setFocus();
}

// Ends in one of three ways: a blank field closes the dialog without writing, an invalid e-mail
// leaves it open with the message, and anything else starts the save. The phone number gets no
// check here beyond not being blank.
void ClientContactQuickAdd::_confirm()
{
    if (isDialogSaving(this))
        return;
    const QString text = _field->text().trimmed();
    if (text.isEmpty()) {
        // _route is tested because the route may already be gone; there is then nothing to close.
        if (_route)
            _route->close();
        return;
    }
    // Works on a full copy, so every other member of the contact goes back as it was. With kind
    // "mobile" only phoneMobile differs, and _contact itself stays unchanged for another try.
    ClientContact changed = _contact;
    if (_kind == u"email") {
        if (const std::optional<QString> message = validateClientEmail(text)) {
            // Told inside, the address kept as typed to be corrected.
            _error = *message;
            _redraw();
            return;
        }
        changed.email = text;
    } else {
        changed.phoneMobile = text;
    }
    launch(this, _saveTask(std::move(changed)));
}

// The contact is taken by value on purpose: it then lives in the coroutine's frame, whereas a
// reference could point to a finished call's local after the first suspension.
QCoro::Task<void> ClientContactQuickAdd::_saveTask(ClientContact changed)
{
    const ClientsService service = _service;
    const qint64 clientId = _clientId;
    std::function<void()> redraw = [this] { _redraw(); };
    WriteStep<QCoro::Task<ClientContact>()> write = [service, clientId, changed](WriteHandle handle) {
        return service.saveContact(handle, clientId, changed);
    };
    co_await clientDialogWrite<ClientContact>(this, std::move(write), _error, std::move(redraw), _afterUnknown());
}

void ClientContactQuickAdd::_redraw()
{
    _field->setEnabled(!isDialogSaving(this));
    _redrawEnd();
}

// ---------------------------------------------------------------------------

QString ClientContactsSection::cardTitle(const ClientContact& contact)
{
    // The last name comes first, and blank names are skipped so that no stray space appears:
    // "DUPONT" with an empty first name gives "DUPONT". When both are blank the joined text is
    // empty and the display name takes over.
    QStringList names;
    for (const QString& name : {contact.lastName, contact.firstName})
        if (!name.trimmed().isEmpty())
            names << name;
    return client_record::ifEmpty(names.join(QLatin1Char(' ')), contact.displayName);
}

QString ClientContactsSection::cardSubtitle(const ClientContact& contact)
{
    // Blank parts are left out before joining, so there is no doubled or trailing separator: a
    // role "Comptable" with the three others blank gives just "Comptable".
    QStringList parts;
    for (const QString& part : {contact.relationship, contact.role, contact.email, phoneDisplay(contact.phone())})
        if (!part.trimmed().isEmpty())
            parts << part;
    return parts.join(QStringLiteral(" • "));
}

// Builds one card per contact, in the order of client.contacts, then passes them to _build
// together with the text for an empty list. The cards are made once from the client given here;
// nothing in this constructor follows later changes to it.
ClientContactsSection::ClientContactsSection(const ClientItem& client, ClientsService service, std::function<void()> onChanged,
                                             std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent)
    : ClientRecordSection(client, std::move(service), std::move(onChanged), std::move(onMessage), screen, parent)
{
    setObjectName(QStringLiteral("client-contacts-section"));
    QList<QWidget*> cards;
    // The link actions run long after this constructor, so they hold a guarded pointer and do
    // nothing if the screen is gone. They also copy the contact, since the loop variable refers
    // into the caller's client.
    QPointer<QWidget> linkScreen(screen);
    for (const ClientContact& contact : client.contacts) {
        QList<ClientCardAction> actions;
        const bool hasMobile = !contact.phoneMobile.trimmed().isEmpty();
        const bool hasFixed = !contact.phoneFixed.trimmed().isEmpty();
        if (hasMobile)
            actions.append({QStringLiteral("Appeler le mobile"), QStringLiteral("phone_iphone"), [linkScreen, contact] {
                                if (linkScreen)
                                    client_record::_openPhone(linkScreen, contact.phoneMobile);
                            }});
        if (hasFixed)
            actions.append({QStringLiteral("Appeler le téléphone fixe"), QStringLiteral("phone"), [linkScreen, contact] {
                                if (linkScreen)
                                    client_record::_openPhone(linkScreen, contact.phoneFixed);
                            }});
        // The offer to add a number appears only when both numbers are blank. A contact with just
        // a fixed line gets the call action for it and no offer to add a mobile.
        if (!hasMobile && !hasFixed)
            actions.append({QStringLiteral("Ajouter un téléphone"), QStringLiteral("phone_iphone"),
                            [this, contact] { _quickAdd(contact, QStringLiteral("mobile")); }, true});
        if (!contact.email.trimmed().isEmpty())
            actions.append({QStringLiteral("Envoyer un e-mail"), QStringLiteral("mail"), [linkScreen, contact] {
                                if (linkScreen)
                                    client_record::_openEmail(linkScreen, contact.email);
                            }});
        else
            actions.append({QStringLiteral("Ajouter un e-mail"), QStringLiteral("mail"),
                            [this, contact] { _quickAdd(contact, QStringLiteral("email")); }, true});
        // The primary contact differs in three places: a star as icon, a "Contact principal" tag
        // and the amber colour. The others pass an empty tag list and an invalid QColor.
        auto* card = new ClientDataCard(contact.isPrimary ? QStringLiteral("star") : QStringLiteral("person_outline"),
                                        cardTitle(contact), cardSubtitle(contact),
                                        contact.isPrimary ? QStringList{QStringLiteral("Contact principal")} : QStringList{},
                                        [this, contact] { _edit(contact); }, _archive(contact), actions,
                                        contact.isPrimary ? kClientContactAmber : QColor());
        card->setObjectName(QStringLiteral("client-contact-card"));
        cards.append(card);
    }
    _build(QStringLiteral("Contact(s) du client"), QStringLiteral("Ajoute les personnes de contact et désigne le contact principal."), cards,
           QStringLiteral("contacts"), QStringLiteral("Aucun contact enregistré."), "client-contacts-add", QStringLiteral("person_add"));
}

// Without a contact, which is how _add calls it, the dialog opens empty to create one; with a
// contact it edits that one.
void ClientContactsSection::_edit(std::optional<ClientContact> contact)
{
    // Any type other than exactly "entreprise", an empty one included, counts as a private client.
    const bool privateClient = _client.type != u"entreprise";
    const qint64 clientId = _client.id;
    const ClientsService service = _service;
    const QPointer<QWidget> screen = _screen;
    const std::function<void()> onChanged = _onChanged;
    // Everything the builder needs is copied into it, so it does not use this section when it
    // runs. The screen is held as a QPointer and turns null if the widget is destroyed.
    FocusRoute::Builder builder = [contact, privateClient, clientId, service, screen, onChanged](FocusRoute* route) -> QWidget* {
        auto* body = new ClientContactDialog(route, contact, privateClient, clientId, service, screen);
        body->setReadAgain(onChanged);
        auto* frame = new FocusDialog(body->title(), body, body->actions());
        frame->setObjectName(QStringLiteral("client-contact-frame"));
        // The limit applies to the frame, so the padding of both sides is added to the body's
        // width to leave the form its full 700.
        frame->setMaxWidth(ClientContactDialog::kWidth + 2 * FocusDialog::kPadding);
        return frame;
    };
    _openDialog<ClientContact>(std::move(builder));
}

// Opens the one-field dialog for the missing value, with kind "email" or "mobile". As in _edit,
// the builder works from copies and passes onChanged on through setReadAgain.
void ClientContactsSection::_quickAdd(const ClientContact& contact, const QString& kind)
{
    const qint64 clientId = _client.id;
    const ClientsService service = _service;
    const std::function<void(const QString&)> onMessage = _onMessage;
    const std::function<void()> onChanged = _onChanged;
    FocusRoute::Builder builder = [contact, kind, clientId, service, onMessage, onChanged](FocusRoute* route) -> QWidget* {
        auto* body = new ClientContactQuickAdd(route, contact, kind, clientId, service, onMessage);
        body->setReadAgain(onChanged);
        auto* frame = new FocusDialog(body->title(), body, body->actions());
        frame->setObjectName(QStringLiteral("client-contact-quick-frame"));
        return frame;
    };
    _openDialog<ClientContact>(std::move(builder));
}

// Only the contact's id is kept, as archiving needs nothing else. The write itself happens when
// the returned PressWrite is run, not in this call.
PressWrite ClientContactsSection::_archive(const ClientContact& contact) const
{
    const ClientsService service = _service;
    const qint64 contactId = contact.id;
    return _archiveWith([service, contactId](WriteHandle write) { return service.archiveContact(write, contactId); });
}
