#pragma once

#include <QString>

#include <functional>

#include <gumbo.h>

// One HTML text parsed by gumbo, the tree freed with the object. A document
// always has a body once parsed; a fragment is read as the content of a
// "div" and has none.
class HtmlDocument {
public:
    enum class Mode { document, fragment };

    explicit HtmlDocument(const QString& html, Mode mode = Mode::document);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // The "html" element.
    const GumboNode* root() const;
    // The "body" element, or null.
    const GumboNode* body() const;

private:
    GumboOptions _options;
    GumboOutput* _output;
};

namespace html {

// A text, white-space or CDATA node.
bool isText(const GumboNode* node);
// The text of such a node (empty for any other).
QString nodeText(const GumboNode* node);
// The tag of an element, GUMBO_TAG_UNKNOWN for any other node.
GumboTag tagOf(const GumboNode* node);
// The children of an element, a template or a document (none for any other node).
const GumboVector* childrenOf(const GumboNode* node);

// Visits node and what lies below it in document order. A visit that
// answers false leaves that node's descendants out. Walks without
// recursion, so a deeply nested message cannot exhaust the stack.
void walk(const GumboNode* node, const std::function<bool(const GumboNode*)>& visit);

// The text nodes below node, in order, as the DOM's textContent joins them;
// an element (or template) for which skip answers true is left out with
// all it holds.
QString textContent(const GumboNode* node, const std::function<bool(const GumboNode*)>& skip = {});

} // namespace html
