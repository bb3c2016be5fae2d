/*
 * Shows two read-only dialogs, the active promotions and the seller's sales of the day, each fed
 * by one network call. Both work the same way: the constructor builds the fixed frame and an empty
 * body layout, draws it once, then launches the load. The load changes the optional data and error
 * fields and calls the rebuild, which empties the body and draws it again from those fields alone.
 * Data from an earlier load stays in place while a new one runs or fails, so the dialog keeps
 * showing it. The two sheet functions at the end open the dialogs and wait on them.
 */
#include "caisse/features/sales/presentation/sale/sales_info_dialogs.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/printing/ticket_payment.h"
#include "caisse/features/sales/presentation/sale/sales_summary_rules.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Empties a layout for redrawing. takeAt hands the item over to the caller, so each one must be
// deleted here. Widgets go through deleteLater, which leaves them alive until the event loop runs
// again. A nested layout is its own item: the recursion clears its content first, then the delete
// below frees the layout itself.
void clearInfoLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        else if (item->layout())
            clearInfoLayout(item->layout());
        delete item;
    }
}

// The label is created without a parent; it gets one when the layout it is added to belongs to a
// widget. A caller must therefore always place it in a layout.
QLabel* infoLabel(const QString& text, const QString& style = {})
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

QLabel* infoError(const QString& text)
{
    QLabel* label = infoLabel(text, QStringLiteral("color: #B3261E;"));
    // The object name is the same for both dialogs, so the error can be found whichever one is
    // open.
    label->setObjectName(QStringLiteral("caisse-error"));
    return label;
}

// Reads an amount or a count for display and never reports a problem: a value that is no object, a
// missing key, a null, a text or a number that cannot be converted all give 0. A caller that must
// tell "absent" from zero has to test the key itself, as the average basket does.
qint64 infoWhole(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_number())
        return 0;
    return checked::truncated(object[key].get<double>()).value_or(0);
}

QWidget* infoFigure(const QString& label, const QString& value)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 16, 0);
    layout->addWidget(infoLabel(label, QStringLiteral("font-size: 12px;")));
    layout->addWidget(infoLabel(value, QStringLiteral("font-weight: 700;")));
    return box;
}

// The leading stretch pushes the buttons to the right, in the order given.
QWidget* infoActions(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    for (QPushButton* button : buttons)
        layout->addWidget(button);
    return row;
}

} // namespace

// The order matters: _body must exist before the first _rebuild, which clears it, and the load
// starts last, once the whole frame is in place. The first _rebuild finds neither list nor error
// and so draws the progress ring.
ActivePromotionsDialog::ActivePromotionsDialog(CaisseApi& api, FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _route(route)
{
    setObjectName(QStringLiteral("promotions-dialog"));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("local_offer"), QStringLiteral("Promotions actives")));
    _body = new QVBoxLayout;
    layout->addLayout(_body);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setObjectName(QStringLiteral("sales-info-close"));
    connect(close, &QPushButton::clicked, this, [this] {
        // The route may be null, in which case the button does nothing.
        if (_route)
            _route->close();
    });
    auto* refresh = new QPushButton(QStringLiteral("Rafraîchir"));
    refresh->setObjectName(QStringLiteral("promotions-refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { launch(this, _load()); });
    layout->addWidget(infoActions({close, refresh}));
    _rebuild();
    launch(this, _load());
}

// Clears the error, redraws, fetches, then redraws with the outcome. _list is left alone at the
// start, so a refresh keeps the former promotions on screen, while a first load or a retry after a
// first failure shows the ring.
QCoro::Task<void> ActivePromotionsDialog::_load()
{
    _error.reset();
    _rebuild();
    try {
        QCoro::Task<Json> loading = TerminalSalesService(_api).activePromotions();
        auto loadingGuarded = guarded(this, std::move(loading));
        const Json active = co_await std::move(loadingGuarded);
        // The elements are checked into a local list first. If one of them makes requireObject
        // throw, _list still holds the former promotions rather than half of the new ones.
        Json list = Json::array();
        for (const Json& element : active)
            list.push_back(caisse_json::requireObject(element, "data"));
        _list = list;
    } catch (const Cancelled&) {
        // Cancellation must be caught before the catch-all and passed on: it is no network error
        // to display, and leaving here skips the final _rebuild.
        throw;
    } catch (const ApiFailure& refused) {
        // A refusal by the API shows its own message; any other failure falls to the fixed text
        // about the network below.
        _error = refused.message();
    } catch (...) {
        _error = QStringLiteral("Connexion indisponible. La liste exige le réseau du magasin.");
    }
    _rebuild();
}

void ActivePromotionsDialog::_rebuild()
{
    clearInfoLayout(_body);
    // The ring stands only for "nothing known yet". Otherwise the error and the list are
    // independent: after a failed refresh the error appears above the promotions already loaded.
    if (!_list && !_error) {
        auto* ring = new QProgressBar;
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        _body->addWidget(ring);
    } else {
        if (_error)
            _body->addWidget(infoError(*_error));
        if (_list && _list->empty())
            _body->addWidget(infoLabel(QStringLiteral("Aucune promotion en cours sur ce magasin.")));
        if (_list && !_list->empty()) {
            auto* scroll = new QScrollArea;
            scroll->setObjectName(QStringLiteral("promotions-list"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            // The cards scroll beyond this height, so a long list does not stretch the dialog.
            scroll->setMaximumHeight(420);
            auto* cards = new QWidget;
            auto* column = new QVBoxLayout(cards);
            for (const Json& promotion : *_list) {
                auto* card = new QFrame;
                card->setFrameShape(QFrame::StyledPanel);
                auto* cardLayout = new QVBoxLayout(card);
                cardLayout->addWidget(infoLabel(promotionTitle(promotion), QStringLiteral("font-weight: 700;")));
                // The details line is left out when empty, so the card has no blank row.
                if (const QString details = promotionDetails(promotion); !details.isEmpty())
                    cardLayout->addWidget(infoLabel(details));
                // A promotion without an end, key missing or null, gets no date line.
                if (promotion.contains("ends_at") && !promotion["ends_at"].is_null())
                    cardLayout->addWidget(infoLabel(
                        QStringLiteral("Jusqu’au ") +
                        promotionEndDate(promotion["ends_at"].is_string()
                                             ? QString::fromStdString(promotion["ends_at"].get<std::string>())
                                             : QString())));
                column->addWidget(card);
            }
            column->addStretch();
            scroll->setWidget(cards);
            _body->addWidget(scroll);
        }
    }
    if (_route) {
        // The content has just changed height. The layout is brought up to date at once, but the
        // route is asked to place the dialog again through the event queue, after the current call
        // has returned; the first call comes from the constructor, when the dialog is not yet
        // finished. Qt drops the queued call if the route is destroyed before then.
        layout()->activate();
        QMetaObject::invokeMethod(_route, &FocusRoute::relayout, Qt::QueuedConnection);
    }
}

// Same sequence as the promotions dialog, with one more constraint: _rebuild also sets the refresh
// button's state, so both _body and _refresh must be created before it is called.
MySalesDialog::MySalesDialog(CaisseApi& api, FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _route(route)
{
    setObjectName(QStringLiteral("my-sales-dialog"));
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("receipt_long"), QStringLiteral("Mes ventes du jour"),
                                               QStringLiteral("Tes tickets encaissés depuis l’ouverture de la journée.")));
    _body = new QVBoxLayout;
    layout->addLayout(_body);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setObjectName(QStringLiteral("sales-info-close"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _refresh = new QPushButton(QStringLiteral("Rafraîchir"));
    _refresh->setObjectName(QStringLiteral("my-sales-refresh"));
    connect(_refresh, &QPushButton::clicked, this, [this] {
        // A click during a load is ignored, so this button never has two loads running that would
        // write the same fields.
        if (!_loading)
            launch(this, _load());
    });
    layout->addWidget(infoActions({close, _refresh}));
    _rebuild();
    launch(this, _load());
}

QCoro::Task<void> MySalesDialog::_load()
{
    // Set before _rebuild, which reads it to disable the refresh button and to choose the ring.
    _loading = true;
    _error.reset();
    _rebuild();
    try {
        QCoro::Task<Json> loading = TerminalSalesService(_api).mine();
        auto loadingGuarded = guarded(this, std::move(loading));
        // _summary is assigned only once the answer has arrived, so a failure leaves the previous
        // figures in place with the error above them.
        _summary = co_await std::move(loadingGuarded);
    } catch (const Cancelled&) {
        // Passed on without a redraw, as a cancelled load has no outcome to show.
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = QStringLiteral("Récapitulatif indisponible. Vérifie le réseau du magasin.");
    }
    // Must come before the last _rebuild, or the refresh button would stay disabled.
    _loading = false;
    _rebuild();
}

void MySalesDialog::_rebuild()
{
    clearInfoLayout(_body);
    // The button appears with the first summary and is greyed while a later load runs.
    _refresh->setVisible(_summary.has_value());
    _refresh->setEnabled(!_loading);
    // Only a load with nothing to show yet draws the ring; a refresh keeps the old figures
    // visible.
    if (_loading && !_summary) {
        auto* ring = new QProgressBar;
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        _body->addWidget(ring);
        return;
    }
    if (_error)
        _body->addWidget(infoError(*_error));
    // Without a summary the body holds at most the error, and the code below, which reads
    // *_summary, must not be reached.
    if (!_summary) {
        if (_route)
            _route->relayout();
        return;
    }
    const Json& summary = *_summary;
    const qint64 count = infoWhole(summary, "count");
    QLabel* total = infoLabel(formatMinor(infoWhole(summary, "total_minor")), QStringLiteral("font-size: 28px; font-weight: 800;"));
    total->setObjectName(QStringLiteral("my-sales-total"));
    _body->addWidget(total);
    _body->addWidget(infoLabel(salesCountText(count)));
    auto* figures = new QHBoxLayout;
    // The null test is needed here because infoWhole turns null into 0, which would show an
    // average of zero instead of none.
    if (summary.contains("average_minor") && !summary["average_minor"].is_null())
        figures->addWidget(infoFigure(QStringLiteral("Panier moyen"), formatMinor(infoWhole(summary, "average_minor"))));
    // The count is the divisor, so the figure is left out with no sales. 7 items over 2 sales give
    // "3,5".
    if (count > 0) {
        const double items = summary.contains("items") && summary["items"].is_number() ? summary["items"].get<double>() : 0.0;
        figures->addWidget(infoFigure(QStringLiteral("Articles / vente"), articlesPerSaleText(items, count)));
    }
    const Json refunds = caisse_json::optionalObject(summary, "refunds");
    // The refund figure appears only from one refund on. The minus sign is added here as text, in
    // front of the formatted total.
    if (const qint64 refundCount = infoWhole(refunds, "count"); refundCount > 0)
        figures->addWidget(infoFigure(refundsLabel(refundCount),
                                      QStringLiteral("-") + formatMinor(infoWhole(refunds, "total_minor"))));
    figures->addStretch();
    _body->addLayout(figures);
    const Json methods = caisse_json::optionalList(summary, "by_method");
    if (!methods.empty()) {
        _body->addWidget(infoLabel(QStringLiteral("Encaissements par moyen"), QStringLiteral("font-weight: 700;")));
        for (const Json& entry : methods) {
            auto* row = new QHBoxLayout;
            // An entry without a method still gets its row, so its amount is not lost from the
            // list.
            const Json method = entry.is_object() && entry.contains("method") ? entry["method"] : Json("");
            // The stretch factor gives the free width to the label and keeps the amounts on the
            // right.
            row->addWidget(infoLabel(ticketPayment(caisse_json::elementText(method))), 1);
            row->addWidget(infoLabel(formatMinor(infoWhole(entry, "amount_minor")), QStringLiteral("font-weight: 600;")));
            _body->addLayout(row);
        }
    }
    // The line is drawn even without tickets, when the sentence below takes the place of the list.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    _body->addWidget(line);
    const Json tickets = caisse_json::optionalList(summary, "tickets");
    if (tickets.empty()) {
        _body->addWidget(infoLabel(QStringLiteral("Aucune vente encaissée pour l’instant aujourd’hui.")));
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("my-sales-tickets"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The tickets scroll beyond this height while the totals above stay in view.
        scroll->setMaximumHeight(320);
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        for (const Json& ticket : tickets) {
            auto* row = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->addWidget(infoLabel(ticketHeadline(ticket)));
            texts->addWidget(infoLabel(ticketMethodsText(ticket), QStringLiteral("font-size: 12px;")));
            row->addLayout(texts, 1);
            row->addWidget(infoLabel(formatMinor(infoWhole(ticket, "total_minor"))));
            column->addLayout(row);
        }
        // The trailing stretch keeps a few tickets at the top instead of spreading them over the
        // area.
        column->addStretch();
        scroll->setWidget(list);
        _body->addWidget(scroll);
    }
    if (_route) {
        // Same two steps as for the promotions: the layout is updated now and the route moves the
        // dialog once control is back in the event loop.
        layout()->activate();
        QMetaObject::invokeMethod(_route, &FocusRoute::relayout, Qt::QueuedConnection);
    }
}

QCoro::Task<void> activePromotionsSheet(QWidget* context, CaisseApi& api)
{
    // The builder captures a pointer to the API, not a copy, and the dialog keeps a reference to
    // it: the API must outlive the dialog.
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road](FocusRoute* route) -> QWidget* {
        return new ActivePromotionsDialog(*road, route);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context, kCaisseBarrierDismisses);
    // The dialog gives no useful answer, so the optional bool is dropped; callers only wait.
    co_await std::move(showing);
}

QCoro::Task<void> openMySalesSheet(QWidget* context, CaisseApi& api)
{
    // As above, the API is captured by address and must remain alive as long as the dialog is
    // open.
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road](FocusRoute* route) -> QWidget* {
        return new MySalesDialog(*road, route);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context, kCaisseBarrierDismisses);
    co_await std::move(showing);
}
