/*
 * Draws the navigation of a settings page around one replaceable child. A choice in the tabs, the
 * picker or the sidebar goes through _select, which asks the content slot whether the child may go
 * and then calls the owner's callback. The owner is expected to answer with setSelectedIndex,
 * which marks the section in all three controls, and setChild, which swaps the content. The
 * sidebar list is rebuilt from the stored sections, groups, query and selection when one of them
 * changes, while _applyWidth decides which navigation shows.
 */
#include "core/settings_kit/settings_workspace.h"

#include "core/ui/content_slot.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/section_tabs.h"
#include "core/ui/theme.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString settingsWorkspaceCss(const QColor& color) { return color.name(QColor::HexArgb); }

// Keeps a tool button at the right end inside a line edit.
class SettingsTrailingPlacer : public QObject {
public:
    // The field is the parent, so the placer goes with it. The button has to be a child of the
    // field too, since place() moves it in the field's coordinates.
    SettingsTrailingPlacer(QLineEdit* field, QToolButton* button) : QObject(field), _field(field), _button(button)
    {
        field->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A resize event arrives with the new geometry already set, so place() can read the
        // field's size before the field handles the event.
        if (watched == _field && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            place();
        return false;
    }

    void place()
    {
        // Ends 8 pixels before the right edge, centred in height: a 24 by 24 button in a 200 by 40
        // field goes to (168, 8).
        const QSize size = _button->sizeHint();
        _button->move(_field->width() - size.width() - 8, (_field->height() - size.height()) / 2);
    }

private:
    QLineEdit* _field;
    QToolButton* _button;
};

} // namespace


// The selection is fixed for the row's life: _redrawList builds new rows to show another one.
SettingsSidebarRow::SettingsSidebarRow(const TiskrelSectionTab& tab, bool selected, QWidget* parent)
    : QAbstractButton(parent), _tab(tab), _selected(selected)
{
    setText(tab.label);
    setAccessibleName(tab.label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Repaints the row when the pointer enters or leaves, which the underMouse() fill in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
}

QSize SettingsSidebarRow::sizeHint() const { return {200, 42}; }

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0, 1, 0, -1);
    if (_selected || underMouse()) {
        QColor fill = _selected ? c.primaryContainer : c.surfaceContainerHigh;
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        painter.fillPath(path, fill);
    }
    const QColor ink = _selected ? c.onPrimaryContainer : c.onSurface;
    const QString icon = _selected && !_tab.selectedIcon.isEmpty() ? _tab.selectedIcon : _tab.icon;
    int x = 12;
    if (!icon.isEmpty()) {
        const QPixmap glyph = materialPixmap(icon, 20, _selected ? c.onPrimaryContainer : c.primary, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - 20) / 2.0), glyph);
        x += 20 + 12;
    }
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, _selected ? 600 : QFont::Normal);
    painter.setFont(font);
    painter.setPen(ink);
    // The label starts at 12, or at 12 + 20 + 12 = 44 after an icon. In a 200-wide row with an
    // icon it gets 200 - 44 - 10 = 146, and a longer one ends in an ellipsis.
    const QRect textBox(x, 0, width() - x - 10, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font).elidedText(_tab.label, Qt::ElideRight, textBox.width()));
}

// The tabs and the picker take grid rows 0 and 1 across both columns; the sidebar and the content
// slot share row 2. Sidebar and picker are both built whatever the width, so a resize only shows
// or hides them.
SettingsWorkspace::SettingsWorkspace(QString title, SettingsGroups groups, QList<TiskrelSectionTab> sections, int selectedIndex,
                                     std::function<void(int)> onSelected, QWidget* child, QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _groups(std::move(groups)),
      _sections(std::move(sections)),
      _selected(selectedIndex),
      _onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("settings-workspace"));
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(0);

    // Published to the shell's dock; on the page itself it takes no room.
    _tabs = new TiskrelSectionTabs(_sections, _selected, [this](int index) { _select(index); }, this);
    _tabs->setFixedHeight(0);
    _grid->addWidget(_tabs, 0, 0, 1, 2);

    _pickerHolder = new QWidget(this);
    auto* pickerColumn = new QVBoxLayout(_pickerHolder);
    pickerColumn->setContentsMargins(20, 12, 20, 16);
    _picker = new SettingsSectionPicker(_groups, _sections, _selected, [this](int index) { _select(index); }, _pickerHolder);
    pickerColumn->addWidget(_picker);
    _grid->addWidget(_pickerHolder, 1, 0, 1, 2);

    _sidebarHolder = new QWidget(this);
    // The holder includes the 20-pixel left margin, 270 in all, so the sidebar keeps its full 250.
    _sidebarHolder->setFixedWidth(20 + kSidebarWidth);
    auto* sidebarColumn = new QVBoxLayout(_sidebarHolder);
    sidebarColumn->setContentsMargins(20, 12, 0, 20);
    _sidebar = new QFrame(_sidebarHolder);
    _sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    // Its search only looks for a section.
    TiskrelLeaveGuard::optOut(_sidebar);
    _sidebar->setFixedWidth(kSidebarWidth);
    sidebarColumn->addWidget(_sidebar);
    auto* inside = new QVBoxLayout(_sidebar);
    inside->setContentsMargins(12, 14, 12, 12);
    inside->setSpacing(10);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(new TiskrelIconLabel(QStringLiteral("tune"), 20, [](const TiskrelColors& c) { return c.primary; }, _sidebar));
    auto* titleLabel = new QLabel(_title, _sidebar);
    titleLabel->setObjectName(QStringLiteral("settings-sidebar-title"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    heading->addWidget(titleLabel, 1);
    inside->addLayout(heading);

    _search = new QLineEdit(_sidebar);
    _search->setObjectName(QStringLiteral("settings-sidebar-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher une rubrique"));
    _search->setClearButtonEnabled(false);
    // Narrow padding at the sides: the hint fits the 250-wide sidebar.
    _search->setStyleSheet(QStringLiteral("QLineEdit { padding: 11px 4px; } QLineEdit:focus { padding: 10px 3px; }"));
    auto* searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    _clear = new QToolButton(_search);
    _clear->setObjectName(QStringLiteral("settings-sidebar-clear"));
    _clear->setToolTip(QStringLiteral("Effacer la recherche"));
    _clear->setAccessibleName(QStringLiteral("Effacer la recherche"));
    _clear->setCursor(Qt::PointingHandCursor);
    _clear->setAutoRaise(true);
    _clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    _clear->hide();
    new SettingsTrailingPlacer(_search, _clear);
    // clear() already reaches _setQuery through textChanged; the direct call then finds the same
    // query and returns.
    connect(_clear, &QToolButton::clicked, this, [this] {
        _search->clear();
        _setQuery(QString());
    });
    connect(_search, &QLineEdit::textChanged, this, &SettingsWorkspace::_setQuery);
    inside->addWidget(_search);

    auto* scroll = new QScrollArea(_sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget();
    _list->setObjectName(QStringLiteral("settings-sidebar-list"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(2);
    scroll->setWidget(_list);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    inside->addWidget(scroll, 1);
    _grid->addWidget(_sidebarHolder, 2, 0);

    TiskrelTheme::keepFresh(this, [this, searchIcon] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        // The selector names the object because children inherit the sheet and QLabel is a QFrame
        // too: without the name the title would get the border as well.
        const QString sheet = QStringLiteral("QFrame#settings-sidebar { background-color: %1; border: 1px solid %2; border-radius: 14px; }")
                                  .arg(settingsWorkspaceCss(c.surface), settingsWorkspaceCss(c.outlineVariant));
        if (_sidebar->styleSheet() != sheet)
            _sidebar->setStyleSheet(sheet);
        searchIcon->setIcon(materialIcon(QStringLiteral("search"), 20, c.onSurfaceVariant));
        _clear->setIcon(materialIcon(QStringLiteral("clear"), 18, c.onSurfaceVariant));
    });

    _grid->setRowStretch(2, 1);
    _grid->setColumnStretch(1, 1);
    _slot = new TiskrelContentSlot(this);
    _slot->setObjectName(QStringLiteral("settings-workspace-child"));
    _grid->addWidget(_slot, 2, 1);
    _slot->replace([child] { return child; });
    _redrawList();
    _applyWidth(width());
}

QWidget* SettingsWorkspace::sidebar() const { return _sidebar; }

// The selected index and the typed query are kept, so an owner whose indexes moved calls
// setSelectedIndex as well. The data is stored before the redraw that reads it, and _applyWidth
// follows because an empty list hides the navigation.
void SettingsWorkspace::setSections(SettingsGroups groups, QList<TiskrelSectionTab> sections)
{
    _groups = std::move(groups);
    _sections = std::move(sections);
    _tabs->setTabs(_sections);
    _picker->setSections(_groups, _sections);
    _redrawList();
    _applyWidth(width());
}

void SettingsWorkspace::setSelectedIndex(int index)
{
    if (index == _selected)
        return;
    _selected = index;
    _tabs->setSelectedIndex(index);
    _picker->setSelectedIndex(index);
    _redrawList();
}

QWidget* SettingsWorkspace::child() const { return _slot->part(); }

bool SettingsWorkspace::setChild(std::function<QWidget*()> make, std::function<void()> then)
{
    // The slot may call back much later, after the user's answer, when the workspace may be gone;
    // hence a QPointer instead of a bare this.
    QPointer<SettingsWorkspace> self(this);
    return _slot->replace(std::move(make), [self, then] {
        if (!self)
            return;
        self->_applyWidth(self->width());
        if (then)
            then();
    });
}

// When refused, the retry comes back here with the same index. Nothing is marked at this point:
// _selected changes only when the owner calls setSelectedIndex.
void SettingsWorkspace::_select(int index)
{
    // The section shown goes only once its typed work agreed to go.
    QPointer<SettingsWorkspace> self(this);
    if (!_onSelected || !_slot->mayReplace([self, index] {
            if (self)
                self->_select(index);
        }))
        return;
    // Copied to the stack because the callback may lead the owner to delete this workspace, and a
    // std::function must outlive its own call.
    const std::function<void(int)> onSelected = _onSelected;
    onSelected(index);
}

// Lower case comes first because the table holds only lower-case letters: " Équipe " becomes
// "équipe", then "equipe". Query and section text both pass through here, so they match whatever
// their accents.
QString SettingsWorkspace::_normalize(const QString& text)
{
    QString normalized = text.trimmed().toLower();
    static const QList<std::pair<QString, QChar>> kFolds{
        {QStringLiteral("àâä"), QLatin1Char('a')}, {QStringLiteral("éèêë"), QLatin1Char('e')}, {QStringLiteral("îï"), QLatin1Char('i')},
        {QStringLiteral("ôö"), QLatin1Char('o')},  {QStringLiteral("ùûü"), QLatin1Char('u')},  {QStringLiteral("ç"), QLatin1Char('c')},
    };
    for (QChar& character : normalized)
        for (const auto& [accented, plain] : kFolds)
            if (accented.contains(character))
                character = plain;
    return normalized;
}

// With keys 0 and 3, index 2 falls under key 0 and index 3 under key 3. Negative keys are skipped,
// and an index below the first key gives nullopt.
std::optional<QString> SettingsWorkspace::_group(const SettingsGroups& groups, int index)
{
    std::optional<QString> heading;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it)
        if (it.key() >= 0 && it.key() <= index)
            heading = it.value(); // keys ascend: the last one wins
    return heading;
}

// The heading is searched with the label, so a query found in a heading lists its whole group:
// "Équipe" under "Société" gives "equipe societe", which "soc" finds. With nothing typed, each
// section matches.
QList<int> SettingsWorkspace::matchingSections() const
{
    QList<int> found;
    for (int i = 0; i < _sections.size(); ++i) {
        const QString haystack = _normalize(_sections[i].label + QLatin1Char(' ') + _group(_groups, i).value_or(QString()));
        if (haystack.contains(_query))
            found.append(i);
    }
    return found;
}

void SettingsWorkspace::_setQuery(const QString& text)
{
    const QString query = _normalize(text);
    // Follows the raw text, not the normalized one: a single space shows the button though the
    // query stays empty.
    _clear->setVisible(!text.isEmpty());
    // Room for the clear button only while it shows.
    _search->setTextMargins(0, 0, text.isEmpty() ? 0 : 26, 0);
    // Typing that changes only case, accents or outer spaces gives the same query and keeps the
    // rows.
    if (query == _query)
        return;
    _query = query;
    _redrawList();
}

void SettingsWorkspace::_redrawList()
{
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // This may be the row whose click led here through _select and the owner, so it is
            // hidden now and deleted only once control is back in the event loop.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the item, and deleting it leaves its widget alone. Spacings and the
        // stretch have no widget and end here.
        delete item;
    }
    const QList<int> matches = matchingSections();
    if (matches.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Aucune rubrique trouvée."), _list);
        none->setObjectName(QStringLiteral("settings-sidebar-none"));
        none->setTextFormat(Qt::PlainText);
        none->setWordWrap(true);
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        _listLayout->addWidget(none);
    }
    // Matches neither a group key nor the -1 that stands for no group.
    int previousKey = -2;
    for (int n = 0; n < matches.size(); ++n) {
        const int index = matches[n];
        const std::optional<QString> group = _group(_groups, index);
        // The key of the group tells two headings of the same text apart.
        int key = -1;
        for (auto it = _groups.constBegin(); it != _groups.constEnd(); ++it)
            if (it.key() >= 0 && it.key() <= index)
                key = it.key();
        // With groups at 0 and 3 and matches 1, 2 and 4, a heading comes before 1, none before 2,
        // and a divider with a heading before 4. A group with no match leaves no heading.
        if (group && (n == 0 || key != previousKey)) {
            if (n > 0) {
                auto* divider = new QFrame(_list);
                divider->setObjectName(QStringLiteral("settings-sidebar-divider"));
                divider->setFixedHeight(1);
                TiskrelTheme::keepFresh(divider, [divider] {
                    divider->setStyleSheet(QStringLiteral("background-color: %1;")
                                               .arg(settingsWorkspaceCss(TiskrelTheme::colors(divider).outlineVariant)));
                });
                _listLayout->addSpacing(6);
                _listLayout->addWidget(divider);
                _listLayout->addSpacing(4);
            }
            auto* heading = new QLabel(*group, _list);
            heading->setObjectName(QStringLiteral("settings-sidebar-heading"));
            heading->setTextFormat(Qt::PlainText);
            heading->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, 700));
            heading->setContentsMargins(12, 6, 0, 2);
            TiskrelTheme::setTextRole(heading, QStringLiteral("secondary"));
            _listLayout->addWidget(heading);
        }
        previousKey = key;
        auto* row = new SettingsSidebarRow(_sections[index], index == _selected, _list);
        row->setObjectName(QStringLiteral("settings-sidebar-row-%1").arg(index));
        // index is the place in _sections, not in the filtered list: if only section 4 matches,
        // the first row still selects 4.
        connect(row, &QAbstractButton::clicked, this, [this, index] { _select(index); });
        _listLayout->addWidget(row);
    }
    _listLayout->addStretch(1);
}

// At 849 the picker shows, at 850 the sidebar. _wide follows the width even without sections, when
// all navigation is hidden and the child stands alone.
void SettingsWorkspace::_applyWidth(int width)
{
    const bool any = !_sections.isEmpty();
    _wide = width >= kWideFrom;
    _tabs->setVisible(any);
    _sidebarHolder->setVisible(any && _wide);
    _pickerHolder->setVisible(any && !_wide);
}

void SettingsWorkspace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _applyWidth(event->size().width());
}
