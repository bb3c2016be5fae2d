#pragma once

#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class FocusRoute;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The users attached to a store, detached one by one, and a candidate to
// attach. One request at a time.
class StoreUsersDialog : public QWidget {
    Q_OBJECT
public:
    StoreUsersDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent = nullptr);

    QList<QWidget*> actions() const { return {_close}; }
    bool isBusy() const { return _busy; }
    // The "users" and "candidates" answer; none until first loaded.
    const std::optional<Json>& answer() const { return _answer; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& candidate() const { return _candidate; }

private:
    void _run(QCoro::Task<Json> request);
    QCoro::Task<void> _finish(QCoro::Task<Json> request);
    void _load();
    void _redraw();

    QPointer<FocusRoute> _route;
    GestionService _service;
    QString _storeId;
    std::optional<Json> _answer;
    std::optional<QString> _candidate;
    bool _busy = true;
    std::optional<QString> _error;
    QStringList _shownCandidates;

    QVBoxLayout* _list;
    QProgressBar* _bar;
    QWidget* _attachRow;
    QComboBox* _candidates;
    QPushButton* _attach;
    QLabel* _errorLabel;
    QPushButton* _close;
};

// Opens the users of store over context.
QCoro::Task<void> openStoreUsersDialog(QWidget* context, GestionService service, Json store);
