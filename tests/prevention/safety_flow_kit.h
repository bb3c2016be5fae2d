/*
 * Drives one safety flow at a time through its real pages, against a fake HTTP server. SetUp
 * points the configuration at that server, registers the reference lists and a 404 for geocoding,
 * and puts a bare root page on the stack. open() then pushes a flow from that root and waits for
 * its frame, after which the step helpers find widgets by key inside `flow`. Closing the page puts
 * its value in `result`, which closed() reads, while sent() reads what reached the server. The
 * helpers use `flow` unchecked, so a test opens a page, or sets the pointer itself, before calling
 * them.
 */
#pragma once

// What the flow tests share: the reference lists, a page stack that pushes
// a flow and keeps its result, and the steps of the frame.

#include "core/config/app_config.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "prevention/safety_flows.h"
#include "prevention/safety_widgets.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The ids become the end of the tile keys the tests tap: building type 2 is "safety-building-2",
// worker kc-ana is "safety-worker-kc-ana".
inline const QByteArray kFlowLists = R"({"data":{
  "building_types":[{"id":1,"label":"Maison"},{"id":2,"label":"Immeuble"}],
  "structural_risks":[{"id":1,"label":"Amiante"},{"id":2,"label":"Toiture fragile"},{"id":3,"label":"Cave humide"}],
  "specific_constraints":[{"id":"c1","label":"Habitants présents"},{"id":"c2","label":"Accès étroit"}],
  "lmra_points":[{"id":1,"label":"EPI portés"},{"id":2,"label":"Zone dégagée"}],
  "workers":[{"keycloak_id":"kc-ana","name":"Ana Leroy","email":"ana@exemple.be"},{"keycloak_id":"kc-bob","name":"Bob Noël"}],
  "risk_decisions":{"continue":"Continuer","restrictions":"Avec restrictions","stop":"Arrêter"},
  "incident_types":[{"id":1,"label":"Chute"},{"id":2,"label":"Coupure"},{"id":3,"label":"Brûlure"}],
  "incident_decisions":{"continue":"Poursuite","continue_with_restrictions":"Poursuite avec restrictions","stopped":"Arrêt"},
  "contact":{"incident_procedure_title":"","incident_procedure_text":"Mettez la personne en sécurité et appelez le 112."}}})";

inline Json flowJson(const char* text) { return json::parse(QByteArray(text)); }

class SafetyFlowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/safety/lists", 200, kFlowLists);
        backend.on("GET", "/g/safety/geocode", 404, R"({"message":"Aucune adresse."})");
        stack->resize(900, 1000);
        root = new QWidget;
        stack->push(root);
        stack->show();
    }
    void TearDown() override
    {
        // The pages go before the configuration they were opened with is unloaded.
        stack.reset();
        kit::dropDeleted();
        AppConfig::unload();
    }

    // Pushes the flow on the stack and waits for its frame (or its failure).
    template <typename Page>
    Page* open(Page* page, bool waitFrame = true)
    {
        flow = page;
        // The coroutine receives its own copy of the shared pointer. A test that later assigns a
        // new `result` for another flow is therefore not disturbed by the earlier page closing.
        launch(root, keepResult(root, page, result));
        if (waitFrame)
            EXPECT_TRUE(kit::waitUntil([page] { return page->display() == SafetyFlowPage::Display::frame; }));
        return page;
    }
    // Static and taking its arguments by value, so the suspended coroutine holds nothing of the
    // fixture itself.
    static QCoro::Task<void> keepResult(QWidget* from, QWidget* page, std::shared_ptr<std::optional<QVariant>> into)
    {
        *into = co_await pushPageForResult(from, page);
    }

    QPushButton* mainButton() const { return flow->frame()->mainButton(); }
    void next() { kit::click(mainButton()); }
    void back() { kit::click(flow->frame()->backButton()); }
    void tap(const QString& key)
    {
        QWidget* tile = kit::byKey<QWidget>(flow, key, true);
        // An ASSERT in a helper returns from the helper only; the test records the failure and
        // goes on.
        ASSERT_NE(tile, nullptr) << key.toStdString();
        kit::click(tile);
    }
    void typeInto(const QString& key, const QString& text)
    {
        QWidget* field = kit::byKey<QWidget>(flow, key, true);
        ASSERT_NE(field, nullptr) << key.toStdString();
        kit::typeText(field, text);
    }
    // Leaves the street number alone, which is why the expected bodies carry an empty
    // "street_number".
    void typePlace()
    {
        typeInto(QStringLiteral("safety-place-client"), QStringLiteral("Villa Nord"));
        typeInto(QStringLiteral("safety-place-street"), QStringLiteral("Rue Haute"));
        typeInto(QStringLiteral("safety-place-postal"), QStringLiteral("1000"));
        typeInto(QStringLiteral("safety-place-city"), QStringLiteral("Bruxelles"));
    }
    // Empty when the box is missing or not visible, so a test can compare with "" to check that no
    // error shows.
    QString shownError() const
    {
        QWidget* box = kit::byKey<QWidget>(flow, QStringLiteral("safety-flow-error"));
        if (!box || !box->isVisible())
            return {};
        return kit::byKey<QLabel>(box, QStringLiteral("safety-flow-error-text"))->text();
    }
    // Looks at the last matching request only; with none, a default Json comes back instead of a
    // failure.
    Json sent(const QString& method, const QString& path) const
    {
        const QList<RecordedRequest> requests = backend.requests(method, path);
        return requests.isEmpty() ? Json() : json::parse(requests.last().body);
    }
    // True as soon as the page has returned, even with an invalid QVariant: the optional tells
    // "closed without a value" from "still open".
    bool closed() const { return result->has_value(); }
    QString snack() const
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* bar = qobject_cast<TiskrelSnackBar*>(widget); bar && bar->isVisible())
                return bar->text();
        return {};
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<TiskrelPageStack> stack = std::make_unique<TiskrelPageStack>();
    std::shared_ptr<SafetyService> service = std::make_shared<SafetyService>();
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
    SafetyFlowPage* flow = nullptr;
    // The stack's first page, which the flows are pushed from.
    QWidget* root = nullptr;
};
