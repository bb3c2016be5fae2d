#pragma once

#include "core/utils/json.h"

#include <QString>

// The connection settings of a CashDro cash machine. The password is a
// secret: never logged, never shown back.
struct CashdroConfig {
    QString host;
    qint64 port = 80;
    bool useHttps = false;
    QString username;
    QString password;
    QString posId;
    qint64 timeoutSeconds = 4;
    bool allowManualCash = false;

    // Host, user name and password all given.
    bool configured() const { return !host.isEmpty() && !username.isEmpty() && !password.isEmpty(); }

    // A member of another kind throws FormatException.
    static CashdroConfig fromJson(const Json& object);
    // The same eight keys, the password included (it is the server's own setting).
    Json toJson() const;

    bool operator==(const CashdroConfig&) const = default;
};
