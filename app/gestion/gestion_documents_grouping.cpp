// The orders page's grouping step: one order, or one invoice, made of the
// selected orders.
#include "gestion/gestion_documents_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/date_range_picker.h"
#include "gestion/gestion_document_detail_page.h"
#include "core/utils/received_formats.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// What the dialog settles on.
struct OrdersGroupChoice {
    QString mode = QStringLiteral("orders");
    std::optional<TiskrelDateRange> range;
};

// Both pointers and redraw are taken by value, so they live in the coroutine's frame while the
// date picker is open. The redraw closure holds raw pointers to the dialog's widgets; from is the
// period button of that same dialog, so it turns null once the dialog is gone and stands for all
// of them.
QCoro::Task<void> ordersGroupPickRange(QPointer<QWidget> from, std::shared_ptr<OrdersGroupChoice> choice, std::function<void()> redraw)
{
    if (!from)
        co_return;
    const std::optional<TiskrelDateRange> picked = co_await pickDateRange(from, choice->range, QDate(2020, 1, 1), QDate(2100, 1, 1));
    // Closing the picker without a range keeps the one chosen before. The second look at from is
    // needed because the dialog can go away during the wait, and redraw would then touch deleted
    // widgets.
    if (!picked || !from)
        co_return;
    choice->range = picked;
    redraw();
}

} // namespace

// Asks first and writes after: the dialog settles the mode and dates, then one call, invoiceOrders
// or groupOrders, uses the write handle. An exception from that call leaves the coroutine there,
// so the steps that end the selection, read the list again and open the result run only when an
// answer came back.
QCoro::Task<void> GestionDocumentsPage::_group(WriteHandle write, bool invoice)
{
    // The same minimums as the header actions, two orders to group and one to invoice, checked
    // here again because _group is public and can be called without them.
    if (_selected.size() < (invoice ? 1 : 2))
        co_return;
    // What was selected when pressed is what is sent.
    const QStringList selected = _selected;
    const int count = int(selected.size());
    FocusRoute::Builder builder = [invoice, count](FocusRoute* route) -> QWidget* {
        // Shared by the button handlers, redraw and the date picker's coroutine, so a change made
        // by one is seen by the others and the object lives as long as its last holder.
        auto choice = std::make_shared<OrdersGroupChoice>();
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(plainLabel(QString::number(count) + QStringLiteral(" commandes sélectionnées."), nullptr, "group-orders-count"));
        auto* chips = new QHBoxLayout;
        auto* byOrder = new TiskrelChoiceChip(QStringLiteral("Bons de commande"));
        byOrder->setObjectName(QStringLiteral("group-orders-mode-orders"));
        auto* byPeriod = new TiskrelChoiceChip(QStringLiteral("Période"));
        byPeriod->setObjectName(QStringLiteral("group-orders-mode-period"));
        chips->addWidget(byOrder);
        chips->addWidget(byPeriod);
        chips->addStretch(1);
        column->addLayout(chips);
        QLabel* explain = plainLabel(QString(), nullptr, "group-orders-explain");
        explain->setWordWrap(true);
        TiskrelTheme::setTextRole(explain, QStringLiteral("secondary"));
        column->addWidget(explain);
        auto* period = new QPushButton;
        period->setObjectName(QStringLiteral("group-orders-period"));
        TiskrelTheme::setVariant(period, QStringLiteral("outlined"));
        period->setStyleSheet(QStringLiteral("text-align: left;"));
        column->addWidget(period);

        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("group-orders-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* confirm = new QPushButton(invoice ? QStringLiteral("Créer la facture") : QStringLiteral("Regrouper"));
        confirm->setObjectName(QStringLiteral("group-orders-confirm"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));

        // The one place that turns choice into what the dialog shows; a handler changes choice and
        // then calls it. In period mode confirm stays disabled until a range is picked, while
        // orders mode needs no dates.
        const auto redraw = [choice, byOrder, byPeriod, explain, period, confirm] {
            const bool byDates = choice->mode == QStringLiteral("period");
            byOrder->setSelected(!byDates);
            byPeriod->setSelected(byDates);
            explain->setText(byDates ? QStringLiteral("Les documents afficheront « Commande du .. au .. » et les produits regroupés.")
                                     : QStringLiteral("Les documents afficheront chaque bon de commande et son détail."));
            period->setVisible(byDates);
            period->setText(QStringLiteral("Période couverte\n")
                            + (choice->range ? isoDay(choice->range->start) + QStringLiteral(" → ") + isoDay(choice->range->end)
                                             : QStringLiteral("Choisir les dates")));
            confirm->setEnabled(!byDates || choice->range.has_value());
        };
        redraw();
        // Only the mode changes. A range already picked stays in choice, so going back to the
        // period mode shows it again.
        QObject::connect(byOrder, &TiskrelChoiceChip::chosen, byOrder, [choice, redraw] {
            choice->mode = QStringLiteral("orders");
            redraw();
        });
        QObject::connect(byPeriod, &TiskrelChoiceChip::chosen, byPeriod, [choice, redraw] {
            choice->mode = QStringLiteral("period");
            redraw();
        });
        QPointer<QWidget> from(period);
        QObject::connect(period, &QPushButton::clicked, period, [from, choice, redraw] {
            launch(from, ordersGroupPickRange(from, choice, redraw));
        });
        // The route may be gone by the time a button is pressed, hence a guarded pointer in place
        // of the raw one. Cancel closes with no value, which ends _group before anything is
        // written; confirm hands over a copy of the choice as it stands.
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(confirm, &QPushButton::clicked, confirm, [guard, choice] {
            if (guard)
                guard->closeWith(*choice);
        });
        return new FocusDialog(invoice ? QStringLiteral("Facturer la sélection") : QStringLiteral("Regrouper les commandes"), body,
                               {cancel, confirm});
    };
    const std::optional<OrdersGroupChoice> chosen = co_await guarded(this, showFocusDialog<OrdersGroupChoice>(this, std::move(builder)));
    if (!chosen)
        co_return;
    // The ids go out in the order they were ticked, since _selected appends each new one at its
    // end.
    Json ids = Json::array();
    for (const QString& id : selected)
        ids.push_back(json::str(id));
    // Both stay empty when no range was picked, which the confirm button lets through in orders
    // mode only.
    const QString from = chosen->range ? isoDay(chosen->range->start) : QString();
    const QString to = chosen->range ? isoDay(chosen->range->end) : QString();
    // A copy in the coroutine's frame, so the call does not lean on the page's own member during
    // the wait.
    const GestionService service = _service;
    // A refusal or a lost answer goes to the kit, which tells it; the
    // selection stays after a refusal.
    Json created;
    // Two statements: g++ 12 mixes up a conditional with a co_await in each branch.
    if (invoice)
        created = co_await guarded(this, service.invoiceOrders(write, ids, chosen->mode, from, to));
    else
        created = co_await guarded(this, service.groupOrders(write, ids, chosen->mode, from, to));
    setSelecting(false);
    reload();
    const Json& data = json::at(created, "data");
    // Takes the id from a wrapped answer such as {"data": {"id": "7"}} as well as from a bare
    // {"id": "7"}. With an empty id nothing is opened, but the list has been asked to read again
    // all the same.
    const QString id = json::text(data.is_object() ? data : created, "id");
    // Opened apart from the press: the write has ended.
    if (!id.isEmpty())
        launch(this, _openGrouped(invoice, id));
}

QCoro::Task<void> GestionDocumentsPage::_openGrouped(bool invoice, QString id)
{
    // The invoice page is looked up by name in the registry, so this code does not depend on its
    // class. The grouped order uses the detail page directly, with the same service as this list.
    QWidget* page = invoice ? PageRegistry::pageOrPlaceholder(QStringLiteral("FactureDetailPage"), {{PageArg::id, id}},
                                                              {.title = QStringLiteral("Facture")})
                            : new GestionDocumentDetailPage(GestionDocumentKind::orders, id, _service);
    co_await guarded(this, pushPageForResult(this, page));
    // Runs once the opened page has closed, as the document may have been changed there.
    reload();
}

QCoro::Task<void> GestionDocumentsPage::_afterUnknownGrouping()
{
    // The orders may have been grouped: nothing stays selected to send again.
    setSelecting(false);
    // Awaited, where reload() only launches the reading: this task must not end before the list
    // has answered.
    co_await guarded(this, _list->reload());
}
