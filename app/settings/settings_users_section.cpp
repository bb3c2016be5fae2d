/*
 * Draws the users page of the settings: the list of the company's users, or the detail of one of
 * them with its header, contact card, rights and roles. New data and a new selection both end in
 * _redraw, which refreshes the shown detail in place while its user is still the selected one and
 * otherwise replaces the whole view. _detailUser says whose detail stands, and role ticks still
 * being sent are laid over the stored roles from _pendingRoles. The page's writes are pressed
 * under one owner and one key, so _writing sees whichever of them runs.
 */
#include "settings/settings_users_section.h"

#include "core/settings_kit/settings_rows.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "settings/settings_color_picker.h"
#include "settings/settings_invite_dialog.h"
#include "settings/settings_sections.h"
#include "settings/settings_user_cards.h"
#include "settings/user_profiles_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Trims each part before joining, so a record with only a "nom" gives no stray space. The result
// is empty when both are blank, and the callers then fall back to the email.
QString usersJoinedNames(const Json& user)
{
    QStringList parts;
    for (const char* key : {"prenom", "nom"}) {
        const QString part = json::text(user, key).trimmed();
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u' ');
}

// The circle is a square label whose border radius is half its side: radius 20 gives 40 by 40
// pixels with 20px corners.
QLabel* usersAvatar(const QString& initial, const QColor& color, int radius, int fontSize, QWidget* parent)
{
    auto* avatar = new QLabel(initial, parent);
avatar->setTextFormat(Qt::PlainText);
    avatar->setObjectName(QStringLiteral("user-avatar"));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(2 * radius, 2 * radius);
    QFont font = avatar->font();
    font.setPixelSize(fontSize);
    font.setWeight(QFont::DemiBold);
    avatar->setFont(font);
    // Ink is chosen by HSL lightness: a pure red (0.5) gets white, a light grey such as #cccccc
    // (0.8) gets black.
    const QColor ink = color.lightnessF() < 0.6 ? QColor(Qt::white) : QColor(Qt::black);
    avatar->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; }")
                              .arg(color.name(), ink.name())
                              .arg(radius));
    return avatar;
}

// The colour is looked up inside the callback rather than captured, so each run of it draws with
// the theme's colours of that moment.
QLabel* usersIcon(const QString& name, int size, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    TiskrelTheme::keepFresh(icon, [icon, name, size] {
        icon->setPixmap(materialPixmap(name, size, TiskrelTheme::colors(icon).onSurfaceVariant));
    });
    return icon;
}

QLabel* usersPlain(const QString& text, TiskrelTextStyle style, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Names, emails and role descriptions pass through here. A QLabel guesses the format by
    // default and would render text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// The key becomes the object name. The icon's tint follows the variant, as a filled button needs
// the colour meant for text on primary; an empty icon name leaves the button with text only.
QPushButton* usersButton(const QString& text, const QString& icon, const QString& key, const QString& variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    if (!icon.isEmpty())
        tiskrelSetButtonIcon(button, icon, 18,
                             [variant](const TiskrelColors& c) { return variant == u"filled" ? c.onPrimary : c.primary; });
    return button;
}

// The suffix brings its own leading space: 3 gives "3 rôle(s) attribué(s)", while 0 gives the text
// of none without a number.
QString usersRoleCountText(int count, const QString& none, const QString& suffix)
{
    return count == 0 ? none : QString::number(count) + suffix;
}

// Takes a widget off the screen and out of its parent now, but deletes it only from the event
// loop. The widget may hold the very button or row whose handler is still running, as when "back"
// or a row calls select, so a direct delete would pull it from under that handler. Null is
// accepted, for a view that was not built yet.
void usersDrop(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

// The result is never empty: the names, else the email, else "Utilisateur". The outer trim removes
// the space left over when one of the two names is missing.
QString settingsUserName(const Json& user)
{
    const QString names = (json::text(user, "prenom") + u' ' + json::text(user, "nom")).trimmed();
    if (!names.isEmpty())
        return names;
    const QString email = json::text(user, "email").trimmed();
    return email.isEmpty() ? QStringLiteral("Utilisateur") : email;
}

// ---------------------------------------------------------------------------

UserRow::UserRow(const Json& user, bool isCurrent, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("user-row-") + json::text(user, "keycloak_id"));
    setCursor(Qt::PointingHandCursor);
    const QString name = settingsUserName(user);
    _initial = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    const TiskrelColors colors = TiskrelTheme::colors(this);
    // The avatar's colour when the record has none that can be used; a theme without a primary
    // container falls back to primary.
    const QColor fallback = colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 12, 12, 12);
    line->setSpacing(14);
    line->addWidget(usersAvatar(_initial, settings_colors::_parseHexColor(json::optText(user, "couleur"), fallback), 20, 16, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QHBoxLayout();
    title->setSpacing(8);
    QLabel* nameLabel = usersPlain(name, TiskrelTextStyle::bodyLarge, 700, this);
    nameLabel->setObjectName(QStringLiteral("user-row-name"));
    title->addWidget(nameLabel);
    if (isCurrent)
        title->addWidget(settingsInfoChip(QStringLiteral("Vous"), false, this));
    title->addStretch(1);
    texts->addLayout(title);
    QStringList second;
    const QString email = json::text(user, "email");
    if (!email.isEmpty())
        second.append(email);
    int modules = 0;
    const Json& applications = json::at(user, "applications");
    // Counts the modules where the user holds at least one role. An entry with an empty list is no
    // access: {"a": ["x"], "b": []} counts as 1.
    if (applications.is_object())
        for (const auto& [code, roles] : applications.items())
            if (roles.is_array() && !roles.empty())
                ++modules;
    if (modules > 0)
        second.append(QString::number(modules) + QStringLiteral(" module(s) avec accès"));
    if (!second.isEmpty()) {
        QLabel* sub = usersPlain(second.join(QStringLiteral(" • ")), TiskrelTextStyle::bodyMedium, 400, this);
        sub->setObjectName(QStringLiteral("user-row-subtitle"));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    line->addWidget(usersIcon(QStringLiteral("chevron_right"), 22, this));
}

QString UserRow::initial() const { return _initial; }

// A tap is a left release inside the row, so dragging out before letting go cancels it. The
// callback comes last because in the list it calls select, which drops the view this row belongs
// to; nothing here may touch the row after it.
void UserRow::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

VortanUserHeader::VortanUserHeader(const Json& user, bool isCurrent, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("user-header"));
    const QString names = (json::text(user, "prenom") + u' ' + json::text(user, "nom")).trimmed();
    const QString email = json::text(user, "email");
    // Left empty when the record has neither names nor email: the avatar then shows "?" and the
    // title "Utilisateur", two different fallbacks that need the empty value to tell them apart.
    const QString name = names.isEmpty() ? email : names;
    const TiskrelColors colors = TiskrelTheme::colors(this);
    QColor box = colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
    box.setAlphaF(0.35);
    QColor border = colors.primary;
    border.setAlphaF(0.18);
    // The selector names this frame because QLabel is a QFrame too: a bare QFrame rule would draw
    // the border around each label inside. HexArgb keeps the alpha set above, which the plain
    // name() drops; 0.35 becomes the leading 59 of the colour.
    setStyleSheet(QStringLiteral("QFrame#user-header { background: %1; border: 1px solid %2; border-radius: 22px; }")
                      .arg(box.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(18, 16, 18, 16);
    line->setSpacing(16);
    const QString initial = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    line->addWidget(usersAvatar(initial, settings_colors::_parseHexColor(json::optText(user, "couleur"), colors.primary), 27, 20, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel* title = usersPlain(name.isEmpty() ? QStringLiteral("Utilisateur") : name, TiskrelTextStyle::titleLarge, 600, this);
    title->setObjectName(QStringLiteral("user-header-name"));
    texts->addWidget(title);
    // When the email already serves as the title it is not repeated below.
    if (!email.isEmpty() && email != name) {
        QLabel* mail = usersPlain(email, TiskrelTextStyle::bodyMedium, 400, this);
        mail->setObjectName(QStringLiteral("user-header-email"));
        texts->addWidget(mail);
    }
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    if (isCurrent)
        chips->addWidget(settingsInfoChip(QStringLiteral("Vous"), false, this));
    if (json::at(user, "principal") == Json(true))
        chips->addWidget(settingsInfoChip(QStringLiteral("Société principale"), false, this));
    chips->addStretch(1);
    texts->addLayout(chips);
    line->addLayout(texts, 1);
}

ApplicationRolesCard::ApplicationRolesCard(const QString& title, const Json& application, const QSet<QString>& assigned, bool busy,
                                           std::function<void(QString, bool)> onChange, QWidget* parent)
    : QFrame(parent)
{
    // The object name must be set before the style sheet, whose selector is built from it.
    setObjectName(QStringLiteral("app-roles-") + json::text(application, "code"));
    const TiskrelColors colors = TiskrelTheme::colors(this);
    QColor border = colors.outlineVariant;
    border.setAlphaF(0.55);
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 22px; }")
                      .arg(objectName(), colors.surface.name(), border.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    // An application with a parent is drawn as an extension of it, the others as applications.
    head->addWidget(usersIcon(json::at(application, "parent").is_object() ? QStringLiteral("extension") : QStringLiteral("apps"), 22, this));
    auto* texts = new QVBoxLayout();
    texts->addWidget(usersPlain(title, TiskrelTextStyle::titleSmall, 600, this));
    QLabel* count = usersPlain(usersRoleCountText(int(assigned.size()), QStringLiteral("Aucun accès"), QStringLiteral(" rôle(s) attribué(s)")),
                               TiskrelTextStyle::bodySmall, 400, this);
    count->setObjectName(QStringLiteral("app-roles-count"));
    texts->addWidget(count);
    head->addLayout(texts, 1);
    if (busy) {
        QWidget* progress = settingsLoadingRow(this, "app-roles-busy");
        progress->setFixedWidth(48);
        head->addWidget(progress);
    }
    column->addLayout(head);
    bool any = false;
    for (const Json& role : json::listAt(application, "roles")) {
        if (!role.is_object())
            continue;
        // Set only for a usable role, so a list holding nothing but malformed entries still ends
        // in the "no role" row below.
        any = true;
        const QString code = json::text(role, "code");
        // A role without a name shows its code. The text goes through withoutShortcut because a
        // check box reads "&" as the mark of a keyboard shortcut.
        auto* box = new QCheckBox(plain_text::withoutShortcut(json::text(role, "nom", code)), this);
        box->setObjectName(QStringLiteral("role-check-") + code);
        box->setChecked(assigned.contains(code));
        // A box can be ticked only when no write is running and somebody listens for the change.
        box->setEnabled(!busy && onChange);
        const QString description = json::text(role, "description").trimmed();
        if (!description.isEmpty())
            box->setToolTip(plain_text::toolTip(description));
        // Listens to clicked, not toggled: clicked comes from the user's action and not from
        // setChecked, so drawing the stored roles can't start a write. The code is captured by
        // value, as the loop variable is gone by then.
        connect(box, &QCheckBox::clicked, this, [onChange, code](bool ticked) {
            if (onChange)
                onChange(code, ticked);
        });
        column->addWidget(box);
        if (!description.isEmpty())
            column->addWidget(usersPlain(description, TiskrelTextStyle::bodySmall, 400, this));
    }
    if (!any)
        column->addWidget(new SettingsValueRow(QStringLiteral("info_outline"), QStringLiteral("Aucun rôle disponible"),
                                               QStringLiteral("Aucun rôle n’est configuré pour ce module."), this));
}

// ---------------------------------------------------------------------------

SettingsUsersSection::SettingsUsersSection(SettingsUserWrites writes, QWidget* parent) : QWidget(parent), _writes(std::move(writes))
{
    // The column holds one view at a time, the list or a detail, which _redraw puts in.
    setObjectName(QStringLiteral("settings-users-section"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
}

void SettingsUsersSection::setData(std::shared_ptr<const SettingsData> data)
{
    _data = std::move(data);
    _redraw();
}

// The object the page's presses run under: the owner given with the writes while it lives, else
// the section itself. Starting a write and asking whether one runs must both go through here, or
// they would look at different objects.
QObject* SettingsUsersSection::_writer() { return _writes.owner ? _writes.owner.data() : this; }

bool SettingsUsersSection::_writing() { return isPressRunning(_writer(), kSettingsPageWrite); }

// What a press does when the answer to its write never came: run the page's reload, or state why
// there is nothing to read. The function is copied out, so the result doesn't lean on this
// section.
AfterUnknown SettingsUsersSection::_readAgain() const
{
    const std::function<QCoro::Task<void>()> reload = _writes.reload;
    return reload ? AfterUnknown::reload(reload)
                  : AfterUnknown::nothingToRead("without the page nothing reads them again; each write sets the same when sent again");
}

// No id means the list. An id that is not among the shown users also shows the list, but it is
// kept, so the detail opens as soon as setData brings that user.
void SettingsUsersSection::select(std::optional<QString> userId)
{
    _selectedUserId = std::move(userId);
    _redraw();
}

QList<Json> SettingsUsersSection::_shownUsers() const
{
    if (!_data)
        return {};
    QList<Json> users;
    for (const Json& user : json::listAt(_data->userAccess, "utilisateurs"))
        if (user.is_object())
            users.append(user);
    // The access data comes first because it carries the roles; the plain user list stands in
    // while it is missing or holds no usable record.
    return users.isEmpty() ? _data->users : users;
}

QList<Json> SettingsUsersSection::_applications() const
{
    QList<Json> applications;
    if (_data)
        for (const Json& application : json::listAt(_data->userAccess, "applications"))
            if (application.is_object())
                applications.append(application);
    return applications;
}

bool SettingsUsersSection::_isCurrent(const Json& user) const
{
    if (!_data)
        return false;
    const QString id = json::text(user, "keycloak_id");
    // The empty check keeps a record without an id from matching a current user who has none
    // either.
    return !id.isEmpty() && id == json::text(_data->user, "keycloak_id");
}

// Pairs an id with a name to show, falling back to the email and then to the id itself, so no name
// is blank. A record without an id can't be referred to and is skipped.
UserColleagues SettingsUsersSection::_colleagueNames() const
{
    UserColleagues names;
    for (const Json& user : _shownUsers()) {
        const QString id = json::text(user, "keycloak_id");
        if (id.isEmpty())
            continue;
        QString name = usersJoinedNames(user);
        if (name.isEmpty())
            name = json::text(user, "email");
        names.append({id, name.isEmpty() ? id : name});
    }
    return names;
}

// Puts an application and its extensions together, keyed by the parent's code or, without a
// parent, by its own. For A, C and B with parent A, the keys are A and C and the groups [A, B] and
// [C]. Groups keep the order in which their key first appears, and an extension listed before its
// parent still lands in the same group.
QList<QList<Json>> SettingsUsersSection::_applicationGroups(const QList<Json>& applications)
{
    QList<QString> keys;
    QList<QList<Json>> groups;
    for (const Json& application : applications) {
        const Json& parent = json::at(application, "parent");
        const QString key = parent.is_object() && !json::text(parent, "code").isEmpty() ? json::text(parent, "code")
                                                                                        : json::text(application, "code");
        // The two lists run in parallel: the position of a key is the position of its group, so
        // they must be appended together.
        const qsizetype at = keys.indexOf(key);
        if (at < 0) {
            keys.append(key);
            groups.append(QList<Json>{application});
        } else {
            groups[at].append(application);
        }
    }
    return groups;
}

// A choice still being sent wins over the stored record, so boxes redrawn during the write show
// what the user just ticked. The key must be built exactly as in _toggleUserRole.
QSet<QString> SettingsUsersSection::_selectedRolesFor(const Json& user, const Json& application) const
{
    const QString key = json::text(user, "keycloak_id") + QStringLiteral("::") + json::text(application, "code");
    if (_pendingRoles.contains(key))
        return _pendingRoles.value(key);
    QSet<QString> roles;
    for (const Json& role : json::listAt(json::objectAt(user, "applications"), json::str(json::text(application, "code")).c_str()))
        roles.insert(json::textOf(role));
    return roles;
}

// Shows the new choice first, then sends the application's full set of roles, not the one change:
// with "b" stored, ticking "a" sends ["a", "b"]. The records are taken by value, since the redraw
// drops the card that was clicked and the page may replace its data during the wait.
QCoro::Task<void> SettingsUsersSection::_toggleUserRole(WriteHandle write, Json user, Json application, QString roleCode, bool selected)
{
    const QString userId = json::text(user, "keycloak_id");
    const QString code = json::text(application, "code");
    if (userId.isEmpty() || code.isEmpty() || !_writes.updateRoles)
        co_return;
    const QString key = userId + QStringLiteral("::") + code;
    QSet<QString> roles = _selectedRolesFor(user, application);
    if (selected)
        roles.insert(roleCode);
    else
        roles.remove(roleCode);
    // Must come before the refill, which reads the pending choice through _selectedRolesFor.
    _pendingRoles.insert(key, roles);
    _fillRolesBlock();
    // A QSet has no stable order; sorting makes the same set of roles always go out as the same
    // list.
    QStringList sorted(roles.cbegin(), roles.cend());
    std::sort(sorted.begin(), sorted.end());
    const QPointer<SettingsUsersSection> self(this);
    // The failure is held back so that the pending choice is taken away after success and failure
    // alike, then thrown on to the press that started the write. The section may be deleted during
    // the wait, hence the check of self before its members are touched.
    std::exception_ptr failure;
    try {
        co_await _writes.updateRoles(write, userId, code, sorted);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // The boxes show what the page holds; after an answer that never
        // came, the press reads it again before they are live.
        _pendingRoles.remove(key);
        _fillRolesBlock();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Serves both ways. Only a deactivation leaves the detail, and only if that user is still the
// selected one: whoever picked another user during the wait stays there.
QCoro::Task<void> SettingsUsersSection::_setActive(WriteHandle write, QString userId, bool active)
{
    if (!_writes.setActive)
        co_return;
    const QPointer<SettingsUsersSection> self(this);
    std::exception_ptr failure;
    try {
        co_await _writes.setActive(write, userId, active);
    } catch (...) {
        failure = std::current_exception();
    }
    // Back to the list whatever came of it; the press tells a failure.
    if (self && !active && self->_selectedUserId == userId)
        self->select(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SettingsUsersSection::_openAddCompanyUser()
{
    std::optional<UserProfilesData> profiles;
    // A cancelled load ends the whole action without a dialog. With another failure profiles stays
    // empty and the dialog still opens.
    try {
        const UserProfilesService loader{AuthenticatedHttpClient()};
        profiles = co_await guarded(this, loader.load());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // Without rights data the dialog offers roles only.
    }
    // Read before profiles is moved into the dialog below. The applications that can be customised
    // are preferred; without them the page's own list is used.
    QList<Json> applications = profiles && !profiles->customizableApplications.isEmpty() ? profiles->customizableApplications
                                                                                          : _applications();
    const QString company = _data ? json::text(_data->company, "nom") : QString();
    auto* dialog = new AddCompanyUserDialog(company.isEmpty() ? QStringLiteral("la société active") : company, std::move(applications),
                                            std::move(profiles), _colleagueNames(), _writes.addUser);
    const std::optional<Json> answer = co_await guarded(this, showAddCompanyUserDialog(this, dialog));
    if (!answer)
        co_return;
    // The new user's id sits under meta.utilisateur in the answer. The page's data may not hold
    // that user yet; select keeps the id until it does. Without an id the selection stays as it
    // is.
    const QString id = json::text(json::objectAt(json::objectAt(*answer, "meta"), "utilisateur"), "keycloak_id");
    if (!id.isEmpty())
        select(id);
}

void SettingsUsersSection::_redraw()
{
    // Looked up afresh in the current data, so a selected user who has vanished from it falls back
    // to the list.
    std::optional<Json> selected;
    if (_selectedUserId)
        for (const Json& user : _shownUsers())
            if (json::text(user, "keycloak_id") == *_selectedUserId)
                selected = user;
    // The same user is still shown: only the contents are refreshed, so the contact card survives
    // with what is being typed in it. Rebuilding here would throw that away at each new set of
    // data.
    if (selected && _detailUser == *_selectedUserId && _view) {
        _refreshDetail(*selected);
        return;
    }
    // The contact card goes with the view (deleted later): what it still had
    // to save is sent once the new view stands, as the send redraws the page.
    const QPointer<VortanUserProfileCard> leaving = std::exchange(_profileCard, nullptr);
    usersDrop(_view);
    // While this is empty _fillRolesBlock does nothing, so a role write that ends when the list is
    // up doesn't refill the dropped detail.
    _detailUser.reset();
    if (selected) {
        // Set before the view is built: _detailView ends by filling the roles block, which needs
        // to know the user.
        _detailUser = *_selectedUserId;
        _view = _detailView(*selected);
    } else {
        _view = _listView();
    }
    _column->addWidget(_view);
    // A child added to a parent already on screen is not visible at once; this shows the new view
    // without waiting.
    _view->show();
    if (leaving)
        leaving->flushPendingSave(this);
}

// With the list up there is no contact card and nothing to send. The owner has to outlive the
// card, as the send goes on after it.
void SettingsUsersSection::flushPendingSave(QObject* owner)
{
    if (_profileCard)
        _profileCard->flushPendingSave(owner);
}

QWidget* SettingsUsersSection::_listView()
{
    const bool available = _data && _data->userAccessLoaded;
    QPushButton* invite = usersButton(QStringLiteral("Inviter un utilisateur"), QStringLiteral("person_add"),
                                      QStringLiteral("users-invite"), QStringLiteral("filled"), nullptr);
    // One of the page's writes: its dialog's save adds the user.
    onPressRun(invite, _writer(), [this] { return _openAddCompanyUser(); },
               {.unknown = AfterUnknown::opensItsOwnSave(), .key = kSettingsPageWrite});
    // Inviting needs the access data and at least one application to give roles in.
    setPressEnabled(invite, available && !_applications().isEmpty());
    QList<QWidget*> rows;
    for (const Json& user : _shownUsers()) {
        const QString id = json::text(user, "keycloak_id");
        // The id is captured by value because the records are copies that end with the loop. A row
        // without an id stays visible but its tap does nothing.
        rows.append(new UserRow(user, _isCurrent(user), [this, id] {
            if (!id.isEmpty())
                select(id);
        }));
    }
    if (rows.isEmpty())
        rows.append(new SettingsValueRow(QStringLiteral("group"), QStringLiteral("Aucun utilisateur"),
                                         QStringLiteral("Les utilisateurs invités apparaîtront ici.")));
    QList<QWidget*> children{new SettingsGroup(rows)};
    if (QWidget* inactive = _inactiveUsersSection())
        children.append(inactive);
    auto* card = new SettingsDetailCard(children, invite);
    card->setObjectName(QStringLiteral("users-list"));
    return card;
}

// Returns null when there is nobody to show, and the list then leaves the block out.
QWidget* SettingsUsersSection::_inactiveUsersSection()
{
    if (!_data)
        return nullptr;
    const Json inactive = json::listAt(_data->userAccess, "utilisateurs_desactives");
    if (inactive.empty())
        return nullptr;
    const bool available = _data->userAccessLoaded;
    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("users-inactive"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    column->addWidget(usersPlain(QStringLiteral("Utilisateurs désactivés"), TiskrelTextStyle::titleSmall, 600, block));
    QList<QWidget*> rows;
    for (const Json& user : inactive) {
        if (!user.is_object())
            continue;
        const QString id = json::text(user, "keycloak_id");
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("inactive-user-") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 12, 10);
        line->setSpacing(14);
        line->addWidget(usersIcon(QStringLiteral("person_off"), 22, row));
        auto* texts = new QVBoxLayout();
        QString name = usersJoinedNames(user);
        if (name.isEmpty())
            name = json::text(user, "email");
        texts->addWidget(usersPlain(name.isEmpty() ? QStringLiteral("Utilisateur") : name, TiskrelTextStyle::bodyLarge, 600, row));
        if (!json::text(user, "email").isEmpty())
            texts->addWidget(usersPlain(json::text(user, "email"), TiskrelTextStyle::bodySmall, 400, row));
        line->addLayout(texts, 1);
        // Until the access data is loaded the names are shown without a button.
        if (available) {
            QPushButton* reactivate = usersButton(QStringLiteral("Réactiver"), QString(), QStringLiteral("user-reactivate-") + id,
                                                  QStringLiteral("text"), row);
            onPressRun(reactivate, _writer(), [this, id](WriteHandle write) { return _setActive(write, id, true); },
                       {.unknown = _readAgain(), .key = kSettingsPageWrite});
            // Without an id there is no user to name in the write, so the button stays but can't
            // be pressed.
            setPressEnabled(reactivate, !id.isEmpty());
            line->addWidget(reactivate);
        }
        rows.append(row);
    }
    column->addWidget(new SettingsGroup(rows, block));
    return block;
}

// Builds the frame of the detail once per selected user. The header and the roles start as empty
// containers, kept in members so that _refreshDetail can change their contents later without
// rebuilding the cards around them.
QWidget* SettingsUsersSection::_detailView(const Json& user)
{
    const QString id = json::text(user, "keycloak_id");
    const bool available = _data && _data->userAccessLoaded;
    QPushButton* back = usersButton(QStringLiteral("Utilisateurs"), QStringLiteral("arrow_back"), QStringLiteral("users-back"),
                                    QStringLiteral("text"), nullptr);
    connect(back, &QPushButton::clicked, this, [this] { select(std::nullopt); });

    auto* head = new QWidget();
    _detailHead = new QVBoxLayout(head);
    _detailHead->setContentsMargins(0, 0, 0, 0);
    QList<QWidget*> children{head};

    // The callbacks hold copies of the writes and the id, not this section: a change sent while
    // the card leaves must still reach the user it was typed for, even though another one is
    // selected by then.
    const SettingsUserWrites writes = _writes;
    VortanUserProfileCard::Save save = [writes, id](WriteHandle write, Json changes) -> QCoro::Task<void> {
        return writes.updateProfile(write, id, std::move(changes));
    };
    VortanUserProfileCard::Reset reset = [writes, id](WriteHandle write) -> QCoro::Task<void> { return writes.passwordReset(write, id); };
    // A lambda around a missing write would still look callable to the card and throw when called,
    // so an empty function is passed instead.
    _profileCard = new VortanUserProfileCard(user, available, writes.updateProfile ? save : VortanUserProfileCard::Save{},
                                             writes.passwordReset ? reset : VortanUserProfileCard::Reset{});
    // The card saves as it goes; what waits for its delay is sent before its page goes.
    TiskrelLeaveGuard::optOut(_profileCard);
    TiskrelLeaveGuard::flushBeforeLeave(_profileCard, [card = _profileCard] { card->flushPendingSave(card); });
    children.append(_profileCard);
    // Still empty here, and placed either inside the rights card or directly in the column; its
    // contents come with the refresh at the end.
    _rolesBlock = _applicationRolesBlock(user);
    if (available) {
        if (_writes.service)
            children.append(new UserSecurityCard(_writes.service(), id));
        children.append(new UserRightsCard(id, _colleagueNames(), _rolesBlock));
    } else {
        children.append(_rolesBlock);
    }
    // The current user gets no button to deactivate their own access.
    if (available && !_isCurrent(user)) {
        QPushButton* deactivate = usersButton(QStringLiteral("Désactiver dans la société"), QStringLiteral("person_off"),
                                              QStringLiteral("user-deactivate"), QStringLiteral("outlined"), nullptr);
        onPressRun(deactivate, _writer(), [this, id](WriteHandle write) { return _setActive(write, id, false); },
                   {.unknown = _readAgain(), .key = kSettingsPageWrite});
        auto* row = new QWidget();
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        line->addWidget(deactivate);
        children.append(row);
    }
    auto* card = new SettingsDetailCard(children, back);
    card->setObjectName(QStringLiteral("user-detail-") + id);
    // Comes last because it fills the header container, the contact card and the roles block made
    // above.
    _refreshDetail(user);
    return card;
}

// Replaces the header outright, as it keeps no state, but hands the record to the existing contact
// card, which takes it only when no save of its own runs or waits.
void SettingsUsersSection::_refreshDetail(const Json& user)
{
    usersDrop(_headView);
    _headView = new VortanUserHeader(user, _isCurrent(user));
    if (_detailHead)
        _detailHead->addWidget(_headView);
    _headView->show();
    if (_profileCard)
        _profileCard->setUser(user);
    _fillRolesBlock();
}

// Gives just the empty column; the record is not needed, since _fillRolesBlock finds the user
// itself.
QWidget* SettingsUsersSection::_applicationRolesBlock(const Json&)
{
    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("user-roles-block"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return block;
}

// Redraws the role cards from the current data and the pending choices. It runs after each refresh
// of the detail and at both ends of a role write.
void SettingsUsersSection::_fillRolesBlock()
{
    if (!_rolesBlock || !_detailUser)
        return;
    std::optional<Json> user;
    for (const Json& shown : _shownUsers())
        if (json::text(shown, "keycloak_id") == *_detailUser)
            user = shown;
    // A user no longer in the data leaves the cards as they were; the next _redraw decides what to
    // show.
    if (!user)
        return;
    QLayout* column = _rolesBlock->layout();
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The widget goes through usersDrop because the box just clicked may be inside it.
    while (QLayoutItem* item = column->takeAt(0)) {
        usersDrop(item->widget());
        delete item;
    }
    // Access data that isn't loaded is treated like an empty list and gives the same "no module"
    // row.
    const QList<Json> applications = _data && _data->userAccessLoaded ? _applications() : QList<Json>{};
    if (applications.isEmpty()) {
        column->addWidget(new SettingsGroup({new SettingsValueRow(QStringLiteral("extension_off"), QStringLiteral("Aucun module disponible"),
                                                                  QStringLiteral("Aucun module actif n’est disponible pour cette société."))},
                                            _rolesBlock));
        return;
    }
    for (const QList<Json>& group : _applicationGroups(applications)) {
        // Points into the group's own record, which outlives its use in this pass of the loop.
        const Json* parent = nullptr;
        for (const Json& application : group)
            if (json::at(application, "parent").is_object() && !parent)
                parent = &json::at(application, "parent");
        // A lone application without a parent needs no heading, as its card already bears its
        // name. A lone extension gets one, taken from its parent's record, to show what it belongs
        // to.
        if (group.size() > 1 || parent) {
            const QString heading = parent ? json::text(*parent, "nom", QStringLiteral("Application"))
                                           : json::text(group.first(), "nom", QStringLiteral("Application"));
            QLabel* label = usersPlain(heading, TiskrelTextStyle::titleSmall, 600, _rolesBlock);
            label->setObjectName(QStringLiteral("app-group-heading"));
            column->addWidget(label);
        }
        for (const Json& application : group) {
            // Inside a group the parent application's own card is titled "Accès général", because
            // the heading already carries its name.
            const bool general = group.size() > 1 && !json::at(application, "parent").is_object();
            const QString title = general ? QStringLiteral("Accès général") : json::text(application, "nom", QStringLiteral("Module"));
            // Copies for the callback, which is called long after this method's locals are gone.
            const Json owner = *user;
            const Json app = application;
            // Busy is asked for the page as a whole, so while one write runs the boxes of each
            // module are locked, not just those of the module concerned.
            column->addWidget(new ApplicationRolesCard(
                title, application, _selectedRolesFor(owner, app), _writing(),
                [this, owner, app](QString role, bool ticked) {
                    // The boxes of every module are one action with the page's other writes.
                    runPress(nullptr, _writer(), [this, owner, app, role, ticked](WriteHandle write) {
                        return _toggleUserRole(write, owner, app, role, ticked);
                    }, {.unknown = _readAgain(), .key = kSettingsPageWrite});
                },
                _rolesBlock));
        }
    }
    // The block is often on screen already, so its new parts are shown here. Direct children are
    // enough, as what lies inside them appears with them; the dropped ones have lost their parent
    // and are not found.
    for (QWidget* part : _rolesBlock->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        part->show();
}
