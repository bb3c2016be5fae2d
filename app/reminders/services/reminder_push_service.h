#pragma once

#include "core/utils/clock.h"
#include "core/utils/write_handle.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

using namespace std::chrono_literals;

// A second caller waits this long between looks while the push platform starts.
inline Tunable kReminderPushStartPoll{100ms};

// Makes this device receive reminder pushes for the active company when the
// user's preferences ask for it. The desktop build has no push
// configuration: starting the push platform fails there, the reason is kept
// as the status, and the rest of the program goes on without push.
class ReminderPushService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDeviceIdentifierKey = "tiskrel.reminders.device_identifier";

    static ReminderPushService& instance();

    // Never fails: every failure ends in the status text.
    QCoro::Task<void> syncForActiveContext();
    // True when this device now receives push for the active company; false
    // with the reason in the status when one is known.
    QCoro::Task<bool> enableForActiveContext();
    // Unregisters the device; the backend's and the push platform's failures
    // are swallowed. The stored identifier stays.
    QCoro::Task<void> disableForActiveContext(WriteHandle write);

    // The text of the last failure; nothing clears it.
    const std::optional<QString>& status() const { return _status; }
    const std::optional<QString>& registeredCompany() const { return _registeredCompany; }

    // How many syncs are still running (tests wait for them to end).
    int syncsUnderWay() const { return _syncsUnderWay; }

    // Back to a fresh process: a test hook, defined in the test kit only.
    void resetForTesting();

signals:
    void statusChanged();

private:
    ReminderPushService() = default;

    QCoro::Task<bool> _initializeFirebase();
    QCoro::Task<void> _registerCurrentToken();
    void _fail(const QString& errorText);

    std::optional<QString> _status;
    bool _initializing = false;
    bool _firebaseReady = false;
    std::optional<QString> _registeredCompany;
    int _syncsUnderWay = 0;
};
