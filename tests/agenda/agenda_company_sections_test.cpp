/*
 * Checks the company sections of the agenda settings: resources, calendar access, travel, customer
 * messages and working hours. Each section is built from JSON shaped like the server's answer and
 * shown in a plain host widget, then worked through its controls as a user would. What it sends is
 * read back from a fake backend, down to the order of the keys, and its call for fresh data is
 * counted in place of a page that would reload. Many inputs are odd on purpose, such as unknown
 * categories, duplicate entries or unreadable times, to show what is kept as given and what falls
 * back to a default.
 */
#include "agenda/agenda_company_sections.h"
#include "agenda/agenda_settings_page.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "settings/settings_pages.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Gives the keys in the order they are stored. The tests compare that order too, as with name,
// category, color, so Json has to keep the order of insertion rather than sort.
QStringList bodyKeys(const Json& body)
{
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// Throws when the body is empty or no JSON, which fails the test at that point.
Json bodyOf(const RecordedRequest& request) { return Json::parse(request.body.toStdString()); }

// Holds one host widget with a column into which the tests put their sections. The host is
// destroyed before the plug-ins, the session and the backend, so sections still in it go while
// those exist.
class AgendaCompanySectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        host.resize(900, 1400);
        column = new QVBoxLayout(&host);
        host.show();
    }
    void TearDown() override { AppConfig::unload(); }

    // Puts the section in the column, which makes it a child of the host, and delivers posted
    // events so that it is laid out before the test looks at it. A test may delete it earlier; Qt
    // then takes it out of its parent.
    template <typename T>
    T* add(T* section)
    {
        column->addWidget(section);
        kit::deliverPosted();
        return section;
    }
    std::shared_ptr<const AgendaSettingsData> data(const char* json)
    {
        return std::make_shared<const AgendaSettingsData>(AgendaSettingsData::fromJson(Json::parse(json)));
    }
    // Waits for the control, as many appear only after an event or an answer. ASSERT_TRUE leaves
    // this helper alone, not the calling test; the visible texts are printed to show what was
    // there instead.
    void press(const QString& key)
    {
        QWidget* target = kit::waitForControl(&host, key);
        ASSERT_TRUE(target) << key.toStdString() << " in " << kit::visibleTexts(&host).join(QStringLiteral(" | ")).toStdString();
        kit::click(target);
    }
    // An empty text stands for no bar at all, which the tests use to wait for one or to expect
    // none.
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&host, QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // Events and deletions still pending are dealt with first, so a text of a section just removed
    // is not found and one just added is.
    bool showsText(const QString& text)
    {
        kit::deliverPosted();
        kit::dropDeleted();
        return kit::byText(&host, text) != nullptr;
    }
    // Answers the open time picker with time, or cancels it.
    void answerPicker(std::optional<QTime> time)
    {
        // The picker opens a little after the press that asks for it, hence the wait.
        auto* edit = qobject_cast<QTimeEdit*>(kit::waitForControl(&host, QStringLiteral("time-pick-edit")));
        ASSERT_TRUE(edit);
        if (time)
            edit->setTime(*time);
        press(time ? QStringLiteral("time-pick-ok") : QStringLiteral("time-pick-cancel"));
        // The next press may open another picker with the same keys, so this one must be gone
        // first.
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&host, QStringLiteral("time-pick-dialog"), true); }));
        kit::deliverPosted();
    }
    // Counts the client's requests as a whole, not those of one section.
    bool idle() { return AuthenticatedHttpClient::requestsInFlight() == 0; }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QWidget host;
    QVBoxLayout* column;
    int reloads = 0;
    // Handed to the sections as their reload callback: it only counts, so the data shown stays
    // what the test gave.
    std::function<void()> reload = [this] { ++reloads; };
};

} // namespace

TEST_F(AgendaCompanySectionsTest, ANewResourceTakesItsDefaultsAndSendsFiveKeys)
{
    // What goes into the form, and the colour, category and number of list entries it must start
    // with.
    struct Case {
        QStringList palette;
        AgendaSettingsLabels categories;
        QString color;
        QString category;
        int entries;
    };
    const QStringList eight{"#17695C", "#2E7D32", "#1565C0", "#6A1B9A", "#C62828", "#F57C00", "#FFD600", "#475467"};
    // With eight colours the form starts on the fourth, #6A1B9A (index 3). Three colours have no
    // fourth, and it starts on #2C6E8F, which is not in the palette. Of the categories it takes
    // the first; with none given, the list holds the single entry "equipment".
    const Case cases[] = {
        {{"#17695C", "#2E7D32", "#1565C0"}, {{"room", "Salle"}, {"vehicle", "Véhicule"}}, "#2C6E8F", "room", 2},
        {eight, {}, "#6A1B9A", "equipment", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.toStdString());
        std::optional<Json> sent;
        // Stands in for the section that owns the form: it keeps the body and answers true, which
        // the form takes as saved. The last argument, a callback, is left empty.
        auto* form = add(new _ResourceForm(std::nullopt, c.palette, c.categories, [&](Json body) -> QCoro::Task<bool> {
            sent = body;
            co_return true;
        }, {}));
        EXPECT_EQ(form->color(), c.color);
        auto* list = kit::byKey<QComboBox>(form, QStringLiteral("agenda-resource-category"));
        ASSERT_EQ(list->count(), c.entries);
        EXPECT_EQ(list->itemText(0), c.entries == 1 ? QStringLiteral("equipment") : QStringLiteral("Salle"));
        // The blanks around the name are there to be trimmed: "Fourgon" is expected in the body.
        kit::byKey<QLineEdit>(form, QStringLiteral("agenda-resource-name"))->setText(QStringLiteral("  Fourgon  "));
        kit::byKey<QLineEdit>(form, QStringLiteral("agenda-resource-description"))->setText(QStringLiteral("Grand modèle"));
        launch(form, form->_submit(testWrite()));
        ASSERT_TRUE(kit::waitUntil([&] { return sent.has_value(); }));
        EXPECT_EQ(bodyKeys(*sent), QStringList({"name", "category", "color", "description", "active"}));
        EXPECT_EQ((*sent)["name"], "Fourgon");
        EXPECT_EQ(QString::fromStdString((*sent)["category"].get<std::string>()), c.category);
        // After a save the form is ready for the next resource: the texts are emptied, the
        // category stays. The emptying follows the callback's answer, so it is waited for.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(form, QStringLiteral("agenda-resource-name"))->text().isEmpty(); }));
        EXPECT_TRUE(kit::byKey<QLineEdit>(form, QStringLiteral("agenda-resource-description"))->text().isEmpty());
        EXPECT_EQ(form->category(), c.category);
        delete form;
    }
}

TEST_F(AgendaCompanySectionsTest, AResourceListShowsBadgesKeepsItsCategoryAndGardeSendsNothing)
{
    // The resource's category "tool" is missing from the list and its label is empty. "active" is
    // missing as well.
    auto* section = add(new AgendaResourcesSection(
        data(R"({"palette":["#17695C"],"categories":{"vehicle":"Véhicule","room":"Salle"},
                 "resources":[{"id":7,"name":"Perceuse","category":"tool","category_label":"","color":"#C62828"}]})"),
        AgendaSettingsService(), reload));
    EXPECT_TRUE(showsText(QStringLiteral("1 ressources")));
    auto* card = kit::byKey(section, QStringLiteral("agenda-resource-7"));
    ASSERT_TRUE(card);
    QStringList texts = kit::visibleTexts(card);
    // No badge for the empty label, and a resource without "active" counts as active.
    EXPECT_EQ(texts, QStringList({"Perceuse", "Actif"}));
    press(QStringLiteral("agenda-resource-7-header"));
    auto* list = qobject_cast<QComboBox*>(kit::waitForControl(section, QStringLiteral("agenda-resource-category")));
    ASSERT_TRUE(list);
    // A list can't show a category it doesn't have and stands on its first entry, "Véhicule". The
    // body must still say "tool": opening and saving a resource may not change its category
    // unasked.
    EXPECT_EQ(list->currentText(), QStringLiteral("Véhicule"));
    auto* form = kit::byKey<_ResourceForm>(section, QStringLiteral("agenda-resource-form"));
    EXPECT_EQ(form->_body()["category"], "tool");

    // Deleting asks first; after the cancel no DELETE may have left.
    press(QStringLiteral("agenda-resource-delete"));
    EXPECT_TRUE(showsText(QStringLiteral("Supprimer « Perceuse » ?")));
    press(QStringLiteral("confirm-cancel"));
    kit::deliverPosted();
    EXPECT_EQ(backend.count("DELETE", "/g/agenda/ressources/7"), 0);
}

TEST_F(AgendaCompanySectionsTest, TheCalendarCardFollowsTheServersStatus)
{
    // The date of last use is shown in local time, so the zone is fixed for the cases and put back
    // after them. Only EXPECT checks stand in between, so a failed one does not skip the
    // restoring.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Brussels");
    // Makes the C library read TZ again; setting the variable alone may not change the zone in
    // use.
    tzset();
    struct Case {
        const char* json;
        QStringList shown;
        QStringList hidden;
    };
    // From nothing known, to an address without a password, to an active token never used, to one
    // used. 23:30 UTC on 4 March is 00:30 on 5 March in Brussels, hence 05/03/2025.
    const Case cases[] = {
        {R"({})", {"Calendriers (CalDAV)", "Créer un mot de passe CalDAV"}, {"Serveur", "Révoquer"}},
        {R"({"caldav":{"active":false,"url":"https://dav","user":"marie"}})",
         {"Serveur", "Utilisateur", "Aucun mot de passe CalDAV.", "Créer un mot de passe CalDAV"},
         {"Révoquer"}},
        {R"({"caldav":{"active":true,"url":"https://dav","user":"marie"}})", {"Jeton actif, jamais utilisé.", "Révoquer"}, {}},
        {R"({"caldav":{"active":true,"url":"u","user":"m","last_used_at":"2025-03-04T23:30:00Z"}})",
         {"Jeton actif, utilisé le 05/03/2025.", "Régénérer le mot de passe"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto* section = add(new AgendaCalendarsSection(data(c.json), AgendaSettingsService(), reload));
        for (const QString& text : c.shown)
            EXPECT_TRUE(showsText(text)) << text.toStdString();
        for (const QString& text : c.hidden)
            EXPECT_FALSE(showsText(text)) << text.toStdString();
        // showsText searches the whole host, so a section left over would spoil the hidden texts
        // of the next case.
        delete section;
    }
    // A null value means that TZ was not set before; it is then removed rather than set to an
    // empty text.
    zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
    tzset();
    auto* section = add(new AgendaCalendarsSection(data(R"({"caldav":{"active":false,"url":"https://dav","user":"marie"}})"),
                                                   AgendaSettingsService(), reload));
    // The row's label is part of the key. The button copies the value beside the label, and its
    // tool tip and message name the label.
    auto* copy = kit::byKey<QToolButton>(section, QStringLiteral("agenda-caldav-copy-Serveur"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copier Serveur"));
    kit::click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://dav"));
    EXPECT_EQ(snack(), QStringLiteral("Serveur copié."));
}

TEST_F(AgendaCompanySectionsTest, TheIssuedPasswordShowsOnceAndIsNeverLogged)
{
    // Static because a Qt message handler is a plain function pointer, so the lambda can't
    // capture. It is cleared because it would keep its lines if the test ran again in the same
    // process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        logged.append(message);
    });
    backend.on("POST", "/g/agenda/caldav/jeton", 200, R"({"data":{"password":"s3cr3t-Pw","url":"https://dav","user":"marie"}})");
    add(new AgendaCalendarsSection(data("{}"), AgendaSettingsService(), reload));
    // Text left by an earlier copy could otherwise be taken for the one made here.
    QGuiApplication::clipboard()->clear();
    press(QStringLiteral("agenda-caldav-issue"));
    auto* password = qobject_cast<QLabel*>(kit::waitForControl(&host, QStringLiteral("agenda-caldav-password")));
    ASSERT_TRUE(password);
    EXPECT_EQ(password->text(), QStringLiteral("s3cr3t-Pw"));
    EXPECT_TRUE(password->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(showsText(QStringLiteral("Mot de passe affiché une seule fois")));
    press(QStringLiteral("agenda-caldav-copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("s3cr3t-Pw"));
    // Copying the password brings no message, unlike copying a row of the card.
    EXPECT_EQ(snack(), QString());
    // The reload waits until the dialog is closed, so the card is not replaced while the password
    // is on show.
    EXPECT_EQ(reloads, 0);
    press(QStringLiteral("agenda-caldav-close"));
    ASSERT_TRUE(kit::waitUntil([&] { return reloads == 1; }));
    // Gives a second reload the chance to come in before the count is checked again.
    kit::deliverPosted();
    EXPECT_EQ(reloads, 1);
    // The earlier handler is back before the lines are checked, so the list no longer grows while
    // it is read.
    qInstallMessageHandler(previous);
    for (const QString& line : std::as_const(logged))
        EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t"))) << line.toStdString();

    // When the server fails, the user gets a message, but no dialog and no further reload: the
    // count stays at 1.
    backend.on("POST", "/g/agenda/caldav/jeton", 500, R"({"detail":"x"})");
    press(QStringLiteral("agenda-caldav-issue"));
    ASSERT_TRUE(kit::waitUntil([&] { return idle() && !snack().isEmpty(); }));
    EXPECT_FALSE(kit::byKey(&host, QStringLiteral("agenda-caldav-dialog"), true));
    EXPECT_EQ(reloads, 1);
}

// A password made by the server is shown once: an answer without one is a
// failure told in French, never an empty password shown as made; the card
// then reads the server's state again.
TEST_F(AgendaCompanySectionsTest, AnAnswerWithoutThePasswordIsAFailureNotAnEmptyPassword)
{
    add(new AgendaCalendarsSection(data("{}"), AgendaSettingsService(), reload));
    // The password is in turn missing, empty, blank and null; then "data" is null, then missing.
    // The status is 200 each time, so only the content can tell the failure.
    const QStringList answers = {
        R"({"data":{"url":"https://dav","user":"marie"}})",
        R"({"data":{"password":"","url":"https://dav","user":"marie"}})",
        R"({"data":{"password":"   ","url":"https://dav","user":"marie"}})",
        R"({"data":{"password":null}})",
        R"({"data":null})",
        R"({})",
    };
    int expectedReloads = 0;
    for (const QString& answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        backend.on("POST", "/g/agenda/caldav/jeton", 200, answer.toUtf8());
        press(QStringLiteral("agenda-caldav-issue"));
        ASSERT_TRUE(kit::waitUntil([&] { return idle() && !snack().isEmpty(); }));
        EXPECT_EQ(snack(), QStringLiteral("Le serveur n’a pas donné de mot de passe CalDAV : régénérez-le."));
        EXPECT_FALSE(kit::byKey(&host, QStringLiteral("agenda-caldav-dialog"), true));
        EXPECT_FALSE(showsText(QStringLiteral("Mot de passe affiché une seule fois")));
        // Unlike after a 500, the card reloads here: the server answered with success and may have
        // changed its state.
        ASSERT_TRUE(kit::waitUntil([&] { return reloads == expectedReloads + 1; }));
        expectedReloads = reloads;
        // The next answer brings the same text, so the old bar has to go or the next pass would be
        // satisfied with it.
        delete kit::byKey<TiskrelSnackBar>(&host, QStringLiteral("tiskrel-snack-bar"), true);
    }
}

TEST_F(AgendaCompanySectionsTest, TheTravelCardHasTwoStatesAndLeadsToTheOffice)
{
    bool opened = false;
    // Neither an address nor a callback: the card says so, and its button has nowhere to lead and
    // is disabled.
    auto* without = add(new AgendaTravelSection(std::nullopt, {}));
    EXPECT_TRUE(showsText(QStringLiteral("Bureau non localisé")));
    auto* button = kit::byKey<QPushButton>(without, QStringLiteral("agenda-travel-office-button"));
    EXPECT_EQ(button->text(), QStringLiteral("Configurer le bureau"));
    EXPECT_FALSE(button->isEnabled());
    delete without;
    // With an address and a callback the same button is live and has another text.
    auto* with = add(new AgendaTravelSection(QStringLiteral("12 rue des Lilas, Namur"), [&] { opened = true; }));
    EXPECT_TRUE(showsText(QStringLiteral("12 rue des Lilas, Namur")));
    button = kit::byKey<QPushButton>(with, QStringLiteral("agenda-travel-office-button"));
    EXPECT_EQ(button->text(), QStringLiteral("Modifier le point de départ"));
    kit::click(button);
    EXPECT_TRUE(opened);
    delete with;

    // The hub's tabs lead to settings pages, so these are registered before it is built.
    registerSettingsPages();
    backend.on("GET", "/g/agenda/parametres", 200, R"({"data":{"can_manage":true,"travel":{"origin":{"label":"Bureau"}}}})");
    AgendaSettingsHubPage hub;
    hub.resize(1200, 800);
    hub.show();
    // Tab 5 holds the travel card. Its button moves the hub to tab 8, on section 1 there.
    hub.selectTab(5);
    QWidget* office = kit::waitForControl(&hub, QStringLiteral("agenda-travel-office-button"));
    ASSERT_TRUE(office);
    kit::click(office);
    EXPECT_EQ(hub.selectedTab(), 8);
    EXPECT_EQ(hub.fieldServiceSection(), 1);
}

TEST_F(AgendaCompanySectionsTest, MessagesKeepTheirEditsAndAreSentAsTyped)
{
    // The odd parts are the point: "fax" is no known channel, the key "confirm" comes twice, the
    // hour of quiet_start is unreadable and quiet_end has no minutes.
    AgendaMessagesData messages = AgendaMessagesData::fromJson(Json::parse(R"({
        "events":[{"key":"confirm","label":"Confirmation","enabled":true,"channel":"fax","subject":"S","body":"B"},
                  {"key":"remind","label":"Rappel","enabled":false,"channel":"sms","subject":"R","body":"T"},
                  {"key":"confirm","label":"Doublon","enabled":false}],
        "reminder_hours":18,"quiet_start":"x:15","quiet_end":"7"})"));
    backend.on("PUT", "/g/agenda/messages", 200, R"({"data":{}})");
    auto* section = add(new AgendaMessagesSection(messages, AgendaSettingsService(), reload));
    EXPECT_EQ(AgendaMessagesSection::_channels(messages).size(), 3);
    EXPECT_TRUE(showsText(QStringLiteral("Inactif")));
    // The second "confirm" is dropped; the first one stays.
    EXPECT_FALSE(showsText(QStringLiteral("Doublon")));
    // Missing minutes become 0, so "7" is 07:00. An hour that can't be read gives way to the
    // second argument while the minutes are kept, so "x:15" with 20 is 20:15.
    EXPECT_EQ(AgendaMessagesSection::_read(QStringLiteral("7"), 20), QTime(7, 0));
    EXPECT_EQ(AgendaMessagesSection::_read(QStringLiteral("x:15"), 20), QTime(20, 15));

    // Looks within one event's card, since each card has a subtitle under the same key.
    const auto subtitle = [&](const char* key) {
        return kit::byKey<QLabel>(kit::byKey(section, QString::fromLatin1(key)), QStringLiteral("agenda-message-subtitle"))->text();
    };
    EXPECT_EQ(subtitle("agenda-message-confirm"), QString());
    EXPECT_EQ(subtitle("agenda-message-remind"), QStringLiteral("Inactif"));
    press(QStringLiteral("agenda-message-confirm-header"));
    auto* channel = qobject_cast<QComboBox*>(kit::waitForControl(section, QStringLiteral("agenda-message-channel")));
    ASSERT_TRUE(channel);
    // The unknown channel is displayed as "E-mail et SMS", but the body below still carries "fax".
    EXPECT_EQ(channel->currentText(), QStringLiteral("E-mail et SMS"));
    auto* subject = kit::byKey<QLineEdit>(section, QStringLiteral("agenda-message-subject"));
    subject->clear();
    // 161 letters typed against a limit of 160: the last one is refused.
    kit::typeText(subject, QString(161, QLatin1Char('a')));
    EXPECT_EQ(subject->text().size(), 160);
    subject->setText(QStringLiteral("  Bonjour {client}  "));
    kit::byKey<QPlainTextEdit>(section, QStringLiteral("agenda-message-body"))->setPlainText(QStringLiteral(" Ligne\n\n"));
    // Folds the card and opens it again. The fields are looked up anew, as the old ones may be
    // deleted; the edit must come back with its blanks untouched.
    press(QStringLiteral("agenda-message-confirm-header"));
    kit::deliverPosted();
    kit::dropDeleted();
    press(QStringLiteral("agenda-message-confirm-header"));
    subject = qobject_cast<QLineEdit*>(kit::waitForControl(section, QStringLiteral("agenda-message-subject")));
    EXPECT_EQ(subject->text(), QStringLiteral("  Bonjour {client}  "));

    press(QStringLiteral("agenda-quiet-start"));
    // Cancelling leaves the stored text as it was, even one that is no time; it is not replaced by
    // the 20:15 it would be read as.
    answerPicker(std::nullopt);
    EXPECT_EQ(section->quietStart(), QStringLiteral("x:15"));
    press(QStringLiteral("agenda-quiet-end"));
    // A picked time is written with two digits for the hour and the minutes.
    answerPicker(QTime(7, 5));
    EXPECT_EQ(section->quietEnd(), QStringLiteral("07:05"));

    press(QStringLiteral("agenda-messages-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return reloads == 1; }));
    const Json sent = bodyOf(backend.requests("PUT", "/g/agenda/messages").first());
    EXPECT_EQ(bodyKeys(sent), QStringList({"events", "reminder_hours", "quiet_start", "quiet_end"}));
    // The events came as a list and go back as an object by key, so the duplicate has no place of
    // its own.
    EXPECT_EQ(bodyKeys(sent["events"]), QStringList({"confirm", "remind"}));
    EXPECT_EQ(bodyKeys(sent["events"]["confirm"]), QStringList({"enabled", "channel", "subject", "body"}));
    EXPECT_EQ(sent["events"]["confirm"]["channel"], "fax");
    // Subject and body are sent exactly as typed: neither the outer blanks nor the closing line
    // breaks are trimmed.
    EXPECT_EQ(sent["events"]["confirm"]["subject"], "  Bonjour {client}  ");
    EXPECT_EQ(sent["events"]["confirm"]["body"], " Ligne\n\n");
    // The event that was never opened is sent too, with the values it came with.
    EXPECT_EQ(sent["events"]["remind"]["enabled"], false);
    EXPECT_EQ(sent["reminder_hours"], 18);
    EXPECT_EQ(sent["quiet_start"], "x:15");
    EXPECT_EQ(sent["quiet_end"], "07:05");
    EXPECT_EQ(snack(), QStringLiteral("Messages au client enregistrés."));
}

TEST_F(AgendaCompanySectionsTest, HoursCompareAsTimesAndOpenClosedDaysFromTheirDefaults)
{
    struct Case {
        const char* start;
        const char* end;
        bool follows;
    };
    // "9:00" comes before "10:00" as a time although it sorts after it as text. An equal end does
    // not follow the start. The last pair holds no times, and "ac" is accepted after "ab".
    const Case cases[] = {{"08:00", "07:00", false}, {"08:00", "08:00", false}, {"9:00", "10:00", true}, {"08:00", "17:30", true},
                          {"ab", "ac", true}};
    for (const Case& c : cases)
        EXPECT_EQ(_HoursGrid::_follows(QString::fromLatin1(c.start), QString::fromLatin1(c.end)), c.follows) << c.start << "–" << c.end;

    // Monday comes twice, the first time ending before it starts. Tuesday's hour has one digit,
    // and the other days are missing, which means closed. The worker has hours of her own for
    // Tuesday.
    AgendaHoursData hours = AgendaHoursData::fromJson(Json::parse(R"({
        "company":[{"weekday":1,"start":"08:00","end":"07:00"},{"weekday":1,"start":"09:00","end":"12:00"},
                   {"weekday":2,"start":"9:00","end":"10:00"}],
        "workers":[{"keycloak_id":"w1","name":"Marie Dupont","own":true,"days":[{"weekday":2,"start":"07:00","end":"15:00"}]}]})"));
    backend.on("PUT", "/g/agenda/horaires", 200, R"({"data":{}})");
    auto* section = add(new AgendaHoursSection(hours, AgendaSettingsService(), reload));
    auto* company = kit::byKey<_HoursGrid>(section, QStringLiteral("agenda-hours-company"));
    ASSERT_TRUE(company);
    // days() is looked up by weekday, from 1 for Monday to 7. The first Monday entry wins: it ends
    // at 07:00, not at 12:00.
    EXPECT_EQ(company->days()[1].second, QStringLiteral("07:00"));
    EXPECT_FALSE(company->days()[3].first.has_value());

    // The wrong Monday is caught before anything is sent, and the message names the day.
    press(QStringLiteral("agenda-hours-save"));
    EXPECT_EQ(snack(), QStringLiteral("Le lundi, la fin doit suivre le début."));
    EXPECT_EQ(backend.count("PUT", "/g/agenda/horaires"), 0);

    // Closing Monday also removes the wrong hours that blocked the save. Its close button then has
    // nothing left to do.
    kit::click(kit::byKey(company, QStringLiteral("agenda-hours-1-close")));
    EXPECT_FALSE(kit::byKey(company, QStringLiteral("agenda-hours-1-close"))->isEnabled());
    // Setting one end of a closed day opens it, and the other end takes its default: Saturday from
    // 09:30 gets 17:00, Sunday until 12:00 gets 08:00.
    kit::click(kit::byKey(company, QStringLiteral("agenda-hours-6-start")));
    answerPicker(QTime(9, 30));
    kit::click(kit::byKey(company, QStringLiteral("agenda-hours-7-end")));
    answerPicker(QTime(12, 0));
    // A cancelled picker must not open the day by its defaults.
    kit::click(kit::byKey(company, QStringLiteral("agenda-hours-5-end")));
    answerPicker(std::nullopt);
    EXPECT_EQ(company->days()[6], _HoursGrid::Day(QStringLiteral("09:30"), QStringLiteral("17:00")));
    EXPECT_EQ(company->days()[7], _HoursGrid::Day(QStringLiteral("08:00"), QStringLiteral("12:00")));
    EXPECT_FALSE(company->days()[5].first.has_value());

    kit::click(kit::byKey(company, QStringLiteral("agenda-hours-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return reloads == 1; }));
    Json sent = bodyOf(backend.requests("PUT", "/g/agenda/horaires").first());
    EXPECT_EQ(bodyKeys(sent), QStringList({"days"}));
    EXPECT_EQ(bodyKeys(sent["days"]), QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    // A closed day is sent with empty texts rather than left out, so all seven days are in the
    // body.
    EXPECT_EQ(sent["days"]["1"], Json::parse(R"({"start":"","end":""})"));
    // Tuesday was not touched and goes back as it came, not rewritten as "09:00".
    EXPECT_EQ(sent["days"]["2"], Json::parse(R"({"start":"9:00","end":"10:00"})"));
    EXPECT_EQ(bodyKeys(sent["days"]["6"]), QStringList({"start", "end"}));

    // Found anew on each use: the worker's grid exists only while the card is open, and the lookup
    // gives null otherwise.
    const auto workerGrid = [&]() -> _HoursGrid* {
        QWidget* card = kit::byKey(section, QStringLiteral("agenda-hours-w1"));
        return card ? card->findChild<_HoursGrid*>() : nullptr;
    };
    EXPECT_TRUE(showsText(QStringLiteral("horaire propre")));
    press(QStringLiteral("agenda-hours-w1-header"));
    ASSERT_TRUE(kit::waitUntil([&] { return workerGrid() != nullptr; }));
    // Closes the worker's Tuesday without saving. Folding the card drops that edit, so after
    // reopening the day starts at 07:00 again. The message cards, in contrast, keep theirs.
    kit::click(kit::byKey(workerGrid(), QStringLiteral("agenda-hours-2-close")));
    press(QStringLiteral("agenda-hours-w1-header"));
    kit::deliverPosted();
    kit::dropDeleted();
    press(QStringLiteral("agenda-hours-w1-header"));
    ASSERT_TRUE(kit::waitUntil([&] { return workerGrid() != nullptr; }));
    EXPECT_EQ(workerGrid()->days()[2].first, QStringLiteral("07:00"));
    kit::click(kit::byKey(workerGrid(), QStringLiteral("agenda-hours-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return reloads == 2; }));
    // The first PUT was the company's, which had "days" alone; a worker's names the person with
    // keycloak_id.
    sent = bodyOf(backend.requests("PUT", "/g/agenda/horaires").last());
    EXPECT_EQ(bodyKeys(sent), QStringList({"keycloak_id", "days"}));
    EXPECT_EQ(sent["keycloak_id"], "w1");
}
