/*
 * Turns the rights answer into a list of applications and answers permission questions from it.
 * fromJson() builds the entries, find() looks one up, and allows() refuses only on the strength of
 * a recorded entry. A malformed role or permission list throws instead of being read as empty,
 * since an empty list would change the rights silently.
 */
#include "core/session/user_access.h"

#include "core/utils/exceptions.h"

namespace {

QList<QString> _strings(const Json& value, const char* key)
{
    QList<QString> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        throw FormatException(QStringLiteral("Droits illisibles : « %1 » n’est pas une liste.").arg(QLatin1String(key)));
    for (const Json& item : value)
        items.append(json::textOf(item));
    return items;
}

} // namespace

ApplicationAccess ApplicationAccess::fromJson(const Json& object)
{
    ApplicationAccess access;
    const Json& authorized = json::at(object, "authorized");
    access.authorized = authorized.is_boolean() && authorized.get<bool>();
    const Json& uses = json::at(object, "uses_permissions");
    // Stays on unless the answer says false outright, so a missing or odd value keeps the
    // permission check in force.
    access.usesPermissions = !(uses.is_boolean() && !uses.get<bool>());
    access.roles = _strings(json::at(object, "roles"), "roles");
    const QList<QString> permissions = _strings(json::at(object, "permissions"), "permissions");
    access.permissions = QSet<QString>(permissions.begin(), permissions.end());
    return access;
}

const UserAccess& UserAccess::empty()
{
    static const UserAccess none;
    return none;
}

UserAccess UserAccess::fromJson(const Json& object)
{
    const Json& applications = json::at(object, "applications");
    if (!applications.is_object())
        return UserAccess();
    QList<Entry> entries;
    for (auto it = applications.begin(); it != applications.end(); ++it) {
        // Stays empty when the value is not an object. The name is still listed, so contains()
        // gives true while find() gives null and no right is refused on it.
        std::optional<ApplicationAccess> access;
        if (it.value().is_object())
            access = ApplicationAccess::fromJson(it.value());
        entries.append({json::qstr(it.key()), access});
    }
    return UserAccess(std::move(entries));
}

bool UserAccess::contains(const QString& application) const
{
    for (const Entry& entry : _applications)
        if (entry.first == application)
            return true;
    return false;
}

const ApplicationAccess* UserAccess::find(const QString& application) const
{
    for (const Entry& entry : _applications)
        if (entry.first == application)
            return entry.second ? &*entry.second : nullptr;
    return nullptr;
}

bool UserAccess::allows(const QString& application, const std::optional<QString>& permission) const
{
    // Answered from the roles of "produits", whichever application is passed, and without reading
    // its permission set: "lecture" alone gives false, "lecture" with "admin" gives true.
    if (permission && *permission == QLatin1String("produits.manage"))
        return !productsReadOnly();
    const ApplicationAccess* access = find(application);
    if (!access)
        return true; // not listed, or listed without rights
    if (!access->authorized)
        return false;
    // An application that does not use permissions is open as soon as it is authorized. Otherwise
    // the exact text must be in the set, so an empty set refuses each permission asked here.
    if (permission && access->usesPermissions)
        return access->permissions.contains(*permission);
    return true;
}

bool UserAccess::productsReadOnly() const
{
    const ApplicationAccess* access = find(QStringLiteral("produits"));
    return access && access->authorized && access->roles.contains(QStringLiteral("lecture"))
           && !access->roles.contains(QStringLiteral("admin"));
}
