#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one failure hierarchy. A plain Exception reads "Exception: " + message
// (screens strip that prefix where they show it); the others read as their
// message alone.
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
class ApiFailure : public MessageException { using MessageException::MessageException; };
class TimeoutException : public MessageException { using MessageException::MessageException; };
class StateError : public MessageException { using MessageException::MessageException; };
// The connection failed (refused, reset, lost, aborted) before an answer came.
class NetworkException : public MessageException { using MessageException::MessageException; };
class FormatException : public MessageException { using MessageException::MessageException; };

// Thrown by guarded() when the owner of a coroutine is gone; launch() ends
// the coroutine quietly on it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Text form of any failure (ours, a platform failure or a std::exception).
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

// The text without a leading "Exception: ".
QString stripExceptionPrefix(const QString& text);

// What most screens show of a failure: its text form without "Exception: ".
QString settingsError(const std::exception& error);
QString settingsError(std::exception_ptr error);
