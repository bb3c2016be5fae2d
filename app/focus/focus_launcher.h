#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class FocusHomePage;
class FocusTaskHub;

// The task disc of the launcher: loading, failed, pending (n tasks) or done,
// read from the shell's task hub. Only the pending disc reacts to a tap.
class FocusOrb : public QAbstractButton {
    Q_OBJECT
public:
    enum class State { loading, failed, pending, done };

    FocusOrb(FocusHomePage* shell, QWidget* parent = nullptr);

    void setDiscSize(int size);
    int discSize() const { return _size; }
    State state() const { return _state; }
    // Reads the hub again.
    void refresh();

    QSize sizeHint() const override { return {_size, _size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static const QColor kGradientStart; // 0xFF4774D7, top left
    static const QColor kGradientEnd;   // 0xFF7660C5, bottom right

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _build();

    QPointer<FocusHomePage> _shell;
    State _state = State::loading;
    int _count = -1;
    int _size = 240;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};

// The launcher: "Aujourd’hui", the task disc and, while tasks are pending,
// "Voir la liste".
class FocusLauncherView : public QWidget {
    Q_OBJECT
public:
    explicit FocusLauncherView(FocusHomePage* shell, QWidget* parent = nullptr);

    void refresh();
    FocusOrb* orb() const { return _orb; }

    // 230 compact; else 0.3 × width kept within 240..340.
    static int discSizeFor(int width, bool compact);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<FocusHomePage> _shell;
    QLabel* _today;
    FocusOrb* _orb;
    QPushButton* _seeList;
};
