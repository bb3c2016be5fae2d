#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <optional>

class QPushButton;
class QVBoxLayout;

// What one store has done: its orders or its till sales, page by page; a
// line opens the document in the web back office. The header leads to the
// store's users, products and closing days.
class StoreActivityPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    StoreActivityPage(Json store, GestionService service = GestionService(), QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    const QString& type() const { return _type; }
    int page() const { return _page; }
    const std::optional<Json>& answer() const { return _answer; }
    const std::optional<QString>& error() const { return _error; }

    // "12.50 EUR": the cents over 100, two decimals, then the currency.
    static QString _amount(const Json& document);
    // "14/12/2026 · Brouillon": the day and the status's French label (the
    // code for an unknown one), each left out when absent.
    static QString _documentLine(const Json& document);
    // "/commandes/ID" for an order, "/caisses/ventes/ID" for a sale.
    static QString _documentPath(const QString& type, const QString& id);

    void choose(const QString& type);
    void goToPage(int page);
    void reload();
    static constexpr int kNarrowBelow = 600;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _open(QString id);
    QCoro::Task<void> _openUsers();
    QCoro::Task<void> _openClosures();
    QCoro::Task<void> _openProducts();
    void _setHeaderActions();
    void _redraw();

    Json _store;
    GestionService _service;
    QString _type = QStringLiteral("order");
    int _page = 1;
    int _requests = 0;
    bool _loading = true;
    std::optional<Json> _answer;
    std::optional<QString> _error;
    std::optional<bool> _narrowActions;

    QPushButton* _orders;
    QPushButton* _sales;
    QVBoxLayout* _list;
};
