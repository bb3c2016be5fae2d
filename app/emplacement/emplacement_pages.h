/*
 * Declares the single call that adds this module's page to PageRegistry.
 */
#pragma once

void registerEmplacementPages();
