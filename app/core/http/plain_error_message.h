#pragma once

#include <QByteArray>
#include <QString>

// One French sentence for an HTTP error answer (status and whole body): the
// JSON "message", else a short body of plain text in French (the backend's
// own sentence), else a sentence for the status. A page, a JSON body or a
// proxy's English ("Bad Gateway") is never shown as it came.
QString plainErrorMessage(int status, const QByteArray& body);

// A body (trimmed) that is an HTML page or holds one: "<" first, or "<html"
// anywhere in any case.
bool looksLikeHtml(const QString& trimmedText);

// A text that reads as French a person wrote: an accented letter, the
// typographic apostrophe, an elision ("l'", "d'") or a common French word;
// no control character, no "<" or "{". "Bad Gateway", "Internal Server
// Error" or a stack trace are not.
bool looksLikeFrenchText(const QString& trimmedText);
