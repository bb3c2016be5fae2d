#pragma once

#include "core/utils/clock.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class FocusSymbol;
class FocusRouteHold;
class TiskrelElidedLabel;

// How long a side panel takes to slide in.
inline Tunable kFocusPanelSlide{std::chrono::milliseconds(220)};

// How a modal route of the shell ended: the value it was closed with
// (empty when it was dismissed).
struct FocusRouteState {
    bool done = false;
    std::any value;
    std::coroutine_handle<> waiter;
    // What a dismissal gives instead of none: an outcome the content already
    // holds (a payment a device made) still reaches the opener.
    std::any dismissedValue;
};

// A modal route drawn inside the window: a dimmed barrier over everything
// with the content on top (a dialog in the middle, or a side panel sliding in
// from the right). A tap on the barrier, the Escape key and the content's
// close button dismiss it, once its content agrees to go (typed work in it
// asks first); the end of the widget that opened it dismisses it at once.
class FocusRoute : public QWidget {
    Q_OBJECT
public:
    enum class Kind { dialog, sidePanel };
    using Builder = std::function<QWidget*(FocusRoute* route)>;

    static const QColor kBarrier; // 0x5523364C
    // Properties a dialog content that draws its own frame may set: its
    // greatest width in pixels (instead of FocusDialog's) and its greatest
    // height as a share of the window's (a double, instead of 640 pixels).
    static constexpr const char* kMaxWidthProperty = "focusMaxWidth";
    static constexpr const char* kMaxHeightShareProperty = "focusMaxHeightShare";

    // Opens a route over context's window; the builder makes its content.
    static FocusRoute* open(QWidget* context, Kind kind, Builder builder);
    // The route that holds widget, or null.
    static FocusRoute* of(const QWidget* widget);

    ~FocusRoute() override;

    Kind kind() const { return _kind; }
    QWidget* content() const { return _content; }
    bool isClosed() const { return _state->done; }
    const std::shared_ptr<FocusRouteState>& state() const { return _state; }

    // Closes the route with value; an empty value means dismissed.
    void close(std::any value = {});
    // The user's way out (Escape, the barrier, the close tile): nothing
    // while held; typed work in the content asks the kit's question first,
    // and only "Abandonner" dismisses. A content that holds nothing worth
    // keeping (a search, a picker) says so by TiskrelLeaveGuard::optOut.
    void dismiss();
    template <typename T>
    void closeWith(T value) { close(std::any(std::move(value))); }

    // While held, a tap on the barrier, Escape and the close tile leave the
    // route open: a write or a device operation started inside it is
    // running, and closing would cut its outcome short. The kit's presses
    // and save steps hold the route of their control for their length;
    // FocusRouteHold holds it for anything else that runs.
    bool isHeldOpen() const { return _holds > 0; }
    // A route whose content asks to be left only by its own controls, Escape
    // and the close tile: a tap on the barrier does nothing.
    void dismissByBarrier(bool dismisses) { _barrierDismisses = dismisses; }


    // Places the content again (after its size hint changed).
    void relayout() { _place(); }
    // The content's place in the window (the panel's final place while it slides in).
    QRect contentGeometry() const;


protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FocusRoute(QWidget* window, Kind kind);
    void _place();
    // Records the outcome and wakes the waiter (later, from the event loop).
    void _finish(std::any value);

    friend class FocusRouteHold;
    void _holdsChanged(int delta);

    Kind _kind;
    QPointer<QWidget> _content;
    std::shared_ptr<FocusRouteState> _state;
    bool _barrierDismisses = true;
    int _holds = 0;
};

// Holds the route of a dialog open for as long as it lives: made before a
// write starts and dropped when it ends, so that the write's outcome reaches
// the dialog. Does nothing outside a route; a route gone meanwhile is fine.
class FocusRouteHold {
public:
    explicit FocusRouteHold(const QWidget* content) : FocusRouteHold(FocusRoute::of(content)) {}
    explicit FocusRouteHold(FocusRoute* route);
    ~FocusRouteHold();
    FocusRouteHold(const FocusRouteHold&) = delete;
    FocusRouteHold& operator=(const FocusRouteHold&) = delete;

private:
    QPointer<FocusRoute> _route;
    // The route's outcome, which outlives it: a route closed, or being torn
    // down with its content, has nothing left to be told.
    std::shared_ptr<FocusRouteState> _state;
};

// Awaits the end of a route and gives the value it was closed with.
struct FocusRouteAwaiter {
    std::shared_ptr<FocusRouteState> state;

    bool await_ready() const noexcept { return !state || state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    std::any await_resume() const { return state ? state->value : std::any(); }
};

// Opens a modal dialog over the dimmed barrier, its content inside the shell
// theme; completes with the value the dialog is closed with, or none.
template <typename T>
QCoro::Task<std::optional<T>> showFocusDialog(QWidget* context, FocusRoute::Builder builder)
{
    FocusRoute* route = FocusRoute::open(context, FocusRoute::Kind::dialog, std::move(builder));
    FocusRouteAwaiter waiter{route ? route->state() : nullptr};
    std::any value = co_await waiter;
    if (const T* found = std::any_cast<T>(&value))
        co_return *found;
    co_return std::nullopt;
}

// Opens a side panel that slides in from the right edge; completes like a dialog.
template <typename T>
QCoro::Task<std::optional<T>> showFocusSidePanel(QWidget* context, FocusRoute::Builder builder)
{
    FocusRoute* route = FocusRoute::open(context, FocusRoute::Kind::sidePanel, std::move(builder));
    FocusRouteAwaiter waiter{route ? route->state() : nullptr};
    std::any value = co_await waiter;
    if (const T* found = std::any_cast<T>(&value))
        co_return *found;
    co_return std::nullopt;
}

// The 44 by 44 close tile ("Fermer"): closes the enclosing route, else pops
// the page it stands on when the page agrees.
class FocusCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FocusCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _closeEnclosing();
};

// A title (ink, 21, medium) with the close tile at its right.
class FocusPanelTitle : public QWidget {
    Q_OBJECT
public:
    explicit FocusPanelTitle(const QString& title, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return _title; }

private:
    QLabel* _title;
};

// The shell's dialog frame: on canvas, at most 520 by 640, 24 inside; the
// title row, the body (which shrinks to keep the dialog within 640), then the
// actions right-aligned, 10 apart.
class FocusDialog : public QFrame {
    Q_OBJECT
public:
    FocusDialog(const QString& title, QWidget* body, const QList<QWidget*>& actions = {}, int width = kWidth,
                QWidget* parent = nullptr);

    QWidget* body() const { return _body; }
    FocusPanelTitle* titleRow() const { return _title; }
    int maxWidth() const { return _width; }
    // A form of a business area that needs more than kWidth (two columns of
    // fields) takes its own width; the window still bounds it.
    void setMaxWidth(int width)
    {
        _width = width;
        updateGeometry();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    // The height the frame wants at width, kept within kMaxHeight.
    int heightForWidth(int width) const override;

    static constexpr int kWidth = 520;
    static constexpr int kMaxHeight = 640;
    static constexpr int kPadding = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _width;
    FocusPanelTitle* _title;
    QScrollArea* _scroll;
    QWidget* _body;
    QWidget* _actions = nullptr;
};

// The side panel frame: on canvas along the window's right edge, as high as
// the window and min(440, window width − 20) wide, left corners rounded; the
// title row, a line divider, then the body.
class FocusSidePanel : public QFrame {
    Q_OBJECT
public:
    FocusSidePanel(const QString& title, QWidget* body, QWidget* parent = nullptr);

    QWidget* body() const { return _body; }
    FocusPanelTitle* titleRow() const { return _title; }

    static int widthFor(int windowWidth) { return std::max(0, std::min(kMaxWidth, windowWidth - 20)); }
    static constexpr int kMaxWidth = 440;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FocusPanelTitle* _title;
    QWidget* _body;
};

// A tappable list row: the symbol, the title (semi-bold when selected), an
// optional subtitle on at most two lines (danger when highlighted), an unread
// dot, and the trailing control (a chevron by default).
class FocusRow : public QAbstractButton {
    Q_OBJECT
public:
    FocusRow(const QString& icon, const QString& title, const QString& subtitle = {}, bool selected = false,
             QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setSubtitleHighlight(bool highlight);
    void setUnread(bool unread);

    FocusSymbol* symbol() const { return _symbol; }
    QLabel* titleLabel() const { return _titleLabel; }
    QLabel* subtitleLabel() const { return _subtitleLabel; } // null without subtitle
    QWidget* trailing() const { return _trailing; }
    QWidget* unreadDot() const { return _dot; }
    bool isSelectedRow() const { return _selected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _selected;
    FocusSymbol* _symbol;
    QLabel* _titleLabel;
    QLabel* _subtitleLabel = nullptr;
    QWidget* _dot;
    QWidget* _trailing;
};

// A column of widgets separated by 1-pixel line dividers.
QWidget* focusDividedColumn(const QList<QWidget*>& rows, QWidget* parent = nullptr);

// "Rester" (false) and "Changer de société" (key "focus-confirm", true);
// any other way of closing gives false.
QCoro::Task<bool> showFocusConfirm(QWidget* context, QString title, QString message);
