#pragma once

#include "core/auth/auth_session.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Puts a signed-in, ready, never-expiring session into AppSession::instance()
// for the lifetime of the object, with an in-memory store and a scripted
// identity server; the destructor resets the session to a fresh process.
//
//   TestSession session;                      // token "test-token", company "acme"
//   session.nextRefreshGives("new-token");    // the next refresh renews to it
//   session.nextRefreshFails();               // the next refresh is refused
//
// Without a scripted answer a refresh gives "refreshed-token-N" (N counts
// the refreshes from 1).
class TestSession {
public:
    explicit TestSession(QString accessToken = QStringLiteral("test-token"),
                         std::optional<QString> company = QStringLiteral("acme"));
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // Answers of the next refreshes, in order; delay holds the answer back.
    void nextRefreshGives(QString accessToken, std::chrono::milliseconds delay = {});
    void nextRefreshFails(QString message = QStringLiteral("Rafraîchissement TiskrelID impossible."),
                          std::chrono::milliseconds delay = {});
    // How many refreshes the identity server was asked for.
    int refreshCount() const;
    // The session now counts as expired (its expiry lies in the past).
    void expire();

    // The signed-in user's identity and the session that was put in place.
    static AuthenticatedUser testUser();
    const AuthSession& initialSession() const { return _initial; }

    struct Script;

private:
    std::shared_ptr<Script> _script;
    AuthSession _initial;
};
