#pragma once

// The crawl: every module of the dock, for each company, every tab and
// section it can switch to, each screen read and tried as a reviewer
// would; what it finds goes to crawl.json beside report.json. A finding
// is not a failure of the run: the crawl goes on after it.

#include "crawl_rules.h"
#include "driver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

namespace e2e {

// A 50 ms timer that measures how late it fires: the event loop stood
// still that long, less the time the thread waited for a core. Time the
// crawl spends in work of its own (a screenshot) is forgiven.
class StallWatch : public QObject {
public:
    StallWatch(QObject* parent, std::function<void(qint64)> stalled);
    void forgive();

private:
    QTimer _timer;
    QElapsedTimer _last;
    qint64 _waited = 0;
    qint64 _limit = 250; // TISKREL_E2E_CRAWL_STALL_MS
    std::function<void(qint64)> _stalled;
};

class Crawl {
public:
    explicit Crawl(Driver& driver);
    QCoro::Task<void> run();

private:
    struct Module {
        QString key;
        QString family;
        QString label;
    };
    // A tab or a section the screen can switch to, found again by its text.
    struct Switch {
        QPointer<QWidget> owner; // the tab bar, or the switch's own button
        int index = -1;          // in a tab bar
        QString label;
        QString kind;            // "tab", "dock", "section"
    };

    // How a screen is reached again: its module opened afresh, then these
    // steps ("switch" a tab or section by kind and text, "press" a control).
    struct Step {
        QString kind;
        QString what;
    };
    struct Place {
        Module module;
        QList<Step> steps;
        QString screen;
    };

    QCoro::Task<QList<Module>> _modules();
    QCoro::Task<void> _openModule(Module module);
    QCoro::Task<bool> _reach(Place place);
    QCoro::Task<void> _pressModule(Module module, qint64 share);
    QCoro::Task<void> _pressAll(Place place, int depth, qint64 until);
    QCoro::Task<void> _tryPress(Place place, QString id, int depth, qint64 until);
    QCoro::Task<void> _heldInDialog(QPointer<QWidget> route, QString received);
    // What a press (or a menu entry) led to, crawled in turn: a dialog over
    // the place, or another page.
    QCoro::Task<void> _follow(Place place, Step step, QPointer<QWidget> routeBefore, bool hadRoute, QSet<QString> was,
                              int depth, qint64 until);
    // A control that opens a menu: each entry pressed once while writes are held.
    QCoro::Task<void> _pressMenu(Place place, QString id, QStringList entries, int depth, qint64 until);
    bool _clickMenu(QWidget* control, const std::function<void(QMenu*)>& act);
    bool _pressEntry(QWidget* control, const QString& entry);
    QCoro::Task<void> _typedDialog(Place place, qint64 until);
    QCoro::Task<void> _signIn();
    QCoro::Task<QJsonArray> _record(int from);
    QCoro::Task<int> _total();
    QCoro::Task<QJsonObject> _ask(QJsonObject request);
    QCoro::Task<void> _typedPlace(Place place, bool closing = false);
    QCoro::Task<void> _numbers(Place place, qint64 until);
    QCoro::Task<void> _replayWrite(Place place, QString id, QString route, QString mode);
    QCoro::Task<bool> _fill(QStringList fields, int before, QPointer<QWidget> scope = {});
    // The fields that take typed work: the route's, or the page's (none while a route is open).
    QStringList _fields(QWidget* route = nullptr) const;
    QStringList _controls() const;
    QWidget* _control(const QString& id) const;
    bool _clickFree(QWidget* widget);
    bool _outOfTime() const { return _clock.elapsed() >= _budgetMs; }
    QCoro::Task<void> _toCompany(QString slug);
    QCoro::Task<void> _visit(Module module);
    QCoro::Task<void> _crawlScreen(QString screen, int depth);
    // Closes what is open; a question is answered by leaving, or by staying.
    QCoro::Task<void> _settle(bool leave = true);
    QCoro::Task<bool> _held(std::function<bool()> state, std::chrono::milliseconds length);
    QCoro::Task<bool> _press(Switch which);

    QList<Switch> _switches() const;
    void _readWords(const QString& screen);
    void _seen(const QString& screen);
    void _action(const QString& what);
    void _finding(const QString& kind, const QString& control, const QString& field, const QString& received,
                  const QString& detail);
    void _write() const;

    Driver& _d;
    CrawlPart _part;
    QStringList _companies;
    QList<CrawlRule> _rules;
    QString _company;
    QString _module;
    QString _screen;
    QString _lastAction;
    QJsonArray _visited;
    QJsonArray _findings;
    QSet<QString> _findingIds;
    QSet<QString> _wordsSeen;
    QJsonArray _unreached;
    QJsonObject _counts{{QStringLiteral("screens"), 0}, {QStringLiteral("presses"), 0}, {QStringLiteral("writes"), 0},
                        {QStringLiteral("fields"), 0}, {QStringLiteral("numbers"), 0}};
    int _shots = 0;
    QElapsedTimer _clock;
    qint64 _budgetMs = 900'000;
    QList<Place> _closes; // pages with typed work, left by signing out and the window's close at the end
    struct Met {
        Place place;
        QString id;
        QString route; // "POST /clients"
    };
    QList<Met> _met; // the writes met by the module's presses, replayed after them
    std::unique_ptr<StallWatch> _stall;
};

} // namespace e2e
