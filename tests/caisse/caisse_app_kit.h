#pragma once

// Helpers of the till's screen tests: a fake terminal API with sellers and
// tills, the till's container pointed at it and at a folder of the test.

#include "support/source_dir.h"

#include "caisse/core/providers.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace caisse_kit {

// Sellers s-1..s-count named "Prénom<i> Nom<i>".
inline QByteArray sellersAnswer(int count)
{
    Json data = Json::array();
    for (int i = 1; i <= count; ++i)
        data.push_back({{"keycloak_id", QStringLiteral("s-%1").arg(i).toStdString()},
                        {"prenom", QStringLiteral("Prénom%1").arg(i).toStdString()},
                        {"nom", QStringLiteral("Nom%1").arg(i).toStdString()}});
    return json::dump(Json{{"data", data}});
}

inline QByteArray unlockAnswer(const char* token = "seller-token")
{
    return json::dump(Json{{"data",
                            {{"access_token", token},
                             {"utilisateur", {{"prenom", "Marie"}, {"nom", "Dupont"}}},
                             {"societe", {{"slug", "boulangerie-dupont"}}}}}});
}

inline Json sampleUnlockData() { return Json::parse(unlockAnswer())["data"]; }

// The fake terminal API under "/api" with its FakePlugins and a signed-in user.
class CaisseScreenTest : public ::testing::Test {
protected:
    CaisseScreenTest() : session(QStringLiteral("user-token"), QStringLiteral("boulangerie-dupont"))
    {
        caisseOverridesStandIn() = CaisseOverrides{.databaseFolder = folder.path(), .apiBase = backend.url("/api"), .cashMachine = {}};
    }
    ~CaisseScreenTest() override
    {
        // A request left running by a container already closed would hang into the next test.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        caisseOverridesStandIn().reset();
    }

    std::shared_ptr<CaisseProviders> makeProviders()
    {
        return std::make_shared<CaisseProviders>(*caisseOverridesStandIn());
    }

    FakePlugins plugins;
    TestSession session;
    QTemporaryDir folder;
    FakeBackend backend;
};

// Writes widget as <name>.png under the artifacts folder (TISKREL_ARTIFACTS/caisse, else a
// temporary folder) for a look by eye; false when nothing could be written.
inline bool writeCaisseScreenshot(QWidget* widget, const QString& name)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(base + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The visible widget of that key in any window (dialogs open above the screen), or null.
inline QWidget* visibleInAnyWindow(const QString& key)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (QWidget* found = kit::byKey(top, key, true))
            return found;
    return nullptr;
}

// The source tree (for the Node checks).
inline QString caisseSourceDir() { return kit::sourceDir(); }

// Runs a Node script of this folder with arguments; what it printed.
inline QByteArray runCaisseNode(const QString& script, const QStringList& arguments)
{
    const QString root = caisseSourceDir();
    if (!QDir(root + QStringLiteral("/node_modules/haversine")).exists())
        throw std::runtime_error("node_modules is missing: run npm ci at the repository root");
    QProcess node;
    node.start(QStringLiteral("node"), QStringList{root + QStringLiteral("/tests/caisse/") + script} + arguments);
    if (!node.waitForFinished(30000) || node.exitCode() != 0)
        throw std::runtime_error("node check failed: " + node.readAllStandardError().toStdString());
    return node.readAllStandardOutput();
}

// Writes what the widget shows as "<name>.png" under the artifacts folder
// (TISKREL_ARTIFACTS/caisse, else a temporary folder), for a look by eye.
inline bool saveShot(QWidget* widget, const QString& name)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(base + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace caisse_kit
