/*
 * Gives the back-office tests a window with one column, a fake backend and short ways to script
 * and read its requests. SetUp points the configuration at the backend before a test builds its
 * widgets, and show() then places them in the column. The request helpers add "/api/v1"
 * themselves, so paths are given without it, except on the backend member.
 */
#pragma once

#include "core/config/app_config.h"
#include "core/settings_kit/business_settings_service.h"
#include "core/ui/snack_bar.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// The management backend of the back-office tests: routes under "/api/v1",
// and a store's settings that live for the test (a PUT replaces them).
class CaisseAdminTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/api/v1/\n").arg(backend.baseUrl()));
        window = std::make_unique<QWidget>();
        column = new QVBoxLayout(window.get());
        window->resize(1000, 900);
    }
    void TearDown() override
    {
        // Requests are checked while the widgets still live. The window then takes them down, and
        // the configuration goes last, after its readers.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        window.reset();
        AppConfig::unload();
    }

    // The layout makes the window the widget's parent, so a widget created with new needs no
    // delete: it goes with the window in TearDown. The same pointer comes back with its type kept.
    template <typename W>
    W* show(W* widget)
    {
        column->addWidget(widget);
        window->show();
        return widget;
    }

    // The bar may sit in another top-level window than the test's own, so the search covers them
    // all. An empty text means none was found.
    QString snack() const
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* bar = kit::byKey<TiskrelSnackBar>(top, QStringLiteral("tiskrel-snack-bar"), true))
                return bar->text();
        return {};
    }

    // A negative index takes the latest request. A null result stands both for no request and for
    // one without a body, so count() is needed to tell them apart.
    Json bodyOf(const QString& method, const QString& path, int index = -1) const
    {
        const QList<RecordedRequest> sent = backend.requests(method, QStringLiteral("/api/v1") + path);
        if (sent.isEmpty())
            return Json();
        const RecordedRequest& request = index < 0 ? sent.last() : sent.at(index);
        return request.body.isEmpty() ? Json() : json::parse(request.body);
    }

    int count(const QString& method, const QString& path) const { return backend.count(method, QStringLiteral("/api/v1") + path); }
    void on(const QString& method, const QString& path, int status, const QByteArray& body)
    {
        backend.on(method, QStringLiteral("/api/v1") + path, status, body);
    }

    // GET answers {"data": {"settings": the stored ones, ...rest}}; PUT stores its "settings".
    void storeSettings(const QString& path, Json settings, Json rest = Json::object())
    {
        // Both handlers share this state, which must outlive the call, hence the shared pointer.
        // The mutex keeps a GET from reading settings that a PUT is replacing.
        auto state = std::make_shared<std::pair<std::mutex, Json>>();
        state->second = std::move(settings);
        const QString full = QStringLiteral("/api/v1") + path;
        backend.on("GET", full, [state, rest](const RecordedRequest&) {
            std::lock_guard lock(state->first);
            Json data = rest;
            // The stored settings are put in last and win over a "settings" key in rest.
            data["settings"] = state->second;
            Json answer = Json::object();
            answer["data"] = data;
            return FakeResponse::json(200, json::dump(answer));
        });
        backend.on("PUT", full, [state](const RecordedRequest& request) {
            std::lock_guard lock(state->first);
            state->second = json::parse(request.body)["settings"];
            return FakeResponse::json(200, R"({"data":{}})");
        });
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<QWidget> window;
    // Owned by the window, so it must not be used after TearDown resets that.
    QVBoxLayout* column = nullptr;
};
