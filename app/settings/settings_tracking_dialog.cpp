/*
 * Builds a form from a JSON object of tracking settings and turns it back into JSON when the user
 * confirms. The constructor fills the inputs; _text maps each JSON key to its line edit, while the
 * vehicle box and the two switches write straight into members. _confirm() calls _submit(), which
 * returns nothing after showing an error if a check fails. A valid result closes the dialog
 * directly when there is no save step, and otherwise goes through that step first. The table in
 * trackingSettingsGroups() drives both the drawing and the reading of the number fields, so an
 * entry added there is shown, checked and sent.
 */
#include "settings/settings_tracking_dialog.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_field.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/typed_number.h"
#include "core/widgets/dialog_save.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The page's write as the dialog's: false is a refusal the page told.
QCoro::Task<void> trackingWrite(WriteHandle write, SettingsWriteStep save, Json result)
{
    // The parameters are taken by value so that they live in the coroutine frame while the save is
    // awaited. A true result ends normally, false becomes DialogSaveRefused because a void task
    // has no result to carry it, and an exception from the save passes through unchanged.
    QCoro::Task<bool> task = save(write, std::move(result));
    const bool written = co_await std::move(task);
    if (!written)
        throw DialogSaveRefused();
}

QLabel* trackingHeading(const QString& text, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    return heading;
}

// A label above its input, as the settings dialogs draw them.
QWidget* trackingLabelled(const QString& label, QWidget* input, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(label, box);
    title->setTextFormat(Qt::PlainText);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    TiskrelTheme::setTextRole(title, QStringLiteral("secondary"));
    column->addWidget(title);
    column->addWidget(input);
    return box;
}

QWidget* trackingSwitchRow(const QString& title, SettingsSwitch* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The stretch gives the label all the spare width, which keeps the switch at the right edge
    // while long titles wrap.
    line->addWidget(label, 1);
    line->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// What was typed, read by the kit's reader: an integer when it is whole,
// else a decimal; none otherwise (an exponent or a unit too).
std::optional<Json> trackingNumber(const QString& typed)
{
    // A minus sign and up to 18 decimals are allowed, so -5 counts as a number; no range is
    // applied here.
    const std::optional<exact::Decimal> number = typed::number(typed, {.negative = true, .decimals = 18});
    if (!number)
        return std::nullopt;
    // The whole-number attempt comes first so that 15 is sent as a JSON integer, while 2.5 falls
    // through to the double.
    if (const std::optional<qint64> whole = number->exactly(0))
        return Json(*whole);
    return Json(number->toDouble());
}

} // namespace

const QList<TrackingSettingsGroup>& trackingSettingsGroups()
{
    // Built on the first call and then shared, so the returned reference can be kept. Each entry
    // holds the JSON key, which also names the input, the label, which _submit() quotes in its
    // error, and a unit that is only displayed: values are never converted.
    static const QList<TrackingSettingsGroup> groups{
        {QStringLiteral("Détection intervention"),
         {{"detection_min_duration_minutes", QStringLiteral("Durée minimale sur place"), QStringLiteral("min")},
          {"detection_radius_meters", QStringLiteral("Rayon de détection"), QStringLiteral("m")},
          {"detection_exit_grace_minutes", QStringLiteral("Tolérance de sortie"), QStringLiteral("min")},
          {"detection_confidence_threshold", QStringLiteral("Confiance minimale"), QStringLiteral("%")}}},
        {QStringLiteral("Qualité GPS"),
         {{"gps_required_accuracy_meters", QStringLiteral("Précision GPS requise"), QStringLiteral("m")},
          {"gps_ignore_speed_above_kmh", QStringLiteral("Ignorer au-delà de"), QStringLiteral("km/h")}}},
        {QStringLiteral("Cadence d’envoi"),
         {{"tracking_min_interval_seconds", QStringLiteral("Intervalle minimum"), QStringLiteral("s")},
          {"tracking_max_interval_seconds", QStringLiteral("Intervalle maximum"), QStringLiteral("s")},
          {"tracking_stationary_interval_seconds", QStringLiteral("Immobile"), QStringLiteral("s")},
          {"tracking_moving_interval_seconds", QStringLiteral("En déplacement"), QStringLiteral("s")},
          {"tracking_min_distance_meters", QStringLiteral("Distance minimale"), QStringLiteral("m")},
          {"tracking_force_distance_meters", QStringLiteral("Distance forcée"), QStringLiteral("m")},
          {"tracking_moving_speed_threshold_kmh", QStringLiteral("Seuil de déplacement"), QStringLiteral("km/h")}}},
    };
    return groups;
}

// Leaves _save empty, which makes _confirm() close the dialog with the result and leave the
// writing to whoever opened it.
TrackingSettingsDialog::TrackingSettingsDialog(Json settings, QWidget* parent)
    : TrackingSettingsDialog(std::move(settings), {}, AfterUnknown::nothingToRead("no save step: the dialog writes nothing itself"), parent)
{
}

TrackingSettingsDialog::TrackingSettingsDialog(Json settings, SettingsWriteStep save, AfterUnknown unknown, QWidget* parent)
    : QWidget(parent), _settings(std::move(settings)), _save(std::move(save)), _unknown(std::move(unknown))
{
    setObjectName(QStringLiteral("tracking-settings-dialog"));
    setMinimumWidth(kWidth);
    // Values are read from the _settings member, since the settings parameter has already been
    // moved from.
    const Json& vehicle = json::at(_settings, "routing_vehicle");
    // Anything but "camionnette", a missing value included, falls back to "voiture". The form
    // therefore sends back one of these two, even if another word was stored.
    _vehicle = (vehicle.is_null() ? QStringLiteral("voiture") : json::textOf(vehicle)) == QLatin1String("camionnette")
                   ? QStringLiteral("camionnette")
                   : QStringLiteral("voiture");
    const Json& fallback = json::at(_settings, "detection_stationary_fallback_enabled");
    // A missing or non-boolean value counts as off, as it does for the PDF switch below.
    _stationaryFallback = fallback.is_boolean() && fallback.get<bool>();
    const Json& pdf = json::at(_settings, "intervention_pdf_email_enabled");
    _pdfEmail = pdf.is_boolean() && pdf.get<bool>();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(10);
    auto heading = [this, column](const QString& text, bool first = false) {
        if (!first)
            column->addSpacing(8);
        column->addWidget(trackingHeading(text, this));
    };

    heading(QStringLiteral("Bureau et déplacements"), true);
    _addText(column, "office_name", QStringLiteral("Nom du bureau"));
    _addText(column, "office_address", QStringLiteral("Adresse du bureau"));
    _vehicleBox = new QComboBox(this);
    _vehicleBox->setObjectName(QStringLiteral("tracking-routing_vehicle"));
    _vehicleBox->addItem(QStringLiteral("Voiture"), QStringLiteral("voiture"));
    _vehicleBox->addItem(QStringLiteral("Camionnette"), QStringLiteral("camionnette"));
    _vehicleBox->setCurrentIndex(_vehicle == QLatin1String("camionnette") ? 1 : 0);
    // QComboBox emits activated for the user's choices only, not for setCurrentIndex(). The item
    // data carries the value to send, the item text just the French label.
    connect(_vehicleBox, &QComboBox::activated, this, [this](int index) {
        const QString chosen = _vehicleBox->itemData(index).toString();
        _vehicle = chosen.isEmpty() ? QStringLiteral("voiture") : chosen;
    });
    column->addWidget(trackingLabelled(QStringLiteral("Véhicule"), _vehicleBox, this));

    for (const TrackingSettingsGroup& group : trackingSettingsGroups()) {
        heading(group.heading);
        auto* wrap = new QWidget(this);
        auto* flow = new TiskrelFlowLayout(wrap, 12, 10);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const TrackingSettingsNumber& number : group.numbers) {
            auto* cell = new QWidget(wrap);
            cell->setFixedWidth(200);
            auto* cellColumn = new QVBoxLayout(cell);
            cellColumn->setContentsMargins(0, 0, 0, 0);
            auto* line = _addText(cellColumn, number.key, number.label);
            // The hint only influences on-screen keyboards. Other text can still be typed or
            // pasted, so _submit() checks each number.
            line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // The unit after the value, inside the field.
            auto* unit = new QLabel(number.unit, line);
            unit->setTextFormat(Qt::PlainText);
            TiskrelTheme::setTextRole(unit, QStringLiteral("secondary"));
            // A layout on a line edit places the unit at the right but does not move the typed
            // text. The text margin below reserves that room: a unit 20 pixels wide gives a margin
            // of 28.
            auto* inner = new QHBoxLayout(line);
            inner->setContentsMargins(0, 0, 12, 0);
            inner->addStretch(1);
            inner->addWidget(unit);
            line->setTextMargins(0, 0, unit->sizeHint().width() + 8, 0);
            flow->addWidget(cell);
        }
        column->addWidget(wrap);
        // The switch is attached by comparing the heading text, so rewording that heading in the
        // table must be matched here. Otherwise _fallbackSwitch would not be created and the
        // option would vanish from the form.
        if (group.heading == QLatin1String("Détection intervention")) {
            _fallbackSwitch = new SettingsSwitch(_stationaryFallback, this);
            _fallbackSwitch->setObjectName(QStringLiteral("tracking-detection_stationary_fallback_enabled"));
            connect(_fallbackSwitch, &QAbstractButton::toggled, this, [this](bool on) { _stationaryFallback = on; });
            column->addWidget(trackingSwitchRow(QStringLiteral("Détecter aussi sans nouveau point GPS"), _fallbackSwitch, this));
        }
    }

    heading(QStringLiteral("Fiche PDF"));
    _pdfSwitch = new SettingsSwitch(_pdfEmail, this);
    _pdfSwitch->setObjectName(QStringLiteral("tracking-intervention_pdf_email_enabled"));
    column->addWidget(trackingSwitchRow(QStringLiteral("Envoyer la fiche PDF par e-mail"), _pdfSwitch, this));
    // Both PDF inputs share one container so that _redraw() can hide them together. Hiding keeps
    // their text, and _submit() still sends it when the switch is off.
    _pdfFields = new QWidget(this);
    auto* pdfColumn = new QVBoxLayout(_pdfFields);
    pdfColumn->setContentsMargins(0, 0, 0, 0);
    pdfColumn->setSpacing(10);
    _addText(pdfColumn, "intervention_pdf_email_recipient", QStringLiteral("Adresse destinataire"));
    _addText(pdfColumn, "intervention_pdf_email_subject", QStringLiteral("Objet"));
    column->addWidget(_pdfFields);
    connect(_pdfSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        _pdfEmail = on;
        _redraw();
    });

    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("tracking-error"));
    // Plain text stops Qt from interpreting markup in a message, which may be one handed over by
    // the save step.
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addSpacing(4);
    column->addWidget(_errorLabel);
    column->addStretch(1);

    _cancel = settingsCancelButton(QStringLiteral("tracking-cancel"), this);
    _ok = settingsDialogButton(QStringLiteral("Enregistrer"), QStringLiteral("tracking-save"), QStringLiteral("filled"), this);
    connect(_ok, &QPushButton::clicked, this, &TrackingSettingsDialog::_confirm);
    // Must come after the PDF container, the error label and both buttons exist, since _redraw()
    // uses them all. It also sets their initial visibility from the loaded settings.
    _redraw();
}

// Creates one labelled input and records it in _text under its JSON key. _submit() looks inputs up
// by that key and uses the pointer without a check, so each key it reads must have been added here
// first.
QLineEdit* TrackingSettingsDialog::_addText(QLayout* into, const char* key, const QString& label)
{
    auto* line = new QLineEdit(this);
    line->setObjectName(QStringLiteral("tracking-") + QString::fromUtf8(key));
    line->setAccessibleName(label);
    const Json& value = json::at(_settings, key);
    // A stored number starts the field with the decimal comma ("120,5").
    const std::optional<exact::Decimal> stored = value.is_number() ? exact::Decimal::fromJson(value) : std::nullopt;
    // Three cases: a number that converts is shown in French notation, any other present value as
    // its plain text, and an absent key leaves the field empty.
    line->setText(stored ? exact::frenchText(*stored) : json::has(_settings, key) ? json::textOf(value) : QString());
    into->addWidget(trackingLabelled(label, line, this));
    _text.insert(QString::fromUtf8(key), line);
    return line;
}

// Builds a fresh object holding only this form's keys; other entries of _settings are not copied.
// The first failed check stores its message in _error, redraws and returns nothing, so a partly
// filled result never leaves this method.
std::optional<Json> TrackingSettingsDialog::_submit()
{
    auto typed = [this](const char* key) { return _text.value(QString::fromUtf8(key))->text().trimmed(); };
    Json result = Json::object();
    result["office_name"] = json::str(typed("office_name"));
    result["office_address"] = json::str(typed("office_address"));
    result["routing_vehicle"] = json::str(_vehicle);
    result["detection_stationary_fallback_enabled"] = _stationaryFallback;
    result["intervention_pdf_email_enabled"] = _pdfEmail;
    result["intervention_pdf_email_recipient"] = json::str(typed("intervention_pdf_email_recipient"));
    result["intervention_pdf_email_subject"] = json::str(typed("intervention_pdf_email_subject"));
    for (const TrackingSettingsGroup& group : trackingSettingsGroups()) {
        for (const TrackingSettingsNumber& number : group.numbers) {
            const std::optional<Json> value = trackingNumber(_text.value(QString::fromUtf8(number.key))->text());
            // Checks run in table order and stop at the first bad field. With "abc" in the radius
            // field and in a later one, only « Rayon de détection » is named.
            if (!value) {
                _error = QStringLiteral("« %1 » doit être un nombre.").arg(number.label);
                _redraw();
                return std::nullopt;
            }
            result[number.key] = *value;
        }
    }
    // The recipient matters only while the PDF switch is on. The test looks for an '@', which an
    // empty field fails too.
    if (_pdfEmail && !typed("intervention_pdf_email_recipient").contains('@')) {
        _error = QStringLiteral("Indique l’adresse destinataire de la fiche PDF.");
        _redraw();
        return std::nullopt;
    }
    const Json& stored = json::at(_settings, "office_address");
    // A stored null compares as empty text, so leaving a blank address blank is no change. When
    // the address is unchanged, the two coordinate keys are left out of the result altogether;
    // when it differs, they are sent as explicit nulls.
    if (typed("office_address") != (stored.is_null() ? QString() : json::textOf(stored))) {
        // The stored position belongs to the old address.
        result["office_latitude"] = nullptr;
        result["office_longitude"] = nullptr;
    }
    return result;
}

void TrackingSettingsDialog::_confirm()
{
    // _redraw() disables the button during a save, and this check also stops a second write if the
    // method is reached some other way.
    if (isDialogSaving(this))
        return;
    std::optional<Json> result = _submit();
    if (!result)
        return;
    // Without a save step the result goes straight to the route that shows the dialog; if the
    // dialog is not in a route, nothing happens.
    if (!_save) {
        if (FocusRoute* route = FocusRoute::of(this))
            route->closeWith(std::move(*result));
        return;
    }
    const SettingsWriteStep save = _save;
    // Copied before *result is moved into dialogSaveThenClose() below. The write step captures
    // this copy and its own copy of the save step, so it does not depend on the dialog's members,
    // and later edits to the fields do not change what is written.
    const Json written = *result;
    WriteStep<QCoro::Task<void>()> write = [save, written](WriteHandle handle) { return trackingWrite(handle, save, written); };
    // The flag passed to busy is ignored because _redraw() asks isDialogSaving() itself.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString told) {
                                  // An empty text means there is nothing to show here, so it
                                  // removes any earlier message instead of leaving an empty label
                                  // visible.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = _unknown};
    launch(this, dialogSaveThenClose(this, std::move(*result), std::move(write), std::move(steps)));
}

// Brings visibility and button state in line with _pdfEmail, _error and the running save. Cancel
// is disabled along with Save, so neither button can be pressed while a write is under way.
void TrackingSettingsDialog::_redraw()
{
    const bool busy = isDialogSaving(this);
    _pdfFields->setVisible(_pdfEmail);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _cancel->setEnabled(!busy);
    _ok->setEnabled(!busy);
}

QCoro::Task<std::optional<Json>> showTrackingSettingsDialog(QWidget* context, Json settings, SettingsWriteStep save, AfterUnknown unknown)
{
    // The parameters arrive by value and are moved into the dialog, so the caller's objects need
    // not outlive the wait. kWidth serves both as the dialog's minimum width and as the modal's
    // width, which keeps the two in step.
    auto* dialog = new TrackingSettingsDialog(std::move(settings), std::move(save), std::move(unknown));
    co_return co_await showSettingsModal(context, QStringLiteral("Suivi et détection"), dialog, dialog->actions(),
                                         TrackingSettingsDialog::kWidth);
}
