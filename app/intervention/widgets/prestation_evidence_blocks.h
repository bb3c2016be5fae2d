#pragma once

// What the technician brought back: photos, job sheet, assistant answers,
// supplementary information, and the photo strip of the complements.
// Private to the panel's files.

#include "intervention/models/prestation_journaliere_models.h"
#include "intervention/services/complement_follow_up_service.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace prestation {

// The biggest picture fetched, and the most pixels decoded (4 bytes each).
inline constexpr qint64 kPhotoMaxBytes = 20 * 1024 * 1024;
inline constexpr qint64 kPhotoMaxPixels = 40 * 1000 * 1000;

// The photos deleted while the editing panel lives and its delete action; none in the read-only view.
struct PhotoDeletionScope {
    QSet<QString> deletedPaths;
    std::function<void(const DetailPhoto&)> onDelete;
};

// The address to load: trimmed; kept when it has a scheme; else resolved
// against the base as configured (a trailing "/" counts). Empty stays empty.
QString _absolutePhotoUrl(const QString& address, const QString& base);
QString _absolutePhotoUrl(const QString& address);
// The photos whose path is not deleted, in order; all without a scope.
QList<DetailPhoto> _visiblePhotos(const PhotoDeletionScope* scope, const QList<DetailPhoto>& photos);

// The pictures of one panel: one fetch per address, its outcome kept.
class PhotoLoader : public QObject {
    Q_OBJECT
public:
    explicit PhotoLoader(QObject* parent = nullptr) : QObject(parent) {}
    // done gets the picture, or null when it can't be loaded; called at once when known.
    void request(const QString& address, QObject* receiver, std::function<void(const QImage*)> done);
    int fetchCount() const { return _fetches; }

private:
    struct Entry {
        bool done = false;
        std::optional<QImage> image;
        QList<std::pair<QPointer<QObject>, std::function<void(const QImage*)>>> waiters;
    };
    QCoro::Task<void> _fetch(QString address);

    QHash<QString, Entry> _entries;
    int _fetches = 0;
};

// Decodes fetched bytes within the pixel limit; none for anything else.
std::optional<QImage> _decodePhoto(const QByteArray& bytes);

// One picture of size, cropped to cover, rounded; a broken-picture icon when it
// can't load; onTap runs on a click.
QWidget* _photoThumbnail(const QString& address, QSize size, int radius, PhotoLoader* loader, std::function<void()> onTap,
                         QWidget* parent);

// "PHOTOS PRISES PAR LE TECHNICIEN": a strip of tiles, "Aucune photo" when none is left.
QWidget* _photosBlock(const PrestationDetailData& task, const PhotoDeletionScope* scope, PhotoLoader* loader, QWidget* parent);
// The complements' and supplementary photos: 220-pixel tiles that wrap.
QWidget* _photoWrap(const QList<DetailPhoto>& photos, const PhotoDeletionScope* scope, PhotoLoader* loader, QWidget* parent);

struct SupplementaryItems {
    static QList<DetailSupplementaryItem> itemsOf(const PrestationDetailData& task);
    static QList<DetailPhoto> photosOf(const PrestationDetailData& task);
};
// "INFORMATIONS SUPPLÉMENTAIRES"; the panel shows it only when it has items or photos.
QWidget* _supplementaryBlock(const PrestationDetailData& task, const PhotoDeletionScope* scope, PhotoLoader* loader, QWidget* parent);
// The job sheet's answers; null without a job sheet.
QWidget* _jobSheetAnswersBlock(const PrestationDetailData& task, QWidget* parent);
// "RÉPONSES AUX QUESTIONS"; null without answers to show. Once the follow-ups
// are loaded, a negative answer shows its traces; with an action, its
// "Action" (enabled once loaded) and the notice while it has none.
QWidget* _assistantAnswersBlock(const PrestationDetailData& task, const std::optional<QList<ComplementFollowUp>>& followUps,
                                std::function<void(const DetailAssistantAnswer&)> action, QWidget* parent);

// The viewer of one picture: zoom and pan, "Télécharger", "Fermer".
QCoro::Task<void> _openPhotoViewer(QWidget* context, QString address, PhotoLoader* loader);

} // namespace prestation
