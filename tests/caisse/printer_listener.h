#pragma once

// A receipt or label printer on 127.0.0.1 for the printing tests: keeps
// the bytes of each connection as they came.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace caisse_kit {

class PrinterListener : public QObject {
public:
    // refuseAfter > 0: the listener closes after that many connections, so
    // the next ones are refused.
    explicit PrinterListener(int refuseAfter = 0) : _refuseAfter(refuseAfter)
    {
        _server.listen(QHostAddress::LocalHost);
        _port = _server.serverPort();
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                const qsizetype index = streams.size();
                streams.append(QByteArray());
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] { streams[index] += socket->readAll(); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
                    streams[index] += socket->readAll();
                    ++closed;
                    socket->deleteLater();
                });
                if (_refuseAfter > 0 && streams.size() >= _refuseAfter)
                    _server.close();
            }
        });
    }

    quint16 port() const { return _port; }

    QList<QByteArray> streams;
    int closed = 0;

private:
    QTcpServer _server;
    quint16 _port = 0;
    int _refuseAfter;
};

// A port nothing listens on.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace caisse_kit
