/*
 * Drives the linked e-mails section as a user would, inside a real page stack, with a fake backend
 * answering its requests. The fixture registers default answers, and a test replaces a route
 * before the step that needs another one. From there a test opens the section, waits for its
 * rights and list, finds controls by key and clicks them, then checks both the screen and the
 * recorded requests. Tests that open several sections in a loop must destroy the stack and clear
 * the request log between rounds, because the helpers count requests from zero.
 */
#include "communication/communication_pages.h"
#include "communication/mail/linked_emails_section.h"
#include "communication/mail/mail_compose_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/widgets/large_text_view.h"
#include "core/widgets/safe_html_view.h"
#include "service_test_kit.h"
#include "support/fake_plugins.h"
#include "support/test_write.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// A tooltip as the toolkit shows it: rich text when it looks like markup.
QString tipRead(const QString& tip) { return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip; }
} // namespace

namespace {

// Builds the answer of the access route from short words: {"view", "link"} gives the permissions
// gestion.messages.mail.view and gestion.messages.mail.link for the one application
// tiskrel-gestion.
QByteArray sectionAccess(const QStringList& words)
{
    QStringList permissions;
    for (const QString& word : words)
        permissions << QStringLiteral("\"gestion.messages.mail.%1\"").arg(word);
    return R"({"data":{"applications":{"tiskrel-gestion":{"authorized":true,"permissions":[)" + permissions.join(u',').toUtf8() + "]}}}}";
}

// Three e-mails, each with its own gaps. The first has padded text, unusable recipients (a blank
// one and a bare string) and attachment names with folders, a backslash, a control character, a
// leading dot or no name at all. The second has a text id, an empty subject and a date that cannot
// be read. The third has no sender data. In this raw string the backslashes are left for the JSON
// parser, so "a\\b" is read as a\b.
const QByteArray kSectionList = R"({"data":[
  {"id":40,"subject":"  Devis châssis  ","from":{"name":"Sophie Lambert","email":"sophie@lambert.test"},
   "to":[{"name":"Accueil","email":"accueil@dupont.test"},{"email":"jean@martin.test"},{"name":"  ","email":""},"x"],
   "date":"2026-03-03T08:05:00Z","mailbox":{"label":"Accueil"},
   "attachments":[{"id":7,"name":"../../x"},{"id":8,"name":"a\\b"},{"id":9,"name":"a\u0001b.pdf"},{"id":10,"name":".cache"},{"id":11}],
   "linked_by":{"name":"Marie Dupont"},"linked_at":"2026-03-04T09:00:00Z"},
  {"id":"41","subject":"","from":{"email":"jean@martin.test"},"to":[],"date":"pas une date","partial":true},
  {"id":42,"subject":"Sans expéditeur","from":{},"attachments":[]}]})";

// Details of e-mail 40: a remote picture and a script that must not take effect, the truncated
// flag, and two skipped attachments of which the second has no name.
const QByteArray kSectionDetails = R"({"data":{"html":"<p>Bonjour <b>Claire</b></p><img src=\"https://images.example.test/logo.png\"><script>alert(1)</script>",
  "body":"Bonjour","body_truncated":true,"skipped_attachments":[{"name":"film.mp4"},{}]}})";

// Gives the first value of that name, or an empty string when the request lacks it, so a missing
// parameter fails a comparison instead of stopping the test.
QString sectionParam(const RecordedRequest& request, const char* key)
{
    for (const auto& [name, value] : request.params)
        if (name == QLatin1String(key))
            return value;
    return {};
}

class LinkedEmailsSectionTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        // Two bases on the same fake server: the mail routes live below /g/, the rights are asked
        // at /access under the root.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nTISKREL_SERVER_API_URL=%1/\n").arg(backend.baseUrl()));
        backend.on("GET", "/access", 200, sectionAccess({"view", "send", "link"}));
        backend.on("GET", "/g/mail/linked-emails", 200, kSectionList);
        backend.on("GET", "/g/mail/linked-emails/40", 200, kSectionDetails);
        // This one fails by default, so opening row 1 shows the error state.
        backend.on("GET", "/g/mail/linked-emails/41", 500, R"({"message":"Copie illisible"})");
        backend.on("GET", "/g/mail/linked-emails/42", 200, R"({"data":{"body":"Texte seul"}})");
        // The star stands for the attachment id, so each download gets the same small PDF.
        backend.on("GET", "/g/mail/linked-emails/40/attachments/*", [](const RecordedRequest&) {
            FakeResponse answer;
            answer.contentType = "application/pdf";
            answer.body = "%PDF-1.4\n";
            return answer;
        });
        backend.on("POST", "/g/mail/linked-emails/40/attachments/*", 200, R"({"message":"Plan ajouté au document."})");
        backend.on("GET", "/g/mail/mailboxes", 200, R"({"data":[{"id":1,"label":"Accueil","email":"accueil@dupont.test"}]})");
        backend.on("GET", "/g/mail/linked-recipient", 200, R"({"data":{"email":"claire@lambert.test"}})");
        // The draft comes back empty, so a recipient seen in the To field has its source in
        // linked-recipient.
        backend.on("POST", "/g/mail/mailboxes/*", 200, R"({"data":{"to":[],"subject":"","body":""}})");
    }
    void TearDown() override
    {
        // The widgets go first, then the deletions Qt had put off, and the base is torn down last,
        // when no page is left to use what it provides.
        stack.reset();
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }

    // Puts a section on a fresh stack and returns at once, before any answer has come. The pointer
    // is good until the stack is reset or replaced by another open(). Callers that need the rows
    // use openLoaded().
    LinkedEmailsSection* open(QString type = QStringLiteral("document"), bool canCopy = true, std::function<void()> copied = {},
                              int height = 900)
    {
        stack = std::make_unique<TiskrelPageStack>();
        auto* root = new QWidget;
        auto* column = new QVBoxLayout(root);
        auto* section = new LinkedEmailsSection(type, QStringLiteral("doc-7"), QStringLiteral("E-mails"), false, canCopy, std::move(copied));
        column->addWidget(section);
        column->addStretch(1);
        stack->setRoot(root);
        stack->resize(760, height);
        stack->show();
        return section;
    }
    LinkedEmailsSection* openLoaded(QString type = QStringLiteral("document"), bool canCopy = true, std::function<void()> copied = {})
    {
        LinkedEmailsSection* section = open(type, canCopy, std::move(copied));
        // The access count must be exactly 1, so a test that opens a second section has to clear
        // the log first or this wait times out. EXPECT is used because ASSERT cannot leave a
        // function that returns a value.
        EXPECT_TRUE(kit::waitUntil([&] { return section->emails().has_value() && count("GET", "/access") == 1; }));
        // Lets pending layout and deferred deletions finish, so that the rows found afterwards are
        // the ones that stay.
        kit::settle();
        kit::dropDeleted();
        return section;
    }
    // Looked up by position at each call, not kept: a reload makes new rows and an old pointer
    // would dangle.
    LinkedEmailTile* row(LinkedEmailsSection* section, int k) const
    {
        return kit::byKey<LinkedEmailTile>(section, QStringLiteral("linked-email-%1").arg(k));
    }
    void toggle(LinkedEmailsSection* section, int k) const
    {
        kit::click(kit::waitForControl(row(section, k), QStringLiteral("linked-email-toggle")));
    }
    QPushButton* write(LinkedEmailsSection* section) const
    {
        return kit::byKey<QPushButton>(section, QStringLiteral("linked-emails-write"));
    }
    // The path is matched whole: requests for /g/mail/linked-emails/40 do not add to the count of
    // the list.
    int count(const char* method, const QString& path) const { return backend.count(QLatin1String(method), path); }
    // Empty when there is no stack or no bar, so "no message" can be compared like any text.
    QString snack() const
    {
        auto* bar = stack ? stack->findChild<TiskrelSnackBar*>() : nullptr;
        return bar ? bar->text() : QString();
    }

    std::unique_ptr<TiskrelPageStack> stack;
};

} // namespace

TEST_F(LinkedEmailsSectionTest, RightsDecideWhatShowsAndWhatIsAsked)
{
    struct Case {
        const char* name;
        int status;
        QByteArray access;
        bool hidden;
        bool writes;
    };
    // Without the view right the section hides and asks for no list. Writing needs more: view and
    // send without link show the list but no button. An answer that is not JSON still lets the
    // list be asked, yet never offers writing.
    const QList<Case> cases{
        {"no view right", 200, sectionAccess({"send", "link"}), true, false},
        {"view without link", 200, sectionAccess({"view", "send"}), false, false},
        {"view, send and link", 200, sectionAccess({"view", "send", "link"}), false, true},
        {"rights unreadable", 200, "pas du JSON", false, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        backend.clearRequests();
        backend.on("GET", "/access", entry.status, entry.access);
        LinkedEmailsSection* section = open();
        // Either outcome ends the wait: the section hid itself or its list arrived.
        ASSERT_TRUE(kit::waitUntil([&] { return count("GET", "/access") == 1 && (section->hiddenByRights() || section->emails()); }));
        // A list request sent late would otherwise escape the count of 0 expected below for the
        // hidden case.
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(section->hiddenByRights(), entry.hidden);
        EXPECT_EQ(section->isVisible(), !entry.hidden);
        EXPECT_EQ(count("GET", "/g/mail/linked-emails"), entry.hidden ? 0 : 1);
        EXPECT_EQ(write(section)->isVisible(), entry.writes);
        if (!entry.hidden) {
            EXPECT_EQ(kit::byKey<QLabel>(section, QStringLiteral("linked-emails-count"))->text(), "3");
            const RecordedRequest list = backend.requests("GET", "/g/mail/linked-emails").first();
            // The three parameters are joined to be compared at once: gestion + document + doc-7.
            EXPECT_EQ(sectionParam(list, "app") + sectionParam(list, "type") + sectionParam(list, "id"), "gestiondocumentdoc-7");
        }
        // The old section must be gone before the next round changes the rights, or its requests
        // could be counted there.
        stack.reset();
        kit::dropDeleted();
    }
}

TEST_F(LinkedEmailsSectionTest, BeforeTheRightsComeNothingIsListedNorWritten)
{
    HeldAnswers held;
    // The answer is kept back until release(), which holds the section in its waiting state long
    // enough to look at it.
    backend.on("GET", "/access", held.hold(FakeResponse::json(200, sectionAccess({"view", "send", "link"}))));
    LinkedEmailsSection* section = open();
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(kit::byKey(section, QStringLiteral("linked-emails-progress"), true));
    EXPECT_FALSE(write(section)->isVisible());
    // The list request waits for the rights; it is not sent alongside them.
    EXPECT_EQ(count("GET", "/g/mail/linked-emails"), 0);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return section->emails().has_value(); }));
    EXPECT_TRUE(write(section)->isVisible());
}

TEST_F(LinkedEmailsSectionTest, RowsSayWhoWroteToWhomAndWhatIsMissing)
{
    // The trimmed name comes first, then the address when the name is blank, then a fixed text
    // when there is neither.
    EXPECT_EQ(LinkedEmailTile::senderOf(Json::parse(R"({"from":{"name":"  Sophie ","email":"s@x.be"}})")), "Sophie");
    EXPECT_EQ(LinkedEmailTile::senderOf(Json::parse(R"({"from":{"name":" ","email":"jean@martin.test"}})")), "jean@martin.test");
    EXPECT_EQ(LinkedEmailTile::senderOf(Json::parse(R"({"from":null})")), "Expéditeur inconnu");
    LinkedEmailsSection* section = openLoaded();
    const auto text = [&](int k, const char* key) {
        if (auto* body = kit::byKey<LargeTextView>(row(section, k), QLatin1String(key)))
            return body->shownText();
        auto* label = kit::byKey<QLabel>(row(section, k), QLatin1String(key));
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(text(0, "linked-email-subject"), "Devis châssis");
    // Four entries in, two names out: the name is preferred to the address, the blank recipient
    // and the bare string "x" are dropped.
    EXPECT_EQ(text(0, "linked-email-people"), "Sophie Lambert → Accueil, jean@martin.test");
    EXPECT_EQ(text(0, "linked-email-meta"), "03/03/2026 · Accueil");
    EXPECT_EQ(text(0, "linked-email-attachments"), "5");
    EXPECT_EQ(text(0, "linked-email-badge"), "S");
    EXPECT_EQ(text(1, "linked-email-subject"), "(sans objet)");
    EXPECT_EQ(text(1, "linked-email-badge"), "J");
    // With nobody in "to" the arrow goes too.
    EXPECT_EQ(text(1, "linked-email-people"), "jean@martin.test");
    // Neither a readable date nor a mailbox: a single dash stands for the whole line.
    EXPECT_EQ(text(1, "linked-email-meta"), "—");
    EXPECT_EQ(text(1, "linked-email-partial"), "Copie partielle");
    EXPECT_EQ(text(1, "linked-email-attachments"), "<none>");
    // The letter comes from the fallback "Expéditeur inconnu", as the sender object is empty.
    EXPECT_EQ(text(2, "linked-email-badge"), "E");
    EXPECT_EQ(text(2, "linked-email-partial"), "<none>");

    toggle(section, 0);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 0), QStringLiteral("linked-email-html"), true) != nullptr; }));
    auto* html = kit::byKey<SafeHtmlView>(row(section, 0), QStringLiteral("linked-email-html"));
    // The HTML is prepared after the view appears; read earlier, the document could still be empty
    // and the script check would prove nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return !html->isPreparing(); }));
    EXPECT_FALSE(html->document()->isEmpty());
    EXPECT_FALSE(html->toHtml().contains(QStringLiteral("alert")));
    EXPECT_EQ(html->cornerRadius(), 10);
    EXPECT_EQ(text(0, "linked-email-to"), "À : Accueil, jean@martin.test");
    EXPECT_EQ(text(0, "linked-email-truncated"), "Message long : seul le début est conservé dans la copie.");
    // The skipped attachment without a name is given as "pièce jointe".
    EXPECT_EQ(text(0, "linked-email-skipped"), "Écarté de la copie : film.mp4, pièce jointe.");
    EXPECT_EQ(text(0, "linked-email-linked-by"), "Lié par Marie Dupont le 04/03/2026.");
    // The chips name the attachments as a download saves them: no path, no control character.
    const QStringList shown{"x", "b", "a_b.pdf", "cache", "piece-jointe"};
    // In order: ../../x keeps its last segment x, a\b is cut at the backslash to b, the control
    // character becomes an underscore, .cache loses its dot, and the attachment without a name
    // gets the fallback.
    for (int k = 0; k < int(shown.size()); ++k) {
        auto* chip = kit::byKey<QPushButton>(row(section, 0), QStringLiteral("linked-email-download-%1").arg(k));
        ASSERT_TRUE(chip) << k;
        EXPECT_EQ(chip->text(), shown[k]);
        // The tooltip may be stored as rich text, so it is reduced to plain text before comparing.
        EXPECT_EQ(tipRead(chip->toolTip()), QStringLiteral("Télécharger ") + shown[k]);
    }
    // Nothing remote was fetched for the picture of the body.
    const QList<RecordedRequest> all = backend.requests();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const RecordedRequest& r) { return r.path.contains(u"logo"); }), 0);

    // Row 2 has no html in its details, so the plain text body is shown instead.
    toggle(section, 2);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 2), QStringLiteral("linked-email-body"), true) != nullptr; }));
    EXPECT_EQ(text(2, "linked-email-body"), "Texte seul");
    EXPECT_EQ(text(2, "linked-email-linked-by"), "Lié par un collaborateur le —.");
}

TEST_F(LinkedEmailsSectionTest, EachEmailsDetailsAreAskedOnceAndAFailureStays)
{
    // The list fails first: "Réessayer" loads it again.
    backend.on("GET", "/g/mail/linked-emails", 500, R"({"message":"Base indisponible"})");
    LinkedEmailsSection* section = open();
    ASSERT_TRUE(kit::waitUntil([&] { return section->loadError().has_value(); }));
    // The section's own sentence comes first, then the message of the server.
    EXPECT_EQ(kit::byKey<QLabel>(section, QStringLiteral("linked-emails-error"))->text(),
              "Les e-mails liés sont momentanément indisponibles : Base indisponible");
    backend.on("GET", "/g/mail/linked-emails", 200, kSectionList);
    kit::click(kit::byKey(section, QStringLiteral("linked-emails-retry")));
    ASSERT_TRUE(kit::waitUntil([&] { return section->emails().has_value(); }));
    kit::settle();
    kit::dropDeleted();

    // Three clicks open, close and open again, so both rows end open. The second opening must
    // reuse the first request, even while its answer is still on the way.
    for (int k : {0, 1}) {
        toggle(section, k);
        toggle(section, k);
        toggle(section, k);
    }
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 1), QStringLiteral("linked-email-failed"), true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(row(section, 1), QStringLiteral("linked-email-failed"))->text(),
              "L’e-mail n’a pas pu être chargé. Copie illisible");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 0), QStringLiteral("linked-email-html"), true) != nullptr; }));

    // Rows made anew by a reload take the requests already made.
    section->reload();
    // Three lists: the failed one, the retry and this reload.
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", "/g/mail/linked-emails") == 3 && section->emails().has_value(); }));
    kit::settle();
    kit::dropDeleted();
    toggle(section, 0);
    toggle(section, 1);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 1), QStringLiteral("linked-email-failed"), true) != nullptr; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 0), QStringLiteral("linked-email-html"), true) != nullptr; }));
    // Opened twice before the reload and once after it, still one request each. That holds for 41
    // too: its failure is kept and not asked again.
    EXPECT_EQ(count("GET", "/g/mail/linked-emails/40"), 1);
    EXPECT_EQ(count("GET", "/g/mail/linked-emails/41"), 1);
    // Row 2 was never opened, and details are asked only on opening.
    EXPECT_EQ(count("GET", "/g/mail/linked-emails/42"), 0);
}

TEST_F(LinkedEmailsSectionTest, TheCopyChipIsOnlyForADocumentThatAllowsIt)
{
    struct Case {
        const char* type;
        bool canCopy;
        bool offered;
    };
    // Both conditions must hold: the target is a document and the caller allows copying. The last
    // two rows allow it for other types and still get no chip.
    for (const Case& entry : QList<Case>{{"document", true, true}, {"document", false, false}, {"chantier", true, false}, {"client", true, false}}) {
        SCOPED_TRACE(std::string(entry.type) + (entry.canCopy ? " may copy" : " may not copy"));
        int copied = 0;
        // The callback refers to the local counter; the stack is reset at the end of the round,
        // before the counter goes out of scope.
        LinkedEmailsSection* section = openLoaded(QString::fromLatin1(entry.type), entry.canCopy, [&] { ++copied; });
        toggle(section, 0);
        // The download chip shows that the attachments are drawn, so a missing copy chip means
        // "not offered" and not "not there yet".
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 0), QStringLiteral("linked-email-download-0"), true) != nullptr; }));
        auto* copy = kit::byKey<QPushButton>(row(section, 0), QStringLiteral("linked-email-copy-0"));
        EXPECT_EQ(copy != nullptr, entry.offered);
        if (copy) {
            EXPECT_EQ(tipRead(copy->toolTip()), "Copier x dans les pièces jointes du document");
            kit::click(copy);
            // Checked right after the click, without waiting: the busy state is set at once, and
            // that is what turns the second tap away.
            EXPECT_TRUE(section->isCopying());
            EXPECT_FALSE(copy->isEnabled());
            // A second tap while the first runs sends nothing more.
            section->_copy(QStringLiteral("40"), Json::parse(R"({"id":8})"));
            // The callback runs once, for the copy that was sent.
            ASSERT_TRUE(kit::waitUntil([&] { return !section->isCopying() && copied == 1; }));
            EXPECT_TRUE(copy->isEnabled());
            EXPECT_EQ(snack(), "Plan ajouté au document.");
            ASSERT_EQ(count("POST", "/g/mail/linked-emails/40/attachments/7/copy"), 1);
            EXPECT_EQ(count("POST", "/g/mail/linked-emails/40/attachments/8/copy"), 0);
            // Parsed and written again, so spacing in the sent body does not matter. The target is
            // the record the section was opened for.
            EXPECT_EQ(json::dump(json::parse(backend.requests("POST", "/g/mail/linked-emails/40/attachments/7/copy").first().body)),
                      R"({"target":{"app":"gestion","type":"document","id":"doc-7"}})");
        }
        stack.reset();
        kit::dropDeleted();
        // The next openLoaded() waits for an access count of 1, which leftovers from this round
        // would spoil.
        backend.clearRequests();
    }
}

TEST_F(LinkedEmailsSectionTest, DownloadsProposeSafeNamesAndWriteOnlyWhereTheDialogSays)
{
    FakePlugins plugins;
    QTemporaryDir dir;
    LinkedEmailsSection* section = openLoaded();
    toggle(section, 0);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 0), QStringLiteral("linked-email-download-4"), true) != nullptr; }));
    // Every dialog cancelled but the last: nothing is written without it.
    plugins.savePathAnswers = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, dir.filePath(QStringLiteral("choisi.pdf"))};
    // One click at a time, each waiting for its dialog, so that the fifth answer, the only real
    // path, goes to the fifth attachment.
    for (int k = 0; k < 5; ++k) {
        kit::click(kit::byKey(row(section, 0), QStringLiteral("linked-email-download-%1").arg(k)));
        ASSERT_TRUE(kit::waitUntil([&] { return plugins.suggestedSaveNames.size() == k + 1; }));
    }
    ASSERT_TRUE(kit::waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("choisi.pdf"))); }));
    EXPECT_EQ(plugins.suggestedSaveNames, QStringList({"x", "b", "a_b.pdf", "cache", "piece-jointe"}));
    // The folder holds the chosen file alone; the four cancelled downloads left nothing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"choisi.pdf"}));
    // Asked although its dialog was cancelled: the content is fetched before the place to save it
    // is chosen.
    EXPECT_EQ(count("GET", "/g/mail/linked-emails/40/attachments/7"), 1);
    EXPECT_EQ(count("GET", "/g/mail/linked-emails/40/attachments/11"), 1);
    EXPECT_EQ(LinkedEmailsSection::savedNameOf(QStringLiteral("  ")), "piece-jointe");
    // Nothing usable remains of "../..", and the result is an underscore rather than a name that
    // climbs folders.
    EXPECT_EQ(LinkedEmailsSection::savedNameOf(QStringLiteral("../..")), "_");
    // A failed download says why.
    backend.on("GET", "/g/mail/linked-emails/40/attachments/*", 404, R"({"message":"Pièce jointe introuvable."})");
    kit::click(kit::byKey(row(section, 0), QStringLiteral("linked-email-download-0")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == "Pièce jointe introuvable."; }));
    // Still five: a failed download stops before the dialog.
    EXPECT_EQ(plugins.suggestedSaveNames.size(), 5);
}

TEST_F(LinkedEmailsSectionTest, WritingOpensTheComposePageForTheRecord)
{
    // One mailbox: the compose page at once, for the proposed recipient.
    LinkedEmailsSection* section = openLoaded(QStringLiteral("chantier"));
    kit::click(write(section));
    // The click first asks for the mailboxes, so the page comes up later and has to be waited for.
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<MailComposePage*>(stack->top()) != nullptr; }));
    auto* page = qobject_cast<MailComposePage*>(stack->top());
    // Writing lasts until the page closes, and the disabled button keeps a second page from being
    // opened meanwhile.
    EXPECT_TRUE(section->isWriting());
    EXPECT_FALSE(write(section)->isEnabled());
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->text(), "claire@lambert.test");
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Lié à : cette fiche — l’e-mail envoyé y sera lié.")));
    const RecordedRequest recipient = backend.requests("GET", "/g/mail/linked-recipient").first();
    // The recipient is asked for the type and id of the section's own record.
    EXPECT_EQ(sectionParam(recipient, "type") + u'/' + sectionParam(recipient, "id"), "chantier/doc-7");
    EXPECT_EQ(kit::byKey<QLabel>(page, QStringLiteral("mail-compose-from"))->text(), "De : Accueil <accueil@dupont.test>");
    // An invalid QVariant is the result of a page left without sending.
    closePageWithResult(page, QVariant());
    ASSERT_TRUE(kit::waitUntil([&] { return !section->isWriting(); }));
    EXPECT_TRUE(write(section)->isEnabled());

    // Two mailboxes: the choice first; dismissed, nothing opens. A recipient
    // that cannot be read leaves the To field empty.
    backend.on("GET", "/g/mail/mailboxes", 200, R"({"data":[{"id":1,"label":"Accueil","email":"accueil@dupont.test"},
      {"id":"2","label":"","email":"factures@dupont.test"}]})");
    // The failure must not block writing: further down the page still opens, with an empty To
    // field.
    backend.on("GET", "/g/mail/linked-recipient", 500, "");
    kit::click(write(section));
    // The keys count from 0, so this is the second mailbox, the one with id "2".
    ASSERT_NE(kit::waitForControl(stack.get(), QStringLiteral("linked-mailbox-1")), nullptr);
    // With an empty label the choice shows the address.
    EXPECT_TRUE(kit::byText(stack.get(), QStringLiteral("factures@dupont.test")));
    kit::click(kit::byKey(stack.get(), QStringLiteral("focus-close")));
    ASSERT_TRUE(kit::waitUntil([&] { return !section->isWriting(); }));
    // Only the root is left: the choice is closed and no compose page was pushed.
    EXPECT_EQ(stack->count(), 1);
    EXPECT_TRUE(write(section)->isEnabled());
    kit::click(write(section));
    kit::click(kit::waitForControl(stack.get(), QStringLiteral("linked-mailbox-1")));
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<MailComposePage*>(stack->top()) != nullptr; }));
    page = qobject_cast<MailComposePage*>(stack->top());
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("mail-compose-to"))->text(), "");
    // The empty label leaves two spaces before the address.
    EXPECT_EQ(kit::byKey<QLabel>(page, QStringLiteral("mail-compose-from"))->text(), "De :  <factures@dupont.test>");
    closePageWithResult(page, QVariant());
    ASSERT_TRUE(kit::waitUntil([&] { return !section->isWriting(); }));

    // No mailbox at all.
    backend.on("GET", "/g/mail/mailboxes", 200, R"({"data":[]})");
    kit::click(write(section));
    ASSERT_TRUE(kit::waitUntil([&] { return !section->isWriting(); }));
    // Without a mailbox the section says where to set one up, opens nothing and is ready to be
    // clicked again.
    EXPECT_EQ(snack(), "Aucune boîte mail accessible : réglez une boîte dans Communication.");
    EXPECT_EQ(stack->count(), 1);
}

TEST_F(LinkedEmailsSectionTest, TheComposeResultDecidesTheMessageAndTheReload)
{
    // The number of lists counts the first load, so 2 means one reload after the page closed and 1
    // means none.
    struct Case {
        const char* name;
        QVariant result;
        QString snack;
        int lists;
    };
    // Three results, not two: true is sent and linked, false is sent but not linked, and an
    // invalid QVariant is nothing sent. The second reloads without a message from the section, the
    // third does neither.
    const QList<Case> cases{
        {"sent and linked", QVariant(true), QStringLiteral("E-mail envoyé et lié à la fiche."), 2},
        {"sent, not linked", QVariant(false), QString(), 2},
        {"left unsent", QVariant(), QString(), 1},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        LinkedEmailsSection* section = openLoaded();
        kit::click(write(section));
        ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<MailComposePage*>(stack->top()) != nullptr; }));
        auto* page = qobject_cast<MailComposePage*>(stack->top());
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        closePageWithResult(page, entry.result);
        ASSERT_TRUE(kit::waitUntil([&] { return !section->isWriting(); }));
        // The reload starts when the page closes; waiting for the requests to end catches a wanted
        // one and would reveal an unwanted one.
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(snack(), entry.snack);
        EXPECT_EQ(count("GET", "/g/mail/linked-emails"), entry.lists);
        EXPECT_TRUE(section->emails().has_value());
        stack.reset();
        kit::dropDeleted();
        backend.clearRequests();
    }
}

TEST_F(LinkedEmailsSectionTest, TheRegistryMakesItFromItsArguments)
{
    // The registry can only make the section once the communication pages are registered.
    registerCommunicationPages();
    int copied = 0;
    // The arguments go by name as QVariant values; the callback has to be wrapped as exactly
    // std::function<void()>, or it cannot be taken out again with that type.
    const PageArgs args{{QStringLiteral("targetType"), QStringLiteral("document")},
                        {QStringLiteral("targetId"), QStringLiteral("doc-7")},
                        {QStringLiteral("title"), QStringLiteral("E-mails")},
                        {QStringLiteral("flat"), false},
                        {QStringLiteral("canCopyAttachments"), true},
                        {QStringLiteral("onAttachmentCopied"), QVariant::fromValue(std::function<void()>([&] { ++copied; }))}};
    // The widget has no parent here, so the pointer owns it.
    std::unique_ptr<QWidget> made(PageRegistry::createWidget(QStringLiteral("LinkedEmailsSection"), args));
    auto* section = qobject_cast<LinkedEmailsSection*>(made.get());
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->offersCopy());
    ASSERT_TRUE(kit::waitUntil([&] { return section->emails().has_value(); }));
    // Calls the copy directly, as this widget is never shown and has no chip to click. The counter
    // shows that the callback survived the trip through the arguments.
    section->_copy(QStringLiteral("40"), Json::parse(R"({"id":7})"));
    ASSERT_TRUE(kit::waitUntil([&] { return copied == 1; }));
    made.reset();
    kit::dropDeleted();
}

TEST_F(LinkedEmailsSectionTest, SectionLightAndDark)
{
    // The pictures go to the folder named by this variable, or to the temporary folder when it is
    // unset or empty.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the section is made, so its widgets are built with the colours of that theme.
        TiskrelTheme::apply(dark);
        LinkedEmailsSection* section = openLoaded();
        toggle(section, 0);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(row(section, 0), QStringLiteral("linked-email-html"), true) != nullptr; }));
        kit::settle(5);
        // save() gives false when the picture cannot be written, so a wrong folder fails the test.
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/linked-emails-%1.png").arg(dark ? "dark" : "light")));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"linked-emails-title", "linked-emails-write", "linked-emails-notice", "linked-email-html",
                                                            "linked-email-download-0", "linked-email-copy-0", "linked-email-linked-by"}));
        stack.reset();
        kit::dropDeleted();
        // A request still running would otherwise land in the next round's log after it was
        // cleared.
        ASSERT_TRUE(kit::requestsEnded());
        backend.clearRequests();
    }
    // The theme belongs to the process, not to the stack, so the light one is put back for the
    // tests that follow.
    TiskrelTheme::apply(false);
}
