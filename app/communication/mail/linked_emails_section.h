#pragma once

#include "communication/services/mail_service.h"
#include "core/session/access_service.h"
#include "core/session/user_access.h"
#include "core/utils/async.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class LinkedEmailsSection;

// One linked e-mail of the section: a collapsible row that, the first time
// it opens, asks the section for the stored copy and shows it with its
// attachments.
class LinkedEmailTile : public QFrame {
    Q_OBJECT
public:
    LinkedEmailTile(Json email, LinkedEmailsSection* section, QWidget* parent = nullptr);

    bool isOpen() const { return _open; }
    void setOpen(bool open);
    const Json& email() const { return _email; }

    // "from" "name" trimmed, else its "email", else "Expéditeur inconnu".
    static QString senderOf(const Json& email);
    // The names (else addresses) of "to", blanks dropped, joined with ", ".
    static QString recipientsOf(const Json& email);

private:
    QCoro::Task<void> _fetch();
    void _drawBody();

    Json _email;
    QPointer<LinkedEmailsSection> _section;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    bool _open = false;
    bool _asked = false;
    std::optional<Json> _details;
    std::optional<QString> _failure;
};

// The e-mails of the shared mailboxes linked to one business record, read
// from the backend's stored copies (readable by the whole team of the
// record). Hidden, and silent, for a user who may not read them. Offers
// "Écrire" only once loaded rights allow sending and linking. Every e-mail's
// details are fetched at most once for the section's life.
class LinkedEmailsSection : public QWidget {
    Q_OBJECT
public:
    LinkedEmailsSection(QString targetType, QString targetId, QString title, bool flat, bool canCopyAttachments,
                        std::function<void()> onAttachmentCopied = {}, QWidget* parent = nullptr);

    bool hiddenByRights() const { return _hidden; }
    bool mayWrite() const { return _mayWrite; }
    bool isWriting() const { return _writing; }
    bool isCopying() const;
    bool isLoading() const { return !_emails && !_error; }
    const std::optional<QList<Json>>& emails() const { return _emails; }
    const std::optional<QString>& loadError() const { return _error; }
    bool offersCopy() const { return _targetType == u"document" && _canCopy; }

    // The request for an e-mail's details, shared by every row that shows it.
    SharedTask<Json> details(const QString& id);

    // Loads the list again (also "Réessayer").
    void reload();

    QCoro::Task<void> _download(QString id, Json attachment);
    // The copy of an attachment into the record's, as its chip's press.
    void _copy(QString id, Json attachment);
    void _wireCopy(QPushButton* chip, QString id, Json attachment);
    QCoro::Task<void> _write();

    // The name proposed to the save dialog for an attachment's server name.
    static QString savedNameOf(const QString& serverName);

private:
    QCoro::Task<void> _copyRun(WriteHandle write, QString id, Json attachment);
    PressOptions _copyPress() const;
    QCoro::Task<void> _start();
    QCoro::Task<void> _load();
    MailService _mail();
    void _drawHeader();
    void _drawList();

    const QString _targetType;
    const QString _targetId;
    const QString _title;
    const bool _flat;
    const bool _canCopy;
    const std::function<void()> _onAttachmentCopied;

    std::optional<MailService> _service;
    std::optional<AccessService> _accessService;
    UserAccess _rights;
    std::optional<QList<Json>> _emails;
    std::optional<QString> _error;
    bool _hidden = false;
    bool _mayWrite = false;
    bool _writing = false;
    int _loads = 0;
    QHash<QString, SharedTask<Json>> _details;

    QLabel* _count = nullptr;
    QPushButton* _writeButton = nullptr;
    QWidget* _listSlot = nullptr;
    QVBoxLayout* _listLayout = nullptr;
};

// Chooses the mailbox to write from among several; none when dismissed.
QCoro::Task<std::optional<Json>> chooseLinkedMailbox(QWidget* context, QList<Json> mailboxes);
