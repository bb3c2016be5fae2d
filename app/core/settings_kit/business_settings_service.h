#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <QMetaType>

#include <functional>
#include <memory>
#include <optional>

// Text fields of a multipart request, in order.
using SettingsTextFields = QList<QPair<QString, QString>>;

// Client of the business settings: any settings path of the management
// backend (DEVIS_API_BASE_URL), the document designer's two multipart
// requests, and the webshop integration settings (WEBSHOP_API_BASE_URL +
// "/settings"). A hub makes one and hands it to all its sections. Every
// failure is an Exception whose message is meant for the user.
class BusinessSettingsService {
public:
    // Without a client, a new one of its own.
    explicit BusinessSettingsService(AuthenticatedHttpClient client = {});

    // paths start with "/" ("/settings/tax-rules"); identifiers in them go
    // through ApiPath::id, one encoded segment each.
    QCoro::Task<Json> gestion(ApiPath path, ApiQuery query = {}) const;
    // No body sends no body at all (not "null").
    QCoro::Task<Json> gestionWrite(WriteHandle write, QByteArray method, ApiPath path, std::optional<Json> body = std::nullopt) const;
    // For the till's back office until its writes take their handle.
    // The preview PDF of the document designer.
    QCoro::Task<QByteArray> gestionPdf(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo = std::nullopt,
                                       QString logoFileName = {}) const;
    QCoro::Task<Json> gestionMultipart(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo = std::nullopt,
                                       QString logoFileName = {}) const;

    // The webshop settings; the base is read again on every call.
    QCoro::Task<Json> webshop(ApiPath path) const;
    QCoro::Task<Json> webshopWrite(WriteHandle write, QByteArray method, ApiPath path, std::optional<Json> body = std::nullopt) const;

    // The reading of every JSON answer: the answer object ({"data": value}
    // around an answer that is not an object), or an Exception with the French text.
    static Json _decode(const HttpResponse& response);
    static QString _gestionBase();
    static QString _webshop();

    static constexpr qsizetype kMinimumPdfSize = 5;

private:
    BackendFrame _backend;
};

// The management calls on a shared service, which each call holds until it
// ends: a row's action may outlive the panel that drew the row.
QCoro::Task<Json> businessSettingsGet(std::shared_ptr<const BusinessSettingsService> service, ApiPath path);
QCoro::Task<Json> businessSettingsWrite(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, QByteArray method, ApiPath path,
                                        std::optional<Json> body);
// The address is built once the write runs: an identifier it refuses fails
// that write, told like any other, instead of the drawing of its row.
QCoro::Task<Json> businessSettingsWrite(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, QByteArray method,
                                        std::function<ApiPath()> path, std::optional<Json> body);
// For the till's back office until its writes take their handle.

// Handed by a hub to the sections other areas draw, in their page arguments.
Q_DECLARE_METATYPE(std::shared_ptr<const BusinessSettingsService>)

namespace SettingsPageArg {
// std::shared_ptr<const BusinessSettingsService>: the hub's service (a new one when absent).
inline const QString service = QStringLiteral("settingsService");
// QString: the settings path a section reads and writes.
inline const QString path = QStringLiteral("settingsPath");
// QString: the title of a section's card.
inline const QString title = QStringLiteral("settingsTitle");
} // namespace SettingsPageArg
