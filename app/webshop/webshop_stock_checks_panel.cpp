/*
 * Lists the stock checks a shop is waiting for and lets each be confirmed with the quantity really
 * on the shelf. The button of a card starts _confirm, which opens the dialog; the dialog passes
 * the typed text to a send function, and that function reads it as a quantity before it calls the
 * service. Once the dialog has closed with a result, the list is loaded again. The text is checked
 * at sending, not while it is typed, so a refusal shows where the user can correct it.
 */
#include "webshop/webshop_stock_checks_panel.h"

#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "webshop/webshop_loader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gathers the checks into one JSON array because the loader hands its builder a single Json value.
// The service is held by value and so outlives the wait.
QCoro::Task<Json> webshopStockChecksOf(std::shared_ptr<WebshopService> service, WebshopService::Shop shop)
{
    const QList<Json> checks = co_await service->stockChecks(shop);
    Json list = Json::array();
    for (const Json& check : checks)
        list.push_back(check);
    co_return list;
}

QLineEdit* webshopStockField(const QString& found)
{
    auto* field = new QLineEdit(found);
    field->setObjectName(QStringLiteral("webshop-stock-quantity"));
    // Only a hint for on-screen keyboards: other characters can still be typed or pasted, which is
    // why quantityOf reads the text afterwards.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

// Adding the field to the layout makes it a child of the body, so it lives and dies with the
// dialog.
QWidget* webshopStockDialogBody(QLineEdit* field)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(field);
    QLabel* hint = plainLabel(QStringLiteral("Envoyé à la boutique. Laisse vide pour confirmer sans modifier."), body,
                              "webshop-stock-hint");
    hint->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
    column->addWidget(hint);
    return body;
}

// The key matters beyond styling: the dialog's constructor finds its two buttons again by this
// object name, so both places must use the same text.
QPushButton* webshopDialogButton(const QString& text, const char* key, const char* variant)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(key));
    TiskrelTheme::setVariant(button, QLatin1String(variant));
    return button;
}

} // namespace

// Delegates so that the field exists before the base class is built: the base needs it inside the
// body, and the second constructor keeps the same pointer. The quantity found serves here, as the
// field's starting text.
WebshopStockDialog::WebshopStockDialog(FocusRoute* route, const QString& productName, const QString& found, Send send)
    : WebshopStockDialog(route, productName, found, std::move(send), webshopStockField(found))
{
}

WebshopStockDialog::WebshopStockDialog(FocusRoute* route, const QString& productName, const QString& found, Send send, QLineEdit* field)
    : FocusDialog(QStringLiteral("Stock réel de ") + productName, webshopStockDialogBody(field),
                  {webshopDialogButton(QStringLiteral("Annuler"), "webshop-stock-cancel", "text"),
                   webshopDialogButton(QStringLiteral("Valider"), "webshop-stock-confirm", "filled")}),
      _route(route), _field(field)
{
    (void)found;
    setObjectName(QStringLiteral("webshop-stock-dialog"));
    // The click may come after the route is gone; the guarded pointer is then null and the click
    // does nothing.
    QPointer<FocusRoute> guard(route);
    auto* cancel = findChild<QPushButton*>(QStringLiteral("webshop-stock-cancel"));
    auto* confirm = findChild<QPushButton*>(QStringLiteral("webshop-stock-confirm"));
    connect(cancel, &QPushButton::clicked, this, [guard] {
        if (guard)
            guard->close();
    });
    // One function for the button and the Return key, so both send alike. The text is read at that
    // moment and trimmed: a field holding only spaces counts as empty, which confirms without a
    // quantity.
    const auto submit = [this, field, send] {
        const QString text = field->text().trimmed();
        // The step holds its own copies of the send function and the text, so what is typed later
        // does not change what this submit sends.
        WriteStep<QCoro::Task<void>()> write = [send, text](WriteHandle handle) { return send(handle, text); };
        launch(this, dialogSaveThenClose(this, text, std::move(write), {.unknown = AfterUnknown::nothingToRead("a stock level is written whole: sending it again sets the same")}));
    };
    connect(confirm, &QPushButton::clicked, this, submit);
    connect(field, &QLineEdit::returnPressed, this, submit);
    // Waits for the next turn of the event loop, since the dialog is not on screen yet while it is
    // being built. With the field as context, the call is dropped if the field is deleted first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
}

QCoro::Task<std::optional<QString>> WebshopStockDialog::ask(QWidget* context, QString productName, QString found, Send send)
{
    // The builder holds copies of the name, the quantity and the send function, as this function
    // returns its task before the dialog is done.
    return showFocusDialog<QString>(context, [productName, found, send](FocusRoute* route) -> QWidget* {
        return new WebshopStockDialog(route, productName, found, send);
    });
}

WebshopStockChecksPanel::WebshopStockChecksPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                                                 QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("webshop-stock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A copy for the loading lambda, which needs the service but not the panel. The builder below
    // does capture the panel, because its buttons call _confirm.
    const std::shared_ptr<WebshopService> loading = _service;
    _loader = new WebshopLoader(
        std::move(identity), [loading, shop] { return webshopStockChecksOf(loading, shop); },
        [this](const Json& checks, WebshopLoader*) -> QWidget* {
            QList<QWidget*> cards;
            for (const Json& check : checks) {
                // The identifier goes into the object names of the card and its button, so each
                // can be told from those of the other checks.
                const QString id = json::textOf(json::at(check, "id"));
                auto* card = new QFrame;
                card->setObjectName(QStringLiteral("webshop-stock-") + id);
                TiskrelTheme::setRole(card, QStringLiteral("card"));
                auto* line = new QHBoxLayout(card);
                line->setContentsMargins(18, 12, 14, 12);
                line->setSpacing(12);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(2);
                QLabel* title = plainLabel(json::text(check, "product_name", QStringLiteral("Produit")), card, "webshop-stock-title");
                title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
                QLabel* subtitle = plainLabel(subtitleOf(check), card, "webshop-stock-subtitle");
                TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
                texts->addWidget(title);
                texts->addWidget(subtitle);
                line->addLayout(texts, 1);
                auto* verified = new QPushButton(QStringLiteral("Vérifié"), card);
                verified->setObjectName(QStringLiteral("webshop-stock-verified-") + id);
                TiskrelTheme::setVariant(verified, QStringLiteral("outlined"));
                line->addWidget(verified, 0, Qt::AlignVCenter);
                // The lambda keeps its own copy of the check, because the list passed to the
                // builder is only borrowed. If it stays unknown whether the write arrived, loading
                // the list again shows what the shop now holds.
                onPressRun(
                    verified, this, [this, check, card = QPointer<QWidget>(card)] { return _confirm(check, card); },
                    {.unknown = AfterUnknown::reload([this] { return _loader->_reload(); })});
                cards.append(card);
            }
            // With no check left the list shows the sentence given here.
            return webshopScrollingList(cards, QStringLiteral("Tous les stocks signalés ont été contrôlés."), "webshop-stock-list");
        },
        this);
    column->addWidget(_loader);
}

// A missing quantity found shows as a dash, while 0 shows as 0: not counted and none on the shelf
// are different answers. With 2 missing and no count, the text starts "Manquant : 2 · trouvé en
// rayon : —".
QString WebshopStockChecksPanel::subtitleOf(const Json& check)
{
    const Json& found = json::at(check, "quantity_found");
    return QStringLiteral("Manquant : ") + json::textOf(json::at(check, "quantity")) + QStringLiteral(" · trouvé en rayon : ")
           + (found.is_null() ? QStringLiteral("—") : json::textOf(found)) + QStringLiteral(" · ")
           + json::text(json::at(check, "order"), "order_number");
}

typed::Reading WebshopStockChecksPanel::quantityOf(const QString& text)
{
    // Whole units, as the shop counts them; an empty field confirms without a count.
    return typed::read(text, QStringLiteral("Stock réel"),
                       {.decimals = 0, .max = exact::Decimal::of(kWebshopStockMaximum), .required = false});
}

namespace {

QCoro::Task<void> webshopStockChecked(WriteHandle write, std::shared_ptr<WebshopService> service, std::optional<qint64> id, QString text)
{
    // A refusal is told in the dialog, with what was typed; nothing is sent.
    const typed::Reading reading = WebshopStockChecksPanel::quantityOf(text);
    if (!reading.ok())
        throw Exception(reading.refusal());
    if (id)
        co_await service->stockChecked(write, *id, reading.whole());
}

} // namespace

// The check is taken by value because the coroutine sleeps while the dialog is open; the reference
// to the quantity found points into that copy and stays valid.
QCoro::Task<void> WebshopStockChecksPanel::_confirm(Json check, QPointer<QWidget> card)
{
    const Json& found = json::at(check, "quantity_found");
    const QString name = json::text(check, "product_name");
    // Without a quantity found the field starts empty, and validating it as it is confirms without
    // a count; a 0 found is prefilled and would be sent as 0.
    const QString prefilled = found.is_null() ? QString() : json::textOf(found);
    const std::optional<qint64> id = json::intOf(json::at(check, "id"));
    const std::shared_ptr<WebshopService> service = _service;
    // A refusal is told in the dialog: the check stays listed and the list is not loaded again.
    WebshopStockDialog::Send send = [service, id](WriteHandle write, QString text) {
        return webshopStockChecked(write, service, id, std::move(text));
    };
    const std::optional<QString> result = co_await guarded(this, WebshopStockDialog::ask(this, name, prefilled, std::move(send)));
    // No result means the dialog was left without confirming, so the list is kept as it is.
    if (!result || !id)
        co_return;
    // Asks the service for the list again instead of removing the card here, so what is shown is
    // the shop's own state after the write.
    co_await _loader->_reload();
}
