/*
 * Holds the rules of a message draft apart from any widget: which channels exist, what each needs
 * from its recipient, whether a draft can go and how it becomes JSON. Picked files enter through
 * addAttachments(); the finished draft must pass composerCheck() before composerBody(), which
 * refuses nothing and writes null for a method id it cannot parse. isNotificationChannel() is the
 * main split: a notification has no method, replies or attachments, and is addressed by id.
 * Between calls the code keeps just its constant tables and the last key made.
 */
#include "communication/communication_composer_state.h"

#include "communication/services/communication_formats.h"
#include "communication/services/communication_rules.h"
#include "core/utils/figures.h"
#include "core/utils/url_utils.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

// Built on the first call and shared afterwards, so the returned reference stays valid. The
// notification flag of each entry must agree with isNotificationChannel(), which does not read
// this table.
const QList<ComposerChannel>& composerChannels()
{
    static const QList<ComposerChannel> channels{
        {QStringLiteral("email"), QStringLiteral("E-mail"), false, QStringLiteral("mail_outline")},
        {QStringLiteral("sms"), QStringLiteral("SMS"), false, QStringLiteral("sms")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp"), false, QStringLiteral("chat")},
        {QStringLiteral("tiskrel"), QStringLiteral("TIskreL"), true, QStringLiteral("notifications_none")},
        {QStringLiteral("my_tiskrel"), QStringLiteral("My Tiskrel"), true, QStringLiteral("notifications_none")},
        {QStringLiteral("portal"), QStringLiteral("Portail client"), true, QStringLiteral("folder_shared")},
    };
    return channels;
}

// A value absent from the table comes back unchanged, so the caller has text to show even for an
// unknown channel.
QString composerChannelLabel(const QString& channel)
{
    for (const ComposerChannel& entry : composerChannels())
        if (entry.value == channel)
            return entry.label;
    return channel;
}

// The three values are spelled out here as well as in composerChannels(): a new notification
// channel has to be added in both places.
bool isNotificationChannel(const QString& channel)
{
    return channel == u"tiskrel" || channel == u"my_tiskrel" || channel == u"portal";
}

QString requiredRecipientType(const QString& channel)
{
    // Tested first because "portal" is a notification channel too, and the next test would answer
    // "collaborator" for it.
    if (channel == u"portal")
        return QStringLiteral("client");
    if (isNotificationChannel(channel))
        return QStringLiteral("collaborator");
    return {};
}

const QList<QPair<QString, QString>>& recipientTypes()
{
    static const QList<QPair<QString, QString>> types{
        {QStringLiteral("client"), QStringLiteral("Client")},
        {QStringLiteral("supplier"), QStringLiteral("Fournisseur")},
        {QStringLiteral("collaborator"), QStringLiteral("Collaborateur")},
        {QStringLiteral("other"), QStringLiteral("Autre")},
    };
    return types;
}

// On "other" a blank name falls back to the address, so the result is empty only when both are
// blank. On the other types it is empty until an entry is selected.
QString recipientName(const ComposerRecipient& recipient)
{
    if (recipient.type == u"other") {
        const QString name = recipient.freeName.trimmed();
        return name.isEmpty() ? recipient.freeAddress.trimmed() : name;
    }
    return recipient.selected ? json::text(*recipient.selected, "name") : QString();
}

// The result depends on the channel, so the same entry can have a contact on one and none on
// another: a client with an e-mail and no phone gives "" on SMS. composerCheck() relies on that
// empty text.
QString recipientContact(const ComposerRecipient& recipient, const QString& channel)
{
    if (recipient.type == u"other")
        return recipient.freeAddress.trimmed();
    if (!recipient.selected)
        return {};
    if (isNotificationChannel(channel))
        return json::text(*recipient.selected, "id");
    return json::text(*recipient.selected, channel == u"email" ? "email" : "phone");
}

QString recipientDetails(const Json& entry)
{
    QStringList parts;
    for (const char* key : {"email", "phone", "detail"})
        if (const QString part = json::text(entry, key); !part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(" · "));
}

// The units are binary: 1023 stays in "o", 1024 becomes 1,0 "Ko", 1536 becomes 1,5 "Ko", and
// 1048576 (1024 x 1024) is the first value shown in "Mo".
QString readableSize(qint64 bytes)
{
    if (bytes < 1024)
        return figures::withUnit(figures::whole(bytes), QStringLiteral("o"));
    if (bytes > 1048575)
        return figures::withUnit(figures::fixed(double(bytes) / 1048576.0, 1), QStringLiteral("Mo"));
    return figures::withUnit(figures::fixed(double(bytes) / 1024.0, 1), QStringLiteral("Ko"));
}

QString attachmentsButtonText(int count)
{
    if (count == 0)
        return QStringLiteral("Pièces jointes");
    return QString::number(count) + (count >= 2 ? QStringLiteral(" pièces jointes") : QStringLiteral(" pièce jointe"));
}

// Both lists are taken by value, since the coroutine goes on using them after it has suspended and
// the caller's own may be gone by then. A refused file adds a notice and the loop moves on to the
// next.
QCoro::Task<ComposerPick> addAttachments(QList<ComposerAttachment> current, QStringList paths)
{
    ComposerPick pick{std::move(current), {}};
    for (const QString& path : paths) {
        // Tested before each file, so the notice appears only if one is left over. With four held
        // and three picked, the first fills the fifth place, the second raises the notice and the
        // third is not looked at.
        if (pick.attachments.size() >= kMaxAttachments) {
            pick.notices.append(QStringLiteral("Cinq pièces jointes au maximum."));
            break;
        }
        // The size first: a file above the limit is never read.
        if (QFileInfo(path).size() > kAttachmentMaxBytes) {
            pick.notices.append(url::baseName(path) + QStringLiteral(" dépasse 10 Mo."));
            continue;
        }
        GalleryImage read;
        try {
            // The limit is passed again because the size test above is only a first look:
            // QFileInfo gives 0 for a file that does not exist, which therefore gets this far and
            // is left to the reader.
            read = co_await communication::readAttachment(path, kAttachmentMaxBytes);
        } catch (const PickedFileRefused& refused) {
            pick.notices.append(refused.message());
            continue;
        }
        // Compared by the name and length of what was read, not by path or content. Two different
        // files called "scan.pdf" with equal lengths count as one, and the second is dropped
        // without a notice.
        const bool twice = std::any_of(pick.attachments.cbegin(), pick.attachments.cend(), [&read](const ComposerAttachment& held) {
            return held.name == read.fileName && held.content.size() == read.bytes.size();
        });
        if (twice)
            continue;
        // Worked out before the next line moves the bytes out of read, after which their content
        // can no longer be relied on.
        const QString mime = communication::attachmentType(read);
        pick.attachments.append({read.fileName, mime, std::move(read.bytes)});
    }
    co_return pick;
}

// The order of the tests decides which text is shown when several things are missing: recipient,
// method, subject, body, then replies.
QString composerCheck(const ComposerDraft& draft)
{
    const bool notification = isNotificationChannel(draft.channel);
    // Also catches a selected entry that lacks the contact this channel needs, not just a missing
    // selection.
    if (recipientContact(draft.recipient, draft.channel).isEmpty())
        return QStringLiteral("Choisissez un destinataire.");
    if (!notification && draft.methodId.isEmpty())
        return QStringLiteral("Choisissez une méthode d’envoi active.");
    // SMS and WhatsApp pass without a subject; an e-mail and a notification each need one, under a
    // different wording.
    if ((notification || draft.channel == u"email") && draft.subject.trimmed().isEmpty())
        return notification ? QStringLiteral("Renseignez le titre de la notification.") : QStringLiteral("Renseignez l’objet du message.");
    if (draft.body.trimmed().isEmpty())
        return QStringLiteral("Rédigez le message.");
    // all_of is true for an empty list, so a draft with no choice at all fails here just like one
    // whose choices are all blank.
    if (!notification && draft.replyMode == u"choices" &&
        std::all_of(draft.replyChoices.cbegin(), draft.replyChoices.cend(), [](const QString& choice) { return choice.trimmed().isEmpty(); }))
        return QStringLiteral("Ajoutez au moins une réponse possible.");
    return {};
}

namespace {

// Gives no value for empty text, for "12.5" and for a number beyond 64 bits, so callers can tell a
// failed parse from a real 0.
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

Json numberOrNull(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }

// Standard base64 of bytes appended to out, with no copy of its own.
void appendBase64(QByteArray& out, const QByteArray& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Read as unsigned because char may be signed: a byte of 0x80 or more would otherwise widen to
    // a negative number and spoil the bits beside it.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = out.size();
    // Each group of three bytes, whole or partial, takes four characters: 5 bytes give (5 + 2) / 3
    // * 4 = 8. The pointer below is taken after this call, which may move the buffer.
    out.resize(at + (size + 2) / 3 * 4);
    char* dest = out.data();
    qsizetype i = 0;
    // Stops while up to two bytes remain, so in[i + 2] never reads past the end.
    for (; i + 2 < size; i += 3) {
        const unsigned triple = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        dest[at++] = alphabet[(triple >> 18) & 63];
        dest[at++] = alphabet[(triple >> 12) & 63];
        dest[at++] = alphabet[(triple >> 6) & 63];
        dest[at++] = alphabet[triple & 63];
    }
    // One or two bytes are left, with zeros in place of the missing ones. "M" (0x4D) splits into
    // 19 and 16 and gives "TQ=="; "Ma" gives "TWE=".
    if (i < size) {
        const unsigned first = in[i];
        const unsigned second = i + 1 < size ? in[i + 1] : 0;
        const unsigned triple = (first << 16) | (second << 8);
        dest[at++] = alphabet[(triple >> 18) & 63];
        dest[at++] = alphabet[(triple >> 12) & 63];
        dest[at++] = i + 1 < size ? alphabet[(triple >> 6) & 63] : '=';
        dest[at++] = '=';
    }
}

} // namespace

QString composerQueuedText(const Json& answer)
{
    const QString status = json::text(json::objectAt(answer, "data"), "status");
    QString label = status.isEmpty() ? QStringLiteral("en attente") : communicationStatusLabel(status);
    // A label of the table reads inside the sentence; an unknown word stays as it came.
    if (label != status && !label.isEmpty())
        label[0] = label[0].toLower();
    return QStringLiteral("Message mis en file d’envoi (") + label + QStringLiteral(").");
}

// The text is joined from three parts: head, the attachments array, tail. Both objects must keep
// at least one key, as the joins put a comma on each side of the array and would give broken JSON
// around an empty one.
QByteArray composerBody(const ComposerDraft& draft)
{
    const bool notification = isNotificationChannel(draft.channel);
    const bool email = draft.channel == u"email";
    const std::optional<Json>& selected = draft.recipient.selected;

    Json head = Json::object();
    head["channel"] = json::str(draft.channel);
    head["recipient_type"] = json::str(draft.recipient.type);
    head["recipient_id"] = selected && json::has(*selected, "id") ? json::at(*selected, "id") : Json(nullptr);
    // A portal_id may arrive as text or as a number: both pass through text and leave as a number.
    // One that is absent, null or not whole is sent as null.
    head["recipient_portal_id"] =
        selected && json::has(*selected, "portal_id") && !json::at(*selected, "portal_id").is_null()
            ? numberOrNull(wholeNumber(json::textOf(json::at(*selected, "portal_id"))))
            : Json(nullptr);
    head["recipient"] = json::str(recipientContact(draft.recipient, draft.channel));
    head["recipient_name"] = json::str(recipientName(draft.recipient));
    head["method_id"] = notification ? Json(nullptr) : numberOrNull(wholeNumber(draft.methodId));
    head["subject"] = json::str(draft.subject.trimmed());
    // The markup is converted from the body as typed, while the plain "body" below is trimmed.
    head["body_html"] = json::str(markupToHtml(draft.body));
    head["body"] = json::str(draft.body.trimmed());
    head["locale"] = json::str(draft.locale);

    Json tail = Json::object();
    tail["whatsapp_parameters"] = json::str(draft.whatsappParameters.trimmed());
    // Forced to "none" on a notification, so a reply mode chosen earlier on a message channel does
    // not go out with it.
    tail["reply_mode"] = notification ? std::string("none") : json::str(draft.replyMode);
    Json choices = Json::array();
    // Blank choices are dropped here, so the array holds only the filled ones, in their order.
    if (!notification && draft.replyMode == u"choices")
        for (const QString& choice : draft.replyChoices)
            if (const QString text = choice.trimmed(); !text.isEmpty())
                choices.push_back(json::str(text));
    tail["reply_choices"] = std::move(choices);
    tail["idempotency_key"] = json::str(draft.idempotencyKey);

    const QByteArray headText = json::dump(head);
    const QByteArray tailText = json::dump(tail);
    // An estimate on the high side that lets one reservation hold the whole text. The 32 covers
    // the array's own brackets and key.
    qsizetype size = headText.size() + tailText.size() + 32;
    if (email)
        for (const ComposerAttachment& attachment : draft.attachments)
            size += (attachment.content.size() + 2) / 3 * 4 + attachment.name.size() * 6 + attachment.mime.size() * 6 + 64;

    QByteArray out;
    out.reserve(size);
    out.append(headText.constData(), headText.size() - 1); // without its "}"
    out.append(",\"attachments\":[");
    if (email) {
        bool first = true;
        for (const ComposerAttachment& attachment : draft.attachments) {
            if (!first)
                out.append(',');
            first = false;
            out.append("{\"name\":");
            // Names go through the JSON writer because they may hold quotes or backslashes. The
            // content below needs no escaping: the base64 alphabet has neither.
            out.append(json::dump(Json(json::str(attachment.name))));
            out.append(",\"mime\":");
            out.append(json::dump(Json(json::str(attachment.mime))));
            out.append(",\"content\":\"");
            appendBase64(out, attachment.content);
            out.append("\"}");
        }
    }
    out.append("],");
    out.append(tailText.constData() + 1, tailText.size() - 1); // without its "{"
    return out;
}

QString newComposerKey()
{
    // QDateTime keeps milliseconds only; the key counts microseconds. A key
    // made within the same microsecond as the last still differs from it.
    static qint64 last = 0;
    const qint64 now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Takes the clock unless it has not moved past the last key: with last at 1000, a clock at
    // 1000 or set back to 900 both give 1001. The counter has no lock and starts again with the
    // process, so keys belong to one thread.
    last = std::max(now, last + 1);
    return QStringLiteral("manual-") + QString::number(last);
}
