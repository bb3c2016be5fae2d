/*
 * Shows the time correction requests of one status and lets a manager approve or refuse them, or
 * validate the days of several workers at once. A reload fetches the requests for the current
 * filter and draws the whole content anew from the answer. A decision goes through a comment
 * dialog, is sent, and then launches a reload. The batch first loads the workers, then opens a
 * dialog whose widgets and callbacks share one state object, redrawn after each change. A batch
 * answer is told in a snack bar and leaves the list as it is.
 */
#include "rh/time_corrections_panel.h"

#include "core/ui/page_intro.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/services/rh_vocabulary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kCorrectionDot = QStringLiteral(" · ");

// What the batch dialog holds while it is open: the workers' ids in list
// order and the ids ticked, in the order they were ticked.
struct RhBatchState {
    // Runs parallel to boxes: boxes[i] is the checkbox of ids[i]. Both are filled in the same
    // loop, and redraw() relies on the match.
    QStringList ids;
    // Ticking "Tous les travailleurs" replaces this with a copy of ids, so the order is then that
    // of the list.
    QStringList selection;
    TiskrelDateRange period;
    // The widgets belong to the dialog, while callbacks and a running period choice can hold the
    // state for longer. A QPointer turns null when its widget is destroyed, which is why redraw()
    // tests each one.
    QPointer<QCheckBox> all;
    QList<QPointer<QCheckBox>> boxes;
    // Null until the dialog has placed its confirm button, so an earlier redraw() leaves it out.
    QPointer<QPushButton> confirm;
    QPointer<QLabel> periodLabel;

    // Copies the state to the widgets, never the other way. Handlers change the state first and
    // then call this, so the boxes, the button and the period text agree.
    void redraw()
    {
        if (all) {
            // Without the blocker, setChecked() would fire the "all" handler. With three workers
            // ticked, unticking one leaves two of three, so this box is unticked; its handler
            // would then clear the two that remain.
            const QSignalBlocker quiet(all.data());
            // The test on ids keeps an empty list, where 0 equals 0, from reading as everyone
            // ticked.
            all->setChecked(!ids.isEmpty() && selection.size() == ids.size());
        }
        for (int index = 0; index < boxes.size(); ++index)
            if (QCheckBox* box = boxes[index]) {
                // A box changed here would otherwise call its own handler, which calls redraw()
                // again from inside this loop.
                const QSignalBlocker quiet(box);
                box->setChecked(selection.contains(ids[index]));
            }
        if (confirm)
            confirm->setEnabled(!selection.isEmpty());
        if (periodLabel)
            periodLabel->setText(frenchDate(period.start) + QStringLiteral(" → ") + frenchDate(period.end));
    }
};

// Both parameters are held by value, so the coroutine keeps the state alive while the picker is
// open, whatever happens to the dialog's callbacks.
QCoro::Task<void> rhPickBatchPeriod(QPointer<QWidget> owner, std::shared_ptr<RhBatchState> state)
{
    // Read once, so both limits come from the same day even if midnight passes: the picker gets
    // today and the day 366 days earlier.
    const QDate today = Clock::now().date();
    QCoro::Task<std::optional<TiskrelDateRange>> asked = pickDateRange(owner.data(), state->period, today.addDays(-366), today);
    const std::optional<TiskrelDateRange> picked = co_await guarded(owner.data(), std::move(asked));
    // A longer range is left aside without a word.
    if (!picked || !rhPeriodAccepted(*picked))
        co_return;
    // Reached only with an accepted range. A closed picker or a refused range leaves the earlier
    // period both in the state and on screen.
    state->period = *picked;
    state->redraw();
}

// Returns the text field and not its decoration, so the caller can read what was typed when the
// dialog is confirmed.
QPlainTextEdit* rhCommentField(QVBoxLayout* column, const QString& label, int lines, const char* key)
{
    QPlainTextEdit* field = rhMessageField(1, lines, key);
    column->addWidget(tiskrelInputDecoration(field, {.label = label}));
    return field;
}

} // namespace

TimeCorrectionsPanel::TimeCorrectionsPanel(RhService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-corrections"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The area has to exist before the reload below, which uses it at once. The callback given to
    // it runs the same reload.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    launch(this, reload());
}

QList<std::pair<QString, QString>> TimeCorrectionsPanel::filters()
{
    // Plural words for a list of requests, unlike the singular ones in the vocabulary. "cancelled"
    // is not offered, though a card's history can still name it.
    return {{QStringLiteral("pending"), QStringLiteral("En attente")},
            {QStringLiteral("approved"), QStringLiteral("Approuvées")},
            {QStringLiteral("rejected"), QStringLiteral("Refusées")}};
}

void TimeCorrectionsPanel::setFilter(const QString& status)
{
    // Stored before the launch, because reload() reads the filter when it starts.
    _filter = status;
    launch(this, reload());
}

QCoro::Task<void> TimeCorrectionsPanel::reload()
{
    // The filter can change while the answer is on its way. This copy keeps the status that was
    // asked for together with its answer, so approved requests are not drawn with the buttons of
    // pending ones.
    const QString filter = _filter;
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.timeCorrections(filter));
    const std::optional<QList<Json>> requests = co_await std::move(loading);
    // Without a result nothing is drawn here, and what the area shows is left to its load.
    if (requests)
        _area->showContent(_content(*requests, filter));
}

QString TimeCorrectionsPanel::cardTitle(const Json& request)
{
    // The parts it has, so a request without a worker starts with its type.
    const Json worker = json::objectAt(request, "worker");
    // Trimming removes the space left over when only one of the two names is there, and turns a
    // worker without names into an empty text.
    const QString name = (json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name")).trimmed();
    const QString type = json::text(request, "requested_type");
    // The separator needs both parts. If one is empty, joining them gives the other alone; if both
    // are, the title is empty.
    return name.isEmpty() || type.isEmpty() ? name + type : name + kCorrectionDot + type;
}

QString TimeCorrectionsPanel::cardBody(const Json& request)
{
    // The date and the reason open every card; the lines below are added only when the request has
    // something for them.
    QStringList lines{rhShownDate(json::at(request, "requested_at")), json::text(request, "reason")};
    if (!json::at(request, "source_event").is_null())
        lines << QStringLiteral("Pointage initial lié");
    if (json::isTrue(request, "evidence_available"))
        lines << QStringLiteral("Justificatif joint");
    const Json& histories = json::at(request, "histories");
    // An empty history adds no line, so the heading never stands alone.
    if (histories.is_array() && !histories.empty()) {
        // Steps keep the order of the answer: "pending" then "approved" reads "Historique : En
        // attente → Approuvée".
        QStringList steps;
        for (const Json& entry : histories)
            steps << rhRequestStatusLabel(json::text(entry, "to_status"));
        lines << QStringLiteral("Historique : ") + steps.join(QStringLiteral(" → "));
    }
    if (const std::optional<QString> comment = json::optText(request, "review_comment"))
        lines << QStringLiteral("Décision : ") + *comment;
    return lines.join(QLatin1Char('\n'));
}

QString TimeCorrectionsPanel::batchSummary(const Json& answer)
{
    const Json summary = json::objectAt(answer, "summary");
    // A figure that is missing or not a number counts as 0, so the sentence stays whole. With 12
    // validated and no "rejected" figure it reads "12 journée(s) validée(s), 0 ignorée(s)."
    const auto count = [&summary](const char* key) {
        const Json& value = json::at(summary, key);
        return value.is_number() ? rhFigure(value) : QStringLiteral("0");
    };
    return QStringLiteral("%1 journée(s) validée(s), %2 ignorée(s).").arg(count("validated"), count("rejected"));
}

// On a Wednesday this gives three days, on a Monday a single one. It spans a week at most, well
// inside the batch limit.
TiskrelDateRange TimeCorrectionsPanel::firstPeriod(const QDate& today) { return {rhMonday(today), today}; }

// Builds a full new widget tree for each answer; nothing is updated in place. The filter comes as
// a parameter, since the member may have moved on since the request was sent.
QWidget* TimeCorrectionsPanel::_content(const QList<Json>& requests, const QString& filter)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-corrections-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    QComboBox* choice = rhStatusChoice(QStringLiteral("rh-corrections-filter"), filters(), filter, [this](const QString& status) { setFilter(status); });
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Temps de travail"), QStringLiteral("Corrections de prestations"),
                                           QStringLiteral("Contrôlez les oublis signalés avant de modifier l’historique."),
                                           QStringLiteral("fact_check"), nullptr, choice));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton* batch = rhButton(QStringLiteral("rh-corrections-batch"), QStringLiteral("Validation groupée"), QStringLiteral("done_all"), true);
    // validateBatch() gets no write handle from this press: it only prepares and opens the dialog,
    // whose own confirm action does the writing.
    onPressRun(batch, this, [this] { return validateBatch(); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    actions->addWidget(batch);
    column->addLayout(actions);

    if (requests.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("task_alt"), QStringLiteral("Aucune correction"), QStringLiteral("Aucune demande à traiter."));
        empty->setObjectName(QStringLiteral("rh-corrections-empty"));
        column->addWidget(empty);
    }
    // Numbers the object names by position in the list. A name can therefore stand for another
    // request after a reload; the actions use the id.
    int index = 0;
    for (const Json& request : requests) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-correction-%1").arg(index), cardTitle(request), cardBody(request));
        // What is offered follows the filter, not the request's own status.
        if (filter == u"pending") {
            // Captured by value below, because the request belongs to the loaded list, which is
            // gone by the time a button is pressed.
            const QString id = json::textOf(json::at(request, "id"));
            QToolButton* reject = rhToneButton(QStringLiteral("rh-correction-reject-%1").arg(index), QStringLiteral("Refuser"),
                                               QStringLiteral("cancel"), RhIconTone::danger);
            connect(reject, &QToolButton::clicked, this, [this, id] { launch(this, review(id, QStringLiteral("reject"))); });
            QToolButton* approve = rhToneButton(QStringLiteral("rh-correction-approve-%1").arg(index), QStringLiteral("Approuver"),
                                                QStringLiteral("check_circle"), RhIconTone::success);
            connect(approve, &QToolButton::clicked, this, [this, id] { launch(this, review(id, QStringLiteral("approve"))); });
            card.trailing->addWidget(reject, 0, Qt::AlignTop);
            card.trailing->addWidget(approve, 0, Qt::AlignTop);
        } else {
            // Outside the pending list a card has no action, only a chip with the request's own
            // status.
            card.trailing->addWidget(new RhChip(rhRequestStatusLabel(json::text(request, "status")), DetailTone::secondary, QStringLiteral("rh-correction-status-%1").arg(index)),
                                     0, Qt::AlignTop);
        }
        column->addWidget(card.card);
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

// The texts are taken by value because the coroutine is suspended while the dialog is open; a
// reference to the caller's string could dangle.
QCoro::Task<void> TimeCorrectionsPanel::review(QString id, QString decision)
{
    const bool approve = decision == u"approve";
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QPlainTextEdit* comment = rhCommentField(column, QStringLiteral("Commentaire de décision"), 3, "rh-review-comment");
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // Runs on confirm, so it reads the comment as it stands then. The lambda only returns the task
    // of _sendReview(), which holds its own copies of the arguments.
    actions.write = [this, id, decision, comment](WriteHandle write) { return _sendReview(write, id, decision, comment->toPlainText().trimmed()); };
    // Only the title depends on this test. The decision itself is sent as received.
    const QString title = approve ? QStringLiteral("Approuver la correction") : QStringLiteral("Refuser la correction");
    (void)co_await guarded(this, rhFormDialog(this, title,
                                              body, QStringLiteral("Confirmer"), QStringLiteral("rh-review-confirm"), std::move(actions)));
}

QCoro::Task<RhWrite> TimeCorrectionsPanel::_sendReview(WriteHandle write, QString id, QString decision, QString comment)
{
    // An empty comment is sent as an empty text.
    co_await guarded(this, _service.reviewTimeCorrection(write, id, decision, comment));
    // Reached only if the review went through; a failure leaves as an exception before it. The
    // reload is launched, not awaited, so the dialog gets its result without waiting for the list.
    launch(this, reload());
    co_return RhWrite::sent;
}

// Loads the workers before building anything, then fills the state and the form side by side. The
// dialog opens last, once the first redraw() has brought them into line.
QCoro::Task<void> TimeCorrectionsPanel::validateBatch()
{
    QList<Json> workers;
    try {
        workers = co_await guarded(this, _service.workers());
    } catch (const Cancelled&) {
        // Needs its own handler ahead of the general one, which would otherwise swallow a
        // cancellation as if it were a failed load.
        throw;
    } catch (...) {
        co_return; // no dialog and no word
    }
    if (workers.isEmpty())
        co_return;

    // Shared because the widget handlers, the period choice and the confirm action all need it,
    // and none of them surely outlives the others.
    auto state = std::make_shared<RhBatchState>();
    state->period = firstPeriod(Clock::now().date());
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);

    auto* periodRow = new QHBoxLayout;
    auto* periodTexts = new QVBoxLayout;
    periodTexts->setSpacing(2);
    QLabel* periodTitle = plainLabel(QStringLiteral("Période"), inner);
    periodTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    // Left empty here; redraw() writes the period into it.
    state->periodLabel = plainLabel(QString(), inner, "rh-batch-period");
    periodTexts->addWidget(periodTitle);
    periodTexts->addWidget(state->periodLabel);
    periodRow->addLayout(periodTexts, 1);
    QToolButton* pick = rhToneButton(QStringLiteral("rh-batch-pick"), QStringLiteral("Choisir la période"), QStringLiteral("date_range"));
    // With inner as context, the connection ends when the form is destroyed.
    QObject::connect(pick, &QToolButton::clicked, inner, [inner, state] { launch(inner, rhPickBatchPeriod(QPointer<QWidget>(inner), state)); });
    periodRow->addWidget(pick);
    column->addLayout(periodRow);

    state->all = new QCheckBox(QStringLiteral("Tous les travailleurs"));
    state->all->setObjectName(QStringLiteral("rh-batch-all"));
    // Only a press by the user gets here, as redraw() blocks the signal. Unticking clears the
    // whole selection, including boxes ticked one by one.
    QObject::connect(state->all.data(), &QCheckBox::toggled, inner, [state](bool on) {
        state->selection.clear();
        if (on)
            state->selection = state->ids;
        state->redraw();
    });
    // As wide as their text: a press beside it would tick nothing.
    column->addWidget(state->all, 0, Qt::AlignLeft);
    int index = 0;
    for (const Json& worker : workers) {
        const QString id = json::textOf(json::at(worker, "id"));
        // Has to grow in the same pass as boxes, one id for each box.
        state->ids << id;
        // Qt takes an "&" in a checkbox text as a shortcut mark, so a name holding one needs this
        // step to show in full.
        auto* box = new QCheckBox(plain_text::withoutShortcut(json::text(worker, "last_name") + QLatin1Char(' ') + json::text(worker, "first_name")));
        box->setObjectName(QStringLiteral("rh-batch-worker-%1").arg(index++));
        // The contains() test keeps an id from entering the selection twice, which would upset the
        // size comparison behind the "all" box.
        QObject::connect(box, &QCheckBox::toggled, inner, [state, id](bool on) {
            if (on && !state->selection.contains(id))
                state->selection << id;
            else if (!on)
                state->selection.removeAll(id);
            state->redraw();
        });
        state->boxes << box;
        column->addWidget(box, 0, Qt::AlignLeft);
    }
    // Off at first, so overtime is approved only when someone asks for it.
    QCheckBox* overtime = rhFormSwitch(column, QStringLiteral("Approuver les heures supplémentaires"), QStringLiteral("rh-batch-overtime"), false);
    QPlainTextEdit* comment = rhCommentField(column, QStringLiteral("Commentaire"), 2, "rh-batch-comment");
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("rh-batch-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    // Measured after the last field is added, as the size hint depends on the content. A form of
    // 300 pixels gets 300; one of 700 gets 440 and scrolls.
    scroll->setMinimumHeight(std::min(inner->sizeHint().height(), 440));

    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // The button exists only once the dialog has placed it. Redrawing then disables it straight
    // away, since no worker is ticked yet.
    actions.placed = [state](QPushButton* confirm) {
        state->confirm = confirm;
        state->redraw();
    };
    // Selection, period, comment and switch are read on confirm and passed on as copies, so later
    // changes in the form do not touch the batch being sent.
    actions.write = [this, state, overtime, comment](WriteHandle write) {
        return _sendBatch(write, state->selection, state->period, comment->toPlainText().trimmed(), overtime->isChecked());
    };
    state->redraw();
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Validation groupée"), scroll, QStringLiteral("Valider"),
                                              QStringLiteral("rh-batch-confirm"), std::move(actions), 560));
}

QCoro::Task<RhWrite> TimeCorrectionsPanel::_sendBatch(WriteHandle write, QStringList ids, TiskrelDateRange period, QString comment, bool overtime)
{
    // A second guard behind the disabled button: without a worker nothing is sent, and the dialog
    // is told so.
    if (ids.isEmpty())
        co_return RhWrite::skipped;
    QCoro::Task<Json> sending = _service.validateTimeBatch(write, ids, rhDay(period.start), rhDay(period.end), comment, overtime);
    Json answer;
    try {
        answer = co_await guarded(this, std::move(sending));
    } catch (const Cancelled&) {
        // Passed on untouched, so that a cancelled wait shows no error message.
        throw;
    } catch (...) {
        // An answer that never came is no refusal: the save step tells it
        // and does not offer the batch again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        // Here the failure is a known one, so its text is shown and the dialog learns that the
        // write failed.
        showSnackBar(this, errorText(std::current_exception()));
        co_return RhWrite::failed;
    }
    // The corrections are not reloaded: the batch does not change them.
    showSnackBar(this, batchSummary(answer));
    co_return RhWrite::sent;
}
