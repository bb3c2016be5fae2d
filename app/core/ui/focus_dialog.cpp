/*
 * Shows dialogs and side panels as child widgets laid over the window, and lets a coroutine wait
 * for the value one is closed with. FocusRoute::open() has the content built, places it and notes
 * the earlier focus; close() ends the nested routes, records the outcome, gives the focus back and
 * deletes the route later. The outcome sits in a shared FocusRouteState, which waiters and holds
 * can still read once the route is gone. The user's exits go through dismiss(), which a hold or
 * the leave guard can stop, while close() asks nobody. The frames, rows and confirmation further
 * down are content for such routes.
 */
#include "core/ui/focus_dialog.h"

#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// fromRgba() keeps the alpha byte (0x55 of 0xFF, a third opaque); the QColor constructor taking a
// QRgb would ignore it and hide the window.
const QColor FocusRoute::kBarrier = QColor::fromRgba(0x5523364C);

namespace {

// Gap kept between a dialog and the window's edges.
constexpr int kFocusDialogInsetX = 40;
constexpr int kFocusDialogInsetY = 24;

// Left to its default, QLabel guesses the format and would render a title that looks like markup
// as rich text.
QLabel* focusDialogPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void focusDialogTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
    // The style sheet may colour labels; a rule of the widget's own wins.
    widget->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

// The context itself counts as well as its parents; a null context gives false.
bool focusOpensInShell(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (FocusPaletteTheme::on(w))
            return true;
    return false;
}

// The frames take the colour roles in force where they stand: inside the
// shell theme those are the palette's (surface is canvas, the low container
// tile, the high one hover, on-surface ink), elsewhere the active scheme's.
const TiskrelColors& focusFrameColors(const QWidget* widget)
{
    return TiskrelTheme::colors(widget);
}

// Where the focus was when a route opened: it goes back there when the route
// closes, so that the page below keeps its keys (F5...).
class FocusBeforeRoute : public QObject {
public:
    static constexpr const char* kName = "focus-before-route";
    FocusBeforeRoute(QWidget* focused, QObject* route) : QObject(route), _focused(focused) { setObjectName(QLatin1String(kName)); }
    void restore() const
    {
        // The pointer is null once the widget is deleted; a widget hidden meanwhile is passed over
        // too.
        if (_focused && _focused->isVisible())
            _focused->setFocus(Qt::PopupFocusReason);
    }

private:
    QPointer<QWidget> _focused;
};

// The routes opened from inside a route: they close with it. A closed route
// is only deleted later, and never once the program's loop has ended, so a
// route waiting for its content to go would wait for ever.
class FocusNestedRoutes : public QObject {
public:
    // The class has no Q_OBJECT, so its type alone does not single it out among the route's
    // children: the name does.
    static constexpr const char* kName = "focus-nested-routes";
    explicit FocusNestedRoutes(QObject* route) : QObject(route) { setObjectName(QLatin1String(kName)); }
    static void add(FocusRoute* outer, FocusRoute* route)
    {
        auto* nested = outer->findChild<FocusNestedRoutes*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
        if (!nested)
            nested = new FocusNestedRoutes(outer);
        // Routes closed on their own are not taken out: their pointers turn null on deletion, and
        // closing one twice does nothing.
        nested->_routes.append(route);
    }
    static void closeAll(FocusRoute* outer)
    {
        auto* nested = outer->findChild<FocusNestedRoutes*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
        if (!nested)
            return;
        // The innermost first: each waiter resumes before the one it stood over.
        const QList<QPointer<FocusRoute>> routes = std::exchange(nested->_routes, {});
        // The loop runs over a local copy, the stored list being emptied already, so a change to
        // that list during a close cannot disturb it.
        for (auto it = routes.rbegin(); it != routes.rend(); ++it)
            if (FocusRoute* route = *it)
                route->close();
    }

private:
    QList<QPointer<FocusRoute>> _routes;
};

} // namespace

FocusRoute::FocusRoute(QWidget* window, Kind kind)
    : QWidget(window), _kind(kind), _state(std::make_shared<FocusRouteState>())
{
    setObjectName(kind == Kind::dialog ? QStringLiteral("focus-dialog-route") : QStringLiteral("focus-panel-route"));
    // Mouse events the route does not accept stop here instead of reaching the window underneath.
    setAttribute(Qt::WA_NoMousePropagation);
    // Without a focus policy that takes the keyboard focus, Escape would not arrive in
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    // The route is not in a layout, so it follows the window's size through this filter.
    window->installEventFilter(this);
}

FocusRoute::~FocusRoute()
{
    // A route deleted without close(), for instance along with its window, still wakes its waiter,
    // with the dismissal's value. After close() this does nothing.
    _finish({});
}

FocusRoute* FocusRoute::open(QWidget* context, Kind kind, Builder builder)
{
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    auto* route = new FocusRoute(window, kind);
    // The content opens above the page it comes from: it takes that page's
    // look again, the shell theme when opened from inside the shell, else the
    // scheme of the page (a light card on it is not the page).
    if (focusOpensInShell(context))
        FocusPalette::theme(TiskrelTheme::colors()).applyTo(route);
    else
        // Scroll areas inside show the frame they stand on, as in the shell theme.
        TiskrelTheme::wrapInScheme(route, TiskrelTheme::pageColors(context),
                                   QStringLiteral("QAbstractScrollArea { background: transparent; }\n"
                                                  "QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background-color: transparent; }\n"));
    // The builder below runs outside code; this pointer tells whether the route outlived it.
    QPointer<FocusRoute> guard(route);
    // The route is the receiver, so the connection ends with it and a context that lives longer
    // calls nothing.
    connect(context, &QObject::destroyed, route, [guard] {
        if (guard)
            guard->close();
    });
    // Registered before the content is built, so that closing the outer route during the build
    // closes this one too.
    if (FocusRoute* outer = FocusRoute::of(context))
        FocusNestedRoutes::add(outer, route);
    QWidget* content = builder ? builder(route) : nullptr;
    if (!guard)
        return nullptr;
    if (content) {
        // The route takes ownership here, so a builder may return a widget without a parent.
        content->setParent(route);
        route->_content = content;
    }
    // The size comes before _place(), which works out the content's place from the route's own
    // rectangle.
    route->setGeometry(window->rect());
    route->_place();
    // Made before the route takes the focus, otherwise it would remember the route itself.
    new FocusBeforeRoute(QApplication::focusWidget(), route);
    route->show();
    route->raise();
    route->setFocus(Qt::PopupFocusReason);
    // The panel already has its final geometry; only its position is animated. In a window 1000
    // wide the 440 panel belongs at x = 560 and starts at 560 + 440 = 1000, just past the right
    // edge.
    if (content && kind == Kind::sidePanel) {
        const QRect target = route->contentGeometry();
        auto* slide = new QPropertyAnimation(content, "pos", route);
        slide->setDuration(kFocusPanelSlide.ms());
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setStartValue(QPoint(target.x() + target.width(), target.y()));
        slide->setEndValue(target.topLeft());
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return route;
}

// The search starts at widget itself, so a route passed in is its own answer.
FocusRoute* FocusRoute::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* route = qobject_cast<const FocusRoute*>(w))
            return const_cast<FocusRoute*>(route);
    return nullptr;
}

void FocusRoute::close(std::any value)
{
    // A second close changes nothing: the first value stands.
    if (_state->done)
        return;
    // Nested routes go first, so their waiters are queued ahead of this route's own.
    FocusNestedRoutes::closeAll(this);
    _finish(std::move(value));
    // The route lives on until the event loop deletes it; without this a window resize in between
    // would still place and raise it.
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    // Read before hide(), because hiding a widget that has the focus moves it elsewhere.
    const QWidget* focused = QApplication::focusWidget();
    // The focus goes back only if it is nowhere, on the route or inside it; a focus that has
    // already moved to another widget stays there. The cast relies on the name being used by
    // FocusBeforeRoute alone.
    if (QObject* before = findChild<QObject*>(QLatin1String(FocusBeforeRoute::kName), Qt::FindDirectChildrenOnly);
        before && (!focused || focused == this || isAncestorOf(focused)))
        static_cast<FocusBeforeRoute*>(before)->restore();
    hide();
    // close() often runs inside a click handler of the route's own content, which must not be
    // deleted under it.
    deleteLater();
}

void FocusRoute::dismiss()
{
    if (_state->done || isHeldOpen())
        return;
    QPointer<FocusRoute> self(this);
    // The callback starts dismiss() afresh, so the closed and held checks apply again at that
    // moment, and self covers a route deleted while the question stood.
    if (!TiskrelLeaveGuard::mayReplace(_content, [self] {
            if (self)
                self->dismiss();
        }))
        return;
    close();
}

void FocusRoute::_finish(std::any value)
{
    if (_state->done)
        return;
    // Set before the waiter is woken: an awaiter that asks from now on sees the route as ended and
    // does not suspend.
    _state->done = true;
    // Only an empty value counts as a dismissal: closeWith(false) keeps its false, while close()
    // gives dismissedValue, itself empty unless the content set it.
    _state->value = value.has_value() ? std::move(value) : std::move(_state->dismissedValue);
    // Taking the handle out of the state means it is resumed at most once; resuming a coroutine
    // twice is undefined.
    if (std::coroutine_handle<> waiter = std::exchange(_state->waiter, {})) {
        // Resume once the route has gone from the screen, never inside a
        // click handler of its own content or its destructor.
        QMetaObject::invokeMethod(qApp, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

void FocusRoute::_holdsChanged(int delta)
{
    // Holds are counted, since they may overlap: with two of them the count goes 1, 2, 1, 0 and
    // the tile works again only at 0.
    _holds += delta;
    // The close tile looks as inert as it is.
    const bool held = isHeldOpen();
    for (FocusCloseButton* tile : findChildren<FocusCloseButton*>())
        tile->setEnabled(!held);
}

FocusRouteHold::FocusRouteHold(FocusRoute* route) : _route(route), _state(route ? route->state() : nullptr)
{
    if (_route)
        _route->_holdsChanged(1);
}

FocusRouteHold::~FocusRouteHold()
{
    // The route's destructor marks the state done before its children are deleted, so a hold that
    // dies with the content does not call into a route half torn down.
    if (_route && !_state->done)
        _route->_holdsChanged(-1);
}

QRect FocusRoute::contentGeometry() const
{
    if (!_content)
        return {};
    const QRect area = rect();
    if (_kind == Kind::sidePanel) {
        // QRect::right() is x + width - 1, hence the + 1: in a window 1000 wide, 999 + 1 - 440
        // puts the panel at 560.
        const int w = FocusSidePanel::widthFor(area.width());
        return {area.right() + 1 - w, 0, w, area.height()};
    }
    QSize hint = _content->sizeHint();
    int maxWidth = FocusDialog::kWidth;
    int maxHeight = FocusDialog::kMaxHeight;
    // Each later source overrides the one before: the default, then the FocusDialog's own width,
    // then the property.
    if (auto* dialog = qobject_cast<FocusDialog*>(_content.data()))
        maxWidth = dialog->maxWidth();
    // A content of its own frame may bound itself otherwise.
    if (const QVariant width = _content->property(kMaxWidthProperty); width.isValid())
        maxWidth = width.toInt();
    // A share of 0.8 in a window 900 high allows 720, in place of the fixed limit.
    if (const QVariant share = _content->property(kMaxHeightShareProperty); share.isValid())
        maxHeight = int(area.height() * share.toDouble());
    // The width hint never narrows the content: it takes maxWidth, or the window less 40 on each
    // side if that is smaller. With maxWidth 520, a window of 1200 gives 520 and one of 500 gives
    // 420.
    const int w = std::max(0, std::min({maxWidth, area.width() - 2 * kFocusDialogInsetX, std::max(hint.width(), maxWidth)}));
    int h = hint.height();
    // Asked for the width just chosen, because wrapped text grows taller in a narrower frame than
    // its size hint says.
    if (_content->hasHeightForWidth())
        h = _content->heightForWidth(w);
    // A content wanting 700 in a window 600 high gets min(700, 640, 552) = 552. The outer max
    // keeps a tiny window from giving a negative height.
    h = std::max(0, std::min({h, maxHeight, area.height() - 2 * kFocusDialogInsetY}));
    return {area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h};
}

void FocusRoute::_place()
{
    if (!_content)
        return;
    _content->setGeometry(contentGeometry());
}

bool FocusRoute::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Resized before _place(), which reads the new rectangle, then raised to stay above the
        // window's other children.
        setGeometry(parentWidget()->rect());
        _place();
        raise();
    }
    // The event is only observed: the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void FocusRoute::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBarrier);
}

void FocusRoute::mousePressEvent(QMouseEvent* event)
{
    // A press the content leaves unhandled travels up to the route; it must not pass for a tap on
    // the barrier.
    if (_content && _content->geometry().contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    event->accept();
    if (_barrierDismisses)
        dismiss();
}

void FocusRoute::keyPressEvent(QKeyEvent* event)
{
    // Escape gets here only if the focused widget inside has not used the key itself.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

FocusCloseButton::FocusCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("focus-close"));
    setToolTip(QStringLiteral("Fermer"));
    setAccessibleName(QStringLiteral("Fermer"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(44, 44);
    connect(this, &QAbstractButton::clicked, this, &FocusCloseButton::_closeEnclosing);
}

void FocusCloseButton::_closeEnclosing()
{
    // An enclosing route has the last word: if it is held or refuses to go, the page stack is not
    // tried instead.
    if (FocusRoute* route = FocusRoute::of(this)) {
        route->dismiss();
        return;
    }
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this))
        stack->maybePop();
}

void FocusCloseButton::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = focusFrameColors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    // Pressed and hovered look alike; isDown() also covers a press from the keyboard.
    painter.fillPath(path, underMouse() || isDown() ? c.surfaceContainerHigh : c.surfaceContainerLow);
    const int size = 22;
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                       materialPixmap(QStringLiteral("close"), size, c.onSurface, devicePixelRatioF()));
}

FocusPanelTitle::FocusPanelTitle(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _title = focusDialogPlainLabel(title, this);
    _title->setObjectName(QStringLiteral("focus-panel-title"));
    // A long title wraps and makes the row taller instead of widening the dialog.
    _title->setWordWrap(true);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::titleLarge, 500);
    font.setPixelSize(21);
    _title->setFont(font);
    TiskrelTheme::keepFresh(_title, [this] { focusDialogTextColor(_title, focusFrameColors(this).onSurface); });
    row->addWidget(_title, 1);
    // Aligned to the top, the tile stays level with the first line of a wrapped title.
    row->addWidget(new FocusCloseButton(this), 0, Qt::AlignTop);
}

// ---------------------------------------------------------------------------

FocusDialog::FocusDialog(const QString& title, QWidget* body, const QList<QWidget*>& actions, int width, QWidget* parent)
    : QFrame(parent), _width(std::min(width, kWidth)), _body(body ? body : new QWidget)
{
    // The width given is capped at kWidth, so 700 becomes 520; only setMaxWidth() goes beyond. A
    // null body has been replaced by an empty widget, so no method below tests for it.
    setObjectName(QStringLiteral("focus-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);
    _title = new FocusPanelTitle(title, this);
    column->addWidget(_title);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("focus-dialog-scroll"));
    // The body follows the width of the scroll area, so its text wraps, and with no sideways bar
    // only its height can scroll.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(_body);
    focusSeeThroughScrollArea(_scroll);
    // The stretch gives the body all the spare height; the title and the actions keep theirs.
    column->addWidget(_scroll, 1);

    // Without actions _actions stays null, and heightForWidth() then counts neither the row nor
    // its gap.
    if (!actions.isEmpty()) {
        _actions = new QWidget(this);
        auto* row = new QHBoxLayout(_actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addStretch(1);
        for (QWidget* action : actions)
            row->addWidget(action);
        column->addWidget(_actions);
    }
}

int FocusDialog::heightForWidth(int width) const
{
    const int inner = std::max(0, width - 2 * kPadding);
    // These figures repeat the constructor's margins and spacing and must change with them. With a
    // title of 44, a body of 200 and actions of 36 the sum is 48 + 44 + 16 + 200 + 16 + 36 = 360.
    int height = 2 * kPadding + _title->sizeHint().height() + 16;
    // Never less than the scroll area's own minimum: the layout would take
    // the difference from the buttons under it and clip them.
    // A layout's height for a width knows nothing of its widget's bounds: a
    // body of a fixed height would get its layout's natural height instead.
    int wanted = _body->hasHeightForWidth() ? _body->heightForWidth(inner) : _body->sizeHint().height();
    // std::clamp needs its lower bound not to exceed the upper one, so the maximum is raised to
    // the minimum where needed.
    wanted = std::clamp(wanted, _body->minimumHeight(), std::max(_body->minimumHeight(), _body->maximumHeight()));
    height += std::max(wanted, _scroll->minimumSizeHint().height());
    if (_actions)
        height += 16 + _actions->sizeHint().height();
    // Past this limit the body scrolls within what is left.
    return std::min(height, kMaxHeight);
}

QSize FocusDialog::sizeHint() const
{
    return {_width, heightForWidth(_width)};
}

QSize FocusDialog::minimumSizeHint() const
{
    // Well under the size hint, so that the dialog can shrink in a small window.
    return {std::min(_width, 280), std::min(sizeHint().height(), 200)};
}

void FocusDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    painter.fillPath(path, focusFrameColors(this).surface);
}

// ---------------------------------------------------------------------------

FocusSidePanel::FocusSidePanel(const QString& title, QWidget* body, QWidget* parent)
    : QFrame(parent), _body(body ? body : new QWidget)
{
    // As in FocusDialog, a null body becomes an empty widget. The body goes in without a scroll
    // area, so a long one must bring its own.
    setObjectName(QStringLiteral("focus-side-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QWidget(this);
    auto* headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(20, 16, 16, 12);
    _title = new FocusPanelTitle(title, head);
    headLayout->addWidget(_title);
    column->addWidget(head);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(FocusPalette::standard().line.name()));
    column->addWidget(divider);
    // The body takes all the height under the divider.
    column->addWidget(_body, 1);
}

void FocusSidePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const qreal radius = 18;
    QPainterPath path;
    // Rounded on the left only.
    path.moveTo(r.right() + 1, r.top());
    path.lineTo(r.left() + radius, r.top());
    path.quadTo(r.left(), r.top(), r.left(), r.top() + radius);
    path.lineTo(r.left(), r.bottom() + 1 - radius);
    path.quadTo(r.left(), r.bottom() + 1, r.left() + radius, r.bottom() + 1);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    painter.fillPath(path, FocusPalette::of(this).canvas);
}

// ---------------------------------------------------------------------------

namespace {

class FocusRowUnreadDot : public QWidget {
public:
    explicit FocusRowUnreadDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint from where the dot stands, not kept from its
        // creation.
        painter.setBrush(FocusPalette::of(this).ink);
        painter.drawEllipse(rect());
    }
};

TiskrelIconLabel* focusRowChevron(QWidget* parent)
{
    auto* icon = new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, {}, parent);
    icon->setFixedColor(FocusPalette::standard().muted);
    icon->setObjectName(QStringLiteral("focus-row-chevron"));
    return icon;
}

} // namespace

FocusRow::FocusRow(const QString& icon, const QString& title, const QString& subtitle, bool selected, QWidget* trailing,
                   QWidget* parent)
    : QAbstractButton(parent), _selected(selected)
{
    setCursor(Qt::PointingHandCursor);
    // The text is never painted by the button, whose paintEvent() draws only the highlight; the
    // labels show it.
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const FocusPalette& p = FocusPalette::standard();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(14);
    _symbol = new FocusSymbol(icon, selected, this);
    row->addWidget(_symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _titleLabel = focusDialogPlainLabel(title, this);
    _titleLabel->setObjectName(QStringLiteral("focus-row-title"));
    _titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, selected ? 600 : 400));
    _titleLabel->setWordWrap(true);
    focusDialogTextColor(_titleLabel, p.ink);
    // Presses and hovering go through the label to the row, which would otherwise miss clicks on
    // its own text.
    _titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(_titleLabel);
    if (!subtitle.isEmpty()) {
        _subtitleLabel = focusDialogPlainLabel(subtitle, this);
        _subtitleLabel->setObjectName(QStringLiteral("focus-row-subtitle"));
        _subtitleLabel->setWordWrap(true);
        _subtitleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium));
        const QFontMetrics metrics(_subtitleLabel->font());
        // Room for two lines and 2 pixels to spare: a line spacing of 18 gives 38. Further lines
        // are clipped without an ellipsis.
        _subtitleLabel->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
        focusDialogTextColor(_subtitleLabel, p.muted);
        _subtitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(_subtitleLabel);
    }
    row->addLayout(texts, 1);

    _dot = new FocusRowUnreadDot(this);
    // The dot always exists, so setUnread() needs no test; while hidden it takes no room in the
    // row.
    _dot->hide();
    row->addWidget(_dot, 0, Qt::AlignVCenter);

    // A trailing widget passed in becomes the row's child. It keeps its own mouse events, so a
    // button there can be clicked apart from the row.
    _trailing = trailing ? trailing : focusRowChevron(this);
    _trailing->setParent(this);
    row->addWidget(_trailing, 0, Qt::AlignVCenter);
}

void FocusRow::setSubtitleHighlight(bool highlight)
{
    // A row made without a subtitle ignores the call.
    if (_subtitleLabel) {
        const FocusPalette& p = FocusPalette::standard();
        focusDialogTextColor(_subtitleLabel, highlight ? p.danger : p.muted);
    }
}

void FocusRow::setUnread(bool unread)
{
    _dot->setVisible(unread);
}

void FocusRow::paintEvent(QPaintEvent*)
{
    // At rest nothing is drawn, and the background behind the row shows.
    if (!underMouse() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, FocusPalette::of(this).hover);
}

QWidget* focusDividedColumn(const QList<QWidget*>& rows, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (QWidget* row : rows) {
        // A divider goes before each row but the first, so three rows get two and none trails at
        // the end.
        if (!first) {
            auto* divider = new QFrame(column);
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background-color: %1; border: none;").arg(FocusPalette::standard().line.name()));
            layout->addWidget(divider);
        }
        first = false;
        layout->addWidget(row);
    }
    // Spare height collects here, which keeps the rows together at the top.
    layout->addStretch(1);
    return column;
}

// ---------------------------------------------------------------------------

namespace {

QWidget* focusConfirmDialog(FocusRoute* route, const QString& title, const QString& message)
{
    auto* body = new QLabel;
    body->setWordWrap(true);
    body->setObjectName(QStringLiteral("focus-confirm-message"));
    // Line height 1.6 through the document's line spacing.
    body->setTextFormat(Qt::RichText);
    // The label renders rich text, so the message is escaped: a "<" in it must show as typed and
    // not open a tag.
    body->setText(QStringLiteral("<div style=\"line-height: 160%;\">%1</div>").arg(message.toHtmlEscaped()));
    body->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium));
    focusDialogTextColor(body, FocusPalette::standard().muted);

    auto* stay = new QPushButton(QStringLiteral("Rester"));
    TiskrelTheme::setVariant(stay, QStringLiteral("text"));
    stay->setObjectName(QStringLiteral("focus-confirm-stay"));
    stay->setCursor(Qt::PointingHandCursor);
    auto* change = new QPushButton(QStringLiteral("Changer de société"));
    TiskrelTheme::setVariant(change, QStringLiteral("filled"));
    change->setObjectName(QStringLiteral("focus-confirm"));
    change->setCursor(Qt::PointingHandCursor);
    QPointer<FocusRoute> guard(route);
    // The guard covers a click that arrives when the route is already deleted; after a mere close,
    // a second closeWith() is ignored.
    QObject::connect(stay, &QPushButton::clicked, stay, [guard] {
        if (guard)
            guard->closeWith(false);
    });
    QObject::connect(change, &QPushButton::clicked, change, [guard] {
        if (guard)
            guard->closeWith(true);
    });
    // The dialog is returned without a parent; open() hands it to the route.
    return new FocusDialog(title, body, {stay, change});
}

} // namespace

// The strings come by value because the coroutine suspends while the dialog is open, and
// references could outlive the caller's strings.
QCoro::Task<bool> showFocusConfirm(QWidget* context, QString title, QString message)
{
    FocusRoute::Builder builder = [title, message](FocusRoute* route) { return focusConfirmDialog(route, title, message); };
    const std::optional<bool> answer = co_await showFocusDialog<bool>(context, std::move(builder));
    // No answer, whether from a dismissal or a route that could not open on a null context, counts
    // as false.
    co_return answer.value_or(false);
}
