#pragma once

#include <QByteArray>
#include <QString>

// A multipart/form-data body encoded into memory, so that a request can be
// sent again byte for byte (QHttpMultiPart cannot be resent). The boundary is
// drawn once per body.
class MultipartBody {
public:
    MultipartBody();
    explicit MultipartBody(QByteArray boundary);

    void addField(const QString& name, const QString& value);
    // The file name sent is the base name of fileName, never a path.
    void addFile(const QString& name, const QString& fileName, const QByteArray& contentType, const QByteArray& bytes);
    // The same part with no Content-Type line of its own (addFile writes
    // application/octet-stream when given none), for servers that read the
    // type from the bytes.
    void addUntypedFile(const QString& name, const QString& fileName, const QByteArray& bytes);

    const QByteArray& boundary() const { return _boundary; }
    QByteArray contentType() const;
    QByteArray encode() const;

private:
    void _addFilePart(const QString& name, const QString& fileName, const QByteArray& typeLine, const QByteArray& bytes);

    QByteArray _boundary;
    QByteArray _parts;
};
