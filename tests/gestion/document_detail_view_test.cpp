/*
 * Checks the document detail page from two sides: its static text helpers are fed small JSON
 * snippets from tables, and whole pages are built from fixture documents and read back through
 * widget keys, visible texts, tones and geometry. The page tests go through one fixture, which
 * pins the clock, builds a view from a parameter struct and hands it to lookup helpers that start
 * at the view's body. Showing a second document replaces the view, so widget pointers taken from
 * the previous one must not be used afterwards. Callbacks and factories capture locals of the test
 * by reference, so they have to fire while the test body is still running.
 */
#include "document_fixtures.h"

#include "core/ui/elided_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/detail_progress.h"
#include "core/widgets/gestion_status_chip.h"
#include "gestion/document_detail_layouts.h"
#include "gestion/document_detail_parts.h"
#include "gestion/document_detail_view.h"
#include "gestion/services/document_reader.h"
#include "gestion/linked_emails_hook.h"
#include "support/widget_kit.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace document_fixtures;

class DocumentView : public ::testing::Test {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        TiskrelTheme::apply(false);
        // Overdue and validity results depend on today's date, so the time is pinned to 10 March
        // 2026, 15:00 local. The afternoon hour matters: a due date read as midnight of the same
        // day is already past at 15:00, yet must not count as overdue.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(15, 0), Qt::LocalTime));
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown before it destroys the fixture's members, so without this line
        // the view would outlive the pinned clock. Resetting it first keeps the page's whole life
        // inside the fixed time.
        view.reset();
        Clock::setForTesting(std::nullopt);
    }

    // Builds a fresh view, sizes and shows it, then lets the event loop settle so that texts and
    // positions are read after layout. The parameters are taken by value: pass them with std::move
    // when done, or as a plain copy when the test changes them and calls setParams() later. The
    // default width of 1200 leaves room for the two-column layout, which needs columns 980 wide.
    DocumentDetailView& show(DocumentDetailParams params, int width = 1200)
    {
        // The new view is built before the assignment destroys the old one, so for a moment both
        // exist. After it, pointers into the earlier page dangle and have to be looked up again.
        view = std::make_unique<DocumentDetailView>(std::move(params));
        view->resize(width, 900);
        view->show();
        kit::settle();
        return *view;
    }
    static DocumentDetailParams paramsOf(Json document, QString typeLabel, QString fallback, Json relations = Json::object())
    {
        DocumentDetailParams p;
        p.document = std::move(document);
        p.relations = std::move(relations);
        p.typeLabel = std::move(typeLabel);
        p.fallbackType = std::move(fallback);
        return p;
    }
    // Reads the page afresh on each call. Tests that check many strings keep one copy of the list,
    // which then describes the page at that moment and not after later clicks.
    QStringList texts() const { return kit::visibleTexts(view->body()); }
    bool shows(const QString& text) const { return texts().contains(text); }
    QString labelText(const char* key) const
    {
        auto* label = kit::byKey<QLabel>(view->body(), QString::fromLatin1(key));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The tone of a tile or section: that of its (first) badge.
    static std::optional<DetailTone> toneOf(QWidget* widget)
    {
        if (!widget)
            return std::nullopt;
        auto* badge = widget->findChild<DetailIconBadge*>();
        return badge ? std::optional(badge->tone()) : std::nullopt;
    }
    QWidget* key(const char* name) const { return kit::byKey(view->body(), QString::fromLatin1(name)); }

    std::unique_ptr<DocumentDetailView> view;
};

// A data URI of a PNG of the given size.
QString pngDataUri(QSize size, QColor color = Qt::black)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// Uses plain TEST because it calls static helpers that need no view, theme or pinned clock. Each
// table row pairs a JSON snippet with the exact text expected, and the snippet is streamed into
// most failure messages to identify the row.
TEST(DocumentViewTexts, LineQuantityTaxDiscountEventLinkAddressAndColour)
{
    struct LineCase {
        const char* line;
        const char* quantity;
        const char* taxRate;
        const char* discount; // "" for none
    };
    // A quantity may be a number or text with a decimal point: "2.25" gives "2,25". Text with a
    // comma, "1,5", is not read as a number and falls back to 1, the same as a missing quantity.
    // Tax text that is no number is kept and still gets its percent sign, whereas a discount of
    // zero or less gives no text at all.
    const LineCase lines[] = {
        {R"({"quantity": 2, "unit": "h"})", "2 h", "—", ""},
        {R"({"quantity": 1.5})", "1,5", "—", ""},
        {R"({})", "1", "—", ""},
        {R"({"quantity": "1,5"})", "1", "—", ""},
        {R"({"quantity": "2.25", "unit": null})", "2,25", "—", ""},
        // The kit's figures: grouped, never an exponent ("1e-07").
        {R"({"quantity": 1234.5, "unit": "m²"})", "1\u202f234,5 m²", "—", ""},
        {R"({"quantity": 0.0000001})", "0", "—", ""},
        {R"({"quantity": 1e20})", "100\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000", "—", ""},
        {R"({"tax_snapshot": {"tax_rate": 21}, "discount_rate": 10})", "1", "21 %", "Remise 10 %"},
        {R"({"tax_snapshot": {"tax_rate": "21.00"}, "discount_rate": 12.5})", "1", "21 %", "Remise 12,5 %"},
        // Rates exactly as received, with the decimal comma; no cast of a huge one.
        {R"({"tax_snapshot": {"tax_rate": 5.5}, "discount_rate": 0})", "1", "5,5 %", ""},
        {R"({"tax_snapshot": {"tax_rate": 6}, "discount_rate": 1e300})", "1", "6 %", "Remise 1e+300 %"},
        {R"({"tax_snapshot": {"tax_rate": 12.4}, "discount_rate": -3})", "1", "12,4 %", ""},
        {R"({"tax_snapshot": {"tax_rate": -2.5}})", "1", "-2,5 %", ""},
        {R"({"tax_snapshot": {"tax_rate": "exonéré"}})", "1", "exonéré %", ""},
        {R"({"tax_snapshot": null, "discount_rate": "7"})", "1", "—", "Remise 7 %"},
    };
    for (const LineCase& c : lines) {
        const Json line = json::parse(QByteArray(c.line));
        EXPECT_EQ(DocumentDetailView::_quantity(line), QString::fromUtf8(c.quantity)) << c.line;
        EXPECT_EQ(DocumentDetailView::_taxRate(line), QString::fromUtf8(c.taxRate)) << c.line;
        // A missing discount is turned into an empty string, so the table can write "" where the
        // helper returns nullopt.
        EXPECT_EQ(DocumentDetailView::_discount(line).value_or(QString()), QString::fromUtf8(c.discount)) << c.line;
    }

    // The rows fix an order of precedence. A description wins over everything; a specific type
    // such as client_accepted wins over its to_status; the general "updated" gives way to the
    // status it led to. An unknown type is shown with its underscores turned into spaces, an
    // unknown status is shown as received, and with nothing usable the label is "Action".
    const QPair<const char*, const char*> events[] = {
        {R"({"event_type": "issued", "description": "Envoyée au client"})", "Envoyée au client"},
        {R"({"event_type": "client_accepted", "to_status": "accepted"})", "Accepté par le client"},
        {R"({"event_type": "updated", "to_status": "issued"})", "Statut : Émis"},
        {R"({"to_status": "to_validate"})", "Statut : À valider"},
        {R"({"to_status": "on_hold"})", "Statut : on_hold"},
        {R"({"event_type": "migrated"})", "Reprise de l’ancien logiciel"},
        {R"({"event_type": "payment_allocated"})", "Paiement affecté"},
        {R"({"event_type": "reminder_sent_by_post"})", "reminder sent by post"},
        {R"({"event_type": null})", "Action"},
    };
    for (const auto& [event, label] : events)
        EXPECT_EQ(DocumentDetailView::_eventLabel(json::parse(QByteArray(event))), QString::fromUtf8(label)) << event;

    // The same link reads differently from its two ends: invoiced_as is "Facturée par" towards the
    // next document and "Facture de" towards the previous one. An empty direction is read as
    // previous, and a type without wording of its own falls back to "Suite" or "Origine".
    const std::tuple<const char*, const char*, const char*> links[] = {
        {"credited_by", "next", "Créditée par"},    {"partially_credited_by", "previous", "Crédite"},
        {"invoiced_as", "next", "Facturée par"},    {"invoiced_as", "", "Facture de"},
        {"delivered_as", "next", "Livrée par"},     {"delivered_as", "previous", "Livraison de"},
        {"converted_to", "next", "Transformé en"},  {"converted_to", "previous", "Issu de"},
        {"duplicated_as", "next", "Suite"},         {"", "", "Origine"},
    };
    for (const auto& [type, direction, label] : links)
        EXPECT_EQ(DocumentDetailView::_linkLabel(QString::fromLatin1(type), QString::fromLatin1(direction)), QString::fromUtf8(label));

    // A filled "line" replaces street, number and box, so "ignorée" does not appear; a blank one,
    // as in the third row, lets them through. Blank or null parts leave no empty line and no stray
    // "bte". A value that is not an object gives an empty text.
    const QPair<const char*, const char*> addresses[] = {
        {R"("Rue Haute 12")", ""},
        {R"({})", ""},
        {R"({"line": "  ", "street": "Rue Haute", "number": 12, "box": "3", "postal_code": "1000", "city": "Bruxelles",
             "country": "Belgique"})",
         "Rue Haute 12 bte 3\n1000 Bruxelles\nBelgique"},
        {R"({"line": "Avenue Louise 54", "street": "ignorée", "city": "Ixelles"})", "Avenue Louise 54\nIxelles"},
        {R"({"street": "Place du Jeu de Balle", "number": null, "box": null, "postal_code": "", "country": "  "})",
         "Place du Jeu de Balle"},
    };
    for (const auto& [address, text] : addresses)
        EXPECT_EQ(DocumentDetailView::_addressText(json::parse(QByteArray(address))), QString::fromUtf8(text)) << address;

    // Six hex digits must remain once a single "#" is taken out, wherever it stands. So "1E#88E5"
    // is a colour, while "##1E88E5" still has a "#" left and is refused, as are five digits or a
    // letter such as G.
    const std::pair<const char*, std::optional<QColor>> colours[] = {
        {"#1E88E5", QColor(0x1E, 0x88, 0xE5)}, {"1e88e5", QColor(0x1E, 0x88, 0xE5)}, {"#1E88E", std::nullopt},
        {"#GG88E5", std::nullopt},             {"", std::nullopt},                  {"##1E88E5", std::nullopt},
        {"1E#88E5", QColor(0x1E, 0x88, 0xE5)},
    };
    for (const auto& [text, colour] : colours)
        EXPECT_EQ(DocumentDetailView::_hexColor(QString::fromLatin1(text)), colour) << text;

    EXPECT_EQ(DocumentDetailView::_operationalLabel(QStringLiteral("ready_for_pickup")), "Prête au retrait");
    EXPECT_EQ(DocumentDetailView::_operationalLabel(QStringLiteral("left_at_the_door")), "left at the door");
    EXPECT_EQ(DocumentDetailView::_dateTime(Json("2026-03-04T09:05:00")), "04/03/2026 09:05");
    // Text that is no date and a JSON null both give an empty string, so a caller can leave the
    // date out without checking the input first.
    EXPECT_EQ(DocumentDetailView::_dateTime(Json("hier")), "");
    EXPECT_EQ(DocumentDetailView::_dateTime(Json(nullptr)), "");
}

TEST_F(DocumentView, DraftInvoiceWithoutNumber)
{
    DocumentDetailParams p = paramsOf(draftInvoice(), "Facture", "invoice");
    Json opened;
    // The lambda holds opened by reference, but the view lives until TearDown, after this local is
    // gone. The click therefore has to happen inside the test body.
    p.onOpenAttachment = [&](const Json& attachment) { opened = attachment; };
    show(std::move(p));
    EXPECT_EQ(labelText("document-hero-kicker"), "Facture");
    // Without a number the title is made of the type label and "brouillon", while the kicker keeps
    // the bare label. The amounts below contain a no-break space before the euro sign, so an
    // ordinary space in the expected text would not match.
    EXPECT_EQ(labelText("document-hero-title"), "Facture brouillon");
    EXPECT_EQ(labelText("document-hero-client"), "Boulangerie Dupont");
    EXPECT_EQ(labelText("document-hero-total"), "121,00\u00a0€");
    EXPECT_EQ(labelText("document-hero-subtotal"), "HT 100,00\u00a0€");
    EXPECT_EQ(kit::byKey<GestionStatusChip>(view->body(), "document-status-pill")->text(), "Brouillon");
    EXPECT_FALSE(key("document-lock-banner"));
    EXPECT_TRUE(key("document-stat-date"));
    EXPECT_FALSE(key("document-stat-due"));
    EXPECT_FALSE(key("document-stat-balance"));
    EXPECT_FALSE(key("document-payment-request"));
    EXPECT_TRUE(shows("Lignes"));
    EXPECT_TRUE(shows("2 kg"));
    // The client: the mobile stands in for the phone, the shipping address equals the billing one.
    EXPECT_TRUE(shows("+32 470 12 34 56"));
    EXPECT_TRUE(shows("Adresse de facturation"));
    EXPECT_TRUE(shows("Rue Haute 12 bte 3\n1000 Bruxelles\nBelgique"));
    EXPECT_FALSE(shows("Adresse de livraison"));
    auto* attachment = kit::byKey<DetailListRow>(view->body(), "document-attachment-row");
    ASSERT_TRUE(attachment);
    EXPECT_TRUE(attachment->isTappable());
    QTest::mouseClick(attachment, Qt::LeftButton, Qt::NoModifier, attachment->rect().center());
    EXPECT_EQ(json::text(opened, "name"), "bon-de-commande.pdf");
}

TEST_F(DocumentView, OverdueInvoiceWithBalance)
{
    // The invoice is built from the pinned time rather than the real one, so its due date stays in
    // the past whenever the test runs. The relations supply the payments, linked documents and
    // e-mails checked further down.
    show(paramsOf(overdueInvoice(Clock::now()), "Facture", "invoice", overdueRelations()));
    EXPECT_EQ(labelText("document-hero-title"), "F2026-0042");
    EXPECT_EQ(labelText("document-lock-text"), "Document verrouillé : envoyé au comptable, il ne peut plus être modifié.");
    QWidget* due = key("document-stat-due");
    ASSERT_TRUE(due);
    EXPECT_TRUE(kit::byText(due, "Échéance dépassée"));
    EXPECT_EQ(toneOf(due), DetailTone::danger);
    QWidget* balance = key("document-stat-balance");
    ASSERT_TRUE(balance);
    EXPECT_TRUE(kit::byText(balance, "Reste à payer"));
    EXPECT_TRUE(kit::byText(balance, "120,00\u00a0€"));
    EXPECT_EQ(toneOf(balance), DetailTone::danger);
    // The cast is unchecked and relies on this key being set on a DetailStatTile. It is needed to
    // reach the value label, whose pixel size must match the large title style.
    EXPECT_EQ(static_cast<DetailStatTile*>(balance)->valueLabel()->font().pixelSize(),
              TiskrelTheme::font(TiskrelTextStyle::titleLarge).pixelSize());

    // Amounts: two rates with VAT (21 % first), the discount, what was paid, the balance box.
    const QStringList amounts = kit::visibleTexts(key("document-amounts"));
    EXPECT_TRUE(amounts.contains("TVA 21 %"));
    // 5,5 % as it is, never merged with another rate it rounds to.
    EXPECT_TRUE(amounts.contains("TVA 5,5 %"));
    EXPECT_FALSE(amounts.contains("TVA 6 %"));
    EXPECT_FALSE(amounts.contains("TVA"));
    // indexOf() gives -1 for a missing text, which would count as coming first. The order is
    // meaningful because both labels were found just above.
    EXPECT_LT(amounts.indexOf("TVA 21 %"), amounts.indexOf("TVA 5,5 %"));
    const QStringList all = texts();
    EXPECT_TRUE(all.contains("− 5,00\u00a0€"));
    EXPECT_TRUE(all.contains("Déjà payé"));
    EXPECT_TRUE(all.contains("− 106,50\u00a0€"));
    EXPECT_EQ(labelText("document-balance-amount"), "120,00\u00a0€");

    // Payment request: the IBAN with its BIC; copying takes the IBAN alone.
    EXPECT_TRUE(all.contains("+++123/4567/89012+++"));
    EXPECT_TRUE(all.contains("BE71 0961 2345 6769 · BIC GKCCBEBB"));
    EXPECT_FALSE(key("document-payment-qr"));
    QToolButton* copy = kit::byKey<QWidget>(view->body(), "document-payment-iban")->findChild<QToolButton*>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toolTip(), "Copier");
    copy->click();
    // The clipboard and the "Copié." notice are polled because neither need be ready when click()
    // returns. The notice is searched from the whole view, not from the body that the other
    // lookups use.
    EXPECT_TRUE(kit::waitUntil([] { return QGuiApplication::clipboard()->text() == "BE71 0961 2345 6769"; }));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(view.get(), "Copié.") != nullptr; }));

    // Payments, linked documents, notes and history (e-mails first).
    EXPECT_TRUE(all.contains("10/02/2026"));
    EXPECT_TRUE(all.contains("Virement · REF-889 · Martin SRL"));
    EXPECT_TRUE(all.contains("Devis D2026-0007"));
    EXPECT_TRUE(all.contains("Facture de · 20/01/2026 · Accepté"));
    // The origin row stands in for a linked document when none is known. Here the relations bring
    // a linked quote, so the row must be absent.
    EXPECT_FALSE(all.contains("Facture d’origine"));
    EXPECT_TRUE(all.contains("Client fidèle : relancer par téléphone."));
    EXPECT_TRUE(all.contains("Textes du document"));
    EXPECT_FALSE(all.contains("Merci pour votre confiance.")); // closed at first
    EXPECT_LT(all.indexOf("Votre facture F2026-0042"), all.indexOf("Émission"));
    EXPECT_TRUE(all.contains("compta@martin.be · 01/02/2026 10:00 · delivered"));
    EXPECT_TRUE(all.contains("Statut : Émis"));
}

// Compares days, not moments. With the clock at 10 March 15:00, a due date of 9 March is overdue
// and one of 10 March is not, although its midnight has passed. Each round shows the invoice
// twice: first with its balance open, then with the balance at zero.
TEST_F(DocumentView, DueDateOfYesterdayMidnightIsOverdueTodayNot)
{
    const QDate today = Clock::now().date();
    for (const auto& [due, overdue] : {std::pair{today.addDays(-1), true}, std::pair{today, false}}) {
        Json invoice = overdueInvoice(Clock::now());
        invoice["due_date"] = due.toString(Qt::ISODate).toStdString();
        show(paramsOf(invoice, "Facture", "invoice"));
        EXPECT_EQ(view->_overdue(), overdue) << due.toString().toStdString();
        EXPECT_EQ(toneOf(key("document-stat-due")), overdue ? DetailTone::danger : DetailTone::secondary);
        EXPECT_EQ(toneOf(key("document-stat-balance")), overdue ? DetailTone::danger : DetailTone::warning);
        invoice["valid_until"] = due.toString(Qt::ISODate).toStdString();
        // A zero balance ends the overdue state even when the due date is past, and the balance
        // tile turns to "Soldée" with the success tone. The validity date does not look at the
        // balance: for 9 March it still reads "Validité dépassée".
        invoice["balance_minor"] = 0;
        show(paramsOf(invoice, "Facture", "invoice"));
        EXPECT_FALSE(view->_overdue());
        EXPECT_TRUE(kit::byText(key("document-stat-validity"), overdue ? "Validité dépassée" : "Validité"));
        EXPECT_TRUE(kit::byText(key("document-stat-balance"), "Soldée"));
        EXPECT_EQ(toneOf(key("document-stat-balance")), DetailTone::success);
    }
}

TEST_F(DocumentView, SignedQuoteAtVersionThree)
{
    show(paramsOf(signedQuote(pngDataUri({560, 240})), "Devis", "invoice"));
    EXPECT_EQ(labelText("document-hero-kicker"), "Devis");
    EXPECT_EQ(labelText("document-hero-title"), "Rénovation de la cuisine");
    auto* version = kit::byKey<docview::Pill>(view->body(), "document-version-pill");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), "Version 3");
    // The typed lookup also checks which widget was chosen. A valid colour gives a Pill with a
    // coloured dot, whereas a malformed one gives a GestionStatusChip under the same key, as the
    // last test shows.
    auto* external = kit::byKey<docview::Pill>(view->body(), "document-external-status");
    ASSERT_TRUE(external);
    EXPECT_EQ(external->dot(), QColor(0x1E, 0x88, 0xE5));
    EXPECT_EQ(kit::byKey<GestionStatusChip>(view->body(), "document-status-pill")->text(), "Accepté");
    EXPECT_TRUE(kit::byText(key("document-stat-quote-type"), "Travaux"));
    EXPECT_TRUE(kit::byText(key("document-stat-validity"), "Validité dépassée"));

    QWidget* card = key("quote-signature-card");
    ASSERT_TRUE(card);
    EXPECT_TRUE(kit::byText(card, "Accepté par le client"));
    EXPECT_TRUE(kit::byText(card, "Claire Dupont"));
    EXPECT_TRUE(kit::byText(card, "04/03/2026 14:05"));
    EXPECT_TRUE(kit::byText(card, "Empreinte SHA-256"));
    EXPECT_FALSE(kit::byText(card, "E-mail")); // empty e-mail left out
    auto* picture = kit::byKey<QLabel>(card, "quote-signature-image");
    ASSERT_TRUE(picture);
    // The 560 × 240 picture is given a frame of half its size in both directions, so its
    // proportions are kept.
    EXPECT_EQ(picture->size(), QSize(280, 120));
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->accessibleName(), "Signature du client");
    EXPECT_TRUE(shows("Remise 12,5 %"));
    EXPECT_TRUE(shows("8 h"));

    // Version 1 shows no pill; no "signed_at" shows no card at all.
    Json plain = signedQuote(QStringLiteral("not a picture"));
    // The version arrives here as text, and "1" must hide the pill just as the number would. The
    // signing date is present but unreadable, which counts as not signed: the card goes even
    // though the document still carries its other signature fields.
    plain["current_version"] = "1";
    plain["signed_at"] = "bientôt";
    show(paramsOf(plain, "Devis", "quote"));
    EXPECT_FALSE(key("document-version-pill"));
    EXPECT_FALSE(key("quote-signature-card"));
}

TEST_F(DocumentView, CancelledAndReturnedOrders)
{
    // The two stops differ in where progress halted: a cancelled order at step 0, a returned one
    // at step 4. Both get the danger tone on the section and a suffix on its heading.
    for (const auto& [status, current, label] : {std::tuple{"cancelled", 0, "Annulée"}, std::tuple{"returned", 4, "Retournée"}}) {
        show(paramsOf(order(status), "Bon de commande", "order"));
        EXPECT_EQ(labelText("document-hero-title"), "WEB-1042");
        EXPECT_EQ(labelText("document-hero-client"), "Sophie Leroy");
        EXPECT_EQ(kit::byKey<docview::Pill>(view->body(), "document-source-pill")->text(), "Boutique en ligne");
        QWidget* section = key("document-order-progress");
        ASSERT_TRUE(section);
        EXPECT_TRUE(kit::byText(section, QStringLiteral("Suivi de la commande · ") + QString::fromUtf8(label)));
        EXPECT_EQ(toneOf(section), DetailTone::danger);
        // The first argument is the step drawn, the second the step reached. In a stopped order
        // the step reached is marked danger, but one already passed, such as 0 when the order got
        // to 4, keeps its success tone.
        EXPECT_EQ(DetailProgress::toneOf(current, current, true), DetailTone::danger);
        EXPECT_EQ(DetailProgress::toneOf(0, 4, true), DetailTone::success);
        auto* grid = kit::byKey<DetailInfoGrid>(section, "document-order-grid");
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->columnsAt(900), 3);
        for (const char* text : {"Paiement", "Remboursée en partie", "Préparation", "packed twice", "Expédition", "Prête au retrait",
                                 "Transporteur", "bpost", "Suivi colis", "3SABCD0123456"})
            EXPECT_TRUE(kit::byText(section, QString::fromUtf8(text))) << text;
        EXPECT_TRUE(kit::byText(key("document-stat-payment"), "Remboursée en partie"));
        EXPECT_EQ(toneOf(key("document-stat-payment")), DetailTone::warning);
    }
    // A tracking number alone makes no grid; a processing order is not stopped.
    Json processing = order("processing");
    // Replaces the whole metadata object, not just one field. The order number goes with it, which
    // is why the title falls from "WEB-1042" to "Bon de commande brouillon" at the end, and the
    // grid has nothing left but the tracking number.
    processing["metadata"] = Json{{"tracking_number", "3S1"}};
    show(paramsOf(processing, "Bon de commande", "order"));
    EXPECT_FALSE(key("document-order-grid"));
    EXPECT_TRUE(kit::byText(key("document-order-progress"), "Suivi de la commande"));
    EXPECT_EQ(toneOf(key("document-order-progress")), DetailTone::primary);
    EXPECT_EQ(labelText("document-hero-title"), "Bon de commande brouillon");
}

TEST_F(DocumentView, CreditNoteWithInvoiceNumber)
{
    DocumentDetailParams p = paramsOf(creditNote(), "Avoir", "invoice");
    show(std::move(p));
    EXPECT_FALSE(key("document-stat-due"));
    EXPECT_FALSE(key("document-payment-request"));
    QWidget* origin = key("document-origin-invoice");
    ASSERT_TRUE(origin);
    EXPECT_TRUE(kit::byText(origin, "Facture F2026-0042"));
    EXPECT_TRUE(kit::byText(origin, "Facture d’origine"));
    // Only the number of the original invoice is known here, with no linked document behind it to
    // open, so the row must not react to taps.
    EXPECT_FALSE(static_cast<DetailListRow*>(origin)->isTappable());
    EXPECT_TRUE(shows("Client non renseigné"));
    EXPECT_TRUE(shows("Aucune ligne."));

    // With a linked document the origin row goes, and a tap opens the link.
    Json opened;
    // Assigning a fresh struct makes p usable again after the earlier std::move. The link has gaps
    // on purpose of the checks below: a null number gives "Facture brouillon", and the date "x" is
    // unreadable, so it drops out of the subtitle without leaving an empty part between the
    // separators. 2420 minor units read as 24,20.
    p = paramsOf(creditNote(), "Avoir", "invoice", json::parse(R"({"linked_documents": [{"id": "f-1", "document_type": "invoice",
        "document_number": null, "document_date": "x", "status": "draft", "total_minor": 2420, "currency": "USD",
        "link_type": "credited_by", "direction": "previous"}]})"));
    p.onOpenLinked = [&](const Json& linked) { opened = linked; };
    show(std::move(p));
    EXPECT_FALSE(key("document-origin-invoice"));
    auto* row = kit::byKey<DetailListRow>(view->body(), "document-linked-row");
    ASSERT_TRUE(row);
    EXPECT_TRUE(kit::byText(row, "Facture brouillon"));
    EXPECT_TRUE(kit::byText(row, "Crédite · Brouillon"));
    EXPECT_TRUE(kit::byText(row, "24,20\u00a0USD"));
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    EXPECT_EQ(json::text(opened, "id"), "f-1");
}

TEST_F(DocumentView, SectionsSubtotalsAndOptions)
{
    const Json document = sectionedDocument();
    // The result maps the id of each subtotal line to the sum gathered since the previous one, in
    // minor units. The default of -1 in the lookups below separates a subtotal that is really 0,
    // such as s0 with nothing before it, from one missing in the map.
    const QHash<QString, qint64> subtotals = DocumentDetailView::_subtotals(doc::list(document, "lines")).value();
    EXPECT_EQ(subtotals.value("s0", -1), 0);
    EXPECT_EQ(subtotals.value("s1", -1), 6101); // 1000 + 6000 − 999 + 100; the true option left out
    EXPECT_EQ(subtotals.value("s2", -1), 0);
    EXPECT_EQ(subtotals.value("s3", -1), 700); // the line of no known section still counts
    // Sums past a whole number either way, before a band or after the last: none.
    for (const char* lines : {R"([{"subtotal_minor":9e18},{"subtotal_minor":9e18},{"id":"s","line_type":"subtotal"}])",
                              R"([{"subtotal_minor":-9e18},{"discount_minor":9e18},{"id":"s","line_type":"subtotal"}])",
                              R"([{"id":"s","line_type":"subtotal"},{"subtotal_minor":9e18},{"subtotal_minor":9e18}])"}) {
        QList<Json> listed;
        for (const Json& line : json::parse(QByteArray(lines)))
            listed << line;
        EXPECT_FALSE(DocumentDetailView::_subtotals(listed).has_value()) << lines;
    }

    show(paramsOf(document, "Pro forma", "proforma"), 1200);
    EXPECT_TRUE(shows("12 lignes"));
    const QStringList all = texts();
    // Unsectioned lines first, then "Gros œuvre"; the empty-titled section has no heading, the empty one none at all.
    EXPECT_LT(all.indexOf("Sans section"), all.indexOf("Gros œuvre"));
    EXPECT_LT(all.indexOf("Gros œuvre"), all.indexOf("Fondations"));
    EXPECT_FALSE(all.contains("Vide"));
    EXPECT_FALSE(all.contains("Ligne perdue"));
    EXPECT_TRUE(all.contains("Option : drainage"));
    EXPECT_TRUE(all.contains("Travaux selon le plan joint."));
    EXPECT_TRUE(all.contains("Sous-total gros œuvre"));
    // These are the sums 6101 and 700 from above, now formatted in the document's currency.
    EXPECT_TRUE(all.contains("61,01\u00a0USD"));
    EXPECT_TRUE(all.contains("7,00\u00a0USD"));
    EXPECT_TRUE(all.contains("1,5 m³"));
    EXPECT_TRUE(all.contains("Désignation"));
    // One rate only: a single VAT row with the document's figure.
    const QStringList amounts = kit::visibleTexts(key("document-amounts"));
    // With several rates the rows carry the rate, as in "TVA 21 %" on the overdue invoice. With
    // one rate the label is plain "TVA".
    EXPECT_TRUE(amounts.contains("TVA"));
    EXPECT_TRUE(amounts.contains("18,90\u00a0USD"));
}

TEST_F(DocumentView, LayoutsSwitchAtTheirWidths)
{
    // Each element is given exactly the width asked: the view is resized until it is.
    const auto give = [&](QWidget* element, int width) {
        for (int round = 0; round < 6 && element->width() != width; ++round) {
            view->resize(view->width() + width - element->width(), view->height());
            kit::settle();
        }
        return element->width();
    };
    show(paramsOf(overdueInvoice(Clock::now()), "Facture", "invoice", overdueRelations()), 1200);
    auto* columns = kit::byKey<DetailColumns>(view->body(), "document-columns");
    // The switch is tested on both sides of its limit: at 979 the side column lies under the main
    // one, at 980 they start at the same height and the side column takes its fixed width.
    ASSERT_EQ(give(columns, 979), 979);
    EXPECT_FALSE(columns->isSideBySide());
    EXPECT_GT(columns->sideColumn()->y(), columns->mainColumn()->y());
    ASSERT_EQ(give(columns, 980), 980);
    EXPECT_TRUE(columns->isSideBySide());
    EXPECT_EQ(columns->sideColumn()->y(), columns->mainColumn()->y());
    EXPECT_EQ(columns->sideColumn()->width(), DocumentDetailView::kSideWidth);

    auto* lines = kit::byKey<GestionWidthSwitch>(view->body(), "document-lines-body");
    // The lines go from compact to table form between 619 and 620. In the compact form quantity,
    // price and rate share one text; in the wide one a header row appears. The header is looked up
    // again after each resize instead of being kept as a pointer.
    ASSERT_EQ(give(lines, 619), 619);
    EXPECT_FALSE(lines->isWide());
    EXPECT_FALSE(kit::byKey(view->body(), "document-lines-header", true));
    EXPECT_TRUE(kit::byText(view->body(), "3 × 50,00\u00a0€ · TVA 21 %"));
    ASSERT_EQ(give(lines, 620), 620);
    EXPECT_TRUE(lines->isWide());
    EXPECT_TRUE(kit::byKey(view->body(), "document-lines-header", true));

    QWidget* hero = key("document-hero");
    QWidget* totals = key("document-hero-totals");
    // The hero's limit applies to its inner width, so its margins and padding are added to the
    // outer width asked for. Between 559 and 560 inside, the totals move from below the title to
    // the right half; the 10 pixels of slack allow for small differences in vertical alignment.
    const int heroMargins = hero->width() - hero->contentsRect().width() + 40; // the card's own padding
    ASSERT_EQ(give(hero, 559 + heroMargins), 559 + heroMargins);
    EXPECT_GT(totals->y(), key("document-hero-title")->y() + 10);
    ASSERT_EQ(give(hero, 560 + heroMargins), 560 + heroMargins);
    EXPECT_LT(totals->y(), key("document-hero-title")->y() + 10);
    EXPECT_GT(totals->x(), hero->width() / 2);

    show(paramsOf(signedQuote(pngDataUri({280, 120})), "Devis", "quote"), 1200);
    QWidget* card = key("quote-signature-card");
    QWidget* picture = key("quote-signature-image");
    const int cardMargins = 32; // 16 on each side
    // With 32 of padding, the card is 671 wide for an inner 639 and 672 for 640. Below the limit
    // the picture sits at the left padding; from it on, its right edge meets the right padding.
    ASSERT_EQ(give(card, 639 + cardMargins), 639 + cardMargins);
    EXPECT_EQ(picture->x(), 16);
    ASSERT_EQ(give(card, 640 + cardMargins), 640 + cardMargins);
    EXPECT_EQ(picture->x() + picture->width(), card->width() - 16);
}

TEST_F(DocumentView, CollapsibleSectionsKeepTheirStateAcrossRebuilds)
{
    // The open and closed states live in this shared object, held by the test's parameters and
    // passed on with every copy. That is what lets them outlast both a rebuild through setParams()
    // and a wholly new view.
    auto states = std::make_shared<DocumentSectionStates>();
    DocumentDetailParams p = paramsOf(overdueInvoice(Clock::now()), "Facture", "invoice");
    p.sectionStates = states;
    p.actions = {DetailAction{QStringLiteral("Modifier"), QStringLiteral("edit"), [] {}}};
    show(p);
    // Looks the section up on every call, so no pointer is carried across a rebuild. The texts
    // start closed and the history open; toggling both makes each differ from its default, and a
    // lost state would be noticed.
    auto section = [&](const char* key) { return kit::byKey<DetailSection>(view->body(), QString::fromLatin1(key)); };
    ASSERT_FALSE(section("document-texts")->isOpen());
    ASSERT_TRUE(section("document-history")->isOpen());
    section("document-texts")->toggle();
    section("document-history")->toggle();
    // Ends on true, so that setting busy to false further down is a real change of the parameters.
    for (const bool busy : {true, false, true}) {
        p.busy = busy;
        view->setParams(p);
        kit::settle();
        EXPECT_EQ(bool(kit::byKey(view->body(), "document-busy-bar")), busy);
        EXPECT_TRUE(section("document-texts")->isOpen()) << busy;
        EXPECT_FALSE(section("document-history")->isOpen()) << busy;
        EXPECT_TRUE(shows("Merci pour votre confiance."));
    }
    // A rebuild leaves the page where the user had scrolled it.
    view->resize(600, 500);
    kit::settle();
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    // A scroll bar clamps its value to its maximum, so the page must be scrollable beyond 300 for
    // the later comparison to mean anything. The view was made small for that reason.
    ASSERT_GT(bar->maximum(), 300);
    bar->setValue(300);
    p.busy = false;
    view->setParams(p);
    kit::settle();
    EXPECT_EQ(bar->value(), 300);

    // A new view handed the page's states opens them the same way.
    show(p);
    EXPECT_TRUE(section("document-texts")->isOpen());
    EXPECT_FALSE(section("document-history")->isOpen());
}

TEST_F(DocumentView, LinkedEmailsBlockComesFromItsMakerAndSkipsTickets)
{
    std::vector<LinkedEmailsRequest> asked;
    // The factory is set globally, not per view, and captures asked by reference. It has to be
    // emptied again before this test returns, or a later page would write into a vector that no
    // longer exists.
    setLinkedEmailsFactory([&](const LinkedEmailsRequest& request, QWidget* parent) {
        asked.push_back(request);
        auto* block = new QLabel(QStringLiteral("bloc des e-mails"), parent);
        block->setObjectName(QStringLiteral("linked-emails"));
        return block;
    });
    int changed = 0;
    DocumentDetailParams p = paramsOf(draftInvoice(), "Facture", "invoice");
    p.onEmailsChanged = [&] { ++changed; };
    show(p);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].targetType, "document");
    EXPECT_EQ(asked[0].targetId, "inv-1");
    EXPECT_EQ(asked[0].title, "E-mails");
    EXPECT_FALSE(asked[0].flat);
    EXPECT_TRUE(asked[0].canCopyAttachments);
    // Runs the callback that the page put into the request, and the count shows that it reaches
    // the page's own onEmailsChanged.
    asked[0].onAttachmentCopied();
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(key("linked-emails"));

    Json ticket = draftInvoice();
    ticket["document_type"] = "ticket";
    show(paramsOf(ticket, "Ticket de caisse", "ticket"));
    Json noId = draftInvoice();
    noId["id"] = nullptr;
    show(paramsOf(noId, "Facture", "invoice"));
    // The count is still 1 after two more pages: neither a ticket nor a document with a null id
    // asked for a block.
    EXPECT_EQ(asked.size(), 1u);
    setLinkedEmailsFactory({});
    show(paramsOf(draftInvoice(), "Facture", "invoice"));
    EXPECT_FALSE(key("linked-emails"));
}

TEST_F(DocumentView, RefreshRunsThePageReloadOnce)
{
    int calls = 0;
    bool release = false;
    DocumentDetailParams p = paramsOf(draftInvoice(), "Facture", "invoice");
    struct Reload {
        // A static coroutine taking a pointer, because parameters are copied into the coroutine
        // frame while a lambda's captures stay in the lambda object. The flag itself is still the
        // test's local, so the task has to finish before the test returns.
        static QCoro::Task<void> run(bool* release)
        {
            while (!*release)
                co_await delay(std::chrono::milliseconds(5));
        }
    };
    p.onRefresh = [&] {
        ++calls;
        return Reload::run(&release);
    };
    show(p);
    view->refreshAction()->trigger();
    // The second trigger comes while the first reload is still waiting on the flag, so it must be
    // ignored: calls stays at 1 and the progress bar stays up until the flag is released.
    view->refreshAction()->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(view->isRefreshing());
    EXPECT_TRUE(kit::byKey(view.get(), "document-refresh-bar", true));
    release = true;
    EXPECT_TRUE(kit::waitUntil([&] { return !view->isRefreshing(); }));
    EXPECT_FALSE(kit::byKey(view.get(), "document-refresh-bar", true));
}

TEST_F(DocumentView, OversizedOrBrokenPicturesLeaveAnEmptyFrame)
{
    // A valid base64 text over the cap: not decoded, the frame stays empty.
    const QString huge = QStringLiteral("data:image/png;base64,") + QString(DocumentDetailView::kMaxPictureText + 4, QLatin1Char('A'));
    Json invoice = overdueInvoice(Clock::now());
    invoice["payment"]["qr_image"] = huge.toStdString();
    show(paramsOf(invoice, "Facture", "invoice"));
    auto* qr = kit::byKey<QLabel>(view->body(), "document-payment-qr");
    ASSERT_TRUE(qr);
    EXPECT_TRUE(qr->pixmap().isNull());
    EXPECT_TRUE(key("document-payment-qr-caption"));

    // Bytes that are not a picture: an empty frame; text that is not base64 or has no comma: neither frame nor caption.
    EXPECT_TRUE(DocumentDetailView::_dataUriPicture(QStringLiteral("data:,") + QString::fromLatin1(QByteArray("not png").toBase64()))
                    ->isNull());
    // The optional tells two cases apart. An engaged but null picture means the text decoded to
    // bytes that are no image, and the frame is drawn empty; nullopt means the text itself was
    // unusable, and no frame is drawn.
    EXPECT_FALSE(DocumentDetailView::_dataUriPicture(QStringLiteral("data:image/png;base64,***")));
    EXPECT_FALSE(DocumentDetailView::_dataUriPicture(QString::fromLatin1(QByteArray("plain").toBase64())));
    // QByteArray's default decoding skips characters outside the base64 alphabet. Here one such
    // character must make the whole text unusable instead.
    EXPECT_FALSE(DocumentDetailView::_decodeBase64(QStringLiteral("QUJD\u00e9")));
    invoice["payment"]["qr_image"] = "iVBORw0KGgo=";
    show(paramsOf(invoice, "Facture", "invoice"));
    EXPECT_FALSE(key("document-payment-qr"));
    EXPECT_FALSE(key("document-payment-qr-caption"));

    // The signature follows the same size cap as the payment code: the card and its frame remain,
    // without a picture.
    Json quote = signedQuote(huge);
    show(paramsOf(quote, "Devis", "quote"));
    auto* signature = kit::byKey<QLabel>(view->body(), "quote-signature-image");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(signature->pixmap().isNull());
}

TEST_F(DocumentView, ExtraSectionsStandAfterThePayments)
{
    DocumentDetailParams p = paramsOf(overdueInvoice(Clock::now()), "Facture", "invoice", overdueRelations());
    // Created without a parent and handed over through the parameters. The view places it in the
    // same column as the payments, and from then on its parent widget deletes it.
    auto* extra = new QLabel(QStringLiteral("carte de la page"));
    extra->setObjectName(QStringLiteral("page-card"));
    p.extraSections = {extra};
    show(p, 1200);
    QWidget* payments = key("document-payments");
    QWidget* card = key("page-card");
    ASSERT_TRUE(payments && card);
    // y() is measured from the parent, so the vertical comparison with the payments needs both
    // widgets to share one.
    EXPECT_EQ(payments->parentWidget(), card->parentWidget());
    EXPECT_GT(card->y(), payments->y());
    EXPECT_LT(card->y(), key("document-internal-note")->y());
}

TEST_F(DocumentView, HeroTitlesPillsAndBannerByKind)
{
    struct Case {
        const char* document;
        const char* typeLabel;
        const char* kicker;
        const char* title;
    };
    // A quote is titled by its trimmed title, and its number, if there is one, moves to the
    // kicker; a blank title leaves the bare type label. An order without a number takes the
    // trimmed order number from its metadata, but a delivery note's own number wins over it. The
    // fourth row has no document_type, so the fallback "order" passed below applies to it.
    const Case cases[] = {
        {R"({"document_type": "quote", "document_number": null, "title": " Terrasse "})", "Devis", "Devis", "Terrasse"},
        {R"({"document_type": "quote", "document_number": null, "title": "  "})", "Devis", "Devis", "Devis"},
        {R"({"document_type": "quote", "document_number": "D-9", "title": "Terrasse"})", "Devis", "D-9", "Terrasse"},
        {R"({"document_number": null, "metadata": {"order_number": " CMD-77 "}})", "Bon de commande", "Bon de commande", "CMD-77"},
        {R"({"document_type": "delivery_note", "document_number": "BL-3", "metadata": {"order_number": "CMD-77"}})", "Bon de livraison",
         "Bon de livraison", "BL-3"},
        {R"({"document_type": "ticket"})", "Ticket de caisse", "Ticket de caisse", "Ticket de caisse brouillon"},
    };
    for (const Case& c : cases) {
        show(paramsOf(json::parse(QByteArray(c.document)), QString::fromUtf8(c.typeLabel), "order"));
        EXPECT_EQ(labelText("document-hero-kicker"), QString::fromUtf8(c.kicker)) << c.document;
        EXPECT_EQ(labelText("document-hero-title"), QString::fromUtf8(c.title)) << c.document;
    }

    // A malformed colour gives the plain chip; a "locked" text is no lock; an order's version and a till's source.
    show(paramsOf(json::parse(R"({"document_type": "order", "status": null, "current_version": 4, "source": "caisse", "locked": "true",
        "lock_message": "ignoré", "external_status_label": "Expédition partielle", "external_status_color": "#12345"})"),
                  "Bon de commande", "order"));
    EXPECT_EQ(kit::byKey<GestionStatusChip>(view->body(), "document-status-pill")->text(), "—");
    auto* external = kit::byKey<GestionStatusChip>(view->body(), "document-external-status");
    ASSERT_TRUE(external);
    EXPECT_EQ(external->text(), "Expédition partielle");
    EXPECT_FALSE(key("document-version-pill"));
    EXPECT_EQ(kit::byKey<docview::Pill>(view->body(), "document-source-pill")->text(), "Caisse");
    EXPECT_FALSE(key("document-lock-banner"));

    // The lock takes effect with the JSON boolean true, unlike the text "true" above, and its own
    // message is shown trimmed in place of the standard sentence. This source gets no pill, unlike
    // "caisse".
    show(paramsOf(json::parse(R"({"status": "to_validate", "locked": true, "lock_message": " Clôture comptable de mars. ",
        "source": "store_daily"})"), "Devis", "quote"));
    EXPECT_EQ(kit::byKey<GestionStatusChip>(view->body(), "document-status-pill")->text(), "À valider");
    EXPECT_EQ(labelText("document-lock-text"), "Clôture comptable de mars.");
    EXPECT_FALSE(key("document-source-pill"));
}
