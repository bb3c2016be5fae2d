/*
 * Routes the two dialog calls of the document pages through replaceable functions. Each show
 * function forwards its arguments to the function its hook holds at that moment and returns that
 * function's task unchanged. The hooks are shared by the whole process, so a replacement stays in
 * force until another is assigned.
 */
#include "gestion/payment_dialogs.h"

ManualPaymentDialog& manualPaymentDialogHook()
{
    // Built on first use and returned by reference, so assigning to the result changes what later
    // calls open.
    static ManualPaymentDialog dialog = [](QWidget* context, qint64 balance, QString currency, QList<Json> methods, bool refund,
                                           DocumentDialogSave save) {
        return manualPaymentDialog(context, balance, std::move(currency), std::move(methods), refund, std::move(save));
    };
    return dialog;
}

QCoro::Task<std::optional<Json>> showManualPaymentDialog(QWidget* context, qint64 balanceMinor, QString currency, QList<Json> methods,
                                                         bool refund, DocumentDialogSave save)
{
    // Assigning an empty function does not restore the default: this call would then throw
    // std::bad_function_call.
    return manualPaymentDialogHook()(context, balanceMinor, std::move(currency), std::move(methods), refund, std::move(save));
}

PostalSendDialog& postalSendDialogHook()
{
    static PostalSendDialog dialog = [](QWidget* context, QList<Json> addresses, QString title, QString clientName,
                                        std::function<void()> openPdf, PostalPriceLoader price, DocumentDialogSave save) {
        return postalSendDialog(context, std::move(addresses), std::move(title), std::move(clientName), std::move(openPdf), std::move(price),
                                std::move(save));
    };
    return dialog;
}

QCoro::Task<std::optional<Json>> showPostalSendDialog(QWidget* context, QList<Json> addresses, QString title, QString clientName,
                                                      std::function<void()> openPdf, PostalPriceLoader price, DocumentDialogSave save)
{
    // Lists, texts and callbacks are moved on, so they must not be read after this call.
    return postalSendDialogHook()(context, std::move(addresses), std::move(title), std::move(clientName), std::move(openPdf), std::move(price),
                                  std::move(save));
}
