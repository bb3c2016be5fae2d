/*
 * Drives the office page of a survey against a fake HTTP backend and checks both the widgets it
 * shows and the requests it sends. Each test registers its routes first, because the page reads
 * the survey once it is opened, then waits for the load before pressing buttons found by object
 * name. Canned JSON flows from the backend into the page; typed text flows back through form
 * dialogs into request bodies that are compared as parsed JSON. The fixture holds the backend, the
 * file dialog answers, the held answers and the page stack that the tests share. Counts of
 * requests are taken once traffic has ended, so that "nothing was sent" is a real result.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/picture_import.h"
#include "core/widgets/workspace_form.h"
#include "devis/pv_design_page.h"
#include "devis/survey_answer_editor.h"
#include "devis/survey_office_page.h"
#include "devis/survey_photo_viewer.h"
#include "products/models/product_models.h"
#include "settings/raw_capture_server.h"
#include "support/busboy_parts.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The odd values are deliberate cases: answer 11 is wrapped in an object and tied to question q1,
// answer 12 has no question, photo "23" has a text id and no name, work 42 has "is_option" as
// text, and one quantity is the text "12.5". Tests also derive variants by replacing exact pieces
// such as "manage":true, so spacing and key order here must stay in step with those replacements.
const char* kOfficeSurvey = R"j({"data":{"id":7,"title":"Relevé Dupont","type":{"key":"conformite"},"general_notes":"Toit plat",
  "answers":[{"id":11,"question_key":"surface","survey_template_question_id":"q1","value":{"value":3,"unit":"m"}},
             {"id":12,"question_key":"orphelin","value":"x"}],
  "photos":[{"id":21,"caption":"Façade"},{"id":22,"original_name":"toit.png"},{"id":"23"}],
  "template_version":{"sections":[{"questions":[{"id":"q1","key":"surface","label":{"fr":"Surface"}}]}]},
  "rooms":[{"id":31,"custom_name":"Cuisine","works":[{"id":41,"title":"Prises","description":"Remplacer","is_option":true},
           {"id":42,"title":"Câbles","is_option":"1"}],"equipment":[{"id":51,"designation":"Four","quantity":2},{"id":52,"designation":"Gaine","quantity":"12.5"}]}]},
  "capabilities":{"manage":true},"totals":{"sale_minor":123456}})j";
// The selected brand, 9, is second in the list, so a form that merely took the first entry would
// be caught. The error text comes with a successful answer and is expected on the preparation tab.
const char* kOfficePreparation = R"({"data":{"equipment_types":[{"id":"t-1","name":{"fr":"Prise"}}],
  "product_brands":[{"id":8,"name":"Niko"},{"id":9,"name":"Legrand"}],"selected_product_brand_id":9,
  "product_catalog_error":"Catalogue produits indisponible."}})";

// Amounts ending in "_minor" are hundredths: 1250 is shown as 12,50 €. Work 42 has neither
// materials nor labours and room 32 has no name, which exercise the empty defaults. The totals
// include a text, "note", that must not be listed. The pricing test replaces the word IMAGE with
// an address on the fake backend.
const char* kPricedSurvey = R"j({"data":{"id":8,"title":"Relevé chiffré","finalized_at":"2026-12-01T10:00:00","quoted_at":"2026-12-02",
  "rooms":[{"id":31,"custom_name":"Cuisine","works":[
     {"id":41,"title":"Prises","materials":[{"id":61,"designation":"Câble","quantity":2,"unit_price_minor":1250,"purchase_price_minor":805,
       "discount_percent":null,"image_url":"IMAGE"}],"labours":[{"id":71,"trade_id":3,"trade_label":"Électricien","hours":2.5,"hourly_rate_minor":4550}]},
     {"id":42,"title":"Éclairage"}]},
   {"id":32,"works":[{"id":43,"title":"Tableau"}]}]},
  "capabilities":{"manage":true},"totals":{"purchase_minor":1610,"note":"à revoir","hours":2.5,"total_minor":13880}})j";
// Two errors are needed to check that the texts appear one after the other, and two trades so that
// a form can be moved from its preselected trade, 3, to 4.
const char* kReferences = R"({"data":{"errors":["Tarifs du fournisseur anciens.","Catalogue B hors ligne."],
  "suppliers":[{"id":5,"name":"Rexel"}],"trades":[{"id":3,"label":"Électricien","hourly_rate_minor":4550},{"id":4,"label":"Plombier","hourly_rate_minor":5000}]}})";

// Fixture shared by all the tests: GoogleTest builds a new one for each test, so routes, recorded
// requests and open pages do not carry over. The application config and the page registry are
// reached through static calls and do outlive it, which is why TearDown clears what was put there.
class SurveyOfficeTest : public ::testing::Test {
protected:
    // The backend is a member, so it already exists and knows its address when this runs. The "/g"
    // prefix is part of the base address, which is why every route in the tests begins with it.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    // Pages are popped before the traffic is checked, so a request still open after its page has
    // gone fails the test. The config is unloaded last, once the requests have ended. The dialog
    // is unregistered after every test although one test alone registers it.
    void TearDown() override
    {
        // Stops at one entry: the plain widget that open() puts at the bottom. A test that opened
        // no page has a count of 0 and skips the loop.
        while (stack.count() > 1)
            stack.pop();
        EXPECT_TRUE(kit::requestsEnded());
        kit::settle();
        PageRegistry::unregisterDialog(QStringLiteral("pickCommercialProduct"));
        AppConfig::unload();
    }

    // Pushes a new page and returns at once, with the survey not necessarily read yet; callers
    // wait with loaded() before touching it. Calling it again puts another page on top, so tests
    // that loop over cases pop theirs first.
    SurveyOfficePage* open(const QString& id)
    {
        // The empty widget makes sure the page under test is never the bottom entry, so it can be
        // popped like any page reached by navigation. It is pushed once per test.
        if (stack.count() == 0)
            stack.push(new QWidget);
        auto* page = new SurveyOfficePage(id, WorkspaceService());
        stack.push(page);
        stack.resize(1100, 900);
        stack.show();
        return page;
    }
    // Asks for both the survey data and the tabs, since either alone could be there before the
    // page can be used. It says nothing about the preparation: it is also true when that read
    // failed.
    bool loaded(SurveyOfficePage* page) const { return page->survey() && kit::byKey(page, QStringLiteral("survey-office-tabs"), true); }
    // The index counts visible buttons only, because seen++ runs just when isVisible() holds. With
    // one hidden button followed by two visible ones, index 1 gives the third. Buttons on a tab
    // that is not shown are skipped, so setTab() must come first. Returns null when there are too
    // few.
    static QPushButton* visibleButton(QWidget* root, const QString& key, int index = 0)
    {
        int seen = 0;
        for (QPushButton* button : root->findChildren<QPushButton*>(key))
            if (button->isVisible() && seen++ == index)
                return button;
        return nullptr;
    }
    // Searches the whole window, since dialogs are not children of the page. A dialog whose route
    // is closed is passed over even if its widget still exists; otherwise a test could take a form
    // that was just saved for the next one. Null means no form is open.
    WorkspaceFormDialog* form() const
    {
        for (WorkspaceFormDialog* dialog : stack.window()->findChildren<WorkspaceFormDialog*>())
            if (FocusRoute* route = FocusRoute::of(dialog); route && !route->isClosed() && dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // The result of the wait is dropped on purpose: found is assigned on every poll and stays null
    // if no form turns up, so callers must assert on it before use.
    WorkspaceFormDialog* waitForm() const
    {
        WorkspaceFormDialog* found = nullptr;
        kit::waitUntil([&] { return (found = form()) != nullptr; });
        return found;
    }
    // Writes straight into the widget, without key events. A combo box is set by the data of its
    // entry, not by its label, so callers pass ids such as "t-1"; an unknown id gives index -1,
    // which leaves nothing selected. A missing field is recorded as a failure but the test goes
    // on.
    static void fill(WorkspaceFormDialog* dialog, const QString& key, const QString& text)
    {
        QWidget* input = dialog->input(key);
        if (auto* line = qobject_cast<QLineEdit*>(input))
            line->setText(text);
        else if (auto* lines = qobject_cast<QPlainTextEdit*>(input))
            lines->setPlainText(text);
        else if (auto* combo = qobject_cast<QComboBox*>(input))
            combo->setCurrentIndex(combo->findData(text));
        else
            ADD_FAILURE() << "no field " << key.toStdString();
    }
    static QString valueOf(WorkspaceFormDialog* dialog, const QString& key)
    {
        QWidget* input = dialog->input(key);
        if (auto* line = qobject_cast<QLineEdit*>(input))
            return line->text();
        if (auto* lines = qobject_cast<QPlainTextEdit*>(input))
            return lines->toPlainText();
        if (auto* combo = qobject_cast<QComboBox*>(input))
            return combo->currentData().toString();
        return QStringLiteral("<none>");
    }
    // The button is looked up from the dialog's window rather than inside the dialog. The press
    // does not wait for the outcome: callers wait for the form to close, or for its error text.
    void save(WorkspaceFormDialog* dialog) { kit::click(kit::byKey<QPushButton>(dialog->window(), QStringLiteral("workspace-form-save"), true)); }
    // Collects the entries of an open choice list. Tests pick by position, so the order in which
    // the page offers its choices is part of what they rely on.
    QList<QPushButton*> choices() const
    {
        QList<QPushButton*> shown;
        for (QPushButton* entry : stack.window()->findChildren<QPushButton*>(QStringLiteral("workspace-choice-entry")))
            if (entry->isVisible())
                shown << entry;
        return shown;
    }
    // An empty string means that no bar is visible, so it can be polled until the expected text
    // appears.
    QString snack() const
    {
        for (TiskrelSnackBar* bar : stack.window()->findChildren<TiskrelSnackBar*>())
            if (bar->isVisible())
                return bar->text();
        return {};
    }
    // Hiding comes first because deleteLater() acts only when the event loop runs again: a bar
    // that was merely scheduled for deletion would still be found by snack(). Tests then wait for
    // the next text in the queue.
    void closeSnack() const
    {
        for (TiskrelSnackBar* bar : stack.window()->findChildren<TiskrelSnackBar*>())
            if (bar->isVisible()) {
                bar->hide();
                bar->deleteLater();
            }
    }
    // Without any matching request it returns a null Json, so the comparison fails with a readable
    // message instead of calling last() on an empty list.
    Json lastBody(const char* method, const char* path) const
    {
        const QList<RecordedRequest> sent = backend.requests(QString::fromLatin1(method), QString::fromUtf8(path));
        return sent.isEmpty() ? Json() : json::parse(sent.last().body);
    }
    // The workspace answer stays the same after a PUT, so a reload brings back the original
    // survey. That is why each case of the change table can start from "Relevé Dupont" and room
    // "Cuisine" whatever the cases before it sent.
    void serveOffice()
    {
        backend.on("GET", "/g/surveys/7/workspace", 200, kOfficeSurvey);
        backend.on("GET", "/g/surveys/7/preparation", 200, kOfficePreparation);
        backend.on("PUT", "/g/surveys/7/office", 200, R"({"data":{}})");
    }

    // The order of these members matters: they are destroyed in reverse, so the stack and any page
    // left in it go before the held answers, the session and the backend they may still use.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    HeldAnswers held;
    TiskrelPageStack stack;
};

// Each row is one survey state with what must follow from it. Editing needs "manage" to be the
// boolean true, not 1 or absent, and no "quoted_at". The heading follows finalisation instead, so
// a quoted survey that is not finalised still reads "Relevé modifiable" while its edit buttons are
// gone.
TEST_F(SurveyOfficeTest, WhoMayEditDecidesWhatIsReadAndShown)
{
    const struct {
        const char* name;
        QByteArray answer;
        bool preparation;
        const char* heading;
        bool editButtons;
        bool pricingButtons;
        int tabs;
    } cases[] = {
        {"editable", kOfficeSurvey, true, "Relevé modifiable", true, false, 3},
        {"manage 1", QByteArray(kOfficeSurvey).replace(R"("manage":true)", R"("manage":1)"), false, "Relevé modifiable", false, false, 3},
        {"no capabilities", QByteArray(kOfficeSurvey).replace(R"("capabilities":{"manage":true},)", ""), false, "Relevé modifiable", false, false, 3},
        {"quoted", QByteArray(kOfficeSurvey).replace(R"("title":"Relevé Dupont",)", R"("title":"Relevé Dupont","quoted_at":"2026-12-02",)"), false,
         "Relevé modifiable", false, false, 3},
        {"finalised and quoted", kPricedSurvey, false, "Relevé finalisé", false, true, 3},
        {"photovoltaic", QByteArray(kOfficeSurvey).replace(R"("key":"conformite")", R"("key":"photovoltaique")"), true, "Relevé modifiable", true,
         false, 4},
    };
    backend.on("GET", "/g/surveys/7/pv-design", 200, R"({"data":{}})");
    backend.on("GET", "/g/surveys/7/preparation", 200, kOfficePreparation);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the preparation count would add up over the cases, and the rows that expect
        // 0 would fail after the first one.
        backend.clearRequests();
        // The route is always survey 7, even for the row whose JSON says id 8: the page is opened
        // by the id passed to open().
        backend.on("GET", "/g/surveys/7/workspace", 200, c.answer);
        SurveyOfficePage* page = open(QStringLiteral("7"));
        ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
        // A count of 0 proves something only after the traffic has ended; checked earlier, a
        // preparation request might simply not have left yet.
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(backend.count("GET", "/g/surveys/7/preparation"), c.preparation ? 1 : 0);
        EXPECT_EQ(page->preparation().has_value(), c.preparation);
        EXPECT_EQ(kit::byKey<QLabel>(page, QStringLiteral("survey-info-heading"))->text(), QString::fromUtf8(c.heading));
        EXPECT_EQ(bool(visibleButton(page, QStringLiteral("survey-edit-info"))), c.editButtons);
        EXPECT_EQ(bool(visibleButton(page, QStringLiteral("survey-answer-edit"))), c.editButtons);
        EXPECT_EQ(bool(visibleButton(page, QStringLiteral("survey-add-photo"))), c.editButtons);
        EXPECT_EQ(page->tabCount(), c.tabs);
        EXPECT_EQ(page->tabText(2), QStringLiteral("Chiffrage"));
        // The locked notice and the add-room button belong to the second tab and are looked up as
        // visible widgets, so the tab has to be shown before they are checked.
        page->setTab(1);
        EXPECT_EQ(bool(kit::byKey(page, QStringLiteral("survey-preparation-locked"), true)), !c.editButtons);
        EXPECT_EQ(bool(visibleButton(page, QStringLiteral("survey-add-room"))), c.editButtons);
        page->setTab(2);
        EXPECT_EQ(bool(visibleButton(page, QStringLiteral("survey-free-line"))), c.pricingButtons);
        // Only the "photovoltaique" type gets a fourth tab. It holds the design page in embedded
        // form, and its data must have been read exactly once by the time the tab is visible.
        if (c.tabs == 4) {
            ASSERT_TRUE(page->pvDesign());
            EXPECT_TRUE(page->pvDesign()->isEmbedded());
            EXPECT_EQ(page->tabText(3), QStringLiteral("Photovoltaïque"));
            page->setTab(3);
            EXPECT_TRUE(kit::waitUntil([&] { return page->pvDesign()->isVisible() && backend.count("GET", "/g/surveys/7/pv-design") == 1; }));
        }
        stack.pop();
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(SurveyOfficeTest, TheSurveyTabShowsFrenchDatesLabelsAndFigures)
{
    // Answer 1 has no question in the template, so its label is built from the key:
    // "surface_terrasse" becomes "Surface terrasse". Answer 2 finds q2 and takes its French label.
    // The wrapped 40.5 must come out as "40,5" and the date 2027-03-01 as 01/03/2027.
    backend.on("GET", "/g/surveys/7/workspace", 200, R"j({"data":{"id":7,"title":"Relevé Dupont","desired_work_date":"2027-03-01",
      "answers":[{"id":1,"question_key":"surface_terrasse","value":{"value":40.5,"unit":"m²"}},
                 {"id":2,"question_key":"etat_tableau","survey_template_question_id":"q2","value":"Bon"}],
      "template_version":{"sections":[{"questions":[{"id":"q2","key":"etat_tableau","label":{"fr":"État du tableau"}}]}]},
      "capabilities":{"manage":true}}})j");
    backend.on("GET", "/g/surveys/7/preparation", 200, kOfficePreparation);
    SurveyOfficePage* page = open(QStringLiteral("7"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(kit::byKey<QLabel>(page, QStringLiteral("survey-info-desired_work_date"))->text(), QStringLiteral("01/03/2027"));
    for (const char* text : {"Surface terrasse", "40,5", "État du tableau", "Bon"})
        EXPECT_TRUE(kit::byText(page, QString::fromUtf8(text))) << text;
    // The raw forms are checked as well, because a page that showed both the key and its label
    // would pass the loop above.
    for (const char* text : {"surface_terrasse", "etat_tableau", "40.5", "2027-03-01"})
        EXPECT_FALSE(kit::byText(page, QString::fromUtf8(text))) << text;
}

// The three workspace answers are used in turn: the opening gets the 500, the retry the full
// survey, and the later refresh the 503. They also carry their text differently, once in "message"
// and once as the first entry under "errors", and both must reach the user.
TEST_F(SurveyOfficeTest, FailuresKeepWhatWasShown)
{
    // A first load that fails: the text is the retry button.
    backend.onSequence("GET", "/g/surveys/7/workspace",
                       {FakeResponse::json(500, R"({"message":"Relevé indisponible."})"), FakeResponse::json(200, kOfficeSurvey),
                        FakeResponse::json(503, R"({"errors":{"survey":["Serveur en maintenance."]}})")});
    // The preparation fails on every read, so the error line seen after the retry can only come
    // from it, the workspace having succeeded by then.
    backend.on("GET", "/g/surveys/7/preparation", 500, R"({"message":"Préparation indisponible."})");
    SurveyOfficePage* page = open(QStringLiteral("7"));
    QPushButton* retry = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (retry = visibleButton(page, QStringLiteral("survey-office-retry"))); }));
    EXPECT_EQ(retry->text(), QStringLiteral("Relevé indisponible."));
    kit::click(retry);

    // The preparation fails: the survey is shown under its error line.
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    auto* line = kit::byKey<QLabel>(page, QStringLiteral("survey-office-error"), true);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("Préparation indisponible."));
    EXPECT_FALSE(page->preparation());
    EXPECT_EQ(page->title(), QStringLiteral("Relevé Dupont"));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Toit plat")));
    // Without a preparation there is no brand to choose.
    page->setTab(1);
    // The button stays available without a preparation, but pressing it must answer with a
    // message, as there is no list to fill a form with.
    kit::click(visibleButton(page, QStringLiteral("survey-choose-brand")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Aucune marque disponible."); }));

    // A later workspace failure keeps the data under the line.
    page->refresh();
    // The label found before the refresh is read again here, so the test also relies on the page
    // updating that widget in place. Replacing it during a failed refresh would leave this pointer
    // dangling.
    ASSERT_TRUE(kit::waitUntil([&] { return line->text() == QStringLiteral("Serveur en maintenance."); }));
    EXPECT_TRUE(loaded(page));
    EXPECT_EQ(page->title(), QStringLiteral("Relevé Dupont"));
    EXPECT_TRUE(visibleButton(page, QStringLiteral("survey-add-room")));
}

TEST_F(SurveyOfficeTest, TheLatestStartedLoadIsShown)
{
    // The first read is held and answers an older title; the second answers at once.
    auto reads = std::make_shared<std::atomic<int>>(0);
    // The counter is shared by pointer because the handler is stored in the backend, which
    // outlives this test's local variables. Being atomic, it can be raised safely whichever thread
    // answers.
    const FakeBackend::Handler slow = held.hold(FakeResponse::json(200, QByteArray(kOfficeSurvey).replace("Relevé Dupont", "Ancien")));
    backend.on("GET", "/g/surveys/7/workspace", [reads, slow](const RecordedRequest& request) {
        if ((*reads)++ == 0)
            return slow(request);
        return FakeResponse::json(200, QByteArray(kOfficeSurvey).replace("Relevé Dupont", "Récent"));
    });
    backend.on("GET", "/g/surveys/7/preparation", 200, kOfficePreparation);
    SurveyOfficePage* page = open(QStringLiteral("7"));
    // The first read must have reached the backend before the refresh starts. Otherwise the second
    // could arrive first, take the held answer, and turn the test around.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    page->refresh();
    ASSERT_TRUE(kit::waitUntil([&] { return page->title() == QStringLiteral("Récent"); }));
    // The old answer is let go only after the newer one is on screen. The waits that follow make
    // sure it has been delivered and handled, so the unchanged title shows that it was ignored
    // rather than merely late.
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    EXPECT_EQ(page->title(), QStringLiteral("Récent"));
    EXPECT_EQ(json::text(*page->survey(), "title"), QStringLiteral("Récent"));
}

// Covers each change the office tabs offer, then answers and finalisation. Typed texts have spaces
// at both ends while the expected bodies do not: " Salon " must be sent as "Salon".
TEST_F(SurveyOfficeTest, EveryOfficeChangeSendsItsBody)
{
    serveOffice();
    SurveyOfficePage* page = open(QStringLiteral("7"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));

    // In each row, "starts" holds the values the form must open with, "typed" what is entered, and
    // "body" the exact PUT. The information form sends its fields at the top level. The others
    // send the current title plus one nested part: existing items keyed by id, new rooms as a
    // list, new works as a list under their room's id.
    const struct {
        const char* name;
        int tab;
        const char* button;
        int index;
        QList<QPair<QString, QString>> typed;
        QList<QPair<QString, QString>> starts;
        const char* body;
    } kinds[] = {
        {"information", 0, "survey-edit-info", 0, {{"title", " Relevé Dupont bis "}, {"general_notes", " Toit en pente "}},
         {{"title", "Relevé Dupont"}, {"general_notes", "Toit plat"}, {"internal_notes", ""}},
         R"({"title":"Relevé Dupont bis","desired_work_date":"","general_notes":"Toit en pente","access_constraints":"","internal_notes":""})"},
        {"photo caption", 0, "survey-photo-caption", 0, {{"caption", " Vue nord "}}, {{"caption", "Façade"}},
         R"({"title":"Relevé Dupont","photos":{"21":{"caption":"Vue nord"}}})"},
        {"new room", 1, "survey-add-room", 0, {{"custom_name", " Salon "}}, {{"custom_name", ""}},
         R"({"title":"Relevé Dupont","new_rooms":[{"custom_name":"Salon","notes":""}]})"},
        {"edited room", 1, "survey-room-edit", 0, {{"notes", " Au sol "}}, {{"custom_name", "Cuisine"}},
         R"({"title":"Relevé Dupont","rooms":{"31":{"custom_name":"Cuisine","notes":"Au sol"}}})"},
        {"new work", 1, "survey-add-work", 0, {{"title", " Éclairage "}, {"is_option", "1"}}, {{"is_option", "0"}},
         R"({"title":"Relevé Dupont","new_works":{"31":[{"title":"Éclairage","description":"","is_option":"1"}]}})"},
        {"edited optional work", 1, "survey-work-edit", 0, {{"description", " Toutes "}}, {{"is_option", "1"}, {"title", "Prises"}},
         R"({"title":"Relevé Dupont","works":{"41":{"title":"Prises","description":"Toutes","is_option":"1"}}})"},
        // "is_option" as the text "1" is not an option: the form starts at "Non".
        {"edited work", 1, "survey-work-edit", 1, {{"description", " Gaines "}}, {{"is_option", "0"}},
         R"({"title":"Relevé Dupont","works":{"42":{"title":"Câbles","description":"Gaines","is_option":"0"}}})"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        page->setTab(kind.tab);
        // Taken before the press because the count keeps growing over the cases; each must add
        // exactly one PUT.
        const int puts = backend.count("PUT", "/g/surveys/7/office");
        QPushButton* button = visibleButton(page, QString::fromLatin1(kind.button), kind.index);
        ASSERT_TRUE(button);
        kit::click(button);
        WorkspaceFormDialog* dialog = waitForm();
        ASSERT_TRUE(dialog);
        for (const auto& [key, text] : kind.starts)
            EXPECT_EQ(valueOf(dialog, key), text) << key.toStdString();
        for (const auto& [key, text] : kind.typed)
            fill(dialog, key, text);
        save(dialog);
        // Waits for both signs of success, since the request can be recorded before the form has
        // closed, and a form still open would be picked up by the next waitForm().
        ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("PUT", "/g/surveys/7/office") == puts + 1; }));
        EXPECT_EQ(lastBody("PUT", "/g/surveys/7/office"), json::parse(kind.body));
        ASSERT_TRUE(kit::requestsEnded());
    }
    // Work 41 has the boolean true and a description, so both are joined. Work 42 has no
    // description and its text "1" does not count, so a label made of the separator and "Option"
    // alone must not exist.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Remplacer · Option")));
    EXPECT_FALSE(kit::byText(page, QStringLiteral(" · Option"), false));

    // A cancelled form changes nothing and still reads the survey again.
    kit::settle();
    ASSERT_TRUE(kit::requestsEnded());
    // Counted once the earlier reloads are over, so that the one extra read awaited below can only
    // come from the cancelled form.
    const int reads = backend.count("GET", "/g/surveys/7/workspace");
    page->setTab(0);
    kit::click(visibleButton(page, QStringLiteral("survey-edit-info")));
    ASSERT_TRUE(waitForm());
    kit::click(kit::byKey<QPushButton>(stack.window(), QStringLiteral("workspace-form-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/surveys/7/workspace") == reads + 1; }));
    ASSERT_TRUE(kit::requestsEnded());

    // An answer held in an object opens on its inner value and goes back bare.
    const int puts = backend.count("PUT", "/g/surveys/7/office");
    kit::click(visibleButton(page, QStringLiteral("survey-answer-edit")));
    SurveyAnswerDialog* answer = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (answer = kit::byKey<SurveyAnswerDialog>(stack.window(), QStringLiteral("survey-answer-dialog"), true)); }));
    // The stored value is {"value":3,"unit":"m"}; the editor receives just the 3. After the edit
    // the body holds "11":4, without the unit.
    EXPECT_EQ(answer->value(), Json(3));
    EXPECT_TRUE(kit::byText(answer->window(), QStringLiteral("Surface")));
    auto* number = kit::byKey<QLineEdit>(answer, QStringLiteral("root"), true);
    ASSERT_TRUE(number);
    // Selecting the text makes the typed 4 replace the 3; otherwise the field would hold two
    // digits. Key events are used here, unlike in fill(), so the editor sees real typing.
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("4"));
    kit::click(kit::byKey<QPushButton>(stack.window(), QStringLiteral("survey-answer-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/surveys/7/office") == puts + 1; }));
    EXPECT_EQ(lastBody("PUT", "/g/surveys/7/office"), json::parse(R"({"title":"Relevé Dupont","answers":{"11":4}})"));
    ASSERT_TRUE(kit::requestsEnded());

    // An answer without its question: labelled by its key made readable, no options.
    kit::click(visibleButton(page, QStringLiteral("survey-answer-edit"), 1));
    ASSERT_TRUE(kit::waitUntil([&] { return (answer = kit::byKey<SurveyAnswerDialog>(stack.window(), QStringLiteral("survey-answer-dialog"), true)); }));
    EXPECT_TRUE(kit::byText(answer->window(), QStringLiteral("Orphelin")));
    kit::click(kit::byKey<QPushButton>(stack.window(), QStringLiteral("survey-answer-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(stack.window(), QStringLiteral("survey-answer-dialog"), true); }));
    // Still the one PUT from the answer saved above: opening and cancelling a second answer must
    // not write.
    EXPECT_EQ(backend.count("PUT", "/g/surveys/7/office"), puts + 1);

    // Finalising: a form without fields, then POST without a body.
    backend.on("POST", "/g/surveys/7/finalize", 200, R"({"data":{}})");
    kit::click(visibleButton(page, QStringLiteral("survey-finalize")));
    // The confirmation is an ordinary form dialog, so form() and save() handle it like the others
    // even though it has no input.
    WorkspaceFormDialog* finalizing = waitForm();
    ASSERT_TRUE(finalizing);
    EXPECT_TRUE(kit::byText(stack.window(), QStringLiteral("Finaliser le relevé ? Les pièces seront verrouillées pour commencer le chiffrage.")));
    save(finalizing);
    ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("POST", "/g/surveys/7/finalize") == 1; }));
    EXPECT_TRUE(backend.requests("POST", "/g/surveys/7/finalize").first().body.isEmpty());
}

TEST_F(SurveyOfficeTest, PhotosGoUpByTheirNameAndShowInTheirDialog)
{
    // The test starts the programs convert, for PNG and JPEG, and cwebp. Where one of them is not
    // installed the test fails at that step instead of being skipped.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Fixtures made by outside encoders: ImageMagick, and cwebp for WebP.
    const QString png = dir.filePath(QStringLiteral("fixture.png"));
    const QString jpeg = dir.filePath(QStringLiteral("fixture.jpg"));
    const QString webp = dir.filePath(QStringLiteral("fixture.webp"));
    // One plain colour, #1060d0 at 64x48, lets the pixel checks further down compare against the
    // known red 0x10 and blue 0xd0.
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("xc:#1060d0"), png}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {png, jpeg}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), png, QStringLiteral("-o"), webp}), 0);
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    serveOffice();
    backend.on("POST", "/g/surveys/7/photos", 201, R"({"data":{"id":24}})");
    // One format per photo, in the order in which the rows appear, so the loop over the rows
    // covers JPEG, PNG and WebP in turn.
    const QList<std::pair<const char*, QString>> served{{"/g/surveys/7/photos/21", jpeg}, {"/g/surveys/7/photos/22", png},
                                                        {"/g/surveys/7/photos/23", webp}};
    for (const auto& [path, file] : served) {
        FakeResponse answer = FakeResponse::json(200, bytesOf(file));
        // The type sent says nothing about the picture, so the viewer must recognise the format
        // from the bytes.
        answer.contentType = "application/octet-stream";
        backend.on("GET", QString::fromLatin1(path), [answer](const RecordedRequest&) { return answer; });
    }
    SurveyOfficePage* page = open(QStringLiteral("7"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    // The label falls back step by step: the caption, then the original name, as for photo 22,
    // then the plain word "Photo" for the one that has neither.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("toit.png")));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Photo")));

    // A path in folders: only the file's name goes, with the picture re-encoded.
    QDir(dir.path()).mkpath(QStringLiteral("chantier/photos"));
    const QString chosen = dir.filePath(QStringLiteral("chantier/photos/façade 1.webp"));
    ASSERT_TRUE(QFile::copy(webp, chosen));
    // A single answer is queued, so the first press uploads this file and the second, further
    // down, finds none left and behaves as a cancelled dialog.
    plugins.openFileAnswers = {chosen};
    const int reads = backend.count("GET", "/g/surveys/7/workspace");
    kit::click(visibleButton(page, QStringLiteral("survey-add-photo")));
    // The page reads the survey again after an upload, so this extra read marks the end of the
    // whole operation and the POST can be inspected.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/surveys/7/workspace") == reads + 1; }));
    const QList<RecordedRequest> uploads = backend.requests("POST", "/g/surveys/7/photos");
    ASSERT_EQ(uploads.size(), 1);
    ASSERT_EQ(uploads[0].parts.size(), 1);
    EXPECT_EQ(uploads[0].parts[0].name, QStringLiteral("photo"));
    // The picture is re-encoded as JPEG, so the extension changes from .webp to .jpg while the
    // accented name is kept and the folders are dropped.
    EXPECT_EQ(uploads[0].parts[0].fileName, QStringLiteral("façade 1.jpg"));
    // The expected bytes come from the same import function with the same limits. If the page's
    // longest side or quality changes, these values must change with it or the comparison fails.
    EXPECT_EQ(uploads[0].parts[0].content, galleryImageFromFile(chosen, {.longestSide = 2400, .quality = 85}).bytes);
    // Cancelling the file dialog sends nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return visibleButton(page, QStringLiteral("survey-add-photo"))->isEnabled(); }));
    kit::click(visibleButton(page, QStringLiteral("survey-add-photo")));
    kit::settle();
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/g/surveys/7/photos"), 1);

    // Each format drawn in the dialog; a tap outside closes it.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QList<QWidget*> rows;
        for (QWidget* row : page->findChildren<QWidget*>(QStringLiteral("survey-photo")))
            if (row->isVisible())
                rows << row;
        ASSERT_EQ(rows.size(), 3);
        QTest::mouseClick(rows[i], Qt::LeftButton, {}, QPoint(40, 10));
        SurveyPhotoView* view = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (view = kit::byKey<SurveyPhotoView>(stack.window(), QStringLiteral("survey-photo-view"), true)); }));
        EXPECT_EQ(view->image().size(), QSize(64, 48));
        const QColor middle = view->image().pixelColor(32, 24);
        // The tolerance of 12 per channel allows for the loss in JPEG and WebP; the exact colour
        // can only be expected from PNG.
        EXPECT_NEAR(middle.blue(), 0xd0, 12);
        EXPECT_NEAR(middle.red(), 0x10, 12);
        // Fitted whole, then zoomed around the pointer.
        const QRectF fitted = view->imageRect();
        // One pixel of margin on each side absorbs rounding when the picture is scaled to fit the
        // view.
        EXPECT_TRUE(QRectF(view->rect()).adjusted(-1, -1, 1, 1).contains(fitted));
        view->zoomAround(QPointF(view->width() / 2.0, view->height() / 2.0), 2.0);
        EXPECT_NEAR(view->imageRect().width(), fitted.width() * 2, 1);
        FocusRoute* route = FocusRoute::of(view);
        // The click goes to the route that surrounds the view, close to its corner, so it lands
        // beside the picture and counts as a tap outside.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(stack.window(), QStringLiteral("survey-photo-view"), true); }));
    }
}

TEST_F(SurveyOfficeTest, APhotoUploadReadsWithANodeServersParser)
{
    // The fake backend takes multipart bodies apart; the upload's own bytes
    // are caught by a bare server instead, then read by busboy.
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("relevé/toit sud.png"));
    // QImage::save() does not create folders, so the accented one has to exist before the picture
    // is written.
    QDir(dir.path()).mkpath(QStringLiteral("relevé"));
    QImage roof(50, 40, QImage::Format_RGB32);
    roof.fill(QColor(0x80, 0x40, 0x20));
    ASSERT_TRUE(roof.save(chosen, "PNG"));
    const QByteArray photo = galleryImageFromFile(chosen, {.longestSide = 2400, .quality = 85}).bytes;
    serveOffice();
    SurveyOfficePage* page = open(QStringLiteral("7"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));

    // The config is pointed at the raw server only now, after the page has loaded from the fake
    // backend. The raw server gives one fixed answer and could not serve the survey.
    RawCaptureServer raw(R"({"data":{"id":24}})");
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(raw.baseUrl()));
    plugins.openFileAnswers = {chosen};
    kit::click(visibleButton(page, QStringLiteral("survey-add-photo")));
    ASSERT_TRUE(kit::waitUntil([&] { return !raw.captured.isEmpty(); }));
    // The config goes back as soon as the upload has been captured, so that the reading that
    // follows an upload reaches the fake backend and its workspace route.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    ASSERT_TRUE(kit::waitUntil([] { return kit::requestsEnded(); }));

    const RawCaptureServer::Captured& upload = raw.captured.first();
    EXPECT_TRUE(upload.head.startsWith("POST /g/surveys/7/photos ")) << upload.head.constData();
    const Json read = kit::busboyParts(upload.header("content-type").toLatin1(), upload.body);
    // The body must hold the photo and nothing else: no plain fields and a single file part, whose
    // content is compared as hex.
    EXPECT_EQ(read["fields"].size(), 0u);
    ASSERT_EQ(read["files"].size(), 1u);
    EXPECT_EQ(read["files"][0]["field"], "photo");
    EXPECT_EQ(read["files"][0]["filename"], "toit sud.jpg");
    EXPECT_EQ(read["files"][0]["hex"], photo.toHex().toStdString());
}

TEST_F(SurveyOfficeTest, TheExecutionSheet)
{
    QTemporaryDir dir;
    const QString served = dir.filePath(QStringLiteral("served.pdf"));
    {
        // The inner block matters: the painter and then the writer are destroyed at its end, which
        // completes the PDF on disk before it is read back below.
        QPdfWriter writer(served);
        QPainter painter(&writer);
        painter.drawText(QPoint(100, 100), QStringLiteral("Fiche d’exécution"));
    }
    QFile file(served);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // A shared flag lets the test switch the stored handler from a real PDF to an HTML page
    // without registering the route again.
    auto servePdf = std::make_shared<std::atomic<bool>>(true);
    // One wildcard route serves all ids and decides by the end of the path. The bad answer keeps
    // status 200, so the viewer cannot rely on the status to reject it.
    backend.on("GET", "/g/surveys/*", [pdf, servePdf](const RecordedRequest& request) {
        if (request.path.endsWith(QStringLiteral("/execution.pdf"))) {
            FakeResponse answer = FakeResponse::json(200, *servePdf ? pdf : QByteArray("<html>erreur</html>"));
            answer.contentType = *servePdf ? "application/pdf" : "text/html";
            return answer;
        }
        if (request.path.endsWith(QStringLiteral("/workspace")))
            return FakeResponse::json(200, kPricedSurvey);
        return FakeResponse::json(404, "{}");
    });
    // The second id holds a slash and two dots. It must remain one path segment in the request and
    // must not steer where the file is written.
    for (const char* id : {"7", "../x"}) {
        SCOPED_TRACE(id);
        // For "../x" this gives "/g/surveys/..%2Fx". It is compared with the raw request target,
        // whereas the count by path uses the id as it was given.
        const QString base = QStringLiteral("/g/surveys/") + QString::fromLatin1(id).replace(QStringLiteral("/"), QStringLiteral("%2F"));
        SurveyOfficePage* page = open(QString::fromLatin1(id));
        ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
        QWidget* action = kit::waitForControl(stack.window(), QStringLiteral("survey-office-pdf"));
        ASSERT_TRUE(action);
        kit::click(action);
        PdfViewerPage* viewer = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (viewer = stack.window()->findChild<PdfViewerPage*>()) && viewer->state() == PdfViewerPage::State::ready; }));
        EXPECT_EQ(backend.requests("GET", QStringLiteral("/g/surveys/") + QString::fromLatin1(id) + QStringLiteral("/execution.pdf")).size(), 1);
        EXPECT_TRUE(backend.requests().last().target.startsWith(base)) << backend.requests().last().target.toStdString();
        EXPECT_EQ(backend.requests().last().header(QStringLiteral("accept")), QStringLiteral("application/pdf"));
        // The copy handed on: the same bytes, read by pdfinfo, inside its folder.
        const QString copy = pdfSharedCopy(viewer->bytes(), viewer->fileName());
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), served, copy}), 0);
        EXPECT_EQ(QProcess::execute(QStringLiteral("pdfinfo"), {copy}), 0);
        // The name is made from an id that may contain path characters. With no slash and no "..",
        // the copy cannot leave its folder, and the next check shows that the name is used as it
        // is.
        EXPECT_FALSE(viewer->fileName().contains(u'/'));
        EXPECT_FALSE(viewer->fileName().contains(QStringLiteral("..")));
        EXPECT_EQ(QFileInfo(copy).fileName(), viewer->fileName());
        EXPECT_TRUE(viewer->fileName().endsWith(QStringLiteral(".pdf")));
        QFile::remove(copy);
        // Two pages are on top of each other: the first pop closes the viewer, the second the
        // survey page, and each must leave no request behind.
        stack.pop();
        ASSERT_TRUE(kit::requestsEnded());
        stack.pop();
        ASSERT_TRUE(kit::requestsEnded());
    }
    EXPECT_EQ(QFileInfo(pdfSharedCopy(pdf, QStringLiteral("fiche-execution-7.pdf"))).fileName(), QStringLiteral("fiche-execution-7.pdf"));

    // Not a PDF: the viewer's failure says so.
    *servePdf = false;
    SurveyOfficePage* page = open(QStringLiteral("7"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    kit::click(kit::waitForControl(stack.window(), QStringLiteral("survey-office-pdf")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(stack.window(), QStringLiteral("Le serveur n’a pas renvoyé un PDF valide."), false); }));
}

TEST_F(SurveyOfficeTest, PreparationRoomsEquipmentAndBrand)
{
    serveOffice();
    backend.on("POST", "/g/surveys/7/rooms/31/equipment", 201, R"({"data":{}})");
    backend.on("POST", "/g/surveys/7/preparation/brand", 200, R"({"data":{}})");
    backend.on("POST", "/g/surveys/7/preparation/resolve-brand", 500, R"({"message":"Résolution impossible."})");
    // The deletion is held so that the page can be examined while the write is still going on, at
    // the end of this test.
    backend.on("DELETE", "/g/surveys/7/rooms/31/equipment/51", held.hold(FakeResponse::json(200, "{}")));
    // The documents area's picker, by name: a product without an active sale price.
    PageRegistry::registerDialog(QStringLiteral("pickCommercialProduct"), [](QWidget*, PageArgs) -> QCoro::Task<QVariant> {
        // The only sale price is inactive and the other price is a purchase price, so the form
        // must not fall back on 99 or 50.
        ProductItem product = ProductItem::fromJson(json::parse(
            R"({"id":1,"uuid":"p-1","name":"Borne","prices":[{"type":"sale","amount":99,"active":false},{"type":"purchase","amount":50}]})"));
        // The product is passed as a parameter by value, so it is moved into the coroutine's own
        // frame. A capture would live in the temporary lambda, which is gone once this statement
        // ends.
        return [](ProductItem chosen) -> QCoro::Task<QVariant> { co_return QVariant::fromValue(chosen); }(std::move(product));
    });
    SurveyOfficePage* page = open(QStringLiteral("7"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    page->setTab(1);
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Catalogue produits indisponible.")));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Quantité : 2")));
    // A decimal quantity with the decimal comma.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Quantité : 12,5")));
    EXPECT_FALSE(kit::byText(page, QStringLiteral("Quantité : 12.5")));

    // The mode is the position in the list: 0 for a type from the preparation, 1 for a catalogue
    // product, 2 for entry by hand. It returns null on failure because ASSERT macros work only in
    // functions that return void; the callers assert instead.
    const auto addEquipment = [&](int mode) -> WorkspaceFormDialog* {
        kit::click(visibleButton(page, QStringLiteral("survey-add-equipment")));
        if (!kit::waitUntil([&] { return choices().size() == 3; }))
            return nullptr;
        kit::click(choices()[mode]);
        return waitForm();
    };
    // From the catalogue: without an active sale price the price is left empty and sent as null.
    WorkspaceFormDialog* dialog = addEquipment(1);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(valueOf(dialog, QStringLiteral("designation")), QStringLiteral("Borne"));
    EXPECT_EQ(valueOf(dialog, QStringLiteral("sale_price")), QString());
    EXPECT_EQ(valueOf(dialog, QStringLiteral("quantity")), QStringLiteral("1"));
    // A decimal comma must be understood: "1,5" is expected in the body as the number 1.5. The
    // three durations left empty go out as null, not as 0.
    fill(dialog, QStringLiteral("quantity"), QStringLiteral("1,5"));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("POST", "/g/surveys/7/rooms/31/equipment") == 1; }));
    EXPECT_EQ(lastBody("POST", "/g/surveys/7/rooms/31/equipment"),
              json::parse(R"({"mode":"produit","quantity":1.5,"product_uuid":"p-1","designation":"Borne","sale_price":null,
                "installation_minutes":null,"configuration_minutes":null,"testing_minutes":null})"));
    ASSERT_TRUE(kit::requestsEnded());

    // By hand: the designation is required, a whole quantity arrives whole.
    dialog = addEquipment(2);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->input(QStringLiteral("survey_reference_item_uuid")));
    fill(dialog, QStringLiteral("quantity"), QStringLiteral("2"));
    fill(dialog, QStringLiteral("installation_minutes"), QStringLiteral("30"));
    save(dialog);
    // The refused save sends nothing: the next successful one is still expected to bring the count
    // to 2.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(dialog, QStringLiteral("Champ obligatoire."), false); }));
    fill(dialog, QStringLiteral("designation"), QStringLiteral(" Prise double "));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("POST", "/g/surveys/7/rooms/31/equipment") == 2; }));
    EXPECT_EQ(lastBody("POST", "/g/surveys/7/rooms/31/equipment"),
              json::parse(R"({"mode":"manuel","quantity":2,"designation":"Prise double","installation_minutes":30,
                "configuration_minutes":null,"testing_minutes":null,"sale_price":null})"));
    ASSERT_TRUE(kit::requestsEnded());

    // By type: the types of the preparation.
    dialog = addEquipment(0);
    ASSERT_TRUE(dialog);
    fill(dialog, QStringLiteral("survey_reference_item_uuid"), QStringLiteral("t-1"));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("POST", "/g/surveys/7/rooms/31/equipment") == 3; }));
    EXPECT_EQ(json::text(lastBody("POST", "/g/surveys/7/rooms/31/equipment"), "survey_reference_item_uuid"), QStringLiteral("t-1"));
    ASSERT_TRUE(kit::requestsEnded());

    // The brand: preselected, one request to select, a second to resolve,
    // the first kept when the second fails.
    kit::click(visibleButton(page, QStringLiteral("survey-choose-brand")));
    dialog = waitForm();
    ASSERT_TRUE(dialog);
    // Preselected from the preparation, where 9 is the second brand. The form works with text, so
    // the id is also posted as "8" or "9" though the preparation holds numbers.
    EXPECT_EQ(valueOf(dialog, QStringLiteral("product_brand_id")), QStringLiteral("9"));
    EXPECT_EQ(valueOf(dialog, QStringLiteral("resolve")), QStringLiteral("0"));
    fill(dialog, QStringLiteral("product_brand_id"), QStringLiteral("8"));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return !form(); }));
    EXPECT_EQ(backend.count("POST", "/g/surveys/7/preparation/brand"), 1);
    EXPECT_EQ(backend.count("POST", "/g/surveys/7/preparation/resolve-brand"), 0);
    EXPECT_EQ(lastBody("POST", "/g/surveys/7/preparation/brand"), json::parse(R"({"product_brand_id":"8"})"));
    ASSERT_TRUE(kit::requestsEnded());
    kit::click(visibleButton(page, QStringLiteral("survey-choose-brand")));
    dialog = waitForm();
    ASSERT_TRUE(dialog);
    fill(dialog, QStringLiteral("resolve"), QStringLiteral("1"));
    save(dialog);
    // The form stays open with the error, so the user can try again; it has to be cancelled below
    // before the page can be used.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(dialog, QStringLiteral("Résolution impossible."), false); }));
    QStringList order;
    // Keeps the last part of each path: "brand" from the first form, then "brand" and
    // "resolve-brand" from the second. The order shows that selecting comes before resolving.
    for (const RecordedRequest& request : backend.requests())
        if (request.method == u"POST" && request.path.contains(QStringLiteral("/preparation/")))
            order << request.path.section(u'/', -1);
    EXPECT_EQ(order, QStringList({"brand", "brand", "resolve-brand"}));
    EXPECT_EQ(lastBody("POST", "/g/surveys/7/preparation/resolve-brand"), json::parse(R"({"product_brand_id":"9"})"));
    kit::click(kit::byKey<QPushButton>(stack.window(), QStringLiteral("workspace-form-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !form(); }));
    ASSERT_TRUE(kit::requestsEnded());

    // Two quick deletes: one request; the labelled buttons and the pressed
    // row wait, the rows' other controls do not.
    QPushButton* remove = visibleButton(page, QStringLiteral("survey-equipment-delete"));
    ASSERT_TRUE(remove);
    kit::click(remove);
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(visibleButton(page, QStringLiteral("survey-add-room"))->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(visibleButton(page, QStringLiteral("survey-work-edit"))->isEnabled());
    // This second press falls while the first deletion is held. Letting events run before the
    // release gives a wrongly sent second request time to show up in the count.
    kit::click(remove);
    kit::settle();
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("DELETE", "/g/surveys/7/rooms/31/equipment/51"), 1);
    EXPECT_TRUE(visibleButton(page, QStringLiteral("survey-add-room"))->isEnabled());
}

// A deletion and a photo upload are the kit's presses: a second press
// while one is written sends nothing, nothing goes out beside the kit, and
// one whose answer never came reads the survey again before its control is
// offered again.
TEST_F(SurveyOfficeTest, AWriteWithoutAnswerReadsTheSurveyAgainBeforeItIsOfferedAgain)
{
    // Cuts the client's wait for an answer to one second for this test, so that the requests left
    // unanswered below give up quickly.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("toit.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x10, 0x60, 0xd0));
    ASSERT_TRUE(image.save(picture));
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        int tab;
        const char* button;
    };
    const Case cases[] = {
        {"deletion", "DELETE", "/g/surveys/7/rooms/31/equipment/51", 1, "survey-equipment-delete"},
        {"photo", "POST", "/g/surveys/7/photos", 0, "survey-add-photo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new one for each case, so arrived() starts from zero and the answer held for one case
        // does not affect the next.
        HeldAnswers never;
        serveOffice();
        backend.on(c.method, c.path, never.hold(FakeResponse::json(200, R"({"data":{}})")));
        SurveyOfficePage* page = open(QStringLiteral("7"));
        ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
        page->setTab(c.tab);
        // Two files are queued so that a second press that was wrongly accepted would have a
        // picture to send, and would be seen as a second POST.
        plugins.openFileAnswers = {picture, picture};
        const kit_writes::Watch watch;
        const int reads = backend.count("GET", "/g/surveys/7/workspace");
        QPushButton* pressed = visibleButton(page, QString::fromLatin1(c.button));
        ASSERT_TRUE(pressed);
        kit::click(pressed);
        ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == 1; }));
        kit::click(pressed);
        EXPECT_FALSE(pressed->isEnabled());

        // The server has the request but the client got no answer, so the page may claim neither
        // success nor failure; it must say that the outcome is unknown.
        ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
        QPushButton* again = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (again = visibleButton(page, QString::fromLatin1(c.button))) && again->isEnabled(); }));
        EXPECT_GE(backend.count("GET", "/g/surveys/7/workspace"), reads + 1) << "read again before it was offered again";
        EXPECT_EQ(backend.count(QString::fromLatin1(c.method), QString::fromLatin1(c.path)), 1);
        EXPECT_EQ(watch.outside(), QStringList());
        // Lets the waiting handler finish before the held answers are destroyed at the end of the
        // loop body; the traffic has to be over by then.
        never.release();
        ASSERT_TRUE(kit::requestsEnded());
        // The bar sits in the window and not in the page, so it would survive the pop and could
        // satisfy the next case's wait too early.
        closeSnack();
        stack.pop();
        kit::dropDeleted();
    }
}

TEST_F(SurveyOfficeTest, CatalogueTypeWithoutTypesCannotBeSaved)
{
    backend.on("GET", "/g/surveys/7/workspace", 200, kOfficeSurvey);
    // The preparation succeeds but lists no types. The choice is still offered and its form opens,
    // yet saving must be stopped in the form, before any POST.
    backend.on("GET", "/g/surveys/7/preparation", 200, R"({"data":{}})");
    SurveyOfficePage* page = open(QStringLiteral("7"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    page->setTab(1);
    kit::click(visibleButton(page, QStringLiteral("survey-add-equipment")));
    ASSERT_TRUE(kit::waitUntil([&] { return choices().size() == 3; }));
    kit::click(choices()[0]);
    WorkspaceFormDialog* dialog = waitForm();
    ASSERT_TRUE(dialog);
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(dialog, QStringLiteral("Choisissez une valeur."), false); }));
    EXPECT_EQ(backend.count("POST", "/g/surveys/7/rooms/31/equipment"), 0);
    kit::click(kit::byKey<QPushButton>(stack.window(), QStringLiteral("workspace-form-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !form(); }));
}

TEST_F(SurveyOfficeTest, PricingLinesLabourAndTotals)
{
    // With the usual duration a message could vanish before it is compared. At 60 seconds each one
    // stays until closeSnack() removes it, which also lets the next one appear.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // The picture addresses lead to the fake backend, so any attempt to fetch them would be
    // recorded; the counts at the end expect none.
    backend.on("GET", "/g/surveys/8/workspace", 200, QByteArray(kPricedSurvey).replace("IMAGE", backend.url("/img/cable.png").toUtf8()));
    backend.on("GET", "/g/surveys/8/pricing-references", 200, kReferences);
    backend.on("GET", "/g/surveys/8/pricing/materials", 200,
               QByteArray(R"({"data":[{"id":9,"name":"Câble 3G2,5","reference":"C-1","supplier_item_id":"S-9","sale_price":{"amount":12.5},)"
                          R"("purchase_price":{"amount":8},"image_url":"IMAGE"},{"description":"Gaine","supplier_item_id":"G-2","price":3}]})")
                   .replace("IMAGE", backend.url("/img/result.png").toUtf8()));
    for (const char* path : {"/g/surveys/8/works/41/materials", "/g/surveys/8/works/42/supplier-materials", "/g/surveys/8/works/41/labours",
                             "/g/surveys/8/works/42/labours"})
        backend.on("POST", QString::fromLatin1(path), 201, R"({"data":{}})");
    backend.on("PUT", "/g/surveys/8/works/41/materials/61", 200, R"({"data":{}})");
    SurveyOfficePage* page = open(QStringLiteral("8"));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    page->setTab(2);
    EXPECT_FALSE(kit::byKey(page, QStringLiteral("survey-pricing-notice"), true));
    // Worked values: 1250 becomes 12,50 €, a null discount reads 0 %, and 4550 becomes 45,50 €.
    // The room without a name leaves an empty part before the separator. The space before the euro
    // sign is a no-break space.
    for (const char* text : {"Cuisine · Prises", "Cuisine · Éclairage", " · Tableau", "2 × 12,50\u00a0€ · remise 0 %", "2,5 h × 45,50\u00a0€", "Électricien"})
        EXPECT_TRUE(kit::byText(page, QString::fromUtf8(text))) << text;
    // The totals: numbers only, in their order.
    QStringList totals;
    // Collects every label in order, so an extra line such as the text "note" would fail. The
    // served figures are shown as they are: the lines would give 2 × 12,50 + 2,5 × 45,50 = 138,75,
    // while 138,80 is expected.
    for (QLabel* label : kit::byKey(page, QStringLiteral("survey-totals"))->findChildren<QLabel*>())
        totals << label->text();
    EXPECT_EQ(totals, QStringList({"Totaux", "Achat matériel HT", "16,10\u00a0€", "Heures de travail", "2,5 h", "Total HT", "138,80\u00a0€"}));

    // The internal catalogue: no "supplier" asked, "supplier" "" posted; the
    // references' texts one after the other.
    kit::click(visibleButton(page, QStringLiteral("survey-search-material")));
    WorkspaceFormDialog* dialog = waitForm();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(snack(), QStringLiteral("Tarifs du fournisseur anciens."));
    closeSnack();
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Catalogue B hors ligne."); }));
    closeSnack();
    fill(dialog, QStringLiteral("q"), QStringLiteral(" câble "));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return choices().size() == 2; }));
    // The first entry has both a reference and a supplier item id, and the reference wins. The
    // second has neither name nor reference, so its description and supplier item id take their
    // place.
    EXPECT_EQ(choices()[0]->text(), QStringLiteral("Câble 3G2,5 · C-1"));
    EXPECT_EQ(choices()[1]->text(), QStringLiteral("Gaine · G-2"));
    const RecordedRequest search = backend.requests("GET", "/g/surveys/8/pricing/materials").last();
    EXPECT_EQ(search.queryValue(QStringLiteral("q")), QStringLiteral("câble"));
    EXPECT_FALSE(search.query.contains(QStringLiteral("supplier")));
    kit::click(choices()[0]);
    dialog = waitForm();
    ASSERT_TRUE(dialog);
    // Found prices come in two shapes: an object with an amount, as here, or a bare number like
    // the 3 of the second entry. That one has no purchase price, so its field stays empty.
    EXPECT_EQ(valueOf(dialog, QStringLiteral("unit_price")), QStringLiteral("12.5"));
    EXPECT_EQ(valueOf(dialog, QStringLiteral("purchase_price")), QStringLiteral("8"));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("POST", "/g/surveys/8/works/41/materials") == 1; }));
    Json line = lastBody("POST", "/g/surveys/8/works/41/materials");
    EXPECT_EQ(line["supplier"], Json(""));
    EXPECT_EQ(line["unit_price"], Json(12.5));
    EXPECT_EQ(line["designation"], Json("Câble 3G2,5"));
    EXPECT_EQ(line["product_id"], Json(9));
    ASSERT_TRUE(kit::requestsEnded());

    // A supplier's catalogue: asked with its id, posted to supplier-materials;
    // the references come from memory, their texts shown again.
    kit::click(visibleButton(page, QStringLiteral("survey-search-material"), 1));
    dialog = waitForm();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(snack(), QStringLiteral("Tarifs du fournisseur anciens."));
    closeSnack();
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Catalogue B hors ligne."); }));
    closeSnack();
    fill(dialog, QStringLiteral("q"), QStringLiteral("gaine"));
    fill(dialog, QStringLiteral("supplier"), QStringLiteral("5"));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return choices().size() == 2; }));
    EXPECT_EQ(backend.requests("GET", "/g/surveys/8/pricing/materials").last().queryValue(QStringLiteral("supplier")), QStringLiteral("5"));
    kit::click(choices()[1]);
    dialog = waitForm();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(valueOf(dialog, QStringLiteral("unit_price")), QStringLiteral("3"));
    EXPECT_EQ(valueOf(dialog, QStringLiteral("purchase_price")), QString());
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("POST", "/g/surveys/8/works/42/supplier-materials") == 1; }));
    EXPECT_EQ(lastBody("POST", "/g/surveys/8/works/42/supplier-materials")["supplier"], Json("5"));
    // Still one read after two searches, which shows that the second form used the references kept
    // in memory.
    EXPECT_EQ(backend.count("GET", "/g/surveys/8/pricing-references"), 1);
    ASSERT_TRUE(kit::requestsEnded());
    closeSnack();

    // An edited line opens in euros and carries its "_minor" values back.
    kit::click(visibleButton(page, QStringLiteral("survey-material-edit")));
    dialog = waitForm();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->input(QStringLiteral("designation")));
    // 1250 hundredths open as 12.5. On saving, both forms are sent, 12.5 with 1250 and 8.05 with
    // 805, and they must agree; the fields that were not touched are included too.
    EXPECT_EQ(valueOf(dialog, QStringLiteral("unit_price")), QStringLiteral("12.5"));
    fill(dialog, QStringLiteral("discount_percent"), QStringLiteral("10"));
    save(dialog);
    ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("PUT", "/g/surveys/8/works/41/materials/61") == 1; }));
    line = lastBody("PUT", "/g/surveys/8/works/41/materials/61");
    EXPECT_EQ(line["unit_price"], Json(12.5));
    EXPECT_EQ(line["unit_price_minor"], Json(1250));
    EXPECT_EQ(line["purchase_price"], Json(8.05));
    EXPECT_EQ(line["purchase_price_minor"], Json(805));
    EXPECT_EQ(line["discount_percent"], Json(10));
    ASSERT_TRUE(kit::requestsEnded());

    // Labour: the first line's trade and hours, else the first trade for an hour.
    for (const auto& [index, trade, hours, path] :
         {std::tuple{0, "3", "2.5", "/g/surveys/8/works/41/labours"}, std::tuple{1, "3", "1", "/g/surveys/8/works/42/labours"}}) {
        // Work 41 has a labour line, so its form opens with trade 3 and 2.5 hours. Work 42 has
        // none and gets the first trade of the references, also 3, and one hour.
        SCOPED_TRACE(path);
        closeSnack();
        kit::click(visibleButton(page, QStringLiteral("survey-labour"), index));
        dialog = waitForm();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(valueOf(dialog, QStringLiteral("trade_id")), QString::fromLatin1(trade));
        EXPECT_EQ(valueOf(dialog, QStringLiteral("hours")), QString::fromLatin1(hours));
        fill(dialog, QStringLiteral("trade_id"), QStringLiteral("4"));
        save(dialog);
        ASSERT_TRUE(kit::waitUntil([&] { return !form() && backend.count("POST", QString::fromLatin1(path)) == 1; }));
        // The hours are put into the JSON without quotes, giving {"trade_id":4,"hours":2.5}, so
        // both values must arrive as numbers although the form held them as text.
        EXPECT_EQ(lastBody("POST", path), json::parse(QByteArray(R"({"trade_id":4,"hours":)") + hours + "}"));
        ASSERT_TRUE(kit::requestsEnded());
    }
    // "Actualiser" forgets the references: the next use reads them again.
    closeSnack();
    page->refresh();
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_FALSE(page->references());
    // No address found in data is ever fetched.
    EXPECT_EQ(backend.count("GET", "/img/cable.png"), 0);
    EXPECT_EQ(backend.count("GET", "/img/result.png"), 0);
}

} // namespace
