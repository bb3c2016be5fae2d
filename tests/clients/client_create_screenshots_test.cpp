/*
 * Drives a creation page against a fake backend and saves one picture of it per step and colour
 * scheme. The parameter picks the scheme. The test body then points both API bases at the backend,
 * waits for the page to ask for its references, fills in a company with a second address, and
 * walks the steps. The fixture puts the configuration and the light theme back afterwards.
 */
#include "clients/client_create_page.h"
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

// Renders each step of the creation page with its preview, light and dark,
// for a look by eye: under $TISKREL_ARTIFACTS/clients when set, else the
// temporary folder.
namespace {

QString clientCreateShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    // Creates missing parent folders too and does nothing when the folder is already there, so
    // each step can call this again.
    QDir().mkpath(base);
    return base;
}

} // namespace

class ClientCreateScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override
    {
        AppConfig::unload();
        // The theme outlives the test body, so a dark run would otherwise leave it dark for
        // whatever runs next.
        TiskrelTheme::apply(false);
    }
    FakeBackend backend;
    TestSession session;
};

TEST_P(ClientCreateScreenshots, EachStepWithThePreview)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    // Both occurrences of %1 take the same address; the /c and /g prefixes tell the two services
    // apart on one backend.
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/c/client-references", 200, R"({"data":{}})");
    ClientCreatePage page;
    page.resize(1240, 860);
    page.show();
    // The references are asked for when the page starts; filling begins only once that request has
    // reached the backend.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/client-references") == 1; }));
    page._setClientType(QStringLiteral("entreprise"));
    const QList<QPair<const char*, const char*>> typed{{"client-company-name", "Atelier Lambert"},
                                                         {"client-vat", "BE0123456749"},
                                                         {"client-street", "Rue Haute"},
                                                         {"client-number", "12"},
                                                         {"client-postal-code", "1000"},
                                                         {"client-city", "Bruxelles"},
                                                         {"client-contact-first-name", "Anne"},
                                                         {"client-email", "anne@lambert.be"},
                                                         {"client-mobile", "0470 12 34 56"}};
    for (const auto& [key, text] : typed)
        kit::byKey<QLineEdit>(&page, QString::fromLatin1(key))->setText(QString::fromUtf8(text));
    ClientAddress extra;
    extra.label = QStringLiteral("Chantier / intervention");
    extra.street = QStringLiteral("Rue du Parc");
    extra.city = QStringLiteral("Namur");
    page._addExtraAddress(extra);
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int step = 0; step < 4; ++step) {
        page._goTo(step);
        SCOPED_TRACE(step);
        // The action bar under the step, whole: the buttons its step shows.
        QStringList keys{"client-create-page", "client-step-rail", "client-create-step-title", "client-create-actions", "client-create-next",
                         "client-create-preview"};
        // Step 0 has no way back and step 3 no early creation; steps 1 and 2 must show both
        // buttons.
        if (step >= 1)
            keys << "client-create-previous";
        if (step <= 2)
            keys << "client-create-now";
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, keys));
        kit::settle(5);
        // Step 2 in dark gives client-create-step2-dark.png. A picture that cannot be written
        // fails the test but lets the remaining steps run.
        EXPECT_TRUE(page.grab().save(clientCreateShotsFolder() + QStringLiteral("/client-create-step%1-%2.png").arg(step).arg(scheme)));
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ClientCreateScreenshots, ::testing::Values(false, true));
