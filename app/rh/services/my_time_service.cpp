/*
 * Talks to the HR backend for the employee's time clock: it reads the status, settings and
 * history, and sends clock events and correction requests. Answers are judged and decoded by the
 * rules in myTimeArea(), and small coroutines then pick out the part the caller wants. clock()
 * makes a fresh key and calls clockWithKey(), which has _clockRequest() build the whole request
 * before anything is sent. The numbers of a position pass through decimalText(), since the fields
 * of an event travel as text.
 */
#include "rh/services/my_time_service.h"

#include "core/utils/clock.h"

#include <QUuid>

#include <charconv>
#include <cmath>

namespace {

const BackendArea& myTimeArea()
{
    // The order of messages matters: the fixed 404 text comes first, so it wins even when the body
    // carries a message of its own.
    static const BackendArea area{
        .base = &AppConfig::kRhApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .notAnObject = backend::unexpectedAnswer(),
                    .messages = {backend::forStatus(404, MyTimeService::missingWorkerText()), backend::firstFieldError(),
                                 backend::messageMember(), backend::statusText(QStringLiteral("Tiskrel RH %1."))},
                    .failure = &backend::throwAs<ApiFailure>},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// A status that is null is treated like an absent one and gives the caller's fallback; one that is
// not a string is turned into text.
QString myTimeStatusOf(const Json& answer, const QString& missing)
{
    const Json& status = json::at(answer, "status");
    return status.is_null() ? missing : json::textOf(status);
}

// The fallback is taken by value so that it lives in the coroutine's frame until the answer comes.
QCoro::Task<QString> myTimeStatus(QCoro::Task<Json> request, QString missing)
{
    const Json answer = co_await std::move(request);
    co_return myTimeStatusOf(answer, missing);
}

QCoro::Task<Json> myTimeSettings(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    // This refers into answer, so the result is copied out of it before that local object goes.
    const Json& data = json::at(answer, "data");
    co_return data.is_object() ? data : answer;
}

// Waits for the answer only for its errors: a refused request still throws to the caller, while
// the content of a good one is dropped.
QCoro::Task<void> myTimeDropped(QCoro::Task<Json> request) { (void)co_await std::move(request); }

// "occurred_at": the moment in UTC to the millisecond, with "Z" (the clock
// keeps no microseconds, so none are written).
QString myTimeUtcStamp(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

} // namespace

QString clockEventLabel(const QString& type)
{
    // The labels hold accented letters and are decoded as UTF-8; the types are plain ASCII, so a
    // Latin-1 comparison is enough.
    for (const ClockEventType& known : kClockEventTypes)
        if (type == QLatin1String(known.type))
            return QString::fromUtf8(known.label);
    return type;
}

MyTimeService::MyTimeService(AuthenticatedHttpClient client) : _backend(std::move(client), myTimeArea()) {}

QString MyTimeService::missingWorkerText()
{
    return QStringLiteral("Aucune fiche travailleur Tiskrel RH n’est liée à votre compte dans cette société.");
}

Json MyTimeService::_decode(const HttpResponse& response) { return backend::decode(response, myTimeArea().answers); }

QString MyTimeService::decimalText(double value)
{
    // The shortest digits that read back to the value, laid out as Python's
    // repr lays them: plain decimals from 1e-4 up to below 1e16, else an exponent.
    char buffer[64];
    // The scientific form gives the shortest digits with the exponent apart: 50.8503 becomes
    // "5.08503e+01". A double needs at most 24 characters this way, so the buffer is large enough.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QString scientific = error == std::errc() ? QString::fromLatin1(buffer, int(end - buffer)) : QString::number(value);
    const qsizetype e = scientific.indexOf(u'e');
    // Infinity and NaN have no digits to lay out and are returned as they were written.
    if (!std::isfinite(value) || e < 0)
        return scientific;
    const int exponent = scientific.mid(e + 1).toInt();
    if (exponent < -4 || exponent >= 16)
        return scientific;
    QString mantissa = scientific.left(e);
    // The sign is set aside so that the count in point covers digits only.
    const bool negative = mantissa.startsWith(u'-');
    if (negative)
        mantissa.remove(0, 1);
    const QString digits = mantissa.remove(u'.');
    // Where the decimal point falls among the digits. 50.8503 has digits 508503 and point 2,
    // giving "50.8503"; 0.05 has digit 5 and point -1, giving "0.05"; 100 has digit 1 and point 3,
    // giving "100.0".
    const int point = exponent + 1;
    QString text;
    if (point <= 0)
        text = QStringLiteral("0.") + QString(-point, u'0') + digits;
    else if (point >= digits.size())
        text = digits + QString(point - digits.size(), u'0') + QStringLiteral(".0");
    else
        text = digits.left(point) + u'.' + digits.mid(point);
    return negative ? u'-' + text : text;
}

QCoro::Task<QString> MyTimeService::status() const
{
    return myTimeStatus(_backend.get("/me/time-clock/status"), QStringLiteral("off_work"));
}

QCoro::Task<Json> MyTimeService::settings() const { return myTimeSettings(_backend.get("/me/settings")); }

QCoro::Task<Json> MyTimeService::history(QDate from, QDate to) const
{
    const QString form = QStringLiteral("yyyy-MM-dd");
    return _backend.get("/me/time-history", ApiQuery().add(QStringLiteral("from"), from.toString(form)).add(QStringLiteral("to"), to.toString(form)));
}

HttpRequest MyTimeService::_clockRequest(const QString& type, const std::optional<ClockPosition>& position,
                                         const std::optional<ClockSelfie>& selfie, const QString& key) const
{
    // One list feeds both request forms below, so an event carries the same field names and values
    // with or without a selfie.
    QList<std::pair<const char*, QString>> fields = {
        {"type", type},
        {"source", QStringLiteral("worker_app")},
        {"idempotency_key", key},
        {"occurred_at", myTimeUtcStamp(Clock::nowUtc())},
        {"timezone", QStringLiteral("Europe/Brussels")},
        {"device_id", QStringLiteral("tiskrel")},
    };
    // The four location fields go together or not at all: without a position none is sent, rather
    // than zeros that would read as a real place.
    if (position) {
        fields.append({"latitude", decimalText(position->latitude)});
        fields.append({"longitude", decimalText(position->longitude)});
        fields.append({"accuracy", decimalText(position->accuracy)});
        fields.append({"location_source", QStringLiteral("gps")});
    }
    HttpRequest request;
    if (selfie) {
        MultipartBody form;
        for (const auto& [name, value] : fields)
            form.addField(QString::fromLatin1(name), value);
        form.addFile(QStringLiteral("selfie"), selfie->fileName, "application/octet-stream", selfie->bytes);
        // The area's Accept, and the form's own Content-Type.
        request = _backend.multipart("/time-clock/events", form);
    } else {
        // Each value goes in as a JSON string, coordinates included: a latitude of 50.8503 is sent
        // as "50.8503" in quotes, as the multipart form would carry it.
        Json body = Json::object();
        for (const auto& [name, value] : fields)
            body[name] = json::str(value);
        request = _backend.request("POST", "/time-clock/events", {}, std::move(body));
    }
    // Set after the branches because each of them assigns a new request, which would overwrite an
    // earlier setting.
    request.sendOnce = true;
    return request;
}

QCoro::Task<QString> MyTimeService::clock(const WriteHandle& write, QString type, std::optional<ClockPosition> position, std::optional<ClockSelfie> selfie) const
{
    // A new key on each call makes each call an event of its own; repeating an earlier event takes
    // clockWithKey() with that event's key.
    return clockWithKey(write, std::move(type), QUuid::createUuid().toString(QUuid::WithoutBraces), std::move(position), std::move(selfie));
}

QCoro::Task<QString> MyTimeService::clockWithKey(const WriteHandle& write, QString type, QString key, std::optional<ClockPosition> position,
                                                 std::optional<ClockSelfie> selfie) const
{
    HttpRequest request = _clockRequest(type, position, selfie, key);
    // Unlike status(), an answer without a status gives an empty string here, so the caller can
    // tell it from a reported "off_work".
    return myTimeStatus(_backend.send(write, std::move(request)), QString());
}

QCoro::Task<void> MyTimeService::requestCorrection(const WriteHandle& write, QString reason, QDate day, QTime time, QString type, QDate workDate) const
{
    Json body = Json::object();
    // Kept apart from the requested moment because the two days can differ: a departure at 02:00
    // can have a day one later than the workDate it belongs to.
    body["work_date"] = json::str(workDate.toString(QStringLiteral("yyyy-MM-dd")));
    body["requested_type"] = json::str(type);
    // The chosen wall time as it is: a local QDateTime would move 02:30 on
    // the day the clocks go forward.
    body["requested_at"] = json::str(day.toString(QStringLiteral("yyyy-MM-dd")) + u'T' + time.toString(QStringLiteral("HH:mm:ss.zzz")));
    body["reason"] = json::str(reason);
    return myTimeDropped(_backend.post(write, "/me/time-corrections", std::move(body)));
}
