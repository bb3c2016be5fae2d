/*
 * Builds the form that creates or edits one reminder rule and sends it to the reminder service.
 * The constructor copies a rule, or a template turned into one, into plain members, then builds
 * the sections whose controls write back to those members as the user picks. Title, description
 * and age are the exception: they stay in their text fields until they are needed. The list of
 * events and the right to a company-wide scope arrive later from the server and refill two boxes.
 * Saving checks the fields, turns the members into one JSON body and closes the page once the
 * service has answered.
 */
#include "reminders/reminder_rule_form_page.h"

#include "core/utils/typed_number.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/tap_frame.h"
#include "core/widgets/time_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The entry's text read as a decimal integer; fallback when it is not one.
qint64 integerOr(const Json& value, qint64 fallback)
{
    // JSON integers are taken as they are. Anything else is read as text in base 10, so "09" gives
    // 9 and " 15 " gives 15, while "abc" gives the fallback.
    if (value.is_number_integer())
        return value.get<qint64>();
    bool ok = false;
    const qint64 number = json::textOf(value).trimmed().toLongLong(&ok);
    return ok ? number : fallback;
}

// Minutes in one unit, so 2 "days" are 2 * 1440 = 2880 minutes. Any unit other than days or hours
// counts as minutes.
qint64 unitFactor(const QString& unit)
{
    if (unit == u"days")
        return 1440;
    if (unit == u"hours")
        return 60;
    return 1;
}

// The form in which dates are both shown on the tiles and sent in the body.
QString isoDate(QDate date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// Shows value when one of the entries carries it, nothing otherwise: the
// stored value stays as it is until another entry is picked.
void showData(QComboBox* box, const QVariant& value)
{
    // Setting the index from code must not look like a change to listeners. findData gives -1 for
    // a value that is not in the list, which leaves the box blank.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(value));
}

// A box offering 1 to last. Each entry carries its number as a qint64, the type of the members
// that showData looks up and that the handlers read back.
QComboBox* numberBox(const char* key, int last)
{
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(key));
    for (int number = 1; number <= last; ++number)
        box->addItem(QString::number(number), qint64(number));
    return box;
}

QFrame* framed(QWidget* parent = nullptr)
{
    auto* frame = new QFrame(parent);
    TiskrelTheme::setRole(frame, QStringLiteral("card"));
    return frame;
}

} // namespace

// The order matters here: members are filled first, since the sections read their starting values
// from them, then the text fields, then the sections that wrap those fields, and last the
// refreshes that show or hide parts already built. A rule means editing; a template or nothing
// means a new rule.
ReminderRuleFormPage::ReminderRuleFormPage(std::optional<ReminderRuleModel> rule, std::optional<QString> initialType,
                                           std::optional<ReminderTemplate> fromTemplate, QWidget* parent)
    : TiskrelScreenScaffold(QString(), nullptr, parent), _rule(std::move(rule)), _template(std::move(fromTemplate))
{
    setObjectName(QStringLiteral("reminder-rule-form"));
    setTitle(_rule ? QStringLiteral("Modifier le rappel")
                   : (_template ? QStringLiteral("Ajouter un rappel") : QStringLiteral("Créer un rappel")));
    setSubtitle(QStringLiteral("Contenu, fréquence, visibilité et notifications."));
    setEyebrow(QStringLiteral("Organisation"));
    setIcon(QStringLiteral("notifications"));

    // An existing rule wins over a template. With a template, base holds the starting values but
    // _rule stays empty, so the type can still be changed and _save passes no id.
    std::optional<ReminderRuleModel> base = _rule;
    if (!base && _template)
        base = _template->toRule();
    qint64 minAge = 0;
    QString title;
    QString description;
    if (base) {
        _type = base->type;
        // No control on this form edits this value. It is read here so that _body can send it back
        // unchanged.
        _severityAfter = integerOr(json::at(base->conditions, "severity_after_minutes"), 1440);
        _sourceCode = base->sourceCode.value_or(QStringLiteral("intervention.pending_validation"));
        _scope = base->scope;
        _severity = base->severity;
        _frequency = json::text(base->recurrence, "frequency", QStringLiteral("daily"));
        _interval = integerOr(json::at(base->recurrence, "interval"), 1);
        _remindBefore = integerOr(json::at(base->notifications, "remind_before_minutes"), 0);
        _monthDay = integerOr(json::at(base->recurrence, "month_day"), 1);
        _active = base->active;
        _push = json::isTrue(base->notifications, "push");
        minAge = integerOr(json::at(base->conditions, "min_age_minutes"), 0);
        title = base->title;
        description = base->description;
        // Reads the time piece by piece: "14:30:00" gives 14:30, "7" gives 07:00 because there is
        // no minute piece, and an hour that is no number becomes 9.
        const QStringList pieces = json::text(base->recurrence, "time", QStringLiteral("09:00")).split(QLatin1Char(':'));
        const qint64 hour = integerOr(Json(json::str(pieces.value(0))), 9);
        const qint64 minute = pieces.size() > 1 ? integerOr(Json(json::str(pieces[1])), 0) : 0;
        _time = QTime(int(hour), int(minute));
        // Numbers off the clock, such as "25:10", make an invalid QTime, which would give an empty
        // text on the tile and in the saved body. 09:00 takes its place.
        if (!_time.isValid())
            _time = QTime(9, 0);
        const Json& days = json::at(base->recurrence, "weekdays");
        // An array replaces the days the page started with, even when it is empty; anything else
        // leaves them alone. Repeated days are kept once, because _toggleWeekday and the chips
        // treat the list as a set: [1, 3, 3] becomes 1 and 3.
        if (days.is_array()) {
            _weekdays.clear();
            for (const Json& day : days) {
                const int number = int(integerOr(day, 1));
                if (!_weekdays.contains(number))
                    _weekdays.append(number);
            }
        }
        _startDate = _parseDate(json::at(base->recurrence, "start_date"));
        _endDate = _parseDate(json::at(base->recurrence, "end_date"));
    } else {
        // Nothing to start from: besides the type, the other members keep the values they were
        // declared with.
        _type = initialType.value_or(QStringLiteral("recurring"));
    }
    // Shows the stored minutes in the largest unit that divides them exactly, so nothing is lost
    // to rounding: 2880 becomes 2 days, 120 becomes 2 hours, and 90 stays 90 because it is no
    // whole number of hours. Zero divides by everything, hence the tests for more than 0, which
    // leave it in the starting unit.
    qint64 ageNumber = minAge;
    if (minAge > 0 && minAge % 1440 == 0) {
        _ageUnit = QStringLiteral("days");
        ageNumber = minAge / 1440;
    } else if (minAge > 0 && minAge % 60 == 0) {
        _ageUnit = QStringLiteral("hours");
        ageNumber = minAge / 60;
    }

    // These fields are made before the sections: _automaticSection wraps _age, and its event box
    // may fill in _title.
    _title = new QLineEdit(title);
    _title->setObjectName(QStringLiteral("rule-title"));
    _description = new QPlainTextEdit(description);
    _description->setObjectName(QStringLiteral("rule-description"));
    // Between three and five lines of text high, plus 16 pixels of margin. With a line spacing of
    // 20 that is 76 to 116 pixels.
    const int line = _description->fontMetrics().lineSpacing();
    _description->setMinimumHeight(line * 3 + 16);
    _description->setMaximumHeight(line * 5 + 16);
    _age = new QLineEdit(QString::number(ageNumber));
    _age->setObjectName(QStringLiteral("rule-age"));
    _age->setInputMethodHints(Qt::ImhDigitsOnly);
    // Connected after the field got its first text, so building it does not call the helper
    // refresh; the constructor does that itself once the label exists.
    connect(_age, &QLineEdit::textChanged, this, &ReminderRuleFormPage::_refreshAgeHelper);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(14);
    column->addWidget(_typeSelector());
    _titleField = tiskrelInputDecoration(_title, {.label = QStringLiteral("Titre du rappel")});
    column->addWidget(_section(QStringLiteral("Contenu"), QStringLiteral("edit_note"),
                               {_titleField, tiskrelInputDecoration(_description, {.label = QStringLiteral("Description ou consigne")})}));
    // Both sections are built whatever the type is. _refreshType then shows one of them, so
    // switching the type back and forth keeps what was entered in the other.
    _automatic = _automaticSection();
    _recurrence = _recurrenceSection();
    column->addWidget(_automatic);
    column->addWidget(_recurrence);
    column->addWidget(_visibilitySection());
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TiskrelTheme::setRole(scroll->viewport(), QStringLiteral("transparent"));
    scroll->setWidget(content);
    setBody(scroll);

    _saveButton = new QPushButton(QStringLiteral("Enregistrer le rappel"));
    _saveButton->setObjectName(QStringLiteral("rule-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    // The press runs under the key "save", which isSaving asks for by the same name: the two must
    // change together.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::notOfferedAgain("a rule has no key to look it up by; the rules read again once the form closes"),
                .key = QStringLiteral("save")});
    auto* bar = new QWidget;
    auto* barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(16, 8, 16, 12);
    barLine->addWidget(_saveButton);
    setBottomBar(new TiskrelHideWhileTyping(bar));

    // Run after the sections have been placed in the page. Making a widget visible while it has no
    // parent would open it as a window of its own.
    _refreshType();
    _refreshFrequency();
    _refreshAgeHelper();
    _refreshSaveButton();
    // Started last, because its answer refills the event and scope boxes, which have to exist by
    // then. The form can be used while the request is under way.
    launch(this, _loadSources());
}

ReminderRuleFormPage::~ReminderRuleFormPage()
{
    // The child widgets are deleted by the base class, after this class's own members are gone. A
    // text change signalled that late would reach _refreshAgeHelper on a page that is already half
    // destroyed.
    disconnect(_age, nullptr, this, nullptr);
}

// Reads an ISO date or date-time and keeps the calendar day as written, without converting it to
// local time: "2025-03-04T23:30:00Z" gives 4 March. Empty or unreadable text gives no date, which
// the tile shows as not set and _body leaves out.
std::optional<QDate> ReminderRuleFormPage::_parseDate(const Json& value)
{
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODateWithMs).date();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

namespace {

// The typed age by the kit's reader: a whole number, never negative; none otherwise.
std::optional<qint64> reminderAge(const QString& typed)
{
    return typed::read(typed, QStringLiteral("Délai"), {.decimals = 0}).whole();
}

} // namespace

// The form sent to the server: 3 with "hours" gives 180. Text that is no valid age counts as 0
// here, so refusing it is left to _ageError, which _save asks first for automatic rules.
qint64 ReminderRuleFormPage::_ageInMinutes() const
{
    return reminderAge(_age->text()).value_or(0) * unitFactor(_ageUnit);
}

QString ReminderRuleFormPage::_ageHelperText() const
{
    // An unreadable entry is treated as 0 and gets the hint for 0; the error itself appears on
    // saving. Otherwise the unit takes an "s" above 1: "1 heure", "2 heures".
    const qint64 number = reminderAge(_age->text()).value_or(0);
    if (number == 0)
        return QStringLiteral("0 = dès que l’élément est en attente.");
    const bool plural = number > 1;
    QString word = _ageUnit == u"days" ? QStringLiteral("jour") : (_ageUnit == u"hours" ? QStringLiteral("heure") : QStringLiteral("minute"));
    if (plural)
        word += QLatin1Char('s');
    return QStringLiteral("Le rappel apparaîtra après %1 %2.").arg(number).arg(word);
}

// No value means the age can be saved. Exactly a year passes, since 365 * 1440 = 525600, while 366
// days make 527040 and are refused.
std::optional<QString> ReminderRuleFormPage::_ageError() const
{
    const std::optional<qint64> read = reminderAge(_age->text());
    if (!read)
        return QStringLiteral("Indiquez une durée valide.");
    // The bare number is tested first, so the multiplication is reached with at most 525600, and
    // the product cannot go past 525600 * 1440.
    const qint64 number = *read;
    // More than 365 days in minutes; kept in 64 bits so a long number cannot wrap.
    if (number >= 525601 || number * unitFactor(_ageUnit) >= 525601)
        return QStringLiteral("La durée ne peut pas dépasser un an.");
    return std::nullopt;
}

// ---- the screen

QWidget* ReminderRuleFormPage::_typeSelector()
{
    // Segment 0 is automatic and segment 1 stands for every other type. The callback below turns
    // the index back into a type by the same order.
    const int selected = _type == u"automatic" ? 0 : 1;
    auto* selector = new ProductSegments({{QStringLiteral("Automatique"), QStringLiteral("rule-type-automatic")},
                                          {QStringLiteral("Récurrent"), QStringLiteral("rule-type-recurring")}},
                                         selected, [this](int index) {
                                             // A second guard besides the disabled selector: the
                                             // type of an existing rule stays as it was loaded.
                                             if (_rule)
                                                 return;
                                             _type = index == 0 ? QStringLiteral("automatic") : QStringLiteral("recurring");
                                             _refreshType();
                                         });
    selector->setObjectName(QStringLiteral("rule-type"));
    // The chosen segment is filled with the primary colour: its icon takes the segment's ink.
    const std::pair<int, QString> icons[] = {{0, QStringLiteral("auto_awesome")}, {1, QStringLiteral("event_repeat")}};
    for (const auto& [index, icon] : icons) {
        QPushButton* segment = selector->segment(index);
        // Painted once now and again at each toggle, because the icon colour depends on whether
        // the segment is checked. The segment is also the context of the connection, so the
        // connection ends with it.
        const auto paint = [segment, icon] {
            tiskrelSetButtonIcon(segment, icon, 18, [segment](const TiskrelColors& c) { return segment->isChecked() ? c.onPrimary : c.primary; });
        };
        paint();
        connect(segment, &QPushButton::toggled, segment, paint);
    }
    // Editing shows the rule's type without letting it change.
    selector->setEnabled(!_rule);
    return selector;
}

// A titled card with the given fields stacked in list order. Adding a field to the layout makes
// the card its parent, so callers hand over widgets without a parent and do not delete them.
QWidget* ReminderRuleFormPage::_section(const QString& title, const QString& icon, const QList<QWidget*>& fields)
{
    QFrame* frame = framed();
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.primary; }, frame));
    QLabel* label = plainLabel(title, frame);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
    head->addWidget(label, 1);
    column->addLayout(head);
    for (QWidget* field : fields)
        column->addWidget(field);
    return frame;
}

// A row with an icon, two texts and a switch, bound to the bool behind value. The row keeps that
// pointer, so it must outlive the row; the callers pass members of the page.
QWidget* ReminderRuleFormPage::_switchOption(const QString& key, const QString& icon, const QString& title,
                                             const QString& explanation, bool* value)
{
    auto* toggle = new SettingsSwitch(*value);
    toggle->setObjectName(key);
    auto* iconLabel = new TiskrelIconLabel(icon, 22, {});
    // Draws icon and switch from the bool, which is the one source of truth. Signals are blocked
    // so that setting the switch is not reported as a toggle.
    const auto paint = [iconLabel, toggle, value] {
        const bool on = *value;
        iconLabel->setColor([on](const TiskrelColors& c) { return on ? c.primary : c.outline; });
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    };
    // Shared by a tap on the row and a click on the switch. On a click the switch has already
    // changed itself; flipping the bool and painting from it brings both to the same state.
    const auto flip = [value, paint] {
        *value = !*value;
        paint();
    };
    auto* row = new TapFrame(flip);
    row->setObjectName(key + QStringLiteral("-row"));
    TiskrelTheme::setRole(row, QStringLiteral("card"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    iconLabel->setParent(row);
    line->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* head = plainLabel(title, row);
    head->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    QLabel* detail = plainLabel(explanation, row);
    detail->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
    texts->addWidget(head);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    line->addWidget(toggle);
    connect(toggle, &QAbstractButton::clicked, row, [flip] { flip(); });
    paint();
    return row;
}

QWidget* ReminderRuleFormPage::_automaticSection()
{
    _sourceBox = new QComboBox;
    _sourceBox->setObjectName(QStringLiteral("rule-source"));
    // Reacts to activated, which comes from a user's choice and not from refilling the list, so
    // loading the events leaves the stored code alone.
    connect(_sourceBox, &QComboBox::activated, this, [this](int index) {
        _sourceCode = _sourceBox->itemData(index).toString();
        // The event's label serves as a title while there is none; a title already typed is kept.
        if (_title->text().trimmed().isEmpty())
            _title->setText(_sourceBox->itemText(index));
    });
    _ageField = tiskrelInputDecoration(_age, {.label = QStringLiteral("En attente depuis")});
    _ageHelper = plainLabel(QString(), nullptr, "rule-age-helper");
    _ageHelper->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(_ageHelper, QStringLiteral("secondary"));
    // In the same order as the segments below, since the index links the two.
    const QStringList units{QStringLiteral("minutes"), QStringLiteral("hours"), QStringLiteral("days")};
    auto* unit = new ProductSegments({{QStringLiteral("Minutes"), QStringLiteral("rule-age-unit-minutes")},
                                      {QStringLiteral("Heures"), QStringLiteral("rule-age-unit-hours")},
                                      {QStringLiteral("Jours"), QStringLiteral("rule-age-unit-days")}},
                                     int(units.indexOf(_ageUnit)), [this, units](int index) {
                                         // The typed number stays and only its meaning changes: 2
                                         // hours (120 minutes) become 2 days (2880 minutes), so
                                         // the helper text has to be rewritten.
                                         _ageUnit = units.value(index);
                                         _refreshAgeHelper();
                                     });
    unit->setObjectName(QStringLiteral("rule-age-unit"));
    return _section(QStringLiteral("Condition automatique"), QStringLiteral("rule_folder"),
                    {tiskrelInputDecoration(_sourceBox, {.label = QStringLiteral("Évènement à surveiller")}), _ageField, _ageHelper, unit});
}

// Builds the controls for every frequency at once. The weekday and month-day rows are kept as
// members so that _refreshFrequency can show the one that applies.
QWidget* ReminderRuleFormPage::_recurrenceSection()
{
    auto* frequency = new QComboBox;
    frequency->setObjectName(QStringLiteral("rule-frequency"));
    frequency->addItem(QStringLiteral("Jour"), QStringLiteral("daily"));
    frequency->addItem(QStringLiteral("Semaine"), QStringLiteral("weekly"));
    frequency->addItem(QStringLiteral("Mois"), QStringLiteral("monthly"));
    showData(frequency, _frequency);
    connect(frequency, &QComboBox::activated, this, [this, frequency](int index) {
        _frequency = frequency->itemData(index).toString();
        _refreshFrequency();
    });
    // A stored interval outside 1 to 30, say 45, shows as a blank box but stays in _interval and
    // is sent again unless another entry is picked.
    QComboBox* interval = numberBox("rule-interval", 30);
    showData(interval, _interval);
    connect(interval, &QComboBox::activated, this, [this, interval](int index) { _interval = interval->itemData(index).toLongLong(); });
    auto* periodRow = new QWidget;
    auto* periodLine = new QHBoxLayout(periodRow);
    periodLine->setContentsMargins(0, 0, 0, 0);
    periodLine->setSpacing(12);
    periodLine->addWidget(tiskrelInputDecoration(frequency, {.label = QStringLiteral("Fréquence")}), 2);
    periodLine->addWidget(tiskrelInputDecoration(interval, {.label = QStringLiteral("Tous les")}), 1);

    auto* timeTile = new TapFrame([this] { launch(this, _pickTime()); });
    timeTile->setObjectName(QStringLiteral("rule-time"));
    TiskrelTheme::setRole(timeTile, QStringLiteral("card"));
    auto* timeLine = new QHBoxLayout(timeTile);
    timeLine->setContentsMargins(14, 10, 14, 10);
    timeLine->setSpacing(12);
    timeLine->addWidget(new TiskrelIconLabel(QStringLiteral("schedule"), 24, [](const TiskrelColors& c) { return c.primary; }, timeTile));
    auto* timeTexts = new QVBoxLayout;
    timeTexts->setSpacing(0);
    QLabel* timeLabel = plainLabel(QStringLiteral("Heure du rappel"), timeTile);
    timeLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    _timeText = plainLabel(QString(), timeTile, "rule-time-text");
    _timeText->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    timeTexts->addWidget(timeLabel);
    timeTexts->addWidget(_timeText);
    timeLine->addLayout(timeTexts, 1);
    _timeText->setText(_time.toString(QStringLiteral("HH:mm")));

    _weekdayRow = new QWidget;
    auto* weekColumn = new QVBoxLayout(_weekdayRow);
    weekColumn->setContentsMargins(0, 0, 0, 0);
    weekColumn->setSpacing(8);
    QLabel* weekLabel = plainLabel(QStringLiteral("Jours concernés"), _weekdayRow);
    weekLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    weekColumn->addWidget(weekLabel);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    const QStringList letters{QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("M"), QStringLiteral("J"),
                              QStringLiteral("V"), QStringLiteral("S"), QStringLiteral("D")};
    // Days are numbered from 1, Monday, to 7, Sunday, and sent that way, while letters and chips
    // are indexed from 0: day 3 has letters[2].
    for (int day = 1; day <= 7; ++day) {
        auto* chip = new TiskrelChoiceChip(letters[day - 1], _weekdayRow);
        chip->setObjectName(QStringLiteral("rule-weekday-%1").arg(day));
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, day] { _toggleWeekday(day); });
        _weekdayChips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    weekColumn->addLayout(chips);
    // Has to follow the loop, as it marks the chips collected there.
    _refreshWeekdays();

    QComboBox* monthDay = numberBox("rule-month-day", 31);
    showData(monthDay, _monthDay);
    connect(monthDay, &QComboBox::activated, this, [this, monthDay](int index) { _monthDay = monthDay->itemData(index).toLongLong(); });
    _monthDayRow = tiskrelInputDecoration(monthDay, {.label = QStringLiteral("Jour du mois")});

    auto* dates = new QWidget;
    auto* datesLine = new QHBoxLayout(dates);
    datesLine->setContentsMargins(0, 0, 0, 0);
    datesLine->setSpacing(12);
    datesLine->addWidget(_dateTile(QStringLiteral("rule-start-date"), QStringLiteral("Début"), &_startDate), 1);
    datesLine->addWidget(_dateTile(QStringLiteral("rule-end-date"), QStringLiteral("Fin facultative"), &_endDate), 1);

    // Each entry carries its lead time in minutes, the unit of remind_before_minutes: one day is
    // 1440.
    auto* remind = new QComboBox;
    remind->setObjectName(QStringLiteral("rule-remind-before"));
    remind->addItem(QStringLiteral("À l’heure prévue"), qint64(0));
    remind->addItem(QStringLiteral("15 minutes avant"), qint64(15));
    remind->addItem(QStringLiteral("30 minutes avant"), qint64(30));
    remind->addItem(QStringLiteral("1 heure avant"), qint64(60));
    remind->addItem(QStringLiteral("1 jour avant"), qint64(1440));
    showData(remind, _remindBefore);
    connect(remind, &QComboBox::activated, this, [this, remind](int index) { _remindBefore = remind->itemData(index).toLongLong(); });
    TiskrelDecoratedField* remindField = tiskrelInputDecoration(remind, {.label = QStringLiteral("Notification")});
    QLabel* remindHelp = plainLabel(QStringLiteral("Anticiper la notification push par rapport à l’échéance."));
    remindHelp->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(remindHelp, QStringLiteral("secondary"));

    return _section(QStringLiteral("Récurrence"), QStringLiteral("calendar_month"),
                    {periodRow, timeTile, _weekdayRow, _monthDayRow, dates, remindField, remindHelp});
}

// A tile that shows an optional date, opens the picker on a tap and has a button to clear it. It
// keeps the pointer to the date, which must therefore outlive the tile; both callers pass members
// of the page.
QWidget* ReminderRuleFormPage::_dateTile(const QString& key, const QString& label, std::optional<QDate>* date)
{
    // The tap needs the value label made inside the tile: it is bound once they exist.
    auto tap = std::make_shared<std::function<void()>>();
    // The frame takes its callback on construction, before the label and button exist. It holds a
    // shared function that stays empty until the last step fills it, hence the test.
    auto* tile = new TapFrame([tap] {
        if (*tap)
            (*tap)();
    });
    tile->setObjectName(key);
    TiskrelTheme::setRole(tile, QStringLiteral("card"));
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(12, 8, 8, 8);
    line->setSpacing(10);
    line->addWidget(new TiskrelIconLabel(QStringLiteral("calendar_today"), 20, [](const TiskrelColors& c) { return c.primary; }, tile));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* head = plainLabel(label, tile);
    head->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    QLabel* value = plainLabel(QString(), tile, nullptr);
    value->setObjectName(key + QStringLiteral("-text"));
    value->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    texts->addWidget(head);
    texts->addWidget(value);
    line->addLayout(texts, 1);
    auto* clear = new QToolButton(tile);
    clear->setObjectName(key + QStringLiteral("-clear"));
    clear->setToolTip(QStringLiteral("Effacer"));
    clear->setAutoRaise(true);
    tiskrelSetButtonIcon(clear, QStringLiteral("close"), 18, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    line->addWidget(clear);
    // Redraws the tile from the date; the clear button shows only while there is something to
    // clear. Every change of the date must be followed by this call.
    const auto paint = [value, clear, date] {
        value->setText(*date ? isoDate(**date) : QStringLiteral("Non définie"));
        clear->setVisible(date->has_value());
    };
    paint();
    connect(clear, &QToolButton::clicked, tile, [date, paint] {
        date->reset();
        paint();
    });
    *tap = [this, date, paint] { launch(this, _pickDate(date, paint)); };
    return tile;
}

// Opens on the current date, or today if there is none, and offers one year back to 3650 days
// ahead. Cancelling leaves the date as it was. The paint function is taken by value because the
// coroutine needs it after the caller has returned.
QCoro::Task<void> ReminderRuleFormPage::_pickDate(std::optional<QDate>* date, std::function<void()> paint)
{
    const QDate today = Clock::now().date();
    const std::optional<QDate> picked =
        co_await guarded(this, pickDate(this, date->value_or(today), today.addDays(-365), today.addDays(3650)));
    if (!picked)
        co_return;
    *date = *picked;
    paint();
}

QWidget* ReminderRuleFormPage::_visibilitySection()
{
    _scopeBox = new QComboBox;
    _scopeBox->setObjectName(QStringLiteral("rule-scope"));
    connect(_scopeBox, &QComboBox::activated, this, [this](int index) { _scope = _scopeBox->itemData(index).toString(); });
    // Fills the box before the server has answered; _loadSources calls it again once the right to
    // the company scope is known.
    _refreshScope();
    auto* severity = new QComboBox;
    severity->setObjectName(QStringLiteral("rule-severity"));
    severity->addItem(QStringLiteral("Normale"), QStringLiteral("normal"));
    severity->addItem(QStringLiteral("Importante"), QStringLiteral("important"));
    severity->addItem(QStringLiteral("Urgente"), QStringLiteral("urgent"));
    showData(severity, _severity);
    connect(severity, &QComboBox::activated, this, [this, severity](int index) { _severity = severity->itemData(index).toString(); });
    return _section(QStringLiteral("Visibilité et notification"), QStringLiteral("notifications"),
                    {tiskrelInputDecoration(_scopeBox, {.label = QStringLiteral("Périmètre")}),
                     tiskrelInputDecoration(severity, {.label = QStringLiteral("Priorité")}),
                     _switchOption(QStringLiteral("rule-push"), QStringLiteral("notifications"), QStringLiteral("Notification push"),
                                   QStringLiteral("Envoyer une notification sur mes appareils autorisés."), &_push),
                     _switchOption(QStringLiteral("rule-active"), QStringLiteral("rule"), QStringLiteral("Règle active"),
                                   QStringLiteral("Afficher et évaluer ce rappel automatiquement."), &_active)});
}

void ReminderRuleFormPage::_refreshAgeHelper()
{
    if (_ageHelper)
        _ageHelper->setText(_ageHelperText());
}

// Shows one of the two sections and hides the other. Anything but "automatic" counts as recurring,
// as in _body.
void ReminderRuleFormPage::_refreshType()
{
    const bool automatic = _type == u"automatic";
    _automatic->setVisible(automatic);
    _recurrence->setVisible(!automatic);
}

// A daily rule needs neither row. Hiding a row keeps its choice, but _body sends only the one that
// fits the frequency.
void ReminderRuleFormPage::_refreshFrequency()
{
    _weekdayRow->setVisible(_frequency == u"weekly");
    _monthDayRow->setVisible(_frequency == u"monthly");
}

void ReminderRuleFormPage::_refreshSources()
{
    const QSignalBlocker quiet(_sourceBox);
    // Filling an empty box selects its first entry by itself. showData then puts the selection
    // back on the stored code, or on nothing if the list lacks it, so the box does not show an
    // event that was not chosen.
    _sourceBox->clear();
    for (const Json& source : _sources)
        _sourceBox->addItem(json::text(source, "label"), json::text(source, "code"));
    showData(_sourceBox, _sourceCode);
}

void ReminderRuleFormPage::_refreshScope()
{
    const QSignalBlocker quiet(_scopeBox);
    _scopeBox->clear();
    _scopeBox->addItem(QStringLiteral("Mes éléments uniquement"), QStringLiteral("mine"));
    if (_mayViewCompany)
        _scopeBox->addItem(QStringLiteral("Toute la société"), QStringLiteral("company"));
    // A "company" scope shows as blank while that entry is not offered; _scope itself is not
    // changed here.
    showData(_scopeBox, _scope);
}

void ReminderRuleFormPage::_refreshWeekdays()
{
    // Day numbers start at 1 and chips at index 0. The chips are marked from _weekdays, so the
    // list decides and not the chip that was tapped.
    for (int day = 1; day <= _weekdayChips.size(); ++day)
        _weekdayChips[day - 1]->setSelected(_weekdays.contains(day));
}

bool ReminderRuleFormPage::isSaving() const { return isPressRunning(this, QStringLiteral("save")); }

void ReminderRuleFormPage::_refreshSaveButton()
{
    tiskrelSetButtonIcon(_saveButton, QStringLiteral("check"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
}

// Adds or removes a day but keeps at least one: with day 3 alone, tapping it changes nothing. New
// days go to the end, so 1 and 5 followed by 3 are sent as [1, 5, 3].
void ReminderRuleFormPage::_toggleWeekday(int day)
{
    if (!_weekdays.contains(day))
        _weekdays.append(day);
    else if (_weekdays.size() > 1)
        _weekdays.removeAll(day);
    // Needed even when the list did not change, so that the chip of a last remaining day is marked
    // as selected again.
    _refreshWeekdays();
}

QCoro::Task<void> ReminderRuleFormPage::_pickTime()
{
    const std::optional<QTime> picked = co_await guarded(this, pickTime(this, QStringLiteral("Heure du rappel"), _time, QStringLiteral("rule-time")));
    // Closing the picker without a choice keeps the old time.
    if (!picked)
        co_return;
    _time = *picked;
    _timeText->setText(_time.toString(QStringLiteral("HH:mm")));
}

QCoro::Task<void> ReminderRuleFormPage::_loadSources()
{
    Json answer;
    try {
        answer = co_await guarded(this, _service.sources());
    } catch (const Cancelled&) {
        // A cancellation is passed on, not treated as a failed request, which would end this
        // coroutine as if it had finished normally.
        throw;
    } catch (...) {
        co_return; // the form works without them: no list, no company scope
    }
    _sources.clear();
    // Entries that are no JSON objects are dropped, because _refreshSources reads a label and a
    // code from each.
    for (const Json& source : json::listAt(answer, "data"))
        if (source.is_object())
            _sources.append(source);
    _mayViewCompany = json::isTrue(answer, "can_view_company");
    // Without the right to the whole company the scope goes back to the user's own items, also for
    // a rule loaded as "company". This has to come before _refreshScope, which displays _scope.
    if (!_mayViewCompany)
        _scope = QStringLiteral("mine");
    _sourcesLoaded = true;
    _refreshSources();
    _refreshScope();
}

// ---- saving

Json ReminderRuleFormPage::_body() const
{
    const bool automatic = _type == u"automatic";
    Json body = Json::object();
    body["type"] = json::str(_type);
    body["module_code"] = automatic ? "intervention" : "general";
    // A recurring rule sends null, even though _sourceCode may still hold an event from the other
    // section.
    body["source_code"] = automatic ? Json(json::str(_sourceCode)) : Json(nullptr);
    // Present only when the form was opened from a template.
    if (_template)
        body["template_key"] = json::str(_template->key);
    body["title"] = json::str(_title->text().trimmed());
    body["description"] = json::str(_description->toPlainText().trimmed());
    body["scope"] = json::str(_scope);
    body["severity"] = json::str(_severity);
    body["active"] = _active;
    body["dashboard_visible"] = true;
    Json conditions = Json::object();
    // Always in minutes, whichever unit is shown. The conditions go out for both types of rule.
    conditions["min_age_minutes"] = _ageInMinutes();
    conditions["severity_after_minutes"] = _severityAfter;
    body["conditions"] = std::move(conditions);
    Json notifications = Json::object();
    notifications["push"] = _push;
    notifications["at_due_time"] = true;
    notifications["remind_before_minutes"] = _remindBefore;
    body["notifications"] = std::move(notifications);
    // An automatic rule has no "recurrence" key at all. For a recurring one, optional parts are
    // left out rather than sent as null: a monthly rule on day 15 with no dates carries month_day
    // 15 but no weekdays, start_date or end_date.
    if (!automatic) {
        Json recurrence = Json::object();
        recurrence["frequency"] = json::str(_frequency);
        recurrence["interval"] = _interval;
        recurrence["time"] = json::str(_time.toString(QStringLiteral("HH:mm")));
        recurrence["timezone"] = "Europe/Brussels";
        if (_frequency == u"weekly") {
            Json days = Json::array();
            for (int day : _weekdays)
                days.push_back(day);
            recurrence["weekdays"] = std::move(days);
        }
        if (_frequency == u"monthly")
            recurrence["month_day"] = _monthDay;
        if (_startDate)
            recurrence["start_date"] = json::str(isoDate(*_startDate));
        if (_endDate)
            recurrence["end_date"] = json::str(isoDate(*_endDate));
        body["recurrence"] = std::move(recurrence);
    }
    return body;
}

QCoro::Task<void> ReminderRuleFormPage::_save(WriteHandle write)
{
    const bool automatic = _type == u"automatic";
    // Both checks run and both fields are written before returning, so two mistakes show at once
    // and an error from an earlier press is replaced by empty text.
    const QString titleError = _title->text().trimmed().isEmpty() ? QStringLiteral("Indiquez un titre.") : QString();
    _titleField->setErrorText(titleError);
    // The age is checked for automatic rules alone: for the others its field is hidden, and an
    // error there could not be seen.
    const QString ageError = automatic ? _ageError().value_or(QString()) : QString();
    _ageField->setErrorText(ageError);
    if (!titleError.isEmpty() || !ageError.isEmpty())
        co_return;
    // The event box has no error text of its own here, so this message goes to the snack bar.
    if (automatic && _sourceCode.isEmpty()) {
        showSnackBar(this, QStringLiteral("Choisissez un évènement à surveiller."));
        co_return;
    }
    // Editing passes the rule's id; a new rule, from a template or not, has none.
    const std::optional<qint64> id = _rule ? std::optional<qint64>(_rule->id) : std::nullopt;
    // The body is built before the request starts, so edits made while it runs are not part of it.
    // If the call throws, the lines below are skipped and the form stays open with its entries.
    co_await guarded(this, _service.saveRule(write, _body(), id));
    // Left disabled: the form is going.
    setPressEnabled(_saveButton, false);
    // The result true is given after a completed save, which lets the opener tell it from a form
    // that was simply closed.
    closePageWithResult(this, true);
}
