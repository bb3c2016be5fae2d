#pragma once

// A point of the Earth in degrees (WGS 84), as positions are received and
// maps draw them; the program needs no positioning library to hold one.
class GeoPoint {
public:
    constexpr GeoPoint() = default;
    constexpr GeoPoint(double latitude, double longitude) : _latitude(latitude), _longitude(longitude) {}
    constexpr double latitude() const { return _latitude; }
    constexpr double longitude() const { return _longitude; }
    bool operator==(const GeoPoint&) const = default;

private:
    double _latitude = 0;
    double _longitude = 0;
};
