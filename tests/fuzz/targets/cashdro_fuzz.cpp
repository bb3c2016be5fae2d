// The CashDro web service's replies as the till reads them.
#include "fuzz_target.h"

#include "caisse/features/cash_machine/cashdro/cashdro_models.h"
#include "core/utils/exceptions.h"

TISKREL_FUZZ_TARGET(cashdro)
{
    FuzzBytes input(data, size);
    const uint8_t mode = input.byte();
    const qint64 holding = input.number();
    const auto reply = json::tryParse(input.rest());
    if (!reply)
        return 0;
    try {
        // The amount is taken from the input even when an even mode passes none, so the reply
        // starts at the same place for both modes.
        const CashdroReply read = CashdroReply::from(*reply, (mode & 1) ? std::optional<qint64>(holding) : std::nullopt);
        (void)mapCashdroState(read);
        (void)toCashMachineReply(read);
        (void)cashdroErrorMessage(read.code);
        ensureOk(read);
    } catch (const Exception&) {
    }
    // Guarded apart from the block above, so the levels are read even when from or ensureOk has
    // thrown.
    try {
        (void)cashdroLevels(*reply);
    } catch (const Exception&) {
    }
    (void)cashdro::_decodeData(*reply);
    (void)cashdro::_toInt(*reply);
    (void)cashdro::_toId(*reply);
    return 0;
}
