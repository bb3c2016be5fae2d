/*
 * Drives the journal page and the message sheet against a fake backend, checking both the requests
 * that leave and the texts that show. The fixture registers default answers before a page is
 * built, and a test replaces them when it needs other rows, an error or a held reply. Each reload
 * raises the page's generation by one, so a test waits for the generation it expects together with
 * a settled list, then reads the recorded requests by index. Those indexes rely on the number of
 * pages per load: with three pages, loads start at 0, 3, 6 and 9.
 */
#include "communication/communication_journal_page.h"
#include "communication/communication_message_sheet.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/utils/async.h"
#include "core/widgets/paged_list.h"
#include "service_test_kit.h"
#include "support/held_answers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Puts rows into the data array as they are, so they must already be comma-separated JSON; an
// empty string gives an empty array. lastPage decides how many requests one load takes. The arg
// calls run one after another over the growing text, so a row holding a marker such as %1 would
// swallow lastPage or total.
QByteArray journalPage(const QString& rows, int lastPage, int total)
{
    return QStringLiteral(R"({"data":[%1],"meta":{"current_page":1,"last_page":%2,"total":%3}})").arg(rows).arg(lastPage).arg(total).toUtf8();
}

class JournalTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        // The answers are registered here rather than in open(), so a test can replace them before
        // its page sends anything.
        ServiceTestBase::SetUp();
        backend.on("GET", "/g/communication/quotas", 200, R"({"data":[]})");
        // The row is built from the page asked for: page=2 gives id 2 and recipient +32470000002.
        // Ids therefore differ between pages, and the last page of 3 makes one full load cost
        // three requests.
        backend.on("GET", "/g/communication/messages", [](const RecordedRequest& request) {
            const QString page = request.queryValue(QStringLiteral("page"));
            return FakeResponse::json(200, journalPage(QStringLiteral(R"({"id":%1,"channel":"sms","recipient":"+3247000000%1","status":"sent"})").arg(page), 3, 3));
        });
    }
    // The page goes first, while the backend and the rest of the base fixture are still up, and
    // the base is torn down last.
    void TearDown() override
    {
        page.reset();
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }
    // Can be called again within a test: the new page is built before the old one is destroyed.
    // The backend's record is not reset, so request counts carry on from the earlier page.
    void open()
    {
        page = std::make_unique<CommunicationJournalPage>(CommunicationService());
        page->resize(900, 700);
        page->show();
    }
    // Holds the list requests in the order they were sent. The request for one message, such as
    // /messages/3, has its own path and is not counted here.
    QList<RecordedRequest> journal() const { return backend.requests("GET", "/g/communication/messages"); }
    // True when exactly this many pages are loaded and nothing is in flight in the whole HTTP
    // client, quotas included. After a reload it could still be true of the previous load, which
    // is why callers also test generation().
    bool settledOn(int pages) const
    {
        return page->list() && page->list()->page() == pages && !page->list()->isLoading() && AuthenticatedHttpClient::requestsInFlight() == 0;
    }
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand. findText gives -1 for an unknown label. The assertion then leaves this
    // helper but not the calling test, which goes on and fails later.
    static void choose(QComboBox* menu, const QString& label)
    {
        const int index = menu->findText(label);
        ASSERT_GE(index, 0);
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    // Clears the field first, so the submitted text is exactly the one given and not an addition
    // to what an earlier step typed.
    void submit(const QString& text)
    {
        page->searchField()->setFocus();
        page->searchField()->clear();
        kit::typeText(page->searchField(), text);
        QTest::keyClick(page->searchField(), Qt::Key_Return);
    }

    std::unique_ptr<CommunicationJournalPage> page;
};

} // namespace

TEST_F(JournalTest, SearchAppliesOnEnterAndThePagesKeepTheSubmittedText)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return settledOn(3); }));
    EXPECT_EQ(page->list()->objectName(), "journal-1");
    for (const RecordedRequest& request : journal()) {
        EXPECT_FALSE(request.target.contains("q=")) << request.target.toStdString();
        EXPECT_EQ(request.queryValue("per_page"), "30");
    }

    // Spaces alone send no "q".
    submit(QStringLiteral("   "));
    // A blank search still reloads: generation 2 adds three requests to the first three, making 6,
    // and index 3 is the first of the new load.
    ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == 2 && settledOn(3); }));
    EXPECT_EQ(journal().size(), 6);
    EXPECT_FALSE(journal()[3].target.contains("q="));

    // Typing without Enter sends nothing.
    kit::typeText(page->searchField(), QStringLiteral("dup"));
    // Leaves time for an unwanted request to go out; without it the count below could pass too
    // early.
    kit::settle(5);
    EXPECT_EQ(journal().size(), 6);

    // Page 1 held: the field then holds another text, which the next pages do not read.
    HeldAnswers held;
    // From here a load has two pages, so this search brings the total from 6 to 8 requests.
    backend.on("GET", "/g/communication/messages", held.hold([](const RecordedRequest& request) {
        const QString number = request.queryValue(QStringLiteral("page"));
        return FakeResponse::json(200, journalPage(QStringLiteral(R"({"id":%1,"recipient":"x","status":"sent"})").arg(number), 2, 2));
    }));
    submit(QStringLiteral("  dupont "));
    // The field may change once the first request has arrived, and not before. Page 2 is then
    // asked for while the field says "autre", which shows whether paging uses the submitted text
    // or the current one.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    page->searchField()->setText(QStringLiteral("autre"));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == 3 && settledOn(2); }));
    // One copy serves all the checks, and asserting its size first keeps indexes 6 and 7 within
    // range. They are pages 1 and 2 of the third load, and the spaces around "dupont" are gone in
    // both.
    const QList<RecordedRequest> sent = journal();
    ASSERT_EQ(sent.size(), 8);
    EXPECT_EQ(sent[6].queryValue("q"), "dupont");
    EXPECT_EQ(sent[7].queryValue("page"), "2");
    EXPECT_EQ(sent[7].queryValue("q"), "dupont");
}

TEST_F(JournalTest, MenusReloadWithTheirValueAndAllSendsNone)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return settledOn(3); }));
    auto* channels = kit::byKey<QComboBox>(page.get(), QStringLiteral("communication-journal-channel"));
    auto* statuses = kit::byKey<QComboBox>(page.get(), QStringLiteral("communication-journal-status"));
    ASSERT_TRUE(channels && statuses);
    EXPECT_EQ(channels->itemText(0), "Tous les canaux");
    // The entry for all channels is included: 6 means five channels plus that one. The status menu
    // likewise has seven statuses plus its own.
    EXPECT_EQ(channels->count(), 6);
    EXPECT_EQ(statuses->itemText(0), "Tous les statuts");
    EXPECT_EQ(statuses->itemText(2), "En cours d’envoi");
    EXPECT_EQ(statuses->count(), 8);

    choose(channels, QStringLiteral("E-mail"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == 2 && settledOn(3); }));
    // Index 3 opens the second load, after the three pages of the first. The later checks use 6
    // and 9 for the same reason.
    EXPECT_EQ(journal()[3].queryValue("channel"), "email");
    choose(statuses, QStringLiteral("Échec"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == 3 && settledOn(3); }));
    EXPECT_EQ(journal()[6].queryValue("status"), "failed");
    // Changing one menu keeps the other's value, so both filters travel together.
    EXPECT_EQ(journal()[6].queryValue("channel"), "email");
    choose(channels, QStringLiteral("Tous les canaux"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == 4 && settledOn(3); }));
    // Looks for the key itself, because an empty channel parameter would also be wrong here.
    EXPECT_FALSE(journal()[9].target.contains("channel")) << journal()[9].target.toStdString();
    EXPECT_EQ(journal()[9].queryValue("status"), "failed");
}

TEST_F(JournalTest, CountLineRowsAndTheirVocabulary)
{
    // Pairs a total with its expected count line. The empty text for 0 means that no count line is
    // looked for; the message for an empty list is expected instead.
    const QList<std::pair<int, QString>> totals{{0, ""}, {1, "1 envoi"}, {2, "2 envois"}};
    for (const auto& [total, count] : totals) {
        SCOPED_TRACE(total);
        QStringList rows;
        for (int k = 0; k < total; ++k)
            rows << QStringLiteral(R"({"id":%1,"channel":"email","recipient":"a@b.test","status":"sent","created_at":"2026-03-28T12:00:00Z"})").arg(k + 1);
        backend.on("GET", "/g/communication/messages", 200, journalPage(rows.join(u','), 1, total));
        open();
        ASSERT_TRUE(kit::waitUntil([&] { return settledOn(1); }));
        // Compares two booleans, so the empty-list message must show for a total of 0 and must be
        // missing for 1 and 2.
        EXPECT_EQ(bool(kit::byText(page.get(), QStringLiteral("Aucun envoi pour ces critères."))), total == 0);
        if (!count.isEmpty())
            EXPECT_TRUE(kit::byText(page.get(), count));
        EXPECT_FALSE(kit::byText(page.get(), QStringLiteral("0 envoi")));
    }

    backend.on("GET", "/g/communication/messages", 200, journalPage(QStringLiteral(R"(
        {"id":1,"channel":"sms","recipient":"+32470","status":"failed","created_at":"2026-03-28T12:00:00Z","kind":"invoice.reminder",
         "subject":"Rappel F-12","error":"Numéro invalide"},
        {"id":2,"channel":"fax","recipient":"0800","status":"bounced","created_at":"hier","kind":null,"subject":null},
        {"id":3,"channel":"whatsapp","recipient":"+32471","status":"read","created_at":"2026-03-27T12:00:00Z","kind":"autre"},
        {"id":4,"channel":"peppol","recipient":"\u202E0208:1\u202C","status":"delivered"})"), 1, 4));
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return settledOn(1) && kit::byKey(page.get(), QStringLiteral("communication-journal-row-4")); }));
    struct Row {
        const char* id;
        const char* icon;
        const char* subtitle;
        const char* status;
        bool failed;
    };
    // The subtitle joins the parts that exist, in the order date, kind, subject, error. Unknown
    // kinds and statuses show as received, such as "autre" and "bounced". With no usable part, as
    // in rows 2 and 4, a dash stands alone.
    const QList<Row> expected{
        {"1", "sms", "28/03/2026 · Rappel de paiement · Rappel F-12 · Numéro invalide", "Échec", true},
        {"2", "alternate_email", "—", "bounced", false},
        {"3", "chat_bubble", "27/03/2026 · autre", "Lu", false},
        {"4", "alternate_email", "—", "Reçu", false},
    };
    for (const Row& row : expected) {
        SCOPED_TRACE(row.id);
        QWidget* card = kit::byKey(page.get(), QStringLiteral("communication-journal-row-") + row.id);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->findChild<TiskrelIconLabel*>()->iconName(), row.icon);
        EXPECT_EQ(kit::byKey<TiskrelElidedLabel>(card, QStringLiteral("communication-journal-row-subtitle"))->text(), row.subtitle);
        EXPECT_EQ(kit::byKey<TiskrelElidedLabel>(card, QStringLiteral("communication-journal-row-subtitle"))->maximumLines(), 2);
        auto* status = kit::byKey<QLabel>(card, QStringLiteral("communication-journal-row-status"));
        EXPECT_EQ(status->text(), row.status);
        // Checked both ways: the failed row must have the error colour and the others must not,
        // "bounced" included.
        EXPECT_EQ(status->property("tkText").toString() == u"error", row.failed);
    }
    // A recipient's bidirectional controls cannot reorder it.
    QWidget* fourth = kit::byKey(page.get(), QStringLiteral("communication-journal-row-4"));
    EXPECT_EQ(kit::byKey<TiskrelElidedLabel>(fourth, QStringLiteral("communication-journal-row-title"))->text(), QStringLiteral("0208:1"));

    // A tap opens the sheet; closing it reloads nothing.
    backend.on("GET", "/g/communication/messages/3", 200, R"({"data":{"recipient":"+32471","channel":"whatsapp","status":"read"}})");
    // Taken before the tap, so that a reload caused by opening or closing the sheet would show as
    // a difference.
    const int before = int(journal().size());
    kit::click(kit::byKey(page.get(), QStringLiteral("communication-journal-row-3")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("communication-message-recipient"), true); }));
    FocusRoute::of(kit::byKey(page.get(), QStringLiteral("communication-message-sheet")))->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(page.get(), QStringLiteral("communication-message-sheet"), true); }));
    kit::settle(5);
    EXPECT_EQ(journal().size(), before);
    EXPECT_EQ(backend.count("GET", "/g/communication/messages/3"), 1);
}

TEST_F(JournalTest, QuotaChipsOnceAndAFailureShowsNothing)
{
    backend.on("GET", "/g/communication/quotas", 200, R"({"data":[
        {"channel":"sms","warning":true,"used_today":95,"per_day":100,"queued":2},
        {"channel":"email","warning":false,"used_today":3,"per_day":500,"queued":0},
        {"channel":"peppol"}]})");
    open();
    // Waits for the last of the three chips, so the checks on the earlier ones need no wait of
    // their own.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("communication-journal-quota-2"), true); }));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("SMS : 95 / 100 aujourd’hui · 2 en file")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("E-mail : 3 / 500 aujourd’hui · 0 en file")));
    // The entry has no license, so the expected text comes from the formatting function given an
    // empty value, and the test does not repeat its wording.
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Peppol : ") + peppolLicenseText(Json())));
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("communication-journal-quota-0"))->findChild<TiskrelIconLabel*>()->iconName(), "warning");
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("communication-journal-quota-1"))->findChild<TiskrelIconLabel*>()->iconName(), "speed");
    choose(kit::byKey<QComboBox>(page.get(), QStringLiteral("communication-journal-channel")), QStringLiteral("SMS"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == 2 && settledOn(3); }));
    // The channel change reloaded the journal, but the quotas were asked for once, when the page
    // opened.
    EXPECT_EQ(backend.count("GET", "/g/communication/quotas"), 1);

    backend.on("GET", "/g/communication/quotas", 500, R"({"message":"Panne"})");
    open();
    // The second page brings the quota count to 2. Waiting for the journal as well shows that a
    // quota failure does not stop the list from loading.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/communication/quotas") == 2 && settledOn(3); }));
    kit::settle(5);
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("communication-journal-quotas"), true));
    EXPECT_FALSE(kit::byText(page.get(), QStringLiteral("Panne")));
}

TEST_F(JournalTest, TheSheetShowsTheAnswer)
{
    // One server answer and what the sheet must make of it.
    struct Case {
        const char* name;
        int status;
        QByteArray answer;
        QStringList shown;  // texts that show
        QStringList absent; // keys that do not show
        // Number of separators expected: 0 for a refusal, 1 without a body, 2 with a body, and 3
        // with a body, events and replies.
        int dividers;
    };
    // Missing and null attempts both read as 0. A body of blanks hides the subject even though
    // "Facture" was sent. In HTML the style block is dropped and two paragraphs become "Un\nDeux".
    // A reply without a choice is titled "Réponse libre", and an unreadable event time becomes a
    // dash. An answer without data leaves the separators of the summary around empty texts.
    const QList<Case> cases{
        {"a blank body hides the subject too", 200,
         R"({"data":{"recipient":"a@b.test","channel":"email","status":"failed","error":"Boîte pleine","subject":"Facture","body":"  \n ","events":[]}})",
         {"a@b.test", "E-mail · Échec · 0 tentative(s)", "Boîte pleine"},
         {"communication-message-subject", "communication-message-body", "communication-message-replies", "communication-message-event-0"},
         1},
        {"a plain-text body is only trimmed", 200,
         R"({"data":{"recipient":"+32470","channel":"fax","status":"bounced","attempts":3,"subject":"","body":"  <b>Bonjour</b>\n  ","format":"text"}})",
         {"fax · bounced · 3 tentative(s)", "<b>Bonjour</b>"},
         {"communication-message-subject", "communication-message-error", "communication-message-event-0"},
         2},
        {"an HTML body, events and replies", 200,
         R"({"data":{"recipient":"a@b.test","channel":"sms","status":"read","attempts":null,"subject":"Rappel","body":"<style>p{}</style><p>Un</p><p>Deux</p>",
            "events":[{"type":"queued","at":"2026-03-28T12:00:00Z"},{"type":"bounced","at":"x","detail":"Rejeté"}],
            "replies":[{"responded_at":"2026-03-29T12:00:00Z","body":"D’accord"},{"choice":"Oui","responded_at":"2026-03-30T12:00:00Z"}]}})",
         {"SMS · Lu · 0 tentative(s)", "Rappel", "Un\nDeux", "Mis en file", "28/03/2026", "bounced", "— · Rejeté", "Réponses", "Réponse libre",
          "29/03/2026 · D’accord", "Oui", "30/03/2026"},
         {"communication-message-error"},
         3},
        {"no data at all", 200, R"({"message":"ok"})", {" ·  · 0 tentative(s)"}, {"communication-message-body", "communication-message-replies"}, 1},
        {"the refusal in place", 403, R"({"message":"Interdit"})", {"Accès refusé : permission Gestion manquante."},
         {"communication-message-recipient"}, 0},
    };
    // One window hosts the sheets of all the cases, so each case must close its sheet and see it
    // gone before the next one opens. Otherwise a lookup could find the earlier sheet.
    QWidget window;
    window.resize(900, 800);
    window.show();
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        backend.on("GET", "/g/communication/messages/7", entry.status, entry.answer);
        // Showing the sheet is asynchronous and is not awaited here, so the test polls until the
        // sheet exists and has stopped loading. A refusal ends the loading too.
        launch(&window, showCommunicationMessage(&window, CommunicationService(), QStringLiteral("7")));
        ASSERT_TRUE(kit::waitUntil([&] {
            auto* sheet = kit::byKey<CommunicationMessageSheet>(&window, QStringLiteral("communication-message-sheet"), true);
            return sheet && !sheet->isLoading();
        }));
        QWidget* sheet = kit::byKey(&window, QStringLiteral("communication-message-sheet"), true);
        kit::settle();
        for (const QString& text : entry.shown)
            EXPECT_TRUE(kit::byText(sheet, text)) << text.toStdString() << "\n" << kit::visibleTexts(sheet).join(" | ").toStdString();
        for (const QString& key : entry.absent)
            EXPECT_FALSE(kit::byKey(sheet, key, true)) << key.toStdString();
        EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("communication-message-divider")).size(), entry.dividers);
        // Some cases have no body, and the shown and absent lists already check its presence.
        // Plain text format is what makes "<b>Bonjour</b>" appear with its tags instead of in
        // bold.
        if (auto* body = kit::byKey<QLabel>(sheet, QStringLiteral("communication-message-body"))) {
            EXPECT_EQ(body->textFormat(), Qt::PlainText);
            EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
        EXPECT_EQ(sheet->property(FocusRoute::kMaxHeightShareProperty).toDouble(), 0.9);
        FocusRoute::of(sheet)->close();
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&window, QStringLiteral("communication-message-sheet"), true); }));
        kit::dropDeleted();
    }
    EXPECT_EQ(backend.requests("GET", "/g/communication/messages/7")[0].queryValue("with_body"), "1");
}
