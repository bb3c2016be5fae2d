#pragma once

// Registers the work-site and after-sales pages with the page registry.
void registerGestionPages();
