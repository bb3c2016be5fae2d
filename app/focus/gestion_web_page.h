#pragma once

#include <QString>
#include <QUrl>

// Addresses of the management backend's web back office.
class GestionWebPage {
public:
    // The configured management interface address without its "/api/v1"
    // ending, followed by path (which begins with "/"). Throws
    // FormatException when the result is not a valid address.
    static QUrl urlFor(const QString& path);
};
