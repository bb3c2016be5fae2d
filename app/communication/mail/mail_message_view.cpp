/*
 * Shows one message with its actions, record links, conversation and attachments, and carries out
 * what the user does with it. The first show starts _load, which draws the message as soon as it
 * has it and then fetches conversation and links apart, each filling its own slot in the drawn
 * column. As the user can open another line of the conversation meanwhile, answers are checked
 * against _generation or against uid and folder before they are kept. Actions share one press key
 * so that they run one at a time, and afterwards the view reloads, reads its links again or
 * closes, telling its owner through onChanged and onClose.
 */
#include "communication/mail/mail_message_view.h"

#include "communication/mail/linked_email_picker.h"
#include "communication/mail/mail_compose_page.h"
#include "communication/mail/mail_formats.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/error_view.h"
#include "core/widgets/export_file.h"
#include "core/widgets/large_text_view.h"
#include "core/widgets/notices.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/safe_html_view.h"
#include "core/widgets/tap_frame.h"

#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace {

// The application name under which MailRights::from asks for each right.
const QString kMailApp = QStringLiteral("tiskrel-gestion");
// The message's actions are one press: a flag, a move, a link, an unlink or
// a download runs alone, and a control drawn while one runs comes busy.
const QString kMailMessageAction = QStringLiteral("mail-message-action");

// Takes everything by value, as the work goes on after the caller has returned and perhaps moved
// to another message. The final true is an argument that _download leaves out.
QCoro::Task<QByteArray> mailInlineBytes(MailService service, Json mailbox, QString uid, int index, QString folder)
{
    const DownloadedAttachment file = co_await service.attachment(mailbox, Json(uid.toStdString()), index, Json(folder.toStdString()), true);
    co_return file.bytes;
}

Json mailText(const QString& text) { return Json(text.toStdString()); }

// A received name no longer than a tooltip can show; the kit makes it a
// plain tooltip (a name "<img src=…>" would load a local file).
QString mailTipText(const QString& text)
{
    // A name of 450 characters is cut to its first 300 and ends in " …"; one of exactly 300 is
    // left whole.
    constexpr qsizetype kMaxTip = 300;
    return text.size() > kMaxTip ? text.left(kMaxTip) + QStringLiteral(" …") : text;
}

// A received name as a button's text: "&" is a shortcut mark there.
QString mailButtonText(const QString& text) { return plain_text::withoutShortcut(text); }

// A subject longer than this is shown in a viewer made for long text.
constexpr qsizetype kMaxLabelSubject = 1000;

QString mailAttachmentName(const Json& attachment) { return json::text(attachment, "name"); }

// A picture shown whole, zoomable up to six times.
QWidget* mailPicturePage(const QString& name, const QByteArray& bytes)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* scroll = new QScrollArea;
    scroll->setAlignment(Qt::AlignCenter);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("mail-picture"));
    picture->setAlignment(Qt::AlignCenter);
    // The invalid default size asks decodeFilled for the whole picture instead of a crop. Bytes it
    // refuses or can't decode give a null image and an empty page.
    const QImage full = MailAttachmentThumbnail::decodeFilled(bytes, {});
    const QPixmap pixmap = QPixmap::fromImage(full);
    picture->setPixmap(pixmap);
    scroll->setWidget(picture);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll, 1);
    auto* zoom = new QSlider(Qt::Horizontal);
    zoom->setObjectName(QStringLiteral("mail-picture-zoom"));
    zoom->setAccessibleName(QStringLiteral("Zoom"));
    zoom->setRange(100, 600);
    // Each step scales the captured original and not the pixmap on show, so moving the slider back
    // and forth doesn't add up losses. At 250 a picture of 800 × 600 is drawn at 2000 × 1500.
    QObject::connect(zoom, &QSlider::valueChanged, picture, [picture, pixmap, scroll](int percent) {
        if (pixmap.isNull())
            return;
        // At 100 the label fills the view, which centres the picture. Above that it has to keep
        // its own size, set by adjustSize below, or the area would squeeze it back and leave
        // nothing to scroll.
        scroll->setWidgetResizable(percent == 100);
        const QSize size = pixmap.size() * (percent / 100.0);
        picture->setPixmap(percent == 100 ? pixmap : pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture->adjustSize();
    });
    column->addWidget(zoom);
    auto* page = new TiskrelScreenScaffold(name, body);
    page->setObjectName(QStringLiteral("mail-picture-page"));
    page->setIcon(QStringLiteral("image"));
    return page;
}

// Without a text the button relies on the tooltip, which also serves as its accessible name.
QToolButton* mailIconButton(const QString& key, const QString& icon, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIconSize({22, 22});
    tiskrelSetButtonIcon(button, icon, 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    return button;
}

// A one-pixel rule in the scheme's soft outline colour.
QFrame* mailViewDivider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    // The colour is a literal in the style sheet, so the sheet is built again through keepFresh
    // when the scheme changes.
    TiskrelTheme::keepFresh(line, [line] {
        line->setStyleSheet(QStringLiteral("QFrame{background:%1;border:none;}").arg(TiskrelTheme::colors(line).outlineVariant.name()));
    });
    return line;
}

} // namespace

// Each right is asked for on its own under a common prefix, so "send" becomes
// "gestion.messages.mail.send". None of them is derived from another: a user may organize without
// being able to send.
MailRights MailRights::from(const UserAccess& access)
{
    const auto allows = [&access](const char* word) {
        return access.allows(kMailApp, QStringLiteral("gestion.messages.mail.") + QLatin1String(word));
    };
    return {.manage = allows("manage"), .send = allows("send"), .organize = allows("organize"), .view = allows("view"), .link = allows("link")};
}

// --- thumbnails ---

MailAttachmentThumbnail::MailAttachmentThumbnail(QString name, Loader loader, QWidget* parent)
    : QFrame(parent), _name(std::move(name)), _loader(std::move(loader))
{
    // The size is fixed before there is a picture, so the strip keeps its layout while the
    // thumbnails load one after another.
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("Image jointe ") + _name);
    setToolTip(plain_text::toolTip(mailTipText(_name)));
}

// Decodes a received picture, either cropped to fill the given size or, for an invalid size,
// whole. A null image is the single sign of failure, whether the data is empty, too large or
// unreadable.
QImage MailAttachmentThumbnail::decodeFilled(const QByteArray& bytes, QSize size)
{
    // The byte limit is tested before a reader is even made.
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return {};
    // QBuffer wants an array it may write to, hence the local copy; QByteArray shares its data, so
    // the bytes themselves aren't duplicated for reading.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Lets the reader apply the orientation stored in the picture, as with photos taken sideways.
    reader.setAutoTransform(true);
    // Asks for the dimensions without decoding the pixels, so a small file that unpacks to a huge
    // picture is turned away before memory is spent on it. A format that can't tell its size is
    // refused as well.
    const QSize natural = reader.size();
    // One factor is widened before the multiplication: 50000 × 50000 is 2.5 thousand million and
    // would overflow an int.
    if (natural.width() <= 0 || natural.height() <= 0 || qint64(natural.width()) * natural.height() > kMaxPixels)
        return {};
    if (!size.isValid()) {
        // Whole, but never above the screen-sized cap of a zoom page.
        const QSize bounded = natural.boundedTo({4096, 4096});
        // Scaled while decoding and in proportion: 8192 × 2048 is bounded to 4096 × 2048 and then
        // fitted into it as 4096 × 1024. Smaller pictures aren't enlarged.
        if (bounded != natural)
            reader.setScaledSize(natural.scaled(bounded, Qt::KeepAspectRatio));
        return reader.read();
    }
    // The larger of the two ratios makes the picture cover the whole target. For 400 × 200 into
    // 100 × 100 the ratios are 0.25 and 0.5; 0.5 gives 200 × 100, and the surplus width is cut off
    // below.
    const double factor = std::max(double(size.width()) / natural.width(), double(size.height()) / natural.height());
    // Rounded up and never below the target, so that a rounding error can't leave a bare line at
    // an edge.
    const QSize scaled(std::max(size.width(), qCeil(natural.width() * factor)),
                       std::max(size.height(), qCeil(natural.height() * factor)));
    reader.setScaledSize(scaled);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Takes the middle: in the example above the crop starts at x = 50 and drops 50 on either
    // side.
    return image.copy((image.width() - size.width()) / 2, (image.height() - size.height()) / 2, size.width(), size.height());
}

void MailAttachmentThumbnail::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Loading waits for the first show and happens once, so a thumbnail that isn't shown costs no
    // request.
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

// A failed download and an undecodable picture end in the same broken state. Cancelled is passed
// on instead, so a stopped load isn't drawn as a broken picture.
QCoro::Task<void> MailAttachmentThumbnail::_load()
{
    try {
        _bytes = co_await guarded(this, _loader());
        _picture = decodeFilled(_bytes, {kWidth, kHeight});
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        _picture = {};
    }
    _state = _picture.isNull() ? State::broken : State::loaded;
    // The original bytes are kept for a good picture, because _open decodes them again at full
    // size; the cropped thumbnail wouldn't do. For a broken one they have no further use.
    if (_state == State::broken)
        _bytes.clear();
    else {
        // The hand cursor and the description as a button come only now, since a press has no
        // effect before the picture is loaded.
        setCursor(Qt::PointingHandCursor);
        setAccessibleDescription(QStringLiteral("bouton"));
    }
    update();
}

void MailAttachmentThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    // Everything painted after this, background and picture alike, gets the rounded corners.
    painter.setClipPath(clip);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    painter.fillRect(rect(), colors.surfaceContainerHigh);
    if (_state == State::loaded) {
        // The picture was cut to the widget's fixed size in _load, so it is drawn without further
        // scaling.
        painter.drawImage(rect(), _picture);
        return;
    }
    if (_state == State::broken) {
        // Rendered for the screen's pixel ratio to stay sharp; the position is worked out in
        // logical pixels, where the icon measures 32.
        const QPixmap icon = materialPixmap(QStringLiteral("broken_image"), 32, colors.onSurfaceVariant, devicePixelRatioF());
        painter.drawPixmap((width() - 32) / 2, (height() - 32) / 2, icon);
        return;
    }
    painter.setPen(QPen(colors.primary, 3));
    // Qt counts angles in sixteenths of a degree: the arc starts at 90 degrees, the top, and runs
    // 270 degrees counter-clockwise, leaving a quarter open.
    painter.drawArc(QRect(width() / 2 - 10, height() / 2 - 10, 20, 20), 90 * 16, 270 * 16);
}

void MailAttachmentThumbnail::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // The release must fall inside the thumbnail, so a press can be called off by dragging away.
    if (_state == State::loaded && rect().contains(event->position().toPoint()))
        launch(this, _open());
}

QCoro::Task<void> MailAttachmentThumbnail::_open()
{
    (void)co_await guarded(this, pushPageForResult(this, mailPicturePage(_name, _bytes)));
}

// --- the view ---

MailMessageView::MailMessageView(Inputs inputs, QWidget* parent) : QWidget(parent), _in(std::move(inputs))
{
    // The inputs stay as the owner gave them, apart from the rights. _uid and _folder are separate
    // copies because they move on when another line of the conversation is opened, while
    // _in.folder remains the folder the view was opened from.
    setObjectName(QStringLiteral("mail-message-view"));
    // While an action runs the links show no way to unlink.
    onPressRunning(this, kMailMessageAction, this, [this](bool) { _drawLinks(); });
    _uid = _in.uid;
    _folder = _in.folder;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("mail-message-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(_scroll);
    // Draws the progress bar, as there is no message yet; the request itself waits for the first
    // show.
    _draw();
}

// The type comes from the declared mime type, not from the file name. An entry without an index
// can't be fetched, so it gets no thumbnail either; pictures of other types still have their
// download button.
bool MailMessageView::isImage(const Json& attachment)
{
    static const QStringList types{QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                                   QStringLiteral("image/webp")};
    return !json::at(attachment, "index").is_null() && types.contains(mailAttachmentType(json::at(attachment, "mime")));
}

bool MailMessageView::isPdf(const Json& attachment)
{
    return !json::at(attachment, "index").is_null() && mailAttachmentType(json::at(attachment, "mime")) == u"application/pdf";
}

void MailMessageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view can be hidden and shown again without reading the message anew; later reads go
    // through reload().
    if (_started)
        return;
    _started = true;
    reload();
}

// Redraws the two slots that depend on rights and leaves the message itself, its scroll position
// and its running requests alone. While progress or an error is on show the slots don't exist and
// both calls do nothing.
void MailMessageView::setRights(MailRights rights)
{
    _in.rights = rights;
    _drawActions();
    _drawLinks();
}

void MailMessageView::reload() { launch(this, _load()); }

// Shows another message of the thread in this same view. The entry may lie in another folder than
// the current one, so the folder moves along with the uid; an entry without a folder keeps the
// current one.
void MailMessageView::openConversationEntry(const Json& entry)
{
    _uid = json::textOf(json::at(entry, "uid"));
    const QString folder = json::textOf(json::at(entry, "folder"));
    if (!folder.isEmpty())
        _folder = folder;
    reload();
}

// Empties the state of the previous message, draws progress and reads the message at _uid and
// _folder. Whatever the user sets off meanwhile is sorted out by the generation.
QCoro::Task<void> MailMessageView::_load()
{
    // Each load takes the next number. If line B is opened while A is still loading, A's answer
    // finds a newer number in _generation and leaves without touching B's state; the same number
    // is passed on to the tasks that follow.
    const int generation = ++_generation;
    _loadError.reset();
    _message.reset();
    _links.clear();
    _linksError.reset();
    _suggestions.clear();
    _loading = true;
    _draw();
    const MailService service = _in.service;
    try {
        Json message = co_await guarded(this, service.message(_mailboxId(), mailText(_uid), mailText(_folder)));
        if (generation != _generation)
            co_return; // another line was opened meanwhile
        _message = std::move(message);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A failure of an outdated load is dropped too, or its error would cover the message that
        // replaced it.
        if (generation != _generation)
            co_return;
        _loadError = settingsError(failure);
    }
    _loading = false;
    // Cleared before the draw, so the thread of the previous message doesn't appear under the new
    // one until _loadConversation answers.
    _conversation.clear();
    _draw();
    if (!_message)
        co_return;
    // The message is already on screen; these tasks run beside each other and a slow or failed one
    // doesn't hold it back.
    launch(this, _loadConversation(generation));
    if (_in.rights.view)
        launch(this, _loadLinks());
    // Marking as read changes the mailbox for everyone who shares it, so it needs the organize
    // right, and a message already seen sends no request.
    if (mailIsFalse(*_message, "seen") && _in.rights.organize)
        launch(this, _markRead(generation));
}

QCoro::Task<void> MailMessageView::_loadConversation(int generation)
{
    const MailService service = _in.service;
    QList<Json> entries;
    try {
        entries = co_await guarded(this, service.conversation(_mailboxId(), mailText(_uid), mailText(_folder)));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // A conversation that can't be read counts as empty, which simply means no card.
        entries.clear();
    }
    if (generation != _generation)
        co_return;
    _conversation = std::move(entries);
    _drawConversation();
}

QCoro::Task<void> MailMessageView::_markRead(int generation)
{
    // No control marks a message read: opening it does, and a flag set
    // twice is the same flag.
    const BackgroundWrite job("e-mail marked read as it is opened");
    const MailService service = _in.service;
    // The service takes a list of uids; here it holds the one message being read. It is built
    // before the wait, so a change of _uid can't alter it.
    const QList<Json> uids{mailText(_uid)};
    try {
        (void)co_await guarded(this, service.setFlags(job.handle(), _mailboxId(), uids, mailText(_folder), true));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return; // stays unread on the server
    }
    // Keeps the copy in step with the server without a redraw. A newer message in _message must
    // not be marked, hence the generation.
    if (generation == _generation && _message)
        (*_message)["seen"] = true;
    // Told even when another line has been opened since: the flag was written, and the owner's
    // list has a row to refresh.
    if (_in.onChanged)
        _in.onChanged();
}

// True while any action of this view runs, because they all share one key; the links use it to
// leave out their remove buttons.
bool MailMessageView::isBusy() const { return isPressRunning(this, kMailMessageAction); }

// The one way by which the view's buttons become actions. The common key is what makes them
// exclude each other, so a control connected directly to a writing method would escape that.
// unknown says what to read again when it isn't known whether a write arrived.
void MailMessageView::_wire(QAbstractButton* control, PressHandler run, AfterUnknown unknown)
{
    onPressRun(control, this, std::move(run), {.unknown = std::move(unknown), .key = kMailMessageAction});
}

// reload() launches its own task and hands nothing back to wait for, which is why this is the
// started form, unlike the links below.
AfterUnknown MailMessageView::_readAgain()
{
    // The message read again shows its flags and folder as the server has them.
    return AfterUnknown::reloadStarted([this] { reload(); });
}

// _loadLinks is a task that can be awaited, so it is handed over as such.
AfterUnknown MailMessageView::_readLinksAgain()
{
    // Linked twice is the same link: what an unknown outcome leaves shows
    // once the links are read again.
    return AfterUnknown::reload([this] { return _loadLinks(); });
}

void MailMessageView::_drawActions()
{
    // Null while progress or an error is drawn; _draw makes a new slot with each message and then
    // calls this method itself.
    if (!_actionsSlot)
        return;
    QLayout* slot = _actionsSlot->layout();
    // Widgets are hidden at once, so old and new row aren't seen together, and deleted later,
    // since one of their buttons may be the sender of the event being handled.
    while (QLayoutItem* item = slot->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* row = _message ? _actionRow() : nullptr;
    if (row)
        slot->addWidget(row);
    // An empty slot is hidden, so that it takes no spacing in the column.
    _actionsSlot->setVisible(row != nullptr);
}

void MailMessageView::_drawConversation()
{
    if (!_conversationSlot)
        return;
    QLayout* slot = _conversationSlot->layout();
    while (QLayoutItem* item = slot->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // A thread of one is the message already on show, so the card starts at two entries.
    if (_conversation.size() > 1)
        slot->addWidget(_conversationCard());
    _conversationSlot->setVisible(_conversation.size() > 1);
}

// Does the three kinds of change: "unread", "flag", and a move to target for any other action.
// Text is taken by value because it is needed again after the wait.
QCoro::Task<void> MailMessageView::_organize(WriteHandle write, QString action, QString target)
{
    if (!_message)
        co_return;
    const MailService service = _in.service;
    const QList<Json> uids{mailText(_uid)};
    QString success;
    // Marking unread and moving close the view; flagging keeps it open.
    bool closes = true;
    // A failure is the press's to tell.
    if (action == u"unread") {
        (void)co_await guarded(this, service.setFlags(write, _mailboxId(), uids, mailText(_folder), false));
        success = QStringLiteral("Marqué comme non lu.");
    } else if (action == u"flag") {
        // The flag is reversed from what the loaded message says. The seen state is passed as
        // nullopt, so this write sets the flag alone.
        const bool flagged = json::isTrue(*_message, "flagged");
        (void)co_await guarded(this, service.setFlags(write, _mailboxId(), uids, mailText(_folder), std::nullopt, !flagged));
        success = flagged ? QStringLiteral("Signalement retiré.") : QStringLiteral("E-mail signalé.");
        closes = false;
    } else {
        (void)co_await guarded(this, service.move(write, _mailboxId(), uids, mailText(_folder), mailText(target)));
        // "archive" and "trash" are the fixed targets of two buttons; the move menu passes a
        // folder path, which gets the general wording.
        success = target == u"archive"  ? QStringLiteral("E-mail archivé.")
                  : target == u"trash" ? QStringLiteral("E-mail mis à la corbeille.")
                                       : QStringLiteral("E-mail déplacé.");
    }
    showSnackBar(this, success);
    // onChanged runs the owner's code, which may destroy this view; from there on no member is
    // touched without asking the pointer.
    const QPointer<MailMessageView> self(this);
    if (_in.onChanged)
        _in.onChanged();
    if (!self)
        co_return;
    // A moved message is no longer in this folder. One marked unread must not be reloaded either,
    // because _load would find it unseen and mark it read again.
    if (closes) {
        if (_in.onClose)
            _in.onClose();
    } else {
        reload();
    }
}

// mode is "reply", "reply_all" or "forward" and goes to the compose page together with the uid and
// folder of the message it concerns.
QCoro::Task<void> MailMessageView::_reply(QString mode)
{
    auto* page = new MailComposePage(
        {.service = _in.service, .mailbox = _in.mailbox, .mode = mode, .uid = _uid, .folder = _folder});
    const QVariant result = co_await guarded(this, pushPageForResult(this, page));
    // A page closed without sending gives no valid true, and then nothing has changed to be told
    // or read again.
    if (!(result.isValid() && result.toBool()))
        co_return;
    showSnackBar(this, QStringLiteral("E-mail envoyé."));
    const QPointer<MailMessageView> self(this);
    if (_in.onChanged)
        _in.onChanged();
    // Read again so that the message and its conversation reflect the answer just sent, provided
    // the owner kept the view.
    if (self)
        reload();
}

// Fetches the file and then offers to save it. Unlike the writing actions it catches its own
// failures, from the download or from the saving, and tells them in the snack bar.
QCoro::Task<void> MailMessageView::_download(Json attachment)
{
    if (json::at(attachment, "index").is_null())
        co_return;
    const MailService service = _in.service;
    const int index = int(json::optInt(attachment, "index").value_or(0));
    // A server's name, made a safe base name before the save dialog sees it.
    const QString name = url::sanitizeFileName(mailAttachmentName(attachment), QStringLiteral("piece-jointe"));
    try {
        const DownloadedAttachment file = co_await guarded(this, service.attachment(_mailboxId(), mailText(_uid), index, mailText(_folder)));
        (void)co_await guarded(this, saveExportFile(file.bytes, name, file.mimeType));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        showSnackBar(this, settingsError(failure));
    }
}

Json MailMessageView::_mailboxId() const { return json::at(_in.mailbox, "id"); }

// Freezes mailbox, uid, folder and index at the time of drawing. The loader may run later, when
// _uid already names another message, and the index would then pick a wrong file.
MailAttachmentThumbnail::Loader MailMessageView::_inlineLoader(const Json& attachment) const
{
    const MailService service = _in.service;
    const Json mailbox = _mailboxId();
    const QString uid = _uid;
    const QString folder = _folder;
    const int index = int(json::optInt(attachment, "index").value_or(0));
    return [service, mailbox, uid, index, folder] { return mailInlineBytes(service, mailbox, uid, index, folder); };
}

// The viewer gets a loader and not the bytes, so the document is fetched when it is opened and not
// with the message.
void MailMessageView::_openPdf(const Json& attachment)
{
    const QString name = mailAttachmentName(attachment);
    launch(this, openPdfViewer(this, name, _inlineLoader(attachment), name));
}

// Needs a loaded message. The two groups depend on separate rights: send gives the answers,
// organize the flag and move buttons; with neither there is no row at all.
QWidget* MailMessageView::_actionRow()
{
    const MailRights& rights = _in.rights;
    const Json& message = *_message;
    if (!rights.send && !rights.organize)
        return nullptr;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("mail-message-actions"));
    auto* flow = new TiskrelFlowLayout(row, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    if (rights.send) {
        // To and Cc are counted together. One address in each makes 2 and offers a reply to all; a
        // single recipient would make it the same as a plain reply.
        const qsizetype recipients = json::listAt(message, "to").size() + json::listAt(message, "cc").size();
        QList<QPair<QString, QString>> modes{{QStringLiteral("reply"), QStringLiteral("Répondre")}};
        if (recipients > 1)
            modes.append({QStringLiteral("reply_all"), QStringLiteral("Répondre à tous")});
        modes.append({QStringLiteral("forward"), QStringLiteral("Transférer")});
        for (const auto& [mode, label] : modes) {
            auto* button = new QPushButton(label);
            button->setObjectName(QStringLiteral("mail-message-") + mode);
            TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
            tiskrelSetButtonIcon(button, mode == u"forward" ? QStringLiteral("forward") : mode, 18,
                                 [](const TiskrelColors& c) { return c.primary; });
            // A plain copy for the lambda, which outlives the loop and its bindings.
            const QString chosen = mode;
            connect(button, &QPushButton::clicked, this, [this, chosen] { launch(this, _reply(chosen)); });
            flow->addWidget(button);
        }
    }
    if (rights.organize) {
        const bool flagged = json::isTrue(message, "flagged");
        // Pairs a button with its action under the shared key; if the outcome stays unknown, the
        // message is read again to show what the server holds.
        const auto add = [this, flow](QToolButton* button, const QString& action, const QString& target) {
            _wire(button, [this, action, target](WriteHandle write) { return _organize(write, action, target); }, _readAgain());
            flow->addWidget(button);
        };
        add(mailIconButton(QStringLiteral("mail-message-unread"), QStringLiteral("mark_email_unread"), QStringLiteral("Marquer comme non lu")),
            QStringLiteral("unread"), {});
        QToolButton* flag = mailIconButton(QStringLiteral("mail-message-flag"), flagged ? QStringLiteral("flag") : QStringLiteral("outlined_flag"),
                                           flagged ? QStringLiteral("Retirer le signalement") : QStringLiteral("Signaler"));
        // Checkable so that the current state is visible and is reported to assistive tools; icon
        // and wording follow the same flag.
        flag->setCheckable(true);
        flag->setChecked(flagged);
        add(flag, QStringLiteral("flag"), {});
        add(mailIconButton(QStringLiteral("mail-message-archive"), QStringLiteral("archive"), QStringLiteral("Archiver")), QStringLiteral("move"),
            QStringLiteral("archive"));
        add(mailIconButton(QStringLiteral("mail-message-trash"), QStringLiteral("delete"), QStringLiteral("Mettre à la corbeille")),
            QStringLiteral("move"), QStringLiteral("trash"));
        // One known folder can only be where the message already is, so the menu needs at least
        // two.
        if (_in.folders.size() > 1) {
            QToolButton* move = mailIconButton(QStringLiteral("mail-message-move"), QStringLiteral("drive_file_move"), QStringLiteral("Déplacer"));
            move->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(move);
            menu->setObjectName(QStringLiteral("mail-message-move-menu"));
            for (const Json& folder : _in.folders) {
                const QString path = json::textOf(json::at(folder, "path"));
                // Moving a message to its own folder makes no sense. The test uses _folder, which
                // follows the conversation line on show.
                if (path == _folder)
                    continue;
                QAction* entry = menu->addAction(mailFolderName(path, _in.folders));
                entry->setData(path);
                // Menu entries are actions, not buttons, so they are wired apart from _wire, with
                // the same key and the same reading again.
                onActionRun(entry, this, [this, path](WriteHandle write) { return _organize(write, QStringLiteral("move"), path); },
                            {.unknown = _readAgain(), .key = kMailMessageAction});
            }
            move->setMenu(menu);
            // Its entries are held with the other actions while one runs.
            flow->addWidget(move);
        }
    }
    return row;
}

// Lists the messages of the thread with the shown one highlighted. It is made anew with each draw
// and so starts unfolded each time.
QWidget* MailMessageView::_conversationCard()
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("mail-conversation"));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->addWidget(new TiskrelIconLabel(QStringLiteral("forum"), 20, [](const TiskrelColors& c) { return c.primary; }));
    QLabel* title = plainLabel(QStringLiteral("Conversation · %1 e-mails").arg(_conversation.size()), nullptr, "mail-conversation-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::DemiBold));
    head->addWidget(title, 1);
    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("mail-conversation-toggle"));
    toggle->setCheckable(true);
    toggle->setChecked(true);
    toggle->setAutoRaise(true);
    toggle->setAccessibleName(QStringLiteral("Conversation"));
    tiskrelSetButtonIcon(toggle, QStringLiteral("expand_less"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    head->addWidget(toggle);
    column->addLayout(head);
    auto* lines = new QWidget;
    auto* lineColumn = new QVBoxLayout(lines);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(2);
    // The toggle's checked state is the visibility of the lines; the lines are the receiver, so
    // the connection ends with them.
    connect(toggle, &QToolButton::toggled, lines, &QWidget::setVisible);
    int index = 0;
    for (const Json& entry : _conversation) {
        const QString uid = json::textOf(json::at(entry, "uid"));
        const QString folder = json::textOf(json::at(entry, "folder"));
        // Uid and folder must both match, as the same uid can occur in two folders.
        const bool current = uid == _uid && folder == _folder;
        const bool sent = folder != _in.folder;
        // The handler keeps its own copy, since _conversation is cleared when the next message is
        // loaded.
        const Json copy = entry;
        // The line of the message on show gets an empty handler: opening it would only load the
        // same message again.
        auto* line = new TapFrame(current ? std::function<void()>() : [this, copy] { openConversationEntry(copy); });
        line->setObjectName(QStringLiteral("mail-thread-line-%1").arg(index++));
        line->setProperty("current", current);
        if (current)
            TiskrelTheme::setRole(line, QStringLiteral("tintTile"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(8, 6, 8, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel* who = plainLabel(sent ? QStringLiteral("Vous") : mailSender(json::at(entry, "from")), nullptr, "mail-thread-line-title");
        who->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
        texts->addWidget(who);
        QLabel* when = plainLabel(mailFullDate(json::at(entry, "date")), nullptr, "mail-thread-line-date");
        TiskrelTheme::setTextRole(when, QStringLiteral("secondary"));
        texts->addWidget(when);
        row->addLayout(texts, 1);
        if (sent) {
            auto* chip = plainLabel(QStringLiteral("Envoyé"), nullptr, "mail-thread-line-sent");
            TiskrelTheme::setRole(chip, QStringLiteral("tintTile"));
            row->addWidget(chip);
        }
        if (mailIsFalse(entry, "seen")) {
            auto* chip = plainLabel(QStringLiteral("Non lu"), nullptr, "mail-thread-line-unread");
            TiskrelTheme::setRole(chip, QStringLiteral("tintTile"));
            row->addWidget(chip);
        }
        lineColumn->addWidget(line);
    }
    column->addWidget(lines);
    return card;
}

// Builds, from the same list, thumbnails for pictures, a download button for each attachment and
// an open button for each PDF. A picture or PDF therefore appears twice.
QWidget* MailMessageView::_attachmentsBlock()
{
    const Json attachments = json::listAt(*_message, "attachments");
    QList<Json> list;
    // Entries that aren't objects carry neither name nor index and are dropped; if none remain,
    // there is no block.
    for (const Json& entry : attachments)
        if (entry.is_object())
            list.append(entry);
    if (list.isEmpty())
        return nullptr;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("mail-attachments"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QList<Json> images;
    for (const Json& attachment : list)
        if (isImage(attachment))
            images.append(attachment);
    if (!images.isEmpty()) {
        auto* strip = new QWidget;
        auto* flow = new TiskrelFlowLayout(strip, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        // Counted within the pictures alone: a picture that is third among the attachments but
        // first among the pictures becomes mail-thumbnail-0. The PDF buttons count in the same
        // way.
        int k = 0;
        for (const Json& image : images) {
            auto* thumbnail = new MailAttachmentThumbnail(mailAttachmentName(image), _inlineLoader(image));
            thumbnail->setObjectName(QStringLiteral("mail-thumbnail-%1").arg(k++));
            flow->addWidget(thumbnail);
        }
        column->addWidget(strip);
    }
    auto* chips = new QWidget;
    auto* flow = new TiskrelFlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    int k = 0;
    for (const Json& attachment : list) {
        const QString name = mailAttachmentName(attachment);
        auto* chip = new QPushButton(name.isEmpty() ? QStringLiteral("piece-jointe") : mailButtonText(name));
        chip->setObjectName(QStringLiteral("mail-download-%1").arg(k++));
        chip->setToolTip(plain_text::toolTip(mailTipText(QStringLiteral("Télécharger ") + name)));
        TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(chip, QStringLiteral("download"), 18, [](const TiskrelColors& c) { return c.primary; });
        // An attachment without an index can't be asked for; it is still listed, with its button
        // disabled, so the reader knows it is there.
        const bool usable = !json::at(attachment, "index").is_null();
        chip->setEnabled(usable);
        const Json copy = attachment;
        // A download changes nothing on the server, so there is nothing to read again, but it
        // shares the key and isn't run beside a write.
        _wire(chip, [this, copy] { return _download(copy); }, AfterUnknown::nothingToRead("a download records nothing"));
        flow->addWidget(chip);
    }
    k = 0;
    for (const Json& attachment : list) {
        if (!isPdf(attachment))
            continue;
        auto* open = new QPushButton(QStringLiteral("Ouvrir ") + mailButtonText(mailAttachmentName(attachment)));
        open->setObjectName(QStringLiteral("mail-open-pdf-%1").arg(k++));
        TiskrelTheme::setVariant(open, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(open, QStringLiteral("picture_as_pdf"), 18, [](const TiskrelColors& c) { return c.primary; });
        const Json copy = attachment;
        connect(open, &QPushButton::clicked, this, [this, copy] { _openPdf(copy); });
        flow->addWidget(open);
    }
    column->addWidget(chips);
    return block;
}

// Builds the whole content anew for one of three states: error, still loading, or message. The
// parts that arrive later or change with rights get slots, which their own draw methods refill
// without coming back here.
void MailMessageView::_draw()
{
    // Read before the content is replaced; the first draw has no content yet and starts at the
    // top.
    const int scrollPosition = _content ? _scroll->verticalScrollBar()->value() : 0;
    // The slots belong to the content about to go. They stay null in the error and loading states,
    // which is how _drawActions, _drawLinks and _drawConversation know that there is nowhere to
    // draw.
    _actionsSlot = nullptr;
    _conversationSlot = nullptr;
    _linksSlot = nullptr;
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("mail-message-content"));
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(20, 16, 20, 20);
    _column->setSpacing(10);
    if (_loadError) {
        _column->addWidget(new ErrorView(ErrorView::Form::card, *_loadError, [this] { reload(); }, QStringLiteral("E-mail illisible"),
                                         QStringLiteral("error_outline")));
        _column->addStretch(1);
    } else if (!_message) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("mail-message-progress"));
        // An empty range makes the bar show activity without a share done, as the length of the
        // request isn't known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(200);
        _column->addStretch(1);
        _column->addWidget(progress, 0, Qt::AlignCenter);
        _column->addStretch(1);
    } else {
        const Json& message = *_message;
        QString subject = json::text(message, "subject").trimmed();
        if (subject.size() > kMaxLabelSubject) {
            // Whole, in a viewer that lays out only what is in sight.
            auto* title = new LargeTextView;
            title->setObjectName(QStringLiteral("mail-message-subject"));
            title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::DemiBold));
            title->setLargeText(subject);
            _column->addWidget(title);
        } else {
            QLabel* title = plainLabel(subject.isEmpty() ? QStringLiteral("(sans objet)") : subject, nullptr, "mail-message-subject");
            title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::DemiBold));
            _column->addWidget(title);
        }
        const Json& from = json::at(message, "from");
        QString sender = mailSender(from);
        // With a name the address follows it in angle brackets, so the reader sees both; without
        // one, what mailSender gives stands alone.
        if (!json::text(from, "name").trimmed().isEmpty())
            sender += QStringLiteral(" <") + json::text(from, "email") + u'>';
        QLabel* senderLine = plainLabel(sender, nullptr, "mail-message-sender");
        senderLine->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, QFont::DemiBold));
        _column->addWidget(senderLine);
        QLabel* date = plainLabel(mailFullDate(json::at(message, "date")), nullptr, "mail-message-date");
        TiskrelTheme::setTextRole(date, QStringLiteral("secondary"));
        date->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        _column->addWidget(date);
        const auto emails = [&message](const char* key) {
            QStringList list;
            for (const Json& entry : json::listAt(message, key))
                list << json::text(entry, "email");
            return list;
        };
        const QStringList to = emails("to");
        _column->addWidget(plainLabel(QStringLiteral("À : ") + (to.isEmpty() ? QStringLiteral("—") : to.join(QStringLiteral(", "))), nullptr,
                                      "mail-message-to"));
        const QStringList cc = emails("cc");
        if (!cc.isEmpty())
            _column->addWidget(plainLabel(QStringLiteral("Cc : ") + cc.join(QStringLiteral(", ")), nullptr, "mail-message-cc"));
        // Each slot enters the column before its content is known, which fixes the order on the
        // page no matter which answer comes first. The slot pointer has to be set before its draw
        // method is called.
        _actionsSlot = new QWidget;
        auto* actionsLayout = new QVBoxLayout(_actionsSlot);
        actionsLayout->setContentsMargins(0, 0, 0, 0);
        _column->addWidget(_actionsSlot);
        _drawActions();
        _linksSlot = new QWidget;
        auto* linksLayout = new QVBoxLayout(_linksSlot);
        linksLayout->setContentsMargins(0, 0, 0, 0);
        linksLayout->setSpacing(8);
        _column->addWidget(_linksSlot);
        _drawLinks();
        QFrame* divider = mailViewDivider();
        _column->addWidget(divider);
        _conversationSlot = new QWidget;
        auto* conversationLayout = new QVBoxLayout(_conversationSlot);
        conversationLayout->setContentsMargins(0, 0, 0, 0);
        _column->addWidget(_conversationSlot);
        // Usually empty at this point and then hidden; _loadConversation draws it again once the
        // entries are there.
        _drawConversation();
        if (QWidget* attachments = _attachmentsBlock())
            _column->addWidget(attachments);
        const QString html = json::text(message, "html");
        // The HTML form is preferred; one made of blanks alone counts as missing, and the plain
        // body is shown instead.
        if (!html.trimmed().isEmpty()) {
            auto* view = new SafeHtmlView;
            view->setObjectName(QStringLiteral("mail-message-html"));
            view->setEmailHtml(html);
            _column->addWidget(view);
        } else {
            // Any length: only the lines in sight are laid out.
            auto* body = new LargeTextView;
            body->setObjectName(QStringLiteral("mail-message-body"));
            body->setLargeText(json::text(message, "body"));
            _column->addWidget(body);
        }
        if (json::isTrue(message, "body_truncated")) {
            QLabel* note = plainLabel(QStringLiteral("Message long : seul le début est affiché."), nullptr, "mail-message-truncated");
            TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
            note->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            _column->addWidget(note);
        }
        _column->addStretch(1);
    }
    // Taken out first because setWidget would delete the old content at once, while a tapped
    // conversation line or the retry button inside it may still be handling its event.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(_content);
    if (old)
        old->deleteLater();
    _scroll->verticalScrollBar()->setValue(scrollPosition);
}

// --- record links ---

QCoro::Task<void> MailMessageView::_loadLinks()
{
    // These are remembered for the check after the wait. Generation wouldn't serve here, as links
    // are also read again after a change while the message stays the same.
    const QString uid = _uid;
    const QString folder = _folder;
    _linksError.reset();
    const MailService service = _in.service;
    // Sent along with mailbox, folder and uid; it is empty when no message is loaded.
    const QString messageId = _message ? json::textOf(json::at(*_message, "message_id")) : QString();
    try {
        QList<Json> links = co_await guarded(this, service.linkedLookup(_mailboxId(), mailText(folder), mailText(uid), messageId));
        if (!_shows(uid, folder))
            co_return; // another message is shown now
        _links = std::move(links);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (!_shows(uid, folder))
            co_return;
        // Links read earlier for this message stay in place, so the banner can show them next to
        // the error.
        _linksError = settingsError(failure);
        _drawLinks();
        co_return;
    }
    _drawLinks();
    // After the links, because the suggestions are filtered against them, and awaited, so that
    // _linked goes on only when both are up to date.
    if (_in.rights.link)
        co_await _loadSuggestions();
}

QCoro::Task<void> MailMessageView::_loadSuggestions()
{
    const QString uid = _uid;
    const QString folder = _folder;
    const MailService service = _in.service;
    QList<Json> kept;
    try {
        const Json groups = co_await guarded(this, service.linkedSuggestions(_mailboxId(), mailText(folder), mailText(uid)));
        // Linked records are kept as "type:id" keys, since an id is only unique within its type:
        // client 12 and document 12 give "client:12" and "document:12".
        QSet<QString> linked;
        for (const Json& link : _links)
            for (const Json& target : json::listAt(link, "targets"))
                if (target.is_object())
                    linked.insert(json::textOf(json::at(target, "type")) + u':' + json::textOf(json::at(target, "target_id")));
        // The groups are joined in this order, which is also the order of the chips. A link's
        // target names its record in "target_id", a suggestion in "id"; both make the same kind of
        // key.
        for (const char* group : {"clients", "chantiers", "documents", "purchases"})
            for (const Json& suggestion : json::listAt(groups, group))
                if (suggestion.is_object() &&
                    !linked.contains(json::textOf(json::at(suggestion, "type")) + u':' + json::textOf(json::at(suggestion, "id"))))
                    kept.append(suggestion);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        kept.clear(); // no suggestions, nothing said
    }
    // Another message may have been opened during the wait, and these suggestions would then be
    // offered for the wrong one.
    if (!_shows(uid, folder))
        co_return;
    _suggestions = std::move(kept);
    _drawLinks();
}

QCoro::Task<void> MailMessageView::_linked(QString text, bool reloadFirst)
{
    // The links (and with them the suggestions) are read again before the
    // change is told, so what the caller reloads already shows them.
    const QPointer<MailMessageView> self(this);
    // After linking, the message appears at once; after unlinking it waits until the links have
    // been read, so the chip is gone by the time the text says so.
    if (!reloadFirst)
        showSnackBar(this, text);
    co_await _loadLinks();
    // Checked after each step that can end the view: here after the wait, and again below after
    // the owner's callback.
    if (!self)
        co_return;
    if (_in.onChanged)
        _in.onChanged();
    if (self && reloadFirst)
        showSnackBar(this, text);
}

// Turns the suggestion into the form the service expects for a target, with just the four fields
// app, type, id and label; the reason isn't sent.
QCoro::Task<void> MailMessageView::_linkSuggestion(WriteHandle write, Json suggestion)
{
    if (!_message)
        co_return;
    const MailService service = _in.service;
    const QString app = json::text(suggestion, "app");
    Json target = Json::object();
    // A suggestion that names no application belongs to "gestion".
    target["app"] = (app.isEmpty() ? QStringLiteral("gestion") : app).toStdString();
    target["type"] = json::at(suggestion, "type");
    target["id"] = json::at(suggestion, "id");
    target["label"] = json::at(suggestion, "label");
    // The service takes several targets at a time; here the array has one.
    Json targets = Json::array();
    targets.push_back(std::move(target));
    // A failure is the press's to tell.
    (void)co_await guarded(this, service.linkEmails(write, _mailboxId(), mailText(_folder), mailText(_uid), std::move(targets)));
    co_await _linked(QStringLiteral("E-mail lié à la fiche."), false);
}

QCoro::Task<void> MailMessageView::_linkPicked(WriteHandle write)
{
    if (!_message)
        co_return;
    // The picker is part of the press, so the other actions stay held while it is open. No value
    // means that it was closed, an empty list that nothing was picked; in both cases nothing is
    // written.
    const std::optional<QList<Json>> picked = co_await guarded(this, LinkedEmailPicker::pick(this, _in.service));
    if (!picked || picked->isEmpty())
        co_return;
    const MailService service = _in.service;
    Json targets = Json::array();
    for (const Json& target : *picked)
        targets.push_back(target);
    // A failure is the press's to tell (and an unknown outcome its to read
    // the links again).
    (void)co_await guarded(this, service.linkEmails(write, _mailboxId(), mailText(_folder), mailText(_uid), std::move(targets)));
    // Made before the co_await: a temporary of a conditional inside one
    // is destroyed twice by the compiler.
    QString text = QStringLiteral("E-mail lié à la fiche.");
    // One record keeps the singular text; three give "E-mail lié à 3 fiches."
    if (picked->size() > 1)
        text = QStringLiteral("E-mail lié à %1 fiches.").arg(picked->size());
    co_await _linked(text, false);
}

// Takes the link and the target within it, as one link can hold several records and only the
// chosen one is to go.
QCoro::Task<void> MailMessageView::_unlink(WriteHandle write, QString link, QString target)
{
    // A failure is the press's to tell.
    const MailService service = _in.service;
    (void)co_await guarded(this, service.unlinkEmail(write, mailText(link), mailText(target)));
    co_await _linked(QStringLiteral("Fiche déliée."), true);
}

// Redraws both banners from _links, _suggestions, _linksError and the rights. It also runs when an
// action starts or ends, so the remove buttons disappear and return with it.
void MailMessageView::_drawLinks()
{
    if (!_linksSlot)
        return;
    QLayout* slot = _linksSlot->layout();
    while (QLayoutItem* item = slot->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The button just pressed can be among these widgets, as the start of an action leads
            // here; it must live until its handler has returned.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    bool any = false;
    if (QWidget* banner = _suggestionsBanner()) {
        slot->addWidget(banner);
        any = true;
    }
    if (QWidget* banner = _linksBanner()) {
        slot->addWidget(banner);
        any = true;
    }
    // With neither banner the slot is hidden and takes no space.
    _linksSlot->setVisible(any);
}

QWidget* MailMessageView::_suggestionsBanner()
{
    // Suggestions are of use only to someone who may link, so the right is checked here as well as
    // before they are loaded: it can be withdrawn through setRights in between.
    if (!_in.rights.link || _suggestions.isEmpty())
        return nullptr;
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("mail-suggestions"));
    auto* flow = new TiskrelFlowLayout(banner, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    QLabel* label = plainLabel(QStringLiteral("Suggéré"), nullptr, "mail-suggestions-title");
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium, QFont::Bold));
    flow->addWidget(label);
    int k = 0;
    for (const Json& suggestion : _suggestions) {
        const QString text = json::text(suggestion, "label");
        const QString reason = json::text(suggestion, "reason");
        auto* chip = new QPushButton(text.isEmpty() ? QStringLiteral("Fiche") : text);
        chip->setObjectName(QStringLiteral("mail-suggestion-%1").arg(k++));
        chip->setToolTip(reason.isEmpty() ? QStringLiteral("Fiche proposée") : plain_text::toolTip(mailTipText(reason)));
        TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(chip, QStringLiteral("add_link"), 16, [](const TiskrelColors& c) { return c.primary; });
        // Copied for the handler, because _suggestions is replaced after each link.
        const Json copy = suggestion;
        _wire(chip, [this, copy](WriteHandle write) { return _linkSuggestion(write, copy); }, _readLinksAgain());
        flow->addWidget(chip);
    }
    return banner;
}

QWidget* MailMessageView::_linksBanner()
{
    if (!_in.rights.view)
        return nullptr;
    // Flattened to one pair per record: a link with two targets gives two chips. The link is kept
    // beside each target because unlinking needs both ids.
    QList<QPair<Json, Json>> pairs;
    for (const Json& link : _links)
        for (const Json& target : json::listAt(link, "targets"))
            if (target.is_object())
                pairs.append(QPair<Json, Json>(link, target));
    const bool canLink = _in.rights.link;
    // A user who can only look sees the banner when there is a record or an error to show. With
    // the link right it is there even when empty, since it holds the button for adding.
    if (!canLink && pairs.isEmpty() && !_linksError)
        return nullptr;
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("mail-links"));
    TiskrelTheme::setRole(banner, QStringLiteral("tintTile"));
    auto* flow = new TiskrelFlowLayout(banner, 6, 6);
    flow->setContentsMargins(10, 6, 10, 6);
    flow->addWidget(new TiskrelIconLabel(QStringLiteral("link"), 16, [](const TiskrelColors& c) { return c.primary; }));
    QLabel* label = plainLabel(QStringLiteral("Lié à"), nullptr, "mail-links-title");
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium, QFont::Bold));
    flow->addWidget(label);
    // "None" is said only when the links were really read; after a failure it would be a guess.
    if (pairs.isEmpty() && !_linksError) {
        QLabel* none = plainLabel(QStringLiteral("Aucune fiche"), nullptr, "mail-links-none");
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        flow->addWidget(none);
    }
    int k = 0;
    for (const auto& [link, target] : pairs) {
        // Falls back from the label to the type and then to a general word, so a chip is never
        // blank.
        QString text = json::text(target, "label");
        if (text.isEmpty())
            text = json::text(target, "type");
        if (text.isEmpty())
            text = QStringLiteral("Fiche");
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("mail-link-chip-%1").arg(k++));
        chip->setProperty("text", text);
        TiskrelTheme::setRole(chip, QStringLiteral("card"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(2);
        row->addWidget(plainLabel(text, nullptr, "mail-link-chip-label"));
        // Left out and not merely disabled while an action runs; the redraw at its end brings it
        // back.
        if (canLink && !isBusy()) {
            QToolButton* remove = mailIconButton(QStringLiteral("mail-link-remove"), QStringLiteral("close"), QStringLiteral("Délier cette fiche"));
            remove->setIconSize({16, 16});
            // Replaces the icon of 22 that mailIconButton has set, so that it fits the small chip.
            tiskrelSetButtonIcon(remove, QStringLiteral("close"), 16, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
            const QString linkId = json::textOf(json::at(link, "id"));
            // This is the id of the target's entry within the link, not "target_id", which names
            // the record itself and serves for comparing with suggestions.
            const QString targetId = json::textOf(json::at(target, "id"));
            _wire(remove, [this, linkId, targetId](WriteHandle write) { return _unlink(write, linkId, targetId); }, _readLinksAgain());
            row->addWidget(remove);
        }
        flow->addWidget(chip);
    }
    // Stands beside any chips from an earlier reading; the cause is in the tooltip, shortened like
    // received names.
    if (_linksError) {
        QLabel* failed = plainLabel(QStringLiteral("Fiches liées indisponibles"), nullptr, "mail-links-error");
        TiskrelTheme::setTextRole(failed, QStringLiteral("error"));
        failed->setToolTip(plain_text::toolTip(mailTipText(*_linksError)));
        flow->addWidget(failed);
    }
    if (canLink) {
        auto* add = new QPushButton(QStringLiteral("Lier à…"));
        add->setObjectName(QStringLiteral("mail-links-add"));
        TiskrelTheme::setVariant(add, QStringLiteral("text"));
        tiskrelSetButtonIcon(add, QStringLiteral("add_link"), 18, [](const TiskrelColors& c) { return c.primary; });
        _wire(add, [this](WriteHandle write) { return _linkPicked(write); }, _readLinksAgain());
        flow->addWidget(add);
    }
    return banner;
}
