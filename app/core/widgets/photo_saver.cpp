/*
 * Fetches a photo under a size limit, asks where to put it and writes it there; success and errors
 * end in a snack bar, a dismissed dialog in silence.
 */
#include "core/widgets/photo_saver.h"

#include "core/http/photo_fetch.h"
#include "core/platform/platform_channels.h"
#include "core/ui/snack_bar.h"
#include "core/utils/exceptions.h"
#include "core/utils/file_errors.h"
#include "core/utils/url_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {

void writePhoto(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The target is replaced only at commit(), so a failed write leaves an existing file as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Enregistrement de la photo impossible : ") + fileErrorText(file));
}

QStringList imageFilters() { return {QStringLiteral("Images (*.jpg *.jpeg *.png *.webp)")}; }

} // namespace

QString PhotoSaver::fileNameFor(const QUrl& address)
{
    QString text = address.toString();
    // For an address ending in "/img/cat.png?w=80" this leaves "cat.png?w=80", and the cut below
    // "cat.png".
    text = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    if (question >= 0)
        text.truncate(question);
    return url::sanitizeFileName(text.trimmed(), QStringLiteral("photo.jpg"));
}

QCoro::Task<void> PhotoSaver::saveFromUrl(QWidget* context, QUrl address)
{
    // The widget may vanish during the download or the dialog; the photo is still written, only
    // the message is dropped.
    const QPointer<QWidget> page(context);
    try {
        const QByteArray bytes = co_await fetchPhoto(address, kMaxBytes);
        const QString name = fileNameFor(address);
        const std::optional<QString> path =
            co_await FileDialogs::savePath(QStringLiteral("Enregistrer la photo"), name, imageFilters());
        if (!path || path->isEmpty())
            co_return;
        writePhoto(*path, bytes);
        if (page)
            showSnackBar(page, QStringLiteral("Photo enregistrée : ") + name);
    } catch (...) {
        if (page)
            showSnackBar(page, QStringLiteral("Erreur : ") + errorText(std::current_exception()));
    }
}
