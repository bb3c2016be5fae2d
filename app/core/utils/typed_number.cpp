#include "core/utils/typed_number.h"

namespace typed {

namespace {

bool isGroupSpace(QChar c) { return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F); }
// Only ASCII digits, since they are copied unchanged into the machine text; QChar::isDigit would
// also let in those of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

enum class Shape { number, negative, notNumber };

// The typed text as machine text ("-1234.5"), or why it is not a number.
Shape machineText(QStringView text, QString& out)
{
    qsizetype at = 0;
    const qsizetype end = text.size();
    out.clear();
    bool minus = false;
    // Both the hyphen and the typographic minus are written as "-", the form the decimal reader is
    // given; a plus is skipped.
    if (at < end && (text[at] == u'-' || text[at] == QChar(0x2212))) {
        minus = true;
        ++at;
    } else if (at < end && text[at] == u'+') {
        ++at;
    }
    if (minus)
        out.append(u'-');
    // Whole part: digits, grouped by threes after the first group when a
    // space separates them ("1 234 567"); "12 34" is no number.
    int group = 0;
    int digits = 0;
    bool grouped = false;
    while (at < end) {
        const QChar c = text[at];
        if (isDigit(c)) {
            out.append(c);
            ++group;
            ++digits;
            ++at;
            // After a space a group holds exactly three digits, so "1 2345" is refused at its
            // fourth.
            if (grouped && group > 3)
                return Shape::notNumber;
        } else if (isGroupSpace(c) && group > 0 && at + 1 < end && isDigit(text[at + 1])) {
            // Checks the group that this space closes: the first may have one to three digits,
            // later ones exactly three. "1234 567" and "1 23 456" both stop here.
            if ((grouped && group != 3) || (!grouped && group > 3))
                return Shape::notNumber;
            grouped = true;
            group = 0;
            ++at;
        } else {
            break;
        }
    }
    // The last group has no space after it to trigger the check above, so "12 34" is caught here.
    if (grouped && group != 3)
        return Shape::notNumber;
    if (at < end && (text[at] == u',' || text[at] == u'.')) {
        out.append(u'.');
        ++at;
        while (at < end && isDigit(text[at])) {
            out.append(text[at]);
            ++digits;
            ++at;
        }
    }
    // Anything left over refuses the whole text: "1e3" stops at the "e", "20 j" at the space,
    // "1,234 5" at the space after the decimals. The digit count covers both sides of the mark, so
    // "-" or "," alone is refused while ",5" passes.
    if (at != end || digits == 0)
        return Shape::notNumber;
    return minus ? Shape::negative : Shape::number;
}

QString decimalsRefusal(const QString& label, int decimals)
{
    if (decimals <= 0)
        return QStringLiteral("%1 : nombre entier attendu.").arg(label);
    return QStringLiteral("%1 : au plus %2 décimale%3.").arg(label).arg(decimals).arg(decimals > 1 ? QStringLiteral("s") : QString());
}

} // namespace

std::optional<double> Reading::toDouble() const
{
    if (!_value)
        return std::nullopt;
    return _value->toDouble();
}

std::optional<Json> Reading::json() const
{
    if (!_value)
        return std::nullopt;
    // The nearest double, kept only when its shortest text is the decimal again.
    const double near = _value->toDouble();
    // Turning the double back into a decimal shows whether digits were lost on the way; if the two
    // differ, there is no JSON value.
    const std::optional<exact::Decimal> back = exact::Decimal::ofDouble(near);
    if (!back || *back != *_value)
        return std::nullopt;
    return Json(near);
}

std::optional<qint64> Reading::whole() const
{
    if (!_value)
        return std::nullopt;
    return _value->exactly(0);
}

std::optional<qint64> Reading::scaled(int places) const
{
    if (!_value)
        return std::nullopt;
    return _value->exactly(places);
}

Reading read(QStringView text, const QString& label, const Rules& rules)
{
    const QString notNumber = QStringLiteral("%1 : nombre attendu.").arg(label);
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return rules.required ? Reading::refused(notNumber) : Reading::empty();
    QString machine;
    const Shape shape = machineText(trimmed, machine);
    if (shape == Shape::notNumber)
        return Reading::refused(notNumber);
    const std::optional<exact::Decimal> value = exact::Decimal::read(machine);
    // Past the digits an exact decimal holds: no number anyone means.
    if (!value || !value->isValid())
        return Reading::refused(notNumber);
    // The sign is tested before the decimals and the bounds, so under amountRules "-1,234" is told
    // about its sign, not its third decimal.
    if (value->isNegative() && !rules.negative)
        return Reading::refused(QStringLiteral("%1 : nombre positif attendu.").arg(label));
    if (value->decimals() > std::max(rules.decimals, 0))
        return Reading::refused(decimalsRefusal(label, rules.decimals));
    // Both bounds are inclusive: a value equal to min or max is accepted.
    if (rules.min && *value < *rules.min)
        return Reading::refused(QStringLiteral("%1 : au moins %2.").arg(label, exact::frenchText(*rules.min)));
    if (rules.max && *value > *rules.max)
        return Reading::refused(QStringLiteral("%1 : au plus %2.").arg(label, exact::frenchText(*rules.max)));
    return Reading::of(*value);
}

Reading readForJson(QStringView text, const QString& label, const Rules& rules)
{
    const Reading reading = read(text, label, rules);
    // An accepted empty field has no value and passes through as empty; only a value that JSON
    // cannot carry back is refused.
    if (reading.value() && !reading.json())
        return Reading::refused(QStringLiteral("%1 : nombre attendu.").arg(label));
    return reading;
}

std::optional<exact::Decimal> number(QStringView text, const Rules& rules)
{
    // The label can be empty because the message it would appear in is dropped with the Reading.
    const Reading reading = read(text, QString(), rules);
    return reading.value();
}

} // namespace typed
