/*
 * Drives an inventory count session through counting, withdrawal, lookup by code, merging of
 * server lines and a round trip through JSON. The first three tests start from the same
 * three-product catalogue, whose expected quantities are a number, a text and a null. A local
 * change updates the counts and is also kept as pending until acceptSent confirms the very value
 * that was sent. Those pending changes decide which side wins when server lines are merged. The
 * last two tests fix the written format and how far reading it back tolerates odd content.
 */
#include "stock/services/inventory_scan_session.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The expected quantity is taken as Json, so a test can pass a number, a text or null as it might
// stand in a catalogue.
Json scanEntry(qint64 id, const char* name, std::initializer_list<const char*> codes, Json expected = 0)
{
    Json entry = Json::object();
    entry["id"] = id;
    entry["name"] = name;
    entry["reference"] = "REF-" + std::to_string(id);
    entry["codes"] = Json::array();
    for (const char* code : codes)
        entry["codes"].push_back(code);
    entry["expected_quantity"] = std::move(expected);
    return entry;
}

InventoryScanSession scanSession()
{
    // The padding around the first code and the pair "BAG" and "bag" are deliberate: the lookup
    // test relies on trimming and on one code shared by two products.
    return InventoryScanSession({scanEntry(7, "Baguette", {" 5400000000007 ", "BAG"}, 5), scanEntry(9, "Croissant", {"5400000000009"}, "2.5"),
                                 scanEntry(11, "Pain gris", {"bag"}, Json(nullptr))},
                                3, QStringLiteral("Réserve"), false);
}

// The pending changes as text, in their stored order: product id to counted quantity, or to null
// for a withdrawal.
QString dirtyText(const InventoryScanSession& session) { return json::qstr(session.toJson()["dirty"].dump()); }

} // namespace

TEST(InventoryScanSession, CountsMoveToTheFrontAndStayPendingInPlace)
{
    InventoryScanSession session = scanSession();
    session.setCount(7, 2);
    // A negative count is held at 0 but is still a count: product 9 stays listed and pending.
    session.setCount(9, -2);
    EXPECT_EQ(session.counts()[9].qty, 0);
    EXPECT_EQ(session.counts()[9].expected, 2.5);
    // Product 9 was in front after its count; counting 7 again brings 7 back to the front. The
    // pending entry of 7 takes the new value without moving.
    session.setCount(7, 3);
    EXPECT_EQ(session.order(), (QList<qint64>{7, 9}));
    EXPECT_EQ(dirtyText(session), R"({"7":3.0,"9":0.0})");

    // The sent value equals the current count of 3, so the pending entry goes.
    session.acceptSent(7, 3);
    session.acceptSent(9, 1); // changed since it was sent: stays
    EXPECT_EQ(dirtyText(session), R"({"9":0.0})");
    // A withdrawal must still be sent, so it leaves a null. It comes after 9 because the earlier
    // entry of 7 was dropped on acceptance.
    session.remove(7);
    EXPECT_FALSE(session.counts().contains(7));
    EXPECT_EQ(session.order(), QList<qint64>{9});
    EXPECT_EQ(dirtyText(session), R"({"9":0.0,"7":null})");
    // The expectation comes from the catalogue, so it outlives the removed count. A null
    // expectation and an unknown product both give 0.
    EXPECT_EQ(session.expectedFor(7), 5);
    EXPECT_EQ(session.expectedFor(11), 0);
    EXPECT_EQ(session.expectedFor(404), 0);
}

TEST(InventoryScanSession, FindsByCodeAndSearches)
{
    const InventoryScanSession session = scanSession();
    // The stored code has spaces around it and the asked one has none; the next line tries the
    // reverse. Both sides are therefore trimmed.
    EXPECT_EQ((*session.byCode("5400000000007"))["id"], 7);
    EXPECT_EQ((*session.byCode(" 5400000000009\n"))["id"], 9);
    // A shared code goes to the later entry, whatever its case.
    EXPECT_EQ((*session.byCode("Bag"))["id"], 11);
    EXPECT_EQ(session.byCode("999"), nullptr);
    EXPECT_EQ(session.product(9)->at("name"), "Croissant");
    EXPECT_EQ(session.product(404), nullptr);

    // Blank text finds nothing, rather than the whole catalogue.
    EXPECT_TRUE(session.search("   ").isEmpty());
    EXPECT_EQ(session.search("PAIN").size(), 1);
    // Matches part of a code as well as part of a name: products 7 and 9 share these digits.
    EXPECT_EQ(session.search("540000").size(), 2);

    QList<Json> many;
    for (int i = 1; i <= 20; ++i)
        many << scanEntry(i, "Tarte", {});
    const InventoryScanSession big(many, 1, QStringLiteral("x"), true);
    const QList<Json> hits = big.search(" tar ");
    // All twenty names match, but the result stops at the first eight in catalogue order.
    ASSERT_EQ(hits.size(), 8);
    EXPECT_EQ(hits.front()["id"], 1);
    EXPECT_EQ(hits.back()["id"], 8);
}

TEST(InventoryScanSession, MergesTheServerLines)
{
    InventoryScanSession session = scanSession();
    session.setCount(7, 3);
    session.setCount(9, 1);
    session.remove(9);
    // Products 7 and 9 have pending changes, so their local state stands against the server's 5
    // and 4. Ids and quantities may come as text, a null count is read as 0, and the line with id
    // "x" is skipped.
    session.mergeServerLines(Json::parse(R"([
        {"product_id":7,"counted_quantity":5,"expected_quantity":"6"},
        {"product_id":9,"counted_quantity":4,"expected_quantity":4},
        {"product_id":"11","counted_quantity":null,"expected_quantity":null},
        {"product_id":"x","counted_quantity":1},
        {"product_id":20,"counted_quantity":"2.5","expected_quantity":1}])"));
    EXPECT_EQ(session.counts()[7].qty, 3);
    // Only the count is protected by the pending change; the expectation is still replaced, from 5
    // to 6.
    EXPECT_EQ(session.counts()[7].expected, 6);
    EXPECT_FALSE(session.counts().contains(9)); // the pending withdrawal wins
    EXPECT_EQ(session.counts()[11].qty, 0);
    EXPECT_EQ(session.counts()[20].qty, 2.5);
    // Merged products are added at the end, unlike setCount, which puts them in front.
    EXPECT_EQ(session.order(), (QList<qint64>{7, 11, 20}));
    EXPECT_EQ(session.gapCount(), 2); // 3 of 6, 2.5 of 1
    // A difference of 0.00005 is within the tolerance and is no gap, which leaves only product 7.
    session.setCount(20, 1.00005);
    EXPECT_EQ(session.gapCount(), 1);
}

TEST(InventoryScanSession, WritesItsFileAndReadsItBack)
{
    InventoryScanSession session({scanEntry(7, "Baguette", {"1"})}, 12, QStringLiteral("Réserve"), true);
    session.setCount(7, 2);
    // A line without a counted quantity changes only the expectation here, from 0 to 5; the
    // pending count of 2 stays.
    session.mergeServerLines(Json::parse(R"([{"product_id":7,"expected_quantity":5}])"));
    session.setOwner(QStringLiteral("boulangerie-dupont"), QStringLiteral("u-1"));
    const Json written = session.toJson();
    EXPECT_EQ(written["counts"].dump(), R"({"7":{"qty":2.0,"expected":5.0}})");
    EXPECT_EQ(written["order"].dump(), "[7]");

    // The member order, as an independent reader sees it.
    QTemporaryDir folder;
    QFile file(folder.filePath("s.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json::dump(written));
    // Closing flushes the buffered bytes before the other process opens the file.
    file.close();
    QProcess jq;
    // keys_unsorted lists the members as they stand in the file, where plain keys would sort them.
    // The test needs jq on the path.
    jq.start("jq", {"-c", "keys_unsorted", file.fileName()});
    ASSERT_TRUE(jq.waitForFinished());
    EXPECT_EQ(jq.readAllStandardOutput().trimmed(), R"(["id","label","reset_to_zero","catalog","counts","order","dirty","company","user"])");

    const std::optional<InventoryScanSession> read = InventoryScanSession::fromJson(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toJson(), written);
    EXPECT_TRUE(read->belongsTo("boulangerie-dupont", "u-1"));
    EXPECT_FALSE(read->belongsTo("boulangerie-dupont", "u-2"));
    EXPECT_FALSE(read->belongsTo("autre", "u-1"));
}

TEST(InventoryScanSession, ReadsOldFilesAndRefusesMisfits)
{
    // What is tolerated: a numeric label becomes text, a textual "true" does not switch the reset
    // on, a catalogue item that is no object is dropped, and a missing expectation is 0.
    const std::optional<InventoryScanSession> old = InventoryScanSession::fromJson(Json::parse(
        R"({"id":4,"label":12,"reset_to_zero":"true","catalog":[{"id":1},"x"],"counts":{"1":{"qty":2}},"order":[1],"dirty":{"1":2,"3":null}})"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->label(), "12");
    EXPECT_FALSE(old->resetToZero());
    EXPECT_EQ(old->catalog().size(), 1);
    EXPECT_EQ(old->counts()[1].expected, 0);
    EXPECT_EQ(old->dirty().size(), 2);
    // Empty names do not match a missing owner, though a plain comparison of empty strings would.
    EXPECT_FALSE(old->belongsTo(QString(), QString())); // of nobody known
    EXPECT_TRUE(InventoryScanSession::fromJson(Json::parse(R"({"id":4})")));

    // Each text has one fault, and that refuses the whole session: a missing or non-integer id, a
    // key that is no number, a quantity given as text, or a container of the wrong kind.
    for (const char* misfit : {R"({"id":"4"})", R"({"id":4.5})", R"({"label":"x"})", R"([1])",
                               R"({"id":4,"counts":{"a":{"qty":1}}})", R"({"id":4,"counts":{"1":2}})",
                               R"({"id":4,"counts":{"1":{"qty":"2"}}})", R"({"id":4,"order":[1,"2"]})",
                               R"({"id":4,"dirty":{"x":1}})", R"({"id":4,"dirty":{"1":"2"}})", R"({"id":4,"catalog":{}})"})
        EXPECT_FALSE(InventoryScanSession::fromJson(Json::parse(misfit))) << misfit;
}
