#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The signed-in user's rights in one application of the suite.
struct ApplicationAccess {
    bool authorized = false;
    bool usesPermissions = true;
    QStringList roles;
    QSet<QString> permissions;

    // Throws FormatException when "roles" or "permissions" is neither a list nor null.
    static ApplicationAccess fromJson(const Json& object);
};

// The signed-in user's rights per application code. Permissive: an
// application the answer does not name, and the empty rights, allow everything.
class UserAccess {
public:
    using Entry = QPair<QString, std::optional<ApplicationAccess>>;

    UserAccess() = default;
    explicit UserAccess(QList<Entry> applications) : _applications(std::move(applications)) {}

    static const UserAccess& empty();
    static UserAccess fromJson(const Json& object);

    // In the answer's order; none for an application whose value was not an object.
    const QList<Entry>& applications() const { return _applications; }
    bool contains(const QString& application) const;
    // The entry of application; null when absent or recorded without rights.
    const ApplicationAccess* find(const QString& application) const;

    bool allows(const QString& application, const std::optional<QString>& permission = std::nullopt) const;
    // The "produits" application is open for reading only (role "lecture" without "admin").
    bool productsReadOnly() const;

private:
    QList<Entry> _applications;
};
