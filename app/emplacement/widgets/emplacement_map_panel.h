#pragma once

#include "emplacement/models/emplacement_models.h"

#include <QFrame>

class TiskrelSlippyMap;

// The local hour and minute ("HH:mm") of a date-time text; the text itself
// when it is not one.
QString _positionTime(const QString& recordedAt);

// The map card of the locations screen: every technician's last position
// (a bubble with the name over a pin) or one technician's track (a line,
// a start and an end), on a map centred on the first position; or a line
// of text when there is no position at all.
class EmplacementMapPanel : public QFrame {
    Q_OBJECT
public:
    explicit EmplacementMapPanel(EmplacementMapData data, QWidget* parent = nullptr);

    const EmplacementMapData& data() const { return _data; }
    // None without positions.
    TiskrelSlippyMap* map() const { return _map; }

    static constexpr double kLastPositionsZoom = 10.5;
    static constexpr double kTrackZoom = 13.2;
    static constexpr int kRadius = 24;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _topInfoCard();

    EmplacementMapData _data;
    TiskrelSlippyMap* _map = nullptr;
    QWidget* _card = nullptr;
};
