/*
 * Checks the till's small calculations against outside references or numbers worked by hand. The
 * JSON scope is compared with what Python writes, and the distances with a Node script's output,
 * so python3 and Node must be installed. The order of tills, the distance labels and the palette
 * are compared with fixed values.
 */
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/vortan/register_context.h"
#include "caisse/features/enrollment/till_proximity.h"
#include "caisse_app_kit.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(CaisseRegisterContext, TheScopeIsCompactJsonAsPythonWritesIt)
{
    // The second context holds what JSON writers treat differently: accents, quotes, a slash and a
    // backslash. The quotes and the backslash must be escaped, while accents and the slash stay as
    // they are.
    const QList<RegisterContext> contexts{
        {"boulangerie", "s-1", "Magasin", "t-9", "Caisse 1", "Marie"},
        {"crèmerie-été", "magasin \"nord\"", "Nord", "t/1\\2", "Caisse", "Zoé"},
    };
    EXPECT_EQ(contexts[0].scope(), R"(["live","boulangerie","s-1","t-9"])");
    // Brackets 2, commas 3, and the quoted words 6 + 13 + 5 + 5 make 34: a single space after a
    // comma would show.
    EXPECT_EQ(contexts[0].scope().size(), 34);
    for (const RegisterContext& context : contexts) {
        QProcess python;
        // The values travel as arguments and need no quoting inside the script. Python puts a
        // space after commas unless given separators, and writing encoded bytes to the buffer
        // keeps the locale and a final newline out of the result.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import json,sys; sys.stdout.buffer.write(json.dumps(['live']+sys.argv[1:], separators=(',', ':'), ensure_ascii=False).encode())"),
                      context.companySlug, context.storeUuid, context.tillId});
        ASSERT_TRUE(python.waitForFinished(10'000));
        EXPECT_EQ(context.scope(), QString::fromUtf8(python.readAllStandardOutput()));
    }
}

TEST(CaisseTillProximity, DistancesAsTheHaversinePackageGivesThem)
{
    struct Pair {
        double lat1, lon1, lat2, lon2;
    };
    // These run from the same point twice, through about 120 m and 42 km, to a pair across the
    // equator and two antipodes, where the formula reaches its extreme.
    const QList<Pair> pairs{{50.8503, 4.3517, 50.8503, 4.3517},
                            {50.8503, 4.3517, 50.8513797, 4.3517},
                            {50.8466, 4.3528, 51.2194, 4.4025},
                            {-33.8688, 151.2093, 51.5074, -0.1278},
                            {0, 0, 0, 180}};
    QStringList arguments;
    // Seventeen significant digits carry a double through text without loss, so both sides compute
    // from the same numbers.
    for (const Pair& p : pairs)
        arguments << QStringLiteral("%1,%2,%3,%4").arg(p.lat1, 0, 'g', 17).arg(p.lon1, 0, 'g', 17).arg(p.lat2, 0, 'g', 17).arg(p.lon2, 0, 'g', 17);
    const QStringList expected = QString::fromLatin1(caisse_kit::runCaisseNode("haversine_check.mjs", arguments)).split(u'\n', Qt::SkipEmptyParts);
    // The sizes are compared first because expected is indexed below by the position of the pair.
    ASSERT_EQ(expected.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        EXPECT_NEAR(distanceMeters(p.lat1, p.lon1, p.lat2, p.lon2), expected[i].toDouble(), 1e-6) << i;
    }
}

TEST(CaisseTillProximity, OrderAndLabels)
{
    // A till counts as placed only with two numeric coordinates: one has none, one has its
    // latitude as text and one lacks the longitude.
    const Json tills = Json::parse(R"([
        {"id": "far", "store_latitude": 50.87, "store_longitude": 4.35},
        {"id": "none-1"},
        {"id": "near", "store_latitude": 50.851, "store_longitude": 4.35},
        {"id": "text", "store_latitude": "50.85", "store_longitude": 4.35},
        {"id": "near-twin", "store_latitude": 50.851, "store_longitude": 4.35},
        {"id": "none-2", "store_latitude": 50.85}
    ])");
    const Json ordered = tillsByProximity(tills, 50.85, 4.35);
    QStringList ids;
    for (const Json& till : ordered)
        ids << json::qstr(till["id"].get<std::string>());
    // The near pair lies 0.001 degree away, about 111 m, and "far" 0.02 degree, about 2.2 km.
    // Equal distances keep the given order, and so do the unplaced tills at the end.
    EXPECT_EQ(ids, QStringList({"near", "near-twin", "far", "none-1", "text", "none-2"}));
    EXPECT_TRUE(ordered[3]["distance_m"].is_null());
    EXPECT_FALSE(tills[0].contains("distance_m")); // copies: the given list is left as it was

    struct Label {
        double meters;
        const char* text;
    };
    // Below 1000 the label rounds to whole metres, so 850.4 gives 850 and 850.5 gives 851. From
    // 1000 on it shows kilometres with one decimal: 1234 gives 1,2.
    for (const Label& c : {Label{850.4, "à 850 m"}, Label{850.5, "à 851 m"}, Label{151, "à 151 m"}, Label{999.4, "à 999 m"},
                           Label{1000, "à 1,0 km"}, Label{1234, "à 1,2 km"}, Label{2400, "à 2,4 km"},
                           // Halves away from zero (printf's binary gives 1,2), grouped by the kit.
                           Label{1250, "à 1,3 km"}, Label{12345678, "à 12\u202f345,7 km"}})
        EXPECT_EQ(distanceLabel(c.meters), QString::fromUtf8(c.text)) << c.meters;
}

TEST(CaissePaletteColours, CategoryAndCheckout)
{
    // An empty name has a colour too, and the flag chooses between two shades of it.
    EXPECT_EQ(CaissePalette::category(true, QString()), QColor(0x99, 0xB8, 0xFF));
    EXPECT_EQ(CaissePalette::category(false, QString()), QColor(0x2D, 0x6A, 0xF3));
    // P + a + i + n = 80 + 97 + 105 + 110 = 392, 392 mod 5 = 2.
    EXPECT_EQ(CaissePalette::category(true, QStringLiteral("Pain")), QColor(0xFF, 0xC4, 0x77));
    EXPECT_EQ(CaissePalette::category(false, QStringLiteral("Pain")), QColor(0xA4, 0x5A, 0x16));
    EXPECT_EQ(CaissePalette::category(false, QStringLiteral("Pain")).alpha(), 255);
    EXPECT_EQ(CaissePalette::checkout(true), QColor(0x79, 0xDF, 0xCB));
    EXPECT_EQ(CaissePalette::checkout(false), QColor(0x08, 0x7F, 0x70));
}
