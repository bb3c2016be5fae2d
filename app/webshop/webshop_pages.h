#pragma once

// Registers the webshop screen with the page registry.
void registerWebshopPages();
