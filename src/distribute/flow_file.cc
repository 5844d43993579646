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
// deleted. Paths are absolute, since binkd reads them from its own
// directory.
//
// Busy flag: while binkd is in a session with a node it holds the node's
// NNNNnnnn.bsy (lower case, beside the flow file), created exclusively and
// holding its PID and a newline; a line appended to a flow file then can be
// lost with it. So the flag is taken the same way before appending and
// removed afterwards (on a thread of its own, background_remover.h: the
// next take of the same flag and the run's end wait for it); a run that
// ends early removes it too. Flow files and
// flags are never opened through a symbolic link (the flag's exclusive
// creation refuses one of itself).
//
// homeDir + "LUMREN.BSY" is the note of the busy flags this run takes: a
// line with the flag's path and CR LF for each, appended before the run
// first makes that flag, so that the next run removes a flag that a killed
// run left behind (one that holds the PID of a process that no longer
// runs, or nothing: the run was killed before it wrote its PID; a flag of a
// live process, binkd's, is left alone). It stays open for the run and is
// removed at the run's end: a run that ends normally leaves no note. A
// flag is taken for every file sent, so the note is written once a node
// and run, not once a flag.
#include "distribute/flow_file.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/program.h"
#include "base/text.h"
#include "distribute/distribution.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/run_lock.h"

namespace lumren {
namespace {

constexpr int kRetryMs = 200;

std::string LastHex(int32_t n, size_t digits) { return HexStr(n).substr(8 - digits); }

// The lines of a note, CR LF or LF, empty ones left out.
std::vector<std::string> NoteLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string NodeBase(const FidoAddress& a) { return LastHex(a.net, 4) + LastHex(a.node, 4); }

const char* FlowExtension(FlowKind flow) {
  switch (flow) {
    case FlowKind::kHold:
      return ".HLO";
    case FlowKind::kCrash:
      return ".CLO";
    case FlowKind::kNormal:
      break;
  }
  return ".FLO";
}

}  // namespace

// ---- Names ----------------------------------------------------------------

std::string ZoneDirectory(const MailerSetup& mailer, const FidoAddress& address) {
  if (address.zone == mailer.address.zone) return mailer.outPath;
  return StripBackslash(mailer.outPath) + "." + LowerStr(LastHex(address.zone, 3)) + "/";
}

namespace {

void JoinPaths(FlowTarget& t) {
  t.flowPath = t.dir + t.flowName;
  t.busyPath = t.dir + t.busyName;
}

// The names of a downlink's flow file, its flag and their directory.
FlowTarget NamedTarget(const MailerSetup& mailer, const AreaLink& link) {
  const FidoAddress& a = link.address;
  FlowTarget t;
  t.dir = ZoneDirectory(mailer, a);
  std::string base = NodeBase(a);
  if (a.point != 0) {
    t.dir += LowerStr(base) + ".pnt/";
    base = HexStr(a.point);
  }
  t.flowName = base + FlowExtension(link.flow);
  t.busyName = LowerStr(base) + ".bsy";
  t.who = AddressTextFull(a);
  t.dirIsFull = platform::FullPath(t.dir) == t.dir;
  JoinPaths(t);
  return t;
}

// The zone and point directories of a downlink in another zone or a point,
// made when missing (each failure is shown).
void MakeTargetDirectories(RunContext& run, const FidoAddress& a, const FlowTarget& t) {
  if (a.zone != run.mailer.address.zone && !run.files.MakeDir(ZoneDirectory(run.mailer, a)))
    run.log.Error("Error in multiple zone routine.");
  if (a.point != 0 && !run.files.MakeDir(t.dir))
    run.log.Error("Error in multiple zone routine for points.");
}

uint64_t AddressKey(const FidoAddress& a) {
  auto part = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
  return part(a.zone) << 48 | part(a.net) << 32 | part(a.node) << 16 | part(a.point);
}

}  // namespace

FlowTarget PrepareFlowTarget(RunContext& run, const AreaLink& link) {
  FlowTarget t = NamedTarget(run.mailer, link);
  MakeTargetDirectories(run, link.address, t);
  return t;
}

void FlowTargets::Prepare(RunContext& run, const AreaLink& link, FlowTarget* target) {
  auto [named, fresh] = named_.try_emplace({AddressKey(link.address), link.flow});
  if (fresh) named->second = NamedTarget(run.mailer, link);
  MakeTargetDirectories(run, link.address, named->second);
  *target = named->second;
}

FlowTarget FlowTargetOfPath(const std::string& flowPath) {
  FlowTarget t;
  t.dir = PathDir(flowPath);
  t.flowName = PathName(flowPath);
  size_t dot = t.flowName.rfind('.');
  t.busyName = LowerStr(t.flowName.substr(0, dot)) + ".bsy";
  t.who = flowPath;
  JoinPaths(t);
  return t;
}

std::string FlowLine(const std::string& path, SendMode mode) {
  return (mode == SendMode::kDeleteAfterSend ? "^" : "") + platform::FullPath(path);
}

void AssignFlowLine(std::string* line, const std::string& dir, std::string_view name,
                    bool dirIsFull, SendMode mode) {
  if (!dirIsFull) {
    std::string path = dir;
    path += name;
    *line = FlowLine(path, mode);
    return;
  }
  line->clear();
  if (mode == SendMode::kDeleteAfterSend) *line += '^';
  *line += dir;
  *line += name;
}

// ---- Busy flags -----------------------------------------------------------

BusyFlags::~BusyFlags() { Close(); }

// A run that made no note leaves the note alone: it may be that of a run
// that was killed, whose flag the next run that takes a flag removes.
void BusyFlags::Close() {
  if (!touched_) return;
  RemoveHeldFlag();
  run_.fs.AwaitRemovals();  // the note names the flags until they are gone
  CloseNote();
  touched_ = false;
}

std::string BusyFlags::NotePath() const { return run_.config.homeDir + kProgramName + ".BSY"; }

bool BusyFlags::Exists(const std::string& path) {
  platform::DirEntry entry;
  return run_.fs.StatEntry(path, &entry) == platform::kDosOk;
}

void BusyFlags::CloseNote() {
  if (noteFd_ < 0) return;
  (void)run_.fs.Close(noteFd_);
  noteFd_ = -1;
  (void)run_.fs.RemoveFile(notePath_);
}

void BusyFlags::RemoveHeldFlag() {
  if (!heldFlag_.empty()) (void)run_.files.Delete(heldFlag_);
  heldFlag_.clear();
}

// Once a run: each flag that the note names, when the process whose PID
// it holds no longer runs (or when it is empty).
void BusyFlags::RemoveFlagOfKilledRun() {
  if (killedRunChecked_) return;
  killedRunChecked_ = true;
  std::string note;
  if (!run_.fs.ReadWholeFile(NotePath(), &note)) return;
  for (const std::string& flag : NoteLines(note)) {
    std::string text;
    int32_t pid = 0;
    bool dead = run_.fs.ReadWholeFile(flag, &text) &&
                (text.empty() || (ParseInt32(text.substr(0, text.find_first_of("\r\n")), &pid) &&
                                  pid > 0 && !platform::ProcessAlive(pid)));
    if (!flag.empty() && dead && run_.files.Delete(flag).ok())
      run_.log.Line("Removed busy flag " + flag + " left by a run that was killed.");
  }
  (void)run_.fs.RemoveFile(NotePath());
}

bool BusyFlags::OpenNote() {
  if (noteFd_ >= 0) return true;
  if (run_.fs.Open(NotePath(), platform::OpenMode::kWriteTrunc, &noteFd_) != platform::kDosOk) {
    noteFd_ = -1;
    return false;
  }
  notePath_ = NotePath();
  touched_ = true;
  return true;
}

bool BusyFlags::WriteNote(const std::string& flagPath) {
  if (noted_.count(flagPath)) return true;
  if (!OpenNote()) return false;
  std::string line = flagPath + "\r\n";
  if (run_.fs.Write(noteFd_, line.data(), line.size()) != platform::kDosOk) return false;
  noted_.insert(flagPath);
  return true;
}

// One attempt: kHeld when another program holds the flag.
Result<BusyResult> BusyFlags::TryTake(const std::string& path) {
  RemoveFlagOfKilledRun();
  (void)WriteNote(path);       // without it, only a kill would leave the flag behind
  run_.fs.AwaitRemoval(path);  // this run's own flag of the file before
  Result<TextWriter> flag = run_.files.OpenTextExclusive(path);
  if (!flag.ok()) {
    if (Exists(path)) return BusyResult{BusyState::kHeld};
    return BusyResult{BusyState::kFailed, flag.code()};
  }
  touched_ = true;  // also when the note could not be opened
  heldFlag_ = path;
  flag->Write(PidLine());
  Status written = flag->Close();
  if (!written.ok()) {
    RemoveHeldFlag();
    return written;
  }
  return BusyResult{BusyState::kTaken};
}

const std::string& BusyFlags::PidLine() {
  if (pidLine_.empty()) pidLine_ = IntStr(platform::ProcessId()) + "\n";
  return pidLine_;
}

// " waiting for busy 1:2/3.0: 30 s", the seconds counted down in place
// and rubbed out when the wait ends (attemptsLeft 0): on a terminal the
// operator sees why the run stands still, and no log or pipe keeps it.
void BusyFlags::ShowWait(const FlowTarget& target, int attemptsLeft, bool first) {
  platform::Console& console = run_.console;
  if (!console.IsTerminal()) return;
  const std::string head = " waiting for busy " + target.who + ": ";
  const size_t secondsWidth = 5;  // "nnn s"
  if (!first)
    for (size_t i = 0; i < secondsWidth; ++i) console.Backspace();
  if (attemptsLeft <= 0) {
    for (size_t i = 0; i < head.size(); ++i) console.Backspace();
    console.ClearToEol();
    console.Flush();
    return;
  }
  int seconds = (attemptsLeft * kRetryMs + 999) / 1000;
  if (first) console.Write(head);
  console.Write(PadLeft(IntStr(seconds), 3) + " s");
  console.Flush();
}

Result<BusyResult> BusyFlags::Take(const FlowTarget& target) {
  const std::string& path = target.BusyPath();
  // Counted in attempts, not read from a clock that may jump (or be frozen).
  const bool foundBusy = !busyFlows_.empty() && busyFlows_.count(target.FlowPath()) > 0;
  int attempts = foundBusy ? 1 : std::max(1, waitMs_ / kRetryMs) + 1;
  bool shown = false;
  for (int attempt = 1;; ++attempt) {
    Result<BusyResult> tried = TryTake(path);
    if (!tried.ok() || tried->state != BusyState::kHeld) {
      if (shown) ShowWait(target, 0, false);
      return tried;
    }
    if (attempt >= attempts || platform::StopSignal() != 0) break;
    if (attempt == 1) {
      run_.log.Debug("Busy flag " + path + " is held; waiting.", 2);
      run_.log.Flush();  // what was done so far is seen during the wait
      run_.console.Flush();
    }
    int left = attempts - attempt;
    if (!shown || left % (1000 / kRetryMs) == 0) {
      ShowWait(target, left, !shown);
      shown = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kRetryMs, waitMs_)));
  }
  if (shown) ShowWait(target, 0, false);
  busyFlows_.insert(target.FlowPath());
  return BusyResult{BusyState::kHeld};
}

void BusyFlags::Release(const FlowTarget& target) {
  if (heldFlag_ != target.BusyPath()) return;
  // The line is written: the flag goes on a thread of its own where there
  // is one, as its removal's failure was never told anyway.
  run_.fs.RemoveFileSoon(heldFlag_);
  heldFlag_.clear();
}

// ---- Flow files -----------------------------------------------------------

Result<TextWriter*> OpenFlowFile(Distribution& dist, const FlowTarget& target) {
  Result<TextWriter*> flow =
      dist.run.files.KeptAppend(target.FlowPath(), Files::KeptLink::kNoFollow);
  if (flow.ok()) return flow;
  dist.busy.Release(target);
  platform::DirEntry entry;
  bool dirExists = dist.run.fs.StatEntry(StripBackslash(target.dir), &entry) == platform::kDosOk;
  return Status::Error(dirExists ? platform::kDosAccessDenied : platform::kDosPathNotFound);
}

Status WriteFlowLines(Distribution& dist, const FlowTarget& target, TextWriter& flow,
                      std::string_view lines) {
  flow.Write(lines);
  Status written = flow.Flush();  // before the flag goes
  dist.busy.Release(target);
  return written;
}

}  // namespace lumren
