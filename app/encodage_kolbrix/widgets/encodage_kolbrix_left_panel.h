#pragma once

#include "encodage_kolbrix/models/encodage_kolbrix_models.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

// The queue by client: a card per client, a row per service; a tap on a row
// selects that service.
class EncodageKolbrixLeftPanel : public QWidget {
    Q_OBJECT
public:
    using SelectHandler = std::function<void(const EncodagePrestationListItem&)>;

    EncodageKolbrixLeftPanel(QList<EncodageClientItem> clients, std::optional<qint64> selectedId, SelectHandler onSelect,
                             std::function<void()> onRefresh, QWidget* parent = nullptr);

    static constexpr int kWidth = 380;
};
