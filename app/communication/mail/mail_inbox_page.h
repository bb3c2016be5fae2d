#pragma once

#include "communication/communication_list_elements.h"
#include "communication/mail/mail_message_view.h"
#include "communication/services/mail_service.h"
#include "core/session/access_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PagedList;
class QComboBox;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class TiskrelChoiceChip;
struct PagedResult;

// The pause after the last keystroke before the inbox searches.
inline Tunable kMailSearchDelay{std::chrono::milliseconds(450)};

// One conversation of the inbox list: avatar, sender, size of the thread,
// date, subject and the flag / attachment / answered marks; tinted when it
// is the message open beside the list.
class MailTile : public CommunicationTile {
    Q_OBJECT
public:
    MailTile(const Json& summary, std::function<void()> onTap, bool selected, QWidget* parent = nullptr);

    bool isUnread() const { return _unread; }
    QString uid() const { return _uid; }

private:
    QString _uid;
    bool _unread = false;
};

// The shared mailboxes: mailbox and folder choosers, a search, the "Non
// lus" filter and the paged list of conversations; the open message beside
// the list on a window at least 900 wide, as a page of its own below that.
class MailInboxPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit MailInboxPage(QWidget* parent = nullptr);
    // Tests hand in services over their own clients.
    MailInboxPage(MailService service, AccessService access, QWidget* parent = nullptr);
    ~MailInboxPage() override;

    static QString _sender(const Json& from);
    static QString _shortDate(const Json& date);
    static QString countText(qint64 total);
    static constexpr int kSplitWidth = 900;
    static constexpr int kColumnWidth = 360;

    bool isWide() const { return _wide; }
    QString selectedUid() const { return _selectedUid; }
    QString currentFolder() const { return _folder; }
    std::optional<Json> currentMailbox() const { return _mailbox; }
    const QList<Json>& folders() const { return _folders; }
    const MailRights& rights() const { return _rights; }
    PagedList* list() const { return _list; }
    MailMessageView* openView() const { return _view; }

    // Starts the list again from page 1, the selection kept.
    void reloadList();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _start();
    QCoro::Task<void> _loadRights();
    QCoro::Task<void> _loadMailboxes();
    QCoro::Task<void> _loadFolders();
    QCoro::Task<PagedResult> _loadPage(int page, Json mailbox, QString folder, QString search, bool unread);
    QCoro::Task<void> _openNarrow(QString uid, QString subject);
    QCoro::Task<void> _compose();
    void _drawBody();
    void _drawChoosers();
    void _drawPane();
    void _drawFab();
    void _restartList();
    void _open(const Json& summary);
    void _chooseFolder(const QString& path);
    void _chooseMailbox(const QString& id);
    void _applyWidth();
    void _refreshSelection();
    MailMessageView* _newView(const QString& uid, std::function<void()> onClose);

    MailService _service;
    AccessService _access;
    MailRights _rights;
    std::optional<QList<Json>> _mailboxes;
    std::optional<QString> _loadError;
    std::optional<Json> _mailbox;
    QList<Json> _folders;
    QString _folder = QStringLiteral("INBOX");
    bool _unreadOnly = false;
    QString _search;
    QString _selectedUid;
    bool _wide = false;
    bool _started = false;
    int _folderRequests = 0;
    int _listGeneration = 0;
    CommunicationWindowWatch* _windowWatch;
    QPointer<QWidget> _narrowPage;

    QTimer _searchTimer;
    QStackedLayout* _states = nullptr;
    QWidget* _stateHolder = nullptr;
    QWidget* _inbox = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _columnLayout = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _pane = nullptr;
    QVBoxLayout* _paneLayout = nullptr;
    QComboBox* _mailboxChooser = nullptr;
    QComboBox* _folderChooser = nullptr;
    QLineEdit* _searchField = nullptr;
    TiskrelChoiceChip* _unreadChip = nullptr;
    PagedList* _list = nullptr;
    QPointer<MailMessageView> _view;
};
