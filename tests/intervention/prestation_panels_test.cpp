#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "intervention/widgets/prestation_left_panel.h"
#include "intervention/widgets/prestation_panel_kit.h"
#include "intervention/widgets/prestation_right_panel.h"
#include "intervention/widgets/prestation_right_panel_content.h"
#include "prestation_sheets_fixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace prestation;
using namespace std::chrono_literals;

namespace {

// Several values are awkward on purpose, and the tests below depend on them: "8:5" needs padding,
// 18.5 km needs rounding, and type 11 carries the flag that turns the task into an after-sales
// one. The selection ids 2, 10 and 2 exist in the lists, so an untouched sample differs from
// nothing. Changing a number here means following it through the expected texts and sums.
PrestationDetailData sampleTask(qint64 idDetail = -512001)
{
    PrestationDetailData task;
    task.idDetail = idDetail;
    task.idIntervention = 512;
    task.date = QStringLiteral("2024-05-06");
    task.client = {5, QStringLiteral("Boulangerie Dupont"), QStringLiteral("Rue Haute 12, 1000 Bruxelles"), 52, false};
    task.horaire = {QStringLiteral("8:5"), QStringLiteral("11:45:00")};
    task.tempsTravail = 95;
    task.tempsDeplacement = 95;
    task.distanceDeplacement = 18.5;
    task.dureeTotale = 190;
    task.pa = 412.345;
    task.pv = 700.005;
    task.selection = {2, 10, 2, false, false};
    task.listes.metiers = {{1, QStringLiteral("Menuisier")}, {2, QStringLiteral("Poseur")}};
    task.listes.typeTravail = {{10, QStringLiteral("Pose")}, {11, QStringLiteral("Dépannage SAV"), true}};
    task.listes.encoderDans = {{1, QStringLiteral("Client")}, {2, QStringLiteral("Chantier")}};
    return task;
}

// Keeps the reports in the order they came, so a test can check the latest with constLast() and
// prove by the size that nothing more was sent.
struct Heard {
    QList<InterventionValidationData> data;
    QList<ClientPickerItem> clients;
};

// The lambdas hold the shared_ptr by value, so the record lives as long as the panel keeps its
// actions. Calling this again with the same record lets several setInputs calls add to one
// history.
PrestationPanelActions listening(const std::shared_ptr<Heard>& heard)
{
    PrestationPanelActions actions;
    actions.onValidationDataChanged = [heard](const InterventionValidationData& data) { heard->data << data; };
    actions.onClientChanged = [heard](const ClientPickerItem& item) { heard->clients << item; };
    return actions;
}

QComboBox* box(QWidget* root, const QString& key) { return kit::byKey<QComboBox>(root, key, true); }

// Joins label and mark with a bar, so an entry without a mark still shows as such: "Poseur|" has
// none, "Poseur|• actuel" has one.
QStringList marks(QComboBox* combo)
{
    QStringList all;
    for (int i = 0; i < combo->count(); ++i)
        all << combo->itemText(i) + u'|' + combo->itemData(i, kDropdownMarkRole).toString();
    return all;
}

// Widgets dropped by a redraw go before anything is looked up.
QWidget* shown(QWidget* root, const QString& key)
{
    kit::dropDeleted();
    return kit::byKey(root, key, true);
}

} // namespace

TEST(PrestationFormats, TimesAndDurations)
{
    // Fractions are rounded to whole minutes before hours are split off: 59.5 becomes 60 and reads
    // "1 h", with no minute part, and 0.5 becomes "1 m". Half a minute below zero is pinned as 59,
    // the minute part wrapping round the hour. The two formats differ in the unit alone, "m"
    // against "min".
    const struct {
        double minutes;
        const char* display;
        const char* hm;
    } durations[] = {{45, "45 m", "45 min"}, {120, "2 h", "2 h"}, {135, "2 h 15 m", "2 h 15 min"}, {95, "1 h 35 m", "1 h 35 min"},
                     {59.5, "1 h", "1 h"},   {30, "30 m", "30 min"},  {0, "0 m", "0 min"},       {0.5, "1 m", "1 min"},
                     {-0.5, "59 m", "59 min"}};
    for (const auto& entry : durations) {
        EXPECT_EQ(_formatMinutesDisplay(entry.minutes), QString::fromUtf8(entry.display)) << entry.minutes;
        EXPECT_EQ(_formatMinutesHM(entry.minutes), QString::fromUtf8(entry.hm)) << entry.minutes;
    }
    // Hours and minutes are padded to two digits and seconds are dropped, but a text that holds no
    // time comes back unchanged: "9", the empty text, the dashes and a bare date. Both "T" and a
    // space may separate the day from the time.
    const struct {
        const char* text;
        const char* shown;
    } times[] = {{"8:5", "08:05"},
                 {"14:30:00", "14:30"},
                 {"9", "9"},
                 {"", ""},
                 {"--:--", "--:--"},
                 // A date and time as the server sends it: its time alone, never the ISO text.
                 {"2025-03-05T08:00", "08:00"},
                 {"2025-03-05T08:45:00", "08:45"},
                 {"2025-03-05 17:05:30.250", "17:05"},
                 {"2025-03-05", "2025-03-05"}};
    for (const auto& entry : times)
        EXPECT_EQ(_hhmm(QString::fromUtf8(entry.text)), QString::fromUtf8(entry.shown)) << entry.text;
    // A moment in UTC is shown in local time.
    EXPECT_EQ(_hhmm(QStringLiteral("2025-03-05T07:00:00Z")),
              QDateTime(QDate(2025, 3, 5), QTime(7, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm")));
    // Badges use a tighter form: below an hour "45 min", from 60 on "1h" with the remainder padded
    // to two digits, so 61 gives "1h01" and 65 gives "1h05". A full hour drops the remainder, and
    // a negative duration counts as 0.
    const struct {
        qint64 minutes;
        const char* text;
    } badges[] = {{45, "45 min"}, {60, "1h"}, {61, "1h01"}, {59, "59 min"}, {120, "2h"}, {65, "1h05"}, {90, "1h30"}, {-5, "0 min"}};
    for (const auto& entry : badges)
        EXPECT_EQ(PrestationLeftPanel::_formatDuration(entry.minutes), QString::fromUtf8(entry.text)) << entry.minutes;
    // The wanted id is kept if the list offers it. Otherwise the first entry is taken, in list
    // order and not by size, so 9 against {4, 3} gives 4; an empty list gives 0.
    EXPECT_EQ(_resolvedDropdownValue(3, {1, 3}), 3);
    EXPECT_EQ(_resolvedDropdownValue(9, {4, 3}), 4);
    EXPECT_EQ(_resolvedDropdownValue(9, {}), 0);
}

TEST(PrestationPanel, SelectionLinesMarkTheTechniciansChoice)
{
    struct Case {
        const char* name;
        qint64 technicians;  // selection.typeTache
        std::optional<qint64> officeChoice;
        qint64 shown;
        bool red;
        QStringList marks;
    };
    // The sample lists trades 1 and 2. With 2 from the technician and nothing from the office, the
    // line is not red and just "actuel" appears. When the office takes 1, both entries are marked,
    // one for each side. Id 9 is not listed, so the first trade, 1, is shown instead; that differs
    // from the technician's choice, and no entry can carry "actuel".
    const Case cases[] = {
        {"technician's own", 2, std::nullopt, 2, false, {"Menuisier|", "Poseur|• actuel"}},
        {"office's other choice", 2, 1, 1, true, {"Menuisier|• sélectionné", "Poseur|• actuel"}},
        {"no longer in the catalog", 9, std::nullopt, 1, true, {"Menuisier|• sélectionné", "Poseur|"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        PrestationDetailData task = sampleTask();
        task.selection.typeTache = entry.technicians;
        RightPanelContent content(task, {});
        content.resize(700, 900);
        content.show();
        // The office's choice goes through the setter and leaves task.selection alone, because the
        // mark and the red state come from comparing the two.
        if (entry.officeChoice)
            content.setSelectedMetierId(*entry.officeChoice);
        QComboBox* metier = box(&content, "prestation-metier");
        ASSERT_TRUE(metier);
        EXPECT_EQ(content.selectedMetierId(), entry.shown);
        EXPECT_EQ(metier->currentData(kDropdownIdRole).toLongLong(), entry.shown);
        EXPECT_EQ(metier->property("differs").toBool(), entry.red);
        EXPECT_EQ(marks(metier), entry.marks);
    }

    // Twice the same id: offered once, under its first label; an empty list has no value.
    PrestationDetailData task = sampleTask();
    task.listes.metiers = {{1, QStringLiteral("Menuisier")}, {1, QStringLiteral("Ébéniste")}, {2, QStringLiteral("Poseur")}};
    task.listes.encoderDans.clear();
    // With no entries, index -1 matters as much as the value 0: QComboBox draws its placeholder
    // text just while no index is current.
    task.selection.encoderDansId = 0;
    RightPanelContent content(task, {});
    content.show();
    QComboBox* metier = box(&content, "prestation-metier");
    ASSERT_EQ(metier->count(), 2);
    EXPECT_EQ(metier->itemText(0), "Menuisier");
    QComboBox* target = box(&content, "prestation-encoder-dans");
    EXPECT_EQ(content.selectedEncoderDansId(), 0);
    EXPECT_EQ(target->currentIndex(), -1);
    EXPECT_EQ(target->placeholderText(), "Aucune option disponible");
}

TEST(PrestationPanel, AnAfterSalesTypeSwapsTheBillingTargetForItsTwoOptions)
{
    auto heard = std::make_shared<Heard>();
    RightPanelContent content(sampleTask(), listening(heard));
    content.show();
    // The first report arrives after the content is shown, through the event loop. Without this
    // wait, constLast() below would read from an empty list.
    ASSERT_TRUE(kit::waitUntil([&] { return !heard->data.isEmpty(); }));
    EXPECT_FALSE(heard->data.constLast().isSav);

    // setCurrentIndex() would not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is emitted by hand. Index 1 is type 11, the one flagged as after-sales in the
    // sample.
    emit box(&content, "prestation-type-travail")->activated(1);
    EXPECT_EQ(content.selectedTypeTravailId(), 11);
    EXPECT_FALSE(shown(&content, "prestation-encoder-dans-line"));
    EXPECT_TRUE(shown(&content, "prestation-sav-invoice"));
    EXPECT_TRUE(kit::byText(&content, "Pour un SAV, cochez au moins une des deux options."));
    EXPECT_TRUE(heard->data.constLast().isSav);
    EXPECT_EQ(heard->data.constLast().typeTravail, 11);

    // One ticked option is enough to remove the notice, as its text asks for at least one of the
    // two.
    kit::byKey<QCheckBox>(&content, "prestation-sav-chantier", true)->setChecked(true);
    EXPECT_TRUE(content.savChantier());
    EXPECT_FALSE(shown(&content, "prestation-sav-notice"));
    EXPECT_TRUE(heard->data.constLast().savChantier);

    // Index 0 is type 10, an ordinary type, so the billing target comes back. Its box is looked up
    // again here, since its line had been taken off the panel, while the chosen id 2 was kept in
    // the content's state.
    emit box(&content, "prestation-type-travail")->activated(0);
    QComboBox* target = box(&content, "prestation-encoder-dans");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->currentData(kDropdownIdRole).toLongLong(), 2); // the target chosen before
    EXPECT_FALSE(shown(&content, "prestation-sav-invoice"));
    EXPECT_EQ(heard->data.constLast().encoderDansId, 2);
    EXPECT_FALSE(heard->data.constLast().isSav);
}

TEST(PrestationPanel, EveryLoadStartsAFreshPanelAndTheSameTaskChangesNothing)
{
    auto heard = std::make_shared<Heard>();
    PrestationRightPanel panel;
    panel.resize(800, 900);
    panel.show();
    // setInputs decides by what changed. A load removes the content, the same task leaves it and
    // its edits alone, and another task id keeps the widget but resets its state. The steps below
    // go through these cases in turn on one panel.
    panel.setInputs(sampleTask(), false, std::nullopt, listening(heard));
    RightPanelContent* first = panel.content();
    ASSERT_TRUE(first);
    // The first values come after the first frame, from the task itself.
    EXPECT_TRUE(heard->data.isEmpty());
    ASSERT_TRUE(kit::waitUntil([&] { return heard->data.size() == 1; }));
    EXPECT_EQ(heard->data.at(0).dureeTravail, 95);
    EXPECT_EQ(heard->data.at(0).prixAchatTotalHt, 412.345);
    // 700.005 / 412.345 is about 1.698, the sample's pv over its pa. The tolerance allows for
    // floating-point rounding.
    EXPECT_NEAR(heard->data.at(0).coefficient, 700.005 / 412.345, 1e-12);

    // Two edits that the task itself does not hold, a trade and a client, so that the next calls
    // show whether the state was kept or rebuilt.
    first->setSelectedMetierId(1);
    ClientPickerItem other;
    other.id = 8;
    other.displayName = QStringLiteral("Hôtel Beauregard");
    first->_applyClient(other);
    panel.setInputs(sampleTask(), false, std::nullopt, listening(heard)); // the same task again, no load between
    EXPECT_EQ(panel.content(), first);
    EXPECT_EQ(first->selectedMetierId(), 1);
    EXPECT_TRUE(first->pickedClient());

    // The loading flag wins even though a task is passed along. The content is gone from here on,
    // so "first" must not be used after this call.
    panel.setInputs(sampleTask(), true, std::nullopt, listening(heard));
    EXPECT_FALSE(panel.content());
    EXPECT_TRUE(shown(&panel, "prestation-detail-loading"));
    panel.setInputs(sampleTask(), false, std::nullopt, listening(heard));
    ASSERT_TRUE(panel.content());
    EXPECT_FALSE(panel.content()->pickedClient());
    // Back to the technician's trade 2: the earlier choice of 1 went with the old content.
    EXPECT_EQ(panel.content()->selectedMetierId(), 2);
    EXPECT_EQ(panel.content()->selectedClientName(), "Boulangerie Dupont");

    // Another task in the same panel: its own state.
    RightPanelContent* kept = panel.content();
    kept->_applyClient(other);
    // A new idDetail is what makes this another task. No load comes between, so the content
    // pointer stays the same and the picked client has to be cleared by the content itself.
    PrestationDetailData next = sampleTask(-512002);
    next.client.nom = QStringLiteral("Café du Parc");
    panel.setInputs(next, false, std::nullopt, listening(heard));
    EXPECT_EQ(panel.content(), kept);
    EXPECT_FALSE(kept->pickedClient());
    EXPECT_EQ(kept->selectedClientName(), "Café du Parc");

    // An error wins over the task; "Réessayer" only with a retry.
    panel.setInputs(next, false, QStringLiteral("Tâche introuvable."), {});
    EXPECT_TRUE(kit::byText(&panel, "Tâche introuvable."));
    EXPECT_FALSE(shown(&panel, "prestation-detail-retry"));
    int retried = 0;
    PrestationPanelActions retry;
    retry.onRetry = [&retried] { ++retried; };
    panel.setInputs(next, false, QStringLiteral("Tâche introuvable."), retry);
    kit::click(shown(&panel, "prestation-detail-retry"));
    EXPECT_EQ(retried, 1);
    // With no task, no load and no error, the panel falls back to its invitation to select
    // something.
    panel.setInputs(std::nullopt, false, std::nullopt, {});
    EXPECT_TRUE(kit::byText(&panel, "Sélectionne une intervention"));
}

TEST(PrestationPanel, FactsUnderTheClient)
{
    PrestationDetailData task = sampleTask();
    // The first source has id 0 and no address, and is expected as a dash with its bare duration.
    // The second has both, so it reads "#77" and its address follows the 45 minutes after a
    // bullet.
    task.mergeSources = {{0, QStringLiteral("8:0"), QStringLiteral("9:30"), 90, QString()}, {77, QStringLiteral("10:00"), QStringLiteral("11:00"), 45, QStringLiteral("Rue Haute 12")}};
    RightPanelContent content(task, {});
    content.show();
    EXPECT_TRUE(kit::byText(&content, "Temps sur site de 08:05 à 11:45"));
    // 18.5 km is rounded up to 19, and the 95 minutes of travel split into 1 h and 35 min.
    EXPECT_TRUE(kit::byText(&content, "Déplacement - 19 kms / 1 h 35 min"));
    EXPECT_TRUE(kit::byText(&content, "—"));
    EXPECT_TRUE(kit::byText(&content, "#77"));
    EXPECT_TRUE(kit::byText(&content, "1 h 30 m"));
    EXPECT_TRUE(kit::byText(&content, "45 m • Rue Haute 12"));

    // The times on site as the server may send them, with their day.
    task.horaire.heureDebut = QStringLiteral("2025-03-05T08:00");
    task.horaire.heureFin = QStringLiteral("2025-03-05T08:45");
    RightPanelContent dated(task, {});
    dated.show();
    EXPECT_TRUE(kit::byText(&dated, "Temps sur site de 08:00 à 08:45"));
}

TEST(PrestationPanel, ThePressWaitsForItsActionAndASecondDoesNothing)
{
    auto presses = std::make_shared<int>(0);
    // The gate stands for slow work: running for an hour, it keeps the action pending for the
    // whole test until start(0) restarts it and lets it fire on the next turn of the event loop.
    auto gate = std::make_shared<QTimer>();
    gate->setSingleShot(true);
    gate->start(1h);
    PrestationPanelActions actions;
    // The outer lambda is not a coroutine, so the count goes up at once, at the press itself, and
    // not when the work ends.
    actions.onValidate = [presses, gate]() -> QCoro::Task<void> {
        ++*presses;
        // The timer is passed as a parameter because a coroutine copies its parameters into its
        // own frame. Captures stay in the lambda object, a temporary here that is gone by the time
        // the coroutine resumes.
        return [](std::shared_ptr<QTimer> waitOn) -> QCoro::Task<void> { co_await waitOn.get(); }(gate);
    };
    RightPanelContent content(sampleTask(), actions);
    content.show();
    auto* validate = kit::byKey<QPushButton>(&content, "prestation-validate", true);
    kit::click(validate);
    kit::click(validate);
    kit::click(kit::byKey(&content, "prestation-archive", true)); // none given: nothing
    EXPECT_EQ(*presses, 1);
    gate->start(0);
    // The wait runs the event loop so that the pending action can finish. Once the buttons are no
    // longer busy, the next press has to count again, which shows the block is lifted and not
    // permanent.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<BottomButtons>(&content, "prestation-bottom-buttons")->isBusy(); }));
    kit::click(validate);
    EXPECT_EQ(*presses, 2);
    // Lets the second action end before the content and its buttons are destroyed at the end of
    // the test.
    gate->start(0);
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<BottomButtons>(&content, "prestation-bottom-buttons")->isBusy(); }));
}

// ---- the client

namespace {

// Tests of this fixture follow one path: open the client record, close it, let the content re-read
// the client from the backend, then look at the address that results.
class PrestationClientTest : public sheets::SheetsTest {
protected:
    void SetUp() override
    {
        SheetsTest::SetUp();
        // The base SetUp has to come first, as the backend's address is read here. With this
        // setting, a request for client 5 reaches the backend as /c/clients/5, the path the
        // replies below are registered under.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/api/v1/\nCLIENTS_API_BASE_URL=%1/c/\n").arg(backend.baseUrl()));
        // The record page stands for the clients area's: the test closes it.
        PageRegistry::registerPage(QStringLiteral("ClientDetailPage"), [](const PageArgs& args, const PageContext&) -> QWidget* {
            // The page has no parent, which makes it a top-level window that closeRecord() can
            // find by its object name. It carries the id it was opened with, so the test can check
            // which client was asked for.
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("test-client-record"));
            page->setProperty("clientId", args.value(PageArg::id));
            return page;
        });
    }
    void TearDown() override
    {
        PageRegistry::unregisterPage(QStringLiteral("ClientDetailPage"));
        SheetsTest::TearDown();
    }
    // Returns void because ASSERT_TRUE needs that. A failed wait therefore leaves this helper
    // alone, and the calling test goes on. The visibility check passes over records already
    // closed, as one test opens several, and the id check ties the helper to client 5.
    static void closeRecord()
    {
        QWidget* record = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == u"test-client-record" && top->isVisible())
                    record = top;
            return record != nullptr;
        }));
        EXPECT_EQ(record->property("clientId").toLongLong(), 5);
        record->close();
    }
    // Gives null if no dialog shows up in time, so callers assert on the result. The search starts
    // at the window rather than the content, and skips closed routes, which may still be among its
    // children.
    static FocusRoute* addressRoute(QWidget* content)
    {
        FocusRoute* found = nullptr;
        kit::waitUntil([&] {
            for (FocusRoute* route : content->window()->findChildren<FocusRoute*>())
                if (!route->isClosed() && kit::byKey(route, "prestation-address-dialog"))
                    found = route;
            return found != nullptr;
        });
        return found;
    }
    // The addresses are pasted into the reply as they are, so the argument must be a complete JSON
    // array, brackets included.
    void serveClient(const char* addresses)
    {
        backend.on("GET", "/c/clients/5", 200,
                   QByteArray(R"({"data": {"id": 5, "display_name": "Boulangerie Dupont", "addresses": )") + addresses + "}}");
    }
};

// Address 51 is both the first and the default one. Address 52, the one the sample task names, has
// nothing to display: a label of spaces and an empty country must lead to the text for an address
// without details.
const char* const kTwoAddresses = R"([
  {"id": 51, "label": "Principale", "street": "Rue Haute", "number": "12", "postal_code": "1000", "city": "Bruxelles", "is_default": true},
  {"id": 52, "label": "   ", "country": ""}])";

} // namespace

TEST_F(PrestationClientTest, AProvisionalClientOffersToPickOrCreateButNoRecord)
{
    PrestationDetailData task = sampleTask();
    task.client = {0, QStringLiteral("Nouveau client"), QStringLiteral("Chaussée de Liège 8"), 0, true};
    auto heard = std::make_shared<Heard>();
    RightPanelContent content(task, listening(heard));
    content.show();
    EXPECT_TRUE(kit::byText(&content, "Client provisoire : associe un client existant ou crée-le pour valider."));
    EXPECT_TRUE(shown(&content, "prestation-client-existing"));
    EXPECT_TRUE(shown(&content, "prestation-client-new"));
    EXPECT_TRUE(shown(&content, "prestation-client-change"));
    EXPECT_FALSE(shown(&content, "prestation-client-sheet"));

    ClientPickerItem picked;
    picked.id = 7;
    picked.displayName = QStringLiteral("Hôtel Beauregard");
    picked.address = {70, QStringLiteral("Rue Neuve 1"), QStringLiteral("Rue Neuve 1 • 4000 Liège • Belgique")};
    content._applyClient(picked);
    // A picked client with an id ends the provisional state: the notice goes and the record button
    // appears. Its address has two texts, the long one for the label and the short one for the
    // reported data.
    EXPECT_FALSE(shown(&content, "prestation-client-provisional"));
    EXPECT_TRUE(shown(&content, "prestation-client-sheet"));
    EXPECT_EQ(kit::byKey<QLabel>(&content, "prestation-client-address", true)->text(), "Rue Neuve 1 • 4000 Liège • Belgique");
    ASSERT_EQ(heard->clients.size(), 1);
    EXPECT_EQ(heard->data.constLast().idClient, 7);
    EXPECT_EQ(heard->data.constLast().idAdresse, 70);
    EXPECT_EQ(heard->data.constLast().clientAddress, "Rue Neuve 1");

    // A client without id, nothing picked: no record to open.
    task.client = {0, QStringLiteral("Client sans fiche"), QString(), 0, false};
    RightPanelContent none(task, {});
    none.show();
    EXPECT_FALSE(shown(&none, "prestation-client-sheet"));
    EXPECT_TRUE(shown(&none, "prestation-client-change"));
}

TEST_F(PrestationClientTest, TwoAddressesAskWhichDismissedKeepsTheMatchingOne)
{
    serveClient(kTwoAddresses);
    // The two runs differ in what a dismissed dialog falls back on. Address 52 is in the reply, so
    // it is marked as chosen and kept; 0 matches nothing, so 51 is taken.
    for (const qint64 taskAddress : {52, 0}) {
        SCOPED_TRACE(taskAddress);
        PrestationDetailData task = sampleTask();
        task.client.idAdresse = taskAddress;
        auto heard = std::make_shared<Heard>();
        RightPanelContent content(task, listening(heard));
        content.show();
        kit::click(shown(&content, "prestation-client-sheet"));
        closeRecord();
        FocusRoute* route = addressRoute(&content);
        ASSERT_TRUE(route);
        EXPECT_TRUE(kit::byText(route, "Adresse de l'intervention"));
        EXPECT_TRUE(kit::byText(route, "Rue Haute 12 • 1000 Bruxelles • Belgique"));
        EXPECT_TRUE(kit::byText(route, "Adresse sans détail"));
        EXPECT_FALSE(kit::byText(route, "   "));
        EXPECT_EQ(kit::byKey(route, "prestation-address-1")->property("chosen").toBool(), taskAddress == 52);
        // Closing without a tap still reports the client once, so a dismissal settles on an
        // address instead of dropping the re-read.
        route->close();
        ASSERT_TRUE(kit::waitUntil([&] { return heard->clients.size() == 1; }));
        EXPECT_EQ(heard->clients.at(0).address.id, taskAddress == 52 ? 52 : 51);
        EXPECT_EQ(content.pickedClient()->id, 5);
    }

    // A tap chooses.
    auto heard = std::make_shared<Heard>();
    RightPanelContent content(sampleTask(), listening(heard));
    content.show();
    kit::click(shown(&content, "prestation-client-sheet"));
    closeRecord();
    FocusRoute* route = addressRoute(&content);
    ASSERT_TRUE(route);
    // The task names 52, so getting 51 proves that the tap wins over the matching address.
    kit::click(kit::byKey(route, "prestation-address-0"));
    ASSERT_TRUE(kit::waitUntil([&] { return heard->clients.size() == 1; }));
    EXPECT_EQ(heard->clients.at(0).address.id, 51);
}

TEST_F(PrestationClientTest, OneAddressIsTakenWithoutAsking)
{
    serveClient(R"([{"id": 61, "label": "Principale", "street": "Place du Parc", "number": "3", "postal_code": "4000", "city": "Liège"}])");
    auto heard = std::make_shared<Heard>();
    RightPanelContent content(sampleTask(), listening(heard)); // the task names address 52
    content.show();
    kit::click(shown(&content, "prestation-client-sheet"));
    closeRecord();
    ASSERT_TRUE(kit::waitUntil([&] { return heard->clients.size() == 1; }));
    // The task's address 52 is not in the reply, yet the single address offered is taken in its
    // place, and no dialog is opened for it.
    EXPECT_EQ(heard->clients.at(0).address.id, 61);
    EXPECT_EQ(content.selectedClientAddress(), "Place du Parc 3 • 4000 Liège • Belgique");
    EXPECT_TRUE(content.window()->findChildren<FocusRoute*>().isEmpty());
}

TEST_F(PrestationClientTest, AFailedReReadKeepsEverythingAndSaysSo)
{
    backend.on("GET", "/c/clients/5", 500, R"({"message": "Base clients indisponible"})");
    auto heard = std::make_shared<Heard>();
    RightPanelContent content(sampleTask(), listening(heard));
    content.show();
    // The first report has to be in before the click. The final count of 1 then proves that the
    // failed re-read sent nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return !heard->data.isEmpty(); }));
    kit::click(shown(&content, "prestation-client-sheet"));
    closeRecord();
    QString text;
    // The message appears once the reply is in, so the lookup is repeated. The text of the
    // server's error follows the panel's own prefix.
    ASSERT_TRUE(kit::waitUntil([&] {
        const QList<TiskrelSnackBar*> bars = content.window()->findChildren<TiskrelSnackBar*>();
        text = bars.isEmpty() ? QString() : bars.constLast()->text();
        return !text.isEmpty();
    }));
    EXPECT_EQ(text, "Fiche client non relue : Base clients indisponible");
    EXPECT_FALSE(content.pickedClient());
    EXPECT_EQ(content.selectedClientName(), "Boulangerie Dupont");
    EXPECT_TRUE(heard->clients.isEmpty());
    EXPECT_EQ(heard->data.size(), 1);
}

// ---- the left panel

namespace {

// Builds a day whose timeline always opens with a start and closes with an end, with the
// interventions between them in the given order. Without interventions, just those two remain.
TechnicianDayData day(const QString& name, const QString& date, QList<InterventionData> interventions = {})
{
    TechnicianDayData d;
    d.name = name;
    d.color = 0xFF2563EB;
    d.weekLabel = QStringLiteral("S19");
    d.dateLabel = date;
    d.startTime = QStringLiteral("07:30");
    d.endTime = QStringLiteral("16:45");
    d.progressLabel = QStringLiteral("85 %");
    d.interventions = interventions;
    d.timeline.append({TimelineItemType::play, QStringLiteral("07:30"), std::nullopt});
    for (const InterventionData& intervention : interventions)
        d.timeline.append({TimelineItemType::intervention, intervention.startTime, intervention});
    d.timeline.append({TimelineItemType::stop, QStringLiteral("16:45"), std::nullopt});
    return d;
}

} // namespace

TEST(PrestationLeftPanelTest, HeadingsAvatarsCountsAndTaps)
{
    InterventionData three{512, QStringLiteral("Boulangerie Dupont"), QStringLiteral("08:00"), QStringLiteral("11:45"), QStringLiteral("À confirmer"),
                           {{-512001, QStringLiteral("Pose"), 45, 0xFF10B981}, {-512002, QStringLiteral("SAV"), 0, 0xFFEF4444},
                            {-512003, QStringLiteral("Régie"), 61, 0xFFFDE68A}}};
    InterventionData bare{513, QStringLiteral("Café du Parc"), QStringLiteral("13:00"), QStringLiteral("14:00"), std::nullopt, {}};
    const QList<TechnicianDayData> days = {day(QStringLiteral("Anne"), QStringLiteral("Lundi 06/05"), {three, bare}),
                                           day(QString(), QStringLiteral("Lundi 06/05")), day(QStringLiteral("chloé"), QStringLiteral("Mardi 07/05")),
                                           day(QStringLiteral("Denis"), QStringLiteral("Lundi 06/05"))};
    QList<int> techs;
    QList<qint64> details;
    PrestationLeftPanel::Actions actions;
    actions.onSelectTech = [&techs](int index) { techs << index; };
    actions.onSelectDetail = [&details](qint64 id) { details << id; };
    PrestationLeftPanel panel(actions);
    panel.resize(380, 1200);
    panel.show();
    panel.setInputs(days, 0, std::nullopt);
    kit::dropDeleted();

    QStringList headings;
    for (QLabel* label : panel.findChildren<QLabel*>("prestation-day-heading"))
        headings << label->text();
    // Four cards give three headings: one is added when the day differs from the card before, not
    // once for each date. The second card shares the first one's heading, while the fourth gets
    // its own because another day stands between.
    EXPECT_EQ(headings, (QStringList{"S19 - Lundi 06/05", "S19 - Mardi 07/05", "S19 - Lundi 06/05"}));
    QStringList avatars, counts;
    for (QLabel* label : panel.findChildren<QLabel*>("prestation-tech-avatar"))
        avatars << label->text();
    for (QLabel* label : panel.findChildren<QLabel*>("prestation-tech-count"))
        counts << label->text();
    // The avatar is the name's first letter in upper case, or "?" for an empty name. Anne's count
    // of 4 is three details plus one for the intervention without any.
    EXPECT_EQ(avatars, (QStringList{"A", "?", "C", "D"}));
    EXPECT_EQ(counts, (QStringList{"4", "0", "0", "0"}));
    EXPECT_TRUE(kit::byText(&panel, "07:30 - 16:45 (85 %)"));

    QStringList badges;
    for (QPushButton* badge : panel.findChildren<QPushButton*>("prestation-badge")) {
        badges << badge->text();
        EXPECT_FALSE(badge->property("selectedBadge").toBool()); // nothing shown on the right
    }
    // A detail of 0 minutes shows its label alone, and 61 minutes end as "1h01".
    EXPECT_EQ(badges, (QStringList{"Pose · 45 min", "SAV", "Régie · 1h01"}));

    const QList<QFrame*> cards = panel.findChildren<QFrame*>("prestation-intervention");
    ASSERT_EQ(cards.size(), 2);
    // On the start time, outside any badge.
    QTest::mouseClick(cards.at(1), Qt::LeftButton, {}, QPoint(12, 12)); // no badge: no tap
    QTest::mouseClick(cards.at(0), Qt::LeftButton, {}, QPoint(12, 12));
    kit::click(panel.findChildren<QPushButton*>("prestation-badge").at(2));
    // A tap on the card stands for its first detail, a tap on a badge for its own. Two ids in all
    // also show that the badge's click did not reach the card as a second tap.
    EXPECT_EQ(details, (QList<qint64>{-512001, -512003}));
    QTest::mouseClick(panel.findChildren<QFrame*>("prestation-tech-card").at(2), Qt::LeftButton, {}, QPoint(12, 12));
    // A single entry shows that the earlier clicks on interventions and on the badge selected no
    // technician.
    EXPECT_EQ(techs, QList<int>{2});

    panel.setInputs(days, 0, -512002);
    kit::dropDeleted();
    for (QPushButton* badge : panel.findChildren<QPushButton*>("prestation-badge"))
        EXPECT_EQ(badge->property("selectedBadge").toBool(), badge->property("idDetail").toLongLong() == -512002) << badge->text().toStdString();
    // A position past the list marks no card.
    panel.setInputs(days, 9, std::nullopt);
    kit::dropDeleted();
    for (QFrame* card : panel.findChildren<QFrame*>("prestation-tech-card"))
        EXPECT_FALSE(card->property("selected").toBool());
}

TEST(PrestationLeftPanelTest, RefreshShowsItsSpinnerUntilTheReloadEnds)
{
    auto gate = std::make_shared<QTimer>();
    gate->setSingleShot(true);
    gate->start(1h);
    int asked = 0;
    PrestationLeftPanel::Actions actions;
    actions.onRefresh = [&asked, gate]() -> QCoro::Task<void> {
        ++asked;
        return [](std::shared_ptr<QTimer> waitOn) -> QCoro::Task<void> { co_await waitOn.get(); }(gate);
    };
    PrestationLeftPanel panel(actions);
    panel.show();
    kit::click(kit::byKey(&panel, "prestation-refresh"));
    EXPECT_TRUE(panel.isRefreshing());
    EXPECT_TRUE(kit::byKey(&panel, "prestation-refreshing", true));
    // The F5 action and the button share one guard, so the reload started by the click also blocks
    // the shortcut and the count stays at 1.
    for (QAction* action : panel.actions())
        if (action->objectName() == u"prestation-f5")
            action->trigger(); // while one runs, nothing more
    EXPECT_EQ(asked, 1);
    gate->start(0);
    ASSERT_TRUE(kit::waitUntil([&] { return !panel.isRefreshing(); }));
    EXPECT_FALSE(kit::byKey(&panel, "prestation-refreshing", true));
    for (QAction* action : panel.actions())
        if (action->objectName() == u"prestation-f5")
            action->trigger();
    EXPECT_EQ(asked, 2);
    // Lets the second reload finish while the panel and the counter still exist.
    gate->start(0);
    ASSERT_TRUE(kit::waitUntil([&] { return !panel.isRefreshing(); }));
}
