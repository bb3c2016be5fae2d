/*
 * Lists the versions of the working time rules and the open anomalies, closes anomalies and
 * creates new rule versions. One load fetches both lists, and the content is built anew from the
 * pair. The two buttons on an anomaly write directly and wait for the reload, while a new version
 * goes through a dialog that checks the figures, sends them and launches the reload. The panel
 * keeps neither list: what is on screen comes from the latest load that succeeded.
 */
#include "rh/time_rules_panel.h"

#include "core/utils/clock.h"
#include "core/utils/figures.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/notices.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/rh_dates.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_vocabulary.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using RhRulesAndAnomalies = std::pair<QList<Json>, QList<Json>>;

// The rules first, then the anomalies: one load, failing whole.
QCoro::Task<RhRulesAndAnomalies> rhRulesThenAnomalies(RhService service)
{
    // The anomalies are requested only after the rules have arrived. An exception from either call
    // leaves the coroutine before the pair is made, so half a result is never drawn.
    QList<Json> rules = co_await service.timeRules();
    QList<Json> anomalies = co_await service.timeAnomalies();
    co_return RhRulesAndAnomalies{std::move(rules), std::move(anomalies)};
}

// Gives the typed number, or the fallback when the text cannot be read as one. It does not report
// the difference, which is why addRule() checks the fields first.
Json rhRuleHours(const QString& typed, double fallback)
{
    const std::optional<double> value = rhDecimal(typed);
    return value ? Json(*value) : Json(fallback);
}

} // namespace

TimeRulesPanel::TimeRulesPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("time-rules-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Set before the reload below, which goes through this area from its first step.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    launch(this, reload());
}

// Turns the texts of the form into the body of the request. The date goes through as given, and
// hours and break become numbers.
Json TimeRulesPanel::ruleBody(const QString& effectiveFrom, const QString& normalHours, const QString& maximumHours, const QString& minimumBreak)
{
    Json body = Json::object();
    body["effective_from"] = json::str(effectiveFrom);
    // Rounding and tolerance are fixed here. The form has no field for them, so every version
    // created from this panel carries 5 for both.
    body["rounding_minutes"] = 5;
    body["tolerance_minutes"] = 5;
    // The break may be left empty in the form, and is then sent as 0. It is a whole number of
    // minutes, while the two hour figures allow decimals.
    body["minimum_break_minutes"] = rhWhole(minimumBreak).value_or(0);
    // These fallbacks, 12 and 7.6, are the same figures that addRule() gives its fields. They have
    // to be changed together.
    body["maximum_daily_hours"] = rhRuleHours(maximumHours, 12);
    body["normal_daily_hours"] = rhRuleHours(normalHours, 7.6);
    // The night runs past midnight, so its start is later on the clock than its end. Both times
    // are fixed for every version.
    body["night_starts_at"] = "20:00";
    body["night_ends_at"] = "06:00";
    return body;
}

QCoro::Task<void> TimeRulesPanel::reload()
{
    QCoro::Task<std::optional<RhRulesAndAnomalies>> loading = _area->load(rhRulesThenAnomalies(_service));
    const std::optional<RhRulesAndAnomalies> both = co_await std::move(loading);
    // Drawn only when the whole pair arrived; otherwise the area keeps what its load left there.
    if (both)
        _area->showContent(_content(both->first, both->second));
}

// Puts the versions first and the anomalies below, each in the order received. The widgets are new
// on every load, so the handlers must not rely on the list items they were built from.
QWidget* TimeRulesPanel::_content(const QList<Json>& rules, const QList<Json>& anomalies)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-time-rules-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    QPushButton* add = rhButton(QStringLiteral("rh-rule-add"), QStringLiteral("Nouvelle version"), QStringLiteral("add"), true);
    connect(add, &QPushButton::clicked, this, [this] { launch(this, addRule()); });
    column->addWidget(add, 0, Qt::AlignRight);
    column->addWidget(rhSectionTitle(QStringLiteral("Versions"), QStringLiteral("rh-rules-title")));
    int index = 0;
    for (const Json& rule : rules) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-rule-%1").arg(index++),
                                           QStringLiteral("Version ") + json::text(rule, "version") + QStringLiteral(" · dès ") +
                                               rhShownDate(json::at(rule, "effective_from")),
                                           figures::withUnit(rhFigure(json::at(rule, "normal_daily_hours")), QStringLiteral("h")) +
                                               QStringLiteral(" normales · arrondi ") +
                                               figures::withUnit(rhFigure(json::at(rule, "rounding_minutes")), QStringLiteral("min")));
        column->addWidget(card.card);
    }
    column->addWidget(rhSectionTitle(QStringLiteral("Anomalies ouvertes"), QStringLiteral("rh-anomalies-title")));
    // Only the anomalies have a message for an empty list; without versions their title simply
    // stands alone.
    if (anomalies.isEmpty()) {
        auto* empty = new TiskrelMessageCard(QStringLiteral("task_alt"), QStringLiteral("Aucune anomalie"),
                                             QStringLiteral("Toutes les prestations calculées sont cohérentes."));
        empty->setObjectName(QStringLiteral("rh-anomalies-empty"));
        column->addWidget(empty);
    }
    // Starts again from 0, because the anomaly cards have their own object names.
    index = 0;
    for (const Json& anomaly : anomalies) {
        const Json worker = json::objectAt(anomaly, "worker");
        const RhLineCard card = rhLineCard(QStringLiteral("rh-anomaly-%1").arg(index),
                                           json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name") +
                                               QStringLiteral(" · ") + rhAnomalyLabel(json::text(anomaly, "type")),
                                           rhShownDate(json::at(anomaly, "work_date")) + QStringLiteral(" · ") + json::text(anomaly, "description"));
        // Copied into both handlers, as the anomaly does not outlive this load. It is also part of
        // the action key, which keeps the cards apart from each other.
        const QString id = json::textOf(json::at(anomaly, "id"));
        QToolButton* ignore = rhToneButton(QStringLiteral("rh-anomaly-ignore-%1").arg(index), QStringLiteral("Ignorer"), QStringLiteral("visibility_off"));
        QToolButton* solve = rhToneButton(QStringLiteral("rh-anomaly-resolve-%1").arg(index), QStringLiteral("Résoudre"),
                                          QStringLiteral("check_circle"), RhIconTone::success);
        // The card's two buttons are one action: an anomaly is closed once,
        // and a close without an answer reads the anomalies again.
        const PressOptions closing{.unknown = AfterUnknown::reload([this] { return reload(); }),
                                   .key = QStringLiteral("rh-anomaly-close-") + id};
        onPressRun(ignore, this, [this, id](WriteHandle write) { return resolve(write, id, QStringLiteral("ignored")); }, closing);
        onPressRun(solve, this, [this, id](WriteHandle write) { return resolve(write, id, QStringLiteral("resolved")); }, closing);
        card.trailing->addWidget(ignore, 0, Qt::AlignTop);
        card.trailing->addWidget(solve, 0, Qt::AlignTop);
        column->addWidget(card.card);
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

// Both buttons end here and differ only in the status they pass. If the write fails, the exception
// skips the reload and the anomaly stays on screen.
QCoro::Task<void> TimeRulesPanel::resolve(WriteHandle write, QString id, QString status)
{
    // The user is not asked for a comment; the status picks a fixed one. Any status other than
    // "resolved" gets the text for an ignored anomaly.
    const QString comment = status == u"resolved" ? QStringLiteral("Anomalie traitée") : QStringLiteral("Ignorée par le responsable");
    // The press holds until the list is drawn again without the anomaly.
    co_await guarded(this, _service.resolveAnomaly(write, id, status, comment));
    co_await reload();
}

// Creates a further version and changes no existing one. The fields are read only on confirm,
// first by the check and then by the write.
QCoro::Task<void> TimeRulesPanel::addRule()
{
    QVBoxLayout* column = nullptr;
    // Also sets column, which is null until this call; the fields below are added to it.
    QWidget* body = rhFormColumn(column);
    // Picked on the calendar, shown as the day reads; sent year-month-day.
    auto* from = new RhDateField(QStringLiteral("Effective dès"), rhDay(Clock::now().date()), QStringLiteral("rh-rule-from"));
    column->addWidget(from);
    QLineEdit* normal = rhFormLine(column, QStringLiteral("Heures normales/jour"), QStringLiteral("rh-rule-normal"), QStringLiteral("7,6"));
    QLineEdit* maximum = rhFormLine(column, QStringLiteral("Maximum/jour"), QStringLiteral("rh-rule-maximum"), QStringLiteral("12"));
    QLineEdit* pause = rhFormLine(column, QStringLiteral("Pause minimale (minutes)"), QStringLiteral("rh-rule-break"), QStringLiteral("30"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // Every worker's computed time follows these figures: a typo ("8h",
    // "30 min") is refused here, never sent as a default. The backend judges
    // the date.
    const typed::Rules hours{.decimals = 2, .max = exact::Decimal::of(24)};
    // Reads the three fields together. The break is the only one that may stay empty, which
    // ruleBody() turns into 0.
    actions.check = [normal, maximum, pause, hours] {
        return rhNumbersRefusal({{normal, QStringLiteral("Heures normales/jour"), hours},
                                 {maximum, QStringLiteral("Maximum/jour"), hours},
                                 {pause, QStringLiteral("Pause minimale (minutes)"), {.decimals = 0, .required = false}}});
    };
    // Returns the task of _written() and is no coroutine itself, so its captures are needed only
    // during the call. The texts are read here, after the check has accepted them.
    actions.write = [this, from, normal, maximum, pause](WriteHandle write) -> QCoro::Task<RhWrite> {
        return _written(_service.createTimeRule(write, ruleBody(from->text(), normal->text(), maximum->text(), pause->text())));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Nouvelle version des règles"), body, QStringLiteral("Créer la version"),
                                              QStringLiteral("rh-rule-confirm"), std::move(actions)));
}

// Waits for a write already prepared by the caller. A failure passes through as an exception, so
// "sent" is returned only after the backend has answered.
QCoro::Task<RhWrite> TimeRulesPanel::_written(QCoro::Task<Json> write)
{
    co_await guarded(this, std::move(write));
    // Launched without waiting, unlike in resolve(): the dialog has its result at once, and the
    // new version appears when the load is done.
    launch(this, reload());
    co_return RhWrite::sent;
}
