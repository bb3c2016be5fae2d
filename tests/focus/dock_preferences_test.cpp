/*
 * Reads stored dock preferences from JSON and checks what they do to the families and entries of
 * the dock: order, visibility and colour. Stored order is merged with the default order, hidden
 * flags are then applied except where an entry or family must stay reachable, and the whole can be
 * written back as JSON. Small families built by hand stand in for the real table, so these cases
 * do not depend on its contents.
 */
#include "focus/dock_preferences.h"

#include "core/utils/exceptions.h"

#include "focus_families.h"
#include "focus_test_print.h"

#include <gtest/gtest.h>

namespace {

DockPreferences prefsOf(const char* text) { return DockPreferences::fromJson(json::parse(QByteArray(text))); }

// Fills in only what ordering and visibility look at; labels, icons and page builders stay at
// their defaults. The last flag adds the create entry to the family.
FocusFamily family(const char* id, QStringList moduleIds, bool withCreate = false)
{
    FocusFamily f;
    f.id = QString::fromUtf8(id);
    for (const QString& moduleId : moduleIds) {
        FocusModule module;
        module.id = moduleId;
        f.modules.append(module);
    }
    f.alwaysCreate = withCreate;
    return f;
}

} // namespace

TEST(DockPreferences, OrderingPlacesNewItemsAfterTheirPredecessor)
{
    struct Case {
        QStringList defaults;
        QStringList stored;
        QStringList expected;
    };
    // Stored ids come first in their stored order, then each missing default is put right after
    // the item before it in the defaults. In the first case C, A is stored: B goes after A, giving
    // C, A, B, and D goes after C, giving C, D, A, B. In the last case D, B is stored: A has no
    // predecessor and goes first, then C follows B, giving A, D, B, C.
    const QList<Case> cases = {
        {{"A", "B", "C", "D"}, {"C", "A"}, {"C", "D", "A", "B"}},
        {{"A", "B", "C", "D"}, {}, {"A", "B", "C", "D"}},
        {{"A", "B", "C"}, {"X", "C", "B"}, {"A", "C", "B"}},       // unknown id skipped; A goes first
        {{"A", "B", "C"}, {"C", "C", "A"}, {"C", "A", "B"}},       // a repeated id counts once
        {{"A", "B", "C", "D"}, {"B"}, {"A", "B", "C", "D"}},
        {{"A", "B", "C", "D"}, {"D", "B"}, {"A", "D", "B", "C"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DockPreferences::_ordered(c.defaults, c.stored), c.expected) << c.stored.join(",").toStdString();
}

TEST(DockPreferences, EmptyPreferencesKeepTableOrderWithCreateFirst)
{
    // With nothing stored the defaults stand: nothing is hidden, no colour is set, and "__create"
    // leads the entries of the one family that has the flag.
    const DockPreferences prefs;
    const QList<FocusFamily> families = {family("clients", {"clients", "stats_clients"}, true), family("rh", {"rh_paie"})};
    EXPECT_EQ(familyIds(prefs.visibleFamilies(families)), QStringList({"clients", "rh"}));
    EXPECT_EQ(prefs.visibleEntries(families[0]), QStringList({"__create", "clients", "stats_clients"}));
    EXPECT_EQ(prefs.visibleEntries(families[1]), QStringList({"rh_paie"}));
    EXPECT_FALSE(prefs.colorOf("clients"));
}

TEST(DockPreferences, FamilyOrderHiddenFamiliesAndUnknownIdsKept)
{
    // Of the eight items five are kept: those without an id, with a null id, or that are not
    // objects are skipped. The number 12 becomes the id "12", and the string "true" does not count
    // as hidden, since only a boolean does.
    const DockPreferences prefs = prefsOf(R"({"families": [
        {"id": "rh", "hidden": false, "color": "#00ff00"},
        {"id": "gone", "hidden": true, "color": null},
        {"id": "clients", "hidden": true},
        {"id": "parametres", "hidden": true},
        {"hidden": true}, 5, {"id": null}, {"id": 12, "hidden": "true"}
    ], "modules": {}})");
    const QList<FocusFamily> families = {family("clients", {}), family("agenda", {}), family("rh", {}), family("parametres", {})};
    // "gone" is not offered and drops out of the order; agenda has no preference and goes after
    // clients, the family before it in the table.
    EXPECT_EQ(familyIds(prefs.orderedFamilies(families)), QStringList({"rh", "clients", "agenda", "parametres"}));
    // parametres stays visible although its stored flag says hidden, while clients does go.
    EXPECT_EQ(familyIds(prefs.visibleFamilies(families)), QStringList({"rh", "agenda", "parametres"}));
    ASSERT_EQ(prefs.families().size(), 5);
    EXPECT_EQ(prefs.families()[4].id, "12");
    EXPECT_FALSE(prefs.families()[4].hidden);
    EXPECT_EQ(dockColorHex(*prefs.colorOf("rh")), "#00FF00");
    // A family no longer offered keeps its preference through a save.
    EXPECT_EQ(prefs.toJson()["families"][1], Json::parse(R"({"id": "gone", "hidden": true, "color": null})"));
}

TEST(DockPreferences, ColourReading)
{
    struct Case {
        const char* value; // JSON
        const char* expected; // "#RRGGBB", or nullptr for no colour
    };
    // A colour is exactly six hexadecimal digits with an optional leading #. Short forms, extra
    // digits, a 0x prefix and numbers give no colour rather than an error.
    const QList<Case> cases = {
        {R"("#1a2b3c")", "#1A2B3C"}, {R"("1A2B3C")", "#1A2B3C"}, {R"("#ABC")", nullptr},
        {R"("#12345G")", nullptr},   {R"("")", nullptr},         {"255", nullptr},
        {"null", nullptr},           {R"("#1234567")", nullptr}, {R"("0x1234")", nullptr},
    };
    for (const Case& c : cases) {
        const DockPreferences prefs = prefsOf(
            (QByteArray(R"({"families": [{"id": "f", "color": )") + c.value + "}]}").constData());
        const std::optional<QColor> color = prefs.colorOf("f");
        if (c.expected) {
            ASSERT_TRUE(color) << c.value;
            EXPECT_EQ(dockColorHex(*color), c.expected) << c.value;
            EXPECT_EQ(color->alpha(), 255);
        } else {
            EXPECT_FALSE(color) << c.value;
        }
    }
    // The alpha of 10 is left out of the text, so a colour written and read again comes back
    // opaque.
    EXPECT_EQ(dockColorHex(QColor(1, 2, 255, 10)), "#0102FF");
}

TEST(DockPreferences, EntriesLinkedGroupsAndRequiredEntries)
{
    // The value 1 for clients is not a boolean and leaves the entry visible.
    const DockPreferences prefs = prefsOf(R"({"modules": {
        "produits": [{"id": "stock", "hidden": true}, {"id": "etiquettes", "hidden": true}],
        "clients": [{"id": "stats_clients", "hidden": true}, {"id": "clients", "hidden": 1}, {"id": "__create", "hidden": true}],
        "rh": [{"id": "param_rh", "hidden": true}, {"id": "rh_paie"}],
        "ventes": [{"id": "caisse_parametres", "hidden": true}, {"id": "bons_livraison", "hidden": true}],
        "parametres": [{"id": "users", "hidden": true}]
    }})");
    struct Case {
        const char* family;
        const char* entry;
        bool hidden;
    };
    // Hiding stock also hides transferts, inventaires and abimes, and this holds even when abimes
    // is asked about under another family than the one that stores the preference. Entries that
    // are required, such as stats_clients, param_rh and users, stay visible whatever is stored.
    const QList<Case> cases = {
        {"produits", "stock", true},      {"produits", "transferts", true}, {"produits", "inventaires", true},
        {"autre", "abimes", true},        {"produits", "etiquettes", true}, {"produits", "produits", false},
        {"clients", "stats_clients", false}, {"clients", "clients", false}, {"clients", "__create", true},
        {"rh", "param_rh", false},        {"ventes", "caisse_parametres", false}, {"ventes", "bons_livraison", true},
        {"ventes", "commandes", false},   {"parametres", "users", false},
        {"clients", "bons_livraison", false}, // a preference of another family does not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefs.isEntryHidden(c.family, c.entry), c.hidden) << c.family << "/" << c.entry;

    // Stock is hidden by its own flag, transferts by its link to stock and etiquettes by its own
    // flag, which leaves two of the five.
    EXPECT_EQ(prefs.visibleEntries(family("produits", {"produits", "stock", "transferts", "etiquettes", "stats_stock"})),
              QStringList({"produits", "stats_stock"}));
    // Ordering keeps hidden entries, unlike the visible list: "__create" is hidden above and still
    // appears last, where it was stored. The new codes_promo follows clients, its predecessor in
    // the defaults.
    EXPECT_EQ(prefs.orderedEntries(family("clients", {"clients", "codes_promo", "stats_clients"}, true)),
              QStringList({"stats_clients", "clients", "codes_promo", "__create"}));
}

TEST(DockPreferences, RequiredEntries)
{
    // The stats_ and param_ prefixes are enough by themselves, even with nothing after them. They
    // count only at the start, so xstats_a is not required; caisse_parametres has neither prefix
    // and is required all the same.
    for (const char* id : {"stats_clients", "param_rh", "caisse_parametres", "stats_", "param_x"})
        EXPECT_TRUE(dockEntryRequired(id)) << id;
    for (const char* id : {"clients", "caisse_ventes", "__create", "xstats_a"})
        EXPECT_FALSE(dockEntryRequired(id)) << id;
}

TEST(DockPreferences, JsonRoundTripAndUnreadableAnswers)
{
    // Covers both forms of the colour, set and null, and a family with no entries, which must come
    // back as an empty list and not vanish.
    const DockPreferences prefs({{"rh", true, QColor(0x12, 0xab, 0xef)}, {"clients", false, std::nullopt}},
                                {{"rh", {{"rh_paie", true}, {"__create", false}}}, {"clients", {}}});
    const Json expected = Json::parse(R"({"families": [{"id": "rh", "hidden": true, "color": "#12ABEF"},
        {"id": "clients", "hidden": false, "color": null}],
        "modules": {"rh": [{"id": "rh_paie", "hidden": true}, {"id": "__create", "hidden": false}], "clients": []}})");
    EXPECT_EQ(prefs.toJson(), expected);
    EXPECT_EQ(DockPreferences::fromJson(prefs.toJson()), prefs);
    EXPECT_EQ(DockPreferences().toJson(), Json::parse(R"({"families": [], "modules": {}})"));

    // Null is read as absent, and an array in place of the modules object as no modules. An object
    // where the list of families belongs, or a string where a list of entries belongs, throws, so
    // such an answer is not taken for empty preferences.
    EXPECT_TRUE(prefsOf(R"({"families": null, "modules": [1]})").isEmpty());
    EXPECT_THROW(prefsOf(R"({"families": {"id": "rh"}})"), FormatException);
    EXPECT_THROW(prefsOf(R"({"modules": {"rh": "x"}})"), FormatException);
    EXPECT_NO_THROW(prefsOf(R"({"modules": {"rh": null}})"));
}

TEST(DockPreferences, ForegroundOnColours)
{
    const QColor nearBlack = QColor::fromRgba(0xFF111827);
    EXPECT_EQ(dockForegroundOn(Qt::black), QColor(Qt::white));
    EXPECT_EQ(dockForegroundOn(Qt::white), nearBlack);
    struct Case {
        QRgb color;
        bool whiteText;
    };
    // White text is chosen below the threshold and near-black above it. With L as the sRGB
    // relative luminance, 9C9C9C has L of about 0.333 and gives 0.383² = 0.147, so white; 9E9E9E
    // has about 0.342 and gives 0.392² = 0.154, so near-black.
    const QList<Case> cases = {
        {0x2563EB, true},  {0xDC2626, true},  {0x1F2937, true}, {0x172554, true}, {0x475569, true},
        {0xFACC15, false}, {0x60A5FA, false}, {0x4ADE80, false}, {0xA8A29E, false},
        // Either side of the threshold (L + 0.05)² = 0.15.
        {0x9C9C9C, true},  {0x9E9E9E, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dockForegroundOn(QColor::fromRgb(c.color)), c.whiteText ? QColor(Qt::white) : nearBlack)
            << dockColorHex(QColor::fromRgb(c.color)).toStdString();
    // The size is asserted first because first() and last() need a list that is not empty.
    ASSERT_EQ(dockColorSwatches().size(), 60);
    EXPECT_EQ(dockColorHex(dockColorSwatches().first()), "#2563EB");
    EXPECT_EQ(dockColorHex(dockColorSwatches().last()), "#1F2937");
}
