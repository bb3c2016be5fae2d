#include "gestion/payment_dialogs.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "gestion/document_line_draft.h"
#include "gestion/document_reader.h"
#include "gestion/gestion_formats.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

QPushButton* paymentDialogButton(const QString& text, const char* key, bool filled)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("text"));
    return button;
}

QCoro::Task<std::optional<Json>> manualPaymentForm(QWidget* context, qint64 balanceMinor, QString currency, QList<Json> methods, bool refund)
{
    FocusRoute::Builder builder = [balanceMinor, currency, methods, refund](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(plainLabel((refund ? QStringLiteral("Reste à rembourser : ") : QStringLiteral("Reste à payer : "))
                                     + gestionMoney(balanceMinor, currency)));
        auto* amount = new QLineEdit(QString::number(balanceMinor / 100.0, 'f', 2).replace(u'.', u','));
        amount->setObjectName(QStringLiteral("manual-payment-amount"));
        amount->setPlaceholderText(QStringLiteral("Montant"));
        column->addWidget(amount);
        auto* method = new QComboBox;
        method->setObjectName(QStringLiteral("manual-payment-method"));
        for (const Json& m : methods)
            method->addItem(json::text(m, "label"), json::text(m, "code"));
        column->addWidget(method);
        auto* reference = new QLineEdit;
        reference->setObjectName(QStringLiteral("manual-payment-reference"));
        reference->setPlaceholderText(QStringLiteral("Référence (facultatif)"));
        column->addWidget(reference);
        QLabel* error = plainLabel(QString(), nullptr, "manual-payment-error");
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        error->hide();
        column->addWidget(error);
        auto* cancel = paymentDialogButton(QStringLiteral("Annuler"), "manual-payment-cancel", false);
        auto* save = paymentDialogButton(QStringLiteral("Enregistrer"), "manual-payment-save", true);
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(save, &QPushButton::clicked, save, [guard, amount, method, reference, error, balanceMinor] {
            const double typed = docedit::LineDraft::number(amount->text());
            const qint64 cents = std::isfinite(typed) ? qint64(std::llround(typed * 100)) : 0;
            QString refusal;
            if (cents < 1)
                refusal = QStringLiteral("Indiquez un montant positif.");
            else if (cents > balanceMinor)
                refusal = QStringLiteral("Le montant dépasse le reste à payer (") + gestionMoney(balanceMinor) + QStringLiteral(").");
            else if (method->currentIndex() < 0)
                refusal = QStringLiteral("Choisissez un moyen de paiement.");
            if (!refusal.isEmpty()) {
                error->setText(refusal);
                error->show();
                return;
            }
            Json payment = Json::object();
            payment["payment_date"] = json::str(Clock::now().date().toString(Qt::ISODate));
            payment["method"] = json::str(method->currentData().toString());
            payment["amount"] = json::str(QString::number(cents / 100.0, 'f', 2));
            if (!reference->text().trimmed().isEmpty())
                payment["reference"] = json::str(reference->text().trimmed());
            if (guard)
                guard->closeWith(payment);
        });
        return new FocusDialog(refund ? QStringLiteral("Enregistrer le remboursement") : QStringLiteral("Enregistrer le paiement"), body,
                               {cancel, save});
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

// Shows the price of the options chosen so far, or why there is none.
QCoro::Task<void> postalShowPrice(QPointer<QLabel> label, std::shared_ptr<Json> taken, PostalPriceLoader price, Json options)
{
    try {
        const Json answer = co_await price(options);
        if (!label)
            co_return;
        const Json& chosen = json::at(answer, "options");
        if (chosen.is_object())
            for (auto it = chosen.begin(); it != chosen.end(); ++it)
                (*taken)[it.key()] = it.value();
        QString text = QStringLiteral("Prix : ") + gestionMoney(json::at(answer, "price"));
        if (!json::at(answer, "pages").is_null())
            text += QStringLiteral(" · ") + json::text(answer, "pages") + QStringLiteral(" page(s)");
        label->setText(text);
    } catch (const std::exception& failure) {
        if (label)
            label->setText(QStringLiteral("Prix indisponible : ") + stripExceptionPrefix(errorText(failure)));
    }
}

QCoro::Task<std::optional<Json>> postalSendForm(QWidget* context, QList<Json> addresses, QString title, QString clientName,
                                                std::function<void()> openPdf, PostalPriceLoader price)
{
    if (addresses.isEmpty())
        co_return std::nullopt;
    FocusRoute::Builder builder = [addresses, title, clientName, openPdf, price](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(plainLabel(title));
        if (!clientName.isEmpty())
            column->addWidget(plainLabel(clientName));
        auto* pdf = paymentDialogButton(QStringLiteral("Ouvrir le PDF"), "postal-send-pdf", false);
        QObject::connect(pdf, &QPushButton::clicked, pdf, [openPdf] {
            if (openPdf)
                openPdf();
        });
        column->addWidget(pdf, 0, Qt::AlignLeft);
        auto* address = new QComboBox;
        address->setObjectName(QStringLiteral("postal-send-address"));
        for (const Json& a : addresses) {
            QString label = json::text(a, "label");
            if (label.isEmpty())
                label = json::text(a, "address");
            address->addItem(label, json::text(a, "key"));
        }
        column->addWidget(address);
        QLabel* priceLabel = plainLabel(QString(), nullptr, "postal-send-price");
        column->addWidget(priceLabel);
        // The options the price answer settles on, sent with the address.
        auto taken = std::make_shared<Json>(Json{{"address_key", json::str(address->currentData().toString())},
                                                 {"delivery_product", nullptr}, {"print_mode", nullptr},
                                                 {"print_spectrum", nullptr}, {"address_position", nullptr}});
        QPointer<QLabel> shown(priceLabel);
        launch(body, postalShowPrice(shown, taken, price, Json{{"address_key", (*taken)["address_key"]}}));
        QObject::connect(address, &QComboBox::activated, body, [body, address, taken, shown, price] {
            (*taken)["address_key"] = json::str(address->currentData().toString());
            launch(body, postalShowPrice(shown, taken, price, *taken));
        });
        auto* cancel = paymentDialogButton(QStringLiteral("Annuler"), "postal-send-cancel", false);
        auto* send = paymentDialogButton(QStringLiteral("Envoyer"), "postal-send-confirm", true);
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(send, &QPushButton::clicked, send, [guard, taken] {
            if (guard)
                guard->closeWith(*taken);
        });
        return new FocusDialog(QStringLiteral("Envoyer par courrier"), body, {cancel, send});
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

} // namespace

QList<Json> settlementMethods(const std::optional<Json>& settlement)
{
    QList<Json> methods;
    if (!settlement)
        return methods;
    for (const Json& method : doc::list(*settlement, "methods"))
        methods.append(Json{{"code", json::at(method, "code")}, {"label", json::at(method, "label")}});
    return methods;
}

ManualPaymentDialog& manualPaymentDialogHook()
{
    static ManualPaymentDialog dialog = [](QWidget* context, qint64 balance, QString currency, QList<Json> methods, bool refund) {
        return manualPaymentForm(context, balance, std::move(currency), std::move(methods), refund);
    };
    return dialog;
}

QCoro::Task<std::optional<Json>> showManualPaymentDialog(QWidget* context, qint64 balanceMinor, QString currency, QList<Json> methods,
                                                         bool refund)
{
    return manualPaymentDialogHook()(context, balanceMinor, std::move(currency), std::move(methods), refund);
}

PostalSendDialog& postalSendDialogHook()
{
    static PostalSendDialog dialog = [](QWidget* context, QList<Json> addresses, QString title, QString clientName,
                                        std::function<void()> openPdf, PostalPriceLoader price) {
        return postalSendForm(context, std::move(addresses), std::move(title), std::move(clientName), std::move(openPdf), std::move(price));
    };
    return dialog;
}

QCoro::Task<std::optional<Json>> showPostalSendDialog(QWidget* context, QList<Json> addresses, QString title, QString clientName,
                                                      std::function<void()> openPdf, PostalPriceLoader price)
{
    return postalSendDialogHook()(context, std::move(addresses), std::move(title), std::move(clientName), std::move(openPdf), std::move(price));
}
