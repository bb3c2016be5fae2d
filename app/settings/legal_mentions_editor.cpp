/*
 * Edits six legal texts of the general settings and previews the foot of an invoice from them as
 * the user types. One table of mentions drives everything: its keys name the editors, the JSON
 * members read on load and the members written on save. A load fills the editors and the payment
 * terms, then a redraw picks the loading, failure or content view and rebuilds the preview. Each
 * edit goes through that same redraw, while saving sends the editors' current texts without
 * touching the preview.
 */
#include "settings/legal_mentions_editor.h"

#include "core/settings_kit/settings_editors.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

// The order here is the order of the editors on screen. A key is also a JSON member name, and
// _footer() looks up three of them by literal, so renaming one here alone would silently drop its
// text from the preview.
const QList<LegalMention>& LegalMentionsEditor::mentions()
{
    static const QList<LegalMention> table{
        {"common_legal_mentions", QStringLiteral("Mentions communes"), QStringLiteral("Tous les documents"), QStringLiteral("article")},
        {"vat_legal_mentions", QStringLiteral("Mentions TVA"), QStringLiteral("Autoliquidation, exonérations…"), QStringLiteral("percent")},
        {"invoice_legal_mentions", QStringLiteral("Mentions des factures"), QStringLiteral("Factures et avoirs"), QStringLiteral("receipt")},
        {"quote_legal_mentions", QStringLiteral("Mentions des devis"), QStringLiteral("Devis et propositions"),
         QStringLiteral("request_quote")},
        {"quote_footer_text", QStringLiteral("Pied de page des devis"), QStringLiteral("Bas de chaque page du devis"),
         QStringLiteral("short_text")},
        {"quote_disclaimer", QStringLiteral("Réserve en bas des devis"), QStringLiteral("Sous toutes réserves…"), QStringLiteral("gavel")},
    };
    return table;
}

LegalMentionsEditor::LegalMentionsEditor(BusinessSettingsService service, QWidget* parent)
    : SettingsLoadPanel(QStringLiteral("legal"), kSideBySideFrom, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("legal-mentions-editor"));
    auto* editors = new QWidget(content());
    auto* editorColumn = new QVBoxLayout(editors);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(12);
    for (const LegalMention& mention : mentions()) {
        // The hint line stands as the field's label, in the secondary colour.
        auto* field = new SettingsFieldEditor(SettingsField{QString::fromLatin1(mention.key), mention.hint, SettingsFieldType::multiline,
                                                            {}, QStringLiteral("Aucune mention")},
                                              SettingsFieldEditor::HintPlace::placeholder);
        field->setLineRange(3, 8);
        // _redraw() writes to _footerLabel, which is created further down, so no field may be
        // changed before the constructor has built the preview.
        connect(field, &SettingsFieldEditor::changed, this, [this] { _redraw(); });
        _fields.append(field);
        editorColumn->addWidget(new DetailSection(mention.title, mention.icon, field, DetailTone::primary));
    }
    auto* saveRow = new QHBoxLayout();
    saveRow->addStretch(1);
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"), editors);
    _saveButton->setObjectName(QStringLiteral("legal-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    // Saved in place: the press makes what it sent the fields' saved values.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = QStringLiteral("save"), .saves = this});
    saveRow->addWidget(_saveButton);
    editorColumn->addLayout(saveRow);
    editorColumn->addStretch(1);

    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("legal-footer-box"));
    // A QLabel is itself a QFrame, so the object name in the selector is what keeps this border
    // off the label inside the box.
    box->setStyleSheet(QStringLiteral("QFrame#legal-footer-box { background: #FFFFFF; border: 1px solid #DBE0EF; border-radius: 6px; }"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 12, 14, 12);
    _footerLabel = settingsPlainText({}, box, QStringLiteral("legal-footer"));
    _footerLabel->setStyleSheet(QStringLiteral("color: #4A4F5C; font-size: 11px; border: none;"));
    boxColumn->addWidget(_footerLabel);
    auto* preview = new QWidget(content());
    auto* previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->addWidget(new DetailSection(QStringLiteral("Bas de page d’une facture"), QStringLiteral("preview"), box,
                                               DetailTone::secondary));
    previewColumn->addStretch(1);

    // Stretch 3 to 2: of 1000 pixels to share side by side, the editors get about 600 and the
    // preview 400.
    columns()->addWidget(editors, 3);
    columns()->addWidget(preview, 2);
    _redraw();
}

// Linear search by key; an unknown key gives nullptr, which callers must check as _footer() does.
SettingsFieldEditor* LegalMentionsEditor::field(const QString& key) const
{
    for (SettingsFieldEditor* editor : _fields)
        if (editor->field().key == key)
            return editor;
    return nullptr;
}

QCoro::Task<void> LegalMentionsEditor::_load()
{
    _started = true;
    // The local copy lives in the coroutine's frame, so the request doesn't depend on the panel's
    // member while suspended.
    const GestionSettingsService service = _service;
    try {
        const Json answer = co_await guarded(this, service.generalSettings());
        // A reference into answer, like options below, so answer must stay alive until the last
        // read. An answer without an object here ends in the catch below as a load error, before
        // any editor is changed.
        const Json& data = json::at(answer, "data");
        if (!data.is_object())
            throw FormatException(QStringLiteral("Réponse des paramètres illisible."));
        for (SettingsFieldEditor* editor : _fields)
            editor->setText(settingsValueText(json::at(data, editor->field().key.toLatin1().constData())));
        const QString code = settingsValueText(json::at(data, "payment_terms_code"));
        const Json& options = json::at(answer, "payment_terms_options");
        // The answer holds a code and, separately, a table from codes to labels; the preview shows
        // the label. With no code there is nothing to look up and the label is cleared, so one
        // from an earlier load can't linger.
        _termsLabel = code.isEmpty() ? QString() : settingsValueText(json::at(options, code.toUtf8().constData()));
        _termsText = settingsValueText(json::at(data, "payment_terms"));
        // Comes after the editors are filled, so that the loaded texts are what later edits are
        // measured against.
        TiskrelLeaveGuard::markLoaded(this);
    } catch (const Cancelled&) {
        // Rethrown ahead of the general handler, so a cancelled load is not shown as a failure and
        // skips the member writes and redraw below.
        throw;
    } catch (const std::exception& failure) {
        _loadError = settingsError(failure);
    }
    _loading = false;
    _redraw();
}

// Joins the non-blank parts in a fixed order with an empty line between them. With "A" as common
// mention, no terms label, " B " as terms text and the rest blank, the result is "A", an empty
// line, then "B". The quote texts are left out because the preview is of an invoice.
QString LegalMentionsEditor::_footer() const
{
    auto text = [this](const char* key) {
        SettingsFieldEditor* editor = field(QString::fromLatin1(key));
        return editor ? editor->text() : QString();
    };
    QStringList lines;
    for (const QString& part : {text("common_legal_mentions"), _termsLabel, _termsText, text("vat_legal_mentions"),
                                text("invoice_legal_mentions")}) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.isEmpty() ? QStringLiteral("Aucune mention imprimée.") : lines.join(QStringLiteral("\n\n"));
}

// Every key is sent each time, edited or not. A blank text goes as null, so "  " clears the
// mention, while " abc " is sent as "abc".
Json LegalMentionsEditor::_body() const
{
    Json body = Json::object();
    for (SettingsFieldEditor* editor : _fields) {
        const QString trimmed = editor->text().trimmed();
        body[json::str(editor->field().key)] = trimmed.isEmpty() ? Json() : Json(json::str(trimmed));
    }
    return body;
}

QCoro::Task<void> LegalMentionsEditor::_save(WriteHandle write)
{
    const TiskrelLeaveGuard::Writing writing(this);
    // Taken before the first suspension: what is typed while the request runs is not part of this
    // save.
    const Json body = _body();
    const GestionSettingsService service = _service;
    QCoro::Task<Json> put = service.saveGeneralSettings(write, body);
    // A failed request throws out of here to the press that started the save, so the success
    // message is never reached.
    co_await guarded(this, std::move(put));
    showSnackBar(this, QStringLiteral("Mentions enregistrées."));
}

// The key must match the one given to onPressRun() in the constructor, or a running save would go
// unnoticed.
bool LegalMentionsEditor::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

// Loading wins over an error, and an error over the content, so the preview text is only rebuilt
// when it is about to be shown.
void LegalMentionsEditor::_redraw()
{
    if (_loading) {
        showLoading();
        return;
    }
    if (_loadError) {
        showFailure(*_loadError);
        return;
    }
    _footerLabel->setText(_footer());
    showContent();
}
