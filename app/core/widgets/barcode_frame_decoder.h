#pragma once

#include "core/widgets/barcode_scanner.h"

#include <QList>
#include <QString>

class QImage;
class QVideoFrame;

// Reads one barcode of the formats its caller asked for from a still picture
// or a camera frame. Holds no state but the formats, so one decoder may read
// on any thread.
class BarcodeFrameDecoder {
public:
    explicit BarcodeFrameDecoder(const QList<BarcodeFormat>& formats);

    // The code's text, empty when no barcode of those formats is seen.
    QString read(const QImage& picture) const;
    QString read(const QVideoFrame& frame) const;

private:
    int _formats = 0;
};
