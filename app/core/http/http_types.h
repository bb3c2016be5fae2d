#pragma once

#include "core/utils/write_handle.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// Header list with names compared without regard to case; order kept.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<QPair<QByteArray, QByteArray>> entries) : _entries(entries) {}

    bool contains(const QByteArray& name) const;
    QByteArray value(const QByteArray& name) const; // "" when absent
    // Replaces every entry of that name.
    void set(const QByteArray& name, const QByteArray& value);
    void add(const QByteArray& name, const QByteArray& value) { _entries.append({name, value}); }
    void remove(const QByteArray& name);
    const QList<QPair<QByteArray, QByteArray>>& entries() const { return _entries; }
    bool isEmpty() const { return _entries.isEmpty(); }

private:
    QList<QPair<QByteArray, QByteArray>> _entries;
};

// How much an answer may weigh: every answer is capped, and the few that are
// files or whole catalogues name the larger cap (http_exchange::answerCap).
enum class AnswerSize { ordinary, large };

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    // The whole body, held in memory so that it can be sent again byte for
    // byte. A multipart body is encoded by MultipartBody; the caller sets its
    // Content-Type (with the boundary) in headers and marks it multipart.
    QByteArray body;
    bool multipart = false;
    // Never put on the wire twice by the network layer (Qt resends a request
    // whose connection closed before the answer): for writes whose repeat the
    // caller decides.
    bool sendOnce = false;
    // How long to wait for the head of the answer; the client's own limit when none.
    std::optional<std::chrono::milliseconds> headLimit;
    // Past its cap the answer is no longer read and the request fails.
    AnswerSize answerSize = AnswerSize::ordinary;
    // The kit's handle of the write it belongs to: a request that is not a
    // load goes out only with one (write_handle.h).
    std::optional<WriteHandle> write;

    HttpRequest& by(const WriteHandle& handle)
    {
        write = handle;
        return *this;
    }
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QString reasonPhrase;
    QUrl url; // the final address, after redirects
    // The method of the request it answers ("" when not known): a write's
    // success is read more strictly than a load's.
    QByteArray method;

    QString text() const { return QString::fromUtf8(body); }
    bool isSuccess() const { return status >= 200 && status < 300; }
};
