#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The client record as the clients backend sends it, read leniently: a
// missing or null key takes its default, a value of another JSON type is
// read through its text form, and flags are true only for JSON true.
// Records are not changed once read; forms build new ones or plain JSON.

// One address of a client.
struct ClientAddress {
    qint64 id = 0; // 0: not stored yet
    QString label;
    QString street;
    QString number;
    QString box;
    QString postalCode;
    QString city;
    QString province;
    QString country = QStringLiteral("Belgique");
    QString line; // a ready-made street line, wins over street, number and box when not blank
    QString notes;
    bool isDefault = false;
    bool isBilling = false;
    bool isIntervention = false;
    bool needsReview = false;
    std::optional<double> latitude;
    std::optional<double> longitude;

    static ClientAddress fromJson(const Json& object);
    // The 16 keys the backend takes, without "id" (it travels in the path).
    Json toJson() const;

    // The free line when not blank, else street, number and box.
    QString streetLine() const;
    // Postal code and city.
    QString locality() const;
    // Street line, locality and country joined by " • ".
    QString compact() const;
};

// One contact person of a client.
struct ClientContact {
    qint64 id = 0; // 0: not stored yet
    QString gender;
    QString firstName;
    QString lastName;
    QString displayName = QStringLiteral("Contact");
    QString email;
    QString phoneMobile;
    QString phoneFixed;
    QString relationship;
    QString role;
    QString notes;
    bool isPrimary = false;

    static ClientContact fromJson(const Json& object);
    // The 11 keys the backend takes, without "id".
    Json toJson() const;

    // The mobile phone when not blank, else the fixed one.
    QString phone() const;
};

// The billing block of a client.
struct ClientBilling {
    QString vatNumber;
    QString peppolParticipantId;
    QString vatRateCode;
    QString vatRateLabel;
    std::optional<qint64> paymentTermsDays;
    QString paymentTermsLabel;
    QString billingEmail;
    QString billingNotes;
    std::optional<QStringList> allowedVatRuleCodes;
    QString peppolStatus;
    std::optional<QDateTime> peppolCheckedAt; // with the offset as written
    Json peppolDirectory = Json::object();
    QString peppolSuggestedId;
    QString viesStatus;
    std::optional<QDateTime> viesCheckedAt;
    Json viesProof = Json::object();

    static ClientBilling fromJson(const Json& object);
    // The 8 keys a form may change; the Peppol and VIES facts and the
    // allowed VAT rules are the backend's own.
    Json toJson() const;

    // The block of every client that has none.
    static const std::shared_ptr<const ClientBilling>& empty();
};

// One client of the clients backend.
struct ClientItem {
    qint64 id = 0;
    QString uuid;
    QString type = QStringLiteral("particulier"); // a company is "entreprise"
    QString gender;
    QString displayName = QStringLiteral("Client sans nom");
    QString firstName;
    QString lastName;
    QString companyName;
    QString status; // archived clients carry "archived"
    QString qualityStatus; // "verified", "provisional"
    bool needsReview = false;
    QString email;
    QString language = QStringLiteral("fr");
    QString phoneMobile;
    QString phoneFixed;
    QString relationship;
    QString role;
    QString notes;
    QString vatNumber;
    bool isReseller = false;
    std::optional<double> resellerDiscountRate;
    std::optional<qint64> resellerClientId;
    QList<ClientAddress> addresses;
    QList<ClientContact> contacts;
    // Never null; clients without a billing block share ClientBilling::empty().
    std::shared_ptr<const ClientBilling> billing = ClientBilling::empty();

    static ClientItem fromJson(const Json& object);

    bool isCompany() const;
    bool isArchived() const { return status == u"archived"; }
    bool isProvisional() const { return needsReview || qualityStatus == u"provisional"; }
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

// The sections of a client's record screen, in their order.
enum class ClientSection { summary, identity, addresses, contacts, billing, commercial, communications, emails, peppol };
inline constexpr ClientSection kClientSections[] = {
    ClientSection::summary,  ClientSection::identity,   ClientSection::addresses,
    ClientSection::contacts, ClientSection::billing,    ClientSection::commercial,
    ClientSection::communications, ClientSection::emails, ClientSection::peppol,
};
// "ClientSection.summary"...
QString toString(ClientSection section);

namespace client_json {
// An integer as is, a number cut towards zero, else parsed from its text; none when that fails.
std::optional<qint64> nullableInt(const Json& value);
// A number as a real number, else parsed from its text; none when that fails.
std::optional<double> nullableDouble(const Json& value);
// An ISO 8601 date-time from its text, keeping the offset written; none when it does not parse.
std::optional<QDateTime> nullableDateTime(const Json& value);
// True only for JSON true.
using json::isTrue;
} // namespace client_json
