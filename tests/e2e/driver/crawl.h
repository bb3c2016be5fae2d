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
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

namespace e2e {

// A 50 ms timer that measures how late it fires: the event loop stood
// still that long. Time the crawl spends in work of its own (a screenshot)
// is forgiven.
class StallWatch : public QObject {
public:
    StallWatch(QObject* parent, std::function<void(qint64)> stalled);
    void forgive() { _last.start(); }

private:
    QTimer _timer;
    QElapsedTimer _last;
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

    QCoro::Task<QList<Module>> _modules();
    QCoro::Task<void> _toCompany(QString slug);
    QCoro::Task<void> _visit(Module module);
    QCoro::Task<void> _crawlScreen(QString screen, int depth);
    QCoro::Task<void> _settle();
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
                        {QStringLiteral("fields"), 0}};
    int _shots = 0;
    std::unique_ptr<StallWatch> _stall;
};

} // namespace e2e
