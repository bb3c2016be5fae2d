#include "caisse/features/sales/presentation/orders/order_dialog_kit.h"

#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

void orderDialogClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            orderDialogClear(inner);
        }
        delete item;
    }
}

QLabel* orderDialogError(const QString& text, const QWidget* context)
{
    QLabel* label = plainLabel(text);
    label->setObjectName(QStringLiteral("caisse-error"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(context).error.name()));
    return label;
}

QProgressBar* orderDialogRing()
{
    auto* ring = new QProgressBar;
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setMaximumHeight(6);
    return ring;
}

QLabel* orderDialogMuted(const QString& text)
{
    QLabel* label = plainLabel(text);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

QCoro::Task<bool> orderDialogAsk(QWidget* context, QString title, QString text, QString no, QString yes)
{
    std::function<QWidget*(FocusRoute*)> builder = [title, text, no, yes](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setFixedWidth(420);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(12);
        QLabel* heading = plainLabel(title);
        heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
        layout->addWidget(heading);
        layout->addWidget(plainLabel(text));
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* refuse = new QPushButton(no);
        refuse->setObjectName(QStringLiteral("order-ask-no"));
        TiskrelTheme::setVariant(refuse, QStringLiteral("text"));
        auto* accept = new QPushButton(yes);
        accept->setObjectName(QStringLiteral("order-ask-yes"));
        TiskrelTheme::setVariant(accept, QStringLiteral("filled"));
        QPointer<FocusRoute> guard(route);
        QObject::connect(refuse, &QPushButton::clicked, refuse, [guard] {
            if (guard)
                guard->closeWith(false);
        });
        QObject::connect(accept, &QPushButton::clicked, accept, [guard] {
            if (guard)
                guard->closeWith(true);
        });
        row->addWidget(refuse);
        row->addWidget(accept);
        layout->addLayout(row);
        return surface;
    };
    const std::optional<bool> answer = co_await showCaisseDialog<bool>(std::move(builder), context);
    co_return answer.value_or(false);
}
