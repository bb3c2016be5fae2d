#pragma once

#include <gumbo.h>

// The HTML parser's default options, read from the library, which opens at
// this first call (once for the program); throws a French failure when it is
// missing from this computer.
const GumboOptions& gumboDefaultOptions();
