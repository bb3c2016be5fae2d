/*
 * Holds the functions that open the payment and after-sale screens in one shared table, and offers
 * a simple notice for screens that do not exist yet. Callers get the table by reference, so
 * replacing an entry changes it for all later users.
 */
#include "caisse/features/sales/presentation/sale_screen_entries.h"

#include "caisse/core/ui/caisse_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SaleScreenEntries SaleScreenEntries::defaults()
{
    return SaleScreenEntries{.paymentScreen = &openPaymentScreen, .saleCompleteScreen = &openSaleCompleteScreen};
}

SaleScreenEntries& saleScreenEntries()
{
    // Built from the defaults on the first call, then kept until the program ends.
    static SaleScreenEntries entries = SaleScreenEntries::defaults();
    return entries;
}

QCoro::Task<void> showNotYetAvailable(QWidget* context)
{
    std::function<QWidget*(FocusRoute*)> builder = [](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setMinimumWidth(360);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        auto* text = new QLabel(QStringLiteral("Disponible dans une prochaine version."), surface);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = new QPushButton(QStringLiteral("Fermer"), surface);
        // The route is also the connection's context, so the lambda cannot run once the route is
        // destroyed.
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->close(); });
        row->addWidget(close);
        layout->addLayout(row);
        return surface;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    // Only the end of the dialog matters; its answer is dropped.
    co_await std::move(showing);
}
