/*
 * Crosses each kind of route with each state of its field and each way of leaving, and checks
 * whether the leave question appears, what the caller that awaits the route receives and how often
 * the window's close went through. The fixture's open() builds a form in a route and launches a
 * coroutine that records the result in a shared Outcome. A Way then tries to leave, and the test
 * reads the Outcome, question() and windowCloses. Gates take the place of a load and a write, so
 * the test decides when each one ends. A second test puts a dialog that opted out over a form with
 * typed work.
 */
#include "core/ui/focus_dialog.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/utils/async.h"
#include "core/widgets/dialog_save.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <memory>
#include <optional>

// A dialog or side panel with typed work in it asks the pages' question
// before the user's way out drops it; what holds nothing typed goes at once.

namespace {

// A step the test lets go of when it chooses (a load's answer, a write's).
class Gate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        // The flag is set before the signal goes out: a passGate() that starts later sees it and
        // does not wait for a signal that has already passed.
        opened = true;
        emit opens();
    }
    bool opened = false;

signals:
    void opens();
};

// A null gate or an open one lets the caller through at once; otherwise the coroutine is suspended
// until open() is called.
QCoro::Task<void> passGate(QPointer<Gate> gate)
{
    if (gate && !gate->opened)
        co_await qCoro(gate.data(), &Gate::opens);
}

// The record's name, read once the content is built (as a dialog that
// fills itself from a load does).
QCoro::Task<void> fillAfterLoad(QPointer<Gate> gate, QPointer<QLineEdit> field)
{
    co_await passGate(gate);
    // The field may have been deleted while the gate was shut, in which case the pointer is null
    // and there is nothing to fill.
    if (field)
        field->setText(QStringLiteral("Acme SA"));
}

// A route closed without a result gives an empty value, the same as one still open; done tells the
// two apart.
struct Outcome {
    bool done = false;
    std::optional<bool> value;
};

// The builder and the outcome are taken by value, so the coroutine's frame keeps them across the
// await, whatever happens to the caller's copies.
QCoro::Task<void> openRoute(QWidget* context, FocusRoute::Kind kind, FocusRoute::Builder builder, std::shared_ptr<Outcome> outcome)
{
    if (kind == FocusRoute::Kind::dialog)
        outcome->value = co_await showFocusDialog<bool>(context, std::move(builder));
    else
        outcome->value = co_await showFocusSidePanel<bool>(context, std::move(builder));
    // Set last, so a test that sees done can read value.
    outcome->done = true;
}

// typedBack is a character typed and removed again, filledByLoad is text set by code and not by
// the user, and heldByWrite is typed text whose save has started and waits at its gate.
enum class Work { typed, untouched, typedBack, filledByLoad, heldByWrite };

const char* workName(Work work)
{
    switch (work) {
    case Work::typed: return "typed";
    case Work::untouched: return "untouched";
    case Work::typedBack: return "typed back";
    case Work::filledByLoad: return "filled by its load";
    case Work::heldByWrite: return "typed, its write running";
    }
    return "";
}

// Leaving a route can delete its widgets, so they are held by QPointer and tested before use; the
// outcome is shared with the coroutine and can still be read afterwards.
struct Opened {
    QPointer<FocusRoute> route;
    QPointer<QLineEdit> field;
    QPointer<QPushButton> cancel;
    QPointer<QPushButton> save;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

// A window with one page on its navigator, and a new record's form opened
// over it from an opener on that page.
struct DialogTypedWork : ::testing::Test {
    // The page gets a layout here because open() adds its openers to it.
    DialogTypedWork()
    {
        window.resize(1000, 700);
        auto* column = new QVBoxLayout(&window);
        stack = new TiskrelPageStack(&window);
        column->addWidget(stack);
        page = new QWidget;
        new QVBoxLayout(page);
        stack->setRoot(page);
        window.show();
    }

    // Opens the form and returns its parts. A load gate makes the field start empty and fill
    // later; a null load starts it with "Dupont". The gates are held by plain pointers until the
    // builder has run, so they must exist when this is called.
    Opened open(FocusRoute::Kind kind, Gate* load, Gate* write)
    {
        Opened opened;
        // Each call adds a new opener to the page, because one of the ways out deletes it.
        opener = new QWidget(page);
        page->layout()->addWidget(opener);
        // The builder writes into the local variable by reference, so it must run before open()
        // returns. The route lookup after launch() relies on the same: it needs the field to exist
        // by then.
        FocusRoute::Builder builder = [&opened, kind, load, write](FocusRoute* route) -> QWidget* {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            opened.field = new QLineEdit(load ? QString() : QStringLiteral("Dupont"), body);
            opened.field->setObjectName(QStringLiteral("client-name"));
            opened.cancel = new QPushButton(QStringLiteral("Annuler"), body);
            opened.save = new QPushButton(QStringLiteral("Enregistrer"), body);
            column->addWidget(opened.field);
            column->addWidget(opened.cancel);
            column->addWidget(opened.save);
            QWidget* content = kind == FocusRoute::Kind::dialog
                                   ? static_cast<QWidget*>(new FocusDialog(QStringLiteral("Nouveau client"), body))
                                   : new FocusSidePanel(QStringLiteral("Nouveau client"), body);
            // Annuler closes the route with no result, so the outcome ends as done with an empty
            // value and the leave question plays no part.
            QPointer<FocusRoute> held(route);
            QObject::connect(opened.cancel, &QPushButton::clicked, body, [held] {
                if (held)
                    held->close();
            });
            // Guarded, because the click and the save that follows come long after the builder has
            // returned.
            const QPointer<Gate> gate(write);
            QObject::connect(opened.save, &QPushButton::clicked, content, [content, gate] {
                std::function<QCoro::Task<void>()> step = [gate] { return passGate(gate); };
                // The true passed here is the result the route gives once the step has ended; the
                // heldByWrite case expects it in the outcome.
                launch(content, dialogSaveThenClose(content, true, std::move(step),
                                                    {.unknown = AfterUnknown::nothingToRead("the test's write always answers")}));
            });
            // Started once the content is built, so the new text reaches a field that already
            // exists in the form.
            if (load)
                launch(content, fillAfterLoad(QPointer<Gate>(load), opened.field));
            return content;
        };
        // The route's context is the opener, which one way deletes, while the coroutine is
        // launched on the window, which stays for the whole test.
        launch(&window, openRoute(opener, kind, std::move(builder), opened.outcome));
        opened.route = FocusRoute::of(opened.field);
        return opened;
    }

    // The question the kit asks over the window, once it shows; null when none.
    QWidget* question() { return kit::byKey(&window, QStringLiteral("confirm-cancel"), true) ? questionRoute() : nullptr; }
    // Finds the question by its cancel button, a key the form does not use. Closed routes are
    // passed over, since they can still be among the window's children. The result is a FocusRoute
    // or null, which is why the test may cast it back.
    QWidget* questionRoute()
    {
        QWidget* found = nullptr;
        for (FocusRoute* route : window.findChildren<FocusRoute*>())
            if (!route->isClosed() && kit::byKey(route, QStringLiteral("confirm-cancel"), true))
                found = route;
        return found;
    }

    QWidget window;
    TiskrelPageStack* stack;
    QWidget* page;
    QPointer<QWidget> opener;
    // Counts how often the window's close really went ahead; a close held back by the question
    // leaves it at 0.
    int windowCloses = 0;
    // Shortens the panel's slide to 1 ms for the fixture's life, as the test opens and closes many
    // side panels.
    ScopedTunable slideAtOnce{kFocusPanelSlide, std::chrono::milliseconds(1)};
};

// Each way a route can end, and whether it is a way out of the user that
// asks about typed work first.
struct Way {
    const char* name;
    // When true, typed work must bring up the question; when false, the route must go at once even
    // with typed work in it.
    bool userWayOut;
    std::function<void(DialogTypedWork& t, const Opened& opened)> leave;
};

const QList<Way>& ways()
{
    static const QList<Way> all{
        {"Escape where the keyboard is", true,
         [](DialogTypedWork&, const Opened& opened) {
             // The key goes to the focused widget if it lies inside the route, and to the route
             // itself otherwise, so the press can't land on the page beneath.
             QWidget* focused = QApplication::focusWidget();
             QTest::keyClick(focused && opened.route->isAncestorOf(focused) ? focused : opened.route.data(), Qt::Key_Escape);
         }},
        {"a tap on the barrier", true,
         [](DialogTypedWork&, const Opened& opened) { QTest::mouseClick(opened.route, Qt::LeftButton, {}, QPoint(3, 3)); }},
        {"the close tile", true,
         [](DialogTypedWork&, const Opened& opened) {
             // A failed ASSERT here only leaves the lambda; the test looks at HasFatalFailure()
             // after the call to stop as well.
             auto* tile = kit::byKey<FocusCloseButton>(opened.route, QStringLiteral("focus-close"));
             ASSERT_NE(tile, nullptr);
             QTest::mouseClick(tile, Qt::LeftButton);
         }},
        {"the window's close", true,
         [](DialogTypedWork& t, const Opened& opened) {
             // The window closing takes its routes with it.
             QPointer<FocusRoute> route = opened.route;
             // The callback can run after this lambda has returned, once the question is answered,
             // so it holds the fixture's address and a guarded route and no reference to a local.
             DialogTypedWork* fixture = &t;
             const auto close = [fixture, route] {
                 ++fixture->windowCloses;
                 if (route)
                     route->close();
             };
             // True means there is nothing to ask and the caller closes by itself. Otherwise the
             // guard keeps the callback and runs it on "Abandonner", so one close is counted
             // either way.
             if (TiskrelLeaveGuard::mayCloseWindow(&t.window, close))
                 close();
         }},
        {"its own Annuler", false, [](DialogTypedWork&, const Opened& opened) { kit::click(opened.cancel); }},
        {"the end of its opener", false, [](DialogTypedWork& t, const Opened&) { delete t.opener; }},
    };
    return all;
}

} // namespace

TEST_F(DialogTypedWork, EveryWayOutOfTheUserAsksAboutTypedWorkAndNothingElse)
{
    for (const FocusRoute::Kind kind : {FocusRoute::Kind::dialog, FocusRoute::Kind::sidePanel}) {
        for (const Work work : {Work::typed, Work::untouched, Work::typedBack, Work::filledByLoad, Work::heldByWrite}) {
            for (const Way& way : ways()) {
                if (work == Work::heldByWrite && !way.userWayOut)
                    continue; // the running save disables the content; the code's own closes are not the user's
                SCOPED_TRACE(std::string(kind == FocusRoute::Kind::dialog ? "dialog" : "side panel") + " × " + workName(work) + " × "
                             + way.name);
                // One fixture serves all the combinations, so the count starts again for each.
                windowCloses = 0;
                // New gates each time, since an opened gate never shuts again.
                Gate load;
                Gate write;
                const Opened opened = open(kind, work == Work::filledByLoad ? &load : nullptr, &write);
                ASSERT_TRUE(opened.route && opened.field);
                ASSERT_TRUE(kit::waitUntil([&] { return opened.field->isVisible(); }));
                switch (work) {
                case Work::typed:
                case Work::heldByWrite:
                    kit::typeText(opened.field, QStringLiteral(" Martin"));
                    break;
                case Work::untouched:
                    break;
                case Work::typedBack:
                    kit::typeText(opened.field, QStringLiteral("x"));
                    // The field is back at its opening text, and no question is expected: what
                    // counts is a difference in the text, not that keys were pressed.
                    QTest::keyClick(opened.field, Qt::Key_Backspace);
                    break;
                case Work::filledByLoad:
                    load.open();
                    ASSERT_TRUE(kit::waitUntil([&] { return opened.field && opened.field->text() == "Acme SA"; }));
                    break;
                }
                // Read before leaving, to compare with the field after "Continuer la saisie".
                const QString typed = opened.field->text();
                if (work == Work::heldByWrite) {
                    kit::click(opened.save);
                    // The way out is tried only once the save holds the route open; earlier, the
                    // typed text could still bring up the question.
                    ASSERT_TRUE(kit::waitUntil([&] { return opened.route->isHeldOpen(); }));
                }

                way.leave(*this, opened);
                if (HasFatalFailure())
                    return;

                if (work == Work::heldByWrite) {
                    // Nothing dismisses it, and nothing is asked.
                    kit::settle();
                    EXPECT_EQ(question(), nullptr);
                    EXPECT_TRUE(opened.route && !opened.route->isClosed() && opened.route->isVisible());
                    EXPECT_EQ(windowCloses, 0);
                    // With the gate open the save ends and closes the route itself, with true as
                    // its result.
                    write.open();
                    EXPECT_TRUE(kit::waitUntil([&] { return opened.outcome->done; }));
                    EXPECT_EQ(opened.outcome->value, std::optional<bool>(true));
                    kit::settle();
                    continue;
                }

                // Covers untouched, typed back and loaded fields by each way, and typed work by
                // the two ways that are not the user's. "Typed" with "its own Annuler", for
                // example, ends here without a question.
                if (work != Work::typed || !way.userWayOut) {
                    EXPECT_TRUE(kit::waitUntil([&] { return opened.outcome->done; }));
                    EXPECT_EQ(opened.outcome->value, std::nullopt);
                    EXPECT_EQ(question(), nullptr);
                    if (way.name == std::string("the window's close"))
                        EXPECT_EQ(windowCloses, 1);
                    kit::settle();
                    continue;
                }

                // Typed work: the pages' question; "Continuer la saisie"
                // keeps the route open with what was typed.
                QWidget* asked = kit::waitForControl(&window, QStringLiteral("confirm-cancel"));
                ASSERT_NE(asked, nullptr);
                // The question is itself a FocusDialog in a route of its own, so its title and
                // message are read from that route's content.
                auto* frame = qobject_cast<FocusDialog*>(static_cast<FocusRoute*>(questionRoute())->content());
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(frame->titleRow()->titleLabel()->text(), TiskrelLeaveGuard::kTitle);
                EXPECT_NE(kit::byText(frame, TiskrelLeaveGuard::kMessage), nullptr);
                EXPECT_EQ(asked->property("text").toString(), "Continuer la saisie");
                kit::click(asked);
                ASSERT_TRUE(kit::waitUntil([&] { return question() == nullptr; }));
                kit::settle();
                EXPECT_TRUE(opened.route && !opened.route->isClosed() && opened.route->isVisible());
                EXPECT_EQ(opened.field->text(), typed);
                // The first try must leave no trace: the caller is still waiting and the window's
                // close was not counted.
                EXPECT_FALSE(opened.outcome->done);
                EXPECT_EQ(windowCloses, 0);

                // Asked again, "Abandonner" goes on with the way out.
                way.leave(*this, opened);
                QWidget* abandon = kit::waitForControl(&window, QStringLiteral("confirm-accept"));
                ASSERT_NE(abandon, nullptr);
                EXPECT_EQ(abandon->property("text").toString(), "Abandonner");
                kit::click(abandon);
                EXPECT_TRUE(kit::waitUntil([&] { return opened.outcome->done; }));
                EXPECT_EQ(opened.outcome->value, std::nullopt);
                if (way.name == std::string("the window's close")) {
                    // Only the second try went through: the count was 0 after "Continuer la
                    // saisie" and is 1 now.
                    EXPECT_EQ(windowCloses, 1);
                    // The close it makes then passes.
                    EXPECT_TRUE(TiskrelLeaveGuard::mayCloseWindow(&window, {}));
                }
                kit::settle();
            }
        }
    }
}

// A dialog that holds nothing worth keeping says so once and goes at once;
// one over another asks about its own work only.
TEST_F(DialogTypedWork, AnOptedOutContentGoesAtOnceAndANestedOneAnswersForItselfAlone)
{
    // No gates are needed: the form starts with its text and is never saved.
    const Opened form = open(FocusRoute::Kind::dialog, nullptr, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return form.field && form.field->isVisible(); }));
    kit::typeText(form.field, QStringLiteral(" Martin"));

    // A picker over the form, with a field typed into.
    auto picked = std::make_shared<Outcome>();
    QPointer<QLineEdit> filter;
    // The form's field is the context, so the picker opens on top of the form.
    launch(&window, openRoute(form.field, FocusRoute::Kind::dialog, [&filter](FocusRoute*) -> QWidget* {
        filter = new QLineEdit;
        auto* content = new FocusDialog(QStringLiteral("Choisir un pays"), filter);
        // Set on the content before the route receives it, so it holds from the first key typed.
        TiskrelLeaveGuard::optOut(content);
        return content;
    }, picked));
    ASSERT_TRUE(kit::waitUntil([&] { return filter && filter->isVisible(); }));
    // Typed text like this brings up the question in the test above; here the opt-out must let
    // Escape pass.
    kit::typeText(filter, QStringLiteral("Belg"));
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(kit::waitUntil([&] { return picked->done; }));
    EXPECT_EQ(question(), nullptr);
    // The Escape closed the picker alone, and the text typed in the form beneath did not bring up
    // a question on the picker's behalf.
    EXPECT_FALSE(form.route->isClosed());

    // The form under it still asks.
    QTest::keyClick(form.field, Qt::Key_Escape);
    // The opt-out ended with the picker: the form's own typed work still counts.
    EXPECT_NE(kit::waitForControl(&window, QStringLiteral("confirm-cancel")), nullptr);
}

#include "dialog_typed_work_test.moc"
