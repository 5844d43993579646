// What forwarding keeps for the run: the run context, the names of the TICs,
// messages and directories written so far, the busy flags of the outbound,
// and the count of forwards that failed. One
// instance, owned by the run sequence, is passed to every function that
// hands a file to the mailer.
#pragma once

#include <set>
#include <string>

#include "config/run_context.h"
#include "distribute/flow_file.h"
#include "distribute/forward_job.h"
#include "distribute/netmail.h"
#include "distribute/pass_through.h"
#include "distribute/tic_writer.h"

namespace lumren {

struct Distribution {
  explicit Distribution(RunContext& run) : run(run), busy(run) {}
  Distribution(const Distribution&) = delete;
  Distribution& operator=(const Distribution&) = delete;

  RunContext& run;
  TicNaming ticNames;      // tic_writer.h: the last TIC name value of the run
  MsgNumbering messages;   // netmail.h: the message numbers of the netmail directory
  BusyFlags busy;          // flow_file.h: busy flags taken, nodes found busy, the flag note
  BoxNaming boxNames;      // pass_through.h: the last directory name value of the run
  int failedForwards = 0;  // forwards of this run that failed (kept, or lost when not)
  int lostForwards = 0;    // of those, the ones the pending list could not keep
  // Flow-file directories found or made in this run (forward_job.cc).
  std::set<std::string> flowDirs;
  FlowTargets flowTargets;  // flow_file.h: the flow-file names of each downlink

  // Room kept from one forward to the next, so that sending a file costs
  // no allocation for its texts: the job of the forward in progress
  // (outbound.cc), the TICs' parts, the flow lines, the path of the TIC
  // written last (forward_job.cc) and a line for the console or the log.
  ForwardJob job;
  TicRoom ticRoom;
  std::string flowLines;
  std::string ticPath;
  std::string line;
};

}  // namespace lumren
