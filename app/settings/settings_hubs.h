#pragma once

#include "clients/services/clients_service.h"
#include "core/settings_kit/business_settings_service.h"
#include "products/services/products_service.h"
#include "core/settings_kit/settings_hub.h"

#include <QList>
#include <QString>

#include <memory>

// The module settings hubs, each reached by its page class name.
enum class SettingsHub { facturation, achats, devis, ventes, produits, rappels, webshop };

// One section of a hub's table: its key in the panel it opens (empty when
// that panel takes none).
struct SettingsHubEntry {
    QString label;
    QString key;
    QString icon;
    bool scrollable = true;
};

struct SettingsHubTable {
    QString pageClass;
    QString title;
    QList<SettingsHubEntry> entries;
    SettingsGroups groups;
};

// The seven hubs in this order.
const QList<SettingsHub>& settingsHubs();
const SettingsHubTable& settingsHubTable(SettingsHub hub);

// The services a hub makes once and hands to every section that needs one.
struct SettingsHubServices {
    std::shared_ptr<const BusinessSettingsService> business;
    std::shared_ptr<const ClientsService> clients;
    std::shared_ptr<const ProductsService> products;

    static SettingsHubServices madeFor(SettingsHub hub);
};

// A hub page built from its table, with its services.
class SettingsModuleHub : public SettingsHubPage {
    Q_OBJECT
public:
    explicit SettingsModuleHub(SettingsHub hub, QWidget* parent = nullptr);

    SettingsHub hub() const { return _hub; }
    const SettingsHubServices& services() const { return _services; }

    // The sections of a hub's table, their builders on those services.
    static QList<SettingsHubSection> _sectionsOf(SettingsHub hub, const SettingsHubServices& services);

private:
    SettingsModuleHub(SettingsHub hub, SettingsHubServices services, QWidget* parent);

    SettingsHub _hub;
    SettingsHubServices _services;
};
