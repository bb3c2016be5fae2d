/*
 * Builds the shared pieces of the order dialogs: columns, a scrolling body, labels, a close row
 * and two-button prompts. Widgets are created without a parent and get one when the caller adds
 * them to a layout or shows them. orderDialogAsk() wraps orderDialogPrompt() into a yes or no
 * answer, and buttons reach their route through a QPointer, so a click after the route is gone
 * does nothing.
 */
#include "caisse/features/sales/presentation/orders/order_dialog_kit.h"

#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Empties the layout but keeps it, ready to be filled again. Deleting a layout item does not
// delete its widget, so widgets are handled apart; nested layouts are emptied first, then deleted
// as items themselves.
void orderDialogClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once because deletion waits for the event loop, and the old widget would
            // otherwise stay visible beside its replacement. The delay is needed when the clearing
            // starts from a click on one of these very widgets.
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

// Rethrows the exception to sort it by type: an ApiFailure gives its own message, anything else
// the offline text. The pointer must not be null, and callers have to deal with Cancelled
// beforehand or it would read as being offline.
QString orderDialogFailure(std::exception_ptr failure, const QString& offline)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure& refused) {
        return refused.message();
    } catch (...) {
        return offline;
    }
}

QProgressBar* orderDialogRing()
{
    auto* ring = new QProgressBar;
    // An empty range makes the bar show continuous activity instead of a percentage.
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

QVBoxLayout* orderDialogColumn(QWidget* surface)
{
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    return layout;
}

// Hands the inner layout back through body, for the caller to fill. The layout belongs to the
// content widget and that widget to the scroll area, so the pointer is valid only as long as the
// scroll area lives.
QScrollArea* orderDialogScroll(QVBoxLayout** body, int minimumHeight, int maximumHeight, int spacing)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(minimumHeight);
    scroll->setMaximumHeight(maximumHeight);
    auto* content = new QWidget;
    *body = new QVBoxLayout(content);
    (*body)->setContentsMargins(0, 0, 0, 0);
    (*body)->setSpacing(spacing);
    scroll->setWidget(content);
    return scroll;
}

QLayout* orderDialogCloseRow(const QString& key, FocusRoute* route)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setObjectName(key);
    TiskrelTheme::setVariant(close, QStringLiteral("text"));
    QPointer<FocusRoute> guard(route);
    QObject::connect(close, &QPushButton::clicked, close, [guard] {
        if (guard)
            guard->close();
    });
    row->addWidget(close);
    return row;
}

// The parts move into the new surface, which then owns them, so each call needs freshly made
// widgets. The refusing button comes first, the confirming one last and filled.
QWidget* orderDialogPrompt(FocusRoute* route, int width, const QString& title, const QList<QWidget*>& parts, OrderPromptButton no,
                           OrderPromptButton yes)
{
    auto* surface = new CaisseDialogSurface;
    surface->setFixedWidth(width);
    QVBoxLayout* layout = orderDialogColumn(surface);
    QLabel* heading = plainLabel(title);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    layout->addWidget(heading);
    for (QWidget* part : parts)
        layout->addWidget(part);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPointer<FocusRoute> guard(route);
    for (auto [button, variant] : {std::pair{&no, "text"}, std::pair{&yes, "filled"}}) {
        auto* push = new QPushButton(button->text);
        if (!button->key.isEmpty())
            push->setObjectName(button->key);
        TiskrelTheme::setVariant(push, QString::fromLatin1(variant));
        // Copies press into the handler, since no and yes are parameters that end with this call
        // while the buttons live on.
        QObject::connect(push, &QPushButton::clicked, push, [guard, press = button->press] {
            if (guard && press)
                press(guard);
        });
        row->addWidget(push);
    }
    layout->addLayout(row);
    return surface;
}

QCoro::Task<bool> orderDialogAsk(QWidget* context, QString title, QString text, QString no, QString yes)
{
    std::function<QWidget*(FocusRoute*)> builder = [title, text, no, yes](FocusRoute* route) -> QWidget* {
        return orderDialogPrompt(route, 420, title, {plainLabel(text)},
                                 {no, QStringLiteral("order-ask-no"), [](FocusRoute* open) { open->closeWith(false); }},
                                 {yes, QStringLiteral("order-ask-yes"), [](FocusRoute* open) { open->closeWith(true); }});
    };
    const std::optional<bool> answer = co_await showCaisseDialog<bool>(std::move(builder), context, kCaisseBarrierDismisses);
    // Closing without pressing either button leaves no value and counts as no, so only the yes
    // button lets the caller go ahead.
    co_return answer.value_or(false);
}
