/*
 * Draws the checkout step and returns its result to the caller that opened it. The screen holds
 * almost no state of its own: a CheckoutFlow owns the quote, client, loyalty record, tax rules and
 * invoice choice, and its changed() signal makes _rebuild() draw the whole content again. Presses
 * go the other way, into the flow, either directly or after a client sheet has closed. The bottom
 * bar with the error and the payment button stays in place and is only updated. openCheckoutStep()
 * pushes the screen on the router and waits for the CheckoutStep that _continue() pops.
 */
#include "caisse/features/sales/presentation/checkout/checkout_screen.h"

#include "caisse/core/caisse_router.h"
#include "caisse/core/providers.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Indexed by step number minus one, so it must keep as many entries as the SaleSteps loop has
// steps.
const QStringList kSaleStepNames = {QStringLiteral("Panier"), QStringLiteral("Client"), QStringLiteral("Paiement"),
                                    QStringLiteral("Ticket")};

QLabel* checkoutLabel(const QString& text, const QString& style = {})
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// The card's layout comes back through inner, which is pointed at the new card on each call. The
// heading is left out when the title is empty.
QFrame* checkoutCard(const QString& icon, const QString& title, const QString& hint, QVBoxLayout*& inner)
{
    auto* card = new QFrame;
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(10);
    if (!title.isEmpty())
        inner->addWidget(new CaisseSectionHeading(icon, title, hint));
    return card;
}

QLabel* checkoutErrorLabel(const QString& text)
{
    QLabel* label = checkoutLabel(text);
    TiskrelTheme::setTextRole(label, QStringLiteral("error"));
    return label;
}

QScrollArea* checkoutColumn(std::initializer_list<QWidget*> cards)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("checkout-column"));
    // Lets the host follow the width of the viewport, so the word-wrapped labels reflow instead of
    // keeping their first width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* card : cards)
        layout->addWidget(card);
    // Takes up the spare height, so that short cards stay at the top at their natural size.
    layout->addStretch();
    scroll->setWidget(host);
    return scroll;
}

} // namespace

// Steps count from 1. With current at 2, step 1 shows a tick, step 2 is filled, steps 3 and 4 show
// their plain number, and only the line leading to step 2 takes the accent colour.
SaleSteps::SaleSteps(int current, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sale-steps"));
    auto* row = new QHBoxLayout(this);
    const QColor accent = CaissePalette::checkout(this);
    for (int n = 1; n <= 4; ++n) {
        if (n > 1) {
            auto* line = new QFrame;
            line->setFixedHeight(2);
            line->setStyleSheet(n <= current ? QStringLiteral("background: %1;").arg(accent.name())
                                             : QStringLiteral("background: palette(mid);"));
            row->addWidget(line, 1);
        }
        auto* step = new QWidget;
        auto* column = new QVBoxLayout(step);
        column->setContentsMargins(0, 0, 0, 0);
        auto* circle = new QLabel(n < current ? QStringLiteral("✓") : QString::number(n));
        // The radius of 14 in the style sheets below is half of this size; change both together or
        // the badge is no longer round.
        circle->setFixedSize(28, 28);
        circle->setAlignment(Qt::AlignCenter);
        circle->setStyleSheet(n == current ? QStringLiteral("border-radius: 14px; background: %1; color: white; "
                                                            "font-weight: 700;")
                                                 .arg(accent.name())
                                           : QStringLiteral("border-radius: 14px; border: 1.5px solid palette(mid);"));
        column->addWidget(circle, 0, Qt::AlignHCenter);
        auto* name = checkoutLabel(kSaleStepNames[n - 1], n == current ? QStringLiteral("font-size: 11pt; font-weight: 800;")
                                                                        : QStringLiteral("font-size: 11pt;"));
        column->addWidget(name, 0, Qt::AlignHCenter);
        // Says in words what the tick and the fill show, for example "Étape 2 sur 4 : Client (en
        // cours)". Steps still to come get no suffix.
        step->setAccessibleName(QStringLiteral("Étape %1 sur 4 : %2%3")
                                    .arg(n)
                                    .arg(kSaleStepNames[n - 1])
                                    .arg(n == current ? QStringLiteral(" (en cours)")
                                         : n < current ? QStringLiteral(" (terminée)")
                                                       : QString()));
        row->addWidget(step);
    }
}

// A snapshot of the quote: the table has no way to update, so a new pricing needs a new table,
// which _rebuild() creates.
QuoteSummaryTable::QuoteSummaryTable(const PosQuote& quote, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const QuoteSummaryRow& row : quoteSummaryRows(quote)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        // Emphasis is tested before muted, here and for the amount, so a row with both flags would
        // be drawn as the emphasised total.
        const QString labelStyle = row.emphasis ? QStringLiteral("font-size: 16px; font-weight: 800;")
                                   : row.muted  ? QStringLiteral("font-size: 13px; color: palette(placeholder-text);")
                                                : QStringLiteral("font-size: 14px; font-weight: 500;");
        const QString amountStyle = row.emphasis ? QStringLiteral("font-size: 20px; font-weight: 800;")
                                    : row.muted  ? QStringLiteral("font-size: 13px; color: palette(placeholder-text);")
                                                 : QStringLiteral("font-size: 14px; font-weight: 600;");
        // The stretch gives the spare width to the label, which pushes the amounts to the right
        // edge.
        line->addWidget(checkoutLabel(row.label, labelStyle), 1);
        line->addWidget(checkoutLabel(formatMinor(row.amountMinor), amountStyle));
        column->addLayout(line);
    }
}

// The flow is a child of the screen and is destroyed with it. The api and the router are kept as
// references and must outlive the screen.
CheckoutScreen::CheckoutScreen(CaisseApi& api, CaisseRouter& router, std::optional<Json> client, Json lines,
                               bool loyaltyEnabled, PosQuote quote, QWidget* parent)
    : QWidget(parent),
      _api(api),
      _router(router),
      _flow(new CheckoutFlow(api, std::move(client), std::move(lines), loyaltyEnabled, std::move(quote), this))
{
    setObjectName(QStringLiteral("checkout-screen"));
    auto* body = new QWidget;
    // Holds the redrawn content. It has to exist before the first _rebuild(), as do _error and
    // _pay, because that method uses all three without testing them.
    _outer = new QVBoxLayout(body);
    // The bar lies outside _outer, so the error and the payment button survive each redraw and
    // keep their connections.
    auto* bar = new QWidget;
    auto* barLayout = new QVBoxLayout(bar);
    _error = checkoutErrorLabel({});
    _error->setObjectName(QStringLiteral("checkout-error"));
    _error->setAccessibleDescription(QStringLiteral("live"));
    barLayout->addWidget(_error);
    _pay = new QPushButton;
    _pay->setObjectName(QStringLiteral("checkout-pay"));
    _pay->setStyleSheet(QStringLiteral("background: %1; color: %2; font-weight: 700; min-height: 48px;")
                            .arg(CaissePalette::checkout(this).name(),
                                 TiskrelTheme::isDark() ? QStringLiteral("#063B32") : QStringLiteral("white")));
    connect(_pay, &QPushButton::clicked, this, &CheckoutScreen::_continue);
    barLayout->addWidget(_pay);

    auto* scaffold = new TiskrelScreenScaffold(QStringLiteral("Client et facturation"), body, this);
    scaffold->setEyebrow(QStringLiteral("Caisse"));
    scaffold->setIcon(QStringLiteral("person"));
    // The one back arrow, through the busy guard: the header's own arrow
    // gives way to a bare leading place.
    scaffold->setActions({TiskrelHeaderAction{.key = QStringLiteral("checkout-back"),
                                              .icon = QStringLiteral("arrow_back"),
                                              .label = {},
                                              .tooltip = QStringLiteral("Retour au panier"),
                                              .onPressed = [this] { _back(); }}});
    auto* place = new QWidget;
    place->setFixedSize(0, 0);
    scaffold->setLeading(place);
    scaffold->setBottomBar(bar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    // Connected before start(), so that no change made while the flow opens is missed. The direct
    // _rebuild() shows the quote received from the caller before any answer from the server.
    connect(_flow, &CheckoutFlow::changed, this, &CheckoutScreen::_rebuild);
    _rebuild();
    _flow->start();
}

void CheckoutScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The margin is settled first because the wide test subtracts it twice: a width of 998 leaves
    // 998 - 48 = 950 and is wide, 997 leaves 949 and is not.
    const int margin = event->size().width() >= 600 ? 24 : 16;
    _outer->setContentsMargins(margin, margin, margin, margin);
    const bool wide = event->size().width() - 2 * margin >= 950;
    // Redraws only when the threshold is crossed; other size changes are left to the layouts.
    if (wide != _wide) {
        _wide = wide;
        _rebuild();
    }
}

// Builds everything under _outer again from the flow's current state. Widgets inside the content
// last until the next change only, so anything that must persist belongs in the flow, and no
// pointer to them should be kept in a member.
void CheckoutScreen::_rebuild()
{
    const CheckoutFlow& flow = *_flow;
    // Kept in step with the condition _back() tests, so both refuse during the same periods.
    setProperty("caisseBackRefused", flow.busy());
    if (_content)
        _content->deleteLater();
    _content = new QWidget;
    auto* content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(new SaleSteps(2));

    // Shared by all the cards below: each checkoutCard() call points it at the new card. A widget
    // must be added before the next card is created, or it lands in the wrong one.
    QVBoxLayout* inner = nullptr;
    QFrame* receipt = checkoutCard(QStringLiteral("receipt_long"), QStringLiteral("Ticket en cours"),
                                   QStringLiteral("Montants calculés par Gestion, promotions comprises."), inner);
    receipt->setObjectName(QStringLiteral("checkout-receipt"));
    inner->addWidget(new QuoteSummaryTable(flow.quote()));

    QFrame* clientCard = checkoutCard(QStringLiteral("person"), QStringLiteral("Client"),
                                      QStringLiteral("Vente au comptoir anonyme si aucun client n’est choisi."), inner);
    clientCard->setObjectName(QStringLiteral("checkout-client"));
    if (!flow.client()) {
        auto* pick = new QPushButton(QStringLiteral("Rechercher ou créer un client"));
        pick->setEnabled(!flow.busy());
        connect(pick, &QPushButton::clicked, this, [this] { launch(this, _pickClient()); });
        inner->addWidget(pick);
    } else {
        const Json& client = *flow.client();
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        // The key is tested before it is read because operator[] on a const object requires it to
        // exist. An absent, non-text or empty name falls back to "Client".
        QString name = client.contains("display_name") && client["display_name"].is_string()
                           ? QString::fromStdString(client["display_name"].get<std::string>())
                           : QString();
        texts->addWidget(checkoutLabel(name.isEmpty() ? QStringLiteral("Client") : name,
                                       QStringLiteral("font-weight: 700;")));
        if (const QString subtitle = clientSubtitle(client); !subtitle.isEmpty())
            texts->addWidget(checkoutLabel(subtitle, QStringLiteral("font-size: 13px;")));
        row->addLayout(texts, 1);
        auto* remove = new QPushButton(QStringLiteral("✕"));
        remove->setObjectName(QStringLiteral("checkout-remove-client"));
        remove->setToolTip(QStringLiteral("Retirer le client : vente au comptoir anonyme"));
        // Not disabled while busy, unlike the button for changing client: the flow accepts a
        // removal during a pricing and prices again after it.
        connect(remove, &QPushButton::clicked, _flow, &CheckoutFlow::removeClient);
        row->addWidget(remove);
        inner->addLayout(row);
        // Until the flow has a loyalty record, neither the points nor the enrolment button is
        // drawn.
        if (flow.loyalty()) {
            const Json& loyalty = *flow.loyalty();
            // An absent "enrolled" field reads as false, so the enrolment is offered.
            if (loyalty.value("enrolled", false) == true) {
                inner->addWidget(checkoutLabel(QStringLiteral("Fidélité"), QStringLiteral("font-weight: 700;")));
                inner->addWidget(checkoutLabel(loyaltySubtitle(loyalty)));
            } else {
                auto* enrol = new QPushButton(enrolButtonLabel(loyalty));
                // The enrolment is the press's: the button drawn again while
                // it runs comes busy, and an unknown outcome reads the
                // loyalty record again before it is offered.
                CheckoutFlow* running = _flow;
                onPressRun(enrol, this, [running](WriteHandle write) { return running->enroll(write); },
                           {.unknown = AfterUnknown::reload([running] { return running->readLoyalty(); }), .key = QStringLiteral("checkout-enroll")});
                setPressEnabled(enrol, !flow.busy());
                inner->addWidget(enrol);
            }
        }
        auto* change = new QPushButton(QStringLiteral("Changer de client"));
        change->setObjectName(QStringLiteral("checkout-change-client"));
        change->setEnabled(!flow.busy());
        connect(change, &QPushButton::clicked, this, [this] { launch(this, _pickClient()); });
        inner->addWidget(change);
    }

    QFrame* vatCard = checkoutCard(QStringLiteral("percent"), QStringLiteral("Régime de TVA"),
                                   QStringLiteral("Remplace le taux auto-détecté sur toutes les lignes de la vente."), inner);
    auto* rules = new QComboBox;
    rules->setObjectName(QStringLiteral("checkout-tax-rule"));
    // Added without item data, which is how the handler below recognises the automatic choice.
    rules->addItem(QStringLiteral("Automatique (selon le produit)"));
    for (const Json& rule : flow.taxRules()) {
        const QString uuid = QString::fromStdString(rule["uuid"].get<std::string>());
        rules->addItem(taxRuleEntryText(rule), uuid);
        // The item just added is the last one, hence count() - 1. When the flow has no selected
        // rule nothing matches and the box stays on the automatic entry at index 0.
        if (flow.selectedTaxRule() == uuid)
            rules->setCurrentIndex(rules->count() - 1);
    }
    rules->setEnabled(!flow.busy());
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so restoring
    // the selection during a redraw does not start another pricing.
    connect(rules, &QComboBox::activated, this, [this, rules](int index) {
        const QVariant uuid = rules->itemData(index);
        // The entry without data gives an invalid variant and so no rule, which the flow prices as
        // automatic; the others give their uuid.
        const std::optional<QString> rule = uuid.isValid() ? std::optional<QString>(uuid.toString()) : std::nullopt;
        CheckoutFlow* running = _flow;
        runPress(rules, this, [running, rule](WriteHandle write) { return running->chooseTaxRule(write, rule); },
                 {.unknown = AfterUnknown::nothingToRead("a quote records nothing: the step prices again at its next change")});
    });
    inner->addWidget(rules);

    QFrame* invoiceCard = checkoutCard(
        QStringLiteral("description"), QStringLiteral("Facture"),
        QStringLiteral("Une facture est nominative : elle exige un client et ses coordonnées complètes."), inner);
    invoiceCard->setObjectName(QStringLiteral("checkout-invoice"));
    auto* choice = new QHBoxLayout;
    auto* no = new QPushButton(QStringLiteral("Non, ticket"));
    no->setObjectName(QStringLiteral("checkout-invoice-no"));
    auto* yes = new QPushButton(QStringLiteral("Oui, facture"));
    yes->setObjectName(QStringLiteral("checkout-invoice-yes"));
    // No button group links the two: which one is checked and filled is set from the flow's choice
    // each time they are drawn.
    for (QPushButton* segment : {no, yes}) {
        segment->setCheckable(true);
        choice->addWidget(segment);
    }
    (flow.invoiceRequested() ? yes : no)->setChecked(true);
    TiskrelTheme::setVariant(flow.invoiceRequested() ? yes : no, QStringLiteral("filled"));
    connect(no, &QPushButton::clicked, _flow, [this] { _flow->setInvoiceRequested(false); });
    connect(yes, &QPushButton::clicked, _flow, [this] { _flow->setInvoiceRequested(true); });
    inner->addLayout(choice);
    if (flow.invoiceRequested()) {
        // Computed again on each redraw, so picking or completing a client updates these messages
        // without further wiring.
        const InvoiceCheck check = checkInvoiceDetails(flow.client());
        if (check.missing.isEmpty()) {
            inner->addWidget(checkoutLabel(QStringLiteral("✓ Coordonnées complètes"), QStringLiteral("color: palette(highlight);")));
        } else {
            inner->addWidget(checkoutErrorLabel(QStringLiteral("Coordonnées incomplètes : il manque ") +
                                                check.missing.join(QStringLiteral(", ")) + QLatin1Char('.')));
            auto* fix = new QPushButton(flow.client() ? QStringLiteral("Compléter la fiche de ce client")
                                                      : QStringLiteral("Choisir un client"));
            fix->setObjectName(QStringLiteral("checkout-invoice-fix"));
            fix->setEnabled(!flow.busy());
            // Copied when the button is drawn, so the press does what its label announced:
            // complete the current record, or pick a client when there is none.
            const bool hasClient = flow.client().has_value();
            connect(fix, &QPushButton::clicked, this, [this, hasClient] {
                launch(this, hasClient ? _completeClient() : _pickClient());
            });
            inner->addWidget(fix);
        }
        // Independent of the missing fields: a complete client without an e-mail address shows
        // both the tick and this recommendation.
        if (!check.warnings.isEmpty())
            inner->addWidget(checkoutLabel(QStringLiteral("Recommandé pour envoyer la facture : il manque ") +
                                               check.warnings.join(QStringLiteral(", ")) + QLatin1Char('.'),
                                           QStringLiteral("color: palette(placeholder-text);")));
    }

    if (_wide) {
        auto* columns = new QHBoxLayout;
        // The stretches 4 and 6 share the width as 40 % for the receipt and 60 % for the choices.
        // Each column scrolls on its own.
        columns->addWidget(checkoutColumn({receipt}), 4);
        columns->addWidget(checkoutColumn({clientCard, vatCard, invoiceCard}), 6);
        content->addLayout(columns, 1);
    } else {
        content->addWidget(checkoutColumn({receipt, clientCard, vatCard, invoiceCard}), 1);
    }
    _outer->addWidget(_content, 1);

    // An error that the flow has cleared also disappears here, since the text and the visibility
    // are both set on each redraw.
    _error->setText(flow.error().value_or(QString()));
    _error->setVisible(flow.error().has_value());
    _pay->setText(QStringLiteral("Continuer vers le paiement · ") + formatMinor(flow.quote().totals.totalMinor));
    // Disabled during a pricing, when the total in its text may be about to change.
    _pay->setEnabled(!flow.busy());
}

// Closing the picker without a choice leaves the flow as it was. A picked client goes through
// attachClient(), which prices again, since the client is part of the pricing.
QCoro::Task<void> CheckoutScreen::_pickClient()
{
    QCoro::Task<std::optional<Json>> picking = openClientPickerSheet(this, _api);
    auto pickingGuarded = guarded(this, std::move(picking));
    const std::optional<Json> picked = co_await std::move(pickingGuarded);
    if (picked)
        _flow->attachClient(*picked);
}

QCoro::Task<void> CheckoutScreen::_completeClient()
{
    // Needed before the dereference below: the sheet is opened on the client the flow holds now,
    // not on the one present when the button was drawn.
    if (!_flow->client())
        co_return;
    QCoro::Task<std::optional<Json>> completing = openClientFormSheet(this, _api, *_flow->client());
    auto completingGuarded = guarded(this, std::move(completing));
    const std::optional<Json> saved = co_await std::move(completingGuarded);
    // The saved record takes the old one's place without a new pricing, unlike a client picked in
    // _pickClient().
    if (saved)
        _flow->replaceClient(*saved);
}

// Pops without a result, which openCheckoutStep() turns into nullopt. Ignored while the flow is
// busy.
void CheckoutScreen::_back()
{
    if (_flow->busy())
        return;
    _router.pop();
}

// Leaves only with a complete step. When the invoice is blocked, continueStep() returns nothing
// and sets the flow's error, and the screen stays open. The busy test repeats the disabled state
// of the button for calls that arrive by another path.
void CheckoutScreen::_continue()
{
    if (_flow->busy())
        return;
    if (std::optional<CheckoutStep> step = _flow->continueStep())
        _router.pop(*step);
}

// Gives the step once the user continues to payment, or nullopt when the screen closes without
// one. It also gives nullopt, without opening anything, when the context has no CaisseProviders.
// The api is taken by reference and must stay alive until the task ends.
QCoro::Task<std::optional<CheckoutStep>> openCheckoutStep(QWidget* context, CaisseApi& api, std::optional<Json> client,
                                                          Json lines, bool loyaltyEnabled, PosQuote quote)
{
    CaisseProviders* providers = CaisseProviders::of(context);
    if (!providers)
        co_return std::nullopt;
    CaisseRouter& router = providers->router();
    auto* screen = new CheckoutScreen(api, router, std::move(client), std::move(lines), loyaltyEnabled, std::move(quote));
    QCoro::Task<std::any> pushing = router.push(QStringLiteral("/etape-client"), screen);
    const std::any result = co_await std::move(pushing);
    // The pointer form of any_cast returns null for an empty or different value instead of
    // throwing, so going back needs no special case. The type must stay the same as the one popped
    // in _continue().
    if (const CheckoutStep* step = std::any_cast<CheckoutStep>(&result))
        co_return *step;
    co_return std::nullopt;
}
