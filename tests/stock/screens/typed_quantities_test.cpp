// Every quantity reader of the stock screens against one table of typed
// texts: what it reads, or the French refusal that names its field.
#include "stock/screens/damaged_goods_declare_sheet.h"
#include "stock/screens/inventory_scan_page.h"
#include "stock/screens/quick_stock_editor.h"
#include "stock/screens/stock_adjustment_sheet.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row per reading function: name marks failures in the trace, and label is the French field
// name that must open the refusal.
struct Reader {
    const char* name;
    QString label;
    // One signature for plain functions and for lambdas that fix the mode and stock of
    // readAdjustmentQuantity.
    std::function<typed::Reading(const QString&)> read;
};

} // namespace

TEST(StockTypedQuantities, EveryReaderReadsOrRefusesAlike)
{
    // The stock of 5 given to the "count" and "add" modes is no ceiling: the same rows expect 12
    // and 1234.5 to be read. Only "remove" is held to it, in the second test.
    const QList<Reader> readers{
        {"adjustment count", QStringLiteral("Quantité physique comptée"), [](const QString& t) { return readAdjustmentQuantity(t, "count", 5); }},
        {"adjustment add", QStringLiteral("Quantité à ajouter"), [](const QString& t) { return readAdjustmentQuantity(t, "add", 5); }},
        {"quick editor", QStringLiteral("Stock physique"), &readQuickStockQuantity},
        {"damaged goods", QStringLiteral("Quantité"), &readDamagedQuantity},
        {"inventory count", QStringLiteral("Quantité comptée"), &readCountedQuantity},
    };
    // The value read as machine text, or the refusal after "<label> : ".
    const struct {
        // UTF-8, since some rows hold no-break spaces or the U+2212 minus sign. It must be decoded
        // with fromUtf8.
        const char* typed;
        // Set exactly one of read and refusal in a row: a null read sends the loop to the refusal
        // branch.
        const char* read;
        const char* refusal;
    } cases[] = {
        {"12", "12", nullptr},
        {"12,5", "12.5", nullptr},
        {"12.5", "12.5", nullptr},
        {" 0 ", "0", nullptr},
        {"2,125", "2.125", nullptr},
        {"1 234,5", "1234.5", nullptr},
        {"1\u00a0234", "1234", nullptr},
        {"1\u202f234,005", "1234.005", nullptr},
        {"+3", "3", nullptr},
        {"1,2345", nullptr, "au plus 3 décimales."},
        {"-1", nullptr, "nombre positif attendu."},
        {"\u22122,5", nullptr, "nombre positif attendu."},
        {"1e3", nullptr, "nombre attendu."},
        {"2E1", nullptr, "nombre attendu."},
        {"inf", nullptr, "nombre attendu."},
        {"nan", nullptr, "nombre attendu."},
        {"3 pièces", nullptr, "nombre attendu."},
        {"12 34", nullptr, "nombre attendu."},
        {"1.2.3", nullptr, "nombre attendu."},
        {"0x10", nullptr, "nombre attendu."},
        {"douze", nullptr, "nombre attendu."},
        {"12345678901234567890", nullptr, "nombre attendu."},
    };
    // Each row runs against all five readers, so a row added here must hold for every one. A rule
    // of a single field belongs in the second test.
    for (const Reader& reader : readers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(reader.name) + " « " + c.typed + " »");
            const typed::Reading reading = reader.read(QString::fromUtf8(c.typed));
            if (c.read) {
                // These two assertions stop the test before value() is dereferenced. The second is
                // needed too, because a reading can lack both value and refusal, like the blank
                // quick editor below.
                ASSERT_TRUE(reading.ok()) << reading.refusal().toStdString();
                ASSERT_TRUE(reading.value());
                // Compared as text, so grouping, comma and sign must be gone: "1 234,5" gives
                // "1234.5" and "+3" gives "3".
                EXPECT_EQ(reading.value()->text(), QString::fromUtf8(c.read));
            } else {
                EXPECT_FALSE(reading.value());
                EXPECT_EQ(reading.refusal(), reader.label + QStringLiteral(" : ") + QString::fromUtf8(c.refusal));
            }
        }
    }
}

TEST(StockTypedQuantities, EachReaderKeepsItsOwnBounds)
{
    // A withdrawal takes at most what the depot holds, named in French.
    EXPECT_EQ(readAdjustmentQuantity("5", "remove", 5).value()->text(), "5");
    // 5,001 has three decimals, so it passes the precision rule and fails on the bound alone.
    EXPECT_EQ(readAdjustmentQuantity("5,001", "remove", 5).refusal(), "Quantité à retirer : au plus 5.");
    // The limit is written the French way in the message: 2.25 becomes "2,25".
    EXPECT_EQ(readAdjustmentQuantity("2,5", "remove", 2.25).refusal(), "Quantité à retirer : au plus 2,25.");
    // The form is judged before the bound: as a number 1e3 would also exceed 5, yet the refusal
    // asks for a number.
    EXPECT_EQ(readAdjustmentQuantity("1e3", "remove", 5).refusal(), "Quantité à retirer : nombre attendu.");
    // An emptied quick editor has no value, and no refusal; the other fields ask for a number.
    EXPECT_TRUE(readQuickStockQuantity("  ").isEmpty());
    EXPECT_EQ(readDamagedQuantity("").refusal(), "Quantité : nombre attendu.");
    EXPECT_EQ(readCountedQuantity("").refusal(), "Quantité comptée : nombre attendu.");
    EXPECT_EQ(readAdjustmentQuantity("", "count", 5).refusal(), "Quantité physique comptée : nombre attendu.");
}
