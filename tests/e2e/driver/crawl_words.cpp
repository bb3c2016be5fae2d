#include "crawl_words.h"

#include <QRegularExpression>
#include <QSet>

namespace {

using WordRe = QRegularExpression;

const WordRe& wordPattern(const char* pattern, WordRe::PatternOptions options = WordRe::NoPatternOption)
{
    // One compiled pattern per call site.
    static QHash<const char*, WordRe> compiled;
    auto found = compiled.find(pattern);
    if (found == compiled.end())
        found = compiled.insert(pattern, WordRe(QString::fromUtf8(pattern), options | WordRe::UseUnicodePropertiesOption));
    return *found;
}

// Spans that may hold what the rules below look for and are fine as they
// are: each is blanked before the rules read the text.
const char* const kWordAllowed[] = {
    // e-mail addresses
    R"([\w.+-]+@[\w-]+(?:\.[\w-]+)+)",
    // web addresses
    R"((?:https?|ftp)://\S+|\bwww\.\S+)",
    // file names, by the extensions the program writes or offers
    R"([^\s/\\«»"]+\.(?:xlsx|xls|csv|pdf|png|jpe?g|gif|svg|webp|txt|docx?|odt|ods|zip|xml|json|html?|eml|p12|pem|log)\b)",
    // versions: v1.2, version 1.2, 1.2.3 (and what else has two dots or more: an IP address, a VAT number)
    R"(\b[vV]\d+(?:\.\d+)+\b|\b[vV]ersion\s+\d+(?:\.\d+)+\b|\b\d+(?:\.\d+){2,}\b)",
};

// Names of the sample companies' own things that the rules would take for
// codes; none does today.
const QStringList& wordSampleNames()
{
    static const QStringList names;
    return names;
}

// Status and kind codes as the sandbox's backends send them (its data and
// routes): shown alone, they are a code that missed its French label.
const QSet<QString>& wordEnglishCodes()
{
    static const QSet<QString> codes{
        QStringLiteral("draft"),     QStringLiteral("pending"),   QStringLiteral("paid"),      QStringLiteral("unpaid"),
        QStringLiteral("sent"),      QStringLiteral("cancelled"), QStringLiteral("canceled"),  QStringLiteral("open"),
        QStringLiteral("closed"),    QStringLiteral("done"),      QStringLiteral("active"),    QStringLiteral("inactive"),
        QStringLiteral("confirmed"), QStringLiteral("delivered"), QStringLiteral("paused"),    QStringLiteral("issued"),
        QStringLiteral("queued"),    QStringLiteral("ended"),     QStringLiteral("failed"),    QStringLiteral("accepted"),
        QStringLiteral("approved"),  QStringLiteral("validated"), QStringLiteral("published"), QStringLiteral("resolved"),
        QStringLiteral("rejected"),  QStringLiteral("completed"), QStringLiteral("expired"),   QStringLiteral("withdrawn"),
        QStringLiteral("submitted"), QStringLiteral("revoked"),   QStringLiteral("registered"), QStringLiteral("refused"),
        QStringLiteral("received"),  QStringLiteral("planned"),   QStringLiteral("invoiced"),  QStringLiteral("archived"),
        QStringLiteral("shipped"),   QStringLiteral("processing"), QStringLiteral("sending"),  QStringLiteral("working"),
        QStringLiteral("reopened"),  QStringLiteral("replied"),   QStringLiteral("transmitted"), QStringLiteral("overdue"),
        QStringLiteral("scheduled"), QStringLiteral("success"),   QStringLiteral("error"),     QStringLiteral("true"),
        QStringLiteral("false"),     QStringLiteral("cash"),      QStringLiteral("card"),      QStringLiteral("transfer"),
        QStringLiteral("manual"),    QStringLiteral("automatic"), QStringLiteral("sale"),      QStringLiteral("purchase"),
        QStringLiteral("recurring"), QStringLiteral("user"),      QStringLiteral("quote"),     QStringLiteral("order"),
    };
    return codes;
}

QString wordsShortened(const QString& text)
{
    return text.size() > 80 ? text.left(77) + QStringLiteral("…") : text;
}

QString wordsQuoted(const QString& text)
{
    return QLatin1Char('"') + wordsShortened(text) + QLatin1Char('"');
}

// Each match of the pattern, said once by the label and the text matched.
void eachWordMatch(const QString& text, const WordRe& pattern, const QString& label, QStringList& why)
{
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QString said = QStringLiteral("%1 %2").arg(label, wordsQuoted(it.next().captured(0).trimmed()));
        if (!why.contains(said))
            why << said;
    }
}

QStringList wordReasons(const QString& text)
{
    QString read = text;
    const auto blank = [&read](const WordRe& pattern) {
        for (auto it = pattern.globalMatch(read); it.hasNext();) {
            const auto match = it.next();
            read.replace(match.capturedStart(), match.capturedLength(), QString(match.capturedLength(), QLatin1Char(' ')));
        }
    };
    for (const QString& name : wordSampleNames())
        blank(WordRe(WordRe::escape(name)));
    for (const char* allowed : kWordAllowed)
        blank(wordPattern(allowed));

    QStringList why;
    eachWordMatch(read, wordPattern(R"((?<!\d)\d{4}-\d{2}-\d{2}(?!\d))"), QStringLiteral("ISO date"), why);
    eachWordMatch(read, wordPattern(R"((?:(?<=\d)|\b)T\d{2}:\d{2}(?::\d{2})?)"), QStringLiteral("ISO time"), why);
    eachWordMatch(read, wordPattern(R"((?<![\d.])\d+\.\d+(?![\d.]))"), QStringLiteral("decimal point in"), why);
    eachWordMatch(read, wordPattern(R"(\b(?:null|undefined|nan)\b)", WordRe::CaseInsensitiveOption), QStringLiteral("raw value"), why);
    eachWordMatch(read, wordPattern(R"(\bException\b|\[object\b)"), QStringLiteral("program text"), why);
    eachWordMatch(read, wordPattern(R"(\{\s*"|\[\s*\{|"[\w.-]+"\s*:)"), QStringLiteral("raw JSON"), why);
    // HTML's own elements only: "<aucun>" may be a French placeholder.
    eachWordMatch(read,
              wordPattern(R"(</?(?:a|b|i|u|s|p|br|hr|em|strong|small|big|span|div|font|img|ul|ol|li|dl|dt|dd|table|thead|tbody|tr|td|th|)"
                 R"(h[1-6]|html|head|body|style|script|title|meta|link|pre|code|blockquote|center|sub|sup|!doctype)\b[^<>]*>)",
                 WordRe::CaseInsensitiveOption),
              QStringLiteral("HTML tag"), why);
    eachWordMatch(read, wordPattern(R"(&(?:[A-Za-z]{2,8}|#\d{1,7}|#[xX][0-9A-Fa-f]{1,6});)"), QStringLiteral("HTML entity"), why);
    eachWordMatch(read, wordPattern(R"((?<![\p{L}\p{N}_])[a-z][a-z0-9]*(?:_[a-z0-9]+)+(?![\p{L}\p{N}_]))"), QStringLiteral("code"), why);
    // An English code shown alone, or as one part of a text put together
    // ("14/12/2026 · draft", "Statut : paid"): French words and labels
    // start with a capital there, so only the code's own lower case counts.
    for (const QString& part : read.split(wordPattern(R"([·•|:;,()\[\]/\n–—]|\s-\s)"))) {
        const QString word = part.trimmed();
        if (wordEnglishCodes().contains(word)) {
            const QString said = QStringLiteral("English code %1").arg(wordsQuoted(word));
            if (!why.contains(said))
                why << said;
        }
    }
    return why;
}

} // namespace

QStringList crawlWordFindings(const QStringList& texts)
{
    QStringList found;
    QSet<QString> seen;
    for (const QString& text : texts) {
        if (seen.contains(text))
            continue;
        seen.insert(text);
        const QStringList why = wordReasons(text);
        if (!why.isEmpty())
            found << QStringLiteral("%1 in %2").arg(why.join(QStringLiteral(", ")), wordsQuoted(text));
    }
    return found;
}
