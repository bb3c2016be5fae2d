/*
 * Brings push notifications in line with the account's reminder preferences. A sync asks the
 * server whether push is on and, if it is and the active company is not registered yet, starts
 * Firebase and then goes on to the token. It needs a signed-in user and an active company. Errors
 * caught on the way go to _fail, which stores a status text and emits statusChanged instead of
 * throwing to the caller.
 */
#include "reminders/reminder_push_service.h"

#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/platform/platform_channels.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "core/utils/url_utils.h"
#include "reminders/reminder_service.h"

namespace {

bool signedInWithCompany()
{
    const AppSession& session = AppSession::instance();
    const auto& slug = session.activeCompanySlug();
    return session.user().has_value() && slug && !slug->isEmpty();
}

// Whether the user's reminder preferences have push on ("push_enabled" true or 1).
QCoro::Task<bool> pushEnabledInPreferences()
{
    const AuthenticatedHttpClient client;
    const QUrl address = url::join(ReminderService::_base(), QStringLiteral("/reminder-preferences"));
    const HttpResponse response = co_await client.get(address);
    // The reminders client's own reading, so that both speak alike.
    const Json answer = ReminderService::_decode(response);
    const Json& enabled = json::at(json::at(answer, "data"), "push_enabled");
    const bool on = (enabled.is_boolean() && enabled.get<bool>()) || (enabled.is_number() && enabled == 1);
    co_return on;
}

} // namespace

ReminderPushService& ReminderPushService::instance()
{
    // Created on first use and not deleted, so no destructor runs while the program is shutting
    // down.
    static ReminderPushService* service = new ReminderPushService();
    return *service;
}

QCoro::Task<void> ReminderPushService::syncForActiveContext()
{
    if (!signedInWithCompany())
        co_return;
    // Counted after the early return, so each increment meets the decrement below, whether the try
    // block succeeds or throws.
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

QCoro::Task<bool> ReminderPushService::_initializeFirebase()
{
    if (_firebaseReady)
        co_return true;
    if (_initializing) {
        // Another call is already starting Firebase: wait up to 20 polls for it instead of
        // starting it twice. If it is still busy after that, the answer is false and this sync
        // registers nothing.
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
    // Cleared after a failure too, so that a later sync can try the start again.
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
    QString text = errorText;
    // Drops the first such marker wherever it stands, 11 characters long: "Firebase indisponible :
    // Exception: X" becomes "Firebase indisponible : X".
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    _status = text;
    emit statusChanged();
}
