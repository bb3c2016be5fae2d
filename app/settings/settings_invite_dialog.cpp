/*
 * Shows the form that invites a person to a company and turns its state into the JSON body handed
 * to the caller's submit step. Each choice of rights goes through a setter that changes the state,
 * clears the error and calls _redraw, which builds the rights part anew from that state; the text
 * fields stay in place and are read when sending. _submit has _payload check the form, then runs
 * the write, during which the controls are disabled. showAddCompanyUserDialog puts the form in a
 * frame and gives back the result of the dialog.
 */
#include "settings/settings_invite_dialog.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "settings/settings_color_picker.h"
#include "settings/user_profiles_parts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The text is set as plain text because names and descriptions come from data: Qt would otherwise
// guess the format, and a name holding markup could be drawn as rich text.
QLabel* inviteText(const QString& text, TiskrelTextStyle style, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// The pixmap has its colour baked in, so it is made inside the step given to keepFresh, from the
// label's current theme colours, and not once beside the label.
QLabel* inviteIcon(const QString& name, int size, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    TiskrelTheme::keepFresh(icon, [icon, name, size] { icon->setPixmap(materialPixmap(name, size, TiskrelTheme::colors(icon).primary)); });
    return icon;
}

// A tap on the dimmed barrier beside the invitation leaves it open.
class InviteBarrierGuard : public QObject {
public:
    // The route is the parent as well as the watched object, so the guard is deleted with it and
    // _route cannot outlive its target.
    explicit InviteBarrierGuard(FocusRoute* route) : QObject(route), _route(route) {}

protected:
    // Returning true swallows the event before the route sees it; everything else passes through
    // untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends the second press of a double click as MouseButtonDblClick, so both types are
        // stopped. Without the second, a quick double tap beside the content would still reach the
        // route.
        if (watched == _route && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (!_route->contentGeometry().contains(at))
                return true;
        }
        return false;
    }

private:
    FocusRoute* _route;
};

} // namespace

// Draws the choice it is given and keeps none of its own: a click only calls back with the new
// value, and the dialog then replaces the whole selector. The roles mode draws nothing under the
// segments, because the dialog adds the cards of roles itself.
InviteRightsSelector::InviteRightsSelector(const UserProfilesData& data, const UserColleagues& colleagues, InviteRightsMode mode,
                                           const QSet<qint64>& profiles, const std::optional<QString>& colleague, bool enabled,
                                           std::function<void(InviteRightsMode)> onMode, std::function<void(QSet<qint64>)> onProfiles,
                                           std::function<void(QString)> onColleague, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("invite-rights-selector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    struct Segment {
        InviteRightsMode mode;
        QString label, icon, key;
    };
    // The object name of a segment comes from its key, apart from the French label, so the wording
    // can change without changing the name.
    const Segment all[] = {{InviteRightsMode::profiles, QStringLiteral("Profil"), QStringLiteral("badge"), QStringLiteral("invite-mode-profiles")},
                           {InviteRightsMode::copy, QStringLiteral("Mêmes droits que…"), QStringLiteral("content_copy"),
                            QStringLiteral("invite-mode-copy")},
                           {InviteRightsMode::roles, QStringLiteral("Personnaliser"), QStringLiteral("tune"), QStringLiteral("invite-mode-roles")}};
    for (const Segment& segment : all) {
        auto* button = new QPushButton(segment.label, this);
        button->setObjectName(segment.key);
        button->setCheckable(true);
        button->setChecked(segment.mode == mode);
        button->setEnabled(enabled);
        TiskrelTheme::setVariant(button, segment.mode == mode ? QStringLiteral("filled") : QStringLiteral("outlined"));
        tiskrelSetButtonIcon(button, segment.icon, 18, [selected = segment.mode == mode](const TiskrelColors& c) {
            return selected ? c.onPrimary : c.primary;
        });
        const InviteRightsMode value = segment.mode;
        // The mode is captured by value because the segments are local to the constructor. The
        // buttons are checkable and in no exclusive group, so clicking the active one unticks it;
        // the callback has to lead to a redraw, as _setMode does, for it to show as chosen again.
        connect(button, &QPushButton::clicked, this, [onMode, value, enabled] {
            if (enabled && onMode)
                onMode(value);
        });
        segments->addWidget(button);
    }
    segments->addStretch(1);
    column->addLayout(segments);
    if (mode == InviteRightsMode::profiles) {
        auto* chips = new QWidget(this);
        auto* flow = new TiskrelFlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Json& profile : data.profiles) {
            // A profile without a readable id is still listed, but its chip is disabled and never
            // ticked, since there would be nothing to send for it.
            const std::optional<qint64> id = json::optInt(profile, "id");
            auto* chip = new SettingsChoiceChip(json::text(profile, "nom"), id && profiles.contains(*id), chips);
            chip->setObjectName(QStringLiteral("invite-profile-") + json::text(profile, "id"));
            chip->setToolTip(plain_text::toolTip(json::text(profile, "description")));
            chip->setEnabled(enabled && id.has_value());
            connect(chip, &QPushButton::clicked, this, [onProfiles, profiles, id](bool selected) {
                if (!onProfiles || !id)
                    return;
                // The callback gets the whole new set, worked out from the set that was drawn.
                // With 3 and 7 drawn, ticking 5 gives 3, 5 and 7, and unticking 7 gives 3 alone.
                // The captured set is only right until the first change, so the selector has to be
                // rebuilt after each one.
                QSet<qint64> next = profiles;
                if (selected)
                    next.insert(*id);
                else
                    next.remove(*id);
                onProfiles(next);
            });
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    } else if (mode == InviteRightsMode::copy) {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("invite-colleague"));
        // The name is what shows and the id is stored as the item's data, so two colleagues of the
        // same name remain distinct.
        for (const auto& [id, name] : colleagues)
            box->addItem(name, id);
        // Both no choice and an id that is no longer in the list come out as -1, which leaves the
        // box without a selection instead of showing its first colleague.
        box->setCurrentIndex(colleague ? box->findData(*colleague) : -1);
        box->setEnabled(enabled);
        // The activated signal is sent for the user's choice only, so setting the index from code
        // does not report a colleague.
        connect(box, &QComboBox::activated, this, [box, onColleague](int index) {
            if (onColleague && index >= 0)
                onColleague(box->itemData(index).toString());
        });
        column->addWidget(tiskrelInputDecoration(box, {.label = QStringLiteral("Collègue")}));
    }
}

// One card per application. The chosen codes set the ticks and the count as of now; a tick only
// reports the role code and its new state, and the dialog draws a new card with the new count.
AddUserApplicationRoles::AddUserApplicationRoles(const Json& application, const QSet<QString>& chosen, bool enabled,
                                                 std::function<void(QString, bool)> onChange, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("invite-app-") + json::text(application, "code"));
    const TiskrelColors colors = TiskrelTheme::colors(this);
    // The selector names this one frame because QLabel is itself a QFrame: a plain QFrame rule
    // would put the border around each label in the card too. The object name must therefore be
    // set before this line reads it.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 20px; }")
                      .arg(objectName(), colors.surface.name(), colors.outlineVariant.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(inviteIcon(QStringLiteral("extension"), 22, this));
    auto* texts = new QVBoxLayout();
    texts->addWidget(inviteText(json::text(application, "nom", json::text(application, "code", QStringLiteral("Module"))),
                                TiskrelTextStyle::titleSmall, 600, this));
    texts->addWidget(inviteText(chosen.isEmpty() ? QStringLiteral("Choisis le niveau d’accès")
                                                 : QString::number(chosen.size()) + QStringLiteral(" rôle(s) sélectionné(s)"),
                                TiskrelTextStyle::bodySmall, 400, this));
    head->addLayout(texts, 1);
    column->addLayout(head);
    for (const Json& role : json::listAt(application, "roles")) {
        // An entry that is not an object has no code or name to offer, so it is passed over.
        if (!role.is_object())
            continue;
        const QString code = json::text(role, "code");
        // Qt reads an ampersand in a check box's text as the mark of a shortcut key, hence the
        // step through withoutShortcut for a name that comes from data. A role without a name is
        // shown by its code.
        auto* box = new QCheckBox(plain_text::withoutShortcut(json::text(role, "nom", code)), this);
        box->setObjectName(QStringLiteral("invite-role-") + code);
        box->setChecked(chosen.contains(code));
        box->setEnabled(enabled);
        connect(box, &QCheckBox::clicked, this, [onChange, code](bool ticked) {
            if (onChange)
                onChange(code, ticked);
        });
        column->addWidget(box);
        const QString description = json::text(role, "description").trimmed();
        if (!description.isEmpty())
            column->addWidget(inviteText(description, TiskrelTextStyle::bodySmall, 400, this));
    }
}

// ---------------------------------------------------------------------------

AddCompanyUserDialog::AddCompanyUserDialog(QString companyName, QList<Json> applications, std::optional<UserProfilesData> profiles,
                                           UserColleagues colleagues, Submit submit, QWidget* parent)
    : QWidget(parent),
      _companyName(std::move(companyName)),
      _applications(std::move(applications)),
      _profiles(std::move(profiles)),
      _colleagues(std::move(colleagues)),
      _onSubmit(std::move(submit)),
      _mode(_profiles ? InviteRightsMode::profiles : InviteRightsMode::roles)
{
    // With profiles the form starts in that mode. Without them it starts on roles and stays there,
    // as _redraw then draws no selector to leave it. The starting mode reads the member _profiles,
    // since the argument has already been moved from; this needs _profiles to be declared before
    // _mode in the class.
    setObjectName(QStringLiteral("invite-dialog"));
    auto* column = new QVBoxLayout(this);
    // Room for the scroll bar beside the fields.
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(14);

    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(inviteIcon(QStringLiteral("person_add"), 28, this));
    QLabel* company = inviteText(_companyName, TiskrelTextStyle::bodyMedium, 700, this);
    company->setObjectName(QStringLiteral("invite-company"));
    head->addWidget(company, 1);
    column->addLayout(head);
    column->addWidget(inviteText(QStringLiteral("Saisis l’adresse e-mail et choisis les accès. Si la personne possède déjà un compte, elle "
                                                "sera ajoutée à cette société. Sinon, elle recevra une invitation pour créer son mot de "
                                                "passe."),
                                 TiskrelTextStyle::bodyMedium, 400, this));

    column->addWidget(inviteText(QStringLiteral("Identité"), TiskrelTextStyle::titleSmall, 600, this));
    // Registers each field twice: in _fields under its key, for reading, and in _inputs, for
    // disabling during a write. The keys prenom, nom and telephone are also the names _payload
    // writes into the body, so a renamed key has to change there as well.
    auto makeField = [this](const char* key, const QString& label) {
        auto* field = new QLineEdit();
        field->setObjectName(QStringLiteral("invite-") + QString::fromLatin1(key));
        _fields.insert(QString::fromLatin1(key), field);
        _inputs.append(field);
        return tiskrelInputDecoration(field, {.label = label});
    };
    column->addWidget(makeField("email", QStringLiteral("Adresse e-mail *")));
    // The hint only guides on-screen keyboards and does not check what is typed; that is left to
    // _payload.
    _fields.value(QStringLiteral("email"))->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(new TiskrelFieldGrid({makeField("prenom", QStringLiteral("Prénom")), makeField("nom", QStringLiteral("Nom"))}, 272, this));
    column->addWidget(makeField("telephone", QStringLiteral("Téléphone")));
    _fields.value(QStringLiteral("telephone"))->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Return in the address moves on to the first name.
    connect(_fields.value(QStringLiteral("email")), &QLineEdit::returnPressed, this, [this] {
        if (QLineEdit* next = _fields.value(QStringLiteral("prenom")))
            next->setFocus();
    });
    _color = new SettingsTextController(QString(), this);
    // The change callback is empty because _payload reads the colour from the _color controller
    // when sending.
    auto* colorField = new SettingsColorPickerField(_color, [] {}, true, this);
    _inputs.append(colorField);
    column->addWidget(colorField);

    auto* rights = new QWidget(this);
    // An empty place for the part that _redraw replaces. Keeping it apart from the fields above
    // lets typed text and the cursor survive a change of rights.
    _rights = new QVBoxLayout(rights);
    _rights->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rights);

    _errorLabel = inviteText(QString(), TiskrelTextStyle::bodyMedium, 700, this);
    _errorLabel->setObjectName(QStringLiteral("invite-error"));
    TiskrelTheme::keepFresh(_errorLabel, [label = _errorLabel] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(label).error.name()));
    });
    column->addWidget(_errorLabel);

    _cancel = settingsCancelButton(QStringLiteral("invite-cancel"), this);
    _send = settingsDialogButton(QStringLiteral("Envoyer l’invitation"), QStringLiteral("invite-send"), QStringLiteral("filled"), this);
    // _submit is a coroutine, and the click handler cannot wait for it, so launch starts it.
    connect(_send, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
    // Focus waits for the next turn of the event loop, as the form is not on screen yet inside its
    // constructor. Giving this as the context cancels the call if the form is deleted first.
    QTimer::singleShot(0, this, [this] {
        if (QLineEdit* email = _fields.value(QStringLiteral("email")))
            email->setFocus();
    });
    // Has to come last: _redraw uses the rights layout, the error label and both buttons, which
    // must all exist by then.
    _redraw();
}

// Gives null for a key that makeField did not register.
QLineEdit* AddCompanyUserDialog::field(const QString& key) const { return _fields.value(key); }

// Adds up the roles over all applications: two in one and one in another give 3. Zero is what
// _payload refuses in the roles mode.
int AddCompanyUserDialog::_selectedRoleCount() const
{
    int count = 0;
    for (const QSet<QString>& roles : _roles)
        count += int(roles.size());
    return count;
}

// Only the mode changes. Profiles, colleague and roles picked in another mode are kept and show
// again on return, while _payload sends just those of the current mode. The error is cleared first
// because _redraw displays whatever _error holds.
void AddCompanyUserDialog::_setMode(InviteRightsMode mode)
{
    _mode = mode;
    _error.reset();
    _redraw();
}

// Replaces the whole set instead of merging, as the selector has already applied the tick to the
// set it had drawn.
void AddCompanyUserDialog::_setProfiles(QSet<qint64> profiles)
{
    _chosenProfiles = std::move(profiles);
    _error.reset();
    _redraw();
}

void AddCompanyUserDialog::_setColleague(QString colleague)
{
    _copyFrom = std::move(colleague);
    _error.reset();
    _redraw();
}

void AddCompanyUserDialog::_toggleRole(const QString& applicationCode, const QString& roleCode, bool selected)
{
    // Roles are kept by application code, so a change that comes without one has no place in
    // _roles.
    if (applicationCode.isEmpty())
        return;
    toggleUserRole(_roles, applicationCode, roleCode, selected);
    _error.reset();
    _redraw();
}

// Checks the form and builds the body in one pass. On a problem it stores the message, redraws to
// show it and returns nothing, so the caller need only stop.
std::optional<Json> AddCompanyUserDialog::_payload()
{
    // Spaces around the address are dropped and capitals lowered before the check, so what is
    // checked is exactly what is sent.
    const QString email = _fields.value(QStringLiteral("email"))->text().trimmed().toLower();
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    // The first failing check wins, so the user sees one message at a time, the address before the
    // rights. Each rights check applies to its own mode, and the code below relies on that: the
    // colleague can be read without a further test.
    std::optional<QString> error;
    if (!pattern.match(email).hasMatch())
        error = QStringLiteral("Saisis une adresse e-mail valide.");
    else if (_mode == InviteRightsMode::profiles && _chosenProfiles.isEmpty())
        error = QStringLiteral("Choisis au moins un profil.");
    else if (_mode == InviteRightsMode::copy && !_copyFrom)
        error = QStringLiteral("Choisis le collègue dont copier les droits.");
    else if (_mode == InviteRightsMode::roles && _selectedRoleCount() == 0)
        error = QStringLiteral("Choisis au moins un rôle.");
    if (error) {
        _error = error;
        _redraw();
        return std::nullopt;
    }
    Json body = Json::object();
    body["email"] = json::str(email);
    // These three go into the body even when left blank, unlike the colour, whose key is added
    // only when one was picked.
    for (const char* key : {"prenom", "nom", "telephone"})
        body[key] = json::str(_fields.value(QString::fromLatin1(key))->text().trimmed());
    if (!_color->text().isEmpty())
        body["couleur"] = json::str(_color->text());
    if (_mode == InviteRightsMode::profiles) {
        // A QSet has no fixed order. Sorting makes the same choice give the same body, so 7 and 3
        // are sent as 3, 7 however they were ticked.
        QList<qint64> ids(_chosenProfiles.cbegin(), _chosenProfiles.cend());
        std::sort(ids.begin(), ids.end());
        Json list = Json::array();
        for (qint64 id : ids)
            list.push_back(id);
        body["profils"] = std::move(list);
    } else if (_mode == InviteRightsMode::copy) {
        body["copier_de"] = json::str(*_copyFrom);
    } else {
        // The roles go out as an object from application code to a sorted list of role codes.
        // Applications with an empty set are left out, and the check above makes sure that at
        // least one remains.
        Json roles = Json::object();
        for (auto it = _roles.cbegin(); it != _roles.cend(); ++it) {
            if (it.value().isEmpty())
                continue;
            QStringList codes(it.value().cbegin(), it.value().cend());
            std::sort(codes.begin(), codes.end());
            Json list = Json::array();
            for (const QString& code : codes)
                list.push_back(json::str(code));
            roles[json::str(it.key())] = std::move(list);
        }
        body["roles"] = std::move(roles);
    }
    return body;
}

QCoro::Task<void> AddCompanyUserDialog::_submit()
{
    // A second start while a write is running does nothing, whatever state the button is in.
    if (isBusy())
        co_return;
    std::optional<Json> body = _payload();
    if (!body || !_onSubmit)
        co_return;
    // Escape leaves it open too until the backend answered.
    WriteStep<QCoro::Task<Json>()> write = [submit = _onSubmit, sent = std::move(*body)](WriteHandle handle) {
        // The body was moved into the closure, so the write sends what was checked, independent of
        // the form's later state.
        return submit(handle, sent);
    };
    // The flag given to the busy step is ignored because _redraw asks isBusy itself; the step only
    // marks the moments when the controls must be drawn again.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString told) {
                                  // An empty message clears the error, so the label is hidden
                                  // instead of standing there blank.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = AfterUnknown::notOfferedAgain(
                              "an invitation has no key to look it up by; the users read again once the dialog closes")};
    co_await dialogWriteThenClose<Json>(this, std::move(write), std::move(steps));
}

// Asks the dialog's save state instead of keeping a flag here, so there is no second value to hold
// in step with the write.
bool AddCompanyUserDialog::isBusy() const { return isDialogSaving(this); }

// Brings the controls in line with the state: inputs and buttons follow isBusy, and the rights
// part is thrown away and built again. The setters rely on this, since the selector and the role
// cards hold copies of the state from when they were drawn.
void AddCompanyUserDialog::_redraw()
{
    const bool busy = isBusy();
    for (QWidget* input : _inputs)
        input->setEnabled(!busy);
    if (_rightsView) {
        // This often runs inside a click from a widget of the old view, so that view is hidden now
        // and deleted only once control is back in the event loop. Deleting it here would destroy
        // the sender in the middle of its own signal.
        _rightsView->hide();
        _rightsView->deleteLater();
    }
    auto* view = new QWidget();
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (_profiles) {
        column->addWidget(inviteText(QStringLiteral("Droits"), TiskrelTextStyle::titleSmall, 600, view));
        const bool enabled = !busy;
        // While a write runs, the selector gets null callbacks as well as the disabled state; it
        // tests for both before calling.
        column->addWidget(new InviteRightsSelector(
            *_profiles, _colleagues, _mode, _chosenProfiles, _copyFrom, enabled,
            enabled ? std::function<void(InviteRightsMode)>([this](InviteRightsMode mode) { _setMode(mode); }) : nullptr,
            enabled ? std::function<void(QSet<qint64>)>([this](QSet<qint64> ids) { _setProfiles(std::move(ids)); }) : nullptr,
            enabled ? std::function<void(QString)>([this](QString id) { _setColleague(std::move(id)); }) : nullptr, view));
    }
    if (_mode == InviteRightsMode::roles) {
        auto* line = new QHBoxLayout();
        line->addWidget(inviteText(QStringLiteral("Accès aux modules"), TiskrelTextStyle::titleSmall, 600, view), 1);
        QLabel* count = inviteText(QString::number(_selectedRoleCount()) + QStringLiteral(" sélectionné(s)"), TiskrelTextStyle::bodySmall,
                                   600, view);
        count->setObjectName(QStringLiteral("invite-role-count"));
        count->setWordWrap(false);
        line->addWidget(count);
        column->addLayout(line);
        for (const Json& application : _applications) {
            // An application without roles would give an empty card with nothing to tick, so it is
            // skipped.
            if (json::listAt(application, "roles").empty())
                continue;
            const QString code = json::text(application, "code");
            column->addWidget(new AddUserApplicationRoles(
                application, _roles.value(code), !busy,
                [this, code](QString role, bool ticked) {
                    // Asks again at the time of the click, because the busy value used for drawing
                    // the card may be out of date by then.
                    if (!isBusy())
                        _toggleRole(code, role, ticked);
                },
                view));
        }
    }
    // The view was made without a parent, and adding it to the layout gives it one. Showing it
    // before that would open it as a window of its own.
    _rights->addWidget(view);
    view->show();
    _rightsView = view;
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _cancel->setEnabled(!busy);
    _send->setEnabled(!busy);
    _send->setText(busy ? QStringLiteral("Invitation en cours…") : QStringLiteral("Envoyer l’invitation"));
    tiskrelSetButtonIcon(_send, busy ? QStringLiteral("hourglass_empty") : QStringLiteral("person_add"), 18,
                         [](const TiskrelColors& c) { return c.onPrimary; });
    // The new rights part may have another height, so the route is laid out again after the
    // pending events. The check for null covers a form that is not inside a route, as is the case
    // while its constructor runs.
    QTimer::singleShot(0, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->relayout();
    });
}

// Takes over the dialog it is given: the caller must not delete it, whichever way this ends. The
// result is passed on as showFocusDialog gives it, and is empty when there is no context.
QCoro::Task<std::optional<Json>> showAddCompanyUserDialog(QWidget* context, AddCompanyUserDialog* dialog)
{
    if (!context) {
        // With no context the form is never put in a frame that could own it, so it is deleted
        // here.
        delete dialog;
        co_return std::nullopt;
    }
    auto* frame = new FocusDialog(QStringLiteral("Inviter un utilisateur"), new SettingsAppearance(dialog), dialog->actions());
    frame->setMaxWidth(AddCompanyUserDialog::kMaxWidth);
    frame->setObjectName(QStringLiteral("invite-dialog-frame"));
    FocusRoute::Builder builder = [frame](FocusRoute* route) -> QWidget* {
        // The guard needs the route, which first exists when the builder is called, so it is
        // installed here and not next to the frame.
        route->installEventFilter(new InviteBarrierGuard(route));
        return frame;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}
