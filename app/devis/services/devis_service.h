#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "core/utils/received_formats.h"
#include "gestion/services/gestion_service.h"
#include "gestion/services/workspace_service.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The quotes' status codes and their French labels, in the list filter's
// order; the label of a code (the code itself when unknown).
const QList<std::pair<QString, QString>>& devisStatuses();
QString devisStatusLabel(const QString& status);

// Client of the management backend for quotes, invoices, site surveys and
// the surveys' reference data. Answers are untyped JSON objects, each a
// fresh copy. Holds one authenticated client; no cache. Its day texts are
// isoDay (core/utils/received_formats.h). Identifiers go into paths as one
// encoded segment each.
class DevisService {
public:
    explicit DevisService(AuthenticatedHttpClient client = {});

    // The whole decoded answer (the page's "data" and "meta"); 30 per page.
    QCoro::Task<Json> listQuotes(QString query, QString status = {}, int page = 1) const;
    // The invoices, 30 per page: "q" trimmed, "status" and "locked" when not
    // empty, "from"/"to" with a range; the whole decoded answer.
    QCoro::Task<Json> listInvoices(int page = 1, GestionListFilter filter = {}) const;

    // The surveys, 30 per page: "q" trimmed and "workflow_status" when not
    // empty; the whole decoded answer.
    QCoro::Task<Json> listSurveys(int page, QString query, QString workflowStatus) const;
    QCoro::Task<Json> getSurvey(QString id) const;
    // The copy.
    QCoro::Task<Json> duplicateSurvey(const WriteHandle& write, QString id) const;
    // The created quote.
    QCoro::Task<Json> convertSurveyToQuote(const WriteHandle& write, QString surveyId, QString taxRuleId) const;

    QCoro::Task<QList<Json>> surveyTypes() const;
    // Created when id is none, else replaced.
    QCoro::Task<Json> saveSurveyType(const WriteHandle& write, std::optional<QString> id, Json body) const;
    QCoro::Task<QList<Json>> surveyTemplates() const;
    QCoro::Task<Json> surveyTemplate(QString id) const;
    QCoro::Task<Json> createSurveyTemplate(const WriteHandle& write, Json body) const;
    QCoro::Task<Json> saveSurveyTemplate(const WriteHandle& write, QString id, Json body) const;
    QCoro::Task<QList<Json>> surveyTrades() const;
    QCoro::Task<Json> saveSurveyTrade(const WriteHandle& write, std::optional<QString> id, Json body) const;
    // "family" is sent even empty, the inactive ones included.
    QCoro::Task<QList<Json>> surveyReferences(QString family) const;
    QCoro::Task<Json> saveSurveyReference(const WriteHandle& write, std::optional<QString> id, Json body) const;

    // A new workspace client on this service's own client, at each call.
    WorkspaceService workspace() const { return WorkspaceService(_backend.client()); }
    const AuthenticatedHttpClient& client() const { return _backend.client(); }

    static Json _decode(const HttpResponse& response);
    static QString _base();

    // One survey or quote: the object under "data", else the whole answer
    // when "data" is absent or null.
    static Json _single(const Json& answer);
    // A saved or fetched settings object: the object under "data", else an
    // empty object when "data" is absent or null.
    static Json _settingsObject(const Json& answer);
    // The objects of "data", in order; absent or null gives none.
    static QList<Json> _list(const Json& answer);

private:
    QCoro::Task<QList<Json>> _listGet(ApiPath path, ApiQuery query = {}) const;
    QCoro::Task<Json> _saveGet(WriteHandle write, ApiPath collection, std::optional<QString> id, Json body) const;

    BackendFrame _backend;
};
