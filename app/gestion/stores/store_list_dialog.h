#pragma once

#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "gestion/widgets/press_refusal.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class FocusRoute;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// What the dialogs listing something of one store share (its users, its
// closing days): the store's name and a hint over the list, a busy bar,
// the dialog's own controls, an error line and "Fermer". One request runs
// at a time; the dialog keeps its answer, and the error line shows its failure.
// Each change of the list is the kit's press, one action for the whole
// dialog (its route held meanwhile); a change whose answer never came reads
// the list again before any control is offered again.
class StoreListDialog : public QWidget {
    Q_OBJECT
public:
    QList<QWidget*> actions() const { return {_close}; }
    // A read or a change of the list runs.
    bool isBusy() const;
    const std::optional<QString>& error() const { return _error; }

protected:
    // key names the dialog and its parts ("store-users": "store-users-busy", "-loading", "-retry", "-error", "-close").
    StoreListDialog(const QString& key, FocusRoute* route, const Json& store, const QString& hint, QWidget* parent);

    // The list's rows, and where the dialog's own controls go (between the busy bar and the error line).
    QVBoxLayout* list() const { return _list; }
    QVBoxLayout* controls() const { return _controls; }

    // Reads the list: busy until request ends, keep takes its answer, a
    // failure goes to the error line; redrawn before and after.
    template <typename T>
    void _read(QCoro::Task<T> request, std::function<void(T)> keep)
    {
        _reading = true;
        _error.reset();
        _redraw();
        launch(this, _finish<T>(std::move(request), std::move(keep)));
    }
    // What a change of the list's press sends: keep takes the list it
    // answers; a refusal goes to the error line, an unknown outcome to the
    // press, which reads the list again (readAgain).
    template <typename T>
    QCoro::Task<void> _change(QCoro::Task<T> request, std::function<void(T)> keep)
    {
        _error.reset();
        _redraw();
        std::function<void(const std::exception&)> tell = [this](const std::exception& failure) { _error = settingsError(failure); };
        std::optional<T> answer = co_await answerOrRefusalTold<T>(this, std::move(request), std::move(tell));
        if (answer)
            keep(std::move(*answer));
        _redraw();
    }
    // Wires control to a change of the list, write (which awaits _change),
    // given the handle of the press.
    void _onChange(QAbstractButton* control, PressHandler write);
    // What a change whose answer never came runs: the list read again.
    virtual QCoro::Task<void> _readAgain() = 0;
    // Empties the list. Before the first answer it holds the spinner while
    // busy, else "Réessayer", which loads again.
    void _clearList(bool answered);
    // The busy bar (over an answer only), the error line and the frame's size.
    void _endRedraw(bool answered);

    virtual void _load() = 0;
    virtual void _redraw() = 0;

private:
    template <typename T>
    QCoro::Task<void> _finish(QCoro::Task<T> request, std::function<void(T)> keep)
    {
        try {
            T answer = co_await guarded(this, std::move(request));
            keep(std::move(answer));
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& failure) {
            _error = settingsError(failure);
        }
        _reading = false;
        _redraw();
    }

    QString _key;
    QPointer<FocusRoute> _route;
    bool _reading = true;
    std::optional<QString> _error;

    QVBoxLayout* _list;
    QProgressBar* _bar;
    QVBoxLayout* _controls;
    QLabel* _errorLabel;
    QPushButton* _close;
};
