// A button that starts a write runs it through the kit's busy action
// (onPressRun): disabled and busy from the press until the write ends. The
// sources of app/ are read for the hand-wired shape, a clicked connect whose
// lambda only launches the screen's write, where a second press starts a
// second write.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSet>

// Named, not anonymous: the test files are built together in batches.
namespace press_wiring {

using namespace source_scan;

// The kit's dialog save step: a handler that hands its write to it has its
// dialog and its buttons held while the write runs.
const QStringList kDialogSaveSteps = {QStringLiteral("dialogSaveFlags"), QStringLiteral("dialogSaveThenClose"),
                                      QStringLiteral("dialogWriteThenClose")};

// Hand-wired writes not moved yet: the file and the handler, with why. One
// moved must leave the list.
const QMap<QString, QString> kNotYetMoved = {
    {QStringLiteral("app/caisse/features/shifts/shift_screens.cpp _submit"),
     QStringLiteral("the till's shift sheets are being reworked apart, their opening and closing with them")},
};

struct PressFinding {
    QString where; // path:line of the connect
    QString key;   // path and handler, as kNotYetMoved names them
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
    const QRegularExpression definition(QStringLiteral(R"(QCoro::Task<void>\s+%1%2\s*\(\s*\)\s*\{)").arg(scope, handler));
    const QRegularExpressionMatch found = definition.match(text);
    return found.hasMatch() ? blockAt(text, found.capturedEnd() - 1) : QString();
}

QList<PressFinding> handWiredWrites(const QList<SourceFile>& files)
{
    static const QRegularExpression wired(QStringLiteral(
        R"(\bconnect\s*\([^;]*?&Q(?:Push|Abstract|Tool)Button::clicked\s*,[^;]*?\{\s*launch\s*\(\s*this\s*,\s*)"
        R"((_(?:save|submit|send|delete|validate|confirm\w*|pay|archive))\s*\(\s*\)\s*\)\s*;\s*\}\s*\)\s*;)"));
    QList<PressFinding> findings;
    for (const SourceFile& file : files) {
        if (file.path.startsWith(u"app/core/"))
            continue; // the kit's own pieces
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
// handler held by the kit's dialog save step, and the kit's busy action.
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
              (QStringList{"app/a/a_page.cpp:15 _pay()", "app/a/a_page.cpp:5 _save()", "app/a/a_page.cpp:8 _confirmReport()",
                           "app/b/b_dialog.cpp:13 _submit()"}));
}

TEST(PressWiring, NoButtonOfTheAreasLaunchesItsWriteByHand)
{
    using namespace press_wiring;
    QList<PressFinding> wired;
    QSet<QString> pending;
    for (const PressFinding& finding : handWiredWrites(applicationSources())) {
        if (kNotYetMoved.contains(finding.key))
            pending.insert(finding.key);
        else
            wired.append(finding);
    }
    for (auto it = kNotYetMoved.cbegin(); it != kNotYetMoved.cend(); ++it)
        EXPECT_TRUE(pending.contains(it.key())) << it.key().toStdString() << " is no longer found: drop it from the list";
    EXPECT_TRUE(wired.isEmpty()) << "Wire these presses with the kit's onPressRun (app/core/widgets/busy_action.h):\n  "
                                 << placesOf(wired).join(QStringLiteral("\n  ")).toStdString();
}
