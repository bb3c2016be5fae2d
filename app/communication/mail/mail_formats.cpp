/*
 * Turns raw mail data into the short texts shown to the user, and typed recipients into a list.
 * Both date functions go through mailLocalDate, which gives nothing for an unreadable value, and
 * they then return an empty text. The functions keep no state between calls beyond their compiled
 * patterns, so they can be called in any order.
 */
#include "communication/mail/mail_formats.h"

#include "core/utils/clock.h"
#include "core/utils/plain_text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

std::optional<QDateTime> mailLocalDate(const Json& value)
{
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A text with an offset is moved to local time, so the callers compare local days: in Paris in
    // winter, "2024-01-31T23:30:00Z" counts as 1 February at 00:30.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

} // namespace

QString mailFolderName(const QString& path, const QList<Json>& folders)
{
    if (path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Boîte de réception");
    for (const Json& folder : folders)
        if (json::textOf(json::at(folder, "path")) == path) {
            const QString name = json::text(folder, "name");
            if (!name.isEmpty())
                return name;
        }
    static const QRegularExpression cut(QStringLiteral("[./]"));
    // Splitting gives at least one piece even for an empty path, so last() has something to
    // return. "INBOX.Clients/2024" gives "2024".
    return path.split(cut).last();
}

QString mailSender(const Json& from)
{
    // Without its bidirectional controls, a name cannot reorder the address
    // shown after it.
    const QString name = plain_text::withoutBidiControls(json::text(from, "name")).trimmed();
    if (!name.isEmpty())
        return name;
    const QString email = plain_text::withoutBidiControls(json::text(from, "email"));
    return email.isEmpty() ? QStringLiteral("Expéditeur inconnu") : email;
}

QString mailShortDate(const Json& date)
{
    const std::optional<QDateTime> local = mailLocalDate(date);
    if (!local)
        return {};
    const QDate today = Clock::now().date();
    if (local->date() == today)
        return local->toString(QStringLiteral("HH:mm"));
    if (local->date().year() == today.year())
        return local->toString(QStringLiteral("dd/MM"));
    return local->toString(QStringLiteral("dd/MM/yyyy"));
}

QString mailFullDate(const Json& date)
{
    const std::optional<QDateTime> local = mailLocalDate(date);
    if (!local)
        return {};
    return local->toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" à ") + local->toString(QStringLiteral("HH:mm"));
}

QString mailAttachmentType(const Json& mime) { return json::textOf(mime).section(u';', 0, 0).trimmed().toLower(); }

QStringList mailAddresses(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList addresses;
    for (const QString& piece : text.split(separators)) {
        const QString address = piece.trimmed();
        if (!address.isEmpty() && !addresses.contains(address))
            addresses << address;
    }
    return addresses;
}

QString mailSizeText(qint64 bytes)
{
    // Adding 1023 before the division rounds up: 1025 bytes give 2 Ko, and only 0 bytes give 0 Ko.
    if (bytes < 1048576)
        return QString::number((bytes + 1023) / 1024) + QStringLiteral(" Ko");
    // One decimal, half away from zero, on whole tenths of a mebibyte.
    const qint64 tenths = (bytes * 10 + 524288) / 1048576;
    // For 1572864 bytes, (15728640 + 524288) / 1048576 gives 15 whole tenths, split here into 1
    // and 5 for "1,5 Mo". Whole numbers keep floating-point rounding out of it.
    return QString::number(tenths / 10) + u',' + QString::number(tenths % 10) + QStringLiteral(" Mo");
}
