/*
 * Drives the communication settings page as a user would, against a fake backend, and checks both
 * the texts shown and the requests sent. The fixture registers default answers, open() shows the
 * page, and section<T>() switches to a section and returns its widget. Tests change an answer by
 * registering its route again, and use HeldAnswers to keep one back while something else happens.
 * Loading and saving are asynchronous, so a test waits for a condition before it reads a result,
 * and lets events settle when it has to show that nothing happened. The last test covers the
 * number and label helpers without a page.
 */
#include "communication/mail/mailboxes_settings_panel.h"
#include "communication/settings/communication_settings_page.h"
#include "communication/settings/communication_settings_tabs.h"
#include "communication/settings/sending_methods_panel.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "service_test_kit.h"
#include "support/held_answers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The application uses permissions but lists only gestion.messages.configure, so the mailboxes
// section has to go.
const QByteArray kDeniesMail =
    R"({"data":{"applications":{"tiskrel-gestion":{"authorized":true,"uses_permissions":true,"permissions":["gestion.messages.configure"]}}}})";

// Fax is a channel without a label of its own, the sms row carries the warning, and the Peppol row
// has a licence instead of limits.
const QByteArray kQuotas = R"({"data":[
  {"channel":"sms","per_minute":10,"per_day":200,"used_today":188,"warning":true},
  {"channel":"email","per_minute":60,"per_day":2000,"used_today":42},
  {"channel":"fax","per_minute":1,"per_day":5,"used_today":0},
  {"channel":"peppol","license":{"level":"ok","messages_sent":12,"messages_limit":50}}]})";

class CommunicationSettingsTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        // Both services live on one backend, told apart by the /main/ and /g/ prefixes.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nDEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/main/access", 200, R"({"data":{"applications":{}}})");
        backend.on("GET", "/g/communication/sending-methods", 200, R"({"data":[],"providers":[]})");
        backend.on("GET", "/g/mail/settings/mailboxes", 200, R"({"data":[]})");
        backend.on("GET", "/g/communication/branding", 200,
                   R"({"data":{"company_name":"Boulangerie Dupont","logo_url":null,"primary_color":"#B5542A","signature":"Merci","footer":null}})");
        backend.on("GET", "/g/communication/quotas", 200, kQuotas);
        backend.on("GET", "/g/communication/opt-outs", 200,
                   R"({"data":[{"id":7,"recipient":"ancien@exemple.test","channel":"email","created_at":"2026-02-14T09:30:00+01:00"},
                               {"id":8,"recipient":"+32470555123","channel":"telegram","created_at":null}]})");
        // Writes succeed by default. A test that wants another outcome registers the exact path,
        // as the one refusing DELETE on opt-outs/8 does, and relies on that winning over the
        // wildcard.
        for (const char* method : {"PUT", "POST", "DELETE"})
            backend.on(method, "/g/communication/*", 200, R"({"data":{}})");
    }
    // The page goes first and its deferred deletions are carried out, so its widgets are gone
    // before the base fixture is torn down.
    void TearDown() override
    {
        page.reset();
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }
    void open()
    {
        page = std::make_unique<CommunicationSettingsPage>();
        page->resize(1100, 760);
        page->show();
    }
    // Stricter than the page's own rightsSettled(), which also becomes true when the rights could
    // not be read. This one needs the rights themselves and no request in flight.
    bool rightsSettled() const { return page->rightsArrived() && AuthenticatedHttpClient::requestsInFlight() == 0; }
    // Selects the section, then carries out pending deletions, so a pointer to the section shown
    // before must not be used afterwards. The result is null when the content is not a T.
    template <typename T>
    T* section(int index)
    {
        page->_select(index);
        kit::dropDeleted();
        return qobject_cast<T*>(page->content());
    }
    // Counts from the start of the test, not from the last action; a test that repeats an action
    // has to compare with an earlier count.
    QList<RecordedRequest> sent(const char* method, const char* path) const { return backend.requests(method, path); }
    QStringList labels() const
    {
        QStringList names;
        for (const SettingsHubSection& entry : page->sections())
            names << entry.label;
        return names;
    }
    // Gives an empty string while there is no bar, so it can be polled before the first message
    // appears.
    QString snack() const
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(page.get(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }

    std::unique_ptr<CommunicationSettingsPage> page;
};

} // namespace

TEST_F(CommunicationSettingsTest, SixSectionsUntilRightsDenyTheMailboxesAndStillSixWhenTheRightsFail)
{
    const QStringList six{"Méthodes d’envoi", "Modèles", "Image de marque", "Quotas", "Désinscrits", "Boîtes mail"};
    struct Case {
        const char* name;
        FakeResponse access;
        int sections;
    };
    const QList<Case> cases{
        {"rights deny mail.manage", FakeResponse::json(200, kDeniesMail), 5},
        {"rights grant everything", FakeResponse::json(200, R"({"data":{"applications":{}}})"), 6},
        {"the rights service fails", FakeResponse::json(200, "not json"), 6},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Replaces the rights answer for the page opened next; the handler holds its own copy of
        // the response.
        backend.on("GET", "/main/access", [response = entry.access](const RecordedRequest&) { return response; });
        open();
        EXPECT_EQ(page->hubTitle(), "Communication");
        // Read before any wait: the page offers six sections at once and takes one away only when
        // the rights say so.
        EXPECT_EQ(labels(), six);
        // The page's own method is used because the third case delivers no rights, and the
        // fixture's version would wait in vain.
        ASSERT_TRUE(kit::waitUntil([&] { return page->rightsSettled(); }));
        // True for the first two cases and false for "not json", which leaves six sections without
        // any rights having arrived.
        EXPECT_EQ(page->rightsArrived(), entry.sections == 5 || QByteArray(entry.name) == "rights grant everything");
        // The mailboxes come last, so six.mid(0, 5) is the list without them.
        EXPECT_EQ(labels(), six.mid(0, entry.sections));
        EXPECT_EQ(page->workspace()->sections().size(), entry.sections);
        for (const SettingsHubSection& shown : page->sections())
            EXPECT_FALSE(shown.scrollable);
        EXPECT_NE(qobject_cast<SendingMethodsPanel*>(page->content()), nullptr);
        page.reset();
        kit::dropDeleted();
    }
}

TEST_F(CommunicationSettingsTest, RightsThatTakeTheSelectedMailboxesAwayShowTheFirstSection)
{
    HeldAnswers held;
    // Holding the rights back leaves the mailboxes selectable, so they can be the open section
    // when the denial comes in.
    backend.on("GET", "/main/access", held.hold(FakeResponse::json(200, kDeniesMail)));
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    ASSERT_NE(section<MailboxesSettingsPanel>(5), nullptr);
    EXPECT_EQ(page->index(), 5);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return rightsSettled(); }));
    kit::dropDeleted();
    EXPECT_EQ(page->sections().size(), 5);
    // Position 5 does not exist in a list of five, so the selection falls back to 0, in the page
    // and in the workspace alike.
    EXPECT_EQ(page->index(), 0);
    EXPECT_EQ(page->workspace()->selectedIndex(), 0);
    EXPECT_NE(qobject_cast<SendingMethodsPanel*>(page->content()), nullptr);
    // The navigation goes on working on the shorter list.
    EXPECT_NE(section<CommunicationQuotasTab>(3), nullptr);
    EXPECT_NE(section<CommunicationOptOutsTab>(4), nullptr);
}

TEST_F(CommunicationSettingsTest, RightsThatKeepTheSectionsKeepTheSectionShown)
{
    HeldAnswers held;
    backend.on("GET", "/main/access", held.hold(FakeResponse::json(200, R"({"data":{"applications":{}}})")));
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    auto* quotas = section<CommunicationQuotasTab>(3);
    ASSERT_NE(quotas, nullptr);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return rightsSettled(); }));
    // The same pointer shows that the section was kept and not rebuilt; a rebuild could lose
    // unsaved input.
    EXPECT_EQ(page->content(), quotas);
    EXPECT_EQ(page->index(), 3);
}

TEST_F(CommunicationSettingsTest, ReopeningASectionLoadsItAgainAndTheBrandingShowsTheServerValues)
{
    open();
    auto* branding = section<CommunicationBrandingTab>(2);
    ASSERT_NE(branding, nullptr);
    // The positions 0 to 3 stand for company name, logo, colour and signature. The null logo must
    // read as blank, not as the word "null".
    ASSERT_TRUE(kit::waitUntil([&] { return !branding->loader()->isLoading() && branding->text(0) == "Boulangerie Dupont"; }));
    EXPECT_EQ(branding->text(1), "");
    EXPECT_EQ(branding->text(2), "#B5542A");
    EXPECT_EQ(branding->text(3), "Merci");
    auto* name = kit::byKey<QLineEdit>(branding, QStringLiteral("branding-company_name"));
    // Typed but not saved: once the section is reopened, the server's name must be back.
    name->setText(QStringLiteral("Autre nom"));

    auto* quotas = section<CommunicationQuotasTab>(3);
    ASSERT_TRUE(kit::waitUntil([&] { return !quotas->loader()->isLoading(); }));
    // Fetched again, because the earlier branding widget was replaced when the quotas opened.
    branding = section<CommunicationBrandingTab>(2);
    ASSERT_TRUE(kit::waitUntil([&] { return !branding->loader()->isLoading(); }));
    EXPECT_EQ(branding->text(0), "Boulangerie Dupont");
    quotas = section<CommunicationQuotasTab>(3);
    ASSERT_TRUE(kit::waitUntil([&] { return !quotas->loader()->isLoading(); }));
    // Two openings of each section make two loads: the content is not kept between visits.
    EXPECT_EQ(sent("GET", "/g/communication/branding").size(), 2);
    EXPECT_EQ(sent("GET", "/g/communication/quotas").size(), 2);
    EXPECT_TRUE(kit::requestsEnded());
}

TEST_F(CommunicationSettingsTest, BrandingSendsEachFieldTrimmedAndBlanksAsNullWithoutReloading)
{
    open();
    auto* branding = section<CommunicationBrandingTab>(2);
    ASSERT_TRUE(kit::waitUntil([&] { return !branding->loader()->isLoading(); }));
    // The edits trace the rule: "   " becomes null, "  #112233 " loses its blanks, and the line
    // breaks and blanks around the footer go too. The untouched logo is sent as null again and the
    // untouched signature as it came.
    kit::byKey<QLineEdit>(branding, QStringLiteral("branding-company_name"))->setText(QStringLiteral("   "));
    kit::byKey<QLineEdit>(branding, QStringLiteral("branding-primary_color"))->setText(QStringLiteral("  #112233 "));
    kit::byKey<QPlainTextEdit>(branding, QStringLiteral("branding-footer"))->setPlainText(QStringLiteral("\n TVA BE0123 \n"));
    kit::click(kit::byKey(branding, QStringLiteral("branding-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return !branding->isSaving() && snack() == "Image de marque enregistrée."; }));
    const QList<RecordedRequest> saves = sent("PUT", "/g/communication/branding");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].body,
              R"({"company_name":null,"logo_url":null,"primary_color":"#112233","signature":"Merci","footer":"TVA BE0123"})");
    // Still the first load only. The colour field keeping its blanks confirms that the form is not
    // refilled after a save.
    EXPECT_EQ(sent("GET", "/g/communication/branding").size(), 1);
    EXPECT_EQ(branding->text(2), "  #112233 ");

    // A refusal says the server's text; the fields stay as typed.
    backend.on("PUT", "/g/communication/branding", 422, R"({"errors":{"primary_color":["Couleur invalide"]}})");
    kit::click(kit::byKey(branding, QStringLiteral("branding-save")));
    // Waits for the new text, since the message of the earlier save may still be on screen.
    ASSERT_TRUE(kit::waitUntil([&] { return !branding->isSaving() && snack() == "Couleur invalide"; }));
    EXPECT_EQ(branding->text(2), "  #112233 ");
}

TEST_F(CommunicationSettingsTest, QuotaCardsAndTheirDialogSendOnlyWholeNumbers)
{
    open();
    auto* quotas = section<CommunicationQuotasTab>(3);
    ASSERT_TRUE(kit::waitUntil([&] { return !quotas->loader()->isLoading(); }));
    // Returns a marker when the label is missing, so an absent row fails as a text mismatch
    // instead of dereferencing null.
    const auto subtitle = [&](const char* channel) {
        auto* label = kit::byKey<QLabel>(quotas, QStringLiteral("quota-row-%1-subtitle").arg(QLatin1String(channel)));
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(subtitle("sms"), "10 par minute · 200 par jour · aujourd’hui 188 (plafond presque atteint)");
    EXPECT_EQ(subtitle("email"), "60 par minute · 2000 par jour · aujourd’hui 42");
    EXPECT_EQ(kit::byKey<QLabel>(quotas, QStringLiteral("quota-row-fax-title"))->text(), "fax");
    EXPECT_EQ(subtitle("peppol"), "12 / 50 envois ce mois-ci (licence Peppyrus)");
    EXPECT_NE(kit::byKey(quotas, QStringLiteral("quota-peppol-verified")), nullptr);

    // The Peppol card opens nothing.
    kit::click(kit::byKey(quotas, QStringLiteral("quota-row-peppol")));
    // Gives a dialog time to appear, so that its absence means something.
    kit::settle(3);
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("quota-dialog"), true), nullptr);

    struct Case {
        const char* name;
        QString perMinute, perDay;
        const char* button;
        QByteArray body; // empty: nothing sent
        const char* refusal = nullptr; // shown inside, the dialog kept open
    };
    // The refusals name the field and differ by cause: "1e3" is not accepted as a number, "-5" is
    // a number but negative, and "0,004" is a number but not whole. " 12 " passes with its blanks
    // and is sent as 12.
    const QList<Case> cases{
        // It used to close as saved, sending nothing.
        {"a letter in Par jour", QStringLiteral("12"), QStringLiteral("20x"), "quota-save", {}, "Par jour : nombre attendu."},
        {"cancelled", QStringLiteral("12"), QStringLiteral("300"), "quota-cancel", {}},
        {"blank", QString(), QStringLiteral("300"), "quota-save", {}, "Par minute : nombre attendu."},
        {"an exponent", QStringLiteral("1e3"), QStringLiteral("300"), "quota-save", {}, "Par minute : nombre attendu."},
        {"a negative", QStringLiteral("12"), QStringLiteral("-5"), "quota-save", {}, "Par jour : nombre positif attendu."},
        {"a decimal", QStringLiteral("0,004"), QStringLiteral("300"), "quota-save", {}, "Par minute : nombre entier attendu."},
        {"whole numbers", QStringLiteral(" 12 "), QStringLiteral("300"), "quota-save", R"({"per_minute":12,"per_day":300})"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The cases share one page and one backend, so these counts are the baseline for this
        // case.
        const qsizetype before = sent("PUT", "/g/communication/quotas/sms").size();
        const qsizetype loads = sent("GET", "/g/communication/quotas").size();
        kit::click(kit::byKey(quotas, QStringLiteral("quota-row-sms")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("quota-dialog"), true); }));
        auto* minute = kit::byKey<QLineEdit>(page.get(), QStringLiteral("quota-per-minute"), true);
        auto* day = kit::byKey<QLineEdit>(page.get(), QStringLiteral("quota-per-day"), true);
        // The dialog starts from the loaded row, 10 and 200, and not from what an earlier case
        // typed.
        EXPECT_EQ(minute->text(), "10");
        EXPECT_EQ(day->text(), "200");
        minute->setText(entry.perMinute);
        day->setText(entry.perDay);
        kit::click(kit::byKey(page.get(), QString::fromLatin1(entry.button), true));
        // A refusal keeps the dialog and the typed text, so the case has to cancel it itself
        // before the next one can open.
        if (entry.refusal) {
            EXPECT_TRUE(kit::byText(page.get(), QString::fromUtf8(entry.refusal)));
            EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("quota-dialog"), true));
            EXPECT_EQ(minute->text(), entry.perMinute);
            EXPECT_EQ(day->text(), entry.perDay);
            kit::click(kit::byKey(page.get(), QStringLiteral("quota-cancel"), true));
        }
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(page.get(), QStringLiteral("quota-dialog"), true); }));
        if (entry.body.isEmpty()) {
            // Leaves room for a late request before the count is compared. The snack bar must be
            // silent too, which is easier to rely on with the one successful save placed last.
            kit::settle(5);
            EXPECT_TRUE(kit::requestsEnded());
            EXPECT_EQ(sent("PUT", "/g/communication/quotas/sms").size(), before);
            EXPECT_EQ(snack(), "");
        } else {
            // A saved quota loads the list once more, so one GET above the baseline, with the
            // loader idle, marks the end of the save.
            ASSERT_TRUE(kit::waitUntil([&] { return sent("GET", "/g/communication/quotas").size() == loads + 1 && !quotas->loader()->isLoading(); }));
            EXPECT_EQ(sent("PUT", "/g/communication/quotas/sms").last().body, entry.body);
        }
        kit::dropDeleted();
    }
}

TEST_F(CommunicationSettingsTest, PeppolWithoutALicenceWarnsAndANoOkLevelToo)
{
    // A missing licence and a level other than "ok" must both show the warning mark and not the
    // verified one. The page is rebuilt for each answer.
    for (const QByteArray& rows : {QByteArray(R"({"data":[{"channel":"peppol"}]})"),
                                   QByteArray(R"({"data":[{"channel":"peppol","license":{"level":"warning","messages_sent":49,"messages_limit":50}}]})")}) {
        backend.on("GET", "/g/communication/quotas", 200, rows);
        open();
        auto* quotas = section<CommunicationQuotasTab>(3);
        ASSERT_TRUE(kit::waitUntil([&] { return !quotas->loader()->isLoading(); }));
        EXPECT_NE(kit::byKey(quotas, QStringLiteral("quota-peppol-warning")), nullptr);
        EXPECT_EQ(kit::byKey(quotas, QStringLiteral("quota-peppol-verified")), nullptr);
        page.reset();
        kit::dropDeleted();
    }
    // The string "true" is not the boolean true, so the words about the ceiling are not added.
    EXPECT_EQ(CommunicationQuotasTab::subtitle(Json::parse(R"({"per_minute":1,"per_day":2,"used_today":3,"warning":"true"})")),
              "1 par minute · 2 par jour · aujourd’hui 3");
}

TEST_F(CommunicationSettingsTest, OptOutsAddOnlyARecipientAndReinscribeAtOnce)
{
    open();
    auto* optOuts = section<CommunicationOptOutsTab>(4);
    ASSERT_TRUE(kit::waitUntil([&] { return !optOuts->loader()->isLoading(); }));
    EXPECT_EQ(sent("GET", "/g/communication/opt-outs").first().query, "page=1");
    // The ISO timestamp becomes day/month/year, and the null date of row 8 a dash. Telegram has no
    // label here and appears under its raw name.
    EXPECT_EQ(kit::byKey<QLabel>(optOuts, QStringLiteral("opt-out-row-7-subtitle"))->text(), "E-mail · 14/02/2026");
    EXPECT_EQ(kit::byKey<QLabel>(optOuts, QStringLiteral("opt-out-row-8-subtitle"))->text(), "telegram · —");
    EXPECT_EQ(kit::byKey(optOuts, QStringLiteral("opt-outs-empty")), nullptr);

    // An ASSERT in this lambda leaves only the lambda, not the test. A channel of -1 keeps the
    // default, which must be e-mail although sms stands at position 0.
    const auto addWith = [&](const QString& recipient, const char* button, int channel = -1) {
        kit::click(kit::byKey(optOuts, QStringLiteral("opt-outs-add")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("opt-out-dialog"), true); }));
        auto* menu = kit::byKey<QComboBox>(page.get(), QStringLiteral("opt-out-channel"), true);
        EXPECT_EQ(menu->currentData().toString(), "email");
        EXPECT_EQ(menu->count(), 3);
        if (channel >= 0)
            menu->setCurrentIndex(channel);
        kit::byKey<QLineEdit>(page.get(), QStringLiteral("opt-out-recipient"), true)->setText(recipient);
        kit::click(kit::byKey(page.get(), QString::fromLatin1(button), true));
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(page.get(), QStringLiteral("opt-out-dialog"), true); }));
    };
    // Confirming a blank recipient closes the dialog just as cancelling does, and neither may send
    // a request.
    addWith(QStringLiteral("   "), "opt-out-confirm");
    addWith(QStringLiteral("x@y.test"), "opt-out-cancel");
    kit::settle(5);
    EXPECT_TRUE(kit::requestsEnded());
    EXPECT_TRUE(sent("POST", "/g/communication/opt-outs").isEmpty());

    addWith(QStringLiteral(" +32470111222 "), "opt-out-confirm", 0);
    // The first load and the one after the add make 2; the removal below brings the count to 3.
    ASSERT_TRUE(kit::waitUntil([&] { return sent("GET", "/g/communication/opt-outs").size() == 2 && !optOuts->loader()->isLoading(); }));
    EXPECT_EQ(sent("POST", "/g/communication/opt-outs").first().body, R"({"channel":"sms","recipient":"+32470111222"})");

    kit::click(kit::byKey(optOuts, QStringLiteral("opt-out-row-7-remove")));
    ASSERT_TRUE(kit::waitUntil([&] { return sent("GET", "/g/communication/opt-outs").size() == 3 && !optOuts->loader()->isLoading(); }));
    const QList<RecordedRequest> removed = sent("DELETE", "/g/communication/opt-outs/7");
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].body, "{}");

    // A refused "Réinscrire" says so and leaves the list.
    backend.on("DELETE", "/g/communication/opt-outs/8", 403, "");
    kit::click(kit::byKey(optOuts, QStringLiteral("opt-out-row-8-remove")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == "Accès refusé : permission Gestion manquante."; }));
    // Unchanged, since only a successful removal loads the list again here.
    EXPECT_EQ(sent("GET", "/g/communication/opt-outs").size(), 3);
}

// "Réinscrire" is the kit's press: a second tap meanwhile sends nothing, and
// one whose answer never came reads the list again before it is offered.
TEST_F(CommunicationSettingsTest, AReinscriptionWithoutAnswerReadsTheListAgain)
{
    using namespace std::chrono_literals;
    // The message has to outlast the waits below, while the one-second limit on the next line
    // makes the held answer count as missing without a long wait.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers held;
    backend.on("DELETE", "/g/communication/opt-outs/7", held.hold(FakeResponse::json(200, "{}")));
    open();
    auto* optOuts = section<CommunicationOptOutsTab>(4);
    ASSERT_TRUE(kit::waitUntil([&] { return !optOuts->loader()->isLoading(); }));
    const kit_writes::Watch watch;
    auto* remove = kit::byKey<QPushButton>(optOuts, QStringLiteral("opt-out-row-7-remove"));
    kit::click(remove);
    // The DELETE has reached the backend but stays unanswered, which is the moment at which a
    // second tap must have no effect.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_FALSE(remove->isEnabled());
    kit::click(remove);
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return sent("GET", "/g/communication/opt-outs").size() == 2 && !optOuts->loader()->isLoading(); }));
    // One DELETE after two clicks. The list was nevertheless read again, because a missing answer
    // does not tell whether the removal took place.
    EXPECT_EQ(held.arrived(), 1);
    EXPECT_EQ(watch.outside(), QStringList());
    held.release();
    // The held answers belong to a local object, so the test waits until the late one has been
    // handed out before it leaves.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
}

TEST_F(CommunicationSettingsTest, AnEmptyOptOutListAndAFailedLoadSayWhatTheyAre)
{
    // A null list counts as an empty one: the section still shows its introduction and the add
    // button beside the empty text.
    backend.on("GET", "/g/communication/opt-outs", 200, R"({"data":null})");
    backend.on("GET", "/g/communication/quotas", 500, R"({"message":"Moteur indisponible"})");
    open();
    auto* optOuts = section<CommunicationOptOutsTab>(4);
    ASSERT_TRUE(kit::waitUntil([&] { return !optOuts->loader()->isLoading(); }));
    EXPECT_NE(kit::byText(optOuts, QStringLiteral("Aucun désinscrit.")), nullptr);
    EXPECT_NE(kit::byKey(optOuts, QStringLiteral("opt-outs-add"), true), nullptr);
    EXPECT_NE(kit::byKey(optOuts, QStringLiteral("opt-outs-intro"), true), nullptr);

    auto* quotas = section<CommunicationQuotasTab>(3);
    ASSERT_TRUE(kit::waitUntil([&] { return !quotas->loader()->isLoading(); }));
    auto* error = kit::byKey<QLabel>(quotas, QStringLiteral("quotas-error"), true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "Moteur indisponible");
    // A failed load shows the server's message alone, without a button to try again.
    EXPECT_EQ(quotas->findChildren<QPushButton*>().size(), 0);
}

TEST_F(CommunicationSettingsTest, AReloadKeepsTheContentUntilItsAnswerAndOnlyTheNewestDraws)
{
    // The first and third loads are answered at once and the second is held, so the third
    // overtakes it.
    int calls = 0;
    HeldAnswers held;
    const FakeBackend::Handler slow = held.hold(FakeResponse::json(200, R"({"data":[{"channel":"sms","per_minute":1,"per_day":1,"used_today":0}]})"));
    backend.on("GET", "/g/communication/quotas", [&calls, slow](const RecordedRequest& request) {
        if (++calls == 2)
            return slow(request);
        return FakeResponse::json(200, R"({"data":[{"channel":"email","per_minute":5,"per_day":9,"used_today":1}]})");
    });
    open();
    auto* quotas = section<CommunicationQuotasTab>(3);
    ASSERT_TRUE(kit::waitUntil([&] { return !quotas->loader()->isLoading(); }));
    QWidget* first = quotas->loader()->shown();
    quotas->loader()->_reload();
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // While the second load waits, the widget of the first stays in place, with its e-mail row
    // still visible.
    EXPECT_EQ(quotas->loader()->shown(), first);
    EXPECT_NE(kit::byKey(quotas, QStringLiteral("quota-row-email"), true), nullptr);
    quotas->loader()->_reload();
    ASSERT_TRUE(kit::waitUntil([&] { return !quotas->loader()->isLoading() && quotas->loader()->shown() != first; }));
    QWidget* third = quotas->loader()->shown();
    held.release();
    // The overtaken answer has now been handed out. Only after that does it mean something that
    // the third content is still shown and that the sms row is absent.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle(3);
    EXPECT_EQ(quotas->loader()->shown(), third);
    EXPECT_EQ(kit::byKey(quotas, QStringLiteral("quota-row-sms"), true), nullptr);
}

TEST(CommunicationSettingsTables, WholeNumbersAndChannelLabels)
{
    // "12.0" counts as whole and "12,5" does not. "1 200" reads as 1200 while "1 2" is refused,
    // and so are hexadecimal and exponent notation. Negative values pass here; the quota dialog
    // refuses them itself.
    const QList<QPair<QString, std::optional<qint64>>> numbers{
        {"12", 12}, {" 12 ", 12}, {"-3", -3}, {"0", 0}, {"12.0", 12}, {"12,5", std::nullopt},
        {"1 2", std::nullopt}, {"", std::nullopt}, {"a", std::nullopt}, {"0x1F", std::nullopt}, {"1e3", std::nullopt}, {"1 200", 1200}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(communicationWholeNumber(text), value) << text.toStdString();
    EXPECT_EQ(communicationQuotaChannelLabel("courrier"), "Courrier");
    EXPECT_EQ(communicationQuotaChannelLabel("peppol"), "Peppol");
    // The two label tables differ: Peppol has a quota label, but as an opt-out channel it comes
    // back unchanged.
    EXPECT_EQ(communicationOptOutChannelLabel("peppol"), "peppol");
    EXPECT_EQ(communicationOptOutChannelLabel("whatsapp"), "WhatsApp");
}
