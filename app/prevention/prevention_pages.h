#pragma once

// The prevention area's pages, put into the page registry.
void registerPreventionPages();
