#pragma once

// Registers the pages of the HR area with the page registry, by the page
// class names other areas open them with. Called once at start-up by the
// application root.
void registerRhPages();
