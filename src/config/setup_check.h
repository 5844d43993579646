// The area and settings check, run once before any TIC is touched, and the
// TIME directive.
#pragma once

#include <string>

namespace lumren {

enum class CheckMode {
  kRun,        // a missing area directory is made
  kCheckOnly,  // --check: a missing area directory is only reported
};

// Ends the run with level 32 when TIME is missing or cannot be read.
void CheckSetup();
void CheckSetup(CheckMode mode);
bool DateRuleReached(const std::string& rule, bool& failed);
int NthWeekdayDay(const std::string& dayPart, int month);

// The TIME directive on today's date: true with the hours to add to the
// local time in *offset, false when the directive is in error. Never ends
// the run (tests and fuzzers).
bool EvaluateTimeDirective(const std::string& directive, double* offset);

}  // namespace lumren
