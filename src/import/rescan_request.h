// A request to scan the inbounds once more: left by a run that found
// another run active (binkd starts a run for every session, and sessions
// run side by side), taken by the active run after its scan. The file is
// homeDir + "LUMREN.AGN"; its presence is the request, its content nothing.
#pragma once

#include <string>

#include "config/run_context.h"

namespace lumren {

std::string RescanRequestPath(const RunConfig& config);
// Leaves the request; false when it cannot be made.
bool LeaveRescanRequest(RunContext& run);
// true when a request was there; it is gone afterwards.
bool TakeRescanRequest(RunContext& run);

}  // namespace lumren
