/*
 * Opens a SettingsPage in a window over canned HTTP answers, so that tests can load it and read
 * what it shows. The constructor points the configuration at the fake backend and sets default
 * answers; companies() and profile() set others, before open() if the first load is to see them.
 * After open(), wait on loaded() before reading the content.
 */
#pragma once

#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "rh/rh_pages.h"
#include "settings/settings_content.h"
#include "settings/settings_page.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QVBoxLayout>

#include <memory>

// A settings page in a window, over a fake main, accounts and interventions
// backend that answers every read of a load.
class SettingsPageFixture {
public:
    SettingsPageFixture()
    {
        // arg() fills every %1, so one fake server plays all three services, told apart by the
        // prefixes /main, /int and /vortan.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\nINTERVENTIONS_API_BASE_URL=%1/int\n"
                                           "VORTAN_API_BASE_URL=%1/vortan\n")
                                .arg(backend.baseUrl()));
        registerRhPages();
        companies(R"([{"slug":"acme","nom":"Acme"},{"slug":"beta","nom":"Beta"}])");
        profile(R"({"slug":"acme","nom":"Acme SRL","email":"info@acme.be","logo_url":null})");
        backend.on("GET", "/main/company/users", 200, R"({"data":[]})");
        backend.on("GET", "/main/company/user-access", 200, R"({"data":{"utilisateurs":[],"applications":[]}})");
        backend.on("GET", "/int/settings/application", 200, R"({"data":{"lunch_break_minutes":30}})");
        backend.on("GET", "/int/settings/mobile-config", 200, R"({"data":{}})");
        window.resize(1200, 800);
    }
    // The configuration is loaded through static calls, so it is dropped here rather than left for
    // the next test.
    ~SettingsPageFixture() { AppConfig::unload(); }

    // The text goes into the reply as is, so it must be a valid JSON array.
    void companies(const char* list) { backend.on("GET", "/vortan/me/companies", 200, QByteArray("{\"data\":") + list + "}"); }
    void profile(const char* company, bool canManage = true)
    {
        backend.on("GET", "/main/company/profile", 200,
                   QByteArray("{\"data\":") + company + ",\"meta\":{\"user\":{\"email\":\"m@acme.be\"},\"can_manage_company\":" +
                       (canManage ? "true" : "false") + "}}");
    }

    // The page in its window, inside a navigator of its own.
    SettingsPage* open(SettingsArea area, std::optional<int> section = std::nullopt)
    {
        // The stack is built once; later calls put a new root page in the same window.
        if (!stack) {
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            stack = new TiskrelPageStack(&window);
            column->addWidget(stack);
            window.show();
        }
        page = new SettingsPage(area, section);
        stack->setRoot(page);
        return page;
    }
    bool loaded() { return kit::waitUntil([this] { return page && !page->isLoading(); }); }
    SettingsContent* content() const { return page ? page->content() : nullptr; }
    QWidget* shown(const QString& key) { return kit::byKey(&window, key, true); }
    // The text of the latest snack bar, or "".
    QString snackBar()
    {
        const QList<TiskrelSnackBar*> bars = window.findChildren<TiskrelSnackBar*>();
        // Goes from the last bar found to the first, skipping hidden ones.
        for (auto it = bars.rbegin(); it != bars.rend(); ++it)
            if (!(*it)->isHidden())
                return (*it)->text();
        return {};
    }

    // Members are destroyed in reverse order, so the window and its widgets go before the backend
    // and session.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QWidget window;
    TiskrelPageStack* stack = nullptr;
    // Turns null if the page is deleted; loaded() then stays false and content() gives null.
    QPointer<SettingsPage> page;
};
