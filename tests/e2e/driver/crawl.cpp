// The crawl inside the program (see crawl.h). Every wait is bounded, every
// widget is found again by its key or text before it is used (pages are
// rebuilt under the crawl), and a step that cannot be done is said in
// crawl.json ("unreached") rather than ending the part.
#include "crawl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QMap>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <limits>

#include <dlfcn.h>
#include <link.h>

// The program's named time limits, set from inside it for the crawl.
#include "../../../app/core/utils/clock.h"

#if __has_include("crawl_words.h")
#include "crawl_words.h"
#define TISKREL_CRAWL_WORDS 1
#endif

namespace e2e {

namespace {

constexpr qint64 kStallMs = 250;
constexpr int kDepthLimit = 2;
constexpr int kRowsRead = 200;

// One line to the runner (outside a coroutine: GCC cannot take a string
// literal's array into a coroutine's frame there).
QJsonObject request(const char* key, const QJsonValue& value)
{
    return QJsonObject{{QString::fromLatin1(key), value}};
}

// Runs an input that may not return by itself: a menu or a dialog run by
// exec() holds the call in a loop of its own until it closes. Past 2 s in
// it, what it opened is closed, so the crawl never waits on it.
void unblocked(const std::function<void()>& input)
{
    bool returned = false;
    QTimer guard;
    guard.setInterval(2000);
    QObject::connect(&guard, &QTimer::timeout, [&returned] {
        if (returned)
            return;
        if (QWidget* popup = QApplication::activePopupWidget()) {
            say(QStringLiteral("crawl: a popup held the input: closed"));
            popup->close();
        } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            say(QStringLiteral("crawl: a dialog held the input: rejected"));
            dialog->reject();
        }
    });
    guard.start();
    input();
    returned = true;
}

QStringList replayModes()
{
    return {QStringLiteral("refuse"), QStringLiteral("cut"), QStringLiteral("late")};
}

// The ways a user dismisses a dialog, tried over typed work in it.
QStringList dialogWays()
{
    return {QStringLiteral("Escape"), QStringLiteral("barrier"), QStringLiteral("focus-close")};
}

// While a late write is sent, the program's limit for an answer's head
// (20 s) is this short, and the sandbox answers this much past it: a
// replay takes seconds, not the limit's 20.
constexpr std::chrono::milliseconds kLateLimit = 3s;
constexpr std::chrono::milliseconds kLatePast = 2s;

// The program's limit for an answer's head, AuthenticatedHttpClient's
// Tunable, found by its name in the program's loaded code (the driver
// links none of it); null when no loaded object has it.
Tunable* answerHeadLimit()
{
    static constexpr const char* kSymbol = "_ZN23AuthenticatedHttpClient18kResponseHeadLimitE";
    if (void* found = dlsym(RTLD_DEFAULT, kSymbol))
        return static_cast<Tunable*>(found);
    Tunable* result = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
            if (!handle)
                return 0;
            void* found = dlsym(handle, kSymbol);
            dlclose(handle);
            if (found)
                *static_cast<Tunable**>(data) = static_cast<Tunable*>(found);
            return found ? 1 : 0;
        },
        &result);
    return result;
}

// The limit shortened until end() or the end of the scope.
class ShortLimit {
public:
    explicit ShortLimit(Tunable* limit) : _limit(limit)
    {
        if (_limit)
            _limit->set(kLateLimit);
    }
    ~ShortLimit() { end(); }
    ShortLimit(const ShortLimit&) = delete;
    ShortLimit& operator=(const ShortLimit&) = delete;
    void end()
    {
        if (_limit)
            _limit->reset();
        _limit = nullptr;
    }

private:
    Tunable* _limit;
};

// The menu shown now, if one is.
QMenu* shownMenu()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

QString entryText(const QAction* action)
{
    return action->text().remove(u'&').simplified();
}

// The entries a menu offers: enabled, with a text, not a submenu.
QStringList entriesOf(const QMenu* menu)
{
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (action->isVisible() && action->isEnabled() && !action->isSeparator() && !action->menu() && !entryText(action).isEmpty()
            && !entries.contains(entryText(action)))
            entries << entryText(action);
    return entries;
}

// An entry that deletes or ends something: pressed only where the sandbox
// refuses what it sends, unless a rule says otherwise.
bool destructiveEntry(const QString& text)
{
    static const QRegularExpression words(
        QStringLiteral("^(Supprimer|Se déconnecter|Déconnexion|Effacer|Retirer|Vider|Réinitialiser|Archiver|Révoquer|Clôturer|Désactiver|Annuler l)"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(text.simplified()).hasMatch();
}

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

// A dialog of Qt's own (a file or print dialog): its fields are the
// platform's, not the program's typed work, and it is closed, not crawled.
bool qtOwnDialog(const QWidget* window)
{
    return window && (qobject_cast<const QFileDialog*>(window) || window->inherits("QAbstractPrintDialog")
                      || window->inherits("QPrintPreviewDialog") || window->inherits("QPageSetupDialog"));
}

// Each text drawn now, with the widget that draws it: widgets' own texts,
// tab labels, and the display texts of the rows an item view shows.
QList<QPair<QPointer<QWidget>, QString>> drawnTexts()
{
    QList<QPair<QPointer<QWidget>, QString>> texts;
    for (QWidget* widget : visibleWidgets()) {
        if (qtOwnDialog(widget->window()))
            continue; // Qt's own, showing the disk's or the printer's names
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


// The top modal route or dialog shown now, the one input goes to.
QWidget* topRoute()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* found = nullptr;
    for (QWidget* widget : visibleWidgets()) {
        const QString key = widget->objectName();
        if (key == u"focus-dialog-route" || key == u"focus-panel-route")
            found = widget; // the last made stands on top
    }
    return found;
}

// A route's title, or the dialog's, for the screen's name.
QString titleOf(QWidget* route)
{
    if (!route)
        return {};
    for (QWidget* widget : route->findChildren<QWidget*>())
        if (widget->inherits("FocusPanelTitle"))
            for (QLabel* label : widget->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    return label->text().simplified();
    if (!route->windowTitle().isEmpty() && route->isWindow())
        return route->windowTitle();
    for (QLabel* label : route->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().simplified().isEmpty())
            return QTextDocumentFragment::fromHtml(label->text()).toPlainText().simplified().left(40);
    return QStringLiteral("dialogue");
}

bool shellChrome(const QWidget* widget)
{
    for (const QWidget* above = widget; above; above = above->parentWidget()) {
        const QString key = above->objectName();
        if (key == u"focus-bar-actions")
            return false; // the page's header actions
        if (key == u"focus-dock" || key == u"focus-top-bar")
            return true;
    }
    return false;
}

// The shell's own, the same on every screen: its dock and bar, not the
// page's title in the bar.
bool shellWide(const QWidget* widget)
{
    for (const QWidget* above = widget; above; above = above->parentWidget())
        if (above->inherits("FocusBarTitle"))
            return false;
    return shellChrome(widget);
}

// Rows of a list give their controls keys of one shape: one of each is pressed.
QString shapeOf(const QString& id)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    return QString(id).replace(digits, QStringLiteral("#"));
}

// What the screen is: the keys and button texts it shows, outside the
// shell's bar and dock (or inside the top route).
QSet<QString> fingerprint()
{
    QSet<QString> keys;
    QWidget* route = topRoute();
    for (QWidget* widget : visibleWidgets()) {
        if (route ? !route->isAncestorOf(widget) : shellChrome(widget))
            continue;
        if (!widget->objectName().isEmpty())
            keys.insert(shapeOf(widget->objectName()));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
            keys.insert(QStringLiteral("text:") + button->text());
    }
    return keys;
}

bool sameScreen(const QSet<QString>& a, const QSet<QString>& b)
{
    if (a.isEmpty() && b.isEmpty())
        return true;
    const qsizetype common = QSet<QString>(a).intersect(b).size();
    return common * 10 >= QSet<QString>(a).unite(b).size() * 6;
}

// A control's id: its key, else its text, else its tooltip.
QString controlId(const QWidget* widget)
{
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(u"qt_"))
        return widget->objectName();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().simplified().isEmpty())
        return QStringLiteral("text:") + button->text().simplified();
    if (!widget->toolTip().isEmpty())
        return QStringLiteral("tip:") + widget->toolTip().simplified();
    return {};
}


// A field takes typed work: a text field, a text area, a number box.
bool editable(const QWidget* widget)
{
    if (!widget->isEnabled() || widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_"))
        return false;
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // A list's search or filter is no work; a masked field takes its own shapes.
        const QString key = widget->objectName().toLower();
        if (edit->isReadOnly() || !edit->inputMask().isEmpty() || key.contains(u"search") || key.contains(u"filter")
            || key.contains(u"recherche") || edit->placeholderText().startsWith(u"Recherch") || edit->placeholderText().startsWith(u"Filtr"))
            return false;
        return !qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) && !qobject_cast<QComboBox*>(widget->parentWidget());
    }
    if (auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* box = qobject_cast<const QAbstractSpinBox*>(widget))
        return !box->isReadOnly() && (qobject_cast<const QSpinBox*>(widget) || qobject_cast<const QDoubleSpinBox*>(widget));
    return false;
}

// What the crawl types into a field: digits where digits are asked for.
QString valueFor(const QWidget* widget)
{
    if (qobject_cast<const QAbstractSpinBox*>(widget))
        return QStringLiteral("7");
    if (auto* edit = qobject_cast<const QLineEdit*>(widget); edit && edit->validator())
        return QStringLiteral("7");
    return QStringLiteral("Essai");
}

// A text that is a figure as a field shows or asks one ("12", "1 234,50",
// "0,00 €", "15 %").
bool looksNumeric(const QString& text)
{
    static const QRegularExpression figure(QStringLiteral("^\\s*[-\u2212]?[\\d\u00A0\u202F ]*\\d([.,]\\d+)?\\s*(€|%)?\\s*$"));
    return !text.trimmed().isEmpty() && figure.match(text).hasMatch();
}

// A field whose value is sent as a number: a text field that shows one (a
// prefill), asks for one (its placeholder) or only takes one (a validator).
// Number boxes take no letters: left to the typed-work class.
bool takesNumber(const QWidget* widget)
{
    auto* edit = qobject_cast<const QLineEdit*>(widget);
    return edit && editable(widget) && (edit->validator() || looksNumeric(edit->text()) || looksNumeric(edit->placeholderText()));
}

// What the numbers class types, and the one text a write may carry for it:
// none where no rule can read it.
struct BadNumber {
    const char* typed;
    const char* sent;
};
constexpr BadNumber kBadNumbers[] = {
    {"abc", nullptr}, {"1e3", nullptr}, {"-5", "-5"}, {"0,004", "0.004"}, {"12345678901234567890", "12345678901234567890"},
};

// The control that saves what a field holds: the filled button of its
// dialog, or of the page, one that says so first.
QWidget* saveControlIn(QWidget* scope)
{
    QWidget* filled = nullptr;
    for (QWidget* widget : visibleWidgets()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button || !button->isEnabled() || (scope ? !scope->isAncestorOf(button) : shellChrome(button)))
            continue;
        if (button->property("tkVariant").toString() != u"filled")
            continue;
        static const QRegularExpression saying(QStringLiteral("^(Enregistrer|Valider|Créer|Ajouter|Confirmer|Appliquer|Envoyer)"));
        if (saying.match(button->text()).hasMatch())
            return button;
        filled = filled ? filled : button;
    }
    return filled;
}

QString bodyText(const QJsonValue& body)
{
    if (body.isObject())
        return QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
    if (body.isArray())
        return QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
    if (body.isDouble())
        return QString::number(body.toDouble(), 'g', 17);
    return body.toString();
}

QString valueOf(const QWidget* widget)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->toPlainText();
    if (auto* box = qobject_cast<const QAbstractSpinBox*>(widget))
        return box->text();
    return {};
}

// A field by its key: in the route when one is given, else where it shows.
QWidget* fieldIn(QWidget* route, const QString& key)
{
    if (!route)
        return visibleByKey(key);
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName() == key && route->isAncestorOf(widget))
            return widget;
    return nullptr;
}

QMap<QString, QString> valuesIn(QWidget* route, const QStringList& fields)
{
    QMap<QString, QString> values;
    for (const QString& key : fields)
        if (QWidget* field = fieldIn(route, key))
            values.insert(key, valueOf(field));
    return values;
}

// The typed fields that no longer show what was typed, or show no more.
QStringList lostIn(QWidget* route, const QMap<QString, QString>& typed)
{
    QStringList lost;
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        QWidget* field = fieldIn(route, it.key());
        if (!field || valueOf(field) != it.value())
            lost << it.key();
    }
    return lost;
}

// A tap on a route's barrier: a corner of it outside its content.
bool tapBarrier(QWidget* route)
{
    const QPoint corner(6, 6);
    if (!route || !route->objectName().startsWith(u"focus-") || route->childAt(corner) != nullptr)
        return false;
    QTest::mouseClick(route->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, route->mapTo(route->window(), corner));
    return true;
}
} // namespace

namespace {

// How long this thread has waited for a core, in ms (the kernel's
// scheduler statistics): a machine loaded by other work delays the timer
// without the program standing still.
qint64 waitedForCore()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1'000'000 : 0;
}

} // namespace

StallWatch::StallWatch(QObject* parent, std::function<void(qint64)> stalled) : QObject(parent), _stalled(std::move(stalled))
{
    _timer.setInterval(50);
    _timer.setTimerType(Qt::PreciseTimer);
    _waited = waitedForCore();
    const int limit = envText("TISKREL_E2E_CRAWL_STALL_MS").toInt();
    _limit = limit > 0 ? limit : kStallMs;
    QObject::connect(&_timer, &QTimer::timeout, this, [this] {
        const qint64 waited = waitedForCore();
        const qint64 late = _last.elapsed() - 50 - (waited - _waited);
        _waited = waited;
        _last.start();
        if (late > _limit)
            _stalled(late);
    });
    _last.start();
    _timer.start();
}

void StallWatch::forgive()
{
    _last.start();
    _waited = waitedForCore();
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
    _d._where = QJsonObject{{QStringLiteral("company"), _company}, {QStringLiteral("module"), _module}, {QStringLiteral("screen"), _screen}};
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
        // The shell's bar and dock show on every screen: said once, as the
        // shell's, not as the first module's a part happens to open. A
        // page's text is said once per module, so that the modules a part
        // takes do not move it from one module to another.
        const bool shell = widget && shellWide(widget);
        const QString seen = _company + u'\x1f' + (shell ? QString() : _module) + u'\x1f' + describe(widget) + u'\x1f' + text;
        if (_wordsSeen.contains(seen))
            continue;
        _wordsSeen.insert(seen);
        // A rule may leave a text out, with its reason (rules.json).
        const CrawlRule* rule = widget ? crawlRuleFor(_rules, widget->objectName(), text) : nullptr;
        if (rule && rule->kind == CrawlRule::Kind::skip)
            continue;
        const QStringList found = crawlWordFindings({text});
        if (found.isEmpty())
            continue;
        const QString module = _module;
        const QString screen = _screen;
        if (shell) {
            _module.clear();
            _screen = QStringLiteral("(shell)");
        }
        _finding(QStringLiteral("words"), describe(widget), QString(), QString(),
                 QStringLiteral("%1: « %2 »").arg(found.join(QStringLiteral("; ")), text.left(120)));
        _module = module;
        _screen = screen;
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
QCoro::Task<void> Crawl::_settle(bool leave)
{
    for (int round = 0; round < 6; ++round) {
        QWidget* answer = visibleByKey(leave ? QStringLiteral("focus-confirm") : QStringLiteral("focus-confirm-stay"));
        // A page's own question about leaving its work: left by its other button.
        if (!answer && leave && visibleByKey(QStringLiteral("confirm-cancel"))) {
            QWidget* cancel = visibleByKey(QStringLiteral("confirm-cancel"));
            QWidget* message = visibleByKey(QStringLiteral("confirm-message"));
            static const QRegularExpression leaving(QStringLiteral("modification|quitter|abandonner|perdu|brouillon|non enregistr"),
                                                    QRegularExpression::CaseInsensitiveOption);
            if (message && leaving.match(drawnText(message)).hasMatch() && cancel->parentWidget())
                for (QPushButton* button : cancel->parentWidget()->findChildren<QPushButton*>())
                    if (button != cancel && button->isVisible() && button->isEnabled())
                        answer = button;
        }
        if (answer && answer->isEnabled()) {
            _clickFree(answer);
        } else if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
        } else if (QWidget* route = openRoute()) {
            QPointer<QWidget> guard(route);
            if (QWindow* window = keyWindow())
                QTest::keyClick(window, Qt::Key_Escape);
            co_await _d._quiet();
            if (guard && guard->isVisible()) {
                bool closed = false;
                for (QWidget* close : guard->findChildren<QWidget*>(QStringLiteral("focus-close")))
                    if (!closed && close->isVisible() && close->isEnabled())
                        closed = _clickFree(close);
                // A dialog without its tile: its own "Annuler" or "Fermer".
                for (QAbstractButton* button : guard ? guard->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
                    if (!closed && button->isVisible() && button->isEnabled()
                        && (button->text() == u"Annuler" || button->text() == u"Fermer"))
                        closed = _clickFree(button);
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
    // Seconds for the part, 900 unless said; 0 for no end but the crawl's own.
    bool read = false;
    const qint64 budget = envText("TISKREL_E2E_CRAWL_BUDGET_S", QStringLiteral("900")).toLongLong(&read);
    _budgetMs = !read || budget < 0 ? 900'000 : budget == 0 ? std::numeric_limits<qint64>::max() / 4 : budget * 1000;
    _write();

    _company = _companies.value(0);
    co_await _signIn();
    _clock.start();
    // A stall is named by its module alone (the action that led to it is
    // in its detail): how long a step takes varies from run to run, and a
    // module that stalls once stalls again on some step of its own.
    _stall = std::make_unique<StallWatch>(nullptr, [this](qint64 late) {
        const QString screen = _screen;
        _screen = _module;
        _finding(QStringLiteral("survival"), QStringLiteral("stall"), QString(), QString(),
                 QStringLiteral("the event loop stood still %1 ms after « %2 » on « %3 »").arg(late).arg(_lastAction, screen));
        _screen = screen;
    });

    const QList<Module> all = co_await _modules();
    // A run of chosen modules alone, to try one screen again by hand.
    const QStringList chosen = envText("TISKREL_E2E_CRAWL_MODULES").split(u',', Qt::SkipEmptyParts);
    QStringList taken;
    for (int i = 0; i < all.size(); ++i)
        if (chosen.isEmpty() ? crawlPartTakes(_part, i) : chosen.contains(all[i].key))
            taken << all[i].key;
    say(QStringLiteral("crawl: part %1/%2 takes %3 of %4 modules: %5")
            .arg(_part.k).arg(_part.n).arg(taken.size()).arg(all.size()).arg(taken.join(u' ')));

    // Every screen once first (cheap), then the presses, each module its
    // share of what the budget leaves; the part switches company once
    // between the two rounds.
    QStringList order = _companies;
    QMap<QString, QList<Module>> offered{{_company, all}};
    for (int round = 0; round < 2; ++round) {
        for (const QString& company : order) {
            QList<Module> modules;
            if (company != _company) {
                bool switched = true;
                try {
                    co_await _toCompany(company);
                    // A company's dock offers its own modules.
                    if (!offered.contains(company))
                        offered.insert(company, co_await _modules());
                } catch (const StepFailure& error) {
                    switched = false;
                    _unreached.append(QStringLiteral("%1: every module (%2)").arg(company, QString::fromStdString(error.what()).left(300)));
                }
                if (!switched) {
                    co_await _settle();
                    continue;
                }
            }
            for (const Module& module : offered.value(company))
                if (taken.contains(module.key))
                    modules << module;
            for (qsizetype i = 0; i < modules.size(); ++i) {
                const Module& module = modules[i];
                if (_outOfTime()) {
                    _unreached.append(QStringLiteral("%1 %2: %3 (out of time)").arg(company, module.key, round == 0 ? QStringLiteral("the module") : QStringLiteral("presses")));
                    continue;
                }
                QString failed;
                try {
                    if (round == 0) {
                        co_await _visit(module);
                    } else {
                        const qsizetype left = (modules.size() - i) + (company == order.value(0) && order.size() > 1 ? modules.size() : 0);
                        co_await _pressModule(module, (_budgetMs - _clock.elapsed()) / std::max<qsizetype>(1, left));
                    }
                } catch (const StepFailure& error) {
                    failed = QString::fromStdString(error.what()).left(300);
                }
                if (!failed.isEmpty()) {
                    _unreached.append(QStringLiteral("%1 %2 « %3 »: %4").arg(company, module.key, _screen, failed));
                    say(QStringLiteral("crawl: unreached %1 %2: %3").arg(company, module.key, failed));
                }
                // Whatever a press left held goes out now.
                co_await _ask(request("release", true));
                co_await _ask(request("unplan", true));
                co_await _settle();
                _write();
            }
        }
        std::reverse(order.begin(), order.end());
    }

    // Last of all, what may end the program or the session: the window's
    // close over typed work, then the rules' last controls (signing out).
    for (const Place& place : QList<Place>(_closes)) {
        _module = place.module.key;
        QString failed;
        try {
            co_await _typedPlace(place, true);
        } catch (const StepFailure& error) {
            failed = QString::fromStdString(error.what()).left(300);
        }
        if (!failed.isEmpty())
            _unreached.append(QStringLiteral("%1 %2: the window's close over typed work (%3)").arg(_company, place.module.key, failed));
        co_await _settle();
    }
    _write();
    if (const CrawlRule* rule = crawlRuleFor(_rules, QStringLiteral("focus-logout"), QString()); rule && rule->kind == CrawlRule::Kind::last) {
        _module.clear();
        _screen = QStringLiteral("compte");
        QString failed;
        try {
            co_await _settle();
            _d._click(co_await _d._steadyKey(QStringLiteral("focus-account")));
            co_await _d._steadyKey(QStringLiteral("focus-logout"));
            co_await _tryPress(Place{Module{}, {}, _screen}, QStringLiteral("focus-logout"), kDepthLimit, _budgetMs * 2);
            co_await _d._waitKey(QStringLiteral("login-sign-in"), kSignInLimit);
        } catch (const StepFailure& error) {
            failed = QString::fromStdString(error.what()).left(300);
        }
        if (!failed.isEmpty())
            _unreached.append(QStringLiteral("%1: signing out (%2)").arg(_company, failed));
    }
    _write();
    _d._current.reset();
}

// The session opened for the company the crawl stands in: at the start,
// and again after a sign-out.
QCoro::Task<void> Crawl::_signIn()
{
    const QString signIn = QStringLiteral("sign in as %1\nchoose company %2\n")
                               .arg(envText("E2E_USER", QStringLiteral("marie.dupont")), _company);
    co_await _d._run(parseE2eScenario(signIn));
    co_await _d._quiet();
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
    co_await _openModule(module);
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

// ------------------------------------------------------------ presses

QCoro::Task<QJsonObject> Crawl::_ask(QJsonObject request)
{
    co_return co_await _d._ask(request, kStepLimit);
}

QCoro::Task<int> Crawl::_total()
{
    const QJsonObject answer = co_await _ask(request("requests", 1 << 30));
    co_return answer.value(QStringLiteral("total")).toInt();
}

// The writes the sandbox recorded from that index on (its GETs left out).
QCoro::Task<QJsonArray> Crawl::_record(int from)
{
    const QJsonObject answer = co_await _ask(request("requests", from));
    QJsonArray writes;
    for (const QJsonValue& request : answer.value(QStringLiteral("requests")).toArray())
        if (request.toObject().value(QStringLiteral("method")).toString() != u"GET")
            writes.append(request);
    co_return writes;
}

// A press and release where the control shows, when nothing stands over
// it there (a dialog's barrier would take it instead).
bool Crawl::_clickFree(QWidget* widget)
{
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return false;
    bool done = true;
    unblocked([this, widget, &done] {
        try {
            _d._click(widget);
        } catch (const StepFailure&) {
            done = false;
        }
    });
    return done;
}

// The controls the screen offers to press now: in the top route when one
// is open, else on the page and its header actions; one of each shape,
// without the switches (crawled as screens) and the rules' controls.
QStringList Crawl::_controls() const
{
    QWidget* route = topRoute();
    QStringList ids;
    QSet<QString> shapes;
    for (QWidget* widget : visibleWidgets()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button || !button->isEnabled() || (route ? !route->isAncestorOf(button) : shellChrome(button)))
            continue;
        if (qobject_cast<QTabBar*>(button->parentWidget()) || button->inherits("TiskrelSectionTabButton")
            || button->inherits("ProductSegmentButton") || button->objectName() == u"focus-close")
            continue;
        const QString id = controlId(button);
        if (id.isEmpty() || shapes.contains(shapeOf(id)))
            continue;
        if (crawlRuleFor(_rules, button->objectName(), button->text()))
            continue; // left out, or kept for the end of the part
        shapes.insert(shapeOf(id));
        ids << id;
    }
    return ids;
}

QWidget* Crawl::_control(const QString& id) const
{
    QWidget* route = topRoute();
    for (QWidget* widget : visibleWidgets()) {
        if (route && !route->isAncestorOf(widget))
            continue;
        if (qobject_cast<QAbstractButton*>(widget) && controlId(widget) == id)
            return widget;
    }
    return nullptr;
}

QCoro::Task<void> Crawl::_openModule(Module module)
{
    std::function<bool()> families = [] { return !visibleWithPrefix(QStringLiteral("focus-family-")).isEmpty(); };
    const QString cellKey = QStringLiteral("focus-module-") + module.key;
    QWidget* cell = visibleByKey(cellKey);
    if (!cell || !inDock(cell)) {
        for (int i = 0; i < 4 && !co_await _held(families, 300ms); ++i) {
            QWidget* up = i == 0 ? visibleByKey(QStringLiteral("focus-home")) : visibleByKey(QStringLiteral("focus-dock-up"));
            if (!up)
                break;
            _d._click(up);
            co_await _d._quiet();
            co_await _settle();
        }
        _d._click(co_await _d._steadyKey(QStringLiteral("focus-family-") + module.family));
        std::function<bool()> offered = [cellKey] {
            QWidget* found = visibleByKey(cellKey);
            return found && inDock(found);
        };
        co_await _d._until(offered, 5s);
        co_await _d._quiet();
        // The family's own page may open a dialog of its own: not this module's.
        co_await _settle();
    }
    cell = co_await _d._steadyKey(cellKey);
    if (!cell->property("active").toBool())
        _d._click(cell);
    // Open once its cell is the active one, or once the dock shows the
    // sections of its page instead of the family's cells.
    std::function<bool()> active = [cellKey] {
        QWidget* found = visibleByKey(cellKey);
        return (found && found->property("active").toBool()) || !visibleWithPrefix(QStringLiteral("focus-section-")).isEmpty();
    };
    if (!co_await _d._until(active, 10s))
        say(QStringLiteral("crawl: the module « %1 » does not show as the open one; crawled as it shows").arg(module.key));
    co_await _d._quiet();
}

// The place again from its module: back out of what is open, the module
// opened, then each step done again (presses without a plan).
QCoro::Task<bool> Crawl::_reach(Place place)
{
    _action(QStringLiteral("reach ") + place.screen);
    co_await _settle();
    for (int i = 0; i < 4; ++i) {
        QWidget* back = visibleByKey(QStringLiteral("focus-back"));
        if (!back || !back->isEnabled() || !_clickFree(back))
            break;
        co_await _d._quiet();
        co_await _settle();
    }
    QString failed;
    try {
        co_await _openModule(place.module);
    } catch (const StepFailure& error) {
        failed = QString::fromStdString(error.what());
    }
    if (!failed.isEmpty())
        co_return false;
    for (const Step& step : place.steps) {
        bool done = false;
        if (step.kind == u"press") {
            done = _clickFree(_control(step.what));
        } else if (step.kind == u"menu") {
            done = _pressEntry(_control(step.what.section(u'\x1f', 0, 0)), step.what.section(u'\x1f', 1));
        } else {
            for (const Switch& offered : _switches())
                if (!done && offered.kind + u':' + offered.label == step.what)
                    done = co_await _press(offered);
        }
        if (!done)
            co_return false;
        co_await _d._quiet();
    }
    co_return true;
}

QCoro::Task<void> Crawl::_pressModule(Module module, qint64 share)
{
    _module = module.key;
    // What a module that stopped on a failure left is not this one's.
    _met.clear();
    const qint64 until = std::min(_clock.elapsed() + share, _budgetMs);
    Place place{module, {}, module.key};
    if (!co_await _reach(place)) {
        _unreached.append(QStringLiteral("%1 %2: presses (the module did not open again)").arg(_company, module.key));
        co_return;
    }
    // The module's page, then each tab or section it switches to: its
    // number fields first (a share of the module's time, the presses the
    // rest), then its controls.
    QStringList switches;
    for (const Switch& offered : _switches())
        switches << offered.kind + u':' + offered.label;
    QList<Place> tabs;
    for (const QString& which : switches)
        tabs << Place{module, {Step{QStringLiteral("switch"), which}}, module.key + QStringLiteral(" > ") + which.section(u':', 1)};
    const qint64 numbersUntil = std::min(until, _clock.elapsed() + share / 3);
    for (const Place& numbers : QList<Place>{place} + tabs) {
        if (_clock.elapsed() >= numbersUntil)
            break;
        if (co_await _reach(numbers))
            co_await _numbers(numbers, numbersUntil);
    }
    if (co_await _reach(place))
        co_await _pressAll(place, 0, until);
    for (const Place& tab : tabs) {
        if (_clock.elapsed() >= until)
            break;
        if (!co_await _reach(tab))
            continue;
        co_await _pressAll(tab, 0, until);
    }
    // Typed work on the page and its tabs, once the presses are done.
    for (const Place& typed : QList<Place>{place} + tabs) {
        if (_clock.elapsed() >= until)
            break;
        co_await _typedPlace(typed);
    }
    // Each write met, refused then cut.
    const QList<Met> met = _met;
    _met.clear();
    for (const Met& write : met) {
        for (const QString& mode : replayModes()) {
            if (_clock.elapsed() >= until)
                break;
            co_await _replayWrite(write.place, write.id, write.route, mode);
        }
    }
    if (_clock.elapsed() >= until)
        _unreached.append(QStringLiteral("%1 %2: presses past its share of the budget").arg(_company, module.key));
}

// Every control of the place pressed, the place reached again whenever a
// press left it.
QCoro::Task<void> Crawl::_pressAll(Place place, int depth, qint64 until)
{
    _screen = place.screen;
    const QSet<QString> screen = fingerprint();
    const bool inRoute = topRoute() != nullptr;
    const QStringList ids = _controls().mid(0, depth == 0 ? 30 : 15);
    for (const QString& id : ids) {
        if (_clock.elapsed() >= until) {
            _unreached.append(QStringLiteral("%1 %2 « %3 »: controls from %4 on").arg(_company, _module, place.screen, id));
            co_return;
        }
        if ((topRoute() != nullptr) != inRoute || !sameScreen(fingerprint(), screen)) {
            if (!co_await _reach(place) || !sameScreen(fingerprint(), screen)) {
                _unreached.append(QStringLiteral("%1 %2 « %3 »: controls from %4 on (not reached again)").arg(_company, _module, place.screen, id));
                co_return;
            }
        }
        _screen = place.screen;
        if (_control(id))
            co_await _tryPress(place, id, depth, until);
        _write();
    }
}

// Pressed twice 80 ms apart, then Enter, while the sandbox holds the next
// write: at most one write of a route for the press, and the control busy
// while it is held. What the press opens is crawled in turn.
QCoro::Task<void> Crawl::_tryPress(Place place, QString id, int depth, qint64 until)
{
    QPointer<QWidget> control = _control(id);
    QPointer<QWidget> routeBefore = topRoute();
    const bool hadRoute = routeBefore != nullptr;
    const QSet<QString> was = fingerprint();
    const int before = co_await _total();
    co_await _ask(request("plan", QStringLiteral("hold")));
    _action(QStringLiteral("press ") + id);
    _counts[QStringLiteral("presses")] = _counts.value(QStringLiteral("presses")).toInt() + 1;
    if (!control || !control->isVisible() || !control->isEnabled()) {
        co_await _ask(request("unplan", true));
        co_return;
    }
    // A control that opens a menu: its entries are what is pressed.
    auto entries = std::make_shared<QStringList>();
    const bool menu = _clickMenu(control, [entries](QMenu* shown) {
        *entries = entriesOf(shown);
        shown->close();
    });
    if (menu) {
        co_await _ask(request("unplan", true));
        co_await _d._quiet();
        co_await _pressMenu(place, id, *entries, depth, until);
        _screen = place.screen;
        co_return;
    }
    auto uncovered = [&control, &routeBefore] {
        QWidget* route = topRoute();
        return control && control->isVisible() && control->isEnabled() && (route == routeBefore || (route && route->isAncestorOf(control)));
    };
    co_await QCoro::sleepFor(80ms);
    if (uncovered())
        _clickFree(control);
    co_await QCoro::sleepFor(30ms);
    if (uncovered()) {
        control->setFocus(Qt::TabFocusReason);
        if (QWindow* window = keyWindow())
            unblocked([window] { QTest::keyClick(window, Qt::Key_Return); });
    }
    // A held write, if the press made one.
    QJsonArray writes;
    QElapsedTimer waited;
    waited.start();
    bool held = false;
    while (!held && waited.elapsed() < 600) {
        co_await QCoro::sleepFor(100ms);
        writes = co_await _record(before);
        for (const QJsonValue& write : writes)
            held = held || write.toObject().value(QStringLiteral("answered")).toString() == u"held";
    }
    if (!held) {
        co_await _ask(request("unplan", true));
    } else {
        _counts[QStringLiteral("writes")] = _counts.value(QStringLiteral("writes")).toInt() + 1;
        // Room for a second write to come out, as it would.
        co_await QCoro::sleepFor(300ms);
        writes = co_await _record(before);
        QMap<QString, int> byRoute;
        for (const QJsonValue& write : writes) {
            const QJsonObject request = write.toObject();
            byRoute[request.value(QStringLiteral("method")).toString() + u' ' + request.value(QStringLiteral("route")).toString()] += 1;
        }
        QStringList received;
        for (auto it = byRoute.cbegin(); it != byRoute.cend(); ++it)
            received << QStringLiteral("%1 ×%2").arg(it.key()).arg(it.value());
        const QString heldRoute = byRoute.isEmpty() ? QString() : byRoute.firstKey();
        for (auto it = byRoute.cbegin(); it != byRoute.cend(); ++it)
            if (it.value() > 1)
                _finding(QStringLiteral("presses"), id, QString(), received.join(QStringLiteral(", ")),
                         QStringLiteral("two presses and Enter sent %1 %2 times while the first was held").arg(it.key()).arg(it.value()));
        if (control && control->isVisible() && control->isEnabled() && !control->property("tkBusy").toBool()
            && (topRoute() == routeBefore || (topRoute() && topRoute()->isAncestorOf(control))))
            _finding(QStringLiteral("presses"), id, QString(), received.join(QStringLiteral(", ")),
                     QStringLiteral("the control takes presses again while its write is held (neither disabled nor busy)"));
        // A write held in a dialog: no way out may close it.
        if (QPointer<QWidget> route = topRoute(); route && (route == routeBefore || !routeBefore) && control && route->isAncestorOf(control))
            co_await _heldInDialog(route, received.join(QStringLiteral(", ")));
        co_await _ask(request("release", true));
        if (byRoute.size() == 1 && byRoute.first() == 1 && _met.size() < 4)
            _met << Met{place, id, heldRoute};
    }
    co_await _d._quiet();
    // Named, not a temporary of the co_await's call: GCC 12 destroys such a
    // temporary twice.
    const Step pressed{QStringLiteral("press"), id};
    co_await _follow(place, pressed, routeBefore, hadRoute, was, depth, until);
}

// What a press led to: a dialog over the place, or another page. A file
// dialog is Qt's own: closed.
QCoro::Task<void> Crawl::_follow(Place place, Step step, QPointer<QWidget> routeBefore, bool hadRoute, QSet<QString> was,
                                 int depth, qint64 until)
{
    if (auto* platform = qobject_cast<QDialog*>(topRoute()); platform && qtOwnDialog(platform)) {
        platform->reject();
        co_await _d._quiet();
    }
    QWidget* route = topRoute();
    const bool opened = route && route != routeBefore.data();
    // routeBefore goes null when the press closed its dialog: not a new page.
    const bool page = !opened && (hadRoute ? (routeBefore && route == routeBefore.data()) : !route) && !sameScreen(fingerprint(), was);
    if (opened || page) {
        Place next = place;
        next.steps << step;
        const QString named = step.kind == u"menu" ? step.what.section(u'\x1f', 0, 0) + QStringLiteral(" > ") + step.what.section(u'\x1f', 1)
                                                   : step.what;
        next.screen = place.screen + QStringLiteral(" > ") + (opened ? titleOf(route) : QStringLiteral("page de ") + named);
        _seen(next.screen);
        _readWords(next.screen);
        // A dialog's number fields, each tried with what no rule reads,
        // and its ways out over typed work, before its controls are pressed.
        if (opened && _clock.elapsed() < until) {
            co_await _numbers(next, until);
            co_await _typedDialog(next, until);
            if (!co_await _reach(next))
                co_return;
        }
        if (depth + 1 < kDepthLimit && _clock.elapsed() < until)
            co_await _pressAll(next, depth + 1, until);
    }
    _screen = place.screen;
}

// Clicks the control; a menu it opens, at once or run by exec() inside the
// click, is handed to `act` while it shows. Whether a menu came.
bool Crawl::_clickMenu(QWidget* control, const std::function<void(QMenu*)>& act)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&seen, &act] {
        if (QMenu* menu = seen ? nullptr : shownMenu()) {
            seen = true;
            act(menu);
        }
    });
    poll.start();
    _clickFree(control);
    poll.stop();
    if (QMenu* menu = seen ? nullptr : shownMenu()) {
        seen = true;
        act(menu);
    }
    return seen;
}

// The entry of the control's menu pressed where it shows, as a user's click.
bool Crawl::_pressEntry(QWidget* control, const QString& entry)
{
    bool pressed = false;
    _clickMenu(control, [&pressed, &entry](QMenu* shown) {
        QPointer<QMenu> menu(shown);
        QPoint at;
        for (QAction* action : shown->actions())
            if (!pressed && action->isVisible() && action->isEnabled() && entryText(action) == entry) {
                pressed = true;
                at = shown->actionGeometry(action).center();
            }
        if (pressed)
            unblocked([menu, at] { QTest::mouseClick(menu.data(), Qt::LeftButton, Qt::NoModifier, at); });
        // A menu still open (the entry gone, or the click missed) goes.
        if (menu && menu->isVisible())
            menu->close();
    });
    return pressed;
}

// Each entry of the control's menu pressed once while the sandbox holds
// the next write: at most one write of a route for it, and pressing it
// again while the write is held sends no second one. An entry that
// deletes or ends something is pressed only where a rule names it, or
// with the next write refused so nothing is recorded, and what it opens
// is left unanswered. What an entry opens is crawled in turn.
QCoro::Task<void> Crawl::_pressMenu(Place place, QString id, QStringList entries, int depth, qint64 until)
{
    const QSet<QString> screen = fingerprint();
    QPointer<QWidget> routeBefore = topRoute();
    const bool inRoute = routeBefore != nullptr;
    say(QStringLiteral("crawl: the menu of %1 on « %2 »: %3").arg(id, place.screen, entries.join(QStringLiteral(" | "))));
    for (const QString& entry : entries.mid(0, 12)) {
        const QString entryId = id + QStringLiteral(" > ") + entry;
        if (_clock.elapsed() >= until) {
            _unreached.append(QStringLiteral("%1 %2 « %3 »: menu entries from %4 on").arg(_company, _module, place.screen, entryId));
            co_return;
        }
        // A rule names the entry by its text: left out, with its reason.
        if (crawlRuleFor(_rules, QString(), entry))
            continue;
        const bool destructive = destructiveEntry(entry);
        if ((topRoute() != nullptr) != inRoute || !sameScreen(fingerprint(), screen)) {
            if (!co_await _reach(place) || !sameScreen(fingerprint(), screen)) {
                _unreached.append(QStringLiteral("%1 %2 « %3 »: menu entries from %4 on (not reached again)").arg(_company, _module, place.screen, entryId));
                co_return;
            }
        }
        _screen = place.screen;
        QPointer<QWidget> control = _control(id);
        routeBefore = topRoute();
        const bool hadRoute = routeBefore != nullptr;
        const QSet<QString> was = fingerprint();
        const int before = co_await _total();
        co_await _ask(request("plan", destructive ? QStringLiteral("refuse") : QStringLiteral("hold")));
        _action(QStringLiteral("press the menu entry ") + entryId);
        _counts[QStringLiteral("presses")] = _counts.value(QStringLiteral("presses")).toInt() + 1;
        if (!_pressEntry(control, entry)) {
            co_await _ask(request("unplan", true));
            continue;
        }
        if (destructive) {
            co_await QCoro::sleepFor(300ms);
            co_await _d._quiet();
            co_await _settle();
            co_await _ask(request("unplan", true));
            continue;
        }
        QJsonArray writes;
        QElapsedTimer waited;
        waited.start();
        bool held = false;
        while (!held && waited.elapsed() < 600) {
            co_await QCoro::sleepFor(100ms);
            writes = co_await _record(before);
            for (const QJsonValue& write : writes)
                held = held || write.toObject().value(QStringLiteral("answered")).toString() == u"held";
        }
        if (!held) {
            co_await _ask(request("unplan", true));
        } else {
            _counts[QStringLiteral("writes")] = _counts.value(QStringLiteral("writes")).toInt() + 1;
            // The entry again, as a user who saw nothing happen would.
            if (control && control->isVisible() && control->isEnabled() && _pressEntry(control, entry))
                _action(QStringLiteral("press the menu entry %1 again while its write is held").arg(entryId));
            co_await QCoro::sleepFor(300ms);
            writes = co_await _record(before);
            QMap<QString, int> byRoute;
            for (const QJsonValue& write : writes) {
                const QJsonObject sent = write.toObject();
                byRoute[sent.value(QStringLiteral("method")).toString() + u' ' + sent.value(QStringLiteral("route")).toString()] += 1;
            }
            QStringList received;
            for (auto it = byRoute.cbegin(); it != byRoute.cend(); ++it)
                received << QStringLiteral("%1 ×%2").arg(it.key()).arg(it.value());
            for (auto it = byRoute.cbegin(); it != byRoute.cend(); ++it)
                if (it.value() > 1)
                    _finding(QStringLiteral("presses"), entryId, QString(), received.join(QStringLiteral(", ")),
                             QStringLiteral("the menu entry pressed twice sent %1 %2 times while the first was held").arg(it.key()).arg(it.value()));
            co_await _ask(request("release", true));
        }
        co_await _d._quiet();
        const Step pressed{QStringLiteral("menu"), id + u'\x1f' + entry};
        co_await _follow(place, pressed, routeBefore, hadRoute, was, depth, until);
    }
    co_await _settle();
}

// A write held inside a dialog: Escape, a click on its barrier, its close
// tile and the window's close each leave it open.
QCoro::Task<void> Crawl::_heldInDialog(QPointer<QWidget> route, QString received)
{
    const QString dialog = titleOf(route);
    auto stayed = [&route] { return route && route->isVisible(); };
    auto closedBy = [this, &received, &dialog](const QString& way) {
        _finding(QStringLiteral("dialogs"), way, QString(), received,
                 QStringLiteral("« %1 » closed by %2 while its write was held").arg(dialog, way));
    };
    if (QWindow* window = keyWindow()) {
        _action(QStringLiteral("Escape during a held write"));
        QTest::keyClick(window, Qt::Key_Escape);
    }
    co_await QCoro::sleepFor(300ms);
    if (!stayed()) {
        closedBy(QStringLiteral("Escape"));
        co_return;
    }
    // The barrier: a corner of the route outside its content.
    if (route->objectName().startsWith(u"focus-")) {
        const QPoint corner(6, 6);
        if (route->childAt(corner) == nullptr) {
            _action(QStringLiteral("barrier click during a held write"));
            QTest::mouseClick(route->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, route->mapTo(route->window(), corner));
            co_await QCoro::sleepFor(300ms);
            if (!stayed()) {
                closedBy(QStringLiteral("barrier"));
                co_return;
            }
        }
    }
    for (QWidget* close : route->findChildren<QWidget*>(QStringLiteral("focus-close"))) {
        _action(QStringLiteral("focus-close during a held write"));
        if (_clickFree(close)) {
            co_await QCoro::sleepFor(300ms);
            if (!stayed()) {
                closedBy(QStringLiteral("focus-close"));
                co_return;
            }
        }
        break;
    }
    if (QPointer<QWidget> window = mainWindow()) {
        _action(QStringLiteral("window close during a held write"));
        QCloseEvent event;
        QApplication::sendEvent(window, &event);
        co_await QCoro::sleepFor(300ms);
        // A question, if one came, is answered by staying. Nothing else is
        // closed meanwhile: settling here would wait out the held write and
        // then close the dialog itself, and take that for the window's close.
        if (QWidget* stay = visibleByKey(QStringLiteral("focus-confirm-stay")))
            _clickFree(stay);
        co_await QCoro::sleepFor(300ms);
        if (!window || !window->isVisible() || event.isAccepted())
            _finding(QStringLiteral("dialogs"), QStringLiteral("window-close"), QString(), received,
                     QStringLiteral("the window's close was accepted while « %1 » held a write").arg(dialog));
        else if (!stayed())
            closedBy(QStringLiteral("window-close"));
    }
}

// ------------------------------------------------------------ numbers

// Each number field of the place (two at most) given what no rule reads
// and what only some rules read, then the place's save pressed while the
// sandbox refuses the next write: a text that does not read is never sent,
// one that is sent carries the typed figure exactly, and one refused is
// told on the screen. The place is reached afresh for each try.
QCoro::Task<void> Crawl::_numbers(Place place, qint64 until)
{
    auto inScope = [](QWidget* scope, QWidget* widget) { return scope ? scope->isAncestorOf(widget) : !shellChrome(widget); };
    auto fieldIn = [&inScope](QWidget* scope, const QString& key) -> QWidget* {
        for (QWidget* widget : visibleWidgets())
            if (widget->objectName() == key && inScope(scope, widget) && takesNumber(widget))
                return widget;
        return nullptr;
    };
    QStringList keys;
    {
        QWidget* scope = topRoute();
        if (!saveControlIn(scope))
            co_return;
        for (QWidget* widget : visibleWidgets())
            if (inScope(scope, widget) && takesNumber(widget) && !keys.contains(widget->objectName()))
                keys << widget->objectName();
    }
    for (const QString& key : keys.mid(0, 2)) {
        for (const BadNumber& bad : kBadNumbers) {
            if (_clock.elapsed() >= until) {
                _unreached.append(QStringLiteral("%1 %2 « %3 »: numbers of %4").arg(_company, _module, place.screen, key));
                co_return;
            }
            co_await _settle(true);
            if (!co_await _reach(place))
                co_return;
            _screen = place.screen;
            QPointer<QWidget> scope = topRoute();
            QPointer<QWidget> field = fieldIn(scope, key);
            if (!field || !_clickFree(field))
                break;
            const QString typed = QString::fromUtf8(bad.typed);
            _action(QStringLiteral("numbers: « %1 » into %2").arg(typed, key));
            if (QWindow* window = keyWindow())
                QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            _d._type(typed);
            co_await _d._quiet();
            QSet<QString> shownBefore;
            const QList<QPair<QPointer<QWidget>, QString>> textsBefore = drawnTexts();
            for (const QPair<QPointer<QWidget>, QString>& shown : textsBefore)
                if (shown.first && inScope(scope, shown.first))
                    shownBefore.insert(shown.second);
            QPointer<QWidget> save = saveControlIn(scope);
            const QString saveId = save ? controlId(save) : QString();
            const int before = co_await _total();
            co_await _ask(request("plan", QStringLiteral("refuse")));
            const bool pressed = _clickFree(save);
            co_await QCoro::sleepFor(600ms);
            co_await _d._quiet();
            const QJsonArray writes = co_await _record(before);
            co_await _ask(request("unplan", true));
            _counts[QStringLiteral("numbers")] = _counts.value(QStringLiteral("numbers")).toInt() + 1;
            const QString fieldId = QStringLiteral("%1 « %2 »").arg(key, typed);
            QStringList received;
            bool carried = false;
            for (const QJsonValue& write : writes) {
                const QJsonObject sent = write.toObject();
                const QString body = bodyText(sent.value(QStringLiteral("body")));
                received << QStringLiteral("%1 %2 %3").arg(sent.value(QStringLiteral("method")).toString(),
                                                           sent.value(QStringLiteral("route")).toString(), body.left(300));
                carried = carried || (bad.sent && body.contains(QString::fromUtf8(bad.sent)));
            }
            say(QStringLiteral("crawl: numbers %1 on « %2 »: %3").arg(fieldId, place.screen,
                                                                      writes.isEmpty() ? QStringLiteral("nothing sent") : received.join(QStringLiteral(" ; "))));
            if (!writes.isEmpty() && !bad.sent) {
                _finding(QStringLiteral("numbers"), saveId, fieldId, received.join(QStringLiteral(" ; ")),
                         QStringLiteral("a figure no rule reads was sent instead of refused"));
            } else if (!writes.isEmpty() && !carried) {
                _finding(QStringLiteral("numbers"), saveId, fieldId, received.join(QStringLiteral(" ; ")),
                         QStringLiteral("the figure sent is not the one typed"));
            } else if (writes.isEmpty()) {
                bool told = false;
                const QList<QPair<QPointer<QWidget>, QString>> textsAfter = drawnTexts();
                for (const QPair<QPointer<QWidget>, QString>& shown : textsAfter)
                    if (shown.first && inScope(scope, shown.first) && !shownBefore.contains(shown.second) && shown.second != typed)
                        told = true;
                // A save that stays disabled over a figure that does not read
                // must say why as well.
                if (!told && (pressed || (save && !save->isEnabled())))
                    _finding(QStringLiteral("numbers"), saveId, fieldId, QString(),
                             QStringLiteral("nothing was sent and nothing said of the figure"));
            }
        }
    }
    co_await _settle(true);
}

// ------------------------------------------------------------ typed work

QStringList Crawl::_fields(QWidget* route) const
{
    QStringList keys;
    if (!route && topRoute())
        return keys;
    for (QWidget* widget : visibleWidgets())
        if ((route ? route->isAncestorOf(widget) : !shellChrome(widget)) && editable(widget) && !keys.contains(widget->objectName()))
            keys << widget->objectName();
    return keys;
}

// Types a value into each field (of the route, when one is given); false
// when the page wrote on its own meanwhile (a field saved as it is typed
// asks nothing when left) or the route went.
QCoro::Task<bool> Crawl::_fill(QStringList fields, int before, QPointer<QWidget> scope)
{
    const bool inRoute = scope != nullptr;
    for (const QString& key : fields) {
        if (inRoute && !scope)
            co_return false;
        QPointer<QWidget> field = fieldIn(scope, key);
        if (!field || !editable(field) || !_clickFree(field))
            continue;
        _action(QStringLiteral("type into ") + key);
        if (QWindow* window = keyWindow())
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        _d._type(valueFor(field));
        _counts[QStringLiteral("fields")] = _counts.value(QStringLiteral("fields")).toInt() + 1;
        co_await QCoro::sleepFor(50ms);
    }
    co_await _d._quiet();
    // A popup a field opened (a completer) goes.
    if (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    if (inRoute && (!scope || !scope->isVisible()))
        co_return false;
    co_return (co_await _record(before)).isEmpty();
}

// Typed work in a dialog or side panel a press opened: its fields filled,
// then each way a user dismisses it (Escape as the key reaches it, from the
// focused field; a tap on the barrier; the close tile) must ask first, and
// "Rester" keeps every value. The dialog is opened afresh for each way.
QCoro::Task<void> Crawl::_typedDialog(Place place, qint64 until)
{
    for (const QString& way : dialogWays()) {
        if (_clock.elapsed() >= until)
            co_return;
        co_await _settle();
        if (!co_await _reach(place))
            co_return;
        _screen = place.screen;
        QPointer<QWidget> route = topRoute();
        const QStringList fields = _fields(route).mid(0, 12);
        if (!route || fields.isEmpty())
            co_return;
        const int before = co_await _total();
        if (!co_await _fill(fields, before, route))
            co_return; // saved as typed, or gone with the typing
        const QMap<QString, QString> typed = valuesIn(route, fields);
        const QString dialog = titleOf(route);
        _action(QStringLiteral("dismiss typed work in « %1 » by %2").arg(dialog, way));
        bool tried = false;
        if (way == u"Escape") {
            if (QWindow* window = keyWindow()) {
                unblocked([window] { QTest::keyClick(window, Qt::Key_Escape); });
                tried = true;
            }
        } else if (way == u"barrier") {
            tried = tapBarrier(route);
        } else {
            for (QWidget* close : route->findChildren<QWidget*>(QStringLiteral("focus-close")))
                if (!tried && close->isVisible() && close->isEnabled())
                    tried = _clickFree(close);
        }
        if (!tried)
            continue;
        std::function<bool()> asked = [] {
            return visibleByKey(QStringLiteral("focus-confirm-stay")) != nullptr || visibleByKey(QStringLiteral("confirm-cancel")) != nullptr;
        };
        const bool question = co_await _d._until(asked, 3s);
        say(QStringLiteral("crawl: typed work in « %1 » dismissed by %2: %3").arg(place.screen, way, question ? QStringLiteral("asked") : QStringLiteral("no question")));
        if (!question) {
            co_await _d._quiet();
            if (!route || !route->isVisible())
                _finding(QStringLiteral("typed"), way, typed.firstKey(), QString(),
                         QStringLiteral("« %1 » dismissed by %2 without a question: %3 typed field(s) gone (%4)")
                             .arg(dialog, way).arg(typed.size()).arg(typed.keys().mid(0, 4).join(QStringLiteral(", "))));
            continue;
        }
        QWidget* stay = visibleByKey(QStringLiteral("focus-confirm-stay"));
        _clickFree(stay ? stay : visibleByKey(QStringLiteral("confirm-cancel")));
        co_await _d._quiet();
        if (!route || !route->isVisible()) {
            _finding(QStringLiteral("typed"), way, typed.firstKey(), QString(),
                     QStringLiteral("after « Rester » « %1 » is gone, with its %2 typed field(s)").arg(dialog).arg(typed.size()));
            continue;
        }
        if (const QStringList lost = lostIn(route, typed); !lost.isEmpty()) {
            QWidget* field = fieldIn(route, lost.first());
            _finding(QStringLiteral("typed"), way, lost.first(), QString(),
                     QStringLiteral("after « Rester » in « %1 » the field reads « %2 », not « %3 »")
                         .arg(dialog, field ? valueOf(field) : QStringLiteral("(gone)"), typed.value(lost.first())));
        }
    }
    co_await _settle();
}

// Typed work on the page, then each way out it offers: a question must
// come, and staying keeps every value.
QCoro::Task<void> Crawl::_typedPlace(Place place, bool closing)
{
    if (!co_await _reach(place))
        co_return;
    _screen = place.screen;
    const QStringList fields = _fields().mid(0, 12);
    if (fields.isEmpty())
        co_return;
    QStringList ways;
    if (QWidget* back = visibleByKey(QStringLiteral("focus-back")); back && back->isEnabled())
        ways << QStringLiteral("focus-back");
    for (QWidget* cell : visibleWithPrefix(QStringLiteral("focus-module-")))
        if (!cell->property("active").toBool() && !cell->property("muted").toBool()) {
            ways << cell->objectName();
            break;
        }
    for (const Switch& offered : _switches().mid(0, 1))
        ways << QStringLiteral("switch:") + offered.kind + u':' + offered.label;
    // Another company, through the shell's switch.
    QString other;
    for (const QString& company : _companies)
        if (other.isEmpty() && company != _company)
            other = company;
    if (!other.isEmpty() && visibleByKey(QStringLiteral("focus-company")))
        ways << QStringLiteral("focus-company");
    // Signing out and the window's close last of all (see run()): a
    // sign-out that does not ask ends the session, a close the program.
    if (!closing && _closes.size() < 3)
        _closes << place;
    if (closing)
        ways = QStringList{QStringLiteral("focus-logout"), QStringLiteral("window-close")};
    for (const QString& way : ways) {
        if (_outOfTime())
            co_return;
        if (!co_await _reach(place)) {
            _unreached.append(QStringLiteral("%1 %2 « %3 »: typed work from %4 on (not reached again)").arg(_company, _module, place.screen, way));
            co_return;
        }
        _screen = place.screen;
        const int before = co_await _total();
        if (!co_await _fill(fields, before)) {
            say(QStringLiteral("crawl: typed work on « %1 » saved as it was typed: left by no way").arg(place.screen));
            co_return;
        }
        QMap<QString, QString> typed;
        for (const QString& key : fields)
            if (QWidget* field = visibleByKey(key))
                typed.insert(key, valueOf(field));
        _action(QStringLiteral("leave typed work by ") + way);
        qsizetype provisional = -1;
        if (way == u"window-close") {
            // Said before the close, in case the close ends the program;
            // taken back when a question comes.
            provisional = _findings.size();
            _findings.append(QJsonObject{{QStringLiteral("class"), QStringLiteral("typed")}, {QStringLiteral("company"), _company},
                                         {QStringLiteral("module"), _module}, {QStringLiteral("screen"), _screen},
                                         {QStringLiteral("control"), way}, {QStringLiteral("field"), fields.value(0)},
                                         {QStringLiteral("received"), QString()},
                                         {QStringLiteral("detail"), QStringLiteral("the window's close over typed work ended the program without a question")}});
            _write();
            QCloseEvent event;
            if (QWidget* window = mainWindow())
                QApplication::sendEvent(window, &event);
        } else if (way == u"focus-company") {
            std::function<bool()> offered = [other] { return visibleByKey(QStringLiteral("focus-company-") + other) != nullptr; };
            // Once the typing's last effects are drawn: a press sooner goes nowhere.
            co_await _d._quiet();
            bool picked = _clickFree(visibleByKey(way));
            if (picked)
                picked = co_await _d._until(offered, 10s);
            if (!picked || !_clickFree(visibleByKey(QStringLiteral("focus-company-") + other))) {
                _unreached.append(QStringLiteral("%1 %2 « %3 »: typed work left by another company (the switch did not offer %4)").arg(_company, _module, place.screen, other));
                co_await _settle(false);
                continue;
            }
            // The switch's own question about the spaces it closes, answered
            // by going on: the question about the typed work comes after it.
            std::function<bool()> switching = [] {
                return visibleByKey(QStringLiteral("focus-confirm")) != nullptr || visibleByKey(QStringLiteral("confirm-cancel")) != nullptr;
            };
            if (co_await _d._until(switching, 3s) && !visibleByKey(QStringLiteral("confirm-cancel")))
                _clickFree(visibleByKey(QStringLiteral("focus-confirm")));
        } else if (way == u"focus-logout") {
            // Opening the account page may ask already; else its sign-out.
            co_await _d._quiet();
            std::function<bool()> shown = [] {
                return visibleByKey(QStringLiteral("focus-logout")) != nullptr || visibleByKey(QStringLiteral("confirm-cancel")) != nullptr;
            };
            bool account = _clickFree(visibleByKey(QStringLiteral("focus-account")));
            if (account)
                account = co_await _d._until(shown, 10s);
            if (!account) {
                _unreached.append(QStringLiteral("%1 %2 « %3 »: typed work left by signing out (the account page did not show)").arg(_company, _module, place.screen));
                co_await _settle(false);
                continue;
            }
            if (!visibleByKey(QStringLiteral("confirm-cancel")) && !_clickFree(visibleByKey(way)))
                continue;
        } else if (way.startsWith(u"switch:")) {
            bool pressed = false;
            for (const Switch& offered : _switches())
                if (!pressed && QStringLiteral("switch:") + offered.kind + u':' + offered.label == way)
                    pressed = co_await _press(offered);
            if (!pressed)
                continue;
        } else if (!_clickFree(visibleByKey(way))) {
            continue;
        }
        // The shell's question ("Rester") or a page's own about its work
        // ("Continuer la saisie", key confirm-cancel).
        // The switch's own question has a "Rester" too: only the page's counts there.
        const bool company = way == u"focus-company";
        std::function<bool()> asked = [company] {
            return (!company && visibleByKey(QStringLiteral("focus-confirm-stay")) != nullptr)
                || visibleByKey(QStringLiteral("confirm-cancel")) != nullptr;
        };
        const bool question = co_await _d._until(asked, 3s);
        say(QStringLiteral("crawl: typed work on « %1 » left by %2: %3").arg(place.screen, way, question ? QStringLiteral("asked") : QStringLiteral("no question")));
        if (provisional >= 0) {
            _findings.removeAt(provisional);
            _write();
        }
        if (!question && (company || way == u"focus-logout")) {
            // Gone with the company or the session, or nothing happened.
            const QString first = typed.firstKey();
            std::function<bool()> left = [first, company] {
                return company ? visibleByKey(first) == nullptr : visibleByKey(QStringLiteral("login-sign-in")) != nullptr;
            };
            if (!co_await _d._until(left, 10s)) {
                co_await _settle(false);
                continue;
            }
            _finding(QStringLiteral("typed"), way, first, QString(),
                     QStringLiteral("%1 without a question: %2 typed field(s) gone (%3)")
                         .arg(company ? QStringLiteral("another company chosen") : QStringLiteral("signed out"))
                         .arg(typed.size())
                         .arg(typed.keys().mid(0, 4).join(QStringLiteral(", "))));
            if (company) {
                // Back to the crawl's company: the switch came without a question.
                co_await _d._waitKey(QStringLiteral("focus-dock"), kSignInLimit);
                co_await _d._quiet();
                const QString mine = _company;
                _company = other;
                co_await _toCompany(mine);
            } else {
                co_await _d._waitKey(QStringLiteral("login-sign-in"), kSignInLimit);
                co_await _signIn();
            }
            continue;
        }
        if (!question) {
            co_await _d._quiet();
            // Nothing lost when every field still shows what was typed.
            QStringList lost;
            for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
                QWidget* field = visibleByKey(it.key());
                if (!field || valueOf(field) != it.value())
                    lost << it.key();
            }
            // Another module may keep this one's page in its space, typed work and all.
            if (!lost.isEmpty() && way.startsWith(u"focus-module-")) {
                try {
                    co_await _openModule(place.module);
                } catch (const StepFailure&) {
                }
                lost.clear();
                for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
                    QWidget* field = visibleByKey(it.key());
                    if (!field || valueOf(field) != it.value())
                        lost << it.key();
                }
            }
            if (!lost.isEmpty())
                _finding(QStringLiteral("typed"), way, lost.value(0), QString(),
                         QStringLiteral("left by %1 without a question: %2 typed field(s) gone (%3)")
                             .arg(way).arg(lost.size()).arg(lost.mid(0, 4).join(QStringLiteral(", "))));
            continue;
        }
        QWidget* stay = company ? nullptr : visibleByKey(QStringLiteral("focus-confirm-stay"));
        _clickFree(stay ? stay : visibleByKey(QStringLiteral("confirm-cancel")));
        co_await _d._quiet();
        // Asked from the account page: the typed page is behind it.
        if (way == u"focus-logout" && !lostIn(nullptr, typed).isEmpty()) {
            try {
                co_await _openModule(place.module);
            } catch (const StepFailure&) {
            }
        }
        for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
            QWidget* field = visibleByKey(it.key());
            if (!field || valueOf(field) != it.value()) {
                _finding(QStringLiteral("typed"), way, it.key(), QString(),
                         QStringLiteral("after « Rester » the field reads « %1 », not « %2 »").arg(field ? valueOf(field) : QStringLiteral("(gone)"), it.value()));
                break;
            }
        }
    }
}

// ------------------------------------------------------------ writes

namespace {

// Texts that tell a refusal, the sandbox's own or the program's words for it.
bool tellsRefusal(const QString& text)
{
    static const QRegularExpression words(QStringLiteral("bac à sable|refus|impossible|échec|erreur|n’a pas pu|n'a pas pu|pas été"),
                                          QRegularExpression::CaseInsensitiveOption);
    return words.match(text).hasMatch();
}

QSet<QString> shownNow()
{
    QSet<QString> texts;
    for (const auto& [widget, text] : drawnTexts())
        texts.insert(text);
    return texts;
}

} // namespace

// The press that made a write, made again with its answer refused (the
// refusal must be told), cut (the screen reads again before the control
// takes a press again, and a second press makes no second record unread)
// or late, past the program's limit for an answer (the outcome said
// unknown and read again, as for cut, and the answer that comes after the
// program gave up changes nothing on screen).
QCoro::Task<void> Crawl::_replayWrite(Place place, QString id, QString route, QString mode)
{
    if (!co_await _reach(place))
        co_return;
    _screen = place.screen;
    QPointer<QWidget> control = _control(id);
    if (!control)
        co_return;
    const QSet<QString> before = shownNow();
    const int from = co_await _total();
    QJsonObject plan = request("plan", mode);
    plan.insert(QStringLiteral("route"), route);
    // Late: the program's limit shortened while the write goes out, the
    // sandbox's answer past it.
    Tunable* limit = nullptr;
    if (mode == u"late") {
        limit = answerHeadLimit();
        if (!limit) {
            _unreached.append(QStringLiteral("%1 %2 « %3 »: %4 late (the program's answer limit was not found)").arg(_company, _module, place.screen, id));
            co_return;
        }
        plan.insert(QStringLiteral("delay_ms"), qint64((kLateLimit + kLatePast).count()));
    }
    ShortLimit shortened(limit);
    co_await _ask(plan);
    _action(QStringLiteral("press %1 with its write %2").arg(id, mode));
    if (!_clickFree(control)) {
        co_await _ask(request("unplan", true));
        co_return;
    }
    // The write, once recorded as planned.
    QJsonObject write;
    QElapsedTimer timer;
    timer.start();
    while (write.isEmpty() && timer.elapsed() < 2000) {
        co_await QCoro::sleepFor(100ms);
        const QJsonObject answer = co_await _ask(request("requests", from));
        for (const QJsonValue& value : answer.value(QStringLiteral("requests")).toArray()) {
            const QJsonObject one = value.toObject();
            if (one.value(QStringLiteral("method")).toString() + u' ' + one.value(QStringLiteral("route")).toString() == route)
                write = one;
        }
    }
    // Requests sent from now on keep the program's own limit.
    shortened.end();
    if (write.isEmpty()) {
        co_await _ask(request("unplan", true));
        co_return; // the screen no longer makes that write
    }
    QElapsedTimer sinceSent;
    sinceSent.start();
    _counts[QStringLiteral("writes")] = _counts.value(QStringLiteral("writes")).toInt() + 1;
    const int cutAt = write.value(QStringLiteral("i")).toInt();
    if (mode == u"refuse") {
        bool told = false;
        timer.restart();
        while (!told && timer.elapsed() < 5000) {
            co_await QCoro::sleepFor(200ms);
            for (const QString& text : shownNow())
                told = told || (!before.contains(text) && tellsRefusal(text));
        }
        if (!told)
            _finding(QStringLiteral("writes"), id, mode, route + QStringLiteral(" refused"),
                     QStringLiteral("a refused write (422) is not told: no new text says it was refused"));
        co_await _settle();
        co_return;
    }
    // Cut or late: until the control takes presses again, or 25 s.
    bool readAgain = false;
    bool live = false;
    bool said = false;
    timer.restart();
    while (timer.elapsed() < 25000) {
        co_await QCoro::sleepFor(200ms);
        for (const QString& text : shownNow())
            said = said || !before.contains(text);
        const QJsonObject answer = co_await _ask(request("requests", cutAt + 1));
        for (const QJsonValue& value : answer.value(QStringLiteral("requests")).toArray())
            readAgain = readAgain || value.toObject().value(QStringLiteral("method")).toString() == u"GET";
        live = control && control->isVisible() && control->isEnabled() && !control->property("tkBusy").toBool();
        if (live || !control || !control->isVisible())
            break;
    }
    if (live && !readAgain) {
        _finding(QStringLiteral("writes"), id, mode, route + u' ' + mode,
                 mode == u"late" ? QStringLiteral("after a write answered past the time limit the control takes presses again before the screen read anything")
                                 : QStringLiteral("after a write whose answer never came the control takes presses again before the screen read anything"));
    }
    say(QStringLiteral("crawl: %1 write of %2 (%3): %4, %5").arg(mode, id, route,
                                                                 live ? QStringLiteral("the control took presses again") : QStringLiteral("the control stayed held"),
                                                                 readAgain ? QStringLiteral("read again") : QStringLiteral("nothing read")));
    if (mode == u"late" && live && !said)
        _finding(QStringLiteral("writes"), id, QStringLiteral("late, not told"), route + QStringLiteral(" late"),
                 QStringLiteral("a write answered past the time limit is not told: the control takes presses again and no new text says its outcome is unknown"));
    if (mode == u"late") {
        // The answer that comes once the program gave up changes nothing.
        co_await _d._quiet();
        const QSet<QString> gaveUp = shownNow();
        std::function<bool()> answered = [&sinceSent] { return sinceSent.elapsed() >= (kLateLimit + kLatePast + 1s).count(); };
        co_await _d._until(answered, kLateLimit + kLatePast + 2s);
        co_await _d._quiet();
        QStringList changed;
        for (const QString& text : shownNow())
            if (!gaveUp.contains(text))
                changed << text.left(60);
        if (live && !changed.isEmpty())
            _finding(QStringLiteral("writes"), id, QStringLiteral("late answer"), route + QStringLiteral(" late"),
                     QStringLiteral("the answer that came after the program gave up changed the screen: « %1 »").arg(changed.mid(0, 3).join(QStringLiteral(" », « "))));
        co_await _settle();
        co_return;
    }
    if (live) {
        const int second = co_await _total();
        _action(QStringLiteral("press %1 again after a cut write").arg(id));
        _clickFree(control);
        co_await QCoro::sleepFor(600ms);
        const QJsonArray writes = co_await _record(second);
        for (const QJsonValue& value : writes) {
            const QJsonObject again = value.toObject();
            if (again.value(QStringLiteral("method")).toString() + u' ' + again.value(QStringLiteral("route")).toString() == route
                && !readAgain && again.value(QStringLiteral("body")) != write.value(QStringLiteral("body"))) {
                _finding(QStringLiteral("writes"), id + QStringLiteral(" (again)"), mode, route + QStringLiteral(" ×2"),
                         QStringLiteral("a second press after a cut write sent it again, changed and unread first"));
                break;
            }
        }
        co_await _ask(request("release", true));
    }
    co_await _settle();
}

} // namespace e2e
