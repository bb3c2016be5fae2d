#pragma once

#include "core/utils/write_handle.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseProviders;

// How long the device's position may take before the list keeps the server's order.
inline Tunable kTillPositionLimit{std::chrono::seconds(8)};

// The till choice ("/caisse"): the tills the terminal API offers to the
// unlocked seller, nearest store first when they belong to several stores.
// A till this device already holds is entered at once.
class TillPickerScreen : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // Within this distance, the first till reads "magasin où vous êtes".
    static constexpr double kHereMeters = 150;

    TillPickerScreen(CaisseProviders& providers, Json unlockData, QWidget* parent = nullptr);

    void reload();
    // The list as shown (none while loading).
    const std::optional<Json>& tills() const { return _tills; }
    // While a till is claimed (the kit's press).
    bool isBusy() const;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _orderByProximity(int request, Json loaded);
    void _claim(const Json& till);
    QCoro::Task<void> _choose(WriteHandle write, Json till);
    QCoro::Task<void> _lock(WriteHandle write);
    // Goes to the sale screen; throws FormatException when the till lacks a needed text.
    void _enter(const Json& till);
    void _rebuild();
    QWidget* _tillRow(const Json& till, int index, QWidget* parent);

    CaisseProviders& _providers;
    Json _unlockData;
    QString _sellerName;
    std::optional<Json> _tills;
    std::optional<QString> _error;
    int _loadCounter = 0;
    QPointer<QWidget> _content;
};
