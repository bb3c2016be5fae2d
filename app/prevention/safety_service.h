#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The objects of a record's list field: none for absent or null, plain
// values skipped, each object copied.
QList<Json> safetyMaps(const Json& value);

// The safety part of the management backend (DEVIS_API_BASE_URL, paths
// "safety/..."). Records stay JSON; nothing is kept between calls. Failures
// throw an Exception carrying the server's text or the fixed texts of _decode.
class SafetyService {
public:
    struct File {
        QByteArray bytes;
        QString name;
    };

    explicit SafetyService(AuthenticatedHttpClient client = {});

    QCoro::Task<Json> dashboard() const;
    QCoro::Task<Json> statistics() const;
    QCoro::Task<Json> lists() const;
    QCoro::Task<PagedResult> analyses(int page, QString search, QString validity) const;
    QCoro::Task<PagedResult> lmras(int page, QString search, QString validity) const;
    QCoro::Task<PagedResult> incidents(int page, QString decision, QString search) const;
    QCoro::Task<Json> analysis(QString id) const;
    QCoro::Task<Json> lmra(QString id) const;
    QCoro::Task<Json> incident(QString id) const;
    QCoro::Task<void> reminderAction(QString reminderId, QString action, int durationSeconds) const;
    // The address keys of a position; latitude and longitude as their
    // shortest text ("50.0", never "50"). Never fails: none on any failure.
    QCoro::Task<std::optional<Json>> geocode(double latitude, double longitude) const;
    QCoro::Task<Json> resources() const;
    QCoro::Task<Json> saveCategory(Json payload, std::optional<QString> id) const;
    QCoro::Task<void> deleteCategory(QString id) const;
    QCoro::Task<void> importResource(QString id) const;
    // Fields first, then one part "files[<language>]" per file.
    QCoro::Task<Json> saveResource(QList<QPair<QString, QString>> fields, QList<QPair<QString, File>> files,
                                   std::optional<QString> id) const;
    QCoro::Task<void> deleteResource(QString id) const;

    // ---- steps open to the tests
    // The whole answer object by the safety rules. strict: a success whose
    // body is not JSON fails (a record or page was asked for and none came).
    static Json _decode(const HttpResponse& response, bool strict = false);
    // "data" when it is an object, else the whole object.
    static Json _data(const Json& decoded);
    // The text of a coordinate as the geocode query sends it.
    static QString coordinateText(double value);

private:
    QCoro::Task<Json> _call(QByteArray method, ApiPath path, ApiQuery query = {}, std::optional<Json> body = std::nullopt,
                            bool strict = true) const;
    QCoro::Task<PagedResult> _page(QString path, int page, QString search, QString filterKey, QString filter) const;

    BackendFrame _frame;
};
