#include "config/setup_check.h"

namespace lumren {

void CheckSetup() {}
bool DateRuleReached(const std::string&, bool& failed) {
  failed = true;
  return false;
}
int NthWeekdayDay(const std::string&, int) { return 0; }

}  // namespace lumren
