#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>

class TiskrelPageStack;
struct FocusRouteState;

// The till's navigation on one page stack. The routes ("/", "/caisse",
// "/vente") replace one another; full pages of the till (the checkout step,
// the payment screen...) are pushed by name above the current route and
// give their result back when popped.
class CaisseRouter : public QObject {
    Q_OBJECT
public:
    // The screen of a route, given the navigation's extra value; null when
    // the value is not what the route needs (the router then shows "/").
    using Builder = std::function<QWidget*(const std::any& extra)>;

    explicit CaisseRouter(QObject* parent = nullptr);
    ~CaisseRouter() override;

    void addRoute(const QString& path, Builder builder);

    // The stack the routes show on, made on first use and showing "/"; its
    // owner is whoever places it.
    TiskrelPageStack* view();
    QString location() const { return _location; }

    // Replaces the current route (and every page pushed above it).
    void go(const QString& path, std::any extra = {});

    // Pushes page under name above the current route; completes with the
    // value it is popped with, empty when it goes otherwise.
    QCoro::Task<std::any> push(QString name, QWidget* page);
    bool canPop() const;
    // True while the top pushed page refuses the back action (its
    // "caisseBackRefused" property is true: a request of its own runs).
    bool topRefusesBack() const;
    // The name of the top pushed page; empty on a bare route.
    QString topName() const;
    // Pops the top pushed page with result.
    void pop(std::any result = {});

    // Drops the view's pages; later navigations do nothing.
    void dispose();

signals:
    void changed();

private:
    void _finish(QWidget* page, std::any value);

    QHash<QString, Builder> _routes;
    QPointer<TiskrelPageStack> _view;
    QString _location = QStringLiteral("/");
    QHash<QWidget*, QString> _names;
    QHash<QWidget*, std::shared_ptr<FocusRouteState>> _waiting;
    bool _disposed = false;
};
