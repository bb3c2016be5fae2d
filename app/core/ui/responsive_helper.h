#pragma once

class QWidget;

// Width classes of the window, in this order.
enum class DeviceType { mobile, tablet, desktop };

// The width classes pages size themselves with (the sign-in card, page margins).
class ResponsiveHelper {
public:
    // The logical width of the window of context.
    static int screenWidth(const QWidget* context);
    static DeviceType getDeviceType(const QWidget* context);
    static bool isDesktop(const QWidget* context);
    static double loginCardWidth(const QWidget* context);
    static int pageHorizontalPadding(const QWidget* context);

    // The same rules for a given width.
    static DeviceType deviceTypeFor(int width);
    static double loginCardWidthFor(int width);
    static int pageHorizontalPaddingFor(int width);
};
