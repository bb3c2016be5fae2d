// The statistics and webshop answers, read by the screens' own readers: the
// reports of each statistics source, the figures' formats, and the words,
// amounts and quantities of orders and after-sales cases.
#include "fuzz_target.h"

#include "core/utils/exceptions.h"
#include "stats/sources/api_stats_source.h"
#include "stats/sources/gestion_stats_source.h"
#include "stats/sources/order_report_stats_source.h"
#include "stats/sources/rh_stats_source.h"
#include "stats/sources/stats_readers.h"
#include "webshop/services/webshop_vocabulary.h"

namespace {

// Runs one report reader and then the cell readers on the same answer. The calls between the two
// try blocks are unguarded, so an exception from formatStatsValue or dateCell, for instance,
// escapes the target and counts as a finding.
void readStats(const Json& answer, uint8_t mode, const QString& word)
{
    try {
        switch (mode % 4) {
        case 0:
            (void)ApiStatsSource::reportOf(answer);
            break;
        case 1:
            (void)GestionStatsSource::reportOf(answer);
            break;
        case 2:
            (void)OrderReportStatsSource::reportOf(answer, word);
            break;
        // The earlier period comes from the answer's own "previous" member, so one input feeds
        // both arguments.
        default:
            (void)RhStatsSource::reportOf(answer, json::at(answer, "previous"));
            break;
        }
    } catch (const Exception&) {
    }
    (void)formatStatsValue(stats_read::number(answer), word);
    (void)stats_read::dateCell(answer);
    (void)stats_read::text(answer);
    (void)json::objects(answer);
    // A throw from strictObjects skips strictObject for this input.
    try {
        (void)stats_read::strictObjects(answer);
        (void)stats_read::strictObject(answer);
    } catch (const Exception&) {
    }
}

void readWebshop(const Json& answer, const QString& word)
{
    (void)webshop::orderStatusLabel(answer);
    (void)webshop::orderStatusRgb(answer);
    (void)webshop::internalStatusLabel(word);
    (void)webshop::savStatusLabel(word);
    // The word is not used here: the amount is made from the JSON value alone, whatever its type,
    // and must not show "null" or "nan" to the user.
    const QString money = webshop::_savMoney(answer);
    fuzzCheck(!money.contains(QLatin1String("null")) && !money.contains(QLatin1String("nan")), "an amount is a number");
    (void)webshop::_savPercent(answer);
    (void)webshop::_savDelay(answer);
    (void)webshop::wholeQuantity(answer);
    // An object also has its members tried one by one, so {"a":1,"b":null} exercises both readers
    // with a number and a null.
    if (answer.is_object())
        for (auto it = answer.begin(); it != answer.end(); ++it) {
            (void)webshop::_savMoney(it.value());
            (void)webshop::wholeQuantity(it.value());
        }
}

} // namespace

TISKREL_FUZZ_TARGET(answers)
{
    FuzzBytes input(data, size);
    const uint8_t mode = input.byte();
    const QString word = input.text();
    const auto answer = json::tryParse(input.rest());
    if (!answer)
        return 0;
    // The top bit chooses the family and the low two bits the statistics source: 0x81 goes to the
    // webshop, 0x06 to case 2, the order report.
    if (mode & 0x80)
        readWebshop(*answer, word);
    else
        readStats(*answer, mode, word);
    return 0;
}
