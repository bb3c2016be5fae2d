#pragma once

#include "settings/services/user_profiles_service.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

// Colleagues as keycloak id and name to show, in order.
using UserColleagues = QList<QPair<QString, QString>>;

// The "Droits" card of one user: apply rights profiles, copy a colleague's
// rights, or choose roles per customisable application. Every success
// re-reads the user's profiles and roles from the answer, so choices not
// sent are replaced by what the backend holds. When the load fails the
// card shows the given fallback view instead, for good. Key "rights-" + id.
class UserRightsCard : public QWidget {
    Q_OBJECT
public:
    UserRightsCard(QString userId, UserColleagues colleagues, QWidget* fallback, QWidget* parent = nullptr);

    const QString& userId() const { return _userId; }
    // While one of its writes runs (they are one action).
    bool isBusy() const;
    bool showsFallback() const { return _loadError.has_value(); }
    const std::optional<UserProfilesData>& data() const { return _data; }
    const QSet<qint64>& chosenProfiles() const { return _chosenProfiles; }
    const UserRoleSets& chosenRoles() const { return _chosenRoles; }
    const std::optional<QString>& chosenColleague() const { return _colleague; }

    void _adopt(UserProfilesData data);
    QCoro::Task<void> _load();
    // A change's answer: the choices become what the backend holds, and the
    // snack bar says what was applied.
    void _adoptChange(UserProfilesResult result, const QString& successText);
    QCoro::Task<void> _applyProfiles(WriteHandle write);
    QCoro::Task<void> _copyRights(WriteHandle write);
    QCoro::Task<void> _saveRoles(WriteHandle write);
    // Every customisable application's code with its chosen codes, ascending.
    Json _rolesBody() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    UserProfilesService& _ensureService();
    QWidget* _buildCard();
    QWidget* _section(const QString& title, const char* key, bool& open, QWidget* content);
    void _redraw();

    QString _userId;
    UserColleagues _colleagues;
    QPointer<QWidget> _fallback;
    std::optional<UserProfilesService> _service;
    std::optional<UserProfilesData> _data;
    std::optional<QString> _loadError;
    // The chips, the colleague and the roles wait for a write, not only its button.
    bool _started = false;
    QSet<qint64> _chosenProfiles;
    UserRoleSets _chosenRoles;
    std::optional<QString> _colleague;
    bool _copyOpen = false;
    bool _customOpen = false;

    QVBoxLayout* _column;
    QPointer<QWidget> _view;
    QPointer<QWidget> _applyButton;
    QPointer<QWidget> _copyButton;
};
