/*
 * Checks the scan wizard from start-up to validation: the step it opens on, how scans and typed
 * quantities change the session, when changes are sent, and what stays on the device when the
 * server fails or refuses. Tests prepare the device's file and the backend's answers before they
 * open the page, since start-up depends on both. _count, _sync and _finish are called directly
 * where the button is not what is tested. The checks compare the page's session, the saved file
 * and the recorded requests, which may differ for a moment, hence the waits.
 */
#include "inventory_wizard_fixture.h"
#include "support/test_write.h"

#include "core/http/authenticated_http_client.h"
#include "core/utils/background_write.h"
#include "core/widgets/barcode_scanner.h"
#include "support/held_answers.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

// The marker matches none of the texts expected below, so a missing label fails its check instead
// of crashing the test.
QString textOf(QWidget* root, const QString& key)
{
    auto* label = kit::byKey<QLabel>(root, key);
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

TEST_F(InventoryWizardTest, StartsANewTargetedCountOnAnActiveDepot)
{
    // The name sent for a new inventory carries the day, so the clock is fixed.
    Clock::setForTesting(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    // false and 0 both mark a depot as inactive and hide it. A depot without the field counts as
    // active, which leaves only 3.
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":1,"name":"Stock Magasin Centre","code":"MAG","active":false},
        {"id":2,"name":"Vieux dépôt","active":0},{"id":3,"name":"Réserve","code":"RES"}]})");
    // The id comes as text and has to end as the number 12 in the saved session. The name x must
    // not replace the depot's name as the label.
    backend.on("POST", "/p/inventory-workflows", 201, R"({"id":"12","name":"x"})");
    open();
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::location));
    EXPECT_EQ(page->places().size(), 1);
    EXPECT_FALSE(kit::byKey(&stack, QStringLiteral("location-1"), true));
    kit::click(shown(QStringLiteral("location-3")));
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::reset));
    kit::click(shown(QStringLiteral("reset-targeted")));
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    // Compared as text, so the order of the fields counts too. The targeted choice is what gives
    // reset_to_zero false.
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/inventory-workflows").first().body),
              R"({"warehouse_id":3,"name":"Inventaire Réserve · 14/12/2026","mode":"scan","reset_to_zero":false})");
    EXPECT_EQ(page->session()->label(), "Réserve");
    EXPECT_EQ(textOf(&stack, "scan-label"), "Réserve");
    // Saved at once, for this company and user.
    const std::optional<InventoryScanSession> saved = kit::await(store.load());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->workflowId(), 12);
    EXPECT_TRUE(saved->belongsTo(QStringLiteral("acme"), TestSession::testUser().keycloakId));
}

TEST_F(InventoryWizardTest, StartUpResumesOrReadsTheServer)
{
    // The device's count of the asked workflow wins, without a read of the workflow.
    onDevice(12, {{1, 3}, {2, 1}});
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    EXPECT_EQ(page->session()->counts().value(1).qty, 3);
    EXPECT_EQ(backend.count("GET", "/p/inventory-workflows/12"), 0);
    // The two counts were saved as unsent. Waiting for them here keeps a send of this part from
    // running on while the file is replaced below.
    ASSERT_TRUE(kit::waitUntil([&] { return page->session()->dirty().isEmpty(); }));
    closePageWithResult(page);
    kit::waitUntil([&] { return closed->has_value(); });

    // Another workflow on the device, all sent: the asked one is read and replaces it.
    onDevice(9, {{1, 3}}, true);
    // The line of product 4 becomes a count of 2 in the session; the text among the lines is
    // skipped.
    backend.on("GET", "/p/inventory-workflows/12", 200,
               R"({"id":12,"name":"Inventaire Réserve","status":"counting","reset_to_zero":true,"lines":[{"product_id":4,"counted_quantity":2,"expected_quantity":3},"x"]})");
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    EXPECT_EQ(page->session()->workflowId(), 12);
    EXPECT_TRUE(page->session()->resetToZero());
    EXPECT_EQ(page->session()->counts().value(4).qty, 2);
    // The file of workflow 9 has been replaced by the time the scan step shows, not only at the
    // next count.
    EXPECT_EQ(kit::await(store.load())->workflowId(), 12);
}

TEST_F(InventoryWizardTest, OpeningAnotherCountSendsTheUnsentChangesFirstThenAsksBeforeReplacingThem)
{
    // Workflow 9 on the device with two unsent counts; the list opens workflow 12.
    backend.onSequence("POST", "/p/inventory-workflows/9/scans",
                       {FakeResponse::json(200, R"({"id":9,"lines":[]})"), FakeResponse::json(503, ""), FakeResponse::json(503, "")});
    backend.on("GET", "/p/inventory-workflows/9", 200, R"({"id":9,"status":"counting","lines":[]})");
    // The body of send number i to workflow 9, from 0.
    const auto scansOf9 = [&](int i) { return json::parse(backend.requests("POST", "/p/inventory-workflows/9/scans").at(i).body); };
    // Each case uses up one answer of the sequence above, 200, then 503 twice, so the order of the
    // cases matters.
    struct Case {
        const char* name;
        std::optional<const char*> answer; // the button pressed when asked; none: not asked
        qint64 onDeviceAfter;
    } cases[] = {
        {"sent: replaced without a word", std::nullopt, 12},
        {"unsent, kept", "confirm-cancel", 9},
        {"unsent, dropped", "confirm-accept", 12},
    };
    // The recorded requests are not cleared between the cases, so the expected total grows by one
    // each time and the latest send has the index sends - 1.
    int sends = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onDevice(9, {{1, 3}, {2, 1}});
        open(12);
        ++sends;
        // After the 200 nothing is left unsent, so that case has no dialog to answer.
        if (c.answer) {
            QWidget* button = shown(QString::fromLatin1(*c.answer));
            ASSERT_TRUE(button);
            EXPECT_TRUE(kit::byKey<QLabel>(&stack, QStringLiteral("confirm-message"))->text().startsWith("2 modification(s)"));
            kit::click(button);
        }
        // When the user keeps the old count the wizard closes by itself; in the other cases it
        // goes on with workflow 12 and is closed here.
        if (c.onDeviceAfter == 12) {
            ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
            EXPECT_EQ(page->session()->workflowId(), 12);
            closePageWithResult(page);
        }
        ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
        // The send came before any ask, with both counts.
        ASSERT_EQ(backend.count("POST", "/p/inventory-workflows/9/scans"), sends);
        EXPECT_EQ(json::at(scansOf9(sends - 1), "scans").size(), 2u);
        const std::optional<InventoryScanSession> saved = kit::await(store.load());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->workflowId(), c.onDeviceAfter);
        // Kept means kept whole: both changes are still waiting to be sent.
        if (c.onDeviceAfter == 9)
            EXPECT_EQ(saved->dirty().size(), 2);
        // Lets work still under way end before the file is cleared for the next case.
        kit::settle();
        kit::await(store.clear());
    }
}

TEST_F(InventoryWizardTest, AFailedStartUpIsRetried)
{
    // Without an id or a file, start-up reads the depots. The first read fails, and the retry has
    // to ask again to get the second answer.
    backend.onSequence("GET", "/p/warehouses", {FakeResponse::json(500, R"({"message":"Panne"})"), FakeResponse::json(200, R"({"data":[{"id":3,"name":"Réserve"}]})")});
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return page->errorText().has_value(); }));
    EXPECT_EQ(*page->errorText(), "Panne");
    kit::click(kit::byText(&stack, QStringLiteral("Réessayer")));
    // reaches also asks that the error text be gone, so a step drawn under an old error would
    // fail.
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::location));
}

TEST_F(InventoryWizardTest, TheResumeScreenAndANewInventoryThatWouldLoseChanges)
{
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":3,"name":"Réserve"}]})");
    // Replaces the fixture's 200. With that one the three changes would be sent and there would be
    // nothing to ask about.
    backend.on("POST", "/p/inventory-workflows/12/scans", 503, "");
    onDevice(12, {{1, 3}, {2, 1}, {3, 1}});
    open();
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::resume));
    EXPECT_EQ(textOf(&stack, "resume-line"), "Réserve · 3 produit(s) compté(s)");

    // One send is tried first; what stays unsent is named before the file goes.
    kit::click(shown(QStringLiteral("resume-new")));
    QWidget* cancel = shown(QStringLiteral("confirm-cancel"));
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(textOf(&stack, "confirm-message").startsWith("3 modification(s)"));
    // At least one, not exactly one: the page may also send on its own while the test runs.
    EXPECT_GE(backend.count("POST", "/p/inventory-workflows/12/scans"), 1);
    kit::click(cancel);
    kit::settle();
    // A cancelled question changes nothing: same step, and the file is still there.
    EXPECT_EQ(page->step(), InventoryScanPage::_Step::resume);
    EXPECT_TRUE(kit::await(store.load()));

    // The same way again, accepted this time: the file goes and the wizard asks for a depot.
    kit::click(shown(QStringLiteral("resume-new")));
    kit::click(shown(QStringLiteral("confirm-accept")));
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::location));
    EXPECT_FALSE(kit::await(store.load()));
}

TEST_F(InventoryWizardTest, ACountOfAnotherCompanyIsNotResumed)
{
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":3,"name":"Réserve"}]})");
    // Built by hand, because onDevice gives the session the current company. Only the company
    // differs here; the user is the same, so a check on the user alone would miss it.
    InventoryScanSession other(wizardCatalog(), 12, QStringLiteral("Réserve"), false);
    other.setCount(1, 2);
    other.setOwner(QStringLiteral("autre-societe"), TestSession::testUser().keycloakId);
    kit::await(store.save(other));
    open(12);
    // Not taken for the workflow: read from the server.
    // Its unsent change is named before the file is replaced.
    kit::click(shown(QStringLiteral("confirm-accept")));
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    // The 2 counted for product 1 under the other company must not slip into the count read from
    // the server.
    EXPECT_TRUE(page->session()->counts().isEmpty());
    EXPECT_EQ(backend.count("GET", "/p/inventory-workflows/12"), 1);
    closePageWithResult(page);
    kit::waitUntil([&] { return closed->has_value(); });

    // Second part: opened without an id, the wizard does not offer the other company's count on
    // the resume screen and goes straight to the depots.
    kit::await(store.save(other));
    open();
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::location));
}

TEST_F(InventoryWizardTest, ScanningAndCounting)
{
    // An empty count already on the device leads straight to the scan step, with nothing to send.
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    auto* field = shown<QLineEdit>(QStringLiteral("scan-field"));
    ASSERT_TRUE(field);

    // Suggestions from 3 characters, never for 6 digits and more.
    for (const auto& [typed, shownCount] : QList<std::pair<QString, int>>{{"pa", 0}, {"pai", 3}, {"54000", 6}, {"540000", 0}}) {
        field->clear();
        QTest::keyClicks(field, typed);
        kit::settle();
        // Counts the cards by product id. "pai" finds products 1, 4 and 5 by name, and "54000"
        // begins all six codes; one more digit and the text is treated as a code, without
        // suggestions.
        int cards = 0;
        for (int id = 1; id <= 6; ++id)
            cards += kit::byKey(&stack, QStringLiteral("suggestion-%1").arg(id), true) != nullptr;
        EXPECT_EQ(cards, shownCount) << typed.toStdString();
    }
    field->clear();

    // A wedge scanner's code and Enter count at once.
    scan("5400000000003");
    ASSERT_TRUE(kit::waitUntil([&] { return page->session()->counts().value(3).qty == 1; }));
    // The field has to be empty after a scan, or the next code would be typed behind this one.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(kit::byKey(&stack, QStringLiteral("suggestion-3"), true));

    // Nothing matches: the banner, the text kept.
    scan("zzz");
    EXPECT_EQ(textOf(&stack, "scan-warning"), "Aucun produit ne correspond à « zzz ».");
    EXPECT_EQ(field->text(), "zzz");
    // The unmatched text stays in the field, so it is removed by hand before the next scan.
    field->clear();

    // A product counted before: the note, from 3 to 4, cleared at 5.
    page->_count(2, std::nullopt, 3);
    // Makes product 3 the current one, so that the next scan of product 2 is a return to a product
    // counted before.
    page->_count(3, 1.0);
    scan("5400000000002");
    ASSERT_TRUE(kit::waitUntil([&] { return page->session()->counts().value(2).qty == 4; }));
    EXPECT_EQ(textOf(&stack, "current-note"), "Déjà compté : 3. Ce scan continue à partir de cette quantité.");
    scan("5400000000002");
    ASSERT_TRUE(kit::waitUntil([&] { return page->session()->counts().value(2).qty == 5; }));
    EXPECT_FALSE(kit::byKey(&stack, QStringLiteral("current-note"), true));

    // The quantity field: 2,5 counts 2.5; letters change nothing; −1 stops at 0.
    auto* quantity = shown<QLineEdit>(QStringLiteral("current-quantity"));
    quantity->setText(QStringLiteral("2,5"));
    QTest::keyClick(quantity, Qt::Key_Return);
    EXPECT_EQ(page->session()->counts().value(2).qty, 2.5);
    EXPECT_EQ(textOf(&stack, "current-counted-value"), "2,50");
    quantity->setText(QStringLiteral("abc"));
    QTest::keyClick(quantity, Qt::Key_Return);
    EXPECT_EQ(page->session()->counts().value(2).qty, 2.5);
    // A typo is told by its field's name and stays as typed.
    for (const auto& [typed, refusal] : QList<std::pair<QString, QString>>{{"1e3", "Quantité comptée : nombre attendu."},
                                                                            {"-1", "Quantité comptée : nombre positif attendu."},
                                                                            {"2,5 kg", "Quantité comptée : nombre attendu."}}) {
        quantity->setText(typed);
        QTest::keyClick(quantity, Qt::Key_Return);
        // A plain copy for the lambda below: capturing a structured binding was not allowed before
        // C++20.
        const QString told = refusal;
        ASSERT_TRUE(kit::waitUntil([&] { return snack() == told; })) << typed.toStdString();
        EXPECT_EQ(quantity->text(), typed);
        // A refused text leaves the last good count in place.
        EXPECT_EQ(page->session()->counts().value(2).qty, 2.5);
    }
    // The third argument sets the quantity, while the second adds to it. Starting from 0, the
    // minus button has to stay at 0 and not give -1.
    page->_count(2, std::nullopt, 0);
    kit::click(shown(QStringLiteral("current-minus")));
    EXPECT_EQ(page->session()->counts().value(2).qty, 0);

    // Differences: 2 of 5 expected is -3, 6 of 5 is +1.
    page->_count(6, std::nullopt, 2);
    EXPECT_TRUE(textOf(&stack, "counted-line-6").endsWith("écart -3"));
    page->_count(6, std::nullopt, 6);
    EXPECT_TRUE(textOf(&stack, "counted-line-6").endsWith("écart +1"));
}

TEST_F(InventoryWizardTest, SendsInTheBackgroundAndShowsWhenOffline)
{
    // The background send runs on this interval; 100 ms makes its ticks come well within the waits
    // below.
    ScopedTunable tick(kInventorySyncEvery, std::chrono::milliseconds(100));
    backend.on("POST", "/p/inventory-workflows/12/scans", 503, "");
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    scan("5400000000001");
    ASSERT_TRUE(kit::waitUntil([&] { return page->isOffline(); }));
    EXPECT_EQ(chipText(), "Hors ligne · 1 modification(s) gardée(s) sur l’appareil");
    // The change is in the file too, so it would outlast the end of the program.
    EXPECT_EQ(kit::await(store.load())->dirty().size(), 1);

    // Back up: the next tick sends.
    backend.on("POST", "/p/inventory-workflows/12/scans", 200, R"({"lines":[{"product_id":1,"counted_quantity":1,"expected_quantity":0}]})");
    // Nothing is scanned or pressed after the server is back, so only the timer can have started
    // this send.
    ASSERT_TRUE(kit::waitUntil([&] { return chipText() == u"Tout est enregistré"; }));
    EXPECT_FALSE(page->isOffline());
    // The session and the file are not updated in the same instant, so the file is waited for
    // separately.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::await(store.load())->dirty().isEmpty(); }));
}

namespace {
// Turns the send's task into one without a result. The tests read the outcome from the page and
// the backend instead.
QCoro::Task<void> dropSent(QCoro::Task<bool> sending) { co_await std::move(sending); }
} // namespace

TEST_F(InventoryWizardTest, ACountMadeDuringASendStaysPending)
{
    // The sends are started here, not by the timer, so that a loaded machine
    // cannot run the next one before the first one's outcome is read.
    ScopedTunable tick(kInventorySyncEvery, std::chrono::minutes(10));
    // The first send is held at the fake while a count is made.
    HeldAnswers sending;
    // The answer is kept back until release, which leaves a send in flight for as long as the test
    // needs.
    backend.on("POST", "/p/inventory-workflows/12/scans", sending.hold(FakeResponse::json(200, R"({"lines":[]})")));
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    page->_count(1, 1.0);
    launch(page, dropSent(page->_sync()));
    // The second count has to wait until the send has begun; made earlier, it could go out in the
    // same request and the case would not be tested.
    ASSERT_TRUE(kit::waitUntil([&] { return page->isSyncing(); }));
    page->_count(1, 1.0);
    sending.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isSyncing(); }));
    ASSERT_EQ(page->session()->dirty().size(), 1);
    // The first answer confirms 1 while the product already stands at 2. The product therefore
    // stays pending, with its whole quantity of 2 and not the 1 added since.
    EXPECT_EQ(page->session()->dirty().first().second, 2.0);
    launch(page, dropSent(page->_sync()));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/inventory-workflows/12/scans") >= 2 && page->session()->dirty().isEmpty(); }));
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/inventory-workflows/12/scans").last().body),
              R"({"scans":[{"product_id":1,"counted_quantity":2.0}]})");
}

// A proxy's page on a 200 is no answer: the counts stay pending on the
// device, and a validation so answered keeps the count open and its file.
TEST_F(InventoryWizardTest, AnUnreadableSuccessKeepsThePendingCountsAndTheFile)
{
    // Keeps the timer out of the test, so that the single request expected below is the one
    // started here.
    ScopedTunable tick(kInventorySyncEvery, std::chrono::minutes(10));
    backend.on("POST", "/p/inventory-workflows/12/scans", 200, "<html>ok</html>");
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    page->_count(1, 1.0);
    launch(page, dropSent(page->_sync()));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/inventory-workflows/12/scans") == 1 && !page->isSyncing(); }));
    EXPECT_EQ(page->session()->dirty().size(), 1);
    // Loading may give no session, so that is tested before its changes are read.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::await(store.load()) && kit::await(store.load())->dirty().size() == 1; }));

    // Sent well, then validated behind the same proxy: nothing is taken as done.
    backend.on("POST", "/p/inventory-workflows/12/scans", 200, R"({"lines":[{"product_id":1,"counted_quantity":1,"expected_quantity":0}]})");
    backend.on("POST", "/p/inventory-workflows/12/validate", 200, "<html>ok</html>");
    launch(page, page->_finish(testWrite()));
    // The dialog and its box for uncounted products are used only if they are there: this count is
    // targeted, and the test is about the answer to the validation.
    if (QPushButton* validate = shown<QPushButton>(QStringLiteral("confirm-validate"))) {
        if (QWidget* zero = kit::byKey(&stack, QStringLiteral("confirm-zero-check"), true))
            kit::click(zero);
        kit::click(validate);
    }
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/inventory-workflows/12/validate") == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == u"Validation impossible : Réponse inattendue du serveur."; }));
    EXPECT_FALSE(closed->has_value());
    EXPECT_TRUE(kit::await(store.load()).has_value());
}

TEST_F(InventoryWizardTest, ValidationRefusals)
{
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    // Nothing has been counted yet, so the press is refused with a message.
    launch(page, page->_finish(testWrite()));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == u"Inventaire vide : scannez au moins un produit avant de valider."; }));

    page->_count(1, 1.0);
    // Typed without Enter: _finish reads the field itself, so a bad quantity there stops it
    // although the counted 1 is valid.
    shown<QLineEdit>(QStringLiteral("current-quantity"))->setText(QStringLiteral("-1"));
    launch(page, page->_finish(testWrite()));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == u"Saisissez une quantité physique valide avant de continuer."; }));

    // From here no send succeeds. Validating now would close the count on the server without the
    // changes still on the device.
    backend.on("POST", "/p/inventory-workflows/12/scans", 503, "");
    shown<QLineEdit>(QStringLiteral("current-quantity"))->setText(QStringLiteral("4"));
    launch(page, page->_finish(testWrite()));
    ASSERT_TRUE(kit::waitUntil([&] { return snack().startsWith("Des modifications ne sont pas encore envoyées"); }));
    // The typed quantity was counted first.
    EXPECT_EQ(page->session()->counts().value(1).qty, 4);
    // Covers all three attempts above: none of them reached the validation.
    EXPECT_EQ(backend.count("POST", "/p/inventory-workflows/12/validate"), 0);
}

TEST_F(InventoryWizardTest, AFullCountAsksBeforeZeroingAndValidates)
{
    // The full count is chosen by reset_to_zero in this answer, which is read because the device
    // holds no count.
    backend.on("GET", "/p/inventory-workflows/12", 200, R"({"id":12,"name":"Réserve","status":"counting","reset_to_zero":true,"lines":[]})");
    backend.on("POST", "/p/inventory-workflows/12/validate", 200, R"({"status":"validated"})");
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    // Product 2 expects 1 and is counted 1, product 3 expects 2 and is counted 3: two products
    // counted, one gap, as the summary says below.
    page->_count(2, std::nullopt, 1);
    page->_count(3, std::nullopt, 3);
    // Products 4, 5 and 6 expect stock and were not counted; 1 expects 0.
    EXPECT_EQ(InventoryScanPage::productsToZero(*page->session()).size(), 3);
    launch(page, page->_finish(testWrite()));
    auto* validate = shown<QPushButton>(QStringLiteral("confirm-validate"));
    ASSERT_TRUE(validate);
    auto* dialog = qobject_cast<FocusDialog*>(shown(QStringLiteral("inventory-confirm")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->maxWidth(), 560);
    EXPECT_EQ(textOf(&stack, "confirm-summary"), "2 produit(s) compté(s), 1 écart(s).");
    // The box about products set to zero has to be ticked first, so stock cannot be zeroed by one
    // quick press.
    EXPECT_FALSE(validate->isEnabled());
    EXPECT_TRUE(kit::byText(&stack, QStringLiteral("3 produit(s) non compté(s) seront remis à zéro"), false));
    kit::click(shown(QStringLiteral("confirm-zero-check")));
    EXPECT_TRUE(validate->isEnabled());
    kit::click(validate);
    ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    // The wizard closes with true once the count is validated.
    EXPECT_TRUE(closed->value().toBool());
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/inventory-workflows/12/validate").first().body), "{}");
    // A file left behind would offer to resume a count that is already validated.
    EXPECT_FALSE(kit::await(store.load()));
}

// "Vérifier et valider" is the kit's press and the counts go out as a named
// job: nothing leaves outside the kit. A second press while the validation
// runs sends nothing, and a validation whose answer never came is looked up:
// the count found validated ends the wizard without a second validation.
TEST_F(InventoryWizardTest, AValidationWithoutAnswerIsLookedUpAndNeverSentTwice)
{
    // The validation below stays without an answer; one second instead of the usual limit keeps
    // the test short.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers held;
    // The first answer starts the wizard, the second is for the look-up after the silence. That
    // one says validated, which is what lets the wizard end.
    backend.onSequence("GET", "/p/inventory-workflows/12",
                       {FakeResponse::json(200, R"({"id":12,"name":"Réserve","status":"counting","reset_to_zero":false,"lines":[]})"),
                        FakeResponse::json(200, R"({"id":12,"name":"Réserve","status":"validated","reset_to_zero":false,"lines":[]})")});
    backend.on("POST", "/p/inventory-workflows/12/scans", 200, R"({"lines":[]})");
    // held is not released in this test, so the answer never reaches the page although the request
    // has arrived.
    backend.on("POST", "/p/inventory-workflows/12/validate", held.hold(FakeResponse::json(200, R"({"status":"validated"})")));
    // Set up before the wizard opens, so that its writes are watched from the start.
    const kit_writes::Watch watch;
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    page->_count(2, std::nullopt, 1);
    auto* press = shown<QPushButton>(QStringLiteral("scan-validate"));
    ASSERT_TRUE(press);
    kit::click(press);
    auto* validate = shown<QPushButton>(QStringLiteral("confirm-validate"));
    ASSERT_TRUE(validate);
    kit::click(validate);
    // Waits until the request has reached the server, so that the second press falls while the
    // validation is running.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(page->isFinishing());
    kit::click(press);
    ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    EXPECT_TRUE(closed->value().toBool());
    // Still one after the wizard has closed: neither the second press nor the missing answer led
    // to another validation.
    EXPECT_EQ(held.arrived(), 1);
    EXPECT_FALSE(kit::await(store.load()));
    EXPECT_EQ(watch.outside(), QStringList());
}

// Typed 1,255: the field used to be written back as "1,26" and read again at
// "Vérifier et valider", so that the server got 1.255, then 1.26, and the
// confirmation showed "→ 1,26".
TEST_F(InventoryWizardTest, ATypedCountIsValidatedAsTyped)
{
    backend.on("POST", "/p/inventory-workflows/12/validate", 200, R"({"status":"validated"})");
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    scan("5400000000002");
    // The scan makes product 2 current with a count of 1, which gives the quantity field its
    // product.
    ASSERT_TRUE(kit::waitUntil([&] { return page->session()->counts().value(2).qty == 1; }));
    auto* quantity = shown<QLineEdit>(QStringLiteral("current-quantity"));
    quantity->setText(QStringLiteral("1,255"));
    QTest::keyClick(quantity, Qt::Key_Return);
    // The exact number is kept; the field has to show the typed text again and not a value rounded
    // to two decimals.
    EXPECT_EQ(page->session()->counts().value(2).qty, 1.255);
    EXPECT_EQ(quantity->text(), QStringLiteral("1,255"));
    launch(page, page->_finish(testWrite()));
    auto* validate = shown<QPushButton>(QStringLiteral("confirm-validate"));
    ASSERT_TRUE(validate);
    const QString confirmation = kit::visibleTexts(&stack).join(QStringLiteral(" | "));
    EXPECT_TRUE(confirmation.contains(QStringLiteral(" → 1,255"))) << confirmation.toStdString();
    // Read again with the dialog open, because _finish takes in the quantity field before it asks.
    EXPECT_EQ(page->session()->counts().value(2).qty, 1.255);
    kit::click(validate);
    ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    // Every count the server received for the product is the one typed.
    QStringList sentCounts;
    // The scan's own 1 may have gone out in an earlier request, so all bodies are searched
    // together rather than one being compared.
    for (const RecordedRequest& request : backend.requests("POST", "/p/inventory-workflows/12/scans"))
        sentCounts << QString::fromUtf8(request.body);
    const QString sent = sentCounts.join(u'\n');
    EXPECT_TRUE(sent.contains(QStringLiteral("1.255"))) << sent.toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("1.26"))) << sent.toStdString();
}

TEST_F(InventoryWizardTest, ARefusedSendOfAClosedCountOffersToDropIt)
{
    // Needed at the end: once the count is dropped, the wizard starts over and reads the depots.
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":3,"name":"Réserve"}]})");
    // Left unsent, so the page has something to send on opening and meets the refusal without any
    // press.
    onDevice(12, {{1, 2}});
    backend.on("POST", "/p/inventory-workflows/12/scans", 422, R"({"message":"Cet inventaire n’est plus en cours."})");
    // This status, validated, is the one the question puts into words.
    backend.on("GET", "/p/inventory-workflows/12", 200, R"({"id":12,"status":"validated","lines":[]})");
    open(12);
    QWidget* drop = shown(QStringLiteral("confirm-accept"));
    ASSERT_TRUE(drop);
    EXPECT_TRUE(page->isOffline());
    EXPECT_TRUE(textOf(&stack, "confirm-message").contains("(statut « Validé »)")) << textOf(&stack, "confirm-message").toStdString();
    kit::click(drop);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::location));
    // Accepting drops the file as well, so the same refusal does not come back at the next
    // opening.
    EXPECT_FALSE(kit::await(store.load()));
}

// A known status is put in words; an unknown one is left out rather than shown as the server wrote
// it. The sentence around it is the same in both cases.
TEST(InventoryClosedElsewhere, TheStatusIsToldInWords)
{
    const struct {
        const char* status;
        const char* told; // "" when the status is left out
    } cases[] = {
        {"validated", " (statut « Validé »)"},
        {"cancelled", " (statut « Annulé »)"},
        {"archived_by_sync", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QString text = InventoryScanPage::closedElsewhereText(QString::fromUtf8(c.status));
        EXPECT_EQ(text, QStringLiteral("Cet inventaire n’est plus en cours sur le serveur") + QString::fromUtf8(c.told) +
                            QStringLiteral(". Les modifications gardées sur l’appareil ne peuvent plus y être envoyées."))
            << c.status;
        // The empty status is skipped, because every text contains the empty string and the check
        // would fail.
        if (*c.status)
            EXPECT_FALSE(text.contains(QString::fromUtf8(c.status))) << c.status;
    }
}

namespace {

// Takes the camera's place. The page creates it through the factory, so the constructor leaves a
// pointer in last for the test; being a QPointer, it turns null when the page deletes the scanner.
// read emits detected with the code given.
class FakeCameraScanner : public BarcodeScanner {
public:
    static inline QPointer<FakeCameraScanner> last;
    FakeCameraScanner() { last = this; }
    void start() override { started = true; }
    void stop() override { started = false; }
    void read(const QString& code) { emit detected(code); }
    bool started = false;
};

} // namespace

TEST_F(InventoryWizardTest, TheCameraCountsAHeldCodeOncePerSecondAndAHalf)
{
    // Set before the camera is opened, since the factory is asked for a scanner then. It also
    // checks that the page asks for both kinds of code.
    BarcodeScanner::setFactoryForTesting([](const QList<BarcodeFormat>& formats) -> std::unique_ptr<BarcodeScanner> {
        EXPECT_TRUE(formats.contains(BarcodeFormat::ean13) && formats.contains(BarcodeFormat::code128));
        return std::make_unique<FakeCameraScanner>();
    });
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    kit::click(shown(QStringLiteral("scan-camera")));
    ASSERT_TRUE(kit::waitUntil([&] { return FakeCameraScanner::last && FakeCameraScanner::last->started; }));
    EXPECT_EQ(shown(QStringLiteral("barcode-camera"))->height(), 220);
    // Time moves only by hand. The read at 0 counts, the one at 1400 ms is dropped, and the one at
    // 1500 ms counts, as the wait runs from the last counted read and not from the dropped one. At
    // 1600 ms another code counts at once. Product 1 ends at 2, product 2 at 1.
    const QDateTime start(QDate(2026, 12, 14), QTime(10, 0));
    for (const auto& [offset, code] : QList<std::pair<int, QString>>{{0, "5400000000001"}, {1400, "5400000000001"}, {1500, "5400000000001"},
                                                                      {1600, "5400000000002"}}) {
        Clock::setForTesting(start.addMSecs(offset));
        FakeCameraScanner::last->read(code);
    }
    EXPECT_EQ(page->session()->counts().value(1).qty, 2);
    EXPECT_EQ(page->session()->counts().value(2).qty, 1);
    // Takes the fake away before the camera is opened again, and keeps it from reaching later
    // tests.
    BarcodeScanner::setFactoryForTesting(std::nullopt);

    // Without a camera the view says so and the field keeps the way in.
    kit::click(shown(QStringLiteral("scan-camera")));
    // The first press closed the camera view; this one opens it again, now without the fake
    // scanner.
    kit::click(shown(QStringLiteral("scan-camera")));
    ASSERT_TRUE(kit::waitUntil([&] { return textOf(&stack, "barcode-camera-message") == BarcodeScanner::unavailableText(); }));
}

// A quantity typed into the current product's field and not confirmed is
// asked about before the wizard is left, and stays as typed if kept; once
// confirmed it is counted (the wizard keeps its counts as it goes) and
// leaving asks nothing.
TEST_F(InventoryWizardTest, AQuantityTypedAndNotConfirmedIsAskedAboutBeforeLeaving)
{
    onDevice(12, {}, true);
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    // Makes product 2 current with 3 counted, the value the unconfirmed 7 must not replace.
    page->_count(2, std::nullopt, 3);
    auto* quantity = shown<QLineEdit>(QStringLiteral("current-quantity"));
    ASSERT_TRUE(quantity);
    // Selected so that the 7 replaces the 3 instead of being added to it.
    quantity->selectAll();
    kit::typeText(quantity, QStringLiteral("7"));

    // False means the page was not left: the question comes first.
    EXPECT_FALSE(stack.maybePop());
    QWidget* keep = shown(QStringLiteral("confirm-cancel"));
    ASSERT_NE(keep, nullptr) << "no question";
    kit::click(keep);
    // The question has to be gone before the page is checked to be on top again.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&stack, QStringLiteral("confirm-cancel"), true); }));
    kit::settle();
    EXPECT_EQ(stack.top(), page.data());
    EXPECT_EQ(quantity->text(), QStringLiteral("7"));
    EXPECT_EQ(page->session()->counts().value(2).qty, 3);

    // Enter turns the typed 7 into a count, so nothing is left to ask about and maybePop leaves at
    // once.
    QTest::keyClick(quantity, Qt::Key_Return);
    EXPECT_EQ(page->session()->counts().value(2).qty, 7);
    EXPECT_TRUE(stack.maybePop());
    EXPECT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
}
