/*
 * Lets the user choose how company documents are printed and shows the result as a PDF before
 * saving. Loading fills the members and takes a baseline. A change of template, colour, font or
 * logo then follows one path that updates the members, rebuilds the settings column from them and
 * restarts a delay timer. Preview requests are numbered, and an answer is drawn only if no later
 * request has started. Saving sends the same fields as the preview, without the document type, and
 * moves the baseline that tells unsaved changes.
 */
#include "settings/documents_designer.h"

#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/pdf_viewer_page.h"
#include "settings/settings_color_picker.h"
#include "settings/settings_company.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>

namespace {

// A round swatch of a colour.
class DesignerSwatch : public QWidget {
public:
    DesignerSwatch(QColor colour, QWidget* parent) : QWidget(parent), _colour(std::move(colour)) { setFixedSize(32, 32); }
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xFFDBE0EF), 1));
        painter.setBrush(_colour);
        // The 32 by 32 square is inset by one pixel on each side, so the antialiased outline of
        // the 30 by 30 circle is not clipped at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor _colour;
};

// The embedded viewer of one PDF document; it keeps the bytes it shows.
class DesignerPdfView : public QWidget {
public:
    DesignerPdfView(const QByteArray& bytes, QWidget* parent) : QWidget(parent), _pane(makePdfPane(this))
    {
        setObjectName(QStringLiteral("documents-preview-pdf"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // Without a pane the view still stands in the preview stack, with a message in place of
        // the PDF.
        if (_pane) {
            _pane->load(bytes);
            column->addWidget(_pane->widget());
        } else {
            column->addWidget(plainLabel(pdfPreviewMissingMessage(), this));
        }
    }

private:
    // As a member it is destroyed before the QWidget base deletes the child widgets, so the pane
    // goes first and whatever is left in the column after it.
    std::unique_ptr<PdfPane> _pane;
};

} // namespace

// Builds the parts that last as long as the panel: the timer, the type switch and the preview
// stack. The settings column is not among them; _redraw puts a new one into _settingsHost each
// time.
DocumentsDesigner::DocumentsDesigner(BusinessSettingsService service, QWidget* parent)
    : SettingsLoadPanel(QStringLiteral("documents"), kSideBySideFrom, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("documents-designer"));
    // A child: it goes with the panel, so no preview starts after it.
    _previewTimer = new QTimer(this);
    // Single shot, and started again by each change, so a burst of changes ends in one preview.
    _previewTimer->setSingleShot(true);
    // The number is taken when the timer fires, not when it is started. A request already under
    // way therefore stays the newest, and may still be drawn, during the delay.
    connect(_previewTimer, &QTimer::timeout, this, [this] {
        launch(this, _runPreview(++_previewGeneration));
    });

    auto* settingsHost = new QWidget(content());
    _settingsHost = new QVBoxLayout(settingsHost);
    _settingsHost->setContentsMargins(0, 0, 0, 0);

    _typeSwitch = new QWidget();
    auto* types = new QHBoxLayout(_typeSwitch);
    types->setContentsMargins(0, 0, 0, 0);
    types->setSpacing(4);
    // The first string of each pair is sent as "document_type" and also ends the segment's object
    // name, which _redraw compares to find the segment to check. The second is only the label.
    for (const auto& [type, label] : QList<QPair<QString, QString>>{{QStringLiteral("invoice"), QStringLiteral("Facture")},
                                                                   {QStringLiteral("quote"), QStringLiteral("Devis")},
                                                                   {QStringLiteral("delivery_note"), QStringLiteral("BL")}}) {
        auto* segment = new QPushButton(label, _typeSwitch);
        segment->setObjectName(QStringLiteral("documents-type-") + type);
        // A click toggles a checkable button by itself, so pressing the current type would uncheck
        // it; the _redraw in _setDocumentType sets the checked states again from _documentType.
        segment->setCheckable(true);
        TiskrelTheme::setVariant(segment, QStringLiteral("tab"));
        // The click comes long after the list walked here is gone, so the handler holds its own
        // copy of the key.
        const QString chosen = type;
        connect(segment, &QPushButton::clicked, this, [this, chosen] { _setDocumentType(chosen); });
        types->addWidget(segment);
    }
    auto* previewBody = new QWidget();
    previewBody->setFixedHeight(kPreviewHeight);
    _previewStack = new QStackedLayout(previewBody);
    // The progress page must be added first: _redrawPreview reaches it as index 0, and a stacked
    // layout shows its first page until told otherwise.
    _previewStack->addWidget(settingsProgressHolder(QStringLiteral("documents-preview-loading"), previewBody));
    _previewErrorLabel = settingsPlainText({}, previewBody, QStringLiteral("documents-preview-error"));
    _previewErrorLabel->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(_previewErrorLabel, QStringLiteral("error"));
    _previewStack->addWidget(_previewErrorLabel);
    auto* preview = new DetailSection(QStringLiteral("Aperçu"), QStringLiteral("preview"), previewBody, DetailTone::secondary, _typeSwitch);

    columns()->addWidget(settingsHost, 2);
    columns()->addWidget(preview, 3);
    // _loading is still true here, so this shows the loading state and builds no settings column
    // yet.
    _redraw();
    // The template, colours and logo are chosen, not typed.
    TiskrelLeaveGuard::trackState(this, [this] { return _stored && std::make_pair(_fields(), _newLogo.has_value()) != *_stored; });
}

// "#1F3A5F" becomes 0x1F3A5F and gets full alpha. "#801F3A5F" gives the same colour, as the mask
// drops the two leading digits. An empty text, or one too long for 64 bits, fails the conversion
// and gives black.
QColor DocumentsDesigner::_parse(const QString& text)
{
    QString digits = text;
    // One "#" is dropped wherever it stands; a second one stays in the text, makes the conversion
    // fail and so gives black.
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    return QColor::fromRgb(QRgb(0xFF000000u | (ok ? quint32(value & 0xFFFFFFu) : 0u)));
}

// Shared by the preview, the save and the unsaved-changes check, so a field added here reaches all
// three. The bytes of a new logo are not included; callers pass or compare them separately.
SettingsTextFields DocumentsDesigner::_fields() const
{
    SettingsTextFields fields{{QStringLiteral("template"), _template},
                              {QStringLiteral("primary"), _primary},
                              {QStringLiteral("secondary"), _secondary},
                              {QStringLiteral("font"), _font}};
    // The field is present only while a removal is pending, which is also what makes the removal
    // count as an unsaved change.
    if (_removeMark)
        fields.append({QStringLiteral("remove_logo"), QStringLiteral("1")});
    return fields;
}

QCoro::Task<void> DocumentsDesigner::_load()
{
    _started = true;
    const GestionSettingsService service = _service;
    try {
        const Json answer = co_await guarded(this, service.documentsSettings());
        const Json& data = json::at(answer, "data");
        const Json& templates = json::at(data, "templates");
        const Json& fonts = json::at(data, "fonts");
        // Checked before the members are assigned, so an answer of the wrong shape leaves the
        // earlier templates, fonts and profiles as they were. The exception is caught below and
        // shown as the load error.
        if (!data.is_object() || !templates.is_object() || !fonts.is_object())
            throw FormatException(QStringLiteral("Réponse de la présentation illisible."));
        const Json& profiles = json::at(data, "profiles");
        _templates = templates;
        _fonts = fonts;
        // Missing profiles are no failure: with an empty object, _applyTemplate keeps the current
        // colours and takes the first font.
        _profiles = profiles.is_object() ? profiles : Json::object();
        // Only a JSON true counts as a stored logo; null or another type reads as none.
        _hasLogo = json::at(data, "has_logo") == Json(true);
        QString chosen = settingsValueText(json::at(data, "template"));
        // With no template stored, the first key of the templates stands in. An empty list leaves
        // nothing to choose from and fails the load.
        if (json::at(data, "template").is_null()) {
            if (templates.empty())
                throw FormatException(QStringLiteral("Aucun modèle de document."));
            chosen = json::qstr(templates.begin().key());
        }
        // Called directly and not through _change, since _loading is still true and the redraw and
        // the preview come once at the end.
        _applyTemplate(chosen);
    } catch (const Cancelled&) {
        // Passed on as it is, so a cancelled load neither records an error nor redraws.
        throw;
    } catch (const std::exception& failure) {
        _loadError = settingsError(failure);
        _loading = false;
        _redraw();
        co_return;
    }
    _loading = false;
    // Taken after _applyTemplate, so values filled in from the profile do not count as changes
    // made by the user.
    _stored = std::make_pair(_fields(), _newLogo.has_value());
    _redraw();
    _refreshPreview(true);
}

// Colours and font fall back differently. If the profile holds only a primary colour, that one is
// replaced, the secondary colour stays as it was under the previous template, and the font becomes
// the first of the list. Nothing is redrawn here; that is left to the caller.
void DocumentsDesigner::_applyTemplate(const QString& key)
{
    _template = key;
    const Json& found = json::at(_profiles, key.toUtf8().constData());
    const Json profile = found.is_object() ? found : Json::object();
    if (!json::at(profile, "primary").is_null())
        _primary = settingsValueText(json::at(profile, "primary"));
    if (!json::at(profile, "secondary").is_null())
        _secondary = settingsValueText(json::at(profile, "secondary"));
    // The current font is not kept: a profile without one goes to the first font key, or to an
    // empty key when there are no fonts.
    if (!json::at(profile, "font").is_null())
        _font = settingsValueText(json::at(profile, "font"));
    else
        _font = _fonts.empty() ? QString() : json::qstr(_fonts.begin().key());
}

// The update runs before this returns, so callers may capture their locals by reference. It must
// come before _redraw, which rebuilds the column from the members, and before the preview, which
// reads them when it runs.
void DocumentsDesigner::_change(const std::function<void()>& update)
{
    update();
    _redraw();
    _refreshPreview();
}

// Stopping first means an immediate preview also cancels one that was waiting. Otherwise the delay
// starts over: with 600 ms, changes at 0 and 400 ms give a single preview at 1000 ms.
void DocumentsDesigner::_refreshPreview(bool immediate)
{
    _previewTimer->stop();
    if (!immediate) {
        _previewTimer->start(kDocumentPreviewDelay.value());
        return;
    }
    launch(this, _runPreview(++_previewGeneration));
}

// True only during the delay. Once the request is under way, isPreviewPending tells of it instead.
bool DocumentsDesigner::isPreviewScheduled() const { return _previewTimer->isActive(); }

// The type only selects what the preview prints. It is not in _fields, so switching it leaves
// nothing to save, and as a single click it needs no delay.
void DocumentsDesigner::_setDocumentType(const QString& type)
{
    _documentType = type;
    _redraw();
    _refreshPreview(true);
}

// Runs one preview request under the number it was given. Several can overlap, so after the await
// it may touch the displayed state only if its number is still the newest.
QCoro::Task<void> DocumentsDesigner::_runPreview(quint64 generation)
{
    _previewPending = true;
    _previewError.reset();
    _redrawPreview();
    // Fields, logo and name are copied before the await, so changes made while the request runs do
    // not alter it; they start a later request.
    SettingsTextFields fields = _fields();
    fields.append({QStringLiteral("document_type"), _documentType});
    const GestionSettingsService service = _service;
    const std::optional<QByteArray> logo = _newLogo;
    const QString logoName = _newLogoName;
    std::optional<QByteArray> bytes;
    QString failure;
    try {
        // The preview is posted as the typing settles, not by a control; the
        // server records nothing, so an answer that never came leaves
        // nothing to read back and the next change asks again.
        const BackgroundWrite job("aperçu du modèle de document, qui n’enregistre rien");
        bytes = co_await guarded(this, service.documentsPreview(job.handle(), fields, logo, logoName));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    ++_previewsAnswered;
    // Only the preview started last is shown.
    if (generation != _previewGeneration)
        co_return;
    // Only the newest request gets here. If number 3 answers after number 4 has started, it
    // returned above and left the flag set, because 4 is still awaited.
    _previewPending = false;
    if (bytes) {
        _previewBytes = std::move(*bytes);
        if (_pdf)
            _pdf->deleteLater();
        // The old view is only scheduled for deletion, so both sit in the stack for a moment. _pdf
        // already points to the new one, which is what _redrawPreview shows.
        _pdf = new DesignerPdfView(_previewBytes, _previewStack->parentWidget());
        _previewStack->addWidget(_pdf);
    } else {
        // The previous PDF and its bytes are kept; _redrawPreview puts the error before them.
        _previewError = failure;
    }
    _redrawPreview();
}

QCoro::Task<void> DocumentsDesigner::_save(WriteHandle write)
{
    // Lives in the coroutine frame, so it covers the whole write and ends on each way out,
    // exceptions included.
    const TiskrelLeaveGuard::Writing writing(this);
    const SettingsTextFields fields = _fields();
    const std::optional<QByteArray> logo = _newLogo;
    const QString logoName = _newLogoName;
    const GestionSettingsService service = _service;
    try {
        co_await guarded(this, service.saveDocumentsSettings(write, fields, logo, logoName));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Returns before the state below moves: the choices stay on screen and still count as
        // unsaved, so the user can press again.
        tellFailure(this, std::current_exception());
        co_return;
    }
    // A new logo means one is stored; otherwise the earlier one remains unless its removal was
    // sent. This reads _removeMark, so it must come before the mark is cleared.
    _hasLogo = logo.has_value() || (_hasLogo && !_removeMark);
    _newLogo.reset();
    _removeMark = false;
    // The local profile is brought up to date as well, so going to another template and back gives
    // the values just saved without a new load.
    Json profile = Json::object();
    profile["primary"] = json::str(_primary);
    profile["secondary"] = json::str(_secondary);
    profile["font"] = json::str(_font);
    _profiles[json::str(_template)] = profile;
    // Taken once the logo and the removal mark are cleared, so the baseline holds no "remove_logo"
    // field and no new logo.
    _stored = std::make_pair(_fields(), false);
    showSnackBar(this, QStringLiteral("Présentation enregistrée."));
    _redraw();
}

// No flag is kept here. The press is looked up by the key "save", which must stay the same as the
// one given to onPressRun in _settingsColumn.
bool DocumentsDesigner::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

void DocumentsDesigner::_takeLogo(QByteArray bytes, QString name)
{
    _change([this, &bytes, &name] {
        _newLogo = std::move(bytes);
        // The multipart body sends the base name of this path only.
        _newLogoName = std::move(name);
        // A new image replaces the stored one, so a removal asked for earlier no longer applies.
        _removeMark = false;
    });
}

QCoro::Task<void> DocumentsDesigner::_pickLogo()
{
    // Made before the await: g++ 12 mishandles a braced list inside one.
    const QStringList filters{QStringLiteral("Images (*.png *.jpg *.jpeg)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Choisir une image"), filters);
    const std::optional<QString> path = co_await guarded(this, std::move(asked));
    // A closed dialog or an empty path leaves the current logo and any pending removal untouched.
    if (!path || path->isEmpty())
        co_return;
    // The company logo's limit, texts and making, on the kit's picture workers.
    const SettingsLogoFile read = co_await guarded(this, importSettingsLogo(*path));
    // A refused file is explained to the user, and the logo chosen before it stays.
    if (!read.picture) {
        showSnackBar(this, read.refusal);
        co_return;
    }
    _takeLogo(read.picture->bytes, read.picture->fileName);
}

// Undoes an unsaved image and marks the stored one for removal if there is one. With no stored
// logo the mark stays false, so picking an image and removing it again leaves nothing to save.
void DocumentsDesigner::_removeLogo()
{
    _change([this] {
        _newLogo.reset();
        _removeMark = _hasLogo;
    });
}

QCoro::Task<void> DocumentsDesigner::_pickColor(bool primary)
{
    const QColor current = _parse(primary ? _primary : _secondary);
    QCoro::Task<std::optional<QColor>> asked = showSettingsColorDialog(
        this, primary ? QStringLiteral("Couleur principale") : QStringLiteral("Couleur secondaire"), current, true);
    const std::optional<QColor> picked = co_await guarded(this, std::move(asked));
    if (!picked)
        co_return;
    const QString text = settings_colors::_hexFromColor(*picked);
    // The conditional yields the member itself, not a copy, so the assignment lands in _primary or
    // _secondary.
    _change([this, primary, &text] { (primary ? _primary : _secondary) = text; });
}

// An empty key keeps the current font, though the redraw and the delayed preview still follow.
void DocumentsDesigner::_chooseFont(const QString& key)
{
    _change([this, &key] {
        if (!key.isEmpty())
            _font = key;
    });
}

// Builds the whole column from the members and returns it without a parent; _redraw puts it in the
// layout, which takes it over. What the user picks must go into the members, or the next redraw
// loses it.
QWidget* DocumentsDesigner::_settingsColumn()
{
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* chips = new QWidget();
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const auto& [key, entry] : _templates.items()) {
        const QString templateKey = json::qstr(key);
        auto* chip = new TiskrelChoiceChip(settingsValueText(json::at(entry, "name")), chips);
        chip->setObjectName(QStringLiteral("documents-template-") + templateKey);
        chip->setSelected(templateKey == _template);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, templateKey] { _change([this, templateKey] { _applyTemplate(templateKey); }); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    layout->addWidget(new DetailSection(QStringLiteral("Modèle"), QStringLiteral("dashboard"), chips, DetailTone::primary));

    auto* colours = new QWidget();
    auto* colourColumn = new QVBoxLayout(colours);
    colourColumn->setContentsMargins(0, 0, 0, 0);
    colourColumn->setSpacing(8);
    for (const bool primary : {true, false}) {
        auto* row = new QPushButton();
        row->setObjectName(primary ? QStringLiteral("documents-primary") : QStringLiteral("documents-secondary"));
        row->setFlat(true);
        // A button sizes itself by its own text and icon, not by a layout placed inside it, so the
        // height is set here. The selector with the object name keeps the rule off the widgets
        // inside the row.
        row->setStyleSheet(QStringLiteral("QPushButton#%1 { min-height: 56px; padding: 0px 8px; text-align: left; }").arg(row->objectName()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        const QString text = primary ? _primary : _secondary;
        // The swatch shows the parsed colour and the label beside it the raw text, so a text that
        // is not hexadecimal appears next to a black circle.
        line->addWidget(new DesignerSwatch(_parse(text), row));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(settingsPlainText(primary ? QStringLiteral("Couleur principale") : QStringLiteral("Couleur secondaire"), row));
        auto* value = settingsPlainText(text, row, QStringLiteral("documents-colour-text"));
        TiskrelTheme::setTextRole(value, QStringLiteral("secondary"));
        texts->addWidget(value);
        line->addLayout(texts, 1);
        auto* edit = new TiskrelIconLabel(QStringLiteral("edit"), 18);
        line->addWidget(edit);
        connect(row, &QPushButton::clicked, this, [this, primary] { launch(this, _pickColor(primary)); });
        colourColumn->addWidget(row);
    }
    auto* fontLabel = settingsPlainText(QStringLiteral("Police"), colours);
    TiskrelTheme::setTextRole(fontLabel, QStringLiteral("secondary"));
    colourColumn->addWidget(fontLabel);
    auto* font = new QComboBox(colours);
    font->setObjectName(QStringLiteral("documents-font"));
    for (const auto& [key, entry] : _fonts.items())
        font->addItem(settingsValueText(json::at(entry, "name")), json::qstr(key));
    // A font key that is not in the list gives -1, which leaves the box without a selection.
    font->setCurrentIndex(font->findData(_font));
    // "activated" is sent for a choice by the user and not for setCurrentIndex, so rebuilding the
    // box never starts another change.
    connect(font, &QComboBox::activated, this, [this, font](int index) { _chooseFont(font->itemData(index).toString()); });
    colourColumn->addWidget(font);
    layout->addWidget(new DetailSection(QStringLiteral("Couleurs et police"), QStringLiteral("palette"), colours, DetailTone::secondary));

    auto* logo = new QWidget();
    auto* logoColumn = new QVBoxLayout(logo);
    logoColumn->setContentsMargins(0, 0, 0, 0);
    logoColumn->setSpacing(8);
    const bool storedShown = _hasLogo && !_removeMark;
    if (_newLogo) {
        auto* picture = new QLabel(logo);
        picture->setObjectName(QStringLiteral("documents-logo-state"));
        QPixmap pixmap;
        // Bytes that do not decode leave the label blank at its fixed height. Otherwise the width
        // follows the height: a 200 by 100 image is drawn at 96 by 48.
        pixmap.loadFromData(*_newLogo);
        if (!pixmap.isNull())
            picture->setPixmap(pixmap.scaledToHeight(48, Qt::SmoothTransformation));
        picture->setFixedHeight(48);
        logoColumn->addWidget(picture);
    } else {
        logoColumn->addWidget(settingsPlainText(storedShown ? QStringLiteral("Logo enregistré") : QStringLiteral("Aucun logo"), logo,
                                            QStringLiteral("documents-logo-state")));
    }
    auto* logoButtons = new QHBoxLayout();
    auto* pick = new QPushButton(QStringLiteral("Choisir une image"), logo);
    pick->setObjectName(QStringLiteral("documents-logo-pick"));
    connect(pick, &QPushButton::clicked, this, [this] { launch(this, _pickLogo()); });
    logoButtons->addWidget(pick);
    // Offered only when there is something to remove: an unsaved image, or a stored logo not yet
    // marked.
    if (_newLogo || storedShown) {
        auto* remove = new QPushButton(QStringLiteral("Retirer"), logo);
        remove->setObjectName(QStringLiteral("documents-logo-remove"));
        TiskrelTheme::setVariant(remove, QStringLiteral("text"));
        connect(remove, &QPushButton::clicked, this, [this] { _removeLogo(); });
        logoButtons->addWidget(remove);
    }
    logoButtons->addStretch(1);
    logoColumn->addLayout(logoButtons);
    layout->addWidget(new DetailSection(QStringLiteral("Logo"), QStringLiteral("image"), logo, DetailTone::accent));

    auto* saveRow = new QHBoxLayout();
    saveRow->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("Enregistrer"), column);
    save->setObjectName(QStringLiteral("documents-save"));
    TiskrelTheme::setVariant(save, QStringLiteral("filled"));
    // The run is tied to the panel and a key, not to this button, which the next redraw replaces.
    // If the outcome of the write is unknown, the settings are loaded again.
    onPressRun(save, this, [this](WriteHandle write) { return _save(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = QStringLiteral("save")});
    saveRow->addWidget(save);
    layout->addLayout(saveRow);
    layout->addStretch(1);
    return column;
}

// Loading comes before an error and an error before the content. The settings column is replaced
// only when content is shown.
void DocumentsDesigner::_redraw()
{
    if (_loading) {
        showLoading();
        return;
    }
    if (_loadError) {
        showFailure(*_loadError);
        return;
    }
    // The redraw often starts from a signal of a widget inside this column, so deleting it at once
    // would destroy the sender while it is still emitting. Detaching takes it out of the layout
    // now, and deletion waits for the event loop.
    if (_settings) {
        _settings->hide();
        _settings->setParent(nullptr);
        _settings->deleteLater();
    }
    _settings = _settingsColumn();
    _settingsHost->addWidget(_settings);
    for (QPushButton* segment : _typeSwitch->findChildren<QPushButton*>())
        segment->setChecked(segment->objectName() == QStringLiteral("documents-type-") + _documentType);
    showContent();
    _redrawPreview();
}

// A running request hides both an earlier error and an earlier PDF, and an error hides the PDF.
// When none of the three applies the page stays as it is, which at first is the progress page.
void DocumentsDesigner::_redrawPreview()
{
    if (_previewPending) {
        _previewStack->setCurrentIndex(0);
    } else if (_previewError) {
        _previewErrorLabel->setText(*_previewError);
        _previewStack->setCurrentWidget(_previewErrorLabel);
    } else if (_pdf) {
        _previewStack->setCurrentWidget(_pdf);
    }
}
