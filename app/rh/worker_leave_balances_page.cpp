/*
 * Shows one worker's absence balances for one year and lets them be edited by type. A reload reads
 * the balances and then the absence types, and the page builds one card for each active type,
 * paired with its balance by id. Picking another year stores it in _year and reloads, while the
 * edit button opens a dialog that hands its figures to _send, which writes them and reloads. The
 * content widget is built anew from the data read, so cards hold no state of their own; the year
 * and the worker live in the page.
 */
#include "rh/worker_leave_balances_page.h"

#include "core/ui/page_intro.h"
#include "core/utils/clock.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/workers_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The parameters are taken by value because the coroutine goes on after the call that started it
// has returned. The two reads run in turn, so an exception from the first ends the load before the
// types are asked for.
QCoro::Task<RhBalancesData> rhBalancesOf(RhService service, QString workerId, int year)
{
    RhBalancesData data;
    data.balances = co_await service.leaveBalances(workerId, year);
    data.types = co_await service.absenceTypes();
    co_return data;
}

} // namespace

// The year starts as the current one by the application's Clock, and is set before the first load
// reads it.
WorkerLeaveBalancesPage::WorkerLeaveBalancesPage(Json worker, RhService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Soldes d’absence"), nullptr, parent), _worker(std::move(worker)), _service(std::move(service)),
      _year(Clock::now().date().year())
{
    setObjectName(QStringLiteral("rh-leave-balances"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("event_available"));
    _area = new RhLoadArea([this] { launch(this, reload()); });
    setBody(_area);
    // Comes last because reload() uses _area, and a QCoro task starts running as soon as it is
    // called.
    launch(this, reload());
}

void WorkerLeaveBalancesPage::setYear(int year)
{
    _year = year;
    launch(this, reload());
}

QCoro::Task<void> WorkerLeaveBalancesPage::reload()
{
    // Kept apart from _year, which setYear may change while the load waits: the heading and the
    // year choice then name the year these figures were asked for.
    const int year = _year;
    QCoro::Task<std::optional<RhBalancesData>> loading = _area->load(rhBalancesOf(_service, json::textOf(json::at(_worker, "id")), year));
    const std::optional<RhBalancesData> data = co_await std::move(loading);
    // An empty result carries no data to draw, so no content is built from it.
    if (data)
        _area->showContent(_content(*data, year));
}

std::optional<Json> WorkerLeaveBalancesPage::balanceOf(const QList<Json>& balances, const Json& type)
{
    const QString id = json::textOf(json::at(type, "id"));
    // Without this, a type lacking an id would match a balance whose own type id is also empty,
    // since two empty texts are equal.
    if (id.isEmpty())
        return std::nullopt;
    // The first match wins if the list holds two balances for the same type.
    for (const Json& balance : balances)
        if (json::textOf(json::at(balance, "absence_type_id")) == id)
            return balance;
    return std::nullopt;
}

QString WorkerLeaveBalancesPage::balanceSubtitle(const std::optional<Json>& balance)
{
    // No balance is told apart from a balance of zero: the text says none is set up instead of
    // showing two zeros.
    if (!balance)
        return QStringLiteral("Aucun solde configuré");
    return rhFigure(json::at(*balance, "remaining_days")) + QStringLiteral(" restant(s) · ") + rhFigure(json::at(*balance, "used_days")) +
           QStringLiteral(" utilisé(s)");
}

// Both a missing balance and an empty value give "0", so the dialog of a type never set up opens
// on zeros that can be saved as they are.
QString WorkerLeaveBalancesPage::prefilled(const std::optional<Json>& balance, const char* key)
{
    const QString value = balance ? json::text(*balance, key) : QString();
    return value.isEmpty() ? QStringLiteral("0") : value;
}

QWidget* WorkerLeaveBalancesPage::_content(const RhBalancesData& data, int year)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-balances-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // The three years around the one shown, so that each choice moves one step.
    QList<std::pair<QString, QString>> years;
    for (int offset = -1; offset <= 1; ++offset)
        years.append({QString::number(year + offset), QString::number(year + offset)});
    // The choice passes back the text of a year, hence toInt(). With 2025 shown it offers 2024 to
    // 2026; choosing 2026 reloads, and the new content offers 2025 to 2027.
    QComboBox* choice = rhStatusChoice(QStringLiteral("rh-balances-year"), years, QString::number(year),
                                       [this](const QString& chosen) { setYear(chosen.toInt()); });
    column->addWidget(new TiskrelPageIntro(WorkersPanel::fullName(_worker), QStringLiteral("Soldes ") + QString::number(year),
                                           QStringLiteral("Jours attribués, reportés, utilisés et restants."), QStringLiteral("event_available"),
                                           nullptr, choice));
    // Counts the cards shown, not the types read: if the second of three types is inactive, the
    // third gets "rh-balance-1".
    int index = 0;
    for (const Json& type : data.types) {
        if (!json::isTrue(type, "active"))
            continue;
        const std::optional<Json> balance = balanceOf(data.balances, type);
        const RhLineCard card = rhLineCard(QStringLiteral("rh-balance-%1").arg(index), json::text(type, "name"), balanceSubtitle(balance),
                                           QStringLiteral("event_available"));
        QToolButton* editButton = rhToneButton(QStringLiteral("rh-balance-edit-%1").arg(index), QStringLiteral("Modifier"), QStringLiteral("edit"));
        // The type and balance are copied into the closure because data belongs to the reload that
        // built this content and is gone by the time of a click.
        connect(editButton, &QToolButton::clicked, this, [this, type, balance] { launch(this, edit(type, balance)); });
        card.trailing->addWidget(editButton);
        column->addWidget(card.card);
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

QCoro::Task<void> WorkerLeaveBalancesPage::edit(Json type, std::optional<Json> balance)
{
    // Fixed when the dialog opens, so that its title and the write name the same year even if
    // _year changes meanwhile.
    const int year = _year;
    QVBoxLayout* column = nullptr;
    QWidget* body = rhFormColumn(column);
    QLineEdit* allocated = rhFormLine(column, QStringLiteral("Jours attribués"), QStringLiteral("rh-balance-allocated"),
                                      prefilled(balance, "allocated_days"), {}, true);
    QLineEdit* carried = rhFormLine(column, QStringLiteral("Jours reportés"), QStringLiteral("rh-balance-carried"),
                                    prefilled(balance, "carried_days"), {}, true);
    const QString typeId = json::textOf(json::at(type, "id"));
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // An emptied field is no days; a carried balance may be owed days.
    actions.check = [allocated, carried] {
        return rhNumbersRefusal({{allocated, QStringLiteral("Jours attribués"), {.decimals = 2, .required = false}},
                                 {carried, QStringLiteral("Jours reportés"), {.negative = true, .decimals = 2, .required = false}}});
    };
    // The fields are read when the write runs, not when the dialog opens. A text that gives no
    // number counts as 0, which is what makes an emptied field mean no days.
    actions.write = [this, typeId, year, allocated, carried](WriteHandle write) {
        return _send(write, typeId, year, rhDecimal(allocated->text()).value_or(0), rhDecimal(carried->text()).value_or(0));
    };
    (void)co_await guarded(this, rhFormDialog(this, json::text(type, "name") + QStringLiteral(" · ") + QString::number(year), body,
                                              QStringLiteral("Enregistrer"), QStringLiteral("rh-balance-confirm"), std::move(actions)));
}

// Reloads after the write has been awaited, so the cards are drawn from what the service then
// returns. An exception out of the await skips both the reload and the sent result.
QCoro::Task<RhWrite> WorkerLeaveBalancesPage::_send(WriteHandle write, QString typeId, int year, double allocated, double carried)
{
    co_await guarded(this, _service.setLeaveBalance(write, json::textOf(json::at(_worker, "id")), typeId, year, allocated, carried));
    launch(this, reload());
    co_return RhWrite::sent;
}
