#include "reminders/reminder_push_service.h"

#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/platform/platform_channels.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "core/utils/url_utils.h"

namespace {

bool signedInWithCompany()
{
    const AppSession& session = AppSession::instance();
    const auto& slug = session.activeCompanySlug();
    return session.user().has_value() && slug && !slug->isEmpty();
}

// The reminders client's reading of an answer: a 2xx gives its object; any
// other status its French error text.
QString reminderErrorText(const HttpResponse& response, const std::optional<Json>& decoded)
{
    if (decoded) {
        QStringList lines;
        const Json& errors = json::at(*decoded, "errors");
        if (errors.is_object())
            for (const auto& [field, messages] : errors.items())
                if (messages.is_array())
                    for (const Json& message : messages) {
                        const QString line = json::textOf(message).trimmed();
                        if (!line.isEmpty())
                            lines << line;
                    }
        if (!lines.isEmpty())
            return lines.join(QLatin1Char('\n'));
        if (const auto message = json::optText(*decoded, "message"); message && !message->trimmed().isEmpty())
            return message->trimmed();
    } else {
        const QString body = response.text().trimmed();
        if (!body.isEmpty() && !body.startsWith(QLatin1Char('<')) && body.size() <= 500)
            return body;
    }
    if (response.status == 404)
        return QStringLiteral("Ce rappel est introuvable ou appartient à une autre société.");
    return QStringLiteral("Impossible d’enregistrer le rappel (erreur %1).").arg(response.status);
}

Json decodeReminderAnswer(const HttpResponse& response)
{
    std::optional<Json> decoded;
    if (!response.body.trimmed().isEmpty()) {
        if (response.isSuccess()) {
            Json value = json::parse(response.body);
            if (value.is_object())
                decoded = std::move(value);
        } else if (auto value = json::tryParse(response.body); value && value->is_object()) {
            decoded = std::move(*value);
        }
    }
    if (!response.isSuccess())
        throw ApiFailure(reminderErrorText(response, decoded));
    return decoded.value_or(Json::object());
}

// Whether the user's reminder preferences have push on ("push_enabled" true or 1).
QCoro::Task<bool> pushEnabledInPreferences()
{
    const AuthenticatedHttpClient client;
    const QUrl address = url::join(AppConfig::tiskrelApiBaseUrl(), QStringLiteral("/reminder-preferences"));
    const HttpResponse response = co_await client.get(address);
    const Json answer = decodeReminderAnswer(response);
    const Json& enabled = json::at(json::at(answer, "data"), "push_enabled");
    const bool on = (enabled.is_boolean() && enabled.get<bool>()) || (enabled.is_number() && enabled == 1);
    co_return on;
}

} // namespace

ReminderPushService& ReminderPushService::instance()
{
    static ReminderPushService* service = new ReminderPushService();
    return *service;
}

void ReminderPushService::resetForTesting()
{
    _status.reset();
    _initializing = false;
    _firebaseReady = false;
    _registeredCompany.reset();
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
    QString text = errorText;
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    _status = text;
    emit statusChanged();
}
