/*
 * Saves image bytes sent by the application into the user's pictures folder. The requested name is
 * first reduced to a usable file name, with a suffix taken from the bytes if it lacks one, then
 * the file is created under the first free variant of that name. Failures come back as an empty
 * path with a message, which the channel handler turns into an error reply.
 */
#include "plugins/gallery_saver_plugin.h"

#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

namespace plugins {

namespace {

constexpr int kMaxNameLength = 120;

QString baseNameOf(const QString& path)
{
    // A missing separator gives -1, so the larger index is the last separator of either kind:
    // "C:\pics/a.png" is cut at 7 and gives "a.png".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString formatSuffix(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format == "jpeg")
        return QStringLiteral("jpg");
    // Bytes that no image reader recognises get "png"; they are not rejected.
    return format.isEmpty() ? QStringLiteral("png") : QString::fromLatin1(format);
}

} // namespace

QString pictureFileName(const QString& name, const QByteArray& bytes)
{
    QString out;
    for (const QChar c : baseNameOf(name)) {
        const bool refused = c.unicode() < 0x20 || c == QLatin1Char(':') || c == QLatin1Char('*') ||
                             c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
                             c == QLatin1Char('>') || c == QLatin1Char('|');
        out += refused ? QLatin1Char('_') : c;
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // Trimmed again because the cut can end on a space. The suffix below is added after the cut,
    // so the result may be longer than the limit.
    out = out.left(kMaxNameLength).trimmed();
    if (out.isEmpty())
        out = QStringLiteral("image");
    if (QFileInfo(out).suffix().isEmpty())
        out += QLatin1Char('.') + formatSuffix(bytes);
    return out;
}

QString savePictureInto(const QString& folder, const QString& fileName, const QByteArray& bytes, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("le dossier des images est inaccessible");
        return {};
    }
    const QFileInfo info(fileName);
    // Splits at the last dot, so the second try for "a.b.png" is "a.b (2).png". The numbered form
    // needs a suffix, which pictureFileName() supplies.
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    const QDir dir(folder);
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString candidate =
            attempt == 1 ? fileName : QStringLiteral("%1 (%2).%3").arg(stem).arg(attempt).arg(suffix);
        QFile file(dir.filePath(candidate));
        // NewOnly fails when the name is taken, even by a file made a moment ago.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A taken name moves on to the next number; a failure with no such file means the
            // folder cannot be written, and more tries would not help.
            if (file.exists())
                continue;
            *error = QStringLiteral("impossible d’écrire dans le dossier des images");
            return {};
        }
        // The flush pushes buffered bytes out, so a full disk can show up here instead of going
        // unnoticed at close. The partial file is then removed.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            file.remove();
            *error = QStringLiteral("l’image n’a pas pu être écrite en entier");
            return {};
        }
        file.close();
        return file.fileName();
    }
    *error = QStringLiteral("trop d’images portent déjà ce nom");
    return {};
}

void registerGallerySaverPlugin(engine::PluginRegistrar* registrar)
{
    channelFor(registrar, channels::kGallerySaver)
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method != u"saveImage")
                return result.notImplemented();
            // An absent argument or one that is not a byte string also ends up empty and is
            // refused below.
            const QByteArray bytes = argument(call, "bytes").toByteArray();
            if (bytes.isEmpty())
                return result.error(QStringLiteral("invalid_image"), QStringLiteral("l’image est vide"));
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            if (folder.isEmpty())
                return result.error(QStringLiteral("unavailable"), QStringLiteral("aucun dossier d’images sur ce poste"));
            QString error;
            const QString path = savePictureInto(folder, pictureFileName(textArgument(call, "name"), bytes), bytes, &error);
            if (path.isEmpty())
                return result.error(QStringLiteral("write_failed"), error);
            result.success(path);
        });
}

} // namespace plugins
