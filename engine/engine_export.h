/*
 * Marks symbols as visible outside the library while the engine itself is built.
 */
#pragma once

#if defined(TISKREL_ENGINE_BUILD)
#define TISKREL_ENGINE_EXPORT __attribute__((visibility("default")))
#else
#define TISKREL_ENGINE_EXPORT
#endif
