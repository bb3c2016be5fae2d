/*
 * Builds a form body by appending each part, already encoded, to one byte buffer; both file
 * methods go through _addFilePart and differ in the type line they hand it. The boundary is fixed
 * at construction, because parts already written carry it and contentType announces the same one.
 */
#include "core/utils/multipart.h"

#include "core/utils/url_utils.h"

#include <QRandomGenerator>

namespace {

QByteArray quoted(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // Backslashes are doubled before quotes gain theirs; the other order would double the
    // backslash that protects a quote. Line breaks become blanks so that a name cannot end its
    // header line: a"b is written "a\"b".
    bytes.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return '"' + bytes + '"';
}

} // namespace

MultipartBody::MultipartBody()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    _boundary = "tiskrel-" + QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

MultipartBody::MultipartBody(QByteArray boundary) : _boundary(std::move(boundary)) {}

void MultipartBody::addField(const QString& name, const QString& value)
{
    _parts += "--" + _boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name) + "\r\n\r\n" +
              value.toUtf8() + "\r\n";
}

void MultipartBody::addFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                            const QByteArray& bytes)
{
    _addFilePart(name, fileName,
                 "Content-Type: " + (contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType) + "\r\n",
                 bytes);
}

void MultipartBody::addUntypedFile(const QString& name, const QString& fileName, const QByteArray& bytes)
{
    _addFilePart(name, fileName, {}, bytes);
}

void MultipartBody::_addFilePart(const QString& name, const QString& fileName, const QByteArray& typeLine,
                                 const QByteArray& bytes)
{
    _parts += "--" + _boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name) +
              "; filename=" + quoted(url::baseName(fileName)) + "\r\n" + typeLine + "\r\n" + bytes + "\r\n";
}

QByteArray MultipartBody::contentType() const { return "multipart/form-data; boundary=" + _boundary; }

// The closing delimiter goes on a copy, so encode can be called again and parts can still be added
// after it.
QByteArray MultipartBody::encode() const { return _parts + "--" + _boundary + "--\r\n"; }
