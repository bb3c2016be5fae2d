#pragma once

// Registers the pages and dialogs of this area with the page registry.
// Called once at start-up by the application root.
void registerCommunicationPages();
