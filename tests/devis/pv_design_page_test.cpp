/*
 * Drives the design wizard as a person would, in a page stack over a fake backend. A test opens
 * the page on a given document, clicks, types and chooses through widgets found by their key, then
 * compares the widgets shown, the state of the form and the requests recorded. Answers can be held
 * back, which lets a test look at the page while a calculation or a quote is under way, or close
 * it before the answer comes. Since requests run on the event loop, the tests wait for a condition
 * before they look, and check that all requests have ended before the backend goes.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/notices.h"
#include "devis/pv_design_page.h"
#include "devis/pv_design_parts.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QChildEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The values vary in form on purpose of coverage: measures and prices come as numbers and as
// texts, one price is absent and one cannot be read. The second face has neither a name nor
// measures, the group of batteries is empty, and the hooks and clamps have no group at all.
const char* kWizardData = R"({"data":{
  "survey":{"document_number":"REL-2026-0301"},
  "faces":[{"name":"Sud","orientation":"sud","width_m":8.5,"length_on_slope_m":"5","photo_count":3},{"name":"","photo_count":null}],
  "groups":{"modules":[{"uuid":"m1","name":"Module 400","purchase_price":1234.5,"attributes":[{"code":"pv_puissance_wc","value_number":400},
      {"code":"pv_largeur_mm","value_number":1134},{"code":"pv_longueur_mm","value_text":"1722"}]},
      {"uuid":"m2","name":"Module nu"},{"uuid":"m3","name":"Module X","purchase_price":"abc"}],
    "inverters":[{"uuid":"i1","name":"Onduleur 5 kW","purchase_price":"850","attributes":[{"code":"pv_vdc_max","value_number":600}]},
      {"uuid":"i2","name":"Onduleur 8 kW","attributes":[{"code":"pv_n_mppt","value_number":3}]}],
    "batteries":[],"rails":[{"uuid":"r1","name":"Rail 4,2 m","purchase_price":"31.9"}]},
  "inverter_defaults":{"n_mppt":2},
  "tax_rules":[{"uuid":"tva-21","name":"TVA 21 %"},{"uuid":"tva-6","name":"TVA 6 %"}]}})";

// A result with gaps: one check has no message, the second string lacks its modules and its hot
// voltage, and the second face has nothing but a status. The entries marked conforme must stay out
// of the list of points.
const char* kResult = R"({"status":"a_verifier","calculated_at":"2025-03-07T09:05:00+01:00",
  "array":{"checks":[{"status":"conforme","label":"Courant","message":"OK"},{"status":"a_verifier","label":"Tension","message":"Voc à froid proche"},
      {"status":"non_conforme","label":"Puissance"}],
    "totals":{"dc_ac_ratio":1.18},"modules_per_string":10,
    "strings":[{"index":1,"mppt":"A","modules":10,"voc_cold_v":452.3,"voc_hot_v":350},{"index":2,"mppt":"B","voc_cold_v":"301.2"}]},
  "layout":{"totals":{"modules":10,"power_wp":4799.6,"rails":4},
    "faces":[{"name":"Sud","modules":10,"rails":4,"hooks":12,"end_clamps":4,"mid_clamps":16,"status":"conforme"},
      {"status":"a_verifier"},{"name":"Est","status":"non_conforme","message":"Versant trop étroit","end_clamps":2}]}})";

// Gives each test a backend, a session and a page stack, with helpers that reach widgets by key. A
// plain label is registered under the name of the quote page, so a test can see which quote was
// opened without loading that page.
class PvDesignPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // The id handed over becomes part of the label's text, where
        // ANonConformingDesignKeepsItsQuoteButOffersNoNewOne reads it back as "Devis q-7".
        PageRegistry::registerPage(QStringLiteral("DevisDetailPage"), [](const PageArgs& args, const PageContext&) -> QWidget* {
            auto* page = new QLabel(QStringLiteral("Devis ") + args.value(PageArg::id).toString());
            page->setObjectName(QStringLiteral("fake-quote"));
            return page;
        });
    }
    void TearDown() override
    {
        // A request still running would outlast the configuration and the backend it uses.
        EXPECT_TRUE(kit::requestsEnded());
        // The registry belongs to the whole process and not to the fixture, so the label must be
        // taken out again before the next test registers its own.
        PageRegistry::unregisterPage(QStringLiteral("DevisDetailPage"));
        AppConfig::unload();
    }

    // Serves the given document for survey 301 and returns the page once it has loaded it. It can
    // be called again in the same test: the new answer takes the place of the old one and a
    // further page goes on top. The stack removes the page when it is popped, so the pointer must
    // not be used after that.
    PvDesignPage* open(const char* data = kWizardData, int width = 1000)
    {
        backend.on("GET", "/g/surveys/301/pv-design", 200, data);
        // A plain page lies underneath, so that the design page can be popped and leave something
        // behind.
        stack.push(new QWidget);
        auto* page = new PvDesignPage(QStringLiteral("301"));
        stack.push(page);
        stack.resize(width, 900);
        stack.show();
        // Both conditions are needed, since a form that is loaded can belong to a page that is
        // still busy, as during a calculation.
        EXPECT_TRUE(kit::waitUntil([&] { return page->form().isLoaded() && !page->isBusy(); }));
        return page;
    }
    // Shows the result step on a design given here, as a calculation would.
    static void showResult(PvDesignPage* page, const char* result)
    {
        // The input's 12 modules are what the result is set against, in the tile that reads "12
        // demandés". The design goes into the form first, and the move to the last step then shows
        // it.
        page->form().applyDesign(json::parse(QByteArray(R"({"input":{"module_count":12},"result":)") + result + "}"));
        page->_goTo(3);
    }

    // Looks below the given widget and gives null when nothing with that key is shown, which is
    // how the tests state that something is absent from the screen.
    template <typename T = QWidget>
    static T* shown(QWidget* root, const QString& key)
    {
        return kit::byKey<T>(root, key, true);
    }
    // Makes a choice by its visible text, which must match to the last character, including the
    // special spaces of a price. A failed ASSERT leaves this helper and not the test that called
    // it, which goes on.
    static void choose(QWidget* root, const QString& key, const QString& text)
    {
        auto* box = shown<QComboBox>(root, key);
        ASSERT_TRUE(box) << key.toStdString();
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        // The index is set before the signal goes out, so a handler that reads the list already
        // finds the new entry.
        box->setCurrentIndex(index);
        // Qt sends activated when a person picks an entry, and not when code sets the index, so it
        // has to be sent by hand.
        emit box->activated(index);
    }
    static QStringList entries(QWidget* root, const QString& key)
    {
        QStringList texts;
        // A list that is not shown gives no texts. A list that is shown has at least its first
        // entry, such as "Sans batterie".
        if (auto* box = shown<QComboBox>(root, key))
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
        return texts;
    }
    static QString fieldText(QWidget* root, const QString& key)
    {
        auto* edit = shown<QLineEdit>(root, key);
        // A missing field gives a text of its own, so it cannot pass for an empty one.
        return edit ? edit->text() : QStringLiteral("(no field)");
    }
    static void retype(QWidget* root, const QString& key, const QString& text)
    {
        auto* edit = shown<QLineEdit>(root, key);
        ASSERT_TRUE(edit) << key.toStdString();
        edit->selectAll();
        // Deleting first means that an empty new text leaves the field empty, which
        // AskingForTheQuote uses for the markup.
        edit->del();
        kit::typeText(edit, text);
    }
    static QString errorText(QWidget* root)
    {
        auto* notice = shown<TiskrelNotice>(root, QStringLiteral("pv-error"));
        // No notice gives an empty text, so a comparison with QString() states that no error is on
        // the page.
        return notice ? notice->message() : QString();
    }
    QString snack() const
    {
        // The bar is looked for from the window and not from the page, so it would still be found
        // once the page has been popped.
        auto* bar = kit::byKey<TiskrelSnackBar>(stack.window(), QStringLiteral("tiskrel-snack-bar"));
        return bar ? bar->text() : QString();
    }

    FakeBackend backend;
    TestSession session;
    HeldAnswers held;
    // Declared last and so destroyed first: the pages go while the backend, the session and the
    // held answers still exist.
    TiskrelPageStack stack;
};

// An empty survey still gives one card to fill in. The test follows two badges: that of the card,
// judged on the typed texts each time the step is drawn, and that of the whole section, which
// stays at "À compléter" even when the card says "Prêt".
TEST_F(PvDesignPageTest, RoofCardsFollowTheTypedMeasures)
{
    PvDesignPage* page = open(R"({"data":{"survey":{}}})");
    EXPECT_EQ(page->step(), 0);
    const QList<QWidget*> cards = page->findChildren<QWidget*>(QStringLiteral("pv-face-0"));
    // Counted over the whole page, so a card left behind by an earlier drawing would show as a
    // second one.
    ASSERT_EQ(cards.size(), 1);
    EXPECT_FALSE(shown(page, QStringLiteral("pv-face-1")));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-face-title"))->text(), QStringLiteral("Versant 1"));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("0 photo(s) dans le relevé")));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-face-badge"))->text(), QStringLiteral("À compléter"));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-roof-badge"))->text(), QStringLiteral("À compléter"));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-face-warning")));
    // The first step has nothing before it, so it offers no way back.
    EXPECT_FALSE(shown(page, QStringLiteral("pv-back")));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-continue")));

    // Typing alone draws nothing; a choice draws the step from the typed texts.
    kit::typeText(shown(page, QStringLiteral("pv-face-0-width_m")), QStringLiteral("6,5"));
    // A 0 reads as a number but is no length, so the face must stay to complete after the next
    // drawing.
    kit::typeText(shown(page, QStringLiteral("pv-face-0-length_on_slope_m")), QStringLiteral("0"));
    kit::typeText(shown(page, QStringLiteral("pv-face-0-name")), QStringLiteral("Garage"));
    choose(page, QStringLiteral("pv-face-0-orientation"), QStringLiteral("Sud-ouest"));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-face-title"))->text(), QStringLiteral("Garage"));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-face-badge"))->text(), QStringLiteral("À compléter"));
    retype(page, QStringLiteral("pv-face-0-length_on_slope_m"), QStringLiteral("4"));
    // Both measures are good by now, but the badge still shows the last drawing. Leaving the step
    // and coming back draws it again.
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-face-badge"))->text(), QStringLiteral("À compléter"));
    kit::click(shown(page, QStringLiteral("pv-step-1")));
    kit::click(shown(page, QStringLiteral("pv-step-0")));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-face-badge"))->text(), QStringLiteral("Prêt"));
    EXPECT_FALSE(shown(page, QStringLiteral("pv-face-warning")));
    // The section speaks of the survey's own measures.
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-roof-badge"))->text(), QStringLiteral("À compléter"));
    // The list shows "Sud-ouest", while the body carries the value behind it, "sud-ouest".
    EXPECT_EQ(page->form()._payload()["faces"][0]["orientation"], "sud-ouest");

    // A width that does not read keeps the face to complete.
    retype(page, QStringLiteral("pv-face-0-width_m"), QStringLiteral("six"));
    // An unreadable width does not hold back a move between steps; texts are refused when a
    // calculation is asked for.
    kit::click(shown(page, QStringLiteral("pv-to-material")));
    EXPECT_EQ(page->step(), 1);
    kit::click(shown(page, QStringLiteral("pv-to-roof")));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-face-badge"))->text(), QStringLiteral("À compléter"));

    // Opens a second page on other data: here the survey itself has both measures, one as a text
    // with a comma, and the section is complete.
    PvDesignPage* measured = open(R"({"data":{"faces":[{"name":"Sud","width_m":"8,5","length_on_slope_m":5,"orientation":"nord-nord-est"}]}})");
    EXPECT_EQ(shown<QLabel>(measured, QStringLiteral("pv-roof-badge"))->text(), QStringLiteral("Mesures complètes"));
    // An orientation outside the list stays chosen as it is.
    EXPECT_EQ(shown<QComboBox>(measured, QStringLiteral("pv-face-0-orientation"))->currentText(), QStringLiteral("nord-nord-est"));
}

// Each typo is typed on one step and refused on another, when the calculation is pressed. The
// field must keep the text as it was typed, so that the person can correct it.
TEST_F(PvDesignPageTest, ANumberThatDoesNotReadIsRefusedAndNothingIsCalculated)
{
    // A good answer stands ready, so a request sent in spite of a typo would succeed and be
    // counted.
    backend.on("POST", "/g/surveys/301/pv-design/calculate", 200,
               QByteArray(R"({"data":{"design":{"input":{"module_count":12},"result":)") + kResult + "}}}");
    PvDesignPage* page = open();
    kit::click(shown(page, QStringLiteral("pv-step-1")));
    // 1234.5 is shown as 1 234,50 with a narrow no-break space between the groups and a no-break
    // space before the euro sign. The entry is found by its whole text, so both must be written
    // here.
    choose(page, QStringLiteral("pv-product-modules"), QStringLiteral("Module 400 · 1\u202F234,50\u00A0€ HT"));
    choose(page, QStringLiteral("pv-product-inverters"), QStringLiteral("Onduleur 5 kW · 850,00\u00A0€ HT"));
    for (const char* typo : {"douze", "12,9", "1e3"}) {
        retype(page, QStringLiteral("pv-field-module_count"), QString::fromLatin1(typo));
        kit::click(shown(page, QStringLiteral("pv-step-2")));
        kit::click(shown(page, QStringLiteral("pv-calculate")));
        // The end of the message differs from typo to typo: 12,9 is not a whole number, while
        // douze and 1e3 are no numbers at all for the reader. The start names the field in each
        // case.
        EXPECT_TRUE(errorText(page).startsWith(QStringLiteral("Nombre de modules : "))) << typo << ": " << errorText(page).toStdString();
        kit::click(shown(page, QStringLiteral("pv-step-1")));
        EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-module_count")), QString::fromLatin1(typo));
    }
    // The count below means something once nothing is under way; a request still running could
    // arrive after it was taken.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/g/surveys/301/pv-design/calculate"), 0);
    // The same page then calculates as soon as the text reads, so an earlier refusal leaves
    // nothing blocked.
    retype(page, QStringLiteral("pv-field-module_count"), QStringLiteral("12"));
    kit::click(shown(page, QStringLiteral("pv-step-2")));
    kit::click(shown(page, QStringLiteral("pv-calculate")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/surveys/301/pv-design/calculate") == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
}

// Goes from a press that lacks its products to a calculation held half way, then its result, then
// a refusal by the server. It also settles which controls are off while the answer is awaited and
// which stay in use.
TEST_F(PvDesignPageTest, CalculatingNeedsAModuleAndAnInverter)
{
    // The answer is kept back until release, which gives time to look at the busy page.
    backend.on("POST", "/g/surveys/301/pv-design/calculate",
               held.hold(FakeResponse::json(200, QByteArray(R"({"data":{"design":{"input":{"module_count":12},"result":)") + kResult + "}}}")));
    PvDesignPage* page = open();
    kit::click(shown(page, QStringLiteral("pv-step-2")));
    kit::click(shown(page, QStringLiteral("pv-calculate")));
    EXPECT_EQ(errorText(page), QStringLiteral("Choisissez un module et un onduleur avant de calculer."));
    // The missing products are noticed on the page itself, so the server is not asked.
    EXPECT_EQ(backend.count("POST", "/g/surveys/301/pv-design/calculate"), 0);
    EXPECT_EQ(page->step(), 2);

    kit::click(shown(page, QStringLiteral("pv-back")));
    EXPECT_EQ(page->step(), 1);
    // The three kinds of entry: a readable price is shown, a product without a price has its name
    // alone, and a price of "abc" is announced as still to be confirmed.
    EXPECT_EQ(entries(page, QStringLiteral("pv-product-modules")),
              QStringList({QStringLiteral("Choisir"), QStringLiteral("Module 400 · 1\u202F234,50\u00A0€ HT"), QStringLiteral("Module nu"),
                           QStringLiteral("Module X · prix à confirmer")}));
    // An empty group still gives the entry for no choice, so going without a battery remains
    // possible.
    EXPECT_EQ(entries(page, QStringLiteral("pv-product-batteries")), QStringList({QStringLiteral("Sans batterie")}));
    choose(page, QStringLiteral("pv-product-modules"), QStringLiteral("Module 400 · 1\u202F234,50\u00A0€ HT"));
    choose(page, QStringLiteral("pv-product-inverters"), QStringLiteral("Onduleur 5 kW · 850,00\u00A0€ HT"));
    kit::click(shown(page, QStringLiteral("pv-continue")));
    EXPECT_EQ(entries(page, QStringLiteral("pv-product-rails")), QStringList({QStringLiteral("Non chiffré"), QStringLiteral("Rail 4,2 m · 31,90\u00A0€ HT")}));
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-layout.rail_length_m")), QStringLiteral("5,8"));

    // The second face has no measures: the calculation goes anyway.
    kit::click(shown(page, QStringLiteral("pv-calculate-design")));
    // The request has reached the backend and its answer is held, so the page is certain to be in
    // the middle of its calculation.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(page->isBusy());
    EXPECT_TRUE(shown(page, QStringLiteral("pv-busy")));
    // Going back and both buttons that calculate are off while the answer is awaited.
    EXPECT_FALSE(shown(page, QStringLiteral("pv-back"))->isEnabled());
    EXPECT_FALSE(shown(page, QStringLiteral("pv-calculate"))->isEnabled());
    EXPECT_FALSE(shown(page, QStringLiteral("pv-calculate-design"))->isEnabled());
    // The chips, "Continuer" and the fields stay in use.
    kit::click(shown(page, QStringLiteral("pv-step-1")));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-continue"))->isEnabled());
    EXPECT_TRUE(shown(page, QStringLiteral("pv-field-module_count"))->isEnabled());
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
    // The answer brings up the result, although the material step was the one shown when it came.
    EXPECT_EQ(page->step(), 3);
    EXPECT_TRUE(shown(page, QStringLiteral("pv-result")));
    EXPECT_EQ(snack(), QStringLiteral("Conception calculée."));
    const Json sent = json::parse(backend.requests("POST", "/g/surveys/301/pv-design/calculate").front().body);
    EXPECT_EQ(sent["module_product_uuid"], "m1");
    EXPECT_EQ(sent["inverter_product_uuid"], "i1");
    // The first face sends 8.5 and 5 as numbers, though the length was received as the text "5". A
    // slope that was never given goes as null, and the photo counts are left out.
    EXPECT_EQ(sent["faces"].dump(), R"([{"name":"Sud","orientation":"sud","width_m":8.5,"length_on_slope_m":5,"slope_deg":null},)"
                                    R"({"name":"Versant 2","orientation":null,"width_m":null,"length_on_slope_m":null,"slope_deg":null}])");
    // Copied from the attributes of i1 when it was chosen; nobody typed it.
    EXPECT_EQ(sent["inverter"]["vdc_max"], 600);

    // A refused calculation: its text, the step kept.
    backend.on("POST", "/g/surveys/301/pv-design/calculate", 422, R"({"errors":{"faces":["Versant 2 : largeur manquante."]}})");
    kit::click(shown(page, QStringLiteral("pv-edit-layout")));
    kit::click(shown(page, QStringLiteral("pv-calculate")));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(errorText(page), QStringLiteral("Versant 2 : largeur manquante."));
    // A refused calculation leaves the layout step in view, where the values can be changed and
    // sent again.
    EXPECT_EQ(page->step(), 2);
}

// When the catalogue cannot be read, the wizard still opens and its fields can be edited, but both
// buttons that calculate stay off. The ids stored earlier must be neither lost nor replaced while
// the products are missing.
TEST_F(PvDesignPageTest, ACatalogueErrorBlocksTheCalculation)
{
    // The design has an input but no result, so the page opens on the first step, where the first
    // notice is looked for.
    PvDesignPage* page = open(R"({"data":{"catalogue_error":"Service Produits en maintenance","groups":{"modules":[],"inverters":[]},
        "design":{"input":{"module_product_uuid":"m-old","inverter_product_uuid":"i-old"}}}})");
    auto* notice = shown<TiskrelNotice>(page, QStringLiteral("pv-catalogue-error"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message(),
              QStringLiteral("Catalogue Produits indisponible : Service Produits en maintenance. La conception ne peut pas être enregistrée sans les fiches et les prix."));
    kit::click(shown(page, QStringLiteral("pv-continue")));
    EXPECT_EQ(shown<TiskrelNotice>(page, QStringLiteral("pv-material-notice"))->message(),
              QStringLiteral("Service Produits en maintenance — la conception ne peut pas être enregistrée sans les fiches et les prix."));
    // A choice no longer in the catalogue stays chosen, as its id.
    EXPECT_EQ(shown<QComboBox>(page, QStringLiteral("pv-product-modules"))->currentText(), QStringLiteral("m-old"));
    kit::click(shown(page, QStringLiteral("pv-continue")));
    // A module and an inverter are both chosen here, so it is the catalogue error that keeps the
    // button off.
    EXPECT_FALSE(shown(page, QStringLiteral("pv-calculate"))->isEnabled());
    EXPECT_FALSE(shown(page, QStringLiteral("pv-calculate-design"))->isEnabled());
    EXPECT_TRUE(shown(page, QStringLiteral("pv-field-layout.edge_margin_m"))->isEnabled());
    EXPECT_TRUE(shown(page, QStringLiteral("pv-product-rails"))->isEnabled());
    // The id stays in the body although no product with that id was received.
    EXPECT_EQ(page->form()._payload()["module_product_uuid"], "m-old");

    // Without an error, an empty catalogue says so.
    PvDesignPage* empty = open(R"({"data":{"groups":{"modules":[{"uuid":"m1"}]}}})");
    kit::click(shown(empty, QStringLiteral("pv-step-1")));
    // There is a module here but no inverter: one of the two groups being empty is enough for the
    // notice.
    EXPECT_EQ(shown<TiskrelNotice>(empty, QStringLiteral("pv-material-notice"))->message(),
              QStringLiteral("Aucun module ou onduleur disponible dans le catalogue Produits. Vérifiez le catalogue photovoltaïque avant de continuer."));
    // A product with neither name nor price is listed as "Article".
    EXPECT_EQ(entries(empty, QStringLiteral("pv-product-modules")), QStringList({QStringLiteral("Choisir"), QStringLiteral("Article")}));
}

// Runs the choice of products through the real lists and fields, as
// ChoosingProductsSetsTheirFields does on the form alone. It adds what a person would notice: the
// list in use is not replaced, and the fields beside it show the new values.
TEST_F(PvDesignPageTest, ProductChoicesRefillTheirFields)
{
    PvDesignPage* page = open();
    kit::click(shown(page, QStringLiteral("pv-step-1")));
    // The pointer is kept to compare with the list found after the choice; a list built anew would
    // have another address.
    auto* list = shown<QComboBox>(page, QStringLiteral("pv-product-modules"));
    choose(page, QStringLiteral("pv-product-modules"), QStringLiteral("Module 400 · 1\u202F234,50\u00A0€ HT"));
    // The fields change in place: the list just used stays, showing the choice.
    EXPECT_EQ(shown<QComboBox>(page, QStringLiteral("pv-product-modules")), list);
    EXPECT_EQ(list->currentText(), QStringLiteral("Module 400 · 1\u202F234,50\u00A0€ HT"));
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-module_wp")), QStringLiteral("400"));
    // The attribute came as the text "1722" and is shown just as it was received.
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-module_length_mm")), QStringLiteral("1722"));
    kit::typeText(shown(page, QStringLiteral("pv-field-module_v_system_v")), QStringLiteral("1000"));
    choose(page, QStringLiteral("pv-product-modules"), QStringLiteral("Choisir"));
    // The first entry, "Choisir", means no product: the choice is then absent rather than an empty
    // id.
    EXPECT_FALSE(page->form().choice(PvDesignForm::module));
    for (const char* key : {"pv-field-module_wp", "pv-field-module_width_mm", "pv-field-module_length_mm"})
        EXPECT_EQ(fieldText(page, QString::fromLatin1(key)), QString()) << key;
    // The voltage was typed by hand and is not among the fields that the module fills, so removing
    // the module leaves it.
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-module_v_system_v")), QStringLiteral("1000"));

    // The defaults start the electrical profile; another inverter replaces all of it.
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-inverter.n_mppt")), QStringLiteral("2"));
    choose(page, QStringLiteral("pv-product-inverters"), QStringLiteral("Onduleur 5 kW · 850,00\u00A0€ HT"));
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-inverter.vdc_max")), QStringLiteral("600"));
    // The default of 2 is gone: i1 has no MPPT count of its own, and choosing an inverter does not
    // bring the defaults back.
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-inverter.n_mppt")), QString());
    auto* verified = shown<SettingsSwitchLine>(page, QStringLiteral("pv-verified"));
    // The click goes to the control inside the line, and both the form and the line must then
    // agree.
    kit::click(verified->control());
    EXPECT_TRUE(page->form().verified());
    EXPECT_TRUE(verified->value());
    // These two values are typed over the profile of i1, so that the next choice has something to
    // replace.
    retype(page, QStringLiteral("pv-field-inverter.vdc_max"), QStringLiteral("750"));
    kit::typeText(shown(page, QStringLiteral("pv-field-inverter.kw_ac")), QStringLiteral("5"));
    choose(page, QStringLiteral("pv-product-inverters"), QStringLiteral("Onduleur 8 kW"));
    // The values confirmed were those of the former inverter, so the switch goes off in the form
    // and on the screen.
    EXPECT_FALSE(page->form().verified());
    EXPECT_FALSE(shown<SettingsSwitchLine>(page, QStringLiteral("pv-verified"))->value());
    QStringList nine;
    for (const QString& key : PvDesignForm::inverterKeys())
        nine << fieldText(page, QStringLiteral("pv-field-inverter.") + key);
    // Nine fields joined in the order of their keys. Only the seventh, n_mppt, has a value in the
    // new inverter; the 750 and the 5 typed above are gone.
    EXPECT_EQ(nine.join(u'|'), QStringLiteral("||||||3||"));
    // Texts survive moves between steps.
    kit::click(shown(page, QStringLiteral("pv-step-0")));
    kit::click(shown(page, QStringLiteral("pv-step-1")));
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-module_v_system_v")), QStringLiteral("1000"));
}

// Covers what can go wrong around a load: a first answer that fails, a result step with nothing to
// show, and a page closed before its answer comes.
TEST_F(PvDesignPageTest, LoadingFailsThenRetriesAndLateAnswersAreDropped)
{
    // The first read gets the failure and the retry gets the data, in that order.
    backend.onSequence("GET", "/g/surveys/301/pv-design",
                       {FakeResponse::json(500, R"({"message":"  Conception indisponible. "})"), FakeResponse::json(200, kWizardData)});
    stack.push(new QWidget);
    auto* page = new PvDesignPage(QStringLiteral("301"));
    stack.push(page);
    stack.resize(900, 800);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page, QStringLiteral("pv-retry")); }));
    // The spaces around the server's message are dropped before it is shown.
    EXPECT_EQ(errorText(page), QStringLiteral("Conception indisponible."));
    // Without loaded data there are no steps to move between, so the bar with their buttons is
    // absent.
    EXPECT_FALSE(shown(page, QStringLiteral("pv-bottom-bar")));
    kit::click(shown(page, QStringLiteral("pv-retry")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->form().isLoaded() && !page->isBusy(); }));
    // The successful retry takes away the error of the first attempt.
    EXPECT_EQ(errorText(page), QString());
    EXPECT_TRUE(shown(page, QStringLiteral("pv-roof")));

    // The fourth chip before any calculation: the empty result, no main button.
    kit::click(shown(page, QStringLiteral("pv-step-3")));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-empty-result")));
    EXPECT_FALSE(shown(page, QStringLiteral("pv-open-quote")));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-back")));
    kit::click(shown(page, QStringLiteral("pv-start-roof")));
    EXPECT_EQ(page->step(), 0);

    // A page closed while its calculation runs takes no answer.
    backend.on("POST", "/g/surveys/301/pv-design/calculate", held.hold(FakeResponse::json(200, R"({"data":{"design":{"result":{}}}})")));
    // The products are chosen on the form and the calculation is started directly, since this part
    // is about the answer and not about the clicks.
    page->form()._selectModule(QStringLiteral("m1"));
    page->form()._selectInverter(QStringLiteral("i1"));
    page->_calculate();
    // The page must be closed while its request is open, so the test waits until the request has
    // arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    // Gone as the event loop would have it gone, before the answer can come.
    QPointer<PvDesignPage> closed(page);
    stack.pop();
    kit::dropDeleted();
    // The guarded pointer turns null when the page is destroyed, which proves that the answer
    // released next finds no page.
    ASSERT_TRUE(closed.isNull());
    held.release();
    // Looking for a message makes sense once the answer has gone out and the request has ended;
    // earlier, its absence would prove nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    EXPECT_TRUE(kit::requestsEnded());
    EXPECT_EQ(snack(), QString());
}

// Checks the functions that write figures and dates, without a page. They take values as received,
// numbers or texts, and give a dash or a fixed text for what cannot be read.
TEST_F(PvDesignPageTest, ResultFormats)
{
    const struct {
        Json value;
        const char* watts;
    } watts[] = {{4799.6, "4800 Wc"}, {2.5, "3 Wc"}, {-2.5, "-3 Wc"}, {"1234,4", "1234 Wc"}, {7, "7 Wc"}, {"abc", "—"}, {nullptr, "—"}};
    // Watts are rounded to whole ones, with a half going away from zero: 2.5 gives 3 and -2.5
    // gives -3. A text with a comma reads as well, so "1234,4" gives 1234.
    for (const auto& c : watts)
        EXPECT_EQ(PvDesignPage::_watts(c.value), QString::fromUtf8(c.watts)) << c.value.dump();
    const struct {
        Json value;
        const char* money;
    } amounts[] = {{123456, "1\u202F234,56\u00A0€"}, {"123456", "1\u202F234,56\u00A0€"}, {123456.5, "1\u202F234,57\u00A0€"},
                   {451.5, "4,52\u00A0€"}, {100.5, "1,01\u00A0€"}, {-100.5, "-1,01\u00A0€"}, {-5, "-0,05\u00A0€"},
                   {0, "0,00\u00A0€"}, {"abc", "montant à confirmer"}, {nullptr, "montant à confirmer"}};
    // The amounts are in hundredths: 123456 is 1 234,56. A half hundredth goes away from zero on
    // both sides, so 100.5 gives 1,01 and -100.5 gives -1,01. An amount of 0 is a known amount,
    // unlike null.
    for (const auto& c : amounts)
        EXPECT_EQ(PvDesignPage::_moneyMinor(c.value), QString::fromUtf8(c.money)) << c.value.dump();
    // A product's purchase price, rounded once half away from zero on the
    // decimal received (Python's decimal, ROUND_HALF_UP), grouped, "€" kept on the line.
    const struct {
        Json price;
        const char* entry;
    } entries[] = {{4.515, "Article · 4,52\u00A0€ HT"}, {"1.005", "Article · 1,01\u00A0€ HT"}, {2.675, "Article · 2,68\u00A0€ HT"},
                   {"1234.565", "Article · 1\u202F234,57\u00A0€ HT"}, {-0.285, "Article · -0,29\u00A0€ HT"}};
    // The decimal as written decides, not the double behind it: 2.675 is stored as slightly less
    // than that, so rounding the stored value would give 2,67 instead of 2,68.
    for (const auto& c : entries)
        EXPECT_EQ(PvDesignPage::_productEntry(Json{{"purchase_price", c.price}}), QString::fromUtf8(c.entry)) << c.price.dump();
    // The local zone is moved far away to show that dates keep the hour they were written with.
    // 09:05 at +01:00 would be 03:05 in New York, and must still be shown as 09:05.
    TimeZoneScope elsewhere("America/New_York");
    const struct {
        const char* text;
        const char* shown;
    } dates[] = {{"2025-03-07T09:05:00+01:00", "07/03/2025 09:05"}, {"2025-03-07T09:05:00", "07/03/2025 09:05"},
                 {"2025-03-07T23:59:59.123456Z", "07/03/2025 23:59"}, {"2025-03-07", "07/03/2025 00:00"},
                 {"2025-02-30T10:00:00", "—"}, {"hier", "—"}, {"", "—"}};
    // Seconds are cut and not rounded, so 23:59:59 stays 23:59 on the same day. A date alone gets
    // the hour 00:00, and the 30th of February is no date and gives a dash.
    for (const auto& c : dates)
        EXPECT_EQ(PvDesignPage::_date(Json(c.text)), QString::fromUtf8(c.shown)) << c.text;
    EXPECT_EQ(PvDesignPage::_date(nullptr), QStringLiteral("—"));
}

// Shows one full result and reads back everything drawn from it, then runs four short results
// through the same page to compare the banner with the notice that stands in for an empty list of
// points.
TEST_F(PvDesignPageTest, TheVerdictItsPointsAndTables)
{
    PvDesignPage* page = open();
    showResult(page, kResult);
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-banner-label"))->text(), QStringLiteral("À vérifier"));
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-calculated-at"))->text(), QStringLiteral("Calculé le 07/03/2025 09:05"));
    // Joins the figure of a tile and its caption into one text. A tile that is absent gives a text
    // of its own, so the comparison fails without touching a null widget.
    const auto tile = [&](const char* key) {
        QWidget* root = shown(page, QString::fromLatin1(key));
        return root ? kit::byKey<QLabel>(root, QStringLiteral("pv-tile-value"))->text() + u'|' +
                          kit::byKey<QLabel>(root, QStringLiteral("pv-tile-caption"))->text()
                    : QStringLiteral("(no tile)");
    };
    // The 10 comes from the totals of the layout, the 12 from the input that showResult put in the
    // design.
    EXPECT_EQ(tile("pv-tile-modules"), QStringLiteral("10|12 demandés"));
    EXPECT_EQ(tile("pv-tile-power"), QStringLiteral("4800 Wc|1,18 DC/AC"));
    // The totals of the array have no number of strings, so a dash is shown; the two strings
    // listed in the result are not counted in its place.
    EXPECT_EQ(tile("pv-tile-strings"), QStringLiteral("—|10 modules/chaîne"));
    // In the same way the total of hooks is missing and stays a dash, although the face "Sud" has
    // 12 of them.
    EXPECT_EQ(tile("pv-tile-fixings"), QStringLiteral("4 rails|— crochets"));

    QStringList points;
    // Each point becomes one text with its colour, label and message; the colour is told by
    // whether the error mark is present.
    for (QWidget* point : page->findChildren<QWidget*>(QStringLiteral("pv-point")))
        points << (kit::byKey(point, QStringLiteral("pv-point-error")) ? QStringLiteral("rouge ") : QStringLiteral("orange ")) +
                      kit::byKey<QLabel>(point, QStringLiteral("pv-point-label"))->text() + QStringLiteral(" / ") +
                      kit::byKey<QLabel>(point, QStringLiteral("pv-point-message"))->text();
    // The checks come first, then the faces, each in the order received, and those marked conforme
    // are left out. A face without a name is called "versant", and one without a message gets a
    // general sentence. The check without a message keeps an empty one.
    EXPECT_EQ(points, QStringList({QStringLiteral("orange Tension / Voc à froid proche"), QStringLiteral("rouge Puissance / "),
                                   QStringLiteral("orange Calepinage — versant / Le calepinage de ce versant reste à vérifier."),
                                   QStringLiteral("rouge Calepinage — Est / Versant trop étroit")}));

    const auto rows = [&](const char* key) {
        QStringList lines;
        auto* table = shown<QTableWidget>(page, QString::fromLatin1(key));
        // The condition also covers a table that is not shown: it gives no lines at all.
        for (int r = 0; table && r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells << table->item(r, c)->text();
            lines << cells.join(u'|');
        }
        return lines;
    };
    // The second string has no number of modules, which leaves its cell empty, and no hot voltage,
    // which leaves the unit standing alone.
    EXPECT_EQ(rows("pv-strings-table"), QStringList({QStringLiteral("1|A|10|452,3\u00A0V|350\u00A0V"), QStringLiteral("2|B||301,2\u00A0V| V")}));
    // The last cell holds the end clamps and the mid clamps together: 4 / 16 for "Sud", and 2 / —
    // for "Est", where the second count is missing.
    EXPECT_EQ(rows("pv-faces-table"), QStringList({QStringLiteral("Sud|10|4|12|4 / 16"), QStringLiteral("|—|—|—|— / —"),
                                                   QStringLiteral("Est|—|—|—|2 / —")}));

    // The banner by status, and the notice when nothing is listed.
    const struct {
        const char* result;
        const char* banner;
        const char* notice; // "" for a list of points
        bool error;
    } verdicts[] = {
        {R"({"status":" conforme "})", "Conforme", "Aucun point bloquant : le dimensionnement et le calepinage sont cohérents avec les valeurs saisies.", false},
        {R"({"status":"a_verifier","array":[]})", "À vérifier",
         "Résultat à vérifier : le calcul ne peut pas confirmer la conception avec les valeurs actuellement renseignées.", true},
        {R"({"status":"non_conforme","layout":{"faces":[{"status":"conforme"}]}})", "Non conforme",
         "Aucun point bloquant : le dimensionnement et le calepinage sont cohérents avec les valeurs saisies.", false},
        {R"({"status":"douteux","calculated_at":"hier"})", "À vérifier",
         "Aucun point bloquant : le dimensionnement et le calepinage sont cohérents avec les valeurs saisies.", false},
    };
    // The spaces around " conforme " are ignored, and a list where an object belongs counts as
    // having no checks. The unknown status "douteux" takes the banner of a_verifier but not its
    // error notice.
    for (const auto& v : verdicts) {
        showResult(page, v.result);
        EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-banner-label"))->text(), QString::fromUtf8(v.banner)) << v.result;
        auto* notice = shown<TiskrelNotice>(page, QStringLiteral("pv-points-notice"));
        // The notice is used just below, so the test stops here when it is missing.
        ASSERT_TRUE(notice) << v.result;
        EXPECT_EQ(notice->message(), QString::fromUtf8(v.notice)) << v.result;
        EXPECT_EQ(notice->isError(), v.error) << v.result;
        // The table remains on the page without rows, rather than being left out.
        EXPECT_EQ(shown<QTableWidget>(page, QStringLiteral("pv-strings-table"))->rowCount(), 0);
    }
    // This looks at the last of the four results, whose date is the word "hier" and cannot be
    // read.
    EXPECT_EQ(shown<QLabel>(page, QStringLiteral("pv-calculated-at"))->text(), QStringLiteral("Calculé le —"));
    EXPECT_EQ(tile("pv-tile-power"), QStringLiteral("—|— DC/AC"));
}

// A failed verdict takes away everything needed for a new quote, namely the rule, the markup and
// the button. The quote made earlier can still be read and opened.
TEST_F(PvDesignPageTest, ANonConformingDesignKeepsItsQuoteButOffersNoNewOne)
{
    PvDesignPage* page = open(R"({"data":{"design":{"input":{},"result":{"status":"non_conforme"}},
        "existing_quote":{"uuid":"q-7","document_number":"DEV-2026-0107","total_minor":123456},"tax_rules":[{"uuid":"tva-21","name":"TVA 21 %"}]}})");
    EXPECT_EQ(page->step(), 3);
    // The amount is received in hundredths, so 123456 appears as 1 234,56 in the sentence.
    EXPECT_EQ(shown<TiskrelNotice>(page, QStringLiteral("pv-existing-quote"))->message(),
              QStringLiteral("Un devis DEV-2026-0107 est déjà lié à ce relevé (1\u202F234,56\u00A0€). Une nouvelle génération mettra à jour ce devis."));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-view-quote")));
    EXPECT_EQ(shown<TiskrelNotice>(page, QStringLiteral("pv-non-conforme"))->message(),
              QStringLiteral("La conception est non conforme. Corrigez le dimensionnement avant de générer un devis."));
    EXPECT_FALSE(shown(page, QStringLiteral("pv-tax-rule")));
    EXPECT_FALSE(shown(page, QStringLiteral("pv-create-quote")));
    EXPECT_FALSE(shown(page, QStringLiteral("pv-field-margin_rate")));

    // The quote opens as a page of its own, by its uuid.
    ASSERT_TRUE(shown(page, QStringLiteral("pv-open-quote"))->isEnabled());
    kit::click(shown(page, QStringLiteral("pv-open-quote")));
    ASSERT_TRUE(kit::waitUntil([&] { return shown(&stack, QStringLiteral("fake-quote")); }));
    EXPECT_EQ(shown<QLabel>(&stack, QStringLiteral("fake-quote"))->text(), QStringLiteral("Devis q-7"));
    stack.pop();
    // Returning from the quote reads nothing again: the one request counted is that of the first
    // load.
    EXPECT_EQ(backend.count("GET", "/g/surveys/301/pv-design"), 1);
}

// Takes the quote from its first press to a refusal by the server, with the cases in between that
// the page itself refuses. After each, the count of posts tells whether anything was sent.
TEST_F(PvDesignPageTest, AskingForTheQuote)
{
    // The first post makes the quote and the second is refused; the presses refused by the page in
    // between must not use up an answer.
    backend.onSequence("POST", "/g/surveys/301/pv-design/quote",
                       {FakeResponse::json(201, R"({"data":{"quote":{"uuid":"q-9","document_number":"DEV-2026-0110","total_minor":"abc"}}})"),
                        FakeResponse::json(422, R"({"message":"Régime de TVA inconnu."})")});
    PvDesignPage* page = open(R"({"data":{"design":{"input":{"margin_rate":"0,4"},"result":{"status":"a_verifier"}},
        "tax_rules":[{"uuid":"tva-21","name":"TVA 21 %"},{"uuid":"tva-6","name":"TVA 6 %"}]}})");
    // There is no quote yet, so the button is shown but cannot be used.
    EXPECT_FALSE(shown(page, QStringLiteral("pv-open-quote"))->isEnabled());
    EXPECT_EQ(shown<QComboBox>(page, QStringLiteral("pv-tax-rule"))->currentText(), QStringLiteral("TVA 21 %"));
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-margin_rate")), QStringLiteral("0,4"));
    EXPECT_FALSE(shown(page, QStringLiteral("pv-no-tax-rule")));
    // An empty markup goes as 0.3.
    retype(page, QStringLiteral("pv-field-margin_rate"), QString());
    // An emptied markup takes the default of 0.3, and not the 0,4 stored with the design.
    kit::click(shown(page, QStringLiteral("pv-create-quote")));
    // The quote can be in the form while the press is still finishing, so the test waits for both.
    ASSERT_TRUE(kit::waitUntil([&] { return page->form().existingQuote().has_value() && !page->isBusy(); }));
    EXPECT_EQ(backend.requests("POST", "/g/surveys/301/pv-design/quote").front().body, QByteArray(R"({"tax_rule_uuid":"tva-21","margin_rate":0.3})"));
    EXPECT_EQ(snack(), QStringLiteral("Devis DEV-2026-0110 généré."));
    // The total "abc" does not read. The quote is shown all the same, with its amount still to be
    // confirmed.
    EXPECT_EQ(shown<TiskrelNotice>(page, QStringLiteral("pv-existing-quote"))->message(),
              QStringLiteral("Un devis DEV-2026-0110 est déjà lié à ce relevé (montant à confirmer). Une nouvelle génération mettra à jour ce devis."));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-open-quote"))->isEnabled());
    // The new quote is also written into the data the form holds, in the place where a load would
    // have put it.
    EXPECT_EQ(page->form().data()["existing_quote"]["uuid"], "q-9");

    // "30" for 30 % is refused where the field says what it means; nothing is sent.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Majoration (0,30 = 30 %)")));
    const int quotes = backend.count("POST", "/g/surveys/301/pv-design/quote");
    retype(page, QStringLiteral("pv-field-margin_rate"), QStringLiteral("30"));
    kit::click(shown(page, QStringLiteral("pv-create-quote")));
    ASSERT_TRUE(kit::waitUntil([&] { return errorText(page) == QStringLiteral("Majoration : au plus 1."); }));
    // The refused text stays in its field to be corrected.
    EXPECT_EQ(fieldText(page, QStringLiteral("pv-field-margin_rate")), QStringLiteral("30"));
    EXPECT_EQ(backend.count("POST", "/g/surveys/301/pv-design/quote"), quotes);

    // Another rule and markup; a refusal, told by the press, keeps the quote made.
    choose(page, QStringLiteral("pv-tax-rule"), QStringLiteral("TVA 6 %"));
    retype(page, QStringLiteral("pv-field-margin_rate"), QStringLiteral("0,25"));
    kit::click(shown(page, QStringLiteral("pv-create-quote")));
    // A refusal by the server appears in the snack bar, unlike the refusal of a markup, which
    // appears as an error on the page.
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Régime de TVA inconnu.") && !page->isBusy(); }));
    EXPECT_EQ(backend.requests("POST", "/g/surveys/301/pv-design/quote").back().body, QByteArray(R"({"tax_rule_uuid":"tva-6","margin_rate":0.25})"));
    // The earlier error about the markup is gone by now, and the server's refusal is not repeated
    // in its place.
    EXPECT_EQ(errorText(page), QString());
    EXPECT_TRUE(shown(page, QStringLiteral("pv-existing-quote")));

    // No rule chosen: said, nothing sent.
    page->form().setTaxRule(QString());
    page->_createQuote();
    EXPECT_EQ(errorText(page), QStringLiteral("Choisissez un régime de TVA."));
    // Two posts in all, the one that made the quote and the one refused by the server.
    EXPECT_EQ(backend.count("POST", "/g/surveys/301/pv-design/quote"), 2);

    // No tax rule at all: the button stays off and the red text says why.
    PvDesignPage* without = open(R"({"data":{"design":{"result":{"status":"conforme"}},"tax_rules":[]}})");
    EXPECT_FALSE(shown(without, QStringLiteral("pv-create-quote"))->isEnabled());
    EXPECT_EQ(shown<QLabel>(without, QStringLiteral("pv-no-tax-rule"))->text(), QStringLiteral("Aucun régime de TVA actif : configurez-en un dans Gestion."));
    // With no rule to offer, the list has nothing selected.
    EXPECT_EQ(shown<QComboBox>(without, QStringLiteral("pv-tax-rule"))->currentIndex(), -1);
}

// The calculation and the quote are the kit's presses: a second press while
// one is written sends nothing, nothing goes out beside the kit, and one
// whose answer never came reads the stored design and quote again, the typed
// texts kept, before either is offered again.
TEST_F(PvDesignPageTest, AWriteWithoutAnswerReadsTheDesignAgainBeforeItIsOfferedAgain)
{
    using namespace std::chrono_literals;
    // Brings the wait for an answer down to one second for the length of this test, so that a
    // missing answer is noticed quickly.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    Json calculated = json::parse(kWizardData);
    // What the server would give back if the calculation had been done although its answer never
    // came.
    calculated["data"]["design"] = Json{{"input", Json{{"module_count", 12}}}, {"result", json::parse(kResult)}};
    const QByteArray withDesign = QByteArray::fromStdString(calculated.dump());
    const char* priced = R"({"data":{"design":{"input":{"margin_rate":"0,4"},"result":{"status":"a_verifier"}},
        "tax_rules":[{"uuid":"tva-21","name":"TVA 21 %"}]}})";
    Json quoted = json::parse(priced);
    // The same for the quote: the second read finds it made, with its number.
    quoted["data"]["existing_quote"] = Json{{"uuid", "q-9"}, {"document_number", "DEV-2026-0110"}};
    const QByteArray withQuote = QByteArray::fromStdString(quoted.dump());
    struct Case {
        const char* name;
        const char* start;
        const char* path;
        const char* button;
        const char* typed; // a field typed before the press, kept through the read
        QByteArray readAgain;
        // Tells whether the page has taken over what the second read brought.
        std::function<bool(PvDesignPage*)> shows;
    };
    const Case cases[] = {
        {"calculation", kWizardData, "/g/surveys/301/pv-design/calculate", "pv-calculate", "pv-field-layout.rail_length_m", withDesign,
         [](PvDesignPage* page) { return !page->form().resultEmpty(); }},
        {"quote", priced, "/g/surveys/301/pv-design/quote", "pv-create-quote", "pv-field-margin_rate", withQuote,
         [](PvDesignPage* page) { return page->form().existingQuote().has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new holder for each round, so its count of arrived requests starts from 0.
        HeldAnswers never;
        backend.on("POST", QString::fromLatin1(c.path), never.hold(FakeResponse::json(200, R"({"data":{}})")));
        PvDesignPage* page = open(c.start);
        // The calculation starts on the first step and needs its two products. The quote's data
        // already has a result, so that page opens where its button is.
        if (page->step() < 2) {
            kit::click(shown(page, QStringLiteral("pv-step-1")));
            choose(page, QStringLiteral("pv-product-modules"), QStringLiteral("Module 400 · 1\u202F234,50\u00A0€ HT"));
            choose(page, QStringLiteral("pv-product-inverters"), QStringLiteral("Onduleur 5 kW · 850,00\u00A0€ HT"));
            kit::click(shown(page, QStringLiteral("pv-step-2")));
        }
        retype(page, QString::fromLatin1(c.typed), QStringLiteral("0,25"));
        // Counted after the page has loaded, so the difference later is the reading that follows
        // the missing answer.
        const int reads = backend.count("GET", "/g/surveys/301/pv-design");
        // Begins before the press, in order to cover every request that the press brings about.
        const kit_writes::Watch watch;
        kit::click(shown(page, QString::fromLatin1(c.button)));
        ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == 1; }));
        QPushButton* busy = shown<QPushButton>(page, QString::fromLatin1(c.button));
        ASSERT_TRUE(busy);
        EXPECT_FALSE(busy->isEnabled());
        // Presses the button a second time while the first write is under way. The count of posts
        // below must still be 1.
        kit::click(busy);
        EXPECT_TRUE(page->isBusy());
        // Changed after the press: the first load had no design or quote to show, so finding one
        // on the page proves that it was read again.
        backend.on("GET", "/g/surveys/301/pv-design", 200, c.readAgain);

        ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
        QPushButton* again = nullptr;
        // The button is looked up at each pass, as the page may have drawn a new one, and the
        // pointer found earlier is not relied on.
        ASSERT_TRUE(kit::waitUntil([&] { return (again = shown<QPushButton>(page, QString::fromLatin1(c.button))) && again->isEnabled(); }));
        EXPECT_EQ(backend.count("GET", "/g/surveys/301/pv-design"), reads + 1) << "read again before it was offered again";
        EXPECT_TRUE(c.shows(page));
        EXPECT_FALSE(page->isBusy());
        // The data read again brings a text of its own for this field, or its default, and what
        // was typed must win over it.
        EXPECT_EQ(fieldText(page, QString::fromLatin1(c.typed)), QStringLiteral("0,25"));
        EXPECT_EQ(backend.count("POST", QString::fromLatin1(c.path)), 1);
        EXPECT_EQ(watch.outside(), QStringList());
        // The held request must be let go before the test can wait for all requests to end.
        never.release();
        ASSERT_TRUE(kit::requestsEnded());
        // The page is removed for good, so the next round finds the widgets of its own page.
        stack.pop();
        kit::dropDeleted();
    }
}

// Every snack bar shown over a window, in order: a failure told twice shows twice.
class PvSnackLog : public QObject {
public:
    // Watches the window because the snack bars are its children. The filter is taken off by Qt
    // when this object is destroyed.
    explicit PvSnackLog(QWidget* window) { window->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt announces a child as added while it may still be under construction, when its class
        // cannot be told yet. At the polishing it is complete, so the cast works and the text can
        // be read.
        if (event->type() == QEvent::ChildPolished)
            if (auto* bar = qobject_cast<TiskrelSnackBar*>(static_cast<QChildEvent*>(event)->child()))
                texts << bar->text();
        // False lets the event go on to the window, so the log changes nothing in what it
        // observes.
        return false;
    }
};

// A quote's failure is told once by its press, never beside it as well. A
// success whose answer does not read may have made the quote: the design is
// read again, and shows it, before the failure is told; a refusal reads
// nothing.
TEST_F(PvDesignPageTest, AQuoteFailureIsToldOnceAndAnUnreadableSuccessReadsTheQuoteBack)
{
    const char* priced = R"({"data":{"design":{"input":{"margin_rate":"0,4"},"result":{"status":"a_verifier"}},
        "tax_rules":[{"uuid":"tva-21","name":"TVA 21 %"}]}})";
    Json quoted = json::parse(priced);
    quoted["data"]["existing_quote"] = Json{{"uuid", "q-9"}, {"document_number", "DEV-2026-0110"}, {"total_minor", 123456}};
    const QByteArray withQuote = QByteArray::fromStdString(quoted.dump());
    // The status says that the quote was made, but the body is a page of HTML instead of JSON, so
    // the quote cannot be taken from it.
    FakeResponse unreadable;
    unreadable.status = 201;
    unreadable.body = "<html>Devis créé</html>";
    struct Case {
        const char* name;
        FakeResponse answer;
        QString told;
        // The number of extra reads expected after the press: none when the server refused, one
        // when it may have acted.
        int readsAgain;
        bool quoteShown;
    };
    const Case cases[] = {
        {"refusal", FakeResponse::json(422, R"({"message":"Régime de TVA inconnu."})"), QStringLiteral("Régime de TVA inconnu."), 0, false},
        {"unreadable success", unreadable, QStringLiteral("Réponse inattendue du serveur."), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.onSequence("POST", "/g/surveys/301/pv-design/quote", {c.answer});
        PvDesignPage* page = open(priced);
        // From now on a read would bring the quote. In the case of a refusal the page must not
        // show it, which confirms that nothing was read.
        backend.on("GET", "/g/surveys/301/pv-design", 200, withQuote);
        // Starts after the page has loaded, so it holds what the press alone has caused.
        const PvSnackLog snacks(stack.window());
        // The backend keeps its counts through both rounds, so each round compares with the
        // numbers it began with.
        const int reads = backend.count("GET", "/g/surveys/301/pv-design");
        const int quotes = backend.count("POST", "/g/surveys/301/pv-design/quote");
        kit::click(shown(page, QStringLiteral("pv-create-quote")));
        // Waiting for the write to be over as well, and not just for the first message, gives a
        // second one the time to appear.
        ASSERT_TRUE(kit::waitUntil([&] { return !snacks.texts.isEmpty() && !page->isBusy() && !isAnyWriteRunning(); }));
        // The whole list is compared, so the same text told twice would fail as well.
        EXPECT_EQ(snacks.texts, QStringList{c.told});
        EXPECT_EQ(errorText(page), QString());
        EXPECT_EQ(backend.count("GET", "/g/surveys/301/pv-design"), reads + c.readsAgain);
        EXPECT_EQ(page->form().existingQuote().has_value(), c.quoteShown);
        if (c.quoteShown)
            EXPECT_EQ(shown<TiskrelNotice>(page, QStringLiteral("pv-existing-quote"))->message(),
                      QStringLiteral("Un devis DEV-2026-0110 est déjà lié à ce relevé (1\u202F234,56\u00A0€). Une nouvelle génération mettra à jour ce devis."));
        EXPECT_EQ(backend.count("POST", "/g/surveys/301/pv-design/quote"), quotes + 1);
        ASSERT_TRUE(kit::requestsEnded());
        stack.pop();
        kit::dropDeleted();
    }
}

// The page can also be placed inside another window, with a service handed to it. It then leaves
// out its own frame and title, but keeps its steps and their buttons.
TEST_F(PvDesignPageTest, EmbeddedWithTheServiceItIsGiven)
{
    backend.on("GET", "/g/surveys/301/pv-design", 200, kWizardData);
    QWidget office;
    auto* column = new QVBoxLayout(&office);
    auto* page = new PvDesignPage(QStringLiteral("301"), PvDesignService(WorkspaceService()), true);
    // The layout makes the window the parent of the page, so the page is destroyed with it at the
    // end of the test.
    column->addWidget(page);
    office.resize(900, 800);
    office.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page->form().isLoaded() && !page->isBusy(); }));
    EXPECT_TRUE(page->isEmbedded());
    EXPECT_FALSE(page->findChild<TiskrelScreenScaffold*>());
    EXPECT_FALSE(kit::byText(page, QStringLiteral("Conception photovoltaïque")));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-roof")));
    EXPECT_TRUE(shown(page, QStringLiteral("pv-continue")));
}

// Two buttons share one line when the row is at least 520 wide and are stacked below that. The
// widths of 600 and 519 try both sides, the second being one short of the limit.
TEST_F(PvDesignPageTest, StepButtonsSplitFrom520)
{
    auto* left = new QPushButton(QStringLiteral("Retour"));
    auto* right = new QPushButton(QStringLiteral("Suite"));
    // As in a section: the row as high as it asks, at the width it is given.
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    // Without margins the row is exactly as wide as the window, which the positions below rely on.
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new PvStepButtonRow({left, right});
    column->addWidget(row);
    column->addStretch(1);
    host.resize(600, 300);
    host.show();
    // The layout is applied by the event loop, so the test waits until the second button has moved
    // past the middle.
    ASSERT_TRUE(kit::waitUntil([&] { return row->isSplit() && right->x() > 300; }));
    EXPECT_EQ(left->x(), 0);
    // Qt gives the right edge as the last column inside the rectangle, so a row 600 wide ends at
    // 599.
    EXPECT_EQ(right->geometry().right(), 599);
    EXPECT_EQ(left->y(), right->y());
    host.resize(519, 300);
    ASSERT_TRUE(kit::waitUntil([&] { return !row->isSplit() && right->y() > left->y(); }));
    EXPECT_EQ(left->width(), 519);
    EXPECT_EQ(right->width(), 519);
    // The bottom edge is likewise the last line inside, hence the further 1 taken off. A button
    // from 0 to 29 followed by one at 38 leaves 38 - 29 - 1 = 8 free lines.
    EXPECT_EQ(right->y() - left->geometry().bottom() - 1, 8);
}

} // namespace
