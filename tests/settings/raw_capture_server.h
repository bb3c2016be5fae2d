/*
 * Listens on a free loopback port, gathers the bytes of each connection until a whole request is
 * there, stores it untouched and answers. A test points a client at baseUrl(), lets it send, then
 * reads captured. The function at the end hands a stored body to a Node script, which returns its
 * multipart parts as JSON.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "core/utils/json.h"
#include "settings_test_kit.h"

// A loopback HTTP server that keeps each request's bytes exactly as they
// came (the fake backend takes multipart bodies apart) and answers each
// with a fixed JSON answer.
class RawCaptureServer : public QObject {
public:
    struct Captured {
        QByteArray head;
        QByteArray body;

        QString header(const QByteArray& name) const
        {
            for (const QByteArray& line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    return QString::fromUtf8(line.mid(colon + 1).trimmed());
            }
            return {};
        }
    };

    explicit RawCaptureServer(QByteArray answer) : _answer(std::move(answer))
    {
        // Port 0 lets the system choose a free port, which baseUrl() then reports.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    QList<Captured> captured;

private:
    // A request may arrive in several pieces, so this returns early until it is complete. With a
    // head of 100 bytes and a content-length of 20, it waits for 100 + 4 + 20 = 124 bytes.
    void _read(QTcpSocket* socket)
    {
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Captured request{buffer.left(end), {}};
        // Without this header the text is empty and converts to 0, so the request ends with its
        // head.
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        captured.append(request);
        buffer.clear();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(_answer.size()) + "\r\n\r\n" + _answer);
        // Qt sends what is still waiting to be written before it closes.
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QByteArray _answer;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

// The parts of a captured multipart body, as busboy reads them.
inline Json settingsMultipartParts(const RawCaptureServer::Captured& request)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("body"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("the captured body could not be written");
    file.write(request.body);
    // Closing writes out what is still buffered, so the script reads the full body.
    file.close();
    return json::parse(runSettingsNodeCheck(QStringLiteral("multipart_parts.mjs"), {path, request.header("content-type")}));
}
