/*
 * Draws the signed-in employee's time clock page and sends its punches and correction requests.
 * Loading reads the status, the settings and the last fourteen days together, stores them in
 * members, and _redraw() rebuilds the page from those members. A press on a clock button runs
 * _clock(), which gathers the position and selfie the settings ask for, sends the punch under a
 * key and loads again. A day's "Corriger" link runs _correct(), whose dialog sends through
 * _sendCorrection() before the days are read again. The _loads counter settles overlapping loads,
 * and _unansweredPunch carries a punch's key from one press to the next.
 */
#include "rh/my_time_page.h"

#include "core/widgets/busy_action.h"
#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/still_photo.h"
#include "core/widgets/tap_frame.h"
#include "core/widgets/time_picker.h"
#include "rh/rh_blocks.h"
#include "rh/services/rh_vocabulary.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The names that presses run under. isBusy() looks presses up by these two, so a press registered
// under another text would not count there.
const QString kPunchAction = QStringLiteral("punch");
const QString kCorrectAction = QStringLiteral("correct");

} // namespace

namespace {

const QString kMyTimeDate = QStringLiteral("dd/MM/yyyy");

// A value or the failure of one of the loads that go out together.
template <typename T>
struct MyTimeRead {
    // After myTimeRead() one of the two is set: value when the task returned, error when it threw.
    // Test error before dereferencing value.
    std::optional<T> value;
    std::exception_ptr error;
};

// Turns a throw into data. _load() can then await its three reads one after the other without the
// first failure skipping the rest, and compare the errors once all have ended.
template <typename T>
QCoro::Task<MyTimeRead<T>> myTimeRead(QCoro::Task<T> task)
{
    MyTimeRead<T> read;
    try {
        read.value.emplace(co_await std::move(task));
    } catch (...) {
        read.error = std::current_exception();
    }
    co_return read;
}

QString myTimeFailure(std::exception_ptr error) { return stripExceptionPrefix(errorText(std::move(error))); }

// "work_date", else "date", as a calendar day (never through a zone).
std::optional<QDate> myTimeDayOf(const Json& day)
{
    // The fallback depends on "work_date" being absent or null. One that is present but unreadable
    // is not replaced by "date".
    const std::optional<QString> text = json::has(day, "work_date") && !json::at(day, "work_date").is_null()
                                            ? json::optText(day, "work_date")
                                            : json::optText(day, "date");
    if (!text)
        return std::nullopt;
    // Cutting to ten characters drops any time and offset: "2024-03-05T23:30:00Z" stays 5 March
    // whatever the local zone.
    const QDate date = QDate::fromString(text->trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Accepts JSON integers alone: 3600 is read, while 3600.0 or "3600" gives nullopt, which both
// callers take as 0.
std::optional<qint64> myTimeSeconds(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<qint64>();
    return std::nullopt;
}

// A null mode reads as "disabled", so a setting the service leaves null asks nothing of the
// employee.
QString myTimeMode(const Json& settings, const char* key)
{
    const Json& value = json::at(settings, key);
    return value.is_null() ? QStringLiteral("disabled") : json::textOf(value);
}

// True for an explicit JSON false and nothing else: a null setting leaves the feature on. Settings
// read through json::isTrue() work the other way round and need an explicit true.
bool myTimeOff(const Json& settings, const char* key) { return json::at(settings, key) == Json(false); }

// The status badge: the icon in the tone on the same tone at 15 %.
class MyTimeBadge : public QWidget {
public:
    MyTimeBadge(const QString& icon, TiskrelColorPick tone, QWidget* parent = nullptr) : QWidget(parent), _tone(std::move(tone))
    {
        setFixedSize(56, 56);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        // Uses the member _tone, because the tone parameter has already been moved from in the
        // initialiser list.
        line->addWidget(new TiskrelIconLabel(icon, 30, _tone, this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tone is resolved at each paint, so the disc takes the colours of the theme in force
        // at that moment.
        QColor fill = _tone(TiskrelTheme::colors(this));
        fill.setAlphaF(0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
    }

private:
    TiskrelColorPick _tone;
};

// The tone is a function rather than a colour, so that the widgets showing it can resolve it
// against the current theme.
struct MyTimeStatusLook {
    QString label;
    QString icon;
    TiskrelColorPick tone;
};

// Every status other than "working" and "on_break", an empty one included, looks like "not clocked
// in yet". offeredTypes() falls back the same way and offers "clock_in", so the badge and the
// button agree; a new status has to be added to both.
MyTimeStatusLook myTimeLook(const QString& status)
{
    if (status == u"working")
        return {QStringLiteral("Au travail"), QStringLiteral("work"), [](const TiskrelColors&) { return QColor::fromRgba(0xFF4CAF50); }};
    if (status == u"on_break")
        return {QStringLiteral("En pause"), QStringLiteral("coffee"), [](const TiskrelColors&) { return QColor::fromRgba(0xFFFF9800); }};
    return {QStringLiteral("Pas encore pointé"), QStringLiteral("home"), [](const TiskrelColors& c) { return c.outline; }};
}

// The last return serves "break_end" and any type not named above it.
QString myTimeIcon(const QString& type)
{
    if (type == u"clock_in")
        return QStringLiteral("login");
    if (type == u"clock_out")
        return QStringLiteral("logout");
    if (type == u"break_start")
        return QStringLiteral("coffee");
    return QStringLiteral("play_arrow");
}

// A clock button in the primary tones, or the secondary ones for "Départ"
// and "Début de pause"; redrawn with the theme.
QPushButton* myTimeButton(const QString& type)
{
    auto* button = new QPushButton(clockEventLabel(type));
    // The type is part of the object name, as in "my-time-clock_in", so each button on the card
    // can be found by itself.
    button->setObjectName(QStringLiteral("my-time-") + type);
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    const bool secondary = type == u"clock_out" || type == u"break_start";
    // Captures by value because keepFresh() holds on to the closure after this function has
    // returned.
    auto paint = [button, secondary, type] {
        const TiskrelColors& c = TiskrelTheme::colors(button);
        // The schemes' tertiary is their secondary colour: its container is the secondary container.
        const QColor fill = secondary ? c.tertiaryContainer() : c.primary;
        const QColor ink = secondary ? c.onTertiaryContainer() : c.onPrimary;
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; padding: 8px 18px; font-weight: 600; }"
                                             "QPushButton:disabled { background: %3; color: %4; }")
                                  .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb), c.surfaceContainerHigh.name(QColor::HexArgb),
                                       c.onSurfaceVariant.name(QColor::HexArgb)));
        // The icon gets the ink worked out for this painting and ignores the colours passed to it;
        // it follows the theme because the whole closure runs again.
        tiskrelSetButtonIcon(button, myTimeIcon(type), 20, [ink](const TiskrelColors&) { return ink; });
    };
    // The direct call gives the button its first look; keepFresh() takes the same closure for the
    // later ones.
    paint();
    TiskrelTheme::keepFresh(button, paint);
    return button;
}

} // namespace

// ---- the correction dialog

namespace {

// The form inside the correction dialog: punch type, time and reason. The chosen time lives in the
// time field and the button merely displays it, so a change to time has to be followed by
// _showTime(). value() gathers the three for sending.
class MyTimeCorrectionBody : public QWidget {
public:
    explicit MyTimeCorrectionBody(QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        QLabel* typeLabel = plainLabel(QStringLiteral("Pointage"), this);
        TiskrelTheme::setTextRole(typeLabel, QStringLiteral("label"));
        column->addWidget(typeLabel);
        type = new QComboBox(this);
        type->setObjectName(QStringLiteral("my-time-correction-type"));
        // Each entry shows the label and carries the type as its data; value() reads the data, so
        // labels can be reworded without changing what is sent.
        for (const ClockEventType& known : kClockEventTypes)
            type->addItem(QString::fromUtf8(known.label), QString::fromLatin1(known.type));
        // Opens on a departure, which goes with the 17:00 default of time. Should the type not be
        // in the list, findData() returns -1, nothing is selected and value() gives an empty type.
        type->setCurrentIndex(type->findData(QStringLiteral("clock_out")));
        column->addWidget(type);
        timeRow = new QPushButton(this);
        timeRow->setObjectName(QStringLiteral("my-time-correction-time"));
        TiskrelTheme::setVariant(timeRow, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(timeRow, QStringLiteral("schedule"), 20, [](const TiskrelColors& c) { return c.primary; });
        connect(timeRow, &QPushButton::clicked, this, [this] { launch(this, _pick()); });
        column->addWidget(timeRow);
        // Has to follow the creation of timeRow, since it writes the button's text.
        _showTime();
        QLabel* reasonLabel = plainLabel(QStringLiteral("Motif"), this);
        TiskrelTheme::setTextRole(reasonLabel, QStringLiteral("label"));
        column->addWidget(reasonLabel);
        reason = rhMessageField(2, 4, "my-time-correction-reason");
        // The field was made without a parent; adding it to this widget's layout gives it one.
        column->addWidget(reason);
    }

    // The reason goes out as typed, spaces included. _sendCorrection() and _correct() each trim it
    // before testing for blank.
    MyTimeCorrection value() const { return {type->currentData().toString(), time, reason->toPlainText()}; }

    QComboBox* type;
    QPushButton* timeRow;
    QPlainTextEdit* reason;
    QTime time{17, 0};

private:
    void _showTime() { timeRow->setText(QStringLiteral("Heure : ") + time.toString(QStringLiteral("HH:mm"))); }

    QCoro::Task<void> _pick()
    {
        // The current time is handed to the picker, so a second opening starts from the last
        // choice and not from 17:00.
        const std::optional<QTime> chosen =
            co_await guarded(this, pickTime(this, QStringLiteral("Heure"), time, QStringLiteral("my-time-correction-pick")));
        if (!chosen)
            co_return; // a cancelled picker changes nothing
        time = *chosen;
        _showTime();
    }
};

} // namespace

// Gives the correction the dialog closed with, or none when it was closed without one. The send
// step arrives from the page and is called from the dialog's own button, so the dialog knows
// nothing of the service.
QCoro::Task<std::optional<MyTimeCorrection>> showMyTimeCorrectionDialog(QWidget* context, QDate day, MyTimeSend send)
{
    // The day and send are captured by value, since the builder is moved into showFocusDialog(),
    // and the button's closure copies send again for use at each press.
    FocusRoute::Builder builder = [day, send](FocusRoute* route) -> QWidget* {
        auto* body = new MyTimeCorrectionBody;
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("my-time-correction-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* sendButton = new QPushButton(QStringLiteral("Envoyer"));
        sendButton->setObjectName(QStringLiteral("my-time-correction-send"));
        TiskrelTheme::setVariant(sendButton, QStringLiteral("filled"));
        QObject::connect(sendButton, &QPushButton::clicked, body, [body, send] {
            // A snapshot taken at the press: the same correction is sent and handed back as the
            // dialog's result, whatever is typed in the meantime.
            const MyTimeCorrection correction = body->value();
            WriteStep<QCoro::Task<void>()> write = [send, correction](WriteHandle handle) { return send(handle, correction); };
            launch(body, dialogSaveThenClose(body, correction, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a correction has no key to look it up by; the day reads again once the dialog closes")}));
        });
        auto* dialog = new FocusDialog(QStringLiteral("Correction du ") + day.toString(kMyTimeDate), body, {cancel, sendButton});
        dialog->setObjectName(QStringLiteral("my-time-correction-dialog"));
        return dialog;
    };
    co_return co_await showFocusDialog<MyTimeCorrection>(context, std::move(builder));
}

// ---- the page

MyTimePage::MyTimePage(QWidget* parent) : TiskrelScreenScaffold(QStringLiteral("Mon pointage"), nullptr, parent)
{
    setObjectName(QStringLiteral("my-time-page"));
    setSubtitle(QStringLiteral("Arrivée, pauses et départ, et vos dernières journées."));
    setEyebrow(QStringLiteral("Ressources humaines"));
    setIcon(QStringLiteral("fingerprint"));
    // _redraw() empties and refills the column of this host, while the host itself stays the
    // scaffold's body for the page's whole life.
    _host = new QWidget;
    _hostColumn = new QVBoxLayout(_host);
    _hostColumn->setContentsMargins(0, 0, 0, 0);
    setBody(_host);
    // A pull of the list, on the desktop.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { load(); });
    // Comes last because _load() starts running at once and draws the progress bar into
    // _hostColumn, which must exist by then.
    load();
}

// Both ends are included, hence 13 and not 14: for 14 March the range is 1 to 14 March, fourteen
// days. The heading in _redraw() states the same number in words of its own, so change the two
// together.
std::pair<QDate, QDate> MyTimePage::historyRange(QDate today) { return {today.addDays(-13), today}; }

QString MyTimePage::workedText(const Json& seconds)
{
    // Unreadable and negative totals count as 0 and show "0h00".
    const qint64 total = std::max<qint64>(0, myTimeSeconds(seconds).value_or(0));
    // Seconds are dropped, not rounded, and minutes are padded to two digits: 27900 gives 7 hours
    // and 2700 seconds left, "7h45"; 3659 gives "1h00". Hours do not wrap at a day: 90000 gives
    // "25h00".
    return QStringLiteral("%1h%2").arg(total / 3600).arg((total % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// Converts a moment to this machine's zone: "2024-01-10T08:05:00Z" reads "09:05" one hour ahead of
// UTC. A text without an offset is taken as local time already. An unreadable one gives "", which
// _dayCard() trims away after the event's label.
QString MyTimePage::localTimeText(const QString& moment)
{
    const QDateTime read = QDateTime::fromString(moment.trimmed(), Qt::ISODateWithMs);
    return read.isValid() ? read.toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

// The moves the page offers from each state. Leaving during a break takes two punches, the end of
// the break and then the departure.
QStringList MyTimePage::offeredTypes(const QString& status, const Json& settings)
{
    if (status == u"working") {
        QStringList types;
        if (json::isTrue(settings, "breaks_enabled"))
            types << QStringLiteral("break_start");
        return types << QStringLiteral("clock_out");
    }
    // Does not look at "breaks_enabled", so a break already running can be ended even when breaks
    // are switched off.
    if (status == u"on_break")
        return {QStringLiteral("break_end")};
    return {QStringLiteral("clock_in")};
}

// The reason this page offers no buttons, or none when it does. The first match wins: with the
// clock switched off and biometrics required, the text speaks of the clock being off.
std::optional<QString> MyTimePage::gateText(const Json& settings)
{
    if (myTimeOff(settings, "time_clock_enabled"))
        return QStringLiteral("Le pointage est désactivé pour vous dans Tiskrel RH.");
    if (json::isTrue(settings, "biometrics_enabled"))
        return QStringLiteral("Votre pointage exige une confirmation biométrique : utilisez l’application Tiskrel RH.");
    if (json::isTrue(settings, "require_registered_device"))
        return QStringLiteral("Votre pointage n’est autorisé que depuis un appareil enregistré dans Tiskrel RH.");
    return std::nullopt;
}

// Tells the employee beforehand what _clock() will ask for. With both required it reads "Position
// obligatoire · Selfie obligatoire"; with nothing to say it is empty and the card leaves the line
// out.
QString MyTimePage::requirementText(const Json& settings)
{
    QStringList parts;
    const QString geolocation = myTimeMode(settings, "geolocation_mode");
    if (geolocation == u"required")
        parts << QStringLiteral("Position obligatoire");
    else if (geolocation == u"optional")
        parts << QStringLiteral("Position jointe si disponible");
    // Modes other than "required" are not mentioned, in step with _clock(), which takes a selfie
    // for that mode alone.
    if (myTimeMode(settings, "selfie_mode") == u"required")
        parts << QStringLiteral("Selfie obligatoire");
    return parts.join(QStringLiteral(" · "));
}

void MyTimePage::load() { launch(this, _load()); }

// Starts the same punch as the card's buttons, under the same press key, with null standing where
// a button would be passed.
void MyTimePage::clockNow(const QString& type)
{
    // One punch at a time; after one without an answer the status is read
    // again before a button is offered, and the same punch keeps its key.
    runPress(nullptr, this, [this, type](WriteHandle write) { return _clock(write, type); },
             {.unknown = AfterUnknown::lookUp([this] { return _load(); }), .key = kPunchAction});
}

QCoro::Task<void> MyTimePage::_load()
{
    // Loads may overlap (F5, the reload after a punch): the one started last wins.
    const int number = ++_loads;
    _loading = true;
    _error.reset();
    // Shows the progress bar before the requests go out; the previous error is already cleared, so
    // a retry does not leave it on screen.
    _redraw();
    const MyTimeService service = _service;
    const std::pair<QDate, QDate> range = historyRange(Clock::now().date());
    // The three tasks are created before the first co_await, and a QCoro task starts when it is
    // called, so the requests run side by side. Awaiting each call where it is made would put them
    // one after the other.
    QCoro::Task<MyTimeRead<QString>> statusTask = myTimeRead(service.status());
    QCoro::Task<MyTimeRead<Json>> settingsTask = myTimeRead(service.settings());
    QCoro::Task<MyTimeRead<Json>> historyTask = myTimeRead(service.history(range.first, range.second));
    const MyTimeRead<QString> status = co_await guarded(this, std::move(statusTask));
    const MyTimeRead<Json> settings = co_await guarded(this, std::move(settingsTask));
    const MyTimeRead<Json> history = co_await guarded(this, std::move(historyTask));
    // A load overtaken by a newer one leaves all members alone, _loading included. If load 1 is
    // still waiting when F5 starts load 2, load 1 finds 1 != 2 and stops, and the progress bar
    // stays until load 2 has ended.
    if (number != _loads)
        co_return;
    _loading = false;
    // One failed read is enough to show the error view. With several, the status error comes
    // before the settings error, and that before the history error. The stored status, settings
    // and days are left as they were.
    if (std::exception_ptr error = status.error ? status.error : settings.error ? settings.error : history.error) {
        _error = myTimeFailure(error);
    } else {
        // The three values can be dereferenced here because no read holds an error.
        _status = *status.value;
        // Anything but an object becomes an empty one, so the later lookups by key have an object
        // to work on.
        _settings = settings.value->is_object() ? *settings.value : Json::object();
        QList<Json> days = json::objectsAt(*history.value, "days");
        // Turns the service's order round: the last day it lists becomes the first card.
        std::reverse(days.begin(), days.end());
        _days = std::move(days);
    }
    _redraw();
}

bool MyTimePage::isBusy() const { return isPressRunning(this, kPunchAction) || isPressRunning(this, kCorrectAction); }

QCoro::Task<void> MyTimePage::_clock(WriteHandle write, QString type)
{
    // A second press for the same type after a lost answer reuses the key, so both sendings carry
    // the same identity. Another type gets a new key: after an unanswered "clock_in", pressing
    // "clock_out" replaces the stored pair.
    if (!_unansweredPunch || _unansweredPunch->first != type)
        _unansweredPunch = std::pair(type, QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A copy of its own, since the member can be reset while this coroutine is still running.
    const QString key = _unansweredPunch->second;
    try {
        const MyTimeService service = _service;
        std::optional<ClockPosition> position;
        const QString geolocation = myTimeMode(_settings, "geolocation_mode");
        // Any mode but "disabled" asks for a position, yet "required" alone refuses the punch
        // without one. In "optional" mode the punch goes out with an empty position when none is
        // found.
        if (geolocation != u"disabled") {
            const std::optional<GeoPosition> found = co_await guarded(this, Geolocation::positionOrNone(kMyTimePositionLimit));
            if (found)
                position = ClockPosition{found->latitude, found->longitude, found->accuracy};
        }
        // Thrown before clockWithKey() is reached, so nothing has been sent. Standing ahead of the
        // selfie, it also spares the employee the camera when the punch is refused anyway.
        if (geolocation == u"required" && !position)
            throw StateError(QStringLiteral("Votre position est obligatoire pour pointer. Autorisez la localisation puis réessayez."));
        std::optional<ClockSelfie> selfie;
        if (myTimeMode(_settings, "selfie_mode") == u"required") {
            StillPhotoRequest request{.facing = CameraFacing::front, .maxWidth = 1200, .quality = 80, .title = QStringLiteral("Selfie")};
            const std::optional<QByteArray> photo = co_await guarded(this, StillPhoto::take(this, request));
            // Coming back from the camera without a photo ends the punch before anything is sent.
            if (!photo)
                throw StateError(QStringLiteral("Le selfie est obligatoire pour pointer."));
            selfie = ClockSelfie{QStringLiteral("selfie.jpg"), *photo};
        }
        const QString status = co_await guarded(this, service.clockWithKey(write, type, key, position, selfie));
        // The answer has come, so the key is spent; the next punch of this type must get a new one
        // or it would pass for this one.
        _unansweredPunch.reset();
        // An empty answer keeps the known status until the load below reads it again.
        if (!status.isEmpty())
            _status = status;
        showSnackBar(this, clockEventLabel(type) + QStringLiteral(" enregistré(e)."));
        _redraw();
        // Awaited inside the press, so isBusy() stays true until the fresh status and days are in.
        co_await guarded(this, _load());
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so that a cancellation is not shown to the
        // employee as a failure.
        throw;
    } catch (...) {
        // Without an answer the punch may stand: the press says so and reads
        // the status again; its key is kept for a second press.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        // The outcome is known to be a failure here, so the key is dropped and a new press counts
        // as a new punch.
        _unansweredPunch.reset();
        showSnackBar(this, myTimeFailure(std::current_exception()));
    }
}

// Takes the day by value: the dialog can stay open for a long time, and a load may replace _days
// meanwhile.
QCoro::Task<void> MyTimePage::_correct(Json day)
{
    // A day without a readable date, shown as "—" on its card, is corrected under today's date.
    const QDate date = myTimeDayOf(day).value_or(Clock::now().date());
    MyTimeSend send = [this, date](WriteHandle write, MyTimeCorrection correction) {
        return _sendCorrection(write, date, std::move(correction));
    };
    // Sending happens while the dialog is open, through the closure above; what comes back here
    // tells how it closed.
    const std::optional<MyTimeCorrection> asked = co_await guarded(this, showMyTimeCorrectionDialog(this, date, std::move(send)));
    // Without a reason nothing was sent. Closed without one, it may have
    // ended after a sending whose answer never came: the days read again.
    if (asked && asked->reason.trimmed().isEmpty())
        co_return;
    if (asked)
        showSnackBar(this, QStringLiteral("Demande de correction envoyée."));
    try {
        co_await guarded(this, _load());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Failed reads do not arrive here, as _load() keeps them and shows them in the error view.
        showSnackBar(this, myTimeFailure(std::current_exception()));
    }
}

QCoro::Task<void> MyTimePage::_sendCorrection(WriteHandle write, QDate date, MyTimeCorrection correction)
{
    const QString reason = correction.reason.trimmed();
    // Returns as if all went well, without a request. _correct() recognises the case by the same
    // trimmed test on the reason, so the two tests have to stay alike; otherwise it would announce
    // a request that was never sent.
    if (reason.isEmpty())
        co_return;
    const MyTimeService service = _service;
    co_await guarded(this, service.requestCorrection(write, reason, date, correction.time, correction.type, date));
}

// Rebuilds the page from the members: progress while loading, else the error, else the cards.
// Nothing is updated in place, so widgets from an earlier drawing must not be kept across a call.
void MyTimePage::_redraw()
{
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately;
    // stretches have no widget. The widget is deleted later because this may run from its own
    // signal, such as a press on the button being removed, and hidden now so that it does not
    // linger beside the new content.
    while (QLayoutItem* item = _hostColumn->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (_loading) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("my-time-progress"));
        // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(220);
        _hostColumn->addStretch(1);
        _hostColumn->addWidget(progress, 0, Qt::AlignCenter);
        _hostColumn->addStretch(1);
        progress->show();
        return;
    }
    if (_error) {
        auto* error = new ErrorView(*_error, [this] { load(); });
        error->setObjectName(QStringLiteral("my-time-error"));
        _hostColumn->addWidget(error, 1);
        error->show();
        return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("my-time-content"));
    auto* column = new QVBoxLayout(content);
    // The admin panels' margin: the cards stand clear of the window's edges.
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(_clockCard());
    QLabel* heading = plainLabel(QStringLiteral("Mes 14 derniers jours"), content, "my-time-history-heading");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    column->addSpacing(6);
    column->addWidget(heading);
    for (const Json& day : _days) {
        // A day is left out when it has no worked time, no events and no anomalies. A day of 0
        // seconds with one anomaly keeps its card, so the employee can see it and ask for a
        // correction.
        const bool empty = myTimeSeconds(json::at(day, "worked_seconds")).value_or(0) == 0
                           && json::objectsAt(day, "events").isEmpty() && json::objectsAt(day, "anomalies").isEmpty();
        if (!empty)
            column->addWidget(_dayCard(day));
    }
    column->addStretch(1);
    QScrollArea* scroll = rhScrollColumn(content);
    _hostColumn->addWidget(scroll, 1);
    // Shown now, not on the layout's next turn: the page reads as it is drawn.
    scroll->show();
}

// Shows the status, then either the gate's text or the buttons, then the requirements. The
// requirements line does not depend on the gate and can appear under its text.
QWidget* MyTimePage::_clockCard()
{
    QFrame* card = rhCard(QStringLiteral("my-time-card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);
    const MyTimeStatusLook look = myTimeLook(_status);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(new MyTimeBadge(look.icon, look.tone, card));
    QLabel* label = plainLabel(look.label, card, "my-time-status");
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    top->addWidget(label, 1);
    column->addLayout(top);
    if (const std::optional<QString> gate = gateText(_settings)) {
        QLabel* text = plainLabel(*gate, card, "my-time-gate");
        text->setWordWrap(true);
        TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
        column->addWidget(text);
    } else {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        for (const QString& type : offeredTypes(_status, _settings)) {
            QPushButton* button = myTimeButton(type);
            // All the buttons share one press key, so a break and a departure offered side by side
            // count as the same action. The type is captured by value because the loop variable is
            // gone by the time of the press.
            onPressRun(button, this, [this, type](WriteHandle write) { return _clock(write, type); },
                       {.unknown = AfterUnknown::lookUp([this] { return _load(); }), .key = kPunchAction});
            buttons->addWidget(button, 1);
        }
        column->addLayout(buttons);
    }
    const QString requirement = requirementText(_settings);
    if (!requirement.isEmpty()) {
        QLabel* line = plainLabel(requirement, card, "my-time-requirements");
        QFont small = TiskrelTheme::font(TiskrelTextStyle::bodySmall);
        small.setPixelSize(12);
        line->setFont(small);
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        column->addWidget(line);
    }
    return card;
}

// One day's card: date, events and anomalies on the left, worked time and the correction link on
// the right. It reads _settings as well as the day, so the settings must be stored before the
// cards are built.
QWidget* MyTimePage::_dayCard(const Json& day)
{
    QFrame* card = rhCard(QStringLiteral("my-time-day"));
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const std::optional<QDate> date = myTimeDayOf(day);
    QLabel* title = plainLabel(date ? date->toString(kMyTimeDate) : QStringLiteral("—"), card, "my-time-day-date");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    texts->addWidget(title);
    QStringList events;
    for (const Json& event : json::objectsAt(day, "events")) {
        const QString time = localTimeText(json::text(event, "occurred_at"));
        // An event reads like "Départ 17:02"; when its time cannot be read, trimming leaves the
        // bare label.
        events << (clockEventLabel(json::text(event, "type")) + u' ' + time).trimmed();
    }
    QStringList anomalies;
    for (const Json& anomaly : json::objectsAt(day, "anomalies")) {
        const QString description = json::text(anomaly, "description");
        // The service's own description wins; the label of the anomaly's type stands in when it is
        // empty.
        anomalies << (description.isEmpty() ? rhAnomalyLabel(json::text(anomaly, "type")) : description);
    }
    QStringList body;
    if (!events.isEmpty())
        body << events.join(QStringLiteral(" · "));
    if (!anomalies.isEmpty())
        body << QStringLiteral("⚠ ") + anomalies.join(QStringLiteral(", "));
    if (!body.isEmpty()) {
        QLabel* detail = plainLabel(body.join(u'\n'), card, "my-time-day-body");
        detail->setWordWrap(true);
        TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
        texts->addWidget(detail);
    }
    line->addLayout(texts, 1);
    auto* side = new QVBoxLayout;
    side->setSpacing(2);
    QLabel* worked = plainLabel(workedText(json::at(day, "worked_seconds")), card, "my-time-day-hours");
    worked->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
    worked->setAlignment(Qt::AlignRight);
    side->addWidget(worked, 0, Qt::AlignRight);
    // The link disappears on an explicit false alone; a null setting still offers corrections.
    if (!myTimeOff(_settings, "corrections_enabled")) {
        auto* link = new QPushButton(QStringLiteral("Corriger"), card);
        link->setObjectName(QStringLiteral("my-time-correct"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-decoration: underline; font-size: 12px; padding: 0; }"));
        // Held from the press until the days are read again after the dialog.
        onPressRun(link, this, [this, day] { return _correct(day); }, {.unknown = AfterUnknown::opensItsOwnSave(), .key = kCorrectAction});
        side->addWidget(link, 0, Qt::AlignRight);
    }
    line->addLayout(side);
    return card;
}
