/*
 * Exercises the page that creates a client, driving it against a fake HTTP backend and checking
 * both what it shows and what it sends. A test usually opens the page, fills fields by their key,
 * starts a save or a lookup, waits for a visible result, then compares the recorded requests with
 * the expected ones. A save runs in a fixed order: the client, its addresses, its contacts, then a
 * read of the client, whose answer becomes the page's result. The backend's request log is shared
 * by the whole test, so tests that open several pages must clear it in between. Waiting comes
 * before checking, because requests are answered asynchronously.
 */
#include "clients/client_create_page.h"
#include "clients/clients_page_route.h"
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Holds the backend, the session and at most one page per test. The default answers let a whole
// save succeed for client 41; a test that needs a failure, a delay or a held answer replaces the
// one route concerned.
class ClientCreatePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both APIs live on the same fake server and are told apart by prefix: /c for the clients,
        // /g for the Peppol search. The configuration must be loaded before a page is made.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // Empty reference data leaves the page with its built-in lists, which the layout test
        // counts.
        backend.on("GET", "/c/client-references", 200, R"({"data":{}})");
        backend.on("POST", "/c/clients", 201, R"({"data":{"id":41,"display_name":"Nouveau"}})");
        backend.on("PUT", "/c/clients/41", 200, R"({"data":{"id":41}})");
        backend.on("POST", "/c/clients/41/addresses", 201, R"({"data":{"id":7}})");
        backend.on("POST", "/c/clients/41/contacts", 201, R"({"data":{"id":8}})");
        // The name read back differs from the one in the creation's answer ("Nouveau"), so a test
        // can tell which of the two answers the page hands on.
        backend.on("GET", "/c/clients/41", 200, R"({"data":{"id":41,"display_name":"Lu"}})");
    }
    void TearDown() override
    {
        // The page goes first, while the configuration and the backend it works with are still
        // there.
        page.reset();
        AppConfig::unload();
    }

    // Makes a fresh page and returns once its reference data was asked for. The wait wants exactly
    // one such request in the log, so a second call within a test must follow
    // backend.clearRequests(), or the count would reach 2 and the expectation fail.
    ClientCreatePage& open(int width = 1200)
    {
        page = std::make_unique<ClientCreatePage>(ClientsService());
        page->resize(width, 800);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/client-references") == 1; }));
        kit::settle();
        return *page;
    }
    QLineEdit* line(const QString& key) const { return kit::byKey<QLineEdit>(page.get(), key); }
    // Sets the text as a whole, which in Qt emits textChanged but not textEdited. The assertion
    // leaves only this helper when the field is missing: the test is marked as failed but goes on.
    void type(const QString& key, const QString& text) const
    {
        QLineEdit* field = line(key);
        ASSERT_TRUE(field) << key.toStdString();
        field->setText(text);
    }
    QString snackText() const
    {
        kit::settle();
        // Searched from the window and not from the page. With several bars the last one found is
        // read; with none the text is empty, so an expected message can't match by accident.
        const QList<TiskrelSnackBar*> bars = page->window()->findChildren<TiskrelSnackBar*>();
        return bars.isEmpty() ? QString() : bars.last()->text();
    }
    // The methods and paths of the saving requests, in order.
    QStringList saveRequests() const
    {
        QStringList seen;
        // The reference data is asked for when a page opens and isn't part of a save, so it is
        // left out. Reads such as the final GET stay in the list.
        for (const RecordedRequest& request : backend.requests())
            if (request.path != u"/c/client-references")
                seen << request.method + QLatin1Char(' ') + request.path;
        return seen;
    }
    // The index counts only the requests with this same method and path, from 0, in the order they
    // came: index 2 on the addresses is the third address sent. The request must exist, so callers
    // wait for it first.
    Json body(const QString& method, const QString& path, int index = 0) const
    {
        return Json::parse(backend.requests(method, path).at(index).body.toStdString());
    }
    // A page that no longer exists counts as finished, which also keeps the check from reading a
    // null pointer.
    bool saveEnds() const
    {
        return kit::waitUntil([&] { return !page || !page->isSaving(); });
    }

    // Members are destroyed in reverse order, so the page goes before the session and the backend
    // even if TearDown did not reset it.
    FakeBackend backend;
    TestSession session;
    std::unique_ptr<ClientCreatePage> page;
};

} // namespace

TEST_F(ClientCreatePageTest, CompanyWithANameOnlyIsCreatedThenReadBack)
{
    open();
    page->_setClientType(QStringLiteral("entreprise"));
    // The spaces around the name are there to be trimmed: "  Atelier Nord " must be sent as
    // "Atelier Nord", as both display name and company name.
    type(QStringLiteral("client-company-name"), QStringLiteral("  Atelier Nord "));
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("client-create-now")));
    // The property becomes valid only at the end of a successful save, so it serves as the signal
    // that all requests are done.
    ASSERT_TRUE(kit::waitUntil([&] { return page->property(kClientCreatedProperty).isValid(); }));
    // With no address or contact field filled, neither record is sent: the creation is followed
    // directly by the read.
    EXPECT_EQ(saveRequests(), (QStringList{QStringLiteral("POST /c/clients"), QStringLiteral("GET /c/clients/41")}));
    const Json sent = body("POST", "/c/clients");
    QStringList keys;
    for (const auto& [key, value] : sent.items())
        keys << QString::fromStdString(key);
    EXPECT_EQ(sent["display_name"], "Atelier Nord");
    EXPECT_EQ(sent["company_name"], "Atelier Nord");
    EXPECT_EQ(sent["first_name"], "");
    EXPECT_EQ(sent["type"], "entreprise");
    EXPECT_EQ(sent["quality_status"], "verified");
    EXPECT_EQ(sent["needs_review"], false);
    // Without a chosen payment term the days are null and not 0, the label is an empty text, and
    // the code key is absent altogether.
    EXPECT_TRUE(sent["billing"]["payment_terms_days"].is_null());
    EXPECT_EQ(sent["billing"]["payment_terms_label"], "");
    EXPECT_FALSE(sent["billing"].contains("payment_terms_code"));
    // "Lu" comes from the final GET, which proves that the result is the record read back and not
    // the answer to the POST.
    EXPECT_EQ(page->property(kClientCreatedProperty).value<ClientItem>().displayName, "Lu");
}

// An e-mail alone is enough to create a primary contact. The client's own name is not copied into
// it: its three name fields go out empty, while the client's last name is sent in capitals
// ("dupont" becomes "DUPONT").
TEST_F(ClientCreatePageTest, PersonWithOnlyAnEmailGetsAMainContactWithEmptyNames)
{
    open();
    type(QStringLiteral("client-last-name"), QStringLiteral("dupont"));
    type(QStringLiteral("client-email"), QStringLiteral("anne@example.be"));
    page->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return page->property(kClientCreatedProperty).isValid(); }));
    EXPECT_EQ(saveRequests(), (QStringList{QStringLiteral("POST /c/clients"), QStringLiteral("POST /c/clients/41/contacts"),
                                           QStringLiteral("GET /c/clients/41")}));
    const Json contact = body("POST", "/c/clients/41/contacts");
    EXPECT_EQ(contact["first_name"], "");
    EXPECT_EQ(contact["last_name"], "");
    EXPECT_EQ(contact["display_name"], "");
    EXPECT_EQ(contact["email"], "anne@example.be");
    EXPECT_EQ(contact["is_primary"], true);
    EXPECT_EQ(body("POST", "/c/clients")["last_name"], "DUPONT");
}

TEST_F(ClientCreatePageTest, FullClientSendsEveryRecordInOrderAndHiddenFieldsStillGo)
{
    open();
    // The VAT number and Peppol identifier are typed while the type is a company. Going back to a
    // private person hides these fields but must not empty them, since their values are still
    // expected in the request.
    page->_setClientType(QStringLiteral("entreprise"));
    type(QStringLiteral("client-vat"), QStringLiteral("BE0123456789"));
    type(QStringLiteral("client-peppol-id"), QStringLiteral("9925:be0123456789"));
    page->_setClientType(QStringLiteral("particulier"));
    type(QStringLiteral("client-first-name"), QStringLiteral("Anne"));
    type(QStringLiteral("client-street"), QStringLiteral("Rue Haute"));
    type(QStringLiteral("client-city"), QStringLiteral("Namur"));
    ClientAddress first;
    first.label = QStringLiteral("Livraison");
    ClientAddress second;
    second.label = QStringLiteral("Chantier / intervention");
    // Extra addresses are sent in the order they were added, after the main one. The street and
    // city typed above make the main address, so three address requests are expected in all.
    page->_addExtraAddress(first);
    page->_addExtraAddress(second);
    ClientContact other;
    other.displayName = QStringLiteral("Paul");
    // The only contact here: no field of the main contact is filled, so one contact request is
    // expected and it carries "Paul".
    page->_addExtraContact(other);
    page->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return page->property(kClientCreatedProperty).isValid(); }));
    EXPECT_EQ(saveRequests(),
              (QStringList{QStringLiteral("POST /c/clients"), QStringLiteral("POST /c/clients/41/addresses"),
                           QStringLiteral("POST /c/clients/41/addresses"), QStringLiteral("POST /c/clients/41/addresses"),
                           QStringLiteral("POST /c/clients/41/contacts"), QStringLiteral("GET /c/clients/41")}));
    EXPECT_EQ(body("POST", "/c/clients")["vat_number"], "BE0123456789");
    EXPECT_EQ(body("POST", "/c/clients")["billing"]["peppol_participant_id"], "9925:be0123456789");
    // The main address was given no label, so it goes out with the default one for a private
    // person, and it alone is checked as the default address.
    EXPECT_EQ(body("POST", "/c/clients/41/addresses", 0)["label"], "Domicile");
    EXPECT_EQ(body("POST", "/c/clients/41/addresses", 0)["is_default"], true);
    EXPECT_EQ(body("POST", "/c/clients/41/addresses", 1)["label"], "Livraison");
    EXPECT_EQ(body("POST", "/c/clients/41/addresses", 2)["label"], "Chantier / intervention");
    EXPECT_EQ(body("POST", "/c/clients/41/contacts")["display_name"], "Paul");
}

TEST_F(ClientCreatePageTest, RetryAfterAFailedAddressUpdatesTheSameClient)
{
    // The main address is stored as 7, the extra one fails with a 500, and the third answer is
    // kept for the retry.
    backend.onSequence("POST", "/c/clients/41/addresses",
                       {FakeResponse::json(201, R"({"data":{"id":7}})"), FakeResponse::json(500, R"({"message":"Panne"})"),
                        FakeResponse::json(201, R"({"data":{"id":9}})")});
    open();
    type(QStringLiteral("client-first-name"), QStringLiteral("Anne"));
    type(QStringLiteral("client-city"), QStringLiteral("Namur"));
    ClientAddress extra;
    extra.label = QStringLiteral("Livraison");
    page->_addExtraAddress(extra);
    page->_save();
    // Not saving is also true before a save starts, so the count of two address requests is needed
    // to show that the failure has really been reached.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isSaving() && backend.count("POST", "/c/clients/41/addresses") == 2; }));
    // A failed save must leave the result unset, or the opener would take a half-stored client for
    // a finished one.
    EXPECT_FALSE(page->property(kClientCreatedProperty).isValid());
    EXPECT_FALSE(snackText().isEmpty());
    page->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return page->property(kClientCreatedProperty).isValid(); }));
    // The client exists since the first attempt, so the retry updates it with a PUT. The total of
    // three address requests is main, failed extra, extra again: the main address is not sent a
    // second time.
    EXPECT_EQ(backend.count("POST", "/c/clients"), 1);
    EXPECT_EQ(backend.count("PUT", "/c/clients/41"), 1);
    EXPECT_EQ(backend.count("POST", "/c/clients/41/addresses"), 3);
    EXPECT_EQ(body("POST", "/c/clients/41/addresses", 2)["label"], "Livraison");
    EXPECT_EQ(backend.count("GET", "/c/clients/41"), 1);
    // Nothing was edited in between, so the update carries exactly the same body as the creation.
    EXPECT_EQ(body("PUT", "/c/clients/41"), body("POST", "/c/clients"));
}

// What a retry sends follows what the page shows after the failure, record
// by record: stored ones stay stored (and cannot be taken off the page), a
// stored one edited since is updated, the rest is created, nothing twice.
TEST_F(ClientCreatePageTest, TheRetrySendsWhatThePageShowsAfterTheFailure)
{
    // One row is a failed first save, a change made on the page, and what the second save must
    // then send. The rows differ in which request fails and in what is changed before the retry.
    struct Case {
        const char* name;
        bool contactFails; // else the second extra address fails
        // Runs after the failure and before the retry, on the page that still holds the partly
        // stored client.
        std::function<void(ClientCreatePage&)> between;
        QStringList retry; // the saving requests of the retry, in order
        QStringList extraAddresses; // the labels shown after the retry
    };
    // The text is read as UTF-8 because some rows type accents ("Liège", "Gérante"); the keys are
    // plain ASCII.
    const auto typeInto = [](ClientCreatePage& page, const char* key, const char* text) {
        kit::byKey<QLineEdit>(&page, QString::fromLatin1(key))->setText(QString::fromUtf8(text));
    };
    // When an address fails, the main one (7) and A (8) are stored, B gets the 500, and C and both
    // contacts were never sent. The retry therefore sends B, C and the two contacts. When a
    // contact fails, all four addresses and the main contact (20) are stored, so only the other
    // contact is left to create.
    const QList<Case> cases{
        {"nothing changed", false, [](ClientCreatePage&) {},
         {"PUT /c/clients/41", "POST /c/clients/41/addresses", "POST /c/clients/41/addresses", "POST /c/clients/41/contacts",
          "POST /c/clients/41/contacts", "GET /c/clients/41"},
         {"A", "B", "C"}},
        {"the stored extra address taken off", false,
         [](ClientCreatePage& page) {
             // Index 0 is A, which was stored before B failed.
             EXPECT_TRUE(page.isExtraAddressStored(0));
             // Shown as stored, without its "Supprimer" (the other contact keeps its own).
             kit::dropDeleted();
             EXPECT_NE(kit::byKey(&page, QStringLiteral("client-draft-stored-0")), nullptr);
             // Extra addresses and extra contacts are both numbered from 0, so they share this
             // object name. The one button still found is the contact's; A's is gone.
             EXPECT_EQ(page.findChildren<QPushButton*>(QStringLiteral("client-draft-remove-0")).size(), 1);
             // Called directly, past the missing button: the page itself must refuse, so A is
             // still among the labels expected after the retry.
             page._removeExtraAddress(0);
         },
         {"PUT /c/clients/41", "POST /c/clients/41/addresses", "POST /c/clients/41/addresses", "POST /c/clients/41/contacts",
          "POST /c/clients/41/contacts", "GET /c/clients/41"},
         {"A", "B", "C"}},
        {"the unstored extra address taken off", false,
         [](ClientCreatePage& page) {
             // Index 1 is B, the address that failed. As it isn't stored it can be taken off, and
             // the retry then sends only C among the addresses.
             EXPECT_FALSE(page.isExtraAddressStored(1));
             page._removeExtraAddress(1);
         },
         {"PUT /c/clients/41", "POST /c/clients/41/addresses", "POST /c/clients/41/contacts", "POST /c/clients/41/contacts",
          "GET /c/clients/41"},
         {"A", "C"}},
        {"the stored main address edited", false,
         [typeInto](ClientCreatePage& page) { typeInto(page, "client-city", "Liège"); },
         {"PUT /c/clients/41", "PUT /c/client-addresses/7", "POST /c/clients/41/addresses", "POST /c/clients/41/addresses",
          "POST /c/clients/41/contacts", "POST /c/clients/41/contacts", "GET /c/clients/41"},
         {"A", "B", "C"}},
        {"the stored main contact edited", true,
         [typeInto](ClientCreatePage& page) { typeInto(page, "client-contact-role", "Gérante"); },
         {"PUT /c/clients/41", "PUT /c/client-contacts/20", "POST /c/clients/41/contacts", "GET /c/clients/41"},
         {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous row's requests, without which open() would count two reads of the
        // reference data.
        backend.clearRequests();
        const FakeResponse failure = FakeResponse::json(500, R"({"message":"Panne"})");
        QList<FakeResponse> addresses{FakeResponse::json(201, R"({"data":{"id":7}})"), FakeResponse::json(201, R"({"data":{"id":8}})")};
        QList<FakeResponse> contacts{FakeResponse::json(201, R"({"data":{"id":20}})")};
        // The answers are handed out in the order of the requests, so the place of the failure in
        // a list decides which record fails: third among the addresses is B, second among the
        // contacts is Paul.
        if (c.contactFails) {
            addresses << FakeResponse::json(201, R"({"data":{"id":9}})") << FakeResponse::json(201, R"({"data":{"id":10}})");
            contacts << failure << FakeResponse::json(201, R"({"data":{"id":21}})");
        } else {
            addresses << failure << FakeResponse::json(201, R"({"data":{"id":11}})");
            contacts << FakeResponse::json(201, R"({"data":{"id":21}})");
        }
        backend.onSequence("POST", "/c/clients/41/addresses", addresses);
        backend.onSequence("POST", "/c/clients/41/contacts", contacts);
        backend.on("PUT", "/c/client-addresses/7", 200, R"({"data":{"id":7}})");
        backend.on("PUT", "/c/client-contacts/20", 200, R"({"data":{"id":20}})");
        open();
        type(QStringLiteral("client-first-name"), QStringLiteral("Anne"));
        type(QStringLiteral("client-city"), QStringLiteral("Namur"));
        // Fills the main contact, so that a first contact is stored before "Paul" is sent.
        type(QStringLiteral("client-contact-first-name"), QStringLiteral("Lise"));
        for (const char* label : {"A", "B", "C"}) {
            ClientAddress extra;
            extra.label = QString::fromLatin1(label);
            page->_addExtraAddress(extra);
        }
        ClientContact other;
        other.displayName = QStringLiteral("Paul");
        page->_addExtraContact(other);
        page->_save();
        // The property can't be waited for here, because this first save is meant to fail.
        ASSERT_TRUE(saveEnds());
        ASSERT_FALSE(page->property(kClientCreatedProperty).isValid());
        c.between(*page);
        // From here on the log holds the retry alone, which is what the row's list describes.
        backend.clearRequests();
        page->_save();
        ASSERT_TRUE(kit::waitUntil([&] { return page->property(kClientCreatedProperty).isValid(); }));
        EXPECT_EQ(saveRequests(), c.retry);
        QStringList shown;
        for (const ClientAddress& address : page->extraAddresses())
            shown << address.label;
        EXPECT_EQ(shown, c.extraAddresses);
        // The name is a C string: comparing it with a std::string compares the characters, where
        // two plain pointers would compare addresses.
        if (c.name == std::string("the stored main address edited"))
            EXPECT_EQ(body("PUT", "/c/client-addresses/7")["city"], "Liège");
        if (c.name == std::string("the stored main contact edited"))
            EXPECT_EQ(body("PUT", "/c/client-contacts/20")["role"], "Gérante");
        // Ends this page before the next row replaces the backend's answers.
        page.reset();
    }
}

TEST_F(ClientCreatePageTest, StepsNeedANameAndBadEmailsStopOnTheirStep)
{
    open();
    // Without a name the page refuses to leave step 0, says why, and offers no immediate creation.
    page->_goTo(2);
    EXPECT_EQ(page->step(), 0);
    EXPECT_EQ(snackText(), "Indique au minimum un nom ou une société.");
    EXPECT_FALSE(kit::byKey<QPushButton>(page.get(), QStringLiteral("client-create-now"), true));
    type(QStringLiteral("client-last-name"), QStringLiteral("Martin"));
    EXPECT_TRUE(kit::byKey<QPushButton>(page.get(), QStringLiteral("client-create-now"), true));
    EXPECT_TRUE(page->_stepDone(0));
    // A step beyond the end is brought back to the last one: 9 becomes 3.
    page->_goTo(9);
    EXPECT_EQ(page->step(), 3);

    // Back to the first step, so that reaching step 3 afterwards can only come from the refused
    // save.
    page->_goTo(0);
    type(QStringLiteral("client-billing-email"), QStringLiteral("pas-un-mail"));
    page->_save();
    EXPECT_EQ(page->step(), 3);
    EXPECT_EQ(snackText(), "Corrige l’adresse e-mail avant de continuer.");
    // Both e-mails are wrong now. The save stops at the earlier step, 2, even though the page
    // already stands on 3.
    type(QStringLiteral("client-email"), QStringLiteral("faux@"));
    page->_save();
    EXPECT_EQ(page->step(), 2);
    // The check comes before any request: neither refused save has created a client.
    EXPECT_EQ(saveRequests(), QStringList());
}

TEST_F(ClientCreatePageTest, PhonesGetTheirDiallingCode)
{
    struct Case {
        const char* typed;
        const char* sent;
    };
    // With +32 as the chosen code, a national number loses its leading 0, an explicit + number is
    // kept as it is, a leading 00 becomes +, and blanks give an empty text and not a bare code.
    const Case cases[] = {{"0470 12 34 56", "+32 470 12 34 56"},
                          {"+33 6 12 34 56 78", "+33 6 12 34 56 78"},
                          {"0032 470 12 34 56", "+32 470 12 34 56"},
                          {"  ", ""}};
    for (const Case& entry : cases)
        EXPECT_EQ(ClientCreatePage::_internationalPhone(QStringLiteral("+32"), QString::fromUtf8(entry.typed)), QString::fromUtf8(entry.sent))
            << entry.typed;
}

TEST_F(ClientCreatePageTest, LayoutBreakpointsAndBuiltInLists)
{
    // Each limit is tested from both sides: the rail moves beside the form from 760 pixels on, the
    // preview appears from 1100 on.
    open(759);
    EXPECT_FALSE(page->railBeside());
    page->resize(760, 800);
    kit::settle();
    EXPECT_TRUE(page->railBeside());
    EXPECT_FALSE(page->previewShown());
    page->resize(1099, 800);
    kit::settle();
    EXPECT_FALSE(page->previewShown());
    page->resize(1100, 800);
    kit::settle();
    EXPECT_TRUE(page->previewShown());

    // The reference data received was empty, so these sizes are those of the built-in lists.
    EXPECT_EQ(page->_addressTypeOptions().size(), 6);
    EXPECT_EQ(page->_vatRateOptions().size(), 4);
    ASSERT_EQ(page->_paymentTermOptions().size(), 5);
    ClientReferenceData references;
    // A single received term replaces the five built-in ones; the two lists are not merged.
    references.paymentTerms << ReferenceOption{QStringLiteral("x"), QStringLiteral("Maison"), 5};
    page->_setReferences(references);
    EXPECT_EQ(page->_paymentTermOptions().size(), 1);
    // Empty data brings the built-in terms back, and the choice of "30 jours fin de mois" below
    // depends on it.
    page->_setReferences({});

    page->_setClientType(QStringLiteral("entreprise"));
    type(QStringLiteral("client-company-name"), QStringLiteral("Atelier"));
    page->_goTo(3);
    auto* terms = kit::byKey<QComboBox>(page.get(), QStringLiteral("client-payment-term"));
    ASSERT_TRUE(terms);
    const int index = terms->findText(QStringLiteral("30 jours fin de mois"));
    ASSERT_GE(index, 0);
    terms->setCurrentIndex(index);
    // In Qt a change of index made by code does not emit activated, which stands for a choice by
    // the user, so the test emits it itself.
    emit terms->activated(index);
    EXPECT_TRUE(page->_stepDone(3));
    bool found = false;
    for (const auto& [label, value] : page->_previewEntries())
        if (label == u"Échéance")
            found = value == u"30 jours fin de mois";
    EXPECT_TRUE(found);
    page->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return page->property(kClientCreatedProperty).isValid(); }));
    // The days go out as the number 30, beside the label, which is sent as it reads in the list.
    EXPECT_EQ(body("POST", "/c/clients")["billing"]["payment_terms_days"], 30);
    EXPECT_EQ(body("POST", "/c/clients")["billing"]["payment_terms_label"], "30 jours fin de mois");
}

// The preview names the documents' language as the client's record does.
TEST_F(ClientCreatePageTest, ThePreviewNamesTheLanguageInFrench)
{
    open();
    // Reads the entry anew on each call, so it follows the language chosen last; an absent entry
    // gives an empty text.
    const auto shown = [&] {
        for (const auto& [label, value] : page->_previewEntries())
            if (label == u"Langue")
                return value;
        return QString();
    };
    EXPECT_EQ(shown(), "Français");
    // French comes last although it is the initial choice, so its click is a real change back from
    // Spanish.
    for (const auto& [code, label] : {std::pair{"nl", "Néerlandais"}, std::pair{"en", "Anglais"}, std::pair{"es", "Espagnol"},
                                      std::pair{"fr", "Français"}}) {
        auto* choice = kit::byKey<QRadioButton>(page.get(), QStringLiteral("client-language-") + QLatin1String(code));
        ASSERT_TRUE(choice) << code;
        choice->click();
        EXPECT_EQ(shown(), QString::fromUtf8(label));
    }
}

TEST_F(ClientCreatePageTest, TypeChoiceResetsTheAddressLabelAndRemovingKeepsTheOthers)
{
    open();
    // A label typed by hand doesn't survive a change of type: each type puts its own default in
    // its place.
    type(QStringLiteral("client-address-label"), QStringLiteral("Atelier"));
    page->_setClientType(QStringLiteral("entreprise"));
    EXPECT_EQ(line(QStringLiteral("client-address-label"))->text(), "Siège social");
    page->_setClientType(QStringLiteral("particulier"));
    EXPECT_EQ(line(QStringLiteral("client-address-label"))->text(), "Domicile");

    for (const char* label : {"A", "B", "C"}) {
        ClientAddress address;
        address.label = QString::fromLatin1(label);
        page->_addExtraAddress(address);
    }
    // Takes out the middle one of A, B, C, so a wrong index or a lost neighbour would show in the
    // two labels left.
    page->_removeExtraAddress(1);
    ASSERT_EQ(page->extraAddresses().size(), 2);
    EXPECT_EQ(page->extraAddresses().at(0).label, "A");
    EXPECT_EQ(page->extraAddresses().at(1).label, "C");
}

TEST_F(ClientCreatePageTest, LeavingAsksOnlyWhenDirty)
{
    TiskrelPageStack stack;
    stack.resize(1200, 800);
    stack.setRoot(new QWidget);
    stack.show();
    // This test places its own pages in a stack and leaves the fixture's page empty.
    auto* clean = new ClientCreatePage(ClientsService());
    stack.push(clean);
    kit::settle();
    // Nothing was typed, so the page is left at once without a question.
    EXPECT_TRUE(stack.maybePop());
    kit::settle();

    auto* dirty = new ClientCreatePage(ClientsService());
    stack.push(dirty);
    kit::settle();
    kit::byKey<QLineEdit>(dirty, QStringLiteral("client-last-name"))->setText(QStringLiteral("Martin"));
    // One changed field is enough: the stack refuses for now and the page asks first.
    EXPECT_FALSE(stack.maybePop());
    QPushButton* abandon = nullptr;
    // The predicate keeps the button it finds, as the dialog may take a moment to appear. It is
    // looked for in the stack's window and not in the page.
    ASSERT_TRUE(kit::waitUntil([&] { return (abandon = kit::byKey<QPushButton>(stack.window(), QStringLiteral("client-create-abandon"))); }));
    EXPECT_TRUE(kit::byText(stack.window(), QStringLiteral("Annuler la création ?")));
    kit::click(abandon);
    // Only the root is left once the user has confirmed.
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));
}

TEST_F(ClientCreatePageTest, CompanyLookupMergesItsAnswer)
{
    open();
    page->_setClientType(QStringLiteral("entreprise"));
    type(QStringLiteral("client-company-name"), QStringLiteral("Tapé"));
    // Box and province are filled beforehand to show how the merge treats parts missing from the
    // answer: the old box is emptied, the province stays.
    type(QStringLiteral("client-box"), QStringLiteral("3"));
    type(QStringLiteral("client-province"), QStringLiteral("Namur"));

    // The name stays when the answer has none; the address comes from the one-line text.
    CompanyLookupResult result;
    result.valid = true;
    result.vatNumber = QStringLiteral("BE0123456749");
    // Split from its digits: street "Rue Haute", number 12, postal code 1000, city "Bruxelles".
    result.address = QStringLiteral("Rue Haute 12 1000 Bruxelles");
    result.latitude = 50.8;
    page->_applyCompanyLookup(result);
    EXPECT_EQ(line(QStringLiteral("client-vat"))->text(), "BE0123456749");
    EXPECT_EQ(line(QStringLiteral("client-company-name"))->text(), "Tapé");
    EXPECT_EQ(line(QStringLiteral("client-street"))->text(), "Rue Haute");
    EXPECT_EQ(line(QStringLiteral("client-number"))->text(), "12");
    EXPECT_EQ(line(QStringLiteral("client-postal-code"))->text(), "1000");
    EXPECT_EQ(line(QStringLiteral("client-city"))->text(), "Bruxelles");
    EXPECT_EQ(line(QStringLiteral("client-box"))->text(), "");
    EXPECT_EQ(line(QStringLiteral("client-province"))->text(), "Namur");
    EXPECT_EQ(page->latitude(), 50.8);
    EXPECT_EQ(snackText(), "Numéro de TVA validé.");

    // The same result, now with a name and a street of its own. The separate street wins over the
    // one-line text, which is still set, and the message names the company.
    result.name = QStringLiteral("Atelier SA");
    result.street = QStringLiteral("Place Verte");
    result.box = QStringLiteral("B");
    page->_applyCompanyLookup(result);
    EXPECT_EQ(line(QStringLiteral("client-company-name"))->text(), "Atelier SA");
    EXPECT_EQ(line(QStringLiteral("client-street"))->text(), "Place Verte");
    EXPECT_EQ(line(QStringLiteral("client-box"))->text(), "B");
    EXPECT_EQ(snackText(), "Société et adresse chargées : Atelier SA");

    // "valid" as a text is not valid: nothing changes.
    backend.on("POST", "/c/company-lookup", 200, R"({"data":{"valid":"true","name":"Autre"}})");
    page->_lookupCompany();
    // The request is recorded before its answer is handled, so the test also waits for the lookup
    // to end before it reads the message.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/c/company-lookup") == 1 && !page->isLookupRunning(); }));
    EXPECT_EQ(line(QStringLiteral("client-company-name"))->text(), "Atelier SA");
    EXPECT_EQ(snackText(), "Ce numéro n’est pas reconnu comme numéro de TVA actif.");
}

// The company lookup and the Peppol search are asked with a POST: each is a
// press of the kit, whose second press meanwhile asks nothing more.
TEST_F(ClientCreatePageTest, EachLookupIsAPressThatAsksOnce)
{
    struct Case {
        const char* path;
        const char* field;
        const char* vat;
        bool peppol;
    };
    // Both lookups go through the same steps; the flag picks the method to call and the running
    // state to read.
    for (const Case& c : {Case{"/c/company-lookup", "client-vat", "BE0123456749", false},
                          Case{"/g/clients/peppol/search", "client-vat", "BE0123456749", true}}) {
        SCOPED_TRACE(c.path);
        // Keeps the answer back until release(), so the second press surely falls while the first
        // is still running.
        HeldAnswers held;
        backend.on("POST", QLatin1String(c.path), held.hold(FakeResponse::json(200, R"({"data":[]})")));
        open();
        // Made before the first press, so that it watches both of them.
        const kit_writes::Watch watch;
        type(QLatin1String(c.field), QLatin1String(c.vat));
        const auto ask = [&] { c.peppol ? page->_searchPeppolVat() : page->_lookupCompany(); };
        ask();
        // The request has reached the server and its answer is held: only now is a second press a
        // real test.
        ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
        EXPECT_TRUE(c.peppol ? page->isPeppolRunning() : page->isLookupRunning());
        ask();
        held.release();
        ASSERT_TRUE(kit::waitUntil([&] { return !(c.peppol ? page->isPeppolRunning() : page->isLookupRunning()); }));
        EXPECT_EQ(backend.count("POST", QLatin1String(c.path)), 1);
        EXPECT_EQ(watch.outside(), QStringList());
        // Page and log are cleared so that the next round's open() again counts a single read of
        // the reference data.
        page.reset();
        backend.clearRequests();
    }
}

TEST_F(ClientCreatePageTest, PeppolSearchTakesTheCountryOfTheVat)
{
    // Spaces are trimmed and the letters put in capitals, giving "FR". A number without a country
    // prefix counts as Belgian.
    EXPECT_EQ(ClientCreatePage::_peppolCountry(QStringLiteral(" fr12345678901")), "FR");
    EXPECT_EQ(ClientCreatePage::_peppolCountry(QStringLiteral("0123456749")), "BE");
    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":[{"participant_id":"0009:123","name":"X"}]})");
    open();
    type(QStringLiteral("client-vat"), QStringLiteral("fr12345678901"));
    page->_searchPeppolVat();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/clients/peppol/search") == 1 && !page->isPeppolRunning(); }));
    EXPECT_EQ(body("POST", "/g/clients/peppol/search")["country"], "FR");
    // The one participant found is written into the field, not merely announced.
    EXPECT_EQ(line(QStringLiteral("client-peppol-id"))->text(), "0009:123");
    EXPECT_EQ(snackText(), "Identifiant Peppol trouvé.");
}

TEST_F(ClientCreatePageTest, AnAddressSuggestionKeepsBoxLabelAndNotes)
{
    open();
    // Unlike a company lookup, a chosen suggestion says nothing that empties the box already
    // typed.
    type(QStringLiteral("client-box"), QStringLiteral("2"));
    AddressSuggestion suggestion;
    suggestion.street = QStringLiteral("Rue Neuve");
    suggestion.city = QStringLiteral("Liège");
    page->_applyAddressSuggestion(suggestion);
    EXPECT_EQ(line(QStringLiteral("client-street"))->text(), "Rue Neuve");
    EXPECT_EQ(line(QStringLiteral("client-box"))->text(), "2");
    EXPECT_EQ(line(QStringLiteral("client-country"))->text(), "Belgique");
    EXPECT_EQ(line(QStringLiteral("client-address-label"))->text(), "Domicile");
}

TEST_F(ClientCreatePageTest, DraftDialogsAddAnInterventionAddressAndNeedAContactName)
{
    open();
    type(QStringLiteral("client-last-name"), QStringLiteral("Martin"));
    page->_openAddressDraft();
    QPushButton* add = nullptr;
    // The dialog belongs to the window, so its button is searched there. Both draft dialogs use
    // the same key for it, hence the new search once the second one is open.
    ASSERT_TRUE(kit::waitUntil([&] { return (add = kit::byKey<QPushButton>(page->window(), QStringLiteral("client-draft-add"), true)); }));
    kit::click(add);
    ASSERT_TRUE(kit::waitUntil([&] { return page->extraAddresses().size() == 1; }));
    // Added without typing anything: the draft starts as an intervention address in Belgium, not
    // as the default one. This extra address alone makes step 1 count as done.
    EXPECT_EQ(page->extraAddresses().at(0).label, "Chantier / intervention");
    EXPECT_TRUE(page->extraAddresses().at(0).isIntervention);
    EXPECT_FALSE(page->extraAddresses().at(0).isDefault);
    EXPECT_EQ(page->extraAddresses().at(0).country, "Belgique");
    EXPECT_TRUE(page->_stepDone(1));
    kit::settle();

    page->_openContactDraft();
    ASSERT_TRUE(kit::waitUntil([&] { return (add = kit::byKey<QPushButton>(page->window(), QStringLiteral("client-draft-add"), true)); }));
    // An e-mail is not enough for an extra contact: the dialog must stay open and the list empty.
    kit::byKey<QLineEdit>(page->window(), QStringLiteral("client-draft-email"))->setText(QStringLiteral("a@b.be"));
    kit::click(add);
    kit::settle();
    EXPECT_TRUE(kit::byKey<QPushButton>(page->window(), QStringLiteral("client-draft-add"), true));
    EXPECT_TRUE(page->extraContacts().isEmpty());
    // The refused dialog is completed and confirmed again. The name gets its capital ("Paul"), and
    // 0032 becomes +32 as in the page's own phone fields.
    kit::byKey<QLineEdit>(page->window(), QStringLiteral("client-draft-first-name"))->setText(QStringLiteral("paul"));
    kit::byKey<QLineEdit>(page->window(), QStringLiteral("client-draft-mobile"))->setText(QStringLiteral("0032 470 12 34 56"));
    kit::click(add);
    ASSERT_TRUE(kit::waitUntil([&] { return page->extraContacts().size() == 1; }));
    EXPECT_EQ(page->extraContacts().at(0).displayName, "Paul");
    EXPECT_EQ(page->extraContacts().at(0).phoneMobile, "+32 470 12 34 56");
    EXPECT_FALSE(page->extraContacts().at(0).isPrimary);
}

TEST_F(ClientCreatePageTest, ASaveGoesOnOnceThePageHasGoneAndLocksTheExtraRecords)
{
    // The delay of 300 ms keeps the creation unanswered while the page is checked and then
    // destroyed.
    backend.on("POST", "/c/clients", [](const RecordedRequest&) {
        FakeResponse response = FakeResponse::json(201, R"({"data":{"id":41}})");
        response.delayMs = 300;
        return response;
    });
    open();
    type(QStringLiteral("client-first-name"), QStringLiteral("Anne"));
    type(QStringLiteral("client-city"), QStringLiteral("Namur"));
    ClientAddress extra;
    extra.label = QStringLiteral("Livraison");
    page->_addExtraAddress(extra);
    page->_save();
    ASSERT_TRUE(page->isSaving());
    EXPECT_FALSE(kit::byKey<QPushButton>(page.get(), QStringLiteral("client-add-address"))->isEnabled());
    EXPECT_FALSE(kit::byKey<QPushButton>(page.get(), QStringLiteral("client-draft-remove-0"))->isEnabled());
    // The button is disabled and the method itself refuses as well: the records must not change
    // while they are being sent.
    page->_removeExtraAddress(0);
    EXPECT_EQ(page->extraAddresses().size(), 1);
    // Leaving needs no question during a save, although the form is filled, because the save goes
    // on without the page.
    EXPECT_TRUE(page->_mayLeave());
    page.reset();
    // The read is the last request of a save, so its arrival shows that the whole chain ran. The
    // two addresses are the main one, made by the city, and "Livraison".
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/41") == 1; }));
    EXPECT_EQ(backend.count("POST", "/c/clients/41/addresses"), 2);
}

// The creation is the kit's press: a second press while it runs sends
// nothing, and a client made without an answer is never made again from
// this page (nothing here could find it); the opener is told to read again.
TEST_F(ClientCreatePageTest, ACreationWithoutAnswerIsNotOfferedAgainAndTheOpenerReadsAgain)
{
    // Long enough for the message to be still on screen when it is read, after the wait for the
    // time limit.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // Shortens the wait for an answer to one second, so the held creation soon ends without one.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers held;
    backend.on("POST", "/c/clients", held.hold(FakeResponse::json(201, R"({"data":{"id":41}})")));
    const kit_writes::Watch watch;
    open();
    type(QStringLiteral("client-first-name"), QStringLiteral("Anne"));
    auto* createNow = kit::byKey<QPushButton>(page.get(), QStringLiteral("client-create-now"));
    ASSERT_TRUE(createNow && createNow->isVisible());
    kit::click(createNow);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // Two more attempts while the first runs, one by the method and one by the button; the count
    // of arrivals below must stay at 1.
    page->_save();
    kit::click(createNow);
    ASSERT_TRUE(saveEnds());
    EXPECT_EQ(snackText(), outcomeUnknownMessage());
    // The separate mark for the opener: the client may exist on the server, but the page has no
    // record to hand over.
    EXPECT_TRUE(page->property(kClientCreateUnknownProperty).toBool());
    // Offered no more: neither button, nor a press made otherwise.
    EXPECT_FALSE(createNow->isEnabled());
    page->_save();
    kit::click(createNow);
    kit::settle();
    EXPECT_FALSE(page->isSaving());
    EXPECT_EQ(held.arrived(), 1);
    // No identifier was ever received, so there is nothing an update could be sent to.
    EXPECT_EQ(backend.count("PUT", "/c/clients/41"), 0);
    EXPECT_EQ(watch.outside(), QStringList());
    held.release();
    // Lets the held request be answered while the object that holds it still exists.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
}

TEST_F(ClientCreatePageTest, TheCountryPickerSetsTheDiallingCode)
{
    open();
    type(QStringLiteral("client-first-name"), QStringLiteral("Anne"));
    type(QStringLiteral("client-mobile"), QStringLiteral("06 12 34 56 78"));
    auto* code = kit::byKey<QPushButton>(page.get(), QStringLiteral("client-mobile-code"));
    ASSERT_TRUE(code && code->menu());
    EXPECT_EQ(code->text(), "+32");
    // Picked by the start of its text, so whatever follows the country's name doesn't matter.
    for (QAction* action : code->menu()->actions())
        if (action->text().startsWith(QStringLiteral("France")))
            action->trigger();
    EXPECT_EQ(code->text(), "+33");
    // The preview shows the number as the save sends it, without the national 0.
    QString shown;
    for (const auto& [label, value] : page->_previewEntries())
        if (label == u"Mobile")
            shown = value;
    // With +33 chosen, "06 12 34 56 78" loses its 0 and becomes "+33 6 12 34 56 78"; the request
    // below must carry this very text.
    EXPECT_EQ(shown, "+33 6 12 34 56 78");
    page->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return page->property(kClientCreatedProperty).isValid(); }));
    EXPECT_EQ(body("POST", "/c/clients")["phone_mobile"], shown.toStdString());
}
