#pragma once

#include "core/config/app_config.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/section_tabs.h"
#include "focus/focus_dock.h"
#include "focus/focus_home_page.h"
#include "focus/focus_space.h"
#include "support/fake_backend.h"
#include "support/quiet_shell_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// A shell with the dock plugged in, for the company "acme", over a fake main
// and management backend: empty rights, no features, no tasks, and the dock
// arrangement the test gives (none by default).
class DockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        serveQuietShell(backend);
        registerFocusDock();
    }
    void TearDown() override
    {
        shell.reset();
        kit::settle();
        FocusHomePage::setDockFactory({});
        FocusHomePage::setPhoneActionsFactory({});
        FocusHomePage::setPhoneBarActionsFactory({});
        AppConfig::unload();
    }

    static CompanyChoice acme() { return {QStringLiteral("acme"), QStringLiteral("Acme"), QStringLiteral("BE0123")}; }
    static QCoro::Task<void> done() { co_return; }

    FocusHomePage& make(int width = 1000, int height = 700)
    {
        shell = std::make_unique<FocusHomePage>(QList<CompanyChoice>{acme()}, acme(), [](CompanyChoice) { return done(); });
        shell->resize(width, height);
        shell->show();
        kit::settle();
        return *shell;
    }

    template <typename T = QWidget>
    T* key(const QString& name) const
    {
        return kit::byKey<T>(shell.get(), name, true);
    }
    QWidget* dock() const { return shell->dockArea()->findChild<QWidget*>(QStringLiteral("focus-dock")); }

    // A page whose scaffold holds section tabs; the selection lands in *selected.
    static FocusPageBuilder tabbedPage(QStringList labels, std::shared_ptr<int> selected)
    {
        return [labels, selected](const FocusPageContext& context) -> QWidget* {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            QList<TiskrelSectionTab> tabs;
            for (const QString& label : labels)
                tabs << TiskrelSectionTab{label, QStringLiteral("star"), QString()};
            TiskrelSectionTabs* bar = nullptr;
            bar = new TiskrelSectionTabs(tabs, 0, [selected](int index) { *selected = index; });
            column->addWidget(bar);
            column->addWidget(new QLabel(QStringLiteral("Contenu")));
            return new TiskrelScreenScaffold(QStringLiteral("Onglets"), body, context.parent);
        };
    }

    // A page that publishes the given actions in its header.
    static FocusPageBuilder actionsPage(QList<TiskrelHeaderAction> actions)
    {
        return [actions](const FocusPageContext& context) -> QWidget* {
            auto* page = new TiskrelScreenScaffold(QStringLiteral("Actions"), new QLabel(QStringLiteral("Corps")), context.parent);
            page->setActions(actions);
            return page;
        };
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<FocusHomePage> shell;
};

// PNG files for a look by eye: under $TISKREL_ARTIFACTS/dock when set, else a
// folder of the temporary directory.
inline QString dockShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-dock-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/dock");
    QDir().mkpath(base);
    return base;
}

inline bool saveShot(QWidget* widget, const QString& name)
{
    // The colour changes are animations: the picture waits until they have ended.
    const bool still = kit::waitUntil([widget] {
        for (const QAbstractAnimation* animation : widget->findChildren<QAbstractAnimation*>())
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0)
                return false;
        return true;
    });
    kit::settle(5);
    if (!still)
        return false;
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(dockShotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}
