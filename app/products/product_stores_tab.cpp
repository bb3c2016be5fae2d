/*
 * Loads the points of sale, then draws one of four states: a progress bar, an error with a retry
 * button, an empty notice, or a drop-down list above an embedded page. _load sets the data and
 * flags and calls _redraw before and after the request; _fill rebuilds the whole _content widget
 * from them, and _showStore replaces just the page under the list. The widgets that come and go
 * are held in QPointers, which turn null when _content is deleted along with its children.
 */
#include "products/product_stores_tab.h"

#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* productStoresCentredText(const QString& text, const char* key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(key));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

ProductStoresTab::ProductStoresTab(ProductsService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("product-stores-tab"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    reload();
}

void ProductStoresTab::reload() { launch(this, _load()); }

QCoro::Task<void> ProductStoresTab::_load()
{
    _loading = true;
    _error.reset();
    _redraw();
    // The coroutine calls its own copy, so the request does not depend on the widget's member
    // while it is suspended.
    const ProductsService service = _service;
    try {
        const std::optional<Json> answer = co_await guarded(this, service.storeAvailability());
        // No answer means access is refused: the rows and the choice are cleared and managing is
        // off. Otherwise the first row is chosen, so a reload returns to the first store whatever
        // was chosen before.
        _rows = answer ? json::objectsAt(*answer, "data") : QList<Json>();
        _selected = _rows.isEmpty() ? std::nullopt : std::optional<QString>(json::textOf(json::at(_rows.first(), "store_uuid")));
        _canManage = answer && json::at(*answer, "can_manage") == Json(true);
        if (!answer)
            _error = QStringLiteral("Vous n’avez pas accès aux points de vente.");
    } catch (const Cancelled&) {
        // Rethrown so that the lines after the handlers, which touch members and widgets, do not
        // run.
        throw;
    } catch (...) {
        _error = QStringLiteral("Impossible de charger les points de vente.");
    }
    _loading = false;
    _redraw();
}

void ProductStoresTab::_redraw()
{
    _fill();
    // Shown now, not once the event loop gets to it.
    if (_content)
        _content->show();
}

void ProductStoresTab::_fill()
{
    // Deleted at once, not later: the old list, layout and store page go with it, so _storeHost
    // and _storePage are null again before new ones are made.
    if (_content)
        delete _content.data();
    auto* content = new QWidget(this);
    _content = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _layout->addWidget(content);

    // The order of the checks matters: after a failed reload _rows still holds the earlier rows,
    // and the error has to win over them.
    if (_loading) {
        auto* progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("product-stores-tab-progress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(160, 4);
        column->addStretch(1);
        column->addWidget(progress, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    if (_error) {
        auto* error = new ErrorView(*_error, [this] { reload(); }, content);
        error->messageLabel()->setObjectName(QStringLiteral("product-stores-tab-error"));
        error->retryButton()->setObjectName(QStringLiteral("product-stores-tab-retry"));
        column->addWidget(error, 1);
        return;
    }
    if (_rows.isEmpty()) {
        column->addStretch(1);
        column->addWidget(productStoresCentredText(QStringLiteral("Aucun point de vente actif."), "product-stores-tab-none", content));
        column->addStretch(1);
        return;
    }

    auto* stores = new QComboBox;
    stores->setObjectName(QStringLiteral("product-stores-tab-store"));
    stores->setAccessibleName(QStringLiteral("Point de vente"));
    // Long names are cut rather than widening the page.
    stores->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    stores->setMinimumContentsLength(12);
    for (const Json& row : _rows) {
        const QString uuid = json::textOf(json::at(row, "store_uuid"));
        stores->addItem(json::text(row, "name"), uuid);
        if (_selected && uuid == *_selected)
            stores->setCurrentIndex(stores->count() - 1);
    }
    // Qt sends activated for a user's choice, even of the entry already shown; the comparison then
    // keeps the current page with its search and list. The setCurrentIndex above does not send it.
    connect(stores, &QComboBox::activated, this, [this, stores](int index) {
        const QString uuid = stores->itemData(index).toString();
        if (_selected && *_selected == uuid)
            return;
        _selected = uuid;
        _showStore();
    });
    // Which store is shown, not work to keep.
    TiskrelLeaveGuard::optOut(stores);
    column->addWidget(tiskrelInputDecoration(stores, {.label = QStringLiteral("Point de vente")}));
    auto* host = new QVBoxLayout;
    host->setContentsMargins(0, 0, 0, 0);
    column->addLayout(host, 1);
    _storeHost = host;
    _showStore();
}

void ProductStoresTab::_showStore()
{
    if (!_storeHost || !_selected)
        return;
    // Null when called from _fill, since the old page went with the old content; set when the user
    // picks another store.
    if (_storePage)
        delete _storePage.data();
    QString name;
    for (const Json& row : _rows)
        if (json::textOf(json::at(row, "store_uuid")) == *_selected)
            name = json::text(row, "name");
    // A fresh page for every store: its search and list start anew.
    const PageArgs args{{PageArg::id, *_selected},
                        {ProductStoresArg::name, name},
                        {ProductStoresArg::embedded, true},
                        {ProductStoresArg::editable, _canManage}};
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("StoreProductsPage"), args, PageContext{name, _content});
    _storePage = page;
    _storeHost->addWidget(page, 1);
    page->show();
}
