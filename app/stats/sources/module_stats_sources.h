#pragma once

// The statistics of the modules whose backend computes the whole report,
// by the module table's variant word.

#include "stats/stats_source.h"

#include <memory>

// "clients", "agenda", "caisse", "chantiers", "stock" or "rappels"; null for
// any other word. Each load makes a fresh service of its backend.
std::shared_ptr<StatsSource> moduleStatsSource(const QString& variant);
