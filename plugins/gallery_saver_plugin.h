#pragma once

#include <QByteArray>
#include <QString>

namespace plugins {

// A picture's file name from a name given by the application: its base name
// (either separator), without characters file systems refuse, never hidden,
// "image" when nothing is left; the picture's own format gives the suffix
// when the name has none.
QString pictureFileName(const QString& name, const QByteArray& bytes);

// Writes the picture into folder under that name, never over an existing
// file: "name (2).png", "name (3).png"... The path written, or an empty
// string with error set.
QString savePictureInto(const QString& folder, const QString& fileName, const QByteArray& bytes, QString* error);

} // namespace plugins
