/*
 * Typing restarts a single-shot timer; when it fires, runSearch awaits the search function and, if
 * no newer search has begun meanwhile, stores the answer and has showResults rebuild the rows.
 * Clicking a row passes its position to choose, which copies that product and accepts the dialog.
 * pickCommercialProduct opens the dialog, waits for it to finish and hands the copy back. The
 * search counter, the result list and the visible page of the stacked widget tie these steps
 * together.
 */
#include "gestion/widgets/commercial_product_picker.h"

#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "gestion/document_detail_parts.h"
#include "gestion/document_line_draft.h"
#include "core/utils/received_formats.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

CommercialProductPickerDialog::CommercialProductPickerDialog(ProductsService products, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("product-picker"));
    setWindowTitle(QStringLiteral("Produit du catalogue"));
    setFixedSize(480, 380);
    _searchWith = [products](QString text, ProductsService::ListOptions options) {
        return products.list(std::move(text), options);
    };
    auto* column = new QVBoxLayout(this);
    column->addWidget(docview::text(QStringLiteral("Produit du catalogue"), this, TiskrelTextStyle::titleMedium, 700, false));
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("product-picker-search"));
    _field->setPlaceholderText(QStringLiteral("Nom ou référence"));
    column->addWidget(_field);
    column->addSpacing(10);

    _area = new QStackedWidget(this);
    auto* scroll = new QScrollArea(_area);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    _rows = docview::column(list, 0);
    // This stretch stays the last item of the column: showResults leaves it in place when clearing
    // and inserts rows before it.
    _rows->addStretch(1);
    scroll->setWidget(list);
    auto* progress = new QProgressBar(_area);
    progress->setObjectName(QStringLiteral("product-picker-loading"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    // The order fixes the page numbers runSearch switches between: 0 for the results, 1 for the
    // progress bar.
    _area->addWidget(scroll);
    _area->addWidget(progress);
    column->addWidget(_area, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("product-picker-close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    _debounce = new QTimer(this);
    _debounce->setSingleShot(true);
    // Each change restarts the countdown, so a search starts once the text has rested for the
    // whole delay.
    connect(_field, &QLineEdit::textChanged, this, [this] { _debounce->start(kProductPickerDebounce.ms()); });
    connect(_debounce, &QTimer::timeout, this, [this] { launch(this, runSearch(_field->text())); });
    // Closing cancels a pending countdown, so no search starts on a finished dialog.
    connect(this, &QDialog::finished, _debounce, &QTimer::stop);
    _field->setFocus();
}

QCoro::Task<void> CommercialProductPickerDialog::runSearch(QString text)
{
    // If search 1 answers after search 2 has started, 1 no longer equals the counter and its
    // answer is dropped; _loading and the progress page are then left for search 2 to reset.
    const int number = ++_searchCounter;
    _loading = true;
    _area->setCurrentIndex(1);
    ProductsService::ListOptions options;
    options.activeOnly = true;
    options.page = 1;
    options.perPage = 30;
    QList<ProductItem> found;
    try {
        found = (co_await guarded(this, _searchWith(text, options))).items;
    } catch (const Cancelled&) {
        // Cancellation leaves the coroutine here, before the lines below touch any member.
        throw;
    } catch (const std::exception&) {
        // A failed search ends like an empty one: the list is cleared and the progress bar goes
        // away.
        found.clear();
    }
    // An answer to an older text than the latest one is dropped.
    if (number != _searchCounter)
        co_return;
    _results = std::move(found);
    _loading = false;
    _area->setCurrentIndex(0);
    showResults();
}

void CommercialProductPickerDialog::showResults()
{
    // takeAt hands over the layout item without deleting its widget, so both are deleted here.
    while (_rows->count() > 1) {
        QLayoutItem* item = _rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < _results.size(); ++i) {
        const ProductItem& product = _results.at(i);
        auto* row = new QPushButton(_rows->parentWidget());
        row->setObjectName(QStringLiteral("product-picker-row"));
        row->setFlat(true);
        auto* layout = new QHBoxLayout(row);
        auto* names = new QWidget(row);
        auto* text = docview::column(names, 0);
        text->addWidget(docview::text(product.name, names, TiskrelTextStyle::bodyMedium, -1, false));
        if (product.internalReference && !product.internalReference->trimmed().isEmpty())
            text->addWidget(docview::text(*product.internalReference, names, TiskrelTextStyle::bodySmall, -1, false));
        layout->addWidget(names, 1);
        const std::optional<ProductPrice> price = product.salePrice();
        if (price && price->amount) {
            auto* amount = docview::text(figures::amount(docedit::cents(*price->amount)), row, TiskrelTextStyle::bodySmall, -1, false);
            docview::tintFixed(amount, QColor(0x69, 0x71, 0x8B));
            layout->addWidget(amount);
        }
        // A push button's size hint ignores the layout inside it, so the height is taken from the
        // text column.
        row->setMinimumHeight(names->sizeHint().height() + 12);
        // The captured position stays valid because the rows are rebuilt each time _results is
        // replaced.
        connect(row, &QPushButton::clicked, this, [this, i] { choose(i); });
        _rows->insertWidget(_rows->count() - 1, row);
    }
}

void CommercialProductPickerDialog::choose(int index)
{
    if (index < 0 || index >= _results.size())
        return;
    _chosen = _results.at(index);
    accept();
}

QCoro::Task<std::optional<ProductItem>> pickCommercialProduct(QWidget* context, ProductsService products)
{
    // The context is the dialog's parent and may delete it during the wait; the QPointer then
    // reads null.
    QPointer<CommercialProductPickerDialog> dialog = new CommercialProductPickerDialog(std::move(products), context);
    // The dialog has to outlive its closing, since the choice is read from it afterwards;
    // deleteLater below disposes of it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<ProductItem> chosen = dialog->chosen();
    dialog->deleteLater();
    co_return chosen;
}
