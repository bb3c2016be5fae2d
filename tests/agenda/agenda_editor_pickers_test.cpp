/*
 * Checks the pickers of the agenda editor: a client search that waits for a pause in typing, the
 * address line shown for a client, and a tick list for assignments. For the search, SetUp launches
 * a coroutine that stores what pick() returns, and the tests type into the field, wait for rows or
 * messages and inspect the queries a fake backend recorded. The address and tick list tests use no
 * backend and call their code directly.
 */
#include "agenda/agenda_editor_pickers.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The outer optional is filled once pick() has returned; the inner one holds the chosen client, or
// stays empty when the picker was closed without a choice.
QCoro::Task<void> pickerDriver(QWidget* host, std::shared_ptr<std::optional<std::optional<Json>>> outcome)
{
    *outcome = co_await AgendaClientPicker::pick(host, AgendaService());
}

class AgendaClientPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        host.resize(800, 700);
        host.show();
        // The picker is already open when a test body starts. Tests can still register their
        // replies there, because no search goes out until text is typed.
        launch(&host, pickerDriver(&host, outcome));
        ASSERT_TRUE(kit::waitUntil([&] { return picker() != nullptr; }));
    }
    void TearDown() override { AppConfig::unload(); }

    // Looked up afresh on every call instead of being kept, so no pointer to a closed picker is
    // held.
    AgendaClientPicker* picker() { return kit::byKey<AgendaClientPicker>(&host, QStringLiteral("agenda-client-picker"), true); }
    QLineEdit* field() { return kit::byKey<QLineEdit>(&host, QStringLiteral("agenda-client-search")); }
    // Replaces the text in two steps, so the field is briefly empty before the new text arrives.
    void retype(const QString& text)
    {
        field()->clear();
        kit::typeText(field(), text);
    }
    // Gives the q values in the order received, which lets one comparison check both the number of
    // searches and their texts.
    QStringList queries() const
    {
        QStringList sent;
        for (const RecordedRequest& request : backend.requests("GET", "/g/clients/search"))
            sent << request.queryValue(QStringLiteral("q"));
        return sent;
    }

    FakeBackend backend;
    TestSession session;
    QWidget host;
    std::shared_ptr<std::optional<std::optional<Json>>> outcome = std::make_shared<std::optional<std::optional<Json>>>();
    // Short enough to keep the test quick; typing in one go never lets it fire between keys.
    ScopedTunable wait{kAgendaClientSearchWait, 20ms};
};

} // namespace

TEST_F(AgendaClientPickerTest, ABurstSendsOneSearchAndOneLetterNone)
{
    // One client is complete, one has only an id and the last entry is a bare string. The id-only
    // client must still get a row, with "Client" in place of its name.
    backend.on("GET", "/g/clients/search", 200,
               R"({"data":[{"id":5,"display_name":"Dupont SA","email":"info@dupont.be","phone":"","phone_mobile":"0470",
                            "default_address":{"street":"Rue des Lilas","number":4,"box":"B","postal_code":5000,"city":"Namur"}},
                           {"id":6},"x"]})");
    EXPECT_TRUE(kit::byText(picker(), QStringLiteral("Recherchez par nom, société ou e-mail (2 caractères minimum).")));
    // The space does not count: " D" is one letter once trimmed, so no search starts and the hint
    // stays.
    kit::typeText(field(), QStringLiteral(" D"));
    kit::settle();
    EXPECT_FALSE(picker()->isLoading());
    EXPECT_TRUE(kit::byText(picker(), QStringLiteral("Saisissez au moins 2 caractères.")));
    // The field now holds " Dupont ", sent once as "Dupont" without its spaces.
    kit::typeText(field(), QStringLiteral("upont "));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(picker(), QStringLiteral("agenda-client-result-6"), true); }));
    EXPECT_EQ(queries(), QStringList{QStringLiteral("Dupont")});
    EXPECT_TRUE(kit::byText(picker(), QStringLiteral("info@dupont.be · Rue des Lilas 4 B, 5000 Namur")));
    EXPECT_TRUE(kit::byText(kit::byKey(picker(), QStringLiteral("agenda-client-result-6")), QStringLiteral("Client")));

    kit::click(kit::byKey(picker(), QStringLiteral("agenda-client-result-5")));
    // Waits on the outer optional for the picker to return, then checks the inner one before
    // reading the client from it.
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    ASSERT_TRUE(outcome->value().has_value());
    EXPECT_EQ(json::text(*outcome->value(), "display_name"), QStringLiteral("Dupont SA"));
}

TEST_F(AgendaClientPickerTest, ASupersededSlowerAnswerIsDropped)
{
    // Keeps the reply to the first search back until release(), so that it arrives after the reply
    // to a later one.
    HeldAnswers first;
    const FakeBackend::Handler heldFirst = first.hold(FakeResponse::json(200, R"({"data":[{"id":1,"display_name":"Ancien"}]})"));
    auto searches = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/g/clients/search", [searches, heldFirst](const RecordedRequest& request) {
        // The first search is held whatever its text, "Mar" fails with a body that is not JSON,
        // and the others find nobody. The counter is shared with the handler, which keeps its own
        // copy of the pointer.
        if (++*searches == 1)
            return heldFirst(request);
        if (request.queryValue(QStringLiteral("q")) == u"Mar")
            return FakeResponse::json(500, "<html>panne</html>");
        return FakeResponse::json(200, R"({"data":[]})");
    });
    kit::typeText(field(), QStringLiteral("Du"));
    // "Du" must have reached the backend before the text changes; otherwise the new text would
    // merely replace a search that was still waiting to be sent.
    ASSERT_TRUE(kit::waitUntil([&] { return first.waiting() == 1; }));
    retype(QStringLiteral("Ma"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(picker(), QStringLiteral("Aucun client trouvé.")); }));
    first.release();
    // Waits until the late reply has been answered and no request is in flight. Checking sooner
    // would prove nothing, as the old client might still be on its way.
    ASSERT_TRUE(kit::waitUntil([&] { return first.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_TRUE(picker()->results().isEmpty());
    EXPECT_FALSE(kit::byKey(picker(), QStringLiteral("agenda-client-result-1")));

    // Added to the "Ma" already in the field, this searches for "Mar" and gets the error reply.
    kit::typeText(field(), QStringLiteral("r"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(picker(), QStringLiteral("Annuaire indisponible ou accès non autorisé. Réessayez.")); }));
    // Back to one letter: the list is cleared at once and nothing more is sent.
    retype(QStringLiteral("M"));
    // Delivers posted events only, without waiting for a search, because the hint has to appear at
    // once.
    kit::deliverPosted();
    EXPECT_TRUE(kit::byText(picker(), QStringLiteral("Saisissez au moins 2 caractères.")));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(queries(), (QStringList{"Du", "Ma", "Mar"}));
}

TEST_F(AgendaClientPickerTest, ClosingCancelsThePendingSearch)
{
    backend.on("GET", "/g/clients/search", 200, R"({"data":[]})");
    // Ten minutes instead of 20 ms, so the search is still pending when the picker closes. The
    // picker already counts as loading during this wait, before any request is sent.
    ScopedTunable longer{kAgendaClientSearchWait, 10min};
    kit::typeText(field(), QStringLiteral("Dupont"));
    EXPECT_TRUE(picker()->isLoading());
    FocusRoute::of(picker())->close();
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    // Closed without a choice: pick() has returned, but with no client.
    EXPECT_FALSE(outcome->value().has_value());
    kit::settle();
    EXPECT_TRUE(queries().isEmpty());
}

TEST(AgendaClientAddress, LineElseStreetAndTown)
{
    // A line that is not blank wins, trimmed, over the street; a blank one falls back to the
    // parts. Missing, empty or null parts leave no stray comma or space, so a town alone gives
    // "Namur". An address that is not an object gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"default_address":{"line":"  Place du Marché 1, Liège ","street":"Ignorée"}})", "Place du Marché 1, Liège"},
        {R"({"default_address":{"line":" ","street":"Rue des Lilas","number":4,"box":"B","postal_code":5000,"city":"Namur"}})",
         "Rue des Lilas 4 B, 5000 Namur"},
        {R"({"default_address":{"city":"Namur"}})", "Namur"},
        {R"({"default_address":{"street":"Rue Haute","number":"","box":null}})", "Rue Haute"},
        {R"({"default_address":"Rue Haute 2"})", ""},
        {R"({})", ""},
    };
    for (const auto& [client, text] : cases)
        EXPECT_EQ(agendaClientAddress(Json::parse(client)), QString::fromUtf8(text)) << client;
}

TEST(AgendaAssignmentPicker, FiltersCountsAndReportsTicks)
{
    QWidget host;
    QList<std::pair<QString, bool>> changes;
    // Only the first option has a colour and an icon, and the last has no label; all four must be
    // listed while no filter is set.
    const QList<AgendaAssignmentOption> options = {{QStringLiteral("1"), QStringLiteral("Camion 1"), QColor("#F57C00"), QStringLiteral("local_shipping")},
                                                   {QStringLiteral("2"), QStringLiteral("Petit camion"), std::nullopt, std::nullopt},
                                                   {QStringLiteral("3"), QStringLiteral("Échelle"), std::nullopt, std::nullopt},
                                                   {QStringLiteral("4"), QString(), std::nullopt, std::nullopt}};
    // Id 9 is selected but matches no option, and it still counts: 3 and 9 give "2 sélectionnés".
    // The host owns the picker as its parent.
    auto* picker = new AgendaAssignmentPicker(QStringLiteral("Ressources"), QStringLiteral("agenda-resource"), options,
                                              {QStringLiteral("3"), QStringLiteral("9")},
                                              [&](const QString& id, bool ticked) { changes.append({id, ticked}); }, &host);
    host.show();
    const auto count = [&] { return kit::byKey<QLabel>(picker, QStringLiteral("agenda-resource-count"))->text(); };
    // Tries the ids in a fixed order, so the result tells which rows are shown, not how they are
    // arranged.
    const auto shown = [&] {
        QStringList ids;
        for (const char* id : {"1", "2", "3", "4"})
            if (kit::byKey(picker, QStringLiteral("agenda-resource-") + QString::fromLatin1(id), true))
                ids << QString::fromLatin1(id);
        return ids;
    };
    EXPECT_EQ(count(), QStringLiteral("2 sélectionnés"));
    EXPECT_EQ(shown(), (QStringList{"1", "2", "3", "4"}));
    // The filter is trimmed and ignores case, so "  CAM " keeps "Camion 1" and "Petit camion".
    // Hiding the row of id 3 does not change the count, which follows the selection.
    kit::typeText(kit::byKey(picker, QStringLiteral("agenda-resource-search")), QStringLiteral("  CAM "));
    kit::deliverPosted();
    EXPECT_EQ(shown(), (QStringList{"1", "2"}));
    EXPECT_EQ(count(), QStringLiteral("2 sélectionnés"));
    // "Petit camion" has no icon, so its initial stands in.
    EXPECT_TRUE(kit::byText(picker, QStringLiteral("P")));

    // A click on the row and a click on its box must both report a tick, once each and in click
    // order.
    kit::click(kit::byKey(picker, QStringLiteral("agenda-resource-2")));
    kit::click(kit::byKey(picker, QStringLiteral("agenda-resource-1-box")));
    EXPECT_EQ(changes, (QList<std::pair<QString, bool>>{{"2", true}, {"1", true}}));
    // Replaces the whole selection rather than adding to it, so the count drops to one and takes
    // the singular.
    picker->setSelected({QStringLiteral("1")});
    kit::deliverPosted();
    EXPECT_EQ(count(), QStringLiteral("1 sélectionné"));

    kit::byKey<QLineEdit>(picker, QStringLiteral("agenda-resource-search"))->setText(QStringLiteral("échelle"));
    kit::deliverPosted();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("3")});
    // Case is ignored but accents are not: "échelle" finds "Échelle", while "echelle" finds
    // nothing.
    kit::byKey<QLineEdit>(picker, QStringLiteral("agenda-resource-search"))->setText(QStringLiteral("echelle"));
    kit::deliverPosted();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(kit::byText(picker, QStringLiteral("Aucun résultat.")));

    // Without options there is no search field, and the message differs from the one for a filter
    // without matches. Zero takes the singular, as in French.
    AgendaAssignmentPicker empty(QStringLiteral("Collaborateurs"), QStringLiteral("agenda-worker"), {}, {}, {});
    empty.show();
    EXPECT_TRUE(kit::byText(&empty, QStringLiteral("Aucun élément disponible.")));
    EXPECT_FALSE(kit::byKey(&empty, QStringLiteral("agenda-worker-search")));
    EXPECT_EQ(kit::byKey<QLabel>(&empty, QStringLiteral("agenda-worker-count"))->text(), QStringLiteral("0 sélectionné"));
}
