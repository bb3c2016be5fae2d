#pragma once

#include "core/http/backend_frame.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A refused answer of the employee's own space: the server's "message", else
// "Erreur HTTP N", and the status, by which the page hides a section (403, 404).
class MySpaceException : public ApiFailure {
public:
    MySpaceException(QString message, int status) : ApiFailure(std::move(message), status) {}
    int httpStatus() const { return status().value_or(0); }
};

// The HR backend (RH_API_BASE_URL) as the signed-in employee sees it: every
// path is under "/me" and the backend finds the worker record from the
// account and the active company. A cheap handle over one authenticated
// client; no state, nothing cached, records stay JSON.
//
// Answers: 200 to 299 pass (a read must then be one JSON object); any other
// status fails with MySpaceException. The writes are never resent but by the
// client's own single repeat after a 401.
class MySpaceService {
public:
    explicit MySpaceService(AuthenticatedHttpClient client = {});

    QCoro::Task<Json> profile() const;
    // "balances", "requests", "absence_types".
    QCoro::Task<Json> leave() const;
    // The objects of "data", in order.
    QCoro::Task<QList<Json>> documents() const;
    QCoro::Task<QList<Json>> contracts() const;
    // "trainings", "certificates", "skills".
    QCoro::Task<Json> qualifications() const;
    QCoro::Task<QByteArray> downloadDocument(QString id) const;
    QCoro::Task<QByteArray> downloadContract(QString id) const;
    QCoro::Task<void> acknowledgeDocument(const WriteHandle& write, QString id) const;
    QCoro::Task<void> requestLeave(const WriteHandle& write, Json request) const;
    QCoro::Task<void> cancelLeave(const WriteHandle& write, QString id) const;

    // The answer's bytes once its status passed; throws MySpaceException otherwise.
    static QByteArray _accepted(const HttpResponse& response);
    // The answer read as one JSON object, once its status passed.
    static Json _decode(const HttpResponse& response);

    const AuthenticatedHttpClient& client() const { return _backend.client(); }

private:
    QCoro::Task<Json> _read(ApiPath path) const;
    QCoro::Task<QByteArray> _download(ApiPath path) const;
    QCoro::Task<void> _post(WriteHandle write, ApiPath path, std::optional<Json> body) const;

    BackendFrame _backend;
};
