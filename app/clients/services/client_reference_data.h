#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// One entry of a drop-down the clients backend offers.
struct ReferenceOption {
    QString code;
    QString label;
    std::optional<qint64> value; // for a payment term, its number of days

    static ReferenceOption fromJson(const Json& object);
};

// The reference lists of the client forms.
struct ClientReferenceData {
    QList<ReferenceOption> addressTypes;
    QList<ReferenceOption> vatRates;
    QList<ReferenceOption> paymentTerms;

    static ClientReferenceData fromJson(const Json& object);
};
