// Amounts and quantities as typed or received: the kit's exact decimals,
// the till's amount fields, the stock and purchasing quantity readers, and
// the arithmetic that follows them.
#include "fuzz_target.h"

#include "caisse/features/shifts/shift_format.h"
#include "core/utils/checked_number.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/widgets/quantity_text.h"
#include "gestion/purchases/purchase_rules.h"

#include <cmath>
#include <cstring>

// Results cast to void are dropped, so those calls can show a fault here only by crashing. The
// properties a result must keep are stated through fuzzCheck.
TISKREL_FUZZ_TARGET(money)
{
    FuzzBytes input(data, size);
    // Numbers are taken from the input before texts, so reordering these reads changes what an
    // existing input means.
    const qint64 cents = input.number();
    const qint64 other = input.number();
    const qint64 whole = input.number();
    const QString typed = input.text();
    const QString second = input.text();

    const std::optional<exact::Decimal> decimal = exact::Decimal::read(typed);
    if (decimal && decimal->isValid()) {
        const auto again = exact::Decimal::read(decimal->text());
        // The presence test comes first because dereferencing an empty optional is undefined.
        fuzzCheck(again && *again == *decimal, "a decimal's text reads back as the same number");
        (void)decimal->rounded(2);
        (void)decimal->exactly(2);
        (void)decimal->toDouble();
        (void)(*decimal * *decimal);
        (void)(*decimal + *decimal);
        (void)decimal->dividedBy(*decimal, 2);
        exact::FractionSum sum;
        sum.add(*decimal, *decimal, exact::Decimal::of(whole));
        (void)sum.rounded();
        (void)exact::times(cents, *decimal);
        (void)exact::percentOf(cents, *decimal);
        (void)exact::lessPercent(cents, *decimal);
        (void)exact::withVat(cents, *decimal);
        (void)exact::withoutVat(cents, *decimal);
    }
    const auto typedDecimal = exact::Decimal::readTyped(typed);
    // Both cases of the letter count: neither "1e3" nor "1E3" may read as a typed number.
    fuzzCheck(!typedDecimal || !typed.contains(u'e', Qt::CaseInsensitive), "a typed number has no exponent");
    const auto rounded = exact::readCents(typed);
    const auto refused = exact::readCents(typed, exact::Excess::refuse);
    // The check goes one way. Refusing excess may give nothing where the default reading gives a
    // value, but when both give one they must agree.
    fuzzCheck(!refused || (rounded && *rounded == *refused), "an exact reading is also the rounded one");
    // Text that is not JSON is wrapped as a JSON string, so the readers below get a value for
    // every input.
    const Json received = json::tryParse(second.toUtf8()).value_or(Json(second.toStdString()));
    (void)exact::centsOfJson(received);
    (void)exact::wholeCentsOfJson(received);
    (void)exact::Decimal::fromJson(received);

    (void)exact::timesThousandths(cents, other);
    (void)exact::basisPointsOf(cents, other);
    (void)exact::share(cents, other, whole);
    double quantity = 0;
    // The bits are copied, not converted, which reaches NaN, infinities and subnormals: other = 1
    // becomes about 4.9e-324, not 1.0.
    std::memcpy(&quantity, &other, sizeof quantity);
    (void)exact::times(cents, quantity);
    (void)exact::Decimal::ofDouble(quantity);
    (void)checked::rounded(quantity);
    (void)checked::truncated(quantity);

    const auto tillAmount = typed::read(typed, QStringLiteral("Montant"), typed::amountRules()).scaled(2);
    // The upper bound is in hundredths: 999999999900 stands for 9999999999.00.
    fuzzCheck(!tillAmount || (*tillAmount >= 0 && *tillAmount <= 999999999900), "a typed amount stays in range");
    (void)formatMinor(cents);

    const auto stock = readStockQuantity(typed);
    fuzzCheck(!stock || std::isfinite(*stock), "a stock quantity is finite");
    (void)stockQuantityText(received);
    (void)stockQuantityText(quantity);
    (void)purchase::numberOf(typed);
    (void)purchase::quantityText(received);
    (void)purchase::quantityOf(received);
    (void)purchase::priceFromMinor(received);
    (void)purchase::decimalText(quantity);
    (void)purchase::totalCents({{typed, second}, {second, typed}});
    return 0;
}
