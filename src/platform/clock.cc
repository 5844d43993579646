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
  struct tm tm;
  time_t t = ts.tv_sec;
  localtime_r(&t, &tm);
  return FromTm(tm, ts.tv_sec, static_cast<int>(ts.tv_nsec / 10000000));
}

ClockReading LocalTime(int64_t epoch) {
  struct tm tm;
  time_t t = static_cast<time_t>(epoch);
  localtime_r(&t, &tm);
  return FromTm(tm, epoch, 0);
}

ClockReading UtcTime(int64_t epoch) {
  struct tm tm;
  time_t t = static_cast<time_t>(epoch);
  gmtime_r(&t, &tm);
  return FromTm(tm, epoch, 0);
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
