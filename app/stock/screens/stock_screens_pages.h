#pragma once

// The stock screens' pages in the page registry.
void registerStockScreensPages();
