/*
 * Composes the ZPL program of a shelf price label: name, price, price without VAT when it differs,
 * then barcode. Millimetres become dots first, and the font and bar sizes are shares of the
 * label's height held within fixed limits. A running vertical position places each block below the
 * previous one. Free text goes through _escape before it enters a field, so that it cannot be read
 * as printer commands.
 */
#include "caisse/services/printing/zpl.h"

#include "core/utils/checked_number.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kZplMargin = 16;

// A share of the label's height in dots, kept between low and high; a result that cannot be
// represented gives low. At 320 dots, 0.30 gives 96, while 0.13 gives 42 and is held to 40 for the
// price without VAT.
int zplSize(double labelLength, double factor, int low, int high)
{
    return static_cast<int>(std::clamp<qint64>(checked::rounded(labelLength * factor).value_or(low), low, high));
}

// Accepts only ASCII digits, since QChar::isDigit would also take those of other scripts. An empty
// text passes, so callers check the length first.
bool allDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

namespace zpl {

int _dots(int mm)
{
    // The product is taken in 64 bits so that a large int cannot overflow. 40 mm gives 319.69,
    // hence 320 dots.
    const qint64 dots = checked::rounded(double(qint64(mm) * 203) / 25.4).value_or(0);
    return static_cast<int>(std::clamp<qint64>(dots, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString _money(qint64 cents, const QString& currency)
{
    // Unsigned: a received price of INT64_MIN has no qint64 magnitude.
    const quint64 magnitude = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    // The sign is a separate argument because whole units may be zero: -5 cents must print
    // "-0,05".
    QString text = QStringLiteral("%1%2,%3")
                       .arg(cents < 0 ? QStringLiteral("-") : QString())
                       .arg(magnitude / 100)
                       .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    if (currency.isEmpty() || currency == u"EUR")
        return text + QStringLiteral(" €");
    return text + u' ' + currency;
}

QString _escape(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\r\n\t]+"));
    QString result = text;
    // "^" and "~" introduce ZPL commands, so one of them in a product name would break out of its
    // field.
    result.replace(u'^', u' ').replace(u'~', u' ');
    result.replace(breaks, QStringLiteral(" "));
    result = result.trimmed();
    if (result.size() > 60)
        result.truncate(60);
    return result;
}

std::optional<QStringList> _barcodeLines(const QString& barcode, int height)
{
    const QString trimmed = barcode.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString bars = QString::number(height);
    // EAN-13 takes twelve digits and the printer works out the thirteenth, so a given check digit
    // is not sent.
    if ((trimmed.size() == 12 || trimmed.size() == 13) && allDigits(trimmed))
        return QStringList{QStringLiteral("^BY2"), QStringLiteral("^BEN,") + bars + QStringLiteral(",Y,N"),
                           QStringLiteral("^FD") + trimmed.left(12) + QStringLiteral("^FS")};
    // Likewise, EAN-8 gets seven digits and the printer adds the eighth.
    if (trimmed.size() == 8 && allDigits(trimmed))
        return QStringList{QStringLiteral("^BY2"), QStringLiteral("^B8N,") + bars + QStringLiteral(",Y,N"),
                           QStringLiteral("^FD") + trimmed.left(7) + QStringLiteral("^FS")};
    // Anything else goes out as Code 128, escaped because it may hold any character.
    return QStringList{QStringLiteral("^BY2"), QStringLiteral("^BCN,") + bars + QStringLiteral(",Y,N,N"),
                       QStringLiteral("^FD") + _escape(trimmed) + QStringLiteral("^FS")};
}

} // namespace zpl

QString buildPriceLabelZpl(const PriceLabel& label, int copies, int widthMm, int heightMm)
{
    using namespace zpl;
    const int width = _dots(widthMm);
    const int height = _dots(heightMm);
    const int price = zplSize(height, 0.30, 24, 200);
    const int name = zplSize(height, 0.16, 16, 60);
    const int excluded = zplSize(height, 0.13, 12, 40);
    const int bars = zplSize(height, 0.22, 20, 200);
    const QString margin = QString::number(kZplMargin);
    const auto font = [](int size) { return QStringLiteral("^A0N,%1,%1").arg(size); };
    const auto origin = [&margin](int y) { return QStringLiteral("^FO") + margin + u',' + QString::number(y); };

    QStringList lines{QStringLiteral("^XA"), QStringLiteral("^CI28"), QStringLiteral("^PW%1").arg(width),
                      QStringLiteral("^LL%1").arg(height), origin(kZplMargin), font(name),
                      QStringLiteral("^FB%1,2,%2,L").arg(width - 2 * kZplMargin).arg(kZplMargin),
                      QStringLiteral("^FD") + _escape(label.name) + QStringLiteral("^FS")};
    // The name may wrap onto two lines; three name heights leave one as a gap. With a name size of
    // 51, the price starts at 16 + 153 = 169.
    int y = kZplMargin + 3 * name;
    lines << origin(y) << font(price) << QStringLiteral("^FD") + _escape(_money(label.priceTtcMinor, label.currency)) + QStringLiteral("^FS");
    y += 2 * price;
    // Positions are not checked against the label's length: on short labels these lines fall outside it.
    if (label.priceHtMinor > 0 && label.priceHtMinor != label.priceTtcMinor) {
        lines << origin(y) << font(excluded)
              << QStringLiteral("^FD") + _escape(QStringLiteral("HTVA ") + _money(label.priceHtMinor, label.currency)) + QStringLiteral("^FS");
        y += 2 * excluded;
    }
    if (const std::optional<QStringList> barcode = _barcodeLines(label.barcode, bars)) {
        lines << origin(y);
        lines << *barcode;
    }
    // The copy count is held to 1 through 50, so 0 prints one label; ^XZ closes the format and has
    // to stay last.
    lines << QStringLiteral("^PQ%1").arg(std::clamp(copies, 1, 50)) << QStringLiteral("^XZ");
    return lines.join(u'\n') + u'\n';
}
