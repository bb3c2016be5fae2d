/*
 * Tests the settings page where catalogue entries such as brands, units, VAT rates and warehouses
 * are listed, created, edited and deleted, along with the functions behind it. The plain tests
 * call those functions directly: the subtitle of an entry, the body built from typed text, and the
 * category tree. The fixture's tests drive a real page by its widget keys against a fake backend,
 * then read back the requests it recorded. Routes have to be set before a page is opened, because
 * it loads as soon as it is shown. Answers that are held back stand for a lost or late reply.
 */
#include "catalog_screen_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/settings_section_picker.h"
#include "products/catalog_settings_page.h"
#include "products/products_page.h"
#include "products/products_pages.h"
#include "support/held_answers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class CatalogSettingsPageTest : public CatalogScreenTest {
protected:
    // Shows a page and returns it once its first load has ended, whether that load succeeded or
    // failed. Without a kind the page offers the picker; with one it is fixed to that kind. The
    // caller owns the page and must keep it alive while using its dialogs.
    std::unique_ptr<CatalogSettingsPage> open(std::optional<QString> kind = std::nullopt, bool embedded = false)
    {
        auto page = std::make_unique<CatalogSettingsPage>(ProductsService(), embedded, std::move(kind));
        page->resize(1000, 760);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        kit::settle(2);
        return page;
    }

    // Looks in the window rather than the page, since the dialog is not placed under the page
    // itself. Gives null after a timeout, so callers assert on the result before using it.
    static CatalogEntityDialog* waitDialog(QWidget* page)
    {
        CatalogEntityDialog* dialog = nullptr;
        // The predicate stores what it finds, so the pointer returned is the one that ended the
        // wait.
        EXPECT_TRUE(kit::waitUntil([&] { return (dialog = page->window()->findChild<CatalogEntityDialog*>()) != nullptr; }));
        return dialog;
    }

    // The deletion is only sent after this second click. A failed assertion here leaves this
    // helper alone; the calling test goes on.
    static void confirmDelete(QWidget* page)
    {
        QPushButton* confirm = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (confirm = kit::byKey<QPushButton>(page->window(), "catalog-delete-confirm")) != nullptr; }));
        kit::click(confirm);
    }

    // Empty when there is no snack bar, so callers can poll it until a message appears.
    static QString snackText(QWidget* page)
    {
        auto* bar = page->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }

    // The keys of the last matching request's body, in the order they were sent, or an empty list
    // if nothing was sent. The comparison with an ordered list works because Json keeps insertion
    // order: "active", "name", "description" is not alphabetical.
    QList<std::string> sentKeys(const QString& method, const QString& path) const
    {
        QList<std::string> keys;
        const auto sent = backend.requests(method, path);
        if (sent.isEmpty())
            return keys;
        const Json body = Json::parse(sent.last().body.toStdString());
        for (auto it = body.begin(); it != body.end(); ++it)
            keys << it.key();
        return keys;
    }

    // Needs at least one matching request, as it takes the last one without checking. Wait for the
    // count before calling it.
    Json sentBody(const QString& method, const QString& path) const
    {
        return Json::parse(backend.requests(method, path).last().body.toStdString());
    }
};

// Writes the tree as a flat list with two spaces for each level, so one comparison covers both
// order and depth: a child of a root reads "  One".
QStringList rowNames(const CatalogCategoryTreeView& view)
{
    QStringList names;
    for (const CatalogCategoryRow& row : view.rows)
        names << QString(row.depth * 2, u' ') + catalogText(row.category, "name");
    return names;
}

// The text must be a JSON array; each element becomes one entry of the list.
QList<Json> jsonList(const char* text)
{
    QList<Json> list;
    for (const Json& entry : Json::parse(text))
        list << entry;
    return list;
}

} // namespace

TEST(CatalogDefinitions, Subtitles)
{
    // A rate drops a trailing zero and takes a decimal comma, so 21.0 reads "21 %" and the text
    // "12.125" reads "12,125 %". VAT rates and units keep the separator when the code is missing,
    // while warehouses leave out absent parts. A type with no wording, such as silo_7, is shown as
    // it came. A manufacturer's null code is skipped and its website comes before the slug.
    const struct {
        const char* kind;
        const char* entity;
        QString subtitle;
    } cases[] = {
        {"vat-rates", R"({"rate":21,"code":"TVA21"})", QStringLiteral("21 % · TVA21")},
        {"vat-rates", R"({"rate":21.0})", QStringLiteral("21 % · ")},
        {"vat-rates", R"({"rate":5.5,"code":"TVA55"})", QStringLiteral("5,5 % · TVA55")},
        {"vat-rates", R"({"rate":"12.125"})", QStringLiteral("12,125 % · ")},
        {"vat-rates", R"({})", QStringLiteral("0 % · ")},
        {"units", R"({})", QStringLiteral(" · ")},
        {"warehouses", R"({"type":"entrepot","code":"W1"})", QStringLiteral("Entrepôt · W1")},
        {"warehouses", R"({"type":"depot","city":"Namur"})", QStringLiteral("Dépôt · Namur")},
        // A kind the form does not offer is worded too; it showed its code.
        {"warehouses", R"({"type":"chambre_froide","code":"RES","city":"Wavre"})", QStringLiteral("Chambre froide · RES · Wavre")},
        {"warehouses", R"({"type":"silo_7","city":"Wavre"})", QStringLiteral("silo_7 · Wavre")},
        {"brands", R"({"slug":"acme"})", QStringLiteral("acme")},
        {"manufacturers", R"({"code":null,"website":"https://a.be","slug":"a"})", QStringLiteral("https://a.be")},
    };
    // The entity is printed on failure, since the cases share one line.
    for (const auto& c : cases)
        EXPECT_EQ(catalogDefinition(QString::fromLatin1(c.kind)).subtitle(Json::parse(c.entity)), c.subtitle) << c.entity;
}

TEST(CatalogDefinitions, NumericFieldsAreSentAsNumbersOrRefused)
{
    const CatalogDefinition& vat = catalogDefinition(QStringLiteral("vat-rates"));
    // The result holds either the body or a map of errors by field. std::get throws when it holds
    // the other one, so asking for the body also checks that the input was accepted.
    const auto bodyFor = [&vat](const QString& rate) { return catalogEntityBody(vat, true, {{"code", "T"}, {"name", "N"}, {"rate", rate}}); };
    // Surrounding spaces are dropped and the comma is read as a decimal point: " 5,5 " becomes
    // 5.5.
    EXPECT_EQ(std::get<Json>(bodyFor(" 5,5 "))["rate"], Json(5.5));
    // The type needs its own check, because Json compares 6 and 6.0 as equal and the next line
    // would accept either.
    EXPECT_TRUE(std::get<Json>(bodyFor("6"))["rate"].is_number_integer());
    EXPECT_EQ(std::get<Json>(bodyFor("6"))["rate"], Json(6));
    using Errors = QMap<QString, QString>;
    // Exponent forms are refused too: "1e1" would be 10 to a general number parser.
    for (const char* typo : {"abc", "1e1", "2E1", "21 %"})
        EXPECT_EQ(std::get<Errors>(bodyFor(QString::fromUtf8(typo))).value("rate"), "Nombre invalide.") << typo;
    // A blank numeric field that is not required still goes as 0.
    const CatalogDefinition& categories = catalogDefinition(QStringLiteral("categories"));
    // Each blank has its own rule: the name is trimmed, a description of spaces becomes null, and
    // an empty position becomes 0.
    const Json body = std::get<Json>(catalogEntityBody(categories, false, {{"name", " Pains "}, {"description", "  "}, {"position", ""}}));
    EXPECT_EQ(body, Json::parse(R"({"active":false,"name":"Pains","description":null,"position":0})"));
    // A required field holding only spaces counts as empty.
    EXPECT_EQ(std::get<Errors>(catalogEntityBody(categories, true, {{"name", " "}})).value("name"), "Champ obligatoire");
}

TEST(CatalogDefinitions, TreeOrderParentsAndFilter)
{
    // Covers the awkward cases: a parent id and a position given as text, a parent that does not
    // exist, two categories that are each other's parent, a null parent, and three siblings
    // sharing position 2.
    const QList<Json> categories = jsonList(R"([
        {"id":1,"name":"Root"},
        {"id":2,"name":"Two","parent_id":1,"position":2},
        {"id":3,"name":"None","parent_id":1},
        {"id":4,"name":"One","parent_id":"1","position":"1"},
        {"id":5,"name":"orphan","parent_id":99},
        {"id":6,"name":"Ping","parent_id":7},
        {"id":7,"name":"Pong","parent_id":6},
        {"id":8,"name":"null parent","parent_id":null},
        {"id":9,"name":"b same","parent_id":1,"position":2},
        {"id":10,"name":"A same","parent_id":1,"position":2}])");
    const CatalogCategoryTreeView view = catalogCategoryTree(categories, std::nullopt, {});
    // Siblings go by position, then by name without regard to case. "None" has no position and
    // comes before "One" at 1; at position 2 "A same" precedes "b same" and "Two". The orphan is
    // shown as a root, while Ping and Pong, which cannot be reached from a root, do not appear.
    EXPECT_EQ(rowNames(view), (QStringList{"null parent", "orphan", "Root", "  None", "  One", "  A same", "  b same", "  Two"}));
    EXPECT_TRUE(view.rows.at(2).hasChildren);
    // The last argument holds the collapsed ids: collapsing 1 hides its five children but keeps
    // its own row.
    EXPECT_EQ(rowNames(catalogCategoryTree(categories, std::nullopt, {1})), (QStringList{"null parent", "orphan", "Root"}));

    const QList<Json> shops = jsonList(R"([
        {"id":1,"name":"Web","integrations":["woo"]},
        {"id":2,"name":"Child","parent_id":1,"integrations":["woo","shopify"]},
        {"id":3,"name":"Shop only","integrations":["shopify"]},
        {"id":4,"name":"Hidden with its parent","parent_id":3,"integrations":["woo"]}])");
    const CatalogCategoryTreeView filtered = catalogCategoryTree(shops, QStringLiteral("woo"), {});
    // The choices are sorted and without repeats, and still list shopify while woo is the filter.
    EXPECT_EQ(filtered.integrations, (QStringList{"shopify", "woo"}));
    // Category 4 matches the filter, but its parent 3 does not, so both are left out.
    EXPECT_EQ(rowNames(filtered), (QStringList{"Web", "  Child"}));
}

TEST_F(CatalogSettingsPageTest, EachKindCreatesEditsAndDeletesWithItsBodyInOrder)
{
    // For each kind, the fields typed for a new entry and the keys its body must carry in order.
    // Fields left untouched are sent as well.
    const struct {
        const char* kind;
        QMap<QString, QString> input;
        QList<std::string> keys;
    } cases[] = {
        {"categories", {{"name", "Pains"}}, {"active", "name", "description", "position"}},
        {"brands", {{"name", "Acme"}}, {"active", "name", "slug", "website", "description"}},
        {"manufacturers", {{"name", "Fab"}}, {"active", "name", "slug", "website", "support_email", "support_phone", "description"}},
        {"units", {{"code", "KG"}, {"name", "Kilo"}}, {"active", "code", "name", "symbol"}},
        {"vat-rates", {{"code", "T6"}, {"name", "Réduit"}, {"rate", "6"}}, {"active", "code", "name", "rate"}},
        {"warehouses", {{"code", "W1"}, {"name", "Centre"}}, {"active", "code", "name", "type", "address_line_1", "postal_code", "city", "country"}},
    };
    for (const auto& c : cases) {
        const QString kind = QString::fromLatin1(c.kind);
        SCOPED_TRACE(c.kind);
        // The same entry is served on each read, whatever was sent, so the test counts reads: one
        // on opening, then one more after the creation, the edit and the deletion, four in all. It
        // carries a code and a rate so that kinds requiring them can be saved unchanged.
        backend.on("GET", "/p/" + kind, 200, R"({"data":[{"id":7,"name":"Existant","code":"X","rate":21,"active":true}]})");
        backend.on("POST", "/p/" + kind, 201, R"({"data":{"id":8}})");
        backend.on("PUT", "/p/" + kind + "/7", 200, R"({"data":{"id":7}})");
        backend.on("DELETE", "/p/" + kind + "/7", 204, "");
        auto page = open(kind);

        kit::click(kit::byKey<QPushButton>(page.get(), "catalog-add"));
        CatalogEntityDialog* dialog = waitDialog(page.get());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->title(), "Ajouter " + catalogDefinition(kind).label.toLower());
        for (auto it = c.input.begin(); it != c.input.end(); ++it)
            dialog->setText(it.key(), it.value());
        kit::click(kit::byKey<QPushButton>(page->window(), "catalog-save"));
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/" + kind) == 1 && backend.count("GET", "/p/" + kind) == 2; }));
        EXPECT_EQ(sentKeys("POST", "/p/" + kind), c.keys);
        // The first dialog must be gone before the row is clicked, or waitDialog could return the
        // old one.
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && !page->window()->findChild<CatalogEntityDialog*>(); }));

        kit::click(kit::byKey<QWidget>(page.get(), "catalog-row-7"));
        dialog = waitDialog(page.get());
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->title().startsWith("Modifier "));
        // Saved without typing: the fields filled from the entry must be enough for a valid body
        // with the same keys as a new one.
        kit::click(kit::byKey<QPushButton>(page->window(), "catalog-save"));
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/p/" + kind + "/7") == 1; }));
        EXPECT_EQ(sentKeys("PUT", "/p/" + kind + "/7"), c.keys);
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && !page->window()->findChild<CatalogEntityDialog*>(); }));

        kit::click(kit::byKey<QWidget>(page.get(), "catalog-delete-7"));
        confirmDelete(page.get());
        // The fourth read shows that the list was loaded again after the deletion.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("DELETE", "/p/" + kind + "/7") == 1 && backend.count("GET", "/p/" + kind) == 4; }));
        // The page goes before the recorded requests are cleared, so the next kind counts from
        // zero.
        page.reset();
        backend.clearRequests();
    }
}

// A new entry whose answer never came may have been made, with no key to
// find it by: while the dialog is held (Escape does nothing) the list behind
// reads again, and the dialog keeps what was typed but sends nothing more.
TEST_F(CatalogSettingsPageTest, ANewEntryWithoutAnAnswerReadsTheListAgainAndIsNotSentTwice)
{
    using namespace std::chrono_literals;
    // Shortens the wait for an answer to one second for this test, so the held request soon ends
    // as unanswered.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/p/brands", 200, R"({"data":[]})");
    HeldAnswers late;
    // The request reaches the backend and is counted, but its answer stays back until release().
    backend.on("POST", "/p/brands", late.hold(FakeResponse::json(201, R"({"data":{"id":8}})")));
    auto page = open(QStringLiteral("brands"));
    kit::click(kit::byKey<QPushButton>(page.get(), "catalog-add"));
    CatalogEntityDialog* dialog = waitDialog(page.get());
    ASSERT_TRUE(dialog);
    dialog->setText("name", "Acme");
    auto* save = kit::byKey<QPushButton>(page->window(), "catalog-save");
    kit::click(save);
    // Emits the signal directly, which works even on a disabled button. The dialog itself has to
    // ignore the second save, hence the single arrival below.
    emit save->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(dialog->isSaving());
    FocusRoute* route = FocusRoute::of(dialog);
    ASSERT_TRUE(route);
    QTest::keyClick(route, Qt::Key_Escape);
    // Lets a close that was only posted take effect before the route is checked.
    kit::deliverPosted();
    EXPECT_FALSE(route->isClosed());
    // The error is awaited together with the end of saving; by then the list has been read a
    // second time.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->error() == outcomeUnknownMessage() && !dialog->isSaving(); }));
    EXPECT_EQ(backend.count("GET", "/p/brands"), 2);
    // The button can be clicked again, so the unchanged count below shows that the dialog holds
    // back the request, not a disabled button.
    ASSERT_TRUE(kit::waitUntil([&] { return save->isEnabled(); }));
    kit::click(save);
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/p/brands"), 1);
    EXPECT_EQ(dialog->text("name"), "Acme");
    late.release();
}

TEST_F(CatalogSettingsPageTest, RatesAreSentAsNumbersAndLettersAreRefused)
{
    backend.on("GET", "/p/vat-rates", 200, R"({"data":[{"id":3,"code":"TVA21","name":"Normal","rate":21.0}]})");
    backend.on("PUT", "/p/vat-rates/3", 200, R"({"data":{"id":3}})");
    auto page = open(QStringLiteral("vat-rates"));
    EXPECT_TRUE(kit::byText(page.get(), "21 % · TVA21"));
    kit::click(kit::byKey<QWidget>(page.get(), "catalog-row-3"));
    CatalogEntityDialog* dialog = waitDialog(page.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text("rate"), "21.0"); // as it came

    // Refused within the form: the error is set on the field and no request leaves. The dialog
    // stays open, so the next value is typed into the same one.
    dialog->setText("rate", "abc");
    kit::click(kit::byKey<QPushButton>(page->window(), "catalog-save"));
    kit::settle(3);
    EXPECT_EQ(dialog->fieldError("rate"), "Nombre invalide.");
    EXPECT_EQ(backend.count("PUT", "/p/vat-rates/3"), 0);

    dialog->setText("rate", "5,5");
    kit::click(kit::byKey<QPushButton>(page->window(), "catalog-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/p/vat-rates/3") == 1; }));
    // The entry came without an active key and is sent as active; the typed "5,5" goes as the
    // number 5.5.
    EXPECT_EQ(sentBody("PUT", "/p/vat-rates/3"), Json::parse(R"({"active":true,"code":"TVA21","name":"Normal","rate":5.5})"));
}

TEST_F(CatalogSettingsPageTest, AWarehouseOfAnUnknownTypeKeepsIt)
{
    // The type "depot" is not one the form offers, and active is the number 0 instead of false.
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":4,"code":"D","name":"Dépôt","type":"depot","active":0}]})");
    backend.on("PUT", "/p/warehouses/4", 200, R"({"data":{"id":4}})");
    auto page = open(QStringLiteral("warehouses"));
    EXPECT_TRUE(kit::byText(page.get(), "Inactif"));
    kit::click(kit::byKey<QWidget>(page.get(), "catalog-row-4"));
    CatalogEntityDialog* dialog = waitDialog(page.get());
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isActive());
    auto* type = kit::byKey<QComboBox>(dialog, "catalog-field-type");
    // The three usual types plus one added for this entry, shown by its code. Without it, saving
    // would have to change the type.
    ASSERT_EQ(type->count(), 4);
    EXPECT_EQ(type->currentText(), "depot");
    kit::click(kit::byKey<QPushButton>(page->window(), "catalog-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/p/warehouses/4") == 1; }));
    // Saving without touching the field sends back the type the entry came with.
    EXPECT_EQ(sentBody("PUT", "/p/warehouses/4")["type"], "depot");
    EXPECT_EQ(sentBody("PUT", "/p/warehouses/4")["city"], Json());
}

TEST_F(CatalogSettingsPageTest, ANewWarehouseStartsAsAShop)
{
    backend.on("GET", "/p/warehouses", 200, R"({"data":[]})");
    auto page = open(QStringLiteral("warehouses"));
    EXPECT_TRUE(kit::byText(page.get(), "Aucun entrepôt."));
    kit::click(kit::byKey<QPushButton>(page.get(), "catalog-add"));
    CatalogEntityDialog* dialog = waitDialog(page.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text("type"), "magasin");
    // Only the offered types here; the fourth appears just for an entry whose type is not among
    // them.
    EXPECT_EQ(kit::byKey<QComboBox>(dialog, "catalog-field-type")->count(), 3);
    // The code and the name are still empty, so the save stops at the form and nothing is posted.
    kit::click(kit::byKey<QPushButton>(page->window(), "catalog-save"));
    kit::settle(3);
    EXPECT_EQ(dialog->fieldError("code"), "Champ obligatoire");
    EXPECT_EQ(backend.count("POST", "/p/warehouses"), 0);
    // A tap on the barrier keeps the form and what was typed.
    QPointer<FocusRoute> route = FocusRoute::of(dialog);
    ASSERT_TRUE(route);
    // A point near the route's corner, outside the form.
    QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    kit::settle(5);
    // The pointer becomes null if the route is destroyed, so this also catches a dialog that was
    // closed and deleted during the wait.
    ASSERT_TRUE(route);
    EXPECT_FALSE(route->isClosed());
    EXPECT_TRUE(page->window()->findChild<CatalogEntityDialog*>());
}

TEST_F(CatalogSettingsPageTest, FramesByKind)
{
    backend.on("GET", "/p/categories", 200, R"({"data":[]})");
    backend.on("GET", "/p/allergens", 200, R"({"data":[]})");
    backend.on("GET", "/p/allergen-standards", 200, R"({"data":[]})");
    // No kind given: the page has a general title, a picker with seven entries, and starts on the
    // categories.
    auto listPage = open();
    EXPECT_EQ(listPage->scaffold()->title(), "Référentiels produits");
    ASSERT_TRUE(listPage->picker());
    EXPECT_EQ(listPage->picker()->entries().size(), 7);
    EXPECT_EQ(listPage->selected().key, "categories");

    // A fixed kind takes its own title and has no picker. Allergens get their own panel.
    auto allergens = open(QStringLiteral("allergens"));
    EXPECT_EQ(allergens->scaffold()->title(), "Allergènes");
    EXPECT_FALSE(allergens->picker());
    EXPECT_TRUE(allergens->allergensPanel());

    // A kind that is not known falls back to the categories, yet still counts as fixed, so there
    // is no picker.
    auto unknown = open(QStringLiteral("colours"));
    EXPECT_EQ(unknown->scaffold()->title(), "Catégories");
    EXPECT_FALSE(unknown->picker());
    // The last request comes from the fallback page, and asks for up to 500 categories at once.
    EXPECT_EQ(backend.requests("GET", "/p/categories").last().queryValue("per_page"), "500");

    // An embedded page brings no scaffold of its own.
    auto embedded = open(QStringLiteral("units"), true);
    EXPECT_FALSE(embedded->scaffold());
}

TEST_F(CatalogSettingsPageTest, TheCollapsedSetSurvivesAReload)
{
    // A chain of three levels, so that collapsing the middle one hides a row while its own stays.
    backend.on("GET", "/p/categories", 200,
               R"({"data":[{"id":1,"name":"Boissons","products_count":4},{"id":2,"name":"Bières","parent_id":1},{"id":3,"name":"Trappistes","parent_id":2}]})");
    auto page = open();
    EXPECT_TRUE(kit::byKey<QWidget>(page.get(), "catalog-row-3", true)); // fully expanded
    EXPECT_TRUE(kit::byText(page.get(), "4 produit(s)"));
    kit::click(kit::byKey<QWidget>(page.get(), "catalog-expand-2"));
    EXPECT_FALSE(kit::byKey<QWidget>(page.get(), "catalog-row-3", true));
    EXPECT_TRUE(kit::byKey<QWidget>(page.get(), "catalog-row-2", true));
    // Loads again on the same page; the collapsed ids belong to the page and must not be reset by
    // new data.
    launch(page.get(), page->_load(true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/categories") == 2 && !page->isLoading(); }));
    kit::settle(2);
    EXPECT_EQ(page->collapsed(), QSet<qint64>{2});
    EXPECT_FALSE(kit::byKey<QWidget>(page.get(), "catalog-row-3", true));
}

TEST_F(CatalogSettingsPageTest, ASupersededLoadIsDropped)
{
    // The categories are held until the brands are shown.
    HeldAnswers slow;
    backend.on("GET", "/p/categories", slow.hold(FakeResponse::json(200, R"({"data":[{"id":1,"name":"Catégorie lente"}]})")));
    backend.on("GET", "/p/brands", 200, R"({"data":[{"id":5,"name":"Marque","slug":"m"}]})");
    // Built by hand, because open() waits for the first load to end and that load is held here.
    auto page = std::make_unique<CatalogSettingsPage>(ProductsService(), false, std::nullopt);
    page->resize(1000, 760);
    page->show();
    // The first request must have reached the backend before the kind changes, or there would be
    // no older load to supersede.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/categories") == 1; }));
    // Position 1 in the picker is the brands.
    launch(page.get(), page->_select(1));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->selected().key, "brands");
    // The categories' late answer comes and changes nothing.
    slow.release();
    // Both sides are waited for: the backend has answered and the client has no request left.
    // Checking earlier could pass simply because the late answer had not come in yet.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(page->entities().size(), 1);
    EXPECT_EQ(catalogText(page->entities().first(), "name"), "Marque");
    // The brand's subtitle, its slug, is still on screen.
    EXPECT_TRUE(kit::byText(page.get(), "m"));
}

TEST_F(CatalogSettingsPageTest, ARefusedDeleteReachesTheSnackBar)
{
    backend.on("GET", "/p/brands", 200, R"({"data":[{"id":5,"name":"Acme"}]})");
    backend.on("DELETE", "/p/brands/5", 422, R"({"message":"Cette marque est encore utilisée par 3 produits."})");
    auto page = open(QStringLiteral("brands"));
    kit::click(kit::byKey<QWidget>(page.get(), "catalog-delete-5"));
    confirmDelete(page.get());
    ASSERT_TRUE(kit::waitUntil([&] { return !snackText(page.get()).isEmpty(); }));
    // The backend's own message is shown word for word.
    EXPECT_EQ(snackText(page.get()), "Cette marque est encore utilisée par 3 produits.");
    // A refusal is a definite answer and nothing was deleted, so the list is not read again.
    EXPECT_EQ(backend.count("GET", "/p/brands"), 1);
}

// A delete whose answer never came may have taken place: the list reads
// again before the row's actions are offered again.
TEST_F(CatalogSettingsPageTest, ADeleteWithoutAnAnswerReadsTheListAgain)
{
    using namespace std::chrono_literals;
    // One second, so that the unanswered deletion ends quickly.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/p/brands", 200, R"({"data":[{"id":5,"name":"Acme"}]})");
    HeldAnswers late;
    backend.on("DELETE", "/p/brands/5", late.hold(FakeResponse::json(204, "")));
    auto page = open(QStringLiteral("brands"));
    kit::click(kit::byKey<QWidget>(page.get(), "catalog-delete-5"));
    confirmDelete(page.get());
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // The message tells that the outcome is unknown, and the second read finds out what the list
    // now holds.
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page.get()) == outcomeUnknownMessage() && backend.count("GET", "/p/brands") == 2; }));
    // The deletion itself is not repeated.
    EXPECT_EQ(backend.count("DELETE", "/p/brands/5"), 1);
    late.release();
}

TEST_F(CatalogSettingsPageTest, ALoadFailureKeepsItsPrefix)
{
    // open() still returns here, since loading also ends when it fails.
    backend.on("GET", "/p/units", 500, R"({"message":"Panne."})");
    auto page = open(QStringLiteral("units"));
    ASSERT_TRUE(page->error());
    EXPECT_TRUE(kit::byText(page.get(), *page->error()));
    // The backend's message comes last, after the page's own words, and the same text is what the
    // page shows.
    EXPECT_TRUE(page->error()->endsWith("Panne.")) << page->error()->toStdString();
}

TEST_F(CatalogSettingsPageTest, TheProductListOpensItAndReloadsWhenItCloses)
{
    // The pages are registered before the button is used, so that the list page can open the
    // settings page.
    registerProductsPages();
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"))}));
    backend.on("GET", "/p/categories", 200, R"({"data":[{"id":1,"name":"Boulangerie"}]})");
    TiskrelPageStack stack;
    auto* page = new ProductsPage(QString(), false);
    stack.push(page);
    stack.resize(1100, 760);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    kit::click(kit::byKey(page, QStringLiteral("products-catalog-settings")));
    // The type is checked as well as the count, so that another page on top would not pass.
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2 && qobject_cast<CatalogSettingsPage*>(stack.top()); }));
    // A visible row shows that the settings page has loaded before it is closed.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(stack.top(), "catalog-row-1", true) != nullptr; }));
    // Closing the settings page makes the list page below it read its products a second time, as
    // the categories or rates it shows may have changed.
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/products") == 2; }));
    // The registry outlives this test, so the registered names are taken out again.
    PageRegistry::unregisterPage(QStringLiteral("CatalogSettingsPage"));
    PageRegistry::unregisterPage(QStringLiteral("ProductsPage"));
    PageRegistry::unregisterPage(QStringLiteral("ProductOrderPage"));
}
