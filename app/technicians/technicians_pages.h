/*
 * Declares the call that registers the technicians' appointments page by name.
 */
#pragma once

void registerTechniciansPages();
