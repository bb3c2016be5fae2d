/*
 * Shows what the technician brought back from a task: photos, supplementary information, job sheet
 * and answers to questions. Photo addresses are made absolute, then asked of a PhotoLoader, which
 * fetches an address once and hands the decoded picture, or null, to the widgets waiting for it.
 * Tiles and thumbnails draw it cropped; a click on a tile opens a viewer that asks the same loader
 * again, so a picture already there appears without a new download. The deletion scope hides
 * deleted photos and provides the delete action. Widgets can disappear before a picture arrives,
 * hence the guarded pointers.
 */
#include "intervention/widgets/prestation_evidence_blocks.h"

#include "core/config/app_config.h"
#include "core/http/photo_fetch.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/photo_saver.h"
#include "intervention/widgets/complement_follow_up_blocks.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QBuffer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace prestation {

// An address with a scheme is returned as it is, trimmed; a relative one is resolved against the
// base; an empty or malformed one gives an empty text. With a base path of "/api/v1/",
// "photos/a.jpg" becomes "/api/v1/photos/a.jpg" but "/photos/a.jpg" stays at the root. Without the
// base's final slash, "v1" would be replaced by "photos".
QString _absolutePhotoUrl(const QString& address, const QString& base)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    const QUrl parsed(text, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty())
        return text;
    if (!parsed.isValid())
        return {};
    return QUrl(base).resolved(parsed).toString();
}

QString _absolutePhotoUrl(const QString& address) { return _absolutePhotoUrl(address, AppConfig::interventionsApiBaseUrl()); }

// Without a scope nothing counts as deleted and the list comes back whole. Otherwise photos are
// matched by path and keep their order.
QList<DetailPhoto> _visiblePhotos(const PhotoDeletionScope* scope, const QList<DetailPhoto>& photos)
{
    if (!scope)
        return photos;
    QList<DetailPhoto> shown;
    for (const DetailPhoto& photo : photos)
        if (!scope->deletedPaths.contains(photo.path))
            shown << photo;
    return shown;
}

// Checks run from cheapest to dearest: the byte count, the dimensions announced by the header,
// then the decoding. None is returned at the first that fails.
std::optional<QImage> _decodePhoto(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kPhotoMaxBytes)
        return std::nullopt;
    // The data is set before opening, since an open QBuffer refuses new data. The reader does not
    // own the buffer, which therefore has to outlive it.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The product below is made in 64 bits: 65536 × 65536 is 4,294,967,296, which a 32-bit int
    // can't hold. A format that doesn't announce its size gives an invalid one and is refused.
    const QSize size = reader.size();
    // A small file may still claim a huge picture: its size is read before any pixel.
    if (!size.isValid() || qint64(size.width()) * size.height() > kPhotoMaxPixels)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Answers at once when the address is settled, otherwise when its fetch ends. A failure is
// remembered like a success, so this loader does not try that address again. The callback can thus
// run before this method returns, and callers must be ready for it.
void PhotoLoader::request(const QString& address, QObject* receiver, std::function<void(const QImage*)> done)
{
    Entry& entry = _entries[address];
    if (entry.done) {
        done(entry.image ? &*entry.image : nullptr);
        return;
    }
    // Read before the append, so that one waiter alone starts the fetch: three tiles with the same
    // address make one fetch and get three calls.
    const bool first = entry.waiters.isEmpty();
    entry.waiters.append({QPointer<QObject>(receiver), std::move(done)});
    if (first)
        launch(this, _fetch(address));
}

// The address is a copy, because the coroutine still needs it after the wait, when the caller's
// reference may be gone.
QCoro::Task<void> PhotoLoader::_fetch(QString address)
{
    std::optional<QImage> image;
    const QUrl url(address, QUrl::StrictMode);
    // An empty or malformed address skips the network and ends as a picture that can't be loaded.
    if (!address.isEmpty() && url.isValid()) {
        ++_fetches;
        try {
            const QByteArray bytes = co_await guarded(this, fetchPhoto(url, kPhotoMaxBytes));
            image = _decodePhoto(bytes);
        } catch (const Cancelled&) {
            // Passed on rather than swallowed by the handler below, which would record the
            // cancelled fetch as a failed picture and call the waiters.
            throw;
        } catch (...) {
            // Shown as a picture that can't be loaded.
        }
    }
    // Looked up here and not before the wait, since other requests may have added entries
    // meanwhile and made an earlier reference stale.
    Entry& entry = _entries[address];
    // The entry is settled before the waiters are called, so one that asks again for this address
    // gets its answer immediately.
    entry.done = true;
    entry.image = std::move(image);
    // The list is moved out first, so the loop does not run over one that a callback could change.
    // Receivers destroyed since their request are skipped.
    const auto waiters = std::exchange(entry.waiters, {});
    for (const auto& [receiver, done] : waiters)
        if (receiver)
            done(entry.image ? &*entry.image : nullptr);
}

namespace {

// The picture cropped to cover its box, rounded; a grey box and a broken icon
// (with "Photo introuvable" when asked) until it loads or when it can't.
class PhotoPicture : public QWidget {
public:
    // Without a loader the picture stays a plain grey box: neither loaded nor failed, and with no
    // icon.
    PhotoPicture(QString address, int radius, bool withText, PhotoLoader* loader, QWidget* parent)
        : QWidget(parent), _address(std::move(address)), _radius(radius), _withText(withText)
    {
        setObjectName(QStringLiteral("prestation-photo-picture"));
        setCursor(Qt::PointingHandCursor);
        _missing = new QWidget(this);
        _missing->setObjectName(QStringLiteral("prestation-photo-missing"));
        _missing->setAttribute(Qt::WA_TransparentForMouseEvents);
        _missing->hide();
        // Requested last, because a settled address calls _loaded from within this constructor and
        // a failure needs _missing to exist. onLoaded can't be set yet at that point, so its users
        // also have to test isLoaded().
        if (loader)
            loader->request(_address, this, [this](const QImage* image) { _loaded(image); });
    }
    bool isLoaded() const { return !_image.isNull(); }
    bool hasFailed() const { return _failed; }
    std::function<void()> onTap;
    std::function<void()> onLoaded;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        painter.setClipPath(clip);
        if (_image.isNull()) {
            painter.fillRect(rect(), QColor(0xE5E7EB));
            return;
        }
        // The picture is scaled until it covers the box, then centred, and the excess falls
        // outside the clip. A 400 × 200 picture in a 200 × 150 box becomes 300 × 150 at x = -50,
        // losing 50 pixels on each side.
        const QSize covered = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - covered.width()) / 2, (height() - covered.height()) / 2, covered.width(), covered.height());
        painter.drawImage(target, _image);
    }
    void resizeEvent(QResizeEvent*) override { _missing->setGeometry(rect()); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and inside the box, so a press that slides off the picture opens
        // nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

private:
    // Runs at most once per picture, as the constructor makes a single request. The failure branch
    // relies on this when it gives _missing its layout.
    void _loaded(const QImage* image)
    {
        if (image) {
            // QImage shares its pixels, so this copy costs little and remains valid without the
            // loader.
            _image = *image;
            update();
            if (onLoaded)
                onLoaded();
            return;
        }
        _failed = true;
        auto* column = new QVBoxLayout(_missing);
        column->setSpacing(6);
        column->addStretch(1);
        column->addWidget(new TiskrelIconLabel(QStringLiteral("broken_image"), 32, [](const TiskrelColors&) { return QColor(0x6B7280); }, _missing),
                          0, Qt::AlignHCenter);
        if (_withText) {
            QLabel* text = _panelText(QStringLiteral("Photo introuvable"), _missing, 13, QFont::Bold);
            text->setStyleSheet(QStringLiteral("color: #6B7280; background: transparent;"));
            column->addWidget(text, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        // Sized here for a failure that comes after the last resize; resizeEvent takes care of
        // later changes.
        _missing->setGeometry(rect());
        _missing->show();
    }

    QString _address;
    int _radius;
    bool _withText;
    QImage _image;
    bool _failed = false;
    QWidget* _missing;
};

// The radius of 16 is half the fixed side of 32, which makes the button a circle.
QToolButton* roundButton(const QString& icon, const QString& tip, const QString& key, const QColor& ink, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tip));
    button->setAccessibleName(tip);
    button->setFixedSize(32, 32);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(materialIcon(icon, 18, ink));
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,0.9); border: none; border-radius: 16px; }"
                                         " QToolButton:disabled { background: rgba(255,255,255,0.5); }"));
    return button;
}

// The delete button of a photo: none without a scope or a path.
QToolButton* deletePhotoButton(const PhotoDeletionScope* scope, const DetailPhoto& photo, QWidget* parent)
{
    // Callers must test for null before placing the button.
    if (!scope || photo.path.isEmpty() || !scope->onDelete)
        return nullptr;
    QToolButton* button = roundButton(QStringLiteral("delete"), QStringLiteral("Supprimer définitivement"),
                                      QStringLiteral("prestation-photo-delete"), QColor(0xDC2626), parent);
    // The callback and the photo are copied, so the click does not depend on the scope pointer
    // still being valid.
    const auto onDelete = scope->onDelete;
    QObject::connect(button, &QToolButton::clicked, button, [onDelete, photo] { onDelete(photo); });
    return button;
}

QToolButton* downloadButton(const QString& address, PhotoPicture* picture, QWidget* parent)
{
    QToolButton* button = roundButton(QStringLiteral("download"), QStringLiteral("Télécharger"), QStringLiteral("prestation-photo-download"),
                                      QColor(0x1F2937), parent);
    // Only a picture that loaded is offered for download.
    button->setEnabled(picture->isLoaded());
    // The picture may finish loading after this button is gone, so the callback reaches it through
    // a guard. A picture loaded earlier, in its constructor, never calls onLoaded: the isLoaded()
    // test above covers that case.
    QPointer<QToolButton> guard(button);
    picture->onLoaded = [guard] {
        if (guard)
            guard->setEnabled(true);
    };
    QObject::connect(button, &QToolButton::clicked, button, [button, address] { launch(button, PhotoSaver::saveFromUrl(button, QUrl(address))); });
    return button;
}

// A tile of the photos block: the picture, its label, its caption, its buttons.
QWidget* photoTile(const DetailPhoto& photo, const PhotoDeletionScope* scope, PhotoLoader* loader, QWidget* parent)
{
    const QString address = _absolutePhotoUrl(photo.url);
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("prestation-photo-tile"));
    // The tile has no layout: its parts are placed by coordinates in a fixed 200 × 150 box. The
    // picture is created first, so the label, caption and buttons lie on top of it.
    tile->setFixedSize(200, 150);
    tile->setProperty("photoPath", photo.path);
    auto* picture = new PhotoPicture(address, 14, true, loader, tile);
    picture->setGeometry(0, 0, 200, 150);
    // The tap can come after the loader is gone; the viewer then receives null and shows its
    // failure text.
    QPointer<PhotoLoader> loaderGuard(loader);
    picture->onTap = [picture, address, loaderGuard] { launch(picture, _openPhotoViewer(picture, address, loaderGuard)); };

    QLabel* label = _panelText(photo.label, tile, 11, QFont::Bold);
    label->setObjectName(QStringLiteral("prestation-photo-label"));
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(17,24,39,0.75); border-radius: 9px; padding: 2px 8px; }"));
    label->adjustSize();
    label->move(8, 8);
    if (!photo.caption.trimmed().isEmpty()) {
        QLabel* caption = _panelText(photo.caption, tile, 12);
        caption->setObjectName(QStringLiteral("prestation-photo-caption"));
        caption->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(17,24,39,0.7); padding: 4px 8px;"
                                              " border-bottom-left-radius: 14px; border-bottom-right-radius: 14px; }"));
        caption->setFixedWidth(200);
        // The height is known once the text has been laid out at the tile's width; the caption is
        // then set against the bottom edge, at y = 126 for a height of 24.
        caption->adjustSize();
        caption->move(0, 150 - caption->height());
    }
    auto* buttons = new QWidget(tile);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (QToolButton* bin = deletePhotoButton(scope, photo, buttons))
        row->addWidget(bin);
    row->addWidget(downloadButton(address, picture, buttons));
    // Sized before its width is read, to keep 6 pixels from the right edge. Two buttons make 32 +
    // 4 + 32 = 68, so x = 126; the download button alone gives x = 162.
    buttons->adjustSize();
    buttons->move(200 - buttons->width() - 6, 6);
    return tile;
}

// Draws a picture whole, zoomed with the wheel and moved with the pointer.
class ZoomView : public QWidget {
public:
    explicit ZoomView(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("prestation-photo-view"));
        setMinimumSize(320, 240);
        _missing = _panelText(QStringLiteral("Impossible de charger la photo"), this, 15, QFont::Bold);
        _missing->setObjectName(QStringLiteral("prestation-viewer-missing"));
        _missing->setAlignment(Qt::AlignCenter);
        _missing->setStyleSheet(QStringLiteral("color: #4B5563; background: transparent;"));
        _missing->hide();
    }
    // A new picture starts whole and centred, whatever zoom and shift the previous one had.
    void setImage(const QImage& image)
    {
        _image = image;
        _zoom = 1;
        _offset = {};
        update();
    }
    void setFailed()
    {
        _missing->setGeometry(rect());
        _missing->show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), _image.isNull() ? QColor(0xE5E7EB) : QColor(0x111827));
        if (_image.isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The size is first fitted to the view, then multiplied by the zoom, and the shift is
        // counted from the centred position. An 800 × 400 picture in a 400 × 400 view is drawn 400
        // × 200 at (0, 100); at zoom 2 it is 800 × 400 at (-200, 0).
        const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * _zoom;
        const QPointF topLeft = QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2) + _offset;
        painter.drawImage(QRectF(topLeft, fitted), _image);
    }
    void resizeEvent(QResizeEvent*) override { _missing->setGeometry(rect()); }
    void wheelEvent(QWheelEvent* event) override
    {
        // Each step multiplies or divides by 1.2, so 1 goes to 1.2, then 1.44. The bounds keep the
        // picture between its fitted size and eight times that.
        _zoom = std::clamp(_zoom * (event->angleDelta().y() > 0 ? 1.2 : 1 / 1.2), 1.0, 8.0);
        // The clamp returns exactly 1 at its lower bound, so the comparison holds. The shift is
        // dropped there to centre the whole picture again.
        if (_zoom == 1)
            _offset = {};
        update();
    }
    void mousePressEvent(QMouseEvent* event) override { _press = event->position(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // At zoom 1 the whole picture is visible and dragging does nothing.
        if (_zoom <= 1)
            return;
        _offset += event->position() - _press;
        // The start point follows the pointer, so that each move adds just its own distance: from
        // 10 to 15 and then 22 adds 5 and 7, or 12 in total.
        _press = event->position();
        update();
    }
    // Goes back to the whole picture from any zoom above 1, and otherwise to twice the fitted
    // size, centred in both cases.
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        _zoom = _zoom > 1 ? 1 : 2;
        _offset = {};
        update();
    }

private:
    QImage _image;
    QLabel* _missing;
    double _zoom = 1;
    QPointF _offset;
    QPointF _press;
};

QWidget* emptyStrip(const QString& text, QWidget* parent)
{
    QLabel* empty = _panelText(text, parent, 14);
    empty->setObjectName(QStringLiteral("prestation-photos-empty"));
    empty->setAlignment(Qt::AlignCenter);
    // As tall as a photo tile.
    empty->setFixedHeight(150);
    TiskrelTheme::setTextRole(empty, QStringLiteral("secondary"));
    return empty;
}

} // namespace

// The builder holds the loader through a guarded pointer, so a loader destroyed before the dialog
// is built counts as no loader. The dialog's result is not used: the task simply ends when the
// viewer closes.
QCoro::Task<void> _openPhotoViewer(QWidget* context, QString address, PhotoLoader* loader)
{
    FocusRoute::Builder builder = [address, loader = QPointer<PhotoLoader>(loader)](FocusRoute* route) -> QWidget* {
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("prestation-photo-viewer"));
        frame->setProperty(FocusRoute::kMaxWidthProperty, 1100);
        frame->setProperty(FocusRoute::kMaxHeightShareProperty, 0.9);
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet(QStringLiteral("QFrame#prestation-photo-viewer { background: #111827; border-radius: 18px; }"));
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        auto* view = new ZoomView(frame);
        QToolButton* download = roundButton(QStringLiteral("download"), QStringLiteral("Télécharger"),
                                            QStringLiteral("prestation-viewer-download"), QColor(0x1F2937), frame);
        // Stays disabled until the picture is shown, and for good when it can't be loaded.
        download->setEnabled(false);
        QToolButton* close = roundButton(QStringLiteral("close"), QStringLiteral("Fermer"), QStringLiteral("prestation-viewer-close"),
                                         QColor(0x1F2937), frame);
        top->addWidget(download);
        top->addWidget(close);
        column->addLayout(top);
        column->addWidget(view, 1);
        QPointer<FocusRoute> guard(route);
        QObject::connect(close, &QToolButton::clicked, close, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(download, &QToolButton::clicked, download,
                         [download, address] { launch(download, PhotoSaver::saveFromUrl(download, QUrl(address))); });
        // Used both as the loader's callback and, when there is no loader, directly with null. The
        // two captured widgets belong to the same frame.
        const auto shown = [view, download](const QImage* image) {
            if (!image) {
                view->setFailed();
                return;
            }
            view->setImage(*image);
            download->setEnabled(true);
        };
        if (loader)
            loader->request(address, view, shown);
        else
            shown(nullptr);
        return frame;
    };
    co_await showFocusDialog<bool>(context, std::move(builder));
}

QWidget* _photosBlock(const PrestationDetailData& task, const PhotoDeletionScope* scope, PhotoLoader* loader, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(parent, QStringLiteral("prestation-photos"), &column);
    column->addWidget(_blueTitle(QStringLiteral("PHOTOS PRISES PAR LE TECHNICIEN"), card));
    const QList<DetailPhoto> photos = _visiblePhotos(scope, task.photos);
    // Tested after deleted photos are removed, so deleting the last one brings the "Aucune photo"
    // strip when the block is rebuilt.
    if (photos.isEmpty()) {
        column->addWidget(emptyStrip(QStringLiteral("Aucune photo"), card));
        return card;
    }
    auto* strip = new QScrollArea(card);
    strip->setObjectName(QStringLiteral("prestation-photos-strip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFixedHeight(150 + 16);
    // Created without a parent: setWidget hands it to the scroll area, which then owns it.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("prestation-photos-row"));
    // The card's ground shows through the strip.
    strip->setStyleSheet(QStringLiteral("QScrollArea#prestation-photos-strip, QWidget#prestation-photos-row { background: transparent; }"));
    strip->viewport()->setAutoFillBackground(false);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (const DetailPhoto& photo : photos)
        line->addWidget(photoTile(photo, scope, loader, row));
    // The row is stretched to the strip's width, and this spacer takes the excess so that a few
    // tiles stay together on the left.
    line->addStretch(1);
    strip->setWidget(row);
    strip->setWidgetResizable(true);
    column->addWidget(strip);
    return card;
}

// Lays out the visible photos in lines that wrap, each with its caption below instead of over the
// picture. Deleted photos are filtered here, so callers pass the full list.
QWidget* _photoWrap(const QList<DetailPhoto>& photos, const PhotoDeletionScope* scope, PhotoLoader* loader, QWidget* parent)
{
    auto* wrap = new QWidget(parent);
    wrap->setObjectName(QStringLiteral("prestation-photo-wrap"));
    auto* flow = new TiskrelFlowLayout(wrap, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const DetailPhoto& photo : _visiblePhotos(scope, photos)) {
        const QString address = _absolutePhotoUrl(photo.url);
        auto* tile = new QWidget(wrap);
        tile->setObjectName(QStringLiteral("prestation-photo-wrap-tile"));
        tile->setProperty("photoPath", photo.path);
        tile->setFixedWidth(220);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* picture = new PhotoPicture(address, 14, false, loader, tile);
        picture->setFixedSize(220, 145);
        QPointer<PhotoLoader> loaderGuard(loader);
        picture->onTap = [picture, address, loaderGuard] { launch(picture, _openPhotoViewer(picture, address, loaderGuard)); };
        column->addWidget(picture);
        // The delete button is a child of the picture, so its position is in the picture's
        // coordinates: 220 - 32 - 6 puts it at x = 182. It takes its own clicks, which therefore
        // don't open the viewer.
        if (QToolButton* bin = deletePhotoButton(scope, photo, picture))
            bin->move(220 - bin->width() - 6, 6);
        if (!photo.caption.trimmed().isEmpty()) {
            QLabel* caption = _panelText(photo.caption, tile, 12);
            caption->setWordWrap(true);
            column->addWidget(caption);
        }
        flow->addWidget(tile);
    }
    return wrap;
}

// Joins the answers and then the notes, each in its own order, leaving out the code
// "informations_complementaires", which _assistantAnswersBlock leaves out too.
QList<DetailSupplementaryItem> SupplementaryItems::itemsOf(const PrestationDetailData& task)
{
    QList<DetailSupplementaryItem> items;
    // The loop goes over pointers to the two lists, which avoids copying them.
    for (const QList<DetailSupplementaryItem>* list : {&task.supplementaryAnswers, &task.supplementaryNotes})
        for (const DetailSupplementaryItem& item : *list)
            if (item.code != u"informations_complementaires")
                items << item;
    return items;
}

// Photos of the group "complements" are left out; the others keep their order.
QList<DetailPhoto> SupplementaryItems::photosOf(const PrestationDetailData& task)
{
    QList<DetailPhoto> photos;
    for (const DetailPhoto& photo : task.supplementaryPhotos)
        if (photo.group != u"complements")
            photos << photo;
    return photos;
}

// The card is returned even when there is nothing to list, with its title alone, so whether to
// show it is up to the caller.
QWidget* _supplementaryBlock(const PrestationDetailData& task, const PhotoDeletionScope* scope, PhotoLoader* loader, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(parent, QStringLiteral("prestation-supplementary"), &column);
    column->addWidget(_blueTitle(QStringLiteral("INFORMATIONS SUPPLÉMENTAIRES"), card));
    for (const DetailSupplementaryItem& item : SupplementaryItems::itemsOf(task)) {
        QLabel* label = _panelText(item.label, card, 14, QFont::Bold);
        label->setWordWrap(true);
        column->addWidget(label);
        QLabel* value = _panelText(item.displayValue, card, 14);
        value->setWordWrap(true);
        // The colour depends on the dark flag, so it is set in a callback given to keepFresh
        // rather than once here.
        TiskrelTheme::keepFresh(value, [value] {
            value->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(value).dark ? "#CBD5E1" : "#64748B"));
        });
        column->addWidget(value);
    }
    const QList<DetailPhoto> photos = SupplementaryItems::photosOf(task);
    if (!photos.isEmpty())
        column->addWidget(_photoWrap(photos, scope, loader, card));
    return card;
}

// Null when the task has no job sheet, which callers must test. A sheet without answers still
// gives a card, with its heading, a count of 0 and a line saying so.
QWidget* _jobSheetAnswersBlock(const PrestationDetailData& task, QWidget* parent)
{
    if (!task.jobSheet)
        return nullptr;
    const DetailJobSheet& sheet = *task.jobSheet;
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(parent, QStringLiteral("prestation-job-sheet"), &column);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new TiskrelIconLabel(QStringLiteral("description"), 20, [](const TiskrelColors& c) { return c.primary; }, card));
    heading->addWidget(_blueTitle(sheet.label.toUpper(), card), 1);
    QLabel* count = _panelText(QString::number(sheet.answers.size()) + QStringLiteral(" réponse(s)"), card, 12, QFont::Bold);
    count->setObjectName(QStringLiteral("prestation-job-sheet-count"));
    TiskrelTheme::setTextRole(count, QStringLiteral("secondary"));
    heading->addWidget(count);
    column->addLayout(heading);
    if (!sheet.description.trimmed().isEmpty()) {
        QLabel* description = _panelText(sheet.description, card, 13);
        description->setWordWrap(true);
        TiskrelTheme::setTextRole(description, QStringLiteral("secondary"));
        column->addWidget(description);
    }
    if (sheet.answers.isEmpty()) {
        column->addWidget(_panelText(QStringLiteral("Aucune réponse enregistrée."), card, 13));
        return card;
    }
    for (const DetailJobSheetAnswer& answer : sheet.answers) {
        auto* box = new QFrame(card);
        box->setObjectName(QStringLiteral("prestation-job-sheet-answer"));
        box->setAttribute(Qt::WA_StyledBackground);
        TiskrelTheme::keepFresh(box, [box] {
            box->setStyleSheet(QStringLiteral("QFrame#prestation-job-sheet-answer { background: %1; border-radius: 10px; }")
                                   .arg(TiskrelTheme::colors(box).surfaceContainerLow.name()));
        });
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(10, 8, 10, 8);
        lines->setSpacing(2);
        QLabel* label = _panelText(answer.label, box, 13, QFont::Bold);
        label->setWordWrap(true);
        lines->addWidget(label);
        // An empty value is shown as a dash, so the question doesn't look cut off.
        QLabel* value = _panelText(answer.displayValue.isEmpty() ? QStringLiteral("-") : answer.displayValue, box, 13);
        value->setWordWrap(true);
        lines->addWidget(value);
        column->addWidget(box);
    }
    return card;
}

// Null when no answer remains after the filter. An empty followUps means the records are not
// known, which differs from a known list with nothing in it: the first shows neither notice nor
// trace, the second can show the notice.
QWidget* _assistantAnswersBlock(const PrestationDetailData& task, const std::optional<QList<ComplementFollowUp>>& followUps,
                                std::function<void(const DetailAssistantAnswer&)> action, QWidget* parent)
{
    QList<DetailAssistantAnswer> answers;
    for (const DetailAssistantAnswer& answer : task.assistantAnswers)
        if (answer.code != u"informations_complementaires")
            answers << answer;
    if (answers.isEmpty())
        return nullptr;
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(parent, QStringLiteral("prestation-answers"), &column);
    column->addWidget(_blueTitle(QStringLiteral("RÉPONSES AUX QUESTIONS"), card));
    // One grid, so that the values of every row line up.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Labels and values share the width two to three. The button column has no stretch, so it
    // takes little more than the button needs.
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    int line = 0;
    for (const DetailAssistantAnswer& answer : answers) {
        QLabel* label = _panelText(answer.label, card, 14, QFont::Bold);
        label->setWordWrap(true);
        grid->addWidget(label, line, 0, Qt::AlignTop);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        QLabel* value = _panelText(answer.displayValue.isEmpty() ? QStringLiteral("-") : answer.displayValue, card, 14);
        value->setWordWrap(true);
        right->addWidget(value);
        // For a negative answer with known records: none and an action gives the notice, while one
        // or more gives a trace for each and no notice.
        if (answer.negative && followUps) {
            const QList<ComplementFollowUp> mine = _followUpsOf(*followUps, answer.subject());
            if (action && mine.isEmpty()) {
                QLabel* notice = _panelText(QStringLiteral("À traiter avant de valider : créer un rappel ou annuler."), card, 12, QFont::Bold);
                notice->setObjectName(QStringLiteral("prestation-answer-pending"));
                notice->setWordWrap(true);
                notice->setStyleSheet(QStringLiteral("color: #9A3412;"));
                right->addWidget(notice);
            }
            for (const ComplementFollowUp& record : mine)
                right->addWidget(_followUpTrace(record, card));
        }
        grid->addLayout(right, line, 1, Qt::AlignTop);
        if (answer.negative && action) {
            // The button appears on a negative answer whenever an action is given, but its
            // callback stays empty while the records are not known. It then runs with a copy of
            // this answer.
            std::function<void()> run;
            if (followUps)
                run = [action, answer] { action(answer); };
            QPushButton* button = _followUpActionButton(run, card);
            button->setObjectName(QStringLiteral("prestation-answer-action"));
            grid->addWidget(button, line, 2, Qt::AlignTop);
        }
        // Counts the rows actually placed, so label, value and button of one answer share the same
        // row.
        ++line;
    }
    column->addLayout(grid);
    return card;
}

// A picture of a chosen size for use outside the photo blocks, with an icon but no text on
// failure. An empty onTap is accepted: the click then does nothing.
QWidget* _photoThumbnail(const QString& address, QSize size, int radius, PhotoLoader* loader, std::function<void()> onTap,
                         QWidget* parent)
{
    auto* picture = new PhotoPicture(address, radius, false, loader, parent);
    picture->setFixedSize(size);
    picture->onTap = std::move(onTap);
    return picture;
}

} // namespace prestation
