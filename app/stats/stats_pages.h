#pragma once

// Registers the statistics screen with the page registry.
void registerStatsPages();
