#include "core/ui/leave_guard.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

constexpr const char* kWatchName = "tiskrel-field-watch";
constexpr const char* kOptedOut = "tiskrelNoLeaveGuard";
constexpr const char* kWriting = "tiskrelWriting";
constexpr const char* kAskingReplace = "tiskrelAskingReplace";
constexpr const char* kSavesItself = "tiskrelSavesItself";

// The part whose user chose "Abandonner": the move made again passes it.
QPointer<QWidget> g_agreedPart;
// Every page agreed to go with the window: the close asked next passes.
bool g_closeAgreed = false;

// The question of a host of navigators, held by the host.
// (Found by its name: a class without its own meta-object matches any object.)
constexpr const char* kLeaveAllName = "tiskrel-leave-all-question";
class LeaveAllQuestion : public QObject {
public:
    LeaveAllQuestion(QWidget* host, std::function<bool(std::function<void()>)> ask) : QObject(host), host(host), ask(std::move(ask))
    {
        setObjectName(QString::fromLatin1(kLeaveAllName));
    }
    QWidget* host;
    std::function<bool(std::function<void()>)> ask;
};

QList<LeaveAllQuestion*> leaveAllQuestions(const QObject* root, Qt::FindChildOptions options = Qt::FindChildrenRecursively)
{
    QList<LeaveAllQuestion*> found;
    for (QObject* child : root->findChildren<QObject*>(QString::fromLatin1(kLeaveAllName), options))
        if (auto* question = dynamic_cast<LeaveAllQuestion*>(child))
            found << question;
    return found;
}

// Asks every page under root; `agreed` runs once a refusing page's user
// chose to leave and every other page agreed too.
bool askEveryPage(QWidget* root, std::function<void()> agreed)
{
    QPointer<QWidget> target(root);
    const std::function<void()> retry = [target, agreed] {
        if (target && askEveryPage(target, agreed))
            agreed();
    };
    const QList<LeaveAllQuestion*> hosts = leaveAllQuestions(root);
    for (LeaveAllQuestion* host : hosts)
        if (host->ask && !host->ask(retry))
            return false;
    QList<TiskrelPageStack*> stacks = root->findChildren<TiskrelPageStack*>();
    if (auto* own = qobject_cast<TiskrelPageStack*>(root))
        stacks.prepend(own);
    for (TiskrelPageStack* stack : std::as_const(stacks)) {
        const bool hosted = std::any_of(hosts.begin(), hosts.end(), [stack](const LeaveAllQuestion* host) {
            return host->host == stack || host->host->isAncestorOf(stack);
        });
        if (!hosted && !stack->mayLeave(0, retry))
            return false;
    }
    return true;
}

// Asks the dialogs open over root's window, the newest first, then every
// page under root; `agreed` runs once a refusing one's user chose to leave
// and every other one agreed too.
bool askEveryDialogAndPage(QWidget* root, std::function<void()> agreed)
{
    QPointer<QWidget> target(root);
    const std::function<void()> retry = [target, agreed] {
        if (target && askEveryDialogAndPage(target, agreed))
            agreed();
    };
    const QList<FocusRoute*> routes = root->window()->findChildren<FocusRoute*>();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
        if (!(*it)->isClosed() && !TiskrelLeaveGuard::mayReplace((*it)->content(), retry))
            return false;
    return askEveryPage(root, agreed);
}

// A chip or a tile tells whether it is chosen by a "selected" property
// (declared, or set on it as it changes).
bool hasSelected(const QWidget* field) { return field->property("selected").isValid(); }

QVariant fieldValue(const QWidget* field)
{
    if (auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return plain->toPlainText();
    if (auto* text = qobject_cast<const QTextEdit*>(field))
        return text->toHtml();
    if (auto* combo = qobject_cast<const QComboBox*>(field))
        return QStringList{QString::number(combo->currentIndex()), combo->currentText()};
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(field))
        return spin->text();
    if (hasSelected(field))
        return field->property("selected");
    if (auto* button = qobject_cast<const QAbstractButton*>(field))
        return button->isCheckable() ? QVariant(button->isChecked()) : QVariant(button->text());
    return {};
}

bool optedOut(const QWidget* field, const QWidget* upTo)
{
    for (const QWidget* w = field; w; w = w->parentWidget()) {
        if (w->property(kOptedOut).toBool())
            return true;
        if (w == upTo)
            break;
    }
    return false;
}

// A field that looks for something, by its key or its hint.
bool looksForSomething(const QLineEdit* line)
{
    return line->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive)
        || line->placeholderText().startsWith(QLatin1String("Recherch"), Qt::CaseInsensitive);
}

// An input whose value is the user's work once changed.
bool isWorkInput(const QWidget* w)
{
    if (auto* line = qobject_cast<const QLineEdit*>(w)) {
        // The line of a drop-down or spin box is watched through its owner.
        const QWidget* parent = line->parentWidget();
        if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent))
            return false;
        return !line->isReadOnly() && !looksForSomething(line);
    }
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    return qobject_cast<const QCheckBox*>(w) != nullptr;
}

// Sees every widget shown in the program: an input shown gets its watch.
class EveryInputWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (isWorkInput(widget))
                TiskrelLeaveGuard::trackField(widget);
        }
        return false;
    }
};

// Registers a page's question to its inner stack with the stack the page
// stands on, whenever the page is shown there.
class InnerStackGuard : public QObject {
public:
    InnerStackGuard(QWidget* page, TiskrelPageStack* inner) : QObject(page), _page(page), _inner(inner)
    {
        page->installEventFilter(this);
        _register();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _page && event->type() == QEvent::Show)
            _register();
        return false;
    }

private:
    void _register()
    {
        TiskrelPageStack* outer = TiskrelPageStack::of(_page);
        if (!outer || outer == _inner)
            return;
        QPointer<QWidget> page(_page);
        QPointer<TiskrelPageStack> inner(_inner);
        outer->setPopGuard(_page, [page, inner] {
            return !page || !inner || inner->mayLeave(0, [page] {
                if (page)
                    TiskrelPageStack::resumeLeave(page);
            });
        });
    }

    QWidget* _page;
    QPointer<TiskrelPageStack> _inner;
};

} // namespace

// What one field showed before the user first changed it since it was
// loaded or saved. A field in a dialog installs no page guard: the dialog's
// route asks about it when the user dismisses the dialog, and the dialog
// saves through its own step.
class TiskrelFieldWatch : public QObject {
public:
    explicit TiskrelFieldWatch(QWidget* field) : QObject(field), _field(field)
    {
        setObjectName(QString::fromLatin1(kWatchName));
        field->installEventFilter(this);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field))
            area->viewport()->installEventFilter(this);
        if (auto* button = qobject_cast<QAbstractButton*>(field))
            connect(button, &QAbstractButton::pressed, this, [this] { _touch(); });
        if (field->isVisible())
            _attach();
    }

    bool isEdited() const { return _before && *_before != fieldValue(_field); }
    void reset() { _before.reset(); }
    QVariant value() const { return fieldValue(_field); }
    // What the field showed when its save started is what was saved now.
    void saved(const QVariant& sent)
    {
        if (fieldValue(_field) == sent)
            _before.reset();
        else
            _before = sent;
    }
    QWidget* field() const { return _field; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            _attach();
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::InputMethod:
        case QEvent::Drop:
        case QEvent::Wheel:
            _touch();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void _touch()
    {
        if (!_before)
            _before = fieldValue(_field);
    }

    // Shown on a page: the page gets its guard (once), unless the field is
    // in a dialog or under a part that opted out.
    void _attach()
    {
        if (FocusRoute::of(_field))
            return;
        const TiskrelRoute route = TiskrelPageStack::routeOf(_field);
        if (!route.page || optedOut(_field, route.page))
            return;
        TiskrelLeaveGuard::_of(route.page);
    }

    QWidget* _field;
    std::optional<QVariant> _before;
};

TiskrelLeaveGuard* TiskrelLeaveGuard::_of(QWidget* owner)
{
    if (auto* guard = owner->findChild<TiskrelLeaveGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return guard;
    return new TiskrelLeaveGuard(owner);
}

void TiskrelLeaveGuard::trackState(QWidget* owner, std::function<bool()> unsaved)
{
    if (owner && unsaved)
        _of(owner)->_unsavedChecks << std::move(unsaved);
}

void TiskrelLeaveGuard::setQuestion(QWidget* page, QString title)
{
    if (page)
        _of(page)->_title = std::move(title);
}

void TiskrelLeaveGuard::setQuestion(QWidget* page, QString title, std::function<QString()> message)
{
    if (!page)
        return;
    TiskrelLeaveGuard* guard = _of(page);
    guard->_title = std::move(title);
    guard->_message = std::move(message);
}

void TiskrelLeaveGuard::guardInnerStack(QWidget* page, TiskrelPageStack* inner)
{
    if (page && inner)
        new InnerStackGuard(page, inner);
}

void TiskrelLeaveGuard::flushBeforeLeave(QWidget* part, std::function<void()> flush)
{
    if (part && flush)
        _of(part)->_flushes << std::move(flush);
}

void TiskrelLeaveGuard::trackField(QWidget* field)
{
    if (field && !field->findChild<TiskrelFieldWatch*>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly))
        new TiskrelFieldWatch(field);
}

void TiskrelLeaveGuard::trackInputs(QWidget* scope)
{
    if (!scope)
        return;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        // The line of a drop-down or spin box is watched through its owner.
        if (qobject_cast<QLineEdit*>(w) && (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())))
            continue;
        const auto* button = qobject_cast<QAbstractButton*>(w);
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QAbstractSpinBox*>(w) || hasSelected(w) || (button && button->isCheckable()))
            trackField(w);
    }
}

void TiskrelLeaveGuard::watchEveryInput()
{
    static QPointer<EveryInputWatch> watch;
    if (watch || !qApp)
        return;
    watch = new EveryInputWatch(qApp);
    qApp->installEventFilter(watch);
}

void TiskrelLeaveGuard::markLoaded(QWidget* scope)
{
    if (!scope)
        return;
    for (TiskrelFieldWatch* watch : scope->findChildren<TiskrelFieldWatch*>(QString::fromLatin1(kWatchName)))
        watch->reset();
}

void TiskrelLeaveGuard::optOut(QWidget* scope)
{
    if (scope)
        scope->setProperty(kOptedOut, true);
}

bool TiskrelLeaveGuard::isWatched(const QWidget* field)
{
    if (!field || !field->findChild<TiskrelFieldWatch*>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly))
        return false;
    if (FocusRoute::of(field))
        return false;
    const TiskrelRoute route = TiskrelPageStack::routeOf(field);
    return route.page && !optedOut(field, nullptr);
}

bool TiskrelLeaveGuard::isEdited(const QWidget* owner)
{
    if (!owner)
        return false;
    for (TiskrelFieldWatch* watch : owner->findChildren<TiskrelFieldWatch*>(QString::fromLatin1(kWatchName))) {
        if (!watch->isEdited() || optedOut(watch->field(), owner))
            continue;
        // A form with a guard of its own answers for its fields.
        bool ownGuard = false;
        for (const QWidget* w = watch->field(); w && w != owner && !ownGuard; w = w->parentWidget())
            ownGuard = w->findChild<TiskrelLeaveGuard*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
        if (!ownGuard)
            return true;
    }
    return false;
}

bool TiskrelLeaveGuard::mayReplace(QWidget* part, std::function<void()> move)
{
    if (!part)
        return true;
    if (isWriting(part))
        return false;
    // The guards of the forms inside the part, and the part's own.
    QList<TiskrelLeaveGuard*> guards = part->findChildren<TiskrelLeaveGuard*>();
    bool unsaved = false;
    if (!g_agreedPart || (part != g_agreedPart && !g_agreedPart->isAncestorOf(part))) {
        for (TiskrelFieldWatch* watch : part->findChildren<TiskrelFieldWatch*>(QString::fromLatin1(kWatchName)))
            if (watch->isEdited() && !optedOut(watch->field(), nullptr))
                unsaved = true;
        for (const TiskrelLeaveGuard* guard : std::as_const(guards))
            for (const std::function<bool()>& check : guard->_unsavedChecks)
                if (!unsaved && check())
                    unsaved = true;
    }
    if (unsaved) {
        if (!part->property(kAskingReplace).toBool()) {
            const QWidget* page = TiskrelPageStack::routeOf(part).page;
            const TiskrelLeaveGuard* pageGuard = page ? page->findChild<TiskrelLeaveGuard*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
            launch(part, _askForPart(part, pageGuard ? pageGuard->_title : kTitle, pageGuard ? pageGuard->_messageText() : kMessage,
                                     std::move(move)));
        }
        return false;
    }
    // Copied: a flush may redraw the part and its guards with it.
    QList<std::function<void()>> flushes;
    for (const TiskrelLeaveGuard* guard : std::as_const(guards))
        flushes << guard->_flushes;
    for (const std::function<void()>& flush : std::as_const(flushes))
        flush();
    return true;
}

QCoro::Task<void> TiskrelLeaveGuard::_askForPart(QPointer<QWidget> part, QString title, QString message, std::function<void()> move)
{
    part->setProperty(kAskingReplace, true);
    const bool leave = co_await guarded(part, tiskrelConfirm(part, title, message,
                                                             QStringLiteral("Abandonner"), QStringLiteral("Continuer la saisie")));
    part->setProperty(kAskingReplace, false);
    if (!leave || !move)
        co_return;
    const QPointer<QWidget> before = std::exchange(g_agreedPart, part);
    move();
    g_agreedPart = before;
}

void TiskrelLeaveGuard::setLeaveAllQuestion(QWidget* host, std::function<bool(std::function<void()> retry)> ask)
{
    if (!host)
        return;
    qDeleteAll(leaveAllQuestions(host, Qt::FindDirectChildrenOnly));
    if (ask)
        new LeaveAllQuestion(host, std::move(ask));
}

bool TiskrelLeaveGuard::mayCloseWindow(QWidget* root, std::function<void()> close)
{
    if (isAnyWriteRunning())
        return false;
    if (std::exchange(g_closeAgreed, false) || !root)
        return true;
    return askEveryDialogAndPage(root, [close] {
        g_closeAgreed = true;
        if (close)
            close();
    });
}

void TiskrelLeaveGuard::savesItself(QWidget* part)
{
    if (part)
        part->setProperty(kSavesItself, true);
}

TiskrelLeaveGuard::Saving::Saving(QWidget* scope)
{
    if (!scope)
        return;
    for (TiskrelFieldWatch* watch : scope->findChildren<TiskrelFieldWatch*>(QString::fromLatin1(kWatchName))) {
        bool apart = false;
        for (const QWidget* w = watch->field(); w && w != scope && !apart; w = w->parentWidget())
            apart = w->property(kSavesItself).toBool();
        if (!apart)
            _sent.append({QPointer<QObject>(watch), watch->value()});
    }
}

void TiskrelLeaveGuard::Saving::done()
{
    for (const auto& [watch, sent] : std::as_const(_sent))
        if (auto* alive = static_cast<TiskrelFieldWatch*>(watch.data()))
            alive->saved(sent);
    _sent.clear();
}

TiskrelLeaveGuard::Writing::Writing(QWidget* scope) : _scope(scope)
{
    if (scope)
        scope->setProperty(kWriting, scope->property(kWriting).toInt() + 1);
}

TiskrelLeaveGuard::Writing::~Writing()
{
    if (_scope)
        _scope->setProperty(kWriting, _scope->property(kWriting).toInt() - 1);
}

bool TiskrelLeaveGuard::isWriting(const QWidget* owner)
{
    if (!owner)
        return false;
    if (owner->property(kWriting).toInt() > 0)
        return true;
    for (const QWidget* w : owner->findChildren<QWidget*>())
        if (w->property(kWriting).toInt() > 0)
            return true;
    return false;
}

TiskrelLeaveGuard::TiskrelLeaveGuard(QWidget* owner) : QObject(owner), _owner(owner)
{
    owner->installEventFilter(this);
    if (owner->isVisible())
        _register();
}

bool TiskrelLeaveGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Shown again after a move to another navigator, or first shown once pushed.
    if (watched == _owner && event->type() == QEvent::Show)
        _register();
    return QObject::eventFilter(watched, event);
}

void TiskrelLeaveGuard::_register()
{
    if (TiskrelPageStack* stack = TiskrelPageStack::of(_owner)) {
        // A page with a question of its own (registered before this guard
        // came) keeps it: it answers for its fields.
        if (!_registered && stack->hasPopGuard(_owner))
            return;
        _registered = true;
        QPointer<TiskrelLeaveGuard> self(this);
        stack->setPopGuard(_owner, [self] { return !self || self->_mayLeave(); });
    }
}

bool TiskrelLeaveGuard::_unsaved() const
{
    if (isEdited(_owner))
        return true;
    for (const std::function<bool()>& unsaved : _unsavedChecks)
        if (unsaved())
            return true;
    return false;
}

bool TiskrelLeaveGuard::_mayLeave()
{
    if (isWriting(_owner))
        return false;
    if (!_leaving && _unsaved()) {
        if (!_asking)
            launch(this, _ask());
        return false;
    }
    // Copied: a flush may redraw the part and its guard with it.
    const QList<std::function<void()>> flushes = _flushes;
    for (const std::function<void()>& flush : flushes)
        flush();
    return true;
}

QCoro::Task<void> TiskrelLeaveGuard::_ask()
{
    _asking = true;
    QPointer<QWidget> owner(_owner);
    const bool leave = co_await guarded(this, tiskrelConfirm(owner, _title, _messageText(),
                                                             QStringLiteral("Abandonner"), QStringLiteral("Continuer la saisie")));
    _asking = false;
    if (!leave) {
        TiskrelPageStack::dropLeave(owner);
        co_return;
    }
    _leaving = true;
    QPointer<TiskrelLeaveGuard> self(this);
    if (!TiskrelPageStack::resumeLeave(owner)) {
        closePageWithResult(owner);
        co_return;
    }
    // The move was refused further on (another page kept its work): this
    // one is still shown and asks again next time.
    if (self && owner && owner->isVisible())
        _leaving = false;
}
