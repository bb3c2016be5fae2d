/*
 * Builds small display widgets out of labels, icons and theme roles: an inline notice, a centred
 * panel card, a figure tile and an indeterminate progress bar. The constructors do nearly all the
 * work. Colours are named by role or picked by a callback from the palette, so no colour value is
 * fixed here. Texts handed in by callers are shown as plain text, so markup inside a message
 * appears literally instead of being rendered.
 */
#include "core/widgets/notices.h"

#include <QProgressBar>

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/widgets/detail_kit.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TiskrelNotice::TiskrelNotice(const QString& message, bool error, const QString& icon, QWidget* parent)
    : QWidget(parent), _error(error)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 16);
    auto* box = new QFrame(this);
    TiskrelTheme::setRole(box, error ? QStringLiteral("noticeError") : QStringLiteral("noticeInfo"));
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    // A given icon wins over the error flag: "lock" with error set shows the lock in the error
    // colours. Only an empty name falls back to one of the two outline icons.
    const QString name = !icon.isEmpty() ? icon : error ? QStringLiteral("error_outline") : QStringLiteral("info_outline");
    _icon = new TiskrelIconLabel(name, 20,
                                 [error](const TiskrelColors& c) { return error ? c.onErrorContainer : c.onSurfaceVariant; }, box);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _message = new QLabel(message, box);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    TiskrelTheme::setTextRole(_message, error ? QStringLiteral("onErrorContainer") : QStringLiteral("secondary"));
    row->addWidget(_message, 1);
    // The alert sent by showEvent names this widget and not the label inside it, so the widget
    // itself has to carry the message as its accessible name.
    if (error) {
        setAccessibleName(message);
        setAccessibleDescription(QStringLiteral("Erreur"));
    }
}

QString TiskrelNotice::iconName() const
{
    return _icon->iconName();
}

QString TiskrelNotice::message() const
{
    return _message->text();
}

// Runs on each show event, so an error notice that is hidden and shown again is announced again.
// The event is not built when no assistive technology is active.
void TiskrelNotice::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_error && QAccessible::isActive()) {
        // Announced like a live region.
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

TiskrelMessageCard::TiskrelMessageCard(const QString& icon, const QString& title, const QString& message, const QString& actionLabel,
                                       std::function<void()> action, QWidget* parent)
    : QWidget(parent)
{
    _card = new QFrame;
    TiskrelTheme::setRole(_card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    column->addWidget(new DetailIconBadge(icon, DetailTone::primary, 64, _card), 0, Qt::AlignHCenter);
    _title = new QLabel(title, _card);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _title->setAlignment(Qt::AlignCenter);
    _title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    column->addWidget(_title);
    _message = new QLabel(message, _card);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(_message, QStringLiteral("secondary"));
    column->addWidget(_message);
    // Both parts are needed: a label alone would give a button whose click calls an empty
    // std::function, which throws. Without the button _button stays null, so users of
    // actionButton() must check it.
    if (!actionLabel.isEmpty() && action) {
        _button = new QPushButton(actionLabel, _card);
        TiskrelTheme::setVariant(_button, QStringLiteral("filled"));
        tiskrelSetButtonIcon(_button, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        _button->setCursor(Qt::PointingHandCursor);
        // The connection holds its own copy of the action and ends with this card; whatever the
        // action captures must live that long.
        connect(_button, &QPushButton::clicked, this, [action] { action(); });
        column->addSpacing(6);
        column->addWidget(_button, 0, Qt::AlignHCenter);
    }

    // The outer layout gives the full width to this helper, whose layout caps the card: a panel
    // 900 wide leaves 868 inside the margins and the card takes 440. The equal stretches above and
    // below centre it vertically.
    auto* limit = new QWidget(this);
    auto* limitLayout = new TiskrelMaxWidthLayout(kMaxWidth, limit);
    limitLayout->addWidget(_card);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    outer->addWidget(limit);
    outer->addStretch(1);
}

TiskrelMetric::TiskrelMetric(const QString& label, const QString& value, const QString& icon, QWidget* parent) : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("metric"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new TiskrelIconLabel(icon, 18, [](const TiskrelColors& c) { return c.primary; }, this));
    auto* labelText = new QLabel(label, this);
    labelText->setTextFormat(Qt::PlainText);
    labelText->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(labelText, QStringLiteral("secondary"));
    // The stretch gives the label the rest of the line, so the icon keeps its own width.
    top->addWidget(labelText, 1);
    column->addLayout(top);
    _value = new QLabel(value, this);
    _value->setTextFormat(Qt::PlainText);
    _value->setWordWrap(true);
    _value->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 700));
    column->addWidget(_value);
}

void TiskrelMetric::setValue(const QString& value)
{
    _value->setText(value);
}

QProgressBar* tiskrelBusyBar(QWidget* parent, const char* key)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(key));
    // An equal minimum and maximum of 0 is how QProgressBar is told to show a busy animation
    // instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}
