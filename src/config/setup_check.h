// The area and settings check, run once before any TIC is touched, and the
// TIME directive.
#pragma once

#include <string>

#include "base/status.h"
#include "config/run_context.h"
#include "platform/clock.h"

namespace lumren {

enum class CheckMode {
  kRun,        // a missing area directory is made
  kCheckOnly,  // --check: a missing area directory is only reported
};

// Logs the settings, gives LIMIT its default, checks every area's
// directory and DIR list (marking the areas that can take files) and
// evaluates TIME on today's date into run.config.utcOffset. Fails with
// level 32 when TIME is missing or cannot be read.
Status CheckSetup(RunContext& run, CheckMode mode);

// The TIME directive on the date of `today`: true with the hours to add to
// the local time in *offset, false when the directive is in error (tests
// and fuzzers).
bool EvaluateTimeDirective(const std::string& directive, const platform::ClockReading& today,
                           double* offset);

// Where `today` stands against one day rule of TIME ("15 APR", "1 SUN APR").
enum class DateRuleState {
  kBefore,   // the rule's day of this year is still to come
  kReached,  // today is that day or later
  kInvalid,  // the rule cannot be read: the directive is in error
};
DateRuleState EvaluateDateRule(const std::string& rule, const platform::ClockReading& today);
// The day of `month` in `year` that a weekday rule ("n SUN") gives, or 0
// when it is none.
int NthWeekdayDay(const std::string& dayPart, int month, int year);

}  // namespace lumren
