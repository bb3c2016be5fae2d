#pragma once

// An end-to-end scenario as its file writes it: one step a line, read by
// the driver plug-in inside the program. The vocabulary is in
// tests/e2e/scenarios/README.md; bare words name widgets (object names),
// quoted words are texts.

#include <QList>
#include <QString>

#include <stdexcept>

struct E2eStep {
    enum class Kind {
        signIn,        // sign in as <user>
        chooseCompany, // choose company <slug>
        open,          // open <module> [in <family>]
        click,         // click <key> | click "<text>"
        type,          // type "<text>" [into <key>]
        press,         // press <key sequence>
        choose,        // choose "<item>" in <key>
        wait,          // wait <key> | wait "<text>"
        waitGone,      // wait gone <key> | wait gone "<text>"
        expect,        // expect <key> "<text>"
        screenshot,    // screenshot <name>
        back,          // back
        drag,          // drag <key> to <key>
        expectClipboard, // expect clipboard "<text>"
        expectSandbox, // expect sandbox <check> "<text>"
        backendDown,   // backend down <name>
        backendUp,     // backend up <name>
        restart,       // restart program
        sandboxNext,   // sandbox next <route> <mode>
        saveFile,      // save file "<proposed>" as <name>
        expectFile,    // expect file <name> <format> <cell> "<text>" | … <cell> <key>
    };

    Kind kind = Kind::back;
    int number = 0;  // 1-based, among the steps
    int line = 0;    // 1-based, in the file
    QString source;  // the line, trimmed
    QString key;     // an object name; empty when the step names a text instead
    QString text;    // a text (typed, awaited, expected, an item to choose)
    QString word;    // the user, company slug, module, key sequence, screenshot, backend or check name
    QString family;  // open … in <family>
    QString to;      // drag … to <key>
    QString mode;    // sandbox next <route> <mode> (the route is in word); a file's format
    QString cell;    // expect file … <cell>: where in the file

    // How the step names what it looks for: « key » or the text in quotes.
    QString target() const;
};

class E2eScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws E2eScenarioError naming the line and what was expected there.
QList<E2eStep> parseE2eScenario(const QString& text);
