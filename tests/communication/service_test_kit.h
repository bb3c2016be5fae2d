#pragma once

// What the tests of the messaging, mail and discussions clients share: the
// fake backend under the management base, and the one error rule tried
// against each service.

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <functional>

// The management base is the fake backend's "/g/" (its trailing "/" dropped).
class ServiceTestBase : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    FakeBackend backend;
    TestSession session;
};

// Every method on every path answers 200 with body.
inline void answerEverything(FakeBackend& backend, const QByteArray& body)
{
    for (const char* method : {"GET", "POST", "PUT", "DELETE"})
        backend.on(method, "/*", 200, body);
}

// The text form of the failure call throws.
inline QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

// The values of key as the server's own query parser read them, in order.
inline QStringList valuesOf(const RecordedRequest& request, const QString& key)
{
    QStringList values;
    for (const auto& [name, value] : request.params)
        if (name == key)
            values << value;
    return values;
}

// What a success answer holding a JSON list gives.
enum class ListAnswer { Fails, EmptyObject };

// The error rule of an area, one call answered in turn by each case: 403
// gives the area's text whatever the body; then the first text of the first
// list of "errors"; then "message"; then "Erreur N."; a body that is not
// JSON stands in as {"message": plainErrorMessage}, which on a load's
// success is the answer (a write's fails as unexpected).
inline void checkAnswerRule(FakeBackend& backend, const char* method, const QString& path, const QString& forbidden, ListAnswer lists,
                            const std::function<QCoro::Task<Json>()>& call)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString failure; // "" for a success
        const char* answer;
    };
    const QString unexpected = QStringLiteral("Réponse inattendue du serveur.");
    const bool write = QByteArray(method) != "GET";
    const QList<Case> cases{
        {"403 with a message", 403, R"({"message":"Interdit ici","errors":{"x":["y"]}})", "" + forbidden, ""},
        {"403 without body", 403, "", "" + forbidden, ""},
        {"422 field errors before the message", 422,
         R"({"errors":{"email":["Adresse invalide","Autre"],"name":["Nom requis"]},"message":"Données invalides"})",
         QStringLiteral("Adresse invalide"), ""},
        {"422 empty list of errors", 422, R"({"errors":{"email":[]},"message":"Données invalides"})",
         QStringLiteral("Données invalides"), ""},
        {"422 empty errors", 422, R"({"errors":{},"message":"Vide"})", QStringLiteral("Vide"), ""},
        {"500 without body", 500, "", QStringLiteral("Erreur 500."), ""},
        {"502 JSON with neither", 502, R"({"detail":"x"})", QStringLiteral("Erreur 502."), ""},
        {"502 HTML page", 502, "<!DOCTYPE html><html><body><h1>Bad gateway</h1></body></html>",
         QStringLiteral("Le serveur a rencontré une erreur (502). Réessayez plus tard."), ""},
        // ...but a write is never taken as saved on a body that is not JSON.
        {"2xx text body", 200, "Tout va bien", write ? unexpected : QString(), write ? "" : R"({"message":"Tout va bien"})"},
        {"204 without body", 204, "", "", "{}"},
        {"2xx null", 200, "null", "", "{}"},
        {"2xx list", 200, "[1,2]", lists == ListAnswer::Fails ? unexpected : QString(), "{}"},
        {"2xx object", 201, R"({"data":{"id":"7"}})", "", R"({"data":{"id":"7"}})"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        backend.on(method, path, entry.status, entry.body);
        Json answer;
        const QString failure = failureOf([&] { answer = kit::await(call()); });
        if (entry.failure.isEmpty()) {
            EXPECT_EQ(failure, "<no failure>");
            EXPECT_EQ(json::dump(answer), QByteArray(entry.answer));
        } else if (QByteArray(entry.name) == "2xx text body") {
            // Each area raises its unexpected answer in its own failure type.
            EXPECT_EQ(stripExceptionPrefix(failure), stripExceptionPrefix(entry.failure));
        } else {
            EXPECT_EQ(failure, entry.failure);
        }
    }
}
