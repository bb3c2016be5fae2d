#pragma once

#include "products/models/product_models.h"

#include <QList>
#include <QWidget>

// The days a product is offered: seven small badges, Monday first, the
// offered ones in the primary container colour. One element for screen
// readers: "Proposé : lundi, mardi, …".
class ProductWeekdays : public QWidget {
public:
    explicit ProductWeekdays(const ProductItem& product, QWidget* parent = nullptr);

    const QList<int>& offeredDays() const { return _days; }
    // The badge of a day (1 Monday to 7 Sunday), in this widget's coordinates.
    static QRect badgeRect(int day);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kBadge = 22;
    static constexpr int kGap = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> _days;
};
