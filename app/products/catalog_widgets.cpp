#include "products/catalog_widgets.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

CatalogTapArea::CatalogTapArea(QWidget* parent, int radius, bool outlined) : QAbstractButton(parent), _radius(radius), _outlined(outlined)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize CatalogTapArea::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(40, 40);
}

QSize CatalogTapArea::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void CatalogTapArea::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    if (_outlined)
        painter.fillPath(shape, c.surface);
    if (underMouse() || isDown()) {
        QColor hover = c.primary;
        hover.setAlphaF(isDown() ? 0.10 : 0.05);
        painter.fillPath(shape, hover);
    }
    if (_outlined) {
        painter.setPen(QPen(c.cardOutline(), 1));
        painter.drawPath(shape);
    }
}

void catalogClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

QLabel* catalogChip(const QString& text, QWidget* parent, bool muted)
{
    auto* chip = new QLabel(text, parent);
    chip->setTextFormat(Qt::PlainText);
    chip->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    TiskrelTheme::keepFresh(chip, [chip, muted] {
        const TiskrelColors& c = TiskrelTheme::colors(chip);
        const QColor fill = muted ? c.surfaceContainerHigh : c.primaryContainer;
        const QColor ink = muted ? c.onSurfaceVariant : c.onPrimaryContainer;
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 2px 8px; }")
                                .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
    });
    return chip;
}

QPushButton* catalogChoiceChip(const QString& text, bool selected, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(chip, selected ? QStringLiteral("filled") : QStringLiteral("outlined"));
    return chip;
}

QPushButton* catalogIconButton(const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    button->setIconSize(QSize(20, 20));
    return button;
}

QCoro::Task<bool> catalogConfirmDelete(QWidget* context, QString title, QString message, bool danger)
{
    FocusRoute::Builder builder = [title, message, danger](FocusRoute* route) -> QWidget* {
        auto* body = new QLabel(message);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("catalog-delete-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* confirm = new QPushButton(QStringLiteral("Supprimer"));
        confirm->setObjectName(QStringLiteral("catalog-delete-confirm"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        if (danger) {
            TiskrelTheme::keepFresh(confirm, [confirm] {
                const TiskrelColors& c = TiskrelTheme::colors(confirm);
                confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }").arg(c.error.name(), c.onError.name()));
            });
        }
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->closeWith(false);
        });
        QObject::connect(confirm, &QPushButton::clicked, confirm, [guard] {
            if (guard)
                guard->closeWith(true);
        });
        return new FocusDialog(title, body, {cancel, confirm});
    };
    const std::optional<bool> answer = co_await showFocusDialog<bool>(context, std::move(builder));
    co_return answer.value_or(false);
}
