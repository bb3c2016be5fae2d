/*
 * Drives the whole page against the fake backend: loading the queue, choosing a service, showing
 * and copying its detail, validating it and opening its report. A test prepares the queue and
 * details, opens the page and waits for it to settle before it clicks or reads. What was sent is
 * then checked from the backend's recorded requests, and what the user sees from widgets and snack
 * bars. Tests about late or lost answers park a response in held, which lets them act while a
 * request is still open.
 */
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/async.h"
#include "core/widgets/pdf_viewer_page.h"
#include "encodage_fixture.h"
#include "encodage_kolbrix/widgets/encodage_kolbrix_right_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

#include <chrono>

using namespace encodage_test;

namespace {

class EncodagePageTest : public EncodageTest {
protected:
    // Counts the requests for one service's detail. The slash after kBase keeps the list request
    // out of the count.
    int detailLoads() const
    {
        int loads = 0;
        for (const RecordedRequest& request : backend.requests())
            if (request.method == u"GET" && request.path.startsWith(kBase + u'/'))
                ++loads;
        return loads;
    }
    // Gives one "id:mode" entry per POST, in recorded order and with the absolute id, such as
    // "17:chantier". Refused and unanswered calls are included, since it reads requests and not
    // results.
    QStringList processed() const
    {
        QStringList calls;
        for (const RecordedRequest& request : backend.requests())
            if (request.method == u"POST")
                calls << request.path.section(u'/', -2, -2) + u':' + request.queryValue("encoding_mode");
        return calls;
    }
    // "Valider encodage" shown and pressable (its press ended).
    static bool offered(QWidget* page)
    {
        QWidget* validate = shown(page, "encodage-validate");
        return validate && validate->isEnabled();
    }
    // Closed routes can still be found among the window's children, so they are passed over. A
    // null result means that no dialog is open.
    FocusRoute* route(QWidget* page) const
    {
        for (FocusRoute* found : page->window()->findChildren<FocusRoute*>())
            if (!found->isClosed())
                return found;
        return nullptr;
    }
};

} // namespace

TEST_F(EncodagePageTest, QueuesWithoutAFirstServiceSelectNothing)
{
    const struct {
        Json clients;
        const char* subtitle;
    } cases[] = {
        {Json::array(), "0 clients à traiter"},
        {Json::array({{{"nom", "Dupont"}, {"prestation", Json::array()}}, {{"nom", "Martin"}, {"prestation", {service(7)}}}}),
         "2 clients à traiter"},
    };
    for (const auto& entry : cases) {
        clients = entry.clients;
        backend.clearRequests();
        auto page = open();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(*page); }));
        EXPECT_EQ(page->subtitle(), entry.subtitle);
        EXPECT_TRUE(shown(page.get(), "encodage-left-panel"));
        EXPECT_TRUE(kit::byText(page.get(), "Clients"));
        EXPECT_EQ(page->findChildren<QWidget*>("encodage-client-card").size(), int(entry.clients.size()));
        EXPECT_TRUE(shown(page.get(), "encodage-detail-empty"));
        EXPECT_TRUE(kit::byText(page.get(), "Sélectionne une prestation à encoder"));
        EXPECT_FALSE(page->selected());
        EXPECT_EQ(detailLoads(), 0);
        // The page goes away and its requests end before the next case replaces the queue and
        // clears the recorded requests.
        page.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(EncodagePageTest, AFailedListOffersARetry)
{
    // Takes the place of the list handler from SetUp. The page is expected to show the HTTP
    // status, not the "Panne" in the body.
    backend.on("GET", kBase, 500, R"({"message": "Panne"})");
    auto page = open();
    ASSERT_TRUE(kit::waitForControl(page.get(), "encodage-retry"));
    EXPECT_TRUE(kit::byText(page.get(), "Erreur lors du chargement des encodages"));
    EXPECT_TRUE(kit::byText(page.get(), "Erreur HTTP 500"));
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(7)}}}});
    // The detail has to exist before the retry, because a successful list selects its first
    // service and loads it at once.
    setDetail(7, plainDetail(7));
    backend.on("GET", kBase, 200, json::dump(Json{{"client", clients}}));
    kit::click(shown(page.get(), "encodage-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    EXPECT_EQ(page->subtitle(), "1 clients à traiter");
}

TEST_F(EncodagePageTest, CopiedValuesReachTheClipboard)
{
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(7), service(-4, "Régie")}}}});
    setDetail(7, plainDetail(7));
    setDetail(-4, regieDetail(-4, {{"prixKm", 0.35}, {"travailRealise", ""}, {"kms", 0.125}}));
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    // Work-site services come first.
    EXPECT_EQ(page->detail()->idPrestationJournaliere, -4);
    // Shown text uses a comma, a unit and rounded decimals; the copied text has a dot and no unit.
    // Times arrive in minutes: 95 / 60 gives 1,58 h and 125 / 60 gives 2,08 h. The total is 42.125
    // + 10.5 = 52.625, rounded half up to 52,63. The price per kilometre is copied with four
    // decimals, and a "-" that stands for an empty value copies as empty text. Entries are grouped
    // by id so that the service changes once.
    const struct {
        qint64 id;
        const char* section;
        const char* label;
        const char* shownText;
        const char* copied;
    } cases[] = {
        {-4, "Frais kilométriques", "Prix du kilomètre", "0,35\u00a0€/km", "0.3500"},
        {-4, "Frais kilométriques", "Nombre de km", "0,13\u00a0km", "0.13"},
        {-4, "Travail effectué", "Travail réalisé", "-", ""},
        {-4, "Client", "Intervention du", "07/03/2025", "Intervention du 07/03/2025"},
        {7, "Travail", "Temps de travail", "1,58\u00a0h", "1.58"},
        // Received as "2025-03-07 14:05": shown and copied as users read it.
        {7, "Travail", "Date", "07/03/2025 14:05", "07/03/2025 14:05"},
        {7, "Déplacement", "Temps de déplacement", "0,50\u00a0h", "0.50"},
        {7, "Travail", "Travail réalisé", "-", ""},
        {7, "Total", "Prix MO", "42,13\u00a0€", "42.13"},
        {7, "Total", "Total", "52,63\u00a0€", "52.63"},
        {7, "Total", "Temps total", "2,08\u00a0h à 45,00\u00a0€/h", "2.08"},
    };
    // Control names are built from the section and label in plain ASCII: accents are dropped, "œ"
    // becomes "oe", and spaces and apostrophes become dashes.
    EXPECT_TRUE(shown(page.get(), "encodage-copy-frais-kilometriques-prix-du-kilometre"));
    EXPECT_TRUE(shown(page.get(), "encodage-copy-main-d-oeuvre-prix-main-d-oeuvre"));
    for (const auto& entry : cases) {
        if (page->detail()->idPrestationJournaliere != entry.id) {
            kit::click(shown(page.get(), QStringLiteral("encodage-service-%1").arg(entry.id)));
            ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
        }
        EXPECT_EQ(valueOf(page.get(), entry.section, entry.label), QString::fromUtf8(entry.shownText)) << entry.label;
        // A known text goes in first, so that an expected empty copy proves the click really wrote
        // to the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
        QWidget* row = shown(page.get(), QStringLiteral("encodage-row-%1-%2").arg(entry.section, entry.label));
        ASSERT_TRUE(row) << entry.label;
        kit::click(row->findChild<QPushButton*>());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(entry.copied)) << entry.label;
        EXPECT_EQ(lastSnack(page.get()), "Copié dans le presse-papiers");
    }
}

TEST_F(EncodagePageTest, TheLayoutsFollowTheDetail)
{
    const Json forfait = {{"date", "2025-03-06"}, {"heures", 2.25}, {"prixAchat", 10.005}};
    const struct {
        Json detail;
        QStringList sections;
        QList<QPair<QString, QString>> rows; // "section/label", shown
        const char* button;
        bool materialFlagged;
    } cases[] = {
        {regieDetail(1, {{"sav", true}, {"total", 120}, {"pa", 5}, {"pv", 9.995}}),
         {"Client", "Main d’œuvre", "Travail effectué", "Matériel", "Frais kilométriques", "Geste commercial", "Total"},
         {{"Total/Total avant geste", "120,00\u00a0€"}, {"Total/Total facturé", "0,00\u00a0€"}, {"Geste commercial/Montant", "80,00\u00a0€"},
          {"Matériel/Prix de vente", "10,00\u00a0€"}},
         "Valider encodage", false},
        {regieDetail(1, {{"prixMaterielACalculer", true}, {"pa", 0}, {"pv", 0}, {"prestations", 3}}),
         {"Client", "Main d’œuvre", "Travail effectué", "Matériel", "Frais kilométriques", "Total"},
         {{"Total/Total HT (hors matériel à calculer)", "80,00\u00a0€"}, {"Matériel/Quantité", "1"}, {"Matériel/Matériel utilisé", "Chaudière"},
          {"Matériel/Prix de vente connu", "<no row>"}, {"Total/Total facturé", "<no row>"}},
         "Valider encodage (3 prestations)", true},
        {[&] {
             Json both = regieDetail(1, Json::object());
             both["forfait"] = forfait;
             return both;
         }(),
         {"Client", "Main d’œuvre", "Travail effectué", "Frais kilométriques", "Total"}, {{"Total/Total HT", "80,00\u00a0€"}},
         "Valider encodage", false},
        {[&] {
             Json alone = plainDetail(1);
             alone["forfait"] = forfait;
             alone["prixMaterielACalculer"] = "oui";
             return alone;
         }(),
         {"MO forfaitaire", "Achat"},
         {{"MO forfaitaire/Date", "06/03/2025"}, {"MO forfaitaire/Nombre d’heures (centièmes)", "2,25"}, {"Achat/Prix d’achat", "<no row>"},
          {"Achat/Fournisseur", "Stock"}},
         "Valider encodage", true},
        {[&] {
             Json pending = plainDetail(1);
             pending["prixMaterielACalculer"] = true;
             return pending;
         }(),
         {"Travail", "Déplacement", "Matériel", "Total"},
         {{"Total/Total (hors matériel à calculer)", "52,63\u00a0€"}, {"Matériel/PA", "<no row>"}, {"Matériel/Matériel utilisé", "Joint"}},
         "Valider encodage", true},
    };
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(1)}}}});
    for (const auto& entry : cases) {
        setDetail(1, entry.detail);
        auto page = open();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
        QStringList sections;
        // The names are collected in the order of the widget tree, so the comparison covers the
        // order of the sections as well as their presence. The prefix "encodage-section-" has 17
        // characters, hence mid(17).
        for (QFrame* block : page->findChildren<QFrame*>())
            if (block->objectName().startsWith(QLatin1String("encodage-section-")) && block->isVisible())
                sections << block->objectName().mid(17);
        EXPECT_EQ(sections, entry.sections);
        // The key is cut at its first slash: the section comes before it, and the whole remainder
        // is the label.
        for (const auto& [key, text] : entry.rows)
            EXPECT_EQ(valueOf(page.get(), key.section(u'/', 0, 0), key.section(u'/', 1)), text) << key.toStdString();
        EXPECT_EQ(qobject_cast<QPushButton*>(shown(page.get(), "encodage-validate"))->text(), entry.button);
        QWidget* material = shown(page.get(), sections.contains("Achat") ? "encodage-section-Achat" : "encodage-section-Matériel");
        // A layout without a material section gives a null widget, which counts as not flagged.
        EXPECT_EQ(material && material->property("flagged").toBool(), entry.materialFlagged);
        page.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(EncodagePageTest, AnEarlierSelectionsLateAnswerIsDropped)
{
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(5), service(9)}}}});
    setDetail(9, plainDetail(9));
    // Service 5 is first in the queue and is selected on opening, so its detail request is the one
    // kept waiting.
    backend.on("GET", kBase + "/5", held.hold(FakeResponse::json(200, json::dump(plainDetail(5)))));
    auto page = open();
    // The request for 5 must have reached the backend before the click on 9, or there would be no
    // late answer to drop.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    kit::click(shown(page.get(), "encodage-service-9"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    held.release();
    // Checking straight after the release would prove little. The answer has to be sent, the
    // requests ended and pending events handled before the page has had its chance to show service
    // 5 by mistake.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    EXPECT_EQ(page->detail()->idPrestationJournaliere, 9);
    EXPECT_EQ(page->selected()->idPrestationJournaliere, 9);

    // Validating shows that the process call also uses the current selection: the POST must name
    // 9, not 5.
    kit::click(shown(page.get(), "encodage-validate"));
    kit::click(kit::waitForControl(page->window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == "Encodage validé."; }));
    EXPECT_EQ(processed(), QStringList{"9:invoice"});
}

TEST_F(EncodagePageTest, YesProcessesAndReloadsNoSendsNothing)
{
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(-17), service(3)}}}});
    setDetail(-17, plainDetail(-17));
    setDetail(3, plainDetail(3));
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    // The negative id travels as its absolute value, with the mode carrying the sign.
    EXPECT_EQ(backend.requests("GET", kBase + "/17").at(0).queryValue("encoding_mode"), "chantier");

    // "Non", then any other close: nothing is sent.
    kit::click(shown(page.get(), "encodage-validate"));
    ASSERT_TRUE(kit::waitForControl(page->window(), "confirm-cancel"));
    EXPECT_TRUE(kit::byText(page->window(), "Es-tu certain de vouloir valider cet encodage ?"));
    kit::click(kit::waitForControl(page->window(), "confirm-cancel"));
    // The button is disabled while a press is being handled, so the next click has to wait until
    // the dialog has closed and the button is enabled again.
    ASSERT_TRUE(kit::waitUntil([&] { return !route(page.get()) && offered(page.get()); }));
    kit::click(shown(page.get(), "encodage-validate"));
    ASSERT_TRUE(kit::waitForControl(page->window(), "confirm-cancel"));
    // Closes the dialog without pressing either button, which must count as a refusal to validate.
    route(page.get())->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !route(page.get()) && offered(page.get()); }));
    EXPECT_TRUE(processed().isEmpty());

    // A refusal keeps the service.
    processRefusal = R"({"success": false, "message": "Déjà encodée"})";
    kit::click(shown(page.get(), "encodage-validate"));
    kit::click(kit::waitForControl(page->window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()).startsWith("Erreur"); }));
    EXPECT_EQ(lastSnack(page.get()), "Erreur validation : Déjà encodée");
    EXPECT_EQ(page->detail()->idPrestationJournaliere, -17);

    processRefusal.reset();
    // The refused press must have ended, or the click below would land on a disabled button.
    ASSERT_TRUE(kit::waitUntil([&] { return offered(page.get()); }));
    kit::click(shown(page.get(), "encodage-validate"));
    kit::click(kit::waitForControl(page->window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == "Encodage validé."; }));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    // Two calls are expected, the refused one and the accepted one. The two dismissed dialogs
    // added none.
    EXPECT_EQ(processed(), (QStringList{"17:chantier", "17:chantier"}));
    // The accepted POST took -17 out of the fake queue, so the reload finds 3 in first place and
    // selects it.
    EXPECT_EQ(page->selected()->idPrestationJournaliere, 3);
    EXPECT_EQ(page->detail()->idPrestationJournaliere, 3);
}

// A validation whose answer never came may have been recorded: the queue is
// read again (the service gone from it) before "Valider encodage" is offered
// again, and a press meanwhile sends nothing.
TEST_F(EncodagePageTest, AValidationWithoutAnAnswerReadsTheQueueAgainAndSendsOnce)
{
    using namespace std::chrono_literals;
    // Shortens the wait for a response head to one second, so that the held answer turns into a
    // lost one quickly.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(-17), service(3)}}}});
    setDetail(-17, plainDetail(-17));
    setDetail(3, plainDetail(3));
    // This route replaces the general POST handler for service 17, so nothing removes it from the
    // queue by itself; the test does that further down.
    backend.on("POST", kBase + "/17/process", held.hold(FakeResponse::json(200, "")));
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    // The page may delete this button when it rebuilds the detail. QPointer then becomes null,
    // which the check before its next use would catch.
    QPointer<QPushButton> validate = qobject_cast<QPushButton*>(shown(page.get(), "encodage-validate"));
    kit::click(validate);
    kit::click(kit::waitForControl(page->window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    {
        // The server recorded it; its answer is lost.
        std::lock_guard lock(mutex);
        // The change comes after the POST has arrived and before the queue is read again, under
        // the lock because the list handler reads the same member.
        clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(3)}}}});
    }
    ASSERT_TRUE(validate);
    EXPECT_FALSE(validate->isEnabled());
    // A disabled button ignores real clicks, so the signal is emitted directly. This tests the
    // page's own guard: the second press must not send another POST.
    emit validate->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == outcomeUnknownMessage(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail() && page->detail()->idPrestationJournaliere == 3; }));
    // The button is looked up again, because the detail now belongs to service 3 and the earlier
    // pointer may no longer be valid.
    auto* offered = qobject_cast<QPushButton*>(shown(page.get(), "encodage-validate"));
    ASSERT_TRUE(offered);
    ASSERT_TRUE(kit::waitUntil([&] { return offered->isEnabled(); }));
    EXPECT_EQ(processed(), QStringList{"17:chantier"});
}

TEST_F(EncodagePageTest, TheReportOpensUnderTheAbsoluteId)
{
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(-17)}}}});
    setDetail(-17, plainDetail(-17));
    // A 404 is enough here, since the test is about the address requested and the file name, not
    // the document.
    backend.on("GET", "/api/v1/daily-services/reports/17/pdf", 404, "");
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    kit::click(shown(page.get(), "encodage-report"));
    PdfViewerPage* viewer = nullptr;
    // The viewer may be a child of the page's window or a window of its own, so both places are
    // searched.
    ASSERT_TRUE(kit::waitUntil([&] {
        for (PdfViewerPage* found : page->window()->findChildren<PdfViewerPage*>())
            viewer = found;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PdfViewerPage*>(top))
                viewer = found;
        return viewer != nullptr;
    }));
    EXPECT_EQ(viewer->fileName(), "rapport-prestation-17.pdf");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/daily-services/reports/17/pdf") == 1; }));
}

TEST_F(EncodagePageTest, AFailedDetailKeepsTheSelectionAndATapTriesAgain)
{
    // No detail is stored for 8, so the fixture answers 404 while the list itself loads normally.
    clients = Json::array({{{"nom", "Dupont"}, {"prestation", {service(8)}}}});
    auto page = open();
    ASSERT_TRUE(kit::waitForControl(page.get(), "encodage-detail-error"));
    EXPECT_TRUE(kit::byText(page.get(), "Erreur HTTP 404"));
    EXPECT_EQ(page->selected()->idPrestationJournaliere, 8);
    setDetail(8, plainDetail(8));
    // Service 8 is already selected, yet the tap must load it again; ignoring a tap on the current
    // selection would leave the user stuck on the error.
    kit::click(shown(page.get(), "encodage-service-8"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
    EXPECT_EQ(valueOf(page.get(), "Travail", "Temps de travail"), "1,58\u00a0h");
}
