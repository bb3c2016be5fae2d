#pragma once

#include "communication/communication_list_elements.h"
#include "communication/discussions/discussion_create_dialog.h"
#include "communication/discussions/discussion_thread_page.h"
#include "communication/services/discussions_service.h"
#include "core/session/access_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>


class PagedList;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TiskrelChoiceChip;
class TiskrelContentSlot;
struct PagedResult;

// The pause after the last keystroke before the list searches.
inline Tunable kDiscussionSearchDelay{std::chrono::milliseconds(350)};

// One row of the discussions list. What it shows is worked out from the
// discussion object and the locally-read flag by describe().
class DiscussionTile : public CommunicationTile {
    Q_OBJECT
public:
    struct Look {
        QString title;
        qint64 unread = 0;
        QString status;
        QString subject;
        QString when;
        QString preview;
        bool readOnly = false; // "lecture"
        QStringList tags;      // the third line, empty for none
    };
    static Look describe(const Json& discussion, bool locallyRead);

    DiscussionTile(const Json& discussion, std::function<void()> onTap, bool locallyRead, bool selected, QWidget* parent = nullptr);

    QString discussionId() const { return _id; }
    const Look& look() const { return _look; }

private:
    QString _id;
    Look _look;
};

// The discussions the user may see: a search, the quick filters with their
// counters, the status, and the paged list; the open discussion beside the
// list on a window at least 900 wide, pushed as a page of its own below.
class DiscussionsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit DiscussionsPage(QWidget* parent = nullptr);
    // Tests hand in the rights service the thread pages use.
    DiscussionsPage(DiscussionsService service, std::optional<AccessService> access, QWidget* parent = nullptr);
    ~DiscussionsPage() override;

    struct _Selected {
        QString id;
        QString title;
    };

    bool _isWide() const;
    const std::optional<_Selected>& selection() const { return _selection; }
    const QSet<QString>& locallyRead() const { return _locallyRead; }
    const Json& badges() const { return _badges; }
    int generation() const { return _generation; }
    PagedList* list() const { return _list; }
    DiscussionThreadPage* paneThread() const { return _thread; }
    QString status() const { return _status; }

    static QString chipText(const QString& label, const Json& counter);
    static QString totalText(qint64 total);
    // The status drop-down's entries, in order.
    static const QList<QPair<QString, QString>>& statuses();

    void _reload();
    void _open(const Json& discussion);
    QCoro::Task<void> _create();
    QCoro::Task<DiscussionPeople> _pickParticipants(DiscussionPeople people);
    QCoro::Task<std::optional<Json>> _pickSubject(QString type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _loadBadges();
    QCoro::Task<PagedResult> _loadPage(int page, QString search, QString status, bool mine, bool unread, bool mentions);
    QCoro::Task<void> _openNarrow(QString id, QString title);
    void _onSearch();
    void _drawChips();
    void _drawList();
    void _drawPane();
    // What the pane shows for the selection (null while narrow).
    QWidget* _paneContent();
    void _applyWidth();
    void _refreshTiles();

    DiscussionsService _service;
    std::optional<AccessService> _access;
    QString _status = QStringLiteral("open");
    bool _mine = false;
    bool _unread = false;
    bool _mentions = false;
    int _generation = 0;
    Json _badges = Json::object();
    std::optional<_Selected> _selection;
    QSet<QString> _locallyRead;
    bool _wide = false;
    bool _widthApplied = false;
    bool _closed = false;
    CommunicationWindowWatch* _windowWatch;

    QTimer _searchTimer;
    QWidget* _column = nullptr;
    QVBoxLayout* _columnLayout = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _pane = nullptr;
    QVBoxLayout* _paneLayout = nullptr;
    QLineEdit* _searchField = nullptr;
    TiskrelChoiceChip* _unreadChip = nullptr;
    TiskrelChoiceChip* _mentionsChip = nullptr;
    TiskrelChoiceChip* _mineChip = nullptr;
    QComboBox* _statusChooser = nullptr;
    PagedList* _list = nullptr;
    QPushButton* _fab = nullptr;
    TiskrelContentSlot* _paneSlot = nullptr;
    QPointer<DiscussionThreadPage> _thread;
    QPointer<QWidget> _empty;
};
