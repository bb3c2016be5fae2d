#include "core/utils/gumbo_library.h"

#include "core/utils/lazy_library.h"

// The HTML parser opens when a description or an e-mail is first read, not
// with the program: no first screen reads HTML, and every start would load it
// before the first frame. The parser's functions called here are defined
// below in the library's place, each calling the library's own.
#define TISKREL_GUMBO_FUNCTIONS(X)                                                                                     \
    X(gumbo_parse_with_options) X(gumbo_destroy_output) X(gumbo_get_attribute) X(gumbo_normalized_tagname)             \
    X(gumbo_tag_from_original_text) X(kGumboDefaultOptions)
TISKREL_LAZY_LIBRARY(libgumbo, "libgumbo.so.1", TISKREL_GUMBO_FUNCTIONS)
#undef TISKREL_GUMBO_FUNCTIONS

const GumboOptions& gumboDefaultOptions() { return libgumbo::kGumboDefaultOptions(); }

extern "C" {

TISKREL_LAZY_FORWARD GumboOutput* gumbo_parse_with_options(const GumboOptions* options, const char* buffer,
                                                          size_t length)
{
    return libgumbo::gumbo_parse_with_options(options, buffer, length);
}
TISKREL_LAZY_FORWARD void gumbo_destroy_output(const GumboOptions* options, GumboOutput* output)
{
    libgumbo::gumbo_destroy_output(options, output);
}
TISKREL_LAZY_FORWARD GumboAttribute* gumbo_get_attribute(const GumboVector* attributes, const char* name)
{
    return libgumbo::gumbo_get_attribute(attributes, name);
}
TISKREL_LAZY_FORWARD const char* gumbo_normalized_tagname(GumboTag tag) { return libgumbo::gumbo_normalized_tagname(tag); }
TISKREL_LAZY_FORWARD void gumbo_tag_from_original_text(GumboStringPiece* text) { libgumbo::gumbo_tag_from_original_text(text); }

} // extern "C"
