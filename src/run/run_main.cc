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
#include "platform/run_lock.h"
#include "run/command_line.h"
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

// One run at a time: the lock on homeDir + "LUMREN.LCK", taken before the
// run touches any other file. --check changes no file: it takes the lock
// only where a run has made it.
Status TakeRunLock(Run& r) {
  const RunConfig& config = r.context.config;
  std::string path = config.homeDir + kProgramName + ".LCK";
  platform::DirEntry entry;
  if (config.checkOnly && r.fs.StatEntry(path, &entry) != platform::kDosOk) return Status::Ok();
  int holder = 0;
  switch (r.lock.Take(path, &holder)) {
    case platform::LockResult::kTaken:
      return Status::Ok();
    case platform::LockResult::kHeld:
      return Status::Error(kLevelRunActive,
                           "Another " + std::string(kProgramName) + " run" +
                               (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                               " is active in " + config.homeDir + ".  Run not started.");
    case platform::LockResult::kFailed:
      // A home directory where no lock file can be made cannot hold the
      // log or the work directory either; the start-up reports that.
      return Status::Ok();
  }
  return Status::Ok();
}

void OpenLog(Run& r) {
  Result<TextWriter> file = r.files.OpenTextAppend(r.context.config.homeDir + kProgramName + ".LOG");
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
    return Status::Error(30, "\nA file named " + path +
                                 " already exists.\nCan't create work directory.  Program Aborted.");
  config.workDir = config.homeDir + entry.name + "/";
  return Status::Ok();
}

Status StartUp(Run& r, bool checkOnly) {
  RunConfig& config = r.context.config;
  platform::CatchStopSignals();  // SIGTERM, SIGHUP, SIGINT: finish the TIC in hand, then end
  config.checkOnly = checkOnly;
  config.homeDir = platform::ProgramDir();
  config.workDir = config.homeDir + "WORK/";
  if (Status locked = TakeRunLock(r); !locked.ok()) return locked;
  OpenLog(r);
  if (!checkOnly) (void)r.import.report.Open(r.context);
  ShowBanner(r.console);
  if (!checkOnly) return EnsureWorkDirectory(r);
  return Status::Ok();
}

Status ApplyCommandLine(Run& r, const std::vector<std::string>& words) {
  Result<CommandLine> line = ParseCommandLine(words);
  if (!line.ok()) return line.status();
  RunConfig& config = r.context.config;
  r.log.set_debug_level(line->debugLevel);
  config.noCrc = line->noCrc;
  config.hatchMode = line->hatchMode;
  config.hatchFile = line->hatchFile;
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
  if (run.config.checkOnly) {
    ShowCheckReport(run);
    return Status::Ok();
  }
  r.dist.busy.RemoveFlagOfKilledRun();
  TidyPassThroughTree(run);                                         // copies sent since
  if (Status s = WritePendingFlowLines(r.dist); !s.ok()) return s;  // forwards kept by a run
  if (run.config.hatchMode) return HatchFile(r.dist);
  return ScanInbound(r.import);
}

Status RunSteps(Run& r, const std::vector<std::string>& words) {
  r.console.ClearScreen();
  if (Status s = StartUp(r, IsCheckRun(words)); !s.ok()) return s;
  if (Status s = ApplyCommandLine(r, words); !s.ok()) return s;
  if (Status s = ReadSetUp(r); !s.ok()) return s;
  if (Status s = DoTheWork(r); !s.ok()) return s;
  r.dist.busy.Close();  // no busy flag is taken from here on
  // The work in hand is done; the caller learns of the stop.
  if (platform::StopSignal() != 0) return Stopped();
  if (Status s = OutputFailure(r); !s.ok()) return s;
  return KeptForwardsStatus(r.dist);  // 41: a forward failed; the next run tries again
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
  r.log.Close();
  r.console.ResetColour();
  r.console.Flush();
  return failure.code();
}

}  // namespace

int RunMain(const std::vector<std::string>& words) {
  if (std::optional<std::string> text = InformationText(words)) {
    platform::PosixFileSystem fs;
    return fs.Write(1, text->data(), text->size()) == 0 ? 0 : platform::kDosWriteError;
  }
  auto r = std::make_unique<Run>();
  Status done = RunSteps(*r, words);
  if (!done.ok()) return Halt(*r, done);
  r->log.Close();
  r->console.WriteLine("Normal Program Termination.");
  r->console.ResetColour();
  r->console.Flush();
  return 0;
}

}  // namespace lumren
