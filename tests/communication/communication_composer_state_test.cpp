/*
 * Tests the composer's logic without its widget: the texts it shows, the checks before sending,
 * the JSON body, the picked files and the keys. A case fills a ComposerDraft or a recipient by
 * hand, changes a field or two, and compares the result with the exact French text or value. The
 * JSON body is read back by Python and the pictures by ImageMagick, so a mistake that the
 * program's own writer and reader share would still show. The attachment tests put real files in a
 * temporary folder and await addAttachments, which returns both the files kept and the notices for
 * those refused.
 */
#include "communication/communication_composer_state.h"
#include "kit/picture_files.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

Json entry(const char* text) { return json::parse(QByteArray(text)); }

// The file is closed when the function returns, so its bytes are written out before the caller
// hands the path on.
QString writeFile(const QTemporaryDir& dir, const QString& name, qint64 size, char fill = 'a')
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, fill));
    return path;
}

// The second field of statm is the resident size in pages, taken here as 4096 bytes each: 2560
// pages give 10 MiB. The result is 0 when the file cannot be opened.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Python's own reader: the keys in order, each value's JSON type, and the
// SHA-256 of each attachment once decoded.
QString pythonReading(const QByteArray& body)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("body.json")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    // Closing writes out what QFile still buffers; Python opens the same file next and would
    // otherwise read a short body.
    file.close();
    // The pairs hook keeps objects as lists of pairs, so the order of the keys survives, and a
    // repeated key would show too. Dumping each value as JSON keeps null apart from "null" and 12
    // apart from "12". A line break inside a text stays escaped, so each key takes one output
    // line. With validate=True, a character foreign to base64 makes the script fail.
    const QString script = QStringLiteral(
        "import json,sys,base64,hashlib\n"
        "pairs=json.load(open(sys.argv[1]),object_pairs_hook=lambda p:p)\n"
        "out=[]\n"
        "for k,v in pairs:\n"
        "  if k=='attachments':\n"
        "    out.append(k+'='+'|'.join(dict(a)['name']+':'+dict(a)['mime']+':'+hashlib.sha256(base64.b64decode(dict(a)['content'],validate=True)).hexdigest() for a in v))\n"
        "  else:\n"
        "    out.append(k+'='+json.dumps(v,ensure_ascii=False))\n"
        "print('\\n'.join(out))\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, file.fileName()});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // print ends with a line break; trimming it lets a split on line breaks give one item per key.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// Lower-case hex, the form Python's hexdigest gives, so the two compare as text.
QString sha(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// A draft ready to send whose values each exercise a conversion: a subject with outer spaces, a
// body with both Markdown and HTML special characters, and the ids "3" and "77" held as text. The
// channel is left at its default, which the body test below reads back as email.
ComposerDraft emailDraft()
{
    ComposerDraft draft;
    draft.recipient.selected = entry(R"({"id":12,"name":"Café du Marché","email":"compta@cafe.test","phone":"+32470000001","portal_id":"77"})");
    draft.methodId = QStringLiteral("3");
    draft.subject = QStringLiteral("  Facture 12,345 €  ");
    draft.body = QStringLiteral("Bonjour **Léa** & <co>\n- un");
    draft.idempotencyKey = QStringLiteral("manual-1");
    return draft;
}

} // namespace

TEST(ComposerState, SizesAndCounts)
{
    // The kit's figures: the decimal comma, a no-break space before the unit, halves away from zero.
    const QList<QPair<qint64, QString>> sizes{{0, "0\u00a0o"},           {1023, "1\u202f023\u00a0o"},     {1024, "1,0\u00a0Ko"},
                                              {1536, "1,5\u00a0Ko"},     {1048575, "1\u202f024,0\u00a0Ko"}, {1048576, "1,0\u00a0Mo"},
                                              {1310720, "1,3\u00a0Mo"},  {10485760, "10,0\u00a0Mo"}};
    // 1048575 stays in Ko because the unit is chosen before rounding: 1048575 / 1024 is 1023.999,
    // written as 1 024,0. 1310720 is exactly 1.25 Mo, a half that rounds up to 1,3.
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(readableSize(bytes), text) << bytes;
    EXPECT_EQ(attachmentsButtonText(0), "Pièces jointes");
    EXPECT_EQ(attachmentsButtonText(1), "1 pièce jointe");
    EXPECT_EQ(attachmentsButtonText(2), "2 pièces jointes");
}

TEST(ComposerState, RecipientNameAndContactFollowTheChannel)
{
    ComposerRecipient chosen;
    chosen.selected = entry(R"({"id":5,"name":"Léa","email":"lea@x.test","phone":"+3247"})");
    struct Case {
        const char* channel;
        const char* contact;
    };
    // One entry serves all six channels: the address for email, the phone for sms and whatsapp,
    // and for the other three the entry's id as text, although it is a number in the JSON.
    for (const Case& c : {Case{"email", "lea@x.test"}, Case{"sms", "+3247"}, Case{"whatsapp", "+3247"}, Case{"tiskrel", "5"},
                          Case{"my_tiskrel", "5"}, Case{"portal", "5"}})
        EXPECT_EQ(recipientContact(chosen, QString::fromLatin1(c.channel)), c.contact) << c.channel;
    EXPECT_EQ(recipientName(chosen), "Léa");

    // A free contact goes by its address until a name is typed, and both are trimmed. It has no
    // id, so even the portal channel gets the typed address.
    ComposerRecipient free;
    free.type = QStringLiteral("other");
    free.freeAddress = QStringLiteral("  +32 470 ");
    EXPECT_EQ(recipientName(free), "+32 470");
    free.freeName = QStringLiteral(" Jean ");
    EXPECT_EQ(recipientName(free), "Jean");
    EXPECT_EQ(recipientContact(free, QStringLiteral("portal")), "+32 470");
    EXPECT_EQ(recipientName(ComposerRecipient{}), "");
    EXPECT_EQ(recipientContact(ComposerRecipient{}, QStringLiteral("email")), "");
}

TEST(ComposerState, TheFiveChecksInOrder)
{
    // The draft starts with all its faults at once and is mended one at a time. Each message can
    // therefore appear only if its check runs ahead of those still failing; swapping two checks
    // would change the texts.
    ComposerDraft draft;
    draft.replyMode = QStringLiteral("choices");
    // Two entries, one blank and one null: neither counts as a reply.
    draft.replyChoices = {QStringLiteral("  "), QString()};
    EXPECT_EQ(composerCheck(draft), "Choisissez un destinataire.");
    draft.recipient.selected = entry(R"({"id":1,"name":"A","email":"a@x.test"})");
    EXPECT_EQ(composerCheck(draft), "Choisissez une méthode d’envoi active.");
    draft.methodId = QStringLiteral("2");
    EXPECT_EQ(composerCheck(draft), "Renseignez l’objet du message.");
    draft.channel = QStringLiteral("portal");
    EXPECT_EQ(composerCheck(draft), "Renseignez le titre de la notification.");
    draft.subject = QStringLiteral("Objet");
    EXPECT_EQ(composerCheck(draft), "Rédigez le message.");
    draft.body = QStringLiteral("Texte");
    // A notification offers no replies.
    EXPECT_EQ(composerCheck(draft), "");
    // The draft still asks for choices, so leaving the notification channel brings the reply check
    // back.
    draft.channel = QStringLiteral("email");
    EXPECT_EQ(composerCheck(draft), "Ajoutez au moins une réponse possible.");
    draft.replyChoices[1] = QStringLiteral("Oui");
    EXPECT_EQ(composerCheck(draft), "");
    // SMS needs no subject.
    draft.channel = QStringLiteral("sms");
    draft.subject.clear();
    // On sms the contact is the phone, so the entry is replaced by one that has a phone and no
    // address.
    draft.recipient.selected = entry(R"({"id":1,"name":"A","phone":"+32"})");
    EXPECT_EQ(composerCheck(draft), "");
}

TEST(ComposerState, TheBodyReadsBackInOrderWithItsNullsAndBytes)
{
    // 7919 is odd, so the low byte of i * 7919 takes all 256 values, zero included, in each run of
    // 256. The length, 70001, leaves 2 when divided by 3, so the base64 must end in padding.
    QByteArray binary(70001, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) & 0xff);
    ComposerDraft draft = emailDraft();
    // The quotes and the accent in the first name need correct JSON text. The last file is empty
    // and must still be listed, with the digest of no bytes.
    draft.attachments = {{QStringLiteral("relevé \"mars\".pdf"), QStringLiteral("application/pdf"), binary},
                         {QStringLiteral("a.txt"), QStringLiteral("text/plain"), QByteArray("ab")},
                         {QStringLiteral("vide"), QStringLiteral("application/octet-stream"), QByteArray()}};
    draft.whatsappParameters = QStringLiteral("  Léa, F-1 ");
    draft.replyMode = QStringLiteral("choices");
    draft.replyChoices = {QStringLiteral(" Oui "), QStringLiteral("   "), QStringLiteral("Non")};
    // The order of this list is the order of the keys in the body. The texts "3" and "77" go out
    // as numbers, the subject and the WhatsApp parameters are trimmed, the blank reply is dropped,
    // and the message goes out twice, as HTML and as typed.
    const QString expected = QStringList{
        QStringLiteral("channel=\"email\""),
        QStringLiteral("recipient_type=\"client\""),
        QStringLiteral("recipient_id=12"),
        QStringLiteral("recipient_portal_id=77"),
        QStringLiteral("recipient=\"compta@cafe.test\""),
        QStringLiteral("recipient_name=\"Café du Marché\""),
        QStringLiteral("method_id=3"),
        QStringLiteral("subject=\"Facture 12,345 €\""),
        QStringLiteral("body_html=\"<p>Bonjour <strong>Léa</strong> &amp; &lt;co&gt;</p><ul><li>un</li></ul>\""),
        QStringLiteral("body=\"Bonjour **Léa** & <co>\\n- un\""),
        QStringLiteral("locale=\"fr\""),
        QStringLiteral("attachments=relevé \"mars\".pdf:application/pdf:") + sha(binary) + QStringLiteral("|a.txt:text/plain:") + sha("ab") +
            QStringLiteral("|vide:application/octet-stream:") + sha(QByteArray()),
        QStringLiteral("whatsapp_parameters=\"Léa, F-1\""),
        QStringLiteral("reply_mode=\"choices\""),
        QStringLiteral("reply_choices=[\"Oui\", \"Non\"]"),
        QStringLiteral("idempotency_key=\"manual-1\""),
    }.join(u'\n');
    EXPECT_EQ(pythonReading(composerBody(draft)), expected);

    // A notification: no method, no attachments, no replies; the nulls.
    ComposerDraft notification = emailDraft();
    // The draft still holds method "3", the files and a reply mode; the channel alone decides that
    // they are left out.
    notification.channel = QStringLiteral("portal");
    // With neither portal_id nor email in the entry, the contact is the id itself, and a text id
    // stays text.
    notification.recipient.selected = entry(R"({"id":"c-9","name":"Léa"})");
    notification.attachments = draft.attachments;
    notification.replyMode = QStringLiteral("free");
    const QStringList lines = pythonReading(composerBody(notification)).split(u'\n');
    // Keys without a value are sent as null or empty rather than dropped, so there are 16 lines
    // and the positions are fixed: 2 is recipient_id, 6 method_id, 11 attachments, 14
    // reply_choices.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[2], "recipient_id=\"c-9\"");
    EXPECT_EQ(lines[3], "recipient_portal_id=null");
    EXPECT_EQ(lines[4], "recipient=\"c-9\"");
    EXPECT_EQ(lines[6], "method_id=null");
    EXPECT_EQ(lines[11], "attachments=");
    EXPECT_EQ(lines[13], "reply_mode=\"none\"");
    EXPECT_EQ(lines[14], "reply_choices=[]");

    // SMS sends the subject typed while on e-mail; a free contact has no id.
    ComposerDraft sms = emailDraft();
    sms.channel = QStringLiteral("sms");
    // A method id that is not a number goes out as null.
    sms.methodId = QStringLiteral("x");
    sms.recipient = ComposerRecipient{QStringLiteral("other"), std::nullopt, QString(), QStringLiteral("+32470")};
    const QStringList smsLines = pythonReading(composerBody(sms)).split(u'\n');
    ASSERT_EQ(smsLines.size(), 16);
    EXPECT_EQ(smsLines[2], "recipient_id=null");
    EXPECT_EQ(smsLines[3], "recipient_portal_id=null");
    EXPECT_EQ(smsLines[6], "method_id=null");
    EXPECT_EQ(smsLines[7], "subject=\"Facture 12,345 €\"");
}

TEST(ComposerState, PickedFilesKeepTheLimits)
{
    QTemporaryDir dir;
    QStringList six;
    // The sizes run from 10 to 15 bytes, so a size tells which file was kept: the fifth, f4.txt,
    // has 14.
    for (int i = 0; i < 6; ++i)
        six << writeFile(dir, QStringLiteral("f%1.txt").arg(i), 10 + i);
    // Too many files is not a refusal of the whole pick: the first five stay in the order picked,
    // and a single notice covers the rest.
    ComposerPick pick = kit::await(addAttachments({}, six));
    ASSERT_EQ(pick.attachments.size(), 5);
    EXPECT_EQ(pick.notices, QStringList{"Cinq pièces jointes au maximum."});
    EXPECT_EQ(pick.attachments[0].name, "f0.txt");
    EXPECT_EQ(pick.attachments[0].mime, "text/plain");
    EXPECT_EQ(pick.attachments[4].content.size(), 14);

    // The same file twice is added once; a unknown kind is octet-stream.
    const QString odd = writeFile(dir, QStringLiteral("sans-type.zzq9"), 3);
    pick = kit::await(addAttachments({}, {odd, odd}));
    ASSERT_EQ(pick.attachments.size(), 1);
    EXPECT_EQ(pick.attachments[0].mime, "application/octet-stream");
    // A duplicate is dropped without telling the user.
    EXPECT_TRUE(pick.notices.isEmpty());

    // Exactly 10 MiB passes, one byte more is refused.
    const QString limit = writeFile(dir, QStringLiteral("limite.bin"), kAttachmentMaxBytes);
    const QString over = writeFile(dir, QStringLiteral("trop.bin"), kAttachmentMaxBytes + 1);
    // A refused file does not stop the others in the same pick; the notice names the one left out.
    pick = kit::await(addAttachments({}, {limit, over}));
    ASSERT_EQ(pick.attachments.size(), 1);
    EXPECT_EQ(pick.attachments[0].content.size(), kAttachmentMaxBytes);
    EXPECT_EQ(pick.notices, QStringList{"trop.bin dépasse 10 Mo."});
}

TEST(ComposerState, APictureGoesUprightAndBareAndAnyOtherFileKeepsItsBytes)
{
    using namespace picture_files;
    QTemporaryDir dir;
    // Stored 400 wide and 200 high. Exif orientation 6 means a quarter turn, so the upright
    // picture is 200x400, as the table expects.
    QImage portrait(400, 200, QImage::Format_RGB32);
    portrait.fill(Qt::darkRed);
    QImage clear(40, 30, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QByteArray png = pngOf(clear);
    // A PDF under a .jpg name: the type must come from the bytes, and since it is not a picture
    // the content must come back unchanged.
    const QByteArray pdf = "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n";
    // Cut to three fifths in the table: the start still says JPEG, but the end of the picture is
    // gone.
    const QByteArray whole = jpegOf(noise(64, 48));
    // The filled fields choose the checks. A notice means the file is refused and nothing is
    // attached; an identify text means a picture judged by its format and size; with neither, the
    // bytes are compared.
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
        QString sentName;
        QString mime;
        QString identify; // ImageMagick's reading of a picture sent; empty: the bytes go as they are
        QString notice;
    } cases[] = {
        {"a phone photo with its orientation and GPS position", QStringLiteral("photo.jpeg"),
         withExif(jpegOf(portrait), exifSegment(6, true)), QStringLiteral("photo.jpeg"), QStringLiteral("image/jpeg"),
         QStringLiteral("JPEG 200x400")},
        {"a transparent PNG", QStringLiteral("logo.png"), png, QStringLiteral("logo.png"), QStringLiteral("image/png"), QStringLiteral("PNG 40x30")},
        {"a PDF named .jpg", QStringLiteral("rapport.jpg"), pdf, QStringLiteral("rapport.jpg"), QStringLiteral("application/pdf"), {}},
        {"a JPEG cut short", QStringLiteral("coupée.jpg"), whole.left(whole.size() * 3 / 5), {}, {}, {},
         QStringLiteral("L’image « coupée.jpg » est incomplète.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ComposerPick pick = kit::await(addAttachments({}, {pickedFile(dir, c.file, c.bytes)}));
        if (!c.notice.isEmpty()) {
            EXPECT_TRUE(pick.attachments.isEmpty());
            EXPECT_EQ(pick.notices, QStringList{c.notice});
            continue;
        }
        ASSERT_EQ(pick.attachments.size(), 1);
        const ComposerAttachment& held = pick.attachments[0];
        EXPECT_EQ(held.name, c.sentName);
        EXPECT_EQ(held.mime, c.mime);
        if (c.identify.isEmpty()) {
            EXPECT_EQ(held.content, c.bytes);
            continue;
        }
        EXPECT_EQ(identifyBytes(held.content, QStringLiteral("%m %wx%h")), c.identify);
        // The size shows that the pixels themselves were turned. The orientation tag must be gone
        // as well, or a viewer would turn the picture a second time.
        const QString described = identifyBytes(held.content);
        EXPECT_FALSE(described.contains("exif:")) << described.toStdString();
        EXPECT_FALSE(described.contains("GPS")) << described.toStdString();
    }
}

TEST(ComposerState, AHugeFileIsRefusedUnread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("enorme.iso"));
    {
        // Resizing sets the length without writing 3 GiB of data. The inner scope closes the file
        // before it is picked.
        QFile sparse(path);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(3) * 1024 * 1024 * 1024));
    }
    // Measured right before the pick, so the difference covers little else.
    const qint64 before = residentBytes();
    const ComposerPick pick = kit::await(addAttachments({}, {path}));
    const qint64 grown = residentBytes() - before;
    EXPECT_TRUE(pick.attachments.isEmpty());
    EXPECT_EQ(pick.notices, QStringList{"enorme.iso dépasse 10 Mo."});
    // Reading 3 GiB into memory would go far past 64 MiB, while the ordinary noise of the process
    // stays under it.
    EXPECT_LT(grown, qint64(64) * 1024 * 1024);
}

TEST(ComposerState, KeysAreManualAndNeverRepeat)
{
    const QString first = newComposerKey();
    const QString second = newComposerKey();
    // This prefix is seven characters long, which is why mid(7) below gives the number.
    EXPECT_TRUE(first.startsWith("manual-"));
    EXPECT_NE(first, second);
    // Microseconds since the epoch: sixteen digits in this century.
    EXPECT_EQ(first.mid(7).size(), 16);
    // The second key must be strictly greater even when both calls fall within the same
    // microsecond.
    EXPECT_GT(second.mid(7).toLongLong(), first.mid(7).toLongLong());
}

// The engine's status word is shown by its label, never as the code.
TEST(ComposerState, TheSuccessTextNamesTheStatusInFrench)
{
    // A missing data object, a missing status and an empty one all read as waiting. A word without
    // a label, such as "Scheduled", is shown as received.
    const struct {
        const char* answer;
        const char* text;
    } cases[] = {
        {R"({"data":{"status":"queued"}})", "Message mis en file d’envoi (en file)."},
        {R"({"data":{"status":"sent"}})", "Message mis en file d’envoi (envoyé)."},
        {R"({"data":{"status":"failed"}})", "Message mis en file d’envoi (échec)."},
        {R"({"data":{}})", "Message mis en file d’envoi (en attente)."},
        {R"({"data":{"status":""}})", "Message mis en file d’envoi (en attente)."},
        {R"({})", "Message mis en file d’envoi (en attente)."},
        {R"({"data":{"status":"Scheduled"}})", "Message mis en file d’envoi (Scheduled)."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.answer);
        EXPECT_EQ(composerQueuedText(Json::parse(entry.answer)), QString::fromUtf8(entry.text));
    }
}
