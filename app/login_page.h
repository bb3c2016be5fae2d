#pragma once

#include "core/ui/responsive_helper.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TiskrelIconLabel;
class TiskrelProgressRing;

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
