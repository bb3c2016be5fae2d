/*
 * Drives the product picker dialog with a fake search to check that fast typing leads to a single
 * request and that a late answer never replaces a newer one. The fake records each call when it
 * starts and counts it again when its delay is over, so the test can tell a search that is still
 * running from one that has answered. The steps build on each other: the counts of calls and
 * answers run on from the first search to the last.
 */
#include "gestion/widgets/commercial_product_picker.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace {

struct PickerCall {
    QString query;
    ProductsService::ListOptions options;
};

// Answers each search after the delay given for its text, with one product named after it.
struct FakeCatalogue {
    QList<PickerCall> calls;
    QHash<QString, int> delays;
    // Raised after the delay, whereas calls grows before it; a gap between the two means a search
    // is still in flight.
    int answered = 0;

    CommercialProductPickerDialog::Search search()
    {
        // Query and options are taken by value so that they live in the coroutine's frame across
        // the wait. The lambda holds a pointer to this catalogue, which must therefore outlive the
        // dialog using it.
        return [this](QString query, ProductsService::ListOptions options) -> QCoro::Task<ProductListPage> {
            calls.append({query, options});
            QTimer timer;
            timer.setSingleShot(true);
            // A text with no entry in delays is answered after 1 ms.
            timer.start(delays.value(query, 1));
            co_await timer;
            ++answered;
            ProductListPage page;
            page.items.append(ProductItem::fromJson(Json{{"id", 1}, {"uuid", "u-" + query.toStdString()},
                                                         {"name", "Produit " + query.toStdString()}}));
            co_return page;
        };
    }
};

TEST(CommercialProductPicker, DebouncesAndDropsSupersededAnswers)
{
    ScopedTunable debounce(kProductPickerDebounce, std::chrono::milliseconds(40));
    FakeCatalogue catalogue;
    CommercialProductPickerDialog dialog{ProductsService()};
    dialog.setSearch(catalogue.search());
    dialog.show();
    kit::settle();
    EXPECT_TRUE(catalogue.calls.isEmpty()); // nothing on opening
    EXPECT_EQ(dialog.size(), QSize(480, 380));

    auto* field = kit::byKey<QLineEdit>(&dialog, QStringLiteral("product-picker-search"));
    ASSERT_NE(field, nullptr);
    // The three edits happen without returning to the event loop, so the debounce timer cannot
    // fire between them and just the last text is searched.
    field->setText(QStringLiteral("v"));
    field->setText(QStringLiteral("vi"));
    field->setText(QStringLiteral("vis"));
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog.results().isEmpty(); }));
    ASSERT_EQ(catalogue.calls.size(), 1);
    EXPECT_EQ(catalogue.calls.at(0).query, QStringLiteral("vis"));
    EXPECT_TRUE(catalogue.calls.at(0).options.activeOnly);
    EXPECT_EQ(catalogue.calls.at(0).options.perPage, 30);
    EXPECT_EQ(catalogue.calls.at(0).options.page, 1);

    // A slow answer to "slow" is overtaken by the answer to the cleared field.
    catalogue.delays.insert(QStringLiteral("slow"), 300);
    field->setText(QStringLiteral("slow"));
    // The slow search must have started before the field is cleared; otherwise the debounce would
    // swallow it and no answer would be left to arrive late.
    ASSERT_TRUE(kit::waitUntil([&] { return catalogue.calls.size() == 2; }));
    field->clear();
    ASSERT_TRUE(kit::waitUntil([&] { return catalogue.calls.size() == 3; }));
    EXPECT_TRUE(catalogue.calls.at(2).query.isEmpty());
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog.loading(); }));
    EXPECT_EQ(dialog.results().at(0).name, QStringLiteral("Produit "));
    // The third answer to complete is the slow one, 300 ms against 1 ms for the empty text. The
    // results are read again after it to show that it was dropped.
    ASSERT_TRUE(kit::waitUntil([&] { return catalogue.answered == 3; }));
    kit::settle();
    EXPECT_EQ(dialog.results().at(0).name, QStringLiteral("Produit "));

    auto* row = kit::byKey<QPushButton>(&dialog, QStringLiteral("product-picker-row"));
    ASSERT_NE(row, nullptr);
    kit::click(row);
    ASSERT_TRUE(dialog.chosen().has_value());
    // The uuid is "u-" plus the query, so a bare "u-" proves that the row belongs to the search
    // for the cleared field.
    EXPECT_EQ(dialog.chosen()->uuid, QStringLiteral("u-"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
