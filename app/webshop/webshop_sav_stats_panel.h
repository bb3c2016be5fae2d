#pragma once

#include "core/utils/json.h"
#include "webshop/services/webshop_service.h"
#include "webshop/webshop_loader.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QGridLayout;
class QVBoxLayout;
class TiskrelChoiceChip;

// The after-sales figures of a period (30 days, 90 days or 12 months): six
// cards, the reasons and solutions as bars, the monthly trend, the products
// most concerned and, with several shops, the share of each.
class WebshopSavStatsPanel : public QWidget {
    Q_OBJECT
public:
    WebshopSavStatsPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                         QWidget* parent = nullptr);

    int days() const { return _days; }
    // Sets the period and makes a new pane, which loads again.
    void _choose(int days);
    WebshopLoader* loader() const { return _loader; }

    // The objects of one of the answer's lists.
    static QList<Json> _rows(const Json& data, const char* key);
    // The six cards: title, value and detail line.
    struct Card {
        QString title, value, detail;
    };
    static QList<Card> cardsOf(const Json& data);
    // The monthly trend's divisor: the largest whole count, at least 1.
    static qint64 trendDivisor(const QList<Json>& trend);

private:
    std::shared_ptr<WebshopService> _service;
    WebshopService::Shop _shop;
    QString _identity;
    int _days = 90;
    int _loads = 0;
    QList<QPair<int, TiskrelChoiceChip*>> _chips;
    QVBoxLayout* _column;
    QPointer<WebshopLoader> _loader;
};

// One figure: its title small and muted, the value large, a detail line.
class WebshopSavStatCard : public QFrame {
    Q_OBJECT
public:
    WebshopSavStatCard(const QString& title, const QString& value, const QString& detail, QWidget* parent = nullptr);
};

// The cards, three to a row from 720 pixels of width, else two.
class WebshopSavStatGrid : public QWidget {
    Q_OBJECT
public:
    explicit WebshopSavStatGrid(const QList<QWidget*>& cards, QWidget* parent = nullptr);
    int columns() const { return _columns; }
    static int columnsFor(int width) { return width >= 720 ? 3 : 2; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _place(int columns);

    QList<QWidget*> _cards;
    QGridLayout* _grid;
    int _columns = 0;
};

// A pill-shaped bar filled to a share between 0 and 1.
class WebshopSavBar : public QWidget {
    Q_OBJECT
public:
    explicit WebshopSavBar(double fill, QWidget* parent = nullptr);
    double fill() const { return _fill; }
    QSize sizeHint() const override { return {120, 8}; }
    QSize minimumSizeHint() const override { return {24, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _fill;
};

// Rows of "label", "cases", "share" and "compensated_minor": the label in
// bold, "cases · share · amount" at the right, a bar of the share under them.
class WebshopSavBars : public QWidget {
    Q_OBJECT
public:
    explicit WebshopSavBars(const QList<Json>& rows, QWidget* parent = nullptr);
    // "12,5 %", "—" without a share.
    static QString shareText(const Json& share);
    // The right-hand text of a row.
    static QString figuresOf(const Json& row);
};
