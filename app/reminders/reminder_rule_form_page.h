/*
 * Keeps the draft of one rule as plain members with usable defaults, next to the widgets through
 * which they are edited. The private methods fall into builders that return a widget, refreshers
 * that take no argument and so work from the members, and coroutines for loading, saving and
 * picking. The public getters read the draft without changing it.
 */
#pragma once

#include "core/reminders/reminder_service.h"
#include "core/ui/screen_scaffold.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class ProductSegments;
class TiskrelChoiceChip;
class TiskrelDecoratedField;

// Creates or edits one reminder rule, or adds the rule a template describes.
// Loads the event sources itself; closes with true once the rule is stored.
class ReminderRuleFormPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // The rules page passes only the rule when editing. For a new one it passes no rule, and
    // either "recurring" or nothing as the type.
    ReminderRuleFormPage(std::optional<ReminderRuleModel> rule, std::optional<QString> initialType,
                         std::optional<ReminderTemplate> fromTemplate, QWidget* parent = nullptr);
    ~ReminderRuleFormPage() override;

    QString type() const { return _type; }
    QString ageUnit() const { return _ageUnit; }
    QString scope() const { return _scope; }
    QTime time() const { return _time; }
    // The reference is into the page itself: it sees later changes and must not outlive the page.
    const QList<int>& weekdays() const { return _weekdays; }
    std::optional<QDate> startDate() const { return _startDate; }
    std::optional<QDate> endDate() const { return _endDate; }
    bool isSaving() const;
    bool sourcesLoaded() const { return _sourcesLoaded; }

    qint64 _ageInMinutes() const;
    QString _ageHelperText() const;
    // Trimmed text read as an ISO 8601 date; none when empty or unreadable.
    static std::optional<QDate> _parseDate(const Json& value);

private:
    QCoro::Task<void> _loadSources();
    // The handle is taken by value, so the coroutine keeps its own across every suspension.
    QCoro::Task<void> _save(WriteHandle write);
    Json _body() const;
    std::optional<QString> _ageError() const;

    QWidget* _typeSelector();
    QWidget* _section(const QString& title, const QString& icon, const QList<QWidget*>& fields);
    // value is an address, so it must point at storage that lasts as long as the pointer is kept,
    // such as a member and not a local.
    QWidget* _switchOption(const QString& key, const QString& icon, const QString& title, const QString& explanation, bool* value);
    QWidget* _automaticSection();
    QWidget* _recurrenceSection();
    QWidget* _visibilitySection();
    QWidget* _dateTile(const QString& key, const QString& label, std::optional<QDate>* date);
    void _refreshAgeHelper();
    void _refreshType();
    void _refreshFrequency();
    void _refreshSources();
    void _refreshScope();
    void _refreshWeekdays();
    void _refreshSaveButton();
    void _toggleWeekday(int day);
    QCoro::Task<void> _pickTime();
    // date is still needed after the picker has been awaited, so it must point at a member; paint
    // is held by value and survives the wait.
    QCoro::Task<void> _pickDate(std::optional<QDate>* date, std::function<void()> paint);

    std::optional<ReminderRuleModel> _rule;
    std::optional<ReminderTemplate> _template;
    ReminderService _service;

    QString _ageUnit = QStringLiteral("minutes");
    QString _type = QStringLiteral("recurring");
    QString _sourceCode = QStringLiteral("intervention.pending_validation");
    QString _scope = QStringLiteral("mine");
    QString _severity = QStringLiteral("normal");
    QString _frequency = QStringLiteral("daily");
    qint64 _interval = 1;
    qint64 _remindBefore = 0;
    qint64 _severityAfter = 1440;
    // Matches the "09:00" that the rules page shows for a recurring rule without a time.
    QTime _time{9, 0};
    std::optional<QDate> _startDate;
    std::optional<QDate> _endDate;
    // The braces make a list holding the single value 1, not a list of length 1 filled with zero.
    QList<int> _weekdays{1};
    qint64 _monthDay = 1;
    bool _active = true;
    bool _push = false;
    bool _mayViewCompany = false;
    bool _sourcesLoaded = false;
    QList<Json> _sources;

    // The widget pointers are null until the widgets are built, so code that can run earlier has
    // to test them.
    QLineEdit* _title = nullptr;
    QPlainTextEdit* _description = nullptr;
    QLineEdit* _age = nullptr;
    TiskrelDecoratedField* _titleField = nullptr;
    TiskrelDecoratedField* _ageField = nullptr;
    QLabel* _ageHelper = nullptr;
    QComboBox* _sourceBox = nullptr;
    QComboBox* _scopeBox = nullptr;
    QWidget* _automatic = nullptr;
    QWidget* _recurrence = nullptr;
    QWidget* _weekdayRow = nullptr;
    QWidget* _monthDayRow = nullptr;
    QLabel* _timeText = nullptr;
    QList<TiskrelChoiceChip*> _weekdayChips;
    QPushButton* _saveButton = nullptr;
    QWidget* _saveProgress = nullptr;
};
