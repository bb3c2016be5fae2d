/*
 * Decodes a photo and shows it in a dialog where the wheel zooms, dragging moves it and a double
 * click resets it. The view's state is a zoom relative to the fitted size and an offset of the
 * image's centre in widget pixels. The handlers change these two and ask for a repaint, and
 * imageRect derives the drawn rectangle from them, so a resized window refits the photo by itself.
 */
#include "devis/survey_photo_viewer.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

SurveyPhotoView::SurveyPhotoView(QImage image, QWidget* parent) : QWidget(parent), _image(std::move(image))
{
    setObjectName(QStringLiteral("survey-photo-view"));
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
}

double SurveyPhotoView::_fit() const
{
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return 1.0;
    // The smaller ratio keeps the whole image visible: 2000 by 1000 in a view of 800 by 600 gives
    // 0.4, so it is drawn at 800 by 400.
    return std::min(double(width()) / _image.width(), double(height()) / _image.height());
}

QRectF SurveyPhotoView::imageRect() const
{
    const double scale = _fit() * _zoom;
    const QSizeF size(_image.width() * scale, _image.height() * scale);
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _offset;
    return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

void SurveyPhotoView::zoomAround(const QPointF& at, double factor)
{
    const double next = std::clamp(_zoom * factor, 1.0, kMaxZoom);
    // The factor left after clamping; at either limit it is 1 and the offset stays still.
    const double applied = next / _zoom;
    // The point under the pointer stays where it is.
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _offset;
    // With the centre at 400, the pointer at 500 and a factor of 1.25, the centre moves to 375;
    // the point 100 away is now 125 away, still at 500.
    _offset += (at - centre) * (1 - applied);
    _zoom = next;
    // The exact comparison works because the clamp returns its lower bound unchanged.
    if (_zoom == 1.0)
        _offset = {};
    update();
}

void SurveyPhotoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), TiskrelTheme::colors(this).surfaceContainerLow);
    if (!_image.isNull())
        painter.drawImage(imageRect(), _image);
}

void SurveyPhotoView::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch is 120, giving a factor of 1.25 forward or 0.8 back; smaller touchpad
    // deltas give fractional steps.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomAround(event->position(), std::pow(1.25, steps));
    event->accept();
}

void SurveyPhotoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _dragging = true;
        _dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void SurveyPhotoView::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragging) {
        _offset += event->position() - _dragFrom;
        // Each move adds only the distance since the last one.
        _dragFrom = event->position();
        update();
    }
    event->accept();
}

void SurveyPhotoView::mouseReleaseEvent(QMouseEvent* event)
{
    _dragging = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void SurveyPhotoView::mouseDoubleClickEvent(QMouseEvent* event)
{
    _zoom = 1.0;
    _offset = {};
    update();
    event->accept();
}

QImage surveyPhotoImage(const QByteArray& bytes)
{
    // QBuffer needs a non-const array, hence the copy.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, and must be set before reading.
    reader.setAutoTransform(true);
    return reader.read();
}

namespace {

// The dialog's own frame: as large as the window allows, the photo filling it.
class SurveyPhotoFrame : public QFrame {
public:
    explicit SurveyPhotoFrame(QImage image)
    {
        setObjectName(QStringLiteral("survey-photo-dialog"));
        setProperty(FocusRoute::kMaxWidthProperty, 1100);
        setProperty(FocusRoute::kMaxHeightShareProperty, 0.86);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(FocusDialog::kPadding, 16, FocusDialog::kPadding, FocusDialog::kPadding);
        column->setSpacing(12);
        column->addWidget(new FocusPanelTitle(QStringLiteral("Photo"), this));
        column->addWidget(new SurveyPhotoView(std::move(image), this), 1);
    }
    // Larger than the width limit above, so the dialog grows to its limits and not to its content.
    QSize sizeHint() const override { return {4000, 4000}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 18, 18);
        painter.fillPath(path, TiskrelTheme::colors(this).surface);
    }
};

} // namespace

QCoro::Task<void> showSurveyPhoto(QWidget* context, QImage image)
{
    // The builder keeps its own image; QImage shares its pixels, so the copies are cheap.
    FocusRoute::Builder builder = [image](FocusRoute*) -> QWidget* { return new SurveyPhotoFrame(image); };
    (void)co_await showFocusDialog<bool>(context, std::move(builder));
}
