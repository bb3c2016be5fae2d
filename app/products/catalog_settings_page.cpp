/*
 * Draws the settings page of the product reference lists and the dialog that creates or edits one
 * entry. The page holds one selected kind; choosing another swaps in the card or the allergen
 * register, then loads. A load, a filter or a folded branch changes the page's state and then
 * calls _redraw, which rebuilds the card's body from that state. Loads are numbered, so only the
 * latest may write its answer. The dialog checks its texts, sends them and closes with true once
 * saved, upon which the page loads again, as it does after a delete.
 */
#include "products/catalog_settings_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/settings_section_picker.h"
#include "products/allergens_panel.h"
#include "products/catalog_widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Waits for a save and drops the entity it answers with, because the dialog's write step returns
// no value. An exception still passes through to whoever awaits it.
QCoro::Task<void> catalogDiscard(QCoro::Task<Json> task)
{
    co_await std::move(task);
}

// The list read again, while the page lives.
QCoro::Task<void> catalogReadAgain(QPointer<CatalogSettingsPage> page)
{
    if (page)
        co_await page->_load(true);
}

QFrame* catalogDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // The colour is written into the style sheet as text and does not follow the theme by itself,
    // so the lambda looks it up afresh each time it runs.
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    return divider;
}

// The list card: rounded, thin outline.
class CatalogCard : public QFrame {
public:
    explicit CatalogCard(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("catalog-card"));
        TiskrelTheme::keepFresh(this, [this] {
            const TiskrelColors& c = TiskrelTheme::colors(this);
            // The rule names the object because a bare one would also give its border and radius
            // to the frames and labels inside. The colours are written with their alpha, which a
            // plain name() would drop.
            setStyleSheet(QStringLiteral("#catalog-card { background: %1; border: 1px solid %2; border-radius: 14px; }")
                              .arg(c.surface.name(QColor::HexArgb), c.cardOutline().name(QColor::HexArgb)));
        });
    }
};

QLabel* catalogIconLabel(const QString& icon, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The icon is painted once in the given colour; the rows get a fresh one whenever _redraw
    // rebuilds them.
    label->setPixmap(materialPixmap(icon, size, color));
    label->setFixedSize(size, size);
    return label;
}

QString catalogNameOf(const Json& entity, const QString& fallback)
{
    const Json& name = json::at(entity, "name");
    // The fallback replaces an absent or null name only; an empty text is returned as it is.
    return name.is_null() ? fallback : json::textOf(name);
}

} // namespace

// The page.

CatalogSettingsPage::CatalogSettingsPage(ProductsService service, bool embedded, std::optional<QString> kind, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _embedded(embedded), _kind(std::move(kind)), _selected(&catalogDefinition(_kind))
{
    setObjectName(QStringLiteral("catalog-settings-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    const int margin = _embedded ? 0 : 24;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    // Without a kind the page starts on the first definition and offers the picker; with one it
    // stays on that kind, and _picker is not made.
    if (!_kind) {
        QList<TiskrelSectionTab> tabs;
        for (const CatalogDefinition& definition : catalogDefinitions())
            tabs.append(TiskrelSectionTab{definition.title, definition.icon});
        // The search compares addresses, which works because _selected points into the same static
        // list the tabs are made from.
        const int current = int(std::distance(catalogDefinitions().begin(), std::find_if(catalogDefinitions().begin(), catalogDefinitions().end(),
                                                                                         [this](const CatalogDefinition& d) { return &d == _selected; })));
        _picker = new SettingsSectionPicker({}, tabs, current, [this](int index) { launch(this, _select(index)); }, column);
        layout->addWidget(_picker);
        layout->addSpacing(16);
    }
    // The slot for the card or the allergen register, one at a time; _showKind fills it, and it
    // takes the height left under the picker.
    _area = new QVBoxLayout;
    _area->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(_area, 1);

    // An embedded page sits inside another screen and gets neither margins nor a scaffold, so code
    // that uses _scaffold has to test it first.
    if (_embedded) {
        outer->addWidget(column);
    } else {
        _scaffold = new TiskrelScreenScaffold(_kind ? _selected->title : QStringLiteral("Référentiels produits"), column, this);
        if (!_kind)
            _scaffold->setSubtitle(QStringLiteral("Marques, fabricants, catégories, unités, taux de TVA, allergènes et entrepôts."));
        _scaffold->setEyebrow(_kind == u"warehouses" ? QStringLiteral("Stock") : QStringLiteral("Catalogue"));
        _scaffold->setIcon(QStringLiteral("category"));
        outer->addWidget(_scaffold);
    }
    // The card is made before the load starts, so that the load's first redraw has a body in which
    // to show the busy bar.
    _showKind();
    launch(this, _load());
}

void CatalogSettingsPage::_showKind()
{
    // The register of allergens replaces the card; any other kind shows the card.
    const bool allergens = _selected->key == u"allergens";
    // Between two kinds that both use the card neither branch runs, and the card is kept. The
    // tests need the pointer of a deleted widget to read as null, as a QPointer does: a dangling
    // one would keep that view from being built again.
    if (allergens && !_allergens) {
        delete _card;
        _allergens = new AllergensSettingsPanel(_service, this);
        _area->addWidget(_allergens, 1);
    } else if (!allergens && !_card) {
        delete _allergens;
        auto* card = new CatalogCard(this);
        _card = card;
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* heading = new QHBoxLayout;
        heading->setContentsMargins(18, 14, 18, 14);
        heading->setSpacing(12);
        // The icon, the title and the body belong to the card and are deleted with it, which is
        // why _redraw tests _card before it touches them.
        _cardIcon = new QLabel(card);
        _cardIcon->setFixedSize(24, 24);
        heading->addWidget(_cardIcon);
        _cardTitle = new QLabel(card);
        _cardTitle->setObjectName(QStringLiteral("catalog-title"));
        _cardTitle->setTextFormat(Qt::PlainText);
        _cardTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 700));
        heading->addWidget(_cardTitle, 1);
        auto* add = new QPushButton(QStringLiteral("Ajouter"), card);
        add->setObjectName(QStringLiteral("catalog-add"));
        TiskrelTheme::setVariant(add, QStringLiteral("filled"));
        tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        connect(add, &QPushButton::clicked, this, [this] { launch(this, _edit(std::nullopt)); });
        heading->addWidget(add);
        column->addLayout(heading);
        column->addWidget(catalogDivider(card));
        _cardBody = new QScrollArea(card);
        _cardBody->setObjectName(QStringLiteral("catalog-body"));
        _cardBody->setFrameShape(QFrame::NoFrame);
        _cardBody->setWidgetResizable(true);
        // An unfilled viewport lets the card's own background show behind the rows.
        _cardBody->viewport()->setAutoFillBackground(false);
        // The desktop form of pulling the list down: a reload in place.
        auto* refresh = new QAction(QStringLiteral("Actualiser"), _cardBody);
        refresh->setObjectName(QStringLiteral("catalog-pull-refresh"));
        refresh->setShortcut(QKeySequence::Refresh);
        // The shortcut answers only while the focus is in the list or in something inside it, so
        // it does not take the key from the rest of the window.
        refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(refresh, &QAction::triggered, this, [this] { launch(this, _load(true)); });
        _cardBody->addAction(refresh);
        // This policy turns the widget's actions into its context menu, so the reload can also be
        // reached with the mouse.
        _cardBody->setContextMenuPolicy(Qt::ActionsContextMenu);
        column->addWidget(_cardBody, 1);
        _area->addWidget(card, 1);
    }
    if (_scaffold && _kind)
        _scaffold->setTitle(_selected->title);
    if (_picker) {
        const int index = int(std::find_if(catalogDefinitions().begin(), catalogDefinitions().end(),
                                           [this](const CatalogDefinition& d) { return &d == _selected; }) -
                              catalogDefinitions().begin());
        _picker->setSelectedIndex(index);
    }
    _redraw();
}

QCoro::Task<void> CatalogSettingsPage::_select(int index)
{
    // The index is checked here because at() requires one within the list.
    if (index < 0 || index >= catalogDefinitions().size())
        co_return;
    const CatalogDefinition* chosen = &catalogDefinitions().at(index);
    // Choosing the kind already shown does nothing: no load, and the card stays as it is.
    if (chosen == _selected)
        co_return;
    // The selection changes first because both _showKind and _load read the kind from it.
    _selected = chosen;
    _showKind();
    co_await _load();
}

QCoro::Task<void> CatalogSettingsPage::_load(bool silent)
{
    // Each load takes the next number and compares it after its wait. If brands were load 1 and
    // units load 2, a late answer for brands finds 1 against 2 and leaves without writing, so it
    // cannot appear under the units title.
    const int generation = ++_loadGeneration;
    // A silent load leaves the flag alone, so the rows stay visible during the wait; a former
    // error is cleared in both cases.
    if (!silent)
        _loading = true;
    _error.reset();
    _redraw();
    // The key and the service are copied before the wait, as the selection may change while the
    // answer is on its way.
    const QString key = _selected->key;
    const ProductsService service = _service;
    try {
        QList<Json> entities = co_await guarded(this, service.catalogEntities(key));
        if (generation != _loadGeneration)
            co_return;
        _entities = std::move(entities);
    } catch (const Cancelled&) {
        // Passed on ahead of the catch-all below, which would otherwise turn a cancellation into a
        // message on the page.
        throw;
    } catch (...) {
        // The failure of an overtaken load is dropped like its answer, so it cannot cover the list
        // of a newer one.
        if (generation != _loadGeneration)
            co_return;
        // The entities of the last good load are still held, but _body looks at the error first
        // and shows it in their place.
        _error = errorText(std::current_exception());
    }
    // Only the latest load gets this far. It also ends the busy state of a load it overtook, which
    // left without clearing the flag.
    _loading = false;
    _redraw();
}

QCoro::Task<void> CatalogSettingsPage::_edit(std::optional<Json> entity)
{
    const ProductsService service = _service;
    // A copy, so the dialog keeps the kind it was opened for, whatever is selected later.
    const CatalogDefinition definition = *_selected;
    const QPointer<CatalogSettingsPage> self(this);
    FocusRoute::Builder builder = [service, definition, entity, self](FocusRoute* route) -> QWidget* {
        // The dialog's callback may run when the route is already gone, so it holds a guarded
        // pointer and tests it before closing.
        QPointer<FocusRoute> guard(route);
        catalogKeepOpenOnBarrierTap(route);
        auto* body = new CatalogEntityDialog(
            service, definition, entity,
            [guard](bool saved) {
                if (guard)
                    guard->closeWith(saved);
            },
            [self] { return catalogReadAgain(self); });
        // The body brings its own title and buttons; FocusDialog puts them around it.
        auto* dialog = new FocusDialog(body->title(), body, body->actions());
        dialog->setMaxWidth(CatalogEntityDialog::kWidth);
        return dialog;
    };
    const std::optional<bool> saved = co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    // A dialog that ends without an answer counts as not saved, so the list is read again only
    // after a real save.
    if (saved.value_or(false))
        co_await _load();
}

// Asks first, then deletes, then loads. The entity comes by value because a redraw during one of
// the waits deletes the row whose click started this, along with the copy held there.
QCoro::Task<void> CatalogSettingsPage::_delete(WriteHandle write, Json entity)
{
    const QString title = QStringLiteral("Supprimer ") + catalogNameOf(entity, QStringLiteral("cet élément")) + QStringLiteral(" ?");
    const bool confirmed = co_await guarded(
        this, catalogConfirmDelete(this, title, QStringLiteral("La suppression est refusée par l’API si cet élément est encore utilisé par un produit.")));
    if (!confirmed)
        co_return;
    const ProductsService service = _service;
    const QString key = _selected->key;
    const qint64 id = catalogInteger(json::at(entity, "id"));
    // A failure is the press's to tell: a lost answer reads the list again.
    co_await guarded(this, service.deleteCatalogEntity(write, key, id));
    // Reached only when the delete went through, since a failure leaves the coroutine as an
    // exception before this line.
    co_await _load();
}

void CatalogSettingsPage::_setFilter(std::optional<QString> filter)
{
    // No load is needed: the tree is computed again from the entities already held. An empty
    // filter shows every category.
    _filter = std::move(filter);
    _redraw();
}

void CatalogSettingsPage::_toggleCollapsed(qint64 id)
{
    // remove() tells whether the id was there, so one call both tests and opens: a first click on
    // 12 inserts it, the next takes it out. The set holds the closed branches, so a category met
    // for the first time is open.
    if (!_collapsed.remove(id))
        _collapsed.insert(id);
    _redraw();
}

QWidget* CatalogSettingsPage::_messagePane(const QString& text, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(24, 24, 24, 24);
    auto* label = new QLabel(text, pane);
    label->setObjectName(QStringLiteral("catalog-message"));
    // Plain text matters here because the message can be an error's text, which a label could
    // otherwise read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    column->addWidget(label, 1, Qt::AlignCenter);
    return pane;
}

// One row for each entity, in the order received. Colours go straight into pixmaps and style
// sheets, so a row keeps them until the next redraw replaces it.
QWidget* CatalogSettingsPage::_flatList(QWidget* parent)
{
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const TiskrelColors& c = TiskrelTheme::colors(this);
    bool first = true;
    for (const Json& entity : std::as_const(_entities)) {
        if (!first)
            column->addWidget(catalogDivider(list));
        first = false;
        const QString id = catalogText(entity, "id");
        // The whole row is a button. The delete button lies inside it and takes its own clicks, so
        // deleting does not open the edit dialog as well.
        auto* row = new CatalogTapArea(list);
        row->setObjectName(QStringLiteral("catalog-row-") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(18, 10, 12, 10);
        line->setSpacing(12);
        auto* avatar = new QLabel(row);
        avatar->setFixedSize(40, 40);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setPixmap(materialPixmap(_selected->icon, 20, c.onPrimaryContainer));
        // A radius of 20 on a square of 40 makes the avatar a circle.
        avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(c.primaryContainer.name()));
        line->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(catalogNameOf(entity, QStringLiteral("Sans nom")), row);
        name->setTextFormat(Qt::PlainText);
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 800));
        texts->addWidget(name);
        auto* subtitle = new QLabel(_selected->subtitle(entity), row);
        subtitle->setObjectName(QStringLiteral("catalog-subtitle"));
        subtitle->setTextFormat(Qt::PlainText);
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        const bool active = catalogActive(entity);
        line->addWidget(catalogChip(active ? QStringLiteral("Actif") : QStringLiteral("Inactif"), row, !active));
        auto* remove = catalogIconButton(QStringLiteral("delete_outline"), QStringLiteral("Supprimer"), row);
        remove->setObjectName(QStringLiteral("catalog-delete-") + id);
        // When no answer comes, the entity may or may not be gone, so the list is read again to
        // find out. The key is the object name, which carries the id and so stays the same when a
        // redraw makes a new button.
        onPressRun(remove, this, [this, entity](WriteHandle write) { return _delete(write, entity); },
                   {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = remove->objectName()});
        line->addWidget(remove);
        line->addWidget(catalogIconLabel(QStringLiteral("chevron_right"), 20, c.onSurfaceVariant, row));
        // The entity is captured by value, because a load can replace _entities while the row
        // still stands.
        connect(row, &QAbstractButton::clicked, this, [this, entity] { launch(this, _edit(entity)); });
        column->addWidget(row);
    }
    // The stretch takes the spare height, so a short list stays at the top instead of spreading
    // its rows.
    column->addStretch(1);
    return list;
}

// Only draws: catalogCategoryTree decides order, depth and which rows show, and it runs again on
// each redraw, which is how a filter or a folded branch takes effect.
QWidget* CatalogSettingsPage::_categoryTreeView(QWidget* parent)
{
    const CatalogCategoryTreeView view = catalogCategoryTree(_entities, _filter, _collapsed);
    const TiskrelColors& c = TiskrelTheme::colors(this);
    auto* tree = new QWidget(parent);
    auto* column = new QVBoxLayout(tree);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // With fewer than two integrations there is nothing to choose between, so the chips are left
    // out.
    if (view.integrations.size() >= 2) {
        auto* chips = new QWidget(tree);
        chips->setObjectName(QStringLiteral("catalog-integrations"));
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(16, 4, 16, 8);
        row->setSpacing(8);
        // The empty value comes first and stands for no filter; its chip takes "*" in its object
        // name, where the others carry their integration.
        QList<std::optional<QString>> values{std::nullopt};
        for (const QString& integration : view.integrations)
            values.append(integration);
        for (const std::optional<QString>& value : values) {
            // Two empty optionals compare equal, so the chip for all shops is the chosen one while
            // no filter is set.
            auto* chip = catalogChoiceChip(value.value_or(QStringLiteral("Toutes les boutiques")), value == _filter, chips);
            chip->setObjectName(QStringLiteral("catalog-filter-") + value.value_or(QStringLiteral("*")));
            connect(chip, &QPushButton::clicked, this, [this, value] { _setFilter(value); });
            row->addWidget(chip);
        }
        row->addStretch(1);
        auto* scroll = new QScrollArea(tree);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The strip scrolls sideways only, so its height is fixed from the chips. It is measured
        // after they have been added, as an empty row would give too little.
        scroll->setFixedHeight(chips->sizeHint().height() + 4);
        scroll->setWidget(chips);
        column->addWidget(scroll);
    }
    for (const CatalogCategoryRow& entry : view.rows) {
        const Json& category = entry.category;
        const qint64 id = entry.id;
        const bool active = catalogActive(category);
        auto* row = new CatalogTapArea(tree);
        row->setObjectName(QStringLiteral("catalog-row-%1").arg(id));
        row->setProperty("depth", entry.depth);
        auto* line = new QHBoxLayout(row);
        // Each level moves the row by kIndent: a category at depth 2 starts at 2 * kIndent + 8
        // pixels.
        line->setContentsMargins(entry.depth * kIndent + 8, 4, 12, 4);
        line->setSpacing(8);
        if (entry.hasChildren) {
            auto* expand = new QToolButton(row);
            expand->setObjectName(QStringLiteral("catalog-expand-%1").arg(id));
            expand->setAutoRaise(true);
            expand->setFixedSize(32, 32);
            const bool open = !_collapsed.contains(id);
            expand->setIcon(materialIcon(open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"), 20, c.onSurfaceVariant));
            expand->setIconSize(QSize(20, 20));
            // The arrow is a button of its own inside the row, so folding a branch does not open
            // the edit dialog.
            connect(expand, &QToolButton::clicked, this, [this, id] { _toggleCollapsed(id); });
            line->addWidget(expand);
        } else {
            // As wide as the arrow that is not there, so the icons of leaves line up with those of
            // parents at the same depth.
            line->addSpacing(32);
        }
        line->addWidget(catalogIconLabel(entry.hasChildren ? QStringLiteral("folder") : QStringLiteral("label"), 20,
                                         active ? c.primary : c.onSurfaceVariant, row));
        auto* name = new QLabel(catalogNameOf(category, QStringLiteral("Sans nom")), row);
        name->setTextFormat(Qt::PlainText);
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, entry.depth == 0 ? 800 : 600));
        if (!active)
            TiskrelTheme::setTextRole(name, QStringLiteral("secondary"));
        line->addWidget(name);
        // Under a filter each visible row has the chosen integration, so the chips are left out.
        // Without one the first three are shown: a category with five leaves out the last two.
        if (!_filter) {
            const QStringList integrations = catalogIntegrationsOf(category);
            for (const QString& integration : integrations.mid(0, 3))
                line->addWidget(catalogChip(integration, row, true));
        }
        line->addStretch(1);
        // A count of 0 is shown; only an absent or null one leaves the label out.
        if (!json::at(category, "products_count").is_null()) {
            auto* count = new QLabel(catalogText(category, "products_count") + QStringLiteral(" produit(s)"), row);
            count->setTextFormat(Qt::PlainText);
            TiskrelTheme::setTextRole(count, QStringLiteral("secondary"));
            line->addWidget(count);
        }
        auto* remove = catalogIconButton(QStringLiteral("delete_outline"), QStringLiteral("Supprimer"), row);
        remove->setObjectName(QStringLiteral("catalog-delete-%1").arg(id));
        onPressRun(remove, this, [this, category](WriteHandle write) { return _delete(write, category); },
                   {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = remove->objectName()});
        line->addWidget(remove);
        // The captured category is a copy of its own: the view it comes from ends with this
        // function, while the click comes later.
        connect(row, &QAbstractButton::clicked, this, [this, category] { launch(this, _edit(category)); });
        column->addWidget(row);
    }
    column->addStretch(1);
    return tree;
}

// The order of the tests ranks the states: a load in progress hides everything else, an error
// hides entities that may still be held, and the list is called empty only when neither applies.
QWidget* CatalogSettingsPage::_body()
{
    QWidget* holder = _cardBody->viewport();
    if (_loading) {
        auto* pane = new QWidget(holder);
        auto* column = new QVBoxLayout(pane);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(tiskrelBusyBar(pane, "catalog-loading"));
        column->addStretch(1);
        return pane;
    }
    if (_error)
        return _messagePane(*_error, holder);
    if (_entities.isEmpty())
        return _messagePane(QStringLiteral("Aucun ") + _selected->label.toLower() + QStringLiteral("."), holder);
    if (_selected->key == u"categories")
        return _categoryTreeView(holder);
    return _flatList(holder);
}

void CatalogSettingsPage::_redraw()
{
    // While the allergen register is shown there is no card and its labels no longer exist; a load
    // that ends then has nothing to draw.
    if (!_card)
        return;
    const TiskrelColors& c = TiskrelTheme::colors(this);
    _cardIcon->setPixmap(materialPixmap(_selected->icon, 24, c.primary));
    _cardTitle->setText(_selected->title);
    // The old body is taken out before the new one goes in, because setWidget deletes the widget
    // it replaces at once. A redraw can come from a click on an arrow or a chip inside that body,
    // so deleteLater lets the click finish before its button goes.
    QWidget* old = _cardBody->takeWidget();
    _cardBody->setWidget(_body());
    if (old)
        old->deleteLater();
}

// The dialog.

CatalogEntityDialog::CatalogEntityDialog(ProductsService service, const CatalogDefinition& definition, std::optional<Json> entity,
                                         Close close, AfterUnknown::Step readAgain, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _definition(definition), _entity(std::move(entity)), _close(std::move(close)),
      _readAgain(std::move(readAgain))
{
    setObjectName(QStringLiteral("catalog-entity-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QMap<QString, QString> texts = catalogInitialTexts(_definition, _entity);
    // Each field gets one control and one decoration, both filed under the field's key: text,
    // setText and _save find the control there, and the decoration shows the field's error.
    for (const CatalogField& field : _definition.fields) {
        const QString key = QStringLiteral("catalog-field-") + field.key;
        QWidget* control = nullptr;
        if (!field.options.isEmpty()) {
            auto* combo = new QComboBox(this);
            // The stored value goes into the item's data and only the label is shown, so the form
            // sends "entrepot" while the user reads "Entrepôt".
            for (const auto& [stored, label] : catalogFieldOptions(field, texts.value(field.key)))
                combo->addItem(label, stored);
            // The value is always found: an empty one has become the first option in
            // catalogInitialTexts, and catalogFieldOptions has added an unknown one.
            combo->setCurrentIndex(combo->findData(texts.value(field.key)));
            control = combo;
        } else if (field.multiline) {
            auto* edit = new QPlainTextEdit(texts.value(field.key), this);
            // Tab goes on to the next field, as in the one-line fields, instead of typing a tab
            // into the text.
            edit->setTabChangesFocus(true);
            // Room for three lines of text and 30 pixels around them: a line spacing of 16 gives
            // 78.
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 30);
            control = edit;
        } else {
            auto* edit = new QLineEdit(texts.value(field.key), this);
            // Only a hint for on-screen keyboards: letters can still be typed, and
            // catalogEntityBody refuses them at the save.
            if (field.numeric)
                edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            control = edit;
        }
        control->setObjectName(key);
        _controllers.insert(field.key, control);
        TiskrelDecoratedField* decorated = tiskrelInputDecoration(control, TiskrelInputDecoration{.label = field.label});
        _decorations.insert(field.key, decorated);
        column->addWidget(decorated);
        column->addSpacing(12);
    }
    _active = new QCheckBox(QStringLiteral("Actif"), this);
    _active->setObjectName(QStringLiteral("catalog-active"));
    _active->setChecked(_entity ? catalogActive(*_entity) : true);
    column->addWidget(_active);
    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("catalog-dialog-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);

    // Both buttons are made without a parent and stay out of this layout: actions() hands them to
    // the surrounding dialog, which has to place them.
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("catalog-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    // Closing with false tells the page that nothing was saved, so it does not load again.
    connect(_cancel, &QPushButton::clicked, this, [this] { _close(false); });
    _saveButton = new QPushButton;
    _saveButton->setObjectName(QStringLiteral("catalog-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_saveButton, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // The press shows it busy; its save step tells the outcome and says what
    // follows an unknown one.
    onPressRun(_saveButton, this, [this] { return _save(); }, {.unknown = _afterUnknown()});
    // The first call gives the save button its text and hides the error label, which is still
    // empty.
    _redraw();
}

AfterUnknown CatalogEntityDialog::_afterUnknown() const
{
    // An edit puts the whole entry; a new one has no key to look it up by,
    // so the list behind reads again and the save is not offered again.
    if (_entity)
        return AfterUnknown::nothingToRead("an edit puts the whole entry: sending it again sets the same");
    return AfterUnknown::reload(_readAgain);
}

bool CatalogEntityDialog::isSaving() const { return isDialogSaving(this); }

QString CatalogEntityDialog::title() const
{
    return (_entity ? QStringLiteral("Modifier ") : QStringLiteral("Ajouter ")) + _definition.label.toLower();
}

QList<QWidget*> CatalogEntityDialog::actions() const
{
    return {_cancel, _saveButton};
}

QString CatalogEntityDialog::text(const QString& key) const
{
    // An unknown key gives a null control; each cast then fails and the answer is an empty text.
    QWidget* control = _controllers.value(key);
    if (auto* line = qobject_cast<QLineEdit*>(control))
        return line->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        return edit->toPlainText();
    // The data, not the visible label, is what a save has to send.
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentData().toString();
    return {};
}

void CatalogEntityDialog::setText(const QString& key, const QString& text)
{
    // For a picker, a text that none of its items stores gives the index -1, which leaves it with
    // no selection; an unknown key changes nothing.
    QWidget* control = _controllers.value(key);
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setCurrentIndex(combo->findData(text));
}

bool CatalogEntityDialog::isActive() const
{
    return _active->isChecked();
}

QString CatalogEntityDialog::fieldError(const QString& key) const
{
    const TiskrelDecoratedField* decorated = _decorations.value(key);
    return decorated ? decorated->errorText() : QString();
}

// Brings the controls in line with the saving state and the error. It asks isSaving() each time
// rather than being told, so it can be called from any step of a save.
void CatalogEntityDialog::_redraw()
{
    const bool saving = isSaving();
    for (QWidget* control : std::as_const(_controllers)) {
        if (qobject_cast<QComboBox*>(control))
            control->setEnabled(!saving);
    }
    // Cancel is locked during a save, so the dialog is still there to show how it ended.
    _cancel->setEnabled(!saving);
    _saveButton->setText(QStringLiteral("Enregistrer"));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

// Gathers the texts, checks them all, then sends. Nothing goes out while one field is refused, and
// the dialog closes only after a confirmed save.
QCoro::Task<void> CatalogEntityDialog::_save()
{
    QMap<QString, QString> texts;
    for (const CatalogField& field : _definition.fields)
        texts.insert(field.key, text(field.key));
    const CatalogBodyResult result = catalogEntityBody(_definition, isActive(), texts);
    const QMap<QString, QString>* errors = std::get_if<QMap<QString, QString>>(&result);
    // Visits the correct fields as well: they get an empty text, which clears the message left by
    // an earlier attempt.
    for (auto it = _decorations.begin(); it != _decorations.end(); ++it)
        it.value()->setErrorText(errors ? errors->value(it.key()) : QString());
    if (errors)
        co_return;
    const Json body = std::get<Json>(result);
    // Only an edit has an id; a new entry goes to the service without one.
    const std::optional<qint64> id = _entity ? std::optional<qint64>(catalogInteger(json::at(*_entity, "id"))) : std::nullopt;
    // The step holds copies of all it needs and not the dialog itself, so the write does not read
    // the form again once it has started.
    WriteStep<QCoro::Task<void>()> write = [service = _service, key = _definition.key, id, body](WriteHandle handle) {
        return catalogDiscard(service.saveCatalogEntity(handle, key, id, body));
    };
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString told) {
                                  // An empty message clears the former error, so the label is
                                  // hidden instead of standing there blank.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = _afterUnknown()};
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(write), std::move(steps));
    // Any other outcome leaves the dialog open with the typed texts in place.
    if (outcome == DialogSaveOutcome::saved)
        _close(true);
}
