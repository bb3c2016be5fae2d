/*
 * Drives a SettingsWorkspace in shown windows: a searchable sidebar of grouped sections when wide,
 * a combo box when narrow, the child alone without sections. A harness builds it, records the
 * section indexes it reports and lists the labels visible in the sidebar. A choice only travels
 * out through the callback, and the selection stays as it was until setSelectedIndex is called.
 * The last test puts the workspace on a page stack, where replacing a child with typed text waits
 * for the user's answer.
 */
#include "core/ui/page_stack.h"
#include "core/ui/section_tabs.h"
#include "core/settings_kit/settings_workspace.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QList<TiskrelSectionTab> workspaceTabs(std::initializer_list<const char*> labels)
{
    QList<TiskrelSectionTab> tabs;
    for (const char* label : labels)
        tabs.append({QString::fromUtf8(label), QStringLiteral("tune"), {}});
    return tabs;
}

struct WorkspaceHarness {
    WorkspaceHarness(SettingsGroups groups, QList<TiskrelSectionTab> tabs, int width)
    {
        auto* child = new QLabel(QStringLiteral("contenu"));
        child->setObjectName(QStringLiteral("workspace-child"));
        // The callback holds this, so the harness has to stay where it was built. Its QWidget
        // member already rules out copying it.
        workspace = new SettingsWorkspace(QStringLiteral("Paramètres"), std::move(groups), std::move(tabs), 0,
                                          [this](int index) { picked.append(index); }, child);
        auto* column = new QVBoxLayout(&window);
        // Without margins the workspace is exactly as wide as the window, so a test that asks for
        // 849 really checks 849.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(workspace);
        window.resize(width, 700);
        window.show();
        kit::settle();
    }
    // The labels the sidebar lists, headings as "# heading".
    QStringList listed() const
    {
        // The order is that of the widget tree, not of positions on screen, so rows must be
        // created in the order they are shown. Invisible widgets are skipped, which leaves the
        // list empty while the sidebar is hidden. The object name decides which cast is valid.
        QStringList out;
        for (QWidget* widget : workspace->sidebar()->findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            if (widget->objectName() == "settings-sidebar-heading")
                out << "# " + static_cast<QLabel*>(widget)->text();
            else if (widget->objectName().startsWith("settings-sidebar-row-"))
                out << static_cast<QAbstractButton*>(widget)->text();
        }
        return out;
    }
    void search(const QString& text)
    {
        workspace->searchField()->setText(text);
        kit::settle();
    }

    QWidget window;
    // Belongs to the window, which becomes its parent through the layout and deletes it. It must
    // not be deleted here.
    SettingsWorkspace* workspace;
    QList<int> picked;
};

// Each number is the first section of its group: sections 0 to 2 are under "Ventes", 3 and up
// under "Comptabilité".
const SettingsGroups kGroups{{0, QStringLiteral("Ventes")}, {3, QStringLiteral("Comptabilité")}};

} // namespace

TEST(SettingsWorkspace, NormalizeAndGroups)
{
    // Blanks around the text, capitals and accents go, but the ligature stays one letter: "Œ"
    // becomes "œ", not "oe".
    const std::pair<const char*, const char*> cases[] = {
        {"  Éléments Reçus ", "elements recus"}, {"àâä éèêë îï ôö ùûü ç", "aaa eeee ii oo uuu c"}, {"   ", ""}, {"Noël-Œuvre", "noel-œuvre"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SettingsWorkspace::_normalize(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
    EXPECT_EQ(SettingsWorkspace::_group(kGroups, 0).value_or("-"), "Ventes");
    // Section 2 starts no group itself and takes the nearest start before it, 0.
    EXPECT_EQ(SettingsWorkspace::_group(kGroups, 2).value_or("-"), "Ventes");
    EXPECT_EQ(SettingsWorkspace::_group(kGroups, 3).value_or("-"), "Comptabilité");
    // Section 1 lies before the start at 2, and a start of -1 is not taken although it is lower,
    // so there is no group.
    EXPECT_EQ(SettingsWorkspace::_group({{2, "Deux"}, {-1, "Avant"}}, 1), std::nullopt);
}

TEST(SettingsWorkspace, TheSidebarSearchesAndListsTheGroups)
{
    WorkspaceHarness h(kGroups, workspaceTabs({"Général", "Numérotation", "Relances", "Journaux", "Réglements"}), 1000);
    ASSERT_TRUE(h.workspace->isWide());
    EXPECT_TRUE(h.workspace->sidebar()->isVisible());
    EXPECT_FALSE(h.workspace->picker()->isVisible());
    EXPECT_EQ(h.workspace->sidebar()->objectName(), "settings-sidebar");
    EXPECT_EQ(h.listed(), (QStringList{"# Ventes", "Général", "Numérotation", "Relances", "# Comptabilité", "Journaux", "Réglements"}));
    EXPECT_EQ(h.workspace->findChildren<QWidget*>("settings-sidebar-divider").size(), 1);

    // Without accents, in capitals, with blanks around, by the start of a word.
    for (const char* query : {"numerotation", "NUMÉRO", "  numer  "}) {
        h.search(QString::fromUtf8(query));
        // The heading stays above its matching row although the query does not match the heading
        // itself.
        EXPECT_EQ(h.listed(), (QStringList{"# Ventes", "Numérotation"})) << query;
    }
    EXPECT_TRUE(kit::byKey(&h.window, "settings-sidebar-clear", true));
    // A group's name lists its whole group under its one heading.
    h.search(QStringLiteral("comptabilite"));
    EXPECT_EQ(h.listed(), (QStringList{"# Comptabilité", "Journaux", "Réglements"}));
    h.search(QStringLiteral("rien de tel"));
    // Without a match the headings go too, and a message takes their place.
    EXPECT_EQ(h.listed(), QStringList{});
    EXPECT_TRUE(kit::byText(h.workspace, "Aucune rubrique trouvée."));
    // Blanks normalise to an empty query, which filters nothing, so all five sections match.
    h.search(QStringLiteral("   "));
    EXPECT_EQ(h.workspace->matchingSections(), (QList<int>{0, 1, 2, 3, 4}));
    h.search(QStringLiteral("journ"));
    kit::click(kit::byKey(&h.window, "settings-sidebar-clear", true));
    kit::settle();
    EXPECT_EQ(h.workspace->query(), "");
    EXPECT_EQ(h.workspace->searchField()->text(), "");
    // Five sections and two headings are back: the clear button empties the field and lifts the
    // filter with it.
    EXPECT_EQ(h.listed().size(), 7);

    // A tap only reports the section; the owner moves the selection.
    kit::click(kit::byKey(&h.window, "settings-sidebar-row-3", true));
    EXPECT_EQ(h.picked, QList<int>{3});
    EXPECT_EQ(h.workspace->selectedIndex(), 0);
    h.workspace->setSelectedIndex(3);
    kit::settle();
    EXPECT_TRUE(kit::byKey<SettingsSidebarRow>(&h.window, "settings-sidebar-row-3", true)->isSelectedRow());
    // The query stays while the owner switches sections and child.
    h.search(QStringLiteral("jour"));
    h.workspace->setChild([] { return new QLabel(QStringLiteral("autre")); });
    EXPECT_EQ(h.workspace->query(), "jour");
    // The section tabs follow the index set above, and a new child does not reset it.
    EXPECT_EQ(h.workspace->sectionTabs()->selectedIndex(), 3);
}

TEST(SettingsWorkspace, ThePickerBelow850)
{
    WorkspaceHarness h(kGroups, workspaceTabs({"Général", "Numérotation", "Relances", "Journaux", "Réglements"}), 849);
    EXPECT_FALSE(h.workspace->isWide());
    EXPECT_FALSE(h.workspace->sidebar()->isVisible());
    SettingsSectionPicker* picker = h.workspace->picker();
    ASSERT_TRUE(picker->isVisible());
    // Headings take up rows, so a row number is not a section index: rows 1 to 3 are sections 0 to
    // 2, row 4 is a heading, and row 5 is section 3.
    EXPECT_EQ(picker->entries(), (QStringList{"# Ventes", "Général", "Numérotation", "Relances", "# Comptabilité", "Journaux",
                                              "Réglements"}));
    auto* model = static_cast<QStandardItemModel*>(picker->comboBox()->model());
    // Headings are ordinary rows of the combo box model, so their flags are what keeps the user
    // from picking them.
    EXPECT_FALSE(model->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(model->item(4)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(picker->comboBox()->currentText(), "Général");

    // The shown section again, or a heading: nothing.
    picker->_choose(1);
    picker->_choose(0);
    EXPECT_TRUE(h.picked.isEmpty());
    // Row 5 is reported as section 3. The box goes on showing "Général", because the owner has not
    // moved the selection.
    picker->_choose(5);
    EXPECT_EQ(h.picked, QList<int>{3});
    EXPECT_EQ(picker->comboBox()->currentText(), "Général");

    // Wider again: the sidebar.
    h.window.resize(900, 700);
    kit::settle();
    EXPECT_TRUE(h.workspace->sidebar()->isVisible());
    // The same picker object is asked again after the resize: it is hidden, not deleted, so the
    // pointer taken while narrow still holds.
    EXPECT_FALSE(picker->isVisible());
}

TEST(SettingsWorkspace, NoSectionsShowsTheChildAlone)
{
    // At 1000 the sidebar would have room, so it is the empty list of sections that hides it.
    WorkspaceHarness h({}, {}, 1000);
    EXPECT_TRUE(kit::byKey(&h.window, "workspace-child", true));
    EXPECT_FALSE(h.workspace->sidebar()->isVisible());
    EXPECT_FALSE(h.workspace->picker()->isVisible());
}

// The workspace's child goes only once what is typed in it agreed to go,
// whoever asks for another child: "Continuer la saisie" keeps it as typed
// and builds nothing, "Abandonner" makes the same change.
TEST(SettingsWorkspace, AChildIsReplacedOnlyOnceItsTypedWorkAgreedToGo)
{
    // The confirmation's buttons are looked up under the stack, so this test builds its own page
    // there and does without the harness.
    TiskrelPageStack stack;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* child = new QWidget;
    auto* field = new QLineEdit(child);
    field->setObjectName(QStringLiteral("workspace-field"));
    (new QVBoxLayout(child))->addWidget(field);
    auto* workspace = new SettingsWorkspace(QStringLiteral("Paramètres"), {}, workspaceTabs({"Général", "Journaux"}), 0, [](int) {}, child);
    column->addWidget(workspace);
    stack.setRoot(page);
    stack.resize(1000, 700);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return field->isVisible(); }));
    kit::typeText(field, QStringLiteral("40"));

    // Counts the calls of the factory. setChild takes a way to build the child and not a finished
    // one, so a refused change leaves no widget to clean up.
    int made = 0;
    const auto other = [&made]() -> QWidget* {
        ++made;
        auto* label = new QLabel(QStringLiteral("autre"));
        label->setObjectName(QStringLiteral("workspace-other"));
        return label;
    };
    // Turns null when the field is deleted, so the test can ask whether the old child is gone
    // without touching a dead object.
    const QPointer<QLineEdit> typed(field);
    // False means the child was not replaced at once: the question is open, and its answer decides
    // later.
    EXPECT_FALSE(workspace->setChild(other));
    kit::click(kit::waitForControl(&stack, QStringLiteral("confirm-cancel")));
    // The first question has to be gone before the next setChild, so that the second click lands
    // on a new one.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&stack, QStringLiteral("confirm-cancel"), true); }));
    kit::settle();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->text(), "40");
    EXPECT_EQ(workspace->child(), child);
    EXPECT_EQ(made, 0);

    EXPECT_FALSE(workspace->setChild(other));
    kit::click(kit::waitForControl(&stack, QStringLiteral("confirm-accept")));
    // Accepting carries out the pending change without another setChild call: the factory runs for
    // the first time and its label becomes the child.
    ASSERT_TRUE(kit::waitUntil([&] { return made == 1 && workspace->child() && workspace->child()->objectName() == "workspace-other"; }));
    // The old child may outlive the arrival of the new one, so its end is waited for separately.
    ASSERT_TRUE(kit::waitUntil([&] { return typed.isNull(); }));
    // Nothing typed in the new child: the next change goes at once.
    EXPECT_TRUE(workspace->setChild(other));
    // Checked without waiting: when setChild returns true, the factory has already run.
    EXPECT_EQ(made, 2);
}
