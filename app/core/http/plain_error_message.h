#pragma once

#include <QByteArray>
#include <QString>

// One French sentence for an HTTP error answer (status and whole body): the
// JSON "message", else a short body that is plain text, else a sentence for
// the status. A page or a JSON body is never shown as it came.
QString plainErrorMessage(int status, const QByteArray& body);

// A body (trimmed) that is an HTML page or holds one: "<" first, or "<html"
// anywhere in any case.
bool looksLikeHtml(const QString& trimmedText);
