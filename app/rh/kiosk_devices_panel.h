#pragma once

#include "rh/services/rh_service.h"

#include <QWidget>

// The HR panel of the clocking kiosks. It says it is not part of this
// version yet; its screen comes with the HR area.
class KioskDevicesPanel : public QWidget {
    Q_OBJECT
public:
    KioskDevicesPanel(RhService service, bool embedded, QWidget* parent = nullptr);

    const RhService& service() const { return _service; }
    bool isEmbedded() const { return _embedded; }

private:
    RhService _service;
    bool _embedded;
};
