#pragma once

#include "core/utils/json.h"

#include <QString>

// Distances between the device and the stores of the tills offered to a seller.

// Metres between two positions in degrees, by the haversine formula on a
// sphere of diameter 12,742,000 m.
double distanceMeters(double latitude1, double longitude1, double latitude2, double longitude2);

// Copies of the till entries, each with "distance_m" (null without both
// store coordinates as numbers), nearest first; entries without a
// distance last; ties keep the given order.
Json tillsByProximity(const Json& tills, double latitude, double longitude);

// "à 1,2 km" from 1000 m, else "à 850 m" (halves away from zero).
QString distanceLabel(double meters);
