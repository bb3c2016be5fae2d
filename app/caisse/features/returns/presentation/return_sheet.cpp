/*
 * Takes a looked-up sale through its return: quantities per line, a mode (refund, store credit or
 * exchange), the server call, then the voucher print and the cash machine payout. openReturnSheet
 * shows ReturnDialog, which closes with a ReturnOutcome or an ExchangeCredit; the first goes on to
 * showReturnOutcome, the second to the caller's callback. A return is sent under a uuid that is
 * kept while its fate is uncertain, and the payout is filed under the same uuid, so a repeated
 * step can find what an earlier one did.
 */
#include "caisse/features/returns/presentation/return_sheet.h"

#include "caisse/features/returns/exchange_credit.h"
#include "caisse/features/returns/presentation/return_banner.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/cash_machine/cash_machine.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/utils/checked_number.h"
#include "core/ui/plain_label.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <variant>

#include <cmath>

using namespace caisse_json;

namespace {

QLabel* returnErrorText(const QString& text)
{
    QLabel* label = plainLabel(text);
    TiskrelTheme::setTextRole(label, QStringLiteral("error"));
    return label;
}

// Any JSON number cut to whole cents; 0 when absent.
qint64 returnCents(const Json& object, const char* key) { return optionalTruncated(object, key).value_or(0); }

const QString kReturnConnectionText = QStringLiteral("Connexion indisponible. Vérifie le réseau du magasin.");
// Identifies the submit press on the dialog. The button itself is recreated at each rebuild, so
// busy() asks about this key and not about a button.
const QString kSubmitKey = QStringLiteral("submit");

// What the return dialog closes with: a recorded return or an exchange's credit.
using ReturnSheetResult = std::variant<ReturnOutcome, ExchangeCredit>;

} // namespace

GiftCardRefund GiftCardRefund::fromJson(const Json& object)
{
    requireObject(object, "refunds");
    // A missing reference becomes empty and a missing amount becomes 0, so an incomplete entry is
    // still listed.
    return GiftCardRefund{optionalText(object, "bank_reference").value_or(QString()), returnCents(object, "amount_minor")};
}

ReturnOutcome ReturnOutcome::fromJson(const Json& data)
{
    requireObject(data, "data");
    ReturnOutcome outcome;
    // The uuid and the state are the two fields an answer must have. The rest may be missing, as
    // for a return that is still pending.
    outcome.returnUuid = requiredText(data, "return_uuid");
    outcome.state = requiredText(data, "state");
    outcome.error = optionalText(data, "error");
    const Json* found = member(data, "response");
    // Without a response object an empty one stands in, so the reads below give no number, no
    // cards and zero amounts without special cases.
    const Json response = found && found->is_object() ? *found : Json::object();
    outcome.creditNoteNumber = optionalText(response, "credit_note_number");
    if (!outcome.creditNoteNumber)
        outcome.creditNoteNumber = optionalText(response, "document_number");
    // refund_total_minor wins when present, even when it is 0; refunded_minor is the fallback, and
    // 0 the last resort.
    outcome.refundedMinor = optionalTruncated(response, "refund_total_minor").value_or(returnCents(response, "refunded_minor"));
    for (const Json& card : optionalList(response, "gift_cards"))
        outcome.giftCards.append(GiftCardPrint::fromJson(card));
    // Gift card refunds are kept one by one for display, while cash machine amounts are added up
    // for a single payout: entries of 500 and 250 give 750. Other methods are passed over.
    for (const Json& refund : optionalList(response, "refunds")) {
        requireObject(refund, "refunds");
        const QString method = optionalText(refund, "method").value_or(QString());
        if (method == u"gift_card")
            outcome.giftCardRefunds.append(GiftCardRefund::fromJson(refund));
        else if (method == u"cashdro")
            outcome.cashMachineMinor += returnCents(refund, "amount_minor");
    }
    return outcome;
}

ReturnTicketLine ReturnTicketLine::fromJson(const Json& object)
{
    requireObject(object, "lines");
    ReturnTicketLine line;
    // The product uuid is required because a return names its lines by it. A missing quantity
    // counts as 1, and missing prices count as 0.
    line.productUuid = requiredText(object, "product_uuid");
    line.description = optionalText(object, "description").value_or(QString());
    line.quantity = optionalNumber(object, "quantity").value_or(1);
    line.unitTtcMinor = returnCents(object, "unit_ttc_minor");
    line.lineTtcMinor = returnCents(object, "line_ttc_minor");
    return line;
}

qint64 returns::refundMinor(const QList<ReturnTicketLine>& lines, const QList<double>& taken)
{
    // Each line's share as an exact fraction, the sum rounded once.
    exact::FractionSum sum;
    // Rounding once matters: two lines of 3 units at 1000 cents, with one unit taken from each,
    // give 333.33 twice, so 667 in total, where rounding each first would give 666. A line with
    // quantity 0 is skipped because the quantity is the divisor, and the loop stops at the shorter
    // list.
    for (qsizetype i = 0; i < lines.size() && i < taken.size(); ++i)
        if (taken[i] > 0 && lines[i].quantity > 0)
            sum.add(exact::Decimal::of(lines[i].lineTtcMinor), exact::Decimal::ofDouble(taken[i]).value_or(exact::Decimal()),
                    exact::Decimal::ofDouble(lines[i].quantity).value_or(exact::Decimal()));
    // A sum that cannot be rounded to a value counts as 0, an amount that _ready refuses.
    return sum.rounded().value_or(0);
}

ReturnDialog::ReturnDialog(FocusRoute* route, CaisseApi& api, SaleResult sale, int validMonths, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _api(api), _sale(std::move(sale)), _validMonths(validMonths)
{
    setObjectName(QStringLiteral("caisse-return-dialog"));
    setFixedWidth(460);
    const Json& response = _sale.response;
    const Json* quote = member(response, "quote");
    // The lines come from the quote kept in the sale's answer. Without a quote the list stays
    // empty and _rebuild says that no line is known.
    if (quote && quote->is_object())
        for (const Json& line : optionalList(*quote, "lines")) {
            try {
                _lines.append(ReturnTicketLine::fromJson(line));
            } catch (const FormatException&) {
                // A line without product cannot be taken back.
            }
        }
    // _quantities runs parallel to _lines, one zero per line. The other methods use the same index
    // for both, so the two lists must keep the same length.
    for (qsizetype i = 0; i < _lines.size(); ++i)
        _quantities.append(0);
    const Json* totals = member(response, "totals");
    _totalMinor = totals && totals->is_object() ? returnCents(*totals, "total_minor") : 0;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    _content = new QWidget;
    layout->addWidget(_content);
    _rebuild();
}

bool ReturnDialog::busy() const
{
    return isPressRunning(this, kSubmitKey);
}

bool ReturnDialog::canSubmit() const
{
    // _submit calls _ready and not this method, because during its own run busy() is already true.
    return !busy() && _ready();
}

bool ReturnDialog::_ready() const
{
    // Below one cent there is nothing to give back, which also covers a form where no unit has
    // been taken yet.
    if (refundMinor() < 1)
        return false;
    // A store credit is issued by a shop, so it also needs a loaded, non-empty shop list and a
    // selected entry. _shopChoice is null whenever the last rebuild drew no list.
    if (_mode == Mode::credit)
        return !_loadingShops && _shops && !_shops->isEmpty() && _shopChoice && _shopChoice->currentIndex() >= 0;
    return true;
}

void ReturnDialog::_step(int index, int delta)
{
    // Once a send has ended without a clear answer the quantities are frozen, because the retry
    // goes out under the same uuid and must describe the same return.
    if (_uncertain || index < 0 || index >= _quantities.size())
        return;
    const double next = _quantities[index] + delta;
    // Steps are whole units and may not pass the quantity sold: on a line of 2.5, going from 2 to
    // 3 is refused and the count stays at 2.
    if (next < 0 || next > _lines[index].quantity)
        return;
    _quantities[index] = next;
    _rebuild();
}

void ReturnDialog::_choose(Mode mode)
{
    _mode = mode;
    // Shops are requested when store credit is first chosen and kept afterwards. The loading flag
    // stops a second click from starting another request.
    if (mode == Mode::credit && !_shops && !_loadingShops)
        launch(this, _loadShops());
    _rebuild();
}

QCoro::Task<void> ReturnDialog::_loadShops()
{
    // Set before the rebuild, so that the progress bar is drawn and _ready refuses a store credit
    // until the list is there.
    _loadingShops = true;
    _error.reset();
    _rebuild();
    QList<QPair<QString, QString>> shops;
    try {
        QCoro::Task<Json> asking = TerminalPaymentsService(_api).giftCardShops();
        const Json listed = co_await guarded(this, std::move(asking));
        for (const Json& shop : caisse_answer::listIn(listed)) {
            if (!shop.is_object())
                continue;
            const QString uuid = optionalText(shop, "integration_uuid").value_or(QString());
            // A shop without a uuid is left out, since the uuid is what the return sends to
            // designate it. A missing name is tolerated and becomes an empty label.
            if (!uuid.isEmpty())
                shops.append({optionalText(shop, "name").value_or(QString()), uuid});
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        shops.clear();
        _error = refused.message();
    } catch (...) {
        shops.clear();
        _error = kReturnConnectionText;
    }
    // The list is stored and the flag dropped together before the rebuild, which draws the shop
    // list when both hold.
    _shops = shops;
    _loadingShops = false;
    _rebuild();
}

Json ReturnDialog::_selectedLines() const
{
    // Keeps the lines with a quantity above 0: with quantities 0, 2 and 0 the array has one entry,
    // for the second line.
    Json lines = Json::array();
    for (qsizetype i = 0; i < _lines.size(); ++i)
        if (_quantities[i] > 0)
            lines.push_back(Json{{"product_uuid", _lines[i].productUuid.toStdString()}, {"quantity", double(_quantities[i])}});
    return lines;
}

QCoro::Task<void> ReturnDialog::_startExchange(WriteHandle write)
{
    _error.reset();
    // Taken once before the wait, so the lines priced by the server and the lines carried by the
    // credit are the same.
    const Json lines = _selectedLines();
    _rebuild();
    try {
        // This asks for a price and does not create the return; the credit built from the answer
        // travels to the next sale.
        QCoro::Task<Json> pricing = TerminalSalesService(_api).previewReturn(write, _sale.saleUuid, Json{{"lines", lines}});
        const Json previewed = co_await guarded(this, std::move(pricing));
        const Json* data = previewed.is_null() ? nullptr : &previewed;
        // An answer without a numeric due_minor gives a credit of 0 and does not fail the
        // exchange.
        const Json* due = data ? member(*data, "due_minor") : nullptr;
        // The credit gets a fresh uuid of its own. _returnUuid stays reserved for returns sent by
        // _submit.
        ExchangeCredit credit{.returnUuid = QUuid::createUuid().toString(QUuid::WithoutBraces),
                              .saleUuid = _sale.saleUuid,
                              .documentNumber = _sale.documentNumber.value_or(QString()),
                              .lines = lines,
                              .dueMinor = due && due->is_number() ? checked::truncated(due->get<double>()).value_or(0) : 0,
                              .reason = _reasonText};
        if (_route)
            _route->closeWith(ReturnSheetResult(std::move(credit)));
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kReturnConnectionText;
    }
    // Reached after a failure alone, to show the error; success has already left with co_return.
    _rebuild();
}

QCoro::Task<void> ReturnDialog::_submit(WriteHandle write)
{
    // Run by the press alone, which refuses a second run itself.
    if (!_ready())
        co_return;
    // The text is read from the field now, since the last rebuild may have saved an older value,
    // and the exchange below takes its reason from _reasonText.
    _reasonText = _reason ? _reason->text() : _reasonText;
    // An exchange branches off before a return uuid is made, so pricing one leaves no trace in the
    // retry state.
    if (_mode == Mode::exchange) {
        co_await _startExchange(write);
        co_return;
    }
    _error.reset();
    // Made on the first send and reused while the outcome is uncertain. A new uuid on a retry
    // would make the server see a second return.
    if (!_returnUuid)
        _returnUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const qint64 amount = refundMinor();
    Json body{{"return_uuid", _returnUuid->toStdString()}, {"lines", _selectedLines()}};
    // A store credit spells out its refund with amount, shop and validity. A plain refund sends no
    // "refunds" at all, so the request does not say how the money goes back.
    if (_mode == Mode::credit)
        body["refunds"] = Json::array({Json{{"method", "store_credit"},
                                            {"amount_minor", amount},
                                            {"integration_uuid", _shopChoice->currentData().toString().toStdString()},
                                            {"valid_months", _validMonths}}});
    const QString reason = _reasonText.trimmed();
    if (!reason.isEmpty())
        body["reason"] = reason.toStdString();
    _rebuild();
    try {
        QCoro::Task<Json> sending = TerminalSalesService(_api).createReturn(write, _sale.saleUuid, std::move(body));
        const Json returned = co_await guarded(this, std::move(sending));
        const ReturnOutcome outcome = ReturnOutcome::fromJson(returned);
        // Closing with the outcome hands it to openReturnSheet, which shows the result, the print
        // and the payout.
        if (_route)
            _route->closeWith(ReturnSheetResult(outcome));
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        // The status decides whether the return may exist on the server. A 422 is a definite no,
        // while a 503, or a failure without a status, may hide a recorded return and so keeps the
        // uuid.
        if (refused.status() && *refused.status() < 500) {
            // A clear refusal: the form is editable again and the next return is a new one.
            _uncertain = false;
            _returnUuid.reset();
            _error = *refused.status() == 403
                         ? QStringLiteral("Tu n’as pas le droit de rembourser un ticket. Demande à un responsable de caisse.")
                         : refused.message();
        } else {
            _uncertain = true;
            _error = refused.message();
            // No answer: the kit says so and looks the kept uuid up before "Réessayer".
            if (isOutcomeUnknown(refused)) {
                // The rebuild has to come before the rethrow, as the one at the end of the method
                // is then skipped. The rethrown failure lets the press run the lookup given to
                // onPressRun, which is _lookUpKept.
                _rebuild();
                throw;
            }
        }
    } catch (...) {
        // Also reached when the answer arrived but could not be read; the server may have recorded
        // the return by then, so it is treated as uncertain and not as refused.
        _uncertain = true;
        _error = QStringLiteral("Confirmation incertaine (réseau ou panne Gestion). Le retour est conservé côté serveur : réessaie, il ne sera pas doublé.");
    }
    _rebuild();
}

QCoro::Task<void> ReturnDialog::_lookUpKept()
{
    // Without a kept uuid no return is in doubt, so there is nothing to ask for.
    if (!_returnUuid)
        co_return;
    std::optional<ReturnOutcome> found;
    try {
        QCoro::Task<Json> asking = TerminalSalesService(_api).returnOf(*_returnUuid);
        found = ReturnOutcome::fromJson(co_await guarded(this, std::move(asking)));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Not found or not read: "Réessayer" sends it again under the same uuid.
    }
    // A return found this way closes the dialog exactly as a direct answer would, so the voucher
    // and payout steps follow as usual.
    if (found && _route)
        _route->closeWith(ReturnSheetResult(*found));
}

void ReturnDialog::_rebuild()
{
    // The reason field is recreated below, so its text is saved first; otherwise a step on a
    // quantity would erase what was typed.
    if (_reason)
        _reasonText = _reason->text();
    // Read once, so that the controls drawn in this pass agree on whether a return is running.
    const bool running = busy();
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    // The returned layout item is deleted at once, the old widget later: a rebuild is often
    // started by a click on a button inside that widget, which must survive its own signal.
    delete layout()->replaceWidget(_content, content);
    _content->hide();
    _content->deleteLater();
    _content = content;

    body->addWidget(new CaisseSectionHeading(QStringLiteral("assignment_return"), QStringLiteral("Retour sur ticket")));
    body->addWidget(plainLabel(QStringLiteral("Ticket ") + _sale.documentNumber.value_or(QStringLiteral("en attente")) + QStringLiteral(" · Total ")
                               + formatMinor(_totalMinor)));
    if (_lines.isEmpty()) {
        body->addWidget(plainLabel(QStringLiteral("Aucune ligne connue pour ce ticket.")));
    } else {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        for (qsizetype i = 0; i < _lines.size(); ++i) {
            const ReturnTicketLine& line = _lines[i];
            auto* row = new QHBoxLayout;
            auto* label = plainLabel(line.description + QStringLiteral(" · ") + formatMinor(line.unitTtcMinor));
            // With no wrapping and an ignored width, a long description is cut at the space left
            // beside the buttons and does not push them out of the fixed-width dialog.
            label->setWordWrap(false);
            label->setMinimumWidth(0);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(label, 1);
            auto* minus = new QPushButton(QStringLiteral("−"));
            minus->setObjectName(QStringLiteral("caisse-return-minus-%1").arg(i));
            minus->setToolTip(QStringLiteral("Reprendre une unité"));
            minus->setEnabled(!_uncertain && !running && _quantities[i] > 0);
            const int index = int(i);
            connect(minus, &QPushButton::clicked, this, [this, index] { _step(index, -1); });
            // Shown as a whole number, which fits because quantities start at 0 and move by 1.
            auto* count = plainLabel(QString::number(qint64(_quantities[i])));
            count->setObjectName(QStringLiteral("caisse-return-quantity-%1").arg(i));
            auto* plus = new QPushButton(QStringLiteral("+"));
            plus->setObjectName(QStringLiteral("caisse-return-plus-%1").arg(i));
            plus->setToolTip(QStringLiteral("Reprendre une unité"));
            plus->setEnabled(!_uncertain && !running && _quantities[i] < line.quantity);
            connect(plus, &QPushButton::clicked, this, [this, index] { _step(index, 1); });
            row->addWidget(minus);
            row->addWidget(count);
            row->addWidget(plus);
            rows->addLayout(row);
        }
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        scroll->setMaximumHeight(260);
        // Reserves 44 pixels per line up to the maximum: 3 lines take 132, while 6 would take 264
        // and are held at 260, where the list scrolls.
        scroll->setMinimumHeight(std::min(260, int(_lines.size()) * 44));
        body->addWidget(scroll);
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    body->addWidget(divider);
    body->addWidget(plainLabel(QStringLiteral("Motif (optionnel)")));
    _reason = new QLineEdit(_reasonText);
    _reason->setObjectName(QStringLiteral("caisse-return-reason"));
    _reason->setAccessibleName(QStringLiteral("Motif (optionnel)"));
    _reason->setPlaceholderText(QStringLiteral("Motif du retour"));
    _reason->setMaxLength(255);
    _reason->setEnabled(!_uncertain && !running);
    body->addWidget(_reason);

    // The previous list goes away with the old content, so the pointer is cleared first and set
    // again only if a new list is drawn. _ready relies on this null.
    _shopChoice = nullptr;
    // The modes appear once there is an amount to give back, and disappear while a send is
    // uncertain, so that a retry cannot change its kind.
    if (refundMinor() > 0 && !_uncertain) {
        auto* modes = new QHBoxLayout;
        // The group makes the three buttons exclusive. It belongs to content and is deleted with
        // it.
        auto* group = new QButtonGroup(content);
        const struct {
            Mode mode;
            QString label;
            QString key;
        } choices[] = {{Mode::refund, QStringLiteral("Rembourser"), QStringLiteral("caisse-return-mode-refund")},
                       {Mode::credit, QStringLiteral("Avoir"), QStringLiteral("caisse-return-mode-credit")},
                       {Mode::exchange, QStringLiteral("Échange"), QStringLiteral("caisse-return-mode-exchange")}};
        for (const auto& [mode, label, key] : choices) {
            auto* segment = new QPushButton(label);
            segment->setObjectName(key);
            segment->setCheckable(true);
            segment->setChecked(_mode == mode);
            if (_mode == mode)
                TiskrelTheme::setVariant(segment, QStringLiteral("filled"));
            segment->setEnabled(!running);
            group->addButton(segment);
            const Mode chosen = mode;
            connect(segment, &QPushButton::clicked, this, [this, chosen] { _choose(chosen); });
            modes->addWidget(segment, 1);
        }
        body->addLayout(modes);
        if (_mode == Mode::credit) {
            // Three states are drawn: loading, loaded without a shop, and loaded with shops. The
            // loading test comes first because _shops is still unset at that point.
            if (_loadingShops) {
                auto* progress = new QProgressBar;
                // An empty range makes the bar run without a percentage, as the duration is
                // unknown.
                progress->setRange(0, 0);
                progress->setTextVisible(false);
                progress->setFixedHeight(4);
                body->addWidget(progress);
            } else if (_shops && _shops->isEmpty()) {
                body->addWidget(returnErrorText(QStringLiteral("Aucune boutique web n’est acceptée pour les cartes cadeaux sur cette caisse "
                                                               "(Gestion → Caisses → Paramètres).")));
            } else if (_shops) {
                body->addWidget(plainLabel(QStringLiteral("Boutique web de l’avoir")));
                _shopChoice = new QComboBox;
                _shopChoice->setObjectName(QStringLiteral("avoir-shop"));
                _shopChoice->setAccessibleName(QStringLiteral("Boutique web de l’avoir"));
                // The name is what the seller sees; the uuid is stored as the item's data, which
                // _submit reads back with currentData.
                for (const auto& [name, uuid] : *_shops)
                    _shopChoice->addItem(name, uuid);
                _shopChoice->setEnabled(!running);
                body->addWidget(_shopChoice);
            }
        }
    }
    if (_error) {
        QLabel* error = returnErrorText(*_error);
        error->setObjectName(QStringLiteral("caisse-return-error"));
        body->addWidget(error);
    }
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setEnabled(!running);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Checked again at the click, so the dialog does not close on a return that has started
        // since the button was drawn.
        if (_route && !busy())
            _route->close();
    });
    auto* submit = new QPushButton;
    submit->setObjectName(QStringLiteral("caisse-return-submit"));
    TiskrelTheme::setVariant(submit, QStringLiteral("filled"));
    tiskrelSetButtonIcon(submit, QStringLiteral("undo"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // The ≈ in the labels marks this as the dialog's own computation; the amount actually refunded
    // comes back in the server's answer.
    const QString amount = formatMinor(refundMinor());
    submit->setText(_uncertain                ? QStringLiteral("Réessayer")
                    : _mode == Mode::credit   ? QStringLiteral("Avoir ≈ ") + amount
                    : _mode == Mode::exchange ? QStringLiteral("Échanger ≈ ") + amount
                                              : QStringLiteral("Rembourser ≈ ") + amount);
    // Must follow the drawing of the shop list, because canSubmit reads _shopChoice for a store
    // credit.
    submit->setEnabled(canSubmit());
    // The lines, the reason, the modes and "Annuler" wait for the return, drawn from the press itself.
    onPressRun(submit, this, [this](WriteHandle write) { return _submit(write); },
               {.unknown = AfterUnknown::lookUp([this] { return _lookUpKept(); }), .key = kSubmitKey, .busy = [this](bool) { _rebuild(); }});
    actions->addWidget(cancel);
    actions->addWidget(submit);
    body->addLayout(actions);
    for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->show();
    content->show();
    if (_route) {
        // Activating the layout first makes the height come from the new content, which grows and
        // shrinks with the modes, the shops and the error.
        layout()->activate();
        setFixedHeight(layout()->totalHeightForWidth(width()));
        _route->relayout();
    }
}

QCoro::Task<std::optional<ReturnOutcome>> resolvePendingReturn(CaisseApi& api, QString returnUuid)
{
    try {
        QCoro::Task<Json> asking = TerminalSalesService(api).returnOf(returnUuid);
        const Json found = co_await std::move(asking);
        co_return ReturnOutcome::fromJson(found);
    } catch (const ApiFailure& refused) {
        // A refusal becomes an outcome in state "failed" that carries the uuid and the message, so
        // the caller can show it in the same dialog as a success.
        ReturnOutcome failed;
        failed.returnUuid = returnUuid;
        failed.state = QStringLiteral("failed");
        failed.error = refused.message();
        co_return failed;
    } catch (...) {
        // Other exceptions give an empty result, which the caller reports as a connection problem.
        co_return std::nullopt;
    }
}

namespace {

// What the outcome dialog shows of a payout: canRetry adds the retry button, problem draws the
// message as an error, and an empty message leaves the section out.
struct PayoutResult {
    bool canRetry = false;
    QString message;
    bool problem = false;
};

PayoutResult payoutResultOf(const CashTransaction& operation)
{
    // Less than one missing cent counts as paid in full.
    if (operation.shortfallMinor() < 1)
        return {false, QStringLiteral("Rendu au client par le monnayeur : ") + formatMinor(operation.movedMinor()) + u'.', false};
    // A short payout offers no retry: the operation is completed, so another run would find it
    // stored and pay nothing more. With 18.50 moved and 1.50 short, the seller hands over the 1.50
    // from the drawer.
    return {false,
            QStringLiteral("Le monnayeur a rendu ") + formatMinor(operation.movedMinor()) + QStringLiteral(" : il manque ")
                + formatMinor(operation.shortfallMinor())
                + QStringLiteral(". Donne-les au client depuis le tiroir et enregistre un retrait de tiroir."),
            true};
}

// At most one payout per return uuid, however often the step repeats.
QCoro::Task<PayoutResult> payOutOnCashMachine(QPointer<QWidget> context, ReturnOutcome outcome)
{
    const QString amount = formatMinor(outcome.cashMachineMinor);
    const std::optional<CashMachineStation> found = context ? readCashMachineStation(context.data()) : std::nullopt;
    // No machine is set up at this till, so a retry would end the same way; the seller is told to
    // give the whole amount in cash.
    if (!found)
        co_return PayoutResult{false,
                               QStringLiteral("Ticket payé au monnayeur, mais aucun monnayeur n’est configuré sur ce poste : rends ") + amount
                                   + QStringLiteral(" au client en espèces."),
                               true};
    // Holding the shared pointer keeps the machine alive across the waits below, even if the
    // station it came from changes meanwhile.
    const std::shared_ptr<CashMachine> machine = found->machine;
    const CashStation station = found->station;
    QList<CashTransaction> stored;
    try {
        stored = co_await machine->operationsFor(outcome.returnUuid);
    } catch (...) {
    }
    // This is what prevents paying twice: a completed payout stored under this return's uuid is
    // reported again and no new one is opened.
    for (const CashTransaction& operation : stored)
        if (operation.kind == CashOperationKind::payout && operation.state == CashOperationState::completed)
            co_return payoutResultOf(operation);
    // The window may have closed during the wait. The message is empty because the caller finds
    // its anchor gone as well and stops without showing it.
    if (!context)
        co_return PayoutResult{true, QString(), true};
    QCoro::Task<std::optional<CashTransaction>> paying =
        openCashMachineOperationSheet(context.data(), CashOperationKind::payout, *machine, station.tillId, station.sellerName, outcome.returnUuid,
                                      station.scope, outcome.cashMachineMinor);
    const std::optional<CashTransaction> paid = co_await std::move(paying);
    // A closed sheet and an operation that did not complete are treated alike. A retry starts over
    // from the stored operations, so a payout completed in between is found.
    if (!paid || paid->state != CashOperationState::completed)
        co_return PayoutResult{true,
                               QStringLiteral("Le monnayeur n’a pas rendu ") + amount
                                   + QStringLiteral(" au client. Réessaie, ou rends-les depuis le tiroir et enregistre un retrait."),
                               true};
    // The money is already out at this point, so a failure to mark the operation must not hide the
    // result from the seller.
    try {
        co_await machine->markImported(paid->aliasId);
    } catch (...) {
    }
    co_return payoutResultOf(*paid);
}

QCoro::Task<void> reprintReturnVoucher(QPointer<QWidget> anchor, ReturnVoucherPrint printVoucher, ReturnOutcome outcome, QString storeName)
{
    // Success is silent. The arguments are held by value because printing goes on after the click
    // handler has returned, and the anchor is tested because its window may have closed by then.
    try {
        co_await printVoucher(outcome, storeName);
    } catch (...) {
        if (anchor)
            showSnackBar(anchor.data(), QStringLiteral("L’imprimante de la caisse ne répond toujours pas."));
    }
}

// true: "Réessayer au monnayeur".
QCoro::Task<bool> showReturnOutcomeDialog(QWidget* context, ReturnOutcome outcome, std::optional<PayoutResult> payout,
                                          std::optional<QString> printMessage, ReturnVoucherPrint printVoucher, QString storeName)
{
    // Everything is captured by value, as the builder is handed over to the dialog and must not
    // depend on this function's parameters.
    std::function<QWidget*(FocusRoute*)> builder = [outcome, payout, printMessage, printVoucher, storeName](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("caisse-return-outcome"));
        surface->setFixedWidth(440);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->addWidget(new CaisseSectionHeading(QStringLiteral("assignment_return"),
                                                   outcome.isCompleted() ? QStringLiteral("Retour enregistré") : QStringLiteral("Retour en attente")));
        // A completed return shows its credit note and amount; another state shows the server's
        // error or, without one, a text saying that the outcome is uncertain.
        if (outcome.isCompleted())
            layout->addWidget(plainLabel(QStringLiteral("Note de crédit ") + outcome.creditNoteNumber.value_or(QStringLiteral("numérotée"))
                                         + QStringLiteral(" · ") + formatMinor(outcome.refundedMinor) + QStringLiteral(" remboursés.")));
        else
            layout->addWidget(plainLabel(outcome.error.value_or(QStringLiteral(
                "Confirmation incertaine (panne Gestion). Le retour ne peut pas être doublé : réessaie via « Ventes à confirmer »."))));
        const auto heading = [layout](const QString& text) {
            auto* label = plainLabel(text);
            label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
            layout->addWidget(label);
        };
        if (!outcome.giftCardRefunds.isEmpty()) {
            heading(outcome.giftCardRefunds.size() == 1 ? QStringLiteral("Remis sur la carte cadeau du paiement")
                                                        : QStringLiteral("Remis sur les cartes cadeaux du paiement"));
            for (const GiftCardRefund& refund : outcome.giftCardRefunds)
                layout->addWidget(plainLabel(refund.bankReference + QStringLiteral(" · ") + formatMinor(refund.amountMinor)));
        }
        if (!outcome.giftCards.isEmpty()) {
            heading(outcome.giftCards.size() == 1 ? QStringLiteral("Avoir émis") : QStringLiteral("Avoirs émis"));
            for (const GiftCardPrint& card : outcome.giftCards) {
                QString line = card.code + QStringLiteral(" · ") + formatMinor(card.amountMinor);
                if (!card.shopName.isEmpty())
                    line += QStringLiteral(" · ") + card.shopName;
                layout->addWidget(plainLabel(line));
            }
        }
        // A payout without a message gets no section, but its retry button is decided separately
        // below.
        if (payout && !payout->message.isEmpty()) {
            heading(QStringLiteral("Monnayeur"));
            QLabel* message = payout->problem ? returnErrorText(payout->message) : plainLabel(payout->message);
            message->setObjectName(QStringLiteral("caisse-return-payout"));
            layout->addWidget(message);
        }
        if (printMessage)
            layout->addWidget(returnErrorText(*printMessage));
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        // Reprinting is offered when the return issued at least one card, whether or not the first
        // print succeeded.
        if (!outcome.giftCards.isEmpty()) {
            auto* print = new QPushButton(QStringLiteral("Imprimer l’avoir"));
            tiskrelSetButtonIcon(print, QStringLiteral("print"), 18, [](const TiskrelColors& c) { return c.primary; });
            QObject::connect(print, &QPushButton::clicked, surface, [surface, printVoucher, outcome, storeName] {
                launch(surface, reprintReturnVoucher(QPointer<QWidget>(surface->window()), printVoucher, outcome, storeName));
            });
            actions->addWidget(print);
        }
        if (payout && payout->canRetry) {
            auto* retry = new QPushButton(QStringLiteral("Réessayer au monnayeur"));
            // Closing with true is the retry signal. A plain close gives no value, which the end
            // of this function reads as false.
            QObject::connect(retry, &QPushButton::clicked, route, [route] { route->closeWith(true); });
            actions->addWidget(retry);
        }
        auto* close = new QPushButton(QStringLiteral("Fermer"));
        close->setObjectName(QStringLiteral("caisse-return-outcome-close"));
        TiskrelTheme::setVariant(close, QStringLiteral("filled"));
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->close(); });
        actions->addWidget(close);
        layout->addLayout(actions);
        return surface;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    const std::optional<bool> retry = co_await std::move(showing);
    co_return retry.value_or(false);
}

} // namespace

QCoro::Task<void> showReturnOutcome(QWidget* context, ReturnOutcome outcome, ReturnVoucherPrint printVoucher, QString storeName)
{
    QPointer<QWidget> anchor(context);
    std::optional<QString> printMessage;
    // Printing comes before the loop, so repeating the payout does not print the voucher again. A
    // failed print becomes a message in the dialog and does not stop the payout.
    if (outcome.isCompleted() && !outcome.giftCards.isEmpty()) {
        try {
            co_await printVoucher(outcome, storeName);
        } catch (...) {
            printMessage = QStringLiteral("L’imprimante de la caisse n’a pas répondu : réimprime l’avoir.");
        }
    }
    // Each turn tries the payout and then shows the result. If the machine fails on the first turn
    // and the seller presses retry, the second turn pays or finds the stored payout; another way
    // of closing ends the loop.
    while (anchor) {
        std::optional<PayoutResult> payout;
        // Without a cash machine amount, payout stays unset: no section and no retry button are
        // drawn, so the first close ends the loop.
        if (outcome.isCompleted() && outcome.cashMachineMinor > 0)
            payout = co_await payOutOnCashMachine(anchor, outcome);
        // The payout may have waited long enough for the window to disappear, so the anchor is
        // tested again before it is used.
        if (!anchor)
            co_return;
        const bool retry = co_await showReturnOutcomeDialog(anchor.data(), outcome, payout, printMessage, printVoucher, storeName);
        if (!retry)
            co_return;
    }
}

QCoro::Task<bool> openReturnSheet(QWidget* context, CaisseApi& api, SaleResult sale, QString storeName,
                                  std::function<void(ExchangeCredit)> onExchange, ReturnVoucherPrint printVoucher, int validMonths)
{
    // Tracks the context through the wait, because the widget may be destroyed while the return
    // dialog is open.
    QPointer<QWidget> anchor(context);
    CaisseApi* held = &api;
    std::function<QWidget*(FocusRoute*)> builder = [held, sale, validMonths](FocusRoute* route) -> QWidget* {
        return new ReturnDialog(route, *held, sale, validMonths);
    };
    QCoro::Task<std::optional<ReturnSheetResult>> showing = showCaisseDialog<ReturnSheetResult>(std::move(builder), context);
    const std::optional<ReturnSheetResult> result = co_await std::move(showing);
    // An exchange skips the outcome dialog, as nothing is recorded yet. The callback receives the
    // credit before true is returned, and the caller can then close its own dialog.
    if (result && std::holds_alternative<ExchangeCredit>(*result)) {
        if (onExchange)
            onExchange(std::get<ExchangeCredit>(*result));
        co_return true;
    }
    // The exchange case has already returned, so a result here must hold a ReturnOutcome.
    if (result && anchor)
        co_await showReturnOutcome(anchor.data(), std::get<ReturnOutcome>(*result), std::move(printVoucher), storeName);
    // False covers both a recorded return and a dialog closed without one; in either case there is
    // no exchange to carry on with.
    co_return false;
}
