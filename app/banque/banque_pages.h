#pragma once

// Registers the bank page with the page registry.
void registerBanquePages();
