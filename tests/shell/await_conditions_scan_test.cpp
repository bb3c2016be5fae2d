// g++ 12 mis-compiles some co_await expressions written inside the condition
// of an if or a while (the awaited temporary is destroyed too early): app/
// awaits into a named local and tests that. The sources are read for the
// other shape.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using namespace source_scan;

// "path:line: condition" for each if, while or switch whose condition awaits.
QStringList awaitsInConditions(const QList<SourceFile>& files)
{
    // The match ends just after the opening bracket, so the walk below starts inside the condition
    // at depth 1. The word boundary keeps names that merely end in "if" out.
    static const QRegularExpression opening(QStringLiteral(R"(\b(?:if|while|switch)\s*(?:constexpr\s*)?\()"));
    static const QRegularExpression awaiting(QStringLiteral(R"(\bco_await\b)"));
    QStringList found;
    for (const SourceFile& file : files) {
        for (const QRegularExpressionMatch& match : opening.globalMatch(file.text)) {
            qsizetype at = match.capturedEnd();
            // Nested calls raise and lower the depth; the walk stops one past the bracket that
            // brings it to 0, or at the end of the text if none does.
            for (int depth = 1; at < file.text.size() && depth > 0; ++at) {
                const QChar c = file.text[at];
                // An apostrophe opens a literal only if another follows two characters on or a
                // backslash comes next, so the separator in 1'000 is passed over.
                if (c == u'"' || (c == u'\'' && at + 2 < file.text.size() && (file.text[at + 2] == u'\'' || file.text[at + 1] == u'\\'))) {
                    // A literal's brackets are no brackets ("(", '(' or '\'').
                    for (++at; at < file.text.size() && file.text[at] != c; ++at)
                        if (file.text[at] == u'\\')
                            ++at;
                } else if (c == u'(')
                    ++depth;
                else if (c == u')')
                    --depth;
            }
            // For "if (a)" the match ends at 4 and the walk at 6, so 6 - 1 - 4 = 1 character is
            // taken: "a".
            const QString condition = file.text.mid(match.capturedEnd(), at - 1 - match.capturedEnd());
            // simplified() folds line breaks, so a condition spread over two lines is reported on
            // one.
            if (condition.contains(awaiting))
                found.append(QStringLiteral("%1:%2: %3").arg(file.path).arg(lineOf(file.text, match.capturedStart())).arg(condition.simplified()));
        }
    }
    return found;
}

} // namespace

TEST(AwaitConditions, TheScanFindsAnAwaitInAConditionAndLetsALocalThrough)
{
    const QList<SourceFile> files = {source("app/a/a_page.cpp", R"src(
QCoro::Task<void> APage::_remove()
{
    if (!co_await guarded(this, confirm(this, QStringLiteral("Supprimer ?"))))
        co_return;
    while (co_await _next())
        ++_count;
    if (_count > 0
        && co_await _ask(_count)) {
        co_await _send();
    }
    const bool sent = co_await _send(); // if (co_await ...) in a comment is no call
    if (sent)
        co_await _reload();
    if (const std::optional<QString> failed = co_await _load())
        toast(*failed);
    if (_mark == QStringLiteral(")") || _mark == u'(')
        co_await _send();
}
)src")};
    EXPECT_EQ(awaitsInConditions(files),
              (QStringList{"app/a/a_page.cpp:4: !co_await guarded(this, confirm(this, QStringLiteral(\"Supprimer ?\")))",
                           "app/a/a_page.cpp:6: co_await _next()", "app/a/a_page.cpp:8: _count > 0 && co_await _ask(_count)",
                           "app/a/a_page.cpp:15: const std::optional<QString> failed = co_await _load()"}));
}

TEST(AwaitConditions, NoConditionInTheApplicationAwaits)
{
    // The message lists each find with its path and line, so one run shows all the places to
    // change.
    const QStringList found = awaitsInConditions(applicationSources());
    EXPECT_TRUE(found.isEmpty()) << "Await into a named local, then test it:\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}
