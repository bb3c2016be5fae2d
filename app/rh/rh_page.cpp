/*
 * Hosts the HR sections in a stack behind a row of tabs and builds each one on demand. The
 * constructor builds the starting section; later choices go through _select, which fills an empty
 * slot with _build and then shows it. The first two panels are created directly, the others by
 * name through the page registry, with a placeholder page when that yields nothing. The tab index
 * ties together the labels, the slots and the registry names, so their order must agree.
 */
#include "rh/rh_page.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/section_tabs.h"
#include "core/utils/async.h"
#include "rh/rh_dashboard_panel.h"
#include "rh/workers_panel.h"

#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct RhTab {
    // Read as UTF-8 when the tabs are made, while the two icon names are read as Latin-1 and must
    // stay plain.
    const char* label;
    const char* icon;
    const char* selectedIcon;
};

// The position of a row is its tab index, which panelClass and _build also rely on. A row missing
// here would leave a null label rather than fail to compile.
const RhTab kRhTabs[RhPage::kTabCount] = {
    {"Vue RH", "dashboard", "dashboard"},
    {"Travailleurs", "groups", "groups"},
    {"Absences", "event_busy", "event_busy"},
    {"Prestations", "fact_check", "fact_check"},
    {"Paie", "analytics", "analytics"},
    {"Communication", "notifications_none", "notifications"},
    {"Formations", "school", "school"},
};

} // namespace

// The starting tab is clamped, so 9 opens the last section (6) and -2 the first; it can then index
// _slots directly.
RhPage::RhPage(int initialPage, std::optional<RhCreate> create, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Ressources humaines"), nullptr, parent), _create(create),
      _selected(std::clamp(initialPage, 0, kTabCount - 1))
{
    setObjectName(QStringLiteral("rh-page"));
    setSubtitle(QStringLiteral("Gestion des travailleurs, prestations et formations"));
    setEyebrow(QStringLiteral("Ressources humaines"));
    setIcon(QStringLiteral("badge"));

    QList<TiskrelSectionTab> tabs;
    for (const RhTab& tab : kRhTabs)
        tabs.append({QString::fromUtf8(tab.label), QString::fromLatin1(tab.icon), QString::fromLatin1(tab.selectedIcon)});
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _tabs = new TiskrelSectionTabs(tabs, _selected, [this](int index) { _select(index); });
    _tabs->setObjectName(QStringLiteral("rh-tabs"));
    column->addWidget(_tabs);
    _panels = new QStackedWidget;
    _panels->setObjectName(QStringLiteral("rh-panels"));
    column->addWidget(_panels, 1);
    setBody(body);

    // Built by hand because _select returns at once for the tab already selected.
    _slots[_selected] = _build(_selected);
    _panels->addWidget(_slots[_selected]);
    _panels->setCurrentWidget(_slots[_selected]);
}

// The panels later sections register, each name written out so that the
// check of opened pages can read them.
QString RhPage::panelClass(int index)
{
    switch (std::clamp(index, 0, kTabCount - 1)) {
    case 0:
    case 1:
        return {}; // built in place
    case 2:
        return QStringLiteral("LeaveRequestsPanel");
    case 3:
        return QStringLiteral("TimeCorrectionsPanel");
    case 4:
        return QStringLiteral("PayrollPanel");
    case 5:
        return QStringLiteral("NotificationPanel");
    // After the clamp this can only be index 6.
    default:
        return QStringLiteral("TrainingManagementPanel");
    }
}

QString RhPage::tabLabel(int index) { return QString::fromUtf8(kRhTabs[std::clamp(index, 0, kTabCount - 1)].label); }

QWidget* RhPage::panel(int index) const { return index >= 0 && index < kTabCount ? _slots[index].data() : nullptr; }

RhService& RhPage::_service()
{
    // Created on first need, then the same one is used for every later panel and for the worker
    // editor.
    if (!_rh)
        _rh.emplace();
    return *_rh;
}

void RhPage::_select(int index)
{
    if (index == _selected || index < 0 || index >= kTabCount)
        return;
    _selected = index;
    // A slot is a QPointer, so it is also null if its panel was destroyed, and the section is then
    // built afresh.
    if (!_slots[index]) {
        _slots[index] = _build(index);
        _panels->addWidget(_slots[index]);
    }
    _panels->setCurrentWidget(_slots[index]);
    // Needed when _select is called from code rather than by a tab. _selected is already updated,
    // so a callback from the row would return at once.
    _tabs->setSelectedIndex(index);
}

QWidget* RhPage::_build(int index)
{
    if (index == 0)
        return new RhDashboardPanel(_service());
    if (index == 1)
        return new WorkersPanel(_service());
    // The panels of the later sections plug themselves into the registry.
    PageArgs args{{RhPageArg::service, QVariant::fromValue(_service())}};
    // Decided when the section is first built, whichever tab the page started on.
    if (index == 6)
        args.insert(QStringLiteral("openCreate"), _create == RhCreate::training);
    if (QWidget* panel = PageRegistry::createPage(panelClass(index), args, PageContext{tabLabel(index), nullptr}))
        return panel;
    return new ModulePlaceholderPage(tabLabel(index));
}

void RhPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // Show events come again each time the page reappears; the flag limits the editor to the
    // first.
    if (_shownOnce)
        return;
    _shownOnce = true;
    // The editor opens over the page once its first frame is drawn, and only
    // while the page is still shown then.
    if (_create == RhCreate::worker)
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                launch(this, _openWorkerEditor());
        });
}

QCoro::Task<void> RhPage::_openWorkerEditor()
{
    const PageArgs args{{RhPageArg::service, QVariant::fromValue(_service())}};
    // Passing no "worker" argument is what makes the editor create a new worker.
    QWidget* editor = PageRegistry::pageOrPlaceholder(QStringLiteral("WorkerEditPage"), args, PageContext{QStringLiteral("Nouveau travailleur"), nullptr});
    // What the editor gives back is not used: the list is not reloaded.
    co_await guarded(this, pushPageForResult(this, editor));
}
