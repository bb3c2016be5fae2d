/*
 * Lists card payments that have no sale and turns one of them into a sale. _load fills _payments
 * or _loadError, and _rebuild draws the body from those two and from _errors. A row's button runs
 * _finish, which sends a checkout made of that single payment: a completed sale closes the dialog
 * and is its result, while a failed or pending one puts a text under the row and leaves the dialog
 * open. _saleUuids carries a payment's sale uuid from one attempt to the next.
 */
#include "caisse/features/sales/presentation/payment/unattached_payments_sheet.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QLabel* unattachedText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The id keys _errors and _saleUuids and is sent as terminal_payment_id. A numeric id is written
// out as text, 42 giving "42", and a payment without one gives an empty string.
QString unattachedId(const Json& payment)
{
    const Json* id = caisse_json::member(payment, "id");
    if (!id)
        return {};
    return id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString::fromStdString(id->dump());
}

// The payment's amount in cents; none when it is missing or no number, and
// the payment is then never finished (a sale of 0 € is not its amount).
std::optional<qint64> unattachedAmount(const Json& payment)
{
    const Json* amount = caisse_json::member(payment, "amount_minor");
    return amount ? exact::wholeCentsOfJson(*amount) : std::nullopt;
}

// When the terminal took the payment, in French and local time; the text
// as received when it does not read as a date.
QString unattachedWhen(const Json& payment)
{
    const Json* at = caisse_json::member(payment, "completed_at");
    if (!at || !at->is_string())
        return {};
    const QString text = QString::fromStdString(at->get<std::string>());
    return frenchDateTimeOfIso(text, text);
}

} // namespace

UnattachedPaymentsDialog::UnattachedPaymentsDialog(FocusRoute* route, CaisseApi& api, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _api(api)
{
    setObjectName(QStringLiteral("unattached-payments-dialog"));
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("credit_card"), QStringLiteral("Paiements terminal à rapprocher")));
    _body = new QVBoxLayout;
    layout->addLayout(_body);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    connect(close, &QPushButton::clicked, this, [this] {
        // Tested here as well as disabling the button below: closing in mid-request would lose the
        // sale that the dialog is about to return.
        if (_route && !isPressRunning(this, kFinishKey))
            _route->close();
    });
    // Not left while a sale is recorded: its answer is the opener's.
    onPressRunning(this, kFinishKey, close, [close](bool running) { close->setEnabled(!running); });
    actions->addWidget(close);
    layout->addLayout(actions);
    _rebuild();
    launch(this, _load());
}

// While _payments is unset and there is no error, _rebuild shows the progress bar; a failure
// leaves _payments unset and the error takes the bar's place.
QCoro::Task<void> UnattachedPaymentsDialog::_load()
{
    _loadError.reset();
    _rebuild();
    try {
        QCoro::Task<Json> loading = TerminalPaymentsService(_api).unattachedPayments();
        const Json list = co_await guarded(this, std::move(loading));
        // Collected apart and stored only after the loop, so an element that requireObject rejects
        // leaves no half-filled list.
        QList<Json> payments;
        for (const Json& element : list)
            payments.append(caisse_json::requireObject(element, "data"));
        _payments = payments;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _loadError = refused.message();
    } catch (...) {
        _loadError = QStringLiteral("Connexion indisponible.");
    }
    _rebuild();
}

// A payment is finished under one sale uuid for as long as its outcome is
// not a refusal: a sale left pending or unanswered goes again under the same
// key, which the server records once, never as a second sale of one payment.
QCoro::Task<void> UnattachedPaymentsDialog::_finish(WriteHandle write, Json payment)
{
    const std::optional<qint64> cents = unattachedAmount(payment);
    if (!cents)
        co_return;
    const QString id = unattachedId(payment);
    // The text of the previous attempt goes at once, so an old refusal does not stand beside a
    // running request.
    _errors.remove(id);
    _rebuild();
    // A first attempt makes uuid A; if it ends pending, the next one finds A here and sends it
    // again. After a refusal A has been removed and a new uuid is made.
    if (!_saleUuids.contains(id))
        _saleUuids.insert(id, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const Json* quote = caisse_json::member(payment, "quote_uuid");
    // The sale is paid by one card line for the full amount: payment "42" of 12,50 € sends
    // amount_minor 1250 with terminal_payment_id "42". A missing quote goes as null.
    Json body{{"sale_uuid", _saleUuids.value(id).toStdString()},
              {"quote_uuid", quote ? *quote : Json(nullptr)},
              {"payments", Json::array({Json{{"method", "card"},
                                             {"amount_minor", *cents},
                                             {"terminal_payment_id", id.toStdString()}}})}};
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> finishing = TerminalSalesService(_api).checkout(write, body);
        const Json checkedOut = co_await guarded(this, std::move(finishing));
        const SaleResult sale = SaleResult::fromJson(checkedOut);
        if (sale.isCompleted()) {
            if (_route)
                _route->closeWith(sale);
            co_return;
        }
        // Neither completed nor pending means refused, so the uuid is dropped and the next attempt
        // takes a new one.
        if (!sale.isPending())
            _saleUuids.remove(id);
        failure = sale.isPending() ? kUncertainText : sale.error.value_or(QStringLiteral("Vente rejetée par Gestion."));
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        // The uuid is dropped only when the server cannot have recorded the sale; if it may have,
        // a new uuid could record the payment twice.
        if (!CaisseApi::mayHaveTakenPlace(refused))
            _saleUuids.remove(id);
        failure = refused.message();
    } catch (...) {
        // The uuid stays, since the checkout may have reached the server before the connection or
        // the reading of its answer failed.
        failure = QStringLiteral("Connexion indisponible.");
    }
    // Each way to this point has set failure; a completed sale and Cancelled have left earlier.
    // Failures end here as a text under the row and are not rethrown to the press.
    _errors.insert(id, *failure);
    _rebuild();
}

void UnattachedPaymentsDialog::_rebuild()
{
    clearCashDialogLayout(_body);
    const TiskrelColors& colors = TiskrelTheme::colors();
    // Tested first because a failed load also leaves _payments unset, which would otherwise show
    // the progress bar for a request that is over.
    if (_loadError) {
        auto* error = unattachedText(*_loadError);
        error->setObjectName(QStringLiteral("caisse-error"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
        _body->addWidget(error);
    } else if (!_payments) {
        auto* ring = new QProgressBar;
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        _body->addWidget(ring);
    } else if (_payments->isEmpty()) {
        _body->addWidget(
            unattachedText(QStringLiteral("Aucun paiement en attente : tous les encaissements terminal sont rattachés à une vente.")));
    } else {
        _body->addWidget(unattachedText(QStringLiteral(
            "Ces montants ont été encaissés sur le terminal, mais aucune vente n’a pu être enregistrée (coupure réseau ou du poste). "
            "L’argent n’est pas perdu côté serveur : préviens un responsable pour le rapprocher.")));
        for (int index = 0; index < _payments->size(); ++index) {
            // Copied into the press below, so the run works on the payment this row showed even if
            // _payments is replaced.
            const Json payment = _payments->at(index);
            const QString id = unattachedId(payment);
            auto* row = new QHBoxLayout;
            row->addWidget(new TiskrelIconLabel(QStringLiteral("warning"), 22, [](const TiskrelColors& c) { return c.error; }), 0,
                           Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            const std::optional<qint64> cents = unattachedAmount(payment);
            auto* amount = unattachedText(cents ? formatMinor(*cents) : QStringLiteral("—"));
            amount->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
            texts->addWidget(amount);
            texts->addWidget(unattachedText(unattachedWhen(payment)));
            row->addLayout(texts, 1);
            auto* finish = new QPushButton(QStringLiteral("Terminer la vente"));
            finish->setObjectName(QStringLiteral("unattached-finish-%1").arg(index));
            // _finish returns without a word when the amount is unreadable, so the button is not
            // offered then; the text below tells why.
            finish->setEnabled(cents.has_value());
            // One finish at a time: the rows are one action of the kit.
            onPressRun(finish, this, [this, payment](WriteHandle write) { return _finish(write, payment); },
                       {.unknown = AfterUnknown::nothingToRead("the sale goes again under the same sale uuid, which the server records once"),
                        .key = kFinishKey});
            row->addWidget(finish, 0, Qt::AlignVCenter);
            _body->addLayout(row);
            const QString errorText = _errors.contains(id) ? _errors.value(id)
                                      : cents                ? QString()
                                                             : QStringLiteral("Montant illisible : préviens un responsable.");
            if (!errorText.isEmpty()) {
                auto* error = unattachedText(errorText);
                error->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
                _body->addWidget(error);
            }
        }
    }
    relayoutCashDialog(this, _route);
}

// Only a completed sale closes the dialog with a result, so the caller gets none after "Fermer".
// It must keep api alive until the task ends.
QCoro::Task<std::optional<SaleResult>> unattachedPaymentsSheet(QWidget* context, CaisseApi& api)
{
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road](FocusRoute* route) -> QWidget* {
        return new UnattachedPaymentsDialog(route, *road);
    };
    QCoro::Task<std::optional<SaleResult>> showing = showCaisseDialog<SaleResult>(std::move(builder), context);
    co_return co_await std::move(showing);
}
