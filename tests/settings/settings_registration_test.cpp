/*
 * Checks that the page registry builds a SettingsPage for the right area from a page name and a
 * variant string. Pages are registered first, then created by name and cast back, since the
 * registry hands out plain widgets.
 */
#include "core/ui/page_registry.h"
#include "focus/focus_pages.h"
#include "settings/settings_page.h"
#include "tiskrel_pages.h"

#include <gtest/gtest.h>

#include <memory>

TEST(SettingsRegistration, TheShellReachesTheSettingsPageOfEachArea)
{
    registerTiskrelPages();
    const QStringList onPlaceholder = focusModulesOnPlaceholder();
    EXPECT_FALSE(onPlaceholder.contains("param_chantiers"));
    EXPECT_FALSE(onPlaceholder.contains("param_rh"));

    // The last pair is the fallback: an empty variant gives the company area.
    const std::pair<const char*, SettingsArea> areas[] = {
        {"company", SettingsArea::company}, {"users", SettingsArea::users}, {"chantiers", SettingsArea::chantiers},
        {"rh", SettingsArea::rh},           {"", SettingsArea::company},
    };
    for (const auto& [variant, area] : areas) {
        // The unique_ptr owns the page, so each round deletes its own.
        std::unique_ptr<QWidget> page(PageRegistry::createPage(QStringLiteral("SettingsPage"), {{PageArg::variant, variant}}));
        auto* settings = qobject_cast<SettingsPage*>(page.get());
        ASSERT_NE(settings, nullptr) << variant;
        EXPECT_EQ(settings->area(), area) << variant;
        EXPECT_EQ(settings->section(), std::nullopt);
    }
    std::unique_ptr<QWidget> page(
        PageRegistry::createPage(QStringLiteral("SettingsPage"), {{PageArg::variant, "chantiers"}, {PageArg::tab, 2}}));
    EXPECT_EQ(qobject_cast<SettingsPage*>(page.get())->section(), 2);
    EXPECT_TRUE(PageRegistry::hasPage(QStringLiteral("RhSettingsPanel")));
}
