#pragma once

#include "core/utils/exceptions.h"

#include <QString>

#include <exception>

// The text form of what a call throws, "<no failure>" when it returns.
template <typename Call>
QString failureOf(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}
