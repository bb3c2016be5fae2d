/*
 * Runs the form dialogs of the HR screens and supplies the fields they are made of. A caller
 * builds a body with the field helpers and hands it to rhFormDialog with its actions; each press
 * of the confirm button then goes through rhRunForm, which checks the input, runs the write in the
 * save step and closes the route with whether something was sent. The date and moment fields keep
 * their own value and redraw from it after each pick. File picking and downloads ask for a path
 * first and do their work only once one is given.
 */
#include "rh/rh_forms.h"

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/url_utils.h"
#include "core/utils/async.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/time_picker.h"
#include "core/utils/french_dates.h"
#include "rh/rh_blocks.h"
#include "rh/rh_dates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The confirm of one dialog: its checks, then its write on the kit's save step.
struct RhFormRun {
    // Shared by the dialog's builder, the confirm's click handler and a write under way, so the
    // callbacks live as long as the last of them.
    RhFormActions actions;
};

// The write as the save step takes it: a failure the screen told itself (a
// file that cannot be read) keeps the dialog open; any other escapes to the
// save step, which tells it there.
QCoro::Task<void> rhFormWrite(WriteHandle write, std::shared_ptr<RhFormRun> run, std::shared_ptr<RhWrite> outcome)
{
    *outcome = co_await run->actions.write(write);
    // sent and skipped both return normally and let the dialog close; only failed has to be turned
    // into an exception, since the save step sees no return value.
    if (*outcome == RhWrite::failed)
        throw DialogSaveRefused();
}

// Content and problem are held weakly because the dialog can be destroyed while the write is
// awaited; run is held strongly because the write still needs its callbacks then.
QCoro::Task<void> rhRunForm(QPointer<QWidget> content, QPointer<QLabel> problem, std::shared_ptr<RhFormRun> run)
{
    if (!content)
        co_return;
    if (run->actions.check) {
        const QString why = run->actions.check();
        // Set on every press, also with an empty text, so the refusal of an earlier press
        // disappears once the input passes.
        if (problem) {
            problem->setText(why);
            problem->setVisible(!why.isEmpty());
        }
        if (!why.isEmpty())
            co_return;
    }
    // Begins as failed so that only a write that really returned can make the dialog answer true.
    auto outcome = std::make_shared<RhWrite>(RhWrite::failed);
    WriteStep<QCoro::Task<void>()> write = [run, outcome](WriteHandle handle) { return rhFormWrite(handle, run, outcome); };
    DialogSaveSteps steps{.unknown = run->actions.unknown};
    const DialogSaveOutcome saved = co_await dialogSave(content, std::move(write), std::move(steps));
    // Content is tested again after the wait: the dialog may have gone meanwhile, and then there
    // is no route left to close.
    if (saved != DialogSaveOutcome::saved || !content)
        co_return;
    // A skipped write closes the dialog too, but with false, so the caller can tell it from one
    // that was sent.
    if (FocusRoute* route = FocusRoute::of(content))
        route->closeWith(*outcome == RhWrite::sent);
}

} // namespace

QCoro::Task<bool> rhFormDialog(QWidget* context, QString title, QWidget* body, QString confirmLabel, QString confirmKey,
                               RhFormActions actions, int width)
{
    auto run = std::make_shared<RhFormRun>(RhFormRun{std::move(actions)});
    // The builder runs later than this line, so the body is watched rather than assumed alive.
    // Once added to the column it belongs to the wrapper and is destroyed with it.
    QPointer<QWidget> held(body);
    FocusRoute::Builder builder = [title, held, confirmLabel, confirmKey, run, width](FocusRoute* route) -> QWidget* {
        auto* wrapper = new QWidget;
        auto* column = new QVBoxLayout(wrapper);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        if (held)
            column->addWidget(held);
        QLabel* problem = plainLabel(QString(), wrapper, "rh-form-problem");
        problem->setWordWrap(true);
        TiskrelTheme::setTextRole(problem, QStringLiteral("error"));
        problem->hide();
        column->addWidget(problem);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("rh-form-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        // Ignored while the route is held open, so the dialog cannot be cancelled from under a
        // running write.
        QObject::connect(cancel, &QPushButton::clicked, route, [route] {
            if (!route->isHeldOpen())
                route->close();
        });
        auto* confirm = new QPushButton(confirmLabel);
        confirm->setObjectName(confirmKey);
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        // The wrapper is both the context of the connection and the owner of the launched task,
        // which ties the two to the dialog's content.
        QObject::connect(confirm, &QPushButton::clicked, wrapper, [wrapper, problem, run] {
            launch(wrapper, rhRunForm(QPointer<QWidget>(wrapper), QPointer<QLabel>(problem), run));
        });
        // Called before the button is put in the dialog: it has its label and key but no parent
        // yet, so the callback should only keep it or set its state.
        if (run->actions.placed)
            run->actions.placed(confirm);
        auto* dialog = new FocusDialog(title, wrapper, {cancel, confirm});
        dialog->setObjectName(QStringLiteral("rh-form-dialog"));
        // The default of 0 leaves the dialog's own maximum width in place.
        if (width > 0)
            dialog->setMaxWidth(width);
        return dialog;
    };
    // Annuler closes the route without a value, which ends as false below, just like a skipped
    // write.
    const std::optional<bool> sent = co_await showFocusDialog<bool>(context, std::move(builder));
    // A body that was never placed and has no parent would have no owner left, so it is deleted
    // here; one with a parent is left to that parent.
    if (held && !held->parent())
        delete held.data(); // never placed
    co_return sent.value_or(false);
}

// ---- date field

const QDate RhDateField::kFirst(2000, 1, 1);
// Both bounds also limit the day picker of RhMomentField.
const QDate RhDateField::kLast(2200, 1, 1);

RhDateField::RhDateField(const QString& label, const QString& value, const QString& key, QWidget* parent) : QWidget(parent), _value(value)
{
    _line = new QLineEdit;
    _line->setObjectName(key);
    _line->setReadOnly(true);
    // A QLineEdit has no clicked signal, so the tap is caught in eventFilter.
    _line->installEventFilter(this);
    _line->setCursor(Qt::PointingHandCursor);
    _end = new QToolButton;
    _end->setObjectName(key + QStringLiteral("-end"));
    _end->setAutoRaise(true);
    // One button with two roles, chosen by the same emptiness test that _redraw uses for its icon
    // and tooltip; the two must stay in step.
    connect(_end, &QToolButton::clicked, this, [this] {
        if (_value.isEmpty())
            launch(this, pick());
        else
            setText({});
    });
    auto* field = new QWidget;
    auto* line = new QHBoxLayout(field);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(tiskrelInputDecoration(_line, {.label = label}), 1);
    line->addWidget(_end, 0, Qt::AlignBottom);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(field);
    _redraw();
}

QString RhDateField::text() const { return _value; }

void RhDateField::setText(const QString& text)
{
    // Stored exactly as given, without a check, and text() returns it unchanged even when it is no
    // date.
    _value = text;
    _redraw();
}

void RhDateField::_redraw()
{
    // A received value that is no day is shown as it came.
    _line->setText(frenchDateTimeOfIso(_value.trimmed(), _value));
    // Tested untrimmed: a value made only of spaces counts as filled, so it can still be cleared.
    const bool filled = !_value.isEmpty();
    _end->setToolTip(filled ? QStringLiteral("Effacer") : QString());
    tiskrelSetButtonIcon(_end, filled ? QStringLiteral("clear") : QStringLiteral("calendar_today"), 20,
                         [](const TiskrelColors& c) { return c.onSurfaceVariant; });
}

bool RhDateField::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the release from the line itself; other events go on to the base class.
    if (watched == _line && event->type() == QEvent::MouseButtonRelease) {
        launch(this, pick());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> RhDateField::pick()
{
    // An empty value, or one that does not parse as an ISO date, opens the calendar on today
    // instead.
    const QDate current = QDate::fromString(_value.trimmed(), Qt::ISODate);
    const std::optional<QDate> start = current.isValid() ? std::optional<QDate>(current) : std::optional<QDate>(Clock::now().date());
    QCoro::Task<std::optional<QDate>> asked = pickDate(this, start, kFirst, kLast);
    const std::optional<QDate> picked = co_await guarded(this, std::move(asked));
    // Leaving the calendar without a choice keeps the present value; emptying the field is the end
    // button's role.
    if (picked)
        setText(picked->toString(Qt::ISODate));
}

// ---- day and time

RhMomentField::RhMomentField(const QString& label, const QDate& day, const QTime& time, const QString& key, QWidget* parent)
    : QWidget(parent), _label(label), _key(key), _day(day), _time(time)
{
    // The tiles are only a display: _day and _time hold the state, and whatever changes them must
    // call _redraw afterwards.
    _dayTile = new QPushButton;
    _dayTile->setObjectName(key + QStringLiteral("-date"));
    TiskrelTheme::setVariant(_dayTile, QStringLiteral("outlined"));
    connect(_dayTile, &QPushButton::clicked, this, [this] { launch(this, pickDay()); });
    _timeTile = new QPushButton;
    _timeTile->setObjectName(key + QStringLiteral("-time"));
    TiskrelTheme::setVariant(_timeTile, QStringLiteral("outlined"));
    connect(_timeTile, &QPushButton::clicked, this, [this] { launch(this, pickHour()); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new TiskrelDecoratedField(_dayTile, {.label = label}), 2);
    row->addWidget(new TiskrelDecoratedField(_timeTile, {.label = QStringLiteral("Heure")}), 1);
    _redraw();
}

QString RhMomentField::iso() const { return rhBrusselsMoment(_day, _time); }

QCoro::Task<void> RhMomentField::pickDay()
{
    QCoro::Task<std::optional<QDate>> asked = pickDate(this, _day, RhDateField::kFirst, RhDateField::kLast);
    const std::optional<QDate> picked = co_await guarded(this, std::move(asked));
    if (!picked)
        co_return;
    _day = *picked;
    _redraw();
}

QCoro::Task<void> RhMomentField::pickHour()
{
    QCoro::Task<std::optional<QTime>> asked = pickTime(this, _label, _time, _key + QStringLiteral("-time-pick"));
    const std::optional<QTime> picked = co_await guarded(this, std::move(asked));
    if (!picked)
        co_return;
    // Rebuilt from hour and minute, so seconds are dropped: a pick of 08:15 gives 08:15:00 in
    // iso(). A time passed to the constructor keeps its seconds until then, though the tile does
    // not show them.
    _time = QTime(picked->hour(), picked->minute());
    _redraw();
}

void RhMomentField::_redraw()
{
    _dayTile->setText(frenchDate(_day));
    _timeTile->setText(frenchTime(_time));
}

// ---- fields

QLineEdit* rhFormLine(QVBoxLayout* column, const QString& label, const QString& key, const QString& value, const QString& hint, bool numeric)
{
    auto* field = new QLineEdit(value);
    field->setObjectName(key);
    // Only a hint for on-screen keyboards: letters can still be typed, so the value needs
    // rhNumbersRefusal or rhWhole before it is sent.
    if (numeric)
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(tiskrelInputDecoration(field, {.label = label, .hintText = hint}));
    return field;
}

QCheckBox* rhFormSwitch(QVBoxLayout* column, const QString& text, const QString& key, bool on)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(key);
    box->setChecked(on);
    column->addWidget(box);
    return box;
}

QWidget* rhFormColumn(QVBoxLayout*& column)
{
    // Has no parent until rhFormDialog places it. The column handed back belongs to this widget
    // and must not be deleted by the caller.
    auto* body = new QWidget;
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return body;
}

QComboBox* rhFormChoice(QVBoxLayout* column, const QString& label, const QString& key, const QList<std::pair<QString, QString>>& entries,
                        const QString& preset)
{
    auto* choice = new QComboBox;
    choice->setObjectName(key);
    // The code travels as the item's data, so callers read currentData(); the text is for display
    // only.
    for (const auto& [code, text] : entries)
        choice->addItem(text, code);
    // findData gives -1 for an unknown preset, which becomes 0: the first entry is chosen rather
    // than none. With no entries the box simply stays without a selection.
    choice->setCurrentIndex(std::max(0, choice->findData(preset)));
    column->addWidget(label.isEmpty() ? static_cast<QWidget*>(choice) : tiskrelInputDecoration(choice, {.label = label}));
    return choice;
}

QCoro::Task<std::optional<RhPickedFile>> rhPickFile(QWidget* owner, QString title, QString group)
{
    // With the group "Documents" the filter reads "Documents (*.pdf *.png *.jpg *.jpeg)".
    const QStringList filters{group + QStringLiteral(" (*.pdf *.png *.jpg *.jpeg)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(title, filters);
    const std::optional<QString> path = co_await guarded(owner, std::move(asked));
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return co_await guarded(owner, rhReadPicked(*path));
}

std::optional<qint64> rhWhole(const QString& typed)
{
    // The rules admit a minus sign, so "-3" is read as -3; a caller that needs a count from zero
    // up must test for it.
    const std::optional<exact::Decimal> value = typed::number(typed, {.negative = true, .decimals = 0});
    return value ? value->exactly(0) : std::nullopt;
}

QString rhNumbersRefusal(const QList<RhNumberField>& fields)
{
    for (const RhNumberField& field : fields) {
        // A line destroyed since the list was made is passed over. The fields are read in list
        // order, so listing them as they appear on screen reports the topmost refusal.
        if (!field.line)
            continue;
        const typed::Reading reading = typed::read(field.line->text(), field.label, field.rules);
        if (!reading.ok())
            return reading.refusal();
    }
    return QString();
}

// ---- chip

RhChip::RhChip(const QString& text, DetailTone tone, const QString& key, QWidget* parent) : QWidget(parent), _text(text), _tone(tone)
{
    if (!key.isEmpty())
        setObjectName(key);
    setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium, 700));
    // Keeps a layout from stretching the pill beyond its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RhChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Leaves 10 pixels on either side and 5 above and below: a text of 60 by 16 gives a chip of 80
    // by 26.
    return {metrics.horizontalAdvance(_text) + 20, metrics.height() + 10};
}

void RhChip::paintEvent(QPaintEvent*)
{
    // Looked up on each paint and not stored, so a repaint picks up the theme of the moment.
    const DetailToneColors colors = detailToneColors(_tone, TiskrelTheme::colors(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.background);
    // A radius of half the height makes the ends half circles, 13 for a chip 26 high.
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setPen(colors.foreground);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, _text);
}

// For a write callback that finds nothing changed: it still has to return a task.
QCoro::Task<RhWrite> rhSkipped() { co_return RhWrite::skipped; }

QCoro::Task<void> rhDownloadTo(QWidget* owner, QString suggested, QString fallback, std::function<QCoro::Task<QByteArray>()> fetch)
{
    QCoro::Task<std::optional<QString>> asked =
        FileDialogs::savePath(QStringLiteral("Enregistrer le document"), url::sanitizeFileName(suggested, fallback));
    const std::optional<QString> target = co_await guarded(owner, std::move(asked));
    if (!target || target->isEmpty())
        co_return;
    try {
        // fetch is first called here, after a target was chosen, so cancelling costs no request.
        // The bytes are complete before the file is written, so a failed fetch leaves an existing
        // target untouched.
        const QByteArray bytes = co_await guarded(owner, fetch());
        rhWriteFile(*target, bytes);
    } catch (const Cancelled&) {
        // Must be caught ahead of the catch-all, which would otherwise show a cancelled task as an
        // error.
        throw;
    } catch (...) {
        showSnackBar(owner, errorText(std::current_exception()));
    }
}
