#pragma once

#include "rh/services/rh_service.h"

#include <QWidget>

class QLabel;
class RhLoadArea;

// "Vue RH": the presence counts, the decisions waiting, and one line per
// worker with their presence state, from one dashboard answer.
class RhDashboardPanel : public QWidget {
    Q_OBJECT
public:
    explicit RhDashboardPanel(RhService service, QWidget* parent = nullptr);

    // Loads the dashboard again; what is shown stays until the answer.
    QCoro::Task<void> refresh();

    RhLoadArea* area() const { return _area; }

    // The width of one tile for the width W a row has: three a row from
    // 1000, two from 600, else one, with gaps of kGap.
    static double tileWidth(double available);
    // The chip text of a presence "status".
    static QString presenceLabel(const Json& status);
    // A received figure as a French reader reads it ("3.5" or 3.5 is "3,5",
    // two decimals at most), 0 when missing, "—" when it is no number.
    static QString figure(const Json& value);

    static constexpr int kGap = 16;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _content(const Json& dashboard);

    RhService _service;
    RhLoadArea* _area;
};

// Lays tiles in rows by RhDashboardPanel::tileWidth.
class RhTileFlow : public QWidget {
    Q_OBJECT
public:
    explicit RhTileFlow(QList<QWidget*> tiles, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

    static constexpr int kTileHeight = 84;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int _place(int width, bool move) const;

    QList<QWidget*> _tiles;
};
