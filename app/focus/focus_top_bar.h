#pragma once

#include "core/ui/host_slots.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class FocusHomePage;
class TiskrelElidedLabel;
class TiskrelIconLabel;

// One square cell of the top bar: an icon, its label as tooltip, a
// selected look; 48 wide compact, 58 on the desktop.
class FocusBarCell : public QAbstractButton {
    Q_OBJECT
public:
    FocusBarCell(const QString& key, const QString& label, const QString& icon, QWidget* parent = nullptr);

    void setCompact(bool compact);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QString label() const { return _label; }
    // A count in an accent badge over the icon; none hides it.
    void setBadge(std::optional<QString> text);
    QLabel* badge() const { return _badge; }

    QSize sizeHint() const override;

    static constexpr int kCompactWidth = 48;
    static constexpr int kWidth = 58;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _label;
    QString _icon;
    bool _compact = false;
    bool _selected = false;
    QLabel* _badge = nullptr;
};

// The title area: icon (desktop only), title and the page's actions in a
// scroller kept at its right end, at most 65 % of the area.
class FocusBarTitle : public QWidget {
    Q_OBJECT
public:
    explicit FocusBarTitle(QWidget* parent = nullptr);

    // Nothing shown when title is none. Without actions the ones shown stay.
    void set(const QString& icon, const std::optional<QString>& title,
             const std::optional<QList<QWidget*>>& actions, bool compact);

    QLabel* titleLabel() const { return _title; }
    QString iconName() const;
    // Made on first use: most pages show no actions.
    QWidget* actionsBox();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _limitActions();

    QHBoxLayout* _row;
    TiskrelIconLabel* _icon;
    QLabel* _title;
    QScrollArea* _scroller = nullptr;
    QWidget* _actions = nullptr;
    QHBoxLayout* _actionsRow = nullptr;
};

// The company cell: the active company (switchable when the account reaches
// more than one).
class FocusCompanyCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit FocusCompanyCell(QWidget* parent = nullptr);

    void set(const QString& name, bool switchable, bool compact);
    bool isSwitchable() const { return _switchable; }
    TiskrelElidedLabel* nameLabel() const { return _name; }
    TiskrelIconLabel* unfoldIcon() const { return _unfold; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _switchable = false;
    bool _compact = false;
    QHBoxLayout* _row;
    TiskrelElidedLabel* _name;
    TiskrelIconLabel* _unfold;
    TiskrelIconLabel* _business;
};

// The bar across the top of the shell: "Accueil", "Retour" (away from home),
// the title area, the company cell, "Espaces" with its count, "Mon compte".
class FocusTopBar : public QFrame {
    Q_OBJECT
public:
    explicit FocusTopBar(FocusHomePage* shell);

    // Reads the shell again (after every state change and header publication).
    void refresh();

    FocusBarCell* homeCell() const { return _homeCell; }
    FocusBarCell* backCell() const { return _backCell; }
    FocusBarCell* spacesCell() const { return _spacesCell; }
    FocusBarCell* accountCell() const { return _accountCell; }
    FocusCompanyCell* companyCell() const { return _companyCell; }
    FocusBarTitle* titleArea() const { return _title; }

    static constexpr int kCompactHeight = 52;
    static constexpr int kHeight = 58;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<FocusHomePage> _shell;
    // What the actions shown were made of: made again only when it changes.
    std::shared_ptr<const TiskrelHeaderSlot> _actionsSource; // held, so never mistaken for a later one
    bool _actionsCompact = false;
    bool _actionsMade = false;
    FocusBarCell* _homeCell;
    FocusBarCell* _backCell;
    FocusBarTitle* _title;
    FocusCompanyCell* _companyCell;
    FocusBarCell* _spacesCell;
    FocusBarCell* _accountCell;
};
