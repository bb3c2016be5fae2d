#pragma once

#include <QString>
#include <QUrl>

// The configured management interface address without its "/api/v1"
// ending, followed by path (which begins with "/"): the web back office.
// Throws FormatException when the result is not a valid address.
QUrl gestionWebUrl(const QString& path);
