#include "run/single_run.h"

#include <string>

#include "platform/fs.h"
#include "platform/run_lock.h"
#include "run/messages.h"
#include "run/run_config.h"

namespace lumren {
namespace {

const char* SignalName(int sig) {
  switch (sig) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT";
    case 15: return "SIGTERM";
    default: return "a signal";
  }
}

}  // namespace

void TakeRunLockOrHalt() {
  int holder = 0;
  std::string path = gRun.homeDir + kProgramName + ".LCK";
  // --check changes no file: it takes the lock only where a run has made it.
  platform::DirEntry entry;
  if (gRun.checkOnly && platform::StatEntry(path, &entry) != platform::kDosOk) return;
  switch (platform::TakeRunLock(path, &holder)) {
    case platform::LockResult::kTaken:
      return;
    case platform::LockResult::kHeld:
      ErrorMessageHandler("Another " + std::string(kProgramName) + " run" +
                          (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                          " is active in " + gRun.homeDir + ".  Run not started.");
      HaltWithLevel(kLevelRunActive);
    case platform::LockResult::kFailed:
      // A home directory where no lock file can be made cannot hold the log
      // or the work directory either; the start-up reports that.
      return;
  }
}

void CatchStopSignals() { platform::CatchStopSignals(); }

bool StopRequested() { return platform::StopSignal() != 0; }

void StopRun() {
  int sig = platform::StopSignal();
  ShowWarning(std::string("Stopped by ") + SignalName(sig) + ".  The next run goes on from here.");
  HaltWithLevel(kLevelStopped);
}

}  // namespace lumren
