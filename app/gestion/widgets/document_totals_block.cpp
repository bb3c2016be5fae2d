/*
 * Builds three stacked rows, each a caption beside an amount, and keeps pointers to the amount
 * labels only. The constructor sets up the column layout, adds the rows through row() and fills
 * them with a default Totals. Later updates go through setTotals(), which rewrites the three texts
 * and leaves the widgets alone.
 */
#include "gestion/widgets/document_totals_block.h"

#include "gestion/document_detail_parts.h"
#include "core/utils/received_formats.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

DocumentTotalsBlock::DocumentTotalsBlock(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("document-totals"));
    docview::column(this, 6);
    _excl = row(QStringLiteral("Total HT"), "document-totals-excl", false);
    _vat = row(QStringLiteral("TVA"), "document-totals-vat", false);
    _incl = row(QStringLiteral("Total TVAC"), "document-totals-incl", true);
    setTotals(docedit::Totals{});
}

// Adds one line to the block and returns its amount label, the part that changes later. The cast
// of layout() is unchecked, so the column must be set up before the first call.
QLabel* DocumentTotalsBlock::row(const QString& label, const char* key, bool strong)
{
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    const TiskrelTextStyle style = strong ? TiskrelTextStyle::titleMedium : TiskrelTextStyle::bodyMedium;
    auto* name = docview::text(label, line, style, strong ? 800 : -1, false);
    // It stands on the editor's form card, light under either theme.
    docview::tintFixed(name, QColor(0x69, 0x71, 0x8B));
    auto* amount = docview::text(QString(), line, style, strong ? 800 : -1, false);
    amount->setObjectName(QString::fromLatin1(key));
    docview::tintFixed(amount, QColor(0x29, 0x37, 0x5D));
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amount->setFixedWidth(130);
    // The caption takes the spare width, which keeps the fixed-width amounts aligned from row to
    // row.
    layout->addWidget(name, 1);
    layout->addWidget(amount);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(line);
    return amount;
}

void DocumentTotalsBlock::setTotals(const docedit::Totals& totals)
{
    _excl->setText(figures::amount(totals.excl));
    _vat->setText(figures::amount(totals.vat));
    _incl->setText(figures::amount(totals.incl));
}
