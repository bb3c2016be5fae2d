/*
 * Turns the loosely typed JSON of a statistics answer into numbers, lists and display dates. The
 * lenient readers put 0, an empty object or an empty list in place of a wrong kind. The strict
 * ones let null and the expected kind through to the lenient reader and throw on the rest.
 */
#include "stats/sources/stats_readers.h"

#include "core/utils/exceptions.h"

#include <QRegularExpression>

namespace stats_read {

QString unexpectedAnswer() { return QStringLiteral("Réponse inattendue du serveur."); }

QString text(const Json& value) { return json::textOf(value); }

double number(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    static const QRegularExpression numeric(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString written = text(value).trimmed();
    if (!value.is_string() || !numeric.match(written).hasMatch())
        return 0;
    bool ok = false;
    const double parsed = written.toDouble(&ok);
    return ok ? parsed : 0;
}

Json object(const Json& value) { return value.is_object() ? value : Json::object(); }

QList<Json> elements(const Json& value)
{
    QList<Json> all;
    if (value.is_array())
        for (const Json& element : value)
            all.append(element);
    return all;
}

Json strictObject(const Json& value)
{
    if (!value.is_null() && !value.is_object())
        throw FormatException(unexpectedAnswer());
    return object(value);
}

QList<Json> strictElements(const Json& value)
{
    if (!value.is_null() && !value.is_array())
        throw FormatException(unexpectedAnswer());
    return elements(value);
}

QList<Json> strictObjects(const Json& value)
{
    // Called for its throw alone.
    strictElements(value);
    return json::objects(value);
}

QString isoDay(const QDateTime& day) { return day.date().toString(QStringLiteral("yyyy-MM-dd")); }

QString dateCell(const Json& value)
{
    const QString written = text(value).trimmed();
    QDate day = QDate::fromString(written.left(10), QStringLiteral("yyyy-MM-dd"));
    // A longer text must parse whole and is moved to local time first, so "2024-03-05T23:30:00Z"
    // reads 06/03/2024 at UTC+1.
    if (written.size() > 10) {
        const QDateTime at = QDateTime::fromString(written, Qt::ISODateWithMs);
        day = at.isValid() ? at.toLocalTime().date() : QDate();
    }
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("—");
}

} // namespace stats_read
