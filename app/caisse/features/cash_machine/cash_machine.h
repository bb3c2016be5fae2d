#pragma once

#include "caisse/features/cash_machine/cashdro_config.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <optional>

// The till's cash machine front. No machine is driven in this version: the
// till holds the front (none) and hands it on.
class CashMachine {
public:
    virtual ~CashMachine() = default;
};

enum class CashMachineKind { none, cashdro };

struct CashMachineSettings {
    CashMachineKind kind = CashMachineKind::none;
    CashdroConfig config;
    QString name;

    bool operator==(const CashMachineSettings&) const = default;
};

// The device's cash-machine settings; kind none until the sale screen
// applies those of the till configuration.
class CashMachineSettingsNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const CashMachineSettings& state() const { return _state; }
    // A machine only with a host, a user name and a password; else kind none
    // with empty settings.
    void applyRemote(std::optional<CashdroConfig> config, std::optional<QString> name);

signals:
    void changed();

private:
    CashMachineSettings _state;
};

// Scope of the till, the seller's name and the till id, for the machine's operations.
struct CashStation {
    QString scope;
    QString sellerName;
    QString tillId;

    bool operator==(const CashStation&) const = default;
};

class CashStationNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<CashStation>& state() const { return _state; }
    void setState(std::optional<CashStation> station);

signals:
    void changed();

private:
    std::optional<CashStation> _state;
};

struct CashMachineStation {
    CashMachine* machine = nullptr;
    CashStation station;
};

// The configured machine with the current station, read from the till's
// container above context; none without a machine, a station or a container.
std::optional<CashMachineStation> readCashMachineStation(const QWidget* context);
