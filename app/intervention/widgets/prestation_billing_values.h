#pragma once

// The billing values of a task without any screen: the typed-text readers,
// the amount and duration texts, the two roundings, the proposed hourly
// rate, and the state of the values and material cards. The cards bind
// their fields to these classes; tests drive them directly.

#include "core/utils/typed_number.h"
#include "intervention/models/prestation_journaliere_models.h"
#include "intervention/services/prestation_validation_service.h"

#include <QString>

#include <optional>

namespace prestation {

// ---- typed text, by the kit's reader once the field's unit is dropped;
// none when the text reads as no number

// "90", "1,5", "1h30", "1h05m", "1:30", "2h", "45m", "1 h 30 m" → minutes.
std::optional<double> _parseDurationToMinutes(const QString& text);
// A pause: the same, its signs dropped ("-45" is 45).
std::optional<double> _parseSignedMinutes(const QString& text);
// "42 kms", "12,6 km" → km; a thousands space reads as nothing.
std::optional<double> _parseKm(const QString& text);
// "45,50 €/h", "0,4235 €/km" → 45.5, 0.4235: a number and its unit, four decimals at most.
std::optional<double> _parseRate(const QString& text);
// "1 234,50 EUR", "12,5 €" → euros, to the cent.
std::optional<double> _parseEuro(const QString& text);
// "1,7" → 1.7, four decimals at most.
std::optional<double> _parseCoefficient(const QString& text);
// None of them reads a sign, an exponent or a letter left among the digits
// ("52,5O", "4a5"): the kit's reader refuses those, naming the field.

// ---- texts

// Two decimals with a decimal comma, thousands grouped, halves away from zero
// on the decimal shown: 4.515 → "4,52", 1234.5 → "1 234,50".
QString _twoDecimals(double value);
// "45,00 €/h", "0,42 €/km", a no-break space before the unit.
QString _formatRate(const QString& unit, double rate);
// "1 234,50 €".
QString _formatEuro(double amount);
// 37 → "37", 12.5 → "12,5", 1234.5 → "1 234,5".
QString _kmText(double kms);

// ---- roundings

// Half away from zero to a whole number (0 for what is not finite).
double _roundWhole(double value);
// The billed minutes: ceiling, within 0..1440, the next quarter hour; 0 stays 0.
double _roundTotalMinutes(double minutes);
// Euros to the cent, half away from zero on the decimal the value shows.
double _round2(double euros);
// a × b ÷ divisor to the cent, on the decimals the values show, rounded once
// (45 min at 30,90 €/h: 45 × 30,90 ÷ 60 = 23,175, so 23,18 €).
double _exactProduct(double a, double b, qint64 divisor);
// a × b on the decimals the values show, unrounded: the double whose
// shortest text is the exact product (1,13 × 1,5 = 1,695, shown 1,70).
double _exactTimes(double a, double b);
// Amounts added as the cents they show: what a total shows is the sum of its parts.
double _sumOfAmounts(std::initializer_list<double> amounts);

// ---- pricing rules of the chosen work type

bool ratesEditable(const PrestationDetailData& task, qint64 workTypeId);
// The hourly rate proposed for the panel's choices and its last material values.
double currentTarifHoraire(const PrestationDetailData& task, qint64 metierId, qint64 workTypeId,
                           const std::optional<MaterialValuesSnapshot>& material);

// The billing values card's state: work, travel, pause, total, rate, km, price per km.
class BillingValues {
public:
    enum class Field { travail, deplacement, pause, total, kms, tarif, prixKm };
    static constexpr Field kFields[] = {Field::travail, Field::deplacement, Field::pause, Field::total,
                                        Field::kms,     Field::tarif,       Field::prixKm};

    BillingValues(const PrestationDetailData& task, double tarifHoraireParDefaut, bool ratesEditable);

    // A text typed in a field; false when it reads as nothing or changes nothing.
    bool typed(Field field, const QString& text);
    // How a field's text reads, its refusal naming the field ("Tarif horaire : nombre attendu.").
    static typed::Reading reading(Field field, const QString& text);
    static QString label(Field field);
    // The bin of work, travel or km (0), or the reset of the rate or of the price per km.
    void clear(Field field);
    void setDeduirePauseMidi(bool on);
    // A new proposed rate or editability; false when both are as before.
    bool propose(double tarifHoraireParDefaut, bool ratesEditable);

    QString text(Field field) const;
    bool changed(Field field) const;
    EditableValuesSnapshot snapshot() const { return _values; }

    bool ratesEditable() const { return _ratesEditable; }
    double tarifHoraireParDefaut() const { return _tarifParDefaut; }
    double prixKmParDefaut() const { return _prixKmParDefaut; }
    double originalTravail() const { return _originalTravail; }
    double originalDeplacement() const { return _originalDeplacement; }
    double originalPause() const { return _originalPause; }
    double originalTotal() const { return _originalTotal; }
    double originalKms() const { return _originalKms; }

private:
    void _recompute();

    double _originalTravail = 0;
    double _originalDeplacement = 0;
    double _originalPause = 0;
    double _originalTotal = 0;
    double _originalKms = 0;
    double _tarifParDefaut = 0;
    double _prixKmParDefaut = 0;
    bool _ratesEditable = false;
    EditableValuesSnapshot _values;
};

// The material card's price: purchase, coefficient, sale, and whether the price waits for encoding.
class MaterialValues {
public:
    enum class Field { pa, coefficient, pv };

    explicit MaterialValues(const PrestationDetailData& task);

    // A typed price; false when it reads as nothing. Derives the others when the purchase is above 0.
    bool typed(Field field, const QString& text);
    // How a field's text reads, its refusal naming the field.
    static typed::Reading reading(Field field, const QString& text);
    static QString label(Field field);
    void setPrixACalculer(bool pending) { _prixACalculer = pending; }

    QString text(Field field) const { return _twoDecimals(value(field)); }
    double value(Field field) const;
    bool changed(Field field) const;
    bool prixACalculer() const { return _prixACalculer; }
    MaterialValuesSnapshot snapshot() const { return {_pa, _coefficient, _pv, _prixACalculer}; }

private:
    double _originalPa = 0;
    double _originalPv = 0;
    double _originalCoefficient = 0;
    double _pa = 0;
    double _coefficient = 0;
    double _pv = 0;
    bool _prixACalculer = false;
};

} // namespace prestation
