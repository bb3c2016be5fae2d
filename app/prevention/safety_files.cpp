#include "prevention/safety_files.h"

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/utils/url_utils.h"
#include "core/widgets/gallery_picker.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace {

enum class SafetyPhotoSource { camera, gallery };

QWidget* safetyPhotoSheet(FocusRoute* route)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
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
    const QStringList filters{QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.heic *.gif *.bmp)"),
                              QStringLiteral("Tous les fichiers (*)")};
    QCoro::Task<QStringList> asked = FileDialogs::openFiles(QStringLiteral("Choisir des photos"), filters);
    co_return co_await std::move(asked);
}

} // namespace

Json SafetyPhoto::toJson() const
{
    Json photo = Json::object();
    photo["data"] = bytes.toBase64().toStdString();
    photo["filename"] = filename.toStdString();
    if (mimeType)
        photo["mime_type"] = mimeType->toStdString();
    return photo;
}

SafetyPhotoPicker SafetyPhotoPicker::platform()
{
    return {.camera = [](QWidget* context, StillPhotoRequest request) { return StillPhoto::take(context, std::move(request)); },
            .gallery = [] { return safetyGalleryPaths(); }};
}

QList<SafetyPhoto> safetyPhotosFromFiles(const QStringList& paths)
{
    QList<SafetyPhoto> photos;
    // Only the width is bounded; the height follows.
    const QSize within(kSafetyPhotoMaxWidth, std::numeric_limits<int>::max() / 4);
    for (const QString& path : paths) {
        const std::optional<GalleryImage> image = galleryImageFromFile(path, within, kSafetyPhotoQuality);
        if (!image)
            continue;
        photos.append({image->bytes, url::baseName(path), image->mimeType});
    }
    return photos;
}

QCoro::Task<QList<SafetyPhoto>> pickSafetyPhotos(QWidget* context, std::optional<SafetyPhotoPicker> picker)
{
    const SafetyPhotoPicker source = picker ? std::move(*picker) : SafetyPhotoPicker::platform();
    QPointer<QWidget> screen(context);
    const std::optional<SafetyPhotoSource> chosen = co_await showFocusDialog<SafetyPhotoSource>(context, &safetyPhotoSheet);
    if (!chosen || !screen)
        co_return QList<SafetyPhoto>{};
    if (*chosen == SafetyPhotoSource::camera) {
        StillPhotoRequest request{.facing = CameraFacing::back, .maxWidth = kSafetyPhotoMaxWidth,
                                  .quality = kSafetyPhotoQuality, .title = QStringLiteral("Photo")};
        const std::optional<QByteArray> taken = co_await source.camera(context, request);
        if (!taken || taken->isEmpty())
            co_return QList<SafetyPhoto>{};
        const QString name = QStringLiteral("photo_") + Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                             QStringLiteral(".jpg");
        co_return QList<SafetyPhoto>{{*taken, name, QStringLiteral("image/jpeg")}};
    }
    const QStringList paths = co_await source.gallery();
    co_return safetyPhotosFromFiles(paths);
}

QCoro::Task<std::optional<SafetyPdf>> pickSafetyPdf()
{
    const QStringList filters{QStringLiteral("PDF (*.pdf)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Choisir un PDF"), filters);
    const std::optional<QString> path = co_await std::move(asked);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return SafetyPdf{file.readAll(), url::baseName(*path)};
}
