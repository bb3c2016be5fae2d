/*
 * Shows reminder cards in a list page and edits one card in a second page, both working through
 * one SafetyService. The list fills _reminders, _icons and _canManage in _load and rebuilds its
 * content in _redraw, so state has to be set before a redraw. A tap leads to _edit, which opens
 * the editor; a drag leads to _drop, which shows the new order before sending it. The editor keeps
 * icon, colour and picture in members and its texts in _fields, and _record gathers them for
 * _save. A true result from the editor makes the list load again.
 */
#include "prevention/safety_settings_more.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kRemindersTitle = QStringLiteral("Rappels de méthodologie");

// The translation languages, in their order.
const QList<QPair<QString, QString>> kReminderLanguages = {
    {QStringLiteral("nl"), QStringLiteral("Néerlandais")},
    {QStringLiteral("en"), QStringLiteral("Anglais")},
    {QStringLiteral("es"), QStringLiteral("Espagnol")},
};

QLabel* remindersHeading(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    return label;
}

// The 42 px rounded square of a card: the picture, else the emoji.
class ReminderTile : public SafetyColourTile {
public:
    ReminderTile(const Json& reminder, QWidget* parent) : SafetyColourTile(safetyColor(json::at(reminder, "color")), 42, 12, parent)
    {
        setObjectName(QStringLiteral("safety-reminder-tile"));
        // Lets clicks on the tile fall through to the card underneath, which is the button that
        // opens the editor for a manager.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        // A null from safetyImage means there is no picture widget to place, and the emoji of the
        // card's icon is drawn instead.
        if (SafetyImage* picture = safetyImage(json::at(reminder, "image_url"), 42, this)) {
            picture->setObjectName(QStringLiteral("safety-reminder-picture"));
            line->addWidget(picture);
        } else {
            QLabel* emoji = plainLabel(safetyReminderEmoji(json::at(reminder, "icon")), this, "safety-reminder-emoji");
            QFont font = emoji->font();
            font.setPointSize(20);
            emoji->setFont(font);
            emoji->setAlignment(Qt::AlignCenter);
            line->addWidget(emoji);
        }
    }
};

// A card's drag handle: a press takes the card, the release drops it where
// the pointer is.
class ReminderHandle : public TiskrelIconLabel {
public:
    // onDrop receives the pointer's place in global coordinates; turning it into a position in the
    // list is left to the callback, as the handle knows nothing of the other cards.
    ReminderHandle(QWidget* parent, std::function<void(QPoint global)> onDrop)
        : TiskrelIconLabel(QStringLiteral("drag_indicator"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; },
                           parent),
          _onDrop(std::move(onDrop))
    {
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _pressed = true;
            setCursor(Qt::ClosedHandCursor);
        }
        // Accepted for each mouse button, so the press does not travel on to the parent card,
        // where it would count as a tap and open the editor. Accepting it also keeps the following
        // moves and the release coming to this handle, even when the pointer has left it.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        // A release counts only after a left press on this handle; other buttons leave _pressed
        // and the cursor as they are.
        if (!_pressed || event->button() != Qt::LeftButton)
            return;
        _pressed = false;
        setCursor(Qt::OpenHandCursor);
        // Handed over once the event is done: the drop redraws the cards.
        const QPoint global = event->globalPosition().toPoint();
        // A load that ends before the queued call has its turn can rebuild the cards and delete
        // this handle. The drop is then let go instead of reaching a dead object.
        const QPointer<ReminderHandle> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, global] {
                if (self)
                    self->_onDrop(global);
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void(QPoint global)> _onDrop;
    bool _pressed = false;
};

// A palette disc: the colour, ringed with the on-surface colour when chosen.
class ReminderDisc : public QAbstractButton {
public:
    // The text of the colour serves both as the fill and as the accessible name, since the disc
    // shows no words.
    ReminderDisc(const QString& color, QWidget* parent) : QAbstractButton(parent), _color(color)
    {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(color);
        setProperty("selected", false);
    }
    void setRinged(bool ringed)
    {
        // The "selected" property mirrors _ringed, so both are set together here and the state can
        // be read from outside without knowing the class.
        _ringed = ringed;
        setProperty("selected", ringed);
        update();
    }
    bool isRinged() const { return _ringed; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres a 34 px disc in the 40 px button: (40 - 34) / 2 leaves 3 px on each side, which
        // still take clicks.
        const QRectF disc((width() - 34) / 2.0, (height() - 34) / 2.0, 34, 34);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(_color));
        painter.drawEllipse(disc);
        if (_ringed) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(TiskrelTheme::colors(this).onSurface, 3));
            // The pen is 3 px wide and centred on its path, so the path moves in by half of that,
            // 1.5 px. The ring's outer edge then falls on the disc's edge instead of spilling over
            // it.
            painter.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }

private:
    QString _color;
    bool _ringed = false;
};

// An empty icon name gives a button with text alone, as used for "Retirer".
QPushButton* reminderOutlined(const QString& text, const QString& key, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
    if (!icon.isEmpty())
        tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

} // namespace

// Turns the "reminder_icons" object into pairs of key and label: {"book": "Livre"} gives ("book",
// "Livre"). A missing value or one that is not an object gives an empty list, and the editor then
// offers no chips.
QList<QPair<QString, QString>> safetyReminderIcons(const Json& settingsData)
{
    QList<QPair<QString, QString>> icons;
    const Json& labels = json::at(settingsData, "reminder_icons");
    if (labels.is_object())
        for (auto entry = labels.begin(); entry != labels.end(); ++entry)
            icons.append({QString::fromStdString(entry.key()), json::textOf(entry.value())});
    return icons;
}

// Counts that are missing or not readable as whole numbers fall back to 0. A card shown 3 times
// and read 2 times gives "Montrée 3 fois · lue 2"; with shown at 0 the read count is not looked
// at.
QString safetyReminderTracking(const Json& reminder)
{
    const Json& tracking = json::at(reminder, "tracking");
    const qint64 shown = json::intOf(json::at(tracking, "shown")).value_or(0);
    if (shown == 0)
        return QStringLiteral("Jamais montrée");
    const qint64 read = json::intOf(json::at(tracking, "read")).value_or(0);
    return QStringLiteral("Montrée ") + QString::number(shown) + QStringLiteral(" fois · lue ") + QString::number(read);
}

// ---- the list

SafetyRemindersPage::SafetyRemindersPage(std::shared_ptr<SafetyService> service, QWidget* parent)
    : TiskrelScreenScaffold(kRemindersTitle, nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("safety-reminders-page"));
    setEyebrow(QStringLiteral("Prévention · Paramètres"));
    setIcon(QStringLiteral("menu_book"));

    auto* inner = new QWidget;
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 0, 0, 0);
    setBody(inner);

    // Pulling the list down is F5 here; not on the error pane.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] {
        // _load clears _loading and does not set it again, so this holds F5 back during the first
        // load only. A later F5 may overlap a load still under way, which the load number sorts
        // out.
        if (!_loading && !_error)
            launch(this, _load());
    });

    // Drawn once before the load starts, so the page has content while it waits; _load draws again
    // when its answer is in.
    _redraw();
    launch(this, _load());
}

// Leaves true as this page's result, so that whoever opened it can tell that something was
// written. It is called after a saved or deleted card and after an accepted order, not after a
// plain reload.
void SafetyRemindersPage::_changed() { setPageRouteResult(this, true); }

QCoro::Task<void> SafetyRemindersPage::_load()
{
    // Each load takes the next number and speaks for the page only while it is still the latest.
    // With load 1 waiting and F5 starting load 2, _loadNumber is 2, so the answer of load 1 is
    // dropped, its failure included.
    const int number = ++_loadNumber;
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await guarded(this, _service->remindersSettings());
    } catch (const Cancelled&) {
        // Passed on untouched: a cancelled wait must not end up as an error pane, which the catch
        // below would make of it.
        throw;
    } catch (...) {
        failure = settingsError(std::current_exception());
    }
    if (number != _loadNumber)
        co_return; // a newer load answers for the page
    _loading = false;
    if (failure) {
        // The cards loaded earlier stay in _reminders, but _redraw looks at _error first, so the
        // error pane takes their place until a load succeeds.
        _error = failure;
    } else {
        const Json& data = json::at(answer, "data");
        _reminders = json::objectsAt(data, "reminders");
        _icons = safetyReminderIcons(data);
        // Anything but a JSON true, a missing value included, counts as no right to manage.
        const bool manage = json::at(json::at(answer, "meta"), "can_manage") == Json(true);
        // The add button is touched only when the right changes, not on each reload. _canManage
        // has to be set before _redraw below, as the cards take their tap and their handle from
        // it.
        if (manage != _canManage) {
            _canManage = manage;
            safetySetAddButton(this, _canManage, QStringLiteral("Ajouter"), QStringLiteral("safety-reminder-add"), QStringLiteral("add"),
                               [this] { launch(this, _edit(Json())); });
        }
        _error.reset();
    }
    _redraw();
}

void SafetyRemindersPage::_redraw()
{
    // The call may come from inside the old content, such as the retry of the error pane or the
    // drop callback of a handle. Deleting it later keeps that object alive until its callback has
    // returned, and hiding it first keeps old and new content from showing together.
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    // These pointers belong to the content being thrown away; left in place, a drop would measure
    // cards that are gone.
    _cards.clear();
    // The order of the cases matters: loading goes before an error, and an error before the empty
    // text, so an empty _reminders is called "no cards" only after a load that succeeded.
    if (_loading) {
        auto* holder = new QWidget;
        auto* line = new QVBoxLayout(holder);
        QProgressBar* bar = tiskrelBusyBar(holder, "safety-reminders-progress");
        bar->setMaximumWidth(240);
        line->addWidget(bar, 0, Qt::AlignCenter);
        _content = holder;
    } else if (_error) {
        auto* view = new ErrorView(*_error, [this] { launch(this, _load()); });
        view->setObjectName(QStringLiteral("safety-reminders-error"));
        _content = view;
    } else if (_reminders.isEmpty()) {
        QLabel* empty = plainLabel(QStringLiteral("Aucune fiche pour l’instant."), nullptr, "safety-reminders-empty");
        empty->setAlignment(Qt::AlignCenter);
        _content = empty;
    } else {
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("safety-reminders-list"));
        auto* cards = new QVBoxLayout(list);
        // The free space at the bottom keeps the last card clear of the button.
        cards->setContentsMargins(16, 4, 16, 96);
        cards->setSpacing(10);
        for (int i = 0; i < _reminders.size(); ++i) {
            QWidget* card = _card(_reminders[i], i);
            _cards.append(card);
            cards->addWidget(card);
        }
        cards->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("safety-reminders-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        TiskrelTheme::setRole(scroll->viewport(), QStringLiteral("transparent"));
        scroll->setWidget(list);
        _content = scroll;
    }
    _column->addWidget(_content, 1);
    // At once, not on the layout's later turn: what was loaded is on screen.
    _content->show();
}

// Builds one card. index is its place in _reminders at this redraw and is captured by the drag
// handle, so a change of order has to be followed by a new redraw, as _drop does.
QWidget* SafetyRemindersPage::_card(const Json& reminder, int index)
{
    const QString id = json::text(reminder, "id");
    const QString key = QStringLiteral("safety-reminder-") + id;
    // Stays null for a reader, whose card is a plain frame; the only use of it, further down,
    // stands under the same _canManage condition.
    QAbstractButton* tap = nullptr;
    QWidget* card;
    if (_canManage) {
        tap = new SafetyTapButton;
        card = tap;
    } else {
        card = new QFrame;
    }
    card->setObjectName(key);
    // The rule is bound to the card's object name, so the name has to be set before and the border
    // and background do not spread to the labels inside. The colours are read inside the callback,
    // not captured, so each run takes those of the current theme.
    TiskrelTheme::keepFresh(card, [card, key] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px;"
                                           " text-align: left; padding: 0; }")
                                .arg(key, c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    row->addWidget(new ReminderTile(reminder, card), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The French title comes first, with "title" as the fallback when it is absent.
    QLabel* title = plainLabel(json::text(reminder, "title_fr", json::text(reminder, "title")), card, "safety-reminder-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    // One line each: the card's height is taken from its texts once.
    title->setWordWrap(false);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel* line = plainLabel(safetyReminderTracking(reminder), card, "safety-reminder-tracking");
    line->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    line->setWordWrap(false);
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    // Only an explicit false earns the badge; a card without "active" counts as active, as it does
    // for the editor's switch.
    if (json::at(reminder, "active") == Json(false)) {
        auto* badge = new SafetyBadge(QStringLiteral("Inactive"), QStringLiteral("neutral"), card);
        badge->setObjectName(QStringLiteral("safety-reminder-inactive"));
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    if (_canManage) {
        auto* handle = new ReminderHandle(card, [this, index, card](QPoint global) {
            // Where the pointer is, among the other cards' middles.
            const int at = card->parentWidget()->mapFromGlobal(global).y();
            // Counts the other cards whose middle lies above the pointer, which is the place in
            // the list without the dragged card. With middles at 50, 120 and 190, dragging the
            // first card to 130 passes only the one at 120: to is 1 and the card lands second.
            // Letting go of a card near its own place gives its own index back.
            qsizetype to = 0;
            for (QWidget* other : std::as_const(_cards))
                if (other != card && other->geometry().center().y() < at)
                    ++to;
            _drop(index, to);
        });
        handle->setObjectName(QStringLiteral("safety-reminder-handle-") + id);
        row->addWidget(handle, 0, Qt::AlignVCenter);
        // Captures a copy of the reminder, not a reference into _reminders, since a load replaces
        // that list while the card may still be on screen.
        connect(tap, &QAbstractButton::clicked, this, [this, reminder] { launch(this, _edit(reminder)); });
    }
    // Comes after all the parts are in the row: the height is read from the row as it stands here,
    // and anything added later would not be counted.
    card->setMinimumHeight(row->sizeHint().height());
    return card;
}

// Moves a card at once and then sends the ids in their new order. from is the index in _reminders,
// to the place among the remaining cards.
void SafetyRemindersPage::_drop(qsizetype from, qsizetype to)
{
    const QString order = QStringLiteral("safety-reminders-order");
    // One order at a time: a drop while one is sent moves nothing.
    if (isPressRunning(this, order))
        return;
    // No result means there is no new order to keep, so nothing is redrawn or sent.
    std::optional<QList<Json>> moved = safetyMovedEntries(_reminders, from, to);
    if (!moved)
        return;
    _reminders = std::move(*moved);
    // Taken now and captured by value: the request sends the order of this drop, even if a load
    // replaces _reminders in the meantime.
    QStringList ids;
    for (const Json& reminder : std::as_const(_reminders))
        ids.append(json::text(reminder, "id"));
    _redraw();
    // Without an answer the reminders are read again to show the order kept.
    runPress(nullptr, this, [this, ids](WriteHandle write) { return _sendOrder(write, ids); },
             {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = order});
}

// Ends in one of three ways: an accepted order marks the page as changed, a refusal is shown and
// the list read again, and an unknown outcome goes back to the press started in _drop.
QCoro::Task<void> SafetyRemindersPage::_sendOrder(WriteHandle write, QStringList ids)
{
    // This copy keeps the service alive for as long as the coroutine runs, whatever becomes of the
    // page's own pointer.
    const std::shared_ptr<SafetyService> service = _service;
    try {
        co_await guarded(this, service->reorderReminders(write, ids));
        _changed();
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No answer: the press says so and reads the list again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        showSnackBar(this, settingsError(std::current_exception()));
    }
    // Reached only after a refusal, to replace the order shown early by the one the service holds.
    // It stands outside the handler because C++ does not allow co_await inside a catch block.
    co_await _load();
}

// A null reminder opens the editor for a new card. The argument is taken by value because the
// coroutine goes on after its caller has returned.
QCoro::Task<void> SafetyRemindersPage::_edit(Json reminder)
{
    auto* editor = new SafetyReminderEditor(_service, reminder, _icons);
    const QVariant result = co_await guarded(this, pushPageForResult(this, editor));
    // A page left without a saved or deleted card gives no true result, and the list then stays as
    // it is without a new request.
    if (result.isValid() && !result.isNull() && result.toBool()) {
        _changed();
        co_await _load();
    }
}

// ---- the editor

const std::array<const char*, 8> SafetyReminderEditor::kPalette = {"#62C76B", "#3564F0", "#F39200", "#E5484D",
                                                              "#8E4EC6", "#12A594", "#F5B800", "#475467"};

// reminder is tested for the title before it is moved into _reminder, as the base class is
// initialised first. _existing reads _reminder, so _reminder has to be declared ahead of it in the
// class. Whether a card is a stored one hangs on its "id" alone; null gives an empty object and so
// a new card.
SafetyReminderEditor::SafetyReminderEditor(std::shared_ptr<SafetyService> service, Json reminder, QList<QPair<QString, QString>> icons,
                                 ImagePicker picker, QWidget* parent)
    : TiskrelScreenScaffold(reminder.is_object() ? QStringLiteral("Modifier la fiche") : QStringLiteral("Nouvelle fiche"), nullptr,
                            parent),
      _service(std::move(service)), _reminder(reminder.is_object() ? std::move(reminder) : Json::object()),
      _existing(_reminder.contains("id")), _icons(std::move(icons)), _picker(std::move(picker))
{
    setObjectName(QStringLiteral("safety-reminder-editor"));
    setEyebrow(kRemindersTitle);
    setIcon(QStringLiteral("menu_book"));
    // A picker passed in takes precedence; without one, pictures come from the gallery.
    if (!_picker)
        _picker = [](PictureImport options) { return pickGalleryImage(options); };

    // A new card starts with "book" and the first palette colour. A stored icon or colour that is
    // not on offer is kept too: no chip or disc is marked, and _record sends the value back unless
    // another is chosen.
    _icon = json::text(_reminder, "icon", QStringLiteral("book"));
    _color = json::text(_reminder, "color", QStringLiteral("#62C76B")).toUpper();
    _imageUrl = json::text(_reminder, "image_url");

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    column->addWidget(remindersHeading(QStringLiteral("Icône"), content));
    auto* chips = new QWidget(content);
    auto* chipLine = new QHBoxLayout(chips);
    chipLine->setContentsMargins(0, 0, 0, 0);
    chipLine->setSpacing(8);
    for (const auto& [key, label] : std::as_const(_icons)) {
        // An icon key without a known emoji gets a bullet before its label, so the chip can still
        // be chosen.
        auto* chip = new TiskrelChoiceChip(safetyReminderEmojiOf(key).value_or(QStringLiteral("•")) + QLatin1Char(' ') + label, chips);
        chip->setObjectName(QStringLiteral("safety-reminder-icon-") + key);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, key] { _chooseIcon(key); });
        chipLine->addWidget(chip);
        _iconChips.append({key, chip});
    }
    chipLine->addStretch(1);
    column->addWidget(chips);

    column->addWidget(remindersHeading(QStringLiteral("Couleur"), content));
    auto* discs = new QWidget(content);
    auto* discLine = new QHBoxLayout(discs);
    discLine->setContentsMargins(0, 0, 0, 0);
    discLine->setSpacing(6);
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
        const QString color = QString::fromLatin1(kPalette[i]);
        auto* disc = new ReminderDisc(color, discs);
        disc->setObjectName(QStringLiteral("safety-reminder-color-%1").arg(i));
        connect(disc, &QAbstractButton::clicked, this, [this, color] { _chooseColor(color); });
        discLine->addWidget(disc);
        _discs.append(disc);
    }
    discLine->addStretch(1);
    column->addWidget(discs);

    _imageRow = new QWidget(content);
    _imageRow->setObjectName(QStringLiteral("safety-reminder-image-row"));
    auto* imageLine = new QHBoxLayout(_imageRow);
    imageLine->setContentsMargins(0, 0, 0, 0);
    imageLine->setSpacing(10);
    column->addWidget(_imageRow);

    // Both helpers enter the field in _fields under the key by which _text and _record look it up.
    // A field left out of that list, or under another key, would be saved as empty text.
    const auto addLine = [this, content, column](const QString& key, const QString& label, const QString& value) {
        column->addWidget(plainLabel(label, content));
        auto* field = new QLineEdit(value, content);
        field->setObjectName(QStringLiteral("safety-reminder-") + key);
        column->addWidget(field);
        _fields.append({key, field});
    };
    const auto addText = [this, content, column](const QString& key, const QString& label, const QString& value, int lines,
                                                 QVBoxLayout* into) {
        into->addWidget(plainLabel(label, content));
        auto* field = new QPlainTextEdit(value, content);
        field->setObjectName(QStringLiteral("safety-reminder-") + key);
        // Tab moves on to the next field instead of typing a tab into the text.
        field->setTabChangesFocus(true);
        const int lineHeight = field->fontMetrics().lineSpacing();
        // The box grows between the given number of lines and twice that, plus 16 px. With a line
        // of 20 px and 4 lines it is at least 96 px and at most 176 px high; longer text scrolls
        // inside.
        field->setMinimumHeight(lineHeight * lines + 16);
        field->setMaximumHeight(lineHeight * (lines * 2) + 16);
        into->addWidget(field);
        _fields.append({key, field});
    };
    addLine(QStringLiteral("title"), QStringLiteral("Titre *"), json::text(_reminder, "title_fr"));
    addLine(QStringLiteral("summary"), QStringLiteral("Résumé"), json::text(_reminder, "summary_fr"));
    addText(QStringLiteral("body"), QStringLiteral("Texte complet"), json::text(_reminder, "body_fr"), 4, column);

    auto* translations = new QToolButton(content);
    translations->setObjectName(QStringLiteral("safety-reminder-translations"));
    translations->setText(QStringLiteral("Traductions"));
    translations->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    translations->setCheckable(true);
    translations->setAutoRaise(true);
    translations->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    tiskrelSetButtonIcon(translations, QStringLiteral("expand_more"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    column->addWidget(translations);
    auto* block = new QWidget(content);
    block->setObjectName(QStringLiteral("safety-reminder-translations-block"));
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(12, 0, 0, 0);
    blockColumn->setSpacing(8);
    const Json& given = json::at(_reminder, "translations");
    for (const auto& [code, name] : kReminderLanguages) {
        // Held in a named variable because the lookup takes a plain character pointer, which must
        // not outlive its string.
        const std::string codeKey = code.toStdString();
        const Json& language = json::at(given, codeKey.c_str());
        blockColumn->addWidget(remindersHeading(name, block));
        for (const auto& [field, label] : {QPair<QString, QString>{QStringLiteral("title"), QStringLiteral("Titre")},
                                           QPair<QString, QString>{QStringLiteral("summary"), QStringLiteral("Résumé")}}) {
            blockColumn->addWidget(plainLabel(label, block));
            const std::string fieldKey = field.toStdString();
            auto* edit = new QLineEdit(json::text(language, fieldKey.c_str()), block);
            edit->setObjectName(QStringLiteral("safety-reminder-") + field + QLatin1Char('_') + code);
            blockColumn->addWidget(edit);
            // Translated fields are keyed by field and language, such as "title_nl", the same form
            // _record puts together.
            _fields.append({field + QLatin1Char('_') + code, edit});
        }
        addText(QStringLiteral("body_") + code, QStringLiteral("Texte complet"), json::text(language, "body"), 3, blockColumn);
    }
    // Folding only hides the block. Its fields stay in _fields, so translations are saved even if
    // it was not opened.
    block->setVisible(false);
    connect(translations, &QToolButton::toggled, block, [block, translations](bool open) {
        block->setVisible(open);
        tiskrelSetButtonIcon(translations, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 20,
                             [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    });
    column->addWidget(block);

    // Only a stored card has the switch. For a new one _active stays unset and _record sends true.
    if (_existing) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(plainLabel(QStringLiteral("Active"), content));
        QLabel* line = plainLabel(QStringLiteral("Peut être tirée comme rappel du jour."), content);
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        texts->addWidget(line);
        row->addLayout(texts, 1);
        _active = new SettingsSwitch(json::at(_reminder, "active") != Json(false), content);
        _active->setObjectName(QStringLiteral("safety-reminder-active"));
        row->addWidget(_active, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TiskrelTheme::setRole(scroll->viewport(), QStringLiteral("transparent"));
    content->setMaximumWidth(900);
    scroll->setWidget(content);
    setBody(scroll);

    _redrawIcons();
    _redrawColors();
    _redrawImage();
    _updateActions();
    TiskrelLeaveGuard::trackInputs(content);
    // The picture is chosen through a picker, not a field.
    TiskrelLeaveGuard::trackState(this, [this] { return _newImage || _removeImage; });
}

// The palette index of the current colour, without regard to case: "#f39200" gives 2. A colour
// outside the palette gives nothing.
std::optional<int> SafetyReminderEditor::ringedColor() const
{
    for (std::size_t i = 0; i < kPalette.size(); ++i)
        if (_color.compare(QString::fromLatin1(kPalette[i]), Qt::CaseInsensitive) == 0)
            return int(i);
    return std::nullopt;
}

bool SafetyReminderEditor::hasPreview() const { return !_preview.isNull(); }

void SafetyReminderEditor::_updateActions()
{
    setActions(safetyEditorActions(this, QStringLiteral("safety-reminder"), _existing, QStringLiteral("Supprimer"), [this](WriteHandle write) { return _save(write); },
                                   [this](WriteHandle write) { return _delete(write); }));
}

void SafetyReminderEditor::_redrawIcons()
{
    for (const auto& [key, chip] : std::as_const(_iconChips))
        chip->setSelected(key == _icon);
}

void SafetyReminderEditor::_redrawColors()
{
    const std::optional<int> ringed = ringedColor();
    // An empty ringed equals no index, so a colour outside the palette clears the ring from each
    // disc. The cast relies on _discs holding ReminderDisc objects only, as filled in the
    // constructor.
    for (int i = 0; i < _discs.size(); ++i)
        static_cast<ReminderDisc*>(_discs[i])->setRinged(ringed == i);
}

// Rebuilds the row from _imageUrl, _newImage and _removeImage, so those have to be set before the
// call. A newly picked picture goes before the stored one, and a removal hides both.
void SafetyReminderEditor::_redrawImage()
{
    QLayout* line = _imageRow->layout();
    // takeAt hands over the layout item, which is deleted here, but not its widget. The widget is
    // only marked for deletion, as this call may come from a click on the row's own remove button.
    while (QLayoutItem* item = line->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QString source = _newImage.value_or(_imageUrl);
    const bool picture = !source.isEmpty() && !_removeImage;
    _preview = picture ? safetyImage(Json(source.toStdString()), 64, _imageRow) : nullptr;
    if (_preview) {
        _preview->setObjectName(QStringLiteral("safety-reminder-preview"));
        line->addWidget(_preview);
    }
    QPushButton* choose = reminderOutlined(_imageUrl.isEmpty() && !_newImage ? QStringLiteral("Ajouter une image")
                                                                             : QStringLiteral("Changer l’image"),
                                           QStringLiteral("safety-reminder-image"), QStringLiteral("image"), _imageRow);
    connect(choose, &QPushButton::clicked, this, [this] { launch(this, _pick()); });
    line->addWidget(choose);
    if (picture) {
        QPushButton* remove = reminderOutlined(QStringLiteral("Retirer"), QStringLiteral("safety-reminder-image-remove"), {}, _imageRow);
        connect(remove, &QPushButton::clicked, this, [this] { _forgetImage(); });
        line->addWidget(remove);
    }
    static_cast<QHBoxLayout*>(line)->addStretch(1);
    // Widgets added to a row already on screen are not shown at once, so the new ones are shown
    // here. The old ones were hidden explicitly above and may still be children awaiting deletion;
    // the test passes them over.
    for (QWidget* shown : _imageRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!shown->testAttribute(Qt::WA_WState_ExplicitShowHide) || !shown->isHidden())
            shown->show();
}

void SafetyReminderEditor::_chooseIcon(const QString& key)
{
    _icon = key;
    _redrawIcons();
}

void SafetyReminderEditor::_chooseColor(const QString& color)
{
    _color = color.toUpper();
    _redrawColors();
}

// Takes the type given with the picture, then goes by the name: "plan.PNG" without a type gives
// "image/png", and a name with another ending counts as JPEG.
QString SafetyReminderEditor::_mimeOf(const GalleryImage& image)
{
    if (image.mimeType && !image.mimeType->isEmpty())
        return *image.mimeType;
    if (image.fileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return QStringLiteral("image/png");
    return QStringLiteral("image/jpeg");
}

QCoro::Task<void> SafetyReminderEditor::_pick()
{
    // A copy held by the coroutine, so the callable outlives the wait for the user's choice.
    const ImagePicker picker = _picker;
    const PictureImport options{.longestSide = kImageMaxWidth, .quality = kImageQuality};
    std::optional<GalleryImage> picked;
    try {
        picked = co_await guarded(this, picker(options));
    } catch (const PickedFileRefused& refused) {
        showSnackBar(this, refused.message());
        co_return;
    }
    // Nothing was picked: the picture and an earlier removal stay as they were.
    if (!picked)
        co_return;
    // The picture is kept as a data URL, such as "data:image/png;base64,…", so the same text
    // serves the preview and the record sent by _save.
    _newImage = QStringLiteral("data:") + _mimeOf(*picked) + QStringLiteral(";base64,") +
                QString::fromLatin1(picked->bytes.toBase64());
    // A new picture cancels an earlier removal; otherwise _record would send the removal and leave
    // the picture out.
    _removeImage = false;
    _redrawImage();
}

void SafetyReminderEditor::_forgetImage()
{
    _removeImage = true;
    _newImage.reset();
    _redrawImage();
}

// Gives the trimmed text of a field, or an empty text for an unknown key. Whatever is not a
// QLineEdit is taken for a QPlainTextEdit, so no third kind of field may enter _fields.
QString SafetyReminderEditor::_text(const QString& key) const
{
    for (const auto& [name, field] : _fields)
        if (name == key) {
            if (auto* line = qobject_cast<QLineEdit*>(field))
                return line->text().trimmed();
            return static_cast<QPlainTextEdit*>(field)->toPlainText().trimmed();
        }
    return {};
}

// French texts go out under the bare names "title", "summary" and "body", though they are read
// from "title_fr" and its like; translations carry their language, as in "body_en". Emptied texts
// are sent as empty strings, not left out.
Json SafetyReminderEditor::_record() const
{
    Json record = Json::object();
    record["icon"] = _icon.toStdString();
    record["color"] = _color.toUpper().toStdString();
    for (const char* key : {"title", "summary", "body"})
        record[key] = _text(QString::fromLatin1(key)).toStdString();
    for (const auto& [code, name] : kReminderLanguages)
        for (const char* key : {"title", "summary", "body"}) {
            const QString full = QString::fromLatin1(key) + QLatin1Char('_') + code;
            record[full.toStdString()] = _text(full).toStdString();
        }
    // Removal and new picture exclude each other. With neither, the record has no picture key at
    // all, so an untouched picture is not sent again.
    if (_removeImage)
        record["remove_image"] = true;
    else if (_newImage)
        record["image"] = _newImage->toStdString();
    record["active"] = _active ? _active->isChecked() : true;
    return record;
}

// Asks by the key of the press, so the answer holds only while the editor's writes run under this
// same text.
bool SafetyReminderEditor::isSaving() const
{
    return isPressRunning(this, QStringLiteral("safety-reminder-write"));
}

QCoro::Task<void> SafetyReminderEditor::_save(WriteHandle write)
{
    // Checked before anything is marked as being written: a title of blanks alone counts as empty,
    // since _text trims it, and the page stays open as typed.
    if (_text(QStringLiteral("title")).isEmpty()) {
        showSnackBar(this, QStringLiteral("Le titre est obligatoire."));
        co_return;
    }
    // Lives to the end of the coroutine and so covers both the request and the closing of the
    // page; an exception ends it as well.
    const TiskrelLeaveGuard::Writing writing(this);
    const std::shared_ptr<SafetyService> service = _service;
    const Json record = _record();
    // Without an id the service is asked to save a new card, with one to save the stored card.
    const std::optional<QString> id = _existing ? std::optional<QString>(json::text(_reminder, "id")) : std::nullopt;
    // A refusal or a failure reaches the press, which tells it over the page.
    co_await guarded(this, service->saveReminder(write, record, id));
    // Reached only when the save did not throw, so a failed save leaves the page and its input in
    // place. The true is what makes the list's _edit load again.
    closePageWithResult(this, true);
}

QCoro::Task<void> SafetyReminderEditor::_delete(WriteHandle write)
{
    // A new card has no id to delete, so there is nothing to do.
    if (!_existing)
        co_return;
    const std::shared_ptr<SafetyService> service = _service;
    const QString id = json::text(_reminder, "id");
    // Captures the service and the id by value and nothing of the page, so the step does not
    // depend on the editor still being there. The inner write is the handle given to the step when
    // it runs, not the one of this method.
    WriteStep<QCoro::Task<void>()> remove = [service, id](WriteHandle write) { return service->deleteReminder(write, id); };
    co_await safetyRemoveAndClose(write, this, json::text(_reminder, "title_fr"), std::move(remove));
}
