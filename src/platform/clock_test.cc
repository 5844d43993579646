#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

namespace lumren::platform {
namespace {

// UtcTime counts the calendar out itself: it must agree with the C
// library's gmtime_r on every kind of day (leap days, century years, the
// years before 1970, the last second of a day).
TEST(UtcTime, AgreesWithTheCLibrary) {
  const int64_t fixed[] = {
      0,
      -1,
      86399,
      86400,
      951782400 /* 29 Feb 2000 */,
      951868799,
      4107542399 /* 31 Dec 2099 */,
      4107542400,
      -2203891200 /* 1 Mar 1900 */,
      -62135596800 /* 1 Jan 0001 */,
      1766400000,
      253402300799 /* 31 Dec 9999 23:59:59 */,
  };
  auto check = [](int64_t epoch) {
    struct tm tm;
    time_t t = static_cast<time_t>(epoch);
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    ClockReading r = UtcTime(epoch);
    EXPECT_EQ(r.year, tm.tm_year + 1900) << epoch;
    EXPECT_EQ(r.month, tm.tm_mon + 1) << epoch;
    EXPECT_EQ(r.day, tm.tm_mday) << epoch;
    EXPECT_EQ(r.hour, tm.tm_hour) << epoch;
    EXPECT_EQ(r.minute, tm.tm_min) << epoch;
    EXPECT_EQ(r.second, tm.tm_sec) << epoch;
    EXPECT_EQ(r.weekday, tm.tm_wday) << epoch;
    EXPECT_EQ(r.epoch, epoch);
  };
  for (int64_t epoch : fixed) check(epoch);
  // Every fifth day from 1600 to 2500, at a time of day that moves on.
  for (int64_t epoch = -11676096000; epoch < 16725225600; epoch += 5 * 86400 + 3607) check(epoch);
}

TEST(SystemClock, ReadsTheLocalTimeOfNow) {
  SystemClock clock;
  for (int i = 0; i < 3; ++i) {
    time_t before = time(nullptr);
    ClockReading r = clock.Now();
    time_t after = time(nullptr);
    ASSERT_GE(r.epoch, before);
    ASSERT_LE(r.epoch, after);
    ClockReading local = LocalTime(r.epoch);
    EXPECT_EQ(r.year, local.year);
    EXPECT_EQ(r.month, local.month);
    EXPECT_EQ(r.day, local.day);
    EXPECT_EQ(r.hour, local.hour);
    EXPECT_EQ(r.minute, local.minute);
    EXPECT_EQ(r.second, local.second);
    EXPECT_EQ(r.weekday, local.weekday);
    EXPECT_GE(r.hundredths, 0);
    EXPECT_LE(r.hundredths, 99);
  }
}

}  // namespace
}  // namespace lumren::platform
