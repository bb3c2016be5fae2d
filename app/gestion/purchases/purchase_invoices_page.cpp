/*
 * Shows the received purchase documents as a paged list under a filter panel. The filter widgets
 * feed a status, a locking value and a search text, which the page loader sends to the service
 * along with the page number; the "Filtrer" button restarts the list so that they apply from its
 * start. The list calls back into the page for its data and for the widget of each item. From a
 * row, one coroutine fetches the PDF and opens it, another pushes the detail page.
 */
#include "gestion/purchases/purchase_invoices_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_invoice_detail_page.h"
#include "gestion/purchases/purchase_invoice_rules.h"
#include "gestion/purchases/purchase_widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// "value" is the status sent to the service and also ends the segment's object name; "label" is
// the UTF-8 text shown.
struct InvoiceSegment {
    const char* value;
    const char* label;
};
// The order matters: the segment's index picks the status from this table. The empty value of the
// first entry matches _status as it starts, so the first load asks for no particular status.
constexpr InvoiceSegment kInvoiceSegments[] = {{"", "Toutes"}, {"review", "À vérifier"}, {"validated", "Validées"}};

} // namespace

PurchaseInvoicesPage::PurchaseInvoicesPage(GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Factures d’achat"), nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("purchase-invoices-page"));
    setEyebrow(QStringLiteral("Achats"));
    setIcon(QStringLiteral("receipt_long"));

    _search = purchaseSearchField(QStringLiteral("purchase-invoices-search"), QStringLiteral("Fournisseur, n° de facture ou fichier"));

    // Choosing a segment or a locking only records it; the next page loaded reads it.
    QList<ProductSegments::Segment> segments;
    for (const InvoiceSegment& segment : kInvoiceSegments)
        segments.append({QString::fromUtf8(segment.label),
                         QStringLiteral("purchase-invoices-status-") + (*segment.value ? QString::fromLatin1(segment.value) : QStringLiteral("all"))});
    _segments = new ProductSegments(segments, 0, [this](int index) { _status = QString::fromLatin1(kInvoiceSegments[index].value); });
    _segments->setObjectName(QStringLiteral("purchase-invoices-status"));

    _lockedBox = new QComboBox;
    _lockedBox->setObjectName(QStringLiteral("purchase-invoices-locked"));
    _lockedBox->setToolTip(QStringLiteral("Verrouillage"));
    _lockedBox->setAccessibleName(QStringLiteral("Verrouillage"));
    // The item's data, not its text, is what goes to the service. Adding the first item makes it
    // current, but the signal is connected only afterwards; _locked is still right, since it
    // starts empty like the data of "Tous".
    _lockedBox->addItem(QStringLiteral("Tous"), QString());
    _lockedBox->addItem(QStringLiteral("Comptable"), QStringLiteral("1"));
    _lockedBox->addItem(QStringLiteral("Non verrouillés"), QStringLiteral("0"));
    connect(_lockedBox, &QComboBox::currentIndexChanged, this, [this](int index) { _locked = _lockedBox->itemData(index).toString(); });

    _apply = new QPushButton(QStringLiteral("Filtrer"));
    _apply->setObjectName(QStringLiteral("purchase-invoices-apply"));
    TiskrelTheme::setVariant(_apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_apply, &QPushButton::clicked, this, [this] { _filter(); });

    auto* panel = new TiskrelFilterPanel({_search, _segments, _lockedBox, _apply});
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The list drives the page through these callbacks: one fetches a page by number, one builds
    // an item's widget, and countLabel() words the total.
    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& item, QWidget* parent) { return _row(item, parent); },
                          QStringLiteral("Aucune facture d’achat."), &purchaseInvoice::countLabel);
    _list->setObjectName(QStringLiteral("purchase-invoices-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);
    column->addWidget(panel);
    column->addWidget(_list, 1);
    setBody(new TiskrelWorkspace(body));
    _filterHost = body;
    body->installEventFilter(this);
    // Gives the fields their widths at once; later changes come through the event filter, on each
    // resize of the body.
    _sizeFilters();
}

bool PurchaseInvoicesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == _filterHost)
        _sizeFilters();
    // The event is only observed: it still goes to the base class, whose answer decides whether it
    // travels on.
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void PurchaseInvoicesPage::_sizeFilters()
{
    // The 32 is the column's left and right margins, 16 each, so the width compared is the one
    // left for the panel. A body of 732 gives 700 and takes the wide layout; one of 731 gives 699,
    // and both fields become 675 wide.
    const int width = _filterHost ? _filterHost->width() - 32 : 0;
    if (width < kPanelBreak) {
        // The floor keeps the fields usable in a very narrow body: at 100 the sum would give 44,
        // and 120 is used.
        const int whole = std::max(120, width - 24);
        _search->setFixedWidth(whole);
        _lockedBox->setFixedWidth(whole);
    } else {
        _search->setFixedWidth(380);
        _lockedBox->setFixedWidth(200);
    }
}

void PurchaseInvoicesPage::_filter()
{
    // Counted before the reload starts, so listIdentity() already differs from its former value
    // when the list begins to load.
    ++_reloadCounter;
    launch(this, _list->reload());
}

QCoro::Task<PagedResult> PurchaseInvoicesPage::_loadPage(int page)
{
    // The copy lives in the coroutine's frame, so the service object called is still there while
    // the answer is awaited. No failure is caught here: it passes to whoever awaits the page, the
    // list.
    const GestionService service = _service;
    const Json answer = co_await guarded(this, service.purchaseInvoices(page, _search->text(), _status, _locked));
    co_return PagedResult::fromResponse(answer);
}

// The whole card is a button that opens the detail, with the download button as a child that
// handles its own clicks. The badge and the chip let the mouse through, so that pressing them
// presses the card.
QWidget* PurchaseInvoicesPage::_row(const Json& invoice, QWidget* parent)
{
    QPushButton* card = purchaseRowCard(QStringLiteral("purchase-invoice-row"), parent);
    // The cast is unchecked: it relies on purchaseRowCard() giving its card a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(card->layout());
    row->setContentsMargins(16, 12, 12, 12);
    const bool creditNote = purchaseInvoice::isCreditNote(invoice);
    auto* badge = new DetailIconBadge(creditNote ? QStringLiteral("sticky_note_2") : QStringLiteral("receipt_long"),
                                      creditNote ? DetailTone::accent : DetailTone::primary, 40, card);
    badge->setObjectName(QStringLiteral("purchase-invoice-badge"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = purchaseRowText(purchaseInvoice::listTitle(invoice), card, true);
    title->setObjectName(QStringLiteral("purchase-invoice-title"));
    // The list measures a row by its height for the width, which wrapped text gives.
    title->setWordWrap(true);
    texts->addWidget(title);
    QLabel* meta = purchaseRowText(purchaseInvoice::listSubtitle(invoice), card);
    meta->setObjectName(QStringLiteral("purchase-invoice-meta"));
    meta->setWordWrap(true);
    // A document with neither number nor date, and that is no credit note, has an empty subtitle;
    // hiding the label keeps it from taking up a line.
    meta->setVisible(!meta->text().isEmpty());
    TiskrelTheme::setTextRole(meta, QStringLiteral("secondary"));
    texts->addWidget(meta);
    row->addLayout(texts, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    // A null total shows a dash, which keeps an unknown amount distinct from a real zero. Without
    // a currency, the amount is shown in euros.
    const Json& totalMinor = json::at(invoice, "total_minor");
    QLabel* total = purchaseRowText(totalMinor.is_null() ? QStringLiteral("—")
                                                      : figures::amount(totalMinor, json::text(invoice, "currency", QStringLiteral("EUR"))),
                                 card, true);
    total->setObjectName(QStringLiteral("purchase-invoice-total"));
    total->setAlignment(Qt::AlignRight);
    trailing->addWidget(total, 0, Qt::AlignRight);
    auto* chip = new GestionStatusChip(purchaseInvoice::reviewStatus(invoice), std::nullopt, card);
    chip->setObjectName(QStringLiteral("purchase-invoice-chip"));
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing->addWidget(chip, 0, Qt::AlignRight);
    row->addLayout(trailing);

    auto* download = new QToolButton(card);
    download->setObjectName(QStringLiteral("purchase-invoice-download"));
    download->setToolTip(QStringLiteral("Télécharger"));
    download->setAccessibleName(QStringLiteral("Télécharger"));
    download->setAutoRaise(true);
    download->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::keepFresh(download, [download] {
        download->setIcon(materialIcon(QStringLiteral("download"), 22, TiskrelTheme::colors(download).primary));
    });
    row->addWidget(download, 0, Qt::AlignVCenter);
    // Must follow the last widget added to the row, because the size hint counts only what the
    // layout already holds.
    card->setMinimumHeight(row->sizeHint().height());

    // The document is captured by value: the reference given to _row() need not last until the
    // click.
    connect(download, &QToolButton::clicked, this, [this, invoice] { launch(this, _download(invoice)); });
    const QString id = json::text(invoice, "id");
    connect(card, &QPushButton::clicked, this, [this, id] { launch(this, _open(id)); });
    return card;
}

// Takes its own copy of the document, as the coroutine still needs the file name after waiting for
// the bytes.
QCoro::Task<void> PurchaseInvoicesPage::_download(Json invoice)
{
    const GestionService service = _service;
    QByteArray bytes;
    try {
        bytes = co_await guarded(this, service.purchaseInvoiceDocument(json::text(invoice, "id")));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, settingsError(std::current_exception()));
        co_return;
    }
    co_await guarded(this, openDocument(this, std::move(bytes), purchaseInvoice::documentFileName(invoice), QStringLiteral("application/pdf")));
}

QCoro::Task<void> PurchaseInvoicesPage::_open(QString id)
{
    // The row keeps what it showed: the list is not restarted afterwards.
    QWidget* page = new PurchaseInvoiceDetailPage(id, _service);
    co_await guarded(this, pushPageForResult(this, page));
}
