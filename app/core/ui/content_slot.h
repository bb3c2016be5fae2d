#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// The place of a page that shows one part at a time (a record's section, a
// settings tab, the discussion beside a list) and never drops it without
// asking it first. replace() asks the part shown
// (TiskrelLeaveGuard::mayReplace: a watched field changed, a form's own
// state, a write running under it); once it agreed, `make` runs (the page
// sets there what it keeps about the new part, and builds it), its part
// takes the old one's place, which goes, and `then` runs. Refused, nothing
// changes and `make` does not run; the user's "Abandonner" makes the same
// replacement again. A page whose part follows the user's moves elsewhere
// on it (another row picked in the list beside it, another day) asks with
// replaceBy first, then draws what the move loaded with showAgreed. There
// is no other way to change the part.
class TiskrelContentSlot : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelContentSlot(QWidget* parent = nullptr);

    // `make` may give null: the slot is left empty.
    bool replace(std::function<QWidget*()> make, std::function<void()> then = {});
    // Whether the part shown may go now, without replacing it (a change of
    // the whole record is about to come): refused, it asks, and the user's
    // "Abandonner" runs `retry`.
    bool mayReplace(std::function<void()> retry);
    // Makes move now when the part shown may go, and answers true. Else
    // false: after "Abandonner" the move is made then, after "Continuer la
    // saisie" never, and while a write of the part runs nothing is asked.
    // The move runs only while the slot lives.
    bool replaceBy(std::function<void()> move);

    QWidget* part() const { return _part; }

protected:
    // For a slot that draws its own parts (a subclass): part in place of the
    // one shown, which goes, once replaceBy agreed to the move that led
    // here, or for what the slot draws of a load or a save of its own.
    void showAgreed(QWidget* part);

private:
    QPointer<QWidget> _part;
};
