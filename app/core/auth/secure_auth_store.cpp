/*
 * Keeps the session as JSON text and the active company as plain text under two separate keys of
 * the secure storage, so removing one leaves the other. Stored text that does not give a usable
 * session reads as no session instead of an error.
 */
#include "core/auth/secure_auth_store.h"

#include "core/platform/platform_channels.h"

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

std::optional<AuthSession> decodeStored(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    try {
        auto value = json::tryParse(text->toUtf8());
        if (!value || !value->is_object())
            return std::nullopt;
        AuthSession session = AuthSession::fromJson(*value);
        // Valid JSON is not enough: without an access token or a user's keycloakId the session
        // counts as none.
        if (session.accessToken.isEmpty() || session.user.keycloakId.isEmpty())
            return std::nullopt;
        return session;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<StoredAuth> SecureAuthStore::read()
{
    const std::optional<QString> text = co_await SecureStorage::read(key(kSessionKey));
    // Text that cannot be used gives no session but present = true, which tells it apart from an
    // empty storage.
    co_return StoredAuth{decodeStored(text), text.has_value()};
}

QCoro::Task<void> SecureAuthStore::write(AuthSession session)
{
    const QString text = QString::fromUtf8(json::dump(session.toJson()));
    co_await SecureStorage::write(key(kSessionKey), text);
}

QCoro::Task<void> SecureAuthStore::clear() { co_await SecureStorage::remove(key(kSessionKey)); }

QCoro::Task<void> SecureAuthStore::deleteValue() { co_await SecureStorage::remove(key(kCompanyKey)); }

QCoro::Task<std::optional<QString>> SecureAuthStore::readCompany() { co_return co_await SecureStorage::read(key(kCompanyKey)); }

QCoro::Task<void> SecureAuthStore::writeCompany(QString slug) { co_await SecureStorage::write(key(kCompanyKey), slug); }
