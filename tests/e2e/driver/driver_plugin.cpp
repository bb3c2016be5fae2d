// Drives the real program from inside, as a Qt generic plug-in: finds
// widgets by their keys, clicks and types through the window (so overlays
// get the input the way they would from the pointer), waits for what each
// step must show and grabs the screen. Two scenarios:
//   tour  — sign in, choose a company, two modules, a search, the account
//           page, switch company, sign out; a screenshot at each step.
//   bench — sign in, then time click-to-page and keystroke-to-results.
// Output (screenshots, report.json) goes to TISKREL_E2E_OUT.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QString envText(const char* name, const QString& fallback = {})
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

QWidget* visibleByText(const QString& text, QWidget* below = nullptr)
{
    for (QWidget* widget : visibleWidgets())
        if ((!below || below->isAncestorOf(widget)) && textOf(widget) == text)
            return widget;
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

// The title of the module page shown, or empty.
QString shownModule()
{
    QWidget* title = visibleByKey(QStringLiteral("focus-module-placeholder-title"));
    return title ? textOf(title) : QString();
}

QStringList shownTexts()
{
    QStringList texts;
    for (QWidget* widget : visibleWidgets())
        if (const QString text = textOf(widget).simplified(); !text.isEmpty() && !texts.contains(text))
            texts << text;
    return texts;
}

QWidget* mainWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow() && top->windowHandle())
            return top;
    return nullptr;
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

class Driver : public QObject {
public:
    Driver() : _watch(new PaintWatch(this))
    {
        qApp->installEventFilter(_watch);
        _out = QDir(envText("TISKREL_E2E_OUT", QDir::currentPath()));
        _out.mkpath(QStringLiteral("."));
        _scenario = envText("TISKREL_E2E_SCENARIO", QStringLiteral("tour"));
        _rounds = std::max(1, envText("TISKREL_E2E_ROUNDS", QStringLiteral("15")).toInt());
        QTimer::singleShot(0, this, [this] { _running = _main(); });
    }

private:
    QCoro::Task<void> _main();
    QCoro::Task<void> _tour();
    QCoro::Task<void> _bench();
    QCoro::Task<void> _signIn(QString slug);

    QCoro::Task<QWidget*> _poll(std::function<QWidget*()> find, bool gone, QString what, std::chrono::milliseconds limit);
    QCoro::Task<QWidget*> _waitKey(QString key, std::chrono::milliseconds limit = 30s);
    QCoro::Task<QWidget*> _waitText(QString text, std::chrono::milliseconds limit = 30s);
    QCoro::Task<void> _waitGone(QString key, std::chrono::milliseconds limit = 30s);
    QCoro::Task<void> _quiet();
    QCoro::Task<void> _shot(QString name);
    QCoro::Task<qint64> _drawn(std::chrono::milliseconds limit = 30s);
    QCoro::Task<QString> _openModule(QString family);
    double _lastDrawMs = 0;

    void _click(QWidget* widget);
    void _type(const QString& text);
    void _step(const QString& name, const QString& detail = {});
    void _finish(int code, const QString& failure);
    [[noreturn]] void _fail(const QString& what) const;

    PaintWatch* _watch;
    QDir _out;
    QString _scenario;
    int _rounds = 15;
    QJsonArray _steps;
    QJsonObject _figures;
    std::optional<QCoro::Task<void>> _running;
};

void Driver::_fail(const QString& what) const
{
    throw std::runtime_error(QStringLiteral("%1 — on screen: %2").arg(what, shownTexts().join(QStringLiteral(" | "))).toStdString());
}

// Polls find every 10 ms until it gives a widget (or, when gone, until it
// gives none); fails with what after limit.
QCoro::Task<QWidget*> Driver::_poll(std::function<QWidget*()> find, bool gone, QString what, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limit.count()) {
        QWidget* widget = find();
        if (gone ? !widget : widget != nullptr)
            co_return widget;
        co_await QCoro::sleepFor(10ms);
    }
    _fail(what);
}

QCoro::Task<QWidget*> Driver::_waitKey(QString key, std::chrono::milliseconds limit)
{
    std::function<QWidget*()> find = [key] { return visibleByKey(key); };
    co_return co_await _poll(std::move(find), false, QStringLiteral("« %1 » never showed").arg(key), limit);
}

QCoro::Task<QWidget*> Driver::_waitText(QString text, std::chrono::milliseconds limit)
{
    std::function<QWidget*()> find = [text] { return visibleByText(text); };
    co_return co_await _poll(std::move(find), false, QStringLiteral("the text « %1 » never showed").arg(text), limit);
}

QCoro::Task<void> Driver::_waitGone(QString key, std::chrono::milliseconds limit)
{
    std::function<QWidget*()> find = [key] { return visibleByKey(key); };
    co_await _poll(std::move(find), true, QStringLiteral("« %1 » never went").arg(key), limit);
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

// A press and a release at the widget's centre, sent to its window.
void Driver::_click(QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Keystrokes go to the window, so to whichever field has the focus.
void Driver::_type(const QString& text)
{
    QWidget* window = mainWindow();
    for (QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

void Driver::_step(const QString& name, const QString& detail)
{
    say(detail.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, detail));
    _steps.append(QJsonObject{{QStringLiteral("step"), name}, {QStringLiteral("detail"), detail}});
}

void Driver::_finish(int code, const QString& failure)
{
    QJsonObject report{{QStringLiteral("scenario"), _scenario}, {QStringLiteral("ok"), code == 0},
                       {QStringLiteral("steps"), _steps}};
    if (!failure.isEmpty())
        report.insert(QStringLiteral("failure"), failure);
    if (!_figures.isEmpty())
        report.insert(QStringLiteral("figures"), _figures);
    QFile file(_out.filePath(QStringLiteral("report.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(report).toJson());
    // Leave from the event loop, once this coroutine has returned.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

QCoro::Task<void> Driver::_main()
{
    QString failure;
    try {
        if (_scenario == u"bench")
            co_await _bench();
        else
            co_await _tour();
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (!failure.isEmpty()) {
        say(QStringLiteral("FAILED: ") + failure);
        try {
            co_await _shot(QStringLiteral("failure"));
        } catch (const std::exception&) {
        }
    }
    _finish(failure.isEmpty() ? 0 : 1, failure);
}

// The sign-in page, the browser round trip, the company chooser and the home shell.
QCoro::Task<void> Driver::_signIn(QString slug)
{
    QWidget* signIn = co_await _waitKey(QStringLiteral("login-sign-in"), 60s);
    _step(QStringLiteral("sign-in page"));
    if (_scenario == u"tour")
        co_await _shot(QStringLiteral("01-sign-in"));
    _click(signIn);

    // The browser signs in; two companies, so the chooser.
    co_await _waitKey(QStringLiteral("company-chooser"), 60s);
    QWidget* first = co_await _waitKey(QStringLiteral("company-choice-boulangerie-dupont"));
    co_await _waitKey(QStringLiteral("company-choice-menuiserie-martin"));
    _step(QStringLiteral("company chooser"), QStringLiteral("two companies"));
    if (_scenario == u"tour")
        co_await _shot(QStringLiteral("02-company-chooser"));
    QWidget* chosen = slug == u"boulangerie-dupont" ? first : visibleByKey(QStringLiteral("company-choice-") + slug);
    _click(chosen);

    co_await _waitKey(QStringLiteral("focus-dock"), 60s);
    QWidget* name = co_await _waitKey(QStringLiteral("focus-company-name"));
    if (textOf(name) != u"Boulangerie Dupont")
        _fail(QStringLiteral("the top bar names « %1 »").arg(textOf(name)));
    _step(QStringLiteral("home shell"), textOf(name));
}

// Opens a family in the dock (which shows its first module), then another
// of its modules from the dock; waits for that page drawn. Returns its title.
QCoro::Task<QString> Driver::_openModule(QString family)
{
    _click(co_await _waitKey(QStringLiteral("focus-family-") + family));
    QElapsedTimer timer;
    timer.start();
    while (moduleCells().size() < 2 && timer.elapsed() < 10000)
        co_await QCoro::sleepFor(10ms);
    co_await _quiet();
    QWidget* other = nullptr;
    for (QWidget* cell : moduleCells())
        if (!other && !cell->property("active").toBool() && !cell->property("muted").toBool())
            other = cell;
    if (!other)
        _fail(QStringLiteral("the family « %1 » offers no other module").arg(family));
    _watch->expect([](QWidget* widget) { return widget->objectName() == u"focus-module-placeholder"; });
    const qint64 clicked = _watch->now();
    _click(other);
    const qint64 drawn = co_await _drawn();
    _lastDrawMs = (drawn - clicked) / 1e6;
    co_return shownModule();
}

QCoro::Task<void> Driver::_tour()
{
    co_await _signIn(QStringLiteral("boulangerie-dupont"));
    co_await _shot(QStringLiteral("03-home-shell"));

    // The family's first module, then another one from the dock.
    _click(co_await _waitKey(QStringLiteral("focus-family-clients")));
    co_await _waitKey(QStringLiteral("focus-module-placeholder"));
    const QString first = shownModule();
    _step(QStringLiteral("module"), first);
    co_await _shot(QStringLiteral("04-module-page"));
    _click(co_await _waitKey(QStringLiteral("focus-home")));
    co_await _waitGone(QStringLiteral("focus-module-placeholder"));
    const QString second = co_await _openModule(QStringLiteral("ventes"));
    _step(QStringLiteral("module"), second);
    if (second.isEmpty() || second == first)
        _fail(QStringLiteral("the second module page is « %1 »").arg(second));
    co_await _shot(QStringLiteral("05-second-module"));

    // A search from the dock: the results page answers with the sample data.
    _click(co_await _waitKey(QStringLiteral("focus-home")));
    _click(co_await _waitKey(QStringLiteral("focus-search")));
    QWidget* field = co_await _waitKey(QStringLiteral("focus-search-field"));
    _click(field);
    // "ca" finds a product, two clients and a quote of the sample company.
    _type(QStringLiteral("ca"));
    QTest::keyClick(mainWindow()->windowHandle(), Qt::Key_Return);
    co_await _waitKey(QStringLiteral("global-search-page"));
    co_await _waitText(QStringLiteral("Pain de campagne"));
    co_await _waitText(QStringLiteral("Lucas Peeters"));
    co_await _waitText(QStringLiteral("DEV-2026-0042"));
    _step(QStringLiteral("search"), QStringLiteral("ca"));
    co_await _shot(QStringLiteral("06-search-results"));

    // The account page names the signed-in user.
    _click(co_await _waitKey(QStringLiteral("focus-account")));
    co_await _waitKey(QStringLiteral("focus-account-page"));
    co_await _waitText(QStringLiteral("Marie Dupont"));
    _step(QStringLiteral("account page"));
    co_await _shot(QStringLiteral("07-account"));

    // Switching company: the open spaces are closed after a confirmation.
    _click(co_await _waitKey(QStringLiteral("focus-company")));
    _click(co_await _waitKey(QStringLiteral("focus-company-menuiserie-martin")));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        if (QWidget* confirm = visibleByKey(QStringLiteral("focus-confirm")))
            _click(confirm);
        QWidget* name = visibleByKey(QStringLiteral("focus-company-name"));
        if (name && textOf(name) == u"Menuiserie Martin" && visibleByKey(QStringLiteral("focus-dock")))
            break;
        co_await QCoro::sleepFor(20ms);
    }
    if (QWidget* name = visibleByKey(QStringLiteral("focus-company-name")); !name || textOf(name) != u"Menuiserie Martin")
        _fail(QStringLiteral("the company switch did not reach Menuiserie Martin"));
    _step(QStringLiteral("company switch"), QStringLiteral("Menuiserie Martin"));
    co_await _shot(QStringLiteral("08-switched-company"));

    // Signing out goes through the browser and back to the sign-in page.
    _click(co_await _waitKey(QStringLiteral("focus-account")));
    _click(co_await _waitKey(QStringLiteral("focus-logout")));
    co_await _waitKey(QStringLiteral("login-sign-in"), 60s);
    _step(QStringLiteral("signed out"));
    co_await _shot(QStringLiteral("09-signed-out"));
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

QCoro::Task<void> Driver::_bench()
{
    co_await _signIn(QStringLiteral("boulangerie-dupont"));
    co_await _quiet();

    // Click on a module cell of the dock to its page drawn.
    QList<double> modules;
    const QStringList families{QStringLiteral("clients"), QStringLiteral("ventes")};
    for (int round = 0; round < _rounds; ++round) {
        _click(co_await _waitKey(QStringLiteral("focus-home")));
        co_await _waitGone(QStringLiteral("focus-module-placeholder"));
        co_await _openModule(families[round % families.size()]);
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
    co_await _waitText(QStringLiteral("Tarte au sucre"));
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
    _step(QStringLiteral("bench"), QStringLiteral("%1 rounds").arg(_rounds));
}

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QStringLiteral("tiskrel-e2e"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new Driver;
    }
};

} // namespace

#include "driver_plugin.moc"
