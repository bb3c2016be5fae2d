#pragma once

#include "caisse/quick_order/quick_order_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CaisseApi;

// The store step's own list of the company's stores: asks for it when
// first shown and on "Réessayer"; a single store is chosen at once.
class _StorePicker : public QWidget {
    Q_OBJECT
public:
    _StorePicker(CaisseApi& api, std::optional<QuickOrderStore> current, std::function<void(QuickOrderStore)> onChosen,
                 QWidget* parent = nullptr);

    void reload();
    const std::optional<QList<QuickOrderStore>>& stores() const { return _stores; }
    const std::optional<QString>& message() const { return _message; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    void _rebuild();

    CaisseApi& _api;
    std::optional<QuickOrderStore> _current;
    std::function<void(QuickOrderStore)> _onChosen;
    std::optional<QList<QuickOrderStore>> _stores;
    std::optional<QString> _message;
    bool _started = false;
    int _request = 0;
    QPointer<QWidget> _content;
};
