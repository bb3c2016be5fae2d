#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "webshop/services/webshop_service.h"

#include <QAbstractButton>
#include <QPointer>

#include <array>
#include <memory>

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TiskrelSectionTabs;

// The webshop screen: four tabs (overview, orders, after-sales, stock to
// check) filtered by the shop chips above them. One service serves every
// tab; a tab's pane is built when it is first shown and kept until the shop
// changes. The chosen shop is kept in the secure storage
// ("webshop_shop_filter") and restored at the next opening.
class WebshopPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    static inline const QString kShopFilterKey = QStringLiteral("webshop_shop_filter");

    // initialTab is clamped to 0..3.
    explicit WebshopPage(int initialTab = 0, QWidget* parent = nullptr);

    int selectedTab() const { return _selected; }
    WebshopService::Shop selectedShop() const { return _shop; }
    const QList<Json>& shops() const { return _shops; }
    // The pane of a tab, null while it is not built.
    QWidget* pane(int index) const { return _pages.at(std::size_t(index)).data(); }
    // The identity of a tab's pane for the selected shop ("overview-12").
    QString identityOf(int index) const;
    const std::shared_ptr<WebshopService>& service() const { return _service; }
    // Whether the shop list has been read (or failed to be).
    bool shopsLoaded() const { return _shopsLoaded; }

    void _selectTab(int index);
    void _selectShop(WebshopService::Shop shop, bool persist = true);
    // The shop's colour from the list, none when it has none (or no such shop).
    std::optional<QColor> _shopColor(qint64 shop) const;

private:
    QCoro::Task<void> _loadShops();
    QWidget* _build(int index);
    void _show(int index);
    void _drawChips();

    std::shared_ptr<WebshopService> _service;
    int _selected;
    WebshopService::Shop _shop;
    QList<Json> _shops;
    bool _shopsLoaded = false;
    std::array<QPointer<QWidget>, 4> _pages{};
    std::array<QString, 4> _identities{};

    TiskrelSectionTabs* _tabs;
    QScrollArea* _chips;
    QStackedWidget* _stack;
    std::array<QWidget*, 4> _slots{};
};

// A shop chip: a small dot in the shop's colour (none for "Toutes") and the label.
class WebshopShopChip : public QAbstractButton {
    Q_OBJECT
public:
    // dot: whether a dot shows; color: its colour, none for the theme's primary.
    WebshopShopChip(const QString& label, bool dot, std::optional<QColor> color, bool selected, QWidget* parent = nullptr);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _dot;
    std::optional<QColor> _color;
    bool _selected;
};
