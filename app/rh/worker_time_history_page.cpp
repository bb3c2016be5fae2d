/*
 * Lists the days a worker clocked over a recent window and lets a day without anomalies be
 * validated. A reload asks the service for the history, and the page turns the one JSON answer
 * into cards: the days with events, the dates already validated, and a subtitle made from
 * anomalies or overtime. Pressing the button of a day opens a dialog, whose confirmation goes
 * through _send to the service and then back to a reload. The static helpers work on the JSON
 * alone, so the cards depend on nothing but the history last read.
 */
#include "rh/worker_time_history_page.h"

#include "core/ui/page_intro.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/rh_dates.h"
#include "rh/services/rh_vocabulary.h"
#include "rh/workers_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A missing value counts as no seconds, so a day without an overtime figure is treated as having
// none.
qint64 rhSeconds(const Json& day, const char* key) { return json::optInt(day, key).value_or(0); }

} // namespace

WorkerTimeHistoryPage::WorkerTimeHistoryPage(Json worker, RhService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Prestations"), nullptr, parent), _worker(std::move(worker)), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-time-history"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("work_history"));
    _area = new RhLoadArea([this] { launch(this, reload()); });
    setBody(_area);
    // The area has to exist before this call, since reload() uses it at once.
    launch(this, reload());
}

QCoro::Task<void> WorkerTimeHistoryPage::reload()
{
    // Worked out again at each reload, so a page left open past midnight asks for the window of
    // the new day.
    const TiskrelDateRange window = rhHistoryWindow(Clock::now());
    QCoro::Task<std::optional<Json>> loading =
        _area->load(_service.workerTimeHistory(json::textOf(json::at(_worker, "id")), rhDay(window.start), rhDay(window.end)));
    const std::optional<Json> history = co_await std::move(loading);
    if (history)
        _area->showContent(_content(*history));
}

// Prepending turns the order round: days 1, 2 and 3, where 2 has no events, come out as 3, 1. The
// newest is therefore first as long as the service sends the oldest first. A "days" value that is
// not an array gives an empty list.
QList<Json> WorkerTimeHistoryPage::shownDays(const Json& history)
{
    QList<Json> days;
    const Json& all = json::at(history, "days");
    if (!all.is_array())
        return days;
    for (const Json& day : all) {
        const Json& events = json::at(day, "events");
        if (events.is_array() && !events.empty())
            days.prepend(day);
    }
    return days;
}

// Cutting to ten characters drops a time part: "2024-05-03T00:00:00" is kept as "2024-05-03", the
// form in which _content looks a day up. Entries without a date are passed over, and several for
// one day count once.
QSet<QString> WorkerTimeHistoryPage::validatedDays(const Json& history)
{
    QSet<QString> days;
    const Json& validations = json::at(history, "validations");
    if (validations.is_array())
        for (const Json& validation : validations)
            if (const std::optional<QString> date = json::optText(validation, "work_date"))
                days.insert(date->left(10));
    return days;
}

// Leftover seconds are dropped, not rounded: 3725 s is 62 whole minutes, shown as "1 h 02".
QString WorkerTimeHistoryPage::duration(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    return QString::number(minutes / 60) + QStringLiteral(" h ") + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Each entry adds exactly one text, even an empty one, so an empty list means the day has no
// anomaly entries. _content relies on this to decide whether a day may be validated.
QStringList WorkerTimeHistoryPage::anomalyTexts(const Json& day)
{
    QStringList texts;
    const Json& anomalies = json::at(day, "anomalies");
    // A day whose "anomalies" is missing or not an array counts as having none.
    if (!anomalies.is_array())
        return texts;
    for (const Json& anomaly : anomalies) {
        if (anomaly.is_object()) {
            // As the employee's own history writes them: the description, else the kind.
            const QString description = json::text(anomaly, "description");
            texts << (description.isEmpty() ? rhAnomalyLabel(json::text(anomaly, "type", json::textOf(anomaly))) : description);
        } else {
            // An entry that is not an object is taken as the kind itself and goes straight to its
            // label.
            texts << rhAnomalyLabel(json::textOf(anomaly));
        }
    }
    return texts;
}

// Anomalies come before overtime: a day with both shows the anomalies alone, and its overtime
// appears nowhere on the card. A day without anomalies and with 5400 s of overtime reads "1 h 30"
// after the label.
QString WorkerTimeHistoryPage::daySubtitle(const Json& day)
{
    const QStringList anomalies = anomalyTexts(day);
    if (!anomalies.isEmpty())
        return anomalies.join(QStringLiteral(", "));
    const qint64 overtime = rhSeconds(day, "overtime_seconds");
    if (overtime < 1)
        return QStringLiteral("Aucune anomalie");
    return QStringLiteral("Heures supplémentaires : ") + duration(overtime);
}

QWidget* WorkerTimeHistoryPage::_content(const Json& history)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-time-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(new TiskrelPageIntro(WorkersPanel::fullName(_worker), QStringLiteral("30 derniers jours"),
                                           QStringLiteral("Heures nettes, anomalies et validation."), QStringLiteral("schedule")));
    const QSet<QString> validated = validatedDays(history);
    int index = 0;
    for (const Json& day : shownDays(history)) {
        const QString date = json::text(day, "date");
        // Decides three things together: the icon, the tone of the card and whether the button can
        // be pressed.
        const bool clean = anomalyTexts(day).isEmpty();
        const RhLineCard card = rhLineCard(QStringLiteral("rh-day-%1").arg(index), rhShownDate(json::at(day, "date")) + QStringLiteral(" · ") + duration(rhSeconds(day, "net_seconds")),
                                           daySubtitle(day), clean ? QStringLiteral("check_circle") : QStringLiteral("warning_amber"),
                                           clean ? DetailTone::success : DetailTone::warning);
        // A validated day gets a chip in place of the button, whether or not it has anomalies, so
        // it cannot be validated again from here.
        if (validated.contains(date)) {
            card.trailing->addWidget(new RhChip(QStringLiteral("Validée"), DetailTone::success, QStringLiteral("rh-day-validated-%1").arg(index)));
        } else {
            auto* button = new QPushButton(QStringLiteral("Valider"));
            button->setObjectName(QStringLiteral("rh-day-validate-%1").arg(index));
            TiskrelTheme::setVariant(button, QStringLiteral("tonal"));
            // A day with anomalies keeps its button, disabled, and the subtitle beside it gives
            // the reason.
            button->setEnabled(clean);
            const qint64 overtime = rhSeconds(day, "overtime_seconds");
            // The date and overtime are copied into the closure, as the day comes from a temporary
            // list that ends with this loop.
            onPressRun(button, this, [this, date, overtime] { return validate(date, overtime); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
            card.trailing->addWidget(button);
        }
        column->addWidget(card.card);
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

QCoro::Task<void> WorkerTimeHistoryPage::validate(QString date, qint64 overtimeSeconds)
{
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    // Stays null when there is no overtime; the write below tests it before reading the switch.
    QCheckBox* approve = nullptr;
    if (overtimeSeconds > 0) {
        approve = rhFormSwitch(column, QStringLiteral("Approuver les heures supplémentaires"), QStringLiteral("rh-day-overtime"), true);
        // Shows how much time the switch above approves, written as on the card.
        QLabel* amount = plainLabel(duration(overtimeSeconds), body, "rh-day-overtime-amount");
        TiskrelTheme::setTextRole(amount, QStringLiteral("secondary"));
        column->addWidget(amount);
    }
    QPlainTextEdit* comment = rhMessageField(1, 3, "rh-day-comment");
    column->addWidget(tiskrelInputDecoration(comment, {.label = QStringLiteral("Commentaire")}));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // The switch and the comment are read when the write runs, so they hold what was last entered.
    // Trimming turns a comment of spaces alone into an empty one.
    actions.write = [this, date, approve, comment](WriteHandle write) {
        // Without overtime there is no switch, and nothing to approve.
        return _send(write, date, approve && approve->isChecked(), comment->toPlainText().trimmed());
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Valider le ") + rhShownDate(Json(json::str(date))), body, QStringLiteral("Valider"),
                                              QStringLiteral("rh-day-confirm"), std::move(actions)));
}

// The message and the reload come after the awaited write, so an exception out of it skips both
// and the day is not announced as validated. The reload then lets the card change from button to
// chip.
QCoro::Task<RhWrite> WorkerTimeHistoryPage::_send(WriteHandle write, QString date, bool approveOvertime, QString comment)
{
    co_await guarded(this, _service.validateWorkerDay(write, json::textOf(json::at(_worker, "id")), date, approveOvertime, comment));
    showSnackBar(this, QStringLiteral("Journée validée."));
    launch(this, reload());
    co_return RhWrite::sent;
}
