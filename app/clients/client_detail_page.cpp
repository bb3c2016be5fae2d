/*
 * Shows one client's record: it is read through the clients service, then drawn as a banner, a row
 * of section buttons and one section below them. Changes of state end in _redraw, which picks the
 * progress, error, empty or content pane from _loading, _error and _client. The section lives in a
 * content slot that asks it before letting it go, so loading, selecting and archiving pass through
 * that slot first. A text key remembers what the section was built for; while it still matches, a
 * redraw keeps the widget and what is typed in it. Service answers arrive in coroutines guarded by
 * the page, and the callbacks given to sections hold a QPointer to it.
 */
#include "clients/client_detail_page.h"

#include "clients/client_addresses_section.h"
#include "clients/client_billing_section.h"
#include "clients/client_communications_section.h"
#include "clients/client_contacts_section.h"
#include "clients/client_identity_section.h"
#include "clients/client_peppol_section.h"
#include "clients/client_record_kit.h"
#include "clients/client_summary_section.h"
#include "clients/client_workspace.h"
#include "core/ui/content_slot.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/plain_label.h"
#include "core/ui/responsive_helper.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/notices.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Its confirm is the write: the dialog is held while it runs and closes with
// the record as the server now has it.
QWidget* clientArchiveDialog(FocusRoute* route, bool archived, WriteStep<QCoro::Task<ClientItem>()> write, AfterUnknown::Step readAgain)
{
    // The flag is the state before the write: an archived client gets the restoring texts here, on
    // the confirm button and in the title. It has to agree with the call the write makes, which
    // the caller chooses from the same value.
    QLabel* message = plainLabel(archived ? QStringLiteral("La fiche redeviendra visible parmi les clients actifs.")
                                          : QStringLiteral("La fiche sera conservée et pourra être restaurée plus tard."),
                                 nullptr, "client-archive-message");
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("client-archive-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    auto* confirm = new QPushButton(archived ? QStringLiteral("Restaurer") : QStringLiteral("Archiver"));
    confirm->setObjectName(QStringLiteral("client-archive-confirm"));
    TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
    QPointer<FocusRoute> guard(route);
    // Cancelling closes the route with false instead of a ClientItem, so no record is handed back.
    // The QPointer covers a click that comes when the route is already destroyed.
    QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
        if (guard)
            guard->closeWith(false);
    });
    // The write and the second read are captured by value because this function has returned long
    // before the button is pressed. When the outcome of the write is unknown, readAgain runs,
    // since the server may have applied it or not.
    QObject::connect(confirm, &QPushButton::clicked, confirm, [confirm, write, readAgain] {
        launch(confirm, dialogWriteThenClose<ClientItem>(confirm, write, {.unknown = AfterUnknown::reload(readAgain)}));
    });
    return new FocusDialog(archived ? QStringLiteral("Restaurer ce client ?") : QStringLiteral("Archiver ce client ?"), message,
                           {cancel, confirm});
}

// The pane of a section that a later version fills.
QWidget* clientSectionPlaceholder(ClientSection section)
{
    auto* pane = new ClientSectionScaffold(client_record::sectionLabel(section), QString(),
                                           new ClientInlineEmpty(client_record::sectionIcon(section), ModulePlaceholderPage::kMessage));
    pane->setObjectName(QStringLiteral("client-section-placeholder"));
    return pane;
}

// Takes a widget out of the page; it goes once the current event is done
// (it may be the one whose click is being handled).
void clientDropLater(QWidget* widget)
{
    if (!widget)
        return;
    // Hidden first, because a widget without a parent is a top-level window. Losing the parent
    // also takes it out of its layout at once, so positions in that layout can be counted on
    // before the deletion happens.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The e-mails linked to the client, drawn by the mail area (through the
// registry), in a pane that scrolls; null while no area provides them.
QWidget* clientLinkedEmails(const ClientItem& client)
{
    // The uuid is preferred; a client without one is looked up by its number, so id 42 with an
    // empty uuid gives "42".
    const QString id = client.uuid.isEmpty() ? QString::number(client.id) : client.uuid;
    const PageArgs args{{QStringLiteral("targetType"), QStringLiteral("client")},
                        {QStringLiteral("targetId"), id},
                        {QStringLiteral("title"), QStringLiteral("E-mails")},
                        {QStringLiteral("flat"), true},
                        {QStringLiteral("canCopyAttachments"), true}};
    // Asked for before the scroll area is built, so nothing has to be cleaned up when there is no
    // such widget. _buildSection then shows the placeholder instead.
    QWidget* section = PageRegistry::createWidget(QStringLiteral("LinkedEmailsSection"), args);
    if (!section)
        return nullptr;
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(18, 16, 18, 16);
    column->addWidget(section);
    // The stretch takes the spare height, which keeps a short list at the top of the pane.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("client-emails"));
    // The inner widget follows the width of the viewport; with the horizontal bar off, the content
    // has to fit that width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    return scroll;
}

// Cuts the 14 characters of "ClientSection." from the enum's text, so "ClientSection.billing"
// becomes "billing". The result goes into the object names of the navigation buttons and into the
// section key.
QString clientSectionName(ClientSection section) { return toString(section).mid(QStringLiteral("ClientSection.").size()); }

} // namespace

// Draws the client as it is at this moment and has no way to update: the page builds a new banner
// on each content redraw. Both callbacks are called without a check, so they must not be empty.
ClientIdentityBanner::ClientIdentityBanner(const ClientItem& client, bool resellersEnabled, std::function<void()> onEdit,
                                           std::function<void()> onArchiveOrRestore, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("client-identity-banner"));
    TiskrelTheme::setRole(this, QStringLiteral("tintTile"));
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(18, 16, 18, 16);
    _layout->setSpacing(14);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(14);
    auto* avatar = new TiskrelIconLabel(client.isCompany() ? QStringLiteral("apartment") : QStringLiteral("person"), 36,
                                        [](const TiskrelColors& c) { return c.primary; });
    avatar->setObjectName(QStringLiteral("client-banner-avatar"));
    identity->addWidget(avatar, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const bool hasCompanyName = !client.companyName.isEmpty();
    // The first line is the bold title: the company name when there is one, otherwise the display
    // name. The order of _lines is the order on screen, and index 0 alone gets the title font
    // below.
    _lines << (hasCompanyName ? client.companyName : client.displayName);
    _lines << (client.isCompany() ? QStringLiteral("Entreprise") : QStringLiteral("Particulier")) +
                  (client.isArchived() ? QStringLiteral(" · Archivé") : QString());
    // A reseller's own line wins over the line of a reseller's client, so at most one of them is
    // added. With resellers switched off neither appears, whatever the record holds.
    if (resellersEnabled) {
        if (client.isReseller)
            _lines << (client.resellerDiscountRate
                           ? QStringLiteral("Revendeur · ") + client_record::_percent(*client.resellerDiscountRate)
                           : QStringLiteral("Revendeur"));
        else if (client.resellerClientId)
            _lines << QStringLiteral("Client du revendeur");
    }
    // The display name gets its own line only when the company name took the title and differs
    // from it; otherwise the same text would stand there twice.
    if (hasCompanyName && client.companyName != client.displayName)
        _lines << client.displayName;
    for (int i = 0; i < _lines.size(); ++i) {
        QLabel* line = plainLabel(_lines[i]);
        line->setObjectName(QStringLiteral("client-banner-line"));
        if (i == 0)
            line->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::Bold));
        else {
            line->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        }
        texts->addWidget(line);
    }
    identity->addLayout(texts, 1);
    _layout->addLayout(identity, 1);

    // The two buttons sit in a flow layout, so they can wrap onto a second row when the space is
    // narrow.
    auto* actions = new QWidget;
    auto* flow = new TiskrelFlowLayout(actions, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QPushButton(QStringLiteral("Modifier"));
    edit->setObjectName(QStringLiteral("client-banner-edit"));
    edit->setToolTip(QStringLiteral("Modifier les coordonnées"));
    TiskrelTheme::setVariant(edit, QStringLiteral("tonal"));
    tiskrelSetButtonIcon(edit, QStringLiteral("edit"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(edit, &QPushButton::clicked, this, [onEdit] { onEdit(); });
    const bool archived = client.isArchived();
    auto* archive = new QPushButton(archived ? QStringLiteral("Restaurer") : QStringLiteral("Archiver"));
    archive->setObjectName(QStringLiteral("client-banner-archive"));
    tiskrelSetButtonIcon(archive, archived ? QStringLiteral("unarchive") : QStringLiteral("archive"), 18,
                         [](const TiskrelColors& c) { return c.primary; });
    connect(archive, &QPushButton::clicked, this, [onArchiveOrRestore] { onArchiveOrRestore(); });
    flow->addWidget(edit);
    flow->addWidget(archive);
    _layout->addWidget(actions, 0, Qt::AlignRight | Qt::AlignVCenter);
}

// Reads the layout's direction instead of a separate flag, so the answer cannot drift from what
// resizeEvent last set.
bool ClientIdentityBanner::actionsBelow() const { return _layout->direction() == QBoxLayout::TopToBottom; }

void ClientIdentityBanner::resizeEvent(QResizeEvent* event)
{
    // The limit itself still counts as wide: at 560 pixels the buttons stand beside the lines, at
    // 559 they go below.
    _layout->setDirection(event->size().width() < kActionsBesideFrom ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    QFrame::resizeEvent(event);
}

// Built for one fixed current section. Choosing another does not restyle these buttons; the page
// replaces the whole bar in _redrawContent, and the checked state and icon colours come from the
// new one.
ClientHorizontalNavigation::ClientHorizontalNavigation(const QList<ClientSection>& sections, ClientSection current,
                                                       std::function<void(ClientSection)> onSelect, QWidget* parent)
    : QWidget(parent), _sections(sections)
{
    setObjectName(QStringLiteral("client-navigation"));
    setFixedHeight(kHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // No bar over the buttons: the row moves by the wheel (either direction).
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel events over the scroll area arrive at its viewport, so that is where the filter has to
    // sit.
    scroll->viewport()->installEventFilter(this);
    _scroll = scroll;
    TiskrelTheme::setRole(scroll, QStringLiteral("transparent"));
    outer->addWidget(scroll);
    auto* strip = new QWidget;
    TiskrelTheme::setRole(strip, QStringLiteral("transparent"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(6);
    for (const ClientSection section : sections) {
        auto* button = new QPushButton(client_record::sectionLabel(section));
        button->setObjectName(QStringLiteral("client-nav-") + clientSectionName(section));
        button->setCheckable(true);
        button->setChecked(section == current);
        button->setAccessibleName(client_record::sectionLabel(section));
        TiskrelTheme::setVariant(button, QStringLiteral("tab"));
        // The icon colour is fixed by this value when the button is made, matching the checked
        // state set above.
        const bool selected = section == current;
        tiskrelSetButtonIcon(button, client_record::sectionIcon(section), 18,
                             [selected](const TiskrelColors& c) { return selected ? c.onPrimary : c.onSurfaceVariant; });
        // A click toggles a checkable button, so a click on the current section would uncheck it.
        // _select returns early for that section and no redraw would put it right, hence the
        // explicit check before onSelect.
        connect(button, &QPushButton::clicked, this, [onSelect, section, button] {
            button->setChecked(true);
            onSelect(section);
        });
        row->addWidget(button);
        // If the current section is not among those offered, _current stays null, and showEvent
        // then leaves the row where it is.
        if (section == current)
            _current = button;
    }
    row->addStretch(1);
    scroll->setWidget(strip);
}

QScrollBar* ClientHorizontalNavigation::scrollBar() const { return _scroll->horizontalScrollBar(); }

bool ClientHorizontalNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas are used when the device gives them, otherwise the wheel's angle steps. The
        // axis with the larger movement decides, and the vertical one wins a tie, so an ordinary
        // wheel moves the row sideways.
        const QPoint delta = !wheel->pixelDelta().isNull() ? wheel->pixelDelta() : wheel->angleDelta();
        const int amount = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = scrollBar();
        // The movement is subtracted: a wheel step of -120 with the bar at 100 asks for 220, which
        // is then held within the bar's range.
        bar->setValue(std::clamp(bar->value() - amount, bar->minimum(), bar->maximum()));
        // The event counts as handled, so the scroll area does not act on the same wheel step
        // again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ClientHorizontalNavigation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The current section stays in sight once the row is laid out.
    QTimer::singleShot(0, this, [this] {
        if (_current)
            _scroll->ensureWidgetVisible(_current, 24, 0);
    });
}

ClientDetailPage::ClientDetailPage(qint64 id, ClientsService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Fiche client"), nullptr, parent), _id(id), _service(std::move(service))
{
    setObjectName(QStringLiteral("client-detail-page"));
    setEyebrow(QStringLiteral("Relation client"));

    // The panes are made once and stay for the life of the page; _redraw only switches between
    // them. What changes inside the content pane is the banner, the navigation and the section.
    _states = new QStackedWidget;
    _progressPane = new QWidget;
    auto* progress = new QVBoxLayout(_progressPane);
    progress->addStretch(1);
    progress->addWidget(tiskrelBusyBar(_progressPane, "client-detail-progress"), 0, Qt::AlignHCenter);
    progress->addStretch(1);

    auto* errorPane = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorPane);
    _errorButton = new QPushButton;
    _errorButton->setObjectName(QStringLiteral("client-detail-error"));
    TiskrelTheme::setVariant(_errorButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_errorButton, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_errorButton, &QPushButton::clicked, this, [this] { _load(); });
    errorColumn->addStretch(1);
    errorColumn->addWidget(_errorButton, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);

    _emptyPane = new QWidget;
    _contentPane = new QWidget;
    // Centred, at most kMaxWidth wide, and as high as the page: the section fills what remains.
    auto* centred = new QHBoxLayout(_contentPane);
    auto* column = new QWidget;
    column->setMaximumWidth(kMaxWidth);
    // The vertical Ignored policy leaves the column's height hint out of account, so a tall
    // section does not make the page taller. In width the column takes everything up to kMaxWidth:
    // with 2000 pixels inside the margins it gets 1680, and 320 are left for the side stretches.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    _contentColumn = new QVBoxLayout(column);
    _contentColumn->setContentsMargins(0, 0, 0, 0);
    _contentColumn->setSpacing(12);
    centred->addStretch(0);
    centred->addWidget(column, 1);
    centred->addStretch(0);
    // The section stands under the banner and the navigation, drawn in
    // above it; it is only ever replaced by asking what it holds.
    _sectionSlot = new TiskrelContentSlot;
    _sectionSlot->setObjectName(QStringLiteral("client-section-slot"));
    _contentColumn->addWidget(_sectionSlot, 1);

    // The order matters: _redraw reaches the error pane by index 1, as that pane is not kept in a
    // member.
    _states->addWidget(_progressPane);
    _states->addWidget(errorPane);
    _states->addWidget(_emptyPane);
    _states->addWidget(_contentPane);
    setBody(_states);

    // _loading starts as true, so this first redraw shows the progress pane before any request is
    // made.
    _redraw();
    _load();
    // Asked apart from the record, so the banner need not wait for it. Until the answer comes,
    // _resellersEnabled keeps its default of true.
    launch(this, _askResellers());
}

void ClientDetailPage::_load()
{
    // A load starts the current section again, whatever its key: what the
    // section shown holds agrees first.
    QPointer<ClientDetailPage> self(this);
    _sectionSlot->replace(
        [self]() -> QWidget* {
            // With the key cleared and the slot left empty, _redrawContent cannot take the old
            // section for a current one and builds a new one once the record is there.
            self->_shownKey.clear();
            return nullptr;
        },
        [self] {
            if (self)
                launch(self, self->_loadTask());
        });
}

QCoro::Task<void> ClientDetailPage::_loadTask()
{
    // Each load takes the next number, and its answer counts only while that number is the latest.
    // If load 2 starts before load 1 has answered, the answer of load 1 finds 1 against 2 and
    // changes neither the record, the error nor _loading, so the progress pane stays until load 2
    // is done.
    const quint64 number = ++_loadNumber;
    _loading = true;
    _error.reset();
    _redraw();
    try {
        ClientItem client = co_await guarded(this, _service.get(_id));
        if (number == _loadNumber)
            _client = std::move(client);
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so a cancelled load is not shown as an error;
        // the lines after the try block are skipped too.
        throw;
    } catch (const std::exception& failure) {
        // _client keeps its earlier value when a load fails. _redraw looks at _error before
        // _client, so the error pane is shown all the same.
        if (number == _loadNumber)
            _error = errorText(failure);
    }
    if (number == _loadNumber)
        _loading = false;
    _redraw();
}

QCoro::Task<void> ClientDetailPage::_askResellers()
{
    const bool enabled = co_await guarded(this, _service.resellersEnabled());
    // Reached only when the service has answered; a failure leaves the flag as it was. The redraw
    // is needed because the banner takes the flag when it is built.
    _resellersEnabled = enabled;
    _redraw();
}

// Needs a loaded client, because building the section reads *_client. The banner's edit button
// comes here as well, so it does nothing while the identity section is already shown.
void ClientDetailPage::_select(ClientSection section)
{
    if (section == _section)
        return;
    // The section shown goes only once its typed work agreed to go: the
    // slot asks it before it swaps.
    QPointer<ClientDetailPage> self(this);
    _sectionSlot->replace(
        [self, section]() -> QWidget* {
            // The section changes inside the builder and not before it: if the old section is
            // kept, _section still names what is on screen.
            self->_section = section;
            return self->_newSection();
        },
        [self] {
            if (self)
                self->_redraw();
        });
}

void ClientDetailPage::_archiveOrRestore()
{
    // The answer redraws the record and its section with it: what is typed
    // there is asked about first.
    QPointer<ClientDetailPage> self(this);
    // When mayReplace answers no, nothing starts here. The function given to it begins again from
    // the top, so the client is checked once more by then.
    if (!_client || !_sectionSlot->mayReplace([self] {
            if (self)
                self->_archiveOrRestore();
        }))
        return;
    launch(this, _archiveOrRestoreTask());
}

QCoro::Task<void> ClientDetailPage::_archiveOrRestoreTask()
{
    // State, id and service are copied before the wait, because a second read can replace _client
    // while the dialog is open. The write then still does what the dialog's texts announced.
    const bool archived = _client->isArchived();
    const qint64 id = _client->id;
    const ClientsService service = _service;
    WriteStep<QCoro::Task<ClientItem>()> write = [service, id, archived](WriteHandle handle) {
        return archived ? service.restore(handle, id) : service.archive(handle, id);
    };
    // No answer: the record is read again behind the dialog, which shows
    // whether it is archived now.
    const QPointer<ClientDetailPage> self(this);
    AfterUnknown::Step readAgain = [self] {
        if (self)
            return self->_loadTask();
        // Both paths must return a task, so a page that is gone gives one that ends at once. The
        // inner lambda captures nothing, which matters because the lambda object is destroyed
        // before its coroutine is.
        return []() -> QCoro::Task<void> { co_return; }();
    };
    FocusRoute::Builder builder = [archived, write, readAgain](FocusRoute* route) { return clientArchiveDialog(route, archived, write, readAgain); };
    const std::optional<ClientItem> updated = co_await guarded(this, showFocusDialog<ClientItem>(this, std::move(builder)));
    // Without a record, as after a cancel, the page stays as it is.
    if (updated)
        _replaceClient(*updated);
}

void ClientDetailPage::_toast(const QString& text) { showSnackBar(this, stripExceptionPrefix(text)); }

void ClientDetailPage::_replaceClient(const ClientItem& client)
{
    _client = client;
    // What the section shows is the record as saved now, kept or drawn
    // anew: a section marks what it saved itself, and what else it holds
    // is asked about before it is drawn anew.
    _redraw();
}

void ClientDetailPage::_redraw()
{
    // Title, subtitle and icon are set before the pane is chosen, so during a reload the header
    // still shows the client already known.
    setTitle(_client ? _client->displayName : QStringLiteral("Fiche client"));
    setSubtitle(!_client ? QStringLiteral("Chargement des informations du client…")
                         : (_client->isCompany() ? QStringLiteral("Client entreprise") : QStringLiteral("Client particulier")));
    setIcon(_client && _client->isCompany() ? QStringLiteral("apartment") : QStringLiteral("person"));
    // The order of these checks is the priority: loading hides an earlier error or record, and an
    // error hides a record. Past the last check _client is set, which _redrawContent and the key
    // functions rely on.
    if (_loading) {
        _states->setCurrentWidget(_progressPane);
        return;
    }
    if (_error) {
        _errorButton->setText(stripExceptionPrefix(*_error));
        _states->setCurrentIndex(1);
        return;
    }
    if (!_client) {
        _states->setCurrentWidget(_emptyPane);
        return;
    }
    _redrawContent();
    _states->setCurrentWidget(_contentPane);
}

// Tells what a section's widget depends on; a changed key means it must be built again. For id 42
// and a hash of 7 the identity key is "identity-42-7", and a save that changes the hash changes
// the key. Needs _client to be set.
QString ClientDetailPage::_sectionKey() const
{
    const QString id = QString::number(_id);
    const QString hash = QString::number(client_record::updatedHash(*_client));
    switch (_section) {
    case ClientSection::identity:
        return QStringLiteral("identity-") + id + QLatin1Char('-') + hash;
    case ClientSection::billing:
        return QStringLiteral("billing-") + id + QLatin1Char('-') + hash;
    case ClientSection::commercial:
        // Sections keyed by the id alone survive a changed record and are built again after a
        // load. The bare id does not clash with another section's key, because _fullKey puts the
        // section's name in front: "commercial:42".
        return id;
    case ClientSection::communications:
        return QStringLiteral("communications-") + id;
    case ClientSection::emails:
        return QStringLiteral("emails-") + id;
    case ClientSection::peppol:
        return QStringLiteral("peppol-") + id;
    case ClientSection::summary:
    case ClientSection::addresses:
    case ClientSection::contacts:
        break;
    }
    // Sections that keep no state are drawn again from the record each time.
    return {};
}

// Makes the bare widget for _section from the current record; _newSection adds the panel and
// stores the key. Needs _client to be set.
QWidget* ClientDetailPage::_buildSection()
{
    switch (_section) {
    case ClientSection::summary:
        return new ClientSummarySection(*_client, this);
    case ClientSection::identity:
    case ClientSection::billing: {
        QPointer<ClientDetailPage> page(this);
        // Identity and billing hand back the whole saved record, so the page takes it over without
        // another read. The callback checks its QPointer because a save may answer when the page
        // is gone.
        std::function<void(const ClientItem&)> onSaved = [page](const ClientItem& saved) {
            if (page)
                page->_replaceClient(saved);
        };
        std::function<void(const QString&)> onMessage = [page](const QString& text) {
            if (page)
                page->_toast(text);
        };
        if (_section == ClientSection::billing)
            return new ClientBillingSection(*_client, _service, std::move(onSaved), std::move(onMessage), this);
        return new ClientIdentitySection(*_client, _service, std::move(onSaved), std::move(onMessage), this);
    }
    case ClientSection::peppol: {
        QPointer<ClientDetailPage> page(this);
        // A change made here comes back through _replaceClient, whose redraw keeps this widget, as
        // its key has no hash, and passes the record in with setClient.
        return new ClientPeppolSection(*_client, _service, [page](const ClientItem& changed) {
            if (page)
                page->_replaceClient(changed);
        });
    }
    case ClientSection::addresses:
    case ClientSection::contacts: {
        QPointer<ClientDetailPage> page(this);
        // These two sections report only that something changed, not the new record, so the page
        // loads it again and the section is rebuilt from the answer.
        std::function<void()> onChanged = [page] {
            if (page)
                page->_load();
        };
        std::function<void(const QString&)> onMessage = [page](const QString& text) {
            if (page)
                page->_toast(text);
        };
        if (_section == ClientSection::addresses)
            return new ClientAddressesSection(*_client, _service, std::move(onChanged), std::move(onMessage), this);
        return new ClientContactsSection(*_client, _service, std::move(onChanged), std::move(onMessage), this);
    }
    case ClientSection::communications:
        return new ClientCommunicationsSection(*_client);
    case ClientSection::commercial:
        return new ClientWorkspace(_client->id, clientRecordReplacer(this, _service));
    case ClientSection::emails:
        // Falls back to the placeholder when the registry gives no widget for the e-mails.
        if (QWidget* emails = clientLinkedEmails(*_client))
            return emails;
        return clientSectionPlaceholder(_section);
    default:
        return clientSectionPlaceholder(_section);
    }
}

void ClientDetailPage::_redrawContent()
{
    const int padding = ResponsiveHelper::pageHorizontalPadding(this);
    _contentPane->layout()->setContentsMargins(padding, 12, padding, 0);

    // Null on the first draw, which clientDropLater accepts. The old banner has left the column
    // before the new one goes in at 0, and the same holds for the navigation at 1, so the order
    // stays banner, navigation, section.
    clientDropLater(_banner);
    _banner = new ClientIdentityBanner(
        *_client, _resellersEnabled, [this] { _select(ClientSection::identity); }, [this] { _archiveOrRestore(); });
    _contentColumn->insertWidget(0, _banner);

    clientDropLater(_navigation);
    _navigation = new ClientHorizontalNavigation(client_record::offeredSections(*_client), _section,
                                                 [this](ClientSection section) { _select(section); });
    _contentColumn->insertWidget(1, _navigation);

    // The section is kept only if there is one, its kind has a key and that key is the one it was
    // built with. The empty check is made on _sectionKey because _fullKey always holds at least
    // the name and a colon.
    if (_sectionSlot->part() && !_sectionKey().isEmpty() && _fullKey() == _shownKey) {
        // Kept, but drawn from the current record.
        if (auto* peppol = _sectionSlot->part()->findChild<ClientPeppolSection*>())
            peppol->setClient(*_client);
        return;
    }
    QPointer<ClientDetailPage> self(this);
    _sectionSlot->replace([self] { return self->_newSection(); });
}

QWidget* ClientDetailPage::sectionWidget() const { return _sectionSlot->part(); }

QString ClientDetailPage::_fullKey() const { return clientSectionName(_section) + QLatin1Char(':') + _sectionKey(); }

QWidget* ClientDetailPage::_newSection()
{
    QWidget* built = _buildSection();
    // The summary goes into the slot bare; the other sections get a panel around them, and the
    // slot then owns that panel.
    if (_section != ClientSection::summary) {
        auto* panel = new QFrame;
        panel->setObjectName(QStringLiteral("client-section-panel"));
        TiskrelTheme::setRole(panel, QStringLiteral("panel"));
        auto* inside = new QVBoxLayout(panel);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(built);
        built = panel;
    }
    // Stored after building and from the same _section and _client, so the key describes the
    // widget now being returned.
    _shownKey = _fullKey();
    return built;
}

void ClientDetailPage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    // Only the side margins follow the new width. A full redraw here would rebuild the banner and
    // navigation at each step of a resize, and the sections without a key as well.
    if (_contentPane && _contentPane->layout()) {
        const int padding = ResponsiveHelper::pageHorizontalPadding(this);
        _contentPane->layout()->setContentsMargins(padding, 12, padding, 0);
    }
}
