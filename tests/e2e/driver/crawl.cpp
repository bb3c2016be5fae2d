// The crawl inside the program (see crawl.h). Every wait is bounded, every
// widget is found again by its key or text before it is used (pages are
// rebuilt under the crawl), and a step that cannot be done is said in
// crawl.json ("unreached") rather than ending the part.
#include "crawl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <qcoro/qcorotimer.h>

#include <algorithm>

#if __has_include("crawl_words.h")
#include "crawl_words.h"
#define TISKREL_CRAWL_WORDS 1
#endif

namespace e2e {

namespace {

constexpr qint64 kStallMs = 250;
constexpr int kDepthLimit = 2;
constexpr int kRowsRead = 200;

int leftOf(const QWidget* widget)
{
    return widget->mapTo(widget->window(), QPoint(0, 0)).x();
}

QList<QWidget*> byLeft(QList<QWidget*> widgets)
{
    std::stable_sort(widgets.begin(), widgets.end(), [](QWidget* a, QWidget* b) { return leftOf(a) < leftOf(b); });
    return widgets;
}

bool inDock(const QWidget* widget)
{
    for (const QWidget* above = widget; above; above = above->parentWidget())
        if (above->objectName() == u"focus-dock")
            return true;
    return false;
}

// The dock's cells of that kind (a family's page has tiles of the same keys).
QList<QWidget*> visibleWithPrefix(const QString& prefix)
{
    QList<QWidget*> found;
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName().startsWith(prefix) && inDock(widget))
            found << widget;
    return byLeft(found);
}

// A modal route of the shell, or a dialog of its own window, shown now.
QWidget* openRoute()
{
    for (QWidget* widget : visibleWidgets()) {
        const QString key = widget->objectName();
        if (key == u"focus-dialog-route" || key == u"focus-panel-route")
            return widget;
    }
    return QApplication::activeModalWidget();
}

// What a widget draws as text: rich text as it reads, not its tags.
QString drawnText(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    }
    if (auto* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->toPlainText();
    return textOf(widget);
}

QString describe(const QWidget* widget)
{
    if (!widget)
        return {};
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    const QString text = textOf(widget).simplified();
    if (!text.isEmpty())
        return QStringLiteral("text:") + text.left(40);
    return QStringLiteral("class:") + QString::fromLatin1(widget->metaObject()->className());
}

// Each text drawn now, with the widget that draws it: widgets' own texts,
// tab labels, and the display texts of the rows an item view shows.
QList<QPair<QPointer<QWidget>, QString>> drawnTexts()
{
    QList<QPair<QPointer<QWidget>, QString>> texts;
    for (QWidget* widget : visibleWidgets()) {
        const QString text = drawnText(widget).simplified();
        if (!text.isEmpty())
            texts.append({widget, text});
        if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i) && !bar->tabText(i).isEmpty())
                    texts.append({widget, bar->tabText(i).simplified()});
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            const QRect shown = view->viewport()->rect();
            const int rows = std::min(model->rowCount(view->rootIndex()), kRowsRead);
            const int columns = std::min(model->columnCount(view->rootIndex()), 30);
            for (int row = 0; row < rows; ++row)
                for (int column = 0; column < columns; ++column) {
                    const QModelIndex index = model->index(row, column, view->rootIndex());
                    if (!view->visualRect(index).intersects(shown))
                        continue;
                    const QVariant value = model->data(index, Qt::DisplayRole);
                    if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
                        texts.append({widget, value.toString().simplified()});
                }
        }
    }
    return texts;
}

} // namespace

StallWatch::StallWatch(QObject* parent, std::function<void(qint64)> stalled) : QObject(parent), _stalled(std::move(stalled))
{
    _timer.setInterval(50);
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] {
        const qint64 late = _last.elapsed() - 50;
        _last.start();
        if (late > kStallMs)
            _stalled(late);
    });
    _last.start();
    _timer.start();
}

Crawl::Crawl(Driver& driver) : _d(driver) {}

// Whether what holds now still holds after a while: the shell rebuilds the
// dock in steps (a family's cells, then its page's), and a state seen once
// may be one on its way out. Waits at most 5 s for a steady answer.
QCoro::Task<bool> Crawl::_held(std::function<bool()> state, std::chrono::milliseconds length)
{
    QElapsedTimer timer;
    timer.start();
    bool last = state();
    QElapsedTimer since;
    since.start();
    while (timer.elapsed() < 5000) {
        co_await QCoro::sleepFor(50ms);
        const bool now = state();
        if (now != last) {
            last = now;
            since.restart();
        } else if (since.elapsed() >= length.count()) {
            break;
        }
    }
    co_return last;
}

void Crawl::_action(const QString& what)
{
    _lastAction = what;
    E2eStep step;
    step.number = _counts.value(QStringLiteral("presses")).toInt();
    step.source = QStringLiteral("crawl %1 %2 « %3 »: %4").arg(_company, _module, _screen, what);
    _d._current = step;
    _d._report();
}

void Crawl::_seen(const QString& screen)
{
    _screen = screen;
    _visited.append(QJsonObject{{QStringLiteral("module"), _module}, {QStringLiteral("company"), _company},
                                {QStringLiteral("screen"), screen}});
    _counts[QStringLiteral("screens")] = _counts.value(QStringLiteral("screens")).toInt() + 1;
    say(QStringLiteral("crawl: %1 %2").arg(_company, screen));
}

void Crawl::_finding(const QString& kind, const QString& control, const QString& field, const QString& received,
                     const QString& detail)
{
    QJsonObject finding{{QStringLiteral("class"), kind},       {QStringLiteral("company"), _company},
                        {QStringLiteral("module"), _module},   {QStringLiteral("screen"), _screen},
                        {QStringLiteral("control"), control},  {QStringLiteral("field"), field},
                        {QStringLiteral("received"), received}, {QStringLiteral("detail"), detail}};
    const QString id = crawlFindingId(finding);
    if (_findingIds.contains(id))
        return;
    _findingIds.insert(id);
    const QString shot = QStringLiteral("crawl-%1.png").arg(++_shots, 4, 10, QLatin1Char('0'));
    if (QWidget* window = mainWindow()) {
        const QPixmap pixels = window->screen()->grabWindow(window->winId());
        if (!pixels.isNull() && pixels.save(_d._out.filePath(shot)))
            finding.insert(QStringLiteral("screenshot"), shot);
    }
    if (_stall)
        _stall->forgive();
    say(QStringLiteral("crawl finding: %1").arg(id));
    _findings.append(finding);
    _write();
}

void Crawl::_write() const
{
    const QJsonObject crawl{{QStringLiteral("part"), QStringLiteral("%1/%2").arg(_part.k).arg(_part.n)},
                            {QStringLiteral("visited"), _visited},
                            {QStringLiteral("findings"), _findings},
                            {QStringLiteral("counts"), _counts},
                            {QStringLiteral("unreached"), _unreached}};
    QFile file(_d._out.filePath(QStringLiteral("crawl.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(crawl).toJson());
    if (_stall)
        _stall->forgive();
}

// Each text drawn goes through the words checker once a run: the dock and
// the top bar are on every screen.
void Crawl::_readWords(const QString& screen)
{
#ifdef TISKREL_CRAWL_WORDS
    for (const auto& [widget, text] : drawnTexts()) {
        const QString seen = _company + u'\x1f' + describe(widget) + u'\x1f' + text;
        if (_wordsSeen.contains(seen))
            continue;
        _wordsSeen.insert(seen);
        const QStringList found = crawlWordFindings({text});
        if (!found.isEmpty())
            _finding(QStringLiteral("words"), describe(widget), QString(), QString(),
                     QStringLiteral("%1: « %2 »").arg(found.join(QStringLiteral("; ")), text.left(120)));
    }
#else
    Q_UNUSED(screen);
#endif
    if (_stall)
        _stall->forgive();
}

// Closes what a step left open: a question (left without keeping), a menu,
// a dialog (Escape, then its close tile). Bounded: a dialog that stays is
// left for the next module's opening to fail on, said there.
QCoro::Task<void> Crawl::_settle()
{
    for (int round = 0; round < 6; ++round) {
        if (QWidget* leave = visibleByKey(QStringLiteral("focus-confirm")); leave && leave->isEnabled()) {
            _d._click(leave);
        } else if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
        } else if (QWidget* route = openRoute()) {
            QPointer<QWidget> guard(route);
            if (QWindow* window = keyWindow())
                QTest::keyClick(window, Qt::Key_Escape);
            co_await _d._quiet();
            if (guard && guard->isVisible()) {
                for (QWidget* close : guard->findChildren<QWidget*>(QStringLiteral("focus-close")))
                    if (close->isVisible() && close->isEnabled()) {
                        _d._click(close);
                        break;
                    }
            }
        } else {
            co_return;
        }
        co_await _d._quiet();
    }
}

QCoro::Task<void> Crawl::run()
{
    const QString partText = envText("TISKREL_E2E_CRAWL_PART", QStringLiteral("1/1"));
    const std::optional<CrawlPart> part = parseCrawlPart(partText);
    if (!part)
        throw std::runtime_error(QStringLiteral("TISKREL_E2E_CRAWL_PART reads « %1 », not K/N").arg(partText).toStdString());
    _part = *part;
    _companies = envText("TISKREL_E2E_CRAWL_COMPANIES", QStringLiteral("boulangerie-dupont,menuiserie-martin"))
                     .split(u',', Qt::SkipEmptyParts);
    const QString rulesPath = envText("TISKREL_E2E_CRAWL_RULES", QStringLiteral(TISKREL_E2E_CRAWL_DIR "/rules.json"));
    QFile rulesFile(rulesPath);
    if (!rulesFile.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read the crawl's rules %1").arg(rulesPath).toStdString());
    _rules = parseCrawlRules(rulesFile.readAll());
    _write();

    _company = _companies.value(0);
    const QString signIn = QStringLiteral("sign in as %1\nchoose company %2\n")
                               .arg(envText("E2E_USER", QStringLiteral("marie.dupont")), _company);
    co_await _d._run(parseE2eScenario(signIn));
    co_await _d._quiet();
    _stall = std::make_unique<StallWatch>(nullptr, [this](qint64 late) {
        _finding(QStringLiteral("survival"), QString(), QString(), QString(),
                 QStringLiteral("the event loop stood still %1 ms after « %2 »").arg(late).arg(_lastAction));
    });

    const QList<Module> all = co_await _modules();
    QStringList taken;
    for (int i = 0; i < all.size(); ++i)
        if (crawlPartTakes(_part, i))
            taken << all[i].key;
    say(QStringLiteral("crawl: part %1/%2 takes %3 of %4 modules: %5")
            .arg(_part.k).arg(_part.n).arg(taken.size()).arg(all.size()).arg(taken.join(u' ')));

    for (const QString& company : _companies) {
        QList<Module> modules = all;
        if (company != _company) {
            bool switched = true;
            try {
                co_await _toCompany(company);
                modules = co_await _modules();
            } catch (const StepFailure& error) {
                switched = false;
                _unreached.append(QStringLiteral("%1: every module (%2)").arg(company, QString::fromStdString(error.what()).left(300)));
            }
            if (!switched) {
                co_await _settle();
                continue;
            }
        }
        for (const Module& module : modules) {
            if (!taken.contains(module.key))
                continue;
            QString failed;
            try {
                co_await _visit(module);
            } catch (const StepFailure& error) {
                failed = QString::fromStdString(error.what()).left(300);
            }
            if (!failed.isEmpty()) {
                _unreached.append(QStringLiteral("%1 %2 « %3 »: %4").arg(company, module.key, _screen, failed));
                say(QStringLiteral("crawl: unreached %1 %2: %3").arg(company, module.key, failed));
            }
            co_await _settle();
            _write();
        }
    }
    _write();
    _d._current.reset();
}

// The dock's modules in its order: each family's cells, left to right.
QCoro::Task<QList<Crawl::Module>> Crawl::_modules()
{
    co_await _settle();
    auto toFamilies = [this]() -> QCoro::Task<void> {
        std::function<bool()> families = [] { return !visibleWithPrefix(QStringLiteral("focus-family-")).isEmpty(); };
        for (int i = 0; i < 4 && !co_await _held(families, 500ms); ++i) {
            // Home shows the families; from a family, its "up" cell does.
            QWidget* up = i == 0 ? visibleByKey(QStringLiteral("focus-home")) : visibleByKey(QStringLiteral("focus-dock-up"));
            if (!up)
                break;
            _d._click(up);
            std::function<bool()> shown = [] { return !visibleWithPrefix(QStringLiteral("focus-family-")).isEmpty(); };
            co_await _d._until(std::move(shown), 3s);
            co_await _d._quiet();
            co_await _settle();
        }
    };
    co_await toFamilies();
    QStringList families;
    for (QWidget* cell : visibleWithPrefix(QStringLiteral("focus-family-")))
        families << cell->objectName();
    if (families.isEmpty())
        _d._fail(QStringLiteral("the dock shows no family"));
    QList<Module> modules;
    for (const QString& familyKey : families) {
        _action(QStringLiteral("list ") + familyKey);
        _d._click(co_await _d._steadyKey(familyKey));
        // The family's cells replace the families' once its page is built.
        std::function<bool()> opened = [] { return visibleByKey(QStringLiteral("focus-dock-up")) != nullptr; };
        co_await _d._until(opened, 5s);
        co_await _d._quiet();
        co_await _held(opened, 500ms);
        for (QWidget* cell : visibleWithPrefix(QStringLiteral("focus-module-"))) {
            const QString key = cell->objectName().mid(QStringLiteral("focus-module-").size());
            if (cell->property("muted").toBool())
                continue;
            if (std::none_of(modules.cbegin(), modules.cend(), [&key](const Module& m) { return m.key == key; }))
                modules << Module{key, familyKey.mid(QStringLiteral("focus-family-").size()), textOf(cell)};
        }
        co_await _settle();
        co_await toFamilies();
    }
    co_return modules;
}

QCoro::Task<void> Crawl::_toCompany(QString slug)
{
    _module.clear();
    _screen = QStringLiteral("company");
    _action(QStringLiteral("switch to ") + slug);
    co_await _settle();
    _d._click(co_await _d._steadyKey(QStringLiteral("focus-company")));
    _d._click(co_await _d._steadyKey(QStringLiteral("focus-company-") + slug));
    std::function<bool()> asked = [] { return visibleByKey(QStringLiteral("focus-confirm")) != nullptr; };
    if (co_await _d._until(std::move(asked), 3s))
        _d._click(co_await _d._steadyKey(QStringLiteral("focus-confirm")));
    co_await _d._waitKey(QStringLiteral("focus-dock"), kSignInLimit);
    co_await _d._quiet();
    _company = slug;
}

QCoro::Task<void> Crawl::_visit(Module module)
{
    _module = module.key;
    _screen = module.key;
    _action(QStringLiteral("open ") + module.key);
    E2eStep step;
    step.kind = E2eStep::Kind::open;
    step.word = module.key;
    step.family = module.family;
    step.source = QStringLiteral("open %1 in %2").arg(module.key, module.family);
    co_await _d._open(step);
    co_await _d._quiet();
    co_await _crawlScreen(module.key, 0);
}

// The tabs and sections the screen offers now: tab bars' tabs, the dock's
// section cells, and the kit's section and segment buttons.
QList<Crawl::Switch> Crawl::_switches() const
{
    QList<Switch> found;
    for (QWidget* widget : visibleWidgets()) {
        if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i) && bar->isTabEnabled(i) && i != bar->currentIndex())
                    found << Switch{bar, i, bar->tabText(i).simplified(), QStringLiteral("tab")};
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button || !button->isEnabled())
            continue;
        static const QRegularExpression dockSection(QStringLiteral("^focus-section-\\d+$"));
        if (dockSection.match(button->objectName()).hasMatch()) {
            if (!button->property("active").toBool())
                found << Switch{button, -1, button->text().simplified(), QStringLiteral("dock")};
        } else if (button->inherits("TiskrelSectionTabButton") || button->inherits("ProductSegmentButton")) {
            if (!button->isChecked())
                found << Switch{button, -1, button->text().simplified(), QStringLiteral("section")};
        }
    }
    return found;
}

// Switches to that tab or section, found again by its text when the
// widget that offered it was rebuilt.
QCoro::Task<bool> Crawl::_press(Switch which)
{
    if (!which.owner) {
        for (const Switch& now : _switches())
            if (now.kind == which.kind && now.label == which.label) {
                which = now;
                break;
            }
    }
    if (!which.owner || !which.owner->isVisible())
        co_return false;
    _action(QStringLiteral("switch to %1 « %2 »").arg(which.kind, which.label));
    if (auto* bar = qobject_cast<QTabBar*>(which.owner.data())) {
        if (which.index >= bar->count() || bar->tabText(which.index).simplified() != which.label)
            co_return false;
        const QPoint at = bar->mapTo(bar->window(), bar->tabRect(which.index).center());
        QTest::mouseClick(bar->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
        _d._click(which.owner);
    }
    co_await _d._quiet();
    co_return true;
}

QCoro::Task<void> Crawl::_crawlScreen(QString screen, int depth)
{
    _seen(screen);
    _readWords(screen);
    _write();
    if (depth >= kDepthLimit)
        co_return;
    // The switches offered here, each once along this screen's path.
    QList<Switch> switches = _switches();
    QStringList labels;
    for (const Switch& s : switches)
        labels << s.kind + u':' + s.label;
    for (const Switch& which : switches) {
        if (!co_await _press(which))
            continue;
        // A question may come (typed work, or a page asking): left as it is.
        co_await _settle();
        const QString sub = screen + QStringLiteral(" > ") + (which.label.isEmpty() ? QString::number(which.index) : which.label);
        _seen(sub);
        _readWords(sub);
        if (depth + 1 < kDepthLimit) {
            for (const Switch& inner : _switches()) {
                if (labels.contains(inner.kind + u':' + inner.label))
                    continue;
                if (!co_await _press(inner))
                    continue;
                co_await _settle();
                const QString deeper = sub + QStringLiteral(" > ") + inner.label;
                _seen(deeper);
                _readWords(deeper);
            }
        }
        _write();
    }
    _screen = screen;
}

} // namespace e2e
