/*
 * Brings the settings form, its dialog, the company page, the row kit and the field service
 * sections into their various states and saves a picture of each. The tests share one path: fill a
 * form or a fake backend, reach a state by typing or clicking, let the event loop run or wait for
 * a condition, then save under a name that ends in the scheme. Sampled pixels and layout checks
 * cover part of what the pictures show. A dialog is cancelled before the next state is set up, so
 * that it does not lie over later pictures.
 */
#include "core/settings_kit/settings_dialog.h"
#include "core/ui/theme.h"

#include "core/settings_kit/settings_rows.h"
#include "settings/settings_color_picker.h"
#include "settings_form_fixture.h"
#include "settings_page_fixture.h"
#include "settings_test_kit.h"
#include "support/screen_checks.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <iostream>

// Renders the settings form and dialog in both schemes to PNG files for a
// look by eye: under $TISKREL_ARTIFACTS when set, else a temporary folder.
namespace {

// Eight fields of eight different types, so one picture shows them together. A dotted key is a
// path into the document below: company.name is the name inside its company object. The fourth
// value holds the options of a select, hence the {} in front of a hint.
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

// Has a value for each field except smtp.password, so the pictures also show a field the document
// says nothing about.
Json settingsShotDocument()
{
    return Json::parse(R"({"company":{"name":"Boulangerie Dupont","email":"facturation@dupont.be"},
        "bank":{"iban":"BE68 5390 0754 7034"},"terms":{"days":30},"sending":{"method":"peppol"},
        "footer":"TVA BE0123.456.789 — Merci de votre confiance.","reminders":{"enabled":true}})");
}

// The parameter is the scheme, true for dark. SetUp applies it before the test body builds any
// widget. TearDown goes back to light, also when a failed assertion ends the body early, so that
// later tests do not inherit dark.
class SettingsScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    void TearDown() override { TiskrelTheme::apply(false); }
    // Goes into the file names, which keeps the light and dark runs from overwriting each other's
    // pictures.
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(SettingsScreenshots, FormAndDialog)
{
    FormHarness wide(settingsShotFields(), settingsShotDocument(), true, 900);
    // terms.days is an integer field, so the letters after 30 give the save something to refuse.
    // The message this puts up is also among the keys of the layout check below.
    wide.type("terms.days", QStringLiteral("30 jours"));
    wide.save(); // refused by the check: its message shows
    EXPECT_TRUE(saveSettingsShot(&wide.window, "form-loaded-wide-" + scheme()));

    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&wide.window, {"settings-form-title", "settings-field-company.name", "settings-field-terms.days",
                                              "settings-field-message-terms.days", "settings-field-footer", "settings-form-save"}));
    // The card is light in both schemes: so are the fields on it.
    for (const char* key : {"settings-field-company.name", "settings-field-footer"}) {
        // The sample lies six pixels in from the left edge at half height. Lightness runs from 0
        // to 255, so above 200 is close to white.
        QWidget* field = kit::byKey(&wide.window, key);
        EXPECT_GT(kit::drawnColorAt(field, {6, field->height() / 2}).lightness(), 200) << key << " " << scheme().toStdString();
    }

    FormHarness narrow(settingsShotFields(), settingsShotDocument(), true, 520);
    EXPECT_TRUE(saveSettingsShot(&narrow.window, "form-loaded-narrow-" + scheme()));

    // The owner holds the save back, so the form stays in its saving state long enough to be
    // checked and drawn.
    narrow.owner->held = true;
    kit::click(kit::byKey(&narrow.window, QStringLiteral("settings-form-save")));
    kit::settle();
    EXPECT_TRUE(narrow.form->isSaving());
    EXPECT_TRUE(saveSettingsShot(&narrow.window, "form-saving-" + scheme()));
    // The held save is let go and waited for, because the failure case below presses the same
    // button and needs an idle form.
    narrow.owner->held = false;
    narrow.waitLoaded();

    // Set only after the first save has gone through. From here the same click ends with an error
    // kept on the form.
    narrow.owner->loadFailure = QStringLiteral("Accès refusé (permission gestion.settings.manage).");
    kit::click(kit::byKey(&narrow.window, QStringLiteral("settings-form-save")));
    narrow.waitLoaded();
    EXPECT_TRUE(narrow.form->error().has_value());
    EXPECT_TRUE(saveSettingsShot(&narrow.window, "form-failed-" + scheme()));

    QWidget window;
    window.resize(900, 760);
    window.show();
    // The result is kept but not awaited yet: it is ready when the dialog closes, and the dialog
    // has to be drawn and cancelled first.
    auto dialog = showSettingsDialog(&window, settingsShotFields(), QStringLiteral("Modifier les réglages"), settingsShotDocument());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&window, QStringLiteral("settings-dialog"), true) != nullptr; }));
    EXPECT_TRUE(saveSettingsShot(&window, "dialog-" + scheme()));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&window, {"settings-dialog-frame", "focus-panel-title", "focus-close", "settings-field-company.name",
                                         "settings-dialog-cancel", "settings-dialog-save"}));
    // The dialog follows the page's scheme: its frame, and the fields on it.
    QWidget* frame = kit::byKey(&window, QStringLiteral("settings-dialog-frame"));
    QWidget* name = kit::byKey(&window, QStringLiteral("settings-field-company.name"));
    const int frameLightness = kit::drawnColorAt(frame, {8, frame->height() / 2}).lightness();
    const int fieldLightness = kit::drawnColorAt(name, {6, name->height() / 2}).lightness();
    if (GetParam()) {
        EXPECT_LT(frameLightness, 60);
        EXPECT_LT(fieldLightness, 60);
    } else {
        EXPECT_GT(frameLightness, 200);
        EXPECT_GT(fieldLightness, 200);
    }
    kit::click(kit::byKey(&window, QStringLiteral("settings-dialog-cancel")));
    // Awaited after the cancel, so the dialog has finished before the local window is destroyed.
    kit::await(std::move(dialog));
    std::cout << "Screenshots in " << settingsShotsFolder().toStdString() << std::endl;
}


TEST_P(SettingsScreenshots, CompanyAreaDialogAndRows)
{
    SettingsPageFixture f;
    FakeResponse logo;
    {
        // A drawn picture stands in for a company's logo, so the test needs no image file: an
        // ellipse with a margin of 30 pixels on each side of a 240 by 160 image.
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(QColor(0xF4, 0xEF, 0xE6));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0xC8, 0x86, 0x2E));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(30, 30, 180, 100));
        // The painter has to finish before the image is saved. The buffer then writes the PNG
        // straight into the response body.
        painter.end();
        QBuffer buffer(&logo.body);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        logo.contentType = "image/png";
    }
    // The handler captures the response by value and so holds its own copy of the finished
    // picture.
    f.backend.on("GET", "/logo.png", [logo](const RecordedRequest&) { return logo; });
    // The logo's address depends on the running backend, so it is spliced into the JSON. Its path
    // must be the one handled above.
    f.profile(QByteArray(R"({"slug":"acme","nom":"Boulangerie Dupont","email":"contact@dupont.be","ville":"Bruxelles","pays":"BE","logo_url":")" +
                         f.backend.url("/logo.png").toUtf8() + R"("})")
                  .constData());
    f.window.resize(1200, 820);
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    // The picture comes by a request of its own, after the profile has given its address, so
    // loaded() alone does not say that it is there.
    kit::waitUntil([&] { return f.content()->companySection()->logo()->showsPicture(); });
    EXPECT_TRUE(saveSettingsShot(&f.window, "company-wide-" + scheme()));

    kit::click(f.shown(QStringLiteral("settings-company-edit")));
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown(QStringLiteral("settings-company-editor")) != nullptr; }));
    kit::settle(10);
    EXPECT_TRUE(saveSettingsShot(&f.window, "company-dialog-" + scheme()));
    // Closed without saving, so the narrow picture below shows the page and not the editor.
    kit::click(f.shown(QStringLiteral("settings-company-cancel")));
    kit::settle(5);

    // The same page in a narrower window; the layout needs a turn of the event loop to follow the
    // resize before it is drawn.
    f.window.resize(720, 820);
    kit::settle(5);
    EXPECT_TRUE(saveSettingsShot(&f.window, "company-narrow-" + scheme()));

    QWidget rows;
    rows.resize(760, 900);
    auto* column = new QVBoxLayout(&rows);
    // Two kinds of action for the two looks of a button: a row draws an action without a callback
    // as disabled, and one with a callback that does nothing as enabled.
    const SettingsAction none;
    const SettingsAction some = [] {};
    column->addWidget(new SettingsCrudHeader(QStringLiteral("Métiers et sous-métiers"), some));
    // The slider's 200 is above its maximum of 180 on purpose of the picture: the handle stands at
    // the end while the text says 200 min.
    column->addWidget(new SettingsGroup({
        new SettingsSwitchRow(QStringLiteral("restaurant"), QStringLiteral("Déduire la pause de midi"), true, true, [](bool) {}),
        new SettingsSliderRow(QStringLiteral("timer"), QStringLiteral("Durée de pause"), 200, 0, 180, 36, QStringLiteral("min"), true, {}, {}),
        new SettingsDoubleSliderRow(QStringLiteral("directions_car"), QStringLiteral("Prix du kilomètre"), 0.42, 0, 5, 100,
                                    QStringLiteral("€/km"), true, {}, {}),
        new SettingsTimeRow(QStringLiteral("schedule"), QStringLiteral("Heure de la pause"), QStringLiteral("12:00"), true, {}),
        new SettingsValueRow(QStringLiteral("info"), QStringLiteral("Titre avant démarrage"), QStringLiteral("Bonne journée !")),
    }));
    auto* trade = new SettingsExpandableCrudRow(
        QStringLiteral("engineering"), QColor(0x5C6BC0), QStringLiteral("Menuiserie"), QStringLiteral("Atelier"), some, some,
        {new SettingsInlineCrudChild(QStringLiteral("Châssis"), QStringLiteral("Pose et réglage"), some, some)},
        QStringLiteral("+ sous-métier"), some);
    // A row starts folded, so it is opened here for its sub-trade to be in the picture. The job
    // sheet below is opened for the same reason.
    trade->setExpanded(true);
    auto* sheet = new SettingsJobSheetCrudChild(
        QStringLiteral("Sécurité du chantier"), QString(), {Json::parse(R"({"label":"Casque porté ?"})")},
        [](const Json& q) { return json::text(q, "label"); }, [](const Json&) { return QStringLiteral("Oui / non"); }, some, some,
        some, [](const Json&) {}, {});
    sheet->setExpanded(true);
    // Edit gets an action and delete gets none, so this row shows a live button beside a disabled
    // one.
    column->addWidget(new SettingsGroup({new SettingsCrudRow(QStringLiteral("category"), QColor(0x8E24AA), true, QStringLiteral("Entretien"),
                                                             QStringLiteral("Type de travail"), some, none),
                                         trade}));
    column->addWidget(sheet);
    SettingsTextController colour(QStringLiteral("#2E8B57"));
    column->addWidget(new SettingsColorPickerField(&colour, {}, true));
    column->addStretch(1);
    rows.show();
    EXPECT_TRUE(saveSettingsShot(&rows, "rows-" + scheme()));

    // Comes after the picture of the rows, because the picker opens on top of them.
    kit::click(kit::byKey(&rows, QStringLiteral("settings-color-field")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&rows, QStringLiteral("settings-hsv-picker"), true) != nullptr; }));
    EXPECT_TRUE(saveSettingsShot(&rows, "color-picker-" + scheme()));
    kit::click(kit::byKey(&rows, QStringLiteral("settings-color-cancel"), true));
    kit::settle(5);
}

TEST_P(SettingsScreenshots, FieldServiceSectionsAndTrackingDialog)
{
    SettingsPageFixture f;
    // Both answers are set before open(), as this area reads both when it loads. The rate comes as
    // text with a comma, "0,42", and the radius as a number, 120.5, so the sections are given both
    // forms.
    f.backend.on("GET", "/int/settings/application", 200, R"({"data":{"assistant_enabled":true,"lunch_break_minutes":45,
        "billing_km_rate":"0,42","office_name":"Fournil","office_address":"Rue du Marché 12, 1000 Bruxelles",
        "office_latitude":50.8503,"office_longitude":4.3517,"detection_min_duration_minutes":10,"detection_radius_meters":120.5,
        "intervention_pdf_email_enabled":true,"intervention_pdf_email_recipient":"atelier@dupont.be"}})");
    // Job 1 has two sub-types, one of them inactive, and job 2 has none. Sheet 41 belongs to job
    // 1, while sheet 43 has job_id 0, which matches neither job. The pictures thus cover filled,
    // inactive and unlinked entries.
    f.backend.on("GET", "/int/settings/mobile-config", 200, R"({"data":{
        "jobs":[{"id":1,"label":"Four et fournil","authorized_roles":["tech"],"sub_types":[{"id":11,"label":"Entretien du four"},
                {"id":12,"label":"Pétrin","active":false}]},{"id":2,"label":"Livraison","description":"Tournées du matin"}],
        "job_roles":[{"code":"tech","label":"Technicien","description":"Interventions sur site"},{"code":"chef","label":"Responsable"}],
        "job_sheets":[{"id":41,"label":"Contrôle du four","job_id":1,"questions":[{"id":411,"label":"Température atteinte ?","response_type":"oui_non"}]},
                      {"id":43,"label":"Remarques générales","job_id":0}]}})");
    f.window.resize(1200, 860);
    f.open(SettingsArea::chantiers);
    ASSERT_TRUE(f.loaded());
    // No section index was given, so this is the area's first tab with the sidebar beside it.
    kit::settle(5);
    EXPECT_TRUE(saveSettingsShot(&f.window, "field-service-general-" + scheme()));
    // The numbers are tab indexes counted from 0; the names go into the file names.
    const QList<std::pair<int, const char*>> tabs{{2, "daily-service"}, {4, "trades"}, {7, "job-sheets"}};
    for (const auto& [tab, name] : tabs) {
        f.content()->_select(tab);
        kit::settle(5);
        // Rows are looked up only after the new section has settled, then opened so that their
        // content is drawn. In a section without rows of one kind the list is empty and its loop
        // does nothing.
        for (auto* row : f.content()->sectionWidget()->findChildren<SettingsExpandableCrudRow*>())
            row->setExpanded(true);
        for (auto* row : f.content()->sectionWidget()->findChildren<SettingsJobSheetCrudChild*>())
            row->setExpanded(true);
        EXPECT_TRUE(saveSettingsShot(&f.window, QStringLiteral("field-service-%1-").arg(name) + scheme()));
    }
    // The loop ended on the job sheets, and the trade editor is opened from the trades.
    f.content()->_select(4);
    kit::settle(5);
    // Edit buttons share this name, so the first one found is taken. The index needs at least one
    // match, which the jobs in the answer above provide.
    kit::click(f.content()->sectionWidget()->findChildren<QWidget*>("settings-row-edit")[0]);
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown(QStringLiteral("config-editor")) != nullptr; }));
    EXPECT_TRUE(saveSettingsShot(&f.window, "field-service-trade-editor-" + scheme()));
    kit::click(f.shown(QStringLiteral("config-editor-cancel")));
    // The editor has to be gone before another tab is selected, or it could still cover the next
    // pictures.
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown(QStringLiteral("config-editor")) == nullptr; }));

    // Tab 1 is the tracking section, whose edit button opens a dialog of its own.
    f.content()->_select(1);
    kit::settle(5);
    kit::click(f.shown(QStringLiteral("settings-tracking-edit")));
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown(QStringLiteral("tracking-settings-dialog")) != nullptr; }));
    EXPECT_TRUE(saveSettingsShot(&f.window, "field-service-tracking-dialog-" + scheme()));
    kit::click(f.shown(QStringLiteral("tracking-cancel")));
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown(QStringLiteral("tracking-settings-dialog")) == nullptr; }));
    // Taken after the dialog has gone, so it shows the section that was behind it.
    EXPECT_TRUE(saveSettingsShot(&f.window, "field-service-tracking-" + scheme()));
}

// Runs each test once per scheme. The function names the runs light and dark in place of the
// default 0 and 1, and these names must stay different from each other.
INSTANTIATE_TEST_SUITE_P(Schemes, SettingsScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
