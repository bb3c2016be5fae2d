/*
 * Checks how rights read from JSON decide what a user may open, from a single permission up to the
 * whole list of focus families. accessOf builds the rights, allows answers one question about an
 * application and a permission, and allowedFor and focusAllowedFamilies filter the family table by
 * rights and two feature flags. Missing knowledge leaves access open: empty rights, an absent
 * application or an entry that is not an object do not deny by themselves, whereas an object entry
 * can. Each test builds its own rights, so the tests need no backend and no set order.
 */
#include "focus/focus_module_table.h"
#include "core/session/user_access.h"

#include "core/utils/exceptions.h"

#include "focus_families.h"
#include "focus_test_print.h"

#include <gtest/gtest.h>

namespace {

// Puts the text under the "applications" key, the level fromJson expects, without the outer "data"
// object of a server answer. The argument must be a complete JSON value: {"a": null} becomes
// {"applications": {"a": null}}, and "[]" serves to test a wrong kind.
UserAccess accessOf(const char* applications)
{
    return UserAccess::fromJson(json::parse(QByteArray("{\"applications\": ") + applications + "}"));
}

// nullptr becomes an absent permission, which asks whether the application may be opened at all.
// An empty text would still count as a permission being asked.
std::optional<QString> perm(const char* key)
{
    return key ? std::optional<QString>(QString::fromUtf8(key)) : std::nullopt;
}

// Searches across all the given families, so a match does not tell which family holds the module.
bool hasModule(const QList<FocusFamily>& families, const QString& id)
{
    for (const FocusFamily& family : families)
        for (const FocusModule& module : family.modules)
            if (module.id == id)
                return true;
    return false;
}

} // namespace

TEST(UserAccess, AllowsTable)
{
    struct Case {
        const char* name;
        const char* applications; // JSON; nullptr for rights that failed to load
        const char* application;
        const char* permission;
        bool allowed;
    };
    const char* gestion = R"({"tiskrel-gestion": {"authorized": true, "permissions": ["gestion.orders.view"]}})";
    // With "uses_permissions" false the list is not consulted, so its being empty denies nothing.
    const char* gestionFree = R"({"tiskrel-gestion": {"authorized": true, "uses_permissions": false, "permissions": []}})";
    // The permission is listed on purpose: the refusal must win over it.
    const char* refused = R"({"tiskrel-gestion": {"authorized": false, "permissions": ["gestion.orders.view"]}})";
    // Just a JSON true authorizes. The text "true" sits in a proper object entry, so it denies
    // instead of being ignored like the null and false entries below.
    const char* textTrue = R"({"tiskrel-gestion": {"authorized": "true"}})";
    const char* notObject = R"({"tiskrel-gestion": null, "tiskrel-rh": false})";
    const char* reader = R"({"produits": {"authorized": true, "roles": ["lecture"]}})";
    const char* admin = R"({"produits": {"authorized": true, "roles": ["lecture", "admin"]}})";
    const char* noRoles = R"({"produits": {"authorized": true, "roles": []}})";
    const char* readerRefused = R"({"produits": {"authorized": false, "roles": ["lecture"]}})";
    // "produits.manage" follows the roles of the "produits" entry, even when the question names
    // another application: with "lecture" alone it is denied for "tiskrel-gestion" too. Adding
    // "admin" allows it, and so do an empty role list, an absent entry and an entry that is not
    // authorized. That last entry still denies the plain question without a permission.
    const QList<Case> cases = {
        {"permission present", gestion, "tiskrel-gestion", "gestion.orders.view", true},
        {"permission missing", gestion, "tiskrel-gestion", "gestion.deliveries.view", false},
        {"no permission asked", gestion, "tiskrel-gestion", nullptr, true},
        {"application absent", gestion, "tiskrel-rh", "rh.workers.view", true},
        {"without permissions", gestionFree, "tiskrel-gestion", "gestion.deliveries.view", true},
        {"not authorized, with permission", refused, "tiskrel-gestion", "gestion.orders.view", false},
        {"not authorized, no permission", refused, "tiskrel-gestion", nullptr, false},
        {"authorized as text", textTrue, "tiskrel-gestion", nullptr, false},
        {"null entry", notObject, "tiskrel-gestion", "gestion.orders.view", true},
        {"flag entry", notObject, "tiskrel-rh", "rh.workers.view", true},
        {"failed load", nullptr, "tiskrel-gestion", "gestion.orders.view", true},
        {"applications not an object", "[]", "tiskrel-gestion", "gestion.orders.view", true},
        {"read-only products", reader, "produits", "produits.manage", false},
        {"read-only products, other app", reader, "tiskrel-gestion", "produits.manage", false},
        {"read-only products, plain view", reader, "produits", nullptr, true},
        {"products admin", admin, "produits", "produits.manage", true},
        {"products without roles", noRoles, "produits", "produits.manage", true},
        {"products absent", gestion, "produits", "produits.manage", true},
        {"products not authorized", readerRefused, "produits", "produits.manage", true},
        {"products refused, plain view", readerRefused, "produits", nullptr, false},
    };
    for (const Case& c : cases) {
        // A null pointer cannot be placed in JSON text, so the failed-load case takes the empty
        // rights directly.
        const UserAccess access = c.applications ? accessOf(c.applications) : UserAccess::empty();
        EXPECT_EQ(access.allows(QString::fromUtf8(c.application), perm(c.permission)), c.allowed) << c.name;
    }
}

TEST(UserAccess, ReadsTheAnswerInOrder)
{
    // "webshop" precedes "caisse" here, the reverse of alphabetical order, so a container that
    // sorts its keys would fail the checks below.
    const UserAccess access = accessOf(
        R"({"webshop": {"authorized": true, "roles": ["admin", 7], "permissions": null}, "caisse": 3})");
    ASSERT_EQ(access.applications().size(), 2);
    EXPECT_EQ(access.applications()[0].first, "webshop");
    // Role values that are not texts are converted, so the number 7 is kept as "7".
    EXPECT_EQ(access.applications()[0].second->roles, QStringList({"admin", "7"}));
    // A null list reads as an empty one, and the absent "uses_permissions" key leaves permissions
    // in use. Together they mean that an authorized application like this one grants no ordinary
    // permission.
    EXPECT_TRUE(access.applications()[0].second->permissions.isEmpty());
    EXPECT_TRUE(access.applications()[0].second->usesPermissions);
    EXPECT_EQ(access.applications()[1].first, "caisse");
    // An entry that is not an object keeps its place and name but has no value, so callers must
    // test the second member before using it.
    EXPECT_FALSE(access.applications()[1].second.has_value());

    // null is accepted for a list, but a text or an object in its place throws, even when the
    // entry has no "authorized" key.
    EXPECT_THROW(accessOf(R"({"webshop": {"authorized": true, "roles": "admin"}})"), FormatException);
    EXPECT_THROW(accessOf(R"({"webshop": {"permissions": {"a": 1}}})"), FormatException);
}

// The first flag passed to the filter stands for horeca and the second for product order. Both are
// plain booleans, so swapping them would still compile.
TEST(UserAccess, FamiliesFilteredByRightsAndFeatures)
{
    // Empty rights, no features: everything but horeca and product-order entries.
    const QList<FocusFamily> withoutFeatures = focusAllowedFamilies(focusFamilies(), UserAccess::empty(), false, false);
    EXPECT_FALSE(familyIds(withoutFeatures).contains("production"));
    // The counts 16 here and 17 below depend on the family table, so adding or removing a family
    // there means checking both.
    EXPECT_EQ(withoutFeatures.size(), 16);
    EXPECT_FALSE(hasModule(withoutFeatures, "commandes_magasin"));
    EXPECT_FALSE(hasModule(withoutFeatures, "ordre_produits"));
    EXPECT_TRUE(hasModule(withoutFeatures, "commandes"));

    const QList<FocusFamily> withFeatures = focusAllowedFamilies(focusFamilies(), UserAccess::empty(), true, true);
    EXPECT_EQ(withFeatures.size(), 17);
    EXPECT_TRUE(hasModule(withFeatures, "commandes_magasin"));
    EXPECT_TRUE(hasModule(withFeatures, "ordre_produits"));

    // The production permission does not bring the family back without horeca.
    const UserAccess production = accessOf(
        R"({"tiskrel-gestion": {"authorized": true, "permissions": ["gestion.production.view", "gestion.stores.view"]}})");
    EXPECT_FALSE(familyIds(focusAllowedFamilies(focusFamilies(), production, false, true)).contains("production"));

    // "ordre_produits" needs the feature and the permission.
    const UserAccess manage = accessOf(R"({"tiskrel-gestion": {"authorized": true, "permissions": ["gestion.products.manage"]}})");
    const UserAccess view = accessOf(R"({"tiskrel-gestion": {"authorized": true, "permissions": ["gestion.products.view"]}})");
    EXPECT_TRUE(hasModule(focusAllowedFamilies(focusFamilies(), manage, false, true), "ordre_produits"));
    // Permission keys are matched as they stand: holding the "view" key does not stand in for
    // "manage".
    EXPECT_FALSE(hasModule(focusAllowedFamilies(focusFamilies(), view, false, true), "ordre_produits"));
    EXPECT_FALSE(hasModule(focusAllowedFamilies(focusFamilies(), manage, false, false), "ordre_produits"));
}

TEST(UserAccess, AllowedForKeepsOrderAndDropsEmptiedFamilies)
{
    const UserAccess access = accessOf(R"({"tiskrel-gestion": {"authorized": true, "permissions": ["gestion.orders.view"]}})");
    // Neither feature is on, and viewing orders is the sole permission held, so what remains shows
    // the effect of that one key.
    const FocusFamily ventes = familyById("ventes").allowedFor(access, false, false);
    QStringList modules;
    for (const FocusModule& module : ventes.modules)
        modules.append(module.id);
    // Comparing whole lists checks the order as well as the absence of other modules.
    EXPECT_EQ(modules, QStringList({"commandes", "commandes_recurrentes", "rapports_commandes", "caisse_vente", "prise_commande"}));
    // Create entries are filtered by the same rights, and this permission grants none of them,
    // while the label is carried over unchanged.
    EXPECT_TRUE(ventes.creates.isEmpty());
    EXPECT_EQ(ventes.label, "Ventes");

    // A family whose modules are all denied disappears, even with an allowed create entry.
    const UserAccess agenda = accessOf(R"({"tiskrel-gestion": {"authorized": true, "permissions": ["gestion.agenda.manage"]},
                                           "tiskrel-intervention": {"authorized": false}})");
    // allowedFor returns the family even when no module is left, with the create entry that is
    // still allowed. Dropping it is the work of focusAllowedFamilies, which goes by the modules,
    // so code calling allowedFor directly must handle an empty module list.
    const FocusFamily agendaFamily = familyById("agenda").allowedFor(agenda, true, true);
    EXPECT_TRUE(agendaFamily.modules.isEmpty());
    ASSERT_EQ(agendaFamily.creates.size(), 1);
    EXPECT_EQ(agendaFamily.creates[0].id, "rendez_vous");
    EXPECT_FALSE(familyIds(focusAllowedFamilies(focusFamilies(), agenda, true, true)).contains("agenda"));

    // This combines two ways of denying. "tiskrel-rh" is authorized with an empty list, so its
    // modules that ask for a permission are lost while those that ask for none stay.
    // "tiskrel-gestion" is refused outright, which also closes modules that ask for no permission.
    const UserAccess noRh = accessOf(R"({"tiskrel-rh": {"authorized": true, "uses_permissions": true, "permissions": []},
                                         "tiskrel-gestion": {"authorized": false}})");
    const QList<FocusFamily> families = focusAllowedFamilies(focusFamilies(), noRh, false, false);
    EXPECT_FALSE(familyIds(families).contains("prevention"));
    EXPECT_FALSE(familyIds(families).contains("banque"));
    EXPECT_TRUE(familyIds(families).contains("rh")); // "mon_pointage" has no permission
}
