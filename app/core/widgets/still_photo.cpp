#include "core/widgets/still_photo.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "engine/module_entry.h"

#include <QBuffer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

CameraStillReaderFactory stillReaderFactory()
{
    // Looked up on the first call only; the result is kept for the later ones, a null one
    // included.
    static const auto factory = reinterpret_cast<CameraStillReaderFactory>(
        engine::moduleEntry(reinterpret_cast<const void*>(&stillReaderFactory), "camera_scanner", kCameraStillEntry));
    return factory;
}

// The dialog's body: the live picture; the route closes with the picture
// taken, or with nothing when the camera fails.
class StillPhotoBody : public QWidget {
public:
    StillPhotoBody(std::shared_ptr<CameraStillReader> reader, FocusRoute* route) : _reader(std::move(reader))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        if (QWidget* picture = _reader->viewfinder())
            column->addWidget(picture, 1);
        // The callbacks hold the route weakly and test it again when the timer fires, since it may
        // have been closed or deleted in between; a second report then does nothing.
        QPointer<FocusRoute> owner(route);
        // The route closes from the event loop, never inside the reader's own call.
        _reader->onCaptured = [owner](const QImage& picture) {
            QTimer::singleShot(0, owner, [owner, picture] {
                if (owner && !owner->isClosed())
                    owner->closeWith(picture);
            });
        };
        _reader->onFailed = [owner](CameraStillReader::Failure) {
            QTimer::singleShot(0, owner, [owner] {
                if (owner && !owner->isClosed())
                    owner->close();
            });
        };
        // Started last, so that a picture or failure reported during start() already finds its
        // callback.
        _reader->start();
    }

    ~StillPhotoBody() override
    {
        // The reader is shared and can outlive this body, so the callbacks go first: nothing
        // stop() reports can reach the route any more.
        _reader->onCaptured = nullptr;
        _reader->onFailed = nullptr;
        _reader->stop();
        // The viewfinder belongs to the reader, which deletes it.
        if (QWidget* picture = _reader->viewfinder())
            picture->setParent(nullptr);
    }

private:
    std::shared_ptr<CameraStillReader> _reader;
};

} // namespace

std::optional<StillPhoto::StandIn>& StillPhoto::_standIn()
{
    static std::optional<StandIn> standIn;
    return standIn;
}

QByteArray StillPhoto::encode(const QImage& picture, const StillPhotoRequest& request)
{
    QImage kept = picture;
    // With maxWidth 1200, a 4000x3000 picture becomes 1200x900 and an 800 pixel wide one keeps its
    // size. Zero or less turns scaling off.
    if (request.maxWidth > 0 && kept.width() > request.maxWidth)
        kept = kept.scaledToWidth(request.maxWidth, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    kept.save(&buffer, "JPG", request.quality);
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> StillPhoto::take(QWidget* context, StillPhotoRequest request)
{
    std::optional<QImage> picture;
    if (const std::optional<StandIn>& standIn = _standIn()) {
        picture = (*standIn)(request);
    } else {
        const CameraStillReaderFactory factory = stillReaderFactory();
        // No factory, no reader and no camera all end the same way: none is returned before a
        // dialog is shown.
        std::shared_ptr<CameraStillReader> reader(factory ? factory(int(request.facing)) : nullptr);
        if (!reader || !reader->hasCamera())
            co_return std::nullopt;
        const QString title = request.title;
        FocusRoute::Builder builder = [reader, title](FocusRoute* route) -> QWidget* {
            auto* body = new StillPhotoBody(reader, route);
            auto* cancel = new QPushButton(QStringLiteral("Annuler"));
            cancel->setObjectName(QStringLiteral("still-photo-cancel"));
            TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
            QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
            auto* take = new QPushButton(QStringLiteral("Prendre la photo"));
            take->setObjectName(QStringLiteral("still-photo-take"));
            TiskrelTheme::setVariant(take, QStringLiteral("filled"));
            // This only asks for a picture; the dialog closes later, when onCaptured reports it.
            QObject::connect(take, &QPushButton::clicked, route, [reader] { reader->capture(); });
            auto* dialog = new FocusDialog(title, body, {cancel, take});
            dialog->setObjectName(QStringLiteral("still-photo-dialog"));
            return dialog;
        };
        picture = co_await showFocusDialog<QImage>(context, std::move(builder));
    }
    if (!picture || picture->isNull())
        co_return std::nullopt;
    co_return encode(*picture, request);
}
