#pragma once

// Registers the invoices page with the page registry.
void registerFacturesPages();
