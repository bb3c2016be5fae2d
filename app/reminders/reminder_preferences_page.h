#pragma once

#include "core/reminders/reminder_service.h"
#include "core/utils/clock.h"

#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;
class ReminderPreferencesSaver;

using namespace std::chrono_literals;

// Every edit is saved this long after the last one.
inline Tunable kReminderPreferencesSaveDelay{350ms};

// How reminders appear on the task dashboard ("dashboard") or how they
// notify ("notifications"): the body of the reminders settings hub's two
// sections. Each loads the preferences itself and saves the whole body, 350 ms
// after the last edit; there is no save button.
class ReminderPreferencesPage : public QWidget {
    Q_OBJECT
public:
    explicit ReminderPreferencesPage(QString section, QWidget* parent = nullptr);
    // A pending edit is sent at once rather than lost with the page.
    ~ReminderPreferencesPage() override;

    struct Block {
        QString key;
        QString title;
        QString subtitle;
        QString icon;
    };
    static const QList<Block>& blocks();

    // "HH:mm" read leniently: no ":" gives fallback, a part that is no number
    // takes fallback's; a time off the clock gives fallback.
    static QTime _parseTime(const std::optional<QString>& text, QTime fallback);

    bool isLoading() const { return _loading; }
    bool hasFailed() const { return _error.has_value(); }
    const QStringList& visibleSections() const { return _sections; }
    QTime quietHoursStart() const { return _quietStart; }
    QTime quietHoursEnd() const { return _quietEnd; }
    // The whole body a save sends, in the server's key order.
    Json _body() const;

private:

    QCoro::Task<void> _load();
    void _save();
    void _change(const std::function<void()>& update);
    QCoro::Task<void> _togglePush(WriteHandle write, bool on);
    QCoro::Task<void> _pickTime(bool end);
    void _copyInApp(const std::function<void(InAppNotificationSettings&)>& edit);
    void _moveSection(const QString& key, const QString& onto);

    void _redraw();
    QWidget* _embedded();
    QWidget* _dashboardSection();
    QWidget* _sectionOrder();
    QWidget* _notificationsSection();
    QWidget* _inAppSettings();
    QWidget* _section(const QString& icon, const QString& title, const QList<QWidget*>& rows);
    QWidget* _timeTile(const QString& key, const QString& label, QTime time, bool end);
    void _showPushStatus();

    QString _which;
    ReminderService _service;
    std::shared_ptr<ReminderPreferencesSaver> _saver;
    bool _loading = true;
    std::optional<QString> _error;
    QStringList _sections;
    QString _groupBy = QStringLiteral("module");
    QString _density = QStringLiteral("comfortable");
    QString _period = QStringLiteral("today");
    bool _pushEnabled = false;
    bool _quietHoursEnabled = false;
    InAppNotificationSettings _inApp;
    QTime _quietStart{20, 0};
    QTime _quietEnd{7, 0};
    QTimer _saveTimer;

    QVBoxLayout* _layout;
    QPointer<QWidget> _content;
    QPointer<QLabel> _pushStatus;
};
