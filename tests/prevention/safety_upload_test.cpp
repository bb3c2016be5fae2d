/*
 * Sends one multipart upload through the real service to a capture server, then has the raw
 * request parsed back and compares the result with what was passed in. The configuration must
 * point at that server before the service saves anything. The checks go from the decoded answer to
 * the request head, then to the parsed parts and the raw body.
 */
#include "prevention/services/safety_service.h"

#include "core/config/app_config.h"
#include "settings/raw_capture_server.h"
#include "support/test_session.h"
#include "support/test_write.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

// The library's upload as a Node server reads it (busboy): the fields in
// order, then one part per language under "files[xx]", each named by the
// file's base name.
TEST(SafetyUpload, BusboyReadsTheFieldsThenOneFilePerLanguage)
{
    TestSession session;
    RawCaptureServer raw(R"({"data":{"id":"d1","name_fr":"Fiche"}})");
    // The base address ends in a slash, yet the request line below must read
    // /g/safety/resource-items with a single one.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(raw.baseUrl()));
    const SafetyService service;
    // The French bytes hold a line break followed by two dashes, the way a multipart delimiter
    // starts, so content that resembles a boundary must survive. One path uses backslashes and the
    // other slashes.
    const Json saved = kit::await(service.saveResource(testWrite(),
        {{QStringLiteral("name_fr"), QStringLiteral("Fiche échafaudage")}, {QStringLiteral("name_nl"), QStringLiteral("Steiger")},
         {QStringLiteral("category_id"), QStringLiteral("3")}},
        {{QStringLiteral("fr"), {QByteArray("%PDF-1.4 fr\r\n--x"), QStringLiteral("C:\\Documents\\fiche été.pdf")}},
         {QStringLiteral("nl"), {QByteArray("%PDF-1.4 nl"), QStringLiteral("/home/jan/steiger.pdf")}}},
        std::nullopt));
    // Unloaded before the checks, because a failing ASSERT returns from the test at once.
    AppConfig::unload();
    EXPECT_EQ(json::text(saved, "id"), "d1");
    ASSERT_EQ(raw.captured.size(), 1);
    const RawCaptureServer::Captured& request = raw.captured.first();
    EXPECT_TRUE(request.head.startsWith("POST /g/safety/resource-items ")) << request.head.constData();
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_TRUE(request.header("content-type").startsWith("multipart/form-data; boundary="));

    const Json parts = settingsMultipartParts(request);
    EXPECT_EQ(json::dump(json::at(parts, "fields")),
              R"([["name_fr","Fiche échafaudage"],["name_nl","Steiger"],["category_id","3"]])");
    const Json& files = json::at(parts, "files");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(json::text(files[0], "name"), "files[fr]");
    EXPECT_EQ(json::text(files[0], "filename"), "fiche été.pdf");
    EXPECT_EQ(QByteArray::fromBase64(json::text(files[0], "base64").toLatin1()), QByteArray("%PDF-1.4 fr\r\n--x"));
    EXPECT_EQ(json::text(files[1], "name"), "files[nl]");
    EXPECT_EQ(json::text(files[1], "filename"), "steiger.pdf");
    EXPECT_FALSE(request.body.contains("Documents"));
    EXPECT_FALSE(request.body.contains("/home/jan"));
}
