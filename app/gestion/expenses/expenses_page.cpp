/*
 * Shows the expenses page by page under a filter panel and a row of totals. The filter controls
 * only record their value; _filter() reloads the list, which calls _loadPage(), and that is where
 * the recorded values become a request. Each answer also brings the right to create, the
 * categories and the totals, so _loadPage() refreshes the header, the category box and the tiles
 * before handing the rows to the list. _row() draws one expense and opens it; coming back from the
 * editor or the detail page with true runs _filter() again.
 */
#include "gestion/expenses/expenses_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/workspace.h"
#include "gestion/expenses/expense_detail_page.h"
#include "gestion/expenses/expense_editor_page.h"
#include "gestion/expenses/expense_rules.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/purchases/purchase_widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each item shows its label and keeps its value as data; in the filters an empty value means no
// restriction. The items go in before the caller connects to the box, so filling it triggers
// nothing.
QComboBox* expensesChoice(const char* key, const QString& name, const QList<QPair<QString, QString>>& items)
{
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(key));
    box->setToolTip(plain_text::toolTip(name));
    box->setAccessibleName(name);
    for (const auto& [value, label] : items)
        box->addItem(label, value);
    return box;
}

// The row's badge: the receipt in the category colour on the same colour at 18 %.
class ExpenseBadge : public QWidget {
public:
    ExpenseBadge(QColor color, QWidget* parent) : QWidget(parent), _color(color)
    {
        setObjectName(QStringLiteral("expense-badge"));
        setFixedSize(40, 40);
        // Lets clicks on the badge through to the card beneath, which is the button that opens the
        // expense.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A copy is faded for the disc, so that the icon can still be drawn in the full colour.
        QColor fill = _color;
        fill.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
        const QPixmap icon = materialIcon(QStringLiteral("receipt_long"), 20, _color).pixmap(20, 20);
        // Centres the icon: in the 40 pixel badge it starts at (40 - 20) / 2 = 10 on both axes.
        painter.drawPixmap((width() - 20) / 2, (height() - 20) / 2, icon);
    }

private:
    QColor _color;
};

} // namespace

// Builds the controls, then the list, then the body that holds them. _sizeFilters() comes last
// because it uses all five controls without a null check.
ExpensesPage::ExpensesPage(bool create, GestionService service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Frais"), create, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("expenses-page"));
    setSubtitle(QStringLiteral("Loyer, énergie, assurances : le coût de structure de la société."));
    setEyebrow(QStringLiteral("Achats"));
    setIcon(QStringLiteral("account_balance_wallet"));

    _search = purchaseSearchField(QStringLiteral("expenses-search"), QStringLiteral("Libellé, référence ou fournisseur"));

    // Each choice is only recorded; the next page loaded reads it.
    _statusBox = expensesChoice("expenses-status", QStringLiteral("Paiement"),
                                {{QString(), QStringLiteral("Tous")},
                                 {QStringLiteral("pending"), QStringLiteral("À payer")},
                                 {QStringLiteral("paid"), QStringLiteral("Payés")},
                                 {QStringLiteral("overdue"), QStringLiteral("En retard")}});
    // The item's value is recorded, not its label, since the request needs "pending" and not "À
    // payer".
    connect(_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) { _status = _statusBox->itemData(index).toString(); });
    _categoryBox = expensesChoice("expenses-category", QStringLiteral("Catégorie"), {{QString(), QStringLiteral("Toutes")}});
    // An index of -1 means that nothing is selected, which is taken as no category filter.
    connect(_categoryBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { _category = index < 0 ? QString() : _categoryBox->itemData(index).toString(); });
    _lockedBox = expensesChoice("expenses-locked", QStringLiteral("Verrouillage"),
                                {{QString(), QStringLiteral("Tous")},
                                 {QStringLiteral("1"), QStringLiteral("Comptable")},
                                 {QStringLiteral("0"), QStringLiteral("Non verrouillés")}});
    connect(_lockedBox, &QComboBox::currentIndexChanged, this, [this](int index) { _locked = _lockedBox->itemData(index).toString(); });
    _periodBox = new PeriodDropdown(_period, [this](ListPeriod period) { _period = period; });
    _periodBox->setObjectName(QStringLiteral("expenses-period"));

    auto* panel = new TiskrelFilterPanel({_search, _statusBox, _categoryBox, _lockedBox, _periodBox});
    // The controls have fixed widths, which would otherwise give the panel a minimum width and
    // keep the page from shrinking. Ignoring the hint lets the body narrow, and the resize then
    // recomputes the controls.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& item, QWidget* parent) { return _row(item, parent); },
                          QStringLiteral("Aucun frais pour ces filtres."), &expense::countLabel);
    _list->setObjectName(QStringLiteral("expenses-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);
    column->addWidget(panel);
    // A fixed place between the panel and the list, so that the totals can be removed and rebuilt
    // without disturbing either.
    _totalsHost = new QVBoxLayout;
    _totalsHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_totalsHost);
    column->addWidget(_list, 1);
    setBody(new TiskrelWorkspace(body));
    // Set before the filter is installed, because eventFilter() compares the watched object with
    // it.
    _filterHost = body;
    body->installEventFilter(this);
    _publishActions();
    _sizeFilters();
}

void ExpensesPage::openCreation() { launch(this, _add()); }

// Only watches: the event is still passed on, so the body gets its resize as usual.
bool ExpensesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == _filterHost)
        _sizeFilters();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void ExpensesPage::_sizeFilters()
{
    // Less the panel's inner margins and the gaps between the controls.
    const int width = std::max(200, (_filterHost ? _filterHost->width() - 32 : 0) - 24);
    // The 24 taken off above is added back, so the comparison is made on the panel's width before
    // that deduction.
    if (width + 24 < kPanelBreak) {
        // Two boxes and a 10 pixel gap share a line. If a host of 400 falls under the break, width
        // is 400 - 32 - 24 = 344 and each box gets (344 - 10) / 2 = 167.
        const int half = std::max(100, (width - 10) / 2);
        _search->setFixedWidth(width);
        _periodBox->setFixedWidth(width);
        for (QComboBox* box : {_statusBox, _categoryBox, _lockedBox})
            box->setFixedWidth(half);
        return;
    }
    const int usable = width - 4 * 10;
    _search->setFixedWidth(usable * 36 / 100);
    _statusBox->setFixedWidth(usable * 16 / 100);
    _categoryBox->setFixedWidth(usable * 20 / 100);
    _lockedBox->setFixedWidth(usable * 16 / 100);
    _periodBox->setFixedWidth(usable * 20 / 100);
}

// Does nothing while the header already matches the right to manage, so it can be called freely.
// _loadPage() calls it when an answer changes that right.
void ExpensesPage::_publishActions()
{
    if (_published == _canManage)
        return;
    _published = _canManage;
    QList<TiskrelHeaderAction> actions{{.key = QStringLiteral("expenses-apply"),
                                        .icon = QStringLiteral("filter_alt"),
                                        .label = QStringLiteral("Filtrer"),
                                        .onPressed = [this] { _filter(); }}};
    // The button to create appears only with the right to manage; "Filtrer" is there for everyone.
    if (_canManage)
        actions.append({.key = QStringLiteral("expenses-new"),
                        .icon = QStringLiteral("add"),
                        .label = QStringLiteral("Nouveau frais"),
                        .onPressed = [this] { launch(this, _add()); },
                        .filled = true});
    setActions(actions);
}

// Rebuilds the category box around the current filter. Signals are blocked because clear() and the
// first addItem() change the current index, and the connected handler would overwrite _category
// with an empty value.
void ExpensesPage::_fillCategories()
{
    const QString chosen = _category;
    _categoryBox->blockSignals(true);
    _categoryBox->clear();
    _categoryBox->addItem(QStringLiteral("Toutes"), QString());
    for (const Json& category : _categories)
        _categoryBox->addItem(json::textOf(json::at(category, "name")), json::textOf(json::at(category, "id")));
    const int index = _categoryBox->findData(chosen);
    _categoryBox->setCurrentIndex(index < 0 ? 0 : index);
    // Set by hand, since the handler is silenced. If the chosen category is no longer listed, the
    // box falls back to "Toutes" and the filter is emptied with it, so what is shown and what is
    // requested agree.
    _category = _categoryBox->currentData().toString();
    _categoryBox->blockSignals(false);
}

void ExpensesPage::_drawTotals()
{
    if (_totalsRow) {
        _totalsHost->removeWidget(_totalsRow);
        // Hidden at once because deleteLater() destroys it only when control returns to the event
        // loop; until then the old tiles could show along with the new ones.
        _totalsRow->hide();
        _totalsRow->deleteLater();
    }
    // Without totals the place stays empty rather than showing four tiles with nothing in them.
    if (!_totals.is_object() || _totals.empty())
        return;
    const auto tile = [this](const char* icon, const char* label, const char* key, DetailTone tone, bool emphasised) {
        // The labels are read as UTF-8 because of accents such as the one in "Coût"; the icon
        // names are plain ASCII.
        return new DetailStatTile(QString::fromLatin1(icon), QString::fromUtf8(label), figures::amount(json::at(_totals, key)), tone, emphasised);
    };
    _totalsRow = new DetailStatRow({tile("account_balance_wallet", "Frais de la période", "period_minor", DetailTone::primary, true),
                                    tile("schedule", "Restant à payer", "pending_minor", DetailTone::warning, false),
                                    tile("warning", "En retard", "overdue_minor", DetailTone::danger, false),
                                    tile("receipt_long", "Coût HTVA", "excluding_tax_minor", DetailTone::secondary, false)},
                                   190);
    _totalsRow->setObjectName(QStringLiteral("expenses-totals"));
    _totalsHost->addWidget(_totalsRow);
}

// The one way to apply the recorded filters: the header action and the return from a page that
// saved or changed something both come here.
void ExpensesPage::_filter()
{
    ++_reloadCounter;
    launch(this, _list->reload());
}

// Runs for each page the list asks for, not just the first. If the request throws, nothing after
// it runs, so the rights, categories and totals of the last good answer remain.
QCoro::Task<PagedResult> ExpensesPage::_loadPage(int page)
{
    GestionExpenseFilter filter;
    filter.search = _search->text();
    filter.status = _status;
    filter.category = _category;
    filter.locked = _locked;
    // A period without a range sets neither bound.
    if (const std::optional<ListPeriodRange> range = listPeriod::range(_period)) {
        filter.from = isoDay(range->start);
        filter.to = isoDay(range->end);
    }
    const GestionService service = _service;
    const Json answer = co_await guarded(this, service.expenses(page, std::move(filter)));
    const Json& metaValue = json::at(answer, "meta");
    // An answer without a usable "meta" is treated as an empty one, so the lookups below find
    // nothing: no right to manage, no categories and no totals.
    const Json meta = metaValue.is_object() ? metaValue : Json::object();
    // Only a JSON true grants the right; the type test also keeps get<bool>() from throwing on
    // null or a missing value.
    const bool manage = json::at(meta, "can_manage").is_boolean() && json::at(meta, "can_manage").get<bool>();
    if (manage != _canManage) {
        _canManage = manage;
        _publishActions();
    }
    // An empty or missing list leaves the known categories in place: if one answer brings five and
    // the next none, the five stay in the box.
    if (QList<Json> categories = purchase::maps(json::at(meta, "categories")); !categories.isEmpty()) {
        _categories = std::move(categories);
        _fillCategories();
    }
    const Json& totals = json::at(meta, "totals");
    // Unlike the categories, the totals are replaced every time, so an answer without them removes
    // the tiles instead of leaving figures of an earlier filter.
    _totals = totals.is_object() ? totals : Json::object();
    _drawTotals();
    co_return PagedResult::fromResponse(answer);
}

QWidget* ExpensesPage::_row(const Json& item, QWidget* parent)
{
    QPushButton* card = purchaseRowCard(QStringLiteral("expense-row"), parent);
    // Relies on purchaseRowCard() giving the card a horizontal layout. The cast is unchecked, so
    // another kind of layout there would be undefined behaviour here.
    auto* row = static_cast<QHBoxLayout*>(card->layout());
    row->addWidget(new ExpenseBadge(expense::categoryColor(item), card), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = purchaseRowText(expense::listTitle(item), card, true);
    title->setObjectName(QStringLiteral("expense-row-title"));
    texts->addWidget(title);
    QLabel* meta = purchaseRowText(expense::listSubtitle(item), card);
    meta->setObjectName(QStringLiteral("expense-row-meta"));
    meta->setWordWrap(true);
    TiskrelTheme::setTextRole(meta, QStringLiteral("secondary"));
    texts->addWidget(meta);
    // The stretch gives the texts the spare width, which pushes the amount and the chip to the
    // right edge.
    row->addLayout(texts, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    QLabel* amount = purchaseRowText(figures::amount(json::at(item, "amount_minor"), json::text(item, "currency", QStringLiteral("EUR"))), card, true);
    amount->setObjectName(QStringLiteral("expense-row-amount"));
    amount->setAlignment(Qt::AlignRight);
    trailing->addWidget(amount, 0, Qt::AlignRight);
    auto* chip = new GestionStatusChip(expense::chipStatus(item), expense::chipLabel(item), card);
    chip->setObjectName(QStringLiteral("expense-row-chip"));
    // As with the badge, a click on the chip must reach the card.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing->addWidget(chip, 0, Qt::AlignRight);
    row->addLayout(trailing);
    // A push button sizes itself from its own text and icon, not from the layout inside it, so the
    // height is set here. It must come after the last widget is added, or the row would be
    // measured too small.
    card->setMinimumHeight(row->sizeHint().height());

    // The item is captured by value because the click comes long after this call, when the
    // reference may no longer be valid.
    connect(card, &QPushButton::clicked, this, [this, item] { launch(this, _open(item)); });
    return card;
}

// Hands over the categories known so far; when there are none yet, the editor asks for them
// itself. Leaving without saving gives no true result, so the list is not reloaded.
QCoro::Task<void> ExpensesPage::_add()
{
    QWidget* page = new ExpenseEditorPage(_service, _categories);
    const QVariant saved = co_await guarded(this, pushPageForResult(this, page));
    if (saved.toBool())
        _filter();
}

// Takes the expense by value so that the coroutine owns it, then moves it into the page. The list
// is read again only when the page reports a change, since the new state may alter the totals or
// no longer match the filters.
QCoro::Task<void> ExpensesPage::_open(Json expense)
{
    QWidget* page = new ExpenseDetailPage(std::move(expense), _service);
    const QVariant changed = co_await guarded(this, pushPageForResult(this, page));
    if (changed.toBool())
        _filter();
}
