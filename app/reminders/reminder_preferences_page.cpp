/*
 * Edits one set of reminder preferences and saves it without a button. The constructor's string
 * picks which of two panels is shown, but both work on the same fields and the whole set goes out
 * in one body. An edit runs through _change, which alters the fields, rebuilds the content and
 * restarts a one-shot timer; when the timer fires, the body is built and handed to the saver.
 * Loading fills those fields first, and the controls are drawn only once it has succeeded. The
 * push switch differs: it waits for the push service and changes its field only afterwards.
 */
#include "reminders/reminder_preferences_page.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/icons.h"
#include "core/utils/background_write.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/error_view.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/time_picker.h"
#include "reminders/services/reminder_push_service.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// One save in flight at a time: an edit made meanwhile waits for the answer,
// then the latest body goes, unless it is the one just saved. It outlives the
// page, so that an edit made just before leaving still reaches the server.
class ReminderPreferencesSaver : public std::enable_shared_from_this<ReminderPreferencesSaver> {
public:
    // Keeps its own service object, so a save still running after the page has gone does not need
    // the page's member.
    explicit ReminderPreferencesSaver(ReminderService service) : _service(std::move(service)) {}

    // Told the text of a failed save; cleared when the page goes.
    std::function<void(const QString&)> onFailure;

    // Replaces whatever body is waiting: if B and then C are submitted while A is being saved, B
    // is dropped and C goes after A. The object must be owned by a shared_ptr, since
    // shared_from_this throws otherwise.
    void submit(Json body)
    {
        _next = std::move(body);
        // A running drive finds the new body by itself at its next turn; starting a second one
        // would put two saves in flight.
        if (!_inFlight)
            (void)drive(shared_from_this());
    }

private:
    // The pointer is taken by value so that the coroutine's frame owns the saver until the loop
    // ends, even when the page has let go of it during the wait.
    static QCoro::Task<void> drive(std::shared_ptr<ReminderPreferencesSaver> self)
    {
        // Set before the first suspension, so that a submit arriving during the wait sees the save
        // and only leaves its body.
        self->_inFlight = true;
        while (self->_next) {
            Json body = std::move(*self->_next);
            // A moved-from optional still counts as filled. It is emptied before the wait, so that
            // what is found in it afterwards is a newer edit and the loop can end.
            self->_next.reset();
            // Compared by content: with A just saved, a switch turned on and off again gives A
            // once more and nothing is sent. Before the first success _saved is empty, so the
            // first body goes.
            if (self->_saved && *self->_saved == body)
                continue;
            // Declared outside the try so that the callback runs once the exception has been dealt
            // with, not inside the handler.
            std::optional<QString> failure;
            try {
                // Saved as the user edits, no control pressed. The body is the
                // whole set: after an unknown outcome it is not taken as
                // saved, and the next edit puts it all again, harmlessly.
                const BackgroundWrite job("enregistrement automatique des préférences de rappel");
                // The body is not moved into the call, because it is recorded as saved once the
                // call has returned.
                co_await self->_service.updatePreferences(job.handle(), body);
                self->_saved = std::move(body);
            } catch (...) {
                failure = stripExceptionPrefix(errorText(std::current_exception()));
                // The earlier success is forgotten too. If A was saved, B failed and the user goes
                // back to A, the server may hold either one, so A must be sent again and not
                // skipped as a repeat.
                self->_saved.reset();
            }
            // Tested after the wait, since the page may have cleared the callback meanwhile. The
            // failed body is not queued again; the loop goes on only if a newer one is waiting.
            if (failure && self->onFailure)
                self->onFailure(*failure);
        }
        // Nothing suspends between the loop's last test and this line, so a submit cannot slip in
        // between and leave its body stranded.
        self->_inFlight = false;
    }

    ReminderService _service;
    bool _inFlight = false;
    // The latest body not yet taken up; empty when no edit is waiting.
    std::optional<Json> _next;
    // The last body whose save returned normally; empty before the first success and after a
    // failure.
    std::optional<Json> _saved;
};

namespace {

QLabel* plainText(const QString& text, TiskrelTextStyle style, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// A rounded, bordered panel in the scheme's colours.
class PreferencesPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Colours are looked up at each paint, so a change of scheme shows at the next repaint with
    // nothing to update here.
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.cardOutline(), 1));
        painter.setBrush(colors.surfaceContainerLowest);
        // The half-pixel inset centres the one-pixel pen on the edge pixels: at a width of 100 the
        // outline runs from 0.5 to 99.5 and covers pixels 0 to 99, so no side is clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }
};

// A one-pixel separating line that takes the width its layout gives it and reads its colour when
// painted.
class PreferencesDivider : public QWidget {
public:
    explicit PreferencesDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TiskrelTheme::colors(this).outlineVariant); }
};

// The grip of a block row: pressed, dragged and let go over another row, it
// tells where it was let go.
class DragHandle : public TiskrelIconLabel {
public:
    // No Qt drag-and-drop is involved. Qt keeps sending mouse events to the widget that was
    // pressed until the button is released, so the handle receives the release even when the
    // pointer is over another row.
    DragHandle(std::function<void(QPoint)> onDrop, QWidget* parent)
        : TiskrelIconLabel(QStringLiteral("drag_indicator"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, parent),
          _onDrop(std::move(onDrop))
    {
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("Déplacer"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Letting go of another button during a drag is ignored, and the drag goes on until the
        // left one is released.
        if (!_dragging || event->button() != Qt::LeftButton)
            return;
        _dragging = false;
        setCursor(Qt::OpenHandCursor);
        // Screen coordinates, because the receiver has to test the point against other rows, each
        // with its own coordinate system.
        const QPoint at = event->globalPosition().toPoint();
        // The row may be rebuilt by the drop: the callback runs last.
        std::function<void(QPoint)> onDrop = _onDrop;
        // Called through the local copy, whose captures stay valid even if the handle and its
        // member are destroyed during the call.
        onDrop(at);
    }

private:
    std::function<void(QPoint)> _onDrop;
    bool _dragging = false;
};

// A bordered, rounded tile that acts on a click released inside it.
class TimeTile : public QWidget {
public:
    // The callback must not be empty: it is called without a test, and an empty std::function
    // throws.
    TimeTile(std::function<void()> onTap, QWidget* parent = nullptr) : QWidget(parent), _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.outlineVariant, 1));
        painter.setBrush(colors.surfaceContainerLow);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The pressed widget gets the release wherever the pointer is, so the position is tested:
        // sliding off the tile before letting go cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The form in which times are put in the saved body: 24 hours with leading zeros, so seven in the
// morning gives "07:00".
QString timeText(QTime time) { return time.toString(QStringLiteral("HH:mm")); }

} // namespace

// The catalogue is built at the first call and lives until the program ends, so pointers to its
// entries stay valid. Its order is both the default order of the blocks and the order of the chips
// for hidden ones. The key is what gets stored; the texts are only shown.
const QList<ReminderPreferencesPage::Block>& ReminderPreferencesPage::blocks()
{
    static const QList<Block> catalogue{
        {QStringLiteral("summary"), QStringLiteral("Résumé"), QStringLiteral("Compteurs globaux et prioritaires"), QStringLiteral("dashboard")},
        {QStringLiteral("urgent"), QStringLiteral("Prioritaires"), QStringLiteral("Rappels urgents en premier"), QStringLiteral("priority_high")},
        {QStringLiteral("automatic"), QStringLiteral("À traiter"), QStringLiteral("Rappels issus des modules"), QStringLiteral("auto_awesome")},
        {QStringLiteral("recurring"), QStringLiteral("Récurrents"), QStringLiteral("Vos rappels personnels planifiés"), QStringLiteral("event_repeat")},
    };
    return catalogue;
}

namespace {

// Returns null for a key outside the catalogue, which stored preferences may contain; callers must
// test for it.
const ReminderPreferencesPage::Block* blockOf(const QString& key)
{
    for (const ReminderPreferencesPage::Block& block : ReminderPreferencesPage::blocks())
        if (block.key == key)
            return &block;
    return nullptr;
}

} // namespace

ReminderPreferencesPage::ReminderPreferencesPage(QString section, QWidget* parent)
    : QWidget(parent), _which(std::move(section)), _saver(std::make_shared<ReminderPreferencesSaver>(_service))
{
    setObjectName(QStringLiteral("reminder-preferences"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    // A child, so that a test may find it and let a held delay end.
    _saveTimer.setParent(this);
    // The timer is a member and a child at once. Members are destroyed before the QWidget base
    // deletes its children, and the timer leaves the child list then, so it is not deleted twice.
    _saveTimer.setObjectName(QStringLiteral("reminder-preferences-save"));
    // Starting a running timer begins its delay again, so a burst of edits ends in one save.
    _saveTimer.setSingleShot(true);
    connect(&_saveTimer, &QTimer::timeout, this, &ReminderPreferencesPage::_save);
    // The saver can outlive the page, so its callback holds a pointer that turns null when the
    // page is destroyed.
    QPointer<ReminderPreferencesPage> page(this);
    _saver->onFailure = [page](const QString& text) {
        if (page)
            showSnackBar(page, QStringLiteral("Enregistrement impossible : ") + text);
    };
    connect(&ReminderPushService::instance(), &ReminderPushService::statusChanged, this, &ReminderPreferencesPage::_showPushStatus);
    // Draws the first content before the load is started, so the page is not blank while the
    // answer is awaited.
    _redraw();
    launch(this, _load());
}

ReminderPreferencesPage::~ReminderPreferencesPage()
{
    // Cleared before the last submit: the saver may begin at once, and a failure must not try to
    // show a message on a page being destroyed.
    _saver->onFailure = nullptr;
    // An active timer means an edit has not been handed over yet. The body is built here, while
    // the fields still exist; the saver then keeps itself alive until it has been sent.
    if (_saveTimer.isActive()) {
        _saveTimer.stop();
        _saver->submit(_body());
    }
}

// Takes the first two parts, so "08:30:00" gives 08:30. A part that is not a number comes from the
// fallback: "21:xx" with 20:00 gives 21:00. A missing text, one without a colon or an impossible
// time such as "25:10" gives the whole fallback.
QTime ReminderPreferencesPage::_parseTime(const std::optional<QString>& text, QTime fallback)
{
    const QStringList parts = text.value_or(QString()).split(QLatin1Char(':'));
    if (parts.size() < 2)
        return fallback;
    bool hourRead = false;
    bool minuteRead = false;
    const int hour = parts[0].toInt(&hourRead);
    const int minute = parts[1].toInt(&minuteRead);
    const QTime time(hourRead ? hour : fallback.hour(), minuteRead ? minute : fallback.minute());
    return time.isValid() ? time : fallback;
}

// The answer is held in a local first, so a failed load leaves the preference fields as they were
// and changes only the loading and error state.
QCoro::Task<void> ReminderPreferencesPage::_load()
{
    std::optional<ReminderPreferences> loaded;
    try {
        loaded = co_await guarded(this, _service.preferences());
    } catch (const Cancelled&) {
        // Must come before the general handler, which would present a cancellation as a loading
        // error and touch the page.
        throw;
    } catch (...) {
        _loading = false;
        _error = stripExceptionPrefix(errorText(std::current_exception()));
        _redraw();
        co_return;
    }
    const Json& dashboard = loaded->dashboard;
    const Json& sections = json::at(dashboard, "sections");
    _sections.clear();
    // An empty array is a real choice and leaves no block visible. Only when the value is missing
    // or not an array are all blocks shown, in catalogue order.
    if (sections.is_array()) {
        for (const Json& key : sections)
            _sections << json::textOf(key);
    } else {
        for (const Block& block : blocks())
            _sections << block.key;
    }
    _groupBy = json::text(dashboard, "group_by", QStringLiteral("module"));
    _density = json::text(dashboard, "density", QStringLiteral("comfortable"));
    _period = json::text(dashboard, "period", QStringLiteral("today"));
    _pushEnabled = loaded->pushEnabled;
    _quietHoursEnabled = loaded->quietHoursEnabled;
    _inApp = loaded->inApp;
    // When no usable times are stored, 20:00 to 07:00 is displayed, and those values also go out
    // with the next save.
    _quietStart = _parseTime(loaded->quietHoursStart, QTime(20, 0));
    _quietEnd = _parseTime(loaded->quietHoursEnd, QTime(7, 0));
    _loading = false;
    _error.reset();
    // Redraws directly and not through _change, because values just loaded must not start a save.
    _redraw();
}

// Builds the full set whichever panel is shown. Values without a control here, such as the period,
// go back as loaded, and so do section keys unknown to the catalogue.
Json ReminderPreferencesPage::_body() const
{
    // Created as an array so that hiding the last block sends an empty list and not a null; _load
    // would read a null as "show all".
    Json sections = Json::array();
    for (const QString& key : _sections)
        sections.push_back(key.toStdString());
    Json dashboard = Json::object();
    dashboard["sections"] = std::move(sections);
    dashboard["group_by"] = _groupBy.toStdString();
    dashboard["density"] = _density.toStdString();
    dashboard["period"] = _period.toStdString();
    // No field stands behind this value; each body carries false.
    dashboard["show_completed"] = false;
    Json muted = Json::array();
    for (const QString& code : _inApp.mutedModules)
        muted.push_back(code.toStdString());
    Json body = Json::object();
    body["dashboard"] = std::move(dashboard);
    body["push_enabled"] = _pushEnabled;
    body["quiet_hours_enabled"] = _quietHoursEnabled;
    body["quiet_hours_start"] = timeText(_quietStart).toStdString();
    body["quiet_hours_end"] = timeText(_quietEnd).toStdString();
    // The quiet hours are bare clock times; the zone sent with them is fixed and not taken from
    // the device.
    body["timezone"] = "Europe/Brussels";
    body["in_app_enabled"] = _inApp.enabled;
    body["in_app_min_severity"] = _inApp.minSeverity.toStdString();
    body["in_app_sound"] = _inApp.sound;
    body["in_app_muted_modules"] = std::move(muted);
    return body;
}

// The order matters: the redraw reads the fields that update has just set. The update runs before
// this returns, so callers may capture locals by reference. It is often called from a control that
// the redraw replaces, which works because old content is deleted later.
void ReminderPreferencesPage::_change(const std::function<void()>& update)
{
    update();
    _redraw();
    _saveTimer.start(kReminderPreferencesSaveDelay.value());
}

// The body is built when the timer fires, so it holds every edit made during the delay.
void ReminderPreferencesPage::_save() { _saver->submit(_body()); }

// The field changes only after the push service has answered. If a call throws, the exception
// leaves through the task and neither the field nor the pending save is touched.
QCoro::Task<void> ReminderPreferencesPage::_togglePush(WriteHandle write, bool on)
{
    ReminderPushService& push = ReminderPushService::instance();
    if (!on) {
        co_await guarded(this, push.disableForActiveContext(write));
        _change([this] { _pushEnabled = false; });
        co_return;
    }
    const bool enabled = co_await guarded(this, push.enableForActiveContext());
    if (!enabled) {
        // A refusal changes no preference and starts no save; the service's own explanation is
        // preferred to the general sentence.
        showSnackBar(this, push.status().value_or(QStringLiteral("Les notifications ne sont pas encore autorisées sur cet appareil.")));
        co_return;
    }
    _change([this] { _pushEnabled = true; });
}

// Serves both ends of the quiet period. No order is enforced between them, as the period may cross
// midnight: the defaults, 20:00 to 07:00, already do.
QCoro::Task<void> ReminderPreferencesPage::_pickTime(bool end)
{
    const QTime current = end ? _quietEnd : _quietStart;
    const QString title = end ? QStringLiteral("Jusqu’à") : QStringLiteral("À partir de");
    const std::optional<QTime> picked = co_await guarded(this, pickTime(this, title, current, QStringLiteral("reminder-quiet-pick")));
    if (!picked)
        co_return;
    // Rebuilt from hour and minute, so seconds in the picked time are dropped.
    const QTime time(picked->hour(), picked->minute());
    _change([this, end, time] { (end ? _quietEnd : _quietStart) = time; });
}

// The edit works on a copy that replaces the settings once it is complete, so an edit that throws
// leaves them untouched. Capturing it by reference holds because _change calls its update before
// returning.
void ReminderPreferencesPage::_copyInApp(const std::function<void(InAppNotificationSettings&)>& edit)
{
    _change([this, &edit] {
        InAppNotificationSettings copy = _inApp;
        edit(copy);
        _inApp = std::move(copy);
    });
}

// With summary, urgent, automatic, recurring, dropping summary on automatic moves index 0 to 2 and
// gives urgent, automatic, summary, recurring. Dropping recurring on urgent moves 3 to 1 and gives
// summary, recurring, urgent, automatic. A block therefore lands after its target going down and
// before it going up.
void ReminderPreferencesPage::_moveSection(const QString& key, const QString& onto)
{
    if (key == onto)
        return;
    const qsizetype from = _sections.indexOf(key);
    const qsizetype to = _sections.indexOf(onto);
    // The move needs two valid positions, and a key may have left the list by now.
    if (from < 0 || to < 0)
        return;
    // The dragged block takes the place of the one it was dropped on.
    _change([this, from, to] { _sections.move(from, to); });
}

// Rebuilds everything from the fields instead of patching controls, so parts that depend on a
// switch appear or vanish by themselves.
void ReminderPreferencesPage::_redraw()
{
    QWidget* next = _embedded();
    if (_content) {
        // replaceWidget hands the old layout item to the caller, hence the delete; the widget it
        // held is not deleted with it.
        delete _layout->replaceWidget(_content, next);
        _content->hide();
        // Deferred because the redraw may come from a signal of a control inside this content,
        // which must survive until its handler returns.
        _content->deleteLater();
    } else {
        _layout->addWidget(next);
    }
    _content = next;
    // Shown now, not on the layout's next turn: the page reads as drawn at once.
    next->show();
    // Comes last, as the new content may have brought a new, still empty status label.
    _showPushStatus();
}

QWidget* ReminderPreferencesPage::_embedded()
{
    auto* host = new QWidget(this);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    // Tested before the error: a retry sets _loading but leaves the old error in place until the
    // load succeeds, and the progress bar must win.
    if (_loading) {
        auto* progress = new QProgressBar(host);
        progress->setObjectName(QStringLiteral("reminder-preferences-loading"));
        // An equal minimum and maximum make Qt show a busy bar without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(240);
        column->addStretch(1);
        column->addWidget(progress, 0, Qt::AlignCenter);
        column->addStretch(1);
        return host;
    }
    if (_error) {
        // The embedded part says only that it can be asked again.
        auto* error = new ErrorView(QString(), [this] {
            _loading = true;
            _redraw();
            launch(this, _load());
        }, host);
        error->withKeys(QStringLiteral("reminder-preferences-error"), QStringLiteral("reminder-preferences-retry"));
        column->addWidget(error);
        return host;
    }
    // Any section name other than "notifications" shows the dashboard panel.
    column->addWidget(_which == u"notifications" ? _notificationsSection() : _dashboardSection());
    column->addStretch(1);
    return host;
}

// The rows arrive without a parent; adding them to the layout makes them children of the panel,
// which then owns them. The panel gets its own parent when the caller adds it to a layout.
QWidget* ReminderPreferencesPage::_section(const QString& icon, const QString& title, const QList<QWidget*>& rows)
{
    auto* panel = new PreferencesPanel();
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(14);
    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new TiskrelIconLabel(icon, 26, [](const TiskrelColors& c) { return c.primary; }, panel));
    QLabel* heading = plainText(title, TiskrelTextStyle::titleLarge, 800, panel);
    header->addWidget(heading, 1);
    column->addLayout(header);
    for (QWidget* row : rows)
        column->addWidget(row);
    return panel;
}

QWidget* ReminderPreferencesPage::_dashboardSection()
{
    QList<QWidget*> rows;
    QLabel* intro = plainText(QStringLiteral("Choisissez les blocs visibles et leur ordre."), TiskrelTextStyle::bodyMedium, 400, nullptr);
    TiskrelTheme::setTextRole(intro, QStringLiteral("secondary"));
    rows << intro << _sectionOrder();

    auto* grouping = new QWidget();
    auto* groupColumn = new QVBoxLayout(grouping);
    groupColumn->setContentsMargins(0, 4, 0, 0);
    groupColumn->setSpacing(6);
    groupColumn->addWidget(plainText(QStringLiteral("Regrouper les rappels par"), TiskrelTextStyle::labelLarge, 500, grouping));
    auto* groupBy = new QComboBox(grouping);
    groupBy->setObjectName(QStringLiteral("reminder-group-by"));
    const QList<QPair<QString, QString>> choices{{QStringLiteral("Module"), QStringLiteral("module")},
                                                 {QStringLiteral("Priorité"), QStringLiteral("severity")},
                                                 {QStringLiteral("Date prévue"), QStringLiteral("due_date")},
                                                 {QStringLiteral("Aucun regroupement"), QStringLiteral("none")}};
    for (const auto& [label, value] : choices)
        groupBy->addItem(label, value);
    // A stored value the list lacks shows no choice and goes back unchanged.
    groupBy->setCurrentIndex(_groupBy.isEmpty() ? 0 : groupBy->findData(_groupBy));
    // Unlike currentIndexChanged, activated is emitted only for a choice made by the user, so the
    // index set above does not start a save.
    connect(groupBy, &QComboBox::activated, this, [this, groupBy](int index) {
        const QString value = groupBy->itemData(index).toString();
        // Choosing the current entry again also emits the signal; without this test it would cause
        // a redraw and a save for nothing.
        if (value != _groupBy)
            _change([this, value] { _groupBy = value; });
    });
    groupColumn->addWidget(groupBy);
    rows << grouping;

    const QList<ProductSegments::Segment> densities{{QStringLiteral("Compact"), QStringLiteral("reminder-density-compact")},
                                                    {QStringLiteral("Confortable"), QStringLiteral("reminder-density-comfortable")}};
    // Must stay in the same order as the segments, since the index of a segment is what selects
    // the value. A stored density not listed here gives index -1.
    const QStringList densityValues{QStringLiteral("compact"), QStringLiteral("comfortable")};
    auto* density = new ProductSegments(densities, int(densityValues.indexOf(_density)), [this, densityValues](int index) {
        const QString value = densityValues[index];
        _change([this, value] { _density = value; });
    });
    density->setObjectName(QStringLiteral("reminder-density"));
    rows << density;
    return _section(QStringLiteral("dashboard"), QStringLiteral("Tableau de bord"), rows);
}

// Splits the catalogue in two: visible blocks get a row with hide and drag controls, in the user's
// order, and hidden ones get a chip that brings them back.
QWidget* ReminderPreferencesPage::_sectionOrder()
{
    auto* editor = new QWidget();
    editor->setObjectName(QStringLiteral("reminder-section-order"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // A stored key the catalogue does not know has no row; it keeps its place.
    QList<QPair<QString, QWidget*>> rowsByKey;
    for (const QString& key : _sections) {
        const Block* block = blockOf(key);
        if (!block)
            continue;
        auto* row = new QWidget(editor);
        // The key in this name is read back when a block is dropped, so the prefix here and in the
        // drop handler must stay alike.
        row->setObjectName(QStringLiteral("reminder-section-row-") + key);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 4, 0, 4);
        line->setSpacing(12);
        line->addWidget(new TiskrelIconLabel(block->icon, 22, [](const TiskrelColors& c) { return c.primary; }, row));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        texts->addWidget(plainText(block->title, TiskrelTextStyle::bodyLarge, 700, row));
        QLabel* subtitle = plainText(block->subtitle, TiskrelTextStyle::bodySmall, 400, row);
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        auto* hide = new QToolButton(row);
        hide->setObjectName(QStringLiteral("reminder-section-hide-") + key);
        hide->setToolTip(QStringLiteral("Masquer"));
        hide->setAutoRaise(true);
        hide->setCursor(Qt::PointingHandCursor);
        tiskrelSetButtonIcon(hide, QStringLiteral("visibility_off"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        // removeAll also takes out repeats of the key; one left behind would keep the block
        // visible.
        connect(hide, &QToolButton::clicked, this, [this, key] { _change([this, key] { _sections.removeAll(key); }); });
        line->addWidget(hide);
        auto* handle = new DragHandle(
            [this, editor, key](QPoint at) {
                // The row let go over takes the dragged block.
                for (QWidget* other : editor->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                    // The editor's direct children also include the divider and the chip area,
                    // which are no drop targets. A drop that hits no row changes nothing.
                    const QString name = other->objectName();
                    if (!name.startsWith(QStringLiteral("reminder-section-row-")))
                        continue;
                    if (other->rect().contains(other->mapFromGlobal(at))) {
                        // 21 is the length of "reminder-section-row-", so
                        // "reminder-section-row-urgent" yields "urgent". The move replaces this
                        // whole editor, hence the return straight after it.
                        _moveSection(key, name.mid(21));
                        return;
                    }
                }
            },
            row);
        handle->setObjectName(QStringLiteral("reminder-section-handle-") + key);
        line->addWidget(handle);
        column->addWidget(row);
        rowsByKey.append({key, row});
    }

    // Filled by walking the catalogue, so chips keep its order whatever order the user gave the
    // visible blocks.
    QList<const Block*> hidden;
    for (const Block& block : blocks())
        if (!_sections.contains(block.key))
            hidden << &block;
    if (!hidden.isEmpty()) {
        // The line separates rows from chips, so it is left out when no row stands above it.
        if (!rowsByKey.isEmpty())
            column->addWidget(new PreferencesDivider(editor));
        auto* chips = new QWidget(editor);
        auto* flow = new TiskrelFlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 4, 0, 0);
        for (const Block* block : hidden) {
            auto* chip = new QPushButton(block->title, chips);
            chip->setObjectName(QStringLiteral("reminder-section-add-") + block->key);
            TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
            chip->setCursor(Qt::PointingHandCursor);
            tiskrelSetButtonIcon(chip, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
            const QString key = block->key;
            // A block brought back goes to the end; its former place is not remembered. Hiding
            // summary from summary, urgent and adding it again gives urgent, summary.
            connect(chip, &QPushButton::clicked, this, [this, key] { _change([this, key] { _sections.append(key); }); });
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    return editor;
}

QWidget* ReminderPreferencesPage::_notificationsSection()
{
    QList<QWidget*> rows;
    auto* banner = new SettingsSwitchLine(QStringLiteral("Bandeau « nouvelle tâche »"),
                                          QStringLiteral("Dans TIskreL et Gestion, dès qu’une tâche arrive."),
                                          [this](bool on) { _copyInApp([on](InAppNotificationSettings& s) { s.enabled = on; }); });
    banner->setObjectName(QStringLiteral("reminder-in-app"));
    banner->control()->setObjectName(QStringLiteral("reminder-in-app-switch"));
    banner->setValue(_inApp.enabled);
    rows << banner;
    // These settings matter only while the banner is on. Turning the switch rebuilds the panel,
    // which adds or removes them; their values are kept and still saved.
    if (_inApp.enabled)
        rows << _inAppSettings();
    rows << new PreferencesDivider();

    // The push switch uses the writing form because its action is a server write of its own, not
    // just a field to save later. After an unknown outcome the stored preferences are loaded again
    // instead of keeping a guess.
    auto* push = SettingsSwitchLine::writing(QStringLiteral("Notifications push"),
                                             QStringLiteral("Recevoir les rappels autorisés sur cet appareil."),
                                             [this](WriteHandle write, bool on) { return _togglePush(write, on); },
                                             {.unknown = AfterUnknown::reload([this] { return _load(); })});
    push->setObjectName(QStringLiteral("reminder-push"));
    push->control()->setObjectName(QStringLiteral("reminder-push-switch"));
    push->setValue(_pushEnabled);
    rows << push;
    auto* status = new QLabel();
    status->setObjectName(QStringLiteral("reminder-push-status"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 500));
    TiskrelTheme::setTextRole(status, QStringLiteral("error"));
    // Remembered so that _showPushStatus can fill the label, both at the end of each redraw and
    // when the push service reports a change.
    _pushStatus = status;
    rows << status << new PreferencesDivider();

    auto* quiet = new SettingsSwitchLine(QStringLiteral("Heures silencieuses"),
                                         QStringLiteral("Les rappels restent visibles, mais aucune alerte n’est envoyée."),
                                         [this](bool on) { _change([this, on] { _quietHoursEnabled = on; }); });
    quiet->setObjectName(QStringLiteral("reminder-quiet-hours"));
    quiet->control()->setObjectName(QStringLiteral("reminder-quiet-hours-switch"));
    quiet->setValue(_quietHoursEnabled);
    rows << quiet;
    if (_quietHoursEnabled) {
        auto* tiles = new QWidget();
        auto* line = new QHBoxLayout(tiles);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // The last argument tells which end a tile edits: false for the start, true for the end.
        line->addWidget(_timeTile(QStringLiteral("reminder-quiet-start"), QStringLiteral("À partir de"), _quietStart, false), 1);
        line->addWidget(_timeTile(QStringLiteral("reminder-quiet-end"), QStringLiteral("Jusqu’à"), _quietEnd, true), 1);
        rows << tiles;
    }
    return _section(QStringLiteral("notifications_active"), QStringLiteral("Notifications"), rows);
}

QWidget* ReminderPreferencesPage::_inAppSettings()
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    const QList<ProductSegments::Segment> levels{{QStringLiteral("Toutes"), QStringLiteral("reminder-severity-normal")},
                                                 {QStringLiteral("Importantes"), QStringLiteral("reminder-severity-important")},
                                                 {QStringLiteral("Urgentes"), QStringLiteral("reminder-severity-urgent")}};
    // Kept in step with the segments above: index 1 is both "Importantes" and "important".
    const QStringList values{QStringLiteral("normal"), QStringLiteral("important"), QStringLiteral("urgent")};
    auto* severity = new ProductSegments(levels, int(values.indexOf(_inApp.minSeverity)), [this, values](int index) {
        const QString value = values[index];
        _copyInApp([value](InAppNotificationSettings& s) { s.minSeverity = value; });
    }, box);
    severity->setObjectName(QStringLiteral("reminder-severity"));
    column->addWidget(severity, 0, Qt::AlignLeft);

    auto* sound = new SettingsSwitchLine(QStringLiteral("Son"), QString(), [this](bool on) {
        _copyInApp([on](InAppNotificationSettings& s) { s.sound = on; });
    }, box);
    sound->setObjectName(QStringLiteral("reminder-in-app-sound"));
    sound->control()->setObjectName(QStringLiteral("reminder-in-app-sound-switch"));
    sound->setValue(_inApp.sound);
    column->addWidget(sound);

    if (!_inApp.modules.isEmpty()) {
        auto* chips = new QWidget(box);
        auto* flow = new TiskrelFlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto& [code, label] : _inApp.modules) {
            auto* chip = new TiskrelChoiceChip(label, chips);
            chip->setObjectName(QStringLiteral("reminder-module-") + code);
            // The settings list the muted modules, so the chip shows the opposite: a module absent
            // from the list is selected.
            chip->setSelected(!_inApp.mutedModules.contains(code));
            // A plain copy, because capturing a structured binding in a lambda is not accepted by
            // all compilers and language levels.
            const QString module = code;
            connect(chip, &TiskrelChoiceChip::chosen, this, [this, module] {
                _copyInApp([module](InAppNotificationSettings& s) {
                    // The direction is taken from the stored list and not from the chip: a module
                    // found there is removed and heard again, one not found is muted.
                    if (s.mutedModules.contains(module))
                        s.mutedModules.removeAll(module);
                    else
                        s.mutedModules.append(module);
                });
            });
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    return box;
}

QWidget* ReminderPreferencesPage::_timeTile(const QString& key, const QString& label, QTime time, bool end)
{
    // The task is launched on the page and not on the tile, since a picked time redraws the
    // content and replaces the tile.
    auto* tile = new TimeTile([this, end] { launch(this, _pickTime(end)); });
    tile->setObjectName(key);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(2);
    QLabel* caption = plainText(label, TiskrelTextStyle::labelLarge, 500, tile);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    QLabel* value = plainText(QLocale(QLocale::French).toString(time, QStringLiteral("HH:mm")), TiskrelTextStyle::headlineSmall, 800, tile);
    value->setObjectName(key + QStringLiteral("-time"));
    column->addWidget(caption);
    column->addWidget(value);
    return tile;
}

void ReminderPreferencesPage::_showPushStatus()
{
    // There is no label on the dashboard panel or before the first load has finished, yet the
    // service's signal may arrive at any time.
    if (!_pushStatus)
        return;
    const std::optional<QString>& status = ReminderPushService::instance().status();
    // The warning needs push to be on and a status that is not empty. With push off in the
    // preferences, the device receiving nothing is expected and the service's text stays hidden.
    const bool shown = status && !status->isEmpty() && _pushEnabled;
    _pushStatus->setText(shown ? QStringLiteral("Cet appareil ne reçoit pas les notifications : ") + *status : QString());
    _pushStatus->setVisible(shown);
}
