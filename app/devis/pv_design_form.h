#pragma once

#include "core/utils/json.h"
#include "core/utils/typed_number.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The inputs of a photovoltaic design as the wizard edits them: the loaded
// design data, the product choices, the typed texts of every field and the
// step shown. Texts are what the user typed; every number field reads by the
// kit's reader with its rules, and a text that does not read is refused
// (refusal()) before a calculation is sent; an empty field goes as null. The
// server does every calculation: nothing here derives areas, counts or powers.
class PvDesignForm {
public:
    // The seven catalogue choices, in the order of the payload's members.
    enum Choice { module, inverter, battery, rail, hook, endClamp, midClamp };

    static const QStringList& inverterKeys();
    static const QStringList& layoutKeys();
    // The default text of a layout key, a French figure ("edge_margin_m" -> "0,2").
    static QString layoutDefault(const QString& key);

    // A number field's label as the page shows it and its reader's rules.
    struct NumberRule {
        QString label;
        typed::Rules rules;
    };
    static NumberRule numberRule(const QString& key);
    static NumberRule faceNumberRule(int face, const QString& key);
    // How a field's text reads ("Nombre de modules : nombre entier attendu.").
    typed::Reading reading(const QString& key);
    typed::Reading faceReading(int face, const QString& key);
    // The first refusal among the number fields and faces, empty when all read.
    QString refusal();

    // ---- reading values
    // A received value: a number unchanged; else its text with "," read as
    // ".", an integer when it has no decimal point, else a decimal; none when
    // it does not read. Never for typed text (reading() is).
    static std::optional<Json> _numberValue(const Json& value);
    // The text that fills a field: "" for null, whole numbers without
    // decimals (12.0 -> "12"), others as French figures (0.25 -> "0,25").
    static QString _textValue(const Json& value);
    static std::optional<QString> _string(const Json& value);
    // Objects under key(s) only; others dropped.
    static QList<Json> _maps(const Json& value);
    // The number cut towards zero.
    static std::optional<qint64> _integer(const std::optional<Json>& number);
    // As _integer, none for zero and below (automatic).
    static std::optional<qint64> _integerOrNull(const std::optional<Json>& number);
    // "value_number", else "value_text", else "value_boolean" of the first
    // attribute with that code; null when missing.
    static Json _attribute(const std::optional<Json>& product, const QString& code);

    // ---- the form state
    bool isLoaded() const { return _data.has_value(); }
    const Json& data() const;
    const Json& design() const { return _design; }
    Json input() const;
    Json result() const;
    // No result to show: missing, not an object or without members.
    bool resultEmpty() const;
    const QList<Json>& faces() const { return _faces; }
    QList<Json> group(const char* name) const;
    std::optional<QString> catalogueError() const;

    const std::optional<QString>& choice(Choice which) const { return _choices[which]; }
    void setChoice(Choice which, std::optional<QString> uuid);
    // The first product of the group whose "uuid" (else "id") is uuid; null
    // for no uuid or no match.
    std::optional<Json> _product(const char* group, const std::optional<QString>& uuid) const;

    QString orientation() const { return _orientation; }
    void setOrientation(const QString& orientation) { _orientation = orientation; }
    bool verified() const { return _verified; }
    void setVerified(bool verified) { _verified = verified; }
    const QString& taxRule() const { return _taxRule; }
    void setTaxRule(const QString& uuid) { _taxRule = uuid; }
    const std::optional<Json>& existingQuote() const { return _existingQuote; }
    int step() const { return _step; }
    void setStep(int step) { _step = step; }

    // The initial value of a general field (input, choices, defaults).
    Json _initial(const QString& key) const;
    // The text of a field, made on first use from its initial value.
    QString field(const QString& key);
    void setFieldText(const QString& key, const QString& text) { _fields[key] = text; }
    // Replaces the field's text by the value's (null empties it).
    void _setField(const QString& key, const Json& value);
    QString faceField(int face, const QString& key);
    void setFaceFieldText(int face, const QString& key, const QString& text) { _faceFields[_faceKey(face, key)] = text; }
    bool hasField(const QString& key) const { return _fields.contains(key); }

    // The module and its three characteristics; the inverter, the verified
    // flag off and its nine electrical fields from its attributes.
    void _selectModule(std::optional<QString> uuid);
    void _selectInverter(std::optional<QString> uuid);

    // Width and length on slope both read as numbers above 0, from the
    // typed texts (typed) or from the loaded face.
    bool faceComplete(int face);
    bool loadedFaceComplete(int face) const;

    // The calculation body, members in the order the server reads them.
    Json _payload();
    // The quote's markup, the "margin_rate" field as a share of the cost
    // (0,30 is 30 %): 0.3 when empty; a typo, a negative or more than
    // kMaxMarginRate (someone typing "30" for 30 %) is refused in French.
    typed::Reading marginRate();
    static constexpr int kMaxMarginRate = 1;

    // After a load: the data kept, choices, faces, quote and tax rule from
    // it, every field discarded, the step on the result when there is one.
    void _applyData(Json data);
    // After a calculation: the new design (also stored in the data).
    void applyDesign(Json design);
    // After a quote: the quote made (also stored in the data).
    void applyQuote(Json quote);

private:
    static QString _faceKey(int face, const QString& key) { return QString::number(face) + u'.' + key; }
    // The value sent for a reading: a whole number as one, else a decimal; none when empty or refused.
    static std::optional<Json> _sent(const typed::Reading& reading);
    std::optional<Json> _number(const QString& key) { return _sent(reading(key)); }
    std::optional<Json> _faceNumber(int face, const QString& key) { return _sent(faceReading(face, key)); }

    std::optional<Json> _data;
    Json _design = Json::object();
    QList<Json> _faces;
    std::optional<QString> _choices[7];
    QString _orientation = QStringLiteral("portrait");
    bool _verified = false;
    QString _taxRule;
    std::optional<Json> _existingQuote;
    QMap<QString, QString> _fields;
    QMap<QString, QString> _faceFields;
    int _step = 0;
};
