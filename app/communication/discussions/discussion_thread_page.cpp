/*
 * Shows one discussion thread, either embedded beside a list or as a page of its own, and runs the
 * actions on it: reply, attach, change status, export, delete, invite. _load, started by the
 * constructor and by the change signal, fetches the whole thread into _data, and _redraw rebuilds
 * header, body and side panel from that; the timer's _refresh does the same when the last message
 * has changed. Both take a number from _generation, so an answer overtaken by a newer request is
 * dropped. A reply or a status change goes out as a press and then loads the thread again instead
 * of patching _data. The text field and the message scroll area are kept across redraws and must
 * be moved out before the body is cleared.
 */
#include "communication/discussions/discussion_thread_page.h"

#include "communication/services/communication_rules.h"
#include "communication/discussions/discussion_details_panel.h"
#include "communication/discussions/discussion_format.h"
#include "communication/discussions/discussion_thread_elements.h"
#include "core/platform/platform_channels.h"
#include "core/session/app_session.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/pdf_viewer_page.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The application every right is asked under; _can passes it with the full name of the right.
const QString kThreadApplication = QStringLiteral("tiskrel-gestion");

QWidget* threadProgress()
{
    QWidget* holder = loadPaneProgress(nullptr, 200);
    holder->setObjectName(QStringLiteral("discussion-thread-progress"));
    return holder;
}

// A line one pixel thick, horizontal or vertical. Its colour is set inside the keepFresh callback,
// which asks for the theme's colours each time it runs instead of keeping one.
QWidget* threadRule(Qt::Orientation orientation)
{
    auto* rule = new QFrame;
    rule->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    rule->setFrameShadow(QFrame::Plain);
    if (orientation == Qt::Horizontal)
        rule->setFixedHeight(1);
    else
        rule->setFixedWidth(1);
    TiskrelTheme::keepFresh(rule, [rule] {
        rule->setStyleSheet(QStringLiteral("QFrame{background:%1;border:none;}").arg(TiskrelTheme::colors(rule).outlineVariant.name()));
    });
    return rule;
}

// Empties a layout and disposes of its widgets. takeAt hands over the item alone, so the widget
// and the item are released separately; a stretch has no widget and just loses its item. A widget
// that must survive has to be given another parent before this runs.
void clearThreadLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the widget is hidden at once to keep it from
            // showing under its replacement. The delay matters too: a redraw is often started by a
            // button inside the very widget being removed.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The question before a deletion: true for "Supprimer", false for "Annuler", none otherwise.
QCoro::Task<std::optional<bool>> confirmThreadDeletion(QWidget* context)
{
    auto builder = [](FocusRoute* route) -> QWidget* {
        QLabel* text = plainLabel(QStringLiteral("Ses messages et ses pièces jointes seront supprimés définitivement."));
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("discussion-delete-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("outlined"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->closeWith(false); });
        auto* accept = new QPushButton(QStringLiteral("Supprimer"));
        accept->setObjectName(QStringLiteral("discussion-delete-accept"));
        TiskrelTheme::keepFresh(accept, [accept] {
            const TiskrelColors& c = TiskrelTheme::colors(accept);
            accept->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:14px;padding:10px 18px;}")
                                      .arg(c.error.name(), c.onError.name()));
        });
        QObject::connect(accept, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        auto* dialog = new FocusDialog(QStringLiteral("Supprimer la discussion ?"), text, {cancel, accept});
        dialog->setObjectName(QStringLiteral("discussion-delete-dialog"));
        return dialog;
    };
    co_return co_await showFocusDialog<bool>(context, std::move(builder));
}

} // namespace

// The base class is initialised first, so inputs.title is read before inputs is moved into _in.
// _accessService reads _in, so _in has to stay declared ahead of it.
DiscussionThreadPage::DiscussionThreadPage(Inputs inputs, QWidget* parent)
    : TiskrelScreenScaffold(inputs.title, nullptr, parent), _in(std::move(inputs)), _accessService(_in.access ? *_in.access : AccessService())
{
    setObjectName(QStringLiteral("thread-") + _in.discussionId);
    _windowWatch = new CommunicationWindowWatch(this, [this] { _followWidth(); });
    if (!_in.embedded) {
        setEyebrow(QStringLiteral("Discussion"));
        setIcon(QStringLiteral("forum"));
    }
    // The page owns the field for its whole life and lends it to each composer in turn, so the
    // text and the cursor outlive the redraws. It stays hidden while no composer holds it.
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("discussion-composer-field"));
    _field->setAccessibleName(QStringLiteral("Message"));
    _field->hide();
    // Files attached to a reply not sent yet are work too.
    TiskrelLeaveGuard::trackState(this, [this] { return !_files.isEmpty(); });

    _root = new QWidget;
    _root->setObjectName(QStringLiteral("discussion-thread"));
    _rootLayout = new QVBoxLayout(_root);
    _rootLayout->setContentsMargins(0, 0, 0, 0);
    _rootLayout->setSpacing(0);
    _headerSlot = new QWidget;
    _headerSlot->setLayout(new QVBoxLayout);
    _headerSlot->layout()->setContentsMargins(0, 0, 0, 0);
    _headerSlot->layout()->setSpacing(0);
    _headerSlot->setVisible(_in.embedded);
    _rootLayout->addWidget(_headerSlot);
    _split = new QHBoxLayout;
    _split->setContentsMargins(0, 0, 0, 0);
    _split->setSpacing(0);
    _bodySlot = new QWidget;
    _bodyLayout = new QVBoxLayout(_bodySlot);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(0);
    _split->addWidget(_bodySlot, 1);
    _sideRule = threadRule(Qt::Vertical);
    _split->addWidget(_sideRule);
    _side = new QScrollArea;
    _side->setObjectName(QStringLiteral("discussion-side"));
    _side->setFixedWidth(kSidePanelWidth);
    _side->setWidgetResizable(true);
    _side->setFrameShape(QFrame::NoFrame);
    _side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _split->addWidget(_side);
    _sideRule->hide();
    _side->hide();
    _rootLayout->addLayout(_split, 1);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("discussion-messages"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("discussion-rows"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(16, 12, 16, 12);
    rowsLayout->setSpacing(10);
    _scroll->setWidget(rows);
    _scroll->hide();
    QScrollBar* bar = _scroll->verticalScrollBar();
    // New rows get their height after the redraw, in steps, and each step moves the maximum. While
    // a jump is pending, every such change puts the view back at the end.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (_pendingJump)
            bar->setValue(maximum);
    });
    // actionTriggered comes from the reader's own scrolling, not from setValue, so the jumps made
    // here do not cancel themselves.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { _pendingJump = false; });
    setBody(_root);

    // A change signal leads to a full load, which also jumps to the end and marks the thread read,
    // unlike a poll that finds nothing new.
    connect(&DiscussionsService::changes(), &DiscussionsChanges::changed, this, [this] { launch(this, _load()); });
    _timer.setInterval(kDiscussionPollInterval.value());
    connect(&_timer, &QTimer::timeout, this, [this] {
        // Counts every tick, also those on which _refresh decides to send nothing; _polls counts
        // the requests really sent.
        ++_ticks;
        launch(this, _refresh());
    });
    // The first drawing comes before any answer, so the layout is in place. Rights and thread are
    // then fetched side by side, and either may arrive first: each redraws the page when it does.
    _redraw();
    launch(this, _loadAccess());
    launch(this, _load());
    _timer.start();
}

DiscussionThreadPage::~DiscussionThreadPage()
{
    // Set before the members go, for the steps that test it after a wait.
    _closed = true;
    _timer.stop();
    if (_animation)
        _animation->stop();
}

// Measures the whole window, not this page, so an embedded page goes by the space the window has
// and not by its own pane.
bool DiscussionThreadPage::isWide() const { return window()->width() >= kSplitWidth; }

// Until the page has been placed, window() can be the page itself, so the width is looked at again
// when it is shown.
void DiscussionThreadPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // Wide or narrow follows the window, also inside the list's pane.
    _windowWatch->follow();
    _followWidth();
}

// Redraws just when the width crosses kSplitWidth, so dragging the window's edge does not rebuild
// widgets at each step. The body is left alone because nothing in it depends on _wide.
void DiscussionThreadPage::_followWidth()
{
    if (_wide != isWide()) {
        _wide = isWide();
        _drawHeader();
        _drawSide();
    }
}

// Takes the last part of the right's name: "manage" is asked as
// "gestion.messages.discussions.manage".
bool DiscussionThreadPage::_can(const QString& right) const
{
    return _access.allows(kThreadApplication, QStringLiteral("gestion.messages.discussions.") + right);
}

// Both sides must be non-empty: without a session, a message lacking an author reference would
// otherwise compare equal and be drawn as the reader's own.
bool DiscussionThreadPage::_isMine(const Json& message)
{
    const QString ref = json::textOf(json::at(json::objectAt(message, "author"), "ref"));
    const std::optional<AuthSession>& session = AppSession::instance().session();
    const QString mine = session ? session->user.keycloakId : QString();
    return !ref.isEmpty() && !mine.isEmpty() && ref == mine;
}

// Takes the last entry as the newest, so it relies on the messages being in order of time. A
// missing, malformed or empty list gives no id.
std::optional<QString> DiscussionThreadPage::_lastMessageId(const Json& answer)
{
    const Json& messages = json::at(answer, "messages");
    if (!messages.is_array() || messages.empty())
        return std::nullopt;
    return json::textOf(json::at(messages.back(), "id"));
}

// Returns the index of each message that starts a new day, with the label to show above it. For
// messages of 3 May, 3 May, no date and 4 May it gives indexes 0 and 3: the undated one is skipped
// and leaves the current day as it was. The indexes come out in rising order, which _drawBody
// depends on.
QList<QPair<int, QString>> DiscussionThreadPage::daySeparators(const QList<Json>& messages)
{
    QList<QPair<int, QString>> separators;
    std::optional<QDate> day;
    for (int index = 0; index < messages.size(); ++index) {
        const std::optional<QDateTime> at = discussionLocalDate(json::at(messages.at(index), "created_at"));
        if (!at)
            continue;
        if (!day || at->date() != *day) {
            separators.append({index, discussionDayLabel(*at)});
            day = at->date();
        }
    }
    return separators;
}

QList<Json> DiscussionThreadPage::_messages() const { return _data ? json::objectsAt(*_data, "messages") : QList<Json>(); }

// A null value stands for a thread not loaded yet or an answer without a discussion object;
// callers test is_object() before offering anything that needs one.
Json DiscussionThreadPage::_discussion() const
{
    if (!_data)
        return Json();
    const Json& discussion = json::at(*_data, "discussion");
    return discussion.is_object() ? discussion : Json();
}

// The title handed in serves until the thread is loaded, and after that whenever the loaded title
// is empty.
QString DiscussionThreadPage::_shownTitle() const
{
    const Json discussion = _discussion();
    const QString title = discussion.is_object() ? json::text(discussion, "title") : QString();
    return title.isEmpty() ? _in.title : title;
}

// --- loading ---

QCoro::Task<void> DiscussionThreadPage::_load()
{
    // If this load takes number 4 and another request takes 5 before the answer comes, 4 no longer
    // matches _generation and the answer is dropped, whichever of the two arrives first.
    const int request = ++_generation;
    // A count and not a flag, because loads may overlap; _refresh stays quiet until all of them
    // have ended.
    ++_loadsRunning;
    // The copy lives in the coroutine's frame, so it does not depend on _in during the wait.
    const DiscussionsService service = _in.service;
    Json answer;
    try {
        answer = co_await guarded(this, service.discussion(_in.discussionId));
    } catch (const Cancelled&) {
        // A cancellation is passed on and never shown as a loading error.
        throw;
    } catch (const std::exception& failure) {
        --_loadsRunning;
        if (_closed || request != _generation)
            co_return; // a newer request answers instead
        // Earlier data is kept, so the header can still show the thread while _drawBody puts the
        // error in place of the messages.
        _error = settingsError(failure);
        _loading = false;
        _redraw();
        co_return;
    }
    --_loadsRunning;
    if (_closed || request != _generation)
        co_return;
    _data = std::move(answer);
    _error.reset();
    _loading = false;
    _redraw();
    // Comes after the redraw, since the rows whose end is wanted have to exist first. The read
    // mark goes last, once the messages are drawn.
    _jumpToBottom();
    co_await _markRead();
}

QCoro::Task<void> DiscussionThreadPage::_markRead()
{
    // No control marks a thread read: showing it does, and a mark sent
    // twice is the same mark.
    const BackgroundWrite job("discussion marked read as it is shown");
    const DiscussionsService service = _in.service;
    try {
        (void)co_await guarded(this, service.read(job.handle(), _in.discussionId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // A read mark that fails changes nothing on screen.
    }
}

QCoro::Task<void> DiscussionThreadPage::_refresh()
{
    // One request at a time: a tick waits out the first load, a send, and a
    // poll or a load still running.
    if (_closed || _loading || isSending() || _polling || _loadsRunning > 0)
        co_return;
    // Must be set back on both the failing and the succeeding path, or no later tick would ever
    // poll again.
    _polling = true;
    ++_polls;
    // Taking a number here lets a load that starts during the poll make the poll's answer stale.
    const int request = ++_generation;
    const DiscussionsService service = _in.service;
    Json answer;
    try {
        answer = co_await guarded(this, service.discussion(_in.discussionId));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        _polling = false;
        co_return; // the next tick tries again
    }
    _polling = false;
    if (_closed || request != _generation)
        co_return;
    // The last message's id is the whole test for news. With the same id the answer is dropped
    // entirely, a new title or status included, and an answer without messages is dropped too;
    // those changes show at the next full load.
    const std::optional<QString> last = _lastMessageId(answer);
    if (!last || (_data && _lastMessageId(*_data) == last))
        co_return;
    // Has to be read before the redraw, which replaces the rows and with them the scroll range.
    const bool atBottom = _readerAtBottom();
    // Otherwise the range change caused by the new rows would pull a reader who has scrolled up
    // back down to the end.
    _pendingJump = false;
    _data = std::move(answer);
    _redraw();
    if (atBottom)
        _scrollToBottom();
    co_await _markRead();
}

// The rights come first because _loadSide asks _can which lists to fetch. They also decide the
// menu, the composer's replacement bar and the panel, hence the full redraw. _loadSide runs even
// when the rights could not be loaded.
QCoro::Task<void> DiscussionThreadPage::_loadAccess()
{
    const AccessService access = _accessService;
    try {
        _access = co_await guarded(this, access.load());
        _accessLoaded = true;
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // The empty rights stay: everything is offered, the backend decides.
    }
    co_await _loadSide();
}

// Fetches the external guests and the journal, one after the other, each just when the right for
// it is there. A list that fails to load stays empty without an error on screen and does not hold
// back the other.
QCoro::Task<void> DiscussionThreadPage::_loadSide()
{
    const DiscussionsService service = _in.service;
    const QString id = _in.discussionId;
    QList<Json> externals;
    QList<Json> journal;
    if (_can(QStringLiteral("invite_external"))) {
        try {
            externals = json::objectsAt(co_await guarded(this, service.externals(id)), "data");
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            externals.clear();
        }
    }
    if (_can(QStringLiteral("manage"))) {
        try {
            journal = json::objectsAt(co_await guarded(this, service.journal(id)), "data");
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            journal.clear();
        }
    }
    // Both lists are stored together once the waiting is over, so the panel is not redrawn with
    // one new list and one old one.
    _externals = std::move(externals);
    _journal = std::move(journal);
    _sideLoaded = true;
    _drawSide();
}

// --- drawing ---

void DiscussionThreadPage::_redraw()
{
    ++_redraws;
    _drawHeader();
    _drawBody();
    _drawSide();
}

// Builds new controls without a parent on every call, so the caller must put them into a layout
// that takes them over. The list is empty while there is no discussion to act on.
QList<QWidget*> DiscussionThreadPage::_actionControls()
{
    QList<QWidget*> controls;
    if (!_discussion().is_object())
        return controls;
    auto* details = new QPushButton;
    details->setObjectName(QStringLiteral("discussion-details-button"));
    details->setToolTip(QStringLiteral("Participants et accès"));
    details->setAccessibleName(QStringLiteral("Participants et accès"));
    details->setCheckable(true);
    details->setChecked(_wide && _showDetails);
    TiskrelTheme::setVariant(details, QStringLiteral("icon"));
    tiskrelSetButtonIcon(details, QStringLiteral("group"), 22, [](const TiskrelColors& c) { return c.primary; });
    connect(details, &QPushButton::clicked, this, [this] { _toggleDetails(isWide()); });
    controls << details;

    auto* more = new QPushButton;
    more->setObjectName(QStringLiteral("discussion-menu"));
    more->setToolTip(QStringLiteral("Plus d’actions"));
    more->setAccessibleName(QStringLiteral("Plus d’actions"));
    TiskrelTheme::setVariant(more, QStringLiteral("icon"));
    tiskrelSetButtonIcon(more, QStringLiteral("more_horiz"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("discussion-menu-entries"));
    const QList<QPair<QString, QString>> entries = menuEntries();
    for (const auto& [value, label] : entries) {
        if (value == u"delete")
            menu->addSeparator();
        QAction* entry = menu->addAction(label);
        entry->setObjectName(QStringLiteral("discussion-action-") + value);
        entry->setData(value);
        if (value == u"delete")
            entry->setIcon(materialIcon(QStringLiteral("delete"), 18, TiskrelTheme::colors(this).error));
        // The export writes nothing, so it stays outside the status press and remains available
        // while a status change is running.
        if (value == u"pdf") {
            connect(entry, &QAction::triggered, this, [this] { choose(QStringLiteral("pdf")); });
            continue;
        }
        // A change of the status or the deletion is a press of the page's
        // one status action: one at a time, its entries disabled meanwhile.
        onActionRun(entry, this, _statusWrite(value), _statusPress(value));
    }
    // Opened without a nested event loop: the page keeps polling while it shows.
    connect(more, &QPushButton::clicked, menu, [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    controls << more;
    return controls;
}

// Which entries appear depends on status and rights. With the "manage" right, "open" gives pdf,
// close, archive; "closed" gives pdf, reopen, archive; "archived" gives pdf and unarchive. The
// "delete" right adds its entry at the end, and a thread without a status counts as open.
QList<QPair<QString, QString>> DiscussionThreadPage::menuEntries() const
{
    const QString status = json::text(_discussion(), "status", QStringLiteral("open"));
    QList<QPair<QString, QString>> entries{{QStringLiteral("pdf"), QStringLiteral("Exporter en PDF")}};
    if (_can(QStringLiteral("manage"))) {
        if (status == u"open")
            entries.append({QStringLiteral("close"), QStringLiteral("Clore")});
        else if (status == u"closed")
            entries.append({QStringLiteral("reopen"), QStringLiteral("Rouvrir")});
        if (status == u"archived")
            entries.append({QStringLiteral("unarchive"), QStringLiteral("Désarchiver")});
        else
            entries.append({QStringLiteral("archive"), QStringLiteral("Archiver")});
    }
    if (_can(QStringLiteral("delete")))
        entries.append({QStringLiteral("delete"), QStringLiteral("Supprimer")});
    return entries;
}

// Runs an entry by its value, without a button. It uses the same handler, options and key as the
// menu entries, so both count as the same running action.
void DiscussionThreadPage::choose(const QString& value)
{
    if (value == u"pdf")
        launch(this, _pdf(_shownTitle()));
    else
        runPress(nullptr, this, _statusWrite(value), _statusPress(value));
}

PressHandler DiscussionThreadPage::_statusWrite(const QString& value)
{
    // The handlers capture a copy because they outlive the reference passed in. They are plain
    // lambdas returning a task: _transition takes its action by value, so the text stays alive in
    // its own frame after the lambda has returned.
    const QString action = value;
    if (action == u"delete")
        return [this](WriteHandle write) { return _delete(write); };
    return [this, action](WriteHandle write) { return _transition(write, action); };
}

PressOptions DiscussionThreadPage::_statusPress(const QString& value)
{
    // A deletion without an answer is looked up: the discussion read again
    // tells whether it went. A status change is read again with it.
    if (value == u"delete")
        return {.unknown = AfterUnknown::lookUp([this] { return _lookUpDeletion(); }), .key = QString::fromLatin1(kStatusAction)};
    return {.unknown = AfterUnknown::reload([this] { return _reloadAfterChange(); }), .key = QString::fromLatin1(kStatusAction)};
}

bool DiscussionThreadPage::isStatusWriteRunning() const { return isPressRunning(this, QString::fromLatin1(kStatusAction)); }

// An embedded page fills its own header slot, while a standalone one uses the scaffold's title,
// subtitle and actions. In both cases the controls are new, so their checked state and menu follow
// the current data.
void DiscussionThreadPage::_drawHeader()
{
    const Json discussion = _discussion();
    if (_in.embedded) {
        clearThreadLayout(_headerSlot->layout());
        _headerSlot->layout()->addWidget(new DiscussionEmbeddedHeader(_shownTitle(), discussion, _actionControls()));
        _headerSlot->layout()->addWidget(threadRule(Qt::Horizontal));
        return;
    }
    setTitle(_shownTitle());
    setSubtitle(json::text(json::at(discussion, "subject"), "label"));
    QList<TiskrelHeaderAction> actions;
    if (discussion.is_object()) {
        // Built afresh for each place that shows them.
        actions.append({.key = QStringLiteral("discussion-actions"), .build = [this](QWidget* parent) -> QWidget* {
                            auto* holder = new QWidget(parent);
                            auto* row = new QHBoxLayout(holder);
                            row->setContentsMargins(0, 0, 0, 0);
                            row->setSpacing(4);
                            for (QWidget* control : _actionControls())
                                row->addWidget(control);
                            return holder;
                        }});
    }
    setActions(actions);
}

void DiscussionThreadPage::_drawBody()
{
    // The message list and the field outlive a redraw; the rest is built again.
    const bool fieldHadFocus = _field->hasFocus();
    // The field sits inside the composer by now; without this move it would be deleted with it,
    // along with the text being typed.
    if (_composer) {
        _field->setParent(this);
        _field->hide();
    }
    // Same rescue for the scroll area, which otherwise belongs to the body and would go with it.
    // Before messages have been shown for the first time it has no parent and nothing to be
    // rescued from.
    if (_scroll->parentWidget()) {
        _scroll->hide();
        _scroll->setParent(this);
    }
    clearThreadLayout(_bodyLayout);
    // The old composer is merely scheduled for deletion, so the pointer is reset here; the next
    // redraw would otherwise take the field back from a composer that is gone.
    _composer = nullptr;
    // Loading comes before the error and the error before the messages. These two cases return
    // early and leave the field and the list hidden under the page.
    if (_loading) {
        _bodyLayout->addWidget(threadProgress());
        return;
    }
    if (_error) {
        _bodyLayout->addWidget((new ErrorView(ErrorView::Form::page, *_error, [this] { launch(this, _load()); }, {}, QStringLiteral("cloud_off")))
                                   ->withKeys(QStringLiteral("discussion-error"), QStringLiteral("discussion-error-retry"),
                                              QStringLiteral("discussion-error-text")));
        return;
    }
    const QList<Json> messages = _messages();
    QWidget* rows = _scroll->widget();
    clearThreadLayout(rows->layout());
    if (messages.isEmpty()) {
        _bodyLayout->addWidget(new DiscussionEmptyThread, 1);
    } else {
        const QList<QPair<int, QString>> separators = daySeparators(messages);
        int next = 0;
        for (int index = 0; index < messages.size(); ++index) {
            // One cursor is enough because the separators are sorted by index. With separators at
            // 0 and 3, the first goes above message 0 and the second waits until the loop reaches
            // 3.
            if (next < separators.size() && separators.at(next).first == index)
                rows->layout()->addWidget(new DiscussionDaySeparator(separators.at(next++).second));
            rows->layout()->addWidget(new DiscussionMessageBubble(messages.at(index), _isMine(messages.at(index))));
        }
        // Keeps a short thread at the top instead of spreading its bubbles over the height. The
        // cast holds because the constructor gives this widget a QVBoxLayout.
        static_cast<QVBoxLayout*>(rows->layout())->addStretch(1);
        _bodyLayout->addWidget(_scroll, 1);
        // Giving a widget a new parent hides it, so it has to be shown again explicitly.
        _scroll->show();
    }
    const QString status = json::text(_discussion(), "status", QStringLiteral("open"));
    if (status == u"open") {
        DiscussionComposer::Actions actions{
            .flipNote =
                [this] {
                    // Runs from a button of the composer that _drawBody is about to replace, which
                    // works because the old composer is deleted later and not on the spot.
                    _internalNote = !_internalNote;
                    _drawBody();
                },
            .pickFiles = [this] { launch(this, _pickAttachments()); },
            .removeFile =
                [this](int index) {
                    // The index dates from when the chip was drawn; one that no longer fits the
                    // list removes nothing.
                    if (index >= 0 && index < _files.size())
                        _files.removeAt(index);
                    _drawBody();
                },
            .send = [this] { _pressSend(); },
        };
        _composer = new DiscussionComposer(_field, _internalNote, _files, isSending(), std::move(actions));
        _bodyLayout->addWidget(_composer);
        // Hiding the field and moving it takes the focus away. Without this, a poll bringing a new
        // message would interrupt someone in the middle of typing.
        if (fieldHadFocus)
            _field->setFocus();
    } else {
        // An archived thread is unarchived; every other status that is not "open" is offered
        // reopening.
        const QString reopen = status == u"archived" ? QStringLiteral("unarchive") : QStringLiteral("reopen");
        auto* bar = new DiscussionClosedBar(status, _can(QStringLiteral("manage")));
        if (QPushButton* button = bar->reopenButton())
            onPressRun(button, this, _statusWrite(reopen), _statusPress(reopen));
        _bodyLayout->addWidget(bar);
    }
}

DiscussionDetailsPanel* DiscussionThreadPage::_details(std::function<void()> onClose)
{
    // Participants come with the thread itself, whereas guests and journal come from _loadSide.
    // The panel gets the values as they are now, so a change needs a new panel.
    QList<Json> participants = _data ? json::objectsAt(*_data, "participants") : QList<Json>();
    return new DiscussionDetailsPanel({.participants = std::move(participants),
                                       .externals = _externals,
                                       .journal = _journal,
                                       .mayInvite = _can(QStringLiteral("invite_external")),
                                       .mayManage = _can(QStringLiteral("manage")),
                                       .wireInvite =
                                           [this](QPushButton* button, std::function<QPair<QString, QString>()> typed) {
                                               onPressRun(
                                                   button, this,
                                                   [this, typed = std::move(typed)](WriteHandle write) -> QCoro::Task<void> {
                                                       // The fields are read when the press runs, not when
                                                       // the button is wired, so what is sent is what
                                                       // stands there at that moment.
                                                       const QPair<QString, QString> who = typed();
                                                       // A blank address sends nothing: the press gets a
                                                       // task that ends at once. The name may be empty.
                                                       if (who.first.trimmed().isEmpty())
                                                           return []() -> QCoro::Task<void> { co_return; }();
                                                       return _invite(write, who.first, who.second);
                                                   },
                                                   {.unknown = AfterUnknown::reload([this] { return _reloadAll(); }),
                                                    .key = QStringLiteral("discussion-invite")});
                                           },
                                       .wireRevoke =
                                           [this](QPushButton* button, QString id) {
                                               // The guest's id is part of the key, so
                                               // "discussion-revoke:12" and "discussion-revoke:13"
                                               // are separate actions, while a second press for 12
                                               // is the same one.
                                               onPressRun(button, this, [this, id](WriteHandle write) { return _revoke(write, id); },
                                                          {.unknown = AfterUnknown::reload([this] { return _reloadAll(); }),
                                                           .key = QStringLiteral("discussion-revoke:") + id});
                                           },
                                       .onClose = std::move(onClose)});
}

void DiscussionThreadPage::_drawSide()
{
    const bool shown = _wide && _showDetails && _discussion().is_object();
    QString email;
    QString name;
    // Read before the old panel is taken away. The fields are tested for null because a panel does
    // not have to contain them.
    if (_sidePanel && _sidePanel->emailField()) {
        email = _sidePanel->emailField()->text();
        name = _sidePanel->nameField()->text();
    }
    // takeWidget gives the panel back to the caller, so it has to be deleted here. It goes later
    // because the close callback may be running from inside it.
    if (QWidget* old = _side->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _sidePanel = nullptr;
    _sideRule->setVisible(shown);
    _side->setVisible(shown);
    if (!shown)
        return;
    // Closing redraws the header as well, since the details button shows as checked while the
    // panel is open.
    _sidePanel = _details([this] {
        _showDetails = false;
        _drawSide();
        _drawHeader();
    });
    // What was typed stays while the panel stays open.
    if (_sidePanel->emailField()) {
        _sidePanel->emailField()->setText(email);
        _sidePanel->nameField()->setText(name);
    }
    _side->setWidget(_sidePanel);
}

void DiscussionThreadPage::_toggleDetails(bool wide)
{
    // A wide window shows the panel beside the messages and remembers it in _showDetails. A narrow
    // one opens a sheet instead and leaves that flag alone.
    if (wide) {
        _showDetails = !_showDetails;
        _drawHeader();
        _drawSide();
        return;
    }
    launch(this, _detailsSheet());
}

QCoro::Task<void> DiscussionThreadPage::_detailsSheet()
{
    auto builder = [this](FocusRoute*) -> QWidget* {
        auto* sheet = new QFrame;
        sheet->setObjectName(QStringLiteral("discussion-details-sheet"));
        TiskrelTheme::setRole(sheet, QStringLiteral("dialog"));
        sheet->setProperty(FocusRoute::kMaxWidthProperty, 520);
        sheet->setProperty(FocusRoute::kMaxHeightShareProperty, 0.6);
        auto* column = new QVBoxLayout(sheet);
        column->setContentsMargins(6, 12, 6, 12);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // This panel gets no close callback and is not kept in _sidePanel, so _drawSide does not
        // refresh it while the sheet is open.
        scroll->setWidget(_details({}));
        column->addWidget(scroll);
        // At a window height of 900 the sheet is at least 540 high, the same share as the limit
        // set above.
        sheet->setMinimumSize(360, int(window()->height() * 0.6));
        return sheet;
    };
    (void)co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
}

// True within kBottomSlack of the end, so a reader a few pixels short still follows new messages.
// A hidden list counts as being at the end: there is no place to lose when its first messages
// arrive.
bool DiscussionThreadPage::_readerAtBottom() const
{
    if (!_scroll->isVisible())
        return true;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    return bar->maximum() - bar->value() < kBottomSlack;
}

void DiscussionThreadPage::_settleRows()
{
    // The rows' new height reaches the scroll bar through posted layout
    // requests: deliver them before reading its end.
    if (QWidget* rows = _scroll->widget())
        rows->layout()->activate();
    // Handling one layout request can post another for a widget further up, so a single pass may
    // leave the range short.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void DiscussionThreadPage::_jumpToBottom()
{
    // Held until the rows have their height: each change of the range
    // brings the end back, until the reader scrolls or a poll redraws.
    _pendingJump = true;
    // Waits for the event loop so that the rows just added can be laid out. The flag is tested
    // again because the reader may have scrolled meanwhile, and with the page as context the call
    // is dropped if the page goes first.
    QTimer::singleShot(0, this, [this] {
        _settleRows();
        if (_pendingJump)
            _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->maximum());
    });
}

void DiscussionThreadPage::_scrollToBottom()
{
    QTimer::singleShot(0, this, [this] {
        if (!_scroll->isVisible())
            return;
        _settleRows();
        QScrollBar* bar = _scroll->verticalScrollBar();
        // Two animations would pull the bar towards different ends. Stopping one early does not
        // emit finished, so its last jump is not made.
        if (_animation)
            _animation->stop();
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        animation->setDuration(kDiscussionScrollDuration.ms());
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& value) { bar->setValue(value.toInt()); });
        // The end value was fixed at the start, so rows that grew during the animation would leave
        // it short. The last step goes to the real end and keeps the view there until the reader
        // scrolls.
        connect(animation, &QVariantAnimation::finished, this, [this] {
            _pendingJump = true;
            _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->maximum());
        });
        // Kept so that the next scroll or the destructor can stop it. The animation deletes itself
        // when stopped, which is why both test the pointer first.
        _animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// --- actions ---

QCoro::Task<void> DiscussionThreadPage::_pickAttachments()
{
    const QStringList picked = co_await guarded(this, FileDialogs::openFiles(QStringLiteral("Joindre des fichiers")));
    if (picked.isEmpty() || _closed)
        co_return;
    // New files are added after those already chosen, and one picked twice is listed twice. The
    // redraw is what makes their chips appear.
    _files.append(picked);
    _drawBody();
}

bool DiscussionThreadPage::isSending() const { return isPressRunning(this, QString::fromLatin1(kSendAction)); }

void DiscussionThreadPage::_pressSend()
{
    // The text is taken at the press and used for both the sending and the lookup, so the two
    // compare the same words. Files without text can be sent; blank text without files cannot.
    const QString text = _field->toPlainText();
    if (text.trimmed().isEmpty() && _files.isEmpty())
        return;
    // A reply whose answer never came may be in the thread: it is read
    // again, and the reply left to send only when it is not there.
    runPress(nullptr, this, [this, text](WriteHandle write) { return _send(write, text); },
             {.unknown = AfterUnknown::lookUp([this, text] { return _lookUpReply(text); }),
              .key = QString::fromLatin1(kSendAction),
              .busy = [this](bool) { _drawBody(); }});
}

QCoro::Task<void> DiscussionThreadPage::_send(WriteHandle write, QString text)
{
    // Everything the message needs is copied before the first wait, so a chip removed or a note
    // flag flipped while the files are being read does not alter it.
    const DiscussionsService service = _in.service;
    const QString id = _in.discussionId;
    const QStringList files = _files;
    const bool note = _internalNote;
    // Each file is read now, as it stands when the message goes, away from
    // the UI thread. A failure is the press's to tell: text, files and the
    // note flag stay for another try.
    QList<DiscussionFilePart> parts;
    // The files are read one after another, before anything is sent: if one throws, the reply is
    // not posted at all.
    for (const QString& path : files) {
        GalleryImage read = co_await guarded(this, communication::readAttachment(path, kDiscussionFileMaxBytes));
        // The type is worked out while the content is still in place, because the bytes are moved
        // into the part just below.
        const QString type = communication::attachmentType(read);
        parts.append({.field = QStringLiteral("attachments[]"),
                      .fileName = read.fileName,
                      .contentType = type.toUtf8(),
                      .bytes = std::move(read.bytes)});
    }
    (void)co_await guarded(this, service.sendMessage(write, id, text, parts, note));
    // Not before the send has succeeded, so a failure loses nothing, and ahead of _load, whose
    // redraw then shows an empty composer.
    _clearReply();
    co_await _load();
    _tellChanged();
}

// Resets the reply without drawing; the caller has to redraw for the chips and the note toggle to
// follow.
void DiscussionThreadPage::_clearReply()
{
    _field->clear();
    _files.clear();
    _internalNote = false;
}

QCoro::Task<void> DiscussionThreadPage::_lookUpReply(QString text)
{
    co_await _load();
    if (_data) {
        const Json& messages = json::at(*_data, "messages");
        // Compares the last message alone, with outer blanks removed from both sides: " Bonjour "
        // matches "Bonjour". Without a match, text, files and note flag stay ready to be sent
        // again.
        if (messages.is_array() && !messages.empty() && json::text(messages.back(), "body").trimmed() == text.trimmed()) {
            _clearReply();
            _drawBody();
        }
    }
    _tellChanged();
}

void DiscussionThreadPage::_tellChanged()
{
    // Called through a local copy, since the callback may let the page go, and _in with it, while
    // it is still running.
    const auto changed = _in.onChanged;
    if (changed)
        changed();
}

QCoro::Task<void> DiscussionThreadPage::_transition(WriteHandle write, QString action)
{
    // A failure is the press's to tell (and an unknown outcome its to read again).
    const DiscussionsService service = _in.service;
    (void)co_await guarded(this, service.transition(write, _in.discussionId, action));
    co_await _load();
    _tellChanged();
}

QCoro::Task<void> DiscussionThreadPage::_reloadAfterChange()
{
    co_await _load();
    _tellChanged();
}

QCoro::Task<void> DiscussionThreadPage::_delete(WriteHandle write)
{
    // The question is asked inside the press, so the status action already counts as running while
    // the dialog is open.
    const std::optional<bool> answer = co_await guarded(this, confirmThreadDeletion(this));
    // No answer at all is treated like a refusal: nothing is written.
    if (!answer || !*answer)
        co_return;
    const DiscussionsService service = _in.service;
    (void)co_await guarded(this, service.destroy(write, _in.discussionId));
    _gone();
}

QCoro::Task<void> DiscussionThreadPage::_lookUpDeletion()
{
    const DiscussionsService service = _in.service;
    std::optional<Json> found = co_await guarded(this, service.findDiscussion(_in.discussionId));
    if (!found) {
        // Not found: the deletion went through.
        _gone();
        co_return;
    }
    // The thread is still there, so the deletion did not happen. The answer just read replaces the
    // data and saves another load.
    _data = std::move(*found);
    _error.reset();
    _redraw();
}

void DiscussionThreadPage::_gone()
{
    // A reply has nowhere to go now: it is not work to keep.
    _files.clear();
    // Has to come before the callbacks, because they may close the page and the guard would then
    // still count it.
    TiskrelLeaveGuard::optOut(this);
    // The list may let this page go from here on: nothing below touches it.
    const auto changed = _in.onChanged;
    const auto deleted = _in.onDeleted;
    const bool embedded = _in.embedded;
    // Tells after the callbacks whether the page still exists; the other values are copied because
    // _in may be gone by then.
    const QPointer<QWidget> self(this);
    if (changed)
        changed();
    // The list hears of the change first. With a deletion callback, leaving the thread is left to
    // that callback; otherwise a standalone page closes itself with the result true, and an
    // embedded one stays where it is.
    if (deleted)
        deleted();
    else if (!embedded && self)
        closePageWithResult(self, true);
}

QCoro::Task<void> DiscussionThreadPage::_pdf(QString title)
{
    const DiscussionsService service = _in.service;
    const QString id = _in.discussionId;
    // Holds its own copies of the service and the id, so the viewer can run it without reaching
    // back into the page.
    PdfLoader loader = [service, id]() { return service.pdf(id); };
    co_await guarded(this, openPdfViewer(this, QStringLiteral("discussion.pdf"), std::move(loader), title));
}

QCoro::Task<void> DiscussionThreadPage::_invite(WriteHandle write, QString email, QString name)
{
    // A failure is the press's to tell.
    const DiscussionsService service = _in.service;
    (void)co_await guarded(this, service.inviteExternal(write, _in.discussionId, email, name));
    // Sent: the panel drawn again starts blank.
    if (_sidePanel && _sidePanel->emailField()) {
        // _drawSide carries typed text over to the new panel, so the fields must be emptied before
        // the reload or the address just invited would come back.
        _sidePanel->emailField()->clear();
        _sidePanel->nameField()->clear();
    }
    co_await _reloadAll();
    _tellChanged();
}

QCoro::Task<void> DiscussionThreadPage::_revoke(WriteHandle write, QString externalId)
{
    const DiscussionsService service = _in.service;
    (void)co_await guarded(this, service.revokeExternal(write, _in.discussionId, externalId));
    co_await _reloadAll();
}

// The lists come first, so the redraw at the end of _load shows them together with the fresh
// participants. As with every successful load, it then jumps to the last message.
QCoro::Task<void> DiscussionThreadPage::_reloadAll()
{
    co_await _loadSide();
    co_await _load();
}
