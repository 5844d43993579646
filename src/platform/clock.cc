#include "platform/clock.h"

#include <time.h>

namespace lumren::platform {
namespace {

ClockReading FromTm(const struct tm& tm, int64_t epoch, int hundredths) {
  ClockReading r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.weekday = tm.tm_wday;
  r.hundredths = hundredths;
  r.epoch = epoch;
  return r;
}

}  // namespace

ClockReading SystemClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != lastSecond_ || lastSecond_ < 0) {
    struct tm tm;
    time_t t = ts.tv_sec;
    localtime_r(&t, &tm);
    last_ = FromTm(tm, ts.tv_sec, 0);
    lastSecond_ = ts.tv_sec;
  }
  ClockReading now = last_;
  now.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return now;
}

ClockReading LocalTime(int64_t epoch) {
  struct tm tm;
  time_t t = static_cast<time_t>(epoch);
  localtime_r(&t, &tm);
  return FromTm(tm, epoch, 0);
}

// UTC has no zone to look up: the calendar is counted out here (the
// C library's gmtime_r takes its time-zone lock for it). Days are counted
// in eras of 400 years from 1 March of year 0, which put the leap day at
// the end of each year.
ClockReading UtcTime(int64_t epoch) {
  int64_t days = epoch / 86400, secs = epoch % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  ClockReading r;
  r.epoch = epoch;
  r.hour = static_cast<int>(secs / 3600);
  r.minute = static_cast<int>(secs / 60 % 60);
  r.second = static_cast<int>(secs % 60);
  r.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1 Jan 1970 was a Thursday
  int64_t z = days + 719468;                               // days since 1 March 0000
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t dayOfEra = z - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  r.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  r.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  r.year = static_cast<int>(yearOfEra + era * 400 + (r.month <= 2 ? 1 : 0));
  return r;
}

int64_t EpochFromLocal(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace lumren::platform
