#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// One channel of the composer, in display order.
struct ComposerChannel {
    QString value;
    QString label;
    bool notification = false;
    QString icon;
};
const QList<ComposerChannel>& composerChannels();
QString composerChannelLabel(const QString& channel);
bool isNotificationChannel(const QString& channel);
// The recipient type a notification channel needs; "" on a message channel.
QString requiredRecipientType(const QString& channel);

// The recipient types (value, label), in chip order.
const QList<QPair<QString, QString>>& recipientTypes();

// Who receives the message: a directory entry, or the free contact on "other".
struct ComposerRecipient {
    QString type = QStringLiteral("client");
    std::optional<Json> selected;
    QString freeName;
    QString freeAddress;
};
QString recipientName(const ComposerRecipient& recipient);
// The address the engine sends to: the entry's "id" on a notification
// channel, its "email" on e-mail, its "phone" on SMS and WhatsApp.
QString recipientContact(const ComposerRecipient& recipient, const QString& channel);
// "email · phone · detail", empty parts left out.
QString recipientDetails(const Json& entry);

struct ComposerAttachment {
    QString name;
    QString mime;
    QByteArray content;
};
// "512 o", "1,5 Ko", "10,0 Mo": the kit's figures, a no-break space before the unit.
QString readableSize(qint64 bytes);
// The attachments button: "Pièces jointes", "1 pièce jointe", "2 pièces jointes".
QString attachmentsButtonText(int count);

inline constexpr qint64 kAttachmentMaxBytes = 10 * 1024 * 1024;
inline constexpr int kMaxAttachments = 5;
inline constexpr int kMaxReplyChoices = 8;

// The attachments once picked files are added, and the texts of the snack
// bars to show.
struct ComposerPick {
    QList<ComposerAttachment> attachments;
    QStringList notices;
};
// The picked files added to current in order, read away from the UI thread:
// at most five, none above 10 MiB (its size is checked before anything is
// read), none twice (same name and length). A picture is sent upright,
// bounded and bare, under its name with the suffix of what it now is.
QCoro::Task<ComposerPick> addAttachments(QList<ComposerAttachment> current, QStringList paths);

// Everything the send body is made of.
struct ComposerDraft {
    ComposerRecipient recipient;
    QString channel = QStringLiteral("email");
    QString methodId;
    QString subject;
    QString body;
    QString whatsappParameters;
    QString locale = QStringLiteral("fr");
    QString replyMode = QStringLiteral("none");
    QStringList replyChoices;
    QList<ComposerAttachment> attachments;
    QString idempotencyKey;
};

// The first check that fails, as its banner text; "" when the draft can go.
QString composerCheck(const ComposerDraft& draft);
// The send body as JSON text, its sixteen keys in order. The attachments'
// base64 is written straight into the text: the body is built once.
QByteArray composerBody(const ComposerDraft& draft);
// The success text of a message send: its status as the engine's label,
// starting in lower case inside the sentence ("en attente" without one).
QString composerQueuedText(const Json& answer);
// "manual-" and the microseconds since the epoch, never twice the same.
QString newComposerKey();
