/*
 * Builds the widgets of the field-service sections and carries their edits to the page's write
 * functions. The value rows are made once by build() and then kept current by updaters, while the
 * lists below them are cleared and rebuilt when the data changes. A control first edits the shared
 * _values; _save then sends its whole part, or notes it in _pending while another write runs.
 * Catalogue entries go through a dialog or a confirmation instead, under the page's own write key.
 * setData has to run before build, since the rows read _values and _data while being made.
 */
#include "settings/settings_field_service.h"

#include "core/settings_kit/settings_appearance.h"

#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_rows.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/figures.h"
#include "settings/settings_config.h"
#include "settings/settings_config_editor.h"
#include "settings/settings_tracking_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

using namespace settings_config;

namespace {

// Finishes at once. _readAgain uses it when the page gave no reload function, so the code that
// runs the step always has a task to await.
QCoro::Task<void> settingsNothingToReload() { co_return; }

// A bold heading row that opens a group.
QWidget* fieldServiceHeading(const QString& text, int weight = 800)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, weight));
    label->setContentsMargins(18, 12, 18, 6);
    return label;
}

QWidget* fieldServiceColumn(const QList<QWidget*>& parts, int spacing = 12)
{
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* part : parts)
        layout->addWidget(part);
    return column;
}

// The enabled state is set once, as no updater knows this button. _fill therefore redraws the
// tracking and start-of-day lists when a page write starts or ends.
QPushButton* fieldServiceOutlined(const QString& text, const char* key, bool enabled)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromUtf8(key));
    TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
    button->setEnabled(enabled);
    return button;
}

// A stored value as shown on the tracking card: trimmed text, "—" when empty.
QString fieldServiceShown(const Json& application, const char* key, const QString& unit = {})
{
    const Json& value = json::at(application, key);
    // A stored number is a French figure ("7,5 km/h"), its decimals kept.
    const std::optional<exact::Decimal> stored = value.is_number() ? exact::Decimal::fromJson(value) : std::nullopt;
    // Null becomes an empty text before textOf can see it, and a number that cannot be read as an
    // exact decimal falls back to its plain text.
    const QString text = stored ? figures::number(*stored, 6) : value.is_null() ? QString() : json::textOf(value).trimmed();
    if (text.isEmpty())
        return QStringLiteral("—");
    // The unit is joined only to a real value: an unset setting shows "—", not "— km/h".
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

void fieldServiceClear(QWidget* widget)
{
    // takeAt gives up the layout item only, so the widget behind it is hidden and deleted
    // separately. Its deletion waits for the event loop, so a handler still running in one of the
    // rows is not cut off.
    QLayout* layout = widget->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* child = item->widget()) {
            child->hide();
            child->deleteLater();
        }
        delete item;
    }
}

// Which rows of a list were open, in order, to open them again once redrawn.
QList<bool> fieldServiceExpanded(QWidget* lists)
{
    QList<bool> open;
    for (QWidget* row : lists->findChildren<QWidget*>()) {
        if (auto* expandable = qobject_cast<SettingsExpandableCrudRow*>(row))
            open.append(expandable->isExpanded());
        else if (auto* sheet = qobject_cast<SettingsJobSheetCrudChild*>(row))
            open.append(sheet->isExpanded());
    }
    return open;
}

void fieldServiceReopen(QWidget* lists, const QList<bool>& open)
{
    int index = 0;
    for (QWidget* row : lists->findChildren<QWidget*>()) {
        if (index >= open.size())
            return;
        if (auto* expandable = qobject_cast<SettingsExpandableCrudRow*>(row))
            expandable->setExpanded(open[index++]);
        else if (auto* sheet = qobject_cast<SettingsJobSheetCrudChild*>(row))
            sheet->setExpanded(open[index++]);
    }
}

} // namespace

SettingsFieldServiceSection::SettingsFieldServiceSection(SettingsSectionId id, QWidget* parent) : QWidget(parent), _id(id)
{
    // The name carries the number of the enum value, so reordering SettingsSectionId renames the
    // sections for whoever looks them up by object name.
    setObjectName(QStringLiteral("settings-field-service-%1").arg(int(id)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
}

// The context is the parent and deletes this object with itself. The row callbacks hold a plain
// pointer to this object, so the sections it builds must not outlive the context.
SettingsFieldService::SettingsFieldService(QWidget* context, SettingsFieldServiceWrites writes)
    : QObject(context), _context(context), _writes(std::move(writes))
{
}

void SettingsFieldService::setData(std::shared_ptr<const SettingsData> data)
{
    // Snapshots are compared by pointer, not by content. Passing the same one again skips the
    // reading and only reaches the check for waiting changes below, which is how the end of a page
    // write gets them sent.
    const bool fresh = data != _data;
    _data = std::move(data);
    if (fresh)
        _readApplicationSettings();
    // The flag lets several calls in one turn of the event loop queue a single send. _sendPending
    // looks at the running writes again, because another may have started before the timer fires.
    // The timer is bound to this object and does not fire once it is gone.
    if (!_pageWriting() && !_pending.isEmpty() && !_followUpQueued) {
        // Sent from the event loop: the page is still inside its redraw.
        _followUpQueued = true;
        QTimer::singleShot(0, this, [this] {
            _followUpQueued = false;
            _sendPending();
        });
    }
}

void SettingsFieldService::_readApplicationSettings()
{
    const Json application = _data ? _data->application : Json::object();
    auto value = [&application](const char* key) -> const Json& { return json::at(application, key); };
    // Everything is read into a fresh set first, so the old _values are still there to copy from
    // for the parts that wait to be sent.
    SettingsApplicationValues read;
    // The second argument is the fallback for a setting that is not stored: without
    // daily_target_minutes the day counts 480 minutes, which is eight hours.
    read._deductLunch = _boolSetting(value("deduct_lunch_break_enabled"), true);
    read._lunchMinutes = _intSetting(value("lunch_break_minutes"), 30);
    read._lunchTime = _timeSetting(value("lunch_break_time"), QStringLiteral("12:00"));
    read._lunchAutoDetect = _boolSetting(value("lunch_break_auto_detect"), false);
    read._dailyTargetMinutes = _intSetting(value("daily_target_minutes"), 480);
    read._billingKmRate = _doubleSetting(value("billing_km_rate"));
    read._assistantEnabled = _boolSetting(value("assistant_enabled"), true);
    read._lateQuestionEnabled = _boolSetting(value("assistant_late_question_enabled"), true);
    read._lateDayStartTime = _timeSetting(value("assistant_late_day_start_time"), QStringLiteral("08:00"));
    read._lateGraceMinutes = _intSetting(value("assistant_late_grace_minutes"), 18);
    read._newInterventionNotificationEnabled = _boolSetting(value("new_intervention_notification_enabled"), false);
    // A change still waiting to be sent stays on screen.
    if (_pending.contains(SettingsApplicationPart::general)) {
        read._assistantEnabled = _values._assistantEnabled;
        read._newInterventionNotificationEnabled = _values._newInterventionNotificationEnabled;
    }
    // Example: 30 minutes are stored and 45 were chosen but not sent yet. The row keeps 45, and
    // _partValues will send 45, while a part that is not waiting takes the new data.
    if (_pending.contains(SettingsApplicationPart::dailyService)) {
        read._deductLunch = _values._deductLunch;
        read._lunchMinutes = _values._lunchMinutes;
        read._lunchTime = _values._lunchTime;
        read._lunchAutoDetect = _values._lunchAutoDetect;
        read._dailyTargetMinutes = _values._dailyTargetMinutes;
        read._billingKmRate = _values._billingKmRate;
    }
    if (_pending.contains(SettingsApplicationPart::lateness)) {
        read._lateQuestionEnabled = _values._lateQuestionEnabled;
        read._lateDayStartTime = _values._lateDayStartTime;
        read._lateGraceMinutes = _values._lateGraceMinutes;
    }
    _values = read;
}

// Turns one part of _values into the body to write, with every setting of that part and not just
// the changed one. A new setting therefore needs four places: its reading and its copy for a
// waiting part in _readApplicationSettings, its line here and its row's updater. Without the copy,
// data arriving during a wait would undo the user's change.
Json SettingsFieldService::_partValues(SettingsApplicationPart part) const
{
    Json values = Json::object();
    switch (part) {
    case SettingsApplicationPart::general:
        values["assistant_enabled"] = _values._assistantEnabled;
        values["new_intervention_notification_enabled"] = _values._newInterventionNotificationEnabled;
        break;
    case SettingsApplicationPart::dailyService:
        values["deduct_lunch_break_enabled"] = _values._deductLunch;
        values["lunch_break_minutes"] = _values._lunchMinutes;
        values["lunch_break_time"] = json::str(_values._lunchTime);
        values["lunch_break_auto_detect"] = _values._lunchAutoDetect;
        values["daily_target_minutes"] = _values._dailyTargetMinutes;
        values["billing_km_rate"] = _values._billingKmRate;
        break;
    case SettingsApplicationPart::lateness:
        values["assistant_late_question_enabled"] = _values._lateQuestionEnabled;
        values["assistant_late_day_start_time"] = json::str(_values._lateDayStartTime);
        values["assistant_late_grace_minutes"] = _values._lateGraceMinutes;
        break;
    }
    return values;
}

void SettingsFieldService::_saveGeneralSettings(QWidget* control) { _save(SettingsApplicationPart::general, control); }
void SettingsFieldService::_saveInterventionSettings(QWidget* control) { _save(SettingsApplicationPart::dailyService, control); }
void SettingsFieldService::_saveLatenessSettings(QWidget* control) { _save(SettingsApplicationPart::lateness, control); }

// A key of its own keeps these saves apart from the page's writes: saving a switch does not make
// _pageWriting() true, so the lists are not redrawn for it.
const QString SettingsFieldService::kApplicationWrite = QStringLiteral("settings-application-write");

bool SettingsFieldService::isWriting() const { return isPressRunning(this, kApplicationWrite); }

// The page's writes are looked up on the context and this object's own on itself. Neither test
// covers the other, so _save and _sendPending ask both.
bool SettingsFieldService::_pageWriting() const { return isPressRunning(_context, kSettingsPageWrite); }

AfterUnknown SettingsFieldService::_readAgain() const
{
    // The function is copied so that the step does not need this object any more when it runs,
    // possibly long after the call. The same step goes to the direct saves, the deletions and the
    // dialogs.
    std::function<QCoro::Task<void>()> reload = _writes.reload;
    return AfterUnknown::reload([reload]() -> QCoro::Task<void> { return reload ? reload() : settingsNothingToReload(); });
}

void SettingsFieldService::_save(SettingsApplicationPart part, QWidget* control)
{
    // Without data _values holds only fallbacks, such as 30 minutes of lunch, and these must not
    // be written over the stored settings.
    if (!_loaded() || !_writes.saveApplication)
        return;
    // _pending names parts, not values. Three changes to one part during a write leave a single
    // entry, and _partValues reads the latest values when the part is finally sent.
    if (_pageWriting() || isWriting()) {
        // Sent when the running write ends; the whole part goes then.
        _pending.insert(part);
        return;
    }
    // Removed before the write starts, not after it: a change made while it runs puts the part
    // back, and clearing the entry at the end would lose that change.
    _pending.remove(part);
    const SettingsFieldServiceWrites writes = _writes;
    const Json values = _partValues(part);
    // The body was taken just above, so later edits of _values do not alter what is being written.
    // The control is the switch that was pressed; sliders, time fields and follow-up sends name
    // none.
    runPress(control, this, [writes, values](WriteHandle write) {
        return settings_detail::settingsDiscardResult(writes.saveApplication(write, values));
    }, {.unknown = _readAgain(), .key = kApplicationWrite});
    // Once it ended (its reading again included), what changed meanwhile goes.
    const QPointer<SettingsFieldService> self(this);
    afterPress(this, kApplicationWrite, [self] {
        if (self)
            self->_sendPending();
    });
}

void SettingsFieldService::_sendPending()
{
    // The running writes are checked before each part, because _save itself starts one. With two
    // parts waiting, the first goes now and the loop stops; the second goes when afterPress calls
    // back here.
    for (const SettingsApplicationPart part :
         {SettingsApplicationPart::general, SettingsApplicationPart::dailyService, SettingsApplicationPart::lateness}) {
        if (_pageWriting() || isWriting())
            return;
        if (_pending.contains(part))
            _save(part, nullptr);
    }
}

// Makes the whole section: value rows on top where it has them, then a container for its lists.
// The value rows register their updaters on the section as they are made, and the first _fill runs
// them and draws the lists.
QWidget* SettingsFieldService::build(SettingsSectionId id)
{
    auto* section = new SettingsFieldServiceSection(id);
    switch (id) {
    case SettingsSectionId::mobile:
        section->layout()->addWidget(_mobileSection(section));
        break;
    case SettingsSectionId::interventions:
        section->layout()->addWidget(_interventionsSection(section));
        break;
    case SettingsSectionId::lateness:
        section->layout()->addWidget(_latenessSection(section));
        break;
    default:
        break;
    }
    // The lists get their own container, so a redraw removes only what is in it. The value rows
    // above stay the same widgets, and a slider being dragged is not replaced under the user's
    // hand.
    section->_lists = new QWidget(section);
    section->_lists->setObjectName(QStringLiteral("settings-field-service-lists"));
    auto* lists = new QVBoxLayout(section->_lists);
    lists->setContentsMargins(0, 0, 0, 0);
    lists->setSpacing(12);
    section->layout()->addWidget(section->_lists);
    _fill(section);
    return section;
}

void SettingsFieldService::refresh(QWidget* widget)
{
    // A widget of another type is ignored. The content may pass its empty element here, when the
    // tab index matched no section.
    auto* section = qobject_cast<SettingsFieldServiceSection*>(widget);
    if (section)
        _fill(section);
}

void SettingsFieldService::_fill(SettingsFieldServiceSection* section)
{
    // The updaters run on every call, even when the lists stay as they are, because the values or
    // the loaded state can change without the lists needing a redraw.
    for (const auto& update : section->_updaters)
        update();
    // Nothing to redraw when the data and the page's write state are those last drawn. The count
    // makes sure a section whose lists are still empty is not taken for a drawn one.
    if (section->_drawnData == _data && section->_drawnBusy == _pageWriting() && section->_lists->layout()->count() > 0)
        return;
    // Compared before _drawnData is overwritten on the next line; afterwards the two would always
    // match and new data would never be drawn. When only the write state changed, the other lists
    // stay in place.
    const bool dataChanged = section->_drawnData != _data;
    section->_drawnData = _data;
    section->_drawnBusy = _pageWriting();
    // Only the tracking and start-of-day buttons follow the page's writes.
    if (!dataChanged && section->_lists->layout()->count() > 0 && section->_id != SettingsSectionId::tracking &&
        section->_id != SettingsSectionId::startup)
        return;
    _fillLists(section);
}

void SettingsFieldService::_fillLists(SettingsFieldServiceSection* section)
{
    const QList<bool> open = fieldServiceExpanded(section->_lists);
    fieldServiceClear(section->_lists);
    QWidget* lists = nullptr;
    switch (section->_id) {
    case SettingsSectionId::tracking:
        lists = _trackingSection();
        break;
    // Lateness is the one section with both halves: _latenessSection makes its value rows in
    // build(), and its list of reasons is drawn here below them.
    case SettingsSectionId::lateness:
        lists = _catalogPreview(QStringLiteral("Aucune raison configurée"), QStringLiteral("Ajoute la première raison."),
                                QStringLiteral("lateness-reason"), _configList(_data->mobileConfig, "lateness_reasons"),
                                settingsSectionOf(SettingsSectionId::lateness));
        break;
    case SettingsSectionId::jobs:
        lists = _jobsSection();
        break;
    case SettingsSectionId::workTypes:
        lists = new SettingsDetailCard({_catalogPreview(QStringLiteral("Aucun type de travail"),
                                                        QStringLiteral("Ajoute le premier type de travail."),
                                                        QStringLiteral("work-type"), _configList(_data->mobileConfig, "work_types"),
                                                        settingsSectionOf(SettingsSectionId::workTypes))});
        break;
    case SettingsSectionId::encoding:
        lists = new SettingsDetailCard(
            {_catalogPreview(QStringLiteral("Aucun endroit d’encodage"), QStringLiteral("Ajoute le premier endroit d’encodage."),
                             QStringLiteral("encoding-destination"), _configList(_data->mobileConfig, "encoding_destinations"),
                             settingsSectionOf(SettingsSectionId::encoding))});
        break;
    case SettingsSectionId::jobSheets:
        lists = _jobSheetsSection();
        break;
    case SettingsSectionId::startup:
        lists = _startupSection();
        break;
    default:
        break;
    }
    // The mobile and interventions sections have value rows only. Their container stays empty, so
    // each _fill comes as far as this and stops.
    if (!lists)
        return;
    section->_lists->layout()->addWidget(lists);
    fieldServiceReopen(section->_lists, open);
}

// ------------------------------------------------------------ value sections

QWidget* SettingsFieldService::_mobileSection(SettingsFieldServiceSection* section)
{
    // The save wants the switch that was pressed, but the callback is written before the row
    // exists. The shared holder is captured empty and filled right after the row is made, so a
    // press finds the control in it. The inner QPointer turns null if the control is deleted.
    const auto assistantControl = std::make_shared<QPointer<QWidget>>();
    auto* assistant = new SettingsSwitchRow(QStringLiteral("smart_toy"), QStringLiteral("Assistant intervention"),
                                            _values._assistantEnabled, _loaded(), [this, assistantControl](bool on) {
                                                // The value is stored before the save is asked for,
                                                // because _partValues reads _values. In the other
                                                // order the old state would be sent.
                                                _values._assistantEnabled = on;
                                                _saveGeneralSettings(*assistantControl);
                                            });
    *assistantControl = assistant->control();
    assistant->control()->setObjectName(QStringLiteral("settings-switch-assistant_enabled"));
    const auto notifyControl = std::make_shared<QPointer<QWidget>>();
    auto* notify = new SettingsSwitchRow(QStringLiteral("notifications_active"), QStringLiteral("Notifier les nouvelles interventions"),
                                         _values._newInterventionNotificationEnabled, _loaded(), [this, notifyControl](bool on) {
                                             _values._newInterventionNotificationEnabled = on;
                                             _saveGeneralSettings(*notifyControl);
                                         });
    *notifyControl = notify->control();
    notify->control()->setObjectName(QStringLiteral("settings-switch-new_intervention_notification_enabled"));
    const QPointer<SettingsSwitchRow> a(assistant), n(notify);
    // Brings the rows back in line with _values when _fill runs. The rows are held by QPointer, so
    // an updater called after a row was deleted skips it.
    section->_updaters.append([this, a, n] {
        if (a) {
            a->setValue(_values._assistantEnabled);
            setPressEnabled(a->control(), _loaded());
        }
        if (n) {
            n->setValue(_values._newInterventionNotificationEnabled);
            setPressEnabled(n->control(), _loaded());
        }
    });
    return new SettingsDetailCard({new SettingsGroup({assistant, notify})});
}

QWidget* SettingsFieldService::_interventionsSection(SettingsFieldServiceSection* section)
{
    const bool loaded = _loaded();
    const auto deductControl = std::make_shared<QPointer<QWidget>>();
    auto* deduct = new SettingsSwitchRow(QStringLiteral("restaurant"), QStringLiteral("Déduire la pause de midi"), _values._deductLunch,
                                         loaded, [this, deductControl](bool on) {
                                             _values._deductLunch = on;
                                             _saveInterventionSettings(*deductControl);
                                         });
    *deductControl = deduct->control();
    deduct->control()->setObjectName(QStringLiteral("settings-switch-deduct_lunch_break_enabled"));
    // The first callback only keeps _values up to date while the slider moves; the second also
    // saves. Dragging from 30 to 60 minutes passes through the values between but asks for one
    // save at the end.
    auto* lunch = new SettingsSliderRow(
        QStringLiteral("timer"), QStringLiteral("Durée de pause"), int(_values._lunchMinutes), 0, 180, 36, QStringLiteral("min"), loaded,
        [this](int minutes) { _values._lunchMinutes = minutes; },
        [this](int minutes) {
            _values._lunchMinutes = minutes;
            _saveInterventionSettings();
        });
    lunch->slider()->setObjectName(QStringLiteral("settings-slider-lunch_break_minutes"));
    auto* time = new SettingsTimeRow(QStringLiteral("schedule"), QStringLiteral("Heure de la pause"), _values._lunchTime, loaded,
                                     [this](QString text) {
                                         _values._lunchTime = text;
                                         _saveInterventionSettings();
                                     });
    time->field()->setObjectName(QStringLiteral("settings-time-lunch_break_time"));
    const auto detectControl = std::make_shared<QPointer<QWidget>>();
    auto* detect = new SettingsSwitchRow(QStringLiteral("auto_awesome"), QStringLiteral("Détecter la pause dans l’intervention"),
                                         _values._lunchAutoDetect, loaded, [this, detectControl](bool on) {
                                             _values._lunchAutoDetect = on;
                                             _saveInterventionSettings(*detectControl);
                                         });
    *detectControl = detect->control();
    detect->control()->setObjectName(QStringLiteral("settings-switch-lunch_break_auto_detect"));
    // The same two steps as the lunch slider, with a double, since the price per kilometre has
    // decimals.
    auto* km = new SettingsDoubleSliderRow(
        QStringLiteral("directions_car"), QStringLiteral("Prix du kilomètre"), _values._billingKmRate, 0, 5, 100, QStringLiteral("€/km"),
        loaded, [this](double rate) { _values._billingKmRate = rate; },
        [this](double rate) {
            _values._billingKmRate = rate;
            _saveInterventionSettings();
        });
    km->slider()->setObjectName(QStringLiteral("settings-slider-billing_km_rate"));
    auto* day = new SettingsSliderRow(
        QStringLiteral("work_history"), QStringLiteral("Durée de la journée"), int(_values._dailyTargetMinutes), 60, 720, 44,
        QStringLiteral("min"), loaded, [this](int minutes) { _values._dailyTargetMinutes = minutes; },
        [this](int minutes) {
            _values._dailyTargetMinutes = minutes;
            _saveInterventionSettings();
        });
    day->slider()->setObjectName(QStringLiteral("settings-slider-daily_target_minutes"));

    const QPointer<SettingsSwitchRow> d(deduct), a(detect);
    const QPointer<SettingsSliderRow> l(lunch), t(day);
    const QPointer<SettingsDoubleSliderRow> k(km);
    const QPointer<SettingsTimeRow> h(time);
    // One updater serves the whole section. The loaded state is asked again on each run, because
    // the rows may have been built, and disabled, before the data arrived.
    section->_updaters.append([this, d, a, l, t, k, h] {
        const bool on = _loaded();
        if (d) {
            d->setValue(_values._deductLunch);
            setPressEnabled(d->control(), on);
        }
        if (a) {
            a->setValue(_values._lunchAutoDetect);
            setPressEnabled(a->control(), on);
        }
        // A slider the user is holding is left alone, or a refresh in mid-drag would pull the
        // handle back to the stored value. It catches up at the next refresh after it is released.
        if (l && !l->slider()->isSliderDown()) {
            l->setValue(int(_values._lunchMinutes));
            setPressEnabled(l->slider(), on);
        }
        if (t && !t->slider()->isSliderDown()) {
            t->setValue(int(_values._dailyTargetMinutes));
            setPressEnabled(t->slider(), on);
        }
        if (k && !k->slider()->isSliderDown()) {
            k->setValue(_values._billingKmRate);
            setPressEnabled(k->slider(), on);
        }
        if (h)
            setPressEnabled(h->field(), on);
    });
    return new SettingsDetailCard({
        new SettingsGroup({fieldServiceHeading(QStringLiteral("Pause de midi")), deduct, lunch, time, detect}),
        new SettingsGroup({fieldServiceHeading(QStringLiteral("Frais de déplacement")), km}),
        new SettingsGroup({fieldServiceHeading(QStringLiteral("Journée de travail")), day}),
    });
}

QWidget* SettingsFieldService::_latenessSection(SettingsFieldServiceSection* section)
{
    const bool loaded = _loaded();
    const auto askControl = std::make_shared<QPointer<QWidget>>();
    auto* ask = new SettingsSwitchRow(QStringLiteral("help"), QStringLiteral("Demander la raison du retard"),
                                      _values._lateQuestionEnabled, loaded, [this, askControl](bool on) {
                                          _values._lateQuestionEnabled = on;
                                          _saveLatenessSettings(*askControl);
                                      });
    *askControl = ask->control();
    ask->control()->setObjectName(QStringLiteral("settings-switch-assistant_late_question_enabled"));
    auto* threshold = new SettingsValueRow(QStringLiteral("alarm"), QStringLiteral("Question affichée à partir de"),
                                           _lateThresholdLabel(_values._lateDayStartTime, int(_values._lateGraceMinutes)));
    // The row's value label follows the slider while it moves.
    QLabel* shown = nullptr;
    // The label is found by its text, so this call must use the same two values as the row just
    // made. With no match shown stays null, and showThreshold then does nothing.
    for (QLabel* label : threshold->findChildren<QLabel*>())
        if (label->text() == _lateThresholdLabel(_values._lateDayStartTime, int(_values._lateGraceMinutes)))
            shown = label;
    if (shown)
        shown->setObjectName(QStringLiteral("settings-late-threshold"));
    const QPointer<QLabel> label(shown);
    // The threshold depends on both the start of the day and the tolerance, so both controls call
    // this after changing their value, and the updater does after new data. The QPointer covers a
    // label deleted in the meantime.
    auto showThreshold = [this, label] {
        if (label)
            label->setText(_lateThresholdLabel(_values._lateDayStartTime, int(_values._lateGraceMinutes)));
    };
    auto* start = new SettingsTimeRow(QStringLiteral("wb_sunny"), QStringLiteral("Début de journée"), _values._lateDayStartTime, loaded,
                                      [this, showThreshold](QString text) {
                                          // Stored first, since showThreshold and the save both
                                          // read _values.
                                          _values._lateDayStartTime = text;
                                          showThreshold();
                                          _saveLatenessSettings();
                                      });
    start->field()->setObjectName(QStringLiteral("settings-time-assistant_late_day_start_time"));
    auto* grace = new SettingsSliderRow(
        QStringLiteral("hourglass_bottom"), QStringLiteral("Tolérance"), int(_values._lateGraceMinutes), 0, 240, 48, QStringLiteral("min"),
        loaded,
        [this, showThreshold](int minutes) {
            _values._lateGraceMinutes = minutes;
            showThreshold();
        },
        [this, showThreshold](int minutes) {
            _values._lateGraceMinutes = minutes;
            showThreshold();
            _saveLatenessSettings();
        });
    grace->slider()->setObjectName(QStringLiteral("settings-slider-assistant_late_grace_minutes"));
    const QPointer<SettingsSwitchRow> q(ask);
    const QPointer<SettingsSliderRow> g(grace);
    const QPointer<SettingsTimeRow> s(start);
    // As in the interventions section, a slider held down is skipped. The threshold text is
    // rewritten on every run, whichever of its two values changed.
    section->_updaters.append([this, q, g, s, showThreshold] {
        const bool on = _loaded();
        if (q) {
            q->setValue(_values._lateQuestionEnabled);
            setPressEnabled(q->control(), on);
        }
        if (g && !g->slider()->isSliderDown()) {
            g->setValue(int(_values._lateGraceMinutes));
            setPressEnabled(g->slider(), on);
        }
        if (s)
            setPressEnabled(s->field(), on);
        showThreshold();
    });
    return new SettingsDetailCard({new SettingsGroup({ask, start, grace, threshold})});
}

// ------------------------------------------------------------ list sections

QWidget* SettingsFieldService::_trackingSection()
{
    const Json& application = _data->application;
    // Greyed while a page write runs. That state is fixed at drawing, which is why _fill redraws
    // this section when such a write starts or ends.
    auto* edit = fieldServiceOutlined(QStringLiteral("Modifier"), "settings-tracking-edit", _loaded() && !_pageWriting());
    // Its dialog writes the application settings: one action with the switches.
    onPressRun(edit, this, [this] { return _editTracking(); }, {.unknown = AfterUnknown::opensItsOwnSave(), .key = kApplicationWrite});
    // Both figures have to be stored numbers. With only a latitude, or with one of them stored as
    // text, the row shows the "Non localisé" message instead of half a position.
    const Json& latitude = json::at(application, "office_latitude");
    const Json& longitude = json::at(application, "office_longitude");
    // Decimal commas, so the two figures are parted by a semicolon.
    const QString place = latitude.is_number() && longitude.is_number()
                              ? QStringLiteral("%1 ; %2").arg(figures::fixed(latitude.get<double>(), 5),
                                                             figures::fixed(longitude.get<double>(), 5))
                              : QStringLiteral("Non localisé — vérifie l’adresse du bureau");
    const Json& vehicle = json::at(application, "routing_vehicle");
    // Only the exact text "camionnette" counts as the van. A missing setting, another type or
    // another spelling shows "Voiture".
    const bool van = vehicle.is_string() && vehicle.get<std::string>() == "camionnette";
    QList<QWidget*> parts{new SettingsGroup({
        new SettingsValueRow(QStringLiteral("business"), QStringLiteral("Bureau"), fieldServiceShown(application, "office_name")),
        new SettingsValueRow(QStringLiteral("place"), QStringLiteral("Adresse du bureau"), fieldServiceShown(application, "office_address")),
        new SettingsValueRow(QStringLiteral("my_location"), QStringLiteral("Coordonnées"), place),
        new SettingsValueRow(QStringLiteral("local_shipping"), QStringLiteral("Véhicule"),
                             van ? QStringLiteral("Camionnette") : QStringLiteral("Voiture")),
    })};
    // Headings, labels, keys and units come from the table behind trackingSettingsGroups(), so a
    // number added there gets its row here without further code.
    for (const TrackingSettingsGroup& group : trackingSettingsGroups()) {
        QList<QWidget*> rows{fieldServiceHeading(group.heading, 700)};
        for (const TrackingSettingsNumber& number : group.numbers)
            rows.append(new SettingsValueRow(QStringLiteral("tune"), number.label, fieldServiceShown(application, number.key, number.unit)));
        parts.append(new SettingsGroup(rows));
    }
    // Only a stored boolean true counts as switched on; a 1 or the text "true" shows "Désactivée".
    // The recipient is read in the first case alone.
    const Json& pdf = json::at(application, "intervention_pdf_email_enabled");
    const QString sending = pdf.is_boolean() && pdf.get<bool>()
                                ? QStringLiteral("Envoyée à ") + json::text(application, "intervention_pdf_email_recipient")
                                : QStringLiteral("Désactivée");
    parts.append(new SettingsGroup({new SettingsValueRow(QStringLiteral("picture_as_pdf"), QStringLiteral("Fiche PDF par e-mail"), sending)}));
    return new SettingsDetailCard(parts, edit);
}

// Returns the action that opens the editor, or an empty function before the settings are loaded.
// No row means a new entry, and the parent is the entry it will belong to. The action keeps copies
// of both, so it works on the entry as it was drawn even if _data has been replaced since.
std::function<void()> SettingsFieldService::_editor(QString kind, std::optional<Json> row, std::optional<Json> parent)
{
    if (!_loaded())
        return {};
    return [this, kind, row, parent] { _runConfigEditor(kind, row, parent); };
}

// Like _editor, empty until the settings are loaded and holding its own copy of the item.
std::function<void()> SettingsFieldService::_deleter(QString kind, Json item)
{
    if (!_loaded())
        return {};
    return [this, kind, item] {
        // Launched as a plain task and not as a press: the question comes first, and _deleteEntity
        // takes the page's write key only after a yes.
        if (_context)
            launch(_context, _deleteEntity(kind, item));
    };
}

// The common list of the flat catalogues: a header whose action adds an entry, then one row per
// item, or a single information row when there are none. The kind goes unchanged to the editor and
// the deleter, and from there to the write functions, so it must be one they know.
QWidget* SettingsFieldService::_catalogPreview(const QString& emptyTitle, const QString& emptyText, const QString& kind,
                                               const QList<Json>& items, const SettingsSection& section)
{
    auto* header = new SettingsCrudHeader(section.title, _editor(kind, std::nullopt, std::nullopt));
    QList<QWidget*> rows;
    if (items.isEmpty())
        rows.append(new SettingsValueRow(QStringLiteral("info"), emptyTitle, emptyText));
    const bool dots = kind == QLatin1String("work-type") || kind == QLatin1String("encoding-destination");
    // Draws 60 rows at most: of 75 items, those at indexes 0 to 59 appear.
    for (int i = 0; i < items.size() && i < 60; ++i) {
        const Json& item = items[i];
        // An item without a label still gets a row, under a general text, so it can be opened and
        // given one. Its colour is read from "color" or "couleur".
        const QString label = _configLabel(item);
        rows.append(new SettingsCrudRow(section.icon, _colorFromHex(_first(item, {"color", "couleur"})), dots,
                                        label.isEmpty() ? QStringLiteral("Élément configuré") : label, _configSubtitle(item),
                                        _editor(kind, item, std::nullopt), _deleter(kind, item)));
    }
    return fieldServiceColumn({header, new SettingsGroup(rows)});
}

QWidget* SettingsFieldService::_jobsSection()
{
    // The section is read for its icon and colour, which all trade rows share; the header has its
    // own title.
    const SettingsSection& section = settingsSectionOf(SettingsSectionId::jobs);
    auto* header = new SettingsCrudHeader(QStringLiteral("Métiers et sous-métiers"), _editor(QStringLiteral("job"), std::nullopt, std::nullopt));
    const QList<Json> jobs = _configList(_data->mobileConfig, "jobs");
    QList<QWidget*> rows;
    if (jobs.isEmpty())
        rows.append(new SettingsValueRow(QStringLiteral("info"), QStringLiteral("Aucun métier"), QStringLiteral("Ajoute le premier métier.")));
    for (const Json& job : jobs) {
        // A sub-trade is opened with its trade as parent, while the trade itself has none. The add
        // action of the row passes the trade as parent but no row, which is what makes the editor
        // create a sub-trade under it.
        QList<QWidget*> children;
        for (const Json& sub : _memberList(job, "sub_types"))
            children.append(new SettingsInlineCrudChild(_configLabel(sub), _configSubtitle(sub),
                                                        _editor(QStringLiteral("job-subtype"), sub, job),
                                                        _deleter(QStringLiteral("job-subtype"), sub)));
        rows.append(new SettingsExpandableCrudRow(section.icon, section.color, _configLabel(job), _configSubtitle(job),
                                                  _editor(QStringLiteral("job"), job, std::nullopt), _deleter(QStringLiteral("job"), job),
                                                  children, QStringLiteral("+ sous-métier"),
                                                  _editor(QStringLiteral("job-subtype"), std::nullopt, job)));
    }
    return new SettingsDetailCard({fieldServiceColumn({header, new SettingsGroup(rows)})});
}

QWidget* SettingsFieldService::_jobSheetsSection()
{
    const SettingsSection& section = settingsSectionOf(SettingsSectionId::jobs);
    auto* header = new SettingsCrudHeader(QStringLiteral("Fiches métier"), _editor(QStringLiteral("job-sheet"), std::nullopt, std::nullopt));
    const QList<Json> sheets = _configList(_data->mobileConfig, "job_sheets");
    QList<QWidget*> rows;
    // Makes the row of one sheet, for both places where sheets stand: under their trade, with the
    // trade as the editor's parent, and on their own, with no parent. In both, a new question gets
    // the sheet as its parent.
    auto sheetRow = [this](const Json& sheet, std::optional<Json> job) -> QWidget* {
        const QList<Json> questions = _memberList(sheet, "questions");
        QString subtitle = _configSubtitle(sheet);
        // The question actions learn their question only when pressed, so they cannot be prepared
        // by _editor and _deleter as the sheet's own are. That is why they test _loaded() here and
        // pass an empty action otherwise.
        auto* row = new SettingsJobSheetCrudChild(
            _configLabel(sheet), subtitle, questions, [](const Json& question) { return _configLabel(question); },
            [](const Json& question) { return _configSubtitle(question); }, _editor(QStringLiteral("job-sheet"), sheet, job),
            _deleter(QStringLiteral("job-sheet"), sheet), _editor(QStringLiteral("job-sheet-question"), std::nullopt, sheet),
            _loaded() ? SettingsJobSheetCrudChild::QuestionAction([this, sheet](const Json& question) {
                _runConfigEditor(QStringLiteral("job-sheet-question"), question, sheet);
            })
                      : SettingsJobSheetCrudChild::QuestionAction(),
            _loaded() ? SettingsJobSheetCrudChild::QuestionAction([this](const Json& question) {
                _deleter(QStringLiteral("job-sheet-question"), question)();
            })
                      : SettingsJobSheetCrudChild::QuestionAction());
        return row;
    };
    if (sheets.isEmpty())
        rows.append(new SettingsValueRow(QStringLiteral("info"), QStringLiteral("Aucune fiche"), QStringLiteral("Ajoute la première fiche métier.")));
    else {
        for (const Json& job : _configList(_data->mobileConfig, "jobs")) {
            // A trade without a usable id matches no sheet, not even one whose job_id is missing
            // and reads as 0. It still gets its row, with "0 fiche(s)".
            const std::optional<qint64> id = _rowId(job);
            QList<QWidget*> children;
            // Example: a sheet with job_id 7 goes under the trade whose id is 7 and counts in its
            // "1 fiche(s)". A sheet without job_id reads as 0 and is added after the trades, in a
            // row of its own.
            for (const Json& sheet : sheets)
                if (id && _intSetting(json::at(sheet, "job_id"), 0) == *id)
                    children.append(sheetRow(sheet, job));
            // The two empty actions leave the trade without editing or deleting here; the trades
            // section offers both. Only adding a sheet to it is possible.
            rows.append(new SettingsExpandableCrudRow(QStringLiteral("work"), section.color, _configLabel(job),
                                                      QStringLiteral("%1 fiche(s)").arg(children.size()), {}, {}, children,
                                                      QStringLiteral("+ fiche"), _editor(QStringLiteral("job-sheet"), std::nullopt, job)));
        }
        // As listed: a sheet naming a trade that is not there shows nowhere.
        for (const Json& sheet : sheets)
            if (_intSetting(json::at(sheet, "job_id"), 0) == 0)
                rows.append(sheetRow(sheet, std::nullopt));
    }
    return new SettingsDetailCard({fieldServiceColumn({header, new SettingsGroup(rows)})});
}

QWidget* SettingsFieldService::_startupSection()
{
    const Json& application = _data->application;
    auto* edit = fieldServiceOutlined(QStringLiteral("Modifier les textes"), "settings-startup-edit", _loaded() && !_pageWriting());
    // Holds the same key as the switches while the dialog is open, so isWriting() is true and a
    // change saved meanwhile goes to _pending instead of starting a second write of the same
    // settings.
    onPressRun(edit, this, [this] { return _editStartupTexts(); }, {.unknown = AfterUnknown::opensItsOwnSave(), .key = kApplicationWrite});
    QStringList contact;
    // Blank parts are left out before joining, so a label without a phone number shows alone, with
    // no separator left hanging. With neither, the row says that no contact is set.
    for (const char* key : {"day_start_contact_label", "day_start_contact_phone"}) {
        const QString text = json::text(application, key).trimmed();
        if (!text.isEmpty())
            contact << text;
    }
    auto* texts = new SettingsGroup({
        new SettingsValueRow(QStringLiteral("title"), QStringLiteral("Titre avant démarrage"), json::text(application, "day_start_title")),
        new SettingsValueRow(QStringLiteral("warning_amber"), QStringLiteral("Avertissement"),
                             json::text(application, "day_start_incomplete_alert")),
        new SettingsValueRow(QStringLiteral("call"), QStringLiteral("Contact"),
                             contact.isEmpty() ? QStringLiteral("Aucun contact configuré") : contact.join(QStringLiteral(" · "))),
    });
    // Unlike the texts above, which belong to the application settings, the questions are
    // catalogue entries. They are edited one by one through _editor, under the page's key.
    QWidget* questions = _catalogPreview(QStringLiteral("Aucune question"), QStringLiteral("Ajoute la première question de démarrage."),
                                         QStringLiteral("startup-question"), _configList(_data->mobileConfig, "startup_questions"),
                                         settingsSectionOf(SettingsSectionId::startup));
    return new SettingsDetailCard({texts, questions}, edit);
}

// ------------------------------------------------------------ dialogs

void SettingsFieldService::_runConfigEditor(QString kind, std::optional<Json> row, std::optional<Json> parent)
{
    // One of the page's writes: no other starts while the editor is open.
    if (_context)
        runPress(nullptr, _context, [this, kind, row, parent] { return _openConfigEditor(kind, row, parent); },
                 {.unknown = AfterUnknown::opensItsOwnSave(), .key = kSettingsPageWrite});
}

// The arguments are taken by value because this coroutine is suspended while the dialog is open,
// when the row and the action that started it may already be gone.
QCoro::Task<void> SettingsFieldService::_openConfigEditor(QString kind, std::optional<Json> row, std::optional<Json> parent)
{
    if (!_context || !_data)
        co_return;
    // No id comes from two cases, a new entry and a row whose id cannot be read. Both end in a
    // creation below.
    const std::optional<qint64> id = row ? _rowId(*row) : std::nullopt;
    const SettingsFieldServiceWrites writes = _writes;
    // The dialog runs this step when the user saves, and again after a refusal. It holds copies of
    // the write functions, the kind and the id, so it does not depend on this object.
    SettingsWriteStep write = [writes, kind, id](WriteHandle handle, Json body) -> QCoro::Task<bool> {
        // A row without a usable id is saved as a new one.
        if (id)
            return writes.updateConfigEntity(handle, kind, *id, std::move(body));
        return writes.createConfigEntity(handle, kind, std::move(body));
    };
    // The press started by _runConfigEditor lasts as long as this wait, so the page's write key
    // stays held until the editor closes.
    co_await guarded(this, showSettingsConfigEditor(_context, kind, row, parent, _data->mobileConfig, std::move(write), _readAgain()));
}

QCoro::Task<void> SettingsFieldService::_deleteEntity(QString kind, Json item)
{
    // An entry without a usable id cannot be named to the delete function, so nothing is asked and
    // nothing is sent.
    const std::optional<qint64> id = _rowId(item);
    if (!id || !_context)
        co_return;
    // The section may be gone by the answer: guarded stops here then.
    const bool confirmed = co_await guarded(this, confirmSettingsDelete(_context, _configLabel(item)));
    // The delete function is looked at only after the answer: without one, the question is still
    // shown but a yes has no effect.
    if (!confirmed || !_writes.deleteConfigEntity)
        co_return;
    // Asked first: the press holds the write alone; another delete meanwhile does nothing.
    PressHandler remove = [this, kind, entityId = *id](WriteHandle write) { return _deleteNow(write, kind, entityId); };
    // The same key on the same context as the editor, so a deletion and an open editor exclude
    // each other. _readAgain is the step for an answer that never came.
    PressOptions options{.unknown = _readAgain(), .key = kSettingsPageWrite};
    co_await guarded(this, awaitPress(nullptr, _context, std::move(remove), std::move(options)));
}

// A coroutine of its own, so that the kind and the id live in its frame while the write runs and
// not in the handler that started it. Whatever the delete call yields is dropped.
QCoro::Task<void> SettingsFieldService::_deleteNow(WriteHandle write, QString kind, qint64 id)
{
    co_await _writes.deleteConfigEntity(write, kind, id);
}

QCoro::Task<void> SettingsFieldService::_editTracking()
{
    // Asked again although the button was enabled by the same tests: its state dates from the last
    // drawing, and a page write may have begun since.
    if (!_context || !_data || !_loaded() || _pageWriting())
        co_return;
    // The dialog calls saveApplication itself, without passing through _save or touching _values.
    // What it wrote reaches the rows when setData brings the next snapshot.
    co_await guarded(this, showTrackingSettingsDialog(_context, _data->application, _writes.saveApplication, _readAgain()));
}

QCoro::Task<void> SettingsFieldService::_editStartupTexts()
{
    // The same tests as for the tracking dialog, for the same reason.
    if (!_context || !_data || !_loaded() || _pageWriting())
        co_return;
    // Writes through the same saveApplication as the switches and the tracking dialog, as the
    // texts are part of the application settings.
    co_await guarded(this, showSettingsStartupTexts(_context, _data->application, _writes.saveApplication, _readAgain()));
}
