/*
 * Checks the translation settings at two levels: how a filter set becomes a query string and how
 * an answer becomes page data, then how the panel behaves against a fake backend. The panel tests
 * share a fixture that registers a default one-page answer; a test that needs another one
 * registers it before open(), which builds the panel and waits for its first fetch. After that a
 * test presses widgets found by their key, waits for the effect, and reads the widgets or the
 * requests the fake recorded. Fetches and writes run asynchronously, so reading before the wait
 * would see the earlier state.
 */
#include "core/http/authenticated_http_client.h"
#include "settings/translation_settings_data.h"
#include "settings/translation_settings_panel.h"
#include "support/held_answers.h"

#include "rights_test_kit.h"
#include "settings_test_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "core/utils/url_utils.h"

#include <gtest/gtest.h>

namespace {

// The records mix shapes the reader must cope with: an id as number and as text, a null and a
// filled context, a page number sent as text. The last element is no object and is left out, so
// three elements give two items. The slash in "a/b" must later be escaped in a path, and
// "to_check" is a status without a label.
const char* const kTranslationPage = R"({
  "data": [
    {"id": 7, "key": "invoice.title", "source_text": "Facture", "context": null,
     "translations": {"nl": {"locale": "nl", "value": "Factuur", "status": "approved"},
                      "en": {"locale": "en", "value": "Invoice", "status": "review"}}},
    {"id": "a/b", "key": "quote.title", "source_text": "Devis", "context": "En-tête",
     "translations": {"nl": {"locale": "nl", "value": "Offerte", "status": "to_check"}}},
    "not a key"
  ],
  "meta": {"current_page": "3", "last_page": 3}
})";

// Keeps the records and replaces "meta" alone, so a test can choose the position, such as page 3
// of 3, and still find the same two cards.
QByteArray translationPage(const char* meta)
{
    Json page = Json::parse(kTranslationPage);
    page["meta"] = Json::parse(meta);
    return json::dump(page);
}

} // namespace

TEST(TranslationData, QueriesAndPages)
{
    struct QueryCase {
        TranslationQuery query;
        const char* path;
    };
    // The second case shows the encoding: outer spaces go, inner ones become %20, each plus %2B
    // and the ampersand %26. The third shows that a search of spaces alone leaves "q" out instead
    // of sending it empty. Parameters keep the order q, locale, status, page, per_page.
    const QueryCase queries[] = {
        {{}, "/settings/translations?page=1&per_page=50"},
        {{QStringLiteral("  C++ & co "), QStringLiteral("nl"), QStringLiteral("review"), 3},
         "/settings/translations?q=C%2B%2B%20%26%20co&locale=nl&status=review&page=3&per_page=50"},
        {{QStringLiteral("   "), std::nullopt, QStringLiteral("draft"), 2}, "/settings/translations?status=draft&page=2&per_page=50"},
    };
    // The plus must leave as %2B: a server that decodes the query as form data reads a bare plus
    // as a space, and "C++" would be searched as "C" with spaces.
    for (const QueryCase& c : queries)
        EXPECT_EQ(BackendFrame::urlAt(QString(), QueryForm::Percent, "/settings/translations", c.query.query()).toEncoded(), c.path);

    const TranslationPageData page = TranslationPageData::fromJson(Json::parse(kTranslationPage));
    // ASSERT and not EXPECT, because the next lines index into the list and would read out of
    // range if an item were missing.
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.currentPage, 3);
    EXPECT_EQ(page.lastPage, 3);
    EXPECT_EQ(page.items[0].id, "7");
    EXPECT_EQ(page.items[0].context, std::nullopt);
    EXPECT_EQ(page.items[1].context, std::optional<QString>("En-tête"));
    // Translations keep the order of the answer, "nl" before "en", so index 1 is the English one.
    // A sorted map would turn them round.
    ASSERT_EQ(page.items[0].translations.size(), 2);
    EXPECT_EQ(page.items[0].translations[1].first, "en");
    EXPECT_EQ(page.items[0].translations[1].second.status, "review");

    struct MetaCase {
        const char* answer;
        int current;
        int last;
    };
    // A page number may come as text, even with a leading space: " 2" gives 2. A missing "meta", a
    // null, the fraction form 2.0 and the text "x" each fall back to 1.
    const MetaCase metas[] = {
        {R"({"data": []})", 1, 1},
        {R"({"data": [], "meta": {"current_page": 2.0, "last_page": null}})", 1, 1},
        {R"({"data": [], "meta": {"current_page": " 2", "last_page": "x"}})", 2, 1},
    };
    for (const MetaCase& c : metas) {
        const TranslationPageData read = TranslationPageData::fromJson(Json::parse(c.answer));
        EXPECT_EQ(read.currentPage, c.current) << c.answer;
        EXPECT_EQ(read.lastPage, c.last) << c.answer;
    }
    // One record holds three gaps: no id, a numeric key that is read as the text "12", and a
    // translation without status, which counts as "draft".
    const TranslationItem bare = TranslationItem::fromJson(Json::parse(R"({"translations": {"es": {}}, "key": 12})"));
    // No id is no id: not the text "null", which would have been sent as one.
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.key, "12");
    EXPECT_EQ(bare.translations.value(0).second.status, "draft");
    // An empty list in place of the object of translations means none, and is no error.
    EXPECT_TRUE(TranslationItem::fromJson(Json::parse(R"({"translations": []})")).translations.isEmpty());
    // A translation that is plain text fails the whole page. This is stricter than for the
    // elements of "data", where one that is no object is skipped.
    EXPECT_THROW(TranslationPageData::fromJson(Json::parse(R"({"data": [{"translations": {"nl": "Factuur"}}]})")), FormatException);
}

namespace {

// The panel pointer stays null until open() has run, and loaded() dereferences it, so a test calls
// open() before any other helper that touches the panel.
class TranslationPanelTest : public ::testing::Test {
protected:
    // One page is the default, which keeps the pager hidden. A test that registers the same method
    // and path again replaces this answer.
    void SetUp() override { h.backend.on("GET", "/gestion/settings/translations", 200, translationPage(R"({"current_page": 1, "last_page": 1})")); }

    // Returns once the first fetch has ended, in success or failure. The check is an EXPECT
    // because the ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    TranslationSettingsPanel* open()
    {
        panel = h.place(new TranslationSettingsPanel());
        EXPECT_TRUE(loaded());
        return panel;
    }
    bool loaded()
    {
        // The comma expression lets the widgets settle only after the wait succeeded, and still
        // yields true; on a timeout it is false at once. A failed fetch counts as loaded too,
        // since the state has then left "loading".
        return kit::waitUntil([&] { return panel->pageState() != TranslationSettingsPanel::PageState::loading; }) && (kit::settle(), true);
    }
    // Gives the encoded query of the request recorded last, or an empty text when none came. With
    // two fetches under way the last recorded need not be the last one started, so wait for
    // loaded() first.
    QString lastQuery()
    {
        const QList<RecordedRequest> fetches = h.backend.requests("GET", "/gestion/settings/translations");
        return fetches.isEmpty() ? QString() : fetches.last().query;
    }
    QWidget* card(const char* key) { return h.shown(QStringLiteral("translation-") + QString::fromLatin1(key)); }
    // Qt emits activated() when a user picks an entry, not when code sets the index. Both steps
    // are needed: the first moves the box, the second tells the panel.
    void choose(const QString& key, int index)
    {
        auto* box = qobject_cast<QComboBox*>(h.shown(key));
        ASSERT_NE(box, nullptr) << key.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    RightsHarness h;
    TranslationSettingsPanel* panel = nullptr;
};

} // namespace

TEST_F(TranslationPanelTest, SearchFiltersAndPagesShapeTheQuery)
{
    h.backend.on("GET", "/gestion/settings/translations", 200, translationPage(R"({"current_page": 3, "last_page": 3})"));
    open();
    // The first fetch asks page 1 even though the answer then says page 3. From there the panel
    // goes by the answer, which is why "previous" asks for 3 - 1 = 2.
    EXPECT_EQ(lastQuery(), "page=1&per_page=50");
    EXPECT_EQ(qobject_cast<QLabel*>(h.shown("translation-page-label"))->text(), "Page 3 sur 3");
    EXPECT_FALSE(h.shown("translation-page-next")->isEnabled());
    ASSERT_TRUE(h.shown("translation-page-previous")->isEnabled());
    kit::click(h.shown("translation-page-previous"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(lastQuery(), "page=2&per_page=50");

    // The key of a filter box ends with its current value, so it ends with the dash while no
    // filter is set and becomes "translation-filter-status-review" after this choice. A new filter
    // also goes back to page 1, since the old page may not exist in the narrower list.
    choose("translation-filter-status-", 2);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(lastQuery(), "status=review&page=1&per_page=50");
    EXPECT_NE(h.shown("translation-filter-status-review"), nullptr);
    choose("translation-filter-locale-", 2);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(lastQuery(), "locale=nl&status=review&page=1&per_page=50");

    // Every change of the search asks page 1 at once.
    const int before = h.backend.count("GET", "/gestion/settings/translations");
    kit::typeText(h.shown("translation-search"), QStringLiteral("fa"));
    ASSERT_TRUE(kit::waitUntil([&] { return h.backend.count("GET", "/gestion/settings/translations") == before + 2; }));
    ASSERT_TRUE(loaded());
    // Two connections: the server may take the second search first.
    QStringList typed;
    for (const RecordedRequest& request : h.backend.requests("GET", "/gestion/settings/translations").mid(before))
        typed << request.query;
    // Sorting makes the comparison independent of arrival. "q=f&" comes before "q=fa" because the
    // ampersand sorts before the letter a.
    typed.sort();
    EXPECT_EQ(typed.join(QStringLiteral(" | ")),
              "q=f&locale=nl&status=review&page=1&per_page=50 | q=fa&locale=nl&status=review&page=1&per_page=50");
    // Index 0 is the entry without a filter: "locale" leaves the query while the search and the
    // status stay.
    choose("translation-filter-locale-nl", 0);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(lastQuery(), "q=fa&status=review&page=1&per_page=50");
}

TEST_F(TranslationPanelTest, OnlyTheLatestSearchIsShown)
{
    // The first search is held until the second one is shown.
    HeldAnswers first;
    const FakeBackend::Handler heldFirst =
        first.hold(FakeResponse::json(200, R"({"data":[{"id":1,"key":"old.result","source_text":"Ancien","translations":{}}]})"));
    // Only the search "f" waits for release(). The opening fetch has no "q" and gets the new
    // result at once, just as "fa" does.
    h.backend.on("GET", "/gestion/settings/translations", [heldFirst](const RecordedRequest& request) {
        if (request.queryValue("q") == "f")
            return heldFirst(request);
        return FakeResponse::json(200, R"({"data":[{"id":2,"key":"new.result","source_text":"Nouveau","translations":{}}]})");
    });
    open();
    auto* search = qobject_cast<QLineEdit*>(h.shown("translation-search"));
    search->setText(QStringLiteral("f"));
    search->setText(QStringLiteral("fa"));
    ASSERT_TRUE(kit::waitUntil([&] { return card("new.result") != nullptr; }));
    // Three requests are the opening fetch, "f" and "fa". As the opening fetch already draws the
    // new card, this count is what shows that both searches reached the fake.
    ASSERT_TRUE(kit::waitUntil([&] { return h.backend.count("GET", "/gestion/settings/translations") == 3; }));
    // The slow answer comes too, and is dropped.
    first.release();
    // Both conditions are needed: the fake has given its answer and the client has no request
    // left. Before that, a missing old card would only mean that the answer had not arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return first.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_NE(card("new.result"), nullptr);
    EXPECT_EQ(card("old.result"), nullptr);
}

TEST_F(TranslationPanelTest, CardsShowStatusesAndValidate)
{
    h.backend.on("PUT", "/gestion/settings/translations/*", 200, R"({"data":{}})");
    open();
    QWidget* invoice = card("invoice.title");
    QWidget* quote = card("quote.title");
    ASSERT_NE(invoice, nullptr);
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(h.shown("translation-pager"), nullptr); // one page only
    // "approved" has no "Valider"; a status outside the table shows raw, with "Valider".
    EXPECT_EQ(kit::byKey(invoice, "translation-approve-nl"), nullptr);
    EXPECT_NE(kit::byText(invoice, "Validé"), nullptr);
    EXPECT_NE(kit::byText(invoice, "À relire"), nullptr);
    EXPECT_NE(kit::byText(quote, "to_check"), nullptr);
    QWidget* approve = kit::byKey(quote, "translation-approve-nl");
    ASSERT_NE(approve, nullptr);
    // Taken before the press, so that the fetch which follows a successful write can be told from
    // the opening one.
    const int fetches = h.backend.count("GET", "/gestion/settings/translations");
    kit::click(approve);
    ASSERT_TRUE(h.waitSnackBar("Traduction validée."));
    RecordedRequest sent;
    for (const RecordedRequest& request : h.backend.requests())
        if (request.method == "PUT")
            sent = request;
    // The id must stay one path segment. With a bare slash "a/b" would become two segments and the
    // address would name something else.
    EXPECT_EQ(sent.target, "/gestion/settings/translations/a%2Fb/nl/review");
    EXPECT_TRUE(sent.body.isEmpty());
    EXPECT_TRUE(kit::waitUntil([&] { return h.backend.count("GET", "/gestion/settings/translations") == fetches + 1; }));
}

// A row's write is the panel's one action: while a review is held at the
// fake, every row's buttons and the new key wait, a second press sends
// nothing, and all are live again once it ended.
TEST_F(TranslationPanelTest, ARowWriteHoldsEveryRowUntilItEnds)
{
    HeldAnswers review;
    h.backend.on("PUT", "/gestion/settings/translations/*", review.hold(FakeResponse::json(200, R"({"data":{}})")));
    open();
    kit::click(kit::byKey(card("quote.title"), "translation-approve-nl"));
    // From here the request is at the fake without an answer, so the panel is surely in the middle
    // of its write.
    ASSERT_TRUE(kit::waitUntil([&] { return review.arrived() == 1; }));
    kit::settle();
    EXPECT_TRUE(panel->isBusy());
    EXPECT_FALSE(h.shown("translation-create")->isEnabled());
    EXPECT_FALSE(kit::byKey(card("invoice.title"), "translation-delete")->isEnabled());
    QWidget* again = kit::byKey(card("quote.title"), "translation-approve-nl");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isEnabled());
    kit::click(again);
    kit::click(kit::byKey(card("invoice.title"), "translation-delete"));
    kit::settle();
    // No confirmation on screen shows that the press on the other row did not even start a delete,
    // while the count below covers a second review.
    EXPECT_EQ(h.shown("settings-confirm-ok"), nullptr);
    EXPECT_EQ(review.arrived(), 1);
    review.release();
    ASSERT_TRUE(h.waitSnackBar("Traduction validée."));
    // The panel draws its rows anew after the write: each is found again.
    ASSERT_TRUE(kit::waitUntil([&] {
        QWidget* create = h.shown("translation-create");
        return !panel->isBusy() && create && create->isEnabled();
    }));
    ASSERT_TRUE(kit::waitUntil([&] {
        QWidget* row = card("invoice.title");
        QWidget* remove = row ? kit::byKey(row, "translation-delete") : nullptr;
        return remove && remove->isEnabled();
    }));
    // Counted after the rows are live again, so a press that had been queued during the write and
    // sent afterwards would show up here.
    int puts = 0;
    for (const RecordedRequest& request : h.backend.requests())
        puts += request.method == "PUT" ? 1 : 0;
    EXPECT_EQ(puts, 1);
}

TEST_F(TranslationPanelTest, DeleteOnlyAfterConfirmation)
{
    // The answer has no body at all, and the delete must still count as a success.
    h.backend.on("DELETE", "/gestion/settings/translations/*", 200, "");
    open();
    kit::click(kit::byKey(card("invoice.title"), "translation-delete"));
    QWidget* question = h.waitShown("settings-confirm-question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(question)->text(), "La clé « invoice.title » et toutes ses langues seront supprimées.");
    kit::click(h.shown("settings-confirm-cancel"));
    // The question must be gone before the row is pressed again, or the next lookup could find the
    // old dialog.
    ASSERT_TRUE(kit::waitUntil([&] { return h.shown("settings-confirm-cancel") == nullptr; }));
    kit::settle();
    EXPECT_EQ(h.backend.count("DELETE", "/gestion/settings/translations/7"), 0);

    kit::click(kit::byKey(card("invoice.title"), "translation-delete"));
    kit::click(h.waitShown("settings-confirm-ok"));
    ASSERT_TRUE(h.waitSnackBar("Clé de traduction supprimée."));
    // The path carries the id 7, not the key "invoice.title" that the question shows.
    EXPECT_EQ(h.backend.count("DELETE", "/gestion/settings/translations/7"), 1);
}

TEST_F(TranslationPanelTest, AnIdRefusedAsAPathIsSaidAndNothingIsSent)
{
    // An id of ".." cannot be made harmless by escaping: dots need none, and URL rules resolve
    // such a segment by dropping the one before it, so the request would go to another address.
    h.backend.on("GET", "/gestion/settings/translations", 200, R"({"data": [{"id": "..", "key": "odd.key", "source_text": "Bizarre",
        "translations": {"nl": {"locale": "nl", "value": "Raar", "status": "review"}}}], "meta": {"current_page": 1, "last_page": 1}})");
    open();
    ASSERT_NE(card("odd.key"), nullptr);
    kit::click(kit::byKey(card("odd.key"), "translation-approve-nl"));
    ASSERT_TRUE(h.waitSnackBar(url::invalidIdentifier()));
    // A refusal must also end the busy state. If the row stayed disabled, the delete below could
    // not be pressed.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(card("odd.key"), "translation-delete")->isEnabled(); }));
    kit::click(kit::byKey(card("odd.key"), "translation-delete"));
    kit::click(h.waitShown("settings-confirm-ok"));
    ASSERT_TRUE(kit::waitUntil([&] { return h.shown("settings-confirm-ok") == nullptr; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(card("odd.key"), "translation-delete")->isEnabled(); }));
    // Neither the approval nor the confirmed delete may have reached the fake, so the recorded
    // requests are fetches alone.
    for (const RecordedRequest& request : h.backend.requests())
        EXPECT_EQ(request.method, "GET") << request.target.toStdString();
}

TEST_F(TranslationPanelTest, EditorChoosesItsLanguageAndKeepsStoredTexts)
{
    // The two answers are given in turn: the first save is refused with a field error, the second
    // is accepted.
    h.backend.onSequence("PUT", "/gestion/settings/translations/7/en",
                         {FakeResponse::json(422, R"({"message":"Invalide","errors":{"value":["Texte trop long."]}})"),
                          FakeResponse::json(200, R"({"data":{}})")});
    open();
    // With French as filter the editor opens on Dutch.
    choose("translation-filter-locale-", 1);
    ASSERT_TRUE(loaded());
    kit::click(kit::byKey(card("invoice.title"), "translation-edit"));
    auto* editor = qobject_cast<TranslationEditor*>(h.waitShown("translation-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->locale(), "nl");
    auto* value = qobject_cast<QPlainTextEdit*>(h.shown("translation-value"));
    EXPECT_EQ(value->toPlainText(), "Factuur");
    EXPECT_TRUE(qobject_cast<QLineEdit*>(h.shown("translation-key"))->isReadOnly());

    // Another language shows its stored text, or nothing; back again, the stored one.
    value->setPlainText(QStringLiteral("Typed"));
    choose("translation-locale", 2);
    EXPECT_EQ(value->toPlainText(), "");
    choose("translation-locale", 1);
    EXPECT_EQ(value->toPlainText(), "Invoice");
    choose("translation-locale", 0);
    EXPECT_EQ(value->toPlainText(), "Factuur");
    choose("translation-locale", 1);

    // Nothing goes while a required text is empty.
    value->setPlainText(QStringLiteral("  "));
    kit::click(h.shown("translation-save"));
    kit::settle();
    EXPECT_EQ(h.backend.count("PUT", "/gestion/settings/translations/7/en"), 0);
    EXPECT_NE(h.shown("translation-editor"), nullptr);

    // A refused save keeps the editor open with the failure, told there once.
    value->setPlainText(QStringLiteral(" Bill "));
    qobject_cast<QLineEdit*>(h.shown("translation-context"))->setText(QStringLiteral(" Titre "));
    kit::click(h.shown("translation-save"));
    // The text comes from the entry for "value" in "errors", not from the general "Invalide".
    ASSERT_TRUE(kit::waitUntil([&] { return editor->errorText() == "Texte trop long."; }));
    EXPECT_NE(h.snackBar(), "Texte trop long.");
    EXPECT_EQ(value->toPlainText(), " Bill ");
    kit::click(h.shown("translation-save"));
    ASSERT_TRUE(h.waitSnackBar("Traduction enregistrée."));
    EXPECT_TRUE(kit::waitUntil([&] { return h.shown("translation-editor") == nullptr; }));
    const QList<RecordedRequest> sent = h.backend.requests("PUT", "/gestion/settings/translations/7/en");
    // The refused save and the repeated one. The second holds the trimmed texts, " Bill " as
    // "Bill" and " Titre " as "Titre", although the field itself kept its spaces, and the
    // unchanged key and source text go along.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(json::parse(sent[1].body),
              Json::parse(R"({"key":"invoice.title","source_text":"Facture","context":"Titre","locale":"en","value":"Bill"})"));
}

TEST_F(TranslationPanelTest, NewKeyStartsOnDutchAndIsPosted)
{
    h.backend.on("POST", "/gestion/settings/translations", 201, R"({"data":{"id":9}})");
    open();
    kit::click(h.shown("translation-create"));
    auto* editor = qobject_cast<TranslationEditor*>(h.waitShown("translation-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->locale(), "nl");
    EXPECT_FALSE(qobject_cast<QLineEdit*>(h.shown("translation-key"))->isReadOnly());
    kit::typeText(h.shown("translation-key"), QStringLiteral("menu.home"));
    qobject_cast<QPlainTextEdit*>(h.shown("translation-source"))->setPlainText(QStringLiteral("Accueil"));
    qobject_cast<QPlainTextEdit*>(h.shown("translation-value"))->setPlainText(QStringLiteral("Start"));
    kit::click(h.shown("translation-save"));
    ASSERT_TRUE(h.waitSnackBar("Clé de traduction créée."));
    // The context was left empty and goes as null, not as an empty text.
    EXPECT_EQ(json::parse(h.backend.requests("POST", "/gestion/settings/translations").value(0).body),
              Json::parse(R"({"key":"menu.home","source_text":"Accueil","context":null,"locale":"nl","value":"Start"})"));
}

TEST_F(TranslationPanelTest, AFailedFetchOffersRetry)
{
    h.backend.onSequence("GET", "/gestion/settings/translations",
                         {FakeResponse::json(500, R"({"message":"Panne"})"), FakeResponse::json(200, R"({"data":[]})")});
    open();
    // open() returns normally here because its wait ends on any state but "loading", so the
    // failure has to be checked by itself.
    ASSERT_EQ(panel->pageState(), TranslationSettingsPanel::PageState::failed);
    EXPECT_EQ(qobject_cast<QLabel*>(h.shown("translation-error"))->text(), "Panne");
    EXPECT_TRUE(h.shown("translation-create")->isEnabled());
    kit::click(h.shown("translation-retry"));
    ASSERT_TRUE(loaded());
    // An empty list gives this text even though no filter is set.
    EXPECT_EQ(qobject_cast<QLabel*>(h.shown("translation-empty"))->text(), "Aucune clé ne correspond à ces filtres.");
}
