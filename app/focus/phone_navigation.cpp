/*
 * Builds the phone navigation: an overlay sheet at the bottom of a window, the menu and the action
 * list shown in it, the dock, and the bar with the page's main action. The dock, bar and action
 * list rebuild themselves when the shell signals a change. A menu choice leaves through
 * FocusBottomSheet::close, which stores it in shared state and wakes the waiter, and
 * focusOpenPhoneMenu then acts on it. One split of the header's actions decides what the bar shows
 * and what the action list holds, so the two stay in step.
 */
#include "focus/phone_navigation.h"

#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "focus/focus_home_page.h"
#include "focus/focus_search_field.h"
#include "focus/focus_space.h"
#include "focus/focus_task_hub.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The sheet's frame: canvas with rounded top corners around a vertical scroller.
class SheetFrame : public QWidget {
public:
    // The scroll area owns inner once it is set. _inner is kept to ask for its height, because
    // QScrollArea does not pass on the height its content needs for a given width.
    SheetFrame(QWidget* inner, QWidget* parent) : QWidget(parent), _inner(inner)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        _scroll = new QScrollArea(this);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->setWidget(inner);
        focusSeeThroughScrollArea(_scroll);
        layout->addWidget(_scroll);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return _inner->hasHeightForWidth() ? _inner->heightForWidth(width) : _inner->sizeHint().height();
    }
    // A scroll bar only when the content is higher than the room it has:
    // a bar that narrows the content would change its height.
    void setScrollable(bool scrollable)
    {
        _scroll->setVerticalScrollBarPolicy(scrollable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor canvas = FocusPalette::of(this).canvas;
        const QRectF r = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(canvas);
        painter.drawRoundedRect(r, 18, 18);
        // The rounded rectangle rounds the bottom corners too. Filling everything below the first
        // 18 pixels squares them again, so the sheet meets the window's lower edge without gaps.
        painter.fillRect(QRectF(r.left(), r.top() + 18, r.width(), r.height() - 18), canvas);
    }

private:
    QWidget* _inner;
    QScrollArea* _scroll;
};

// A column whose height follows its width (for the sheets).
class HeightColumn : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        // QWidget would answer -1 when the layout has no height for width. The size hint stands
        // in, so that a sheet always gets a usable height, and a column without a layout counts as
        // empty.
        return layout() ? (layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->sizeHint().height())
                        : 0;
    }
};

// A one-pixel line in the middle of its height, the rest being space around it: a height of 25
// puts the line at y = 12, with 12 empty pixels on each side.
class Divider : public QWidget {
public:
    explicit Divider(int height, QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() / 2, width(), 1), FocusPalette::of(this).line);
    }
};

} // namespace

// ------------------------------------------------------------ bottom sheet

FocusBottomSheet::FocusBottomSheet(QWidget* window) : QWidget(window), _state(std::make_shared<FocusRouteState>())
{
    setObjectName(QStringLiteral("focus-sheet-route"));
    // Mouse events that the sheet leaves unhandled stop here instead of reaching the window it
    // covers.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    // No layout of the window manages the sheet, so it watches the window to follow its size.
    window->installEventFilter(this);
}

// Covers a sheet destroyed along with its window: whoever waits on it is still woken, with an
// empty value. After a normal close this call returns at once.
FocusBottomSheet::~FocusBottomSheet() { close(); }

// Returns null without a context, or when the sheet is gone by the time the builder returns. A
// builder that gives no widget still leaves an open sheet: only the barrier shows, and a press
// anywhere closes it.
FocusBottomSheet* FocusBottomSheet::open(QWidget* context, Builder builder)
{
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    auto* sheet = new FocusBottomSheet(window);
    FocusPalette::theme(TiskrelTheme::colors()).applyTo(sheet);
    QPointer<FocusBottomSheet> guard(sheet);
    // The sheet belongs to the window, not to the context, so it would otherwise stay open after
    // the widget it was opened for has gone.
    connect(context, &QObject::destroyed, sheet, [guard] {
        if (guard)
            guard->close();
    });
    QWidget* inner = builder ? builder(sheet) : nullptr;
    if (!guard)
        return nullptr;
    // The frame reparents the built widget, so only from here on can FocusBottomSheet::of find the
    // sheet from inside the content. Code that runs while the builder works finds none.
    if (inner)
        sheet->_content = new SheetFrame(inner, sheet);
    sheet->setGeometry(window->rect());
    sheet->show();
    // Placed once shown: hidden children count for nothing in the layouts.
    sheet->_place();
    sheet->raise();
    // Without the focus, Escape would go to the widget behind and never reach keyPressEvent.
    sheet->setFocus(Qt::PopupFocusReason);
    return sheet;
}

// Climbs from the widget itself through its parents to the nearest sheet, or gives null when the
// widget is not in one.
FocusBottomSheet* FocusBottomSheet::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* sheet = qobject_cast<const FocusBottomSheet*>(w))
            return const_cast<FocusBottomSheet*>(sheet);
    return nullptr;
}

void FocusBottomSheet::close(std::any value)
{
    // The first close wins. A later one, from the destructor or a second queued release, must
    // neither replace the value nor wake the waiter again.
    if (_state->done)
        return;
    _state->done = true;
    _state->value = std::move(value);
    // The value is stored before the waiter is woken. The wake-up is queued so that the coroutine
    // runs after the click or key handler that closed the sheet has unwound, and it is queued on
    // the application because the sheet may be deleted first.
    if (std::coroutine_handle<> waiter = std::exchange(_state->waiter, {}))
        QMetaObject::invokeMethod(qApp, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    // Deletion is deferred because close is often called from an event handler of the sheet or of
    // a child, which still has to return.
    deleteLater();
}

QRect FocusBottomSheet::contentGeometry() const
{
    if (!_content)
        return {};
    const int w = width();
    // Content takes the height it asks for, up to the whole window, and is set against the bottom.
    // In a 400 by 800 window, content 300 high gets y = 500, while content 1000 high gets y = 0
    // and height 800.
    const int h = std::min(height(), _content->heightForWidth(w));
    return {0, height() - h, w, h};
}

void FocusBottomSheet::_place()
{
    if (!_content)
        return;
    // The layouts may still hold the sizes of when their widgets were hidden.
    for (QLayout* layout : _content->findChildren<QLayout*>())
        layout->invalidate();
    // SheetFrame has no Q_OBJECT, so only dynamic_cast can recognise it. The scroll bar is decided
    // before the geometry is set, from the height wanted and not from the height granted.
    if (auto* frame = dynamic_cast<SheetFrame*>(_content.data()))
        frame->setScrollable(frame->heightForWidth(width()) > height());
    _content->setGeometry(contentGeometry());
}

bool FocusBottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The sheet covers the window exactly, so a resize changes both its own size and the width its
    // content is measured with.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _place();
        raise();
    }
    // The base filter returns false, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void FocusBottomSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FocusRoute::kBarrier);
}

void FocusBottomSheet::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // A press that no widget in the content accepted travels up to here. It lies within the
    // content and must not dismiss the sheet; only a press on the barrier does.
    if (_content && _content->geometry().contains(event->position().toPoint()))
        return;
    close();
}

void FocusBottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closes with an empty value, as a press on the barrier does, so the opener sees no
        // choice.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ------------------------------------------------------------------- menu

FocusPhoneMenu::FocusPhoneMenu(const std::optional<FocusFamily>& family, const QList<FocusModule>& entries,
                               const QList<FocusFamily>& families,
                               std::function<std::optional<QColor>(const QString&)> colorOf, FocusModuleTest isActive,
                               QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("focus-phone-menu"));
    const FocusPalette& p = FocusPalette::standard();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 18, 12, 18);
    column->setSpacing(0);
    // Without a family, or when the family has no entries, the title, the first grid and the
    // divider are all left out and the menu starts with the families.
    if (family && !entries.isEmpty()) {
        QLabel* title = focusPlainLabel(family->label, p.ink, 16, QFont::DemiBold, this);
        title->setContentsMargins(6, 0, 6, 8);
        column->addWidget(title);
        const std::optional<QColor> color = colorOf ? colorOf(family->id) : std::nullopt;
        QList<QWidget*> tiles;
        for (const FocusModule& module : entries) {
            auto* tile = new FocusPhoneTile(module.icon, module.label, module.available, isActive && isActive(module), color);
            tile->setObjectName(QStringLiteral("focus-module-") + module.id);
            // An unavailable module still gets its tile, but no click handler, so it can be seen
            // and not chosen.
            if (module.available) {
                FocusPhoneMenuChoice choice;
                choice.kind = FocusPhoneMenuChoice::Kind::module;
                choice.module = module;
                connect(tile, &QAbstractButton::clicked, this, [this, choice] { _choose(choice); });
            }
            tiles << tile;
        }
        _entriesGrid = new FocusPhoneGrid(tiles, this);
        column->addWidget(_entriesGrid);
        column->addWidget(new Divider(25, this));
    }
    // This grid is filled whatever the family is, so the user can change family from any state.
    // The current one is marked by comparing ids.
    QList<QWidget*> tiles;
    for (const FocusFamily& f : families) {
        FocusPhoneMenuChoice choice;
        choice.kind = FocusPhoneMenuChoice::Kind::family;
        choice.family = f;
        auto* tile = new FocusPhoneTile(f.icon, f.label, true, family && family->id == f.id, colorOf ? colorOf(f.id) : std::nullopt);
        tile->setObjectName(QStringLiteral("focus-family-") + f.id);
        connect(tile, &QAbstractButton::clicked, this, [this, choice] { _choose(choice); });
        tiles << tile;
    }
    auto* customize = new FocusPhoneTile(QStringLiteral("tune"), QStringLiteral("Personnaliser"), true, false, p.muted);
    customize->setObjectName(QStringLiteral("focus-customize"));
    // Sends a choice left at its default values: its default kind is the one focusOpenPhoneMenu
    // must receive for this tile.
    connect(customize, &QAbstractButton::clicked, this, [this] { _choose(FocusPhoneMenuChoice{}); });
    tiles << customize;
    _familiesGrid = new FocusPhoneGrid(tiles, this);
    column->addWidget(_familiesGrid);
    column->addStretch(1);
}

// Outside a sheet a choice goes nowhere. Inside one it must be wrapped as exactly
// FocusPhoneMenuChoice, the type that focusOpenPhoneMenu asks for.
void FocusPhoneMenu::_choose(FocusPhoneMenuChoice choice)
{
    if (FocusBottomSheet* sheet = FocusBottomSheet::of(this))
        sheet->close(std::any(std::move(choice)));
}

namespace {

// The returned builder runs when the sheet opens, and reads entries, families and preferences from
// the shell at that moment. If the shell has gone by then, it builds nothing.
FocusBottomSheet::Builder phoneMenuBuilder(QPointer<FocusHomePage> shell, std::optional<FocusFamily> family,
                                           FocusModuleTest isActive)
{
    return [shell, family, isActive](FocusBottomSheet*) -> QWidget* {
        if (!shell)
            return nullptr;
        QList<FocusModule> entries;
        if (family)
            entries = shell->_entriesOf(*family);
        const DockPreferences prefs = shell->dockPreferences();
        // Captures a copy of the preferences, so looking up a colour does not reach back into the
        // shell.
        auto colorOf = [prefs](const QString& id) { return prefs.colorOf(id); };
        auto* menu = new FocusPhoneMenu(family, entries, shell->_families(), colorOf, isActive);
        auto* column = new HeightColumn;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(menu);
        return column;
    };
}

} // namespace

// The family and the test are taken by value, so they stay in the coroutine's frame while the
// sheet is open. The shell is a bare pointer and is guarded instead.
QCoro::Task<void> focusOpenPhoneMenu(FocusHomePage* shell, std::optional<FocusFamily> family, FocusModuleTest isActive)
{
    QPointer<FocusHomePage> guard(shell);
    FocusBottomSheet::Builder builder = phoneMenuBuilder(guard, family, isActive);
    const std::optional<FocusPhoneMenuChoice> choice = co_await showFocusBottomSheet<FocusPhoneMenuChoice>(shell, builder);
    // The shell may have been destroyed during the wait. No choice means that the sheet was
    // dismissed.
    if (!guard || !choice)
        co_return;
    switch (choice->kind) {
    case FocusPhoneMenuChoice::Kind::family:
        guard->_openFamily(choice->family);
        break;
    case FocusPhoneMenuChoice::Kind::module:
        // Launched as a task of its own, so the menu's coroutine ends without waiting for the
        // module to open.
        launch(guard, guard->_openModule(choice->module));
        break;
    case FocusPhoneMenuChoice::Kind::customize:
        focusCustomizeDock(guard);
        break;
    }
}

// -------------------------------------------------------------- phone dock

FocusPhoneDock::FocusPhoneDock(FocusHomePage* shell, QWidget* parent) : QWidget(parent), _shell(shell)
{
    setObjectName(QStringLiteral("focus-dock"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _column = new QVBoxLayout(this);
    // The top pixel is kept free for the line that paintEvent draws there.
    _column->setContentsMargins(0, 1, 0, 0);
    _column->setSpacing(0);
    _sectionStrip = new FocusDockStrip(kStripHeight, this);
    _sectionStrip->hide();
    _column->addWidget(_sectionStrip);
    _row = new QWidget(this);
    _row->setFixedHeight(kRowHeight);
    _rowLayout = new QHBoxLayout(_row);
    _rowLayout->setContentsMargins(0, 0, 0, 0);
    _rowLayout->setSpacing(0);
    // The four cells are made once. refresh only gives them new looks, so a redraw never deletes a
    // cell whose tap is still being handled.
    for (int i = 0; i < 4; ++i) {
        auto* cell = new FocusDockCell(FocusDockCellLook{}, _row);
        _rowLayout->addWidget(cell, 1);
        _cells << cell;
    }
    _column->addWidget(_row);
    if (shell) {
        connect(shell, &FocusHomePage::stateChanged, this, &FocusPhoneDock::refresh);
        connect(shell, &FocusHomePage::activeSlotsChanged, this, &FocusPhoneDock::refresh);
    }
    refresh();
}

// Redraws the whole dock from the shell's present state: the strip of sections if the page has
// any, then either the search field or the four cells. Without a shell it leaves the dock as it
// is.
void FocusPhoneDock::refresh()
{
    if (!_shell)
        return;
    FocusHomePage* shell = _shell;
    const FocusDockModel model = FocusDockModel::of(*shell);
    QPointer<FocusHomePage> guard(shell);
    QPointer<FocusPhoneDock> self(this);

    if (model.sections) {
        const TiskrelValueSlot<TiskrelSectionsSlot>::Value sections = model.sections;
        QList<FocusDockCellLook> cells;
        for (int i = 0; i < sections->tabs.size(); ++i) {
            FocusDockCellLook cell;
            cell.key = QStringLiteral("focus-section-%1").arg(i);
            cell.width = kSectionCellWidth;
            cell.icon = sections->tabs[i].icon;
            cell.label = sections->tabs[i].label;
            cell.active = i == sections->selectedIndex;
            cell.tinted = true;
            // The closure keeps the sections value it was drawn from together with the index, so a
            // tap always means the tab shown even if the page has changed its sections since.
            cell.onTap = [sections, i] {
                if (sections->onSelected)
                    sections->onSelected(i);
            };
            cells << cell;
        }
        _sectionStrip->setCells(cells, true, std::nullopt);
        _sectionStrip->show();
    } else {
        _sectionStrip->hide();
    }

    if (shell->isSearchOpen()) {
        for (FocusDockCell* cell : _cells)
            cell->hide();
        // The field is made once per search. Later refreshes keep it, so what the user has typed
        // is not lost when the shell's state changes.
        if (!_searchField) {
            _searchField = focusDockSearchField(shell, true, _row);
            _rowLayout->addWidget(_searchField, 1);
        }
        _searchField->show();
    } else {
        if (_searchField) {
            _searchField->hide();
            // Deferred, because closing the search may come from an event the field is still
            // handling. Clearing the pointer lets the next search make a new field.
            _searchField->deleteLater();
            _searchField = nullptr;
        }
        QList<FocusCreate> offered;
        if (model.family)
            offered = shell->_createsOf(*model.family);
        // When the current family offers nothing to create, or there is no family, the button
        // falls back on what all families offer, in their order.
        if (offered.isEmpty())
            for (const FocusFamily& family : shell->_families())
                offered += shell->_createsOf(family);
        // True when there is nothing to choose between: a single offer, with or without a current
        // family. Under "ventes" it stays false even for one offer.
        const bool direct = offered.size() == 1 && !(model.family && model.family->id == QStringLiteral("ventes"));

        const FocusDockCellLook tasks = focusTasksCellLook(shell, true, 0);

        const FocusDockCellLook search = focusSearchCellLook(shell, this, 0);

        FocusDockCellLook create;
        create.key = QStringLiteral("focus-create");
        create.width = 0;
        create.icon = QStringLiteral("add");
        create.label = QStringLiteral("Ajouter");
        // With nothing to create the cell stays in its place, muted and without a tap handler, so
        // the other cells do not move.
        create.muted = offered.isEmpty();
        if (!offered.isEmpty())
            create.onTap = [guard, offered, direct] {
                if (guard)
                    launch(guard, guard->_chooseCreate(offered, direct));
            };

        FocusDockCellLook menu;
        menu.key = QStringLiteral("focus-menu");
        menu.width = 0;
        menu.icon = QStringLiteral("menu");
        menu.label = QStringLiteral("Menu");
        const std::optional<FocusFamily> family = model.family;
        const FocusDockModel snapshot = model;
        // The test holds a copy of the model, so the menu marks modules as active according to
        // this refresh and needs nothing from the dock once it is open.
        FocusModuleTest isActive = [snapshot](const FocusModule& module) { return snapshot.isActive(module); };
        menu.onTap = [guard, family, isActive] {
            if (guard)
                launch(guard, focusOpenPhoneMenu(guard, family, isActive));
        };
        menu.onCustomize = [guard] {
            if (guard)
                focusCustomizeDock(guard);
        };

        // The order here is the order on screen: look i goes to cell i. The list must keep as many
        // looks as the constructor makes cells.
        const QList<FocusDockCellLook> looks{tasks, search, create, menu};
        for (int i = 0; i < 4; ++i) {
            _cells[i]->setLook(looks[i]);
            _cells[i]->show();
        }
    }
    // One pixel for the top line, then the row, then the strip when there are sections. The height
    // is fixed, so it has to be set again each time the strip comes or goes.
    setFixedHeight(1 + kRowHeight + (model.sections ? kStripHeight : 0));
}

void FocusPhoneDock::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), p.tile);
    painter.fillRect(QRect(0, 0, width(), 1), p.line);
}

// ---------------------------------------------------------------- actions

namespace {

// An action with its own build function is neither an icon button nor a filled one, whatever its
// other fields say. A filled action without a label counts as an icon.
bool isIconButton(const TiskrelHeaderAction& action) { return !action.build && action.label.isEmpty(); }
bool isFilledButton(const TiskrelHeaderAction& action) { return !action.build && !action.label.isEmpty() && action.filled; }

} // namespace

// Takes the last filled button as the primary action and keeps the rest in their order, including
// earlier filled ones. From icon, filled A, text, filled B it gives B as primary and icon, A, text
// as others.
FocusPhoneActionSplit focusSplitPhoneActions(const QList<TiskrelHeaderAction>& actions)
{
    FocusPhoneActionSplit split;
    // Stays -1 when no action is filled. No index matches that, so every action goes to the
    // others.
    qsizetype primary = -1;
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        if (isFilledButton(actions[i])) {
            primary = i;
            break;
        }
    }
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i == primary)
            split.primary = actions[i];
        else
            split.others << actions[i];
    }
    return split;
}

QWidget* focusPhoneMore(FocusHomePage* shell, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("focus-more"));
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, QStringLiteral("more_horiz"), 22, [](const TiskrelColors& c) { return c.onSurface; });
    button->setToolTip(QStringLiteral("Autres actions"));
    button->setAccessibleName(QStringLiteral("Autres actions"));
    button->setCursor(Qt::PointingHandCursor);
    QPointer<FocusHomePage> guard(shell);
    // The page behind the shell can change while the button lives, so the sheet is built on each
    // click instead of being prepared here.
    QObject::connect(button, &QToolButton::clicked, button, [guard] {
        if (guard)
            focusOpenPhoneActions(guard);
    });
    return button;
}

// A lone icon action fits on the bar as it is. Any other kind is reached through the sheet, even
// when it is the only one.
QWidget* focusPhoneOther(FocusHomePage* shell, const TiskrelHeaderAction& action, QWidget* parent)
{
    if (isIconButton(action))
        return tiskrelMakeHeaderAction(action, parent);
    return focusPhoneMore(shell, parent);
}

// Gives nothing when there is a primary action, since FocusPhoneActionBar then shows the others
// beside it and they would appear twice. Otherwise one action gives one control, and two or more
// share a single more button.
QList<QWidget*> focusPhoneBarActions(FocusHomePage* shell, const QList<TiskrelHeaderAction>& actions, QWidget* parent)
{
    const FocusPhoneActionSplit split = focusSplitPhoneActions(actions);
    if (split.primary || actions.isEmpty())
        return {};
    if (actions.size() == 1)
        return {focusPhoneOther(shell, actions.first(), parent)};
    return {focusPhoneMore(shell, parent)};
}

namespace {

// Null without a shell or an active space; the callers then read it as a page without actions.
TiskrelValueSlot<TiskrelHeaderSlot>::Value activeHeader(const FocusHomePage* shell)
{
    if (!shell || !shell->activeSpace())
        return nullptr;
    return shell->activeSpace()->hostSlots()->header.value();
}

} // namespace

FocusPhoneActionBar::FocusPhoneActionBar(FocusHomePage* shell, QWidget* parent) : QFrame(parent), _shell(shell)
{
    setObjectName(QStringLiteral("focus-phone-actions"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 8, 12, 9);
    _row->setSpacing(6);
    if (shell) {
        connect(shell, &FocusHomePage::activeSlotsChanged, this, &FocusPhoneActionBar::refresh);
        connect(shell, &FocusHomePage::stateChanged, this, &FocusPhoneActionBar::refresh);
    }
    refresh();
}

QSize FocusPhoneActionBar::sizeHint() const
{
    // Without a primary action the bar asks for no room, although its layout still has margins.
    if (!_primary)
        return {0, 0};
    return QFrame::sizeHint();
}

void FocusPhoneActionBar::refresh()
{
    const TiskrelValueSlot<TiskrelHeaderSlot>::Value header = activeHeader(_shell);
    // An unchanged header keeps its controls, as the shell's signals also come for other reasons.
    // _built lets the first call through: with no header both values are null and equal, and the
    // bar would otherwise not be collapsed.
    if (_built && header == _shown)
        return;
    _built = true;
    _shown = header;
    for (QPointer<QWidget>* control : {&_primary, &_other}) {
        if (*control) {
            // The control may be running the press that changed the header.
            (*control)->hide();
            (*control)->deleteLater();
        }
        *control = nullptr;
    }
    const FocusPhoneActionSplit split = focusSplitPhoneActions(header ? header->data.actions : QList<TiskrelHeaderAction>());
    if (!split.primary) {
        // Collapsed as well as hidden. The early return leaves both control pointers null, which
        // sizeHint relies on.
        setFixedHeight(0);
        hide();
        updateGeometry();
        return;
    }
    _primary = tiskrelMakeHeaderAction(*split.primary, this);
    _primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row->addWidget(_primary, 1);
    // With one other action its own icon may stand beside the primary; from two on, they all move
    // into the sheet.
    if (split.others.size() == 1)
        _other = focusPhoneOther(_shell, split.others.first(), this);
    else if (split.others.size() > 1)
        _other = focusPhoneMore(_shell, this);
    if (_other)
        _row->addWidget(_other);
    // Undoes the fixed height of zero, which had set both the minimum and the maximum. Without
    // this the bar would come back with no height.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    show();
    updateGeometry();
}

void FocusPhoneActionBar::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), p.tile);
    // The line runs along the bottom edge, within the larger bottom margin of 9 pixels, where the
    // dock has its line at the top.
    painter.fillRect(QRect(0, height() - 1, width(), 1), p.line);
}

// ------------------------------------------------------------ action sheet

FocusSheetRow::FocusSheetRow(const QString& title, const QIcon& icon, bool enabled, QWidget* parent)
    : QAbstractButton(parent), _icon(icon)
{
    setText(title);
    setAccessibleName(title);
    setEnabled(enabled);
    // Asks Qt to repaint when the pointer enters or leaves, which paintEvent needs to show the
    // hover colour.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(52);
}

void FocusSheetRow::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    if (isEnabled() && (isDown() || underMouse()))
        painter.fillRect(rect(), p.hover);
    int left = 18;
    const QColor ink = isEnabled() ? p.ink : p.muted;
    if (!_icon.isNull()) {
        const QPixmap pixmap = _icon.pixmap(QSize(22, 22), devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(QRect(left, (height() - 22) / 2, 22, 22), pixmap);
        // The text starts after the icon and a gap: 18 + 22 + 16 = 56. On a row 360 wide that
        // leaves 360 - 56 - 18 = 286 for the title, against 324 without an icon.
        left += 22 + 16;
    }
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyLarge);
    painter.setFont(font);
    painter.setPen(ink);
    const QRect area(left, 0, width() - left - 18, height());
    // A title wider than its area is cut with an ellipsis, since the row has a fixed height and
    // cannot wrap.
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font).elidedText(text(), Qt::ElideRight, area.width()));
}

namespace {

// Holds a page's own control in the sheet; a released pointer anywhere on it
// closes the sheet after the control has had its tap.
class SheetElement : public QWidget {
public:
    SheetElement(QWidget* element, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 4, 18, 4);
        row->addWidget(element, 0, Qt::AlignLeft);
        row->addStretch(1);
        // Qt sends a release to the innermost widget under the pointer, so the element's children
        // are watched one by one. Children added later are not.
        watch(this);
        watch(element);
        for (QWidget* child : element->findChildren<QWidget*>())
            watch(child);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            QPointer<QWidget> self(this);
            // The filter sees the release before the control does. Queuing the close lets the
            // control act first; if several watched widgets see the same release, the later closes
            // have no effect.
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (!self)
                        return;
                    if (FocusBottomSheet* sheet = FocusBottomSheet::of(self))
                        sheet->close();
                },
                Qt::QueuedConnection);
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
};

} // namespace

FocusPhoneActionSheet::FocusPhoneActionSheet(FocusHomePage* shell, QWidget* parent) : QWidget(parent), _shell(shell)
{
    setObjectName(QStringLiteral("focus-phone-action-sheet"));
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 14, 0, 14);
    _outer->setSpacing(0);
    if (shell)
        connect(shell, &FocusHomePage::activeSlotsChanged, this, &FocusPhoneActionSheet::refresh);
    refresh();
}

// Runs at construction, when the shell's active slots change and when the active space changes its
// header. Each time it replaces all rows instead of comparing them.
void FocusPhoneActionSheet::refresh()
{
    // Follow the header of whichever space is active now.
    FocusSpace* space = _shell ? _shell->activeSpace() : nullptr;
    QObject* spaceSlots = space ? space->hostSlots() : nullptr;
    // The header connection is moved only when the active space's slots differ, so repeated
    // refreshes do not stack connections and the former space no longer triggers any.
    if (spaceSlots != _watchedSlots) {
        if (_watchedSlots)
            disconnect(_watchedSlots, nullptr, this, nullptr);
        _watchedSlots = spaceSlots;
        if (space)
            connect(space->hostSlots(), &TiskrelHostSlots::headerChanged, this, &FocusPhoneActionSheet::refresh);
    }
    if (_column) {
        // The old column may hold the row whose click led here, so it is deleted later. Hidden, it
        // takes no room in the layout until then.
        _column->hide();
        _column->deleteLater();
    }
    _column = new QWidget(this);
    _rows = new QVBoxLayout(_column);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    const TiskrelValueSlot<TiskrelHeaderSlot>::Value header = activeHeader(_shell);
    const FocusPhoneActionSplit split = focusSplitPhoneActions(header ? header->data.actions : QList<TiskrelHeaderAction>());
    // Only the others are listed, because the primary action has its place on the bar.
    for (const TiskrelHeaderAction& action : split.others)
        _addRows(action);
    _outer->addWidget(_column);
    _column->show();
    updateGeometry();
    // New rows change the height, so the sheet must place its content again. During construction
    // there is no sheet yet, and open does the placing.
    if (FocusBottomSheet* sheet = FocusBottomSheet::of(this))
        sheet->relayout();
}

// Closes first, so that anything the action opens does not come up under the sheet. This object
// survives close, whose deletion is deferred, and the action is held by value, so it does not
// depend on the row that started it.
void FocusPhoneActionSheet::_closeThen(std::function<void()> action)
{
    if (FocusBottomSheet* sheet = FocusBottomSheet::of(this))
        sheet->close();
    if (action)
        action();
}

void FocusPhoneActionSheet::_addRows(const TiskrelHeaderAction& action)
{
    const FocusPalette& p = FocusPalette::standard();
    QPointer<FocusPhoneActionSheet> self(this);
    // An action without a handler gives a disabled row, even when it is marked as enabled.
    const bool enabled = action.enabled && bool(action.onPressed);
    auto run = [self, fn = action.onPressed] {
        if (self)
            self->_closeThen(fn);
    };
    if (isIconButton(action)) {
        // An icon action has no label, so its tooltip becomes the row's title, with a fixed word
        // when that is empty too.
        auto* row = new FocusSheetRow(action.tooltip.isEmpty() ? QStringLiteral("Action") : action.tooltip,
                                      materialIcon(action.icon, 22, p.ink), enabled, _column);
        connect(row, &QAbstractButton::clicked, row, run);
        _rows->addWidget(row);
        return;
    }
    if (!action.build) {
        auto* row = new FocusSheetRow(action.label, QIcon(), enabled, _column);
        connect(row, &QAbstractButton::clicked, row, run);
        _rows->addWidget(row);
        return;
    }
    // The page's control is built without a parent. From here on each path must put it under
    // _column, which then deletes it with the rows.
    QWidget* element = action.build(nullptr);
    if (!element)
        return;
    auto* button = qobject_cast<QAbstractButton*>(element);
    QMenu* menu = nullptr;
    if (auto* tool = qobject_cast<QToolButton*>(element))
        menu = tool->menu();
    else if (auto* push = qobject_cast<QPushButton*>(element))
        menu = push->menu();
    // Must come before the test for plain buttons, which this control would also pass: its menu is
    // spread out as rows instead of being reached through one more press.
    if (button && menu) {
        // The menu's entries as they stand now.
        emit menu->aboutToShow();
        // The control is never shown, but it stays under _column to keep its menu, and the actions
        // the menu may own, alive as long as the rows.
        element->hide();
        element->setParent(_column);
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                _rows->addWidget(new Divider(17, _column));
                continue;
            }
            if (!item->isVisible())
                continue;
            auto* row = new FocusSheetRow(item->text(), item->icon(), item->isEnabled(), _column);
            QPointer<QAction> target(item);
            connect(row, &QAbstractButton::clicked, row, [self, target] {
                if (!self)
                    return;
                // The close only schedules deletion, so the menu's action normally still exists
                // when it is triggered. The guarded pointer covers an action that the page has
                // removed meanwhile.
                self->_closeThen([target] {
                    if (target)
                        target->trigger();
                });
            });
            _rows->addWidget(row);
        }
        return;
    }
    // Other buttons, such as a check box, do not match. They go on to the last case, where the
    // control itself is shown and its state stays visible.
    if (qobject_cast<QToolButton*>(element) || qobject_cast<QPushButton*>(element)) {
        // A plain button of the page's making: a row that presses it.
        const bool iconOnly = button->text().isEmpty();
        const QString title = iconOnly ? (button->toolTip().isEmpty() ? QStringLiteral("Action") : plain_text::toolTipText(button->toolTip()))
                                       : button->text();
        element->hide();
        element->setParent(_column);
        // The icon is used only for a button without text; with text, the row shows the text
        // alone. Whether it is enabled is read now and not followed afterwards.
        auto* row = new FocusSheetRow(title, iconOnly ? button->icon() : QIcon(), button->isEnabled(), _column);
        QPointer<QAbstractButton> target(button);
        connect(row, &QAbstractButton::clicked, row, [self, target] {
            if (!self)
                return;
            self->_closeThen([target] {
                if (target)
                    target->click();
            });
        });
        _rows->addWidget(row);
        return;
    }
    if (!action.key.isEmpty())
        element->setObjectName(action.key);
    // What remains cannot be reduced to a title and a press, so the live control is placed in the
    // sheet and closes it on release.
    _rows->addWidget(new SheetElement(element, _column));
}

// Opens the sheet without waiting for a result: the rows run their actions themselves, so there is
// no value to hand back.
void focusOpenPhoneActions(FocusHomePage* shell)
{
    if (!shell)
        return;
    QPointer<FocusHomePage> guard(shell);
    FocusBottomSheet::open(shell, [guard](FocusBottomSheet*) -> QWidget* {
        if (!guard)
            return nullptr;
        auto* column = new HeightColumn;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new FocusPhoneActionSheet(guard));
        // Takes up spare height, so the rows stay at the top with their own sizes.
        layout->addStretch(1);
        return column;
    });
}
