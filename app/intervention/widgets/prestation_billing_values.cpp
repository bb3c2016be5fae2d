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

// Sign, digits with one optional separator, through the kit's reader: no
// exponent ("1e1" is a typo, not ten), no "inf" or "nan". Each reader drops
// the blanks its rule drops first; a blank still inside reads as nothing.
std::optional<double> decimalOf(const QString& text)
{
    if (text.contains(u' '))
        return std::nullopt;
    typed::Rules rules;
    rules.negative = true;
    rules.decimals = 18;
    const std::optional<exact::Decimal> value = typed::number(text, rules);
    if (!value)
        return std::nullopt;
    return value->toDouble();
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

std::optional<double> _parseDurationToMinutes(const QString& typed)
{
    const QString text = withoutSpaces(typed.trimmed().toLower());
    if (text.isEmpty())
        return std::nullopt;
    QString dotted = text;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    if (const std::optional<double> minutes = decimalOf(dotted))
        return minutes;
    static const QRegularExpression hoursMinutes(QStringLiteral(R"(^(\d+)h(\d{1,2})m?$)"));
    static const QRegularExpression clock(QStringLiteral(R"(^(\d+):(\d{1,2})$)"));
    static const QRegularExpression hours(QStringLiteral(R"(^(\d+)h$)"));
    static const QRegularExpression minutesOnly(QStringLiteral(R"(^(\d+(?:[.,]\d+)?)m$)"));
    for (const QRegularExpression* form : {&hoursMinutes, &clock}) {
        const QRegularExpressionMatch match = form->match(text);
        if (match.hasMatch())
            return finite(match.captured(1).toDouble() * 60 + match.captured(2).toDouble());
    }
    if (const QRegularExpressionMatch match = hours.match(text); match.hasMatch())
        return finite(match.captured(1).toDouble() * 60);
    if (const QRegularExpressionMatch match = minutesOnly.match(text); match.hasMatch())
        return finite(match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
    return std::nullopt;
}

std::optional<double> _parseSignedMinutes(const QString& typed)
{
    QString text = withoutSpaces(typed);
    text.remove(QLatin1Char('-'));
    return _parseDurationToMinutes(text);
}

std::optional<double> _parseKm(const QString& typed)
{
    QString text = withoutGrouping(typed).trimmed().toLower();
    text.remove(QStringLiteral("kms"));
    text.remove(QStringLiteral("km"));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return decimalOf(text.trimmed());
}

std::optional<double> _parseRate(const QString& typed)
{
    const QString text = typed.trimmed().toLower().section(QLatin1Char('/'), 0, 0);
    // Only digits are kept below: an exponent would otherwise read as plain digits ("1e999" as 1999).
    static const QRegularExpression exponent(QStringLiteral(R"(\d\s*e\s*[+-]?\d)"));
    if (exponent.match(text).hasMatch())
        return std::nullopt;
    QString kept;
    for (const QChar c : text)
        if (c.isDigit() || c == u',' || c == u'.')
            kept += c;
    kept.replace(QLatin1Char(','), QLatin1Char('.'));
    return decimalOf(kept);
}

std::optional<double> _parseEuro(const QString& typed)
{
    QString text = typed.trimmed().toLower();
    text.remove(QStringLiteral("€"));
    text.remove(QStringLiteral("eur"));
    text = withoutSpaces(text);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return decimalOf(text);
}

std::optional<double> _parseCoefficient(const QString& typed)
{
    QString text = withoutGrouping(typed).trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return decimalOf(text);
}

QString _twoDecimals(double value) { return figures::fixed(value, 2); }

QString _formatRate(const QString& unit, double rate) { return figures::withUnit(_twoDecimals(rate), QStringLiteral("€/") + unit); }

QString _formatEuro(double amount) { return figures::withUnit(_twoDecimals(amount), QStringLiteral("€")); }

QString _kmText(double kms) { return figures::number(kms, 2); }

double _roundWhole(double value) { return std::isfinite(value) ? std::round(value) : 0; }

double _roundTotalMinutes(double minutes)
{
    if (!std::isfinite(minutes))
        return 0;
    const double n = std::clamp(std::ceil(minutes), 0.0, 1440.0);
    if (n == 0)
        return 0;
    const qint64 whole = qint64(n);
    return double(std::min<qint64>((whole + 14) / 15 * 15, 1440));
}

double _round2(double euros)
{
    if (!std::isfinite(euros))
        return 0;
    const std::optional<exact::Decimal> exactValue = exact::Decimal::ofDouble(euros);
    if (const std::optional<qint64> cents = exactValue ? exactValue->rounded(2) : std::nullopt)
        return double(*cents) / 100;
    // Beyond whole cents in 64 bits: the cents are past a double's precision anyway.
    const double scaled = euros * 100;
    return std::isfinite(scaled) ? std::round(scaled) / 100 : euros;
}

qint64 _centsOf(double euros)
{
    const std::optional<exact::Decimal> exactValue = std::isfinite(euros) ? exact::Decimal::ofDouble(euros) : std::nullopt;
    return exactValue ? exactValue->rounded(2).value_or(0) : 0;
}

double _exactProduct(double a, double b, qint64 divisor)
{
    // The product of the values as shown (30,90 €/h × 45 min), not of their
    // binary neighbours: 23,175 is a half cent, and rounds up.
    const std::optional<exact::Decimal> x = std::isfinite(a) ? exact::Decimal::ofDouble(a) : std::nullopt;
    const std::optional<exact::Decimal> y = std::isfinite(b) ? exact::Decimal::ofDouble(b) : std::nullopt;
    if (!x || !y)
        return 0;
    if (const std::optional<qint64> cents = (*x * *y).dividedBy(exact::Decimal::of(divisor), 2))
        return double(*cents) / 100;
    return _round2(a * b / double(divisor));
}

double _exactTimes(double a, double b)
{
    const std::optional<exact::Decimal> x = std::isfinite(a) ? exact::Decimal::ofDouble(a) : std::nullopt;
    const std::optional<exact::Decimal> y = std::isfinite(b) ? exact::Decimal::ofDouble(b) : std::nullopt;
    if (!x || !y)
        return a * b;
    const exact::Decimal product = *x * *y;
    return product.isValid() ? product.toDouble() : a * b;
}

double _sumOfAmounts(std::initializer_list<double> amounts)
{
    qint64 cents = 0;
    for (double euros : amounts)
        cents += _centsOf(euros);
    return double(cents) / 100;
}

bool ratesEditable(const PrestationDetailData& task, qint64 workTypeId)
{
    for (const DetailTypeTravail& type : task.listes.typeTravail)
        if (type.id == workTypeId)
            return type.isRegie || type.isSav;
    return false;
}

double currentTarifHoraire(const PrestationDetailData& task, qint64 metierId, qint64 workTypeId,
                           const std::optional<MaterialValuesSnapshot>& material)
{
    const DetailMetier* metier = nullptr;
    for (const DetailMetier& candidate : task.listes.metiers)
        if (candidate.id == metierId) {
            metier = &candidate;
            break;
        }
    if (!metier)
        return task.tarifHoraire;
    bool isRegie = false;
    for (const DetailTypeTravail& type : task.listes.typeTravail)
        if (type.id == workTypeId) {
            isRegie = type.isRegie;
            break;
        }
    const bool pending = material ? material->prixACalculer : task.prixMaterielACalculer;
    const double sale = pending ? 0 : material ? material->pv : task.pv;
    return metier->rateFor(isRegie, sale);
}

// ---- the values card

BillingValues::BillingValues(const PrestationDetailData& task, double tarifHoraireParDefaut, bool editable)
    : _tarifParDefaut(tarifHoraireParDefaut), _prixKmParDefaut(task.prixKmParDefaut), _ratesEditable(editable)
{
    _originalTravail = _roundWhole(task.tempsTravail);
    _originalDeplacement = _roundWhole(task.tempsDeplacement);
    _originalPause = _roundWhole(task.tempsPauseMidiParDefaut);
    _originalKms = _roundWhole(task.distanceDeplacement);
    _originalTotal = std::max(0.0, _originalTravail - (task.deduirePauseMidiParDefaut ? _originalPause : 0)) + _originalDeplacement;
    EditableValuesSnapshot& v = _values;
    v.tarifHoraireManuel = editable && task.tarifHoraireManuel;
    v.tarifHoraire = v.tarifHoraireManuel ? task.tarifHoraire : tarifHoraireParDefaut;
    v.prixKm = editable ? task.prixKm : task.prixKmParDefaut;
    v.travailMinutes = task.tempsTravail;
    v.deplacementMinutes = task.tempsDeplacement;
    v.kms = task.distanceDeplacement;
    v.deduirePauseMidi = task.deduirePauseMidiParDefaut;
    v.pauseMinutes = v.deduirePauseMidi ? _roundWhole(task.tempsPauseMidi) : _originalPause;
    _recompute();
}

void BillingValues::_recompute()
{
    EditableValuesSnapshot& v = _values;
    const double net = std::max(0.0, v.travailMinutes - (v.deduirePauseMidi ? v.pauseMinutes : 0));
    v.totalMinutes = _roundTotalMinutes(net + v.deplacementMinutes);
    v.montantMainOeuvre = _exactProduct(v.totalMinutes, v.tarifHoraire, 60);
    v.montantKms = _exactProduct(v.kms, v.prixKm, 1);
    v.montantTotal = _sumOfAmounts({v.montantMainOeuvre, v.montantKms});
}

bool BillingValues::typed(Field field, const QString& text)
{
    EditableValuesSnapshot& v = _values;
    std::optional<double> read;
    switch (field) {
    case Field::travail:
    case Field::deplacement:
        read = _parseDurationToMinutes(text);
        break;
    case Field::pause:
        read = _parseSignedMinutes(text);
        break;
    case Field::kms:
        read = _parseKm(text);
        break;
    case Field::tarif:
    case Field::prixKm:
        read = _parseRate(text);
        break;
    case Field::total:
        return false;
    }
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
    if (!on)
        _values.pauseMinutes = _originalPause;
    _recompute();
}

bool BillingValues::propose(double tarifHoraireParDefaut, bool editable)
{
    if (tarifHoraireParDefaut == _tarifParDefaut && editable == _ratesEditable)
        return false;
    _tarifParDefaut = tarifHoraireParDefaut;
    _ratesEditable = editable;
    EditableValuesSnapshot& v = _values;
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
        return v.deduirePauseMidi && v.pauseMinutes != _originalPause;
    case Field::total:
        return v.totalMinutes != _roundTotalMinutes(_originalTotal);
    case Field::tarif:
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

MaterialValues::MaterialValues(const PrestationDetailData& task)
    : _originalPa(task.pa), _originalPv(task.pv), _originalCoefficient(task.pa > 0 ? task.pv / task.pa : 0), _pa(task.pa),
      _pv(materialSale(task.pv)), _prixACalculer(task.prixMaterielACalculer)
{
    _coefficient = _originalCoefficient == 0 ? 1.7 : _originalCoefficient;
}

bool MaterialValues::typed(Field field, const QString& text)
{
    const std::optional<double> read = field == Field::coefficient ? _parseCoefficient(text) : _parseEuro(text);
    if (!read)
        return false;
    switch (field) {
    case Field::pa:
        _pa = *read;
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
        return std::abs(_coefficient - (_originalCoefficient == 0 ? 1.7 : _originalCoefficient)) > 0.009;
    case Field::pv:
        return std::abs(_pv - _originalPv) > 0.009;
    }
    return false;
}

} // namespace prestation
