/*
 * Turns the server's status words, colours and figures into what the webshop screens show. The
 * functions keep no state besides constant tables built on first use, and they answer missing or
 * unreadable input with a fallback instead of an error. Percentages and delays share
 * webshopOneDecimal, whose empty result becomes a dash.
 */
#include "webshop/services/webshop_vocabulary.h"

#include "core/utils/figures.h"
#include "core/utils/money.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>

namespace {

// value with one decimal, rounded half away from zero, "," as the point.
std::optional<QString> webshopOneDecimal(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const std::optional<exact::Decimal> number = exact::Decimal::fromJson(value);
    // A value that is no decimal, or that cannot be rounded to one place, is treated like null.
    if (!number || !number->rounded(1))
        return std::nullopt;
    return figures::fixed(*number, 1);
}

} // namespace

namespace webshop {

QString internalStatusLabel(const QString& word)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("imported"), QStringLiteral("À préparer")},
        {QStringLiteral("on_hold"), QStringLiteral("En attente")},
        {QStringLiteral("picking"), QStringLiteral("En préparation")},
        {QStringLiteral("picking_completed"), QStringLiteral("Préparée")},
        {QStringLiteral("packed"), QStringLiteral("Emballée")},
        {QStringLiteral("shipped"), QStringLiteral("Expédiée")},
        {QStringLiteral("blocked"), QStringLiteral("Bloquée")},
        {QStringLiteral("cancelled"), QStringLiteral("Annulée")},
    };
    // The lookup is exact, without trimming or a change of case, so "Packed" gets the fallback
    // while "packed" gives "Emballée".
    return labels.value(word, QStringLiteral("Statut non renseigné"));
}

QString orderStatusLabel(const Json& order)
{
    const QString label = json::text(json::at(order, "status_presentation"), "label").trimmed();
    // A label of blanks counts as missing: with "  " and the internal word "packed" the result is
    // "Emballée".
    if (!label.isEmpty())
        return label;
    const Json& internal = json::at(order, "status_internal");
    return internalStatusLabel(internal.is_string() ? json::textOf(internal) : QString());
}

std::optional<QRgb> orderStatusRgb(const Json& order)
{
    const Json& color = json::at(json::at(order, "status_presentation"), "color");
    if (!color.is_string())
        return std::nullopt;
    // QColor also reads names such as "red" and short forms such as "#f00"; the pattern keeps
    // these out.
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString text = json::textOf(color);
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QColor(text).rgb();
}

QString savStatusLabel(const QString& word)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("open"), QStringLiteral("Décision à prendre")},
        {QStringLiteral("submitted"), QStringLiteral("Réclamation à examiner")},
        {QStringLiteral("awaiting_form"), QStringLiteral("Formulaire envoyé")},
        {QStringLiteral("awaiting_return"), QStringLiteral("Retour attendu")},
        {QStringLiteral("awaiting_customer"), QStringLiteral("En attente de la cliente")},
        {QStringLiteral("decided"), QStringLiteral("À régler")},
        {QStringLiteral("resolved"), QStringLiteral("Réglé")},
        {QStringLiteral("refused"), QStringLiteral("Refusé")},
        {QStringLiteral("cancelled"), QStringLiteral("Annulé")},
    };
    // No word at all reads as the orders' table does; a word of the
    // server's that the table does not know yet is shown as it came.
    if (word.trimmed().isEmpty())
        return QStringLiteral("Statut non renseigné");
    // Trimming serves the empty test alone: " open" is not found in the table and comes back with
    // its blank.
    return labels.value(word, word);
}

QString _savMoney(const Json& cents)
{
    // Cents that cannot be read show as a zero amount, not as the dash used for percentages and
    // delays.
    return figures::money(exact::wholeCentsOfJson(cents).value_or(0));
}

QString _savPercent(const Json& value)
{
    const std::optional<QString> text = webshopOneDecimal(value);
    // The value is already in percent and is not scaled: 12.34 gives "12,3 %".
    return text ? figures::withUnit(*text, QStringLiteral("%")) : QStringLiteral("—");
}

QString _savDelay(const Json& value)
{
    const std::optional<QString> text = webshopOneDecimal(value);
    return text ? figures::withUnit(*text, QStringLiteral("j")) : QStringLiteral("—");
}

qint64 wholeQuantity(const Json& value)
{
    if (value.is_null() || value.is_boolean())
        return 0;
    bool ok = false;
    // Base 10 is fixed, so "010" counts 10. A minus sign is accepted, and a number too large for
    // qint64 fails and counts 0.
    const qint64 number = json::textOf(value).trimmed().toLongLong(&ok, 10);
    return ok ? number : 0;
}

} // namespace webshop
