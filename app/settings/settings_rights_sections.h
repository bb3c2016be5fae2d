#pragma once

#include <QString>

class QWidget;

// The panels of the "Profils" and "Traductions" sections of the company and
// users areas, by section label; null for any other section. The profiles
// are managed only when the users-and-applications data could be read.
QWidget* settingsRightsSection(const QString& label, bool userAccessAvailable);
