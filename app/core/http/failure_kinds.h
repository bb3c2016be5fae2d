#pragma once

#include "core/utils/exceptions.h"

#include <exception>

// A request that got no answer: it timed out, or its connection failed
// before the server answered (a write's unknown outcome included). A write
// that failed so may have been recorded all the same, and a read is worth
// another attempt; an answer of the server, even a refusal, says neither.
inline bool isUnanswered(std::exception_ptr failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutException&) {
        return true;
    } catch (const NetworkException&) {
        return true;
    } catch (...) {
    }
    return false;
}
