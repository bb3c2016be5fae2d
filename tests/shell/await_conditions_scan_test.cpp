// g++ 12 mis-compiles some co_await expressions written inside the condition
// of an if or a while (the awaited temporary is destroyed too early), and
// destroys twice an object a conditional operator makes inside an awaited
// expression (a created transfer freed its note twice): app/ awaits into a
// named local and tests that, and names such an object before the await.
// The sources are read for the other shapes.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using namespace source_scan;

// "path:line: condition" for each if, while or switch whose condition awaits.
QStringList awaitsInConditions(const QList<SourceFile>& files)
{
    static const QRegularExpression opening(QStringLiteral(R"(\b(?:if|while|switch)\s*(?:constexpr\s*)?\()"));
    static const QRegularExpression awaiting(QStringLiteral(R"(\bco_await\b)"));
    QStringList found;
    for (const SourceFile& file : files) {
        for (const QRegularExpressionMatch& match : opening.globalMatch(file.text)) {
            qsizetype at = match.capturedEnd();
            for (int depth = 1; at < file.text.size() && depth > 0; ++at) {
                const QChar c = file.text[at];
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
            const QString condition = file.text.mid(match.capturedEnd(), at - 1 - match.capturedEnd());
            if (condition.contains(awaiting))
                found.append(QStringLiteral("%1:%2: %3").arg(file.path).arg(lineOf(file.text, match.capturedStart())).arg(condition.simplified()));
        }
    }
    return found;
}

// The statement's text with each literal emptied ("..." → "", '.' → '').
QString withEmptyLiterals(const QString& text)
{
    QString out;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        // A quote after a digit separates digits (1'000); u'?', U'?' and L'?' are literals.
        const bool prefixed = at > 0 && QStringLiteral("uUL").contains(text[at - 1]) && (at < 2 || !identChar(text[at - 2]));
        const bool charLiteral = c == u'\'' && (at == 0 || !text[at - 1].isLetterOrNumber() || prefixed);
        if (c != u'"' && !charLiteral) {
            out += c;
            continue;
        }
        out += c;
        for (++at; at < text.size() && text[at] != c; ++at)
            if (text[at] == u'\\')
                ++at;
        out += c;
    }
    return out;
}

// "path:line: statement" for each awaited statement holding a conditional
// operator whose branches are not both string literals ("PUT" : "POST" makes
// no object).
QStringList conditionalsInAwaits(const QList<SourceFile>& files)
{
    static const QRegularExpression awaiting(QStringLiteral(R"(\bco_await\b)"));
    static const QRegularExpression literalChoice(QStringLiteral(R"(\?\s*""\s*:\s*"")"));
    QStringList found;
    for (const SourceFile& file : files) {
        for (const QRegularExpressionMatch& match : awaiting.globalMatch(file.text)) {
            const QString statement = untilStatementEnd(file.text, match.capturedStart());
            QString shape = withEmptyLiterals(statement);
            shape.remove(literalChoice);
            if (shape.contains(u'?'))
                found.append(QStringLiteral("%1:%2: %3").arg(file.path).arg(lineOf(file.text, match.capturedStart())).arg(statement));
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
    const QStringList found = awaitsInConditions(applicationSources());
    EXPECT_TRUE(found.isEmpty()) << "Await into a named local, then test it:\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}

TEST(AwaitConditions, TheScanFindsAConditionalObjectInAnAwaitAndLetsLiteralsThrough)
{
    const QList<SourceFile> files = {source("app/b/b_form.cpp", R"src(
QCoro::Task<void> BForm::_save()
{
    Json result = co_await guarded(this, _service.create(lines,
                                                         note.isEmpty() ? std::nullopt : std::optional(note)));
    co_await _call(id ? "PUT" : "POST", path);
    const std::optional<QString> named = note.isEmpty() ? std::nullopt : std::optional(note);
    co_await _service.create(lines, named);
    co_await pickTime(this, end ? QStringLiteral("Fin") : QStringLiteral("Début"));
    co_await _send(QStringLiteral("?"), u'?', "a ? b : c");
}
)src")};
    EXPECT_EQ(conditionalsInAwaits(files),
              (QStringList{"app/b/b_form.cpp:4: co_await guarded(this, _service.create(lines, note.isEmpty() ? std::nullopt : "
                           "std::optional(note)))",
                           "app/b/b_form.cpp:9: co_await pickTime(this, end ? QStringLiteral(\"Fin\") : QStringLiteral(\"Début\"))"}));
}

TEST(AwaitConditions, NoAwaitedExpressionMakesAnObjectByAConditional)
{
    const QStringList found = conditionalsInAwaits(applicationSources());
    EXPECT_TRUE(found.isEmpty()) << "Name the chosen object before the await:\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}
