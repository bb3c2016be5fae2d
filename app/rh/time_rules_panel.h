#pragma once

#include "rh/services/rh_service.h"

#include <QWidget>

// The HR panel of the time rules. It says it is not part of this
// version yet; its screen comes with the HR area.
class TimeRulesPanel : public QWidget {
    Q_OBJECT
public:
    TimeRulesPanel(RhService service, bool embedded, QWidget* parent = nullptr);

    const RhService& service() const { return _service; }
    bool isEmbedded() const { return _embedded; }

private:
    RhService _service;
    bool _embedded;
};
