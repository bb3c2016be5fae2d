#pragma once

#include "core/utils/json.h"
#include "webshop/services/webshop_service.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QVBoxLayout;
class WebshopLoader;

// The orders tab: the filters (a search text and a preparation filter,
// applied by "Filtrer" only) over the first page of the matching orders.
class WebshopOrdersPanel : public QWidget {
    Q_OBJECT
public:
    WebshopOrdersPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                       QWidget* parent = nullptr);

    // The preparation filter's words and labels, in the menu's order.
    static const QList<QPair<QString, QString>>& statusFilters();

    // A new list pane, which loads with the filters of this moment.
    void _refresh();

    WebshopLoader* loader() const { return _loader; }
    const QString& identity() const { return _identity; }

private:
    std::shared_ptr<WebshopService> _service;
    WebshopService::Shop _shop;
    QString _identity;
    QLineEdit* _search;
    QComboBox* _status;
    QString _statusWord;
    QVBoxLayout* _column;
    QPointer<WebshopLoader> _loader;
    int _lists = 0;
};

// One order: its label and amount, the buyer, the compact status block and
// a muted line (shop · done/ordered article(s) · after-sales status), with
// a bar in the status colour down its left edge. A tap opens the order.
class WebshopOrderTile : public QFrame {
    Q_OBJECT
public:
    WebshopOrderTile(const Json& order, std::shared_ptr<WebshopService> service, QWidget* parent = nullptr);

    // "order_number", else "external_reference", else "#" and the id.
    static QString labelOf(const Json& order);
    // "total_paid" (euros) in cents, rounded half away from zero; 0 when unreadable.
    static qint64 paidCents(const Json& order);
    // The non-empty parts of [shop name, "done/ordered article(s)", "SAV : " label], joined by " · ".
    static QString mutedLine(const Json& order);

    // Pushes the order's page (the same service), as a tap does.
    void open();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Json _order;
    std::shared_ptr<WebshopService> _service;
    bool _hovered = false;
};
