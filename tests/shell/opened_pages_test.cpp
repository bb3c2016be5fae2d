// Every page and dialog the areas open by name must be one an area registers:
// the sources of app/ are read for the names handed to the registry, through
// the helpers and name functions they actually go through, and each name is
// looked up once the program's registrations have run.

#include "core/config/app_config.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "focus/focus_module_table.h"
#include "focus/focus_pages.h"
#include "gestion/gestion_document_detail_page.h"
#include "tiskrel_pages.h"

#include "support/fake_backend.h"
#include "support/source_scan.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

using namespace source_scan;

struct PushedName {
    QString name;
    bool dialog = false;
    QString where; // path:line of the call that pushes it
};

struct NameScan {
    QList<PushedName> names;
    QStringList unresolved; // path:line: the expression whose name could not be told
    int fromModuleTable = 0;
};

// A function that opens a page or a dialog by the name it is given.
struct Opener {
    QString name;       // as called: "PageRegistry::showDialog", "productsOpenRoute", "_openPage"
    int nameArgument = 0;
    bool dialog = false;
    QString onlyInFiles; // a class's own helper: the files of that class (path without extension)
};

// Collects the names the files hand to the registry. Calls of the registry's
// openers are followed through what their name argument is: a literal, a
// local initialised from something this knows, a parameter of a helper
// (whose own calls are then read the same way) or a function that returns
// literals. Anything else is reported, never skipped.
NameScan scanOpenedNames(const QList<SourceFile>& files)
{
    NameScan scan;
    QList<Opener> openers = {
        {QStringLiteral("PageRegistry::pageOrPlaceholder"), 0, false, {}},
        {QStringLiteral("PageRegistry::createPage"), 0, false, {}},
        {QStringLiteral("PageRegistry::showDialog"), 0, true, {}},
    };
    const auto stem = [](const QString& path) { return path.left(path.lastIndexOf(u'.')); };
    const QRegularExpression literal(QStringLiteral(R"re(^(?:QStringLiteral\(|QLatin1String\(|u)?"([^"]*)"\)?(?:_s)?$)re"));
    const QRegularExpression identifier(QStringLiteral(R"(^\w+$)"));
    const QRegularExpression call(QStringLiteral(R"(^((?:\w+::)*(\w+))\s*\(.*\)$)"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression declaration(QStringLiteral(R"(^(?:const\s+)?QString\s*&?\s*\w+(?:\s*=.*)?$)"));
    const QRegularExpression empty(QStringLiteral(R"(^(?:\{\}|QString\(\))$)"));
    const QRegularExpression moduleTableRef(QStringLiteral(R"(^(\w+)\.page$)"));

    std::function<void(const SourceFile&, qsizetype, const QString&, bool, const QString&, int)> classify;

    // The literals a name function returns (QString name(...) { ... return "X"; ... }).
    const auto functionReturns = [&](const QString& function, bool dialog, const QString& where, int depth) {
        const QRegularExpression definition(QStringLiteral(R"(\bQString\s+(?:\w+::)*%1\s*\([^;{}]*\)\s*(?:const\s*)?\{)")
                                                .arg(QRegularExpression::escape(function)));
        for (const SourceFile& file : files) {
            const QRegularExpressionMatch found = definition.match(file.text);
            if (!found.hasMatch())
                continue;
            const qsizetype open = found.capturedEnd() - 1;
            const QString body = blockAt(file.text, open);
            static const QRegularExpression returned(QStringLiteral(R"(\breturn\b([^;]*);)"));
            for (const QRegularExpressionMatch& value : returned.globalMatch(body))
                classify(file, open + 1 + value.capturedStart(1), value.captured(1).simplified(), dialog, where, depth + 1);
            return;
        }
        scan.unresolved.append(QStringLiteral("%1: %2(), whose definition is not found").arg(where, function));
    };

    // What a named value is, from its declaration before at: a local's
    // initialiser, or a helper's parameter (the helper becomes an opener).
    const auto identifierValue = [&](const SourceFile& file, qsizetype at, const QString& name, bool dialog, const QString& where,
                                     int depth) {
        const QRegularExpression declared(
            QStringLiteral(R"(\b(?:QString|auto)\s*(?:const\s*)?&?\s*\b%1\b\s*([=,)]))").arg(QRegularExpression::escape(name)));
        QRegularExpressionMatch last;
        for (const QRegularExpressionMatch& candidate : declared.globalMatch(QStringView(file.text).left(at)))
            last = candidate;
        if (!last.hasMatch()) {
            scan.unresolved.append(QStringLiteral("%1: %2, whose declaration is not found").arg(where, name));
            return;
        }
        if (last.captured(1) == u"=") {
            classify(file, last.capturedEnd(), untilStatementEnd(file.text, last.capturedEnd()), dialog, where, depth + 1);
            return;
        }
        // A parameter: the function whose list it is in, and its place there.
        int nesting = 0;
        int commas = 0;
        qsizetype open = last.capturedStart() - 1;
        for (; open >= 0; --open) {
            const QChar c = file.text[open];
            if (c == u')' || c == u']' || c == u'}' || c == u'>')
                ++nesting;
            else if ((c == u'(' || c == u'[' || c == u'{' || c == u'<') && nesting-- == 0)
                break;
            else if (c == u',' && nesting == 0)
                ++commas;
        }
        static const QRegularExpression functionName(QStringLiteral(R"(((?:(\w+)::)*(\w+))\s*$)"));
        const QRegularExpressionMatch owner = open > 0 ? functionName.match(QStringView(file.text).left(open)) : QRegularExpressionMatch();
        static const QSet<QString> keywords = {"if", "for", "while", "switch", "return", "catch"};
        if (!owner.hasMatch() || file.text[open] != u'(' || keywords.contains(owner.captured(3))) {
            scan.unresolved.append(QStringLiteral("%1: %2, a parameter of no named function").arg(where, name));
            return;
        }
        // Class::member: a helper of that class, called from its own files.
        const QString qualifier = owner.captured(2);
        const bool member = !qualifier.isEmpty() && qualifier[0].isUpper();
        const Opener helper{owner.captured(3), commas, dialog, member ? stem(file.path) : QString()};
        for (const Opener& known : openers)
            if (known.name == helper.name && known.nameArgument == helper.nameArgument && known.onlyInFiles == helper.onlyInFiles)
                return;
        openers.append(helper);
    };

    classify = [&](const SourceFile& file, qsizetype at, const QString& expression, bool dialog, const QString& where, int depth) {
        if (depth > 8) {
            scan.unresolved.append(QStringLiteral("%1: %2, followed too far").arg(where, expression));
            return;
        }
        if (const QRegularExpressionMatch found = literal.match(expression); found.hasMatch()) {
            if (!found.captured(1).isEmpty())
                scan.names.append({found.captured(1), dialog, where});
        } else if (empty.match(expression).hasMatch()) {
            // No name: nothing is opened by name.
        } else if (identifier.match(expression).hasMatch()) {
            identifierValue(file, at, expression, dialog, where, depth);
        } else if (const QRegularExpressionMatch found = call.match(expression); found.hasMatch()) {
            functionReturns(found.captured(2), dialog, where, depth);
        } else if (const QRegularExpressionMatch found = moduleTableRef.match(expression);
                   found.hasMatch() &&
                   QStringView(file.text).left(at).contains(QRegularExpression(QStringLiteral(R"(\bFocusPageRef\s*&?\s*%1\b)").arg(found.captured(1))))) {
            // A page of the module table: its modules still on the placeholder
            // page are the module table's list, asserted where the table is tested.
            ++scan.fromModuleTable;
        } else {
            scan.unresolved.append(QStringLiteral("%1: %2").arg(where, expression));
        }
    };

    // Each opener's calls; a helper found on the way is read in turn.
    for (int next = 0; next < openers.size(); ++next) {
        const Opener opener = openers[next];
        const QString prefix = opener.name.contains(u"::") ? QString() : QStringLiteral(R"((?<![\w.])(?<!->)(?:\w+::)*)");
        const QRegularExpression called(prefix + QStringLiteral(R"(\b%1\s*\()").arg(QRegularExpression::escape(opener.name)));
        for (const SourceFile& file : files) {
            if (!opener.onlyInFiles.isEmpty() && stem(file.path) != opener.onlyInFiles)
                continue;
            for (const QRegularExpressionMatch& found : called.globalMatch(file.text)) {
                const QStringList arguments = callArguments(file.text, found.capturedEnd());
                const QString where = QStringLiteral("%1:%2").arg(file.path).arg(lineOf(file.text, found.capturedStart()));
                if (arguments.size() <= opener.nameArgument) {
                    scan.unresolved.append(QStringLiteral("%1: %2 called without its name").arg(where, opener.name));
                    continue;
                }
                const QString argument = arguments[opener.nameArgument];
                // The function's own declaration or definition.
                if (declaration.match(argument).hasMatch())
                    continue;
                classify(file, found.capturedStart(), argument, opener.dialog, where, 0);
            }
        }
    }
    return scan;
}

QStringList namesOf(const NameScan& scan)
{
    QStringList names;
    for (const PushedName& pushed : scan.names)
        names.append((pushed.dialog ? QStringLiteral("dialog ") : QString()) + pushed.name + u'@' + pushed.where);
    names.sort();
    return names;
}

} // namespace

// The forms call sites take, each read back to the names it opens; a form the
// scan cannot follow is reported.
TEST(OpenedPages, TheScanFollowsEachFormANameTakes)
{
    const QList<SourceFile> files = {
        source("app/a/a_route.cpp", R"(
QWidget* openIn(QWidget* from, const QString& pageClass, const QString& title)
{
    return PageRegistry::pageOrPlaceholder(pageClass, {}, PageContext{title, from});
}
QString panelClass(int id)
{
    switch (id) {
    case 1:
        return QStringLiteral("PanelOne"); // "NotThisOne"
    default:
        return {};
    }
}
)"),
        source("app/a/a_page.cpp", R"(
/* PageRegistry::pageOrPlaceholder(QStringLiteral("Commented")) */
void APage::open()
{
    openIn(this, QStringLiteral("ViaHelper"), u"Titre"_s);
    const QString chosen = panelClass(_id);
    auto build = [chosen] { return PageRegistry::createPage(chosen); };
    launch(this, PageRegistry::showDialog(QStringLiteral("ADialog"), this));
    launch(this, _openDialog(QStringLiteral("OwnDialog")));
    PageRegistry::pageOrPlaceholder(_pageClass);
}
QCoro::Task<void> APage::_openDialog(QString name) { co_await PageRegistry::showDialog(name, this); }
)"),
        // Another class's helper of the same name is not that one.
        source("app/b/b_page.cpp", R"(void BPage::go() { shell->_openDialog(QStringLiteral("NotADialog")); _openDialog(QStringLiteral("Title")); })"),
        source("app/f/f_pages.cpp", R"(
QWidget* build(const FocusPageRef& ref) { return PageRegistry::pageOrPlaceholder(ref.page, {}); }
)"),
    };
    const NameScan scan = scanOpenedNames(files);
    EXPECT_EQ(namesOf(scan), (QStringList{"PanelOne@app/a/a_page.cpp:7", "ViaHelper@app/a/a_page.cpp:5",
                                          "dialog ADialog@app/a/a_page.cpp:8", "dialog OwnDialog@app/a/a_page.cpp:9"}));
    EXPECT_EQ(scan.unresolved, (QStringList{"app/a/a_page.cpp:10: _pageClass, whose declaration is not found"}));
    EXPECT_EQ(scan.fromModuleTable, 1);
}

TEST(OpenedPages, EveryPageAndDialogOpenedByNameIsRegisteredByAnArea)
{
    registerTiskrelPages();
    const NameScan scan = scanOpenedNames(applicationSources());
    ASSERT_TRUE(scan.unresolved.isEmpty()) << "Names the scan cannot tell (teach it the form):\n  "
                                           << scan.unresolved.join(QStringLiteral("\n  ")).toStdString();
    ASSERT_FALSE(scan.names.isEmpty());

    // The module table's pages whose module is not built yet open the
    // placeholder page by design (the module table's test lists them).
    QSet<QString> notBuiltYet;
    for (const FocusFamily& family : focusFamilies()) {
        for (const FocusModule& module : family.modules)
            if (!focusPageIsBuilt(module.page))
                notBuiltYet.insert(module.page.page);
        for (const FocusCreate& create : family.creates)
            if (!focusPageIsBuilt(create.page))
                notBuiltYet.insert(create.page.page);
    }
    // So do the detail pages of those modules' areas, while their module does.
    const QMap<QString, QString> detailOfModule = {};
    const QStringList modulesOnPlaceholder = focusModulesOnPlaceholder();
    for (auto it = detailOfModule.cbegin(); it != detailOfModule.cend(); ++it) {
        EXPECT_FALSE(PageRegistry::hasPage(it.key())) << it.key().toStdString() << " is registered: drop it from this list";
        if (modulesOnPlaceholder.contains(it.value()))
            notBuiltYet.insert(it.key());
    }

    QMap<QString, QStringList> unregistered;
    for (const PushedName& pushed : scan.names) {
        const bool registered = pushed.dialog ? PageRegistry::hasDialog(pushed.name) : PageRegistry::hasPage(pushed.name);
        if (!registered && (pushed.dialog || !notBuiltYet.contains(pushed.name)))
            unregistered[(pushed.dialog ? QStringLiteral("dialog ") : QStringLiteral("page ")) + pushed.name].append(pushed.where);
    }
    QStringList lines;
    for (auto it = unregistered.cbegin(); it != unregistered.cend(); ++it)
        lines.append(it.key() + QStringLiteral(", opened at ") + it.value().join(QStringLiteral(", ")));
    EXPECT_TRUE(lines.isEmpty()) << "Opened by name but registered by no area:\n  " << lines.join(QStringLiteral("\n  ")).toStdString();
}

// The client workspace names a document's kind by the backend's word, the
// product detail an order by "orders": each opens that kind's record.
TEST(OpenedPages, TheDocumentDetailOpensTheRecordOfTheKindItsCallersName)
{
    registerTiskrelPages();
    FakeBackend backend;
    TestSession session;
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
    const struct Unload {
        ~Unload() { AppConfig::unload(); }
    } unload;
    struct Case {
        const char* variant;
        const char* id;
        const char* path; // null: no such kind, the placeholder page
    };
    const Case cases[] = {
        {"orders", "55", "/g/orders/55"},
        {"delivery-notes", "7", "/g/delivery-notes/7"},
        {"credit-notes", "5", "/g/credit-notes/5"},
        {"deliveryNotes", "8", "/g/delivery-notes/8"},
        {"quotes", "3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        if (c.path)
            backend.on("GET", c.path, 200, R"({"data":{"id":1,"document_number":"D-1","status":"draft"}})");
        std::unique_ptr<QWidget> page(PageRegistry::pageOrPlaceholder(
            QStringLiteral("GestionDocumentDetailPage"), {{PageArg::variant, c.variant}, {PageArg::id, c.id}}, PageContext{"Document", nullptr}));
        auto* detail = qobject_cast<GestionDocumentDetailPage*>(page.get());
        if (!c.path) {
            EXPECT_EQ(detail, nullptr);
            EXPECT_NE(qobject_cast<ModulePlaceholderPage*>(page.get()), nullptr);
            continue;
        }
        ASSERT_NE(detail, nullptr);
        EXPECT_TRUE(kit::waitUntil([&] { return detail->response().has_value(); }));
        EXPECT_EQ(backend.count("GET", c.path), 1);
    }
    EXPECT_EQ(backend.requests().size(), 4);
}
