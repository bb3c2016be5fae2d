#include "reminders/services/reminder_push_service.h"

#include "core/platform/platform_channels.h"
#include "core/reminders/reminder_service.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

namespace {

bool signedInWithCompany()
{
    const AppSession& session = AppSession::instance();
    const auto& slug = session.activeCompanySlug();
    return session.user().has_value() && slug && !slug->isEmpty();
}

// Whether the user's reminder preferences have push on, read by the
// reminders client (which refreshes the in-app settings on the way).
QCoro::Task<bool> pushEnabledInPreferences()
{
    const ReminderPreferences preferences = co_await ReminderService().preferences();
    co_return preferences.pushEnabled;
}

} // namespace

ReminderPushService& ReminderPushService::instance()
{
    static ReminderPushService* service = new ReminderPushService();
    return *service;
}

QCoro::Task<void> ReminderPushService::syncForActiveContext()
{
    if (!signedInWithCompany())
        co_return;
    ++_syncsUnderWay;
    try {
        const bool pushOn = co_await pushEnabledInPreferences();
        const bool registered = _firebaseReady && _registeredCompany == AppSession::instance().activeCompanySlug();
        if (pushOn && !registered) {
            const bool started = co_await _initializeFirebase();
            if (started)
                co_await _registerCurrentToken();
        }
    } catch (...) {
        _fail(errorText(std::current_exception()));
    }
    --_syncsUnderWay;
}

QCoro::Task<bool> ReminderPushService::enableForActiveContext()
{
    const bool started = co_await _initializeFirebase();
    if (!started)
        co_return false;
    co_await _registerCurrentToken();
    co_return _registeredCompany.has_value() && _registeredCompany == AppSession::instance().activeCompanySlug();
}

QCoro::Task<void> ReminderPushService::disableForActiveContext(WriteHandle write)
{
    std::optional<QString> identifier;
    try {
        identifier = co_await SecureStorage::read(QString::fromLatin1(kDeviceIdentifierKey));
    } catch (...) {
        // An unreadable store leaves nothing to unregister.
    }
    if (identifier && !identifier->isEmpty()) {
        try {
            co_await ReminderService().unregisterPushDevice(write, *identifier);
        } catch (...) {
            // Switching push off never fails on the backend's answer.
        }
    }
    // No messaging client was ever started on this build: nothing to release.
    _registeredCompany.reset();
}

QCoro::Task<bool> ReminderPushService::_initializeFirebase()
{
    if (_firebaseReady)
        co_return true;
    if (_initializing) {
        for (int i = 0; i < 20 && _initializing; ++i)
            co_await delay(kReminderPushStartPoll.value());
        co_return _firebaseReady;
    }
    _initializing = true;
    try {
        co_await FirebaseCore::initializeApp();
        _firebaseReady = true;
    } catch (...) {
        _fail(QStringLiteral("Firebase indisponible : ") + errorText(std::current_exception()));
    }
    _initializing = false;
    co_return _firebaseReady;
}

QCoro::Task<void> ReminderPushService::_registerCurrentToken()
{
    // No platform of this build gets past the start of the push platform,
    // so there is no messaging client whose token could be registered.
    co_return;
}

void ReminderPushService::_fail(const QString& errorText)
{
    qDebug().noquote() << "Enregistrement des notifications impossible: " + errorText;
    _status = errorText;
    emit statusChanged();
}
