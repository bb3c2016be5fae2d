/*
 * Lists the ids of families so that tests can compare order in one line, and finds a family of the
 * real table by id, throwing when there is none.
 */
#pragma once

#include "focus/focus_module_table.h"

#include <QStringList>

#include <stdexcept>

// Family lookups the shell's tests share.
inline QStringList familyIds(const QList<FocusFamily>& families)
{
    QStringList ids;
    for (const FocusFamily& family : families)
        ids.append(family.id);
    return ids;
}

inline const FocusFamily& familyById(const QString& id)
{
    for (const FocusFamily& family : focusFamilies())
        if (family.id == id)
            return family;
    throw std::runtime_error("no family " + id.toStdString());
}
