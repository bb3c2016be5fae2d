#pragma once

// Registers the pages of the global search with the page registry:
// "GlobalSearchPage" (argument "query": the text searched for). Called once
// at start-up by the application root.
void registerSearchPages();
