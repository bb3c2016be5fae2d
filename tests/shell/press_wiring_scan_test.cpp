// A button that starts a write runs it through the kit's busy action
// (onPressRun): disabled and busy from the press until the write ends. The
// sources of app/ are read for the hand-wired shapes, where a second press
// starts a second write: a clicked connect whose lambda only launches the
// screen's write (by its name, with or without arguments), or whose lambda
// sends a write itself (it names POST, PUT, DELETE or PATCH); and a switch
// line whose flip launches a coroutine by hand instead of handing its write
// to SettingsSwitchLine::writing, where a second flip starts a second write.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

// Named, not anonymous: the test files are built together in batches.
namespace press_wiring {

using namespace source_scan;

// The kit's dialog save step: a handler that hands its write to it has its
// dialog and its buttons held while the write runs.
const QStringList kDialogSaveSteps = {QStringLiteral("dialogSaveFlags"), QStringLiteral("dialogSaveThenClose"),
                                      QStringLiteral("dialogWriteThenClose")};

struct PressFinding {
    QString where; // path:line of the connect
    QString key;   // path and handler
};

// The class whose member function holds at, from the header of the function
// around it ("" for a free function).
QString classAround(const QString& text, qsizetype at)
{
    const qsizetype open = text.lastIndexOf(QStringLiteral("\n{"), at);
    if (open < 0)
        return {};
    const qsizetype previous = text.lastIndexOf(QStringLiteral("\n}"), open);
    const QString header = text.mid(previous < 0 ? 0 : previous, open - (previous < 0 ? 0 : previous));
    static const QRegularExpression member(QStringLiteral(R"(\b(\w+)::~?\w+\s*\()"));
    const QRegularExpressionMatch found = member.match(header);
    return found.hasMatch() ? found.captured(1) : QString();
}

// The body of the handler's definition in the same file, of that class when known.
QString handlerBody(const QString& text, const QString& owner, const QString& handler)
{
    const QString scope = owner.isEmpty() ? QStringLiteral(R"((?:\w+::)?)") : owner + QStringLiteral("::");
    const QRegularExpression definition(QStringLiteral(R"(QCoro::Task<void>\s+%1%2\s*\([^;{]*\)\s*(?:const\s*)?\{)").arg(scope, handler));
    const QRegularExpressionMatch found = definition.match(text);
    return found.hasMatch() ? blockAt(text, found.capturedEnd() - 1) : QString();
}

// The lambda of a clicked connect that sends a write itself: what it starts
// (the first call of its body) names it.
void inlineWrites(const SourceFile& file, QList<PressFinding>& findings)
{
    static const QRegularExpression clicked(
        QStringLiteral(R"(\bconnect\s*\([^;]*?&Q(?:Push|Abstract|Tool)Button::clicked\s*,[^;{]*?\[[^\]]*\]\s*(?:\([^)]*\))?\s*\{)"));
    static const QRegularExpression write(QStringLiteral(R"x("(?:POST|PUT|DELETE|PATCH)")x"));
    static const QRegularExpression started(QStringLiteral(R"(\b(?:launch\s*\(\s*\w+\s*,\s*)?(\w+)\s*\()"));
    for (const QRegularExpressionMatch& found : clicked.globalMatch(file.text)) {
        const QString body = blockAt(file.text, found.capturedEnd() - 1);
        if (!body.contains(write))
            continue;
        // Past what the lambda sets up first (the switch put back, the body made).
        QString what;
        for (const QRegularExpressionMatch& call : started.globalMatch(body)) {
            const QString name = call.captured(1);
            if (name != u"setChecked" && name != u"object" && name != u"Object" && name != u"json") {
                what = name;
                break;
            }
        }
        findings.append({QStringLiteral("%1:%2 %3(…)").arg(file.path).arg(lineOf(file.text, found.capturedStart())).arg(what),
                         file.path + u' ' + what});
    }
}

// A switch line built with a flip callback that launches a coroutine: what
// it launches names it.
void handLaunchedFlips(const SourceFile& file, QList<PressFinding>& findings)
{
    static const QRegularExpression line(QStringLiteral(R"(\bnew\s+SettingsSwitchLine\s*\()"));
    static const QRegularExpression launched(QStringLiteral(R"(\blaunch\s*\(\s*[^,;]+,\s*(\w+)\s*\()"));
    for (const QRegularExpressionMatch& found : line.globalMatch(file.text)) {
        for (const QString& argument : callArguments(file.text, found.capturedEnd())) {
            if (!argument.startsWith(u'['))
                continue;
            const QRegularExpressionMatch start = launched.match(argument);
            if (!start.hasMatch())
                continue;
            findings.append({QStringLiteral("%1:%2 %3(…)").arg(file.path).arg(lineOf(file.text, found.capturedStart())).arg(start.captured(1)),
                             file.path + u' ' + start.captured(1)});
        }
    }
}

QList<PressFinding> handWiredWrites(const QList<SourceFile>& files)
{
    // The screen's write by its name: the verbs of the areas' writes, with
    // or without the leading underscore, with or without arguments.
    static const QRegularExpression wired(QStringLiteral(
        R"(\bconnect\s*\([^;]*?&Q(?:Push|Abstract|Tool)Button::clicked\s*,[^;]*?\{\s*launch\s*\(\s*this\s*,\s*)"
        R"((_?(?:save|submit|send|delete|validate|confirm|pay|archive|lock|unlock|create)\w*)\s*\([^;]*?\)\s*\)\s*;\s*\}\s*\)\s*;)"));
    QList<PressFinding> findings;
    for (const SourceFile& file : files) {
        if (file.path.startsWith(u"app/core/"))
            continue; // the kit's own pieces
        inlineWrites(file, findings);
        handLaunchedFlips(file, findings);
        for (const QRegularExpressionMatch& found : wired.globalMatch(file.text)) {
            const QString handler = found.captured(1);
            const QString body = handlerBody(file.text, classAround(file.text, found.capturedStart()), handler);
            bool held = false;
            for (const QString& step : kDialogSaveSteps)
                held = held || body.contains(QRegularExpression(QStringLiteral(R"(\b%1\b)").arg(step)));
            if (held)
                continue;
            findings.append({QStringLiteral("%1:%2 %3()").arg(file.path).arg(lineOf(file.text, found.capturedStart())).arg(handler),
                             file.path + u' ' + handler});
        }
    }
    return findings;
}

QStringList placesOf(const QList<PressFinding>& findings)
{
    QStringList places;
    for (const PressFinding& finding : findings)
        places.append(finding.where);
    places.sort();
    return places;
}

} // namespace press_wiring

// The shapes the scan tells apart: each button class and write name, a
// handler held by the kit's dialog save step, a switch line's flip that
// launches or only changes the screen, and the kit's busy action.
TEST(PressWiring, TheScanFindsAWriteLaunchedByAHandWiredClick)
{
    using namespace press_wiring;
    const QList<SourceFile> files = {
        source("app/a/a_page.cpp", R"(
APage::APage(QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    connect(_saveButton, &QPushButton::clicked, this, [this] { launch(this, _save()); });
    connect(_pick, &QPushButton::clicked, this, [this] { launch(this, _pickDate()); });
    onPressRun(_sendButton, this, [this] { return _send(); });
    QObject::connect(confirm, &QAbstractButton::clicked,
                     this, [this] {
                         launch(this, _confirmReport());
                     });
}
void APage::_redraw()
{
    connect(add, &QToolButton::clicked, this, [this] { launch(this, _pay()); });
    connect(lock, &QPushButton::clicked, this, [this] { launch(this, _lock()); });
    connect(add, &QPushButton::clicked, this, [this, offered] { launch(this, _create(offered)); });
    connect(ok, &QPushButton::clicked, this, [this] { launch(this, validate()); });
    connect(sync, &QPushButton::clicked, this, [this, service, path] {
        _act(businessSettingsWrite(service, "POST", path, std::nullopt), QStringLiteral("Synchronisé."));
    });
    connect(status, &QAbstractButton::clicked, row, [owner, service, toggle](bool) {
        toggle->setChecked(false);
        launch(owner, act(owner, send(service, "PUT", body)));
    });
    onPressRun(remove, this, [this, service, path] { return _acting(businessSettingsWrite(service, "DELETE", path, std::nullopt)); });
    auto* flip = new SettingsSwitchLine(title, {}, [this](bool on) { launch(this, _setActive(on)); }, this);
    auto* shown = new SettingsSwitchLine(QStringLiteral("Son"), QString(), [this](bool on) { _change([this, on] { _sound = on; }); });
    auto* row = new SettingsSwitchLine(json::text(item, "name"), json::text(item, "provider"),
                                       [service, path, reload, holder](bool value) {
                                           launch(holder, actThenReload(holder, send(service, "PATCH", path), {}, reload));
                                       });
    auto* held = SettingsSwitchLine::writing(title, {}, [this](bool on) { return _setActive(on); }, {}, this);
}
QCoro::Task<void> APage::_save()
{
    co_await _service.save(_body());
}
)"),
        source("app/b/b_dialog.cpp", R"(
BDialog::BDialog(FocusRoute* route)
{
    connect(_create, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
}
QCoro::Task<void> BDialog::_submit()
{
    DialogSaveSteps steps = dialogSaveFlags(_busy, _error, std::move(redraw));
    co_await dialogWriteThenClose<Json>(this, std::move(write), std::move(steps));
}
CDialog::CDialog(FocusRoute* route)
{
    connect(_archive, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
}
QCoro::Task<void> CDialog::_submit()
{
    co_await _service.archive(_id);
}
)"),
        source("app/core/widgets/kit.cpp", R"(
Kit::Kit()
{
    connect(_save, &QPushButton::clicked, this, [this] { launch(this, _save()); });
}
)"),
    };
    EXPECT_EQ(placesOf(handWiredWrites(files)),
              (QStringList{"app/a/a_page.cpp:15 _pay()", "app/a/a_page.cpp:16 _lock()", "app/a/a_page.cpp:17 _create()",
                           "app/a/a_page.cpp:18 validate()", "app/a/a_page.cpp:19 _act(…)", "app/a/a_page.cpp:22 act(…)",
                           "app/a/a_page.cpp:27 _setActive(…)", "app/a/a_page.cpp:29 actThenReload(…)",
                           "app/a/a_page.cpp:5 _save()", "app/a/a_page.cpp:8 _confirmReport()",
                           "app/b/b_dialog.cpp:13 _submit()"}));
}

TEST(PressWiring, NoButtonOfTheAreasLaunchesItsWriteByHand)
{
    using namespace press_wiring;
    const QList<PressFinding> wired = handWiredWrites(applicationSources());
    EXPECT_TRUE(wired.isEmpty()) << "Wire these presses with the kit's onPressRun (app/core/widgets/busy_action.h), a switch's write with "
                                    "SettingsSwitchLine::writing:\n  "
                                 << placesOf(wired).join(QStringLiteral("\n  ")).toStdString();
}
