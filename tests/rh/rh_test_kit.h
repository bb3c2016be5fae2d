#pragma once

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "core/widgets/notices.h"
#include "rh/services/rh_service.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <functional>

namespace rh_test {

// The text of the failure call ends with, or "<no failure>".
inline QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

// A fake HR backend under "/rh" on loopback, a signed-in session, and the
// configuration pointing RH_API_BASE_URL at it (with a trailing "/").
class RhBackendTest : public ::testing::Test {
protected:
    void SetUp() override { useBase(backend.url(QStringLiteral("/rh/"))); }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }
    static void useBase(const QString& base) { AppConfig::loadText(QStringLiteral("RH_API_BASE_URL=%1\n").arg(base)); }

    FakeBackend backend;
    TestSession session;
};

// What the save step of the open dialog tells inside it, once per notice shown.
inline QStringList dialogTold(QWidget* screen)
{
    QStringList told;
    for (auto* notice : screen->window()->findChildren<TiskrelNotice*>(QStringLiteral("dialog-save-failure")))
        if (notice->isVisible())
            told << notice->message();
    return told;
}

} // namespace rh_test
