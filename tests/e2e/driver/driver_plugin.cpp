// Drives the real program from inside, as a Qt generic plug-in: finds
// widgets by their keys, clicks and types through the window (so overlays
// get the input the way they would from the pointer), waits for what each
// step must show and grabs the screen.
//   A scenario file (TISKREL_E2E_SCENARIO_FILE, see scenarios/README.md)
//   is read step by step, from step TISKREL_E2E_FIRST_STEP on (a program
//   started again by "restart program" goes on where the killed one was).
//   What only the runner can do (a backend down or up, a check of what the
//   sandbox received, the next answer of a sandbox route, the restart) is
//   asked of it on its local socket,
//   TISKREL_E2E_CONTROL.
//   The scenario "bench" is written here: sign in, then time click-to-page
//   and keystroke-to-results; the scenario "crawl" too (crawl.h).
// Output (screenshots, report.json) goes to TISKREL_E2E_OUT.
#include "driver.h"
#include "crawl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace e2e {

// How long a drag holds its press still before it moves: past the long press
// (500 ms) that lifts what a short press would only tap.
constexpr std::chrono::milliseconds kDragHold = 800ms;

QString envText(const char* name, const QString& fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromUtf8(value);
}

void say(const QString& line) { std::fprintf(stderr, "e2e: %s\n", qPrintable(line)); }

QString textOf(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

QList<QWidget*> visibleWidgets()
{
    QList<QWidget*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        found << top;
        for (QWidget* child : top->findChildren<QWidget*>())
            if (child->isVisible())
                found << child;
    }
    return found;
}

QWidget* visibleByKey(const QString& key)
{
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName() == key)
            return widget;
    return nullptr;
}

// The widget a step names, by key or by text; with enabled, only one that takes input.
bool namedBy(const QWidget* widget, const E2eStep& step)
{
    return step.key.isEmpty() ? textOf(widget) == step.text : widget->objectName() == step.key;
}

QWidget* visibleTarget(const E2eStep& step, bool enabled)
{
    for (QWidget* widget : visibleWidgets()) {
        if (namedBy(widget, step) && (!enabled || widget->isEnabled()))
            return widget;
    }
    return nullptr;
}

// The module cells the dock shows now.
QList<QWidget*> moduleCells()
{
    QList<QWidget*> cells;
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName().startsWith(u"focus-module-") && !widget->objectName().startsWith(u"focus-module-placeholder"))
            cells << widget;
    return cells;
}

// What a failure quotes of the screen: the first texts shown, each once.
QStringList shownTexts()
{
    constexpr qsizetype kQuoted = 80;
    QStringList texts;
    for (QWidget* widget : visibleWidgets()) {
        const QString text = textOf(widget).simplified();
        if (text.isEmpty() || texts.contains(text))
            continue;
        if (texts.size() == kQuoted) {
            texts << QStringLiteral("…");
            break;
        }
        texts << text;
    }
    return texts;
}

// The program's window: the largest shown one that is neither a popup nor a tooltip.
QWidget* mainWindow()
{
    QWidget* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->isWindow() || !top->windowHandle())
            continue;
        const Qt::WindowType type = top->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip)
            continue;
        if (!found || top->width() * top->height() > found->width() * found->height())
            found = top;
    }
    return found;
}

// Where keystrokes go: an open popup or modal dialog first, else the program's window.
QWindow* keyWindow()
{
    QWidget* target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::activeModalWidget();
    if (!target)
        target = mainWindow();
    return target ? target->window()->windowHandle() : nullptr;
}

// Watches every paint of the program: when the last one happened, and when
// a chosen widget was first drawn (stamped once its frame went out, that is
// after the paint event and the flush that follows it).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QObject* parent) : QObject(parent) { _clock.start(); }

    qint64 now() const { return _clock.nsecsElapsed(); }
    qint64 lastPaint() const { return _lastPaint; }

    void expect(std::function<bool(QWidget*)> accept)
    {
        _accept = std::move(accept);
        _armed = false;
        _drawnAt = -1;
    }
    qint64 drawnAt() const { return _drawnAt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        _lastPaint = now();
        if (_trace)
            say(QStringLiteral("%1 ms paint %2 %3").arg(_lastPaint / 1000000).arg(watched->metaObject()->className(), watched->objectName()));
        if (_accept && !_armed) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && _accept(widget)) {
                _armed = true;
                QTimer::singleShot(0, this, [this] { _drawnAt = now(); });
            }
        }
        return false;
    }

private:
    QElapsedTimer _clock;
    const bool _trace = qEnvironmentVariableIsSet("TISKREL_E2E_TRACE_PAINTS");
    qint64 _lastPaint = 0;
    std::function<bool(QWidget*)> _accept;
    bool _armed = false;
    qint64 _drawnAt = -1;
};

// What a desktop's window manager does and Xvfb alone does not: a window
// shown takes the keyboard, and when it goes the window below takes it back.
// Without it no window is ever active, and a window's shortcuts (F5...)
// never fire from a pressed key.
class WindowActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || !takesTheKeyboard(widget))
            return false;
        if (event->type() == QEvent::Show) {
            if (QWindow* window = widget->windowHandle())
                window->requestActivate();
        } else {
            // Once the hidden one is gone from the lists.
            QTimer::singleShot(0, this, [] {
                QWidget* next = QApplication::activeModalWidget();
                if (!next)
                    next = mainWindow();
                if (next && next->windowHandle() && !next->isActiveWindow())
                    next->windowHandle()->requestActivate();
            });
        }
        return false;
    }

private:
    static bool takesTheKeyboard(const QWidget* window)
    {
        const Qt::WindowType type = window->windowType();
        return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
            && !window->testAttribute(Qt::WA_ShowWithoutActivating)
            && !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
    }
};

Driver::Driver() : _watch(new PaintWatch(this))
{
    qApp->installEventFilter(_watch);
    qApp->installEventFilter(new WindowActivation(this));
    _out = QDir(envText("TISKREL_E2E_OUT", QDir::currentPath()));
    _out.mkpath(QStringLiteral("."));
    _scenario = envText("TISKREL_E2E_SCENARIO", QStringLiteral("bench"));
    _scenarioFile = envText("TISKREL_E2E_SCENARIO_FILE");
    _rounds = std::max(1, envText("TISKREL_E2E_ROUNDS", QStringLiteral("15")).toInt());
    _firstStep = std::max(1, envText("TISKREL_E2E_FIRST_STEP", QStringLiteral("1")).toInt());
    QTimer::singleShot(0, this, [this] { _running = _main(); });
}

void Driver::_fail(const QString& what) const
{
    throw StepFailure(QStringLiteral("%1 — on screen: %2").arg(what, shownTexts().join(QStringLiteral(" | "))).toStdString());
}

QCoro::Task<bool> Driver::_until(std::function<bool()> done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (done())
            co_return true;
        if (timer.elapsed() >= limit.count())
            co_return false;
        co_await QCoro::sleepFor(10ms);
    }
}

// The widget the step names, once shown (and, with enabled, taking input).
QCoro::Task<QWidget*> Driver::_waitFor(E2eStep step, bool enabled, std::chrono::milliseconds limit)
{
    QPointer<QWidget> found;
    std::function<bool()> done = [&found, step, enabled] { return (found = visibleTarget(step, enabled)) != nullptr; };
    if (!co_await _until(std::move(done), limit)) {
        if (enabled && visibleTarget(step))
            _fail(QStringLiteral("%1 showed but never took input (disabled)").arg(step.target()));
        _fail(QStringLiteral("%1 never showed").arg(step.target()));
    }
    co_return found.data();
}

QCoro::Task<QWidget*> Driver::_waitKey(QString key, std::chrono::milliseconds limit)
{
    E2eStep step;
    step.key = key;
    co_return co_await _waitFor(step, true, limit);
}

// The widget the step names once it takes input and has stayed in place for
// 100 ms: not while it slides in, nor the one a rebuild is about to replace
// (a rebuild may also give the same widget another key, as the dock's cells
// take the looks of a new arrangement in place).
QCoro::Task<QWidget*> Driver::_steady(E2eStep step, std::chrono::milliseconds limit)
{
    QPointer<QWidget> widget = co_await _waitFor(step, true, limit);
    QElapsedTimer timer;
    timer.start();
    QRect last;
    int still = 0;
    while (still < 5 && timer.elapsed() < 3000) {
        co_await QCoro::sleepFor(20ms);
        if (!widget || !widget->isVisible() || !widget->isEnabled() || !namedBy(widget, step)) {
            widget = co_await _waitFor(step, true, limit);
            still = 0;
            continue;
        }
        const QRect at(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
        still = at == last ? still + 1 : 0;
        last = at;
    }
    co_return widget.data();
}

QCoro::Task<QWidget*> Driver::_steadyKey(QString key, std::chrono::milliseconds limit)
{
    E2eStep step;
    step.key = key;
    co_return co_await _steady(step, limit);
}

QCoro::Task<void> Driver::_waitGone(E2eStep step, std::chrono::milliseconds limit)
{
    std::function<bool()> done = [step] { return visibleTarget(step) == nullptr; };
    if (!co_await _until(std::move(done), limit))
        _fail(QStringLiteral("%1 never went").arg(step.target()));
}

// Until nothing has been drawn for a while: animations and late answers are done.
QCoro::Task<void> Driver::_quiet()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        co_await QCoro::sleepFor(50ms);
        if (_watch->now() - _watch->lastPaint() > 400'000'000)
            co_return;
    }
}

QCoro::Task<void> Driver::_shot(QString name)
{
    co_await _quiet();
    QWidget* window = mainWindow();
    if (!window)
        _fail(QStringLiteral("no window to grab"));
    const QPixmap pixels = window->screen()->grabWindow(window->winId());
    const QString path = _out.filePath(name + QStringLiteral(".png"));
    if (pixels.isNull() || !pixels.save(path))
        _fail(QStringLiteral("could not save %1").arg(path));
    say(QStringLiteral("screenshot %1").arg(path));
}

QCoro::Task<qint64> Driver::_drawn(std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limit.count()) {
        if (_watch->drawnAt() >= 0)
            co_return _watch->drawnAt();
        co_await QCoro::sleepFor(1ms);
    }
    _fail(QStringLiteral("the awaited page was never drawn"));
}

// The middle of what shows of the widget, in its window's coordinates, once
// the scroll areas around it have brought the whole widget into view (as
// much of it as fits). ensureWidgetVisible() is not enough: for a text field
// it shows only the caret's line, so the middle of a tall field could stay
// under whatever stands below its scroll area.
QPoint Driver::_pointOn(QWidget* widget)
{
    for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
            continue;
        const QRect placed(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
        const QSize view = area->viewport()->size();
        area->ensureVisible(placed.center().x(), placed.center().y(), std::min(placed.width(), view.width()) / 2,
                            std::min(placed.height(), view.height()) / 2);
    }
    const QRect shown = widget->visibleRegion().boundingRect();
    const QPoint middle = shown.isEmpty() ? widget->rect().center() : shown.center();
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, middle);
    // Said plainly rather than clicking something else.
    QWidget* hit = window->childAt(at);
    if (hit && hit != widget && !widget->isAncestorOf(hit) && !hit->isAncestorOf(widget))
        _fail(QStringLiteral("a click on %1 at (%2, %3) would land on %4 %5")
                  .arg(widget->objectName().isEmpty() ? QStringLiteral("« %1 »").arg(textOf(widget)) : widget->objectName(),
                       QString::number(at.x()), QString::number(at.y()), QString::fromLatin1(hit->metaObject()->className()),
                       hit->objectName()));
    return at;
}

// A press and a release there.
void Driver::_click(QWidget* widget)
{
    const QPoint at = _pointOn(widget);
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// A press in the middle of one widget held still past a long press, the
// pointer moved in steps to the middle of the other (as it stood when the
// press came), a release there; the program's window takes each move before
// the next.
QCoro::Task<void> Driver::_drag(QPointer<QWidget> from, QPointer<QWidget> to)
{
    const QPoint start = _pointOn(from);
    const QPointer<QWidget> window = from->window();
    if (!to || to->window() != window)
        _fail(QStringLiteral("« %1 » is not in the window of « %2 »").arg(to ? to->objectName() : QString(), from->objectName()));
    const QRect shown = to->visibleRegion().boundingRect();
    const QPoint end = to->mapTo(window, shown.isEmpty() ? to->rect().center() : shown.center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    co_await QCoro::sleepFor(kDragHold);
    if (!window || !window->isVisible())
        _fail(QStringLiteral("the window went during the drag"));
    constexpr int kMoves = 12;
    for (int i = 1; i <= kMoves; ++i) {
        co_await QCoro::sleepFor(0ms);
        if (!window || !window->isVisible())
            _fail(QStringLiteral("the window went during the drag"));
        QTest::mouseMove(window->windowHandle(), start + (end - start) * i / kMoves);
    }
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, end);
}

// One request to the runner (tests/e2e/run.mjs) on its local socket, one
// JSON line each way; fails with what it answers as an error.
QCoro::Task<QJsonObject> Driver::_ask(QJsonObject request, std::chrono::milliseconds limit)
{
    const QString path = envText("TISKREL_E2E_CONTROL");
    const QString asked = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    if (path.isEmpty())
        _fail(QStringLiteral("no runner to ask %1 (TISKREL_E2E_CONTROL is not set: run the walk with tests/e2e/run.mjs)").arg(asked));
    QLocalSocket socket;
    socket.connectToServer(path);
    std::function<bool()> settled = [&socket] { return socket.state() != QLocalSocket::ConnectingState; };
    co_await _until(std::move(settled), limit);
    if (socket.state() != QLocalSocket::ConnectedState)
        _fail(QStringLiteral("the runner does not take requests at %1: %2").arg(path, socket.errorString()));
    socket.write(asked.toUtf8() + '\n');
    std::function<bool()> answered = [&socket] { return socket.canReadLine() || socket.state() != QLocalSocket::ConnectedState; };
    if (!co_await _until(std::move(answered), limit))
        _fail(QStringLiteral("the runner did not answer %1").arg(asked));
    if (!socket.canReadLine())
        _fail(QStringLiteral("the runner left without answering %1").arg(asked));
    const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
    if (answer.contains(QStringLiteral("error")))
        _fail(answer.value(QStringLiteral("error")).toString());
    co_return answer;
}

// Keystrokes go to the window, so to whichever field has the focus. Each
// character carries its text, so accents and symbols type as they are.
void Driver::_type(const QString& text)
{
    for (QChar c : text) {
        QWindow* window = keyWindow();
        if (!window)
            _fail(QStringLiteral("no window to type into"));
        const QChar upper = c.toUpper();
        const auto key = upper.unicode() >= 0x20 && upper.unicode() <= 0xff ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, key, QString(c), Qt::NoModifier);
    }
}

void Driver::_record(const E2eStep& step, const QString& detail)
{
    _steps.append(QJsonObject{{QStringLiteral("number"), step.number}, {QStringLiteral("line"), step.line},
                              {QStringLiteral("step"), step.source}, {QStringLiteral("detail"), detail}});
}

// Written before each step too: a run stopped from outside still tells where it was.
void Driver::_report(bool ok, const QString& failure) const
{
    QJsonObject report{{QStringLiteral("scenario"), _scenario}, {QStringLiteral("ok"), ok}, {QStringLiteral("steps"), _steps}};
    if (_current && !ok) {
        QJsonObject current{{QStringLiteral("number"), _current->number},
                            {QStringLiteral("line"), _current->line},
                            {QStringLiteral("step"), _current->source}};
        for (auto it = _where.constBegin(); it != _where.constEnd(); ++it)
            current.insert(it.key(), it.value());
        report.insert(QStringLiteral("current"), current);
    }
    if (!failure.isEmpty())
        report.insert(QStringLiteral("failure"), failure);
    if (!_figures.isEmpty())
        report.insert(QStringLiteral("figures"), _figures);
    QFile file(_out.filePath(QStringLiteral("report.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(report).toJson());
}

void Driver::_finish(int code, const QString& failure)
{
    _report(code == 0, failure);
    // Leave from the event loop, once this coroutine has returned.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

QList<E2eStep> Driver::_read() const
{
    QFile file(_scenarioFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read the scenario %1").arg(_scenarioFile).toStdString());
    try {
        return parseE2eScenario(QString::fromUtf8(file.readAll()));
    } catch (const E2eScenarioError& error) {
        throw std::runtime_error(QStringLiteral("%1, %2").arg(_scenarioFile, QString::fromStdString(error.what())).toStdString());
    }
}

QCoro::Task<void> Driver::_main()
{
    QString failure;
    try {
        const QList<E2eStep> steps = _scenarioFile.isEmpty() ? QList<E2eStep>() : _read();
        // The first steps wait for the program's window, not for its start-up.
        std::function<bool()> shown = [] { return mainWindow() != nullptr; };
        if (!co_await _until(std::move(shown), kSignInLimit))
            throw std::runtime_error("the program never showed its window");
        if (_scenario == u"crawl") {
            Crawl crawl(*this);
            co_await crawl.run();
        } else if (_scenarioFile.isEmpty())
            co_await _bench();
        else
            co_await _run(steps);
        // A last step may pass as its page shows, while the page it replaced
        // is still on its way out and the answers it asked for are coming:
        // the program ends once they are drawn, not in the middle of them
        // (coroutines still waiting at the exit would be reported as leaks).
        co_await _quiet();
    } catch (const StepFailure& error) {
        failure = QString::fromStdString(error.what());
        if (_current)
            failure = QStringLiteral("step %1 (line %2) « %3 »: %4").arg(_current->number).arg(_current->line).arg(_current->source, failure);
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (!failure.isEmpty()) {
        say(QStringLiteral("FAILED: ") + failure);
        try {
            co_await _shot(QStringLiteral("failure"));
            failure += QStringLiteral(" — screenshot failure.png");
        } catch (const std::exception&) {
        }
    }
    _finish(failure.isEmpty() ? 0 : 1, failure);
}

QCoro::Task<void> Driver::_run(QList<E2eStep> steps)
{
    for (const E2eStep& step : steps) {
        if (step.number < _firstStep) {
            // Done by the program killed before this one; the user the
            // browser signs in as stays what it was.
            if (step.kind == E2eStep::Kind::signIn)
                qputenv("E2E_USER", step.word.toUtf8());
            continue;
        }
        _current = step;
        _report();
        say(QStringLiteral("step %1: %2").arg(step.number).arg(step.source));
        const QString detail = co_await _do(step);
        _record(step, detail);
    }
}

// One step; returns what the report adds to it (a module's name, a file), if anything.
QCoro::Task<QString> Driver::_do(E2eStep step)
{
    using Kind = E2eStep::Kind;
    switch (step.kind) {
    case Kind::signIn: {
        // The scripted browser reads the user from the program's environment
        // when the program starts it.
        const QStringList users = envText("E2E_USERS").split(u',', Qt::SkipEmptyParts);
        if (!users.isEmpty() && !users.contains(step.word))
            _fail(QStringLiteral("the sandbox has no user « %1 » (it has %2)").arg(step.word, users.join(QStringLiteral(", "))));
        qputenv("E2E_USER", step.word.toUtf8());
        _click(co_await _steadyKey(QStringLiteral("login-sign-in"), kSignInLimit));
        E2eStep button;
        button.key = QStringLiteral("login-sign-in");
        co_await _waitGone(button, kSignInLimit);
        co_return QString();
    }
    case Kind::chooseCompany:
        _click(co_await _steadyKey(QStringLiteral("company-choice-") + step.word, kSignInLimit));
        co_await _waitKey(QStringLiteral("focus-dock"), kSignInLimit);
        co_return QString();
    case Kind::open:
        co_return co_await _open(step);
    case Kind::click:
        _click(co_await _steady(step));
        co_return QString();
    case Kind::type:
        if (!step.key.isEmpty())
            _click(co_await _steady(step));
        _type(step.text);
        co_return QString();
    case Kind::press: {
        const QKeyCombination combination = QKeySequence::fromString(step.word, QKeySequence::PortableText)[0];
        QWindow* window = keyWindow();
        if (!window)
            _fail(QStringLiteral("no window to press a key in"));
        QTest::keyClick(window, combination.key(), combination.keyboardModifiers());
        co_return QString();
    }
    case Kind::choose:
        co_await _choose(step);
        co_return QString();
    case Kind::wait:
        co_await _waitFor(step, false);
        co_return QString();
    case Kind::waitGone:
        co_await _waitGone(step);
        co_return QString();
    case Kind::expect: {
        E2eStep widget;
        widget.key = step.key;
        QPointer<QWidget> found;
        std::function<bool()> done = [&found, widget, step] {
            found = visibleTarget(widget);
            return found && textOf(found) == step.text;
        };
        if (!co_await _until(std::move(done), kStepLimit)) {
            if (!found)
                _fail(QStringLiteral("%1 never showed").arg(widget.target()));
            _fail(QStringLiteral("%1 shows « %2 », not « %3 »").arg(widget.target(), textOf(found), step.text));
        }
        co_return QString();
    }
    case Kind::screenshot:
        co_await _shot(step.word);
        co_return step.word + QStringLiteral(".png");
    case Kind::back:
        _click(co_await _steadyKey(QStringLiteral("focus-back")));
        co_return QString();
    case Kind::drag: {
        QPointer<QWidget> from = co_await _steady(step);
        E2eStep target;
        target.key = step.to;
        QPointer<QWidget> to = co_await _waitFor(target, false);
        co_await _drag(from, to);
        co_return QString();
    }
    case Kind::expectClipboard: {
        std::function<bool()> done = [text = step.text] { return QGuiApplication::clipboard()->text() == text; };
        if (!co_await _until(std::move(done), kStepLimit))
            _fail(QStringLiteral("the clipboard holds « %1 »").arg(QGuiApplication::clipboard()->text()));
        co_return QString();
    }
    case Kind::expectSandbox: {
        // Asked again until it reads so: the program may still be sending.
        QElapsedTimer timer;
        timer.start();
        const QJsonObject request{{QStringLiteral("check"), step.word}};
        while (true) {
            const QJsonObject answer = co_await _ask(request, kStepLimit);
            const QString read = answer.value(QStringLiteral("text")).toString();
            if (read == step.text)
                co_return QString();
            if (timer.elapsed() >= kStepLimit.count())
                _fail(QStringLiteral("the sandbox's « %1 » reads « %2 »").arg(step.word, read));
            co_await QCoro::sleepFor(50ms);
        }
    }
    case Kind::backendDown:
    case Kind::backendUp: {
        const QJsonObject request{{QStringLiteral("backend"), step.word}, {QStringLiteral("down"), step.kind == Kind::backendDown}};
        co_await _ask(request, kStepLimit);
        co_return QString();
    }
    case Kind::sandboxNext: {
        const QJsonObject request{{QStringLiteral("next"), step.word}, {QStringLiteral("mode"), step.mode}};
        co_await _ask(request, kStepLimit);
        co_return QString();
    }
    case Kind::saveFile:
        co_return co_await _saveFile(step);
    case Kind::expectFile: {
        // Read by the runner with an outside reader, again until it reads so:
        // the file may still be on its way. A widget's text is read each time.
        QElapsedTimer timer;
        timer.start();
        const QJsonObject request{{QStringLiteral("file"), step.word}, {QStringLiteral("format"), step.mode}, {QStringLiteral("cell"), step.cell}};
        E2eStep widget;
        widget.key = step.key;
        while (true) {
            QWidget* shown = step.key.isEmpty() ? nullptr : visibleTarget(widget);
            // A widget that paints its own text names it by its accessible name.
            const QString wanted = !shown ? step.text : textOf(shown).isEmpty() ? shown->accessibleName() : textOf(shown);
            const QJsonObject answer = co_await _ask(request, kStepLimit);
            const QString read = answer.value(QStringLiteral("text")).toString();
            if ((step.key.isEmpty() || shown) && read == wanted)
                co_return read;
            if (timer.elapsed() >= kStepLimit.count()) {
                if (!step.key.isEmpty() && !shown)
                    _fail(QStringLiteral("%1 never showed").arg(widget.target()));
                _fail(QStringLiteral("%1's %2 reads « %3 », not « %4 »").arg(step.word, step.cell, read, wanted));
            }
            co_await QCoro::sleepFor(50ms);
        }
    }
    case Kind::restart: {
        // Killed once what the walk saw is drawn and the program is idle;
        // the runner starts it again with the next step.
        co_await _quiet();
        const QJsonObject request{{QStringLiteral("restart"), true}};
        co_await _ask(request, kSignInLimit);
        _fail(QStringLiteral("the runner answered instead of restarting the program"));
    }
    }
    _fail(QStringLiteral("a step this driver does not know"));
}

// Answers the save dialog on screen: it must propose a name that the
// step's pattern matches ("*" any text); the file goes into the walk's
// folder under the step's name, and the step ends once it is there (a
// save replaces the file whole). Returns the name proposed.
QCoro::Task<QString> Driver::_saveFile(E2eStep step)
{
    QPointer<QFileDialog> dialog;
    std::function<bool()> shown = [&dialog] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible() && found->acceptMode() == QFileDialog::AcceptSave) {
                dialog = found;
                return true;
            }
        return false;
    };
    if (!co_await _until(std::move(shown), kStepLimit))
        _fail(QStringLiteral("no save dialog showed"));
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(QRegularExpression::escape(step.text).replace(QStringLiteral("\\*"), QStringLiteral(".*"))));
    if (!pattern.match(proposed).hasMatch())
        _fail(QStringLiteral("the save dialog proposes « %1 »").arg(proposed));
    const QString path = _out.filePath(step.word);
    QFile::remove(path);
    // selectFile leaves the name field as it is while that field has the
    // focus (it has, in a save dialog): only the folder would change.
    if (QWidget* focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
    // As the dialog's own "Enregistrer" does (accept() is protected on QFileDialog).
    QMetaObject::invokeMethod(dialog, "accept");
    std::function<bool()> written = [path] { return QFileInfo::exists(path); };
    if (!co_await _until(std::move(written), kStepLimit))
        _fail(QStringLiteral("nothing was saved as %1").arg(path));
    co_return proposed;
}

// A module by its key: its dock cell, shown by its family (named, or the
// one of the same key) when the dock does not show it yet. Done once the
// cell is the active one; returns the module's name.
QCoro::Task<QString> Driver::_open(E2eStep step)
{
    const QString cellKey = QStringLiteral("focus-module-") + step.word;
    if (!visibleByKey(cellKey)) {
        const QString familyKey = QStringLiteral("focus-family-") + (step.family.isEmpty() ? step.word : step.family);
        // Out of another family first: its "up" cell leads back to the families.
        for (int i = 0; i < 3 && !visibleByKey(familyKey); ++i) {
            QWidget* up = visibleByKey(QStringLiteral("focus-dock-up"));
            if (!up)
                break;
            _click(up);
            co_await _quiet();
        }
        E2eStep family;
        family.key = familyKey;
        _click(co_await _steady(family));
        // The family may open its main module itself: wait for that to settle.
        co_await _quiet();
    }
    QWidget* cell = co_await _steadyKey(cellKey);
    if (cell->property("muted").toBool())
        _fail(QStringLiteral("the module « %1 » is offered but not available here").arg(step.word));
    if (!cell->property("active").toBool())
        _click(cell);
    QPointer<QWidget> active;
    std::function<bool()> done = [&active, cellKey] {
        active = visibleByKey(cellKey);
        return active && active->property("active").toBool();
    };
    if (!co_await _until(std::move(done), kStepLimit))
        _fail(QStringLiteral("the module « %1 » never became the open one").arg(step.word));
    co_return textOf(active);
}

// An item of a drop-down list, picked with the pointer from its popup.
QCoro::Task<void> Driver::_choose(E2eStep step)
{
    E2eStep list;
    list.key = step.key;
    QWidget* widget = co_await _steady(list);
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        co_await _chooseInMenu(menu, step);
        co_return;
    }
    QPointer<QComboBox> combo = qobject_cast<QComboBox*>(widget);
    if (!combo)
        _fail(QStringLiteral("%1 is neither a drop-down list nor a menu").arg(list.target()));
    const int index = combo->findText(step.text);
    if (index < 0) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        _fail(QStringLiteral("%1 offers no « %2 » (it offers %3)").arg(list.target(), step.text, items.join(QStringLiteral(" | "))));
    }
    if (combo->currentIndex() == index)
        co_return;
    _click(combo);
    std::function<bool()> open = [combo] { return combo && combo->view()->isVisible(); };
    if (!co_await _until(std::move(open), kStepLimit))
        _fail(QStringLiteral("the list of %1 never opened").arg(list.target()));
    QAbstractItemView* view = combo->view();
    const QModelIndex item = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    view->scrollTo(item);
    QWidget* viewport = view->viewport();
    QWidget* popup = viewport->window();
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      viewport->mapTo(popup, view->visualRect(item).center()));
    std::function<bool()> chosen = [combo, index] { return combo && combo->currentIndex() == index && !combo->view()->isVisible(); };
    if (!co_await _until(std::move(chosen), kStepLimit))
        _fail(QStringLiteral("%1 did not take « %2 »").arg(list.target(), step.text));
}

// An entry of an open menu, picked by its text with the pointer: the walk
// does not count entries, which come and go with the screen's state.
QCoro::Task<void> Driver::_chooseInMenu(QPointer<QMenu> menu, E2eStep step)
{
    QAction* entry = nullptr;
    QStringList offered;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        offered << action->text();
        if (action->text() == step.text)
            entry = action;
    }
    if (!entry)
        _fail(QStringLiteral("the menu %1 offers no « %2 » (it offers %3)").arg(step.key, step.text, offered.join(QStringLiteral(" | "))));
    if (!entry->isEnabled())
        _fail(QStringLiteral("« %1 » of the menu %2 is disabled").arg(step.text, step.key));
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
    std::function<bool()> closed = [menu] { return !menu || !menu->isVisible(); };
    if (!co_await _until(std::move(closed), kStepLimit))
        _fail(QStringLiteral("the menu %1 stayed open after « %2 »").arg(step.key, step.text));
}

struct Spread {
    double median = 0, p90 = 0, min = 0, max = 0;
};

Spread spreadOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    Spread s;
    if (values.isEmpty())
        return s;
    s.median = values[values.size() / 2];
    s.p90 = values[std::min<qsizetype>(values.size() - 1, (values.size() * 9) / 10)];
    s.min = values.front();
    s.max = values.back();
    return s;
}

QJsonObject figure(const QList<double>& values)
{
    const Spread s = spreadOf(values);
    QJsonArray all;
    for (double v : values)
        all.append(v);
    return {{QStringLiteral("median_ms"), s.median}, {QStringLiteral("p90_ms"), s.p90}, {QStringLiteral("min_ms"), s.min},
            {QStringLiteral("max_ms"), s.max}, {QStringLiteral("samples_ms"), all}};
}

// Opens a family in the dock (which shows its first module), then another
// of its modules from the dock, and times that click to its page drawn.
QCoro::Task<void> Driver::_benchOpenModule(QString family)
{
    _click(co_await _waitKey(QStringLiteral("focus-family-") + family));
    std::function<bool()> offered = [] { return moduleCells().size() >= 2; };
    co_await _until(std::move(offered), 10s);
    co_await _quiet();
    QWidget* other = nullptr;
    for (QWidget* cell : moduleCells())
        if (!other && !cell->property("active").toBool() && !cell->property("muted").toBool())
            other = cell;
    if (!other)
        _fail(QStringLiteral("the family « %1 » offers no other module").arg(family));
    // The module's page: a placeholder, or a documents list where one is built.
    _watch->expect([](QWidget* widget) {
        return widget->objectName() == u"focus-module-placeholder" || widget->objectName() == u"gestion-documents-page";
    });
    const qint64 clicked = _watch->now();
    _click(other);
    const qint64 drawn = co_await _drawn();
    _lastDrawMs = (drawn - clicked) / 1e6;
}

QCoro::Task<void> Driver::_bench()
{
    const QString signIn = QStringLiteral("sign in as %1\nchoose company boulangerie-dupont\n").arg(envText("E2E_USER", QStringLiteral("marie.dupont")));
    co_await _run(parseE2eScenario(signIn));
    _current.reset();
    co_await _quiet();

    // Click on a module cell of the dock to its page drawn.
    QList<double> modules;
    const QStringList families{QStringLiteral("clients"), QStringLiteral("ventes")};
    for (int round = 0; round < _rounds; ++round) {
        _click(co_await _waitKey(QStringLiteral("focus-home")));
        for (const char* key : {"focus-module-placeholder", "gestion-documents-page"}) {
            E2eStep page;
            page.key = QString::fromLatin1(key);
            co_await _waitGone(page);
        }
        co_await _benchOpenModule(families[round % families.size()]);
        modules << _lastDrawMs;
        co_await _quiet();
    }
    _figures.insert(QStringLiteral("click_to_module_page"), figure(modules));

    // Last keystroke in the search page's field to its results drawn.
    _click(co_await _waitKey(QStringLiteral("focus-home")));
    _click(co_await _waitKey(QStringLiteral("focus-search")));
    _click(co_await _waitKey(QStringLiteral("focus-search-field")));
    _type(QStringLiteral("tarte"));
    QTest::keyClick(mainWindow()->windowHandle(), Qt::Key_Return);
    E2eStep results;
    results.text = QStringLiteral("Tarte au sucre");
    co_await _waitFor(results, false);
    QWidget* field = co_await _waitKey(QStringLiteral("global-search-field"));
    const QList<QPair<QString, QString>> queries{{QStringLiteral("croissant"), QStringLiteral("Croissant au beurre")},
                                                 {QStringLiteral("complet"), QStringLiteral("Pain complet")},
                                                 {QStringLiteral("tarte"), QStringLiteral("Tarte au sucre")}};
    QList<double> searches;
    for (int round = 0; round < _rounds; ++round) {
        const auto& [query, expected] = queries[round % queries.size()];
        _click(field);
        qobject_cast<QLineEdit*>(field)->selectAll();
        co_await _quiet();
        const QString wanted = expected;
        _watch->expect([wanted](QWidget* widget) { return textOf(widget) == wanted; });
        qint64 last = 0;
        for (QChar c : query) {
            QTest::keyClick(mainWindow()->windowHandle(), c.toLatin1());
            last = _watch->now();
            co_await QCoro::sleepFor(40ms); // a quick typist
        }
        const qint64 drawn = co_await _drawn();
        searches << (drawn - last) / 1e6;
        co_await _quiet();
    }
    _figures.insert(QStringLiteral("last_keystroke_to_results"), figure(searches));
    E2eStep bench;
    bench.number = 3;
    bench.source = QStringLiteral("bench");
    _record(bench, QStringLiteral("%1 rounds").arg(_rounds));
}

} // namespace e2e

namespace {

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QStringLiteral("tiskrel-e2e"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new e2e::Driver;
    }
};

} // namespace

#include "driver_plugin.moc"
