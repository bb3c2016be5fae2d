/*
 * Drives the quantity dialog and the status chip as real widgets, through typed text, clicks and
 * the Enter key. A dialog is opened by launching its ask coroutine without waiting for it; a small
 * keeper coroutine then stores the answer in a shared slot that the test polls. Each slot is an
 * optional inside an optional: the outer one tells whether the dialog has closed, the inner one
 * whether it gave a quantity. A dialog has to be closed, and its slot filled, before the next one
 * is opened. The last test draws both widgets in the light and dark themes and saves pictures of
 * them.
 */
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/quantity_dialog.h"
#include "core/widgets/stock_status_chip.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The shared pointer is held by the coroutine itself, so the slot stays valid even if the dialog
// closes after the code that launched it has let go of its own copy.
QCoro::Task<void> keepQuantity(QCoro::Task<std::optional<double>> task, std::shared_ptr<std::optional<std::optional<double>>> into)
{
    // emplace fills the outer optional even when the answer is empty, which is how a cancelled
    // dialog differs from one that is still open.
    into->emplace(co_await std::move(task));
}

// A page stack on screen with a root page to open dialogs from. One shell serves several dialogs
// in turn, all reporting into the same result slot.
struct QuantityShell {
    TiskrelPageStack stack;
    QWidget* root = new QWidget;
    std::shared_ptr<std::optional<std::optional<double>>> result = std::make_shared<std::optional<std::optional<double>>>();

    QuantityShell()
    {
        stack.resize(900, 700);
        stack.setRoot(root);
        stack.show();
    }

    // Opens a dialog and returns it while it is still waiting for input. The pointer is null when
    // no dialog was found, so callers assert on it before use.
    QuantityDialog* open(std::optional<double> initial)
    {
        // Drops the previous dialog's answer; otherwise a later wait for a result would succeed at
        // once on the old value.
        result->reset();
        // Launched and not awaited, because ask completes only when the dialog closes and the
        // caller has yet to type into it.
        launch(root, keepQuantity(QuantityDialog::ask(root, QStringLiteral("Quantité expédiée"), initial), result));
        QuantityDialog* dialog = nullptr;
        // The lookup is repeated on each poll, since the dialog may not be in the stack yet when
        // launch returns.
        kit::waitUntil([&] { return (dialog = stack.findChild<QuantityDialog*>()) && dialog->isVisible(); });
        kit::settle();
        return dialog;
    }
};

// Plays the part of the write that a dialog performs: it notes the quantity and succeeds at once.
QCoro::Task<void> keepSent(exact::Decimal quantity, std::shared_ptr<QList<exact::Decimal>> sent)
{
    sent->append(quantity);
    co_return;
}

// The counterpart of keepQuantity for the form of ask that takes a write and gives exact decimals.
QCoro::Task<void> keepWritten(QCoro::Task<std::optional<exact::Decimal>> task, std::shared_ptr<std::optional<std::optional<exact::Decimal>>> into)
{
    into->emplace(co_await std::move(task));
}

// Saves a picture of the widget as a PNG in a stock subfolder, and fails the test if the file
// cannot be written.
void saveStockShot(QWidget* widget, const QString& name)
{
    kit::settle(5);
    // qgetenv gives an empty array for an unset variable, so unset and empty both fall back to the
    // temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/stock");
    // save does not create folders. mkpath also succeeds when the folder is already there, so
    // repeated runs are fine.
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

// First each starting value is shown and the dialog cancelled, then quantities are typed and
// submitted by button or by Enter.
TEST(QuantityDialog, ShowsTheStartingQuantityAndGivesWhatReads)
{
    QuantityShell shell;
    for (const auto& [initial, shown] : QList<std::pair<std::optional<double>, QString>>{
             // The exact quantity, never rounded to the two decimals a list shows.
             {4.0, "4"}, {2.5, "2,5"}, {1.234, "1,234"}, {0.125, "0,125"}, {std::nullopt, ""}}) {
        QuantityDialog* dialog = shell.open(initial);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->field()->text(), shown);
        EXPECT_TRUE(kit::waitUntil([&] { return dialog->field()->hasFocus(); }));
        kit::click(kit::byText(dialog, QStringLiteral("Annuler")));
        ASSERT_TRUE(kit::waitUntil([&] { return shell.result->has_value(); }));
        // The slot is filled but holds no quantity: cancelling gives nothing back, not the
        // starting value.
        EXPECT_EQ(shell.result->value(), std::nullopt);
        // open finds its dialog by type, so a dialog still in the stack here could be taken for
        // the next one.
        kit::waitUntil([&] { return !shell.stack.findChild<QuantityDialog*>(); });
    }

    struct Typed {
        QString text;
        std::optional<double> value; // none: the dialog stays open
        bool byEnter;
    };
    for (const Typed& typed : QList<Typed>{{"1,5", 1.5, false}, {" 7 ", 7.0, true}, {"1.5", 1.5, false}, {"-2", std::nullopt, false},
                                           {"1,000", 1.0, true}, {"0", 0.0, false}, {"abc", std::nullopt, false},
                                           {"", std::nullopt, true}}) {
        SCOPED_TRACE(typed.text.toStdString());
        QuantityDialog* dialog = shell.open(std::nullopt);
        ASSERT_TRUE(dialog);
        dialog->field()->setText(typed.text);
        if (typed.byEnter)
            QTest::keyClick(dialog->field(), Qt::Key_Return);
        else
            kit::click(kit::byKey(dialog, QStringLiteral("quantity-save")));
        if (!typed.value) {
            // Lets pending events run first, so that a quantity accepted by mistake would have
            // arrived before its absence is checked.
            kit::settle();
            EXPECT_FALSE(shell.result->has_value());
            EXPECT_TRUE(dialog->isVisible());
            // The refused dialog is still open, so it is closed by its route. This also ends the
            // ask coroutine, which fills the slot.
            FocusRoute::of(dialog)->close();
            ASSERT_TRUE(kit::waitUntil([&] { return shell.result->has_value(); }));
        } else {
            ASSERT_TRUE(kit::waitUntil([&] { return shell.result->has_value(); }));
            EXPECT_EQ(shell.result->value(), typed.value);
        }
        kit::waitUntil([&] { return !shell.stack.findChild<QuantityDialog*>(); });
    }
}

// A quantity that does not read says why under the field, keeps what was
// typed and sends nothing; the next one that reads clears it and is sent
// exact, the half of its last digit kept.
TEST(QuantityDialog, TellsWhyAQuantityDoesNotReadAndKeepsIt)
{
    QuantityShell shell;
    auto sent = std::make_shared<QList<exact::Decimal>>();
    auto closed = std::make_shared<std::optional<std::optional<exact::Decimal>>>();
    // The lambda holds its own share of the list, so the write can run whenever the dialog calls
    // it.
    QuantityDialog::Write write = [sent](exact::Decimal quantity) { return keepSent(quantity, sent); };
    launch(shell.root, keepWritten(QuantityDialog::ask(shell.root, QStringLiteral("Quantité comptée"), std::nullopt, write, AfterUnknown::nothingToRead("a test write reads nothing back")), closed));
    QuantityDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = shell.stack.findChild<QuantityDialog*>()) && dialog->isVisible(); }));
    const auto refusalShown = [&](const QString& text) { return kit::byText(dialog, text) != nullptr; };
    const struct {
        const char* typed;
        const char* refusal;
        bool byEnter;
    } cases[] = {
        {"abc", "Quantité : nombre attendu.", false},
        {"1e3", "Quantité : nombre attendu.", true},
        {"-2", "Quantité : nombre positif attendu.", false},
        {"1,2345", "Quantité : au plus 3 décimales.", true},
        {"3 pièces", "Quantité : nombre attendu.", false},
        {"", "Quantité : nombre attendu.", false},
    };
    // One dialog serves all the rounds: a refusal must leave it open and usable for the next text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog->field()->setText(QString::fromUtf8(c.typed));
        if (c.byEnter)
            QTest::keyClick(dialog->field(), Qt::Key_Return);
        else
            kit::click(kit::byKey(dialog, QStringLiteral("quantity-save")));
        EXPECT_TRUE(kit::waitUntil([&] { return refusalShown(QString::fromUtf8(c.refusal)); }));
        EXPECT_EQ(dialog->field()->text(), QString::fromUtf8(c.typed));
        EXPECT_TRUE(dialog->isVisible());
    }
    // Both checks are about things that must not happen, so pending events are given time to run
    // before them.
    kit::settle();
    EXPECT_TRUE(sent->isEmpty());
    EXPECT_FALSE(closed->has_value());

    dialog->field()->setText(QStringLiteral("12,345"));
    kit::click(kit::byKey(dialog, QStringLiteral("quantity-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    ASSERT_EQ(sent->size(), 1);
    // "12,345" is 12345 with 3 decimals, the most the field accepts. Rounded to 2 it counts
    // hundredths: 12.345 becomes 1235, the half going up.
    EXPECT_EQ(sent->first(), exact::Decimal::of(12345, 3));
    EXPECT_EQ(sent->first().rounded(2), 1235);
    EXPECT_EQ(closed->value(), exact::Decimal::of(12345, 3));
}

TEST(StockStatusChip, TakesTheColoursOfItsTone)
{
    const TiskrelColors colors = TiskrelColors::light();
    EXPECT_EQ(stockChipColors(QStringLiteral("done"), colors).background, QColor("#C8E6C9"));
    EXPECT_EQ(stockChipColors(QStringLiteral("done"), colors).text, QColor("#1B5E20"));
    EXPECT_EQ(stockChipColors(QStringLiteral("warning"), colors).background, QColor("#FFE0B2"));
    EXPECT_EQ(stockChipColors(QStringLiteral("warning"), colors).text, QColor("#E65100"));
    EXPECT_EQ(stockChipColors(QStringLiteral("danger"), colors).background, colors.errorContainer);
    EXPECT_EQ(stockChipColors(QStringLiteral("danger"), colors).text, colors.onErrorContainer);
    // No tone and a tone the chip does not know get the same neutral colours.
    for (const std::optional<QString>& other : {std::optional<QString>(), std::optional<QString>(QStringLiteral("shipped"))}) {
        EXPECT_EQ(stockChipColors(other, colors).background, colors.primaryContainer);
        EXPECT_EQ(stockChipColors(other, colors).text, colors.onPrimaryContainer);
    }
    // A default QColor is invalid. With the container colours unset, the chip must fall back to
    // the plain error and primary pairs.
    TiskrelColors plain = colors;
    plain.errorContainer = plain.onErrorContainer = plain.primaryContainer = plain.onPrimaryContainer = QColor();
    EXPECT_EQ(stockChipColors(QStringLiteral("danger"), plain).background, colors.error);
    EXPECT_EQ(stockChipColors(QStringLiteral("danger"), plain).text, colors.onError);
    EXPECT_EQ(stockChipColors(std::nullopt, plain).background, colors.primary);
    EXPECT_EQ(stockChipColors(std::nullopt, plain).text, colors.onPrimary);

    StockStatusChip chip(QStringLiteral("Validé"), QStringLiteral("done"));
    EXPECT_EQ(chip.font().weight(), 800);
}

// The parameter chooses the theme: true is dark. TearDown puts the light theme back so that a dark
// run does not colour the tests after it.
class StockWidgetShots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    void TearDown() override { TiskrelTheme::apply(false); }
    // The scheme is part of the file name, so the light and dark pictures do not overwrite each
    // other.
    QString name(const char* what) const { return QStringLiteral("%1-%2").arg(QLatin1String(what), GetParam() ? "dark" : "light"); }
};

TEST_P(StockWidgetShots, TheChipsAndTheQuantityDialog)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    const QList<std::pair<QString, std::optional<QString>>> chips{{"Validé", "done"},
                                                                  {"Expédié", "warning"},
                                                                  {"Annulé", "danger"},
                                                                  {"Brouillon", std::nullopt}};
    QStringList keys;
    for (const auto& [label, tone] : chips) {
        auto* chip = new StockStatusChip(label, tone);
        // The drawing check is given these object names to look for, so each chip needs its own.
        chip->setObjectName(QStringLiteral("chip-") + label);
        keys << chip->objectName();
        layout->addWidget(chip);
    }
    // Makes the row paint its own background from the theme's palette, so the picture shows the
    // chips on the right ground.
    row.setAutoFillBackground(true);
    row.setPalette(TiskrelTheme::palette(TiskrelTheme::colors()));
    row.resize(420, 60);
    row.show();
    ASSERT_TRUE(kit::waitUntil([&] { return row.isVisible(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&row, keys));
    saveStockShot(&row, name("stock-chips"));

    QuantityShell shell;
    QuantityDialog* dialog = shell.open(2.5);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&shell.stack, {"quantity-field", "quantity-save"}));
    saveStockShot(&shell.stack, name("quantity-dialog"));
    // Ends the ask coroutine while the shell it uses still exists.
    FocusRoute::of(dialog)->close();
    ASSERT_TRUE(kit::waitUntil([&] { return shell.result->has_value(); }));
}

INSTANTIATE_TEST_SUITE_P(Schemes, StockWidgetShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
