/*
 * Gives shell tests a FocusHomePage over a fake backend, sample companies, modules and pages to
 * open in it, and readers for the titles it shows. SetUp primes the backend before the test body;
 * make() then builds, shows and settles the shell, so other answers belong before that call. The
 * fixture owns the shell, and the reference from make() ends with it.
 */
#pragma once

#include "core/config/app_config.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/screen_scaffold.h"
#include "focus/focus_home_page.h"
#include "focus/focus_task_hub.h"
#include "focus/focus_top_bar.h"
#include "support/fake_backend.h"
#include "support/quiet_shell_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

// A shell for the company "acme" over a fake main and management backend
// that answer with empty rights, no features, no tasks and no dock arrangement.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        serveQuietShell(backend);
    }
    // The shell goes first, while the backend and session it uses still exist; events it leaves
    // behind get their turn before the configuration is unloaded.
    void TearDown() override
    {
        shell.reset();
        kit::settle();
        AppConfig::unload();
    }

    static CompanyChoice acme() { return {QStringLiteral("acme"), QStringLiteral("Acme"), QStringLiteral("BE0123")}; }
    static CompanyChoice beta() { return {QStringLiteral("beta"), QStringLiteral("Beta"), QString()}; }

    FocusHomePage& make(QList<CompanyChoice> companies = {acme()}, int width = 1000, int height = 700)
    {
        // A chosen company is only recorded in selected; nothing is switched. On a second make()
        // the new shell is built before the assignment destroys the old one, so reset shell first
        // if the two must not overlap.
        shell = std::make_unique<FocusHomePage>(companies, acme(), [this](CompanyChoice chosen) {
            selected.append(chosen.slug);
            return done();
        });
        shell->resize(width, height);
        shell->show();
        kit::settle();
        return *shell;
    }
    static QCoro::Task<void> done() { co_return; }

    // A module whose page publishes title and one action in its space.
    static FocusModule pageModule(const QString& id, const QString& title = {})
    {
        FocusModule module;
        module.id = id;
        module.label = QStringLiteral("Module ") + id;
        module.icon = QStringLiteral("star");
        module.application = QStringLiteral("tiskrel");
        // Captures by value, since the builder runs after pageModule() has returned. The id
        // "clients" gives the keys body-clients and action-clients.
        module.builder = [id, title](const FocusPageContext& context) -> QWidget* {
            auto* body = new QLabel(QStringLiteral("Corps ") + id);
            body->setObjectName(QStringLiteral("body-") + id);
            auto* page = new TiskrelScreenScaffold(title.isEmpty() ? id : title, body, context.parent);
            TiskrelHeaderAction action;
            action.key = QStringLiteral("action-") + id;
            action.label = QStringLiteral("Agir");
            page->setActions({action});
            return page;
        };
        return module;
    }

    // A plain page builder (no header published).
    static FocusPageBuilder plainPage(const QString& name)
    {
        return [name](const FocusPageContext& context) -> QWidget* {
            auto* label = new QLabel(name, context.parent);
            label->setObjectName(QStringLiteral("page-") + name);
            return label;
        };
    }

    // Empty while the title is hidden within the shell, as on the launcher. The full text is read
    // from a property because the label may show it shortened.
    QString barTitle() const
    {
        QLabel* title = shell->topBar()->titleArea()->titleLabel();
        return title->isVisibleTo(shell.get()) ? title->property("fullText").toString() : QString();
    }
    // Reads the active space and not the bar, so it still gives the content's title while the
    // launcher covers it.
    QString contentTitle() const
    {
        const FocusSpace* space = shell->activeSpace();
        return space->content() ? space->content()->title : QString();
    }

    // Destruction runs in reverse order of declaration, so the shell must stay below the backend
    // and session.
    FakeBackend backend;
    TestSession session;
    std::unique_ptr<FocusHomePage> shell;
    QStringList selected;
};
