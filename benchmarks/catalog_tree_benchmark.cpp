// The catalog's category tree: builds products::CategoryTree and the path of
// every category for 500 categories up to 20 levels deep, and the reference
// page's own tree walk of the same categories; prints the mean time of each.
// Run: bin/bench_catalog_tree
#include "products/catalog_definitions.h"
#include "products/services/category_tree.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kCategories = 500;
constexpr int kDepth = 20;
constexpr int kRounds = 200;

} // namespace

int main()
{
    // 25 chains of 20 levels; siblings spread so each level has several.
    QList<ProductRef> refs;
    QList<Json> entities;
    for (int i = 0; i < kCategories; ++i) {
        const int level = i % kDepth;
        ProductRef ref;
        ref.id = i + 1;
        ref.name = QStringLiteral("Catégorie %1").arg(kCategories - i);
        if (level > 0)
            ref.parentId = i;
        ref.integrations = {QStringLiteral("shop-%1").arg(i % 3)};
        refs.append(ref);
        Json entity = Json::object();
        entity["id"] = ref.id;
        entity["name"] = json::str(ref.name);
        entity["parent_id"] = ref.parentId ? Json(*ref.parentId) : Json();
        entity["position"] = i % 7;
        entity["integrations"] = Json::array({json::str(ref.integrations.first())});
        entities.append(entity);
    }

    qint64 checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRounds; ++round) {
        const products::CategoryTree tree(refs);
        for (const ProductRef& ref : refs)
            checksum += tree.path(ref.id).size();
    }
    const double treeMs = double(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    for (int round = 0; round < kRounds; ++round)
        checksum += catalogCategoryTree(entities, std::nullopt, {}).rows.size();
    const double walkMs = double(timer.nsecsElapsed()) / 1e6 / kRounds;

    std::printf("categories: %d, depth up to %d, rounds: %d (checksum %lld)\n", kCategories, kDepth, kRounds, static_cast<long long>(checksum));
    std::printf("CategoryTree build + every path: %.3f ms\n", treeMs);
    std::printf("reference page tree walk:        %.3f ms\n", walkMs);
    return 0;
}
