/*
 * Gets photos and PDF documents from the user. pickSafetyPhotos asks for a source in a small
 * sheet, then either awaits the camera for one JPEG or hands the chosen paths to
 * safetyPhotosFromFiles, which starts the imports together and collects photos and refusal texts
 * in the order of the paths. pickSafetyPdf reads a single file on a worker and throws when it is
 * refused. pickSafetyPhotos resumes after dialogs that can outlast the screen, so it holds that
 * screen in a QPointer and tests it before going on.
 */
#include "prevention/safety_files.h"

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/utils/url_utils.h"
#include "core/widgets/picture_import.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

enum class SafetyPhotoSource { camera, gallery };

// The row pressed passes its source to closeWith, and that value is what the co_await of
// showFocusDialog in pickSafetyPhotos gives back.
QWidget* safetyPhotoSheet(FocusRoute* route)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The route can be gone by the time a row is clicked; the guard then reads null and the click
    // does nothing.
    QPointer<FocusRoute> guard(route);
    const struct {
        SafetyPhotoSource source;
        const char* key;
        const char* icon;
        QString label;
    } entries[] = {{SafetyPhotoSource::camera, "safety-photo-camera", "photo_camera", QStringLiteral("Prendre une photo")},
                   {SafetyPhotoSource::gallery, "safety-photo-gallery", "photo_library",
                    QStringLiteral("Choisir dans la galerie")}};
    for (const auto& entry : entries) {
        auto* row = new QPushButton(entry.label, list);
        row->setObjectName(QString::fromLatin1(entry.key));
        TiskrelTheme::setVariant(row, QStringLiteral("text"));
        row->setStyleSheet(QStringLiteral("text-align: left;"));
        tiskrelSetButtonIcon(row, QString::fromLatin1(entry.icon), 22, [](const TiskrelColors& c) { return c.primary; });
        row->setCursor(Qt::PointingHandCursor);
        // Copied out of the local array, because the click handler runs long after this function
        // has returned.
        const SafetyPhotoSource source = entry.source;
        QObject::connect(row, &QPushButton::clicked, row, [guard, source] {
            if (guard)
                guard->closeWith(source);
        });
        column->addWidget(row);
    }
    auto* dialog = new FocusDialog(QStringLiteral("Ajouter des photos"), list);
    dialog->setObjectName(QStringLiteral("safety-photo-sheet"));
    // A sheet of the phone: a centred dialog with a share of the height.
    dialog->setProperty(FocusRoute::kMaxHeightShareProperty, 0.5);
    return dialog;
}

QCoro::Task<QStringList> safetyGalleryPaths()
{
    // Made before the await: g++ 12 mishandles a braced list inside one.
    const QStringList filters{pictureFileFilter()};
    QCoro::Task<QStringList> asked = FileDialogs::openFiles(QStringLiteral("Choisir des photos"), filters);
    co_return co_await std::move(asked);
}

} // namespace

SafetyPhotoPicker SafetyPhotoPicker::platform()
{
    return {.camera = [](QWidget* context, StillPhotoRequest request) { return StillPhoto::take(context, std::move(request)); },
            .gallery = [] { return safetyGalleryPaths(); }};
}

QCoro::Task<SafetyPhotoImport> safetyPhotosFromFiles(QStringList paths, int places, SafetyPhotoReady ready)
{
    const PictureImport options{.longestSide = kSafetyPhotoMaxWidth, .quality = kSafetyPhotoQuality,
                                .previewSide = kSafetyPhotoPreviewSide};
    // All started at once (the kit's workers take two at a time), taken in order.
    QList<QFuture<PictureOutcome>> imports;
    // The clamp matters: mid() takes a length of -1 as "up to the end", so a negative count would
    // import everything. With 5 paths and 3 places, the first 3 are started and the other 2 are
    // never opened.
    for (const QString& path : paths.mid(0, std::max(0, places)))
        imports.append(startPictureImport(path, options));
    SafetyPhotoImport done;
    // Awaited by position, not by completion: if the second file is done before the first, its
    // photo still waits, so ready sees the photos in the same order as the returned list.
    for (QFuture<PictureOutcome>& import : imports) {
        const PictureOutcome outcome = co_await import;
        // A refused file costs only itself: its text is kept and the loop goes on. Its place is
        // not given to a file beyond the limit.
        if (!outcome.picture) {
            done.refusals.append(outcome.refusal);
            continue;
        }
        const GalleryImage& picture = *outcome.picture;
        done.photos.append({picture.bytes, picture.fileName, picture.mimeType, picture.preview});
        // The reference points into the growing list, and the next append may move its elements,
        // so a receiver that keeps the photo must copy it.
        if (ready)
            ready(done.photos.constLast());
    }
    co_return done;
}

QCoro::Task<QList<SafetyPhoto>> pickSafetyPhotos(QWidget* context, std::optional<SafetyPhotoPicker> picker, int places,
                                                 SafetyPhotoReady ready)
{
    // Held in a local of the coroutine, so both functions stay alive across the awaits below.
    const SafetyPhotoPicker source = picker ? std::move(*picker) : SafetyPhotoPicker::platform();
    QPointer<QWidget> screen(context);
    const std::optional<SafetyPhotoSource> chosen = co_await showFocusDialog<SafetyPhotoSource>(context, &safetyPhotoSheet);
    // A cancelled sheet and a screen destroyed meanwhile end alike, with an empty list.
    if (!chosen || !screen)
        co_return QList<SafetyPhoto>{};
    if (*chosen == SafetyPhotoSource::camera) {
        StillPhotoRequest request{.facing = CameraFacing::back, .maxWidth = kSafetyPhotoMaxWidth,
                                  .quality = kSafetyPhotoQuality, .title = QStringLiteral("Photo")};
        const std::optional<QByteArray> taken = co_await source.camera(context, request);
        if (!taken || taken->isEmpty())
            co_return QList<SafetyPhoto>{};
        // The time goes down to the second, so two shots within the same second get the same name.
        const QString name = QStringLiteral("photo_") + Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                             QStringLiteral(".jpg");
        // The last field, the preview, stays empty here; only the import of files fills it.
        const SafetyPhoto photo{*taken, name, QStringLiteral("image/jpeg"), {}};
        if (ready && places > 0)
            ready(photo);
        co_return QList<SafetyPhoto>{photo};
    }
    const QStringList paths = co_await source.gallery();
    if (!screen)
        co_return QList<SafetyPhoto>{};
    // Nothing reaches a screen that has gone.
    SafetyPhotoReady shown = [screen, ready = std::move(ready)](const SafetyPhoto& photo) {
        // Tested at each call, since the screen can go between two files while the import runs on.
        if (screen && ready)
            ready(photo);
    };
    QCoro::Task<SafetyPhotoImport> reading = safetyPhotosFromFiles(paths, places, std::move(shown));
    const SafetyPhotoImport read = co_await std::move(reading);
    // One snack bar for the whole batch: with 2 files refused out of 5, it shows two lines and the
    // other 3 photos are still returned.
    if (!read.refusals.isEmpty() && screen)
        showSnackBar(screen, read.refusals.join(QLatin1Char('\n')));
    co_return read.photos;
}

QCoro::Task<std::optional<SafetyPdf>> pickSafetyPdf()
{
    const QStringList filters{QStringLiteral("PDF (*.pdf)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Choisir un PDF"), filters);
    const std::optional<QString> path = co_await std::move(asked);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    // Read on a worker; a refusal comes back as its text, thrown here.
    QFuture<std::pair<QByteArray, QString>> reading = QtConcurrent::run([file = *path]() -> std::pair<QByteArray, QString> {
        try {
            // An empty second text means success, so the pair carries either the bytes or the
            // reason, and a refusal needs a message that is not empty.
            return {readPickedFile(file, kSafetyPdfMaxBytes, "%PDF-", QStringLiteral("« %1 » n’est pas un PDF.")), {}};
        } catch (const PickedFileRefused& refused) {
            return {{}, refused.message()};
        }
    });
    const std::pair<QByteArray, QString> read = co_await reading;
    if (!read.second.isEmpty())
        throw PickedFileRefused(read.second);
    co_return SafetyPdf{read.first, url::baseName(*path)};
}
