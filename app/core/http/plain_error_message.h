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

// A text that reads as French a person wrote: a plain sentence of words
// ("Colonne nom manquante."), or one whose French marks (an accented letter,
// the typographic apostrophe, an elision, a common French word) are at least
// as many as its English words. Never a program's text: no control
// character, "<", "{" or leading "[", no stack frame, exception name
// ("NullPointerException"), camel-case word or query. "Bad Gateway",
// "Internal Server Error" and a lone unknown word ("boom") are not.
bool looksLikeFrenchText(const QString& trimmedText);
