/*
 * Opens settings pages on a fake backend and checks which section is shown, what is loaded and how
 * a failure is handled. Each test builds a SettingsPageFixture, sets its own answers where it
 * needs them, opens an area and waits for loaded() before it touches content(), which stays null
 * when the first load fails. Area, optional section index and data reach the content through
 * update(), while clicks in the sidebar move its tab. The window, stack and backend that the
 * checks read all belong to the fixture.
 */
#include "core/session/app_session.h"
#include "core/ui/module_placeholder_page.h"
#include "settings/settings_company.h"
#include "core/settings_kit/settings_workspace.h"
#include "settings/translation_settings_panel.h"

#include "settings_page_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Collects the module names of the placeholder pages in a widget tree, root included: findChildren
// returns descendants only, so the root is tested on its own first. A null root gives an empty
// list.
QStringList placeholderTitles(QWidget* root)
{
    QStringList titles;
    if (auto* self = qobject_cast<ModulePlaceholderPage*>(root))
        titles << self->moduleName();
    if (root)
        for (ModulePlaceholderPage* page : root->findChildren<ModulePlaceholderPage*>())
            titles << page->moduleName();
    return titles;
}

} // namespace

TEST(SettingsPage, AreasOpenOnTheirFirstSection)
{
    SettingsPageFixture f;
    SettingsPage* page = f.open(SettingsArea::users);
    EXPECT_EQ(page->title(), "Paramètres");
    ASSERT_TRUE(f.loaded());
    ASSERT_NE(f.content(), nullptr);
    // The users area starts on "Utilisateurs", index 3 in the labels listed below. The content's
    // tab and the workspace's selected row are both read, since the two must agree.
    EXPECT_EQ(f.content()->tab(), SettingsContent::kUsersTab);
    ASSERT_NE(f.content()->workspace(), nullptr);
    EXPECT_EQ(f.content()->workspace()->selectedIndex(), 3);
    EXPECT_EQ(f.content()->sectionWidget()->objectName(), "settings-users-section");
    QStringList labels;
    for (const TiskrelSectionTab& tab : f.content()->_tabs())
        labels << tab.label;
    EXPECT_EQ(labels, (QStringList{"Mon entreprise", "Peppol", "Mentions légales", "Utilisateurs", "Profils", "Traductions",
                                   "Modules", "Menu"}));
    // The company area only reads the main backend.
    EXPECT_EQ(f.backend.count("GET", "/int/settings/application"), 0);

    // The same content given the company area opens on "Mon entreprise".
    f.content()->update(SettingsArea::company, std::nullopt, page->data());
    // Without a section index the area picks its own start. Company and users share the eight tabs
    // above, and company starts at 0.
    EXPECT_EQ(f.content()->tab(), 0);
    ASSERT_NE(f.content()->companySection(), nullptr);
    EXPECT_NE(kit::byText(f.content()->sectionWidget(), "Identité et logo de l’entreprise", false), nullptr);

    // A pick in the workspace shows that section; the selection is the content's.
    kit::settle();
    kit::click(f.shown("settings-sidebar-row-5"));
    // Sidebar rows are numbered like the tabs, from 0, so row 5 is "Traductions".
    EXPECT_EQ(f.content()->tab(), 5);
    EXPECT_EQ(f.content()->workspace()->selectedIndex(), 5);
    EXPECT_NE(qobject_cast<TranslationSettingsPanel*>(f.content()->sectionWidget()), nullptr);
}

TEST(SettingsPage, ASectionIndexShowsThatSectionAlone)
{
    SettingsPageFixture f;
    f.open(SettingsArea::chantiers, 2);
    ASSERT_TRUE(f.loaded());
    // Opening with an index leaves out the workspace altogether, so there is no sidebar to leave
    // the section by.
    EXPECT_EQ(f.content()->workspace(), nullptr);
    EXPECT_EQ(kit::byKey(&f.window, "settings-sidebar"), nullptr);
    auto* daily = qobject_cast<SettingsFieldServiceSection*>(f.content()->sectionWidget());
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->id(), SettingsSectionId::interventions);
    EXPECT_NE(kit::byText(daily, "Déduire la pause de midi", false), nullptr);
    // This area needs both answers. A count of 2 for either would mean that the page loads them
    // twice.
    EXPECT_EQ(f.backend.count("GET", "/int/settings/application"), 1);
    EXPECT_EQ(f.backend.count("GET", "/int/settings/mobile-config"), 1);

    QStringList labels;
    for (const TiskrelSectionTab& tab : SettingsPage::interventionTabs())
        labels << tab.label;
    EXPECT_EQ(labels, (QStringList{"Général", "Suivi et détection", "Prestations journalières", "Retards", "Métiers",
                                   "Types de travail", "Endroits d’encodage", "Fiches métier", "Démarrage journée"}));
    EXPECT_EQ(SettingsPage::interventionTabs()[2].icon, "checklist");
    EXPECT_EQ(SettingsPage::_dailyServiceSection().id, SettingsSectionId::interventions);
    // Compared with the table's entry instead of a fixed colour, so the two can change together
    // but not drift apart.
    EXPECT_EQ(SettingsPage::_dailyServiceSection().color, SettingsContent::_section(SettingsSectionId::interventions).color);

    // A new index from the page shows that section.
    f.content()->update(SettingsArea::chantiers, 4, f.page->data());
    // Index 4 is "Métiers" in the list above. The widget is asked for again because daily was read
    // before the switch.
    auto* jobs = qobject_cast<SettingsFieldServiceSection*>(f.content()->sectionWidget());
    ASSERT_NE(jobs, nullptr);
    EXPECT_EQ(jobs->id(), SettingsSectionId::jobs);
    EXPECT_NE(kit::byText(jobs, "Métiers et sous-métiers", false), nullptr);
}

TEST(SettingsPage, TheSectionTableAndTheHrPanels)
{
    const QList<SettingsSection>& table = settingsSectionTable();
    // Asserted rather than expected: the lines below index up to 20 and must not run on a shorter
    // table.
    ASSERT_EQ(table.size(), 21);
    // Each id equals its row, so a section id can serve as an index into the table. A new id in
    // the middle of the enum needs its row at the same place.
    for (int i = 0; i < table.size(); ++i)
        EXPECT_EQ(int(table[i].id), i);
    EXPECT_EQ(table[0].title, "Mon entreprise");
    EXPECT_EQ(table[0].subtitle, "Société active");
    EXPECT_EQ(table[9].title, "Intervention");
    EXPECT_EQ(table[20].subtitle, "Boutiques, statuts, SAV, impression");
    EXPECT_EQ(ModuleBadge(true).text(), "Activé");
    EXPECT_EQ(ModuleBadge(false).text(), "Non activé");

    SettingsPageFixture f;
    f.open(SettingsArea::rh);
    ASSERT_TRUE(f.loaded());
    // Each HR section is its panel, with the content's one service; nothing scrolls around it.
    QWidget* panel = f.content()->sectionWidget();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), "rh-settings-panel");
    // An empty list means that the panel neither is a ModulePlaceholderPage nor holds one.
    EXPECT_EQ(placeholderTitles(panel), QStringList{});
    EXPECT_EQ(panel->parentWidget()->objectName(), "settings-section-frame");
    kit::click(f.shown("settings-sidebar-row-1"));
    EXPECT_EQ(f.content()->sectionWidget()->objectName(), "kiosk-devices-panel");
}

TEST(SettingsPage, AFailedFirstLoadShowsTheErrorAndAFailedReloadKeepsTheSections)
{
    SettingsPageFixture f;
    f.backend.on("GET", "/main/company/profile", 500, R"({"message":"Serveur en panne"})");
    f.open(SettingsArea::company);
    // loaded() also holds after a failed load; the error text and the null content tell the
    // difference.
    ASSERT_TRUE(f.loaded());
    auto* error = kit::byKey<QLabel>(&f.window, "settings-load-error-text", true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "Serveur en panne");
    EXPECT_NE(kit::byText(&f.window, "Impossible de charger les réglages"), nullptr);
    EXPECT_EQ(f.content(), nullptr);

    // Replaces the failing answer, so the retry gets a profile where the first load got the 500.
    f.profile(R"({"slug":"acme","nom":"Acme SRL"})");
    kit::click(f.shown("settings-load-retry"));
    // Checked before waiting: the retry has to go back to the loading state at once.
    EXPECT_TRUE(f.page->isLoading());
    ASSERT_TRUE(f.loaded());
    ASSERT_NE(f.content(), nullptr);
    EXPECT_TRUE(f.content()->isVisible());
    // Kept for the comparison after the failed reload, which must neither swap nor clear the data.
    const auto first = f.page->data();

    // A failed reload without the loader: the sections stay, with their data.
    f.backend.on("GET", "/main/company/profile", 500, R"({"message":"Encore en panne"})");
    kit::await(f.page->_reload(false));
    EXPECT_EQ(f.page->data(), first);
    EXPECT_TRUE(f.content()->isVisible());
    EXPECT_EQ(kit::byKey(&f.window, "settings-load-error", true), nullptr);
}

TEST(SettingsPage, TheActiveCompanyDropDown)
{
    SettingsPageFixture f;
    // Set before open(), so that the load meets this list. With a single company there is nothing
    // to choose and no select is shown.
    f.companies(R"([{"slug":"acme","nom":"Acme"}])");
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    ASSERT_NE(f.content()->companySection(), nullptr);
    EXPECT_EQ(f.shown("settings-company-select"), nullptr);

    f.companies(R"([{"slug":"acme","nom":"Acme"},{"slug":"beta"}])");
    SettingsPage* first = f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    auto* select = kit::byKey<QComboBox>(&f.window, "settings-company-select", true);
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(select->count(), 2);
    EXPECT_EQ(select->currentText(), "Acme");
    EXPECT_EQ(select->itemText(1), "beta"); // no name: the slug

    // The active one again does nothing; another is selected, and a fresh
    // page of the company area takes this one's place.
    emit select->activated(0);
    // Gives a wrong page swap the time to happen; without it the next check would pass too early
    // to mean anything.
    kit::settle();
    EXPECT_EQ(f.stack->top(), first);
    // QComboBox sends activated for a user's pick only, not for setCurrentIndex, so the test sends
    // it by hand.
    emit select->activated(1);
    // Slug and page are waited for one after the other, as neither has to be ready when the signal
    // returns.
    ASSERT_TRUE(kit::waitUntil([&] { return AppSession::instance().activeCompanySlug() == QStringLiteral("beta"); }));
    ASSERT_TRUE(kit::waitUntil([&] { return f.stack->top() != first; }));
    auto* fresh = qobject_cast<SettingsPage*>(f.stack->top());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->area(), SettingsArea::company);
    // One page on the stack shows that the fresh page replaced the old one and was not pushed over
    // it.
    EXPECT_EQ(f.stack->count(), 1);
}
