#pragma once

#include "core/utils/json.h"
#include "core/utils/money.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The validated daily services waiting to be encoded, as the interventions
// backend lists them. A service's id carries its encoding mode in its sign:
// below 0 a work-site ("chantier") service, else an invoice one. Amounts and
// durations stay exact decimals: what is copied into the invoices is what
// the backend sent, rounded once.

// In a namespace of their own: other areas read their colours and flags by
// their own rules under the same names.
namespace encodage {

// A JSON number's integer part (toward zero), a whole decimal text's value, else 0.
qint64 _parseInt(const Json& value);
// A JSON number, or a text once every "," is a "."; else 0.
exact::Decimal _parseDouble(const Json& value);
// Booleans as themselves, numbers but 0, and the texts "true", "1", "oui"
// (any case, blanks around); everything else is false.
bool parseBool(const Json& value);

// Day-month-year of an ISO date split at every "-"; any other text unchanged.
QString formatIsoDate(const QString& text);
// "#RRGGBB" (opaque) or "#AARRGGBB"; what is not hexadecimal gives the
// list's default blue, so that a row can always be drawn.
QColor parseHexColor(const QString& text);

inline constexpr QRgb kEncodageAccent = 0xFF4D79E6;

} // namespace encodage

struct EncodageRegieSummary {
    QString date;
    qint64 prestations = 0;
    qint64 techniciens = 0;

    static EncodageRegieSummary fromJson(const Json& json);
    QString dateLabel() const { return encodage::formatIsoDate(date); }
};

struct EncodagePrestationListItem {
    QString typeTravail;
    QString typeTravailCouleur = QStringLiteral("#4D79E6");
    qint64 idPrestationJournaliere = 0;
    QString utilisateurNom = QStringLiteral("Utilisateur non renseigné");
    QString date;
    std::optional<EncodageRegieSummary> regie;
    bool prixMaterielACalculer = false;

    static EncodagePrestationListItem fromJson(const Json& json);
    QColor parsedColor() const { return encodage::parseHexColor(typeTravailCouleur); }
    QString subtitle() const;
};

struct EncodageClientItem {
    QString nom;
    QString societe;
    // Sorted by signed id: work-site services first.
    QList<EncodagePrestationListItem> prestation;

    static EncodageClientItem fromJson(const Json& json);
    QString displayName() const;
};

struct EncodageKolbrixListResponse {
    QList<EncodageClientItem> client;

    static EncodageKolbrixListResponse fromJson(const Json& json);
};

struct EncodageRegieLaborLine {
    QString libelle;
    exact::Decimal heures;
    exact::Decimal tauxHoraire;

    static EncodageRegieLaborLine fromJson(const Json& json);
};

struct EncodageRegieDetail {
    EncodageRegieSummary summary;
    QList<EncodageRegieLaborLine> mainOeuvre;
    QString travailRealise;
    QString materiel;
    exact::Decimal pa;
    exact::Decimal pv;
    bool prixMaterielACalculer = false;
    exact::Decimal kms;
    exact::Decimal prixKm;
    bool sav = false;
    exact::Decimal total;
    exact::Decimal gesteCommercial;

    static EncodageRegieDetail fromJson(const Json& json);
};

struct EncodageForfaitDetail {
    QString date;
    exact::Decimal heures;
    exact::Decimal prixAchat;

    static EncodageForfaitDetail fromJson(const Json& json);
    QString dateLabel() const { return encodage::formatIsoDate(date); }
};

struct EncodageKolbrixDetail {
    qint64 idPrestationJournaliere = 0;
    QString travailRealise;
    QString materielUtilise;
    exact::Decimal dureeTravail; // minutes
    QString dateAjout;
    QString typeTache;
    exact::Decimal pa;
    exact::Decimal pv;
    bool prixMaterielACalculer = false;
    QString typeTravail;
    QString clientNom;
    QString clientAdresse;
    exact::Decimal dureeDeplacement; // minutes
    exact::Decimal dureeTotale;      // minutes
    exact::Decimal tauxHoraire;
    QString emplacementEncodage;
    exact::Decimal prixMo;
    exact::Decimal prixDepla;
    QString utilisateurNom = QStringLiteral("Utilisateur non renseigné");
    std::optional<EncodageRegieDetail> regie;
    std::optional<EncodageForfaitDetail> forfait;

    static EncodageKolbrixDetail fromJson(const Json& json);
};
