// Flow-file lines kept for a node whose busy flag stayed held, written
// before anything else in the next run.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "config/run_config.h"
#include "config/run_context.h"

namespace lumren {

struct Distribution;

// The pending list's name in homeDir.
inline constexpr const char* kPendingListName = "LUMREN.PND";
// homeDir + "LUMREN.PND".
std::string PendingListPath(const RunConfig& config);
// Adds the lines for one flow file to the pending list: true kept; false
// when the list cannot be opened (the error is shown). A failed Result is
// a write error of the list: it ends the run.
Result<bool> KeepPendingLines(RunContext& run, const std::string& flowPath,
                              const std::vector<std::string>& lines);
// Appends the kept lines to their flow files (under their busy flags) and
// keeps only those whose node is still busy or whose flow file cannot be
// opened; one log line each. A failure (a read or write error) ends the
// run.
Status WritePendingFlowLines(Distribution& dist);

}  // namespace lumren
