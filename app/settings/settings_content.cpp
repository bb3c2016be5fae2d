/*
 * Shows one section at a time of the current settings area, in a tabbed workspace or alone in a
 * content slot. A chosen tab or a new input goes through _showSection, where the container asks
 * the section on screen before _makeSection builds the next. Data comes in through update() and
 * reaches the section shown by _refreshSection; edits leave through the operations the page passed
 * in. Building reads _area, _tab and _data, so these must be set before _makeSection runs.
 */
#include "settings/settings_content.h"

#include "core/ui/content_slot.h"
#include "core/ui/leave_guard.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/widgets/busy_action.h"
#include "settings/gestion_settings_panel.h"
#include "core/settings_kit/settings_appearance.h"
#include "settings/settings_company.h"
#include "core/settings_kit/settings_hub.h"
#include "settings/settings_module_panels.h"
#include "settings/settings_rights_sections.h"
#include "core/settings_kit/settings_workspace.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The sections the company and users areas share, in order.
const QList<TiskrelSectionTab>& settingsCompanyTabs()
{
    // The order counts: _buildSection picks entries 0, 1, 2, 6 and 7 by index, and kUsersTab
    // expects "Utilisateurs" at 3. Moving or inserting an entry means changing those numbers too.
    // "Utilisateurs", "Profils" and "Traductions" are matched or passed on by label there.
    static const QList<TiskrelSectionTab> tabs{
        {QStringLiteral("Mon entreprise"), QStringLiteral("apartment"), {}},
        {QStringLiteral("Peppol"), QStringLiteral("verified"), {}},
        {QStringLiteral("Mentions légales"), QStringLiteral("gavel"), {}},
        {QStringLiteral("Utilisateurs"), QStringLiteral("manage_accounts"), {}},
        {QStringLiteral("Profils"), QStringLiteral("admin_panel_settings"), {}},
        {QStringLiteral("Traductions"), QStringLiteral("translate"), {}},
        {QStringLiteral("Modules"), QStringLiteral("view_module"), {}},
        {QStringLiteral("Menu"), QStringLiteral("menu"), {}},
    };
    return tabs;
}

// The HR panel of each HR section, by page class.
QString settingsRhPanelClass(SettingsSectionId id)
{
    switch (id) {
    case SettingsSectionId::rhFeatures:
        return QStringLiteral("RhSettingsPanel");
    case SettingsSectionId::rhKiosks:
        return QStringLiteral("KioskDevicesPanel");
    case SettingsSectionId::rhAbsenceTypes:
        return QStringLiteral("AbsenceTypesPanel");
    case SettingsSectionId::rhTimeRules:
        return QStringLiteral("TimeRulesPanel");
    case SettingsSectionId::rhNotifications:
        return QStringLiteral("NotificationSettingsPanel");
    default:
        return {};
    }
}

QWidget* settingsEmptyElement()
{
    auto* empty = new QWidget();
    empty->setObjectName(QStringLiteral("settings-empty-section"));
    return empty;
}

// A column of the given parts, one under the other.
QWidget* settingsSectionColumn(const QList<QWidget*>& parts)
{
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* part : parts)
        layout->addWidget(part);
    return column;
}

// Takes the widget off the page at once but deletes it from the event loop, so a handler of it
// still on the stack can finish. Null is accepted because only one of _workspace and _alone exists
// at a time.
void settingsDropWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

SettingsContent::SettingsContent(SettingsArea area, std::optional<int> initialTab, std::shared_ptr<const SettingsData> data,
                                 SettingsContentOperations operations, QWidget* parent)
    : QWidget(parent),
      _area(area),
      _initialTab(initialTab),
      _data(std::move(data)),
      _operations(std::move(operations)),
      _tab(initialTab.value_or(_firstTab(area))),
      _rhService(AuthenticatedHttpClient())
{
    setObjectName(QStringLiteral("settings-content"));
    _operations.users.owner = this;
    // The field service needs its data before _showSection below: its rows read the values while
    // they are being built.
    _fieldService = new SettingsFieldService(this, _operations.fieldService);
    _fieldService->setData(_data);
    // A write of the page starting or ending draws its sections again.
    onPressRunning(this, kSettingsPageWrite, this, [this](bool) {
        // With the same data nothing is read again; the call lets the field service see that the
        // page's write ended and send the changes it kept waiting.
        _fieldService->setData(_data);
        _refreshSection();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _showSection();
}

QList<TiskrelSectionTab> SettingsContent::_tabs() const
{
    QList<TiskrelSectionTab> tabs;
    switch (_area) {
    case SettingsArea::company:
    case SettingsArea::users:
        return settingsCompanyTabs();
    case SettingsArea::chantiers:
        for (const SettingsSection& section : settingsInterventionSections())
            tabs.append(section.tab());
        break;
    case SettingsArea::rh:
        for (const SettingsSection& section : settingsRhSections())
            tabs.append(section.tab());
        break;
    }
    return tabs;
}

bool SettingsContent::isBusy() const { return isPressRunning(this, kSettingsPageWrite); }

void SettingsContent::update(SettingsArea area, std::optional<int> initialTab, std::shared_ptr<const SettingsData> data)
{
    const bool areaChanged = area != _area;
    const bool alone = initialTab.has_value();
    // Tabs and a lone section live in different containers, so gaining or losing the index
    // rebuilds everything. Going from index 2 to index 4 keeps the container and only swaps its
    // section.
    const bool layoutChanged = areaChanged || alone != _initialTab.has_value();
    // Another area, or a section alone where there were tabs: everything
    // shown goes, once what it holds agreed to.
    QPointer<SettingsContent> self(this);
    if (layoutChanged && !TiskrelLeaveGuard::mayReplace(this, [self, area, initialTab, data] {
            if (self)
                self->update(area, initialTab, data);
        }))
        return;
    // Another area opens on its first tab, 3 for users and 0 for the rest. In the same area an
    // index counts only if it differs from the last one given, so a plain data update leaves the
    // user's own tab alone.
    int tab = _tab;
    if (areaChanged)
        tab = _firstTab(area);
    else if (initialTab && initialTab != _initialTab)
        tab = *initialTab;
    _area = area;
    _initialTab = initialTab;
    _data = std::move(data);
    _fieldService->setData(_data);
    if (layoutChanged) {
        _flushSection();
        _tab = tab;
        settingsDropWidget(_workspace);
        _workspace = nullptr;
        settingsDropWidget(_alone);
        _alone = nullptr;
        _showSection();
    } else if (tab != _tab) {
        // _tab moves inside the change, not before it, so a refused swap leaves it naming the
        // section still on screen.
        _showSection([self, tab] { self->_tab = tab; });
    } else {
        _refreshSection();
    }
}

void SettingsContent::_select(int tab)
{
    if (tab == _tab)
        return;
    // The section shown agrees first, whoever asks for another one: the
    // container asks it before it swaps.
    QPointer<SettingsContent> self(this);
    _showSection([self, tab] { self->_tab = tab; });
}

void SettingsContent::_flushSection()
{
    // What a card of the section still waits to save goes out before the section is dropped.
    if (_usersSection)
        _usersSection->flushPendingSave(this);
}

QWidget* SettingsContent::_makeSection()
{
    // The flush needs _usersSection to point at the old section still. Both pointers are then
    // cleared because _buildSection sets only the one it builds, and _refreshSection must not feed
    // a section on its way out.
    _flushSection();
    _companySection = nullptr;
    _usersSection = nullptr;
    QWidget* section = _buildSection();
    _sectionWidget = section;
    QWidget* frame = _frame(section);
    _frameWidget = frame;
    return frame;
}

bool SettingsContent::_showSection(std::function<void()> change)
{
    QPointer<SettingsContent> self(this);
    const auto made = [self, change]() -> QWidget* {
        if (change)
            change();
        return self->_makeSection();
    };
    const auto refreshed = [self] {
        if (self)
            self->_refreshSection();
    };
    if (_initialTab) {
        // A section alone: the same asking container, without the tabs.
        if (!_alone) {
            _alone = new TiskrelContentSlot(this);
            layout()->addWidget(_alone);
        }
        return _alone->replace(made, refreshed);
    }
    if (!_workspace) {
        // Nothing shown yet: nothing to ask.
        if (change)
            change();
        _workspace = new SettingsWorkspace(QStringLiteral("Paramètres"), {}, _tabs(), _tab, [this](int index) { _select(index); },
                                           _makeSection(), this);
        layout()->addWidget(_workspace);
        // _buildSection hands the company section no data, unlike the users section, so this first
        // refresh fills it.
        _refreshSection();
        return true;
    }
    return _workspace->setChild(
        [self, made]() -> QWidget* {
            QWidget* frame = made();
            // The change has run inside made(), so _tab is already the new index; the selected tab
            // moves only with an actual swap.
            self->_workspace->setSelectedIndex(self->_tab);
            return frame;
        },
        refreshed);
}

void SettingsContent::_refreshSection()
{
    if (_companySection && _data)
        _companySection->setData(_data->company, _data->companies, _data->canManageCompany, isBusy());
    if (_usersSection && _data)
        _usersSection->setData(_data);
    if (_area == SettingsArea::chantiers && _sectionWidget)
        _fieldService->refresh(_sectionWidget);
}

QWidget* SettingsContent::_buildSection()
{
    const QList<TiskrelSectionTab> tabs = _tabs();
    // An index from the caller may not exist: 8 in the company area, whose tabs run from 0 to 7,
    // gives the empty element instead of reading past the list.
    if (_tab < 0 || _tab >= tabs.size())
        return settingsEmptyElement();
    switch (_area) {
    case SettingsArea::company:
    case SettingsArea::users: {
        if (_tab == 6)
            return new ModulesSettingsPanel();
        if (_tab == 7) {
            // The menu editor belongs to the shell, which registers it.
            QWidget* menu = PageRegistry::createWidget(QStringLiteral("MenuSettingsPanel"));
            return menu ? new SettingsSurface(menu) : settingsEmptyElement();
        }
        if (_tab == 0) {
            // The callbacks hold a copy of the operations, so they do not reach back into this
            // object. Either operation may be left unset; its callback then does nothing.
            const SettingsContentOperations operations = _operations;
            _companySection = new SettingsCompanySection(
                [operations](QString slug) {
                    if (operations.selectCompany)
                        operations.selectCompany(std::move(slug));
                },
                [operations](Json company) {
                    if (operations.editCompany)
                        operations.editCompany(std::move(company));
                });
            return settingsSectionColumn({_companySection, new GestionSettingsPanel({}, QStringLiteral("company"))});
        }
        if (_tab == 1)
            return new GestionSettingsPanel({}, QStringLiteral("peppol"));
        if (_tab == 2)
            return new GestionSettingsPanel({}, QStringLiteral("legal"));
        if (tabs[_tab].label == u"Utilisateurs") {
            _usersSection = new SettingsUsersSection(_operations.users);
            _usersSection->setData(_data);
            return _usersSection;
        }
        // "Profils" and "Traductions" arrive here. A null panel falls through to the placeholder
        // page.
        if (QWidget* panel = settingsRightsSection(tabs[_tab].label, _data && _data->userAccessLoaded))
            return panel;
        return new ModulePlaceholderPage(tabs[_tab].label);
    }
    case SettingsArea::chantiers:
        // The index fits because _tabs() lists these same sections in the same order; the HR case
        // below relies on that too.
        return _fieldService->build(settingsInterventionSections()[_tab].id);
    case SettingsArea::rh: {
        const SettingsSection section = settingsRhSections()[_tab];
        const PageArgs args{{RhPageArg::service, QVariant::fromValue(_rhService)}, {RhPageArg::embedded, true}};
        return PageRegistry::pageOrPlaceholder(settingsRhPanelClass(section.id), args, PageContext{section.title, nullptr});
    }
    }
    return settingsEmptyElement();
}

QWidget* SettingsContent::_frame(QWidget* section) const
{
    // The HR panels scroll by themselves and fill the height.
    return settingsCentredFrame(section, _area != SettingsArea::rh, kMaxWidth);
}
