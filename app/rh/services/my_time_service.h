#pragma once

#include "core/http/backend_frame.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>

// One position sent with a clock event: latitude, longitude, accuracy in metres.
struct ClockPosition {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
};

// The selfie sent with a clock event, held in memory only.
struct ClockSelfie {
    QString fileName;
    QByteArray bytes;
};

// The four clock event types in the order every list offers them, and their labels.
struct ClockEventType {
    const char* type;
    const char* label;
};
inline constexpr ClockEventType kClockEventTypes[] = {
    {"clock_in", "Arrivée"},
    {"break_start", "Début de pause"},
    {"break_end", "Fin de pause"},
    {"clock_out", "Départ"},
};
// The label of a type; the type itself when it is none of the four.
QString clockEventLabel(const QString& type);

// The HR backend (RH_API_BASE_URL) as the employee's own time clock sees it:
// status, effective settings, recent days, clock events and correction
// requests. The backend finds the worker from the account and the company.
//
// Answers: an empty body is {}, a body that is not JSON {"message":
// plainErrorMessage}; 200 to 299 give the object (anything else fails); an
// error status speaks with the fixed text of a missing worker record (404),
// else the first field error, else "message", else "Tiskrel RH N.".
class MyTimeService {
public:
    explicit MyTimeService(AuthenticatedHttpClient client = {});

    // "status"; "off_work" when missing.
    QCoro::Task<QString> status() const;
    // "data" when it is an object, else the whole answer.
    QCoro::Task<Json> settings() const;
    // The whole answer for those local calendar days.
    QCoro::Task<Json> history(QDate from, QDate to) const;
    // Records one event with a new key; "status" of the answer, "" when missing.
    // Never resent but by the client's own single repeat after a 401, which
    // sends the same bytes (same key, same selfie).
    QCoro::Task<QString> clock(const WriteHandle& write, QString type, std::optional<ClockPosition> position = std::nullopt,
                               std::optional<ClockSelfie> selfie = std::nullopt) const;
    // The same under the key given: a punch whose answer never came is sent
    // again under its first key, which the server records once.
    QCoro::Task<QString> clockWithKey(const WriteHandle& write, QString type, QString key, std::optional<ClockPosition> position,
                                      std::optional<ClockSelfie> selfie) const;
    // requested_at is the chosen day and time as they are, without a zone.
    QCoro::Task<void> requestCorrection(const WriteHandle& write, QString reason, QDate day, QTime time, QString type, QDate workDate) const;

    // The request clock() sends, with that key (tests read it).
    HttpRequest _clockRequest(const QString& type, const std::optional<ClockPosition>& position,
                              const std::optional<ClockSelfie>& selfie, const QString& key) const;

    // The shortest decimal text that reads back to value, ".0" kept on a whole number.
    static QString decimalText(double value);
    static QString missingWorkerText();
    static Json _decode(const HttpResponse& response);

    const AuthenticatedHttpClient& client() const { return _backend.client(); }

private:
    BackendFrame _backend;
};
