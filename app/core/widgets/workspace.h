#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QVBoxLayout;
class TiskrelElidedLabel;
class TiskrelIconLabel;
class TiskrelMaxWidthLayout;

// The child at full width up to a maximum (1240 on most pages), centred at the top beyond it.
class TiskrelWorkspace : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelWorkspace(QWidget* child, int maxWidth = 1240, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }
    int maxWidth() const;
    // For a child that scrolls inside itself: fitted to the height it is given.
    void setFillsHeight(bool fills);

private:
    QPointer<QWidget> _child;
    TiskrelMaxWidthLayout* _layout;
};

// A flat titled card: an icon tile, the title and subtitle, a trailing element,
// then the child 22 pixels below. Inner margin 24 on screens of 600 pixels and
// more, else 16; 18 pixels below the card.
class TiskrelWorkspaceSection : public QWidget {
    Q_OBJECT
public:
    TiskrelWorkspaceSection(const QString& title, const QString& subtitle, const QString& icon, QWidget* child,
                            QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QWidget* card() const { return _card; }
    QWidget* child() const { return _child; }
    int innerMargin() const { return _margin; }

    static constexpr int kWideScreenFrom = 600;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _applyMargin();

    QFrame* _card;
    QVBoxLayout* _cardLayout;
    QPointer<QWidget> _child;
    int _margin = -1;
};

// A flat card without header, 12 pixels below it.
class TiskrelWorkspaceCard : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelWorkspaceCard(QWidget* child, QWidget* parent = nullptr);
    QWidget* card() const { return _card; }

private:
    QFrame* _card;
};

// A panel with the fixed fill 0xF8F9FD and border 0xDBE0EF in both themes.
class TiskrelFormCard : public QFrame {
    Q_OBJECT
public:
    explicit TiskrelFormCard(QWidget* child, int padding = 16, QWidget* parent = nullptr);
};

// A panel in the surface colour with a soft border around the child (a column).
class TiskrelSurfacePanel : public QFrame {
    Q_OBJECT
public:
    explicit TiskrelSurfacePanel(QWidget* child, int padding = 16, QWidget* parent = nullptr);
};

// The panel above lists: the given child, else the children left to right,
// wrapped, 10 pixels apart both ways. Given a child, the children are not shown.
class TiskrelFilterPanel : public QFrame {
    Q_OBJECT
public:
    TiskrelFilterPanel(const QList<QWidget*>& children, QWidget* child = nullptr, int padding = 14, QWidget* parent = nullptr);
    QList<QWidget*> shownChildren() const;

private:
    QList<QPointer<QWidget>> _shown;
};
