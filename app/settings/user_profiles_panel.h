#pragma once

#include "core/utils/json.h"
#include "core/widgets/after_unknown.h"
#include "core/widgets/busy_action.h"
#include "settings/user_profiles_parts.h"
#include "settings/services/user_profiles_service.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsSwitch;

// The profile editor's body ("profile-editor"): "Nom *", "Description", the
// switch "Tous les accès" and, while it is off, one role group per
// application; the update-users box for a profile that has users. The save
// is the dialog's save step: a refused save keeps it open with its values
// and the failure in its error line; one whose answer never came runs the
// given step first.
class UserProfileEditor : public QWidget {
    Q_OBJECT
public:
    // Writes the profile map; a failure escapes to the dialog's save step.
    using Save = WriteStep<QCoro::Task<void>(Json profile)>;

    UserProfileEditor(std::optional<Json> profile, QList<Json> applications, Save save, AfterUnknown unknown,
                      QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    QString errorText() const;
    const UserRoleSets& roles() const { return _roles; }
    bool allAccess() const { return _allAccess; }

    // The profile map, or none with the error text set.
    std::optional<Json> _profileMap();
    void _submit();

    static constexpr int kWidth = 620;

private:
    void _setError(const QString& text);
    void _redraw();

    QList<Json> _applications;
    Save _save;
    AfterUnknown _unknown;
    bool _allAccess = false;
    bool _updateUsers = true;
    UserRoleSets _roles;

    QLineEdit* _name;
    QLineEdit* _description;
    SettingsSwitch* _switch;
    QWidget* _groups;
    QCheckBox* _updateBox = nullptr;
    QLabel* _error;
    QPushButton* _cancel;
    QPushButton* _ok;
};

// Opens the editor in a 620-wide dialog ("Nouveau profil" or "Modifier le
// profil"); completes with the saved map, or none when cancelled.
QCoro::Task<std::optional<Json>> showUserProfileEditor(QWidget* context, std::optional<Json> profile, QList<Json> applications,
                                                       UserProfileEditor::Save save, AfterUnknown unknown);

// The rights-profiles tab of the company settings. With the manage flag,
// "Ajouter les modèles manquants" ("user-profiles-templates") and "Nouveau
// profil" ("user-profiles-new"), and the cards' own buttons; one change at a
// time. Loads when first shown, again only through "Réessayer".
class UserProfilesPanel : public QWidget {
    Q_OBJECT
public:
    explicit UserProfilesPanel(bool manage, QWidget* parent = nullptr);

    bool manage() const { return _manage; }
    // While one of the panel's writes runs (its buttons are one action).
    bool isBusy() const;
    const std::optional<UserProfilesData>& data() const { return _data; }
    const std::optional<QString>& loadError() const { return _loadError; }

    QCoro::Task<void> _load();
    // A change's answer: the data becomes its own, and the snack bar says
    // what was applied.
    void _adopt(UserProfilesResult result, const QString& successText);
    QCoro::Task<void> _addTemplates(WriteHandle write);
    QCoro::Task<void> _edit(std::optional<Json> profile);
    // Asked first, then written as the panel's press.
    QCoro::Task<void> _reset(Json profile);
    QCoro::Task<void> _delete(Json profile);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _resetNow(WriteHandle write, qint64 id);
    QCoro::Task<void> _deleteNow(WriteHandle write, qint64 id);
    PressOptions _writeOptions();
    static QCoro::Task<void> _saveFor(WriteHandle write, QPointer<UserProfilesPanel> panel, Json profile, std::optional<qint64> id);
    static QCoro::Task<void> _loadWhileShown(QPointer<UserProfilesPanel> panel);
    AfterUnknown _readAgain();
    UserProfilesService& _ensureService();
    void _redraw();

    bool _manage;
    std::optional<UserProfilesService> _service;
    std::optional<UserProfilesData> _data;
    std::optional<QString> _loadError;
    bool _started = false;
    QSet<QString> _expanded;

    QVBoxLayout* _column;
    QPointer<QWidget> _view;
};
