#pragma once

#include "core/utils/clock.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// HTML that came from outside (a received e-mail), rebuilt from an
// allow-list so that nothing in it can run, fetch, navigate or hide text.
struct SafeEmailHtml {
    // The body's content, serialised so that parsing it again gives the
    // same tree (and sanitising it again gives the same text).
    QString html;
    // The pictures it still shows, all embedded and decoded here, under the
    // address its img elements name (QUrl(address).toString(FullyEncoded)).
    QHash<QString, QImage> images;
};

// Parses html as a document (gumbo) and keeps:
// - the elements of emailHtmlElements(); a few (scripts, frames, forms,
//   media, head elements, hidden ones...) go with all they hold, any other
//   leaves its content in its place; comments go;
// - per element the attributes of emailHtmlAttributes() whose values pass
//   a check, a style reduced to a few plain properties;
// - links to http, https, mailto and tel only (safeEmailLink);
// - pictures embedded as PNG, JPEG, GIF or WebP data, under caps; any other
//   picture (remote, cid:, file, relative) is removed with its room.
// How much of the sender's layout is kept: all of it (within the caps),
// or, for a message whose layout would run too long, tables written as
// blocks and no box sizes nor spacing of the sender's.
struct EmailHtmlOptions {
    bool flatTables = false;
    bool plainBoxes = false;
};
// Every length is brought within the caps below, and a table whose cells
// would pass kMaxCells is written as blocks (its text kept).
SafeEmailHtml sanitizeEmailHtml(const QString& html, const EmailHtmlOptions& options = {});
// html without the attributes longer than kMaxAttributeChars (an embedded
// picture past its cap included, counted in droppedPictures): the rest of
// the message is read whatever one attribute weighs.
QString withoutOversizedAttributes(const QString& html, int* droppedPictures = nullptr);

// What the viewer shows of a received message: the sanitised HTML, or in
// its place a plain text with a French notice above it.
struct PreparedEmail {
    SafeEmailHtml safe;
    QString text;
    QString notice;

    bool textOnly() const { return !notice.isEmpty(); }
};

// sanitizeEmailHtml within the readers' limits (html::Limits); a message
// longer than they read, or whose sanitised HTML passes kMaxShownHtml, is
// shown as the readable text of its first part, with
// emailhtml::tooLargeNotice(). Slow on a hostile message: call it off
// the UI thread.
PreparedEmail prepareEmail(const QString& html, const EmailHtmlOptions& options = {});
// The readable text of html without parsing it (html::quickText), each
// safe link's address written after its text, at most kMaxShownText
// characters, under notice; what it leaves out (text past the cap,
// pictures) is said at its end.
PreparedEmail emailTextOnly(const QString& html, const QString& notice);

// The address a link may open: tabs, line breaks and control characters
// taken out, then read by QUrl; http and https with a host, mailto and tel.
// None for any other scheme and for what does not parse. A mailto address
// keeps only its to, cc, bcc, subject and body fields.
std::optional<QUrl> safeEmailLink(const QString& href);

// The allow-lists, for the checks that compare with another sanitiser.
const QStringList& emailHtmlElements();
const QStringList& emailHtmlAttributes();

namespace emailhtml {
// One embedded picture: at most this many bytes once decoded, and pixels.
inline constexpr qsizetype kMaxImageBytes = 2 * 1024 * 1024;
inline constexpr qint64 kMaxImagePixels = 2048 * 2048;
// All the pictures of one message together.
inline constexpr qsizetype kMaxTotalImageBytes = 8 * 1024 * 1024;
inline constexpr qint64 kMaxTotalImagePixels = 4 * kMaxImagePixels;
// What a length may say at most, in CSS pixels: a font, a spacing
// (margins, paddings, indents, cell spacing), a box, a border.
inline constexpr double kMaxFontPx = 72;
inline constexpr double kMaxSpacingPx = 200;
inline constexpr double kMaxBoxPx = 2000;
inline constexpr double kMaxBorderPx = 20;
// The rows or columns one cell spans at most.
inline constexpr int kMaxSpan = 20;
// The cells of all the tables of one message kept as tables.
inline constexpr int kMaxCells = 1500;
// An attribute longer than this is dropped (an embedded picture has its own cap).
inline constexpr qsizetype kMaxAttributeChars = 64 * 1024;
// The sanitised HTML shown as such, at most; a longer one is shown as text.
inline constexpr qsizetype kMaxShownHtml = 1024 * 1024;
// The text read of a message shown as text, and the text shown, at most:
// more than any ordinary message holds.
inline constexpr qsizetype kMaxTextInput = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxShownText = 2 * 1024 * 1024;
// How long the viewer waits for a message to be sanitised before it shows
// its plain text instead.
inline Tunable kPrepareLimit{std::chrono::milliseconds(4000)};
// A run of this many characters without a break gets a zero-width break
// opportunity: the layout breaks a long word in linear time, and the text
// reads the same.
inline constexpr qsizetype kLongWord = 200;
QString withWordBreaks(const QString& text);
// Appends the break to out if next continues a run that long; the run's
// new length.
qsizetype breakAfterLongRun(QString& out, QChar next, qsizetype run);
QString tooLargeNotice();
QString tooSlowNotice();
} // namespace emailhtml
