/*
 * Opens a quantity dialog over a window, saves it untouched and checks that the value handed to
 * the write handler and the value the dialog returns both equal the initial number, then pins the
 * texts of the field and of the list. The handler stores its value in a shared optional, read once
 * the dialog's task has been awaited.
 */
#include "core/widgets/quantity_dialog.h"
#include "core/widgets/quantity_text.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Both parameters are taken by value, so the coroutine holds its own share of the slot, whatever
// becomes of the lambda that called it.
QCoro::Task<void> keep(std::shared_ptr<std::optional<exact::Decimal>> written, exact::Decimal value)
{
    *written = value;
    co_return;
}

} // namespace

// A quantity dialog starts from the exact quantity: a transfer's remainder
// of 0,125 used to be prefilled "0,13" and sent as 0.13 when confirmed as it
// stood.
TEST(QuantityDialog, APrefilledQuantityLeftAsItIsSendsTheExactValue)
{
    for (const double initial : {0.125, 1.255, 2.0, 1234.5, 0.001}) {
        SCOPED_TRACE(initial);
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto written = std::make_shared<std::optional<exact::Decimal>>();
        QuantityDialog::Write write = [written](exact::Decimal value) { return keep(written, value); };
        QCoro::Task<std::optional<exact::Decimal>> asked = QuantityDialog::ask(&window, QStringLiteral("Expédier"), initial, write,
                                                                               AfterUnknown::nothingToRead("a test write reads nothing back"));
        QuantityDialog* dialog = nullptr;
        // The window is searched again at each poll, and the pointer is kept for the checks below;
        // visibility is tested only once a dialog is found.
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = window.findChild<QuantityDialog*>()) && dialog->isVisible(); }));
        EXPECT_EQ(dialog->field()->text(), stockQuantityFieldText(initial));
        kit::click(kit::byKey<QPushButton>(&window, QStringLiteral("quantity-save"), true));
        const std::optional<exact::Decimal> closed = kit::await(std::move(asked));
        ASSERT_TRUE(closed);
        ASSERT_TRUE(*written);
        EXPECT_EQ((*written)->toDouble(), initial);
        EXPECT_EQ(closed->toDouble(), initial);
    }
    EXPECT_EQ(stockQuantityFieldText(0.125), QStringLiteral("0,125"));
    EXPECT_EQ(stockQuantityFieldText(1234.5), QStringLiteral("1234,5"));
    EXPECT_EQ(stockQuantityFieldText(2.0), QStringLiteral("2"));
    // The list keeps its two decimals; the field never does.
    EXPECT_EQ(stockQuantityText(0.125), QStringLiteral("0,13"));
}
