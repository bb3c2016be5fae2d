/*
 * Turns the shell's state into dock cells and sends clicks back to the shell. When the shell
 * signals a change, the desktop dock takes a FocusDockModel snapshot, builds a list of looks from
 * it and gives that list to the strip, which reuses its cell widgets by position. The strip shows
 * one of three levels: the sections of the open page, the entries of one family, or the families.
 * Cells know nothing of navigation; they run the callbacks in their look, which reach the shell
 * through a weak pointer. The factories registered at the end connect the docks to the shell.
 */
#include "focus/focus_dock.h"

#include "core/ui/dock_foreground.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "focus/dock_customisation_page.h"
#include "focus/focus_home_page.h"
#include "focus/focus_search_field.h"
#include "focus/focus_space.h"
#include "focus/focus_task_hub.h"
#include "focus/phone_navigation.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QVariantAnimation>

namespace {

constexpr int kColorAnimationMs = 200;

// Mixes top into base and returns an opaque colour; the alpha of both inputs is ignored. With
// black below, white above and an opacity of 0.25, each channel becomes 0 * 0.75 + 1 * 0.25 =
// 0.25.
QColor over(const QColor& base, const QColor& top, qreal opacity)
{
    const qreal a = std::clamp(opacity, 0.0, 1.0);
    return QColor::fromRgbF(base.redF() * (1 - a) + top.redF() * a, base.greenF() * (1 - a) + top.greenF() * a,
                            base.blueF() * (1 - a) + top.blueF() * a, 1.0);
}

// The caption on at most two lines, the second cut with an ellipsis.
QStringList captionLines(const QString& text, const QFont& font, int width)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the cell is broken inside the word; with plain word wrapping it would run
    // past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int secondStart = -1;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes all the text that is left, not just what fits. The elision
            // after the loop needs that overflow: a caption that would wrap to three lines has its
            // last two in this string, and is then cut to the width with an ellipsis.
            secondStart = line.textStart();
            lines << text.mid(secondStart);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (secondStart >= 0)
        lines[1] = QFontMetrics(font).elidedText(lines[1].trimmed(), Qt::ElideRight, width);
    return lines;
}

// Only prepares the animation; animateTo() starts it. The owner is both its parent and the context
// of the connection, so apply, which usually captures the owner, is no longer called once the
// owner is destroyed.
QVariantAnimation* colorAnimation(QObject* owner, std::function<void(const QColor&)> apply)
{
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(kColorAnimationMs);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply](const QVariant& value) { apply(value.value<QColor>()); });
    return animation;
}

// Callers pass the colour now on screen as the start, so a change of target halfway continues
// without a jump. The stop has to come first, because start() does nothing on an animation that is
// already running.
void animateTo(QVariantAnimation* animation, const QColor& from, const QColor& to)
{
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

} // namespace

// ------------------------------------------------------------------- cell

FocusDockCell::FocusDockCell(const FocusDockCellLook& look, QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    _longPress.setSingleShot(true);
    _longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (!_look.onCustomize)
            return;
        // Set before the action runs, so that the release which ends this press is swallowed and
        // does not count as a tap too.
        _longPressed = true;
        setDown(false);
        _customize();
    });
    _backgroundAnimation = colorAnimation(this, [this](const QColor& color) {
        _background = color;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &FocusDockCell::_tap);
    setLook(look);
    // setLook() writes the background only when the target differs from that of the empty look. A
    // first look that also ends on the plain tile colour would leave it unset, so it is set here
    // in any case.
    _background = targetBackground();
}

void FocusDockCell::setLook(const FocusDockCellLook& look)
{
    // Two std::function objects can't be compared, so the key and the presence of a factory decide
    // whether the leading widget is rebuilt. A different factory under an unchanged key keeps the
    // old widget; change the key to have it replaced.
    const bool newLeading = look.key != _look.key || bool(look.leading) != bool(_look.leading);
    // Has to be read before _look is replaced, as targetBackground() works from the stored look.
    const QColor before = targetBackground();
    _look = look;
    setObjectName(look.key);
    setText(look.label);
    setAccessibleName(look.label);
    // Readable from outside the painting: which module is open, which cells do nothing.
    setProperty("active", look.active);
    setProperty("muted", look.muted);
    if (look.width > 0) {
        setFixedWidth(look.width);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        // Cells are reused, and setFixedWidth() set both the minimum and the maximum. Both limits
        // have to be lifted, or a cell that was once the narrow "up" cell would keep its 76 pixels
        // in its next role.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    if (!look.onTap)
        setToolTip(plain_text::toolTip((look.label.isEmpty() ? QStringLiteral("Rubrique") : look.label) + QStringLiteral(" · À venir")));
    else
        setToolTip(plain_text::toolTip(look.label));
    setCursor(look.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (newLeading) {
        if (_leading)
            _leading->deleteLater();
        _leading = look.leading ? look.leading(this) : nullptr;
        if (_leading) {
            // Mouse events pass through to the cell, so a press on the leading widget still taps,
            // long-presses or drags it. The explicit show() is needed because a child created
            // under a visible parent stays hidden.
            _leading->setAttribute(Qt::WA_TransparentForMouseEvents);
            _leading->show();
        }
    }
    _placeLeading();
    const QColor after = targetBackground();
    // Only a new target starts the fade. A refresh that leads to the same colour lets a running
    // fade finish, and a hidden cell takes its colour at once.
    if (after != before && isVisible())
        animateTo(_backgroundAnimation, _background, after);
    else if (after != before) {
        _backgroundAnimation->stop();
        _background = after;
    }
    update();
}

// The hover colour of a tinted cell: its own colour with 61/255, about 24 %, of white mixed in. A
// channel of 100 becomes 100 * 194/255 + 61, about 137.
QColor FocusDockCell::_tint() const
{
    if (!_look.color)
        return QColor::fromRgba(0xFF6B7BD3);
    return over(*_look.color, Qt::white, 61.0 / 255.0);
}

// The first match wins: active, highlighted, tinted, then plain. A plain cell with a colour shows
// only a tenth of it over the tile: a tile channel of 255 and a colour channel of 55 give 229.5 +
// 5.5 = 235. This is the resting colour; hover and press are added in paintEvent().
QColor FocusDockCell::targetBackground() const
{
    const FocusPalette& p = FocusPalette::of(this);
    if (_look.active)
        return p.accentSoft;
    if (_look.highlighted)
        return _look.tinted ? _tint() : p.hover;
    if (_look.tinted)
        return _look.color.value_or(p.accent);
    if (!_look.color)
        return p.tile;
    return over(p.tile, *_look.color, 0.10);
}

// Follows the same cases as targetBackground(), so change the two together to keep the text
// readable. Muted means 70 % opacity on a tinted cell and the muted ink on a plain one; a plain
// cell with a colour keeps that colour even when muted.
QColor FocusDockCell::foreground() const
{
    const FocusPalette& p = FocusPalette::of(this);
    if (_look.active)
        return p.onAccent;
    if (!_look.tinted) {
        if (_look.color)
            return *_look.color;
        return _look.muted ? p.muted : p.ink;
    }
    QColor color = _look.color ? dockForegroundOn(*_look.color) : QColor(Qt::white);
    if (_look.muted)
        color.setAlphaF(0.7);
    return color;
}

QSize FocusDockCell::sizeHint() const
{
    return {_look.width > 0 ? _look.width : 76, 72};
}

// Called by the strip when a press turns into a drag. QAbstractButton emits clicked on release
// only while the button is down, so clearing that state drops the tap, and stopping the timer
// drops the long press.
void FocusDockCell::cancelPress()
{
    _longPress.stop();
    setDown(false);
}

void FocusDockCell::_tap()
{
    if (_longPressed) {
        _longPressed = false;
        return;
    }
    // A copy: the action may give this cell a new look.
    const std::function<void()> action = _look.onTap;
    if (action)
        action();
}

void FocusDockCell::_customize()
{
    const std::function<void()> action = _look.onCustomize;
    if (action)
        action();
}

void FocusDockCell::mousePressEvent(QMouseEvent* event)
{
    // The secondary button acts on press and never reaches the base class, so it starts neither a
    // tap nor the long-press timer.
    if (event->button() == Qt::RightButton) {
        event->accept();
        _customize();
        return;
    }
    // Clears what a long press may have left behind if its release never reached this cell;
    // otherwise the next tap would be swallowed.
    _longPressed = false;
    _pressAt = event->position().toPoint();
    // Without onCustomize there is no long press, and holding such a cell for any length of time
    // still ends in a normal tap.
    if (event->button() == Qt::LeftButton && _look.onCustomize)
        _longPress.start();
    QAbstractButton::mousePressEvent(event);
}

void FocusDockCell::mouseMoveEvent(QMouseEvent* event)
{
    // Measured from the press point, as horizontal plus vertical distance: with a drag distance of
    // 10, moving 6 across and 4 down is enough. This cancels the long press only; the tap stays
    // possible until the strip reports a drag.
    if ((event->position().toPoint() - _pressAt).manhattanLength() >= QApplication::startDragDistance())
        _longPress.stop();
    QAbstractButton::mouseMoveEvent(event);
}

void FocusDockCell::mouseReleaseEvent(QMouseEvent* event)
{
    _longPress.stop();
    // The long press has already run its action, so the release stops here and the base class gets
    // no chance to emit clicked.
    if (_longPressed) {
        _longPressed = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void FocusDockCell::contextMenuEvent(QContextMenuEvent* event)
{
    // The secondary click already ran onCustomize on press.
    event->accept();
}

void FocusDockCell::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    _placeLeading();
}

void FocusDockCell::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void FocusDockCell::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

namespace {
struct CellMetrics {
    int iconSize;
    QFont font;
    int gap;
};

// Shared by _placeLeading() and paintEvent(), which both compute the same centred block of icon
// and caption. Sizes changed in one of them alone would move a leading widget away from its
// caption.
CellMetrics metricsFor(bool narrow)
{
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelMedium, QFont::DemiBold);
    font.setPixelSize(narrow ? 11 : 12);
    return {narrow ? 22 : 26, font, narrow ? 4 : 6};
}
} // namespace

void FocusDockCell::_placeLeading()
{
    if (!_leading)
        return;
    const CellMetrics m = metricsFor(isNarrow());
    const QStringList lines = captionLines(_look.label, m.font, width() - 12);
    const int lineHeight = QFontMetrics(m.font).height();
    // Icon and caption are centred as one block; an empty caption also drops the gap. With a
    // height of 72, an icon of 26, a gap of 6 and one line of 15, the block is 47 and starts at
    // 12. A leading widget 20 high then sits at 12 + (26 - 20) / 2 = 15, in the middle of the
    // icon's box.
    const int block = m.iconSize + (lines.isEmpty() ? 0 : m.gap + int(lines.size()) * lineHeight);
    const int top = (height() - block) / 2;
    const QSize size = _leading->sizeHint();
    _leading->setGeometry((width() - size.width()) / 2, top + (m.iconSize - size.height()) / 2, size.width(), size.height());
}

void FocusDockCell::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), _background);
    // A cell that can only be customised still reacts to the pointer, while one with no action at
    // all stays still. The active cell is left out, so its accent isn't covered.
    const bool interactive = _look.onTap || _look.onCustomize;
    if (interactive && (isDown() || underMouse()) && !_look.active)
        painter.fillRect(rect(), _look.tinted ? _tint() : p.hover);
    // Thin separator on the right.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), _look.tinted ? QColor(255, 255, 255, 46) : p.line);

    const CellMetrics m = metricsFor(isNarrow());
    const QColor ink = foreground();
    const QStringList lines = captionLines(_look.label, m.font, width() - 12);
    const int lineHeight = QFontMetrics(m.font).height();
    const int block = m.iconSize + (lines.isEmpty() ? 0 : m.gap + int(lines.size()) * lineHeight);
    const int top = (height() - block) / 2;
    // The leading widget stands in the icon's place as a child, so the icon is drawn only when
    // there is none.
    if (!_leading && !_look.icon.isEmpty())
        painter.drawPixmap(QRect((width() - m.iconSize) / 2, top, m.iconSize, m.iconSize),
                           materialPixmap(_look.icon, m.iconSize, ink, devicePixelRatioF()));
    painter.setFont(m.font);
    painter.setPen(ink);
    int y = top + m.iconSize + m.gap;
    for (const QString& line : lines) {
        painter.drawText(QRect(6, y, width() - 12, lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// ------------------------------------------------------------------ arrow

FocusDockArrow::FocusDockArrow(bool forward, QWidget* parent) : QAbstractButton(parent), _forward(forward)
{
    setObjectName(forward ? QStringLiteral("focus-dock-right") : QStringLiteral("focus-dock-left"));
    setToolTip(forward ? QStringLiteral("Suivant") : QStringLiteral("Précédent"));
    setAccessibleName(plain_text::toolTipText(toolTip()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void FocusDockArrow::setColors(const QColor& background, const QColor& foreground)
{
    _background = background;
    _foreground = foreground;
    update();
}

void FocusDockArrow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor clear = _background;
    clear.setAlpha(0);
    // Solid at the outer edge, fading towards the cells.
    QLinearGradient gradient(_forward ? QPointF(width(), 0) : QPointF(0, 0), _forward ? QPointF(0, 0) : QPointF(width(), 0));
    // Position 0 is the outer edge, whichever way the arrow points. On an arrow 40 wide, the first
    // 22 pixels are solid and the other 18 fade out, so cells seem to slide under it.
    gradient.setColorAt(0.0, _background);
    gradient.setColorAt(0.55, _background);
    gradient.setColorAt(1.0, clear);
    painter.fillRect(rect(), gradient);
    const int size = 26;
    painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size),
                       materialPixmap(_forward ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"), size,
                                      _foreground, devicePixelRatioF()));
}

// ------------------------------------------------------------------ strip

FocusDockStrip::FocusDockStrip(int height, QWidget* parent) : QWidget(parent), _height(height)
{
    setObjectName(QStringLiteral("focus-dock-strip"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _row = new QWidget;
    _rowLayout = new QHBoxLayout(_row);
    _rowLayout->setContentsMargins(0, 0, 0, 0);
    _rowLayout->setSpacing(0);
    // Takes the spare width, so a row too short for the strip stays packed at the left. setCells()
    // inserts each cell by its index, which keeps this stretch last.
    _rowLayout->addStretch(1);
    _scroll->setWidget(_row);
    focusSeeThroughScrollArea(_scroll);
    layout->addWidget(_scroll);
    _sideways = new TiskrelSidewaysScroll(_scroll);

    // The arrows are children of the strip but not part of its layout: they lie over the cells,
    // and _placeArrows() gives them their geometry.
    _backArrow = new FocusDockArrow(false, this);
    _forwardArrow = new FocusDockArrow(true, this);
    _backArrow->hide();
    _forwardArrow->hide();
    connect(_backArrow, &QAbstractButton::clicked, this, [this] { scrollPage(false); });
    connect(_forwardArrow, &QAbstractButton::clicked, this, [this] { scrollPage(true); });

    _animation = new QPropertyAnimation(scrollBar(), "value", this);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // A move by hand wins over the arrows' glide; a drag is no long press.
    connect(_sideways, &TiskrelSidewaysScroll::wheelTurned, _animation, &QPropertyAnimation::stop);
    connect(_sideways, &TiskrelSidewaysScroll::dragStarted, this, [this](QWidget* pressed) {
        _animation->stop();
        if (auto* cell = qobject_cast<FocusDockCell*>(pressed))
            cell->cancelPress();
    });
    // Both signals are needed: scrolling changes the value, while a resize or a new set of cells
    // can change the range and leave the value as it was.
    connect(scrollBar(), &QScrollBar::valueChanged, this, &FocusDockStrip::_updateArrows);
    connect(scrollBar(), &QScrollBar::rangeChanged, this, &FocusDockStrip::_updateArrows);
}

QScrollBar* FocusDockStrip::scrollBar() const { return _scroll->horizontalScrollBar(); }

// Reuses widgets by position and not by key, so a cell can fade from one role to the next. Going
// from nine looks to four retires the last five cells and gives the first four a new look.
void FocusDockStrip::setCells(const QList<FocusDockCellLook>& cells, bool tinted, std::optional<QColor> color)
{
    const bool lengthChanged = cells.size() != _cells.size();
    _tinted = tinted;
    _color = color;
    while (_cells.size() > cells.size()) {
        FocusDockCell* cell = _cells.takeLast();
        // The cell may be running the tap that changed the list.
        cell->hide();
        // Deletion waits for the event loop, but a hidden widget takes no room in a layout, so
        // adjustSize() below already measures the shorter row.
        cell->deleteLater();
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i < _cells.size()) {
            _cells[i]->setLook(cells[i]);
        } else {
            auto* cell = new FocusDockCell(cells[i], _row);
            _sideways->watch(cell);
            _rowLayout->insertWidget(int(i), cell);
            _cells << cell;
        }
    }
    // Only a different number of cells sends the row back to its start. A refresh that merely
    // marks another module as active keeps the scroll position, so the cell just tapped doesn't
    // move away.
    if (lengthChanged) {
        _animation->stop();
        _row->adjustSize();
        scrollBar()->setValue(0);
    }
    const FocusPalette& p = FocusPalette::of(this);
    const QColor background = tinted ? color.value_or(p.accent) : p.tile;
    const QColor arrow = tinted ? (color ? dockForegroundOn(*color) : QColor(Qt::white)) : p.ink;
    _backArrow->setColors(background, arrow);
    _forwardArrow->setColors(background, arrow);
    _updateArrows();
}

void FocusDockStrip::scrollPage(bool forward)
{
    QScrollBar* bar = scrollBar();
    // Moves by 70 % of the visible width, so some of the cells stay in view as a landmark. With
    // 1000 visible, a position of 500 and a maximum of 900, the target of 1200 is held at 900. A
    // click during a glide counts from the position reached so far.
    const int step = int(0.7 * _scroll->viewport()->width());
    const int target = std::clamp(bar->value() + (forward ? step : -step), bar->minimum(), bar->maximum());
    _animation->stop();
    _animation->setDuration(kDockStripScrollDuration.ms());
    _animation->setStartValue(bar->value());
    _animation->setEndValue(target);
    _animation->start();
}

void FocusDockStrip::_updateArrows()
{
    QScrollBar* bar = scrollBar();
    // One pixel of slack counts as the end: in a range of 0 to 300, a value of 299 shows the back
    // arrow only. The early return matters because this runs for each step of the glide.
    const bool back = bar->value() - bar->minimum() > 1;
    const bool forward = bar->maximum() - bar->value() > 1;
    if (back == _canBack && forward == _canForward)
        return;
    _canBack = back;
    _canForward = forward;
    _backArrow->setVisible(back);
    _forwardArrow->setVisible(forward);
    _placeArrows();
}

void FocusDockStrip::_placeArrows()
{
    _backArrow->setGeometry(0, 0, kArrowWidth, height());
    _forwardArrow->setGeometry(width() - kArrowWidth, 0, kArrowWidth, height());
    _backArrow->raise();
    _forwardArrow->raise();
}

void FocusDockStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placeArrows();
}

// ------------------------------------------------------------------ model

bool FocusDockModel::isActive(const FocusModule& module) const
{
    // Modules of one tab group are tabs of the same page, so the selected root section decides
    // which is open, not the id of the current module. With selectedIndex 2, the module whose
    // tabIndex is 2 is active; a missing tabIndex counts as 0. Without root sections the ids are
    // compared.
    if (current && current->tabGroup && module.tabGroup == current->tabGroup && rootSections)
        return module.tabIndex.value_or(0) == rootSections->selectedIndex;
    return current && module.id == current->id;
}

FocusDockModel FocusDockModel::of(const FocusHomePage& shell)
{
    FocusDockModel model;
    if (shell.view() == FocusHomePage::View::space)
        model.space = shell.activeSpace();
    TiskrelValueSlot<TiskrelSectionsSlot>::Value sections;
    if (model.space) {
        const std::optional<FocusContent>& content = model.space->content();
        // Content opened for a reminder sets no current module, so no module cell is marked as
        // open for it.
        if (content && !content->reminderId)
            model.current = focusModuleById(content->moduleId);
        sections = model.space->hostSlots()->sections.value();
        model.rootSections = model.space->hostSlots()->rootSections.value();
    }
    bool showSections = bool(sections);
    // When the page's sections are the tabs of a module group, the family's module cells already
    // stand for them, and isActive() marks the right one. Listing them again as sections would
    // show the same choice twice.
    if (showSections && model.current && model.current->tabGroup && model.rootSections
        && sections->ownerId == model.rootSections->ownerId)
        showSections = false;
    // The "up" cell of the section level stores the owner it was tapped for. As long as that owner
    // is current its sections stay folded away; sections with another owner id show up again.
    if (showSections && shell.dockTabsOwner() && *shell.dockTabsOwner() == sections->ownerId)
        showSections = false;
    if (showSections)
        model.sections = sections;
    // A current family that isn't in the shell's list leaves the model without one, and the strip
    // then falls back to the families or sections.
    if (shell.currentFamily()) {
        for (const FocusFamily& family : shell._families()) {
            if (family.id == *shell.currentFamily()) {
                model.family = family;
                model.familyColor = shell.dockPreferences().colorOf(family.id);
                break;
            }
        }
    }
    model.tinted = model.sections || model.family;
    return model;
}

// ----------------------------------------------------------- desktop dock

FocusSearchField* focusDockSearchField(FocusHomePage* shell, bool compact, QWidget* parent)
{
    auto* field = new FocusSearchField(compact, parent);
    QPointer<FocusHomePage> guard(shell);
    // Filled before the signals are connected, so restoring the text doesn't count as typing. The
    // comparison in the handler also keeps a text the shell already has from being sent back to
    // it.
    field->field()->setText(shell->searchText());
    QObject::connect(field->field(), &QLineEdit::textChanged, field, [guard](const QString& text) {
        if (guard && guard->searchText() != text)
            guard->setSearchText(text);
    });
    QObject::connect(field, &FocusSearchField::searchRequested, field, [guard](const QString& text) {
        if (!guard)
            return;
        guard->_search(text);
    });
    QObject::connect(field, &FocusSearchField::closeRequested, field, [guard] {
        if (guard)
            guard->_closeSearch();
    });
    return field;
}

FocusDesktopDock::FocusDesktopDock(FocusHomePage* shell, QWidget* parent) : QWidget(parent), _shell(shell)
{
    setObjectName(QStringLiteral("focus-dock"));
    // The extra pixel is the top margin of the row, where paintEvent() draws the line that
    // separates the dock from the page.
    setFixedHeight(kHeight + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 1, 0, 0);
    _row->setSpacing(0);

    _fixed = new QWidget(this);
    _fixed->setObjectName(QStringLiteral("focus-dock-fixed"));
    _fixed->setFixedHeight(kHeight);
    auto* fixedRow = new QHBoxLayout(_fixed);
    fixedRow->setContentsMargins(0, 0, 0, 0);
    fixedRow->setSpacing(0);
    // Both fixed cells start with an empty look and get their real one from refresh(). That call
    // ends the constructor because it also uses the strip and the background animation, which must
    // exist by then.
    _tasksCell = new FocusDockCell(FocusDockCellLook{}, _fixed);
    _searchCell = new FocusDockCell(FocusDockCellLook{}, _fixed);
    fixedRow->addWidget(_tasksCell);
    fixedRow->addWidget(_searchCell);
    _row->addWidget(_fixed);

    _strip = new FocusDockStrip(kHeight, this);
    _row->addWidget(_strip, 1);

    const FocusPalette& p = FocusPalette::of(this);
    _background = p.tile;
    _target = p.tile;
    _backgroundAnimation = colorAnimation(this, [this](const QColor& color) {
        _background = color;
        update();
    });

    if (shell) {
        connect(shell, &FocusHomePage::stateChanged, this, &FocusDesktopDock::refresh);
        connect(shell, &FocusHomePage::activeSlotsChanged, this, &FocusDesktopDock::refresh);
    }
    refresh();
}

// Sections win over a family when the model has both. The callbacks hold the shell weakly, since a
// tap or a long press may come after it is gone.
QList<FocusDockCellLook> FocusDesktopDock::stripCells(FocusHomePage* shell, const FocusDockModel& model)
{
    QList<FocusDockCellLook> cells;
    QPointer<FocusHomePage> guard(shell);
    auto customize = [guard] {
        if (guard)
            focusCustomizeDock(guard);
    };

    if (model.sections) {
        const TiskrelValueSlot<TiskrelSectionsSlot>::Value sections = model.sections;
        FocusDockCellLook up;
        up.key = QStringLiteral("focus-dock-up");
        up.width = 76;
        up.icon = QStringLiteral("chevron_left");
        up.muted = true;
        up.tinted = true;
        const quint64 owner = sections->ownerId;
        // Leaves the page open and only records its owner, so that the next model hides these
        // sections and the level above comes back.
        up.onTap = [guard, owner] {
            if (guard)
                guard->setDockTabsOwner(owner);
        };
        cells << up;
        for (int i = 0; i < sections->tabs.size(); ++i) {
            const TiskrelSectionTab& tab = sections->tabs[i];
            FocusDockCellLook cell;
            cell.key = QStringLiteral("focus-section-%1").arg(i);
            cell.icon = tab.icon;
            cell.label = tab.label;
            cell.active = i == sections->selectedIndex;
            cell.tinted = true;
            // Keeps the sections the cell was built from, so the index and onSelected belong to
            // the same set of tabs.
            cell.onTap = [sections, i] {
                if (sections->onSelected)
                    sections->onSelected(i);
            };
            cells << cell;
        }
        return cells;
    }

    if (!model.family) {
        const DockPreferences& prefs = shell->dockPreferences();
        for (const FocusFamily& family : shell->_families()) {
            FocusDockCellLook cell;
            cell.key = QStringLiteral("focus-family-") + family.id;
            cell.icon = family.icon;
            cell.label = family.label;
            cell.color = prefs.colorOf(family.id);
            cell.onTap = [guard, family] {
                if (guard)
                    guard->_openFamily(family);
            };
            cell.onCustomize = customize;
            cells << cell;
        }
        FocusDockCellLook more;
        more.key = QStringLiteral("focus-customize");
        more.icon = QStringLiteral("tune");
        more.label = QStringLiteral("Personnaliser");
        more.muted = true;
        more.onTap = customize;
        cells << more;
        return cells;
    }

    const FocusFamily family = *model.family;
    const std::optional<QColor> color = model.familyColor;
    FocusDockCellLook up;
    up.key = QStringLiteral("focus-dock-up");
    up.width = 76;
    up.icon = QStringLiteral("chevron_left");
    up.muted = true;
    up.tinted = true;
    up.color = color;
    // In the category view this goes back in the shell. In the other views it only clears the
    // current family, so the dock returns to the families while the open page stays.
    up.onTap = [guard] {
        if (!guard)
            return;
        if (guard->view() == FocusHomePage::View::category)
            launch(guard, guard->_back());
        else
            guard->setCurrentFamily(std::nullopt);
    };
    cells << up;
    // The preferences decide which entries appear and in what order; the create entry is one id
    // among those of the modules. An id that matches no module of the family gives no cell.
    for (const QString& id : shell->dockPreferences().visibleEntries(family)) {
        if (id == DockPreferences::kCreateEntry) {
            const bool offered = !shell->_createsOf(family).isEmpty();
            FocusDockCellLook create;
            create.key = QStringLiteral("focus-create");
            create.icon = QStringLiteral("add");
            create.label = QStringLiteral("Ajouter");
            create.tinted = true;
            create.color = color;
            // With nothing to create the cell stays in its place but is muted and gets no onTap,
            // which also gives it the "À venir" tooltip in setLook(). It can still be customised,
            // as can a module that isn't available.
            create.muted = !offered;
            if (offered)
                create.onTap = [guard, family] {
                    if (guard)
                        launch(guard, guard->_startCreate(family));
                };
            create.onCustomize = customize;
            cells << create;
            continue;
        }
        for (const FocusModule& module : family.modules) {
            if (module.id != id)
                continue;
            FocusDockCellLook cell;
            cell.key = QStringLiteral("focus-module-") + module.id;
            cell.icon = module.icon;
            cell.label = module.label;
            cell.active = model.isActive(module);
            cell.muted = !module.available;
            cell.tinted = true;
            cell.color = color;
            if (module.available)
                cell.onTap = [guard, module] {
                    if (guard)
                        launch(guard, guard->_openModule(module));
                };
            cell.onCustomize = customize;
            cells << cell;
        }
    }
    return cells;
}

void FocusDesktopDock::refresh()
{
    if (!_shell)
        return;
    FocusHomePage* shell = _shell;
    const FocusDockModel model = FocusDockModel::of(*shell);

    _tasksCell->setLook(focusTasksCellLook(shell, false, kFixedCellWidth));

    const FocusDockCellLook search = focusSearchCellLook(shell, this, kFixedCellWidth);
    _searchCell->setLook(search);

    // The strip isn't updated while the search is open; it gets its cells on the refresh that
    // closes it. The field is created once and kept over later refreshes, so typing doesn't lose
    // the cursor or the focus.
    if (shell->isSearchOpen()) {
        _searchCell->hide();
        _strip->hide();
        if (!_searchField) {
            _searchField = focusDockSearchField(shell, false, this);
            _searchField->setFixedHeight(kHeight);
            _row->addWidget(_searchField, 1);
        }
        _searchField->show();
    } else {
        _searchCell->show();
        if (_searchField) {
            _searchField->hide();
            // Deleted later, because the refresh may be running inside a signal of this very
            // field, such as closeRequested.
            _searchField->deleteLater();
            _searchField = nullptr;
        }
        _strip->show();
        _strip->setCells(stripCells(shell, model), model.tinted, model.tinted ? model.familyColor : std::nullopt);
    }

    const FocusPalette& p = FocusPalette::of(this);
    const QColor target = model.tinted ? model.familyColor.value_or(p.accent) : p.tile;
    // Compared with the last target and not with the colour on screen, which differs during a
    // fade. Refreshes in the middle of a fade would otherwise restart it again and again.
    if (target != _target) {
        _target = target;
        if (isVisible())
            animateTo(_backgroundAnimation, _background, target);
        else {
            _backgroundAnimation->stop();
            _background = target;
            update();
        }
    }
}

void FocusDesktopDock::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), _background);
    // The fixed cells keep the plain tile behind them even when the rest of the dock is tinted.
    // The line comes last, so it crosses both parts.
    painter.fillRect(_fixed->geometry(), p.tile);
    painter.fillRect(QRect(0, 0, width(), 1), p.line);
}

// ----------------------------------------------------------- registration

void focusCustomizeDock(FocusHomePage* shell)
{
    if (!shell)
        return;
    QPointer<FocusHomePage> guard(shell);
    shell->_openPage(QStringLiteral("Personnaliser le menu"), QStringLiteral("tune"),
                     [guard](const FocusPageContext& context) -> QWidget* {
                         if (!guard)
                             return nullptr;
                         // The page may outlive the shell's interest in it, so the callback checks
                         // the weak pointer again. The preferences are read when the page is
                         // built, not when it is asked for.
                         DockCustomizePage::OnChanged onChanged = [guard](DockPreferences preferences) {
                             if (guard)
                                 guard->setDockPreferences(std::move(preferences));
                         };
                         return new DockCustomizePage(guard->_allowedFamilies(), guard->dockPreferences(),
                                                      std::move(onChanged), &guard->dockService(), false, context.parent);
                     });
}

void registerFocusDock()
{
    // Set on the class and not on one shell, so it applies to whichever shell asks for a dock;
    // compact chooses the phone version.
    FocusHomePage::setDockFactory([](FocusHomePage* shell, bool compact, QWidget* parent) -> QWidget* {
        if (compact)
            return new FocusPhoneDock(shell, parent);
        return new FocusDesktopDock(shell, parent);
    });
    FocusHomePage::setPhoneActionsFactory(
        [](FocusHomePage* shell, QWidget* parent) -> QWidget* { return new FocusPhoneActionBar(shell, parent); });
    FocusHomePage::setPhoneBarActionsFactory(
        [](FocusHomePage* shell, const QList<TiskrelHeaderAction>& actions, QWidget* parent) {
            return focusPhoneBarActions(shell, actions, parent);
        });
}
