/*
 * Drives the mail inbox, message view and compose pages as a user would, against a fake HTTP
 * backend, and checks both what is on screen and which requests went out. The fixture sets routes
 * for two mailboxes and fixes the clock; openInbox and openCompose build a page stack and wait
 * until its page has loaded. A test may replace a route, but must do so before the page asks for
 * it. Nearly every step is asynchronous, so tests poll with waitUntil, and before claiming that
 * something did not happen they let requests end or the event loop settle. Tests that open several
 * pages in turn destroy the stack first, so one round's requests cannot be counted in the next.
 */
#include "communication/mail/mail_compose_page.h"
#include "core/http/authenticated_http_client.h"
#include "communication/mail/mail_formats.h"
#include "communication/mail/mail_inbox_page.h"
#include "communication/mail/mail_message_view.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/paged_list.h"
#include "core/widgets/large_text_view.h"
#include "core/widgets/safe_html_view.h"
#include "kit/picture_files.h"
#include "service_test_kit.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"
#include "core/ui/theme.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Encodes a one-colour picture in memory with Qt's image writer, so the fake server can send real
// WebP or PNG bytes without any picture file on disk.
QByteArray pictureBytes(const char* format, QSize size, QImage::Format pixels = QImage::Format_RGB32)
{
    QImage image(size, pixels);
    // fill() takes a raw pixel value here: a Mono image has one bit a pixel, so it gets colour
    // index 1, while the 32-bit formats get a full RGB value.
    image.fill(pixels == QImage::Format_Mono ? 1 : QColor(0x2563EB).rgb());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Waits for the page to end and stores its result where the test can poll for it. An empty
// optional means the page is still open; an optional holding an invalid QVariant means it ended
// without a result. The shared pointer is taken by value so the coroutine keeps its target alive.
QCoro::Task<void> recordPageResult(QWidget* from, QWidget* page, std::shared_ptr<std::optional<QVariant>> out)
{
    *out = co_await pushPageForResult(from, page);
}

// One id is a number and the other a string, so the pages must accept both forms when they build
// paths such as mailboxes/1 and mailboxes/2.
const QByteArray kMailboxes = R"({"data":[{"id":1,"label":"Accueil","email":"accueil@dupont.test"},
  {"id":"2","label":"Factures","email":"factures@dupont.test"}]})";
// The last folder has an empty name, the case where the label has to come from the path.
const QByteArray kFolders = R"({"data":[{"path":"INBOX","name":"Boîte"},{"path":"INBOX.Sent","name":"Envoyés"},
  {"path":"INBOX.Archives","name":"Archives"},{"path":"INBOX.Vide","name":""}]})";
// The first message is unread, in a thread of two and with its uid as a number. The second has a
// string uid, no sender name, an empty subject and a date in an earlier year.
const QByteArray kSummaries = R"({"data":[
  {"uid":101,"seen":false,"thread_count":2,"from":{"name":"Sophie Lambert","email":"sophie@lambert.test"},"subject":"Devis châssis","date":"2026-03-03T08:05:00Z","has_attachments":true},
  {"uid":"102","seen":true,"from":{"email":"jean@martin.test"},"subject":"","date":"2023-03-03T10:00:00Z","flagged":true}],
  "meta":{"total":2}})";

// Builds the full message for a uid. The two-argument arg() fills each %1 and %2 in one pass, so
// the uid appears in the subject, body and message id, and "Message 205" can be told from "Message
// 101".
QByteArray messageOf(const QString& uid, bool seen)
{
    // The HTML carries a script for the sanitiser test. The attachments cover a type in capitals
    // with a parameter, bytes that will not decode, a picture that is too large, a PDF, and one
    // entry without an index.
    return QStringLiteral(R"({"data":{"uid":"%1","subject":"Message %1","from":{"name":"Sophie Lambert","email":"sophie@lambert.test"},
      "to":[{"email":"accueil@dupont.test"}],"cc":[{"email":"jean@martin.test"}],"date":"2026-03-03T08:05:00Z","seen":%2,"flagged":false,
      "html":"<p>Bonjour <b>%1</b></p><script>alert(1)</script>","message_id":"<m%1@lambert.test>",
      "attachments":[{"index":0,"name":"plan.webp","mime":"Image/WEBP; name=plan.webp"},{"index":1,"name":"cassé.png","mime":"image/png"},
                     {"index":2,"name":"immense.png","mime":"image/png"},{"index":3,"name":"devis.pdf","mime":"application/pdf"},
                     {"name":"sans-index.png","mime":"image/png"}]}})")
        .arg(uid, seen ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

// The second entry lies in INBOX.Sent, not in the folder being read, so opening it has to change
// the shown folder as well as the uid.
const QByteArray kConversation = R"({"data":[{"uid":"101","folder":"INBOX","from":{"name":"Sophie Lambert"},"date":"2026-03-03T08:05:00Z","seen":true},
  {"uid":"205","folder":"INBOX.Sent","from":{"name":"Accueil"},"date":"2026-03-03T09:00:00Z","seen":true}]})";

// Gives the rights the mail pages read. View, send and link are granted in both cases; organize
// decides whether messages may be marked or moved.
QByteArray accessAnswer(bool organize)
{
    QByteArray permissions = R"("gestion.messages.mail.view","gestion.messages.mail.send","gestion.messages.mail.link")";
    if (organize)
        permissions += R"(,"gestion.messages.mail.organize")";
    // The closing text ends the permission list and then four objects: the application,
    // applications, data and the answer itself.
    return R"({"data":{"applications":{"tiskrel-gestion":{"authorized":true,"permissions":[)" + permissions + "]}}}}";
}

// Fixture for the page tests: the routes every test starts from, plus the stack, the page result
// and the temporary folder they share. GoogleTest builds a new one for each test, so a route
// replaced in one test does not have to be put back.
class MailPagesTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        // Both services live on the one fake backend. The first gets the /g/ prefix, which keeps
        // its routes apart from the server's own /access.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nTISKREL_SERVER_API_URL=%1/\n").arg(backend.baseUrl()));
        // A fixed "now" on the day of message 101 keeps date labels the same whenever the tests
        // run.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 3), QTime(12, 0), Qt::UTC));
        backend.on("GET", "/access", 200, accessAnswer(true));
        backend.on("GET", "/g/mail/mailboxes", 200, kMailboxes);
        backend.on("GET", "/g/mail/mailboxes/1/folders", 200, kFolders);
        // Two folders here against four for mailbox 1, so a test can tell from the count alone
        // whose folders are on screen.
        backend.on("GET", "/g/mail/mailboxes/2/folders", 200, R"({"data":[{"path":"INBOX","name":""},{"path":"INBOX.Factures","name":"Factures reçues"}]})");
        backend.on("GET", "/g/mail/mailboxes/1/messages", 200, kSummaries);
        backend.on("GET", "/g/mail/mailboxes/2/messages", 200, R"({"data":[],"meta":{"total":0}})");
        // 101 is in the inbox list and unread; 205 is reached through the conversation and already
        // seen, so opening it gives no reason to mark it read.
        for (const char* uid : {"101", "205"}) {
            const QString path = QStringLiteral("/g/mail/mailboxes/1/messages/") + QLatin1String(uid);
            backend.on("GET", path, 200, messageOf(QLatin1String(uid), QLatin1String(uid) == u"205"));
            backend.on("GET", path + QStringLiteral("/conversation"), 200, kConversation);
            // One handler serves every attachment of the message and picks its answer by the last
            // part of the path: /0 is a good picture, /1 is plain text, /2 is huge, and anything
            // else, such as /3, gets a tiny PDF.
            backend.on("GET", path + QStringLiteral("/attachments/*"), [](const RecordedRequest& request) {
                FakeResponse answer;
                answer.contentType = "application/octet-stream";
                // Made once: the server threads share them.
                static const QByteArray webp = pictureBytes("webp", {400, 300});
                // 8000 × 6000 is 48 million pixels, yet at one bit a pixel it takes about 6 MB in
                // memory, so the picture is costly by its dimensions and not by the size of its
                // file.
                static const QByteArray huge = pictureBytes("png", {8000, 6000}, QImage::Format_Mono);
                if (request.path.endsWith(u"/0"))
                    answer.body = webp;
                else if (request.path.endsWith(u"/1"))
                    answer.body = "pas une image";
                else if (request.path.endsWith(u"/2"))
                    answer.body = huge;
                else
                    answer.body = "%PDF-1.4\n%%EOF\n";
                return answer;
            });
        }
        backend.on("POST", "/g/mail/mailboxes/1/messages/flags", 200, R"({"data":{"ok":true}})");
        backend.on("POST", "/g/mail/mailboxes/1/messages/move", 200, R"({"data":{"ok":true}})");
        backend.on("GET", "/g/mail/linked-emails/lookup", 200, R"({"data":[]})");
        backend.on("GET", "/g/mail/linked-suggestions", 200, R"({"data":{}})");
    }
    // The pages go first, while the backend and the fixed clock they may still use are there; the
    // real clock and the base class's cleanup follow.
    void TearDown() override
    {
        stack.reset();
        kit::dropDeleted();
        Clock::setForTesting(std::nullopt);
        ServiceTestBase::TearDown();
    }

    // Opens an inbox as the root of a new stack, 800 high and of the given width, and returns it
    // once loaded. Assigning the stack destroys the previous one, so page pointers from an earlier
    // call are dead afterwards.
    MailInboxPage* openInbox(int width)
    {
        stack = std::make_unique<TiskrelPageStack>();
        auto* inbox = new MailInboxPage;
        stack->setRoot(inbox);
        stack->resize(width, 800);
        stack->show();
        // Ready means the two rows of kSummaries and some folders have arrived. A test whose list
        // has another length, or whose folders are held back, cannot use this helper. On a timeout
        // the test is marked failed but goes on, since this is an EXPECT.
        EXPECT_TRUE(kit::waitUntil([&] { return inbox->list() && inbox->list()->model()->rowCount() == 2 && !inbox->folders().isEmpty(); }));
        return inbox;
    }
    // Pushes a compose page over a blank root, because its result exists only for a page that was
    // pushed and can be left again.
    MailComposePage* openCompose(MailComposeInputs inputs)
    {
        stack = std::make_unique<TiskrelPageStack>();
        auto* root = new QWidget;
        stack->setRoot(root);
        stack->resize(900, 900);
        stack->show();
        auto* page = new MailComposePage(std::move(inputs));
        // A new holder for each opening: the coroutine of an earlier page keeps its own pointer,
        // so a late result lands in the old holder and cannot pass for this page's.
        result = std::make_shared<std::optional<QVariant>>();
        (void)recordPageResult(root, page, result);
        // Waiting for isLoading() to end matters for replies and forwards, whose defaults are
        // fetched while the page loads; when this returns, that request has been answered.
        EXPECT_TRUE(kit::waitUntil([&] { return stack->top() == page && !page->isLoading(); }));
        return page;
    }
    // Counts recorded requests for one exact path: a POST to .../send/preview does not count as
    // one to .../send, which the compose tests depend on.
    int count(const char* method, const QString& path) const { return backend.count(QLatin1String(method), path); }

    // Stands in for the system's dialogs. Each list appended to openFilesAnswers is what one file
    // dialog will return.
    FakePlugins plugins;
    std::unique_ptr<TiskrelPageStack> stack;
    // Filled by recordPageResult when the compose page ends; replaced by openCompose and null
    // until it is called.
    std::shared_ptr<std::optional<QVariant>> result;
    // Holds the files to attach and is deleted with everything in it when the fixture goes.
    QTemporaryDir folder;
};

// Checks the text helpers directly, with no page or backend. As a plain TEST it has no TearDown,
// so it sets the clock and restores it itself.
TEST(MailFormats, SharedTexts)
{
    Clock::setForTesting(QDateTime(QDate(2026, 3, 3), QTime(12, 0)));
    const QList<Json> folders{Json::parse(R"({"path":"INBOX.Sent","name":"Envoyés"})"), Json::parse(R"({"path":"INBOX.Vide","name":""})")};
    // The inbox is known by its path whatever the case, and gets its fixed French label although
    // the folder list has no entry for it.
    EXPECT_EQ(mailFolderName("inbox", folders), "Boîte de réception");
    EXPECT_EQ(mailFolderName("INBOX.Sent", folders), "Envoyés");
    // With an empty name, or with no entry in the list at all, the label is the last part of the
    // path: "INBOX.Vide" gives "Vide" and "Dossiers/2024" gives "2024", so both separators count.
    EXPECT_EQ(mailFolderName("INBOX.Vide", folders), "Vide");
    EXPECT_EQ(mailFolderName("Dossiers/2024", folders), "2024");
    // The sender falls back in order: the trimmed name, then the address, then a fixed text.
    EXPECT_EQ(mailSender(Json::parse(R"({"name":"  Marie ","email":"m@x.be"})")), "Marie");
    EXPECT_EQ(mailSender(Json::parse(R"({"email":"m@x.be"})")), "m@x.be");
    EXPECT_EQ(mailSender(Json::object()), "Expéditeur inconnu");
    // 08:05 is chosen in local time and sent as UTC, so the label reads 08:05 again in whatever
    // time zone the machine runs.
    const QString today = QDateTime(QDate(2026, 3, 3), QTime(8, 5)).toUTC().toString(Qt::ISODate);
    EXPECT_EQ(mailShortDate(Json(today.toStdString())), "08:05");
    // The label depends on how far the date is from the fixed 3 March 2026: the time for the same
    // day, day and month within the year, and the year too for older ones. These texts carry no
    // zone, so they are read as local time.
    EXPECT_EQ(mailShortDate(Json("2026-01-03T10:00:00")), "03/01");
    EXPECT_EQ(mailShortDate(Json("2023-03-03T10:00:00")), "03/03/2023");
    // A missing date and an unreadable one both give an empty label, not an error.
    EXPECT_EQ(mailShortDate(Json()), "");
    EXPECT_EQ(mailShortDate(Json("pas une date")), "");
    EXPECT_EQ(mailFullDate(Json("2023-03-03T10:07:00")), "03/03/2023 à 10:07");
    EXPECT_EQ(mailAttachmentType(Json("Image/PNG; name=a.png")), "image/png");
    EXPECT_EQ(mailAddresses("a@x.be; b@x.be,, a@x.be A@x.be"), (QStringList{"a@x.be", "b@x.be", "A@x.be"}));
    EXPECT_TRUE(mailAddresses("  ;, ").isEmpty());
    // Zero stays 0, while a single byte already shows as 1 Ko.
    EXPECT_EQ(mailSizeText(0), "0 Ko");
    EXPECT_EQ(mailSizeText(1), "1 Ko");
    // One byte under a mebibyte is still given in Ko and comes out as 1024; the next byte switches
    // the unit to Mo with one decimal and a comma. 15 × 1048576 + 524288 is 15.5 mebibytes, hence
    // "15,5 Mo".
    EXPECT_EQ(mailSizeText(1048575), "1024 Ko");
    EXPECT_EQ(mailSizeText(1048576), "1,0 Mo");
    EXPECT_EQ(mailSizeText(15 * 1048576 + 524288), "15,5 Mo");
    // French uses the singular for zero as well as for one.
    EXPECT_EQ(MailInboxPage::countText(0), "0 e-mail");
    EXPECT_EQ(MailInboxPage::countText(1), "1 e-mail");
    EXPECT_EQ(MailInboxPage::countText(25), "25 e-mails");
    Clock::setForTesting(std::nullopt);
}

// Checks both sides of the limit: at 900 a tap opens the message beside the list, at 899 it pushes
// a page. Each round then crosses the limit to see the layout follow.
TEST_F(MailPagesTest, AWindowOf900SplitsAndOf899PushesAPage)
{
    for (const int width : {899, 900}) {
        SCOPED_TRACE(width);
        MailInboxPage* inbox = openInbox(width);
        EXPECT_EQ(inbox->isWide(), width >= 900);
        QWidget* tile = kit::byKey(inbox, QStringLiteral("mail-tile-101"), true);
        ASSERT_NE(tile, nullptr);
        kit::click(tile);
        if (width >= 900) {
            // In the split view no page is pushed, so the stack still holds just the inbox and the
            // tile itself shows what is open.
            EXPECT_EQ(stack->count(), 1);
            EXPECT_EQ(inbox->selectedUid(), "101");
            ASSERT_TRUE(inbox->openView());
            EXPECT_TRUE(qobject_cast<MailTile*>(kit::byKey(inbox, QStringLiteral("mail-tile-101"), true))->isSelected());
        } else {
            // The push is awaited because it does not have to be finished when click() returns.
            ASSERT_TRUE(kit::waitUntil([&] { return stack->count() == 2; }));
            // In the narrow layout the message is a page of its own, so the list keeps no
            // selection.
            EXPECT_EQ(inbox->selectedUid(), "");
            EXPECT_NE(kit::byKey<MailMessageView>(stack->top(), QStringLiteral("mail-message-view")), nullptr);
        }
        // The window's resizes, not the pane's, move the split.
        stack->resize(width >= 900 ? 899 : 900, 800);
        // After the resize the mode must be the opposite of the one the round began with: 900
        // becomes 899 and turns narrow, 899 becomes 900 and turns wide.
        ASSERT_TRUE(kit::waitUntil([&] { return inbox->isWide() == (width < 900); }));
        stack.reset();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
    }
}

// Opens the unread message 101 with and without the organize right. With it, exactly one flags
// request goes out; without it, none, and the button to mark it unread is missing too.
TEST_F(MailPagesTest, AnUnreadMessageIsMarkedReadOnceAndOnlyWithOrganize)
{
    const QString flags = QStringLiteral("/g/mail/mailboxes/1/messages/flags");
    for (const bool organize : {true, false}) {
        SCOPED_TRACE(organize);
        backend.on("GET", "/access", 200, accessAnswer(organize));
        // Requests are recorded across rounds, so the first round's POST would otherwise be
        // counted in the second.
        backend.clearRequests();
        MailInboxPage* inbox = openInbox(1200);
        // Whether opening marks the message depends on the rights, so the tap waits until they
        // match this round.
        ASSERT_TRUE(kit::waitUntil([&] { return inbox->rights().organize == organize; }));
        kit::click(kit::byKey(inbox, QStringLiteral("mail-tile-101"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return inbox->openView() && inbox->openView()->conversation().size() == 2; }));
        // A count of zero proves something only once nothing is under way any more, so the
        // requests end and pending events run before it is read.
        ASSERT_TRUE(kit::requestsEnded());
        kit::settle();
        EXPECT_EQ(count("POST", flags), organize ? 1 : 0);
        if (organize) {
            // The uid goes out as text although the list gave it as the number 101.
            EXPECT_EQ(json::dump(json::parse(backend.requests("POST", flags).first().body)), R"({"folder":"INBOX","uids":["101"],"seen":true})");
            // The inbox list was read again for the change.
            EXPECT_TRUE(kit::waitUntil([&] { return count("GET", "/g/mail/mailboxes/1/messages") >= 2; }));
        }
        EXPECT_EQ(kit::byKey(inbox, QStringLiteral("mail-message-unread"), true) != nullptr, organize);
        stack.reset();
        kit::dropDeleted();
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(MailPagesTest, ANarrowFolderChooserEndsInAnEllipsisAndShowsItsChoiceOnHover)
{
    MailInboxPage* inbox = openInbox(1200);
    QComboBox* folder = nullptr;
    // The chooser may not be visible yet, so each poll looks it up again and the assignment inside
    // the condition keeps the one it finds.
    ASSERT_TRUE(kit::waitUntil([&] { return (folder = kit::byKey<QComboBox>(inbox, QStringLiteral("mail-folder-chooser"), true)) != nullptr; }));
    ASSERT_TRUE(kit::waitUntil([&] { return folder->isVisible() && folder->currentText() == u"Boîte de réception"; }));
    const QString whole = folder->currentText();
    // Narrower than its choice: cut, with its ellipsis.
    folder->setFixedWidth(110);
    ASSERT_TRUE(kit::waitUntil([&] { return folder->width() == 110; }));
    // grab() paints the chooser at once, so shownText is read after a drawing at the new width and
    // not from one at the old width.
    folder->grab();
    const QString cut = folder->property("shownText").toString();
    // Without its last character, the ellipsis, the cut text must be the start of the full one:
    // "Boîte de…" would pass, as "Boîte de" begins "Boîte de réception". The size check rules out
    // an ellipsis added to a text that lost nothing.
    EXPECT_TRUE(cut.endsWith(u'…') && whole.startsWith(cut.chopped(1)) && cut.size() < whole.size()) << cut.toStdString();
    EXPECT_EQ(folder->toolTip(), whole);
    // Given the room, whole.
    folder->setFixedWidth(400);
    ASSERT_TRUE(kit::waitUntil([&] { return folder->width() == 400; }));
    folder->grab();
    EXPECT_EQ(folder->property("shownText").toString(), whole);
    EXPECT_EQ(folder->toolTip(), whole);
    stack.reset();
    kit::dropDeleted();
    ASSERT_TRUE(kit::requestsEnded());
}

// Switches mailbox while the first one's folders are still on their way, then lets that late
// answer in. It must not replace the folders of the mailbox now chosen.
TEST_F(MailPagesTest, AFolderAnswerForAnotherMailboxIsDropped)
{
    HeldAnswers held;
    backend.on("GET", "/g/mail/mailboxes/1/folders", held.hold(FakeResponse::json(200, kFolders)));
    // The page is opened by hand because openInbox waits for folders, and here they are held back.
    stack = std::make_unique<TiskrelPageStack>();
    auto* inbox = new MailInboxPage;
    stack->setRoot(inbox);
    stack->resize(1200, 800);
    stack->show();
    // The request must have reached the server before the switch, or there would be no late answer
    // to drop.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    auto* chooser = kit::byKey<QComboBox>(inbox, QStringLiteral("mail-mailbox-chooser"), true);
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->count(), 2);
    // The folder chooser holds the current folder alone until folders come.
    EXPECT_EQ(kit::byKey<QComboBox>(inbox, QStringLiteral("mail-folder-chooser"))->itemText(0), "Boîte de réception");
    chooser->setCurrentIndex(1);
    // Setting the index in code does not emit activated(), which QComboBox keeps for the user's
    // own choice, so the signal is sent by hand.
    emit chooser->activated(1);
    // Mailbox 2 has two folders and mailbox 1 has four, so this size shows that the second answer
    // has been taken.
    ASSERT_TRUE(kit::waitUntil([&] { return inbox->folders().size() == 2; }));
    held.release();
    // The late answer has to be delivered and its handlers run before the checks, otherwise they
    // would pass merely because it had not arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    EXPECT_EQ(json::textOf(json::at(*inbox->currentMailbox(), "id")), "2");
    ASSERT_EQ(inbox->folders().size(), 2);
    EXPECT_EQ(json::text(inbox->folders().at(1), "path"), "INBOX.Factures");
}

// First a short delay shows that three keystrokes make one request, then a very long one shows
// that Enter does not wait for it.
TEST_F(MailPagesTest, SearchWaitsForTheLastKeystrokeAndEnterGoesAtOnce)
{
    MailInboxPage* inbox = openInbox(1200);
    const QString messages = QStringLiteral("/g/mail/mailboxes/1/messages");
    // Opening the inbox has already read the list, so later counts are taken relative to this one.
    const int before = count("GET", messages);
    {
        ScopedTunable quick(kMailSearchDelay, std::chrono::milliseconds(1));
        kit::typeText(kit::byKey(inbox, QStringLiteral("mail-search")), QStringLiteral("dev"));
        ASSERT_TRUE(kit::waitUntil([&] { return count("GET", messages) == before + 1; }));
        // Gives a second, unwanted request the chance to appear before the count is checked again.
        kit::settle();
        EXPECT_EQ(count("GET", messages), before + 1);
        EXPECT_EQ(backend.requests("GET", messages).last().queryValue(QStringLiteral("q")), "dev");
    }
    // With ten minutes to wait, a request that comes now can be explained by Enter alone.
    ScopedTunable never(kMailSearchDelay, std::chrono::minutes(10));
    kit::typeText(kit::byKey(inbox, QStringLiteral("mail-search")), QStringLiteral("is"));
    QTest::keyClick(kit::byKey(inbox, QStringLiteral("mail-search")), Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", messages) == before + 2; }));
    // The second typing adds to the first: "dev" and "is" make "devis", which is sent whole.
    EXPECT_EQ(backend.requests("GET", messages).last().queryValue(QStringLiteral("q")), "devis");
}

// Taps another message of the conversation, goes back before its answer arrives, then releases
// that answer: the view must stay on the message chosen last. Archiving afterwards shows that
// actions follow the screen too.
TEST_F(MailPagesTest, AStaleMessageAnswerAfterAConversationTapIsDropped)
{
    MailInboxPage* inbox = openInbox(1200);
    kit::click(kit::byKey(inbox, QStringLiteral("mail-tile-101"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return inbox->openView() && inbox->openView()->conversation().size() == 2; }));
    MailMessageView* view = inbox->openView();
    // The sent copy: "Vous" and "Envoyé".
    QWidget* sentLine = kit::byKey(view, QStringLiteral("mail-thread-line-1"), true);
    ASSERT_NE(sentLine, nullptr);
    EXPECT_NE(kit::byText(sentLine, QStringLiteral("Vous")), nullptr);
    EXPECT_NE(kit::byText(sentLine, QStringLiteral("Envoyé")), nullptr);

    HeldAnswers held;
    // Replaces the fixture's route for 205 alone; 101 still answers at once and can overtake it.
    backend.on("GET", "/g/mail/mailboxes/1/messages/205", held.hold(FakeResponse::json(200, messageOf("205", true))));
    kit::click(sentLine);
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    // The uid and folder change with the tap, before any answer. They name what is wanted now, and
    // an answer for something else can be recognised by them.
    EXPECT_EQ(view->shownUid(), "205");
    EXPECT_EQ(view->shownFolder(), "INBOX.Sent");
    // Back to the first line before the answer for 205 came.
    view->openConversationEntry(Json::parse(R"({"uid":"101","folder":"INBOX"})"));
    ASSERT_TRUE(kit::waitUntil([&] { return view->message() && json::text(*view->message(), "subject") == "Message 101"; }));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    // Had the late answer been taken, the subject would read "Message 205".
    EXPECT_EQ(json::text(*view->message(), "subject"), "Message 101");

    // An action hits the message on screen.
    backend.clearRequests();
    kit::click(kit::waitForControl(view, QStringLiteral("mail-message-archive")));
    ASSERT_TRUE(kit::waitUntil([&] { return count("POST", "/g/mail/mailboxes/1/messages/move") == 1; }));
    EXPECT_EQ(json::dump(json::parse(backend.requests("POST", "/g/mail/mailboxes/1/messages/move").first().body)),
              R"({"folder":"INBOX","uids":["101"],"target":"archive"})");
    // An archived message leaves the list, so the inbox closes its selection.
    ASSERT_TRUE(kit::waitUntil([&] { return inbox->selectedUid().isEmpty(); }));
}

// A long message in the pane, at the narrowest split and wider: the
// floating "Nouvel e-mail" stays off the part of the text on screen,
// scrolled to the top or to the end.
TEST_F(MailPagesTest, TheNewMailButtonNeverCoversTheMessageText)
{
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("Ligne %1 du message, assez longue pour remplir la largeur du panneau de lecture.").arg(i);
    // Starts from the usual message and changes what matters: without html the plain body is
    // shown, and without attachments nothing but the text fills the pane.
    Json message = json::parse(messageOf(QStringLiteral("101"), true));
    message["data"].erase("html");
    message["data"]["attachments"] = Json::array();
    message["data"]["body"] = json::str(lines.join(u'\n'));
    backend.on("GET", "/g/mail/mailboxes/1/messages/101", 200, json::dump(message));
    for (int width : {900, 1280}) {
        SCOPED_TRACE(width);
        MailInboxPage* inbox = openInbox(width);
        kit::click(kit::byKey(inbox, QStringLiteral("mail-tile-101"), true));
        QWidget* button = kit::waitForControl(inbox, QStringLiteral("mail-new"));
        ASSERT_NE(button, nullptr);
        // Guarded pointers, since the view may rebuild its widgets while it loads: one that is
        // deleted becomes null and does not dangle between polls.
        QPointer<QWidget> text;
        QPointer<QScrollArea> scroll;
        // A scroll range above zero means the text is longer than its viewport, without which the
        // top and the end would be the same position.
        ASSERT_TRUE(kit::waitUntil([&] {
            text = kit::byKey(inbox, QStringLiteral("mail-message-body"), true);
            scroll = kit::byKey<QScrollArea>(inbox, QStringLiteral("mail-message-scroll"), true);
            return text && scroll && scroll->verticalScrollBar()->maximum() > 0;
        }));
        // Rectangles can be compared only in one coordinate system, so each widget's area is
        // translated into the inbox's.
        const auto inInbox = [&](QWidget* widget) { return QRect(widget->mapTo(inbox, QPoint()), widget->size()); };
        const auto rectText = [](const QRect& r) { return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
        for (const bool end : {false, true}) {
            scroll->verticalScrollBar()->setValue(end ? scroll->verticalScrollBar()->maximum() : 0);
            kit::settle();
            // The text widget reaches far beyond what is visible; its overlap with the viewport is
            // the part the user can read.
            const QRect shown = inInbox(scroll->viewport()) & inInbox(text);
            // An empty area intersects nothing, so without this check the next one would pass with
            // no text on screen.
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_FALSE(inInbox(button).intersects(shown)) << "button " << rectText(inInbox(button)).toStdString() << ", text shown "
                                                            << rectText(shown).toStdString() << (end ? " at the end" : " at the top");
        }
        stack.reset();
        kit::dropDeleted();
    }
}

// What a sender writes is shown whole and as it is: a plain body of 3 MB and
// a subject of 100 KB in viewers that lay out only what is in sight, and
// attachment names with markup or "&" as their own letters, in tooltips too.
TEST_F(MailPagesTest, AHugeBodySubjectAndNamesWithMarkupAreShownWholeAsText)
{
    QString body;
    // size() counts UTF-16 units; the lines are plain ASCII, so that is also the number of bytes
    // sent. Tags and &amp; in a plain body must appear as typed.
    for (int line = 0; body.size() < 3 * 1024 * 1024; ++line)
        body += QStringLiteral("Ligne %1 <b>du</b> message &amp; de son texte brut.\n").arg(line);
    // Ten characters repeated 10,240 times after "Objet " give 102,406 characters, ending in a
    // space. That space is why the comparison below uses trimmed().
    const QString subject = QStringLiteral("Objet ") + QStringLiteral("très long ").repeated(10 * 1024);
    // One name would load a picture, one has an "&" that a button would take for a shortcut, and
    // one would blow up the layout if it were read as HTML.
    const QStringList names{QStringLiteral("<img src=\"file:///etc/passwd\">"), QStringLiteral("Devis & plan.pdf"),
                            QStringLiteral("<b style=\"padding:40000000px\">x</b>")};
    Json message = json::parse(messageOf(QStringLiteral("101"), true));
    message["data"].erase("html");
    message["data"]["body"] = json::str(body);
    message["data"]["subject"] = json::str(subject);
    message["data"]["attachments"] = Json::array();
    // Each index equals the position, so the chip for names[k] is found under mail-download-k.
    for (int k = 0; k < int(names.size()); ++k)
        message["data"]["attachments"].push_back(Json{{"index", k}, {"name", names[k].toStdString()}, {"mime", "application/octet-stream"}});
    backend.on("GET", "/g/mail/mailboxes/1/messages/101", 200, json::dump(message));
    MailInboxPage* inbox = openInbox(1280);
    kit::click(kit::byKey(inbox, QStringLiteral("mail-tile-101"), true));
    QPointer<LargeTextView> text;
    // The body is laid out in the background after the widget appears, so the wait covers both and
    // has a generous limit for slow machines.
    ASSERT_TRUE(kit::waitUntil([&] {
        text = kit::byKey<LargeTextView>(inbox, QStringLiteral("mail-message-body"), true);
        return text && !text->isPreparing();
    }, std::chrono::minutes(2)));
    EXPECT_TRUE(text->scrolls());
    // The viewer divides long text into blocks, so the expected text goes through the same
    // division before it is compared.
    EXPECT_EQ(text->shownText(), LargeTextView::blocksOf(body));
    auto* title = kit::byKey<LargeTextView>(inbox, QStringLiteral("mail-message-subject"), true);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return !title->isPreparing(); }, std::chrono::minutes(1)));
    // The subject has no line breaks of its own; those in the shown text come from its division
    // into blocks and are taken out.
    EXPECT_EQ(QString(title->shownText()).remove(u'\n'), subject.trimmed());
    for (int k = 0; k < int(names.size()); ++k) {
        auto* chip = kit::byKey<QPushButton>(inbox, QStringLiteral("mail-download-%1").arg(k), true);
        ASSERT_NE(chip, nullptr) << k;
        // "&&" draws one "&" and makes no shortcut.
        EXPECT_EQ(chip->text(), QString(names[k]).replace(u'&', QStringLiteral("&&"))) << k;
        const QString tip = chip->toolTip();
        // A tooltip may hold the name as escaped HTML or as plain text. It is read the way Qt
        // would show it, and either form must give back the exact name.
        EXPECT_EQ(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip, QStringLiteral("Télécharger ") + names[k]) << k;
        EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << k;
    }
}

// Opens the message with mixed attachments and checks which get a picture, which are refused and
// which get no thumbnail at all, then that its HTML was sanitised.
TEST_F(MailPagesTest, ThumbnailsDecodeAtTheirSizeUnderCaps)
{
    MailInboxPage* inbox = openInbox(1200);
    kit::click(kit::byKey(inbox, QStringLiteral("mail-tile-101"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return inbox->openView() && inbox->openView()->message(); }));
    struct Case {
        const char* key;
        MailAttachmentThumbnail::State state;
    };
    // WebP (a type in capitals, with a parameter), bytes that are no
    // picture, a picture over the pixel cap; the one without index has none.
    const QList<Case> cases{{"mail-thumbnail-0", MailAttachmentThumbnail::State::loaded},
                            {"mail-thumbnail-1", MailAttachmentThumbnail::State::broken},
                            {"mail-thumbnail-2", MailAttachmentThumbnail::State::broken}};
    for (const Case& c : cases) {
        auto* thumbnail = kit::byKey<MailAttachmentThumbnail>(inbox, QString::fromLatin1(c.key), true);
        ASSERT_NE(thumbnail, nullptr) << c.key;
        // Pictures are fetched and decoded after the message is shown, so each thumbnail must
        // leave the waiting state before it is judged.
        ASSERT_TRUE(kit::waitUntil([&] { return thumbnail->state() != MailAttachmentThumbnail::State::waiting; })) << c.key;
        EXPECT_EQ(thumbnail->state(), c.state) << c.key;
        // The 400 × 300 picture is reduced to 140 wide, and 300 × 140 / 400 gives the height of
        // 105, so its proportions are kept.
        if (c.state == MailAttachmentThumbnail::State::loaded)
            EXPECT_EQ(thumbnail->picture().size(), QSize(140, 105));
    }
    // The PDF at index 3 is no picture and gets no thumbnail.
    EXPECT_EQ(kit::byKey(inbox, QStringLiteral("mail-thumbnail-3"), true), nullptr);
    // The fifth attachment came without an index, so there is nothing to ask the server for: its
    // button is there but disabled.
    EXPECT_FALSE(kit::byKey<QPushButton>(inbox, QStringLiteral("mail-download-4"), true)->isEnabled());
    EXPECT_NE(kit::byKey(inbox, QStringLiteral("mail-open-pdf-0"), true), nullptr);
    // The received HTML went through the sanitiser.
    auto* html = kit::byKey<SafeHtmlView>(inbox, QStringLiteral("mail-message-html"), true);
    ASSERT_NE(html, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return !html->isPreparing(); }));
    // Checked first because an empty result would contain no script either.
    EXPECT_FALSE(html->safeHtml().html.isEmpty());
    EXPECT_FALSE(html->safeHtml().html.contains(QStringLiteral("script")));
}

// Compares the draft as text, so the order of its keys counts as well as their values, then checks
// which complaint comes first when several fields are wrong.
TEST_F(MailPagesTest, TheDraftKeepsItsKeysInOrder)
{
    MailComposePage* page = openCompose({.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "new"});
    kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->setText(QStringLiteral("a@x.be; b@x.be,, a@x.be"));
    // A cc or subject of nothing but spaces counts as not filled in: neither key appears in the
    // expected draft.
    kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-cc"))->setText(QStringLiteral("   "));
    kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-subject"))->setText(QStringLiteral("   "));
    kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("\nBonjour\n\n"));
    // The repeated address is sent once, but the body keeps its blank lines at both ends.
    EXPECT_EQ(json::dump(page->_draft()), R"({"mode":"new","folder":"INBOX","to":["a@x.be","b@x.be"],"body":"\nBonjour\n\n","include_signature":true})");

    // The checks, in their order.
    kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("  "));
    // Now both the message and the recipient are missing; the error shown is about the message,
    // and the recipient's turn comes once there is some text.
    kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->clear();
    kit::click(kit::byKey(page, QStringLiteral("mail-compose-check")));
    EXPECT_EQ(page->errorText(), "Écrivez un message.");
    kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("x"));
    kit::click(kit::byKey(page, QStringLiteral("mail-compose-check")));
    EXPECT_EQ(page->errorText(), "Indiquez au moins un destinataire.");
    // A form that fails its own checks is not sent to the server, not even for a preview.
    EXPECT_EQ(count("POST", "/g/mail/mailboxes/1/send/preview"), 0);
}

TEST_F(MailPagesTest, AForwardTakesItsDefaultsFromAPreviewForAPlaceholder)
{
    // The route must be there before the page opens, since the preview is requested while it
    // loads.
    backend.on("POST", "/g/mail/mailboxes/1/send/preview", 200,
               R"({"data":{"to":["sophie@lambert.test"],"cc":["jean@martin.test"],"subject":"TR: Devis","body":"."}})");
    MailComposePage* page = openCompose(
        {.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "forward", .uid = "101", .folder = "INBOX"});
    ASSERT_EQ(count("POST", "/g/mail/mailboxes/1/send/preview"), 1);
    const Json sent = json::parse(backend.requests("POST", "/g/mail/mailboxes/1/send/preview").first().body);
    // The preview needs a body and a recipient and the user has given neither, so placeholders
    // stand in for both.
    EXPECT_EQ(json::dump(sent), R"({"mode":"forward","folder":"INBOX","uid":"101","body":".","to":["destinataire@exemple.invalid"]})");
    // The server proposed an address, yet the field stays empty: a forward takes over the cc and
    // the subject, while the recipient is for the user to choose.
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->text(), "");
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-cc"))->text(), "jean@martin.test");
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-subject"))->text(), "TR: Devis");
    EXPECT_TRUE(kit::byKey<QWidget>(page, QStringLiteral("mail-compose-cc"))->isVisible());
    EXPECT_EQ(page->title(), "Transférer");
}

TEST_F(MailPagesTest, PickingFilesKeepsToTenAndFifteenMebibytes)
{
    // resize() gives the file its length without writing megabytes of content. The same name gives
    // the same path, which is how the duplicate case picks one file twice.
    const auto makeFile = [&](const QString& name, qint64 size) {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(size);
        return path;
    };
    struct Case {
        const char* name;
        // An empty list stands for the case of twelve small files, which are made in the loop
        // below.
        QList<QPair<QString, qint64>> files;
        int attached;
        QString error;
    };
    // 10485760 + 5242880 is exactly the limit of 15728640 bytes. One byte more and c.bin is
    // refused by name, but the small d.txt after it still fits, so two files are attached. Of
    // twelve files the first ten stay.
    const QList<Case> cases{
        {"12 files at once", {}, 10, QStringLiteral("10 pièces jointes au maximum.")},
        {"exactly 15,728,640 bytes", {{"a.bin", 10485760}, {"b.bin", 5242880}}, 2, QString()},
        {"one byte more", {{"a.bin", 10485760}, {"c.bin", 5242881}, {"d.txt", 3}}, 2, QStringLiteral("c.bin dépasse les 15 Mo au total.")},
        {"the same file twice", {{"a.bin", 1000}, {"a.bin", 1000}}, 1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailComposePage* page = openCompose({.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "new"});
        QStringList paths;
        if (c.files.isEmpty())
            for (int k = 0; k < 12; ++k)
                paths << makeFile(QStringLiteral("f%1.txt").arg(k), 10);
        for (const auto& [name, size] : c.files)
            paths << makeFile(name, size);
        // All paths go into one list, so they arrive as a single choice in one dialog.
        plugins.openFilesAnswers.append(paths);
        kit::click(kit::byKey(page, QStringLiteral("mail-compose-attach"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return page->attachments().size() == c.attached; }));
        // The expected number may be reached on the way to a higher one, so the page settles
        // before it is counted again.
        kit::settle();
        EXPECT_EQ(page->attachments().size(), c.attached);
        EXPECT_EQ(page->errorText(), c.error);
        // With ten files attached the button to add more is no longer shown.
        EXPECT_EQ(kit::byKey(page, QStringLiteral("mail-compose-attach"), true) != nullptr, c.attached < 10);
        // The attachment carries the bare file name, without the folders it was picked from.
        for (const OutgoingAttachment& file : page->attachments())
            EXPECT_FALSE(file.name.contains(u'/')) << file.name.toStdString();
        stack.reset();
        kit::dropDeleted();
    }
}

// Goes to the confirmation sheet and back with its edit button. The page must stay open with its
// fields as they were, and no mail may leave.
TEST_F(MailPagesTest, ModifierSendsNothingAndKeepsTheForm)
{
    backend.on("POST", "/g/mail/mailboxes/1/send/preview", 200, R"({"data":{"to":["a@x.be"],"subject":"Objet","body":"Texte","attachments":[]}})");
    MailComposePage* page = openCompose({.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "new"});
    kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->setText(QStringLiteral("a@x.be"));
    kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("Texte"));
    kit::click(kit::byKey(page, QStringLiteral("mail-compose-check")));
    kit::click(kit::waitForControl(stack.get(), QStringLiteral("mail-confirm-edit")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(stack.get(), QStringLiteral("mail-confirm-sheet"), true) == nullptr; }));
    // The button is disabled for as long as a press runs, so its return shows that the whole press
    // is over.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QPushButton>(page, QStringLiteral("mail-compose-check"))->isEnabled(); }));
    EXPECT_EQ(count("POST", "/g/mail/mailboxes/1/send"), 0);
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->text(), "a@x.be");
    EXPECT_EQ(page->errorText(), "");
    EXPECT_EQ(stack->top(), page);
}

// Covers what the compose page returns: true when all that was asked is done, false when the mail
// went but its link failed, and no value when the user left first.
TEST_F(MailPagesTest, LinkedSendsAnswerTrueFalseOrNothing)
{
    backend.on("POST", "/g/mail/mailboxes/1/send/preview", 200, R"({"data":{"to":["a@x.be"],"subject":"Objet","body":"Texte"}})");
    struct Case {
        const char* name;
        bool linked;
        QByteArray sendAnswer;
        // The HTTP status of the link request; it has no effect in cases where no link is asked
        // for.
        int linkStatus;
        bool leave; // the user leaves while the send runs
        // Without a value the page must end with an invalid QVariant, which is not the same as
        // false.
        std::optional<bool> result;
        int linkRequests;
        QString snack;
    };
    const QByteArray copy = R"({"data":{"message_id":"<s1@dupont.test>","sent_folder":"INBOX.Sent"}})";
    // The link needs the sent copy's folder, so an empty sent_folder means no link request at all.
    // Leaving during the send still creates the link, as the mail goes out anyway; just the page's
    // result is lost.
    const QList<Case> cases{
        {"no link asked", false, R"({"data":{}})", 200, false, true, 0, {}},
        {"linked", true, copy, 201, false, true, 1, {}},
        {"the link fails", true, copy, 500, false, false, 1, QStringLiteral("E-mail envoyé, mais le lien à la fiche n’a pas pu être créé : Erreur 500.")},
        {"no sent copy", true, R"({"data":{"message_id":"<s1@dupont.test>","sent_folder":""}})", 201, false, false, 0,
         QStringLiteral("E-mail envoyé, mais sa copie dans « Envoyés » est indisponible : le lien à la fiche n’a pas été créé.")},
        {"left during the send", true, copy, 201, true, std::nullopt, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        HeldAnswers held;
        // Holding the answer keeps the send running long enough to read the button's text and, in
        // one case, to leave the page.
        backend.on("POST", "/g/mail/mailboxes/1/send", held.hold(FakeResponse::json(200, c.sendAnswer)));
        backend.on("POST", "/g/mail/linked-emails/by-message", c.linkStatus, R"({"data":{}})");
        MailComposeInputs inputs{.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "new"};
        if (c.linked) {
            inputs.linkType = QStringLiteral("document");
            inputs.linkId = QStringLiteral("42");
            inputs.linkLabel = QStringLiteral("cette fiche");
        }
        MailComposePage* page = openCompose(inputs);
        kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->setText(QStringLiteral("a@x.be"));
        kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("Texte"));
        kit::click(kit::byKey(page, QStringLiteral("mail-compose-check")));
        kit::click(kit::waitForControl(stack.get(), QStringLiteral("mail-confirm-send")));
        ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
        EXPECT_EQ(kit::byKey<QPushButton>(page, QStringLiteral("mail-compose-check"))->text(), "Patientez…");
        if (c.leave)
            stack->pop();
        held.release();
        // The holder gets its value when the page ends, whether by its own result or by the pop
        // above.
        ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
        // After leaving, the page ends before the link request goes out, so that request is waited
        // for separately.
        ASSERT_TRUE(kit::waitUntil([&] { return count("POST", "/g/mail/linked-emails/by-message") == c.linkRequests; }));
        ASSERT_TRUE(kit::requestsEnded());
        if (c.result) {
            ASSERT_TRUE(result->value().isValid());
            EXPECT_EQ(result->value().toBool(), *c.result);
        } else {
            EXPECT_FALSE(result->value().isValid());
        }
        // The link names the copy in INBOX.Sent and not the folder the page was opened with, and
        // refers to it by message id.
        if (c.linkRequests)
            EXPECT_EQ(json::dump(json::parse(backend.requests("POST", "/g/mail/linked-emails/by-message").first().body)),
                      R"({"mailbox":"1","folder":"INBOX.Sent","message_id":"<s1@dupont.test>","targets":[{"app":"gestion","type":"document","id":"42"}]})");
        // No snack bar found counts as an empty text, which is what the cases without a message
        // expect.
        auto* snack = stack->findChild<TiskrelSnackBar*>();
        EXPECT_EQ(snack ? snack->text() : QString(), c.snack);
        stack.reset();
        kit::dropDeleted();
    }
}

// The preview, its confirmation and the send are one press: a second press
// meanwhile (the sheet open, the send running) sends nothing. A send whose
// answer never came may have gone and nothing can look it up: the page says
// so and never offers it again; a refused one is offered again.
TEST_F(MailPagesTest, ASendIsOnePressAndOneWithoutAnswerIsNotOfferedAgain)
{
    using namespace std::chrono_literals;
    // Long enough for the request to reach the server on a loaded machine; the answer never comes in time.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("POST", "/g/mail/mailboxes/1/send/preview", 200, R"({"data":{"to":["a@x.be"],"subject":"Objet","body":"Texte"}})");
    struct Case {
        const char* name;
        bool answered; // a refusal comes, else no answer in time
        QString error;
        bool offeredAgain;
    };
    const QList<Case> cases{
        {"no answer", false,
         QStringLiteral("Le serveur n’a pas répondu : l’e-mail est peut-être parti. Vérifiez le dossier « Envoyés » de la boîte avant de "
                        "l’écrire à nouveau."),
         false},
        {"refused", true, QStringLiteral("Adresse refusée."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        // Declared inside the loop so that its counts of arrived and held requests start at zero
        // in each case.
        HeldAnswers late;
        if (c.answered)
            backend.on("POST", "/g/mail/mailboxes/1/send", 422, R"({"message":"Adresse refusée."})");
        else
            backend.on("POST", "/g/mail/mailboxes/1/send", late.hold(FakeResponse::json(200, R"({"data":{}})")));
        MailComposePage* page = openCompose({.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "new"});
        kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->setText(QStringLiteral("a@x.be"));
        kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("Texte"));
        auto* check = kit::byKey<QPushButton>(page, QStringLiteral("mail-compose-check"));
        kit::click(check);
        QWidget* send = kit::waitForControl(stack.get(), QStringLiteral("mail-confirm-send"));
        ASSERT_NE(send, nullptr);
        // The sheet open, the press still runs: another one previews nothing.
        EXPECT_FALSE(check->isEnabled());
        // A disabled button ignores the mouse, so the signal is emitted directly to reach the
        // handler behind it.
        emit check->clicked();
        kit::settle();
        EXPECT_EQ(count("POST", "/g/mail/mailboxes/1/send/preview"), 1);
        kit::click(send);
        if (!c.answered) {
            // The send must have reached the server before the next press, so that this press
            // falls while the send is running.
            ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
            emit check->clicked();
        }
        // With no answer, this ends once the one-second limit has passed; with a refusal, as soon
        // as it arrives.
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isSending(); }));
        EXPECT_EQ(page->errorText(), c.error);
        kit::settle();
        EXPECT_EQ(check->isEnabled(), c.offeredAgain);
        // The usual label returns in both cases; whether the button is enabled is what tells them
        // apart.
        EXPECT_EQ(check->text(), "Vérifier avant l’envoi");
        // Pressed once more: after a refusal this opens a second preview, closed again with the
        // edit button; after a missing answer it must do nothing.
        emit check->clicked();
        if (c.offeredAgain) {
            kit::click(kit::waitForControl(stack.get(), QStringLiteral("mail-confirm-edit")));
            ASSERT_TRUE(kit::waitUntil([&] { return !page->isSending(); }));
        }
        kit::settle();
        EXPECT_EQ(count("POST", "/g/mail/mailboxes/1/send/preview"), c.offeredAgain ? 2 : 1);
        // The server still holds the unanswered request; it is let go so that everything can end
        // before the counts and the next case.
        late.release();
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(count("POST", "/g/mail/mailboxes/1/send"), 1);
        // Neither failure ends the page: it has given no result and is still on top, with the
        // user's text.
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(stack->top(), page);
        stack.reset();
        kit::dropDeleted();
    }
}

// Sends a PDF and a photo from a subfolder and looks at the parts the server received: names
// without folders, and a photo turned upright with its metadata gone.
TEST_F(MailPagesTest, MultipartFileNamesCarryNoFolderAndAPictureGoesUprightAndBare)
{
    backend.on("POST", "/g/mail/mailboxes/1/send/preview", 200, R"({"data":{"to":["a@x.be"],"body":"Texte"}})");
    backend.on("POST", "/g/mail/mailboxes/1/send", 200, R"({"data":{}})");
    MailComposePage* page = openCompose({.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "new"});
    QDir(folder.path()).mkpath(QStringLiteral("dossier client"));
    const QString path = folder.filePath(QStringLiteral("dossier client/plan.pdf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("%PDF-1.4\n");
    // Closing writes the buffered bytes to disk, so the page reads a complete file.
    file.close();
    // A phone photo: stored sideways with its orientation, and its GPS position.
    QImage portrait(400, 200, QImage::Format_RGB32);
    portrait.fill(Qt::darkGreen);
    const QString photo = folder.filePath(QStringLiteral("dossier client/photo.jpg"));
    QFile photoFile(photo);
    photoFile.open(QIODevice::WriteOnly);
    // EXIF orientation 6 tells a viewer to turn the picture a quarter clockwise, so the 400 × 200
    // pixels stored here stand for a picture 200 wide and 400 high.
    photoFile.write(picture_files::withExif(picture_files::jpegOf(portrait), picture_files::exifSegment(6, true)));
    photoFile.close();
    plugins.openFilesAnswers.append({path, photo});
    kit::click(kit::byKey(page, QStringLiteral("mail-compose-attach"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->attachments().size() == 2; }));
    kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->setText(QStringLiteral("a@x.be"));
    kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("Texte"));
    kit::click(kit::byKey(page, QStringLiteral("mail-compose-check")));
    kit::click(kit::waitForControl(stack.get(), QStringLiteral("mail-confirm-send")));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    ASSERT_EQ(count("POST", "/g/mail/mailboxes/1/send"), 1);
    const RecordedRequest sent = backend.requests("POST", "/g/mail/mailboxes/1/send").first();
    QStringList names;
    QByteArray sentPhoto;
    // Only the file parts carry a file name; the other form fields are skipped.
    for (const RecordedPart& part : sent.parts)
        if (!part.fileName.isEmpty()) {
            names << part.fileName;
            if (part.fileName == u"photo.jpg")
                sentPhoto = part.content;
        }
    EXPECT_EQ(names, (QStringList{QStringLiteral("plan.pdf"), QStringLiteral("photo.jpg")}));
    // Width and height have changed places, so the pixels themselves were turned. That has to
    // happen before the metadata goes, as the orientation is lost with it.
    EXPECT_EQ(picture_files::identifyBytes(sentPhoto, QStringLiteral("%m %wx%h")), "JPEG 200x400");
    const QString described = picture_files::identifyBytes(sentPhoto);
    EXPECT_FALSE(described.contains("exif:")) << described.toStdString();
    EXPECT_FALSE(described.contains("GPS")) << described.toStdString();
    EXPECT_TRUE(result->value().toBool());
}

} // namespace

namespace {

// Screenshots go to the folder named by TISKREL_ARTIFACTS, or to the system's temporary folder
// when that is unset or empty. mkpath also succeeds when the folder already exists.
QString mailShotFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// Takes the inbox, the compose page and the confirmation sheet through both themes, saves a
// picture of each and checks that the named controls are drawn well.
TEST_F(MailPagesTest, ScreensLightAndDark)
{
    backend.on("POST", "/g/mail/mailboxes/1/send/preview", 200,
               R"({"data":{"to":["sophie@lambert.test"],"cc":["jean@martin.test"],"subject":"RE: Message 101",
                  "body":"Merci, la pose peut se faire le 12 février.\n\n-- \nAccueil\naccueil@dupont.test","attachments":[{"name":"plan.webp"}]}})");
    const QString folder = mailShotFolder();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Applied before the pages are built, so that they are created with the right theme from
        // the start.
        TiskrelTheme::apply(dark);
        MailInboxPage* inbox = openInbox(1280);
        stack->resize(1280, 940); // room for the record links above the body, which ends above "Nouvel e-mail"
        kit::click(kit::byKey(inbox, QStringLiteral("mail-tile-101"), true));
        // The picture should show the finished page, so the conversation and the first thumbnail
        // must be there before it is taken.
        ASSERT_TRUE(kit::waitUntil([&] {
            auto* thumbnail = kit::byKey<MailAttachmentThumbnail>(inbox, QStringLiteral("mail-thumbnail-0"), true);
            return inbox->openView() && inbox->openView()->conversation().size() == 2 && thumbnail &&
                   thumbnail->state() == MailAttachmentThumbnail::State::loaded;
        }));
        ASSERT_TRUE(kit::requestsEnded());
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/mail-inbox-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"mail-tile-101", "mail-tile-102", "mail-search", "mail-unread-chip",
                                                            "mail-message-subject", "mail-message-sender", "mail-message-reply",
                                                            "mail-message-archive", "mail-conversation", "mail-thumbnail-0", "mail-download-0",
                                                            "mail-message-html"}));

        // openCompose replaces the stack, so the inbox and its pointer are gone from here on.
        MailComposePage* page = openCompose(
            {.service = MailService(), .mailbox = Json::parse(kMailboxes)["data"][0], .mode = "reply", .uid = "101", .folder = "INBOX"});
        kit::byKey<QTextEdit>(page, QStringLiteral("mail-compose-message"))->setPlainText(QStringLiteral("Merci, la pose peut se faire le 12 février."));
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/mail-compose-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"mail-compose-from", "mail-compose-to", "mail-compose-cc", "mail-compose-subject",
                                                            "mail-compose-message", "mail-compose-attach", "mail-compose-signature",
                                                            "mail-compose-check"}));
        kit::click(kit::byKey(page, QStringLiteral("mail-compose-check")));
        ASSERT_NE(kit::waitForControl(stack.get(), QStringLiteral("mail-confirm-send")), nullptr);
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/mail-confirm-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"mail-confirm-from", "mail-confirm-to", "mail-confirm-cc", "mail-confirm-subject",
                                                            "mail-confirm-attachments", "mail-confirm-body", "mail-confirm-send",
                                                            "mail-confirm-edit"}));
        // Leaves the sheet by its edit button, so the round ends with no mail sent and no sheet
        // open.
        kit::click(kit::byKey(stack.get(), QStringLiteral("mail-confirm-edit")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(stack.get(), QStringLiteral("mail-confirm-sheet"), true) == nullptr; }));
        stack.reset();
        kit::dropDeleted();
        ASSERT_TRUE(kit::requestsEnded());
    }
    // The theme belongs to the whole process and not to this fixture, so light is put back for the
    // tests that follow.
    TiskrelTheme::apply(false);
}
