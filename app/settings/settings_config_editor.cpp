/*
 * Builds the forms that edit one configuration row or the start-of-day texts, and turns their
 * inputs back into a JSON body. In both forms the save button runs _confirm, which asks _submit
 * for the body and hands it to configSaveThenClose; that either closes the dialog with the body at
 * once or writes it first. SettingsConfigEditor picks its fields by _kind in the constructor and
 * _submit branches on the same words, so the two must change together. While a save runs, _redraw
 * locks the inputs and buttons. The show functions put a form in a modal and pass on what it
 * closed with.
 */
#include "settings/settings_config_editor.h"

#include "core/settings_kit/settings_editors.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/typed_number.h"
#include "core/widgets/dialog_save.h"
#include "settings/settings_color_picker.h"
#include "settings/settings_config.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace settings_config;

namespace {

// The page's write as the dialog's: false is a refusal the page told.
QCoro::Task<void> configWrite(WriteHandle write, SettingsWriteStep save, Json body)
{
    // All three parameters are taken by value, so the coroutine's frame keeps them alive across
    // the await.
    QCoro::Task<bool> task = save(write, std::move(body));
    const bool written = co_await std::move(task);
    // The task returns nothing, so a refusal has to travel as an exception; a plain return would
    // count as written.
    if (!written)
        throw DialogSaveRefused();
}

// The dialog's save of body through save: it closes with body once written.
void configSaveThenClose(QWidget* dialog, const SettingsWriteStep& save, Json body, AfterUnknown unknown, std::function<void()> redraw)
{
    // Without a save step the body itself is the dialog's result, and the caller does the writing.
    // A widget outside a FocusRoute has nothing to close, so nothing happens.
    if (!save) {
        if (FocusRoute* route = FocusRoute::of(dialog))
            route->closeWith(std::move(body));
        return;
    }
    // The lambda holds its own copies of save and body, since the write may run after this
    // function has returned. It must be built before body is moved away in the launch below.
    WriteStep<QCoro::Task<void>()> write = [save, body](WriteHandle handle) { return configWrite(handle, save, body); };
    // The flag passed to busy is ignored because redraw asks isDialogSaving itself.
    DialogSaveSteps steps{.busy = [redraw](bool) { redraw(); }, .unknown = std::move(unknown)};
    launch(dialog, dialogSaveThenClose(dialog, std::move(body), std::move(write), std::move(steps)));
}

// Each pair is the word stored in the row and the text shown for it. "normal" must stay in the
// list, as the editor falls back to it.
const SettingsOptions& configPricingModes()
{
    static const SettingsOptions modes{{"normal", "Prix complets"},
                                       {"forfait", "Forfait : prix d’achat uniquement"},
                                       {"interne", "Interne : sans prix"}};
    return modes;
}

const SettingsOptions& configResponseTypes() { return _responseTypes(); }

// The items of a list that have an id, as drop-down entries.
SettingsOptions configIdChoices(const Json& config, const char* key)
{
    // Rows without a readable id are left out, since a choice could not be sent back. Ids become
    // texts here, and configChosenId turns the chosen one back into a number.
    SettingsOptions choices;
    for (const Json& item : _configList(config, key))
        if (const std::optional<qint64> id = _rowId(item))
            choices.append({QString::number(*id), _configLabel(item)});
    return choices;
}

// An id of 0 stands for no choice, the same convention in which configChosenId answers.
std::optional<QString> configIdSelection(qint64 id)
{
    return id != 0 ? std::optional<QString>(QString::number(id)) : std::nullopt;
}

// Gives 0 for a null editor, for no selection and for a selection that is not a whole number.
qint64 configChosenId(const SettingsFieldEditor* editor)
{
    return editor && editor->selection() ? editor->selection()->toLongLong() : 0;
}

// A null or missing value leaves the input empty. Unlike _first, this reads a single key and does
// not trim.
QString configStoredText(const Json& row, const char* key)
{
    const Json& value = json::at(row, key);
    return value.is_null() ? QString() : json::textOf(value);
}

} // namespace

// The trade's amounts are euros: never negative, at most cents.
const typed::Rules kConfigAmountRules{.decimals = 2};

// The text is read as an exact decimal under the amount rules and becomes a double only at the
// end. No value comes back when typed::number gives none, so callers must test before using it.
std::optional<double> settingsConfigDecimal(const QString& text)
{
    const std::optional<exact::Decimal> number = typed::number(text, kConfigAmountRules);
    return number ? std::optional<double>(number->toDouble()) : std::nullopt;
}

// For callers that write the body themselves: with an empty save step, confirming closes the
// dialog with the body.
SettingsConfigEditor::SettingsConfigEditor(QString kind, std::optional<Json> row, std::optional<Json> parent, const Json& mobileConfig,
                                           QWidget* parent_)
    : SettingsConfigEditor(std::move(kind), std::move(row), std::move(parent), mobileConfig, {},
                           AfterUnknown::nothingToRead("no save step: the editor writes nothing itself"), parent_)
{
}

// Lays the fields out in the order they are created, each kind adding its own between the name and
// the active switch. Every field made here for a kind is one that _submit may look up by name for
// that kind.
SettingsConfigEditor::SettingsConfigEditor(QString kind, std::optional<Json> row, std::optional<Json> parent,
                                           const Json& mobileConfig, SettingsWriteStep save, AfterUnknown unknown, QWidget* parent_)
    : QWidget(parent_), _kind(std::move(kind)), _row(std::move(row)), _parent(std::move(parent)), _save(std::move(save)),
      _unknown(std::move(unknown))
{
    setObjectName(QStringLiteral("config-editor"));
    setMinimumWidth(kWidth);
    // A new item reads as an empty object, so the same readers fill the form for creating and for
    // editing, and their fallbacks serve as the defaults of a new row.
    const Json item = _row.value_or(Json::object());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(10);
    auto place = [column](QWidget* widget) { column->addWidget(widget); };

    place(_add("name", QStringLiteral("Nom"), int(SettingsFieldType::text)));
    // The name may be stored under any of these keys, but _submit sends it back as "label" alone.
    editor("name")->setText(_first(item, {"label", "name", "libelle", "question"}));

    if (_kind == QLatin1String("job")) {
        place(_add("hourly_rate", QStringLiteral("Tarif horaire"), int(SettingsFieldType::text)));
        editor("hourly_rate")->setText(_first(item, {"hourly_rate", "taux_horaire"}));
        _conditional = new QCheckBox(QStringLiteral("Tarif conditionnel en régie"), this);
        _conditional->setObjectName(QStringLiteral("config-conditional"));
        // The box starts ticked only when the row holds both values; a new row, or one with a
        // single value, starts clear. It is set before toggled is connected, so the handler does
        // not run while the form is still being built.
        _conditional->setChecked(_row && !json::at(item, "conditional_hourly_rate").is_null() &&
                                 !json::at(item, "material_sale_threshold").is_null());
        place(_conditional);
        // The two inputs share one container so that _redraw can show or hide them together.
        // Adding them to its layout moves them under that widget, yet editor() still finds them
        // through _editors.
        _conditionalFields = new QWidget(this);
        auto* fields = new QVBoxLayout(_conditionalFields);
        fields->setContentsMargins(0, 0, 0, 0);
        fields->setSpacing(10);
        fields->addWidget(_add("material_sale_threshold", QStringLiteral("Vente de matériel HT inférieure à (€)"),
                               int(SettingsFieldType::text)));
        fields->addWidget(_add("conditional_hourly_rate", QStringLiteral("Tarif horaire en régie sous ce seuil (€/h)"),
                               int(SettingsFieldType::text)));
        editor("material_sale_threshold")->setText(configStoredText(item, "material_sale_threshold"));
        editor("conditional_hourly_rate")->setText(configStoredText(item, "conditional_hourly_rate"));
        place(_conditionalFields);
        // The error is cleared on each toggle because it speaks of the pair of inputs being shown
        // or hidden. _redraw needs _cancel and _ok, which exist only at the end of the
        // constructor.
        connect(_conditional, &QCheckBox::toggled, this, [this] {
            editor("conditional_hourly_rate")->setErrorText(std::nullopt);
            _redraw();
        });

        const Json& authorised = json::at(item, "authorized_roles");
        // The set starts from the row, not from the boxes. A code that the configuration no longer
        // lists gets no box, stays in the set and is sent back by _submit.
        if (authorised.is_array())
            for (const Json& code : authorised)
                _roles.insert(json::textOf(code));
        const QList<Json> roles = _configList(mobileConfig, "job_roles");
        if (!roles.isEmpty()) {
            auto* heading = new QLabel(QStringLiteral("Rôles autorisés"), this);
            heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
            place(heading);
            for (const Json& role : roles) {
                const QString code = _first(role, {"code"});
                const QString description = _first(role, {"description"});
                QString title = _configLabel(role);
                if (!description.isEmpty())
                    title += QLatin1Char('\n') + description;
                auto* box = new QCheckBox(title, this);
                box->setObjectName(QStringLiteral("config-role-") + code);
                box->setChecked(!code.isEmpty() && _roles.contains(code));
                // The code is captured by value because role ends with the loop. A role without a
                // code still gets a box, but ticking it must not put an empty code in the set.
                connect(box, &QCheckBox::toggled, this, [this, code](bool on) {
                    if (code.isEmpty())
                        return;
                    if (on)
                        _roles.insert(code);
                    else
                        _roles.remove(code);
                });
                _roleBoxes.append(box);
                place(box);
            }
        }
    }

    if (_kind == QLatin1String("work-type") || _kind == QLatin1String("encoding-destination")) {
        const QString stored = _first(item, {"color", "couleur"});
        // The controller is what ties the picker to the saving: the field edits it and _submit
        // reads the colour from it. A row without a colour starts with #3157A4.
        _color = new SettingsTextController(stored.isEmpty() ? QStringLiteral("#3157A4") : stored, this);
        _colorField = new SettingsColorPickerField(_color, [this] { update(); }, true, this);
        place(_colorField);
    }
    if (_kind == QLatin1String("work-type")) {
        place(_add("encoding_destination_id", QStringLiteral("Endroit d’encodage"), int(SettingsFieldType::select)));
        // A missing or unreadable destination reads as 0 and so shows no selection.
        editor("encoding_destination_id")
            ->setChoices(configIdChoices(mobileConfig, "encoding_destinations"),
                         configIdSelection(_intSetting(json::at(item, "encoding_destination_id"), 0)));
        place(_add("pricing_mode", QStringLiteral("Gestion des prix"), int(SettingsFieldType::select)));
        QString mode = _first(item, {"pricing_mode"});
        // A missing or unknown mode is replaced before the choices are set, so the drop-down
        // starts on an entry it really has.
        if (!settingsHasOption(configPricingModes(), mode))
            mode = QStringLiteral("normal");
        editor("pricing_mode")->setChoices(configPricingModes(), mode);
    }
    if (_kind == QLatin1String("job-subtype") || _kind == QLatin1String("job-sheet")) {
        place(_add("job_id", QStringLiteral("Métier"), int(SettingsFieldType::select)));
        const std::optional<qint64> parentId = _parent ? _rowId(*_parent) : std::nullopt;
        // The parent's id wins over the stored one: opened under a trade with id 7, a row that
        // stores job_id 3 shows 7. The row's own value counts only without a parent or when the
        // parent has no readable id.
        const qint64 trade = parentId.value_or(_intSetting(json::at(item, "job_id"), 0));
        editor("job_id")->setChoices(configIdChoices(mobileConfig, "jobs"), configIdSelection(trade));
    }
    if (_kind == QLatin1String("job-sheet")) {
        place(_add("description", QStringLiteral("Description"), int(SettingsFieldType::multiline)));
        editor("description")->setText(_first(item, {"description", "help"}));
        editor("description")->setLineRange(3, 3);
    }
    if (_kind == QLatin1String("job-sheet-question")) {
        place(_add("response_type", QStringLiteral("Type de réponse"), int(SettingsFieldType::select)));
        QString type = _first(item, {"response_type", "type_reponse"});
        // As with the pricing mode, a word outside the list falls back to an entry that exists,
        // here "texte".
        if (!settingsHasOption(configResponseTypes(), type))
            type = QStringLiteral("texte");
        editor("response_type")->setChoices(configResponseTypes(), type);
        place(_add("help", QStringLiteral("Aide"), int(SettingsFieldType::multiline)));
        editor("help")->setText(_first(item, {"description", "help"}));
        editor("help")->setLineRange(2, 2);
        place(_add("options", QStringLiteral("Options"), int(SettingsFieldType::multiline), QStringLiteral("Une option par ligne")));
        // Stored options are shown one per line, the form that _submit splits again. Anything
        // other than a list leaves the input empty.
        QStringList options;
        const Json& stored = json::at(item, "options");
        if (stored.is_array())
            for (const Json& option : stored)
                options << json::textOf(option);
        editor("options")->setText(options.join('\n'));
        editor("options")->setLineRange(4, 4);
    }
    if (_kind == QLatin1String("job-sheet-question") || _kind == QLatin1String("startup-question")) {
        place(_add("required", QStringLiteral("Obligatoire"), int(SettingsFieldType::toggle)));
        // "obligatoire" is read only when the row has no "required"; with neither readable, the
        // switch starts off.
        const Json& required = json::has(item, "required") ? item["required"] : json::at(item, "obligatoire");
        editor("required")->setOn(_boolSetting(required, false));
    }
    if (_kind == QLatin1String("work-type")) {
        place(_add("is_after_sales", QStringLiteral("Type SAV"), int(SettingsFieldType::toggle)));
        editor("is_after_sales")->setOn(_boolSetting(json::at(item, "is_after_sales"), false));
    }
    // A sheet question is the one kind without this switch, and _submit sends no "active" for it.
    // For the others a new row starts active.
    if (_kind != QLatin1String("job-sheet-question")) {
        place(_add("active", QStringLiteral("Actif"), int(SettingsFieldType::toggle)));
        const Json& active = json::has(item, "active") ? item["active"] : json::at(item, "actif");
        editor("active")->setOn(_boolSetting(active, true));
    }
    column->addStretch(1);

    _cancel = settingsCancelButton(QStringLiteral("config-editor-cancel"), this);
    _ok = settingsDialogButton(QStringLiteral("Enregistrer"), QStringLiteral("config-editor-save"), QStringLiteral("filled"), this);
    connect(_ok, &QPushButton::clicked, this, &SettingsConfigEditor::_confirm);
    // This first call must come after the buttons are made, since _redraw uses them without a null
    // check. It also hides the conditional inputs when their box starts clear.
    _redraw();
}

// Creates and registers the field but does not place it; the caller adds it to a layout. The key
// gets the prefix "config-", which editor() puts back when searching, so both must use the same
// one.
SettingsFieldEditor* SettingsConfigEditor::_add(const QString& name, const QString& label, int type, const QString& hint)
{
    SettingsField field{QStringLiteral("config-") + name, label, SettingsFieldType(type), {}, hint};
    auto* editor = new SettingsFieldEditor(field, SettingsFieldEditor::HintPlace::below, this);
    _editors.append(editor);
    return editor;
}

// Gives null for a name that the current kind has no field for. _submit uses the result unchecked,
// which holds because its branches ask only for fields the constructor made for that kind.
SettingsFieldEditor* SettingsConfigEditor::editor(const QString& name) const
{
    for (SettingsFieldEditor* editor : _editors)
        if (editor->field().key == QStringLiteral("config-") + name)
            return editor;
    return nullptr;
}

// Gives the body to send, or none when an input is refused. A blank name stops it before any other
// field is read. For a job it also sets or clears the error texts, so it is more than a plain
// read.
std::optional<Json> SettingsConfigEditor::_submit()
{
    const QString name = editor("name")->text().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    Json body = Json::object();
    body["label"] = json::str(name);
    auto on = [this](const char* key) { return editor(QString::fromUtf8(key))->isOn(); };
    auto text = [this](const char* key) { return editor(QString::fromUtf8(key))->text().trimmed(); };
    if (_kind == QLatin1String("job")) {
        // A rate that does not read is refused under its input, never sent as no rate.
        typed::Rules hourlyRules = kConfigAmountRules;
        // A blank rate is allowed and reads as empty, which is sent as null further down; a text
        // that is not an amount still fails.
        hourlyRules.required = false;
        const typed::Reading hourly = typed::read(text("hourly_rate"), QStringLiteral("Tarif horaire"), hourlyRules);
        // Set on every attempt, so a corrected rate loses its earlier message.
        editor("hourly_rate")->setErrorText(hourly.ok() ? std::nullopt : std::optional<QString>(hourly.refusal()));
        if (!hourly.ok())
            return std::nullopt;
        // Both stay null unless the box is ticked, so clearing it sends null for the stored pair,
        // whatever the hidden inputs still hold.
        Json threshold = nullptr;
        Json rate = nullptr;
        if (_conditional->isChecked()) {
            const std::optional<double> limit = settingsConfigDecimal(text("material_sale_threshold"));
            const std::optional<double> price = settingsConfigDecimal(text("conditional_hourly_rate"));
            // The threshold must be above 0 while the rate may be 0: 500 with 0 passes, 0 with 45
            // is refused. One message under the second input serves for either mistake.
            if (!limit || *limit <= 0 || !price || *price < 0) {
                editor("conditional_hourly_rate")->setErrorText(QStringLiteral("Indiquez un seuil positif et un tarif valide."));
                return std::nullopt;
            }
            threshold = *limit;
            rate = *price;
        }
        // A set has no dependable order, so the codes are sorted; the same ticked roles then give
        // the same body each time.
        QStringList roles(_roles.begin(), _roles.end());
        std::sort(roles.begin(), roles.end());
        Json codes = Json::array();
        for (const QString& code : roles)
            codes.push_back(json::str(code));
        body["hourly_rate"] = hourly.isEmpty() ? Json(nullptr) : Json(*hourly.toDouble());
        body["conditional_hourly_rate"] = rate;
        body["material_sale_threshold"] = threshold;
        body["authorized_roles"] = codes;
        body["active"] = on("active");
    } else if (_kind == QLatin1String("job-subtype")) {
        // With no trade chosen this sends 0, whereas a work type leaves its destination key out.
        body["job_id"] = configChosenId(editor("job_id"));
        body["active"] = on("active");
    } else if (_kind == QLatin1String("work-type")) {
        body["color"] = json::str(_color->text().trimmed());
        if (const qint64 destination = configChosenId(editor("encoding_destination_id")); destination > 0)
            body["encoding_destination_id"] = destination;
        body["is_after_sales"] = on("is_after_sales");
        body["pricing_mode"] = json::str(editor("pricing_mode")->selection().value_or(QStringLiteral("normal")));
        body["active"] = on("active");
    } else if (_kind == QLatin1String("encoding-destination")) {
        body["color"] = json::str(_color->text().trimmed());
        body["active"] = on("active");
    } else if (_kind == QLatin1String("job-sheet")) {
        body["job_id"] = configChosenId(editor("job_id"));
        body["description"] = json::str(text("description"));
        body["active"] = on("active");
    } else if (_kind == QLatin1String("job-sheet-question")) {
        Json options = Json::array();
        // Blank lines are dropped and each option is trimmed: "Oui", an empty line and " Non "
        // give the two options "Oui" and "Non".
        for (const QString& line : editor("options")->text().split('\n'))
            if (!line.trimmed().isEmpty())
                options.push_back(json::str(line.trimmed()));
        // The sheet comes from the parent alone, not from an input; without a parent that has a
        // readable id, null is sent.
        const std::optional<qint64> sheet = _parent ? _rowId(*_parent) : std::nullopt;
        body["sheet_id"] = sheet ? Json(*sheet) : Json(nullptr);
        body["help"] = json::str(text("help"));
        body["response_type"] = json::str(editor("response_type")->selection().value_or(QStringLiteral("texte")));
        body["required"] = on("required");
        body["options"] = options;
    } else if (_kind == QLatin1String("startup-question")) {
        body["required"] = on("required");
        body["active"] = on("active");
    } else {
        // Any other kind has just the name and the active switch, matching what the constructor
        // builds for it.
        body["active"] = on("active");
    }
    return body;
}

void SettingsConfigEditor::_confirm()
{
    // Ignores a second confirmation while the first write is still running, so one body is not
    // sent twice.
    if (isDialogSaving(this))
        return;
    std::optional<Json> body = _submit();
    if (!body)
        return;
    // _save and _unknown are passed on without being moved out, so the editor can try again after
    // a write that failed.
    configSaveThenClose(this, _save, std::move(*body), _unknown, [this] { _redraw(); });
}

void SettingsConfigEditor::_redraw()
{
    // The state is read afresh on each call rather than kept in a member, so the form cannot drift
    // from the save it reflects.
    const bool busy = isDialogSaving(this);
    // The container exists for a job only; other kinds leave it null.
    if (_conditionalFields)
        _conditionalFields->setVisible(_conditional->isChecked());
    for (SettingsFieldEditor* editor : _editors)
        editor->setEditable(!busy);
    _cancel->setEnabled(!busy);
    _ok->setEnabled(!busy);
}

// The arguments live in the coroutine's frame, and the editor reads mobileConfig only while it is
// being built. The result is whatever the modal closed with, so a body means that it was written
// when a save step was given, and merely confirmed when none was.
QCoro::Task<std::optional<Json>> showSettingsConfigEditor(QWidget* context, QString kind, std::optional<Json> row,
                                                          std::optional<Json> parent, Json mobileConfig, SettingsWriteStep save,
                                                          AfterUnknown unknown)
{
    auto* editor = new SettingsConfigEditor(std::move(kind), std::move(row), std::move(parent), mobileConfig, std::move(save),
                                            std::move(unknown));
    co_return co_await showSettingsModal(context, editor->title(), editor, editor->actions(), SettingsConfigEditor::kWidth);
}

QCoro::Task<bool> confirmSettingsDelete(QWidget* context, QString label)
{
    auto* body = new QLabel(label);
    body->setObjectName(QStringLiteral("config-delete-text"));
    // The label is shown as it stands, so characters such as "<b>" in a name are not taken as
    // markup.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    QPushButton* no = settingsCancelButton(QStringLiteral("config-delete-cancel"), body);
    QPushButton* yes = settingsDialogButton(QStringLiteral("Supprimer"), QStringLiteral("config-delete-confirm"), QStringLiteral("tonal"), body);
    tiskrelSetButtonIcon(yes, QStringLiteral("delete"), 18, [](const TiskrelColors& c) { return c.primary; });
    // With body as the context object, the connection ends when the label is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(yes, &QPushButton::clicked, body, [body] {
        if (FocusRoute* route = FocusRoute::of(body))
            route->closeWith(Json(true));
    });
    QList<QWidget*> actions;
    actions << no << yes;
    // The text gets the dialog's width less the padding on both sides.
    const int width = FocusDialog::kWidth - 2 * FocusDialog::kPadding;
    const std::optional<Json> answer = co_await showSettingsModal(context, QStringLiteral("Supprimer ?"), body, actions, width);
    // Only the presence of an answer counts, not its value. A new way of closing that means "no"
    // must therefore close without one.
    co_return answer.has_value();
}

// As with the row editor, no save step means that confirming closes the dialog with the texts for
// the caller to write.
SettingsStartupTextsDialog::SettingsStartupTextsDialog(const Json& application, QWidget* parent)
    : SettingsStartupTextsDialog(application, {}, AfterUnknown::nothingToRead("no save step: the dialog writes nothing itself"), parent)
{
}

SettingsStartupTextsDialog::SettingsStartupTextsDialog(const Json& application, SettingsWriteStep save, AfterUnknown unknown,
                                                       QWidget* parent)
    : QWidget(parent), _save(std::move(save)), _unknown(std::move(unknown))
{
    setObjectName(QStringLiteral("startup-texts-dialog"));
    setMinimumWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(10);
    // Builds, fills and registers a field, leaving its placing to the caller. The key is both the
    // one read from application and the one _submit writes, so a field added this way is sent
    // without further code.
    auto add = [this, application](const char* key, const QString& label, SettingsFieldType type) {
        auto* editor = new SettingsFieldEditor({QString::fromUtf8(key), label, type}, SettingsFieldEditor::HintPlace::placeholder, this);
        editor->setText(configStoredText(application, key));
        _editors.append(editor);
        return editor;
    };
    column->addWidget(add("day_start_title", QStringLiteral("Titre"), SettingsFieldType::text));
    SettingsFieldEditor* alert = add("day_start_incomplete_alert", QStringLiteral("Avertissement si un point manque"), SettingsFieldType::multiline);
    alert->setLineRange(4, 7);
    column->addWidget(alert);
    SettingsFieldEditor* remark = add("day_start_incomplete_remark", QStringLiteral("Demande de remarque"), SettingsFieldType::multiline);
    remark->setLineRange(3, 6);
    column->addWidget(remark);
    auto* contact = new QHBoxLayout();
    contact->setSpacing(12);
    contact->addWidget(add("day_start_contact_label", QStringLiteral("Libellé du contact"), SettingsFieldType::text), 1);
    SettingsFieldEditor* phone = add("day_start_contact_phone", QStringLiteral("Téléphone"), SettingsFieldType::text);
    // This only guides on-screen keyboards; it does not check or filter what is typed.
    phone->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    contact->addWidget(phone, 1);
    column->addLayout(contact);
    column->addStretch(1);

    _cancel = settingsCancelButton(QStringLiteral("startup-texts-cancel"), this);
    _ok = settingsDialogButton(QStringLiteral("Enregistrer"), QStringLiteral("startup-texts-save"), QStringLiteral("filled"), this);
    connect(_ok, &QPushButton::clicked, this, &SettingsStartupTextsDialog::_confirm);
}

// Matches the whole key, with no prefix, and gives null when there is none. _confirm uses the
// result unchecked for its three required keys.
SettingsFieldEditor* SettingsStartupTextsDialog::editor(const QString& key) const
{
    for (SettingsFieldEditor* editor : _editors)
        if (editor->field().key == key)
            return editor;
    return nullptr;
}

// Collects every field under its key, trimmed, and gives none when a required one is blank. The
// contact label and phone may be empty and are then sent as empty texts.
std::optional<Json> SettingsStartupTextsDialog::_submit() const
{
    Json texts = Json::object();
    for (const SettingsFieldEditor* editor : _editors)
        texts[json::str(editor->field().key)] = json::str(editor->text().trimmed());
    // These keys must be among the fields made in the constructor: indexing a missing one would
    // insert a null, and reading that as a text throws.
    for (const char* required : {"day_start_title", "day_start_incomplete_alert", "day_start_incomplete_remark"})
        if (texts[required].get<std::string>().empty())
            return std::nullopt;
    return texts;
}

void SettingsStartupTextsDialog::_confirm()
{
    if (isDialogSaving(this))
        return;
    // The result is tested only after the loop below, so that a refused attempt still marks its
    // blank fields and a good one clears old messages. The required keys here and in _submit must
    // stay the same, or a refusal would show no message.
    std::optional<Json> texts = _submit();
    // Each blank required text says so under its field; the first takes the focus.
    static const std::pair<const char*, const char*> required[] = {
        {"day_start_title", "Renseignez le titre."},
        {"day_start_incomplete_alert", "Renseignez l’avertissement si un point manque."},
        {"day_start_incomplete_remark", "Renseignez la demande de remarque."},
    };
    bool focused = false;
    for (const auto& [key, message] : required) {
        SettingsFieldEditor* field = editor(QString::fromLatin1(key));
        const bool blank = field->text().trimmed().isEmpty();
        field->setErrorText(blank ? std::optional<QString>(QString::fromUtf8(message)) : std::nullopt);
        if (blank && !focused) {
            field->input()->setFocus(Qt::OtherFocusReason);
            focused = true;
        }
    }
    if (!texts)
        return;
    // Reached only with all required texts present; the redraw passed along locks the form during
    // the write and frees it if the dialog stays open.
    configSaveThenClose(this, _save, std::move(*texts), _unknown, [this] { _redraw(); });
}

// Serves as the busy hook of the save, reading the state from isDialogSaving. Nothing is hidden
// here, so the constructor does not need to call it.
void SettingsStartupTextsDialog::_redraw()
{
    const bool busy = isDialogSaving(this);
    for (SettingsFieldEditor* editor : _editors)
        editor->setEditable(!busy);
    _cancel->setEnabled(!busy);
    _ok->setEnabled(!busy);
}

// Gives the texts the dialog closed with; as the frame owns application, the reference passed to
// the constructor stays valid while the fields are filled.
QCoro::Task<std::optional<Json>> showSettingsStartupTexts(QWidget* context, Json application, SettingsWriteStep save, AfterUnknown unknown)
{
    auto* dialog = new SettingsStartupTextsDialog(application, std::move(save), std::move(unknown));
    co_return co_await showSettingsModal(context, QStringLiteral("Textes de démarrage"), dialog, dialog->actions(),
                                         SettingsStartupTextsDialog::kWidth);
}
