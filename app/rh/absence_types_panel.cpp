/*
 * Lists absence types as cards with an on/off switch and offers a form for adding one. reload()
 * passes the service's request through the load area and gives the resulting list to _content(),
 * which builds the cards. toggle() and createType() write through the service and then reload, so
 * no list of types is kept in the panel and the cards show the last loaded state.
 */
#include "rh/absence_types_panel.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/widgets/busy_action.h"
#include "rh/rh_blocks.h"
#include "rh/rh_cards.h"
#include "rh/rh_forms.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AbsenceTypesPanel::AbsenceTypesPanel(RhService service, bool embedded, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded)
{
    setObjectName(QStringLiteral("absence-types-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The area receives a function to start a reload itself. It must exist before the first
    // reload() below, which uses _area at once.
    _area = new RhLoadArea([this] { launch(this, reload()); });
    column->addWidget(_area);
    launch(this, reload());
}

// A type named "Congés payés" with the code "CP" gives "Congés payés (CP)".
QString AbsenceTypesPanel::cardTitle(const Json& type)
{
    return json::text(type, "name") + QStringLiteral(" (") + json::text(type, "code") + QLatin1Char(')');
}

// The two flags are independent: paid without deduction reads "Rémunéré · Sans solde".
QString AbsenceTypesPanel::cardSubtitle(const Json& type)
{
    return (json::isTrue(type, "paid") ? QStringLiteral("Rémunéré") : QStringLiteral("Non rémunéré")) + QStringLiteral(" · ") +
           (json::isTrue(type, "deducts_balance") ? QStringLiteral("Déduit du solde") : QStringLiteral("Sans solde"));
}

// Trimming can leave an empty code or name, which is sent as it is. The form offers no field for
// approval or the active state, hence the fixed values.
Json AbsenceTypesPanel::createBody(const QString& code, const QString& name, bool paid, bool deductsBalance)
{
    Json body = Json::object();
    body["code"] = json::str(code.trimmed());
    body["name"] = json::str(name.trimmed());
    body["paid"] = paid;
    body["deducts_balance"] = deductsBalance;
    body["requires_approval"] = true;
    body["active"] = true;
    return body;
}

QCoro::Task<void> AbsenceTypesPanel::reload()
{
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.absenceTypes());
    const std::optional<QList<Json>> types = co_await std::move(loading);
    // When the load yields no list, nothing is replaced here and the display is left to the area.
    if (types)
        _area->showContent(_content(*types));
}

QWidget* AbsenceTypesPanel::_content(const QList<Json>& types)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-absence-types-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    QPushButton* add = rhButton(QStringLiteral("rh-absence-add"), QStringLiteral("Ajouter"), QStringLiteral("add"), true);
    onPressRun(add, this, [this] { return createType(); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
    column->addWidget(add, 0, Qt::AlignRight);
    // Object names count positions from zero, so the third card is "rh-absence-2"; they follow the
    // order of the list, not the type's id.
    int index = 0;
    for (const Json& type : types) {
        const RhLineCard card = rhLineCard(QStringLiteral("rh-absence-%1").arg(index), cardTitle(type), cardSubtitle(type));
        auto* active = new SettingsSwitch(json::isTrue(type, "active"));
        active->setObjectName(QStringLiteral("rh-absence-active-%1").arg(index));
        active->setAccessibleName(cardTitle(type));
        // Qt flips a checkable button before it emits clicked, so the old state is saved here and
        // put back by the handler. setChecked() does not emit clicked, so the handler does not
        // call itself.
        const bool shownState = active->isChecked();
        // The switch keeps its place until the reload brings the new state.
        connect(active, &QAbstractButton::clicked, this, [active, shownState] { active->setChecked(shownState); });
        // toggle() works from the captured type and not from the switch, so putting the switch
        // back does not affect what is sent.
        onPressRun(active, this, [this, type](WriteHandle write) { return toggle(write, type); }, {.unknown = AfterUnknown::reload([this] { return reload(); })});
        card.trailing->addWidget(active, 0, Qt::AlignVCenter);
        column->addWidget(card.card);
        ++index;
    }
    column->addStretch(1);
    return rhScrollColumn(content);
}

QCoro::Task<void> AbsenceTypesPanel::toggle(WriteHandle write, Json type)
{
    Json changes = Json::object();
    // Only this field is sent: a type loaded as active gives {"active": false}.
    changes["active"] = !json::isTrue(type, "active");
    // The press holds until the reload brings the new state.
    co_await guarded(this, _service.updateAbsenceType(write, json::textOf(json::at(type, "id")), std::move(changes)));
    // If the update throws, this line is not reached and the exception goes to the caller.
    co_await reload();
}

QCoro::Task<void> AbsenceTypesPanel::createType()
{
    QVBoxLayout* column = nullptr;
    // rhFormColumn() sets column, so it has to run before the rows are added.
    QWidget* body = rhFormColumn(column);
    QLineEdit* code = rhFormLine(column, QStringLiteral("Code"), QStringLiteral("rh-absence-code"));
    QLineEdit* name = rhFormLine(column, QStringLiteral("Nom"), QStringLiteral("rh-absence-name"));
    QCheckBox* paid = rhFormSwitch(column, QStringLiteral("Rémunéré"), QStringLiteral("rh-absence-paid"), true);
    QCheckBox* deducts = rhFormSwitch(column, QStringLiteral("Déduit du solde"), QStringLiteral("rh-absence-deducts"), true);
    RhFormActions actions{.unknown = AfterUnknown::reload([this] { return reload(); })};
    // The fields are read when the write runs, so it sends what they hold at that moment. The
    // lambda returns the task of _written() and is no coroutine itself, so its captures are not
    // needed after the first suspension.
    actions.write = [this, code, name, paid, deducts](WriteHandle write) -> QCoro::Task<RhWrite> {
        // Empty fields are the backend's to judge.
        return _written(_service.createAbsenceType(write, createBody(code->text(), name->text(), paid->isChecked(), deducts->isChecked())));
    };
    (void)co_await guarded(this, rhFormDialog(this, QStringLiteral("Nouveau type d’absence"), body, QStringLiteral("Créer"),
                                              QStringLiteral("rh-absence-confirm"), std::move(actions)));
}

// A failed write throws out of the await, so neither the reload nor the "sent" result follows. The
// reload is launched and not awaited, so the form gets its answer without waiting for the new
// list.
QCoro::Task<RhWrite> AbsenceTypesPanel::_written(QCoro::Task<Json> write)
{
    co_await guarded(this, std::move(write));
    launch(this, reload());
    co_return RhWrite::sent;
}
