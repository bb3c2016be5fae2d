// The worked time, leave and payroll operations of the HR client.
#include "rh/services/rh_service.h"

namespace {

// Used by the corrections, leave and payroll lists below. The task is owned by the coroutine's
// frame while it waits, and an answer without a list under "data" ends as an empty list.
QCoro::Task<QList<Json>> rhTimeListOf(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return RhService::dataList(answer);
}

// Returns the body unchanged, whatever its type, and checks no status itself; the downloads below
// pass it the task of loadAnswer.
QCoro::Task<QByteArray> rhTimeFileOf(QCoro::Task<HttpResponse> request)
{
    const HttpResponse response = co_await std::move(request);
    co_return response.body;
}

ApiQuery rhStatusQuery(const QString& status) { return ApiQuery().add(QStringLiteral("status"), status); }

// The period body shared by closing payroll and generating an export, so a change to these keys
// affects both requests. The dates are sent as given, without checking their format or order.
Json rhPeriodBody(const QString& startsOn, const QString& endsOn)
{
    Json body = Json::object();
    body["starts_on"] = json::str(startsOn);
    body["ends_on"] = json::str(endsOn);
    return body;
}

} // namespace

QCoro::Task<QList<Json>> RhService::timeCorrections(QString status) const
{
    // The status goes into the query as the caller wrote it; no list of accepted values is kept
    // here.
    return rhTimeListOf(_backend.get("/time-corrections", rhStatusQuery(status)));
}

QCoro::Task<Json> RhService::reviewTimeCorrection(const WriteHandle& write, QString id, QString decision, QString comment) const
{
    Json body = Json::object();
    body["decision"] = json::str(decision);
    body["comment"] = json::str(comment);
    return _backend.post(write, ApiPath("/time-corrections").id(id).add(QStringLiteral("review")), std::move(body));
}

QCoro::Task<Json> RhService::validateTimeBatch(const WriteHandle& write, QStringList workerIds, QString from, QString to, QString comment, bool approveOvertime) const
{
    // Started as an explicit array so that an empty selection is sent as []. A default-made Json
    // would stay null if the loop added nothing.
    Json ids = Json::array();
    for (const QString& id : workerIds)
        ids.push_back(json::str(id));
    Json body = Json::object();
    // The list is moved in, so ids must not be used after this line.
    body["worker_ids"] = std::move(ids);
    body["from"] = json::str(from);
    body["to"] = json::str(to);
    body["comment"] = json::str(comment);
    // Stays a JSON boolean, unlike the flags of the multipart forms, which have to be written as
    // "1" or "0".
    body["approve_overtime"] = approveOvertime;
    return _backend.post(write, "/time-validations/batch", std::move(body));
}

QCoro::Task<Json> RhService::workerTimeHistory(QString workerId, QString from, QString to) const
{
    // Returns the whole answer instead of a list, so whatever stands beside "data" is kept for the
    // caller.
    return _backend.get(ApiPath("/workers").id(workerId).add(QStringLiteral("time-history")),
                        ApiQuery().add(QStringLiteral("from"), from).add(QStringLiteral("to"), to));
}

// Validates a single day of one worker: the worker is named in the path, whereas the batch above
// names its workers in the body and takes a period.
QCoro::Task<Json> RhService::validateWorkerDay(const WriteHandle& write, QString workerId, QString workDate, bool approveOvertime, QString comment) const
{
    Json body = Json::object();
    body["work_date"] = json::str(workDate);
    body["comment"] = json::str(comment);
    body["approve_overtime"] = approveOvertime;
    return _backend.post(write, ApiPath("/workers").id(workerId).add(QStringLiteral("time-validations")), std::move(body));
}

QCoro::Task<QList<Json>> RhService::leaveRequests(QString status) const
{
    return rhTimeListOf(_backend.get("/leave-requests", rhStatusQuery(status)));
}

QCoro::Task<Json> RhService::reviewLeave(const WriteHandle& write, QString id, QString decision) const
{
    Json body = Json::object();
    body["decision"] = json::str(decision);
    // Assigning nullptr stores a JSON null, so the key is present in the request though this
    // method takes no comment.
    body["comment"] = nullptr;
    return _backend.post(write, ApiPath("/leave-requests").id(id).add(QStringLiteral("review")), std::move(body));
}

QCoro::Task<QByteArray> RhService::downloadLeaveEvidence(QString id) const
{
    return rhTimeFileOf(_backend.loadAnswer(_backend.request("GET", ApiPath("/leave-requests").id(id).add(QStringLiteral("evidence")))));
}

QCoro::Task<QList<Json>> RhService::absenceTypes() const { return rhTimeListOf(_backend.get("/absence-types/manage")); }

QCoro::Task<QList<Json>> RhService::leaveBalances(QString workerId, int year) const
{
    // QString::number writes plain decimal digits whatever the locale, so 2025 becomes "2025" with
    // no grouping sign.
    return rhTimeListOf(_backend.get(ApiPath("/workers").id(workerId).add(QStringLiteral("leave-balances")),
                                 ApiQuery().add(QStringLiteral("year"), QString::number(year))));
}

// Writes one balance, identified by worker, absence type and year together. The path ends in the
// singular "leave-balance", while the list above is read from "leave-balances".
QCoro::Task<Json> RhService::setLeaveBalance(const WriteHandle& write, QString workerId, QString absenceTypeId, int year, double allocatedDays, double carriedDays) const
{
    Json body = Json::object();
    body["absence_type_id"] = json::str(absenceTypeId);
    body["year"] = year;
    // Days are sent as JSON numbers, so half days such as 2.5 pass without conversion to text and
    // without a locale's decimal comma.
    body["allocated_days"] = allocatedDays;
    body["carried_days"] = carriedDays;
    return _backend.put(write, ApiPath("/workers").id(workerId).add(QStringLiteral("leave-balance")), std::move(body));
}

QCoro::Task<QList<Json>> RhService::payrollPeriods() const { return rhTimeListOf(_backend.get("/payroll/periods")); }

QCoro::Task<QList<Json>> RhService::payrollExportProfiles() const { return rhTimeListOf(_backend.get("/payroll/export-profiles")); }

QCoro::Task<QList<Json>> RhService::payrollExports() const { return rhTimeListOf(_backend.get("/payroll/exports")); }

QCoro::Task<Json> RhService::closePayroll(const WriteHandle& write, QString startsOn, QString endsOn) const
{
    return _backend.post(write, "/payroll/periods/close", rhPeriodBody(startsOn, endsOn));
}

QCoro::Task<Json> RhService::reopenPayroll(const WriteHandle& write, QString periodId, QString justification) const
{
    Json body = Json::object();
    body["justification"] = json::str(justification);
    return _backend.post(write, ApiPath("/payroll/periods").id(periodId).add(QStringLiteral("reopen")), std::move(body));
}

// Static, so the body can be built and examined without a service or a request. The parameters
// come as format, name, provider, but the object is filled as name, provider, format; all three
// are QString, so a swap would compile.
Json RhService::payrollProfileBody(const QString& format, const QString& name, const QString& provider)
{
    // Pairs of key and label, in the order in which the columns are sent. The labels are plain
    // char strings with accents and must be compiled as UTF-8, because the JSON library refuses to
    // serialize other bytes.
    static const char* const columns[][2] = {
        {"employee_number", "Matricule"}, {"last_name", "Nom"},
        {"first_name", "Prénom"},         {"date", "Date"},
        {"worked_hours", "Heures"},       {"normal_hours", "Heures normales"},
        {"overtime_hours", "Heures supplémentaires"}, {"break_hours", "Pauses"},
        {"anomalies", "Anomalies"},
    };
    Json list = Json::array();
    // Turns each pair into an object, for instance {"key": "last_name", "label": "Nom"}. Adding a
    // row to the table is enough to add a column, since the loop takes its length from the array.
    for (const auto& column : columns) {
        Json entry = Json::object();
        entry["key"] = column[0];
        entry["label"] = column[1];
        list.push_back(std::move(entry));
    }
    Json body = Json::object();
    body["name"] = json::str(name);
    body["provider"] = json::str(provider);
    body["format"] = json::str(format);
    // The two separators have to differ: with a decimal comma, 7.5 hours is written 7,5, which
    // would split into two columns if the comma also separated the fields.
    body["separator"] = ";";
    body["decimal_separator"] = ",";
    body["columns"] = std::move(list);
    return body;
}

QCoro::Task<Json> RhService::createPayrollExportProfile(const WriteHandle& write, QString format, QString name, QString provider) const
{
    return _backend.post(write, "/payroll/export-profiles", payrollProfileBody(format, name, provider));
}

QCoro::Task<Json> RhService::generatePayrollExport(const WriteHandle& write, QString profileId, QString startsOn, QString endsOn) const
{
    // The profile is chosen by the path and the period by the body, so one profile can serve for
    // several periods.
    return _backend.post(write, ApiPath("/payroll/export-profiles").id(profileId).add(QStringLiteral("generate")), rhPeriodBody(startsOn, endsOn));
}

QCoro::Task<QByteArray> RhService::downloadPayrollExport(QString exportId) const
{
    // The export is fetched by its own id, not by the id of the profile it was generated from.
    return rhTimeFileOf(_backend.loadAnswer(_backend.request("GET", ApiPath("/payroll/exports").id(exportId).add(QStringLiteral("download")))));
}

QCoro::Task<Json> RhService::markPayrollExportTransmitted(const WriteHandle& write, QString exportId) const
{
    // Sends no body: the export's id and the last part of the path say everything.
    return _backend.post(write, ApiPath("/payroll/exports").id(exportId).add(QStringLiteral("transmitted")));
}
