#pragma once

#include "core/widgets/after_unknown.h"
#include "core/widgets/detail_kit.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class QLabel;

// One action of a DetailActionBar.
struct DetailAction {
    QString label{};
    QString icon{};
    std::function<void()> action{};
    bool primary = false;
    bool inMenu = false;
    bool destructive = false;
    // An action that writes: run as the kit's press of pressOwner named
    // pressKey (a page's writing actions share one name: one at a time,
    // busy together), with what its unknown outcome does. Wins over action.
    std::optional<PressWrite> press{};
    QPointer<QObject> pressOwner{};
    QString pressKey{};
};

class DetailActionMenu;

// The actions of a detail page, left to right and wrapped (8 pixels apart):
// filled buttons for primary actions, outlined ones otherwise, and last a
// "Plus" button that opens and closes the menu of the actions marked for it.
class DetailActionBar : public QWidget {
    Q_OBJECT
public:
    explicit DetailActionBar(const QList<DetailAction>& actions, QWidget* parent = nullptr);

    QList<QPushButton*> buttons() const { return _buttons; }
    QPushButton* moreButton() const { return _more; }
    // The open menu, null when closed.
    QWidget* openMenu() const;
    void toggleMenu();

private:
    QList<DetailAction> _menuActions;
    QList<QPushButton*> _buttons;
    QPushButton* _more = nullptr;
    QPointer<DetailActionMenu> _menu;
};

// The pop-up list of a DetailActionBar.
class DetailActionMenu : public QFrame {
    Q_OBJECT
public:
    DetailActionMenu(const QList<DetailAction>& actions, QWidget* opener);
    QList<QPushButton*> items() const { return _items; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> _opener;
    QList<QPushButton*> _items;
};

// A tappable row: a badge, the title with its subtitle, a trailing element
// and, when it has a tap action, a chevron; highlighted under the pointer.
class DetailListRow : public QFrame {
    Q_OBJECT
public:
    DetailListRow(const QString& icon, const QString& title, const QString& subtitle = {}, QWidget* trailing = nullptr,
                  DetailTone tone = DetailTone::primary, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    bool isTappable() const { return bool(_onTap); }
    QWidget* chevron() const { return _chevron; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> _onTap;
    QWidget* _chevron = nullptr;
    bool _hover = false;
    bool _pressed = false;
};
