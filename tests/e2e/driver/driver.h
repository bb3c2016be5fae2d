#pragma once

// The driver inside the program, as the scenarios and the crawl share it:
// what finds widgets on screen, and the Driver whose steps both run.

#include "scenario.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace e2e {

using namespace std::chrono_literals;

// How long a step waits for what it needs; the sign-in's browser round trip
// and the first company load get longer.
constexpr std::chrono::milliseconds kStepLimit = 30s;
constexpr std::chrono::milliseconds kSignInLimit = 60s;

QString envText(const char* name, const QString& fallback = {});
void say(const QString& line);
// What a widget shows as its text (labels, buttons, fields, lists' current item).
QString textOf(const QWidget* widget);
QList<QWidget*> visibleWidgets();
QWidget* visibleByKey(const QString& key);
bool namedBy(const QWidget* widget, const E2eStep& step);
QWidget* visibleTarget(const E2eStep& step, bool enabled = false);
// The module cells the dock shows now.
QList<QWidget*> moduleCells();
// What a failure quotes of the screen: the first texts shown, each once.
QStringList shownTexts();
// The program's window: the largest shown one that is neither a popup nor a tooltip.
QWidget* mainWindow();
// Where keystrokes go: an open popup or modal dialog first, else the program's window.
QWindow* keyWindow();

class PaintWatch;

// A step that went wrong: what was missing, without the step (added by the runner).
class StepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Driver : public QObject {
public:
    Driver();

    // The crawl drives the program through the steps' own machinery.
    friend class Crawl;

private:
    QCoro::Task<void> _main();
    QList<E2eStep> _read() const;
    QCoro::Task<void> _run(QList<E2eStep> steps);
    QCoro::Task<QString> _do(E2eStep step);
    QCoro::Task<void> _bench();

    // Polls done every 10 ms until it holds; false after limit.
    QCoro::Task<bool> _until(std::function<bool()> done, std::chrono::milliseconds limit);
    QCoro::Task<QWidget*> _waitFor(E2eStep step, bool enabled, std::chrono::milliseconds limit = kStepLimit);
    QCoro::Task<QWidget*> _waitKey(QString key, std::chrono::milliseconds limit = kStepLimit);
    QCoro::Task<QWidget*> _steady(E2eStep step, std::chrono::milliseconds limit = kStepLimit);
    QCoro::Task<QWidget*> _steadyKey(QString key, std::chrono::milliseconds limit = kStepLimit);
    QCoro::Task<void> _waitGone(E2eStep step, std::chrono::milliseconds limit = kStepLimit);
    QCoro::Task<QString> _open(E2eStep step);
    QCoro::Task<QString> _saveFile(E2eStep step);
    QCoro::Task<void> _choose(E2eStep step);
    QCoro::Task<void> _chooseInMenu(QPointer<QMenu> menu, E2eStep step);
    QCoro::Task<void> _quiet();
    QCoro::Task<void> _shot(QString name);
    QCoro::Task<qint64> _drawn(std::chrono::milliseconds limit = kStepLimit);
    QCoro::Task<void> _benchOpenModule(QString family);
    double _lastDrawMs = 0;
    QCoro::Task<QJsonObject> _ask(QJsonObject request, std::chrono::milliseconds limit);
    QCoro::Task<void> _drag(QPointer<QWidget> from, QPointer<QWidget> to);

    // Where a press on the widget lands in its window, once scrolled into view.
    QPoint _pointOn(QWidget* widget);
    void _click(QWidget* widget);
    void _type(const QString& text);
    void _record(const E2eStep& step, const QString& detail);
    void _report(bool ok = false, const QString& failure = {}) const;
    void _finish(int code, const QString& failure);
    [[noreturn]] void _fail(const QString& what) const;

    PaintWatch* _watch;
    QDir _out;
    QString _scenario;
    QString _scenarioFile;
    int _rounds = 15;
    int _firstStep = 1;
    QJsonArray _steps;
    std::optional<E2eStep> _current;
    // Where the crawl stands (company, module, screen), said with the current step.
    QJsonObject _where;
    QJsonObject _figures;
    std::optional<QCoro::Task<void>> _running;
};

} // namespace e2e
