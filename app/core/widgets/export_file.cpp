/*
 * Asks the user for a destination, then writes the bytes there. Cancelling returns false before
 * anything touches the disk.
 */
#include "core/widgets/export_file.h"

#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"
#include "core/utils/file_errors.h"
#include "core/utils/url_utils.h"

#include <QSaveFile>

namespace {

void writeWhole(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a short
    // write or a full disk leaves an existing file at path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Enregistrement du fichier impossible : ") + fileErrorText(file));
}

} // namespace

QCoro::Task<bool> saveExportFile(QByteArray bytes, QString fileName, QString mimeType)
{
    // The desktop file system keeps no MIME tag: the type only names the content.
    (void)mimeType;
    const QString suggested = url::sanitizeFileName(fileName, QStringLiteral("export"));
    const std::optional<QString> path = co_await FileDialogs::savePath(QStringLiteral("Enregistrer le fichier"), suggested);
    if (!path || path->isEmpty())
        co_return false;
    writeWhole(*path, bytes);
    co_return true;
}
