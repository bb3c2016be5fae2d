/*
 * Builds the till's shared objects on first request and hands out references to them, each one
 * pulling in what it depends on: the terminal identity needs the API, which needs its two HTTP
 * clients. The cash machine differs from the rest, as a settings change discards it and the next
 * read builds it again. Widgets reach the container by climbing their parents to a scope. Disposal
 * runs once and keeps the database for last, since closing it is the one step that is awaited.
 */
#include "caisse/core/providers.h"

#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/features/cash_machine/cash_machine_registry.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/services/printing/print_service.h"
#include "core/config/app_config.h"

std::optional<CaisseOverrides>& caisseOverridesStandIn()
{
    static std::optional<CaisseOverrides> standIn;
    return standIn;
}

CaisseProviders::CaisseProviders(CaisseOverrides overrides) : _overrides(std::move(overrides)) {}

// Defined here, where the types the header only declares are complete, as their unique_ptr members
// need.
CaisseProviders::~CaisseProviders() = default;

AppDatabase& CaisseProviders::database()
{
    if (!_database)
        _database = std::make_unique<AppDatabase>(_overrides.databaseFolder.value_or(AppDatabase::documentsFolder()));
    return *_database;
}

CaisseApi& CaisseProviders::api()
{
    if (!_api) {
        _sellerClient.emplace();
        _deviceClient.emplace();
        _api = std::make_shared<CaisseApi>(*_sellerClient, *_deviceClient,
                                           _overrides.apiBase.value_or(AppConfig::caisseApiUrl()));
    }
    return *_api;
}

TerminalIdentity& CaisseProviders::terminal()
{
    if (!_terminal) {
        // Called for its effect: it fills _api, which is shared with the identity on the next
        // line.
        api();
        _terminal = std::make_unique<TerminalIdentity>(_api);
    }
    return *_terminal;
}

CaisseRouter& CaisseProviders::router()
{
    if (!_router)
        _router = std::make_unique<CaisseRouter>();
    return *_router;
}

CaisseConfigNotifier& CaisseProviders::caisseConfig()
{
    if (!_config)
        _config = std::make_unique<CaisseConfigNotifier>();
    return *_config;
}

PrintService& CaisseProviders::printService()
{
    // The database is passed as a function, so making the print service does not by itself create
    // the database.
    if (!_printService)
        _printService = std::make_unique<PrintService>([this]() -> AppDatabase& { return database(); }, PrinterConfigStore{});
    return *_printService;
}

CashMachineSettingsNotifier& CaisseProviders::cashMachineSettings()
{
    if (!_cashMachineSettings) {
        _cashMachineSettings = std::make_unique<CashMachineSettingsNotifier>();
        connect(_cashMachineSettings.get(), &CashMachineSettingsNotifier::changed, this, &CaisseProviders::_dropCashMachine);
    }
    return *_cashMachineSettings;
}

// The bare pointer holds no share: it is good only until the settings change or the container is
// disposed, unless someone keeps a sharedCashMachine().
CashMachine* CaisseProviders::cashMachine() { return sharedCashMachine().get(); }

std::shared_ptr<CashMachine> CaisseProviders::sharedCashMachine()
{
    // A flag and not a null test, because the kind "none" rightly leaves _cashMachine null and
    // would otherwise be looked up again at each read.
    if (!_cashMachineBuilt && !_disposed) {
        _cashMachineBuilt = true;
        const CashMachineSettings& settings = cashMachineSettings().state();
        if (settings.kind != CashMachineKind::none) {
            _cashMachineClient = cashdroHttpClient(settings.cashdro);
            _cashMachine = _overrides.cashMachine ? _overrides.cashMachine(settings, _cashMachineClient, database())
                                                  : buildCashMachine(settings.cashdro, _cashMachineClient, database(), settings.kind);
        }
    }
    return _cashMachine;
}

void CaisseProviders::_dropCashMachine()
{
    _cashMachine.reset();
    if (_cashMachineClient) {
        _cashMachineClient->close();
        _cashMachineClient.reset();
    }
    _cashMachineBuilt = false;
}

CashStationNotifier& CaisseProviders::cashStation()
{
    if (!_cashStation)
        _cashStation = std::make_unique<CashStationNotifier>();
    return *_cashStation;
}

QCoro::Task<void> CaisseProviders::dispose()
{
    if (_disposed)
        co_return;
    // Set before the await below, so a second call made while the database closes returns at once.
    // It also stops sharedCashMachine() from building a new front.
    _disposed = true;
    _dropCashMachine();
    if (_router)
        _router->dispose();
    _router.reset();
    _config.reset();
    _cashMachineSettings.reset();
    _cashStation.reset();
    if (_sellerClient)
        _sellerClient->close();
    if (_deviceClient)
        _deviceClient->close();
    if (_database) {
        try {
            QCoro::Task<void> closing = _database->close();
            co_await std::move(closing);
        } catch (...) {
            // A database that never opened has nothing to close.
        }
    }
}

CaisseProviders* CaisseProviders::of(const QWidget* widget) { return sharedOf(widget).get(); }

std::shared_ptr<CaisseProviders> CaisseProviders::sharedOf(const QWidget* widget)
{
    // Starts at the widget itself, and the nearest scope wins. A dialog is a window of its own but
    // still has a parentWidget(), so the climb passes through it.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto* scope = qobject_cast<const CaisseProviderScope*>(w))
            return scope->providers();
    return nullptr;
}

CaisseProviderScope::CaisseProviderScope(std::shared_ptr<CaisseProviders> providers, QWidget* parent)
    : QWidget(parent), _providers(std::move(providers))
{
}
