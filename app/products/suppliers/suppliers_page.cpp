/*
 * Shows the suppliers as a column of cards under an add button and runs the actions offered on
 * each card. _load reads suppliers and connectors into the page's fields, and _redraw builds the
 * visible part from those fields, so a change reaches the screen by updating the state first and
 * redrawing after. Editing, deleting and searching open dialogs and then read the list again,
 * while testing and synchronising answer with a snack bar. Card buttons and the index-based public
 * methods end in the same coroutines, with the same press options for the writing actions.
 */
#include "products/suppliers/suppliers_page.h"

#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/error_view.h"
#include "core/widgets/workspace.h"
#include "products/suppliers/supplier_dialogs.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace {

// The list read again (started: it shows its loading), while the page lives.
QCoro::Task<void> suppliersReadAgain(QPointer<SuppliersPage> page)
{
    // The pointer turns null once the page is destroyed, so a step that outlives the page does
    // nothing. reload only launches the reading, so this task can end before the list has arrived.
    if (page)
        page->reload(true);
    // Without a co_return the function would not be a coroutine and would have no task to return.
    co_return;
}

// One supplier: avatar, name, status and actions; one line from 1050 wide.
class SupplierCard : public QFrame {
public:
    SupplierCard(QWidget* info, QWidget* actions)
    {
        // The style sheet below selects by this name, which keeps the border and background off
        // the frames and labels inside the card.
        setObjectName(QStringLiteral("supplier-card"));
        _layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
        _layout->setContentsMargins(16, 14, 16, 14);
        _layout->setSpacing(10);
        // The stretch of 1 gives spare room to the info side; the actions keep their own size at
        // the right. Adding both to the layout also makes the card their parent.
        _layout->addWidget(info, 1);
        _layout->addWidget(actions, 0, Qt::AlignRight);
        TiskrelTheme::keepFresh(this, [this] {
            const TiskrelColors& c = TiskrelTheme::colors(this);
            setStyleSheet(QStringLiteral("QFrame#supplier-card { background: %1; border: 1px solid %2; border-radius: 14px; }")
                              .arg(c.surface.name(), c.outlineVariant.name()));
        });
    }
    bool oneLine() const { return _layout->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // A card exactly kOneLineFrom wide already goes on one line; one pixel less stacks the
        // actions under the info. The direction is set only when it differs, so ordinary resizing
        // does not invalidate the layout each time.
        const bool wide = width() >= SuppliersPage::kOneLineFrom;
        const QBoxLayout::Direction direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_layout->direction() != direction)
            _layout->setDirection(direction);
    }

private:
    QBoxLayout* _layout;
};

// The key becomes the widget's object name, not a press key, so the same one repeats on every
// card. filled is captured by value because the colour function is kept by the icon beyond this
// call.
QPushButton* supplierButton(const QString& text, const QString& icon, const char* key, bool filled = false)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    tiskrelSetButtonIcon(button, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return button;
}

} // namespace

SuppliersPage::SuppliersPage(ProductsService service, bool creating, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Fournisseurs"), nullptr, parent), _service(std::move(service)), _creating(creating)
{
    setObjectName(QStringLiteral("suppliers-page"));
    setSubtitle(QStringLiteral("Connexions, recherches et synchronisations du catalogue."));
    setEyebrow(QStringLiteral("Catalogue"));
    setIcon(QStringLiteral("local_shipping"));
    auto* inner = new QWidget;
    // The column's order matters to _redraw: the add button stays at position 0, the changing
    // content goes to position 1 and the stretch comes last. Both fixed items must be in place
    // before the first _redraw.
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 8, 0, 24);
    _column->setSpacing(12);
    auto* addButton = supplierButton(QStringLiteral("Ajouter un fournisseur"), QStringLiteral("add"), "suppliers-add", true);
    connect(addButton, &QPushButton::clicked, this, &SuppliersPage::add);
    _column->addWidget(addButton, 0, Qt::AlignRight);
    _column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The side margins stand outside the 1080 of content, so a card may reach its one-line width.
    auto* padded = new QWidget;
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(16, 0, 16, 0);
    padding->addWidget(new TiskrelWorkspace(inner, 1080));
    scroll->setWidget(padded);
    setBody(scroll);
    _redraw();
    reload();
}

void SuppliersPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // A page can be shown many times, for instance after being hidden; _opened lets the creation
    // dialog open by itself on the first showing alone.
    if (_creating && !_opened) {
        _opened = true;
        // After the first frame, with the connectors the page holds then.
        QTimer::singleShot(0, this, &SuppliersPage::add);
    }
}

// Joins connector, credentials and activity in that order. A supplier with connector "abc", no
// credentials and active gives "abc · à configurer · actif"; without a connector the credentials
// are left out: "aucune intégration · actif".
QString SuppliersPage::statusLine(const SupplierItem& supplier)
{
    QStringList parts;
    if (supplier.connectorCode) {
        parts.append(*supplier.connectorCode);
        parts.append(supplier.credentialsConfigured ? QStringLiteral("identifiants configurés") : QStringLiteral("à configurer"));
    } else {
        parts.append(QStringLiteral("aucune intégration"));
    }
    parts.append(supplier.active ? QStringLiteral("actif") : QStringLiteral("inactif"));
    return parts.join(QStringLiteral(" · "));
}

void SuppliersPage::reload(bool silent) { launch(this, _load(silent)); }

QCoro::Task<void> SuppliersPage::_load(bool silent)
{
    // Numbers this reading so that only the latest one may write its result. If reading 2 starts
    // while reading 1 waits, the counter stands at 2 and reading 1 drops its answer below.
    const int request = ++_loadCounter;
    // A silent reading leaves the present cards in place while it waits. It does not clear a
    // loading state set by an earlier reading, which goes on showing until the latest one ends.
    if (!silent)
        _loading = true;
    _error.reset();
    _redraw();
    const ProductsService service = _service;
    // Both requests at once; each failure is kept until both have answered.
    QCoro::Task<QList<SupplierItem>> suppliersTask = service.suppliers(false);
    QCoro::Task<QList<SupplierConnectorDefinition>> connectorsTask = service.supplierConnectors();
    std::optional<QList<SupplierItem>> suppliers;
    std::optional<QList<SupplierConnectorDefinition>> connectors;
    std::optional<QString> failure;
    try {
        // Cancelled is caught ahead of the general handler so that a cancellation ends the
        // coroutine instead of becoming an error text on the page.
        suppliers = co_await guarded(this, std::move(suppliersTask));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    try {
        connectors = co_await guarded(this, std::move(connectorsTask));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // When both requests fail, the suppliers' message is kept and the connectors' one is
        // dropped.
        failure = failure.value_or(errorText(error));
    }
    // Checked after both waits and before any field is written. An overtaken reading leaves
    // _loading alone too, since the newer one still needs it.
    if (request != _loadCounter)
        co_return;
    if (failure) {
        // The previous suppliers and connectors stay in their fields on a failure, so the two
        // lists are always replaced together or not at all.
        _error = failure;
    } else {
        // Both optionals hold a value here: a request that threw has either set failure or left
        // the coroutine.
        _suppliers = *suppliers;
        _connectors = *connectors;
    }
    // Cleared after silent readings as well, because a silent one may have overtaken a reading
    // that had set the flag.
    _loading = false;
    _redraw();
}

void SuppliersPage::add() { launch(this, _edit(std::nullopt)); }
void SuppliersPage::edit(int index)
{
    // An index outside the current list is ignored. The supplier is passed on as a copy, since a
    // later reading replaces _suppliers.
    if (index >= 0 && index < _suppliers.size())
        launch(this, _edit(_suppliers.at(index)));
}
void SuppliersPage::remove(int index)
{
    // The lambda holds its own copy of the supplier, so a reading that replaces the list meanwhile
    // cannot change which one is deleted.
    if (index >= 0 && index < _suppliers.size())
        runPress(nullptr, this, [this, supplier = _suppliers.at(index)](WriteHandle write) { return _remove(write, supplier); }, _removePress(_suppliers.at(index)));
}
void SuppliersPage::test(int index)
{
    if (index >= 0 && index < _suppliers.size())
        runPress(nullptr, this, [this, supplier = _suppliers.at(index)](WriteHandle write) { return _test(write, supplier); }, _testPress(_suppliers.at(index)));
}
void SuppliersPage::synchronize(int index)
{
    if (index >= 0 && index < _suppliers.size())
        runPress(nullptr, this, [this, supplier = _suppliers.at(index)](WriteHandle write) { return _synchronize(write, supplier); },
                 _synchronizePress(_suppliers.at(index)));
}

// Each card's action is keyed by its supplier: a card drawn again while it
// runs (the list read again) comes busy.
PressOptions SuppliersPage::_removePress(const SupplierItem& supplier)
{
    // The key is built from the id, not the position: supplier 7 gives "supplier-delete-7"
    // wherever its card stands after a new reading. The step hands over the _load task itself, so
    // its end can be awaited.
    return {.unknown = AfterUnknown::reload([this] { return _load(true); }),
            .key = QStringLiteral("supplier-delete-") + QString::number(supplier.id)};
}

PressOptions SuppliersPage::_testPress(const SupplierItem& supplier) const
{
    return {.unknown = AfterUnknown::nothingToRead("a connection test records nothing: sent again it only tests again"),
            .key = QStringLiteral("supplier-test-") + QString::number(supplier.id)};
}

PressOptions SuppliersPage::_synchronizePress(const SupplierItem& supplier) const
{
    // The queue reads the supplier's catalogue: a second run in it reads the
    // same again, and the list shows nothing of the queue to read back.
    return {.unknown = AfterUnknown::nothingToRead("a synchronisation queued twice reads the same catalogue again"),
            .key = QStringLiteral("supplier-sync-") + QString::number(supplier.id)};
}
void SuppliersPage::searchCatalogue(int index)
{
    if (index >= 0 && index < _suppliers.size())
        launch(this, _search(_suppliers.at(index)));
}

// Serves both creation and change: std::nullopt opens the dialog for a new supplier. A cancelled
// dialog returns none and the list is not read again.
QCoro::Task<void> SuppliersPage::_edit(std::optional<SupplierItem> supplier)
{
    // The step is handed to the dialog and may be run when the page no longer exists, hence a
    // guarded pointer in place of a plain this.
    const QPointer<SuppliersPage> self(this);
    AfterUnknown::Step readAgain = [self] { return suppliersReadAgain(self); };
    const std::optional<SupplierItem> saved = co_await guarded(this, showSupplierDialog(this, _service, supplier, _connectors, std::move(readAgain)));
    if (saved)
        reload();
}

QCoro::Task<void> SuppliersPage::_remove(WriteHandle write, SupplierItem supplier)
{
    // The question is asked inside the press, so the press is still running while the dialog is
    // open. Answering no ends it before anything is sent.
    const bool yes = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Supprimer ") + supplier.name + QStringLiteral(" ?"),
                                                           QStringLiteral("La suppression sera refusée si ce fournisseur est encore lié à des produits."),
                                                           QStringLiteral("Supprimer"), QStringLiteral("Annuler")));
    if (!yes)
        co_return;
    const ProductsService service = _service;
    // A failure is the press's to tell: a refusal in the kit's words, a lost
    // answer with the list read again.
    co_await guarded(this, service.deleteSupplier(write, supplier.id));
    // Reached only after a successful deletion, since an exception leaves the coroutine at the
    // wait above.
    reload();
}

QCoro::Task<void> SuppliersPage::_test(WriteHandle write, SupplierItem supplier)
{
    const ProductsService service = _service;
    try {
        const bool ok = co_await guarded(this, service.testSupplier(write, supplier.id));
        // A false answer is a completed test that the supplier refused; a request that failed
        // arrives as an exception and is handled below.
        showSnackBar(this, ok ? QStringLiteral("Connexion fournisseur OK.") : QStringLiteral("Connexion refusée."));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // A lost answer is the kit's to tell; a refusal in its own words.
        if (isOutcomeUnknown(error))
            throw;
        showSnackBar(this, errorText(error));
    }
}

QCoro::Task<void> SuppliersPage::_synchronize(WriteHandle write, SupplierItem supplier)
{
    const ProductsService service = _service;
    try {
        co_await guarded(this, service.synchronizeSupplier(write, supplier.id));
        showSnackBar(this, QStringLiteral("Synchronisation ajoutée à la file."));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // An unknown outcome must leave this coroutine, because the step given in
        // _synchronizePress belongs to the press; other failures end here with a message.
        if (isOutcomeUnknown(error))
            throw;
        showSnackBar(this, errorText(error));
    }
}

QCoro::Task<void> SuppliersPage::_search(SupplierItem supplier)
{
    co_await guarded(this, showSupplierSearchDialog(this, _service, supplier));
    // The search dialog returns nothing about what was imported, so the list is read again however
    // it was closed.
    reload();
}

QWidget* SuppliersPage::_card(int index)
{
    // This reference is valid while the card is being built. The press lambdas below capture
    // supplier by value, which copies the item itself and lets them outlive the list it came from.
    const SupplierItem& supplier = _suppliers.at(index);
    auto* info = new QWidget;
    auto* row = new QHBoxLayout(info);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* avatar = new TiskrelIconLabel(QStringLiteral("local_shipping"), 22);
    avatar->setObjectName(QStringLiteral("supplier-avatar"));
    // The fixed side of 44 and the corner radius of 22 below together make a circle.
    avatar->setFixedSize(44, 44);
    avatar->setAttribute(Qt::WA_StyledBackground);
    // No connector is neutral whatever the credentials say; a connector with credentials is
    // primary, and one still lacking them is error.
    const QString tone = !supplier.connectorCode            ? QStringLiteral("neutral")
                         : supplier.credentialsConfigured ? QStringLiteral("primary")
                                                          : QStringLiteral("error");
    avatar->setProperty("tone", tone);
    TiskrelTheme::keepFresh(avatar, [avatar, tone] {
        const TiskrelColors& c = TiskrelTheme::colors(avatar);
        const QColor fill = tone == u"primary" ? c.primaryContainer : tone == u"error" ? c.errorContainer : c.surfaceContainerHigh;
        avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(fill.name()));
    });
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(supplier.name);
    name->setObjectName(QStringLiteral("supplier-card-name"));
    // Plain text shows a name such as "<b>A</b>" literally, where a label would otherwise detect
    // and render the markup.
    name->setTextFormat(Qt::PlainText);
    QFont font = name->font();
    font.setBold(true);
    font.setPixelSize(18);
    name->setFont(font);
    texts->addWidget(name);
    auto* status = new QLabel(statusLine(supplier));
    status->setObjectName(QStringLiteral("supplier-status"));
    status->setTextFormat(Qt::PlainText);
    TiskrelTheme::keepFresh(status, [status] {
        status->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(status).onSurfaceVariant.name()));
    });
    texts->addWidget(status);
    row->addLayout(texts, 1);

    auto* actions = new QWidget;
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    // Searching, testing and synchronising all go through a connector, so a supplier without one
    // gets just the edit and delete buttons.
    if (supplier.connectorCode) {
        auto* search = supplierButton(QStringLiteral("Rechercher"), QStringLiteral("search"), "supplier-search");
        connect(search, &QPushButton::clicked, this, [this, index] { searchCatalogue(index); });
        auto* check = supplierButton(QStringLiteral("Tester"), QStringLiteral("network_check"), "supplier-test");
        onPressRun(check, this, [this, supplier](WriteHandle write) { return _test(write, supplier); }, _testPress(supplier));
        auto* sync = supplierButton(QStringLiteral("Synchroniser"), QStringLiteral("sync"), "supplier-sync");
        onPressRun(sync, this, [this, supplier](WriteHandle write) { return _synchronize(write, supplier); }, _synchronizePress(supplier));
        // Synchronising needs credentials and an active supplier. An inactive one with credentials
        // can still be tested and searched.
        setPressEnabled(sync, supplier.credentialsConfigured && supplier.active);
        buttons->addWidget(search);
        buttons->addWidget(check);
        buttons->addWidget(sync);
    }
    auto* editButton = supplierButton(QStringLiteral("Modifier"), QStringLiteral("edit"), "supplier-edit", true);
    connect(editButton, &QPushButton::clicked, this, [this, index] { edit(index); });
    buttons->addWidget(editButton);
    auto* removeButton = new QToolButton;
    removeButton->setObjectName(QStringLiteral("supplier-delete"));
    removeButton->setToolTip(QStringLiteral("Supprimer"));
    removeButton->setIcon(materialIcon(QStringLiteral("delete_outline"), 20, TiskrelTheme::colors().error));
    onPressRun(removeButton, this, [this, supplier](WriteHandle write) { return _remove(write, supplier); }, _removePress(supplier));
    buttons->addWidget(removeButton);
    return new SupplierCard(info, actions);
}

// Rebuilds the content from the fields, in a fixed precedence: loading hides an error, and an
// error hides the cards of an earlier reading even though they are still held.
void SuppliersPage::_redraw()
{
    QWidget* shown = nullptr;
    if (_loading) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("suppliers-loading"));
        // An empty range makes the bar show continuous activity, as no progress figure is known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(240);
        shown = new QWidget;
        auto* box = new QVBoxLayout(shown);
        box->addWidget(bar, 0, Qt::AlignCenter);
    } else if (_error) {
        auto* error = new ErrorView(*_error, [this] { reload(); });
        error->setObjectName(QStringLiteral("suppliers-error"));
        error->retryButton()->setObjectName(QStringLiteral("suppliers-retry"));
        shown = error;
    } else if (_suppliers.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("Aucun fournisseur configuré pour cette société."));
        empty->setObjectName(QStringLiteral("suppliers-empty"));
        empty->setAlignment(Qt::AlignCenter);
        shown = empty;
    } else {
        shown = new QWidget;
        auto* list = new QVBoxLayout(shown);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(12);
        for (int i = 0; i < _suppliers.size(); ++i)
            list->addWidget(_card(i));
    }
    // The old content may hold the very button whose click led here, such as the retry button, so
    // it is deleted later and not at once. Hiding it keeps it off the screen until then.
    if (_shown) {
        _column->removeWidget(_shown);
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = shown;
    // With the old content removed, the stretch has moved up to position 1; inserting there pushes
    // it back to the end and puts the content right under the add button.
    _column->insertWidget(1, shown);
}
