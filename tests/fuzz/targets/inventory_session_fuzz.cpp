// The barcode inventory in progress, as read back from its file after a
// restart or a crash.
#include "fuzz_target.h"

#include "core/utils/exceptions.h"
#include "stock/services/inventory_scan_session.h"

TISKREL_FUZZ_TARGET(inventory_session)
{
    const auto stored = json::tryParse(fuzzBytes(data, size));
    if (!stored)
        return 0;
    try {
        const auto session = InventoryScanSession::fromJson(*stored);
        if (!session)
            return 0;
        const Json written = session->toJson();
        const auto again = InventoryScanSession::fromJson(written);
        fuzzCheck(again && again->toJson() == written, "a saved inventory reads back as written");
    } catch (const Exception&) {
    }
    return 0;
}
