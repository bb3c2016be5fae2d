/*
 * Shows the sales still waiting for confirmation in a dialog and lets the seller ask again about
 * each one. Opening it starts a load that fills the rows, and a replay then asks for one sale by
 * its uuid and writes the outcome into its row. Loading and replaying both change the shared rows
 * and error, then have the whole dialog redrawn from them. A generation number, raised by each
 * successful load, ties a replay's answer to the list it was started from.
 */
#include "caisse/features/sales/presentation/payment/pending_sales_sheet.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text keeps markup in a message that came with an answer from being rendered as rich text.
QLabel* pendingText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A missing or non-string uuid gives an empty string, which _resolve takes as nothing to ask for.
QString pendingSaleUuid(const Json& sale)
{
    const Json* uuid = caisse_json::member(sale, "sale_uuid");
    return uuid && uuid->is_string() ? QString::fromStdString(uuid->get<std::string>()) : QString();
}

} // namespace

// Ten characters or fewer, an unreadable text or no text all end in the general title. A time of
// 14:05 marked Z reads 16:05 on a till set to UTC+2.
QString pendingSaleTitle(const Json& sale)
{
    const Json* at = caisse_json::member(sale, "created_at");
    const QString text = at && at->is_string() ? QString::fromStdString(at->get<std::string>()).trimmed() : QString();
    // A bare day is not a moment of sale.
    const QDateTime moment = text.size() > 10 ? QDateTime::fromString(text, Qt::ISODateWithMs) : QDateTime();
    if (!moment.isValid())
        return QStringLiteral("Vente en attente");
    return QStringLiteral("Vente du ") + moment.toLocalTime().toString(QStringLiteral("dd/MM 'à' HH:mm"));
}

PendingSalesDialog::PendingSalesDialog(FocusRoute* route, CaisseApi& api, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _api(api)
{
    setObjectName(QStringLiteral("pending-sales-dialog"));
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("pending_actions"), QStringLiteral("Ventes en attente de confirmation")));
    _body = new QVBoxLayout;
    layout->addLayout(_body);
    _actions = new QVBoxLayout;
    layout->addLayout(_actions);
    // _rows is still unset here, so this first drawing shows the progress bar. Both layouts must
    // exist before it, since _rebuild clears them.
    _rebuild();
    launch(this, _load());
}

// Rows already shown stay in place when a reload fails: only the error line is added above them.
QCoro::Task<void> PendingSalesDialog::_load()
{
    _error.reset();
    _rebuild();
    try {
        QCoro::Task<Json> loading = TerminalSalesService(_api).pending();
        const Json pending = co_await guarded(this, std::move(loading));
        // Filled apart from _rows, so an element that throws halfway leaves the previous list
        // whole.
        QList<Row> rows;
        for (const Json& element : pending)
            rows.append(Row{.sale = caisse_json::requireObject(element, "data")});
        _rows = rows;
        // Replays started on the old list no longer match: one begun at generation 3 finds 4 and
        // leaves the new rows alone. A failed load does not get here, so running replays still
        // count.
        ++_generation;
    } catch (const Cancelled&) {
        // Passed on ahead of the catch-all below, so a cancelled load neither sets an error nor
        // reaches the final _rebuild.
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kOfflineText;
    }
    _rebuild();
}

QCoro::Task<void> PendingSalesDialog::_resolve(int index)
{
    // The index may come from a button drawn earlier, so it is checked again. A busy or resolved
    // row is refused, which keeps a second click from asking twice.
    if (!_rows || index < 0 || index >= _rows->size() || (*_rows)[index].busy || (*_rows)[index].resolved)
        co_return;
    const QString uuid = pendingSaleUuid((*_rows)[index].sale);
    // Leaves before busy is set, otherwise the row would keep its progress bar with no answer to
    // end it.
    if (uuid.isEmpty())
        co_return;
    // Taken before the wait, as _rows can be replaced while the answer is on its way.
    const int generation = _generation;
    (*_rows)[index].busy = true;
    _error.reset();
    _rebuild();
    // Stays empty when the request fails: the row then only stops being busy and can be replayed
    // again.
    std::optional<SaleResult> sale;
    try {
        QCoro::Task<Json> asking = TerminalSalesService(_api).sale(uuid);
        const Json found = co_await guarded(this, std::move(asking));
        sale = SaleResult::fromJson(found);
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kOfflineText;
    }
    // A load since then has put new rows in place of this one.
    if (generation == _generation && _rows && index < _rows->size()) {
        // The row is looked up again after the wait, because a reference held across it could
        // point into a replaced list.
        Row& row = (*_rows)[index];
        row.busy = false;
        if (sale && sale->isCompleted()) {
            row.resolved = true;
            row.message = QStringLiteral("Ticket ") + sale->documentNumber.value_or(QStringLiteral("numéroté")) + QStringLiteral(" confirmé");
        } else if (sale && sale->isPending()) {
            // resolved stays false, so the row keeps its replay button.
            row.message = QStringLiteral("Toujours sans confirmation : réessaie plus tard.");
        } else if (sale) {
            // Resolved means the outcome is final, not that the sale went through: a rejected sale
            // cannot be replayed from here either.
            row.resolved = true;
            row.message = sale->error.value_or(QStringLiteral("Vente rejetée par Gestion."));
        }
    }
    _rebuild();
}

// Redraws everything from _rows and _error, so each change to them has to be followed by a call
// here.
void PendingSalesDialog::_rebuild()
{
    clearCashDialogLayout(_body);
    clearCashDialogLayout(_actions);
    const TiskrelColors& colors = TiskrelTheme::colors();
    const auto errorLine = [&colors](const QString& text) {
        QLabel* label = pendingText(text);
        label->setObjectName(QStringLiteral("caisse-error"));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
        return label;
    };
    // Unset rows mean no load has succeeded yet, while an empty list means a load found nothing
    // waiting.
    if (!_rows) {
        if (_error) {
            _body->addWidget(errorLine(*_error));
        } else {
            auto* ring = new QProgressBar;
            // A range of 0 to 0 makes the bar run without showing a percentage.
            ring->setRange(0, 0);
            ring->setTextVisible(false);
            _body->addWidget(ring);
        }
    } else {
        if (_error)
            _body->addWidget(errorLine(*_error));
        if (_rows->isEmpty()) {
            _body->addWidget(pendingText(QStringLiteral("Aucune vente en attente : tout est en ordre.")));
        } else {
            _body->addWidget(pendingText(QStringLiteral(
                "Ces ventes ont été encaissées pendant une panne de Gestion : leur ticket n’est pas encore confirmé. "
                "Rejoue-les une fois le réseau revenu.")));
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto* list = new QWidget;
            auto* column = new QVBoxLayout(list);
            column->setContentsMargins(0, 0, 0, 0);
            for (int index = 0; index < _rows->size(); ++index) {
                const Row& row = _rows->at(index);
                auto* frame = new QFrame;
                frame->setObjectName(QStringLiteral("pending-sale-%1").arg(index));
                frame->setFrameShape(QFrame::StyledPanel);
                // The selector names this one frame because QLabel is itself a QFrame: a plain
                // QFrame rule would draw a border around the texts inside too.
                frame->setStyleSheet(QStringLiteral("QFrame#pending-sale-%1 { border: 1px solid %2; border-radius: 12px; }")
                                         .arg(index)
                                         .arg(colors.outlineVariant.name()));
                auto* line = new QHBoxLayout(frame);
                auto* texts = new QVBoxLayout;
                auto* title = pendingText(pendingSaleTitle(row.sale));
                QFont font = title->font();
                font.setStrikeOut(row.resolved);
                title->setFont(font);
                texts->addWidget(title);
                if (row.message)
                    texts->addWidget(pendingText(*row.message));
                line->addLayout(texts, 1);
                if (row.busy) {
                    auto* ring = new QProgressBar;
                    ring->setRange(0, 0);
                    ring->setTextVisible(false);
                    ring->setFixedSize(28, 6);
                    line->addWidget(ring, 0, Qt::AlignVCenter);
                } else if (row.resolved) {
                    line->addWidget(new TiskrelIconLabel(QStringLiteral("check"), 22, [](const TiskrelColors&) { return QColor(0x2e, 0x7d, 0x32); }),
                                    0, Qt::AlignVCenter);
                } else {
                    auto* replay = new QPushButton(QStringLiteral("Rejouer"));
                    replay->setObjectName(QStringLiteral("pending-replay-%1").arg(index));
                    // The captured index stays right because replacing _rows is followed by a
                    // redraw that makes new buttons.
                    connect(replay, &QPushButton::clicked, this, [this, index] { launch(this, _resolve(index)); });
                    line->addWidget(replay, 0, Qt::AlignVCenter);
                }
                column->addWidget(frame);
            }
            column->addStretch(1);
            scroll->setWidget(list);
            list->adjustSize();
            // The area is as tall as its list up to 360: a list of 150 gets a minimum of 150, one
            // of 900 gets 360 and scrolls.
            scroll->setMinimumHeight(std::min(360, list->sizeHint().height()));
            scroll->setMaximumHeight(360);
            _body->addWidget(scroll);
        }
    }

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    const bool anyBusy = _rows && std::any_of(_rows->begin(), _rows->end(), [](const Row& row) { return row.busy; });
    const bool unresolved = _rows && std::any_of(_rows->begin(), _rows->end(), [](const Row& row) { return !row.resolved; });
    if (unresolved) {
        auto* refresh = new QPushButton(QStringLiteral("Rafraîchir"));
        refresh->setObjectName(QStringLiteral("pending-refresh"));
        // A reload during a replay would raise the generation and lose that replay's answer for
        // its row.
        refresh->setEnabled(!anyBusy);
        connect(refresh, &QPushButton::clicked, this, [this] { launch(this, _load()); });
        actions->addWidget(refresh);
    }
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    actions->addWidget(close);
    _actions->addLayout(actions);
    // Comes last, once both layouts hold their new content.
    relayoutCashDialog(this, _route);
}

QCoro::Task<void> pendingSalesSheet(QWidget* context, CaisseApi& api)
{
    // The builder holds a plain pointer, so the api must still exist when the dialog is built.
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road](FocusRoute* route) -> QWidget* {
        return new PendingSalesDialog(route, *road);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    // The caller resumes once the showing ends. The dialog's result is dropped, so closing it
    // tells the caller nothing about which sales were resolved.
    co_await std::move(showing);
}
