/*
 * Shows purchase orders as a paged list with search, status and supplier filters, and opens the
 * pages that create, import or show an order. The list calls _loadPage for each page; that call
 * reads the current filters, asks the service, and takes the management right and the suppliers
 * from the answer's meta, while _card draws each order. Changing a filter starts no load by
 * itself: _filter does, from the header button. The add, import and open paths each wait for the
 * pushed page to end and then go through _filter too, so the list reflects what was done there.
 */
#include "gestion/purchases/purchases_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_detail_page.h"
#include "gestion/purchases/purchase_editor_page.h"
#include "gestion/purchases/purchase_import_page.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/purchases/purchase_widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

PurchasesPage::PurchasesPage(bool create, GestionService service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Achats"), create, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("purchases-page"));
    setEyebrow(QStringLiteral("Achats"));
    setIcon(QStringLiteral("shopping_cart"));

    _search = purchaseSearchField(QStringLiteral("purchases-search"), QStringLiteral("Fournisseur, référence ou n° de commande"));

    _statusBox = new QComboBox;
    _statusBox->setObjectName(QStringLiteral("purchases-status"));
    _statusBox->setToolTip(QStringLiteral("Statut"));
    _statusBox->setAccessibleName(QStringLiteral("Statut"));
    _statusBox->addItem(QStringLiteral("Tous"), QString());
    // The label is only shown; the code travels as item data and is what the filter keeps. The
    // handler is connected after the entries are added, so filling the box does not run it.
    for (const auto& [code, label] : purchase::statuses())
        _statusBox->addItem(label, code);
    // Choosing only records the choice; the next page loaded reads it.
    connect(_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) { _status = _statusBox->itemData(index).toString(); });

    _supplierBox = new QComboBox;
    _supplierBox->setObjectName(QStringLiteral("purchases-supplier"));
    _supplierBox->setToolTip(QStringLiteral("Fournisseur"));
    _supplierBox->setAccessibleName(QStringLiteral("Fournisseur"));
    // Stays hidden until _fillSuppliers has at least two suppliers to offer.
    _supplierBox->setVisible(false);
    // The index is -1 when nothing is selected, for instance in an empty box, and then the
    // supplier filter is cleared.
    connect(_supplierBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { _supplier = index < 0 ? QString() : _supplierBox->itemData(index).toString(); });

    auto* panel = new TiskrelFilterPanel({_search, _statusBox, _supplierBox});
    // Ignored lets the panel become narrower than its fixed-width fields ask for. Otherwise those
    // fields would hold the body wide and the narrow arrangement might not be reached.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The list keeps these callbacks and decides when to use them: one fetches a page, one builds
    // a row, and countLabel words the total.
    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& item, QWidget* parent) { return _card(item, parent); }, QStringLiteral("Aucun achat."),
                          &purchase::countLabel);
    _list->setObjectName(QStringLiteral("purchases-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);
    column->addWidget(panel);
    column->addWidget(_list, 1);
    setBody(new TiskrelWorkspace(body));
    // Set before the event filter is installed, because eventFilter and _sizeFilters both rely on
    // it.
    _filterHost = body;
    body->installEventFilter(this);
    _publishActions();
    // Gives the fields a width now, without waiting for the first resize event.
    _sizeFilters();
}

void PurchasesPage::openCreation() { launch(this, _add()); }

bool PurchasesPage::eventFilter(QObject* watched, QEvent* event)
{
    // The break follows the body's width.
    if (event->type() == QEvent::Resize && watched == _filterHost)
        _sizeFilters();
    // The event is passed on in every case, so the resize is observed and not consumed.
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void PurchasesPage::_sizeFilters()
{
    // 32 is the body column's left and right margins, 16 each. Without a host the width counts as
    // 0.
    const int width = _filterHost ? _filterHost->width() - 32 : 0;
    if (width < kPanelBreak) {
        // In the narrow arrangement each field gets the same width: a body of 300 leaves 268, so
        // fields of 244. The floor of 120 keeps the width usable when the body is tiny or not yet
        // laid out.
        const int whole = std::max(120, width - 24);
        for (QWidget* field : {static_cast<QWidget*>(_search), static_cast<QWidget*>(_statusBox), static_cast<QWidget*>(_supplierBox)})
            field->setFixedWidth(whole);
    } else {
        _search->setFixedWidth(360);
        _statusBox->setFixedWidth(190);
        _supplierBox->setFixedWidth(220);
    }
}

void PurchasesPage::_publishActions()
{
    // Skips rebuilding the header when the right is the one already published. Whoever changes
    // _canManage must call this method afterwards, as _loadPage does.
    if (_published == _canManage)
        return;
    _published = _canManage;
    QList<TiskrelHeaderAction> actions{{.key = QStringLiteral("purchases-filter"),
                                        .icon = QStringLiteral("filter_alt"),
                                        .label = QStringLiteral("Filtrer"),
                                        .onPressed = [this] { _filter(); },
                                        .filled = true}};
    // Adding and importing appear only with the management right; filtering is there for everyone.
    if (_canManage) {
        actions.append({.key = QStringLiteral("purchases-add"),
                        .icon = QStringLiteral("add"),
                        .label = QStringLiteral("Ajouter"),
                        .onPressed = [this] { launch(this, _add()); },
                        .filled = true});
        actions.append({.key = QStringLiteral("purchases-import"),
                        .icon = QStringLiteral("file_upload"),
                        .label = QStringLiteral("Importer"),
                        .onPressed = [this] { launch(this, _import()); }});
    }
    setActions(actions);
}

void PurchasesPage::_fillSuppliers()
{
    // clear() and the first addItem both change the current index. Blocking the signals keeps
    // those steps from rewriting _supplier through its handler.
    _supplierBox->blockSignals(true);
    _supplierBox->clear();
    _supplierBox->addItem(QStringLiteral("Tous"), QString());
    for (const Json& supplier : _suppliers) {
        const QString code = json::textOf(json::at(supplier, "code"));
        const Json& name = json::at(supplier, "name");
        // A supplier without a name is listed by its code, and the code is the filter value either
        // way.
        _supplierBox->addItem(name.is_null() ? code : json::textOf(name), code);
    }
    _supplierBox->blockSignals(false);
    // With a single supplier there is nothing to choose, so the box appears from two on.
    _supplierBox->setVisible(_suppliers.size() > 1);
}

void PurchasesPage::_filter()
{
    ++_reloadCounter;
    launch(this, _list->reload());
}

QCoro::Task<PagedResult> PurchasesPage::_loadPage(int page)
{
    // The copy lives in the coroutine's frame, so the call does not depend on the page's own
    // member while it is suspended.
    const GestionService service = _service;
    const Json answer = co_await guarded(this, service.purchases(page, _search->text(), _status, _supplier));
    const Json& meta = json::at(answer, "meta");
    const Json& canManage = json::at(meta, "can_manage");
    // Only a JSON true grants the right: a missing value, 1 or the text "true" all count as no.
    // The type test comes first so that get<bool> is reached only for a boolean.
    const bool manage = canManage.is_boolean() && canManage.get<bool>();
    if (manage != _canManage) {
        _canManage = manage;
        _publishActions();
    }
    const Json& suppliers = json::at(meta, "suppliers");
    // Suppliers are taken from a first page and only while none are known. Later reloads therefore
    // leave the box alone and keep the user's choice; if the list came back empty, the next first
    // page tries again.
    if (page == 1 && suppliers.is_array() && _suppliers.isEmpty()) {
        _suppliers = purchase::maps(suppliers);
        _fillSuppliers();
    }
    co_return PagedResult::fromResponse(answer);
}

QWidget* PurchasesPage::_card(const Json& order, QWidget* parent)
{
    QPushButton* card = purchaseRowCard(QStringLiteral("purchase-card"), parent);
    // Relies on purchaseRowCard having installed a QHBoxLayout; static_cast does not check it.
    auto* row = static_cast<QHBoxLayout*>(card->layout());
    auto* badge = new DetailIconBadge(QStringLiteral("shopping_cart"), DetailTone::primary, 40, card);
    // The badge, like the texts and the status chip, lets clicks through to the card.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = purchaseRowText(purchase::supplierName(order), card, true);
    title->setObjectName(QStringLiteral("purchase-card-title"));
    texts->addWidget(title);
    // The date comes first and the line count last; the customer reference and order number appear
    // between them only when filled, as in "date · REF · BC 12 · 3 lignes".
    QStringList parts{frenchDateOfIso(json::at(order, "ordered_at"))};
    if (purchase::filled(order, "customer_reference"))
        parts.append(purchase::filledText(order, "customer_reference"));
    if (purchase::filled(order, "purchase_order_number"))
        parts.append(QStringLiteral("BC ") + purchase::filledText(order, "purchase_order_number"));
    parts.append(purchase::linesLabel(order));
    QLabel* meta = purchaseRowText(parts.join(QStringLiteral(" · ")), card);
    meta->setObjectName(QStringLiteral("purchase-card-meta"));
    meta->setWordWrap(true);
    TiskrelTheme::setTextRole(meta, QStringLiteral("secondary"));
    texts->addWidget(meta);
    row->addLayout(texts, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    // The amount is in minor units, and an order without a currency is shown in EUR.
    QLabel* total = purchaseRowText(figures::amount(json::at(order, "total_minor"), json::text(order, "currency", QStringLiteral("EUR"))), card, true);
    total->setObjectName(QStringLiteral("purchase-card-total"));
    total->setAlignment(Qt::AlignRight);
    trailing->addWidget(total, 0, Qt::AlignRight);
    auto* chip = new GestionStatusChip(json::text(order, "status"), std::nullopt, card);
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing->addWidget(chip, 0, Qt::AlignRight);
    row->addLayout(trailing);
    // A QPushButton computes its size hint from its own text and icon, not from a layout inside
    // it, so the height is taken from the row. This must follow the last widget added, or the card
    // would be too short.
    card->setMinimumHeight(row->sizeHint().height());

    // The id is copied out because the order is only a reference for this call, while the click
    // comes later.
    const QString id = json::text(order, "id");
    connect(card, &QPushButton::clicked, this, [this, id] { launch(this, _open(id)); });
    return card;
}

QCoro::Task<void> PurchasesPage::_add()
{
    QWidget* page = new PurchaseEditorPage(std::nullopt, _service.workspace());
    // Resumes once the pushed page gives its result. The result is not looked at, so the list
    // reloads even if nothing was created.
    co_await guarded(this, pushPageForResult(this, page));
    _filter();
}

QCoro::Task<void> PurchasesPage::_import()
{
    QWidget* page = new PurchaseImportPage(_service.workspace());
    co_await guarded(this, pushPageForResult(this, page));
    _filter();
}

// Takes the id by value so the coroutine holds its own copy while the detail page is open.
QCoro::Task<void> PurchasesPage::_open(QString id)
{
    QWidget* page = new PurchaseDetailPage(id, _service);
    co_await guarded(this, pushPageForResult(this, page));
    _filter();
}
