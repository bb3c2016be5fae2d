/*
 * Shows an order's status as a tinted box with a flag and a label. The constructor works out the
 * label text once and lays out the parts, while colorFor picks the one colour behind the icon, the
 * fill and the border. A copy of the order is kept because paintEvent asks for that colour again
 * on each repaint.
 */
#include "webshop/webshop_order_status.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "webshop/services/webshop_vocabulary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

WebshopOrderStatus::WebshopOrderStatus(const Json& order, bool large, QWidget* parent)
    : QFrame(parent), _order(order), _text(webshop::orderStatusLabel(order))
{
    setObjectName(QStringLiteral("webshop-order-status"));
    setAccessibleName(QStringLiteral("Statut actuel : ") + _text);
    // Maximum lets the box shrink but not grow past its contents, so it stays a compact badge in a
    // wide column.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(large ? 14 : 10, large ? 12 : 6, large ? 16 : 12, large ? 12 : 6);
    line->setSpacing(large ? 12 : 8);
    const QColor color = colorFor(this, order);
    auto* icon = new TiskrelIconLabel(QStringLiteral("flag"), large ? 26 : 16, {}, this);
    icon->setFixedColor(color);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (large) {
        QLabel* caption = plainLabel(QStringLiteral("Statut actuel de la commande"), this);
        caption->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
        TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
        texts->addWidget(caption);
    }
    QLabel* label = plainLabel(_text, this, "webshop-order-status-label");
    label->setWordWrap(false);
    label->setFont(TiskrelTheme::font(large ? TiskrelTextStyle::titleLarge : TiskrelTextStyle::titleSmall, 700));
    texts->addWidget(label);
    line->addLayout(texts);
}

QColor WebshopOrderStatus::colorFor(const QWidget* context, const Json& order)
{
    // The alpha part of the QRgb is ignored here, so the colour comes out opaque and paintEvent
    // sets its own transparency.
    if (const std::optional<QRgb> rgb = webshop::orderStatusRgb(order))
        return QColor::fromRgb(*rgb);
    return TiskrelTheme::colors(context).primary;
}

void WebshopOrderStatus::paintEvent(QPaintEvent* event)
{
    const QColor color = colorFor(this, _order);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(TiskrelTheme::colors(this).dark ? 0.22 : 0.10);
    QColor border = color;
    border.setAlphaF(0.55);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the one-pixel border whole: at a width of 100 its centre runs
    // from 0.5 to 99.5, so the stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // QFrame opens its own painter on this widget, and only one may be active at a time.
    painter.end();
    QFrame::paintEvent(event);
}
