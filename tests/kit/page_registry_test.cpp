/*
 * Checks the table that finds pages, dialogs and embedded widgets by class name. Each test first
 * declares a cleanup guard, since the table is shared by all tests of the process, then asks for
 * an unregistered name, registers a factory and asks again. Pages and widgets are built as a
 * recording widget, whose type and stored arguments show which factory ran and what reached it.
 * Dialogs run as coroutines, so a test starts one, clicks inside the window and only then awaits
 * the result. The last test covers registrations put off until the table is first used.
 */
#include "core/ui/focus_dialog.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "support/widget_kit.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Undoes a test's registrations, so that later tests see the table as it was.
struct RegisteredForTest {
    QStringList pages;
    QStringList dialogs;
    // The members are filled by position, as in {{page}, {dialog}, {widget}}. With its own
    // initializer this one can be left out, and is then empty.
    QStringList widgets{};
    // Runs even when an ASSERT leaves the test early. A name may already be gone by then, as when
    // a test unregisters its own page, so unregistering has to accept absent names.
    ~RegisteredForTest()
    {
        for (const QString& widget : widgets)
            PageRegistry::unregisterWidget(widget);
        for (const QString& page : pages)
            PageRegistry::unregisterPage(page);
        for (const QString& dialog : dialogs)
            PageRegistry::unregisterDialog(dialog);
    }
};

// A page that keeps what it was opened with.
class RecordingPage : public QWidget {
public:
    // The base class reads context.parent before the title is moved out of context. Inside
    // args(std::move(args)) the inner name is the parameter, not the member.
    RecordingPage(PageArgs args, PageContext context)
        : QWidget(context.parent), args(std::move(args)), title(std::move(context.title))
    {
    }
    PageArgs args;
    QString title;
};

// A picker of one of the texts in "choices"; gives the chosen text.
QCoro::Task<QVariant> registryTestPicker(QWidget* context, PageArgs args)
{
    // The coroutine takes args by value, so they stay alive in its frame across the suspension
    // below. Without a "choices" entry the list is empty and the dialog gets no buttons.
    const QStringList choices = args.value(QStringLiteral("choices")).toStringList();
    // Captures its own copy of the list, because the builder is moved away into showFocusDialog.
    FocusRoute::Builder builder = [choices](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        // Becomes null if the route is destroyed, so a click that comes later does nothing instead
        // of reaching a dead object.
        QPointer<FocusRoute> guard(route);
        for (const QString& choice : choices) {
            auto* button = new QPushButton(choice);
            // The button is also the connection's context, so the connection ends with it. The
            // text is captured by value: the loop variable is only a reference.
            QObject::connect(button, &QPushButton::clicked, button, [guard, choice] {
                if (guard)
                    guard->closeWith(choice);
            });
            column->addWidget(button);
        }
        return new FocusDialog(QStringLiteral("Choisir"), body);
    };
    std::optional<QString> chosen = co_await showFocusDialog<QString>(context, std::move(builder));
    // A dismissed dialog gives an empty optional and so an invalid QVariant. A chosen empty text
    // would still be a valid one, which keeps the two apart.
    co_return chosen ? QVariant(*chosen) : QVariant();
}

} // namespace

TEST(PageRegistryTest, PagesOpenByClassNameWithTheirArguments)
{
    RegisteredForTest registered{{QStringLiteral("RegistryTestPage")}, {}};
    // Owns the widgets created under it. Declared after the guard, it is destroyed first, so they
    // are gone before their entry is removed.
    QWidget parent;

    // Nothing registered: null, and the placeholder page titled with the context's title.
    EXPECT_FALSE(PageRegistry::hasPage(QStringLiteral("RegistryTestPage")));
    EXPECT_EQ(PageRegistry::createPage(QStringLiteral("RegistryTestPage"), {}, PageContext{"Clients", &parent}), nullptr);
    QWidget* fallback = PageRegistry::pageOrPlaceholder(QStringLiteral("RegistryTestPage"), {}, PageContext{"Clients", &parent});
    auto* placeholder = qobject_cast<ModulePlaceholderPage*>(fallback);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->moduleName(), "Clients");
    EXPECT_EQ(placeholder->parentWidget(), &parent);

    // The factory receives references, and RecordingPage takes copies of them, so the page does
    // not depend on the caller's arguments.
    PageRegistry::registerPage(QStringLiteral("RegistryTestPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new RecordingPage(args, context);
    });
    EXPECT_TRUE(PageRegistry::hasPage(QStringLiteral("RegistryTestPage")));
    EXPECT_TRUE(PageRegistry::pageClasses().contains(QStringLiteral("RegistryTestPage")));
    // "extra" is no PageArg constant: it shows that keys unknown to the table still reach the
    // page.
    const PageArgs args{{PageArg::id, qint64(42)}, {PageArg::tab, 2}, {QStringLiteral("extra"), QStringLiteral("x")}};
    QWidget* created = PageRegistry::pageOrPlaceholder(QStringLiteral("RegistryTestPage"), args, PageContext{"Fiche", &parent});
    auto* page = dynamic_cast<RecordingPage*>(created);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), &parent);
    EXPECT_EQ(page->title, "Fiche");
    EXPECT_EQ(page->args.value(PageArg::id).toLongLong(), 42);
    EXPECT_EQ(page->args.value(PageArg::tab).toInt(), 2);
    EXPECT_EQ(page->args.value(QStringLiteral("extra")).toString(), "x");

    // A later registration replaces the earlier one; unregistering restores the placeholder.
    PageRegistry::registerPage(QStringLiteral("RegistryTestPage"),
                               [](const PageArgs&, const PageContext& context) -> QWidget* { return new QWidget(context.parent); });
    // No context is given here, so the test owns the page itself through the unique_ptr.
    std::unique_ptr<QWidget> replaced(PageRegistry::createPage(QStringLiteral("RegistryTestPage")));
    ASSERT_NE(replaced, nullptr);
    // A null cast proves the replacement only because the page was just found non-null: the second
    // factory makes a plain QWidget, the first a RecordingPage.
    EXPECT_EQ(dynamic_cast<RecordingPage*>(replaced.get()), nullptr);
    PageRegistry::unregisterPage(QStringLiteral("RegistryTestPage"));
    EXPECT_EQ(PageRegistry::createPage(QStringLiteral("RegistryTestPage")), nullptr);
}

TEST(PageRegistryTest, ADialogReachedByNameGivesTheChosenValue)
{
    RegisteredForTest registered{{}, {QStringLiteral("RegistryTestPicker")}};
    QWidget window;
    window.resize(900, 700);
    window.show();

    // Unknown name: no dialog, an invalid value at once.
    EXPECT_FALSE(kit::await(PageRegistry::showDialog(QStringLiteral("RegistryTestPicker"), &window)).isValid());

    PageRegistry::registerDialog(QStringLiteral("RegistryTestPicker"), registryTestPicker);
    EXPECT_TRUE(PageRegistry::hasDialog(QStringLiteral("RegistryTestPicker")));
    const PageArgs args{{QStringLiteral("choices"), QStringList{"Alpha", "Beta"}}};

    // Kept, not awaited: awaiting here would wait for a choice that only the click below makes.
    auto chosen = PageRegistry::showDialog(QStringLiteral("RegistryTestPicker"), &window, args);
    QWidget* beta = kit::byText(&window, "Beta");
    ASSERT_NE(beta, nullptr);
    kit::click(beta);
    // Beta is the second of two choices, so a picker that simply gave the first would fail.
    EXPECT_EQ(kit::await(std::move(chosen)).toString(), "Beta");

    // Dismissed: an invalid value.
    auto dismissed = PageRegistry::showDialog(QStringLiteral("RegistryTestPicker"), &window, args);
    // No choice button is clicked this time, so the picker's optional stays empty.
    QWidget* close = kit::byKey(&window, "focus-close", true);
    ASSERT_NE(close, nullptr);
    kit::click(close);
    EXPECT_FALSE(kit::await(std::move(dismissed)).isValid());
}

TEST(PageRegistryTest, AnEmbeddedWidgetIsBuiltByItsOwnerInsideTheScreenThatAsks)
{
    RegisteredForTest registered{{}, {}, {QStringLiteral("RegistryTestPanel")}};
    QWidget screen;

    // Unknown class: null, so that the asking screen can do without it.
    EXPECT_FALSE(PageRegistry::hasWidget(QStringLiteral("RegistryTestPanel")));
    EXPECT_EQ(PageRegistry::createWidget(QStringLiteral("RegistryTestPanel"), {}, &screen), nullptr);

    // A widget factory gets a bare parent instead of a PageContext. The lambda wraps it in one
    // with a fixed title, so that RecordingPage can serve here too.
    PageRegistry::registerWidget(QStringLiteral("RegistryTestPanel"), [](const PageArgs& args, QWidget* parent) -> QWidget* {
        return new RecordingPage(args, PageContext{QStringLiteral("panel"), parent});
    });
    // A widget is not a page: the shell cannot open it as one.
    EXPECT_FALSE(PageRegistry::hasPage(QStringLiteral("RegistryTestPanel")));
    auto* panel = dynamic_cast<RecordingPage*>(
        PageRegistry::createWidget(QStringLiteral("RegistryTestPanel"), {{PageArg::variant, QStringLiteral("embedded")}}, &screen));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &screen);
    EXPECT_EQ(panel->args.value(PageArg::variant).toString(), "embedded");

    PageRegistry::unregisterWidget(QStringLiteral("RegistryTestPanel"));
    EXPECT_EQ(PageRegistry::createWidget(QStringLiteral("RegistryTestPanel"), {}, &screen), nullptr);
}

// The areas' registrations left for the first use of the table: each way in
// runs them first, once, and sees what they registered; a registration made
// after they were left (a test's own page) is not overwritten by them.
TEST(PageRegistryTest, RegistrationsLeftForFirstUseRunOnceBeforeTheTableAnswers)
{
    struct Way {
        const char* name;
        std::function<bool()> use; // what the table answered about the deferred entries
    };
    // One entry for each call that must trigger the deferred registrations. Each is used twice
    // below, so it cleans up after itself: pages sit in a unique_ptr and the window is local.
    const QList<Way> ways{
        {"hasPage", [] { return PageRegistry::hasPage(QStringLiteral("DeferredTestPage")); }},
        {"pageClasses", [] { return PageRegistry::pageClasses().contains(QStringLiteral("DeferredTestPage")); }},
        {"createPage",
         [] {
             std::unique_ptr<QWidget> page(PageRegistry::createPage(QStringLiteral("DeferredTestPage")));
             return page && page->objectName() == u"deferred-test-page";
         }},
        {"pageOrPlaceholder",
         [] {
             // A placeholder here would mean that the table answered before running the deferred
             // registrations.
             std::unique_ptr<QWidget> page(PageRegistry::pageOrPlaceholder(QStringLiteral("DeferredTestPage")));
             return qobject_cast<ModulePlaceholderPage*>(page.get()) == nullptr;
         }},
        {"hasDialog", [] { return PageRegistry::hasDialog(QStringLiteral("DeferredTestPicker")); }},
        {"showDialog",
         [] {
             QWidget window;
             window.resize(900, 700);
             window.show();
             auto chosen = PageRegistry::showDialog(QStringLiteral("DeferredTestPicker"), &window,
                                                    {{QStringLiteral("choices"), QStringList{"Gamma"}}});
             QWidget* gamma = kit::byText(&window, "Gamma");
             // An ASSERT cannot be used in a lambda that returns a value, so a missing button is
             // reported as false and fails the caller's EXPECT_TRUE.
             if (!gamma)
                 return false;
             kit::click(gamma);
             return kit::await(std::move(chosen)).toString() == u"Gamma";
         }},
        {"hasWidget", [] { return PageRegistry::hasWidget(QStringLiteral("DeferredTestPanel")); }},
        {"createWidget",
         [] {
             std::unique_ptr<QWidget> panel(PageRegistry::createWidget(QStringLiteral("DeferredTestPanel")));
             return panel != nullptr;
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Declared inside the loop so that the three names are removed after each way in.
        // Otherwise the next one could answer from entries left by the previous one.
        RegisteredForTest registered{{QStringLiteral("DeferredTestPage")}, {QStringLiteral("DeferredTestPicker")},
                                     {QStringLiteral("DeferredTestPanel")}};
        int runs = 0;
        // The callback holds a reference to this iteration's runs, so it has to run before the
        // iteration ends; way.use() sees to that.
        PageRegistry::registerOnFirstUse([&runs] {
            ++runs;
            PageRegistry::registerPage(QStringLiteral("DeferredTestPage"), [](const PageArgs&, const PageContext& context) {
                auto* page = new QWidget(context.parent);
                page->setObjectName(QStringLiteral("deferred-test-page"));
                return page;
            });
            PageRegistry::registerDialog(QStringLiteral("DeferredTestPicker"), registryTestPicker);
            PageRegistry::registerWidget(QStringLiteral("DeferredTestPanel"),
                                         [](const PageArgs&, QWidget* parent) { return new QWidget(parent); });
        });
        // Leaving the callback does not run it. The first use takes the count from 0 to 1, and the
        // second leaves it at 1.
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(way.use());
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(way.use());
        EXPECT_EQ(runs, 1);
    }

    // Registered after the areas' were left: the test's page stays, theirs came first.
    RegisteredForTest registered{{QStringLiteral("DeferredTestPage")}, {}};
    int runs = 0;
    // Makes a plain QWidget, while the page registered next is a RecordingPage, so the type found
    // at the end tells which of the two stayed.
    PageRegistry::registerOnFirstUse([&runs] {
        ++runs;
        PageRegistry::registerPage(QStringLiteral("DeferredTestPage"),
                                   [](const PageArgs&, const PageContext& context) { return new QWidget(context.parent); });
    });
    // Registering is itself a way in: the deferred callback runs first, hence a count of 1 before
    // any look-up, and this page then replaces its page. Run later, the callback would overwrite
    // it.
    PageRegistry::registerPage(QStringLiteral("DeferredTestPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new RecordingPage(args, context);
    });
    EXPECT_EQ(runs, 1);
    std::unique_ptr<QWidget> page(PageRegistry::createPage(QStringLiteral("DeferredTestPage")));
    EXPECT_NE(dynamic_cast<RecordingPage*>(page.get()), nullptr);
    EXPECT_EQ(runs, 1);
}
