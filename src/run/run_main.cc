#include "run/run_main.h"

#include <memory>

#include "base/program.h"
#include "base/status.h"
#include "base/text.h"
#include "config/check_report.h"
#include "config/config_file.h"
#include "config/mailer_readers.h"
#include "config/setup_check.h"
#include "distribute/hatch.h"
#include "distribute/pass_through.h"
#include "distribute/pending_flow.h"
#include "import/inbound_scan.h"
#include "import/refused_pair.h"
#include "import/rescan_request.h"
#include "platform/process.h"
#include "platform/run_lock.h"
#include "run/command_line.h"
#include "run/fixfile.h"
#include "run/run.h"

namespace lumren {
namespace {

const char* SignalName(int sig) {
  switch (sig) {
    case 1:
      return "SIGHUP";
    case 2:
      return "SIGINT";
    case 15:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

void ShowBanner(platform::Console& console) {
  console.SetCyan(platform::Intensity::kHigh);
  console.Write(kProgramName);
  console.SetCyan(platform::Intensity::kLow);
  console.WriteLine(std::string(" ") + kVersion +
                    " - Imports Fido TIC files to PCBoard file format.");
  console.WriteLine(kNoticeLine1);
  console.WriteLine(kNoticeLine2);
  console.EndLine();
}

// Exit level of a run whose lock file cannot be opened or locked.
constexpr int kLevelLockFailed = 38;
// How long a run that found another one active waits for it to end, after
// leaving its request: the active run's last look at the requests and its
// end are this close together.
constexpr int kLockWaitMs = 10000;

std::string LockPath(const RunConfig& config) { return config.homeDir + kProgramName + ".LCK"; }

Status LockHeld(const RunConfig& config, int holder, const std::string& more) {
  return Status::Error(kLevelRunActive,
                       "Another " + std::string(kProgramName) + " run" +
                           (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                           " is active in " + config.homeDir + ".  " + more);
}

// Waits up to kLockWaitMs for the lock; kHeld when it stays held.
platform::LockResult WaitForLock(Run& r, int* holder) {
  platform::LockResult taken = platform::LockResult::kHeld;
  for (int waited = 0; waited < kLockWaitMs && taken == platform::LockResult::kHeld;
       waited += 100) {
    if (platform::StopSignal() != 0) break;
    platform::SleepMilliseconds(100);
    taken = r.lock.Take(LockPath(r.context.config), holder);
  }
  return taken;
}

// One run at a time: the lock on homeDir + "LUMREN.LCK", taken before the
// run touches any other file. A lock that cannot be taken ends the run:
// two runs side by side would import and forward files twice. An import
// run that finds another one active leaves it a request to scan the
// inbounds again (rescan_request.h), so that no TIC waits for a later
// session, and then waits a little for the lock itself. --check changes no
// file: it takes the lock only where a run has made it.
Status TakeRunLock(Run& r) {
  const RunConfig& config = r.context.config;
  std::string path = LockPath(config);
  int holder = 0;
  if (config.checkOnly) {
    if (r.lock.TakeShared(path, &holder) != platform::LockResult::kHeld) return Status::Ok();
    return LockHeld(config, holder, "Run not started.");
  }
  platform::LockResult taken = r.lock.Take(path, &holder);
  bool importing = !config.checkOnly && !config.hatchMode;
  if (taken == platform::LockResult::kHeld && importing && LeaveRescanRequest(r.context)) {
    taken = WaitForLock(r, &holder);
    if (taken == platform::LockResult::kHeld)
      return LockHeld(config, holder,
                      "A request to scan the inbounds again is left for it (LUMREN.AGN).");
  }
  switch (taken) {
    case platform::LockResult::kTaken:
      return Status::Ok();
    case platform::LockResult::kHeld:
      return LockHeld(config, holder, "Run not started.");
    case platform::LockResult::kFailed:
      break;
  }
  return Status::Error(kLevelLockFailed, "Unable to take the run lock " + path +
                                             " (is it a directory, a symbolic link, or a file "
                                             "another user made?).  Run not started.");
}

void OpenLog(Run& r) {
  Result<TextWriter> file =
      r.files.OpenTextAppend(r.context.config.homeDir + kProgramName + ".LOG");
  if (!file.ok()) {
    r.log.Error("UNABLE to OPEN LOG FILE.  NO LOGGING WILL TAKE PLACE.");
    return;
  }
  r.log.Attach(std::move(*file));
}

// The work directory (archive descriptions are unpacked there); the search
// ignores case, so a directory "work" is the work directory.
Status EnsureWorkDirectory(Run& r) {
  RunConfig& config = r.context.config;
  std::string path = StripBackslash(config.workDir);
  platform::DirEntry entry;
  if (r.fs.FindFirst(path, &entry) != platform::kDosOk) {
    if (r.fs.MakeDirectory(path) != 0) return Status::Error(31, "Unable to create work directory.");
    return Status::Ok();
  }
  if (!entry.IsDirectory() || entry.readOnly)
    return Status::Error(30,
                         "\nA file named " + path +
                             " already exists.\nCan't create work directory.  Program Aborted.");
  config.workDir = config.homeDir + entry.name + "/";
  return Status::Ok();
}

// The home directory: --home, else $LUMREN_HOME, else the directory of the
// program file; absolute, with "/" at the end.
std::string HomeDirectory(const CommandLine& line) {
  std::string home = line.home.empty() ? platform::GetEnv("LUMREN_HOME") : line.home;
  if (home.empty()) return platform::ProgramDir();
  home = platform::FullPath(home);
  return home.back() == '/' ? home : home + "/";
}

Status StartUp(Run& r, const CommandLine& line) {
  RunConfig& config = r.context.config;
  platform::CatchStopSignals();  // SIGTERM, SIGHUP, SIGINT: finish the TIC in hand, then end
  r.console.set_quiet(line.quiet);
  config.checkOnly = line.checkOnly;
  config.hatchMode = line.hatchMode;
  config.hatchFile = line.hatchFile;
  config.noCrc = line.noCrc;
  r.retryBad = line.retryBad;
  config.homeDir = HomeDirectory(line);
  config.workDir = config.homeDir + "WORK/";
  if (Status locked = TakeRunLock(r); !locked.ok()) return locked;
  if (!line.checkOnly) {
    OpenLog(r);
    (void)r.import.report.Open(r.context);
  }
  ShowBanner(r.console);
  if (line.hatchFileMissing)
    return Status::Error(37, "Hatch parameter file expected on command line.");
  r.log.set_debug_level(line.debugLevel);
  if (!line.checkOnly) return EnsureWorkDirectory(r);
  return Status::Ok();
}

// The console and the log keep the first write of theirs that failed.
Status OutputFailure(Run& r) {
  if (!r.log.failure().ok()) return r.log.failure();
  if (r.console.failure() != 0) return Status::Error(r.console.failure());
  return Status::Ok();
}

Status ReadSetUp(Run& r) {
  RunContext& run = r.context;
  run.archivers = FindArchivers();
  if (Status s = LoadConfig(run); !s.ok()) return s;
  if (Status s = ReadMailerSetup(run); !s.ok()) return s;
  return CheckSetup(run, run.config.checkOnly ? CheckMode::kCheckOnly : CheckMode::kRun);
}

Status DoTheWork(Run& r) {
  RunContext& run = r.context;
  if (run.config.checkOnly) return ShowCheckReport(run);
  r.dist.busy.RemoveFlagOfKilledRun();
  TidyPassThroughTree(run);                                         // copies sent since
  if (Status s = WritePendingFlowLines(r.dist); !s.ok()) return s;  // forwards kept by a run
  if (run.config.hatchMode) return HatchFile(r.dist);
  if (r.retryBad) {
    if (Status s = RetryRefused(run); !s.ok()) return s;  // then imported as any TIC
  }
  Status scanned = ScanInbound(r.import);
  RunFixfile(run, r.import.placed);  // also after a scan that ended early
  return scanned;
}

Status RunSteps(Run& r, const CommandLine& line) {
  if (Status s = StartUp(r, line); !s.ok()) return s;
  if (Status s = ReadSetUp(r); !s.ok()) return s;
  if (Status s = DoTheWork(r); !s.ok()) return s;
  r.dist.busy.Close();  // no busy flag is taken from here on
  // The work in hand is done; the caller learns of the stop.
  if (platform::StopSignal() != 0) return Stopped();
  if (Status s = OutputFailure(r); !s.ok()) return s;
  return KeptForwardsStatus(r.dist);  // 41: a forward failed; the next run tries again
}

// The one line a quiet run shows: what the import did, when it did
// anything.
void ShowSummary(Run& r) {
  const RunContext& run = r.context;
  if (!r.console.quiet() || run.config.checkOnly || run.config.hatchMode) return;
  uint64_t good = run.undefinedArea.goodFiles, bad = run.undefinedArea.badFiles,
           dupes = run.undefinedArea.dupeFiles;
  for (const AreaDef& area : run.areas) {
    good += area.goodFiles;
    bad += area.badFiles;
    dupes += area.dupeFiles;
  }
  if (good + bad + dupes == 0) return;
  r.console.Summary(std::string(kProgramName) + ": " + std::to_string(good) + " files imported, " +
                    std::to_string(bad) + " refused, " + std::to_string(dupes) + " duplicates.");
}

// The closing messages of a run that ends early; its level.
int Halt(Run& r, const Status& failure) {
  if (failure.code() == kLevelStopped) {
    r.log.Warning(std::string("Stopped by ") + SignalName(platform::StopSignal()) +
                  ".  The next run goes on from here.");
  } else {
    r.log.ErrorLines(failure.message());
  }
  std::string text = "Program Halted.  ErrorLevel: " + std::to_string(failure.code());
  r.log.Line(text);
  r.console.WriteLine(text);
  r.console.Diagnose(text, platform::Diagnostic::kError);
  r.log.Close();
  r.console.ResetColour();
  r.console.Flush();
  return failure.code();
}

}  // namespace

int RunMain(const std::vector<std::string>& words) {
  platform::PosixFileSystem out;
  if (std::optional<std::string> text = InformationText(words))
    return out.Write(1, text->data(), text->size()) == 0 ? 0 : platform::kDosWriteError;
  // An unknown option touches nothing: no lock, no log, no import.
  Result<CommandLine> line = ParseCommandLine(words);
  if (!line.ok()) {
    std::string text = "ERROR: " + line.status().message() + "\n\n" + UsageText();
    (void)out.Write(2, text.data(), text.size());
    return line.code();
  }
  auto r = std::make_unique<Run>();
  Status done = RunSteps(*r, *line);
  if (!done.ok()) return Halt(*r, done);
  r->log.Close();
  ShowSummary(*r);
  r->console.WriteLine("Normal Program Termination.");
  r->console.ResetColour();
  r->console.Flush();
  return 0;
}

}  // namespace lumren
