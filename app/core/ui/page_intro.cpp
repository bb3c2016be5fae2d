/*
 * Lays out a header card as one row: an icon tile or a leading widget, three stacked texts, and a
 * trailing widget. A resize picks the wide or compact form through _applyCompact, which ends in
 * _squeezeTrailing; setTrailing ends there too, so buttons match the current form whether the
 * width or the widget changed last. The compact header reuses this layout at a fixed height and
 * feeds it a back button or a given control, plus a row built from its actions. Whether the back
 * button shows is decided when refreshBackButton runs, so it has to run again after the page stack
 * changes.
 */
#include "core/ui/page_intro.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFont eyebrowFont()
{
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, 900);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    return font;
}

QFont titleFont(bool compact)
{
    QFont font = TiskrelTheme::font(TiskrelTextStyle::headlineSmall, 900);
    font.setPixelSize(compact ? 20 : 24);
    return font;
}

} // namespace

TiskrelPageIntro::TiskrelPageIntro(const QString& eyebrow, const QString& title, const QString& subtitle, const QString& icon,
                                   QWidget* leading, QWidget* trailing, QWidget* parent)
    : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("softCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    // Alpha 18 of 255 is about 7 % black, so the shadow stays faint.
    shadow->setColor(QColor(0, 0, 0, 18));
    setGraphicsEffect(shadow);

    _row = new QHBoxLayout(this);
    _row->setContentsMargins(18, 14, 18, 14);
    _row->setSpacing(16);

    _tile = new QFrame(this);
    TiskrelTheme::setRole(_tile, QStringLiteral("iconTile"));
    auto* tileLayout = new QVBoxLayout(_tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    _tileIcon = new TiskrelIconLabel(icon, 30, [](const TiskrelColors& c) { return c.onPrimary; }, _tile);
    tileLayout->addWidget(_tileIcon, 0, Qt::AlignCenter);
    _row->addWidget(_tile, 0, Qt::AlignVCenter);

    _leadingBox = new QWidget(this);
    auto* leadingLayout = new QHBoxLayout(_leadingBox);
    leadingLayout->setContentsMargins(0, 0, 0, 0);
    _row->addWidget(_leadingBox, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    _eyebrow = new TiskrelElidedLabel(eyebrow.toUpper(), this);
    _eyebrow->setFont(eyebrowFont());
    TiskrelTheme::setTextRole(_eyebrow, QStringLiteral("primary"));
    _title = new TiskrelElidedLabel(title, this);
    _title->setFont(titleFont(false));
    _subtitle = new TiskrelElidedLabel(subtitle, this);
    _subtitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium));
    TiskrelTheme::setTextRole(_subtitle, QStringLiteral("secondary"));
    for (QWidget* w : {static_cast<QWidget*>(_eyebrow), static_cast<QWidget*>(_title), static_cast<QWidget*>(_subtitle)}) {
        // Ignored drops the text's own width from the layout's sums, so a long title cannot widen
        // the card or push the trailing widget out; the labels take what the stretch of 1 leaves
        // them.
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        texts->addWidget(w);
    }
    _row->addLayout(texts, 1);

    _trailingBox = new QWidget(this);
    auto* trailingLayout = new QHBoxLayout(_trailingBox);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    _row->addWidget(_trailingBox, 0, Qt::AlignRight | Qt::AlignVCenter);

    // The label already has this text; the call is for its other effect, hiding a blank subtitle.
    setSubtitle(subtitle);
    setLeading(leading);
    setTrailing(trailing);
    _applyCompact(false);
}

void TiskrelPageIntro::setEyebrow(const QString& eyebrow)
{
    _eyebrow->setText(eyebrow.toUpper());
    _eyebrow->setVisible(!eyebrow.trimmed().isEmpty());
}

void TiskrelPageIntro::setTitle(const QString& title)
{
    _title->setText(title);
}

void TiskrelPageIntro::setSubtitle(const QString& subtitle)
{
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.trimmed().isEmpty());
}

void TiskrelPageIntro::setIcon(const QString& icon)
{
    _tileIcon->setIconName(icon);
}

// The replaced widget is only hidden, not deleted, so a caller can switch back to it later, as the
// compact header does with its back button.
void TiskrelPageIntro::setLeading(QWidget* leading)
{
    // Also the path of the constructor when no leading widget is given: null equals null, yet the
    // tile and the box still need their visibility set.
    if (_leading == leading) {
        _updateLeft();
        return;
    }
    if (_leading)
        _leading->hide();
    _leading = leading;
    if (leading) {
        // A widget that was shown before is still in the box's layout, so it is only shown again,
        // not added twice.
        if (leading->parentWidget() != _leadingBox)
            _leadingBox->layout()->addWidget(leading);
        leading->show();
    }
    _updateLeft();
}

void TiskrelPageIntro::setTrailing(QWidget* trailing)
{
    if (_trailing == trailing)
        return;
    // Unlike the leading widget, the old trailing one is given up for good. Deletion waits for the
    // event loop, so a click handler of one of its buttons may replace it.
    if (_trailing)
        _trailing->deleteLater();
    _trailing = trailing;
    if (trailing)
        _trailingBox->layout()->addWidget(trailing);
    _trailingBox->setVisible(trailing != nullptr);
    _squeezeTrailing();
}

void TiskrelPageIntro::_updateLeft()
{
    _tile->setVisible(!_leading);
    _leadingBox->setVisible(_leading != nullptr);
}

void TiskrelPageIntro::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A width equal to kCompactBelow still gets the wide form.
    _applyCompact(event->size().width() < kCompactBelow);
}

void TiskrelPageIntro::_applyCompact(bool compact)
{
    // The property marks that sizes were applied once. Without it the constructor's call would
    // return early when _compact already matches, leaving the tile without its fixed size.
    const bool first = !_tile->property("tkSized").toBool();
    if (compact == _compact && !first)
        return;
    _compact = compact;
    _tile->setProperty("tkSized", true);
    _tile->setFixedSize(compact ? QSize(52, 52) : QSize(64, 64));
    _tileIcon->setIconSize(compact ? 26 : 30);
    _title->setFont(titleFont(compact));
    _row->setContentsMargins(compact ? 12 : 18, compact ? 10 : 14, compact ? 12 : 18, compact ? 10 : 14);
    _row->setSpacing(compact ? 12 : 16);
    // Compact: the trailing element gives way to the texts and shrinks as needed.
    _trailingBox->setSizePolicy(compact ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Half the card, but at least 48 px: a 400 px card gives 200, an 80 px one gives 48.
    // QWIDGETSIZE_MAX lifts the limit again in the wide form.
    _trailingBox->setMaximumWidth(compact ? std::max(48, width() / 2) : QWIDGETSIZE_MAX);
    _squeezeTrailing();
}

void TiskrelPageIntro::_squeezeTrailing()
{
    if (!_trailing)
        return;
    // Compact: buttons with an icon show only the icon (their text becomes the tooltip).
    QList<QAbstractButton*> buttons = _trailing->findChildren<QAbstractButton*>();
    // findChildren leaves out the widget it is called on, so a trailing widget that is itself a
    // button is added by hand.
    if (auto* self = qobject_cast<QAbstractButton*>(_trailing.data()))
        buttons.prepend(self);
    for (QAbstractButton* button : buttons) {
        // Without an icon the button would end up blank, so it keeps its text.
        if (button->icon().isNull())
            continue;
        const QVariant full = button->property("tkFullText");
        // The text moves to tkFullText and comes back when the card widens. A button already
        // squeezed has an empty text, so a second pass cannot overwrite the saved one. An existing
        // tooltip is kept.
        if (_compact && !button->text().isEmpty()) {
            button->setProperty("tkFullText", button->text());
            if (button->toolTip().isEmpty())
                button->setToolTip(plain_text::toolTip(button->text()));
            button->setText(QString());
        } else if (!_compact && full.isValid()) {
            button->setText(full.toString());
            // An invalid QVariant removes the property, so later wide passes leave the button's
            // text alone.
            button->setProperty("tkFullText", QVariant());
        }
    }
}

// The base gets null for both side widgets; they are set afterwards through the methods below,
// which apply the back button rule and build the action row.
TiskrelCompactHeader::TiskrelCompactHeader(const QString& eyebrow, const QString& title, const QString& icon, const QString& subtitle,
                                           QWidget* leading, const QList<TiskrelHeaderAction>& actions, QWidget* parent)
    : TiskrelPageIntro(eyebrow, title, subtitle, icon, nullptr, nullptr, parent)
{
    setObjectName(QStringLiteral("tiskrel-window-header-card"));
    setFixedHeight(kHeight);
    setLeadingControl(leading);
    setActions(actions);
}

void TiskrelCompactHeader::setLeadingControl(QWidget* leading)
{
    _given = leading;
    refreshBackButton();
}

void TiskrelCompactHeader::refreshBackButton()
{
    // A given control wins over the back button, even where the stack could pop.
    if (_given) {
        setLeading(_given);
        return;
    }
    TiskrelPageStack* stack = TiskrelPageStack::of(this);
    if (stack && stack->canPop()) {
        // Created at the first need, then reused: later refreshes only show or hide it.
        if (!_back) {
            _back = new QToolButton(this);
            _back->setObjectName(QStringLiteral("tiskrel-header-back"));
            _back->setToolTip(QStringLiteral("Retour"));
            _back->setAccessibleName(QStringLiteral("Retour"));
            _back->setCursor(Qt::PointingHandCursor);
            TiskrelTheme::setVariant(_back, QStringLiteral("icon"));
            tiskrelSetButtonIcon(_back, QStringLiteral("arrow_back"), 24, [](const TiskrelColors& c) { return c.onSurface; });
            connect(_back, &QToolButton::clicked, this, [this] {
                // Looks the stack up again at the click instead of capturing the one found above,
                // which may no longer be the header's.
                if (TiskrelPageStack* s = TiskrelPageStack::of(this))
                    s->maybePop();
            });
        }
        setLeading(_back);
    } else {
        setLeading(nullptr);
    }
}

void TiskrelCompactHeader::setActions(const QList<TiskrelHeaderAction>& actions)
{
    if (actions.isEmpty()) {
        setTrailing(nullptr);
        return;
    }
    // Has no parent until setTrailing adds it to the trailing box's layout, which then owns it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const TiskrelHeaderAction& action : actions) {
        // The layout's own spacing is 0, so this is the gap before each action, the first
        // included: three actions add 18 px.
        layout->addSpacing(6);
        if (QWidget* control = tiskrelMakeHeaderAction(action, row))
            layout->addWidget(control);
    }
    setTrailing(row);
}
