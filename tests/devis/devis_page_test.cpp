#include "core/config/app_config.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/widgets/paged_list.h"
#include "devis/devis_page.h"
#include "gestion/gestion_pages.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// What Node's Intl.NumberFormat('fr-BE', {style: 'currency', currency: 'EUR'})
// writes for these amounts in euros, read as exact decimals.
QStringList frenchOfBelgium(const QStringList& euros)
{
    // Runs node once for the whole list and returns the texts in the order of the amounts, so
    // callers can match them by index.
    QProcess node;
    // The "--" ends node's own options; without it "-2.50" would be read as one. With -e there is
    // no script path in process.argv, so slice(1) drops just the executable and leaves the
    // amounts.
    node.start(QStringLiteral("node"), QStringList{QStringLiteral("-e"),
                                                   QStringLiteral("const f = new Intl.NumberFormat('fr-BE', {style: 'currency', currency: 'EUR'});"
                                                                  "process.stdout.write(JSON.stringify(process.argv.slice(1).map((v) => f.format(v))));"),
                                                   QStringLiteral("--")} + euros);
    // Throwing makes the calling test fail with node's error output, instead of comparing against
    // an empty list. A node that is absent or takes more than 30 seconds ends here too.
    if (!node.waitForFinished(30000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        throw std::runtime_error("node failed: " + node.readAllStandardError().toStdString());
    QStringList texts;
    for (const Json& text : Json::parse(node.readAllStandardOutput().toStdString()))
        texts << json::textOf(text);
    return texts;
}

TEST(DevisPageTexts, MoneyAsTheFrenchOfBelgium)
{
    // Cents as received, and the euros they stand for; a half cent rounds away from zero on the exact value.
    const std::pair<const char*, const char*> cases[] = {
        {"123456", "1234.56"}, {"\"1999\"", "19.99"}, {"null", "0"},        {"-250", "-2.50"},   {"100000000", "1000000"},
        {"1999.5", "19.995"},  {"\"-0.5\"", "-0.005"}, {"\"19,99\"", "0"}, {"true", "0"},       {"450.49", "4.5049"},
    };
    QStringList euros;
    for (const auto& row : cases)
        euros << QString::fromLatin1(row.second);
    const QStringList texts = frenchOfBelgium(euros);
    // Fatal on purpose: the loop below uses one index for both texts and cases.
    ASSERT_EQ(texts.size(), euros.size());
    for (int i = 0; i < texts.size(); ++i) {
        // The JSON goes through the parser so that numbers, quoted numbers, null and booleans
        // reach _money with their own types. For example "1999.5" cents is 19.995 euros, shown as
        // 20.00 in the Belgian format, while the quoted "19,99" is not a number and counts as 0.
        const QString shown = DevisPage::_money(json::parse(cases[i].first));
        EXPECT_EQ(shown, texts[i]) << cases[i].first << " " << shown.toStdString();
    }
}

TEST(DevisPageTexts, StatusBadgesSpeakTheFiltersWords)
{
    // A code without a label, such as "on_hold", is shown as received, and an empty code stays
    // empty.
    const struct {
        const char* code;
        const char* label;
    } cases[] = {
        {"draft", "Brouillon"}, {"to_validate", "À valider"}, {"sent", "Envoyé"},      {"accepted", "Accepté"},
        {"rejected", "Refusé"}, {"expired", "Expiré"},        {"on_hold", "on_hold"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devisStatusLabel(QString::fromUtf8(c.code)), QString::fromUtf8(c.label)) << c.code;
    // The badge and the filter above it say the same word for each code.
    for (const auto& [code, label] : DevisPage::statuses())
        if (!code.isEmpty())
            EXPECT_EQ(devisStatusLabel(code), label) << code.toStdString();
}

TEST(DevisPageTexts, MetaLine)
{
    // The dates and the title are joined by " · ", and absent parts leave no separator behind. A
    // date that cannot be read, "hier", is kept as text, a title of blanks counts as absent, and a
    // quote with nothing to show gives "—".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"document_date":"2026-12-05","valid_until":"2027-01-02","title":" Buffet "})", "05/12/2026 · valable jusqu’au 02/01/2027 · Buffet"},
        {R"({"document_date":"2026-12-05","valid_until":null,"title":"Buffet"})", "05/12/2026 · Buffet"},
        {R"({"document_date":"hier","title":"  "})", "hier"},
        {R"({})", "—"},
    };
    for (const auto& [quote, line] : cases)
        EXPECT_EQ(DevisPage::metaLine(json::parse(quote)), QString::fromUtf8(line)) << quote;
}

TEST(DevisPageRegistry, TheDocumentsAreaMakesTheEditorOfEachKind)
{
    registerGestionPages();
    std::unique_ptr<QWidget> editor(PageRegistry::createPage(QStringLiteral("DocumentEditorPage"), {{PageArg::variant, QStringLiteral("quotes")}}));
    ASSERT_TRUE(editor);
    EXPECT_STREQ(editor->metaObject()->className(), "DocumentEditorPage");
    // The variant has to be one the editor knows: "quotes" makes a page, "devis" gives null.
    EXPECT_FALSE(PageRegistry::createPage(QStringLiteral("DocumentEditorPage"), {{PageArg::variant, QStringLiteral("devis")}}));
    // The fixture below registers its own page under this same name, so the real one must not stay
    // behind.
    PageRegistry::unregisterPage(QStringLiteral("DocumentEditorPage"));
}

// Members are built before SetUp runs, so the backend already has its address when the
// configuration is written. The session is declared after the backend and is therefore destroyed
// before it.
class DevisPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        // Two quotes on purpose: the first has only an id, to show the texts for missing keys, and
        // the second has a text id and its total as a quoted number. The total of 2 is what the
        // tests wait for as "2 devis".
        backend.on("GET", "/g/quotes", 200,
                   R"({"data":[{"id":7},{"id":"u-3","document_number":"DEV-3","status":"to_validate","total_minor":"1999",)"
                   R"("client_snapshot":{"display_name":"Janssens"},"document_date":"2026-12-05"}],"meta":{"last_page":1,"total":2}})");
        // The documents' editor and the quote's page belong to the documents' area.
        PageRegistry::registerPage(QStringLiteral("DocumentEditorPage"), [](const PageArgs& args, const PageContext&) -> QWidget* {
            // The label repeats the variant it was given, so a test can read which kind of
            // document was asked for.
            auto* editor = new QLabel(QStringLiteral("Éditeur ") + args.value(PageArg::variant).toString());
            editor->setObjectName(QStringLiteral("fake-editor"));
            return editor;
        });
        PageRegistry::registerPage(QStringLiteral("DevisDetailPage"), [](const PageArgs& args, const PageContext&) -> QWidget* {
            auto* detail = new QLabel(QStringLiteral("Devis ") + args.value(PageArg::id).toString());
            detail->setObjectName(QStringLiteral("fake-detail"));
            return detail;
        });
    }
    void TearDown() override
    {
        // Checked first, while the configuration and the registered pages are still in place for a
        // request that is finishing.
        EXPECT_TRUE(kit::requestsEnded());
        PageRegistry::unregisterPage(QStringLiteral("DocumentEditorPage"));
        PageRegistry::unregisterPage(QStringLiteral("DevisDetailPage"));
        AppConfig::unload();
    }

    // Pushes the page before showing the stack, at a width of 1100 where the filter fields sit
    // side by side. The returned pointer lets a test look inside the page while the stack shows
    // another one.
    DevisPage* open(TiskrelPageStack& stack, QString query = {}, bool create = false)
    {
        auto* page = new DevisPage(std::move(query), create);
        stack.push(page);
        stack.resize(1100, 800);
        stack.show();
        return page;
    }

    int quoteRequests() const { return backend.count("GET", "/g/quotes"); }

    FakeBackend backend;
    TestSession session;
};

TEST_F(DevisPageTest, FiltersTakeEffectOnFiltrerOnly)
{
    TiskrelPageStack stack;
    DevisPage* page = open(stack, QStringLiteral(" DEV-3 "));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("2 devis")); }));
    // The initial query is trimmed before it is sent, and an empty status adds no parameter at
    // all.
    EXPECT_EQ(backend.requests("GET", "/g/quotes").at(0).target, QStringLiteral("/g/quotes?q=DEV-3&page=1&per_page=30"));

    // The cards, missing keys included.
    for (const char* text : {"Sans numéro", "Client non renseigné", "—", "DEV-3", "Janssens"})
        EXPECT_TRUE(kit::byText(page, QString::fromUtf8(text))) << text;
    // The badge speaks French, as the filter does; a quote without a status
    // shows none rather than an empty pill.
    QStringList badges;
    for (const QLabel* badge : page->findChildren<QLabel*>(QStringLiteral("devis-status-badge")))
        badges << badge->text();
    EXPECT_EQ(badges, QStringList({QStringLiteral("À valider")}));
    for (const QString& amount : frenchOfBelgium({QStringLiteral("0"), QStringLiteral("19.99")}))
        EXPECT_TRUE(kit::byText(page, amount)) << amount.toStdString();

    auto* status = kit::byKey<QComboBox>(page, QStringLiteral("devis-status"));
    ASSERT_EQ(status->count(), 7);
    // Changing the fields must not send anything. Index 2 is "to_validate", as the request after
    // the click shows.
    status->setCurrentIndex(2);
    kit::byKey<QLineEdit>(page, QStringLiteral("devis-search"))->setText(QStringLiteral("Jan"));
    // Gives a wrongly started request the time to reach the backend; counting at once could miss
    // it.
    kit::settle();
    EXPECT_EQ(quoteRequests(), 1);

    kit::click(kit::byKey(page, QStringLiteral("filters-apply"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return quoteRequests() == 2; }));
    EXPECT_EQ(backend.requests("GET", "/g/quotes").at(1).target, QStringLiteral("/g/quotes?q=Jan&status=to_validate&page=1&per_page=30"));

    // Index 0 is the choice without a status: the parameter disappears from the target, while the
    // search text "Jan" stays.
    status->setCurrentIndex(0);
    kit::click(kit::byKey(page, QStringLiteral("filters-apply"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return quoteRequests() == 3; }));
    EXPECT_EQ(backend.requests("GET", "/g/quotes").at(2).target, QStringLiteral("/g/quotes?q=Jan&page=1&per_page=30"));

    // A card opens the quote's page; the list stays as it was.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->list()->isLoading(); }));
    // The click goes to the label's parent, because the card reacts and not the text itself.
    kit::click(kit::byText(page, QStringLiteral("DEV-3"))->parentWidget());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("fake-detail"), true); }));
    EXPECT_EQ(kit::byKey<QLabel>(&stack, QStringLiteral("fake-detail"))->text(), QStringLiteral("Devis u-3"));
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return page->isVisible(); }));
    // Coming back from the detail page must not reload the list, so late requests get their chance
    // before the count is read again.
    kit::settle();
    EXPECT_EQ(quoteRequests(), 3);
}

TEST_F(DevisPageTest, OnlyASavedQuoteRestartsTheList)
{
    TiskrelPageStack stack;
    DevisPage* page = open(stack, {}, true);
    // Opened for a creation: the editor shows once, on a new quote.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("fake-editor"), true); }));
    EXPECT_EQ(kit::byKey<QLabel>(&stack, QStringLiteral("fake-editor"))->text(), QStringLiteral("Éditeur quotes"));
    // Closing without a result stands for an abandoned creation. The page must then be on top
    // again and must not open the editor a second time.
    closePageWithResult(kit::byKey(&stack, QStringLiteral("fake-editor")));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.top() == page && kit::byText(page, QStringLiteral("2 devis")); }));
    kit::settle();
    // Taken after settling, so that the first loads are all counted and the next difference comes
    // from the save alone.
    const int before = quoteRequests();
    EXPECT_FALSE(kit::byKey(&stack, QStringLiteral("fake-editor")));

    kit::click(kit::byKey(page, QStringLiteral("document-new"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("fake-editor"), true); }));
    // The same close, now with a result: that value is what makes the list load once more.
    closePageWithResult(kit::byKey(&stack, QStringLiteral("fake-editor")), QVariant(QStringLiteral("{\"id\":9}")));
    ASSERT_TRUE(kit::waitUntil([&] { return quoteRequests() == before + 1; }));
}

TEST_F(DevisPageTest, FieldsShareARowFrom700Pixels)
{
    TiskrelPageStack stack;
    DevisPage* page = open(stack);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("2 devis")); }));
    auto* search = kit::byKey<QLineEdit>(page, QStringLiteral("devis-search"));
    auto* status = kit::byKey<QComboBox>(page, QStringLiteral("devis-status"));
    // Worked out from the real body width, not from 1100. With a body of 1100 the panel is 1068,
    // the search field is int(1044 * 0.64) = 668 and the status field int(1044 * 0.30) = 313. The
    // cast drops the fraction.
    const int panel = page->body()->width() - 32;
    EXPECT_EQ(search->width(), int((panel - 24) * 0.64));
    EXPECT_EQ(status->width(), int((panel - 24) * 0.30));
    EXPECT_TRUE(kit::waitUntil([&] { return search->y() == status->y(); }));

    stack.resize(600, 800);
    // Waits for the body itself to become narrow, since the layout may follow the resize later.
    // For a body of 600 both fields are then 600 - 32 - 24 = 544 wide, one above the other.
    ASSERT_TRUE(kit::waitUntil([&] { return page->body()->width() < 700; }));
    const int narrow = page->body()->width() - 32;
    EXPECT_TRUE(kit::waitUntil([&] { return search->width() == narrow - 24 && status->width() == narrow - 24; }));
    EXPECT_TRUE(kit::waitUntil([&] { return status->y() > search->y(); }));
}

} // namespace
