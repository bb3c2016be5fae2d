/*
 * Holds the arithmetic of an order line: its first quantity, price, bounds, step and messages,
 * with the reading and writing of quantities and the earliest order day. Persons and weight lines
 * take their bounds from the product's own persons and weight fields, piece lines from its order
 * minimum and multiple. A line does not enforce its bounds: problem and validOrderQuantity give
 * the caller what it needs to do so.
 */
#include "caisse/quick_order/quick_order_lines.h"

#include "caisse/quick_order/quick_order_texts.h"
#include "core/utils/clock.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"

#include <QStringList>

#include <cmath>

namespace {

// isPersons spells out the same literal in the header, so both must change together.
const QString kPersonsMode = QStringLiteral("persons");
const QString kWeightMode = QStringLiteral("weight");

QDateTime localMidnight(const QDate& date) { return QDateTime(date, QTime(0, 0)); }

} // namespace

QuickOrderLine QuickOrderLine::added(const Product& product, bool applyRules, std::optional<double> quantity,
                                     std::optional<QString> saleMode)
{
    QuickOrderLine line;
    line.product = product;
    line.applyRules = applyRules;
    // An explicit mode wins, even an empty one, which makes a piece line. By default a product not
    // sold by the piece starts by weight; persons come only through the argument.
    line.saleMode = saleMode ? *saleMode : (product.saleMode == QStringLiteral("piece") ? QString() : kWeightMode);
    // A given quantity is taken as it is, without a check against the bounds.
    if (quantity)
        line.quantity = *quantity;
    else if (line.saleMode == kPersonsMode)
        line.quantity = double(product.personsMin.value_or(1));
    else if (line.saleMode == kWeightMode)
        line.quantity = product.weightMinKg.value_or(1.0);
    else
        line.quantity = applyRules ? validOrderQuantity(product, 1) : 1.0;
    return line;
}

QString QuickOrderLine::unit() const
{
    // Persons are tested before weight here and in the methods below, because isWeight is true for
    // any sale mode that is not empty, persons included. The other way round, a persons line would
    // be labelled and priced by the kilo.
    if (isPersons())
        return QStringLiteral("pers.");
    return isWeight() ? QStringLiteral("kg") : QString();
}

qint64 QuickOrderLine::unitMinor() const
{
    if (isPersons())
        return product.pricePerPersonTtcMinor().value_or(product.unitTtcMinor);
    if (isWeight())
        return product.pricePerKgTtcMinor().value_or(product.unitTtcMinor);
    return product.unitTtcMinor;
}

std::optional<double> QuickOrderLine::estimatedWeightKg() const
{
    // 4 persons at 250 g give 4 * 250 / 1000 = 1 kg; a product without grams per person gives 0.
    if (isPersons())
        return quantity * double(product.gramsPerPerson.value_or(0)) / 1000.0;
    if (isWeight())
        return quantity;
    return std::nullopt;
}

double QuickOrderLine::minimum() const
{
    // Persons and weight minimums hold whatever applyRules says. A weight line without one gets 0,
    // which rule and problem read as no minimum.
    if (isPersons())
        return double(product.personsMin.value_or(1));
    if (isWeight())
        return product.weightMinKg.value_or(0.0);
    return applyRules ? product.orderMinQuantity.value_or(0.0) : 0.0;
}

std::optional<double> QuickOrderLine::maximum() const
{
    if (isPersons())
        return product.personsMax ? std::optional<double>(double(*product.personsMax)) : std::nullopt;
    if (isWeight())
        return product.weightMaxKg;
    return std::nullopt;
}

double QuickOrderLine::step() const
{
    if (isPersons())
        return 1.0;
    if (isWeight())
        return 0.1;
    return applyRules && product.orderMultiple ? *product.orderMultiple : 1.0;
}

QString QuickOrderLine::rule() const
{
    QStringList parts;
    // Persons lines come through here too: from 2 to 10 persons at 250 g reads "min. 2 pers. ·
    // max. 10 pers. · 250 g/pers.".
    if (isWeight()) {
        if (minimum() > 0)
            parts << QStringLiteral("min. ") + quantityLabel(minimum()) + u' ' + unit();
        if (const std::optional<double> most = maximum())
            parts << QStringLiteral("max. ") + quantityLabel(*most) + u' ' + unit();
        if (product.gramsPerPerson)
            parts << QString::number(*product.gramsPerPerson) + QStringLiteral(" g/pers.");
    } else if (applyRules) {
        if (product.orderMultiple)
            parts << QStringLiteral("par ") + quantityLabel(*product.orderMultiple);
        if (product.orderMinQuantity)
            parts << QStringLiteral("min. ") + quantityLabel(*product.orderMinQuantity);
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> QuickOrderLine::problem() const
{
    if (!isWeight())
        return std::nullopt;
    // Written as a negation so that NaN is refused as well.
    if (!(quantity > 0))
        return QStringLiteral("Indiquez une quantité supérieure à zéro.");
    if (isPersons() && std::abs(quantity - std::round(quantity)) > kWholePersonsTolerance)
        return QStringLiteral("Indiquez un nombre entier de personnes.");
    const double least = minimum();
    // The slack absorbs binary rounding: 0.7 + 0.1 falls just under 0.8 and must still meet a
    // minimum of 0.8.
    if (least > 0 && quantity + kOrderBoundTolerance < least)
        return QStringLiteral("Minimum ") + quantityLabel(least) + u' ' + unit() + QStringLiteral(" par ligne.");
    if (const std::optional<double> most = maximum(); most && quantity - kOrderBoundTolerance > *most)
        return QStringLiteral("Maximum ") + quantityLabel(*most) + u' ' + unit()
               + QStringLiteral(" par ligne. Ajoutez une seconde ligne au-delà.");
    return std::nullopt;
}

double validOrderQuantity(const Product& product, double quantity)
{
    double q = quantity;
    const double least = product.orderMinQuantity.value_or(0.0);
    if (q < least)
        q = least;
    if (product.orderMultiple && *product.orderMultiple > 0) {
        const double multiple = *product.orderMultiple;
        // With a minimum of 6 and a multiple of 4, a quantity of 1 becomes 6, then ceil(1.5) * 4 =
        // 8. The slack keeps a quotient a hair above 3 at 3 instead of lifting it to 4.
        q = std::ceil(q / multiple - kOrderBoundTolerance) * multiple;
    }
    return exact::roundedDouble(q, 3);
}

QDateTime earliestOrderDate(qint64 leadHours)
{
    const QDateTime moment = Clock::now().addSecs(leadHours * 3600);
    const QDateTime midnight = localMidnight(moment.date());
    // Monday 10:00 plus 24 hours is Tuesday 10:00, and the first whole day after that is
    // Wednesday. A moment that falls exactly on midnight keeps its own day.
    if (midnight == moment)
        return midnight;
    return localMidnight(moment.date().addDays(1));
}

std::optional<QString> orderLateReason(const Product& product, const std::optional<QDateTime>& day, qint64 defaultLeadHours)
{
    // A lead time on the product replaces the default even when it is 0, and 0 lifts the limit.
    const qint64 lead = product.orderLeadTimeHours.value_or(defaultLeadHours);
    if (!day || lead <= 0)
        return std::nullopt;
    const QDateTime earliest = earliestOrderDate(lead);
    // Only the date of the wanted day counts; its time is dropped before comparing.
    if (localMidnight(day->date()) < earliest)
        return QStringLiteral("Pas avant le ") + compactDate(earliest);
    return std::nullopt;
}

typed::Reading readOrderQuantity(const QString& text, const QString& label, bool mayBeEmpty)
{
    const typed::Reading reading = typed::read(text, label, {.negative = false, .required = !mayBeEmpty});
    // An accepted empty field has no value, so it passes this test and is returned as empty.
    if (reading.value() && reading.value()->isZero())
        return typed::Reading::refused(QStringLiteral("Indiquez une quantité supérieure à zéro."));
    return reading;
}

QString quantityLabel(double value)
{
    // Order quantities have at most three decimals (grams of a kilo).
    return figures::number(value, 3);
}

QString _percentLabel(double value) { return figures::number(value, 2); }

QString compactDate(const QDateTime& day)
{
    const QDate date = day.date();
    return orderWeekdayShortName(date.dayOfWeek()) + u' ' + QString::number(date.day()) + u' ' + orderMonthShortName(date.month());
}
