/*
 * Builds the three settings tabs for branding, channel quotas and opted-out recipients, together
 * with the loader they share. Each tab gives CommunicationSectionLoader a load function and a
 * build function; the first show starts the load, and the answer becomes the widget on screen.
 * Branding keeps one form and fills it once, while quotas and opt-outs build a new list from each
 * answer. Writes go through onPressRun or dialogSaveThenClose, and the two list tabs then call
 * _reload, so what they draw comes from the server and not from a local change. A run number in
 * the loader drops an answer that a newer load has overtaken.
 */
#include "communication/settings/communication_settings_tabs.h"

#include "core/utils/typed_number.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/column_scroll.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"
#include "core/utils/received_formats.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {


// A card row: title, subtitle, and a trailing widget.
QFrame* settingsTabCard(QFrame* card, const QString& key, const QString& title, const QString& subtitle, QWidget* trailing)
{
    // The caller brings the frame, so the same layout serves a plain QFrame and a TapFrame. The
    // key is the root of the object names: "quota-row-sms" gives "quota-row-sms-title" and
    // "quota-row-sms-subtitle".
    card->setObjectName(key);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* head = new TiskrelElidedLabel(title);
    head->setObjectName(key + QStringLiteral("-title"));
    head->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    texts->addWidget(head);
    QLabel* second = plainLabel(subtitle);
    second->setObjectName(key + QStringLiteral("-subtitle"));
    TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
    texts->addWidget(second);
    // Stretch 1 gives the texts the spare width; the trailing widget is added with 0 and keeps its
    // own size.
    row->addLayout(texts, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    return card;
}

QPushButton* settingsTabButton(const QString& text, const QString& key, const QString& variant)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    return button;
}

// The hints only steer an on-screen keyboard. No validator is set, so a field with
// Qt::ImhDigitsOnly can still hold letters and its text has to be checked when it is read.
QLineEdit* settingsTabField(const QString& key, const QString& text, Qt::InputMethodHints hints = Qt::ImhNone)
{
    auto* field = new QLineEdit(text);
    field->setObjectName(key);
    field->setInputMethodHints(hints);
    return field;
}

} // namespace

std::optional<qint64> communicationWholeNumber(const QString& text)
{
    return typed::read(text, QString(), {.negative = true, .decimals = 0}).whole();
}

// The match is exact, case included: "email" gives "E-mail", while "Email" matches no row and
// comes back unchanged.
QString communicationQuotaChannelLabel(const QString& channel)
{
    static const QList<QPair<QString, QString>> table{{QStringLiteral("sms"), QStringLiteral("SMS")},
                                                      {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
                                                      {QStringLiteral("email"), QStringLiteral("E-mail")},
                                                      {QStringLiteral("peppol"), QStringLiteral("Peppol")},
                                                      {QStringLiteral("courrier"), QStringLiteral("Courrier")}};
    for (const auto& [key, label] : table)
        if (key == channel)
            return label;
    return channel;
}

// One table serves both the combo box in _add, which lists the channels in this order, and the
// labels of the rows. It is a function static, so the returned reference stays valid after the
// call.
const QList<QPair<QString, QString>>& communicationOptOutChannels()
{
    static const QList<QPair<QString, QString>> table{{QStringLiteral("sms"), QStringLiteral("SMS")},
                                                      {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
                                                      {QStringLiteral("email"), QStringLiteral("E-mail")}};
    return table;
}

QString communicationOptOutChannelLabel(const QString& channel)
{
    for (const auto& [key, label] : communicationOptOutChannels())
        if (key == channel)
            return label;
    return channel;
}

// ---------------------------------------------------------------------------

CommunicationSectionLoader::CommunicationSectionLoader(QString key, Load load, Build build, QWidget* parent)
    : QWidget(parent), _key(std::move(key)), _load(std::move(load)), _build(std::move(build))
{
    // Reads _key and not the parameter, which the initializer list has already moved from.
    setObjectName(_key + QStringLiteral("-loader"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The bytes need a named variable: constData() points into them, and they must outlive the
    // call that takes the pointer.
    const QByteArray progress = (_key + QStringLiteral("-loading")).toLatin1();
    // The progress pane stands from construction on, so the first show has something to display
    // before an answer arrives. It is replaced through _show like any later content.
    _show(loadPaneProgress(progress.constData()));
}

// Qt sends a show event each time the tab comes back into view. _started lets the first one load
// and the later ones keep what is on screen.
void CommunicationSectionLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    _reload();
}

void CommunicationSectionLoader::_reload()
{
    // Also set here, because _reload can be called from outside before the first show; showEvent
    // then does not start a second load.
    _started = true;
    // Taking a new number makes each run still waiting an old one. With run 1 in flight, a reload
    // sets _number to 2; when the answer of run 1 arrives, 1 != 2 and it leaves without drawing.
    const int number = ++_number;
    _loading = true;
    launch(this, _run(number));
}

// Waits for one load and draws its outcome. The number is passed by value and stays what it was at
// the start, while _number moves on with each reload; comparing the two tells whether this run is
// still the newest.
QCoro::Task<void> CommunicationSectionLoader::_run(int number)
{
    QCoro::Task<Json> task = _load();
    QString failure;
    Json answer;
    try {
        answer = co_await guarded(this, std::move(task));
    } catch (const Cancelled&) {
        // A cancelled run goes straight out: it neither draws an error nor touches the pane. The
        // clause stands before the wider one so that a cancellation is not turned into a failure
        // text.
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
        // Further down an empty failure means success, so an error without a text of its own must
        // be given one. Otherwise the builder would be run on an answer that never came.
        if (failure.isEmpty())
            failure = QStringLiteral("Erreur inattendue.");
    }
    // Checked after the catch, so the failure of an old run is dropped just like its answer.
    // _loading is left alone here because it now speaks for the newer run.
    if (number != _number)
        co_return;
    _loading = false;
    if (!failure.isEmpty()) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        // This stretch and the one after the text share the free height equally, which centres the
        // message vertically; the alignment centres it across.
        column->addStretch(1);
        QLabel* text = plainLabel(failure);
        text->setObjectName(_key + QStringLiteral("-error"));
        text->setAlignment(Qt::AlignCenter);
        TiskrelTheme::setTextRole(text, QStringLiteral("error"));
        column->addWidget(text);
        column->addStretch(1);
        _show(holder);
        co_return;
    }
    // The builder may hand back a new widget or the one already shown; _show copes with both.
    _show(_build(answer));
}

// Swaps the content of the loader. The widget passed in is adopted by the layout, and the one it
// replaces is deleted, so a caller must not hand over something it wants to keep beyond the next
// swap.
void CommunicationSectionLoader::_show(QWidget* widget)
{
    // The branding builder returns the same form for each answer. Without the second test that
    // form would be scheduled for deletion and then put back on screen.
    if (!widget || widget == _shown)
        return;
    // _shown is a QPointer and reads as null if the widget was destroyed elsewhere. The old widget
    // is hidden at once because deleteLater waits for the event loop, and until then both would be
    // visible.
    if (_shown) {
        _column->removeWidget(_shown);
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = widget;
    _column->addWidget(widget, 1);
    widget->show();
}

// ---------------------------------------------------------------------------

const std::array<CommunicationBrandingTab::Field, 5>& CommunicationBrandingTab::fields()
{
    // The order is a contract: a field's index here is its index in _editors and the argument of
    // text(). The key names the JSON member both when filling and when saving, and ends the
    // editor's object name. A sixth row would need both array sizes changed.
    static const std::array<Field, 5> table{{{"company_name", "Nom affiché", false},
                                              {"logo_url", "Adresse du logo (https)", false},
                                              {"primary_color", "Couleur (#RRGGBB)", false},
                                              {"signature", "Signature", true},
                                              {"footer", "Pied de page légal", true}}};
    return table;
}

// Builds the complete form before anything is loaded. The editors therefore exist when the answer
// arrives, and the loader's builder only has to write into them.
CommunicationBrandingTab::CommunicationBrandingTab(CommunicationService service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("communication-branding"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);
    for (size_t i = 0; i < fields().size(); ++i) {
        const Field& field = fields()[i];
        const QString key = QStringLiteral("branding-") + QLatin1String(field.key);
        QWidget* editor = nullptr;
        if (field.multiLine) {
            auto* area = new QPlainTextEdit;
            area->setObjectName(key);
            // Tab moves to the next field instead of typing a tab character, so the keyboard can
            // leave the area as it leaves a single-line field.
            area->setTabChangesFocus(true);
            const int line = area->fontMetrics().lineSpacing();
            // Room for three lines of the current font plus 34 pixels: with a line spacing of 16
            // the height is 16 * 3 + 34 = 82. It is measured once, here.
            area->setFixedHeight(line * 3 + 34);
            editor = area;
        } else {
            editor = settingsTabField(key, {});
        }
        editor->setAccessibleName(QString::fromUtf8(field.label));
        _editors[i] = editor;
        column->addWidget(tiskrelInputDecoration(editor, {.label = QString::fromUtf8(field.label)}));
    }
    _saveButton = settingsTabButton(QStringLiteral("Enregistrer"), QStringLiteral("branding-save"), QStringLiteral("filled"));
    // The whole branding is put: put twice, it is the same.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::nothingToRead("the whole branding is put again: sent twice, the same"),
                .key = QStringLiteral("branding-save")});
    column->addWidget(_saveButton, 0, Qt::AlignLeft);
    column->addStretch(1);
    _form = tiskrelColumnScroll(inner, QStringLiteral("branding-form"));

    // The load function holds its own copy of the service, while the build function works on this
    // tab, which is the parent of the layout the loader sits in.
    _loader = new CommunicationSectionLoader(
        QStringLiteral("branding"), [service = _service] { return service.branding(); },
        [this](const Json& answer) -> QWidget* {
            // Only the first answer fills the editors. If the loader runs again, a later answer
            // leaves what the user has typed since, and _show ignores the unchanged form.
            if (!_filled) {
                const Json& data = json::at(answer, "data");
                for (size_t i = 0; i < fields().size(); ++i) {
                    const QString value = json::textOf(json::at(data, fields()[i].key));
                    if (auto* line = qobject_cast<QLineEdit*>(_editors[i]))
                        line->setText(value);
                    else if (auto* area = qobject_cast<QPlainTextEdit*>(_editors[i]))
                        area->setPlainText(value);
                }
                _filled = true;
            }
            return _form;
        });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_loader);
}

// The index must be 0 to 4, in the order of fields(); it is not checked. Both editor kinds are
// tried because _editors holds plain QWidget pointers.
QString CommunicationBrandingTab::text(int index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(_editors[size_t(index)]))
        return line->text();
    if (auto* area = qobject_cast<QPlainTextEdit*>(_editors[size_t(index)]))
        return area->toPlainText();
    return {};
}

bool CommunicationBrandingTab::isSaving() const { return isPressRunning(this, QStringLiteral("branding-save")); }

QCoro::Task<void> CommunicationBrandingTab::_save(WriteHandle write)
{
    Json body = Json::object();
    // A blank field stays in the body as null instead of being left out, so each save carries all
    // five keys and a cleared field reaches the server: " Atelier " is sent as "Atelier" and "   "
    // as null.
    for (size_t i = 0; i < fields().size(); ++i) {
        const QString value = text(int(i)).trimmed();
        body[fields()[i].key] = value.isEmpty() ? Json() : Json(json::str(value));
    }
    // A failure is the press's to tell.
    const CommunicationService service = _service;
    // The service is a local copy in the coroutine frame, so the call does not lean on a member of
    // a tab that may be destroyed while it waits. A failure throws out of this line and the
    // success message is skipped.
    co_await guarded(this, service.saveBranding(write, std::move(body)));
    showSnackBar(this, QStringLiteral("Image de marque enregistrée."));
}

// ---------------------------------------------------------------------------

CommunicationQuotasTab::CommunicationQuotasTab(CommunicationService service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("communication-quotas"));
    // Unlike branding, _draw makes a new list for each answer, and the loader deletes the previous
    // one when it swaps them.
    _loader = new CommunicationSectionLoader(
        QStringLiteral("quotas"), [service = _service] { return service.quotas(); },
        [this](const Json& answer) { return _draw(answer); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_loader);
}

// The row's own texts are joined without any reckoning: 10, 200 and 190 with a true "warning" give
// "10 par minute · 200 par jour · aujourd’hui 190 (plafond presque atteint)". When the cap counts
// as nearly reached is decided by the "warning" flag of the row, not from the counts.
QString CommunicationQuotasTab::subtitle(const Json& row)
{
    return json::text(row, "per_minute") + QStringLiteral(" par minute · ") + json::text(row, "per_day") +
           QStringLiteral(" par jour · aujourd’hui ") + json::text(row, "used_today") +
           (json::isTrue(row, "warning") ? QStringLiteral(" (plafond presque atteint)") : QString());
}

QWidget* CommunicationQuotasTab::_draw(const Json& answer)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    const Json rows = json::listAt(answer, "data");
    for (const Json& row : rows) {
        // An entry that is not an object has no members to read and gets no card.
        if (!row.is_object())
            continue;
        const QString channel = json::text(row, "channel");
        const QString key = QStringLiteral("quota-row-") + channel;
        if (channel == u"peppol") {
            // Peppol is shown by its license and not by caps, on a plain QFrame that reacts to no
            // tap. The verified mark needs a license object whose level is exactly "ok"; a missing
            // license or another level gives the warning mark.
            const Json& license = json::at(row, "license");
            const bool verified = license.is_object() && json::text(license, "level") == u"ok";
            auto* icon = new TiskrelIconLabel(verified ? QStringLiteral("verified") : QStringLiteral("warning"), 22,
                                              [verified](const TiskrelColors& c) { return verified ? c.primary : c.error; });
            icon->setObjectName(verified ? QStringLiteral("quota-peppol-verified") : QStringLiteral("quota-peppol-warning"));
            column->addWidget(settingsTabCard(new QFrame, key, QStringLiteral("Peppol"), peppolLicenseText(license), icon));
            continue;
        }
        // The pencil is only a mark; the tap is taken by the whole card around it.
        auto* edit = new TiskrelIconLabel(QStringLiteral("edit"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        // The row is captured by value because the answer it comes from belongs to the load that
        // drew the list and is gone by the time of a tap.
        auto* card = new TapFrame([this, row] { launch(this, _edit(row)); });
        card->setCursor(Qt::PointingHandCursor);
        column->addWidget(settingsTabCard(card, key, communicationQuotaChannelLabel(channel), subtitle(row), edit));
    }
    // Takes the leftover height, so a short list keeps its cards at the top.
    column->addStretch(1);
    return tiskrelColumnScroll(inner, QStringLiteral("quotas-list"));
}

namespace {

// Whole numbers, checked by the dialog before it writes.
QCoro::Task<void> communicationUpdateQuota(CommunicationService service, WriteHandle write, QString channel, QPair<QString, QString> typed)
{
    // The arguments are taken by value, so the coroutine frame owns them while the request waits.
    // If either text does not read as a whole number the task ends normally without sending, which
    // looks like success to its caller; the dialog must therefore check first.
    const std::optional<qint64> minute = communicationWholeNumber(typed.first);
    const std::optional<qint64> day = communicationWholeNumber(typed.second);
    if (minute && day)
        co_await service.updateQuota(write, channel, *minute, *day);
}

} // namespace

// Opens the dialog for one row, waits for it to close, and loads the list again if something was
// saved. The row is a copy, so a redraw of the list meanwhile does not disturb it.
QCoro::Task<void> CommunicationQuotasTab::_edit(Json row)
{
    const QString channel = json::text(row, "channel");
    const QString perMinute = json::text(row, "per_minute");
    const QString perDay = json::text(row, "per_day");
    const QString title = QStringLiteral("Quotas ") + communicationQuotaChannelLabel(channel);
    const CommunicationService service = _service;
    // The builder captures copies of the texts and the service and not the tab, so the dialog's
    // content does not depend on the tab's members.
    FocusRoute::Builder builder = [title, perMinute, perDay, service, channel](FocusRoute* route) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        QLineEdit* minute = settingsTabField(QStringLiteral("quota-per-minute"), perMinute, Qt::ImhDigitsOnly);
        QLineEdit* day = settingsTabField(QStringLiteral("quota-per-day"), perDay, Qt::ImhDigitsOnly);
        TiskrelDecoratedField* minuteField = tiskrelInputDecoration(minute, {.label = QStringLiteral("Par minute")});
        TiskrelDecoratedField* dayField = tiskrelInputDecoration(day, {.label = QStringLiteral("Par jour")});
        column->addWidget(minuteField);
        column->addWidget(dayField);
        QPushButton* cancel = settingsTabButton(QStringLiteral("Annuler"), QStringLiteral("quota-cancel"), QStringLiteral("text"));
        QPushButton* save = settingsTabButton(QStringLiteral("Enregistrer"), QStringLiteral("quota-save"), QStringLiteral("filled"));
        // Closing without a value leaves the result empty, and the list is not loaded again.
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        // The body is the context of the connection, so the handler goes away together with the
        // fields it points to.
        QObject::connect(save, &QPushButton::clicked, body, [body, minute, day, minuteField, dayField, service, channel] {
            // A quota that does not read is refused under its field; the dialog used to close as saved, sending nothing.
            const typed::Reading perMinute = typed::read(minute->text(), QStringLiteral("Par minute"), {.decimals = 0});
            const typed::Reading perDay = typed::read(day->text(), QStringLiteral("Par jour"), {.decimals = 0});
            // Both fields get their text before the handler leaves, so two wrong entries are
            // marked by a single press. Being set on each press, the text also replaces that of an
            // earlier attempt.
            minuteField->setErrorText(perMinute.refusal());
            dayField->setErrorText(perDay.refusal());
            if (!perMinute.ok() || !perDay.ok())
                return;
            // The texts are taken at the press: what is typed while the write runs does not change
            // what is sent.
            const QPair<QString, QString> typed(minute->text(), day->text());
            WriteStep<QCoro::Task<void>()> write = [service, channel, typed](WriteHandle handle) {
                return communicationUpdateQuota(service, handle, channel, typed);
            };
            // The pair is used twice: captured in the write step as what to send, and given here
            // as the value the dialog closes with, which _edit waits for.
            launch(body, dialogSaveThenClose(body, typed, std::move(write), {.unknown = AfterUnknown::nothingToRead("the quota is written whole: sending it again sets the same")}));
        });
        auto* dialog = new FocusDialog(title, body, {cancel, save});
        dialog->setObjectName(QStringLiteral("quota-dialog"));
        minute->setFocus();
        return dialog;
    };
    const std::optional<QPair<QString, QString>> typed =
        co_await guarded(this, showFocusDialog<QPair<QString, QString>>(this, std::move(builder)));
    // Any value means the dialog closed after a save. The card's counts and caps are then read
    // from the server.
    if (typed)
        _loader->_reload();
}

// ---------------------------------------------------------------------------

CommunicationOptOutsTab::CommunicationOptOutsTab(CommunicationService service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("communication-opt-outs"));
    // As for quotas, the list is built again from each answer, its intro and its add button
    // included.
    _loader = new CommunicationSectionLoader(
        QStringLiteral("opt-outs"), [service = _service] { return service.optOuts(); },
        [this](const Json& answer) { return _draw(answer); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_loader);
}

QWidget* CommunicationOptOutsTab::_draw(const Json& answer)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    QLabel* intro = plainLabel(QStringLiteral("Ces destinataires ne reçoivent plus les envois de masse. Leurs tickets et factures continuent."));
    intro->setObjectName(QStringLiteral("opt-outs-intro"));
    TiskrelTheme::setTextRole(intro, QStringLiteral("secondary"));
    column->addWidget(intro);
    QPushButton* add = settingsTabButton(QStringLiteral("Désinscrire"), QStringLiteral("opt-outs-add"), QStringLiteral("outlined"));
    tiskrelSetButtonIcon(add, QStringLiteral("person_off"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(add, &QPushButton::clicked, this, [this] { launch(this, _add()); });
    column->addWidget(add, 0, Qt::AlignLeft);
    const Json rows = json::listAt(answer, "data");
    int shown = 0;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        ++shown;
        // The id is read as a number for the removal and as text for the object names. A row
        // without a numeric id is still listed, but its button is disabled and gets no handler,
        // since there is nothing to name in the request.
        const std::optional<qint64> id = json::optInt(row, "id");
        const QString key = QStringLiteral("opt-out-row-") + json::text(row, "id");
        QPushButton* back = settingsTabButton(QStringLiteral("Réinscrire"), key + QStringLiteral("-remove"), QStringLiteral("text"));
        back->setEnabled(id.has_value());
        if (id)
            // Removed without an answer: the list read again shows whether it went.
            onPressRun(back, this, [this, value = *id](WriteHandle write) { return _remove(write, value); },
                       {.unknown = AfterUnknown::reloadStarted([this] { _loader->_reload(); })});
        // The channel's label and the creation date are joined by a dot; for "whatsapp" the line
        // starts with "WhatsApp · ".
        const QString subtitle = communicationOptOutChannelLabel(json::text(row, "channel")) + QStringLiteral(" · ") +
                                 frenchDateOfIso(json::at(row, "created_at"));
        column->addWidget(settingsTabCard(new QFrame, key, json::text(row, "recipient"), subtitle, back));
    }
    // Counts the rows drawn and not the entries received, so a list holding nothing but unusable
    // entries also shows the empty text.
    if (shown == 0) {
        QLabel* empty = plainLabel(QStringLiteral("Aucun désinscrit."));
        empty->setObjectName(QStringLiteral("opt-outs-empty"));
        column->addWidget(empty);
    }
    column->addStretch(1);
    return tiskrelColumnScroll(inner, QStringLiteral("opt-outs-list"));
}

namespace {

QCoro::Task<void> communicationAddOptOut(CommunicationService service, WriteHandle write, QString channel, QString recipient)
{
    // Nothing typed: nothing to send.
    if (!recipient.trimmed().isEmpty())
        co_await service.addOptOut(write, channel, recipient.trimmed());
}

} // namespace

// Asks for a channel and a recipient in a dialog, then reloads the list if an address was sent.
// The builder needs only the service, so it captures no pointer to the tab.
QCoro::Task<void> CommunicationOptOutsTab::_add()
{
    const CommunicationService service = _service;
    FocusRoute::Builder builder = [service](FocusRoute* route) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* channel = new QComboBox;
        channel->setObjectName(QStringLiteral("opt-out-channel"));
        // The label is what the user sees and the key goes along as item data; the key is what
        // findData looks for and what is sent.
        for (const auto& [key, label] : communicationOptOutChannels())
            channel->addItem(label, key);
        // E-mail is the third entry of the table, so the box opens at index 2 and not at the first
        // channel.
        channel->setCurrentIndex(channel->findData(QStringLiteral("email")));
        column->addWidget(tiskrelInputDecoration(channel, {.label = QStringLiteral("Canal")}));
        QLineEdit* recipient = settingsTabField(QStringLiteral("opt-out-recipient"), {});
        column->addWidget(tiskrelInputDecoration(recipient, {.label = QStringLiteral("Destinataire")}));
        QPushButton* cancel = settingsTabButton(QStringLiteral("Annuler"), QStringLiteral("opt-out-cancel"), QStringLiteral("text"));
        QPushButton* confirm = settingsTabButton(QStringLiteral("Désinscrire"), QStringLiteral("opt-out-confirm"), QStringLiteral("filled"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        QObject::connect(confirm, &QPushButton::clicked, body, [body, channel, recipient, service] {
            // The choice never clears: "email" stands when nothing is chosen.
            const QString chosen = channel->currentIndex() >= 0 ? channel->currentData().toString() : QStringLiteral("email");
            const QString typed = recipient->text();
            WriteStep<QCoro::Task<void>()> write = [service, chosen, typed](WriteHandle handle) {
                return communicationAddOptOut(service, handle, chosen, typed);
            };
            launch(body, dialogSaveThenClose(body, QPair<QString, QString>(chosen, typed), std::move(write),
                                             {.unknown = AfterUnknown::nothingToRead("an address opted out again stays opted out")}));
        });
        auto* dialog = new FocusDialog(QStringLiteral("Désinscrire un destinataire"), body, {cancel, confirm});
        dialog->setObjectName(QStringLiteral("opt-out-dialog"));
        recipient->setFocus();
        return dialog;
    };
    const std::optional<QPair<QString, QString>> typed =
        co_await guarded(this, showFocusDialog<QPair<QString, QString>>(this, std::move(builder)));
    // A blank recipient makes a write step that sends nothing, so a returned pair alone does not
    // prove a change; the trimmed text has to be looked at too.
    if (typed && !typed->second.trimmed().isEmpty())
        _loader->_reload();
}

QCoro::Task<void> CommunicationOptOutsTab::_remove(WriteHandle write, qint64 id)
{
    // A failure is the press's to tell.
    const CommunicationService service = _service;
    co_await guarded(this, service.removeOptOut(write, id));
    // Reached only when the removal did not throw. The row is not taken out by hand: the reload
    // draws a list without it once the server's answer is there.
    _loader->_reload();
}
