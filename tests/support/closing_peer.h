#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// A peer that reads each request's head and then, without a word, closes the
// connection (or, when silent, keeps it open and never answers): the answer
// to a write is lost, and whether it took place cannot be known. It records
// the method of every request that reached it.
class ClosingPeer : public QTcpServer {
public:
    explicit ClosingPeer(bool silent = false)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this, silent] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, silent] {
                    _heads[socket] += socket->readAll();
                    if (!_heads[socket].contains("\r\n\r\n"))
                        return;
                    const QByteArray head = _heads.take(socket);
                    requests.append(head.left(head.indexOf(' ')));
                    if (!silent)
                        socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(serverPort()); }
    QList<QByteArray> requests;

private:
    QHash<QTcpSocket*, QByteArray> _heads;
};
