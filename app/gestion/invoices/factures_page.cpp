/*
 * Lists invoices page by page behind a filter panel, and opens the editor or one invoice from
 * there. The filter boxes write into pending members; applyFilters copies them into _applied, and
 * each page load sends _applied to the service, so a choice has no effect before that copy. The
 * answer becomes a PagedResult whose items _card turns into clickable buttons, using the static
 * text helpers for money, status, balance and details. Creating an invoice reloads the list
 * afterwards, while opening one leaves it alone.
 */
#include "gestion/invoices/factures_page.h"

#include "gestion/invoices/facture_detail_page.h"

#include "core/utils/checked_number.h"
#include "core/utils/received_formats.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/workspace.h"
#include "gestion/document_editor_page.h"
#include "gestion/widgets/list_card.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Fixed, unlike the tone of the other statuses, which comes from the theme's primary colour.
const QColor kIssuedGreen(0x4C, 0xAF, 0x50);

const Json& facturesObject(const Json& invoice, const char* key)
{
    // Static because the function returns a reference: the fallback must outlive the call. Callers
    // can then look up keys without testing whether the value is missing or of another type.
    static const Json empty = Json::object();
    const Json& value = json::at(invoice, key);
    return value.is_object() ? value : empty;
}

// A whole number of cents: a number's integer part, else a text read as a whole number, else 0.
qint64 facturesCents(const Json& amount)
{
    if (amount.is_number()) {
        // A double holds whole numbers exactly up to about 9.007e15, so the bound stays below
        // that. 1234.9 gives 1234; an infinite or larger value gives 0 and is not tried as text.
        const double value = amount.get<double>();
        return std::isfinite(value) && std::fabs(value) < 9.0e15 ? checked::truncated(value).value_or(0) : 0;
    }
    bool ok = false;
    // The whole text must be an integer: " 1250 " gives 1250, while "12.50" fails and gives 0.
    const qint64 value = json::textOf(amount).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

FacturesPage::FacturesPage(bool openEditor, std::optional<DevisService> service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Factures"), openEditor, parent), _service(service.value_or(DevisService()))
{
    setObjectName(QStringLiteral("factures-page"));
    setSubtitle(QStringLiteral("Consultation des factures de la société active."));
    setEyebrow(QStringLiteral("Activité commerciale"));
    setIcon(QStringLiteral("receipt_long"));
    setActions({{.key = QStringLiteral("factures-new"),
                 .icon = QStringLiteral("add"),
                 .label = QStringLiteral("Nouvelle facture"),
                 .onPressed = [this] { launch(this, _create()); },
                 .filled = true}});

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("factures-search"));
    _search->setPlaceholderText(QStringLiteral("Numéro, client, e-mail ou n° de commande"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    // The choices only record their value: "Filtrer" applies them.
    _statusBox = new QComboBox;
    _statusBox->setObjectName(QStringLiteral("factures-status"));
    _statusBox->setToolTip(QStringLiteral("Statut"));
    for (const auto& [value, label] : {std::pair{"", "Toutes les factures"}, std::pair{"draft", "Brouillon"}, std::pair{"issued", "Émise"}})
        _statusBox->addItem(QString::fromUtf8(label), QString::fromLatin1(value));
    // Connected after the items are added, because the first addItem already moves the index to 0.
    // _status starts empty, which is also the value of that first item, so box and member agree.
    connect(_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _status = index < 0 ? QString() : _statusBox->itemData(index).toString();
    });
    _periodBox = new PeriodDropdown(ListPeriod::all, [this](ListPeriod period) { _period = period; });
    _periodBox->setObjectName(QStringLiteral("factures-period"));
    _lockBox = new QComboBox;
    _lockBox->setObjectName(QStringLiteral("factures-locked"));
    _lockBox->setToolTip(QStringLiteral("Verrouillage"));
    // Kept as text so that three states fit: empty for no choice, "1" for locked, "0" for not
    // locked.
    for (const auto& [value, label] : {std::pair{"", "Toutes"}, std::pair{"1", "Verrouillées"}, std::pair{"0", "Non verrouillées"}})
        _lockBox->addItem(QString::fromUtf8(label), QString::fromLatin1(value));
    connect(_lockBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _locked = index < 0 ? QString() : _lockBox->itemData(index).toString();
    });
    auto* apply = new QPushButton(QStringLiteral("Filtrer"));
    apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(apply, &QPushButton::clicked, this, &FacturesPage::applyFilters);

    _panel = new TiskrelFilterPanel({_search, _statusBox, _periodBox, _lockBox, apply}, nullptr, 12);
    // An ignored horizontal policy keeps the fields' fixed widths from setting a minimum width for
    // the column. Otherwise the body could not shrink below the widths _sizeFilters last gave, and
    // the narrow arrangement might never be reached.
    _panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& item, QWidget* parent) { return _card(item, parent); },
                          QStringLiteral("Aucune facture pour ces filtres."), &FacturesPage::countLabel);
    _list->setObjectName(QStringLiteral("factures-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(14);
    column->addWidget(_panel);
    column->addWidget(_list, 1);
    setBody(body);
    // eventFilter compares the watched object with body(), so the filter goes on the same widget
    // that was handed to setBody.
    body->installEventFilter(this);
    _sizeFilters();
}

QString FacturesPage::countLabel(qint64 total)
{
    // The plural starts at 2, as French has it: "0 facture", "1 facture", "2 factures".
    return QString::number(total) + QStringLiteral(" facture") + (total >= 2 ? QStringLiteral("s") : QString());
}

QString FacturesPage::_money(const Json& amount, const QString& currency)
{
    // Normalised before the empty test, so a currency of blanks also falls back to EUR and " usd "
    // becomes "USD".
    const QString code = currency.trimmed().toUpper();
    // In euros unless the invoice names another currency.
    return figures::amount(facturesCents(amount), code.isEmpty() ? QStringLiteral("EUR") : code);
}

QString FacturesPage::statusLabel(const QString& status)
{
    if (status == QStringLiteral("issued"))
        return QStringLiteral("Émise");
    if (status == QStringLiteral("draft"))
        return QStringLiteral("Brouillon");
    if (status.isEmpty())
        return QStringLiteral("Statut inconnu");
    // A status not known here is still shown, with its underscores as spaces: "partly_paid" reads
    // "partly paid". The copy is needed because replace changes the string in place.
    return QString(status).replace(u'_', u' ');
}

QString FacturesPage::balanceLine(const Json& invoice)
{
    bool ok = false;
    // Stricter than facturesCents: a text such as "12.5" gives no line at all, not an amount of 0.
    // The status must also be "issued", so a draft shows no balance even when it carries one.
    const qint64 balance = json::textOf(json::at(invoice, "balance_minor")).trimmed().toLongLong(&ok);
    if (!ok || balance <= 0 || json::text(invoice, "status") != QStringLiteral("issued"))
        return {};
    return QStringLiteral("Reste ") + _money(Json(balance), json::text(invoice, "currency"));
}

QString FacturesPage::infoLine(const Json& invoice)
{
    const Json& metadata = facturesObject(invoice, "metadata");
    // The date always takes the first place; shop and order follow only when present, so no
    // separator is left dangling. With both, the line ends like "Boutique · Cde 1001".
    QStringList parts{listDate(json::at(invoice, "document_date"))};
    if (const QString shop = json::text(metadata, "shop_name"); !shop.isEmpty())
        parts.append(shop);
    // The shop's own reference wins; "order_number" is read only when that one is empty.
    QString order = json::text(metadata, "shop_order_reference");
    if (order.isEmpty())
        order = json::text(metadata, "order_number");
    if (!order.isEmpty())
        parts.append(QStringLiteral("Cde ") + order);
    return parts.join(QStringLiteral(" · "));
}

void FacturesPage::openCreation() { launch(this, _create()); }

bool FacturesPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only reacts to the resize and then hands the event on, so the body still receives it unless
    // the base class decides otherwise.
    if (watched == body() && event->type() == QEvent::Resize)
        _sizeFilters();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void FacturesPage::_sizeFilters()
{
    // The 32 are the column's left and right margins of 16 each. Without a body the width counts
    // as 0 and the minimum sizes below apply.
    const int width = body() ? body()->width() - 32 : 0;
    const int inner = std::max(240, width - 24);
    // A body 1032 wide gives width 1000 and inner 976: search 488, status and period 214 each,
    // lock 180.
    if (width >= kPanelBreak) {
        _search->setFixedWidth(int(inner * 0.50));
        _statusBox->setFixedWidth(int(inner * 0.22));
        _periodBox->setFixedWidth(int(inner * 0.22));
        _lockBox->setFixedWidth(180);
    } else {
        // The two halves plus a gap of 12 fill the inner width: a body of 432 gives width 400,
        // inner 376 and halves of 182, and 182 + 12 + 182 = 376. Below a width of 256 the halves
        // stay at 110.
        const int half = std::max(110, (width - 36) / 2);
        _search->setFixedWidth(inner);
        _lockBox->setFixedWidth(inner);
        _statusBox->setFixedWidth(half);
        _periodBox->setFixedWidth(half);
    }
}

void FacturesPage::applyFilters()
{
    GestionListFilter filter;
    filter.search = _search->text().trimmed();
    filter.status = _status;
    filter.locked = _locked;
    filter.range = listPeriod::range(_period);
    // Stored before the reload, since _loadPage reads it. Later pages use this same copy, so
    // changing a box while scrolling cannot mix two filters in one list. The period is turned into
    // its range here, at the press, and not again for each page.
    _applied = filter;
    launch(this, _list->reload());
}

QCoro::Task<PagedResult> FacturesPage::_loadPage(int page)
{
    // The copy lives in the coroutine's frame, so the service being called lasts through the wait
    // whatever happens to the page's own member.
    const DevisService service = _service;
    const Json answer = co_await service.listInvoices(page, _applied);
    co_return PagedResult::fromResponse(answer);
}

QWidget* FacturesPage::_card(const Json& invoice, QWidget* parent)
{
    QPushButton* card = gestionListCard(QStringLiteral("facture-card"), parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(0);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("receipt_long"), 22, [](const TiskrelColors& c) { return c.primary; }, card));
    // A null result means there is no lock to show, and then its spacing is left out too.
    if (QWidget* lock = gestionCardLock(invoice, 16, QStringLiteral("facture-card-lock"), card)) {
        row->addSpacing(6);
        row->addWidget(lock);
    }
    row->addSpacing(14);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const Json& number = json::at(invoice, "document_number");
    // A null number is titled as a draft whatever the status says; the pill further down shows the
    // status itself.
    texts->addWidget(gestionCardText(number.is_null() ? QStringLiteral("Facture brouillon") : json::textOf(number), card, 900, 16));
    QString client = json::text(facturesObject(invoice, "client_snapshot"), "display_name");
    QLabel* clientLine = gestionCardText(client.isEmpty() ? QStringLiteral("Client non renseigné") : client, card, QFont::Normal);
    // Wrapping gives the row a height for its width, which the list measures
    // (a button's own size hint ignores its layout); one line shows.
    clientLine->setWordWrap(true);
    clientLine->setMaximumHeight(clientLine->fontMetrics().lineSpacing() + 2);
    texts->addWidget(clientLine);
    QLabel* info = gestionCardText(infoLine(invoice), card, QFont::Normal, 13);
    TiskrelTheme::setTextRole(info, QStringLiteral("secondary"));
    texts->addWidget(info);
    // The stretch gives the texts all the spare width and pushes the status and amounts to the
    // right edge.
    row->addLayout(texts, 1);
    row->addSpacing(12);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(6);
    const QString status = json::text(invoice, "status");
    QLabel* pill = gestionCardText(statusLabel(status), card, 800);
    pill->setObjectName(QStringLiteral("facture-status"));
    const bool issued = status == QStringLiteral("issued");
    TiskrelTheme::keepFresh(pill, [pill, issued] {
        QColor tone = issued ? kIssuedGreen : TiskrelTheme::colors(pill).primary;
        QColor fill = tone;
        // The fill is the text's tone at 13 % opacity. Its name needs HexArgb to keep the alpha,
        // so the issued green becomes #214caf50; the plain name would paint it solid.
        fill.setAlphaF(0.13);
        pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 6px 10px; }")
                                .arg(tone.name(), fill.name(QColor::HexArgb)));
    });
    trailing->addWidget(pill, 0, Qt::AlignRight);
    QLabel* total = gestionCardText(_money(json::at(invoice, "total_minor"), json::text(invoice, "currency")), card, 900);
    total->setObjectName(QStringLiteral("facture-total"));
    total->setAlignment(Qt::AlignRight);
    trailing->addWidget(total);
    if (const QString rest = balanceLine(invoice); !rest.isEmpty()) {
        QLabel* balance = gestionCardText(rest, card, 700, 12);
        balance->setObjectName(QStringLiteral("facture-balance"));
        balance->setAlignment(Qt::AlignRight);
        TiskrelTheme::keepFresh(balance, [balance] {
            balance->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(balance).error.name()));
        });
        trailing->addWidget(balance);
    }
    row->addLayout(trailing);
    row->addSpacing(4);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, card));
    // The pill's padding comes from its style sheet: polish before measuring.
    for (QLabel* label : card->findChildren<QLabel*>())
        label->ensurePolished();
    // Taken once every part is in the row, because the button's own hint would not make room for
    // them. Anything added to the layout after this line is not counted.
    card->setMinimumHeight(row->sizeHint().height());

    const QString id = json::text(invoice, "id");
    // The id is captured by value: the click comes long after the invoice reference passed to this
    // method may have gone.
    connect(card, &QPushButton::clicked, this, [this, id] { launch(this, _open(id)); });
    return card;
}

QCoro::Task<void> FacturesPage::_create()
{
    // Read again however it closed: a create whose answer never came shows
    // here if it was made.
    QWidget* page = new DocumentEditorPage(GestionNewDocument::invoice);
    // Waits until the editor closes, so the reload after it can find the new invoice. That reload
    // uses the filters last applied, which may hide the invoice just created.
    co_await guarded(this, pushPageForResult(this, page));
    launch(this, _list->reload());
}

// The id is taken by value because a coroutine keeps its parameters in its frame, while a
// reference could dangle across the wait.
QCoro::Task<void> FacturesPage::_open(QString id)
{
    // The list stays as it is when the invoice closes.
    QWidget* page = new FactureDetailPage(id, _service);
    co_await guarded(this, pushPageForResult(this, page));
}
