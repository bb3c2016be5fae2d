/*
 * Shows a list of JSON entries that can be searched, filtered and reordered, and runs an entry
 * dialog's write before that dialog closes. The entries, the filter and the search text are the
 * list's state, and a change to any of them ends in _redraw, which discards the old body and
 * builds a new one from visibleEntries. A drag goes from the handle's release through _rowAt to
 * _drop, which stores the new order, redraws and then tells the owner. That path relies on a row's
 * index being its entry's index in the whole list, which holds only while nothing is filtered.
 */
#include "prevention/safety_editable_list.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/dialog_save.h"
#include "prevention/safety_blocks.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The grip in front of a row: pressed and released over another row, it
// moves its entry there. No long press: the press itself takes the row.
class SafetyListDragHandle : public QWidget {
public:
    SafetyListDragHandle(SafetyEditableList* list, qsizetype index, QWidget* parent)
        : QWidget(parent), _list(list), _index(index)
    {
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("Déplacer"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(4, 0, 4, 0);
        auto* icon = new TiskrelIconLabel(QStringLiteral("drag_indicator"), 22,
                                          [](const TiskrelColors& c) { return c.onSurfaceVariant; }, this);
        // The icon lets the mouse through, so a press on it reaches the handle itself.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(icon);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _pressed = true;
            setCursor(Qt::ClosedHandCursor);
        }
        // Accepted for other buttons too, so a press on the grip does not travel on to the widgets
        // behind it. Having taken the press, the handle also gets the release when the pointer is
        // over another row by then.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!_pressed || event->button() != Qt::LeftButton)
            return;
        _pressed = false;
        setCursor(Qt::OpenHandCursor);
        if (!_list)
            return;
        // The event's own position is relative to the handle, so the global one is used to compare
        // with the other rows. A release outside the rows gives -1 and moves nothing.
        const qsizetype target = _list->_rowAt(event->globalPosition().toPoint());
        if (target >= 0)
            _list->_drop(_index, target); // may redraw: this handle goes later
    }

private:
    // Becomes null if the list is destroyed first, which the release checks before calling it.
    QPointer<SafetyEditableList> _list;
    // The row's place when it was built. It is not updated afterwards: each redraw makes new
    // handles with new indexes.
    qsizetype _index;
    bool _pressed = false;
};

QLabel* safetyListCentredText(const QString& text, QWidget* parent, const char* key)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

} // namespace

SafetyCardButton::SafetyCardButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    // Height depends on width here: a narrower button wraps its texts on more lines and needs to
    // be taller.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// QPushButton measures its own text and icon, which says nothing about child widgets in a layout.
// The layout is asked instead, and the button's own measure serves only while no layout is set.
QSize SafetyCardButton::sizeHint() const { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
QSize SafetyCardButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
bool SafetyCardButton::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }
int SafetyCardButton::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
}

bool safetyIsActive(const Json& entry)
{
    // The type is tested before the value is read, as get<bool>() throws on a value that is not a
    // boolean. An "active" of 0 therefore counts as active.
    const Json& active = json::at(entry, "active");
    return !(active.is_boolean() && !active.get<bool>());
}

bool safetyEntryVisible(const Json& entry, const QString& searchText, SafetyListFilter filter, const QString& search)
{
    const bool active = safetyIsActive(entry);
    if ((filter == SafetyListFilter::active && !active) || (filter == SafetyListFilter::inactive && active))
        return false;
    // A blank search matches everything. Otherwise the search is one piece of text, not separate
    // words: " Gant " finds "Gants bleus", but "bleus gants" does not.
    const QString wanted = search.trimmed();
    return wanted.isEmpty() || searchText.toLower().contains(wanted.toLower());
}

std::optional<QString> safetyRequiredError(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Obligatoire");
    return std::nullopt;
}

QWidget* safetyInactiveChip(QWidget* parent)
{
    auto* chip = new QLabel(QStringLiteral("Inactif"), parent);
    chip->setObjectName(QStringLiteral("safety-inactive"));
    chip->setTextFormat(Qt::PlainText);
    chip->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
    // A click on the pill goes to the widget behind it, so it does not leave a dead spot on a
    // clickable row.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    TiskrelTheme::keepFresh(chip, [chip] {
        const TiskrelColors& c = TiskrelTheme::colors(chip);
        chip->setStyleSheet(QStringLiteral("QLabel#safety-inactive { border: 1px solid %1; border-radius: 10px;"
                                           " padding: 2px 8px; color: %2; background: transparent; }")
                                .arg(c.outlineVariant.name(), c.onSurfaceVariant.name()));
    });
    return chip;
}

namespace {

// A refusal was told by the owner: the dialog stays as typed.
QCoro::Task<void> safetyWritten(WriteHandle handle, SafetyResultWrite write, SafetyReferenceResult result)
{
    // Handle, write and result are taken by value, so the coroutine keeps its own copies while it
    // waits here, even after the lambda that started it has returned.
    const bool written = co_await write(handle, std::move(result));
    if (!written)
        throw DialogSaveRefused();
}

} // namespace

QCoro::Task<void> safetyWriteThenClose(QWidget* dialog, SafetyResultWrite write, SafetyReferenceResult result,
                                       std::function<void(bool)> busy)
{
    // With no write to run, the result goes straight to the dialog's route and busy is never
    // called.
    if (!write) {
        if (FocusRoute* route = FocusRoute::of(dialog))
            route->closeWith(std::move(result));
        co_return;
    }
    // Made apart from the co_await that runs them.
    WriteStep<QCoro::Task<void>()> step = [write, result](WriteHandle handle) { return safetyWritten(handle, write, result); };
    DialogSaveSteps steps{.busy = std::move(busy),
                          .unknown = AfterUnknown::notOfferedAgain("an entry has no key to look it up by; the list reads again once the dialog closes")};
    // Moving result is possible here because the step above already holds its own copy.
    co_await dialogSaveThenClose(dialog, std::move(result), std::move(step), std::move(steps));
}

// ---- the list

SafetyEditableList::SafetyEditableList(QList<Json> entries, Setup setup, QWidget* parent)
    : QWidget(parent), _entries(std::move(entries)), _setup(std::move(setup))
{
    setObjectName(QStringLiteral("safety-editable-list"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);

    QLabel* help = plainLabel(_setup.help, this, "safety-list-help");
    help->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(help, QStringLiteral("secondary"));
    // A hidden label takes no room in the column, so an empty help text leaves no gap above the
    // search.
    help->setVisible(!_setup.help.isEmpty());
    _column->addWidget(help);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("safety-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    // Each change of the text rebuilds the body. The field sits outside that body, so it keeps its
    // focus and cursor while the user types.
    connect(_search, &QLineEdit::textChanged, this, [this] { _redraw(); });
    _column->addWidget(_search);

    _filters = new QWidget(this);
    _filters->setObjectName(QStringLiteral("safety-list-filters"));
    auto* chipLine = new QHBoxLayout(_filters);
    chipLine->setContentsMargins(0, 0, 0, 0);
    chipLine->setSpacing(8);
    const QList<std::tuple<SafetyListFilter, QString, QString>> choices{
        {SafetyListFilter::all, QStringLiteral("Tous"), QStringLiteral("all")},
        {SafetyListFilter::active, QStringLiteral("Actifs"), QStringLiteral("active")},
        {SafetyListFilter::inactive, QStringLiteral("Inactifs"), QStringLiteral("inactive")}};
    for (const auto& [value, label, code] : choices) {
        auto* chip = new TiskrelChoiceChip(label, _filters);
        chip->setObjectName(QStringLiteral("safety-filter-") + code);
        // The connection outlives the local list of choices, so the lambda keeps the value itself.
        const SafetyListFilter chosen = value;
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, chosen] { _setFilter(chosen); });
        chipLine->addWidget(chip);
        _chips.append({value, chip});
    }
    chipLine->addStretch(1);
    _column->addWidget(_filters);

    _bodyHolder = new QWidget(this);
    _bodyLayout = new QVBoxLayout(_bodyHolder);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_bodyHolder, 1);

    auto* pull = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 works only while the focus is in this list or one of its children.
    pull->setContext(Qt::WidgetWithChildrenShortcut);
    connect(pull, &QShortcut::activated, this, [this] { launch(this, _pullRefresh()); });

    // Comes last because it reads the search field and the chips and fills the body's layout,
    // which must all exist by then.
    _redraw();
}

void SafetyEditableList::setEntries(QList<Json> entries)
{
    // The search and the filter stay as they are, so the new entries are shown through them.
    _entries = std::move(entries);
    _redraw();
}

// Must trim as safetyEntryVisible does: a search of spaces hides nothing, so it must not count as
// filtering and take the drag handles away.
bool SafetyEditableList::isFiltered() const { return !_search->text().trimmed().isEmpty() || _filter != SafetyListFilter::all; }

QList<Json> SafetyEditableList::visibleEntries() const
{
    QList<Json> shown;
    // The order is kept, so with nothing filtered position i here is position i in _entries.
    // Without a searchText function the text is empty, and a search that is not blank then matches
    // no entry.
    for (const Json& entry : _entries)
        if (safetyEntryVisible(entry, _setup.searchText ? _setup.searchText(entry) : QString(), _filter, _search->text()))
            shown.append(entry);
    return shown;
}

void SafetyEditableList::_setFilter(SafetyListFilter filter)
{
    if (filter == _filter)
        return;
    _filter = filter;
    _redraw();
}

void SafetyEditableList::_drop(qsizetype from, qsizetype to)
{
    // While filtered, row positions would not be positions in _entries, and the wrong entry would
    // move.
    if (!_setup.canManage || isFiltered())
        return;
    // With A, B, C and D, releasing A over the third row arrives here as from 0 and to 2. No value
    // back means there is no move, so neither the redraw nor the handler runs.
    std::optional<QList<Json>> moved = safetyMovedEntries(_entries, from, to);
    if (!moved)
        return;
    _entries = *moved;
    // Done before the handler is called, so if the handler calls setEntries at once, its entries
    // are the ones left on screen.
    _redraw();
    if (_setup.reorder)
        _setup.reorder(_entries);
}

QCoro::Task<void> SafetyEditableList::_pullRefresh()
{
    // The action returns no entries; a refresh shows new ones only when the owner calls
    // setEntries.
    if (!_setup.refresh)
        co_return;
    try {
        co_await guarded(this, _setup.refresh());
    } catch (const Cancelled&) {
        // Caught ahead of the catch-all, which would otherwise swallow a cancellation as if it
        // were a failed pull.
        throw;
    } catch (...) {
        // A failed pull shows nothing: the list stays as it was.
    }
}

qsizetype SafetyEditableList::_rowAt(const QPoint& globalPosition) const
{
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        const QWidget* row = _rows[i];
        if (!row || !row->isVisible())
            continue;
        // The gap between rows belongs to neither. With a 50 px row starting at y 100 and the next
        // at 158, y 149 is in the first row and y 153 gives -1.
        const QRect area(row->mapToGlobal(QPoint(0, 0)), row->size());
        if (area.contains(globalPosition))
            return i;
    }
    return -1;
}

void SafetyEditableList::_redraw()
{
    // Counts all entries, not the visible ones: with 8 entries and a search that leaves 2, the
    // field must stay so the search can be changed.
    const bool searchable = _entries.size() >= kSearchFrom;
    _search->setVisible(searchable);
    _filters->setVisible(searchable);
    for (const auto& [value, chip] : _chips)
        chip->setSelected(value == _filter);

    if (_body) {
        // The redraw may have been started by a handle inside this body, whose event handler is
        // still running, so deletion waits for the event loop. Hiding it at once keeps the old and
        // new bodies from showing together.
        _body->hide();
        _body->deleteLater();
    }
    // Old rows still exist until that deletion; left in the list, they would shift the indexes
    // _rowAt returns.
    _rows.clear();

    const QList<Json> shown = visibleEntries();
    if (_entries.isEmpty() || shown.isEmpty()) {
        auto* empty = new QWidget(_bodyHolder);
        auto* column = new QVBoxLayout(empty);
        column->addStretch(1);
        if (_entries.isEmpty()) {
            column->addWidget(safetyListCentredText(QStringLiteral("Aucun élément pour l’instant."), empty, "safety-list-empty"));
            if (_setup.canManage) {
                auto* add = new QPushButton(_setup.addLabel, empty);
                add->setObjectName(QStringLiteral("safety-list-add"));
                TiskrelTheme::setVariant(add, QStringLiteral("filled"));
                tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
                connect(add, &QPushButton::clicked, this, [this] {
                    if (_setup.add)
                        _setup.add();
                });
                column->addWidget(add, 0, Qt::AlignHCenter);
            }
        } else {
            column->addWidget(safetyListCentredText(QStringLiteral("Aucun élément ne correspond."), empty, "safety-list-no-match"));
        }
        // One part of the spare height goes above and two below: 300 px leave 100 over the text
        // and 200 under it.
        column->addStretch(2);
        _body = empty;
        _bodyLayout->addWidget(empty);
        return;
    }

    auto* scroll = new QScrollArea(_bodyHolder);
    scroll->setObjectName(QStringLiteral("safety-list-rows"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, so rows wrap or shrink to it; there is no
    // sideways scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget;
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, kBottomRoom);
    rows->setSpacing(8);
    // Handles only while every entry shows: a drop position then counts in the whole list.
    const bool handles = _setup.canManage && !isFiltered();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Json& entry = shown[i];
        auto* row = new QWidget(inner);
        row->setObjectName(QStringLiteral("safety-row-") + json::text(entry, "id"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        if (handles) {
            auto* handle = new SafetyListDragHandle(this, i, row);
            handle->setObjectName(QStringLiteral("safety-drag-") + json::text(entry, "id"));
            line->addWidget(handle, 0, Qt::AlignVCenter);
        } else {
            // Keeps a small left margin where the handle would have been.
            line->addSpacing(8);
        }
        if (_setup.row)
            line->addWidget(_setup.row(entry, row), 1);
        rows->addWidget(row);
        // Appended for every entry in the loop's order, so the index _rowAt finds is the same
        // number as the handle's index.
        _rows.append(row);
    }
    // Takes the spare height, so a few rows stay at the top and are not spread out.
    rows->addStretch(1);
    // The scroll area takes ownership of inner, which was made without a parent. Its layout has to
    // be in place before this call for the content to show.
    scroll->setWidget(inner);
    _body = scroll;
    _bodyLayout->addWidget(scroll);
}
