#pragma once

#include "agenda/services/agenda_settings_service.h"
#include "core/ui/screen_scaffold.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

enum class AgendaSettingsSection { personal, types, resources, calendars, messages, travel, hours, all };

// The agenda's own settings: loads everything once, shows the blocks of one
// section, edits and saves the user's preferences. Its data and unsaved
// choices survive a change of section.
class AgendaSettingsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    AgendaSettingsPage(AgendaSettingsSection section, std::function<void()> openOfficeAddress = {}, QWidget* parent = nullptr);

    void showSection(AgendaSettingsSection section);
    AgendaSettingsSection section() const { return _section; }
    const AgendaSettingsService& service();
    const std::shared_ptr<const AgendaSettingsData>& data() const { return _data; }
    const std::optional<QString>& error() const { return _error; }
    bool isLoading() const { return _loading; }
    bool isSaving() const;
    const QString& visibility() const { return _visibility; }
    const QStringList& visibleSet() const { return _visibleSet; }
    const QStringList& columnsSet() const { return _columnsSet; }

    // Only the latest load started applies its answer.
    QCoro::Task<void> _load();
    void load();
    QCoro::Task<void> _save(WriteHandle write);

    static constexpr int kMaxWidth = 960;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _redraw();
    QWidget* _blocks();
    void _personalBlocks(QVBoxLayout* column);
    QWidget* _workerChecks(bool columns);
    void _fillChecks(QWidget* holder, bool columns);
    void _setSaving(bool saving);

    AgendaSettingsSection _section;
    std::function<void()> _openOfficeAddress;
    std::optional<AgendaSettingsService> _service;
    std::shared_ptr<const AgendaSettingsData> _data;
    std::optional<QString> _error;
    bool _loading = true;
    bool _started = false;
    quint64 _loadNumber = 0;
    QString _visibility = QStringLiteral("nobody");
    QString _visibleSearch;
    QString _columnsSearch;
    QStringList _visibleSet;
    QStringList _columnsSet;
    // The choices as last loaded or saved.
    QStringList _storedChoices;

    QStackedWidget* _states;
    QWidget* _content = nullptr;
    QWidget* _saveBar;
    QPushButton* _saveButton = nullptr;
    QWidget* _blocker;
};

// The agenda's settings workspace: seven agenda tabs, then the field-service
// settings tabs; both pages stay alive while the hub is open.
class AgendaSettingsHubPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit AgendaSettingsHubPage(QWidget* parent = nullptr);

    Q_INVOKABLE void selectTab(int index);
    // The office-address action: the tracking section of the field service.
    void openOfficeAddress();

    int selectedTab() const { return _selected; }
    int fieldServiceSection() const { return _fieldServiceSection; }
    bool fieldServiceBuilt() const { return _fieldServiceBuilt; }
    AgendaSettingsPage* agendaPage() const { return _agenda; }
    QWidget* fieldServicePage() const { return _fieldService; }
    QWidget* workspace() const { return _workspace; }

    static const QList<QPair<QString, QString>>& agendaTabs();
    static constexpr int kFirstFieldServiceTab = 7;

private:
    void _show();

    int _selected = 0;
    int _fieldServiceSection = 0;
    AgendaSettingsSection _agendaSection = AgendaSettingsSection::personal;
    bool _fieldServiceBuilt = false;

    QStackedWidget* _pages;
    AgendaSettingsPage* _agenda;
    QWidget* _placeholder;
    QPointer<QWidget> _fieldService;
    QWidget* _workspace;
    QAction* _selection;
};
