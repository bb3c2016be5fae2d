/*
 * Lets a test drive an order dialog inside the host window as a seller would: look a widget up by
 * key or text, press it, fill it in, read the snack bar. Lookups wait through kit::waitUntil, so a
 * test need not know when a reply arrives, and sent() reads back what the backend recorded. The
 * clients close in TearDown, after the check that no request is still running.
 */
#pragma once

#include "caisse/services/network/caisse_api.h"
#include "caisse_app_kit.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/snack_bar.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

// A host window and a terminal API on a fake backend, for the till's order dialogs.
class OrderDialogsTest : public caisse_kit::CaisseScreenTest {
protected:
    OrderDialogsTest() : api(http, device, backend.url("/api"))
    {
        host.resize(1000, 900);
        host.show();
    }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }
    template <typename T = QWidget>
    T* find(const QString& key)
    {
        return kit::byKey<T>(&host, key, true);
    }
    template <typename T = QWidget>
    T* waitFor(const QString& key)
    {
        kit::waitUntil([&] { return find<T>(key) != nullptr; });
        // Looks again after the wait; on a timeout this gives null, which type() checks for.
        return find<T>(key);
    }
    // Clicks once shown and enabled; a button drawn again is found as its new self.
    void press(const QString& key)
    {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            button = find<QAbstractButton>(key);
            return button && button->isEnabled();
        })) << key.toStdString();
        kit::click(button);
    }
    void pressText(const QString& text)
    {
        QWidget* shown = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            return (shown = kit::byText(&host, text)) != nullptr;
        })) << text.toStdString();
        kit::click(shown);
    }
    void type(const QString& key, const QString& text)
    {
        auto* field = waitFor<QLineEdit>(key);
        ASSERT_NE(field, nullptr) << key.toStdString();
        field->setText(text);
    }
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&host, "tiskrel-snack-bar", true);
        // Without a bar the text is empty, so snackShows() with an empty text also holds when
        // there is no bar.
        return bar ? bar->text() : QString();
    }
    bool snackShows(const QString& text) { return kit::waitUntil([&] { return snack() == text; }); }
    // index counts from 0 among the requests with this method and path. at() needs it in range, so
    // wait for the request first.
    Json sent(const QString& method, const QString& path, int index = 0)
    {
        return Json::parse(backend.requests(method, path).at(index).body.toStdString());
    }

    // Both clients are declared before api, which is built from them.
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};
