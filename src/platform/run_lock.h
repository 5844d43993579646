// One run at a time: an exclusive lock on a file, and the stop signals.
#pragma once

#include <string>

namespace lumren::platform {

enum class LockResult {
  kTaken,   // this object holds the lock until it goes
  kHeld,    // another live process holds it
  kFailed,  // the lock file cannot be opened or locked
};

// An exclusive flock() on a file, held for the life of the object. The
// kernel drops the lock when the process ends, however it ends, so a stale
// lock file never blocks a run.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock on `path`, creating it, and writes our PID into it for
  // the operator. On kHeld, `*holder_pid` is the PID the file names (0 when
  // none).
  LockResult Take(const std::string& path, int* holder_pid);
  // A shared lock on an existing file, opened for reading only: a run that
  // changes no file (--check) is kept from running beside one that does,
  // without needing to write the home directory. kFailed when the file
  // cannot be opened.
  LockResult TakeShared(const std::string& path, int* holder_pid);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// SIGTERM, SIGHUP and SIGINT only set a flag; the run checks it between
// TIC files and between downlinks and then ends in an orderly way. The
// flag is the one global of the program: a signal handler can reach
// nothing else.
void CatchStopSignals();
// The signal number that asked the run to stop, or 0.
int StopSignal();

}  // namespace lumren::platform
