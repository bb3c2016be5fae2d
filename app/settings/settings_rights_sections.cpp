/*
 * Builds a new panel for the two section labels it knows, matched by exact text, and returns null
 * otherwise.
 */
#include "settings/settings_rights_sections.h"

#include "settings/translation_settings_panel.h"
#include "settings/user_profiles_panel.h"

QWidget* settingsRightsSection(const QString& label, bool userAccessAvailable)
{
    if (label == u"Profils")
        return new UserProfilesPanel(userAccessAvailable);
    if (label == u"Traductions")
        return new TranslationSettingsPanel();
    return nullptr;
}
