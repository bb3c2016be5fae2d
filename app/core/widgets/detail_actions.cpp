/*
 * Builds the action bar of a detail page with its pop-up menu, and the tappable row used in lists.
 * The bar sorts its actions once: those marked inMenu are set aside, the others become buttons
 * straight away. toggleMenu makes a new DetailActionMenu from the ones set aside at each opening,
 * and the menu deletes itself when it closes, so the bar holds it by QPointer. In both places an
 * action with a press and an owner runs as a press, and otherwise as a plain callback. The row
 * stands apart from them: its mouse events set flags that its painting reads.
 */
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_actions.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

// ---- action bar

DetailActionBar::DetailActionBar(const QList<DetailAction>& actions, QWidget* parent) : QWidget(parent)
{
    auto* flow = new TiskrelFlowLayout(this, 8, 8);
    for (const DetailAction& action : actions) {
        if (action.inMenu) {
            _menuActions.append(action);
            continue;
        }
        auto* button = new QPushButton(action.label, this);
        button->setCursor(Qt::PointingHandCursor);
        // Copied for the icon's colour function, which is kept after the loop's reference has
        // gone.
        const bool primary = action.primary;
        if (primary)
            TiskrelTheme::setVariant(button, QStringLiteral("filled"));
        tiskrelSetButtonIcon(button, action.icon, 18, [primary](const TiskrelColors& c) { return primary ? c.onPrimary : c.primary; });
        // Both are needed: a press whose owner is null falls back to the plain action below.
        if (action.press && action.pressOwner) {
            onPressRun(button, action.pressOwner, action.press->run, {.unknown = action.press->unknown, .key = action.pressKey});
        } else {
            const auto run = action.action;
            // An action without a callback still shows, as a disabled button.
            button->setEnabled(bool(run));
            connect(button, &QPushButton::clicked, this, [run] {
                if (run)
                    run();
            });
        }
        flow->addWidget(button);
        _buttons.append(button);
    }
    // With three actions, one of them for the menu, the bar shows two buttons and then "Plus", and
    // buttons() lists all three. With none for the menu, moreButton() stays null.
    if (!_menuActions.isEmpty()) {
        _more = new QPushButton(QStringLiteral("Plus"), this);
        _more->setCursor(Qt::PointingHandCursor);
        tiskrelSetButtonIcon(_more, QStringLiteral("more_horiz"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(_more, &QPushButton::clicked, this, &DetailActionBar::toggleMenu);
        flow->addWidget(_more);
        _buttons.append(_more);
    }
}

QWidget* DetailActionBar::openMenu() const
{
    // A closed menu is deleted a little later, so the pointer may still be set: a hidden menu
    // counts as closed.
    return _menu && _menu->isVisible() ? _menu.data() : nullptr;
}

void DetailActionBar::toggleMenu()
{
    if (openMenu()) {
        _menu->close();
        return;
    }
    _menu = new DetailActionMenu(_menuActions, _more);
    // The size is needed now, before the menu is shown, to work out where it fits.
    _menu->adjustSize();
    QPoint at = _more->mapToGlobal(QPoint(0, _more->height() + 4));
    if (QScreen* screen = _more->screen()) {
        const QRect area = screen->availableGeometry();
        // Shifts the menu left when it would pass the screen's right edge: with the edge at 1919
        // and a menu 200 wide, an x of 1800 becomes 1719.
        at.setX(std::min(at.x(), area.right() - _menu->width()));
        // Without room below, the menu goes above the button with the same gap of 4. For a button
        // at y 1000 and 36 high, a menu 150 high would reach from 1040 to 1190; if the area ends
        // at 1079, it is put at 1000 - 150 - 4 = 846.
        if (at.y() + _menu->height() > area.bottom())
            at.setY(_more->mapToGlobal(QPoint(0, 0)).y() - _menu->height() - 4);
    }
    _menu->move(at);
    _menu->show();
}

DetailActionMenu::DetailActionMenu(const QList<DetailAction>& actions, QWidget* opener)
    : QFrame(opener, Qt::Popup | Qt::FramelessWindowHint), _opener(opener)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("detail-action-menu"));
    TiskrelTheme::setRole(this, QStringLiteral("popup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    for (const DetailAction& action : actions) {
        auto* item = new QPushButton(action.label, this);
        TiskrelTheme::setVariant(item, QStringLiteral("menuItem"));
        const bool destructive = action.destructive;
        if (destructive)
            TiskrelTheme::setProperty(item, "tkDanger", QStringLiteral("true"));
        tiskrelSetButtonIcon(item, action.icon, 18, [destructive](const TiskrelColors& c) { return destructive ? c.error : c.onSurfaceVariant; });
        if (action.press && action.pressOwner) {
            // The menu closes at the press: the press runs on its owner, and
            // the bar's controls of the same name are busy meanwhile.
            const PressWrite press = *action.press;
            const QPointer<QObject> owner = action.pressOwner;
            const QString key = action.pressKey;
            // Read once, which is enough because the menu is built anew at each opening: an action
            // already running shows disabled.
            item->setEnabled(!isPressRunning(owner, key));
            connect(item, &QPushButton::clicked, this, [this, press, owner, key] {
                // close() hides the menu and only schedules its deletion, so the rest of this
                // function can still use what it captured.
                close();
                // The owner may have been destroyed while the menu was open; the press is then
                // dropped.
                if (owner)
                    runPress(nullptr, owner, press.run, {.unknown = press.unknown, .key = key});
            });
        } else {
            const auto run = action.action;
            item->setEnabled(bool(run));
            connect(item, &QPushButton::clicked, this, [this, run] {
                close();
                if (run)
                    run();
            });
        }
        column->addWidget(item);
        _items.append(item);
    }
}

void DetailActionMenu::mousePressEvent(QMouseEvent* event)
{
    // A popup also receives the presses made outside it. Qt may replay the press that closed it to
    // the widget underneath, which on the "Plus" button would call toggleMenu again.
    if (!rect().contains(event->position().toPoint())) {
        // A press on the "Plus" button closes the menu without reopening it.
        if (_opener && _opener->rect().contains(_opener->mapFromGlobal(event->globalPosition().toPoint())))
            setAttribute(Qt::WA_NoMouseReplay);
        close();
        return;
    }
    QFrame::mousePressEvent(event);
}

// ---- list row

DetailListRow::DetailListRow(const QString& icon, const QString& title, const QString& subtitle, QWidget* trailing, DetailTone tone,
                             std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), _onTap(std::move(onTap))
{
    setAccessibleName(title);
    // Without a tap action the row takes no focus, so the Tab key passes over it.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(0);
    row->addWidget(new DetailIconBadge(icon, tone, 30, this));
    row->addSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = new TiskrelElidedLabel(title, this);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    // Ignored drops the text's own width from the layout: a long title is shortened to the room
    // left instead of widening the row.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new TiskrelElidedLabel(subtitle, this);
        sub->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    if (trailing) {
        row->addSpacing(8);
        // The layout gives the trailing widget this row as its parent, so the row then owns it.
        row->addWidget(trailing);
    }
    if (_onTap) {
        row->addSpacing(4);
        _chevron = new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, this);
        row->addWidget(_chevron);
    }
    // A repaint is enough for the highlight, as paintEvent looks up its colour each time.
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void DetailListRow::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Keyboard focus shows the same tint as the pointer, and a row that can't be tapped shows
    // none.
    if (!_onTap || !(_hover || _pressed || hasFocus()))
        return;
    QColor color = TiskrelTheme::colors(this).primary;
    color.setAlphaF(_pressed ? 0.14f : 0.07f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

void DetailListRow::enterEvent(QEnterEvent* event)
{
    _hover = true;
    update();
    QFrame::enterEvent(event);
}

void DetailListRow::leaveEvent(QEvent* event)
{
    _hover = false;
    // Forgets the press too, so that the stronger tint does not stay on a row the pointer has
    // left.
    _pressed = false;
    update();
    QFrame::leaveEvent(event);
}

void DetailListRow::mousePressEvent(QMouseEvent* event)
{
    if (_onTap && event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
    }
    QFrame::mousePressEvent(event);
}

void DetailListRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap is a left press on the row followed by a left release inside it; releasing outside
    // cancels it. The flag is read and cleared before _onTap runs, as the callback may change the
    // page, and nothing of the row is used after it.
    const bool wasPressed = _pressed;
    _pressed = false;
    update();
    if (_onTap && wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _onTap();
    else
        QFrame::mouseReleaseEvent(event);
}

void DetailListRow::keyPressEvent(QKeyEvent* event)
{
    // Qt tells the main Return key from the keypad's Enter, so both are listed. Other keys go to
    // the base class, which lets them reach the parent.
    if (_onTap && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        _onTap();
        return;
    }
    QFrame::keyPressEvent(event);
}
