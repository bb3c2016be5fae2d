#pragma once

// Registers the pages and dialogs of this area with the page registry, by
// the page class names the module table uses. Called once at start-up by
// the application root.
void registerSettingsPages();
