/*
 * Drives the commercial document page against a scripted backend and checks which actions it
 * offers and what it sends when one is used. The first test needs no page: it feeds JSON to the
 * static functions that derive actions, status changes and labels. The page tests register their
 * answers, show the page and wait until it has loaded or failed; those that go further start an
 * action, answer its dialog and count the recorded requests. Loads and writes run asynchronously,
 * so a check on their result has to follow a wait, or it would look before the work is done.
 */
#include "gestion_test_support.h"

#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "gestion/commercial_detail_page.h"
#include "gestion/gestion_document_detail_page.h"
#include "support/fake_plugins.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Flattens the actions into labels, with a star after those that sit in the menu, so one string
// shows both their order and their place. A null pointer for one of the last three blocks becomes
// nullopt, meaning the block is absent rather than empty.
QStringList commercialLabels(bool quote, const char* document, const char* capabilities, const char* peppol = nullptr,
                             const char* settlement = nullptr, const char* postal = nullptr)
{
    const auto block = [](const char* text) { return text ? std::optional<Json>(json::parse(text)) : std::nullopt; };
    QStringList labels;
    for (const CommercialActionEntry& entry : CommercialDetailPage::actionsFor(quote, json::parse(document), json::parse(capabilities),
                                                                             block(peppol), block(settlement), block(postal)))
        labels.append(entry.label + (entry.inMenu ? QStringLiteral("*") : QString()));
    return labels;
}

TEST(CommercialDetailActions, FollowModeStatusCapabilitiesAndVersion)
{
    const char* all = R"({"manage":true,"issue":true,"pay":true,"peppol":true,"credit":true})";
    struct Case {
        bool quote;
        const char* document;
        const char* capabilities;
        const char* peppol;
        const char* settlement;
        const char* postal;
        const char* expected;
    };
    // Versions shows at current_version 2 but not when it is null or absent, and it needs no
    // capability. The fourth row gives manage as the text "true", not a boolean, and gets nothing
    // beyond PDF. For issued invoices, Payée shows with a balance of 1250 but not with -5, though
    // both rows have the pay capability; likewise the Peppol action shows when can_send is true
    // and not when it is false. A draft invoice has no PDF entry.
    const Case cases[] = {
        {true, R"({"status":"draft"})", all, nullptr, nullptr, R"({"can_send":true})",
         "Modifier|PDF|Envoyer|Envoyer par courrier|Changer le statut*|Associer à un chantier*|Joindre un document*"},
        {true, R"({"status":"sent","locked_at":"2026-01-02","current_version":2})", all, nullptr, nullptr, nullptr,
         "PDF|Envoyer|Changer le statut*|Versions*|Associer à un chantier*"},
        {true, R"({"status":"rejected","current_version":2})", "{}", nullptr, nullptr, nullptr, "PDF|Versions*"},
        {true, R"({"status":"accepted","current_version":null})", R"({"manage":"true"})", nullptr, nullptr, nullptr, "PDF"},
        {false, R"({"status":"draft"})", all, nullptr, R"({"balance_minor":0})", nullptr, "Émettre|Modifier|Envoyer"},
        {false, R"({"status":"issued"})", all, R"({"status":"failed","can_send":true})", R"({"balance_minor":1250})", nullptr,
         "PDF|Envoyer|Payée|Renvoyer par Peppol|Créer un avoir*"},
        {false, R"({"status":"issued"})", R"({"pay":true,"peppol":true})", R"({"status":"queued","can_send":false})", R"({"balance_minor":-5})",
         nullptr, "PDF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commercialLabels(c.quote, c.document, c.capabilities, c.peppol, c.settlement, c.postal).join(u'|'), QString::fromUtf8(c.expected))
            << c.document << " " << c.capabilities;
    // A sent quote can move four ways and an archived one nowhere. A status without a known label
    // is shown as it came.
    EXPECT_EQ(CommercialDetailPage::quoteTransitions(QStringLiteral("sent")),
              (QStringList{QStringLiteral("accepted"), QStringLiteral("rejected"), QStringLiteral("expired"), QStringLiteral("archived")}));
    EXPECT_TRUE(CommercialDetailPage::quoteTransitions(QStringLiteral("archived")).isEmpty());
    EXPECT_EQ(CommercialDetailPage::quoteStatusLabel(QStringLiteral("odd")), QStringLiteral("odd"));
    // The unreadable date and the blank reason are dropped, which leaves the amount alone: 123456
    // minor units become 1 234,56 €, with a narrow no-break space between the thousands and a
    // no-break space before the sign.
    EXPECT_EQ(CommercialDetailPage::versionSubtitle(json::parse(R"({"created_at":"bad","reason":" ","total_minor":123456})")),
              QStringLiteral("1\u202f234,56\u00a0€"));
}

class CommercialDetailPageTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    // Twenty seconds on screen, so a test that polls for a message does not miss it because the
    // bar has already gone.
    ScopedTunable snack{kSnackBarDuration, 20s};

    // Searches from the window, not from the widget given, so the bar is found wherever it is
    // attached. With no bar up the result is an empty string, which lets a wait call this again
    // and again.
    QString snackText(QWidget* any)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"));
        return bar ? bar->text() : QString();
    }
    // Waits for the confirmation dialog, lets it settle, then looks the button up again before the
    // click. The ASSERT leaves this helper only: when no dialog comes, the test is marked failed
    // but the caller carries on to its next line.
    void accept(QWidget* any)
    {
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(any->window(), QStringLiteral("confirm-accept"), true); }));
        kit::settle();
        kit::click(kit::byKey(any->window(), QStringLiteral("confirm-accept"), true));
    }
};

TEST_F(CommercialDetailPageTest, ACreditNoteReadsFactureAndIssuesThroughTheInvoices)
{
    // The payment block stands beside data in the answer, yet the test reads it inside document():
    // the page merges the two.
    backend.on("GET", "/g/credit-notes/5", 200,
               R"({"data":{"id":5,"status":"draft"},"payment":{"paid_minor":3},"capabilities":{"issue":true}})");
    backend.on("POST", "/g/invoices/5/issue", 200, R"({})");
    CommercialDetailPage page(QStringLiteral("credit-notes"), QStringLiteral("5"));
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
    EXPECT_EQ(page.title(), QStringLiteral("Facture"));
    EXPECT_EQ(json::at(json::at(*page.document(), "payment"), "paid_minor"), 3);
    page.trigger(QStringLiteral("issue"));
    accept(&page);
    // Two reads are the first load and the one after the issue. The count goes up when the request
    // arrives, before the page has handled the answer, so isBusy has to be false as well.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/credit-notes/5") == 2 && !page.isBusy(); }));
    EXPECT_EQ(backend.count("POST", "/g/invoices/5/issue"), 1);
}

TEST_F(CommercialDetailPageTest, AFailedFirstLoadIsARetryButtonAndANonObjectDataFails)
{
    // Each read takes the next answer: a 500 with a message, a 200 whose data is an array, then a
    // proper document. The second shows that a success status is not enough, as data must be an
    // object.
    backend.onSequence("GET", "/g/quotes/7",
                       {FakeResponse::json(500, R"({"message":"Base indisponible."})"), FakeResponse::json(200, R"({"data":[1]})"),
                        FakeResponse::json(200, R"({"data":{"id":7,"status":"draft"}})")});
    CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("7"));
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("commercial-detail-retry"), true); }));
    auto* retry = kit::byKey<QPushButton>(&page, QStringLiteral("commercial-detail-retry"));
    EXPECT_EQ(kit::byKey<ErrorView>(&page, QStringLiteral("commercial-detail-error"), true)->messageLabel()->text(), QStringLiteral("Base indisponible."));
    kit::click(retry);
    // Both halves are needed: the count alone is reached before the answer is handled, and the
    // button alone could still be the one from the first failure.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/quotes/7") == 2 && kit::byKey(&page, QStringLiteral("commercial-detail-retry"), true); }));
    EXPECT_FALSE(page.document().has_value());
    kit::click(kit::byKey(&page, QStringLiteral("commercial-detail-retry"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
}

TEST_F(CommercialDetailPageTest, VersionsOfferRevenirOnlyOnOlderVersionsOfAnEditableQuote)
{
    // The last entry is a bare string and gets no row, so three entries give two rows. Version 2
    // is the current one, which leaves version 1 as the one that can be restored.
    const QByteArray versions = R"({"data":[{"version":2,"current":true},{"version":1,"current":false,"reason":"Remise"},"x"]})";
    backend.on("GET", "/g/quotes/3/versions", 200, versions);
    backend.on("POST", "/g/quotes/3/versions/1/restore", 200, R"({})");
    // The second pass registers the same read with an archived quote. The versions can still be
    // listed then, but none has a restore button.
    for (const bool editable : {true, false}) {
        backend.on("GET", "/g/quotes/3", 200,
                   editable ? R"({"data":{"id":3,"status":"draft","current_version":2}})"
                            : R"({"data":{"id":3,"status":"archived","current_version":2}})");
        CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("3"));
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
        page.trigger(QStringLiteral("versions"));
        ASSERT_TRUE(kit::waitUntil([&] { return page.window()->findChildren<QWidget*>(QStringLiteral("quote-version-row")).size() == 2; }));
        kit::settle();
        const QList<QPushButton*> restore = page.window()->findChildren<QPushButton*>(QStringLiteral("quote-version-restore"));
        ASSERT_EQ(restore.size(), editable ? 1 : 0);
        if (!editable) {
            kit::click(kit::byKey(page.window(), QStringLiteral("quote-versions-close"), true));
            // The dialog must be gone before the page is destroyed at the end of this pass.
            ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(page.window(), QStringLiteral("quote-versions-close"), true); }));
            kit::settle();
            continue;
        }
        kit::click(restore[0]);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.window(), QStringLiteral("Revenir à la version 1 ?")); }));
        accept(&page);
        ASSERT_TRUE(kit::waitUntil([&] { return snackText(&page) == QStringLiteral("Version 1 restaurée dans une nouvelle version."); }));
        EXPECT_EQ(backend.count("POST", "/g/quotes/3/versions/1/restore"), 1);
    }
}

// A version number that no int holds is not offered to go back to: the
// restore would carry a number the server never sent.
TEST_F(CommercialDetailPageTest, AVersionNumberPastAnIntIsNotOffered)
{
    // An int of 32 bits ends at 2147483647, so 1e300, 3000000000 and -3000000000 do not fit. They
    // keep their rows, five in all, but have no button; version 4 has none either, being current.
    // Version 1 is the one left.
    backend.on("GET", "/g/quotes/3/versions", 200,
               R"({"data":[{"version":4,"current":true},{"version":1e300},{"version":3000000000},{"version":-3000000000},{"version":1}]})");
    backend.on("GET", "/g/quotes/3", 200, R"({"data":{"id":3,"status":"draft","current_version":4}})");
    CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("3"));
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
    page.trigger(QStringLiteral("versions"));
    ASSERT_TRUE(kit::waitUntil([&] { return page.window()->findChildren<QWidget*>(QStringLiteral("quote-version-row")).size() == 5; }));
    kit::settle();
    EXPECT_EQ(page.window()->findChildren<QPushButton*>(QStringLiteral("quote-version-restore")).size(), 1);
    kit::click(kit::byKey(page.window(), QStringLiteral("quote-versions-close"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(page.window(), QStringLiteral("quote-versions-close"), true); }));
    kit::settle();
}

// A document whose lines sum past what a whole number holds is an unreadable
// answer, not a wrapped subtotal.
TEST_F(CommercialDetailPageTest, LinesThatSumPastAWholeNumberAreAnUnreadableAnswer)
{
    // Each amount fits in a signed 64-bit number, which ends near 9.22e18, but their sum of 1.8e19
    // does not. The subtotal line carries no amount of its own, so it has to be added up from the
    // lines above. The whole document is then refused: the page shows its error and keeps nothing.
    backend.on("GET", "/g/quotes/8", 200, R"({"data":{"id":8,"status":"draft","lines":[
        {"id":"a","line_type":"product","subtotal_minor":9000000000000000000},
        {"id":"b","line_type":"product","subtotal_minor":9000000000000000000},
        {"id":"s","line_type":"subtotal"}]}})");
    CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("8"));
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("commercial-detail-retry"), true); }));
    EXPECT_EQ(kit::byKey<ErrorView>(&page, QStringLiteral("commercial-detail-error"), true)->messageLabel()->text(),
              QStringLiteral("Réponse invalide du serveur."));
    EXPECT_FALSE(page.document().has_value());
}

TEST_F(CommercialDetailPageTest, AucunUnlinksTheWorkSiteAndCancellingStillReloads)
{
    backend.on("GET", "/g/quotes/4", 200, R"({"data":{"id":4,"status":"draft"},"capabilities":{"manage":true}})");
    backend.on("GET", "/g/chantiers", 200, R"({"data":[{"id":9,"reference":"CH-9","title":"Toiture"}],"meta":{"current_page":1,"last_page":1}})");
    backend.on("PUT", "/g/quotes/4/chantier", 200, R"({})");
    CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("4"));
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
    // The same picker is opened twice: the first pass picks "Aucun", the second cancels. The
    // requests are counted after both, so the single PUT belongs to the first.
    for (const char* key : {"workspace-pick-none", "workspace-pick-cancel"}) {
        page.trigger(QStringLiteral("chantier"));
        // The page stays busy for as long as the picker is open. The row's text joins the
        // reference and the title, and shows that the list has arrived.
        ASSERT_TRUE(kit::waitUntil([&] { return page.isBusy() && kit::byText(page.window(), QStringLiteral("CH-9 Toiture")); }));
        kit::settle();
        kit::click(kit::byKey(page.window(), QString::fromLatin1(key), true));
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isBusy(); }));
    }
    const QList<RecordedRequest> puts = backend.requests("PUT", "/g/quotes/4/chantier");
    ASSERT_EQ(puts.size(), 1);
    // Unlinking sends an explicit null, not a body without the field. Both sides are parsed, so
    // spacing does not matter.
    EXPECT_EQ(json::parse(puts[0].body), json::parse(R"({"chantier_id":null})"));
    // The first load, then one read after each pass, the cancelled one included.
    EXPECT_EQ(backend.count("GET", "/g/quotes/4"), 3);
    const QList<RecordedRequest> pages = backend.requests("GET", "/g/chantiers");
    ASSERT_FALSE(pages.isEmpty());
    // Asked as the work sites list asks them, 30 a page.
    EXPECT_EQ(pages[0].query, "page=1&per_page=30");
}

// The credit capability allows the credit note to be created; credit_view decides whether it is
// opened afterwards.
TEST_F(CommercialDetailPageTest, ACreditNoteOpensOnlyWithCreditViewElseTheInvoiceReloads)
{
    backend.on("POST", "/g/invoices/8/credit-note", 200, R"({"data":{"id":31,"document_number":"AV-31"}})");
    backend.on("GET", "/g/credit-notes/31", 200, R"({"data":{"id":31,"status":"issued"}})");
    for (const bool view : {false, true}) {
        backend.on("GET", "/g/invoices/8", 200,
                   view ? R"({"data":{"id":8,"status":"issued"},"capabilities":{"credit":true,"credit_view":true}})"
                        : R"({"data":{"id":8,"status":"issued"},"capabilities":{"credit":true}})");
        // The counts below are for one pass, so the requests of the pass before are dropped. The
        // registered answers stay.
        backend.clearRequests();
        // The credit note opens as a page on top of the invoice, so the invoice has to stand on a
        // stack.
        TiskrelPageStack stack;
        stack.resize(1100, 800);
        auto* page = new CommercialDetailPage(QStringLiteral("invoices"), QStringLiteral("8"));
        stack.setRoot(page);
        stack.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page->document().has_value(); }));
        page->trigger(QStringLiteral("credit"));
        accept(page);
        ASSERT_TRUE(kit::waitUntil([&] { return snackText(page) == QStringLiteral("Avoir AV-31 créé."); }));
        if (view) {
            ASSERT_TRUE(kit::waitUntil([&] { return stack.findChild<GestionDocumentDetailPage*>() && backend.count("GET", "/g/credit-notes/31") == 1; }));
            // The invoice's action is not over while the credit note is on top: the page is still
            // busy and has been read just once. Popping the credit note ends the action and brings
            // the second read.
            EXPECT_TRUE(page->isBusy());
            EXPECT_EQ(backend.count("GET", "/g/invoices/8"), 1);
            stack.pop();
        }
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
        // Both ways end with two reads of the invoice, whether the credit note was opened or not.
        EXPECT_EQ(backend.count("GET", "/g/invoices/8"), 2);
        EXPECT_EQ(backend.count("GET", "/g/credit-notes/31"), view ? 1 : 0);
    }
}

// "Envoyer le document": a refusal keeps the dialog with what was typed and
// sends again; a send whose answer never came may have gone out, so the
// document reads again behind the dialog and its send is not offered again.
TEST_F(CommercialDetailPageTest, ARefusedSendKeepsWhatWasTypedAndOneWithoutAnAnswerReadsTheDocumentAgain)
{
    // One second of waiting for the response head, so the held answer below soon counts as lost.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/quotes/6", 200, R"({"data":{"id":6,"status":"draft"},"capabilities":{"manage":true}})");
    HeldAnswers late;
    const FakeBackend::Handler lost = late.hold(FakeResponse::json(200, "{}"));
    // The request being answered is already in the count, so 1 means the first send, which is
    // refused. Later sends are held without an answer.
    backend.on("POST", "/g/quotes/6/send", [this, lost](const RecordedRequest& request) {
        return backend.count("POST", "/g/quotes/6/send") == 1 ? reply(422, R"({"message":"Adresse refusée."})") : lost(request);
    });
    CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("6"));
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
    page.trigger(QStringLiteral("send"));
    ASSERT_TRUE(kit::waitForControl(page.window(), QStringLiteral("send-confirm")));
    // A QPointer turns null when its button is deleted, so the check of confirm near the end shows
    // that the dialog stayed open. The recipient is a plain pointer and relies on the same thing.
    QPointer<QPushButton> confirm = kit::byKey<QPushButton>(page.window(), QStringLiteral("send-confirm"), true);
    auto* recipient = kit::byKey<QLineEdit>(page.window(), QStringLiteral("send-recipient"), true);
    recipient->setText(QStringLiteral("anne@example.be"));
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.window(), QStringLiteral("Adresse refusée.")) && confirm->isEnabled(); }));
    EXPECT_EQ(recipient->text(), QStringLiteral("anne@example.be"));

    kit::click(confirm);
    // A disabled button ignores a mouse click, but a signal emitted by hand still reaches its
    // handler. This second press must be dropped there: one held request arrives, not two.
    emit confirm->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.window(), outcomeUnknownMessage()) && confirm->isEnabled(); }));
    // The first load and one read behind the open dialog. The refusal before it caused none, as a
    // refused send changed nothing.
    EXPECT_EQ(backend.count("GET", "/g/quotes/6"), 2);
    // The button is enabled again, yet this press sends nothing: the count stays at two, the
    // refused send and the unanswered one.
    kit::click(confirm);
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/g/quotes/6/send"), 2);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(recipient->text(), QStringLiteral("anne@example.be"));
    late.release();
}

TEST_F(CommercialDetailPageTest, AttachSendsTheChosenFileUnderItsNameOnlyAndCancelSendsNothing)
{
    FakePlugins plugins;
    QTemporaryDir dir;
    // The file lies two folders down, so a path sent in place of the name would show: the part
    // must say devis.pdf, without docs/2026.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("docs/2026")));
    const QString path = dir.filePath(QStringLiteral("docs/2026/devis.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 plan");
    file.close();
    // Answers to the file dialog, used in order: the first attach is cancelled and the second gets
    // the path.
    plugins.openFileAnswers = {std::nullopt, path};
    backend.on("GET", "/g/quotes/6", 200, R"({"data":{"id":6,"status":"draft"},"capabilities":{"manage":true}})");
    backend.on("POST", "/g/quotes/6/attachments", 201, R"({"data":{"id":"u-1"}})");
    CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("6"));
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
    launch(&page, page.attach());
    launch(&page, page.attach());
    // One upload and two reads: the first load and the reload after the upload. The cancelled
    // attach adds to neither.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/quotes/6/attachments") == 1 && backend.count("GET", "/g/quotes/6") == 2; }));
    const QList<RecordedPart> parts = backend.requests("POST", "/g/quotes/6/attachments")[0].parts;
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].name, QStringLiteral("file"));
    EXPECT_EQ(parts[0].fileName, QStringLiteral("devis.pdf"));
    EXPECT_EQ(parts[0].content, QByteArray("%PDF-1.4 plan"));
}

TEST_F(CommercialDetailPageTest, AnAttachedPhotoGoesBareAndAFileBeyondTheCapIsRefusedUnsent)
{
    FakePlugins plugins;
    QTemporaryDir dir;
    // A photo carrying a text chunk: what is sent is re-encoded, with none of it.
    const QString photo = dir.filePath(QStringLiteral("chantier.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The coordinates are written into the PNG as text, so their absence from the sent bytes shows
    // that the file was not passed on as it was.
    image.setText(QStringLiteral("Location"), QStringLiteral("50.8466,4.3528"));
    ASSERT_TRUE(image.save(photo, "PNG"));
    const QString heavy = dir.filePath(QStringLiteral("archive.pdf"));
    QFile file(heavy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Gives the file a length of 21 MiB without building its content, as the size alone is meant
    // to have it refused.
    ASSERT_TRUE(file.resize(21 * 1024 * 1024));
    file.close();
    plugins.openFileAnswers = {photo, heavy};
    backend.on("GET", "/g/quotes/6", 200, R"({"data":{"id":6,"status":"draft"},"capabilities":{"manage":true}})");
    backend.on("POST", "/g/quotes/6/attachments", 201, R"({"data":{"id":"u-1"}})");
    CommercialDetailPage page(QStringLiteral("quotes"), QStringLiteral("6"));
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
    // Awaited to its end, not launched: when the second attach below returns, no upload of it can
    // still be on its way and the count is final.
    kit::await(page.attach());
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/quotes/6/attachments") == 1; }));
    // With no part recorded, value(0) gives an empty one, so the checks below fail instead of
    // reading past the end of the list.
    const RecordedPart sent = backend.requests("POST", "/g/quotes/6/attachments")[0].parts.value(0);
    // The extension follows the new encoding, from .png to .jpg, and the bytes must still decode
    // as an image.
    EXPECT_EQ(sent.fileName, QStringLiteral("chantier.jpg"));
    EXPECT_FALSE(sent.content.contains("50.8466"));
    EXPECT_FALSE(QImage::fromData(sent.content).isNull());
    // Refused before any request: the attach has ended with nothing sent.
    kit::await(page.attach());
    EXPECT_EQ(backend.count("POST", "/g/quotes/6/attachments"), 1);
}

} // namespace

// The document's actions are the kit's one press: while an issue runs,
// another action sends nothing, and an issue whose answer never came reads
// the document again before any action is offered again.
TEST_F(CommercialDetailPageTest, AnIssueWithoutAnAnswerIsSentOnceAndReadsTheDocumentAgainFirst)
{
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/invoices/5", 200, R"({"data":{"id":5,"status":"draft"},"capabilities":{"issue":true}})");
    HeldAnswers late;
    backend.on("POST", "/g/invoices/5/issue", late.hold(FakeResponse::json(200, R"({})")));
    // Set up before the page exists, so it is in place for the page's first request; what it lists
    // as outside must be empty at the end.
    const kit_writes::Watch watch;
    CommercialDetailPage page(QStringLiteral("invoices"), QStringLiteral("5"));
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.document().has_value(); }));
    // Stays at -1 if the press never ends. The callback notes how many reads had been made at the
    // moment the press stopped running: 2 means the reload came before the actions were free
    // again, 1 would mean after.
    int readsWhenOffered = -1;
    onPressRunning(&page, QStringLiteral("document-action"), &page, [&](bool running) {
        if (!running)
            readsWhenOffered = backend.count("GET", "/g/invoices/5");
    });
    page.trigger(QStringLiteral("issue"));
    accept(&page);
    // The second action has to start while the first is still waiting, so the test goes on only
    // once the issue has reached the backend.
    ASSERT_TRUE(kit::waitUntil([&] { return page.isBusy() && backend.count("POST", "/g/invoices/5/issue") == 1; }));
    // A second write to the same address through the same press. Had it been let through, the
    // count of issues at the end would be 2.
    WriteStep<QCoro::Task<void>()> other = [](WriteHandle write) {
        return discard(CommercialDocumentService(WorkspaceService(), QStringLiteral("invoices"), QStringLiteral("5")).issueInvoice(write));
    };
    launch(&page, page._pressAction(std::move(other)));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(&page) == outcomeUnknownMessage(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isBusy(); }));
    EXPECT_EQ(readsWhenOffered, 2);
    // The answer comes after the page has stopped waiting for it. Settling gives it time to arrive
    // before the last counts, which must still show a single issue.
    late.release();
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/g/invoices/5/issue"), 1);
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
}
