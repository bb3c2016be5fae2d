/*
 * Checks the pure rules behind the checkout screens: given JSON records or plain values, they
 * return the texts, rows, request bodies and error messages the till shows or sends. Most tests
 * are tables of input and expected output, compared as exact strings, so wording, separators and
 * JSON key order are all part of what is pinned. No backend is involved; the one test that builds
 * HTTP clients uses them just to form a URL. Tests that print a local time or date fix the time
 * zone first, as the result would otherwise depend on the machine.
 */
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/services/printing/ticket_payment.h"
#include "caisse/features/sales/presentation/checkout/checkout_rules.h"
#include "caisse/features/sales/presentation/clients/client_form_rules.h"
#include "caisse/features/sales/presentation/sale/sales_summary_rules.h"
#include "core/utils/url_utils.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Sets TZ for one test and puts the earlier value back.
class CheckoutZone {
public:
    // The initialisers run before the body, so the earlier value is read before it is overwritten.
    // tzset makes the C library take up the new TZ.
    explicit CheckoutZone(const char* zone) : _saved(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    // An unset TZ and an empty one both read back as an empty array, so _had decides between
    // restoring and unsetting. tzset is needed again, or the test's zone would stay in force for
    // later tests.
    ~CheckoutZone()
    {
        if (_had)
            qputenv("TZ", _saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray _saved;
    bool _had;
};

const char* kCompleteAddress = R"({"street":"Rue Haute","number":"4","postal_code":"1000","city":"Bruxelles"})";

} // namespace

TEST(CaisseCheckoutRules, InvoiceDetails)
{
    // With no client at all, the missing record is the single complaint; name, address and email
    // are not listed on top of it.
    const InvoiceCheck none = checkInvoiceDetails(std::nullopt);
    EXPECT_EQ(none.missing, QStringList{"une fiche client (une facture est nominative)"});
    EXPECT_TRUE(none.warnings.isEmpty());

    const QString address = QString::fromLatin1(kCompleteAddress);
    // Rules shown by the cases: an address may come from default_address or from the addresses
    // list; a company name asks for a VAT number even when the type says "particulier"; a VAT
    // number of blanks counts as missing. An address without a street still passes when postal
    // code and city are there, while a number alone does not. Address values that are not objects
    // count as no address and must not throw. A missing email is a warning and never a blocking
    // item.
    const struct {
        QString client;
        QStringList missing;
        bool emailWarning;
    } cases[] = {
        {R"({"display_name":"Marie","email":"m@x.be","default_address":)" + address + "}", {}, false},
        {R"({"display_name":"Marie","addresses":[)" + address + "]}", {}, true},
        {R"({"email":"m@x.be","default_address":)" + address + "}", {"un nom ou une raison sociale"}, false},
        {R"({"type":"particulier","company_name":" ACME ","email":"a@x.be","default_address":)" + address + "}",
         {"un n° de TVA (facture d’entreprise)"}, false},
        {R"({"type":"entreprise","display_name":"ACME","vat_number":"  ","email":"a@x.be"})",
         {"un n° de TVA (facture d’entreprise)", "une adresse de facturation (rue, code postal, ville)"}, false},
        {R"({"display_name":"M","email":"m@x.be","default_address":{"number":"4","postal_code":"1000","city":"B"}})",
         {}, false},
        {R"({"display_name":"M","email":"m@x.be","default_address":{"number":"4"}})",
         {"une adresse de facturation (rue, code postal, ville)"}, false},
        {R"({"display_name":"M","email":"m@x.be","default_address":"x","addresses":["y"]})",
         {"une adresse de facturation (rue, code postal, ville)"}, false},
    };
    for (const auto& c : cases) {
        const InvoiceCheck check = checkInvoiceDetails(Json::parse(c.client.toStdString()));
        EXPECT_EQ(check.missing, c.missing) << c.client.toStdString();
        EXPECT_EQ(check.warnings.size(), c.emailWarning ? 1 : 0) << c.client.toStdString();
    }
    EXPECT_EQ(invoiceBlockedMessage(none),
              "Facture impossible : il manque une fiche client (une facture est nominative). Complète la fiche client "
              "ou choisis « Non ».");
}

TEST(CaisseCheckoutRules, QuoteSummaryRows)
{
    // The figures fit together: Total HT is 1000 - 100 = 900, TVA is 20 + 100 + 0 = 120, and the
    // net is 900 + 120 = 1020. Discounts appear as negative amounts, and a rate whose tax is 0
    // keeps its row.
    PosQuote quote = PosQuote::fromJson(Json::parse(R"({"quote_uuid":"q",
        "totals":{"subtotal_minor":1000,"discount_minor":100,"tax_minor":120,"total_minor":1020,"promo_minor":60,
                  "tax_breakdown":[{"rate":5.5,"tax_minor":20},{"rate":21,"tax_minor":100},{"rate":12.25,"tax_minor":0}]},
        "promotions":[{"label":"Pain -20 %","discount_minor":60}]})"));
    const QList<QuoteSummaryRow> expected = {
        {"Pain -20 %", -60, true, false},     {"Total HT", 900, false, false},     {"Dont promotions", -60, true, false},
        {"TVA", 120, false, false},           {"dont TVA 5,5%", 20, true, false}, {"dont TVA 21%", 100, true, false},
        {"dont TVA 12,25%", 0, true, false}, {"Net à payer", 1020, false, true},
    };
    EXPECT_EQ(quoteSummaryRows(quote), expected);

    // Of the eight rows, a zero promo total removes "Dont promotions" and an empty breakdown
    // removes the three rate rows, leaving four. The "Pain -20 %" row stays, since it comes from
    // the promotions list and not from the totals.
    quote.totals.promoMinor = 0;
    quote.totals.taxBreakdown.clear();
    const QList<QuoteSummaryRow> plain = quoteSummaryRows(quote);
    ASSERT_EQ(plain.size(), 4);
    EXPECT_EQ(plain[0].label, "Pain -20 %");
    EXPECT_EQ(plain[1].label, "Total HT");
    EXPECT_EQ(plain[2].label, "TVA");
}

TEST(CaisseCheckoutRules, DefaultTaxRuleAndEntries)
{
    const auto rules = [](std::initializer_list<double> rates) {
        QList<Json> list;
        for (double rate : rates)
            list.append(Json{{"uuid", "r"}, {"rate", rate}});
        return list;
    };
    // The result is an index into the list. The nearest rate to 21 wins, the earlier one on a tie
    // (20 and 22 give 0), and an empty list gives -1, which a caller must test before indexing.
    EXPECT_EQ(defaultTaxRuleIndex(rules({6, 12, 21})), 2);
    EXPECT_EQ(defaultTaxRuleIndex(rules({20, 22})), 0);
    EXPECT_EQ(defaultTaxRuleIndex(rules({6, 12})), 1);
    EXPECT_EQ(defaultTaxRuleIndex({}), -1);
    // The kit's figures: the decimal comma.
    EXPECT_EQ(taxRuleEntryText(Json{{"name", "Réduit"}, {"rate", 5.5}}), "Réduit · 5,5 %");
    EXPECT_EQ(taxRuleEntryText(Json{{"name", "Normal"}, {"rate", 21}}), "Normal · 21 %");

    const Json lines = Json::parse(R"([{"product_uuid":"p-1","quantity":1}])");
    // The comparison is on the dumped text, so key order counts. No rule is written as null, but
    // no client leaves customer_id out altogether.
    EXPECT_EQ(json::dump(checkoutQuoteBody(lines, std::nullopt, std::nullopt)),
              R"({"lines":[{"product_uuid":"p-1","quantity":1}],"tax_rule_uuid":null})");
    EXPECT_EQ(json::dump(checkoutQuoteBody(lines, QStringLiteral("r-21"), Json{{"id", 7}})),
              R"({"lines":[{"product_uuid":"p-1","quantity":1}],"tax_rule_uuid":"r-21","customer_id":7})");
}

TEST(CaisseCheckoutRules, LoyaltyAndClientTexts)
{
    // Each part depends on its own data: a threshold of 0 drops the "/ 200" part, and absent
    // stamps or discount drop theirs. Points are always shown, as 0 when the record has none.
    EXPECT_EQ(loyaltySubtitle(Json::parse(
                  R"({"points":120,"points_reward_threshold":200,"stamps":3,"stamps_required":10,"member_discount_percent":5})")),
              "120 points / 200 · tampons 3 / 10 · remise membre 5 %");
    EXPECT_EQ(loyaltySubtitle(Json::parse(R"({"points":120,"points_reward_threshold":0})")), "120 points");
    EXPECT_EQ(loyaltySubtitle(Json::object()), "0 points");
    EXPECT_EQ(enrolButtonLabel(Json::parse(R"({"member_discount_percent":2.5})")),
              "Inscrire à la fidélité (\u22122,5 % dès maintenant)");
    // Halves away from zero on the decimal shown (printf gives 2,2).
    EXPECT_EQ(enrolButtonLabel(Json::parse(R"({"member_discount_percent":2.25})")),
              "Inscrire à la fidélité (\u22122,3 % dès maintenant)");
    // A discount of 0 drops the whole bracket, so the button does not promise a reduction of
    // nothing.
    EXPECT_EQ(enrolButtonLabel(Json::parse(R"({"member_discount_percent":0})")), "Inscrire à la fidélité");

    EXPECT_EQ(clientSubtitle(Json::parse(R"({"email":"a@x.be","vat_number":" BE0123 ","phone":"0470"})")),
              "a@x.be · TVA BE0123 · 0470");
    // The fallback text appears for a client with a full address but no email, VAT number or phone
    // to list.
    EXPECT_EQ(clientSubtitle(Json::parse(std::string(R"({"display_name":"M","default_address":)") + kCompleteAddress + "}")),
              "Coordonnées complètes");
}

TEST(CaisseCheckoutRules, ClientFormBodies)
{
    const auto fields = [](const char* record) { return ClientFormFields::fromRecord(Json::parse(record)); };
    // The forms start from an empty record and are then edited as a user would, blanks included,
    // so trimming is tested on typed values as well as loaded ones.
    ClientFormFields onlyName = fields("{}");
    onlyName.lastName = QStringLiteral(" Dupont ");
    ClientFormFields blank = fields("{}");
    ClientFormFields company = fields(R"({"type":"entreprise","company_name":"ACME","vat_number":"BE1"})");
    company.vatNumber = QStringLiteral("  ");
    // One filled address field is enough to send the address, and then all four keys go out, the
    // others as empty strings. With no address field filled, the address key is left out.
    ClientFormFields cityOnly = onlyName;
    cityOnly.city = QStringLiteral("Namur");
    ClientFormFields fullAddress = onlyName;
    fullAddress.street = QStringLiteral("Rue");
    fullAddress.number = QStringLiteral("4");
    fullAddress.postalCode = QStringLiteral("5000");
    fullAddress.city = QStringLiteral("Namur");
    ClientFormFields numberOnly = onlyName;
    numberOnly.number = QStringLiteral("4");
    // The address id 17 must come back in the body so that the existing address can be identified;
    // the client's own id 9 is not part of the body. The mobile number is loaded into the form's
    // phone and sent again as phone_mobile.
    const ClientFormFields withId = fields(
        R"({"id":9,"first_name":"Marie","phone_mobile":"0470","default_address":{"id":17,"street":"Rue","city":"Liège"}})");

    const struct {
        const char* what;
        ClientFormFields form;
        std::optional<QString> error;
        const char* body;
    } cases[] = {
        {"only Nom", onlyName, std::nullopt, R"({"type":"particulier","first_name":"","last_name":"Dupont"})"},
        {"blank names", blank, QStringLiteral("Prénom ou nom requis"),
         R"({"type":"particulier","first_name":"","last_name":""})"},
        {"company with blank VAT", company, std::nullopt, R"({"type":"entreprise","company_name":"ACME"})"},
        {"no address", onlyName, std::nullopt, R"({"type":"particulier","first_name":"","last_name":"Dupont"})"},
        {"city only", cityOnly, std::nullopt,
         R"({"type":"particulier","first_name":"","last_name":"Dupont","address":{"street":"","number":"","postal_code":"","city":"Namur"}})"},
        {"number only", numberOnly, std::nullopt,
         R"({"type":"particulier","first_name":"","last_name":"Dupont","address":{"street":"","number":"4","postal_code":"","city":""}})"},
        {"full address", fullAddress, std::nullopt,
         R"({"type":"particulier","first_name":"","last_name":"Dupont","address":{"street":"Rue","number":"4","postal_code":"5000","city":"Namur"}})"},
        {"address id 17", withId, std::nullopt,
         R"({"type":"particulier","first_name":"Marie","last_name":"","phone_mobile":"0470","address":{"id":17,"street":"Rue","number":"","postal_code":"","city":"Liège"}})"},
    };
    // Error and body are checked separately: the body is built even for a form that
    // clientFormError refuses, as with blank names, so a caller has to check the error first.
    for (const auto& c : cases) {
        EXPECT_EQ(clientFormError(c.form), c.error) << c.what;
        EXPECT_EQ(json::dump(clientFormBody(c.form)), c.body) << c.what;
    }
    // A company name overrides the stored type, the same reading as in the invoice check.
    EXPECT_EQ(fields(R"({"type":"particulier","company_name":"ACME"})").type, "entreprise");
    // When a record has both numbers, phone wins over phone_mobile.
    EXPECT_EQ(fields(R"({"phone":"01","phone_mobile":"02"})").phone, "01");
    ClientFormFields noCompany = fields(R"({"type":"entreprise"})");
    EXPECT_EQ(clientFormError(noCompany), QStringLiteral("Raison sociale requise"));
}

TEST(CaisseCheckoutRules, SearchPathIsFormEncoded)
{
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    const CaisseApi api(http, device, QStringLiteral("http://127.0.0.1/api"));
    // FullyEncoded keeps the escapes visible in the compared text; a decoded form could hide a
    // wrongly encoded character.
    const auto searched = [&api](const QString& query) {
        return TerminalCatalogService(api).clientSearchUrl(query).toString(QUrl::FullyEncoded);
    };
    EXPECT_EQ(searched("ab"), "http://127.0.0.1/api/v1/terminal/clients/search?q=ab");
    // In form encoding a space becomes "+", so a typed plus must go out as %2B and an ampersand as
    // %26, or the search term would be altered or cut. Accented letters are escaped per UTF-8
    // byte: é gives %C3%A9.
    EXPECT_EQ(searched("a&b c+d"), "http://127.0.0.1/api/v1/terminal/clients/search?q=a%26b+c%2Bd");
    EXPECT_EQ(url::encodeFormValue("é /"), "%C3%A9+%2F");
    http.close();
    device.close();
}

TEST(CaisseCheckoutRules, MySalesTexts)
{
    // French keeps the singular for 0 as well as 1; the plural starts at 2.
    EXPECT_EQ(salesCountText(0), "0 vente encaissée");
    EXPECT_EQ(salesCountText(1), "1 vente encaissée");
    EXPECT_EQ(salesCountText(2), "2 ventes encaissées");
    EXPECT_EQ(articlesPerSaleText(7, 2), "3,5");
    EXPECT_EQ(articlesPerSaleText(1, 4), "0,3"); // 0,25: halves away from zero
    // Thousands are separated by a narrow no-break space (U+202F), and one decimal is shown even
    // for whole results.
    EXPECT_EQ(articlesPerSaleText(12345, 1), QStringLiteral("12\u202f345,0"));
    // With no sales there is no average: the text is empty and no division by zero takes place.
    EXPECT_EQ(articlesPerSaleText(7, 0), "");
    EXPECT_EQ(refundsLabel(1), "Retour");
    EXPECT_EQ(refundsLabel(3), "Retours");

    const CheckoutZone zone("UTC-1"); // POSIX sign: one hour ahead of UTC
    // 13:03 UTC reads 14:03 in this zone. Without a document number, the waiting text takes its
    // place in the headline.
    EXPECT_EQ(ticketHeadline(Json::parse(R"({"created_at":"2025-03-05T13:03:00Z"})")),
              "Ticket en attente de numéro · 14:03");
    EXPECT_EQ(ticketHeadline(Json::parse(R"({"document_number":"T-1","created_at":"2025-03-05T08:05:00+00:00"})")),
              "T-1 · 09:05");
    // A date that is missing, empty, unreadable or not a string gives a dash in place of the time,
    // and must not throw.
    for (const char* bad : {R"({})", R"({"created_at":""})", R"({"created_at":"hier"})", R"({"created_at":5})"})
        EXPECT_TRUE(ticketHeadline(Json::parse(bad)).endsWith(QStringLiteral(" · —"))) << bad;
    EXPECT_EQ(ticketMethodsText(Json::parse(R"({"payments":[{"method":"cash"},{"method":"card"}]})")),
              "Espèces · Carte bancaire");
    EXPECT_EQ(ticketMethodsText(Json::parse(R"({"payments":[]})")), "—");
    // A method code without a known label is shown as it stands, so the payment does not vanish
    // from the ticket.
    EXPECT_EQ(ticketMethodsText(Json::parse(R"({"payments":[{"method":"cheque"}]})")), "cheque");
}

TEST(CaisseCheckoutRules, PromotionTexts)
{
    EXPECT_EQ(promotionTitle(Json::parse(R"({"label":""})")), "Promotion");
    EXPECT_EQ(promotionTitle(Json::parse(R"({"label":"Croissants"})")), "Croissants");
    // Either summary may be absent; the separator appears when both are there.
    EXPECT_EQ(promotionDetails(Json::parse(R"({"selection_summary":"Viennoiseries"})")), "Viennoiseries");
    EXPECT_EQ(promotionDetails(Json::parse(R"({"rule_summary":"-20 %","selection_summary":"Pains"})")), "-20 % · Pains");
    EXPECT_EQ(promotionEndDate("pas une date"), "");
    {
        // The same instant falls on two dates: 22:30 UTC is 23:30 on 5 March one hour ahead, but
        // 00:30 on 6 March two hours ahead. Each zone has its own block, so the first is undone
        // before the second is set.
        const CheckoutZone zone("UTC-1");
        EXPECT_EQ(promotionEndDate("2025-03-05T22:30:00Z"), "05/03");
    }
    {
        const CheckoutZone zone("UTC-2");
        EXPECT_EQ(promotionEndDate("2025-03-05T22:30:00Z"), "06/03");
    }
}

TEST(CaisseTicketPayment, Labels)
{
    // Two codes, transfer and bank_transfer, share one label. The last pair covers an unmapped
    // code, which comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"cash", "Espèces"},           {"bancontact", "Bancontact"},    {"gift_card", "Carte cadeau"},
        {"exchange", "Échange"},       {"card", "Carte bancaire"},      {"transfer", "Virement"},
        {"bank_transfer", "Virement"}, {"voucher", "voucher"},
    };
    for (const auto& [code, label] : cases)
        EXPECT_EQ(ticketPayment(code), label) << code;
}
