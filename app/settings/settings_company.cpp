/*
 * Shows the active company with its logo, offers a switch to another one, and edits its details in
 * a dialog. The section holds no truth of its own: setData fills it, while switching and editing
 * go out through callbacks. The editor keeps the pending logo change beside its text fields, and
 * one redraw method derives the picture and the enabled state of the controls from that and from
 * the running save. Saving collects everything into one JSON body and hands it to the caller's
 * function; the dialog then tells its opener whether a save took place. Logo downloads are
 * numbered, so a late answer cannot replace a newer picture.
 */
#include "settings/settings_company.h"

#include "core/http/photo_fetch.h"
#include "core/platform/platform_channels.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_rows.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A null value becomes an empty text here, so its input starts blank.
QString settingsCompanyValue(const Json& company, const char* key)
{
    const Json& value = json::at(company, key);
    return value.is_null() ? QString() : json::textOf(value);
}

// Plain text format keeps Qt from reading markup in the text; key becomes the object name.
QLabel* settingsCompanyText(const QString& text, QWidget* parent, const char* key)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(key));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The height is fixed and also serves as the minimum width, so the box is at least square and may
// grow sideways.
SettingsLogoBox::SettingsLogoBox(int height, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-logo"));
    setFixedHeight(height);
    setMinimumWidth(height);
}

void SettingsLogoBox::showIcon()
{
    // The new number makes any download still under way outdated: _fetch compares its own number
    // with this one before it touches the picture.
    ++_request;
    _picture = {};
    update();
}

void SettingsLogoBox::showBytes(const QByteArray& bytes)
{
    ++_request;
    // Bytes that do not decode give a null picture, and paintEvent then draws the icon.
    _picture = QPixmap::fromImage(QImage::fromData(bytes));
    update();
}

// showIcon comes first, both to clear the old logo and to take a new number, which the download
// then carries. If one address gets number 4 and the next number 5, the answer for 4 is dropped
// whenever it arrives. A blank address leaves the icon and fetches nothing.
void SettingsLogoBox::showAddress(const QString& address)
{
    showIcon();
    if (!address.trimmed().isEmpty())
        launch(this, _fetch(address.trimmed(), _request));
}

// The address is taken by value because the coroutine still needs it after the caller has
// returned.
QCoro::Task<void> SettingsLogoBox::_fetch(QString address, quint64 request)
{
    QByteArray bytes;
    try {
        bytes = co_await guarded(this, fetchPhoto(QUrl(address), kMaxFetchedBytes));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return; // the icon stays
    }
    // Checked after the wait, since another address, picked bytes or the icon may have been asked
    // for meanwhile.
    if (request != _request)
        co_return;
    _picture = QPixmap::fromImage(QImage::fromData(bytes));
    update();
}

void SettingsLogoBox::paintEvent(QPaintEvent*)
{
    // The box is painted white whatever the theme, so its icon takes the light palette's colour.
    const TiskrelColors light = TiskrelColors::light();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 14, 14);
    painter.fillPath(path, Qt::white);
    painter.setPen(QPen(QColor::fromRgba(SettingsSurface::kBorder), 1));
    painter.drawPath(path);
    if (_picture.isNull()) {
        // Half the shorter side: a box of 64 by 64 gets an icon of 32.
        const int size = std::min(height(), width()) / 2;
        painter.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0),
                           materialPixmap(QStringLiteral("apartment"), size, light.primary, devicePixelRatioF()));
        return;
    }
    const QRectF inner = box.adjusted(8, 8, -8, -8);
    // Fits the picture inside a margin of 8 and keeps its proportions, enlarging small ones too.
    // In a box of 64 the inner square is 47, so a picture of 200 by 100 is drawn 47 by 23.5,
    // centred.
    const QSizeF scaled = QSizeF(_picture.size()).scaled(inner.size(), Qt::KeepAspectRatio);
    const QRectF target(inner.center().x() - scaled.width() / 2, inner.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    painter.setClipPath(path);
    painter.drawPixmap(target, _picture, QRectF(_picture.rect()));
}

SettingsCompanySection::SettingsCompanySection(std::function<void(QString)> onSelectCompany, std::function<void(Json)> onEdit,
                                               QWidget* parent)
    : QWidget(parent), _onSelectCompany(std::move(onSelectCompany)), _onEdit(std::move(onEdit))
{
    setObjectName(QStringLiteral("settings-company-section"));

    _selectBox = new QWidget();
    auto* selectColumn = new QVBoxLayout(_selectBox);
    selectColumn->setContentsMargins(0, 0, 0, 0);
    _select = new QComboBox();
    _select->setObjectName(QStringLiteral("settings-company-select"));
    _select->setAccessibleName(QStringLiteral("Société active"));
    selectColumn->addWidget(tiskrelInputDecoration(_select, {.label = QStringLiteral("Société active")}));
    // A choice here is a move to another company, not work to keep.
    TiskrelLeaveGuard::optOut(_selectBox);
    // activated is sent for the user's choices and not for setCurrentIndex, so putting the active
    // company back inside the handler does not call it again.
    connect(_select, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString slug = _select->itemData(index).toString();
        const QString current = json::text(_company, "slug");
        if (slug.isEmpty()) {
            // Nothing to switch to: the active company stays shown.
            _select->setCurrentIndex(_select->findData(current));
            return;
        }
        // The active company stays shown until the switch is made (it
        // may be refused, or asked about first).
        _select->setCurrentIndex(_select->findData(current));
        // Choosing the company already active asks for nothing. After a real switch, the new name
        // appears when setData brings the new company.
        if (slug != current && _onSelectCompany)
            _onSelectCompany(slug);
    });

    auto* identity = new QWidget();
    auto* line = new QHBoxLayout(identity);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    _logo = new SettingsLogoBox(64);
    _logo->setFixedWidth(64);
    line->addWidget(_logo, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(settingsTitleLabel(QStringLiteral("Identité et logo de l’entreprise")));
    QLabel* note = settingsCompanyText(QStringLiteral("Le même logo que dans les autres applications de la société."), identity,
                                       "settings-company-note");
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    texts->addWidget(note);
    line->addLayout(texts, 1);
    _edit = new QPushButton(QStringLiteral("Modifier"));
    _edit->setObjectName(QStringLiteral("settings-company-edit"));
    TiskrelTheme::setVariant(_edit, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_edit, QStringLiteral("edit"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The editor gets the company as last given to setData.
    connect(_edit, &QPushButton::clicked, this, [this] {
        if (_onEdit)
            _onEdit(_company);
    });
    line->addWidget(_edit, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SettingsSurface(new SettingsDetailCard({_selectBox, identity})));
}

// Can be called again at any time; it replaces the whole list and the state of the button.
void SettingsCompanySection::setData(const Json& company, const QList<Json>& companies, bool canManage, bool busy)
{
    _company = company;
    _companies = companies;
    {
        // Keeps the box's own change signals quiet while clear() and addItem() move its current
        // entry; they would otherwise report choices nobody made.
        const QSignalBlocker blocker(_select);
        _select->clear();
        for (const Json& entry : companies) {
            const QString slug = json::text(entry, "slug");
            const QString name = json::text(entry, "nom");
            // The slug stands in for a missing name and is always the entry's data, which is what
            // the switch and findData rely on.
            _select->addItem(name.isEmpty() ? slug : name, slug);
        }
        // If the active company is not in the list, findData gives -1 and the box shows no
        // selection.
        _select->setCurrentIndex(_select->findData(json::text(company, "slug")));
    }
    // With one company or none there is nothing to choose, so the whole selector is hidden.
    _selectBox->setVisible(companies.size() > 1);
    _edit->setEnabled(canManage && !busy);
    const QString logo = json::text(company, "logo_url").trimmed();
    // The same address is not fetched again, so repeated calls with unchanged data neither blank
    // the logo nor start a download. An empty address always goes through and brings the icon
    // back.
    if (logo != _shownLogo || logo.isEmpty()) {
        _shownLogo = logo;
        _logo->showAddress(logo);
    }
}

// The order matters: the constructor creates one input for each entry, and _body pairs inputs and
// keys by index. Each key is also the end of its input's object name, by which field() finds it.
const QList<std::pair<const char*, QString>>& SettingsCompanyEditor::fields()
{
    static const QList<std::pair<const char*, QString>> list{
        {"nom", QStringLiteral("Nom")},
        {"numero_tva", QStringLiteral("N° entreprise / TVA")},
        {"email", QStringLiteral("E-mail")},
        {"telephone", QStringLiteral("Téléphone")},
        {"adresse", QStringLiteral("Adresse")},
        {"code_postal", QStringLiteral("Code postal")},
        {"ville", QStringLiteral("Ville")},
        {"pays", QStringLiteral("Pays (BE, FR...)")},
    };
    return list;
}

// Of the company itself the editor keeps just the logo address; the other values live on in the
// inputs.
SettingsCompanyEditor::SettingsCompanyEditor(const Json& company, SettingsCompanySave save, QWidget* parent)
    : QWidget(parent), _save(std::move(save)), _currentLogo(json::text(company, "logo_url").trimmed())
{
    setObjectName(QStringLiteral("settings-company-editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(12);

    _logo = new SettingsLogoBox(92);
    _logo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(_logo);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    _choose = new QPushButton(QStringLiteral("Choisir un logo"));
    _choose->setObjectName(QStringLiteral("settings-company-logo-choose"));
    TiskrelTheme::setVariant(_choose, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_choose, QStringLiteral("upload"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_choose, &QPushButton::clicked, this, [this] { launch(this, _chooseLogo()); });
    buttons->addWidget(_choose);
    _remove = new QPushButton(QStringLiteral("Retirer"));
    _remove->setObjectName(QStringLiteral("settings-company-logo-remove"));
    TiskrelTheme::setVariant(_remove, QStringLiteral("text"));
    tiskrelSetButtonIcon(_remove, QStringLiteral("delete_outline"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_remove, &QPushButton::clicked, this, &SettingsCompanyEditor::_removeLogo);
    buttons->addWidget(_remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    QLabel* hint = settingsCompanyText(QStringLiteral("PNG, JPEG ou WebP · maximum 2 Mo"), this, "settings-company-logo-hint");
    TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
    column->addWidget(hint);

    for (const auto& [key, label] : fields()) {
        // Inputs are appended in the order of fields(), as _body expects.
        auto* edit = new QLineEdit(settingsCompanyValue(company, key));
        edit->setObjectName(QStringLiteral("settings-company-field-") + QString::fromLatin1(key));
        edit->setAccessibleName(label);
        column->addWidget(tiskrelInputDecoration(edit, {.label = label}));
        _fields.append(edit);
    }

    // Cancel and save are not put in this layout: showSettingsCompanyDialog passes the editor's
    // actions to the dialog frame.
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("settings-company-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _ok = new QPushButton(QStringLiteral("Enregistrer"));
    _ok->setObjectName(QStringLiteral("settings-company-save"));
    TiskrelTheme::setVariant(_ok, QStringLiteral("filled"));
    connect(_ok, &QPushButton::clicked, this, [this] {
        // A press while a save is running starts no second one. The body is built at the press, so
        // the save sends the values as they stood then.
        if (!isBusy())
            launch(this, _saveThenClose(_body()));
    });
    // Comes last because it uses the logo, the inputs and all four buttons, which must exist by
    // now.
    _redraw();
}

// Gives null for a key that is not in fields().
QLineEdit* SettingsCompanyEditor::field(const QString& key) const
{
    for (QLineEdit* edit : _fields)
        if (edit->objectName() == QStringLiteral("settings-company-field-") + key)
            return edit;
    return nullptr;
}

// Sends every text field, changed or not, with outer spaces removed. The logo has three cases: new
// bytes with their name, a removal mark, or no logo key at all when the user left it alone.
Json SettingsCompanyEditor::_body() const
{
    Json body = Json::object();
    for (int i = 0; i < _fields.size(); ++i)
        body[fields()[i].first] = json::str(_fields[i]->text().trimmed());
    // A new logo takes precedence over the removal mark, so the body never carries both.
    if (_newLogo) {
        body["logo_base64"] = _newLogo->toBase64().toStdString();
        body["logo_filename"] = json::str(_newLogoName);
    } else if (_removeMark) {
        body["remove_logo"] = true;
    }
    return body;
}

// The result holds either a picture and an empty refusal, or no picture and the text to show. A
// file exactly at the limit is let through to the import, and failures other than a refused file
// are thrown on to the caller.
QCoro::Task<SettingsLogoFile> importSettingsLogo(QString path)
{
    // The size first, with the logo's own text: a file over the limit is never read.
    if (QFileInfo(path).size() > kSettingsLogoMaxBytes)
        co_return SettingsLogoFile{std::nullopt, QStringLiteral("Le logo ne peut pas dépasser 2 Mo.")};
    try {
        GalleryImage picture = co_await importPicture(std::move(path), kSettingsLogoImport);
        co_return SettingsLogoFile{std::move(picture), QString()};
    } catch (const PickedFileRefused& refused) {
        co_return SettingsLogoFile{std::nullopt, refused.message()};
    }
}

// Tells whether the file was taken. A refused file changes nothing: an earlier pick or removal
// mark stays as it was.
QCoro::Task<bool> SettingsCompanyEditor::_takeLogo(QString path)
{
    const SettingsLogoFile read = co_await guarded(this, importSettingsLogo(std::move(path)));
    if (!read.picture) {
        showSnackBar(this, read.refusal);
        co_return false;
    }
    _newLogo = read.picture->bytes;
    // The picked file's base name, its suffix what the bytes now are: never its folders.
    _newLogoName = read.picture->fileName;
    // A pick made after a removal replaces it; without this the two states would contradict each
    // other.
    _removeMark = false;
    _redraw();
    co_return true;
}

// Drops a logo just picked and marks the stored one for removal in the same press. Nothing is sent
// until the save.
void SettingsCompanyEditor::_removeLogo()
{
    _newLogo.reset();
    _newLogoName.clear();
    _removeMark = true;
    _redraw();
}

QCoro::Task<void> SettingsCompanyEditor::_chooseLogo()
{
    // Made before the await: g++ 12 mishandles a braced list inside one.
    const QStringList filters{QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Choisir un logo"), filters);
    const std::optional<QString> path = co_await guarded(this, std::move(asked));
    // A closed file dialog or an empty path leaves the logo as it was. The answer of _takeLogo is
    // not needed, as it shows its own refusal.
    if (path && !path->isEmpty())
        co_await _takeLogo(*path);
}

namespace {

// The owner's save: it tells its own refusal, and what was typed stays for
// another try. One whose answer never came is the dialog's to tell.
QCoro::Task<void> settingsCompanyToldSave(WriteHandle write, SettingsCompanySave save, Json body)
{
    // Without a save function this returns normally, which counts as a save that succeeded.
    if (!save)
        co_return;
    try {
        co_await save(write, std::move(body));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // An unknown outcome goes on unchanged for the dialog to handle. Other failures become
        // DialogSaveRefused without their text, because the owner has already told the user.
        if (isOutcomeUnknown(failure))
            throw;
        throw DialogSaveRefused();
    }
}

} // namespace

QCoro::Task<void> SettingsCompanyEditor::_saveThenClose(Json body)
{
    // Open until the write ends, so that its outcome is told and acted on.
    const SettingsCompanySave save = _save;
    // The lambda holds its own copies of the function and the body, and passes them by value to
    // the coroutine, so the write does not read the editor's members while it runs.
    WriteStep<QCoro::Task<void>()> write = [save, body](WriteHandle handle) { return settingsCompanyToldSave(handle, save, body); };
    // The flag given to busy is ignored: _redraw asks isBusy() itself, so there is one source for
    // that state.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .unknown = AfterUnknown::nothingToRead("the company is written whole: sending it again sets the same")};
    co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
}

bool SettingsCompanyEditor::isBusy() const { return isDialogSaving(this); }

// Can run at any time, and does so after each logo change and each change of the busy state. The
// picture follows a fixed order: the new pick, the icon if the logo was removed or never existed,
// else the stored logo.
void SettingsCompanyEditor::_redraw()
{
    const bool busy = isBusy();
    if (_newLogo)
        _logo->showBytes(*_newLogo);
    else if (_removeMark || _currentLogo.isEmpty())
        _logo->showIcon();
    else if (!_logo->showsPicture())
        _logo->showAddress(_currentLogo);
    // Stays visible after a removal when the company has a stored logo, since _currentLogo keeps
    // its address.
    _remove->setVisible(_newLogo.has_value() || !_currentLogo.isEmpty());
    for (QLineEdit* edit : _fields)
        edit->setEnabled(!busy);
    _choose->setEnabled(!busy);
    _remove->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _ok->setEnabled(!busy);
}

// Gives true after a save; a dialog closed without a result gives false, as does a missing
// context, for which nothing is opened.
QCoro::Task<bool> showSettingsCompanyDialog(QWidget* context, Json company, SettingsCompanySave save)
{
    if (!context)
        co_return false;
    // The editor must exist before the frame, which takes both the editor, wrapped in the settings
    // appearance, and its action buttons.
    auto* editor = new SettingsCompanyEditor(company, std::move(save));
    auto* frame = new FocusDialog(QStringLiteral("Mon entreprise"), new SettingsAppearance(editor), editor->actions());
    frame->setMaxWidth(SettingsCompanyEditor::kDialogWidth);
    frame->setObjectName(QStringLiteral("settings-company-dialog"));
    FocusRoute::Builder builder = [frame](FocusRoute*) -> QWidget* { return frame; };
    const std::optional<bool> saved = co_await showFocusDialog<bool>(context, std::move(builder));
    co_return saved.value_or(false);
}
