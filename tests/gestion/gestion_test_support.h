#pragma once

#include "support/source_dir.h"

#include "core/config/app_config.h"
#include "gestion/services/gestion_service.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/http_types.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace gestion_test {

// The management backend under /g/ of a fake backend; the base ends in "/".
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
};

inline FakeResponse reply(int status, QByteArray body, QByteArray contentType = "application/json")
{
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

inline HttpResponse response(int status, QByteArray body, QByteArray contentType = "application/json")
{
    HttpResponse answer;
    answer.status = status;
    answer.body = std::move(body);
    if (!contentType.isEmpty())
        answer.headers.add("Content-Type", contentType);
    return answer;
}

// "ok <compact JSON>" or "fails <text form of the failure>".
inline QString outcome(const std::function<Json()>& run)
{
    try {
        return QStringLiteral("ok ") + QString::fromUtf8(json::dump(run()));
    } catch (const std::exception& error) {
        return QStringLiteral("fails ") + errorText(error);
    }
}

template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// What an operation gave, as one text: the compact JSON of an object,
// "list " and the JSON of a list, "bytes " and the bytes, "nothing", or
// (from runOperationCases) "fails " and the failure's text form.
inline QCoro::Task<QString> describedResult(QCoro::Task<Json> task)
{
    const Json value = co_await std::move(task);
    co_return QString::fromUtf8(json::dump(value));
}
inline QCoro::Task<QString> describedResult(QCoro::Task<QList<Json>> task)
{
    const QList<Json> items = co_await std::move(task);
    Json list = Json::array();
    for (const Json& item : items)
        list.push_back(item);
    co_return QStringLiteral("list ") + QString::fromUtf8(json::dump(list));
}
inline QCoro::Task<QString> describedResult(QCoro::Task<QByteArray> task)
{
    const QByteArray bytes = co_await std::move(task);
    co_return QStringLiteral("bytes ") + QString::fromUtf8(bytes);
}
inline QCoro::Task<QString> describedResult(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return QStringLiteral("nothing");
}

// The headers an operation sends besides the client's own.
enum class SentHeaders {
    json, // Accept and Content-Type JSON
    raw,  // none of its own: the client's default Accept, no Content-Type
    csv,  // only Accept text/csv
    pdf,  // only Accept application/pdf (the workspace file)
};

// One row of an operation table: the call, what it sends, what the fake
// answers (a 200) and what the call gives.
struct OperationCase {
    const char* name;
    std::function<QCoro::Task<QString>(const GestionService&)> call;
    const char* method;
    QString path; // as the server decodes it
    QString query;
    QByteArray body;
    QByteArray answer;
    QString result;
    SentHeaders headers = SentHeaders::json;
};

inline const QByteArray kDataAnswer = R"({"data":{"id":1},"meta":{"total":1}})";
inline const QByteArray kListAnswer = R"({"data":[{"id":1},"x",null,{"id":2}]})";
inline const QString kData = QStringLiteral(R"({"id":1})");
inline const QString kWhole = QString::fromUtf8(kDataAnswer);
inline const QString kList = QStringLiteral(R"(list [{"id":1},{"id":2}])");

inline void runOperationCases(FakeBackend& backend, const QList<OperationCase>& cases)
{
    const GestionService service;
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        backend.on(QString::fromLatin1(c.method), c.path, [answer = c.answer](const RecordedRequest&) {
            FakeResponse response;
            response.body = answer;
            return response;
        });
        QString result;
        try {
            result = kit::await(c.call(service));
        } catch (const std::exception& error) {
            result = QStringLiteral("fails ") + errorText(error);
        }
        EXPECT_EQ(result, c.result);
        const auto sent = backend.requests();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, QString::fromLatin1(c.method));
        EXPECT_EQ(sent[0].path, c.path);
        EXPECT_EQ(sent[0].query, c.query);
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
        switch (c.headers) {
        case SentHeaders::json:
            EXPECT_EQ(sent[0].header("accept"), "application/json");
            EXPECT_EQ(sent[0].header("content-type"), "application/json; charset=utf-8");
            break;
        case SentHeaders::raw:
            EXPECT_EQ(sent[0].header("accept"), "application/json");
            EXPECT_FALSE(sent[0].hasHeader("content-type"));
            break;
        case SentHeaders::csv:
            EXPECT_EQ(sent[0].header("accept"), "text/csv");
            EXPECT_FALSE(sent[0].hasHeader("content-type"));
            break;
        case SentHeaders::pdf:
            EXPECT_EQ(sent[0].header("accept"), "application/pdf");
            EXPECT_FALSE(sent[0].hasHeader("content-type"));
            break;
        }
    }
}

// The checkout: named by CTest, else found from this file.
inline QString sourceDir() { return kit::sourceDir(); }

} // namespace gestion_test
