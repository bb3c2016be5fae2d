#include "rh/rh_pages.h"

#include "core/ui/page_registry.h"
#include "rh/absence_types_panel.h"
#include "rh/kiosk_devices_panel.h"
#include "rh/leave_requests_panel.h"
#include "rh/my_space_page.h"
#include "rh/my_time_page.h"
#include "rh/notification_panel.h"
#include "rh/notification_settings_panel.h"
#include "rh/payroll_panel.h"
#include "rh/rh_page.h"
#include "rh/rh_settings_panel.h"
#include "rh/time_corrections_panel.h"
#include "rh/time_rules_panel.h"
#include "rh/training_management_panel.h"
#include "rh/worker_audit_page.h"
#include "rh/worker_communication_page.h"
#include "rh/worker_contracts_page.h"
#include "rh/worker_edit_page.h"
#include "rh/worker_hr_file_page.h"
#include "rh/worker_leave_balances_page.h"
#include "rh/worker_time_history_page.h"

namespace {

RhService rhServiceOf(const PageArgs& args)
{
    const QVariant given = args.value(RhPageArg::service);
    return given.canConvert<RhService>() ? given.value<RhService>() : RhService();
}

// The worker record a page about one worker is opened with ("worker").
std::optional<Json> rhWorkerOf(const PageArgs& args)
{
    if (!args.contains(RhPageArg::worker))
        return std::nullopt;
    std::optional<Json> worker = json::tryParse(args.value(RhPageArg::worker).toString().toUtf8());
    if (!worker || !worker->is_object())
        return Json::object();
    return worker;
}

// The settings panels: the service of the page that embeds them ("service",
// else a new one) and the embedded flag ("embedded").
template <typename Panel>
void registerRhPanel(const QString& pageClass)
{
    PageRegistry::registerPage(pageClass, [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new Panel(rhServiceOf(args), args.value(RhPageArg::embedded).toBool(), context.parent);
    });
}

// A page about one worker: the record ("worker") and the service.
template <typename Page>
void registerWorkerPage(const QString& pageClass)
{
    PageRegistry::registerPage(pageClass, [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new Page(rhWorkerOf(args).value_or(Json::object()), rhServiceOf(args), context.parent);
    });
}

} // namespace

void registerRhPages()
{
    registerRhPanel<RhSettingsPanel>(QStringLiteral("RhSettingsPanel"));
    registerRhPanel<KioskDevicesPanel>(QStringLiteral("KioskDevicesPanel"));
    registerRhPanel<AbsenceTypesPanel>(QStringLiteral("AbsenceTypesPanel"));
    registerRhPanel<TimeRulesPanel>(QStringLiteral("TimeRulesPanel"));
    registerRhPanel<NotificationSettingsPanel>(QStringLiteral("NotificationSettingsPanel"));
    PageRegistry::registerPage(QStringLiteral("NotificationPanel"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new NotificationPanel(rhServiceOf(args), context.parent);
    });
    // The worker editor creates a worker without a record ("worker").
    PageRegistry::registerPage(QStringLiteral("WorkerEditPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new WorkerEditPage(rhServiceOf(args), rhWorkerOf(args), context.parent);
    });
    registerWorkerPage<WorkerContractsPage>(QStringLiteral("WorkerContractsPage"));
    registerWorkerPage<WorkerCommunicationPage>(QStringLiteral("WorkerCommunicationPage"));
    registerWorkerPage<WorkerAuditPage>(QStringLiteral("WorkerAuditPage"));
    registerWorkerPage<WorkerHrFilePage>(QStringLiteral("WorkerHrFilePage"));
    // Worked time, leave and payroll: the HR page's sections and the
    // worker file's pages about time and balances.
    registerWorkerPage<WorkerTimeHistoryPage>(QStringLiteral("WorkerTimeHistoryPage"));
    registerWorkerPage<WorkerLeaveBalancesPage>(QStringLiteral("WorkerLeaveBalancesPage"));
    PageRegistry::registerPage(QStringLiteral("TimeCorrectionsPanel"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new TimeCorrectionsPanel(rhServiceOf(args), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("LeaveRequestsPanel"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new LeaveRequestsPanel(rhServiceOf(args), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("PayrollPanel"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PayrollPanel(rhServiceOf(args), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("TrainingManagementPanel"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new TrainingManagementPanel(rhServiceOf(args), args.value(QStringLiteral("openCreate")).toBool(), context.parent);
    });
    // The HR module at a tab ("tab", 0 to 6), opening the worker editor
    // ("variant" "worker") or the training form ("training") with "create".
    PageRegistry::registerPage(QStringLiteral("RhPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        std::optional<RhCreate> create;
        if (args.value(PageArg::create).toBool()) {
            const QString variant = args.value(PageArg::variant).toString();
            if (variant == u"worker")
                create = RhCreate::worker;
            else if (variant == u"training")
                create = RhCreate::training;
        }
        return new RhPage(args.value(PageArg::tab).toInt(), create, context.parent);
    });
    // The employee's own space and time clock: no arguments.
    PageRegistry::registerPage(QStringLiteral("MySpacePage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new MySpacePage(context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("MyTimePage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new MyTimePage(context.parent);
    });
}
