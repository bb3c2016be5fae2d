#pragma once

#include "core/utils/typed_number.h"

// What a typed stock quantity may be: never below zero, and no finer than
// the thousandths a stock movement keeps. A screen adds its own bound.
inline typed::Rules stockQuantityRules() { return {.negative = false, .decimals = 3}; }
