/*
 * Drives the manual case form from its opening to the value it hands back: the order look-up, the
 * kinds and quantities offered, the body posted for each kind, and a creation that fails. The
 * fixture launches the form's coroutine on a visible host and returns the live form, while the
 * shared outcome is filled in only when that coroutine ends. Tests then work in the order open,
 * find, edit, create, wait for the outcome, and compare what the fake backend recorded. The rules
 * test needs neither window nor backend and calls the form's static functions directly.
 */
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "webshop/webshop_manual_case_form.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each line tries another way to get a maximum: 11 has a max of 2 below the 3 ordered, 12 has no
// max and its quantity as text, 13 may not be taken at all, and the bare "x" is no line. The
// solutions leave out "examine" on purpose of the checks on the default solution.
const char* const kManualOrder = R"({"data":{"order":{"reference":"CMD-7","customer_name":"Anne","shipped_at":"2026-03-01T23:30:00-02:00","sav_enabled":true},
  "lines":[{"id":11,"name":"Tasse","sku":"T-1","quantity_ordered":3,"max":2},{"id":12,"name":"Bol","quantity_ordered":"2"},
           {"id":13,"name":"Plat","quantity_ordered":1,"max":0},"x"],
  "reasons":{"damaged":"Abîmé","complaint":"Plainte","other":"Autre chose"},
  "solutions":{"refund":"Remboursement","voucher":"Bon d’achat"}}})";

// Tells three states apart: done false while the form is open, done with a value after a creation,
// done without a value when it was closed with nothing created.
struct ManualOutcome {
    bool done = false;
    std::optional<Json> value;
};

// The parameters are taken by value because the coroutine outlives the call that starts it:
// references to the caller's local list would dangle at the first suspension. The outcome is
// shared, so it is still there if the test has moved on to another one.
QCoro::Task<void> openManualFormFor(QWidget* host, std::shared_ptr<WebshopService> service, QList<Json> shops, std::shared_ptr<ManualOutcome> outcome)
{
    outcome->value = co_await WebshopManualCaseForm::open(host, std::move(service), std::move(shops));
    // Set after the value, so whoever waits for done can read the value right away.
    outcome->done = true;
}

class WebshopManualCaseFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\n").arg(backend.baseUrl()));
        // The host is shown because a child of a hidden window is never visible, and several
        // checks below look for visible controls.
        host = std::make_unique<QWidget>();
        host->resize(1000, 900);
        host->show();
    }
    void TearDown() override
    {
        // Deleting the host takes the form inside it along, before the check for open requests and
        // before the configuration is unloaded.
        host.reset();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    WebshopManualCaseForm* open(const char* shops = R"([{"id":4,"name":"Nord"}])")
    {
        QList<Json> list;
        for (const Json& shop : Json::parse(shops))
            list << shop;
        // Launched and not awaited: the coroutine stays suspended until the form closes, while the
        // test goes on with the form.
        launch(host.get(), openManualFormFor(host.get(), service, list, outcome));
        WebshopManualCaseForm* form = nullptr;
        // The form is searched for on each turn and kept once found. If it never appears the
        // failure is recorded, but the test goes on with a null pointer.
        EXPECT_TRUE(kit::waitUntil([&] { return (form = host->findChild<WebshopManualCaseForm*>()) != nullptr; }));
        return form;
    }
    // Types a reference and looks it up; done once the look-up has ended.
    void find(WebshopManualCaseForm* form, const QString& text)
    {
        // Not usable for a text with several matches: the form stays busy as long as the chooser
        // is open, so the wait below would run out.
        form->searchField()->setText(text);
        kit::click(kit::byKey(form, "webshop-manual-find"));
        // A failed ASSERT leaves only this helper, not the calling test, so callers check
        // hasOrder() where they need an order.
        ASSERT_TRUE(kit::waitUntil([form] { return !form->isBusy(); }));
    }
    Json bodyOf(const QString& path) const
    {
        // Takes the latest request to the path, so cases that post to the same path one after
        // another each read their own body. With no request it gives a null Json, which makes the
        // comparison fail instead of reading from an empty list.
        const QList<RecordedRequest> sent = backend.requests("POST", path);
        return sent.isEmpty() ? Json() : Json::parse(sent.last().body.toStdString());
    }
    // A control of the form once shown (a redrawn part shows on the next turns of the loop).
    static QWidget* shown(WebshopManualCaseForm* form, const QString& key)
    {
        // Stays null when the wait runs out; no failure is recorded here.
        QWidget* found = nullptr;
        kit::waitUntil([&] { return (found = kit::byKey(form, key, true)) != nullptr; });
        return found;
    }
    QString errorText(WebshopManualCaseForm* form) const
    {
        // An empty result means either that no error label is visible or that its text is empty.
        auto* label = kit::byKey<QLabel>(form, "webshop-manual-error", true);
        return label ? label->text() : QString();
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<WebshopService> service = std::make_shared<WebshopService>();
    // Replaced by a fresh one whenever a test opens the form again.
    std::shared_ptr<ManualOutcome> outcome = std::make_shared<ManualOutcome>();
    std::unique_ptr<QWidget> host;
};

} // namespace

TEST(WebshopManualCaseFormRules, KindsMaximaAndShippedLabel)
{
    // Flattens the pairs to "word=label" in the order received, so one comparison covers words,
    // labels and order.
    const auto words = [](const char* reasons) {
        QStringList got;
        for (const auto& [word, label] : WebshopManualCaseForm::kindsOf(Json::parse(reasons)))
            got << word + QStringLiteral("=") + label;
        return got;
    };
    // The server's order is kept, except that "other" moves to the end. "withdrawal" keeps its
    // place but takes the form's own label instead of the server's, and the missing
    // customer_return and complaint are added before "other".
    EXPECT_EQ(words(R"({"other":"Autre","damaged":"Abîmé","withdrawal":"Rétractation du serveur","late":"Retard"})"),
              (QStringList{QStringLiteral("damaged=Abîmé"), QStringLiteral("withdrawal=Rétractation légale"), QStringLiteral("late=Retard"),
                           QStringLiteral("customer_return=Retour client"), QStringLiteral("complaint=Réclamation avec photos"),
                           QStringLiteral("other=Autre")}));
    // With only "other" sent, the three kinds the form supplies itself come first, in the order
    // withdrawal, customer_return, complaint.
    EXPECT_EQ(words(R"({"other":"Autre"})"), (QStringList{QStringLiteral("withdrawal=Rétractation légale"), QStringLiteral("customer_return=Retour client"),
                                                          QStringLiteral("complaint=Réclamation avec photos"), QStringLiteral("other=Autre")}));
    // An array instead of an object counts as no reasons at all: the three kinds of the form's own
    // remain, without "other".
    EXPECT_EQ(words("[1]").size(), 3);

    // A usable max wins over the ordered quantity, so 2 of 5 gives 2. Without one, or with null,
    // the ordered quantity counts, cut down to a whole number: 2.5 gives 2. Numbers written as
    // text are read too, and an empty line gives 0.
    const struct {
        const char* line;
        qint64 max;
    } lines[] = {{R"({"max":2,"quantity_ordered":5})", 2}, {R"({"quantity_ordered":"3"})", 3}, {R"({"max":"1","quantity_ordered":4})", 1},
                 {R"({"max":null,"quantity_ordered":2.5})", 2}, {"{}", 0}};
    for (const auto& c : lines)
        EXPECT_EQ(WebshopManualCaseForm::_max(Json::parse(c.line)), c.max) << c.line;

    // A time with an offset is moved to UTC before its day is taken: 23:30 at -02:00 is 01:30 on 2
    // March, and 00:30 at +01:00 is 23:30 on 28 February. A time without an offset keeps its day.
    // A day that does not exist, such as 30 February, gives the label without a date, as does a
    // text that is no date.
    const struct {
        const char* shipped;
        const char* label;
    } dates[] = {
        {"2026-03-01T23:30:00-02:00", "Commande expédiée le 02/03/2026"},
        {"2026-03-01T00:30:00+01:00", "Commande expédiée le 28/02/2026"},
        {"2026-03-01T00:30:00.123456Z", "Commande expédiée le 01/03/2026"},
        {"2026-03-01T23:59:00", "Commande expédiée le 01/03/2026"},
        {"2026-03-01", "Commande expédiée le 01/03/2026"},
        {"2026-02-30", "Commande expédiée"},
        {"hier", "Commande expédiée"},
        {nullptr, "Commande expédiée"},
    };
    for (const auto& c : dates) {
        Json order = Json::object();
        // The null entry leaves the key out altogether, which is the case of an order with no
        // shipping date.
        if (c.shipped)
            order["shipped_at"] = c.shipped;
        EXPECT_EQ(WebshopManualCaseForm::_shippedLabel(order), QString::fromUtf8(c.label)) << (c.shipped ? c.shipped : "none");
    }
}

TEST_F(WebshopManualCaseFormTest, AnOrderFoundWithItsKindsQuantitiesAndAPlainCase)
{
    // Look-up and creation share one path and differ only in the method, so both are registered
    // and counted by method.
    backend.on("GET", "/w/pilotage/sav/manuel", 200, kManualOrder);
    backend.on("POST", "/w/pilotage/sav/manuel", 200, R"({"data":{"id":90,"status":"open"}})");
    auto* form = open();
    // One shop: no drop-down.
    EXPECT_FALSE(kit::byKey(form, "webshop-manual-shop"));
    // Blank: nothing asked.
    form->searchField()->setText(QStringLiteral("   "));
    kit::click(kit::byKey(form, "webshop-manual-find"));
    // Gives a request sent by mistake time to arrive before the count is read.
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/w/pilotage/sav/manuel"), 0);
    find(form, QStringLiteral(" CMD-7 "));
    ASSERT_EQ(backend.count("GET", "/w/pilotage/sav/manuel"), 1);
    // The spaces around the typed text are gone, and the id of the only shop is sent although
    // there was no drop-down to choose it from.
    EXPECT_EQ(backend.requests()[0].query, QStringLiteral("integration_id=4&reference=CMD-7"));
    ASSERT_TRUE(form->hasOrder());
    EXPECT_EQ(kit::byKey<QLabel>(form, "webshop-manual-order-title")->text(), QStringLiteral("CMD-7 · Anne"));
    EXPECT_EQ(kit::byKey<QLabel>(form, "webshop-manual-order-shipped")->text(), QStringLiteral("Commande expédiée le 02/03/2026"));
    QStringList kinds;
    for (const auto& [word, label] : form->kinds())
        kinds << word;
    // The server's damaged and complaint come first, then the two kinds it did not send, then
    // "other". The first of them is the one chosen at the start.
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("damaged"), QStringLiteral("complaint"), QStringLiteral("withdrawal"), QStringLiteral("customer_return"),
                                  QStringLiteral("other")}));
    EXPECT_EQ(form->kind(), QStringLiteral("damaged"));
    EXPECT_EQ(form->quantity(11), 2);
    EXPECT_EQ(form->quantity(12), 2);
    EXPECT_EQ(form->quantity(13), 0);
    QWidget* plat = kit::byKey(form, "webshop-manual-line-13");
    ASSERT_TRUE(plat);
    // With a maximum of 0 there is nothing to step to, so both buttons are off.
    EXPECT_FALSE(kit::byKey<QToolButton>(plat, "webshop-manual-minus")->isEnabled());
    EXPECT_FALSE(kit::byKey<QToolButton>(plat, "webshop-manual-plus")->isEnabled());
    QWidget* tasse = kit::byKey(form, "webshop-manual-line-11");
    EXPECT_EQ(kit::byKey<QLabel>(tasse, "webshop-manual-line-sku")->text(), QStringLiteral("T-1 · commandé ×3"));
    // Already at its maximum of 2, so only minus works; one click brings it to 1.
    EXPECT_FALSE(kit::byKey<QToolButton>(tasse, "webshop-manual-plus")->isEnabled());
    kit::click(kit::byKey<QToolButton>(tasse, "webshop-manual-minus"));
    EXPECT_EQ(form->quantity(11), 1);
    EXPECT_EQ(kit::byKey<QLabel>(tasse, "webshop-manual-quantity")->text(), QStringLiteral("1"));
    // No "examine" among the solutions: none shown chosen, "examine" still the one sent.
    EXPECT_FALSE(kit::byKey<QRadioButton>(form, "webshop-manual-solution-refund")->isChecked());
    EXPECT_FALSE(kit::byKey<QRadioButton>(form, "webshop-manual-solution-voucher")->isChecked());
    EXPECT_TRUE(kit::byText(form, QStringLiteral("Note de crédit et bon d’achat envoyé par e-mail.")));
    // The deadline box goes with a withdrawal and stays out of sight for "damaged".
    EXPECT_FALSE(kit::byKey(form, "webshop-manual-deadline", true));
    form->noteField()->setPlainText(QStringLiteral("  Anse cassée  "));
    kit::click(kit::byKey(form, "webshop-manual-create"));
    ASSERT_TRUE(kit::waitUntil([this] { return outcome->done; }));
    EXPECT_EQ(json::dump(bodyOf("/w/pilotage/sav/manuel")),
              QByteArray(R"({"integration_id":4,"reference":"CMD-7","reason":"damaged","solution":"examine","items":{"11":1,"12":2},"note":"Anse cassée"})"));
    ASSERT_TRUE(outcome->value);
    // The id is read straight from the value: the form hands back the content of "data", not the
    // whole answer.
    EXPECT_EQ(json::intOf(json::at(*outcome->value, "id")), 90);
}

TEST_F(WebshopManualCaseFormTest, TheFourBodiesAndTheTwoMessages)
{
    // No "reference" in the order: the typed text is the reference.
    backend.on("GET", "/w/pilotage/sav/manuel", 200, R"({"data":{"order":{"customer_name":null,"sav_enabled":true},
      "lines":[{"id":11,"name":"Tasse","quantity_ordered":2}],"reasons":{"other":"Autre"},"solutions":{"examine":"À examiner","voucher":"Bon"}}})");
    // Each path answers with an id of its own, so the id handed back shows which answer the form
    // used.
    backend.on("POST", "/w/pilotage/sav/retractations", 200, R"({"data":{"id":91}})");
    backend.on("POST", "/w/pilotage/sav/complaints", 200, R"({"data":{"id":92}})");
    backend.on("POST", "/w/pilotage/sav/retours", 200, R"({"message":"Créé.","data":{"id":93}})");
    backend.on("POST", "/w/pilotage/sav/manuel", 200, R"({"data":{"id":94}})");
    // What each kind sends: a withdrawal has ignore_deadline only when the box is ticked, a
    // complaint carries it even when false and has no items, and "other" adds its reason and
    // solution. A customer return sends the reference and the note exactly as typed, while the
    // other kinds trim both.
    const struct {
        const char* kind;
        bool deadline;
        const char* path;
        const char* body;
        qint64 id;
    } cases[] = {
        {"withdrawal", false, "/w/pilotage/sav/retractations", R"({"integration_id":4,"reference":"cmd 7","items":{"11":2},"note":"Trop tard"})", 91},
        {"withdrawal", true, "/w/pilotage/sav/retractations",
         R"({"integration_id":4,"reference":"cmd 7","ignore_deadline":true,"items":{"11":2},"note":"Trop tard"})", 91},
        {"complaint", false, "/w/pilotage/sav/complaints", R"({"integration_id":4,"reference":"cmd 7","note":"Trop tard","ignore_deadline":false})", 92},
        {"customer_return", false, "/w/pilotage/sav/retours", R"({"integration_id":4,"reference":" cmd 7 ","items":{"11":2},"note":"  Trop tard \n"})", 93},
        {"other", false, "/w/pilotage/sav/manuel",
         R"({"integration_id":4,"reference":"cmd 7","reason":"other","solution":"voucher","items":{"11":2},"note":"Trop tard"})", 94},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.deadline ? " hors délai" : ""));
        // The previous pass left done at true; with the same object the wait below would end at
        // once.
        outcome = std::make_shared<ManualOutcome>();
        auto* form = open();
        find(form, QStringLiteral(" cmd 7 "));
        ASSERT_TRUE(form->hasOrder());
        // The title shows the order's own reference, which is absent here, and "Client" replaces
        // the null name. The typed text stands in for the reference only in the bodies.
        EXPECT_EQ(kit::byKey<QLabel>(form, "webshop-manual-order-title")->text(), QStringLiteral(" · Client"));
        // The server sends only "other", so the first kind in the list, and thus the one chosen,
        // is the form's own withdrawal.
        EXPECT_EQ(form->kind(), QStringLiteral("withdrawal"));
        kit::click(kit::byKey(form, (QStringLiteral("webshop-manual-kind-") + QString::fromLatin1(c.kind)).toLatin1().constData()));
        EXPECT_EQ(form->kind(), QString::fromLatin1(c.kind));
        // A complaint is about the order as a whole, so the article lines are hidden for it and
        // its body has no items.
        const bool complaint = form->kind() == QLatin1String("complaint");
        if (complaint)
            EXPECT_FALSE(kit::byKey(form, "webshop-manual-line-11", true));
        else
            EXPECT_TRUE(shown(form, QStringLiteral("webshop-manual-line-11")));
        if (c.deadline)
            kit::click(shown(form, QStringLiteral("webshop-manual-deadline")));
        if (form->kind() == QLatin1String("other")) {
            EXPECT_EQ(kit::byKey<QLabel>(form, "webshop-manual-note-label")->text(), QStringLiteral("Ce que le client a signalé (obligatoire)"));
            // Chosen by hand because this order does offer "examine"; the body must then say
            // "voucher".
            kit::click(shown(form, QStringLiteral("webshop-manual-solution-voucher")));
            // The note is required here.
            kit::click(kit::byKey(form, "webshop-manual-create"));
            EXPECT_EQ(errorText(form), QStringLiteral("Décrivez le problème signalé par le client."));
        }
        // The outer spaces and the line break show which kinds trim the note and which send it
        // untouched.
        form->noteField()->setPlainText(QStringLiteral("  Trop tard \n"));
        kit::click(kit::byKey(form, "webshop-manual-create"));
        ASSERT_TRUE(kit::waitUntil([this] { return outcome->done; }));
        EXPECT_EQ(json::dump(bodyOf(QString::fromLatin1(c.path))), QByteArray(c.body));
        ASSERT_TRUE(outcome->value);
        EXPECT_EQ(json::intOf(json::at(*outcome->value, "id")), c.id);
        // Lets the closed form leave the host: the next open() takes the first form it finds
        // there, which must not be the old one.
        kit::settle();
    }

    // Every quantity at 0: the message, nothing sent.
    outcome = std::make_shared<ManualOutcome>();
    auto* form = open();
    find(form, QStringLiteral("cmd 7"));
    // Counted after the look-up, so any later increase can only come from the create button.
    const int sent = int(backend.requests().size());
    form->setQuantity(11, 0);
    kit::click(kit::byKey(form, "webshop-manual-create"));
    EXPECT_EQ(errorText(form), QStringLiteral("Indiquez une quantité supérieure à zéro pour au moins un article."));
    // A complaint does not look at the quantities.
    EXPECT_EQ(int(backend.requests().size()), sent);
    form->setKind(QStringLiteral("complaint"));
    kit::click(kit::byKey(form, "webshop-manual-create"));
    ASSERT_TRUE(kit::waitUntil([this] { return outcome->done; }));
    // An empty note is left out of the body instead of being sent as an empty string.
    EXPECT_EQ(json::dump(bodyOf(QStringLiteral("/w/pilotage/sav/complaints"))),
              QByteArray(R"({"integration_id":4,"reference":"cmd 7","ignore_deadline":false})"));
}

TEST_F(WebshopManualCaseFormTest, TwoShopsAChangeDropsTheOrderAndTheChooser)
{
    // The reference decides the answer: "Personne" has no match, "Dupont" has two plus an entry
    // that is no object, and other texts give an order directly. That last branch is what the
    // chosen CMD-2 runs into.
    backend.on("GET", "/w/pilotage/sav/manuel", [](const RecordedRequest& request) {
        const QString reference = request.queryValue("reference");
        if (reference == QLatin1String("Personne"))
            return FakeResponse::json(200, R"({"data":{"matches":[]}})");
        if (reference == QLatin1String("Dupont"))
            return FakeResponse::json(200, R"({"data":{"matches":[{"reference":"CMD-1","customer_name":"Jean Dupont","customer_email":"j@d.test",
              "created_at":"2026-03-01T10:00:00"},{"reference":"CMD-2","customer_name":"Anne Dupont"},"x"]}})");
        return FakeResponse::json(200, R"({"data":{"order":{"reference":"CMD-2","customer_name":"Anne Dupont","sav_enabled":false},
          "lines":[{"id":21,"name":"Bol","quantity_ordered":1}],"reasons":{"damaged":"Abîmé"},"solutions":{"examine":"À examiner"}}})");
    });
    backend.on("POST", "/w/pilotage/sav/manuel", 200, R"({"data":{"id":95}})");
    auto* form = open(R"([{"id":4,"name":"Nord"},{"id":9,"name":"Sud"}])");
    auto* shops = kit::byKey<QComboBox>(form, "webshop-manual-shop", true);
    ASSERT_TRUE(shops);
    EXPECT_EQ(shops->count(), 2);
    // With several shops the first one is chosen from the start.
    EXPECT_EQ(form->shopId(), 4);

    // An empty chooser can only be closed; that ends the look-up.
    form->searchField()->setText(QStringLiteral("Personne"));
    // Return in the search field starts the look-up just as the button does.
    QTest::keyClick(form->searchField(), Qt::Key_Return);
    FocusDialog* chooser = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (chooser = host->findChild<FocusDialog*>(QStringLiteral("webshop-manual-matches"))) != nullptr; }));
    // The look-up is not over while the chooser is open, which is why this test waits by hand
    // instead of calling find.
    EXPECT_TRUE(form->isBusy());
    EXPECT_FALSE(kit::byKey(chooser, "webshop-manual-match-0"));
    FocusRoute::of(chooser)->close();
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isBusy(); }));
    EXPECT_FALSE(form->hasOrder());

    // Two matches: the one chosen is looked up again by its reference.
    form->searchField()->setText(QStringLiteral("Dupont"));
    kit::click(kit::byKey(form, "webshop-manual-find"));
    // Waiting for a match row as well makes sure this is the new chooser and not the empty one
    // closed just before.
    ASSERT_TRUE(kit::waitUntil([&] {
        chooser = host->findChild<FocusDialog*>(QStringLiteral("webshop-manual-matches"));
        return chooser && kit::byKey(chooser, "webshop-manual-match-1");
    }));
    // The row is joined from the parts that exist: name, address and date for the first match, the
    // name alone for the second.
    EXPECT_TRUE(kit::byText(chooser, QStringLiteral("Jean Dupont · j@d.test · 01/03/2026")));
    EXPECT_TRUE(kit::byText(chooser, QStringLiteral("Anne Dupont")));
    // The bare "x" in the matches gets no row.
    EXPECT_FALSE(kit::byKey(chooser, "webshop-manual-match-2"));
    kit::click(kit::byKey(chooser, "webshop-manual-match-1"));
    ASSERT_TRUE(kit::waitUntil([form] { return form->hasOrder() && !form->isBusy(); }));
    EXPECT_EQ(form->searchField()->text(), QStringLiteral("CMD-2"));
    const QList<RecordedRequest> asked = backend.requests("GET", "/w/pilotage/sav/manuel");
    // One request each for "Personne", "Dupont" and the chosen CMD-2.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[2].query, QStringLiteral("integration_id=4&reference=CMD-2"));
    // After-sales off: said, yet the form goes on.
    EXPECT_EQ(errorText(form), QStringLiteral("Le SAV n’est pas activé pour cette boutique."));

    // Another shop drops the order, keeps the search text.
    shops->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit shops->activated(1);
    EXPECT_EQ(form->shopId(), 9);
    EXPECT_FALSE(form->hasOrder());
    EXPECT_TRUE(shown(form, QStringLiteral("webshop-manual-search")));
    EXPECT_EQ(form->searchField()->text(), QStringLiteral("CMD-2"));
    find(form, QStringLiteral("CMD-2"));
    EXPECT_EQ(backend.requests("GET", "/w/pilotage/sav/manuel").last().queryValue("integration_id"), QStringLiteral("9"));
    kit::click(kit::byKey(form, "webshop-manual-create"));
    ASSERT_TRUE(kit::waitUntil([this] { return outcome->done; }));
    // The case goes to the newly chosen shop 9, although after-sales is off for it. No note was
    // typed: "damaged" does not need one, unlike "other".
    EXPECT_EQ(json::at(bodyOf(QStringLiteral("/w/pilotage/sav/manuel")), "integration_id"), Json(9));
}

TEST_F(WebshopManualCaseFormTest, AFailedCreationKeepsEverythingAndHoldsTheSheet)
{
    backend.on("GET", "/w/pilotage/sav/manuel", 200, kManualOrder);
    // Keeps the answer back until release(), so the form can be examined in the middle of its
    // write.
    HeldAnswers held;
    // The answer has a general message and an error on a field; the one on the field is expected
    // in the form.
    backend.on("POST", "/w/pilotage/sav/retractations",
               held.hold(FakeResponse::json(422, R"({"message":"Délai dépassé.","errors":{"reference":["Délai de rétractation dépassé."]}})")));
    auto* form = open();
    find(form, QStringLiteral("CMD-7"));
    // Kind, quantity, box and note are all moved away from their starting values, so a form that
    // reset itself after the failure would be noticed.
    form->setKind(QStringLiteral("withdrawal"));
    form->setQuantity(12, 1);
    kit::click(shown(form, QStringLiteral("webshop-manual-deadline")));
    form->noteField()->setPlainText(QStringLiteral("Colis refusé"));
    kit::click(kit::byKey(form, "webshop-manual-create"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(form->isBusy());
    EXPECT_TRUE(kit::byKey(form, "webshop-manual-progress", true));
    EXPECT_FALSE(kit::byKey<QPushButton>(form, "webshop-manual-create")->isEnabled());
    // While it writes: Escape and a second tap change nothing.
    QTest::keyClick(form, Qt::Key_Escape);
    // Sent to the route as well as to the form, because the key may reach either of them.
    QTest::keyClick(FocusRoute::of(form), Qt::Key_Escape);
    kit::click(kit::byKey(form, "webshop-manual-create"));
    // A create reaching the form another way while it writes sends nothing.
    launch(form, form->_submit());
    // Gives a second request or a close time to happen before the checks that exclude both.
    kit::settle();
    EXPECT_FALSE(FocusRoute::of(form)->isClosed());
    held.release();
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isBusy(); }));
    // Counted after the release, so a second creation that had only been waiting for the first
    // would show up too.
    EXPECT_EQ(backend.count("POST", "/w/pilotage/sav/retractations"), 1);
    EXPECT_EQ(errorText(form), QStringLiteral("Délai de rétractation dépassé."));
    // The coroutine is still suspended: a failed creation leaves the form open for another try.
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(form->kind(), QStringLiteral("withdrawal"));
    EXPECT_EQ(form->quantity(11), 2);
    EXPECT_EQ(form->quantity(12), 1);
    EXPECT_TRUE(form->ignoreDeadline());
    EXPECT_EQ(form->noteField()->toPlainText(), QStringLiteral("Colis refusé"));
    EXPECT_TRUE(kit::byKey<QPushButton>(form, "webshop-manual-create")->isEnabled());
    // Now it closes.
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(kit::waitUntil([this] { return outcome->done; }));
    // Closed without a case, so the caller gets an empty value.
    EXPECT_FALSE(outcome->value);
}
