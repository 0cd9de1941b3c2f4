#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "foundation/HeaderDate.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"

namespace {

// Runs with a fixed zone and a fixed clock, put back afterwards.
class DateTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz = tz;
    UseZone("UTC0");
    platform::SetNowForTest(1015329600);  // 5 March 2002 12:00 UTC
  }
  void TearDown() override {
    if (savedTz) setenv("TZ", savedTz->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    platform::ClearNowForTest();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::optional<std::string> savedTz;
};

constexpr std::int64_t k16Mar2002 = 1016274030;  // 16 March 2002 10:20:30 UTC

struct ParseCase {
  const char* text;
  std::int64_t expected;
};

class ParseArticleDateRules : public DateTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseArticleDateRules, ReadsTheText) {
  EXPECT_EQ(ParseArticleDate(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    TextForm, ParseArticleDateRules,
    ::testing::Values(
        ParseCase{"Sat, 16 Mar 2002 10:20:30 -0500", k16Mar2002 + 5 * 3600},
        ParseCase{"16 Mar 02 10:20:30 GMT", k16Mar2002},
        ParseCase{"Saturday,   16 March 2002 10:20:30", k16Mar2002},  // long names, blanks after comma
        ParseCase{"16 mAR 2002 10:20:30 +0100", k16Mar2002 - 3600},
        ParseCase{"16 Mar 2002 10:20:30 +0530", k16Mar2002 - (5 * 60 + 30) * 60},
        ParseCase{"16 Mar. 2002 10:20:30", k16Mar2002},  // the rest of the month word is skipped
        ParseCase{"16 Mar2002 10:20:30", k16Mar2002},    // ... up to a digit
        ParseCase{"16 Mar 2002 10:20 GMT", k16Mar2002 - 30},  // a missing second is 0
        ParseCase{"16 Mar 2002 10:20:30 am -0100", k16Mar2002 + 3600},
        ParseCase{"16 Mar 2002 10:20 PM", 1016317200},        // 22:20
        ParseCase{"16 Mar 2002 12:00 PM", 1016323200},        // hour 24 carries into 17 March
        ParseCase{"16 Mar 2002 10:20:30 P", 1016317230},      // as much of "PM " as is left
        ParseCase{"16 Mar 2002 10:20:30 PMT", k16Mar2002},    // "PMT" is no meridian, nor a zone
        ParseCase{"16 Mar 2002 10:20:30", k16Mar2002}),       // no zone
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Zones, ParseArticleDateRules,
    ::testing::Values(ParseCase{"16 Mar 2002 10:20:30 UT ", k16Mar2002},
                      ParseCase{"16 Mar 2002 10:20:30 gmt", k16Mar2002},
                      ParseCase{"16 Mar 2002 10:20:30 EST", k16Mar2002 + 5 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 EDT", k16Mar2002 + 4 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 CST", k16Mar2002 + 6 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 CDT", k16Mar2002 + 5 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 MST", k16Mar2002 + 7 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 MDT", k16Mar2002 + 6 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 pst", k16Mar2002 + 8 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 PDT", k16Mar2002 + 7 * 3600},
                      ParseCase{"16 Mar 2002 10:20:30 CET", k16Mar2002},  // unknown names are 0
                      ParseCase{"16 Mar 2002 10:20:30 0200", k16Mar2002 - 2 * 3600}),
    [](const auto& info) { return "zone" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Years, ParseArticleDateRules,
    ::testing::Values(ParseCase{"16 Mar 59 10:20:30", 2815035630},   // below 60: 2000s
                      ParseCase{"16 Mar 60 10:20:30", 1},            // 1960 is before any stored time
                      ParseCase{"16 Mar 99 10:20:30", 921579630},
                      ParseCase{"16 Mar 100 10:20:30", 953202030},   // 100 to 138: + 1900
                      ParseCase{"16 Mar 120 10:20:30", 1584354030},
                      ParseCase{"16 Mar 138 10:20:30", 2152347630},
                      ParseCase{"16 Mar 185 10:20:30", 479816430},   // otherwise modulo 100
                      ParseCase{"16 Mar 2200 10:20:30", 1},          // past the 32-bit range
                      ParseCase{"1 Jan 2020 99999999999:00 PM", 1},  // a huge hour, no overflow
                      ParseCase{"3/16/99 10:20:30", 921579630},
                      ParseCase{"3/16/59 10:20:30", 2815035630},
                      ParseCase{"3/16/120 10:20:30", 1},             // numeric form: 1920
                      ParseCase{"3/16/170 10:20:30", 6430830},       // 1970
                      ParseCase{"3/16/2002 10:20:30", k16Mar2002}),
    [](const auto& info) { return "year" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    NumericForm, ParseArticleDateRules,
    ::testing::Values(ParseCase{"3/16/02 10:20:30", k16Mar2002},
                      ParseCase{"16/3/02 10:20:30", k16Mar2002},  // first above 12: swapped
                      ParseCase{"3/4/02 10:20:30", 1015237230},   // 4 March lies near "now"
                      ParseCase{"3/16/02", 1},                    // no time
                      ParseCase{"3/16/02 10:20:30 PM", k16Mar2002 + 12 * 3600},
                      ParseCase{"3/16 10:20:30", 1}),             // two numbers are not a date
    [](const auto& info) { return "numeric" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Garbage, ParseArticleDateRules,
    ::testing::Values(ParseCase{"", 1}, ParseCase{"bad date", 1}, ParseCase{"(bad date)", 1},
                      ParseCase{"16 Mar 2002 10:20:30 bad date", 1},
                      ParseCase{"16 Foo 2002 10:20:30", 1},        // no month
                      ParseCase{"16 Mar 2002", 1},                 // no time
                      ParseCase{"Sat 16 Mar 2002 10:20:30", 1},    // a weekday needs its comma
                      ParseCase{",,,,", 1}, ParseCase{"::::", 1}, ParseCase{"/ / /", 1},
                      ParseCase{"\xff\xfe\x80", 1}, ParseCase{"Mar", 1}, ParseCase{"1", 1},
                      ParseCase{"99999999999999999999/1/1 1:1:1", 1},
                      ParseCase{"16 Mar 2002 10:20:30 +99999999999", 1},
                      ParseCase{"-5 Mar 2002 10:20:30", 1},
                      ParseCase{"16 Mar 2002 -10:20:30", 1}),
    [](const auto& info) { return "garbage" + std::to_string(info.index); });

TEST_F(DateTest, TheTenDayRuleLooksOnlyAtTheMonthFirstReading) {
  // Far from 4 March the numbers are swapped: 3 April.
  platform::SetNowForTest(1262304000);  // 2010
  EXPECT_EQ(ParseArticleDate("3/4/02 10:20:30"), 1017829230);
  // Near 3 April itself, 4 March is still far away: 3 April.
  platform::SetNowForTest(1017835200);
  EXPECT_EQ(ParseArticleDate("3/4/02 10:20:30"), 1017829230);
  // Within 10 days (864000 s) of midnight 4 March, either side.
  platform::SetNowForTest(1015200000 + 864000);
  EXPECT_EQ(ParseArticleDate("3/4/02 10:20:30"), 1015237230);
  platform::SetNowForTest(1015200000 + 864001);
  EXPECT_EQ(ParseArticleDate("3/4/02 10:20:30"), 1017829230);
}

TEST_F(DateTest, ReadsOnlyWithinTheGivenLength) {
  const char buffer[] = "16 Mar 2002 10:20:30 +0100";
  EXPECT_EQ(ParseArticleDate(std::string_view(buffer, 20)), k16Mar2002);
  EXPECT_EQ(ParseArticleDate(std::string_view(buffer, 11)), 1);  // the time is cut off
  const char withNul[] = "16 Mar 2002 10:20:30\0 +0100";
  EXPECT_EQ(ParseArticleDate(std::string_view(withNul, sizeof withNul - 1)), k16Mar2002);
}

TEST_F(DateTest, ConvertsAsLocalTimeWithTheZoneApplied) {
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Winter: local 10:20:30 is 09:20:30 UTC; summer: 08:20:30 UTC.
  EXPECT_EQ(ParseArticleDate("16 Mar 2002 10:20:30"), k16Mar2002 - 3600);
  EXPECT_EQ(ParseArticleDate("16 Jul 2002 10:20:30"), 1026814830 - 7200);
  EXPECT_EQ(ParseArticleDate("Sat, 16 Mar 2002 10:20:30 -0500"), k16Mar2002 - 3600 + 5 * 3600);
}

// The local wall clock of a time, as fields.
std::array<int, 6> WallOf(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TEST_F(DateTest, LocalTimeAcrossDaylightSavingChanges) {
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct Day {
    int y, mo, d;
  };
  // Change days of both zones, the days around them, and ordinary days.
  const Day days[] = {{2002, 3, 30}, {2002, 3, 31}, {2002, 4, 1},   {2002, 10, 26}, {2002, 10, 27},
                      {2002, 10, 28}, {2024, 3, 10}, {2024, 11, 3}, {2024, 3, 31},  {2037, 12, 31}};
  struct Zone {
    const char* tz;
    int skipped, doubled;  // quarter-hours on the listed change days
  };
  const Zone zones[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", 8, 4},  // two springs, one autumn
                        {"EST5EDT,M3.2.0,M11.1.0", 4, 4},
                        {"UTC0", 0, 0}};
  for (const Zone& z : zones) {
    const char* zone = z.tz;
    UseZone(zone);
    int skipped = 0, doubled = 0;
    for (const Day& day : days) {
      for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
        int h = minutes / 60, mi = minutes % 60;
        char text[64];
        std::snprintf(text, sizeof text, "%d %s %d %d:%02d:07", day.d, months[day.mo - 1], day.y, h, mi);
        std::int64_t t = ParseArticleDate(text);
        std::array<int, 6> wall = {day.y, day.mo, day.d, h, mi, 7};
        if (WallOf(t) == wall) {
          // Of two times that show this wall clock, the earlier.
          if (WallOf(t + 3600) == wall) ++doubled;
          EXPECT_NE(WallOf(t - 3600), wall) << zone << " " << text;
        } else {
          // A wall time the clocks skip reads with the offset before the change.
          ++skipped;
          std::array<int, 6> later = wall;
          later[3] += 1;
          EXPECT_EQ(WallOf(t), later) << zone << " " << text;
        }
      }
    }
    EXPECT_EQ(skipped, z.skipped) << zone;
    EXPECT_EQ(doubled, z.doubled) << zone;
  }
}

TEST_F(DateTest, ParseServerDate) {
  EXPECT_EQ(ParseServerDate("111 20020316102030"), k16Mar2002);
  EXPECT_EQ(ParseServerDate("111 20020316102030 trailing"), k16Mar2002);
  EXPECT_EQ(ParseServerDate("111 2002031610203"), 0);   // a digit short
  EXPECT_EQ(ParseServerDate("111 2002O316102030"), 0);  // not a digit
  EXPECT_EQ(ParseServerDate(""), 0);
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(ParseServerDate("111 20020316102030"), k16Mar2002 - 3600);
}

TEST_F(DateTest, Formatters) {
  char own[kDateTextSize];
  EXPECT_STREQ(FormatDateTime(k16Mar2002), "3/16/2 10:20:30");
  EXPECT_STREQ(FormatDate(k16Mar2002), "3/16/2");
  EXPECT_STREQ(FormatClock(k16Mar2002), "10:20:30");
  EXPECT_STREQ(FormatClock(1016269500), " 9:05:00");
  EXPECT_STREQ(FormatShortDateTime(1016269500), "3/16 9:05");
  EXPECT_STREQ(FormatHeaderDate(k16Mar2002, "GMT"), "16 Mar 2002 10:20:30 GMT");
  EXPECT_STREQ(FormatHeaderDate(978343200, nullptr), "1 Jan 2001 10:00:00 ");
  EXPECT_STREQ(FormatDateTime(2152347630), "3/16/38 10:20:30");
  // The caller's buffer is used and returned.
  EXPECT_EQ(FormatDate(k16Mar2002, own), own);
  EXPECT_STREQ(own, "3/16/2");
}

struct ZoneCase {
  const char* tz;
  const char* expected;  // the header date of k16Mar2002 with no zone configured
};

class HeaderDateZones : public DateTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(HeaderDateZones, NoConfiguredZoneGivesTheSystemOffset) {
  UseZone(GetParam().tz);
  const std::string date = HeaderDate(k16Mar2002, "");
  EXPECT_EQ(date, GetParam().expected);
  // A configured zone is written as it stands.
  EXPECT_EQ(HeaderDate(k16Mar2002, "EST").substr(date.rfind(' ')), " EST");
}

INSTANTIATE_TEST_SUITE_P(
    Zones, HeaderDateZones,
    ::testing::Values(ZoneCase{"UTC0", "16 Mar 2002 10:20:30 +0000"},
                      ZoneCase{"EST5", "16 Mar 2002 05:20:30 -0500"},
                      ZoneCase{"IST-5:30", "16 Mar 2002 15:50:30 +0530"},
                      ZoneCase{"NST3:30", "16 Mar 2002 06:50:30 -0330"},
                      ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", "16 Mar 2002 11:20:30 +0100"},
                      // Summer time: the offset of that moment, not of the zone's standard time.
                      ZoneCase{"CET-1CEST,M3.1.0,M10.5.0/3", "16 Mar 2002 12:20:30 +0200"}));

TEST_F(DateTest, FormattersOfSpecialAndUnconvertibleTimes) {
  using Formatter = const char* (*)(std::int64_t, char*);
  const Formatter formatters[] = {FormatDateTime, FormatDate, FormatShortDateTime};
  for (Formatter f : formatters) {
    EXPECT_STREQ(f(0, nullptr), "never");
    EXPECT_STREQ(f(1, nullptr), "bad date");
    EXPECT_STREQ(f(-5, nullptr), "*** bad ***");
    EXPECT_STREQ(f(INT64_MAX, nullptr), "*** bad ***");
  }
  EXPECT_STREQ(FormatHeaderDate(0, "GMT"), "never");
  EXPECT_STREQ(FormatHeaderDate(1, "GMT"), "bad date");
  EXPECT_STREQ(FormatHeaderDate(-5, "GMT"), "*** bad ***");
  EXPECT_STREQ(FormatClock(0), "never");
  EXPECT_STREQ(FormatClock(-5), "");
  EXPECT_EQ(LocalParts(-5), nullptr);
}

TEST_F(DateTest, LocalParts) {
  LocalTime lt{};
  ASSERT_EQ(LocalParts(k16Mar2002, &lt), &lt);
  EXPECT_EQ(lt.year, 2002);
  EXPECT_EQ(lt.month, 2);
  EXPECT_EQ(lt.day, 16);
  EXPECT_EQ(lt.hour, 10);
  EXPECT_EQ(lt.weekday, 6);  // Saturday
  EXPECT_EQ(lt.yearDay, 74);
}

TEST_F(DateTest, FormattedTimesReadBack) {
  // What the lists show must parse to the same minute.
  for (std::int64_t t : {k16Mar2002, std::int64_t{1015237230}, std::int64_t{2152347630}}) {
    EXPECT_EQ(ParseArticleDate(FormatHeaderDate(t, "GMT")), t);
    platform::SetNowForTest(t);
    EXPECT_EQ(ParseArticleDate(FormatDateTime(t)), t);
  }
}

}  // namespace
