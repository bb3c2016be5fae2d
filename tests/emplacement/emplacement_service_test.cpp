/*
 * Checks the emplacement service without widgets: how it reads colours, users, last positions and
 * one technician's history, and which texts its failures carry. A test sets a JSON body on the
 * fake backend, awaits the service's coroutine and compares the result with what was asked.
 * loadUsers comes first wherever names or ids matter, because it numbers the users and fills the
 * tables that the later loads look into. Those tables live in the service and must survive a
 * failed reload.
 */
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "emplacement/models/emplacement_models.h"
#include "emplacement/services/emplacement_service.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

namespace {

const QDate kDay(2026, 3, 4);

class EmplacementServiceTest : public ::testing::Test {
protected:
    // The address ends in a slash while the answers are set under /int/company, so the service has
    // to join the two without doubling it.
    void SetUp() override { AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/int/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // A later call replaces the earlier answer, which lets one test go through several bodies.
    void users(QByteArray body) { backend.on("GET", "/int/company/users", 200, std::move(body)); }
    void tracks(QByteArray body) { backend.on("GET", "/int/company/tracking", 200, std::move(body)); }

    // Awaits the task and turns an exception into its text through errorText. A task that succeeds
    // gives a fixed text that matches no expected message, so a missing failure shows up as a
    // mismatch. The task is moved in and its result dropped.
    template <typename T>
    static QString failureOf(QCoro::Task<T> task)
    {
        try {
            kit::await(std::move(task));
        } catch (const std::exception& failure) {
            return errorText(failure);
        }
        return QStringLiteral("(no failure)");
    }

    FakeBackend backend;
    TestSession session;
    // The service is built with the fixture, before SetUp loads the configuration, so it cannot
    // take the base address in its constructor and has to read it later.
    EmplacementService service;
};

TEST(EmplacementColours, HexTextsAndTheirFallbacks)
{
    // The expected values hold alpha, red, green and blue. Three digits are doubled, so F80
    // becomes FF8800 with full alpha, and eight digits bring their own alpha first. Other text
    // falls back to 4D79E6, including "#-12345", which has six characters but a sign among them.
    const struct {
        const char* text;
        QRgb argb;
    } cases[] = {{"#00AA11", 0xFF00AA11}, {"  F80 ", 0xFFFF8800}, {"#80FF0000", 0x80FF0000}, {"1a2b3c", 0xFF1A2B3C},
                 {"#zzzzzz", 0xFF4D79E6}, {"", 0xFF4D79E6}, {"#-12345", 0xFF4D79E6}};
    for (const auto& entry : cases)
        EXPECT_EQ(parseHexColor(QString::fromUtf8(entry.text)).rgba(), entry.argb) << entry.text;

    // The result is a hash with six upper-case digits, or nothing. Blanks and a leading 0x are
    // dropped and eight digits lose their first two, so 0xff1a2b3c gives #1A2B3C. Unlike
    // parseHexColor, three digits are refused here, and so is the JSON number 123456, although its
    // digits would fit.
    const struct {
        Json value;
        std::optional<QString> hex;
    } normalised[] = {{" 0xff1a2b3c ", "#1A2B3C"}, {"#abc", std::nullopt}, {"#00aa11", "#00AA11"}, {"#80FF0000", "#FF0000"},
                      {"red", std::nullopt}, {123456, std::nullopt}, {"0X#12ab34", "#12AB34"}, {"#1234567", std::nullopt},
                      {nullptr, std::nullopt}};
    for (const auto& entry : normalised)
        EXPECT_EQ(EmplacementService::_normalizeHex(entry.value), entry.hex) << entry.value.dump();
}

TEST_F(EmplacementServiceTest, UsersTakeNamesColoursAndIdsAfterDroppedEntries)
{
    // The text and the number 42 are dropped before ids are given, so k2, fourth in the list,
    // becomes user 2. The entries also walk through the fallbacks: a colour nested in `profil`, an
    // email in place of a name, `color` after an unusable `couleur`, a default name and colour,
    // and `couleur_planning` ahead of `color`.
    users(R"({"data":[
        "not a user",
        {"keycloak_id":"k1","prenom":"Marie","nom":"Dupont","profile":"#FF0000","profil":{"couleur":"#00aa11"}},
        42,
        {"keycloak_id":"k2","email":"paul@example.be","couleur":"red","color":"#123456"},
        {"prenom":"  ","nom":"","profile":{"color":"nope"}},
        {"keycloak_id":7,"nom":"Martin","couleur_planning":"#0000FF","color":"#FFFFFF"}
    ]})");
    const QList<EmplacementUser> listed = kit::await(service.loadUsers());
    // The loop below reads four entries by index, so a shorter list has to stop the test.
    ASSERT_EQ(listed.size(), 4);
    const struct {
        int id;
        const char* name;
        const char* color;
    } expected[] = {{1, "Marie Dupont", "#00AA11"}, {2, "paul@example.be", "#123456"}, {3, "Utilisateur", "#4D79E6"}, {4, "Martin", "#0000FF"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(listed.at(i).id, expected[i].id);
        EXPECT_EQ(listed.at(i).name, expected[i].name);
        EXPECT_EQ(listed.at(i).colorHex, expected[i].color) << i;
    }
    // The user without keycloak id is listed, with an empty entry, and not in the user table.
    EXPECT_EQ(service.idTable(), (QHash<int, QString>{{1, "k1"}, {2, "k2"}, {3, ""}, {4, "7"}}));
    EXPECT_EQ(service.userTable().keys().size(), 3);
    EXPECT_FALSE(service.userTable().contains(""));
    const RecordedRequest sent = backend.requests("GET", "/int/company/users").constFirst();
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_TRUE(sent.header("authorization").startsWith("Bearer "));
}

TEST_F(EmplacementServiceTest, LastPositionsTakeEachTracksLastEntryAsReceived)
{
    users(R"({"data":[{"keycloak_id":"k1","prenom":"Marie","nom":"Dupont","couleur":"#2E7D32"},{"keycloak_id":"k2","nom":"Martin"}]})");
    kit::await(service.loadUsers());
    // The table is copied before the positions arrive, to prove afterwards that a technician
    // missing from the list has not changed it.
    const QHash<int, QString> idsBefore = service.idTable();
    // k1's positions are out of time order, k9 is not among the users, and k2 comes twice: once
    // without positions and once with a null latitude.
    tracks(R"({"data":{"tracks":[
        {"keycloak_id":"k1","name":"ignored","positions":[
            {"latitude":50.1,"longitude":4.1,"recorded_at":"2026-03-04T10:00:00"},
            {"latitude":50.0,"longitude":4.0,"recorded_at":"2026-03-04T08:00:00"}]},
        {"keycloak_id":"k9","name":"Inconnu","couleur":"#80FF0000","positions":[{"latitude":51,"longitude":5}]},
        {"keycloak_id":"k2","name":"Martin","positions":[]},
        {"keycloak_id":"k2","color":"#abcdef","positions":["x",{"latitude":null}]}
    ]}})");
    const LastPositionsResponse last = kit::await(service.loadLastPositions(kDay));
    ASSERT_EQ(last.positions.size(), 3); // the empty track is left out
    // For a listed technician the name from the users list wins over the track's own, here
    // "ignored". The unlisted k9 has only the name and colour of its track.
    EXPECT_EQ(last.positions.at(0).name, "Marie Dupont");
    EXPECT_EQ(last.positions.at(0).colorHex, "#2E7D32");
    EXPECT_EQ(last.positions.at(0).latitude, 50.0); // last as received, not the latest time
    EXPECT_EQ(last.positions.at(0).recordedAt, "2026-03-04T08:00:00");
    EXPECT_EQ(last.positions.at(1).name, "Inconnu");
    EXPECT_EQ(last.positions.at(1).colorHex, "#FF0000");
    EXPECT_EQ(last.positions.at(1).color(), QColor(0xFF, 0, 0));
    // k2 was listed without a colour, so the track's colour is used, in upper case.
    EXPECT_EQ(last.positions.at(2).colorHex, "#ABCDEF");
    // A null latitude reads as 0 and a missing time as empty text; neither is an error, unlike a
    // value of the wrong kind.
    EXPECT_EQ(last.positions.at(2).latitude, 0.0);
    EXPECT_EQ(last.positions.at(2).recordedAt, "");
    // The unlisted technician takes no user id: the second user still asks for its own track.
    EXPECT_EQ(service.idTable(), idsBefore);
    const RecordedRequest sent = backend.requests("GET", "/int/company/tracking").constFirst();
    EXPECT_EQ(sent.query, "date=2026-03-04");

    tracks(R"({"data":{"tracks":[]}})");
    kit::await(service.loadUserHistory(kDay, 2));
    EXPECT_EQ(backend.requests("GET", "/int/company/tracking").constLast().queryValue("keycloak_id"), "k2");
}

TEST_F(EmplacementServiceTest, HistoryOfOneTechnician)
{
    users(R"({"data":[{"keycloak_id":"k1","prenom":"Marie","nom":"Dupont","couleur":"#2E7D32"},{"nom":"Sans identifiant"}]})");
    kit::await(service.loadUsers());
    // The null `couleur` is passed over for `color`. The second track has the same id but must not
    // add its point, so the history keeps two positions.
    tracks(R"({"data":{"tracks":[{"keycloak_id":"k1","couleur":null,"color":"#112233","summary":{"started_at":"08:00","ended_at":null},
        "positions":[{"latitude":50.5,"longitude":4.5,"recorded_at":"a"},{"latitude":50.6,"longitude":4.6,"recorded_at":"b"}]},
        {"keycloak_id":"k1","positions":[{"latitude":1,"longitude":1}]}]}})");
    const GpsHistoryResponse history = kit::await(service.loadUserHistory(kDay, 1));
    ASSERT_TRUE(history.user);
    // The name comes from the users list, while the track's colour replaces the listed #2E7D32.
    EXPECT_EQ(*history.user, (EmplacementUser{1, "Marie Dupont", "#112233"}));
    ASSERT_EQ(history.positions.size(), 2);
    EXPECT_EQ(history.positions.at(1).name, "Marie Dupont");
    EXPECT_EQ(history.positions.at(1).point(), GeoPoint(50.6, 4.6));
    EXPECT_EQ(history.summary.pointCount, 2);
    // The summary's times are passed on as received, and a null becomes empty text.
    EXPECT_EQ(history.summary.startedAt, "08:00");
    EXPECT_EQ(history.summary.endedAt, "");
    const RecordedRequest sent = backend.requests("GET", "/int/company/tracking").constLast();
    EXPECT_EQ(sent.query, "date=2026-03-04&keycloak_id=k1");

    // A listed user without keycloak id: nothing asked, nothing shown under that name.
    const int asked = backend.count("GET", "/int/company/tracking");
    const GpsHistoryResponse none = kit::await(service.loadUserHistory(kDay, 2));
    EXPECT_EQ(backend.count("GET", "/int/company/tracking"), asked);
    EXPECT_FALSE(none.user);
    EXPECT_TRUE(none.positions.isEmpty());
    EXPECT_EQ(none.summary.pointCount, 0);

    // A day without any track.
    for (const QByteArray body : {QByteArray(R"({"data":{"tracks":[]}})"), QByteArray(R"({"data":{}})"), QByteArray("[1,2]"), QByteArray("null")}) {
        // An empty list, a missing `tracks`, an array as the body and a JSON null all mean that
        // there is no track. An object in place of the list is an error instead, as the refusals
        // test shows.
        tracks(body);
        const GpsHistoryResponse empty = kit::await(service.loadUserHistory(kDay, 1));
        EXPECT_FALSE(empty.user) << body.constData();
        EXPECT_EQ(empty.summary.pointCount, 0);
        EXPECT_TRUE(empty.summary.startedAt.isEmpty() && empty.summary.endedAt.isEmpty());
    }
}

TEST_F(EmplacementServiceTest, RefusalsAndMalformedAnswersSpeakFrench)
{
    // Even 201 is refused. 500 and 503 share a text, 401 and 403 share another, and the remaining
    // statuses are named in theirs.
    const struct {
        int status;
        const char* text;
    } refusals[] = {{503, "Le service de localisation est momentanément indisponible."},
                    {500, "Le service de localisation est momentanément indisponible."},
                    {403, "Votre session ne permet pas de consulter les emplacements."},
                    {401, "Votre session ne permet pas de consulter les emplacements."},
                    {404, "Impossible de charger les emplacements (erreur 404)."},
                    {201, "Impossible de charger les emplacements (erreur 201)."}};
    for (const auto& refusal : refusals) {
        // The text is checked twice, once from the status alone and once through a whole load,
        // where the English message in the body must not come through.
        EXPECT_EQ(EmplacementServiceException::fromStatus(refusal.status).message(), refusal.text);
        backend.on("GET", "/int/company/tracking", refusal.status, R"({"message":"Server says no"})");
        EXPECT_EQ(failureOf(service.loadLastPositions(kDay)), refusal.text) << refusal.status;
    }

    // A refused list of users leaves the tables as they were.
    users(R"({"data":[{"keycloak_id":"k1","nom":"A"}]})");
    kit::await(service.loadUsers());
    // The first list stays loaded while the second is refused, so id 1 must still lead to k1.
    backend.on("GET", "/int/company/users", 404, "<html>Not found</html>");
    EXPECT_EQ(failureOf(service.loadUsers()), "Impossible de charger les emplacements (erreur 404).");
    EXPECT_EQ(service.idTable().value(1), "k1");

    // Bodies that are not JSON, and values of the wrong kind: the frame's text, never the parser's.
    const QString unexpected = QStringLiteral("Réponse inattendue du serveur.");
    // After the two bodies that cannot be parsed, each one holds a value of the wrong kind: an
    // object for a list, text for an object, or text or a boolean for a number. One such value
    // makes the whole load fail.
    for (const char* body : {"not json", "", R"({"data":{"tracks":{}}})", R"({"data":{"tracks":[{"positions":{}}]}})",
                             R"({"data":{"tracks":[{"summary":"x","positions":[]}]}})",
                             R"({"data":{"tracks":[{"positions":[{"latitude":"50.1","longitude":4}]}]}})",
                             R"({"data":{"tracks":[{"positions":[{"latitude":50,"longitude":true}]}]}})"}) {
        tracks(body);
        EXPECT_EQ(failureOf(service.loadLastPositions(kDay)), unexpected) << body;
    }
    // A single user object in place of the list is refused as well, before the tables are touched.
    users(R"({"data":{"keycloak_id":"k1"}})");
    EXPECT_EQ(failureOf(service.loadUsers()), unexpected);
    EXPECT_EQ(service.idTable().value(1), "k1");
}

} // namespace
