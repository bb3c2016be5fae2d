/*
 * Answers the application's file requests with Qt dialogs. The channel handler maps three methods
 * onto one dialog routine, which differs by save mode and by single or multiple choice. The reply
 * is kept with the open dialog and sent from its finished signal, so the handler returns long
 * before the user has chosen.
 */
#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QCborArray>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace plugins {

namespace {

// Opens the dialog without blocking: the answer is sent when it closes. A
// cancelled dialog answers null.
void runDialog(QWidget* view, const engine::MethodCall& call, bool save, const engine::MethodResult& result, bool several = false)
{
    const QString directory = textArgument(call, "initialDirectory");
    auto* dialog = new QFileDialog(dialogParent(view), textArgument(call, "title"), directory);
    // Nothing else holds the dialog: it deletes itself once closed, and the connection below goes
    // with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList filters = textListArgument(call, "filters");
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        const QString suggested = textArgument(call, "suggestedName");
        // A bare name is placed in the requested directory: "a.pdf" with "/docs" preselects
        // "/docs/a.pdf".
        if (!suggested.isEmpty())
            dialog->selectFile(directory.isEmpty() ? suggested : QDir(directory).filePath(suggested));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // The result is captured by value because this runs after runDialog() has returned. Acceptance
    // and cancellation both end here, told apart by the code.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, result, several](int code) {
        const QStringList chosen = dialog->selectedFiles();
        if (several) {
            // Stays empty on cancellation, so the caller gets a list in both cases, never null.
            QCborArray paths;
            if (code == QDialog::Accepted)
                for (const QString& path : chosen)
                    paths.append(QDir::toNativeSeparators(path));
            return result.success(paths);
        }
        if (code == QDialog::Accepted && !chosen.isEmpty())
            result.success(QDir::toNativeSeparators(chosen.constFirst()));
        else
            result.success(nullValue());
    });
    dialog->open();
}

} // namespace

void registerFileSelectorPlugin(engine::PluginRegistrar* registrar)
{
    // Guarded, so a request made after the view is destroyed sees a null pointer instead of a
    // dangling one.
    QPointer<QWidget> view = registrar->view();
    channelFor(registrar, channels::kFileSelector)
        .setMethodCallHandler([view](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method == u"openFile")
                return runDialog(view, call, false, result);
            if (call.method == u"openFiles")
                return runDialog(view, call, false, result, true);
            if (call.method == u"getSavePath")
                return runDialog(view, call, true, result);
            result.notImplemented();
        });
}

} // namespace plugins
