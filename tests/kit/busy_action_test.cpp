#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/host_slots.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "support/widget_kit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <coroutine>
#include <functional>

namespace {

// A step the test lets go: its coroutine resumes on the event loop, with the
// failure given thrown at it.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->_open; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { gate->_waiting = handle; }
        void await_resume() const
        {
            if (gate->_failure)
                std::rethrow_exception(gate->_failure);
        }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

    bool waiting() const { return bool(_waiting); }
    void open(std::exception_ptr failure = nullptr)
    {
        _failure = std::move(failure);
        _open = true;
        if (const std::coroutine_handle<> handle = std::exchange(_waiting, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }

private:
    bool _open = false;
    std::exception_ptr _failure;
    std::coroutine_handle<> _waiting;
};

QCoro::Task<void> passGate(Gate* gate) { co_await *gate; }

// The owner of a switch that writes: it sets the value once the write passed.
QCoro::Task<void> passGateThenSet(Gate* gate, SettingsSwitchLine* line, bool on)
{
    co_await *gate;
    line->setValue(on);
}

// A screen that catches its failure and tells it itself.
QCoro::Task<void> passGateTelling(Gate* gate, QWidget* context)
{
    try {
        co_await *gate;
    } catch (...) {
        tellFailure(context, std::current_exception());
    }
}

struct Screen {
    Screen()
    {
        auto* column = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Envoyer"), &window);
        other = new QPushButton(QStringLiteral("Envoyer"), &window);
        inner = new QLabel(&window);
        column->addWidget(button);
        column->addWidget(other);
        column->addWidget(inner);
        window.resize(400, 300);
        window.show();
    }
    void pressTwice()
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool busy(QWidget* control) const { return !control->isEnabled() && control->property("tkBusy").toBool(); }
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&window, QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }

    QWidget window;
    QPushButton* button;
    QPushButton* other;
    QLabel* inner;
};

} // namespace

TEST(BusyAction, APressHoldsItsControlsUntilItsCoroutineEnds)
{
    Screen screen;
    Gate gate;
    int presses = 0;
    const PressHandler handler = [&] {
        ++presses;
        return passGate(&gate);
    };
    onPressRun(screen.button, &screen.window, handler, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = QStringLiteral("send")});
    screen.pressTwice();
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(screen.busy(screen.button));
    EXPECT_TRUE(isPressRunning(&screen.window, QStringLiteral("send")));

    // A redraw meanwhile: the screen enabling the button does not offer it,
    // and a control wired to the same action comes busy.
    screen.button->setEnabled(true);
    EXPECT_TRUE(screen.busy(screen.button));
    onPressRun(screen.other, &screen.window, handler, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = QStringLiteral("send")});
    EXPECT_TRUE(screen.busy(screen.other));
    QTest::mouseClick(screen.other, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    // What the screen wants once the press ends.
    setPressEnabled(screen.other, false);

    gate.open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen.button->isEnabled(); }));
    EXPECT_FALSE(screen.button->property("tkBusy").toBool());
    EXPECT_FALSE(screen.other->isEnabled());
    EXPECT_FALSE(isPressRunning(&screen.window, QStringLiteral("send")));
    EXPECT_EQ(screen.snack(), QString());
    QTest::mouseClick(screen.button, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

// Controls wired to one action before it runs are held by a press of any of
// them; a control wired alone is not.
TEST(BusyAction, APressHoldsEveryControlWiredToItsAction)
{
    Screen screen;
    Gate gate;
    int presses = 0;
    const PressHandler handler = [&] {
        ++presses;
        return passGate(&gate);
    };
    auto* alone = new QPushButton(QStringLiteral("Seul"), &screen.window);
    onPressRun(screen.button, &screen.window, handler, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = QStringLiteral("send")});
    onPressRun(screen.other, &screen.window, handler, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = QStringLiteral("send")});
    onPressRun(alone, &screen.window, handler, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back")});
    QTest::mouseClick(screen.button, Qt::LeftButton);
    EXPECT_TRUE(screen.busy(screen.other));
    EXPECT_TRUE(alone->isEnabled());
    QTest::mouseClick(screen.other, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    gate.open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen.button->isEnabled() && screen.other->isEnabled(); }));
    EXPECT_FALSE(screen.other->property("tkBusy").toBool());
    QTest::mouseClick(screen.other, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

TEST(BusyAction, AWriteWithoutAnAnswerIsToldAndReadAgainBeforeThePressIsOfferedAgain)
{
    struct Case {
        const char* name;
        std::function<std::exception_ptr()> failure;
        bool screenTells; // the screen catches it and tells it, else it escapes the handler
        QString told;
        bool reloads;
    };
    const QList<Case> cases{
        {"time-out, escaped", [] { return std::make_exception_ptr(WriteTimeoutException(QStringLiteral("Délai dépassé."))); }, false,
         outcomeUnknownMessage(), true},
        {"connection lost, told by the screen",
         [] { return std::make_exception_ptr(WriteConnectionLost(QStringLiteral("Connexion perdue."))); }, true, outcomeUnknownMessage(), true},
        {"refused", [] { return std::make_exception_ptr(ApiFailure(QStringLiteral("Refusé par le serveur."), 422)); }, false,
         QStringLiteral("Refusé par le serveur."), false},
        {"read time-out, not a write", [] { return std::make_exception_ptr(TimeoutException(QStringLiteral("Délai dépassé."))); }, true,
         QStringLiteral("Délai dépassé."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        Gate write;
        Gate reread;
        int presses = 0;
        int reloads = 0;
        onPressRun(
            screen.button, &screen.window,
            [&] {
                ++presses;
                return c.screenTells ? passGateTelling(&write, screen.inner) : passGate(&write);
            },
            {.unknown = AfterUnknown::reload([&] {
                ++reloads;
                return passGate(&reread);
            })});
        screen.pressTwice();
        write.open(c.failure());
        ASSERT_TRUE(kit::waitUntil([&] { return screen.snack() == c.told; })) << screen.snack().toStdString();
        if (c.reloads) {
            ASSERT_TRUE(kit::waitUntil([&] { return reread.waiting(); }));
            EXPECT_TRUE(screen.busy(screen.button));
            QTest::mouseClick(screen.button, Qt::LeftButton);
            reread.open();
        }
        ASSERT_TRUE(kit::waitUntil([&] { return screen.button->isEnabled(); }));
        EXPECT_EQ(reloads, c.reloads ? 1 : 0);
        EXPECT_EQ(presses, 1);
    }
}

TEST(BusyAction, AHeaderActionThatWritesIsOnePressForEveryCopyOfItsControl)
{
    // The page's header and the shell's top bar each build the control; a
    // redraw during the write builds it again.
    Screen screen;
    Gate gate;
    int presses = 0;
    const TiskrelHeaderAction action{.key = QStringLiteral("record-save"),
                                     .label = QStringLiteral("Enregistrer"),
                                     .press = PressWrite{[&] {
                                                             ++presses;
                                                             return passGate(&gate);
                                                         },
                                                         AfterUnknown::nothingToRead("a test write reads nothing back")},
                                     .pressOwner = &screen.window};
    auto* page = qobject_cast<QPushButton*>(tiskrelMakeHeaderAction(action, &screen.window));
    auto* shell = qobject_cast<QPushButton*>(tiskrelMakeHeaderAction(action, &screen.window));
    ASSERT_TRUE(page && shell);
    page->show();
    shell->show();
    QTest::mouseClick(page, Qt::LeftButton);
    QTest::mouseClick(shell, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(screen.busy(page));
    auto* redrawn = qobject_cast<QPushButton*>(tiskrelMakeHeaderAction(action, &screen.window));
    EXPECT_TRUE(screen.busy(redrawn));
    QTest::mouseClick(redrawn, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    gate.open();
    ASSERT_TRUE(kit::waitUntil([&] { return page->isEnabled() && redrawn->isEnabled(); }));
    QTest::mouseClick(redrawn, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

// A switch whose flip writes is the kit's busy action: held while it runs,
// showing where it goes; a failure puts it back, a success leaves it where
// the owner set it.
TEST(BusyAction, ASwitchThatWritesIsHeldUntilItsWriteEndsAndGoesBackWhenItFails)
{
    Screen screen;
    Gate refused;
    Gate passed;
    QList<bool> flips;
    SettingsSwitchLine* line = nullptr;
    line = SettingsSwitchLine::writing(QStringLiteral("Terminal"), QStringLiteral("en ligne"), [&](bool on) {
        flips.append(on);
        return flips.size() == 1 ? passGate(&refused) : passGateThenSet(&passed, line, on);
    }, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back")});
    screen.window.layout()->addWidget(line);
    line->setValue(true);
    kit::deliverPosted();
    QAbstractButton* control = line->control();

    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_TRUE(screen.busy(control));
    EXPECT_FALSE(control->isChecked());
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_EQ(flips, (QList<bool>{false}));
    refused.open(std::make_exception_ptr(Exception(QStringLiteral("Terminal injoignable."))));
    ASSERT_TRUE(kit::waitUntil([&] { return control->isEnabled(); }));
    EXPECT_FALSE(control->property("tkBusy").toBool());
    EXPECT_TRUE(control->isChecked());
    EXPECT_TRUE(line->value());
    ASSERT_TRUE(kit::waitUntil([&] { return screen.snack() == QStringLiteral("Terminal injoignable."); }));

    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_TRUE(screen.busy(control));
    passed.open();
    ASSERT_TRUE(kit::waitUntil([&] { return control->isEnabled(); }));
    EXPECT_EQ(flips, (QList<bool>{false, false}));
    EXPECT_FALSE(control->isChecked());
    EXPECT_FALSE(line->value());
}

// Awaited, a press ends when its coroutine ends; a second one meanwhile is refused at once.
TEST(BusyAction, AnAwaitedPressEndsWithItsCoroutineAndASecondIsRefused)
{
    Screen screen;
    Gate gate;
    int presses = 0;
    const PressHandler handler = [&] {
        ++presses;
        return passGate(&gate);
    };
    QCoro::Task<bool> first = awaitPress(nullptr, &screen.window, handler, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = QStringLiteral("send")});
    EXPECT_TRUE(isPressRunning(&screen.window, QStringLiteral("send")));
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(kit::await(awaitPress(nullptr, &screen.window, handler, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = QStringLiteral("send")})));
    EXPECT_EQ(presses, 1);
    gate.open();
    EXPECT_TRUE(kit::await(std::move(first)));
    EXPECT_FALSE(isPressRunning(&screen.window, QStringLiteral("send")));
}

// A press inside a dialog holds the dialog for its whole length, whoever
// wired it: Escape on the route (where a user's key lands), a tap on the
// barrier and the close tile do nothing until the write ends.
TEST(BusyAction, APressInsideADialogHoldsItsRouteAgainstEveryWayOut)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    Gate gate;
    int presses = 0;
    QPointer<QPushButton> save;
    FocusRoute::Builder builder = [&](FocusRoute*) -> QWidget* {
        save = new QPushButton(QStringLiteral("Débiter"));
        auto* frame = new FocusDialog(QStringLiteral("Carte cadeau"), new QLabel(QStringLiteral("25,00 €")), {save.data()});
        onPressRun(save, frame,
                   [&] {
                       ++presses;
                       return passGate(&gate);
                   },
                   {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back")});
        return frame;
    };
    FocusRoute* opened = FocusRoute::open(&window, FocusRoute::Kind::dialog, std::move(builder));
    QPointer<FocusRoute> route(opened);
    ASSERT_TRUE(kit::waitUntil([&] { return save && save->isVisible(); }));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(presses, 1);
    ASSERT_TRUE(route->isHeldOpen());

    route->setFocus();
    QTest::keyClick(route, Qt::Key_Escape);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    if (auto* tile = kit::byKey<FocusCloseButton>(route, QStringLiteral("focus-close")))
        QTest::mouseClick(tile, Qt::LeftButton);
    kit::settle();
    ASSERT_TRUE(route && !route->isClosed());

    gate.open();
    ASSERT_TRUE(kit::waitUntil([&] { return save->isEnabled(); }));
    EXPECT_FALSE(route->isHeldOpen());
    QTest::keyClick(route, Qt::Key_Escape);
    EXPECT_TRUE(kit::waitUntil([&] { return !route || route->isClosed(); }));
}

// A write whose outcome stayed unknown with nothing to read it back by is
// never offered again on its screen: the pressed control, a click, Enter
// and a control of the same action built again by a redraw send nothing.
TEST(BusyAction, AnUnknownOutcomeWithNothingToReadIsNeverOfferedAgain)
{
    Screen screen;
    Gate gate;
    int presses = 0;
    const PressHandler handler = [&] {
        ++presses;
        return passGate(&gate);
    };
    const PressOptions options{.unknown = AfterUnknown::notOfferedAgain("a test record has no key to look it up by"),
                               .key = QStringLiteral("create")};
    onPressRun(screen.button, &screen.window, handler, options);
    QTest::mouseClick(screen.button, Qt::LeftButton);
    gate.open(std::make_exception_ptr(WriteTimeoutException(QStringLiteral("Délai dépassé."))));
    ASSERT_TRUE(kit::waitUntil([&] { return !screen.button->property("tkBusy").toBool(); }));
    EXPECT_EQ(screen.snack(), outcomeUnknownMessage());

    screen.button->setEnabled(true); // a redraw's wish
    EXPECT_FALSE(screen.button->isEnabled());
    QTest::mouseClick(screen.button, Qt::LeftButton);
    screen.button->setFocus();
    QTest::keyClick(screen.button, Qt::Key_Return);
    auto* again = new QPushButton(QStringLiteral("Créer"), &screen.window);
    onPressRun(again, &screen.window, handler, options);
    EXPECT_FALSE(again->isEnabled());
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_FALSE(runPress(nullptr, &screen.window, handler, options));
    EXPECT_EQ(presses, 1);
}

// What a screen draws beside a press follows it: told at the press and
// once the press ended, its reload after an unknown outcome included, with
// isPressRunning already saying so each time; a second press tells nothing.
TEST(BusyAction, WhatIsDrawnBesideAPressFollowsItToTheEndOfItsReload)
{
    Screen screen;
    Gate write;
    Gate reread;
    QList<std::pair<bool, bool>> told; // (running, isPressRunning then)
    onPressRunning(&screen.window, QStringLiteral("send"), screen.inner,
                   [&](bool running) { told.append({running, isPressRunning(&screen.window, QStringLiteral("send"))}); });
    onPressRun(screen.button, &screen.window, [&] { return passGate(&write); },
               {.unknown = AfterUnknown::reload([&] { return passGate(&reread); }), .key = QStringLiteral("send")});
    screen.pressTwice();
    EXPECT_EQ(told, (QList<std::pair<bool, bool>>{{true, true}}));
    write.open(std::make_exception_ptr(WriteTimeoutException(QStringLiteral("Délai dépassé."))));
    ASSERT_TRUE(kit::waitUntil([&] { return reread.waiting(); }));
    EXPECT_EQ(told.size(), 1) << "still running through its reload";
    reread.open();
    ASSERT_TRUE(kit::waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told.last(), std::make_pair(false, false));
    EXPECT_TRUE(screen.button->isEnabled());

    // Its context gone, nothing is told.
    delete screen.inner;
    Gate again;
    onPressRun(screen.other, &screen.window, [&] { return passGate(&again); }, {.unknown = AfterUnknown::nothingToRead("a test send, nothing to read"), .key = QStringLiteral("send")});
    QTest::mouseClick(screen.other, Qt::LeftButton);
    again.open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen.other->isEnabled() && !isPressRunning(&screen.window, QStringLiteral("send")); }));
    EXPECT_EQ(told.size(), 2);
}

// A menu's entry that writes is a press: disabled from its trigger until the
// write ends, an entry of the same action built meanwhile (the menu drawn
// again) comes disabled and a trigger of it sends nothing; after an unknown
// outcome that nothing can read back, every entry of it stays disabled.
TEST(BusyAction, AMenuEntryThatWritesIsAPressOfItsAction)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "no answer");
        Screen screen;
        Gate gate;
        int presses = 0;
        const PressHandler handler = [&] {
            ++presses;
            return passGate(&gate);
        };
        const PressOptions options{.unknown = AfterUnknown::notOfferedAgain("a test record has no key to look it up by"),
                                   .key = QStringLiteral("close")};
        auto* entry = new QAction(QStringLiteral("Clore"), &screen.window);
        onActionRun(entry, &screen.window, handler, options);
        entry->trigger();
        EXPECT_EQ(presses, 1);
        EXPECT_FALSE(entry->isEnabled());
        entry->trigger();
        auto* redrawn = new QAction(QStringLiteral("Clore"), &screen.window);
        onActionRun(redrawn, &screen.window, handler, options);
        EXPECT_FALSE(redrawn->isEnabled());
        redrawn->trigger();
        EXPECT_EQ(presses, 1);

        gate.open(answered ? nullptr : std::make_exception_ptr(WriteTimeoutException(QStringLiteral("Délai dépassé."))));
        ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(&screen.window, QStringLiteral("close")); }));
        EXPECT_EQ(entry->isEnabled(), answered);
        EXPECT_EQ(redrawn->isEnabled(), answered);
        auto* later = new QAction(QStringLiteral("Clore"), &screen.window);
        onActionRun(later, &screen.window, handler, options);
        EXPECT_EQ(later->isEnabled(), answered);
        later->trigger();
        EXPECT_EQ(presses, answered ? 2 : 1);
        gate.open();
        ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(&screen.window, QStringLiteral("close")); }));
    }
}

// A press that saves fields in place makes what they showed at the press
// what was saved, once it succeeded: a field typed into meanwhile, or a
// save that failed, stays unsaved; what follows the answer runs once the
// fields are marked and the control is live again.
TEST(BusyAction, APressThatSavesInPlaceMarksWhatItSent)
{
    struct Case {
        const char* name;
        bool fails;
        bool typedMeanwhile;
        bool edited;
    };
    const Case cases[] = {
        {"saved", false, false, false},
        {"typed while it saved", false, true, true},
        {"refused", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        auto* field = new QLineEdit(&screen.window);
        screen.window.layout()->addWidget(field);
        field->show();
        TiskrelLeaveGuard::trackField(field);
        kit::typeText(field, QStringLiteral("40"));
        ASSERT_TRUE(TiskrelLeaveGuard::isEdited(&screen.window));
        Gate gate;
        bool followed = false;
        bool liveWhenFollowed = false;
        const PressHandler handler = [&] { return passGate(&gate); };
        onPressRun(screen.button, &screen.window, handler,
                   {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = QStringLiteral("save"), .saves = &screen.window});
        QTest::mouseClick(screen.button, Qt::LeftButton);
        afterPress(&screen.window, QStringLiteral("save"), [&] {
            followed = true;
            liveWhenFollowed = screen.button->isEnabled() && !TiskrelLeaveGuard::isEdited(&screen.window);
        });
        EXPECT_FALSE(followed);
        if (c.typedMeanwhile)
            kit::typeText(field, QStringLiteral("5"));
        gate.open(c.fails ? std::make_exception_ptr(ApiFailure(QStringLiteral("Refusé."), 422)) : nullptr);
        ASSERT_TRUE(kit::waitUntil([&] { return followed; }));
        EXPECT_EQ(TiskrelLeaveGuard::isEdited(&screen.window), c.edited);
        EXPECT_EQ(liveWhenFollowed, !c.edited);
    }
}
