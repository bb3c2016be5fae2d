#pragma once

#include <QColor>

// The text colour on a coloured ground (a dock family, a technician's card):
// white on a dark colour, else 0xFF111827. Dark: (L + 0.05)² ≤ 0.15, L the
// colour's relative luminance as WCAG defines it for sRGB.
QColor dockForegroundOn(const QColor& color);
