/*
 * Lets the user pick categories from a searchable tree, either one at once or several behind a
 * confirm button. The dialog holds its state in the search text, the integration filter, the
 * expanded ids and the selected ids; handlers change one of these and call _redraw, which rebuilds
 * the chips and rows from scratch. rows() turns the tree into a flat, indented list of what the
 * search and filter let through. The outcome leaves through the _close callback, which
 * pickCategories translates into closing the focus route and so into the awaited result.
 */
#include "products/category_picker.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "products/catalog_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A removable chip of the selection: the path and a small cross.
QWidget* categoryPickerSelectionChip(const QString& label, std::function<void()> remove, QWidget* parent)
{
    auto* chip = new QPushButton(label + QStringLiteral("  \u2715"), parent);
    chip->setToolTip(QStringLiteral("Retirer"));
    chip->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
    // The click removes the chip itself, since remove leads to a redraw that clears the layout
    // holding it; this relies on catalogClearLayout deferring the deletion.
    QObject::connect(chip, &QPushButton::clicked, chip, [remove = std::move(remove)] { remove(); });
    return chip;
}

} // namespace

CategoryPickerDialog::CategoryPickerDialog(QList<ProductRef> categories, QList<qint64> selected, bool single, Close close,
                                           QWidget* parent)
    : QWidget(parent), _tree(categories), _selected(std::move(selected)), _single(single), _close(std::move(close))
{
    setObjectName(QStringLiteral("category-picker"));
    // 620 by 560 where the window allows; the shell's dialog frame may take some height.
    setFixedWidth(kWidth);
    setMinimumHeight(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _searchField = new QLineEdit(this);
    _searchField->setObjectName(QStringLiteral("category-picker-search"));
    _searchField->setPlaceholderText(QStringLiteral("Rechercher une catégorie"));
    _searchField->addAction(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(this).onSurfaceVariant),
                            QLineEdit::LeadingPosition);
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Kept trimmed and in lower case because _matches compares it with lower-cased names; a
        // search of spaces alone counts as no search.
        _search = text.trimmed().toLower();
        _redraw();
    });
    column->addWidget(_searchField);

    // With fewer than two integrations there is nothing to choose between, so the row is not built
    // and _redraw skips it.
    if (_tree.integrations().size() >= 2) {
        column->addSpacing(10);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedHeight(48);
        _chipsRow = new QWidget(scroll);
        _chipsRow->setObjectName(QStringLiteral("category-picker-integrations"));
        new QHBoxLayout(_chipsRow);
        _chipsRow->layout()->setContentsMargins(0, 0, 0, 0);
        _chipsRow->layout()->setSpacing(8);
        scroll->setWidget(_chipsRow);
        column->addWidget(scroll);
    }

    _selectionBox = new QWidget(this);
    _selectionBox->setObjectName(QStringLiteral("category-picker-selection"));
    new TiskrelFlowLayout(_selectionBox, 8, 8);
    column->addWidget(_selectionBox);

    column->addSpacing(8);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* list = new QWidget(_scroll);
    _rowsColumn = new QVBoxLayout(list);
    _rowsColumn->setContentsMargins(0, 4, 0, 4);
    _rowsColumn->setSpacing(0);
    _scroll->setWidget(list);
    column->addWidget(_scroll, 1);

    // The action buttons get no parent here, because actions() hands them to the surrounding
    // dialog, which shows them outside this widget.
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("category-picker-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] { _close(std::nullopt); });
    if (_single) {
        _all = new QPushButton(QStringLiteral("Toutes les catégories"));
        _all->setObjectName(QStringLiteral("category-picker-all"));
        TiskrelTheme::setVariant(_all, QStringLiteral("outlined"));
        // An empty list stands for all categories and must stay distinct from the nullopt that the
        // cancel button sends.
        connect(_all, &QPushButton::clicked, this, [this] { _close(QList<qint64>{}); });
    } else {
        _validate = new QPushButton;
        _validate->setObjectName(QStringLiteral("category-picker-validate"));
        TiskrelTheme::setVariant(_validate, QStringLiteral("filled"));
        connect(_validate, &QPushButton::clicked, this, [this] { _close(_selected); });
    }
    // Has to come last: it fills the containers and labels the button created above.
    _redraw();
}

void CategoryPickerDialog::mousePressEvent(QMouseEvent* event)
{
    // A tap beside the search field takes the keyboard away from it.
    _searchField->clearFocus();
    QWidget::mousePressEvent(event);
}

QList<QWidget*> CategoryPickerDialog::actions() const
{
    return {_cancel, _single ? static_cast<QWidget*>(_all) : static_cast<QWidget*>(_validate)};
}

bool CategoryPickerDialog::_visible(const ProductRef& category) const
{
    return !_filter || category.integrations.contains(*_filter);
}

bool CategoryPickerDialog::_matches(const ProductRef& category) const
{
    return _search.isEmpty() || category.name.toLower().contains(_search);
}

// True when the category or a descendant matches the search, so the path down to a hit stays on
// screen. The filter is tested first, so a category outside the chosen integration hides its whole
// branch, even children that carry that integration.
bool CategoryPickerDialog::_branchMatches(const ProductRef& category) const
{
    if (!_visible(category))
        return false;
    if (_matches(category))
        return true;
    const QList<ProductRef> children = _tree.children(category.id);
    return std::any_of(children.begin(), children.end(), [this](const ProductRef& child) { return _branchMatches(child); });
}

// Appends the category and then its open descendants, parents before children. With "vin"
// searched, "Boissons" holding "Vins" and "Jus" yields Boissons at depth 0 with one shown child,
// then Vins at depth 1; Jus is dropped.
void CategoryPickerDialog::_add(const ProductRef& category, int depth, QList<Row>& rows) const
{
    if (!_branchMatches(category))
        return;
    QList<ProductRef> shown;
    for (const ProductRef& child : _tree.children(category.id)) {
        if (_branchMatches(child))
            shown.append(child);
    }
    // A search opens the branches without touching _expanded, so clearing the search brings back
    // the earlier folding.
    const bool open = !_search.isEmpty() || _expanded.contains(category.id);
    rows.append(Row{category.id, category.name, depth, open, int(shown.size())});
    if (open) {
        for (const ProductRef& child : shown)
            _add(child, depth + 1, rows);
    }
}

QList<CategoryPickerDialog::Row> CategoryPickerDialog::rows() const
{
    QList<Row> rows;
    for (const ProductRef& root : _tree.roots())
        _add(root, 0, rows);
    return rows;
}

void CategoryPickerDialog::_setFilter(std::optional<QString> filter)
{
    _filter = std::move(filter);
    _redraw();
}

void CategoryPickerDialog::_toggleExpanded(qint64 id)
{
    // removeOne reports whether the id was there, so one call both tests and removes; only an
    // absent id is appended.
    if (!_expanded.removeOne(id))
        _expanded.append(id);
    _redraw();
}

void CategoryPickerDialog::_toggleSelected(qint64 id)
{
    // A newly chosen id goes to the end, which makes the chips and the returned list follow the
    // order of choosing.
    if (!_selected.removeOne(id))
        _selected.append(id);
    _redraw();
}

void CategoryPickerDialog::_tapRow(qint64 id)
{
    // In single mode the tap is the answer and closes the picker; otherwise it only toggles, and
    // the confirm button returns the list.
    if (_single)
        _close(QList<qint64>{id});
    else
        _toggleSelected(id);
}

void CategoryPickerDialog::_validateLabel()
{
    if (_validate)
        _validate->setText(QStringLiteral("Valider (%1)").arg(_selected.size()));
}

// Rebuilds everything that depends on state. It often runs inside a click of a widget it is about
// to remove, so the old widgets must be cleared through catalogClearLayout and not deleted
// directly.
void CategoryPickerDialog::_redraw()
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    _validateLabel();

    if (_chipsRow) {
        auto* row = static_cast<QHBoxLayout*>(_chipsRow->layout());
        catalogClearLayout(row);
        // The leading nullopt is the "Toutes" chip. It equals an unset _filter, so that chip is
        // drawn as selected while no filter applies.
        QList<std::optional<QString>> values{std::nullopt};
        for (const QString& integration : _tree.integrations())
            values.append(integration);
        for (const std::optional<QString>& value : values) {
            auto* chip = catalogChoiceChip(value.value_or(QStringLiteral("Toutes")), value == _filter, _chipsRow);
            connect(chip, &QPushButton::clicked, this, [this, value] { _setFilter(value); });
            row->addWidget(chip);
        }
        // The stretch is an item of the layout and was cleared with the chips, so it is added
        // again on each redraw.
        row->addStretch(1);
    }

    QLayout* selection = _selectionBox->layout();
    catalogClearLayout(selection);
    bool anyChip = false;
    if (!_single) {
        for (qint64 id : std::as_const(_selected)) {
            // An id the tree does not know has no path to show and gets no chip, but it stays in
            // _selected and is returned with the rest.
            if (!_tree.contains(id))
                continue;
            anyChip = true;
            selection->addWidget(categoryPickerSelectionChip(_tree.path(id), [this, id] { _toggleSelected(id); }, _selectionBox));
        }
    }
    // The gap above the chips belongs to the box, so it disappears together with them.
    _selectionBox->setContentsMargins(0, anyChip ? 10 : 0, 0, 0);
    _selectionBox->setVisible(anyChip);

    catalogClearLayout(_rowsColumn);
    QWidget* list = _scroll->widget();
    const QList<Row> shown = rows();
    if (shown.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("Aucune catégorie."), list);
        empty->setObjectName(QStringLiteral("category-picker-empty"));
        empty->setAlignment(Qt::AlignCenter);
        TiskrelTheme::setTextRole(empty, QStringLiteral("secondary"));
        // The label takes the stretch itself and is centred in the free space, hence the return
        // before the closing stretch.
        _rowsColumn->addWidget(empty, 1);
        return;
    }
    for (const Row& entry : shown) {
        auto* row = new CatalogTapArea(list, 10);
        row->setObjectName(QStringLiteral("category-row-%1").arg(entry.id));
        auto* line = new QHBoxLayout(row);
        // Each level indents by 22 after a base of 8: a root starts at 8, a grandchild at 2 * 22 +
        // 8 = 52.
        line->setContentsMargins(entry.depth * 22 + 8, 2, 8, 2);
        line->setSpacing(6);
        const qint64 id = entry.id;
        if (entry.shownChildren > 0) {
            auto* expand = new QToolButton(row);
            expand->setObjectName(QStringLiteral("category-expand-%1").arg(id));
            expand->setAutoRaise(true);
            expand->setFixedSize(32, 32);
            expand->setIcon(materialIcon(entry.open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"), 20, c.onSurfaceVariant));
            expand->setIconSize(QSize(20, 20));
            connect(expand, &QToolButton::clicked, this, [this, id] { _toggleExpanded(id); });
            line->addWidget(expand);
        } else {
            // As wide as the expand button, so names on one level line up with or without an
            // arrow.
            line->addSpacing(32);
        }
        if (!_single) {
            auto* check = new QCheckBox(row);
            check->setObjectName(QStringLiteral("category-check-%1").arg(id));
            check->setChecked(_selected.contains(id));
            // The box handles its own click, so the row beneath does not also fire and toggle the
            // id back.
            connect(check, &QCheckBox::clicked, this, [this, id] { _toggleSelected(id); });
            line->addWidget(check);
        }
        auto* name = new QLabel(entry.name, row);
        name->setTextFormat(Qt::PlainText);
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, entry.depth == 0 ? 700 : 500));
        line->addWidget(name);
        if (entry.shownChildren > 0) {
            // Counts only the children that pass the search and filter, not all children in the
            // tree.
            auto* count = new QLabel(QString::number(entry.shownChildren), row);
            TiskrelTheme::setTextRole(count, QStringLiteral("secondary"));
            line->addWidget(count);
        }
        line->addStretch(1);
        row->setMinimumHeight(40);
        connect(row, &QAbstractButton::clicked, this, [this, id] { _tapRow(id); });
        _rowsColumn->addWidget(row);
    }
    // Takes up the spare height so that a short list stays at the top instead of spreading out.
    _rowsColumn->addStretch(1);
}

QCoro::Task<std::optional<QList<qint64>>> pickCategories(QWidget* context, QList<ProductRef> categories, QList<qint64> selected,
                                                         bool single)
{
    // The builder owns copies of the arguments, so it does not depend on the caller's lists when
    // it runs.
    FocusRoute::Builder builder = [categories, selected, single](FocusRoute* route) -> QWidget* {
        QPointer<FocusRoute> guard(route);
        auto* body = new CategoryPickerDialog(categories, selected, single, [guard](std::optional<QList<qint64>> result) {
            // The dialog reports through a callback that may outlast the route, so the route is
            // checked before use.
            if (!guard)
                return;
            if (result)
                guard->closeWith(*result);
            else
                guard->close();
        });
        auto* dialog = new FocusDialog(QStringLiteral("Catégories"), body, body->actions());
        // The body has a fixed width, so the frame must allow for it plus the padding on both
        // sides.
        dialog->setMaxWidth(CategoryPickerDialog::kWidth + 2 * FocusDialog::kPadding);
        return dialog;
    };
    co_return co_await showFocusDialog<QList<qint64>>(context, std::move(builder));
}
