#pragma once

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/config/caisse_config.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// Fetches the till's configuration and keeps the last good document on the
// device, so that a till without network goes on with the settings it had.
//
// The stored copy is the server's document as it came, filed with the
// scope of the till it belongs to: a copy of another till (another store,
// another company) is never used. It holds the cash machine's password:
// it lives in secure storage only, or nowhere.
class CaisseConfigService {
public:
    static QString cacheKey() { return QStringLiteral("caisse_config_cache"); }

    // GET v1/terminal/config. An ApiFailure with a status below 500 is
    // rethrown; any other failure gives cached(scope).
    static QCoro::Task<CaisseConfig> load(CaisseApi api, QString scope);
    // The stored document of this scope decoded, else the built-in default. Never throws.
    static QCoro::Task<CaisseConfig> cached(QString scope);
};

// The configuration in force for the whole till application.
class CaisseConfigNotifier : public QObject {
    Q_OBJECT
public:
    explicit CaisseConfigNotifier(QObject* parent = nullptr);

    const CaisseConfig& state() const { return _state; }
    // Replaces the configuration as a whole.
    void setState(CaisseConfig config);

signals:
    void changed();

private:
    CaisseConfig _state;
};
