#pragma once

#include "clients/services/clients_service.h"
#include "core/settings_kit/settings_switch_line.h"
#include "products/services/products_service.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ErrorView;
class QProgressBar;

// "Clients" of the sales hub: whether the client list also shows the
// customers the stores and resellers created. The value is what the backend
// last answered; a failure shows its text under the switch, with "Réessayer" that reads again.
class StoreCustomersSetting : public QWidget {
    Q_OBJECT
public:
    explicit StoreCustomersSetting(std::shared_ptr<const ClientsService> service, QWidget* parent = nullptr);

    const std::shared_ptr<const ClientsService>& service() const { return _service; }
    const std::optional<bool>& value() const { return _value; }
    bool isSaving() const;
    const std::optional<QString>& error() const { return _error; }
    SettingsSwitchLine* row() const { return _row; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _save(WriteHandle write, bool show);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();

    std::shared_ptr<const ClientsService> _service;
    std::optional<bool> _value;
    std::optional<QString> _error;
    bool _started = false;

    QProgressBar* _progress;
    SettingsSwitchLine* _row;
    ErrorView* _failure;
};

// "Général" of the products hub: the manual display order of products. A
// failed read replaces the section for good; a write tells its outcome in a
// 4-second snack bar, and a failed one still does after the section went.
class ProductOrderSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit ProductOrderSettingsSection(std::shared_ptr<const ProductsService> service, QWidget* parent = nullptr);

    const std::shared_ptr<const ProductsService>& service() const { return _service; }
    const std::optional<bool>& value() const { return _value; }
    bool isSaving() const;
    const std::optional<QString>& error() const { return _error; }
    SettingsSwitchLine* row() const { return _row; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _set(WriteHandle write, bool enabled);

    static const QString kEnabledText;
    static const QString kDisabledText;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();

    std::shared_ptr<const ProductsService> _service;
    std::optional<bool> _value;
    std::optional<QString> _error;
    bool _started = false;

    QProgressBar* _progress;
    SettingsSwitchLine* _row;
    QLabel* _errorLabel;
};
