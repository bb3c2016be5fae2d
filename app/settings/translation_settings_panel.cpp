/*
 * Shows the translation keys page by page with search and filters, and holds the form that creates
 * or edits one key. A search, filter or page change alters `_query` and calls _fetch(), which
 * starts a numbered request; _fetchInto() stores the outcome if that number is still the latest,
 * and _redrawPage() rebuilds the area from the stored state. Writes start from the editor's save
 * or from a row's button, and a successful one ends in _written(), which reads the page again.
 * Approving and deleting share the key kRowWrite, whose running state disables the row buttons and
 * the create button.
 */
#include "settings/translation_settings_panel.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/error_view.h"
#include "core/settings_kit/settings_appearance.h"
#include "settings/user_profiles_parts.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A row's validation or deletion: one at a time on the page.
const QString kRowWrite = QStringLiteral("row-write");

// Plain text format makes markup in a translation, such as "<b>", appear as typed instead of being
// rendered, which matters for texts that come from the server.
QLabel* translationPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// At most two lines, the rest cut with an ellipsis.
QLabel* translationTwoLines(const QString& text, QWidget* parent)
{
    QLabel* label = translationPlainLabel(text, parent);
    const QFontMetrics metrics(label->font());
    // The cap is measured with the font the label has now: a line spacing of 16 gives 2 * 16 + 2 =
    // 34 pixels. A font set on the label afterwards does not move it.
    label->setMaximumHeight(2 * metrics.lineSpacing() + 2);
    label->setToolTip(plain_text::toolTip(text));
    return label;
}

QToolButton* translationIconButton(const QString& icon, const QString& tooltip, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tooltip));
    // The button shows an icon without text, so the accessible name is what a screen reader can
    // announce.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    // The card keeps its light fill in the dark theme.
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors&) { return TiskrelColors::light().onSurfaceVariant; });
    return button;
}

// A text field of min to max lines.
QPlainTextEdit* translationLinesField(const QString& text, int minLines, int maxLines, const char* key)
{
    auto* field = new QPlainTextEdit(text);
    field->setObjectName(QString::fromLatin1(key));
    const int line = QFontMetrics(field->font()).lineSpacing();
    // Both bounds add the same 30 pixels to the lines: with a line spacing of 16, a field of 2 to
    // 4 lines is 62 to 94 pixels high.
    field->setMinimumHeight(minLines * line + 30);
    field->setMaximumHeight(maxLines * line + 30);
    // Without this, Tab would type a tab character into the field and keyboard users could not
    // move on to the next one.
    field->setTabChangesFocus(true);
    return field;
}

QColor translationStatusColor(const QString& status)
{
    if (status == u"approved")
        return QColor(0xFF2E7D32);
    if (status == u"review")
        return QColor(0xFFE65100);
    // A draft and any status not known here share this grey.
    return QColor(0xFF69718B);
}

// The outlined box of one key: 12-pixel corners, 10 below it.
class TranslationCardFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(SettingsSurface::kBorder), 1));
        painter.setBrush(Qt::white);
        // The half pixels centre the 1-pixel pen on the pixel grid, so the outline stays sharp.
        // The bottom takes 10 more, which is the gap to the next card: in a widget 100 high the
        // box ends at 89.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -10.5), 12, 12);
    }
};

} // namespace

// ---------------------------------------------------------------------------

TranslationEditor::TranslationEditor(std::optional<TranslationItem> item, std::optional<QString> locale, Save save, AfterUnknown unknown,
                                     QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _save(std::move(save)), _unknown(std::move(unknown)), _locale(_initialLocale(_item, locale))
{
    // The initialiser list computes the language from `_item`, because the `item` parameter has
    // been moved from by then; this relies on `_item` being declared before `_locale`.
    setObjectName(QStringLiteral("translation-editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(12);

    _key = new QLineEdit(_item ? _item->key : QString());
    _key->setObjectName(QStringLiteral("translation-key"));
    // The key can be typed for a new entry only; an existing entry is saved under its id, and its
    // key is shown but cannot be changed.
    _key->setReadOnly(_item.has_value());
    column->addWidget(tiskrelInputDecoration(_key, {.label = QStringLiteral("Clé")}));
    QLabel* help = translationPlainLabel(QStringLiteral("Lettres, chiffres, points, tirets et _"), this);
    TiskrelTheme::setTextRole(help, QStringLiteral("secondary"));
    help->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    column->addWidget(help);

    _source = translationLinesField(_item ? _item->sourceText : QString(), 2, 4, "translation-source");
    column->addWidget(tiskrelInputDecoration(_source, {.label = QStringLiteral("Texte source (FR)")}));
    _context = new QLineEdit(_item ? _item->context.value_or(QString()) : QString());
    _context->setObjectName(QStringLiteral("translation-context"));
    column->addWidget(tiskrelInputDecoration(_context, {.label = QStringLiteral("Contexte (facultatif)")}));

    _language = new QComboBox();
    _language->setObjectName(QStringLiteral("translation-locale"));
    // French is left out of the choices: its text is the source field above, not a translation.
    for (const auto& [code, name] : translationLanguages())
        if (isEditableTranslationLanguage(code))
            _language->addItem(QStringLiteral("%1 (%2)").arg(name, code), code);
    // The index is always found, since _initialLocale() returns nothing but editable languages and
    // each of those was just added.
    _language->setCurrentIndex(_language->findData(_locale));
    // `activated` fires on a user's choice and not on setCurrentIndex(), so _chooseLocale() can
    // set the index without calling itself again.
    connect(_language, &QComboBox::activated, this, [this](int index) { _chooseLocale(_language->itemData(index).toString()); });
    column->addWidget(tiskrelInputDecoration(_language, {.label = QStringLiteral("Langue")}));

    // Null for a new key, and for a key that has no text yet in this language; the field then
    // starts empty.
    const TranslationValue* stored = _item ? _item->value(_locale) : nullptr;
    _value = translationLinesField(stored ? stored->value : QString(), 2, 5, "translation-value");
    column->addWidget(tiskrelInputDecoration(_value, {.label = QStringLiteral("Traduction")}));

    QLabel* note = translationPlainLabel(QStringLiteral("Une traduction enregistrée repasse toujours en relecture avant validation."), this);
    note->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    column->addWidget(note);

    _error = translationPlainLabel(QString(), this);
    _error->setObjectName(QStringLiteral("translation-editor-error"));
    TiskrelTheme::setTextRole(_error, QStringLiteral("error"));
    _error->hide();
    column->addWidget(_error);
    column->addStretch(1);

    // The two buttons are not put in this column: actions() hands them to the dialog that shows
    // the editor.
    _cancel = settingsCancelButton(QStringLiteral("translation-cancel"), this);
    _ok = settingsDialogButton(QStringLiteral("Enregistrer"), QStringLiteral("translation-save"), QStringLiteral("filled"), this);
    connect(_ok, &QPushButton::clicked, this, &TranslationEditor::_submit);
}

QList<QWidget*> TranslationEditor::actions() const { return {_cancel, _ok}; }

QString TranslationEditor::errorText() const { return _error->text(); }

// The page's language filter wins over the key's own first language, and whatever comes out must
// be editable. With the filter on "fr" the result is "nl", even for a key whose first translation
// is "en".
QString TranslationEditor::_initialLocale(const std::optional<TranslationItem>& item, const std::optional<QString>& filter)
{
    QString locale = QStringLiteral("nl");
    if (filter)
        locale = *filter;
    else if (item && !item->translations.isEmpty())
        locale = item->translations.first().first;
    return isEditableTranslationLanguage(locale) ? locale : QStringLiteral("nl");
}

// Refills the value field for the new language, so text typed but not saved for the previous one
// is dropped.
void TranslationEditor::_chooseLocale(const QString& locale)
{
    _locale = locale;
    const int index = _language->findData(locale);
    // When the choice came from the combo box itself, the index already matches and nothing is
    // set.
    if (index >= 0 && _language->currentIndex() != index)
        _language->setCurrentIndex(index);
    // The stored text of that language, never what was typed for another.
    const TranslationValue* stored = _item ? _item->value(locale) : nullptr;
    _value->setPlainText(stored ? stored->value : QString());
}

// Gives no result while the key, the source or the translation is blank; a value of spaces counts
// as blank, since the fields are trimmed first. The context may stay empty.
std::optional<Json> TranslationEditor::_result() const
{
    const QString key = _key->text().trimmed();
    const QString source = _source->toPlainText().trimmed();
    const QString context = _context->text().trimmed();
    const QString value = _value->toPlainText().trimmed();
    if (key.isEmpty() || source.isEmpty() || value.isEmpty())
        return std::nullopt;
    Json result = Json::object();
    result["key"] = json::str(key);
    result["source_text"] = json::str(source);
    // An empty context is sent as null, not as an empty string.
    result["context"] = context.isEmpty() ? Json(nullptr) : Json(json::str(context));
    // _writeFor() reads this member back to know which language to save.
    result["locale"] = json::str(_locale);
    result["value"] = json::str(value);
    return result;
}

void TranslationEditor::_submit()
{
    // A second press while the save runs must not start another write.
    if (isDialogSaving(this))
        return;
    std::optional<Json> result = _result();
    // An incomplete form sends nothing and leaves the dialog open.
    if (!result)
        return;
    // The dialog closes only once the write succeeded; a refusal stays here.
    const Save save = _save;
    // A copy of its own, because `*result` is moved into dialogSaveThenClose() below. The write
    // step captures this copy and `save` by value, so it does not reach back into the editor's
    // members.
    const Json written = *result;
    WriteStep<QCoro::Task<void>()> write = [save, written](WriteHandle handle) { return save(handle, written); };
    // The flag is ignored because _redraw() asks isDialogSaving() itself. The failure step also
    // serves to clear: an empty text hides the error label.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString text) {
                                  _error->setText(text);
                                  _error->setVisible(!text.isEmpty());
                              },
                          .unknown = _unknown};
    launch(this, dialogSaveThenClose(this, std::move(*result), std::move(write), std::move(steps)));
}

// Locks or frees the whole form, cancel button included. Enabling the key field again does not
// make an existing key editable, since read-only is a separate property.
void TranslationEditor::_redraw()
{
    const bool busy = isDialogSaving(this);
    for (QWidget* field : std::initializer_list<QWidget*>{_key, _source, _context, _language, _value, _cancel, _ok})
        field->setEnabled(!busy);
}

// ---------------------------------------------------------------------------

TranslationSettingsPanel::TranslationSettingsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("translation-settings-panel"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(settingsTitleLabel(QStringLiteral("Traductions"), content));
    QLabel* subtitle = translationPlainLabel(
        QStringLiteral("Les textes de Gestion en français, néerlandais, anglais et espagnol, avec leur statut de relecture."), content);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    _create = new QPushButton(QStringLiteral("Nouvelle traduction"), content);
    _create->setObjectName(QStringLiteral("translation-create"));
    TiskrelTheme::setVariant(_create, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_create, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // No item means a new key: the editor opens with empty key and source fields.
    connect(_create, &QPushButton::clicked, this, [this] { launch(this, _openEditor(std::nullopt)); });
    // A row's write holds every row and the new key: drawn anew as it starts and ends.
    onPressRunning(this, kRowWrite, this, [this](bool running) {
        // The create button outlives a redraw and is switched here. The row buttons take their
        // enabled state from isBusy() when they are built, so the page has to be rebuilt to change
        // them.
        _create->setEnabled(!running);
        _redrawPage();
    });
    header->addWidget(_create, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* filters = new QWidget(content);
    auto* flow = new TiskrelFlowLayout(filters, 12, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit();
    _search->setObjectName(QStringLiteral("translation-search"));
    // Every change goes back to page 1 and fetches at once.
    connect(_search, &QLineEdit::textChanged, this, [this] {
        _query.search = _search->text();
        _query.page = 1;
        _fetch();
    });
    // Enter fetches again even when the text has not changed, which textChanged would not do.
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        _query.page = 1;
        _fetch();
    });
    // `flow` is captured as a pointer by value; the fixed width gives the flow layout stable sizes
    // to wrap by.
    const auto addFilter = [flow](QWidget* field, const TiskrelInputDecoration& decoration, int width) {
        QWidget* decorated = tiskrelInputDecoration(field, decoration);
        decorated->setFixedWidth(width);
        flow->addWidget(decorated);
    };
    addFilter(_search, {.label = QStringLiteral("Rechercher"), .prefixIcon = QStringLiteral("search")}, 280);

    _localeFilter = new QComboBox();
    // The empty code stands for "no filter". _redrawFilters() looks up the same empty string when
    // no language is set and so finds this entry.
    _localeFilter->addItem(QStringLiteral("Toutes les langues"), QString());
    for (const auto& [code, name] : translationLanguages())
        _localeFilter->addItem(name, code);
    // `activated` reacts to the user alone, so when _redrawFilters() sets the index no further
    // fetch starts.
    connect(_localeFilter, &QComboBox::activated, this, [this](int index) {
        const QString code = _localeFilter->itemData(index).toString();
        // An empty code becomes a reset, a real one a new value. The last two arguments leave the
        // status filter as it is.
        _filter(code.isEmpty() ? std::nullopt : std::optional<QString>(code), code.isEmpty(), std::nullopt, false);
    });
    addFilter(_localeFilter, {.label = QStringLiteral("Langue")}, 190);

    _statusFilter = new QComboBox();
    _statusFilter->addItem(QStringLiteral("Tous les statuts"), QString());
    for (const auto& [code, label] : translationStatuses())
        _statusFilter->addItem(label, code);
    connect(_statusFilter, &QComboBox::activated, this, [this](int index) {
        const QString code = _statusFilter->itemData(index).toString();
        // The mirror of the language filter: here the first two arguments leave the language
        // untouched.
        _filter(std::nullopt, false, code.isEmpty() ? std::nullopt : std::optional<QString>(code), code.isEmpty());
    });
    addFilter(_statusFilter, {.label = QStringLiteral("Statut")}, 190);
    column->addWidget(filters);

    _pageArea = new QWidget(content);
    _pageArea->setObjectName(QStringLiteral("translation-page"));
    _pageLayout = new QVBoxLayout(_pageArea);
    _pageLayout->setContentsMargins(0, 0, 0, 0);
    _pageLayout->setSpacing(0);
    column->addWidget(_pageArea);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SettingsSurface(new SettingsAppearance(content)));
    // Both calls come last because they use the combo boxes and the page layout made above.
    _redrawFilters();
    _redrawPage();
}

// The first show starts the first fetch, so a panel that is never opened asks the server nothing.
// Later shows keep the page already loaded.
void TranslationSettingsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    _fetch();
}

// The service is made on first use and then kept for the panel's later requests.
GestionSettingsService& TranslationSettingsPanel::_ensureService()
{
    if (!_service)
        _service.emplace();
    return *_service;
}

void TranslationSettingsPanel::_fetch()
{
    // Also set here, so that a fetch started before the first show is not repeated by showEvent().
    _started = true;
    // The number tells fetches apart. Typing "a" and then "ab" starts fetches 1 and 2; if the
    // answer to 1 comes last, 1 no longer equals `_fetchNumber` and it is dropped.
    const quint64 number = ++_fetchNumber;
    _pageState = PageState::loading;
    _redrawPage();
    // The query is built now from the current filters, so later changes to `_query` do not touch
    // this request.
    launch(this, _fetchInto(QPointer<TranslationSettingsPanel>(this), number, _ensureService().translations(_query.query())));
}

// Static, with a guarded pointer instead of `this`, because the panel may be destroyed while the
// request is awaited. Nothing of the panel is touched before the check that follows the wait.
QCoro::Task<void> TranslationSettingsPanel::_fetchInto(QPointer<TranslationSettingsPanel> panel, quint64 number, QCoro::Task<Json> request)
{
    std::optional<TranslationPageData> page;
    QString failure;
    try {
        const Json answer = co_await std::move(request);
        // Parsing stays inside the try block, so an unreadable translation ends as a failed fetch
        // with its message, like a network error.
        page = TranslationPageData::fromJson(answer);
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    // Gone, or a later fetch took over: its outcome is the one shown.
    if (!panel || number != panel->_fetchNumber)
        co_return;
    // On failure this clears the old page as well. The state follows from it: `loaded` is set when
    // there is a page, which is what lets _redrawPage() read `_page` without a check.
    panel->_page = std::move(page);
    panel->_pageError = failure;
    panel->_pageState = panel->_page ? PageState::loaded : PageState::failed;
    panel->_redrawPage();
}

// The number is not checked against the page range; the pager disables its buttons at both ends
// instead. The filters stay as they are.
void TranslationSettingsPanel::_goToPage(int page)
{
    _query.page = page;
    _fetch();
}

// Each filter has three outcomes: the reset flag clears it, a value replaces it, and neither
// leaves it alone. Choosing "Validé" passes (nullopt, false, "approved", false): the language is
// kept, the status becomes "approved" and the page goes back to 1, as the old page number may not
// exist in the new result.
void TranslationSettingsPanel::_filter(std::optional<QString> locale, bool resetLocale, std::optional<QString> status, bool resetStatus)
{
    if (resetLocale)
        _query.locale.reset();
    else if (locale)
        _query.locale = locale;
    if (resetStatus)
        _query.status.reset();
    else if (status)
        _query.status = status;
    _query.page = 1;
    _redrawFilters();
    _fetch();
}

void TranslationSettingsPanel::_redrawFilters()
{
    // The object name carries the current code, for example "translation-filter-locale-nl", and
    // ends at the dash when no filter is set. A lookup by name must allow for this change.
    _localeFilter->setObjectName(QStringLiteral("translation-filter-locale-") + _query.locale.value_or(QString()));
    _statusFilter->setObjectName(QStringLiteral("translation-filter-status-") + _query.status.value_or(QString()));
    // findData() gives -1 for a code that is not in the list; max() turns that into 0, the "all"
    // entry.
    _localeFilter->setCurrentIndex(std::max(0, _localeFilter->findData(_query.locale.value_or(QString()))));
    _statusFilter->setCurrentIndex(std::max(0, _statusFilter->findData(_query.status.value_or(QString()))));
}

// Covers the row presses made under kRowWrite, approving and deleting; a save in the editor does
// not carry this key.
bool TranslationSettingsPanel::isBusy() const { return isPressRunning(this, kRowWrite); }

void TranslationSettingsPanel::_written(const QString& successText)
{
    showSnackBar(this, successText);
    _reload();
}

// Creates a key when there is no id, else saves one language of the existing key. It is static and
// takes a guarded pointer because the save step the editor holds may run after the panel is gone.
QCoro::Task<void> TranslationSettingsPanel::_writeFor(WriteHandle write, QPointer<TranslationSettingsPanel> panel, std::optional<QString> id,
                                                      Json result)
{
    // Throws instead of returning: a normal return would count as a successful write and close the
    // dialog.
    if (!panel)
        throw Cancelled();
    if (!id) {
        (void)co_await guarded(panel.data(), panel->_ensureService().createTranslation(write, std::move(result)));
        panel->_written(QStringLiteral("Clé de traduction créée."));
        co_return;
    }
    // Read before the call, not inside it: the order in which arguments are evaluated is not
    // fixed, so the move of `result` could come first and leave nothing to read.
    const QString locale = json::text(result, "locale");
    (void)co_await guarded(panel.data(), panel->_ensureService().saveTranslation(write, *id, locale, std::move(result)));
    panel->_written(QStringLiteral("Traduction enregistrée."));
}

QCoro::Task<void> TranslationSettingsPanel::_openEditor(std::optional<TranslationItem> item)
{
    // The editor does not open while a row is being approved or deleted.
    if (isBusy())
        co_return;
    // The id and the title are taken first, because `item` is moved into the editor further down.
    const std::optional<QString> id = item ? std::optional<QString>(item->id) : std::nullopt;
    const QString title = item ? QStringLiteral("Traduction · ") + item->key : QStringLiteral("Nouvelle traduction");
    const QPointer<TranslationSettingsPanel> self(this);
    TranslationEditor::Save save = [self, id](WriteHandle write, Json result) {
        return TranslationSettingsPanel::_writeFor(write, self, id, std::move(result));
    };
    // What a save whose answer never came may have recorded shows on the
    // page under the editor, read again.
    AfterUnknown readAgain = AfterUnknown::reloadStarted([self] {
        if (self)
            self->_reload();
    });
    // The page's language filter is passed on, so with the list filtered on Dutch the editor opens
    // on Dutch.
    auto* editor = new TranslationEditor(std::move(item), _query.locale, std::move(save), std::move(readAgain));
    // The width handed over is that of the content: the dialog's padding on both sides is taken
    // off.
    co_await guarded(this, showSettingsModal(this, title, editor, editor->actions(), TranslationEditor::kWidth - 2 * FocusDialog::kPadding));
}

// The item and language are taken by value, because the page and its rows may be replaced while
// the request is awaited, and a reference into them would dangle.
QCoro::Task<void> TranslationSettingsPanel::_approve(WriteHandle write, TranslationItem item, QString locale)
{
    (void)co_await guarded(this, _ensureService().approveTranslation(write, item.id, locale));
    _written(QStringLiteral("Traduction validée."));
}

QCoro::Task<void> TranslationSettingsPanel::_delete(WriteHandle write, TranslationItem item)
{
    // The question is asked inside the press that carries kRowWrite, not before it. Declining
    // returns before any request, with no message and no reload.
    const bool yes = co_await guarded(this, askSettingsConfirmation(this, QStringLiteral("Supprimer la traduction ?"),
                                                                    QStringLiteral("La clé « %1 » et toutes ses langues seront supprimées.")
                                                                        .arg(item.key),
                                                                    QStringLiteral("Supprimer")));
    if (!yes)
        co_return;
    (void)co_await guarded(this, _ensureService().deleteTranslationKey(write, item.id));
    _written(QStringLiteral("Clé de traduction supprimée."));
}

QWidget* TranslationSettingsPanel::_translationRow(const TranslationItem& item, const TranslationValue& value)
{
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* code = new QLabel(value.locale.toUpper(), row);
    code->setTextFormat(Qt::PlainText);
    code->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, 700));
    code->setFixedWidth(34);
    line->addWidget(code, 0, Qt::AlignVCenter);
    line->addWidget(translationTwoLines(value.value, row), 1);
    auto* status = new QLabel(translationStatusLabel(value.status), row);
    status->setObjectName(QStringLiteral("translation-status"));
    status->setTextFormat(Qt::PlainText);
    status->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, 600));
    // name() gives the "#rrggbb" form a style sheet reads, for example "#2e7d32" for an approved
    // text.
    status->setStyleSheet(QStringLiteral("color: %1;").arg(translationStatusColor(value.status).name()));
    line->addWidget(status, 0, Qt::AlignVCenter);
    // An approved text has nothing left to approve; a small space takes the button's place. Any
    // other status, even an unknown one, gets the button.
    if (value.status != u"approved") {
        auto* approve = new QPushButton(QStringLiteral("Valider"), row);
        approve->setObjectName(QStringLiteral("translation-approve-") + value.locale);
        TiskrelTheme::setVariant(approve, QStringLiteral("text"));
        // As low as the row's texts, so that every row keeps one height.
        approve->setStyleSheet(QStringLiteral("QPushButton { min-height: 26px; max-height: 26px; padding: 0px 10px; }"));
        approve->setEnabled(!isBusy());
        // Copies for the press: `item` and `value` refer into `_page`, which the next fetch
        // replaces.
        const TranslationItem copy = item;
        const QString locale = value.locale;
        // The shared key makes this press and the deletions exclude one another. If the answer
        // never comes, the page is read again to show what the server recorded.
        onPressRun(approve, this, [this, copy, locale](WriteHandle write) { return _approve(write, copy, locale); }, {.unknown = AfterUnknown::reloadStarted([this] { _reload(); }), .key = kRowWrite});
        line->addWidget(approve, 0, Qt::AlignVCenter);
    } else {
        line->addSpacing(12);
    }
    return row;
}

QWidget* TranslationSettingsPanel::_itemCard(const TranslationItem& item)
{
    auto* card = new TranslationCardFrame();
    card->setObjectName(QStringLiteral("translation-") + item.key);
    auto* column = new QVBoxLayout(card);
    // The bottom margin of 22 is 12 inside the box plus the 10 pixels that TranslationCardFrame
    // leaves unpainted below it.
    column->setContentsMargins(14, 12, 10, 22);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* key = translationPlainLabel(item.key, card);
    key->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 600));
    texts->addWidget(key);
    QLabel* source = translationTwoLines(item.sourceText, card);
    TiskrelTheme::setTextRole(source, QStringLiteral("secondary"));
    texts->addWidget(source);
    heading->addLayout(texts, 1);
    QToolButton* edit = translationIconButton(QStringLiteral("edit"), QStringLiteral("Modifier"), QStringLiteral("translation-edit"), card);
    edit->setEnabled(!isBusy());
    QToolButton* remove =
        translationIconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"), QStringLiteral("translation-delete"), card);
    remove->setEnabled(!isBusy());
    const TranslationItem copy = item;
    // Editing is launched without kRowWrite, so _openEditor() checks isBusy() itself. The handler
    // holds its own copy of the key for the same reason as the row's approval.
    connect(edit, &QToolButton::clicked, this, [this, copy] { launch(this, _openEditor(copy)); });
    onPressRun(remove, this, [this, copy](WriteHandle write) { return _delete(write, copy); }, {.unknown = AfterUnknown::reloadStarted([this] { _reload(); }), .key = kRowWrite});
    heading->addWidget(edit, 0, Qt::AlignTop);
    heading->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(heading);
    // One row per language, in the order of the list; a key without translations shows its heading
    // alone.
    for (const auto& [code, value] : item.translations)
        column->addWidget(_translationRow(item, value));
    return card;
}

// Empties the area and rebuilds it from `_pageState`, `_page` and `_pageError`. It has to run
// after any change to these or to the running state of a row write, since the widgets do not
// follow the data by themselves.
void TranslationSettingsPanel::_redrawPage()
{
    // takeAt() hands the layout item over, so it is deleted here.
    while (QLayoutItem* entry = _pageLayout->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            widget->hide();
            // Deleted later, not at once: a click on the pager leads through _goToPage() and
            // _fetch() to this loop, which removes the very button whose signal is still being
            // handled. Hiding it first takes it off the screen meanwhile.
            widget->deleteLater();
        }
        delete entry;
    }
    // Shown at once, not on the next round of the event loop.
    const auto place = [this](QWidget* widget) {
        _pageLayout->addWidget(widget);
        widget->show();
    };
    // Loading comes first, because a page from the previous fetch may still be stored and must not
    // be drawn as the current one.
    if (_pageState == PageState::loading) {
        place(settingsLoadingRow(_pageArea, "translation-loading"));
        return;
    }
    if (_pageState == PageState::failed) {
        // Retrying goes through _reload() and leaves the search text and filters in place.
        auto* error = new ErrorView(_pageError, [this] { _reload(); }, _pageArea);
        error->messageLabel()->setObjectName(QStringLiteral("translation-error"));
        error->retryButton()->setObjectName(QStringLiteral("translation-retry"));
        place(error);
        return;
    }
    if (_page->items.isEmpty()) {
        QLabel* empty = translationPlainLabel(QStringLiteral("Aucune clé ne correspond à ces filtres."), _pageArea);
        empty->setObjectName(QStringLiteral("translation-empty"));
        TiskrelTheme::setTextRole(empty, QStringLiteral("secondary"));
        place(empty);
        return;
    }
    for (const TranslationItem& item : _page->items)
        place(_itemCard(item));
    // A single page needs no pager; that is also the outcome when "meta" gives no readable page
    // numbers, as both then read 1.
    if (_page->lastPage > 1) {
        auto* pager = new QWidget(_pageArea);
        pager->setObjectName(QStringLiteral("translation-pager"));
        auto* line = new QHBoxLayout(pager);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addStretch(1);
        // The number the server reported, not the one asked for. The click handlers capture it by
        // value, so each leads to the neighbour of the page on screen.
        const int current = _page->currentPage;
        QToolButton* previous = translationIconButton(QStringLiteral("chevron_left"), QStringLiteral("Page précédente"),
                                                      QStringLiteral("translation-page-previous"), pager);
        previous->setEnabled(current >= 2);
        connect(previous, &QToolButton::clicked, this, [this, current] { _goToPage(current - 1); });
        line->addWidget(previous);
        auto* label = new QLabel(QStringLiteral("Page %1 sur %2").arg(current).arg(_page->lastPage), pager);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("translation-page-label"));
        line->addWidget(label);
        QToolButton* next = translationIconButton(QStringLiteral("chevron_right"), QStringLiteral("Page suivante"),
                                                  QStringLiteral("translation-page-next"), pager);
        // With the page before it, this keeps requests within range: on page 3 of 3 "next" is off,
        // and on page 1 "previous" is.
        next->setEnabled(current < _page->lastPage);
        connect(next, &QToolButton::clicked, this, [this, current] { _goToPage(current + 1); });
        line->addWidget(next);
        place(pager);
    }
}
