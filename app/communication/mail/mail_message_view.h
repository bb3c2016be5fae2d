#pragma once

#include "communication/services/mail_service.h"
#include "core/session/user_access.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SafeHtmlView;

// The mailbox rights of the signed-in user ("gestion.messages.mail." + word).
// Until they are loaded, and when they cannot be, every right is granted.
struct MailRights {
    bool manage = true;
    bool send = true;
    bool organize = true;
    bool view = true;
    bool link = true;

    static MailRights from(const UserAccess& access);
};

// One picture attached to a message: a 140 by 105 tile, fetched once when
// first shown and decoded at that size under a byte and pixel cap; a broken
// picture when it cannot be. A tap on a loaded one opens it whole.
class MailAttachmentThumbnail : public QFrame {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QByteArray>()>;
    MailAttachmentThumbnail(QString name, Loader loader, QWidget* parent = nullptr);

    enum class State { waiting, loaded, broken };
    State state() const { return _state; }
    const QImage& picture() const { return _picture; }

    static constexpr int kWidth = 140;
    static constexpr int kHeight = 105;
    static constexpr qint64 kMaxBytes = 25 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 40'000'000;

    // bytes decoded to fill width by height, cropped in the middle; null
    // when over the caps or unreadable.
    static QImage decodeFilled(const QByteArray& bytes, QSize size);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _open();

    QString _name;
    Loader _loader;
    State _state = State::waiting;
    bool _started = false;
    QByteArray _bytes;
    QImage _picture;
};

// One e-mail of a shared mailbox: its header, reply / reply to all /
// forward, the organising actions, its conversation, attachments and body
// (received HTML through SafeHtmlView). Loads when first shown; answers of
// a load that another one replaced (a conversation line opened meanwhile)
// are dropped, so what is shown and what the actions act on stay the same.
class MailMessageView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        MailService service;
        Json mailbox;
        QString folder;
        QList<Json> folders;
        QString uid;
        MailRights rights;
        std::function<void()> onChanged;
        std::function<void()> onClose;
    };
    explicit MailMessageView(Inputs inputs, QWidget* parent = nullptr);

    // Rights that arrived late show or hide the buttons at once.
    void setRights(MailRights rights);

    QString shownUid() const { return _uid; }
    QString shownFolder() const { return _folder; }
    const std::optional<Json>& message() const { return _message; }
    const QList<Json>& conversation() const { return _conversation; }
    // While one of the message's actions runs (its press).
    bool isBusy() const;
    bool isLoading() const { return _loading; }
    // The record links of the shown message, the failure of their last load
    // and the backend's suggestions not linked yet.
    const QList<Json>& links() const { return _links; }
    const std::optional<QString>& linksError() const { return _linksError; }
    const QList<Json>& suggestions() const { return _suggestions; }

    // Reads the shown message again (with its conversation).
    void reload();
    // Opens a line of the conversation.
    void openConversationEntry(const Json& entry);

    static bool isImage(const Json& attachment);
    static bool isPdf(const Json& attachment);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _loadConversation(int generation);
    QCoro::Task<void> _markRead(int generation);
    QCoro::Task<void> _organize(WriteHandle write, QString action, QString target);
    QCoro::Task<void> _reply(QString mode);
    QCoro::Task<void> _download(Json attachment);
    void _openPdf(const Json& attachment);
    // Wires a control to the message's one press.
    void _wire(QAbstractButton* control, PressHandler run, AfterUnknown unknown);
    AfterUnknown _readAgain();
    AfterUnknown _readLinksAgain();
    QCoro::Task<void> _loadLinks();
    QCoro::Task<void> _loadSuggestions();
    QCoro::Task<void> _linkSuggestion(WriteHandle write, Json suggestion);
    QCoro::Task<void> _linkPicked(WriteHandle write);
    QCoro::Task<void> _unlink(WriteHandle write, QString link, QString target);
    QCoro::Task<void> _linked(QString text, bool reloadFirst);
    void _drawLinks();
    QWidget* _suggestionsBanner();
    QWidget* _linksBanner();
    bool _shows(const QString& uid, const QString& folder) const { return _uid == uid && _folder == folder; }
    void _draw();
    void _drawActions();
    void _drawConversation();
    QWidget* _actionRow();
    QWidget* _conversationCard();
    QWidget* _attachmentsBlock();
    MailAttachmentThumbnail::Loader _inlineLoader(const Json& attachment) const;
    Json _mailboxId() const;

    Inputs _in;
    QString _uid;
    QString _folder;
    std::optional<Json> _message;
    std::optional<QString> _loadError;
    QList<Json> _conversation;
    QList<Json> _links;
    std::optional<QString> _linksError;
    QList<Json> _suggestions;
    bool _loading = false;
    bool _started = false;
    int _generation = 0;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    QWidget* _actionsSlot = nullptr;
    QWidget* _conversationSlot = nullptr;
    QWidget* _linksSlot = nullptr;
};
