#pragma once

#include "core/config/app_config.h"
#include "core/http/http_types.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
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

// The checkout: named by CTest, else found from this file.
inline QString sourceDir()
{
    const QString named = qEnvironmentVariable("TISKREL_SOURCE_DIR");
    if (!named.isEmpty())
        return named;
    QDir dir = QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir();
    dir.cdUp();
    dir.cdUp();
    return dir.absolutePath();
}

} // namespace gestion_test
