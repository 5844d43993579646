// The area and settings check, run once before any TIC is touched, and the
// TIME directive.
#pragma once

#include <string>

namespace lumren {

void CheckSetup();
bool DateRuleReached(const std::string& rule, bool& failed);
int NthWeekdayDay(const std::string& dayPart, int month);

}  // namespace lumren
