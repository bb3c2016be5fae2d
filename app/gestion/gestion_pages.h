#pragma once

// Registers the work-site, after-sales and store pages and dialogs with the page registry.
void registerGestionPages();
