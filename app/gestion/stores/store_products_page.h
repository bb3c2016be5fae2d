#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/typed_number.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLineEdit;
class QTimer;
class QVBoxLayout;

// How long the search waits after the last keystroke.
inline Tunable kStoreProductsSearchDelay{std::chrono::milliseconds(350)};

// The catalogue's products as one store offers them: offered or not, and the
// minimum kept there. A change shows at once and is sent in the background;
// a refused one is put back. Embedded, it draws no page frame of its own.
class StoreProductsPage : public QWidget {
    Q_OBJECT
public:
    StoreProductsPage(bool embedded, bool mayEdit, GestionService service, Json store, QWidget* parent = nullptr);

    bool isEmbedded() const { return _embedded; }
    bool isLoading() const { return _loading; }
    const QList<Json>& products() const { return _products; }
    const std::optional<QString>& error() const { return _error; }
    int currentPage() const { return _currentPage; }
    int lastPage() const { return _lastPage; }
    bool isSaving(const QString& uuid) const;

    // Three decimals, trailing zeros and point dropped, a decimal comma; empty for no number.
    static QString _quantityText(const Json& value);
    // A stored minimum as its field starts with it: the exact value with a
    // decimal comma (1.0004 is "1,0004"), so that an untouched save sends it
    // back unchanged; empty for no number.
    static QString _quantityField(const Json& value);
    // Reference, then "Non proposé ici" or the minimum in force.
    static QString _subtitle(const Json& product);
    static bool _offered(const Json& product);

    void reload(bool startOver = true);
    // Switching a product on or off.
    void _switch(const QString& uuid, bool on);
    // What the minimum editor closed with: sends the minimum typed; a text the reader refuses sends nothing.
    void _applyMinimum(const QString& uuid, QString text);
    // "Minimum dans ce magasin" by the kit's reader: at most three decimals, never negative.
    static typed::Reading _readMinimum(const QString& text);

private:
    QCoro::Task<void> _load(bool startOver);
    void _press(const QString& uuid, bool available, Json minimum);
    QCoro::Task<void> _save(WriteHandle write, QString uuid, bool available, Json minimum);
    // The write of one product: failed, the product goes back as it was and it throws.
    static QCoro::Task<void> _send(WriteHandle write, QPointer<StoreProductsPage> page, QString uuid, bool available, Json minimum);
    // The minimum editor's write, from inside it.
    static QCoro::Task<void> _writeMinimum(WriteHandle write, QPointer<StoreProductsPage> page, QString uuid, QString text);
    static Json _minimumOf(const QString& text);
    QCoro::Task<void> _editMinimum(QString uuid);
    Json* _product(const QString& uuid);
    QWidget* _entry(const Json& product, QWidget* parent);
    void _redraw();

    bool _embedded;
    bool _mayEdit;
    GestionService _service;
    Json _store;
    QList<Json> _products;
    int _currentPage = 1;
    int _lastPage = 1;
    bool _loading = true;
    std::optional<QString> _error;
    // The minimum's dialog while it is open, and its product.
    QPointer<QWidget> _minimumBody;
    QString _minimumUuid;
    int _requests = 0;

    QLineEdit* _search;
    QTimer* _searchTimer;
    QVBoxLayout* _area;
};
