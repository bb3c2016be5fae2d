/*
 * Checks how store records are read and how the fields of the store form behave, with no backend
 * involved. The first two tests call plain functions with tables of inputs and expected results.
 * The others place a field in a bare host window, give it a state and usually a callback, then
 * type, click or set a new state and look at its texts and at what it handed back. The tests play
 * the form's part: they receive changes through the callback and push new state in with setValue
 * or setState.
 */
#include "core/utils/json.h"
#include "gestion/stores/store_form_fields.h"
#include "gestion/services/store_record.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

TEST(StoreRecord, ReadersAndLookups)
{
    // The flag counts as active for true and for the number 1, but not for the text "1" or when it
    // is missing. A store without a kind is read as "own".
    const struct {
        const char* store;
        bool active;
        const char* kind;
    } stores[] = {
        {R"({"active":true,"kind":"reseller"})", true, "reseller"},
        {R"({"active":1})", true, "own"},
        {R"({"active":"1"})", false, "own"},
        {R"({"active":0})", false, "own"},
        {R"({})", false, "own"},
    };
    for (const auto& s : stores) {
        const Json store = json::parse(s.store);
        EXPECT_EQ(store::isActive(store), s.active) << s.store;
        EXPECT_EQ(store::kind(store), QString::fromLatin1(s.kind)) << s.store;
    }
    const QList<Json> resellers{json::parse(R"({"id":"12","name":"A","email":" a@b.be "})"), json::parse(R"({"id":7,"email":"  "})"),
                                json::parse(R"({"id":12,"email":"second@b.be"})")};
    EXPECT_EQ(resellerEmail(resellers, 12), "a@b.be");
    EXPECT_EQ(resellerEmail({resellers[2]}, 12), "second@b.be");
    // An email made of spaces gives the same result as an unknown reseller: no value.
    EXPECT_EQ(resellerEmail(resellers, 7), std::nullopt);
    EXPECT_EQ(resellerEmail(resellers, 99), std::nullopt);

    // An empty answer must still give usable options: empty lists, the Brussels time zone, and
    // resellers enabled unless the server says otherwise.
    const StoreOptions empty = StoreOptions::fromJson(Json::object());
    EXPECT_TRUE(empty.warehouses.isEmpty());
    EXPECT_EQ(empty.timezone, "Europe/Brussels");
    EXPECT_TRUE(empty.resellersEnabled);
    // Entries that are not objects, here 3 and "y", are dropped, which leaves one journal and one
    // client.
    const StoreOptions options = StoreOptions::fromJson(
        json::parse(R"({"resellers_enabled":false,"journals":[{"establishment_code":"B"},3],"recurring_clients":[{"id":1,"name":"X"},"y"]})"));
    EXPECT_FALSE(options.resellersEnabled);
    EXPECT_EQ(options.journals.size(), 1);
    EXPECT_EQ(options.recurringClients.size(), 1);
}

TEST(StoreRecord, TimeLabelsAndPickerStarts)
{
    // Minutes appear in the label just when they are not zero. A missing time and an empty text
    // both mean that there is no global order.
    const struct {
        std::optional<QString> value;
        const char* label;
    } labels[] = {{QStringLiteral("18:00"), "Chaque jour à 18 h"},
                  {QStringLiteral("18:30"), "Chaque jour à 18 h 30"},
                  {std::nullopt, "Pas de commande globale"},
                  {QString(), "Pas de commande globale"}};
    for (const auto& l : labels)
        EXPECT_EQ(store::timeLabel(l.value), QString::fromUtf8(l.label));
    EXPECT_EQ(store::pickerStart(QStringLiteral("07:45"), QTime(18, 0)), QTime(7, 45));
    EXPECT_EQ(store::pickerStart(std::nullopt, QTime(18, 0)), QTime(18, 0));
    // An hour that cannot be read falls back to the given default, as a missing value does.
    EXPECT_EQ(store::pickerStart(QStringLiteral("aa:10"), QTime(18, 0)), QTime(18, 0));
    EXPECT_EQ(store::pickerStart(std::nullopt, QTime(6, 0)), QTime(6, 0));
    EXPECT_EQ(store::timeText(QTime(6, 5)), "06:05");
    // A half is rounded up, so 12.5 gives 13; rounding halves to the even number would give 12.
    EXPECT_EQ(StoreAddressField::_accuracyText(12.5), "13");
    EXPECT_EQ(StoreAddressField::_accuracyText(12.4), "12");
}

TEST(StoreFields, TypingAfterAPositionEmptiesIt)
{
    QWidget host;
    auto* text = new QPlainTextEdit;
    // Calls are collected in a list because an emptied position is nullopt, which a single
    // variable could not tell apart from a callback that never ran.
    QList<std::optional<StorePosition>> handed;
    auto* field = new StoreAddressField(text, true, StorePosition{50.1, 4.2}, [&](std::optional<StorePosition> p) { handed.append(p); }, false, &host);
    host.show();
    EXPECT_EQ(field->statusText(), "Position de l’appareil enregistrée.");
    // Spaces alone count as an empty address. That is an error when the address is required, and
    // an empty message means the text is accepted.
    EXPECT_EQ(StoreAddressField::_validate(QStringLiteral("  "), true), "Obligatoire pour un point de vente");
    EXPECT_EQ(StoreAddressField::_validate(QStringLiteral("  "), false), "");
    kit::typeText(text, QStringLiteral("R"));
    ASSERT_FALSE(handed.isEmpty());
    // The position belonged to the address before the edit, so the first keystroke withdraws it.
    EXPECT_EQ(handed.first(), std::nullopt);
}

TEST(StoreFields, MyPositionHandsThePositionOrSaysItFailed)
{
    // Stands in for the device's position service: it supplies the coordinates and the 5 m
    // precision expected below, and later the refusal.
    FakePlugins plugins;
    QWidget host;
    std::optional<StorePosition> held;
    auto* field = new StoreAddressField(new QPlainTextEdit, true, std::nullopt, [&](std::optional<StorePosition> p) { held = p; }, true, &host);
    host.show();
    EXPECT_EQ(field->statusText(), "Situé sur la carte.");
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-address-locate")));
    ASSERT_TRUE(kit::waitUntil([&] { return held.has_value(); }));
    EXPECT_EQ(*held, (StorePosition{50.85, 4.35}));
    EXPECT_EQ(field->statusText(), "Position de l’appareil enregistrée (précision 5 m).");

    plugins.geolocationError = QStringLiteral("PERMISSION_DENIED");
    // Emptied so that the last check can tell whether the refused attempt handed over a position.
    held.reset();
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-address-locate")));
    // Not locating is also true before the attempt has begun, so the wait also asks for the
    // earlier status text to be replaced.
    ASSERT_TRUE(kit::waitUntil([&] { return !field->isLocating() && field->statusText() != u"Position de l’appareil enregistrée (précision 5 m)."; }));
    EXPECT_EQ(field->statusText(), "Position refusée ou indisponible : l’adresse sera placée sur la carte.");
    EXPECT_FALSE(held.has_value());
}

TEST(StoreFields, TheCutoffPickerStartsAtSixPmAndGivesHoursAndMinutes)
{
    QWidget host;
    host.resize(500, 400);
    // The outer optional says whether the callback ran, the inner one holds the time, with nullopt
    // for a cleared cutoff.
    std::optional<std::optional<QString>> reported;
    auto* field = new StoreCutoffField(std::nullopt, [&](std::optional<QString> v) { reported = v; }, &host);
    host.show();
    EXPECT_EQ(field->label(), "Pas de commande globale");
    // With no cutoff set there is nothing to clear, so that button is not shown.
    EXPECT_EQ(kit::byKey(&host, QStringLiteral("store-cutoff-clear"), true), nullptr);
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-cutoff")));
    QTimeEdit* edit = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (edit = kit::byKey<QTimeEdit>(&host, QStringLiteral("store-time-edit"), true)); }));
    EXPECT_EQ(edit->time(), QTime(18, 0));
    edit->setTime(QTime(18, 30));
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-time-ok"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(*reported, std::optional<QString>(QStringLiteral("18:30")));
    // The new value is handed back to the field as the form would do; the label then follows it
    // and the clear button can be found.
    field->setValue(QStringLiteral("18:30"));
    EXPECT_EQ(field->label(), "Chaque jour à 18 h 30");
    kit::settle();
    // Reset first, so that a value afterwards can come from the clear button alone. Clearing
    // reports at once, with no picker to wait for.
    reported.reset();
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-cutoff-clear"), true));
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(*reported, std::nullopt);
}

TEST(StoreFields, TheJournalOffersExistingOnlyWithJournalsOrItsMode)
{
    QWidget host;
    QStringList modes;
    auto* field = new StoreJournalField({}, QStringLiteral("create"), {}, [&](QString m) { modes << m; }, {}, &host);
    host.show();
    kit::settle();
    EXPECT_EQ(kit::byKey(&host, QStringLiteral("store-journal-existing"), true), nullptr);
    // Still without journals, but the mode is already "existing": the option has to stay visible,
    // or the current choice would not be shown.
    field->setState({}, QStringLiteral("existing"), QStringLiteral("B"));
    kit::settle();
    EXPECT_NE(kit::byKey(&host, QStringLiteral("store-journal-existing"), true), nullptr);
    EXPECT_EQ(StoreJournalField::_validate(QStringLiteral("existing"), QString()), "Choisissez un journal");
    field->setState({json::parse(R"({"establishment_code":"B","label":"Boutique"})")}, QStringLiteral("default"), {});
    kit::settle();
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-journal-existing"), true));
    // One entry, from the click. The earlier setState calls, one of them to "existing", added
    // none, so state pushed in by the form is not reported back to it.
    EXPECT_EQ(modes, QStringList({"existing"}));
}

TEST(StoreFields, TheDeliveryTimeIsToChooseUntilPicked)
{
    QWidget host;
    auto* email = new QLineEdit;
    auto* fields = new StoreDeliveryNoteFields(true, std::nullopt, email, {}, {}, &host);
    host.show();
    EXPECT_EQ(fields->timeLabel(), "À choisir");
    // The hour keeps its leading zero in the label: 06 h.
    fields->setState(true, QStringLiteral("06:00"));
    EXPECT_EQ(fields->timeLabel(), "Chaque jour à 06 h");
    // Switching delivery notes off hides the email input, even though a time is still passed.
    fields->setState(false, QStringLiteral("06:00"));
    kit::settle();
    EXPECT_FALSE(email->isVisible());
}
