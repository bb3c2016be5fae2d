#include "core/ui/theme.h"
#include "settings/settings_dialog.h"

#include "settings_form_fixture.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include <iostream>

// Renders the settings form and dialog in both schemes to PNG files for a
// look by eye: under $TISKREL_ARTIFACTS when set, else a temporary folder.
namespace {

QString settingsShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-settings-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/settings");
    QDir().mkpath(base);
    return base;
}

bool saveSettingsShot(QWidget* widget, const QString& name)
{
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(settingsShotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QList<SettingsField> settingsShotFields()
{
    return {
        {"company.name", "Raison sociale", SettingsFieldType::text},
        {"company.email", "E-mail de facturation", SettingsFieldType::email, {}, "Les factures partent de cette adresse."},
        {"bank.iban", "IBAN", SettingsFieldType::iban},
        {"terms.days", "Délai de paiement (jours)", SettingsFieldType::integer},
        {"sending.method", "Envoi par défaut", SettingsFieldType::select,
         {{"email", "E-mail"}, {"peppol", "Peppol"}, {"post", "Courrier"}}},
        {"smtp.password", "Mot de passe SMTP", SettingsFieldType::password},
        {"footer", "Pied de page", SettingsFieldType::multiline},
        {"reminders.enabled", "Relances automatiques", SettingsFieldType::toggle, {}, "Un rappel part sept jours après l’échéance."},
    };
}

Json settingsShotDocument()
{
    return Json::parse(R"({"company":{"name":"Boulangerie Dupont","email":"facturation@dupont.be"},
        "bank":{"iban":"BE68 5390 0754 7034"},"terms":{"days":30},"sending":{"method":"peppol"},
        "footer":"TVA BE0123.456.789 — Merci de votre confiance.","reminders":{"enabled":true}})");
}

class SettingsScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    void TearDown() override { TiskrelTheme::apply(false); }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(SettingsScreenshots, FormAndDialog)
{
    FormHarness wide(settingsShotFields(), settingsShotDocument(), true, 900);
    wide.type("terms.days", QStringLiteral("30 jours"));
    wide.save(); // refused by the check: its message shows
    EXPECT_TRUE(saveSettingsShot(&wide.window, "form-loaded-wide-" + scheme()));

    FormHarness narrow(settingsShotFields(), settingsShotDocument(), true, 520);
    EXPECT_TRUE(saveSettingsShot(&narrow.window, "form-loaded-narrow-" + scheme()));

    narrow.owner->wait = std::chrono::milliseconds(300);
    kit::click(kit::byKey(&narrow.window, QStringLiteral("settings-form-save")));
    kit::settle();
    EXPECT_TRUE(narrow.form->isSaving());
    EXPECT_TRUE(saveSettingsShot(&narrow.window, "form-saving-" + scheme()));
    narrow.waitLoaded();

    narrow.owner->wait = std::chrono::milliseconds(1);
    narrow.owner->loadFailure = QStringLiteral("Accès refusé (permission gestion.settings.manage).");
    kit::click(kit::byKey(&narrow.window, QStringLiteral("settings-form-save")));
    narrow.waitLoaded();
    EXPECT_TRUE(narrow.form->error().has_value());
    EXPECT_TRUE(saveSettingsShot(&narrow.window, "form-failed-" + scheme()));

    QWidget window;
    window.resize(900, 760);
    window.show();
    auto dialog = showSettingsDialog(&window, settingsShotFields(), QStringLiteral("Modifier les réglages"), settingsShotDocument());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&window, QStringLiteral("settings-dialog"), true) != nullptr; }));
    EXPECT_TRUE(saveSettingsShot(&window, "dialog-" + scheme()));
    kit::click(kit::byKey(&window, QStringLiteral("settings-dialog-cancel")));
    kit::await(std::move(dialog));
    std::cout << "Screenshots in " << settingsShotsFolder().toStdString() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Schemes, SettingsScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
