#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TiskrelIconLabel;
class TiskrelProgressRing;

// Width classes of the window, in this order.
enum class DeviceType { mobile, tablet, desktop };

// The width classes the sign-in page sizes itself with.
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

// The screen of a signed-out user: one action, signing in with TiskrelID
// through the browser, and the error of the last failed attempt. Redraws
// whenever the session notifies.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);

    void _signIn();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _runSignIn();
    void _redraw();
    void _relayout();

    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _outer = nullptr;
    QLabel* _brand = nullptr;
    QFrame* _card = nullptr;
    QFrame* _errorBox = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _button = nullptr;
    TiskrelIconLabel* _buttonIcon = nullptr;
    TiskrelProgressRing* _buttonRing = nullptr;
    QLabel* _buttonText = nullptr;
};
