#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The process-wide change counter of the discussions: the list and an open
// thread reload on changed(). Nothing in the service raises it.
class DiscussionsChanges : public QObject {
    Q_OBJECT
public:
    int value() const { return _value; }
    // One more change: every listener reloads.
    void raise();

signals:
    void changed();

private:
    friend class DiscussionsService;
    DiscussionsChanges() = default;
    int _value = 0;
};

// One file part of a message, named and typed by the caller.
struct DiscussionFilePart {
    QString field; // as a rule "attachments[]"
    QString fileName;
    QByteArray contentType;
    QByteArray bytes;
};

// Client of the discussions API of the management backend (its base
// followed by "/discussions"). Ids are text, each one encoded segment. Every
// answer is a JSON object; a success of another kind fails.
class DiscussionsService {
public:
    explicit DiscussionsService(AuthenticatedHttpClient client = {});

    // One page of 30. The status "open" is the backend's default and never sent.
    QCoro::Task<Json> discussions(QString search, QString status, bool mine, bool unread, bool mentions, int page) const;
    QCoro::Task<Json> badges() const;
    // subject only with a non-empty "id"; participants only when some are given.
    QCoro::Task<Json> create(const WriteHandle& write, QStringList participants, std::optional<Json> subject, QString title, QString visibility) const;
    // "q" always, alone when the text is blank.
    QCoro::Task<Json> participants(QString search) const;
    QCoro::Task<Json> subjects(QString search, QString type) const;
    QCoro::Task<Json> discussion(QString id) const;
    // The same, or none when the server no longer finds it (404, 410): how
    // a deletion whose answer never came is looked up.
    QCoro::Task<std::optional<Json>> findDiscussion(QString id) const;
    QCoro::Task<Json> read(const WriteHandle& write, QString id) const;
    // JSON without files, else a multipart form with the caller's parts.
    QCoro::Task<Json> sendMessage(const WriteHandle& write, QString id, QString text, QList<DiscussionFilePart> files, bool internalNote) const;
    // action: "close", "reopen", "archive" or "unarchive".
    QCoro::Task<Json> transition(const WriteHandle& write, QString id, QString action) const;
    QCoro::Task<Json> destroy(const WriteHandle& write, QString id) const;
    // The PDF export, bytes as they came.
    QCoro::Task<QByteArray> pdf(QString id) const;
    QCoro::Task<Json> journal(QString id) const;
    QCoro::Task<Json> externals(QString id) const;
    QCoro::Task<Json> inviteExternal(const WriteHandle& write, QString id, QString email, QString name) const;
    QCoro::Task<Json> revokeExternal(const WriteHandle& write, QString id, QString externalId) const;

    static QString _base();
    static Json _decode(const HttpResponse& response);
    // Created on first use, never destroyed.
    static DiscussionsChanges& changes();

    static constexpr int kPerPage = 30;
    static constexpr int kMessagesPerPage = 50;

private:
    BackendFrame _backend;
};
