#pragma once

// Has every area register its pages and dialogs with the page registry
// (core/ui/page_registry.h). Called once at start-up, before the home shell
// opens; calling it again registers the same pages again.
void registerTiskrelPages();
