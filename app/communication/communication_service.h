#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Client of the messaging API of the management backend (its base followed
// by "/communication"). Holds one authenticated client; no cache. Failures
// throw an Exception whose message is the French text of the answer.
class CommunicationService {
public:
    explicit CommunicationService(AuthenticatedHttpClient client = {});

    // The messages sent to one client, 30 a page: the whole answer ("data"
    // and "meta"), an empty object for an empty body. The channel only when
    // given, one "recipients[]" per recipient.
    QCoro::Task<Json> clientCommunications(std::optional<QString> channel, QString clientId, int page,
                                           QStringList recipients) const;

    static QString _base();

    static constexpr int kPerPage = 30;

private:
    BackendFrame _backend;
};
