/*
 * Reads and writes the loyalty block of a receipt with its vouchers, and words the balance and
 * stamp card lines. Each voucher converts itself, and the block gathers them into one list.
 * Counters that are absent count as zero, which lines() takes as nothing earned or no stamp card.
 */
#include "caisse/services/printing/ticket_loyalty.h"

#include "caisse/services/json_fields.h"

using namespace caisse_json;

TicketLoyaltyReward TicketLoyaltyReward::fromJson(const Json& object)
{
    requireObject(object, "rewards");
    TicketLoyaltyReward reward;
    reward.code = optionalText(object, "code").value_or(QString());
    // The default here matches the member's initial value in the header; change both together.
    reward.label = optionalText(object, "label").value_or(QStringLiteral("Bon fidélité"));
    reward.amountMinor = optionalTruncated(object, "amount_minor").value_or(0);
    reward.validUntil = optionalText(object, "valid_until");
    reward.qr = TicketPortalQr::fromJsonIfObject(object, "qr");
    return reward;
}

Json TicketLoyaltyReward::toJson() const
{
    Json object = Json::object();
    object["code"] = json::str(code);
    object["label"] = json::str(label);
    object["amount_minor"] = amountMinor;
    object["valid_until"] = ticketTextOrNull(validUntil);
    // A missing code is written as null, which fromJsonIfObject reads back as none because null is
    // not an object.
    object["qr"] = qr ? qr->toJson() : Json(nullptr);
    return object;
}

QStringList TicketLoyalty::lines() const
{
    QStringList result;
    // Without points earned, only the balance is shown. A balance of 120 gives "Solde : 120
    // points"; with 5 earned it gives "+5 points · solde 120 points".
    if (earnedPoints <= 0)
        result.append(QStringLiteral("Solde : %1 points").arg(points));
    else
        result.append(QStringLiteral("+%1 points · solde %2 points").arg(earnedPoints).arg(points));
    // Zero required stamps means no card, so a stamps count alone prints nothing.
    if (stampsRequired > 0)
        result.append(QStringLiteral("Carte à tampons : %1 / %2").arg(stamps).arg(stampsRequired));
    return result;
}

TicketLoyalty TicketLoyalty::fromJson(const Json& object)
{
    requireObject(object, "loyalty");
    TicketLoyalty loyalty;
    loyalty.points = optionalTruncated(object, "points").value_or(0);
    loyalty.earnedPoints = optionalTruncated(object, "earned_points").value_or(0);
    loyalty.stamps = optionalTruncated(object, "stamps").value_or(0);
    loyalty.stampsRequired = optionalTruncated(object, "stamps_required").value_or(0);
    loyalty.stampAdded = optionalBool(object, "stamp_added").value_or(false);
    loyalty.rewards = recordsAt<TicketLoyaltyReward>(object, "rewards");
    return loyalty;
}

Json TicketLoyalty::toJson() const
{
    Json object = Json::object();
    object["points"] = points;
    object["earned_points"] = earnedPoints;
    object["stamps"] = stamps;
    object["stamps_required"] = stampsRequired;
    object["stamp_added"] = stampAdded;
    Json list = Json::array();
    for (const TicketLoyaltyReward& reward : rewards)
        list.push_back(reward.toJson());
    object["rewards"] = list;
    return object;
}
