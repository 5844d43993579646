// The clock, read as local time. `Clock` is the seam: the program reads the
// system clock; a test sets its own time, or one that jumps.
#pragma once

#include <cstdint>

namespace lumren::platform {

struct ClockReading {
  int year = 1970, month = 1, day = 1;   // calendar date, month 1..12
  int hour = 0, minute = 0, second = 0;  // time of day
  int hundredths = 0;                    // 0..99
  int weekday = 4;                       // 0 = Sunday
  int64_t epoch = 0;                     // true seconds since 1970 UTC
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date and time.
  virtual ClockReading Now() = 0;
};

class SystemClock : public Clock {
 public:
  ClockReading Now() override;

 private:
  // The local time of the second read last. The C library reads the time
  // zone at a program's first conversion and keeps it, so a second already
  // converted reads the same again; the log, the report and every TIC ask
  // for the time several times a second.
  int64_t lastSecond_ = -1;
  ClockReading last_;
};

// A clock that always reads the same (tests, benchmarks).
class FixedClock : public Clock {
 public:
  explicit FixedClock(const ClockReading& reading) : reading_(reading) {}
  ClockReading Now() override { return reading_; }
  void Set(const ClockReading& reading) { reading_ = reading; }

 private:
  ClockReading reading_;
};

// A time stamp (seconds since 1970 UTC) as local date and time.
ClockReading LocalTime(int64_t epoch);
// The same as a date and time in UTC.
ClockReading UtcTime(int64_t epoch);
// A local date and time back to seconds since 1970 UTC.
int64_t EpochFromLocal(int year, int month, int day, int hour, int minute, int second);

}  // namespace lumren::platform
