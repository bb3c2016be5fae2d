/*
 * Shows a modal dialog that finds a client through the clients service and settles which of its
 * addresses to use. Typing goes through a debounce timer into _loadClients, which fills _items and
 * the _loadedClients records; clicks on cards, chips and address rows change the selection, the
 * chosen address or the filters. After nearly every change the handlers call _redraw, which
 * rebuilds the widgets from those members, so the members hold the truth and the widgets only
 * mirror it. _finish stores the outcome in a shared slot before closing, and
 * showClientPickerDialog reads that slot once the dialog has been destroyed.
 */
#include "clients/picker/client_picker_dialog.h"

#include "clients/client_record_kit.h"
#include "clients/clients_page_route.h"
#include "core/platform/platform_channels.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <coroutine>

namespace {

QLabel* pickerLabel(const QString& text, QWidget* parent = nullptr)
{
    // Names and addresses are data, so the format is fixed to plain text; QLabel's automatic
    // detection would otherwise render a name containing tags as rich text.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void pickerChipLook(QPushButton* chip)
{
    // The look follows the button's checked state, so this must run again after each setChecked,
    // as _redraw does.
    TiskrelTheme::setVariant(chip, chip->isChecked() ? QStringLiteral("filled") : QStringLiteral("outlined"));
}

// One client of the list: the initial in a round badge, the name and the
// compact address; highlighted with a check mark when selected.
class ClientPickerCard : public QAbstractButton {
public:
    // The selected state is fixed at construction. A card never changes it later: a new selection
    // makes _redrawList build new cards, and only a selected card gets the check icon.
    ClientPickerCard(const ClientPickerItem& item, bool selected, QWidget* parent) : QAbstractButton(parent), _selected(selected)
    {
        setObjectName(QStringLiteral("client-picker-card-%1").arg(item.id));
        setCursor(Qt::PointingHandCursor);
        setCheckable(false);
        const QString name = item.displayName;
        // For example "dupont" gives "D", and a client without a name gives "?".
        _initial = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
        auto* line = new QHBoxLayout(this);
        // The left margin leaves room for the badge that paintEvent draws by hand: 12 before it,
        // 32 for its width and 8 of gap make 52. Changing the badge's size or position means
        // changing this number too.
        line->setContentsMargins(52, 10, 12, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = pickerLabel(name, this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        texts->addWidget(title);
        auto* compact = pickerLabel(item.address.compact, this);
        TiskrelTheme::setTextRole(compact, QStringLiteral("secondary"));
        // A hidden label takes no room in the layout, so a client without an address shows its
        // name alone, vertically centred.
        compact->setVisible(!item.address.compact.isEmpty());
        texts->addWidget(compact);
        line->addLayout(texts, 1);
        if (selected) {
            auto* check = new TiskrelIconLabel(QStringLiteral("check_circle"), 20, [](const TiskrelColors& c) { return c.primary; }, this);
            check->setObjectName(QStringLiteral("client-picker-check"));
            line->addWidget(check);
        }
    }

    bool isSelectedCard() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres; on the bare rectangle,
        // half of the line would fall outside the widget and be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, _selected ? colors.primaryContainer : (underMouse() ? colors.surfaceContainerHigh : colors.surfaceContainerLow));
        painter.setPen(_selected ? colors.primary : colors.outlineVariant);
        painter.drawPath(path);
        // Centred vertically whatever the card's height: a card 60 high puts the badge at 14.
        // Dividing by 2.0 keeps the half for odd heights, so 61 gives 14.5.
        const QRectF badge(12, (height() - 32) / 2.0, 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_selected ? colors.primary : colors.surfaceContainerHigh);
        painter.drawEllipse(badge);
        painter.setPen(_selected ? colors.onPrimary : colors.onSurface);
        QFont face = font();
        face.setBold(true);
        painter.setFont(face);
        painter.drawText(badge, Qt::AlignCenter, _initial);
    }

private:
    bool _selected;
    QString _initial;
};

// Resumes once the dialog has gone, from the event loop. A plain pointer
// only: g++ 12 mishandles awaiters with members that have destructors.
struct ClientPickerGone {
    QObject* dialog;

    // It never skips the suspension, so the dialog must still exist when the await begins, because
    // await_suspend connects to it.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The destroyed signal is emitted from inside the QObject destructor. The zero timer lets
        // that destructor finish first, so the waiting coroutine does not continue in the middle
        // of the dialog's teardown.
        QObject::connect(dialog, &QObject::destroyed, [handle] { QTimer::singleShot(0, [handle] { handle.resume(); }); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QString ClientPickerDialog::addressTitle(const ClientAddress& address)
{
    // With a street line "Rue Haute 5", a locality "1000 Bruxelles" and a blank country, the title
    // is "Rue Haute 5 • 1000 Bruxelles". Blankness is judged on the trimmed text, but the part
    // itself is added as it stands.
    QStringList parts;
    for (const QString& part : {address.streetLine(), address.locality(), address.country})
        if (!part.trimmed().isEmpty())
            parts << part;
    return parts.isEmpty() ? QStringLiteral("Adresse sans détail") : parts.join(QStringLiteral(" • "));
}

QString ClientPickerDialog::_addressTags(const ClientAddress& address)
{
    // A default address labelled "Chantier" gives "Chantier · Principale". With neither a label
    // nor the default mark the text is empty, and _redrawDetail then adds no line below the
    // address.
    QStringList tags;
    if (!address.label.trimmed().isEmpty())
        tags << address.label.trimmed();
    if (address.isDefault)
        tags << QStringLiteral("Principale");
    return tags.join(QStringLiteral(" · "));
}

// Members are initialised in the order of their declaration, and _initial is declared before
// _selected. The copy is therefore taken before the argument is moved from; swapping the two
// declarations would leave _initial with a moved-from client. _initial then stays unchanged, as
// the memory of which address the dialog was opened with, while _selected follows the user.
ClientPickerDialog::ClientPickerDialog(std::optional<ClientPickerItem> initialClient, QWidget* parent)
    : QDialog(parent), _initial(initialClient), _selected(std::move(initialClient))
{
    setObjectName(QStringLiteral("client-picker"));
    setWindowTitle(QStringLiteral("Modifier le client"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);

    // Header: title, search, chips, refresh.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* title = pickerLabel(QStringLiteral("Modifier le client"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall));
    header->addWidget(title);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("client-picker-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher un client, rue, ville..."));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    header->addWidget(_search, 1);
    _emailChip = new QPushButton(QStringLiteral("Avec email"));
    _emailChip->setObjectName(QStringLiteral("client-picker-with-email"));
    _phoneChip = new QPushButton(QStringLiteral("Avec téléphone"));
    _phoneChip->setObjectName(QStringLiteral("client-picker-with-phone"));
    for (QPushButton* chip : {_emailChip, _phoneChip}) {
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        pickerChipLook(chip);
        header->addWidget(chip);
    }
    // Each chip passes its own new state along with the stored state of the other, so turning one
    // on leaves the other alone. The clicked signal comes from the user only, so the setChecked
    // calls in _redraw do not come back here.
    connect(_emailChip, &QPushButton::clicked, this, [this](bool on) { _setChips(on, _withPhone); });
    connect(_phoneChip, &QPushButton::clicked, this, [this](bool on) { _setChips(_withEmail, on); });
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("client-picker-refresh"));
    refresh->setToolTip(QStringLiteral("Rafraîchir"));
    refresh->setAccessibleName(QStringLiteral("Rafraîchir"));
    TiskrelTheme::setVariant(refresh, QStringLiteral("icon"));
    TiskrelTheme::keepFresh(refresh, [refresh] {
        refresh->setIcon(materialIcon(QStringLiteral("refresh"), 20, TiskrelTheme::colors(refresh).onSurfaceVariant));
    });
    connect(refresh, &QToolButton::clicked, this, [this] { launch(this, _loadClients()); });
    header->addWidget(refresh);
    column->addLayout(header);

    // Body: the list (6 parts) beside the details (4 parts).
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    _listStack = new QStackedWidget;
    _listStack->setObjectName(QStringLiteral("client-picker-list"));
    _listLoading = new QWidget;
    auto* spin = new QVBoxLayout(_listLoading);
    auto* ring = new QProgressBar;
    // Equal minimum and maximum turn the bar into a busy indicator without a percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedWidth(140);
    spin->addWidget(ring, 0, Qt::AlignCenter);
    _listStack->addWidget(_listLoading);

    _listError = new ErrorView(ErrorView::Form::page, QString(), [this] { launch(this, _loadClients()); },
                               QStringLiteral("Erreur chargement clients"));
    _listError->withKeys(QStringLiteral("client-picker-error"), QStringLiteral("client-picker-retry"), QStringLiteral("client-picker-error-text"));
    _listStack->addWidget(_listError);

    _listEmpty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(_listEmpty);
    auto* empty = pickerLabel(QStringLiteral("Aucun client trouvé"));
    empty->setObjectName(QStringLiteral("client-picker-empty"));
    emptyColumn->addWidget(empty, 0, Qt::AlignCenter);
    _listStack->addWidget(_listEmpty);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _listCards = new QWidget;
    _cardsColumn = new QVBoxLayout(_listCards);
    _cardsColumn->setContentsMargins(0, 0, 8, 0);
    _cardsColumn->setSpacing(10);
    scroll->setWidget(_listCards);
    focusSeeThroughScrollArea(scroll);
    // This page must stay the last one of the stack: no member points to the scroll area, and
    // _redrawList shows it by taking the highest index.
    _listStack->addWidget(scroll);
    body->addWidget(_listStack, 6);

    auto* detailScroll = new QScrollArea;
    detailScroll->setWidgetResizable(true);
    detailScroll->setFrameShape(QFrame::NoFrame);
    detailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _detail = new QWidget;
    _detail->setObjectName(QStringLiteral("client-picker-detail"));
    _detailColumn = new QVBoxLayout(_detail);
    _detailColumn->setContentsMargins(16, 0, 8, 0);
    _detailColumn->setSpacing(8);
    detailScroll->setWidget(_detail);
    focusSeeThroughScrollArea(detailScroll);
    body->addWidget(detailScroll, 4);
    column->addLayout(body, 1);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    auto* create = new QPushButton(QStringLiteral("Nouveau client"));
    create->setObjectName(QStringLiteral("client-picker-create"));
    TiskrelTheme::setVariant(create, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(create, QStringLiteral("person_add"), 18, [](const TiskrelColors& c) { return c.primary; });
    onPressRun(create, this, [this] { return _createClient(); },
               {.unknown = AfterUnknown::opensItsOwnSave()});
    footer->addWidget(create);
    footer->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("client-picker-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("outlined"));
    connect(cancel, &QPushButton::clicked, this, [this] { _finish(std::nullopt); });
    footer->addWidget(cancel);
    _confirm = new QPushButton(QStringLiteral("Choisir ce client"));
    _confirm->setObjectName(QStringLiteral("client-picker-confirm"));
    TiskrelTheme::setVariant(_confirm, QStringLiteral("filled"));
    // Without a selected client _result gives nothing and the dialog stays open; passing that on
    // to _finish would close it as cancelled.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (const std::optional<ClientPickerItem> item = _result())
            _finish(item);
    });
    footer->addWidget(_confirm);
    column->addLayout(footer);

    _searchTimer = new QTimer(this);
    _searchTimer->setSingleShot(true);
    connect(_searchTimer, &QTimer::timeout, this, [this] {
        // Compares with the query last sent, so text that is changed and put back within the
        // pause, or that differs only in outer spaces, causes no new request. The refresh and
        // retry buttons call _loadClients directly and are not held back by this.
        if (_search->text().trimmed() != _lastQuery)
            launch(this, _loadClients());
    });
    connect(_search, &QLineEdit::textChanged, this, &ClientPickerDialog::_onSearchChanged);

    // The drawing calls come after all widgets are built, since _redraw touches the chips, the
    // confirm button, the stack and the detail column. _loading starts as true, so the first
    // drawing shows the busy page, while an initial client's details already appear from the item
    // passed in.
    _place();
    _redraw();
    launch(this, _loadClients());
}

// The timer is a child object, deleted only by the base class destructor, after this class's own
// members are gone. It is stopped here so that no search stays scheduled during the teardown.
ClientPickerDialog::~ClientPickerDialog() { _searchTimer->stop(); }

// Fits the dialog to the parent's window, less a margin on each side. A 900 by 600 window gives
// 844 by 544, since 2 * 28 is taken off each dimension, while a 1200 by 800 one leaves the full
// 980 by 680. The floors of 360 and 320 win over a very small window, so there the dialog may be
// larger than its parent.
void ClientPickerDialog::_place()
{
    QSize size(kWidth, kHeight);
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        size = size.boundedTo(QSize(std::max(360, window->width() - 2 * kMargin), std::max(320, window->height() - 2 * kMargin)));
        resize(size);
        // Runs after resize, because rect() must already have the final size for the centring to
        // come out right.
        move(window->geometry().center() - rect().center());
        return;
    }
    resize(size);
}

// Starting a running timer restarts it, so each change pushes the search back and only a pause in
// typing lets it go out.
void ClientPickerDialog::_onSearchChanged() { _searchTimer->start(kClientPickerDebounce); }

bool ClientPickerDialog::isSearchPending() const { return _searchTimer->isActive(); }

void ClientPickerDialog::_setChips(bool withEmail, bool withPhone)
{
    // The chips filter the clients already loaded, through _filteredClients, so a redraw is enough
    // and no request is made.
    _withEmail = withEmail;
    _withPhone = withPhone;
    _redraw();
}

QCoro::Task<void> ClientPickerDialog::_loadClients()
{
    // Each load takes a number, and only the newest may write its result. If request 1 for "du"
    // answers after request 2 for "dupont" was started, 1 differs from the counter 2 and the
    // answer is dropped. A dropped load also leaves _loading as it is, because that flag now
    // belongs to the newer request.
    const int number = ++_requestCounter;
    const QString query = _search->text().trimmed();
    // Recorded before the wait, so the timer compares new text with the request under way and not
    // with the last one answered.
    _lastQuery = query;
    _loading = true;
    _error.reset();
    _redraw();
    // A copy in the coroutine's frame, so the service used by the call lives across the suspension
    // independently of the dialog's member.
    const ClientsService service = _service;
    try {
        const ClientListPage answer = co_await guarded(this, service.list(query));
        if (number != _requestCounter)
            co_return;
        QList<ClientPickerItem> items;
        items.reserve(answer.items.size());
        for (const ClientItem& client : answer.items) {
            // Records pile up over successive searches and are never removed here, so a selected
            // client keeps its addresses even when a later search no longer lists it. A client
            // that comes again replaces its older record.
            _loadedClients.insert(client.id, client);
            items.append(ClientPickerService::fromClientItem(client));
        }
        _items = std::move(items);
        // The selected client's record has come: its address is the one it
        // was opened with, not merely the record's default.
        if (_selected && !_chosenAddress) {
            // Runs only while no address is chosen, so a refresh does not undo the user's choice.
            // If the client is not among the records yet, the address stays unset and the next
            // load tries again.
            const auto found = _loadedClients.constFind(_selected->id);
            if (found != _loadedClients.cend()) {
                std::optional<qint64> preferred;
                if (_initial && _initial->id == _selected->id)
                    preferred = _initial->address.id;
                _chosenAddress = _addressFor(found.value(), preferred);
            }
        }
    } catch (const Cancelled&) {
        // Passed on before anything else is touched: a cancelled load is not an error to display,
        // and both the other handler and the code below write to the dialog.
        throw;
    } catch (const std::exception& failure) {
        // An outdated failure is dropped like an outdated answer, so it cannot put an error page
        // over the results of a newer search.
        if (number != _requestCounter)
            co_return;
        // Only the list is emptied. The selection, the chosen address and the loaded records
        // survive, so the selected client can still be confirmed after a failed search.
        _items.clear();
        _error = errorText(failure);
    }
    _loading = false;
    _redraw();
}

// Filters _items by the chips, then sorts names that begin with the typed text ahead of the
// others, and by lower-cased name within each group. For "mar", "Martin" comes before "Aumar"
// although it is later in the alphabet. With an empty field every name counts as beginning with
// it, so the order is by name alone.
QList<ClientPickerItem> ClientPickerDialog::_filteredClients() const
{
    QList<ClientPickerItem> kept;
    for (const ClientPickerItem& item : _items) {
        if (_withEmail && item.email.trimmed().isEmpty())
            continue;
        if (_withPhone && item.bestPhoneRaw().trimmed().isEmpty())
            continue;
        kept.append(item);
    }
    const QString prefix = _search->text().trimmed().toLower();
    // The stable sort keeps clients with equal names in the order in which the service returned
    // them, so they do not change places between redraws.
    std::stable_sort(kept.begin(), kept.end(), [&prefix](const ClientPickerItem& a, const ClientPickerItem& b) {
        const QString left = a.displayName.toLower();
        const QString right = b.displayName.toLower();
        const bool leftFirst = left.startsWith(prefix);
        const bool rightFirst = right.startsWith(prefix);
        if (leftFirst != rightFirst)
            return leftFirst;
        return QString::compare(left, right, Qt::CaseSensitive) < 0;
    });
    return kept;
}

std::optional<ClientAddress> ClientPickerDialog::_addressFor(const ClientItem& client, std::optional<qint64> preferred) const
{
    // A preferred id that is no longer among the client's addresses falls through to the default
    // one, which may itself be absent.
    if (preferred)
        for (const ClientAddress& address : client.addresses)
            if (address.id == *preferred)
                return address;
    return client.defaultAddress();
}

void ClientPickerDialog::_select(const ClientPickerItem& item)
{
    // The opening address is preferred only for the client the dialog was opened with. Going to
    // another client and back therefore restores that address, while any address picked in between
    // is forgotten.
    std::optional<qint64> preferred;
    if (_initial && _initial->id == item.id)
        preferred = _initial->address.id;
    _selected = item;
    const auto found = _loadedClients.constFind(item.id);
    _chosenAddress = found == _loadedClients.cend() ? std::nullopt : _addressFor(found.value(), preferred);
    _redraw();
}

QList<ClientAddress> ClientPickerDialog::_addressList() const
{
    QList<ClientAddress> addresses;
    if (_selected)
        if (const auto found = _loadedClients.constFind(_selected->id); found != _loadedClients.cend())
            addresses = found->addresses;
    // A chosen address that the record does not contain is added at the end, so it stays visible
    // and checked. This happens when _addAddress has a new address but could not reload the
    // client.
    if (_chosenAddress
        && std::none_of(addresses.cbegin(), addresses.cend(), [this](const ClientAddress& a) { return a.id == _chosenAddress->id; }))
        addresses.append(*_chosenAddress);
    return addresses;
}

void ClientPickerDialog::_chooseAddress(const ClientAddress& address)
{
    _chosenAddress = address;
    _redraw();
}

QCoro::Task<void> ClientPickerDialog::_addAddress()
{
    if (!_selected)
        co_return;
    // Kept in a local because the selection is a member that may change while the coroutine waits;
    // the dialog and the reload must both concern the same client.
    const qint64 clientId = _selected->id;
    const ClientsService service = _service;
    // The clients area's dialog, through the registry.
    PageArgs args;
    args.insert(PageArg::id, clientId);
    args.insert(QStringLiteral("service"), QVariant::fromValue(service));
    QCoro::Task<QVariant> asking = PageRegistry::showDialog(QStringLiteral("QuickAddressDialog"), this, std::move(args));
    const QVariant answer = co_await guarded(this, std::move(asking));
    // Any answer that does not hold an address, such as an empty one, leaves the current choice
    // untouched.
    if (!answer.canConvert<ClientAddress>())
        co_return;
    const std::optional<ClientAddress> added = answer.value<ClientAddress>();
    try {
        const ClientItem fresh = co_await guarded(this, service.get(clientId));
        _loadedClients.insert(fresh.id, fresh);
        // The address returned by the dialog is taken first, then replaced by the reloaded
        // record's version with the same id, if there is one. The choice is thus set even when the
        // record does not list it.
        _chosenAddress = *added;
        for (const ClientAddress& address : fresh.addresses)
            if (address.id == added->id)
                _chosenAddress = address;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // A failed reload does not lose the new address: it becomes the choice, and _addressList
        // appends it to the older record's addresses.
        _chosenAddress = *added;
    }
    _redraw();
}

// Once the client's record is loaded, the result is rebuilt from it with the chosen address.
// Before that, the selected item is returned as it is, so an initial client can be confirmed while
// the first load is still running.
std::optional<ClientPickerItem> ClientPickerDialog::_result() const
{
    if (!_selected)
        return std::nullopt;
    const auto found = _loadedClients.constFind(_selected->id);
    if (found == _loadedClients.cend())
        return _selected;
    return ClientPickerService::fromClientItem(found.value(), _chosenAddress);
}

QCoro::Task<void> ClientPickerDialog::_createClient()
{
    const std::optional<ClientItem> created = co_await guarded(this, openClientCreatePage(this));
    // A created client closes the picker at once, without passing through the selection. If the
    // page gives nothing back, the picker stays open unchanged.
    if (created)
        _finish(ClientPickerService::fromClientItem(*created));
}

QCoro::Task<void> ClientPickerDialog::_launchPhone()
{
    if (!_selected)
        co_return;
    const QString dial = _selected->bestPhoneDial();
    if (dial.isEmpty())
        co_return;
    // Stays false both when the launcher answers false and when it throws, so the two cases end in
    // the same message. Only a cancellation leaves without one.
    bool opened = false;
    try {
        opened = co_await guarded(this, UrlLauncher::open(client_record::phoneUrl(dial)));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    if (!opened)
        showSnackBar(this, QStringLiteral("Impossible d’appeler ") + dial);
}

// The address is taken by value so that the coroutine owns it; the caller's copy may be gone by
// the time the wait ends.
QCoro::Task<void> ClientPickerDialog::_launchUri(QUrl url)
{
    bool opened = false;
    try {
        opened = co_await guarded(this, UrlLauncher::open(std::move(url)));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    if (!opened)
        showSnackBar(this, QStringLiteral("Impossible d’ouvrir le lien"));
}

// The outcome must be written before accept or reject, since closing may delete the dialog.
// Closing by Escape goes around this method and leaves the slot at its initial empty value, which
// reads as cancelled.
void ClientPickerDialog::_finish(std::optional<ClientPickerItem> item)
{
    *_outcome = std::move(item);
    if (*_outcome)
        accept();
    else
        reject();
}

// Drawing.

void ClientPickerDialog::_redraw()
{
    for (auto [chip, on] : {std::pair{_emailChip, _withEmail}, std::pair{_phoneChip, _withPhone}}) {
        // The stored flags decide and the buttons are brought into line with them; blocking the
        // signals keeps this correction from looking like a change of state to listeners.
        const QSignalBlocker quiet(chip);
        chip->setChecked(on);
        pickerChipLook(chip);
    }
    // A client is enough to confirm; an address is not required.
    _confirm->setEnabled(_selected.has_value());
    _redrawList();
    _redrawDetail();
}

void ClientPickerDialog::_redrawList()
{
    // The pages are tried in a fixed order: loading, error, empty, cards. The early returns leave
    // the old cards on their hidden page, and they are replaced only when there are clients to
    // show.
    if (_loading) {
        _listStack->setCurrentWidget(_listLoading);
        return;
    }
    if (_error) {
        _listError->setMessage(*_error);
        _listStack->setCurrentWidget(_listError);
        return;
    }
    const QList<ClientPickerItem> shown = _filteredClients();
    if (shown.isEmpty()) {
        _listStack->setCurrentWidget(_listEmpty);
        return;
    }
    // A redraw may come from the click of one of these very cards, so the card is hidden now and
    // deleted later; deleting it directly would destroy the sender while its signal is still being
    // handled. The layout item is ours after takeAt, and deleting it does not delete the widget.
    while (QLayoutItem* old = _cardsColumn->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete old;
    }
    for (const ClientPickerItem& item : shown) {
        auto* card = new ClientPickerCard(item, _selected && _selected->id == item.id, _listCards);
        // The item is captured by value because the list it comes from is local and ends with this
        // method.
        connect(card, &QAbstractButton::clicked, this, [this, item] { _select(item); });
        _cardsColumn->addWidget(card);
    }
    _cardsColumn->addStretch();
    _listStack->setCurrentIndex(_listStack->count() - 1);
}

void ClientPickerDialog::_redrawDetail()
{
    // Clears the column as _redrawList does, and for the same reason: the click on an address row
    // leads back here while that row is still handling it. Spacings and stretches hold no widget,
    // so only their layout items are deleted.
    while (QLayoutItem* old = _detailColumn->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete old;
    }
    if (!_selected) {
        auto* none = pickerLabel(QStringLiteral("Sélectionne un client"), _detail);
        none->setObjectName(QStringLiteral("client-picker-none"));
        _detailColumn->addWidget(none, 1, Qt::AlignCenter);
        return;
    }
    const ClientPickerItem& item = *_selected;
    auto* name = pickerLabel(item.displayName, _detail);
    name->setObjectName(QStringLiteral("client-picker-name"));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::ExtraBold));
    name->setWordWrap(true);
    _detailColumn->addWidget(name);
    auto* compact = pickerLabel(item.address.compact, _detail);
    compact->setWordWrap(true);
    TiskrelTheme::setTextRole(compact, QStringLiteral("secondary"));
    _detailColumn->addWidget(compact);

    const auto addLine = [this](const QString& label, QWidget* value) {
        auto* caption = pickerLabel(label.toUpper(), _detail);
        TiskrelTheme::setTextRole(caption, QStringLiteral("label"));
        _detailColumn->addSpacing(4);
        _detailColumn->addWidget(caption);
        _detailColumn->addWidget(value, 0, Qt::AlignLeft);
    };
    const auto link = [this](const QString& text, const char* key) {
        auto* button = new QPushButton(text, _detail);
        button->setObjectName(QString::fromLatin1(key));
        button->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(button, QStringLiteral("text"));
        return button;
    };
    if (!item.companyName.trimmed().isEmpty())
        addLine(QStringLiteral("Société"), pickerLabel(item.companyName, _detail));
    if (item.hasPhone()) {
        QPushButton* phone = link(item.bestPhoneDisplay(), "client-picker-phone");
        connect(phone, &QPushButton::clicked, this, [this] { launch(this, _launchPhone()); });
        addLine(QStringLiteral("Téléphone"), phone);
    }
    if (!item.email.trimmed().isEmpty()) {
        QPushButton* email = link(item.email, "client-picker-email");
        const QUrl target = client_record::emailUrl(item.email);
        connect(email, &QPushButton::clicked, this, [this, target] { launch(this, _launchUri(target)); });
        addLine(QStringLiteral("Email"), email);
    }
    if (!item.vatNumber.trimmed().isEmpty())
        addLine(QStringLiteral("TVA"), pickerLabel(item.vatNumber, _detail));

    // The heading is a widget with its own layout, not a bare layout in the column. The clearing
    // loop above removes only widgets held directly by the column, so the contents of a nested
    // layout would be left behind. The address rows below are built the same way.
    auto* heading = new QWidget(_detail);
    auto* headingLine = new QHBoxLayout(heading);
    headingLine->setContentsMargins(0, 10, 0, 0);
    auto* headingText = pickerLabel(QStringLiteral("Adresse de l'intervention"), heading);
    headingText->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    headingLine->addWidget(headingText, 1);
    auto* add = new QPushButton(QStringLiteral("Ajouter"), heading);
    add->setObjectName(QStringLiteral("client-picker-add-address"));
    TiskrelTheme::setVariant(add, QStringLiteral("text"));
    tiskrelSetButtonIcon(add, QStringLiteral("add_location_alt"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(add, &QPushButton::clicked, this, [this] { launch(this, _addAddress()); });
    headingLine->addWidget(add);
    _detailColumn->addWidget(heading);

    const QList<ClientAddress> addresses = _addressList();
    if (addresses.isEmpty()) {
        auto* none = pickerLabel(QStringLiteral("Aucune adresse : ajoute celle du travail."), _detail);
        none->setObjectName(QStringLiteral("client-picker-no-address"));
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        _detailColumn->addWidget(none);
    }
    for (const ClientAddress& address : addresses) {
        auto* row = new QWidget(_detail);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 2, 0, 2);
        rowColumn->setSpacing(0);
        auto* radio = new QRadioButton(addressTitle(address), row);
        radio->setObjectName(QStringLiteral("client-picker-address-%1").arg(address.id));
        // Each radio sits alone in its own row, so Qt's exclusivity among siblings could not link
        // them. _chosenAddress holds the single choice instead: a click stores it and the redraw
        // checks the row with that id. Clicking the checked row unticks it for a moment, and the
        // redraw brings it back checked.
        radio->setAutoExclusive(false);
        radio->setChecked(_chosenAddress && _chosenAddress->id == address.id);
        connect(radio, &QRadioButton::clicked, this, [this, address] { _chooseAddress(address); });
        rowColumn->addWidget(radio);
        const QString tags = _addressTags(address);
        if (!tags.isEmpty()) {
            auto* below = pickerLabel(tags, row);
            below->setContentsMargins(26, 0, 0, 0);
            TiskrelTheme::setTextRole(below, QStringLiteral("secondary"));
            rowColumn->addWidget(below);
        }
        _detailColumn->addWidget(row);
    }
    _detailColumn->addStretch();
}

QCoro::Task<std::optional<ClientPickerItem>> showClientPickerDialog(QWidget* context, std::optional<ClientPickerItem> initialClient)
{
    auto* dialog = new ClientPickerDialog(std::move(initialClient), context ? context->window() : nullptr);
    // The coroutine below waits for the dialog to be destroyed, not merely closed. Without this
    // attribute a closed dialog would live on under its parent and the caller would go on waiting.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The slot is taken before the wait, because the dialog can no longer be asked afterwards; the
    // shared pointer keeps the value alive beyond it.
    const std::shared_ptr<std::optional<ClientPickerItem>> outcome = dialog->outcomeSlot();
    // Unlike exec, open returns at once and runs no nested event loop; the coroutine's suspension
    // does the waiting.
    dialog->open();
    ClientPickerGone gone{dialog};
    co_await gone;
    co_return *outcome;
}
