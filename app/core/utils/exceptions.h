#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>

// The one failure hierarchy. Each reads as its message alone, the French
// text a screen shows.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& message() const { return _message; }
    virtual QString toString() const;
    const char* what() const noexcept override;

private:
    QString _message;
    mutable QByteArray _what;
};

// Base of the failures whose text form is their message.
class MessageException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override { return message(); }
};

class AuthException : public MessageException { using MessageException::MessageException; };
// A refused or unusable answer of a backend. status is the HTTP status when
// a usable answer came (none after a timeout, a network failure or an
// unreadable answer); errors holds field name -> texts of a 422 answer.
class ApiFailure : public MessageException {
public:
    explicit ApiFailure(QString message, std::optional<int> status = std::nullopt, QMap<QString, QStringList> errors = {})
        : MessageException(std::move(message)), _status(status), _errors(std::move(errors))
    {
    }
    std::optional<int> status() const { return _status; }
    const QMap<QString, QStringList>& errors() const { return _errors; }

private:
    std::optional<int> _status;
    QMap<QString, QStringList> _errors;
};
class TimeoutException : public MessageException { using MessageException::MessageException; };
class StateError : public MessageException { using MessageException::MessageException; };
// A value handed to an operation that it refuses (an amount out of range, a
// product that does not fit).
class ArgumentError : public MessageException { using MessageException::MessageException; };
// The connection failed (refused, reset, lost, aborted) before an answer came.
class NetworkException : public MessageException { using MessageException::MessageException; };
class FormatException : public MessageException { using MessageException::MessageException; };

// A write that may have taken place or not: its answer did not come in time,
// or its connection closed before the answer. Never sent again by itself;
// the screen says so and reloads before it offers the write again.
class OutcomeUnknown {
public:
    virtual ~OutcomeUnknown() = default;
};
class WriteTimeoutException : public TimeoutException, public OutcomeUnknown {
public:
    using TimeoutException::TimeoutException;
};
class WriteConnectionLost : public NetworkException, public OutcomeUnknown {
public:
    using NetworkException::NetworkException;
};
// "Le serveur n’a pas répondu : vérifiez dans la liste avant de recommencer."
QString outcomeUnknownMessage();
bool isOutcomeUnknown(const std::exception& error);
bool isOutcomeUnknown(std::exception_ptr error);

// Thrown by guarded() when the owner of a coroutine is gone; launch() ends
// the coroutine quietly on it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Text form of any failure (ours, a platform failure or a std::exception).
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

// A text less a leading "Exception: ", as texts of other runtimes and
// older builds may carry it.
QString stripExceptionPrefix(const QString& text);

// What most screens show of a failure: its text.
QString settingsError(const std::exception& error);
QString settingsError(std::exception_ptr error);
