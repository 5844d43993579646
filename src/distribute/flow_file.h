// The BinkleyTerm-style outbound tree as binkd reads it: zone and point
// directories, flow files and their lines, the node's busy flag, and the
// busy flags this run takes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/fido_address.h"
#include "base/status.h"
#include "base/text_file.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "config/run_context.h"

namespace lumren {

struct Distribution;

// Where one downlink's flow file lies. Made by PrepareFlowTarget or
// FlowTargetOfPath, which also put the two paths together, so that a file
// sent costs no string for them.
struct FlowTarget {
  std::string dir;         // zone or point directory, ending in "/"
  std::string flowName;    // "00EA0005.HLO", "00000007.FLO"
  std::string busyName;    // "00ea0005.bsy", "00000007.bsy"
  std::string who;         // for messages: the node's address, or the flow file
  std::string flowPath;    // dir + flowName
  std::string busyPath;    // dir + busyName
  bool dirIsFull = false;  // dir is absolute, with no "." or ".." part: a path in it is full
  const std::string& FlowPath() const { return flowPath; }
  const std::string& BusyPath() const { return busyPath; }
};

// The zone directory of an address: outPath for the own zone, else outPath
// without its "/" + "." + three lower-case hex digits ("out.002/").
std::string ZoneDirectory(const MailerSetup& mailer, const FidoAddress& address);
// Names the flow file of a downlink and makes its zone and point
// directories (failures are shown, and the open fails later).
FlowTarget PrepareFlowTarget(RunContext& run, const AreaLink& link);
// The same into `*target`, whose strings keep their room: the names of a
// downlink are put together once a run and copied from there; the
// directories are made (or looked for) every time, as PrepareFlowTarget
// does.
class FlowTargets {
 public:
  void Prepare(RunContext& run, const AreaLink& link, FlowTarget* target);

 private:
  std::map<std::pair<uint64_t, FlowKind>, FlowTarget> named_;  // by address and flow kind
};
// The same naming for a flow file's path (the pending list stores paths).
FlowTarget FlowTargetOfPath(const std::string& flowPath);

// What binkd does with a file once it is sent.
enum class SendMode {
  kKeep,             // leaves it where it lies
  kDeleteAfterSend,  // deletes it ("^" before the path)
};
// The flow-file line of a file: its absolute path, "^" first when binkd
// deletes it after sending.
std::string FlowLine(const std::string& path, SendMode mode);
// The same into `*line`, whose room is kept; `path` is `dir` + `name`, and
// `dirIsFull` tells that `dir` needs no FullPath (FlowTarget::dirIsFull).
void AssignFlowLine(std::string* line, const std::string& dir, std::string_view name,
                    bool dirIsFull, SendMode mode);

enum class BusyState {
  kTaken,   // this run holds the busy flag until it is released
  kHeld,    // binkd (or another program) kept it for the whole wait
  kFailed,  // it cannot be created; `code` says why (a DOS number)
};
struct BusyResult {
  BusyState state;
  int code = 0;
};

// The busy flags of one run: the one it holds (at most one at a time),
// the flow files found busy, and the note LUMREN.BSY that names the flag
// held. A flag held and the note are removed by Close, or by the
// destructor of a run that ends early.
class BusyFlags {
 public:
  explicit BusyFlags(RunContext& run) : run_(run) {}
  ~BusyFlags();
  BusyFlags(const BusyFlags&) = delete;
  BusyFlags& operator=(const BusyFlags&) = delete;

  // How long Take waits for a flag another program holds (30 seconds).
  void set_wait_ms(int milliseconds) { waitMs_ = milliseconds; }

  // Creates the lower-case .bsy exclusively with our PID. While another
  // program holds it, retries for up to the wait (on a terminal the node
  // and the seconds left are shown), unless this flow file was already
  // found busy in this run or a stop was asked for. A failed
  // Result (the PID could not be written) ends the run; the flag is then
  // gone again.
  Result<BusyResult> Take(const FlowTarget& target);
  void Release(const FlowTarget& target);
  // At the end of the run: removes the flag held and the note this run
  // made (a note it did not make is left alone).
  void Close();
  // Once a run, before anything is sent (and before the first flag is
  // taken): the flag that the note of an earlier run names, when that run
  // was killed, and the note.
  void RemoveFlagOfKilledRun();

 private:
  Result<BusyResult> TryTake(const std::string& path);
  const std::string& PidLine();
  void ShowWait(const FlowTarget& target, int attemptsLeft, bool first);
  std::string NotePath() const;
  bool OpenNote();
  bool WriteNote(const std::string& flagPath);
  void CloseNote();
  void RemoveHeldFlag();
  bool Exists(const std::string& path);

  RunContext& run_;
  int waitMs_ = 30000;
  std::set<std::string> busyFlows_;  // found busy for the whole wait
  std::string heldFlag_;             // the .bsy this run holds, if any
  int noteFd_ = -1;                  // the note, open from its first use to the run's end
  std::string notePath_;             // the path it was opened under
  bool killedRunChecked_ = false;    // the note of the run before was looked at
  bool touched_ = false;             // a note or a flag was made: the end cleans up
  std::set<std::string> noted_;      // the flags the note names
  std::string pidLine_;              // the PID and a newline, what a flag holds
};

// Opens the flow file for appending while this run holds its busy flag
// (created when absent), never through a symbolic link; it stays open for
// the run (Files::KeptAppend), and is opened again once binkd has removed
// or replaced it. A failure (a DOS code) releases the flag.
Result<TextWriter*> OpenFlowFile(Distribution& dist, const FlowTarget& target);
// Appends `lines` (each ended by CR LF) to the open flow file, writes them
// out and releases the busy flag. A failure is the write error of the flow
// file: it ends the run.
Status WriteFlowLines(Distribution& dist, const FlowTarget& target, TextWriter& flow,
                      std::string_view lines);

}  // namespace lumren
