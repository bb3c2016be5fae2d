#pragma once

#include "host/platform/platform.h"

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Opens a console of the program's own and sends the standard streams to it.
void createAndAttachConsole(Platform& platform);

// The command line without the program name, as UTF-8. An entry that is not
// valid UTF-16 becomes an empty string; a line that cannot be split gives none.
std::vector<std::string> getCommandLineArguments(Platform& platform);

// Strict conversion: none for unpaired surrogates.
std::optional<std::string> utf8FromUtf16(std::u16string_view text);

} // namespace host
