#pragma once

#include <QColor>
#include <QFrame>
#include <QObject>
#include <QPointer>

#include <functional>

// What the lists of discussions and e-mails share.

// A row of a list that a tap opens; tinted while it is the one open beside
// the list. The tint, the inset of its rounded rectangle from the row's edges.
class CommunicationTile : public QFrame {
    Q_OBJECT
public:
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

protected:
    CommunicationTile(std::function<void()> onTap, bool selected, std::function<QColor()> tint, QMargins inset, QWidget* parent);
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onTap;
    bool _selected;
    std::function<QColor()> _tint;
    QMargins _inset;
};

// Follows the width of a page's window (a split page is wide or narrow by
// the window, not by itself): onResize runs on each resize of the window the
// page stands in, taken again at each showing.
class CommunicationWindowWatch : public QObject {
    Q_OBJECT
public:
    CommunicationWindowWatch(QWidget* page, std::function<void()> onResize);
    // From the page's showEvent: its window may have changed.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _page;
    std::function<void()> _onResize;
    QPointer<QWidget> _window;
};
