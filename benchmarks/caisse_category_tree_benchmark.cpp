// The till's category tree: builds caisse::CategoryTree from 20,000 products
// (one path each, two integrations, 40 categories of 25 sub-categories) and
// asks one level with childrenOf; prints the mean time of each.
// Run: bin/bench_caisse_category_tree
#include "caisse/services/sales/category_tree.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kProducts = 20'000;
constexpr int kRounds = 50;

} // namespace

int main()
{
    QList<Product> products;
    products.reserve(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        Product product;
        product.uuid = QStringLiteral("p-%1").arg(i);
        product.name = QStringLiteral("Produit %1").arg(i);
        product.category = QStringLiteral("Sous-catégorie %1").arg(i % 25);
        product.categoryPosition = i % 9;
        // The parity of i picks the integration, and 40 is even, so it also splits the categories:
        // i = 41 goes to Boutique, Catégorie 1, Sous-catégorie 16, and Boutique holds only the 20
        // odd-numbered categories.
        product.categoryPaths = {CategoryPath{i % 2 ? QStringLiteral("Boutique") : QStringLiteral("Caisse"),
                                              {QStringLiteral("Catégorie %1").arg(i % 40), product.category}}};
        products.append(product);
    }
    QElapsedTimer clock;
    qint64 buildNs = 0;
    qint64 childrenNs = 0;
    qsizetype seen = 0;
    for (int round = 0; round < kRounds; ++round) {
        clock.start();
        const caisse::CategoryTree tree(products, true);
        buildNs += clock.nsecsElapsed();
        // Restarting the clock keeps the build out of the query's time. The tree is destroyed at
        // the end of the round, after both readings, so its teardown counts in neither.
        clock.start();
        // Summing the sizes gives the result a use; the print divides by kRounds to show the
        // children of one call.
        seen += tree.childrenOf({QStringLiteral("Boutique")}).size();
        childrenNs += clock.nsecsElapsed();
    }
    std::printf("caisse::CategoryTree of %d products: %.3f ms to build, %.3f ms for one childrenOf (%lld children seen)\n",
                kProducts, double(buildNs) / kRounds / 1e6, double(childrenNs) / kRounds / 1e6, static_cast<long long>(seen / kRounds));
    return 0;
}
