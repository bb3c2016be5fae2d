/*
 * Draws the list of sellers with a PIN pad and turns a typed PIN into an unlock of the till. The
 * first show launches _load, which fills _sellers; a choice sets _selected, and the pad's PIN goes
 * through _submit and the kit's press to _unlock, which hands the answer to _onUnlocked. The
 * members hold the state and the widgets are disposable: _rebuild deletes _content and draws it
 * afresh from them. The pad is the exception, carried from one content to the next while it stays
 * on show.
 */
#include "caisse/features/enrollment/seller_unlock_panel.h"

#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/features/enrollment/pin_pad.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The unlock's press: one PIN sent at a time, whatever types it.
const QString kUnlock = QStringLiteral("unlock");

// The id as text, whether the JSON holds a string or another kind of value. The buttons, the
// drop-down and _nameOf must take ids from here, since _selected is compared with this text.
QString sellerIdOf(const Json& seller)
{
    const Json& id = json::at(seller, "keycloak_id");
    return id.is_string() ? json::qstr(id.get<std::string>()) : json::textOf(id);
}

// Rethrows the stored failure to sort it by type. An ApiFailure gives the message it carries;
// anything else goes through errorText.
QString unlockFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure& refused) {
        return refused.message();
    } catch (const std::exception& other) {
        return errorText(other);
    } catch (...) {
        return errorText(std::current_exception());
    }
}

QLabel* sellerCaption(const QString& text, QWidget* parent, const char* key)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
    return label;
}

} // namespace

SellerUnlockPanel::UserBadge::UserBadge(const QString& name, bool selected, QWidget* parent)
    : QAbstractButton(parent), _selected(selected)
{
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(104);
}

// Paints the whole tile by hand from text() and _selected. At 104 wide and 112 high the circle
// spans x 30 to 74 and y 12 to 56, and the name gets 92 pixels of width from y 62 down. Moving the
// circle means moving the text area too.
void SellerUnlockPanel::UserBadge::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2 pixel pen reaches 1 pixel to each side of its path, so the inset keeps the selected
    // outline from being clipped at the edge.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(_selected ? QPen(colors.primary, 2) : Qt::NoPen);
    painter.setBrush(_selected ? colors.primaryContainer : colors.surfaceContainerHigh);
    painter.drawRoundedRect(frame, 16, 16);
    const QString initial = text().isEmpty() ? QStringLiteral("?") : text().left(1).toUpper();
    const QRectF circle(width() / 2.0 - 22, 12, 44, 44);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_selected ? colors.primary : colors.surfaceContainer);
    painter.drawEllipse(circle);
    painter.setPen(_selected ? colors.onPrimary : colors.onSurface);
    painter.setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    painter.drawText(circle, Qt::AlignCenter, initial);
    QFont nameFont = TiskrelTheme::font(TiskrelTextStyle::bodySmall, _selected ? QFont::Bold : QFont::Normal);
    painter.setFont(nameFont);
    painter.setPen(colors.onSurface);
    const QFontMetrics metrics(nameFont);
    const QRect textArea(6, 62, width() - 12, height() - 66);
    // Two lines at most, the second cut with an ellipsis.
    QString first = text();
    QString second;
    // Walks back from the last space until the part before it fits. For "Marie Claire Dupont", if
    // "Marie Claire" fits, cut is 12 and the second line is "Dupont"; if not, cut falls to 5 and
    // the second line is "Claire Dupont". The cut > 0 test also keeps the next search from
    // starting at -1, which lastIndexOf reads as the last character.
    if (metrics.horizontalAdvance(first) > textArea.width()) {
        int cut = first.lastIndexOf(u' ');
        while (cut > 0 && metrics.horizontalAdvance(first.left(cut)) > textArea.width())
            cut = first.lastIndexOf(u' ', cut - 1);
        // With no usable space the name is split in the middle: 15 letters give 7 and 8. The half
        // may still be too wide, which is why the first line is elided as well.
        if (cut <= 0)
            cut = int(first.size()) / 2;
        second = first.mid(cut).trimmed();
        first = metrics.elidedText(first.left(cut), Qt::ElideRight, textArea.width());
    }
    painter.drawText(QRect(textArea.x(), textArea.y(), textArea.width(), metrics.height()), Qt::AlignHCenter, first);
    if (!second.isEmpty())
        painter.drawText(QRect(textArea.x(), textArea.y() + metrics.height(), textArea.width(), metrics.height()),
                         Qt::AlignHCenter, metrics.elidedText(second, Qt::ElideRight, textArea.width()));
}

// The layout must be in place before _rebuild, which casts layout() to a QVBoxLayout and adds the
// content to it. Nothing is fetched here: the panel starts in its loading state and showEvent
// launches the first read.
SellerUnlockPanel::SellerUnlockPanel(TerminalIdentity& terminal, bool compact, std::optional<QString> storeUuid,
                                     std::function<void(Json)> onUnlocked, QWidget* parent)
    : QWidget(parent), _terminal(terminal), _compact(compact), _storeUuid(std::move(storeUuid)), _onUnlocked(std::move(onUnlocked))
{
    setObjectName(QStringLiteral("caisse-unlock-panel"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    _rebuild();
}

void SellerUnlockPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the panel is shown again, but the identity is restored and
    // the list first read only once. Later reads go through reload.
    if (_started)
        return;
    _started = true;
    launch(this, _load(true));
}

void SellerUnlockPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Most resizes leave the layout as it is. A rebuild is needed only on crossing the limit: with
    // sellers loaded, going from 679 to 680 pixels turns stacked into side by side.
    if (_wantsSideBySide() != _sideBySide)
        _rebuild();
}

// Reads the list without restoring the identity again. The chosen seller is kept, as _load does
// not touch _selected.
void SellerUnlockPanel::reload() { launch(this, _load(false)); }

void SellerUnlockPanel::setCompact(bool compact)
{
    // TerminalScreen calls this on every resize of its viewport, so an unchanged value must stop
    // here or the typed digits would be lost each time.
    if (compact == _compact)
        return;
    _compact = compact;
    // _pad is a QPointer and turns null on the delete, so _takePad makes a new pad with the new
    // _compact when _rebuild next needs one.
    if (_pad) {
        // The pad's size follows; its digits do not survive a change of size.
        delete _pad;
    }
    _rebuild();
}

// Draws the loading state, waits for the sellers, then draws the result. If the restore fails, the
// sellers are not asked for and its failure is the one shown.
QCoro::Task<void> SellerUnlockPanel::_load(bool restore)
{
    // Numbers the reads so that only the latest may change the panel. If a reload takes number 2
    // while read 1 still waits, read 1 finds 1 != 2 and leaves without touching the list, the
    // error or _loading, which read 2 will settle.
    const int request = ++_loadCounter;
    _loading = true;
    _error.reset();
    _rebuild();
    TerminalIdentity& terminal = _terminal;
    const std::optional<QString> store = _storeUuid;
    std::optional<Json> sellers;
    std::exception_ptr failure;
    try {
        if (restore) {
            QCoro::Task<void> restoring = terminal.restore();
            auto restoringGuarded = guarded(this, std::move(restoring));
            co_await std::move(restoringGuarded);
        }
        QCoro::Task<Json> fetching = terminal.users(store);
        auto fetchingGuarded = guarded(this, std::move(fetching));
        sellers = co_await std::move(fetchingGuarded);
    } catch (const Cancelled&) {
        // A cancelled read passes straight through, with no member touched on the way out.
        throw;
    } catch (...) {
        // Kept rather than shown here, because an outdated read must not draw its error either:
        // the number is compared first.
        failure = std::current_exception();
    }
    if (request != _loadCounter)
        co_return;
    // On failure the previous sellers stay in place, so a failed refresh shows its error along
    // with the names already known.
    if (sellers)
        _sellers = *sellers;
    if (failure)
        _error = unlockFailureText(failure);
    _loading = false;
    _rebuild();
}

bool SellerUnlockPanel::isBusy() const { return isPressRunning(this, kUnlock); }

// Called by the pad with the typed PIN. A PIN that arrives while an unlock runs is dropped. The
// case without a seller arises side by side, as the stacked layout shows the pad only once a name
// is chosen.
void SellerUnlockPanel::_submit(QString pin)
{
    if (isBusy())
        return;
    if (!_selected) {
        _error = QStringLiteral("Choisis d’abord ton nom.");
        if (_pad)
            _pad->reset();
        _rebuild();
        return;
    }
    // The server's refusals are told on the panel, any other failure by the
    // kit; an unlock only opens a seller's session, which the same PIN opens
    // again.
    runPress(nullptr, this, [this, pin](WriteHandle write) { return _unlock(write, pin); },
             {.unknown = AfterUnknown::nothingToRead("an unlock opens a seller's session only: the PIN typed again opens it again"),
              .key = kUnlock});
}

// Sends the PIN and sorts the outcome in three: an answer goes to _onUnlocked, a refusal by the
// server is drawn on the panel, and anything else is thrown on to the kit once the pad is reset.
QCoro::Task<void> SellerUnlockPanel::_unlock(WriteHandle write, QString pin)
{
    _error.reset();
    _rebuild();
    TerminalIdentity& terminal = _terminal;
    std::optional<Json> data;
    bool wrongPin = false;
    try {
        // _selected has a value here: _submit turns back a PIN without a seller, and the class
        // never clears a choice once made.
        QCoro::Task<Json> unlocking = terminal.unlock(write, *_selected, pin);
        auto unlockingGuarded = guarded(this, std::move(unlocking));
        data = co_await std::move(unlockingGuarded);
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        // Tested before the status, since an ApiFailure may also mean that the outcome is not
        // known, and that must not be drawn as a refusal.
        if (isOutcomeUnknown(refused)) {
            // No answer: the kit tells it; the pad is ready again.
            if (_pad)
                _pad->reset();
            _rebuild();
            throw;
        }
        // A 422 is taken as a wrong PIN: no text is set, and the pad is told through signalFailure
        // below. A 429 gets its own wording, and any other status shows the message of the
        // failure.
        if (refused.status() == 422) {
            wrongPin = true;
            _error.reset();
        } else if (refused.status() == 429) {
            _error = QStringLiteral("Trop d’essais rapprochés. Patiente quelques minutes puis réessaie.");
        } else {
            _error = refused.message();
        }
    } catch (...) {
        // A failure the server did not answer: the kit tells it.
        if (_pad)
            _pad->reset();
        _rebuild();
        throw;
    }
    if (data) {
        // The till leaves this screen; nothing of the panel is touched after it.
        if (_onUnlocked)
            _onUnlocked(*data);
        co_return;
    }
    if (_pad) {
        if (wrongPin)
            _pad->signalFailure();
        else
            _pad->reset();
    }
    _rebuild();
}

// Records the seller and queues a redraw. Side by side, a change of seller also empties the pad,
// so digits typed under one name are not sent under another.
void SellerUnlockPanel::_choose(const QString& keycloakId)
{
    if (_loading)
        return;
    if (_sideBySide) {
        if (_selected == keycloakId)
            return;
        _selected = keycloakId;
        _error.reset();
        if (_pad)
            _pad->reset();
    } else {
        // The same name chosen again still leads to a rebuild here: a checkable chip has just
        // switched itself off by the click, and the redraw checks it again from _selected.
        _selected = keycloakId;
    }
    // Not now: the control that was chosen is one of those the rebuild replaces.
    QMetaObject::invokeMethod(this, &SellerUnlockPanel::_rebuild, Qt::QueuedConnection);
}

// An empty list stays stacked at any width, because that layout is the one that draws the notice
// for no sellers.
bool SellerUnlockPanel::_wantsSideBySide() const { return width() >= kSideBySideWidth && !_sellers.empty(); }

QString SellerUnlockPanel::_nameOf(const QString& keycloakId) const
{
    for (const Json& seller : _sellers)
        if (sellerIdOf(seller) == keycloakId)
            return TerminalIdentity::displayName(seller);
    return {};
}

// Creates the pad on first need and returns the same one afterwards. It is made without a parent,
// so the caller must give it one. _compact is read only at creation, which is why setCompact
// deletes the pad.
PinPad* SellerUnlockPanel::_takePad(bool create)
{
    if (!_pad && create)
        _pad = new PinPad([this](QString pin) { _submit(pin); }, _compact);
    return _pad;
}

// Picks one of three forms. Stacked with more than 8 sellers gives a drop-down, stacked and
// compact with up to 8 gives chips, and the rest gives badges. So 9 sellers make a drop-down when
// stacked but badges side by side, where the list can scroll.
QWidget* SellerUnlockPanel::_sellerChoice(QWidget* parent)
{
    const qsizetype count = qsizetype(_sellers.size());
    if (!_sideBySide && count > kMaxTiles) {
        auto* select = new QComboBox(parent);
        select->setObjectName(QStringLiteral("caisse-seller-select"));
        select->setPlaceholderText(QStringLiteral("Votre nom"));
        select->setEnabled(!_loading);
        // Stays at -1 when no listed seller is the chosen one, which leaves the placeholder text
        // on show.
        int current = -1;
        for (const Json& seller : _sellers) {
            const QString id = sellerIdOf(seller);
            if (_selected == id)
                current = select->count();
            select->addItem(TerminalIdentity::displayName(seller), id);
        }
        select->setCurrentIndex(current);
        // QComboBox emits activated for a user's choice only, so setCurrentIndex above does not
        // come back through _choose. The id travels as item data, which keeps two sellers with the
        // same name apart.
        connect(select, &QComboBox::activated, this, [this, select](int index) { _choose(select->itemData(index).toString()); });
        return select;
    }
    auto* group = new QWidget(parent);
    group->setObjectName(QStringLiteral("caisse-seller-group"));
    auto* flow = new TiskrelFlowLayout(group, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Json& seller : _sellers) {
        const QString id = sellerIdOf(seller);
        const QString name = TerminalIdentity::displayName(seller);
        QAbstractButton* choice = nullptr;
        if (_compact && !_sideBySide) {
            auto* chip = new QPushButton(name, group);
            chip->setCheckable(true);
            chip->setChecked(_selected == id);
            TiskrelTheme::setVariant(chip, _selected == id ? QStringLiteral("filled") : QString());
            choice = chip;
        } else {
            choice = new UserBadge(name, _selected == id, group);
        }
        choice->setObjectName(QStringLiteral("caisse-seller-%1").arg(id));
        choice->setEnabled(!_loading);
        connect(choice, &QAbstractButton::clicked, this, [this, id] { _choose(id); });
        flow->addWidget(choice);
    }
    return group;
}

// The order matters: note the scroll position, settle the layout, take the pad out, delete the old
// content, build the new one, then show it and return the focus. The old widgets die at once, so a
// handler of one of them must queue this call, as _choose does.
void SellerUnlockPanel::_rebuild()
{
    // Read while the old scroll area still exists; the next one is handed this value.
    if (_tiles)
        _scrollPosition = _tiles->verticalScrollBar()->value();
    _sideBySide = _wantsSideBySide();
    // The pad outlives the rebuild (its digits and busy flag are its own).
    const bool padShown = _sideBySide || _selected.has_value();
    // The pad is a child of the old content and would be deleted with it, so it is detached first.
    // When the new layout has no place for it, stacked with no seller chosen, it is deleted and
    // its digits go with it.
    if (_pad) {
        if (padShown)
            _pad->setParent(nullptr);
        else
            delete _pad;
    }
    delete _content;
    auto* content = new QWidget(this);
    _content = content;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(content);

    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QLabel* error = nullptr;
    // Built here for both layouts, as a child of the content; each branch then places it at the
    // end of its own column.
    if (_error) {
        error = plainLabel(*_error, content, "caisse-unlock-error");
        error->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
        error->setAlignment(Qt::AlignHCenter);
    }

    if (_sideBySide) {
        content->setObjectName(QStringLiteral("caisse-unlock-side-by-side"));
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(20);
        auto* left = new QVBoxLayout();
        left->addWidget(sellerCaption(QStringLiteral("Votre nom"), content, "caisse-unlock-name-label"));
        auto* tiles = new QScrollArea(content);
        tiles->setObjectName(QStringLiteral("caisse-seller-tiles"));
        tiles->setFrameShape(QFrame::NoFrame);
        tiles->setWidgetResizable(true);
        tiles->setFixedHeight(_compact ? 300 : 420);
        tiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tiles->setVerticalScrollBarPolicy(_sellers.size() > kMaxTiles ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        // Created without a parent because setWidget takes ownership of it.
        tiles->setWidget(_sellerChoice(nullptr));
        tiles->verticalScrollBar()->setValue(_scrollPosition);
        _tiles = tiles;
        left->addWidget(tiles);
        left->addStretch(1);
        row->addLayout(left, 1);
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::VLine);
        divider->setStyleSheet(QStringLiteral("color: %1;").arg(colors.outlineVariant.name()));
        row->addWidget(divider);
        auto* right = new QWidget(content);
        right->setFixedWidth(340);
        auto* column = new QVBoxLayout(right);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        const QString hint = _selected ? QStringLiteral("Code PIN de ") + _nameOf(*_selected)
                                       : QStringLiteral("Choisis ton nom puis saisis ton code PIN.");
        QLabel* hintLabel = sellerCaption(hint, right, "caisse-unlock-hint");
        hintLabel->setAlignment(Qt::AlignHCenter);
        column->addWidget(hintLabel);
        PinPad* pad = _takePad(true);
        pad->setParent(right);
        // Its keys still work without a seller: a submission then asks for the name.
        auto* dim = new QGraphicsOpacityEffect(pad);
        dim->setOpacity(_selected ? 1.0 : 0.45);
        pad->setGraphicsEffect(dim);
        column->addWidget(pad, 0, Qt::AlignHCenter);
        if (error)
            column->addWidget(error);
        column->addStretch(1);
        row->addWidget(right);
    } else {
        _tiles = nullptr;
        content->setObjectName(QStringLiteral("caisse-unlock-stacked"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        // The notice needs a finished read that found nobody. While loading, or after an error,
        // the empty list proves nothing, so the usual caption and choice are drawn instead.
        if (!_loading && _sellers.empty() && !_error) {
            QLabel* none = plainLabel(QStringLiteral("Aucun vendeur n’a de code PIN dans cette société. Chacun le définit dans Mon compte › Mon code PIN."),
                                      content, "caisse-unlock-no-seller");
            none->setAlignment(Qt::AlignHCenter);
            column->addWidget(none);
        } else {
            column->addWidget(sellerCaption(QStringLiteral("Votre nom"), content, "caisse-unlock-name-label"), 0, Qt::AlignHCenter);
            column->addWidget(_sellerChoice(content));
            if (!_selected) {
                QLabel* hint = plainLabel(QStringLiteral("Choisis ton nom puis saisis ton code PIN."), content, "caisse-unlock-hint");
                hint->setAlignment(Qt::AlignHCenter);
                TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
                column->addWidget(hint);
            } else {
                PinPad* pad = _takePad(true);
                pad->setParent(content);
                // The pad may come from the side by side layout with its dimming still on; null
                // removes that effect.
                pad->setGraphicsEffect(nullptr);
                column->addWidget(pad, 0, Qt::AlignHCenter);
            }
        }
        if (error)
            column->addWidget(error);
    }
    content->show();
    // setParent hides a widget and takes its focus, so the pad must be shown explicitly and given
    // the focus back. The focus is left alone while the panel itself is not visible.
    if (_pad) {
        _pad->show();
        if (isVisible())
            _pad->setFocus(Qt::OtherFocusReason);
    }
}
