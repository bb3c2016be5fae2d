/*
 * Builds the page of one reminder, the buttons that act on it, and the list panel from which a
 * task is picked. The view keeps its own copy of the task and asks the hub for the outcome and the
 * next task; the hub's changed() leads to _rebuild(), which replaces the content with either the
 * pending or the finished form. Presses go out through the Actions callbacks, which actionsOf()
 * ties to a FocusTaskFlows, and their result comes back through the hub instead of being set on
 * the view. Pages opened from a task cover the shell while a coroutine waits for their
 * destruction.
 */
#include "focus/focus_task_view.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "focus/focus_module_table.h"
#include "focus/focus_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>


namespace {

// The comparison is strict: a view 599 pixels wide is compact, one of 600 is not.
constexpr int kCompactBelow = 600;
constexpr int kColumnWidth = 760;

// Returned without a parent, so the caller must put it in a layout or the label leaks. The pixel
// size replaces the size of the theme font, and HexArgb keeps the alpha of the colour in the style
// sheet.
QLabel* taskViewLabel(const QString& text, const QColor& color, int pixelSize, int weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    // Titles, details and names come from task data; as plain text, markup in them shows literally
    // instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

// A severity that is neither of the two known ones, the empty string included, reads as normal.
QString priorityLabel(const QString& severity)
{
    if (severity == u"urgent")
        return QStringLiteral("Urgente");
    if (severity == u"important")
        return QStringLiteral("Importante");
    return QStringLiteral("Normale");
}

// An unknown or empty rule type falls through to "Automatique".
QString kindLabel(const QString& ruleType)
{
    if (ruleType == u"recurring")
        return QStringLiteral("Récurrent");
    if (ruleType == u"manual")
        return QStringLiteral("Attribué");
    return QStringLiteral("Automatique");
}

// The navigator above the home shell: the outermost one around widget that
// is not a space's own (those carry the space's slots).
TiskrelPageStack* navigatorAboveTheShell(QWidget* widget)
{
    // The walk restarts from the parent of each stack found, and a later match overwrites an
    // earlier one, so the last one kept is the outermost. Stacks that host slots are stepped over,
    // not stopped at. The result is null when no stack qualifies, and the caller then opens a
    // window.
    TiskrelPageStack* found = nullptr;
    for (TiskrelPageStack* stack = TiskrelPageStack::of(widget); stack;
         stack = stack->parentWidget() ? TiskrelPageStack::of(stack->parentWidget()) : nullptr)
        if (!stack->hostSlots())
            found = stack;
    return found;
}

// Resumes its awaiter once the route's page (alive when awaited) has gone,
// from the event loop. Awaiting the page's destroyed signal through QCoro
// never resumes: the page's guard is already cleared when the signal comes.
// Only a plain pointer inside: g++ 12 mishandles awaiters with members that
// have destructors.
struct FullScreenRouteClosed {
    // Must still point to a living widget when the wait starts, because await_suspend() connects
    // to it directly.
    QWidget* page;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // destroyed is emitted from inside the page's destructor, so resuming there would run the
        // rest of the coroutine in the middle of the teardown. The zero timer puts the resume off
        // until the event loop runs again.
        QObject::connect(page, &QObject::destroyed, [handle] { QTimer::singleShot(0, [handle] { handle.resume(); }); });
    }
    void await_resume() const noexcept {}
};

// Shows page over everything (a route of the navigator above the shell, else
// a window of its own) and completes when it is closed.
QCoro::Task<void> pushFullScreenRoute(QWidget* from, QWidget* page, QString title)
{
    // A module not built yet is a bare placeholder: it gets a header, whose
    // back button closes the route.
    if (qobject_cast<ModulePlaceholderPage*>(page))
        page = new TiskrelScreenScaffold(title, page);
    // Showing the page can run code that deletes it at once. The guard is read after the push or
    // the show, so the wait never connects to a dangling pointer.
    QPointer<QWidget> alive(page);
    if (TiskrelPageStack* stack = navigatorAboveTheShell(from)) {
        stack->push(page);
    } else {
        page->setParent(nullptr);
        // The wait ends on destruction, not on hiding. Without this attribute, closing the window
        // would only hide it and the awaiting coroutine would never go on.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->showMaximized();
    }
    if (alive)
        co_await FullScreenRouteClosed{page};
}

} // namespace

// The conversion to local time comes before the dates are compared, since the day can differ:
// 23:30 UTC is already 00:30 of the next day at UTC+1. A task due at 14:30 gives "Aujourd’hui ·
// 14:30" on the day itself and "05/03 · 14:30" when it falls on another day, 5 March. The year is
// not shown.
QString focusDueLabel(const std::optional<QDateTime>& dueAt)
{
    if (!dueAt)
        return QStringLiteral("Sans date");
    const QDateTime local = dueAt->toLocalTime();
    const QString time = local.time().toString(QStringLiteral("HH:mm"));
    if (local.date() == Clock::now().date())
        return QStringLiteral("Aujourd’hui · ") + time;
    return local.date().toString(QStringLiteral("dd/MM")) + QStringLiteral(" · ") + time;
}

// Two kinds of module have fixed names; another one shows its own key with a capital first letter,
// so "stock" becomes "Stock". The empty key is caught before that step and counts as a general
// reminder.
QString focusTaskModuleLabel(const ReminderItem& task)
{
    if (task.module == u"intervention")
        return QStringLiteral("Interventions");
    if (task.module.isEmpty() || task.module == u"general")
        return QStringLiteral("Rappels");
    return task.module.left(1).toUpper() + task.module.mid(1);
}

QString focusTaskIcon(const ReminderItem& task)
{
    return task.module == u"intervention" ? QStringLiteral("build") : QStringLiteral("notifications_none");
}

// ---------------------------------------------------------------- action tile

FocusActionButton::FocusActionButton(const QString& label, const QString& icon, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), _subtitle(subtitle), _icon(icon)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Height grows with the number of text lines but never drops below 64. With a line spacing of 20,
// one line gives 28 + 20 = 48, raised to 64, and two give 28 + 40 = 68.
QSize FocusActionButton::sizeHint() const
{
    const int lines = _subtitle.isEmpty() ? 1 : 2;
    return {320, std::max(64, 28 + lines * fontMetrics().lineSpacing())};
}

// A layout may narrow the button to 160 pixels, where the text is elided, but the minimum height
// stays that of the hint so the lines keep their room.
QSize FocusActionButton::minimumSizeHint() const { return {160, sizeHint().height()}; }

void FocusActionButton::paintEvent(QPaintEvent*)
{
    const FocusPalette& palette = FocusPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_hovered || hasFocus() ? palette.accentSoft.darker(106) : palette.accentSoft);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);

    const int iconSize = 22;
    // Icon and text share the width from the right. At 320 by 64 the icon starts at x = 280 and y
    // = 21, and the text area below gets 280 - 18 - 12 = 250 pixels from x = 18, which leaves a
    // gap of 12 before the icon.
    const QRect iconRect(width() - 18 - iconSize, (height() - iconSize) / 2, iconSize, iconSize);
    painter.drawPixmap(iconRect, materialPixmap(_icon, iconSize, palette.onAccent, devicePixelRatioF()));

    const QRect textArea(18, 0, iconRect.left() - 18 - 12, height());
    QFont labelFont = TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::DemiBold);
    labelFont.setPixelSize(15);
    const QFontMetrics labelMetrics(labelFont);
    painter.setPen(palette.onAccent);
    painter.setFont(labelFont);
    if (_subtitle.isEmpty()) {
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         labelMetrics.elidedText(text(), Qt::ElideRight, textArea.width()));
        return;
    }
    QFont subtitleFont = TiskrelTheme::font(TiskrelTextStyle::bodySmall);
    subtitleFont.setPixelSize(13);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // The two lines are centred as one block. With heights of 18 and 16 the block is 18 + 2 + 16 =
    // 36; in a button 68 high it starts at y = 16 and the subtitle at 16 + 18 + 2 = 36.
    const int block = labelMetrics.height() + 2 + subtitleMetrics.height();
    const int top = (height() - block) / 2;
    painter.drawText(QRect(textArea.left(), top, textArea.width(), labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(text(), Qt::ElideRight, textArea.width()));
    painter.setFont(subtitleFont);
    painter.drawText(QRect(textArea.left(), top + labelMetrics.height() + 2, textArea.width(), subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(_subtitle, Qt::ElideRight, textArea.width()));
}

void FocusActionButton::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    // paintEvent() reads _hovered for the background, so the flag shows only after a repaint is
    // asked for.
    update();
    QAbstractButton::enterEvent(event);
}

void FocusActionButton::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------- stats

FocusTaskStats::FocusTaskStats(const ReminderItem& task, bool compact, QWidget* parent) : QFrame(parent)
{
    const FocusPalette& palette = FocusPalette::standard();
    setObjectName(QStringLiteral("focus-task-stats"));
    // The rules select by object name, so the borders stay on this frame and do not spread to the
    // labels and boxes inside it.
    setStyleSheet(QStringLiteral("#focus-task-stats { border-top: 1px solid %1; border-bottom: 1px solid %1; }"
                                 "#focus-task-stats QWidget#focus-task-stats-line { background: %1; }")
                      .arg(palette.line.name()));
    auto* row = new QHBoxLayout(this);
    // One pixel at the top and bottom keeps the cells off the border lines.
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(0);
    const struct {
        QString label;
        QString value;
        QColor color;
    } cells[] = {
        {QStringLiteral("Échéance"), focusDueLabel(task.dueAt), palette.ink},
        {QStringLiteral("Priorité"), priorityLabel(task.severity), task.severity == u"urgent" ? palette.danger : palette.ink},
        {QStringLiteral("Type"), kindLabel(task.ruleType), palette.ink},
    };
    bool first = true;
    for (const auto& cell : cells) {
        // A separator goes before each cell but the first, so three cells get two lines and none
        // at the outer edges.
        if (!first) {
            auto* separator = new QWidget();
            separator->setObjectName(QStringLiteral("focus-task-stats-line"));
            separator->setFixedWidth(1);
            separator->setAttribute(Qt::WA_StyledBackground);
            row->addWidget(separator);
        }
        first = false;
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(compact ? 10 : 16, compact ? 10 : 14, compact ? 10 : 16, compact ? 10 : 14);
        column->setSpacing(4);
        column->addWidget(taskViewLabel(cell.label, palette.muted, compact ? 11 : 12));
        QLabel* value = taskViewLabel(cell.value, cell.color, compact ? 14 : 16, QFont::Medium);
        value->setObjectName(QStringLiteral("focus-task-stat-value"));
        column->addWidget(value);
        // Equal stretch on the boxes shares the width between the cells, while the separators keep
        // their single pixel.
        row->addWidget(box, 1);
    }
}

// ---------------------------------------------------------------- view

FocusTaskView::FocusTaskView(ReminderItem task, FocusTaskHub* hub, Actions actions, QWidget* parent)
    : QWidget(parent), _task(std::move(task)), _hub(hub), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("focus-task-view"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, FocusPalette::standard().canvas);
    setPalette(background);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget();
    inner->setAutoFillBackground(false);
    _column = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // A view without a hub is allowed: it then shows the pending form with no next task, and
    // redraws only when its width crosses the compact limit.
    if (_hub)
        connect(_hub, &FocusTaskHub::changed, this, &FocusTaskView::_rebuild);
    _rebuild();
}

namespace {

// The callable is taken by value so that it lives in the coroutine's frame for as long as the
// reload runs. An empty one completes without doing anything.
QCoro::Task<void> reloadTasks(std::function<QCoro::Task<void>()> reload)
{
    if (reload)
        co_await reload();
}

} // namespace

FocusTaskView::Actions FocusTaskView::actionsOf(FocusTaskFlows* flows)
{
    // The callbacks may outlive the flows, so each checks this guard when called. Once the flows
    // are gone, the ones that return a task give a zero delay, which the caller can still await,
    // and the others do nothing.
    QPointer<FocusTaskFlows> target(flows);
    Actions actions;
    actions.complete = [target](WriteHandle write, ReminderItem task) -> QCoro::Task<void> {
        return target ? target->complete(write, std::move(task)) : QCoro::Task<void>(delay(std::chrono::milliseconds(0)));
    };
    actions.snooze = [target](WriteHandle write, ReminderItem task) -> QCoro::Task<void> {
        return target ? target->snooze(write, std::move(task)) : QCoro::Task<void>(delay(std::chrono::milliseconds(0)));
    };
    actions.openTask = [target](ReminderItem task) {
        if (target)
            target->openTask(std::move(task));
    };
    actions.home = [target] {
        if (target)
            target->home();
    };
    actions.reload = [target]() -> QCoro::Task<void> {
        return target ? target->loadTasks() : QCoro::Task<void>(delay(std::chrono::milliseconds(0)));
    };
    return actions;
}

// Gives an id only when the action matches and the id parses as a whole number: "42" gives 42,
// while "42a", an empty text or a missing entry gives none. Both the photos and the "Ouvrir
// l’intervention" button depend on this one answer.
std::optional<qint64> FocusTaskView::_complementInterventionId() const
{
    if (_task.contextText("action") != u"intervention_complement")
        return std::nullopt;
    bool ok = false;
    const qint64 id = _task.contextText("intervention_id").value_or(QString()).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString FocusTaskView::_actionLabel() const
{
    const QString action = _task.contextText("action").value_or(QString());
    if (action == u"prestations_journalieres")
        return QStringLiteral("Valider la prestation");
    if (action == u"encodage_kolbrix")
        return QStringLiteral("Encoder la prestation");
    return QStringLiteral("Ouvrir");
}

// Null both when the task carries no action and when the lookup has no module for it; _pending()
// then leaves out the module button.
const FocusModule* FocusTaskView::_module() const
{
    const auto action = _task.contextText("action");
    return action ? focusModuleForReminderAction(*action) : nullptr;
}

void FocusTaskView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only crossing the limit rebuilds: 800 to 700 keeps the content, 700 to 590 replaces it.
    // _rebuild() updates _compact, so the next resize on the same side does nothing.
    if ((width() < kCompactBelow) != _compact)
        _rebuild();
}

void FocusTaskView::_rebuild()
{
    _compact = width() < kCompactBelow;
    const FocusPalette& palette = FocusPalette::standard();
    // The photos are detached before the old content is thrown away; as its child they would be
    // deleted with it and have to be loaded again.
    if (_photos && _content && _photos->parentWidget() == _content)
        _photos->setParent(nullptr);
    if (_content) {
        _column->removeWidget(_content);
        // Deletion is deferred because the rebuild can be set off by work that a button inside
        // this content started, and that button may still be on the call stack.
        _content->deleteLater();
    }
    // Both answers are read afresh at each rebuild. The outcome decides which form is built at the
    // end, and next decides whether that form offers a way on to another task.
    const std::optional<FocusTaskOutcome> outcome = _hub ? _hub->outcomeOf(_task.id) : std::nullopt;
    const std::optional<ReminderItem> next = _hub ? _hub->nextAfter(_task.id) : std::nullopt;

    _content = new QWidget();
    _content->setMaximumWidth(kColumnWidth);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* moduleRow = new QHBoxLayout();
    moduleRow->setSpacing(8);
    auto* icon = new TiskrelIconLabel(focusTaskIcon(_task), 18);
    icon->setFixedColor(palette.muted);
    moduleRow->addWidget(icon);
    moduleRow->addWidget(taskViewLabel(focusTaskModuleLabel(_task), palette.muted, 13, QFont::Medium));
    moduleRow->addStretch(1);
    column->addLayout(moduleRow);
    column->addSpacing(12);

    QLabel* title = taskViewLabel(_task.title, palette.ink, _compact ? 24 : 32, QFont::DemiBold);
    title->setObjectName(QStringLiteral("focus-task-title"));
    column->addWidget(title);
    if (!_task.detail.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(taskViewLabel(_task.detail, palette.muted, 15));
    }
    if (const std::optional<qint64> intervention = _complementInterventionId()) {
        const QString author = _task.contextText("created_by_name").value_or(QString());
        if (!author.isEmpty()) {
            column->addSpacing(10);
            column->addWidget(taskViewLabel(QStringLiteral("De ") + author, palette.muted, 14));
        }
        // Made once and carried over each redraw, so the photos are asked for once.
        if (!_photos)
            _photos = PageRegistry::createWidget(QStringLiteral("ComplementReminderPhotos"), PageArgs{{PageArg::id, *intervention}});
        // The page registry may give no widget, in which case the rest of the task is shown
        // without photos.
        if (_photos) {
            column->addWidget(_photos);
            // Taken out of the previous column, it is shown again with this one.
            _photos->setVisible(true);
        }
    }
    column->addSpacing(_compact ? 18 : 26);
    column->addWidget(new FocusTaskStats(_task, _compact));
    column->addSpacing(_compact ? 18 : 26);
    column->addWidget(outcome ? _finished(*outcome, next) : _pending(next));
    column->addStretch(1);

    const int margin = _compact ? 16 : 40;
    _column->setContentsMargins(margin, _compact ? 16 : 32, margin, margin);
    _column->addWidget(_content, 0, Qt::AlignHCenter | Qt::AlignTop);
    // A widget aligned in a layout gets the width of its size hint, so this minimum is what makes
    // the column fill the room. At a width of 1000 the room is 1000 - 80 - 2 = 918, capped at 760;
    // at 500 it is 500 - 32 - 2 = 466. The inner max keeps it from going negative before the view
    // has a size.
    _content->setMinimumWidth(std::min(kColumnWidth, std::max(0, width() - 2 * margin - 2)));
}

// Builds the form of an unhandled task: the buttons that open its intervention or module, if it
// has them, then the mark, the postponement and the way to the next task. Each callback captures
// copies, because next refers to a local of _rebuild() that is gone by the time of a click.
QWidget* FocusTaskView::_pending(const std::optional<ReminderItem>& next)
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const ReminderItem task = _task;

    const std::optional<qint64> intervention = _complementInterventionId();
    const FocusModule* module = _module();
    if (intervention) {
        auto* open = new FocusActionButton(QStringLiteral("Ouvrir l’intervention"), QStringLiteral("arrow_forward"));
        const qint64 id = *intervention;
        connect(open, &QAbstractButton::clicked, this, [this, id] { launch(this, _openIntervention(id)); });
        column->addWidget(open);
        column->addSpacing(12);
    }
    if (module) {
        auto* open = new FocusActionButton(_actionLabel(), QStringLiteral("arrow_forward"));
        // The module pointer is used at the time of the click, so what it points to must outlive
        // the button.
        connect(open, &QAbstractButton::clicked, this, [this, module] { launch(this, _openAction(module)); });
        column->addWidget(open);
        column->addSpacing(12);
    }
    QAbstractButton* done = nullptr;
    // With nothing to open, marking as done is the main action and takes the large filled button.
    // Otherwise it gives way to the opening buttons and is drawn as an outlined one. Both kinds
    // are QAbstractButton, so the press is wired the same way below.
    if (!intervention && !module) {
        done = new FocusActionButton(QStringLiteral("Marquer comme fait"), QStringLiteral("check"));
    } else {
        auto* outlined = new QPushButton(QStringLiteral("Marquer comme fait"));
        TiskrelTheme::setVariant(outlined, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(outlined, QStringLiteral("check"), 18, [](const TiskrelColors&) { return FocusPalette::standard().ink; });
        outlined->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        done = outlined;
    }
    // Both marks are one action: while one is written neither sends again,
    // and one whose answer never came reads the tasks again first.
    const PressOptions marking{.unknown = AfterUnknown::reload([reload = _actions.reload] { return reloadTasks(reload); }),
                               .key = QStringLiteral("focus-task-mark")};
    // Without a callback the button is still shown but does nothing. The view is not changed here:
    // the new form appears when the hub reports the recorded outcome.
    if (_actions.complete)
        onPressRun(done, this, [complete = _actions.complete, task](WriteHandle write) { return complete(write, task); }, marking);
    column->addWidget(done);
    column->addSpacing(12);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* later = new QPushButton(QStringLiteral("Reporter d’une heure"));
    TiskrelTheme::setVariant(later, QStringLiteral("text"));
    if (_actions.snooze)
        onPressRun(later, this, [snooze = _actions.snooze, task](WriteHandle write) { return snooze(write, task); }, marking);
    row->addWidget(later);
    if (next) {
        auto* skip = new QPushButton(QStringLiteral("Passer cette tâche"));
        TiskrelTheme::setVariant(skip, QStringLiteral("text"));
        const ReminderItem nextTask = *next;
        // Passing on records no outcome, so this task stays among the pending ones and can come
        // round again.
        connect(skip, &QPushButton::clicked, this, [this, nextTask] {
            if (_actions.openTask)
                _actions.openTask(nextTask);
        });
        row->addWidget(skip);
    }
    column->addLayout(row);
    return box;
}

// Shows what was done with the task and a single way on: the next unhandled task, named in the
// button's second line, or the home view when there is none.
QWidget* FocusTaskView::_finished(FocusTaskOutcome outcome, const std::optional<ReminderItem>& next)
{
    const FocusPalette& palette = FocusPalette::standard();
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* result = new QFrame();
    result->setObjectName(QStringLiteral("focus-task-outcome"));
    result->setStyleSheet(QStringLiteral("#focus-task-outcome { background: %1; border-radius: 14px; }").arg(palette.tile.name()));
    auto* resultRow = new QHBoxLayout(result);
    resultRow->setContentsMargins(18, 16, 18, 16);
    resultRow->addWidget(taskViewLabel(outcome == FocusTaskOutcome::done ? QStringLiteral("Tâche terminée")
                                                                      : QStringLiteral("Reportée d’une heure"),
                                    palette.ink, 15, QFont::Medium));
    column->addWidget(result);

    if (next) {
        auto* proceed = new FocusActionButton(QStringLiteral("Continuer"), QStringLiteral("arrow_forward"), next->title);
        const ReminderItem nextTask = *next;
        connect(proceed, &QAbstractButton::clicked, this, [this, nextTask] {
            if (_actions.openTask)
                _actions.openTask(nextTask);
        });
        column->addWidget(proceed);
    } else {
        auto* home = new FocusActionButton(QStringLiteral("Accueil"), QStringLiteral("arrow_forward"));
        connect(home, &QAbstractButton::clicked, this, [this] {
            if (_actions.home)
                _actions.home();
        });
        column->addWidget(home);
    }
    return box;
}

// Opens the module's own page, waits until it is closed, then reads the tasks again. The order
// matters: a reload before the closing would miss what the user did there. If the task has left
// the new list, outcomeOf() reports it as done and the view turns to its finished form.
QCoro::Task<void> FocusTaskView::_openAction(const FocusModule* module)
{
    // A module without a builder of its own gets one made from its page name and label.
    const FocusPageBuilder builder = module->builder ? module->builder : focusPageBuilder(module->page, module->label);
    QWidget* page = builder(FocusPageContext{module->label, nullptr});
    co_await guarded(this, pushFullScreenRoute(this, page, module->label));
    if (_hub)
        co_await guarded(this, _hub->reload());
}

// Completes when the page is closed; the tasks are not read again afterwards.
QCoro::Task<void> FocusTaskView::_openIntervention(qint64 id)
{
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("InterventionDetailPage"), PageArgs{{PageArg::id, id}},
                                                    PageContext{QStringLiteral("Intervention"), nullptr});
    co_await guarded(this, pushFullScreenRoute(this, page, QStringLiteral("Intervention")));
}

// ---------------------------------------------------------------- panel

FocusTasksPanel::FocusTasksPanel(QList<ReminderItem> tasks, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("focus-tasks-panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // With no tasks the panel is just this text, and taskChosen is never emitted.
    if (tasks.isEmpty()) {
        QLabel* empty = taskViewLabel(QStringLiteral("Tout est fait"), FocusPalette::standard().muted, 15);
        empty->setAlignment(Qt::AlignCenter);
        outer->addWidget(empty, 1);
        return;
    }
    QList<QWidget*> rows;
    for (const ReminderItem& task : tasks) {
        QStringList parts;
        if (!task.detail.isEmpty())
            parts << task.detail;
        // The due label is always present, the detail only when there is one: "Chaudière" due
        // today at 09:00 reads "Chaudière · Aujourd’hui · 09:00".
        parts << focusDueLabel(task.dueAt);
        auto* row = new FocusRow(focusTaskIcon(task), task.title, parts.join(QStringLiteral(" · ")));
        row->setObjectName(QStringLiteral("focus-task-") + QString::number(task.id));
        row->setSubtitleHighlight(task.severity == u"urgent");
        row->setUnread(task.unread);
        // The row keeps its own copy of the task, since the list it came from ends with the
        // constructor.
        connect(row, &QAbstractButton::clicked, this, [this, task] { emit taskChosen(task); });
        rows << row;
    }
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QWidget* list = focusDividedColumn(rows);
    list->layout()->setContentsMargins(8, 8, 8, 8);
    scroll->setWidget(list);
    outer->addWidget(scroll);
}

// Choosing a row closes the route with that task as its result, so whoever opened the route
// receives it. With a null route the panel still shows, but a choice closes nothing.
FocusSidePanel* FocusTasksPanel::inSidePanel(QList<ReminderItem> tasks, FocusRoute* route)
{
    auto* body = new FocusTasksPanel(std::move(tasks));
    if (route) {
        QPointer<FocusRoute> target(route);
        connect(body, &FocusTasksPanel::taskChosen, route, [target](const ReminderItem& task) {
            if (target)
                target->closeWith(task);
        });
    }
    return new FocusSidePanel(QStringLiteral("Tâches"), body);
}
