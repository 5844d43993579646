// Forwards kept for a later run: the lines for a node whose busy flag
// stayed held, and every forward that failed (an outbound that cannot be
// written, a full disk, a TIC or a message that could not be written). Each
// run carries them out before anything else and keeps what fails again.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "config/run_config.h"
#include "config/run_context.h"
#include "distribute/forward_job.h"

namespace lumren {

struct Distribution;

// The pending list's name in homeDir.
inline constexpr const char* kPendingListName = "LUMREN.PND";
// The exit level of a run in which a forward failed: it is kept in the
// pending list, or its TIC in the inbound (or, when even that failed, it is
// shown as lost), and the next run tries again.
inline constexpr int kLevelForwardsKept = 41;

// homeDir + "LUMREN.PND".
std::string PendingListPath(const RunConfig& config);
// Adds a job to the pending list: true kept; false when the list cannot be
// opened (the error is shown). A failed Result is a write error of the
// list: it ends the run.
Result<bool> KeepJob(RunContext& run, const ForwardJob& job);
// Carries out the kept jobs and keeps only those that fail again or whose
// node is still busy; one log line each, failures also on the console. A
// list that cannot be read is left as it is (the error is shown); a
// failure (a write error of the list) ends the run.
Status WritePendingFlowLines(Distribution& dist);
// Whether a job in the pending list still names `path` as the file to
// copy for its downlink.
bool PendingListNames(RunContext& run, const std::string& path);
// Success, or the failure that ends the run with kLevelForwardsKept when a
// forward of this run failed.
Status KeptForwardsStatus(const Distribution& dist);

}  // namespace lumren
