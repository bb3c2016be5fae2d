/*
 * Builds the screen of an open till: a heading with the till, the store and the seller, and a
 * button that locks the terminal. A click launches the lock coroutine, which waits for the
 * terminal and then sends the router to "/". The providers are kept by reference and must outlive
 * the screen.
 */
#include "caisse/features/sales/presentation/sale_screen.h"

#include "caisse/core/caisse_router.h"
#include "caisse/core/providers.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"

#include <QPushButton>
#include <QVBoxLayout>

// The base class is initialised first, so it reads context.tillName before the context is moved;
// the body must use _context from then on.
SaleScreen::SaleScreen(CaisseProviders& providers, RegisterContext context, QWidget* parent)
    : TiskrelScreenScaffold(context.tillName, nullptr, parent), _providers(providers), _context(std::move(context))
{
    setObjectName(QStringLiteral("caisse-sale-screen"));
    setEyebrow(QStringLiteral("Caisse"));
    setIcon(QStringLiteral("point_of_sale"));
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 12, 20, 20);
    QStringList detail;
    // Empty names are left out, so no separator stands alone.
    for (const QString& part : {_context.storeName, _context.sellerName})
        if (!part.isEmpty())
            detail << part;
    auto* heading = new CaisseSectionHeading(QStringLiteral("point_of_sale"), _context.tillName, detail.join(QStringLiteral(" · ")),
                                             {}, body);
    heading->setObjectName(QStringLiteral("caisse-sale-till"));
    column->addWidget(heading);
    column->addStretch(1);
    auto* lock = new QPushButton(QStringLiteral("Verrouiller le poste"), body);
    lock->setObjectName(QStringLiteral("caisse-sale-lock"));
    TiskrelTheme::setVariant(lock, QStringLiteral("filled"));
    connect(lock, &QPushButton::clicked, this, [this] { launch(this, _lock()); });
    column->addWidget(lock, 0, Qt::AlignHCenter);
    setBody(body);
}

QCoro::Task<void> SaleScreen::_lock()
{
    TerminalIdentity& terminal = _providers.terminal();
    try {
        QCoro::Task<void> locking = terminal.lock();
        auto lockingGuarded = guarded(this, std::move(locking));
        // If the wait is cancelled, the exception is passed on and the navigation below is
        // skipped.
        co_await std::move(lockingGuarded);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The token is gone on this device all the same.
    }
    // Reached after a success and after a failed lock alike, so an error does not keep the
    // seller's screen open.
    _providers.router().go(QStringLiteral("/"));
}
