#pragma once

#include "core/ui/host_slots.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The four areas of the settings page, in this order.
enum class SettingsArea { company, users, chantiers, rh };

// The header label and icon of an area, and its name in page arguments
// ("company", "users", "chantiers", "rh").
QString settingsAreaLabel(SettingsArea area);
QString settingsAreaIcon(SettingsArea area);
QString settingsAreaName(SettingsArea area);
std::optional<SettingsArea> settingsAreaFromName(const QString& name);

// The one action of the settings page's writes, named on its content: the
// users' writes and the mobile-configuration changes run as presses of it,
// one at a time; a control of one of them, drawn while another runs, comes
// busy (isPressRunning on the content). The company's dialog holds its own
// save.
inline const QString kSettingsPageWrite = QStringLiteral("settings-page-write");

// Every section the settings content knows, in declaration order (company = 0 … webshop = 20).
enum class SettingsSectionId {
    company,
    rh,
    rhFeatures,
    rhKiosks,
    rhAbsenceTypes,
    rhTimeRules,
    rhNotifications,
    products,
    devis,
    interventions,
    mobile,
    tracking,
    lateness,
    jobs,
    workTypes,
    encoding,
    jobSheets,
    startup,
    users,
    gestion,
    webshop,
};

// One record of the section table.
struct SettingsSection {
    SettingsSectionId id;
    QString icon;
    QColor color;
    QString title;
    QString subtitle;

    TiskrelSectionTab tab() const { return {title, icon, {}}; }
};

// The 21 records, in the order of the ids.
const QList<SettingsSection>& settingsSectionTable();
const SettingsSection& settingsSectionOf(SettingsSectionId id);

// The nine field-service sections in their order: mobile, tracking, the
// daily-service entry in place of interventions, lateness, jobs, workTypes,
// encoding, jobSheets, startup.
QList<SettingsSection> settingsInterventionSections();
// The interventions record as the daily-service entry: same id and colour,
// a checklist icon, "Prestations journalières".
SettingsSection settingsDailyServiceSection();
// The five HR sections: rhFeatures, rhKiosks, rhAbsenceTypes, rhTimeRules, rhNotifications.
QList<SettingsSection> settingsRhSections();
