/*
 * Chooses the French reason for a failed write from the file's error code, after logging the
 * system's own text. The code alone is too coarse, so the target and its folder are also looked
 * at, as they are now and not as they were when the write failed.
 */
#include "core/utils/file_errors.h"

#include <QDebug>
#include <QFileInfo>

QString fileErrorText(const QFileDevice& file)
{
    qWarning().noquote() << "File" << file.fileName() << "failed:" << file.errorString();
    const QFileInfo target(file.fileName());
    const QFileInfo folder(target.absolutePath());
    // Tested before the code, so that a folder in the file's place is named as the cause whatever
    // the code says.
    if (target.isDir())
        return QStringLiteral("ce nom est celui d’un dossier.");
    switch (file.error()) {
    case QFileDevice::ResourceError:
        return QStringLiteral("le disque est plein.");
    case QFileDevice::OpenError:
        if (!folder.isDir())
            return QStringLiteral("le dossier n’existe pas.");
        // Almost always the rights: the folder is there but takes no file.
        return QStringLiteral("accès refusé à cet emplacement.");
    case QFileDevice::WriteError:
        // A write-protected file is a more exact cause than the disk, so it is ruled out first.
        if (target.exists() && !target.isWritable())
            return QStringLiteral("le fichier existant est protégé en écriture.");
        return QStringLiteral("l’écriture sur le disque a échoué (disque plein ou retiré ?).");
    case QFileDevice::RenameError:
        return QStringLiteral("le fichier n’a pas pu remplacer l’ancien (droits d’accès ?).");
    case QFileDevice::PermissionsError:
        return QStringLiteral("accès refusé.");
    default:
        return QStringLiteral("erreur du système de fichiers.");
    }
}
