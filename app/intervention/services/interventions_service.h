#pragma once

#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

#include <QDate>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// A refused merge, archive or split: its text is the backend's message alone.
class InterventionActionException : public MessageException {
    using MessageException::MessageException;
};

// The company's interventions on the interventions backend. Reads accept
// 200 only and fail with "Erreur HTTP " and the status without reading the
// body; writes accept any 2xx.
class InterventionsService {
public:
    explicit InterventionsService(AuthenticatedHttpClient client = {});

    // The interventions of one day; empty texts leave their filter out.
    QCoro::Task<QList<Json>> load(QDate day, QString keycloakId = {}, QString status = {}) const;
    // The daily-service detail of one task, unchanged ("data").
    QCoro::Task<Json> loadDetail(qint64 interventionId, qint64 taskIndex = 0) const;
    QCoro::Task<void> merge(const WriteHandle& write, QList<qint64> ids) const;
    // A reason made only of blanks sends {}.
    QCoro::Task<void> archive(const WriteHandle& write, qint64 interventionId, QString reason) const;
    QCoro::Task<void> split(const WriteHandle& write, qint64 interventionId, QList<qint64> minutes) const;

private:
    QCoro::Task<void> _post(WriteHandle write, QUrl url, Json body) const;

    AuthenticatedHttpClient _client;
};
