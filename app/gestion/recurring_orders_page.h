#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QFrame>
#include <QList>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// A key figure: the icon, the label taking the free width, the value.
class RecurringMetric : public QFrame {
    Q_OBJECT
public:
    RecurringMetric(const QString& label, const QString& value, const QString& icon, QWidget* parent = nullptr);
};

// A rounded pill with a small icon and a text cut with an ellipsis.
class RecurringInfoTag : public QFrame {
    Q_OBJECT
public:
    RecurringInfoTag(const QString& icon, const QString& text, QWidget* parent = nullptr);
    QString text() const { return _text; }

private:
    QString _text;
};

// The standing orders: three key figures, a search and a status filter
// that reload at once, and one card per order with its status changes;
// the editor opens from the create button and the "Modifier" entries.
class RecurringOrdersPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit RecurringOrdersPage(bool openCreate = false, GestionService service = GestionService(), QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isBusy() const;
    bool mayManage() const { return _manage; }
    const QList<Json>& orders() const { return _orders; }
    // The rhythm of an order ("Toutes les 2 semaines, le vendredi").
    static QString _rhythm(const Json& order);
    // "Prochaine échéance": the first "next_run_at" of the active orders, or "—".
    static QString nextDue(const QList<Json>& orders);
    // The menu of an order (value, label); empty for a stopped one.
    static QList<QPair<QString, QString>> menuFor(const Json& order, bool manage);

protected:
    void openCreation() override;

private:
    QCoro::Task<Json> _load();
    void _reload();
    QCoro::Task<void> _follow(int number);
    QCoro::Task<void> _change(WriteHandle write, Json order, QString status);
    QCoro::Task<void> _menu(WriteHandle write, Json order);
    QCoro::Task<void> _edit(std::optional<Json> order);
    void _redraw();
    void _redrawActions();
    QWidget* _card(const Json& order, QWidget* parent);

    GestionService _service;
    QString _status;
    bool _manage = false;
    bool _loading = true;
    std::optional<QString> _failure;
    QList<Json> _orders;
    int _loadCounter = 0;
    QLineEdit* _search;
    QComboBox* _statusBox;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};
