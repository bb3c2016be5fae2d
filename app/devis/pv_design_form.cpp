/*
 * Keeps the editable state of a photovoltaic design and converts it between received JSON, French
 * field texts and the calculation body. _applyData resets everything from a load; field() and
 * faceField() then make each text on first use and keep it, so later reads see what was typed or
 * selected. reading() and faceReading() interpret those texts, refusal() reports the first that
 * fails, and _payload() builds the body. Call refusal() before _payload(), because a refused text
 * becomes null there. applyDesign and applyQuote store the server's answers without touching the
 * texts.
 */
#include "devis/pv_design_form.h"

#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace {

// A static object, because pvMap() and data() return references: a temporary {} would dangle as
// soon as they returned.
const Json& pvEmptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

// The object under key, or {} for anything else.
const Json& pvMap(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_object() ? value : pvEmptyObject();
}

// An absent number counts as not above zero, so callers need no separate test for an empty field.
bool pvAboveZero(const std::optional<Json>& number) { return number && number->get<double>() > 0; }

// Indexed by Choice, so the order must match the enum. Both _applyData and _payload go through
// this table; a swapped entry would load and send one product under another's member.
const char* const kPvChoiceKeys[7] = {"module_product_uuid",    "inverter_product_uuid",  "battery_product_uuid",  "rail_product_uuid",
                                    "hook_product_uuid",      "end_clamp_product_uuid", "mid_clamp_product_uuid"};

} // namespace

// These names serve three ways: after "inverter." as field keys, after "pv_" as product attribute
// codes, and bare as members of the payload's "inverter". Renaming one changes all three.
const QStringList& PvDesignForm::inverterKeys()
{
    static const QStringList keys{QStringLiteral("vdc_max"),   QStringLiteral("v_mppt_min"), QStringLiteral("v_mppt_max"),
                                  QStringLiteral("v_demarrage"), QStringLiteral("imp_max_a"), QStringLiteral("isc_max_a"),
                                  QStringLiteral("n_mppt"),    QStringLiteral("w_pv_max"),   QStringLiteral("kw_ac")};
    return keys;
}

// Used after "layout." as field keys and bare as members of the payload's "layout".
const QStringList& PvDesignForm::layoutKeys()
{
    static const QStringList keys{QStringLiteral("edge_margin_m"), QStringLiteral("module_gap_m"), QStringLiteral("row_gap_m"),
                                  QStringLiteral("rail_length_m"), QStringLiteral("fixation_spacing_m")};
    return keys;
}

QString PvDesignForm::layoutDefault(const QString& key)
{
    // In hundredths of a metre, shown as French figures.
    static const QMap<QString, qint64> defaults{{QStringLiteral("edge_margin_m"), 20},
                                                {QStringLiteral("module_gap_m"), 2},
                                                {QStringLiteral("row_gap_m"), 2},
                                                {QStringLiteral("rail_length_m"), 580},
                                                {QStringLiteral("fixation_spacing_m"), 120}};
    // 580 with two decimals is 5.80 m. An unknown key gives an empty text, which reads as an empty
    // field.
    const auto found = defaults.constFind(key);
    return found == defaults.cend() ? QString() : exact::frenchText(exact::Decimal::of(*found, 2));
}

// The prefix of the key picks the family, and the rest picks the label. The rules leave every
// field optional, so an empty text is not refused.
PvDesignForm::NumberRule PvDesignForm::numberRule(const QString& key)
{
    // Counts are whole; measures take the decimals their unit needs. None is negative.
    const typed::Rules whole{.decimals = 0, .required = false};
    const auto decimals = [](int places) { return typed::Rules{.decimals = places, .required = false}; };
    static const QMap<QString, QString> inverterLabels{
        {QStringLiteral("vdc_max"), QStringLiteral("Vdc max (V)")},          {QStringLiteral("v_mppt_min"), QStringLiteral("MPPT min (V)")},
        {QStringLiteral("v_mppt_max"), QStringLiteral("MPPT max (V)")},      {QStringLiteral("v_demarrage"), QStringLiteral("Démarrage (V)")},
        {QStringLiteral("imp_max_a"), QStringLiteral("Imp max / MPPT (A)")}, {QStringLiteral("isc_max_a"), QStringLiteral("Isc max / MPPT (A)")},
        {QStringLiteral("n_mppt"), QStringLiteral("Nombre de MPPT")},        {QStringLiteral("w_pv_max"), QStringLiteral("Puissance PV max (W)")},
        {QStringLiteral("kw_ac"), QStringLiteral("Puissance AC (kW)")}};
    static const QMap<QString, QString> layoutLabels{
        {QStringLiteral("edge_margin_m"), QStringLiteral("Marge de rive (m)")},
        {QStringLiteral("module_gap_m"), QStringLiteral("Espace entre modules (m)")},
        {QStringLiteral("row_gap_m"), QStringLiteral("Espace entre rangées (m)")},
        {QStringLiteral("rail_length_m"), QStringLiteral("Longueur de rail (m)")},
        {QStringLiteral("fixation_spacing_m"), QStringLiteral("Entraxe fixations (m)")}};
    // 9 is the length of "inverter.", as 7 below is that of "layout.". "inverter.n_mppt" becomes
    // "n_mppt" and must be whole; the other inverter values take two decimals. A name without a
    // label is shown as it stands.
    if (key.startsWith(u"inverter.")) {
        const QString name = key.mid(9);
        return {inverterLabels.value(name, name), name == u"n_mppt" ? whole : decimals(2)};
    }
    if (key.startsWith(u"layout."))
        return {layoutLabels.value(key.mid(7), key.mid(7)), decimals(3)};
    if (key == u"module_count")
        return {QStringLiteral("Nombre de modules"), whole};
    if (key == u"battery_quantity")
        return {QStringLiteral("Quantité de batteries"), whole};
    if (key == u"modules_per_string")
        return {QStringLiteral("Modules par chaîne"), whole};
    if (key == u"max_strings_per_mppt")
        return {QStringLiteral("Chaînes max par MPPT"), whole};
    if (key == u"module_wp")
        return {QStringLiteral("Puissance (Wc)"), decimals(2)};
    if (key == u"module_width_mm")
        return {QStringLiteral("Largeur (mm)"), decimals(1)};
    if (key == u"module_length_mm")
        return {QStringLiteral("Longueur (mm)"), decimals(1)};
    if (key == u"module_v_system_v")
        return {QStringLiteral("Tension système (V)"), decimals(1)};
    // An unlisted key is labelled by itself and takes up to six decimals. "margin_rate" has bounds
    // of its own in marginRate() and should be read there.
    return {key, decimals(6)};
}

// Faces are numbered from 0 here and from 1 on screen: face 0 gives "Versant 1 · Pente (°)". The
// prefix tells the user which face a refusal is about.
PvDesignForm::NumberRule PvDesignForm::faceNumberRule(int face, const QString& key)
{
    const QString place = QStringLiteral("Versant ") + QString::number(face + 1) + QStringLiteral(" · ");
    // A slope runs up to 90 degrees with one decimal. Any key other than "slope_deg" and "width_m"
    // is labelled as the length on slope.
    if (key == u"slope_deg")
        return {place + QStringLiteral("Pente (°)"), {.decimals = 1, .max = exact::Decimal::of(90), .required = false}};
    const QString label = key == u"width_m" ? QStringLiteral("Largeur (m)") : QStringLiteral("Longueur de pente (m)");
    return {place + label, {.decimals = 2, .required = false}};
}

typed::Reading PvDesignForm::reading(const QString& key)
{
    const NumberRule rule = numberRule(key);
    return typed::readForJson(field(key), rule.label, rule.rules);
}

typed::Reading PvDesignForm::faceReading(int face, const QString& key)
{
    const NumberRule rule = faceNumberRule(face, key);
    return typed::readForJson(faceField(face, key), rule.label, rule.rules);
}

// Checks in a fixed order: general fields, inverter, layout, then each face. Reading goes through
// field(), so this also creates the text of each field it reaches, which is why it is not const.
QString PvDesignForm::refusal()
{
    // A number field added to _payload() must be listed here too, or its typing errors would go
    // out as null unannounced. The margin rate is not in the list; marginRate() carries its own
    // refusal.
    QStringList keys{QStringLiteral("battery_quantity"), QStringLiteral("module_count"), QStringLiteral("modules_per_string"),
                     QStringLiteral("max_strings_per_mppt"), QStringLiteral("module_wp"), QStringLiteral("module_width_mm"),
                     QStringLiteral("module_length_mm"), QStringLiteral("module_v_system_v")};
    for (const QString& key : inverterKeys())
        keys.append(QStringLiteral("inverter.") + key);
    for (const QString& key : layoutKeys())
        keys.append(QStringLiteral("layout.") + key);
    for (const QString& key : keys)
        if (const typed::Reading read = reading(key); !read.ok())
            return read.refusal();
    for (int face = 0; face < _faces.size(); ++face)
        for (const char* key : {"width_m", "length_on_slope_m", "slope_deg"})
            if (const typed::Reading read = faceReading(face, QString::fromLatin1(key)); !read.ok())
                return read.refusal();
    return {};
}

// Empty and refused readings both give none here; only refusal() tells them apart.
std::optional<Json> PvDesignForm::_sent(const typed::Reading& reading)
{
    const std::optional<exact::Decimal>& value = reading.value();
    if (!value)
        return std::nullopt;
    // A whole number goes as one (12, not 12.0).
    if (const std::optional<qint64> whole = value->exactly(0))
        return Json(*whole);
    return reading.json();
}

// Spaces around the text are dropped but not those inside: " 1,5 " gives 1.5, while "1 500" gives
// none.
std::optional<Json> PvDesignForm::_numberValue(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number())
        return value;
    QString text = json::textOf(value).trimmed();
    text.replace(u',', u'.');
    static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d+$)"));
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    // Integers are tried first so that "12" stays 12 and not 12.0. One too large for 64 bits fails
    // toLongLong and falls through to the decimal pattern, which also accepts plain digits and
    // gives a rounded double.
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return Json(whole);
    }
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The C locale expects the point that replaced the comma, whatever the user's locale. A number
    // such as "1e400" matches the pattern but has no finite value, so it gives none.
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return Json(number);
}

QString PvDesignForm::_textValue(const Json& value)
{
    if (value.is_null())
        return {};
    if (!value.is_number())
        return json::textOf(value);
    // Integers are written from the JSON value itself; passing them through a double would lose
    // digits above 2^53.
    if (!value.is_number_float())
        return json::textOf(value);
    const double number = value.get<double>();
    // A decimal as a French reads it and the kit's reader takes back: 0.25 is "0,25".
    if (std::isfinite(number) && number != std::round(number))
        if (const std::optional<exact::Decimal> exact = exact::Decimal::ofDouble(number); exact && exact->isValid())
            return exact::frenchText(*exact);
    char buffer[64];
    std::to_chars_result written{buffer, std::errc()};
    // Fixed notation with no decimals writes 1500000.0 as "1500000", where the shortest form could
    // use an exponent.
    if (std::isfinite(number) && number == std::round(number))
        written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 0);
    // A whole value of 1e64 and more does not fit written out: its shortest form does.
    if (!(std::isfinite(number) && number == std::round(number)) || written.ec != std::errc())
        written = std::to_chars(buffer, buffer + sizeof buffer, number);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    // Negative zero is whole and would be written "-0" in the field.
    return text == u"-0" ? QStringLiteral("0") : text;
}

// Returns the trimmed text, so a blank member counts as absent and lets the caller's default
// apply.
std::optional<QString> PvDesignForm::_string(const Json& value)
{
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QList<Json> PvDesignForm::_maps(const Json& value) { return json::objects(value); }

// 2.9 gives 2 and -2.9 gives -2. JSON integers skip the double so that large ones keep their last
// digits.
std::optional<qint64> PvDesignForm::_integer(const std::optional<Json>& number)
{
    if (!number)
        return std::nullopt;
    if (number->is_number_integer())
        return number->get<qint64>();
    const double value = std::trunc(number->get<double>());
    // Converting a double outside the qint64 range is undefined behaviour. The limit sits just
    // under 2^63, about 9.22e18, so values near it give none instead of a wrong number.
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18)
        return std::nullopt;
    return qint64(value);
}

std::optional<qint64> PvDesignForm::_integerOrNull(const std::optional<Json>& number)
{
    if (!number || number->get<double>() <= 0)
        return std::nullopt;
    const std::optional<qint64> whole = _integer(number);
    // A second test is needed after the cut: 0.4 is above zero but becomes 0.
    if (whole && *whole <= 0)
        return std::nullopt;
    return whole;
}

Json PvDesignForm::_attribute(const std::optional<Json>& product, const QString& code)
{
    if (!product)
        return nullptr;
    for (const Json& attribute : _maps(json::at(*product, "attributes"))) {
        if (json::textOf(json::at(attribute, "code")) != code)
            continue;
        // Only null moves on to the next member, so a stored 0 or false is returned as the value.
        for (const char* key : {"value_number", "value_text", "value_boolean"})
            if (const Json& value = json::at(attribute, key); !value.is_null())
                return value;
        // The search stops at the first attribute with the code, even when its values are all
        // null; a later duplicate is not consulted.
        return nullptr;
    }
    return nullptr;
}

// Before a load this is an empty object, so the accessors built on it find nothing instead of
// dereferencing an empty optional.
const Json& PvDesignForm::data() const { return _data ? *_data : pvEmptyObject(); }

Json PvDesignForm::input() const { return pvMap(_design, "input"); }

Json PvDesignForm::result() const { return pvMap(_design, "result"); }

bool PvDesignForm::resultEmpty() const { return result().empty(); }

// Entries that are not objects are dropped, so positions here may differ from those in the
// received array.
QList<Json> PvDesignForm::group(const char* name) const { return _maps(json::at(pvMap(data(), "groups"), name)); }

std::optional<QString> PvDesignForm::catalogueError() const
{
    const Json& error = json::at(data(), "catalogue_error");
    if (error.is_null())
        return std::nullopt;
    return json::textOf(error);
}

// An empty uuid is stored as none, leaving one form for "nothing chosen". Only the choice changes:
// texts already made stay as they are, which is why _selectModule and _selectInverter rewrite
// theirs.
void PvDesignForm::setChoice(Choice which, std::optional<QString> uuid)
{
    if (uuid && uuid->isEmpty())
        uuid.reset();
    _choices[which] = std::move(uuid);
}

std::optional<Json> PvDesignForm::_product(const char* groupName, const std::optional<QString>& uuid) const
{
    if (!uuid || uuid->isEmpty())
        return std::nullopt;
    for (const Json& product : group(groupName)) {
        const Json& own = json::at(product, "uuid");
        // "id" stands in only when "uuid" is null; a product with another uuid does not match by
        // its id.
        if (json::textOf(own.is_null() ? json::at(product, "id") : own) == *uuid)
            return product;
    }
    return std::nullopt;
}

// A value stored in the design's input comes first, then the chosen product's attribute, then a
// default. Null means that no source has one.
Json PvDesignForm::_initial(const QString& key) const
{
    const Json stored = input();
    if (key.startsWith(u"layout."))
        return json::at(pvMap(stored, "layout"), json::str(key.mid(7)).c_str());
    if (key.startsWith(u"inverter.")) {
        const QString name = key.mid(9);
        const std::string member = json::str(name);
        // Three sources in turn: the stored electrical value, the chosen inverter's attribute,
        // such as "pv_vdc_max" for "vdc_max", and last the server's "inverter_defaults".
        if (const Json& typed = json::at(pvMap(stored, "inverter"), member.c_str()); !typed.is_null())
            return typed;
        if (Json attribute = _attribute(_product("inverters", _choices[inverter]), QStringLiteral("pv_") + name); !attribute.is_null())
            return attribute;
        return json::at(pvMap(data(), "inverter_defaults"), member.c_str());
    }
    if (const Json& value = json::at(stored, json::str(key).c_str()); !value.is_null())
        return value;
    // Defaults of a design that has no stored value: 12 modules, 1 battery and a rate of 0.3,
    // which the field shows as "0,3".
    if (key == u"module_count")
        return 12;
    if (key == u"battery_quantity")
        return 1;
    if (key == u"margin_rate")
        return 0.3;
    const std::optional<Json> chosenModule = _product("modules", _choices[module]);
    if (key == u"module_wp")
        return _attribute(chosenModule, QStringLiteral("pv_puissance_wc"));
    if (key == u"module_width_mm")
        return _attribute(chosenModule, QStringLiteral("pv_largeur_mm"));
    if (key == u"module_length_mm")
        return _attribute(chosenModule, QStringLiteral("pv_longueur_mm"));
    return nullptr;
}

// Looks for the key rather than for a text, so a field the user emptied stays empty instead of
// taking its initial value again.
QString PvDesignForm::field(const QString& key)
{
    auto found = _fields.constFind(key);
    if (found != _fields.cend())
        return *found;
    const Json initial = _initial(key);
    QString text = _textValue(initial);
    // Only an absent layout value takes the default. It is filled in as text, so the user sees it
    // and it is sent like a typed one.
    if (initial.is_null() && key.startsWith(u"layout."))
        text = layoutDefault(key.mid(7));
    _fields.insert(key, text);
    return text;
}

void PvDesignForm::_setField(const QString& key, const Json& value) { _fields[key] = _textValue(value); }

// Texts are kept by face index and key, such as "0.width_m", and made from the loaded face on
// first use. They follow the position, not the face: reordering _faces without moving them would
// attach them to another face.
QString PvDesignForm::faceField(int face, const QString& key)
{
    const QString name = _faceKey(face, key);
    auto found = _faceFields.constFind(name);
    if (found != _faceFields.cend())
        return *found;
    const QString text = _textValue(json::at(_faces.value(face), json::str(key).c_str()));
    _faceFields.insert(name, text);
    return text;
}

// Overwrites what was typed for the three characteristics. With no product, or an attribute it
// lacks, the field is emptied, and field() then finds that empty text instead of going back to the
// stored input.
void PvDesignForm::_selectModule(std::optional<QString> uuid)
{
    setChoice(module, std::move(uuid));
    const std::optional<Json> product = _product("modules", _choices[module]);
    _setField(QStringLiteral("module_wp"), _attribute(product, QStringLiteral("pv_puissance_wc")));
    _setField(QStringLiteral("module_width_mm"), _attribute(product, QStringLiteral("pv_largeur_mm")));
    _setField(QStringLiteral("module_length_mm"), _attribute(product, QStringLiteral("pv_longueur_mm")));
}

// The verified flag is dropped because it vouched for the previous inverter's figures. All nine
// fields are rewritten, so none keeps a value of the old product; "inverter_defaults" no longer
// applies once they exist.
void PvDesignForm::_selectInverter(std::optional<QString> uuid)
{
    setChoice(inverter, std::move(uuid));
    _verified = false;
    const std::optional<Json> product = _product("inverters", _choices[inverter]);
    for (const QString& name : inverterKeys())
        _setField(QStringLiteral("inverter.") + name, _attribute(product, QStringLiteral("pv_") + name));
}

// Judges the current texts, so an empty, zero or refused dimension makes the face incomplete. The
// slope is not required.
bool PvDesignForm::faceComplete(int face)
{
    return pvAboveZero(_faceNumber(face, QStringLiteral("width_m"))) && pvAboveZero(_faceNumber(face, QStringLiteral("length_on_slope_m")));
}

// Judges the face as received, whatever has been typed since. An index outside the list yields a
// null value rather than an out-of-range access.
bool PvDesignForm::loadedFaceComplete(int face) const
{
    const Json& loaded = _faces.value(face);
    return pvAboveZero(_numberValue(json::at(loaded, "width_m"))) && pvAboveZero(_numberValue(json::at(loaded, "length_on_slope_m")));
}

namespace {

// Turn none into an explicit JSON null, so the payload's members are present even when their field
// is empty.
Json pvOrNull(const std::optional<Json>& value) { return value ? *value : Json(nullptr); }
Json pvOrNull(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }
Json pvOrNull(const std::optional<QString>& value) { return value ? Json(json::str(*value)) : Json(nullptr); }

} // namespace

Json PvDesignForm::_payload()
{
    Json payload = Json::object();
    // The choices go in two runs so that the battery quantity directly follows the battery.
    for (Choice which : {module, inverter, battery})
        payload[kPvChoiceKeys[which]] = pvOrNull(_choices[which]);
    payload["battery_quantity"] = pvOrNull(_number(QStringLiteral("battery_quantity")));
    for (Choice which : {rail, hook, endClamp, midClamp})
        payload[kPvChoiceKeys[which]] = pvOrNull(_choices[which]);
    // A count of 0 modules is sent as 0, whereas 0 in the two string fields below becomes null and
    // leaves the figure to the server.
    payload["module_count"] = pvOrNull(_integer(_number(QStringLiteral("module_count"))));
    payload["modules_per_string"] = pvOrNull(_integerOrNull(_number(QStringLiteral("modules_per_string"))));
    payload["max_strings_per_mppt"] = pvOrNull(_integerOrNull(_number(QStringLiteral("max_strings_per_mppt"))));
    for (const char* key : {"module_wp", "module_width_mm", "module_length_mm", "module_v_system_v"})
        payload[key] = pvOrNull(_number(QString::fromLatin1(key)));

    Json faces = Json::array();
    for (int i = 0; i < _faces.size(); ++i) {
        Json face = Json::object();
        // A blank name is sent as the numbered label: the first face becomes "Versant 1". The
        // field itself stays blank.
        const QString name = faceField(i, QStringLiteral("name")).trimmed();
        face["name"] = json::str(name.isEmpty() ? QStringLiteral("Versant ") + QString::number(i + 1) : name);
        const QString orientation = faceField(i, QStringLiteral("orientation"));
        face["orientation"] = orientation.trimmed().isEmpty() ? Json(nullptr) : Json(json::str(orientation));
        for (const char* key : {"width_m", "length_on_slope_m", "slope_deg"})
            face[key] = pvOrNull(_faceNumber(i, QString::fromLatin1(key)));
        faces.push_back(std::move(face));
    }
    payload["faces"] = std::move(faces);

    // Layout and inverter members are sent under their bare names; the prefixes exist only to keep
    // the field keys apart.
    Json layout = Json::object();
    layout["orientation"] = json::str(_orientation);
    for (const QString& key : layoutKeys())
        layout[json::str(key)] = pvOrNull(_number(QStringLiteral("layout.") + key));
    payload["layout"] = std::move(layout);

    Json electrical = Json::object();
    for (const QString& key : inverterKeys())
        electrical[json::str(key)] = pvOrNull(_number(QStringLiteral("inverter.") + key));
    // Sent as 1 or 0, while a loaded design carries the flag as a "verified_at" that is set or
    // null.
    electrical["verified"] = _verified ? 1 : 0;
    payload["inverter"] = std::move(electrical);
    return payload;
}

// Reads "0,25" as 0.25 and refuses "30", which is above the maximum of 1. The default is put in
// after the reading, so an emptied field counts as 0.3 while a typo keeps its refusal.
typed::Reading PvDesignForm::marginRate()
{
    typed::Rules rules;
    rules.min = exact::Decimal::of(0);
    rules.max = exact::Decimal::of(kMaxMarginRate);
    rules.required = false;
    const typed::Reading reading = typed::readForJson(field(QStringLiteral("margin_rate")), QStringLiteral("Majoration"), rules);
    // 3 with one decimal is 0.3, the same rate _initial() puts in the field.
    return reading.isEmpty() ? typed::Reading::of(exact::Decimal::of(3, 1)) : reading;
}

// The order matters: _design comes from the new _data, and input() reads _design, so both must be
// set before the choices, flag and orientation are taken from it.
void PvDesignForm::_applyData(Json data)
{
    if (!data.is_object())
        data = Json::object();
    _data = std::move(data);
    _design = pvMap(*_data, "design");
    const Json stored = input();
    for (int which = 0; which < 7; ++which)
        _choices[which] = _string(json::at(stored, kPvChoiceKeys[which]));
    _verified = !json::at(pvMap(stored, "inverter"), "verified_at").is_null();
    _orientation = _string(json::at(pvMap(stored, "layout"), "orientation")).value_or(QStringLiteral("portrait"));
    _faces = _maps(json::at(*_data, "faces"));
    // At least one face is kept, so the form has one to fill in when the design has none.
    if (_faces.isEmpty())
        _faces.append(Json::object());
    const Json& quote = json::at(*_data, "existing_quote");
    _existingQuote = quote.is_object() ? std::optional<Json>(quote) : std::nullopt;
    const QList<Json> rules = _maps(json::at(*_data, "tax_rules"));
    // The first tax rule is preselected; without rules the uuid is empty.
    _taxRule = rules.isEmpty() ? QString() : json::textOf(json::at(rules.front(), "uuid"));
    // Both maps must be emptied, or field() and faceField() would keep returning texts of the
    // previous design.
    _fields.clear();
    _faceFields.clear();
    _step = json::at(_design, "result").is_object() ? 3 : 0;
}

// Choices, faces, texts and step stay as they are, so the user's entries survive a calculation.
// _design is a copy of the data's member, hence the second write that keeps the two equal.
void PvDesignForm::applyDesign(Json design)
{
    _design = design.is_object() ? std::move(design) : Json::object();
    if (_data)
        (*_data)["design"] = _design;
}

// An answer that is not an object is stored as an empty one, so existingQuote() holds a value
// after this call, unlike after a load without a quote.
void PvDesignForm::applyQuote(Json quote)
{
    _existingQuote = quote.is_object() ? std::move(quote) : Json::object();
    if (_data)
        (*_data)["existing_quote"] = *_existingQuote;
}
