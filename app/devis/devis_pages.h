#pragma once

// Registers the quotes list and the site surveys' pages with the page registry.
void registerDevisPages();
