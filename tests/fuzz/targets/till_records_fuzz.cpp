// The till's stored records as read back from its SQLite file: cart
// payloads, catalog rows and cash-machine operations. What the till wrote
// reads back as it was written.
#include "fuzz_target.h"

#include "caisse/services/storage/cash_transaction.h"
#include "caisse/services/sales/cart.h"
#include "caisse/services/sales/product.h"
#include "core/utils/exceptions.h"

namespace {

// Reading what was written, then writing it again, gives the same record.
template <typename Record>
void readsBack(const Json& stored, const char* what)
{
    try {
        const Json written = Record::fromJson(stored).toJson();
        fuzzCheck(Record::fromJson(written).toJson() == written, what);
    } catch (const Exception&) {
    }
}

} // namespace

TISKREL_FUZZ_TARGET(till_records)
{
    FuzzBytes input(data, size);
    const uint8_t kind = input.byte();
    const auto stored = json::tryParse(input.rest());
    if (!stored)
        return 0;
    switch (kind % 4) {
    case 0:
        readsBack<Cart>(*stored, "a stored cart reads back as written");
        break;
    case 1:
        readsBack<CartLine>(*stored, "a stored cart line reads back as written");
        break;
    case 2:
        readsBack<Product>(*stored, "a catalog row reads back as written");
        break;
    default:
        readsBack<CashTransaction>(*stored, "a cash operation reads back as written");
        break;
    }
    return 0;
}
