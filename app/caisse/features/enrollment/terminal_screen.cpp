/*
 * Builds the scrolling page that holds the seller panel and connects it to the router. The panel
 * does the work; on an unlock its callback sends the unlock data to "/caisse", and the refresh
 * action asks it to read the sellers again. An event filter on the viewport turns the available
 * height into the panel's compact mode.
 */
#include "caisse/features/enrollment/terminal_screen.h"

#include "caisse/core/caisse_router.h"
#include "caisse/core/providers.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "core/ui/layouts.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

TerminalScreen::TerminalScreen(CaisseProviders& providers, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Qui encaisse ?"), nullptr, parent)
{
    setObjectName(QStringLiteral("caisse-terminal-screen"));
    setEyebrow(QStringLiteral("Caisse"));
    setIcon(QStringLiteral("point_of_sale"));

    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("caisse-terminal-body"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    auto* outer = new QVBoxLayout(inner);
    outer->setContentsMargins(20, 12, 20, 20);
    auto* holder = new QWidget(inner);
    auto* column = new TiskrelMaxWidthLayout(960, holder);
    column->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(holder);
    outer->addStretch(1);
    // The callback captures the router alone, so it does not depend on this screen.
    CaisseRouter* router = &providers.router();
    _panel = new SellerUnlockPanel(providers.terminal(), false, std::nullopt,
                                   [router](Json unlockData) { router->go(QStringLiteral("/caisse"), std::move(unlockData)); });
    column->addWidget(_panel);
    scroll->setWidget(inner);
    // Installed once _panel is set, since the filter uses it on the first resize.
    scroll->viewport()->installEventFilter(this);
    setBody(scroll);

    setActions({TiskrelHeaderAction{.key = QStringLiteral("caisse-refresh-sellers"),
                                    .icon = QStringLiteral("refresh"),
                                    .tooltip = QStringLiteral("Actualiser la liste des vendeurs"),
                                    .onPressed = [this] { _panel->reload(); }}});
}

bool TerminalScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A viewport 649 pixels high is compact, one of 650 is not.
    if (event->type() == QEvent::Resize)
        _panel->setCompact(static_cast<QWidget*>(watched)->height() < kCompactHeight);
    return TiskrelScreenScaffold::eventFilter(watched, event);
}
