/*
 * Drives the client detail page, its billing and Peppol sections and the directory dialog as real
 * widgets against a scripted local backend. A test first sets the answers by method and path, then
 * opens a section through the fixture, presses and types into widgets found by key, and finally
 * checks the bodies sent and the French texts shown. Answers have to be in place before open(),
 * because the page starts loading there. Loads, saves and searches finish on the event loop, so a
 * check that depends on one waits for it first. The fixture keeps the record text, which both the
 * load and the update answers are built from.
 */
#include "clients/client_billing_section.h"
#include "clients/client_detail_page.h"
#include "clients/client_peppol_section.h"
#include "clients/utils/peppol_check_message.h"
#include "clients/widgets/peppol_search_dialog.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/widgets/form_fields.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The client record is served inside a "data" envelope, so a test can write the bare record.
QByteArray billingData(const QByteArray& item) { return QByteArray(R"({"data":)") + item + "}"; }

// A Belgian company with a valid VAT number, no allowed-rates list and 30 days.
const char* kBillingRecord = R"({"id":5,"type":"entreprise","display_name":"Dupont SA","company_name":"Dupont SA",
  "vat_number":"BE0403019261","is_reseller":false,
  "addresses":[{"id":31,"street":"Rue Haute","number":"12","postal_code":"1000","city":"Bruxelles","country":"Belgique","is_default":true}],
  "billing":{"vat_number":"BE0403019261","peppol_participant_id":"0208:0403019261","payment_terms_days":30,
             "payment_terms_label":"30 jours fin de mois","billing_email":"compta@dupont.be","billing_notes":"PO obligatoire"}})";

// The rules are unsorted and mix three countries, told apart by the prefix of the code. One has a
// null rate and an empty name and one has a fractional rate, so that filtering and sorting both
// show in the results.
const char* kTaxRules = R"({"data":[
  {"code":"be-21","name":"TVA 21 %","rate":21},{"code":"fr-20","name":"TVA 20 %","rate":20},
  {"code":"be-6","name":"TVA 6 %","rate":6},{"code":"be-export","name":"","rate":null},
  {"code":"nl-9","name":"BTW 9 %","rate":9},{"code":"fr-5.5","name":"TVA 5,5 %","rate":5.5}]})";

// Two terms share the value 30, so the number of days alone can't tell "30" from "30fm": the label
// has to decide. The third term has no number of days at all.
const char* kReferences = R"({"data":{"payment_terms":[
  {"code":"30","label":"30 jours","value":30},{"code":"30fm","label":"30 jours fin de mois","value":30},
  {"code":"now","label":"Comptant","value":null}]}})";

// Shared setup for the tests below: a fake server with default answers, and either a page or a
// bare host window to search in. A test changes an answer by registering the same method and path
// again; the later answer is the one served from then on.
class BillingPeppolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both APIs point at the same fake server and are told apart by the path, /c for clients
        // and /g for the other one. The single arg() fills both %1, since QString replaces every
        // occurrence of the lowest marker.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\nPEPPOL_DIRECTORY_URL=https://annuaire.example.test/\n")
                                .arg(backend.baseUrl()));
        backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
        backend.on("GET", "/g/tax-rules", 200, kTaxRules);
        backend.on("GET", "/c/client-references", 200, kReferences);
        // The list holds client 5, the one being shown, on purpose: the reseller test expects two
        // choices out of these three entries.
        backend.on("GET", "/c/clients", 200, R"({"data":[{"id":5,"display_name":"Dupont SA","is_reseller":true},
            {"id":8,"display_name":"Grossiste Nord","is_reseller":true},{"id":9,"display_name":"Revendeur Sud","is_reseller":true}]})");
        backend.on("GET", "/g/invoices", 200, R"({"data":[]})");
        backend.on("GET", "/g/credit-notes", 200, R"({"data":[]})");
        // An update answers the record with the changes applied to the billing block.
        backend.on("PUT", "/c/clients/5", [this](const RecordedRequest& request) {
            // The record is read when the request arrives, not when the route is set, so it is the
            // one given to the latest open(). It is parsed afresh and never written back: a second
            // update starts again from the opened record, not from the first update's result.
            Json record = Json::parse(_record);
            const Json changes = Json::parse(request.body.toStdString());
            // The billing block is merged key by key and other keys are replaced whole. An update
            // with only {"billing":{"peppol_participant_id":…}} therefore answers a record that
            // still has its stored status and payment terms.
            for (auto it = changes.begin(); it != changes.end(); ++it)
                if (it.key() == "billing")
                    for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                        record["billing"][inner.key()] = inner.value();
                else
                    record[it.key()] = it.value();
            return FakeResponse::json(200, QByteArray("{\"data\":") + QByteArray::fromStdString(record.dump()) + "}");
        });
    }
    // The widgets go first, while the configuration and the fake server still exist. Left to the
    // member destructors, they would outlive the loaded configuration.
    void TearDown() override
    {
        page.reset();
        host.reset();
        AppConfig::unload();
    }

    // Loads client 5 from the given record and shows one section. It may be called several times
    // in a test: the earlier page is then destroyed, so sections and fields found on it must be
    // looked up again. A new page is also a new window, which starts without the previous snack
    // bar message.
    ClientDetailPage& open(ClientSection section, const char* record = kBillingRecord)
    {
        // The record is kept and served before the page is built, so that the load and any later
        // update answer agree on it.
        _record = record;
        backend.on("GET", "/c/clients/5", 200, billingData(record));
        page = std::make_unique<ClientDetailPage>(5);
        page->resize(1100, 900);
        page->show();
        // The record and what the page asks beside it (the features) are in: nothing redraws the page later.
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->client() && AuthenticatedHttpClient::requestsInFlight() == 0; }));
        // The section is chosen only once the record is there. What the section itself then asks
        // for is not waited for here; billing() and the Peppol tests do that.
        page->_select(section);
        kit::settle();
        return *page;
    }
    // Returns the billing section once its tax rules and payment terms have been answered, whether
    // they loaded or failed. Tests call it after open() even when they ignore the result, because
    // rates and terms are not settled before.
    ClientBillingSection* billing()
    {
        auto* section = page->findChild<ClientBillingSection*>();
        EXPECT_TRUE(section);
        EXPECT_TRUE(kit::waitUntil([&] { return !section->isLoadingReferences(); }));
        // Widgets a layout takes on a shown page appear on the next turn of the loop.
        kit::settle();
        return section;
    }
    ClientPeppolSection* peppol() const { return page->findChild<ClientPeppolSection*>(); }
    // Searches the whole window rather than the page, so the directory dialog is found too.
    // Without a page, the host window of the dialog test is searched. The result is null when
    // nothing matches, which tests use to check that a widget is absent.
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return kit::byKey<T>(page ? page->window() : host->window(), QLatin1String(key), true);
    }
    // An empty text stands for "no snack bar yet", which lets a test wait for the first message
    // with isEmpty().
    QString snackText() const
    {
        auto* bar = (page ? page->window() : host->window())->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }
    // The codes come in the section's own order, so comparing the list checks the sorting as well
    // as the choice of rates.
    QStringList rateCodes(ClientBillingSection* section) const
    {
        QStringList codes;
        for (const Json& rule : section->rates())
            codes << json::text(rule, "code");
        return codes;
    }
    // The body of the last update, or null when none went.
    Json lastUpdate() const
    {
        // Only requests since the last clearRequests() are seen here, so a test with several cases
        // clears them to avoid reading an earlier case's body.
        const QList<RecordedRequest> sent = backend.requests("PUT", "/c/clients/5");
        return sent.isEmpty() ? Json() : Json::parse(sent.last().body.toStdString());
    }
    // Serves accepted and refused saves alike, because it waits for quiet and not for a request.
    // The caller tells the two apart by counting the updates.
    void saveBilling()
    {
        kit::click(find("client-billing-save"));
        kit::settle();
        // A save goes at once or is refused: it is over once nothing is on its way.
        EXPECT_TRUE(kit::waitUntil([&] { return !billingSection()->isSaving() && AuthenticatedHttpClient::requestsInFlight() == 0; }));
        kit::settle();
    }
    // Looks the section up without waiting for its references, unlike billing(), so it can be
    // called again and again inside a wait condition.
    ClientBillingSection* billingSection() const { return page->findChild<ClientBillingSection*>(); }

    // Declared before the page and the host, so the server, session and plugins are built earlier
    // and destroyed later than the widgets that use them.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<ClientDetailPage> page;
    // Stands in for the page when the dialog is tested alone. The lookups above use it only while
    // no page is set.
    std::unique_ptr<QWidget> host;
    // The bare record of the last open(), without its "data" envelope; the update answer is built
    // on it.
    std::string _record;
};

} // namespace

// The body is compared as text, so the order of keys counts too: the client's VAT number first,
// then the billing block, which repeats it. Nothing is edited before the save, so the stored
// values must come back unchanged.
TEST_F(BillingPeppolTest, BillingSaveSendsTheVatThenTheBillingBlockInOrder)
{
    open(ClientSection::billing);
    ClientBillingSection* section = billing();
    EXPECT_EQ(rateCodes(section), QStringList({"be-export", "be-6", "be-21"}));
    // Two terms have 30 days; the stored label "30 jours fin de mois" picks "30fm".
    EXPECT_EQ(section->chosenTerm(), "30fm");
    kit::click(find("client-billing-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/c/clients/5") == 1 && !section->isSaving(); }));
    EXPECT_EQ(lastUpdate().dump(),
              R"({"vat_number":"BE0403019261","billing":{"vat_number":"BE0403019261","allowed_vat_rule_codes":null,)"
              R"("payment_terms_days":30,"payment_terms_label":"30 jours fin de mois","peppol_participant_id":"0208:0403019261",)"
              R"("billing_email":"compta@dupont.be","billing_notes":"PO obligatoire"}})");
}

// The update tells four states apart: null when every offered rate is ticked, a list when some are
// not, an empty list when that is what was stored, and no key at all when no rate is configured.
TEST_F(BillingPeppolTest, AllowedRatesAreNullWhenAllAreTickedTheSetOtherwiseAndAbsentWithoutRates)
{
    struct Case {
        const char* name;
        const char* record;
        const char* rules;
        const char* untick;
        const char* expected; // the dump of "allowed_vat_rule_codes", "absent" when not sent
    };
    // For a Belgian client the offered rates are be-export, be-6 and be-21; unticking be-6 leaves
    // the other two in that order. In the stored list, fr-20 is not offered to this client, yet it
    // is sent back in its first place, so saving does not lose a code the user can't see.
    const Case cases[] = {
        {"every rate ticked", kBillingRecord, kTaxRules, nullptr, "null"},
        {"one unticked", kBillingRecord, kTaxRules, "be-6", R"(["be-export","be-21"])"},
        {"stored list keeps codes not shown, in its order",
         R"({"id":5,"vat_number":"BE0403019261","billing":{"allowed_vat_rule_codes":["fr-20","be-21"]}})", kTaxRules, nullptr,
         R"(["fr-20","be-21"])"},
        {"empty stored list", R"({"id":5,"vat_number":"BE0403019261","billing":{"allowed_vat_rule_codes":[]}})", kTaxRules, nullptr,
         "[]"},
        {"no rate configured", kBillingRecord, R"({"data":[]})", nullptr, "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before open(), since the section reads the rules while it loads.
        backend.on("GET", "/g/tax-rules", 200, c.rules);
        backend.clearRequests();
        open(ClientSection::billing, c.record);
        ClientBillingSection* section = billing();
        // Each rate has its own key, made of a fixed prefix and the code. The joined string is a
        // temporary that lives until the end of this statement, long enough for the lookup.
        if (c.untick)
            kit::click(find((std::string("client-billing-rate-") + c.untick).c_str()));
        saveBilling();
        const Json block = json::at(lastUpdate(), "billing");
        ASSERT_TRUE(block.is_object());
        EXPECT_EQ(block.contains("allowed_vat_rule_codes") ? block["allowed_vat_rule_codes"].dump() : std::string("absent"),
                  c.expected);
        // Without rates the section says so in words, instead of showing an empty group.
        if (std::string(c.expected) == "absent") {
            EXPECT_TRUE(kit::byText(section, QStringLiteral("Aucun taux de TVA configuré dans Gestion.")));
        }
    }
}

// Both bounds are accepted, 0 and 365. An empty field is refused and not read as 0, and 366 is the
// first number too many.
TEST_F(BillingPeppolTest, OtherDaysTakeZeroToThreeHundredSixtyFive)
{
    struct Case {
        const char* days;
        bool accepted;
    };
    const Case cases[] = {{"0", true}, {"365", true}, {"", false}, {"366", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        backend.clearRequests();
        open(ClientSection::billing);
        billing();
        auto* terms = find<QComboBox>("client-billing-terms");
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user. It is emitted by hand so that the section reacts as if the entry had been picked.
        terms->setCurrentIndex(terms->findData(QStringLiteral("custom")));
        emit terms->activated(terms->currentIndex());
        auto* days = find<QLineEdit>("client-billing-days");
        ASSERT_TRUE(days);
        days->clear();
        kit::typeText(days, QString::fromLatin1(c.days));
        saveBilling();
        if (c.accepted) {
            const Json block = json::at(lastUpdate(), "billing");
            // The dump of a JSON string would carry quotes, so comparing with the bare digits also
            // proves that the days are sent as a number.
            EXPECT_EQ(block["payment_terms_days"].dump(), c.days);
            EXPECT_EQ(json::textOf(block["payment_terms_label"]), QString::fromLatin1(c.days) + " jours date de facture");
        } else {
            EXPECT_EQ(backend.count("PUT", "/c/clients/5"), 0);
            EXPECT_EQ(snackText(), "Indique un nombre de jours entre 0 et 365.");
        }
    }
    // No key is dropped: "3a0" stays as typed and is refused, never saved as 30.
    auto* days = find<QLineEdit>("client-billing-days");
    // The page of the last case is still open here, with the "custom" term chosen, so its days
    // field can be used directly.
    days->clear();
    backend.clearRequests();
    kit::typeText(days, QStringLiteral("3a0"));
    EXPECT_EQ(days->text(), "3a0");
    saveBilling();
    EXPECT_EQ(backend.count("PUT", "/c/clients/5"), 0);
    EXPECT_EQ(snackText(), "Indique un nombre de jours entre 0 et 365.");
}

// An invalid number already on record must not stop someone from saving other billing data; only a
// new invalid number blocks the save. By the Belgian check rule, 97 − (01234567 mod 97) = 97 − 48
// = 49, so a number ending in 89 is invalid.
TEST_F(BillingPeppolTest, AnUntouchedInvalidVatSavesAChangedOneIsBlocked)
{
    const char* invalidStored = R"({"id":5,"vat_number":"BE0123456789","billing":{"vat_number":"BE0123456789"}})";
    open(ClientSection::billing, invalidStored);
    billing();
    saveBilling();
    EXPECT_EQ(backend.count("PUT", "/c/clients/5"), 1);
    EXPECT_EQ(json::textOf(lastUpdate()["vat_number"]), "BE0123456789");

    // Written otherwise but the same number once normalised: still no error.
    auto* vat = find<QLineEdit>("client-billing-vat");
    // Without its space and dots and in capitals this is the stored number, so it counts as
    // untouched. The body still carries it exactly as typed. The count reaches 2 because the
    // requests were not cleared after the first save.
    vat->clear();
    kit::typeText(vat, QStringLiteral("be 0123.456.789"));
    saveBilling();
    EXPECT_EQ(backend.count("PUT", "/c/clients/5"), 2);
    EXPECT_EQ(json::textOf(lastUpdate()["vat_number"]), "be 0123.456.789");

    // Starts over from the stored number on a new page. The field is looked up again below, as the
    // one found earlier was destroyed with its page.
    open(ClientSection::billing, invalidStored);
    billing();
    vat = find<QLineEdit>("client-billing-vat");
    vat->clear();
    // One digit away from the stored number and invalid as well: the check digits 88 are not the
    // expected 49.
    kit::typeText(vat, QStringLiteral("BE0123456788"));
    // The error belongs to the decorated field around the line edit, not to the line edit itself.
    const auto* field = qobject_cast<TiskrelDecoratedField*>(vat->parentWidget());
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->errorText().isEmpty());
    // The error is there from typing alone, before any save. The text is kept to show that the
    // refused save leaves the same message in place.
    const QString shown = field->errorText();
    backend.clearRequests();
    saveBilling();
    EXPECT_EQ(backend.count("PUT", "/c/clients/5"), 0);
    EXPECT_EQ(field->errorText(), shown);
}

// The country decides which rules are offered. It comes from a VAT prefix, else from the default
// address, else it is Belgium; if no rule belongs to the country, all are offered.
TEST_F(BillingPeppolTest, OfferedRatesFollowTheCountryAndAreSortedByRate)
{
    struct Case {
        const char* name;
        const char* record;
        QStringList codes;
    };
    // The billing block's VAT number wins over the client's own: FR over BE1. Prefixes may be in
    // small letters, and " PAYS-BAS " is matched despite its spaces and capitals. The default
    // address counts even when it is not the first. With DE, the six rules sort as null, 5.5, 6,
    // 9, 20, 21, so a missing rate comes before any number.
    const Case cases[] = {
        {"BE prefix, missing rate first", R"({"id":5,"vat_number":"be0403019261"})", {"be-export", "be-6", "be-21"}},
        {"FR prefix of the billing block", R"({"id":5,"vat_number":"BE1","billing":{"vat_number":"FR40303265045"}})", {"fr-5.5", "fr-20"}},
        {"default address in the Netherlands",
         R"({"id":5,"addresses":[{"id":1,"country":"Belgique"},{"id":2,"country":" PAYS-BAS ","is_default":true}]})", {"nl-9"}},
        {"no rule of the country: all", R"({"id":5,"vat_number":"DE123456789"})",
         {"be-export", "fr-5.5", "be-6", "nl-9", "fr-20", "be-21"}},
        {"no VAT nor address: BE", R"({"id":5})", {"be-export", "be-6", "be-21"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(ClientSection::billing, c.record);
        ClientBillingSection* section = billing();
        EXPECT_EQ(rateCodes(section), c.codes);
        // No list stored: every offered rate is ticked.
        EXPECT_EQ(section->allowedRates(), c.codes);
    }
}

// The three records all have 30 days and differ only in their label. The first two labels are
// known terms; "30 jours date de facture" is not among the references, so it falls to "custom".
TEST_F(BillingPeppolTest, TheStoredTermIsMatchedByLabelAndDays)
{
    struct Case {
        const char* label;
        const char* term;
    };
    const Case cases[] = {{"30 jours", "30"}, {"30 jours fin de mois", "30fm"}, {"30 jours date de facture", "custom"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string record = std::string(R"({"id":5,"billing":{"payment_terms_days":30,"payment_terms_label":")") + c.label + "\"}}";
        open(ClientSection::billing, record.c_str());
        ClientBillingSection* section = billing();
        EXPECT_EQ(section->chosenTerm(), c.term);
        EXPECT_EQ(find<QComboBox>("client-billing-terms")->currentData().toString(), c.term);
        // Three terms come from the references and two entries exist without them, as the failed
        // load below shows: 3 + 2 = 5.
        EXPECT_EQ(find<QComboBox>("client-billing-terms")->count(), 5);
    }
}

// The tax rules and the payment terms succeed or fail together here: only the rules fail, yet the
// term list also stays without the reference entries. The rates are left out of the update, since
// nothing is known about what could have been ticked.
TEST_F(BillingPeppolTest, AFailedTaxRulesLoadShowsItsErrorAndSendsNoRates)
{
    backend.on("GET", "/g/tax-rules", 500, R"({"message":"Base Gestion indisponible"})");
    open(ClientSection::billing);
    ClientBillingSection* section = billing();
    EXPECT_EQ(section->referencesError().value_or(QString()), "Base Gestion indisponible");
    EXPECT_TRUE(kit::byText(section, QStringLiteral("Taux de TVA indisponibles : Base Gestion indisponible")));
    // Only the company's term, "Autre…" and the stored days.
    auto* terms = find<QComboBox>("client-billing-terms");
    EXPECT_EQ(terms->count(), 2);
    EXPECT_EQ(terms->currentData().toString(), "custom");
    // With no reference to match, the term is "custom" and the label is rebuilt from the stored 30
    // days, which gives "30 jours date de facture".
    saveBilling();
    const Json block = json::at(lastUpdate(), "billing");
    EXPECT_FALSE(block.contains("allowed_vat_rule_codes"));
    EXPECT_EQ(json::textOf(block["payment_terms_label"]), "30 jours date de facture");
}

// The search writes into the field and leaves saving to the user. The first answer has an empty
// identifier and is passed over, so the second one is taken and the third is not looked at.
TEST_F(BillingPeppolTest, SearchByVatFillsTheFirstMatchWithoutSaving)
{
    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":[{"participant_id":""},
        {"participant_id":"0208:0403019261","name":"Dupont"},{"participant_id":"9925:be0403019261"}]})");
    open(ClientSection::billing);
    billing();
    auto* id = find<QLineEdit>("client-billing-peppol-id");
    // The record already holds the identifier that the search finds. Clearing the field first
    // makes any text in it proof that the answer was used.
    id->clear();
    kit::click(find("client-billing-peppol-vat"));
    ASSERT_TRUE(kit::waitUntil([&] { return !id->text().isEmpty(); }));
    EXPECT_EQ(id->text(), "0208:0403019261");
    // The country sent, BE, agrees with the prefix of the VAT number.
    EXPECT_EQ(Json::parse(backend.requests("POST", "/g/clients/peppol/search")[0].body.toStdString()).dump(),
              R"({"mode":"vat","country":"BE","vat_number":"BE0403019261"})");
    EXPECT_EQ(backend.count("PUT", "/c/clients/5"), 0);

    // An empty answer is a success without a match, so it gets its own message that points to the
    // search by name.
    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":[]})");
    kit::click(find("client-billing-peppol-vat"));
    ASSERT_TRUE(kit::waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), "Aucun identifiant Peppol trouvé pour cette TVA. Essaie l’annuaire par nom.");
}

// Covers the discount field and the choice of a parent reseller. Each accepted save sends the same
// three keys, with null for what does not apply, so that switching between the two states clears
// the value of the other.
TEST_F(BillingPeppolTest, ResellerBodies)
{
    const char* reseller = R"({"id":5,"display_name":"Dupont SA","is_reseller":true,"reseller_discount_rate":12.50})";
    open(ClientSection::billing, reseller);
    ClientBillingSection* section = billing();
    ClientResellerSettings* settings = section->resellerSettings();
    // The list of resellers is a request of its own, which can end after the references. Three are
    // answered and the client itself is left out, hence 2.
    ASSERT_TRUE(kit::waitUntil([&] { return settings->resellers().size() == 2; }));
    auto* discount = find<QLineEdit>("client-reseller-discount");
    EXPECT_EQ(discount->text(), "12,5");
    ASSERT_EQ(backend.count("GET", "/c/clients"), 1);
    EXPECT_EQ(backend.requests("GET", "/c/clients")[0].queryValue("is_reseller"), "1");
    EXPECT_EQ(backend.requests("GET", "/c/clients")[0].queryValue("per_page"), "200");

    struct Case {
        const char* typed;
        const char* body;    // null: refused, nothing sent
        const char* refusal;
    };
    // The comma is the decimal sign. Up to four decimals go out unrounded, so "2,675" stays 2.675,
    // and an empty field means no discount. A typo is refused with a reason: "1e1" although a
    // general number parser would read 10, "1.234,5" because of its thousands dot, "0,00004" for
    // its fifth decimal and "120" for exceeding 100.
    const Case cases[] = {
        {"12,5", R"({"is_reseller":true,"reseller_discount_rate":12.5,"reseller_client_id":null})", ""},
        {"2,675", R"({"is_reseller":true,"reseller_discount_rate":2.675,"reseller_client_id":null})", ""},
        {"12,345", R"({"is_reseller":true,"reseller_discount_rate":12.345,"reseller_client_id":null})", ""},
        {"99,9999", R"({"is_reseller":true,"reseller_discount_rate":99.9999,"reseller_client_id":null})", ""},
        {"", R"({"is_reseller":true,"reseller_discount_rate":null,"reseller_client_id":null})", ""},
        // Typos used to be sent as no discount, and a negative one as it stood.
        {"beaucoup", nullptr, "Remise revendeur (%) : nombre attendu."},
        {"abc", nullptr, "Remise revendeur (%) : nombre attendu."},
        {"1e1", nullptr, "Remise revendeur (%) : nombre attendu."},
        {"-5", nullptr, "Remise revendeur (%) : nombre positif attendu."},
        {"1.234,5", nullptr, "Remise revendeur (%) : nombre attendu."},
        {"0,00004", nullptr, "Remise revendeur (%) : au plus 4 décimales."},
        {"12345678901234567890", nullptr, "Remise revendeur (%) : nombre attendu."},
        {"120", nullptr, "Remise revendeur (%) : au plus 100."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        discount->clear();
        kit::typeText(discount, QString::fromUtf8(c.typed));
        // The requests are not cleared between the cases, so each one compares with the count it
        // started from.
        const int before = backend.count("PUT", "/c/clients/5");
        kit::click(find("client-reseller-save"));
        if (c.body) {
            ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/c/clients/5") == before + 1 && !settings->isSaving(); }));
            EXPECT_EQ(lastUpdate().dump(), c.body);
            EXPECT_FALSE(kit::byText(section, QStringLiteral("Remise revendeur (%) : nombre attendu.")));
        } else {
            // A refusal is shown inside the section and leaves the typed text for correction. The
            // count is checked only after requests have ended, as a save sent by mistake could
            // otherwise arrive after the check.
            EXPECT_TRUE(kit::byText(section, QString::fromUtf8(c.refusal)));
            EXPECT_EQ(discount->text(), QString::fromUtf8(c.typed));
            ASSERT_TRUE(kit::requestsEnded());
            EXPECT_EQ(backend.count("PUT", "/c/clients/5"), before);
        }
        kit::settle();
    }
    // Neither the accepted saves nor the refusals above have used the snack bar.
    EXPECT_EQ(snackText(), "");

    // Off: no discount, the reseller chosen; the client itself is never offered.
    open(ClientSection::billing, reseller);
    // The settings belong to the new page; the earlier pointer and the discount field died with
    // the old one.
    settings = billing()->resellerSettings();
    ASSERT_TRUE(kit::waitUntil([&] { return settings->resellers().size() == 2; }));
    // The stored record has the switch on, so one press turns the client into a non-reseller,
    // which is when a parent can be chosen.
    kit::click(find("client-reseller-switch"));
    auto* parent = find<QComboBox>("client-reseller-parent");
    ASSERT_TRUE(parent);
    QStringList offered;
    for (int i = 0; i < parent->count(); ++i)
        offered << parent->itemText(i);
    EXPECT_EQ(offered, QStringList({"Aucun (client direct)", "Grossiste Nord", "Revendeur Sud"}));
    // Index 0 is the entry for no parent, so index 2 is the second reseller, id 9. activated() is
    // emitted by hand because a change of index from code does not send it.
    parent->setCurrentIndex(2);
    emit parent->activated(2);
    backend.clearRequests();
    kit::click(find("client-reseller-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/c/clients/5") == 1; }));
    // The stored discount of 12.5 is sent as null, since it does not apply once the switch is off.
    EXPECT_EQ(lastUpdate().dump(), R"({"is_reseller":false,"reseller_discount_rate":null,"reseller_client_id":9})");
}

// First checks how a discount is written: a comma for decimals, no rounding and no needless
// decimals, so 10 gives "10" and 7.25 gives "7,25". Then, with the feature off for the company,
// the block has to be hidden and its save button must not be found.
TEST_F(BillingPeppolTest, TheResellerBlockIsAbsentWhenTheCompanyHasNone)
{
    EXPECT_EQ(ClientResellerSettings::_discountText(10), "10");
    EXPECT_EQ(ClientResellerSettings::_discountText(0), "0");
    EXPECT_EQ(ClientResellerSettings::_discountText(7.25), "7,25");
    EXPECT_EQ(ClientResellerSettings::_discountText(2.675), "2,675");
    // Replaces the default answer before open(), which waits for the features together with the
    // record.
    backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":false}})");
    open(ClientSection::billing);
    ClientResellerSettings* settings = billing()->resellerSettings();
    ASSERT_TRUE(kit::waitUntil([&] { return !settings->resellersEnabled(); }));
    EXPECT_FALSE(settings->isVisible());
    EXPECT_FALSE(find("client-reseller-save"));
}

// A message is due only when the later record carries a check date that the earlier one did not
// have. No page is opened: the function is called directly on two parsed records.
TEST_F(BillingPeppolTest, PeppolCheckMessageOnlyForANewCheck)
{
    // The cases keep a pointer to this record, so it has to outlive them. A null pointer in a case
    // stands for a client without an earlier record.
    const ClientItem before = ClientItem::fromJson(
        Json::parse(R"({"id":5,"billing":{"peppol_status":"registered","peppol_checked_at":"2026-03-05T10:00:00+01:00"}})"));
    struct Case {
        const char* name;
        const ClientItem* before;
        const char* after;
        std::optional<QString> message;
    };
    // In the first case 10:00 at +01:00 and 09:00 UTC are the same instant, so dates are compared
    // as times and not as text. The status matters as well: "pending" has a new date but no
    // message of its own, so nothing is said.
    const Case cases[] = {
        {"same instant written otherwise", &before,
         R"({"billing":{"peppol_status":"registered","peppol_checked_at":"2026-03-05T09:00:00Z"}})", std::nullopt},
        {"no date", &before, R"({"billing":{"peppol_status":"registered"}})", std::nullopt},
        {"new date", &before, R"({"billing":{"peppol_status":"registered","peppol_checked_at":"2026-03-06T10:00:00+01:00"}})",
         QStringLiteral("Client inscrit sur Peppol.")},
        {"new client", nullptr, R"({"billing":{"peppol_status":"not_registered","peppol_checked_at":"2026-03-06T10:00:00Z"}})",
         QStringLiteral("Client introuvable dans l’annuaire Peppol.")},
        {"mismatch", &before, R"({"billing":{"peppol_status":"mismatch","peppol_checked_at":"2026-03-07T10:00:00Z"}})",
         QStringLiteral("L’identifiant Peppol ne correspond pas à l’annuaire.")},
        {"unknown status", &before, R"({"billing":{"peppol_status":"pending","peppol_checked_at":"2026-03-07T10:00:00Z"}})",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peppolCheckMessage(c.before, ClientItem::fromJson(Json::parse(c.after))), c.message);
    }
}

// A status the program doesn't know is shown like one that was never checked, instead of showing
// the raw word. The suggestion and the directory facts are then absent rather than empty.
TEST_F(BillingPeppolTest, ANeverVerifiedOrUnknownStatusShowsTheEmptyStatus)
{
    open(ClientSection::peppol, R"({"id":5,"vat_number":"BE 0403.019.261","billing":{"peppol_status":"queued_somewhere"}})");
    ASSERT_TRUE(peppol());
    EXPECT_EQ(find<QLabel>("client-peppol-status-label")->text(), "Pas encore vérifié");
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("Jamais")));
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("Non renseigné")));
    EXPECT_FALSE(find("client-peppol-suggestion"));
    EXPECT_FALSE(find("client-peppol-fact-name"));
    // Without a Peppol identifier, the link searches for the VAT number with its space and dots
    // removed. The configured address ends in a slash, and the path is joined without doubling it.
    const QUrl url = peppol()->_directoryUrl();
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), "https://annuaire.example.test/public/locale-fr_FR/menuitem-search?q=BE0403019261");
    ASSERT_TRUE(kit::waitUntil([&] { return !peppol()->isLoadingDocuments(); }));
    // The empty pane shows once the event loop has run after the answer.
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(peppol(), QStringLiteral("Aucun document envoyé par Peppol à ce client.")); }));
    // Both lists are asked for this client, and the credit notes are narrowed to those of Peppol.
    EXPECT_EQ(backend.requests("GET", "/g/invoices")[0].queryValue("client_uuid"), "5");
    EXPECT_EQ(backend.requests("GET", "/g/credit-notes")[0].queryValue("peppol"), "1");
}

// The status alone is not enough: it says the identifier needs correcting, but without a suggested
// one there is nothing to offer. The same record checks the directory facts, with dates turned
// round, such as 2024-01-10 into 10/01/2024.
TEST_F(BillingPeppolTest, AMismatchShowsTheSuggestionOnlyWithASuggestedId)
{
    open(ClientSection::peppol, R"({"id":5,"vat_number":"BE0403019261","billing":{"peppol_status":"mismatch",
        "peppol_participant_id":"9925:be0403019261","peppol_checked_at":"2026-03-05T10:00:00+01:00",
        "peppol_directory":{"name":"Dupont SA","country":"BE","registered_on":"2024-01-10","invoice":true,"credit_note":false,
                            "filled_automatically_at":"2026-03-01"}}})");
    EXPECT_EQ(find<QLabel>("client-peppol-status-label")->text(), "Identifiant à corriger");
    EXPECT_FALSE(find("client-peppol-suggestion"));
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("Dupont SA · BE")));
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("Inscrit depuis le 10/01/2024")));
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("Complété automatiquement le 01/03/2026")));
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("05/03/2026")));
    QList<bool> accepts;
    // The two chips share one object name and come as invoice, then credit note, so the list
    // mirrors the two flags of the directory.
    for (QWidget* chip : peppol()->findChildren<QWidget*>(QStringLiteral("client-peppol-accepts")))
        accepts << chip->property("accepted").toBool();
    EXPECT_EQ(accepts, QList<bool>({true, false}));
    // When there is an identifier, it is searched for instead of the VAT number. Its colon is
    // encoded as %3A in the query.
    EXPECT_EQ(peppol()->_directoryUrl().query(QUrl::FullyEncoded), "q=9925%3Abe0403019261");
}

// Invoices and credit notes are two requests but one list, newest first: 10 March, 5 March, 1
// February. One document has no issue date and is placed and labelled by its document date; it
// also has no Peppol status and counts as queued.
TEST_F(BillingPeppolTest, DocumentTilesAndAFailedLoad)
{
    backend.on("GET", "/g/invoices", 200, R"({"data":[{"id":41,"document_number":"F-2026-0142","issued_at":"2026-03-05",
        "total_minor":123456,"metadata":{"peppol_status":"delivered"}},
        {"id":40,"document_number":"F-2026-0100","document_date":"2026-02-01","total_minor":5000}]})");
    backend.on("GET", "/g/credit-notes", 200, R"({"data":[{"id":"n7","document_type":"credit_note","document_number":"NC-3",
        "issued_at":"2026-03-10","total_minor":-2500,"metadata":{"peppol_status":"failed"}}]})");
    open(ClientSection::peppol, R"({"id":5,"vat_number":"BE0403019261"})");
    ASSERT_TRUE(kit::waitUntil([&] { return !peppol()->isLoadingDocuments(); }));
    kit::settle();
    const QList<PeppolDocumentTile*> tiles = peppol()->findChildren<PeppolDocumentTile*>();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->title(), "Note de crédit NC-3");
    EXPECT_EQ(tiles[0]->state(), "Échec");
    EXPECT_EQ(tiles[0]->kind(), "credit-notes");
    EXPECT_EQ(tiles[0]->documentId(), "n7");
    // Amounts arrive in cents: 123456 becomes 1 234,56. The thousands are split by a narrow
    // no-break space and the euro sign follows a no-break space, so ordinary spaces in the
    // expected text would not match.
    EXPECT_EQ(tiles[1]->subtitle(), "05/03/2026 · 1\u202f234,56\u00a0€");
    EXPECT_EQ(tiles[1]->state(), "Remis");
    EXPECT_EQ(tiles[2]->title(), "Facture F-2026-0100");
    EXPECT_EQ(tiles[2]->subtitle(), "01/02/2026 · 50,00\u00a0€");
    EXPECT_EQ(tiles[2]->state(), "En file");

    // A failed load tells its failure rather than an empty list.
    backend.on("GET", "/g/credit-notes", 503, R"({"message":"Gestion en maintenance"})");
    // The invoices still load here. One failed request out of the two is enough for the section to
    // report the failure.
    open(ClientSection::peppol, R"({"id":5,"vat_number":"BE0403019261"})");
    ASSERT_TRUE(kit::waitUntil([&] { return !peppol()->isLoadingDocuments(); }));
    kit::settle();
    EXPECT_EQ(peppol()->documentsError().value_or(QString()), "Gestion en maintenance");
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("Gestion en maintenance")));
    EXPECT_FALSE(kit::byText(peppol(), QStringLiteral("Aucun document envoyé par Peppol à ce client.")));
}

// Two things at once: a running check can't be started again, and its answer still reaches the
// page after the user has moved to another section. The result therefore can't depend on the
// section being shown.
TEST_F(BillingPeppolTest, CheckingNowIsGuardedAndTellsTheWindowAfterTheSectionWasLeft)
{
    // Also after the section was left, the check is the kit's press.
    const kit_writes::Watch watch;
    backend.on("POST", "/c/clients/5/peppol/verify", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, R"({"data":{"id":5,"vat_number":"BE0403019261",
            "billing":{"peppol_status":"registered","peppol_participant_id":"0208:0403019261","peppol_checked_at":"2026-03-08T10:00:00Z"}}})");
        // The delay keeps the request on its way while the busy state is checked and the button is
        // pressed a second time.
        answer.delayMs = 300;
        return answer;
    });
    open(ClientSection::peppol, R"({"id":5,"vat_number":"BE0403019261"})");
    ClientPeppolSection* section = peppol();
    kit::click(find("client-peppol-verify"));
    EXPECT_TRUE(section->isBusy());
    EXPECT_FALSE(find<QPushButton>("client-peppol-verify")->isEnabled());
    EXPECT_TRUE(find("client-peppol-progress"));
    // The button is disabled by now, so this press must not send anything; the count of 1 below
    // proves it.
    kit::click(find("client-peppol-verify"));
    ASSERT_TRUE(kit::waitUntil([&] { return !section->isBusy(); }));
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/c/clients/5/peppol/verify"), 1);
    EXPECT_EQ(snackText(), "Inscrit sur Peppol");
    // Redrawn from the page's new record, not started again.
    EXPECT_EQ(peppol(), section);
    EXPECT_EQ(find<QLabel>("client-peppol-status-label")->text(), "Inscrit sur Peppol");
    // The documents were asked for once, when the section opened. Taking in the new record does
    // not load them again.
    EXPECT_EQ(backend.count("GET", "/g/invoices"), 1);

    // Left before the answer: the message still shows, the record still changes.
    backend.on("POST", "/c/clients/5/peppol/verify", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, R"({"data":{"id":5,"vat_number":"BE0403019261",
            "billing":{"peppol_status":"strange"}}})");
        answer.delayMs = 300;
        return answer;
    });
    kit::click(find("client-peppol-verify"));
    // The section is left while the answer is still 300 ms away.
    page->_select(ClientSection::summary);
    // The exact text is awaited, because the message of the first check may still be in the snack
    // bar and would satisfy a wait for any text.
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == "Pas encore vérifié"; }));
    // The record keeps the unknown status as it was received; only the label shown for it is
    // replaced.
    EXPECT_EQ(page->client()->billing->peppolStatus, "strange");
    EXPECT_EQ(watch.outside(), QStringList());
}

// Using the suggestion is two requests, storing the identifier and then checking it. When only the
// check fails, the identifier is stored already, so the page has to show the new one along with
// the failure message.
TEST_F(BillingPeppolTest, UsingTheSuggestionShowsTheStoredIdEvenWhenTheCheckFails)
{
    const char* record = R"({"id":5,"vat_number":"BE0403019261","billing":{"peppol_status":"mismatch",
        "peppol_participant_id":"9925:be0403019261","peppol_suggested_id":"0208:0403019261"}})";
    backend.on("POST", "/c/clients/5/peppol/verify", 502, R"({"message":"Annuaire hors ligne"})");
    open(ClientSection::peppol, record);
    ASSERT_TRUE(find("client-peppol-suggestion"));
    EXPECT_TRUE(kit::byText(peppol(), QStringLiteral("Identifiant trouvé dans l’annuaire : 0208:0403019261")));
    kit::click(find("client-peppol-use-suggestion"));
    ASSERT_TRUE(kit::waitUntil([&] { return !peppol()->isBusy() && !snackText().isEmpty(); }));
    kit::settle();
    // Only the identifier is sent, not the whole billing block, so other stored values can't be
    // overwritten.
    EXPECT_EQ(lastUpdate().dump(), R"({"billing":{"peppol_participant_id":"0208:0403019261"}})");
    EXPECT_EQ(snackText(), ClientPeppolSection::kFailure);
    EXPECT_EQ(page->client()->billing->peppolParticipantId, "0208:0403019261");
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(peppol(), QStringLiteral("0208:0403019261")) != nullptr; }));

    // Both steps failing leave the record as it was, with the same message.
    backend.on("PUT", "/c/clients/5", 500, R"({"message":"Erreur"})");
    // Opening again brings back the old identifier and an empty snack bar, so the message awaited
    // below belongs to this second attempt.
    open(ClientSection::peppol, record);
    kit::click(find("client-peppol-use-suggestion"));
    ASSERT_TRUE(kit::waitUntil([&] { return !peppol()->isBusy() && !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), ClientPeppolSection::kFailure);
    EXPECT_EQ(page->client()->billing->peppolParticipantId, "9925:be0403019261");
}

namespace {

// The outer optional tells whether the dialog has ended, the inner one whether a company was
// chosen. A dialog closed without a choice could not be told from an open one with a single
// optional.
struct DirectoryRun {
    std::optional<std::optional<PeppolDirectoryMatch>> result;
};

} // namespace

// Runs the dialog alone in a host window, from refused input through a delayed, a failed and an
// empty search to a choice. The steps build on each other: the results of one search are still
// there when the next begins.
TEST_F(BillingPeppolTest, DirectorySearchChecksItsInputAndSendsTheCountryInCapitals)
{
    host = std::make_unique<QWidget>();
    host->resize(1000, 800);
    host->show();
    // Shared with the coroutine, which writes the result after the statement that launched it has
    // ended.
    auto run = std::make_shared<DirectoryRun>();
    // The values are passed as parameters, not captured. A coroutine keeps its parameters in its
    // own frame, while captures live in the lambda object, a temporary that is gone before the
    // dialog is answered.
    launch(host.get(), [](QWidget* context, std::shared_ptr<DirectoryRun> out) -> QCoro::Task<void> {
        out->result = co_await showPeppolSearchDialog(context, QStringLiteral("Dup"), ClientsService());
    }(host.get(), run));
    ASSERT_TRUE(kit::waitUntil([&] { return find("peppol-search-dialog") != nullptr; }));
    auto* dialog = find<PeppolSearchDialog>("peppol-search-dialog");
    EXPECT_EQ(dialog->countryField()->text(), "BE");
    const QString refusal = QStringLiteral("Indique un nom d’au moins 3 caractères et un pays à 2 lettres.");
    for (const char* country : {"B", "BEL"}) {
        SCOPED_TRACE(country);
        // setText() gets past the limit on typing, so this reaches the check made by the search
        // itself: one letter and three letters are both refused.
        dialog->countryField()->setText(QString::fromLatin1(country));
        dialog->_search();
        EXPECT_EQ(dialog->message().value_or(QString()), refusal);
    }
    dialog->countryField()->setText(QStringLiteral("BE"));
    // Three characters with the space, but only two that count.
    dialog->nameField()->setText(QStringLiteral("Du "));
    dialog->_search();
    EXPECT_EQ(dialog->message().value_or(QString()), refusal);
    EXPECT_EQ(backend.count("POST", "/g/clients/peppol/search"), 0);
    // Typed capitals, two at most.
    dialog->countryField()->clear();
    kit::typeText(dialog->countryField(), QStringLiteral("bel"));
    EXPECT_EQ(dialog->countryField()->text(), "BE");
    // Set in small letters without typing; the body checked further down still has "BE", so the
    // capitals are also applied when sending.
    dialog->countryField()->setText(QStringLiteral("be"));

    backend.on("POST", "/g/clients/peppol/search", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, R"({"data":[{"participant_id":"0208:0403019261","name":"Dupont SA",
            "country":"BE","location":"Bruxelles"},{"participant_id":"","name":"Sans identifiant"},
            {"participant_id":"9925:be0999999999","name":"","country":"BE","location":""}]})");
        // Keeps the search running long enough to check the disabled button and a second press of
        // Return.
        answer.delayMs = 250;
        return answer;
    });
    dialog->nameField()->setText(QStringLiteral("Dup"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isSearching());
    EXPECT_FALSE(find<QPushButton>("peppol-search-cancel")->isEnabled());
    // Ignored while a search is running, so one request is counted below.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->hasSearched() && !dialog->isSearching(); }));
    EXPECT_EQ(backend.count("POST", "/g/clients/peppol/search"), 1);
    EXPECT_EQ(Json::parse(backend.requests("POST", "/g/clients/peppol/search")[0].body.toStdString()).dump(),
              R"({"mode":"name","country":"BE","name":"Dup"})");
    kit::settle();
    QStringList titles;
    // Three entries were answered but two are shown: the one without an identifier could not be
    // used. An entry without a name takes its identifier as its title.
    for (QLabel* title : host->window()->findChildren<QLabel*>(QStringLiteral("peppol-search-result-title")))
        titles << title->text();
    EXPECT_EQ(titles, QStringList({"Dupont SA", "9925:be0999999999"}));
    // The second line joins the parts that have a text, so an empty location leaves no trailing
    // separator.
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("0208:0403019261 · BE · Bruxelles")));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("9925:be0999999999 · BE")));

    // A failure keeps the results shown.
    backend.on("POST", "/g/clients/peppol/search", 500, R"({"message":"Annuaire indisponible"})");
    // The two earlier results are still listed afterwards: a failed search adds a message but does
    // not take away what could be chosen.
    dialog->_search();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isSearching() && dialog->message().has_value(); }));
    EXPECT_EQ(dialog->results().size(), 2);

    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":[]})");
    dialog->_search();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isSearching() && dialog->results().isEmpty(); }));
    EXPECT_EQ(dialog->message().value_or(QString()),
              "Aucun résultat. Essaie un autre nom ou vérifie le pays ; la saisie manuelle reste possible.");

    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":[{"participant_id":"0208:0403019261","name":"Dupont SA"}]})");
    dialog->_search();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isSearching() && dialog->results().size() == 1; }));
    kit::settle();
    // Pressing a result closes the dialog with that choice, and the coroutine above then resumes
    // and stores it.
    kit::click(kit::byKey(host->window(), QStringLiteral("peppol-search-result"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return run->result.has_value(); }));
    ASSERT_TRUE(run->result->has_value());
    EXPECT_EQ((*run->result)->participantId, "0208:0403019261");
}

// The whole way from the billing section through the dialog and back. The name is filled in from
// the client, and the chosen identifier differs from the stored one, so its arrival in the field
// shows that the choice was used. Nothing is saved until the user does so.
TEST_F(BillingPeppolTest, TheDirectoryFillsTheBillingIdentifier)
{
    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":[{"participant_id":"0208:0999999999","name":"Dupont SA"}]})");
    open(ClientSection::billing);
    billing();
    kit::click(find("client-billing-peppol-directory"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("peppol-search-dialog") != nullptr; }));
    EXPECT_EQ(find<QLineEdit>("peppol-search-name")->text(), "Dupont SA");
    kit::click(find("peppol-search-run"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("peppol-search-result") != nullptr; }));
    kit::click(find("peppol-search-result"));
    ASSERT_TRUE(kit::waitUntil([&] { return find<QLineEdit>("client-billing-peppol-id")->text() == "0208:0999999999"; }));
    EXPECT_EQ(backend.count("PUT", "/c/clients/5"), 0);
}

// Renders the billing and Peppol sections and the directory dialog to PNG
// files for a look by eye: under $TISKREL_ARTIFACTS/clients when set.
class BillingPeppolScreenshots : public BillingPeppolTest, public ::testing::WithParamInterface<bool> {
protected:
    // The page is destroyed before the theme is put back. The theme is shared by the whole
    // process, so a dark run would otherwise colour the tests that follow.
    void TearDown() override
    {
        BillingPeppolTest::TearDown();
        TiskrelTheme::apply(false);
    }
};

// The images are not compared with anything. The test fails only when a section doesn't load, the
// dialog doesn't answer or a file can't be written.
TEST_P(BillingPeppolScreenshots, BillingPeppolAndDirectory)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(folder);
    // Part of each file name, so the light and dark runs don't overwrite each other.
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    backend.on("GET", "/g/invoices", 200, R"({"data":[{"id":41,"document_number":"F-2026-0142","issued_at":"2026-03-05",
        "total_minor":123456,"metadata":{"peppol_status":"delivered"}}]})");
    backend.on("GET", "/g/credit-notes", 200, R"({"data":[{"id":7,"document_type":"credit_note","document_number":"NC-3",
        "issued_at":"2026-03-10","total_minor":2500,"metadata":{"peppol_status":"failed"}}]})");
    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":[{"participant_id":"0208:0403019261","name":"Dupont SA",
        "country":"BE","location":"Bruxelles"},{"participant_id":"9925:be0403019261","name":"","country":"BE"}]})");
    // Fills as much of both sections as possible: a reseller discount, two stored rates, a known
    // term, and a mismatch with both a suggestion and directory facts.
    const char* record = R"({"id":5,"type":"entreprise","display_name":"Dupont SA","company_name":"Dupont SA",
      "vat_number":"BE0403019261","is_reseller":true,"reseller_discount_rate":12.5,
      "billing":{"vat_number":"BE0403019261","peppol_participant_id":"9925:be0403019261","payment_terms_days":30,
                 "payment_terms_label":"30 jours","billing_email":"compta@dupont.be","allowed_vat_rule_codes":["be-21","be-6"],
                 "peppol_status":"mismatch","peppol_suggested_id":"0208:0403019261","peppol_checked_at":"2026-03-05T10:00:00+01:00",
                 "peppol_directory":{"name":"Dupont SA","country":"BE","registered_on":"2024-01-10","invoice":true,"credit_note":false}}})";
    open(ClientSection::billing, record);
    // The billing image is taken on a taller page; the height goes back to 900 for the ones after
    // it.
    page->resize(1100, 1900);
    billing();
    kit::settle(5);
    EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/billing-%1.png").arg(scheme)));
    page->resize(1100, 900);
    page->_select(ClientSection::peppol);
    ASSERT_TRUE(kit::waitUntil([&] { return peppol() && !peppol()->isLoadingDocuments(); }));
    kit::settle(5);
    EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/peppol-%1.png").arg(scheme)));
    // The button that opens the directory is in the billing section, so the page returns there
    // first.
    page->_select(ClientSection::billing);
    kit::settle();
    kit::click(find("client-billing-peppol-directory"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("peppol-search-dialog") != nullptr; }));
    kit::click(find("peppol-search-run"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("peppol-search-result") != nullptr; }));
    kit::settle(5);
    // The window is grabbed, since the dialog is found there rather than on the page itself.
    EXPECT_TRUE(page->window()->grab().save(folder + QStringLiteral("/peppol-directory-%1.png").arg(scheme)));
}

// Runs the images twice: false gives the light theme, true the dark one.
INSTANTIATE_TEST_SUITE_P(Schemes, BillingPeppolScreenshots, ::testing::Values(false, true));
