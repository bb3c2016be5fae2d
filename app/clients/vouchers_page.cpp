/*
 * Shows one kind of voucher as a paged list of cards, under a toolbar that filters by source and
 * creates. A source picked in the combo box waits in _chosenSource until the apply button copies
 * it to _appliedSource, the one the list is built for. Reloads go through _rebuildList, which
 * replaces the PagedList instead of refreshing it. Creating and debiting are coroutines that open
 * a dialog, wait for its result, then rebuild the list and show a snack bar. The callbacks they
 * hand to the dialogs hold copies, a shared pointer or a QPointer, not the bare page.
 */
#include "clients/vouchers_page.h"

#include "clients/widgets/voucher_create_dialog.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/quantity_dialog.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// Builds the labels of the cards. The text is set as plain text because codes and shop names come
// from data: a "<b>" in them shows as typed instead of being read as markup. A scale of 1.0 leaves
// the font size alone, and a null key leaves the label without an object name.
QLabel* voucherPageText(const QString& text, QWidget* parent, int weight = QFont::Normal, qreal scale = 1.0, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    if (scale != 1.0)
        gestionScaleFont(font, scale);
    label->setFont(font);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    return label;
}

// A decimal from the text form of a value; unreadable or absent gives none.
std::optional<double> voucherPageDecimal(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const double parsed = json::textOf(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

QString voucherPageKindIcon(bool giftCards) { return giftCards ? QStringLiteral("card_giftcard") : QStringLiteral("local_offer"); }

} // namespace

VouchersPage::VouchersPage(bool giftCards, GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(giftCards ? QStringLiteral("Cartes cadeaux") : QStringLiteral("Codes promo"), nullptr, parent),
      _giftCards(giftCards), _service(std::move(service))
{
    setObjectName(giftCards ? QStringLiteral("vouchers-page-gift") : QStringLiteral("vouchers-page-promo"));
    setSubtitle(QStringLiteral("Un registre commun, toutes sources confondues."));
    setEyebrow(QStringLiteral("Clients"));
    setIcon(voucherPageKindIcon(giftCards));

    // The order matters from here: _column must exist before the toolbar and the list are added to
    // it, and _toolbar creates the widgets that eventFilter rearranges, so the filter is installed
    // after both.
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    _column->setSpacing(12);
    _column->addWidget(_toolbar());
    setBody(body);
    body->installEventFilter(this);
    _rebuildList();
}

QList<QPair<QString, QString>> VouchersPage::sourceEntries()
{
    // The empty value stands for no narrowing. It comes first because _redrawFilter falls back to
    // entry 0.
    return {{QStringLiteral("Toutes les sources"), QString()},
            {QStringLiteral("Tiskrel"), QStringLiteral("tiskrel")},
            {QStringLiteral("PrestaShop"), QStringLiteral("prestashop")}};
}

QString VouchersPage::countLabel(bool giftCards, qint64 total)
{
    // French takes the plural from 2 on, for noun and adjective alike: "0 carte active", "1 carte
    // active", "2 cartes actives".
    const QString plural = total >= 2 ? QStringLiteral("s") : QString();
    if (giftCards)
        return QString::number(total) + QStringLiteral(" carte") + plural + QStringLiteral(" active") + plural;
    return QString::number(total) + QStringLiteral(" code") + plural + QStringLiteral(" actif") + plural;
}

QString VouchersPage::_emptyText(bool giftCards, bool sourceApplied)
{
    if (giftCards)
        return sourceApplied ? QStringLiteral("Aucune carte cadeau active pour cette source.") : QStringLiteral("Aucune carte cadeau active.");
    return sourceApplied ? QStringLiteral("Aucun code promo actif pour cette source.") : QStringLiteral("Aucun code promo actif.");
}

QString VouchersPage::_euro(const Json& value)
{
    // On the digits as received, halves away from zero: 2.675 is 2,68 €.
    const std::optional<exact::Decimal> amount = value.is_null() ? std::nullopt : exact::Decimal::read(json::textOf(value));
    // The amount becomes whole cents before it is formatted: "12.5" gives 1250. A null, an
    // unreadable text or a rounding without a result all end as 0 cents.
    const qint64 cents = amount ? amount->rounded(2).value_or(0) : 0;
    return figures::money(cents);
}

QString VouchersPage::_promoValue(const Json& row)
{
    // A fixed amount above zero wins over a percentage: amount "5.00" with reduction_percent 10
    // shows 5,00 €. With amount "0.00", absent or unreadable, the 10 percent is shown behind a
    // minus sign, and without a readable percentage either, a dash.
    const Json& amount = json::at(row, "amount");
    if (voucherPageDecimal(amount).value_or(0) > 0)
        return _euro(amount);
    const std::optional<double> percent = voucherPageDecimal(json::at(row, "reduction_percent"));
    if (!percent)
        return QStringLiteral("—");
    return QStringLiteral("-") + figures::percent(*percent, 6);
}

// Toolbar.

QWidget* VouchersPage::_toolbar()
{
    _filter = new QComboBox;
    _filter->setToolTip(QStringLiteral("Source"));
    _filter->setAccessibleName(QStringLiteral("Source"));
    _filter->setIconSize(QSize(18, 18));
    const QIcon funnel = materialIcon(QStringLiteral("filter_list"), 18, TiskrelTheme::colors(this).onSurfaceVariant);
    // The source value travels as item data, which is what the activated handler reads and what
    // findData searches in _redrawFilter.
    for (const auto& [label, value] : sourceEntries())
        _filter->addItem(funnel, label, value);
    _filter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Choosing only records the choice; "Filtrer" applies it.
    connect(_filter, &QComboBox::activated, this, [this](int index) { setChosenSource(_filter->itemData(index).toString()); });

    _apply = new QPushButton(QStringLiteral("Filtrer"));
    _apply->setObjectName(QStringLiteral("voucher-filter-apply"));
    tiskrelSetButtonIcon(_apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_apply, &QPushButton::clicked, this, &VouchersPage::_applyFilter);

    _createButton = new QPushButton(QStringLiteral("Créer"));
    _createButton->setObjectName(QStringLiteral("voucher-create-button"));
    TiskrelTheme::setVariant(_createButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_createButton, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // The press itself just opens the dialog; the dialog receives the service and the reload
    // callback from _create.
    onPressRun(_createButton, this, [this] { return _create(); },
               {.unknown = AfterUnknown::opensItsOwnSave()});

    _toolbarBox = new QWidget;
    // The grid attaches itself to _toolbarBox, where _layoutToolbar fetches it back. Box, grid and
    // the three widgets must therefore exist before that call, which also gives the widgets their
    // parent.
    new QGridLayout(_toolbarBox);
    _layoutToolbar();
    _redrawFilter();
    auto* panel = new TiskrelFilterPanel({}, _toolbarBox);
    panel->setObjectName(QStringLiteral("voucher-toolbar"));
    return panel;
}

void VouchersPage::_layoutToolbar()
{
    auto* grid = static_cast<QGridLayout*>(_toolbarBox->layout());
    // takeAt hands over the layout item, so it is deleted here. That frees the item alone: the
    // filter and the buttons stay children of the box and are placed again below.
    while (QLayoutItem* item = grid->takeAt(0))
        delete item;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 0);
    grid->setColumnStretch(0, 1);
    // When narrow, the filter fills the first row and the buttons go below it in columns 1 and 2;
    // the stretch of the empty column 0 pushes them to the right. When wide, all three share one
    // row and the filter takes the spare width.
    if (_narrow) {
        grid->addWidget(_filter, 0, 0, 1, 3);
        grid->addWidget(_apply, 1, 1);
        grid->addWidget(_createButton, 1, 2);
    } else {
        grid->addWidget(_filter, 0, 0);
        grid->addWidget(_apply, 0, 1);
        grid->addWidget(_createButton, 0, 2);
    }
}

bool VouchersPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == body() && event->type() == QEvent::Resize) {
        // The panel's width: the body's less its margins and the panel's padding.
        const bool narrow = body()->width() - 32 - 28 < kToolbarBreak;
        // The grid is laid out again on crossing the limit, not at each resize. A body 759 wide
        // leaves 699 and is narrow; at 760 it leaves 700 and is wide. _narrow starts false, which
        // matches the layout made by the constructor.
        if (narrow != _narrow) {
            _narrow = narrow;
            _layoutToolbar();
        }
    }
    // The event is passed on in each case, so the body still gets its resize.
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void VouchersPage::setChosenSource(const QString& value)
{
    // Stored before the redraw, which reads it. _appliedSource is left alone, so the list stays as
    // it is.
    _chosenSource = value;
    _redrawFilter();
}

void VouchersPage::_redrawFilter()
{
    // The object name follows the choice: "voucher-provider-filter-all" for the empty value,
    // "voucher-provider-filter-tiskrel" for "tiskrel". Style rules or lookups by name have to
    // allow for that.
    _filter->setObjectName(QStringLiteral("voucher-provider-filter-") + (_chosenSource.isEmpty() ? QStringLiteral("all") : _chosenSource));
    const int index = _filter->findData(_chosenSource);
    // A value that is not among the entries shows the first one. setCurrentIndex does not emit
    // activated, so this does not come back into setChosenSource.
    _filter->setCurrentIndex(index < 0 ? 0 : index);
}

void VouchersPage::_applyFilter()
{
    // There is no test for an unchanged source: pressing again with the same choice reads the
    // register again.
    _appliedSource = _chosenSource;
    ++_reloadCounter;
    _rebuildList();
}

// The list: made anew, from page 1, at each change of the applied source or the counter.

void VouchersPage::_rebuildList()
{
    // Null on the first call, from the constructor. Later the old list is taken out of the column
    // and hidden at once, so that it is not seen beside the new one, but deleted through the event
    // loop: the reload may have been started by a button on one of its own cards.
    if (_list) {
        _column->removeWidget(_list);
        _list->hide();
        _list->deleteLater();
    }
    const bool giftCards = _giftCards;
    // Captured by value below, so each page this list asks for keeps the source it was built with,
    // even if _appliedSource changes in between.
    const QString source = _appliedSource;
    _list = new PagedList([this, source](int page) { return _loadPage(page, source); },
                          [this](const Json& row, QWidget* parent) { return _voucherCard(row, parent); },
                          _emptyText(giftCards, !source.isEmpty()),
                          [giftCards](qint64 total) { return countLabel(giftCards, total); });
    _list->setObjectName(QStringLiteral("voucher-list"));
    _column->addWidget(_list, 1);
}

QCoro::Task<PagedResult> VouchersPage::_loadPage(int page, QString source)
{
    // The service is copied into the coroutine's frame, and kind is worked out before the wait:
    // nothing after co_await touches the page, which may be gone by then.
    const GestionService service = _service;
    const QString kind = _giftCards ? QStringLiteral("gift_card") : QStringLiteral("promo_code");
    const Json answer = co_await service.vouchers(kind, page, source);
    co_return PagedResult::fromResponse(answer);
}

// The card.

QWidget* VouchersPage::_metaPill(const QString& icon, const QString& text, QWidget* parent)
{
    auto* pill = new QFrame(parent);
    pill->setObjectName(QStringLiteral("voucher-pill"));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(4);
    row->addWidget(new TiskrelIconLabel(icon, 14, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, pill));
    QLabel* label = voucherPageText(text, pill, QFont::DemiBold, 0.85, "voucher-pill-text");
    row->addWidget(label);
    TiskrelTheme::keepFresh(pill, [pill] {
        const TiskrelColors& c = TiskrelTheme::colors(pill);
        // The colours are written into the sheet as fixed names, so the text has to be composed
        // again for another theme; that is why it sits in a function given to keepFresh.
        pill->setStyleSheet(QStringLiteral("#voucher-pill { background: %1; border-radius: 9px; } #voucher-pill QLabel { color: %2; background: transparent; }")
                                .arg(c.surfaceContainerHigh.name(), c.onSurfaceVariant.name()));
    });
    return pill;
}

// Builds one card from top to bottom: code and customer, pills, description, then the value with
// the debit button for gift cards. Parts whose text is blank are left out, so a sparse row gives a
// shorter card. What the buttons need is captured by value, since row is a reference that need not
// outlive this call.
QWidget* VouchersPage::_voucherCard(const Json& row, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("voucher-card"));
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("#voucher-card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(10);

    const QString code = json::text(row, "code");
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* badge = new QFrame(card);
    badge->setFixedSize(40, 40);
    TiskrelTheme::setRole(badge, QStringLiteral("tintTile"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new TiskrelIconLabel(voucherPageKindIcon(_giftCards), 22, [](const TiskrelColors& c) { return c.primary; }, badge), 0,
                        Qt::AlignCenter);
    top->addWidget(badge, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* codeLabel = voucherPageText(code, card, QFont::Black, 1.1, "voucher-card-code");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(QFont::Black);
    // The system's fixed font comes with its own size. QFontInfo gives the resolved pixel size of
    // the scaled label font, where QFont::pixelSize would return -1 for a font sized in points.
    mono.setPixelSize(QFontInfo(codeLabel->font()).pixelSize());
    codeLabel->setFont(mono);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(codeLabel);
    const QString customer = json::text(row, "customer_name").trimmed();
    if (!customer.isEmpty()) {
        auto* name = new TiskrelElidedLabel(customer, card);
        name->setObjectName(QStringLiteral("voucher-card-customer"));
        QFont small = name->font();
        gestionScaleFont(small, 0.9);
        name->setFont(small);
        TiskrelTheme::setTextRole(name, QStringLiteral("secondary"));
        names->addWidget(name);
    }
    top->addLayout(names, 1);
    auto* copy = new QPushButton(card);
    copy->setObjectName(QStringLiteral("voucher-copy"));
    copy->setToolTip(QStringLiteral("Copier le code"));
    copy->setAccessibleName(QStringLiteral("Copier le code"));
    TiskrelTheme::setVariant(copy, QStringLiteral("icon"));
    tiskrelSetButtonIcon(copy, QStringLiteral("content_copy"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    connect(copy, &QPushButton::clicked, this, [this, code] { _copy(code); });
    top->addWidget(copy, 0, Qt::AlignTop);
    column->addLayout(top);

    QList<QWidget*> pills;
    const QString provider = json::text(row, "provider_label").trimmed();
    const QString shop = json::text(row, "shop_name").trimmed();
    // Made before it is known whether there is a pill, because each pill needs it as parent.
    auto* pillBox = new QWidget(card);
    if (!provider.isEmpty())
        pills.append(_metaPill(QStringLiteral("hub"), provider, pillBox));
    // A shop named like its provider would repeat the same word in two pills.
    if (!shop.isEmpty() && shop != provider)
        pills.append(_metaPill(QStringLiteral("storefront"), shop, pillBox));
    if (!json::at(row, "valid_until").is_null())
        pills.append(_metaPill(QStringLiteral("event"), QStringLiteral("Jusqu’au ") + frenchDateOfIso(json::at(row, "valid_until")), pillBox));
    // An empty box was never put in the column; left as a child of the card it would float outside
    // the layout, so it is deleted.
    if (pills.isEmpty()) {
        delete pillBox;
    } else {
        auto* flow = new TiskrelFlowLayout(pillBox, 8, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (QWidget* pill : pills)
            flow->addWidget(pill);
        column->addWidget(pillBox);
    }

    const QString description = json::text(row, "description").trimmed();
    if (!description.isEmpty()) {
        auto* text = new TiskrelElidedLabel(description, card);
        text->setObjectName(QStringLiteral("voucher-card-description"));
        text->setMaximumLines(2);
        TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
        column->addWidget(text);
    }

    auto* bottom = new QHBoxLayout;
    auto* values = new QVBoxLayout;
    values->setSpacing(2);
    QLabel* caption = voucherPageText(_giftCards ? QStringLiteral("Solde disponible") : QStringLiteral("Valeur"), card, QFont::Normal, 0.85);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    values->addWidget(caption);
    const QString main = _giftCards ? _euro(json::at(row, "balance")) : _promoValue(row);
    values->addWidget(voucherPageText(main, card, QFont::Black, 1.5, "voucher-card-value"));
    if (_giftCards) {
        const QString initial = _euro(json::at(row, "amount"));
        // Compared as formatted text, so amounts equal to the cent count as equal: "50" and
        // "50.00" both give 50,00 € and the line is left out. A balance of 30 on a card of 50
        // shows it.
        if (initial != main) {
            QLabel* line = voucherPageText(QStringLiteral("Montant initial ") + initial, card, QFont::Normal, 0.9, "voucher-card-initial");
            TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
            values->addWidget(line);
        }
    }
    bottom->addLayout(values, 1);
    if (_giftCards) {
        auto* debit = new QPushButton(QStringLiteral("Débiter"), card);
        debit->setObjectName(QStringLiteral("voucher-redeem"));
        TiskrelTheme::keepFresh(debit, [debit] {
            const TiskrelColors& c = TiskrelTheme::colors(debit);
            debit->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; }").arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
        });
        // The row is copied into the handler and again into _redeem's frame, because a reload
        // deletes this card while the debit may still be under way.
        onPressRun(debit, this, [this, row] { return _redeem(row); }, {.unknown = AfterUnknown::reloadStarted([this] { _reloadList(); })});
        bottom->addWidget(debit, 0, Qt::AlignBottom);
    }
    column->addLayout(bottom);
    return card;
}

// Actions.

void VouchersPage::_copy(QString code)
{
    QGuiApplication::clipboard()->setText(code);
    // The clipboard is written in either case; the notice is for a page that is on screen.
    if (isVisible())
        showSnackBar(this, QStringLiteral("Code copié."));
}

QCoro::Task<void> VouchersPage::_create()
{
    // The dialog keeps this callback, so it holds a QPointer and does nothing once the page is
    // destroyed.
    std::function<void()> readAgain = [page = QPointer<VouchersPage>(this)] {
        if (page)
            page->_reloadList();
    };
    QCoro::Task<std::optional<QString>> asking = showVoucherCreateDialog(this, _giftCards, _service, std::move(readAgain));
    const std::optional<QString> created = co_await guarded(this, std::move(asking));
    // No result from the dialog leaves the list and the filter untouched.
    if (!created)
        co_return;
    // A voucher of another source than the applied one would not be listed.
    if (!_appliedSource.isEmpty() && _appliedSource != *created) {
        // The dialog's result is the source of the new voucher. With "prestashop" applied and
        // "tiskrel" returned, both sources are cleared, so that the combo box and the list agree
        // again on showing everything. With the same source, or none applied, the filter stays.
        _appliedSource.clear();
        _chosenSource.clear();
        _redrawFilter();
    }
    ++_reloadCounter;
    _rebuildList();
    showSnackBar(this, _giftCards ? QStringLiteral("La carte cadeau a été ajoutée à la liste.") : QStringLiteral("Le code promo a été ajouté à la liste."));
}

namespace {

// The debit, in whole cents rounded half away from zero ("12,345" is
// 12,35 €): less than a cent sends nothing.
QCoro::Task<void> voucherDebit(WriteHandle write, GestionService service, QString code, QString integration, exact::Decimal amount,
                               std::shared_ptr<std::optional<Json>> answer)
{
    // 12.345 gives 1235 cents, 0.005 gives 1 and 0.004 gives 0. In the last case *answer stays
    // empty, which is how _redeem knows that nothing was debited.
    const qint64 cents = amount.rounded(2).value_or(0);
    if (cents <= 0)
        co_return;
    *answer = co_await service.redeemGiftCard(write, code, integration, cents);
}

// A function of its own rather than a coroutine lambda: the pointer is a parameter, kept in the
// coroutine's frame, whereas a lambda's captures would be lost with the lambda.
QCoro::Task<void> voucherListAgain(QPointer<VouchersPage> page)
{
    if (page)
        page->_reloadList();
    co_return;
}

} // namespace

void VouchersPage::_reloadList()
{
    // Keeps the applied source: a choice still waiting for the apply button is neither used nor
    // dropped.
    ++_reloadCounter;
    _rebuildList();
}

QCoro::Task<void> VouchersPage::_redeem(Json row)
{
    const QString code = json::text(row, "code");
    // A row without its integration sends an empty one, which the backend refuses in its own words.
    const QString integration = json::text(row, "integration_uuid");
    const GestionService service = _service;
    // Shared between the dialog's write function and this coroutine, so the slot lives as long as
    // either needs it. It is empty until redeemGiftCard has answered.
    auto answer = std::make_shared<std::optional<Json>>();
    // Sent from the dialog, which stays open with the amount until the backend said yes.
    QuantityDialog::Write write = [service, code, integration, answer](WriteHandle handle, exact::Decimal amount) {
        // The lambda passes its captures on as arguments, so voucherDebit runs on its own copies
        // even if the dialog drops the lambda.
        return voucherDebit(handle, service, code, integration, amount, answer);
    };
    std::function<QCoro::Task<void>()> reload = [page = QPointer<VouchersPage>(this)] { return voucherListAgain(page); };
    QCoro::Task<std::optional<exact::Decimal>> asking =
        QuantityDialog::ask(this, QStringLiteral("Débiter ") + code + QStringLiteral(" (€)"), std::nullopt, std::move(write), AfterUnknown::reload(std::move(reload)));
    const std::optional<exact::Decimal> amount = co_await guarded(this, std::move(asking));
    // Two ways to end without a debit: the dialog gave no amount, or it gave one below a cent and
    // no answer was stored.
    if (!amount || !*answer)
        co_return;
    const Json& debited = **answer;
    // Both figures come from the backend's answer, not from the amount typed, so the notice tells
    // what was really taken and what remains.
    showSnackBar(this, QStringLiteral("Carte ") + code + QStringLiteral(" débitée de ") + _euro(json::at(debited, "debited")) +
                           QStringLiteral(" — solde ") + _euro(json::at(debited, "balance")) + QStringLiteral("."));
    // The card on screen still shows the balance from before the debit; a fresh list reads the new
    // one.
    _reloadList();
}
