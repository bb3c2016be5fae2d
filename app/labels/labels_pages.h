#pragma once

// Registers the pages of the labels area with the page registry.
void registerLabelsPages();
