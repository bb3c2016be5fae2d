/*
 * Builds the editors for the messages sent to clients and for the weekly working hours of the
 * company and of its workers. The message editor copies the loaded data into maps keyed by event,
 * and the fields in its folding cards write edits back to those maps, so the body to send is built
 * from the maps and not from the widgets. The hours grid holds a start and an end per weekday and
 * refuses to save while an end does not follow its start. Both editors send their whole content at
 * each save and pass on a reload function to read the page again.
 */
#include "agenda/agenda_company_sections.h"

#include "agenda/agenda_kit.h"
#include "agenda/services/agenda_models.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/time_picker.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pads both parts, so 7:05 becomes "07:05", a form that _read can split and _follows can match.
QString twoDigits(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

// A day row: on one line from 420 px, else the name and close button above the times.
class AgendaDayRow : public QFrame {
public:
    // Putting the widgets into the grid layout makes this row their parent, so they are destroyed
    // with it. The caller keeps plain pointers to the buttons and may use them only while the row
    // lives.
    AgendaDayRow(QLabel* name, QWidget* start, QWidget* end, QWidget* closer, QWidget* parent)
        : QFrame(parent), _name(name), _start(start), _end(end), _closer(closer)
    {
        setObjectName(QStringLiteral("agenda-hours-row"));
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QColor tint = colors.primary;
        tint.setAlphaF(0.05);
        // The id selector keeps the background off the labels and buttons inside the row. The
        // HexArgb form is needed because the plain colour name would drop the 5 % opacity set
        // above.
        setStyleSheet(QStringLiteral("#agenda-hours-row { background: %1; border-radius: 10px; }").arg(tint.name(QColor::HexArgb)));
        _dash = agenda::text(QStringLiteral("–"), this);
        _grid = new QGridLayout(this);
        _grid->setContentsMargins(10, 6, 10, 6);
        _grid->setHorizontalSpacing(8);
        // Starts in the wide form before any size is known, and the first resize event corrects
        // it. At 300 px, for example, the event computes false against the stored true and moves
        // the widgets to the two-line form.
        _arrange(true);
    }
    bool isWide() const { return _wide; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // 420 itself still counts as wide. The grid is rearranged only when the width crosses that
        // limit, so ordinary resizing leaves the layout items alone.
        const bool wide = event->size().width() >= 420;
        if (wide != _wide)
            _arrange(wide);
    }

private:
    // Moves the same five widgets between two arrangements instead of making new ones, so texts,
    // enabled states and click connections survive a resize. In both forms column 4 takes the
    // spare width and pushes the closing button to the right edge in column 5.
    void _arrange(bool wide)
    {
        _wide = wide;
        // Taking a widget out of the layout leaves it alive and still a child of the row, ready to
        // be placed again. On the first call none of them is in the grid yet and this does
        // nothing.
        for (QWidget* widget : std::initializer_list<QWidget*>{_name, _start, _dash, _end, _closer})
            _grid->removeWidget(widget);
        for (int column = 0; column < 6; ++column)
            _grid->setColumnStretch(column, 0);
        if (wide) {
            _name->setFixedWidth(100);
            _grid->addWidget(_name, 0, 0);
            _grid->addWidget(_start, 0, 1);
            _grid->addWidget(_dash, 0, 2);
            _grid->addWidget(_end, 0, 3);
            _grid->setColumnStretch(4, 1);
            _grid->addWidget(_closer, 0, 5);
        } else {
            // setFixedWidth(100) in the wide form sets both the minimum and the maximum width.
            // Both have to be lifted here, or the name would stay held at 100 px although it now
            // spans four columns.
            _name->setMinimumWidth(0);
            _name->setMaximumWidth(QWIDGETSIZE_MAX);
            _grid->addWidget(_name, 0, 0, 1, 4);
            _grid->setColumnStretch(4, 1);
            _grid->addWidget(_closer, 0, 5);
            _grid->addWidget(_start, 1, 0);
            _grid->addWidget(_dash, 1, 1);
            _grid->addWidget(_end, 1, 2);
        }
    }

    QLabel* _name;
    QWidget* _start;
    QWidget* _end;
    QWidget* _closer;
    QLabel* _dash;
    QGridLayout* _grid;
    bool _wide = false;
};

} // namespace

// ---- client messages

AgendaMessagesSection::AgendaMessagesSection(const AgendaMessagesData& data, AgendaSettingsService service, std::function<void()> reload,
                                             QWidget* parent)
    : QWidget(parent), _data(data), _service(std::move(service)), _reload(std::move(reload)), _choices(_channels(data)),
      _reminder(data.reminderHours), _quietStart(data.quietStart), _quietEnd(data.quietEnd)
{
    setObjectName(QStringLiteral("agenda-messages-section"));
    // _keys keeps the received order, which the maps are not relied on for. When a key comes twice
    // the first event wins; a second one would overwrite its values and add another card bound to
    // the same entries.
    for (const AgendaMessageEvent& event : _data.events) {
        if (_keys.contains(event.key))
            continue;
        _keys.append(event.key);
        _labels.insert(event.key, event.label);
        _enabled.insert(event.key, event.enabled);
        _channel.insert(event.key, event.channel);
        _subject.insert(event.key, event.subject);
        _text.insert(event.key, event.body);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(agenda_settings::muted(QStringLiteral("Variables : {client}, {titre}, {type}, {date}, {heure}, {adresse}, {ouvriers}, {entreprise}."),
                                  this));
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    for (const QString& key : std::as_const(_keys)) {
        auto* header = new QWidget();
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* glyph = new QLabel(header);
        row->addWidget(glyph);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(agenda::text(_labels.value(key), header, TiskrelTextStyle::titleSmall, QFont::DemiBold));
        auto* subtitle = agenda_settings::muted(QString(), header);
        subtitle->setObjectName(QStringLiteral("agenda-message-subtitle"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        // Reads the maps each time it is called, so it shows edits made in the body. The key is
        // captured by value because the loop variable is only a reference. A disabled event shows
        // "Inactif" whatever its channel, and an enabled one whose channel is not among _choices
        // gets an empty subtitle.
        const auto drawHeader = [this, key, glyph, subtitle, colors] {
            const bool on = _enabled.value(key);
            glyph->setPixmap(materialPixmap(on ? QStringLiteral("mark_email_read") : QStringLiteral("unsubscribe"), 22,
                                            on ? colors.primary : colors.onSurfaceVariant, glyph->devicePixelRatioF()));
            QString label;
            for (const auto& [value, text] : _choices)
                if (value == _channel.value(key))
                    label = text;
            subtitle->setText(on ? label : QStringLiteral("Inactif"));
        };
        drawHeader();
        // The card receives a function and not a finished widget. As _eventBody fills the fields
        // from the maps, a body built later shows the edits already made and not the loaded data.
        auto* card = new AgendaExpandable(QStringLiteral("agenda-message-") + key, header, [this, key] { return _eventBody(key); }, false, this);
        // The header follows the toggling of the card, not the single edits: switching an event
        // off inside the card changes the icon and subtitle at the next fold.
        card->onToggle([drawHeader](bool) { drawHeader(); });
        column->addWidget(card);
    }

    auto* timing = new QWidget();
    auto* lines = new QVBoxLayout(timing);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    lines->addWidget(agenda::text(QStringLiteral("Rappel la veille à"), timing, TiskrelTextStyle::labelLarge));
    AgendaSettingsLabels hours;
    for (int hour = 0; hour < 24; ++hour)
        hours.append({QString::number(hour), QStringLiteral("%1 h").arg(hour)});
    // An hour outside the day stays what the server holds until the user picks one.
    if (_reminder < 0 || _reminder > 23)
        hours.append({QString::number(_reminder), QStringLiteral("%1 h").arg(_reminder)});
    auto* reminder = agenda_settings::combo(QStringLiteral("agenda-reminder-hour"), hours, timing);
    // The combo stores its values as text, so the hour is looked up as text too. 18 is found at
    // index 18, and an hour such as 30 at the extra entry, index 24.
    reminder->setCurrentIndex(reminder->findData(QString::number(_reminder)));
    // QComboBox::activated fires on a pick by the user and not on setCurrentIndex, so filling the
    // form leaves _reminder as it was loaded.
    connect(reminder, &QComboBox::activated, this, [this, reminder](int index) { _reminder = reminder->itemData(index).toLongLong(); });
    lines->addWidget(reminder);
    auto* quiet = new QHBoxLayout();
    _startButton = agenda_settings::button(QString(), QStringLiteral("agenda-quiet-start"), "outlined", timing);
    _endButton = agenda_settings::button(QString(), QStringLiteral("agenda-quiet-end"), "outlined", timing);
    connect(_startButton, &QPushButton::clicked, this, [this] { launch(this, _pick(true)); });
    connect(_endButton, &QPushButton::clicked, this, [this] { launch(this, _pick(false)); });
    quiet->addWidget(_startButton, 1);
    quiet->addWidget(_endButton, 1);
    lines->addLayout(quiet);
    // Both buttons were created without text and get it here, so this call has to come after both
    // exist.
    _redrawQuiet();
    column->addWidget(agenda_settings::_card(timing, this));

    _saveButton = agenda_settings::button(QStringLiteral("Enregistrer les messages"), QStringLiteral("agenda-messages-save"), "filled", this);
    // When the outcome of a write stays unknown, the page is read again through _reload, because
    // what the server now holds cannot be told from the fields.
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); }, {.unknown = AfterUnknown::reloadStarted(_reload)});
    column->addWidget(_saveButton, 0, Qt::AlignRight);
    // The messages are kept apart from their folding cards: what would be sent is compared.
    _savedBody = _body();
    // Compares contents instead of counting edits, so typing a word and removing it again leaves
    // nothing unsaved. _savedBody has to be filled before this, or the untouched section would
    // already differ from it.
    TiskrelLeaveGuard::trackState(this, [this] { return _body() != _savedBody; });
}

// A non-empty list from the data is used as it is, and the three fixed choices serve only when
// that list is empty. In each pair the value to send comes first and the label shown comes second.
AgendaSettingsLabels AgendaMessagesSection::_channels(const AgendaMessagesData& data)
{
    if (!data.channels.isEmpty())
        return data.channels;
    return {{QStringLiteral("both"), QStringLiteral("E-mail et SMS")},
            {QStringLiteral("email"), QStringLiteral("E-mail")},
            {QStringLiteral("sms"), QStringLiteral("SMS")}};
}

// Builds the fields of one event and ties each of them to the map entry of its key. Each handler
// is connected after its field has received its first value, so opening a card writes nothing to
// the maps and does not make the section look changed.
QWidget* AgendaMessagesSection::_eventBody(const QString& key)
{
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    auto* active = new SettingsSwitch(_enabled.value(key), body);
    active->setObjectName(QStringLiteral("agenda-message-active"));
    connect(active, &SettingsSwitch::toggled, this, [this, key](bool on) { _enabled[key] = on; });
    column->addWidget(agenda_settings::switchLine(QStringLiteral("Actif"), active, body));

    column->addWidget(agenda::text(QStringLiteral("Canal"), body, TiskrelTextStyle::labelLarge));
    auto* channel = agenda_settings::combo(QStringLiteral("agenda-message-channel"), _choices, body);
    // findData gives -1 for a channel outside the list, and the first choice is then shown.
    // _channel still holds the received value and sends it until the user picks an entry.
    channel->setCurrentIndex(std::max(0, channel->findData(_channel.value(key))));
    // An entry with an empty value is stored as "both", so a pick cannot leave the event without a
    // channel.
    connect(channel, &QComboBox::activated, this, [this, key, channel](int index) {
        const QString value = channel->itemData(index).toString();
        _channel[key] = value.isEmpty() ? QStringLiteral("both") : value;
    });
    column->addWidget(channel);

    column->addWidget(agenda::text(QStringLiteral("Sujet"), body, TiskrelTextStyle::labelLarge));
    auto* subject = new QLineEdit(_subject.value(key), body);
    subject->setObjectName(QStringLiteral("agenda-message-subject"));
    // A longer loaded subject is cut in the field at this point. The handler is not connected yet,
    // so _subject keeps the full text until the user edits it.
    subject->setMaxLength(kSubjectLength);
    connect(subject, &QLineEdit::textChanged, this, [this, key](const QString& text) { _subject[key] = text; });
    column->addWidget(subject);

    column->addWidget(agenda::text(QStringLiteral("Message"), body, TiskrelTextStyle::labelLarge));
    auto* text = new QPlainTextEdit(_text.value(key), body);
    text->setObjectName(QStringLiteral("agenda-message-body"));
    // The height is derived from the font, between three and eight lines. With a line spacing of
    // 16, a frame of 1 and a document margin of 4, the extra is 2 * (1 + 4) + 4 = 14, which gives
    // 62 to 142 px; longer texts scroll.
    const int line = text->fontMetrics().lineSpacing();
    const int frame = 2 * (text->frameWidth() + int(text->document()->documentMargin())) + 4;
    text->setMinimumHeight(3 * line + frame);
    text->setMaximumHeight(8 * line + frame);
    connect(text, &QPlainTextEdit::textChanged, this, [this, key, text] { _text[key] = text->toPlainText(); });
    column->addWidget(text);
    return body;
}

// Turns a stored text into a time that the picker can open on, whatever the text holds. "7:30"
// gives 07:30 and "08:15:30" gives 08:15, as pieces after the second are ignored. With a fallback
// of 20, an empty text gives 20:00, "x:30" gives 20:30, and "24:00" is no valid time and gives
// 20:00.
QTime AgendaMessagesSection::_read(const QString& text, int fallbackHour)
{
    const QStringList pieces = text.split(QLatin1Char(':'));
    bool read = false;
    int hour = pieces.value(0).toInt(&read);
    if (!read)
        hour = fallbackHour;
    int minute = pieces.size() > 1 ? pieces[1].toInt(&read) : 0;
    if (pieces.size() > 1 && !read)
        minute = 0;
    const QTime time(hour, minute);
    return time.isValid() ? time : QTime(fallbackHour, 0);
}

void AgendaMessagesSection::_redrawQuiet()
{
    _startButton->setText(QStringLiteral("Pas d’envoi de ") + _quietStart);
    _endButton->setText(QStringLiteral("à ") + _quietEnd);
}

QCoro::Task<void> AgendaMessagesSection::_pick(bool start)
{
    const QTime current = _read(start ? _quietStart : _quietEnd, 20);
    const QString title = start ? QStringLiteral("Pas d’envoi de") : QStringLiteral("Jusqu’à");
    // Nothing is changed while the picker is open or when it ends without a choice. The two ends
    // are not compared with each other, so a span across midnight such as 20:00 to 07:00 is
    // accepted.
    const std::optional<QTime> chosen = co_await guarded(this, pickTime(this, title, current));
    if (!chosen)
        co_return;
    (start ? _quietStart : _quietEnd) = twoDigits(*chosen);
    _redrawQuiet();
}

// Serves both as the request and as the value compared to detect unsaved changes, so a new field
// has to be added here to be sent and to be noticed. It covers every key, also those whose card
// was never opened.
Json AgendaMessagesSection::_body() const
{
    Json events = Json::object();
    for (const QString& key : _keys) {
        Json event = Json::object();
        event["enabled"] = _enabled.value(key, false);
        event["channel"] = json::str(_channel.value(key, QStringLiteral("both")));
        event["subject"] = json::str(_subject.value(key));
        event["body"] = json::str(_text.value(key));
        events[key.toStdString()] = std::move(event);
    }
    Json body = Json::object();
    body["events"] = std::move(events);
    body["reminder_hours"] = _reminder;
    body["quiet_start"] = json::str(_quietStart);
    body["quiet_end"] = json::str(_quietEnd);
    return body;
}

QCoro::Task<void> AgendaMessagesSection::_save(WriteHandle write)
{
    // Lives in the coroutine frame, so it lasts across the wait for the server and ends with the
    // coroutine, whether that returns or throws.
    const TiskrelLeaveGuard::Writing writing(this);
    // Once sent, what was sent is saved, before the page reads it again (or fails to).
    const Json body = _body();
    const QPointer<AgendaMessagesSection> self(this);
    // Stores the body that was sent and not the current fields, so text typed during the write
    // still counts as unsaved. The reload function is captured as a copy and can run even when the
    // section is gone, which is why only the first step checks self.
    std::function<void()> saved = [self, body, reload = _reload] {
        if (self)
            self->_savedBody = body;
        if (reload)
            reload();
    };
    QCoro::Task<bool> running = agenda_settings::_send(this, _service.saveMessages(write, body), QStringLiteral("Messages au client enregistrés."),
                                                      std::move(saved));
    (void)co_await guarded(this, std::move(running));
}

// ---- working hours

const QStringList& _HoursGrid::dayNames()
{
    // Weekdays run from 1 for Monday to 7 for Sunday while this list starts at 0, hence the
    // "weekday - 1" wherever a name is read.
    static const QStringList names{QStringLiteral("lundi"),    QStringLiteral("mardi"),  QStringLiteral("mercredi"), QStringLiteral("jeudi"),
                                   QStringLiteral("vendredi"), QStringLiteral("samedi"), QStringLiteral("dimanche")};
    return names;
}

_HoursGrid::_HoursGrid(const QList<AgendaDayHours>& days, QString saveText, Save save, QWidget* parent)
    : QWidget(parent), _saveAction(std::move(save))
{
    // Every weekday gets an entry, closed by default, so a day absent from the data appears as
    // closed and later lookups find all seven.
    for (int weekday = 1; weekday <= 7; ++weekday)
        _days.insert(weekday, Day{});
    QList<int> seen;
    for (const AgendaDayHours& day : days) {
        const int weekday = int(day.weekday);
        // Days outside 1 to 7 are dropped, since the grid has no row for them. Of two entries for
        // the same day the first is kept.
        if (weekday < 1 || weekday > 7 || seen.contains(weekday))
            continue;
        seen.append(weekday);
        _days[weekday] = Day{day.start, day.end};
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const QString prefix = QStringLiteral("agenda-hours-%1").arg(weekday);
        auto* start = agenda_settings::button(QString(), prefix + QStringLiteral("-start"), "outlined", this);
        auto* end = agenda_settings::button(QString(), prefix + QStringLiteral("-end"), "outlined", this);
        auto* closer = new QToolButton(this);
        closer->setObjectName(prefix + QStringLiteral("-close"));
        closer->setIcon(materialIcon(QStringLiteral("block"), 20, colors.onSurfaceVariant));
        closer->setToolTip(QStringLiteral("Fermé ce jour"));
        closer->setAccessibleName(closer->toolTip());
        closer->setAutoRaise(true);
        connect(start, &QPushButton::clicked, this, [this, weekday] { launch(this, _pick(weekday, true)); });
        connect(end, &QPushButton::clicked, this, [this, weekday] { launch(this, _pick(weekday, false)); });
        // Closing drops both times together. A later pick therefore starts from the default 08:00
        // and 17:00 and not from the hours the day had before.
        connect(closer, &QToolButton::clicked, this, [this, weekday] {
            _days[weekday] = Day{};
            _redrawDay(weekday);
        });
        auto* name = agenda::text(dayNames()[weekday - 1], this, TiskrelTextStyle::bodyMedium, QFont::DemiBold);
        column->addWidget(new AgendaDayRow(name, start, end, closer, this));
        _starts.insert(weekday, start);
        _ends.insert(weekday, end);
        _closers.insert(weekday, closer);
        // Has to follow the three inserts above, because _redrawDay reaches the buttons through
        // those maps.
        _redrawDay(weekday);
    }
    _saveButton = agenda_settings::button(saveText, QStringLiteral("agenda-hours-save"), "filled", this);
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = AfterUnknown::nothingToRead("the week's hours are written whole: sending them again sets the same")});
    column->addWidget(_saveButton, 0, Qt::AlignRight);
}

// Brings the row in line with _days, so it has to be called after each change to a day. The
// closing button can be used only while the day has a start.
void _HoursGrid::_redrawDay(int weekday)
{
    const Day& day = _days[weekday];
    _starts[weekday]->setText(day.first.value_or(QStringLiteral("Fermé")));
    _ends[weekday]->setText(day.second.value_or(QStringLiteral("Fermé")));
    _closers[weekday]->setEnabled(day.first.has_value());
}

QCoro::Task<void> _HoursGrid::_pick(int weekday, bool start)
{
    // Takes a copy, because the entry can change while the picker is open. The copy only decides
    // which time the picker opens on.
    const Day day = _days[weekday];
    const QString current = start ? day.first.value_or(QStringLiteral("08:00")) : day.second.value_or(QStringLiteral("17:00"));
    const QString title = (start ? QStringLiteral("Début du ") : QStringLiteral("Fin du ")) + dayNames()[weekday - 1];
    const std::optional<QTime> chosen = co_await guarded(this, pickTime(this, title, AgendaMessagesSection::_read(current, 8)));
    if (!chosen)
        co_return;
    const QString text = twoDigits(*chosen);
    // Reads the day again after the wait, so a change made meanwhile is kept. The end not picked
    // gets its default when missing: choosing 09:00 as the start of a closed day gives 09:00 to
    // 17:00, so a pick always leaves both times set.
    const Day& now = _days[weekday];
    _days[weekday] = start ? Day{text, now.second.value_or(QStringLiteral("17:00"))} : Day{now.first.value_or(QStringLiteral("08:00")), text};
    _redrawDay(weekday);
}

// Compares minutes since midnight, because text order fails for hours of one digit: "9:00" to
// "10:00" is 540 against 600 and passes, while as text "10:00" sorts before "9:00". Equal times
// are refused, and so is 22:00 to 02:00. Text order is used only when one side does not have the
// clock form.
bool _HoursGrid::_follows(const QString& start, const QString& end)
{
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch a = clock.match(start);
    const QRegularExpressionMatch b = clock.match(end);
    if (a.hasMatch() && b.hasMatch())
        return b.captured(1).toInt() * 60 + b.captured(2).toInt() > a.captured(1).toInt() * 60 + a.captured(2).toInt();
    return end > start;
}

// Returns the first weekday whose end does not follow its start, or 0 for none, which is free
// because weekdays start at 1. Days lacking one or both times are skipped.
int _HoursGrid::_firstRefused() const
{
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const Day& day = _days[weekday];
        if (day.first && day.second && !_follows(*day.first, *day.second))
            return weekday;
    }
    return 0;
}

// All seven days are listed under the keys "1" to "7". A closed day is not left out: its missing
// times go in as empty strings.
Json _HoursGrid::_daysBody() const
{
    Json days = Json::object();
    for (int weekday = 1; weekday <= 7; ++weekday) {
        Json day = Json::object();
        day["start"] = json::str(_days[weekday].first.value_or(QString()));
        day["end"] = json::str(_days[weekday].second.value_or(QString()));
        days[std::to_string(weekday)] = std::move(day);
    }
    return days;
}

QCoro::Task<void> _HoursGrid::_save(WriteHandle write)
{
    // One bad day stops the whole week from being sent, and only the first such day is named. The
    // values stay in the grid to be corrected.
    if (const int refused = _firstRefused()) {
        showSnackBar(this, QStringLiteral("Le ") + dayNames()[refused - 1] + QStringLiteral(", la fin doit suivre le début."));
        co_return;
    }
    (void)co_await guarded(this, _saveAction(write, _daysBody()));
}

AgendaHoursSection::AgendaHoursSection(const AgendaHoursData& data, AgendaSettingsService service, std::function<void()> reload,
                                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("agenda-hours-section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The save functions below can outlive the section, so they hold this pointer, which turns
    // null when the section is destroyed, and not a bare "this".
    const QPointer<AgendaHoursSection> section(this);

    auto* company = new QWidget();
    auto* lines = new QVBoxLayout(company);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    lines->addWidget(agenda::text(QStringLiteral("Horaire de la société"), company, TiskrelTextStyle::titleSmall, QFont::Bold));
    lines->addWidget(agenda_settings::muted(QStringLiteral("Appliqué aux collaborateurs sans horaire propre."), company));
    // The save function is not a coroutine itself: it returns the task made by _send, so its
    // captures are not needed once it has returned. It gives no worker to saveHours, which is what
    // makes this the company's week.
    auto* grid = new _HoursGrid(data.company, QStringLiteral("Enregistrer les horaires de la société"),
                                [section, service, reload](WriteHandle write, Json days) -> QCoro::Task<bool> {
                                    return agenda_settings::_send(section, service.saveHours(write, std::move(days)),
                                                                 QStringLiteral("Horaires de la société enregistrés."), reload);
                                },
                                company);
    grid->setObjectName(QStringLiteral("agenda-hours-company"));
    lines->addWidget(grid);
    column->addWidget(agenda_settings::_card(company, this));

    const QColor muted = TiskrelTheme::colors(this).onSurfaceVariant;
    for (const AgendaWorkerHours& worker : data.workers) {
        auto* header = agenda_settings::titledRow(agenda_settings::glyph(QStringLiteral("person"), muted, nullptr), worker.name,
                                       worker.own ? QStringLiteral("horaire propre") : QStringLiteral("horaire de la société"), nullptr);
        // Captures a copy of the worker, because the loop variable refers to data that belongs to
        // the caller of this constructor. The worker's keycloakId goes to saveHours as a third
        // argument and directs the write to that worker.
        auto makeGrid = [section, service, reload, worker]() -> QWidget* {
            return new _HoursGrid(worker.days, QStringLiteral("Enregistrer cet horaire"), [section, service, reload, worker](WriteHandle write, Json days) {
                return agenda_settings::_send(section, service.saveHours(write, std::move(days), worker.keycloakId),
                                             QStringLiteral("Horaires de l’ouvrier enregistrés."), reload);
            });
        };
        column->addWidget(new AgendaExpandable(QStringLiteral("agenda-hours-") + worker.keycloakId, header, makeGrid, false, this));
    }
}
