#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <qcoro/qcorotask.h>

// A survey photo over the page: fitted whole at first, the wheel zooms
// around the pointer, a drag moves it, a double click fits it again; a tap
// outside closes it.
class SurveyPhotoView : public QWidget {
    Q_OBJECT
public:
    explicit SurveyPhotoView(QImage image, QWidget* parent = nullptr);

    const QImage& image() const { return _image; }
    double zoom() const { return _zoom; }
    const QPointF& offset() const { return _offset; }
    // The image's place at the current zoom and offset.
    QRectF imageRect() const;
    void zoomAround(const QPointF& at, double factor);

    QSize sizeHint() const override { return {4000, 4000}; }

    static constexpr double kMaxZoom = 8.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double _fit() const;

    QImage _image;
    double _zoom = 1.0;
    QPointF _offset;
    QPointF _dragFrom;
    bool _dragging = false;
};

// The bytes read as an image (JPEG, PNG, WebP) under the reader's usual
// allocation limit; a null image when they do not read.
QImage surveyPhotoImage(const QByteArray& bytes);

// Shows the image until a tap outside, Escape or the close button.
QCoro::Task<void> showSurveyPhoto(QWidget* context, QImage image);
