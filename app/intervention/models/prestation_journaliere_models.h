#pragma once

// The technicians' days and the task under review, read from the daily
// services of the interventions backend. The backend's JSON is read
// leniently (numbers as texts with "," or ".", booleans as words); a value
// of the wrong kind where an object or a list stands fails the whole mapping
// with an Exception carrying backend::unexpectedAnswer().

#include "core/utils/json.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

namespace prestation {

// Integer coercion: an integer stays, another number is cut towards zero,
// anything else is read as a decimal integer from its text. None when absent
// (missing or null) or unreadable, or when the value does not fit in 64 bits.
std::optional<qint64> _asInt(const Json& value);
// A finite number, from a number or from a text where "," stands for ".";
// none when absent or unreadable ("nan", "inf" and overflowing texts included).
std::optional<double> _asDouble(const Json& value);
// true, a non-zero number, or the words "1", "true", "yes", "oui" in any case.
bool _asBool(const Json& value);
// The objects of a list, in order; absent gives none; another kind fails.
QList<Json> _list(const Json& value);
// The object itself; absent gives an empty object; another kind fails.
Json _object(const Json& value);
// The ISO 8601 week of the calendar day the text starts with; 0 when it does not read.
int _weekNumber(const QString& text);

// The failure of a value of the wrong kind.
[[noreturn]] void _typeError();

} // namespace prestation

enum class TimelineItemType { play, stop, intervention };
// "TimelineItemType.play"...
QString timelineItemTypeText(TimelineItemType type);

struct InterventionBadgeData {
    qint64 idDetail = 0;
    QString label;
    qint64 minutes = 0;
    QRgb color = 0;
};

struct InterventionData {
    qint64 id = 0;
    QString client;
    QString startTime;
    QString endTime;
    std::optional<QString> statusLabel;
    QList<InterventionBadgeData> badges;
};

struct TimelineItemData {
    TimelineItemType type = TimelineItemType::play;
    QString time;
    std::optional<InterventionData> intervention;
};

struct TechnicianDayData {
    QString name;
    QRgb color = 0;
    QString weekLabel;
    QString dateLabel;
    QString date;
    QString startTime;
    QString endTime;
    QString progressLabel;
    QList<InterventionData> interventions;
    QList<TimelineItemData> timeline;

    // From the French day map that the daily-services reader writes.
    static TechnicianDayData fromListApi(const Json& map);

    static QString _formatApiTimeShort(const QString& text);
    static qint64 _timeToMinutes(const QString& time);
    static QString _formatDateLabel(const QString& text);
    static QRgb _parseHexColor(const QString& text);
    static QString _firstNonEmpty(const QList<Json>& values);
};

// One worker of "/daily-services/mobile" as the French day map.
Json _workerFromDailyServiceApi(const Json& worker);

// ---- the task under review

struct DetailClient {
    qint64 id = 0;
    QString nom;
    QString adresse;
    qint64 idAdresse = 0;
    bool aConfirmer = false;

    static DetailClient fromJson(const Json& map);
};

struct DetailHoraire {
    QString heureDebut;
    QString heureFin;

    static DetailHoraire fromJson(const Json& map);
};

struct DetailSelection {
    qint64 typeTache = 0;
    qint64 typeTravail = 0;
    qint64 encoderDansId = 0;
    bool savInvoice = false;
    bool savChantier = false;

    static DetailSelection fromJson(const Json& map);
};

struct DetailMetier {
    qint64 id = 0;
    QString label;
    double prixHoraire = 0;
    std::optional<double> conditionalHourlyRate;
    std::optional<double> materialSaleThreshold;

    // The conditional rate for a time-and-materials task whose material sale
    // is below the threshold (compared in whole cents), else prixHoraire.
    double rateFor(bool isRegie, double materialSale) const;
    static DetailMetier fromJson(const Json& map);
};

struct DetailTypeTravail {
    qint64 id = 0;
    QString label;
    bool isSav = false;
    bool isRegie = false;
    QString pricingMode = QStringLiteral("normal");

    static DetailTypeTravail fromJson(const Json& map);
};

struct DetailEncoderDans {
    qint64 id = 0;
    QString label;

    static DetailEncoderDans fromJson(const Json& map);
};

struct DetailListes {
    QList<DetailMetier> metiers;
    QList<DetailTypeTravail> typeTravail;
    QList<DetailEncoderDans> encoderDans;

    static DetailListes fromJson(const Json& map);
};

struct DetailPhoto {
    QString url;
    QString label;
    QString caption;
    QString group;
    QString path;

    static DetailPhoto fromJson(const Json& map);
};

struct DetailAssistantAnswer {
    QString code;
    QString label;
    QString displayValue;
    QString key;
    bool negative = false;

    // The follow-up subject of the answer.
    QString subject() const { return QStringLiteral("answer:") + key; }
    static DetailAssistantAnswer fromJson(const Json& map);
};

struct DetailJobSheetAnswer {
    QString label;
    QString displayValue;

    static DetailJobSheetAnswer fromJson(const Json& map);
};

struct DetailJobSheet {
    QString label;
    QString description;
    QList<DetailJobSheetAnswer> answers;

    static DetailJobSheet fromJson(const Json& map);
};

struct DetailSupplementaryItem {
    QString code;
    QString label;
    QString displayValue;

    static DetailSupplementaryItem fromJson(const Json& map);
};

struct DetailMergeSource {
    qint64 id = 0;
    QString startedAt;
    QString endedAt;
    qint64 durationMinutes = 0;
    QString address;

    static DetailMergeSource fromJson(const Json& map);
};

struct DetailEncodage {
    bool enregistree = false;
    double tempsTravail = 0;
    double tempsDeplacement = 0;
    double distanceOriginale = 0;
    double dureeFacturee = 0;
    bool pauseDeduite = false;
    bool pauseParDefaut = false;
    QString travailOriginal;
    QString materielOriginal;
    qint64 metierOriginal = 0;
    qint64 typeTravailOriginal = 0;
    qint64 encoderDansOriginal = 0;
    bool tarifHoraireModifie = false;

    static DetailEncodage fromJson(const Json& map);
};

struct PrestationDetailData {
    qint64 idDetail = 0;
    qint64 idIntervention = 0;
    qint64 taskIndex = 0;
    QString date;
    double prixKm = 0;
    double prixKmParDefaut = 0;
    double tempsPauseMidi = 30;
    double tempsPauseMidiParDefaut = 30;
    bool deduirePauseMidiParDefaut = false;
    double tempsTravail = 0;
    double tempsDeplacement = 0;
    double distanceDeplacement = 0;
    double prixDeplacement = 0;
    double prixMo = 0;
    double dureeTotale = 0;
    double prixTotalMoDepla = 0;
    double tarifHoraire = 0;
    bool tarifHoraireManuel = false;
    QString travailRealise;
    QString materiel;
    double pa = 0;
    double pv = 0;
    bool prixMaterielACalculer = false;
    DetailClient client;
    DetailHoraire horaire;
    DetailSelection selection;
    DetailListes listes;
    QList<DetailPhoto> photos;
    QList<DetailPhoto> supplementaryPhotos;
    QList<DetailSupplementaryItem> supplementaryNotes;
    QList<DetailSupplementaryItem> supplementaryAnswers;
    QList<DetailAssistantAnswer> assistantAnswers;
    QString complementText;
    QList<DetailPhoto> complementPhotos;
    std::optional<DetailJobSheet> jobSheet;
    QList<DetailMergeSource> mergeSources;
    DetailEncodage encodage;

    // From the French map that _detailFromDailyServiceApi writes.
    static PrestationDetailData fromJson(const Json& map);
};

// One backend task object as the French map.
Json _detailFromDailyServiceApi(const Json& task);
// The task under review, from the backend's task object.
PrestationDetailData prestationDetailFromDailyService(const Json& task);

namespace prestation {

// Each list of "catalogs", normalised (French keys), one entry per id.
Json _jobTypes(const Json& catalogs);
Json _workTypes(const Json& catalogs);
Json _billingTargets(const Json& catalogs);
// The first entry of each id, in order.
Json _uniqueCatalogItems(const Json& items);
// The selected id when the list holds it, else the list's first id (0 when none).
qint64 _validCatalogSelection(const Json& selected, const Json& items);

} // namespace prestation
