/*
 * Runs the card that edits one document line, as a user would: it finds the card's fields by key,
 * types or chooses in them, then compares the draft and what the widgets show. The card is given a
 * pointer to a LineDraft and writes edits into it, so the draft has to be declared before the card
 * and outlive it. After an edit the card calls onChanged, and its owner answers with refresh,
 * which brings the tax choices and the amount up to date. The last test looks at geometry and
 * drawn pixels, in the light and dark schemes.
 */
#include "gestion/document_editor_form.h"
#include "gestion/widgets/document_line_card.h"
#include "core/ui/theme.h"
#include "core/widgets/workspace.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each rate is parsed as JSON first, so the quoted ones arrive as text. A value that reads as a
// number is rounded to a whole percent, which turns 20.6 into 21 %, and spaces around it are
// ignored. A text with a decimal comma does not read as a number and is shown as it came, with the
// percent sign added.
TEST(DocumentLineCard, RateLabels)
{
    struct Case {
        const char* rate;
        const char* label;
    } cases[] = {{"21", "21 %"}, {R"("21.00")", "21 %"}, {"20.6", "21 %"}, {R"(" 6 ")", "6 %"}, {R"("21,0")", "21,0 %"}};
    for (const Case& c : cases)
        EXPECT_EQ(DocumentLineCard::rateLabel(Json::parse(c.rate)), QString::fromUtf8(c.label)) << c.rate;
    // A count of the types on offer, so adding or removing one means changing it here too.
    EXPECT_EQ(DocumentLineCard::types().size(), 9);
}

// One reason is enough to open the options: a discount other than zero, the option flag, or a
// section. An empty discount counts as zero and leaves them closed.
TEST(DocumentLineCard, OptionsStartOpenForOptionsDiscountsAndSections)
{
    struct Case {
        const char* discount;
        bool option;
        bool sectioned;
        bool open;
    } cases[] = {{"0", false, false, false}, {"", false, false, false}, {"5", false, false, true},
                 {"0", true, false, true},   {"0", false, true, true}};
    for (const Case& c : cases) {
        docedit::LineDraft draft = docedit::LineDraft::make(QStringLiteral("x"), 1.0);
        draft.discount = QString::fromUtf8(c.discount);
        if (c.option)
            draft.data["metadata"] = {{"is_option", true}};
        // Index 0 is the first section and counts as being in one. The index is optional, so a
        // test for a nonzero value would miss this case.
        if (c.sectioned)
            draft.sectionIndex = 0;
        // The draft is complete before the card is built, and refresh is not called, so the open
        // state comes from the draft alone.
        DocumentLineCard card(&draft);
        card.show();
        EXPECT_EQ(card.optionsOpen(), c.open) << c.discount << c.option << c.sectioned;
    }
}

// The owner's refresh runs inside the key event that caused it. If it built the fields anew, the
// caret would jump, the focus would be lost and the price pointer held below would dangle.
TEST(DocumentLineCard, TypingKeepsFocusAndCaretWhileTotalsFollow)
{
    DocumentEditorForm form(GestionNewDocument::invoice, std::nullopt, QDateTime::currentDateTime());
    form.setTaxRules({Json::parse(R"({"id":"r21","rate":21})")});
    // A new form already holds one line, which makes index 0 valid here.
    form.lines[0].description = QStringLiteral("Pose");
    DocumentLineCard card(&form.lines[0]);
    int changes = 0;
    // Plays the part of the owner: it counts the edits and refreshes the card at once, with the
    // rules worked out for this line.
    card.onChanged = [&] {
        ++changes;
        card.refresh(form.taxRulesFor(form.lines[0]), form.sections, std::nullopt, false);
    };
    card.refresh(form.taxRules, form.sections, std::nullopt, false);
    card.resize(1000, 200);
    card.show();
    kit::settle();
    auto* price = kit::byKey<QLineEdit>(&card, QStringLiteral("line-price"));
    ASSERT_NE(price, nullptr);
    price->setFocus();
    QTest::keyClicks(price, QStringLiteral("12,5"));
    EXPECT_EQ(form.lines[0].price, QStringLiteral("12,5"));
    // One call for each of the four typed characters, the comma included.
    EXPECT_EQ(changes, 4);
    // The same pointer as before the typing shows that the field was kept and not replaced.
    EXPECT_EQ(kit::byKey<QLineEdit>(&card, QStringLiteral("line-price")), price);
    // Focus is demanded only where the application has a focus window, because a platform that
    // does not activate windows reports none.
    EXPECT_TRUE(price->hasFocus() || !QApplication::focusWindow());
    EXPECT_EQ(price->cursorPosition(), 4);
    // The space before the euro sign is a no-break space, so a plain one would fail the
    // comparison.
    EXPECT_EQ(kit::byKey<QLabel>(&card, QStringLiteral("line-amount"))->text(), QStringLiteral("12,50\u00a0€"));
    EXPECT_EQ(kit::byKey<QComboBox>(&card, QStringLiteral("line-tax"))->currentText(), QStringLiteral("21 %"));

    // The unit is stored without a redraw.
    auto* unit = kit::byKey<QLineEdit>(&card, QStringLiteral("line-unit"));
    QTest::keyClicks(unit, QStringLiteral("m²"));
    // Two more characters were typed, yet the count stays at 4: the unit has no effect on the
    // amounts.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(form.lines[0].data["unit"], "m²");

    auto* option = kit::byKey<QCheckBox>(&card, QStringLiteral("line-option"));
    // Setting the box from code emits toggled but not clicked, so the card has to listen for the
    // change of state.
    option->setChecked(true);
    EXPECT_TRUE(form.lines[0].isOption());
    EXPECT_EQ(form.lines[0].toPayload(0)["metadata"].dump(), R"({"is_option":true})");
}

// Changing to a layout type sets the price to 0, so a hidden amount cannot remain in the draft.
// Subtotal and page break also replace a blank description with their label, and a single space
// counts as blank. Title and text leave the description as it is, and labour, which is priced,
// keeps the 9.
TEST(DocumentLineCard, TypeChangeRules)
{
    struct Case {
        const char* type;
        const char* description;
        const char* price;
        const char* expectedDescription;
        const char* expectedPrice;
    } cases[] = {{"subtotal", " ", "9", "Sous-total", "0"},      {"page_break", "", "9", "Saut de page", "0"},
                 {"title", "", "9", "", "0"},                    {"title", "Lot", "9", "Lot", "0"},
                 {"text", "", "9", "", "0"},                     {"labour", "", "9", "", "9"}};
    for (const Case& c : cases) {
        docedit::LineDraft draft = docedit::LineDraft::make(QString::fromUtf8(c.description), std::nullopt);
        draft.price = QString::fromUtf8(c.price);
        DocumentLineCard card(&draft);
        card.show();
        card.chooseType(QString::fromUtf8(c.type));
        EXPECT_EQ(draft.type(), QString::fromUtf8(c.type));
        EXPECT_EQ(draft.description, QString::fromUtf8(c.expectedDescription)) << c.type;
        EXPECT_EQ(draft.price, QString::fromUtf8(c.expectedPrice)) << c.type;
        // The comparison works both ways: a layout line must have no price field, and a priced
        // line must have one.
        EXPECT_EQ(kit::byKey<QLineEdit>(&card, QStringLiteral("line-price"), true) == nullptr, draft.isLayout());
    }
}

// The labels above the fields, the options' button and its first choice, on
// the editor's form card in both schemes and at both layouts.
TEST(DocumentLineCard, FieldsAreLabelledAndTheOptionsReadInEachScheme)
{
    for (const bool dark : {false, true}) {
        for (const int width : {1000, 420}) {
            SCOPED_TRACE(::testing::Message() << (dark ? "dark " : "light ") << width);
            // Applied before the widgets are created, so they are built and drawn in the scheme
            // under test.
            TiskrelTheme::apply(dark);
            docedit::LineDraft draft = docedit::LineDraft::make(QStringLiteral("Pose"), 1.0);
            draft.data["line_type"] = "labour";
            // A nonzero discount makes the card open its options, which the wait below and the
            // later look at the type choice depend on.
            draft.discount = QStringLiteral("5");
            // The card goes into the surface and the surface into the window. The window is
            // declared after the draft and so is destroyed first, which keeps the card's pointer
            // to the draft valid.
            auto* card = new DocumentLineCard(&draft);
            card->refresh({Json::parse(R"({"id":"r21","rate":21})")}, {}, std::nullopt, true);
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            auto* surface = new TiskrelFormCard(card);
            column->addWidget(surface);
            window.resize(width + 60, 500);
            window.show();
            ASSERT_TRUE(kit::waitUntil([&] { return card->width() > 0 && card->optionsOpen(); }));
            kit::settle();

            for (const auto& [key, label] : {std::pair{"line-description", "Description"}, std::pair{"line-quantity", "Qté"},
                                             std::pair{"line-unit", "Unité"}, std::pair{"line-price", "Prix HT"}, std::pair{"line-tax", "TVA"}}) {
                QWidget* field = kit::byKey(card, QString::fromLatin1(key));
                ASSERT_TRUE(field) << key;
                QLabel* shown = nullptr;
                // Hidden labels with the same text are passed over, so what gets measured is the
                // label a user sees.
                for (QLabel* candidate : card->findChildren<QLabel*>())
                    if (candidate->text() == QString::fromUtf8(label) && candidate->isVisible())
                        shown = candidate;
                ASSERT_TRUE(shown) << label;
                const QRect labelRect = kit::rectIn(card, shown);
                const QRect fieldRect = kit::rectIn(card, field);
                // QRect's bottom is the last row inside the rectangle, so a label that ends right
                // where its field begins is one less than the field's top.
                EXPECT_LE(labelRect.bottom(), fieldRect.top()) << label;
                // For a field starting at 100, the label may start at 104 at the latest and must
                // reach 100 or beyond, which puts it over the start of its own field.
                EXPECT_TRUE(labelRect.left() <= fieldRect.left() + 4 && labelRect.right() >= fieldRect.left()) << label;
            }

            auto* toggle = kit::byKey<QPushButton>(card, QStringLiteral("line-options-toggle"));
            ASSERT_TRUE(toggle);
            EXPECT_EQ(toggle->property("tkVariant").toString(), "text");
            // Drawn on the card's own ground, its label readable there.
            const QColor ground = kit::drawnColorAt(surface, {surface->width() / 2, 6});
            const QRect button = kit::rectIn(surface, toggle);
            // Two pixels in from the left edge, clear of the text, the button must show the card's
            // ground, so a filled background fails here.
            EXPECT_EQ(kit::drawnColorAt(surface, {button.left() + 2, button.center().y()}), ground) << ground.name().toStdString();
            // More than 20 pixels have to differ from the ground, which a label drawn in the
            // ground's own colour would not manage in either scheme.
            EXPECT_GT(kit::pixelsStandingOut(surface, button, ground), 20);
            // Its frame is drawn over nothing: the options follow below it.
            EXPECT_LE(kit::rectIn(card, toggle).bottom(), kit::rectIn(card, kit::byKey(card, QStringLiteral("line-type"))).top());

            auto* type = kit::byKey<QComboBox>(card, QStringLiteral("line-type"));
            ASSERT_TRUE(type);
            EXPECT_EQ(type->currentText(), QStringLiteral("Main-d’œuvre"));
            // Asks the style for the part of the box left to the text, without the arrow, so a
            // name cut off by the arrow is caught. initFrom supplies the size and state that the
            // style computes from.
            QStyleOptionComboBox option;
            option.initFrom(type);
            option.editable = false;
            option.currentText = type->currentText();
            const QRect text = type->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, type);
            EXPECT_GE(text.width(), type->fontMetrics().horizontalAdvance(type->currentText())) << type->width();
            EXPECT_GE(type->width(), 150);
        }
    }
    // The theme is shared by the whole process, so the light scheme is put back for the tests that
    // follow.
    TiskrelTheme::apply(false);
}

} // namespace
