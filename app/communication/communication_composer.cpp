/*
 * Builds the form that composes and sends one message or in-app notification, and keeps its
 * widgets in step with the state held in the members. The constructor creates the widgets once,
 * draws them, then starts loading the delivery methods of each channel. Taps and answers change
 * members such as the channel, method, reply mode, attachments and the two banner texts, then call
 * _redraw, which derives visibility, labels and colours from them. Typing takes a shorter path
 * that refreshes the summary alone. Sending takes a snapshot of the form, checks it, and hands the
 * encoded bytes to a coroutine that empties the form on success.
 */
#include "communication/communication_composer.h"

#include "communication/communication_markup_editor.h"
#include "communication/communication_recipient_section.h"
#include "communication/provider_logo.h"
#include "core/platform/platform_channels.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/tap_frame.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Handed to icons as a function, so the icon asks for its colour from a theme instead of being
// given a fixed one.
QColor inkOf(const TiskrelColors& colors) { return colors.onSurfaceVariant; }
QColor primaryOf(const TiskrelColors& colors) { return colors.primary; }

// The label has no parent yet: the layout it is added to gives it one. Word wrap lets long help
// texts grow downwards in a narrow column.
QLabel* secondaryText(const QString& text, const char* key = nullptr)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setWordWrap(true);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// A numbered card: the number in a small circle, the title, the subtitle.
struct ComposerSection {
    // Has no parent when composerSection returns; the caller must add it to a layout, which then
    // owns it and, through it, the other three.
    QFrame* card;
    QLabel* title;
    // Handed back because some sections start with an empty subtitle that _redraw fills in
    // according to the channel.
    QLabel* subtitle;
    // The card's own outer column, already holding the heading row, so what a caller adds lands
    // below the heading.
    QVBoxLayout* content;
};

ComposerSection composerSection(int number, const QString& key, const QString& title, const QString& subtitle)
{
    auto* card = new QFrame;
    card->setObjectName(key);
    TiskrelTheme::setRole(card, QStringLiteral("formCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* badge = plainLabel(QString::number(number));
    badge->setAlignment(Qt::AlignCenter);
    // The size is tied to the radius in the style below: 13 is half of 26, which turns the square
    // into a circle. Change both together.
    badge->setFixedSize(26, 26);
    // Colours are looked up inside the callback, so each run uses the theme of that moment and not
    // the one in force when the card was built.
    TiskrelTheme::keepFresh(badge, [badge] {
        const TiskrelColors& colors = TiskrelTheme::colors(badge);
        badge->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:13px;font-weight:700;}")
                                 .arg(colors.primaryContainer.name(), colors.onPrimaryContainer.name()));
    });
    head->addWidget(badge, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    QLabel* titleLabel = plainLabel(title);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    QLabel* subtitleLabel = secondaryText(subtitle);
    words->addWidget(titleLabel);
    words->addWidget(subtitleLabel);
    head->addLayout(words, 1);
    column->addLayout(head);
    return {card, titleLabel, subtitleLabel, column};
}

// A banner over the form, shown only while it has a text.
QWidget* composerBanner(const QString& key, const QString& icon, const QString& role, QLabel** text)
{
    auto* banner = new QFrame;
    banner->setObjectName(key);
    TiskrelTheme::setRole(banner, role);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(new TiskrelIconLabel(icon, 20, inkOf), 0, Qt::AlignTop);
    *text = plainLabel(QString());
    (*text)->setWordWrap(true);
    row->addWidget(*text, 1);
    // An explicit hide makes Qt leave the banner hidden when the form around it is shown; it
    // appears when _redraw finds a text for it.
    banner->hide();
    return banner;
}

// Adds a caption and value pair to the summary and returns the value label, which starts empty and
// is filled by _redrawSummary.
QLabel* summaryRow(QVBoxLayout* column, const QString& label, const char* key)
{
    auto* row = new QHBoxLayout;
    row->addWidget(secondaryText(label));
    row->addStretch();
    QLabel* value = plainLabel(QString(), nullptr, key);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setWordWrap(true);
    value->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
    row->addWidget(value);
    column->addLayout(row);
    return value;
}

// Rows go later: the button that asked for the redraw may be one of them.
void clearRows(QVBoxLayout* rows)
{
    // takeAt returns null once the layout is empty, which ends the loop. It also hands over
    // ownership of the layout item, hence the delete at the end; deleting the item does not delete
    // the widget it wraps.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden at once to keep it from
            // showing beside its replacement.
            widget->hide();
            // The rows built right after this reuse the same object names. Clearing them on the
            // dying row and its children keeps a lookup by name from finding a widget about to be
            // deleted.
            widget->setObjectName(QString());
            for (QWidget* child : widget->findChildren<QWidget*>())
                child->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The key is created here so that a send has one even if loading fails; _open replaces it when the
// server supplies its own. The widgets that _redraw touches must all exist before its first call
// at the end of this constructor.
CommunicationComposerBody::CommunicationComposerBody(CommunicationService service, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _key(newComposerKey())
{
    setObjectName(QStringLiteral("communication-composer"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("composer-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Sideways scrolling is switched off, so _fitColumn has to keep the content exactly as wide as
    // the viewport or its right edge would be out of reach.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(_scroll);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("composer-column"));
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(16, 12, 16, 24);
    _column->setSpacing(14);
    _scroll->setWidget(_content);
    // Installed after _content and _column are set, because a resize of the viewport leads to
    // _fitColumn, which uses both.
    _scroll->viewport()->installEventFilter(this);

    // Banners.
    _engineBanner = composerBanner(QStringLiteral("composer-engine-banner"), QStringLiteral("cloud_off"), QStringLiteral("noticeInfo"), &_engineText);
    _successBanner = composerBanner(QStringLiteral("composer-success-banner"), QStringLiteral("check_circle"), QString(), &_successText);
    // The success colours are fixed pairs for dark and light themes, not theme roles, so they must
    // be chosen again whenever the callback runs.
    TiskrelTheme::keepFresh(_successBanner, [this] {
        const bool dark = TiskrelTheme::colors(_successBanner).dark;
        _successBanner->setStyleSheet(QStringLiteral("#composer-success-banner{background:%1;border-radius:12px;} QLabel{color:%2;}")
                                          .arg(dark ? QStringLiteral("#1E3A26") : QStringLiteral("#E3F4E6"),
                                               dark ? QStringLiteral("#CDEFD3") : QStringLiteral("#1B5E20")));
    });
    _errorBanner = composerBanner(QStringLiteral("composer-error-banner"), QStringLiteral("error_outline"), QStringLiteral("noticeError"), &_errorText);
    _column->addWidget(_engineBanner);
    _column->addWidget(_successBanner);
    _column->addWidget(_errorBanner);

    // 1. Recipient.
    ComposerSection recipient = composerSection(1, QStringLiteral("composer-section-recipient"), QStringLiteral("Destinataire"), QString());
    _recipientSubtitle = recipient.subtitle;
    _recipient = new CommunicationRecipientSection(&_service);
    // The recipient section holds its own choice; the form reads it back through recipient() when
    // it redraws the summary or builds a draft.
    connect(_recipient, &CommunicationRecipientSection::changed, this, [this] { _redrawSummary(); });
    recipient.content->addWidget(_recipient);
    _column->addWidget(recipient.card);

    // 2. Channel.
    ComposerSection channel = composerSection(2, QStringLiteral("composer-section-channel"), QStringLiteral("Canal"),
                                              QStringLiteral("Choisissez comment joindre votre destinataire."));
    _optionsBox = new QWidget;
    _optionsBox->setObjectName(QStringLiteral("composer-channels"));
    _optionsGrid = new QGridLayout(_optionsBox);
    _optionsGrid->setContentsMargins(0, 0, 0, 0);
    _optionsGrid->setSpacing(10);
    // One tile per channel, appended to _options and _optionLines in the order of
    // composerChannels(). _redraw pairs them up again by index, so the lists must keep the same
    // order and length.
    for (const ComposerChannel& entry : composerChannels()) {
        // The value is copied into the callback, which outlives the loop. Availability is asked
        // again at the tap, since it changes once loading ends.
        auto* option = new TapFrame([this, value = entry.value] {
            if (isAvailable(value))
                chooseChannel(value);
        });
        option->setObjectName(QStringLiteral("composer-channel-") + entry.value);
        option->setAccessibleName(entry.label);
        auto* row = new QHBoxLayout(option);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addWidget(new TiskrelIconLabel(entry.icon, 22, inkOf));
        auto* words = new QVBoxLayout;
        words->setSpacing(0);
        QLabel* label = plainLabel(entry.label);
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
        QLabel* line = plainLabel(QString());
        words->addWidget(label);
        words->addWidget(line);
        row->addLayout(words, 1);
        _options << option;
        _optionLines << line;
    }
    // The number of columns depends on the width of this box, so its resizes are watched;
    // _placeOptions is also called once now to give the tiles their first positions.
    _optionsBox->installEventFilter(this);
    _placeOptions();
    channel.content->addWidget(_optionsBox);
    _methodsBusy = tiskrelBusyBar(this, "composer-methods-loading");
    channel.content->addWidget(_methodsBusy);
    _noMethod = plainLabel(QString(), nullptr, "composer-no-method");
    _noMethod->setWordWrap(true);
    TiskrelTheme::setTextRole(_noMethod, QStringLiteral("error"));
    channel.content->addWidget(_noMethod);
    _methodLabel = plainLabel(QStringLiteral("Méthode d’envoi"));
    _methodLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
    channel.content->addWidget(_methodLabel);
    // _redrawMethods fills this container anew on each redraw. The rows sit in a widget of their
    // own, so the whole group can be hidden in one call.
    _methodCards = new QWidget;
    _methodRows = new QVBoxLayout(_methodCards);
    _methodRows->setContentsMargins(0, 0, 0, 0);
    _methodRows->setSpacing(8);
    channel.content->addWidget(_methodCards);
    _whatsapp = new QLineEdit;
    _whatsapp->setObjectName(QStringLiteral("composer-whatsapp"));
    TiskrelDecoratedField* whatsapp = tiskrelInputDecoration(
        _whatsapp, {.label = QStringLiteral("Variables du modèle"), .hintText = QStringLiteral("Prénom, n° de facture, montant…")});
    _whatsappBox = new QWidget;
    auto* whatsappColumn = new QVBoxLayout(_whatsappBox);
    whatsappColumn->setContentsMargins(0, 0, 0, 0);
    whatsappColumn->addWidget(whatsapp);
    whatsappColumn->addWidget(secondaryText(QStringLiteral("Séparées par des virgules, dans l’ordre du modèle Meta.")));
    channel.content->addWidget(_whatsappBox);
    _notificationNote = secondaryText(QStringLiteral("La notification n’envoie ni e-mail ni SMS : elle apparaît dans l’application choisie."),
                                      "composer-notification-note");
    channel.content->addWidget(_notificationNote);
    _column->addWidget(channel.card);

    // 3. Content.
    ComposerSection content = composerSection(3, QStringLiteral("composer-section-content"), QStringLiteral("Contenu"), QString());
    _contentTitle = content.title;
    _contentSubtitle = content.subtitle;
    _subject = new QLineEdit;
    _subject->setObjectName(QStringLiteral("composer-subject"));
    // The line edit itself enforces the limit: typed or pasted text beyond 255 characters does not
    // get in.
    _subject->setMaxLength(255);
    TiskrelDecoratedField* subject = tiskrelInputDecoration(_subject, {.label = QStringLiteral("Objet")});
    _subjectBox = subject;
    // Kept because the same field is captioned "Objet" for e-mail and "Titre" for a notification;
    // _redraw swaps the text.
    _subjectLabel = subject->labelWidget();
    connect(_subject, &QLineEdit::textChanged, this, [this] { _redrawSummary(); });
    content.content->addWidget(_subjectBox);
    _body = new QPlainTextEdit;
    _body->setObjectName(QStringLiteral("composer-body"));
    _toolbar = new CommunicationMarkupToolbar(_body);
    content.content->addWidget(_toolbar);
    // Heights follow the font: with a line spacing of 18 pixels the editor ranges from 18 * 7 + 30
    // = 156 to 18 * 16 + 30 = 318 pixels, and longer text scrolls inside it.
    const int line = _body->fontMetrics().lineSpacing();
    _body->setMinimumHeight(line * 7 + 30);
    _body->setMaximumHeight(line * 16 + 30);
    content.content->addWidget(tiskrelInputDecoration(_body, {.label = QStringLiteral("Message")}));
    _bodyHelp = secondaryText(QStringLiteral("Sélectionnez du texte puis appliquez une mise en forme."));
    content.content->addWidget(_bodyHelp);
    _preview = new CommunicationMarkupPreview;
    // Also fires when _send clears the body, so the preview empties without a separate call. A
    // full _redraw is avoided here because it would rebuild the method and attachment rows at each
    // keystroke.
    connect(_body, &QPlainTextEdit::textChanged, this, [this] {
        _preview->setBody(_body->toPlainText());
        _redrawSummary();
    });
    content.content->addWidget(_preview);
    _attachmentsBox = new QWidget;
    auto* attachColumn = new QVBoxLayout(_attachmentsBox);
    attachColumn->setContentsMargins(0, 0, 0, 0);
    attachColumn->setSpacing(6);
    auto* attachRow = new QHBoxLayout;
    _attachButton = new QPushButton;
    _attachButton->setObjectName(QStringLiteral("composer-attach"));
    TiskrelTheme::setVariant(_attachButton, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_attachButton, QStringLiteral("attach_file"), 18, primaryOf);
    connect(_attachButton, &QPushButton::clicked, this, [this] { launch(this, pickAttachments()); });
    attachRow->addWidget(_attachButton);
    attachRow->addWidget(secondaryText(QStringLiteral("5 fichiers max · 10 Mo chacun")), 1);
    attachColumn->addLayout(attachRow);
    // Nested in a layout already installed on _attachmentsBox, so rows added later get that box as
    // their parent.
    _attachmentRows = new QVBoxLayout;
    _attachmentRows->setSpacing(4);
    attachColumn->addLayout(_attachmentRows);
    content.content->addWidget(_attachmentsBox);
    _column->addWidget(content.card);

    // 4. Replies.
    ComposerSection replies = composerSection(4, QStringLiteral("composer-section-replies"), QStringLiteral("Réponses"),
                                              QStringLiteral("Ce que le destinataire peut vous répondre."));
    _repliesCard = replies.card;
    auto* chips = new QWidget;
    auto* chipRow = new TiskrelFlowLayout(chips, 8, 8);
    chipRow->setContentsMargins(0, 0, 0, 0);
    const QList<QPair<QString, QString>> modes{{QStringLiteral("none"), QStringLiteral("Aucune")},
                                               {QStringLiteral("free"), QStringLiteral("Réponse libre")},
                                               {QStringLiteral("choices"), QStringLiteral("Choix proposés")}};
    for (const auto& [value, label] : modes) {
        auto* chip = new TiskrelChoiceChip(label);
        chip->setObjectName(QStringLiteral("composer-reply-") + value);
        // The mode is stored on the chip for _redraw, which compares it with _replyMode to decide
        // which chip looks selected. The click handler holds its own copy, since the list of modes
        // is gone after construction.
        chip->setProperty("mode", value);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, mode = value] { chooseReplyMode(mode); });
        chipRow->addWidget(chip);
        _replyChips << chip;
    }
    replies.content->addWidget(chips);
    _choicesBox = new QWidget;
    auto* choicesColumn = new QVBoxLayout(_choicesBox);
    choicesColumn->setContentsMargins(0, 0, 0, 0);
    _choiceRows = new QVBoxLayout;
    _choiceRows->setSpacing(8);
    choicesColumn->addLayout(_choiceRows);
    _addChoiceButton = new QPushButton(QStringLiteral("Ajouter une réponse"));
    _addChoiceButton->setObjectName(QStringLiteral("composer-add-choice"));
    TiskrelTheme::setVariant(_addChoiceButton, QStringLiteral("text"));
    // The full redraw after adding numbers the new row, enables its siblings' remove buttons and
    // disables this button when the maximum is reached.
    connect(_addChoiceButton, &QPushButton::clicked, this, [this] {
        _addChoice();
        _redraw();
    });
    choicesColumn->addWidget(_addChoiceButton, 0, Qt::AlignLeft);
    replies.content->addWidget(_choicesBox);
    _replyNote = secondaryText(QString(), "composer-reply-note");
    replies.content->addWidget(_replyNote);
    _column->addWidget(_repliesCard);

    // Language.
    _language = new QComboBox;
    _language->setObjectName(QStringLiteral("composer-language"));
    for (const auto& [value, label] : QList<QPair<QString, QString>>{{QStringLiteral("fr"), QStringLiteral("Français")},
                                                                     {QStringLiteral("nl"), QStringLiteral("Nederlands")},
                                                                     {QStringLiteral("en"), QStringLiteral("English")},
                                                                     {QStringLiteral("es"), QStringLiteral("Español")}})
        _language->addItem(label, value);
    _column->addWidget(tiskrelInputDecoration(_language, {.label = QStringLiteral("Langue")}));

    // Summary.
    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("composer-summary"));
    TiskrelTheme::setRole(summary, QStringLiteral("softCard"));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(18, 16, 18, 18);
    summaryColumn->setSpacing(8);
    QLabel* heading = plainLabel(QStringLiteral("RÉCAPITULATIF"));
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    TiskrelTheme::setTextRole(heading, QStringLiteral("secondary"));
    summaryColumn->addWidget(heading);
    _summaryRecipient = summaryRow(summaryColumn, QStringLiteral("Destinataire"), "composer-summary-recipient");
    _summaryChannel = summaryRow(summaryColumn, QStringLiteral("Canal"), "composer-summary-channel");
    _summaryMethod = summaryRow(summaryColumn, QStringLiteral("Méthode"), "composer-summary-method");
    _summaryAttachments = summaryRow(summaryColumn, QStringLiteral("Pièces jointes"), "composer-summary-attachments");
    auto* sendRow = new QHBoxLayout;
    _sendButton = new QPushButton;
    _sendButton->setObjectName(QStringLiteral("composer-send"));
    TiskrelTheme::setVariant(_sendButton, QStringLiteral("filled"));
    _sendButton->setMinimumHeight(44);
    // With the Ignored policy the label's width no longer counts towards the layout, so changing
    // between the short "Envoi…" and the longer captions cannot widen the column.
    _sendButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(_sendButton, &QPushButton::clicked, this, &CommunicationComposerBody::send);
    sendRow->addWidget(_sendButton, 1);
    _sendBusy = tiskrelBusyBar(this, "composer-sending");
    _sendBusy->setFixedWidth(28);
    sendRow->addWidget(_sendBusy);
    summaryColumn->addLayout(sendRow);
    QLabel* journalNote = secondaryText(QStringLiteral("Retrouvez chaque envoi dans « Envoyés »."));
    journalNote->setAlignment(Qt::AlignCenter);
    summaryColumn->addWidget(journalNote);
    _column->addWidget(summary);
    _column->addStretch();

    // Drawn once before loading starts, so the form first appears in its loading state; _open
    // redraws when the answer or the failure is in.
    TiskrelTheme::keepFresh(this, [this] { _redraw(); });
    _redraw();
    launch(this, _open());
}

CommunicationComposerBody::~CommunicationComposerBody() = default;

// Tells whether a channel can be picked. While methods are loading every channel counts as
// available, so the user need not wait. Afterwards a notification channel still does, as it needs
// no method, while any other needs at least one: after a failed request the message channels
// therefore show as unavailable.
bool CommunicationComposerBody::isAvailable(const QString& channel) const
{
    return _loading || isNotificationChannel(channel) || !_methods.value(channel).isEmpty();
}

// Loads the methods per channel, an optional engine error and an optional idempotency key. A
// failure ends up in the engine banner, and the form stays usable for notifications.
QCoro::Task<void> CommunicationComposerBody::_open()
{
    // A copy that lives in the coroutine's frame, so the request does not depend on the member
    // while it is suspended.
    const CommunicationService service = _service;
    try {
        const Json answer = co_await guarded(this, service.composer());
        const Json data = json::objectAt(answer, "data");
        for (const Json& entry : json::listAt(data, "channels")) {
            // Entries that are not objects are skipped, here and among the methods, so one odd
            // element does not cost the rest of the list.
            if (!entry.is_object())
                continue;
            QList<Json> methods;
            for (const Json& method : json::listAt(entry, "methods"))
                if (method.is_object())
                    methods.append(method);
            // Assignment replaces what was there: if a channel were listed twice, the later entry
            // would win.
            _methods[json::text(entry, "value")] = methods;
        }
        _engineError = json::optText(answer, "engine_error").value_or(QString());
        if (json::has(data, "idempotency_key") && !json::at(data, "idempotency_key").is_null())
            _key = json::text(data, "idempotency_key");
    } catch (const Cancelled&) {
        // Rethrown ahead of the general handler, so a cancellation is not shown as an engine error
        // and none of the lines after the try block run.
        throw;
    } catch (const std::exception& error) {
        _engineError = settingsError(error);
    }
    // Must be cleared before the redraw: _loading decides between the progress bar, the method
    // cards and the "no method" text. The automatic choice is repeated here because a channel
    // picked during loading had no methods to choose from.
    _loading = false;
    _autoChooseMethod();
    _redraw();
}

// Selects the method when there is exactly one. With none or several it leaves _methodId as it
// was, so a caller changing channel has to clear the old id first.
void CommunicationComposerBody::_autoChooseMethod()
{
    const QList<Json> methods = _methods.value(_channel);
    if (methods.size() == 1)
        _methodId = json::text(methods.first(), "id");
}

// Switches channel and drops what belonged to the previous one: the method id, which is looked up
// per channel, and both banner texts.
void CommunicationComposerBody::chooseChannel(const QString& channel)
{
    _channel = channel;
    _methodId.clear();
    _error.clear();
    _success.clear();
    // A notification needs a particular type of recipient, so the section is switched if it holds
    // another; a matching type is left alone. Replies are turned off because their card is hidden
    // for notifications, and the mode stays "none" after going back to a message channel.
    if (isNotificationChannel(channel)) {
        const QString required = requiredRecipientType(channel);
        if (_recipient->recipient().type != required)
            _recipient->chooseType(required);
        _replyMode = QStringLiteral("none");
    }
    _autoChooseMethod();
    _redraw();
}

void CommunicationComposerBody::chooseMethod(const QString& id)
{
    _methodId = id;
    _redraw();
}

// Choosing "choices" for the first time opens one empty answer. Fields from an earlier visit are
// kept, so switching to another mode and back does not lose what was typed.
void CommunicationComposerBody::chooseReplyMode(const QString& mode)
{
    _replyMode = mode;
    if (mode == u"choices" && _choiceFields.isEmpty())
        _addChoice();
    _redraw();
}

void CommunicationComposerBody::_addChoice()
{
    // The limit is enforced here as well as by the disabled button, since chooseReplyMode calls
    // this method too.
    if (_choiceFields.size() >= kMaxReplyChoices)
        return;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit;
    field->setMaxLength(120);
    auto* decorated = tiskrelInputDecoration(field, {.label = QString()});
    line->addWidget(decorated, 1);
    auto* remove = new QPushButton(QStringLiteral("Retirer"));
    TiskrelTheme::setVariant(remove, QStringLiteral("text"));
    // The last remaining answer cannot be removed. Otherwise the field leaves _choiceFields before
    // the redraw, so numbering and limits are computed without it, while the row is deleted later
    // because the clicked button is inside it.
    connect(remove, &QPushButton::clicked, this, [this, row, field] {
        if (_choiceFields.size() <= 1)
            return;
        _choiceFields.removeOne(field);
        row->deleteLater();
        row->hide();
        _redraw();
    });
    line->addWidget(remove);
    // Stored on the row so that _redrawChoices, which starts from the line edit, can reach the
    // caption and the remove button.
    row->setProperty("removeButton", QVariant::fromValue<QObject*>(remove));
    row->setProperty("decorated", QVariant::fromValue<QObject*>(decorated));
    _choiceRows->addWidget(row);
    // Shown after being added to the layout: a widget shown while it has no parent would open as a
    // window of its own.
    row->show();
    _choiceFields << field;
}

// Renumbers captions and object names by position. After removing the second of three answers, the
// former third becomes "Réponse 2" and "composer-reply-choice-2".
void CommunicationComposerBody::_redrawChoices()
{
    for (int i = 0; i < _choiceFields.size(); ++i) {
        QLineEdit* field = _choiceFields[i];
        field->setObjectName(QStringLiteral("composer-reply-choice-%1").arg(i + 1));
        // The line edit sits in its decoration and the decoration in the row, so the row is two
        // parents up. The properties read below are set on that row, and a change in nesting would
        // leave the captions untouched.
        QWidget* row = field->parentWidget() ? field->parentWidget()->parentWidget() : nullptr;
        if (!row)
            continue;
        if (auto* decorated = qobject_cast<TiskrelDecoratedField*>(row->property("decorated").value<QObject*>()))
            decorated->setLabel(QStringLiteral("Réponse %1").arg(i + 1));
        if (auto* remove = qobject_cast<QPushButton*>(row->property("removeButton").value<QObject*>())) {
            remove->setObjectName(QStringLiteral("composer-remove-choice-%1").arg(i + 1));
            remove->setEnabled(_choiceFields.size() > 1);
        }
    }
    _addChoiceButton->setEnabled(_choiceFields.size() < kMaxReplyChoices);
}

// Opens the file dialog, then adds the chosen files through addAttachments, showing each notice it
// returns in a snack bar.
QCoro::Task<void> CommunicationComposerBody::pickAttachments()
{
    const QStringList paths = co_await guarded(this, FileDialogs::openFiles(QStringLiteral("Pièces jointes")));
    // _picking is tested after the dialog closes, not before it opens: another pick may have begun
    // reading files in the meantime, and the two results would overwrite each other.
    if (paths.isEmpty() || _picking)
        co_return;
    // While set, send() and removeAttachment() do nothing, and the redraw disables the matching
    // buttons.
    _picking = true;
    _redraw();
    ComposerPick pick = co_await guarded(this, addAttachments(_attachments, paths));
    _picking = false;
    for (const QString& notice : pick.notices)
        showSnackBar(this, notice);
    // The result takes the place of the whole list and is not appended to it, since addAttachments
    // was given the current attachments to start from.
    _attachments = std::move(pick.attachments);
    _redraw();
}

void CommunicationComposerBody::removeAttachment(int index)
{
    // An index from a row's button can be refused: the list must not shrink while files are being
    // added, and anything outside 0 to size - 1 is ignored.
    if (_picking || index < 0 || index >= _attachments.size())
        return;
    _attachments.removeAt(index);
    _redraw();
}

// Snapshot of the form for checking and encoding. Fields hidden for the current channel are copied
// too: a subject typed under e-mail is still in the draft after switching to SMS.
ComposerDraft CommunicationComposerBody::draft() const
{
    ComposerDraft draft;
    draft.recipient = _recipient->recipient();
    draft.channel = _channel;
    draft.methodId = _methodId;
    draft.subject = _subject->text();
    draft.body = _body->toPlainText();
    draft.whatsappParameters = _whatsapp->text();
    draft.locale = _language->currentData().toString();
    draft.replyMode = _replyMode;
    for (const QLineEdit* field : _choiceFields)
        draft.replyChoices << field->text();
    draft.attachments = _attachments;
    draft.idempotencyKey = _key;
    return draft;
}

// Asks the press runner and keeps no flag here. The action key must be the same one send() gives
// to runPress, or the button would never show a send in progress.
bool CommunicationComposerBody::isSending() const { return isPressRunning(this, QString::fromLatin1(kSendAction)); }

// Refuses a second send while one runs and while files are being added. The body is encoded once,
// before the request starts, and each call of the write callback passes on a copy, so edits made
// meanwhile do not alter it and a repeat carries the same key.
void CommunicationComposerBody::send()
{
    if (isSending() || _picking)
        return;
    const ComposerDraft current = draft();
    // An empty string means the draft can go. Anything else is the text for the error banner, and
    // no request is made.
    const QString problem = composerCheck(current);
    if (!problem.isEmpty()) {
        _error = problem;
        _redraw();
        return;
    }
    _error.clear();
    _success.clear();
    // The message carries its idempotency key, kept until it went: one
    // whose answer never came is offered again, and sent again is recorded
    // once.
    runPress(_sendButton, this,
             [this, body = composerBody(current), notification = isNotificationChannel(_channel)](WriteHandle write) { return _send(write, body, notification); },
             {.unknown = AfterUnknown::nothingToRead("the message carries its idempotency key: sent again, it is recorded once"),
              .key = QString::fromLatin1(kSendAction),
              .busy = [this](bool) { _redraw(); }});
}

// Parameters are taken by value because the coroutine outlives the call that started it. Whether
// this was a notification is passed in, since the user may switch channel before the answer comes
// and the success text must match what was sent.
QCoro::Task<void> CommunicationComposerBody::_send(WriteHandle write, QByteArray body, bool notification)
{
    const CommunicationService service = _service;
    try {
        const Json answer = co_await guarded(this, service.sendMessage(write, std::move(body)));
        _success = notification ? QStringLiteral("Notification déposée.") : composerQueuedText(answer);
        // The content is emptied but recipient, channel, method and language stay, ready for
        // another message. On failure none of this runs, so the user keeps the text and can try
        // again.
        _subject->clear();
        _body->clear();
        _whatsapp->clear();
        _attachments.clear();
        _replyMode = QStringLiteral("none");
        // The answer rows themselves remain, emptied; they are hidden because the mode is back to
        // "none".
        for (QLineEdit* field : _choiceFields)
            field->clear();
        // A new key for the next message: with the old one it would count as a repeat of the
        // message just recorded.
        _key = newComposerKey();
        showSnackBar(this, _success);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // The key stays: sending again repeats the same one.
        _error = settingsError(error);
    }
    _redraw();
}

// Looks the id up among the methods of the current channel. No choice yet, or an id that is not in
// the list, gives "À choisir".
QString CommunicationComposerBody::methodSummary() const
{
    if (isNotificationChannel(_channel))
        return QStringLiteral("Notification");
    for (const Json& method : _methods.value(_channel))
        if (json::text(method, "id") == _methodId)
            return json::text(method, "name");
    return QStringLiteral("À choisir");
}

void CommunicationComposerBody::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _fitColumn();
}

// Wide viewports centre the column by splitting the spare width between the margins: one 200
// pixels wider than kColumnWidth gets 100 on each side, provided it is over kCentredFrom. Others
// get 16.
void CommunicationComposerBody::_fitColumn()
{
    // The column never scrolls sideways: it takes the viewport's width.
    const int width = _scroll->viewport()->width();
    const int side = width > kCentredFrom ? (width - kColumnWidth) / 2 : 16;
    _column->setContentsMargins(side, 12, side, 24);
    _content->setFixedWidth(width);
}

// The viewport is watched besides resizeEvent because a vertical scroll bar appearing or going
// changes its width while the form keeps its size. Events are passed on in both cases, so the
// watched widgets still handle them.
bool CommunicationComposerBody::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _optionsBox && event->type() == QEvent::Resize)
        _placeOptions();
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        _fitColumn();
    return QWidget::eventFilter(watched, event);
}

// Lays the tiles out row by row. With two columns, tile 0 goes to row 0 column 0, tile 1 to row 0
// column 1 and tile 2 to row 1 column 0. The column count must be at least 1, as the index is
// divided by it.
void CommunicationComposerBody::_placeOptions()
{
    const int columns = optionColumns(_optionsBox->width());
    // Most resizes leave the count unchanged; stopping here avoids taking the grid apart each
    // time.
    if (columns == _optionColumns)
        return;
    _optionColumns = columns;
    for (TapFrame* option : _options)
        _optionsGrid->removeWidget(option);
    for (int i = 0; i < _options.size(); ++i)
        _optionsGrid->addWidget(_options[i], i / columns, i % columns);
    // Columns no longer used get stretch 0. Going from three to two, column 2 would otherwise keep
    // a third of the width while empty.
    for (int c = 0; c < 3; ++c)
        _optionsGrid->setColumnStretch(c, c < columns ? 1 : 0);
}

// Brings the widgets in line with the members and can be called at any time after construction. It
// rebuilds the method and attachment rows, so code must not keep pointers to those across a call.
void CommunicationComposerBody::_redraw()
{
    const bool notification = isNotificationChannel(_channel);
    const bool email = _channel == u"email";
    const TiskrelColors& colors = TiskrelTheme::colors(this);

    _engineText->setText(QStringLiteral("Moteur indisponible : ") + _engineError);
    _engineBanner->setVisible(!_engineError.isEmpty());
    _successText->setText(_success);
    _successBanner->setVisible(!_success.isEmpty());
    _errorText->setText(_error);
    _errorBanner->setVisible(!_error.isEmpty());

    // The channel is passed on before subtitle() is read, so the section answers for the channel
    // now selected.
    _recipient->setChannel(_channel);
    _recipientSubtitle->setText(_recipient->subtitle());

    const QList<ComposerChannel>& channels = composerChannels();
    for (int i = 0; i < channels.size(); ++i) {
        TapFrame* option = _options[i];
        const bool selected = channels[i].value == _channel;
        const bool available = isAvailable(channels[i].value);
        _optionLines[i]->setText(!available ? QStringLiteral("Indisponible")
                                            : channels[i].notification ? QStringLiteral("Notification") : QStringLiteral("Message"));
        option->setProperty("selected", selected);
        option->setAccessibleDescription(selected ? QStringLiteral("Sélectionné") : QString());
        option->setEnabled(available);
        const QColor fill = selected ? colors.primary : colors.surfaceContainerLow;
        const QColor ink = selected ? colors.onPrimary : available ? colors.onSurface : colors.hint;
        // The rule is bound to the tile's object name so the border stays off its children. The
        // outline is written with its alpha, which name() without an argument would drop.
        option->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:12px;} QLabel{color:%4;}")
                                  .arg(option->objectName(), fill.name(), (selected ? colors.primary : colors.cardOutline()).name(QColor::HexArgb),
                                       ink.name()));
        // Icons do not follow the QLabel colour in the style, so they are given the ink directly.
        for (auto* icon : option->findChildren<TiskrelIconLabel*>())
            icon->setFixedColor(ink);
    }

    const bool message = !notification;
    // For a message channel exactly one of three things shows: the progress bar while loading, the
    // "no method" text when the list is empty, or the cards. A notification shows none of them.
    const bool hasMethods = !_methods.value(_channel).isEmpty();
    _methodsBusy->setVisible(message && _loading);
    _noMethod->setVisible(message && !_loading && !hasMethods);
    _noMethod->setText(QStringLiteral("Aucune méthode active pour ") + composerChannelLabel(_channel) +
                       QStringLiteral(". Configurez-la dans Communication › Paramètres."));
    _methodLabel->setVisible(message && !_loading && hasMethods);
    _methodCards->setVisible(message && !_loading && hasMethods);
    _redrawMethods();
    _whatsappBox->setVisible(_channel == u"whatsapp");
    _notificationNote->setVisible(notification);

    _contentTitle->setText(notification ? QStringLiteral("Notification") : QStringLiteral("Contenu"));
    _contentSubtitle->setText(notification ? QStringLiteral("Le titre et le texte apparaîtront dans l’application.")
                              : email      ? QStringLiteral("Objet et message. La mise en forme est conservée.")
                              : _channel == u"sms" ? QStringLiteral("Texte simple, 1600 caractères maximum.")
                                                   : QStringLiteral("Aperçu du message WhatsApp basé sur le modèle Meta."));
    _subjectBox->setVisible(email || notification);
    _subjectLabel->setText(notification ? QStringLiteral("Titre") : QStringLiteral("Objet"));
    _toolbar->setVisible(email);
    _bodyHelp->setVisible(email);
    _body->setPlaceholderText(notification ? QStringLiteral("Écrivez la notification…")
                                           : QStringLiteral("Bonjour,\n\nÉcrivez votre message…"));
    _attachmentsBox->setVisible(email);
    _redrawAttachments();

    _repliesCard->setVisible(message);
    for (TiskrelChoiceChip* chip : _replyChips)
        chip->setSelected(chip->property("mode").toString() == _replyMode);
    _choicesBox->setVisible(_replyMode == u"choices");
    _redrawChoices();
    // The mode is tested before the channel: WhatsApp with "none" says that no link is added, and
    // with "free" or "choices" it explains where to put {{reply_url}}.
    _replyNote->setText(_replyMode == u"none"       ? QStringLiteral("Aucun lien de réponse ne sera ajouté.")
                        : _channel == u"whatsapp" ? QStringLiteral("Placez {{reply_url}} dans une variable du modèle Meta pour recevoir le lien.")
                                                  : QStringLiteral("Un lien signé sera ajouté au message."));

    _sendButton->setEnabled(!isSending() && !_picking);
    _sendButton->setText(isSending() ? QStringLiteral("Envoi…")
                         : notification ? QStringLiteral("Déposer la notification")
                                        : QStringLiteral("Envoyer le message"));
    _sendBusy->setVisible(isSending());
    _redrawSummary();
}

// Rebuilds the cards from scratch, since both the list and the selected border may have changed.
// For a notification or during loading the container is simply left empty.
void CommunicationComposerBody::_redrawMethods()
{
    clearRows(_methodRows);
    if (isNotificationChannel(_channel) || _loading)
        return;
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    for (const Json& method : _methods.value(_channel)) {
        const QString id = json::text(method, "id");
        const bool selected = id == _methodId;
        auto* card = new TapFrame([this, id] { chooseMethod(id); });
        card->setObjectName(QStringLiteral("composer-method-") + id);
        card->setStyleSheet(QStringLiteral("#%1{border:%2px solid %3;border-radius:12px;}")
                                .arg(card->objectName())
                                .arg(selected ? 2 : 1)
                                .arg((selected ? colors.primary : colors.cardOutline()).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        // Each radio button is alone in its card, so Qt's grouping by parent does not link them.
        // The single selection comes from _methodId, applied when the cards are rebuilt.
        auto* radio = new QRadioButton;
        radio->setChecked(selected);
        radio->setFocusPolicy(Qt::NoFocus);
        // Connected separately because the radio button takes the click itself; both routes end in
        // chooseMethod.
        connect(radio, &QRadioButton::clicked, this, [this, id] { chooseMethod(id); });
        row->addWidget(radio);
        row->addWidget(new ProviderLogo(json::text(method, "provider_key"), 18));
        auto* words = new QVBoxLayout;
        words->setSpacing(0);
        words->addWidget(plainLabel(json::text(method, "name")));
        // Empty values are left out before joining, so a method with both sender and provider
        // reads "sender · provider" and one with a single value has no stray separator.
        QStringList parts;
        for (const char* key : {"sender", "provider"})
            if (const QString part = json::text(method, key); !part.isEmpty())
                parts << part;
        QLabel* second = secondaryText(parts.join(QStringLiteral(" · ")));
        second->setVisible(!parts.isEmpty());
        words->addWidget(second);
        row->addLayout(words, 1);
        _methodRows->addWidget(card);
        card->show();
    }
}

// Redraws the button and one row per file. Object names count from 0 here, unlike the reply
// choices, which count from 1.
void CommunicationComposerBody::_redrawAttachments()
{
    _attachButton->setText(attachmentsButtonText(int(_attachments.size())));
    _attachButton->setEnabled(!_picking);
    clearRows(_attachmentRows);
    for (int i = 0; i < _attachments.size(); ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("composer-attachment-%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("insert_drive_file"), 18, inkOf));
        line->addWidget(new TiskrelElidedLabel(_attachments[i].name), 1);
        line->addWidget(secondaryText(readableSize(_attachments[i].content.size())));
        auto* remove = new QPushButton(QStringLiteral("Retirer"));
        remove->setObjectName(QStringLiteral("composer-remove-attachment-%1").arg(i));
        TiskrelTheme::setVariant(remove, QStringLiteral("text"));
        remove->setEnabled(!_picking);
        // Captures the position in the list. That stays correct because changes to the list are
        // followed by a redraw, which replaces these rows and their indexes.
        connect(remove, &QPushButton::clicked, this, [this, i] { removeAttachment(i); });
        line->addWidget(remove);
        _attachmentRows->addWidget(row);
        row->show();
    }
}

// The light refresh used while typing or changing recipient: it sets four labels and creates no
// widgets.
void CommunicationComposerBody::_redrawSummary()
{
    const QString name = recipientName(_recipient->recipient());
    _summaryRecipient->setText(name.isEmpty() ? QStringLiteral("Non choisi") : name);
    _summaryChannel->setText(composerChannelLabel(_channel));
    _summaryMethod->setText(methodSummary());
    // Files are counted for e-mail alone, though the list survives a change of channel. Two files
    // read "2 fichier(s)" under e-mail, "Aucune" after switching to SMS, and are counted again on
    // return.
    _summaryAttachments->setText(_channel == u"email" && !_attachments.isEmpty()
                                     ? QString::number(_attachments.size()) + QStringLiteral(" fichier(s)")
                                     : QStringLiteral("Aucune"));
}
