/*
 * Shared base of the wizard's tests: it runs a fake backend, points the configuration at it, gives
 * the device's files their own folder and shows a page stack. SetUp registers answers for workflow
 * 12, which a test can replace before it opens the page. open pushes the wizard and launches keep,
 * which writes the page's result into closed; reaches and shown then wait for the page's step and
 * widgets. TearDown reads page and closed to learn whether a wizard is still open.
 */
#pragma once

#include "core/config/app_config.h"
#include "core/session/app_session.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/widgets/stock_status_chip.h"
#include "stock/screens/inventory_scan_page.h"
#include "stock/services/inventory_scan_store.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The device's files of this test program, apart from those of any other
// test program running beside it (the helpers it starts inherit the folder).
inline void wizardOwnDataFolder()
{
    // Static, so the folder lasts as long as the process. The variable is set only when empty: a
    // helper finds its parent's folder there and so reads and writes the same saved session.
    static QTemporaryDir folder;
    if (qEnvironmentVariableIsEmpty("TISKREL_WIZARD_DATA"))
        qputenv("TISKREL_WIZARD_DATA", folder.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", qgetenv("TISKREL_WIZARD_DATA"));
}

// A depot catalogue of a few bakery products: ids 1 to 6, EAN-13 codes
// 540000000000N, expected quantities 0 to 5.
inline QList<Json> wizardCatalog()
{
    QList<Json> catalog;
    const char* names[] = {"Pain de campagne", "Baguette tradition", "Croissant beurre", "Pain au chocolat", "Pain gris", "Farine T65"};
    // Product 6 gets Farine T65, REF-6 and 5 expected. Product 1 expects 0, so left uncounted it
    // has nothing to set to zero.
    for (int i = 1; i <= 6; ++i)
        catalog << Json{{"id", i}, {"name", names[i - 1]}, {"reference", "REF-" + std::to_string(i)},
                        {"codes", Json::array({"540000000000" + std::to_string(i)})}, {"expected_quantity", i - 1}};
    return catalog;
}

// Built from wizardCatalog, so the server's catalogue matches the one onDevice saves.
inline QByteArray wizardCatalogAnswer()
{
    Json answer = Json::object();
    answer["data"] = Json::array();
    for (const Json& entry : wizardCatalog())
        answer["data"].push_back(entry);
    return json::dump(answer);
}

class InventoryWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the store is cleared, which must touch only this program's own files.
        wizardOwnDataFolder();
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
        kit::await(store.clear());
        stack.resize(1100, 800);
        stack.setRoot(root);
        stack.show();
        backend.on("GET", "/p/inventory-workflows/12/catalog", 200, wizardCatalogAnswer());
        backend.on("GET", "/p/inventory-workflows/12", 200, R"({"id":12,"name":"Inventaire Réserve · 14/12/2026","status":"counting","reset_to_zero":false,"lines":[]})");
        backend.on("POST", "/p/inventory-workflows/12/scans", 200, R"({"id":12,"lines":[]})");
    }
    void TearDown() override
    {
        // A test that closed its wizard has filled closed, so nothing is closed twice.
        if (page && !closed->has_value()) {
            closePageWithResult(page);
            kit::waitUntil([&] { return closed->has_value(); });
        }
        kit::settle();
        // The file, the configuration and the clock outlive this object and would reach the next
        // test.
        kit::await(store.clear());
        AppConfig::unload();
        Clock::setForTesting(std::nullopt);
    }

    // A session of workflow id on the device, for this company and user.
    void onDevice(qint64 id, std::initializer_list<std::pair<qint64, double>> counts, bool sent = false)
    {
        InventoryScanSession session(wizardCatalog(), id, QStringLiteral("Réserve"), false);
        for (const auto& [product, quantity] : counts)
            session.setCount(product, quantity);
        // setCount leaves a change to send; accepting the same quantity as sent empties dirty().
        if (sent)
            for (const auto& [product, quantity] : counts)
                session.acceptSent(product, quantity);
        session.setOwner(AppSession::instance().activeCompanySlug().value_or(QString()), TestSession::testUser().keycloakId);
        kit::await(store.save(session));
    }

    // Each opening gets a new closed, so the task of an earlier page cannot fill this one's.
    InventoryScanPage* open(std::optional<qint64> workflowId = std::nullopt)
    {
        closed = std::make_shared<std::optional<QVariant>>();
        page = new InventoryScanPage(StockService(), workflowId);
        launch(root, keep(pushPageForResult(root, page), closed));
        kit::waitUntil([&] { return page && page->isVisible(); });
        return page;
    }

    // A step that shows an error does not count as reached.
    bool reaches(InventoryScanPage::_Step step)
    {
        return kit::waitUntil([&] { return page && page->step() == step && !page->errorText(); });
    }

    // Null when the widget does not appear in time.
    template <typename T = QWidget>
    T* shown(const QString& key)
    {
        T* found = nullptr;
        kit::waitUntil([&] { return (found = kit::byKey<T>(&stack, key, true)) != nullptr; });
        kit::settle();
        return found;
    }

    // Types as a wedge scanner does. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void scan(const QString& text)
    {
        auto* field = shown<QLineEdit>(QStringLiteral("scan-field"));
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QString chipText()
    {
        auto* chip = kit::byKey<StockStatusChip>(&stack, QStringLiteral("scan-sync"));
        return chip ? chip->text() : QString();
    }

    QString snack()
    {
        auto* bar = stack.window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }

    // Both parameters are taken by value, so the coroutine's frame keeps them alive until the page
    // closes.
    static QCoro::Task<void> keep(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> into)
    {
        into->emplace(co_await std::move(task));
    }

    // Members are destroyed in reverse order: the stack goes before the store, session and
    // backend.
    FakeBackend backend;
    TestSession session;
    InventoryScanStore store;
    TiskrelPageStack stack;
    QWidget* root = new QWidget;
    QPointer<InventoryScanPage> page;
    std::shared_ptr<std::optional<QVariant>> closed = std::make_shared<std::optional<QVariant>>();
};
