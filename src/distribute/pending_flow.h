// Flow-file lines kept for a node whose busy flag stayed held, written
// before anything else in the next run.
#pragma once

#include <string>
#include <vector>

namespace lumren {

// homeDir + "LUMREN.PND".
std::string PendingListPath();
// Adds the lines for one flow file to the pending list; false (after an
// error message) when the list cannot be written.
bool KeepPendingLines(const std::string& flowPath, const std::vector<std::string>& lines);
// Appends the kept lines to their flow files (under their busy flags) and
// keeps only those whose node is still busy; one log line each time.
void WritePendingFlowLines();

}  // namespace lumren
