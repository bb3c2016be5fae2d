#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

// A bare HTTP/1.1 server on 127.0.0.1 that keeps each request's bytes as
// they came. The fake backend's server parses multipart bodies itself and
// keeps no body for them; a multipart body is checked here instead.
// Runs on the test's own event loop.
class RawCaptureServer : public QObject {
public:
    struct Request {
        QByteArray requestLine;
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    RawCaptureServer();
    QString baseUrl() const;
    // The answers, in order; the last one repeats.
    void answer(QList<QPair<int, QByteArray>> statusAndJsonBody) { _answers = std::move(statusAndJsonBody); }
    const QList<Request>& requests() const { return _requests; }

private:
    void _read(class QTcpSocket* socket);

    QTcpServer _server;
    QList<QPair<int, QByteArray>> _answers{{200, "{}"}};
    QList<Request> _requests;
};
