#pragma once

#include <QString>

// Received text (names, addresses, previews, anything a server or another
// person wrote) shown as it is, wherever Qt would read it as something else.
namespace plain_text {

// A tooltip that shows the text literally: Qt reads a tooltip as rich text
// when it looks like markup (Qt::mightBeRichText), which would let a name
// load a local picture or lay out a huge style. Such a text is escaped in a
// paragraph that keeps its blanks and line breaks; any other comes back as
// it is, which Qt already shows as plain text.
QString toolTip(const QString& text);
// The text a tooltip made by toolTip shows (for an accessible name or a
// title taken from a tooltip).
QString toolTipText(const QString& tip);

// The text with its bidirectional controls removed (embeddings, overrides,
// isolates, the directional marks and the Arabic letter mark): a name that
// carries them can reorder what is shown after it and fake an address. The
// letters keep their own direction.
QString withoutBidiControls(const QString& text);
bool isBidiControl(char16_t unit);

// A text for a button, a check box or a menu entry: "&" would underline the
// next letter and make it a shortcut; doubled, it shows as itself.
QString withoutShortcut(const QString& text);

// A window's title: Qt takes "[*]" for the place of the modified mark and
// drops it; doubled, it shows as itself.
QString windowTitle(const QString& text);

} // namespace plain_text
