#pragma once

#include "core/utils/json.h"
#include "rh/services/rh_service.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class RhLoadArea;

// "Pointeuses Clock": the company's enrolled kiosks in a grid of cards,
// one revoked after confirmation, and a fresh enrolment code on every
// press of "Enrôler", shown in a dialog that copies it. The code is never
// kept nor logged.
class KioskDevicesPanel : public QWidget {
    Q_OBJECT
public:
    KioskDevicesPanel(RhService service, bool embedded, QWidget* parent = nullptr);

    const RhService& service() const { return _service; }
    bool isEmbedded() const { return _embedded; }
    RhLoadArea* area() const { return _area; }

    // Columns of the grid at an available width: 3 from 900, 2 from 560, else 1.
    static int columnsFor(int width);
    static constexpr int kGap = 12;
    static constexpr double kCardRatio = 1.8;
    static constexpr int kCodeDialogWidth = 420;

    QCoro::Task<void> reload();
    QCoro::Task<void> revoke(WriteHandle write, QString id);
    QCoro::Task<void> enroll(WriteHandle write);
    QCoro::Task<void> showCode(QString code);

private:
    QWidget* _content(const QList<Json>& devices);

    RhService _service;
    bool _embedded;
    RhLoadArea* _area;
};

// The kiosk cards laid out by KioskDevicesPanel::columnsFor, each 1.8 times
// as wide as high, 12 apart; as high as its rows, it does not scroll itself.
class RhKioskGrid : public QWidget {
    Q_OBJECT
public:
    explicit RhKioskGrid(QList<QWidget*> cards, QWidget* parent = nullptr);

    int columns() const { return KioskDevicesPanel::columnsFor(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static int _cardWidth(int width);
    QList<QWidget*> _cards;
};
