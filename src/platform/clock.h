// The system clock, read as local time.
#pragma once

#include <cstdint>
#include <optional>

namespace lumren::platform {

struct ClockReading {
  int year = 1970, month = 1, day = 1;   // calendar date, month 1..12
  int hour = 0, minute = 0, second = 0;  // time of day
  int hundredths = 0;                    // 0..99
  int weekday = 4;                       // 0 = Sunday
  int64_t epoch = 0;                     // true seconds since 1970 UTC
};

// The current local date and time (or the injected one).
ClockReading Now();
// A time stamp (seconds since 1970 UTC) as local date and time.
ClockReading LocalTime(int64_t epoch);
// A local date and time back to seconds since 1970 UTC.
int64_t EpochFromLocal(int year, int month, int day, int hour, int minute, int second);

// Tests fix the clock here; std::nullopt returns to the system clock.
void SetClockForTest(std::optional<ClockReading> fixed);

}  // namespace lumren::platform
