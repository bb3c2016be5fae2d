#include "core/utils/html_document.h"

#include <QByteArray>

#include <vector>

HtmlDocument::HtmlDocument(const QString& html, Mode mode) : _options(kGumboDefaultOptions)
{
    // Nobody reads the parse errors, and each one keeps a copy of the open
    // elements: on a deeply nested message that turns the parse quadratic.
    _options.max_errors = 0;
    if (mode == Mode::fragment) {
        _options.fragment_context = GUMBO_TAG_DIV;
        _options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    }
    const QByteArray bytes = html.toUtf8();
    _output = gumbo_parse_with_options(&_options, bytes.constData(), size_t(bytes.size()));
}

HtmlDocument::~HtmlDocument() { gumbo_destroy_output(&_options, _output); }

const GumboNode* HtmlDocument::root() const { return _output->root; }

const GumboNode* HtmlDocument::body() const
{
    const GumboVector* children = html::childrenOf(_output->root);
    if (!children)
        return nullptr;
    for (unsigned int k = 0; k < children->length; ++k) {
        const auto* child = static_cast<const GumboNode*>(children->data[k]);
        if (html::tagOf(child) == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

namespace html {

bool isText(const GumboNode* node)
{
    return node && (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA);
}

QString nodeText(const GumboNode* node) { return isText(node) ? QString::fromUtf8(node->v.text.text) : QString(); }

GumboTag tagOf(const GumboNode* node)
{
    return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
}

const GumboVector* childrenOf(const GumboNode* node)
{
    if (!node)
        return nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    return nullptr;
}

void walk(const GumboNode* node, const std::function<bool(const GumboNode*)>& visit)
{
    std::vector<const GumboNode*> stack;
    if (node)
        stack.push_back(node);
    while (!stack.empty()) {
        const GumboNode* current = stack.back();
        stack.pop_back();
        if (!visit(current))
            continue;
        if (const GumboVector* children = childrenOf(current))
            for (unsigned int k = children->length; k > 0; --k)
                stack.push_back(static_cast<const GumboNode*>(children->data[k - 1]));
    }
}

QString textContent(const GumboNode* node, const std::function<bool(const GumboNode*)>& skip)
{
    QByteArray text;
    walk(node, [&](const GumboNode* current) {
        if (isText(current)) {
            text += current->v.text.text;
            return false;
        }
        return !(skip && (current->type == GUMBO_NODE_ELEMENT || current->type == GUMBO_NODE_TEMPLATE) && skip(current));
    });
    return QString::fromUtf8(text);
}

} // namespace html
