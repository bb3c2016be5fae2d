/*
 * Runs the page that adds a mailbox or edits a stored one; the presence of an id decides which.
 * The constructor builds every widget once, and with an id a load then fills them from the backend
 * while a progress pane hides the form. Saving validates the fields, turns them into one JSON body
 * and sends it; testing and deleting work on the stored id alone. The people with access live in a
 * list beside the widgets, changed by a delayed collaborator search and by the remove buttons, and
 * drawn again after each change. Loading flag, error text and last loaded detail are shared state
 * that reaches the screen through a single redraw method.
 */
#include "communication/mail/mailboxes_settings_panel.h"

#include "core/utils/typed_number.h"
#include "core/config/app_config.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Saving, testing and deleting the mailbox: one action, never two at once.
const QString kMailboxWrite = QStringLiteral("write");

QPushButton* formButton(const QString& text, const QString& key, const QString& variant)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    return button;
}

// The name given here is more than a handle for lookups: _validate stores it to remember that a
// field failed, so a field that gets checked must have a non-empty key.
QLineEdit* formLine(const QString& key, Qt::InputMethodHints hints = Qt::ImhNone)
{
    auto* field = new QLineEdit;
    field->setObjectName(key);
    field->setInputMethodHints(hints);
    return field;
}

// A typed port by the kit's reader: a whole number, never negative.
std::optional<qint64> wholeNumber(const QString& text) { return typed::read(text, QStringLiteral("Port"), {.decimals = 0}).whole(); }

QLabel* mutedLine(const QString& text, const QString& key = {})
{
    QLabel* label = plainLabel(text);
    label->setObjectName(key);
    label->setWordWrap(true);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// A section that opens and closes from its header: icon, title, subtitle.
QWidget* foldingSection(const QString& key, const QString& icon, const QString& title, QLabel* subtitle, QWidget* body)
{
    // The caller keeps its pointers to subtitle and body, which is how the page later rewrites the
    // subtitle and opens the section without a tap.
    auto* section = new QFrame;
    section->setObjectName(key);
    TiskrelTheme::setRole(section, QStringLiteral("card"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(10);
    auto* expand = new TiskrelIconLabel(QStringLiteral("expand_more"), 22);
    // The "-expand" suffix is relied on elsewhere: _validate looks the arrow up by
    // "mailbox-servers-expand" to turn it when it opens the section itself.
    expand->setObjectName(key + QStringLiteral("-expand"));
    auto* header = new TapFrame([body, expand] {
        body->setVisible(!body->isVisible());
        expand->setIconName(body->isVisible() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    });
    header->setObjectName(key + QStringLiteral("-header"));
    header->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& colors) { return colors.primary; }), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* head = plainLabel(title);
    head->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    texts->addWidget(head);
    subtitle->setObjectName(key + QStringLiteral("-subtitle"));
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    row->addWidget(expand, 0, Qt::AlignVCenter);
    column->addWidget(header);
    body->setObjectName(key + QStringLiteral("-body"));
    column->addWidget(body);
    // Sections start closed, in line with the "expand_more" icon set above. An explicit hide also
    // survives the parent being shown, so the body stays closed when the form appears.
    body->setVisible(false);
    return section;
}

} // namespace

// Pairs of the value exchanged with the backend and the label shown in the combo, so "tls" is
// displayed as "STARTTLS". The order matters: a freshly filled combo selects its first entry,
// which makes "ssl" the default of a new mailbox. The table is static, so the returned reference
// stays valid.
const QList<QPair<QString, QString>>& MailboxFormPage::securities()
{
    static const QList<QPair<QString, QString>> table{{QStringLiteral("ssl"), QStringLiteral("SSL")},
                                                      {QStringLiteral("tls"), QStringLiteral("STARTTLS")},
                                                      {QStringLiteral("none"), QStringLiteral("Aucun")}};
    return table;
}

MailboxFormPage::MailboxFormPage(MailService service, std::optional<QString> id, QWidget* parent)
    : TiskrelScreenScaffold(id ? QString() : QStringLiteral("Nouvelle boîte mail"), nullptr, parent), _service(std::move(service)),
      _id(std::move(id))
{
    setObjectName(QStringLiteral("mailbox-form-page"));
    setIcon(QStringLiteral("mail"));
    // One single-shot timer serves the whole page; _onSearch arms it again for each new search
    // text instead of creating another.
    _searchDelay = new QTimer(this);
    _searchDelay->setSingleShot(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    _progress = loadPaneProgress("mailbox-loading");
    column->addWidget(_progress, 1);
    _form = _buildForm();
    column->addWidget(_form, 1);
    setBody(body);
    // The load must come after _buildForm. A QCoro task runs at once up to its first suspension,
    // and _load begins with _redraw, which already touches the progress pane, the form and its
    // labels.
    if (_id) {
        _loading = true;
        launch(this, _load());
    }
    _redraw();
}

MailboxFormPage::~MailboxFormPage()
{
    _searchDelay->stop();
    // The typed password goes with the page, undo history included.
    if (_password)
        _password->setText(QString());
}

// Creates the widgets of both modes and gives them the values a new mailbox starts with: default
// host, ports 993 and 465, active on. For a stored mailbox _load overwrites these. The test and
// delete buttons and the password help line are created only when there is an id.
QWidget* MailboxFormPage::_buildForm()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    // Each field wrapped here is also recorded in _boxes with its decoration, the only place where
    // _validate can find where to write an error. A field decorated directly, such as the search
    // line or the signature, is not in that list, and a check on it would do nothing.
    const auto decorated = [this](QLineEdit* field, const TiskrelInputDecoration& decoration) {
        TiskrelDecoratedField* box = tiskrelInputDecoration(field, decoration);
        _boxes.append({field, box});
        return box;
    };

    _errorLabel = plainLabel({});
    _errorLabel->setObjectName(QStringLiteral("mailbox-error"));
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);
    _lastError = plainLabel({});
    _lastError->setObjectName(QStringLiteral("mailbox-last-error"));
    _lastError->setWordWrap(true);
    TiskrelTheme::setTextRole(_lastError, QStringLiteral("error"));
    column->addWidget(_lastError);

    _label = formLine(QStringLiteral("mailbox-label"));
    connect(_label, &QLineEdit::textChanged, this, [this] { _redraw(); });
    column->addWidget(decorated(_label, {.label = QStringLiteral("Libellé"), .hintText = QStringLiteral("Nom de la boîte")}));
    _email = formLine(QStringLiteral("mailbox-email"), Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(decorated(_email, {.label = QStringLiteral("Adresse e-mail"), .hintText = QStringLiteral("contact@entreprise.example")}));
    _password = formLine(QStringLiteral("mailbox-password"), Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _password->setEchoMode(QLineEdit::Password);
    column->addWidget(decorated(_password, {.label = QStringLiteral("Mot de passe de la boîte")}));
    if (_id)
        column->addWidget(mutedLine(QStringLiteral("Laisser vide pour conserver le mot de passe enregistré."), QStringLiteral("mailbox-password-help")));

    auto* activeLine = new QWidget;
    auto* activeRow = new QHBoxLayout(activeLine);
    activeRow->setContentsMargins(0, 0, 0, 0);
    activeRow->addWidget(plainLabel(QStringLiteral("Boîte active")), 1);
    _active = new SettingsSwitch(true);
    _active->setObjectName(QStringLiteral("mailbox-active"));
    _active->setAccessibleName(QStringLiteral("Boîte active"));
    activeRow->addWidget(_active);
    column->addWidget(activeLine);

    // Servers: the two rows, then the user name.
    auto* servers = new QWidget;
    auto* serverColumn = new QVBoxLayout(servers);
    serverColumn->setContentsMargins(0, 0, 0, 0);
    serverColumn->setSpacing(10);
    const QString host = mailboxDefaultServerHost();
    // Builds one server block and hands its widgets back through the reference parameters, so the
    // member pointers are set by the call. With the prefix "imap" the names become
    // "mailbox-imap-host", "mailbox-imap-port" and "mailbox-imap-security".
    const auto serverRow = [&](const QString& prefix, const QString& title, QLineEdit*& hostField, QLineEdit*& portField,
                               QComboBox*& security, const QString& port) {
        QLabel* head = plainLabel(title);
        head->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
        serverColumn->addWidget(head);
        hostField = formLine(QStringLiteral("mailbox-") + prefix + QStringLiteral("-host"), Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
        hostField->setText(host);
        serverColumn->addWidget(decorated(hostField, {.label = QStringLiteral("Serveur ") + title}));
        auto* pair = new QHBoxLayout;
        pair->setSpacing(10);
        portField = formLine(QStringLiteral("mailbox-") + prefix + QStringLiteral("-port"), Qt::ImhDigitsOnly);
        portField->setText(port);
        pair->addWidget(decorated(portField, {.label = QStringLiteral("Port")}), 1);
        security = new QComboBox;
        security->setObjectName(QStringLiteral("mailbox-") + prefix + QStringLiteral("-security"));
        // The value travels as item data beside the label. _load selects by that data and _body
        // sends it, so labels can change without altering what is exchanged.
        for (const auto& [value, label] : securities())
            security->addItem(label, value);
        pair->addWidget(tiskrelInputDecoration(security, {.label = QStringLiteral("Sécurité")}), 1);
        serverColumn->addLayout(pair);
    };
    serverRow(QStringLiteral("imap"), QStringLiteral("IMAP (réception)"), _imapHost, _imapPort, _imapSecurity, QStringLiteral("993"));
    serverRow(QStringLiteral("smtp"), QStringLiteral("SMTP (envoi)"), _smtpHost, _smtpPort, _smtpSecurity, QStringLiteral("465"));
    _username = formLine(QStringLiteral("mailbox-username"), Qt::ImhNoAutoUppercase);
    serverColumn->addWidget(decorated(_username, {.label = QStringLiteral("Identifiant (facultatif)")}));
    serverColumn->addWidget(mutedLine(QStringLiteral("Par défaut, l’adresse e-mail.")));
    _serversSubtitle = plainLabel(host);
    _serversBody = servers;
    _servers = foldingSection(QStringLiteral("mailbox-servers"), QStringLiteral("dns"), QStringLiteral("Serveurs"), _serversSubtitle, servers);
    column->addWidget(_servers);

    auto* folders = new QWidget;
    auto* folderColumn = new QVBoxLayout(folders);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(10);
    _sentFolder = formLine(QStringLiteral("mailbox-sent-folder"));
    folderColumn->addWidget(decorated(_sentFolder, {.label = QStringLiteral("Envoyés (facultatif)"), .hintText = QStringLiteral("INBOX.Sent")}));
    _archiveFolder = formLine(QStringLiteral("mailbox-archive-folder"));
    folderColumn->addWidget(
        decorated(_archiveFolder, {.label = QStringLiteral("Archives (facultatif)"), .hintText = QStringLiteral("INBOX.Archives")}));
    _trashFolder = formLine(QStringLiteral("mailbox-trash-folder"));
    folderColumn->addWidget(decorated(_trashFolder, {.label = QStringLiteral("Corbeille (facultatif)"), .hintText = QStringLiteral("INBOX.Trash")}));
    _foldersBody = folders;
    _folders = foldingSection(QStringLiteral("mailbox-folders"), QStringLiteral("folder"), QStringLiteral("Dossiers"),
                              plainLabel(QStringLiteral("Laissés vides, ils sont reconnus automatiquement.")), folders);
    column->addWidget(_folders);

    _signature = new QPlainTextEdit;
    _signature->setObjectName(QStringLiteral("mailbox-signature"));
    // Tab moves on to the next field instead of being typed into the signature, which keeps the
    // form usable from the keyboard.
    _signature->setTabChangesFocus(true);
    // The height follows the font: with a line spacing of 20 the box is at least 20 * 3 + 34 = 94
    // and at most 20 * 6 + 34 = 154 pixels high, and longer text scrolls inside it.
    const int line = _signature->fontMetrics().lineSpacing();
    _signature->setMinimumHeight(line * 3 + 34);
    _signature->setMaximumHeight(line * 6 + 34);
    column->addWidget(tiskrelInputDecoration(
        _signature, {.label = QStringLiteral("Signature (facultatif)"), .hintText = QStringLiteral("Signature ajoutée sous les e-mails envoyés")}));

    QLabel* people = plainLabel(QStringLiteral("Personnes ayant accès"));
    people->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(people);
    _peopleColumn = new QVBoxLayout;
    _peopleColumn->setSpacing(6);
    column->addLayout(_peopleColumn);
    _searchField = formLine(QStringLiteral("mailbox-person-search"));
    // _addUser clears this same field, and blocks its signals while doing so because of this
    // connection.
    connect(_searchField, &QLineEdit::textChanged, this, [this] { _onSearch(); });
    column->addWidget(tiskrelInputDecoration(_searchField, {.label = QStringLiteral("Ajouter une personne"),
                                                            .hintText = QStringLiteral("Nom ou e-mail d’un collaborateur"),
                                                            .prefixIcon = QStringLiteral("person_add")}));
    _resultsColumn = new QVBoxLayout;
    _resultsColumn->setSpacing(4);
    column->addLayout(_resultsColumn);

    auto* buttons = new QWidget;
    auto* flow = new TiskrelFlowLayout(buttons, 8, 8);
    _saveButton = formButton(_id ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter la boîte"), QStringLiteral("mailbox-save"),
                             QStringLiteral("filled"));
    // The three buttons share one key, and isBusy asks for that same key. A further action on the
    // stored mailbox needs it too, or it could run beside a save.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kMailboxWrite});
    flow->addWidget(_saveButton);
    if (_id) {
        _testButton = formButton(QStringLiteral("Tester la connexion"), QStringLiteral("mailbox-test"), QStringLiteral("outlined"));
        tiskrelSetButtonIcon(_testButton, QStringLiteral("sync"), 18, [](const TiskrelColors& colors) { return colors.primary; });
        onPressRun(_testButton, this, [this](WriteHandle write) { return _test(write); },
                   {.unknown = AfterUnknown::nothingToRead("a connection test records nothing"), .key = kMailboxWrite});
        flow->addWidget(_testButton);
        _deleteButton = formButton(QStringLiteral("Supprimer la boîte"), QStringLiteral("mailbox-delete"), QStringLiteral("text"));
        TiskrelTheme::setTextRole(_deleteButton, QStringLiteral("error"));
        onPressRun(_deleteButton, this, [this](WriteHandle write) { return _delete(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kMailboxWrite});
        flow->addWidget(_deleteButton);
    }
    column->addWidget(buttons);
    column->addStretch(1);
    // Both columns must exist by now, since _drawPeople empties and refills them. With no user
    // yet, this first call puts in the line that explains the empty list.
    _drawPeople();
    return [&] {
        auto* scroll = tiskrelColumnScroll(inner, QStringLiteral("mailbox-form"));
        return scroll;
    }();
}

// isVisibleTo asks whether the body would show if its section did. Plain isVisible would answer
// false whenever the form itself is hidden, for instance during a load, even with the section
// open.
bool MailboxFormPage::serversOpen() const { return _serversBody->isVisibleTo(_servers); }
bool MailboxFormPage::foldersOpen() const { return _foldersBody->isVisibleTo(_folders); }

// Reads the stored mailbox and fills the form; needs an id, as it dereferences _id. It runs when
// the page opens and again after an answered test if nothing was edited. An ordinary failure ends
// with the form visible and the error above it.
QCoro::Task<void> MailboxFormPage::_load()
{
    _loading = true;
    _redraw();
    const MailService service = _service;
    try {
        // The answer goes into a local first, so a failed request leaves _detail and the fields as
        // they were.
        const Json detail = co_await guarded(this, service.mailbox(Json(json::str(*_id))));
        _detail = detail;
        _label->setText(json::text(detail, "label"));
        _email->setText(json::text(detail, "email"));
        const QString username = json::text(detail, "username");
        _username->setText(username == json::text(detail, "email") ? QString() : username);
        _imapHost->setText(json::text(detail, "imap_host"));
        _imapPort->setText(json::text(detail, "imap_port"));
        _smtpHost->setText(json::text(detail, "smtp_host"));
        _smtpPort->setText(json::text(detail, "smtp_port"));
        // A security the table does not name is kept as it comes.
        for (auto [combo, key] : {std::pair{_imapSecurity, "imap_encryption"}, std::pair{_smtpSecurity, "smtp_encryption"}}) {
            const QString value = json::text(detail, key);
            // The table fills indexes 0 to 2, so an unknown value gives -1, is appended at index 3
            // and selected there. Without this the combo would keep its earlier choice and the
            // next save would replace the stored value. A later load finds the appended entry and
            // adds no second one.
            int index = combo->findData(value);
            if (index < 0) {
                combo->addItem(value, value);
                index = combo->count() - 1;
            }
            combo->setCurrentIndex(index);
        }
        _sentFolder->setText(json::text(detail, "sent_folder"));
        _archiveFolder->setText(json::text(detail, "archive_folder"));
        _trashFolder->setText(json::text(detail, "trash_folder"));
        _signature->setPlainText(json::text(detail, "signature"));
        _active->setChecked(json::isTrue(detail, "active"));
        // Emptied before refilling, because a reload would otherwise list each person twice. If
        // "users" is not an array the list stays empty, and entries that are not objects are
        // skipped.
        _users.clear();
        const Json& users = json::at(detail, "users");
        if (users.is_array())
            for (const Json& user : users)
                if (user.is_object())
                    _users.append(user);
        _drawPeople();
        // Comes after the last field is filled, so that the values just loaded are not taken for
        // edits. _test asks the same guard before it dares to load over the form.
        TiskrelLeaveGuard::markLoaded(this);
    } catch (const Cancelled&) {
        // A cancel leaves the coroutine here: no error text is set and the redraw below is not
        // reached.
        throw;
    } catch (const std::exception& error) {
        _error = settingsError(error);
    }
    // Reached after success and after an ordinary failure alike. The flag has to drop before
    // _redraw, which would otherwise go on showing the progress pane in place of the form.
    _loading = false;
    _redraw();
}

// Checks the fields one after another without stopping at the first error, so the user sees all of
// them at once. Returns true when none failed. It also changes the screen: error texts are set or
// cleared, and the servers section may open.
bool MailboxFormPage::_validate()
{
    QString firstKey;
    const auto check = [&](QLineEdit* field, const QString& error) {
        for (auto& [line, box] : _boxes)
            if (line == field) {
                // Written even when the error is empty, which removes the message left by an
                // earlier attempt once the field is right.
                box->setErrorText(error);
                if (!error.isEmpty() && firstKey.isEmpty())
                    firstKey = field->objectName();
            }
    };
    const auto required = [](QLineEdit* field) { return field->text().trimmed().isEmpty() ? QStringLiteral("Champ obligatoire.") : QString(); };
    const auto port = [](QLineEdit* field) {
        // Text that gives no whole number and a number below 1 are both refused: "993" passes, "0"
        // does not.
        const std::optional<qint64> value = wholeNumber(field->text());
        return value && *value >= 1 ? QString() : QStringLiteral("Port invalide.");
    };
    check(_label, required(_label));
    check(_email, _email->text().contains(QLatin1Char('@')) ? QString() : QStringLiteral("Adresse e-mail invalide."));
    // A password is required only for a new mailbox. It is not trimmed, so spaces count as part of
    // it, here and in _body.
    check(_password, !_id && _password->text().isEmpty() ? QStringLiteral("Champ obligatoire.") : QString());
    // Every field counts whatever its section's state: a closed "Serveurs"
    // holding an error opens, so the user sees what stops the save.
    check(_imapHost, required(_imapHost));
    check(_imapPort, port(_imapPort));
    check(_smtpHost, required(_smtpHost));
    check(_smtpPort, port(_smtpPort));
    // Looks for an error whose box sits inside the servers body. An error on the label or the
    // address therefore leaves a closed section closed.
    const bool serverError = std::any_of(_boxes.begin(), _boxes.end(), [this](const auto& entry) {
        return !entry.second->errorText().isEmpty() && entry.second->isAncestorOf(entry.first) && _serversBody->isAncestorOf(entry.second);
    });
    if (serverError && !serversOpen()) {
        _serversBody->setVisible(true);
        // The arrow is normally turned by the header's tap handler, which does not run here, so
        // the icon is set by hand to match the opened body.
        if (auto* expand = _servers->findChild<TiskrelIconLabel*>(QStringLiteral("mailbox-servers-expand")))
            expand->setIconName(QStringLiteral("expand_less"));
    }
    return firstKey.isEmpty();
}

// Turns the form into the JSON that a save sends. Single-line texts are trimmed; the password and
// the signature go as typed, since their spaces and line breaks can matter.
Json MailboxFormPage::_body() const
{
    Json body = Json::object();
    body["label"] = json::str(_label->text().trimmed());
    const QString email = _email->text().trimmed();
    body["email"] = json::str(email);
    // The key is left out when nothing was typed, rather than sent as an empty string. That
    // absence is what goes with the promise under the field that the stored password is kept.
    if (!_password->text().isEmpty())
        body["password"] = json::str(_password->text());
    const QString username = _username->text().trimmed();
    body["username"] = json::str(username.isEmpty() ? email : username);
    body["imap_host"] = json::str(_imapHost->text().trimmed());
    // _save calls this only after _validate has accepted both ports, with no suspension in
    // between, so on that path the typed number is present and the fallback is not used.
    body["imap_port"] = wholeNumber(_imapPort->text()).value_or(993);
    body["imap_encryption"] = json::str(_imapSecurity->currentData().toString());
    body["smtp_host"] = json::str(_smtpHost->text().trimmed());
    body["smtp_port"] = wholeNumber(_smtpPort->text()).value_or(465);
    body["smtp_encryption"] = json::str(_smtpSecurity->currentData().toString());
    body["sent_folder"] = json::str(_sentFolder->text().trimmed());
    body["archive_folder"] = json::str(_archiveFolder->text().trimmed());
    body["trash_folder"] = json::str(_trashFolder->text().trimmed());
    body["signature"] = json::str(_signature->toPlainText());
    body["active"] = _active->isChecked();
    // A new mailbox without a chosen person sends no "users" key at all. A stored one sends the
    // array even when it is empty; otherwise removing the last person would never reach the
    // backend.
    if (_id || !_users.isEmpty()) {
        Json users = Json::array();
        for (const Json& user : _users) {
            // Each entry is rebuilt from three keys, so whatever else the backend sent with a
            // person is not sent back.
            Json entry = Json::object();
            entry["user_ref"] = json::at(user, "user_ref");
            entry["name"] = json::at(user, "name");
            entry["email"] = json::at(user, "email");
            users.push_back(std::move(entry));
        }
        body["users"] = std::move(users);
    }
    return body;
}

// Sends the form as a creation or an update. The page closes only on success; a known failure
// keeps it open with the typed values and the error shown.
QCoro::Task<void> MailboxFormPage::_save(WriteHandle write)
{
    if (!_validate())
        co_return;
    // The previous failure is removed before the request starts, so an old message does not stand
    // beside a new attempt.
    _error.clear();
    _redraw();
    const MailService service = _service;
    // Left empty for a new mailbox; this is the only thing that tells service.save a creation from
    // an update.
    std::optional<Json> id;
    if (_id)
        id = Json(json::str(*_id));
    try {
        co_await guarded(this, service.save(write, id, _body()));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // An unknown outcome is the press's: it says so and reads the box again.
        if (isOutcomeUnknown(error))
            throw;
        _error = settingsError(error);
        _redraw();
        co_return;
    }
    // Shown before closing because the call needs this page as its context. After a creation the
    // text advises a test, which the form offers only once the mailbox has an id.
    showSnackBar(this, _id ? QStringLiteral("Boîte enregistrée.") : QStringLiteral("Boîte ajoutée. Testez la connexion pour vérifier le mot de passe."));
    closePageWithResult(this);
}

// Tests the stored mailbox: only the id is sent, so a host or password typed but not saved plays
// no part in the result. A failure other than a cancel is shown in a snack bar and leaves the
// error label alone.
QCoro::Task<void> MailboxFormPage::_test(WriteHandle write)
{
    if (!_id)
        co_return;
    const MailService service = _service;
    bool reread = false;
    try {
        const Json answer = co_await guarded(this, service.test(write, Json(json::str(*_id))));
        showSnackBar(this, json::text(answer, "message"));
        // Means that an answer came back, whatever its message says. Reading the mailbox again
        // then refreshes "last_error", which _redraw shows at the top of the form.
        reread = true;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        showSnackBar(this, settingsError(error));
    }
    // The stored mailbox is read again only over a form that holds no
    // unsaved edit: what was typed since stays, to be saved.
    if (reread && !TiskrelLeaveGuard::isEdited(this))
        co_await _load();
    _redraw();
}

// Asks for confirmation in a dialog, then deletes by id. As with a save, a known failure stays on
// the page and success closes it.
QCoro::Task<void> MailboxFormPage::_delete(WriteHandle write)
{
    if (!_id)
        co_return;
    // The text currently in the field is used, which may be an edit not saved yet. The builder
    // captures this copy by value and so does not reach back into the page when it runs.
    const QString label = _label->text();
    FocusRoute::Builder builder = [label](FocusRoute* route) {
        auto* cancel = formButton(QStringLiteral("Annuler"), QStringLiteral("mailbox-delete-cancel"), QStringLiteral("text"));
        auto* confirm = formButton(QStringLiteral("Supprimer"), QStringLiteral("mailbox-delete-confirm"), QStringLiteral("filled"));
        // The route is the context of both connections, so they end with it and cannot call
        // closeWith on a route that is gone.
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->closeWith(false); });
        QObject::connect(confirm, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        QLabel* text = plainLabel(QStringLiteral("Retirer « ") + label +
                                  QStringLiteral(" » de Tiskrel ? Les personnes inscrites n’y auront plus accès. Les e-mails restent chez l’hébergeur."));
        text->setWordWrap(true);
        auto* dialog = new FocusDialog(QStringLiteral("Supprimer la boîte ?"), text, {cancel, confirm});
        dialog->setObjectName(QStringLiteral("mailbox-delete-dialog"));
        return dialog;
    };
    const std::optional<bool> confirmed = co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    // A dialog that ends without a value counts as a refusal, the same as the cancel button.
    if (!confirmed.value_or(false))
        co_return;
    const MailService service = _service;
    try {
        co_await guarded(this, service.delete_(write, Json(json::str(*_id))));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        if (isOutcomeUnknown(error))
            throw;
        _error = settingsError(error);
        _redraw();
        co_return;
    }
    closePageWithResult(this);
}

// Runs at each change of the search text and waits for a pause before asking the backend. If "du"
// becomes "dup" within the wait, only "dup" is searched.
void MailboxFormPage::_onSearch()
{
    _searchDelay->stop();
    // Each call connects a new handler holding its own text. Without this disconnect the earlier
    // ones would remain, and one timeout would start a search for every text typed so far.
    _searchDelay->disconnect();
    const QString text = _searchField->text().trimmed();
    // Under two characters no request is made, and the suggestions already on screen are removed.
    if (text.size() < 2) {
        _results.clear();
        _drawPeople();
        return;
    }
    // The number is taken when the timer fires, not when the key is pressed, so it counts searches
    // really started. _search receives its own number by value.
    connect(_searchDelay, &QTimer::timeout, this, [this, text] { launch(this, _search(text, ++_searchCounter)); });
    _searchDelay->start(kMailboxPersonSearchWait.ms());
}

// Fetches the collaborators matching the text and offers those who have no access yet. A failure
// other than a cancel gives an empty list, with no message.
QCoro::Task<void> MailboxFormPage::_search(QString text, int number)
{
    const MailService service = _service;
    QList<Json> found;
    try {
        found = co_await guarded(this, service.collaborators(text));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        found.clear(); // a failed search says nothing
    }
    // Answers can arrive out of order. If search 1 is slow and search 2 has already started, the
    // counter is 2, and the late answer of search 1 is dropped instead of replacing the newer
    // results.
    if (number != _searchCounter)
        co_return;
    _results.clear();
    for (const Json& collaborator : found) {
        const QString id = json::textOf(json::at(collaborator, "id"));
        // The same person has an "id" as a collaborator and a "user_ref" in the access list; the
        // two are compared as text.
        const bool listed = std::any_of(_users.begin(), _users.end(),
                                        [&](const Json& user) { return json::textOf(json::at(user, "user_ref")) == id; });
        if (!listed)
            _results.append(collaborator);
    }
    _drawPeople();
}

// Adds the person in the shape of the loaded users, with "id" becoming "user_ref", so _drawPeople
// and _body treat both alike. Nothing is sent until the form is saved.
void MailboxFormPage::_addUser(const Json& collaborator)
{
    Json user = Json::object();
    user["user_ref"] = json::at(collaborator, "id");
    user["name"] = json::at(collaborator, "name");
    user["email"] = json::at(collaborator, "email");
    _users.append(std::move(user));
    _results.clear();
    // A search still waiting would otherwise start after the choice and bring suggestions back
    // under an emptied field.
    _searchDelay->stop();
    {
        // Clearing the field would emit textChanged and enter _onSearch. The results and the timer
        // are already dealt with here, so the signal is held back for this block only.
        const QSignalBlocker quiet(_searchField);
        _searchField->clear();
    }
    _drawPeople();
}

// The index comes from the row's button and refers to the list as last drawn. An index outside the
// list removes nothing and only redraws.
void MailboxFormPage::_removeUser(int index)
{
    if (index >= 0 && index < _users.size())
        _users.removeAt(index);
    _drawPeople();
}

// Rebuilds both lists from _users and _results. It must follow each change to either one, because
// the remove buttons carry positions that an addition or removal can make stale.
void MailboxFormPage::_drawPeople()
{
    for (QVBoxLayout* column : {_peopleColumn, _resultsColumn})
        while (QLayoutItem* item = column->takeAt(0)) {
            // The row being removed may hold the very button or frame whose click led here, so it
            // must not be destroyed before its handler returns. deleteLater waits for the event
            // loop, and hide takes the row off the screen meanwhile.
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            // takeAt hands the layout item over to the caller, so it has to be deleted here; the
            // widget it held is a separate object.
            delete item;
        }
    if (_users.isEmpty())
        _peopleColumn->addWidget(mutedLine(_id ? QStringLiteral("Personne n’a encore accès à cette boîte.") : QStringLiteral("Sans choix, vous y serez inscrit."),
                                           QStringLiteral("mailbox-people-none")));
    // Names and remove handlers use the position. Once the first of two people is removed, the
    // other is redrawn as "mailbox-user-0" and its button removes index 0.
    for (int i = 0; i < _users.size(); ++i) {
        const Json& user = _users[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("mailbox-user-") + QString::number(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("person"), 20), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        const QString name = json::text(user, "name");
        texts->addWidget(plainLabel(name));
        if (const QString email = json::text(user, "email"); !email.isEmpty())
            texts->addWidget(mutedLine(email));
        line->addLayout(texts, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("mailbox-user-remove-") + QString::number(i));
        remove->setToolTip(plain_text::toolTip(QStringLiteral("Retirer ") + name));
        remove->setAccessibleName(plain_text::toolTipText(remove->toolTip()));
        tiskrelSetButtonIcon(remove, QStringLiteral("close"), 18, [](const TiskrelColors& colors) { return colors.onSurfaceVariant; });
        connect(remove, &QToolButton::clicked, this, [this, i] { _removeUser(i); });
        line->addWidget(remove);
        _peopleColumn->addWidget(row);
    }
    for (int i = 0; i < _results.size(); ++i) {
        // Copied, because the tap comes long after this loop and _addUser itself clears _results;
        // a reference into the list would no longer be valid by then.
        const Json collaborator = _results[i];
        auto* row = new TapFrame([this, collaborator] { _addUser(collaborator); });
        row->setObjectName(QStringLiteral("mailbox-result-") + json::textOf(json::at(collaborator, "id")));
        row->setCursor(Qt::PointingHandCursor);
        auto* texts = new QVBoxLayout(row);
        texts->setContentsMargins(8, 4, 8, 4);
        texts->setSpacing(0);
        texts->addWidget(plainLabel(json::text(collaborator, "name")));
        if (const QString email = json::text(collaborator, "email"); !email.isEmpty())
            texts->addWidget(mutedLine(email));
        _resultsColumn->addWidget(row);
    }
}

// Brings the widgets in line with the page's state and can be called at any time once the form is
// built. It also runs at each change of the label, which makes the title of a stored mailbox
// follow the typing; a new one keeps its fixed title.
void MailboxFormPage::_redraw()
{
    if (_id)
        setTitle(_label->text());
    // The progress pane and the form are opposites, so exactly one of them is meant to show.
    _progress->setVisible(_loading);
    _form->setVisible(!_loading);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    // Before a first successful load there is no detail, and the empty text hides the whole line,
    // its fixed prefix included.
    const QString last = _detail ? json::text(*_detail, "last_error") : QString();
    _lastError->setText(QStringLiteral("Dernier test en échec : ") + last);
    _lastError->setVisible(!last.isEmpty());
    // The host field has no change handler of its own, so the subtitle takes up a typed host at
    // the next redraw.
    _serversSubtitle->setText(_imapHost->text());
}

// True while a save, a test or a delete runs, including the reload a test makes inside its press.
// The load that opens the page is not a press and does not count.
bool MailboxFormPage::isBusy() const { return isPressRunning(this, kMailboxWrite); }
