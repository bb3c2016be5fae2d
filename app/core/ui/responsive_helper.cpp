/*
 * Sorts a window width into three classes and takes the sign-in card width and page margin from
 * the class. The overloads taking a widget measure its window, then apply the same rules.
 */
#include "core/ui/responsive_helper.h"

#include <QWidget>

DeviceType ResponsiveHelper::deviceTypeFor(int width)
{
    // 699 is still mobile, 700 to 1099 is tablet, and 1100 starts desktop.
    if (width < 700)
        return DeviceType::mobile;
    if (width >= 1100)
        return DeviceType::desktop;
    return DeviceType::tablet;
}

double ResponsiveHelper::loginCardWidthFor(int width)
{
    switch (deviceTypeFor(width)) {
    case DeviceType::desktop:
        return 520;
    case DeviceType::tablet:
        return 460;
    case DeviceType::mobile:
        break;
    }
    // Only the mobile card scales: a 400-wide window gives 368.
    return width * 0.92;
}

int ResponsiveHelper::pageHorizontalPaddingFor(int width)
{
    switch (deviceTypeFor(width)) {
    case DeviceType::desktop:
        return 32;
    case DeviceType::tablet:
        return 24;
    case DeviceType::mobile:
        break;
    }
    return 16;
}

// A null context counts as width 0, hence mobile: padding 16, card width 0.
int ResponsiveHelper::screenWidth(const QWidget* context) { return context ? context->window()->width() : 0; }
DeviceType ResponsiveHelper::getDeviceType(const QWidget* context) { return deviceTypeFor(screenWidth(context)); }
bool ResponsiveHelper::isDesktop(const QWidget* context) { return getDeviceType(context) == DeviceType::desktop; }
double ResponsiveHelper::loginCardWidth(const QWidget* context) { return loginCardWidthFor(screenWidth(context)); }
int ResponsiveHelper::pageHorizontalPadding(const QWidget* context) { return pageHorizontalPaddingFor(screenWidth(context)); }
