/*
 * Undoes the sRGB curve of each channel, weighs the three into one luminance and picks the text
 * colour from it.
 */
#include "core/ui/dock_foreground.h"

#include <cmath>

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

QColor dockForegroundOn(const QColor& color)
{
    const double luminance =
        0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
    // True up to a luminance of about 0.337: grey 128 gives about 0.216, hence white text.
    const bool dark = (luminance + 0.05) * (luminance + 0.05) <= 0.15;
    return dark ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
}
