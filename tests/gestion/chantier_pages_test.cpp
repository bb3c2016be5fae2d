/*
 * Drives the work site list, creation and detail pages and the client search field against a fake
 * backend, then checks the requests recorded and the texts shown. Tests that need the network
 * first register the answers, then build the widget, act on children found by object name and wait
 * on the event loop for a condition before reading results. The fixtures share the backend and two
 * changed durations, and the list fixture adds its own answers. Answers that a test holds back let
 * it fix the order in which overlapping requests end.
 */
#include "gestion_test_support.h"

#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/widgets/gestion_info_row.h"
#include "gestion/chantier_create_page.h"
#include "gestion/chantier_detail_page.h"
#include "gestion/chantiers_page.h"
#include "gestion/linked_emails_hook.h"
#include "gestion/widgets/gestion_client_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Whether the server read that key in the query.
bool sentParam(const RecordedRequest& request, const char* key)
{
    // Looks for the key whatever its value, so a parameter sent empty still counts as sent.
    for (const auto& [name, value] : request.params)
        if (name == QLatin1String(key))
            return true;
    return false;
}

// Waits the given time on the event loop, as a condition that comes true.
// The field's pause is over and what it started has ended.
bool searchSettled(const GestionClientField& field)
{
    // Both conditions are needed: during the pause no request is running yet, and after it the
    // request may still be. The request count is not tied to this field, so a request from
    // elsewhere also prolongs the wait.
    const bool ended = kit::waitUntil([&field] { return !field.isSearchPending() && AuthenticatedHttpClient::requestsInFlight() == 0; });
    kit::settle();
    return ended;
}

QString snackText(QWidget* any)
{
    // The bar is searched from the window, not under the given widget. Without a bar the text is
    // empty, so a comparison with a message fails instead of dereferencing null.
    auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"));
    return bar ? bar->text() : QString();
}

// The parameters are taken by value because the coroutine outlives the call that starts it; its
// frame then keeps the task and the shared result alive. The outer optional tells a page that has
// closed from one that closed with an empty QVariant.
QCoro::Task<void> keepResult(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> into)
{
    into->emplace(co_await std::move(task));
}

class ChantierPagesTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    // The test of fast typing needs all keystrokes of "Dupo" to fall within this pause, since a
    // longer gap between two keys would send an extra search.
    ScopedTunable debounce{kGestionClientSearchDebounce, 40ms};
    // Long enough for a message to be still on screen when a test reads it after waiting.
    ScopedTunable snack{kSnackBarDuration, 20s};
};

// ---- the client field

TEST(GestionClientFieldNames, FirstPresentKeyWins)
{
    struct Case {
        const char* client;
        const char* uuid;
        const char* name;
        const char* detail;
    };
    // A null key is passed over but an empty text is not: a null uuid falls back to id 7, while an
    // empty display_name hides "Martin". For the detail the mobile number is chosen before blanks
    // are dropped, so a mobile of " " hides the phone "02" and leaves nothing, whereas a null
    // mobile lets the phone through.
    const Case cases[] = {
        {R"({"uuid":"u-1","id":7,"display_name":"Dupont","name":"x"})", "u-1", "Dupont", ""},
        {R"({"uuid":null,"id":7,"display_name":null,"name":"Martin"})", "7", "Martin", ""},
        {R"({"company_name":"SPRL Bois"})", "", "SPRL Bois", ""},
        {R"({})", "", "Client", ""},
        {R"({"display_name":"","name":"Martin"})", "", "", ""},
        {R"({"email":"a@b.be","phone_mobile":"0470","phone":"02"})", "", "Client", "a@b.be · 0470"},
        {R"({"phone":"02 123"})", "", "Client", "02 123"},
        {R"({"email":"  ","phone_mobile":" ","phone":"02"})", "", "Client", ""},
        {R"({"email":"a@b.be","phone_mobile":null,"phone":"02"})", "", "Client", "a@b.be · 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        const Json client = json::parse(c.client);
        EXPECT_EQ(GestionClientField::uuidOf(client), QString::fromUtf8(c.uuid));
        EXPECT_EQ(GestionClientField::nameOf(client), QString::fromUtf8(c.name));
        EXPECT_EQ(GestionClientField::_detail(client), QString::fromUtf8(c.detail));
    }
}

// Four quick keystrokes must give one request with the full text, and a text of one character or
// none must clear the results without asking the server.
TEST_F(ChantierPagesTest, FastTypingSendsOneSearchWithTheFinalText)
{
    backend.on("GET", "/g/clients/search", 200, R"({"data":[{"uuid":"u-1","display_name":"Dupont","email":"d@x.be"}]})");
    GestionClientField field(GestionService(), std::nullopt, {});
    field.show();
    auto* search = kit::byKey<QLineEdit>(&field, QStringLiteral("gestion-client-search"));
    kit::typeText(search, QStringLiteral("Dupo"));
    ASSERT_TRUE(kit::waitUntil([&] { return field.results().size() == 1; }));
    // The first result alone does not prove that no second search is on its way, so the field must
    // come to rest before the requests are counted.
    ASSERT_TRUE(searchSettled(field));
    const auto sent = backend.requests("GET", "/g/clients/search");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].queryValue(QStringLiteral("q")), QStringLiteral("Dupo"));
    EXPECT_TRUE(kit::byText(&field, QStringLiteral("d@x.be")));

    // One character, then an empty field: no request, no results.
    search->setText(QStringLiteral("D"));
    ASSERT_TRUE(searchSettled(field));
    EXPECT_TRUE(field.results().isEmpty());
    search->clear();
    ASSERT_TRUE(searchSettled(field));
    // Still the single request from "Dupo": neither the lone "D" nor the emptied field added one.
    EXPECT_EQ(backend.count("GET", "/g/clients/search"), 1);
    EXPECT_FALSE(kit::byKey(&field, QStringLiteral("gestion-client-results"), true));
}

// Makes two searches end in the reverse of the order they were sent, and checks that the late
// answer does not replace the newer results.
TEST_F(ChantierPagesTest, AnAnswerToAnEarlierTextIsDropped)
{
    // The answer to "Du" is held until the one to "Dupu" is shown.
    HeldAnswers earlier;
    const FakeBackend::Handler heldEarlier = earlier.hold(FakeResponse::json(200, R"({"data":[{"uuid":"old","display_name":"Ancien"}]})"));
    backend.on("GET", "/g/clients/search", [heldEarlier](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("q")) == QStringLiteral("Du"))
            return heldEarlier(request);
        return FakeResponse::json(200, R"({"data":[{"uuid":"new","display_name":"Dupuis"}]})");
    });
    GestionClientField field(GestionService(), std::nullopt, {});
    field.show();
    auto* search = kit::byKey<QLineEdit>(&field, QStringLiteral("gestion-client-search"));
    search->setText(QStringLiteral("Du"));
    // The first search must have reached the fake before the text changes. Otherwise the new text
    // would fall within the same pause, "Du" would never be sent, and there would be no late
    // answer to drop.
    ASSERT_TRUE(kit::waitUntil([&] { return earlier.waiting() == 1; }));
    search->setText(QStringLiteral("Dupu"));
    ASSERT_TRUE(kit::waitUntil([&] { return field.results().size() == 1; }));
    earlier.release();
    // Waits for the old answer to be given out; without this the final check could run before that
    // answer had a chance to overwrite the list.
    ASSERT_TRUE(kit::waitUntil([&] { return earlier.answered() == 1; }));
    ASSERT_TRUE(searchSettled(field));
    ASSERT_EQ(field.results().size(), 1);
    EXPECT_EQ(GestionClientField::nameOf(field.results()[0]), QStringLiteral("Dupuis"));
}

TEST_F(ChantierPagesTest, TheChipGivesBackAnEmptySearchUnlessLocked)
{
    backend.on("GET", "/g/clients/search", 200, R"({"data":[{"uuid":"u-1","display_name":"Dupont"}]})");
    std::optional<Json> chosen;
    int changes = 0;
    // The callback is written inside the field's own constructor call, so it reaches the field
    // through this pointer, which is set before any click can run it.
    GestionClientField* fieldPointer = nullptr;
    GestionClientField field(GestionService(), std::nullopt, [&](std::optional<Json> client) {
        chosen = client;
        ++changes;
        // The owner hands the choice back to the field, which then shows the chip, or the search
        // again when the choice is empty.
        fieldPointer->setValue(client);
    });
    fieldPointer = &field;
    field.show();
    auto* search = kit::byKey<QLineEdit>(&field, QStringLiteral("gestion-client-search"));
    search->setText(QStringLiteral("Dup"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&field, QStringLiteral("gestion-client-result"), true); }));
    kit::click(kit::byKey(&field, QStringLiteral("gestion-client-result"), true));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(json::text(*chosen, "uuid"), QStringLiteral("u-1"));
    EXPECT_TRUE(kit::byKey(&field, QStringLiteral("gestion-client"), true));
    EXPECT_FALSE(search->isVisible());
    EXPECT_EQ(kit::byKey<QLabel>(&field, QStringLiteral("gestion-client-name"))->text(), QStringLiteral("Dupont"));

    kit::click(kit::byKey(&field, QStringLiteral("gestion-client-remove"), true));
    EXPECT_FALSE(chosen);
    // One call for the choice and one for the removal. The setValue made inside the callback must
    // therefore not call it again, or the count would be higher and the calls could recurse.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(search->isVisible());
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_FALSE(kit::byKey(&field, QStringLiteral("gestion-client-results"), true));

    // The last argument locks the field: the chip is shown for the given client, but without its
    // remove button.
    GestionClientField locked(GestionService(), json::parse(R"({"uuid":"u-2","name":"Martin"})"), {}, true);
    locked.show();
    EXPECT_TRUE(kit::byKey(&locked, QStringLiteral("gestion-client"), true));
    EXPECT_FALSE(kit::byKey(&locked, QStringLiteral("gestion-client-remove"), true));
}

// ---- the creation page

TEST_F(ChantierPagesTest, CreationSendsTheBodyAndClosesWithTheWorkSite)
{
    // The null, the list and the 1.0 are there to be found again in the body sent: the snapshot
    // must carry the client whole, in the same key order, without turning 1.0 into 1.
    backend.on("GET", "/g/clients/search", 200,
               R"({"data":[{"uuid":"u-1","display_name":"Dupont","phone":null,"tags":["vip"],"score":1.0}]})");
    backend.on("POST", "/g/chantiers", 201, R"({"data":{"id":41,"title":"Toiture","status":"en_preparation"}})");
    TiskrelPageStack stack;
    stack.resize(1000, 720);
    auto* root = new QWidget;
    stack.setRoot(root);
    stack.show();
    auto* page = new ChantierCreatePage(GestionService());
    auto result = std::make_shared<std::optional<QVariant>>();
    // The push ends only when the page closes, so it is launched beside the test, and its outcome
    // is left in the shared result that the wait below watches.
    launch(root, keepResult(pushPageForResult(root, page), result));

    kit::byKey<QLineEdit>(page, QStringLiteral("gestion-client-search"))->setText(QStringLiteral("Dup"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, QStringLiteral("gestion-client-result"), true); }));
    kit::click(kit::byKey(page, QStringLiteral("gestion-client-result"), true));
    kit::byKey<QLineEdit>(page, QStringLiteral("chantier-title"))->setText(QStringLiteral("  Toiture "));
    kit::byKey<QLineEdit>(page, QStringLiteral("chantier-reference"))->setText(QStringLiteral(" R-12 "));
    kit::click(kit::byKey(page, QStringLiteral("chantier-save"), true));

    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    const auto sent = backend.requests("POST", "/g/chantiers");
    ASSERT_EQ(sent.size(), 1);
    // The comparison is byte for byte, so key order matters. The title and the reference, typed
    // with spaces around them, must arrive trimmed.
    EXPECT_EQ(sent[0].body, QByteArray(R"({"client_uuid":"u-1","client_snapshot":{"uuid":"u-1","display_name":"Dupont","phone":null,)"
                                       R"("tags":["vip"],"score":1.0},"title":"Toiture","reference":"R-12"})"));
    // The page returns the content of "data", not the envelope around it.
    EXPECT_EQ(json::dump(result->value().value<Json>()), QByteArray(R"({"id":41,"title":"Toiture","status":"en_preparation"})"));
    // Only the root is left, so the creation page has closed itself.
    EXPECT_EQ(stack.count(), 1);
}

// Goes through the ways a save can fail in turn: no client, a title of spaces only, then a refusal
// by the server, after which the form must be usable again.
TEST_F(ChantierPagesTest, CreationRefusesABlankTitleAndSendsOnceWhileSaving)
{
    backend.on("GET", "/g/clients/search", 200, R"({"data":[{"uuid":"u-1","display_name":"Dupont"}]})");
    // The refusal is held at the fake while the button is pressed again.
    HeldAnswers refusal;
    backend.on("POST", "/g/chantiers", refusal.hold(FakeResponse::json(422, R"({"message":"Intitulé déjà pris."})")));
    ChantierCreatePage page{GestionService()};
    page.resize(1000, 720);
    page.show();
    // The button is looked up at each call instead of being kept, and the waits below treat a
    // missing button as a state not yet reached.
    const auto save = [&] { return kit::byKey<QPushButton>(&page, QStringLiteral("chantier-save"), true); };

    // No client yet: refused.
    kit::click(save());
    EXPECT_EQ(snackText(&page), QStringLiteral("Choisis un client et donne un intitulé."));

    kit::byKey<QLineEdit>(&page, QStringLiteral("gestion-client-search"))->setText(QStringLiteral("Dup"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("gestion-client-result"), true); }));
    kit::click(kit::byKey(&page, QStringLiteral("gestion-client-result"), true));
    auto* title = kit::byKey<QLineEdit>(&page, QStringLiteral("chantier-title"));
    title->setText(QStringLiteral("   "));
    kit::click(save());
    kit::settle();
    // Covers both refusals above. Settling first gives a request sent by mistake the time to reach
    // the fake and be counted.
    EXPECT_EQ(backend.count("POST", "/g/chantiers"), 0);

    // A double press while the request runs sends it once; the failure keeps the form.
    title->setText(QStringLiteral("Toiture"));
    kit::click(save());
    // The second press must come while the first request is held, so the test waits for the saving
    // state, and for the disabled button, before clicking again.
    ASSERT_TRUE(kit::waitUntil([&] { return page.isSaving() && save() && !save()->isEnabled(); }));
    kit::click(save());
    refusal.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isSaving(); }));
    EXPECT_EQ(backend.count("POST", "/g/chantiers"), 1);
    EXPECT_EQ(snackText(&page), QStringLiteral("Intitulé déjà pris."));
    EXPECT_EQ(title->text(), QStringLiteral("Toiture"));
    // After the failure the button must work again, or the user could not retry with the text that
    // was kept.
    ASSERT_TRUE(kit::waitUntil([&] { return save() && save()->isEnabled(); }));
}

// ---- the list page

class ChantiersPageTest : public ChantierPagesTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before any answer is registered on the backend it provides.
        ChantierPagesTest::SetUp();
        // The second row is deliberately poor: its id is a text, it has no title or amounts, and
        // its status is one the page has no label for, so the raw word "archive" is shown.
        backend.on("GET", "/g/chantiers", 200,
                   R"({"data":[{"id":3,"title":"Toiture","reference":"R-3","status":"en_cours","client_snapshot":{"display_name":"Dupont"},)"
                   R"("accepted_quotes_total_minor":1250000,"issued_invoices_total_minor":50000},{"id":"4","status":"archive"}],"meta":{"last_page":1,"total":2}})");
        backend.on("GET", "/g/chantiers/3", 200, R"({"data":{"id":3,"title":"Toiture","status":"en_cours"}})");
    }

    QList<RecordedRequest> lists() const { return backend.requests("GET", "/g/chantiers"); }
    // Takes the number of list requests made so far and waits for exactly one more, which the
    // caller then reads at that index. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    void apply(ChantiersPage& page, int before)
    {
        kit::click(kit::byKey(&page, QStringLiteral("filters-apply")));
        ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == before + 1; }));
    }
};

TEST_F(ChantiersPageTest, FiltersAskOnlyOnFiltrer)
{
    ChantiersPage page;
    page.resize(1100, 720);
    page.show();
    // The request is recorded before its rows are shown, so both are waited for.
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 1 && page.list()->model()->rowCount() == 2; }));
    EXPECT_EQ(lists()[0].queryValue(QStringLiteral("active")), QStringLiteral("1"));
    EXPECT_FALSE(sentParam(lists()[0], "status"));
    EXPECT_EQ(lists()[0].queryValue(QStringLiteral("page")), QStringLiteral("1"));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("2 chantiers")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("R-3 · Dupont · En cours")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("archive")));
    // Amounts arrive in hundredths: 1250000 is shown as 12 500,00 and 50000 as 500,00. The
    // separators are a narrow no-break space for thousands and a no-break space before the euro
    // sign, and a plain space would not match.
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("12\u202f500,00\u00a0€")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("facturé 500,00\u00a0€")));

    auto* status = kit::byKey<QComboBox>(&page, QStringLiteral("chantiers-status"));
    auto* search = kit::byKey<QLineEdit>(&page, QStringLiteral("chantiers-search"));
    status->setCurrentIndex(1); // "Tous"
    search->setText(QStringLiteral("   "));
    // Gives a filter that asks too early the time to send its request, which the count would then
    // show.
    kit::settle(10);
    EXPECT_EQ(lists().size(), 1);
    apply(page, 1);
    // "Tous" drops both parameters, and a search of spaces only is left out instead of being sent
    // empty.
    EXPECT_FALSE(sentParam(lists()[1], "status"));
    EXPECT_FALSE(sentParam(lists()[1], "active"));
    EXPECT_FALSE(sentParam(lists()[1], "q"));

    status->setCurrentIndex(status->findData(QStringLiteral("termine")));
    search->setText(QStringLiteral(" toit "));
    apply(page, 2);
    EXPECT_EQ(lists()[2].queryValue(QStringLiteral("status")), QStringLiteral("termine"));
    // A chosen status takes the place of the active flag; the two are not sent together.
    EXPECT_FALSE(sentParam(lists()[2], "active"));
    EXPECT_EQ(lists()[2].queryValue(QStringLiteral("q")), QStringLiteral("toit"));
}

// French keeps the singular for zero as well as for one.
TEST(ChantiersCount, SingularBelowTwo)
{
    EXPECT_EQ(ChantiersPage::countLabel(0), QStringLiteral("0 chantier"));
    EXPECT_EQ(ChantiersPage::countLabel(1), QStringLiteral("1 chantier"));
    EXPECT_EQ(ChantiersPage::countLabel(2), QStringLiteral("2 chantiers"));
}

TEST_F(ChantiersPageTest, ReturningFromADetailReloadsFromPageOne)
{
    TiskrelPageStack stack;
    stack.resize(1100, 720);
    auto* page = new ChantiersPage;
    stack.setRoot(page);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page->list()->model()->rowCount() == 2; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, QStringLiteral("chantier-card"), true); }));
    // The card opened must be that of work site 3, the one whose detail has an answer here.
    kit::click(kit::byKey(page, QStringLiteral("chantier-card"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2 && backend.count("GET", "/g/chantiers/3") == 1; }));
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2; }));
    // The reload starts over at the first page instead of going on from where the list was.
    EXPECT_EQ(lists()[1].queryValue(QStringLiteral("page")), QStringLiteral("1"));
}

TEST_F(ChantiersPageTest, TheCreateFlagOpensTheCreationPageOnce)
{
    TiskrelPageStack stack;
    stack.resize(1100, 720);
    auto* page = new ChantiersPage(true);
    stack.setRoot(page);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2 && qobject_cast<ChantierCreatePage*>(stack.top()); }));
    stack.pop();
    // The list is on top again after the pop. If the flag were still in force, the creation page
    // would come back during this wait and the count would be 2.
    kit::settle(10);
    EXPECT_EQ(stack.count(), 1);
}

// ---- the detail page

TEST_F(ChantierPagesTest, DetailShowsMarginsAndLinkedRecords)
{
    // The answer mixes the shapes a linked list may take: wrapped in "data", plain, empty and
    // absent. The "x" among the quotes is not an object and must give no row, so three labels are
    // expected below.
    backend.on("GET", "/g/chantiers/9", 200, R"({"data":{"id":9,"status":"en_cours",)"
                                            R"("quotes":{"data":[{"document_number":"D-1","document_date":"2025-03-04","total_minor":12000,"status":"accepted"},"x"]},)"
                                            R"("invoices":[{"title":null,"address":"","total_amount_minor":500}],)"
                                            R"("delivery_notes":[],"interventions":[{"scheduled_at":"2025-03-05"}]}})");
    ChantierDetailPage page(QStringLiteral("9"), GestionService());
    page.resize(1000, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.chantier().has_value(); }));
    kit::settle();
    const QList<GestionInfoRow*> margins = page.findChildren<GestionInfoRow*>();
    // The answer holds no margin figures, yet all six rows must be there, each reading zero
    // instead of being left out or blank.
    ASSERT_EQ(margins.size(), 6);
    for (GestionInfoRow* row : margins)
        EXPECT_EQ(row->valueWidget()->text(), QStringLiteral("0,00\u00a0€"));
    EXPECT_TRUE(margins[2]->emphasis());
    EXPECT_TRUE(margins[4]->emphasis());
    EXPECT_FALSE(margins[0]->emphasis());
    // Fallback texts for the title and the client that the answer lacks.
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Chantier")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Client non renseigné")));

    QStringList labels;
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("chantier-linked-label")))
        labels << label->text();
    // The "data" list, the empty address that counts as present, the record with no label field.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("D-1"), QString(), QStringLiteral("Brouillon")}));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Devis")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("04/03/2025")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("120,00\u00a0€")));
    // An empty list and an absent one both leave out their heading.
    EXPECT_FALSE(kit::byText(&page, QStringLiteral("Bons de livraison")));
    EXPECT_FALSE(kit::byText(&page, QStringLiteral("Achats fournisseurs")));
}

TEST_F(ChantierPagesTest, DetailShowsTheLinkedEmailsOfTheWorkSite)
{
    std::vector<LinkedEmailsRequest> asked;
    // The factory is set through a free function and keeps a reference to the local list above, so
    // it must be removed before the test returns; a later call would write to a destroyed vector.
    setLinkedEmailsFactory([&](const LinkedEmailsRequest& request, QWidget* parent) -> QWidget* {
        asked.push_back(request);
        auto* block = new QLabel(QStringLiteral("bloc des e-mails"), parent);
        block->setObjectName(QStringLiteral("linked-emails"));
        return block;
    });
    backend.on("GET", "/g/chantiers/9", 200, R"({"data":{"id":9,"status":"en_cours"}})");
    {
        ChantierDetailPage page(QStringLiteral("9"), GestionService());
        page.resize(1000, 900);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.chantier().has_value(); }));
        kit::settle();
        EXPECT_TRUE(kit::byKey(&page, QStringLiteral("linked-emails"), true));
    }
    setLinkedEmailsFactory({});
    // One request per page: loading the work site must not ask for the block a second time.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].targetType, "chantier");
    EXPECT_EQ(asked[0].targetId, "9");
    EXPECT_EQ(asked[0].title, "E-mails");
    EXPECT_FALSE(asked[0].flat);
    EXPECT_TRUE(asked[0].canCopyAttachments);
    EXPECT_FALSE(asked[0].onAttachmentCopied);
}

TEST_F(ChantierPagesTest, StatusChangeSendsThenReloads)
{
    backend.on("GET", "/g/chantiers/5", 200, R"({"data":{"id":5,"title":"Cuisine","status":"en_cours"}})");
    // The answers are used in order: the first change is accepted, the second refused.
    backend.onSequence("PUT", "/g/chantiers/5", {FakeResponse::json(200, R"({"data":{}})"), FakeResponse::json(500, R"({"message":"Refusé."})")});
    ChantierDetailPage page(QStringLiteral("5"), GestionService());
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.chantier().has_value(); }));
    const auto choose = [&](const QString& value) {
        kit::click(kit::byKey(&page, QStringLiteral("chantier-status"), true));
        QPushButton* option = nullptr;
        // The condition also stores the button it finds. EXPECT does not leave the lambda when the
        // wait fails, hence the null test before the click.
        EXPECT_TRUE(kit::waitUntil([&] { return (option = kit::byKey<QPushButton>(page.window(), QStringLiteral("choice-") + value, true)); }));
        if (option)
            kit::click(option);
    };

    // The current status is in heavy type; choosing it sends nothing.
    kit::click(kit::byKey(&page, QStringLiteral("chantier-status"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("choice-en_cours"), true); }));
    EXPECT_TRUE(kit::byKey(page.window(), QStringLiteral("choice-en_cours"))->font().bold());
    EXPECT_FALSE(kit::byKey(page.window(), QStringLiteral("choice-termine"))->font().bold());
    kit::click(kit::byKey(page.window(), QStringLiteral("choice-en_cours"), true));
    kit::settle(10);
    EXPECT_EQ(backend.count("PUT", "/g/chantiers/5"), 0);
    EXPECT_EQ(backend.count("GET", "/g/chantiers/5"), 1);

    choose(QStringLiteral("termine"));
    // The second GET is counted as soon as it arrives, before its answer is shown, so the page
    // must also have finished loading before the next choice.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/chantiers/5") == 2 && !page.isLoading(); }));
    EXPECT_EQ(backend.requests("PUT", "/g/chantiers/5")[0].body, QByteArray(R"({"status":"termine"})"));

    choose(QStringLiteral("cloture"));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(&page) == QStringLiteral("Refusé."); }));
    // A refused change does not reload: the count stays at the first load plus the reload after
    // "termine", and the page keeps its content.
    EXPECT_EQ(backend.count("GET", "/g/chantiers/5"), 2);
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Cuisine")));
}

TEST_F(ChantierPagesTest, DetailFailureOffersARetry)
{
    // The first load fails and the second succeeds, so the title can appear only if the retry
    // button really asks again.
    backend.onSequence("GET", "/g/chantiers/6", {FakeResponse::json(500, R"({"message":"Panne."})"),
                                                 FakeResponse::json(200, R"({"data":{"id":6,"title":"Salle de bain","status":"termine"}})")});
    ChantierDetailPage page(QStringLiteral("6"), GestionService());
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Panne.")); }));
    kit::click(kit::byText(&page, QStringLiteral("Réessayer")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Salle de bain")); }));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Terminé")));
}

} // namespace
