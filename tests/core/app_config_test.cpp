/*
 * Checks how configuration text is parsed and how a setting is then chosen: a non-blank build
 * definition first, then a non-blank value from the loaded text, then the key's fallback. These
 * sources are static state shared by the whole process, so the fixture clears the build
 * definitions before a test and both sources after it. Tests supply text through loadText or a
 * file through loadResource, then read the accessors back. ParserRules calls parseEnv directly and
 * needs none of that state.
 */
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::setBuildDefinitions({}); }
    void TearDown() override
    {
        // Without this, text loaded by one test would still answer in the next, and
        // DefaultsBlanksAndTrim starts by expecting fallbacks.
        AppConfig::unload();
        AppConfig::setBuildDefinitions({});
    }
};

TEST_F(AppConfigTest, ParserRules)
{
    // The order of these lines matters: EXPANDED must stand before LATER, and the second PLAIN
    // after the first.
    const QMap<QString, QString> values = parseEnv(QStringLiteral(
        "# comment line\n"
        "PLAIN = value # trailing comment\n"
        "export EXPORTED=yes\n"
        "DOUBLE=\"a # not a comment \\\"q\\\" line\\nnext\"\n"
        "SINGLE='it\\'s $PLAIN'\n"
        "EXPANDED=$PLAIN/${EXPORTED}/$UNDEFINED/$LATER\n"
        "ESCAPED=\"\\$PLAIN costs \\$5\"\n"
        "LATER=late\n"
        "PLAIN=second definition ignored\n"
        "NOEQUALS\n"
        " = no key\n"
        "EMPTY=\n"
        "WINDOWS=crlf\r\n"
        "HASH_WITH_QUOTE=abc 'x' # cut\n"));
    EXPECT_EQ(values.value("PLAIN"), "value");
    EXPECT_EQ(values.value("EXPORTED"), "yes");
    EXPECT_EQ(values.value("DOUBLE"), "a # not a comment \"q\" line\nnext");
    // Single quotes still unescape \' but leave $PLAIN as written.
    EXPECT_EQ(values.value("SINGLE"), "it's $PLAIN");
    // $PLAIN gives value and ${EXPORTED} gives yes; $UNDEFINED and $LATER give nothing, since
    // LATER is defined further down. Only the slashes remain of the last two.
    EXPECT_EQ(values.value("EXPANDED"), "value/yes//");
    EXPECT_EQ(values.value("ESCAPED"), "$PLAIN costs $5");
    EXPECT_EQ(values.value("LATER"), "late");
    EXPECT_EQ(values.value("WINDOWS"), "crlf");
    EXPECT_EQ(values.value("HASH_WITH_QUOTE"), "abc 'x'");
    // Tested with contains because value() returns an empty string both for an empty entry and for
    // an absent one.
    EXPECT_TRUE(values.contains("EMPTY"));
    EXPECT_FALSE(values.contains("NOEQUALS"));
    EXPECT_FALSE(values.contains(""));
}

TEST_F(AppConfigTest, DefaultsBlanksAndTrim)
{
    EXPECT_EQ(AppConfig::keycloakRealm(), "tiskrel"); // nothing loaded
    EXPECT_EQ(AppConfig::mailDefaultServerHost(), QString::fromLatin1(AppConfig::kMailDefaultServerHost.fallback));
    AppConfig::loadText(QStringLiteral("RH_API_BASE_URL=   \nCLIENTS_API_BASE_URL=  https://c.example/api/v1  \n"));
    EXPECT_EQ(AppConfig::rhApiBaseUrl(), QString::fromLatin1(AppConfig::kRhApiBaseUrl.fallback));
    EXPECT_EQ(AppConfig::clientsApiBaseUrl(), "https://c.example/api/v1");
    EXPECT_EQ(AppConfig::keycloakClientId(), "tiskrel");
    EXPECT_EQ(AppConfig::keycloakDesktopRedirectUri(), "http://127.0.0.1:43821/oauthredirect");
    // Every default is HTTPS; the main backend and the till share an origin.
    for (const auto* key : {&AppConfig::kKeycloakBaseUrl, &AppConfig::kTiskrelServerApiUrl, &AppConfig::kVortanApiBaseUrl,
                            &AppConfig::kDevisApiBaseUrl, &AppConfig::kProductsApiBaseUrl, &AppConfig::kWebshopApiBaseUrl,
                            &AppConfig::kCaisseApiUrl})
        EXPECT_TRUE(QString::fromLatin1(key->fallback).startsWith("https://")) << key->name;
    EXPECT_TRUE(QString::fromLatin1(AppConfig::kCaisseApiUrl.fallback)
                    .startsWith(QString::fromLatin1(AppConfig::kTiskrelServerApiUrl.fallback).section('/', 0, 2)));
}

TEST_F(AppConfigTest, BuildDefinitionWinsOverFile)
{
    AppConfig::loadText(QStringLiteral("KEYCLOAK_REALM=fromfile\nKEYCLOAK_CLIENT_ID=file-client\n"));
    AppConfig::setBuildDefinitions({{"KEYCLOAK_REALM", "  built  "}, {"KEYCLOAK_CLIENT_ID", "   "},
                                    {"MAIL_DEFAULT_SERVER_HOST", "mail.built.example"}});
    EXPECT_EQ(AppConfig::keycloakRealm(), "built");
    EXPECT_EQ(AppConfig::mailDefaultServerHost(), "mail.built.example");
    // A blank build definition counts as unset and does not hide the file's value.
    EXPECT_EQ(AppConfig::keycloakClientId(), "file-client");
}

TEST_F(AppConfigTest, IssuerTrailingSlashes)
{
    // One trailing slash at most is dropped before "/realms/" is added, so a base ending in two
    // keeps one of them.
    const struct {
        const char* base;
        const char* issuer;
    } cases[] = {
        {"https://id.example", "https://id.example/realms/acme"},
        {"https://id.example/", "https://id.example/realms/acme"},
        {"https://id.example//", "https://id.example//realms/acme"},
    };
    for (const auto& c : cases) {
        AppConfig::loadText(QStringLiteral("KEYCLOAK_REALM=acme\nKEYCLOAK_BASE_URL=") + c.base);
        EXPECT_EQ(AppConfig::keycloakIssuer(), c.issuer) << c.base;
    }
}

TEST_F(AppConfigTest, MissingOrEmptyResourceFails)
{
    EXPECT_THROW(AppConfig::loadResource(QStringLiteral("/nonexistent/.env")), Exception);
    QTemporaryFile empty;
    ASSERT_TRUE(empty.open());
    empty.write("  \n");
    empty.close();
    // Whitespace alone counts as empty, though the file has bytes in it.
    EXPECT_THROW(AppConfig::loadResource(empty.fileName()), Exception);
    EXPECT_FALSE(AppConfig::isLoaded());
}
