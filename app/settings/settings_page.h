#pragma once

#include "core/ui/screen_scaffold.h"
#include "settings/settings_sections.h"
#include "settings/services/settings_service.h"
#include "settings/settings_users_section.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class ErrorView;
class QPushButton;
class QStackedWidget;
class SettingsContent;

// The load error view: a warning, "Impossible de charger les réglages", then
// the kit's error view with the failure's text ("settings-load-error-text")
// and "Réessayer" ("settings-load-retry").
class SettingsLoadErrorView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsLoadErrorView(std::function<void()> onRetry, QWidget* parent = nullptr);
    void setError(const QString& text);
    QString errorText() const;

private:
    ErrorView* _view;
};

// "Activé" in the primary colour or "Non activé" in the error colour, on a pill of that colour.
class ModuleBadge : public QWidget {
    Q_OBJECT
public:
    explicit ModuleBadge(bool enabled, QWidget* parent = nullptr);
    bool isOn() const { return _enabled; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _enabled;
};

// The company settings page for one area ("Paramètres", the area's label
// and icon in its header). It loads everything once through its own
// SettingsService (the field-service reads only for the chantiers area) and
// shows the area's content, or the error view while it has nothing. With a
// section index it shows that section alone. Its writes are one action of
// the kit's, named on its content (kSettingsPageWrite).
class SettingsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit SettingsPage(SettingsArea area, std::optional<int> section = std::nullopt, QWidget* parent = nullptr);

    // The field-service sections as tabs (label and icon), in their order.
    static QList<TiskrelSectionTab> interventionTabs();
    static QList<SettingsSection> _interventionSections() { return settingsInterventionSections(); }
    static SettingsSection _dailyServiceSection() { return settingsDailyServiceSection(); }

    // Shows that section alone from now on; the page and its data stay.
    Q_INVOKABLE void showSection(int section);

    SettingsArea area() const { return _area; }
    std::optional<int> section() const { return _sectionIndex; }
    bool isLoading() const { return _loading; }
    // While a write of the page runs (its own, or the field service's press).
    bool isSaving() const;
    const std::shared_ptr<const SettingsData>& data() const { return _data; }
    const std::optional<QString>& error() const { return _error; }
    SettingsContent* content() const { return _content; }
    const SettingsService& service();

    // Loads again; with showLoader, the progress shows while nothing is loaded.
    QCoro::Task<void> _reload(bool showLoader = false);
    void reload(bool showLoader = false);
    // The company dialog, then the save and a reload.
    QCoro::Task<void> _editCompany(Json company);
    // Another active company; this page gives way to a new one when still shown.
    QCoro::Task<void> _selectCompany(QString slug);

    // Saves some keys of the field-service application settings; the answer
    // becomes the data's application ("Réglages enregistrés."). False when refused.
    QCoro::Task<bool> _saveApplication(WriteHandle write, Json values);
    // The mobile-configuration writes: "Modification enregistrée." and a
    // reload without the loader on success. False when refused.
    QCoro::Task<bool> _createConfigEntity(WriteHandle write, QString kind, Json body);
    QCoro::Task<bool> _updateConfigEntity(WriteHandle write, QString kind, qint64 id, Json body);
    QCoro::Task<bool> _deleteConfigEntity(WriteHandle write, QString kind, qint64 id);
    QCoro::Task<bool> _mutateConfig(QCoro::Task<void> action);

    // The users section's writes; each answer becomes the data's user access.
    QCoro::Task<Json> _addCompanyUser(WriteHandle write, Json payload);
    QCoro::Task<void> _updateUserProfile(WriteHandle write, QString userId, Json changes);
    QCoro::Task<void> _sendUserPasswordReset(WriteHandle write, QString userId);
    QCoro::Task<void> _updateUserRoles(WriteHandle write, QString userId, QString applicationCode, QStringList roles);
    QCoro::Task<void> _setCompanyUserActive(WriteHandle write, QString userId, bool active);
    SettingsUserWrites _userWrites();

private:
    static QCoro::Task<void> _saveCompany(WriteHandle write, QPointer<SettingsPage> page, Json body);
    static QCoro::Task<bool> _refused();
    static QCoro::Task<void> _nothing();
    void _adoptUserAccess(Json userAccess);
    void _redraw();

    SettingsArea _area;
    std::optional<int> _sectionIndex;
    std::optional<SettingsService> _service;
    std::shared_ptr<const SettingsData> _data;
    std::optional<QString> _error;
    bool _loading = true;
    quint64 _loadNumber = 0;

    QStackedWidget* _states;
    QWidget* _progress;
    SettingsLoadErrorView* _errorView;
    SettingsContent* _content = nullptr;
};
