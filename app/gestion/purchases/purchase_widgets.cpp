/*
 * Builds the widgets that purchase lists and detail pages are assembled from. A list row is a
 * button made by purchaseRowCard, and its texts let the mouse through so that the whole row acts
 * as one target. A detail page takes its column from purchaseScrollBody, then purchaseReplaceShown
 * swaps the block at the top of that column. Colours taken from the theme are set inside keepFresh
 * callbacks instead of once at construction.
 */
#include "gestion/purchases/purchase_widgets.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/workspace.h"
#include "gestion/widgets/list_card.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

QLabel* purchaseDetailText(const QString& text, const char* key, bool bold, qreal scale)
{
    auto* label = new QLabel(text);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    // QLabel guesses the format by default; plain text shows any markup in received data
    // literally.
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

QLabel* purchaseRowText(const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Mouse events skip the label and reach the card underneath, which is the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QPushButton* purchaseRowCard(const QString& key, QWidget* parent)
{
    QPushButton* card = gestionListCard(key, parent);
    // Passing the card as parent installs this as card->layout(). PurchasesPage::_card casts that
    // layout to QHBoxLayout, so its type must not change here alone.
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    return card;
}

QLineEdit* purchaseSearchField(const QString& key, const QString& hint)
{
    auto* field = new QLineEdit;
    field->setObjectName(key);
    field->setPlaceholderText(hint);
    // The action belongs to the field and starts without an icon; the callback below draws it,
    // because its colour depends on the theme.
    QAction* lens = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(field, [field, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    return field;
}

QScrollArea* purchaseScrollBody(QVBoxLayout*& column)
{
    auto* inner = new QWidget;
    column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    // The stretch takes the spare height and keeps content at the top, so blocks must be inserted
    // before it.
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of inner, so the column handed back lives only as long as
    // the scroll area.
    scroll->setWidget(inner);
    return scroll;
}

QWidget* purchaseLoadingPane(const QString& key)
{
    auto* bar = new QProgressBar;
    bar->setObjectName(key);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(240);
    auto* pane = new QWidget;
    auto* box = new QVBoxLayout(pane);
    box->addWidget(bar, 0, Qt::AlignCenter);
    return pane;
}

void purchaseReplaceShown(QVBoxLayout* column, QPointer<QWidget>& shown, QWidget* next, int maxWidth)
{
    // The QPointer is null on the first call and also after the block was destroyed elsewhere;
    // both skip the removal.
    if (shown) {
        column->removeWidget(shown);
        shown->hide();
        // Deletion waits for the event loop, so a widget inside the old block may itself trigger
        // the swap. Hiding it first keeps it off the screen meanwhile.
        shown->deleteLater();
    }
    shown = new TiskrelWorkspace(next, maxWidth);
    column->insertWidget(0, shown);
}

QLabel* purchasePill(const QString& text, const char* key)
{
    QLabel* pill = purchaseDetailText(text, key, true, 0.85);
    // Undoes the wrapping set by purchaseDetailText so the pill stays on one line.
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
    // The texts take all the spare width through their stretch of 1; the total keeps its own size.
    _layout->addWidget(texts, 1);
    _layout->addWidget(total, 0, Qt::AlignTop);
}

bool PurchaseHeaderCard::isBeside() const { return _layout->direction() == QBoxLayout::LeftToRight; }

void PurchaseHeaderCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The threshold itself counts as beside: with the default of 560, a width of 560 gives a row
    // and 559 a column. Setting the same direction again changes nothing.
    _layout->setDirection(width() >= _besideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}
