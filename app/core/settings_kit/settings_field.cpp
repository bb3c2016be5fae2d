/*
 * Reads whole numbers out of typed text, strictly or through the shared number reader, and looks
 * up option keys.
 */
#include "core/settings_kit/settings_field.h"

#include <QRegularExpression>

std::optional<qint64> settingsWholeNumber(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    // The pattern sets no limit on length, so the conversion can still fail: 9223372036854775808
    // is one past the range and gives none.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

typed::Reading settingsIntegerReading(const SettingsField& field, const QString& text)
{
    return typed::read(text, field.label, {.decimals = 0, .required = false});
}

bool settingsHasOption(const SettingsOptions& options, const QString& key)
{
    for (const auto& option : options)
        if (option.first == key)
            return true;
    return false;
}
