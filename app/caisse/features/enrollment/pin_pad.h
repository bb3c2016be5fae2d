#pragma once

#include "core/utils/clock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

// How long a dot takes to fill or empty.
inline Tunable kPinDotAnimation{std::chrono::milliseconds(120)};

// Six dots in a row, the first ones filled; all in the error colour after a refused PIN.
class PinDots : public QWidget {
    Q_OBJECT
public:
    explicit PinDots(int length = 6, QWidget* parent = nullptr);

    void setState(int filled, bool error);
    int filled() const { return _filled; }
    bool error() const { return _error; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _length;
    int _filled = 0;
    bool _error = false;
    // How full each dot is drawn, 0 to 1, while its change runs.
    QList<qreal> _levels;
    QList<QPointer<QVariantAnimation>> _animations;
};

// The keys of a six-digit PIN. It submits by itself at the sixth digit and
// then stays busy until the caller answers with signalFailure() or reset().
// While it has focus, digits (also of the keypad), Backspace and Delete work
// from the keyboard.
class PinPad : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLength = 6;

    PinPad(std::function<void(QString)> onSubmit, bool compact, QWidget* parent = nullptr);

    QString digits() const { return _digits; }
    bool isBusy() const { return _busy; }
    bool hasError() const { return _error; }

    void press(int digit);
    void erase();
    // The PIN was refused: error shown, digits emptied, ready again.
    void signalFailure();
    // Ready again, without error.
    void reset();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _refresh();

    std::function<void(QString)> _onSubmit;
    QString _digits;
    bool _error = false;
    bool _busy = false;
    PinDots* _dots;
    QLabel* _errorLine;
    QList<QPushButton*> _keys;
};
