#pragma once

#include "caisse/features/returns/exchange_credit.h"
