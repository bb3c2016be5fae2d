#pragma once

#include "core/utils/json.h"
#include "settings/services/user_profiles_service.h"
#include "settings/user_rights_card.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsTextController;

// How an invitation gives rights.
enum class InviteRightsMode { profiles, copy, roles };

// The rights choice of the invitation: "Profil", "Mêmes droits que…" and
// "Personnaliser"; the profiles as chips, or the colleague drop-down. Inert
// when not enabled.
class InviteRightsSelector : public QWidget {
    Q_OBJECT
public:
    InviteRightsSelector(const UserProfilesData& data, const UserColleagues& colleagues, InviteRightsMode mode,
                         const QSet<qint64>& profiles, const std::optional<QString>& colleague, bool enabled,
                         std::function<void(InviteRightsMode)> onMode, std::function<void(QSet<qint64>)> onProfiles,
                         std::function<void(QString)> onColleague, QWidget* parent = nullptr);
};

// One application of the invitation's roles mode: its name, the count of
// chosen roles, and one check row per role. Key "invite-app-" + code.
class AddUserApplicationRoles : public QFrame {
    Q_OBJECT
public:
    AddUserApplicationRoles(const Json& application, const QSet<QString>& chosen, bool enabled,
                            std::function<void(QString, bool)> onChange, QWidget* parent = nullptr);
};

// The invitation of a new user into the company. Closes with the backend's
// answer once the submit callback succeeded; a refusal stays open with
// what was entered.
class AddCompanyUserDialog : public QWidget {
    Q_OBJECT
public:
    using Submit = WriteStep<QCoro::Task<Json>(Json payload)>;

    AddCompanyUserDialog(QString companyName, QList<Json> applications, std::optional<UserProfilesData> profiles,
                         UserColleagues colleagues, Submit submit, QWidget* parent = nullptr);

    InviteRightsMode mode() const { return _mode; }
    // While its invitation is being sent (the dialog's save step runs).
    bool isBusy() const;
    const std::optional<QString>& error() const { return _error; }
    int _selectedRoleCount() const;
    QLineEdit* field(const QString& key) const;
    SettingsTextController* colorController() const { return _color; }
    QList<QWidget*> actions() const { return {_cancel, _send}; }

    void _setMode(InviteRightsMode mode);
    void _setProfiles(QSet<qint64> profiles);
    void _setColleague(QString colleague);
    void _toggleRole(const QString& applicationCode, const QString& roleCode, bool selected);
    // The checks, then the body; none (the error set) when something is missing.
    std::optional<Json> _payload();
    QCoro::Task<void> _submit();

    static constexpr int kMaxWidth = 760;

private:
    void _redraw();

    QString _companyName;
    QList<Json> _applications;
    std::optional<UserProfilesData> _profiles;
    UserColleagues _colleagues;
    Submit _onSubmit;
    InviteRightsMode _mode;
    UserRoleSets _roles;
    QSet<qint64> _chosenProfiles;
    std::optional<QString> _copyFrom;
    std::optional<QString> _error;

    QMap<QString, QLineEdit*> _fields;
    SettingsTextController* _color;
    QList<QWidget*> _inputs;
    QVBoxLayout* _rights;
    QPointer<QWidget> _rightsView;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _send;
};

// Opens the dialog (a tap beside it does not close it); the answer, or none.
QCoro::Task<std::optional<Json>> showAddCompanyUserDialog(QWidget* context, AddCompanyUserDialog* dialog);
