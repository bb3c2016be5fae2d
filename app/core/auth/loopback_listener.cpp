/*
 * Gathers each connection's bytes until the head of an HTTP request is complete, checks its
 * method, path and state, answers it, and keeps the query parameters of the first accepted one as
 * the result. The outcome is settled once: after a result, an error or a cancel, isDone() holds
 * and finished() is not emitted again. Each socket carries its own progress in the dynamic
 * properties "buffer" and "answered". expect() has to come before the request, since nothing is
 * accepted without a state.
 */
#include "core/auth/loopback_listener.h"

#include <QTcpSocket>
#include <QUrl>

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;

QString decodeComponent(QByteArray text)
{
    // A plus stands for a space in a query. Replacing it before the percent decoding keeps an
    // encoded plus intact: "a+b%2Bc" gives "a b+c".
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

} // namespace

LoopbackListener::LoopbackListener(QObject* parent) : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &LoopbackListener::_accept);
    connect(&_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (isDone())
            return;
        _error = _server.errorString();
        emit finished();
    });
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::cancel()
{
    if (isDone())
        return;
    _cancelled = true;
    emit finished();
    emit launchEnded();
}

bool LoopbackListener::listen(quint16 port) { return _server.listen(QHostAddress(QHostAddress::LocalHost), port); }

void LoopbackListener::expect(QString path, std::optional<QString> state)
{
    _path = path.isEmpty() ? QStringLiteral("/") : path;
    _state = std::move(state);
}

void LoopbackListener::close()
{
    _server.close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        if (socket->property("answered").toBool())
            continue; // its answer is on the way; it closes itself
        socket->abort();
        socket->deleteLater();
    }
}

QMap<QString, QString> LoopbackListener::parseQuery(const QByteArray& query)
{
    QMap<QString, QString> parameters;
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QString key = decodeComponent(eq < 0 ? pair : pair.left(eq));
        // insert() replaces, so a repeated key keeps its last value. A pair without "=" is kept as
        // a key with a null string.
        parameters.insert(key, eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1)));
    }
    return parameters;
}

void LoopbackListener::_accept()
{
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // Moved from the server to the listener, because close() finds the open sockets among the
        // listener's children.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackListener::_read(QTcpSocket* socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // The limit counts only while the blank line is missing: 16384 bytes without it still wait
        // for more, 16385 are refused.
        if (buffer.size() > kMaxRequestHead)
            _answer(socket, false);
        else
            socket->setProperty("buffer", buffer);
        return;
    }
    // "GET /path?query HTTP/1.1"
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    bool accepted = false;
    QMap<QString, QString> parameters;
    if (line.size() == 3 && line.at(2).startsWith("HTTP/")) {
        const QByteArray target = line.at(1);
        const qsizetype question = target.indexOf('?');
        const QString path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
        parameters = parseQuery(question < 0 ? QByteArray() : target.mid(question + 1));
        // Without an expected state the chain stops before *_state is read. The contains() test
        // refuses a request that has no "state" even if the expected one is empty.
        accepted = line.at(0) == "GET" && path == _path && _state && parameters.contains(QStringLiteral("state"))
            && parameters.value(QStringLiteral("state")) == *_state;
    }
    // Answered before finished() is emitted: a receiver that calls close() then finds the socket
    // marked and lets its answer go out.
    _answer(socket, accepted);
    if (accepted && !isDone()) {
        _result = parameters;
        emit finished();
    }
}

void LoopbackListener::_answer(QTcpSocket* socket, bool accepted)
{
    const QByteArray body = accepted ? QStringLiteral("Retour reçu. Vous pouvez revenir dans TIskreL Suite.").toUtf8()
                                     : QStringLiteral("Retour de connexion invalide.").toUtf8();
    QByteArray response = accepted ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
    response += "Content-Type: text/plain; charset=utf-8\r\n"
                "Cache-Control: no-store\r\n"
                "Connection: close\r\n"
                "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->setProperty("answered", true);
    socket->setProperty("buffer", QVariant());
    socket->write(response);
    socket->flush();
    // Closes only once the pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}
