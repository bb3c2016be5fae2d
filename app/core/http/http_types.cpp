/*
 * Scans the list from the front on each lookup, so a name added twice answers with its first
 * value, while set and remove act on every entry of that name.
 */
#include "core/http/http_types.h"

static bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool HttpHeaders::contains(const QByteArray& name) const
{
    for (const auto& entry : _entries)
        if (sameName(entry.first, name))
            return true;
    return false;
}

QByteArray HttpHeaders::value(const QByteArray& name) const
{
    for (const auto& entry : _entries)
        if (sameName(entry.first, name))
            return entry.second;
    return {};
}

void HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    // A replaced name loses its old place and moves to the end.
    remove(name);
    _entries.append({name, value});
}

void HttpHeaders::remove(const QByteArray& name)
{
    _entries.removeIf([&](const auto& entry) { return sameName(entry.first, name); });
}
