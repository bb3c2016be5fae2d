/*
 * Turns failures into the text a screen shows, and tells whether a failed write may still have
 * taken place. The exception_ptr forms rethrow what they hold so that a catch clause recovers its
 * type, then pass it to the std::exception forms. Those use dynamic_cast, so the answer follows
 * the object thrown, not the type of the reference.
 */
#include "core/utils/exceptions.h"
#include <utility>

Exception::Exception(QString message) : _message(std::move(message)) {}

QString Exception::toString() const { return _message; }

const char* Exception::what() const noexcept
{
    // Built at the first call and kept in the object, since the pointer returned must outlive this
    // call.
    if (_what.isEmpty())
        _what = toString().toUtf8();
    return _what.constData();
}

QString errorText(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Exception*>(&error))
        return ours->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    try {
        // A null pointer throws nothing and ends, like a thrown object that is no std::exception,
        // at the general text below.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
    }
    return QStringLiteral("Erreur inconnue.");
}

QString stripExceptionPrefix(const QString& text)
{
    static const QString prefix = QStringLiteral("Exception: ");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString settingsError(const std::exception& error) { return stripExceptionPrefix(errorText(error)); }

QString settingsError(std::exception_ptr error) { return stripExceptionPrefix(errorText(std::move(error))); }

QString outcomeUnknownMessage()
{
    return QStringLiteral("Le serveur n’a pas répondu : vérifiez dans la liste avant de recommencer.");
}

// OutcomeUnknown does not derive from std::exception: the cast goes across, from one base of the
// thrown object to the other.
bool isOutcomeUnknown(const std::exception& error) { return dynamic_cast<const OutcomeUnknown*>(&error) != nullptr; }

bool isOutcomeUnknown(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isOutcomeUnknown(e);
    } catch (...) {
    }
    return false;
}
