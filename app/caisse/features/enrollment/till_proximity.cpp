/*
 * Measures great-circle distances from a device position to the stores of a list of tills, sorts
 * the tills by them and words a distance for display. tillsByProximity calls distanceMeters for
 * each entry with usable coordinates and stores the result in the entry as "distance_m". The
 * functions share no state.
 */
#include "caisse/features/enrollment/till_proximity.h"

#include "core/utils/checked_number.h"
#include "core/utils/figures.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

double distanceMeters(double latitude1, double longitude1, double latitude2, double longitude2)
{
    constexpr double kEarthDiameter = 12'742'000.0;
    const double phi1 = latitude1 * M_PI / 180.0;
    const double phi2 = latitude2 * M_PI / 180.0;
    const double deltaLambda = (longitude2 - longitude1) * M_PI / 180.0;
    const double sinPhi = std::sin((phi2 - phi1) / 2);
    const double sinLambda = std::sin(deltaLambda / 2);
    const double h = sinPhi * sinPhi + std::cos(phi1) * std::cos(phi2) * sinLambda * sinLambda;
    // Rounding can push the root just above 1, where asin gives NaN, hence the cap. One degree of
    // latitude at equal longitude comes to about 111,195 m.
    return kEarthDiameter * std::asin(std::min(1.0, std::sqrt(h)));
}

Json tillsByProximity(const Json& tills, double latitude, double longitude)
{
    struct Placed {
        Json entry;
        std::optional<double> distance;
    };
    std::vector<Placed> placed;
    // Anything but an array yields an empty array.
    if (tills.is_array()) {
        for (const Json& till : tills) {
            Placed item{till, std::nullopt};
            const Json& lat = json::at(till, "store_latitude");
            const Json& lon = json::at(till, "store_longitude");
            if (lat.is_number() && lon.is_number())
                item.distance = distanceMeters(latitude, longitude, lat.get<double>(), lon.get<double>());
            if (item.entry.is_object())
                item.entry["distance_m"] = item.distance ? Json(*item.distance) : Json(nullptr);
            placed.push_back(std::move(item));
        }
    }
    // Two entries without a distance compare equal, which keeps the ordering valid and leaves them
    // in place: null, 900, 120 becomes 120, 900, null.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.distance && b.distance)
            return *a.distance < *b.distance;
        return a.distance.has_value() && !b.distance.has_value();
    });
    Json ordered = Json::array();
    for (Placed& item : placed)
        ordered.push_back(std::move(item.entry));
    return ordered;
}

QString distanceLabel(double meters)
{
    if (meters >= 1000)
        return QStringLiteral("à %1 km").arg(figures::fixed(meters / 1000.0, 1));
    const std::optional<qint64> whole = checked::rounded(meters);
    return whole ? QStringLiteral("à %1 m").arg(*whole) : QString();
}
