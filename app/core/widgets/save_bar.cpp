/*
 * Draws a turning progress ring, hides a widget while the on-screen keyboard crowds its window,
 * and builds the bottom save bar from both. Resizes, keyboard changes and showing all lead to the
 * hider's _recompute, which acts only when the crowded state flips. In the bar, setSaving,
 * setLabel and theme changes meet in _refreshButton, while width changes go through _applyWidth.
 * Both keep the same widgets and only change their look, and the spin timer runs only while a save
 * is in progress.
 */
#include "core/widgets/save_bar.h"

#include "core/widgets/busy_action.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/widgets/workspace.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// Every live instance, so a test's keyboard change reaches them all.
QList<QPointer<TiskrelHideWhileTyping>>& instances()
{
    static QList<QPointer<TiskrelHideWhileTyping>> all;
    return all;
}

// Qt counts arc angles in sixteenths of a degree and a negative start turns clockwise, so step 3
// starts at -3 * 30 * 16 = -1440, a quarter turn on, and the arc spans 270 degrees. The pixmap
// holds size times the pixel ratio but is drawn in logical pixels: size 18 at ratio 2 gives 36 by
// 36 real pixels.
QPixmap ring(int size, const QColor& color, int step)
{
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(QRectF(2, 2, size - 4, size - 4), -step * 30 * 16, 270 * 16);
    return pixmap;
}

} // namespace

QPixmap tiskrelRingFrame(int size, const QColor& color, int step) { return ring(size, color, step); }

void tiskrelButtonRing(QAbstractButton* button, int size)
{
    button->setProperty("tkRing", true);
    button->setIconSize(QSize(size, size));
    button->setIcon(QIcon(ring(size, TiskrelTheme::colors(button).onSurface, 0)));
    // The timer belongs to the button and goes with it, so the lambda cannot outlive the button it
    // captured. The step is kept as a property of the timer; unset it reads as 0, so the first
    // tick draws step 1 after the step 0 set above.
    auto* spin = new QTimer(button);
    spin->setInterval(80);
    QObject::connect(spin, &QTimer::timeout, button, [button, spin, size] {
        const int step = (spin->property("tkStep").toInt() + 1) % 12;
        spin->setProperty("tkStep", step);
        button->setIcon(QIcon(ring(size, TiskrelTheme::colors(button).onSurface, step)));
    });
    spin->start();
}

std::optional<qreal>& TiskrelHideWhileTyping::_insetStandIn()
{
    static std::optional<qreal> inset;
    return inset;
}

void TiskrelHideWhileTyping::_recomputeAll()
{
    for (const QPointer<TiskrelHideWhileTyping>& hider : instances())
        if (hider)
            hider->_recompute();
}

qreal TiskrelHideWhileTyping::_keyboardInset()
{
    if (_insetStandIn())
        return *_insetStandIn();
    QInputMethod* method = QGuiApplication::inputMethod();
    return method && method->isVisible() ? method->keyboardRectangle().height() : 0;
}

bool tiskrelKeyboardCrowds(const QSizeF& windowSize, qreal keyboardInset)
{
    // A keyboard of 300 crowds a window of 800 (500 left) but not one of 1000 (700 left). Without
    // a keyboard even a small window is not crowded.
    return keyboardInset > 0 && windowSize.height() - keyboardInset < 640;
}

TiskrelHideWhileTyping::TiskrelHideWhileTyping(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    instances().append(this);
    if (QInputMethod* method = QGuiApplication::inputMethod()) {
        connect(method, &QInputMethod::keyboardRectangleChanged, this, &TiskrelHideWhileTyping::_recompute);
        connect(method, &QInputMethod::visibleChanged, this, &TiskrelHideWhileTyping::_recompute);
    }
}

TiskrelHideWhileTyping::~TiskrelHideWhileTyping()
{
    // Entries of other instances already destroyed read as null, so they are swept out here too.
    instances().removeAll(this);
    instances().removeAll(nullptr);
}

void TiskrelHideWhileTyping::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The top-level window can differ from the one at construction once the widget is placed in a
    // layout, so it is looked up again at each show.
    _watchWindow();
    _recompute();
}

void TiskrelHideWhileTyping::_watchWindow()
{
    QWidget* window = this->window();
    if (window == _window)
        return;
    // The old window must lose the filter first, or its resizes would still be delivered here
    // after a move to another window.
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (window && window != this)
        window->installEventFilter(this);
}

bool TiskrelHideWhileTyping::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        _recompute();
    return QWidget::eventFilter(watched, event);
}

void TiskrelHideWhileTyping::_recompute()
{
    const QWidget* window = this->window();
    const bool crowded = tiskrelKeyboardCrowds(window ? QSizeF(window->size()) : QSizeF(), _keyboardInset());
    if (crowded == _crowded)
        return;
    // Only the child is hidden, not this wrapper: a hidden child takes no room in the layout,
    // while the wrapper keeps listening for the change that brings it back.
    _crowded = crowded;
    if (_child)
        _child->setVisible(!crowded);
}

TiskrelSaveBar::TiskrelSaveBar(const QString& label, std::function<void()> action, bool saving, const QString& hintText,
                               const QString& icon, const QString& buttonKey, QWidget* parent)
    : QWidget(parent), _label(label), _icon(icon), _action(std::move(action))
{
    _bar = new QFrame;
    TiskrelTheme::setRole(_bar, QStringLiteral("saveBar"));
    auto* content = new QWidget;
    _row = new QBoxLayout(QBoxLayout::LeftToRight, content);
    _row->setContentsMargins(0, 0, 0, 0);
    _hint = new QLabel(hintText, content);
    _hint->setTextFormat(Qt::PlainText);
    _hint->setWordWrap(true);
    TiskrelTheme::setTextRole(_hint, QStringLiteral("secondary"));
    _button = new QPushButton(label, content);
    _button->setObjectName(buttonKey);
    TiskrelTheme::setProperty(_button, "tkSize", QStringLiteral("large"));
    _button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(_button, QStringLiteral("filled"));
    // The state is read at the moment of the click, so a click that arrives during a save does
    // nothing, and an empty action is allowed.
    connect(_button, &QPushButton::clicked, this, [this] {
        if (!_saving && _action)
            _action();
    });
    _row->addWidget(_hint, 1);
    _row->addWidget(_button);

    auto* barLayout = new QVBoxLayout(_bar);
    barLayout->setContentsMargins(16, 12, 16, 12);
    barLayout->addWidget(new TiskrelWorkspace(content, 1240, _bar));

    _hider = new TiskrelHideWhileTyping(_bar, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_hider);

    _spin = new QTimer(this);
    _spin->setInterval(80);
    connect(_spin, &QTimer::timeout, this, [this] {
        _spinStep = (_spinStep + 1) % 12;
        _button->setIcon(QIcon(ring(18, TiskrelTheme::colors(this).onSurface, _spinStep)));
    });
    // The redraw callback reads _saving, _spin and _button, so all three are set before it is
    // registered.
    _saving = saving;
    TiskrelTheme::keepFresh(this, [this] { _refreshButton(); });
    _applyWidth(width());
}

void TiskrelSaveBar::setSaving(bool saving)
{
    if (saving == _saving)
        return;
    _saving = saving;
    _refreshButton();
}

void TiskrelSaveBar::setLabel(const QString& label)
{
    if (label == _label)
        return;
    // During a save the new label is only stored; the button keeps its progress text and takes the
    // label when the save ends.
    _label = label;
    _refreshButton();
}

void TiskrelSaveBar::_refreshButton()
{
    // Through the press wired to the button, if any: a redraw never makes
    // live a button whose write runs or whose save was spent.
    setPressEnabled(_button, !_saving);
    _button->setIconSize(QSize(18, 18));
    if (_saving) {
        _button->setText(QStringLiteral("Enregistrement…"));
        _button->setIcon(QIcon(ring(18, TiskrelTheme::colors(this).onSurface, _spinStep)));
        _spin->start();
    } else {
        // A timer left running would paint the ring over the icon at its next tick.
        _spin->stop();
        _button->setText(_label);
        _button->setIcon(materialIcon(_icon, 18, TiskrelTheme::colors(this).onPrimary));
    }
}

void TiskrelSaveBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _applyWidth(width());
}

void TiskrelSaveBar::_applyWidth(int width)
{
    const bool wide = width >= kWideFrom;
    // _wide starts true, so without _laidOut the first call on a wide bar would return before
    // arranging anything. Later calls act only when the width crosses kWideFrom: 559 is narrow,
    // 560 is wide.
    if (wide == _wide && _laidOut)
        return;
    _laidOut = true;
    _wide = wide;
    // Same widgets, other arrangement: the button keeps its focus.
    _row->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _row->setSpacing(wide ? 16 : 8);
    _hint->setFont(TiskrelTheme::font(wide ? TiskrelTextStyle::bodyMedium : TiskrelTextStyle::bodySmall));
    // In a row the hint takes the spare width; in a column stretch would act on height, so it is
    // dropped and the button's Expanding policy fills the width instead.
    _row->setStretchFactor(_hint, wide ? 1 : 0);
    _button->setSizePolicy(wide ? QSizePolicy::Minimum : QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row->setAlignment(_hint, wide ? Qt::AlignVCenter : Qt::Alignment());
}
