#pragma once

#include "communication/services/mail_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTextEdit;
class QToolButton;

// What the opener gives the compose page, fixed for its life.
struct MailComposeInputs {
    MailService service;
    Json mailbox;                    // "id", "label", "email"
    QString mode;                    // "new", "reply", "reply_all", "forward"
    std::optional<QString> uid = {}; // the answered or forwarded message
    QString folder = QStringLiteral("INBOX");
    std::optional<QString> linkType = {};
    std::optional<QString> linkId = {};
    std::optional<QString> linkLabel = {};
    std::optional<QString> initialTo = {};
};

// Writes an e-mail from a shared mailbox. The page never builds the e-mail:
// it sends a draft to the mailbox's preview, shows the server's answer in a
// confirmation sheet, and only once "Envoyer" is chosen sends the same draft
// with the files picked here. Opened for a record, it then links the sent
// copy to it. Closes with true (sent, and linked when asked), false (sent,
// the link failed: the snack bar said why), or nothing when left unsent.
class MailComposePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit MailComposePage(MailComposeInputs inputs, QWidget* parent = nullptr);

    // The draft sent to the preview and then, unchanged, to the send.
    Json _draft() const;
    const QList<OutgoingAttachment>& attachments() const { return _attachments; }
    QString errorText() const { return _error; }
    bool isLoading() const { return _loading; }
    // While the preview, its confirmation or the send runs.
    bool isSending() const;

    static QStringList _emails(const QString& text);
    static QString _size(qint64 bytes);
    static QString titleFor(const QString& mode);

    static constexpr int kMaxFiles = 10;
    static constexpr qint64 kMaxTotalBytes = 15 * 1048576;
    // A forward is previewed for this recipient, which never resolves.
    static constexpr const char* kForwardPlaceholder = "destinataire@exemple.invalid";

private:
    QCoro::Task<void> _loadDefaults();
    QCoro::Task<void> _pickFiles();
    QCoro::Task<void> _check(WriteHandle write);
    void _redraw();
    void _redrawAttachments();
    void _fitMessage();

    MailComposeInputs _in;
    QList<OutgoingAttachment> _attachments;
    bool _loading = false;
    // While picked files are read, the attachments change by no other hand.
    bool _picking = false;
    bool _includeSignature = true;
    bool _shownOnce = false;
    QString _error;

    QStackedLayout* _stack = nullptr;
    QLabel* _errorLabel = nullptr;
    QLineEdit* _to = nullptr;
    QLineEdit* _cc = nullptr;
    QLineEdit* _bcc = nullptr;
    QLineEdit* _subject = nullptr;
    QTextEdit* _message = nullptr;
    QToolButton* _copiesToggle = nullptr;
    QWidget* _copies = nullptr;
    QWidget* _attachmentBox = nullptr;
    QCheckBox* _signature = nullptr;
    QPushButton* _checkButton = nullptr;
};

// The confirmation sheet of a preview answer: true only for "Envoyer".
QCoro::Task<bool> confirmMailPreview(QWidget* context, Json mailbox, Json preview, QStringList pickedNames);

// Sends draft with attachments and, when both are given, links the sent
// copy to the record; gives the warning to show ("" when all went well).
// Holds its own share of the service and nothing of a page: it runs to its
// end even when the page that started it is gone.
QCoro::Task<QString> sendMailAndLink(MailService service, WriteHandle write, Json mailbox, Json draft, QList<OutgoingAttachment> attachments,
                                     std::optional<QString> linkType, std::optional<QString> linkId);
