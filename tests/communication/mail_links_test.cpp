/*
 * Drives the message view and the record picker against a fake HTTP backend, checking how an
 * e-mail is linked to records and unlinked from them. The fixture registers default answers, then
 * puts one picker or one view in a page stack; a test replaces the routes it cares about, clicks
 * controls found by their keys, and checks the widgets and the recorded requests. Because answers
 * come asynchronously, each step waits for a visible state or a request count before it asserts.
 * Tests about late or overlapping answers hold a response back, act meanwhile, then release it.
 * The last two tests draw both screens in the light and dark themes and save them as images.
 */
#include "communication/mail/linked_email_picker.h"
#include "communication/mail/mail_message_view.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "service_test_kit.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The client and the document share id 7, once as a number and once as a string, so only the type
// tells their keys apart. The document names its own app while the client names none, and its hint
// is three blanks, which must count as no hint. The two empty groups must not produce a heading.
const QByteArray kTargetsCla = R"({"data":{"clients":[{"type":"client","id":7,"label":"Claire Lambert","hint":"Namur"}],
  "chantiers":[],"documents":[{"type":"document","id":"7","label":"Devis D-2026-007","hint":"   ","app":"devis"}],"purchases":[]}})";
const QByteArray kTargetsMar = R"({"data":{"chantiers":[{"type":"chantier","id":3,"label":"Chantier Martin"}],"interventions":[]}})";
const QByteArray kTargetsNone = R"({"data":{"clients":[],"chantiers":[],"documents":[],"purchases":[],"interventions":[]}})";

// Takes the first parameter of that name. An absent parameter gives a null string, which compares
// equal to an empty one, so a test that expects a real value also proves that the parameter was
// sent.
QString linksParam(const RecordedRequest& request, const char* key)
{
    for (const auto& [name, value] : request.params)
        if (name == QLatin1String(key))
            return value;
    return {};
}

// Matches the query exactly: "cla" and "mar" find records, and another text such as "zz" gets a
// successful answer whose groups are all empty. The handler captures nothing, so it can be
// registered again after a test has put a held or failing answer in its place.
FakeBackend::Handler targetsByQuery()
{
    return [](const RecordedRequest& request) {
        const QString q = linksParam(request, "q");
        return FakeResponse::json(200, q == u"cla" ? kTargetsCla : q == u"mar" ? kTargetsMar : kTargetsNone);
    };
}

QByteArray linksMessageOf(const QString& uid)
{
    return QStringLiteral(R"({"data":{"uid":"%1","subject":"Message %1","from":{"name":"Sophie Lambert","email":"sophie@lambert.test"},
      "to":[{"email":"accueil@dupont.test"}],"date":"2026-03-03T08:05:00Z","seen":true,"body":"Bonjour.","message_id":"<m%1@lambert.test>"}})")
        .arg(uid)
        .toUtf8();
}

// Both messages answer with this same thread. Its second entry, index 1, is uid 205, which is what
// a click on mail-thread-line-1 opens.
const QByteArray kLinksConversation = R"({"data":[{"uid":"101","folder":"INBOX","from":{"name":"Sophie Lambert"},"date":"2026-03-03T08:05:00Z","seen":true},
  {"uid":"205","folder":"INBOX","from":{"name":"Sophie Lambert"},"date":"2026-03-03T09:00:00Z","seen":true}]})";

// Link 40 holds targets 1 and 2, and those two ids form the DELETE path 40/targets/1. The trailing
// bare string is not an object and must be skipped: the tests expect exactly two chips.
const QByteArray kTwoTargets = R"({"data":[{"id":40,"targets":[{"id":1,"type":"client","target_id":7,"label":"Claire Lambert"},
  {"id":2,"type":"document","target_id":"12","label":"Devis D-2026-012"},"pas un objet"]}]})";
// What the lookup answers once target 1 has been removed from link 40.
const QByteArray kOneTarget = R"({"data":[{"id":40,"targets":[{"id":2,"type":"document","target_id":"12","label":"Devis D-2026-012"}]}]})";
// Client 7 and document 12 are also targets in kTwoTargets, so two of the four suggestions remain
// beside it. Client 7 is a string here and a number there, so the comparison must not depend on
// the JSON type. Documents come first in this answer although the view lists clients first.
const QByteArray kSuggestions = R"({"data":{"documents":[{"type":"document","id":"12","label":"Devis D-2026-012"},
  {"type":"document","id":"13","label":"Facture F-2026-013","reason":"Même expéditeur"}],
  "clients":[{"type":"client","id":"7","label":"Claire Lambert"},{"type":"client","id":"9","label":"Sophie Lambert"}]}})";

class MailLinksTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        // These are defaults. Registering the same method and path again replaces the answer for
        // later requests, which is how the tests switch to a failure or a changed state midway.
        backend.on("GET", "/g/mail/linked-targets", targetsByQuery());
        for (const char* uid : {"101", "205"}) {
            const QString path = QStringLiteral("/g/mail/mailboxes/1/messages/") + QLatin1String(uid);
            backend.on("GET", path, 200, linksMessageOf(QLatin1String(uid)));
            backend.on("GET", path + QStringLiteral("/conversation"), 200, kLinksConversation);
        }
        backend.on("GET", "/g/mail/linked-emails/lookup", 200, kTwoTargets);
        backend.on("GET", "/g/mail/linked-suggestions", 200, kSuggestions);
        backend.on("POST", "/g/mail/linked-emails", 200, R"({"data":{"id":41}})");
        backend.on("DELETE", "/g/mail/linked-emails/40/targets/1", 200, R"({"data":{}})");
        backend.on("POST", "/g/mail/mailboxes/1/messages/move", 200, R"({"data":{"ok":true}})");
    }
    void TearDown() override
    {
        // The widgets go first, then the deletions still pending, and only then the base, so no
        // view or picker outlives what the base tears down.
        stack.reset();
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }

    // Replaces the current stack, which destroys the former one with its widgets: pointers from an
    // earlier openPicker or openView are dead after this call. The root gets an empty layout so
    // that callers can add their widget to it.
    QWidget* host()
    {
        stack = std::make_unique<TiskrelPageStack>();
        auto* root = new QWidget;
        new QVBoxLayout(root);
        stack->setRoot(root);
        stack->resize(1000, 800);
        stack->show();
        return root;
    }
    LinkedEmailPicker* openPicker()
    {
        auto* picker = new LinkedEmailPicker(MailService());
        // The picker is created without a parent; adding it to the layout makes it a child of the
        // root, which then owns it.
        host()->layout()->addWidget(picker);
        return picker;
    }
    // Opens message 101 of mailbox 1. Passing {} leaves the rights at their defaults, under which
    // the tests find the link, remove and archive controls.
    MailMessageView* openView(MailRights rights, std::function<void()> onChanged = {})
    {
        QWidget* root = host();
        auto* view = new MailMessageView({.service = MailService(),
                                          .mailbox = Json::parse(R"({"id":1,"label":"Accueil","email":"accueil@dupont.test"})"),
                                          .folder = "INBOX",
                                          .folders = {},
                                          .uid = "101",
                                          .rights = rights,
                                          .onChanged = std::move(onChanged),
                                          .onClose = {}});
        root->layout()->addWidget(view);
        view->show();
        // Waits for the message and its two thread entries only. Links and suggestions may still
        // be on their way, so a test that needs them waits again.
        EXPECT_TRUE(kit::waitUntil([&] { return view->message() && view->conversation().size() == 2; }));
        return view;
    }
    // The request count is the total recorded so far, not the number this search adds: a second
    // search in the same test passes 2. The count alone would be reached before the answer is
    // handled, hence the check on isLoading. The posted events and pending deletions are then
    // worked off, so that callers look at the new rows and not at the old ones.
    void search(LinkedEmailPicker* picker, const QString& text, int requests)
    {
        picker->field()->setText(text);
        EXPECT_TRUE(kit::waitUntil([&] { return count("GET", "/g/mail/linked-targets") == requests && !picker->isLoading(); }));
        kit::deliverPosted();
        kit::dropDeleted();
    }
    int count(const char* method, const QString& path) const { return backend.count(QLatin1String(method), path); }
    // Walks the chips from index 0 and stops at the first missing number, so it relies on a
    // numbering without gaps. Chips awaiting deletion are dropped first, or they would be listed
    // with the new ones.
    QStringList chipTexts(QWidget* root) const
    {
        kit::dropDeleted();
        QStringList texts;
        for (int k = 0;; ++k) {
            QWidget* chip = kit::byKey(root, QStringLiteral("mail-link-chip-%1").arg(k));
            if (!chip)
                return texts;
            texts << chip->property("text").toString();
        }
    }
    // Gives a null string when there is no stack or no snack bar in it, so a comparison with the
    // expected text simply fails.
    QString snack() const
    {
        auto* bar = stack ? stack->findChild<TiskrelSnackBar*>() : nullptr;
        return bar ? bar->text() : QString();
    }

    // Cuts the picker's delay to one millisecond for the life of the fixture, so that searches
    // start almost at once.
    ScopedTunable quick{kLinkedPickerDelay, std::chrono::milliseconds(1)};
    // Owns everything on screen. Resetting it ends the life of the view or picker a test still
    // points to.
    std::unique_ptr<TiskrelPageStack> stack;
};

// Puts the app before the picker's own key, as in "devis/document:7", so one comparison checks the
// app, the kind, the id and the order of the selection.
QStringList linkKeysOf(const QList<Json>& targets)
{
    QStringList keys;
    for (const Json& target : targets)
        keys << json::text(target, "app") + u'/' + LinkedEmailPicker::keyOf(target);
    return keys;
}

} // namespace

TEST(LinkedEmailPickerTexts, CountLine)
{
    EXPECT_EQ(LinkedEmailPicker::countText(1), "1 fiche sélectionnée");
    EXPECT_EQ(LinkedEmailPicker::countText(2), "2 fiches sélectionnées");
    EXPECT_EQ(LinkedEmailPicker::keyOf(Json::parse(R"({"type":"client","id":7})")), "client:7");
}

TEST_F(MailLinksTest, OneCharacterShowsThePromptAndSendsNothing)
{
    LinkedEmailPicker* picker = openPicker();
    search(picker, QStringLiteral("cla"), 1);
    ASSERT_NE(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true), nullptr);
    // Under two trimmed characters, the result clears at once, unasked.
    picker->field()->setText(QStringLiteral(" c "));
    // Checked before any wait, which proves that the prompt appears directly on the text change
    // and not after the delay.
    EXPECT_NE(kit::byKey(picker, QStringLiteral("linked-picker-prompt")), nullptr);
    // Gives a wrongly scheduled request the time to go out; without this pause the unchanged count
    // below would prove nothing.
    kit::settle(5);
    EXPECT_EQ(count("GET", "/g/mail/linked-targets"), 1);
    EXPECT_EQ(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true), nullptr);
    EXPECT_EQ(backend.requests("GET", "/g/mail/linked-targets").first().query, "q=cla");
    // A total of 2 confirms once more that " c " sent nothing: the two requests are "cla" and
    // "zz".
    search(picker, QStringLiteral("zz"), 2);
    EXPECT_NE(kit::byKey(picker, QStringLiteral("linked-picker-empty"), true), nullptr);
    EXPECT_EQ(kit::byKey(picker, QStringLiteral("linked-picker-group-clients"), true), nullptr);
}

TEST_F(MailLinksTest, SelectionKeepsItsOrderAcrossSearchesAndKinds)
{
    LinkedEmailPicker* picker = openPicker();
    // This button has no parent, so the test deletes it itself at the end.
    auto* link = new QPushButton;
    picker->setLinkButton(link);
    EXPECT_FALSE(link->isEnabled());
    search(picker, QStringLiteral("cla"), 1);
    // The same id in two kinds: two rows, two ticks; a blank hint shows no line.
    EXPECT_NE(kit::byKey(picker, QStringLiteral("linked-picker-group-clients"), true), nullptr);
    EXPECT_EQ(kit::byKey(picker, QStringLiteral("linked-picker-group-chantiers"), true), nullptr);
    QWidget* document = kit::byKey(picker, QStringLiteral("linked-picker-row-document:7"), true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(kit::byKey(document, QStringLiteral("linked-picker-hint")), nullptr);
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true));
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-document:7"), true));
    // The client came without an app and is expected under "gestion", while the document keeps the
    // "devis" it was sent with.
    EXPECT_EQ(linkKeysOf(picker->selection()), (QStringList{"gestion/client:7", "devis/document:7"}));
    EXPECT_TRUE(link->isEnabled());
    // The rows for "cla" leave the list here, yet their ticks must survive: the selection belongs
    // to the picker and not to the rows on display.
    search(picker, QStringLiteral("mar"), 2);
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-chantier:3"), true));
    EXPECT_EQ(linkKeysOf(picker->selection()), (QStringList{"gestion/client:7", "devis/document:7", "gestion/chantier:3"}));
    EXPECT_EQ(kit::byKey<QLabel>(picker, QStringLiteral("linked-picker-count"))->text(), "3 fiches sélectionnées");
    // Ticked again after an untick, a record goes to the end.
    search(picker, QStringLiteral("cla"), 3);
    EXPECT_TRUE(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true)->property("ticked").toBool());
    // The first click unticks and the second ticks again, so client, document, chantier becomes
    // document, chantier, client.
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true));
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true));
    EXPECT_EQ(linkKeysOf(picker->selection()), (QStringList{"devis/document:7", "gestion/chantier:3", "gestion/client:7"}));
    // A selected record is reduced to these four fields, in this order. The hint "Namur" is left
    // out and the id stays a number, as the server gave it.
    EXPECT_EQ(json::dump(picker->selection().last()), R"({"app":"gestion","type":"client","id":7,"label":"Claire Lambert"})");
    // Each record can only be unticked while its row is listed, so emptying the selection takes
    // these two clicks and then another search for the chantier.
    for (const char* key : {"linked-picker-row-client:7", "linked-picker-row-document:7"})
        kit::click(kit::byKey(picker, QLatin1String(key), true));
    search(picker, QStringLiteral("mar"), 4);
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-chantier:3"), true));
    EXPECT_TRUE(picker->selection().isEmpty());
    EXPECT_FALSE(link->isEnabled());
    // Asks whether the label itself is hidden within the picker, whatever the state of the windows
    // around it.
    EXPECT_FALSE(kit::byKey(picker, QStringLiteral("linked-picker-count"))->isVisibleTo(picker));
    delete link;
}

TEST_F(MailLinksTest, AStaleLookupChangesNothingAndAFailureOffersARetry)
{
    HeldAnswers held;
    backend.on("GET", "/g/mail/linked-targets", held.hold(targetsByQuery()));
    LinkedEmailPicker* picker = openPicker();
    // Sets the text directly, because search() waits for the end of loading and this answer is
    // held back.
    picker->field()->setText(QStringLiteral("cla"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    // The request already held keeps its old answer; only the ones that follow get this handler.
    // The newer search can thus finish before the older one.
    backend.on("GET", "/g/mail/linked-targets", targetsByQuery());
    // The total is 2 since the held request for "cla" counts as well.
    search(picker, QStringLiteral("mar"), 2);
    ASSERT_NE(kit::byKey(picker, QStringLiteral("linked-picker-row-chantier:3"), true), nullptr);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    // The late answer must have been received before the rows are checked, or they would look
    // right merely because nothing had arrived yet.
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle(5);
    EXPECT_NE(kit::byKey(picker, QStringLiteral("linked-picker-row-chantier:3"), true), nullptr);
    EXPECT_EQ(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true), nullptr);

    backend.on("GET", "/g/mail/linked-targets", 500, R"({"message":"panne"})");
    search(picker, QStringLiteral("cla"), 3);
    QWidget* retry = kit::waitForControl(picker, QStringLiteral("linked-picker-retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(kit::byKey<QLabel>(picker, QStringLiteral("linked-picker-error"))->text().startsWith("Recherche indisponible : "));
    backend.on("GET", "/g/mail/linked-targets", targetsByQuery());
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true) != nullptr; }));
    // The four requests are the held "cla", "mar", the failed "cla" and its retry. The retry
    // searches the same text again without the field being touched.
    EXPECT_EQ(count("GET", "/g/mail/linked-targets"), 4);
}

TEST_F(MailLinksTest, RightsDecideWhatLoadsAndShows)
{
    struct Case {
        const char* name;
        bool view, link;
        int lookups, suggestionRequests;
        bool banner, addButton, removeMarks;
    };
    // Viewing alone reads the links and shows them without any control to change them. Linking
    // alone loads nothing at all, and suggestions are asked for only when both rights are present.
    const Case cases[] = {
        {"view without link", true, false, 1, 0, true, false, false},
        {"link without view", false, true, 0, 0, false, false, false},
        {"both", true, true, 1, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per case, so requests from the case before must be forgotten.
        backend.clearRequests();
        MailMessageView* view = openView({.manage = false, .send = false, .organize = false, .view = c.view, .link = c.link});
        // Some cases expect zero requests, which means something only once the traffic has ended.
        ASSERT_TRUE(kit::requestsEnded());
        kit::settle(5);
        EXPECT_EQ(count("GET", "/g/mail/linked-emails/lookup"), c.lookups);
        EXPECT_EQ(count("GET", "/g/mail/linked-suggestions"), c.suggestionRequests);
        EXPECT_EQ(kit::byKey(view, QStringLiteral("mail-links"), true) != nullptr, c.banner);
        EXPECT_EQ(kit::byKey(view, QStringLiteral("mail-links-add"), true) != nullptr, c.addButton);
        EXPECT_EQ(kit::byKey(view, QStringLiteral("mail-link-remove"), true) != nullptr, c.removeMarks);
        if (c.banner)
            EXPECT_EQ(chipTexts(view), (QStringList{"Claire Lambert", "Devis D-2026-012"}));
        if (c.lookups) {
            const RecordedRequest lookup = backend.requests("GET", "/g/mail/linked-emails/lookup").first();
            EXPECT_EQ(linksParam(lookup, "message_id"), "<m101@lambert.test>");
            EXPECT_EQ(linksParam(lookup, "uid"), "101");
        }
        // Suggestions already among the targets are hidden; groups keep their order.
        QStringList suggested;
        for (const Json& s : view->suggestions())
            suggested << json::text(s, "label");
        // Of the four suggestions, client 7 and document 12 are already linked. The remaining
        // client comes before the remaining document, the reverse of the order in the answer.
        EXPECT_EQ(suggested, c.suggestionRequests ? QStringList({"Sophie Lambert", "Facture F-2026-013"}) : QStringList());
        EXPECT_EQ(kit::byKey(view, QStringLiteral("mail-suggestions"), true) != nullptr, c.suggestionRequests > 0);
        stack.reset();
        kit::dropDeleted();
        // Everything must have ended before the next case clears the record, or a late request
        // would be counted in the wrong case.
        ASSERT_TRUE(kit::requestsEnded());
    }
}

// A suggestion's reason is the server's text: its tooltip shows it as
// written, never read as markup that would load a local file.
TEST_F(MailLinksTest, ASuggestionsReasonIsAPlainTooltip)
{
    const QString reason = QStringLiteral("<img src=\"file:///etc/passwd\"> Même expéditeur");
    Json suggestions = Json::parse(kSuggestions);
    // Index 1 among the clients is Sophie Lambert. Client 7 is hidden as already linked and
    // clients come first, so this record becomes mail-suggestion-0.
    suggestions["data"]["clients"][1]["reason"] = json::str(reason);
    backend.on("GET", "/g/mail/linked-suggestions", 200, json::dump(suggestions));
    MailMessageView* view = openView({});
    ASSERT_TRUE(kit::waitUntil([&] { return view->suggestions().size() == 2; }));
    kit::deliverPosted();
    auto* chip = kit::byKey<QPushButton>(view, QStringLiteral("mail-suggestion-0"), true);
    ASSERT_NE(chip, nullptr);
    ASSERT_EQ(chip->text(), "Sophie Lambert");
    const QString tip = chip->toolTip();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    // The two checks work together: the raw tag is absent from the tooltip, yet reading the
    // tooltip as rich text gives back the whole reason, so it was escaped and nothing was cut.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText(), reason);
}

TEST_F(MailLinksTest, UnlinkingOneOfTwoTargetsLeavesTheOther)
{
    int changes = 0;
    MailMessageView* view = openView({}, [&] { ++changes; });
    ASSERT_TRUE(kit::waitUntil([&] { return chipTexts(view).size() == 2 && !view->suggestions().isEmpty(); }));
    // Replaced before the click, because the view reads the links again after the deletion and
    // would otherwise receive both targets once more.
    backend.on("GET", "/g/mail/linked-emails/lookup", 200, kOneTarget);
    QToolButton* remove = kit::byKey<QToolButton>(kit::byKey(view, QStringLiteral("mail-link-chip-0")), QStringLiteral("mail-link-remove"));
    ASSERT_NE(remove, nullptr);
    kit::click(remove);
    // The callback alone is not enough: the view must also have left its busy state before the
    // chips are compared.
    ASSERT_TRUE(kit::waitUntil([&] { return changes == 1 && !view->isBusy(); }));
    EXPECT_EQ(count("DELETE", "/g/mail/linked-emails/40/targets/1"), 1);
    EXPECT_EQ(chipTexts(view), QStringList{"Devis D-2026-012"});
    EXPECT_EQ(snack(), "Fiche déliée.");
    // The client is no longer a target, so it is suggested again.
    ASSERT_TRUE(kit::waitUntil([&] { return view->suggestions().size() == 3; }));
    ASSERT_TRUE(kit::requestsEnded());

    // No link and no failure: "Aucune fiche" with "Lier à…"; a failed load keeps the chips it had.
    backend.on("GET", "/g/mail/linked-emails/lookup", 500, R"({"message":"panne"})");
    view->reload();
    ASSERT_TRUE(kit::waitUntil([&] { return view->linksError().has_value(); }));
    kit::deliverPosted();
    kit::dropDeleted();
    QLabel* failed = kit::byKey<QLabel>(view, QStringLiteral("mail-links-error"), true);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), "Fiches liées indisponibles");
    EXPECT_EQ(failed->toolTip(), *view->linksError());
    // A failed load does not block linking, so the button stays usable beside the error.
    EXPECT_TRUE(kit::byKey(view, QStringLiteral("mail-links-add"), true)->isEnabled());
    backend.on("GET", "/g/mail/linked-emails/lookup", 200, R"({"data":[]})");
    view->reload();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(view, QStringLiteral("mail-links-none"), true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(view, QStringLiteral("mail-links-none"))->text(), "Aucune fiche");
}

TEST_F(MailLinksTest, AnswersForThePreviousMessageAreDropped)
{
    HeldAnswers held;
    // Message 101 has two targets and message 205 has none, so a chip on screen at the end could
    // only come from the message that was left.
    backend.on("GET", "/g/mail/linked-emails/lookup", [&held](const RecordedRequest& request) {
        return FakeResponse::json(200, linksParam(request, "uid") == u"205" ? R"({"data":[]})" : kTwoTargets);
    });
    // Both messages' suggestion requests are held by the same object and released together, after
    // the view has moved on to 205.
    backend.on("GET", "/g/mail/linked-suggestions", held.hold(FakeResponse::json(200, kSuggestions)));
    MailMessageView* view = openView({});
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    QWidget* line = kit::waitForControl(view, QStringLiteral("mail-thread-line-1"));
    ASSERT_NE(line, nullptr);
    kit::click(line);
    // Two held requests, one per message, show that the second message asked for its own
    // suggestions and did not reuse the first request.
    ASSERT_TRUE(kit::waitUntil([&] { return view->shownUid() == "205" && view->message() && held.waiting() == 2; }));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 2; }));
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle(5);
    EXPECT_TRUE(view->links().isEmpty());
    EXPECT_EQ(chipTexts(view), QStringList());
    // All four are shown because message 205 has no target to hide any of them. Had the links of
    // 101 been kept, only two would remain.
    EXPECT_EQ(view->suggestions().size(), 4);
}

TEST_F(MailLinksTest, LinkingAndOrganisingNeverOverlap)
{
    HeldAnswers held;
    // Holding the answer keeps the view busy for as long as the test needs to try other actions.
    backend.on("POST", "/g/mail/linked-emails", held.hold(FakeResponse::json(200, R"({"data":{"id":41}})")));
    int changes = 0;
    MailMessageView* view = openView({}, [&] { ++changes; });
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(view, QStringLiteral("mail-suggestion-0"), true) != nullptr; }));
    kit::click(kit::byKey(view, QStringLiteral("mail-suggestion-0"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(view->isBusy());
    kit::dropDeleted();
    EXPECT_FALSE(kit::byKey(view, QStringLiteral("mail-message-archive"), true)->isEnabled());
    EXPECT_FALSE(kit::byKey(view, QStringLiteral("mail-links-add"), true)->isEnabled());
    // While a link is being written, the remove marks are taken away altogether, whereas archive
    // and add stay in place but disabled.
    EXPECT_EQ(kit::byKey(view, QStringLiteral("mail-link-remove"), true), nullptr);
    // Both clicks fall inside the pending write. The counts after the release show that they were
    // dropped and not queued for later.
    kit::click(kit::byKey(view, QStringLiteral("mail-message-archive"), true));
    kit::click(kit::byKey(view, QStringLiteral("mail-suggestion-1"), true));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return changes == 1 && !view->isBusy(); }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(count("POST", "/g/mail/mailboxes/1/messages/move"), 0);
    EXPECT_EQ(count("POST", "/g/mail/linked-emails"), 1);
    // The mailbox id was the number 1 and is sent as a string. The target id "9" goes out as the
    // suggestion gave it, with "gestion" as its app.
    EXPECT_EQ(json::dump(json::parse(backend.requests("POST", "/g/mail/linked-emails").first().body)),
              R"({"mailbox":"1","folder":"INBOX","uid":"101","targets":[{"app":"gestion","type":"client","id":"9","label":"Sophie Lambert"}]})");
    EXPECT_EQ(snack(), "E-mail lié à la fiche.");
    // The links were read again before the change was told.
    EXPECT_EQ(count("GET", "/g/mail/linked-emails/lookup"), 2);
}

// The message's actions are one press of the kit: a second one meanwhile
// sends nothing, and a move whose answer never came reads the message
// again before any action is offered anew.
TEST_F(MailLinksTest, AMoveWithoutAnswerReadsTheMessageAgainAndNothingElseGoesMeanwhile)
{
    using namespace std::chrono_literals;
    // The message is read only after the one-second limit and a reload, so it must stay on screen
    // longer than those take.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // The move is never answered in time; this limit makes the client give up after one second,
    // which is what leaves the outcome unknown.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers held;
    backend.on("POST", "/g/mail/mailboxes/1/messages/move", held.hold(FakeResponse::json(200, R"({"data":{"ok":true}})")));
    MailMessageView* view = openView({});
    const kit_writes::Watch watch;
    // Taken after the view has loaded, so that the reload can be recognised as exactly one read
    // more.
    const int reads = count("GET", QStringLiteral("/g/mail/mailboxes/1/messages/101"));
    kit::click(kit::byKey(view, QStringLiteral("mail-message-archive"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(view->isBusy());
    kit::click(kit::byKey(view, QStringLiteral("mail-message-archive"), true));
    kit::click(kit::byKey(view, QStringLiteral("mail-message-trash"), true));
    kit::click(kit::byKey(view, QStringLiteral("mail-message-flag"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !view->isBusy(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", QStringLiteral("/g/mail/mailboxes/1/messages/101")) == reads + 1 && view->message(); }));
    // The move may or may not have been carried out by the server, so the text announces neither
    // success nor failure.
    EXPECT_EQ(snack(), outcomeUnknownMessage());
    EXPECT_EQ(held.arrived(), 1);
    EXPECT_EQ(count("POST", "/g/mail/mailboxes/1/messages/flags"), 0);
    EXPECT_EQ(watch.outside(), QStringList());
    // Released only once the view has given up on it, so the held request is answered before the
    // object that holds it leaves scope.
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
}

TEST_F(MailLinksTest, ThePickerLinksWhatWasTicked)
{
    MailMessageView* view = openView({});
    QWidget* add = kit::waitForControl(view, QStringLiteral("mail-links-add"));
    ASSERT_NE(add, nullptr);
    // Cancelled: nothing sent.
    kit::click(add);
    // Searched from the stack, since the dialog is not part of the message view.
    auto* cancel = kit::waitForControl(stack.get(), QStringLiteral("linked-picker-cancel"));
    ASSERT_NE(cancel, nullptr);
    auto* field = kit::byKey<QLineEdit>(stack.get(), QStringLiteral("linked-picker-search"));
    // The search field must take the focus by itself when the dialog opens, so that typing can
    // start at once.
    ASSERT_TRUE(kit::waitUntil([&] { return field->hasFocus(); }));
    kit::click(cancel);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(stack.get(), QStringLiteral("linked-picker-dialog"), true) == nullptr; }));
    EXPECT_EQ(count("POST", "/g/mail/linked-emails"), 0);

    kit::click(kit::waitForControl(view, QStringLiteral("mail-links-add")));
    ASSERT_NE(kit::waitForControl(stack.get(), QStringLiteral("linked-picker-cancel")), nullptr);
    auto* picker = kit::byKey<LinkedEmailPicker>(stack.get(), QStringLiteral("linked-picker"));
    EXPECT_FALSE(kit::byKey(stack.get(), QStringLiteral("linked-picker-link"))->isEnabled());
    // The total is 1 because the cancelled dialog sent no search.
    search(picker, QStringLiteral("cla"), 1);
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true));
    kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-document:7"), true));
    kit::click(kit::byKey(stack.get(), QStringLiteral("linked-picker-link")));
    ASSERT_TRUE(kit::waitUntil([&] { return count("POST", "/g/mail/linked-emails") == 1 && !view->isBusy(); }));
    ASSERT_TRUE(kit::requestsEnded());
    // Targets go out in the order they were ticked, and each id keeps its JSON type: the number 7
    // for the client, the string "7" for the document.
    EXPECT_EQ(json::dump(json::parse(backend.requests("POST", "/g/mail/linked-emails").first().body)["targets"]),
              R"([{"app":"gestion","type":"client","id":7,"label":"Claire Lambert"},{"app":"devis","type":"document","id":"7","label":"Devis D-2026-007"}])");
    EXPECT_EQ(snack(), "E-mail lié à 2 fiches.");
}

TEST_F(MailLinksTest, BannersLightAndDark)
{
    // The images go to the folder named by this variable, or to the system's temporary folder when
    // it is unset or empty.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Applied before the view is built, so its widgets are created under the theme being
        // checked.
        TiskrelTheme::apply(dark);
        MailMessageView* view = openView({});
        // Two suggestions remain only once the links are known as well, so this single wait covers
        // both banners.
        ASSERT_TRUE(kit::waitUntil([&] { return view->suggestions().size() == 2; }));
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/mail-links-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"mail-suggestions", "mail-suggestion-0", "mail-suggestion-1", "mail-links",
                                                            "mail-link-chip-0", "mail-link-chip-1", "mail-links-add"}));
        stack.reset();
        kit::dropDeleted();
        ASSERT_TRUE(kit::requestsEnded());
    }
    // The theme applies to the whole process, so the light one is put back for the tests that run
    // afterwards.
    TiskrelTheme::apply(false);
}

TEST_F(MailLinksTest, PickerLightAndDark)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        MailMessageView* view = openView({});
        kit::click(kit::waitForControl(view, QStringLiteral("mail-links-add")));
        ASSERT_NE(kit::waitForControl(stack.get(), QStringLiteral("linked-picker-cancel")), nullptr);
        auto* picker = kit::byKey<LinkedEmailPicker>(stack.get(), QStringLiteral("linked-picker"));
        // Requests are not cleared between the two rounds, so the dark round expects the second
        // search overall.
        search(picker, QStringLiteral("cla"), dark ? 2 : 1);
        kit::click(kit::byKey(picker, QStringLiteral("linked-picker-row-client:7"), true));
        kit::settle(5);
        // The content keeps its whole 540 by 380 inside the dialog's body.
        EXPECT_EQ(picker->size(), QSize(LinkedEmailPicker::kWidth, LinkedEmailPicker::kHeight));
        // The picker's direct parent is the area that shows it; were that area lower than the
        // picker, part of the content would be out of sight.
        QWidget* viewport = picker->parentWidget();
        ASSERT_NE(viewport, nullptr);
        EXPECT_GE(viewport->height(), LinkedEmailPicker::kHeight);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/linked-picker-%1.png").arg(dark ? "dark" : "light")));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"linked-picker-search", "linked-picker-group-clients", "linked-picker-row-client:7",
                                                            "linked-picker-count", "linked-picker-cancel", "linked-picker-link"}));
        // The dialog is closed through its own button and seen to be gone before the stack under
        // it is destroyed.
        kit::click(kit::byKey(stack.get(), QStringLiteral("linked-picker-cancel")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(stack.get(), QStringLiteral("linked-picker-dialog"), true) == nullptr; }));
        stack.reset();
        kit::dropDeleted();
        ASSERT_TRUE(kit::requestsEnded());
    }
    TiskrelTheme::apply(false);
}
