/*
 * Draws a rounded strip of checkable buttons and keeps one index, _selected, as the source of
 * their checked state. A click updates that index, repaints the checks through _refresh and then
 * calls the callback; setSelectedIndex takes the same path without the callback. The buttons never
 * change their own check, so what is shown follows the index.
 */
#include "core/widgets/product_segments.h"

#include "core/ui/theme.h"
#include "core/utils/plain_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// A segment shows itself chosen and never unchooses itself on a tap.
class ProductSegmentButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // A checkable button would toggle itself on each click; with this empty, clicking the chosen
    // segment cannot leave the row with nothing checked.
    void nextCheckState() override {}
};

} // namespace

ProductSegments::ProductSegments(const QList<Segment>& segments, int selected, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), _selected(selected), _onChanged(std::move(onChanged))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (int i = 0; i < segments.size(); ++i) {
        auto* button = new ProductSegmentButton(segments[i].label, this);
        button->setObjectName(segments[i].key);
        button->setToolTip(plain_text::toolTip(segments[i].tooltip));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(button, QStringLiteral("tab"));
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (i == _selected) {
                _refresh();
                return;
            }
            // The index is stored before the callback runs, so a callback that reads
            // selectedIndex() gets the new value.
            _selected = i;
            _refresh();
            if (_onChanged)
                _onChanged(i);
        });
        row->addWidget(button);
        _buttons.append(button);
    }
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    _refresh();
}

void ProductSegments::setSelectedIndex(int index)
{
    _selected = index;
    _refresh();
}

void ProductSegments::_refresh()
{
    // setChecked does not emit clicked, so refreshing never comes back into the click handler.
    for (int i = 0; i < _buttons.size(); ++i)
        _buttons[i]->setChecked(i == _selected);
}

void ProductSegments::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.outlineVariant, 1));
    painter.setBrush(colors.surfaceContainerLow);
    // A pen one unit wide is centred on its path: with a width of 100 the path runs from 0.5 to
    // 99.5 and the stroke fills 0 to 100, so the border is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
