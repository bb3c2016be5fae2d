/*
 * Shared widgets and confirmation dialogs for the catalog screens. The widgets keep only the flags
 * they were built with and take their colours from the theme. Screens that redraw from state first
 * empty a layout with catalogClearLayout, then fill it again. A confirmation is a coroutine over a
 * focus route: a builder makes the dialog, its buttons close the route with a bool, and the
 * awaiting caller receives that bool.
 */
#include "products/catalog_widgets.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

CatalogTapArea::CatalogTapArea(QWidget* parent, int radius, bool outlined) : QAbstractButton(parent), _radius(radius), _outlined(outlined)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the area when the pointer enters or leaves; paintEvent needs this because
    // it reads underMouse() and stores no hover state.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize CatalogTapArea::sizeHint() const
{
    // The layout installed on the area decides its size; 40 by 40 applies only while there is
    // none.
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
    // A 1 pixel pen is centred on its path, so the half pixel inset puts the stroke on whole
    // pixels: in an area 100 wide the path runs from 0.5 to 99.5 and the stroke fills the first
    // and last column.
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

namespace {

class CatalogBarrierGuard : public QObject {
public:
    explicit CatalogBarrierGuard(FocusRoute* route) : QObject(route), _route(route) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends a double click event in place of the second press, so both types are held back;
        // checking presses alone would let a quick second tap through.
        if (watched == _route && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (!_route->contentGeometry().contains(at))
                return true;
        }
        return false;
    }

private:
    FocusRoute* _route;
};

} // namespace

void catalogKeepOpenOnBarrierTap(FocusRoute* route)
{
    if (!route)
        return;
    // The route is the guard's parent, so the guard is deleted along with it and can keep a plain
    // pointer.
    route->installEventFilter(new CatalogBarrierGuard(route));
}

void catalogClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Detaching removes the widget from its parent at once, while deletion waits for the
            // event loop, because the widget may be the very button whose click is being handled.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

namespace {

// A label on a rounded tint of its own.
class CatalogChipLabel : public QLabel {
public:
    CatalogChipLabel(const QString& text, bool muted, QWidget* parent) : QLabel(text, parent), _muted(muted)
    {
        setTextFormat(Qt::PlainText);
        setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setContentsMargins(8, 2, 8, 2);
        TiskrelTheme::keepFresh(this, [this] {
            QPalette palette = this->palette();
            const TiskrelColors& c = TiskrelTheme::colors(this);
            palette.setColor(QPalette::WindowText, _muted ? c.onSurfaceVariant : c.onPrimaryContainer);
            setPalette(palette);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            const TiskrelColors& c = TiskrelTheme::colors(this);
            // The inner block ends this painter before QLabel::paintEvent opens its own on the
            // same widget; two painters may not be active on it together.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(_muted ? c.surfaceContainerHigh : c.primaryContainer);
            // Half the height gives fully round ends: a chip 20 high gets a radius of 10.
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }

private:
    bool _muted;
};

} // namespace

QLabel* catalogChip(const QString& text, QWidget* parent, bool muted)
{
    return new CatalogChipLabel(text, muted, parent);
}

QPushButton* catalogChoiceChip(const QString& text, bool selected, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    // The variant is chosen once from selected and does not follow later clicks, so the owner has
    // to rebuild the chip when the selection changes.
    TiskrelTheme::setVariant(chip, selected ? QStringLiteral("filled") : QStringLiteral("outlined"));
    return chip;
}

QPushButton* catalogIconButton(const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    button->setIconSize(QSize(20, 20));
    return button;
}

QCoro::Task<bool> catalogConfirm(QWidget* context, CatalogConfirm confirm)
{
    FocusRoute::Builder builder = [confirm](FocusRoute* route) -> QWidget* {
        auto* body = new QLabel(confirm.message);
        body->setObjectName(confirm.key + QStringLiteral("-message"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(confirm.key + QStringLiteral("-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* accept = new QPushButton(confirm.confirmLabel);
        accept->setObjectName(confirm.key + QStringLiteral("-confirm"));
        TiskrelTheme::setVariant(accept, QStringLiteral("filled"));
        if (confirm.danger) {
            TiskrelTheme::keepFresh(accept, [accept] {
                const TiskrelColors& c = TiskrelTheme::colors(accept);
                accept->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }").arg(c.error.name(), c.onError.name()));
            });
        }
        // Becomes null once the route is destroyed, so a click that arrives after that does
        // nothing.
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->closeWith(false);
        });
        QObject::connect(accept, &QPushButton::clicked, accept, [guard] {
            if (guard)
                guard->closeWith(true);
        });
        return new FocusDialog(confirm.title, body, {cancel, accept});
    };
    const std::optional<bool> answer = co_await showFocusDialog<bool>(context, std::move(builder));
    // No value means the dialog went away without either button, which counts as a refusal.
    co_return answer.value_or(false);
}

QCoro::Task<bool> catalogConfirmDelete(QWidget* context, QString title, QString message, bool danger)
{
    return catalogConfirm(context, CatalogConfirm{std::move(title), std::move(message), QStringLiteral("Supprimer"),
                                                  QStringLiteral("catalog-delete"), danger});
}
