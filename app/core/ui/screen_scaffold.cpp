/*
 * Lays a page out as a column (own header or gap, body, optional bottom bar) with a button
 * floating over the lower right corner. The setters of header inputs store the value and call
 * rebuild(); build() then chooses between publishing to a host's slots, showing the own header,
 * and doing neither when nested. The slots found last are kept in _slots, so that a move or the
 * destructor can withdraw what was published there.
 */
#include "core/ui/screen_scaffold.h"

#include "core/ui/page_intro.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

bool insideAnotherScaffold(const QWidget* widget)
{
    // The window itself is tested before the walk stops, so a scaffold inside a dialog is not
    // nested in the page behind that dialog.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const TiskrelScreenScaffold*>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace

TiskrelScreenScaffold::TiskrelScreenScaffold(const QString& title, QWidget* body, QWidget* parent)
    : TiskrelPublisher(parent), _title(title)
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _gap = new QWidget(this);
    _gap->setFixedHeight(kHostGap);
    _column->addWidget(_gap);
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
    // The column must exist by now, as setBody() inserts into it. The first rebuild() also belongs
    // here: during the base constructor the virtual build() would not yet reach this class.
    setBody(body);
    rebuild();
}

TiskrelScreenScaffold::~TiskrelScreenScaffold()
{
    tiskrel::_unpublish(ownerId(), _slots, &TiskrelHostSlots::header, tiskrel::ownerOfHeader);
}

TiskrelCompactHeader* TiskrelScreenScaffold::ownHeader() const
{
    // isHidden() rather than isVisible(): a header set to show in a window that is not on screen
    // yet still counts.
    return _header && !_header->isHidden() ? _header : nullptr;
}

void TiskrelScreenScaffold::setTitle(const QString& title)
{
    _title = title;
    rebuild();
}

void TiskrelScreenScaffold::setSubtitle(const QString& subtitle)
{
    _subtitle = subtitle;
    rebuild();
}

void TiskrelScreenScaffold::setEyebrow(const QString& eyebrow)
{
    _eyebrow = eyebrow;
    rebuild();
}

void TiskrelScreenScaffold::setIcon(const QString& icon)
{
    _icon = icon;
    rebuild();
}

void TiskrelScreenScaffold::setActions(const QList<TiskrelHeaderAction>& actions)
{
    _actions = actions;
    // Tells build() to hand the list to an existing header. A change of title alone leaves the
    // header's actions untouched.
    _actionsChanged = true;
    rebuild();
}

void TiskrelScreenScaffold::setLeading(QWidget* leading)
{
    // Passing the same widget again keeps it. The old one goes by deleteLater(), so a control can
    // be replaced from its own click handler.
    if (_leading && _leading != leading)
        _leading->deleteLater();
    _leading = leading;
    if (leading) {
        leading->setParent(this);
        // Kept out of sight as a plain child until build() gives it to an own header; in a host or
        // when nested it is not used.
        leading->hide();
    }
    rebuild();
}

void TiskrelScreenScaffold::setBackgroundColor(const QColor& color)
{
    _background = color;
    update();
}

void TiskrelScreenScaffold::setFloatingActionButton(QWidget* button)
{
    if (_fab && _fab != button)
        _fab->deleteLater();
    _fab = button;
    if (button) {
        button->setParent(this);
        button->show();
        button->raise();
    }
    _placeFab();
}

void TiskrelScreenScaffold::setBottomBar(QWidget* bar)
{
    if (_bottomBar && _bottomBar != bar)
        _bottomBar->deleteLater();
    _bottomBar = bar;
    if (bar)
        _column->addWidget(bar);
}

void TiskrelScreenScaffold::setBody(QWidget* body)
{
    // Without this test the body just passed in would be scheduled for deletion below.
    if (_body == body)
        return;
    if (_body)
        _body->deleteLater();
    _body = body;
    if (body) {
        // Below header (or gap), above the bottom bar.
        const int at = _bottomBar ? _column->indexOf(_bottomBar.data()) : _column->count();
        // Stretch 1 gives the body the spare height. With the gap at 0, an old body at 1 and the
        // bar at 2, the new body goes in at 2 and the bar moves to 3.
        _column->insertWidget(at, body, 1);
        // Scaffolds inside the new body now stand in this one.
        TiskrelPublisher::rebuildAllBelow(body);
    }
}

// Makes a new snapshot on each call. Eyebrow, subtitle and leading control are not part of it and
// appear only in the own header.
std::shared_ptr<const TiskrelHeaderSlot> TiskrelScreenScaffold::_headerValue() const
{
    auto slot = std::make_shared<TiskrelHeaderSlot>();
    slot->owner = const_cast<TiskrelScreenScaffold*>(this);
    slot->ownerId = ownerId();
    slot->data = TiskrelHeaderData{_title, _icon, _actions};
    return slot;
}

void TiskrelScreenScaffold::build()
{
    _nested = insideAnotherScaffold(this);
    // Nesting is tested first, so an inner scaffold does not publish over the page it stands in.
    TiskrelHostSlots* found = _nested ? nullptr : TiskrelHeaderHost::maybeOf(this);
    // Moved out of a space: what it published there is withdrawn.
    if (_slots && _slots != found)
        tiskrel::_unpublish(ownerId(), _slots, &TiskrelHostSlots::header, tiskrel::ownerOfHeader);
    // Overwritten only after the withdrawal above, which needs the old pointer.
    _slots = found;

    if (found) {
        const TiskrelRoute route = TiskrelPageStack::routeOf(this);
        tiskrel::_publishWhenCurrent(this, ownerId(), route.current, found, &TiskrelHostSlots::header, _headerValue(),
                                     tiskrel::ownerOfHeader);
    }

    const bool ownHeader = !found && !_nested;
    if (ownHeader) {
        if (!_header) {
            // Created on first need and put at index 0, above the gap. It receives the current
            // actions here, so none are left pending.
            _header = new TiskrelCompactHeader(_eyebrow, _title, _icon, _subtitle, _leading, _actions, this);
            _column->insertWidget(0, _header);
            _actionsChanged = false;
        } else {
            _header->setEyebrow(_eyebrow);
            _header->setTitle(_title);
            _header->setIcon(_icon);
            _header->setSubtitle(_subtitle);
            _header->setLeadingControl(_leading);
            if (_actionsChanged) {
                _header->setActions(_actions);
                _actionsChanged = false;
            }
        }
        _header->refreshBackButton();
        _header->show();
    } else if (_header) {
        // Hidden, not deleted: a later build outside a host fills it with the current values and
        // shows it again.
        _header->hide();
    }
    _gap->setVisible(found != nullptr);
}

void TiskrelScreenScaffold::resizeEvent(QResizeEvent* event)
{
    TiskrelPublisher::resizeEvent(event);
    _placeFab();
}

void TiskrelScreenScaffold::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TiskrelColors& c = TiskrelTheme::colors(this);
    painter.fillRect(rect(), _background.isValid() ? _background : c.surfaceContainerLowest);
}

void TiskrelScreenScaffold::_placeFab()
{
    if (!_fab)
        return;
    // A minimum size larger than the hint wins. For a 56 by 56 button in an 800 by 600 scaffold
    // without a bar this gives x 728 and y 528.
    const QSize size = _fab->sizeHint().expandedTo(_fab->minimumSize());
    const int bottom = _bottomBar && _bottomBar->isVisible() ? _bottomBar->geometry().top() : height();
    _fab->setGeometry(width() - size.width() - 16, bottom - size.height() - 16, size.width(), size.height());
    _fab->raise();
}
