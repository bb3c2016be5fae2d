/*
 * Builds small category lists by hand and checks two layers on them: the tree that orders, links
 * and names categories, and the picker dialog that shows the tree as rows and hands back chosen
 * ids. The tree tests call it directly. The dialog tests drive widgets found by key or text and
 * read the outcome from rows() or from the callback given to the constructor. The last two tests
 * go through the awaitable entry points, where the dialog must be found and clicked before its
 * task is awaited.
 */
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "products/category_picker.h"
#include "products/services/category_tree.h"
#include "products/products_pages.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Without a parent the category is a root; the integrations feed the picker's filter chips.
ProductRef categoryRef(qint64 id, const QString& name, std::optional<qint64> parent = std::nullopt, QStringList integrations = {})
{
    ProductRef ref;
    ref.id = id;
    ref.name = name;
    ref.parentId = parent;
    ref.integrations = std::move(integrations);
    return ref;
}

QStringList namesOf(const QList<ProductRef>& refs)
{
    QStringList names;
    for (const ProductRef& ref : refs)
        names << ref.name;
    return names;
}

// Flattens the visible rows into text with two spaces per depth, so a single list comparison
// checks order, nesting and visibility together: a row of depth 2 reads "    Trappistes".
QStringList rowNames(const CategoryPickerDialog& dialog)
{
    QStringList names;
    for (const CategoryPickerDialog::Row& row : dialog.rows())
        names << QString(row.depth * 2, u' ') + row.name;
    return names;
}

} // namespace

TEST(CategoryTree, RootsChildrenAndOrder)
{
    // "c" is filed under an absent parent; a later entry of an id wins.
    const products::CategoryTree tree({categoryRef(1, "b-root"), categoryRef(2, "zeta", 1), categoryRef(3, "C", 99),
                                       categoryRef(4, "Alpha", 1), categoryRef(5, "a-root"), categoryRef(5, "A-root bis")});
    // Order ignores case: by raw character codes "A-root bis" and "C" would come before "a-root".
    // Both entries of id 5 stay listed as roots, although find(5) answers with the later one.
    EXPECT_EQ(namesOf(tree.roots()), (QStringList{"a-root", "A-root bis", "b-root", "C"}));
    EXPECT_EQ(namesOf(tree.children(1)), (QStringList{"Alpha", "zeta"}));
    EXPECT_EQ(tree.find(5)->name, "A-root bis");
    EXPECT_EQ(tree.path(3), "C");
    EXPECT_TRUE(products::CategoryTree(QList<ProductRef>{}).roots().isEmpty());
}

TEST(CategoryTree, Paths)
{
    const products::CategoryTree tree({categoryRef(1, "Boissons"), categoryRef(2, "Bières", 1), categoryRef(3, "Trappistes", 2),
                                       categoryRef(7, "Ping", 8), categoryRef(8, "Pong", 7)});
    EXPECT_EQ(tree.path(3), QStringLiteral("Boissons \u203A Bières \u203A Trappistes"));
    EXPECT_EQ(tree.path(1), "Boissons");
    // An unknown id gives an empty path rather than an error.
    EXPECT_EQ(tree.path(42), "");
    // Two categories parents of each other: no root, a path of 20 alternating names.
    EXPECT_EQ(namesOf(tree.roots()), (QStringList{"Boissons"}));
    // The walk goes up from 7 as Ping, Pong, Ping and so on, and stops at 20 names. Read from the
    // top, the twentieth name is Pong and the last is the category itself; without a bound this
    // walk would not end.
    const QStringList loop = tree.path(7).split(QStringLiteral(" \u203A "));
    ASSERT_EQ(loop.size(), 20);
    EXPECT_EQ(loop.first(), "Pong");
    EXPECT_EQ(loop.last(), "Ping");
}

TEST(CategoryTree, APathKeepsTheTwentyNearestNames)
{
    QList<ProductRef> chain;
    // Each level hangs under the one before it, and level 1 alone has no parent, so level 25 has
    // 24 ancestors.
    for (int level = 1; level <= 25; ++level)
        chain << categoryRef(level, QStringLiteral("N%1").arg(level), level > 1 ? std::optional<qint64>(level - 1) : std::nullopt);
    const products::CategoryTree tree(chain);
    const QStringList names = tree.path(25).split(QStringLiteral(" \u203A "));
    ASSERT_EQ(names.size(), 20);
    // The cut removes the far end of the path: 25 names less the 5 nearest the root leaves N6 to
    // N25.
    EXPECT_EQ(names.first(), "N6");
    EXPECT_EQ(names.last(), "N25");
}

TEST(CategoryTree, IntegrationsAreDistinctAndSorted)
{
    const products::CategoryTree tree({categoryRef(1, "a", {}, {"woo", "shopify"}), categoryRef(2, "b", {}, {"shopify"})});
    EXPECT_EQ(tree.integrations(), (QStringList{"shopify", "woo"}));
}

// The tree these tests share: Boissons holds Bières (with Trappistes below it) and Sodas, while
// Épicerie holds Bières locales. Trappistes carries "shop" under parents that lack it, and Bières
// locales carries "web" under a parent that lacks it, which is what the filter test relies on.
class CategoryPickerTest : public ::testing::Test {
protected:
    QList<ProductRef> categories{categoryRef(1, "Boissons", std::nullopt, {"web"}), categoryRef(2, "Bières", 1, {"web"}),
                                 categoryRef(3, "Trappistes", 2, {"web", "shop"}), categoryRef(4, "Sodas", 1, {"web"}),
                                 categoryRef(5, "Épicerie", std::nullopt, {"shop"}), categoryRef(6, "Bières locales", 5, {"web"})};
};

TEST_F(CategoryPickerTest, ASearchIsTrimmedLowerCasedAndOpensTheAncestors)
{
    CategoryPickerDialog dialog(categories, {}, false, [](auto) {});
    EXPECT_EQ(rowNames(dialog), (QStringList{"Boissons", "Épicerie"})); // every branch starts closed
    // The capital È must become è as well, so lower-casing plain ASCII letters would not find
    // "Bières".
    kit::typeText(kit::byKey<QLineEdit>(&dialog, "category-picker-search"), QStringLiteral("  BIÈRES "));
    EXPECT_EQ(dialog.searchText(), QStringLiteral("bières"));
    // Trappistes, a child of a match that does not match, stays hidden.
    EXPECT_EQ(rowNames(dialog), (QStringList{"Boissons", "  Bières", "Épicerie", "  Bières locales"}));
    EXPECT_TRUE(dialog.rows().first().open);
}

TEST_F(CategoryPickerTest, AFilterFailingParentHidesItsBranch)
{
    CategoryPickerDialog dialog(categories, {}, false, [](auto) {});
    // The three parents are opened first, so a row missing below was removed by the filter and not
    // by a closed branch.
    dialog._toggleExpanded(1);
    dialog._toggleExpanded(2);
    dialog._toggleExpanded(5);
    dialog._setFilter(QStringLiteral("web"));
    // "Bières locales" has the integration but its parent "Épicerie" has not.
    EXPECT_EQ(rowNames(dialog), (QStringList{"Boissons", "  Bières", "    Trappistes", "  Sodas"}));
    dialog._setFilter(QStringLiteral("shop"));
    // Trappistes has "shop" but sits under Boissons, which has not, so it goes with its branch.
    // Épicerie stays with no shown child, since Bières locales only has "web".
    EXPECT_EQ(rowNames(dialog), (QStringList{"Épicerie"}));
    EXPECT_EQ(dialog.rows().first().shownChildren, 0);
    // Two integrations: "Toutes", then both in order.
    EXPECT_TRUE(kit::byText(&dialog, "Toutes", false));
    EXPECT_TRUE(kit::byText(&dialog, "shop", false));
    EXPECT_TRUE(kit::byText(&dialog, "web", false));
}

TEST_F(CategoryPickerTest, OneIntegrationShowsNoChips)
{
    CategoryPickerDialog dialog({categoryRef(1, "A", std::nullopt, {"web"})}, {}, false, [](auto) {});
    EXPECT_FALSE(kit::byKey<QWidget>(&dialog, "category-picker-integrations"));
}

TEST_F(CategoryPickerTest, SingleChoiceReturnsTheTappedIdOnly)
{
    // Three outcomes need telling apart: the outer optional is empty until the callback runs, the
    // inner one is empty when the dialog is cancelled, and an empty list means no restriction on
    // category.
    std::optional<std::optional<QList<qint64>>> result;
    CategoryPickerDialog dialog(categories, {4, 5}, true, [&](std::optional<QList<qint64>> chosen) { result = chosen; });
    dialog.resize(CategoryPickerDialog::kWidth, CategoryPickerDialog::kHeight);
    dialog.show();
    EXPECT_FALSE(kit::byKey<QWidget>(&dialog, "category-check-5"));
    EXPECT_FALSE(kit::byKey<QWidget>(&dialog, "category-picker-selection", true));
    // The dialog started with 4 and 5 chosen; a tap in single mode answers at once with the tapped
    // id and drops the others.
    kit::click(kit::byKey<QWidget>(&dialog, "category-row-5"));
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, (QList<qint64>{5}));
    kit::click(dialog.actions().at(1)); // "Toutes les catégories"
    EXPECT_EQ(**result, QList<qint64>{});
    // Cancelling passes an empty optional, unlike the empty list just above; a caller that mixed
    // them up would clear its filter on a cancel.
    kit::click(dialog.actions().at(0));
    EXPECT_FALSE(*result);
}

TEST_F(CategoryPickerTest, MultipleChoiceKeepsAndCountsUnknownIds)
{
    const QList<qint64> callers{77, 3};
    std::optional<QList<qint64>> result;
    CategoryPickerDialog dialog(categories, callers, false, [&](std::optional<QList<qint64>> chosen) { result = chosen; });
    dialog.show();
    auto* validate = qobject_cast<QPushButton*>(dialog.actions().at(1));
    EXPECT_EQ(validate->text(), "Valider (2)");
    // Only the known id has a chip, labelled with its path.
    EXPECT_TRUE(kit::byText(&dialog, QStringLiteral("Boissons \u203A Bières \u203A Trappistes  \u2715")));
    EXPECT_FALSE(kit::byText(&dialog, QStringLiteral("#77"), false));
    // Adds id 1 alone: its descendants Bières and Sodas are not chosen with it, so the count goes
    // from 2 to 3.
    kit::click(kit::byKey<QWidget>(&dialog, "category-row-1"));
    EXPECT_EQ(validate->text(), "Valider (3)");
    kit::click(validate);
    ASSERT_TRUE(result);
    // The ids given at the start keep their place, 77 included though no category has it, and new
    // ones go to the end. Dropping unknown ids would lose part of the caller's selection without a
    // word.
    EXPECT_EQ(*result, (QList<qint64>{77, 3, 1}));
    EXPECT_EQ(callers, (QList<qint64>{77, 3}));
}

TEST_F(CategoryPickerTest, AnEmptyListSaysSoAndValidatesNothing)
{
    std::optional<QList<qint64>> result;
    CategoryPickerDialog dialog({}, {}, false, [&](std::optional<QList<qint64>> chosen) { result = chosen; });
    EXPECT_TRUE(kit::byText(&dialog, "Aucune catégorie.", false));
    auto* validate = qobject_cast<QPushButton*>(dialog.actions().at(1));
    EXPECT_EQ(validate->text(), "Valider (0)");
    // Validating with nothing chosen still calls back, with an empty list and not with the empty
    // optional of a cancel.
    kit::click(validate);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isEmpty());
}

TEST_F(CategoryPickerTest, PickCategoriesAnswersThroughTheDialog)
{
    QWidget host;
    host.resize(900, 760);
    host.show();
    auto task = pickCategories(&host, categories, {}, true);
    CategoryPickerDialog* dialog = nullptr;
    // The dialog appears while the event loop runs, so it is looked for until it exists. Awaiting
    // the task first would wait for a click that nobody makes.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.findChild<CategoryPickerDialog*>()) != nullptr; }));
    kit::click(kit::byKey<QWidget>(dialog, "category-row-1"));
    const std::optional<QList<qint64>> chosen = kit::await(std::move(task));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (QList<qint64>{1}));
}

TEST_F(CategoryPickerTest, OtherAreasAwaitThePickerThroughTheRegistry)
{
    // The registry finds the dialog by name, so the registration has to come before showDialog.
    registerProductsPages();
    QWidget host;
    host.resize(900, 760);
    host.show();
    // Lists travel as QVariant and must be wrapped as the exact type read back on the other side,
    // here QList<qint64>.
    const PageArgs args{{QStringLiteral("categories"), QVariant::fromValue(categories)},
                        {QStringLiteral("selected"), QVariant::fromValue(QList<qint64>{2})},
                        {QStringLiteral("single"), true}};

    auto picked = PageRegistry::showDialog(QStringLiteral("CategoryPicker"), &host, args);
    CategoryPickerDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.findChild<CategoryPickerDialog*>()) != nullptr; }));
    // The selection given was {2}; in single mode the tap on row 1 replaces it.
    kit::click(kit::byKey<QWidget>(dialog, "category-row-1"));
    EXPECT_EQ(kit::await(std::move(picked)).value<QList<qint64>>(), (QList<qint64>{1}));

    // Dismissed: no value, and the caller keeps its choice.
    auto dismissed = PageRegistry::showDialog(QStringLiteral("CategoryPicker"), &host, args);
    QWidget* close = nullptr;
    // Waits for the second dialog's close button before clicking it.
    ASSERT_TRUE(kit::waitUntil([&] { return (close = kit::byKey(&host, "focus-close", true)) != nullptr; }));
    kit::click(close);
    EXPECT_FALSE(kit::await(std::move(dismissed)).isValid());
}
