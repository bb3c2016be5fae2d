#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "emplacement/models/emplacement_models.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// A refused request of the locations service; its text is its message.
class EmplacementServiceException : public MessageException {
public:
    using MessageException::MessageException;
    static EmplacementServiceException fromStatus(int status);
};

// The company's technicians and their recorded positions of a day, from the
// interventions backend. It remembers which listed user is which technician
// (the two tables below) and nothing of the positions.
class EmplacementService {
public:
    EmplacementService();
    explicit EmplacementService(AuthenticatedHttpClient client);

    // Rebuilds both tables.
    QCoro::Task<QList<EmplacementUser>> loadUsers();
    QCoro::Task<LastPositionsResponse> loadLastPositions(QDate day);
    // userId: an id of the last loadUsers.
    QCoro::Task<GpsHistoryResponse> loadUserHistory(QDate day, int userId);

    // user id -> keycloak id, keycloak id -> user.
    QHash<int, QString> idTable() const { return _tables->ids; }
    QHash<QString, EmplacementUser> userTable() const { return _tables->users; }

    // One track of the tracking answer.
    struct _Track {
        QString keycloakId;
        QString name;
        QList<Json> positions;
        QString startedAt;
        QString endedAt;
        std::optional<QString> color;

        static _Track fromJson(const Json& track);
        static std::optional<QString> _normalizeTrackColor(const Json& value);
    };

    static std::optional<QString> _normalizeHex(const Json& value);
    static QString _profileColor(const Json& user);
    static GpsPosition _position(const Json& position, const QString& name, const QString& colorHex);

    static inline const QString kFallbackColor = QStringLiteral("#4D79E6");

private:
    struct Tables {
        QHash<int, QString> ids;
        QHash<QString, EmplacementUser> users;
    };

    QCoro::Task<QList<_Track>> _loadTracks(QDate day, std::optional<QString> keycloakId = std::nullopt);

    BackendFrame _frame;
    // Shared with the calls in flight: the service may be gone when they resume.
    std::shared_ptr<Tables> _tables = std::make_shared<Tables>();
};
