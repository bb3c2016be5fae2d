/*
 * Builds the form that edits a company's HR settings: it loads one JSON object, shows it as
 * switches and choice lists, and sends it back when the save button is pressed. The object in
 * _settings is the shared state: the widgets are drawn from it, a user's change is written
 * straight into it, and payload() makes the body of a save from it. The constructor starts load(),
 * which fills _settings and only then builds the content, as _content() reads its starting values
 * there. A successful save does the same with the server's answer, so the form then shows what the
 * server returned.
 */
#include "rh/rh_settings_panel.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/workspace.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/rh_forms.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Names the save press: onPressRun starts it under this key and isSaving() asks for the same one,
// so both must use this constant.
const QString kSaveKey = QStringLiteral("save");

// The switch keys payload() sends, each of which also has its switch in groups(). The two lists
// must be kept in step: a switch whose key is absent here would show and toggle, but no save would
// send it.
const char* const kRhSettingsOrder[] = {"workers_enabled",   "time_clock_enabled",  "breaks_enabled",       "offline_enabled",
                                         "biometrics_enabled", "contracts_enabled",  "corrections_enabled",  "leave_enabled",
                                         "documents_enabled", "payslips_enabled",    "training_enabled",     "certificates_enabled",
                                         "skills_enabled",    "notifications_enabled", "exports_enabled",    "statistics_enabled"};

// The line sits in a holder because the extra space above and below it comes from the holder's
// layout margins. They add to the column's own spacing: a space of 4 in a column spaced by 8
// leaves 12 on either side of the holder's line.
QFrame* rhSettingsDivider(int space)
{
    QFrame* line = gestionDivider();
    auto* holder = new QFrame;
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, space, 0, space);
    box->addWidget(line);
    return holder;
}

QLabel* rhSettingsHeading(const QString& text)
{
    auto* heading = new QLabel(text);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    return heading;
}

} // namespace

RhSettingsPanel::RhSettingsPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("rh-settings-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The area gets its own way to start load() again, so a retry takes the same path as the first
    // load.
    _area = new RhLoadArea([this] { launch(this, load()); });
    column->addWidget(_area);
    launch(this, load());
}

const QList<RhSettingsPanel::Group>& RhSettingsPanel::groups()
{
    // Built on the first call and then shared by reference. The keys are string literals, so the
    // bare pointers stay valid for the whole run.
    static const QList<Group> all{
        {QStringLiteral("Dossiers des travailleurs"),
         {{"workers_enabled", QStringLiteral("Gestion des travailleurs")},
          {"contracts_enabled", QStringLiteral("Contrats")},
          {"documents_enabled", QStringLiteral("Documents RH")},
          {"payslips_enabled", QStringLiteral("Fiches de paie")}}},
        {QStringLiteral("Temps et absences"),
         {{"time_clock_enabled", QStringLiteral("Pointage")},
          {"breaks_enabled", QStringLiteral("Pauses")},
          {"offline_enabled", QStringLiteral("Mode hors ligne")},
          {"corrections_enabled", QStringLiteral("Demandes de correction")},
          {"leave_enabled", QStringLiteral("Congés et absences")},
          {"biometrics_enabled", QStringLiteral("Biométrie locale")}}},
        {QStringLiteral("Talents et conformité"),
         {{"training_enabled", QStringLiteral("Formations")},
          {"certificates_enabled", QStringLiteral("Certificats")},
          {"skills_enabled", QStringLiteral("Compétences")}}},
        {QStringLiteral("Communication et pilotage"),
         {{"notifications_enabled", QStringLiteral("Notifications")},
          {"exports_enabled", QStringLiteral("Exports paie")},
          {"statistics_enabled", QStringLiteral("Statistiques RH")}}},
    };
    return all;
}

bool RhSettingsPanel::isOn(const Json& settings, const char* key)
{
    // Shown off when missing, these two would be written false by any save
    // and switch clocking off for everyone: the clock counts them on.
    const std::string name(key);
    if ((name == "time_clock_enabled" || name == "corrections_enabled") && json::at(settings, key).is_null())
        return true;
    // With workers_enabled missing this gives false. A time_clock_enabled that is missing or null
    // was answered above with true, but a stored false still gets here and stays false.
    return json::isTrue(settings, key);
}

QString RhSettingsPanel::modeOf(const Json& settings, const char* key)
{
    const Json& mode = json::at(settings, key);
    // A missing mode, or one that is not a string, counts as disabled. A string is passed on
    // unchanged, even one the choice lists do not offer.
    return mode.is_string() ? json::qstr(mode.get<std::string>()) : QStringLiteral("disabled");
}

Json RhSettingsPanel::payload(const Json& settings)
{
    // Starts empty rather than as a copy of settings, so only the keys named here go out: the
    // sixteen switches and four members for the two modes. Through isOn() each switch is written
    // as true or false, even when the loaded object lacked it.
    Json body = Json::object();
    for (const char* key : kRhSettingsOrder)
        body[key] = isOn(settings, key);
    const QString geolocation = modeOf(settings, "geolocation_mode");
    const QString selfie = modeOf(settings, "selfie_mode");
    body["geolocation_mode"] = json::str(geolocation);
    // Derived from the mode, so the two cannot disagree whatever geolocation_enabled held in
    // settings: "optional" and "required" give true, "disabled" or a missing mode gives false.
    body["geolocation_enabled"] = geolocation != u"disabled";
    body["selfie_mode"] = json::str(selfie);
    body["selfie_enabled"] = selfie != u"disabled";
    return body;
}

QCoro::Task<void> RhSettingsPanel::load()
{
    QCoro::Task<std::optional<Json>> loading = _area->load(_service.settings());
    const std::optional<Json> answer = co_await std::move(loading);
    // Without an answer _settings stays as it was and no new form is built.
    if (!answer)
        co_return;
    _settings = *answer;
    _area->showContent(_content());
}

QWidget* RhSettingsPanel::_content()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-settings-content"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(16);

    // The editable rows get a widget of their own, apart from the save button, so that
    // _setSaving() can freeze them all with one call.
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    bool first = true;
    for (const Group& group : groups()) {
        if (!first)
            column->addWidget(rhSettingsDivider(4));
        first = false;
        column->addWidget(rhSettingsHeading(group.name));
        for (const auto& [key, label] : group.switches) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            QLabel* text = plainLabel(label);
            text->setWordWrap(false);
            line->addWidget(text, 1);
            auto* toggle = new SettingsSwitch(isOn(_settings, key));
            toggle->setObjectName(QStringLiteral("rh-setting-") + QLatin1String(key));
            toggle->setAccessibleName(label);
            const std::string name(key);
            // Connected after the switch got its starting value, so building the form changes
            // nothing in _settings. The handler runs long after this loop, hence its own copy of
            // the key.
            connect(toggle, &QAbstractButton::toggled, this, [this, name](bool on) { _settings[name] = on; });
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            column->addWidget(row);
        }
    }
    column->addWidget(rhSettingsDivider(14));
    column->addWidget(rhSettingsHeading(QStringLiteral("Contrôles de pointage")));
    // This helper is called only within _content(), so it may capture by reference; the handler it
    // connects runs later and copies what it needs.
    const auto modeChoice = [&](const char* key, const QString& label, const QString& disabled, const QString& optional) {
        QComboBox* choice = rhFormChoice(column, label, QStringLiteral("rh-setting-") + QLatin1String(key),
                                         {{QStringLiteral("disabled"), disabled},
                                          {QStringLiteral("optional"), optional},
                                          {QStringLiteral("required"), QStringLiteral("Obligatoire")}},
                                         modeOf(_settings, key));
        const std::string name(key);
        // activated comes from a choice by the user, not from an index set in code, so a mode
        // outside the three offered stays in _settings until the user picks another.
        connect(choice, &QComboBox::activated, this, [this, name, choice](int index) {
            _settings[name] = json::str(choice->itemData(index).toString());
        });
    };
    modeChoice("geolocation_mode", QStringLiteral("Géolocalisation au pointage"), QStringLiteral("Désactivée"), QStringLiteral("Facultative"));
    modeChoice("selfie_mode", QStringLiteral("Selfie au pointage"), QStringLiteral("Désactivé"), QStringLiteral("Facultatif"));
    _controls = inner;
    outer->addWidget(new TiskrelSurfacePanel(inner));

    _saveButton = rhButton(QStringLiteral("rh-settings-save"), QStringLiteral("Enregistrer"), QStringLiteral("save"), true);
    // When the outcome of a save is unknown, load() fetches the stored settings again, and the
    // edits in the form give way to them.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return save(write); },
               {.unknown = AfterUnknown::reload([this] { return load(); }), .key = kSaveKey, .busy = [this](bool on) { _setSaving(on); }});
    outer->addWidget(_saveButton, 0, Qt::AlignLeft);
    outer->addStretch(1);
    return rhScrollColumn(content);
}

bool RhSettingsPanel::isSaving() const
{
    return isPressRunning(this, kSaveKey);
}

// The form is frozen while its press runs, the reload after an answer that
// never came included; the button is held by the press.
void RhSettingsPanel::_setSaving(bool saving)
{
    // Both QPointers are null before the first content is built and again once their widgets are
    // destroyed, so a press that starts or ends then must find them checked.
    if (_controls)
        _controls->setEnabled(!saving);
    if (_saveButton)
        _saveButton->setText(saving ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
}

QCoro::Task<void> RhSettingsPanel::save(WriteHandle write)
{
    std::optional<Json> answer;
    // A refusal keeps the form as edited and tells why; the error pane is
    // for a failed load only.
    const RhService service = _service;
    // Taken before the first wait, so the body holds the settings as they stood at the press.
    const Json body = payload(_settings);
    // The lambda captures nothing: a coroutine's parameters live in its own frame, while captures
    // would live in the lambda object. The pointer leads to the local answer, which stays alive
    // because save() waits for this task.
    auto sending = [](WriteHandle write, RhService service, Json body, std::optional<Json>* answer) -> QCoro::Task<void> {
        *answer = co_await service.updateSettings(write, std::move(body));
    };
    co_await guarded(this, sending(write, service, body, &answer));
    // Still empty after a failed send, which leaves _settings and the form untouched. Otherwise
    // the answer is stored first, because _content() draws from _settings.
    if (answer) {
        _settings = *answer;
        _area->showContent(_content());
    }
}
