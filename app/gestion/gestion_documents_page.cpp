/*
 * Shows one kind of sales document as a paged list of cards under a filter bar, with header
 * actions that depend on the kind and on the selection. The filter controls write into pending
 * fields; applyFilters copies these into the applied ones, and _loadPage reads only the applied
 * ones, so a reload or a further page does not pick up half-made choices. The selection lives in
 * _selecting and _selected, which both the header actions and the cards are built from: a change
 * to either must be followed by _publishActions, and by _rebuildCards when the boxes no longer
 * match. Pages opened from here are awaited, and the list is read again once they close.
 */
#include "gestion/gestion_documents_page.h"

#include "core/company/company_resellers.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/workspace.h"
#include "gestion/document_editor_page.h"
#include "gestion/gestion_document_detail_page.h"
#include "core/utils/received_formats.h"
#include "gestion/widgets/list_card.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The press of "Regrouper (n)" and "Facturer (n)".
constexpr char kGroupingAction[] = "documents-grouping";

QString documentsPageIcon(GestionDocumentKind kind)
{
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added later. The return after the switch serves a value outside the listed ones.
    switch (kind) {
    case GestionDocumentKind::orders: return QStringLiteral("shopping_bag");
    case GestionDocumentKind::deliveryNotes: return QStringLiteral("local_shipping");
    case GestionDocumentKind::tickets: return QStringLiteral("receipt");
    case GestionDocumentKind::proformas: return QStringLiteral("request_page");
    case GestionDocumentKind::creditNotes: return QStringLiteral("assignment_return");
    }
    return QStringLiteral("description");
}

// Lets callers read keys without testing for null: with "metadata": null they get an empty object.
// The result is a reference, either into document, which must outlive it, or to a static that
// lives until the program ends.
const Json& documentsObject(const Json& document, const char* key)
{
    static const Json empty = Json::object();
    const Json& value = json::at(document, key);
    return value.is_object() ? value : empty;
}

// The shown text and the value to filter by are kept apart: the value goes in as item data, which
// the index handlers read back. The key serves as the object name.
QComboBox* documentsCombo(const char* key, const QString& label, const QList<std::pair<QString, QString>>& choices)
{
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(key));
    box->setToolTip(plain_text::toolTip(label));
    box->setAccessibleName(label);
    for (const auto& [value, text] : choices)
        box->addItem(text, value);
    return box;
}

} // namespace

// The steps at the end depend on their order. The filter boxes must exist before _sizeFilters,
// which uses them without a null check, and the body must be set before its width can be read and
// its resize events watched.
GestionDocumentsPage::GestionDocumentsPage(GestionDocumentKind kind, bool openEditor, std::optional<GestionService> service,
                                           QWidget* parent)
    : TiskrelListPage(gestionDocumentKind::label(kind), openEditor, parent), _kind(kind),
      _service(service.value_or(GestionService()))
{
    setObjectName(QStringLiteral("gestion-documents-page"));
    setSubtitle(QStringLiteral("Consultation des ") + gestionDocumentKind::label(kind).toLower() + QStringLiteral(" de la société active."));
    setEyebrow(QStringLiteral("Activité commerciale"));
    setIcon(documentsPageIcon(kind));

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("documents-search"));
    _search->setPlaceholderText(QStringLiteral("Numéro, client, e-mail ou n° de commande"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });

    // Every choice only records its value: "Filtrer" applies them.
    _statusBox = documentsCombo("documents-status", QStringLiteral("Statut"), statusChoices(kind));
    // Connected after the box was filled, so the automatic choice of the first entry does not come
    // through here. Nothing is missed: that entry's value is empty, and so is _status at the
    // start. The other two boxes rely on the same thing.
    connect(_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _status = index < 0 ? QString() : _statusBox->itemData(index).toString();
    });
    // A period and an exact date exclude each other: choosing a period drops the date, and
    // _pickExactDate puts the period back to all.
    _periodBox = new PeriodDropdown(ListPeriod::all, [this](ListPeriod period) {
        _period = period;
        _exactDate.reset();
        _refreshDateButton();
    });
    _periodBox->setObjectName(QStringLiteral("documents-period"));
    _lockBox = documentsCombo("documents-locked", QStringLiteral("Verrouillage"),
                              {{QString(), QStringLiteral("Tous")}, {QStringLiteral("1"), QStringLiteral("Verrouillés")},
                               {QStringLiteral("0"), QStringLiteral("Non verrouillés")}});
    connect(_lockBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _locked = index < 0 ? QString() : _lockBox->itemData(index).toString();
    });
    _resellerBox = documentsCombo("documents-reseller", QStringLiteral("Revendeur"), {{QString(), QStringLiteral("Tous les revendeurs")}});
    // Stays hidden until _loadResellers has names to offer. Until then _reseller is empty, so no
    // reseller is filtered on.
    _resellerBox->hide();
    connect(_resellerBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _reseller = index < 0 ? QString() : _resellerBox->itemData(index).toString();
    });

    QList<QWidget*> controls{_search, _statusBox, _periodBox, _lockBox, _resellerBox};
    // Only orders get the exact date. For the other kinds _dateButton and _dateClear stay null,
    // which _refreshDateButton checks because the period box calls it for every kind.
    if (kind == GestionDocumentKind::orders) {
        auto* dateBox = new QWidget;
        auto* dateRow = new QHBoxLayout(dateBox);
        dateRow->setContentsMargins(0, 0, 0, 0);
        dateRow->setSpacing(4);
        _dateButton = new QPushButton;
        _dateButton->setObjectName(QStringLiteral("documents-exact-date"));
        TiskrelTheme::setVariant(_dateButton, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(_dateButton, QStringLiteral("calendar_today"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(_dateButton, &QPushButton::clicked, this, [this] { launch(this, _pickExactDate()); });
        _dateClear = new QToolButton;
        _dateClear->setObjectName(QStringLiteral("documents-exact-date-clear"));
        _dateClear->setToolTip(QStringLiteral("Retirer la date précise"));
        _dateClear->setAutoRaise(true);
        tiskrelSetButtonIcon(_dateClear, QStringLiteral("close"), 16, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        connect(_dateClear, &QToolButton::clicked, this, [this] {
            _exactDate.reset();
            _refreshDateButton();
        });
        dateRow->addWidget(_dateButton);
        dateRow->addWidget(_dateClear);
        controls.append(dateBox);
        _refreshDateButton();
    }
    _apply = new QPushButton(QStringLiteral("Filtrer"));
    _apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(_apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_apply, &QPushButton::clicked, this, &GestionDocumentsPage::applyFilters);
    controls.append(_apply);

    _panel = new TiskrelFilterPanel(controls, nullptr, 12);
    // _sizeFilters gives the controls fixed widths. With Ignored, the layout does not take the
    // panel's minimum width from them, so the page can still be made narrower than the widths
    // worked out for a wider one.
    _panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& item, QWidget* parent) { return _card(item, parent); },
                          QStringLiteral("Aucun document pour ces filtres."),
                          [kind](qint64 total) { return countLabel(kind, total); });
    _list->setObjectName(QStringLiteral("documents-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(14);
    column->addWidget(_panel);
    column->addWidget(_list, 1);
    setBody(body);
    body->installEventFilter(this);
    // Gives the controls widths at once, before any resize event has reached the filter.
    _sizeFilters();
    _publishActions();

    if (kind == GestionDocumentKind::orders)
        launch(this, _loadResellers());
}

// A kind that yields nothing here gets no create action, and openCreation and _create then do
// nothing.
std::optional<GestionNewDocument> GestionDocumentsPage::_newType(GestionDocumentKind kind)
{
    switch (kind) {
    case GestionDocumentKind::orders: return GestionNewDocument::order;
    case GestionDocumentKind::deliveryNotes: return GestionNewDocument::deliveryNote;
    case GestionDocumentKind::proformas: return GestionNewDocument::proforma;
    case GestionDocumentKind::creditNotes: return GestionNewDocument::creditNote;
    case GestionDocumentKind::tickets: return std::nullopt;
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> GestionDocumentsPage::statusChoices(GestionDocumentKind kind)
{
    // The entry with the empty value must stay first: a combo box selects the first item it is
    // given, and that has to agree with the empty _status the page starts with.
    if (kind == GestionDocumentKind::orders)
        return {{QString(), QStringLiteral("Toutes")},
                {QStringLiteral("draft"), QStringLiteral("Brouillons")},
                {QStringLiteral("confirmed"), QStringLiteral("Confirmées")},
                {QStringLiteral("processing"), QStringLiteral("En préparation")},
                {QStringLiteral("ready"), QStringLiteral("Prêtes")},
                {QStringLiteral("shipped"), QStringLiteral("Expédiées")},
                {QStringLiteral("cancelled"), QStringLiteral("Annulées")}};
    return {{QString(), QStringLiteral("Tous")}, {QStringLiteral("draft"), QStringLiteral("Brouillons")},
            {QStringLiteral("issued"), QStringLiteral("Émis")}};
}

QString GestionDocumentsPage::countLabel(GestionDocumentKind kind, qint64 total)
{
    // As French does, 0 and 1 take the singular; the plural label starts at 2.
    return QString::number(total) + u' '
         + (total < 2 ? gestionDocumentKind::singular(kind) : gestionDocumentKind::label(kind).toLower());
}

QString GestionDocumentsPage::cardTitle(GestionDocumentKind kind, const Json& document)
{
    const Json& metadata = documentsObject(document, "metadata");
    // The first value that is not null wins, in this order. A draft with a null document_number
    // and a shop_order_reference of "A-12" is titled "A-12"; with all three null the title is the
    // kind's singular followed by "brouillon". An empty string counts as a value and ends the
    // search.
    for (const auto& [source, key] : {std::pair{&document, "document_number"}, std::pair{&metadata, "shop_order_reference"},
                                      std::pair{&metadata, "order_number"}}) {
        const Json& value = json::at(*source, key);
        if (!value.is_null())
            return json::textOf(value);
    }
    return gestionDocumentKind::singular(kind) + QStringLiteral(" brouillon");
}

QString GestionDocumentsPage::cardSubtitle(const Json& document)
{
    const Json& client = documentsObject(document, "client_snapshot");
    const Json& metadata = documentsObject(document, "metadata");
    // The client snapshot comes before the name in the metadata, and a fixed text stands in when
    // both are empty. The name and the document date are always there; the wanted date and the
    // shop are added only when present, so that no separator is left hanging.
    QString name = json::text(client, "display_name");
    if (name.isEmpty())
        name = json::text(metadata, "customer_name");
    if (name.isEmpty())
        name = QStringLiteral("Client non renseigné");
    QStringList parts{name, frenchDateOfIso(json::at(document, "document_date"))};
    if (const QString forDate = json::text(metadata, "for_date"); !forDate.isEmpty())
        parts.append(QStringLiteral("Pour le ") + frenchDateOfIso(forDate));
    if (const Json& shop = json::at(metadata, "shop_name"); !shop.is_null())
        parts.append(json::textOf(shop));
    return parts.join(QStringLiteral(" · "));
}

// Builds the whole set of actions anew from _kind, _selecting and _selected, because the labels
// carry the count and the thresholds depend on it. With nothing ticked neither action shows, with
// one order only "Facturer (1)", and from two on both.
void GestionDocumentsPage::_publishActions()
{
    // Grouping and invoicing are one action: one at a time, busy together.
    const auto groupingUnknown = [this] { return AfterUnknown::reload([this] { return _afterUnknownGrouping(); }); };
    QList<TiskrelHeaderAction> actions;
    if (_kind == GestionDocumentKind::orders) {
        actions.append({.key = QStringLiteral("documents-select"),
                        .icon = _selecting ? QStringLiteral("close") : QStringLiteral("checklist"),
                        .label = _selecting ? QStringLiteral("Annuler") : QStringLiteral("Sélectionner"),
                        .onPressed = [this] { setSelecting(!_selecting); }});
        const QString count = QString::number(_selected.size());
        if (_selecting && _selected.size() >= 2)
            actions.append({.key = QStringLiteral("documents-group"),
                            .icon = QStringLiteral("merge"),
                            .label = QStringLiteral("Regrouper (") + count + u')',
                            .press = PressWrite{[this](WriteHandle write) { return _group(write, false); }, groupingUnknown()},
                            .pressOwner = this,
                            .pressKey = QLatin1String(kGroupingAction)});
        if (_selecting && !_selected.isEmpty())
            actions.append({.key = QStringLiteral("documents-invoice"),
                            .icon = QStringLiteral("receipt"),
                            .label = QStringLiteral("Facturer (") + count + u')',
                            .press = PressWrite{[this](WriteHandle write) { return _group(write, true); }, groupingUnknown()},
                            .pressOwner = this,
                            .pressKey = QLatin1String(kGroupingAction),
                            .filled = true});
    }
    if (const std::optional<GestionNewDocument> type = _newType(_kind))
        actions.append({.key = QStringLiteral("documents-new"),
                        .icon = QStringLiteral("add"),
                        .label = gestionNewDocument::title(*type),
                        .onPressed = [this] { launch(this, _create()); },
                        .filled = true});
    setActions(actions);
}

void GestionDocumentsPage::setSelecting(bool on)
{
    if (on == _selecting)
        return;
    // The mode and the selection are settled before anything is drawn, since both calls below read
    // them. Leaving the mode empties the selection, so coming back to it starts from none.
    _selecting = on;
    if (!on)
        _selected.clear();
    _publishActions();
    _rebuildCards();
}

void GestionDocumentsPage::toggleSelected(const QString& id)
{
    // removeOne tells whether the id was there, which makes this a toggle. An order unticked and
    // ticked again moves to the end, and the ids are sent in that order.
    if (!_selected.removeOne(id))
        _selected.append(id);
    _publishActions();
}

// Asks for the same owner and key as the two grouping actions carry; if either differed, a running
// press would go unnoticed. No flag of the page's own has to be kept in step.
bool GestionDocumentsPage::isBusy() const { return isPressRunning(this, QLatin1String(kGroupingAction)); }

void GestionDocumentsPage::_rebuildCards()
{
    // The same items again: the rows are built anew, with or without their boxes.
    _list->model()->replace(_list->model()->items());
}

void GestionDocumentsPage::_refreshDateButton()
{
    if (!_dateButton)
        return;
    _dateButton->setText(_exactDate ? listDate(_exactDate->toString(Qt::ISODate)) : QStringLiteral("Date précise"));
    _dateClear->setVisible(_exactDate.has_value());
}

void GestionDocumentsPage::openCreation()
{
    if (_newType(_kind))
        launch(this, _create());
}

bool GestionDocumentsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The body is watched because the widths are worked out from it. The event is then passed on,
    // so the base class still sees it.
    if (watched == body() && event->type() == QEvent::Resize)
        _sizeFilters();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void GestionDocumentsPage::_sizeFilters()
{
    // 32 is the body column's left and right margins, 16 each. Without a body the width counts as
    // 0 and the floors apply: 240 for a full row and 110 for a half one.
    const int width = body() ? body()->width() - 32 : 0;
    const int inner = std::max(240, width - 24);
    // Asks whether the box itself has been hidden. isVisible() would not do, as it stays false for
    // as long as the page is not on screen.
    const bool resellers = _resellerBox->isVisibleTo(this) || !_resellerBox->isHidden();
    // A body 832 wide gives width 800 and inner 776. For orders without resellers the search gets
    // 294 and the status and period boxes 139 each. When the reseller box shows, the search gives
    // up 0.18, exactly the share that box takes, so the row keeps its total.
    if (width >= kPanelBreak) {
        const bool orders = _kind == GestionDocumentKind::orders;
        const double searchShare = orders ? (resellers ? 0.20 : 0.38) : 0.50;
        const double pickShare = orders ? 0.18 : 0.23;
        _search->setFixedWidth(int(inner * searchShare));
        _statusBox->setFixedWidth(int(inner * pickShare));
        _periodBox->setFixedWidth(int(inner * pickShare));
        _resellerBox->setFixedWidth(int(inner * 0.18));
        _lockBox->setFixedWidth(180);
    } else {
        // In the narrow layout status and period take half a row each and the rest a full row. A
        // body 432 wide gives width 400, so halves of 183 and full rows of 376.
        const int half = std::max(110, (width - 34) / 2);
        _search->setFixedWidth(inner);
        _lockBox->setFixedWidth(inner);
        _resellerBox->setFixedWidth(inner);
        _statusBox->setFixedWidth(half);
        _periodBox->setFixedWidth(half);
    }
}

void GestionDocumentsPage::reload() { launch(this, _list->reload()); }

void GestionDocumentsPage::applyFilters()
{
    // The only place where pending choices become applied ones. An exact date takes precedence
    // over the period, and its range has the same midnight as start and end.
    GestionListFilter filter;
    filter.search = _search->text().trimmed();
    filter.status = _status;
    filter.locked = _locked;
    if (_exactDate) {
        const QDateTime day(*_exactDate, QTime(0, 0));
        filter.range = ListPeriodRange{day, day};
    } else {
        filter.range = listPeriod::range(_period);
    }
    _appliedFilter = filter;
    _appliedReseller = _reseller;
    reload();
}

// Called by the list for the page it needs. The applied filter is read at that moment, so it must
// be set before the list is told to reload, as applyFilters does.
QCoro::Task<PagedResult> GestionDocumentsPage::_loadPage(int page)
{
    const GestionService service = _service;
    const Json answer = co_await service.listDocuments(_kind, page, _appliedFilter, _appliedReseller);
    co_return PagedResult::fromResponse(answer);
}

QCoro::Task<void> GestionDocumentsPage::_loadResellers()
{
    // The resellers are the clients area's: it registers their reader.
    if (!hasCompanyResellersReader())
        co_return;
    CompanyResellers resellers;
    // The reseller filter is an extra, so a failed reading must not disturb the page. Cancelled is
    // caught first and thrown on, so that the handler for ordinary errors cannot swallow it and
    // the task really ends.
    try {
        resellers = co_await guarded(this, readCompanyResellers());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return; // the filter stays hidden
    }
    if (resellers.isEmpty())
        co_return;
    // The names go after the "Tous les revendeurs" entry, which stays selected, so _reseller does
    // not change.
    for (const auto& [id, name] : resellers)
        _resellerBox->addItem(name, id);
    // Shown before the widths are worked out, because _sizeFilters looks at the box's hidden state
    // to share out the row.
    _resellerBox->show();
    _sizeFilters();
}

QCoro::Task<void> GestionDocumentsPage::_pickExactDate()
{
    const QDate initial = _exactDate.value_or(QDate::currentDate());
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, initial, QDate(2000, 1, 1), QDate(2100, 1, 1)));
    // Closing the picker without a day leaves both the date and the period as they were.
    if (!picked)
        co_return;
    _exactDate = *picked;
    // The field is set along with the box, so the pending period is right whether or not setValue
    // reports back. Nothing is loaded yet: the date counts from the next applyFilters.
    _period = ListPeriod::all;
    _periodBox->setValue(ListPeriod::all);
    _refreshDateButton();
}

// Builds one row from a document as the list received it. Only the id, copied into the handlers,
// is kept, so a later press does not depend on the document still being there.
QWidget* GestionDocumentsPage::_card(const Json& document, QWidget* parent)
{
    QPushButton* card = gestionListCard(QStringLiteral("document-card"), parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(14);
    const QString id = json::text(document, "id");

    if (_selecting) {
        auto* box = new QCheckBox(card);
        box->setObjectName(QStringLiteral("document-card-check"));
        // Set before toggled is connected. The other way round, ticking the box of an order
        // already selected would run toggleSelected and take it out of the selection at each
        // rebuild.
        box->setChecked(_selected.contains(id));
        // No rebuild here: the box already shows its new state, and rebuilding would replace the
        // very widget that is sending the signal.
        connect(box, &QCheckBox::toggled, this, [this, id] { toggleSelected(id); });
        row->addWidget(box);
    }

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = gestionCardText(cardTitle(_kind, document), card, 900);
    title->setObjectName(QStringLiteral("document-card-title"));
    texts->addWidget(title);
    QLabel* subtitle = gestionCardText(cardSubtitle(document), card, QFont::Normal);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    subtitle->setObjectName(QStringLiteral("document-card-subtitle"));
    subtitle->setWordWrap(true);
    // Room for two lines and 2 pixels more: with a line spacing of 17 that is 36. A longer
    // subtitle is cut off there, which keeps the rows from growing.
    subtitle->setMaximumHeight(2 * subtitle->fontMetrics().lineSpacing() + 2);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(6);
    const QString currency = json::text(document, "currency", QStringLiteral("EUR"));
    // An empty currency also falls back to EUR, in addition to the default given above.
    QLabel* total = gestionCardText(figures::amount(json::at(document, "total_minor"), currency.isEmpty() ? QStringLiteral("EUR") : currency),
                                    card, 900);
    total->setObjectName(QStringLiteral("document-card-total"));
    total->setAlignment(Qt::AlignRight);
    trailing->addWidget(total);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(0);
    chips->addStretch(1);
    // The gap is added only along with a lock, so a card without one keeps its status chip flush
    // right.
    if (QWidget* lock = gestionCardLock(document, 14, QStringLiteral("document-card-lock"), card)) {
        chips->addWidget(lock);
        chips->addSpacing(4);
    }
    chips->addWidget(new GestionStatusChip(json::text(document, "status"), std::nullopt, card));
    trailing->addLayout(chips);
    row->addLayout(trailing);
    // A push button works out its size from its own text and icon and not from a layout inside it,
    // so the row's height has to be passed on. This must come after everything has been added to
    // the row.
    card->setMinimumHeight(row->sizeHint().height());

    connect(card, &QPushButton::clicked, this, [this, id] {
        // While selecting, a press on the card stands for a press on its box. The box did not
        // change by itself, so the cards are rebuilt to show the new state.
        if (_selecting)
            toggleSelected(id), _rebuildCards();
        else
            launch(this, _open(id));
    });
    return card;
}

QCoro::Task<void> GestionDocumentsPage::_create()
{
    const std::optional<GestionNewDocument> type = _newType(_kind);
    if (!type)
        co_return;
    // Read again however it closed: a create whose answer never came shows
    // here if it was made.
    QWidget* page = new DocumentEditorPage(*type);
    co_await guarded(this, pushPageForResult(this, page));
    reload();
}

QCoro::Task<void> GestionDocumentsPage::_open(QString id)
{
    QWidget* page = new GestionDocumentDetailPage(_kind, id, _service);
    // The list is read again whatever was done on the detail page, as the document may have
    // changed there.
    co_await guarded(this, pushPageForResult(this, page));
    reload();
}
