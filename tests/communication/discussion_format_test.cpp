/*
 * Checks what a discussion shows of a person and a date: initials, avatar colours, the short date
 * in the list and the label of a day. The date functions read the current time and the time zone
 * from outside, so the tests set both through scope objects before calling them and the scopes
 * undo it afterwards. The expected dates and colours were computed elsewhere and are written out
 * in tables.
 */
#include "communication/discussions/discussion_avatar.h"
#include "communication/discussions/discussion_format.h"
#include "core/utils/clock.h"
#include "support/time_zone_scope.h"

#include <gtest/gtest.h>

namespace {

// Fixes the current time for as long as the object lives, even when an ASSERT leaves the test
// early. The destructor clears the override instead of restoring an earlier one, so two of these
// must not be nested.
class ClockAt {
public:
    explicit ClockAt(const char* utc) { Clock::setForTesting(QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate)); }
    ~ClockAt() { Clock::setForTesting(std::nullopt); }
};

} // namespace

TEST(DiscussionFormat, Initials)
{
    // The first letters of the first two words, in capitals: three words give "JP", not "JS". Tabs
    // and repeated blanks separate words like a single space, and a name without letters gives a
    // question mark.
    const std::pair<const char*, const char*> cases[] = {
        {"  marie \t  dupont  ", "MD"}, {"Émile", "É"}, {"Jean Paul Sartre", "JP"}, {"   ", "?"}, {"", "?"},
    };
    for (const auto& [name, initials] : cases)
        EXPECT_EQ(discussionInitials(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
    EXPECT_EQ(discussion::_two(5), "05");
    // The padding sets a minimum width and cuts nothing off.
    EXPECT_EQ(discussion::_two(123), "123");
}

// Expected texts from Python's zoneinfo (the same rules written there).
TEST(DiscussionFormat, DatesInTheirZone)
{
    struct Case {
        const char* zone;
        const char* now; // UTC
        const char* value;
        const char* listWhen;
        const char* dayLabel;
    };
    // What counts is the calendar day in the zone, not the hours elapsed: 23:59Z plus nine hours
    // is 08:59 the next day in Tokyo. In the October row 25 hours and 20 minutes have passed, yet
    // the day is still yesterday. A value without an offset is local time, so a bare date gives
    // 00:00. The year is shown when it differs from the current one, even for a date two days
    // back.
    const Case cases[] = {
        // Yesterday 23:59Z is already today east of UTC.
        {"Asia/Tokyo", "2026-12-16T10:00:00Z", "2026-12-15T23:59:00Z", "08:59", "Aujourd’hui"},
        {"Europe/Brussels", "2026-12-16T10:00:00Z", "2026-12-15T23:59:00Z", "00:59", "Aujourd’hui"},
        {"Asia/Tokyo", "2026-12-16T10:00:00Z", "2026-12-15T14:59:00Z", "Hier", "Hier"},
        // The days after the clocks moved forward and back.
        {"Europe/Brussels", "2026-03-30T08:00:00Z", "2026-03-29T00:30:00", "Hier", "Hier"},
        {"Europe/Brussels", "2026-03-30T08:00:00Z", "2026-03-29T23:30:00+02:00", "Hier", "Hier"},
        {"Europe/Brussels", "2026-10-25T23:30:00Z", "2026-10-25T00:10:00", "Hier", "Hier"},
        // On the first of January.
        {"Europe/Brussels", "2027-01-01T11:00:00Z", "2026-12-31T12:00:00Z", "Hier", "Hier"},
        {"Europe/Brussels", "2027-01-01T11:00:00Z", "2026-12-30T12:00:00Z", "30/12/26", "Mercredi 30 décembre 2026"},
        {"Asia/Tokyo", "2027-01-01T11:00:00Z", "2026-12-30T12:00:00Z", "30/12/26", "Mercredi 30 décembre 2026"},
        // A Sunday of this year.
        {"Europe/Brussels", "2026-12-16T10:00:00Z", "2026-06-07T12:00:00Z", "07/06", "Dimanche 7 juin"},
        {"Europe/Brussels", "2026-12-16T10:00:00Z", "2026-12-16", "00:00", "Aujourd’hui"},
        {"Asia/Tokyo", "2026-12-16T10:00:00Z", "2026-12-16 08:05:07.123456+01:00", "16:05", "Aujourd’hui"},
        {"Europe/Brussels", "2026-12-16T10:00:00Z", "2005-02-03T10:00:00Z", "03/02/05", "Jeudi 3 février 2005"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::string(entry.zone) + " " + entry.value);
        // Zone and clock must both be in place before the calls below; they end with each turn of
        // the loop, so no row affects the next.
        const TimeZoneScope zone(entry.zone);
        const ClockAt clock(entry.now);
        const Json value = entry.value;
        EXPECT_EQ(discussionListWhen(value), QString::fromUtf8(entry.listWhen));
        const std::optional<QDateTime> local = discussionLocalDate(value);
        // Stops before the empty optional would be dereferenced.
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(discussionDayLabel(*local), QString::fromUtf8(entry.dayLabel));
    }
}

TEST(DiscussionFormat, WhatIsNoDate)
{
    const TimeZoneScope zone("Europe/Brussels");
    const ClockAt clock("2026-12-16T10:00:00Z");
    // Values of the wrong type, and texts with the shape of a date but an impossible day or hour.
    // None may be moved to a nearby valid date, and the list shows an empty text for them.
    for (const Json& value : {Json(), Json(""), Json("demain"), Json("2026-02-30"), Json("2026-12-16T25:00:00"), Json(true), Json::object()}) {
        SCOPED_TRACE(json::dump(value).toStdString());
        EXPECT_FALSE(discussionLocalDate(value).has_value());
        EXPECT_EQ(discussionListWhen(value), "");
    }
    EXPECT_EQ(discussionTime(QDateTime(QDate(2026, 1, 2), QTime(9, 5))), "09:05");
}

// Expected colours from Python's colorsys.hls_to_rgb.
TEST(DiscussionFormat, AvatarColoursFollowTheSeedAndTheTheme)
{
    // The four colours of a row share one hue, in degrees: #f5eed6 works out at about 46. The
    // light theme puts dark letters on a pale disc, the dark theme the reverse.
    struct Case {
        const char16_t* seed;
        int hue;
        const char* lightDisc;
        const char* lightLetters;
        const char* darkDisc;
        const char* darkLetters;
    };
    const Case cases[] = {
        {u"marie.dupont@example.com", 46, "#f5eed6", "#7e6a25", "#725e1d", "#f1e9d0"},
        {u"é", 90, "#e6f5d6", "#527e25", "#47721d", "#e0f1d0"},
        {u"Élodie 😀", 200, "#d6ebf5", "#25617e", "#1d5672", "#d0e6f1"},
        {u"😀", 146, "#d6f5e3", "#257e4c", "#1d7242", "#d0f1de"},
    };
    for (const Case& entry : cases) {
        // The seeds are UTF-16 literals, in which the emoji takes two code units.
        const QString seed = QString::fromUtf16(entry.seed);
        SCOPED_TRACE(seed.toStdString());
        EXPECT_EQ(DiscussionAvatar::hue(seed), entry.hue);
        // The flag selects the dark theme. QColor::name gives lower-case digits, so the table must
        // too.
        EXPECT_EQ(DiscussionAvatar::discColor(seed, false).name(), entry.lightDisc);
        EXPECT_EQ(DiscussionAvatar::letterColor(seed, false).name(), entry.lightLetters);
        EXPECT_EQ(DiscussionAvatar::discColor(seed, true).name(), entry.darkDisc);
        EXPECT_EQ(DiscussionAvatar::letterColor(seed, true).name(), entry.darkLetters);
    }
    // The letters follow the name, the colour the seed.
    const DiscussionAvatar one(QStringLiteral("seed"), QStringLiteral("Marie Dupont"), 20);
    const DiscussionAvatar two(QStringLiteral("seed"), QStringLiteral("jean"), 20);
    EXPECT_EQ(one.initials(), "MD");
    EXPECT_EQ(two.initials(), "J");
    // The 20 given to the constructor is half the side of the avatar.
    EXPECT_EQ(one.sizeHint(), QSize(40, 40));
}
