#pragma once

#include "caisse/features/cash_machine/cash_machine.h"
#include "caisse/features/cash_machine/cashdro/cashdro_client.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class CaisseApi;
class CaisseConfigNotifier;
class CaisseRouter;
class PrintService;
class TerminalIdentity;

// What a test puts in place of the container's defaults. The program never
// gives any.
struct CaisseOverrides {
    // The folder of the local database (default: the Documents folder).
    std::optional<QString> databaseFolder;
    // The base of the terminal API (default: AppConfig::caisseApiUrl()).
    std::optional<QString> apiBase;
    // The cash-machine front for the settings (default: buildCashMachine).
    std::function<std::unique_ptr<CashMachine>(const CashMachineSettings&, std::shared_ptr<CashdroHttpClient>, AppDatabase&)> cashMachine;
};

// The overrides a test stands in for every till opened meanwhile (none: the defaults).
std::optional<CaisseOverrides>& caisseOverridesStandIn();

// The objects the till's screens and dialogs share, one container per
// opening of the till. Each entry is made on its first read and lives as
// long as the container; dispose() releases them.
class CaisseProviders : public QObject {
    Q_OBJECT
public:
    explicit CaisseProviders(CaisseOverrides overrides = {});
    ~CaisseProviders() override;

    AppDatabase& database();
    CaisseApi& api();
    TerminalIdentity& terminal();
    CaisseRouter& router();
    CaisseConfigNotifier& caisseConfig();
    PrintService& printService();
    CashMachineSettingsNotifier& cashMachineSettings();
    // Follows the cash-machine settings: made again after each change. A
    // replaced front lives on while a dialog or screen still holds a share.
    CashMachine* cashMachine();
    std::shared_ptr<CashMachine> sharedCashMachine();
    CashStationNotifier& cashStation();

    // Whether the entry was made (closing asks before it reads).
    bool hasApi() const { return bool(_api); }

    // Closes the database and the HTTP clients, disposes the router and the
    // notifiers. Once.
    QCoro::Task<void> dispose();
    bool isDisposed() const { return _disposed; }

    // The container of the till above widget (its root or a dialog of it), or null.
    static CaisseProviders* of(const QWidget* widget);
    static std::shared_ptr<CaisseProviders> sharedOf(const QWidget* widget);

private:
    void _dropCashMachine();

    CaisseOverrides _overrides;
    bool _disposed = false;
    std::unique_ptr<AppDatabase> _database;
    std::optional<PlainHttpClient> _sellerClient;
    std::optional<AuthenticatedHttpClient> _deviceClient;
    std::shared_ptr<CaisseApi> _api;
    std::unique_ptr<TerminalIdentity> _terminal;
    std::unique_ptr<CaisseRouter> _router;
    std::unique_ptr<CaisseConfigNotifier> _config;
    std::unique_ptr<PrintService> _printService;
    std::unique_ptr<CashMachineSettingsNotifier> _cashMachineSettings;
    bool _cashMachineBuilt = false;
    std::shared_ptr<CashMachine> _cashMachine;
    // Closed when the front is discarded (settings changed, container disposed).
    std::shared_ptr<CashdroHttpClient> _cashMachineClient;
    std::unique_ptr<CashStationNotifier> _cashStation;
};

// A widget under which the till's screens and dialogs find their container.
class CaisseProviderScope : public QWidget {
    Q_OBJECT
public:
    explicit CaisseProviderScope(std::shared_ptr<CaisseProviders> providers, QWidget* parent = nullptr);
    const std::shared_ptr<CaisseProviders>& providers() const { return _providers; }

private:
    std::shared_ptr<CaisseProviders> _providers;
};
