/*
 * Shows a company's rights profiles as cards and lets them be created, edited, reset and deleted.
 * The editor gathers its fields into one JSON map, and the dialog's save step carries that map to
 * the panel's static save, which hands it to the service. Reset, delete and the adding of
 * templates run as presses under one shared key, so they exclude each other. Each write answers
 * with the full profile data, which replaces what the panel holds and leads to a redraw. The panel
 * draws from its stored data, error and busy state by building a new view each time, while the
 * editor builds its widgets once and then only shows, hides or disables them.
 */
#include "settings/user_profiles_panel.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "settings/user_profiles_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The panel's writes, one action.
const QString kProfilesWrite = QStringLiteral("user-profiles-write");

// Plain text is set because a QLabel left to itself guesses the format and would render text that
// looks like markup. Some of these labels carry failure messages.
QLabel* profilesPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The profile's "id" read from its text form; none when it does not read.
std::optional<qint64> profileIdOf(const Json& profile)
{
    // The whole text must read as a number: "12" gives 12, "12a" gives none. What none means
    // depends on the caller: _reset and _delete stop, while _edit saves without an id, as for a
    // new profile.
    bool ok = false;
    const qint64 id = json::textOf(json::at(profile, "id")).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A new profile has no map, so the editor's fields start empty.
QString profileTextOf(const std::optional<Json>& profile, const char* key)
{
    return profile ? json::text(*profile, key) : QString();
}

} // namespace

// ---------------------------------------------------------------------------

UserProfileEditor::UserProfileEditor(std::optional<Json> profile, QList<Json> applications, Save save, AfterUnknown unknown,
                                     QWidget* parent)
    : QWidget(parent), _applications(std::move(applications)), _save(std::move(save)), _unknown(std::move(unknown))
{
    setObjectName(QStringLiteral("profile-editor"));
    if (profile) {
        // Compared with a JSON true, so another kind of value, such as the text "true", leaves the
        // switch off.
        _allAccess = json::at(*profile, "tous_les_acces") == Json(true);
        const Json& roles = json::at(*profile, "roles");
        // Anything but an array leaves _roles empty. Entries that are not objects are skipped, and
        // several entries for one application end up in one set: crm/read and crm/write give crm
        // with both codes.
        if (roles.is_array()) {
            for (const Json& role : roles)
                if (role.is_object())
                    _roles[json::text(role, "application")];
            for (const Json& role : roles)
                if (role.is_object())
                    _roles[json::text(role, "application")].insert(json::text(role, "role"));
        }
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(14);

    _name = new QLineEdit(profileTextOf(profile, "nom"));
    _name->setObjectName(QStringLiteral("profile-editor-name"));
    column->addWidget(tiskrelInputDecoration(_name, {.label = QStringLiteral("Nom *")}));
    _description = new QLineEdit(profileTextOf(profile, "description"));
    _description->setObjectName(QStringLiteral("profile-editor-description"));
    column->addWidget(tiskrelInputDecoration(_description, {.label = QStringLiteral("Description")}));

    auto* switchRow = new QHBoxLayout();
    switchRow->setSpacing(12);
    auto* switchTexts = new QVBoxLayout();
    switchTexts->setSpacing(2);
    QLabel* switchTitle = profilesPlainLabel(QStringLiteral("Tous les accès"), this);
    switchTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 600));
    switchTexts->addWidget(switchTitle);
    QLabel* switchLine = profilesPlainLabel(
        QStringLiteral("Administration de chaque application de la société, y compris celles ajoutées plus tard."), this);
    TiskrelTheme::setTextRole(switchLine, QStringLiteral("secondary"));
    switchTexts->addWidget(switchLine);
    switchRow->addLayout(switchTexts, 1);
    // The switch gets its state before the signal is connected. _redraw touches _groups, _error
    // and the buttons, which do not exist yet at this point, so it must not run during this
    // set-up.
    _switch = new SettingsSwitch(_allAccess, this);
    _switch->setObjectName(QStringLiteral("profile-editor-all-access"));
    connect(_switch, &QAbstractButton::toggled, this, [this](bool on) {
        _allAccess = on;
        _redraw();
    });
    switchRow->addWidget(_switch, 0, Qt::AlignVCenter);
    column->addLayout(switchRow);

    // Built once: turning the switch on hides them and keeps their choices.
    _groups = new QWidget(this);
    _groups->setObjectName(QStringLiteral("profile-editor-roles"));
    auto* groups = new QVBoxLayout(_groups);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(14);
    // Each group starts from a copy of its application's codes and reports changes back into
    // _roles, which _profileMap reads. A role whose application is not in the list gets no group
    // but stays in _roles, so it is sent again on save.
    for (const Json& application : _applications) {
        const QString code = json::text(application, "code");
        groups->addWidget(new UserRoleGroup(
            application, _roles.value(code),
            [this, code](const QString& roleCode, bool selected) { toggleUserRole(_roles, code, roleCode, selected); }, true,
            _groups));
    }
    column->addWidget(_groups);

    // Without users the box is not built: _updateBox stays null, which _redraw checks, and
    // _updateUsers keeps its default of true and is sent that way. The box starts checked to agree
    // with that default.
    const qint64 users = profile ? json::optInt(*profile, "utilisateurs").value_or(0) : 0;
    if (users > 0) {
        _updateBox = new QCheckBox(QStringLiteral("Mettre à jour les %1 utilisateur(s) qui ont ce profil").arg(users), this);
        _updateBox->setObjectName(QStringLiteral("profile-editor-update-users"));
        _updateBox->setChecked(true);
        connect(_updateBox, &QCheckBox::toggled, this, [this](bool on) { _updateUsers = on; });
        column->addWidget(_updateBox);
    }

    _error = profilesPlainLabel(QString(), this);
    _error->setObjectName(QStringLiteral("profile-editor-error"));
    TiskrelTheme::setTextRole(_error, QStringLiteral("error"));
    column->addWidget(_error);
    column->addStretch(1);

    // Both buttons stay out of the editor's column; actions() hands them to the dialog that shows
    // the editor.
    _cancel = settingsCancelButton(QStringLiteral("profile-editor-cancel"), this);
    _ok = settingsDialogButton(QStringLiteral("Enregistrer"), QStringLiteral("profile-editor-save"), QStringLiteral("filled"), this);
    connect(_ok, &QPushButton::clicked, this, &UserProfileEditor::_submit);
    // Must come last, since it uses the widgets created above, the two buttons included.
    _redraw();
}

QList<QWidget*> UserProfileEditor::actions() const { return {_cancel, _ok}; }

QString UserProfileEditor::errorText() const { return _error->text(); }

void UserProfileEditor::_setError(const QString& text)
{
    // An empty line is hidden, so it takes no room in the column.
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// Gathers the fields into the map to save. The name is checked before the roles, so with both
// missing the message is about the name. It changes nothing but the error line, and a message from
// an earlier try is left for _submit to clear.
std::optional<Json> UserProfileEditor::_profileMap()
{
    // Sent roles: an object of sorted codes per application that has some.
    Json roles = Json::object();
    // Applications whose last role was unticked keep an empty set and are left out, so an empty
    // object below means that no role is chosen at all. For example, crm with write and read plus
    // paie with nothing gives {"crm": ["read", "write"]}.
    for (auto it = _roles.cbegin(); it != _roles.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        QStringList codes(it.value().cbegin(), it.value().cend());
        // Sorted so that the same choice gives the same list, whatever order the set yields.
        std::sort(codes.begin(), codes.end());
        Json list = Json::array();
        for (const QString& code : codes)
            list.push_back(json::str(code));
        roles[json::str(it.key())] = std::move(list);
    }
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        _setError(QStringLiteral("Donne un nom au profil."));
        return std::nullopt;
    }
    // With all access on, a profile without roles is accepted.
    if (!_allAccess && roles.empty()) {
        _setError(QStringLiteral("Choisis au moins un rôle."));
        return std::nullopt;
    }
    const QString description = _description->text().trimmed();
    Json profile = Json::object();
    profile["nom"] = json::str(name);
    // An empty or blank description is sent as null, not as an empty text.
    profile["description"] = description.isEmpty() ? Json(nullptr) : Json(json::str(description));
    profile["tous_les_acces"] = _allAccess;
    // All access sends an empty object. The choices stay in _roles, so turning the switch off
    // again brings them back.
    profile["roles"] = _allAccess ? Json::object() : std::move(roles);
    profile["mettre_a_jour_utilisateurs"] = _updateUsers;
    return profile;
}

void UserProfileEditor::_submit()
{
    // A second press while the save runs would otherwise start another write.
    if (isDialogSaving(this))
        return;
    std::optional<Json> profile = _profileMap();
    // _profileMap has already put the reason in the error line.
    if (!profile)
        return;
    _setError(QString());
    // The dialog closes only once the save succeeded; a refusal stays here.
    const Save save = _save;
    // Copied before the map is moved into dialogSaveThenClose below. The write step holds its own
    // save function and map, so it reads nothing from the editor when it runs.
    const Json map = *profile;
    WriteStep<QCoro::Task<void>()> write = [save, map](WriteHandle handle) { return save(handle, map); };
    // The busy step ignores its flag because _redraw asks isDialogSaving itself, which keeps one
    // source for that state.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure = [this](QString text) { _setError(text); },
                          .unknown = _unknown};
    launch(this, dialogSaveThenClose(this, std::move(*profile), std::move(write), std::move(steps)));
}

// Applies the access and saving states to the widgets. It runs at the end of construction, when
// the switch turns and when the dialog's save reports a busy change. Since it sets absolute
// states, calling it again does no harm.
void UserProfileEditor::_redraw()
{
    const bool busy = isDialogSaving(this);
    _groups->setVisible(!_allAccess);
    _name->setEnabled(!busy);
    _description->setEnabled(!busy);
    _switch->setEnabled(!busy);
    _groups->setEnabled(!busy);
    if (_updateBox)
        _updateBox->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _ok->setEnabled(!busy);
    _error->setVisible(!_error->text().isEmpty());
    // Showing or hiding the role groups or the error line changes the editor's height, so the
    // surrounding route has to lay itself out again. An editor outside such a route has nothing to
    // adjust.
    if (FocusRoute* route = FocusRoute::of(this))
        route->relayout();
}

QCoro::Task<std::optional<Json>> showUserProfileEditor(QWidget* context, std::optional<Json> profile, QList<Json> applications,
                                                       UserProfileEditor::Save save, AfterUnknown unknown)
{
    // No context gives the same result as a cancelled dialog.
    if (!context)
        co_return std::nullopt;
    // Read before the move below, after which the profile can no longer tell an edit from a
    // creation.
    const QString title = profile ? QStringLiteral("Modifier le profil") : QStringLiteral("Nouveau profil");
    auto* editor = new UserProfileEditor(std::move(profile), std::move(applications), std::move(save), std::move(unknown));
    // kWidth is the whole dialog's width, so the padding on both sides is taken off to get the
    // width of the content.
    co_return co_await showSettingsModal(context, title, editor, editor->actions(), UserProfileEditor::kWidth - 2 * FocusDialog::kPadding);
}

// ---------------------------------------------------------------------------

UserProfilesPanel::UserProfilesPanel(bool manage, QWidget* parent) : QWidget(parent), _manage(manage)
{
    setObjectName(QStringLiteral("user-profiles-panel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The buttons follow the panel's write: drawn anew as it starts and ends.
    onPressRunning(this, kProfilesWrite, this, [this](bool) { _redraw(); });
    // With neither data nor error yet, this draws the loading row until the first show starts the
    // load.
    _redraw();
}

void UserProfilesPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget is shown again each time its tab returns, and only the first time may load.
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

// The service is built on first use, then kept for the panel's lifetime.
UserProfilesService& UserProfilesPanel::_ensureService()
{
    if (!_service)
        _service.emplace();
    return *_service;
}

// Reads the profiles and redraws before and after. With no data yet the first redraw gives the
// loading row; with data present the cards stay visible during the read, and also if it fails,
// because _redraw shows the error only when there is no data.
QCoro::Task<void> UserProfilesPanel::_load()
{
    // Set here too, so a load started before the first show is not repeated by showEvent.
    _started = true;
    _loadError.reset();
    _redraw();
    try {
        UserProfilesData data = co_await guarded(this, _ensureService().load());
        _data = std::move(data);
        _loadError.reset();
    } catch (const Cancelled&) {
        // A cancellation is not a failed load: it passes on without an error text and without the
        // redraw below.
        throw;
    } catch (const std::exception& failure) {
        _loadError = UserProfilesService::_errorText(failure);
    }
    _redraw();
}

bool UserProfilesPanel::isBusy() const { return isPressRunning(this, kProfilesWrite); }

// The answer already holds the whole list, so no further read is needed. The errors that came with
// it are combined with the success text by _partial.
void UserProfilesPanel::_adopt(UserProfilesResult result, const QString& successText)
{
    _data = std::move(result.data);
    showSnackBar(this, UserProfilesService::_partial(result.errors, successText));
    _redraw();
}

// Static, with a guarded pointer, because the editor's save can be called after the panel is gone.
// In that case it ends as cancelled before anything is written. An id means an existing profile,
// none a new one.
QCoro::Task<void> UserProfilesPanel::_saveFor(WriteHandle write, QPointer<UserProfilesPanel> panel, Json profile, std::optional<qint64> id)
{
    if (!panel)
        throw Cancelled();
    const QString text = id ? QStringLiteral("Profil enregistré.") : QStringLiteral("Profil créé.");
    UserProfilesResult result = co_await guarded(panel.data(), panel->_ensureService().saveProfile(write, std::move(profile), id));
    panel->_adopt(std::move(result), text);
}

QCoro::Task<void> UserProfilesPanel::_edit(std::optional<Json> profile)
{
    // The editor needs the application list, which comes with the loaded data.
    if (!_data)
        co_return;
    // Taken before the profile is moved into the editor. The save function keeps this id, as the
    // map the editor builds has none.
    const std::optional<qint64> id = profile ? profileIdOf(*profile) : std::nullopt;
    const QPointer<UserProfilesPanel> self(this);
    UserProfileEditor::Save save = [self, id](WriteHandle write, Json map) {
        return UserProfilesPanel::_saveFor(write, self, std::move(map), id);
    };
    co_await guarded(this, showUserProfileEditor(this, std::move(profile), _data->applications, std::move(save), _readAgain()));
}

QCoro::Task<void> UserProfilesPanel::_addTemplates(WriteHandle write)
{
    UserProfilesResult result = co_await guarded(this, _ensureService().addTemplates(write));
    _adopt(std::move(result), QStringLiteral("Modèles manquants ajoutés."));
}

QCoro::Task<void> UserProfilesPanel::_reset(Json profile)
{
    const std::optional<qint64> id = profileIdOf(profile);
    // Checked before the question is asked, so nobody confirms a change that could not start.
    if (!id || isBusy())
        co_return;
    const bool yes = co_await guarded(
        this, askSettingsConfirmation(this, QString(),
                                      QStringLiteral("Remettre ce profil comme le modèle de départ et mettre à jour ses utilisateurs ?"),
                                      QStringLiteral("Remettre")));
    if (!yes)
        co_return;
    // Asked first: the press holds the write alone.
    PressHandler reset = [this, profileId = *id](WriteHandle write) { return _resetNow(write, profileId); };
    // Another write may have begun while the question was open, so the shared key in the options
    // decides here, not the earlier check. No button is passed, as the press follows the answer to
    // the question and not a click.
    co_await guarded(this, awaitPress(nullptr, this, std::move(reset), _writeOptions()));
}

QCoro::Task<void> UserProfilesPanel::_resetNow(WriteHandle write, qint64 id)
{
    UserProfilesResult result = co_await guarded(this, _ensureService().resetProfile(write, id));
    _adopt(std::move(result), QStringLiteral("Profil remis comme le modèle."));
}

// Follows the same steps as _reset: id and busy check, question, then a press under the shared
// key.
QCoro::Task<void> UserProfilesPanel::_delete(Json profile)
{
    const std::optional<qint64> id = profileIdOf(profile);
    if (!id || isBusy())
        co_return;
    const bool yes = co_await guarded(
        this, askSettingsConfirmation(this, QString(), QStringLiteral("Supprimer ce profil ? Ceux qui l’ont gardent leurs droits actuels."),
                                      QStringLiteral("Supprimer")));
    if (!yes)
        co_return;
    PressHandler remove = [this, profileId = *id](WriteHandle write) { return _deleteNow(write, profileId); };
    co_await guarded(this, awaitPress(nullptr, this, std::move(remove), _writeOptions()));
}

QCoro::Task<void> UserProfilesPanel::_deleteNow(WriteHandle write, qint64 id)
{
    UserProfilesResult result = co_await guarded(this, _ensureService().deleteProfile(write, id));
    _adopt(std::move(result), QStringLiteral("Profil supprimé."));
}

// The pointer is a parameter, so the coroutine keeps its own copy and does not depend on the
// lambda that started it. With the panel gone it finishes at once.
QCoro::Task<void> UserProfilesPanel::_loadWhileShown(QPointer<UserProfilesPanel> panel)
{
    if (panel)
        co_await panel->_load();
}

AfterUnknown UserProfilesPanel::_readAgain()
{
    // What a change whose answer never came may have recorded shows first;
    // an editor's save may end after the panel went.
    const QPointer<UserProfilesPanel> self(this);
    return AfterUnknown::reload([self] { return _loadWhileShown(self); });
}

PressOptions UserProfilesPanel::_writeOptions()
{
    // Every write of the panel is one action: while one runs, or reads the
    // profiles again after an answer that never came, none starts.
    return {.unknown = _readAgain(), .key = kProfilesWrite};
}

// Rebuilds the content from _data, _loadError and the busy state. Data wins over an error, and
// with neither the loading row is shown.
void UserProfilesPanel::_redraw()
{
    // Keep which cards were open across the rebuild.
    if (_view) {
        // The old view is the only record of which cards are open, so it must be read before it is
        // dropped. Closed cards are removed from the set, or they would open again on the next
        // rebuild.
        for (UserProfileCard* card : _view->findChildren<UserProfileCard*>()) {
            if (card->isExpanded())
                _expanded.insert(card->objectName());
            else
                _expanded.remove(card->objectName());
        }
        // Hidden at once so that old and new content are not seen together, but deleted later: the
        // redraw can be running inside a click on one of its own buttons, such as retry, and that
        // button must outlive its signal.
        _view->hide();
        _view->deleteLater();
    }
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!_data && _loadError) {
        auto* error = new ErrorView(*_loadError, [this] { launch(this, _load()); }, view);
        error->setObjectName(QStringLiteral("user-profiles-message"));
        error->messageLabel()->setObjectName(QStringLiteral("user-profiles-message-text"));
        error->retryButton()->setObjectName(QStringLiteral("user-profiles-retry"));
        column->addWidget(error);
    } else if (!_data) {
        column->addWidget(settingsLoadingRow(view, "user-profiles-loading"));
    } else {
        if (_manage) {
            auto* buttons = new QHBoxLayout();
            buttons->setContentsMargins(0, 0, 0, 12);
            buttons->setSpacing(10);
            buttons->addStretch(1);
            auto* templates = new QPushButton(QStringLiteral("Ajouter les modèles manquants"), view);
            templates->setObjectName(QStringLiteral("user-profiles-templates"));
            tiskrelSetButtonIcon(templates, QStringLiteral("library_add"), 18, [](const TiskrelColors& c) { return c.primary; });
            // The missing templates are added once: a second press finds
            // them there, and the list read again shows them.
            onPressRun(templates, this, [this](WriteHandle write) { return _addTemplates(write); }, _writeOptions());
            buttons->addWidget(templates);
            auto* create = new QPushButton(QStringLiteral("Nouveau profil"), view);
            create->setObjectName(QStringLiteral("user-profiles-new"));
            TiskrelTheme::setVariant(create, QStringLiteral("filled"));
            tiskrelSetButtonIcon(create, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
            // This button opens an editor instead of running a write, so its state is set by hand;
            // the rebuild at the start and end of a write keeps it current.
            create->setEnabled(!isBusy());
            connect(create, &QPushButton::clicked, this, [this] { launch(this, _edit(std::nullopt)); });
            buttons->addWidget(create);
            column->addLayout(buttons);
        }
        // While a write runs the cards show no buttons (drawn again as it ends).
        const bool enabled = _manage && !isBusy();
        // Turns a function that starts a coroutine into one that receives a card's button and
        // connects its click. The start function is copied into the connection, so it does not
        // depend on this local variable.
        const auto wire = [this](std::function<QCoro::Task<void>()> start) {
            return [this, start](QPushButton* button) {
                connect(button, &QPushButton::clicked, this, [this, start] { launch(this, start()); });
            };
        };
        for (const Json& profile : _data->profiles) {
            // Each lambda copies its profile, because _adopt replaces _data and a reference into
            // the old list would then dangle.
            auto* card = new UserProfileCard(
                profile, *_data, enabled, wire([this, profile] { return _edit(profile); }),
                wire([this, profile] { return _reset(profile); }), wire([this, profile] { return _delete(profile); }), view);
            // Matched by object name, since the card itself is a new widget after each rebuild.
            if (_expanded.contains(card->objectName()))
                card->setExpanded(true);
            column->addWidget(card);
        }
    }
    column->addStretch(1);
    _column->addWidget(view);
    // At once, not on the next round of the event loop.
    view->show();
    // Remembered so that the next redraw can read its open cards and remove it.
    _view = view;
}
