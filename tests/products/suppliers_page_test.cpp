/*
 * Drives the suppliers page, its edit dialog and its catalogue search dialog as a user would,
 * against a fake backend. The fixture registers the supplier and connector lists, a test opens the
 * page or builds a dialog directly, presses widgets found by object name, and then reads both the
 * screen and the requests the backend recorded. Work is asynchronous, so each step waits for a
 * visible state or a request count before the next one. Answers can be held back to put two
 * requests in a known order or to let one run out of time.
 */
#include "catalog_screen_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "products/suppliers/supplier_dialogs.h"
#include "products/suppliers/suppliers_page.h"
#include "core/ui/focus_dialog.h"
#include "support/held_answers.h"
#include "support/request_kit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// The rows differ in what decides a card's look and actions: connector with credentials, connector
// without them, no connector at all, and a connector with credentials on an inactive supplier. The
// last one has its state as the string "0", which must read as false: its status line ends in
// "inactif".
const char* kSuppliers = R"({"data": [
    {"id": 1, "name": "Cebeo", "connector_code": "cebeo", "credentials_configured": true, "active": true},
    {"id": 2, "name": "Light Elec", "connector_code": "lightelec", "credentials_configured": false},
    {"id": 3, "name": "Dupont & Fils", "active": false},
    {"id": 4, "name": "Rexel", "connector_code": "rexel", "credentials_configured": true, "active": "0"}]})";
// Rexel's connector is absent here on purpose of coverage: its card still shows the code "rexel",
// taken from the supplier itself.
const char* kConnectors = R"({"data": [{"code": "cebeo", "label": "Cebeo"}, {"code": "lightelec", "label": "Light Elec"}]})";

class SuppliersPageTest : public CatalogScreenTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the two answers each page load needs. A test that
        // wants another answer registers the same method and path again, and the later one is used
        // from then on.
        CatalogScreenTest::SetUp();
        backend.on("GET", "/p/suppliers", 200, kSuppliers);
        backend.on("GET", "/p/supplier-connectors", 200, kConnectors);
    }
    void TearDown() override
    {
        // Windows a failed or finished test left open are closed before the base fixture is torn
        // down. The loop runs over a list taken beforehand, so closing a window does not change
        // what is being walked.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        CatalogScreenTest::TearDown();
    }

    // Gives a page whose first load has ended, in success or in error, so callers can read its
    // cards or its error at once. The failure is reported with EXPECT because ASSERT returns
    // without a value and cannot be used in a function that returns one. The caller owns the page.
    std::unique_ptr<SuppliersPage> open()
    {
        auto page = std::make_unique<SuppliersPage>(ProductsService());
        page->resize(900, 800);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        kit::settle();
        return page;
    }

    // The card of the supplier named so.
    static QWidget* card(QWidget* page, const QString& name)
    {
        // Finds the label by its exact text, then climbs its parents to the first widget that is a
        // card. Gives null when no card bears the name. Call it again after a reload rather than
        // keep the pointer, since the cards may have been rebuilt.
        for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("supplier-card-name")))
            if (label->text() == name)
                for (QWidget* up = label; up; up = up->parentWidget())
                    if (up->objectName() == u"supplier-card")
                        return up;
        return nullptr;
    }

    // Long enough for a message to be still on screen when a slow test comes to read it.
    ScopedTunable snack{kSnackBarDuration, 20s};
};

// The texts come in the order of the widget tree, which the expected lists rely on. The delete
// control does not appear in those lists, as it is no QPushButton; tests fetch it as a QWidget or
// a QAbstractButton.
QStringList buttonTexts(QWidget* card)
{
    QStringList texts;
    for (QPushButton* button : card->findChildren<QPushButton*>())
        texts.append(button->text());
    return texts;
}

} // namespace

TEST(SupplierTexts, SlugsAndStatusLines)
{
    // Accented letters are not turned into plain ones: the É and é of "Électricité" vanish. Each
    // run of other characters becomes one dash, so " & " gives a single one, and dashes at the
    // ends are cut. A name made only of such characters gives an empty slug.
    const struct {
        const char* name;
        const char* slug;
    } slugs[] = {{"Électricité Dupont", "lectricit-dupont"}, {"  Dupont & Fils  ", "dupont-fils"}, {"--A--", "a"}, {"é", ""}, {"Rexel 2", "rexel-2"}};
    for (const auto& item : slugs)
        EXPECT_EQ(_SupplierDialog::slug(QString::fromUtf8(item.name)), QString::fromUtf8(item.slug)) << item.name;

    // The credentials part is there only with a connector; without one the line goes from "aucune
    // intégration" straight to the state.
    SupplierItem plain;
    EXPECT_EQ(SuppliersPage::statusLine(plain), "aucune intégration · actif");
    plain.active = false;
    EXPECT_EQ(SuppliersPage::statusLine(plain), "aucune intégration · inactif");
    SupplierItem linked;
    linked.connectorCode = QStringLiteral("cebeo");
    EXPECT_EQ(SuppliersPage::statusLine(linked), "cebeo · à configurer · actif");
    linked.credentialsConfigured = true;
    EXPECT_EQ(SuppliersPage::statusLine(linked), "cebeo · identifiants configurés · actif");

    // Parts that are absent leave no separator behind: with the reference alone the line is just
    // "REF-1". The price has a no-break space before the euro sign and the stock is grouped with a
    // narrow no-break space, so 1234 reads 1 234 without ever breaking across lines.
    SupplierSearchResult result;
    result.reference = QStringLiteral("REF-1");
    EXPECT_EQ(_SupplierSearchDialog::details(result), "REF-1");
    result.brandName = QStringLiteral("Niko");
    result.purchasePrice = 12.5;
    result.stockAvailable = 7;
    EXPECT_EQ(_SupplierSearchDialog::details(result), "REF-1 · Niko · 12,50\u00A0€ · stock 7");
    result.stockAvailable = 1234;
    EXPECT_EQ(_SupplierSearchDialog::details(result), "REF-1 · Niko · 12,50\u00A0€ · stock 1\u202F234");
    // The half cent goes up, on the decimal received, with the decimal comma.
    result.stockAvailable.reset();
    // Expected values from Python's decimal, ROUND_HALF_UP; thousands grouped by the kit's formatter.
    for (const auto& [price, text] : {std::pair{2.675, "2,68"}, std::pair{1.005, "1,01"}, std::pair{0.285, "0,29"},
                                      std::pair{4.515, "4,52"}, std::pair{1234.565, "1\u202F234,57"}}) {
        // The double closest to 2.675 lies slightly below it, so rounding the binary value would
        // give 2,67. Rounding its decimal writing gives 2,68, and 1.005 gives 1,01 in the same
        // way.
        result.purchasePrice = price;
        EXPECT_EQ(_SupplierSearchDialog::details(result), QStringLiteral("REF-1 · Niko · %1\u00A0€").arg(QString::fromUtf8(text)));
    }
}

TEST_F(SuppliersPageTest, CardsShowTheirActionsByConnectorCredentialsAndState)
{
    auto page = open();
    ASSERT_EQ(page->suppliers().size(), 4);
    const RecordedRequest sent = backend.requests("GET", "/p/suppliers").first();
    // Sorting is left to the server, and a single request asks for up to a hundred suppliers.
    EXPECT_EQ(sent.queryValue("per_page"), "100");
    EXPECT_EQ(sent.queryValue("sort"), "name");
    // No filter on the state is sent, which is why inactive suppliers are in the list too.
    EXPECT_FALSE(sent.hasHeader("active") || !sent.queryValue("active").isEmpty());
    // Without a connector there is nothing to search, test or synchronise, so editing is the one
    // button left.
    EXPECT_EQ(buttonTexts(card(page.get(), "Dupont & Fils")), QStringList{"Modifier"});
    EXPECT_EQ(buttonTexts(card(page.get(), "Cebeo")), (QStringList{"Rechercher", "Tester", "Synchroniser", "Modifier"}));
    // Synchronising needs credentials and an active supplier together. Cebeo has both, Light Elec
    // has no credentials, and Rexel has credentials but is inactive; the button stays visible and
    // is only disabled.
    EXPECT_TRUE(kit::byKey<QPushButton>(card(page.get(), "Cebeo"), "supplier-sync")->isEnabled());
    EXPECT_FALSE(kit::byKey<QPushButton>(card(page.get(), "Light Elec"), "supplier-sync")->isEnabled());
    EXPECT_FALSE(kit::byKey<QPushButton>(card(page.get(), "Rexel"), "supplier-sync")->isEnabled());
    // The tone warns about a connector still to be configured, while a supplier without any
    // connector is not an error and stays neutral.
    EXPECT_EQ(kit::byKey(card(page.get(), "Light Elec"), "supplier-avatar")->property("tone"), "error");
    EXPECT_EQ(kit::byKey(card(page.get(), "Cebeo"), "supplier-avatar")->property("tone"), "primary");
    EXPECT_EQ(kit::byKey(card(page.get(), "Dupont & Fils"), "supplier-avatar")->property("tone"), "neutral");
    EXPECT_EQ(kit::byKey<QLabel>(card(page.get(), "Rexel"), "supplier-status")->text(), "rexel · identifiants configurés · inactif");
}

TEST_F(SuppliersPageTest, AFailedConnectorsRequestShowsTheErrorPaneWithItsOwnText)
{
    // The supplier list itself still answers 200 here. The load needs both answers, so one failure
    // leaves the page with no suppliers and the text of the request that failed.
    backend.on("GET", "/p/supplier-connectors", 500, R"({"message": "connecteurs indisponibles"})");
    auto page = open();
    EXPECT_EQ(page->error(), "connecteurs indisponibles");
    EXPECT_TRUE(page->suppliers().isEmpty());
    ASSERT_TRUE(kit::byKey(page.get(), "suppliers-error", true));
    backend.on("GET", "/p/supplier-connectors", 200, kConnectors);
    // The retry must load the four suppliers and also clear the earlier error; checking the count
    // alone would let a stale error pane through.
    kit::click(kit::byKey<QPushButton>(page.get(), "suppliers-retry", true));
    EXPECT_TRUE(kit::waitUntil([&] { return page->suppliers().size() == 4 && !page->error(); }));

    // An empty list is no error: it has its own sentence on the page.
    backend.on("GET", "/p/suppliers", 200, R"({"data": []})");
    page->reload();
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(page.get(), QStringLiteral("Aucun fournisseur configuré pour cette société.")) != nullptr; }));
}

TEST_F(SuppliersPageTest, AnOlderLoadAnsweredLastIsDropped)
{
    auto page = open();
    // The older load is held until the newer one is shown.
    HeldAnswers older;
    backend.on("GET", "/p/suppliers", older.hold(FakeResponse::json(200, R"({"data": [{"id": 9, "name": "Ancien"}]})")));
    page->reload();
    // The older request must have reached the backend before the answer is replaced. Otherwise it
    // could be served the new answer, and there would be no older one left to drop.
    ASSERT_TRUE(kit::waitUntil([&] { return older.waiting() == 1; }));
    backend.on("GET", "/p/suppliers", 200, R"({"data": [{"id": 10, "name": "Nouveau"}]})");
    page->reload(true);
    // The first load had four suppliers, so a count of one means the newer answer is in place.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->suppliers().size() == 1; }));
    older.release();
    // Waits until the late answer has gone all the way through. Without this the last check could
    // pass merely because the old list had not arrived yet.
    ASSERT_TRUE(kit::waitUntil([&] { return older.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(page->suppliers().first().name, "Nouveau");
}

TEST_F(SuppliersPageTest, CancellingTheDeleteSendsNothing)
{
    auto page = open();
    kit::click(kit::byKey<QWidget>(card(page.get(), "Cebeo"), "supplier-delete"));
    QPushButton* cancel = nullptr;
    // The lambda stores the button as it looks for it, so the pointer is set once the wait
    // succeeds.
    ASSERT_TRUE(kit::waitUntil([&] { return (cancel = kit::byKey<QPushButton>(page->window(), "confirm-cancel", true)) != nullptr; }));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Supprimer Cebeo ?")));
    kit::click(cancel);
    // Gives a request sent by mistake the time to reach the backend, so that the count of zero
    // means something.
    kit::settle(5);
    EXPECT_EQ(backend.requests("DELETE", "/p/suppliers/1").size(), 0);
    // The one read is the load made by open(): a cancelled delete does not refresh the list
    // either.
    EXPECT_EQ(backend.count("GET", "/p/suppliers"), 1);
}

// Reads the JSON the dialog would send without showing it or sending anything. Each case starts
// from the same linked supplier, changes a few fields and compares the result as bytes, so the
// order of the keys counts as well as their values.
TEST_F(SuppliersPageTest, TheDialogSendsItsBodyForEachCase)
{
    SupplierItem linked;
    linked.id = 2;
    linked.name = QStringLiteral("Light Elec");
    linked.connectorCode = QStringLiteral("lightelec");
    linked.website = QStringLiteral("https://lightelec.be");
    const QList<SupplierConnectorDefinition> connectors{SupplierConnectorDefinition::fromJson(Json::parse(R"({"code": "lightelec", "label": "Light Elec"})"))};
    // Credentials go out only with a connector: removing it sends a null connector_code and leaves
    // encrypted_credentials out altogether. An untouched password or endpoint leaves its key out,
    // while language and timeout are always filled in, here with "fr" and 20. A timeout of "1 200"
    // is read as 1200, the space being a thousands separator.
    const struct {
        const char* name;
        std::function<void(_SupplierDialog&)> typing;
        const char* body;
    } cases[] = {
        {"nothing typed", [](_SupplierDialog&) {},
         R"({"name":"Light Elec","slug":"light-elec","website":"https://lightelec.be","connector_code":"lightelec","encrypted_credentials":{"language":"fr","timeout":20},"active":true})"},
        {"no connector", [](_SupplierDialog& d) { d.setConnector(std::nullopt); },
         R"({"name":"Light Elec","slug":"light-elec","website":"https://lightelec.be","connector_code":null,"active":true})"},
        {"timeout left empty", [](_SupplierDialog& d) { kit::byKey<QLineEdit>(&d, "supplier-timeout")->setText(QStringLiteral(" ")); },
         R"({"name":"Light Elec","slug":"light-elec","website":"https://lightelec.be","connector_code":"lightelec","encrypted_credentials":{"language":"fr","timeout":20},"active":true})"},
        {"timeout grouped", [](_SupplierDialog& d) { kit::byKey<QLineEdit>(&d, "supplier-timeout")->setText(QStringLiteral("1 200")); },
         R"({"name":"Light Elec","slug":"light-elec","website":"https://lightelec.be","connector_code":"lightelec","encrypted_credentials":{"language":"fr","timeout":1200},"active":true})"},
        {"timeout 0 and trimmed fields",
         [](_SupplierDialog& d) {
             // Zero is a value of its own: it goes out as 0 and is not replaced by the 20 that an
             // empty field gives.
             kit::byKey<QLineEdit>(&d, "supplier-timeout")->setText(QStringLiteral(" 0 "));
             kit::byKey<QLineEdit>(&d, "supplier-endpoint")->setText(QStringLiteral(" https://api "));
             kit::byKey<QComboBox>(&d, "supplier-language")->setCurrentIndex(1);
         },
         R"({"name":"Light Elec","slug":"light-elec","website":"https://lightelec.be","connector_code":"lightelec","encrypted_credentials":{"endpoint":"https://api","language":"nl","timeout":0},"active":true})"},
        {"password of spaces and blank website",
         [](_SupplierDialog& d) {
             // A password is kept exactly as typed, since spaces may belong to it: three spaces
             // are sent as three spaces. The website is trimmed, and a blank one becomes null,
             // which clears the address the supplier had.
             kit::byKey<QLineEdit>(&d, "supplier-password")->setText(QStringLiteral("   "));
             kit::byKey<QLineEdit>(&d, "supplier-website")->setText(QStringLiteral("  "));
             kit::byKey<QCheckBox>(&d, "supplier-active")->setChecked(false);
         },
         R"({"name":"Light Elec","slug":"light-elec","website":null,"connector_code":"lightelec","encrypted_credentials":{"password":"   ","language":"fr","timeout":20},"active":false})"},
        {"padded name", [](_SupplierDialog& d) { kit::byKey<QLineEdit>(&d, "supplier-name")->setText(QStringLiteral("  Dupont & Fils  ")); },
         R"({"name":"Dupont & Fils","slug":"dupont-fils","website":"https://lightelec.be","connector_code":"lightelec","encrypted_credentials":{"language":"fr","timeout":20},"active":true})"},
    };
    for (const auto& item : cases) {
        // A new dialog for each case keeps the edits of one from showing up in the next.
        _SupplierDialog dialog(ProductsService(), linked, connectors);
        item.typing(dialog);
        EXPECT_EQ(json::dump(dialog.body()), QByteArray(item.body)) << item.name;
    }
    // With no connector to offer, the choice is not built at all, rather than shown empty.
    _SupplierDialog fresh(ProductsService(), std::nullopt, {});
    EXPECT_FALSE(kit::byKey(&fresh, "supplier-connector"));
    EXPECT_EQ(fresh.windowTitle(), "Ajouter un fournisseur");
}

TEST_F(SuppliersPageTest, ASaveSendsThePasswordOnlyInItsBodyAndShowsARefusalUncleaned)
{
    QStringList logged;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture the list. It
    // reaches it through this static pointer, which is set before the handler is installed.
    static QStringList* sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { sink->append(text); });
    // The first request is refused and the second accepted, so one dialog goes through both
    // outcomes.
    backend.onSequence("POST", "/p/suppliers",
                       {FakeResponse::json(422, R"({"message": "nom déjà pris"})"), FakeResponse::json(201, R"({"id": 12, "name": "Rexel"})")});
    const QList<SupplierConnectorDefinition> connectors{SupplierConnectorDefinition::fromJson(Json::parse(R"({"code": "rexel", "label": "Rexel"})"))};
    _SupplierDialog dialog(ProductsService(), std::nullopt, connectors);
    dialog.show();
    // The name is still empty: the save stops in the dialog with its message, before any request.
    dialog.save();
    kit::settle();
    EXPECT_TRUE(kit::byText(&dialog, QStringLiteral("Nom requis")));
    EXPECT_EQ(backend.requests("POST", "/p/suppliers").size(), 0);
    kit::byKey<QLineEdit>(&dialog, "supplier-name")->setText(QStringLiteral("Rexel"));
    dialog.setConnector(QStringLiteral("rexel"));
    EXPECT_EQ(kit::byKey<QLineEdit>(&dialog, "supplier-password")->echoMode(), QLineEdit::Password);
    kit::byKey<QLineEdit>(&dialog, "supplier-password")->setText(QStringLiteral("s3cr3t-Pw"));
    dialog.save();
    ASSERT_TRUE(kit::waitUntil([&] { return dialog.error().has_value(); }));
    EXPECT_EQ(dialog.error(), "nom déjà pris");
    // After a refusal the dialog stays open with its fields, so the same save can be pressed again
    // without typing anything anew.
    EXPECT_TRUE(dialog.isVisible());
    dialog.save();
    ASSERT_TRUE(kit::waitUntil([&] { return dialog.saved().has_value(); }));
    EXPECT_EQ(dialog.saved()->id, 12);
    EXPECT_TRUE(backend.requests("POST", "/p/suppliers").last().body.contains("\"password\":\"s3cr3t-Pw\""));
    // The handler goes back before the list it writes to goes out of scope; a message logged later
    // would otherwise be written to a dead object. The log is then searched for the password over
    // the whole run, the refused save included.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(logged.join(QLatin1Char('\n')).contains(QStringLiteral("s3cr3t-Pw")));
}

// Stands in for the page's reading of its list and counts the times it runs. The pointer is copied
// into the coroutine's own frame, so the task does not depend on the lambda that made it. The
// counter has to outlive the dialog, which is why tests declare it first.
QCoro::Task<void> countRead(int* reads)
{
    ++*reads;
    co_return;
}

// A new supplier whose answer never came may have been made, with no key to
// find it by: the dialog stays open under its save (Escape, "Annuler" and
// the window's close do nothing), the list behind reads again, and the
// dialog keeps what was typed but sends nothing more.
TEST_F(SuppliersPageTest, ANewSupplierWithoutAnAnswerReadsTheListAgainAndIsNotSentTwice)
{
    // Shortens the wait for the start of an answer to one second, so the held request runs out of
    // time within the test.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers late;
    backend.on("POST", "/p/suppliers", late.hold(FakeResponse::json(201, R"({"id": 12, "name": "Rexel"})")));
    int reads = 0;
    _SupplierDialog dialog(ProductsService(), std::nullopt, {}, nullptr, [&reads] { return countRead(&reads); });
    dialog.show();
    kit::byKey<QLineEdit>(&dialog, "supplier-name")->setText(QStringLiteral("Rexel"));
    // The second call comes while the first save is under way and must add no request.
    dialog.save();
    dialog.save();
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(dialog.isSaving());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.reject();
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    // Once the limit has passed the dialog says the outcome is unknown and is no longer saving,
    // yet the next save below still sends nothing: the count stays at one.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog.error() == outcomeUnknownMessage() && !dialog.isSaving(); }));
    EXPECT_EQ(reads, 1);
    dialog.save();
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/p/suppliers"), 1);
    EXPECT_EQ(kit::byKey<QLineEdit>(&dialog, "supplier-name")->text(), "Rexel");
    EXPECT_FALSE(dialog.saved().has_value());
    // Lets the held request end, long after the dialog has given up on it.
    late.release();
}

// Escape and the window's close over a typed name ask first, as the kit's
// dialogs do: "Continuer la saisie" keeps the dialog and the name,
// "Abandonner" closes it; "Annuler" is the user's own choice and closes at once.
TEST_F(SuppliersPageTest, EscapeOverATypedSupplierAsksAndAnnulerClosesAtOnce)
{
    int reads = 0;
    // Both ways out must ask the same question, so the whole sequence runs once for Escape and
    // once for the window's close, each time with a new dialog.
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "window close" : "Escape");
        _SupplierDialog dialog(ProductsService(), std::nullopt, {}, nullptr, [&reads] { return countRead(&reads); });
        dialog.show();
        ASSERT_TRUE(kit::waitUntil([&] { return dialog.isVisible(); }));
        auto* name = kit::byKey<QLineEdit>(&dialog, "supplier-name");
        name->setFocus();
        // Real key events are used because QLineEdit emits textEdited for them and not for
        // setText, so the dialog sees what a user's typing gives.
        QTest::keyClicks(name, QStringLiteral("Rexel"));
        const auto leave = [&] {
            if (byClose)
                dialog.close();
            else
                QTest::keyClick(name, Qt::Key_Escape);
        };
        leave();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&dialog, "confirm-cancel", true) != nullptr; }));
        // The refusing button of the question is the one that keeps the dialog; the accepting one,
        // pressed further down, gives up the typed text.
        kit::click(kit::byKey(&dialog, "confirm-cancel", true));
        // The question is over once its route is gone.
        ASSERT_TRUE(kit::waitUntil([&] { return dialog.findChildren<FocusRoute*>().isEmpty(); }));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(name->text(), QStringLiteral("Rexel"));
        // Leaving a second time must ask again: the first answer is not remembered.
        leave();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&dialog, "confirm-accept", true) != nullptr; }));
        kit::click(kit::byKey(&dialog, "confirm-accept", true));
        EXPECT_TRUE(kit::waitUntil([&] { return !dialog.isVisible(); }));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    _SupplierDialog dialog(ProductsService(), std::nullopt, {}, nullptr, [&reads] { return countRead(&reads); });
    dialog.show();
    QTest::keyClicks(kit::byKey<QLineEdit>(&dialog, "supplier-name"), QStringLiteral("Rexel"));
    // The same typed name is in the field, yet this button closes the dialog with no question.
    kit::click(kit::byKey(&dialog, "supplier-cancel"));
    EXPECT_TRUE(kit::waitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_FALSE(kit::byKey(&dialog, "confirm-cancel", true));
}

TEST_F(SuppliersPageTest, ATimeoutThatDoesNotReadIsRefusedUnderItsFieldAndNothingIsSent)
{
    // "30 s" used to be sent as 20 without a word.
    backend.on("POST", "/p/suppliers", 201, R"({"id": 12, "name": "Rexel"})");
    const QList<SupplierConnectorDefinition> connectors{SupplierConnectorDefinition::fromJson(Json::parse(R"({"code": "rexel", "label": "Rexel"})"))};
    // The texts tell the reasons apart. "30 s", "1e3" and "1.234,5" are not read as numbers, nor
    // is one of twenty digits. "-5" is read but is negative, "0,004" is read with its decimal
    // comma but is not whole, and 7200 is whole but above 3600.
    const struct {
        const char* typed;
        const char* refusal;
    } cases[] = {
        {"30 s", "Timeout : nombre attendu."},
        {"abc", "Timeout : nombre attendu."},
        {"1e3", "Timeout : nombre attendu."},
        {"-5", "Timeout : nombre positif attendu."},
        {"1.234,5", "Timeout : nombre attendu."},
        {"0,004", "Timeout : nombre entier attendu."},
        {"12345678901234567890", "Timeout : nombre attendu."},
        {"7200", "Timeout : au plus 3600."},
    };
    // One dialog serves every case, so each refusal must also replace the one shown before it.
    _SupplierDialog dialog(ProductsService(), std::nullopt, connectors);
    dialog.show();
    kit::byKey<QLineEdit>(&dialog, "supplier-name")->setText(QStringLiteral("Rexel"));
    dialog.setConnector(QStringLiteral("rexel"));
    auto* timeout = kit::byKey<QLineEdit>(&dialog, "supplier-timeout");
    for (const auto& c : cases) {
        timeout->setText(QString::fromUtf8(c.typed));
        dialog.save();
        EXPECT_TRUE(kit::byText(&dialog, QString::fromUtf8(c.refusal))) << c.typed;
        // The refused text stays in the field for the user to correct; it is neither cleared nor
        // replaced by a default.
        EXPECT_EQ(timeout->text(), QString::fromUtf8(c.typed));
        EXPECT_TRUE(dialog.isVisible());
    }
    // Counting only after the requests have ended makes the zero final.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.requests("POST", "/p/suppliers").size(), 0);
    // A valid value after eight refusals goes through, so no refusal keeps the dialog blocked.
    timeout->setText(QStringLiteral("30"));
    dialog.save();
    ASSERT_TRUE(kit::waitUntil([&] { return dialog.saved().has_value(); }));
    EXPECT_TRUE(backend.requests("POST", "/p/suppliers").last().body.contains(R"("timeout":30)"));
}

TEST_F(SuppliersPageTest, TheSearchNeedsTwoCharactersSendsTheQueryAsTypedAndDropsAnOlderAnswer)
{
    SupplierItem supplier;
    supplier.id = 1;
    supplier.name = QStringLiteral("Cebeo");
    // The older search is held until the newer one is shown.
    HeldAnswers older;
    const FakeBackend::Handler heldOlder = older.hold(FakeResponse::json(200, R"({"data": [{"name": "Ancien résultat"}]})"));
    // Both searches use the same path, so the handler tells them apart by the body: the query
    // "ancien" is held and any other is answered at once.
    backend.on("POST", "/p/suppliers/1/search", [heldOlder](const RecordedRequest& request) {
        if (request.body.contains("\"ancien\""))
            return heldOlder(request);
        return FakeResponse::json(200, R"({"data": [{"name": "Câble", "reference": "C-1", "purchase_price": 12.5}]})");
    });
    _SupplierSearchDialog dialog(ProductsService(), supplier);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Recherche Cebeo");
    // Three characters are typed but only one is left once trimmed, which is below the two needed,
    // so no request goes out.
    dialog.queryField()->setText(QStringLiteral(" a "));
    dialog.search();
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/p/suppliers/1/search"), 0);

    dialog.queryField()->setText(QStringLiteral("ancien"));
    QTest::keyClick(dialog.queryField(), Qt::Key_Return);
    // The older search has to be at the backend before the newer one is typed; this fixes the
    // order of the two.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/suppliers/1/search") == 1; }));
    dialog.queryField()->setText(QStringLiteral(" ab "));
    QTest::keyClick(dialog.queryField(), Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return dialog.results().size() == 1 && dialog.results().first().name == u"Câble"; }));
    older.release();
    // The old answer must be back in full before the results are read again, or the check would
    // prove nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return older.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(dialog.results().first().name, "Câble");
    const QList<RecordedRequest> sent = backend.requests("POST", "/p/suppliers/1/search");
    ASSERT_EQ(sent.size(), 2);
    // Trimming serves only to count the characters: the query goes out with its spaces.
    EXPECT_EQ(sent.last().body, R"({"q":" ab ","limit":20})");
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&dialog, QStringLiteral("C-1 · 12,50\u00A0€")) != nullptr; }));
}

// "Importer": a refusal shows in the dialog and is offered again; a press
// sends one import, the dialog stays open under it (Escape, "Fermer" and the
// window's close do nothing), and an import whose answer never came is not
// offered again here.
TEST_F(SuppliersPageTest, AnImportSendsOnceHoldsTheDialogAndWithoutAnAnswerIsNotOfferedAgain)
{
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    SupplierItem supplier;
    supplier.id = 1;
    supplier.name = QStringLiteral("Cebeo");
    backend.on("POST", "/p/suppliers/1/search", 200,
               R"({"data": [{"name": "Câble", "reference": "C-1", "purchase_price": 0.005}, {"name": "Gaine", "reference": "G-2"}]})");
    HeldAnswers late;
    const FakeBackend::Handler lost = late.hold(FakeResponse::json(200, R"({"data": []})"));
    // The request being answered is already in the count, so the first import sees 1 and is
    // refused; the next ones get the held answer. The handler keeps its own copy of the held one.
    backend.on("POST", "/p/suppliers/1/import", [this, lost](const RecordedRequest& request) {
        return backend.count("POST", "/p/suppliers/1/import") == 1 ? FakeResponse::json(422, R"({"message": "Article inconnu."})")
                                                                    : lost(request);
    });
    _SupplierSearchDialog dialog(ProductsService(), supplier);
    dialog.show();
    dialog.queryField()->setText(QStringLiteral("câble"));
    dialog.search();
    // Looks the buttons up anew at each call, since the rows may be rebuilt between two steps, and
    // keeps only those on screen.
    const auto imports = [&] {
        QList<QPushButton*> shown;
        for (QPushButton* button : dialog.findChildren<QPushButton*>(QStringLiteral("supplier-search-import")))
            if (button->isVisible())
                shown.append(button);
        return shown;
    };
    ASSERT_TRUE(kit::waitUntil([&] { return imports().size() == 2; }));

    kit::click(imports().at(0));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog.error() == QStringLiteral("Article inconnu.") && !dialog.isImporting(); }));
    // The refused article can be tried again: its button comes back once the refusal is shown.
    ASSERT_TRUE(kit::waitUntil([&] { return imports().at(0)->isEnabled(); }));

    QPointer<QPushButton> first = imports().at(0);
    kit::click(first);
    // Emitting the signal directly gets past a disabled button, so the dialog itself must refuse
    // the second press and not rely on the button's state.
    emit first->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(dialog.isImporting());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    kit::click(kit::byKey<QPushButton>(&dialog, "supplier-search-close"));
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    // The last snack bar is the newest, and its text is the one to compare.
    ASSERT_TRUE(kit::waitUntil([&] {
        const QList<TiskrelSnackBar*> bars = dialog.findChildren<TiskrelSnackBar*>();
        return !dialog.isImporting() && !bars.isEmpty() && bars.constLast()->text() == outcomeUnknownMessage();
    }));
    // The buttons still shown are all disabled, and pressing past that must send nothing. The
    // count of two below is the refused import and the lost one.
    for (QPushButton* button : imports()) {
        EXPECT_FALSE(button->isEnabled());
        emit button->clicked();
    }
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/p/suppliers/1/import"), 2);
    late.release();
}

// The open top-level dialog of that key, once it shows.
QWidget* shownDialog(const char* key)
{
    // Dialogs opened from the page are found among the application's top-level windows. Gives null
    // when none shows before the wait ends, so callers test the result first.
    QWidget* found = nullptr;
    kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String(key) && top->isVisible())
                found = top;
        return found != nullptr;
    });
    return found;
}

TEST_F(SuppliersPageTest, CancellingTheSupplierDialogKeepsTheListAndClosingTheSearchReloadsIt)
{
    auto page = open();
    kit::click(kit::byKey<QPushButton>(card(page.get(), "Cebeo"), "supplier-edit"));
    QWidget* dialog = shownDialog("supplier-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Modifier le fournisseur");
    // The password of a stored supplier is never filled in; only a new one can be typed.
    EXPECT_TRUE(kit::byKey<QLineEdit>(dialog, "supplier-password")->text().isEmpty());
    kit::click(kit::byKey<QPushButton>(dialog, "supplier-cancel"));
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isVisible(); }));
    kit::settle(5);
    // Still the single read made when the page opened.
    EXPECT_EQ(backend.count("GET", "/p/suppliers"), 1);

    kit::click(kit::byKey<QPushButton>(card(page.get(), "Cebeo"), "supplier-search"));
    QWidget* search = shownDialog("supplier-search-dialog");
    ASSERT_TRUE(search);
    kit::click(kit::byKey<QPushButton>(search, "supplier-search-close"));
    // Closing the search reads the list again even though nothing was imported in it.
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/suppliers") == 2; }));
}

TEST_F(SuppliersPageTest, ACardSitsOnOneLineFrom1050Pixels)
{
    auto page = open();
    // One width lies on each side of the limit, and the same page is resized between them, so the
    // layout must also change on a page already open.
    for (const auto& [width, oneLine] : {std::pair{1300, true}, std::pair{900, false}}) {
        page->resize(width, 800);
        kit::settle(5);
        QWidget* cebeo = card(page.get(), "Cebeo");
        QWidget* name = kit::byKey(cebeo, "supplier-card-name");
        QWidget* edit = kit::byKey(cebeo, "supplier-edit");
        // The name and the button may have different parents, so both positions are brought into
        // the card's own coordinates before they are compared.
        const int nameY = name->mapTo(cebeo, QPoint(0, 0)).y();
        const int editY = edit->mapTo(cebeo, QPoint(0, 0)).y();
        // The limit applies to the width of the card, not of the page around it.
        EXPECT_EQ(cebeo->width() >= SuppliersPage::kOneLineFrom, oneLine) << width;
        // The button is on the name's line when its top is above the name's bottom. With a name at
        // 10 and 20 high, a button at 12 shares the line and one at 40 is below it.
        EXPECT_EQ(editY < nameY + name->height(), oneLine) << width;
    }
}

namespace {

// Gives an empty text when no bar is on the window, so it can be polled from a wait before the
// message appears.
QString supplierSnack(QWidget* page)
{
    auto* bar = page->window()->findChild<TiskrelSnackBar*>();
    return bar ? bar->text() : QString();
}

// A failed ASSERT here leaves only this helper, not the test that called it; the caller then fails
// at its own wait for the request.
void acceptConfirm(QWidget* page)
{
    QPushButton* accept = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (accept = kit::byKey<QPushButton>(page->window(), "confirm-accept", true)) != nullptr; }));
    kit::click(accept);
}

} // namespace

// Every write of the suppliers' screens, pressed as a user presses it, goes
// out from the kit: a card's test, synchronisation and delete, the dialog's
// save, and the catalogue search (a POST that only reads) and its import.
TEST_F(SuppliersPageTest, EveryWriteOfTheScreensGoesOutFromTheKit)
{
    backend.on("POST", "/p/suppliers/1/test", 200, R"({"ok": true})");
    backend.on("POST", "/p/suppliers/1/synchronize", 200, "{}");
    backend.on("DELETE", "/p/suppliers/1", 204, "");
    backend.on("PUT", "/p/suppliers/1", 200, R"({"id": 1, "name": "Cebeo"})");
    backend.on("POST", "/p/suppliers", 201, R"({"id": 9, "name": "Neuf"})");
    backend.on("POST", "/p/suppliers/1/search", 200, R"({"data": [{"name": "Câble", "reference": "C-1"}]})");
    backend.on("POST", "/p/suppliers/1/import", 200, R"({"data": []})");
    // Opens Cebeo's search and runs a query, then hands the dialog back for a further press. The
    // cast gives both returns the same type, which the lambda needs to deduce its own.
    const auto searchFor = [](SuppliersPage* page) {
        kit::click(kit::byKey<QPushButton>(card(page, "Cebeo"), "supplier-search"));
        QWidget* search = shownDialog("supplier-search-dialog");
        if (!search)
            return static_cast<QWidget*>(nullptr);
        kit::byKey<QLineEdit>(search, "supplier-search-query")->setText(QStringLiteral("câble"));
        kit::click(kit::byKey<QPushButton>(search, "supplier-search-run"));
        return search;
    };
    // Each row pairs the presses of one write with the single request they must lead to. A press
    // that finds no dialog does nothing more, and the row then fails on its request count.
    const struct {
        const char* name;
        std::function<void(SuppliersPage*)> press;
        const char* method;
        const char* path;
    } rows[] = {
        {"Tester", [](SuppliersPage* page) { kit::click(kit::byKey<QPushButton>(card(page, "Cebeo"), "supplier-test")); }, "POST",
         "/p/suppliers/1/test"},
        {"Synchroniser", [](SuppliersPage* page) { kit::click(kit::byKey<QPushButton>(card(page, "Cebeo"), "supplier-sync")); }, "POST",
         "/p/suppliers/1/synchronize"},
        {"the delete", [](SuppliersPage* page) {
             // The delete takes two presses: nothing is sent until the question is accepted.
             kit::click(kit::byKey<QWidget>(card(page, "Cebeo"), "supplier-delete"));
             acceptConfirm(page);
         }, "DELETE", "/p/suppliers/1"},
        {"an edit's save", [](SuppliersPage* page) {
             kit::click(kit::byKey<QPushButton>(card(page, "Cebeo"), "supplier-edit"));
             if (QWidget* dialog = shownDialog("supplier-dialog"))
                 kit::click(kit::byKey<QPushButton>(dialog, "supplier-save"));
         }, "PUT", "/p/suppliers/1"},
        {"a new supplier's save", [](SuppliersPage* page) {
             kit::click(kit::byKey<QPushButton>(page, "suppliers-add"));
             if (QWidget* dialog = shownDialog("supplier-dialog")) {
                 kit::byKey<QLineEdit>(dialog, "supplier-name")->setText(QStringLiteral("Neuf"));
                 kit::click(kit::byKey<QPushButton>(dialog, "supplier-save"));
             }
         }, "POST", "/p/suppliers"},
        {"the catalogue search", [searchFor](SuppliersPage* page) { searchFor(page); }, "POST", "/p/suppliers/1/search"},
        {"an import", [searchFor](SuppliersPage* page) {
             QWidget* search = searchFor(page);
             QPushButton* import = nullptr;
             // The import button exists only once the search has answered, so this waits for it. A
             // null dialog simply lets the wait run out.
             kit::waitUntil([&] { return search && (import = kit::byKey<QPushButton>(search, "supplier-search-import", true)) != nullptr; });
             if (import)
                 kit::click(import);
         }, "POST", "/p/suppliers/1/import"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto page = open();
        // Forgets the loads made by open(), so that the counts below concern the press alone.
        backend.clearRequests();
        // Starts after the page has loaded and before the press, so it covers just the write of
        // this row.
        const kit_writes::Watch watch;
        row.press(page.get());
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count(row.method, row.path) == 1; }));
        // The request, the background write and the kit's own write can end at different moments;
        // what the watch saw is read when all of them are over.
        ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0 && !isAnyWriteRunning() && !kit_writes::isRunning(); }));
        // Joining the entries into one string makes a failure print what went out elsewhere.
        EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
        // Some presses leave a dialog open over the page; it is closed here, and the page is kept
        // until the dialog's steps are done.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != page->window())
                top->close();
        // The dialogs' steps end before the page goes.
        ASSERT_TRUE(kit::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top != page->window())
                    return false;
            return !isAnyWriteRunning();
        }));
        kit::settle();
    }
}

// A card's action whose answer never came says so in the kit's words; the
// control is busy until then, so a double press sends once. A delete may
// have taken place: the list reads again before its card is offered again;
// a test or a queued synchronisation leaves nothing to read and is offered
// again at once.
TEST_F(SuppliersPageTest, ACardActionWithoutAnAnswerIsToldOnceAndTheDeleteReadsTheListAgain)
{
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    const struct {
        const char* key;
        const char* method;
        const char* path;
        bool confirms;
        int reads; // lists read after the lost answer
    } rows[] = {
        {"supplier-test", "POST", "/p/suppliers/1/test", false, 0},
        {"supplier-sync", "POST", "/p/suppliers/1/synchronize", false, 0},
        {"supplier-delete", "DELETE", "/p/suppliers/1", true, 1},
    };
    // Each row has its own held answer and its own page, and the supplier list in the backend
    // stays as it was, so Cebeo is there again even after the delete.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        HeldAnswers late;
        backend.on(row.method, row.path, late.hold(FakeResponse::json(200, R"({"ok": true})")));
        auto page = open();
        backend.clearRequests();
        // The guarded pointer turns null if a reload deletes the card with its control.
        QPointer<QAbstractButton> control = kit::byKey<QAbstractButton>(card(page.get(), "Cebeo"), row.key);
        kit::click(control);
        if (row.confirms)
            acceptConfirm(page.get());
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        // Busy means disabled. The signal emitted next gets past that and the click after it does
        // not, so both ways of pressing twice are tried while the answer is held.
        EXPECT_FALSE(control->isEnabled());
        emit control->clicked();
        kit::click(control);
        ASSERT_TRUE(kit::waitUntil([&] { return supplierSnack(page.get()) == outcomeUnknownMessage() && !isAnyWriteRunning(); }));
        kit::settle();
        EXPECT_EQ(backend.count(row.method, row.path), 1);
        // The reads are counted from clearRequests(), so the load that opened the page is not
        // among them.
        EXPECT_EQ(backend.count("GET", "/p/suppliers"), row.reads);
        // Taken from the card again, because reading the list may have replaced the old one.
        QAbstractButton* again = kit::byKey<QAbstractButton>(card(page.get(), "Cebeo"), row.key);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->isEnabled());
        late.release();
    }
}

TEST_F(SuppliersPageTest, Screenshots)
{
    // The images go to the folder named by the environment, or to the temporary folder when the
    // variable is unset or empty. The test checks that they can be written and compares no pixels.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-supplier-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/suppliers");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        // The theme is set before the page and the dialog are built, so each is drawn in it from
        // the start.
        TiskrelTheme::apply(dark);
        auto page = open();
        page->resize(1200, 800);
        kit::settle(5);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/suppliers-%1.png").arg(dark ? "dark" : "light")));
        SupplierItem supplier = page->suppliers().first();
        _SupplierDialog dialog(ProductsService(), supplier, page->connectors());
        dialog.show();
        kit::settle(5);
        EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/supplier-dialog-%1.png").arg(dark ? "dark" : "light")));
    }
}
