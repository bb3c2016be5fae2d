/*
 * Takes each connection's bytes as they arrive, keeps them on the socket until a whole request is
 * there, then records it, writes the next answer and closes the connection. The work is done in
 * slots, so the test's event loop has to run for anything to be answered.
 */
#include "raw_capture_server.h"

#include <QTcpSocket>

QByteArray RawCaptureServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key == name.toLower())
            return value;
    return {};
}

RawCaptureServer::RawCaptureServer()
{
    // Port 0 lets the system choose a free port; `baseUrl` reads it back.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString RawCaptureServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

void RawCaptureServer::_read(QTcpSocket* socket)
{
    // A request may come in several pieces, so the earlier ones are put back in front of the new
    // bytes.
    QByteArray buffer = socket->property("captured").toByteArray() + socket->readAll();
    socket->setProperty("captured", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    request.requestLine = lines.value(0).trimmed();
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            length = value.toLongLong();
    }
    // The 4 skips the blank line: headers ending at 100 with a length of 20 need 124 bytes.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    _requests.append(request);
    socket->setProperty("captured", QByteArray());
    // The last answer is never taken out, so it serves all later requests.
    const auto [status, body] = _answers.size() > 1 ? _answers.takeFirst() : _answers.first();
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}
