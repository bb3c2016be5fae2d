#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

// The one-shot HTTP listener on 127.0.0.1 that receives the browser's
// return. Every request is answered (200 when accepted, 400 otherwise) and
// closed; the first accepted one delivers its query parameters.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    explicit LoopbackListener(QObject* parent = nullptr);
    ~LoopbackListener() override;

    // IPv4 loopback only; port 0 takes any free port. False when the port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const { return _server.serverPort(); }

    // A request is accepted when it is a GET of path whose "state" equals state.
    void expect(QString path, std::optional<QString> state);

    bool isDone() const { return _result.has_value() || _error.has_value() || _cancelled; }
    // The user gave up waiting: the wait ends at once.
    void cancel();
    bool isCancelled() const { return _cancelled; }
    const std::optional<QMap<QString, QString>>& result() const { return _result; }
    const std::optional<QString>& error() const { return _error; }

    // Stops listening and cuts the connections still open.
    void close();

    static QMap<QString, QString> parseQuery(const QByteArray& query);

signals:
    // An accepted request, an error of the listener, or a cancel.
    void finished();
    // The browser's launch has ended (see DesktopKeycloakAuthService).
    void launchEnded();

private:
    void _accept();
    void _read(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, bool accepted);

    QTcpServer _server;
    QString _path;
    std::optional<QString> _state;
    std::optional<QMap<QString, QString>> _result;
    std::optional<QString> _error;
    bool _cancelled = false;
};
