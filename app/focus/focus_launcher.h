#pragma once

#include <QAbstractButton>
#include <QFuture>
#include <QImage>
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

    // What the disc's drawing depends on.
    struct Disc {
        int size = 0;
        qreal pixelRatio = 1;
        bool gradient = false;
        QRgb fill = 0;
        bool operator==(const Disc&) const = default;
    };
    // The disc drawn as the widget paints it: antialiased, in an image of its
    // own (transparent around it).
    static QImage drawDisc(const Disc& disc);
    // Whether the disc the next paint shows is drawn, or being drawn, already.
    bool discReady() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _build();
    Disc _wantedDisc() const;
    void _drawDiscAhead();

    QPointer<FocusHomePage> _shell;
    State _state = State::loading;
    int _count = -1;
    int _size = 240;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    // The toolkit splits a large antialiased fill across its threads and
    // waits for them: in the first frame of the shell that cost more than a
    // millisecond. The disc is drawn on a thread as soon as its size and look
    // are known, and the paint only copies it.
    QImage _disc;
    Disc _discDrawn;
    QFuture<QImage> _discAhead;
    Disc _discAheadFor;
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
