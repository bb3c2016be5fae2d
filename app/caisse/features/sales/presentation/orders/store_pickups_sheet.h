#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/utils/json.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class FocusRoute;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The web shop orders waiting in the store ("Retraits web"): found by
// customer or order number, handed over with the name of who collected them.
class StorePickupsDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    StorePickupsDialog(CaisseApi& api, FocusRoute* route, QWidget* parent = nullptr);

    // The pickups the search text lets through, in the server's order.
    Json _visible() const;

    bool loading() const { return _loading; }
    // While a pickup is handed over (its prompt's save step).
    bool busy() const;
    const Json& pickups() const { return _pickups; }

signals:
    void loadEnded();
    void deliverEnded();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _deliver(Json pickup);
    QCoro::Task<void> _handOverFrom(QWidget* content, Json pickup, QString signer);
    QCoro::Task<void> _handOver(WriteHandle write, Json pickup, QString signer);
    void _onEnter();
    void _redraw();

    CaisseApi& _api;
    FocusRoute* _route;
    QLineEdit* _search;
    QVBoxLayout* _body;
    QPushButton* _refresh;
    bool _loading = true;
    // The prompt whose hand-over runs or ran last.
    QPointer<QWidget> _prompt;
    std::optional<QString> _error;
    Json _pickups = Json::array();
};

// Completes when the dialog closes.
QCoro::Task<void> openStorePickupsSheet(QWidget* context, CaisseApi& api);
