#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The failure of a mailbox connection test (a 422 on a ".../test" path):
// test() turns it into an answer, so it never reaches a screen.
class MailTestFailed : public Exception {
public:
    using Exception::Exception;
};

// A file as the backend gave it: the raw bytes and their type
// ("application/octet-stream" when the answer names none).
struct DownloadedAttachment {
    QByteArray bytes;
    QString mimeType;
};

// A file to send with an e-mail; only the base name of name travels.
struct OutgoingAttachment {
    QByteArray bytes;
    QString name;
};

// Client of the mail area of the management backend (its base followed by
// "/mail"): shared mailboxes, linked e-mails and the mailbox settings. Ids
// (mailbox, uid, folder path, linked e-mail) travel as text whatever their
// JSON type; each goes into a path as one encoded segment. "list" results
// are the objects of "data" (missing: none); "object" results are "data"
// (missing: empty); a "data" of another kind fails the call. A mailbox's
// password travels in save()'s body only and is never logged.
class MailService {
public:
    explicit MailService(AuthenticatedHttpClient client = {});

    QCoro::Task<QList<Json>> mailboxes() const;
    QCoro::Task<QList<Json>> folders(Json mailbox) const;
    // One page of 25 threads; "meta"."last_page" rebuilt from "total".
    QCoro::Task<Json> messages(Json mailbox, Json folder, int page, QString search, bool unreadOnly) const;
    QCoro::Task<Json> message(Json mailbox, Json uid, Json folder) const;
    QCoro::Task<QList<Json>> conversation(Json mailbox, Json uid, Json folder) const;
    QCoro::Task<DownloadedAttachment> attachment(Json mailbox, Json uid, int index, Json folder, bool inlined = false) const;

    QCoro::Task<Json> setFlags(const WriteHandle& write, Json mailbox, QList<Json> uids, Json folder, std::optional<bool> seen = std::nullopt,
                               std::optional<bool> flagged = std::nullopt) const;
    // target: a folder path, "archive" or "trash".
    QCoro::Task<Json> move(const WriteHandle& write, Json mailbox, QList<Json> uids, Json folder, Json target) const;
    QCoro::Task<Json> preview(WriteHandle write, Json mailbox, Json draft) const;
    // JSON without attachments, else a multipart form in the draft's order.
    QCoro::Task<Json> send(const WriteHandle& write, Json mailbox, Json draft, QList<OutgoingAttachment> attachments = {}) const;

    QCoro::Task<QList<Json>> linkedEmails(QString type, Json id) const;
    QCoro::Task<Json> linkEmails(WriteHandle write, Json mailbox, Json folder, Json uid, Json targets) const;
    QCoro::Task<Json> linkEmailByMessage(WriteHandle write, Json mailbox, Json folder, QString messageId, Json targets) const;
    QCoro::Task<QList<Json>> linkedLookup(Json mailbox, Json folder, Json uid, QString messageId) const;
    // {"clients", "chantiers", "documents", "purchases"}: lists of objects.
    QCoro::Task<Json> linkedSuggestions(Json mailbox, Json folder, Json uid) const;
    // The same with "interventions".
    QCoro::Task<Json> linkedTargets(QString search) const;
    // None when "data" is absent or null.
    QCoro::Task<std::optional<Json>> linkedRecipient(QString type, Json id) const;
    QCoro::Task<Json> linkedEmail(Json id) const;
    QCoro::Task<DownloadedAttachment> linkedAttachment(Json id, Json attachment) const;
    QCoro::Task<Json> copyLinkedAttachment(const WriteHandle& write, Json attachment, Json linkedEmail, Json recordId, QString recordType) const;
    QCoro::Task<Json> unlinkEmail(const WriteHandle& write, Json id, Json target) const;

    QCoro::Task<QList<Json>> settings() const;
    QCoro::Task<Json> mailbox(Json id) const;
    // PUT with an id, POST without.
    QCoro::Task<Json> save(WriteHandle write, std::optional<Json> id, Json body) const;
    // "delete" is a word of the language.
    QCoro::Task<Json> delete_(const WriteHandle& write, Json id) const;
    // A failed test answers {"ok": false, "message": text}.
    QCoro::Task<Json> test(WriteHandle write, Json id) const;
    QCoro::Task<QList<Json>> collaborators(QString search) const;

    static QString _base();
    // The answer rules of the area; a 422 on a path ending "/test" throws
    // MailTestFailed.
    static Json _decode(const HttpResponse& response, const QString& path);

    static constexpr int kPerPage = 25;

private:
    BackendFrame _backend;
};
