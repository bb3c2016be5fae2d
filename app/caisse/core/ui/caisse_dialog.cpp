#include "caisse/core/ui/caisse_dialog.h"

#include "caisse/core/providers.h"
#include "caisse/core/theme/caisse_theme.h"

#include "core/ui/focus_palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

FocusRoute* caisse_dialog_detail::open(QWidget* context, std::function<QWidget*(FocusRoute*)> builder, bool barrierDismissible)
{
    std::shared_ptr<CaisseProviders> providers = CaisseProviders::sharedOf(context);
    FocusRoute* route = FocusRoute::open(context, FocusRoute::Kind::dialog, [providers, builder](FocusRoute* r) -> QWidget* {
        QWidget* content = builder ? builder(r) : nullptr;
        if (!content || !providers)
            return content;
        // Under the same container as the screen that opened it.
        auto* scope = new CaisseProviderScope(providers);
        scope->setObjectName(QStringLiteral("caisse-dialog-scope"));
        // The route reads the bounds a content sets on itself from the scope around it.
        for (const char* bound : {FocusRoute::kMaxWidthProperty, FocusRoute::kMaxHeightShareProperty})
            scope->setProperty(bound, content->property(bound));
        auto* layout = new QVBoxLayout(scope);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // The route stands on the shell's light canvas: the till's dialogs
        // take the scheme the till follows instead.
        TiskrelTheme::keepFresh(scope, [scope] {
            const TiskrelColors& colors = TiskrelTheme::colors();
            TiskrelTheme::setScopedColors(scope, colors);
            scope->setPalette(TiskrelTheme::palette(colors));
            scope->setStyleSheet(TiskrelTheme::styleSheet(colors) + caisseTheme(colors) +
                                 QStringLiteral("QLabel { color: %1; }").arg(colors.onSurface.name()));
        });
        return scope;
    });
    if (route)
        route->dismissByBarrier(barrierDismissible);
    return route;
}

CaisseDialogSurface::CaisseDialogSurface(QWidget* parent) : QWidget(parent) {}

void CaisseDialogSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    painter.fillPath(path, CaisseProviders::of(this) ? TiskrelTheme::colors(this).surface : FocusPalette::of(this).canvas);
}

