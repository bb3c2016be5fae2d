#include "settings/settings_pages.h"

#include "core/ui/page_registry.h"
#include "settings/settings_hubs.h"
#include "settings/settings_page.h"
#include "core/settings_kit/settings_workspace.h"

#include <QAction>

void registerSettingsPages()
{
    // The settings of one area ("variant": company, users, chantiers or rh;
    // company when absent), and optionally one section alone ("tab").
    PageRegistry::registerPage(QStringLiteral("SettingsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const SettingsArea area = settingsAreaFromName(args.value(PageArg::variant).toString()).value_or(SettingsArea::company);
        std::optional<int> section;
        if (args.contains(PageArg::tab))
            section = args.value(PageArg::tab).toInt();
        return new SettingsPage(area, section, context.parent);
    });
    // The settings navigation around another area's content: "title"; "tabs"
    // (label and icon pairs) then, with "fieldServiceTabs", the field-service
    // sections; "groups" (first index as text to heading); "selected"; "child"
    // (a QWidget*). A choice calls the Q_INVOKABLE selectTab(int) of "owner";
    // triggering "selection" (a QAction holding the index) selects that tab.
    PageRegistry::registerWidget(QStringLiteral("SettingsWorkspace"), [](const PageArgs& args, QWidget* parent) -> QWidget* {
        QList<TiskrelSectionTab> tabs;
        for (const QVariant& tab : args.value(QStringLiteral("tabs")).toList())
            tabs.append({tab.toStringList().value(0), tab.toStringList().value(1)});
        if (args.value(QStringLiteral("fieldServiceTabs")).toBool())
            tabs.append(SettingsPage::interventionTabs());
        SettingsGroups groups;
        const QVariantMap headings = args.value(QStringLiteral("groups")).toMap();
        for (auto heading = headings.begin(); heading != headings.end(); ++heading)
            groups.insert(heading.key().toInt(), heading.value().toString());
        const QPointer<QObject> owner = args.value(QStringLiteral("owner")).value<QObject*>();
        auto* workspace = new SettingsWorkspace(
            args.value(QStringLiteral("title")).toString(), groups, tabs, args.value(QStringLiteral("selected")).toInt(),
            [owner](int index) {
                if (owner)
                    QMetaObject::invokeMethod(owner.data(), "selectTab", Q_ARG(int, index));
            },
            args.value(QStringLiteral("child")).value<QWidget*>(), parent);
        if (auto* selection = qobject_cast<QAction*>(args.value(QStringLiteral("selection")).value<QObject*>()))
            QObject::connect(selection, &QAction::triggered, workspace,
                             [workspace, selection] { workspace->setSelectedIndex(selection->data().toInt()); });
        return workspace;
    });
    // The settings hub of each business module, by its page class.
    for (const SettingsHub hub : settingsHubs())
        PageRegistry::registerPage(settingsHubTable(hub).pageClass, [hub](const PageArgs&, const PageContext& context) -> QWidget* {
            return new SettingsModuleHub(hub, context.parent);
        });
}
