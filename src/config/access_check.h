// What --check finds that a run would fail on, as the user who runs it:
// a directory the run writes (the home directory and WORK, area
// directories and the directories of DIR lists, the outbound with the zone
// and point directories of the downlinks, the netmail directory) that
// neither exists nor can be made, or cannot be written; an inbound that
// cannot be read or written; an unpacking program that does not start; an
// inbound listed twice.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"

namespace lumren {

struct AccessFindings {
  std::vector<std::string> errors;    // a run would fail or lose work
  std::vector<std::string> warnings;  // worth the sysop's look
};

AccessFindings CheckAccess(RunContext& run);

}  // namespace lumren
