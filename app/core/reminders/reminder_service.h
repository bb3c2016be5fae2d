#pragma once

#include "core/http/backend_frame.h"
#include "core/reminders/reminder_models.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

#include <QObject>

#include <qcoro/qcorotask.h>

// A failure of the reminders client; its text is its French message.
class ReminderApiException : public MessageException {
public:
    using MessageException::MessageException;
};

// Process-wide counter: every bump tells the listeners to reload their tasks.
class ReminderChanges : public QObject {
    Q_OBJECT
public:
    int value() const { return _value; }

signals:
    void changed(int value);

private:
    friend class ReminderService;
    int _value = 0;
};

// Process-wide in-app notification settings, as last received from the server.
class ReminderInAppSettings : public QObject {
    Q_OBJECT
public:
    const InAppNotificationSettings& value() const { return _value; }
    void setValue(InAppNotificationSettings value);

signals:
    void changed();

private:
    InAppNotificationSettings _value;
};

// Client of the reminders API of the main backend. Holds one authenticated
// client; no cache, every operation is one request.
class ReminderService {
public:
    explicit ReminderService(AuthenticatedHttpClient client = {});

    static ReminderChanges& changes();
    static void notifyChanged();
    static ReminderInAppSettings& inAppSettings();

    // refresh false sends "refresh" = "0", the quick form of the list.
    QCoro::Task<QList<ReminderItem>> reminders(bool refresh = true) const;
    QCoro::Task<void> markSeen(WriteHandle write, qint64 id) const;
    QCoro::Task<void> snooze(WriteHandle write, qint64 id) const;
    QCoro::Task<void> complete(WriteHandle write, qint64 id) const;
    QCoro::Task<Json> statistics(QString from, QString to, QString granularity) const;
    // Publishes the in-app part into inAppSettings() before returning.
    QCoro::Task<ReminderPreferences> preferences() const;
    // The whole preferences body; an answer carrying a "data" object
    // publishes its in-app part.
    QCoro::Task<void> updatePreferences(WriteHandle write, Json body) const;

    QCoro::Task<QList<ReminderRuleModel>> rules() const;
    // POST without id, PUT on the rule with one.
    QCoro::Task<ReminderRuleModel> saveRule(WriteHandle write, Json body, std::optional<qint64> id = std::nullopt) const;
    QCoro::Task<void> deleteRule(WriteHandle write, qint64 id) const;
    QCoro::Task<Json> sources() const;
    QCoro::Task<ReminderTemplateLibrary> templates() const;
    QCoro::Task<void> deleteTemplate(WriteHandle write, qint64 id) const;
    QCoro::Task<void> shareTemplate(WriteHandle write, qint64 ruleId, QString category) const;
    QCoro::Task<void> unregisterPushDevice(WriteHandle write, QString deviceIdentifier) const;

    // The answer rule shared by every operation: the decoded object, or a throw.
    static Json _decode(const HttpResponse& response);
    static QString _base();

private:
    QCoro::Task<void> _action(WriteHandle write, qint64 id, QString action, Json body) const;
    // 204 is a success whose body is not read; any other answer is decoded.
    QCoro::Task<void> _delete(WriteHandle write, ApiPath path) const;

    BackendFrame _backend;
};
