/*
 * Shows one user's contact details and sign-in secrets to an administrator and writes the changes
 * through coroutines. The details card compares its inputs with the last saved profile: an edit
 * restarts a single-shot timer, and when it fires only the differing keys are sent. A change still
 * waiting when the card goes is flushed by a coroutine that no longer touches the card. The
 * security card reads the PIN state on its first showing, opens one shared form for a new PIN or
 * password, and rebuilds its view when the state or the running removal changes. Code resumed
 * after a wait reaches a card through a guard or a QPointer, as the widget may be gone by then.
 */
#include "settings/settings_user_cards.h"

#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_rows.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "settings/settings_color_picker.h"
#include "settings/user_profiles_parts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// The keys that _changesFrom compares, and so the only ones ever sent. An input added to the card
// without its key here could be edited but would never be saved.
const char* const kUserProfileKeys[] = {"prenom", "nom", "email", "telephone", "couleur"};

// The colour is picked inside the callback, from the label's colours at that moment, so each run
// of it paints the icon in the tone then in force.
QLabel* userCardIcon(const QString& name, int size, QWidget* parent, std::function<QColor(const TiskrelColors&)> pick)
{
    auto* icon = new QLabel(parent);
    TiskrelTheme::keepFresh(icon, [icon, name, size, pick] { icon->setPixmap(materialPixmap(name, size, pick(TiskrelTheme::colors(icon)))); });
    return icon;
}

// A maxLength of 0 sets no limit of its own and leaves the default of QLineEdit; the PIN passes 6,
// the password 0.
QLineEdit* userCardSecretField(const QString& key, int maxLength, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setEchoMode(QLineEdit::Password);
    if (maxLength > 0)
        field->setMaxLength(maxLength);
    return field;
}

} // namespace

// ---------------------------------------------------------------------------

VortanUserProfileCard::VortanUserProfileCard(const Json& user, bool editable, Save save, Reset reset, QWidget* parent)
    : QWidget(parent), _editable(editable), _onSave(std::move(save)), _onReset(std::move(reset))
{
    setObjectName(json::text(user, "keycloak_id"));
    // One start gives one save. Restarting it on each edit is what makes the save wait for a
    // pause.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { launch(this, _autoSave()); });

    auto* frame = new QFrame(this);
    TiskrelTheme::setRole(frame, QStringLiteral("card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);

    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(userCardIcon(QStringLiteral("badge"), 22, frame, [](const TiskrelColors& c) { return c.primary; }));
    auto* title = new QLabel(QStringLiteral("Coordonnées"), frame);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 600));
    head->addWidget(title);
    head->addStretch(1);
    _statusIcon = new QLabel(frame);
    _status = new QLabel(frame);
    _status->setObjectName(QStringLiteral("user-profile-status"));
    _status->setTextFormat(Qt::PlainText);
    _status->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    head->addWidget(_statusIcon);
    head->addSpacing(6);
    head->addWidget(_status);
    column->addLayout(head);

    struct UserFieldEntry {
        const char* key;
        QString label;
    };
    const UserFieldEntry entries[] = {{"prenom", QStringLiteral("Prénom")},
                               {"nom", QStringLiteral("Nom")},
                               {"email", QStringLiteral("E-mail")},
                               {"telephone", QStringLiteral("Téléphone")}};
    auto* grid = new TiskrelFieldGrid({}, 302, frame);
    for (const UserFieldEntry& entry : entries) {
        auto* field = new QLineEdit();
        field->setObjectName(QStringLiteral("user-profile-") + QString::fromLatin1(entry.key));
        field->setEnabled(_editable);
        TiskrelDecoratedField* decorated = tiskrelInputDecoration(field, {.label = entry.label});
        // Only the e-mail has a rule to break, so its error widget alone is kept, for _refresh to
        // write under the field.
        if (QString::fromLatin1(entry.key) == u"email")
            _emailError = decorated->errorWidget();
        grid->addField(decorated);
        _fields.insert(QString::fromLatin1(entry.key), field);
        _inputs.append(field);
        connect(field, &QLineEdit::textChanged, this, [this] { _scheduleSave(); });
        // Moving the caret also pushes the save back, so it doesn't run while the user is still
        // working in the field. If nothing was changed, _save later finds no differing key and
        // sends nothing.
        connect(field, &QLineEdit::cursorPositionChanged, this, [this] { _scheduleSave(); });
    }
    column->addWidget(grid);
    _color = new SettingsTextController(QString(), this);
    auto* colorField = new SettingsColorPickerField(_color, [this] { _scheduleSave(); }, _editable, frame);
    _inputs.append(colorField);
    column->addWidget(colorField);

    auto* resetRow = new QHBoxLayout();
    resetRow->addStretch(1);
    _resetButton = new QPushButton(frame);
    _resetButton->setObjectName(QStringLiteral("user-profile-reset"));
    TiskrelTheme::setVariant(_resetButton, QStringLiteral("outlined"));
    onPressRun(_resetButton, this, [this](WriteHandle write) { return _confirmPasswordReset(write); },
               {.unknown = AfterUnknown::nothingToRead("a second reset e-mail only replaces the first one's link")});
    resetRow->addWidget(_resetButton);
    column->addLayout(resetRow);

    // The reference profile is set before the inputs are filled from it, and _refresh comes last
    // because it writes to the status labels, the e-mail error and the reset button made above.
    _lastSaved = _profileFrom(user);
    _fill(_lastSaved);
    _refresh();
}

// Builds the profile in the shape _currentProfile gives, so that the two can be compared key by
// key.
QMap<QString, QString> VortanUserProfileCard::_profileFrom(const Json& user)
{
    QMap<QString, QString> profile;
    for (const char* key : kUserProfileKeys)
        profile.insert(QString::fromLatin1(key), json::text(user, key));
    // Replaces the raw colour the loop has just inserted. Both sides of the comparison must be
    // normalised alike, or another spelling of the same colour would count as a change.
    profile.insert(QStringLiteral("couleur"), settings_colors::_normalizeHexColor(json::optText(user, "couleur")));
    return profile;
}

// Reads the inputs as they would be saved: texts without outer spaces, the colour normalised.
// Typing a space after a name therefore restarts the timer but yields no change to send.
QMap<QString, QString> VortanUserProfileCard::_currentProfile() const
{
    QMap<QString, QString> profile;
    for (auto it = _fields.cbegin(); it != _fields.cend(); ++it)
        profile.insert(it.key(), it.value()->text().trimmed());
    profile.insert(QStringLiteral("couleur"), settings_colors::_normalizeHexColor(_color->text()));
    return profile;
}

bool VortanUserProfileCard::_validEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(email).hasMatch();
}

// Gives null for a key without a line edit, "couleur" among them, since the colour is held in
// _color.
QLineEdit* VortanUserProfileCard::field(const QString& key) const { return _fields.value(key); }

void VortanUserProfileCard::_fill(const QMap<QString, QString>& profile)
{
    // setText emits textChanged at once, which calls _scheduleSave. The flag makes those calls
    // return, or filling the card would itself start a save.
    _applying = true;
    for (auto it = _fields.cbegin(); it != _fields.cend(); ++it)
        it.value()->setText(profile.value(it.key()));
    _color->setText(profile.value(QStringLiteral("couleur")));
    _applying = false;
}

// Takes fresh data from outside. After it, inputs and _lastSaved agree, so nothing is pending.
void VortanUserProfileCard::setUser(const Json& user)
{
    // While a save runs or waits, the new data is dropped, not kept for later: filling now would
    // overwrite what the user has just typed.
    if (_saving || _timer.isActive())
        return;
    _lastSaved = _profileFrom(user);
    _fill(_lastSaved);
    _refresh();
}

// Common entry for every edit. It restarts the delay and clears the last outcome, so the status is
// blank until the next save, or still shows a save that is running.
void VortanUserProfileCard::_scheduleSave()
{
    if (_applying || !_editable)
        return;
    _timer.stop();
    _saved = false;
    _error.reset();
    _timer.start(kUserProfileSaveDelay.value());
    _refresh();
}

// Compares with _lastSaved and returns an object holding the differing keys only. If just the
// phone went from "01" to "02", the result is {"telephone": "02"}; with no difference it is empty,
// which callers take as nothing to send. A cleared field differs too, and so is included.
Json VortanUserProfileCard::_changesFrom(const QMap<QString, QString>& profile) const
{
    Json changes = Json::object();
    for (const char* key : kUserProfileKeys) {
        const QString name = QString::fromLatin1(key);
        if (profile.value(name) != _lastSaved.value(name))
            changes[key] = json::str(profile.value(name));
    }
    return changes;
}

// Sends at once what the timer would have sent later, for a card about to go. The owner carries
// the coroutine only when neither the route's page nor the window is at hand.
void VortanUserProfileCard::flushPendingSave(QObject* owner)
{
    // Two kinds of change can be waiting: one whose delay is still running, and one noted in
    // _savePending because another save was under way.
    if (!_timer.isActive() && !_savePending)
        return;
    _timer.stop();
    _savePending = false;
    const QMap<QString, QString> profile = _currentProfile();
    if (!_onSave)
        return;
    Json changes = _changesFrom(profile);
    // The comparison is with the last finished save. If one is still running, its values count as
    // changed here and are sent again along with the newer ones.
    if (changes.empty())
        return;
    // The card goes: what befalls the change is told where the user is now.
    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    const QPointer<QWidget> place(route.page ? route.page : window());
    // An invalid address is never sent.
    if (!_validEmail(profile.value(QStringLiteral("email")))) {
        // The address is checked for the whole profile, so an invalid one holds back the other
        // changed fields as well. With the card leaving there is no status line to say so, hence
        // the snack bar.
        if (place)
            showSnackBar(place, QStringLiteral("Profil non enregistré : adresse e-mail invalide."));
        return;
    }
    // Marked as saved before the answer, because the coroutine launched next doesn't come back to
    // the card.
    _lastSaved = profile;
    launch(place ? static_cast<QObject*>(place.data()) : owner, _sendLeaving(place, _onSave, std::move(changes)));
}

// Works only on its parameters, held by value in the coroutine, so the card may be destroyed while
// the write runs. The place is a QPointer because the page can go as well.
QCoro::Task<void> VortanUserProfileCard::_sendLeaving(QPointer<QWidget> place, Save save, Json changes)
{
    // The card is going: its last change is saved as it goes, by no control.
    const BackgroundWrite job("coordonnées d’un utilisateur enregistrées en quittant sa fiche");
    try {
        co_await save(job.handle(), std::move(changes));
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancellation travels on and is not told to
        // the user as a failed save.
        throw;
    } catch (const std::exception& failure) {
        if (place)
            showSnackBar(place, QStringLiteral("Profil non enregistré : ") + settingsError(failure));
    }
}

QCoro::Task<void> VortanUserProfileCard::_autoSave()
{
    // Saved a moment after typing stops, by no control; the changed keys
    // alone are put, so a second put after an unknown outcome sets the same.
    const BackgroundWrite job("enregistrement automatique des coordonnées d’un utilisateur");
    // The job lives in this coroutine until _save has ended, so the handle taken from it stays
    // valid through the whole write.
    co_await _save(job.handle());
}

// Does the actual saving, for both the timer and the password reset. It throws nothing for a
// failed write: the outcome is left in _error and _saved, which _confirmPasswordReset reads
// afterwards. Only a cancellation passes through.
QCoro::Task<void> VortanUserProfileCard::_save(WriteHandle write)
{
    // When the reset button leads here, a timed save may still be waiting; this call does its
    // work, so it must not fire as well.
    _timer.stop();
    if (_saving) {
        // Two writes never overlap here. However many requests come during one, a single flag
        // remembers them, and the end of the running save schedules one more.
        _savePending = true;
        co_return;
    }
    // A snapshot taken before the wait. The user can go on typing during the write, and only what
    // was sent may be recorded as saved.
    const QMap<QString, QString> profile = _currentProfile();
    if (!_validEmail(profile.value(QStringLiteral("email")))) {
        _error = QStringLiteral("Adresse e-mail invalide");
        _refresh();
        co_return;
    }
    Json changes = _changesFrom(profile);
    // Nothing to write counts as saved. The password reset depends on this: with an unchanged
    // profile it still finds _saved set and goes on.
    if (changes.empty()) {
        _saved = true;
        _refresh();
        co_return;
    }
    // Set before the first wait, so that a second call arriving meanwhile takes the early return
    // above and setUser leaves the inputs alone.
    _saving = true;
    _error.reset();
    _refresh();
    try {
        if (_onSave)
            co_await guarded(this, _onSave(write, std::move(changes)));
        // Reached only when the write didn't throw. After a failure _lastSaved keeps its old
        // values, so the next save finds the same differences and sends them again.
        _lastSaved = profile;
        _saved = true;
    } catch (const Cancelled&) {
        // Leaves at once, without touching the card's state, since the card may be what ended.
        throw;
    } catch (const std::exception&) {
        _error = QStringLiteral("Enregistrement impossible");
    }
    _saving = false;
    _refresh();
    if (_savePending) {
        _savePending = false;
        // Goes through the delay again instead of saving directly, so an edit still in progress is
        // gathered into the same write.
        _scheduleSave();
    }
}

// Asks, saves, then sends the reset mail, in that order. Declining ends it before anything is
// written.
QCoro::Task<void> VortanUserProfileCard::_confirmPasswordReset(WriteHandle write)
{
    // Taken from the input, not from _lastSaved, so the question names the address as it is typed
    // now.
    const QString email = _fields.value(QStringLiteral("email"))->text().trimmed();
    const bool confirmed = co_await guarded(
        this, askSettingsConfirmation(this, QStringLiteral("Réinitialiser le mot de passe ?"),
                                      QStringLiteral("Un e-mail sera envoyé à ") + email +
                                          QStringLiteral(" afin que l’utilisateur choisisse un nouveau mot de passe."),
                                      QStringLiteral("Envoyer le mail")));
    if (!confirmed)
        co_return;
    // An address just typed is stored before the mail goes to it.
    co_await _save(write);
    // An invalid address or a refused save shows in the status line and stops here, so no mail is
    // requested on the strength of unsaved details.
    if (_error || !_saved || !_onReset)
        co_return;
    // Its failure is the press's to tell.
    co_await _onReset(write);
}

QString VortanUserProfileCard::statusText() const { return _status->text(); }

// Redraws the status from the three state fields. A running save wins over an error, and an error
// over a past success; with none of them the line and its icon are emptied. Call it after changing
// any of the three.
void VortanUserProfileCard::_refresh()
{
    QString icon;
    QString text;
    bool failed = false;
    if (_saving) {
        icon = QStringLiteral("sync");
        text = QStringLiteral("Enregistrement…");
    } else if (_error) {
        icon = QStringLiteral("error_outline");
        text = *_error;
        failed = true;
    } else if (_saved) {
        icon = QStringLiteral("check_circle");
        text = QStringLiteral("Enregistré automatiquement");
    }
    const TiskrelColors colors = TiskrelTheme::colors(this);
    const QColor tone = failed ? colors.error : colors.primary;
    _status->setText(text);
    _status->setStyleSheet(QStringLiteral("color: %1;").arg(tone.name()));
    _statusIcon->setPixmap(icon.isEmpty() ? QPixmap() : materialPixmap(icon, 18, tone));
    // The error's own text tells an address error from a failed write, so this string and the one
    // set in _save must be changed together.
    const bool emailError = _error && *_error == u"Adresse e-mail invalide";
    _emailError->setText(emailError ? *_error : QString());
    _emailError->setVisible(emailError);
    _resetButton->setText(QStringLiteral("Envoyer un mail de réinitialisation"));
    tiskrelSetButtonIcon(_resetButton, QStringLiteral("lock_reset"), 18, [](const TiskrelColors& c) { return c.primary; });
    setPressEnabled(_resetButton, _editable && !_saving);
}

// ---------------------------------------------------------------------------

namespace {

// The body of the PIN or password dialog: its fields, the error under the
// confirmation, and the write that closes it only once it succeeded.
class UserSecretForm : public QWidget {
public:
    using Check = std::function<std::optional<QString>(const QString&, const QString&)>;
    using Send = WriteStep<QCoro::Task<void>(QString secret, bool flag)>;

    // One form serves both secrets; the pin argument chooses names, labels, length and the extra
    // switch, while the given check and send steps hold the rules and the write.
    UserSecretForm(bool pin, Check check, Send send, AfterUnknown unknown)
        : _check(std::move(check)), _send(std::move(send)), _unknown(std::move(unknown))
    {
        setObjectName(pin ? QStringLiteral("user-pin-dialog") : QStringLiteral("user-password-dialog"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        _first = userCardSecretField(pin ? QStringLiteral("user-pin-field") : QStringLiteral("user-password-field"), pin ? 6 : 0, this);
        _second = userCardSecretField(pin ? QStringLiteral("user-pin-confirm") : QStringLiteral("user-password-confirm"), pin ? 6 : 0,
                                      this);
        if (pin) {
            // Only a hint to input methods such as on-screen keyboards. The six-digit rule itself
            // is applied by the check at submission.
            _first->setInputMethodHints(Qt::ImhDigitsOnly);
            _second->setInputMethodHints(Qt::ImhDigitsOnly);
        }
        column->addWidget(tiskrelInputDecoration(
            _first, {.label = pin ? QStringLiteral("6 chiffres") : QStringLiteral("Nouveau mot de passe"),
                     .hintText = pin ? QString() : QStringLiteral("8 caractères minimum")}));
        // Kept as a member because every message, from the check or from a failed write, is shown
        // under this second field.
        _confirm = tiskrelInputDecoration(_second, {.label = QStringLiteral("Confirmer")});
        column->addWidget(_confirm);
        // A PIN has no such option: _temporary stays null, _redraw skips it and _submit sends
        // false for the flag.
        if (!pin) {
            _temporary = new SettingsSwitchRow(QStringLiteral("lock_clock"), QStringLiteral("À changer à la prochaine connexion"), true, true,
                                               [this](bool on) { _temporaryOn = on; }, this);
            _temporary->setObjectName(QStringLiteral("user-password-temporary"));
            column->addWidget(_temporary);
        }
        _cancel = settingsCancelButton(QStringLiteral("user-secret-cancel"), this);
        _ok = settingsDialogButton(QStringLiteral("Enregistrer"), QStringLiteral("user-secret-save"), QStringLiteral("filled"), this);
        connect(_ok, &QPushButton::clicked, this, [this] { _submit(); });
        // Runs on the next turn of the event loop, once the current construction is over. With the
        // field as context, the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, _first, [field = _first] { field->setFocus(); });
    }

    QList<QWidget*> actions() const { return {_cancel, _ok}; }

private:
    // The frame takes the new height once the error line is laid out.
    void _showError(const QString& text)
    {
        _confirm->setErrorText(text);
        QTimer::singleShot(0, this, [this] {
            // The form may not be inside a focus route, in which case there is nothing to lay out
            // again.
            if (FocusRoute* route = FocusRoute::of(this))
                route->relayout();
        });
    }

    // Reads the busy state from the dialog instead of storing it, so the inputs can't disagree
    // with it. Cancel is disabled too while the write runs.
    void _redraw()
    {
        const bool busy = isDialogSaving(this);
        _first->setEnabled(!busy);
        _second->setEnabled(!busy);
        if (_temporary)
            _temporary->setEnabled(!busy);
        _cancel->setEnabled(!busy);
        _ok->setEnabled(!busy);
    }

    // Checks locally first, so a refused entry costs no request, then hands the write to the
    // dialog's save steps.
    void _submit()
    {
        // A second submission while the first is being written would send the secret twice.
        if (isDialogSaving(this))
            return;
        if (const std::optional<QString> error = _check(_first->text(), _second->text())) {
            _showError(*error);
            return;
        }
        // Removes the message of an earlier attempt before the new one starts.
        _showError(QString());
        const QString secret = _first->text();
        const bool flag = _temporary && _temporaryOn;
        const Send send = _send;
        // Captures copies of the step, the secret and the flag, not the form, so the write doesn't
        // depend on the widgets after it has begun.
        WriteStep<QCoro::Task<void>()> write = [send, secret, flag](WriteHandle handle) { return send(handle, secret, flag); };
        DialogSaveSteps steps{.busy = [this](bool) { _redraw(); }, .failure = [this](QString text) { _showError(text); }, .unknown = _unknown};
        // The secret itself never goes into the dialog's result.
        launch(this, dialogSaveThenClose(this, Json::object(), std::move(write), std::move(steps)));
    }

    Check _check;
    Send _send;
    AfterUnknown _unknown;
    QLineEdit* _first;
    QLineEdit* _second;
    TiskrelDecoratedField* _confirm;
    SettingsSwitchRow* _temporary = nullptr;
    bool _temporaryOn = true;
    QPushButton* _cancel;
    QPushButton* _ok;
};

QPushButton* userSecurityButton(const QString& text, const QString& key, bool enabled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QStringLiteral("text"));
    button->setEnabled(enabled);
    return button;
}

// Builds one line: icon, title with an optional subtitle, then the buttons in the given order. An
// empty subtitle makes no label, as for the password row.
QWidget* userSecurityRow(const QString& icon, const QString& title, const QString& subtitle, const QList<QPushButton*>& buttons)
{
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 12, 12);
    line->setSpacing(14);
    line->addWidget(userCardIcon(icon, 22, row, [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new QLabel(title, row);
    name->setTextFormat(Qt::PlainText);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 600));
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, row);
        sub->setTextFormat(Qt::PlainText);
        sub->setObjectName(QStringLiteral("user-pin-status"));
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    for (QPushButton* button : buttons) {
        // The buttons arrive without a parent. The row becomes their owner, so they disappear with
        // the view when _redraw replaces it.
        button->setParent(row);
        line->addWidget(button);
    }
    return row;
}

} // namespace

// The running state is looked up by the card and this key, not by the button, because _redraw
// replaces the button while its press is still running.
const QString UserSecurityCard::kUserSecurityWrite = QStringLiteral("user-security-write");

// True during a PIN removal only. Writes from the PIN and password forms don't use this key; their
// dialogs show them busy.
bool UserSecurityCard::isBusy() const { return isPressRunning(this, kUserSecurityWrite); }

UserSecurityCard::UserSecurityCard(SettingsService service, QString userId, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _userId(std::move(userId))
{
    setObjectName(QStringLiteral("security-") + _userId);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // Its buttons wait while the PIN's removal runs: drawn anew as it starts and ends.
    onPressRunning(this, kUserSecurityWrite, this, [this](bool) { _redraw(); });
    _redraw();
}

// Delays the PIN request until the card is first seen. Qt sends a show event each time the widget
// reappears, so _started keeps later ones from asking again.
void UserSecurityCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    launch(this, _loadPin());
}

QString UserSecurityCard::pinStatusText() const
{
    switch (_pin) {
    case PinState::pending:
        return QStringLiteral("…");
    case PinState::failed:
        return QStringLiteral("Statut indisponible");
    case PinState::set:
        return QStringLiteral("Défini");
    case PinState::none:
        return QStringLiteral("Aucun code");
    }
    return {};
}

QCoro::Task<void> UserSecurityCard::_loadPin()
{
    // Set here as well, so that a direct call made before the first showing isn't followed by a
    // second read.
    _started = true;
    // A copy held by the coroutine, so the reader lasts as long as the call made through it.
    const SettingsService reader = _service;
    try {
        const bool enabled = co_await guarded(this, reader.userPinEnabled(_userId));
        _pin = enabled ? PinState::set : PinState::none;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // A failed read is a state of its own and isn't shown as having no code. The card then
        // offers "Définir", not removal.
        _pin = PinState::failed;
    }
    _redraw();
}

// The format is tested before the match, so "12345" typed twice reports the digits, while "123456"
// against "123457" reports the difference. An empty result means the PIN may be sent.
std::optional<QString> UserSecurityCard::_pinError(const QString& pin, const QString& confirmation)
{
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    if (!sixDigits.match(pin).hasMatch())
        return QStringLiteral("Exactement 6 chiffres.");
    if (pin != confirmation)
        return QStringLiteral("Les deux codes diffèrent.");
    return std::nullopt;
}

std::optional<QString> UserSecurityCard::_passwordError(const QString& password, const QString& confirmation)
{
    // The size counts UTF-16 units, not visible characters: seven plain letters are refused, and a
    // character outside the basic plane counts as two. Nothing is trimmed, so spaces count.
    if (password.size() < 8)
        return QStringLiteral("8 caractères minimum.");
    if (password != confirmation)
        return QStringLiteral("Les deux mots de passe diffèrent.");
    return std::nullopt;
}

namespace {

// One PIN write: the card's status and the snack bar; a failure is told by
// the press or the dialog that runs it.
QCoro::Task<void> userSecurityPinWrite(WriteHandle write, QPointer<UserSecurityCard> card, SettingsService service, QString userId,
                                       std::optional<QString> pin, std::function<void(std::optional<bool> has)> apply)
{
    // An absent PIN asks for removal. The status and the message follow the service's answer, not
    // what was requested.
    const bool has = co_await service.setUserPin(write, userId, pin);
    // The write has already been done at this point; a vanished card only means there is nowhere
    // to show it.
    if (!card)
        co_return;
    apply(has);
    showSnackBar(card, has ? QStringLiteral("Code PIN enregistré.") : QStringLiteral("Code PIN retiré."));
}

QCoro::Task<void> userSecurityPasswordWrite(WriteHandle write, QPointer<UserSecurityCard> card, SettingsService service, QString userId,
                                            QString password, bool temporary)
{
    const QString message = co_await service.setUserPassword(write, userId, password, temporary);
    if (card)
        showSnackBar(card, message);
}

// The PIN's state read again, while the card lives.
QCoro::Task<void> userSecurityPinReread(QPointer<UserSecurityCard> card)
{
    // The pointer is tested when the reread starts, which may be after the card was closed.
    if (card)
        co_await card->_loadPin();
}

} // namespace

// Opens the PIN form and waits until it closes. The steps given to it capture a QPointer and
// copies of the service and user id, so a write under way doesn't need the card.
QCoro::Task<void> UserSecurityCard::_setPin()
{
    const QPointer<UserSecurityCard> self(this);
    const SettingsService service = _service;
    const QString userId = _userId;
    // The dialog draws the write busy; the card draws its outcome.
    auto apply = [self](std::optional<bool> has) {
        // An absent value leaves the shown status as it was; only a definite answer changes it.
        if (!self || !has)
            return;
        self->_pin = *has ? PinState::set : PinState::none;
        self->_redraw();
    };
    // The form has one signature for both secrets; the flag means nothing for a PIN and is
    // ignored.
    UserSecretForm::Send send = [self, service, userId, apply](WriteHandle write, QString pin, bool) {
        return userSecurityPinWrite(write, self, service, userId, std::optional<QString>(std::move(pin)), apply);
    };
    auto* form = new UserSecretForm(true, &UserSecurityCard::_pinError, std::move(send), _pinReadAgain());
    // The width passed is 360 less the dialog's padding on both sides.
    co_await guarded(this, showSettingsModal(this, QStringLiteral("Code PIN"), form, form->actions(), 360 - 2 * FocusDialog::kPadding));
}

// Runs straight from the button, without a form, so a failure is left to the press to tell.
QCoro::Task<void> UserSecurityCard::_removePin(WriteHandle write)
{
    const QPointer<UserSecurityCard> self(this);
    // The press draws the write busy; the card draws its outcome.
    auto apply = [self](std::optional<bool> has) {
        if (!self || !has)
            return;
        self->_pin = *has ? PinState::set : PinState::none;
        self->_redraw();
    };
    co_await userSecurityPinWrite(write, self, _service, _userId, std::nullopt, std::move(apply));
}

// Used when the outcome of a PIN write is unknown: the state is read again, as the old status may
// no longer hold.
AfterUnknown UserSecurityCard::_pinReadAgain()
{
    const QPointer<UserSecurityCard> self(this);
    return AfterUnknown::reload([self] { return userSecurityPinReread(self); });
}

// Follows the same path as _setPin, but changes nothing drawn on the card, so its only sign of
// success there is the service's message in the snack bar.
QCoro::Task<void> UserSecurityCard::_password()
{
    const QPointer<UserSecurityCard> self(this);
    const SettingsService service = _service;
    const QString userId = _userId;
    // Drawn busy by its dialog.
    UserSecretForm::Send send = [self, service, userId](WriteHandle write, QString password, bool temporary) {
        return userSecurityPasswordWrite(write, self, service, userId, std::move(password), temporary);
    };
    auto* form = new UserSecretForm(false, &UserSecurityCard::_passwordError, std::move(send),
                                    AfterUnknown::nothingToRead("a password put again sets the same one"));
    co_await guarded(this, showSettingsModal(this, QStringLiteral("Définir le mot de passe"), form, form->actions(),
                                             420 - 2 * FocusDialog::kPadding));
}

// Builds the whole view anew from _pin and isBusy, so no button has to be updated in place.
// Anything that changes _pin must call it afterwards.
void UserSecurityCard::_redraw()
{
    if (_view) {
        // Hidden at once so that two views are never seen together, but deleted later: this can
        // run from a press on one of the old buttons, which must not be destroyed in the middle of
        // its own signal.
        _view->hide();
        _view->deleteLater();
    }
    QPushButton* password = userSecurityButton(QStringLiteral("Définir"), QStringLiteral("user-password-set"), !isBusy(), nullptr);
    connect(password, &QPushButton::clicked, this, [this] { launch(this, _password()); });
    QList<QPushButton*> pinButtons;
    // Removal is offered only when a PIN is known to be set. While the state is pending, failed or
    // none, the single button opens the same form as "Changer".
    if (_pin == PinState::set) {
        QPushButton* remove = userSecurityButton(QStringLiteral("Retirer"), QStringLiteral("user-pin-remove"), !isBusy(), nullptr);
        onPressRun(remove, this, [this](WriteHandle write) { return _removePin(write); },
                   {.unknown = _pinReadAgain(), .key = kUserSecurityWrite});
        QPushButton* change = userSecurityButton(QStringLiteral("Changer"), QStringLiteral("user-pin-set"), !isBusy(), nullptr);
        connect(change, &QPushButton::clicked, this, [this] { launch(this, _setPin()); });
        pinButtons = {remove, change};
    } else {
        QPushButton* define = userSecurityButton(QStringLiteral("Définir"), QStringLiteral("user-pin-set"), !isBusy(), nullptr);
        connect(define, &QPushButton::clicked, this, [this] { launch(this, _setPin()); });
        pinButtons = {define};
    }
    // A card of the theme, as the profile and rights cards beside it.
    auto* group = new QFrame(this);
    group->setObjectName(QStringLiteral("user-security-card"));
    TiskrelTheme::setRole(group, QStringLiteral("card"));
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    rows->addWidget(userSecurityRow(QStringLiteral("password"), QStringLiteral("Mot de passe"), QString(), {password}));
    auto* divider = new QWidget(group);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background-color: %1;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    rows->addWidget(divider);
    rows->addWidget(userSecurityRow(QStringLiteral("pin"), QStringLiteral("Code PIN"), pinStatusText(), pinButtons));
    _column->addWidget(group);
    // A child created under an already visible parent starts hidden, so a view rebuilt later has
    // to be shown explicitly.
    group->show();
    _view = group;
}
