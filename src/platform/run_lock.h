// One run at a time: an exclusive lock on a file, and the stop signals.
#pragma once

#include <string>

namespace lumren::platform {

enum class LockResult {
  kTaken,      // this process holds the lock until it ends
  kHeld,       // another live process holds it
  kFailed,     // the lock file cannot be opened
};

// Takes an exclusive flock() on `path`, creating it, and writes our PID
// into it for the operator. The kernel drops the lock when the process
// ends, however it ends, so a stale lock file never blocks a run.
LockResult TakeRunLock(const std::string& path, int* holder_pid);

// SIGTERM, SIGHUP and SIGINT only set a flag; the run checks it between
// TIC files and between downlinks and then ends in an orderly way.
void CatchStopSignals();
// The signal number that asked the run to stop, or 0.
int StopSignal();

}  // namespace lumren::platform
