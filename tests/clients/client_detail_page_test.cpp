/*
 * Checks a client's detail page and its parts: loading, navigation, banner, summary, identity
 * form, links and linked e-mails. The page tests share a fixture whose fake backend serves record
 * 42; they open the page, press its buttons, then read both the page state and the requests the
 * backend counted. Banner, summary and save body are also tested alone, built straight from JSON.
 * Work in the page is asynchronous, so a test waits for a condition before it reads a result.
 */
#include "clients/client_detail_page.h"
#include "clients/client_identity_section.h"
#include "clients/client_record_kit.h"
#include "clients/client_summary_section.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Wraps a record in the "data" envelope the page expects. The text is pasted in as it stands, so
// it must already be valid JSON.
QByteArray recordOf(const char* client) { return QByteArray(R"({"data":)") + client + "}"; }

// The VAT number is made of blanks on purpose: it has to count as none, which the navigation test
// relies on.
const char* kDupont = R"({"id":42,"display_name":"Marie Dupont","first_name":"Marie","last_name":"DUPONT","email":"marie@exemple.be",
    "phone_mobile":"+32 470 12 34 56","language":"fr","relationship":" fille ","role":"","notes":"Client fidèle","vat_number":"  "})";

class ClientDetailPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // Turns the reseller feature on for the page tests; the banner's own test passes that flag
        // directly instead.
        backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
    }
    void TearDown() override
    {
        // The page goes first, while the configuration and the backend it talks to still exist.
        page.reset();
        AppConfig::unload();
    }

    // Registers the record, shows the page and returns once it has loaded. It uses EXPECT because
    // gtest's ASSERT macros need a void function, so after a failed wait the test carries on with
    // a page that may hold no client.
    ClientDetailPage& open(const char* client = kDupont, int width = 1100)
    {
        backend.on("GET", "/c/clients/42", 200, recordOf(client));
        page = std::make_unique<ClientDetailPage>(42);
        page->resize(width, 800);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->client(); }));
        kit::settle();
        return *page;
    }
    // Looks from the window down, since the snack bar need not be a child of the page. No bar
    // gives an empty string, which a test can compare with "" to say nothing was announced.
    QString snackText() const
    {
        auto* bar = page->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }
    QStringList bannerLines() const
    {
        auto* banner = page->findChild<ClientIdentityBanner*>();
        return banner ? banner->lines() : QStringList();
    }
    // Gives null when there is no such button, which the dialog tests use to tell whether a dialog
    // is open.
    QPushButton* button(const char* key) const { return kit::byKey<QPushButton>(page.get(), QLatin1String(key), true); }

    // Members are destroyed in reverse order, so the backend, declared first, outlives the
    // session, the plugins and the page.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<ClientDetailPage> page;
};

} // namespace

TEST_F(ClientDetailPageTest, LoadsTheRecordAndRetriesAfterAFailure)
{
    // The first read fails and the second succeeds, so the page can only recover by asking again.
    backend.onSequence("GET", "/c/clients/42", {FakeResponse::json(500, R"({"message":"Base indisponible"})"), FakeResponse::json(200, recordOf(kDupont))});
    page = std::make_unique<ClientDetailPage>(42);
    page->resize(1000, 700);
    page->show();
    EXPECT_EQ(page->title(), "Fiche client");
    ASSERT_TRUE(kit::waitUntil([&] { return page->error().has_value(); }));
    QPushButton* retry = button("client-detail-error");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), "Base indisponible");
    // The error text is itself the retry button: pressing it sends the second read, hence the
    // count of two below.
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return page->client().has_value() && !page->isLoading(); }));
    EXPECT_EQ(backend.count("GET", "/c/clients/42"), 2);
    // The generic title stands only until a record is there; then the client's display name
    // replaces it.
    EXPECT_EQ(page->title(), "Marie Dupont");
    EXPECT_EQ(page->section(), ClientSection::summary);
}

TEST_F(ClientDetailPageTest, NavigationOffersPeppolOnlyWithAVatNumber)
{
    open();
    auto* navigation = page->findChild<ClientHorizontalNavigation*>();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->sections().size(), 8);
    EXPECT_FALSE(navigation->sections().contains(ClientSection::peppol));

    // Swaps in a copy that differs only by its VAT number, without going through the backend. The
    // ninth section can therefore come from that value alone.
    ClientItem withVat = *page->client();
    withVat.vatNumber = QStringLiteral("BE0403019261");
    page->_replaceClient(withVat);
    kit::settle();
    // Looked up again after the swap, so the check reads the bar now in place rather than a
    // pointer taken before.
    navigation = page->findChild<ClientHorizontalNavigation*>();
    EXPECT_EQ(navigation->sections().size(), 9);
    kit::click(button("client-nav-peppol"));
    EXPECT_EQ(page->section(), ClientSection::peppol);
    // The current section stays when it stops being offered.
    page->_replaceClient(ClientItem::fromJson(Json::parse(kDupont)));
    EXPECT_EQ(page->section(), ClientSection::peppol);
}

TEST_F(ClientDetailPageTest, IdentityRestartsOnlyWhenTheMainValuesChange)
{
    open();
    kit::click(button("client-banner-edit"));
    ASSERT_EQ(page->section(), ClientSection::identity);
    kit::settle();
    // Kept for comparison: the same widget after a save means the form was left alone, another one
    // means it was started again.
    QWidget* first = page->sectionWidget();
    ASSERT_TRUE(first);
    auto* notes = page->findChild<QLineEdit*>(QStringLiteral("client-identity-first-name"));
    ASSERT_TRUE(notes);
    notes->setText(QStringLiteral("typed"));

    // A save that changes only the language keeps the section and what is typed.
    backend.on("PUT", "/c/clients/42", 200, recordOf(R"({"id":42,"display_name":"Marie Dupont","email":"marie@exemple.be",
        "phone_mobile":"+32 470 12 34 56","language":"nl"})"));
    // The answer carries no first name, so a form rebuilt from it would lose "typed". It also
    // shows that a changed first name or language does not count as a main value, while name,
    // e-mail and phone stayed equal.
    kit::click(button("client-identity-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->client()->language == u"nl"; }));
    kit::settle();
    EXPECT_EQ(page->sectionWidget(), first);
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("client-identity-first-name"))->text(), "typed");

    // One that changes the e-mail starts it again from the saved record.
    backend.on("PUT", "/c/clients/42", 200, recordOf(R"({"id":42,"display_name":"Marie Dupont","email":"autre@exemple.be",
        "phone_mobile":"+32 470 12 34 56","first_name":"Marie","language":"nl"})"));
    // Only the e-mail differs in a main value this time. The form must drop "typed" and show the
    // "Marie" of the answer.
    kit::click(button("client-identity-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->client()->email == u"autre@exemple.be"; }));
    kit::settle();
    EXPECT_NE(page->sectionWidget(), first);
    // The new form may take a few turns of the event loop to appear, so the field is searched
    // afresh at each try and must be visible as well as filled.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("client-identity-first-name"));
        return field && field->isVisible() && field->text() == u"Marie";
    }));
}

TEST_F(ClientDetailPageTest, ArchiveAndRestore)
{
    open();
    EXPECT_EQ(bannerLines().value(1), "Particulier");
    kit::click(button("client-banner-archive"));
    ASSERT_TRUE(kit::waitUntil([&] { return button("client-archive-cancel") != nullptr; }));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Archiver ce client ?")));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("La fiche sera conservée et pourra être restaurée plus tard.")));
    kit::click(button("client-archive-cancel"));
    kit::settle(10);
    // Cancelling must send nothing. No answer for the archive call has been registered up to here;
    // it is set just below for the confirmed attempt.
    EXPECT_EQ(backend.count("POST", "/c/clients/42/archive"), 0);

    backend.on("POST", "/c/clients/42/archive", 200,
               recordOf(R"({"id":42,"display_name":"Marie Dupont","status":"archived"})"));
    kit::click(button("client-banner-archive"));
    ASSERT_TRUE(kit::waitUntil([&] { return button("client-archive-confirm") != nullptr; }));
    kit::click(button("client-archive-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->client()->isArchived(); }));
    kit::settle();
    EXPECT_EQ(bannerLines().value(1), "Particulier · Archivé");
    // One button serves both ways: its text and the call it leads to follow the archived state of
    // the record.
    EXPECT_EQ(button("client-banner-archive")->text(), "Restaurer");
    EXPECT_EQ(snackText(), "");

    // The restore is refused with a message of its own, so the text looked for in the dialog can
    // only come from the server's answer.
    backend.on("POST", "/c/clients/42/restore", 422, R"({"message":"Client fusionné"})");
    kit::click(button("client-banner-archive"));
    ASSERT_TRUE(kit::waitUntil([&] { return button("client-archive-confirm") != nullptr; }));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Restaurer ce client ?")));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("La fiche redeviendra visible parmi les clients actifs.")));
    kit::click(button("client-archive-confirm"));
    // A refusal is told inside the dialog, which stays for another try.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), QStringLiteral("Client fusionné")) != nullptr; }));
    EXPECT_NE(button("client-archive-confirm"), nullptr);
    // The refusal must leave the record as it was: still archived, with no restored state shown
    // ahead of the answer.
    EXPECT_TRUE(page->client()->isArchived());
    kit::click(button("client-archive-cancel"));
    ASSERT_TRUE(kit::waitUntil([&] { return button("client-archive-cancel") == nullptr; }));
}

// "Archiver" is the dialog's own write: held while it runs (a second press
// and Escape do nothing), and one whose answer never came reads the record
// again behind the dialog before anything is offered; nothing goes out
// outside the kit.
TEST_F(ClientDetailPageTest, ArchivingRunsOnceInItsDialogAndOneWithoutAnswerReadsTheRecordAgain)
{
    using namespace std::chrono_literals;
    // Brings the wait for a response down to one second, so that the answer held back below soon
    // counts as one that never came.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // Must exist before the page opens, so that it sees the writes of the whole test; its list is
    // read at the end.
    const kit_writes::Watch watch;
    open();
    HeldAnswers late;
    // The request reaches the backend and is counted, but its answer waits for release(). That
    // keeps the dialog in its running state for as long as the test needs.
    backend.on("POST", "/c/clients/42/archive", late.hold(FakeResponse::json(200, recordOf(R"({"id":42,"display_name":"Marie Dupont","status":"archived"})"))));
    kit::click(button("client-banner-archive"));
    ASSERT_TRUE(kit::waitUntil([&] { return button("client-archive-confirm") != nullptr; }));
    QPushButton* confirm = button("client-archive-confirm");
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // The first request is still held here. The dialog must survive both the press and Escape, and
    // the single POST counted at the end shows that the second press sent nothing.
    confirm->click();
    QTest::keyClick(FocusRoute::of(confirm), Qt::Key_Escape);
    kit::settle();
    EXPECT_NE(button("client-archive-confirm"), nullptr);
    const int reads = backend.count("GET", "/c/clients/42");
    // Set before the one-second limit runs out, because the read that follows the lost answer must
    // find the record already archived.
    backend.on("GET", "/c/clients/42", 200, recordOf(R"({"id":42,"display_name":"Marie Dupont","status":"archived"})"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/42") > reads && page->client() && page->client()->isArchived(); }));
    // Lets the held answer go so that no request is left open when the test ends; the archive must
    // still have been sent once.
    late.release();
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/c/clients/42/archive"), 1);
    EXPECT_EQ(watch.outside(), QStringList());
}

// The name line prefers the company, with the person on a line of their own unless both names are
// equal. A company name is enough for "Entreprise" even when no type is given.
TEST(ClientIdentityBannerTest, Lines)
{
    struct Case {
        const char* client;
        // With the feature off, the reseller line disappears even for a client marked as reseller
        // with a rate, as the fifth case shows.
        bool resellers;
        QStringList lines;
    };
    const Case cases[] = {
        {R"({"display_name":"Revente SA","type":"entreprise","is_reseller":true,"reseller_discount_rate":12.5})", true,
         {"Revente SA", "Entreprise", "Revendeur · 12,5\u00a0%"}},
        {R"({"display_name":"R","is_reseller":true,"reseller_discount_rate":10})", true, {"R", "Particulier", "Revendeur · 10\u00a0%"}},
        {R"({"display_name":"R","is_reseller":true})", true, {"R", "Particulier", "Revendeur"}},
        {R"({"display_name":"C","reseller_client_id":3})", true, {"C", "Particulier", "Client du revendeur"}},
        {R"({"display_name":"R","is_reseller":true,"reseller_discount_rate":12.5})", false, {"R", "Particulier"}},
        {R"({"display_name":"Jean Martin","company_name":"Menuiserie Martin"})", true,
         {"Menuiserie Martin", "Entreprise", "Jean Martin"}},
        {R"({"display_name":"Menuiserie Martin","company_name":"Menuiserie Martin"})", true, {"Menuiserie Martin", "Entreprise"}},
        {R"({"display_name":"Jean Martin"})", true, {"Jean Martin", "Particulier"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.client);
        // Built directly from the record with two empty callbacks: the lines depend on nothing but
        // the client and the flag.
        const ClientIdentityBanner banner(ClientItem::fromJson(Json::parse(entry.client)), entry.resellers, [] {}, [] {});
        EXPECT_EQ(banner.lines(), entry.lines);
    }
    ClientIdentityBanner narrow(ClientItem{}, true, [] {}, [] {});
    // The actions move below the text under a width of 560: 559 is the last narrow width and 560
    // the first wide one.
    narrow.resize(559, 200);
    narrow.show();
    EXPECT_TRUE(narrow.actionsBelow());
    narrow.resize(560, 200);
    kit::settle();
    EXPECT_FALSE(narrow.actionsBelow());
}

TEST(ClientRecordKit, PercentAndTexts)
{
    // The kit's figures: a no-break space before "%", halves away from zero.
    const std::pair<double, const char*> percents[] = {{12.5, "12,5\u00a0%"}, {10, "10\u00a0%"}, {7.25, "7,25\u00a0%"}, {7.0, "7\u00a0%"},
                                                       {0.333, "0,33\u00a0%"}, {12.001, "12\u00a0%"}, {0, "0\u00a0%"},
                                                       {2.675, "2,68\u00a0%"}, {1.005, "1,01\u00a0%"}};
    // 2.675 and 1.005 are stored in binary slightly below their written value, yet must give 2,68
    // and 1,01, so rounding the raw binary value would fail here. 12.001 rounds to 12,00 and loses
    // its zeros.
    for (const auto& [value, text] : percents)
        EXPECT_EQ(client_record::_percent(value), QString::fromUtf8(text)) << value;
    // Blanks count as empty, but a value with content comes back untouched, its outer blanks
    // included.
    EXPECT_EQ(client_record::ifEmpty(QStringLiteral("  "), QStringLiteral("—")), "—");
    EXPECT_EQ(client_record::ifEmpty(QStringLiteral(" a "), QStringLiteral("—")), " a ");

    // Spaces, brackets, dots and dashes go, while the plus sign and every digit stay, even the
    // zero in brackets.
    EXPECT_EQ(client_record::phoneUrl(QStringLiteral("+32 (0)470.12 34-56")).toString(), "tel:+320470123456");
    // The outer blanks are trimmed and the ampersand becomes %26; left bare, it would end the
    // query and start another parameter.
    EXPECT_EQ(client_record::mapsUrl(QStringLiteral("  Rue Haute 12 · 1000 Bruxelles & co ")).toString(QUrl::FullyEncoded),
              "https://www.google.com/maps/search/?api=1&query=Rue%20Haute%2012%20%C2%B7%201000%20Bruxelles%20%26%20co");
}

TEST(ClientRecordKit, MailtoStaysOneAddress)
{
    const QString link = client_record::emailUrl(QStringLiteral(" marie@exemple.be?subject=x&body=y ")).toString(QUrl::FullyEncoded);
    // Another language's URL parser reads the link, so the check does not rest on the same Qt code
    // that built it.
    QProcess python;
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral("-c"),
                               QStringLiteral("import sys, urllib.parse as u\np = u.urlsplit(sys.argv[1])\n"
                                              "print(p.scheme); print(u.unquote(p.path)); print(repr(p.query))"),
                               link});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Guards the indexing below: a script that failed prints fewer lines, and the link is shown
    // with the failure.
    ASSERT_GE(lines.size(), 3) << link.toStdString();
    EXPECT_EQ(lines[0], "mailto");
    EXPECT_EQ(lines[1], "marie@exemple.be?subject=x&body=y");
    // The question mark must be encoded inside the address. Left bare, it would open a query and
    // turn the typed text into a subject and a body.
    EXPECT_EQ(lines[2], "''");
}

TEST_F(ClientDetailPageTest, LinksAndRefusedLinks)
{
    open();
    auto* summary = page->findChild<ClientSummarySection*>();
    ASSERT_TRUE(summary);
    ClientSummaryCard* mobile = nullptr;
    for (ClientSummaryCard* card : summary->cards())
        if (card->label() == u"Mobile")
            mobile = card;
    // Covers both a missing card and one without a link before the click; a card is clickable only
    // when it has something to open.
    ASSERT_TRUE(mobile && mobile->isClickable());
    kit::click(mobile);
    ASSERT_TRUE(kit::waitUntil([&] { return !plugins.openedUrls.isEmpty(); }));
    EXPECT_EQ(plugins.openedUrls.last().toString(), "tel:+32470123456");

    // From here the platform reports that no application took the link. The address is still
    // recorded as tried, and the user is told through the snack bar.
    plugins.launchResult = false;
    client_record::_openEmail(page.get(), QStringLiteral("marie@exemple.be"));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == u"Aucune application disponible pour ouvrir ce lien."; }));
    EXPECT_EQ(plugins.openedUrls.last().toString(), "mailto:marie@exemple.be");
}

TEST(ClientSummarySectionTest, CardsAddressesAndVies)
{
    // Flattens each card to "label=value", with a mark when it is clickable, so one comparison
    // covers the cards, their order, their texts and their links.
    const auto labelsOf = [](const ClientSummarySection& section) {
        QStringList labels;
        for (ClientSummaryCard* card : section.cards())
            labels << card->label() + QLatin1Char('=') + card->value() + (card->isClickable() ? QStringLiteral(" [lien]") : QString());
        return labels;
    };
    // A blank landline removes its card, whereas a blank mobile keeps an empty one. The unlisted
    // language "de" falls back to Français, and without a VIES status there is no proof card.
    const ClientSummarySection bare(ClientItem::fromJson(Json::parse(R"({"phone_fixed":"  ","phone_mobile":" ","language":"de"})")), nullptr);
    EXPECT_EQ(labelsOf(bare), (QStringList{"Mobile=", "E-mail=", "Langue des documents=Français",
                                           "Adresse principale=Aucune adresse renseignée", "Numéro TVA=", "Identifiant Peppol=",
                                           "Échéance de paiement=", "Contacts liés=0 contact(s)"}));
    EXPECT_FALSE(bare.findChild<QWidget*>(QStringLiteral("client-summary-notes")));

    const ClientSummarySection full(
        ClientItem::fromJson(Json::parse(R"({"phone_fixed":"02 123 45 67","email":"a@b.be","language":"nl","vat_number":"BE1",
        "addresses":[{"street":"Rue Haute","number":"12","postal_code":"1000","city":"Bruxelles"},{"city":"Autre","is_default":false}],
        "contacts":[{},{},{}],"notes":"À rappeler",
        "billing":{"vat_number":"BE0403019261","vies_status":"valid","vies_checked_at":"2025-03-05T23:30:00-05:00",
        "vies_proof":{"consultation_number":"WAPIAAAAW"},"payment_terms_days":30,"peppol_participant_id":"0208:0403019261"}})")),
        nullptr);
    // The VAT number under billing wins over the "BE1" of the record. The check was made at 23:30
    // with an offset of -05:00, already 6 March in UTC, but the card keeps the date as written,
    // 05/03/2025.
    EXPECT_EQ(labelsOf(full),
              (QStringList{"Téléphone fixe=02 123 45 67 [lien]", "Mobile=", "E-mail=a@b.be [lien]", "Langue des documents=Néerlandais",
                           "Adresse principale=Rue Haute 12 · 1000 Bruxelles · Belgique [lien]", "Numéro TVA=BE0403019261",
                           "Preuve VIES=Valide · 05/03/2025 · n° WAPIAAAAW", "Identifiant Peppol=0208:0403019261",
                           "Échéance de paiement=30 jours", "Contacts liés=3 contact(s)"}));
    EXPECT_TRUE(full.findChild<QWidget*>(QStringLiteral("client-summary-notes")));
    // Two columns start at a width of 680; one pixel less still gives a single column.
    EXPECT_EQ(full.columnsAt(679), 1);
    EXPECT_EQ(full.columnsAt(680), 2);

    struct AddressCase {
        const char* client;
        const char* line;
    };
    const AddressCase addresses[] = {
        {R"({"addresses":[{"line":"Rue Haute 12, 1000 Bruxelles","postal_code":"1000","city":"bruxelles"}]})",
         "Rue Haute 12, 1000 Bruxelles · Belgique"},
        {R"({"addresses":[{"street":"A","country":""},{"street":"B","is_default":true,"country":"France"}]})", "B · France"},
        {R"({"addresses":[{"city":"Namur"}]})", "Namur · Belgique"},
    };
    // A ready-made line that already holds the postcode and the city, whatever the case of its
    // letters, does not get them twice. The default address wins over the first one, and a missing
    // country reads Belgique.
    for (const AddressCase& entry : addresses)
        EXPECT_EQ(ClientSummarySection::_address(ClientItem::fromJson(Json::parse(entry.client))), entry.line) << entry.client;

    const std::pair<const char*, const char*> vies[] = {
        {R"({"vies_status":"error"})", "Non vérifié (VIES indisponible)"},
        {R"({"vies_status":"invalid","vies_proof":{"consultation_number":12}})", "Invalide · n° 12"},
    };
    // The consultation number may come as text or as a number, and without a date that part is
    // simply left out.
    for (const auto& [billing, text] : vies)
        EXPECT_EQ(ClientSummarySection::_viesText(ClientBilling::fromJson(Json::parse(billing))), text) << billing;
}

// Compares the exact JSON sent, key order included. First names are capitalised, last names put in
// upper case and texts trimmed. The display name is the company only for an "entreprise" that has
// one: a blank company falls back to the person, and a "particulier" keeps the person's name even
// with a company filled in.
TEST(ClientIdentitySectionTest, BodyOfTheSave)
{
    struct Case {
        const char* client;
        // May be left empty: an empty std::function tests false and the form is then saved as
        // loaded.
        std::function<void(ClientIdentitySection&)> edit;
        const char* body;
    };
    const Case cases[] = {
        {R"({"type":"entreprise","first_name":"jean-pierre","last_name":" martin ","company_name":"  ","gender":"dr","language":"de",
            "relationship":" associé ","role":"gérant ","email":"","phone_mobile":" 0470 ","notes":" n "})",
         {},
         R"({"type":"entreprise","gender":"dr","first_name":"Jean-Pierre","last_name":"MARTIN","company_name":"","display_name":"Jean-Pierre MARTIN","email":"","language":"de","phone_mobile":"0470","phone_fixed":"","relationship":"associé","role":"gérant","notes":"n"})"},
        {R"({"type":"particulier","first_name":"marie","last_name":"dupont","company_name":"Dupont SA"})",
         [](ClientIdentitySection& section) {
             auto* language = section.findChild<QComboBox*>(QStringLiteral("client-identity-language"));
             language->setCurrentIndex(2);
             // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so
             // the test sends it by hand. Index 2 then gives "en".
             emit language->activated(2);
         },
         R"({"type":"particulier","gender":"","first_name":"Marie","last_name":"DUPONT","company_name":"Dupont SA","display_name":"Marie DUPONT","email":"","language":"en","phone_mobile":"","phone_fixed":"","relationship":"","role":"","notes":""})"},
        {R"({"type":"entreprise","company_name":" Dupont SA ","first_name":"x"})", {},
         R"({"type":"entreprise","gender":"","first_name":"X","last_name":"","company_name":"Dupont SA","display_name":"Dupont SA","email":"","language":"fr","phone_mobile":"","phone_fixed":"","relationship":"","role":"","notes":""})"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.client);
        ClientIdentitySection section(ClientItem::fromJson(Json::parse(entry.client)), ClientsService(), [](const ClientItem&) {},
                                      [](const QString&) {}, nullptr);
        if (entry.edit)
            entry.edit(section);
        EXPECT_EQ(json::dump(section._body()), entry.body);
    }
    // Values the lists do not offer: gender shows no choice and language shows Français. The first
    // case above proves that both are still saved as "dr" and "de" while the user leaves them
    // alone.
    ClientIdentitySection stored(ClientItem::fromJson(Json::parse(R"({"gender":"dr","language":"de"})")), ClientsService(),
                                 [](const ClientItem&) {}, [](const QString&) {}, nullptr);
    EXPECT_EQ(stored.findChild<QComboBox*>(QStringLiteral("client-identity-gender"))->currentIndex(), -1);
    EXPECT_EQ(stored.findChild<QComboBox*>(QStringLiteral("client-identity-language"))->currentText(), "Français");
}

TEST_F(ClientDetailPageTest, IdentityChecksTheEmailBeforeSaving)
{
    open();
    page->_select(ClientSection::identity);
    kit::settle();
    auto* email = page->findChild<QLineEdit*>(QStringLiteral("client-identity-email"));
    ASSERT_TRUE(email);
    email->clear();
    kit::typeText(email, QStringLiteral("pas-une-adresse"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Indique une adresse e-mail valide (ex. marie.dupont@exemple.be).")));
    kit::click(button("client-identity-save"));
    // Gives a request time to leave, so that a count of zero means the invalid address held the
    // save back.
    kit::settle(5);
    EXPECT_EQ(backend.count("PUT", "/c/clients/42"), 0);
    // The call button follows its field: the record has no landline but does have a mobile number.
    EXPECT_FALSE(page->findChild<QToolButton*>(QStringLiteral("client-identity-call-fixed"))->isVisible());
    EXPECT_TRUE(page->findChild<QToolButton*>(QStringLiteral("client-identity-call-mobile"))->isVisible());

    // An error without a body has no message to show, so the text falls back to one that names the
    // status.
    backend.on("PUT", "/c/clients/42", 500, "");
    email->clear();
    // An empty e-mail is allowed, unlike a malformed one: the save goes out and carries an empty
    // string. After the failure the button must be usable again for another try.
    kit::click(button("client-identity-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == u"Erreur Clients API 500."; }));
    EXPECT_TRUE(button("client-identity-save")->isEnabled());
    EXPECT_EQ(backend.requests("PUT", "/c/clients/42")[0].body.contains(R"("email":"")"), true);
}

TEST_F(ClientDetailPageTest, TheSectionFillsWhatRemainsOfTheWindow)
{
    open(kDupont, 1100);
    // Shrinks the window well below the height of 800 it opened with, before the form is shown, so
    // the form has to fit into little room.
    page->resize(1100, 420);
    page->_select(ClientSection::identity);
    kit::settle(5);
    QWidget* section = page->sectionWidget();
    ASSERT_TRUE(section);
    // The section's position is relative to its own parent, so it is mapped to the page before its
    // bottom is compared with the page's height.
    const QRect placed(section->mapTo(page.get(), QPoint(0, 0)), section->size());
    EXPECT_LE(placed.bottom(), page->height()) << placed.bottom() << " min " << page->minimumSizeHint().height();
}


TEST_F(ClientDetailPageTest, TheSectionBarScrollsSidewaysWithoutABar)
{
    // At a width of 520 the entries cannot all fit; the positive maximum checked below confirms
    // there is something to scroll.
    open(kDupont, 520);
    auto* navigation = page->findChild<ClientHorizontalNavigation*>();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->height(), ClientHorizontalNavigation::kHeight);
    QScrollBar* bar = navigation->scrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(bar->isVisible());
    // An ordinary wheel turn moves the row.
    auto* viewport = navigation->findChild<QScrollArea*>()->viewport();
    // One notch of an ordinary vertical wheel, with an angle of -120 and no pixel distance. The
    // row must turn it into 120 pixels sideways, or stop at its end when less than that remains.
    QWheelEvent down(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &down);
    EXPECT_EQ(bar->value(), std::min(120, bar->maximum()));
    // The section shown stays in sight when the bar is drawn again.
    page->_select(ClientSection::emails);
    kit::settle(5);
    navigation = page->findChild<ClientHorizontalNavigation*>();
    QWidget* current = kit::byKey(navigation, QStringLiteral("client-nav-emails"));
    // The visible region leaves out what the scroll area clips, so a full width means that the
    // entry is not cut at either side.
    const QRect shown = current->visibleRegion().boundingRect();
    EXPECT_EQ(shown.width(), current->width());
}

TEST_F(ClientDetailPageTest, TheEmailsPaneShowsTheLinkedEmailsOfTheRecord)
{
    // Without the mail area, the pane says it is not there yet.
    open();
    page->_select(ClientSection::emails);
    kit::settle();
    EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("client-section-placeholder"), true));

    QList<PageArgs> asked;
    // Stands in for the mail area: it records the arguments of each request and returns a label
    // that can be found by its key.
    PageRegistry::registerWidget(QStringLiteral("LinkedEmailsSection"), [&](const PageArgs& args, QWidget* parent) -> QWidget* {
        asked.append(args);
        auto* block = new QLabel(QStringLiteral("bloc des e-mails"), parent);
        block->setObjectName(QStringLiteral("linked-emails"));
        return block;
    });
    const auto ask = [&](const char* client) {
        // Closes the previous page before opening the next, so each call starts from a fresh
        // record and adds one request to the list.
        page.reset();
        open(client);
        page->_select(ClientSection::emails);
        kit::settle();
        EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("linked-emails"), true));
        EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("client-section-placeholder"), true));
    };
    ask(R"({"id":42,"uuid":"c-42-uuid","display_name":"Marie Dupont"})");
    ask(R"({"id":42,"uuid":"","display_name":"Marie Dupont"})");
    // The registered function refers to the local list, so it must go before the test returns. It
    // comes ahead of the ASSERT, which could leave early.
    PageRegistry::unregisterWidget(QStringLiteral("LinkedEmailsSection"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].value("targetType").toString(), "client");
    EXPECT_EQ(asked[0].value("targetId").toString(), "c-42-uuid");
    EXPECT_EQ(asked[0].value("title").toString(), "E-mails");
    EXPECT_TRUE(asked[0].value("flat").toBool());
    EXPECT_TRUE(asked[0].value("canCopyAttachments").toBool());
    // An empty uuid falls back to the numeric id, handed over as text.
    EXPECT_EQ(asked[1].value("targetId").toString(), "42");
}

// A section of the record goes only once what is typed in it agreed to go
// (another section, the record read again, leaving it): "Continuer la saisie" keeps it as
// typed. Saved in place, the same section goes, and the record is left,
// without a question.
TEST_F(ClientDetailPageTest, TypedWorkInASectionIsAskedAboutAndASavedSectionGoesFreely)
{
    backend.on("GET", "/c/clients/42", 200, recordOf(kDupont));
    // The page sits in a stack here instead of coming from open(), because leaving the record goes
    // through the stack's maybePop().
    TiskrelPageStack stack;
    stack.setRoot(new QWidget);
    auto* detail = new ClientDetailPage(42);
    stack.push(detail);
    stack.resize(1100, 800);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !detail->isLoading() && detail->client(); }));
    detail->_select(ClientSection::identity);
    ASSERT_EQ(detail->section(), ClientSection::identity);
    // A QPointer turns null when its field is deleted. Checking it after each question therefore
    // proves that the form itself survived, not just that a new one shows the same text.
    QPointer<QLineEdit> first = detail->findChild<QLineEdit*>(QStringLiteral("client-identity-first-name"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(kit::waitUntil([&] { return first->isVisible(); }));
    first->setFocus();
    // Puts the cursor at the end without selecting, so the typed "-Anne" extends "Marie" instead
    // of replacing it.
    first->end(false);
    kit::typeText(first, QStringLiteral("-Anne"));
    // Answers the open question by staying, and returns false when none appears. It also waits
    // until the question is gone, so the next call cannot mistake an old one for its own.
    const auto keep = [&] {
        QWidget* cancel = kit::waitForControl(&stack, QStringLiteral("confirm-cancel"));
        if (!cancel)
            return false;
        kit::click(cancel);
        // Gone for good: the question has ended.
        return kit::waitUntil([&] { return !kit::byKey(&stack, QStringLiteral("confirm-cancel")); });
    };
    // Searched at each use, because the navigation may have been drawn again in between.
    const auto addresses = [&] { return kit::byKey(detail, QStringLiteral("client-nav-addresses"), true); };

    // Another section, then leaving the record: each asks, and keeps what is typed.
    ASSERT_TRUE(kit::waitUntil([&] { return addresses() != nullptr; }));
    kit::click(addresses());
    ASSERT_TRUE(keep()) << "no question for another section";
    EXPECT_EQ(detail->section(), ClientSection::identity);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "Marie-Anne");
    // False at once, since the page cannot go while its question is open; the answer is given just
    // after.
    EXPECT_FALSE(stack.maybePop());
    ASSERT_TRUE(keep()) << "no question for leaving";
    EXPECT_EQ(stack.top(), detail);
    // The record read again (after an address or a contact changed) draws the section anew: asked too.
    const int reads = backend.count("GET", "/c/clients/42");
    detail->_load();
    ASSERT_TRUE(keep()) << "no question for a reload";
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "Marie-Anne");
    // The question comes before the request: having stayed, the user has caused no new read of the
    // record.
    EXPECT_EQ(backend.count("GET", "/c/clients/42"), reads);

    // Saved in place: leaving would ask nothing, and another section is shown at once.
    backend.on("PUT", "/c/clients/42", 200, recordOf(R"({"id":42,"display_name":"Marie Dupont","first_name":"Marie-Anne",
        "last_name":"DUPONT","email":"marie@exemple.be","phone_mobile":"+32 470 12 34 56","language":"fr"})"));
    kit::click(kit::byKey(detail, QStringLiteral("client-identity-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/c/clients/42") == 1 && detail->client()->firstName == u"Marie-Anne"; }));
    // The record changes before the form is necessarily done with its save, so wait for that too;
    // the next click should meet a form at rest.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* identity = detail->findChild<ClientIdentitySection*>();
        return identity && !identity->isSaving();
    }));
    ASSERT_TRUE(kit::waitUntil([&] { return addresses() != nullptr; }));
    kit::click(addresses());
    ASSERT_TRUE(kit::waitUntil([&] { return detail->section() == ClientSection::addresses; }));
    kit::settle();
    // No question may be pending after the switch; the stack then lets the record go on the first
    // request.
    EXPECT_EQ(kit::byKey(&stack, QStringLiteral("confirm-cancel"), true), nullptr);
    EXPECT_TRUE(stack.maybePop());
}
