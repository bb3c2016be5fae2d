#pragma once

#include <QFileDevice>
#include <QString>

// Why a file could not be written, in French, for the end of a sentence
// such as "Enregistrement du fichier impossible : " + fileErrorText(file).
// Qt's errorString() is the system's English ("Permission denied", "No
// space left on device") and never reaches the user.
QString fileErrorText(const QFileDevice& file);
