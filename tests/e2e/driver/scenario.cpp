/*
 * Turns the text of a scenario into a list of E2eStep values, or throws E2eScenarioError at the
 * first line it can't read, so a caller never gets part of a list. parseE2eScenario cuts the text
 * into lines, scenarioTokens cuts a line into bare and quoted tokens, and scenarioForms tells
 * whether the first token is a known verb. A chain of branches then tries patterns through
 * scenarioMatch, which leaves the variable parts in a shared list that the chosen branch copies
 * into the step. Branch order matters, because some narrow forms would also fit a general one.
 */
#include "scenario.h"

#include <QKeySequence>
#include <QRegularExpression>
#include <QStringList>

namespace {

struct ScenarioToken {
    QString value;
    // Kept because the quotes themselves are dropped from value: without it, wait "gone" and wait
    // gone would look the same to the patterns.
    bool quoted = false;
};

// Callers count on this not returning: they go on to use what they have just checked, such as a
// non-null form. The message is filled in last, so a %1 written in a scenario line stays as it is.
[[noreturn]] void scenarioFail(int line, const QString& message)
{
    throw E2eScenarioError(QStringLiteral("line %1: %2").arg(line).arg(message).toStdString());
}

// Words split at blanks; "…" is one text, where \" and \\ stand for " and \.
QList<ScenarioToken> scenarioTokens(const QString& line, int number)
{
    // A round of the loop skips one blank or reads one whole token. A bare token has at least one
    // character, while a quoted one may be empty, as in type "".
    QList<ScenarioToken> tokens;
    qsizetype at = 0;
    while (at < line.size()) {
        if (line[at].isSpace()) {
            ++at;
            continue;
        }
        ScenarioToken token;
        if (line[at] == u'"') {
            token.quoted = true;
            ++at;
            bool closed = false;
            while (at < line.size()) {
                // at moves past the character here, so below it already points at the one after,
                // which the escape test and the check behind the closing quote rely on.
                const QChar c = line[at++];
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c == u'\\' && at < line.size() && (line[at] == u'"' || line[at] == u'\\'))
                    token.value += line[at++];
                else
                    token.value += c;
            }
            // Tokens are read from a single line, so a text can't run on into the next one.
            if (!closed)
                scenarioFail(number, QStringLiteral("a text is not closed by \""));
            if (at < line.size() && !line[at].isSpace())
                scenarioFail(number, QStringLiteral("a blank must follow a closing \""));
        } else {
            while (at < line.size() && !line[at].isSpace()) {
                // Refuses a"b" instead of reading it as one word or two tokens.
                if (line[at] == u'"')
                    scenarioFail(number, QStringLiteral("a blank must come before an opening \""));
                token.value += line[at++];
            }
        }
        tokens << token;
    }
    return tokens;
}

// The forms a verb takes, for the error that shows them.
const char* scenarioForms(const QString& verb)
{
    // A verb must have an entry here as well as a branch in parseE2eScenario: without the entry
    // its lines are refused as unknown before any branch is tried. The forms are read back as
    // Latin-1, so they need to stay within that set.
    static const QList<QPair<QString, const char*>> forms{
        {QStringLiteral("sign"), "sign in as <user>"},
        {QStringLiteral("choose"), "choose company <slug> | choose \"<item>\" in <object name> (a drop-down list or an open menu)"},
        {QStringLiteral("open"), "open <module> | open <module> in <family>"},
        {QStringLiteral("click"), "click <object name> | click \"<text>\""},
        {QStringLiteral("type"), "type \"<text>\" | type \"<text>\" into <object name>"},
        {QStringLiteral("press"), "press <key>, e.g. press Return, press Ctrl+A"},
        {QStringLiteral("wait"), "wait <object name> | wait \"<text>\" | wait gone <object name> | wait gone \"<text>\""},
        {QStringLiteral("expect"), "expect <object name> \"<text>\" | expect clipboard \"<text>\" | expect sandbox <check> \"<text>\" | expect sandbox sent <METHOD> <route> <field> \"<text>\""
                                   " | expect file <name> <format> <cell> \"<text>\" | expect file <name> <format> <cell> <object name>"},
        {QStringLiteral("screenshot"), "screenshot <name>"},
        {QStringLiteral("back"), "back"},
        {QStringLiteral("drag"), "drag <object name> to <object name>"},
        {QStringLiteral("backend"), "backend down <name> | backend up <name>"},
        {QStringLiteral("restart"), "restart program"},
        {QStringLiteral("sandbox"), "sandbox next <route> <mode>"},
        {QStringLiteral("save"), "save file \"<proposed name, * for any text>\" as <file name>"},
    };
    for (const auto& [name, form] : forms)
        if (name == verb)
            return form;
    // Null is how the parser learns that the verb is unknown.
    return nullptr;
}

// A name that stays inside the walk's folder.
bool plainFileName(const QString& name)
{
    // The first character must be a letter or digit, which rules out "..", "../out" and names
    // starting with a dot or dash; a slash is refused at any place, so a/b fails too.
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return fileName.match(name).hasMatch();
}

// Without a word it accepts any unquoted token; with one, the token must also equal it. A quoted
// token is never a word, whatever it says.
bool isWord(const ScenarioToken& token, const char* word = nullptr)
{
    return !token.quoted && (!word || token.value == QLatin1String(word));
}

// Reads the tokens after the verb against a pattern: "w" a bare word kept,
// "t" a text kept, anything else a bare word that must be that literally.
bool scenarioMatch(const QList<ScenarioToken>& tokens, const QStringList& pattern, QStringList& kept)
{
    // The extra one is the verb at index 0, which the pattern leaves out. On this early return
    // kept still holds what an earlier attempt left, so it may be read only after a true result.
    if (tokens.size() != pattern.size() + 1)
        return false;
    // The same list serves one attempt after another, and an attempt that fails midway leaves
    // entries behind.
    kept.clear();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const ScenarioToken& token = tokens[i + 1];
        // The letters w and t are taken as markers here, so a pattern can't ask for either as a
        // literal word.
        if (pattern[i] == u"w") {
            if (token.quoted || token.value.isEmpty())
                return false;
            kept << token.value;
        } else if (pattern[i] == u"t") {
            if (!token.quoted)
                return false;
            kept << token.value;
        } else if (token.quoted || token.value != pattern[i]) {
            // Literal words are compared but not kept, so indexes into kept count just the w and t
            // places: in "t", "into", "w" the object name is kept[1], not kept[2].
            return false;
        }
    }
    return true;
}

} // namespace

// The key wins when both are set, so type "ca" into a field names the field. A step with neither
// gives an empty text.
QString E2eStep::target() const
{
    return key.isEmpty() ? QStringLiteral("the text « %1 »").arg(text) : QStringLiteral("« %1 »").arg(key);
}

QList<E2eStep> parseE2eScenario(const QString& text)
{
    QList<E2eStep> steps;
    const QStringList lines = text.split(u'\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // Counted from the raw lines, blanks and comments included, so that errors match the line
        // an editor shows.
        const int number = int(index) + 1;
        // Trimming also removes the \r that lines ending in \r\n keep after the split.
        const QString line = lines[index].trimmed();
        // A # starts a comment just at the head of a line; further on it belongs to a token.
        // Skipping empty lines also ensures that there is a first token below.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QList<ScenarioToken> tokens = scenarioTokens(line, number);
        const QString verb = tokens.first().value;
        // A quoted first token is refused even when its text is a verb.
        const char* forms = isWord(tokens.first()) ? scenarioForms(verb) : nullptr;
        if (!forms)
            scenarioFail(number, QStringLiteral("unknown step « %1 »").arg(line));

        E2eStep step;
        // The step is appended at the end of the round, so the size is still the number of steps
        // before it.
        step.number = int(steps.size()) + 1;
        step.line = number;
        step.source = line;
        QStringList kept;
        // Tries one form on the current line and refills kept on the way. The branches test the
        // verb first, so patterns of other verbs aren't tried.
        const auto is = [&tokens, &kept](std::initializer_list<const char*> pattern) {
            QStringList words;
            for (const char* word : pattern)
                words << QString::fromLatin1(word);
            return scenarioMatch(tokens, words, kept);
        };
        // Goes false in two ways: a branch recognised its leading words but not the rest, or no
        // branch fitted at all. Both end in the same error below.
        bool ok = true;
        if (verb == u"sign" && is({"in", "as", "w"})) {
            step.kind = E2eStep::Kind::signIn;
            step.word = kept[0];
        } else if (verb == u"choose" && is({"company", "w"})) {
            step.kind = E2eStep::Kind::chooseCompany;
            step.word = kept[0];
        } else if (verb == u"choose" && is({"t", "in", "w"})) {
            step.kind = E2eStep::Kind::choose;
            step.text = kept[0];
            step.key = kept[1];
        } else if (verb == u"open" && is({"w"})) {
            step.kind = E2eStep::Kind::open;
            step.word = kept[0];
        } else if (verb == u"open" && is({"w", "in", "w"})) {
            step.kind = E2eStep::Kind::open;
            step.word = kept[0];
            step.family = kept[1];
        } else if (verb == u"click" && (is({"w"}) || is({"t"}))) {
            // Either pattern keeps exactly one value; the quoting of the token decides whether it
            // is a text or an object name.
            step.kind = E2eStep::Kind::click;
            (tokens[1].quoted ? step.text : step.key) = kept[0];
        } else if (verb == u"type" && is({"t"})) {
            step.kind = E2eStep::Kind::type;
            step.text = kept[0];
        } else if (verb == u"type" && is({"t", "into", "w"})) {
            step.kind = E2eStep::Kind::type;
            step.text = kept[0];
            step.key = kept[1];
        } else if (verb == u"press" && is({"w"})) {
            step.kind = E2eStep::Kind::press;
            step.word = kept[0];
            const QKeySequence sequence = QKeySequence::fromString(step.word, QKeySequence::PortableText);
            // Checked while reading, so a misspelt key such as Retrun is reported with its line.
            // The count comes first because sequence[0] needs an entry, and it also refuses
            // several chords in one step.
            if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
                scenarioFail(number, QStringLiteral("« %1 » is not a key; %2").arg(step.word, QLatin1String(forms)));
        } else if (verb == u"wait" && tokens.size() >= 2 && isWord(tokens[1], "gone")) {
            // Must come before the plain wait, which would take a lone "wait gone" as a widget
            // called gone. The size is checked before tokens[1] is touched.
            step.kind = E2eStep::Kind::waitGone;
            ok = is({"gone", "w"}) || is({"gone", "t"});
            if (ok)
                (tokens[2].quoted ? step.text : step.key) = kept[0];
        } else if (verb == u"wait" && (is({"w"}) || is({"t"}))) {
            step.kind = E2eStep::Kind::wait;
            (tokens[1].quoted ? step.text : step.key) = kept[0];
        } else if (verb == u"expect" && tokens.size() >= 2 && isWord(tokens[1], "clipboard")) {
            // Stands before the general expect, whose pattern of a word and a text would fit this
            // line as well and look for a widget called clipboard.
            step.kind = E2eStep::Kind::expectClipboard;
            ok = is({"clipboard", "t"});
            if (ok)
                step.text = kept[0];
        } else if (verb == u"expect" && tokens.size() >= 2 && isWord(tokens[1], "sandbox")) {
            step.kind = E2eStep::Kind::expectSandbox;
            // The number of tokens separates the two forms, so expect sandbox sent "x" is read as
            // a check called sent.
            ok = is({"sandbox", "w", "t"});
            if (ok) {
                step.word = kept[0];
                step.text = kept[1];
            } else if ((ok = is({"sandbox", "sent", "w", "w", "w", "t"}))) {
                // The check and its arguments travel as one line to the sandbox.
                step.word = QStringLiteral("sent ") + kept.mid(0, 3).join(QLatin1Char(' '));
                // Four values were kept: for sent POST /documents/:id/lines lines.0.quantity "1.5"
                // the first three go into word and 1.5 lands here.
                step.text = kept[3];
            }
        } else if (verb == u"expect" && tokens.size() >= 2 && isWord(tokens[1], "file")) {
            step.kind = E2eStep::Kind::expectFile;
            // The last token is at index 5, after the verb, file, name, format and cell; its
            // quoting tells a literal text from an object name. Format and cell are taken as
            // written.
            ok = is({"file", "w", "w", "w", "t"}) || is({"file", "w", "w", "w", "w"});
            if (ok) {
                step.word = kept[0];
                step.mode = kept[1];
                step.cell = kept[2];
                (tokens[5].quoted ? step.text : step.key) = kept[3];
                if (!plainFileName(step.word))
                    scenarioFail(number, QStringLiteral("« %1 » is not a plain file name (letters, digits, . _ -)").arg(step.word));
            }
        } else if (verb == u"save" && is({"file", "t", "as", "w"})) {
            step.kind = E2eStep::Kind::saveFile;
            step.text = kept[0];
            step.word = kept[1];
            // Just the name to save under is checked; the proposed one is a pattern and may hold a
            // *.
            if (!plainFileName(step.word))
                scenarioFail(number, QStringLiteral("« %1 » is not a plain file name (letters, digits, . _ -)").arg(step.word));
        } else if (verb == u"expect" && is({"w", "t"})) {
            // Reached when the second token is not the bare word clipboard, sandbox or file, so
            // widgets with exactly those names can't be expected this way.
            step.kind = E2eStep::Kind::expect;
            step.key = kept[0];
            step.text = kept[1];
        } else if (verb == u"screenshot" && is({"w"})) {
            step.kind = E2eStep::Kind::screenshot;
            step.word = kept[0];
            if (!plainFileName(step.word))
                scenarioFail(number, QStringLiteral("« %1 » is not a plain file name (letters, digits, . _ -)").arg(step.word));
        } else if (verb == u"back" && is({})) {
            // The empty pattern fits a line that holds the verb alone; "back now" ends in the
            // error.
            step.kind = E2eStep::Kind::back;
        } else if (verb == u"drag" && is({"w", "to", "w"})) {
            step.kind = E2eStep::Kind::drag;
            step.key = kept[0];
            step.to = kept[1];
        } else if (verb == u"backend" && (is({"down", "w"}) || is({"up", "w"}))) {
            // Taken from the token because kept holds the backend's name and not the literal down
            // or up.
            step.kind = tokens[1].value == u"down" ? E2eStep::Kind::backendDown : E2eStep::Kind::backendUp;
            step.word = kept[0];
        } else if (verb == u"restart" && is({"program"})) {
            step.kind = E2eStep::Kind::restart;
        } else if (verb == u"sandbox" && is({"next", "w", "w"})) {
            // The sandbox names its routes and modes when one is unknown.
            step.kind = E2eStep::Kind::sandboxNext;
            step.word = kept[0];
            step.mode = kept[1];
        } else {
            ok = false;
        }
        // Both values go in with one call, so a %2 in the author's line is not mistaken for a
        // place to fill.
        if (!ok)
            scenarioFail(number, QStringLiteral("« %1 »: expected %2").arg(line, QLatin1String(forms)));
        steps << step;
    }
    // Reached for an empty text or one of blanks and comments; there is no line to blame, so the
    // message has no line prefix.
    if (steps.isEmpty())
        throw E2eScenarioError("the scenario has no steps");
    return steps;
}
