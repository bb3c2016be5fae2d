#pragma once

#include "core/company/company_context_gate.h"
#include "focus/focus_home_page.h"

#include <QPointer>

// The switch of a gate that has gone: nothing to do.
inline QCoro::Task<void> focusNoCompanySwitch()
{
    co_return;
}

// Makes the company gate show FocusHomePage for the active company. Called
// once at start (and by tests).
inline void registerFocusHomeShell()
{
    CompanyContextGate::setShellFactory([](const QString& slug, CompanyContextGate* gate) -> QWidget* {
        std::optional<CompanyChoice> company = gate->selectedCompany();
        if (!company)
            company = CompanyChoice{slug, slug, QString()};
        QPointer<CompanyContextGate> target(gate);
        FocusHomePage::SelectCompany select = [target](CompanyChoice chosen) -> QCoro::Task<void> {
            return target ? target->_select(std::move(chosen)) : focusNoCompanySwitch();
        };
        // Built ahead, it starts once the gate opens it.
        return new FocusHomePage(gate->companies(), *company, std::move(select), gate, !gate->buildsAhead());
    });
    CompanyContextGate::setShellOpener([](QWidget* shell, CompanyContextGate* gate) {
        if (auto* page = qobject_cast<FocusHomePage*>(shell))
            if (const std::optional<CompanyChoice> company = gate->selectedCompany())
                page->open(gate->companies(), *company);
    });
}
