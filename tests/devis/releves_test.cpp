/*
 * Checks how survey JSON becomes text, and how the list, the survey's detail page and the pages
 * opened from it hand over to one another. The plain tests run static readers over tables of JSON
 * and expected text. The others show real pages against a fake backend, whose recorded requests
 * prove what was asked, sent and fetched again. Answers arrive through the event loop, so these
 * tests wait for a widget or a request count before they go on. Page stacks are local to each test
 * and are gone before the fixture checks that no request is left.
 */
#include "core/config/app_config.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/paged_list.h"
#include "core/widgets/workspace.h"
#include "devis/devis_page.h"
#include "devis/pv_design_page.h"
#include "devis/releve_detail_page.h"
#include "devis/releve_format.h"
#include "devis/releves_page.h"
#include "devis/survey_office_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(ReleveTexts, Readers)
{
    EXPECT_EQ(RelevesPage::countLabel(1), QStringLiteral("1 relevé"));
    EXPECT_EQ(RelevesPage::countLabel(2), QStringLiteral("2 relevés"));
    // Zero takes the singular, as French does; the plural starts at 2.
    EXPECT_EQ(RelevesPage::countLabel(0), QStringLiteral("0 relevé"));

    // French wins, then Dutch before English. A French entry that is present but null gives empty
    // text and does not fall through to Dutch, unlike a missing one. Plain strings and numbers are
    // accepted in place of the language object, and text is trimmed.
    const std::pair<const char*, const char*> translated[] = {
        {R"({"fr":" Cuisine ","nl":"Keuken"})", "Cuisine"}, {R"({"nl":"Keuken","en":"Kitchen"})", "Keuken"},
        {R"({"fr":null,"nl":"Keuken"})", ""},        {R"({})", ""},
        {R"(" Salon ")", "Salon"},                          {R"(null)", ""},
        {R"(12)", "12"},
    };
    for (const auto& [value, text] : translated)
        EXPECT_EQ(releve::_translated(json::parse(value)), QString::fromUtf8(text)) << value;

    // Whole values drop their decimals, others get two with a comma: 2.0 gives "2", 1.5 gives
    // "1,50". Numbers sent as text count as numbers; null and unreadable text give "0". The double
    // nearest to 2.005 lies slightly below it, so rounding the raw binary value would give "2,00"
    // where "2,01" is expected.
    const std::pair<const char*, const char*> quantities[] = {
        {"1.5", "1,50"}, {"\"3\"", "3"}, {"null", "0"}, {"\"1.333\"", "1,33"}, {"2", "2"}, {"2.0", "2"},
        {"\"abc\"", "0"}, {"2.005", "2,01"}, {"-0.5", "-0,50"},
    };
    for (const auto& [value, text] : quantities)
        EXPECT_EQ(releve::_quantity(json::parse(value)), QString::fromUtf8(text)) << value;

    // The rows go from complete to malformed. A blank display name yields to the next name, and a
    // trade without a name leaves the type alone, without the "›" separator. Numbers are turned
    // into text, as with client 7 and document 42. A string where an object is expected gives
    // empty texts, not an error.
    const struct {
        const char* survey;
        const char* client;
        const char* type;
        const char* number;
    } surveys[] = {
        {R"({"document":{"document_number":"R-1","client_snapshot":{"display_name":" ","name":" Café "}},
             "type":{"name":{"fr":"Conformité"},"trade":{"name":{"fr":"Électricité"}}}})", "Café", "Électricité › Conformité", "R-1"},
        {R"({"type":{"name":{"nl":"Terras"},"trade":{}}})", "", "Terras", ""},
        {R"({"document":{"document_number":42,"client_snapshot":{"nom":7}},"type":"x"})", "7", "", "42"},
        {R"({"document":"x"})", "", "", ""},
    };
    for (const auto& s : surveys) {
        const Json survey = json::parse(s.survey);
        EXPECT_EQ(releveClientName(survey), QString::fromUtf8(s.client)) << s.survey;
        EXPECT_EQ(releveTypeName(survey), QString::fromUtf8(s.type)) << s.survey;
        EXPECT_EQ(releve::_documentNumber(survey), QString::fromUtf8(s.number)) << s.survey;
    }
    EXPECT_EQ(releve::stepLabel(QStringLiteral("ready_for_pricing")), QStringLiteral("Prêt à chiffrer"));
    // An unknown step reads as a field draft, never as an empty label.
    EXPECT_EQ(releve::stepLabel(QStringLiteral("autre")), QStringLiteral("Brouillon terrain"));
}

TEST(ReleveTexts, RoomsAndTaxRules)
{
    // Only objects count as equipment: three objects and a 5 make "3 équipements". The options
    // mark needs a real true; the text "true" does not bring it.
    const std::pair<const char*, const char*> rooms[] = {
        {R"({"equipment":[]})", "0 équipement"},
        {R"({"is_options":true,"equipment":[{},{},{},5]})", "3 équipements · Options"},
        {R"({"is_options":"true","equipment":[{}]})", "1 équipement"},
    };
    for (const auto& [room, subtitle] : rooms)
        EXPECT_EQ(ReleveDetailPage::roomSubtitle(json::parse(room)), QString::fromUtf8(subtitle)) << room;
    // A custom name that is not blank wins and keeps its spaces. A blank one yields to the
    // reference item, whose name may be plain or by language, and "Pièce" is the last resort.
    EXPECT_EQ(ReleveDetailPage::roomTitle(json::parse(R"({"custom_name":" Hall ","reference_item":{"name":"Entrée"}})")), QStringLiteral(" Hall "));
    EXPECT_EQ(ReleveDetailPage::roomTitle(json::parse(R"({"custom_name":"  ","reference_item":{"name":{"fr":"Entrée"}}})")), QStringLiteral("Entrée"));
    EXPECT_EQ(ReleveDetailPage::roomTitle(json::parse(R"({})")), QStringLiteral("Pièce"));

    // The first rule whose rate equals 21 is chosen, else the first of the list. "21.00" as text
    // matches and 20.99 does not. An unreadable "x" is passed over, and of two rules at 21 the
    // earlier wins. "21,0" with a comma is no match, so the last row falls back to "a".
    const std::pair<const char*, const char*> rules[] = {
        {R"([{"id":"a","rate":6},{"id":"b","rate":12},{"id":"c","rate":21}])", "c"},
        {R"([{"id":"a","rate":6},{"id":"b","rate":12}])", "a"},
        {R"([{"id":"a","rate":20.99},{"id":"b","rate":"21.00"}])", "b"},
        {R"([{"id":"a","rate":"x"},{"id":"b","rate":21.0},{"id":"c","rate":21}])", "b"},
        {R"([{"id":"a"},{"id":"b","rate":"21,0"}])", "a"},
    };
    for (const auto& [list, chosen] : rules) {
        QList<Json> items;
        for (const Json& rule : json::parse(list))
            items.append(rule);
        const std::optional<Json> rule = ReleveDetailPage::chooseTaxRule(items);
        // Stops here on an empty optional, since the next line dereferences it.
        ASSERT_TRUE(rule) << list;
        EXPECT_EQ(json::text(*rule, "id"), QString::fromLatin1(chosen)) << list;
    }
    // No rules, no choice: AQuoteNeedsATaxRule shows what the page does with that.
    EXPECT_FALSE(ReleveDetailPage::chooseTaxRule({}));
}

// The survey most page tests share. Its step and type key bring both the quote and the
// photovoltaic buttons. Of the three photos only the two objects count, so "2" is expected. The
// blank access text and the null internal notes must leave no section behind. The quantities 1.5,
// "3" and null show as × 1,50, × 3 and × 0.
const char* kReady = R"({"data":{"id":301,"title":"Relevé cuisine","workflow_status":"ready_for_pricing","surveyed_at":"2026-12-08",
  "document":{"document_number":"REL-1","client_snapshot":{"display_name":"Café du Marché"}},
  "type":{"key":"photovoltaique","name":{"fr":"Photovoltaïque"}},"photos":[{},{},"x"],
  "general_notes":"Toit plat","access_constraints":"  ","internal_notes":null,
  "rooms":[{"custom_name":"Cuisine","is_options":true,"equipment":[{"designation":"Four","quantity":1.5},
    {"reference_item":{"name":{"fr":"Prise"}},"quantity":"3"},{"designation":"Câble","quantity":null}]},
    {"reference_item":{"name":"Réserve"},"equipment":[]}]}})";

class ReleveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base address ends in a slash here, yet the tests expect paths such as /g/surveys, so
        // joining must not double it.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        // Checked before the configuration goes, and after the test body has destroyed its pages,
        // so a request that outlived its page is noticed.
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Puts an empty page underneath, so the survey is not the lowest page and can be replaced or
    // popped. The page returned is still loading: callers wait for one of its widgets before using
    // it. Called twice on one stack, it adds a second pair on top.
    ReleveDetailPage* openDetail(TiskrelPageStack& stack, const QString& id = QStringLiteral("301"))
    {
        stack.push(new QWidget);
        auto* page = new ReleveDetailPage(id);
        stack.push(page);
        stack.resize(900, 900);
        stack.show();
        return page;
    }

    // Gives null when no such button is found; the tests use that both to wait for a button and to
    // assert that one is not offered.
    static QPushButton* button(QWidget* root, const char* key) { return kit::byKey<QPushButton>(root, QString::fromLatin1(key), true); }
    static QWidget* office(QWidget* root) { return kit::byKey(root, QStringLiteral("releve-office"), true); }

    FakeBackend backend;
    TestSession session;
    HeldAnswers held;
};

TEST_F(ReleveTest, TheListCountsAndRestartsAfterFiltrer)
{
    // The step in the query decides the answer, so the same address serves the full and the
    // filtered list. The total comes once inside "meta" and once at the top level, and both places
    // must be read.
    backend.on("GET", "/g/surveys", [](const RecordedRequest& request) {
        const bool one = !request.queryValue(QStringLiteral("workflow_status")).isEmpty();
        return FakeResponse::json(200, one ? R"({"data":[{"id":1,"title":null,"workflow_status":"ready_for_pricing"}],"meta":{"total":1}})"
                                           : R"({"data":[{"id":1,"title":"A","surveyed_at":"2026-12-08T10:00:00"},{"id":2,"title":"B",)"
                                             R"("document":{"document_number":"R-2","client_snapshot":{"display_name":"Dupont"}}}],"total":2})");
    });
    TiskrelPageStack stack;
    auto* page = new RelevesPage;
    stack.push(page);
    stack.resize(1000, 800);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("2 relevés")); }));
    // The number in the name is the list's generation: filtering builds a new list, so it becomes
    // "releves-1" further down.
    EXPECT_EQ(page->list()->objectName(), QStringLiteral("releves-0"));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("08/12/2026")));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Dupont · R-2")));
    EXPECT_EQ(kit::byKey(page, QStringLiteral("releves-search"))->width(), 360);
    EXPECT_EQ(kit::byKey(page, QStringLiteral("releve-step"))->width(), 220);

    kit::byKey<QLineEdit>(page, QStringLiteral("releves-search"))->setText(QStringLiteral(" cuisine "));
    auto* step = kit::byKey<QComboBox>(page, QStringLiteral("releve-step"));
    step->setCurrentIndex(3);
    kit::settle();
    // Neither typing nor choosing a step may send a request. Settling gives a stray one time to
    // show; the count stays at the first load until the filter button is pressed.
    EXPECT_EQ(backend.count("GET", "/g/surveys"), 1);
    kit::click(kit::byKey(page, QStringLiteral("filters-apply"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("1 relevé")); }));
    EXPECT_EQ(page->list()->objectName(), QStringLiteral("releves-1"));
    // The search text is sent without its outer spaces, index 3 of the step box stands for
    // ready_for_pricing, and paging starts again at 1.
    EXPECT_EQ(backend.requests("GET", "/g/surveys").last().target,
              QStringLiteral("/g/surveys?q=cuisine&workflow_status=ready_for_pricing&page=1&per_page=30"));
    // This row's title is null, so the generic title takes its place.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Relevé")));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Prêt à chiffrer")));

    stack.resize(600, 800);
    // Narrow, the step field gives up its 220 pixels and fills the body less 56: a body 600 wide
    // would make it 544. Waited for, because the new layout may come after the resize.
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page, QStringLiteral("releve-step"))->width() == page->body()->width() - 32 - 24; }));
}

TEST_F(ReleveTest, TheDetailShowsTheSurvey)
{
    backend.on("GET", "/g/surveys/301", 200, kReady);
    TiskrelPageStack stack;
    ReleveDetailPage* page = openDetail(stack);
    // The buttons come with the loaded survey, so finding this one means the answer has been
    // shown.
    ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-create-quote"); }));
    for (const char* text : {"Relevé cuisine", "Café du Marché", "Photovoltaïque", "REL-1", "08/12/2026", "2", "Toit plat", "Notes",
                             "3 équipements · Options", "0 équipement", "× 1,50", "× 3", "× 0", "Prise", "Réserve"})
        EXPECT_TRUE(kit::byText(page, QString::fromUtf8(text), false)) << text;
    // The access text is blank, the internal notes are null and the wished works are absent from
    // the answer: none of the three may leave a heading.
    EXPECT_FALSE(kit::byText(page, QStringLiteral("Accès"), false));
    EXPECT_FALSE(kit::byText(page, QStringLiteral("Notes internes"), false));
    EXPECT_FALSE(kit::byText(page, QStringLiteral("Travaux souhaités"), false));
    // What the cards hold keeps clear of their edges.
    for (const char* key : {"releve-summary", "releve-note-general_notes"}) {
        auto* card = kit::byKey<TiskrelWorkspaceCard>(page, QString::fromLatin1(key), true);
        ASSERT_TRUE(card) << key;
        // Labels may sit deep inside the card, so their corners are mapped to it before measuring.
        // Hidden labels are passed over, as their geometry need not be laid out.
        const QRect frame = card->card()->rect();
        for (QLabel* label : card->card()->findChildren<QLabel*>()) {
            if (!label->isVisible())
                continue;
            const QRect at(label->mapTo(card->card(), QPoint(0, 0)), label->size());
            EXPECT_GE(at.left() - frame.left(), 12) << key << " " << label->text().toStdString();
            EXPECT_GE(at.top() - frame.top(), 12) << key << " " << label->text().toStdString();
            EXPECT_GE(frame.bottom() - at.bottom(), 12) << key << " " << label->text().toStdString();
        }
    }
    // The actions in their order.
    const QList<QWidget*> order{button(page, "releve-create-quote"), button(page, "releve-duplicate"), button(page, "releve-pv-design")};
    // A missing button would be null and is dereferenced just below. Positions are compared in the
    // page's coordinates, whatever the buttons' own parents are.
    ASSERT_FALSE(order.contains(nullptr));
    EXPECT_LT(order[0]->mapTo(page, QPoint()).x(), order[1]->mapTo(page, QPoint()).x());
    EXPECT_LT(order[1]->mapTo(page, QPoint()).x(), order[2]->mapTo(page, QPoint()).x());

    // Rooms with equipment start open; a tap folds them.
    const QList<QWidget*> rooms = page->findChildren<QWidget*>(QStringLiteral("releve-room"));
    // Guards the indexing below. The first room is the one with three items, the second has none
    // and so starts folded.
    ASSERT_EQ(rooms.size(), 2);
    EXPECT_TRUE(rooms[0]->property("expanded").toBool());
    EXPECT_FALSE(rooms[1]->property("expanded").toBool());
    kit::click(kit::byKey(rooms[0], QStringLiteral("releve-room-header")));
    EXPECT_FALSE(rooms[0]->property("expanded").toBool());
    EXPECT_FALSE(kit::byText(rooms[0], QStringLiteral("Four")));

    // The office preparation: the survey is fetched again once it closes.
    kit::click(office(page));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("survey-office-page"), true); }));
    EXPECT_EQ(kit::byKey<SurveyOfficePage>(&stack, QStringLiteral("survey-office-page"))->surveyId(), QStringLiteral("301"));
    // Only the arrival of the office page's own request matters here; this test registers no
    // answer for it.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/surveys/301/workspace") == 1; }));
    stack.pop();
    // Two fetches: the first load and the one after the office page closed. The count rises when
    // the request arrives, before the page shows the answer, so the button is awaited as well; the
    // next click needs it.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/surveys/301") == 2 && button(page, "releve-duplicate"); }));

    // The photovoltaic design, a full page of this area; the survey again once it closes.
    backend.on("GET", "/g/surveys/301/pv-design", 200, R"({"data":{}})");
    // The design's answer is registered just above, before this click, because the wizard asks for
    // it on opening. An empty data object is enough for the form to count as loaded.
    kit::click(button(page, "releve-pv-design"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("pv-design-page"), true); }));
    auto* wizard = kit::byKey<PvDesignPage>(&stack, QStringLiteral("pv-design-page"));
    EXPECT_EQ(wizard->surveyId(), QStringLiteral("301"));
    EXPECT_FALSE(wizard->isEmbedded());
    ASSERT_TRUE(kit::waitUntil([&] { return wizard->form().isLoaded(); }));
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/surveys/301") == 3 && button(page, "releve-duplicate"); }));
}

TEST_F(ReleveTest, OtherStepsAndTypesOfferLess)
{
    // This answer comes without the "data" wrapper and must be read all the same. Its step is not
    // ready for pricing, and its type key differs from "photovoltaique" by case and accent, so
    // neither button is offered.
    backend.on("GET", "/g/surveys/302", 200, R"({"id":302,"workflow_status":"office_review","type":{"key":"Photovoltaïque"}})");
    backend.on("GET", "/g/surveys/303", 500, R"({"message":"Relevé indisponible."})");
    TiskrelPageStack stack;
    ReleveDetailPage* page = openDetail(stack, QStringLiteral("302"));
    ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-duplicate"); }));
    EXPECT_FALSE(button(page, "releve-create-quote"));
    EXPECT_FALSE(button(page, "releve-pv-design"));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Aucune pièce relevée.")));
    // No document: "—" for the client and the number.
    int dashes = 0;
    for (QLabel* label : page->findChildren<QLabel*>())
        dashes += label->text() == QStringLiteral("—");
    // A lower bound, so that a further empty field showing a dash does not break the test.
    EXPECT_GE(dashes, 3);

    // Opened above the first survey on the same stack. The server's message is shown as it came,
    // and the retry must ask again. The second answer fails too, so the request count is the
    // proof.
    ReleveDetailPage* failing = openDetail(stack, QStringLiteral("303"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(failing, QStringLiteral("Relevé indisponible.")); }));
    kit::click(kit::byText(failing, QStringLiteral("Réessayer")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/surveys/303") == 2; }));
}

TEST_F(ReleveTest, BusyActionsAndAFailure)
{
    backend.on("GET", "/g/surveys/301", 200, kReady);
    // The answer is held back until release(), which keeps the page busy long enough to look at
    // it. Once let go, it is a failure.
    backend.on("POST", "/g/surveys/301/duplicate", held.hold(FakeResponse::json(500, R"({"message":"Copie refusée."})")));
    TiskrelPageStack stack;
    ReleveDetailPage* page = openDetail(stack);
    ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-duplicate"); }));
    kit::click(button(page, "releve-duplicate"));
    // The request has reached the backend and is unanswered, so the page is surely in its busy
    // state for the checks below.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    for (const char* key : {"releve-create-quote", "releve-duplicate", "releve-pv-design"})
        EXPECT_FALSE(button(page, key)->isEnabled()) << key;
    // The office preparation stays open to the user while another action runs.
    EXPECT_TRUE(office(page)->isEnabled());
    held.release();
    // A failed copy must free the buttons again; staying disabled would leave the survey unusable
    // until it is reopened.
    ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-duplicate")->isEnabled(); }));
    for (const char* key : {"releve-create-quote", "releve-pv-design"})
        EXPECT_TRUE(button(page, key)->isEnabled()) << key;
    // Looked up from the window, not the page, because the message bar need not be a child of the
    // page that raised it.
    auto* snack = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"));
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->text(), QStringLiteral("Copie refusée."));
}

TEST_F(ReleveTest, AQuoteNeedsATaxRule)
{
    backend.on("GET", "/g/surveys/301", 200, kReady);
    // The first click gets an empty list, the second gets three rules. The second can succeed only
    // if the page asks for the rules again instead of keeping the empty answer.
    backend.onSequence("GET", "/g/tax-rules",
                       {FakeResponse::json(200, R"({"data":[]})"),
                        FakeResponse::json(200, R"({"data":[{"id":"r6","rate":6},{"id":"r12","rate":"12"},{"id":"r21","rate":"21.00"}]})")});
    backend.on("POST", "/g/surveys/301/convert-to-quote", 201, R"({"data":{"id":9,"document_number":"DEV-2026-0109"}})");
    backend.on("GET", "/g/quotes", 200, R"({"data":[],"meta":{"total":0}})");
    TiskrelPageStack stack;
    ReleveDetailPage* page = openDetail(stack);
    ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-create-quote"); }));
    kit::click(button(page, "releve-create-quote"));
    // The bar may not exist before the first message, hence the null check inside the wait.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* snack = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"));
        return snack && snack->text() == QStringLiteral("Aucune règle de TVA disponible dans Gestion.");
    }));
    // The second click must wait for this, since a disabled button ignores clicks.
    ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-create-quote")->isEnabled(); }));
    EXPECT_EQ(backend.count("POST", "/g/surveys/301/convert-to-quote"), 0);

    kit::click(button(page, "releve-create-quote"));
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<DevisPage*>(stack.top()); }));
    // The body is compared byte for byte: the rule at 21 is sent, though it is last in the list
    // and its rate is text.
    EXPECT_EQ(backend.requests("POST", "/g/surveys/301/convert-to-quote").at(0).body, QByteArray(R"({"tax_rule_uuid":"r21"})"));
    auto* snack = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"));
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->text(), QStringLiteral("Devis DEV-2026-0109 créé."));
    // The quotes open filtered on the new number; the survey is fetched again once they close.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/quotes") == 1; }));
    EXPECT_EQ(backend.requests("GET", "/g/quotes").at(0).queryValue(QStringLiteral("q")), QStringLiteral("DEV-2026-0109"));
    // Taken as a starting point, so the check below counts just the fetch that closing the quotes
    // causes, whatever came before.
    const int fetched = backend.count("GET", "/g/surveys/301");
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/surveys/301") == fetched + 1; }));
}

TEST_F(ReleveTest, TheCopyTakesThePlaceOfTheSurvey)
{
    backend.on("GET", "/g/surveys", 200, R"({"data":[{"id":301,"title":"Relevé cuisine"}],"meta":{"total":1}})");
    backend.on("GET", "/g/surveys/301", 200, kReady);
    // The raw string needs the j delimiter: the title ends in a bracket followed by a quote, which
    // would close a plain R"( string early.
    backend.on("GET", "/g/surveys/302", 200, R"j({"data":{"id":302,"title":"Relevé cuisine (copie)","workflow_status":"field_draft"}})j");
    backend.on("POST", "/g/surveys/301/duplicate", 201, R"({"data":{"id":302}})");
    TiskrelPageStack stack;
    auto* list = new RelevesPage;
    stack.push(list);
    stack.resize(1000, 800);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(list, QStringLiteral("Relevé cuisine")); }));
    // The click goes to the label's parent, the widget that holds the row's text.
    kit::click(kit::byText(list, QStringLiteral("Relevé cuisine"))->parentWidget());
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<ReleveDetailPage*>(stack.top()) && button(stack.top(), "releve-duplicate"); }));
    kit::click(button(stack.top(), "releve-duplicate"));
    // The type of the top page is not enough, since the original is a detail page too. The id and
    // the new title tell the copy apart, and show that it has loaded.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* copy = qobject_cast<ReleveDetailPage*>(stack.top());
        return copy && copy->surveyId() == QStringLiteral("302") && kit::byText(copy, QStringLiteral("Relevé cuisine (copie)"));
    }));
    // The list and the copy. A copy opened above the original would make three.
    EXPECT_EQ(stack.count(), 2);
    // Back leads to the list, loaded again.
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return stack.top() == list && backend.count("GET", "/g/surveys") == 2; }));
    // One rebuild since the start, so the list was reloaded once and not merely shown again.
    EXPECT_EQ(list->generation(), 1);
    // Lets the second load finish before the stack is destroyed at the end of the test.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(list, QStringLiteral("1 relevé")); }));
}

TEST_F(ReleveTest, WithNothingToReplaceTheCopyOpensAboveAndTheWindowStays)
{
    backend.on("GET", "/g/surveys/301", 200, kReady);
    backend.on("GET", "/g/surveys/302", 200, R"j({"data":{"id":302,"title":"Relevé cuisine (copie)","workflow_status":"field_draft"}})j");
    backend.on("POST", "/g/surveys/301/duplicate", 201, R"({"data":{"id":302}})");
    // Finds the visible copy below a widget, or null. The cast gives both returns the same type,
    // which a lambda without a declared return type requires.
    const auto copyShown = [](QWidget* root) {
        for (auto* copy : root->findChildren<ReleveDetailPage*>())
            if (copy->surveyId() == QStringLiteral("302") && copy->isVisible())
                return copy;
        return static_cast<ReleveDetailPage*>(nullptr);
    };
    // The survey alone on its navigator.
    {
        TiskrelPageStack stack;
        auto* page = new ReleveDetailPage(QStringLiteral("301"));
        stack.push(page);
        stack.resize(900, 900);
        stack.show();
        ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-duplicate"); }));
        kit::click(button(page, "releve-duplicate"));
        // With no page beneath the survey, replacing it is not expected: the copy is added and the
        // count goes from 1 to 2.
        ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2 && copyShown(&stack); }));
        EXPECT_TRUE(stack.isVisible());
        stack.pop();
        // The original is still there after going back, and its button works again, so the
        // finished action did not leave it busy.
        ASSERT_TRUE(kit::waitUntil([&] { return stack.top() == page && button(page, "releve-duplicate")->isEnabled(); }));
    }
    // The first stack was destroyed with its block. Its requests must be over before the second
    // case asks for the same addresses.
    ASSERT_TRUE(kit::requestsEnded());
    // No navigator at all: the window holding the survey is not closed.
    {
        QWidget window;
        auto* page = new ReleveDetailPage(QStringLiteral("301"), std::nullopt, std::nullopt);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        window.resize(900, 900);
        window.show();
        ASSERT_TRUE(kit::waitUntil([&] { return button(page, "releve-duplicate"); }));
        kit::click(button(page, "releve-duplicate"));
        ReleveDetailPage* copy = nullptr;
        // Without a stack the copy opens as a window of its own, so it is searched for among the
        // application's top-level widgets. Requiring its title as well waits for its load to
        // finish.
        ASSERT_TRUE(kit::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<ReleveDetailPage*>(top); shown && shown->isVisible() && shown->surveyId() == u"302")
                    copy = shown;
            return copy && kit::byText(copy, QStringLiteral("Relevé cuisine (copie)"));
        }));
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(page->isVisible());
        // The copy is a separate window and does not go with the local one, so it is closed by
        // hand before the fixture's final check.
        copy->close();
        kit::dropDeleted();
    }
}

} // namespace
