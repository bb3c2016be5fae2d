/*
 * Lets an administrator edit one user's rights, with the choices kept in members and the widgets
 * thrown away and rebuilt from them by _redraw. The first show starts _load, whose data passes
 * through _adopt into the chosen profiles and roles. Clicks on the chips change those sets
 * directly; a redraw follows only when a section is folded, data arrives or a write starts or
 * ends. The three writes share one action key, and each ends in _adoptChange, which replaces the
 * choices by the returned data. Anything that must survive a redraw therefore has to be a member,
 * not widget state.
 */
#include "settings/user_rights_card.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "settings/user_profiles_parts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Applying profiles, copying and saving rights: one action, never two at once.
const QString kRightsAction = QStringLiteral("rights");

// The line is the background of a frame one pixel high; the frame's own border is switched off so
// that it does not paint over it.
QFrame* rightsDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    TiskrelTheme::keepFresh(line, [line] {
        line->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                                .arg(TiskrelTheme::colors(line).outlineVariant.name(QColor::HexArgb)));
    });
    return line;
}

QPushButton* rightsActionButton(const QString& label, const QString& icon, const char* key, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(button, QStringLiteral("filled"));
    tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.onPrimary; });
    return button;
}

// A QSet has no fixed order, so the codes are sorted to give equal sets equal lists. QString
// compares by character code, which puts "Z" before "a".
QStringList rightsSorted(const QSet<QString>& codes)
{
    QStringList sorted(codes.cbegin(), codes.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

// Takes the fallback as a hidden child at once, so that it lives and dies with the card. The
// _redraw at the end finds no data yet and puts up the loading row; nothing is fetched until the
// card is shown.
UserRightsCard::UserRightsCard(QString userId, UserColleagues colleagues, QWidget* fallback, QWidget* parent)
    : QWidget(parent), _userId(std::move(userId)), _colleagues(std::move(colleagues)), _fallback(fallback)
{
    setObjectName(QStringLiteral("rights-") + _userId);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The card's controls wait while one of its writes runs: drawn anew as it starts and ends.
    onPressRunning(this, kRightsAction, this, [this](bool) { _redraw(); });
    if (_fallback) {
        _fallback->setParent(this);
        _fallback->hide();
        _column->addWidget(_fallback);
    }
    _redraw();
}

// Loading waits for the first show, so a card that is never opened costs no request. Later shows,
// such as returning to a tab, keep the data and the unsaved choices.
void UserRightsCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

// The service is made on first use and then kept for the life of the card, so loading and writing
// go through the same one.
UserProfilesService& UserRightsCard::_ensureService()
{
    if (!_service)
        _service.emplace();
    return *_service;
}

// Replaces the profiles and roles, unsaved choices included, but leaves the chosen colleague and
// the open sections alone. The choices are read before the move, because afterwards the content of
// data can no longer be relied on.
void UserRightsCard::_adopt(UserProfilesData data)
{
    const QList<qint64> profiles = data.profilesOf(_userId);
    _chosenProfiles = QSet<qint64>(profiles.cbegin(), profiles.cend());
    _chosenRoles = data.rolesOf(_userId);
    _data = std::move(data);
}

QCoro::Task<void> UserRightsCard::_load()
{
    // Set here too, so that a direct call before the first show does not lead to a second load
    // from showEvent.
    _started = true;
    try {
        UserProfilesData data = co_await guarded(this, _ensureService().load());
        _adopt(std::move(data));
    } catch (const Cancelled&) {
        // Cancelling is not a failed load: it is passed on before the general handler could record
        // it in _loadError and switch the card to the fallback.
        throw;
    } catch (const std::exception& failure) {
        // Nothing clears this again, and _redraw tests it before _data. A failed reload after a
        // write thus also replaces a card that was already filled.
        _loadError = UserProfilesService::_errorText(failure);
    }
    _redraw();
}

bool UserRightsCard::isBusy() const { return isPressRunning(this, kRightsAction); }

// The data is adopted even when the result carries errors, since part of the change may have been
// applied; the message is made from those errors and the success text.
void UserRightsCard::_adoptChange(UserProfilesResult result, const QString& successText)
{
    _adopt(std::move(result.data));
    showSnackBar(this, UserProfilesService::_partial(result.errors, successText));
    _redraw();
}

QCoro::Task<void> UserRightsCard::_applyProfiles(WriteHandle write)
{
    // The button is already disabled for an empty choice; this check keeps an empty list from
    // being sent if the method is called another way.
    if (_chosenProfiles.isEmpty())
        co_return;
    QList<qint64> ids(_chosenProfiles.cbegin(), _chosenProfiles.cend());
    // Sent in ascending order, as the set has none: 7, 2 and 5 go out as 2, 5, 7.
    std::sort(ids.begin(), ids.end());
    UserProfilesResult result = co_await guarded(this, _ensureService().applyProfiles(write, _userId, ids));
    _adoptChange(std::move(result), QStringLiteral("Profils appliqués."));
}

QCoro::Task<void> UserRightsCard::_copyRights(WriteHandle write)
{
    if (!_colleague)
        co_return;
    UserProfilesResult result = co_await guarded(this, _ensureService().copyRights(write, _userId, *_colleague));
    // The chosen colleague is kept after the copy, so the redrawn list shows the same name and the
    // button can be used again.
    _adoptChange(std::move(result), QStringLiteral("Droits recopiés."));
}

// Walks the customisable applications, not the chosen sets, so an application without chosen roles
// is sent as an empty list and roles of other applications are left out. With "crm" and "rh"
// customisable and b and a chosen in "crm", the body is {"crm": ["a", "b"], "rh": []}.
Json UserRightsCard::_rolesBody() const
{
    Json roles = Json::object();
    if (!_data)
        return roles;
    for (const Json& application : _data->customizableApplications) {
        const QString code = json::text(application, "code");
        Json list = Json::array();
        for (const QString& role : rightsSorted(_chosenRoles.value(code)))
            list.push_back(json::str(role));
        roles[json::str(code)] = std::move(list);
    }
    return roles;
}

QCoro::Task<void> UserRightsCard::_saveRoles(WriteHandle write)
{
    // Without data _rolesBody would return an empty object, so nothing is sent before a load has
    // succeeded.
    if (!_data)
        co_return;
    UserProfilesResult result = co_await guarded(this, _ensureService().setRoles(write, _userId, _rolesBody()));
    _adoptChange(std::move(result), QStringLiteral("Droits enregistrés."));
}

// Makes a title button that folds the content below it. The open flag is kept by address and
// changed at each click, so it must be a member of the card; a local variable would be gone by
// then.
QWidget* UserRightsCard::_section(const QString& title, const char* key, bool& open, QWidget* content)
{
    auto* section = new QWidget();
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* toggle = new QToolButton(section);
    toggle->setObjectName(QString::fromLatin1(key));
    toggle->setText(title);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 600));
    tiskrelSetButtonIcon(toggle, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 20,
                         [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    column->addWidget(toggle, 0, Qt::AlignLeft);
    content->setParent(section);
    // Comes after setParent, which hides a widget when it moves it to a new parent.
    content->setVisible(open);
    column->addWidget(content);
    bool* flag = &open;
    connect(toggle, &QToolButton::clicked, this, [this, flag] {
        *flag = !*flag;
        _redraw();
    });
    return section;
}

// Needs _data to be set; _redraw calls it only then. The frame is returned without a parent and
// _redraw gives it one. Controls are enabled according to isBusy at this moment, which is why the
// start and end of a write each need a redraw.
QWidget* UserRightsCard::_buildCard()
{
    const UserProfilesData& data = *_data;
    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("rights-card"));
    TiskrelTheme::setRole(frame, QStringLiteral("card"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);

    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Droits"), frame);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 600));
    head->addWidget(title);
    if (data.isCustomized(_userId)) {
        QLabel* chip = settingsInfoChip(QStringLiteral("Personnalisé"), false, frame);
        chip->setObjectName(QStringLiteral("rights-customized"));
        head->addWidget(chip);
    }
    head->addStretch(1);
    column->addLayout(head);

    auto* profilesRow = new QHBoxLayout();
    profilesRow->setSpacing(12);
    auto* chips = new QWidget(frame);
    auto* flow = new TiskrelFlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Json& profile : data.profiles) {
        const std::optional<qint64> id = json::optInt(profile, "id");
        // A profile without a readable id is still listed, but unchecked and disabled, because
        // there would be nothing to send for it.
        auto* chip = new SettingsChoiceChip(json::text(profile, "nom"), id && _chosenProfiles.contains(*id), chips);
        chip->setObjectName(QStringLiteral("rights-profile-") + json::text(profile, "id"));
        chip->setEnabled(!isBusy() && id.has_value());
        const QString description = json::text(profile, "description");
        if (!description.isEmpty())
            chip->setToolTip(plain_text::toolTip(description));
        // The chip already shows its new state, so only the set and the apply button are brought
        // up to date, without a redraw. Unchecking the last profile disables the button.
        connect(chip, &QPushButton::clicked, this, [this, id](bool selected) {
            if (isBusy() || !id)
                return;
            if (selected)
                _chosenProfiles.insert(*id);
            else
                _chosenProfiles.remove(*id);
            if (_applyButton)
                _applyButton->setEnabled(!isBusy() && !_chosenProfiles.isEmpty());
        });
        flow->addWidget(chip);
    }
    profilesRow->addWidget(chips, 1);
    QPushButton* apply = rightsActionButton(QStringLiteral("Appliquer les profils"), QStringLiteral("check"), "rights-apply", frame);
    apply->setEnabled(!isBusy() && !_chosenProfiles.isEmpty());
    // When the outcome of the write is unknown, _load reads the rights again instead of keeping
    // choices that may no longer match. The copy and save buttons do the same.
    onPressRun(apply, this, [this](WriteHandle write) { return _applyProfiles(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kRightsAction});
    _applyButton = apply;
    profilesRow->addWidget(apply, 0, Qt::AlignTop);
    column->addLayout(profilesRow);

    column->addWidget(rightsDivider(frame));

    auto* copy = new QWidget();
    auto* copyRow = new QHBoxLayout(copy);
    copyRow->setContentsMargins(0, 0, 0, 0);
    copyRow->setSpacing(12);
    auto* colleague = new QComboBox();
    colleague->setObjectName(QStringLiteral("rights-colleague"));
    colleague->setPlaceholderText(QStringLiteral("Collègue"));
    // The user is left out of the list, so positions here can differ from those in _colleagues;
    // the id is stored with each entry for that reason. With A, the user and B, B is entry 1 and
    // not 2.
    for (const auto& [id, name] : _colleagues)
        if (id != _userId)
            colleague->addItem(name, id);
    // Restores the choice after a rebuild. Index -1 selects nothing and lets the placeholder show.
    colleague->setCurrentIndex(_colleague ? colleague->findData(*_colleague) : -1);
    colleague->setEnabled(!isBusy());
    // activated is sent only when the user picks an entry, so restoring the index by code does not
    // come back here.
    connect(colleague, &QComboBox::activated, this, [this, colleague](int index) {
        if (isBusy() || index < 0)
            return;
        _colleague = colleague->itemData(index).toString();
        if (_copyButton)
            _copyButton->setEnabled(!isBusy());
    });
    // Whose rights a copy takes: the copy itself is the write.
    TiskrelLeaveGuard::optOut(colleague);
    copyRow->addWidget(tiskrelInputDecoration(colleague, {.label = QStringLiteral("Collègue")}), 1);
    QPushButton* copyButton = rightsActionButton(QStringLiteral("Copier les droits"), QStringLiteral("content_copy"), "rights-copy", copy);
    copyButton->setEnabled(!isBusy() && _colleague.has_value());
    onPressRun(copyButton, this, [this](WriteHandle write) { return _copyRights(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kRightsAction});
    _copyButton = copyButton;
    copyRow->addWidget(copyButton, 0, Qt::AlignBottom);
    column->addWidget(_section(QStringLiteral("Mêmes droits que…"), "rights-copy-section", _copyOpen, copy));

    auto* custom = new QWidget();
    auto* customColumn = new QVBoxLayout(custom);
    customColumn->setContentsMargins(0, 0, 0, 0);
    customColumn->setSpacing(14);
    for (const Json& application : data.customizableApplications) {
        const QString code = json::text(application, "code");
        // The group reads the set only in its constructor, so the temporary returned by value() is
        // enough. Its changes go to _chosenRoles, from which the next redraw checks the chips
        // again.
        customColumn->addWidget(new UserRoleGroup(
            application, _chosenRoles.value(code),
            [this, code](const QString& roleCode, bool selected) {
                if (!isBusy())
                    toggleUserRole(_chosenRoles, code, roleCode, selected);
            },
            !isBusy(), custom));
    }
    auto* saveRow = new QHBoxLayout();
    saveRow->addStretch(1);
    QPushButton* save = rightsActionButton(QStringLiteral("Enregistrer ces droits"), QStringLiteral("save"), "rights-save", custom);
    save->setEnabled(!isBusy());
    onPressRun(save, this, [this](WriteHandle write) { return _saveRoles(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kRightsAction});
    saveRow->addWidget(save);
    customColumn->addLayout(saveRow);
    column->addWidget(_section(QStringLiteral("Personnaliser"), "rights-custom-section", _customOpen, custom));
    return frame;
}

// Replaces the whole view by the one that fits the state: the fallback after a failed load, the
// loading row without data, otherwise the card.
void UserRightsCard::_redraw()
{
    if (_view) {
        _view->hide();
        // The call may come from a button inside this very view, as when a section is folded, so
        // deletion waits for the event loop. Hiding it first keeps the old and new views from
        // showing together.
        _view->deleteLater();
        _view = nullptr;
    }
    if (_loadError) {
        // For good: the users section's own editor of the roles.
        if (_fallback)
            _fallback->show();
        return;
    }
    QWidget* view = nullptr;
    if (!_data) {
        view = settingsLoadingRow(this, "rights-loading");
    } else {
        view = _buildCard();
        view->setParent(this);
    }
    _column->addWidget(view);
    view->show();
    // Kept so that the next redraw can remove it; the loading row and the card are both replaced
    // this way.
    _view = view;
}
