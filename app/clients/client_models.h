#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// One address of a client.
struct ClientAddress {
    qint64 id = 0;
    QString label;
    QString street;
    QString number;
    QString box;
    QString postalCode;
    QString city;
    QString province;
    QString country = QStringLiteral("Belgique");
    QString line;
    QString notes;
    bool isDefault = false;
    bool isBilling = false;
    bool isIntervention = false;
    bool needsReview = false;
    std::optional<double> latitude;
    std::optional<double> longitude;

    static ClientAddress fromJson(const Json& object);

    // The free line when not blank, else street, number and box.
    QString streetLine() const;
    // Postal code and city.
    QString locality() const;
};

// One client of the clients backend (the fields read so far).
struct ClientItem {
    qint64 id = 0;
    QString uuid;
    QString type = QStringLiteral("particulier");
    QString displayName = QStringLiteral("Client sans nom");
    QString firstName;
    QString lastName;
    QString companyName;
    QString status;
    QString email;
    QString phoneMobile;
    QString phoneFixed;
    QList<ClientAddress> addresses;

    static ClientItem fromJson(const Json& object);

    bool isCompany() const;
    // The first address flagged as default, else the first one.
    std::optional<ClientAddress> defaultAddress() const;
    // The mobile phone when not blank, else the fixed one.
    QString phone() const;
};

struct ClientListPage {
    QList<ClientItem> items;
    int currentPage = 1;
    int lastPage = 1;
    int total = 0;
};

namespace client_json {
// An integer as is, a number cut towards zero, else parsed from its text; none when that fails.
std::optional<qint64> nullableInt(const Json& value);
} // namespace client_json
