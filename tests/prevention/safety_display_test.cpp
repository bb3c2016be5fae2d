/*
 * Checks how safety data becomes what a worker sees: a tone for a status word, a colour from hex
 * text, a date in local time, and an address that opens or is refused. The first three tests run
 * tables of input and expected result, with a trace naming the row that fails. The last one awaits
 * an asynchronous call, then reads both sides of its outcome: the addresses recorded by the fake
 * plugins and the snack bar under the widget it was given.
 */
#include "prevention/safety_widgets.h"

#include "core/ui/snack_bar.h"
#include "support/fake_plugins.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QWidget>

#include <gtest/gtest.h>

// Words match exactly, case included: "valid" gets 0xFF047857, while "Valid" falls to 0xFF475467
// like an empty or unknown word.
TEST(SafetyDisplay, TonesOfTheStatusWords)
{
    const QList<QPair<const char*, QRgb>> cases{
        {"continue", 0xFF047857}, {"valid", 0xFF047857}, {"minor", 0xFF047857},
        {"restrictions", 0xFFB45309}, {"continue_with_restrictions", 0xFFB45309}, {"moderate", 0xFFB45309},
        {"pending", 0xFFB45309}, {"serious", 0xFFC2410C}, {"stop", 0xFFB91C1C}, {"stopped", 0xFFB91C1C},
        {"expired", 0xFFB91C1C}, {"critical", 0xFFB91C1C}, {"Valid", 0xFF475467}, {"", 0xFF475467},
        {"inconnu", 0xFF475467}};
    for (const auto& [word, colour] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(safetyTone(QString::fromLatin1(word)).rgba(), colour);
    }
}

// The last six digits count, with or without "#". Shorter text is read as a number, so "#fff"
// gives 0x000FFF, not the white of CSS. Text that is empty, null or not hex gives 0xFF62C76B.
TEST(SafetyDisplay, ColoursFromHexText)
{
    const QList<QPair<Json, QRgb>> cases{
        {"#62c76b", 0xFF62C76B}, {"#1D4ED8", 0xFF1D4ED8}, {"1d4ed8", 0xFF1D4ED8},
        // An alpha written in front is ignored: the colour stays opaque.
        {"#801D4ED8", 0xFF1D4ED8}, {"#00ff0000", 0xFFFF0000}, {"#fff", 0xFF000FFF},
        {"abc", 0xFF000ABC}, {"#zz0000", 0xFF62C76B}, {"", 0xFF62C76B}, {"#", 0xFF62C76B},
        {Json(), 0xFF62C76B}};
    for (const auto& [text, colour] : cases) {
        SCOPED_TRACE(json::dump(text).toStdString());
        EXPECT_EQ(safetyColor(text).rgba(), colour);
    }
}

TEST(SafetyDisplay, DatesInLocalTime)
{
    // The sign in "Etc/GMT-1" is inverted by convention: it is one hour ahead of UTC, so 23:30 on
    // the 4th is 00:30 on the 5th. An impossible date such as 30 February gives empty text, like
    // null.
    struct Case {
        const char* zone;
        Json value;
        const char* date;
        const char* dateTime;
    };
    // Expected local times as Python's zoneinfo gives them.
    const QList<Case> cases{
        {"Europe/Brussels", "2025-03-04T23:30:00Z", "05/03/2025", "05/03/2025 00:30"},
        {"Etc/GMT-1", "2025-03-04T23:30:00Z", "05/03/2025", "05/03/2025 00:30"},
        {"UTC", "2025-03-04T23:30:00Z", "04/03/2025", "04/03/2025 23:30"},
        // Spring change: 01:00 UTC is 03:00 summer time.
        {"Europe/Brussels", "2025-03-30T00:59:00Z", "30/03/2025", "30/03/2025 01:59"},
        {"Europe/Brussels", "2025-03-30T01:00:00Z", "30/03/2025", "30/03/2025 03:00"},
        // Autumn change: 01:00 UTC is 02:00 winter time again.
        {"Europe/Brussels", "2025-10-26T00:30:00Z", "26/10/2025", "26/10/2025 02:30"},
        {"Europe/Brussels", "2025-10-26T01:30:00Z", "26/10/2025", "26/10/2025 02:30"},
        {"Europe/Brussels", "2025-10-26T02:30:00.250+01:00", "26/10/2025", "26/10/2025 02:30"},
        // A date alone keeps its date in any zone.
        {"Pacific/Kiritimati", "2025-03-30", "30/03/2025", "30/03/2025 00:00"},
        {"America/Adak", "2025-03-30", "30/03/2025", "30/03/2025 00:00"},
        {"UTC", "demain", "", ""},
        {"UTC", "2025-02-30", "", ""},
        {"UTC", Json(), "", ""},
        {"UTC", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + json::dump(c.value).toStdString());
        // Must exist before the two conversions, which read the local zone.
        const TimeZoneScope zone(c.zone);
        EXPECT_EQ(safetyDate(c.value), QString::fromLatin1(c.date));
        EXPECT_EQ(safetyDateTime(c.value), QString::fromLatin1(c.dateTime));
    }
}

TEST(SafetyDisplay, OnlyWebAddressesAreOpened)
{
    FakePlugins plugins;
    const QList<QPair<const char*, bool>> cases{{"https://docs.example.be/fiche.pdf", true},
                                                {"http://docs.example.be/a", true},
                                                {"file:///etc/passwd", false},
                                                {"smb://serveur/partage/x.exe", false},
                                                {"javascript:alert(1)", false},
                                                {"custom-app://run", false}};
    for (const auto& [address, opens] : cases) {
        SCOPED_TRACE(address);
        // The fake outlives each row: without this, the second address would find two openings
        // instead of one.
        plugins.openedUrls.clear();
        // A new widget per row, so a bar left by an earlier refusal cannot be found here.
        QWidget screen;
        screen.resize(400, 300);
        screen.show();
        kit::await(openSafetyUrl(&screen, QString::fromLatin1(address)));
        EXPECT_EQ(plugins.openedUrls.size(), opens ? 1 : 0);
        // No bar reads as empty text, so one comparison covers both outcomes.
        auto* bar = kit::byKey<TiskrelSnackBar>(&screen, QStringLiteral("tiskrel-snack-bar"), true);
        EXPECT_EQ(bar ? bar->text() : QString(), opens ? QString() : QStringLiteral("Impossible d’ouvrir le fichier."));
    }
    // Nothing to open: nothing happens.
    QWidget screen;
    // Blank text is not a refused address, so no message is due. The list is empty here because
    // the last row above was refused; a final row that opens would need a clear first.
    kit::await(openSafetyUrl(&screen, QStringLiteral("  ")));
    EXPECT_TRUE(plugins.openedUrls.isEmpty());
    EXPECT_EQ(kit::byKey<TiskrelSnackBar>(&screen, QStringLiteral("tiskrel-snack-bar"), true), nullptr);
}
