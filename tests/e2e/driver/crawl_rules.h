#pragma once

// The crawl's pure pieces, read without the program: which modules a part
// takes, the rules that leave a control out or for the end, and the id a
// finding is known by in the known list.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace e2e {

// Part K of N: "K/N" with 1 <= K <= N.
struct CrawlPart {
    int k = 1;
    int n = 1;
};
std::optional<CrawlPart> parseCrawlPart(const QString& text);
// The part takes the modules whose index in the dock's order, modulo N, is K-1.
bool crawlPartTakes(const CrawlPart& part, int index);

struct CrawlRule {
    enum class Kind { last, skip };
    QString key;       // the control's object name, exactly
    QString keyPrefix; // or the start of its object name
    QString text;      // or its text, exactly
    Kind kind = Kind::skip;
    QString reason;
};

// Throws std::runtime_error naming the rule that is not well formed (no
// match, an unknown rule, no reason).
QList<CrawlRule> parseCrawlRules(const QByteArray& json);
// The first rule naming the control, or null.
const CrawlRule* crawlRuleFor(const QList<CrawlRule>& rules, const QString& key, const QString& text);

// class|company|module|screen|control|field, the same on every machine
// and budget: in the screen, control and field each run of digits reads
// "#" and a month's name "<mois>" (as crawl/judge.mjs writes it).
QString crawlFindingId(const QJsonObject& finding);
// The ids of a known list: one a line, blank lines and # comments left out.
QStringList parseCrawlKnown(const QString& text);

} // namespace e2e
