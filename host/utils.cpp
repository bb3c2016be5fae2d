/*
 * Connects the program to its surroundings: it points the C and C++ output streams at a new
 * console and turns the UTF-16 command line into UTF-8 arguments. The conversion goes one code
 * point at a time and gives up at the first unpaired surrogate.
 */
#include "host/utils.h"

#include "engine/engine.h"

#include <iostream>

namespace host {

void createAndAttachConsole(Platform& platform)
{
    if (!platform.allocConsole())
        return;
    if (!platform.reopenOnConsole(stdout))
        platform.duplicateDescriptor(fileno(stdout), 1);
    if (!platform.reopenOnConsole(stderr))
        platform.duplicateDescriptor(fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine::Engine::resyncOutputStreams();
}

std::optional<std::string> utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // The three bytes carry 4, 6 and 6 bits of the code: 0x20AC becomes E2 82 AC.
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> getCommandLineArguments(Platform& platform)
{
    const std::optional<std::vector<std::u16string>> entries = platform.commandLine();
    // An entry that cannot be converted still takes its place in this list, so later arguments
    // keep their positions.
    std::vector<std::string> arguments;
    if (!entries)
        return arguments;
    // The first entry is the program name.
    for (size_t i = 1; i < entries->size(); ++i)
        arguments.push_back(utf8FromUtf16((*entries)[i]).value_or(std::string()));
    return arguments;
}

} // namespace host
