#pragma once

#include "core/utils/json.h"
#include "core/widgets/after_unknown.h"
#include "settings/services/settings_service.h"
#include "settings/user_rights_card.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class UserSecurityCard;
class VortanUserProfileCard;

// The page's user writes; each shows its success and passes a failure on,
// to the press or save step that runs it.
struct SettingsUserWrites {
    WriteStep<QCoro::Task<Json>(Json payload)> addUser;
    WriteStep<QCoro::Task<void>(QString userId, Json changes)> updateProfile;
    WriteStep<QCoro::Task<void>(QString userId)> passwordReset;
    WriteStep<QCoro::Task<void>(QString userId, QString applicationCode, QStringList roles)> updateRoles;
    WriteStep<QCoro::Task<void>(QString userId, bool active)> setActive;
    std::function<SettingsService()> service;
    // Reads the page again: what a write whose answer never came changed.
    std::function<QCoro::Task<void>()> reload;
    // What the section's presses are named on, one action with the page's
    // other writes (kSettingsPageWrite); the section itself without it.
    QPointer<QObject> owner;
};

// The display name of a user row: "prenom" and "nom", else the e-mail, else "Utilisateur".
QString settingsUserName(const Json& user);

// A line of the users list: avatar, name, "Vous", e-mail and modules, chevron. Key "user-row-" + id.
class UserRow : public QWidget {
    Q_OBJECT
public:
    UserRow(const Json& user, bool isCurrent, std::function<void()> onTap, QWidget* parent = nullptr);
    QString initial() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
    QString _initial;
};

// The head of a user's detail: avatar, name, e-mail, "Vous" and "Société principale".
class VortanUserHeader : public QFrame {
    Q_OBJECT
public:
    VortanUserHeader(const Json& user, bool isCurrent, QWidget* parent = nullptr);
};

// One application of a user's roles, a check box per role. Key "app-roles-" + code.
class ApplicationRolesCard : public QFrame {
    Q_OBJECT
public:
    ApplicationRolesCard(const QString& title, const Json& application, const QSet<QString>& assigned, bool busy,
                         std::function<void(QString, bool)> onChange, QWidget* parent = nullptr);
};

// The users section: the list, or one user's detail, in one card.
class SettingsUsersSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsUsersSection(SettingsUserWrites writes, QWidget* parent = nullptr);

    // The page's new data, or the start or end of one of its writes.
    void setData(std::shared_ptr<const SettingsData> data);

    const std::optional<QString>& selectedUserId() const { return _selectedUserId; }
    void select(std::optional<QString> userId);
    bool showsDetail() const { return _detailUser.has_value(); }
    // The section is about to go: the contact card's waiting change is sent
    // at once through `owner`, which stays.
    void flushPendingSave(QObject* owner);
    const QMap<QString, QSet<QString>>& pendingRoles() const { return _pendingRoles; }

    QList<Json> _shownUsers() const;
    QList<Json> _applications() const;
    bool _isCurrent(const Json& user) const;
    UserColleagues _colleagueNames() const;
    // Applications grouped by their "parent" code, in the list's order.
    static QList<QList<Json>> _applicationGroups(const QList<Json>& applications);
    QSet<QString> _selectedRolesFor(const Json& user, const Json& application) const;
    QCoro::Task<void> _toggleUserRole(WriteHandle write, Json user, Json application, QString roleCode, bool selected);
    QCoro::Task<void> _setActive(WriteHandle write, QString userId, bool active);
    QCoro::Task<void> _openAddCompanyUser();

private:
    void _redraw();
    QObject* _writer();
    // While a write of the page runs.
    bool _writing();
    AfterUnknown _readAgain() const;
    QWidget* _listView();
    QWidget* _inactiveUsersSection();
    QWidget* _detailView(const Json& user);
    void _refreshDetail(const Json& user);
    QWidget* _applicationRolesBlock(const Json& user);
    void _fillRolesBlock();

    SettingsUserWrites _writes;
    std::shared_ptr<const SettingsData> _data;
    std::optional<QString> _selectedUserId;
    QMap<QString, QSet<QString>> _pendingRoles;

    QVBoxLayout* _column;
    QPointer<QWidget> _view;
    std::optional<QString> _detailUser;
    QPointer<QVBoxLayout> _detailHead;
    QPointer<QWidget> _headView;
    QPointer<VortanUserProfileCard> _profileCard;
    QPointer<QWidget> _rolesBlock;
};
