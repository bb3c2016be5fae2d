#include "gestion/purchases/purchase_widgets.h"

#include "core/ui/theme.h"
#include "gestion/gestion_info_row.h"

#include <QBoxLayout>
#include <QLabel>

QLabel* purchaseDetailText(const QString& text, const char* key, bool bold, qreal scale)
{
    auto* label = new QLabel(text);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    if (bold)
        font.setBold(true);
    if (scale != 1.0)
        gestionScaleFont(font, scale);
    label->setFont(font);
    return label;
}

QLabel* purchasePill(const QString& text, const char* key)
{
    QLabel* pill = purchaseDetailText(text, key, true, 0.85);
    pill->setWordWrap(false);
    TiskrelTheme::keepFresh(pill, [pill] {
        const TiskrelColors& c = TiskrelTheme::colors(pill);
        pill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 2px 10px; }")
                                .arg(c.surfaceContainerHigh.name(), c.secondary.name()));
    });
    return pill;
}

PurchaseHeaderCard::PurchaseHeaderCard(QWidget* texts, QWidget* total, int besideFrom, QWidget* parent)
    : QWidget(parent), _besideFrom(besideFrom)
{
    setObjectName(QStringLiteral("purchase-header"));
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(16);
    _layout->addWidget(texts, 1);
    _layout->addWidget(total, 0, Qt::AlignTop);
}

bool PurchaseHeaderCard::isBeside() const { return _layout->direction() == QBoxLayout::LeftToRight; }

void PurchaseHeaderCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layout->setDirection(width() >= _besideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}
