#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace caisse {

// Pictures named by catalog data (products, allergens): fetched by
// fetchPhoto, never with the till's token or company header, http and
// https only, at most kMaxBytes; a "data:" address
// is decoded locally under the same cap. Holds what it fetched for its owner.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    explicit PictureLoader(QObject* parent = nullptr);

    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;

    // The picture when it is there; starts fetching it on first asking.
    std::optional<QImage> picture(const QString& address);
    bool failed(const QString& address) const { return _failed.contains(address); }

signals:
    // A picture arrived or failed.
    void settled(const QString& address);

private:
    QCoro::Task<void> _fetch(QString address);

    QHash<QString, QImage> _pictures;
    QSet<QString> _pending;
    QSet<QString> _failed;
};

// The till's product thumbnail: the picture cropped to fill a square with
// rounded corners, a ring while it loads, the package icon without one or on failure.
class ProductImage : public QWidget {
    Q_OBJECT
public:
    ProductImage(std::optional<QString> address, int size = 40, QWidget* parent = nullptr, const QString& fallbackIcon = {});
    bool hasPicture() const;
    bool showsFallback() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> _address;
    QString _fallbackIcon;
    PictureLoader* _loader;
};

// Draws image cropped to fill target, with corners of radius.
void drawCoverImage(class QPainter* painter, const QImage& image, const QRect& target, qreal radius);

} // namespace caisse
