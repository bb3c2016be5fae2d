#pragma once

#include "support/source_dir.h"

#include <QByteArray>
#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "core/ui/snack_bar.h"
#include "core/utils/exceptions.h"
#include "support/widget_kit.h"

#include <QChildEvent>
#include <QEvent>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>
#include <vector>

// The text form of a task's failure, or "<no failure>".
template <typename T>
QString settingsFailureOf(QCoro::Task<T> task)
{
    try {
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

// Every snack bar shown over a window, in order: a failure told twice shows twice.
class SettingsSnacks : public QObject {
public:
    explicit SettingsSnacks(QWidget* window) { window->installEventFilter(this); }
    QStringList texts;
    int count(const QString& text) const { return int(texts.count(text)); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished)
            if (auto* bar = qobject_cast<TiskrelSnackBar*>(static_cast<QChildEvent*>(event)->child()))
                texts << bar->text();
        return false;
    }
};

inline QString settingsSourceDir() { return kit::sourceDir(); }

// Runs one of this folder's Node checks and gives what it printed.
inline QByteArray runSettingsNodeCheck(const QString& script, const QStringList& arguments, const QByteArray& input = {})
{
    const QString root = settingsSourceDir();
    if (!QDir(root + QStringLiteral("/node_modules/busboy")).exists() || !QDir(root + QStringLiteral("/node_modules/ibantools")).exists())
        throw std::runtime_error("node_modules is missing: run npm ci at the repository root");
    QProcess node;
    node.start(QStringLiteral("node"), QStringList{root + QStringLiteral("/tests/settings/") + script} + arguments);
    if (!node.waitForStarted(10000))
        throw std::runtime_error("node could not be started");
    node.write(input);
    node.closeWriteChannel();
    if (!node.waitForFinished(30000) || node.exitCode() != 0)
        throw std::runtime_error("node check failed: " + node.readAllStandardError().toStdString());
    return node.readAllStandardOutput();
}

// Where the settings screenshots go: under $TISKREL_ARTIFACTS when set, else a temporary folder.
inline QString settingsShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-settings-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/settings");
    QDir().mkpath(base);
    return base;
}

// A window of the given size holding widget alone, kept in windows and shown.
inline QWidget* settingsShotWindow(std::vector<std::unique_ptr<QWidget>>& windows, QWidget* widget, int width, int height)
{
    auto* window = new QWidget();
    windows.emplace_back(window);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(widget);
    window->resize(width, height);
    window->show();
    return window;
}

// Saves a still picture of widget as name.png in the screenshots folder.
inline bool saveSettingsShot(QWidget* widget, const QString& name)
{
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(settingsShotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}
