/*
 * Turns the text of the billing fields into numbers and keeps two small models in step with them:
 * times, rates and kilometres in one, the material price in the other. A typed text goes through
 * the reader of its field, which strips the spacing or unit that field may carry and gives either
 * a value or a French refusal. typed() on a model stores what reads and leaves the state alone
 * otherwise. BillingValues then reruns _recompute(), which derives the total and the amounts from
 * the stored inputs, while MaterialValues moves the sale price or the coefficient to match.
 * Amounts go through exact decimals, with plain doubles as the fallback, and changed() compares
 * the current values with the starting or proposed ones.
 */
#include "intervention/widgets/prestation_billing_values.h"

#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace prestation {

namespace {

// Digits with one optional separator, through the kit's reader: no sign,
// no exponent ("1e1" is a typo, not ten), no "inf" or "nan", no letter left
// ("52,5O" and "4a5" are typos, not 52,5 and 45). Each reader drops the
// blanks and the unit its rule drops first; a blank still inside reads as
// nothing.
typed::Reading decimalOf(const QString& text, const QString& label, int decimals)
{
    // Matters for kilometres and coefficients: durations arrive with their spaces already removed,
    // so "1 h 30" is not stopped here, while "12 5" km is refused instead of being taken for 125.
    if (text.contains(u' '))
        return typed::Reading::refused(QStringLiteral("%1 : nombre attendu.").arg(label));
    return typed::read(text, label, {.decimals = decimals});
}

// The text less one unit it may end with (the field's own "45,00 €/h").
QString withoutUnit(QString text, std::initializer_list<const char16_t*> units)
{
    text = text.trimmed();
    // The first unit that matches is the only one removed, so a longer unit must stand before its
    // own ending: with "/h" ahead of "€/h", "45 €/h" would keep its "€" and no longer be a bare
    // number.
    for (const char16_t* unit : units) {
        const QString spelled = QString::fromUtf16(unit);
        if (text.endsWith(spelled, Qt::CaseInsensitive)) {
            text.chop(spelled.size());
            break;
        }
    }
    // Trimmed again because removing the unit leaves the gap before it: "12 km" becomes "12 " and
    // then "12".
    return text.trimmed();
}

QString withoutSpaces(QString text)
{
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

// The thousands grouping the shown figures carry (figures::kThousands, and
// the no-break space), so that a field's own text reads back; a plain space
// typed between digits is left for the reader to refuse.
QString withoutGrouping(QString text)
{
    text.removeIf([](QChar c) { return c == figures::kThousands || c == figures::kBeforeUnit; });
    return text;
}

std::optional<double> finite(double value) { return std::isfinite(value) ? std::optional<double>(value) : std::nullopt; }

} // namespace

// Reads a duration in minutes. A bare number is tried first, then the forms with hours, then
// minutes with an "m"; the refusal of the bare number is dropped, since "1h30" has to fail there
// before it can match a later form.
typed::Reading _readDuration(const QString& typed, const QString& label)
{
    // Lower case and no spaces at all, so the patterns below need a single spelling: "1 H 30" is
    // matched as "1h30".
    const QString text = withoutSpaces(typed.trimmed().toLower());
    if (text.isEmpty())
        return typed::Reading::refused(QStringLiteral("%1 : nombre attendu.").arg(label));
    QString dotted = text;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    if (const typed::Reading minutes = decimalOf(dotted, label, 2); minutes.ok())
        return minutes;
    // The patterns are anchored at both ends, so a stray character refuses the whole text. The
    // minutes are held to two digits, not to 59: "1h75" reads as 60 + 75 = 135.
    static const QRegularExpression hoursMinutes(QStringLiteral(R"(^(\d{1,4})h(\d{1,2})m?$)"));
    static const QRegularExpression clock(QStringLiteral(R"(^(\d{1,4}):(\d{1,2})$)"));
    static const QRegularExpression hours(QStringLiteral(R"(^(\d{1,4})h$)"));
    static const QRegularExpression minutesOnly(QStringLiteral(R"(^(\d+(?:[.,]\d+)?)m$)"));
    // Hours and minutes in a few digits each: whole numbers, exact.
    const auto digits = [](const QString& part) { return exact::Decimal::of(part.toLongLong()); };
    // Both forms capture hours then minutes, so one formula serves them: "1h30" and "1:30" give 1
    // × 60 + 30 = 90.
    for (const QRegularExpression* form : {&hoursMinutes, &clock}) {
        const QRegularExpressionMatch match = form->match(text);
        if (match.hasMatch())
            return typed::Reading::of(digits(match.captured(1)) * exact::Decimal::of(60) + digits(match.captured(2)));
    }
    if (const QRegularExpressionMatch match = hours.match(text); match.hasMatch())
        return typed::Reading::of(digits(match.captured(1)) * exact::Decimal::of(60));
    // The one form with a unit that takes a fraction: "7,5m" goes back through the number reader,
    // which applies the same two decimals as for a bare "7,5".
    if (const QRegularExpressionMatch match = minutesOnly.match(text); match.hasMatch())
        return decimalOf(match.captured(1), label, 2);
    return typed::Reading::refused(QStringLiteral("%1 : durée attendue (90, 1h30 ou 1:30).").arg(label));
}

// The label only serves the refusal message, which is lost in the conversion to a number, so an
// empty one will do. The other _parse functions work the same way.
std::optional<double> _parseDurationToMinutes(const QString& typed) { return _readDuration(typed, QString()).toDouble(); }

typed::Reading _readSignedMinutes(const QString& typed, const QString& label)
{
    QString text = withoutSpaces(typed);
    // The pause field shows its value with a minus in front, so its own text must read back. The
    // sign is dropped, not applied: "-30" gives 30, and _recompute() does the subtraction.
    text.remove(QLatin1Char('-'));
    return _readDuration(text, label);
}

std::optional<double> _parseSignedMinutes(const QString& typed) { return _readSignedMinutes(typed, QString()).toDouble(); }

typed::Reading _readKm(const QString& typed, const QString& label)
{
    // Two decimals are accepted here, but BillingValues::typed() then keeps whole kilometres.
    const QString text = withoutUnit(withoutGrouping(typed).toLower(), {u"kms", u"km"});
    return decimalOf(text, label, 2);
}

std::optional<double> _parseKm(const QString& typed) { return _readKm(typed, QString()).toDouble(); }

typed::Reading _readRate(const QString& typed, const QString& label)
{
    // The field shows "45,00 €/h" and "0,42 €/km"; a price per km takes four decimals.
    const QString text = withoutUnit(withoutGrouping(typed), {u"€/h", u"€/km", u"/h", u"/km", u"€", u"eur"});
    return typed::read(text, label, {.decimals = 4});
}

std::optional<double> _parseRate(const QString& typed) { return _readRate(typed, QString()).toDouble(); }

typed::Reading _readEuro(const QString& typed, const QString& label)
{
    // Amounts are sent in euros to the cent.
    const QString text = withoutUnit(withoutGrouping(typed), {u"€", u"eur"});
    return typed::read(text, label, {.decimals = 2});
}

std::optional<double> _parseEuro(const QString& typed) { return _readEuro(typed, QString()).toDouble(); }

typed::Reading _readCoefficient(const QString& typed, const QString& label)
{
    return decimalOf(withoutGrouping(typed).trimmed(), label, 4);
}

std::optional<double> _parseCoefficient(const QString& typed) { return _readCoefficient(typed, QString()).toDouble(); }

QString _twoDecimals(double value) { return figures::fixed(value, 2); }

QString _formatRate(const QString& unit, double rate) { return figures::withUnit(_twoDecimals(rate), QStringLiteral("€/") + unit); }

QString _formatEuro(double amount) { return figures::withUnit(_twoDecimals(amount), QStringLiteral("€")); }

QString _kmText(double kms) { return figures::number(kms, 2); }

// Halves go away from zero, so 7.5 gives 8. A value that is not finite becomes 0, which keeps NaN
// out of the totals and the comparisons in changed().
double _roundWhole(double value) { return std::isfinite(value) ? std::round(value) : 0; }

// Billed time goes up to the next started quarter of an hour, within one day: 45 stays 45, 46
// becomes 60, and anything past 1440 is held at 1440.
double _roundTotalMinutes(double minutes)
{
    // Tested before the cast to an integer below, which is undefined for NaN or infinity.
    if (!std::isfinite(minutes))
        return 0;
    // Any fraction counts as a started minute: 45.2 becomes 46 and is then billed as 60. A
    // negative time ends at 0.
    const double n = std::clamp(std::ceil(minutes), 0.0, 1440.0);
    if (n == 0)
        return 0;
    const qint64 whole = qint64(n);
    // Adding 14 before the integer division rounds up to a multiple of 15: 46 + 14 = 60 gives 60,
    // while 45 + 14 = 59 falls back to 45.
    return double(std::min<qint64>((whole + 14) / 15 * 15, 1440));
}

double _round2(double euros)
{
    if (!std::isfinite(euros))
        return 0;
    const std::optional<exact::Decimal> exactValue = exact::Decimal::ofDouble(euros);
    // rounded(2) counts whole cents, hence the division by 100.
    if (const std::optional<qint64> cents = exactValue ? exactValue->rounded(2) : std::nullopt)
        return double(*cents) / 100;
    // Beyond whole cents in 64 bits: the cents are past a double's precision anyway.
    const double scaled = euros * 100;
    // A very large amount can overflow when multiplied by 100; it is then returned as it came, not
    // as infinity.
    return std::isfinite(scaled) ? std::round(scaled) / 100 : euros;
}

// An amount that is not finite, or whose cents cannot be had as a 64-bit count, counts as 0.
qint64 _centsOf(double euros)
{
    const std::optional<exact::Decimal> exactValue = std::isfinite(euros) ? exact::Decimal::ofDouble(euros) : std::nullopt;
    return exactValue ? exactValue->rounded(2).value_or(0) : 0;
}

// Gives a × b / divisor to the cent. The divisor is 60 for minutes at an hourly rate and 1 for
// kilometres.
double _exactProduct(double a, double b, qint64 divisor)
{
    // The product of the values as shown (30,90 €/h × 45 min), not of their
    // binary neighbours: 23,175 is a half cent, and rounds up.
    const std::optional<exact::Decimal> x = std::isfinite(a) ? exact::Decimal::ofDouble(a) : std::nullopt;
    const std::optional<exact::Decimal> y = std::isfinite(b) ? exact::Decimal::ofDouble(b) : std::nullopt;
    // A factor with no exact decimal makes the amount 0.
    if (!x || !y)
        return 0;
    // The only rounding comes after the division. Rounding the rate per minute first would drift:
    // 45,50 €/h over 90 min is 4095 / 60 = 68,25 €, but 0,76 € a minute would give 68,40 €.
    if (const std::optional<qint64> cents = (*x * *y).dividedBy(exact::Decimal::of(divisor), 2))
        return double(*cents) / 100;
    return _round2(a * b / double(divisor));
}

// Unlike _exactProduct(), this does not round to the cent and falls back to the plain product
// instead of 0. Its callers round the result themselves with materialSale().
double _exactTimes(double a, double b)
{
    const std::optional<exact::Decimal> x = std::isfinite(a) ? exact::Decimal::ofDouble(a) : std::nullopt;
    const std::optional<exact::Decimal> y = std::isfinite(b) ? exact::Decimal::ofDouble(b) : std::nullopt;
    if (!x || !y)
        return a * b;
    const exact::Decimal product = *x * *y;
    return product.isValid() ? product.toDouble() : a * b;
}

// Each amount is rounded to cents before adding, so the total equals the sum of the rounded lines.
// Integer cents also avoid binary residue: 0.10 + 0.20 is 30 cents, hence 0.30, where adding the
// doubles gives 0.30000000000000004.
double _sumOfAmounts(std::initializer_list<double> amounts)
{
    qint64 cents = 0;
    for (double euros : amounts)
        cents += _centsOf(euros);
    return double(cents) / 100;
}

// The first type with that id decides. An id absent from the list leaves the rates locked.
bool ratesEditable(const PrestationDetailData& task, qint64 workTypeId)
{
    for (const DetailTypeTravail& type : task.listes.typeTravail)
        if (type.id == workTypeId)
            return type.isRegie || type.isSav;
    return false;
}

// The rate to propose for a trade and a work type, given the sale price of the material. The
// panel's material snapshot wins over the task's stored values when there is one.
double currentTarifHoraire(const PrestationDetailData& task, qint64 metierId, qint64 workTypeId,
                           const std::optional<MaterialValuesSnapshot>& material)
{
    const DetailMetier* metier = nullptr;
    for (const DetailMetier& candidate : task.listes.metiers)
        if (candidate.id == metierId) {
            metier = &candidate;
            break;
        }
    // Without a known trade there is nothing to compute a rate from, so the task's own rate
    // stands. An unknown work type is milder: it just counts as not "régie".
    if (!metier)
        return task.tarifHoraire;
    bool isRegie = false;
    for (const DetailTypeTravail& type : task.listes.typeTravail)
        if (type.id == workTypeId) {
            isRegie = type.isRegie;
            break;
        }
    const bool pending = material ? material->prixACalculer : task.prixMaterielACalculer;
    // A price still to be calculated counts as 0, even if a sale amount is stored, so a
    // provisional figure does not weigh on the rate.
    const double sale = pending ? 0 : material ? material->pv : task.pv;
    return metier->rateFor(isRegie, sale);
}

// ---- the values card

BillingValues::BillingValues(const PrestationDetailData& task, double tarifHoraireParDefaut, bool editable)
    : _tarifParDefaut(tarifHoraireParDefaut), _prixKmParDefaut(task.prixKmParDefaut), _ratesEditable(editable)
{
    // The _original values are the reference for changed(), rounded to whole units like the values
    // typed() stores, so typing the starting figure again clears the flag.
    _originalTravail = _roundWhole(task.tempsTravail);
    _originalDeplacement = _roundWhole(task.tempsDeplacement);
    _originalPause = _roundWhole(task.tempsPauseMidiParDefaut);
    _originalKms = _roundWhole(task.distanceDeplacement);
    // The pause comes off the work only, never below 0, and travel is added after, as in
    // _recompute(). The quarter-hour rounding is left to changed().
    _originalTotal = std::max(0.0, _originalTravail - (task.deduirePauseMidiParDefaut ? _originalPause : 0)) + _originalDeplacement;
    EditableValuesSnapshot& v = _values;
    // A hand-typed rate is only kept where rates may be edited; otherwise the proposed rate and
    // the default price per km replace what the task holds.
    v.tarifHoraireManuel = editable && task.tarifHoraireManuel;
    v.tarifHoraire = v.tarifHoraireManuel ? task.tarifHoraire : tarifHoraireParDefaut;
    v.prixKm = editable ? task.prixKm : task.prixKmParDefaut;
    v.travailMinutes = task.tempsTravail;
    v.deplacementMinutes = task.tempsDeplacement;
    v.kms = task.distanceDeplacement;
    v.deduirePauseMidi = task.deduirePauseMidiParDefaut;
    // The task's own pause is used only while the deduction is on. When it is off, the default
    // waits for the switch to be turned on.
    v.pauseMinutes = v.deduirePauseMidi ? _roundWhole(task.tempsPauseMidi) : _originalPause;
    _recompute();
}

// Must run after any change to the inputs, as the total and the amounts are stored, not computed
// on demand. With 100 min of work, a 30 min pause and 20 min of travel: 70 + 20 = 90 min, at 45
// €/h 67,50 €; 10 km at 0,42 € add 4,20 €, for 71,70 € in all.
void BillingValues::_recompute()
{
    EditableValuesSnapshot& v = _values;
    // The floor at 0 keeps a pause longer than the work from eating into the travel time: 20 min
    // of work less 30, plus 25 of travel, is 25, billed as 30.
    const double net = std::max(0.0, v.travailMinutes - (v.deduirePauseMidi ? v.pauseMinutes : 0));
    // Set before the labour amount, which is charged on the rounded total and not on the real
    // minutes.
    v.totalMinutes = _roundTotalMinutes(net + v.deplacementMinutes);
    v.montantMainOeuvre = _exactProduct(v.totalMinutes, v.tarifHoraire, 60);
    v.montantKms = _exactProduct(v.kms, v.prixKm, 1);
    v.montantTotal = _sumOfAmounts({v.montantMainOeuvre, v.montantKms});
}

QString BillingValues::label(Field field)
{
    switch (field) {
    case Field::travail:
        return QStringLiteral("Durée de travail");
    case Field::deplacement:
        return QStringLiteral("Durée de déplacement A+R");
    case Field::pause:
        return QStringLiteral("Pause midi");
    case Field::total:
        return QStringLiteral("Durée totale");
    case Field::kms:
        return QStringLiteral("Kms A+R");
    case Field::tarif:
        return QStringLiteral("Tarif horaire");
    case Field::prixKm:
        return QStringLiteral("Frais kilométriques");
    }
    return {};
}

typed::Reading BillingValues::reading(Field field, const QString& text)
{
    switch (field) {
    case Field::travail:
    case Field::deplacement:
        return _readDuration(text, label(field));
    case Field::pause:
        return _readSignedMinutes(text, label(field));
    case Field::kms:
        return _readKm(text, label(field));
    case Field::tarif:
    case Field::prixKm:
        return _readRate(text, label(field));
    case Field::total:
        break;
    }
    // The total is derived, so there is no text to read for it.
    return typed::Reading::empty();
}

// Returns true only when a value was stored and the amounts recomputed. False covers both a text
// that does not read and a rate too close to the current one to count as typed.
bool BillingValues::typed(Field field, const QString& text)
{
    EditableValuesSnapshot& v = _values;
    // What does not read changes nothing here; the card tells it and the
    // sheet is not validated while it stands.
    const std::optional<double> read = reading(field, text).toDouble();
    if (!read)
        return false;
    switch (field) {
    case Field::travail:
        v.travailMinutes = _roundWhole(*read);
        break;
    case Field::deplacement:
        v.deplacementMinutes = _roundWhole(*read);
        break;
    case Field::pause:
        v.pauseMinutes = _roundWhole(std::abs(*read));
        break;
    case Field::kms:
        v.kms = _roundWhole(*read);
        break;
    case Field::tarif:
        // Within half a cent the rate is the one shown: not a hand-typed one.
        if (std::abs(*read - v.tarifHoraire) < 0.005)
            return false;
        v.tarifHoraire = *read;
        v.tarifHoraireManuel = true;
        break;
    case Field::prixKm:
        // Much tighter than for the hourly rate because a price per km is read to four decimals:
        // going from 0,4200 to 0,4201 must count.
        if (std::abs(*read - v.prixKm) < 0.00005)
            return false;
        v.prixKm = *read;
        break;
    case Field::total:
        break;
    }
    _recompute();
    return true;
}

// Times and kilometres go to 0, but the rates return to their proposed values. Dropping the manual
// mark also lets later calls to propose() move the hourly rate again. The pause and the total have
// nothing to clear.
void BillingValues::clear(Field field)
{
    EditableValuesSnapshot& v = _values;
    switch (field) {
    case Field::travail:
        v.travailMinutes = 0;
        break;
    case Field::deplacement:
        v.deplacementMinutes = 0;
        break;
    case Field::kms:
        v.kms = 0;
        break;
    case Field::tarif:
        v.tarifHoraireManuel = false;
        v.tarifHoraire = _tarifParDefaut;
        break;
    case Field::prixKm:
        v.prixKm = _prixKmParDefaut;
        break;
    case Field::pause:
    case Field::total:
        break;
    }
    _recompute();
}

void BillingValues::setDeduirePauseMidi(bool on)
{
    _values.deduirePauseMidi = on;
    // Turning the deduction off forgets a typed pause, so turning it on again starts from the
    // default.
    if (!on)
        _values.pauseMinutes = _originalPause;
    _recompute();
}

// Takes a new proposed rate without losing a hand-typed one: with 50 typed, a proposal going from
// 45 to 48 only moves the reference, and 50 stays. Returns false when nothing differs, so a caller
// can skip its redraw.
bool BillingValues::propose(double tarifHoraireParDefaut, bool editable)
{
    if (tarifHoraireParDefaut == _tarifParDefaut && editable == _ratesEditable)
        return false;
    _tarifParDefaut = tarifHoraireParDefaut;
    _ratesEditable = editable;
    EditableValuesSnapshot& v = _values;
    // Locking the rates discards the typed ones for good; unlocking later starts from the proposed
    // rate and the default price per km.
    if (!editable) {
        v.tarifHoraireManuel = false;
        v.prixKm = _prixKmParDefaut;
    }
    if (!v.tarifHoraireManuel)
        v.tarifHoraire = tarifHoraireParDefaut;
    _recompute();
    return true;
}

QString BillingValues::text(Field field) const
{
    const EditableValuesSnapshot& v = _values;
    switch (field) {
    case Field::travail:
        return _formatMinutesDisplay(v.travailMinutes);
    case Field::deplacement:
        return _formatMinutesDisplay(v.deplacementMinutes);
    case Field::pause:
        return QStringLiteral("-") + _formatMinutesDisplay(v.pauseMinutes);
    case Field::total:
        return _formatMinutesDisplay(v.totalMinutes);
    case Field::kms:
        return figures::withUnit(figures::number(_roundWhole(v.kms), 0), QStringLiteral("kms"));
    case Field::tarif:
        return _formatRate(QStringLiteral("h"), v.tarifHoraire);
    case Field::prixKm:
        return _formatRate(QStringLiteral("km"), v.prixKm);
    }
    return {};
}

bool BillingValues::changed(Field field) const
{
    const EditableValuesSnapshot& v = _values;
    switch (field) {
    case Field::travail:
        return v.travailMinutes != _originalTravail;
    case Field::deplacement:
        return v.deplacementMinutes != _originalDeplacement;
    case Field::kms:
        return v.kms != _originalKms;
    case Field::pause:
        // With the deduction off the pause has no effect on the total, so it is not flagged.
        return v.deduirePauseMidi && v.pauseMinutes != _originalPause;
    case Field::total:
        // Both sides are compared after rounding to the quarter: going from 80 to 85 min still
        // bills 90 and is not a change.
        return v.totalMinutes != _roundTotalMinutes(_originalTotal);
    case Field::tarif:
        // Just under one cent, so a difference of a cent is caught even when binary subtraction
        // gives slightly less than 0.01.
        return std::abs(v.tarifHoraire - _tarifParDefaut) > 0.009;
    case Field::prixKm:
        return std::abs(v.prixKm - _prixKmParDefaut) > 0.009;
    }
    return false;
}

// ---- the material price

namespace {

// The sale amount is shown to the cent and sent as shown: 1,13 × 1,5 is
// 1,70 €, never 1.695.
double materialSale(double amount) { return exact::roundedDouble(amount, 2); }

} // namespace

// The starting coefficient comes from the two prices: 100 bought and 150 sold give 1.5. A purchase
// price of 0 would divide by zero, so 0 marks "no coefficient". The sale price is rounded to the
// cent while its original is not; that gap of at most half a cent stays under the threshold in
// changed().
MaterialValues::MaterialValues(const PrestationDetailData& task)
    : _originalPa(task.pa), _originalPv(task.pv), _originalCoefficient(task.pa > 0 ? task.pv / task.pa : 0), _pa(task.pa),
      _pv(materialSale(task.pv)), _prixACalculer(task.prixMaterielACalculer)
{
    // Without a usable ratio the coefficient starts at 1.7, so a purchase price typed later yields
    // a sale price: 100 gives 170.
    _coefficient = _originalCoefficient == 0 ? 1.7 : _originalCoefficient;
}

QString MaterialValues::label(Field field)
{
    switch (field) {
    case Field::pa:
        return QStringLiteral("Prix d’achat total HT");
    case Field::coefficient:
        return QStringLiteral("Coefficient");
    case Field::pv:
        return QStringLiteral("Prix de vente total HT");
    }
    return {};
}

typed::Reading MaterialValues::reading(Field field, const QString& text)
{
    return field == Field::coefficient ? _readCoefficient(text, label(field)) : _readEuro(text, label(field));
}

// Keeps purchase price × coefficient = sale price, up to the cent. Typing either of the first two
// moves the sale price; typing the sale price moves the coefficient: with 100 bought, 150 typed as
// the sale gives 1.5.
bool MaterialValues::typed(Field field, const QString& text)
{
    const std::optional<double> read = reading(field, text).toDouble();
    if (!read)
        return false;
    switch (field) {
    case Field::pa:
        _pa = *read;
        // A purchase price of 0 leaves the sale price as it stood, so material can be sold without
        // a known purchase price.
        if (_pa > 0)
            _pv = materialSale(_exactTimes(_pa, _coefficient));
        break;
    case Field::coefficient:
        _coefficient = *read;
        if (_pa > 0)
            _pv = materialSale(_exactTimes(_pa, _coefficient));
        break;
    case Field::pv:
        _pv = materialSale(*read);
        // Guards the division. The sale price is already rounded here, so the coefficient matches
        // the amount that is kept.
        if (_pa > 0)
            _coefficient = _pv / _pa;
        break;
    }
    return true;
}

double MaterialValues::value(Field field) const
{
    switch (field) {
    case Field::pa:
        return _pa;
    case Field::coefficient:
        return _coefficient;
    case Field::pv:
        return _pv;
    }
    return 0;
}

bool MaterialValues::changed(Field field) const
{
    switch (field) {
    case Field::pa:
        return std::abs(_pa - _originalPa) > 0.009;
    case Field::coefficient:
        // Uses the same 1.7 fallback as the constructor; compared with the bare 0, an untouched
        // task without a ratio would show as changed.
        return std::abs(_coefficient - (_originalCoefficient == 0 ? 1.7 : _originalCoefficient)) > 0.009;
    case Field::pv:
        return std::abs(_pv - _originalPv) > 0.009;
    }
    return false;
}

} // namespace prestation
