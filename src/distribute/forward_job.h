// What one downlink is to be given for one file, and carrying it out: the
// same steps whether the forward is new or one that an earlier run kept in
// the pending list (pending_flow.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fido_address.h"
#include "distribute/flow_file.h"

namespace lumren {

struct Distribution;

struct JobItem {
  enum class Kind {
    kLine,  // `text` is a file to send: "^" + its path (deleted after sending) or its path (kept)
    kBox,   // `text` is a file to place in a copy of the downlink's own first (pass_through.h)
    kTic,   // `text` is the downlink's TIC, still to be written: its lines, each ended by CR LF
  };
  Kind kind = Kind::kLine;
  std::string text;
};

struct ForwardJob {
  FlowTarget flow;             // flow files: the downlink's flow file; empty for netmail
  FidoAddress to;              // netmail: the downlink
  uint16_t attribute = 0;      // netmail: the attribute word of its messages
  std::vector<JobItem> items;  // in the order the downlink is sent them
  bool Netmail() const { return flow.dir.empty() && flow.flowName.empty(); }  // no flow path
};

enum class JobOutcome {
  kDone,    // every item is with the mailer
  kBusy,    // the node stayed busy: the job holds its flow lines for a later run
  kFailed,  // a step failed (its error is shown): the job holds what is left
};
struct JobResult {
  JobOutcome outcome = JobOutcome::kDone;
  std::string why;  // kFailed: what failed, for the log line ("Disk is Write-Protected")
};

// Carries the job out in order and leaves in `job` what is not done: a copy
// made or a TIC written becomes the line that names it, and a netmail item
// goes once its message is written. Nothing is ever named that does not
// exist, and nothing that failed is reported done. A job done (kDone) is
// spent: its items may still hold their texts, as room for the next job.
JobResult RunJob(Distribution& dist, ForwardJob& job);

// outPath + "<net><node>[p<point>].pas/": where a netmail downlink's own
// copies lie.
std::string NetmailBoxParent(const std::string& outPath, const FidoAddress& to);
// The flow file's <node>.pas/ beside it: where its own copies lie.
std::string FlowBoxParent(const FlowTarget& flow);

}  // namespace lumren
