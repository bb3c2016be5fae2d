#pragma once

#include "core/utils/json.h"
#include "gestion/widgets/manual_payment.h"
#include "gestion/widgets/postal_send.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// The manual payment and postal sending dialogs the document pages use.
// Each goes through a replaceable hook (tests script it); by default the
// dialogs of gestion/widgets.

// The payment dialog is given its write (DocumentDialogSave) and sends
// {"payment_date", "method", "amount" ("12.50"), "reference" when given}
// while it stays open; it gives back the write's answer once recorded, or
// nothing.
using ManualPaymentDialog = std::function<QCoro::Task<std::optional<Json>>(QWidget* context, qint64 balanceMinor, QString currency,
                                                                          QList<Json> methods, bool refund, DocumentDialogSave save)>;
ManualPaymentDialog& manualPaymentDialogHook();
QCoro::Task<std::optional<Json>> showManualPaymentDialog(QWidget* context, qint64 balanceMinor, QString currency, QList<Json> methods,
                                                         bool refund, DocumentDialogSave save);

// The postal dialog is given its write and sends {"address_key",
// "delivery_product", "print_mode", "print_spectrum", "address_position"}
// while it stays open; it gives back the write's answer once the letter was
// taken, or nothing.
using PostalSendDialog = std::function<QCoro::Task<std::optional<Json>>(QWidget* context, QList<Json> addresses, QString title,
                                                                       QString clientName, std::function<void()> openPdf,
                                                                       PostalPriceLoader price, DocumentDialogSave save)>;
PostalSendDialog& postalSendDialogHook();
QCoro::Task<std::optional<Json>> showPostalSendDialog(QWidget* context, QList<Json> addresses, QString title, QString clientName,
                                                      std::function<void()> openPdf, PostalPriceLoader price, DocumentDialogSave save);
