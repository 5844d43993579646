// The BinkleyTerm-style outbound tree, as binkd reads it.
//
//   outPath/                    the own zone
//   outPath.zzz/                another zone, zzz its last three hex digits
//   <zone dir>/NNNNnnnn.pnt/    the points of node net NNNN, node nnnn
// binkd builds these directory names itself in lower case and opens them
// directly, so they are made in lower case. Flow files are named in upper
// case, NNNNnnnn (0000pppp in a point directory) + .FLO (normal), .HLO
// (hold) or .CLO (crash); binkd finds them ignoring case, and an existing
// one is appended to whatever its case. A flow file holds one path per
// line, CR LF: a plain path is sent and kept, "^" + path is sent and
// deleted.
//
// Busy flag: while binkd is in a session with a node it holds the node's
// NNNNnnnn.bsy (lower case, beside the flow file), created exclusively and
// holding its PID and a newline; a line appended to a flow file then can be
// lost with it. So the flag is taken the same way before appending and
// removed afterwards; a run that halts meanwhile removes it too.
#include "distribute/flow_file.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "base/file_ops.h"
#include "base/text.h"
#include "config/mailer_setup.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "run/messages.h"
#include "run/run_config.h"
#include "run/single_run.h"

namespace lumren {
namespace {

int g_wait_ms = 30000;
constexpr int kRetryMs = 200;
std::set<std::string> g_busy_flows;  // found busy for the whole wait
std::string g_held_flag;             // the .bsy this run holds, if any
int g_note_fd = -1;                  // the note below, open from its first use to the run's end
std::string g_note_path;             // the path it was opened under

std::string LowerStr(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string LastHex(int32_t n, size_t digits) { return HexStr(n).substr(8 - digits); }

std::string NodeBase(const FidoAddress& a) { return LastHex(a.net, 4) + LastHex(a.node, 4); }

const char* FlowExtension(uint8_t flow) {
  switch (flow) {
    case kFlowNormal:
      return ".FLO";
    case kFlowHold:
      return ".HLO";
    case kFlowCrash:
      return ".CLO";
    default:
      ErrorMessageHandler("FLO file Error.  Data in memory may be corrupt.");
      return ".FLO";
  }
}

// homeDir + "LUMREN.BSY" names the busy flag this run is taking or holds
// (its path and CR LF; the next run reads its first line only), written
// before the flag is made and emptied after it is gone, so that the next
// run removes a flag that a killed run left behind (and only one that this
// program made). It stays open for the run, is rewritten in place (a write
// at offset 0, then cut to the new length), and is removed at the run's
// end: an empty note names no flag.
std::string HeldFlagNote() { return gRun.homeDir + kProgramName + ".BSY"; }

void CloseNote() {
  if (g_note_fd < 0) return;
  (void)platform::CloseFd(g_note_fd);
  g_note_fd = -1;
  (void)platform::RemoveFile(g_note_path);
}

// The note names no flag any more.
void ClearNote() {
  if (g_note_fd >= 0 && platform::TruncateFd(g_note_fd, 0) == 0) return;
  CloseNote();
  (void)platform::RemoveFile(HeldFlagNote());
}

void RemoveHeldFlag() {
  if (!g_held_flag.empty()) (void)DeleteFile(g_held_flag);
  g_held_flag.clear();
  ClearNote();
}

// A halt ends the run: the flag and its note go.
void RemoveHeldFlagOnHalt() {
  RemoveHeldFlag();
  CloseNote();
}

void HookHalt() {
  static bool hooked = false;
  if (!hooked) AddHaltHook(RemoveHeldFlagOnHalt);
  hooked = true;
}

bool Exists(const std::string& path) {
  platform::DirEntry entry;
  return platform::StatEntry(path, &entry) == platform::kDosOk;
}

// Once a run: the flag that the note names, when the process whose PID it
// holds no longer runs (or when it is empty: the run was killed before it
// wrote its PID).
void RemoveFlagOfKilledRun() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string note, text;
  if (!platform::ReadWholeFile(HeldFlagNote(), &note)) return;
  std::string flag = note.substr(0, note.find_first_of("\r\n"));
  int32_t pid = 0;
  bool dead = platform::ReadWholeFile(flag, &text) &&
              (text.empty() || (ParseInt32(text.substr(0, text.find_first_of("\r\n")), &pid) &&
                                pid > 0 && !platform::ProcessAlive(pid)));
  if (!flag.empty() && dead && DeleteFile(flag) == 0)
    LogLine("Removed busy flag " + flag + " left by a run that was killed.");
  (void)platform::RemoveFile(HeldFlagNote());
}

bool OpenNote() {
  if (g_note_fd >= 0 && g_note_path != HeldFlagNote()) CloseNote();  // another homeDir (tests)
  if (g_note_fd >= 0) return true;
  if (platform::OpenFile(HeldFlagNote(), platform::OpenMode::kWriteTrunc, &g_note_fd) != 0) {
    g_note_fd = -1;
    return false;
  }
  g_note_path = HeldFlagNote();
  HookHalt();
  return true;
}

bool WriteHeldFlagNote(const std::string& path) {
  if (!OpenNote()) return false;
  std::string line = path + "\r\n";
  return platform::WriteFdAt(g_note_fd, 0, line.data(), line.size()) == 0 &&
         platform::TruncateFd(g_note_fd, static_cast<int64_t>(line.size())) == 0;
}

// One attempt: 0 taken, kFlowBusy held by another, else the DOS code.
int TryTake(const std::string& path) {
  RemoveFlagOfKilledRun();
  (void)WriteHeldFlagNote(path);  // without it, only a kill would leave the flag behind
  TextFile flag;
  int code = OpenTextExclusive(flag, path);
  if (code != 0) {
    ClearNote();
    return Exists(path) ? kFlowBusy : code;
  }
  HookHalt();  // also when the note could not be opened
  g_held_flag = path;
  flag.Write(IntStr(platform::ProcessId()) + "\n");
  CloseTextFile(flag);
  return 0;
}

}  // namespace

std::string ZoneDirectory(const FidoAddress& address) {
  if (address.zone == gMailer.address.zone) return gMailer.outPath;
  return StripBackslash(gMailer.outPath) + "." + LowerStr(LastHex(address.zone, 3)) + "/";
}

FlowTarget PrepareFlowTarget(const AreaLink& link) {
  const FidoAddress& a = link.address;
  FlowTarget t;
  t.dir = ZoneDirectory(a);
  if (a.zone != gMailer.address.zone && !MakeDir(t.dir))
    ErrorMessageHandler("Error in multiple zone routine.");
  std::string base = NodeBase(a);
  if (a.point != 0) {
    t.dir += LowerStr(base) + ".pnt/";
    if (!MakeDir(t.dir)) ErrorMessageHandler("Error in multiple zone routine for points.");
    base = HexStr(a.point);
  }
  t.flowName = base + FlowExtension(link.flow);
  t.busyName = LowerStr(base) + ".bsy";
  return t;
}

FlowTarget FlowTargetOfPath(const std::string& flowPath) {
  FlowTarget t;
  t.dir = PathDir(flowPath);
  t.flowName = PathName(flowPath);
  size_t dot = t.flowName.rfind('.');
  t.busyName = LowerStr(t.flowName.substr(0, dot)) + ".bsy";
  return t;
}

BusyResult TakeBusyFlag(const FlowTarget& target, int* code) {
  const std::string path = target.BusyPath();
  // Counted in attempts, not read from a clock that may jump (or be frozen).
  int attempts = g_busy_flows.count(target.FlowPath()) ? 1 : std::max(1, g_wait_ms / kRetryMs) + 1;
  for (int attempt = 1;; ++attempt) {
    int r = TryTake(path);
    if (r == 0) return BusyResult::kTaken;
    if (r != kFlowBusy) {
      *code = r;
      return BusyResult::kError;
    }
    if (attempt >= attempts || StopRequested()) break;
    if (attempt == 1) DebugLog("Busy flag " + path + " is held; waiting.", 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kRetryMs, g_wait_ms)));
  }
  g_busy_flows.insert(target.FlowPath());
  return BusyResult::kHeld;
}

void ReleaseBusyFlag(const FlowTarget& target) {
  if (g_held_flag == target.BusyPath()) RemoveHeldFlag();
}

int OpenFlowFile(const FlowTarget& target, TextFile& file) {
  if (OpenTextAppend(file, target.FlowPath()) != 2) return 0;
  ReleaseBusyFlag(target);
  return Exists(StripBackslash(target.dir)) ? platform::kDosAccessDenied
                                            : platform::kDosPathNotFound;
}

void CloseFlowFile(const FlowTarget& target, TextFile& file) {
  CloseTextFile(file);
  ReleaseBusyFlag(target);
}

int AppendFlowLines(const FlowTarget& target, const std::vector<std::string>& lines) {
  int code = 0;
  BusyResult busy = TakeBusyFlag(target, &code);
  if (busy == BusyResult::kHeld) return kFlowBusy;
  if (busy == BusyResult::kError) return code;
  TextFile flow;
  code = OpenFlowFile(target, flow);
  if (code != 0) return code;
  for (const std::string& line : lines) flow.WriteLine(line);
  CloseFlowFile(target, flow);
  return 0;
}

void CloseBusyFlagNote() {
  RemoveHeldFlag();
  CloseNote();
}

void SetBusyWaitForTest(int milliseconds) { g_wait_ms = milliseconds; }

void ResetBusyMemory() { g_busy_flows.clear(); }

}  // namespace lumren
