/*
 * Lets the user reorder, hide and colour the families of a menu and the entries inside them. Every
 * edit builds a fresh DockPreferences and hands it to _update, which stores it, redraws the whole
 * list from it, notifies the callback and restarts a delay timer. When the timer fires, the
 * arrangement goes into a write queue shared with the sending coroutine, which sends one operation
 * at a time and reports back through _written while the page still exists. A change counter
 * travels with each operation, so that a late answer never overrides a newer edit. A reset goes
 * through the same queue, and its answer replaces what is shown.
 */
#include "focus/dock_customisation_page.h"

#include "core/ui/dock_foreground.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// Saves and resets, sent one at a time. It outlives the page, so that the
// save sent when the page closes still goes out behind the running one.
struct DockWriteQueue {
    // One write to send. For a reset, preferences is left at its default and is not sent. change
    // is the page's counter at the time of queueing, given back to _written to tell whether the
    // user has edited since.
    struct Op {
        bool reset = false;
        DockPreferences preferences;
        quint64 change = 0;
    };

    DockPreferenceService service;
    // Cleared by the page's destructor. Once it is null, results are dropped but the remaining
    // writes still go out.
    QPointer<DockCustomizePage> page;
    // Holds at most one reset followed by one save, because enqueue prunes it on every call. The
    // operation being sent is no longer in it.
    QList<Op> waiting;
    // True while a drainWriteQueue loop is alive, which is what keeps the writes from overlapping.
    bool running = false;

    bool hasWaiting() const { return !waiting.isEmpty(); }
};

namespace {

// Takes the shared pointer by value: the coroutine's own copy keeps the queue and its service
// alive across each wait, even when the page has let go of them.
QCoro::Task<void> drainWriteQueue(std::shared_ptr<DockWriteQueue> queue)
{
    while (!queue->waiting.isEmpty()) {
        // Taken out before it is sent, so enqueue can rewrite the waiting list meanwhile, and
        // hasWaiting, asked from _written, speaks only of later operations.
        const DockWriteQueue::Op op = queue->waiting.takeFirst();
        std::optional<DockPreferences> answer;
        QString failure;
        try {
            // The queue is the job that sends: a save 600 ms after the last
            // change or as the page closes, a reset in its turn behind it. An
            // unknown outcome is told on the page; the arrangement is put
            // whole, so the next change writes it all again, and a reset sent
            // again leaves the same default.
            const BackgroundWrite job("enregistrement différé de l’organisation du dock");
            // job is declared in this block so that it stays alive until the awaited answer is in.
            QCoro::Task<DockPreferences> request = op.reset ? queue->service.reset(job.handle()) : queue->service.save(job.handle(), op.preferences);
            answer = co_await std::move(request);
        } catch (...) {
            // A failure ends this operation only. answer stays empty, which is how _written
            // recognises it, and the loop goes on with the next operation.
            failure = errorText(std::current_exception());
        }
        // Tested after the wait, since the page may have been destroyed during it.
        if (queue->page)
            queue->page->_written(op.reset, op.change, std::move(answer), failure);
    }
    // Nothing suspends between the loop's last test and this line, so no operation can be queued
    // in between and be left without a loop to send it.
    queue->running = false;
}

// Prunes the waiting list, adds op and starts the sending loop if none runs. For example, with
// save A waiting, a reset leaves [reset]; save B then gives [reset, B], and save C gives [reset,
// C]. The reset stays in front, so the later arrangement is written over the default and not the
// other way round.
void enqueue(const std::shared_ptr<DockWriteQueue>& queue, DockWriteQueue::Op op)
{
    // A newer arrangement makes the waiting ones pointless; a reset drops them too.
    QList<DockWriteQueue::Op> kept;
    if (!op.reset)
        for (const DockWriteQueue::Op& waiting : queue->waiting)
            if (waiting.reset)
                kept << waiting;
    kept << op;
    queue->waiting = kept;
    // The running loop tests the list again after each answer and will find the new operation
    // there.
    if (queue->running)
        return;
    // Must be set before the call: the coroutine starts at once and runs up to its first wait
    // inside it.
    queue->running = true;
    (void)drainWriteQueue(queue);
}

// The grip that moves a row of a reorderable list.
class DragHandle : public QWidget {
public:
    // Only draws the grip and sets the cursor. The dragging itself is done by the DockReorderList
    // that installs its event filter on this widget.
    explicit DragHandle(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(28, 36);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Centred vertically: (36 - 22) / 2 leaves 7 pixels above and below the icon.
        painter.drawPixmap(QRect(2, (height() - 22) / 2, 22, 22),
                           materialPixmap(QStringLiteral("drag_indicator"), 22, FocusPalette::of(this).muted, devicePixelRatioF()));
    }
};

// A fixed-size icon with a 4 pixel margin on each side, so an icon of 22 gives a widget of 30 by
// 30.
class IconBox : public QWidget {
public:
    IconBox(const QString& icon, const QColor& color, int size, QWidget* parent = nullptr)
        : QWidget(parent), _icon(icon), _color(color), _size(size)
    {
        setFixedSize(size + 8, size + 8);
        // Mouse events pass through to the widget underneath, as if the icon were part of the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(QRect(4, 4, _size, _size), materialPixmap(_icon, _size, _color, devicePixelRatioF()));
    }

private:
    QString _icon;
    QColor _color;
    int _size;
};

// The family's colour dot: its colour, or hover with a palette icon.
class ColorDot : public QAbstractButton {
public:
    // An empty color means that the family has no colour of its own.
    ColorDot(std::optional<QColor> color, QWidget* parent = nullptr) : QAbstractButton(parent), _color(color)
    {
        setFixedSize(28, 28);
        setToolTip(QStringLiteral("Couleur"));
        setAccessibleName(QStringLiteral("Couleur"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    bool hasColor() const { return bool(_color); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const FocusPalette& p = FocusPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(p.line, 1));
        painter.setBrush(_color.value_or(p.hover));
        // The half pixel inset keeps the 1 pixel outline inside the widget, where it would
        // otherwise be cut at the edges.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        if (!_color)
            painter.drawPixmap(QRect(6, 6, 16, 16), materialPixmap(QStringLiteral("palette"), 16, p.muted, devicePixelRatioF()));
    }

private:
    std::optional<QColor> _color;
};

// One swatch of the colour dialog.
class Swatch : public QAbstractButton {
public:
    Swatch(const QColor& color, bool selected, QWidget* parent = nullptr) : QAbstractButton(parent), _color(color), _selected(selected)
    {
        setObjectName(QStringLiteral("dock-color-") + dockColorHex(color));
        setFixedSize(40, 40);
        setToolTip(plain_text::toolTip(dockColorHex(color)));
        setAccessibleName(dockColorHex(color));
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setChecked(selected);
    }

protected:
    // A click on a checkable button would normally flip its checked state. Doing nothing here
    // keeps the state equal to _selected, while clicked is still emitted.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color);
        painter.drawEllipse(QRectF(rect()));
        if (_selected) {
            painter.setPen(QPen(Qt::black, 3));
            painter.setBrush(Qt::NoBrush);
            // The pen is 3 wide and centred on its path, so an inset of 1.5 puts the ring's outer
            // edge exactly on the swatch's edge.
            painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
            painter.drawPixmap(QRect(10, 10, 20, 20),
                               materialPixmap(QStringLiteral("check"), 20, dockForegroundOn(_color), devicePixelRatioF()));
        }
    }

private:
    QColor _color;
    bool _selected;
};

// The 60 swatches, 360 wide, 10 apart in both directions.
class SwatchGrid : public QWidget {
public:
    SwatchGrid(const std::optional<QColor>& current, FocusRoute* route, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dock-color-swatches"));
        setFixedWidth(kWidth);
        // Guarded, because a click may arrive when the route is already gone.
        QPointer<FocusRoute> target(route);
        for (const QColor& color : dockColorSwatches()) {
            // Compared by hex text, the same form in which the choice is returned. Comparing
            // QColor objects directly would also compare how each colour is specified.
            const bool selected = current && dockColorHex(*current) == dockColorHex(color);
            auto* swatch = new Swatch(color, selected, this);
            const QString hex = dockColorHex(color);
            connect(swatch, &QAbstractButton::clicked, swatch, [target, hex] {
                if (target)
                    target->closeWith(hex);
            });
            _swatches << swatch;
        }
        // Rounds up so that a partly filled last row counts. With 60 swatches and 7 per row, (60 +
        // 6) / 7 gives 9 rows, and the height is 9 * 40 + 8 * 10 = 440.
        const int rows = int((_swatches.size() + perRow() - 1) / perRow());
        setFixedHeight(rows * 40 + std::max(0, rows - 1) * 10);
        // Placed by hand at a pitch of 50, the 40 of a swatch plus the gap of 10. Swatch 9, for
        // example, is in column 2 of row 1 and stands at (100, 50).
        for (qsizetype i = 0; i < _swatches.size(); ++i)
            _swatches[i]->move(int(i % perRow()) * 50, int(i / perRow()) * 50);
    }
    // The last swatch of a row needs no gap after it, hence the added 10: 370 / 50 gives 7, which
    // take up 340 of the 360 pixels.
    static int perRow() { return (kWidth + 10) / 50; }
    static constexpr int kWidth = 360;

private:
    QList<Swatch*> _swatches;
};

// The dialog closes with the hex text of a swatch or with the word "default". _pickColor relies on
// these two forms, so a change here must be made there too.
FocusRoute::Builder colorDialogBuilder(QString title, std::optional<QColor> current)
{
    // Captures by value, since the builder is called after this function has returned.
    return [title, current](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SwatchGrid(current, route), 0, Qt::AlignLeft);
        auto* reset = new QPushButton(QStringLiteral("Couleur par défaut"));
        reset->setObjectName(QStringLiteral("dock-color-default"));
        TiskrelTheme::setVariant(reset, QStringLiteral("text"));
        reset->setCursor(Qt::PointingHandCursor);
        QPointer<FocusRoute> target(route);
        QObject::connect(reset, &QPushButton::clicked, reset, [target] {
            if (target)
                target->closeWith(QStringLiteral("default"));
        });
        // The padding on both sides is added to the grid's width, so that the body keeps the full
        // 360 pixels its fixed-width grid needs.
        return new FocusDialog(title, body, {reset}, SwatchGrid::kWidth + 2 * FocusDialog::kPadding);
    };
}

} // namespace

// ---------------------------------------------------------- reorder list

DockReorderList::DockReorderList(int spacing, QWidget* parent) : QWidget(parent)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(spacing);
}

// handle must be a descendant of item: eventFilter finds the dragged item by asking which one
// contains the pressed handle.
void DockReorderList::addItem(QWidget* item, QWidget* handle)
{
    item->setParent(this);
    _layout->addWidget(item);
    _items << item;
    // _handles keeps the order of adding while _items follows the drags, so an index in one must
    // not be used in the other. _handles only serves to recognise a watched object.
    _handles << handle;
    handle->installEventFilter(this);
}

// Runs a drag in three steps. The press notes the item and its starting index, each move shifts
// the item live among the others, and the release emits moved once with the overall change. Events
// handled here return true and so never reach the handle.
bool DockReorderList::eventFilter(QObject* watched, QEvent* event)
{
    const qsizetype handleIndex = _handles.indexOf(static_cast<QWidget*>(watched));
    if (handleIndex < 0)
        return QWidget::eventFilter(watched, event);
    auto* handle = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The handle's item, wherever it stands now.
            for (QWidget* item : _items)
                if (item->isAncestorOf(handle))
                    _dragged = item;
            // Kept until the release, because the item's index changes during the drag.
            _from = int(_items.indexOf(_dragged.data()));
            handle->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    case QEvent::MouseMove: {
        if (!_dragged)
            break;
        // Converted to the list's coordinates, the ones item->geometry() uses. The handle travels
        // with its row, so its own coordinates would shift under the pointer.
        const int y = handle->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()).y();
        // The target is the number of other items whose centre lies above the pointer. With
        // centres at 25, 85 and 145, dragging the first item to y = 100 passes only the one at 85,
        // so the target is 1. Leaving out the dragged item makes this its final index, as
        // QList::move expects.
        int target = 0;
        for (QWidget* item : _items)
            if (item != _dragged && item->geometry().center().y() < y)
                ++target;
        const int current = int(_items.indexOf(_dragged.data()));
        if (target != current) {
            _items.move(current, target);
            _layout->removeWidget(_dragged);
            _layout->insertWidget(target, _dragged);
            // Applies the new geometry immediately, so the next move event compares against the
            // current centres and not the old ones.
            _layout->activate();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!_dragged)
            break;
        handle->setCursor(Qt::OpenHandCursor);
        const int to = int(_items.indexOf(_dragged.data()));
        const int from = _from;
        // The drag state is cleared before the signal, since the receiver may rebuild the whole
        // list in answer to it.
        _dragged = nullptr;
        _from = -1;
        // An item dropped back where it started causes no change and so no save.
        if (to != from)
            emit moved(from, to);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- switch

DockSwitch::DockSwitch(bool on, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // Reached with the Tab key, but a mouse click does not give it the focus.
    setFocusPolicy(Qt::TabFocus);
}

void DockSwitch::paintEvent(QPaintEvent*)
{
    const FocusPalette& p = FocusPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? p.accent : p.line);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 4 smaller than the track's height, which leaves 2 pixels around it; a track of
    // 20 gives a knob of 16. It sits against the right end when on and the left end when off.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// ------------------------------------------------------------------- page

DockCustomizePage::DockCustomizePage(QList<FocusFamily> families, DockPreferences initial, OnChanged onChanged,
                                     const DockPreferenceService* service, bool embedded, QWidget* parent)
    : QWidget(parent),
      _allFamilies(std::move(families)),
      _onChanged(std::move(onChanged)),
      _embedded(embedded),
      _prefs(std::move(initial)),
      _queue(std::make_shared<DockWriteQueue>())
{
    setObjectName(QStringLiteral("dock-customize-page"));
    // The queue holds its own copy of the service, because it may still be sending after the page
    // and the caller's object are gone. A null service means a default one.
    _queue->service = service ? *service : DockPreferenceService();
    _queue->page = this;
    // Single shot and restarted by each edit, so a run of quick changes ends in one save.
    _saveTimer.setSingleShot(true);
    connect(&_saveTimer, &QTimer::timeout, this, &DockCustomizePage::_saveNow);

    const FocusPalette& p = FocusPalette::standard();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _listHost = new QWidget;
    _listHostLayout = new QVBoxLayout(_listHost);
    _listHostLayout->setSpacing(0);
    _errorLabel = focusPlainLabel(QString(), p.danger, 13);
    _errorLabel->setObjectName(QStringLiteral("dock-error"));
    _errorLabel->setWordWrap(true);
    _errorLabel->hide();

    // Standing alone, the page has a scaffold with a reset action and scrolls its list itself.
    // Embedded, it lays a title row, an introduction and the list straight into its layout,
    // without a scroll area.
    if (!embedded) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The error stands outside the scroll area so that it stays in view however far the list
        // is scrolled. Its box carries the margins, and _redraw hides the box as a whole so that
        // they take no room when there is no error.
        auto* errorBox = new QWidget;
        auto* errorLayout = new QVBoxLayout(errorBox);
        errorLayout->setContentsMargins(20, 8, 20, 0);
        errorLayout->addWidget(_errorLabel);
        column->addWidget(errorBox);
        _scroll = new QScrollArea;
        _scroll->setObjectName(QStringLiteral("dock-family-scroll"));
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _listHostLayout->setContentsMargins(20, 8, 20, 20);
        _scroll->setWidget(_listHost);
        focusSeeThroughScrollArea(_scroll);
        column->addWidget(_scroll, 1);

        auto* scaffold = new TiskrelScreenScaffold(QStringLiteral("Personnaliser le menu"), body, this);
        scaffold->setIcon(QStringLiteral("tune"));
        QPointer<DockCustomizePage> self(this);
        TiskrelHeaderAction reset;
        reset.key = QStringLiteral("dock-reset");
        reset.icon = QStringLiteral("restart_alt");
        reset.label = QStringLiteral("Réinitialiser");
        reset.onPressed = [self] {
            if (self)
                self->_reset();
        };
        scaffold->setActions({reset});
        outer->addWidget(scaffold);
    } else {
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->addWidget(focusPlainLabel(QStringLiteral("Personnaliser le menu"), p.ink, 16, QFont::DemiBold), 1);
        titleRow->addWidget(_resetButton());
        outer->addLayout(titleRow);
        outer->addSpacing(4);
        QLabel* intro = focusPlainLabel(QStringLiteral("Ordre, visibilité et couleurs des familles et de leurs rubriques. "
                                                  "Chaque changement s’applique tout de suite au menu."),
                                   p.muted, 13);
        intro->setWordWrap(true);
        outer->addWidget(intro);
        auto* errorBox = new QWidget;
        auto* errorLayout = new QVBoxLayout(errorBox);
        errorLayout->setContentsMargins(0, 8, 0, 0);
        errorLayout->addWidget(_errorLabel);
        outer->addWidget(errorBox);
        outer->addSpacing(10);
        _listHostLayout->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(_listHost);
    }
    // Builds the first list. It has to come last, as it uses the error label, the list's layout
    // and the scroll area set up above.
    _redraw();
}

DockCustomizePage::~DockCustomizePage()
{
    // The queue must not call back into a page being destroyed.
    _queue->page = nullptr;
    // An active timer means that the last edit has not been queued yet. The page pointer is
    // cleared first because enqueue may start sending inside this call. The loop's share of the
    // queue then carries the save through.
    if (_saveTimer.isActive()) {
        _saveTimer.stop();
        enqueue(_queue, DockWriteQueue::Op{false, _prefs, _changes});
    }
}

QWidget* DockCustomizePage::_resetButton()
{
    auto* button = new QPushButton(QStringLiteral("Réinitialiser"));
    button->setObjectName(QStringLiteral("dock-reset"));
    TiskrelTheme::setVariant(button, QStringLiteral("text"));
    tiskrelSetButtonIcon(button, QStringLiteral("restart_alt"), 18, [](const TiskrelColors&) { return FocusPalette::standard().muted; });
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, &DockCustomizePage::_reset);
    return button;
}

QList<FocusFamily> DockCustomizePage::_families() const { return _prefs.orderedFamilies(_allFamilies); }

// Builds preferences with the families in the given order, keeping each one's visibility and
// colour. change is applied only to the family named by id; without an id, only the order changes.
// The entries are carried over untouched.
DockPreferences DockCustomizePage::_withFamilies(const QList<FocusFamily>& ordered, std::optional<QString> id,
                                                 FamilyChange change) const
{
    QList<DockFamilyPref> families;
    QSet<QString> given;
    for (const FocusFamily& family : ordered) {
        DockFamilyPref pref{family.id, _prefs.isFamilyHidden(family.id), _prefs.colorOf(family.id)};
        if (id && family.id == *id && change)
            pref = change(pref);
        families << pref;
        given.insert(family.id);
    }
    // Families the user may no longer see keep their stored preference.
    for (const DockFamilyPref& pref : _prefs.families())
        if (!given.contains(pref.id))
            families << pref;
    return DockPreferences(families, _prefs.modules());
}

// Builds preferences in which the family's entries follow the order of ids. With id and hidden,
// that entry and those linked to it take the new visibility; without them, only the order changes.
DockPreferences DockCustomizePage::_withEntries(const FocusFamily& family, const QStringList& ids, std::optional<QString> id,
                                                std::optional<bool> hidden) const
{
    static const QStringList kNoGroup;
    const QStringList& group = id ? dockLinkedGroupOf(*id) : kNoGroup;
    QList<DockPreferences::EntryList> modules = _prefs.modules();

    // Stored entries that ids does not name are added at the end, so their visibility is not lost
    // when the list is rewritten.
    QStringList write = ids;
    if (const QList<DockEntryPref>* stored = _prefs.entriesOf(family.id))
        for (const DockEntryPref& pref : *stored)
            if (!ids.contains(pref.id))
                write << pref.id;

    QList<DockEntryPref> list;
    for (const QString& entry : write) {
        bool entryHidden;
        // Tested first, so a required entry is written as visible even if it was stored as hidden
        // or is the one being switched.
        if (dockEntryRequired(entry))
            entryHidden = false;
        else if (hidden && id && entry == *id)
            entryHidden = *hidden;
        else
            entryHidden = _prefs.isEntryHidden(family.id, entry);
        list << DockEntryPref{entry, entryHidden};
    }
    // Position of this family's list among the stored ones. It stays -1 for a family with nothing
    // stored yet, which then gets a new list at the end.
    qsizetype own = -1;
    for (qsizetype i = 0; i < modules.size(); ++i)
        if (modules[i].first == family.id) {
            own = i;
            break;
        }
    if (own >= 0)
        modules[own].second = list;
    else {
        modules.append({family.id, list});
        own = modules.size() - 1;
    }

    // Linked entries share one visibility across families, so each stored copy in whichever family
    // is set to the same value.
    if (!group.isEmpty() && hidden) {
        for (DockPreferences::EntryList& entries : modules)
            for (DockEntryPref& pref : entries.second)
                if (group.contains(pref.id))
                    pref.hidden = *hidden;
        // A linked entry stored nowhere would miss the change, so it is recorded in this family's
        // list. If a and b are linked, b is not stored and a is hidden here, this list ends with
        // b, hidden.
        for (const QString& member : group) {
            bool held = false;
            for (const DockPreferences::EntryList& entries : modules)
                for (const DockEntryPref& pref : entries.second)
                    held = held || pref.id == member;
            if (!held)
                modules[own].second.append(DockEntryPref{member, *hidden});
        }
    }
    return DockPreferences(_withFamilies(_families()).families(), modules);
}

// The common path of all user edits. The counter goes up before anything is sent, so an answer to
// an earlier write can be recognised as outdated.
void DockCustomizePage::_update(DockPreferences preferences)
{
    _prefs = std::move(preferences);
    _error.reset();
    ++_changes;
    _redraw();
    if (_onChanged) {
        // The copy keeps the callable alive while it runs, even if _onChanged is replaced in the
        // meantime.
        const OnChanged notify = _onChanged;
        notify(_prefs);
    }
    // Starting a running timer begins the wait again. With a delay of 600 ms, edits at 0, 200 and
    // 400 ms lead to a single save at 1000 ms.
    _saveTimer.start(kDockSaveDelay.ms());
}

void DockCustomizePage::_saveNow()
{
    enqueue(_queue, DockWriteQueue::Op{false, _prefs, _changes});
}

// Sends a save that is still waiting for its delay right away, and does nothing when none is
// pending.
void DockCustomizePage::_endSavePause()
{
    if (!_saveTimer.isActive())
        return;
    _saveTimer.stop();
    _saveNow();
}

// The timer is stopped so that a pending save cannot follow the reset and undo it. The page goes
// on showing the present arrangement until the answer arrives in _written.
void DockCustomizePage::_reset()
{
    _saveTimer.stop();
    // The counter is not raised here. An edit made before the answer raises it, and the answer is
    // then treated as outdated.
    enqueue(_queue, DockWriteQueue::Op{true, DockPreferences(), _changes});
}

void DockCustomizePage::_written(bool reset, quint64 change, std::optional<DockPreferences> answer, const QString& failure)
{
    // Something newer is on its way to the server: it decides what is shown.
    const bool superseded = _saveTimer.isActive() || _queue->hasWaiting() || change != _changes;
    // A failure is shown only if nothing newer follows. _prefs is kept as it is, so the user's
    // arrangement stays on screen and is part of the next save.
    if (!answer) {
        if (superseded)
            return;
        _error = failure;
        _redraw();
        return;
    }
    // A successful save needs no action, as the page already shows what was sent. Only a reset
    // brings an arrangement the page does not have yet.
    if (!reset || superseded)
        return;
    // Assigned directly and not through _update, which would start a save of the very arrangement
    // the server has just returned.
    _prefs = *answer;
    _error.reset();
    _redraw();
    if (_onChanged) {
        const OnChanged notify = _onChanged;
        notify(_prefs);
    }
}

void DockCustomizePage::_reorder(const QList<FocusFamily>& ordered, int oldIndex, int newIndex)
{
    // Both indexes refer to ordered, the list as it was drawn. Indexes outside it, or a move to
    // the same place, are ignored.
    if (oldIndex < 0 || oldIndex >= ordered.size() || newIndex < 0 || newIndex >= ordered.size() || oldIndex == newIndex)
        return;
    QList<FocusFamily> moved = ordered;
    moved.move(oldIndex, newIndex);
    _update(_withFamilies(moved));
}

// The unfolded families are remembered by id, so they stay unfolded when a redraw replaces the
// tiles or a drag changes their order.
void DockCustomizePage::_toggleExpanded(const QString& familyId)
{
    if (_expanded.contains(familyId))
        _expanded.remove(familyId);
    else
        _expanded.insert(familyId);
    _redraw();
}

// Takes the family by value, since a reference might not outlive the wait for the dialog.
QCoro::Task<void> DockCustomizePage::_pickColor(FocusFamily family)
{
    FocusRoute::Builder builder = colorDialogBuilder(colorDialogTitle(family.label), _prefs.colorOf(family.id));
    const std::optional<QString> chosen = co_await guarded(this, showFocusDialog<QString>(this, builder));
    // No value means that no choice was made, so nothing changes and nothing is saved.
    if (!chosen)
        co_return;
    // Left empty for "default", which removes the family's own colour.
    std::optional<QColor> color;
    if (*chosen != QStringLiteral("default"))
        color = QColor(*chosen);
    FamilyChange change = [color](DockFamilyPref pref) {
        pref.color = color;
        return pref;
    };
    // _families() is read after the wait, so an order changed while the dialog was open is kept.
    _update(_withFamilies(_families(), family.id, change));
}

// Throws the list away and builds it again from _prefs and _expanded. The tiles hold no state of
// their own, so whatever must survive an edit has to be in those members.
void DockCustomizePage::_redraw()
{
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    if (_errorLabel->parentWidget())
        _errorLabel->parentWidget()->setVisible(_error.has_value());

    // Read before the old list goes, as replacing the content may move the scroll bar.
    const int scrollValue = _scroll ? _scroll->verticalScrollBar()->value() : 0;
    if (_list) {
        // A switch of the old list may be running the change that redraws.
        _list->hide();
        _listHostLayout->removeWidget(_list);
        _list->deleteLater();
    }
    auto* list = new DockReorderList(10, _listHost);
    list->setObjectName(QStringLiteral("dock-family-list"));
    const QList<FocusFamily> families = _families();
    for (int i = 0; i < families.size(); ++i) {
        QWidget* tile = _familyTile(families[i], i);
        // Only the family's own grip bears this name. The grips that _entriesList makes are left
        // unnamed, so the search cannot return one of them in an unfolded tile.
        list->addItem(tile, tile->findChild<QWidget*>(QStringLiteral("dock-handle")));
    }
    QPointer<DockCustomizePage> self(this);
    // The captured families are the order this list was built with, which is what from and to
    // count in.
    connect(list, &DockReorderList::moved, this, [self, families](int from, int to) {
        if (self)
            self->_reorder(families, from, to);
    });
    _listHostLayout->addWidget(list);
    list->show();
    _list = list;
    if (_embedded)
        _listHostLayout->addStretch(0);
    if (_scroll) {
        // The host takes its new size first; otherwise the bar would limit the restored value to
        // an outdated range.
        _listHost->adjustSize();
        _scroll->verticalScrollBar()->setValue(scrollValue);
    }
}

namespace {

// A card in tile, corner radius 14.
class FamilyCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(FocusPalette::of(this).tile);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

// The tile is returned without a parent, and DockReorderList::addItem gives it one.
QWidget* DockCustomizePage::_familyTile(const FocusFamily& family, int)
{
    const FocusPalette& p = FocusPalette::standard();
    const bool hidden = _prefs.isFamilyHidden(family.id);
    const std::optional<QColor> color = _prefs.colorOf(family.id);
    QPointer<DockCustomizePage> self(this);

    auto* card = new FamilyCard;
    card->setObjectName(QStringLiteral("dock-family-") + family.id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 6, 12, 6);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* handle = new DragHandle(card);
    handle->setObjectName(QStringLiteral("dock-handle"));
    row->addWidget(handle);
    // Hidden wins over the chosen colour: a hidden family's icon is muted even if it has a colour,
    // which the dot beside it still shows.
    row->addWidget(new IconBox(family.icon, hidden ? p.muted : color.value_or(p.ink), 22, card));
    QLabel* title = focusPlainLabel(family.label, hidden ? p.muted : p.ink, 15, QFont::DemiBold, card);
    row->addWidget(title, 1);

    auto* dot = new ColorDot(color, card);
    dot->setObjectName(QStringLiteral("dock-family-color-") + family.id);
    connect(dot, &QAbstractButton::clicked, this, [self, family] {
        if (self)
            launch(self, self->_pickColor(family));
    });
    row->addWidget(dot);
    row->addSpacing(8);

    auto* visible = new DockSwitch(!hidden, card);
    visible->setObjectName(QStringLiteral("dock-family-visible-") + family.id);
    visible->setToolTip(plain_text::toolTip(family.label));
    // Uses clicked and not toggled, so only an action of the user starts an edit. on is the state
    // after the click, and the stored flag is its opposite.
    connect(visible, &QAbstractButton::clicked, this, [self, family](bool on) {
        if (!self)
            return;
        FamilyChange change = [on](DockFamilyPref pref) {
            pref.hidden = !on;
            return pref;
        };
        self->_update(self->_withFamilies(self->_families(), family.id, change));
    });
    row->addWidget(visible);

    const bool unfolded = _expanded.contains(family.id);
    auto* expand = new QToolButton(card);
    expand->setObjectName(QStringLiteral("dock-family-expand-") + family.id);
    expand->setAutoRaise(true);
    expand->setIcon(materialIcon(unfolded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22, p.ink));
    expand->setIconSize(QSize(22, 22));
    expand->setToolTip(unfolded ? QStringLiteral("Replier") : QStringLiteral("Rubriques"));
    expand->setCursor(Qt::PointingHandCursor);
    connect(expand, &QToolButton::clicked, this, [self, id = family.id] {
        if (self)
            self->_toggleExpanded(id);
    });
    row->addWidget(expand);
    column->addLayout(row);

    // The entries are built only for an unfolded family; unfolding another one goes through
    // _redraw.
    if (unfolded)
        column->addWidget(_entriesList(family));
    return card;
}

QWidget* DockCustomizePage::_entriesList(const FocusFamily& family)
{
    const FocusPalette& p = FocusPalette::standard();
    QPointer<DockCustomizePage> self(this);
    const QStringList ids = _prefs.orderedEntries(family);

    auto* indent = new QWidget;
    auto* indentLayout = new QVBoxLayout(indent);
    indentLayout->setContentsMargins(28, 2, 0, 6);
    auto* list = new DockReorderList(0, indent);
    list->setObjectName(QStringLiteral("dock-entries-") + family.id);
    indentLayout->addWidget(list);

    for (const QString& id : ids) {
        // Stays null for the create entry and for an id that the family's modules do not contain.
        // The latter is shown with a plain circle icon and its id as the label.
        const FocusModule* module = nullptr;
        for (const FocusModule& m : family.modules)
            if (m.id == id) {
                module = &m;
                break;
            }
        const bool isCreate = id == DockPreferences::kCreateEntry;
        const bool hidden = _prefs.isEntryHidden(family.id, id);
        const bool required = dockEntryRequired(id);
        const QColor ink = hidden ? p.muted : p.ink;
        const QString icon = isCreate ? QStringLiteral("add") : module ? module->icon : QStringLiteral("radio_button_unchecked");
        const QString label = isCreate ? QStringLiteral("Ajouter") : module ? module->label : id;
        QString subtitle;
        // Being required comes before being linked, so an entry that is both shows only the first
        // note.
        if (required)
            subtitle = QStringLiteral("Toujours affiché");
        else if (!dockLinkedGroupOf(id).isEmpty())
            subtitle = QStringLiteral("Visibilité partagée avec les rubriques liées");

        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("dock-entry-%1-%2").arg(family.id, id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* handle = new DragHandle(row);
        line->addWidget(handle);
        line->addWidget(new IconBox(icon, ink, 20, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(focusPlainLabel(label, ink, 14, QFont::Normal, row));
        if (!subtitle.isEmpty())
            texts->addWidget(focusPlainLabel(subtitle, p.muted, 12, QFont::Normal, row));
        line->addLayout(texts, 1);
        auto* visible = new DockSwitch(!hidden, row);
        visible->setObjectName(QStringLiteral("dock-entry-visible-%1-%2").arg(family.id, id));
        visible->setToolTip(plain_text::toolTip(label));
        // The switch of a required entry cannot be used, in line with _withEntries, which writes
        // such an entry as visible.
        visible->setEnabled(!required);
        // Order and preferences are read at the time of the click. The linked entries need no
        // handling here: _withEntries changes them, and the redraw in _update shows the result.
        connect(visible, &QAbstractButton::clicked, this, [self, family, id](bool on) {
            if (self)
                self->_update(self->_withEntries(family, self->_prefs.orderedEntries(family), id, !on));
        });
        line->addWidget(visible);
        row->setMinimumHeight(40);
        list->addItem(row, handle);
    }
    // from and to count in ids, the order this list was built with. No entry id is passed on, so
    // every visibility stays as it was, apart from required entries being written as visible.
    connect(list, &DockReorderList::moved, this, [self, family, ids](int from, int to) {
        if (!self || from < 0 || to < 0 || from >= ids.size() || to >= ids.size())
            return;
        QStringList moved = ids;
        moved.move(from, to);
        self->_update(self->_withEntries(family, moved));
    });
    return indent;
}
