/*
 * Lists message templates as cards and edits one of them per channel and locale. Tapping a card
 * opens the editor page, and the list is read again once that page is done. The editor keeps the
 * last template it read together with a chosen channel and locale; filling the fields and
 * redrawing the page both start from that shared state, so it must be set before either runs.
 * Save, preview and reset go through one wrapper that tells failures under the form and share one
 * action key, while a test message is sent from its own dialog. Save and reset end by loading the
 * template again, so the form shows what the service now holds.
 */
#include "communication/settings/template_editor_page.h"

#include "communication/settings/communication_settings_tabs.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/html_text.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Anything but an array gives an empty string, which callers use as "nothing there". An array
// ["SMS", "FR"] gives "SMS, FR".
QString joinedTexts(const Json& list)
{
    QStringList parts;
    if (list.is_array())
        for (const Json& item : list)
            parts << json::textOf(item);
    return parts.join(QStringLiteral(", "));
}

QPushButton* editorButton(const QString& text, const QString& key, const QString& variant)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    return button;
}

// A multi-line field at least `lines` high that grows with its text.
QPlainTextEdit* growingText(const QString& key, int lines)
{
    auto* area = new QPlainTextEdit;
    area->setObjectName(key);
    area->setTabChangesFocus(true);
    const int line = area->fontMetrics().lineSpacing();
    // The 34 is added to the text lines here, in the handler below and in _redraw, so the three
    // must stay equal. With a line spacing of 16, eight lines give 16 * 8 + 34 = 162.
    const int least = line * lines + 34;
    area->setMinimumHeight(least);
    area->setFixedHeight(least);
    QObject::connect(area->document(), &QTextDocument::contentsChanged, area, [area, least, line] {
        // A QPlainTextEdit's document reports its height in lines, not pixels, hence the
        // multiplication. At a spacing of 16, ten lines ask for 194 and the field grows past 162;
        // when text is removed it shrinks back, but not below the least height.
        const int wanted = int(area->document()->size().height()) * line + 34;
        area->setFixedHeight(std::max(least, wanted));
    });
    return area;
}

} // namespace

// The choice rests on the joined text, so an absent, empty or non-array "customized" reads as the
// default template.
QString communicationTemplateSubtitle(const Json& item)
{
    const QString customised = joinedTexts(json::at(item, "customized"));
    if (customised.isEmpty())
        return QStringLiteral("Modèle Tiskrel par défaut");
    return QStringLiteral("Personnalisé : ") + customised;
}

// Splits what joinedTexts puts together, keeping the order, which is what ties a piece to {{1}},
// {{2}} and so on. Blank pieces are dropped: "a, , b," gives "a" and "b". A comma cannot be part
// of a parameter, since it ends one.
QStringList communicationTemplateParameters(const QString& text)
{
    QStringList pieces;
    for (const QString& piece : text.split(QLatin1Char(',')))
        if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty())
            pieces << trimmed;
    return pieces;
}

// ---------------------------------------------------------------------------

CommunicationTemplatesTab::CommunicationTemplatesTab(CommunicationService service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("communication-templates"));
    // The loader fetches through its own copy of the service and hands each answer to _draw, which
    // returns a new widget. _open uses the same loader to refresh the list.
    _loader = new CommunicationSectionLoader(
        QStringLiteral("templates"), [service = _service] { return service.templates(); },
        [this](const Json& answer) { return _draw(answer); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_loader);
}

QWidget* CommunicationTemplatesTab::_draw(const Json& answer)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(8);
    const Json items = json::listAt(answer, "data");
    for (const Json& item : items) {
        // An entry that is not an object is skipped, so one malformed item does not stop the other
        // cards from being drawn.
        if (!item.is_object())
            continue;
        const QString key = json::textOf(json::at(item, "key"));
        // The key is captured by value because the tap comes long after this loop iteration has
        // ended.
        auto* card = new TapFrame([this, key] { launch(this, _open(key)); });
        card->setObjectName(QStringLiteral("template-") + key);
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(12);
        // Only the exact priority "bulk" gets the campaign icon; any other value, or none, falls
        // back to the receipt.
        const bool bulk = json::text(item, "priority") == u"bulk";
        auto* icon = new TiskrelIconLabel(bulk ? QStringLiteral("campaign") : QStringLiteral("receipt"), 22,
                                          [](const TiskrelColors& colors) { return colors.primary; });
        icon->setObjectName(QStringLiteral("template-") + key + QStringLiteral("-icon"));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = new TiskrelElidedLabel(json::text(item, "label"));
        title->setObjectName(QStringLiteral("template-") + key + QStringLiteral("-title"));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
        texts->addWidget(title);
        QLabel* subtitle = plainLabel(communicationTemplateSubtitle(item));
        subtitle->setObjectName(QStringLiteral("template-") + key + QStringLiteral("-subtitle"));
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22), 0, Qt::AlignVCenter);
        column->addWidget(card);
    }
    // The stretch takes the spare height, so a short list stays at the top instead of spreading
    // its cards out.
    column->addStretch(1);
    auto* scroll = tiskrelColumnScroll(inner, QStringLiteral("templates-list"));
    return scroll;
}

// The key is taken by value so that it lives in the coroutine while the editor is open. The reload
// does not depend on what was done there: a save or reset may have changed the subtitle, and the
// page reports neither.
QCoro::Task<void> CommunicationTemplatesTab::_open(QString key)
{
    co_await guarded(this, pushPageForResult(this, new TemplateEditorPage(_service, key)));
    _loader->_reload();
}

// ---------------------------------------------------------------------------

const QList<QPair<QString, QString>>& TemplateEditorPage::channels()
{
    // The first of each pair is the value used to look up the template's "channels" and sent to
    // the service; the second is only the chip's label. The table's order is the order of the
    // chips.
    static const QList<QPair<QString, QString>> table{{QStringLiteral("sms"), QStringLiteral("SMS")},
                                                      {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
                                                      {QStringLiteral("email"), QStringLiteral("E-mail")}};
    return table;
}

const QList<QPair<QString, QString>>& TemplateEditorPage::locales()
{
    // As with the channels, the lowercase value is the lookup key and the uppercase text is only
    // shown.
    static const QList<QPair<QString, QString>> table{{QStringLiteral("fr"), QStringLiteral("FR")},
                                                      {QStringLiteral("nl"), QStringLiteral("NL")},
                                                      {QStringLiteral("en"), QStringLiteral("EN")},
                                                      {QStringLiteral("es"), QStringLiteral("ES")}};
    return table;
}

// The base class is initialised before the members, so it receives the key as a first title before
// the key is moved into _key. _redraw later replaces that title with the template's label.
TemplateEditorPage::TemplateEditorPage(CommunicationService service, QString key, QWidget* parent)
    : TiskrelScreenScaffold(key, nullptr, parent), _service(std::move(service)), _key(std::move(key))
{
    setObjectName(QStringLiteral("template-editor-page"));
    setEyebrow(QStringLiteral("Modèles de messages"));
    setIcon(QStringLiteral("edit_note"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // The progress, the centred error and the form share one column, and _redraw decides which of
    // them is visible.
    _progress = loadPaneProgress("template-loading");
    column->addWidget(_progress, 1);
    _centredError = plainLabel({});
    _centredError->setObjectName(QStringLiteral("template-load-error"));
    _centredError->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(_centredError, QStringLiteral("error"));
    column->addWidget(_centredError, 1);
    _form = _buildForm();
    column->addWidget(_form, 1);
    setBody(body);
    // Draws the waiting state before the load starts. It has to come after _buildForm, since
    // _redraw uses the form and the two widgets above it.
    _redraw();
    launch(this, _load());
}

// Builds the fields of all channels once and keeps them; changing channel only hides and shows
// boxes in _redraw. It runs before any template is there, so the labels start empty.
QWidget* TemplateEditorPage::_buildForm()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);

    auto* selectors = new QWidget;
    auto* flow = new TiskrelFlowLayout(selectors, 8, 8);
    for (const auto& [value, label] : channels()) {
        auto* chip = new TiskrelChoiceChip(label);
        chip->setObjectName(QStringLiteral("template-channel-") + value);
        // The chip fixes only its own half of the choice. The locale is read when the chip is
        // pressed, so switching from SMS to E-mail while on NL stays on NL.
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, value] { _choose(value, _locale); });
        _channelChips.append({value, chip});
        flow->addWidget(chip);
    }
    auto* gap = new QWidget;
    gap->setFixedWidth(16);
    flow->addWidget(gap);
    for (const auto& [value, label] : locales()) {
        auto* chip = new TiskrelChoiceChip(label);
        chip->setObjectName(QStringLiteral("template-locale-") + value);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, value] { _choose(_channel, value); });
        _localeChips.append({value, chip});
        flow->addWidget(chip);
    }
    column->addWidget(selectors);

    _heading = plainLabel({});
    _heading->setObjectName(QStringLiteral("template-heading"));
    _heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(_heading);
    _variables = plainLabel({});
    _variables->setObjectName(QStringLiteral("template-variables"));
    _variables->setWordWrap(true);
    TiskrelTheme::setTextRole(_variables, QStringLiteral("secondary"));
    column->addWidget(_variables);

    _subject = new QLineEdit;
    _subject->setObjectName(QStringLiteral("template-subject"));
    _subjectBox = tiskrelInputDecoration(_subject, {.label = QStringLiteral("Sujet")});
    column->addWidget(_subjectBox);
    _text = growingText(QStringLiteral("template-text"), 8);
    _textBox = tiskrelInputDecoration(_text, {.label = QStringLiteral("Texte")});
    column->addWidget(_textBox);
    _whatsappName = new QLineEdit;
    _whatsappName->setObjectName(QStringLiteral("template-whatsapp-name"));
    _whatsappNameBox = tiskrelInputDecoration(_whatsappName, {.label = QStringLiteral("Nom du modèle validé chez Meta")});
    QLabel* help = plainLabel(QStringLiteral("WhatsApp n’envoie que des modèles validés par Meta."));
    TiskrelTheme::setTextRole(help, QStringLiteral("secondary"));
    help->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    // The help line goes inside the box's own layout so that it is hidden and shown together with
    // the field.
    _whatsappNameBox->layout()->addWidget(help);
    column->addWidget(_whatsappNameBox);
    _whatsappParameters = new QLineEdit;
    _whatsappParameters->setObjectName(QStringLiteral("template-whatsapp-parameters"));
    _whatsappParametersBox =
        tiskrelInputDecoration(_whatsappParameters, {.label = QStringLiteral("Variables du modèle, dans l’ordre ({{1}}, {{2}}…)")});
    column->addWidget(_whatsappParametersBox);

    _errorLabel = plainLabel({});
    _errorLabel->setObjectName(QStringLiteral("template-error"));
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);

    auto* buttons = new QWidget;
    auto* buttonFlow = new TiskrelFlowLayout(buttons, 8, 8);
    _saveButton = editorButton(QStringLiteral("Enregistrer"), QStringLiteral("template-save"), QStringLiteral("filled"));
    _previewButton = editorButton(QStringLiteral("Aperçu"), QStringLiteral("template-preview"), QStringLiteral("outlined"));
    _testButton = editorButton(QStringLiteral("M’envoyer un test"), QStringLiteral("template-test"), QStringLiteral("outlined"));
    _resetButton = editorButton(QStringLiteral("Revenir au modèle par défaut"), QStringLiteral("template-reset"), QStringLiteral("text"));
    for (QPushButton* button : {_saveButton, _previewButton, _testButton, _resetButton})
        buttonFlow->addWidget(button);
    // One action: while one runs, none of the three can be pressed. The
    // template is put whole, and read again after an unknown outcome.
    const auto wire = [this](QPushButton* button, WriteStep<QCoro::Task<void>()> action, AfterUnknown unknown) {
        // _toldUnderForm lets unknown outcomes through, and that is what brings the given
        // AfterUnknown into play. The shared key makes isBusy() true for any of the three, and the
        // busy callback redraws so the buttons follow it.
        onPressRun(button, this, [this, action = std::move(action)](WriteHandle write) { return _toldUnderForm(write, action); },
                   {.unknown = std::move(unknown), .key = QString::fromLatin1(kWriteAction), .busy = [this](bool) { _redraw(); }});
    };
    wire(_saveButton, [this](WriteHandle write) { return _save(write); }, AfterUnknown::reload([this] { return _load(); }));
    wire(_previewButton, [this](WriteHandle write) { return _showPreview(write); }, AfterUnknown::nothingToRead("a preview records nothing"));
    wire(_resetButton, [this](WriteHandle write) { return _reset(write); }, AfterUnknown::reload([this] { return _load(); }));
    // Not wired like the others: the press only opens a dialog, and the write belongs to that
    // dialog. The button is still disabled by _redraw while one of the other actions runs.
    connect(_testButton, &QPushButton::clicked, this, [this] { launch(this, _test()); });
    column->addWidget(buttons);

    _previewBox = new QWidget;
    _previewBox->setObjectName(QStringLiteral("template-preview-box"));
    _previewColumn = new QVBoxLayout(_previewBox);
    _previewColumn->setContentsMargins(0, 0, 0, 0);
    _previewColumn->setSpacing(8);
    column->addWidget(_previewBox);
    column->addStretch(1);

    auto* scroll = tiskrelColumnScroll(inner, QStringLiteral("template-form"));
    return scroll;
}

// Gives an empty object before the first load and for a channel or locale the template does not
// hold, so callers can read fields from it without checking first.
Json TemplateEditorPage::currentVersion() const
{
    if (!_template)
        return Json::object();
    // Walks "channels", then the channel, then the locale, for example channels / email / fr.
    const Json version = json::at(json::at(json::at(*_template, "channels"), json::str(_channel).c_str()), json::str(_locale).c_str());
    return version.is_object() ? version : Json::object();
}

// Both halves must be set before _fill, which looks up the version by them. The fields are then
// refilled from the template already in memory; nothing is fetched.
void TemplateEditorPage::_choose(const QString& channel, const QString& locale)
{
    _channel = channel;
    _locale = locale;
    _fill();
    _redraw();
}

// Failures other than cancellation end here as _error and are not passed on, so a caller awaiting
// this carries on after a failed read.
QCoro::Task<void> TemplateEditorPage::_load()
{
    const CommunicationService service = _service;
    try {
        const Json answer = co_await guarded(this, service.template_(_key));
        // An answer without an object under "data" is stored as an empty object. That still counts
        // as loaded, so the form appears, with empty fields and the key as title.
        _template = json::at(answer, "data").is_object() ? json::at(answer, "data") : Json::object();
        _error.clear();
        _fill();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        _error = settingsError(error);
        // Only a failure with no template in hand replaces the page with the centred error. If a
        // later read fails, the earlier template stays and the error is told under the form.
        _loadFailed = !_template;
    }
    _redraw();
}

// Puts the chosen version into all fields, including those hidden for the channel. The preview is
// dropped because it was made from the text being replaced.
void TemplateEditorPage::_fill()
{
    const Json version = currentVersion();
    _subject->setText(json::text(version, "subject"));
    _text->setPlainText(json::text(version, "body"));
    _whatsappName->setText(json::text(version, "whatsapp_template"));
    _whatsappParameters->setText(joinedTexts(json::at(version, "whatsapp_parameters")));
    _preview.reset();
    _drawPreview();
    // Comes last, once the fields hold the loaded values, so that setting them here precedes the
    // mark.
    TiskrelLeaveGuard::markLoaded(this);
}

bool TemplateEditorPage::isBusy() const { return isPressRunning(this, QString::fromLatin1(kWriteAction)); }

// Clears the previous error before the action starts, so an old message does not stand beside a
// new attempt. Failures with a known outcome stop here once shown, and the press then ends
// normally.
QCoro::Task<void> TemplateEditorPage::_toldUnderForm(WriteHandle write, WriteStep<QCoro::Task<void>()> action)
{
    _error.clear();
    _redraw();
    try {
        co_await guarded(this, action(write));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Told under the form; an unknown outcome is also the press's, which
        // reads the template again before the buttons are offered.
        _error = settingsError(error);
        _redraw();
        if (isOutcomeUnknown(error))
            throw;
    }
}

// Sends only the fields belonging to the channel: subject and body for e-mail, body for SMS,
// otherwise the WhatsApp name and parameters. Channel and locale are copied first because the
// chips can still be pressed while the write is awaited.
QCoro::Task<void> TemplateEditorPage::_save(WriteHandle write)
{
    const QString channel = _channel;
    const QString locale = _locale;
    Json body = Json::object();
    if (channel == u"email") {
        body["subject"] = json::str(_subject->text());
        body["body"] = json::str(_text->toPlainText());
    } else if (channel == u"sms") {
        body["body"] = json::str(_text->toPlainText());
    } else {
        body["whatsapp_template"] = json::str(_whatsappName->text().trimmed());
        // With no parameters typed, an empty array is sent rather than leaving the field out,
        // since the template is put whole.
        Json parameters = Json::array();
        for (const QString& piece : communicationTemplateParameters(_whatsappParameters->text()))
            parameters.push_back(json::str(piece));
        body["whatsapp_parameters"] = std::move(parameters);
    }
    const CommunicationService service = _service;
    // Lives until the coroutine ends, so it covers the reload as well as the write.
    const TiskrelLeaveGuard::Writing writing(this);
    co_await guarded(this, service.saveTemplate(write, _key, channel, locale, std::move(body)));
    // The heading and the reset button depend on the stored version, so it is read back. If only
    // this read fails, the confirmation still shows, as the save itself went through.
    co_await _load();
    showSnackBar(this, QStringLiteral("Modèle enregistré."));
}

// Previews the text as typed, saved or not.
QCoro::Task<void> TemplateEditorPage::_showPreview(WriteHandle write)
{
    const QString channel = _channel;
    Json draft = Json::object();
    if (channel == u"email")
        draft["subject"] = json::str(_subject->text());
    draft["body"] = json::str(_text->toPlainText());
    const CommunicationService service = _service;
    const Json answer = co_await guarded(this, service.preview(write, _key, channel, _locale, std::move(draft)));
    const Json& data = json::at(answer, "data");
    // `data` refers into the local answer, so the preview keeps its own copy. The channel is the
    // one asked for, which may no longer be the chosen one when the answer arrives, and it decides
    // how the body is drawn.
    _preview = data.is_object() ? data : Json::object();
    _previewChannel = channel;
    _drawPreview();
}

namespace {

// A free coroutine with by-value parameters, so what it uses lives in its own frame and not in the
// lambda that called it. An empty recipient sends nothing and finishes as a success.
QCoro::Task<void> templateSendTest(CommunicationService service, WriteHandle write, QString key, QString channel, QString locale, QString to)
{
    if (!to.isEmpty())
        co_await service.test(write, key, channel, locale, to);
}

} // namespace

QCoro::Task<void> TemplateEditorPage::_test()
{
    const bool email = _channel == u"email";
    // The test goes to the template as it is now: the choice it started with.
    WriteStep<QCoro::Task<void>(QString)> sendTest = [service = _service, key = _key, channel = _channel, locale = _locale](WriteHandle write,
                                                                                                                            QString to) {
        return templateSendTest(service, write, key, channel, locale, std::move(to));
    };
    // The builder captures the channel kind and the send step, not the page, so the dialog's
    // content does not depend on the page's current choice.
    FocusRoute::Builder builder = [email, sendTest](FocusRoute* route) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("template-test-recipient"));
        const QString label = email ? QStringLiteral("Adresse e-mail") : QStringLiteral("Numéro de téléphone");
        field->setAccessibleName(label);
        field->setInputMethodHints(email ? (Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase) : Qt::ImhDialableCharactersOnly);
        column->addWidget(tiskrelInputDecoration(field, {.label = label}));
        auto* cancel = editorButton(QStringLiteral("Annuler"), QStringLiteral("template-test-cancel"), QStringLiteral("text"));
        auto* send = editorButton(QStringLiteral("Envoyer"), QStringLiteral("template-test-send"), QStringLiteral("filled"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        // Shared by the button and the Enter key. The recipient is read at the press, and the same
        // trimmed text goes to the write and to the dialog's result.
        const auto submit = [body, field, sendTest] {
            const QString to = field->text().trimmed();
            WriteStep<QCoro::Task<void>()> write = [sendTest, to](WriteHandle handle) { return sendTest(handle, to); };
            launch(body, dialogSaveThenClose(body, to, std::move(write), {.unknown = AfterUnknown::nothingToRead("a test message records nothing")}));
        };
        QObject::connect(send, &QPushButton::clicked, body, submit);
        QObject::connect(field, &QLineEdit::returnPressed, body, submit);
        auto* dialog = new FocusDialog(QStringLiteral("M’envoyer un test"), body, {cancel, send});
        dialog->setObjectName(QStringLiteral("template-test-dialog"));
        field->setFocus();
        return dialog;
    };
    const std::optional<QString> recipient = co_await guarded(this, showFocusDialog<QString>(this, std::move(builder)));
    // An empty recipient also closes the dialog but sent nothing, so it gets no confirmation, just
    // like a cancelled dialog.
    if (recipient && !recipient->isEmpty())
        showSnackBar(this, QStringLiteral("Message de test envoyé."));
}

QCoro::Task<void> TemplateEditorPage::_reset(WriteHandle write)
{
    const CommunicationService service = _service;
    co_await guarded(this, service.resetTemplate(write, _key, _channel, _locale));
    // Refills the fields with the version now in force and, through _redraw, hides the reset
    // button once the version is no longer custom.
    co_await _load();
}

void TemplateEditorPage::_drawPreview()
{
    // takeAt hands over the layout item but not its widget, so each is disposed of separately.
    // deleteLater waits for the event loop; hiding first keeps the old preview from showing beside
    // the new one until then.
    while (QLayoutItem* item = _previewColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _previewBox->setVisible(_preview.has_value());
    if (!_preview)
        return;
    const Json& preview = *_preview;
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    TiskrelTheme::setRole(divider, QStringLiteral("divider"));
    _previewColumn->addWidget(divider);
    if (const std::optional<QString> subject = json::optText(preview, "subject")) {
        QLabel* title = plainLabel(*subject);
        title->setObjectName(QStringLiteral("template-preview-subject"));
        title->setWordWrap(true);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
        _previewColumn->addWidget(title);
    }
    const QString body = json::text(preview, "body");
    // Uses the channel the preview was made for: e-mail bodies are drawn as HTML, others as plain
    // text.
    if (_previewChannel == u"email") {
        auto* html = new HtmlText(body);
        html->setObjectName(QStringLiteral("template-preview-html"));
        _previewColumn->addWidget(html);
    } else {
        QLabel* plain = plainLabel(body);
        plain->setObjectName(QStringLiteral("template-preview-body"));
        plain->setWordWrap(true);
        _previewColumn->addWidget(plain);
    }
    const Json& sms = json::at(preview, "sms");
    // The counts appear only when the answer carries an "sms" object; 180 characters in 2 segments
    // reads "180 caractères, 2 SMS".
    if (sms.is_object()) {
        QLabel* counts = plainLabel(json::textOf(json::at(sms, "characters")) + QStringLiteral(" caractères, ") +
                                    json::textOf(json::at(sms, "segments")) + QStringLiteral(" SMS"));
        counts->setObjectName(QStringLiteral("template-preview-counts"));
        counts->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(counts, QStringLiteral("secondary"));
        _previewColumn->addWidget(counts);
    }
}

// Derives what is visible from the state alone, so it can be called after any change. Without a
// template it shows either the progress or the load error and stops before the parts that need
// one.
void TemplateEditorPage::_redraw()
{
    const QString label = _template ? json::text(*_template, "label") : QString();
    setTitle(label.isEmpty() ? _key : label);
    _progress->setVisible(!_template && !_loadFailed);
    _centredError->setText(_error);
    _centredError->setVisible(!_template && _loadFailed);
    _form->setVisible(_template.has_value());
    if (!_template)
        return;
    for (const auto& [value, chip] : _channelChips)
        chip->setSelected(value == _channel);
    for (const auto& [value, chip] : _localeChips)
        chip->setSelected(value == _locale);
    const Json version = currentVersion();
    const bool custom = json::isTrue(version, "custom");
    // A custom version numbered 3 gives "Version personnalisée 3".
    _heading->setText(custom ? QStringLiteral("Version personnalisée ") + json::text(version, "version")
                             : QStringLiteral("Modèle Tiskrel par défaut"));
    QStringList names;
    const Json& variables = json::at(*_template, "variables");
    if (variables.is_object())
        for (auto it = variables.begin(); it != variables.end(); ++it)
            names << QStringLiteral("{") + json::qstr(it.key()) + QStringLiteral("}");
    _variables->setText(QStringLiteral("Variables : ") + names.join(QStringLiteral("  ")));
    const bool email = _channel == u"email";
    const bool whatsapp = _channel == u"whatsapp";
    _subjectBox->setVisible(email);
    _textBox->setVisible(!whatsapp);
    const int line = _text->fontMetrics().lineSpacing();
    // E-mail starts at eight lines and SMS at three: with a spacing of 16, 162 against 82. Five
    // lines of SMS text need 114 and so win over the least height.
    const int least = line * (email ? 8 : 3) + 34;
    _text->setMinimumHeight(least);
    _text->setFixedHeight(std::max(least, int(_text->document()->size().height()) * line + 34));
    _whatsappNameBox->setVisible(whatsapp);
    _whatsappParametersBox->setVisible(whatsapp);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _previewButton->setVisible(!whatsapp);
    _resetButton->setVisible(custom);
    for (QPushButton* button : {_saveButton, _previewButton, _testButton, _resetButton})
        button->setEnabled(!isBusy());
}
