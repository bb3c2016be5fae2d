#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// A part of a page that shows one child at a time, which the user's moves
// elsewhere on the page replace (another row picked in the list beside it,
// another day, a refresh). It asks before it swaps: a move goes through
// replaceBy, which asks the child shown first (typed work in it asks the
// page's question, a write in it refuses without one; see
// TiskrelLeaveGuard::mayReplace) and makes the move only once the child may
// go. What the page then draws goes in with showChild.
class TiskrelSwapPane : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelSwapPane(QWidget* parent = nullptr);

    // The child shown; null before the first.
    QWidget* child() const { return _child; }
    // Shows child in place of the one shown, which goes (deleted later: it
    // may hold the control whose signal is being handled). For what the page
    // draws once a move was agreed, or after a load or a save of its own.
    void showChild(QWidget* child);
    // Makes move now when the child shown may go, and answers true. Else
    // false: after "Abandonner" the move is made then, after "Continuer la
    // saisie" never, and while a write of the child runs nothing is asked.
    // The move runs only while the pane lives.
    bool replaceBy(std::function<void()> move);

private:
    QPointer<QWidget> _child;
};
