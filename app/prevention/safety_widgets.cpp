#include "prevention/safety_widgets.h"

#include "core/platform/platform_channels.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <optional>

namespace {

struct SafetyMoment {
    QDate date;
    std::optional<QTime> time; // local time; none for a date alone
};

std::optional<SafetyMoment> safetyMoment(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = json::textOf(value).trimmed();
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dateOnly.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return SafetyMoment{date, QTime(0, 0)};
    }
    if (text.size() < 16 || !text.at(0).isDigit())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    moment = moment.toLocalTime();
    return SafetyMoment{moment.date(), moment.time()};
}

} // namespace

QColor safetyTone(const QString& word)
{
    static const QStringList green{"continue", "valid", "minor"};
    static const QStringList amber{"restrictions", "continue_with_restrictions", "moderate", "pending"};
    static const QStringList red{"stop", "stopped", "expired", "critical"};
    if (green.contains(word))
        return QColor::fromRgba(0xFF047857);
    if (amber.contains(word))
        return QColor::fromRgba(0xFFB45309);
    if (word == QLatin1String("serious"))
        return QColor::fromRgba(0xFFC2410C);
    if (red.contains(word))
        return QColor::fromRgba(0xFFB91C1C);
    return QColor::fromRgba(0xFF475467);
}

QColor safetyColor(const Json& value)
{
    const QColor fallback = QColor::fromRgba(0xFF62C76B);
    if (!value.is_string())
        return fallback;
    QString text = json::textOf(value);
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hex.match(text).hasMatch())
        return fallback;
    // Only the low six digits count: an alpha or more written in front is dropped.
    const QString low = text.right(6);
    bool ok = false;
    const quint32 rgb = low.toUInt(&ok, 16);
    if (!ok)
        return fallback;
    return QColor::fromRgba(0xFF000000u | (rgb & 0xFFFFFFu));
}

QString safetyDate(const Json& value)
{
    const auto moment = safetyMoment(value);
    return moment ? moment->date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString safetyDateTime(const Json& value)
{
    const auto moment = safetyMoment(value);
    if (!moment)
        return {};
    return moment->date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
           moment->time.value_or(QTime(0, 0)).toString(QStringLiteral("HH:mm"));
}

QCoro::Task<void> openSafetyUrl(QWidget* context, QString address)
{
    if (address.trimmed().isEmpty())
        co_return;
    const QUrl url(address.trimmed());
    QPointer<QWidget> screen(context);
    bool opened = false;
    if (url::isWebAddress(url)) {
        try {
            opened = co_await UrlLauncher::open(url);
        } catch (const std::exception&) {
            opened = false;
        }
    }
    if (!opened && screen)
        showSnackBar(screen, QStringLiteral("Impossible d’ouvrir le fichier."));
}
