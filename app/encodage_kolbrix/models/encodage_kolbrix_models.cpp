/*
 * Turns the backend's JSON into the structs the page shows, and formats some of their values for
 * display. The list is read from the top down, response to clients to services, and the detail
 * reads its regie and forfait parts in the same way. Fields go through small tolerant readers, so
 * a missing or odd value mostly becomes a default, while a list of the wrong kind throws and fails
 * the whole reading. The display helpers take the stored text and fall back when it does not have
 * the form they expect.
 */
#include "encodage_kolbrix/models/encodage_kolbrix_models.h"

#include "core/http/backend_answer.h"
#include "core/utils/exceptions.h"

#include <algorithm>

namespace {

// Same text as the default of utilisateurNom in the structs; change them together, or an item read
// without a name will differ from a default-built one.
const QString kUnknownUser = QStringLiteral("Utilisateur non renseigné");

// A list of records: missing or null is empty, non-objects are skipped; any
// other kind fails the reading with the frame's French text, not the parser's.
template <typename T>
QList<T> recordsAt(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    if (value.is_null())
        return {};
    if (!value.is_array())
        throw Exception(backend::unexpectedAnswer());
    return backend::itemsOf<T>(value);
}

exact::Decimal numberAt(const Json& object, const char* key) { return encodage::_parseDouble(json::at(object, key)); }

} // namespace

namespace encodage {

qint64 _parseInt(const Json& value) { return json::intOf(value).value_or(0); }

exact::Decimal _parseDouble(const Json& value)
{
    // Stays empty for null, booleans, arrays and objects, which then give the default decimal, as
    // does a number or text that yields no valid decimal. The text "12,50" is read as "12.50".
    std::optional<exact::Decimal> number;
    if (value.is_number())
        number = exact::Decimal::fromJson(value);
    else if (value.is_string())
        number = exact::Decimal::read(json::qstr(value.get<std::string>()).replace(u',', u'.'));
    return number && number->isValid() ? *number : exact::Decimal();
}

// Numbers and texts follow different rules: the number 2 is true, but the text "2" is false. " OUI
// " is trimmed and lowered to "oui", so it is true.
bool parseBool(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = json::qstr(value.get<std::string>()).trimmed().toLower();
        return text == u"true" || text == u"1" || text == u"oui";
    }
    return false;
}

// "2024-03-05" splits into three parts and gives "05/03/2024". Only the number of parts is
// checked, not that they are digits. An empty text has one part and comes back empty.
QString formatIsoDate(const QString& text)
{
    const QStringList parts = text.split(u'-');
    if (parts.size() != 3)
        return text;
    return parts.at(2) + u'/' + parts.at(1) + u'/' + parts.at(0);
}

// "#4D79E6" loses its "#", becomes "ff4D79E6" and is read as 0xFF4D79E6. Only the first "#" is
// removed, so a second one makes the reading fail and gives the accent.
QColor parseHexColor(const QString& text)
{
    QString digits = text;
    if (const qsizetype hash = digits.indexOf(u'#'); hash >= 0)
        digits.remove(hash, 1);
    digits = digits.trimmed();
    // Without this prefix the top byte would be 0 and a six-digit colour would be fully
    // transparent. The length is taken after trimming, so blanks around the text do not count.
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("ff"));
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    // toUInt accepts a leading sign, which is no part of a colour, hence the separate tests. More
    // than eight significant digits overflow 32 bits and clear ok.
    if (!ok || digits.isEmpty() || digits.startsWith(u'+') || digits.startsWith(u'-'))
        return QColor::fromRgba(kEncodageAccent);
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
    return QColor::fromRgba(argb);
}

} // namespace encodage

using namespace encodage;

EncodageRegieSummary EncodageRegieSummary::fromJson(const Json& json)
{
    EncodageRegieSummary summary;
    summary.date = json::text(json, "date");
    summary.prestations = _parseInt(json::at(json, "prestations"));
    summary.techniciens = _parseInt(json::at(json, "techniciens"));
    return summary;
}

EncodagePrestationListItem EncodagePrestationListItem::fromJson(const Json& json)
{
    EncodagePrestationListItem item;
    item.typeTravail = json::text(json, "typeTravail");
    item.typeTravailCouleur = json::text(json, "typeTravailCouleur", QStringLiteral("#4D79E6"));
    item.idPrestationJournaliere = _parseInt(json::at(json, "idPrestationJournaliere"));
    item.utilisateurNom = json::text(json, "utilisateurNom", kUnknownUser);
    item.date = json::text(json, "date");
    // A null or non-object value leaves regie empty, and subtitle() then names the user instead of
    // counting technicians.
    if (const Json& regie = json::at(json, "regie"); regie.is_object())
        item.regie = EncodageRegieSummary::fromJson(regie);
    item.prixMaterielACalculer = json::isTrue(json, "prixMaterielACalculer");
    return item;
}

// Counts show only from 2 up. With 3 technicians, 2 prestations and the date 2024-03-05 it reads
// "3 techniciens · 2 prestations · 05/03/2024"; with 1 technician the user's name takes the first
// place.
QString EncodagePrestationListItem::subtitle() const
{
    QStringList parts;
    parts.append(regie && regie->techniciens >= 2 ? QString::number(regie->techniciens) + QStringLiteral(" techniciens")
                                                  : utilisateurNom);
    if (regie && regie->prestations >= 2)
        parts.append(QString::number(regie->prestations) + QStringLiteral(" prestations"));
    if (!date.isEmpty())
        parts.append(formatIsoDate(date));
    return parts.join(QStringLiteral(" · "));
}

EncodageClientItem EncodageClientItem::fromJson(const Json& json)
{
    EncodageClientItem item;
    item.prestation = recordsAt<EncodagePrestationListItem>(json, "prestation");
    // Ids 12, -7, 5, -3 become -7, -3, 5, 12, and equal ids keep the backend's order. The page
    // preselects the first entry, so this order also decides which service opens first.
    std::stable_sort(item.prestation.begin(), item.prestation.end(),
                     [](const EncodagePrestationListItem& a, const EncodagePrestationListItem& b) {
                         return a.idPrestationJournaliere < b.idPrestationJournaliere;
                     });
    item.nom = json::text(json, "nom");
    item.societe = json::text(json, "societe");
    return item;
}

// A blank societe returns nom untouched. The final trim removes the joining space when nom is
// empty.
QString EncodageClientItem::displayName() const
{
    if (societe.trimmed().isEmpty())
        return nom;
    return (nom + u' ' + societe).trimmed();
}

EncodageKolbrixListResponse EncodageKolbrixListResponse::fromJson(const Json& json)
{
    return {recordsAt<EncodageClientItem>(json, "client")};
}

EncodageRegieLaborLine EncodageRegieLaborLine::fromJson(const Json& json)
{
    // Filled by position, so the values must follow the order of the struct's fields. The two
    // decimals have the same type: swapping them would still compile and would exchange hours and
    // rate.
    return {json::text(json, "libelle"), numberAt(json, "heures"), numberAt(json, "tauxHoraire")};
}

EncodageRegieDetail EncodageRegieDetail::fromJson(const Json& json)
{
    EncodageRegieDetail detail;
    // The summary is read from the same object as the rest of the detail, not from a nested one.
    detail.summary = EncodageRegieSummary::fromJson(json);
    detail.mainOeuvre = recordsAt<EncodageRegieLaborLine>(json, "mainOeuvre");
    detail.travailRealise = json::text(json, "travailRealise");
    detail.materiel = json::text(json, "materiel");
    detail.pa = numberAt(json, "pa");
    detail.pv = numberAt(json, "pv");
    detail.prixMaterielACalculer = json::isTrue(json, "prixMaterielACalculer");
    detail.kms = numberAt(json, "kms");
    detail.prixKm = numberAt(json, "prixKm");
    detail.sav = json::isTrue(json, "sav");
    detail.total = numberAt(json, "total");
    detail.gesteCommercial = numberAt(json, "gesteCommercial");
    return detail;
}

EncodageForfaitDetail EncodageForfaitDetail::fromJson(const Json& json)
{
    return {json::text(json, "date"), numberAt(json, "heures"), numberAt(json, "prixAchat")};
}

EncodageKolbrixDetail EncodageKolbrixDetail::fromJson(const Json& json)
{
    EncodageKolbrixDetail detail;
    // This key and "ClientNom" start with a capital, unlike the other keys. The id keeps its sign,
    // which validation later needs to choose the encoding mode.
    detail.idPrestationJournaliere = _parseInt(json::at(json, "IdPrestationJournaliere"));
    detail.travailRealise = json::text(json, "travailRealise");
    detail.materielUtilise = json::text(json, "materielUtilise");
    detail.dureeTravail = numberAt(json, "dureeTravail");
    detail.dateAjout = json::text(json, "dateAjout");
    detail.typeTache = json::text(json, "typeTache");
    detail.pa = numberAt(json, "pa");
    detail.pv = numberAt(json, "pv");
    // Read with parseBool, so 1 or "oui" counts as true here.
    detail.prixMaterielACalculer = parseBool(json::at(json, "prixMaterielACalculer"));
    detail.typeTravail = json::text(json, "typeTravail");
    detail.clientNom = json::text(json, "ClientNom");
    detail.clientAdresse = json::text(json, "clientAdresse");
    detail.dureeDeplacement = numberAt(json, "dureeDeplacement");
    detail.dureeTotale = numberAt(json, "dureeTotale");
    detail.tauxHoraire = numberAt(json, "tauxHoraire");
    detail.emplacementEncodage = json::text(json, "emplacementEncodage");
    detail.prixMo = numberAt(json, "prixMo");
    detail.prixDepla = numberAt(json, "prixDepla");
    detail.utilisateurNom = json::text(json, "utilisateurNom", kUnknownUser);
    // The two optional parts are read independently of each other, so a detail may hold both, one
    // or neither.
    if (const Json& regie = json::at(json, "regie"); regie.is_object())
        detail.regie = EncodageRegieDetail::fromJson(regie);
    if (const Json& forfait = json::at(json, "forfait"); forfait.is_object())
        detail.forfait = EncodageForfaitDetail::fromJson(forfait);
    return detail;
}
