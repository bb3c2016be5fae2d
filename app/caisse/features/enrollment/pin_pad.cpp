/*
 * Collects a PIN from on-screen keys or the keyboard and shows its progress as animated dots.
 * Clicks and key events both end in press() or erase(), which change the digits and call
 * _refresh() to bring dots, error line and keys in line with the state. The last digit locks the
 * pad and hands the PIN to the callback, and the pad accepts input again after signalFailure() or
 * reset(). The dots keep their own drawing levels, so painting follows the animation and not the
 * digit count directly.
 */
#include "caisse/features/enrollment/pin_pad.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

PinDots::PinDots(int length, QWidget* parent) : QWidget(parent), _length(length)
{
    setObjectName(QStringLiteral("pin-dots"));
    for (int i = 0; i < _length; ++i) {
        _levels.append(0);
        _animations.append(nullptr);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Six dots give 6 * 18 + 5 * 14 = 178 pixels in width. The sizes 18 and 14 are repeated in
// paintEvent() and must change together.
QSize PinDots::sizeHint() const { return {_length * 18 + (_length - 1) * 14, 22}; }

void PinDots::setState(int filled, bool error)
{
    filled = std::clamp(filled, 0, _length);
    const bool errorChanged = error != _error;
    _error = error;
    for (int i = 0; i < _length; ++i) {
        const qreal target = i < filled ? 1.0 : 0.0;
        // Adding 1 to both sides is needed because qFuzzyCompare is unreliable near zero. A dot
        // already at its target with no animation running is left alone.
        if (qFuzzyCompare(_levels[i] + 1, target + 1) && !_animations[i])
            continue;
        if (_animations[i])
            _animations[i]->stop();
        // The new animation starts from the level now drawn, so a dot interrupted at 0.4 continues
        // from there without a jump.
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(kPinDotAnimation.ms());
        animation->setStartValue(_levels[i]);
        animation->setEndValue(target);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, i](const QVariant& value) {
            _levels[i] = value.toReal();
            update();
        });
        _animations[i] = animation;
        // The animation deletes itself when it ends, and the QPointer in _animations then turns
        // null, which the test above reads as idle.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    _filled = filled;
    // A change of error colour alone starts no animation, so nothing else would ask for a repaint.
    if (errorChanged)
        update();
}

void PinDots::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    const QColor fill = _error ? colors.error : colors.primary;
    const QColor border = _error ? colors.error : colors.outline;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = 18;
    const qreal gap = 14;
    const qreal total = _length * side + (_length - 1) * gap;
    qreal x = (width() - total) / 2;
    const qreal y = (height() - side) / 2;
    for (int i = 0; i < _length; ++i) {
        // The 2-pixel pen is centred on the outline, so a 1-pixel inset keeps the ring within its
        // 18-pixel square.
        const QRectF dot(x + 1, y + 1, side - 2, side - 2);
        painter.setPen(QPen(border, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot);
        if (_levels[i] > 0) {
            painter.setPen(Qt::NoPen);
            QColor tone = fill;
            tone.setAlphaF(float(std::clamp(_levels[i], 0.0, 1.0)));
            painter.setBrush(tone);
            painter.drawEllipse(dot);
        }
        x += side + gap;
    }
}

PinPad::PinPad(std::function<void(QString)> onSubmit, bool compact, QWidget* parent)
    : QWidget(parent), _onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("pin-pad"));
    // The pad itself takes the keyboard focus while its keys refuse it, so typing still works
    // after a click on a key.
    setFocusPolicy(Qt::StrongFocus);
    setMaximumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 8 : 12);
    _dots = new PinDots(kLength, this);
    column->addWidget(_dots, 0, Qt::AlignHCenter);
    _errorLine = plainLabel(QStringLiteral("PIN incorrect. Réessaie."), this, "pin-pad-error");
    _errorLine->setAlignment(Qt::AlignHCenter);
    TiskrelTheme::setTextRole(_errorLine, QStringLiteral("error"));
    column->addWidget(_errorLine);

    auto* grid = new QGridLayout();
    grid->setSpacing(compact ? 6 : 10);
    // For a compact pad the sheet gets 48 - 2 = 46 pixels, which with the border makes the 48 set
    // by setFixedHeight().
    const int keyHeight = compact ? 48 : 72;
    // The sheet sizes the content box: the 1-pixel border lies around it.
    const QString keySheet = QStringLiteral("QPushButton { min-height: %1px; max-height: %1px; padding: 0px; }").arg(keyHeight - 2);
    QFont keyFont = TiskrelTheme::font(TiskrelTextStyle::headlineSmall, QFont::Bold);
    const auto makeKey = [&](int digit) {
        auto* key = new QPushButton(QString::number(digit), this);
        key->setObjectName(QStringLiteral("pin-key-%1").arg(digit));
        key->setFixedHeight(keyHeight);
        key->setFont(keyFont);
        key->setFocusPolicy(Qt::NoFocus);
        key->setStyleSheet(keySheet);
        connect(key, &QPushButton::clicked, this, [this, digit] { press(digit); });
        _keys.append(key);
        return key;
    };
    // Digits fill three columns row by row: 5 gives row 4 / 3 = 1 and column 4 % 3 = 1, the
    // centre.
    for (int digit = 1; digit <= 9; ++digit)
        grid->addWidget(makeKey(digit), (digit - 1) / 3, (digit - 1) % 3);
    grid->addWidget(makeKey(0), 3, 1);
    auto* eraseKey = new QPushButton(this);
    eraseKey->setObjectName(QStringLiteral("pin-key-erase"));
    eraseKey->setToolTip(QStringLiteral("Effacer"));
    eraseKey->setFixedHeight(keyHeight);
    eraseKey->setFocusPolicy(Qt::NoFocus);
    eraseKey->setStyleSheet(keySheet);
    tiskrelSetButtonIcon(eraseKey, QStringLiteral("backspace"), 26, [](const TiskrelColors& c) { return c.onSurface; });
    connect(eraseKey, &QPushButton::clicked, this, &PinPad::erase);
    _keys.append(eraseKey);
    grid->addWidget(eraseKey, 3, 2);
    column->addLayout(grid);
    _refresh();
}

void PinPad::press(int digit)
{
    // Input is dropped while a submitted PIN awaits its answer, so it cannot change or be sent
    // twice.
    if (_busy || _digits.size() >= kLength)
        return;
    _error = false;
    _digits += QString::number(digit);
    if (_digits.size() == kLength) {
        // Busy is set before the callback, so an answer given from inside it is not overwritten
        // afterwards.
        _busy = true;
        _refresh();
        // The caller may reset or delete the pad from inside.
        const QString pin = _digits;
        if (_onSubmit)
            _onSubmit(pin);
        // No member is touched after the callback, since the pad may no longer exist.
        return;
    }
    _refresh();
}

void PinPad::erase()
{
    if (_busy || _digits.isEmpty())
        return;
    _error = false;
    _digits.chop(1);
    _refresh();
}

// Unlike reset(), this leaves the error showing; the next accepted digit removes it.
void PinPad::signalFailure()
{
    _error = true;
    _digits.clear();
    _busy = false;
    _refresh();
    setFocus(Qt::OtherFocusReason);
}

void PinPad::reset()
{
    _busy = false;
    _digits.clear();
    _error = false;
    _refresh();
    setFocus(Qt::OtherFocusReason);
}

void PinPad::keyPressEvent(QKeyEvent* event)
{
    // Key-down and key-repeat both arrive here; releases never do.
    const int key = event->key();
    // Keypad digits are recognised by key code, while other digits go by the text they produce,
    // which also covers layouts where the digit row needs Shift.
    if ((event->modifiers() & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        press(key - Qt::Key_0);
        return;
    }
    const QString text = event->text();
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') {
        press(text[0].digitValue());
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        erase();
        return;
    }
    // Unused keys, such as Escape, are passed on to the parent widget.
    event->ignore();
}

void PinPad::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

// Each change of digits, error or busy state must end here, because the child widgets do not watch
// those fields. The erase key is in _keys too, so it is locked with the digits.
void PinPad::_refresh()
{
    _dots->setState(int(_digits.size()), _error);
    _errorLine->setVisible(_error);
    for (QPushButton* key : _keys)
        key->setEnabled(!_busy);
}
