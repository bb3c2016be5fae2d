#pragma once

#include "core/utils/geo_point.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// "#RRGGBB", "RRGGBB", "#RGB" or "#AARRGGBB" as a colour; anything else is
// the screen's blue, opaque.
QColor parseHexColor(const QString& text);

// One technician the screen can choose. id is the place in the last list
// of users, from 1: the backend's ids never reach the screen.
struct EmplacementUser {
    int id = 0;
    QString name;
    QString colorHex; // "#" and six upper-case digits

    QColor color() const { return parseHexColor(colorHex); }
    bool operator==(const EmplacementUser&) const = default;
};

// One recorded position, with the name and colour of its technician.
struct GpsPosition {
    QString name;
    QString colorHex;
    double latitude = 0;
    double longitude = 0;
    QString recordedAt; // as received

    QColor color() const { return parseHexColor(colorHex); }
    GeoPoint point() const { return GeoPoint(latitude, longitude); }
};

struct GpsHistorySummary {
    int pointCount = 0;
    QString startedAt; // as received
    QString endedAt;
};

// One technician's day: no user when the backend had no track.
struct GpsHistoryResponse {
    std::optional<EmplacementUser> user;
    QList<GpsPosition> positions;
    GpsHistorySummary summary;
};

// The last position of every technician with a track, in the order of the tracks.
struct LastPositionsResponse {
    QList<GpsPosition> positions;
};

// What the map shows: every technician's last position, or one technician's track.
struct EmplacementMapData {
    bool lastPositions = true;
    std::optional<EmplacementUser> user;
    QList<GpsPosition> positions;
    std::optional<GpsHistorySummary> summary;
};
