#pragma once

#include "core/ui/focus_dialog.h"
#include "core/ui/host_slots.h"
#include "focus/focus_dock.h"
#include "focus/focus_family_view.h"
#include "focus/focus_module_table.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;
class FocusHomePage;


// A modal sheet that rises from the bottom of the window over a dimmed
// barrier, as wide as the window and at most as high. A tap on the barrier,
// Escape and the end of the widget that opened it dismiss it.
class FocusBottomSheet : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(FocusBottomSheet* sheet)>;

    static FocusBottomSheet* open(QWidget* context, Builder builder);
    static FocusBottomSheet* of(const QWidget* widget);
    ~FocusBottomSheet() override;

    QWidget* content() const { return _content; }
    bool isClosed() const { return _state->done; }
    const std::shared_ptr<FocusRouteState>& state() const { return _state; }
    void close(std::any value = {});
    QRect contentGeometry() const;
    // Places the content again (after it changed its height).
    void relayout() { _place(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit FocusBottomSheet(QWidget* window);
    void _place();

    QPointer<QWidget> _content;
    std::shared_ptr<FocusRouteState> _state;
};

template <typename T>
QCoro::Task<std::optional<T>> showFocusBottomSheet(QWidget* context, FocusBottomSheet::Builder builder)
{
    FocusBottomSheet* sheet = FocusBottomSheet::open(context, std::move(builder));
    FocusRouteAwaiter waiter{sheet ? sheet->state() : nullptr};
    std::any value = co_await waiter;
    if (const T* found = std::any_cast<T>(&value))
        co_return *found;
    co_return std::nullopt;
}

// What the phone menu was closed with.
struct FocusPhoneMenuChoice {
    enum class Kind { family, module, customize };
    Kind kind = Kind::customize;
    FocusFamily family;
    FocusModule module;
};

using FocusModuleTest = std::function<bool(const FocusModule&)>;

// The content of the phone menu: the dock family's entries, then every
// family and "Personnaliser". Tapping a tile closes the sheet with it.
class FocusPhoneMenu : public QWidget {
    Q_OBJECT
public:
    FocusPhoneMenu(const std::optional<FocusFamily>& family, const QList<FocusModule>& entries,
                   const QList<FocusFamily>& families, std::function<std::optional<QColor>(const QString&)> colorOf,
                   FocusModuleTest isActive, QWidget* parent = nullptr);

    FocusPhoneGrid* entriesGrid() const { return _entriesGrid; }
    FocusPhoneGrid* familiesGrid() const { return _familiesGrid; }

private:
    void _choose(FocusPhoneMenuChoice choice);
    FocusPhoneGrid* _entriesGrid = nullptr;
    FocusPhoneGrid* _familiesGrid = nullptr;
};

// Shows the phone menu and acts on the choice.
QCoro::Task<void> focusOpenPhoneMenu(FocusHomePage* shell, std::optional<FocusFamily> family, FocusModuleTest isActive);

// The phone dock: the page's section tabs in a strip when the dock shows
// them, then "Tâches", "Recherche", "Ajouter" and "Menu" (or the search field).
class FocusPhoneDock : public QWidget {
    Q_OBJECT
public:
    explicit FocusPhoneDock(FocusHomePage* shell, QWidget* parent = nullptr);

    void refresh();
    FocusDockStrip* sectionStrip() const { return _sectionStrip; }
    FocusSearchField* searchField() const { return _searchField; }
    const QList<FocusDockCell*>& cells() const { return _cells; }

    static constexpr int kRowHeight = 72;
    static constexpr int kStripHeight = 64;
    static constexpr int kSectionCellWidth = 92;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<FocusHomePage> _shell;
    QVBoxLayout* _column;
    FocusDockStrip* _sectionStrip;
    QWidget* _row;
    QHBoxLayout* _rowLayout;
    QList<FocusDockCell*> _cells;
    QPointer<FocusSearchField> _searchField;
};

// The primary action (the last filled button) and the others, in order.
struct FocusPhoneActionSplit {
    std::optional<TiskrelHeaderAction> primary;
    QList<TiskrelHeaderAction> others;
};
FocusPhoneActionSplit focusSplitPhoneActions(const QList<TiskrelHeaderAction>& actions);

// The actions the compact top bar shows itself.
QList<QWidget*> focusPhoneBarActions(FocusHomePage* shell, const QList<TiskrelHeaderAction>& actions, QWidget* parent);
// "Autres actions": opens the action sheet.
QWidget* focusPhoneMore(FocusHomePage* shell, QWidget* parent);
// An icon button stands for itself; anything else goes behind "Autres actions".
QWidget* focusPhoneOther(FocusHomePage* shell, const TiskrelHeaderAction& action, QWidget* parent);
// Shows the action sheet with the other actions of the active space's header.
void focusOpenPhoneActions(FocusHomePage* shell);

// The bar under the compact top bar: the page's primary action stretched,
// then its one other icon button or "Autres actions". Empty without a primary.
class FocusPhoneActionBar : public QFrame {
    Q_OBJECT
public:
    explicit FocusPhoneActionBar(FocusHomePage* shell, QWidget* parent = nullptr);

    void refresh();
    QWidget* primary() const { return _primary; }
    QWidget* other() const { return _other; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<FocusHomePage> _shell;
    QHBoxLayout* _row;
    QPointer<QWidget> _primary;
    QPointer<QWidget> _other;
    TiskrelValueSlot<TiskrelHeaderSlot>::Value _shown;
    bool _built = false;
};

// One row of the action sheet.
class FocusSheetRow : public QAbstractButton {
    Q_OBJECT
public:
    FocusSheetRow(const QString& title, const QIcon& icon, bool enabled, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {320, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon _icon;
};

// The rows of the other actions of the active space's header; follows it.
class FocusPhoneActionSheet : public QWidget {
    Q_OBJECT
public:
    explicit FocusPhoneActionSheet(FocusHomePage* shell, QWidget* parent = nullptr);

    void refresh();
    QWidget* column() const { return _column; }

private:
    void _addRows(const TiskrelHeaderAction& action);
    void _closeThen(std::function<void()> action);

    QPointer<FocusHomePage> _shell;
    QPointer<QObject> _watchedSlots;
    QVBoxLayout* _outer;
    QWidget* _column = nullptr;
    QVBoxLayout* _rows = nullptr;
};
