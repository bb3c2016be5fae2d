#pragma once

// Registers the agenda's pages with the page registry.
void registerAgendaPages();
