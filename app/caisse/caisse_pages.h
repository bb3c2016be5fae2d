#pragma once

// Registers the till's pages ("CaisseApp") with the page registry.
void registerCaissePages();
