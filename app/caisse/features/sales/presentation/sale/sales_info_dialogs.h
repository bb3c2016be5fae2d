/*
 * Declares two dialogs that each load server data by coroutine and redraw one body layout from
 * optional fields, with a function to open each. An empty data field means that no load has
 * succeeded yet; an error can stand beside older data.
 */
#pragma once

#include "core/utils/json.h"

#include "caisse/core/ui/caisse_dialog.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class FocusRoute;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The promotions running now in the till's store; read-only.
class ActivePromotionsDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    ActivePromotionsDialog(CaisseApi& api, FocusRoute* route, QWidget* parent = nullptr);

private:
    QCoro::Task<void> _load();
    void _rebuild();

    CaisseApi& _api;
    // May be null; it is tested before each use.
    FocusRoute* _route;
    QVBoxLayout* _body;
    // Set but empty means that no promotion is running.
    std::optional<Json> _list;
    std::optional<QString> _error;
};

// The unlocked seller's sales of the day, as the server sums them up.
class MySalesDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    MySalesDialog(CaisseApi& api, FocusRoute* route, QWidget* parent = nullptr);

private:
    QCoro::Task<void> _load();
    void _rebuild();

    CaisseApi& _api;
    FocusRoute* _route;
    QVBoxLayout* _body;
    QPushButton* _refresh;
    std::optional<Json> _summary;
    std::optional<QString> _error;
    // True from the start, so that the constructor's first _rebuild draws the ring.
    bool _loading = true;
};

QCoro::Task<void> activePromotionsSheet(QWidget* context, CaisseApi& api);
QCoro::Task<void> openMySalesSheet(QWidget* context, CaisseApi& api);
