#pragma once

#include "core/session/access_service.h"
#include "core/session/user_access.h"
#include "focus/dock_customisation_page.h"
#include "focus/dock_preference_service.h"
#include "focus/dock_preferences.h"
#include "focus/focus_module_table.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

// The "Menu" tab of the company settings: the user's own menu of the home
// screen, edited with the shell's menu editor. It reads the rights, then the
// saved arrangement, then the company's features; any failure shows its text
// with "Réessayer" and keeps nothing of that load. The editor saves by itself.
// The settings reach it through the page registry (registerFocusPages()).
class MenuSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit MenuSettingsPanel(QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<QString>& failure() const { return _failure; }
    const std::optional<DockPreferences>& preferences() const { return _preferences; }
    // Null unless the last load succeeded.
    DockCustomizePage* editor() const { return _editor; }

    QCoro::Task<void> _load();
    // The families the rights and the company's features leave, in the table's order.
    QList<FocusFamily> _families() const;

private:
    void _redraw();

    std::optional<AccessService> _accessService;
    std::optional<DockPreferenceService> _preferenceService;
    UserAccess _access;
    bool _horeca = false;
    bool _productOrder = false;
    std::optional<DockPreferences> _preferences;
    std::optional<QString> _failure;
    bool _loading = true;
    quint64 _loads = 0;

    QVBoxLayout* _column;
    QPointer<QWidget> _view;
    QPointer<DockCustomizePage> _editor;
};
