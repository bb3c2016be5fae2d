/*
 * Lists payments, records new ones and allocates what is left of a payment to open invoices.
 * PaymentsPage opens the form or a payment's detail and reloads its list when they return; the
 * detail page opens the allocation sheet and reloads itself once an allocation succeeds. Amounts
 * travel as whole minor units, and an answer whose remaining amount cannot be computed is refused
 * before it is drawn. Both dialogs run their write through the shared save helpers, which receive
 * callbacks for redrawing and for reloading when the outcome stays unknown.
 */
#include "gestion/payments_page.h"

#include "core/http/backend_answer.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"
#include "core/utils/status_labels.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/workspace.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Plain text is forced because payer names, references and failure messages pass through here: a
// QLabel left on automatic detection would render a text that looks like HTML as markup.
QLabel* paymentsText(const QString& text, QWidget* parent, int weight = QFont::Normal, TiskrelTextStyle style = TiskrelTextStyle::bodyMedium)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// A range of 0 to 0 puts the bar in Qt's busy state, which suits a wait without a known length.
// The key becomes the bar's object name, so each waiting area can be found separately.
QWidget* paymentsProgress(const char* key)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    bar->setObjectName(QString::fromLatin1(key));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    layout->addStretch(1);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return holder;
}

// The payment's currency; absent means euros.
QString paymentCurrency(const Json& payment) { return json::text(payment, "currency", QStringLiteral("EUR")); }

// The deep orange of what is left to allocate, in both themes.
const QColor kPaymentWarning(0xE6, 0x4A, 0x19);

} // namespace

// Accepts at most two decimals and nothing below 0.01, so zero and negative amounts are refused.
// PaymentForm uses it both to validate and to build the request, which keeps the two in agreement.
typed::Reading paymentAmountReading(const QString& text)
{
    return typed::read(text, QStringLiteral("Montant (€)"), {.decimals = 2, .min = exact::Decimal::of(1, 2)});
}

// A method without a known label is shown as received, trimmed; null gives an empty text, which
// callers replace or leave out.
QString paymentMethodLabel(const Json& value)
{
    const QString fallback = value.is_null() ? QString() : json::textOf(value).trimmed();
    return paymentMethodLabelOf(fallback).value_or(fallback);
}

// A missing or unreadable amount counts as 0, so the arithmetic and display code has no absent
// case to handle.
qint64 paymentMinor(const Json& record, const char* key) { return doc::wholeNumber(record, key).value_or(0); }

// 10000 received with 2500 allocated leaves 7500. The result is empty when the subtraction
// overflows, and negative when more is allocated than was received; callers treat a negative rest
// as fully allocated.
std::optional<qint64> paymentRemaining(const Json& payment)
{
    return checked::sub(paymentMinor(payment, "amount_minor"), paymentMinor(payment, "allocated_minor"));
}

namespace {

// A payment whose amount less what is allocated passes a whole number is no
// amount the server meant: the answer is refused as unreadable.
void requireReadablePayment(const Json& payment)
{
    if (!paymentRemaining(payment))
        throw FormatException(backend::unexpectedAnswer());
}

// Wraps the request so the check is part of the task the pane waits for: a refused answer then
// fails that task just as a failed request does, instead of failing later while the page is drawn.
QCoro::Task<Json> readablePayment(QCoro::Task<Json> loading)
{
    Json payment = co_await std::move(loading);
    requireReadablePayment(payment);
    co_return payment;
}

} // namespace

// ---- the list

PaymentsPage::PaymentsPage(bool openCreate, GestionService service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Paiements"), openCreate, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("payments-page"));
    setSubtitle(QStringLiteral("Paiements reçus et leur affectation aux factures."));
    setEyebrow(QStringLiteral("Trésorerie"));
    setIcon(QStringLiteral("payments"));

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("payments-search"));
    _search->setPlaceholderText(QStringLiteral("Payeur, référence bancaire ou n° externe"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });

    auto* apply = new QPushButton(QStringLiteral("Filtrer"));
    apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(apply, &QPushButton::clicked, this, &PaymentsPage::_reload);

    auto* create = new QPushButton(QStringLiteral("Enregistrer un paiement"));
    create->setObjectName(QStringLiteral("payments-new"));
    tiskrelSetButtonIcon(create, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
    // If it stays unknown whether a payment was recorded, the list is reloaded so that the user
    // can look before entering it again.
    onPressRun(create, this, [this] { return _create(); }, {.unknown = AfterUnknown::reloadStarted([this] { _reload(); })});

    auto* panel = new TiskrelFilterPanel({_search, apply, create});
    // With the Ignored policy the panel's own width does not hold the page open. Otherwise the
    // fixed width given to the search field could keep the body from shrinking, and _sizeFilters
    // would not get a smaller width to work from.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The list drives the page: it asks _loadPage for the data and _row for the widget of each
    // payment.
    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& item, QWidget* parent) { return _row(item, parent); }, QStringLiteral("Aucun paiement."),
                          &PaymentsPage::countLabel, 10);
    _list->setObjectName(QStringLiteral("payments-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);
    column->addWidget(panel);
    column->addWidget(_list, 1);
    setBody(body);
    // Done after setBody, because both the filter and _sizeFilters go through body().
    body->installEventFilter(this);
    _sizeFilters();
}

// French uses the singular for 0 and 1: "0 paiement", "1 paiement", "2 paiements".
QString PaymentsPage::countLabel(qint64 total)
{
    return QString::number(total) + QStringLiteral(" paiement") + (total >= 2 ? QStringLiteral("s") : QString());
}

void PaymentsPage::openCreation() { launch(this, _create()); }

bool PaymentsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed; it still goes on to the base class below, so the normal layout
    // work takes place.
    if (watched == body() && event->type() == QEvent::Resize)
        _sizeFilters();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void PaymentsPage::_sizeFilters()
{
    // The width the panel's row has: the body's less its margins and the panel's.
    const int available = body() ? body()->width() - 32 - 28 : 0;
    // From kPanelBreak upwards the field keeps 420. Below it, the field takes the row less 24,
    // with a floor of 120: a body 400 wide leaves 340, hence a field of 316 in the narrow case.
    // Without a body the width counts as 0 and the floor applies.
    _search->setFixedWidth(available >= kPanelBreak ? 420 : std::max(120, available - 24));
}

QCoro::Task<PagedResult> PaymentsPage::_loadPage(int page)
{
    // The text as it stands now, "Filtrer" pressed or not.
    const GestionService service = _service;
    const Json answer = co_await service.listPayments(page, _search->text());
    PagedResult result = PagedResult::fromResponse(answer);
    // One unreadable payment refuses the whole page of results. This is what lets _row use the
    // remaining amount without handling an overflow.
    for (const Json& payment : result.items)
        requireReadablePayment(payment);
    co_return result;
}

// Builds a whole row as one flat button with a layout inside, so the card can be pressed anywhere
// and reached with the keyboard.
QWidget* PaymentsPage::_row(const Json& payment, QWidget* parent)
{
    const qint64 amount = paymentMinor(payment, "amount_minor");
    // Checked as the page came.
    const qint64 remaining = paymentRemaining(payment).value_or(0);
    const QString currency = paymentCurrency(payment);

    auto* card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("payment-row"));
    card->setCursor(Qt::PointingHandCursor);
    card->setFlat(true);
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("QPushButton#payment-row { background: %1; border: 1px solid %2; border-radius: 16px;"
                                           " text-align: left; padding: 0; }")
                                .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    // Only the exact text "outgoing" marks money going out; a missing or different direction is
    // shown as incoming, as on the detail page.
    const bool outgoing = json::text(payment, "direction") == QStringLiteral("outgoing");
    auto* badge = new DetailIconBadge(outgoing ? QStringLiteral("north_east") : QStringLiteral("south_west"),
                                      outgoing ? DetailTone::warning : DetailTone::primary, 40, card);
    badge->setObjectName(outgoing ? QStringLiteral("payment-outgoing") : QStringLiteral("payment-incoming"));
    // The badge lies on top of the button and would otherwise take the press meant for it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = paymentsText(json::text(payment, "payer_name", QStringLiteral("Payeur non renseigné")), card, QFont::Bold);
    title->setObjectName(QStringLiteral("payment-row-title"));
    texts->addWidget(title);
    // The date comes first, then the method and the bank reference when present, so the separator
    // does not appear around an absent part.
    QStringList parts{frenchDateOfIso(json::at(payment, "payment_date"))};
    if (!json::at(payment, "method").is_null())
        parts.append(paymentMethodLabel(json::at(payment, "method")));
    if (const std::optional<QString> reference = json::optText(payment, "bank_reference"))
        parts.append(*reference);
    QLabel* subtitle = paymentsText(parts.join(QStringLiteral(" · ")), card);
    subtitle->setObjectName(QStringLiteral("payment-row-subtitle"));
    subtitle->setWordWrap(true);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    QLabel* total = paymentsText(figures::amount(amount, currency), card, QFont::Bold);
    total->setObjectName(QStringLiteral("payment-row-amount"));
    total->setAlignment(Qt::AlignRight);
    figures->addWidget(total);
    // Written in the payment's own currency: a dollar payment owes dollars.
    const bool allocated = remaining < 1;
    QLabel* rest = paymentsText(allocated ? QStringLiteral("Affecté") : figures::amount(remaining, currency) + QStringLiteral(" à affecter"), card,
                                QFont::Normal, TiskrelTextStyle::bodySmall);
    rest->setObjectName(QStringLiteral("payment-row-remaining"));
    rest->setAlignment(Qt::AlignRight);
    if (!allocated) {
        rest->setProperty("warning", true);
        rest->setStyleSheet(QStringLiteral("color: %1;").arg(kPaymentWarning.name()));
    } else {
        TiskrelTheme::setTextRole(rest, QStringLiteral("secondary"));
    }
    figures->addWidget(rest);
    row->addLayout(figures);
    // Runs once the labels exist, since findChildren sees only those already created under the
    // card. A label added after this loop would swallow clicks.
    for (QLabel* label : card->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A QPushButton sizes itself from its own text and icon, which are empty here, and not from a
    // layout placed inside it. Without this minimum the row would collapse and cut its labels.
    card->setMinimumHeight(row->sizeHint().height());

    // The click keeps just the id; the detail page fetches the payment afresh instead of showing
    // the figures of the list.
    const QString id = json::textOf(json::at(payment, "id"));
    connect(card, &QPushButton::clicked, this, [this, id] { launch(this, _open(id)); });
    return card;
}

void PaymentsPage::_reload()
{
    // A list that is not on screen is left as it is and no request is sent.
    if (_list->isVisible())
        launch(this, _list->reload());
}

namespace {

// This and the next two are free functions with parameters by value, because a coroutine keeps its
// parameters in its own frame. A coroutine lambda would read its captures from the lambda object,
// which may be gone by the time the wait ends.
QCoro::Task<Json> paymentsCreate(WriteHandle write, GestionService service, Json body)
{
    co_return co_await service.createPayment(write, std::move(body));
}

QCoro::Task<void> paymentsAllocate(WriteHandle write, GestionService service, QString paymentId, QString invoiceId, qint64 amount)
{
    co_await service.allocatePayment(write, std::move(paymentId), std::move(invoiceId), amount);
}

// The list may be destroyed between the moment the callback is made and the moment it runs; the
// task then ends without doing anything.
QCoro::Task<void> paymentsReload(QPointer<PagedList> list)
{
    if (list)
        co_await list->reload();
}

} // namespace

// Shows the form in a dialog, waits for the created payment, refreshes the list and goes on to the
// payment's detail page, where it can be allocated. Closing the dialog without saving ends here.
QCoro::Task<void> PaymentsPage::_create()
{
    const GestionService service = _service;
    const QPointer<PagedList> list = _list;
    std::function<QCoro::Task<void>()> reload = [list] { return paymentsReload(list); };
    FocusRoute::Builder builder = [service, reload](FocusRoute*) -> QWidget* {
        auto* form = new PaymentForm(service, reload);
        auto* dialog = new FocusDialog(QStringLiteral("Enregistrer un paiement"), form);
        dialog->setObjectName(QStringLiteral("payment-form-dialog"));
        return dialog;
    };
    const std::optional<Json> created = co_await guarded(this, showFocusDialog<Json>(this, std::move(builder)));
    if (!created)
        co_return;
    _reload();
    // Without an id there is no payment to open: the list shows it.
    const Json& id = json::at(*created, "id");
    const QString paymentId = id.is_null() ? QString() : json::textOf(id);
    if (paymentId.isEmpty())
        co_return;
    co_await _open(paymentId);
}

// Waits until the detail page is closed, then reloads the list whatever happened there, since an
// allocation changes the amount left on the row.
QCoro::Task<void> PaymentsPage::_open(QString paymentId)
{
    QWidget* page = new PaymentDetailPage(paymentId, _service);
    co_await guarded(this, pushPageForResult(this, page));
    _reload();
}

// ---- the new payment form

PaymentForm::PaymentForm(GestionService service, std::function<QCoro::Task<void>()> reload, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _reloadList(std::move(reload)), _date(Clock::now().date())
{
    setObjectName(QStringLiteral("payment-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    const auto field = [this](const char* key) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(key));
        return edit;
    };
    _amount = field("payment-amount");
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _amountField = tiskrelInputDecoration(_amount, {.label = QStringLiteral("Montant (€)")});
    column->addWidget(_amountField);
    _payer = field("payment-payer");
    _payerField = tiskrelInputDecoration(_payer, {.label = QStringLiteral("Payeur")});
    column->addWidget(_payerField);
    _method = field("payment-method");
    // Only a starting value: the user may replace it, and body() leaves the method out when the
    // field is emptied.
    _method->setText(QStringLiteral("Virement"));
    column->addWidget(tiskrelInputDecoration(_method, {.label = QStringLiteral("Moyen de paiement")}));
    _reference = field("payment-reference");
    column->addWidget(tiskrelInputDecoration(_reference, {.label = QStringLiteral("Référence / communication")}));

    _dateLine = new QPushButton(this);
    _dateLine->setObjectName(QStringLiteral("payment-date"));
    TiskrelTheme::setVariant(_dateLine, QStringLiteral("text"));
    tiskrelSetButtonIcon(_dateLine, QStringLiteral("calendar_today"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_dateLine, &QPushButton::clicked, this, [this] { launch(this, _pickDate()); });
    column->addWidget(_dateLine, 0, Qt::AlignLeft);

    _failureLabel = new QLabel(this);
    _failureLabel->setObjectName(QStringLiteral("payment-failure"));
    _failureLabel->setTextFormat(Qt::PlainText);
    _failureLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_failureLabel, QStringLiteral("error"));
    column->addWidget(_failureLabel);

    _save = new QPushButton(this);
    _save->setObjectName(QStringLiteral("payment-save"));
    TiskrelTheme::setVariant(_save, QStringLiteral("filled"));
    connect(_save, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
    column->addWidget(_save);
    // Fills in the texts that depend on state, namely the date, the failure and the save button,
    // which have been created empty above.
    _redraw();
}

// Builds the request from the fields as they stand. It does not validate: _submit checks the
// amount and the payer first.
Json PaymentForm::body() const
{
    Json body = Json::object();
    // The typed euros become cents: "12" gives 1200. The 0 applies to a text that cannot be read,
    // which _submit has already turned away.
    body["amount_minor"] = paymentAmountReading(_amount->text()).scaled(2).value_or(0);
    body["payment_date"] = json::str(isoDay(_date));
    body["payer_name"] = json::str(_payer->text().trimmed());
    // Blank optional fields are omitted from the request, not sent as empty texts.
    if (const QString reference = _reference->text().trimmed(); !reference.isEmpty())
        body["bank_reference"] = json::str(reference);
    if (const QString method = _method->text().trimmed(); !method.isEmpty())
        body["method"] = json::str(method);
    // The form has no field for these two: what it records is a confirmed payment received.
    body["status"] = "confirmed";
    body["direction"] = "incoming";
    return body;
}

// Single place where state reaches the widgets. The constructor, the date choice and the save
// callbacks go through it, so code that changes _date or _failure has to call it afterwards.
void PaymentForm::_redraw()
{
    _dateLine->setText(QStringLiteral("Date : ") + frenchDateOfIso(isoDay(_date)));
    _failureLabel->setText(_failure);
    _failureLabel->setVisible(!_failure.isEmpty());
    const bool saving = isSaving();
    _save->setText(saving ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
    _save->setEnabled(!saving);
}

QCoro::Task<void> PaymentForm::_pickDate()
{
    // The picker goes from 1 January 2020 to the day it will be 24 hours from now, so a payment
    // can be dated tomorrow but no later.
    const QDate last = Clock::now().addSecs(24 * 3600).date();
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, _date, QDate(2020, 1, 1), last));
    if (!picked)
        co_return;
    _date = *picked;
    _redraw();
}

QCoro::Task<void> PaymentForm::_submit()
{
    const typed::Reading amount = paymentAmountReading(_amount->text());
    // The amount must read correctly and also convert to whole cents, because a number that reads
    // well may still be too large for the integer that is sent.
    const bool amountOk = amount.ok() && amount.scaled(2);
    const bool payerOk = !_payer->text().trimmed().isEmpty();
    // Both messages are set before the return, so two wrong fields are reported together. An empty
    // text clears the message of an earlier attempt.
    _amountField->setErrorText(amountOk ? QString() : amount.refusal());
    _payerField->setErrorText(payerOk ? QString() : QStringLiteral("Indique le payeur"));
    if (!amountOk || !payerOk)
        co_return;
    const GestionService service = _service;
    // The request is fixed before the write starts; typing while it runs does not change what is
    // sent.
    const Json sent = body();
    WriteStep<QCoro::Task<Json>()> write = [service, sent](WriteHandle handle) { return paymentsCreate(handle, service, sent); };
    // While the write runs, busy redraws the button. A refusal is kept in _failure and shown
    // inside the form, where the entries remain for correction. The unknown case runs the list
    // reload received from PaymentsPage.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure = [this](QString text) {
                              _failure = std::move(text);
                              _redraw();
                          },
                          .unknown = AfterUnknown::reload(_reloadList)};
    // On success the dialog closes with the server's answer, which is the value _create waits for.
    co_await dialogWriteThenClose<Json>(this, std::move(write), std::move(steps));
}

// ---- the payment detail

PaymentDetailPage::PaymentDetailPage(QString paymentId, std::optional<GestionService> service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Paiement"), nullptr, parent), _paymentId(std::move(paymentId)),
      _service(service ? *service : GestionService())
{
    setObjectName(QStringLiteral("payment-detail-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("payments"));
    // The pane receives _reload as its callback, so loading again follows the same path as the
    // first load.
    _pane = new LoadPane(paymentsProgress("payment-loading"), [this] { _reload(); });
    _pane->setErrorKey(QStringLiteral("payment-error"));
    setBody(_pane);
    _reload();
}

bool PaymentDetailPage::isLoading() const { return _pane->isLoading(); }

void PaymentDetailPage::_reload() { launch(this, _load()); }

// Serves the first display, the refresh after an allocation and the reload the sheet asks for
// after an unknown outcome. The service is copied first, so the request does not rest on the
// member during the wait.
QCoro::Task<void> PaymentDetailPage::_load()
{
    const GestionService service = _service;
    const std::optional<Json> answer = co_await _pane->load(readablePayment(service.getPayment(_paymentId)));
    // Without an answer the content is not rebuilt and _payment keeps its former value.
    if (!answer)
        co_return;
    // An answer that is not an object is replaced by an empty one, so the lookups in _showPayment
    // find absent keys and fall back to zeros and dashes.
    _payment = answer->is_object() ? *answer : Json::object();
    _showPayment();
}

// Rebuilds the whole content from _payment, which must be set: _load does so just before the call.
// Nothing is updated in place, so a new element only has to be added here to follow later reloads.
void PaymentDetailPage::_showPayment()
{
    const Json& payment = *_payment;
    const QString currency = paymentCurrency(payment);
    const qint64 amount = paymentMinor(payment, "amount_minor");
    const qint64 allocated = paymentMinor(payment, "allocated_minor");
    // Checked as the payment came.
    const qint64 remaining = paymentRemaining(payment).value_or(0);
    const auto orDash = [&payment](const char* key) { return json::text(payment, key, QStringLiteral("—")); };
    const QString methodText = paymentMethodLabel(json::at(payment, "method"));

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(14);

    auto* first = new QWidget;
    auto* lines = new QVBoxLayout(first);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    auto* header = new QHBoxLayout;
    QLabel* total = paymentsText(figures::amount(amount, currency), first, QFont::Black, TiskrelTextStyle::headlineSmall);
    total->setObjectName(QStringLiteral("payment-amount"));
    header->addWidget(total, 1);
    auto* chip = new GestionStatusChip(json::text(payment, "status"), std::nullopt, first);
    chip->setObjectName(QStringLiteral("payment-status"));
    header->addWidget(chip, 0, Qt::AlignVCenter);
    lines->addLayout(header);
    lines->addWidget(gestionDivider(first));
    // Label, value and emphasis of each row, in display order; the emphasis goes to the amount
    // still to allocate.
    const QList<std::tuple<QString, QString, bool>> rows = {
        {QStringLiteral("Payeur"), orDash("payer_name"), false},
        {QStringLiteral("Date"), frenchDateOfIso(json::at(payment, "payment_date")), false},
        {QStringLiteral("Moyen"), methodText.isEmpty() ? QStringLiteral("—") : methodText, false},
        {QStringLiteral("Référence"), orDash("bank_reference"), false},
        {QStringLiteral("Sens"), json::text(payment, "direction") == QStringLiteral("outgoing") ? QStringLiteral("Sortant") : QStringLiteral("Entrant"), false},
        {QStringLiteral("Affecté"), figures::amount(allocated, currency), false},
        {QStringLiteral("Reste à affecter"), figures::amount(remaining, currency), true},
    };
    for (const auto& [label, value, emphasis] : rows)
        lines->addWidget(new GestionInfoRow(label, value, emphasis, first));
    // Offered only while something is left: 10000 received with 10000 allocated shows no button,
    // and neither does an excess allocation. The click carries the remaining amount as displayed,
    // which the sheet then uses as its limit.
    if (remaining > 0) {
        auto* allocate = new QPushButton(QStringLiteral("Affecter à une facture"), first);
        allocate->setObjectName(QStringLiteral("payment-allocate"));
        TiskrelTheme::setVariant(allocate, QStringLiteral("filled"));
        tiskrelSetButtonIcon(allocate, QStringLiteral("link"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        connect(allocate, &QPushButton::clicked, this, [this, remaining, currency] { launch(this, _allocate(remaining, currency)); });
        lines->addWidget(allocate, 0, Qt::AlignLeft);
    }
    auto* firstCard = new TiskrelSurfacePanel(first);
    firstCard->setObjectName(QStringLiteral("payment-card"));
    column->addWidget(firstCard);

    const QList<Json> allocations = doc::objectsOf(json::at(payment, "allocations"));
    // A payment without allocations gets no second card, not an empty one.
    if (!allocations.isEmpty()) {
        auto* second = new QWidget;
        auto* list = new QVBoxLayout(second);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(8);
        list->addWidget(paymentsText(QStringLiteral("Affectations"), second, QFont::Bold, TiskrelTextStyle::titleMedium));
        for (const Json& allocation : allocations) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            line->addWidget(new TiskrelIconLabel(QStringLiteral("receipt_long"), 20, [](const TiskrelColors& c) { return c.primary; }, second));
            const Json& document = json::at(allocation, "document");
            QLabel* name = paymentsText(json::text(document, "document_number", QStringLiteral("Facture")), second);
            name->setObjectName(QStringLiteral("payment-allocation-document"));
            line->addWidget(name, 1);
            // An allocation is written in the currency of its payment, the one used for the totals
            // above.
            QLabel* figure = paymentsText(figures::amount(paymentMinor(allocation, "amount_minor"), currency), second, QFont::Bold);
            figure->setObjectName(QStringLiteral("payment-allocation-amount"));
            line->addWidget(figure);
            list->addLayout(line);
        }
        auto* secondCard = new TiskrelSurfacePanel(second);
        secondCard->setObjectName(QStringLiteral("payment-allocations"));
        column->addWidget(secondCard);
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("payment-content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner));
    _pane->showContent(scroll);
}

// Opens the sheet and waits for its result. The sheet also receives a way to reload this page,
// needed when the outcome of a write is unknown and the dialog therefore has no success to report.
QCoro::Task<void> PaymentDetailPage::_allocate(qint64 remainingMinor, QString currency)
{
    const GestionService service = _service;
    const QString paymentId = _paymentId;
    std::function<QCoro::Task<void>()> reload = [this] { return _load(); };
    FocusRoute::Builder builder = [service, paymentId, remainingMinor, currency, reload](FocusRoute*) -> QWidget* {
        auto* sheet = new PaymentAllocationSheet(service, paymentId, remainingMinor, currency, reload);
        auto* dialog = new FocusDialog(sheet->title(), sheet);
        dialog->setObjectName(QStringLiteral("payment-allocation-dialog"));
        return dialog;
    };
    const std::optional<bool> allocated = co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    // A dialog closed without an allocation gives no value, which counts as false and saves a
    // request.
    if (allocated.value_or(false))
        _reload();
}

// ---- the allocation sheet

PaymentAllocationSheet::PaymentAllocationSheet(GestionService service, QString paymentId, qint64 remainingMinor, QString currency,
                                               std::function<QCoro::Task<void>()> reload, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _reloadPayment(std::move(reload)), _paymentId(std::move(paymentId)),
      _remainingMinor(remainingMinor),
      _currency(std::move(currency))
{
    setObjectName(QStringLiteral("payment-allocation-sheet"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("allocation-search"));
    _field->setPlaceholderText(QStringLiteral("Numéro de facture"));
    QAction* lens = _field->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_field, [field = _field, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    _column->addWidget(_field);
    _debounce = new QTimer(this);
    _debounce->setSingleShot(true);
    connect(_debounce, &QTimer::timeout, this, &PaymentAllocationSheet::_search);
    // Each change restarts the single-shot timer, so a burst of typing leads to one search, after
    // the last change has been followed by a full pause.
    connect(_field, &QLineEdit::textChanged, this, [this] { _debounce->start(kInvoiceSearchDebounce.ms()); });
    _redraw();
    // The empty query fills the list at once, so the user can pick an invoice without typing a
    // number.
    launch(this, _loadInvoices(QString()));
}

QString PaymentAllocationSheet::title() const { return QStringLiteral("Affecter ") + figures::amount(_remainingMinor, _currency); }

QSize PaymentAllocationSheet::sizeHint() const
{
    // Three quarters of the window's height (the dialog keeps it within its own bound).
    const QWidget* top = window();
    // In a window 800 high the sheet asks for 600. Without an enclosing window it would be
    // measuring itself, so 480 is used instead; the result does not go below 240.
    const int height = top && top != this ? top->height() * 3 / 4 : 480;
    return {QWidget::sizeHint().width(), std::max(240, height)};
}

bool PaymentAllocationSheet::isSearchPending() const { return _debounce->isActive(); }

// Reads the field when the timer fires, so the search uses the latest text.
void PaymentAllocationSheet::_search() { launch(this, _loadInvoices(_field->text())); }

// Loads the invoices for a query and shows the waiting bar, the result or the failure. Several
// loads may overlap, as the timer can fire again before an answer arrives; the request number
// decides which of them may touch the display.
QCoro::Task<void> PaymentAllocationSheet::_loadInvoices(QString query)
{
    const int number = ++_requestCounter;
    _loading = true;
    _failure.reset();
    _redraw();
    const GestionService service = _service;
    QList<Json> invoices;
    std::optional<QString> failure;
    try {
        invoices = co_await guarded(this, service.openInvoices(query));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Held in a local until the number has been checked, so that a late failure of an older
        // search does not replace the newer result.
        failure = settingsError(error);
    }
    // If the search for "12" (request 1) answers after "123" (request 2) has started, 1 differs
    // from 2 and the answer is dropped. _loading stays as it is, because it now belongs to the
    // newer request.
    if (number != _requestCounter)
        co_return;
    _loading = false;
    _failure = failure;
    // After a failure the former invoices are kept in memory, but _redraw shows the message in
    // their place.
    if (!failure)
        _invoices = invoices;
    _redraw();
}

// The invoice is taken by value: the redraws made during the write replace the rows, including the
// one whose click handler holds it.
QCoro::Task<void> PaymentAllocationSheet::_allocate(Json invoice)
{
    const qint64 balance = paymentMinor(invoice, "balance_minor");
    // Allocates as much as both sides allow. With 7500 left on the payment, an invoice owing 5000
    // receives 5000, and one owing 9000 receives 7500 and stays partly unpaid.
    const qint64 amount = std::min(balance, _remainingMinor);
    const GestionService service = _service;
    const QString paymentId = _paymentId;
    const QString invoiceId = json::textOf(json::at(invoice, "id"));
    WriteStep<QCoro::Task<void>()> write = [service, paymentId, invoiceId, amount](WriteHandle handle) {
        return paymentsAllocate(handle, service, paymentId, invoiceId, amount);
    };
    // The redraw on busy rebuilds the rows with isBusy() taken into account, so they are disabled
    // while the allocation is being written.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .unknown = AfterUnknown::reload([this] { return _reloadAfterUnknown(); })};
    // Closes the dialog with true on success, the value on which PaymentDetailPage reloads.
    co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
}

// Runs when it is not known whether the allocation was recorded. The payment behind the dialog is
// refreshed first, then the invoices for the current search, whose balances show whether the
// amount was taken.
QCoro::Task<void> PaymentAllocationSheet::_reloadAfterUnknown()
{
    // A local copy keeps the callback alive through the wait, independently of the member.
    const std::function<QCoro::Task<void>()> reloadPayment = _reloadPayment;
    if (reloadPayment)
        co_await reloadPayment();
    co_await guarded(this, _loadInvoices(_field->text()));
}

// Replaces the area under the search field according to the state: waiting first, then failure or
// empty result, then the invoices. The search field itself is not rebuilt, so it keeps its text
// and focus.
void PaymentAllocationSheet::_redraw()
{
    if (_listArea) {
        _column->removeWidget(_listArea);
        _listArea->hide();
        // Deferred because a redraw can start from the click of a row inside this very area, and
        // deleting the sender during its own signal would crash. It is hidden at once since the
        // deletion waits for the event loop.
        _listArea->deleteLater();
    }
    if (_loading) {
        _listArea = paymentsProgress("allocation-loading");
    } else if (_failure || _invoices.isEmpty()) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        // A failure and an empty result share the same label, the failure having priority.
        QLabel* message = paymentsText(_failure ? *_failure : QStringLiteral("Aucune facture avec un solde dû."), holder);
        message->setObjectName(QStringLiteral("allocation-message"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        layout->addStretch(1);
        layout->addWidget(message);
        layout->addStretch(1);
        _listArea = holder;
    } else {
        auto* inner = new QWidget;
        auto* lines = new QVBoxLayout(inner);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        for (const Json& invoice : _invoices) {
            auto* line = new QPushButton(inner);
            line->setObjectName(QStringLiteral("allocation-invoice"));
            line->setFlat(true);
            // Read when the row is built, so a change of the busy state needs a new _redraw to
            // show.
            line->setEnabled(!isBusy());
            line->setCursor(Qt::PointingHandCursor);
            line->setStyleSheet(QStringLiteral("QPushButton#allocation-invoice { text-align: left; padding: 0; border: none; }"));
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(8, 8, 8, 8);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(paymentsText(json::text(invoice, "document_number", QStringLiteral("Facture")), line, QFont::DemiBold));
            const QString client = json::text(json::at(invoice, "client_snapshot"), "display_name");
            QLabel* subtitle = paymentsText(client + QStringLiteral(" · ") + frenchDateOfIso(json::at(invoice, "document_date")), line);
            TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
            texts->addWidget(subtitle);
            row->addLayout(texts, 1);
            row->addWidget(paymentsText(QStringLiteral("Solde ") + figures::amount(json::at(invoice, "balance_minor")), line, QFont::Bold));
            for (QLabel* label : line->findChildren<QLabel*>())
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
            // As in the payment list, the button does not take its height from the inner layout,
            // so it is set once the texts are in place.
            line->setMinimumHeight(row->sizeHint().height());
            connect(line, &QPushButton::clicked, this, [this, invoice] { launch(this, _allocate(invoice)); });
            lines->addWidget(line);
        }
        lines->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(inner);
        _listArea = scroll;
    }
    _column->addWidget(_listArea, 1);
    _listArea->show();
}
