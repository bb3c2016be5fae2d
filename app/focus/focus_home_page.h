#pragma once

#include "core/company/company_access_service.h"
#include "core/utils/clock.h"
#include "core/session/access_service.h"
#include "focus/dock_preference_service.h"
#include "focus/dock_preferences.h"
#include "focus/focus_module_table.h"
#include "focus/focus_space.h"
#include "core/session/user_access.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QVBoxLayout;
class FocusFamilyView;
class FocusLauncherView;
class FocusTaskFlows;
class FocusTopBar;
struct ReminderItem;

// The screen in which a signed-in user works for one active company: the top
// bar, the body (the launcher, a family view, or the active space's page) and
// the dock. The company gate makes a new one for every company, so a switch
// of company drops every space, page, history and search text.
//
// Compact (the phone form) while its own width is under 600 logical pixels;
// everything the shell draws follows that flag.
//
// The dock seam. The dock and the phone navigation live in their own files
// and plug in through setDockFactory(): the factory makes the widget of
// dockArea() (below the body on the desktop; the phone dock when compact),
// and, when compact, of phoneActionArea() (the phone action bar under the top
// bar). Both are made again whenever the form changes (compactChanged). What
// the dock reads and calls is public here:
//   - state: view(), currentFamily(), isCompact(), isSearchOpen(),
//     activeSpace() and its hostSlots() (header, sections, rootSections),
//     _families(), _allowedFamilies(), dockPreferences(), dockTabsOwner(),
//     tasks() (hub, badge, _showTasks), searchText();
//   - operations: _openFamily, _openModule, _startCreate, _chooseCreate,
//     _createsOf, _openPage, _back, openSearch/_closeSearch, _search,
//     setCurrentFamily, setDockTabsOwner, setDockPreferences, dockService();
//   - signals: stateChanged() after every change of the shell state;
//     activeSlotsChanged() when the active space's slots change (or another
//     space becomes active); compactChanged().
// The compact top bar asks phoneBarActionsFactory() (when set) for the
// controls made of the published actions; without one it shows them as they are.
class FocusHomePage : public QWidget {
    Q_OBJECT
public:
    enum class View { home, category, space };
    struct Snapshot {
        View view = View::home;
        std::optional<QString> family;
    };
    using SelectCompany = std::function<QCoro::Task<void>(CompanyChoice)>;

    using DockFactory = std::function<QWidget*(FocusHomePage* shell, bool compact, QWidget* parent)>;
    using PhoneActionsFactory = std::function<QWidget*(FocusHomePage* shell, QWidget* parent)>;
    using PhoneBarActionsFactory =
        std::function<QList<QWidget*>(FocusHomePage* shell, const QList<TiskrelHeaderAction>& actions, QWidget* parent)>;
    static void setDockFactory(DockFactory factory);
    static void setPhoneActionsFactory(PhoneActionsFactory factory);
    static void setPhoneBarActionsFactory(PhoneBarActionsFactory factory);
    static const PhoneBarActionsFactory& phoneBarActionsFactory();

    static constexpr int kCompactBelow = 600;
    // A shell on screen asks the backends once its first frame is drawn, or
    // after this long when no frame comes (covered by another page).
    static inline Tunable kFirstLoadsAtTheLatest{std::chrono::milliseconds(500)};

    // Without start, the page starts its work (tasks, rights, dock) only once open() is called.
    FocusHomePage(QList<CompanyChoice> companies, CompanyChoice company, SelectCompany onSelectCompany,
                  QWidget* parent = nullptr, bool start = true);
    // The companies and the active one, then the page's work started: for a page built ahead.
    void open(QList<CompanyChoice> companies, CompanyChoice company);
    ~FocusHomePage() override;

    // Shell inputs.
    const QList<CompanyChoice>& companies() const { return _companies; }
    const CompanyChoice& company() const { return _company; }

    // State read by the top bar, the dock and the views.
    bool isCompact() const { return _compact; }
    View view() const { return _view; }
    const std::optional<QString>& currentFamily() const { return _currentFamily; }
    bool isSearchOpen() const { return _searchOpen; }
    const QString& searchText() const { return _searchText; }
    const QList<FocusSpace*>& spaces() const { return _spaces; }
    int activeSpaceId() const { return _activeSpaceId; }
    // The space with the active id (the first one when none has it).
    FocusSpace* activeSpace() const { return _active(); }
    FocusSpace* _active() const;
    const QList<Snapshot>& viewHistory() const { return _viewHistory; }
    int lastSpaceId() const { return _lastSpaceId; }
    int useCounter() const { return _useCounter; }
    const UserAccess& rights() const { return _rights; }
    bool horeca() const { return _horeca; }
    bool productOrder() const { return _productOrder; }
    const DockPreferences& dockPreferences() const { return _dockPreferences; }
    std::optional<quint64> dockTabsOwner() const { return _dockTabsOwner; }
    FocusTaskFlows* tasks() const { return _tasks; }
    DockPreferenceService& dockService();
    // The content shown takes the whole height (no dock).
    bool showsLauncherContent() const;

    QWidget* dockArea() const { return _dockArea; }
    QWidget* phoneActionArea() const { return _phoneActionArea; }
    FocusTopBar* topBar() const { return _topBar; }

    // Rights and families.
    QList<FocusFamily> _allowedFamilies() const;
    QList<FocusFamily> _families() const;
    QList<FocusCreate> _createsOf(const FocusFamily& family) const;
    const FocusModule* _mainModule(const FocusFamily& family, const QStringList& entries) const;
    // The modules of the family's visible entries, in the user's order.
    QList<FocusModule> _entriesOf(const FocusFamily& family) const;

    // Opening.
    QCoro::Task<void> _openModule(FocusModule module);
    bool _switchTab(const FocusModule& module);
    void _openFamily(const FocusFamily& family);
    // False when the content shown refused to be left (see _mayLeave).
    bool _openPage(const QString& title, const QString& icon, FocusPageBuilder builder);
    QCoro::Task<void> _startCreate(FocusFamily family);
    QCoro::Task<void> _chooseCreate(QList<FocusCreate> creates, bool direct);

    // Spaces and the back step.
    // The one question asked before the pages of a space's content are
    // discarded (another content shown, the space closed, the shell left for
    // another company): every page of the content may refuse, and then
    // nothing changes. The page that refused asks its user; `retry` is the
    // move, made again when they choose to leave.
    bool _mayLeave(const FocusSpace* space, std::function<void()> retry = {}) const;
    // The same question for every space (the shell left for another company,
    // the session ended). A space whose page refuses becomes the active one,
    // so that the question asked is about the page the user sees.
    bool _mayLeaveAll(std::function<void()> retry);
    // False, and nothing changed, when the content shown refused to be left.
    bool _show(FocusContent content);
    bool _showCurrent(const std::function<bool(const FocusContent&)>& test);
    void _remember();
    void _syncFamily(const FocusSpace* space);
    void _newSpace();
    void _switchTo(FocusSpace* space);
    // False, and the space kept, when its content refused to be left.
    bool _closeSpace(FocusSpace* space);
    QCoro::Task<void> _showSpaces();
    QCoro::Task<void> _back();
    void _home();

    // Top bar.
    QCoro::Task<void> _chooseCompany();
    // The switch to a chosen company: the shell's question while a space is
    // open, then every page asked (a page's own company choice comes here).
    QCoro::Task<void> _switchToCompany(CompanyChoice chosen);
    // The switch to company once confirmed: every space asked, then the gate.
    QCoro::Task<void> _leaveForCompany(CompanyChoice company);
    void _openAccount();

    // Tasks.
    void _showTasks();
    void _openTask(const ReminderItem& task);

    // Search and dock state.
    void openSearch();
    void _closeSearch();
    void setSearchText(const QString& text);
    // Opens the search page for text (trimmed; nothing for blanks).
    void _search(const QString& text);
    void setCurrentFamily(std::optional<QString> family);
    void setDockTabsOwner(std::optional<quint64> owner);
    void setDockPreferences(DockPreferences preferences);

    // Loads of the start (not awaited there).
    QCoro::Task<void> _loadAccess();
    QCoro::Task<void> _loadDock();

signals:
    void stateChanged();
    void activeSlotsChanged();
    void compactChanged(bool compact);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _start();
    void _startLoads();
    void _changed();
    void _redraw();
    void _rebuildDock();
    void _watchActiveSlots();
    void _goHome();
    void _showTask(const ReminderItem& task);
    void _syncSpacesLayer();
    bool _interceptsBack() const { return !(_view == View::home && _viewHistory.isEmpty()); }

    QList<CompanyChoice> _companies;
    CompanyChoice _company;
    SelectCompany _onSelectCompany;

    std::unique_ptr<AccessService> _accessService;
    std::unique_ptr<DockPreferenceService> _dockService;
    FocusTaskFlows* _tasks = nullptr;

    DockPreferences _dockPreferences;
    QString _searchText;
    UserAccess _rights;
    bool _horeca = false;
    bool _productOrder = false;
    QList<FocusSpace*> _spaces;
    QList<Snapshot> _viewHistory;
    int _activeSpaceId = 1;
    View _view = View::home;
    std::optional<QString> _currentFamily;
    bool _searchOpen = false;
    std::optional<quint64> _dockTabsOwner;
    int _lastSpaceId = 1;
    int _useCounter = 0;
    bool _compact = false;
    // The first loads are asked for (they go out once, after the first frame).
    bool _firstLoadsAsked = false;

    QVBoxLayout* _column = nullptr;
    FocusTopBar* _topBar = nullptr;
    QWidget* _phoneActionArea = nullptr;
    QStackedWidget* _body = nullptr;
    QStackedWidget* _spacesLayer = nullptr;
    FocusLauncherView* _homeView = nullptr;
    FocusFamilyView* _categoryView = nullptr;
    QWidget* _dockArea = nullptr;
    QPointer<QWidget> _dock;
    QPointer<QWidget> _phoneActions;
    QPointer<FocusSpace> _watchedSpace;
    QList<QMetaObject::Connection> _slotConnections;
};
