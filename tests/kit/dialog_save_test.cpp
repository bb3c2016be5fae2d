#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/dialog_save.h"

#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <memory>

// The kit's save step on a plain dialog: the outcome of a write that got no
// answer is unknown, so the caller's list is read again before the save is
// offered again, and the dialog says so.

namespace {

// A step the test lets go of when it chooses.
class Gate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        opened = true;
        emit opens();
    }
    bool opened = false;
    int passed = 0;

signals:
    void opens();
};

QCoro::Task<void> lostAnswer(std::shared_ptr<int> sent)
{
    ++*sent;
    throw WriteTimeoutException(QStringLiteral("Le serveur n’a pas répondu à temps."));
    co_return;
}

QCoro::Task<void> reloadAt(QPointer<Gate> gate)
{
    if (!gate->opened)
        co_await qCoro(gate.data(), &Gate::opens);
    ++gate->passed;
}

QCoro::Task<void> refusedAtOnce(std::shared_ptr<int> sent)
{
    ++*sent;
    throw Exception(QStringLiteral("Quantité : nombre attendu."));
    co_return;
}

struct DialogSaveFixture : ::testing::Test {
    DialogSaveFixture()
    {
        window.resize(900, 700);
        window.show();
    }
    QWidget window;
};

} // namespace

TEST_F(DialogSaveFixture, AnUnknownOutcomeReloadsTheListBeforeTheSaveIsOfferedAgain)
{
    Gate gate;
    auto sent = std::make_shared<int>(0);
    QPointer<QLineEdit> field;
    QPointer<QPushButton> save;
    FocusRoute::Builder builder = [&](FocusRoute*) -> QWidget* {
        field = new QLineEdit(QStringLiteral("58,90"));
        save = new QPushButton(QStringLiteral("Enregistrer"));
        auto* frame = new FocusDialog(QStringLiteral("Paiement"), field, {save.data()});
        QObject::connect(save, &QPushButton::clicked, frame, [frame, sent, &gate] {
            std::function<QCoro::Task<void>()> write = [sent] { return lostAnswer(sent); };
            const QPointer<Gate> held(&gate);
            DialogSaveSteps steps{.unknown = AfterUnknown::reload([held] { return reloadAt(held); })};
            launch(frame, dialogSaveThenClose(frame, true, std::move(write), std::move(steps)));
        });
        return frame;
    };
    launch(&window, [](QWidget* context, FocusRoute::Builder build) -> QCoro::Task<void> {
        co_await showFocusDialog<bool>(context, std::move(build));
    }(&window, std::move(builder)));
    ASSERT_TRUE(kit::waitUntil([&] { return save && save->isVisible(); }));
    QPointer<FocusRoute> route = FocusRoute::of(save);

    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([&] { return *sent == 1; }));
    // The list is being read again: still held, the save not offered, nothing said yet.
    kit::settle();
    EXPECT_EQ(gate.passed, 0);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(route->isHeldOpen());
    QTest::keyClick(route, Qt::Key_Escape);
    ASSERT_TRUE(route && !route->isClosed());
    EXPECT_EQ(kit::byText(route, outcomeUnknownMessage()), nullptr);

    gate.open();
    ASSERT_TRUE(kit::waitUntil([&] { return save->isEnabled(); }));
    EXPECT_EQ(gate.passed, 1);
    EXPECT_NE(kit::byText(route, outcomeUnknownMessage()), nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("58,90"));
    EXPECT_FALSE(route->isHeldOpen());
    EXPECT_EQ(*sent, 1);
    // The list behind shows what was recorded: the same save is never sent
    // a second time from this dialog, and Escape closes it now.
    kit::click(save);
    kit::settle();
    EXPECT_EQ(*sent, 1);
    EXPECT_NE(kit::byText(route, outcomeUnknownMessage()), nullptr);
    QTest::keyClick(route, Qt::Key_Escape);
    EXPECT_TRUE(kit::waitUntil([&] { return !route || route->isClosed(); }));
}

// A write refused before it waits (a typed number read first), pressed again
// and again: each refusal is told once and the save is offered again.
TEST_F(DialogSaveFixture, AWriteRefusedAtOnceOffersTheSaveAgainEachTime)
{
    auto sent = std::make_shared<int>(0);
    QPointer<QPushButton> save;
    FocusRoute::Builder builder = [&](FocusRoute*) -> QWidget* {
        save = new QPushButton(QStringLiteral("Valider"));
        auto* frame = new FocusDialog(QStringLiteral("Stock réel"), new QLineEdit(QStringLiteral("1e3")), {save.data()});
        QObject::connect(save, &QPushButton::clicked, frame, [frame, sent] {
            std::function<QCoro::Task<void>()> write = [sent] { return refusedAtOnce(sent); };
            launch(frame, dialogSaveThenClose(frame, true, std::move(write), {.unknown = AfterUnknown::nothingToRead("a refused write leaves nothing")}));
        });
        return frame;
    };
    launch(&window, [](QWidget* context, FocusRoute::Builder build) -> QCoro::Task<void> {
        co_await showFocusDialog<bool>(context, std::move(build));
    }(&window, std::move(builder)));
    ASSERT_TRUE(kit::waitUntil([&] { return save && save->isVisible(); }));
    QPointer<FocusRoute> route = FocusRoute::of(save);
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(kit::waitUntil([&] { return save->isEnabled(); }));
        kit::click(save);
        ASSERT_TRUE(kit::waitUntil([&] { return *sent == press; }));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(route, QStringLiteral("Quantité : nombre attendu.")) != nullptr; }));
    }
    EXPECT_TRUE(kit::waitUntil([&] { return save->isEnabled(); }));
    EXPECT_TRUE(route && !route->isClosed());
}

#include "dialog_save_test.moc"
