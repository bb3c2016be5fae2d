/*
 * Checks how an after-sales case of a webshop is turned into texts, icons, links and widgets. The
 * SavCaseRules tests call the plain functions of sav_case with small JSON cases and compare the
 * French wording, so they need neither a page nor a server. The page tests run a real SavCasePage
 * against a fake HTTP backend: they register the answers, call show(), wait for the page to
 * settle, then read its widgets by key or by text. Since loading is asynchronous, a test that
 * changes an answer registers it first, triggers the reload and waits for something that only the
 * new state shows.
 */
#include "core/config/app_config.h"
#include "kit/picture_files.h"
#include "webshop/sav_case_page.h"
#include "webshop/webshop_loader.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace sav_case;

Json savParsed(const char* text) { return Json::parse(text); }

// Gives real PNG data, as the photo tiles have to decode what the backend sends. The buffer writes
// straight into bytes through the pointer, so there is nothing to copy back before returning.
QByteArray savPngBytes()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fixture for the page tests. It owns the backend, the service and the page, and ties the
// configuration to the backend for the length of one test.
class SavCasePageTest : public ::testing::Test {
protected:
    // The base URL comes from the running backend, which already exists here because members are
    // built before SetUp. Its "/w" suffix is why the paths registered below start with /w.
    void SetUp() override { AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // The page goes first, so that the next line also covers requests left behind by its
        // destruction, and the configuration is unloaded only after that check.
        page.reset();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Builds the page for one case and returns once its title is found. The answer for the case
    // must be registered before the call, or the wait fails. A failed wait is reported without
    // ending the test, because a fatal assertion cannot be used in a function that returns a
    // value.
    SavCasePage* show(qint64 id)
    {
        page = std::make_unique<SavCasePage>(id, service);
        page->resize(1200, 900);
        page->show();
        EXPECT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-sav-title", true); }));
        return page.get();
    }
    // Collects the text of each label with this key, so a test can compare the complete list and
    // notice an extra line as well as a missing one. The list is empty when there is no such
    // label; the page must already exist.
    QStringList texts(const char* key) const
    {
        QStringList found;
        for (QLabel* label : page->findChildren<QLabel*>(QString::fromLatin1(key)))
            found << label->text();
        return found;
    }

    // Members are destroyed in reverse order, so the backend, declared first, outlives the service
    // and the page that send requests to it.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    // Built with the fixture, thus before SetUp loads the configuration: the service cannot count
    // on the base URL in its constructor.
    std::shared_ptr<WebshopService> service = std::make_shared<WebshopService>();
    std::unique_ptr<SavCasePage> page;
};

} // namespace

// Each row gives a case and the header it must produce. The title is a label, a separator and the
// order's reference; the separator stays when there is no order. An unknown origin with an empty
// reason falls back to "Dossier SAV", while a filled reason such as "Colis écrasé" becomes the
// label.
TEST(SavCaseRules, HeaderAndFigures)
{
    const struct {
        const char* savCase;
        const char* title;
        const char* icon;
        DetailTone tone;
        const char* amountLabel;
        const char* amount;
    } cases[] = {
        {R"({"origin":"mystery","reason_label":"","status":"open"})", "Dossier SAV · ", "support_agent", DetailTone::warning, "Montant dû", "0,00\u00a0€"},
        {R"({"origin":"withdrawal","status":"awaiting_return","amounts":{"total_minor":0},"order":{"order_number":"CMD-1"}})",
         "Rétractation · CMD-1", "assignment_return", DetailTone::warning, "Montant à confirmer", "Après réception"},
        {R"({"origin":"withdrawal","status":"awaiting_return","amounts":{"total_minor":1500},"order":{"external_reference":"EXT-1"}})",
         "Rétractation · EXT-1", "assignment_return", DetailTone::warning, "Montant à confirmer", "15,00\u00a0€"},
        {R"({"origin":"withdrawal","status":"decided","amounts":{"total_minor":1500}})", "Rétractation · ", "assignment_return", DetailTone::warning,
         "Montant dû", "15,00\u00a0€"},
        {R"({"origin":"preparation","status":"awaiting_return","amounts":{"total_minor":5}})", "Problème en préparation · ", "qr_code_scanner",
         DetailTone::warning, "Montant dû", "0,05\u00a0€"},
        {R"({"origin":"delivery","reason_label":"Colis écrasé","status":"resolved"})", "Colis écrasé · ", "mark_email_unread", DetailTone::success,
         "Montant dû", "0,00\u00a0€"},
        {R"({"origin":"carrier_return","status":"refused"})", "Retour à l’expéditeur · ", "keyboard_return", DetailTone::secondary, "Montant dû", "0,00\u00a0€"},
        {R"({"origin":"customer_return","status":"cancelled"})", "Retour client · ", "assignment_return", DetailTone::secondary, "Montant dû", "0,00\u00a0€"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savCase);
        const Json savCase = savParsed(c.savCase);
        EXPECT_EQ(headerTitle(savCase), QString::fromUtf8(c.title));
        EXPECT_EQ(headerIcon(savCase), QString::fromUtf8(c.icon));
        EXPECT_EQ(headerTone(json::text(savCase, "status")), c.tone);
        // Amounts are in minor units: 1500 reads 15,00 € and 5 reads 0,05 €. The amount is "à
        // confirmer" only for a withdrawal that still awaits its return; the rows with only one of
        // the two conditions keep "Montant dû". In that state a total of 0 reads "Après réception"
        // instead of a zero amount.
        EXPECT_EQ(amountTile(savCase), qMakePair(QString::fromUtf8(c.amountLabel), QString::fromUtf8(c.amount)));
    }
    // A resolved case hides every error line, the return view's too.
    const Json view = savParsed(R"({"load_error":"Boutique injoignable."})");
    // The case's own errors come before the view's load error, and a line made only of blanks,
    // like the return label's, is dropped.
    EXPECT_EQ(errorLines(savParsed(R"({"status":"open","email_error":"Refus SMTP","return_label_error":" "})"), view),
              (QStringList{"Refus SMTP", "Boutique injoignable."}));
    EXPECT_TRUE(errorLines(savParsed(R"({"status":"resolved","email_error":"Refus SMTP"})"), view).isEmpty());
}

// Covers the wording of each status and its fallback when the field is absent or empty.
TEST(SavCaseRules, StatusTexts)
{
    const struct {
        const char* savCase;
        const char* text;
    } refunds[] = {
        {R"({})", "À demander"},
        {R"({"refund_status":"awaiting_bank_details"})", "En attente des coordonnées bancaires"},
        {R"({"refund_status":"to_pay"})", "Virement à faire"},
        {R"({"refund_status":"to_refund","refund_plan":{"provider_label":"PayPal"}})", "À rembourser par PayPal"},
        {R"({"refund_status":"to_refund"})", "À rembourser par la plateforme d’origine"},
        {R"({"refund_status":"processing","refund_plan":null})", "Remboursement en cours chez la plateforme"},
        {R"({"refund_status":"failed"})", "Échec : "},
        {R"({"refund_status":"failed","refund_error":"Carte expirée"})", "Échec : Carte expirée"},
        {R"({"refund_status":"paid","refund_paid_at":"2026-03-04"})", "Effectué le 04/03/2026"},
    };
    // A case without a refund status reads "À demander". For to_refund the provider is named if
    // the plan gives one, else the text speaks of the original platform; a null plan must be
    // accepted too. A failure without a reason keeps its bare prefix, and the ISO date 2026-03-04
    // is shown day first.
    for (const auto& c : refunds)
        EXPECT_EQ(_refundStatus(savParsed(c.savCase)), QString::fromUtf8(c.text)) << c.savCase;
    EXPECT_EQ(_creditStatus(QStringLiteral("issued")), QStringLiteral("Émise"));
    EXPECT_EQ(_creditStatus(QStringLiteral("pending")), QStringLiteral("En attente de la facture Gestion"));
    EXPECT_EQ(_creditStatus(QStringLiteral("failed")), QStringLiteral("Échec, à relancer"));
    EXPECT_EQ(_creditStatus(QStringLiteral("not_needed")), QStringLiteral("Non nécessaire"));
    // An empty credit status means that nothing was issued yet, which differs from "not_needed".
    EXPECT_EQ(_creditStatus(QString()), QStringLiteral("À émettre"));
    EXPECT_EQ(replacementText(savParsed(R"({"replacement_status":"out_of_stock"})")), QStringLiteral("Rupture de stock"));
    EXPECT_EQ(replacementText(savParsed(R"({})")), QStringLiteral("À créer"));
    EXPECT_EQ(contactText(QStringLiteral("phone")), QStringLiteral("Téléphone"));
    EXPECT_EQ(contactText(QString()), QStringLiteral("Pas encore contactée"));
}

// The items of a return come either from the order lines of the return view or from the problem
// lines handed over, and both ways read loosely typed quantities.
TEST(SavCaseRules, ReceiptItems)
{
    const Json carrier = savParsed(R"({"origin":"carrier_return"})");
    // The keys of returnAvailable are the line ids written as strings, and its values may be
    // numbers or numeric strings.
    const Json view = savParsed(R"({"case":{"order":{"lines":[
        {"id":11,"name":"Tasse","picking_excluded":false},{"id":12,"name":"Emballage cadeau","picking_excluded":true},
        {"id":13,"name":"","picking_excluded":false},{"id":14,"name":"Bol"},"not a line"]}},
        "returnAvailable":{"11":"2.7","12":4,"13":1,"14":0}})");
    EXPECT_EQ(_receiptItems(carrier, view, {}), (QList<ReturnReceiptItem>{{"11", "Tasse", 2}, {"13", "Article", 1}}));
    // Without "returnAvailable" nothing is returnable.
    EXPECT_TRUE(_receiptItems(carrier, Json{{"case", json::at(view, "case")}}, {}).isEmpty());
    // With problem lines, or for another origin, the lines are the items.
    const QList<Json> lines{savParsed(R"({"id":5,"product_name":"Vase","quantity":" 3 "})"), savParsed(R"({"id":6,"quantity":"1.9"})"),
                            savParsed(R"({"id":7,"quantity":null})")};
    // Here " 3 " is trimmed to 3, "1.9" is cut to 1 and null counts as 0. Unlike an order line
    // with nothing available, a problem line with quantity 0 stays in the list.
    const QList<ReturnReceiptItem> fromLines{{"5", "Vase", 3}, {"6", "Article", 1}, {"7", "Article", 0}};
    EXPECT_EQ(_receiptItems(carrier, view, lines), fromLines);
    EXPECT_EQ(_receiptItems(savParsed(R"({"origin":"withdrawal"})"), view, lines), fromLines);
    // The view does hold returnable lines, but they serve only the carrier return: a withdrawal
    // without problem lines gives no items.
    EXPECT_TRUE(_receiptItems(savParsed(R"({"origin":"withdrawal"})"), view, {}).isEmpty());
}

TEST(SavCaseRules, ContactLinks)
{
    const struct {
        const char* number;
        const char* link;
    } phones[] = {
        {"06 11 22 33 44", "tel:0611223344"},
        {"+33 (0)6 11-22-33-44", "tel:+330611223344"},
        {"  +32 2 555.12.12 ", "tel:+3225551212"},
        {"06?body=x&y", "tel:06"},
    };
    // Spaces, dots, dashes and brackets disappear, while the leading plus and the digits stay,
    // including the 0 of "(0)". In the last row the text after 06 vanishes, so it cannot become
    // part of the link.
    for (const auto& c : phones)
        EXPECT_EQ(phoneLink(QString::fromUtf8(c.number)).toString(), QString::fromUtf8(c.link)) << c.number;

    const QUrl plain = mailLink(QStringLiteral("anne@example.test"));
    EXPECT_EQ(plain.toString(), QStringLiteral("mailto:anne@example.test"));
    // An address holding "?subject=" must remain one address. The question mark belongs to the
    // path and is encoded as %3F, so a mail program finds no subject or body to fill in.
    const QUrl tricky = mailLink(QStringLiteral("anne@example.test?subject=x&body=y"));
    EXPECT_EQ(tricky.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(tricky.path(), QStringLiteral("anne@example.test?subject=x&body=y"));
    EXPECT_FALSE(tricky.hasQuery());
    EXPECT_EQ(tricky.toString(QUrl::FullyEncoded), QStringLiteral("mailto:anne@example.test%3Fsubject=x&body=y"));

    const Json order = savParsed(R"({"delivery_address":{"phone_mobile":" 06 11 22 33 44 ","phone":"01 02 03 04 05"},
                                  "invoice_address":{"phone":"06 11 22 33 44","phone_mobile":""}})");
    // The delivery address comes before the invoice address, and its mobile number before its
    // other phone. The mobile number is trimmed first, which makes it equal to the invoice phone,
    // so it is listed once; the empty invoice mobile is skipped.
    EXPECT_EQ(phoneNumbers(order), (QStringList{"06 11 22 33 44", "01 02 03 04 05"}));
    EXPECT_TRUE(phoneNumbers(savParsed("{}")).isEmpty());
}

// A withdrawal needs two reads: the case itself, then the return view. When the second fails, the
// page must still show the case, with the server's message as an error line.
TEST_F(SavCasePageTest, AWithdrawalWhoseReturnViewFails)
{
    backend.on("GET", "/w/pilotage/sav/31", 200, R"({"data":{"id":31,"origin":"withdrawal","status":"awaiting_return","integration_id":4,
      "amounts":{"total_minor":0},"created_at":"2026-03-01","requested_resolution":"refund","issues":[]}})");
    backend.on("GET", "/w/admin/sav/31", 500, R"({"message":"Boutique injoignable."})");
    show(31);
    // Fatal, because the next line reads the first request by index. That request must carry the
    // integration id found in the case, so the view can only be read after the case has arrived.
    ASSERT_EQ(backend.requests("GET", "/w/admin/sav/31").size(), 1);
    EXPECT_EQ(backend.requests("GET", "/w/admin/sav/31")[0].header(QStringLiteral("x-webshop-integration")), QStringLiteral("4"));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-sav-title")->text(), QStringLiteral("Rétractation · "));
    EXPECT_EQ(texts("webshop-sav-error"), QStringList{"Boutique injoignable."});
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-sav-items-sentence")->text(),
              QStringLiteral("Les articles n’ont pas pu être chargés. Actualisez le dossier pour réessayer."));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Montant à confirmer")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Après réception")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Souhait de la cliente")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Suivi du retour")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Contrôlez le colis reçu, indiquez les quantités revendables, puis choisissez la solution pour la cliente.")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Cliente")));
    // The case has no order, hence no mail address to offer, and a return still awaited has no
    // settlement to show.
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-sav-mail"));
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-sav-settlement"));

    // Refreshed once resolved: the error line goes, the settlement comes.
    backend.on("GET", "/w/pilotage/sav/31", 200, R"({"data":{"id":31,"origin":"withdrawal","status":"resolved","integration_id":4,
      "return_received_at":"2026-03-05","resolution":"refund","refund_status":"to_pay","order":{"order_number":"CMD-8","external_reference":"EXT-8"}}})");
    // The new answer is registered before the key is renewed, otherwise the reload could still
    // read the old one. The loader is replaced during the call itself, so the pointers can be
    // compared without waiting.
    WebshopLoader* before = page->loader();
    page->renewReloadKey();
    EXPECT_NE(page->loader(), before);
    // The title is already there from the first load, so the wait looks for a text that only the
    // resolved case shows.
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(page.get(), QStringLiteral("Retour réceptionné")); }));
    // The return view still answers 500 here; its error line is gone because the case is resolved.
    EXPECT_TRUE(texts("webshop-sav-error").isEmpty());
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Réception enregistrée le 05/03/2026.")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Virement à faire")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Commande EXT-8")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Montant dû")));
}

TEST_F(SavCasePageTest, ACarrierReturnListsTheReturnableLines)
{
    backend.on("GET", "/w/pilotage/sav/32", 200, R"({"data":{"id":32,"origin":"carrier_return","status":"awaiting_return","integration_id":4}})");
    backend.on("GET", "/w/admin/sav/32", 200, R"({"data":{"case":{"order":{"lines":[{"id":11,"name":"Tasse"},{"id":12,"name":"Bol"}]}},
      "returnAvailable":{"11":2}}})");
    show(32);
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Articles du colis")));
    ASSERT_EQ(page->findChildren<DetailListRow*>(QStringLiteral("webshop-sav-parcel-item")).size(), 1);
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Quantité expédiée : 2")));

    backend.on("GET", "/w/admin/sav/32", 200, R"({"data":{"case":{"order":{"lines":[{"id":11,"name":"Tasse"}]}}}})");
    page->renewReloadKey();
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-sav-items-sentence", true); }));
    // The view was read this time but offers nothing to return, so this sentence differs from the
    // one shown when the view fails to load.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-sav-items-sentence")->text(),
              QStringLiteral("Les articles seront renseignés à la réception du retour."));
}

// Follows one preparation case through its lines, photos, contact buttons and the cancelling of a
// line.
TEST_F(SavCasePageTest, APreparationCaseWithPhotosAndContacts)
{
    backend.on("GET", "/w/pilotage/sav/33", 200, R"({"data":{"id":33,"origin":"preparation","status":"open","integration_id":4,
      "order":{"order_number":"CMD-3","customer_name":"Anne Lenoir","customer_email":"anne@example.test",
               "delivery_address":{"phone_mobile":"06 11 22 33 44"},"invoice_address":{"phone":"06 11 22 33 44"},"integration":{"name":"Maison Bleue"}},
      "issues":[{"id":70,"status":"open","type":"broken","product_name":"Vase","quantity":2,"photo_count":3,"note":"Fêlé"},
                {"id":71,"status":"cancelled","type":"missing","quantity":0}],
      "complaint_note":"Le vase est arrivé fêlé."}})");
    const QByteArray png = savPngBytes();
    // The picture is captured by value because the handler belongs to the backend, which outlives
    // the test body.
    backend.on("GET", "/w/pilotage/sav/issues/70/photo", [png](const RecordedRequest& request) {
        if (request.query == QLatin1String("n=1"))
            return FakeResponse::json(404, "");
        FakeResponse answer = FakeResponse::json(200, png);
        answer.contentType = "image/png";
        return answer;
    });
    show(33);
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-admin"));
    // A preparation case is complete with the first read; the return view must not be requested at
    // all.
    EXPECT_EQ(backend.count("GET", "/w/admin/sav/33"), 0);
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("2 article(s)")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Vase ×2")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Cassé · Fêlé")));
    // The second line has no product name, so its type stands in for the name, and its quantity of
    // 0 adds no "×0".
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Manquant")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Manquant · annulé")));
    // Only the open line of a preparation case offers its cancel button.
    EXPECT_EQ(page->findChildren<QPushButton*>(QStringLiteral("webshop-sav-issue-cancel")).size(), 1);
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Échanges")));

    // Three tiles, one GET each; the 404 keeps its placeholder.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav/issues/70/photo") == 3; }));
    QStringList queries;
    for (const RecordedRequest& request : backend.requests("GET", "/w/pilotage/sav/issues/70/photo"))
        queries << request.query;
    // The tiles load independently, so the order in which their requests arrive is not fixed.
    queries.sort();
    EXPECT_EQ(queries, (QStringList{"n=0", "n=1", "n=2"}));
    auto* first = kit::byKey<SavPhotoTile>(page.get(), "webshop-sav-photo-0");
    auto* second = kit::byKey<SavPhotoTile>(page.get(), "webshop-sav-photo-1");
    auto* third = kit::byKey<SavPhotoTile>(page.get(), "webshop-sav-photo-2");
    ASSERT_TRUE(kit::waitUntil([&] { return first->hasPicture() && third->hasPicture(); }));
    // The 404 may come after the two pictures. Without this wait the next check could pass merely
    // because the answer was still under way.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_FALSE(second->hasPicture());

    // One phone button for the number given twice; the links open through the launcher.
    EXPECT_EQ(page->findChildren<QPushButton*>(QStringLiteral("webshop-sav-phone")).size(), 1);
    kit::click(kit::byKey(page.get(), "webshop-sav-phone"));
    ASSERT_TRUE(kit::waitUntil([this] { return plugins.openedUrls.size() == 1; }));
    EXPECT_EQ(plugins.openedUrls[0].toString(), QStringLiteral("tel:0611223344"));
    plugins.launchResult = false;
    kit::click(kit::byKey(page.get(), "webshop-sav-mail"));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(page.get(), QStringLiteral("Aucune application disponible pour ce contact.")); }));
    // The address is recorded even when the launch is refused. value(1) gives an empty URL if
    // there is no second entry, so the comparison fails instead of reading past the end.
    EXPECT_EQ(plugins.openedUrls.value(1).toString(), QStringLiteral("mailto:anne@example.test"));

    // While a write of the case runs (the page's press, here a cancelled
    // line): the bar, no cancel button, the refresh disabled; all back once
    // it ended and the case was read again.
    HeldAnswers held;
    // The answer to the cancel request is held until release(), which leaves the page in its busy
    // state for as long as the checks need.
    backend.on("POST", "/w/pilotage/sav/issues/70/cancel", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    // Looks the button up again at each call, so no pointer is kept while the page redraws itself.
    const auto refresh = [this] { return kit::byKey<QAbstractButton>(page.get(), "webshop-sav-refresh", true); };
    ASSERT_TRUE(kit::waitUntil([&] { return refresh() && refresh()->isEnabled(); }));
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-sav-busy", true));
    kit::click(kit::byKey(page.get(), "webshop-sav-issue-cancel", true));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-sav-issue-cancel", true));
    EXPECT_TRUE(kit::byKey(page.get(), "webshop-sav-busy", true));
    EXPECT_TRUE(kit::waitUntil([&] { return refresh() && !refresh()->isEnabled(); }));
    held.release();
    // Two reads of the case are expected: the one from show() and the one that follows the write.
    // The cancel button is awaited separately, as the request is counted before its answer is
    // drawn.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy() && backend.count("GET", "/w/pilotage/sav/33") == 2; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "webshop-sav-issue-cancel", true) != nullptr; }));
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-sav-busy", true));
    EXPECT_TRUE(kit::waitUntil([&] { return refresh() && refresh()->isEnabled(); }));
    EXPECT_EQ(backend.count("POST", "/w/pilotage/sav/issues/70/cancel"), 1);
    ASSERT_TRUE(kit::requestsEnded());
}

// A customer's photo comes upright (a phone's portrait is stored sideways
// with its turn noted), and one whose header claims a picture too large to
// decode keeps its placeholder.
TEST_F(SavCasePageTest, CustomerPhotosComeUprightAndAnOversizedOneIsNotDecoded)
{
    backend.on("GET", "/w/pilotage/sav/35", 200, R"({"data":{"id":35,"origin":"preparation","status":"open","integration_id":4,
      "issues":[{"id":80,"status":"open","type":"broken","product_name":"Vase","quantity":1,"photo_count":2}]}})");
    // The stored picture is 400 by 200, red on the left and blue on the right, so a turn changes
    // both its size and the place of the colours.
    QImage sideways(400, 200, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is encoded on the next line.
    QPainter(&sideways).fillRect(0, 0, 200, 200, Qt::red);
    const QByteArray portrait = picture_files::withExif(picture_files::jpegOf(sideways), picture_files::exifSegment(6, false));
    const QByteArray immense = picture_files::hugePngHeader();
    backend.on("GET", "/w/pilotage/sav/issues/80/photo", [portrait, immense](const RecordedRequest& request) {
        FakeResponse answer = FakeResponse::json(200, request.query == QLatin1String("n=0") ? portrait : immense);
        answer.contentType = request.query == QLatin1String("n=0") ? "image/jpeg" : "image/png";
        return answer;
    });
    show(35);
    auto* upright = kit::byKey<SavPhotoTile>(page.get(), "webshop-sav-photo-0");
    auto* oversized = kit::byKey<SavPhotoTile>(page.get(), "webshop-sav-photo-1");
    ASSERT_TRUE(upright && oversized);
    ASSERT_TRUE(kit::waitUntil([&] { return upright->hasPicture(); }));
    const QImage shown = upright->picture();
    // The quarter turn swaps the sides, from 400 by 200 to 200 by 400. The points sampled below
    // lie in the middle of the upper and lower halves, and the loose limit of 200 leaves room for
    // JPEG's lossy colours.
    EXPECT_EQ(shown.size(), QSize(200, 400));
    // Turned a quarter clockwise: the red half is on top.
    EXPECT_GT(shown.pixelColor(100, 50).red(), 200);
    EXPECT_GT(shown.pixelColor(100, 350).blue(), 200);
    // Waits until the tile has dealt with its answer; before that, the missing picture would prove
    // nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return oversized->settled(); }));
    EXPECT_FALSE(oversized->hasPicture());
    ASSERT_TRUE(kit::requestsEnded());
}

// Wide or narrow, the five key figures lie apart inside their row, and a
// figure shows whole once the row is as wide as the widest one needs.
TEST_F(SavCasePageTest, TheKeyFiguresStayWholeAtNarrowWidths)
{
    // The large total makes one figure long, which puts the narrow widths to the test.
    backend.on("GET", "/w/pilotage/sav/34", 200, R"({"data":{"id":34,"origin":"delivery","status":"decided","integration_id":4,
      "created_at":"2026-03-01","amounts":{"total_minor":12345678},"requested_resolution":"refund","resolution":"refund",
      "refund_due_at":"2026-03-15","refund_overdue":true}})");
    show(34);
    auto* figures = kit::byKey(page.get(), "webshop-sav-figures");
    ASSERT_TRUE(figures);
    const QList<DetailStatTile*> found = figures->findChildren<DetailStatTile*>();
    ASSERT_EQ(found.size(), 5);
    const QList<QWidget*> tiles(found.begin(), found.end());
    // The widest size hint decides from which row width on the figures have to be shown whole.
    int widest = 0;
    for (QWidget* tile : tiles)
        widest = std::max(widest, tile->sizeHint().width());
    for (const int width : {1200, 900, 720, 560, 440, 360}) {
        SCOPED_TRACE(width);
        page->resize(width, 1400);
        // The row's width is read at each call, since it changes while the layout follows the
        // resize.
        const auto whole = [&] { return kit::drawnWell(page.get(), {"webshop-sav-figures"}, figures->width() >= widest); };
        // The outcome of the wait is ignored on purpose: it only gives the layout time, and the
        // line below reports the final state.
        kit::waitUntil([&] { return bool(whole()); });
        EXPECT_TRUE(whole());
        // An empty text means that no two tiles overlap; otherwise the failure message lists what
        // does.
        EXPECT_EQ(kit::overlapping(page.get(), tiles).join(u'\n').toStdString(), "");
        // A tile's geometry is relative to its parent, so this comparison needs the tiles to be
        // direct children of the row.
        for (QWidget* tile : tiles)
            EXPECT_TRUE(figures->rect().contains(tile->geometry()));
    }
}
