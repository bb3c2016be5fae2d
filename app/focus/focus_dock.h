#pragma once

#include "core/ui/drag_scroll.h"
#include "core/ui/host_slots.h"
#include "core/utils/clock.h"
#include "focus/focus_module_table.h"
#include "focus/focus_search_field.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QScrollBar;
class QVariantAnimation;
class FocusHomePage;

class FocusSpace;

// How long the strip's arrows take to scroll it.
inline Tunable kDockStripScrollDuration{std::chrono::milliseconds(260)};

// Plugs the desktop dock, the phone dock and the phone action bar into the
// home shell. Call once at start, before the first shell is made.
void registerFocusDock();

// Opens the dock customisation page in the shell's active space; the shell's
// dock follows every change made there.
void focusCustomizeDock(FocusHomePage* shell);

// What one dock cell shows and does.
struct FocusDockCellLook {
    QString key;
    int width = 128; // 0: the width the layout gives it
    std::function<void()> onTap; // none: unavailable
    QString icon;
    QString label;
    // Drawn in place of the icon (the tasks badge); made once per cell.
    std::function<QWidget*(QWidget* parent)> leading;
    bool active = false;
    bool highlighted = false;
    bool muted = false;
    bool tinted = false;
    std::optional<QColor> color;
    std::function<void()> onCustomize; // long press and secondary click
};

// The "Tâches" cell both docks show: the tasks badge in place of the icon,
// highlighted on the launcher, opening the tasks.
template <typename Shell = FocusHomePage>
FocusDockCellLook focusTasksCellLook(Shell* shell, bool compact, int width)
{
    QPointer<Shell> guard(shell);
    FocusDockCellLook tasks;
    tasks.key = QStringLiteral("focus-tasks");
    tasks.width = width;
    tasks.label = QStringLiteral("Tâches");
    tasks.leading = [guard, compact](QWidget* parent) -> QWidget* {
        if (!guard || !guard->tasks())
            return nullptr;
        return guard->tasks()->tasksBadge(compact, parent);
    };
    tasks.highlighted = shell->view() == Shell::View::home;
    tasks.onTap = [guard] {
        if (guard)
            guard->_showTasks();
    };
    return tasks;
}

// The "Recherche" cell both docks show: opens the shell's search, then
// focuses the dock's search field once it is there.
// (Shell is a parameter so that the shell's members are looked up where both are complete.)
template <typename Dock, typename Shell = FocusHomePage>
FocusDockCellLook focusSearchCellLook(Shell* shell, Dock* dock, int width)
{
    QPointer<Shell> guard(shell);
    QPointer<Dock> self(dock);
    FocusDockCellLook search;
    search.key = QStringLiteral("focus-search");
    search.width = width;
    search.icon = QStringLiteral("search");
    search.label = QStringLiteral("Recherche");
    search.onTap = [guard, self] {
        if (!guard)
            return;
        guard->openSearch();
        if (!self)
            return;
        self->refresh();
        if (self->searchField())
            self->searchField()->focusField();
    };
    return search;
}

// One cell of the dock: an icon (or a leading element) over a caption of at
// most two lines. Its background follows its state with a short animation.
class FocusDockCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit FocusDockCell(const FocusDockCellLook& look, QWidget* parent = nullptr);

    void setLook(const FocusDockCellLook& look);
    const FocusDockCellLook& look() const { return _look; }
    bool isNarrow() const { return width() < 100; }
    QWidget* leading() const { return _leading; }
    // The colours it is drawn with now (tests, screenshots).
    QColor targetBackground() const;
    QColor foreground() const;
    // Drops the press under way without a tap (the strip took it for a drag).
    void cancelPress();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _tap();
    void _customize();
    void _placeLeading();
    void _animateBackground();
    QColor _tint() const;

    FocusDockCellLook _look;
    QPointer<QWidget> _leading;
    QColor _background;
    QVariantAnimation* _backgroundAnimation;
    QTimer _longPress;
    QPoint _pressAt;
    bool _longPressed = false;
};

// The scroll arrow at one edge of the strip.
class FocusDockArrow : public QAbstractButton {
    Q_OBJECT
public:
    FocusDockArrow(bool forward, QWidget* parent = nullptr);
    void setColors(const QColor& background, const QColor& foreground);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _forward;
    QColor _background;
    QColor _foreground;
};

// The horizontally scrolling row of dock cells, with its arrows. Wheel turns
// scroll it sideways; dragging scrolls it with any pointer.
class FocusDockStrip : public QWidget {
    Q_OBJECT
public:
    explicit FocusDockStrip(int height, QWidget* parent = nullptr);

    // Cells are kept and updated in place; a list of another length starts
    // the strip again at its beginning.
    void setCells(const QList<FocusDockCellLook>& cells, bool tinted, std::optional<QColor> color);
    const QList<FocusDockCell*>& cells() const { return _cells; }
    bool isTinted() const { return _tinted; }
    std::optional<QColor> color() const { return _color; }

    QScrollBar* scrollBar() const;
    QScrollArea* scrollArea() const { return _scroll; }
    bool canScrollBack() const { return _canBack; }
    bool canScrollForward() const { return _canForward; }
    FocusDockArrow* backArrow() const { return _backArrow; }
    FocusDockArrow* forwardArrow() const { return _forwardArrow; }
    // Moves the strip by 0.7 of its visible width, animated.
    void scrollPage(bool forward);

    static constexpr int kArrowWidth = 44;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _updateArrows();
    void _placeArrows();

    int _height;
    QScrollArea* _scroll;
    QWidget* _row;
    QHBoxLayout* _rowLayout;
    QList<FocusDockCell*> _cells;
    FocusDockArrow* _backArrow;
    FocusDockArrow* _forwardArrow;
    QPropertyAnimation* _animation;
    bool _tinted = false;
    std::optional<QColor> _color;
    bool _canBack = false;
    bool _canForward = false;
    // Wheel and pointer drags, as every sideways row of the kit.
    TiskrelSidewaysScroll* _sideways;
};

// What the dock makes of the shell's state at one moment.
struct FocusDockModel {
    FocusSpace* space = nullptr; // the active space while the view is `space`
    const FocusModule* current = nullptr;
    TiskrelValueSlot<TiskrelSectionsSlot>::Value rootSections;
    // The section tabs the dock shows, or null.
    TiskrelValueSlot<TiskrelSectionsSlot>::Value sections;
    std::optional<FocusFamily> family; // the dock family
    std::optional<QColor> familyColor;
    bool tinted = false;

    bool isActive(const FocusModule& module) const;
    static FocusDockModel of(const FocusHomePage& shell);
};

// The desktop dock: the "Tâches" and "Recherche" cells, then the strip of
// families, of one family's entries or of the page's section tabs (or the
// search field while the search is open).
class FocusDesktopDock : public QWidget {
    Q_OBJECT
public:
    explicit FocusDesktopDock(FocusHomePage* shell, QWidget* parent = nullptr);

    void refresh();

    FocusDockStrip* strip() const { return _strip; }
    FocusSearchField* searchField() const { return _searchField; }
    FocusDockCell* tasksCell() const { return _tasksCell; }
    FocusDockCell* searchCell() const { return _searchCell; }
    QColor targetBackground() const { return _target; }

    static constexpr int kHeight = 104;
    static constexpr int kFixedCellWidth = 112;

    // The strip's cells for the shell's state (wide window).
    static QList<FocusDockCellLook> stripCells(FocusHomePage* shell, const FocusDockModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<FocusHomePage> _shell;
    QWidget* _fixed;
    FocusDockCell* _tasksCell;
    FocusDockCell* _searchCell;
    QHBoxLayout* _row;
    FocusDockStrip* _strip;
    QPointer<FocusSearchField> _searchField;
    QColor _background;
    QColor _target;
    QVariantAnimation* _backgroundAnimation;
};

// The search field in the dock, bound to the shell's search text.
FocusSearchField* focusDockSearchField(FocusHomePage* shell, bool compact, QWidget* parent);
