#pragma once

#include "core/utils/json.h"
#include "products/services/products_service.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// What the per-store availability control holds between its load and the
// save the product form asks for: the points of sale as received, the
// user's ticks (written into the rows) and minimum texts.
class ProductStoreAvailabilityState {
public:
    ProductStoreAvailabilityState(ProductsService service, bool readOnly) : _service(std::move(service)), _readOnly(readOnly) {}

    // Sends the shown choices for that product; nothing unless the user may
    // manage, the control is editable, the rows are loaded and no load runs
    // or has failed. A failure of the request reaches the caller.
    QCoro::Task<void> save(WriteHandle write, QString productUuid) const;
    // Whether save would send anything now.
    bool canSave() const;
    // The rows save sends, in order.
    Json body() const;

    // The text under a minimum field, or none when it is valid: empty, or a
    // number from 0 to 99 999 ("," read as ".").
    static std::optional<QString> minimumError(const QString& text);
    static std::optional<double> minimumOf(const QString& text);

    std::optional<QList<Json>> rows; // none until loaded, and when access is refused
    bool loading = true;
    bool canManage = false;
    std::optional<QString> error;
    QHash<QString, QString> minimums; // by "store_uuid" as text

    bool readOnly() const { return _readOnly; }
    bool editable() const { return canManage && !_readOnly; }
    const ProductsService& service() const { return _service; }

private:
    ProductsService _service;
    bool _readOnly;
};

// The points of sale that offer one product, each with its tick and its own
// minimum order quantity: editable in the product form, read-only in the
// detail page. Loads once when made; nothing is sent until the form saves
// through state().save.
class ProductStoreAvailability : public QWidget {
public:
    ProductStoreAvailability(ProductsService service, std::optional<QString> productUuid, bool readOnly, bool enabled,
                             QWidget* parent = nullptr);

    ProductStoreAvailabilityState& state() { return _state; }
    const ProductStoreAvailabilityState& state() const { return _state; }

    // Set while the enclosing form is not saving.
    void setEnabledFlag(bool enabled);
    // Shows the error under each minimum that does not read; true when all do.
    bool validate();
    // Runs the load again ("Réessayer").
    void reload();

    static QString storeKey(const Json& row);

private:
    QCoro::Task<void> _load();
    void _redraw();
    bool _fill(QWidget* content);

    ProductStoreAvailabilityState _state;
    std::optional<QString> _productUuid;
    bool _enabled;
    QVBoxLayout* _layout;
    QPointer<QWidget> _content;
    QHash<QString, QLabel*> _minimumErrors;
};
