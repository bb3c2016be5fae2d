/*
 * Builds the main shell widget: a column of top bar, phone action area, body and dock area, whose
 * body shows the launcher, one family or the active space. Each space carries its own content,
 * history and host slots, while the shell holds which space is active, which view is up and which
 * family is current. Actions change that state and then call _changed(), which redraws the widgets
 * from it and emits stateChanged. Before a page is dropped, its space is asked through mayLeave; a
 * refusal ends the action, and the closure passed along repeats it later. Rights, company features
 * and dock arrangement load once after the first paint, and answers that differ from what is held
 * lead to another redraw. Dock and phone widgets come from process-wide factories, which have to
 * be set before a shell is built for that shell to start with them.
 */
#include "focus/focus_home_page.h"

#include "core/ui/after_first_paint.h"
#include "core/ui/company_switch.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "focus/account_page.h"
#include "core/session/company_features_service.h"
#include "focus/focus_company_picker.h"
#include "focus/focus_family_view.h"
#include "focus/focus_launcher.h"
#include "focus/focus_search_field.h"
#include "focus/focus_task_hub.h"
#include "focus/focus_task_view.h"
#include "focus/focus_top_bar.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// A function-local static is built on first call, so a factory can be registered from another
// static initializer whatever the order in which translation units are initialised.
FocusHomePage::DockFactory& dockFactory()
{
    static FocusHomePage::DockFactory factory;
    return factory;
}

FocusHomePage::PhoneActionsFactory& phoneActionsFactory()
{
    static FocusHomePage::PhoneActionsFactory factory;
    return factory;
}

FocusHomePage::PhoneBarActionsFactory& phoneBarFactory()
{
    static FocusHomePage::PhoneBarActionsFactory factory;
    return factory;
}

// What the spaces dialog closes with: a space, or the wish for a new one.
struct SpacesChoice {
    // Weak, because a space can be closed while the dialog is open; it then reads as null and
    // _showSpaces does nothing with the choice.
    QPointer<FocusSpace> space;
    bool newSpace = false;
};

// ------------------------------------------------------------ create dialog

// One tile of the create grid; as high as its width allows at a ratio of 1.3.
class CreateTile : public QAbstractButton {
public:
    CreateTile(const FocusCreate& create, QWidget* parent) : QAbstractButton(parent)
    {
        const FocusPalette& p = FocusPalette::standard();
        setObjectName(QStringLiteral("focus-create-") + create.id);
        setText(create.label);
        setAccessibleName(create.label);
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The layout asks heightForWidth() only of an item whose size policy carries this flag, so
        // the flag and the two overrides below go together.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(8);
        column->addStretch(1);
        auto* icon = new TiskrelIconLabel(create.icon, 28, {}, this);
        icon->setFixedColor(p.ink);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* label = new QLabel(create.label, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        // The label covers part of the button; without this a press on the text would go to the
        // label first instead of straight to the tile.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 500);
        font.setPixelSize(13);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(p.ink.name()));
        column->addWidget(label);
        column->addStretch(1);
    }

    bool hasHeightForWidth() const override { return true; }
    // At the hinted width of 150 this gives int(115.38) = 115, the height in sizeHint(), so the
    // hint and the ratio agree; change them together.
    int heightForWidth(int width) const override { return int(width / 1.3); }
    QSize sizeHint() const override { return {150, 115}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const FocusPalette& p = FocusPalette::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), underMouse() || isDown() ? p.hover : p.canvas);
    }
};

// Builds the dialog content for _chooseCreate. A click closes the route with the chosen create,
// and that value is what the waiting coroutine receives.
QWidget* createDialog(FocusRoute* route, const QList<FocusCreate>& creates)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("focus-create-grid"));
    const QString line = FocusPalette::standard().line.name();
    // The frame is filled with the line colour, and the margins and spacing of 1 below let it show
    // through between the tiles, which draws the grid lines without any border on the tiles
    // themselves.
    frame->setStyleSheet(QStringLiteral("QFrame#focus-create-grid { background-color: %1; border: 1px solid %1; border-radius: 12px; }").arg(line));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(1);
    QPointer<FocusRoute> guard(route);
    for (int i = 0; i < creates.size(); ++i) {
        auto* tile = new CreateTile(creates[i], frame);
        // The click comes after this function has returned, when the caller's list may be gone, so
        // the handler takes its own copy.
        const FocusCreate create = creates[i];
        QObject::connect(tile, &QAbstractButton::clicked, tile, [guard, create] {
            if (guard)
                guard->closeWith(create);
        });
        // Tiles fill rows of three from the left: index 4 lands in row 1, column 1.
        grid->addWidget(tile, i / 3, i % 3);
    }
    // The stretch is set on three columns even when there are fewer tiles, so one or two tiles
    // keep a column's share instead of spreading over the whole width.
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    return new FocusDialog(QStringLiteral("Que veux-tu créer ?"), frame);
}

// ------------------------------------------------------------ spaces dialog

// The rows of the spaces dialog, drawn again after every close made in it.
class SpacesList : public QWidget {
public:
    SpacesList(FocusHomePage* shell, int activeId, FocusRoute* route)
        : _shell(shell), _activeId(activeId), _route(route)
    {
        _layout = new QVBoxLayout(this);
        _layout->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }

    // Replaces the whole column instead of editing rows, since closing one space can change the
    // others too: their close buttons may disappear, or a fresh empty space may take the place of
    // the last one.
    void rebuild()
    {
        if (_rows) {
            // Deletion is deferred because this can run inside the click of a close button that
            // lives in these rows. Hiding them at once keeps the old column from showing beside
            // the new one until the event loop deletes it.
            _rows->hide();
            _rows->deleteLater();
        }
        _rows = nullptr;
        if (!_shell)
            return;
        const QList<FocusSpace*>& spaces = _shell->spaces();
        // A lone empty space gets no close button, since _closeSpace would only replace it with
        // another empty one. A lone space with content can be closed and leaves an empty space
        // behind.
        const bool closable = spaces.size() >= 2 || (spaces.size() == 1 && spaces.first()->hasContent());
        const FocusPalette& p = FocusPalette::standard();
        QList<QWidget*> rows;
        for (FocusSpace* space : spaces) {
            const std::optional<FocusContent>& content = space->content();
            const QString title = content ? content->title : QStringLiteral("Nouvel espace");
            const QString icon = content ? content->icon : QStringLiteral("add_box");
            QToolButton* close = nullptr;
            if (closable) {
                close = new QToolButton;
                close->setObjectName(QStringLiteral("focus-space-close-%1").arg(space->id()));
                close->setToolTip(plain_text::toolTip(QStringLiteral("Fermer ") + title));
                close->setAccessibleName(plain_text::toolTipText(close->toolTip()));
                close->setAutoRaise(true);
                close->setCursor(Qt::PointingHandCursor);
                close->setIcon(materialIcon(QStringLiteral("close"), 18, p.muted));
                close->setIconSize(QSize(18, 18));
                TiskrelTheme::setVariant(close, QStringLiteral("icon"));
            }
            auto* row = new FocusRow(icon, title, QString(), space->id() == _activeId, close);
            row->setObjectName(QStringLiteral("focus-space-row-%1").arg(space->id()));
            QPointer<FocusSpace> target(space);
            QPointer<FocusRoute> route(_route);
            QObject::connect(row, &QAbstractButton::clicked, row, [route, target] {
                if (route && target)
                    route->closeWith(SpacesChoice{target, false});
            });
            if (close) {
                // Rebuilds whether or not the space was closed: if its page refused, the same rows
                // simply come back. The connection is bound to the row, which stays alive until
                // the deferred deletion, so the handler can finish after rebuild() has replaced
                // it.
                QObject::connect(close, &QToolButton::clicked, row, [this, target] {
                    if (_shell && target)
                        _shell->_closeSpace(target);
                    rebuild();
                });
            }
            rows << row;
        }
        _rows = focusDividedColumn(rows, this);
        _layout->addWidget(_rows);
        updateGeometry();
        if (QWidget* dialog = parentWidget())
            dialog->updateGeometry();
        // Queued because the first rebuild() runs in the constructor, before the dialog around
        // this list exists; the relayout has to wait until it has been handed to the route. With
        // the route as context object, the call is dropped if the route is destroyed first.
        if (_route)
            QMetaObject::invokeMethod(_route, [route = _route] {
                if (route)
                    route->relayout();
            }, Qt::QueuedConnection);
    }

private:
    QPointer<FocusHomePage> _shell;
    int _activeId;
    QPointer<FocusRoute> _route;
    QVBoxLayout* _layout;
    QWidget* _rows = nullptr;
};

// Puts the list and the button for a new space in one dialog. Both close the route with a
// SpacesChoice, which _showSpaces then carries out, so switching happens after the dialog has
// closed, while closing a space happens inside it.
QWidget* spacesDialog(FocusRoute* route, FocusHomePage* shell, int activeId)
{
    auto* list = new SpacesList(shell, activeId, route);
    auto* add = new QPushButton(QStringLiteral("Nouvel espace"));
    add->setObjectName(QStringLiteral("focus-new-space"));
    TiskrelTheme::setVariant(add, QStringLiteral("filled"));
    add->setCursor(Qt::PointingHandCursor);
    add->setIcon(materialIcon(QStringLiteral("add"), 18, FocusPalette::standard().onAccent));
    QPointer<FocusRoute> guard(route);
    QObject::connect(add, &QPushButton::clicked, add, [guard] {
        if (guard)
            guard->closeWith(SpacesChoice{nullptr, true});
    });
    return new FocusDialog(QStringLiteral("Espaces"), list, {add});
}

bool startsWithAny(const QString& id, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes)
        if (id.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- factories

void FocusHomePage::setDockFactory(DockFactory factory)
{
    // Only stores the factory; a shell already built keeps its present dock until _rebuildDock
    // runs again.
    dockFactory() = std::move(factory);
}

void FocusHomePage::setPhoneActionsFactory(PhoneActionsFactory factory)
{
    phoneActionsFactory() = std::move(factory);
}

void FocusHomePage::setPhoneBarActionsFactory(PhoneBarActionsFactory factory)
{
    phoneBarFactory() = std::move(factory);
}

// The reference is to the static itself, so it also reflects a factory set later. Until one is set
// it is a default-constructed value.
const FocusHomePage::PhoneBarActionsFactory& FocusHomePage::phoneBarActionsFactory()
{
    return phoneBarFactory();
}

// ---------------------------------------------------------------- life

namespace {

// Estimates the width the page will get, so that the constructor can choose between compact and
// wide before any layout has run. With no parent, or no ancestor shown or sized, the page's own
// width is the fallback.
int widthAbout(const QWidget* page, const QWidget* parent)
{
    // A child's own width is still Qt's default until its layout gives it
    // one, which would build the phone dock only to replace it. The shell
    // may be built before its window shows: the nearest ancestor shown or
    // given a size tells the width to come.
    for (const QWidget* above = parent; above; above = above->parentWidget())
        if (above->isVisible() || above->testAttribute(Qt::WA_Resized))
            return above->width();
    return page->width();
}

} // namespace

// Builds the shell around one empty space with id 1. With start false nothing is requested from
// the backends until open() is called. The order of the body matters: the first space and _compact
// come before the dock factories run, and every area exists before the first _redraw.
FocusHomePage::FocusHomePage(QList<CompanyChoice> companies, CompanyChoice company, SelectCompany onSelectCompany,
                             QWidget* parent, bool start)
    : QWidget(parent), _companies(std::move(companies)), _company(std::move(company)),
      _onSelectCompany(std::move(onSelectCompany))
{
    setObjectName(QStringLiteral("focus-home-page"));
    // Runs now and again at each theme change. The opaque attribute is recomputed with it, because
    // a translucent canvas needs what lies under it to be painted first.
    const auto applyTheme = [this] {
        FocusPalette::theme(TiskrelTheme::colors()).applyTo(this);
        // The page fills itself with its canvas: declared opaque, the window
        // under it is not filled first, which spares one whole-window fill
        // at every full paint (the first frame's included).
        setAttribute(Qt::WA_OpaquePaintEvent, FocusPalette::of(this).canvas.alpha() == 255);
    };
    applyTheme();
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, applyTheme);

    _spaces.append(new FocusSpace(1, this));
    _compact = widthAbout(this, parent) < kCompactBelow;
    // The window's close and a page's own company choice ask through the shell.
    TiskrelLeaveGuard::setLeaveAllQuestion(this, [this](std::function<void()> retry) { return _mayLeaveAll(std::move(retry)); });
    // An unknown slug, or that of the present company, is ignored. Otherwise the request takes the
    // same path as the picker, with the confirmation and the questions to the pages.
    tiskrelOfferCompanySwitch(this, [this](QString slug) {
        for (const CompanyChoice& company : std::as_const(_companies))
            if (company.slug == slug && slug != _company.slug) {
                launch(this, _switchToCompany(company));
                return;
            }
    });

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    _topBar = new FocusTopBar(this);
    _column->addWidget(_topBar);

    _phoneActionArea = new QWidget(this);
    _phoneActionArea->setObjectName(QStringLiteral("focus-phone-action-area"));
    auto* phoneLayout = new QVBoxLayout(_phoneActionArea);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_phoneActionArea);

    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("focus-body"));
    _spacesLayer = new QStackedWidget(_body);
    _spacesLayer->setObjectName(QStringLiteral("focus-spaces-layer"));
    _homeView = new FocusLauncherView(this, _body);
    _categoryView = new FocusFamilyView(this, _body);
    _body->addWidget(_spacesLayer);
    _body->addWidget(_homeView);
    _body->addWidget(_categoryView);
    // Only the body has a stretch factor, so it takes the height that the bars and the dock leave
    // over.
    _column->addWidget(_body, 1);

    _dockArea = new QWidget(this);
    _dockArea->setObjectName(QStringLiteral("focus-dock-area"));
    auto* dockLayout = new QVBoxLayout(_dockArea);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_dockArea);

    _tasks = new FocusTaskFlows(this);
    connect(_tasks, &FocusTaskFlows::taskOpenRequested, this, &FocusHomePage::_showTask);
    connect(_tasks, &FocusTaskFlows::homeRequested, this, &FocusHomePage::_goHome);
    // A change in the task list touches the launcher view and the listeners, so this skips the
    // full _redraw, which would also go through the spaces and the top bar.
    connect(_tasks->hub(), &FocusTaskHub::changed, this, [this] {
        _homeView->refresh();
        emit stateChanged();
    });

    // The dock comes first, because _redraw decides from _dock and _phoneActions whether their
    // areas are visible.
    _rebuildDock();
    _redraw();
    if (start)
        _start();
}

// Gives the shell its companies and starts the loads for a shell built with start false. Spaces
// already open are left as they are, and since _start works once, a second call only replaces the
// companies and redraws.
void FocusHomePage::open(QList<CompanyChoice> companies, CompanyChoice company)
{
    _companies = std::move(companies);
    _company = std::move(company);
    _redraw();
    _start();
}

// Stopped here because child objects are deleted in the base class destructor, when the members of
// this class are already gone.
FocusHomePage::~FocusHomePage()
{
    if (_tasks)
        _tasks->stop();
}

void FocusHomePage::_start()
{
    // The flag is set in the same step as it is read, so the constructor and any number of open()
    // calls lead to one round of loads.
    if (std::exchange(_firstLoadsAsked, true))
        return;
    // The first frame shows the shell as built: what it asks the backends
    // for (tasks, rights, dock arrangement) goes out once that frame is
    // drawn, since none of the answers could be in it and the requests'
    // set-up (their clients, threads and connections) would hold it up.
    afterFirstPaint(this, [this] { _startLoads(); }, kFirstLoadsAtTheLatest.value());
}

// The three loads run side by side, so a slow or failed one does not hold back the others.
void FocusHomePage::_startLoads()
{
    _tasks->start();
    launch(this, _loadAccess());
    launch(this, _loadDock());
}

// Created on first use and then kept, so later callers work with the same instance.
DockPreferenceService& FocusHomePage::dockService()
{
    if (!_dockService)
        _dockService = std::make_unique<DockPreferenceService>();
    return *_dockService;
}

// Loads the rights, then the company's features, in that order. A failed rights load does not stop
// the second request, and each answer redraws on its own, so families can appear or vanish in two
// steps.
QCoro::Task<void> FocusHomePage::_loadAccess()
{
    if (!_accessService)
        _accessService = std::make_unique<AccessService>();
    // The copy lives in the coroutine frame, so the pending load does not depend on the member of
    // a shell that may be destroyed meanwhile.
    const AccessService service = *_accessService;
    try {
        UserAccess rights = co_await guarded(this, service.load());
        _rights = std::move(rights);
        _changed();
    } catch (const Cancelled&) {
        // Cancellation has to leave the coroutine: swallowed by the handler below, it would let
        // the code carry on and touch the members of a shell that may be gone.
        throw;
    } catch (...) {
        // The empty rights stay: everything is offered, the backends decide.
    }
    const CompanyFeaturesService features;
    const CompanyFeatures found = co_await guarded(this, features.features());
    // Redraws only when one of the two flags really differs from what is shown.
    if (found.horeca != _horeca || found.productOrder != _productOrder) {
        _horeca = found.horeca;
        _productOrder = found.productOrder;
        _changed();
    }
}

// The result goes through setDockPreferences, so an arrangement equal to the present one causes no
// redraw.
QCoro::Task<void> FocusHomePage::_loadDock()
{
    const DockPreferenceService service = dockService();
    try {
        DockPreferences preferences = co_await guarded(this, service.load());
        setDockPreferences(std::move(preferences));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The dock keeps its arrangement.
    }
}

// ---------------------------------------------------------------- drawing

void FocusHomePage::_changed()
{
    // Call this after all parts of the state have been set: the redraw reads them together, and
    // stateChanged reaches its listeners before this returns if they are connected directly.
    _redraw();
}

// Brings the widgets in line with the state and can be run any number of times. The spaces layer
// is synced first, so that the active space's box is already current when the body turns to it.
void FocusHomePage::_redraw()
{
    _syncSpacesLayer();
    _watchActiveSlots();
    switch (_view) {
    case View::home:
        _body->setCurrentWidget(_homeView);
        break;
    case View::category:
        // Refreshed before it becomes current, so the family shown earlier does not appear for a
        // moment.
        _categoryView->refresh();
        _body->setCurrentWidget(_categoryView);
        break;
    case View::space:
        _body->setCurrentWidget(_spacesLayer);
        break;
    }
    _homeView->refresh();
    _topBar->refresh();
    // Phone actions need all three: a narrow shell, the space view and a widget made by the
    // factory. A narrow shell on the launcher view therefore hides the area.
    _phoneActionArea->setVisible(_compact && _view == View::space && _phoneActions);
    _dockArea->setVisible(!showsLauncherContent() && _dock);
    emit stateChanged();
}

// Works in three passes: drop the boxes of closed spaces, create or move boxes so that box i
// belongs to space i, then make the active one current. It goes through all the spaces on each
// redraw, so steps already done must stay without effect.
void FocusHomePage::_syncSpacesLayer()
{
    // One box per space, keyed by its id; the box of a space with a content holds its page.
    QHash<int, QWidget*> boxes;
    // Runs backwards because removing a box shifts the indexes of those after it.
    for (int i = _spacesLayer->count() - 1; i >= 0; --i) {
        QWidget* box = _spacesLayer->widget(i);
        const int id = box->property("focusSpaceId").toInt();
        bool alive = false;
        for (FocusSpace* space : std::as_const(_spaces))
            alive = alive || space->id() == id;
        if (!alive) {
            _spacesLayer->removeWidget(box);
            box->hide();
            box->deleteLater();
        } else {
            boxes.insert(id, box);
        }
    }
    for (int i = 0; i < _spaces.size(); ++i) {
        FocusSpace* space = _spaces[i];
        QWidget* box = boxes.value(space->id());
        if (!box) {
            box = new QWidget(_spacesLayer);
            box->setObjectName(QStringLiteral("focus-space-%1").arg(space->id()));
            box->setProperty("focusSpaceId", space->id());
            auto* layout = new QVBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        // A new box has index -1 and is inserted here. After space 2 of 1, 2, 3 is closed, box 3
        // has already slid from index 2 to 1, which is its place, so it is not moved.
        if (_spacesLayer->indexOf(box) != i) {
            _spacesLayer->removeWidget(box);
            _spacesLayer->insertWidget(i, box);
        }
        // A null page leaves the box empty. The index test keeps a page that is already in the box
        // from being added again at every redraw.
        if (QWidget* page = space->page(box); page && box->layout()->indexOf(page) < 0)
            box->layout()->addWidget(page);
    }
    // Boxes created in the loop above are not in the hash, so the lookup falls back on the
    // position, which is valid because box i now belongs to space i.
    if (FocusSpace* active = _active())
        if (QWidget* box = boxes.value(active->id(), _spacesLayer->widget(int(_spaces.indexOf(active)))))
            _spacesLayer->setCurrentWidget(box);
}

// Moves the slot connections to the active space, so that slot changes in background spaces do not
// reach the top bar or the dock. It does nothing while the same space stays active.
void FocusHomePage::_watchActiveSlots()
{
    FocusSpace* active = _active();
    if (_watchedSpace == active)
        return;
    // Disconnecting a connection whose sender has already been destroyed merely returns false, so
    // a closed space needs no special case.
    for (const QMetaObject::Connection& connection : std::as_const(_slotConnections))
        disconnect(connection);
    _slotConnections.clear();
    _watchedSpace = active;
    if (active) {
        TiskrelHostSlots* hostSlots = active->hostSlots();
        _slotConnections << connect(hostSlots, &TiskrelHostSlots::headerChanged, this, [this] {
            _topBar->refresh();
            emit activeSlotsChanged();
        });
        _slotConnections << connect(hostSlots, &TiskrelHostSlots::sectionsChanged, this, &FocusHomePage::activeSlotsChanged);
        _slotConnections << connect(hostSlots, &TiskrelHostSlots::rootSectionsChanged, this, &FocusHomePage::activeSlotsChanged);
        _slotConnections << connect(hostSlots, &TiskrelHostSlots::backHandlerChanged, this, &FocusHomePage::activeSlotsChanged);
    }
    // The new space may have other headers and sections than the last one, although none of its
    // own signals has fired, so listeners are told here.
    emit activeSlotsChanged();
}

// Replaces the dock and phone widgets for the present value of _compact. The old ones are hidden
// at once because their deletion waits for the event loop, and a visible one would share the
// layout with its successor.
void FocusHomePage::_rebuildDock()
{
    if (_dock) {
        _dock->hide();
        _dock->deleteLater();
    }
    if (_phoneActions) {
        _phoneActions->hide();
        _phoneActions->deleteLater();
    }
    // The factory may return null; the dock area then stays hidden, as _redraw tests _dock.
    if (const DockFactory& factory = dockFactory())
        if ((_dock = factory(this, _compact, _dockArea)))
            _dockArea->layout()->addWidget(_dock);
    // The phone actions are built for a compact shell only; the dock is built for both and is told
    // which.
    if (const PhoneActionsFactory& factory = phoneActionsFactory(); factory && _compact)
        if ((_phoneActions = factory(this, _phoneActionArea)))
            _phoneActionArea->layout()->addWidget(_phoneActions);
}

// True only while a space is on screen with launcher content; _redraw hides the dock in that case.
bool FocusHomePage::showsLauncherContent() const
{
    const FocusSpace* space = _active();
    return _view == View::space && space && space->content() && space->content()->launcher;
}

// Acts only when the width crosses kCompactBelow; a width equal to it counts as wide. _compact is
// set before the rebuild because the factories depend on it, and compactChanged comes last, when
// listeners find the new widgets in place.
void FocusHomePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = width() < kCompactBelow;
    if (compact == _compact)
        return;
    _compact = compact;
    _rebuildDock();
    _redraw();
    emit compactChanged(compact);
}

void FocusHomePage::paintEvent(QPaintEvent*)
{
    // The page background: the palette's canvas under every view.
    QPainter painter(this);
    // The whole rectangle has to be filled: with WA_OpaquePaintEvent set, Qt clears nothing
    // beforehand and an unpainted part would show leftovers.
    painter.fillRect(rect(), FocusPalette::of(this).canvas);
}

// When the shell takes the key, the event stays accepted and goes no further. Otherwise the base
// class ignores it and a parent can handle it.
void FocusHomePage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Back && _interceptsBack()) {
        launch(this, _back());
        return;
    }
    QWidget::keyPressEvent(event);
}

// The back button on the side of a mouse follows the same rule as the back key.
void FocusHomePage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton && _interceptsBack()) {
        launch(this, _back());
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------- families

QList<FocusFamily> FocusHomePage::_allowedFamilies() const
{
    return focusAllowedFamilies(focusFamilies(), _rights, _horeca, _productOrder);
}

// Two filters in a row: first what the rights and company features allow, then what the user has
// left visible in the dock. Hiding a family cannot bring back one that is not allowed.
QList<FocusFamily> FocusHomePage::_families() const
{
    return _dockPreferences.visibleFamilies(_allowedFamilies());
}

// A create disappears together with its module: hiding the module's entry in this family hides the
// create too.
QList<FocusCreate> FocusHomePage::_createsOf(const FocusFamily& family) const
{
    QList<FocusCreate> creates;
    for (const FocusCreate& create : family.creates)
        if (!_dockPreferences.isEntryHidden(family.id, create.module))
            creates.append(create);
    return creates;
}

// The order is that of the dock preferences, not that of the family's own list. Ids that match no
// module are skipped.
QList<FocusModule> FocusHomePage::_entriesOf(const FocusFamily& family) const
{
    QList<FocusModule> modules;
    for (const QString& id : _dockPreferences.visibleEntries(family))
        for (const FocusModule& module : family.modules)
            if (module.id == id)
                modules.append(module);
    return modules;
}

// Picks the module that opens when a whole family is chosen, or null when none qualifies.
// Launchers, unavailable modules, statistics and settings do not qualify. The pointer leads into
// family.modules, so it is valid only as long as that family is.
const FocusModule* FocusHomePage::_mainModule(const FocusFamily& family, const QStringList& entries) const
{
    QList<const FocusModule*> candidates;
    for (const QString& id : entries)
        for (const FocusModule& module : family.modules)
            if (module.id == id && module.available && !module.launcher
                && !startsWithAny(module.id, {"stats_", "param_"}) && module.id != QLatin1String("caisse_parametres"))
                candidates.append(&module);
    static const QHash<QString, QString> preferred = {
        {QStringLiteral("communication"), QStringLiteral("communication_reception")},
        {QStringLiteral("devis"), QStringLiteral("devis")},
        {QStringLiteral("facturation"), QStringLiteral("factures")},
    };
    // The preferred module counts only if it passed the filter. With "factures" hidden,
    // "facturation" falls back on its first remaining candidate in dock order.
    if (const auto found = preferred.constFind(family.id); found != preferred.constEnd())
        for (const FocusModule* module : candidates)
            if (module->id == *found)
                return module;
    return candidates.isEmpty() ? nullptr : candidates.first();
}

// ---------------------------------------------------------------- opening

QCoro::Task<void> FocusHomePage::_openModule(FocusModule module)
{
    // Tries the cheapest way first: the task list, a tab switch within the page shown, revealing
    // the same module, and only then a new page. The module is taken by value because the
    // coroutine can outlive the caller's list.
    if (!module.available)
        co_return;
    if (module.id == QLatin1String("mes_rappels")) {
        co_await guarded(this, _tasks->loadTasks());
        const FocusTaskHub* hub = _tasks->hub();
        // The error is shown only when there is nothing else to show: tasks already held win over
        // a failed reload, and an empty list without an error still opens.
        if ((hub->tasks() && !hub->tasks()->isEmpty()) || !hub->error())
            _showTasks();
        else
            showSnackBar(this, *hub->error());
        co_return;
    }
    if (_switchTab(module))
        co_return;
    const FocusSpace* space = _active();
    // A task's content can carry a module id as well, so a reminder must not be taken for the
    // module's own page.
    if (space->content() && space->content()->moduleId == module.id && !space->content()->reminderId) {
        _showCurrent([](const FocusContent&) { return true; });
        co_return;
    }
    FocusContent content;
    content.title = module.label;
    content.icon = module.icon;
    content.builder = module.builder;
    content.moduleId = module.id;
    content.launcher = module.launcher;
    _show(std::move(content));
}

// Moves between modules that are tabs of one page without building that page again. True means
// that the request is dealt with, which includes a refusal by a page; false tells _openModule to
// open the module the usual way.
bool FocusHomePage::_switchTab(const FocusModule& module)
{
    FocusSpace* space = _active();
    if (!space->content() || !module.tabGroup)
        return false;
    const FocusContent current = *space->content();
    const FocusModule* shown = current.reminderId ? nullptr : focusModuleById(current.moduleId);
    const TiskrelValueSlot<TiskrelSectionsSlot>::Value root = space->hostSlots()->rootSections.value();
    // Needs a shown module of the same tab group and a page that has published its root sections;
    // without them there is nothing to select a tab on.
    if (!shown || shown->tabGroup != module.tabGroup || !root)
        return false;
    // The first page stays; the pages above it go. When one of them refuses,
    // the opening ends there and everything stays as it is, until its user
    // chooses to leave it: then the switch is made again.
    QPointer<FocusHomePage> self(this);
    // The 1 spares the first page the question, as it stays; _mayLeave passes 0 because there the
    // whole stack goes.
    if (!space->mayLeave(1, [self, module] {
            if (self)
                self->_switchTab(module);
        }))
        return true;
    if (TiskrelPageStack* navigator = space->navigator())
        while (navigator->canPop())
            navigator->pop();
    if (root->onSelected)
        root->onSelected(module.tabIndex.value_or(0));
    if (_view != View::space)
        _remember();
    FocusContent content;
    content.title = module.label;
    content.icon = module.icon;
    // The page on screen is still the one this builder made, so the builder is carried over while
    // title, icon and module id follow the new tab.
    content.builder = current.builder;
    content.moduleId = module.id;
    space->replaceContent(std::move(content));
    _view = View::space;
    _syncFamily(space);
    _searchOpen = false;
    _changed();
    return true;
}

// A family with one visible module opens it directly, and one with a main module opens that. A
// family with neither shows the category view, as does one whose only entry is the create entry,
// since that entry names no module.
void FocusHomePage::_openFamily(const FocusFamily& family)
{
    const QStringList entries = _dockPreferences.visibleEntries(family);
    if (entries.size() == 1 && entries.first() != DockPreferences::kCreateEntry) {
        for (const FocusModule& module : family.modules) {
            if (module.id == entries.first()) {
                launch(this, _openModule(module));
                return;
            }
        }
    }
    const FocusModule* main = _mainModule(family, entries);
    // Reminders do not become the content of a space, so the category view is set first and the
    // task list is opened on top of that state.
    if (!main || main->id == QLatin1String("mes_rappels")) {
        _remember();
        _view = View::category;
        _currentFamily = family.id;
        _searchOpen = false;
        _changed();
        if (!main)
            return;
    }
    launch(this, _openModule(*main));
}

// The content has no module id, so the current family stays as it is and _openModule will not
// mistake this page for a module. Returns false when the page shown refused to be left.
bool FocusHomePage::_openPage(const QString& title, const QString& icon, FocusPageBuilder builder)
{
    FocusContent content;
    content.title = title;
    content.icon = icon;
    content.builder = std::move(builder);
    return _show(std::move(content));
}

// A single create starts at once, except in "ventes", where the dialog is shown even for one.
QCoro::Task<void> FocusHomePage::_startCreate(FocusFamily family)
{
    QList<FocusCreate> creates = _createsOf(family);
    const bool direct = creates.size() == 1 && family.id != QLatin1String("ventes");
    co_await _chooseCreate(std::move(creates), direct);
}

// Without a choice, because the dialog was dismissed or the direct list was empty, nothing
// changes. The builder holds its own copy of the list.
QCoro::Task<void> FocusHomePage::_chooseCreate(QList<FocusCreate> creates, bool direct)
{
    std::optional<FocusCreate> chosen;
    if (direct) {
        if (!creates.isEmpty())
            chosen = creates.first();
    } else {
        FocusRoute::Builder builder = [creates](FocusRoute* route) { return createDialog(route, creates); };
        chosen = co_await guarded(this, showFocusDialog<FocusCreate>(this, std::move(builder)));
    }
    if (!chosen)
        co_return;
    const FocusModule* module = FocusModuleTable::_findModule(chosen->module);
    FocusContent content;
    // The module's own label and icon win, so the space is named like the module; the create's are
    // used when no module matches.
    content.title = module ? module->label : chosen->label;
    content.icon = module ? module->icon : chosen->icon;
    content.builder = chosen->builder;
    content.moduleId = chosen->module;
    _show(std::move(content));
}

// ---------------------------------------------------------------- spaces

FocusSpace* FocusHomePage::_active() const
{
    // An id that matches nothing falls back on the first space. The constructor and _closeSpace
    // keep at least one space in the list, which is why many callers use the result without a null
    // test.
    for (FocusSpace* space : _spaces)
        if (space->id() == _activeSpaceId)
            return space;
    return _spaces.isEmpty() ? nullptr : _spaces.first();
}

// An empty space has nothing to lose and agrees at once. Otherwise the space decides, and keeps
// retry for the case where its user later chooses to leave.
bool FocusHomePage::_mayLeave(const FocusSpace* space, std::function<void()> retry) const
{
    return !space || !space->hasContent() || space->mayLeave(0, std::move(retry));
}

// Asks the spaces one by one and stops at the first refusal, so there is one question at a time.
// With spaces 1, 2, 3 and 2 active, the order is 2, 1, 3. Nothing is closed here; the caller acts
// only on true.
bool FocusHomePage::_mayLeaveAll(std::function<void()> retry)
{
    // The active space first: its pages are the ones on screen.
    QList<FocusSpace*> order = _spaces;
    if (FocusSpace* active = _active(); active && order.removeOne(active))
        order.prepend(active);
    for (FocusSpace* space : std::as_const(order)) {
        // Each space gets a copy of retry, since a later one may still need it.
        if (_mayLeave(space, retry))
            continue;
        // The space that refused is brought on screen, so that its user sees the page the question
        // is about.
        if (space != _active())
            _switchTo(space);
        else if (_view != View::space) {
            _view = View::space;
            _syncFamily(space);
            _changed();
        }
        return false;
    }
    return true;
}

// The common way to put new content in the active space. Returns false, with the state untouched,
// when the present page refuses; the closure holds its own copy of the content and shows it once
// leaving is agreed.
bool FocusHomePage::_show(FocusContent content)
{
    FocusSpace* space = _active();
    QPointer<FocusHomePage> self(this);
    if (!_mayLeave(space, [self, content] {
            if (self)
                self->_show(content);
        }))
        return false;
    space->setLastUsed(++_useCounter);
    // Has to come before _view changes, or the snapshot would hold the new view. Within the space
    // view no snapshot is taken, since the space's own history covers that step.
    if (_view != View::space)
        _remember();
    space->showKeepingHistory(std::move(content));
    _view = View::space;
    _syncFamily(space);
    _searchOpen = false;
    _changed();
    return true;
}

// Reveals the active space's content if it passes the test, and returns false otherwise so that
// the caller builds a page. The page stays alive, so no leave question is needed; other spaces are
// not searched.
bool FocusHomePage::_showCurrent(const std::function<bool(const FocusContent&)>& test)
{
    FocusSpace* space = _active();
    if (!space->content() || !test(*space->content()))
        return false;
    if (_view != View::space)
        _remember();
    _view = View::space;
    _syncFamily(space);
    _searchOpen = false;
    _changed();
    return true;
}

// Records the view and family being left, so call it before changing either. _back takes the
// snapshots off in reverse order.
void FocusHomePage::_remember()
{
    _viewHistory.append(Snapshot{_view, _currentFamily});
}

// Content without a module, or a module without a family, leaves the current family as it was.
void FocusHomePage::_syncFamily(const FocusSpace* space)
{
    if (!space || !space->content() || !space->content()->moduleId)
        return;
    if (const FocusFamily* family = focusFamilyOf(*space->content()->moduleId))
        _currentFamily = family->id;
}

// The id counter only rises, so a closed space's id does not come back and its box cannot be taken
// for the new one's.
void FocusHomePage::_newSpace()
{
    auto* space = new FocusSpace(++_lastSpaceId, this);
    _spaces.append(space);
    _switchTo(space);
}

// Activates a space and shows its content, or the launcher when it has none. A pointer no longer
// in the list is ignored.
void FocusHomePage::_switchTo(FocusSpace* space)
{
    if (!space || !_spaces.contains(space))
        return;
    space->setLastUsed(++_useCounter);
    _activeSpaceId = space->id();
    // Snapshots hold no space id, so kept ones would be replayed against the wrong space.
    _viewHistory.clear();
    _searchOpen = false;
    if (!space->content()) {
        _view = View::home;
        _currentFamily.reset();
    } else {
        _view = View::space;
        _syncFamily(space);
    }
    _changed();
}

// Closes a space if its page agrees and picks a successor when it was the active one. Returns
// false when nothing was closed.
bool FocusHomePage::_closeSpace(FocusSpace* space)
{
    if (!space || !_spaces.contains(space))
        return false;
    QPointer<FocusHomePage> self(this);
    QPointer<FocusSpace> closing(space);
    if (!_mayLeave(space, [self, closing] {
            if (self && closing)
                self->_closeSpace(closing);
        }))
        return false;
    // Asked before the removal, because afterwards _active() would fall back on another space.
    const bool wasActive = space == _active();
    _spaces.removeOne(space);
    space->deleteLater(); // its pages go with it
    // Keeps the rule that the list is not empty, on which _active() and its callers rely.
    if (_spaces.isEmpty())
        _spaces.append(new FocusSpace(++_lastSpaceId, this));
    if (wasActive) {
        FocusSpace* next = _spaces.first();
        // The most recently used space takes over: with use counters 3, 7 and 5 it is the one with
        // 7. On a tie the earlier one stays.
        for (FocusSpace* candidate : std::as_const(_spaces))
            if (candidate->lastUsed() > next->lastUsed())
                next = candidate;
        _activeSpaceId = next->id();
        _viewHistory.clear();
        // Only the space view needs to change here, as it would show an empty space; the launcher
        // and category views stay up.
        if (_view == View::space && !next->content()) {
            _view = View::home;
            _currentFamily.reset();
        }
    }
    _changed();
    return true;
}

// Waits for the dialog and then acts on its answer. Dismissing it changes nothing, though spaces
// closed within it stay closed.
QCoro::Task<void> FocusHomePage::_showSpaces()
{
    QPointer<FocusHomePage> self(this);
    const int activeId = _activeSpaceId;
    FocusRoute::Builder builder = [self, activeId](FocusRoute* route) { return spacesDialog(route, self, activeId); };
    const std::optional<SpacesChoice> choice = co_await guarded(this, showFocusDialog<SpacesChoice>(this, std::move(builder)));
    if (!choice)
        co_return;
    if (choice->newSpace)
        _newSpace();
    else if (choice->space)
        _switchTo(choice->space);
}

// Undoes one step, from the innermost outward: the page's own handler, the page stack, the space's
// history, the view history and finally the launcher.
QCoro::Task<void> FocusHomePage::_back()
{
    if (_view == View::space) {
        FocusSpace* space = _active();
        if (const TiskrelValueSlot<TiskrelBackHandler>::Value handler = space->hostSlots()->backHandler.value();
            handler && *handler) {
            // Copied because the slot can change while the handler runs, which would destroy the
            // function being awaited.
            const TiskrelBackHandler run = *handler;
            const bool handled = co_await guarded(this, run());
            if (handled)
                co_return;
            // The wait may have seen the space closed or another one activated, so the pointer is
            // read again.
            space = _active();
        }
        if (TiskrelPageStack* navigator = space->navigator(); navigator && navigator->canPop()) {
            navigator->maybePop();
            co_return;
        }
        if (!space->history().isEmpty()) {
            QPointer<FocusHomePage> self(this);
            // The retry runs the whole of _back again, so it starts from the state found at that
            // time.
            if (!_mayLeave(space, [self] {
                    if (self)
                        launch(self, self->_back());
                }))
                co_return;
            std::optional<FocusContent> previous = space->takeLastHistory();
            space->show(std::move(*previous));
            _syncFamily(space);
            _changed();
            co_return;
        }
    }
    if (!_viewHistory.isEmpty()) {
        const Snapshot snapshot = _viewHistory.takeLast();
        _searchOpen = false;
        // If the active space has since become empty, a snapshot of the space view would show a
        // blank area, so the launcher takes its place.
        _view = snapshot.view == View::space && !_active()->content() ? View::home : snapshot.view;
        _currentFamily = snapshot.family;
        _changed();
        if (_view == View::home)
            launch(_tasks, _tasks->loadTasks());
        co_return;
    }
    _home();
}

// Resets to the launcher without asking the pages, since the spaces keep their content. _home()
// does the same and also reloads the tasks.
void FocusHomePage::_goHome()
{
    _view = View::home;
    _currentFamily.reset();
    _viewHistory.clear();
    _searchOpen = false;
    _changed();
}

void FocusHomePage::_home()
{
    _goHome();
    launch(_tasks, _tasks->loadTasks());
}

// ---------------------------------------------------------------- top bar

QCoro::Task<void> FocusHomePage::_chooseCompany()
{
    // With one company or none there is nothing to choose, so the picker stays closed.
    if (_companies.size() <= 1)
        co_return;
    const std::optional<CompanyChoice> chosen = co_await guarded(this, showFocusCompanyPicker(this, _company, _companies));
    if (!chosen || chosen->slug == _company.slug)
        co_return;
    co_await _switchToCompany(*chosen);
}

// Counts the spaces with content and asks for confirmation when there is at least one: 1 gives the
// singular message, 3 gives the plural with its number, 0 skips the question.
QCoro::Task<void> FocusHomePage::_switchToCompany(CompanyChoice chosen)
{
    int open = 0;
    for (const FocusSpace* space : std::as_const(_spaces))
        open += space->hasContent() ? 1 : 0;
    if (open >= 1) {
        const QString title = QStringLiteral("Passer à ") + chosen.nom + QStringLiteral(" ?");
        const QString message = open == 1 ? QStringLiteral("L’espace ouvert sera fermé.")
                                          : QStringLiteral("Les %1 espaces ouverts seront fermés.").arg(open);
        const bool confirmed = co_await guarded(this, showFocusConfirm(this, title, message));
        if (!confirmed)
            co_return;
    }
    co_await _leaveForCompany(chosen);
}

// Kept apart from the confirmation so that the retry after a refusal does not ask the user to
// confirm a second time.
QCoro::Task<void> FocusHomePage::_leaveForCompany(CompanyChoice company)
{
    // Every page of every space goes with this shell; a page that refuses
    // asks its user, and the switch is made again once they choose to leave.
    QPointer<FocusHomePage> self(this);
    if (!_mayLeaveAll([self, company] {
            if (self)
                launch(self, self->_leaveForCompany(company));
        }))
        co_return;
    // The gate replaces this shell while it runs: nothing of it is touched afterwards.
    const SelectCompany select = _onSelectCompany;
    // Both the callback and the company live in the coroutine frame, so the call can finish even
    // though the shell is destroyed during it.
    if (select)
        co_await select(company);
}

void FocusHomePage::_openAccount()
{
    // The account page has no module id, so isAccount is what lets an already open one be found
    // instead of built twice.
    if (_showCurrent([](const FocusContent& content) { return content.isAccount; }))
        return;
    FocusContent content;
    content.title = QStringLiteral("Mon compte");
    content.icon = QStringLiteral("person");
    content.builder = [](const FocusPageContext& context) -> QWidget* { return new FocusAccountPage(context.parent); };
    content.isAccount = true;
    _show(std::move(content));
}

// ---------------------------------------------------------------- tasks

void FocusHomePage::_showTasks()
{
    _tasks->showTasks();
}

void FocusHomePage::_openTask(const ReminderItem& task)
{
    _tasks->openTask(task);
}

// Shows a task as a page in the active space, or reveals it when that task is already the space's
// content.
void FocusHomePage::_showTask(const ReminderItem& task)
{
    const qint64 id = task.id;
    if (_showCurrent([id](const FocusContent& content) { return content.reminderId == id; }))
        return;
    // The builder is stored with the content and may run later, so it holds the hub and the flows
    // weakly. Without the flows the view gets default actions.
    QPointer<FocusTaskHub> hub(_tasks->hub());
    QPointer<FocusTaskFlows> flows(_tasks);
    FocusContent content;
    content.title = task.title;
    content.icon = focusTaskIcon(task);
    content.builder = [task, hub, flows](const FocusPageContext& context) -> QWidget* {
        const FocusTaskView::Actions actions = flows ? FocusTaskView::actionsOf(flows) : FocusTaskView::Actions();
        return new FocusTaskView(task, hub, actions, context.parent);
    };
    if (const std::optional<QString> action = task.contextText("action"))
        if (const FocusModule* module = focusModuleForReminderAction(*action))
            content.moduleId = module->id;
    content.reminderId = id;
    _show(std::move(content));
}

// ---------------------------------------------------------------- search and dock state

void FocusHomePage::openSearch()
{
    if (_searchOpen)
        return;
    _searchOpen = true;
    _changed();
}

// Also runs when the field is closed but text remains, because opening a page closes the search
// without clearing what was typed.
void FocusHomePage::_closeSearch()
{
    if (!_searchOpen && _searchText.isEmpty())
        return;
    _searchOpen = false;
    _searchText.clear();
    _changed();
}

// Stores the text without a redraw, so typing does not refresh the whole shell at each keystroke.
void FocusHomePage::setSearchText(const QString& text)
{
    _searchText = text;
}

// Blank input is ignored, and the query is trimmed: "  abc " searches for "abc".
void FocusHomePage::_search(const QString& text)
{
    const QString query = text.trimmed();
    if (query.isEmpty())
        return;
    const QString typed = _searchText;
    // Cleared before the page opens, because opening it redraws the shell and that redraw should
    // already find the text empty.
    _searchText.clear();
    // The search page belongs to the search area, which registers it.
    const bool shown = _openPage(FocusSearchField::contentTitle(query), QStringLiteral("search"),
                                 [query](const FocusPageContext& context) -> QWidget* {
                                     return PageRegistry::pageOrPlaceholder(QStringLiteral("GlobalSearchPage"),
                                                                            PageArgs{{PageArg::query, query}}, context);
                                 });
    if (!shown)
        _searchText = typed; // the page shown refused to be left: the search stays as typed
}

// The early return for an equal value also ends the loop that would arise if a listener of
// stateChanged set the same family again.
void FocusHomePage::setCurrentFamily(std::optional<QString> family)
{
    if (family == _currentFamily)
        return;
    _currentFamily = std::move(family);
    _changed();
}

void FocusHomePage::setDockTabsOwner(std::optional<quint64> owner)
{
    if (owner == _dockTabsOwner)
        return;
    _dockTabsOwner = owner;
    _changed();
}

// Used by _loadDock and by callers that change the arrangement; equal preferences cause neither a
// redraw nor a signal.
void FocusHomePage::setDockPreferences(DockPreferences preferences)
{
    if (preferences == _dockPreferences)
        return;
    _dockPreferences = std::move(preferences);
    _changed();
}
