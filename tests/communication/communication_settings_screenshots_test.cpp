/*
 * Draws the communication settings page in the light and the dark theme, saves pictures of its
 * sections and dialogs, and checks that the named controls are drawn well. The fixture points both
 * service addresses at the fake backend and registers canned answers, so the pictures show the
 * same data on each run. One long test then walks a fresh page per theme from the sending methods
 * through two dialogs to quotas, branding and opt-outs. Each step waits for a control that proves
 * the view is there before the picture is taken.
 */
#include "communication/settings/communication_settings_page.h"
#include "communication/settings/communication_settings_tabs.h"
#include "communication/settings/sending_methods_panel.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "service_test_kit.h"
#include "support/screen_checks.h"

#include <QDir>

namespace {

// The ids end up in widget keys such as "sending-method-24". Of the two providers only Gmail
// declares oauth and from_name, which the picture of the blank dialog depends on.
const QByteArray kSettingsShotMethods = R"js({"data":[
  {"id":21,"name":"Gmail de la boulangerie","channel":"email","provider":"gmail","provider_label":"Gmail","active":false,
   "settings":{"from_name":"Boulangerie Dupont"},"secrets":{},"oauth":{},"oauth_connected":false},
  {"id":22,"name":"Serveur SMTP de la boulangerie","channel":"email","provider":"smtp","provider_label":"Serveur SMTP","active":true,
   "settings":{"host":"smtp.boulangerie-dupont.example.test","port":587,"encryption":"tls","from_address":"noreply@boulangerie-dupont.example.test"},
   "secrets":{"password":true}},
  {"id":23,"name":"SMS OVH","channel":"sms","provider":"ovh","provider_label":"OVH SMS","active":true,"settings":{"sender":"DUPONT"}},
  {"id":24,"name":"Courrier Pingen","channel":"courrier","provider":"pingen","provider_label":"Pingen","active":true,"settings":{"organisation_id":"org-4821"}}],
  "providers":[
  {"channel":"email","provider":"gmail","label":"Gmail","oauth":{},"settings":{"from_name":{"type":"text"}},"secrets":[]},
  {"channel":"email","provider":"smtp","label":"Serveur SMTP",
   "settings":{"host":{"type":"text","required":true},"port":{"type":"number","required":true,"default":587},
               "encryption":{"type":"select","options":["tls","ssl","none"],"default":"tls"},"from_address":{"type":"email","required":true}},
   "secrets":["password"]}],
  "platform":{"in_use":true,"provider_label":"Mailjet","from_address":"no-reply@envois.tiskrel.example"}})js";

// The "ok" licence level is what makes quota-peppol-verified appear. 5242880 and 104857600 bytes
// are 5 and 100 times 1048576.
const QByteArray kSettingsShotQuotas = R"js({"data":[
  {"channel":"sms","per_minute":10,"per_day":200,"used_today":188,"warning":true},
  {"channel":"email","per_minute":60,"per_day":2000,"used_today":42},
  {"channel":"peppol","license":{"level":"ok","messages_sent":12,"messages_limit":50,"storage_used_bytes":5242880,"storage_limit_bytes":104857600}}]})js";

class CommunicationSettingsScreenshotsTest : public ServiceTestBase {
protected:
    // The base set-up comes first, since the addresses below are built from backend.baseUrl().
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nDEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        // No application is listed, so no right is denied and the page keeps its full set of
        // sections.
        backend.on("GET", "/main/access", 200, R"({"data":{"applications":{}}})");
        backend.on("GET", "/g/communication/sending-methods", 200, kSettingsShotMethods);
        backend.on("GET", "/g/communication/quotas", 200, kSettingsShotQuotas);
        backend.on("GET", "/g/communication/branding", 200,
                   R"({"data":{"company_name":"Boulangerie Dupont","logo_url":"https://boulangerie-dupont.example.test/logo.png","primary_color":"#B5542A",
                      "signature":"L’équipe de la Boulangerie Dupont\nRue du Marché 12, 5000 Namur","footer":null}})");
        backend.on("GET", "/g/communication/opt-outs", 200,
                   R"({"data":[{"id":1,"recipient":"ancien.client@exemple.test","channel":"email","created_at":"2026-02-14T09:30:00+01:00"}]})");
        // The pictures go below TISKREL_ARTIFACTS, or below the temporary directory when that
        // variable is unset or empty.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
        QDir().mkpath(folder);
    }
    // The theme outlives the page and the last pass leaves it dark, so it goes back to light for
    // the tests that follow.
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        ServiceTestBase::TearDown();
    }
    // Writes, for example, communication-settings-methods-dark.png. Settling first lets pending
    // layout and repaints finish; a picture that cannot be written fails the test.
    void save(QWidget* window, const QString& name, bool dark)
    {
        kit::settle(5);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/communication-settings-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }

    QString folder;
};

} // namespace

TEST_F(CommunicationSettingsScreenshotsTest, MethodsDialogQuotasBrandingAndOptOuts)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Applied before the page is built, so its widgets are created under the theme being
        // pictured.
        TiskrelTheme::apply(dark);
        CommunicationSettingsPage page;
        page.resize(1200, 1000);
        page.show();
        // Row 24 is the last method in the answer. The rights are awaited as well, because their
        // arrival can change the list of sections.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("sending-method-24"), true) && page.rightsArrived(); }));
        save(&page, QStringLiteral("methods"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"settings-pane-header", "sending-methods-add", "sending-method-platform", "sending-method-21",
                                                      "sending-method-21-status", "sending-method-22", "sending-method-22-test",
                                                      "sending-method-22-delete", "sending-method-23", "sending-method-24"}));

        // Method 22 uses SMTP, so the dialog must show that provider's settings: host, port,
        // encryption and from_address.
        kit::click(kit::byKey(&page, QStringLiteral("sending-method-22")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("method-dialog"), true); }));
        save(&page, QStringLiteral("dialog"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"method-name", "method-setting-host", "method-setting-port", "method-setting-encryption",
                                                      "method-setting-from_address", "method-save", "method-cancel"}));
        kit::click(kit::byKey(&page, QStringLiteral("method-cancel"), true));
        // The old dialog has to be gone before the next one opens, otherwise a lookup by key could
        // find the wrong one.
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&page, QStringLiteral("method-dialog"), true); }));

        kit::click(kit::byKey(&page, QStringLiteral("sending-methods-add")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("method-dialog"), true); }));
        save(&page, QStringLiteral("dialog-oauth"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"method-channel", "method-name", "method-setting-from_name", "method-oauth-note", "method-save"}));
        kit::click(kit::byKey(&page, QStringLiteral("method-cancel"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&page, QStringLiteral("method-dialog"), true); }));

        // Sections are chosen by position: 3 is quotas, 2 branding and 4 opt-outs.
        page._select(3);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("quota-row-peppol"), true); }));
        save(&page, QStringLiteral("quotas"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"quota-row-sms", "quota-row-email", "quota-row-peppol", "quota-peppol-verified"}));

        page._select(2);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("branding-save"), true); }));
        save(&page, QStringLiteral("branding"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"branding-company_name", "branding-logo_url", "branding-primary_color", "branding-signature",
                                                      "branding-footer", "branding-save"}));

        page._select(4);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("opt-out-row-1"), true); }));
        save(&page, QStringLiteral("opt-outs"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"opt-outs-intro", "opt-outs-add", "opt-out-row-1", "opt-out-row-1-remove"}));
        // The page is destroyed at the end of the pass, so its requests have to be over by then.
        ASSERT_TRUE(kit::requestsEnded());
    }
}
