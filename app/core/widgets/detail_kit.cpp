/*
 * Builds the widgets a detail page is put together from: tinted badges, cards that may fold,
 * tiles, label and value grids, and a main and side column pair. Badges look their colours up as
 * they paint, so a theme change needs no more than a repaint. DetailSection holds the open state:
 * its header passes taps and keys to toggle(), which animates the header's fill and lets _apply()
 * show or hide the content. The grids hand a column rule to a TiskrelColumnsLayout, while
 * DetailColumns has its own layout, where one routine both measures and places.
 */
#include "core/widgets/detail_kit.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

DetailToneColors detailToneColors(DetailTone tone, const TiskrelColors& colors)
{
    QColor foreground;
    switch (tone) {
    case DetailTone::primary: foreground = colors.primary; break;
    case DetailTone::secondary: foreground = colors.tertiary.isValid() ? colors.tertiary : colors.secondary; break;
    case DetailTone::accent: foreground = QColor(0x0E8A9A); break;
    case DetailTone::success: foreground = QColor(0x2E8B57); break;
    case DetailTone::warning: foreground = QColor(0xC77A12); break;
    case DetailTone::danger: foreground = colors.error; break;
    }
    QColor background = foreground;
    background.setAlphaF(colors.dark ? 0.28f : 0.14f);
    return {background, foreground};
}

// ---- icon badge

DetailIconBadge::DetailIconBadge(const QString& icon, DetailTone tone, int size, QWidget* parent)
    : QWidget(parent), _icon(icon), _tone(tone), _size(size)
{
    setFixedSize(size, size);
    // Lets presses through to the widget beneath, so a tap on the badge in a section header still
    // toggles the section.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void DetailIconBadge::setTone(DetailTone tone)
{
    _tone = tone;
    update();
}

void DetailIconBadge::paintEvent(QPaintEvent*)
{
    const DetailToneColors tone = detailToneColors(_tone, TiskrelTheme::colors(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawEllipse(QRectF(rect()));
    drawMaterialGlyph(painter, rect(), materialCodepoint(_icon), _size / 2, tone.foreground);
}

// ---- section

// The header row of a section; taps (and Space/Enter) toggle a collapsible one.
class DetailSectionHeader : public QWidget {
public:
    DetailSectionHeader(DetailSection* section, QWidget* parent) : QWidget(parent), _section(section)
    {
        if (section->isCollapsible()) {
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::StrongFocus);
        }
    }
    // From 0 (closed) to 1 (open), written by the section's constructor and its animation. It
    // stays 0 on a section that cannot collapse, which then paints no fill.
    qreal fill = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (fill <= 0)
            return;
        QColor color = TiskrelTheme::colors(this).surfaceContainerHigh;
        color.setAlphaF(float(0.55 * fill));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Rounded at the top like the card, square where the content starts.
        QPainterPath path;
        // The two shapes overlap in the lower half; under the default odd-even rule that overlap
        // would stay unpainted.
        path.setFillRule(Qt::WindingFill);
        const QRectF r = QRectF(rect());
        path.addRoundedRect(r, 17, 17);
        path.addRect(r.adjusted(0, r.height() / 2, 0, 0));
        painter.fillPath(path, color);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release has to land inside the header, so dragging off it before letting go cancels
        // the tap.
        if (_section->isCollapsible() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _section->toggle();
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (_section->isCollapsible() && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            _section->toggle();
            // Without the base call the key event stays accepted and does not travel on to a
            // parent, where Enter could set off something else.
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    DetailSection* _section;
};

// _collapsible and _open are set before the body runs, since the header's constructor already asks
// isCollapsible(). _apply() comes last because it needs _content and, when collapsible, _expand.
DetailSection::DetailSection(const QString& title, const QString& icon, QWidget* child, DetailTone tone, QWidget* trailing,
                             bool collapsible, bool initiallyOpen, DetailSectionMargins contentMargin, QWidget* parent)
    : QWidget(parent), _collapsible(collapsible), _open(initiallyOpen), _child(child)
{
    auto* outer = new QVBoxLayout(this);
    // The gap beneath a card comes from here, as columnOf() stacks its children without spacing.
    outer->setContentsMargins(0, 0, 0, 12);
    _card = new QFrame(this);
    TiskrelTheme::setRole(_card, QStringLiteral("detailSection"));
    outer->addWidget(_card);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new DetailSectionHeader(this, _card);
    _header = header;
    _header->setAccessibleName(title);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(15, 12, 15, 12);
    row->setSpacing(12);
    row->addWidget(new DetailIconBadge(icon, tone, 32, _header));
    auto* titleLabel = new TiskrelElidedLabel(title, _header);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    // Keeps a share of the row however wide the trailing element wants to be.
    titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(titleLabel, 1);
    if (trailing)
        row->addWidget(trailing);
    // Both pointers stay null on a fixed section: toggle() returns before it reaches _fill, and
    // _apply() tests _expand.
    if (collapsible) {
        _expand = new TiskrelIconLabel(QString(), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, _header);
        row->addWidget(_expand);
        _fill = new QVariantAnimation(this);
        _fill->setDuration(200);
        connect(_fill, &QVariantAnimation::valueChanged, this, [header](const QVariant& value) {
            header->fill = value.toReal();
            header->update();
        });
        header->fill = _open ? 1 : 0;
    }
    column->addWidget(_header);

    _content = new QWidget(_card);
    auto* content = new QVBoxLayout(_content);
    // The column around already insets by 1, which is taken off here: a left margin of 16 becomes
    // 15 + 1 = 16 from the card's edge, in line with the header's 15 + 1. The top meets the
    // header, not the card's edge, and keeps its full value.
    content->setContentsMargins(contentMargin.left - 1, contentMargin.top, contentMargin.right - 1, contentMargin.bottom - 1);
    if (child)
        content->addWidget(child);
    column->addWidget(_content);
    _apply();
}

QString DetailSection::expandIconName() const
{
    return _expand ? _expand->iconName() : QString();
}

// Changes the state, the fill's target and the content before the signal goes out, so a listener
// finds the section already switched. The content appears or goes at once; the fill alone is
// animated.
void DetailSection::toggle()
{
    if (!_collapsible)
        return;
    _open = !_open;
    _fill->stop();
    // Starts from the fill as drawn now: reversed at 0.4 while opening, it runs from 0.4 back to 0
    // without a jump.
    _fill->setStartValue(static_cast<DetailSectionHeader*>(_header)->fill);
    _fill->setEndValue(_open ? 1.0 : 0.0);
    _fill->start();
    _apply();
    emit toggled(_open);
}

void DetailSection::_apply()
{
    // A fixed section shows its content even when built with initiallyOpen false.
    const bool shown = !_collapsible || _open;
    _content->setVisible(shown);
    if (_expand)
        _expand->setIconName(_open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    if (_collapsible)
        _header->setAccessibleDescription(_open ? QStringLiteral("Ouvert") : QStringLiteral("Fermé"));
}

// ---- stat tile and row

DetailStatTile::DetailStatTile(const QString& icon, const QString& label, const QString& value, DetailTone tone, bool emphasised,
                               QWidget* parent)
    : QFrame(parent)
{
    TiskrelTheme::setRole(this, QStringLiteral("statTile"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new DetailIconBadge(icon, tone, 38, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* labelText = new TiskrelElidedLabel(label, this);
    labelText->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    labelText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    TiskrelTheme::setTextRole(labelText, QStringLiteral("secondary"));
    _label = labelText;
    _value = new TiskrelElidedLabel(value, this);
    _value->setFont(TiskrelTheme::font(emphasised ? TiskrelTextStyle::titleLarge : TiskrelTextStyle::titleMedium, 800));
    _value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(labelText);
    texts->addWidget(_value);
    row->addLayout(texts, 1);
}

// The texts stand one above the other, so the wider one counts and not their sum: 60 and 90 add
// 90. DetailStatRow reads this hint to decide how many columns fit.
QSize DetailStatTile::sizeHint() const
{
    // The layout counts the texts as nothing wide (they cut themselves): add what they need whole.
    QSize hint = QFrame::sizeHint();
    hint.rwidth() += std::max(_label->sizeHint().width(), _value->sizeHint().width());
    return hint;
}

// n columns take n * minimum + (n - 1) * gap pixels, hence the gap added on both sides of the
// division. At 600 wide with a minimum of 190, 610 / 200 gives 3 (590 used); at 589 it gives 2. No
// tiles returns early, as std::clamp needs an upper bound not below its lower one.
int DetailStatRow::columnsFor(int width, int tileCount, int minTileWidth)
{
    if (tileCount <= 0)
        return 1;
    // Each column holds a tile of the minimum width and the gap before the next.
    return std::clamp((width + kGap) / (std::max(1, minTileWidth) + kGap), 1, tileCount);
}

// At 600 wide, three columns get (600 - 20) / 3 = 193 each; a tile that needs 250 brings them down
// to two of 295. The loop ends at one column, where a still wider tile has its texts cut.
int DetailStatRow::columnsFitting(int width, int tileCount, int minTileWidth, int widestTile)
{
    int columns = columnsFor(width, tileCount, minTileWidth);
    while (columns > 1 && (width - kGap * (columns - 1)) / columns < widestTile)
        --columns;
    return columns;
}

DetailStatRow::DetailStatRow(const QList<QWidget*>& tiles, int minTileWidth, QWidget* parent) : QWidget(parent)
{
    // The rule measures the tiles each time it is asked, so a changed value text counts from the
    // next call on.
    _layout = new TiskrelColumnsLayout(
        [this, minTileWidth](int width, int count) { return columnsFitting(width, count, minTileWidth, _widestTile()); }, kGap, kGap,
        this);
    for (QWidget* tile : tiles)
        if (tile)
            _layout->addWidget(tile);
}

// Asks isHidden() and not isVisible(): tiles whose page is not on screen yet still count, while
// one hidden on purpose drops out of the measure.
int DetailStatRow::_widestTile() const
{
    int widest = 0;
    for (int i = 0; i < _layout->count(); ++i)
        if (QWidget* tile = _layout->itemAt(i)->widget(); tile && !tile->isHidden())
            widest = std::max(widest, tile->sizeHint().width());
    return widest;
}

int DetailStatRow::columnsAt(int width) const
{
    return _layout->columnsAt(width);
}

// ---- info grid

int DetailInfoGrid::columnsFor(int width, std::optional<int> columns)
{
    // A given count wins over the width, and is raised to 1 when zero or negative.
    if (columns)
        return std::max(1, *columns);
    return width >= kTwoColumnsFrom ? 2 : 1;
}

DetailInfoGrid::DetailInfoGrid(const QList<QPair<QString, QString>>& entries, std::optional<int> columns, QWidget* parent)
    : QWidget(parent)
{
    _layout = new TiskrelColumnsLayout([columns](int width, int) { return columnsFor(width, columns); }, 16, 10, this);
    for (const auto& [label, value] : entries) {
        // White space alone is blank too. A skipped entry leaves no hole in the grid and is not
        // counted in _count; a kept value is shown untrimmed.
        if (value.trimmed().isEmpty())
            continue;
        auto* entry = new QWidget(this);
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* labelText = new QLabel(label, entry);
        // Set on both labels, since QLabel by default guesses the format and would read a text
        // holding tags as rich text.
        labelText->setTextFormat(Qt::PlainText);
        labelText->setWordWrap(true);
        labelText->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
        TiskrelTheme::setTextRole(labelText, QStringLiteral("secondary"));
        auto* valueText = new QLabel(value, entry);
        valueText->setTextFormat(Qt::PlainText);
        valueText->setWordWrap(true);
        valueText->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600));
        valueText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(labelText);
        column->addWidget(valueText);
        _layout->addWidget(entry);
        ++_count;
    }
}

int DetailInfoGrid::columnsAt(int width) const
{
    return _layout->columnsAt(width);
}

// ---- columns

namespace {

// Two column widgets beside each other from a width on, else stacked.
class ColumnsLayout : public QLayout {
public:
    ColumnsLayout(QWidget* parent, int breakpoint, int sideWidth) : QLayout(parent), _breakpoint(breakpoint), _sideWidth(sideWidth)
    {
        // _arrange() uses the whole rectangle and takes no margins off, so they must stay zero.
        setContentsMargins(0, 0, 0, 0);
    }
    ~ColumnsLayout() override { qDeleteAll(_items); }
    void addItem(QLayoutItem* item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override { return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the arithmetic that setGeometry() applies, so the height asked for matches the
    // height used.
    int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        int w = 0;
        for (QLayoutItem* item : _items)
            w = std::max(w, item->sizeHint().width());
        return {w, heightForWidth(w)};
    }
    QSize minimumSize() const override
    {
        int w = 0;
        for (QLayoutItem* item : _items)
            w = std::max(w, item->minimumSize().width());
        return {w, 0};
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        _arrange(rect, true);
    }
    bool beside(int width) const { return width >= _breakpoint; }

private:
    // Returns the height needed and, with apply, places the items too. Item 0 is main and item 1
    // side, so the order of the addWidget() calls matters. At 1000 wide with a side of 360, main
    // gets 1000 - 376 = 624 and the side starts 640 from the left.
    int _arrange(const QRect& rect, bool apply) const
    {
        if (_items.size() < 2)
            return 0;
        QLayoutItem* main = _items[0];
        QLayoutItem* side = _items[1];
        // A hidden side widget makes its item empty; it then takes neither room nor the gap of 16.
        const bool sideShown = !side->isEmpty();
        if (beside(rect.width())) {
            const int mainWidth = std::max(0, rect.width() - (sideShown ? _sideWidth + 16 : 0));
            const int mainHeight = tiskrelItemHeight(main, mainWidth);
            const int sideHeight = sideShown ? tiskrelItemHeight(side, _sideWidth) : 0;
            if (apply) {
                main->setGeometry(QRect(rect.left(), rect.top(), mainWidth, mainHeight));
                if (sideShown)
                    side->setGeometry(QRect(rect.left() + mainWidth + 16, rect.top(), _sideWidth, sideHeight));
            }
            return std::max(mainHeight, sideHeight);
        }
        const int mainHeight = tiskrelItemHeight(main, rect.width());
        const int sideHeight = sideShown ? tiskrelItemHeight(side, rect.width()) : 0;
        if (apply) {
            main->setGeometry(QRect(rect.left(), rect.top(), rect.width(), mainHeight));
            if (sideShown)
                side->setGeometry(QRect(rect.left(), rect.top() + mainHeight + 16, rect.width(), sideHeight));
        }
        return mainHeight + (sideShown ? 16 + sideHeight : 0);
    }

    QList<QLayoutItem*> _items;
    int _breakpoint;
    int _sideWidth;
};

QWidget* columnOf(const QList<QWidget*>& children, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* child : children)
        if (child)
            layout->addWidget(child);
    return column;
}

} // namespace

DetailColumns::DetailColumns(const QList<QWidget*>& mainChildren, const QList<QWidget*>& sideChildren, int breakpoint, int sideWidth,
                             QWidget* parent)
    : QWidget(parent), _breakpoint(breakpoint)
{
    _main = columnOf(mainChildren, this);
    _side = columnOf(sideChildren, this);
    // Hidden when given no children, which lets main take the whole width in ColumnsLayout.
    _side->setVisible(!sideChildren.isEmpty());
    auto* layout = new ColumnsLayout(this, breakpoint, sideWidth);
    layout->addWidget(_main);
    layout->addWidget(_side);
}

// The same test as ColumnsLayout::beside(), and the two must stay alike. It judges the width
// alone, so it is true from the breakpoint on even when the side column is hidden.
bool DetailColumns::isSideBySide() const
{
    return width() >= _breakpoint;
}
