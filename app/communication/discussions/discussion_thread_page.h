#pragma once

#include "communication/communication_list_elements.h"
#include "communication/services/discussions_service.h"
#include "core/session/access_service.h"
#include "core/session/user_access.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DiscussionComposer;
class DiscussionDetailsPanel;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QHBoxLayout;
class QVariantAnimation;

// How often an open thread asks for its discussion again.
inline Tunable kDiscussionPollInterval{std::chrono::seconds(10)};
// How long the list takes to slide to a new message.
inline Tunable kDiscussionScrollDuration{std::chrono::milliseconds(220)};
// What one attached file may weigh: measured before it is read, and a
// picture, made upright, bounded and bare, within it too.
inline constexpr qint64 kDiscussionFileMaxBytes = 10 * 1024 * 1024;

// One discussion: its messages with a separator before each new day, the
// composer (or the bar of a discussion that is not open), the actions and
// the details. Polls every kDiscussionPollInterval; a tick waits out a poll
// or a load still running, and only the answer of the latest request is
// applied, so an older answer never replaces a newer one.
class DiscussionThreadPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    struct Inputs {
        QString discussionId;
        QString title;
        DiscussionsService service;
        bool embedded = false;
        std::function<void()> onChanged;
        std::function<void()> onDeleted;
        // Tests hand in their own rights service.
        std::optional<AccessService> access;
    };
    explicit DiscussionThreadPage(Inputs inputs, QWidget* parent = nullptr);
    ~DiscussionThreadPage() override;

    QString discussionId() const { return _in.discussionId; }
    bool isEmbedded() const { return _in.embedded; }
    const std::optional<Json>& data() const { return _data; }
    const std::optional<QString>& error() const { return _error; }
    bool isLoading() const { return _loading; }
    bool isSending() const;
    bool isPolling() const { return _polling; }
    bool internalNote() const { return _internalNote; }
    bool showsDetails() const { return _showDetails; }
    const QStringList& files() const { return _files; }
    const QList<Json>& externals() const { return _externals; }
    const QList<Json>& journal() const { return _journal; }
    bool accessLoaded() const { return _accessLoaded; }
    bool sideLoaded() const { return _sideLoaded; }
    QPlainTextEdit* field() const { return _field; }
    QScrollArea* scroll() const { return _scroll; }
    // How many times the thread was drawn again (the rows rebuilt).
    int redrawCount() const { return _redraws; }
    int pollCount() const { return _polls; }
    // Ticks of the poll timer, run or skipped.
    int tickCount() const { return _ticks; }
    bool _can(const QString& right) const;
    bool isWide() const;

    // The menu's entries as (value, label), in order, for the current rights and status.
    QList<QPair<QString, QString>> menuEntries() const;
    // Runs a menu entry's value: a change of the status or the deletion as
    // a press of the page's status action.
    void choose(const QString& value);
    // True while a change of the status or the deletion runs.
    bool isStatusWriteRunning() const;
    void _toggleDetails(bool wide);

    static bool _isMine(const Json& message);
    static std::optional<QString> _lastMessageId(const Json& answer);
    // The day labels placed before messages, by message index.
    static QList<QPair<int, QString>> daySeparators(const QList<Json>& messages);

    QCoro::Task<void> _load();
    QCoro::Task<void> _refresh();
    void _pressSend();
    QCoro::Task<void> _send(WriteHandle write, QString text);
    void _clearReply();
    QCoro::Task<void> _lookUpReply(QString text);

    static constexpr int kSplitWidth = 900;
    static constexpr int kSidePanelWidth = 300;
    static constexpr int kBottomSlack = 140;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _loadAccess();
    QCoro::Task<void> _loadSide();
    QCoro::Task<void> _pickAttachments();
    // Awaits a change; its failure is told in a snack bar, false then.
    void _tellChanged();
    // The side, then the thread.
    QCoro::Task<void> _reloadAll();
    // The status action: its write and what follows an unknown outcome.
    PressHandler _statusWrite(const QString& value);
    PressOptions _statusPress(const QString& value);
    QCoro::Task<void> _transition(WriteHandle write, QString action);
    QCoro::Task<void> _reloadAfterChange();
    QCoro::Task<void> _delete(WriteHandle write);
    QCoro::Task<void> _lookUpDeletion();
    // The discussion is deleted: the list is told, a pushed page closes.
    void _gone();
    static constexpr const char* kStatusAction = "discussion-status";
    static constexpr const char* kSendAction = "discussion-send";
    QCoro::Task<void> _pdf(QString title);
    QCoro::Task<void> _invite(WriteHandle write, QString email, QString name);
    QCoro::Task<void> _revoke(WriteHandle write, QString externalId);
    QCoro::Task<void> _detailsSheet();
    DiscussionDetailsPanel* _details(std::function<void()> onClose);
    QList<Json> _messages() const;
    Json _discussion() const;
    QString _shownTitle() const;
    QList<QWidget*> _actionControls();
    void _redraw();
    void _drawHeader();
    void _drawBody();
    void _drawSide();
    // Draws the header and the side again when the window crossed the split width.
    void _followWidth();
    void _settleRows();
    void _jumpToBottom();
    void _scrollToBottom();
    bool _readerAtBottom() const;
    QCoro::Task<void> _markRead();

    Inputs _in;
    AccessService _accessService;
    UserAccess _access;
    bool _accessLoaded = false;
    bool _sideLoaded = false;
    std::optional<Json> _data;
    QList<Json> _externals;
    QList<Json> _journal;
    std::optional<QString> _error;
    bool _loading = true;
    bool _polling = false;
    int _loadsRunning = 0;
    bool _internalNote = false;
    bool _showDetails = false;
    bool _closed = false;
    bool _pendingJump = false;
    bool _started = false;
    bool _wide = false;
    QStringList _files;
    int _generation = 0;
    int _redraws = 0;
    int _polls = 0;
    int _ticks = 0;

    QTimer _timer;
    QPlainTextEdit* _field = nullptr;
    QWidget* _root = nullptr;
    QVBoxLayout* _rootLayout = nullptr;
    QWidget* _headerSlot = nullptr;
    QHBoxLayout* _split = nullptr;
    QWidget* _bodySlot = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _sideRule = nullptr;
    QScrollArea* _side = nullptr;
    QPointer<DiscussionDetailsPanel> _sidePanel;
    QScrollArea* _scroll = nullptr;
    QPointer<DiscussionComposer> _composer;
    CommunicationWindowWatch* _windowWatch;
    QPointer<QVariantAnimation> _animation;
};
