/*
 * Drives DocumentEditorForm directly, with no page or server, along the path a draft takes: fields
 * are filled as typed text, refusal() names the first problem or nothing, and body() turns the
 * same fields into the JSON to send. A form starts either empty or from a stored document, and the
 * two give different bodies. Bodies are compared as exact bytes, so key order and number form (5
 * against 5.0) count as much as the values. The closing test passes the form's totals to the
 * widget that shows them.
 */
#include "gestion/document_editor_form.h"

#include <gtest/gtest.h>

namespace {

// Fixed, so that derived dates can be written out: 30 days after 10 March 2026 is 9 April 2026,
// the valid_until of the create body below.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 30));

Json storedQuote()
{
    // The snapshot's uuid differs from client_uuid, the note has outer spaces, one section is a
    // bare string, and the line names its section by id 2. The update test shows what becomes of
    // each: c1 replaces old, the spaces go, the string is dropped, and the line gets section index
    // 1.
    return Json::parse(R"({
        "id": 12, "current_version": 4, "client_uuid": "c1",
        "client_snapshot": {"display_name": "Dupont", "uuid": "old"},
        "customer_note": " Merci ", "global_discount_rate": 5, "global_discount_fixed_minor": 1250,
        "title": "Salle de bain", "document_date": "2026-02-01", "valid_until": null, "quote_type_id": 3,
        "metadata": null, "shipping_address_snapshot": {"city": "Liège"},
        "sections": [{"id": 1, "title": "Lot A"}, "skip", {"id": 2, "title": "Lot B"}],
        "lines": [{"id": 100, "line_type": "product", "description": "Carrelage", "quantity": 2,
                   "unit_price_minor": 1000, "discount_rate": 0, "tax_rule_uuid": "r21", "section_id": 2}]
    })");
}

TEST(DocumentEditorForm, NewDocumentOpensWithOneEmptyLineAndRefusesInOrder)
{
    DocumentEditorForm form(GestionNewDocument::invoice, std::nullopt, kNow);
    ASSERT_EQ(form.lines.size(), 1);
    EXPECT_EQ(form.dueDate, kNow.addDays(30));
    EXPECT_EQ(form.globalRate, QStringLiteral("0"));
    // The starting line and the proposed due date do not count as changes.
    EXPECT_FALSE(form.dirty());
    EXPECT_EQ(form.refusal(), QStringLiteral("Choisis un client."));
    form.clientSnapshot = Json{{"uuid", "c1"}};
    EXPECT_EQ(form.refusal(), QStringLiteral("Ajoute au moins une ligne avec une description et un prix."));
    // An empty rate is not read as 0, and an unreadable number is reported ahead of the missing
    // line.
    form.globalRate.clear();
    EXPECT_EQ(form.refusal(), QStringLiteral("Remise globale (%) : nombre attendu."));
    // Exponents are refused as such: 1e1 would be 10, well inside the range.
    form.globalRate = QStringLiteral("1e1");
    EXPECT_EQ(form.refusal(), QStringLiteral("Remise globale (%) : nombre attendu."));
    form.globalRate = QStringLiteral("101");
    EXPECT_EQ(form.refusal(), QStringLiteral("Vérifiez les remises globales."));
    // The rate is still 101, yet the half-filled line is named first; the range of the discounts
    // comes after the lines.
    form.lines[0].description = QStringLiteral("Pose");
    EXPECT_EQ(form.refusal(), QStringLiteral("Complétez la description, la quantité et le prix de chaque ligne commencée."));
    form.lines[0].price = QStringLiteral("1e1");
    EXPECT_EQ(form.refusal(), QStringLiteral("Prix HT : nombre attendu."));
    form.lines[0].price = QStringLiteral("10");
    form.globalRate = QStringLiteral("100");
    EXPECT_FALSE(form.refusal().has_value());
    form.addLine(); // an empty free line is dropped silently
    EXPECT_FALSE(form.refusal().has_value());
    // body() leaves out the blank line that refusal() let pass. The two must agree on what counts
    // as blank, or an empty line would be sent.
    EXPECT_EQ(form.body()["lines"].size(), 1u);
    EXPECT_FALSE(DocumentEditorForm(GestionNewDocument::order, std::nullopt, kNow).dueDate.has_value());
}

TEST(DocumentEditorForm, GlobalDiscountBounds)
{
    // The last two columns are read for accepted rows only; "" and 0 merely fill the refused ones.
    // sentRate is text because it is compared with the dumped JSON: 100 must go out as 100, not
    // 100.0.
    struct Case {
        const char* rate;
        const char* fixed;
        bool refused;
        const char* sentRate;
        // In cents, a half rounding up: 0,005 is 0.5 cent and sends 1; 1 000,005 loses its space,
        // makes 100000.5 cents and sends 100001. That last discount is far above the single line
        // of 10,00 and still accepted, so refusal() does not weigh the discount against the lines.
        qint64 sentFixed;
    } cases[] = {{"100", "0", false, "100", 0},    {"100,5", "0", true, "", 0}, {"12,5", "12,50", false, "12.5", 1250},
                 {"-1", "0", true, "", 0},         {"0", "", true, "", 0},      {"0", "-2", true, "", 0},
                 {"inf", "0", true, "", 0},        {"0", "1e400", true, "", 0}, {"7", "0,005", false, "7", 1},
                 {"1e1", "0", true, "", 0},        {"0", "2E2", true, "", 0},   {"5", "1 000,005", false, "5", 100001},
                 {"0", "-0,005", true, "", 0}};
    for (const Case& c : cases) {
        DocumentEditorForm form(GestionNewDocument::quote, std::nullopt, kNow);
        // With a client and a complete line, the discounts are the only thing left to refuse.
        form.clientSnapshot = Json{{"id", 9}};
        form.lines[0].description = QStringLiteral("Pose");
        form.lines[0].price = QStringLiteral("10");
        form.globalRate = QString::fromUtf8(c.rate);
        form.globalFixed = QString::fromUtf8(c.fixed);
        SCOPED_TRACE(std::string(c.rate) + " / " + c.fixed);
        EXPECT_EQ(form.refusal().has_value(), c.refused);
        if (!c.refused) {
            const Json body = form.body();
            EXPECT_EQ(body["global_discount_rate"].dump(), c.sentRate);
            EXPECT_EQ(body["global_discount_fixed_minor"].get<qint64>(), c.sentFixed);
        }
    }
}

TEST(DocumentEditorForm, CreateBodyKeysInOrder)
{
    DocumentEditorForm form(GestionNewDocument::quote, std::nullopt, kNow);
    // Without a uuid the numeric id serves as client_uuid, as the text "9", while the snapshot
    // goes out unchanged.
    form.clientSnapshot = Json{{"id", 9}, {"display_name", "Dupont"}};
    form.customerNote = QStringLiteral("  Merci  ");
    // The free texts are held by position; index 1 is the one sent as introduction.
    form.texts[1] = QStringLiteral(" Intro ");
    form.addSection();
    form.lines[0].description = QStringLiteral("Pose");
    form.lines[0].price = QStringLiteral("10,5");
    // This is a position in form.sections, not an id. A new section has no id yet, so the line is
    // tied to it by section_position alone.
    form.lines[0].sectionIndex = 0;
    EXPECT_TRUE(form.dirty());
    // What is unset is not treated alike: a quote type not chosen is sent as null, but a line
    // without a tax rule has no tax_rule_uuid key at all.
    EXPECT_EQ(json::dump(form.body()),
              QByteArray(R"({"client_uuid":"9","client_snapshot":{"id":9,"display_name":"Dupont"},)"
                         R"("document_date":"2026-03-10","valid_until":"2026-04-09","quote_type_id":null,)"
                         R"("customer_note":"Merci","global_discount_rate":0,"global_discount_fixed_minor":0,)"
                         R"("title":"","introduction":"Intro","internal_note":"","conclusion":"","legal_mentions":"",)"
                         R"("sections":[{"title":"Nouvelle section","position":0}],)"
                         R"("lines":[{"section_position":0,"line_type":"service","description":"Pose","quantity":1.0,)"
                         R"("unit_price_minor":1050,"discount_rate":0.0,"position":0}]})"));
}

TEST(DocumentEditorForm, UpdateBodyEchoesVersionAndStoredSnapshots)
{
    DocumentEditorForm form(GestionNewDocument::quote, storedQuote(), kNow);
    // A document read from storage is dirty before any edit, which is why the page asks before
    // leaving it.
    EXPECT_TRUE(form.dirty());
    EXPECT_EQ(form.globalFixed, QStringLiteral("12,50"));
    EXPECT_EQ(form.globalRate, QStringLiteral("5"));
    EXPECT_FALSE(form.dueDate.has_value()); // the 30 days do not survive a read
    EXPECT_EQ(form.quoteTypeId, QStringLiteral("3"));
    ASSERT_EQ(form.sections.size(), 2);
    EXPECT_EQ(form.lines.at(0).sectionIndex, 1);
    EXPECT_EQ(form.documentId(), QStringLiteral("12"));
    ASSERT_FALSE(form.refusal().has_value());
    // The empty valid_until is left out rather than sent as null, whereas the stored null metadata
    // is echoed. The numeric quote type 3 comes back as the text "3".
    const QByteArray expected(
        R"({"expected_version":4,"client_uuid":"c1","client_snapshot":{"display_name":"Dupont","uuid":"c1"},)"
        R"("document_date":"2026-02-01","quote_type_id":"3","customer_note":"Merci","global_discount_rate":5,)"
        R"("global_discount_fixed_minor":1250,"title":"Salle de bain","introduction":"","internal_note":"",)"
        R"("conclusion":"","legal_mentions":"","metadata":null,"shipping_address_snapshot":{"city":"Liège"},)"
        R"("sections":[{"id":1,"title":"Lot A","position":0},{"id":2,"title":"Lot B","position":1}],)"
        R"("lines":[{"id":100,"line_type":"product","description":"Carrelage","quantity":2.0,"unit_price_minor":1000,)"
        R"("discount_rate":0.0,"tax_rule_uuid":"r21","section_id":2,"section_position":1,"position":0}]})");
    EXPECT_EQ(json::dump(form.body()), expected);
    // A refused save changes nothing: the next one sends the same version.
    EXPECT_EQ(json::dump(form.body()), expected);

    // A stored null reads as zero, shown with its two decimals.
    Json none = storedQuote();
    none["global_discount_fixed_minor"] = nullptr;
    EXPECT_EQ(DocumentEditorForm(GestionNewDocument::quote, none, kNow).globalFixed, QStringLiteral("0,00"));
}

TEST(DocumentEditorForm, DocumentWithoutClientAsksForOne)
{
    Json stored = storedQuote();
    stored["client_uuid"] = nullptr;
    stored["client_snapshot"] = nullptr;
    DocumentEditorForm form(GestionNewDocument::invoice, stored, kNow);
    EXPECT_EQ(form.refusal(), QStringLiteral("Choisis un client."));
}

TEST(DocumentEditorForm, SectionsRenumberAndSwap)
{
    DocumentEditorForm form(GestionNewDocument::quote, std::nullopt, kNow);
    for (int i = 0; i < 3; ++i)
        form.addSection();
    form.lines[0].sectionIndex = 0;
    for (int i = 1; i < 4; ++i) {
        form.addLine();
        if (i < 3)
            form.lines[i].sectionIndex = i;
    }
    const auto indexes = [](const DocumentEditorForm& f) {
        QStringList out;
        for (const docedit::LineDraft& line : f.lines)
            out << (line.sectionIndex ? QString::number(*line.sectionIndex) : QStringLiteral("-"));
        return out.join(u',');
    };

    // Moves are tried on a copy, so that the removal below starts from the untouched order.
    DocumentEditorForm moved = form;
    moved.sections[0]["title"] = "A";
    // Only the sections swap; the lines stay where they are and have their index rewritten, so
    // each remains in its own section.
    moved.moveSection(1, -1);
    EXPECT_EQ(moved.sections[1]["title"], "A");
    EXPECT_EQ(indexes(moved), QStringLiteral("1,0,2,-"));
    moved.moveSection(0, -1); // nothing above the first
    EXPECT_EQ(indexes(moved), QStringLiteral("1,0,2,-"));

    // The line of the removed section stays in the document without a section, and index 2 drops
    // to 1. Left at 2, it would point past the two sections that remain.
    form.removeSection(1);
    EXPECT_EQ(form.sections.size(), 2);
    EXPECT_EQ(indexes(form), QStringLiteral("0,-,1,-"));
}

TEST(DocumentEditorForm, ReorderAndDefaultRules)
{
    DocumentEditorForm form(GestionNewDocument::invoice, std::nullopt, kNow);
    form.lines[0].description = QStringLiteral("a");
    form.addLine(QStringLiteral("b"));
    form.addLayout(QStringLiteral("subtotal"));
    // The 21 % rule becomes the default although it is listed second, and lines that already exist
    // receive it.
    form.setTaxRules({Json::parse(R"({"id":"r6","rate":6})"), Json::parse(R"({"id":"r21","rate":21})")});
    EXPECT_EQ(form.lines[0].taxRuleId, QStringLiteral("r21"));
    EXPECT_FALSE(form.lines[2].taxRuleId.has_value()); // a layout line has stored fields
    EXPECT_EQ(form.lines[2].description, QStringLiteral("Sous-total"));
    // The target is an insertion point counted before the line is taken out: moving 0 to 2 puts
    // "a" at index 1, after "b". Going up nothing shifts, so the target is the final index.
    form.reorder(0, 2); // the menu's "down": (i, i + 2)
    EXPECT_EQ(form.lines[1].description, QStringLiteral("a"));
    form.reorder(1, 0); // "up": (i, i - 1)
    EXPECT_EQ(form.lines[0].description, QStringLiteral("a"));
    form.addLine(QStringLiteral("c"));
    EXPECT_EQ(form.lines.last().taxRuleId, QStringLiteral("r21"));
}

} // namespace

#include "gestion/widgets/document_totals_block.h"

TEST(DocumentTotalsBlock, ShowsTheFormTotalsInPlace)
{
    DocumentEditorForm form(GestionNewDocument::invoice, std::nullopt, kNow);
    form.setTaxRules({Json::parse(R"({"id":"r21","rate":21})")});
    form.lines[0].description = QStringLiteral("Pose");
    form.lines[0].price = QStringLiteral("100");
    form.globalRate = QStringLiteral("10");
    form.globalFixed = QStringLiteral("20");
    DocumentTotalsBlock block;
    EXPECT_EQ(block.objectName(), QStringLiteral("document-totals"));
    QLabel* incl = block.findChild<QLabel*>(QStringLiteral("document-totals-incl"));
    ASSERT_NE(incl, nullptr);
    // The rate comes off first, then the fixed amount: 100 - 10 % = 90, and 90 - 20 = 70; the
    // other order would give 72. VAT is taken on what is left: 21 % of 70 is 14,70, which makes
    // 84,70.
    block.setTotals(form.totals());
    EXPECT_EQ(block.exclText(), QStringLiteral("70,00\u00a0€"));
    EXPECT_EQ(block.vatText(), QStringLiteral("14,70\u00a0€"));
    EXPECT_EQ(incl->text(), QStringLiteral("84,70\u00a0€"));
    // The label is the same object as before, so setTotals() rewrites its text instead of
    // rebuilding it.
    EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("document-totals-incl")), incl);
    EXPECT_EQ(form.saveBarText(), QStringLiteral("Brouillon · 84,70\u00a0€ TVAC"));
}
