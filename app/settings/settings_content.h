#pragma once

#include "rh/services/rh_service.h"
#include "settings/settings_company.h"
#include "settings/settings_field_service.h"
#include "settings/settings_sections.h"
#include "settings/services/settings_service.h"
#include "settings/settings_users_section.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class SettingsWorkspace;
class TiskrelContentSlot;

// The page operations the content calls; each is the page's to carry out.
struct SettingsContentOperations {
    std::function<void(Json company)> editCompany;
    std::function<void(QString slug)> selectCompany;
    SettingsFieldServiceWrites fieldService;
    SettingsUserWrites users;
};

// The sections of one area of the settings page. With a section index it
// shows that section alone; otherwise the sections stand in a workspace
// titled "Paramètres". The section shown (_tab) starts on the given index,
// else on "Utilisateurs" for the users area, else on the first section. The
// content never calls a backend itself; the HR panels it embeds do, through
// its one HR service.
class SettingsContent : public QWidget {
    Q_OBJECT
public:
    SettingsContent(SettingsArea area, std::optional<int> initialTab, std::shared_ptr<const SettingsData> data,
                    SettingsContentOperations operations, QWidget* parent = nullptr);

    // The page's new inputs: another area opens on its first section
    // ("Utilisateurs" for users), a new index on that section.
    void update(SettingsArea area, std::optional<int> initialTab, std::shared_ptr<const SettingsData> data);

    SettingsArea area() const { return _area; }
    int tab() const { return _tab; }
    // While a write of the page runs (kSettingsPageWrite).
    bool isBusy() const;
    const std::shared_ptr<const SettingsData>& data() const { return _data; }
    // The area's sections, as the workspace lists them.
    QList<TiskrelSectionTab> _tabs() const;
    // Null when a section index is given.
    SettingsWorkspace* workspace() const { return _workspace; }
    // The content of the section shown.
    QWidget* sectionWidget() const { return _sectionWidget; }
    SettingsCompanySection* companySection() const { return _companySection; }
    SettingsUsersSection* usersSection() const { return _usersSection; }
    const RhService& rhService() const { return _rhService; }
    // The field-service state and sections (the chantiers area).
    SettingsFieldService* fieldService() const { return _fieldService; }

    void _select(int tab);
    static const SettingsSection& _section(SettingsSectionId id) { return settingsSectionOf(id); }

    static constexpr int kMaxWidth = 1100;
    // Where "Utilisateurs" stands among the company and users sections.
    static constexpr int kUsersTab = 3;

private:
    static int _firstTab(SettingsArea area) { return area == SettingsArea::users ? kUsersTab : 0; }
    void _flushSection();
    // Shows the section of the tab, once the one shown agreed to go;
    // `change` (the tab chosen) runs only then. False while refused.
    bool _showSection(std::function<void()> change = {});
    QWidget* _makeSection();
    void _refreshSection();
    QWidget* _buildSection();
    QWidget* _frame(QWidget* section) const;

    SettingsArea _area;
    std::optional<int> _initialTab;
    std::shared_ptr<const SettingsData> _data;
    SettingsContentOperations _operations;
    int _tab;
    RhService _rhService;
    SettingsFieldService* _fieldService;

    SettingsWorkspace* _workspace = nullptr;
    QPointer<QWidget> _sectionWidget;
    QPointer<QWidget> _frameWidget;
    // The section alone (a tab given at opening): replaced by asking too.
    QPointer<TiskrelContentSlot> _alone;
    QPointer<SettingsCompanySection> _companySection;
    QPointer<SettingsUsersSection> _usersSection;
};
