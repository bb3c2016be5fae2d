#pragma once

#include "core/utils/async.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

// A product picture in a rounded square on the soft surface colour: the
// package icon without an address, the picture fitted inside once it has
// come, the image-unavailable icon when it cannot be had. Pictures come
// through a plain download (never the signed-in client) and are shared per
// address, so a list whose rows show one picture fetches it once.
class ProductPhoto : public QWidget {
public:
    enum class State { NoAddress, Loading, Shown, Unavailable };

    ProductPhoto(const std::optional<QString>& address, qreal size, QWidget* parent = nullptr);

    State state() const { return _state; }
    QString iconName() const;
    const QImage& image() const { return _image; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr qreal kRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _load(QString address);

    qreal _size;
    State _state = State::NoAddress;
    QImage _image;
};

// The pictures of the product screens, one download per address: those in
// flight are shared, and the last ones that came are kept (a few dozen, at
// most 512 pixels a side); a failed one is tried again by the next photo.
namespace product_photos {
SharedTask<QImage> load(const QString& address);
// How many downloads were started (tests).
int downloadsStarted();

// The pictures kept and being fetched, by address.
struct Store {
    QHash<QString, SharedTask<QImage>> tasks;
    QList<QString> order; // oldest first
    int started = 0;
};
Store& store();
// Forgets every picture (a test hook, defined in the test kit only).
void clearForTesting();
} // namespace product_photos
