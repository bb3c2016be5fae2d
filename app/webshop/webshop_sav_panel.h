#pragma once

#include "core/utils/json.h"
#include "webshop/services/webshop_service.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_sav_stats_panel.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class ProductSegments;
class QPushButton;
class QVBoxLayout;

// The after-sales tab: the cases in progress or the closed ones, or the
// statistics, chosen by three segments; "Ajouter un SAV" opens a case by
// hand in one of the shops whose after-sales is on.
class WebshopSavPanel : public QWidget {
    Q_OBJECT
public:
    WebshopSavPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                    QWidget* parent = nullptr);

    int scope() const { return _scope; }
    // Sets the scope and makes a new body (a new list pane, or the statistics).
    void _selectScope(int scope);
    // A new list pane, which loads the list again.
    void _renewListKey();
    // The sheet, then the case it opened; completes once both are closed.
    QCoro::Task<void> _newManualCase();

    const QList<Json>& savShops() const { return _savShops; }
    bool shopsRead() const { return _shopsRead; }
    WebshopLoader* loader() const { return _loader; }
    WebshopSavStatsPanel* statsPanel() const { return _stats; }
    QPushButton* addButton() const { return _add; }
    const QString& identity() const { return _identity; }
    // The identity of the list pane now shown ("…/list-3").
    QString listKey() const;

private:
    QCoro::Task<void> _readShops();
    void _drawBody();
    void _refreshAdd();

    std::shared_ptr<WebshopService> _service;
    WebshopService::Shop _shop;
    QString _identity;
    int _scope = 0;
    QList<Json> _savShops;
    bool _shopsRead = false;
    int _lists = 0;
    ProductSegments* _segments;
    QPushButton* _add;
    QVBoxLayout* _column;
    QPointer<QWidget> _body;
    QPointer<WebshopLoader> _loader;
    QPointer<WebshopSavStatsPanel> _stats;
};

// One case of the list: the origin's icon, the order and the customer, the
// reason, status, solution and concerned articles, a chevron. A tap opens it.
class WebshopSavCaseCard : public QFrame {
    Q_OBJECT
public:
    // opened runs once the case page is closed again.
    WebshopSavCaseCard(const Json& savCase, std::shared_ptr<WebshopService> service, std::function<void()> opened,
                       QWidget* parent = nullptr);

    // "order_number" (else "external_reference") · "customer_name".
    static QString titleOf(const Json& savCase);
    // Reason, status, solution and the articles not cancelled, joined by " · ".
    static QString detailOf(const Json& savCase);
    static QString iconOf(const Json& savCase);

    void open();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Json _case;
    std::shared_ptr<WebshopService> _service;
    std::function<void()> _opened;
};
