/*
 * Shows the work sites as a paged list of cards under a search field and a status drop-down. What
 * the user types or picks stays pending until "Filtrer" copies it into the applied filters and
 * reloads the list, which then calls back for its pages and for the widget of a row. A click on a
 * card opens that site's page and the list reloads on return, while the creation page causes a
 * reload when it hands back a result. The filter fields have fixed widths, worked out again
 * whenever the body is resized.
 */
#include "gestion/chantiers_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/workspace.h"
#include "gestion/chantier_create_page.h"
#include "gestion/chantier_detail_page.h"
#include "gestion/services/chantier_record.h"
#include "core/utils/received_formats.h"
#include "gestion/widgets/list_card.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Server text is set as plain text, so a title holding "<b>" shows those characters instead of
// being read as markup. The label lets mouse events through, because it lies on top of a button
// and would otherwise take the click meant for the card.
QLabel* chantiersPlainText(const QString& text, QWidget* parent, int weight = QFont::Normal, bool small = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    if (small)
        gestionScaleFont(font, 0.85);
    label->setFont(font);
    return label;
}

} // namespace

ChantiersPage::ChantiersPage(bool create, GestionService service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Chantiers"), create, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("chantiers-page"));
    setSubtitle(QStringLiteral("Suivi des chantiers : devis acceptés, facturé et achats."));
    setEyebrow(QStringLiteral("Activité"));
    setIcon(QStringLiteral("construction"));
    setActions({{.key = QStringLiteral("chantier-new"),
                 .icon = QStringLiteral("add"),
                 .label = QStringLiteral("Nouveau chantier"),
                 .onPressed = [this] { launch(this, _create()); },
                 .filled = true}});

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("chantiers-search"));
    _search->setPlaceholderText(QStringLiteral("Titre, référence ou client"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The action starts with an empty icon. The callback draws it, since its colour comes from the
    // theme and has to be picked again when that changes.
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });

    _statusBox = new QComboBox;
    _statusBox->setObjectName(QStringLiteral("chantiers-status"));
    _statusBox->setToolTip(QStringLiteral("Statut"));
    _statusBox->setAccessibleName(QStringLiteral("Statut"));
    // "actifs" is not a status but a marker that `_loadPage` turns into a flag, and "Tous" carries
    // an empty value. The box selects this first item by itself before the signal is connected, so
    // `_status` must start with the same value as this entry.
    _statusBox->addItem(QStringLiteral("Actifs"), QStringLiteral("actifs"));
    _statusBox->addItem(QStringLiteral("Tous"), QString());
    for (const auto& [value, label] : chantier::statuses())
        _statusBox->addItem(label, value);
    // Typing and choosing only record the choice; "Filtrer" applies it.
    connect(_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) { _status = _statusBox->itemData(index).toString(); });

    auto* apply = new QPushButton(QStringLiteral("Filtrer"));
    apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(apply, &QPushButton::clicked, this, &ChantiersPage::_reload);

    _panel = new TiskrelFilterPanel({_search, _statusBox, apply});
    // Its fields are sized from the body's width: their fixed widths must not hold the page wider.
    _panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    _list = new PagedList([this](int page) { return _loadPage(page); },
                          [this](const Json& item, QWidget* parent) { return _card(item, parent); },
                          QStringLiteral("Aucun chantier pour ces filtres."), &ChantiersPage::countLabel);
    _list->setObjectName(QStringLiteral("chantiers-list"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);
    column->addWidget(_panel);
    column->addWidget(_list, 1);
    setBody(body);
    body->installEventFilter(this);
    // A first sizing, so that the fields have their widths before any resize event reaches the
    // filter.
    _sizeFilters();
}

// French keeps the singular for zero: 0 gives "0 chantier", 1 gives "1 chantier", 2 gives "2
// chantiers".
QString ChantiersPage::countLabel(qint64 total)
{
    return QString::number(total) + QStringLiteral(" chantier") + (total >= 2 ? QStringLiteral("s") : QString());
}

void ChantiersPage::openCreation() { launch(this, _create()); }

bool ChantiersPage::eventFilter(QObject* watched, QEvent* event)
{
    // The break follows the panel's width.
    if (watched == body() && event->type() == QEvent::Resize)
        _sizeFilters();
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

// The 32 is the column's left and right margins, 16 each. A body of 732 leaves 700 and gets the
// wide layout with 380 and 220. A body of 400 leaves 368, so both fields become 340 wide. The
// floor of 120 also covers a body that is missing or not laid out yet.
void ChantiersPage::_sizeFilters()
{
    // The panel's width from the body's, which the fixed fields do not widen.
    const int width = body() ? body()->width() - 32 : 0;
    if (width < kPanelBreak) {
        const int whole = std::max(120, width - 28);
        _search->setFixedWidth(whole);
        _statusBox->setFixedWidth(whole);
    } else {
        _search->setFixedWidth(380);
        _statusBox->setFixedWidth(220);
    }
}

// The marker "actifs" is sent as an empty status with the active flag set, and other choices go as
// the status itself with the flag off. Nothing after the wait touches the page's members.
QCoro::Task<PagedResult> ChantiersPage::_loadPage(int page)
{
    const GestionService service = _service;
    const bool active = _appliedStatus == QStringLiteral("actifs");
    const QString status = active ? QString() : _appliedStatus;
    const Json answer = co_await service.chantiers(page, _appliedSearch, status, active);
    co_return PagedResult::fromResponse(answer);
}

QWidget* ChantiersPage::_card(const Json& chantier, QWidget* parent)
{
    QPushButton* card = gestionListCard(QStringLiteral("chantier-card"), parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(16);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(chantiersPlainText(chantier::title(chantier), card, QFont::Bold));
    QStringList parts;
    // Empty parts are skipped so that no separator is left hanging: with no client name, the line
    // reads "reference · status".
    for (const QString& part : {json::text(chantier, "reference"), chantier::clientName(chantier),
                                chantier::statusLabel(json::text(chantier, "status"))})
        if (!part.isEmpty())
            parts.append(part);
    QLabel* meta = chantiersPlainText(parts.join(QStringLiteral(" · ")), card);
    meta->setObjectName(QStringLiteral("chantier-card-meta"));
    meta->setWordWrap(true);
    TiskrelTheme::setTextRole(meta, QStringLiteral("secondary"));
    texts->addWidget(meta);
    row->addLayout(texts, 1);

    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(2);
    QLabel* quotes = chantiersPlainText(figures::amount(json::at(chantier, "accepted_quotes_total_minor")), card, QFont::Bold);
    quotes->setAlignment(Qt::AlignRight);
    amounts->addWidget(quotes);
    QLabel* invoiced = chantiersPlainText(QStringLiteral("facturé ") + figures::amount(json::at(chantier, "issued_invoices_total_minor")),
                                          card, QFont::Normal, true);
    invoiced->setAlignment(Qt::AlignRight);
    TiskrelTheme::setTextRole(invoiced, QStringLiteral("secondary"));
    amounts->addWidget(invoiced);
    row->addLayout(amounts);
    // A push button takes its size hint from its own text and icon, not from a layout placed in
    // it. The height is therefore copied from the layout, once its rows are filled.
    card->setMinimumHeight(row->sizeHint().height());

    // The id is copied into the handler, since the click comes long after this record reference
    // was passed in.
    const QString id = json::text(chantier, "id");
    connect(card, &QPushButton::clicked, this, [this, id] { launch(this, _open(id)); });
    return card;
}

// The filters must be copied before the reload, because `_loadPage` reads the applied values.
// Later pages keep those values even when the fields have been edited since.
void ChantiersPage::_reload()
{
    _appliedSearch = _search->text();
    _appliedStatus = _status;
    launch(this, _list->reload());
}

QCoro::Task<void> ChantiersPage::_create()
{
    QWidget* page = new ChantierCreatePage(_service);
    const QVariant created = co_await guarded(this, pushPageForResult(this, page));
    // An invalid result means the page closed without creating anything, so the list and its
    // position are left alone.
    if (created.isValid())
        co_await _list->reload();
}

QCoro::Task<void> ChantiersPage::_open(QString chantierId)
{
    QWidget* page = new ChantierDetailPage(chantierId, _service);
    co_await guarded(this, pushPageForResult(this, page));
    // Reloaded whatever the detail page returns, as the status shown on the card can be changed
    // there.
    co_await _list->reload();
}
