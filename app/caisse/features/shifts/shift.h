#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// A till's cash session (the server's "shift") and its figures, as the
// terminal API gives them. Amounts in cents. Every reader fails with
// FormatException on a missing required key or a value of the wrong kind,
// also for the keys the till does not keep.

// The cash machine block of a session or of a report.
struct CashdroTotals {
    std::optional<qint64> openingMinor;
    std::optional<qint64> expectedMinor;
    std::optional<qint64> countedMinor;
    std::optional<qint64> varianceMinor;
    qint64 salesMinor = 0;
    qint64 ordersMinor = 0;
    qint64 refundsMinor = 0;
    qint64 inMinor = 0;
    qint64 outMinor = 0;

    // None when value is not an object.
    static std::optional<CashdroTotals> fromJson(const Json& value);
};

struct CashMovement {
    QString id;
    QString type; // as sent; only "in" is cash brought in
    qint64 amountMinor = 0;
    QString reason;
    QString source; // "drawer" or "cashdro"

    bool isCashIn() const { return type == u"in"; }
    // "in", or "out" for every other type.
    QString displayType() const { return isCashIn() ? QStringLiteral("in") : QStringLiteral("out"); }

    static CashMovement fromJson(const Json& object);
};

struct Shift {
    QString id;
    QString tillName;
    qint64 openingFundMinor = 0;
    qint64 cashInMinor = 0;
    qint64 cashOutMinor = 0;
    qint64 expectedCashMinor = 0;
    std::optional<QString> openedByEmail;
    std::optional<QString> closedAt;
    std::optional<qint64> varianceMinor;
    QList<CashMovement> movements;
    std::optional<CashdroTotals> cashdro;

    bool isOpen() const { return !closedAt.has_value(); }

    static Shift fromJson(const Json& object);
};

struct PaymentTotals {
    QString method;
    qint64 netMinor = 0;

    static PaymentTotals fromJson(const Json& object);
};

struct VatTotals {
    std::optional<double> vatRate; // percent; none when the server gave none
    qint64 htMinor = 0;
    qint64 taxMinor = 0;

    static VatTotals fromJson(const Json& object);
};

struct PromotionTotals {
    QString label;
    qint64 discountMinor = 0;
    qint64 count = 0;

    static PromotionTotals fromJson(const Json& object);
};

// The "data" object of a session's report (X or Z).
struct ShiftReport {
    struct Sales {
        qint64 count = 0;
        qint64 totalMinor = 0;
        qint64 discountMinor = 0; // discounts granted
        qint64 promoMinor = 0;    // of which promotions
    };
    struct Returns {
        qint64 count = 0;
        qint64 totalMinor = 0;
        qint64 promoMinor = 0; // promotions taken back
    };
    struct Cash {
        qint64 openingFundMinor = 0;
        qint64 salesMinor = 0;
        qint64 ordersMinor = 0;
        qint64 refundsMinor = 0;
        qint64 inMinor = 0;
        qint64 outMinor = 0;
        qint64 expectedMinor = 0;
        std::optional<qint64> countedMinor;
        std::optional<qint64> varianceMinor;
    };
    struct Orders {
        qint64 depositsMinor = 0;
        qint64 balancesMinor = 0; // balances paid at pick-up
        qint64 refundsMinor = 0;  // deposits refunded
    };
    struct Unconfirmed {
        qint64 sales = 0;
        qint64 returns = 0;
    };

    QString kind = QStringLiteral("X");
    Sales sales;
    Returns returns;
    qint64 netMinor = 0;
    Cash cash;
    Orders orders;
    Unconfirmed unconfirmed;
    QList<PaymentTotals> payments;
    QList<VatTotals> vat;
    QList<PromotionTotals> promotions;
    std::optional<CashdroTotals> cashdro;

    static ShiftReport fromJson(const Json& data);
};
