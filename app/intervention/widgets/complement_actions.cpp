/*
 * Lets the user settle one subject, either by storing a reminder for someone or by recording that
 * nothing needs doing. showComplementActions opens a sheet first: the "Annuler" row writes its
 * trace while the sheet is still open, whereas the reminder row only closes it with a choice, and
 * that choice opens ComplementReminderDialog. The dialog loads the people who can be assigned,
 * keeps the chosen person, preset and picked date as its state, and turns them into one service
 * call on saving. Both writes go through dialogSaveThenClose, and the value a dialog closes with
 * is what the awaiting coroutine receives.
 */
#include "intervention/widgets/complement_actions.h"

#include "core/session/app_session.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/notices.h"
#include "core/widgets/time_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

// Reads the clock at the call, so the dialog can keep only the preset and settle the instant when
// it saves. On 30 December, tomorrow gives 31 December 08:00 and nextWeek gives 6 January 08:00.
FollowUpInstant _dueAt(ReminderDue due, const std::optional<QDateTime>& picked)
{
    const QDate today = Clock::now().date();
    switch (due) {
    case ReminderDue::now:
        return FollowUpInstant::now();
    // A calendar day at 08:00 made local, so a change of daylight saving time keeps 08:00.
    case ReminderDue::tomorrow:
        return {QDateTime(today.addDays(1), QTime(8, 0)), std::nullopt};
    case ReminderDue::nextWeek:
        return {QDateTime(today.addDays(7), QTime(8, 0)), std::nullopt};
    case ReminderDue::custom:
        break;
    }
    // The dialog selects custom only together with a picked date. A custom preset that arrives
    // without one falls back to the present.
    if (picked)
        return {*picked, std::nullopt};
    return FollowUpInstant::now();
}

namespace {

// Gives an empty string when the session has no user; the follow-up then carries an empty author
// name.
QString authorName()
{
    const std::optional<ConnectedUser>& user = AppSession::instance().user();
    return user ? user->displayName() : QString();
}

// "Créer un rappel": whom, when, what; true once stored.
class ComplementReminderDialog : public QWidget {
public:
    // Held by value, because the dialog and its coroutines read these long after the builder that
    // made them has returned.
    struct Inputs {
        ComplementFollowUpService service;
        qint64 interventionId = 0;
        // Only the starting text of the message; the user may change it, and it is trimmed when
        // stored.
        QString prefill;
        // Serves the wording of the link line alone and is not sent with the reminder.
        int photoCount = 0;
        QString clientName;
        QString author;
        QString subject;
        QString subjectLabel;
    };

    // Builds the whole form before starting the load. The order at the end matters: _redrawActions
    // needs _save to exist, and _loadPeople replaces the content of _peopleSlot when it finishes.
    explicit ComplementReminderDialog(Inputs inputs) : _in(std::move(inputs))
    {
        setObjectName(QStringLiteral("reminder-dialog-body"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(plainLabel(QStringLiteral("Pour"), this));
        // A layout of its own, so that the progress bar can be swapped for the list or an error
        // without disturbing the rows below.
        _peopleSlot = new QVBoxLayout;
        column->addLayout(_peopleSlot);
        _peopleSlot->addWidget(tiskrelBusyBar(this, "reminder-people-progress"));

        QLabel* when = plainLabel(QStringLiteral("Quand"), this);
        when->setStyleSheet(QStringLiteral("font-weight: bold;"));
        column->addWidget(when);
        // The four chips wrap within the dialog's width.
        auto* chipRow = new QWidget(this);
        auto* chips = new TiskrelFlowLayout(chipRow, 8, 8);
        chips->setContentsMargins(0, 0, 0, 0);
        const struct {
            ReminderDue due;
            const char* label;
            const char* key;
        } presets[] = {{ReminderDue::now, "Maintenant", "reminder-due-now"},
                       {ReminderDue::tomorrow, "Demain 8 h", "reminder-due-tomorrow"},
                       {ReminderDue::nextWeek, "Dans une semaine", "reminder-due-next-week"},
                       {ReminderDue::custom, "Autre date", "reminder-due-custom"}};
        for (const auto& preset : presets) {
            auto* chip = new TiskrelChoiceChip(QString::fromUtf8(preset.label), chipRow);
            chip->setObjectName(QString::fromLatin1(preset.key));
            // Copied for the lambda, since presets is a local array that is gone when the
            // constructor returns.
            const ReminderDue due = preset.due;
            connect(chip, &TiskrelChoiceChip::chosen, this, [this, due] {
                // The custom preset is not selected yet: _pickDate does that once both day and
                // time are confirmed, so leaving a picker keeps the former preset.
                if (due == ReminderDue::custom) {
                    launch(this, _pickDate());
                    return;
                }
                _due = due;
                _redrawChips();
            });
            chips->addWidget(chip);
            _chips << std::make_pair(due, chip);
        }
        column->addWidget(chipRow);

        column->addWidget(plainLabel(QStringLiteral("Message"), this));
        _message = new QPlainTextEdit(_in.prefill, this);
        _message->setObjectName(QStringLiteral("reminder-message"));
        // Three lines at first, growing with the text up to eight, then it scrolls.
        const auto fit = [message = _message] {
            // The document of a QPlainTextEdit reports its height in lines, not pixels. One line
            // of text therefore gives 3 and twelve lines give 8.
            const int lines = std::clamp(qCeil(message->document()->size().height()), 3, 8);
            // The theme's border and padding count in the frame's width once polished.
            message->ensurePolished();
            // With 3 lines, a line spacing of 20, a document margin of 4 and a frame width of 1,
            // the height is 60 + 8 + 2 + 2 = 72.
            message->setFixedHeight(lines * message->fontMetrics().lineSpacing() + int(2 * message->document()->documentMargin())
                                    + 2 * message->frameWidth() + 2);
        };
        connect(_message->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, _message, fit);
        // The signal comes only when the size changes, so the first height has to be set by hand.
        fit();
        column->addWidget(_message);

        auto* link = new QHBoxLayout;
        link->addWidget(new TiskrelIconLabel(QStringLiteral("link"), 18, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, this));
        QLabel* linkText = plainLabel(_in.photoCount < 1 ? QStringLiteral("Lien vers l’intervention")
                                                         : QStringLiteral("Lien vers l’intervention et %1 photo(s)").arg(_in.photoCount),
                                      this, "reminder-link");
        TiskrelTheme::setTextRole(linkText, QStringLiteral("secondary"));
        link->addWidget(linkText, 1);
        column->addLayout(link);

        _close = new QPushButton(QStringLiteral("Fermer"));
        _close->setObjectName(QStringLiteral("reminder-close"));
        TiskrelTheme::setVariant(_close, QStringLiteral("text"));
        connect(_close, &QPushButton::clicked, this, [this] {
            // Closing with false makes showComplementActions report that nothing was stored.
            // Outside a route the click does nothing.
            if (FocusRoute* route = FocusRoute::of(this))
                route->closeWith(false);
        });
        _save = new QPushButton(QStringLiteral("Créer le rappel"));
        _save->setObjectName(QStringLiteral("reminder-save"));
        TiskrelTheme::setVariant(_save, QStringLiteral("filled"));
        connect(_save, &QPushButton::clicked, this, [this] { launch(this, _store()); });
        _redrawChips();
        _redrawActions();
        launch(this, _loadPeople());
    }

    // The buttons are created without a parent and handed to FocusDialog along with the body.
    QList<QWidget*> actions() const { return {_close, _save}; }

private:
    // Fills the people slot once, with either the list or an error text. After an error no person
    // can be chosen, so saving stays disabled for the life of this dialog.
    QCoro::Task<void> _loadPeople()
    {
        // A copy in the coroutine frame, so the service used by the call does not depend on the
        // dialog's own member while the answer is awaited.
        const ComplementFollowUpService service = _in.service;
        try {
            _people = co_await guarded(this, service.assignees());
        } catch (const Cancelled&) {
            // A cancellation is not a loading error: it leaves here before any widget is touched.
            throw;
        } catch (const std::exception& error) {
            _replacePeople(plainLabel(QStringLiteral("Liste des personnes indisponible : ") + errorText(error), this, "reminder-people-error"));
            // Must follow _replacePeople, which points _peopleWidget at the new label.
            _peopleWidget->setStyleSheet(QStringLiteral("color: #DC2626;"));
            co_return;
        }
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("reminder-person"));
        // The blank first entry means nobody, so the user has to choose a person and none is
        // assigned by default.
        box->addItem(QString());
        for (const ComplementAssignee& person : _people)
            box->addItem(person.name, person.keycloakId);
        // Connected after the entries are added, because filling an empty combo box already
        // changes its index.
        connect(box, &QComboBox::currentIndexChanged, this, [this, box](int index) {
            _person.reset();
            const QString id = box->itemData(index).toString();
            // Index 0 is the blank entry, whose empty id could otherwise match a person without an
            // id. If two people share an id, the first one is taken.
            for (const ComplementAssignee& person : _people)
                if (index > 0 && person.keycloakId == id) {
                    _person = person;
                    break;
                }
            _redrawActions();
        });
        _replacePeople(box);
    }

    // Empties the slot before adding the new widget. takeAt gives up the layout item only, so the
    // item and its widget are deleted separately.
    void _replacePeople(QWidget* fresh)
    {
        while (QLayoutItem* item = _peopleSlot->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        _peopleWidget = fresh;
        _peopleSlot->addWidget(fresh);
        // The list is taller than the bar it replaces: the dialog takes its new height.
        QPointer<ComplementReminderDialog> self(this);
        // Put off to the next turn of the event loop, so that the layout has taken in the new
        // widget before the geometry is computed.
        QTimer::singleShot(0, this, [self] {
            FocusRoute* route = self ? FocusRoute::of(self) : nullptr;
            QWidget* frame = self ? self->parentWidget() : nullptr;
            // The body may sit several levels below its frame, so the search climbs until it meets
            // the FocusDialog.
            while (frame && !qobject_cast<FocusDialog*>(frame))
                frame = frame->parentWidget();
            if (route && frame)
                frame->setGeometry(route->contentGeometry());
        });
    }

    void _redrawChips()
    {
        for (const auto& [due, chip] : _chips) {
            chip->setSelected(due == _due);
            // The custom chip keeps showing the picked date even after another preset is selected,
            // because _picked is not cleared.
            if (due == ReminderDue::custom)
                chip->setText(_picked ? _picked->toString(QStringLiteral("dd/MM HH:mm")) : QStringLiteral("Autre date"));
        }
    }

    // While the save runs the kit's save step holds the dialog and its actions.
    void _redrawActions() { _save->setEnabled(_person.has_value()); }

    // Asks for the day, then the time. Nothing is kept until both are confirmed, so leaving either
    // picker keeps the earlier date and preset.
    QCoro::Task<void> _pickDate()
    {
        const QDateTime now = Clock::now();
        // A first visit opens on the day 24 hours from now; later visits reopen on the date
        // already picked. The selectable days run from today to 365 days ahead.
        const QDateTime initial = _picked ? *_picked : now.addSecs(24 * 3600);
        const std::optional<QDate> day = co_await guarded(this, pickDate(this, initial.date(), now.date(), now.addDays(365).date()));
        if (!day)
            co_return;
        const QTime start = _picked ? QTime(_picked->time().hour(), _picked->time().minute()) : QTime(8, 0);
        const std::optional<QTime> time = co_await guarded(this, pickTime(this, QStringLiteral("Heure du rappel"), start));
        if (!time)
            co_return;
        _picked = QDateTime(*day, QTime(time->hour(), time->minute()));
        _due = ReminderDue::custom;
        _redrawChips();
    }

    QCoro::Task<void> _store()
    {
        // The button is disabled without a person, but the optional is dereferenced below and must
        // hold a value.
        if (!_person)
            co_return;
        // Copies every value when the save starts, including the due instant, so the write needs
        // nothing from the dialog's fields later on.
        WriteStep<QCoro::Task<void>()> write = [service = _in.service, person = *_person, clientName = _in.clientName,
                                                author = _in.author, due = _dueAt(_due, _picked), interventionId = _in.interventionId,
                                                message = _message->toPlainText().trimmed(), subject = _in.subject,
                                                subjectLabel = _in.subjectLabel](WriteHandle handle) {
            return service.createReminder(handle, person, clientName, author, due, interventionId, message, subject, subjectLabel);
        };
        DialogSaveSteps steps{.unknown = AfterUnknown::notOfferedAgain("a reminder has no key to look it up by; the reminders read again once the dialog closes")};
        // Closes with true once the reminder is stored, which showComplementActions passes on to
        // its caller.
        co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
    }

    Inputs _in;
    QVBoxLayout* _peopleSlot = nullptr;
    // What _replacePeople last put in the slot; null while the initial progress bar is still
    // there.
    QPointer<QWidget> _peopleWidget;
    QList<ComplementAssignee> _people;
    // Empty until a person is chosen; _redrawActions enables saving exactly when it holds a value.
    std::optional<ComplementAssignee> _person;
    ReminderDue _due = ReminderDue::tomorrow;
    // Outlives a switch to another preset, and serves as the starting point when the pickers open
    // again.
    std::optional<QDateTime> _picked;
    QList<std::pair<ReminderDue, TiskrelChoiceChip*>> _chips;
    QPlainTextEdit* _message = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _save = nullptr;
};

} // namespace

// The arguments are taken by value because the coroutine suspends while a dialog is open and still
// needs them afterwards.
QCoro::Task<bool> showComplementActions(QWidget* context, QString clientName, QString prefill, qint64 interventionId, int photoCount,
                                        ComplementFollowUpService service, QString subject, QString subjectLabel, QString title)
{
    // The calling widget may be destroyed while the sheet is open, so it is checked again before
    // it hosts the second dialog.
    QPointer<QWidget> screen(context);
    const QString author = authorName();
    // "Annuler" is written from inside the sheet: it stays open while the
    // trace is sent, tells a refusal there, and closes once it is stored.
    WriteStep<QCoro::Task<void>()> noFollowUp = [service, author, interventionId, subject, subjectLabel](WriteHandle handle) {
        return service.markNoFollowUp(handle, author, interventionId, subject, subjectLabel);
    };
    FocusRoute::Builder sheet = [title, noFollowUp](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        QPointer<FocusRoute> guard(route);
        const struct {
            const char* icon;
            const char* title;
            const char* subtitle;
            const char* choice;
            const char* key;
        } rows[] = {{"alarm_add", "Créer un rappel", "Attribuer à quelqu’un, avec un lien vers l’intervention.", "reminder",
                     "follow-up-choice-reminder"},
                    {"do_not_disturb_on", "Annuler", "Vu, rien à faire.", "no_follow_up", "follow-up-choice-none"}};
        for (const auto& entry : rows) {
            auto* row = new FocusRow(QString::fromLatin1(entry.icon), QString::fromUtf8(entry.title), QString::fromUtf8(entry.subtitle));
            row->setObjectName(QString::fromLatin1(entry.key));
            const QString choice = QString::fromLatin1(entry.choice);
            // The two rows end differently: "Annuler" writes first and closes the sheet on
            // success, the reminder row closes at once and leaves the writing to the next dialog.
            if (choice == u"no_follow_up") {
                QObject::connect(row, &FocusRow::clicked, body, [body, choice, noFollowUp] {
                    DialogSaveSteps steps{.unknown = AfterUnknown::notOfferedAgain(
                                              "a follow-up has no key to look it up by; the follow-ups read again once the sheet closes")};
                    launch(body, dialogSaveThenClose(body, choice, noFollowUp, std::move(steps)));
                });
            } else {
                // The guard turns the click into nothing if the route is already gone.
                QObject::connect(row, &FocusRow::clicked, row, [guard, choice] {
                    if (guard)
                        guard->closeWith(choice);
                });
            }
            column->addWidget(row);
        }
        auto* frame = new FocusDialog(title, body);
        frame->setObjectName(QStringLiteral("follow-up-sheet"));
        frame->setProperty(FocusRoute::kMaxHeightShareProperty, 0.6);
        return frame;
    };
    const std::optional<QString> choice = co_await showFocusDialog<QString>(context, std::move(sheet));
    if (!choice || !screen)
        co_return false;
    // The trace was stored before the sheet closed with this choice, so there is nothing left to
    // write.
    if (*choice == u"no_follow_up")
        co_return true;
    ComplementReminderDialog::Inputs inputs{service, interventionId, prefill, photoCount, clientName, author, subject, subjectLabel};
    FocusRoute::Builder dialog = [inputs](FocusRoute*) -> QWidget* {
        auto* body = new ComplementReminderDialog(inputs);
        auto* frame = new FocusDialog(QStringLiteral("Créer un rappel"), body, body->actions(), 520);
        frame->setObjectName(QStringLiteral("reminder-dialog"));
        return frame;
    };
    if (!screen)
        co_return false;
    const std::optional<bool> stored = co_await showFocusDialog<bool>(screen, std::move(dialog));
    // A dialog dismissed without a value counts as not stored.
    co_return stored.value_or(false);
}
