#pragma once

// Puts the production screens into the page registry.
void registerProductionPages();
