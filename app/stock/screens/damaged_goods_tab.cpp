/*
 * Shows a journal of damaged goods that can be filtered by origin, exported as CSV and extended by
 * declaring another product. Loading starts in _reload, which puts up a busy bar and launches
 * _load with a fresh number; _load awaits the service, then replaces the bar with the cards built
 * by _journal or with a retry view. The chosen origin is shared state: picking a segment only
 * stores it, and the next load or export sends it. The answer also decides whether the declaration
 * button is visible.
 */
#include "stock/screens/damaged_goods_tab.h"

#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/error_view.h"
#include "core/widgets/export_file.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "stock/services/stock_service.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Pairs the code sent to the service with the text shown on its segment.
struct DamagedOrigin {
    const char* code;
    const char* segment;
};
// The order is significant: the index reported by the segments is used directly to look up this
// table, and _setOrigin turns a code back into its position. The empty code comes first, matching
// both the initial selection 0 and the initially empty _origin.
constexpr DamagedOrigin kDamagedOrigins[] = {
    {"", "Tout"}, {"preparation", "Préparation"}, {"delivery", "Reçu abîmé"}, {"manual", "Manuel"}};

QColor damagedMuted(const TiskrelColors& colors) { return colors.onSurfaceVariant; }
QColor damagedOnPrimary(const TiskrelColors& colors) { return colors.onPrimary; }

} // namespace

// Builds the controls once; only the area below the filter panel is replaced afterwards. The
// buttons must exist before _redrawActions runs, because it uses their pointers unchecked.
DamagedGoods::DamagedGoods(GestionService gestion, QWidget* parent) : QWidget(parent), _gestion(std::move(gestion))
{
    setObjectName(QStringLiteral("damaged-goods"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 4, 16, 16);
    _column->setSpacing(12);

    QList<ProductSegments::Segment> segments;
    // The empty code gets the suffix "all", so the names run from "damaged-origin-all" to
    // "damaged-origin-manual". Labels are decoded as UTF-8 because of their accents.
    for (const DamagedOrigin& origin : kDamagedOrigins)
        segments.append({QString::fromUtf8(origin.segment), QStringLiteral("damaged-origin-") + (*origin.code ? QString::fromLatin1(origin.code) : QStringLiteral("all"))});
    // Choosing only records the origin; "Filtrer" applies it.
    _segments = new ProductSegments(segments, 0, [this](int index) { _setOrigin(QString::fromLatin1(kDamagedOrigins[index].code)); });
    _segments->setObjectName(QStringLiteral("damaged-origin"));
    auto* apply = new QPushButton(QStringLiteral("Filtrer"));
    apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(apply, QStringLiteral("filter_alt"), 18, damagedOnPrimary);
    connect(apply, &QPushButton::clicked, this, &DamagedGoods::_reload);
    _add = new QPushButton(QStringLiteral("Ajouter"));
    _add->setObjectName(QStringLiteral("damaged-add"));
    TiskrelTheme::setVariant(_add, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_add, QStringLiteral("add"), 18, damagedOnPrimary);
    connect(_add, &QPushButton::clicked, this, [this] { launch(this, _declare()); });
    _exportButton = new QPushButton(QStringLiteral("Exporter le CSV"));
    _exportButton->setObjectName(QStringLiteral("damaged-export"));
    TiskrelTheme::setVariant(_exportButton, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_exportButton, QStringLiteral("download"), 18, damagedMuted);
    connect(_exportButton, &QPushButton::clicked, this, [this] { launch(this, _export()); });
    _column->addWidget(new TiskrelFilterPanel({_segments, apply, _add, _exportButton}));

    // The desktop's refresh gesture: F5 or the context menu.
    _refresh = new QAction(QStringLiteral("Actualiser"), this);
    _refresh->setObjectName(QStringLiteral("damaged-refresh"));
    _refresh->setShortcut(QKeySequence::Refresh);
    // The shortcut fires only while the focus is on this widget or one of its children. Adding the
    // action to the widget serves both the key and the context menu, whose policy lists the
    // widget's own actions.
    _refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(_refresh, &QAction::triggered, this, &DamagedGoods::_reload);
    addAction(_refresh);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // _canManage is still false here, so the declaration button starts hidden and appears only
    // once an answer grants it.
    _redrawActions();
    _reload();
}

// Any code other than the two tested, including an unknown one, is labelled as breakage during
// preparation.
QString DamagedGoods::originLabel(const Json& origin)
{
    const QString code = json::textOf(origin);
    if (code == u"delivery")
        return QStringLiteral("Reçu abîmé");
    if (code == u"manual")
        return QStringLiteral("Saisie manuelle");
    return QStringLiteral("Casse en préparation");
}

// Date and origin are always present; shop and order reference are added only when they hold text,
// so an absent shop leaves no doubled separator.
QString DamagedGoods::lineDetails(const Json& line)
{
    QStringList parts{frenchDateOfIso(json::at(line, "occurred_on")), originLabel(json::at(line, "origin"))};
    for (const char* key : {"shop_name", "order_reference"})
        if (const std::optional<QString> text = json::optText(line, key); text && !text->isEmpty())
            parts << *text;
    return parts.join(QStringLiteral(" · "));
}

QString DamagedGoods::exportName()
{
    return QStringLiteral("journal-abimes-") + Clock::now().date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
}

// Stores the code without loading anything. Selecting the matching segment keeps the control in
// step when the origin is set from code; a code not in the table is still stored but leaves the
// selection as it was.
void DamagedGoods::_setOrigin(const QString& origin)
{
    _origin = origin;
    for (int i = 0; i < int(std::size(kDamagedOrigins)); ++i)
        if (origin == QLatin1String(kDamagedOrigins[i].code))
            _segments->setSelectedIndex(i);
}

void DamagedGoods::_redrawActions()
{
    _add->setVisible(_canManage);
    _exportButton->setEnabled(!_exporting);
}

// Takes a new content widget and lets the column own it. The old one is hidden at once but deleted
// later, since the call can come from inside it: the retry callback of the error view leads here
// through _reload.
void DamagedGoods::_show(QWidget* content)
{
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = content;
    _column->addWidget(content, 1);
}

void DamagedGoods::_reload()
{
    // Each load carries its own number. If loads 1 and 2 overlap, a late answer to 1 finds _loads
    // at 2 and is dropped, whichever order they finish in.
    const int number = ++_loads;
    _loading = true;
    auto* busy = new QProgressBar;
    busy->setObjectName(QStringLiteral("damaged-loading"));
    // An empty range makes Qt draw a moving bar with no percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    auto* centre = new QWidget;
    auto* centred = new QVBoxLayout(centre);
    centred->addStretch(1);
    centred->addWidget(busy, 0, Qt::AlignHCenter);
    centred->addStretch(2);
    _show(centre);
    launch(this, _load(number));
}

QCoro::Task<void> DamagedGoods::_load(int number)
{
    // The widget can be destroyed while the request is pending. After the wait, self must be
    // tested before any member, which is why it stands first in the conditions below.
    QPointer<DamagedGoods> self(this);
    Json answer;
    try {
        QCoro::Task<Json> asking = _gestion.damagedGoods(_origin);
        answer = co_await std::move(asking);
    } catch (const std::exception& failure) {
        // A replaced load is never shown.
        if (!self || number != _loads)
            co_return;
        // Reached only by the latest load, so an outdated failure cannot clear the flag while a
        // newer request is still running.
        _loading = false;
        auto* error = new ErrorView(settingsError(failure), [this] { _reload(); });
        error->setObjectName(QStringLiteral("damaged-error"));
        _show(error);
        co_return;
    }
    if (!self || number != _loads)
        co_return;
    _loading = false;
    const Json& meta = json::at(answer, "meta");
    // Only the boolean true grants the right; a missing meta object or a text value withdraws it.
    // A failed load does not get this far and keeps the previous right.
    const bool canManage = meta.is_object() && json::at(meta, "can_manage") == Json(true);
    if (canManage != _canManage) {
        _canManage = canManage;
        _redrawActions();
    }
    _show(_journal(answer));
}

// Builds the whole scroll area anew from one answer and returns it without a parent; _show gives
// it one by adding it to the column.
QWidget* DamagedGoods::_journal(const Json& answer)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("damaged-journal"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    // The selector names the card itself. QLabel derives from QFrame, so a bare QFrame rule would
    // also draw a border around the labels inside.
    const QString cardStyle = QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }");

    // Totals that are not an object are replaced by an empty one, so the rows below are still
    // built.
    const Json totals = json::at(answer, "totals").is_object() ? json::at(answer, "totals") : Json::object();
    auto* totalsCard = new QFrame;
    totalsCard->setObjectName(QStringLiteral("damaged-totals"));
    totalsCard->setStyleSheet(cardStyle.arg(totalsCard->objectName(), colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
    auto* totalsColumn = new QVBoxLayout(totalsCard);
    totalsColumn->setContentsMargins(16, 12, 16, 12);
    const Json& count = json::at(totals, "count");
    totalsColumn->addWidget(new GestionInfoRow(QStringLiteral("Lignes"), count.is_null() ? QStringLiteral("0") : json::textOf(count)));
    totalsColumn->addWidget(new GestionInfoRow(QStringLiteral("Unités perdues"), stockQuantityText(json::at(totals, "quantity"))));
    totalsColumn->addWidget(new GestionInfoRow(QStringLiteral("Valeur au prix d’achat"), figures::amount(json::at(totals, "cost_minor")), true));
    const Json& unvalued = json::at(totals, "unvalued");
    // The row appears only when something lacks a purchase price: null, a numeric zero and the
    // text "0" all hide it, while 3 shows "3".
    if (!unvalued.is_null() && !(unvalued.is_number() && unvalued.get<double>() == 0) && json::textOf(unvalued) != u"0")
        totalsColumn->addWidget(new GestionInfoRow(QStringLiteral("Sans prix d’achat"), json::textOf(unvalued)));
    column->addWidget(totalsCard);

    int index = 0;
    if (const Json& lines = json::at(answer, "data"); lines.is_array())
        for (const Json& line : lines) {
            // Entries that are not objects are skipped before the index advances, so card names
            // stay consecutive: object, null, object gives damaged-line-0 and damaged-line-1.
            if (!line.is_object())
                continue;
            auto* card = new QFrame;
            card->setObjectName(QStringLiteral("damaged-line-%1").arg(index++));
            card->setStyleSheet(cardStyle.arg(card->objectName(), colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(16, 12, 16, 12);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel* name = plainLabel(json::text(line, "product_name"));
            name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
            QLabel* details = plainLabel(lineDetails(line));
            details->setObjectName(card->objectName() + QStringLiteral("-details"));
            TiskrelTheme::setTextRole(details, QStringLiteral("secondary"));
            texts->addWidget(name);
            texts->addWidget(details);
            row->addLayout(texts, 1);
            QLabel* cost = plainLabel(figures::amount(json::at(line, "total_cost_minor")));
            cost->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
            row->addWidget(cost);
            column->addWidget(card);
        }
    // The stretch absorbs spare height, keeping a short list at the top.
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QCoro::Task<void> DamagedGoods::_export()
{
    // One export at a time: the flag refuses a second call even when it does not come from the
    // disabled button.
    if (_exporting)
        co_return;
    QPointer<DamagedGoods> self(this);
    _exporting = true;
    _redrawActions();
    try {
        QCoro::Task<QByteArray> asking = _gestion.damagedGoodsCsv(_origin);
        const QByteArray bytes = co_await std::move(asking);
        // If the widget went away during the download, the bytes are dropped and no file is saved.
        if (self) {
            QCoro::Task<bool> saving = saveExportFile(bytes, exportName(), QStringLiteral("text/csv"));
            co_await std::move(saving);
        }
    } catch (const std::exception& failure) {
        if (self && isVisible())
            showSnackBar(this, settingsError(failure));
    }
    if (!self)
        co_return;
    // Success and a caught failure both arrive here, so the button is enabled again either way.
    _exporting = false;
    _redrawActions();
}

QCoro::Task<void> DamagedGoods::_declare()
{
    // Until the declaration sheet is there, say so rather than do nothing.
    if (!PageRegistry::hasDialog(QStringLiteral("showDamagedGoodsDeclareSheet"))) {
        showSnackBar(this, QStringLiteral("Disponible dans une prochaine version."));
        co_return;
    }
    QCoro::Task<QVariant> showing = PageRegistry::showDialog(QStringLiteral("showDamagedGoodsDeclareSheet"), this);
    const QVariant declared = co_await guarded(this, std::move(showing));
    // A sheet closed without recording gives false and changes nothing. After a recorded
    // declaration the journal is loaded again, because its totals and lines come only from the
    // service.
    if (declared.toBool() && isVisible()) {
        showSnackBar(this, QStringLiteral("Article retiré du stock et inscrit au journal."));
        _reload();
    }
}
