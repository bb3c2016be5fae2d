#pragma once

#include <QString>

// One article expected back in a returned parcel: its key in the receipt
// (a problem line's id, or an order line's id), its name and how many.
struct ReturnReceiptItem {
    QString identifier;
    QString name;
    qint64 expected = 0;

    bool operator==(const ReturnReceiptItem&) const = default;
};
