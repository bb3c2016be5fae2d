/*
 * Holds the fixed description of the settings: label, icon and page-argument name for an area, and
 * one table of section records. The table is indexed by the section id, so its order must follow
 * the enum. The field-service and HR lists are built from it by id, with the interventions record
 * reworded for the field-service one. Nothing here changes after the table's first use, and the
 * lists are handed out as copies.
 */
#include "settings/settings_sections.h"

// The switch has no default, so a compiler can warn when a new area lacks a case.
QString settingsAreaLabel(SettingsArea area)
{
    switch (area) {
    case SettingsArea::company:
        return QStringLiteral("Mon entreprise");
    case SettingsArea::users:
        return QStringLiteral("Utilisateurs");
    case SettingsArea::chantiers:
        return QStringLiteral("Paramètres chantiers");
    case SettingsArea::rh:
        return QStringLiteral("Paramètres RH");
    }
    // Reached only by a value outside the four enumerators, and gives an empty label.
    return {};
}

// The results are icon names, not text for the user, so they stay untranslated.
QString settingsAreaIcon(SettingsArea area)
{
    switch (area) {
    case SettingsArea::company:
        return QStringLiteral("apartment");
    case SettingsArea::users:
        return QStringLiteral("manage_accounts");
    case SettingsArea::chantiers:
        return QStringLiteral("construction");
    case SettingsArea::rh:
        return QStringLiteral("badge");
    }
    return {};
}

// These names are what page arguments carry and what settingsAreaFromName() compares with.
// Changing one breaks callers that still pass the old name, while the labels above can change
// freely.
QString settingsAreaName(SettingsArea area)
{
    switch (area) {
    case SettingsArea::company:
        return QStringLiteral("company");
    case SettingsArea::users:
        return QStringLiteral("users");
    case SettingsArea::chantiers:
        return QStringLiteral("chantiers");
    case SettingsArea::rh:
        return QStringLiteral("rh");
    }
    return {};
}

// Inverts settingsAreaName() by trying the areas in turn, so the two cannot drift apart. The match
// is case-sensitive: "rh" gives the rh area, while "RH" or an empty name gives nullopt. The page
// registry turns nullopt into the company area. A new area must be added to this list as well as
// to the switches.
std::optional<SettingsArea> settingsAreaFromName(const QString& name)
{
    for (const SettingsArea area : {SettingsArea::company, SettingsArea::users, SettingsArea::chantiers, SettingsArea::rh})
        if (settingsAreaName(area) == name)
            return area;
    return std::nullopt;
}

// The row position must equal the enum value, because settingsSectionOf() indexes by it without
// comparing ids. A row inserted or moved on one side only would shift the records after it.
const QList<SettingsSection>& settingsSectionTable()
{
    using Id = SettingsSectionId;
    // Built once, on the first call, and shared by later callers. The colours are written as
    // 0xAARRGGBB; QColor ignores the alpha of such a number and makes the colour opaque.
    static const QList<SettingsSection> table{
        {Id::company, QStringLiteral("apartment"), QColor(0xFF3157A4), QStringLiteral("Mon entreprise"), QStringLiteral("Société active")},
        {Id::rh, QStringLiteral("badge"), QColor(0xFF7B5EA7), QStringLiteral("Ressources humaines"),
         QStringLiteral("Pointage, absences et Clock")},
        {Id::rhFeatures, QStringLiteral("toggle_on"), QColor(0xFF7B5EA7), QStringLiteral("Fonctionnalités"),
         QStringLiteral("Modules et sécurité du pointage")},
        {Id::rhKiosks, QStringLiteral("punch_clock"), QColor(0xFF5C6BC0), QStringLiteral("Pointeuses Clock"),
         QStringLiteral("Enrôlement et révocation")},
        {Id::rhAbsenceTypes, QStringLiteral("event_busy"), QColor(0xFFD9822B), QStringLiteral("Types d’absence"),
         QStringLiteral("Référentiel et soldes")},
        {Id::rhTimeRules, QStringLiteral("schedule"), QColor(0xFF2E8B57), QStringLiteral("Règles de temps"),
         QStringLiteral("Pauses et tolérances")},
        {Id::rhNotifications, QStringLiteral("notifications_active"), QColor(0xFFC2185B), QStringLiteral("Notifications RH"),
         QStringLiteral("Modèles, règles et appareils")},
        {Id::products, QStringLiteral("inventory_2"), QColor(0xFF00897B), QStringLiteral("Produits"),
         QStringLiteral("Catalogue et fournisseurs")},
        {Id::devis, QStringLiteral("request_quote"), QColor(0xFF6D4C41), QStringLiteral("Devis"), QStringLiteral("Relevés et modèles")},
        {Id::interventions, QStringLiteral("home_repair_service"), QColor(0xFF1E88E5), QStringLiteral("Intervention"),
         QStringLiteral("Prestations")},
        {Id::mobile, QStringLiteral("phone_android"), QColor(0xFF3157A4), QStringLiteral("Général"), QStringLiteral("Assistant")},
        {Id::tracking, QStringLiteral("gps_fixed"), QColor(0xFF00897B), QStringLiteral("Suivi et détection"),
         QStringLiteral("GPS, bureau, fiche PDF")},
        {Id::lateness, QStringLiteral("timer"), QColor(0xFFE65100), QStringLiteral("Retards"), QStringLiteral("Tolérance")},
        {Id::jobs, QStringLiteral("engineering"), QColor(0xFF5C6BC0), QStringLiteral("Métiers"), QStringLiteral("Listes")},
        {Id::workTypes, QStringLiteral("category"), QColor(0xFF8E24AA), QStringLiteral("Types de travail"), QStringLiteral("Listes")},
        {Id::encoding, QStringLiteral("location_on"), QColor(0xFF43A047), QStringLiteral("Endroits d’encodage"),
         QStringLiteral("Destinations")},
        {Id::jobSheets, QStringLiteral("description"), QColor(0xFF6D4C41), QStringLiteral("Fiches métier"), QStringLiteral("Questions")},
        {Id::startup, QStringLiteral("wb_sunny"), QColor(0xFFF9A825), QStringLiteral("Démarrage journée"), QStringLiteral("Questions")},
        {Id::users, QStringLiteral("manage_accounts"), QColor(0xFF3157A4), QStringLiteral("Utilisateurs"),
         QStringLiteral("Accès et invitations")},
        {Id::gestion, QStringLiteral("receipt_long"), QColor(0xFF00695C), QStringLiteral("Gestion"),
         QStringLiteral("Facturation, journaux, relances, caisse")},
        {Id::webshop, QStringLiteral("storefront"), QColor(0xFFAD1457), QStringLiteral("Webshop"),
         QStringLiteral("Boutiques, statuts, SAV, impression")},
    };
    return table;
}

// Direct index, no search: tracking has the value 11 and is the twelfth row. The id must be a real
// enumerator, since the index is not checked here. The reference points into the static table and
// stays valid while the program runs.
const SettingsSection& settingsSectionOf(SettingsSectionId id) { return settingsSectionTable()[int(id)]; }

SettingsSection settingsDailyServiceSection()
{
    // A copy, so the shared record keeps its own icon, title and subtitle. The id and colour are
    // left alone, and code that goes by id still sees interventions.
    SettingsSection section = settingsSectionOf(SettingsSectionId::interventions);
    section.icon = QStringLiteral("checklist");
    section.title = QStringLiteral("Prestations journalières");
    section.subtitle = QStringLiteral("Pause, km, journée");
    return section;
}

// The order here is the order of the tabs, and it differs from the enum: interventions (9) comes
// third, after mobile (10) and tracking (11). A position in this list is therefore not a section
// id: position 0 is mobile, whose id is 10.
QList<SettingsSection> settingsInterventionSections()
{
    using Id = SettingsSectionId;
    QList<SettingsSection> sections;
    for (const Id id : {Id::mobile, Id::tracking, Id::interventions, Id::lateness, Id::jobs, Id::workTypes, Id::encoding,
                        Id::jobSheets, Id::startup})
        sections.append(id == Id::interventions ? settingsDailyServiceSection() : settingsSectionOf(id));
    return sections;
}

// The general rh record is left out; only the five detailed HR sections are listed. Position 0 is
// rhFeatures, whose id is 2.
QList<SettingsSection> settingsRhSections()
{
    using Id = SettingsSectionId;
    QList<SettingsSection> sections;
    for (const Id id : {Id::rhFeatures, Id::rhKiosks, Id::rhAbsenceTypes, Id::rhTimeRules, Id::rhNotifications})
        sections.append(settingsSectionOf(id));
    return sections;
}
