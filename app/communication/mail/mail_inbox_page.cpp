/*
 * Shows the inbox of one shared mailbox at a time: a column with choosers, search, unread filter
 * and paged list, and beside it, on a wide window, the open message. The first show starts two
 * independent loads, the rights and the mailboxes; the mailboxes lead on to the list and the
 * folders. User choices are written to fields such as _mailbox, _folder, _search, _unreadOnly and
 * _selectedUid first, and the draw and restart methods then rebuild widgets from those fields. A
 * changed filter therefore replaces the list instead of altering it, and a tapped row goes to the
 * pane or to a pushed page depending on _wide.
 */
#include "communication/mail/mail_inbox_page.h"

#include "communication/mail/mail_compose_page.h"
#include "communication/mail/mail_formats.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/error_view.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/notices.h"
#include "core/widgets/paged_list.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

// A chooser too narrow for its choice ends it in an ellipsis; the whole
// choice shows on hover.
class ElidedChooser : public QComboBox {
public:
    ElidedChooser()
    {
        // Clearing and refilling the chooser changes the current text too, so the tooltip follows
        // _drawChoosers as well as a choice made by hand.
        connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setToolTip(plain_text::toolTip(text)); });
    }
    QString shownText() const
    {
        // The room for the text is the style's edit field, without the frame and the arrow, so the
        // text is cut at the width the style really leaves for it.
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        return fontMetrics().elidedText(currentText(), Qt::ElideRight, field.width());
    }

protected:
    // The frame and arrow are drawn first and the label over them, as a combo box draws itself;
    // the one difference is that the label gets the shortened text.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = shownText();
        // What was drawn, for the screen checks.
        setProperty("shownText", option.currentText);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A mark is an icon without text, so its meaning is given twice more: as accessible name for a
// screen reader and as tooltip for the pointer. The colour is a function of the scheme, not a
// fixed value.
QWidget* inboxRowMark(const QString& icon, const QString& label, TiskrelColorPick colour)
{
    auto* mark = new TiskrelIconLabel(icon, 16, std::move(colour));
    mark->setAccessibleName(label);
    mark->setToolTip(plain_text::toolTip(label));
    return mark;
}

QWidget* inboxProgress() { return loadPaneProgress("mail-inbox-progress", 200); }

} // namespace

// --- one row ---

MailTile::MailTile(const Json& summary, std::function<void()> onTap, bool selected, QWidget* parent)
    : CommunicationTile(std::move(onTap), selected, [this] { return TiskrelTheme::colors(this).primaryContainer; }, QMargins(2, 1, 2, 1),
                        parent),
      _uid(json::textOf(json::at(summary, "uid")))
{
    setObjectName(QStringLiteral("mail-tile-") + _uid);
    // A row counts as unread when its own message is unseen or when the summary reports something
    // unread in the thread, so a read message can still stand in bold.
    _unread = mailIsFalse(summary, "seen") || json::isTrue(summary, "thread_unread");
    // A summary without a count stands for a single message, and the number is drawn from 2
    // upwards.
    const qint64 count = json::optInt(summary, "thread_count").value_or(1);
    const QString sender = MailInboxPage::_sender(json::at(summary, "from"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // The avatar is the first character of the sender in upper case, so "marie" gives "M"; an
    // empty sender gives "?".
    auto* avatar = new QLabel(sender.isEmpty() ? QStringLiteral("?") : sender.left(1).toUpper());
    avatar->setObjectName(QStringLiteral("mail-tile-avatar"));
    avatar->setTextFormat(Qt::PlainText);
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    // The colours go into the style sheet as literal names, so the sheet has to be built anew for
    // another scheme; the radius of 20 is half the fixed size of 40 and makes the label a circle.
    TiskrelTheme::keepFresh(avatar, [avatar] {
        const TiskrelColors& c = TiskrelTheme::colors(avatar);
        avatar->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:20px;}")
                                  .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    auto* who = new TiskrelElidedLabel(sender);
    who->setObjectName(QStringLiteral("mail-tile-sender"));
    who->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, _unread ? QFont::Bold : QFont::Normal));
    first->addWidget(who, 1);
    if (count >= 2) {
        QLabel* size = plainLabel(QString::number(count), nullptr, "mail-tile-count");
        size->setWordWrap(false);
        size->setAccessibleName(QString::number(count) + QStringLiteral(" e-mails dans cette conversation"));
        size->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold));
        TiskrelTheme::setTextRole(size, QStringLiteral("secondary"));
        first->addWidget(size);
    }
    QLabel* date = plainLabel(MailInboxPage::_shortDate(json::at(summary, "date")), nullptr, "mail-tile-date");
    date->setWordWrap(false);
    date->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, _unread ? QFont::Bold : QFont::Normal));
    TiskrelTheme::setTextRole(date, _unread ? QStringLiteral("primary") : QStringLiteral("secondary"));
    first->addWidget(date);
    texts->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(4);
    // Trimmed before the test, so a subject made of blanks alone also gets the placeholder.
    const QString subject = json::text(summary, "subject").trimmed();
    auto* title = new TiskrelElidedLabel(subject.isEmpty() ? QStringLiteral("(sans objet)") : subject);
    title->setObjectName(QStringLiteral("mail-tile-subject"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, _unread ? QFont::DemiBold : QFont::Normal));
    if (!_unread)
        TiskrelTheme::setTextRole(title, QStringLiteral("secondary"));
    second->addWidget(title, 1);
    if (json::isTrue(summary, "flagged"))
        second->addWidget(inboxRowMark(QStringLiteral("flag"), QStringLiteral("Signalé"), [](const TiskrelColors& c) { return c.error; }));
    if (json::isTrue(summary, "has_attachments"))
        second->addWidget(inboxRowMark(QStringLiteral("attach_file"), QStringLiteral("Pièces jointes"),
                                       [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    if (json::isTrue(summary, "answered"))
        second->addWidget(
            inboxRowMark(QStringLiteral("reply"), QStringLiteral("Répondu"), [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    texts->addLayout(second);
    row->addLayout(texts, 1);
}

// --- the page ---

MailInboxPage::MailInboxPage(QWidget* parent) : MailInboxPage(MailService(), AccessService(), parent) {}

// Builds every widget once and leaves loading to the first showEvent. The choosers, search field
// and chip live in _inbox, which _drawBody puts in or takes out of the stack, so what was typed or
// chosen survives an error or a reload of the mailboxes.
MailInboxPage::MailInboxPage(MailService service, AccessService access, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Boîte de réception"), nullptr, parent), _service(std::move(service)), _access(std::move(access))
{
    setObjectName(QStringLiteral("mail-inbox-page"));
    _windowWatch = new CommunicationWindowWatch(this, [this] { _applyWidth(); });
    setEyebrow(QStringLiteral("Communication"));
    setIcon(QStringLiteral("inbox"));

    // Single shot, and started again by each edit, so a search runs once the typing has paused for
    // kMailSearchDelay and not once per letter.
    _searchTimer.setSingleShot(true);
    connect(&_searchTimer, &QTimer::timeout, this, [this] {
        _search = _searchField->text();
        _restartList();
    });

    _stateHolder = new QWidget;
    _states = new QStackedLayout(_stateHolder);

    _inbox = new QWidget;
    _inbox->setObjectName(QStringLiteral("mail-inbox"));
    auto* split = new QHBoxLayout(_inbox);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    _column = new QWidget;
    _column->setObjectName(QStringLiteral("mail-inbox-column"));
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(16, 4, 16, 12);
    _columnLayout->setSpacing(10);

    auto* choosers = new QWidget;
    auto* chooserRow = new QHBoxLayout(choosers);
    chooserRow->setContentsMargins(0, 0, 0, 0);
    _mailboxChooser = new QComboBox;
    _mailboxChooser->setObjectName(QStringLiteral("mail-mailbox-chooser"));
    _mailboxChooser->setAccessibleName(QStringLiteral("Boîte"));
    // activated is sent for a choice by the user, not for changes made in code. _drawChoosers can
    // therefore clear and refill both choosers without choosing a mailbox or folder again and
    // looping.
    connect(_mailboxChooser, &QComboBox::activated, this, [this](int index) { _chooseMailbox(_mailboxChooser->itemData(index).toString()); });
    chooserRow->addWidget(_mailboxChooser, 1);
    _folderChooser = new ElidedChooser;
    _folderChooser->setObjectName(QStringLiteral("mail-folder-chooser"));
    _folderChooser->setAccessibleName(QStringLiteral("Dossier"));
    connect(_folderChooser, &QComboBox::activated, this, [this](int index) { _chooseFolder(_folderChooser->itemData(index).toString()); });
    chooserRow->addWidget(_folderChooser, 1);
    _columnLayout->addWidget(choosers);

    _searchField = new QLineEdit;
    _searchField->setObjectName(QStringLiteral("mail-search"));
    _searchField->setPlaceholderText(QStringLiteral("Rechercher dans le dossier"));
    _searchField->setAccessibleName(QStringLiteral("Rechercher dans le dossier"));
    QAction* lens = _searchField->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_searchField, [this, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(_searchField).onSurfaceVariant));
    });
    // textEdited, unlike textChanged, stays silent when the text is set in code, so only typing
    // arms the timer.
    connect(_searchField, &QLineEdit::textEdited, this, [this] { _searchTimer.start(kMailSearchDelay.value()); });
    connect(_searchField, &QLineEdit::returnPressed, this, [this] {
        // Enter searches at once; the pending timer is stopped, or the same search would start a
        // second time when it runs out.
        _searchTimer.stop();
        _search = _searchField->text();
        _restartList();
    });
    _columnLayout->addWidget(_searchField);

    _unreadChip = new TiskrelChoiceChip(QStringLiteral("Non lus"));
    _unreadChip->setObjectName(QStringLiteral("mail-unread-chip"));
    // The page owns the filter's state: a press flips _unreadOnly and the chip is then told what
    // to show, so the two can't drift apart.
    connect(_unreadChip, &TiskrelChoiceChip::chosen, this, [this] {
        _unreadOnly = !_unreadOnly;
        _unreadChip->setSelected(_unreadOnly);
        _restartList();
    });
    _columnLayout->addWidget(_unreadChip, 0, Qt::AlignLeft);
    split->addWidget(_column);

    _divider = new QFrame;
    static_cast<QFrame*>(_divider)->setFrameShape(QFrame::VLine);
    static_cast<QFrame*>(_divider)->setFrameShadow(QFrame::Plain);
    split->addWidget(_divider);
    _pane = new QWidget;
    _pane->setObjectName(QStringLiteral("mail-pane"));
    _paneLayout = new QVBoxLayout(_pane);
    _paneLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(_pane, 1);

    setBody(_stateHolder);
    // Comes last because the draw reaches _paneLayout through _drawFab. With neither mailboxes nor
    // an error yet, it shows the progress bar.
    _drawBody();
}

MailInboxPage::~MailInboxPage() { _searchTimer.stop(); }

QString MailInboxPage::_sender(const Json& from) { return mailSender(from); }

QString MailInboxPage::_shortDate(const Json& date) { return mailShortDate(date); }

// French keeps the singular below two: 0 gives "0 e-mail", 1 gives "1 e-mail" and 2 gives "2
// e-mails".
QString MailInboxPage::countText(qint64 total)
{
    return QString::number(total) + QStringLiteral(" e-mail") + (total >= 2 ? QStringLiteral("s") : QString());
}

void MailInboxPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // The split follows the window's width, not the pane's.
    _windowWatch->follow();
    // The width is settled before the loads start, so that the first list and pane are already
    // built for the right layout.
    _applyWidth();
    // A page can be shown many times, for instance after another page covered it; the loads start
    // on the first show alone.
    if (!_started) {
        _started = true;
        _start();
    }
}

// Decides between split and single column. A window of 900 is wide and one of 899 is not; the
// widths are set on each call, while the pane is redrawn only when the answer changes.
void MailInboxPage::_applyWidth()
{
    const bool wide = window()->width() >= kSplitWidth;
    const bool changed = wide != _wide;
    _wide = wide;
    if (_wide)
        _column->setFixedWidth(kColumnWidth);
    else {
        // A fixed width sets both the minimum and the maximum, so both must be released for the
        // column to fill a narrow window.
        _column->setMinimumWidth(0);
        _column->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    _divider->setVisible(_wide);
    _pane->setVisible(_wide);
    if (changed && !_wide && !_selectedUid.isEmpty()) {
        // The pane goes: so does its selection.
        _selectedUid.clear();
        _drawPane();
        _refreshSelection();
    } else if (changed) {
        // Turning wide fills the pane, with the invitation to choose when nothing is selected.
        // Turning narrow with no selection empties it.
        _drawPane();
    }
}

// The two tasks run side by side and either may finish first, so each redraws what depends on its
// own result and copes with the other's not being there.
void MailInboxPage::_start()
{
    launch(this, _loadRights());
    launch(this, _loadMailboxes());
}

// Rights that can't be read leave the defaults in place and raise no message; the mailboxes and
// their list still work.
QCoro::Task<void> MailInboxPage::_loadRights()
{
    const AccessService access = _access;
    try {
        const UserAccess loaded = co_await guarded(this, access.load());
        _rights = MailRights::from(loaded);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return; // the empty rights stay
    }
    _drawFab();
    // An open view holds its own copy of the rights, taken when it was made, so late rights have
    // to be handed to it.
    if (_view)
        _view->setRights(_rights);
    // The card for an empty mailbox list words its advice by the manage right, so it is drawn
    // again now that the right is known.
    if (_mailboxes && _mailboxes->isEmpty())
        _drawBody();
}

// Also the retry of the error card. Error and list are reset first, which makes _drawBody show
// progress while the request runs.
QCoro::Task<void> MailInboxPage::_loadMailboxes()
{
    _loadError.reset();
    _mailboxes.reset();
    _drawBody();
    const MailService service = _service;
    QList<Json> list;
    try {
        list = co_await guarded(this, service.mailboxes());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _loadError = settingsError(failure);
        _drawBody();
        co_return;
    }
    // A retry keeps the current mailbox if the new list still has its id, taking the fresh entry;
    // otherwise the first mailbox is chosen. An empty list leaves no mailbox at all, and
    // _restartList and _loadFolders then have nothing to do.
    const QString previous = _mailbox ? json::textOf(json::at(*_mailbox, "id")) : QString();
    _mailbox.reset();
    for (const Json& mailbox : list)
        if (!previous.isEmpty() && json::textOf(json::at(mailbox, "id")) == previous)
            _mailbox = mailbox;
    if (!_mailbox && !list.isEmpty())
        _mailbox = list.first();
    _mailboxes = std::move(list);
    _drawBody();
    // After _drawBody, so the new list is built into an _inbox that is already on show. The list
    // doesn't wait for the folders.
    if (_mailbox)
        _restartList();
    launch(this, _loadFolders());
}

QCoro::Task<void> MailInboxPage::_loadFolders()
{
    if (!_mailbox)
        co_return;
    // Counted before the wait, so each call outdates the ones still under way: if request 2 starts
    // while 1 is pending, 1 finds 2 in _folderRequests and is dropped.
    const int request = ++_folderRequests;
    const Json mailbox = *_mailbox;
    const MailService service = _service;
    QList<Json> folders;
    try {
        folders = co_await guarded(this, service.folders(json::at(mailbox, "id")));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // Without folders the chooser still offers the current one, because _drawChoosers puts
        // _folder in by itself.
        folders.clear();
    }
    // An answer for a mailbox that is no longer the current one, or one
    // that a newer request replaced, is dropped.
    if (request != _folderRequests || !_mailbox || json::textOf(json::at(*_mailbox, "id")) != json::textOf(json::at(mailbox, "id")))
        co_return;
    _folders = std::move(folders);
    _drawChoosers();
}

// Shows one of four states, tested in this order: load error, still loading, no mailbox, inbox.
// The stack is emptied first and holds exactly one page afterwards.
void MailInboxPage::_drawBody()
{
    while (_states->count() > 0) {
        QWidget* page = _states->widget(0);
        _states->removeWidget(page);
        // The status pages are made for each draw and thrown away; _inbox is only taken out, since
        // it carries the search field, the choosers and the list. Deletion is deferred because the
        // retry button of the error card can be what led here.
        if (page != _inbox) {
            page->hide();
            page->deleteLater();
        }
    }
    setSubtitle(_mailbox ? json::text(*_mailbox, "email") : QString());
    _drawFab();
    if (_loadError) {
        _states->addWidget((new ErrorView(ErrorView::Form::card, *_loadError, [this] { launch(this, _loadMailboxes()); },
                                          QStringLiteral("Boîtes mail indisponibles"), QStringLiteral("error_outline")))
                               ->withKeys(QStringLiteral("mail-inbox-error")));
    } else if (!_mailboxes) {
        _states->addWidget(inboxProgress());
    } else if (_mailboxes->isEmpty()) {
        auto* card = new TiskrelMessageCard(QStringLiteral("mail"), QStringLiteral("Aucune boîte mail"),
                                            _rights.manage ? QStringLiteral("Ajoutez une boîte dans Communication › Paramètres › Boîtes mail.")
                                                           : QStringLiteral("Demandez à un responsable de vous inscrire à une boîte."));
        card->setObjectName(QStringLiteral("mail-inbox-empty"));
        _states->addWidget(card);
    } else {
        _states->addWidget(_inbox);
        _drawChoosers();
        _drawPane();
    }
    _states->setCurrentIndex(0);
}

// Run whenever the mailbox or the rights may have changed. Writing needs both a current mailbox
// and the send right; without them the button goes and the pane gets its full height back.
void MailInboxPage::_drawFab()
{
    if (!_mailbox || !_rights.send) {
        setFloatingActionButton(nullptr);
        _paneLayout->setContentsMargins(0, 0, 0, 0);
        return;
    }
    auto* write = new QPushButton(QStringLiteral("Nouvel e-mail"));
    write->setObjectName(QStringLiteral("mail-new"));
    TiskrelTheme::setVariant(write, QStringLiteral("filled"));
    tiskrelSetButtonIcon(write, QStringLiteral("edit"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(write, &QPushButton::clicked, this, [this] { launch(this, _compose()); });
    // The room kept below is the button's height plus 16 above and 16 under it: a button 40 high
    // keeps 72.
    setFloatingActionButton(write);
    // The button floats at the page's bottom right, over the message pane:
    // the pane ends above it, so that it never covers the message.
    const int below = write->sizeHint().expandedTo(write->minimumSize()).height() + 2 * 16;
    _paneLayout->setContentsMargins(0, 0, 0, below);
}

// Refills both choosers from the fields, so _mailbox and _folder must be set before the call.
void MailInboxPage::_drawChoosers()
{
    if (!_mailboxes)
        return;
    _mailboxChooser->clear();
    for (const Json& mailbox : *_mailboxes)
        _mailboxChooser->addItem(json::text(mailbox, "label"), json::textOf(json::at(mailbox, "id")));
    if (_mailbox)
        _mailboxChooser->setCurrentIndex(_mailboxChooser->findData(json::textOf(json::at(*_mailbox, "id"))));
    // With a single mailbox there is nothing to choose, so the chooser is hidden.
    _mailboxChooser->setVisible(_mailboxes->size() > 1);

    _folderChooser->clear();
    // The current folder goes first, which makes index 0 the right selection even while the
    // folders are unknown or don't contain it. With "Sent" current and INBOX and Sent loaded, the
    // entries are Sent, INBOX; the second Sent is skipped.
    QStringList paths{_folder};
    for (const Json& folder : _folders) {
        const QString path = json::textOf(json::at(folder, "path"));
        if (!paths.contains(path))
            paths << path;
    }
    for (const QString& path : paths)
        _folderChooser->addItem(mailFolderName(path, _folders), path);
    _folderChooser->setCurrentIndex(0);
}

// Replaces the list by a new one that starts at its first page. Before a mailbox is known it does
// nothing, so a search typed early is merely kept in _search.
void MailInboxPage::_restartList()
{
    if (!_mailbox)
        return;
    // Each list carries its own number as a property, which tells a replaced list from the one
    // before it.
    ++_listGeneration;
    if (_list) {
        _columnLayout->removeWidget(_list);
        _list->hide();
        _list->deleteLater();
    }
    // The filters are copied and captured by value: later pages of this list ask with the same
    // mailbox, folder and search as its first page, even if the fields have changed since.
    const Json mailbox = json::at(*_mailbox, "id");
    const QString folder = _folder;
    const QString search = _search;
    const bool unread = _unreadOnly;
    // An empty result reads differently when a search or the unread filter may be the cause. A
    // search of blanks alone doesn't count as one here.
    const QString empty = (!search.trimmed().isEmpty() || unread) ? QStringLiteral("Aucun e-mail ne correspond")
                                                                   : QStringLiteral("Aucun e-mail dans ce dossier");
    _list = new PagedList([this, mailbox, folder, search, unread](int page) { return _loadPage(page, mailbox, folder, search, unread); },
                          [this](const Json& row, QWidget* parent) -> QWidget* {
                              const Json summary = row;
                              const QString uid = json::textOf(json::at(row, "uid"));
                              return new MailTile(row, [this, summary] { _open(summary); }, _wide && uid == _selectedUid, parent);
                          },
                          empty, &MailInboxPage::countText, 4);
    _list->setObjectName(QStringLiteral("mail-list"));
    _list->setProperty("generation", _listGeneration);
    _columnLayout->addWidget(_list, 1);
}

void MailInboxPage::reloadList() { _restartList(); }

// The arguments are taken by value because a coroutine can outlive the call that started it;
// references could dangle after the first wait.
QCoro::Task<PagedResult> MailInboxPage::_loadPage(int page, Json mailbox, QString folder, QString search, bool unread)
{
    const MailService service = _service;
    const Json answer = co_await service.messages(mailbox, Json(folder.toStdString()), page, search, unread);
    co_return PagedResult::fromResponse(answer);
}

// Needs a current mailbox, which it dereferences. The view gets copies of the folders and rights
// known at this moment; onClose is what differs between pane and page.
MailMessageView* MailInboxPage::_newView(const QString& uid, std::function<void()> onClose)
{
    return new MailMessageView({.service = _service,
                                .mailbox = *_mailbox,
                                .folder = _folder,
                                .folders = _folders,
                                .uid = uid,
                                .rights = _rights,
                                .onChanged = [this] { reloadList(); },
                                .onClose = std::move(onClose)});
}

// Rebuilds the pane from _wide, _mailbox and _selectedUid. On a narrow window or without a mailbox
// it is just left empty.
void MailInboxPage::_drawPane()
{
    // Hidden at once and deleted later, since the view's own onClose can be the caller and its
    // code is then still running.
    if (_view) {
        _paneLayout->removeWidget(_view);
        _view->hide();
        _view->deleteLater();
        _view = nullptr;
    }
    // Clears what is left, such as the invitation card. An item taken from a layout belongs to the
    // caller and has to be deleted apart from its widget.
    while (QLayoutItem* item = _paneLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!_wide || !_mailbox)
        return;
    if (_selectedUid.isEmpty()) {
        auto* card = new TiskrelMessageCard(QStringLiteral("mail"), QStringLiteral("Choisissez un e-mail"), QString());
        card->setObjectName(QStringLiteral("mail-pane-empty"));
        _paneLayout->addWidget(card);
        return;
    }
    // When the view closes, for example after a move, the selection goes first, so that _drawPane
    // shows the invitation and the new list has no tinted row.
    _view = _newView(_selectedUid, [this] {
        _selectedUid.clear();
        _drawPane();
        reloadList();
    });
    _paneLayout->addWidget(_view);
}

// Tints the rows in place, without loading the list again. Rows that aren't built as a MailTile
// are passed over.
void MailInboxPage::_refreshSelection()
{
    if (!_list)
        return;
    for (int row = 0; row < _list->model()->rowCount(); ++row)
        if (auto* tile = qobject_cast<MailTile*>(_list->view()->rowWidget(row)))
            tile->setSelected(_wide && tile->uid() == _selectedUid);
}

// A wide window keeps the list and changes the pane; a narrow one gets a page of its own and
// leaves _selectedUid untouched, so no row is tinted on return.
void MailInboxPage::_open(const Json& summary)
{
    const QString uid = json::textOf(json::at(summary, "uid"));
    if (_wide) {
        _selectedUid = uid;
        _drawPane();
        _refreshSelection();
        return;
    }
    launch(this, _openNarrow(uid, json::text(summary, "subject")));
}

QCoro::Task<void> MailInboxPage::_openNarrow(QString uid, QString subject)
{
    auto* page = new TiskrelScreenScaffold(subject, nullptr);
    page->setObjectName(QStringLiteral("mail-message-page"));
    page->setIcon(QStringLiteral("mail"));
    // The view's close callback may come after the page has gone; the guarded pointer turns it
    // into nothing then.
    const QPointer<TiskrelScreenScaffold> shown(page);
    page->setBody(_newView(uid, [shown] {
        if (shown)
            closePageWithResult(shown);
    }));
    _narrowPage = page;
    (void)co_await guarded(this, pushPageForResult(this, page));
    // Reached once the page has closed: the message may have been read, flagged or moved there,
    // and the list has to show it.
    reloadList();
}

// The compose page answers true when something was sent; closing it without sending says nothing.
QCoro::Task<void> MailInboxPage::_compose()
{
    if (!_mailbox)
        co_return;
    auto* page = new MailComposePage({.service = _service, .mailbox = *_mailbox, .mode = QStringLiteral("new")});
    const QVariant result = co_await guarded(this, pushPageForResult(this, page));
    if (result.isValid() && result.toBool())
        showSnackBar(this, QStringLiteral("E-mail envoyé."));
}

// An empty path falls back to INBOX. Search and unread filter stay in force in the new folder.
void MailInboxPage::_chooseFolder(const QString& path)
{
    _folder = path.isEmpty() ? QStringLiteral("INBOX") : path;
    // A uid is looked up together with its folder, so a selection carried over could point at a
    // different message.
    _selectedUid.clear();
    _drawChoosers();
    _drawPane();
    _restartList();
}

// An id that isn't in the list leaves the mailbox as it was.
void MailInboxPage::_chooseMailbox(const QString& id)
{
    if (!_mailboxes)
        return;
    for (const Json& mailbox : *_mailboxes)
        if (json::textOf(json::at(mailbox, "id")) == id)
            _mailbox = mailbox;
    // A folder path belongs to one mailbox, so the new one starts at INBOX, which needs no folder
    // list.
    _folder = QStringLiteral("INBOX");
    _selectedUid.clear();
    // _mailbox is set here: the chooser has entries only when mailboxes were loaded, and
    // _loadMailboxes then picked one.
    setSubtitle(json::text(*_mailbox, "email"));
    _drawChoosers();
    _drawPane();
    _restartList();
    launch(this, _loadFolders());
}
