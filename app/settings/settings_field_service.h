#pragma once

#include "core/settings_kit/settings_dialog.h"
#include "settings/settings_sections.h"
#include "settings/services/settings_service.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The page's writes the field-service sections call; each gives false when
// the page refused or failed it (the page has told the user).
struct SettingsFieldServiceWrites {
    WriteStep<QCoro::Task<bool>(Json values)> saveApplication;
    WriteStep<QCoro::Task<bool>(QString kind, Json body)> createConfigEntity;
    WriteStep<QCoro::Task<bool>(QString kind, qint64 id, Json body)> updateConfigEntity;
    WriteStep<QCoro::Task<bool>(QString kind, qint64 id)> deleteConfigEntity;
    // Reads the page again: what a write whose answer never came may have
    // recorded shows before its control is offered again.
    std::function<QCoro::Task<void>()> reload;
};

// The working copy of the application settings the sections edit.
struct SettingsApplicationValues {
    bool _deductLunch = true;
    qint64 _lunchMinutes = 30;
    QString _lunchTime = QStringLiteral("12:00");
    bool _lunchAutoDetect = false;
    qint64 _dailyTargetMinutes = 480;
    double _billingKmRate = 0;
    bool _assistantEnabled = true;
    bool _lateQuestionEnabled = true;
    QString _lateDayStartTime = QStringLiteral("08:00");
    qint64 _lateGraceMinutes = 18;
    bool _newInterventionNotificationEnabled = false;
};

// The three sections that save keys of the application settings.
enum class SettingsApplicationPart { general, dailyService, lateness };
inline size_t qHash(SettingsApplicationPart part, size_t seed = 0) { return ::qHash(int(part), seed); }

// One field-service tab on screen. Its value controls stay while the page
// changes data (a time being typed keeps its text); its lists are drawn
// again from each new data.
class SettingsFieldServiceSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsFieldServiceSection(SettingsSectionId id, QWidget* parent = nullptr);
    SettingsSectionId id() const { return _id; }

private:
    friend class SettingsFieldService;
    SettingsSectionId _id;
    QWidget* _lists = nullptr;          // rebuilt on each new data
    QList<std::function<void()>> _updaters; // refresh the value controls
    std::shared_ptr<const SettingsData> _drawnData;
    bool _drawnBusy = false;
};

// The field-service area's state and sections: the application values
// read from each new data, the saves of the general, daily-service and
// lateness keys, the tracking card and dialog, the mobile-configuration
// lists with their editor, and the start-of-day texts. A change made while
// a write of the page runs stays on screen and is sent once it ended.
class SettingsFieldService : public QObject {
    Q_OBJECT
public:
    SettingsFieldService(QWidget* context, SettingsFieldServiceWrites writes);

    // The page's new data, or the end of one of its writes (the same data).
    void setData(std::shared_ptr<const SettingsData> data);
    const SettingsApplicationValues& values() const { return _values; }
    bool hasPending() const { return !_pending.isEmpty(); }
    // While a write of the application settings runs (a switch's, a
    // slider's, the tracking or start-of-day dialog's): they are one action.
    bool isWriting() const;
    static const QString kApplicationWrite;

    // The section of one tab (an empty element for another id).
    QWidget* build(SettingsSectionId id);
    void refresh(QWidget* section);

    void _readApplicationSettings();
    // Each sends its part as the kit's press on control (the switch or
    // field that changed): busy until the write and, after an answer that
    // never came, the page's reading again end; a change meanwhile is kept
    // and sent once it ended.
    void _saveGeneralSettings(QWidget* control = nullptr);
    void _saveInterventionSettings(QWidget* control = nullptr);
    void _saveLatenessSettings(QWidget* control = nullptr);

    // The editor of a mobile-configuration entity, as a press of the page's writes.
    void _runConfigEditor(QString kind, std::optional<Json> row, std::optional<Json> parent);
    QCoro::Task<void> _openConfigEditor(QString kind, std::optional<Json> row = std::nullopt,
                                        std::optional<Json> parent = std::nullopt);
    QCoro::Task<void> _deleteEntity(QString kind, Json item);
    QCoro::Task<void> _deleteNow(WriteHandle write, QString kind, qint64 id);
    QCoro::Task<void> _editTracking();
    QCoro::Task<void> _editStartupTexts();

    // The keys and values a part sends, in its order.
    Json _partValues(SettingsApplicationPart part) const;

private:
    bool _loaded() const { return _data && _data->applicationLoaded; }
    // While a write of the page runs (kSettingsPageWrite on the context).
    bool _pageWriting() const;
    void _save(SettingsApplicationPart part, QWidget* control);
    AfterUnknown _readAgain() const;
    void _sendPending();
    void _fill(SettingsFieldServiceSection* section);
    void _fillLists(SettingsFieldServiceSection* section);

    QWidget* _mobileSection(SettingsFieldServiceSection* section);
    QWidget* _interventionsSection(SettingsFieldServiceSection* section);
    QWidget* _latenessSection(SettingsFieldServiceSection* section);
    QWidget* _trackingSection();
    QWidget* _jobsSection();
    QWidget* _jobSheetsSection();
    QWidget* _startupSection();
    QWidget* _catalogPreview(const QString& emptyTitle, const QString& emptyText, const QString& kind, const QList<Json>& items,
                             const SettingsSection& section);

    // The actions an entity list offers, only while the settings were read.
    std::function<void()> _editor(QString kind, std::optional<Json> row, std::optional<Json> parent);
    std::function<void()> _deleter(QString kind, Json item);

    QPointer<QWidget> _context;
    SettingsFieldServiceWrites _writes;
    std::shared_ptr<const SettingsData> _data;
    SettingsApplicationValues _values;
    QSet<SettingsApplicationPart> _pending;
    bool _followUpQueued = false;
};
