#pragma once

#include "clients/models/client_models.h"

#include <QString>

#include <optional>

// The address part of a picked client; id 0 and empty texts when the client has none.
struct ClientAddressData {
    qint64 id = 0;
    QString streetLine;
    QString compact;
};

// The light form of a client that the picker gives back.
struct ClientPickerItem {
    qint64 id = 0;
    QString companyName;
    QString phoneFixed;
    QString phoneMobile;
    QString email;
    QString vatNumber;
    QString displayName;
    ClientAddressData address;

    // The trimmed mobile phone, else the trimmed fixed one, else "".
    QString bestPhoneRaw() const;
    bool hasPhone() const { return !bestPhoneRaw().isEmpty(); }
    // The Belgian national form, grouped; foreign numbers as typed.
    QString bestPhoneDisplay() const;
    // The international form that a "tel:" link dials.
    QString bestPhoneDial() const;
};

class ClientPickerService {
public:
    // The item of a client with address, or with its default address when none is given.
    static ClientPickerItem fromClientItem(const ClientItem& client, std::optional<ClientAddress> address = std::nullopt);
};
