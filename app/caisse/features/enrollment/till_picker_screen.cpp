/*
 * Lists the tills a seller may open, claims the chosen one and moves on to "/vente" with a
 * RegisterContext. _load fills _tills and enters directly when this device holds exactly one till;
 * otherwise the list stays for the seller and may be reordered by distance. A tap goes through
 * _claim and the kit's press to _choose, then to _enter. _tills, _error and the state of the press
 * are what _rebuild draws, and _loadCounter keeps late answers from replacing newer ones.
 */
#include "caisse/features/enrollment/till_picker_screen.h"

#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/core/providers.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/vortan/register_context.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/features/enrollment/till_proximity.h"
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <functional>

namespace {

// The claim's press: one till claimed at a time, whichever card is pressed.
const QString kClaim = QStringLiteral("claim");

// Any value other than a string, a missing one included, reads as empty text, so a caller that
// needs the field must check it first, as _enter does.
QString tillText(const Json& till, const char* key)
{
    const Json& value = json::at(till, key);
    return value.is_string() ? json::qstr(value.get<std::string>()) : QString();
}

// Text for the object names of a row. The claim does not use it: _choose sends the id as the JSON
// holds it.
QString tillIdOf(const Json& till)
{
    const Json& id = json::at(till, "id");
    return id.is_string() ? json::qstr(id.get<std::string>()) : json::textOf(id);
}

// Only the JSON boolean true counts; the string "true" or the number 1 does not.
bool heldByThisDevice(const Json& till) { return json::at(till, "bound_to_terminal") == Json(true); }

// A till's card: a tap anywhere on it chooses the till.
class TillCard : public QFrame {
public:
    TillCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release, and only inside the card, so sliding off before letting go chooses nothing.
    // The queued call has the card as its context, so Qt drops it if the card is deleted first.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        // Later: choosing rebuilds the list, this card with it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            QMetaObject::invokeMethod(this, _onTap, Qt::QueuedConnection);
    }

private:
    std::function<void()> _onTap;
};

} // namespace

// Takes the seller's name from the unlock data once, for the title here and for the context that
// _enter builds later. The body must be set before _rebuild, which finds its container through
// body().
TillPickerScreen::TillPickerScreen(CaisseProviders& providers, Json unlockData, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Choisir la caisse"), nullptr, parent), _providers(providers),
      _unlockData(std::move(unlockData))
{
    setObjectName(QStringLiteral("caisse-till-picker"));
    _sellerName = TerminalIdentity::displayName(json::at(_unlockData, "utilisateur"));
    setTitle(_sellerName.isEmpty() ? QStringLiteral("Choisir la caisse") : QStringLiteral("Choisir la caisse · ") + _sellerName);
    setEyebrow(QStringLiteral("Caisse"));
    setIcon(QStringLiteral("point_of_sale"));
    setActions({TiskrelHeaderAction{.key = QStringLiteral("caisse-lock"),
                                    .icon = QStringLiteral("lock"),
                                    .tooltip = QStringLiteral("Verrouiller"),
                                    .press = PressWrite{.run = [this](WriteHandle write) { return _lock(write); },
                                                        .unknown = AfterUnknown::nothingToRead(
                                                            "a lock ends the seller's session on this device whatever the server answered")},
                                    .pressOwner = this}});
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    inner->setObjectName(QStringLiteral("caisse-tills-body"));
    auto* column = new TiskrelMaxWidthLayout(560, inner);
    column->setContentsMargins(20, 12, 20, 20);
    scroll->setWidget(inner);
    setBody(scroll);
    _rebuild();
    reload();
}

void TillPickerScreen::reload() { launch(this, _load()); }

// Clears the list, reads it again and decides what follows: enter the held till, ask for a
// position, or leave the list as it is. It also serves as the look-up after a claim whose outcome
// is unknown.
QCoro::Task<void> TillPickerScreen::_load()
{
    // The number marks this read as the latest. _orderByProximity receives it too, so a position
    // that arrives after a newer read is ignored.
    const int request = ++_loadCounter;
    _error.reset();
    _tills.reset();
    _rebuild();
    CaisseApi& api = _providers.api();
    std::optional<Json> list;
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> fetching = TerminalCatalogService(api).tills();
        auto fetchingGuarded = guarded(this, std::move(fetching));
        const Json data = co_await std::move(fetchingGuarded);
        // An answer that is not an array counts as an empty list, so the loops over the tills can
        // rely on an array.
        list = data.is_array() ? data : Json::array();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Held until the number has been compared, so that an outdated read cannot draw its error
        // over a newer one.
        failure = std::current_exception();
    }
    if (request != _loadCounter)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiFailure& refused) {
            _error = refused.message();
        } catch (...) {
            _error = QStringLiteral("Connexion indisponible. Vérifie le réseau du magasin.");
        }
        _rebuild();
        co_return;
    }
    _tills = *list;
    _rebuild();
    // Points into the local list, not into _tills, so a change of the member cannot leave it
    // dangling.
    const Json* held = nullptr;
    int heldCount = 0;
    QSet<QString> stores;
    for (const Json& till : *list) {
        if (heldByThisDevice(till)) {
            held = &till;
            ++heldCount;
        }
        stores.insert(json::textOf(json::at(till, "store_uuid")));
    }
    // One held till leaves no doubt and is entered without a new claim. With none, or with two,
    // the seller must choose.
    if (heldCount == 1) {
        try {
            _enter(*held);
        } catch (...) {
            // The list stays shown; the seller chooses.
        }
        co_return;
    }
    // Distance helps only to tell stores apart: three tills of one store give a set of size 1, and
    // the position is not asked for. The ordering is launched on its own, after the list is
    // already drawn, so the seller need not wait for it.
    if (stores.size() > 1)
        launch(this, _orderByProximity(request, *list));
}

// Both arguments are taken by value, so they stay in the coroutine while it waits for the
// position.
QCoro::Task<void> TillPickerScreen::_orderByProximity(int request, Json loaded)
{
    std::optional<GeoPosition> position;
    try {
        QCoro::Task<GeoPosition> asking = Geolocation::currentPosition(int(kTillPositionLimit.ms()));
        auto askingGuarded = guarded(this, std::move(asking));
        position = co_await std::move(askingGuarded);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No position: the server's order, without distances.
    }
    // The reordered list is built from the copy taken at launch. It may replace _tills only if no
    // newer read has begun and the list on show still equals that copy.
    if (!position || request != _loadCounter || !_tills || *_tills != loaded)
        co_return;
    _tills = tillsByProximity(loaded, position->latitude, position->longitude);
    _rebuild();
}

bool TillPickerScreen::isBusy() const { return isPressRunning(this, kClaim); }

// The busy callback redraws because the rows swap their buttons for a bar according to isBusy.
// _choose relies on such a redraw, as it sets _error without calling _rebuild itself.
void TillPickerScreen::_claim(const Json& till)
{
    // A claim left unanswered is looked up: the list read again enters the
    // till this device now holds, or offers it again.
    runPress(nullptr, this, [this, till](WriteHandle write) { return _choose(write, till); },
             {.unknown = AfterUnknown::lookUp([this] { return _load(); }), .key = kClaim, .busy = [this](bool) { _rebuild(); }});
}

// Claims the till on the server first and enters it only once that has succeeded. The till is held
// by value, so a list replaced during the wait does not affect it.
QCoro::Task<void> TillPickerScreen::_choose(WriteHandle write, Json till)
{
    _error.reset();
    CaisseApi& api = _providers.api();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> claiming = TerminalCatalogService(api).claimTill(write, json::at(till, "id"));
        auto claimingGuarded = guarded(this, std::move(claiming));
        co_await std::move(claimingGuarded);
        _enter(till);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Thrown on so that the kit runs the look-up given in _claim. Turned into a text here, it
        // would leave the seller unsure whether the till is already theirs.
        if (isOutcomeUnknown(failure))
            std::rethrow_exception(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const ApiFailure& refused) {
            // A 409 is worded as a till in use elsewhere; any other status shows the message of
            // the failure.
            _error = refused.status() == 409 ? QStringLiteral("Cette caisse est utilisée par un autre poste. Choisis-en une autre.")
                                             : refused.message();
        } catch (...) {
            _error = QStringLiteral("Connexion indisponible. Réessaie.");
        }
    }
}

// Builds the sale's context and navigates. The four fields are checked before anything else, so an
// incomplete till throws and no navigation starts. An id sent as the number 12 fails here,
// although tillIdOf would turn it into text for the row.
void TillPickerScreen::_enter(const Json& till)
{
    for (const char* key : {"id", "name", "store_uuid", "store_name"})
        if (!json::at(till, key).is_string())
            throw FormatException(QStringLiteral("Caisse incomplète : %1").arg(QString::fromLatin1(key)));
    // The company's slug comes from the unlock data and the rest from the till, apart from the
    // seller's name kept since the constructor.
    RegisterContext context{tillText(json::at(_unlockData, "societe"), "slug"),
                            tillText(till, "store_uuid"),
                            tillText(till, "store_name"),
                            tillText(till, "id"),
                            tillText(till, "name"),
                            _sellerName};
    _providers.router().go(QStringLiteral("/vente"), context);
}

// Returns to the first screen whether the server accepted the lock or not. Only a cancelled call
// stops before the navigation.
QCoro::Task<void> TillPickerScreen::_lock(WriteHandle write)
{
    TerminalIdentity& terminal = _providers.terminal();
    try {
        QCoro::Task<void> locking = terminal.lock(write);
        auto lockingGuarded = guarded(this, std::move(locking));
        co_await std::move(lockingGuarded);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Locked on this device all the same: the token is gone.
    }
    _providers.router().go(QStringLiteral("/"));
}

// Builds one till's card. The index is the row's place in the list, which decides how its distance
// is worded. The handlers copy the till, because the list may be replaced before a queued claim
// runs.
QWidget* TillPickerScreen::_tillRow(const Json& till, int index, QWidget* parent)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    const bool held = heldByThisDevice(till);
    const QString id = tillIdOf(till);
    auto* card = new TillCard(
        [this, till] { _claim(till); },
        parent);
    card->setObjectName(QStringLiteral("caisse-till-%1").arg(id));
    // A till held by this device gets a 2 pixel border in the primary colour, the others 1 pixel
    // at 60 % opacity. That alpha is 153 of 255, hex 99, and HexArgb below writes it out; the
    // plain name() would drop it.
    QColor border = held ? colors.primary : colors.outlineVariant;
    if (!held)
        border.setAlphaF(0.6f);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: %3px solid %4; border-radius: 16px; }")
                            .arg(card->objectName(), colors.surface.name(), held ? QStringLiteral("2") : QStringLiteral("1"),
                                 border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    auto* icon = new QLabel(card);
    icon->setPixmap(materialPixmap(held ? QStringLiteral("point_of_sale") : QStringLiteral("point_of_sale"), 28,
                                   held ? colors.primary : colors.outline, devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("border: none;"));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    const QString name = tillText(till, "name");
    QLabel* title = plainLabel(name.isEmpty() ? QStringLiteral("Caisse") : name, card);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    title->setStyleSheet(QStringLiteral("border: none;"));
    texts->addWidget(title);
    QStringList parts;
    const QString store = tillText(till, "store_name");
    if (!store.isEmpty())
        parts << store;
    const Json& distance = json::at(till, "distance_m");
    if (distance.is_number()) {
        const double meters = distance.get<double>();
        // Only the first row can be named as the store the seller is in, and only within
        // kHereMeters. A second till just as near shows its distance instead.
        parts << (index == 0 && meters <= kHereMeters ? QStringLiteral("magasin où vous êtes") : distanceLabel(meters));
    }
    if (!parts.isEmpty()) {
        QLabel* detail = plainLabel(parts.join(QStringLiteral(" · ")), card);
        detail->setObjectName(QStringLiteral("caisse-till-detail-%1").arg(id));
        TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
        detail->setStyleSheet(QStringLiteral("border: none;"));
        texts->addWidget(detail);
    }
    row->addLayout(texts, 1);
    // The press belongs to the screen and not to one till, so during a claim every row drawn shows
    // the bar in place of its button.
    if (isBusy()) {
        QProgressBar* progress = tiskrelBusyBar(card, "caisse-till-busy");
        progress->setFixedWidth(48);
        row->addWidget(progress);
    } else {
        auto* open = new QPushButton(held ? QStringLiteral("Reprendre") : QStringLiteral("Ouvrir"), card);
        open->setObjectName(QStringLiteral("caisse-till-open-%1").arg(id));
        TiskrelTheme::setVariant(open, QStringLiteral("filled"));
        // The queued call has the screen as its context, so it still runs if the button is deleted
        // in between. The button keeps the mouse event for itself, so the card beneath does not
        // claim the till a second time.
        connect(open, &QPushButton::clicked, this, [this, till] {
            // Later: choosing rebuilds the list, this button with it.
            QMetaObject::invokeMethod(this, [this, till] { _claim(till); }, Qt::QueuedConnection);
        });
        row->addWidget(open);
    }
    return card;
}

// Replaces the whole content under the scroll area's inner widget. Without a body there is nowhere
// to draw, and it returns with nothing changed.
void TillPickerScreen::_rebuild()
{
    auto* scroll = qobject_cast<QScrollArea*>(body());
    QWidget* inner = scroll ? scroll->widget() : nullptr;
    if (!inner)
        return;
    delete _content;
    auto* content = new QWidget(inner);
    _content = content;
    inner->layout()->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const TiskrelColors& colors = TiskrelTheme::colors(this);

    // Drawn above the list and not in its place: after a refused claim _tills is still set, so the
    // seller can pick another till below the message.
    if (_error) {
        auto* card = new ErrorView(ErrorView::Form::row, *_error, [this] { reload(); }, {}, QStringLiteral("wifi_off"), content);
        card->withKeys(QStringLiteral("caisse-tills-error"), QStringLiteral("caisse-tills-retry"), QStringLiteral("caisse-tills-error-text"));
        card->setStyleSheet(QStringLiteral("QFrame#caisse-tills-error { background-color: %1; border-radius: 16px; }")
                                .arg(colors.errorContainer.name()));
        TiskrelTheme::setTextRole(card->messageLabel(), QStringLiteral("onErrorContainer"));
        // Disabled during a claim, so that a new read of the list cannot be started from here
        // while the till is being taken. The retry button of the empty list follows the same rule.
        card->retryButton()->setEnabled(!isBusy());
        column->addWidget(card);
    }
    // Unset and empty are different states: without a list the bar is drawn, while a list that
    // holds no till gives the notice and a retry button.
    if (!_tills) {
        column->addWidget(tiskrelBusyBar(content, "caisse-tills-loading"));
    } else if (!_tills->empty()) {
        // Counts rows in the order of _tills, so that _tillRow can tell the first one.
        int index = 0;
        for (const Json& till : *_tills)
            column->addWidget(_tillRow(till, index++, content));
    } else {
        auto* empty = new CaisseEmptyState(QStringLiteral("storefront"), QStringLiteral("Aucune caisse n’est encore associée à ce magasin."),
                                           QStringLiteral("Crée-la dans Ventes › Caisses."), content);
        empty->setObjectName(QStringLiteral("caisse-tills-empty"));
        // The message label is looked up by its object name; if none is found, the notice keeps
        // its own font.
        if (auto* message = empty->findChild<QLabel*>(QStringLiteral("caisse-empty-message")))
            message->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall, QFont::DemiBold));
        column->addWidget(empty);
        QPushButton* retry = errorRetryButton([this] { reload(); }, content);
        retry->setObjectName(QStringLiteral("caisse-tills-empty-retry"));
        retry->setEnabled(!isBusy());
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    content->show();
}
