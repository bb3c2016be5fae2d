#pragma once

#include "core/utils/typed_number.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The editor of one settings value, and how its text is converted.
enum class SettingsFieldType { text, multiline, email, password, integer, iban, toggle, select };

// Stored value -> shown label, in display order.
using SettingsOptions = QList<QPair<QString, QString>>;

// One value of a JSON settings document, bound to a dotted path.
struct SettingsField {
    QString key;   // dotted path ("settings.shop_color", "active")
    QString label;
    SettingsFieldType type = SettingsFieldType::text;
    SettingsOptions options{}; // select only
    // Under the input and as a toggle's subtitle in a form; the placeholder
    // of an empty field in the dialog ("#RRGGBB").
    QString hint{};
    // The most characters a text input takes; 0 for no limit.
    int maxLength = 0;
};

// A whole number spelled in decimal digits with an optional sign, blanks
// around allowed; none otherwise (also past the 64-bit range).
std::optional<qint64> settingsWholeNumber(const QString& text);

// A whole-number field's text as the kit's reader takes it: digits only, no
// sign, no unit ("15 j" is refused naming the field); empty is no value.
typed::Reading settingsIntegerReading(const SettingsField& field, const QString& text);

// Whether key is among the option keys.
bool settingsHasOption(const SettingsOptions& options, const QString& key);
