#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// One part of a multipart/form-data body, as cpp-httplib's parser took it apart.
struct RecordedPart {
    QString name;
    QString fileName; // "" for a plain field
    QString contentType;
    QByteArray content;
};

// One request as the fake backend received it.
struct RecordedRequest {
    QString method;
    QString path;   // decoded path, without the query
    QString query;  // the raw query text, as sent
    QString target; // the raw path and query, as sent (segments still encoded)
    QList<QPair<QString, QString>> headers; // names in lower case
    QByteArray body;
    QList<RecordedPart> parts; // multipart bodies only, ordered by part name
    // The query as the server's own parser read it (a "+" is a blank), by key.
    QList<QPair<QString, QString>> params;

    QString header(const QString& name) const; // "" when absent
    bool hasHeader(const QString& name) const;
    QString queryValue(const QString& key) const; // decoded; "" when absent
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // wait before answering

    static FakeResponse json(int status, QByteArray body)
    {
        FakeResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }
};

// A real HTTP server on 127.0.0.1 (port chosen by the system) with a route
// table and a record of every request. Routes are matched on method and
// path; a path ending in "*" matches any path with that prefix. Unmatched
// requests get 404 with an empty body. Handlers run on the server's
// threads: keep them to the request they are given.
class FakeBackend {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    int port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    QString url(const QString& path) const { return baseUrl() + path; }

    void on(const QString& method, const QString& path, Handler handler);
    void on(const QString& method, const QString& path, int status, QByteArray body);
    // Answers once per entry, in order; the last one repeats.
    void onSequence(const QString& method, const QString& path, QList<FakeResponse> responses);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& method, const QString& path) const;
    int count(const QString& method, const QString& path) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
