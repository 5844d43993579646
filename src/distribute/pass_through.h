// Files on their way through the outbound, and the copies of them that
// each downlink is sent (the tree is written up in pass_through.cc).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "base/status.h"
#include "config/mailer_setup.h"
#include "config/run_context.h"

namespace lumren {

struct Distribution;

// The names of the directories made in one run: a value never repeats
// within the run.
class BoxNaming {
 public:
  // The first value to try for the clock's seconds.
  uint32_t FirstValue(uint32_t clockSeconds) const;
  void Used(uint32_t value);

 private:
  bool have_last_ = false;
  uint32_t last_value_ = 0;
};

// outPath + "lumren-pass/".
std::string PassThroughRoot(const MailerSetup& mailer);
// A file that lies in the pass-through tree and so belongs to this program.
bool InPassThroughRoot(const MailerSetup& mailer, const std::string& path);

// A new directory of its own below `parent` (made when missing): its path,
// ending in "/". A failure is the DOS code (the error is shown).
Result<std::string> MakeUniqueDir(Distribution& dist, const std::string& parent);
// A new directory for a file passing through: below PassThroughRoot.
Result<std::string> NewPassThroughDir(Distribution& dist);
// A new directory for the outbound copy of an area's file that netmail
// downlinks get links of: below PassThroughRoot + "copies/".
Result<std::string> NewOutboundCopyDir(Distribution& dist);
// Removes every outbound copy (and its directory) but those in `keep`: at
// the start of a run, every other one is left by a run that was killed.
void RemoveOutboundCopiesExcept(RunContext& run, const std::set<std::string>& keep);
// One downlink's own copy of `source` under its name, in a new directory
// below `boxParent`: a hard link, or a copy where no link can be made (the
// box is on another file system, or the file system has none). Its path;
// a failure is the DOS code and leaves no directory behind.
Result<std::string> PlaceInBox(Distribution& dist, const std::string& source,
                               const std::string& boxParent);
// Removes a file of the pass-through tree and its directory, once no
// downlink waits for it.
void RemovePassedFile(RunContext& run, const std::string& path);
// Once a run, before anything is sent: removes the empty directories of
// the tree (their files were sent) and the temporary copies that runs
// which were killed left in it.
void TidyPassThroughTree(RunContext& run);

}  // namespace lumren
