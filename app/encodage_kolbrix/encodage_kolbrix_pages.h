/*
 * Declares the call that enters the page in PageRegistry.
 */
#pragma once

void registerEncodageKolbrixPages();
