/*
 * Takes an e-mail from an editable form to a sent message, with a confirmation in between. The
 * constructor builds the form and, for anything but a new e-mail, _loadDefaults fills recipients
 * and subject from a preview answer. _check then validates the form, takes one draft, has it
 * previewed, waits for confirmMailPreview and hands that same draft to sendMailAndLink. The state
 * sits in _loading, _picking, _error and _attachments, and _redraw brings the widgets in line with
 * it. Waits up to the confirmation are tied to the page; the send is not, so the page must be
 * tested again before it is touched afterwards.
 */
#include "communication/mail/mail_compose_page.h"

#include "communication/services/communication_rules.h"
#include "communication/mail/mail_formats.h"
#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/large_text_view.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

Json composeList(const QStringList& addresses)
{
    Json list = Json::array();
    for (const QString& address : addresses)
        list.push_back(address.toStdString());
    return list;
}

// The ", " between entries is one of the cuts mailAddresses knows, so a list written into a field
// by _loadDefaults is split back into the same addresses when _draft reads it.
QString composeJoined(const Json& preview, const char* key)
{
    QStringList parts;
    for (const Json& entry : json::listAt(preview, key))
        parts << json::textOf(entry);
    return parts.join(QStringLiteral(", "));
}

QString composeFrom(const Json& mailbox)
{
    return json::text(mailbox, "label") + QStringLiteral(" <") + json::text(mailbox, "email") + u'>';
}

// "Label : value", the label and the colon muted.
QWidget* composeSheetLine(const QString& key, const QString& label, const QString& value)
{
    auto* line = new QLabel;
    line->setObjectName(key);
    line->setWordWrap(true);
    // The line is rich text, so label and value are both escaped: without that, the "<address>"
    // part that composeFrom adds would be read as a tag and vanish.
    line->setTextFormat(Qt::RichText);
    const QColor muted = TiskrelTheme::colors().onSurfaceVariant;
    // The three texts go through one arg call, which replaces all the places in a single pass.
    // Chained calls would also replace a "%1" typed in a subject.
    line->setText(QStringLiteral("<span style=\"color:%1\">%2 : </span>%3")
                      .arg(muted.name(), label.toHtmlEscaped(), value.toHtmlEscaped()));
    // Set apart from the shown text so that assistive tools get the plain words and not the
    // markup.
    line->setAccessibleName(label + QStringLiteral(" : ") + value);
    return line;
}

QString composeNoCopyWarning()
{
    return QStringLiteral("E-mail envoyé, mais sa copie dans « Envoyés » est indisponible : le lien à la fiche n’a pas été créé.");
}

QString composeLinkFailedWarning(const std::exception& failure)
{
    return QStringLiteral("E-mail envoyé, mais le lien à la fiche n’a pas pu être créé : ") + settingsError(failure);
}

// The page's one write: the preview, the confirmation and the send.
constexpr char kSendAction[] = "mail-send";

// An e-mail whose send had no answer may have gone.
QString composeUnknownText()
{
    return QStringLiteral("Le serveur n’a pas répondu : l’e-mail est peut-être parti. Vérifiez le dossier « Envoyés » de la boîte avant de "
                          "l’écrire à nouveau.");
}

// A one-pixel rule in the scheme's soft outline colour.
QFrame* composeDivider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    TiskrelTheme::keepFresh(line, [line] {
        line->setStyleSheet(QStringLiteral("QFrame{background:%1;border:none;}").arg(TiskrelTheme::colors(line).outlineVariant.name()));
    });
    return line;
}

} // namespace

// The parameters are taken by value because they must live in the coroutine's own frame while it
// waits. An exception from the send goes out to the caller, whereas a failed link comes back as
// text: by then the e-mail has gone, and reporting an error would invite a second send.
QCoro::Task<QString> sendMailAndLink(MailService service, WriteHandle write, Json mailbox, Json draft, QList<OutgoingAttachment> attachments,
                                     std::optional<QString> linkType, std::optional<QString> linkId)
{
    const Json answer = co_await service.send(write, json::at(mailbox, "id"), draft, attachments);
    // Both the type and the id are needed to name a record. With either missing there is nothing
    // to link, and the empty text stands for full success.
    if (!linkType || !linkId)
        co_return QString();
    const Json& data = json::at(answer, "data");
    // An answer whose "data" is not an object leaves both texts empty, and so ends in the no-copy
    // warning below like an answer with blank values. The message id and its folder are both
    // needed to point at the sent copy.
    const QString messageId = data.is_object() ? json::text(data, "message_id").trimmed() : QString();
    const QString sentFolder = data.is_object() ? json::text(data, "sent_folder").trimmed() : QString();
    if (messageId.isEmpty() || sentFolder.isEmpty())
        co_return composeNoCopyWarning();
    Json target = Json::object();
    target["app"] = "gestion";
    target["type"] = linkType->toStdString();
    target["id"] = linkId->toStdString();
    Json targets = Json::array();
    targets.push_back(std::move(target));
    const Json mailboxId = json::at(mailbox, "id");
    const Json folder(sentFolder.toStdString());
    // The failure is turned into a warning here and must not escape: _check treats an exception
    // from this function as a failed send and would keep the form open for an e-mail that was
    // already sent.
    try {
        (void)co_await service.linkEmailByMessage(write, mailboxId, folder, messageId, std::move(targets));
    } catch (const std::exception& failure) {
        co_return composeLinkFailedWarning(failure);
    }
    co_return QString();
}

// Waits for the sheet's answer and turns it into a yes or no. Only the send button closes the
// route with a value; "Modifier" closes it without one, which counts as a refusal.
QCoro::Task<bool> confirmMailPreview(QWidget* context, Json mailbox, Json preview, QStringList pickedNames)
{
    // The builder is handed over to showFocusDialog, so it holds copies of the data and no
    // references to this coroutine's parameters.
    auto builder = [mailbox, preview, pickedNames](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(composeSheetLine(QStringLiteral("mail-confirm-from"), QStringLiteral("De"), composeFrom(mailbox)));
        column->addWidget(composeSheetLine(QStringLiteral("mail-confirm-to"), QStringLiteral("À"), composeJoined(preview, "to")));
        // Copy lines appear only when the preview has such recipients. The key serves both to read
        // the preview and to end the object name, as in "mail-confirm-cc".
        for (const auto& [key, label] : {QPair<const char*, const char*>{"cc", "Cc"}, QPair<const char*, const char*>{"bcc", "Cci"}}) {
            const QString value = composeJoined(preview, key);
            if (!value.isEmpty())
                column->addWidget(composeSheetLine(QStringLiteral("mail-confirm-") + QLatin1String(key), QString::fromUtf8(label), value));
        }
        column->addWidget(composeSheetLine(QStringLiteral("mail-confirm-subject"), QStringLiteral("Objet"), json::text(preview, "subject")));
        // Two sources make up this line: attachments the preview itself lists, then the files
        // picked on the page. The draft carries no picked files, so the preview cannot list them
        // and their names come in separately.
        QStringList names;
        for (const Json& entry : json::listAt(preview, "attachments"))
            if (entry.is_object())
                names << json::text(entry, "name");
        names << pickedNames;
        if (!names.isEmpty())
            column->addWidget(composeSheetLine(QStringLiteral("mail-confirm-attachments"), QStringLiteral("Pièces jointes"),
                                               names.join(QStringLiteral(", "))));
        QFrame* divider = composeDivider();
        column->addWidget(divider);
        // The server's preview as plain text, in a viewer that lays out only
        // the lines in sight, whatever its length.
        auto* text = new LargeTextView;
        text->setObjectName(QStringLiteral("mail-confirm-body"));
        text->setFillsSpace(true);
        text->setLargeText(json::text(preview, "body"));
        column->addWidget(text, 1);

        auto* edit = new QPushButton(QStringLiteral("Modifier"));
        edit->setObjectName(QStringLiteral("mail-confirm-edit"));
        TiskrelTheme::setVariant(edit, QStringLiteral("outlined"));
        // The route is the context object of the connection, so the handler cannot run once the
        // route is destroyed.
        QObject::connect(edit, &QPushButton::clicked, route, [route] { route->close(); });
        auto* send = new QPushButton(QStringLiteral("Envoyer"));
        send->setObjectName(QStringLiteral("mail-confirm-send"));
        TiskrelTheme::setVariant(send, QStringLiteral("filled"));
        tiskrelSetButtonIcon(send, QStringLiteral("send"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        QObject::connect(send, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        auto* sheet = new FocusDialog(QStringLiteral("Vérifier avant l’envoi"), body, {edit, send});
        sheet->setObjectName(QStringLiteral("mail-confirm-sheet"));
        sheet->setProperty(FocusRoute::kMaxHeightShareProperty, 0.8);
        return sheet;
    };
    // An absent value means that the sheet was closed without "Envoyer", and nothing may be sent
    // then.
    const std::optional<bool> confirmed = co_await showFocusDialog<bool>(context, std::move(builder));
    co_return confirmed.value_or(false);
}

// The base class is initialised before the members, so titleFor reads inputs.mode while inputs is
// still whole; only then is it moved into _in. The body below must use _in.
MailComposePage::MailComposePage(MailComposeInputs inputs, QWidget* parent)
    : TiskrelScreenScaffold(titleFor(inputs.mode), nullptr, parent), _in(std::move(inputs))
{
    setObjectName(QStringLiteral("mail-compose-page"));
    setEyebrow(QStringLiteral("Communication"));
    setIcon(QStringLiteral("edit"));

    auto* holder = new QWidget;
    // _redraw chooses the layer by index: the waiting view must be added first (0) and the form
    // second (1).
    _stack = new QStackedLayout(holder);
    auto* waiting = new QWidget;
    auto* waitingColumn = new QVBoxLayout(waiting);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("mail-compose-progress"));
    // An empty range makes the bar a moving busy sign with no percentage, as the length of the
    // wait is unknown.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(progress, 0, Qt::AlignCenter);
    waitingColumn->addStretch(1);
    _stack->addWidget(waiting);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("mail-compose-form"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(12);
    QLabel* from = plainLabel(QStringLiteral("De : ") + composeFrom(_in.mailbox), nullptr, "mail-compose-from");
    TiskrelTheme::setTextRole(from, QStringLiteral("secondary"));
    column->addWidget(from);
    if (_in.linkType && _in.linkLabel) {
        QLabel* link = plainLabel(QStringLiteral("Lié à : ") + *_in.linkLabel + QStringLiteral(" — l’e-mail envoyé y sera lié."), nullptr,
                                  "mail-compose-link");
        TiskrelTheme::setTextRole(link, QStringLiteral("secondary"));
        column->addWidget(link);
    }
    _errorLabel = plainLabel(QString(), nullptr, "mail-compose-error");
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    _errorLabel->hide();
    column->addWidget(_errorLabel);

    const auto line = [](const char* key) {
        auto* field = new QLineEdit;
        field->setObjectName(QLatin1String(key));
        field->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        return field;
    };
    _to = line("mail-compose-to");
    _to->setAccessibleName(QStringLiteral("À"));
    column->addWidget(tiskrelInputDecoration(_to, {.label = QStringLiteral("À")}));
    QLabel* hint = plainLabel(QStringLiteral("Plusieurs adresses : séparez-les par une virgule."), nullptr, "mail-compose-to-hint");
    TiskrelTheme::setTextRole(hint, QStringLiteral("hint"));
    column->addWidget(hint);

    _copiesToggle = new QToolButton;
    _copiesToggle->setObjectName(QStringLiteral("mail-compose-copies-toggle"));
    _copiesToggle->setText(QStringLiteral("Cc et Cci"));
    _copiesToggle->setCheckable(true);
    _copiesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _copiesToggle->setAutoRaise(true);
    column->addWidget(_copiesToggle);
    _copies = new QWidget;
    auto* copies = new QVBoxLayout(_copies);
    copies->setContentsMargins(0, 0, 0, 0);
    _cc = line("mail-compose-cc");
    _cc->setAccessibleName(QStringLiteral("Cc"));
    copies->addWidget(tiskrelInputDecoration(_cc, {.label = QStringLiteral("Cc")}));
    _bcc = line("mail-compose-bcc");
    _bcc->setAccessibleName(QStringLiteral("Cci"));
    copies->addWidget(tiskrelInputDecoration(_bcc, {.label = QStringLiteral("Cci")}));
    // The toggle starts unchecked and emits toggled only on a change. The closed state is
    // therefore set by hand, here for the block and with arrow(false) for the icon.
    _copies->hide();
    column->addWidget(_copies);
    connect(_copiesToggle, &QToolButton::toggled, _copies, &QWidget::setVisible);
    const auto arrow = [this](bool open) {
        tiskrelSetButtonIcon(_copiesToggle, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 18,
                             [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    };
    arrow(false);
    connect(_copiesToggle, &QToolButton::toggled, this, arrow);

    _subject = new QLineEdit;
    _subject->setObjectName(QStringLiteral("mail-compose-subject"));
    _subject->setAccessibleName(QStringLiteral("Objet"));
    column->addWidget(tiskrelInputDecoration(_subject, {.label = QStringLiteral("Objet")}));
    _message = new QTextEdit;
    _message->setObjectName(QStringLiteral("mail-compose-message"));
    _message->setAccessibleName(QStringLiteral("Message"));
    // Pasted formatting is dropped on entry, since _draft sends plain text only and the writer
    // would otherwise see styles that do not go out.
    _message->setAcceptRichText(false);
    // The field has no scroll bar of its own because _fitMessage makes it as tall as its text; the
    // scroll area around the form does the scrolling.
    _message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(_message->document(), &QTextDocument::contentsChanged, this, [this] { _fitMessage(); });
    column->addWidget(tiskrelInputDecoration(_message, {.label = QStringLiteral("Message")}));

    _attachmentBox = new QWidget;
    _attachmentBox->setObjectName(QStringLiteral("mail-compose-attachments"));
    auto* flow = new TiskrelFlowLayout(_attachmentBox, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_attachmentBox);

    _signature = new QCheckBox(QStringLiteral("Ajouter la signature de la boîte"));
    _signature->setObjectName(QStringLiteral("mail-compose-signature"));
    // The box is checked before the handler is connected, so this call does not set
    // _includeSignature. The field's own default must stay equal to this starting value.
    _signature->setChecked(true);
    connect(_signature, &QCheckBox::toggled, this, [this](bool on) { _includeSignature = on; });
    column->addWidget(_signature);

    _checkButton = new QPushButton(QStringLiteral("Vérifier avant l’envoi"));
    _checkButton->setObjectName(QStringLiteral("mail-compose-check"));
    TiskrelTheme::setVariant(_checkButton, QStringLiteral("filled"));
    // A send whose answer never came is not offered again: it carries no key
    // and the mailbox offers no look-up of a send, so nothing here can tell
    // whether the e-mail went (the mailbox's sent folder can).
    onPressRun(_checkButton, this, [this](WriteHandle write) { return _check(write); },
               {.unknown = AfterUnknown::notOfferedAgain("a shared mailbox's send has no key to look up: only its sent folder tells"),
                .key = QString::fromLatin1(kSendAction),
                .busy = [this](bool) { _redraw(); }});
    // The button's action runs under kSendAction, the same key isSending asks about, and its busy
    // callback calls _redraw. That is how the button text and the attachment controls follow the
    // start and end of a press.
    column->addWidget(_checkButton, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(form);
    _stack->addWidget(scroll);
    setBody(holder);

    // For a reply, a successful _loadDefaults replaces this text with the preview's recipients.
    // For a new e-mail or a forward it stays.
    if (_in.initialTo && !_in.initialTo->trimmed().isEmpty())
        _to->setText(_in.initialTo->trimmed());
    // The document has not changed yet, so contentsChanged has not fired; this call gives the
    // empty field its first height.
    _fitMessage();
    // The copies block opens at first by what the defaults bring: not before.
    _loading = _in.mode != u"new";
    _redraw();
    if (_in.mode != u"new")
        launch(this, _loadDefaults());
}

QString MailComposePage::titleFor(const QString& mode)
{
    if (mode == u"new")
        return QStringLiteral("Nouvel e-mail");
    if (mode == u"reply")
        return QStringLiteral("Répondre");
    if (mode == u"reply_all")
        return QStringLiteral("Répondre à tous");
    if (mode == u"forward")
        return QStringLiteral("Transférer");
    return QStringLiteral("E-mail");
}

// True from the press on the check button until _check ends, the time spent in the confirmation
// sheet included.
bool MailComposePage::isSending() const { return isPressRunning(this, QString::fromLatin1(kSendAction)); }

QStringList MailComposePage::_emails(const QString& text) { return mailAddresses(text); }

QString MailComposePage::_size(qint64 bytes) { return mailSizeText(bytes); }

// Reads the widgets as they are at the time of the call. Recipients and subject are left out
// altogether when empty, while the body and the signature choice are there in every draft.
Json MailComposePage::_draft() const
{
    Json draft = Json::object();
    draft["mode"] = _in.mode.toStdString();
    draft["folder"] = _in.folder.toStdString();
    if (_in.uid)
        draft["uid"] = _in.uid->toStdString();
    for (const auto& [key, field] : {QPair<const char*, QLineEdit*>{"to", _to}, {"cc", _cc}, {"bcc", _bcc}}) {
        const QStringList addresses = _emails(field->text());
        if (!addresses.isEmpty())
            draft[key] = composeList(addresses);
    }
    const QString subject = _subject->text().trimmed();
    if (!subject.isEmpty())
        draft["subject"] = subject.toStdString();
    // The body keeps its leading and trailing blanks; _check trims a copy only to see whether
    // anything was written.
    draft["body"] = _message->toPlainText().toStdString();
    draft["include_signature"] = _includeSignature;
    return draft;
}

// Sets the height to the larger of eight lines and the whole text. With a line of 17 pixels, a
// border of 1 and a margin of 4, frame is 2 + 8 = 10 and the least height 8 * 17 + 10 = 146. A
// document 299.2 pixels high is rounded up to 300 and gives 310.
void MailComposePage::_fitMessage()
{
    const int lineHeight = _message->fontMetrics().lineSpacing();
    const int frame = _message->frameWidth() * 2 + int(_message->document()->documentMargin() * 2);
    const int content = qCeil(_message->document()->size().height());
    _message->setFixedHeight(std::max(lineHeight * 8 + frame, content + frame));
}

// Derives the widgets from the fields and changes no data, so it can be called again at any time.
// Code that changes _loading, _picking or _error must call it for the change to show.
void MailComposePage::_redraw()
{
    _stack->setCurrentIndex(_loading ? 0 : 1);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _checkButton->setText(isSending() ? QStringLiteral("Patientez…") : QStringLiteral("Vérifier avant l’envoi"));
    // A check started while files are being read would announce and send the old list. _check
    // tests _picking again for a press that gets through.
    setPressEnabled(_checkButton, !_picking);
    // Runs once, at the first redraw with the form in sight. Later redraws, such as those after an
    // error or a file pick, thus leave the copies block as the user set it. Setting the toggle
    // also shows the block and turns the arrow through its signal.
    if (!_loading && !_shownOnce) {
        // Open at first when the defaults brought copies.
        _shownOnce = true;
        _copiesToggle->setChecked(!_cc->text().isEmpty());
    }
    _redrawAttachments();
}

// Rebuilds the whole row from _attachments instead of patching it. Each remove button holds the
// position of its file, and a rebuild after every change keeps those positions right.
void MailComposePage::_redrawAttachments()
{
    QLayout* flow = _attachmentBox->layout();
    // takeAt passes the layout item to the caller, who must delete it; the widget is a separate
    // object. It is deleted later because this can run inside the click of a button that sits in
    // that very chip, and hidden at once so that it does not linger on screen until then.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (int k = 0; k < _attachments.size(); ++k) {
        const OutgoingAttachment& file = _attachments.at(k);
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("mail-compose-attachment-%1").arg(k));
        TiskrelTheme::setRole(chip, QStringLiteral("tintTile"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(6);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("attach_file"), 18, [](const TiskrelColors& c) { return c.primary; }));
        QLabel* name = plainLabel(file.name + QStringLiteral(" · ") + _size(file.bytes.size()));
        name->setWordWrap(false);
        row->addWidget(name);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("mail-compose-attachment-remove-%1").arg(k));
        remove->setAccessibleName(QStringLiteral("Retirer ") + file.name);
        remove->setToolTip(QStringLiteral("Retirer"));
        remove->setAutoRaise(true);
        tiskrelSetButtonIcon(remove, QStringLiteral("close"), 16, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        // The list must hold still while a press runs, because the sheet names the files before
        // the send takes them. It must also hold still during a pick, because _pickFiles writes
        // back a whole copy and would undo a removal.
        remove->setEnabled(!isSending() && !_picking);
        connect(remove, &QToolButton::clicked, this, [this, k] {
            if (isSending() || _picking || k >= _attachments.size())
                return;
            // With three files, removing position 0 moves the others to 0 and 1, while their
            // buttons still hold 1 and 2. The rebuild on the next line renumbers them.
            _attachments.removeAt(k);
            _redrawAttachments();
        });
        row->addWidget(remove);
        flow->addWidget(chip);
    }
    // The button goes away at kMaxFiles and comes back with the rebuild that follows a removal.
    if (_attachments.size() < kMaxFiles) {
        auto* attach = new QPushButton(QStringLiteral("Joindre un fichier"));
        attach->setObjectName(QStringLiteral("mail-compose-attach"));
        TiskrelTheme::setVariant(attach, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(attach, QStringLiteral("attach_file"), 18, [](const TiskrelColors& c) { return c.primary; });
        attach->setEnabled(!isSending() && !_picking);
        connect(attach, &QPushButton::clicked, this, [this] { launch(this, _pickFiles()); });
        flow->addWidget(attach);
    }
}

// Fills the form from a preview answer, of which only the recipients and the subject are used; the
// message field is left alone. The page shows the waiting view until the answer or a failure
// comes.
QCoro::Task<void> MailComposePage::_loadDefaults()
{
    // The mailbox's preview of a reply or a forward records nothing: it is
    // how the form is filled as it opens, no control starts it.
    const BackgroundWrite job("reply's recipients and quote read from the mailbox's preview");
    _loading = true;
    _redraw();
    Json request = Json::object();
    request["mode"] = _in.mode.toStdString();
    request["folder"] = _in.folder.toStdString();
    request["uid"] = _in.uid.value_or(QString()).toStdString();
    request["body"] = ".";
    // The key does not exist yet: indexing creates it as null and push_back turns that into an
    // array of one.
    if (_in.mode == u"forward")
        request["to"].push_back(kForwardPlaceholder);
    const MailService service = _in.service;
    try {
        // The wait is tied to the page, since the lines after it write to its widgets.
        const Json preview = co_await guarded(this, service.preview(job.handle(), json::at(_in.mailbox, "id"), request));
        // In a forward the preview's recipient is the placeholder put in the request, so it must
        // not reach the field.
        if (_in.mode != u"forward")
            _to->setText(composeJoined(preview, "to"));
        _cc->setText(composeJoined(preview, "cc"));
        _subject->setText(json::text(preview, "subject"));
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so that a cancelled wait writes no error and
        // redraws nothing.
        throw;
    } catch (const std::exception& failure) {
        // The form still opens after a failure, with the reason above it and the fields left for
        // the user to fill in.
        _error = settingsError(failure);
    }
    // Reached after success and after a reported failure alike; the waiting view would otherwise
    // stay in front for good.
    _loading = false;
    _redraw();
}

// Gathers the accepted files in a copy of the list and writes it back in one go at the end, so the
// row never shows a half-finished pick. A refused file does not stop the others.
QCoro::Task<void> MailComposePage::_pickFiles()
{
    const QStringList paths = co_await guarded(this, FileDialogs::openFiles(QStringLiteral("Joindre un fichier")));
    // _picking is set only after the dialog has closed, so another pick may have begun during the
    // wait. It is tested here so that two runs do not overwrite each other's list.
    if (paths.isEmpty() || _picking)
        co_return;
    _picking = true;
    _redraw();
    QList<OutgoingAttachment> next = _attachments;
    // The count starts from the files already attached, so the limit covers the whole e-mail and
    // not just this pick.
    qint64 total = 0;
    for (const OutgoingAttachment& file : next)
        total += file.bytes.size();
    // Holds one message at a time: a later refusal replaces an earlier one.
    QString error;
    for (const QString& path : paths) {
        // A full list ends the loop, as no further file can fit. A file that is too large is only
        // skipped, because a smaller one after it may still go in.
        if (next.size() >= kMaxFiles) {
            error = QStringLiteral("10 pièces jointes au maximum.");
            break;
        }
        // Only the base name leaves the machine, whichever separator the path uses.
        const QString name = url::baseName(path);
        // The file's size first: one over what is left is never read.
        const qint64 size = QFileInfo(path).size();
        // The limit is 15728640 bytes. With 14680064 already taken, 1048576 are left: a file of
        // 2000000 is refused, and one of 500000 after it is accepted.
        if (total + size > kMaxTotalBytes) {
            error = name + QStringLiteral(" dépasse les 15 Mo au total.");
            continue;
        }
        GalleryImage read;
        try {
            // The room that is left goes to the reader as its own limit. Its refusal concerns this
            // one file, and its message is shown as it stands.
            read = co_await guarded(this, communication::readAttachment(path, kMaxTotalBytes - total));
        } catch (const PickedFileRefused& refused) {
            error = refused.message();
            continue;
        }
        if (!read.mimeType && read.bytes.size() != size) {
            // Changed since its size was read: what was checked is not what would go.
            error = name + QStringLiteral(" a changé pendant sa lecture : choisissez-le à nouveau.");
            continue;
        }
        // A picture is compared as it will go: its bytes once made.
        const bool twice = std::any_of(next.begin(), next.end(), [&read](const OutgoingAttachment& file) {
            return file.name == read.fileName && file.bytes.size() == read.bytes.size();
        });
        // A repeat is dropped without a message. Name and byte count decide, not the content:
        // "devis.pdf" of 2048 bytes picked twice goes once, while another "devis.pdf" of 2050
        // bytes is added as well.
        if (twice)
            continue;
        // The size must be counted before the next line moves the bytes out of read.
        total += read.bytes.size();
        next.append({std::move(read.bytes), read.fileName});
    }
    // Cleared before the redraw, which enables the buttons according to it.
    _picking = false;
    _attachments = std::move(next);
    // Replaces whatever was shown before, so a pick without refusals also clears an older error.
    _error = error;
    _redraw();
}

// Runs one press from validation to closing. Each early return leaves the page open with its
// fields as typed, so the user can correct and press again. Nothing is sent before
// confirmMailPreview has given true.
QCoro::Task<void> MailComposePage::_check(WriteHandle write)
{
    if (_picking)
        co_return;
    if (_message->toPlainText().trimmed().isEmpty()) {
        _error = QStringLiteral("Écrivez un message.");
        _redraw();
        co_return;
    }
    // Only a new e-mail is held to this test here; in the other modes the draft goes to the
    // preview even with an empty recipient field.
    if (_in.mode == u"new" && _emails(_to->text()).isEmpty()) {
        _error = QStringLiteral("Indiquez au moins un destinataire.");
        _redraw();
        co_return;
    }
    _error.clear();
    _redraw();
    // Taken once, before the first wait. Building it again after the confirmation could send text
    // that differs from what the sheet showed.
    const Json draft = _draft();
    const MailService service = _in.service;
    const Json mailbox = _in.mailbox;
    Json preview;
    try {
        preview = co_await guarded(this, service.preview(write, json::at(mailbox, "id"), draft));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A preview records nothing: the form is offered again as it is.
        _error = settingsError(failure);
        _redraw();
        co_return;
    }
    // These are the names the sheet adds to the preview's own. They match what is sent later
    // because the attachment controls are blocked while the press runs.
    QStringList picked;
    for (const OutgoingAttachment& file : _attachments)
        picked << file.name;
    // Still tied to the page: if it goes away while the sheet is open, the wait is cancelled and
    // the send is not reached.
    const bool confirmed = co_await guarded(this, confirmMailPreview(this, mailbox, preview, picked));
    if (!confirmed)
        co_return;
    // Lives until the coroutine ends, and so spans both the send and the link.
    const TiskrelLeaveGuard::Writing writing(this);
    // From here the send and the link run to their end whatever happens to
    // the page; the page is only told, if it is still there.
    const QPointer<MailComposePage> self(this);
    QString warning;
    try {
        // Not wrapped in guarded, unlike the waits above, since the end of the page must not cut
        // it short. The attachments and link fields are copied into the call's parameters before
        // it first waits, so it needs nothing from the page later.
        warning = co_await sendMailAndLink(service, write, mailbox, draft, _attachments, _in.linkType, _in.linkId);
    } catch (const std::exception& failure) {
        // With the page gone, its members are gone too: leave before touching _error or the
        // widgets.
        if (!self)
            co_return;
        // The two cases need different words: a refused send can be corrected and tried again,
        // while one without an answer may have gone and would arrive twice.
        const bool unknown = isOutcomeUnknown(failure);
        _error = unknown ? composeUnknownText() : settingsError(failure);
        _redraw();
        // The press spends "Vérifier avant l’envoi" after an unknown outcome.
        if (unknown)
            throw;
        // A failure with a known outcome ends the press without an exception, unlike the unknown
        // one above.
        co_return;
    }
    if (!self)
        co_return;
    // A warning means that the e-mail went but its link did not, so the page closes all the same.
    if (!warning.isEmpty())
        showSnackBar(this, warning);
    // The result is true when there is no warning, which includes an e-mail for which no link was
    // asked.
    closePageWithResult(this, QVariant(warning.isEmpty()));
}
