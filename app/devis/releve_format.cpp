/*
 * Turns raw survey JSON into the short texts that pages show. The small helpers in the namespace
 * absorb wrong or absent shapes, and the two functions after it chain them to walk nested objects
 * without checking each level.
 */
#include "devis/releve_format.h"

#include "core/utils/money.h"

#include <QStringList>

namespace releve {

// The order matters: stepLabel falls back on the first entry, so an unknown status reads
// "Brouillon terrain".
const QList<Step>& steps()
{
    static const QList<Step> all{{QStringLiteral("field_draft"), QStringLiteral("Brouillon terrain")},
                                 {QStringLiteral("office_review"), QStringLiteral("À préparer")},
                                 {QStringLiteral("ready_for_pricing"), QStringLiteral("Prêt à chiffrer")},
                                 {QStringLiteral("quote_created"), QStringLiteral("Devis créé")}};
    return all;
}

QString stepLabel(const QString& value)
{
    for (const Step& step : steps())
        if (step.value == value)
            return step.label;
    return steps().front().label;
}

Json _map(const Json& value) { return value.is_object() ? value : Json::object(); }

QList<Json> _maps(const Json& value) { return json::objects(value); }

QString _translated(const Json& value)
{
    if (!value.is_object())
        return json::textOf(value).trimmed();
    // Any French value that isn't null wins, even a blank one; otherwise the object's first entry
    // is used.
    const Json& french = json::at(value, "fr");
    if (!french.is_null())
        return json::textOf(french).trimmed();
    return value.empty() ? QString() : json::textOf(value.begin().value()).trimmed();
}

// Whole numbers print without decimals, others with two: 3 gives "3", 2.5 gives "2,50". Unreadable
// text counts as 0.
QString _quantity(const Json& value)
{
    const std::optional<exact::Decimal> read = exact::Decimal::read(json::textOf(value));
    const exact::Decimal number = read.value_or(exact::Decimal::of(0));
    if (const std::optional<qint64> whole = number.exactly(0))
        return QString::number(*whole);
    const qint64 hundredths = number.rounded(2).value_or(0);
    // The sign is written separately because -50 / 100 is 0 in integers and would lose it: -0.5
    // gives "-0,50".
    const qint64 absolute = hundredths < 0 ? -hundredths : hundredths;
    return (hundredths < 0 ? QStringLiteral("-") : QString()) + QString::number(absolute / 100) + u','
        + QStringLiteral("%1").arg(absolute % 100, 2, 10, QChar(u'0'));
}

QString _documentNumber(const Json& survey) { return json::textOf(json::at(_map(json::at(survey, "document")), "document_number")); }

} // namespace releve

QString releveClientName(const Json& survey)
{
    const Json client = releve::_map(json::at(releve::_map(json::at(survey, "document")), "client_snapshot"));
    // The first key with a name that isn't blank wins, in this order.
    for (const char* key : {"display_name", "name", "company_name", "nom"})
        if (const QString name = json::textOf(json::at(client, key)).trimmed(); !name.isEmpty())
            return name;
    return {};
}

QString releveTypeName(const Json& survey)
{
    const Json type = releve::_map(json::at(survey, "type"));
    QStringList parts;
    for (const QString& part : {releve::_translated(json::at(releve::_map(json::at(type, "trade")), "name")),
                                releve::_translated(json::at(type, "name"))})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" › "));
}
