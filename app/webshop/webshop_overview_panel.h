#pragma once

#include "core/utils/json.h"
#include "webshop/services/webshop_service.h"

#include <QFrame>
#include <QWidget>

#include <memory>

class WebshopLoader;

// The overview tab: one card per shop of the overview (only the selected
// shop's when one is chosen).
class WebshopOverviewPanel : public QWidget {
    Q_OBJECT
public:
    WebshopOverviewPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                         QWidget* parent = nullptr);
    WebshopLoader* loader() const { return _loader; }

private:
    WebshopLoader* _loader;
};

// One shop of the overview: its name, six order figures, the five
// after-sales figures when after-sales is on for it, and today's pickers.
class WebshopShopCard : public QFrame {
    Q_OBJECT
public:
    explicit WebshopShopCard(const Json& row, QWidget* parent = nullptr);
};

// A figure: a round badge (the icon in the colour on a light tint of it),
// the value in large bold figures over the label.
class WebshopFigureTile : public QFrame {
    Q_OBJECT
public:
    WebshopFigureTile(const QString& label, const QString& value, const QString& icon, const QColor& color,
                      QWidget* parent = nullptr);
};
