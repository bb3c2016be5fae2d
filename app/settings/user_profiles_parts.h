#pragma once

#include "core/settings_kit/settings_dialog.h"
#include "core/utils/json.h"
#include "settings/services/user_profiles_service.h"

#include <QPushButton>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// A selectable chip: a checkable button with a tick when chosen.
class SettingsChoiceChip : public QPushButton {
    Q_OBJECT
public:
    explicit SettingsChoiceChip(const QString& label, bool selected = false, QWidget* parent = nullptr);

private:
    void _refresh();
};

// A small passive chip (a role of a profile), struck through when asked.
QLabel* settingsInfoChip(const QString& text, bool struckThrough = false, QWidget* parent = nullptr);

// A centred progress indicator with 24 pixels around it; the bar has the key.
QWidget* settingsLoadingRow(QWidget* parent, const char* key);

// The roles of one application as chips: its "nom" (else "code") as a small
// title, one chip per role ("nom", else "code") chosen when its code is in
// the set. A change calls onChange with the code and the new state; the
// chips are inert when not enabled. Key "role-group-" + code, chips
// "role-chip-" + application code + "-" + role code.
class UserRoleGroup : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(const QString& roleCode, bool selected)>;
    UserRoleGroup(const Json& application, const QSet<QString>& chosen, OnChange onChange, bool enabled, QWidget* parent = nullptr);
};

// Gives a role to, or takes it from, an application's set (made when absent).
void toggleUserRole(UserRoleSets& roles, const QString& applicationCode, const QString& roleCode, bool selected);

// The card of one rights profile, collapsed at first: its avatar, "nom",
// the line of description, users and "Modifié"; opened, the all-access
// line, one chip per role and, when enabled, "Modifier", "Remettre comme le
// modèle" (changed template profiles only) and "Supprimer". Key
// "user-profile-" + id.
class UserProfileCard : public QWidget {
    Q_OBJECT
public:
    // Wires one of the card's buttons to what it starts.
    using Action = std::function<void(QPushButton* button)>;
    UserProfileCard(const Json& profile, const UserProfilesData& data, bool enabled, Action onEdit, Action onReset, Action onDelete,
                    QWidget* parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QString subtitle() const;

    // The profile comes from a template and differs from it.
    static bool isModified(const Json& profile);
    static QString subtitleOf(const Json& profile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _header;
    QWidget* _body;
    QToolButton* _arrow;
    QLabel* _subtitle;
};

// A dialog with the question and the buttons "Annuler" ("settings-confirm-cancel")
// and the confirm button ("settings-confirm-ok"). Only the confirm button
// answers yes; any other way of closing means no. The title may be empty.
QCoro::Task<bool> askSettingsConfirmation(QWidget* context, QString title, QString question, QString confirmLabel);
