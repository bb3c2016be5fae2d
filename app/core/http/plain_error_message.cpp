/*
 * Turns the body of an HTTP answer into one sentence for the user, taking the first source that
 * serves: the JSON message, then the body's own plain text, then a fixed sentence chosen by
 * status. For statuses from 400 up, plain text must first pass a language test, which throws out a
 * program's text by its patterns and then weighs French marks against English words. The patterns
 * and word lists are static, built on first use and only read afterwards.
 */
#include "core/http/plain_error_message.h"

#include "core/utils/json.h"

#include <QRegularExpression>
#include <QSet>

// Expects trimmed text, since a leading space or line break would hide the "<" from the first
// test. The second test catches a page that follows some other text.
bool looksLikeHtml(const QString& trimmedText)
{
    return trimmedText.startsWith(QLatin1Char('<')) || trimmedText.contains(QStringLiteral("<html"), Qt::CaseInsensitive);
}

namespace {

// Traces, exception names and queries: a program's text, whatever its words.
bool looksTechnical(const QString& text)
{
    // Tested at the start only: a bracket further on in a sentence does not count against it.
    if (text.startsWith(u'['))
        return true;
    // Line breaks and tabs may stand in a sentence of several lines. A carriage return is a
    // control character without such an exception, so text with CRLF line ends counts as
    // technical.
    for (const QChar c : text)
        if ((c.category() == QChar::Other_Control && c != u'\n' && c != u'\t') || c == u'<' || c == u'{')
            return true;
    // One match is enough to refuse the text. In the first pattern the two halves complete each
    // other: "getMessage" is caught by the capital after small letters, "IOException" only by its
    // ending. That ending needs a character before it, so a bare "Error" passes there and is
    // caught only when a colon follows directly.
    static const QRegularExpression patterns[] = {
        // NullPointerException, TypeError, getMessage: no French word has a
        // capital after two small letters ("eID" and "McDonald" stay words).
        QRegularExpression(QStringLiteral("\\p{Ll}{2,}\\p{Lu}|\\w(?:Exception|Error)\\b")),
        // Stack frames and traces of the usual runtimes.
        QRegularExpression(QStringLiteral("^\\s*at\\s+\\S"), QRegularExpression::MultilineOption),
        QRegularExpression(QStringLiteral("traceback|stack trace|sqlstate|\\bORA-\\d{4,5}"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\.(?:java|kt|php|py|js|ts|rb|go|cs|cpp|c|h):\\d+|"
                                          "\\.(?:java|kt|php|py|js|ts|rb|go|cs|cpp)\\b[^\\n]*\\bline \\d+"),
                           QRegularExpression::CaseInsensitiveOption),
        // "Error: …", where French writes a space before the colon.
        QRegularExpression(QStringLiteral("\\b(?:Exception|Error):")),
        // A query.
        QRegularExpression(QStringLiteral("\\b(?:select\\b.+\\bfrom|insert\\s+into|update\\s+\\S+\\s+set|delete\\s+from|"
                                          "(?:create|alter|drop)\\s+table)\\b"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption),
    };
    for (const QRegularExpression& pattern : patterns)
        if (pattern.match(text).hasMatch())
            return true;
    return false;
}

// Words a French sentence is made of, and English words that are no French
// word ("service", "date", "message" or "impossible" are both: neither list).
const QSet<QString>& frenchWords()
{
    // Entries must be in lower case and made of letters alone, because the caller looks up lowered
    // runs of letters: one with a capital, an apostrophe or a hyphen would never match.
    static const QSet<QString> words{
        QStringLiteral("le"),     QStringLiteral("la"),      QStringLiteral("les"),         QStringLiteral("un"),          QStringLiteral("une"),
        QStringLiteral("des"),    QStringLiteral("du"),      QStringLiteral("de"),          QStringLiteral("est"),         QStringLiteral("sont"),
        QStringLiteral("pas"),    QStringLiteral("ne"),      QStringLiteral("et"),          QStringLiteral("ou"),          QStringLiteral("pour"),
        QStringLiteral("avec"),   QStringLiteral("sur"),     QStringLiteral("dans"),        QStringLiteral("au"),          QStringLiteral("aux"),
        QStringLiteral("en"),     QStringLiteral("ce"),      QStringLiteral("cette"),       QStringLiteral("votre"),       QStringLiteral("vos"),
        QStringLiteral("nous"),   QStringLiteral("vous"),    QStringLiteral("il"),          QStringLiteral("elle"),        QStringLiteral("erreur"),
        QStringLiteral("requis"), QStringLiteral("invalide"), QStringLiteral("introuvable"), QStringLiteral("obligatoire"),
        QStringLiteral("veuillez"), QStringLiteral("merci"), QStringLiteral("panne"),       QStringLiteral("indisponible"),
        QStringLiteral("par"),    QStringLiteral("qui"),     QStringLiteral("que"),         QStringLiteral("non"),         QStringLiteral("plus"),
        QStringLiteral("trop"),   QStringLiteral("aucun"),   QStringLiteral("aucune"),      QStringLiteral("manquant"),    QStringLiteral("manquante"),
        QStringLiteral("inconnu"), QStringLiteral("inconnue"), QStringLiteral("mais"),      QStringLiteral("sans"),        QStringLiteral("encore")};
    return words;
}

const QSet<QString>& englishWords()
{
    // The same form is needed here as for the French words. A word put in both lists would count
    // as French, since that list is asked first.
    static const QSet<QString> words{
        QStringLiteral("the"),       QStringLiteral("is"),         QStringLiteral("are"),        QStringLiteral("was"),
        QStringLiteral("were"),      QStringLiteral("be"),         QStringLiteral("been"),       QStringLiteral("has"),
        QStringLiteral("have"),      QStringLiteral("had"),        QStringLiteral("of"),         QStringLiteral("and"),
        QStringLiteral("to"),        QStringLiteral("in"),         QStringLiteral("not"),        QStringLiteral("it"),
        QStringLiteral("its"),       QStringLiteral("this"),       QStringLiteral("that"),       QStringLiteral("with"),
        QStringLiteral("from"),      QStringLiteral("by"),         QStringLiteral("at"),         QStringLiteral("for"),
        QStringLiteral("if"),        QStringLiteral("you"),        QStringLiteral("your"),       QStringLiteral("we"),
        QStringLiteral("they"),      QStringLiteral("which"),      QStringLiteral("what"),       QStringLiteral("when"),
        QStringLiteral("where"),     QStringLiteral("can"),        QStringLiteral("cannot"),     QStringLiteral("could"),
        QStringLiteral("would"),     QStringLiteral("should"),     QStringLiteral("must"),       QStringLiteral("will"),
        QStringLiteral("only"),      QStringLiteral("another"),    QStringLiteral("please"),     QStringLiteral("try"),
        QStringLiteral("again"),     QStringLiteral("later"),      QStringLiteral("something"),  QStringLiteral("went"),
        QStringLiteral("wrong"),     QStringLiteral("error"),      QStringLiteral("errors"),     QStringLiteral("failed"),
        QStringLiteral("failure"),   QStringLiteral("found"),      QStringLiteral("missing"),    QStringLiteral("invalid"),
        QStringLiteral("required"),  QStringLiteral("unknown"),    QStringLiteral("unable"),     QStringLiteral("unexpected"),
        QStringLiteral("denied"),    QStringLiteral("forbidden"),  QStringLiteral("unauthorized"), QStringLiteral("unavailable"),
        QStringLiteral("internal"),  QStringLiteral("server"),     QStringLiteral("bad"),        QStringLiteral("gateway"),
        QStringLiteral("timeout"),   QStringLiteral("timed"),      QStringLiteral("out"),        QStringLiteral("request"),
        QStringLiteral("requests"),  QStringLiteral("response"),   QStringLiteral("too"),        QStringLiteral("many"),
        QStringLiteral("gone"),      QStringLiteral("conflict"),   QStringLiteral("method"),     QStringLiteral("allowed"),
        QStringLiteral("payload"),   QStringLiteral("entity"),     QStringLiteral("unprocessable"), QStringLiteral("precondition"),
        QStringLiteral("upstream"),  QStringLiteral("refused"),    QStringLiteral("closed"),     QStringLiteral("busy"),
        QStringLiteral("locked"),    QStringLiteral("given"),      QStringLiteral("data"),       QStringLiteral("field"),
        QStringLiteral("value"),     QStringLiteral("user"),       QStringLiteral("null"),       QStringLiteral("undefined"),
        QStringLiteral("true"),      QStringLiteral("false"),      QStringLiteral("syntax"),     QStringLiteral("near"),
        QStringLiteral("duplicate"), QStringLiteral("entry"),      QStringLiteral("column"),     QStringLiteral("query"),
        QStringLiteral("database"),  QStringLiteral("while"),      QStringLiteral("temporarily"), QStringLiteral("overloaded"),
        QStringLiteral("nginx"),     QStringLiteral("apache"),     QStringLiteral("cloudflare"), QStringLiteral("pointer"),
        QStringLiteral("object"),    QStringLiteral("property"),   QStringLiteral("fatal")};
    return words;
}

} // namespace

bool looksLikeFrenchText(const QString& trimmedText)
{
    // The technical test comes before any counting, so French words around a stack frame or a
    // query cannot save the text.
    if (trimmedText.isEmpty() || looksTechnical(trimmedText))
        return false;
    int french = 0;
    // Accents give one point in all, however many there are, so that a single accented name does
    // not carry an English sentence: "Failed to load café" has one French mark against "failed"
    // and "to", and is refused. Each character is lowered first, so "É" counts as "é".
    static const QString accented = QStringLiteral("àâäçéèêëîïôöûùüÿœæ’");
    for (const QChar c : trimmedText)
        if (accented.contains(c.toLower())) {
            ++french;
            break;
        }
    // Only the straight apostrophe is matched here; the typographic one is among the marks above.
    // The word boundary before the letter keeps "don't" out, and each elision found gives a point
    // of its own.
    static const QRegularExpression elision(QStringLiteral("\\b(?:l|d|n|qu|c|s|j)'\\p{L}"), QRegularExpression::CaseInsensitiveOption);
    for (QRegularExpressionMatchIterator it = elision.globalMatch(trimmedText); it.hasNext(); it.next())
        ++french;
    int english = 0;
    int words = 0;
    static const QRegularExpression word(QStringLiteral("\\p{L}+"));
    // The match is taken inside the body, so the loop header has no step; a second next() there
    // would skip every other word.
    for (QRegularExpressionMatchIterator it = word.globalMatch(trimmedText); it.hasNext();) {
        const QString lower = it.next().captured().toLower();
        ++words;
        // A word in neither list still raises the word count, which decides when no English word
        // is found.
        if (frenchWords().contains(lower))
            ++french;
        else if (englishWords().contains(lower))
            ++english;
    }
    // Digits or punctuation alone, such as "12345", make no sentence, whatever marks were counted.
    // Past this point, two unlisted words such as "Colonne absente" are enough when nothing
    // English was found.
    if (words == 0)
        return false;
    // "Colonne nom manquante." is French without a listed word; a lone
    // unknown word ("boom") is not yet a sentence.
    if (english == 0)
        return french > 0 || words >= 2;
    // A tie goes to French: "Le champ user est null" has "le" and "est" against "user" and "null",
    // and is accepted. "Bad Gateway" has none against two, and is refused.
    return french >= english;
}

QString plainErrorMessage(int status, const QByteArray& body)
{
    // Trimmed once here, because both text tests below rely on it and a body of blanks must count
    // as empty.
    const QString text = QString::fromUtf8(body).trimmed();
    // JSON without a message is data ({"message": null}, a list...), not a sentence.
    bool json = false;
    if (const auto decoded = json::tryParse(text.toUtf8())) {
        json = true;
        // A message found here is returned whole: neither its language nor its length is checked,
        // unlike plain text, which is cut to 240 characters and an ellipsis.
        const QString message = json::text(*decoded, "message").trimmed();
        if (!message.isEmpty())
            return message;
    }
    // An error's plain text speaks when it is the backend's French; a
    // proxy's "Bad Gateway" gives way to the status's sentence.
    if (!text.isEmpty() && !json && !looksLikeHtml(text) && (status < 400 || looksLikeFrenchText(text)))
        return text.size() <= 240 ? text : text.left(240) + QChar(0x2026);
    // Reached with an empty body, a page, JSON without a usable message, or an error text that
    // does not read as French.
    switch (status) {
    case 401:
        return QStringLiteral("Session expirée : reconnectez-vous.");
    case 403:
        return QStringLiteral("Accès refusé.");
    case 404:
        return QStringLiteral("Service introuvable (erreur 404). L’adresse du serveur configurée dans l’application est peut-être obsolète.");
    case 413:
        return QStringLiteral("Fichier ou contenu trop volumineux.");
    case 429:
        return QStringLiteral("Trop de requêtes : réessayez dans un instant.");
    default:
        // Statuses without a sentence of their own split at 500: 418 is reported as an unexpected
        // answer, 503 as a server error worth trying again later.
        if (status < 500)
            return QStringLiteral("Réponse inattendue du serveur (erreur %1).").arg(status);
        return QStringLiteral("Le serveur a rencontré une erreur (%1). Réessayez plus tard.").arg(status);
    }
}
