#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

// One placement of a product in the category tree of an integration.
struct CategoryPath {
    QString integration;
    QStringList path; // category names from the root down

    static CategoryPath fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const CategoryPath&) const = default;
};

// The till's record of one sellable catalog product, as the terminal API
// gives it, as the local catalog stores it and as every cart line nests it.
// Money in integer cents. An immutable value: a changed product is a new one.
struct Product {
    QString uuid;
    QString name;
    QString reference;
    QString barcode;
    QString category;
    QString currency = QStringLiteral("EUR");
    std::optional<QString> imageUrl;
    std::optional<QString> description; // may hold HTML
    qint64 unitHtMinor = 0;
    qint64 unitTtcMinor = 0;
    std::optional<double> availableQty;
    QList<CategoryPath> categoryPaths;
    bool composable = false;
    std::optional<double> orderMinQuantity;
    std::optional<double> orderMultiple;
    std::optional<qint64> orderLeadTimeHours;
    QString saleMode = QStringLiteral("piece");
    std::optional<qint64> pricePerKgMinor; // excluding VAT
    std::optional<qint64> gramsPerPerson;
    std::optional<double> weightMinKg;
    std::optional<double> weightMaxKg;
    std::optional<qint64> personsMin;
    std::optional<qint64> personsMax;
    std::optional<qint64> categoryPosition;
    std::optional<qint64> displayOrder;

    // Throws FormatException on a missing uuid, name or unit price and on a
    // value of the wrong kind; nothing is skipped or repaired.
    static Product fromJson(const Json& object);
    // The product of a JSON text in the usual shape, read from the text
    // without building its tree (the catalog sync reads tens of thousands).
    // None when the text is no JSON, no object, or has a member of another
    // kind or shape than usual: Json::parse and fromJson then give the
    // product or the failure. A product given here is the one they give.
    static std::optional<Product> fromPlainJsonText(std::string_view text);
    // Keys in a fixed order; a key whose reader default gives the same value is left out.
    Json toJson() const;
    // The compact text of toJson(), byte for byte, written without building
    // the JSON tree: the local catalog stores tens of thousands at once.
    std::string jsonText() const;

    // The per-kilogram price with the unit price's VAT ratio; none without
    // a per-kilogram price or with a unit price excl. VAT of 0 or less.
    std::optional<qint64> pricePerKgTtcMinor() const;
    std::optional<qint64> pricePerPersonTtcMinor() const;

    Product withUnitPrices(qint64 unitHtMinor, qint64 unitTtcMinor) const;

    bool operator==(const Product&) const = default;
};
