/*
 * Shows the e-mails linked to one record and lets the user read them, save or copy their
 * attachments, and write a new one. The section draws itself as loading, then _start() reads the
 * user's rights and either hides the section or goes on to _load(), which sets _emails or _error;
 * _drawHeader() and _drawList() rebuild the view from those fields. A tile asks the section for
 * its content on first opening, through a hash of shared requests that outlives the tiles a reload
 * replaces. The chips in an open tile hand their work back to the section for the same reason.
 * Where a wait is guarded, Cancelled is caught apart and rethrown, so it is not shown as a
 * failure.
 */
#include "communication/mail/linked_emails_section.h"

#include "communication/mail/mail_compose_page.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/export_file.h"
#include "core/widgets/large_text_view.h"
#include "core/widgets/safe_html_view.h"
#include "core/widgets/tap_frame.h"
#include "core/utils/received_formats.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The application under which _start() looks up the three mail rights: view, send and link.
const QString kLinkedApp = QStringLiteral("tiskrel-gestion");

// The label has no parent here: the layout a caller adds it to gives it one. Word wrap lets long
// text, such as a long recipient list, grow in height instead of widening the page.
QLabel* linkedNote(const QString& text, const char* key, const QString& role = QStringLiteral("secondary"))
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(label, role);
    return label;
}

QProgressBar* linkedProgress(const char* key)
{
    auto* progress = new QProgressBar;
    progress->setObjectName(QLatin1String(key));
    // A range of 0 to 0 makes Qt draw a moving busy bar, since the requests report no progress to
    // show.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    progress->setFixedHeight(6);
    return progress;
}

QFrame* linkedDivider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    // The colour is read inside the lambda and not captured beforehand, so each run takes the
    // colours in force at that moment.
    TiskrelTheme::keepFresh(line, [line] {
        line->setStyleSheet(QStringLiteral("QFrame{background:%1;border:none;}").arg(TiskrelTheme::colors(line).outlineVariant.name()));
    });
    return line;
}

// Its text and tooltip may hold a received name: "&" is no shortcut mark,
// and the tooltip is made plain by the kit (a name "<img src=…>" would load
// a local file).
QPushButton* linkedChip(const QString& text, const QString& icon, const QString& tooltip, const QString& key)
{
    constexpr qsizetype kMaxTip = 300;
    auto* chip = new QPushButton(plain_text::withoutShortcut(text));
    chip->setObjectName(key);
    // Cut before the conversion below, so the limit counts received characters and cannot split
    // anything the conversion adds. A tooltip of 450 characters becomes its first 300 plus " …",
    // 302 in all; one of exactly 300 stays whole.
    const QString tip = tooltip.size() > kMaxTip ? tooltip.left(kMaxTip) + QStringLiteral(" …") : tooltip;
    chip->setToolTip(plain_text::toolTip(tip));
    TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(chip, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    return chip;
}

// Its own copy of the service: the request outlives a row, even the section.
QCoro::Task<Json> linkedDetailsOf(MailService service, QString id) { co_return co_await service.linkedEmail(Json(id.toStdString())); }

// Wraps a shared request in a plain Task so that guarded() can take it. Each tile then guards only
// its own wait, while the request itself stays common to every holder.
QCoro::Task<Json> linkedAwait(SharedTask<Json> shared) { co_return co_await shared; }

// The QPointer turns null when the window is destroyed, so a message that arrives after that is
// dropped instead of reaching a deleted widget.
void linkedSnack(const QPointer<QWidget>& area, const QString& text)
{
    if (area)
        showSnackBar(area, text);
}

} // namespace

// --- one row ---

LinkedEmailTile::LinkedEmailTile(Json email, LinkedEmailsSection* section, QWidget* parent)
    : QFrame(parent), _email(std::move(email)), _section(section)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The layout makes the tile the parent of this frame, so the captured tile outlives the
    // handler. A click only flips the state; setOpen() does the rest.
    auto* head = new TapFrame([this] { setOpen(!_open); });
    head->setObjectName(QStringLiteral("linked-email-toggle"));
    head->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(4, 10, 4, 10);
    row->setSpacing(12);

    const QString sender = senderOf(_email);
    // senderOf() falls back to "Expéditeur inconnu", so an e-mail with neither name nor address
    // gets the letter "E".
    auto* badge = new QLabel(sender.isEmpty() ? QString() : sender.left(1).toUpper());
    badge->setObjectName(QStringLiteral("linked-email-badge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    // The side of 34 goes with the 17px radius in the style below: half the side gives a circle.
    // Change both together.
    badge->setFixedSize(34, 34);
    badge->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    TiskrelTheme::keepFresh(badge, [badge] {
        const TiskrelColors& c = TiskrelTheme::colors(badge);
        badge->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:17px;}")
                                 .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString subject = json::text(_email, "subject").trimmed();
    auto* title = new TiskrelElidedLabel(subject.isEmpty() ? QStringLiteral("(sans objet)") : subject);
    title->setObjectName(QStringLiteral("linked-email-subject"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    texts->addWidget(title);
    const QString recipients = recipientsOf(_email);
    // The arrow appears only when there is a recipient to follow it; otherwise the line is the
    // sender alone.
    auto* people = new TiskrelElidedLabel(recipients.isEmpty() ? sender : sender + QStringLiteral(" → ") + recipients);
    people->setObjectName(QStringLiteral("linked-email-people"));
    texts->addWidget(people);
    QStringList meta;
    // Blank parts are left out so that " · " stands only between two real values. With no date,
    // the line is just the mailbox label; with neither, the note is still added, but empty.
    for (const QString& part : {frenchDateOfIso(json::at(_email, "date")), json::text(json::at(_email, "mailbox"), "label")})
        if (!part.trimmed().isEmpty())
            meta << part;
    texts->addWidget(linkedNote(meta.join(QStringLiteral(" · ")), "linked-email-meta"));
    // Counted from the list entry and not from the fetched details, so the number shows on a
    // closed row before anything is requested.
    const qsizetype attachments = json::objectsAt(_email, "attachments").size();
    const bool partial = json::isTrue(_email, "partial");
    if (attachments > 0 || partial) {
        auto* third = new QHBoxLayout;
        third->setSpacing(6);
        if (attachments > 0) {
            auto* clip = new TiskrelIconLabel(QStringLiteral("attach_file"), 14, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
            third->addWidget(clip);
            third->addWidget(linkedNote(QString::number(attachments), "linked-email-attachments"));
        }
        if (partial)
            third->addWidget(linkedNote(QStringLiteral("Copie partielle"), "linked-email-partial", QStringLiteral("error")));
        third->addStretch(1);
        texts->addLayout(third);
    }
    row->addLayout(texts, 1);
    auto* chevron = new TiskrelIconLabel(QStringLiteral("expand_more"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    chevron->setObjectName(QStringLiteral("linked-email-chevron"));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    column->addWidget(head);

    _body = new QWidget;
    _body->setObjectName(QStringLiteral("linked-email-content"));
    _bodyLayout = new QVBoxLayout(_body);
    // The left margin of 50 lines the content up with the texts of the head: its margin of 4, the
    // badge of 34 and the spacing of 12.
    _bodyLayout->setContentsMargins(50, 0, 4, 12);
    _bodyLayout->setSpacing(8);
    // Starts hidden to agree with _open being false; setOpen() returns early when the state is
    // unchanged, so it would not correct a mismatch.
    _body->hide();
    column->addWidget(_body);
}

QString LinkedEmailTile::senderOf(const Json& email)
{
    const Json& from = json::at(email, "from");
    // Trimmed before the test, so a name made only of spaces counts as missing and the address is
    // used.
    const QString name = json::text(from, "name").trimmed();
    if (!name.isEmpty())
        return name;
    const QString address = json::text(from, "email");
    return address.isEmpty() ? QStringLiteral("Expéditeur inconnu") : address;
}

QString LinkedEmailTile::recipientsOf(const Json& email)
{
    // An entry "Anna", an entry with only an address X and an entry with neither give "Anna, X".
    QStringList names;
    for (const Json& entry : json::objectsAt(email, "to")) {
        QString name = json::text(entry, "name");
        if (name.isEmpty())
            name = json::text(entry, "email");
        if (!name.trimmed().isEmpty())
            names << name;
    }
    return names.join(QStringLiteral(", "));
}

void LinkedEmailTile::setOpen(bool open)
{
    // Repeating the current state does nothing, so callers need not check isOpen() first.
    if (open == _open)
        return;
    _open = open;
    if (auto* chevron = findChild<TiskrelIconLabel*>(QStringLiteral("linked-email-chevron")))
        chevron->setIconName(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    _body->setVisible(open);
    // _asked is set before the fetch starts and is not reset, so closing and reopening, even
    // during the wait, only hides and shows the same body. The draw before the launch puts the
    // progress bar in place, as neither _details nor _failure is set yet.
    if (open && !_asked) {
        _asked = true;
        _drawBody();
        launch(this, _fetch());
    }
}

QCoro::Task<void> LinkedEmailTile::_fetch()
{
    // The section is held by a QPointer, so a tile left without its section stops here instead of
    // calling into a deleted object.
    if (!_section)
        co_return;
    const SharedTask<Json> request = _section->details(json::text(_email, "id"));
    try {
        // The answer goes to a local first and is stored only once the wait has succeeded, so
        // _details is never set by a failed request.
        Json details = co_await guarded(this, linkedAwait(request));
        _details = std::move(details);
    } catch (const Cancelled&) {
        // Leaves before the _drawBody() below, which must not run for a cancelled wait.
        throw;
    } catch (const std::exception& failure) {
        _failure = settingsError(failure);
    }
    // Reached with exactly one of _details and _failure set, which is how _drawBody() tells the
    // end of the request from the wait.
    _drawBody();
}

// Rebuilds the whole body from the tile's fields, in this order: a failure, then the wait, then
// the content. It runs once from setOpen() for the progress bar and once from _fetch() for the
// outcome.
void LinkedEmailTile::_drawBody()
{
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is hidden at once because deleteLater() acts only when control is back in the
    // event loop, and until then it would still be drawn over the new content.
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_failure) {
        _bodyLayout->addWidget(linkedNote(QStringLiteral("L’e-mail n’a pas pu être chargé. ") + *_failure, "linked-email-failed",
                                          QStringLiteral("error")));
        return;
    }
    if (!_details) {
        _bodyLayout->addWidget(linkedProgress("linked-email-loading"));
        return;
    }
    const Json& details = *_details;
    const QString recipients = recipientsOf(_email);
    if (!recipients.isEmpty())
        _bodyLayout->addWidget(linkedNote(QStringLiteral("À : ") + recipients, "linked-email-to"));
    const QString html = json::text(details, "html");
    // HTML made only of blanks counts as absent, so such an e-mail is shown from its plain "body"
    // and not as an empty view.
    if (!html.trimmed().isEmpty()) {
        auto* view = new SafeHtmlView;
        view->setObjectName(QStringLiteral("linked-email-html"));
        view->setCornerRadius(10);
        view->setEmailHtml(html);
        _bodyLayout->addWidget(view);
    } else {
        // Any length: only the lines in sight are laid out.
        auto* body = new LargeTextView;
        body->setObjectName(QStringLiteral("linked-email-body"));
        body->setLargeText(json::text(details, "body"));
        _bodyLayout->addWidget(body);
    }
    if (json::isTrue(details, "body_truncated"))
        _bodyLayout->addWidget(linkedNote(QStringLiteral("Message long : seul le début est conservé dans la copie."), "linked-email-truncated"));

    // Taken from the list entry, as for the count in the head; only the attachments left out of
    // the copy, further down, come from the fetched details.
    const QList<Json> attachments = json::objectsAt(_email, "attachments");
    if (!attachments.isEmpty()) {
        auto* chips = new QWidget;
        auto* flow = new TiskrelFlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        const bool copies = _section && _section->offersCopy();
        const QString id = json::text(_email, "id");
        // Numbers the chips per attachment, so the download and copy chips of one file share a
        // number in their object names, such as linked-email-download-0 and linked-email-copy-0.
        int k = 0;
        for (const Json& attachment : attachments) {
            // Shown as the download saves it: no path, no control characters.
            const QString name = LinkedEmailsSection::savedNameOf(json::text(attachment, "name"));
            QPushButton* download = linkedChip(name, QStringLiteral("download"), QStringLiteral("Télécharger ") + name,
                                               QStringLiteral("linked-email-download-%1").arg(k));
            // The id and the attachment are captured by value because the loop's reference is gone
            // by the time of a click. The task is launched on the section and not on the tile, so
            // a reload that replaces this tile does not end a download under way.
            connect(download, &QPushButton::clicked, this, [this, id, attachment] {
                if (_section)
                    launch(_section, _section->_download(id, attachment));
            });
            flow->addWidget(download);
            if (copies) {
                QPushButton* copy = linkedChip(QStringLiteral("Ajouter à la fiche"), QStringLiteral("upload"),
                                               QStringLiteral("Copier ") + name + QStringLiteral(" dans les pièces jointes du document"),
                                               QStringLiteral("linked-email-copy-%1").arg(k));
                // One press for every chip of the section: busy together.
                if (_section)
                    _section->_wireCopy(copy, id, attachment);
                flow->addWidget(copy);
            }
            ++k;
        }
        _bodyLayout->addWidget(chips);
    }
    const QList<Json> skipped = json::objectsAt(details, "skipped_attachments");
    if (!skipped.isEmpty()) {
        QStringList names;
        for (const Json& entry : skipped) {
            const QString name = json::text(entry, "name");
            // A file without a name is still listed: "a.pdf" and an unnamed one give "Écarté de la
            // copie : a.pdf, pièce jointe."
            names << (name.isEmpty() ? QStringLiteral("pièce jointe") : name);
        }
        _bodyLayout->addWidget(
            linkedNote(QStringLiteral("Écarté de la copie : ") + names.join(QStringLiteral(", ")) + u'.', "linked-email-skipped"));
    }
    QString by = json::text(json::at(_email, "linked_by"), "name");
    if (by.isEmpty())
        by = QStringLiteral("un collaborateur");
    _bodyLayout->addWidget(linkedNote(
        QStringLiteral("Lié par ") + by + QStringLiteral(" le ") + frenchDateOfIso(json::at(_email, "linked_at")) + u'.', "linked-email-linked-by"));
}

// --- the section ---

LinkedEmailsSection::LinkedEmailsSection(QString targetType, QString targetId, QString title, bool flat, bool canCopyAttachments,
                                         std::function<void()> onAttachmentCopied, QWidget* parent)
    : QWidget(parent),
      _targetType(std::move(targetType)),
      _targetId(std::move(targetId)),
      _title(std::move(title)),
      _flat(flat),
      _canCopy(canCopyAttachments),
      _onAttachmentCopied(std::move(onAttachmentCopied))
{
    setObjectName(QStringLiteral("linked-emails"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, _flat ? 0 : 12);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("linked-emails-card"));
    // When flat, the section has neither the card role nor inner margins, and the stretch added at
    // the end of the constructor takes the spare height so that the content stays at the top.
    if (!_flat)
        TiskrelTheme::setRole(card, QStringLiteral("card"));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(_flat ? 0 : 16, _flat ? 0 : 14, _flat ? 0 : 16, _flat ? 0 : 14);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new TiskrelIconLabel(QStringLiteral("mail"), 20, [](const TiskrelColors& c) { return c.primary; }));
    QLabel* heading = plainLabel(_title, nullptr, "linked-emails-title");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    header->addWidget(heading);
    _count = plainLabel(QString(), nullptr, "linked-emails-count");
    TiskrelTheme::setTextRole(_count, QStringLiteral("secondary"));
    header->addWidget(_count);
    header->addStretch(1);
    _writeButton = new QPushButton(QStringLiteral("Écrire"));
    _writeButton->setObjectName(QStringLiteral("linked-emails-write"));
    TiskrelTheme::setVariant(_writeButton, QStringLiteral("text"));
    tiskrelSetButtonIcon(_writeButton, QStringLiteral("edit"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_writeButton, &QPushButton::clicked, this, [this] { launch(this, _write()); });
    header->addWidget(_writeButton);
    column->addLayout(header);

    column->addWidget(linkedNote(QStringLiteral("Les e-mails liés restent lisibles par toute l’équipe de la fiche, même sans accès à la boîte d’origine."),
                                 "linked-emails-notice"));
    _listSlot = new QWidget;
    _listLayout = new QVBoxLayout(_listSlot);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    column->addWidget(_listSlot);
    if (_flat)
        column->addStretch(1);

    // Both draws need the widgets made above, so they come after them. At this point the count and
    // "Écrire" are hidden and the list shows its progress bar. _start() comes last because a
    // coroutine runs at once up to its first suspension and may touch those same widgets.
    _drawHeader();
    _drawList();
    launch(this, _start());
}

// The service is created on first use and returned by value, so a coroutine that keeps the result
// in a local no longer depends on the section's member during its wait.
MailService LinkedEmailsSection::_mail()
{
    if (!_service)
        _service.emplace();
    return *_service;
}

// Used both for the chip's text and for the name given to the save, so the user sees the name that
// will be proposed. "piece-jointe" is the fallback passed along for a name that cannot serve.
QString LinkedEmailsSection::savedNameOf(const QString& serverName)
{
    return url::sanitizeFileName(serverName, QStringLiteral("piece-jointe"));
}

// The request is stored as soon as it is created, not when it is answered, so a second tile opened
// on the same id during the wait joins it instead of asking again. Nothing removes an entry, not
// even reload(), so tiles rebuilt by a reload reuse the earlier requests.
SharedTask<Json> LinkedEmailsSection::details(const QString& id)
{
    auto found = _details.constFind(id);
    if (found != _details.constEnd())
        return found.value();
    SharedTask<Json> request(linkedDetailsOf(_mail(), id));
    _details.insert(id, request);
    return request;
}

void LinkedEmailsSection::reload() { launch(this, _load()); }

QCoro::Task<void> LinkedEmailsSection::_start()
{
    if (!_accessService)
        _accessService.emplace();
    const AccessService access = *_accessService;
    try {
        const UserAccess rights = co_await guarded(this, access.load());
        _rights = rights;
        _hidden = !_rights.allows(kLinkedApp, QStringLiteral("gestion.messages.mail.view"));
        // Both rights are required because _write() opens a page that sends the message and ties
        // it to this record; with only one of them the button stays hidden.
        _mayWrite = _rights.allows(kLinkedApp, QStringLiteral("gestion.messages.mail.send")) &&
                    _rights.allows(kLinkedApp, QStringLiteral("gestion.messages.mail.link"));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // Read as for a user who may read, without "Écrire".
        _hidden = false;
        _mayWrite = false;
    }
    // The view right is known only after the wait, so the section is visible, with its progress
    // bar, until the rights arrive.
    if (_hidden)
        hide(); // no space taken, and nothing asked
    _drawHeader();
    if (!_hidden)
        co_await _load();
}

QCoro::Task<void> LinkedEmailsSection::_load()
{
    // Each load is numbered: only the latest may change the list.
    const int load = ++_loads;
    // Clearing both fields is what isLoading() and _drawList() read as a load in progress. The
    // previous rows therefore disappear at once, and the header hides its count.
    _error.reset();
    _emails.reset();
    _drawHeader();
    _drawList();
    const MailService service = _mail();
    try {
        QList<Json> emails = co_await guarded(this, service.linkedEmails(_targetType, Json(_targetId.toStdString())));
        if (load != _loads)
            co_return;
        _emails = std::move(emails);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (load != _loads)
            co_return;
        _error = settingsError(failure);
    }
    _drawHeader();
    _drawList();
}

// Brings the header in line with the fields, so it must be called after each change to _emails,
// _mayWrite or _writing. An empty list shows "0", while a list still loading or failed shows no
// count.
void LinkedEmailsSection::_drawHeader()
{
    _count->setText(_emails ? QString::number(_emails->size()) : QString());
    _count->setVisible(_emails.has_value());
    _writeButton->setVisible(_mayWrite);
    _writeButton->setEnabled(!_writing);
}

// Rebuilds the list for one of four states, tested in this order: error, loading, empty, rows.
// _emails is dereferenced only after the test that it is set.
void LinkedEmailsSection::_drawList()
{
    // Deletion is deferred because the widget removed may be the one whose signal is being
    // handled: the retry button of the error view leads through reload() back to this loop.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_error) {
        auto* holder = new ErrorView(ErrorView::Form::row, QStringLiteral("Les e-mails liés sont momentanément indisponibles : ") + *_error,
                                     [this] { reload(); });
        holder->withKeys(QStringLiteral("linked-emails-failure"), QStringLiteral("linked-emails-retry"), QStringLiteral("linked-emails-error"));
        holder->layout()->setContentsMargins(0, 4, 0, 4);
        _listLayout->addWidget(holder);
        return;
    }
    if (!_emails) {
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 8, 0, 8);
        line->addWidget(linkedProgress("linked-emails-progress"));
        line->addStretch(1);
        _listLayout->addWidget(holder);
        return;
    }
    if (_emails->isEmpty()) {
        QLabel* empty = plainLabel(QStringLiteral("Aucun e-mail lié. Depuis la boîte de réception, ouvrez un e-mail et choisissez « Lier à… » pour le "
                                                  "rattacher à cette fiche."),
                                   nullptr, "linked-emails-empty");
        empty->setWordWrap(true);
        TiskrelTheme::setTextRole(empty, QStringLiteral("secondary"));
        _listLayout->addWidget(empty);
        return;
    }
    int k = 0;
    for (const Json& email : *_emails) {
        // A divider goes before each row but the first, so three e-mails get two dividers and a
        // single one gets none. The index moves on only when the tile is named.
        if (k > 0)
            _listLayout->addWidget(linkedDivider());
        auto* tile = new LinkedEmailTile(email, this);
        tile->setObjectName(QStringLiteral("linked-email-%1").arg(k++));
        _listLayout->addWidget(tile);
    }
}

QCoro::Task<void> LinkedEmailsSection::_download(QString id, Json attachment)
{
    // Taken before the wait: the message still reaches the page.
    const QPointer<QWidget> area(window());
    const MailService service = _mail();
    const QString name = savedNameOf(json::text(attachment, "name"));
    try {
        // Both waits are bound to the section, so if it goes away the file is not offered for
        // saving. The bytes are fetched in full before the save starts.
        const DownloadedAttachment file = co_await guarded(this, service.linkedAttachment(Json(id.toStdString()), Json(json::text(attachment, "id").toStdString())));
        (void)co_await guarded(this, saveExportFile(file.bytes, name, file.mimeType));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        linkedSnack(area, settingsError(failure));
    }
}

namespace {

// One key for the copies of all attachments, used by isCopying() and by both options of
// _copyPress(), so a copy started from any chip is the one isCopying() finds.
const QString kLinkedCopyAction = QStringLiteral("linked-email-copy");

} // namespace

bool LinkedEmailsSection::isCopying() const { return isPressRunning(this, kLinkedCopyAction); }

PressOptions LinkedEmailsSection::_copyPress() const
{
    // The record's attachments read again show whether a copy whose answer
    // never came went through; without them nothing here could tell.
    if (_onAttachmentCopied)
        return {.unknown = AfterUnknown::reloadStarted(_onAttachmentCopied), .key = kLinkedCopyAction};
    return {.unknown = AfterUnknown::notOfferedAgain("the record's attachments are not shown here to find a copy by"), .key = kLinkedCopyAction};
}

// Does not check offersCopy() itself: the tile creates a copy chip only after that test. The
// captures are by value, since the handler may run long after the tile's loop has ended, and more
// than once.
void LinkedEmailsSection::_wireCopy(QPushButton* chip, QString id, Json attachment)
{
    onPressRun(chip, this, [this, id, attachment](WriteHandle write) { return _copyRun(write, id, attachment); }, _copyPress());
}

// Starts the same run as a chip, with no button attached. As no tile has tested the right to copy
// here, the test is made first, and the call does nothing for a target other than a document.
void LinkedEmailsSection::_copy(QString id, Json attachment)
{
    if (offersCopy())
        runPress(nullptr, this, [this, id, attachment](WriteHandle write) { return _copyRun(write, id, attachment); }, _copyPress());
}

QCoro::Task<void> LinkedEmailsSection::_copyRun(WriteHandle write, QString id, Json attachment)
{
    const QPointer<QWidget> area(window());
    // All that is needed after the wait is copied to locals first. This wait is not guarded, so
    // the section may be deleted during it, and from then on no member may be read.
    const QPointer<LinkedEmailsSection> self(this);
    const MailService service = _mail();
    const QString targetId = _targetId;
    const QString targetType = _targetType;
    const std::function<void()> copied = _onAttachmentCopied;
    // Not bound to the section: the answer's message reaches the page even
    // when the record was redrawn meanwhile.
    try {
        const Json answer = co_await service.copyLinkedAttachment(write, Json(json::text(attachment, "id").toStdString()), Json(id.toStdString()),
                                                                  Json(targetId.toStdString()), targetType);
        const QString message = json::text(answer, "message");
        linkedSnack(area, message.isEmpty() ? QStringLiteral("Pièce jointe ajoutée à la fiche.") : message);
        // The callback is held by a local copy and so would survive the section, but it is called
        // only while the section still exists. The message above is shown either way.
        if (self && copied)
            copied();
    } catch (const std::exception& failure) {
        // An unknown outcome is the press's: it says so and reads again.
        if (isOutcomeUnknown(failure))
            throw;
        linkedSnack(area, settingsError(failure));
    }
}

QCoro::Task<void> LinkedEmailsSection::_write()
{
    // A second call during a write returns at once. The flag is set before the first wait, and
    // _drawHeader() disables the button to match.
    if (_writing)
        co_return;
    _writing = true;
    _drawHeader();
    const QPointer<QWidget> area(window());
    const MailService service = _mail();
    const QString targetType = _targetType;
    const QString targetId = _targetId;
    try {
        const QList<Json> boxes = co_await guarded(this, service.mailboxes());
        std::optional<Json> chosen;
        // No mailbox gives a message, a single one is taken without asking, and two or more open
        // the chooser. chosen stays empty in the first case and when the chooser is dismissed, and
        // the rest is then skipped.
        if (boxes.isEmpty()) {
            linkedSnack(area, QStringLiteral("Aucune boîte mail accessible : réglez une boîte dans Communication."));
        } else if (boxes.size() == 1) {
            chosen = boxes.first();
        } else {
            chosen = co_await guarded(this, chooseLinkedMailbox(this, boxes));
        }
        if (chosen) {
            QString to;
            // Has its own handler because the recipient is only a convenience: a failure here must
            // not reach the outer handler, which would give up the writing. An absent recipient
            // likewise leaves the text empty.
            try {
                const std::optional<Json> recipient = co_await guarded(this, service.linkedRecipient(targetType, Json(targetId.toStdString())));
                if (recipient)
                    to = json::textOf(json::at(*recipient, "email"));
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception&) {
                // The compose page opens with an empty To field.
            }
            auto* page = new MailComposePage({.service = service,
                                              .mailbox = *chosen,
                                              .mode = QStringLiteral("new"),
                                              .uid = std::nullopt,
                                              .folder = QStringLiteral("INBOX"),
                                              .linkType = targetType,
                                              .linkId = targetId,
                                              .linkLabel = QStringLiteral("cette fiche"),
                                              .initialTo = to});
            // An invalid result leaves the list as it is. A valid one reloads it, and only a true
            // one also shows the confirmation.
            const QVariant result = co_await guarded(this, pushPageForResult(this, page));
            if (result.isValid()) {
                if (result.toBool())
                    linkedSnack(area, QStringLiteral("E-mail envoyé et lié à la fiche."));
                co_await _load();
            }
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        linkedSnack(area, settingsError(failure));
    }
    // Reached after a sent message, a dismissal and a reported failure alike, since the handler
    // above falls through. An early return added inside the try block would leave "Écrire"
    // disabled.
    _writing = false;
    _drawHeader();
}

QCoro::Task<std::optional<Json>> chooseLinkedMailbox(QWidget* context, QList<Json> mailboxes)
{
    // The builder holds its own copy of the list, as it is called by the dialog and not here.
    auto builder = [mailboxes](FocusRoute* route) -> QWidget* {
        QList<QWidget*> rows;
        int k = 0;
        for (const Json& box : mailboxes) {
            QString label = json::text(box, "label");
            if (label.isEmpty())
                label = json::text(box, "email");
            auto* row = new FocusRow(QStringLiteral("mail"), label, json::text(box, "email"));
            row->setObjectName(QStringLiteral("linked-mailbox-%1").arg(k++));
            // Using the route as context ends the connection when the route is destroyed. The
            // row's mailbox is captured by value and becomes the answer of the dialog.
            QObject::connect(row, &QAbstractButton::clicked, route, [route, box] { route->closeWith(box); });
            rows.append(row);
        }
        auto* sheet = new FocusDialog(QStringLiteral("Écrire depuis"), focusDividedColumn(rows));
        sheet->setObjectName(QStringLiteral("linked-mailbox-sheet"));
        sheet->setProperty(FocusRoute::kMaxHeightShareProperty, 0.8);
        return sheet;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}
