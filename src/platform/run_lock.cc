/*
 * Guards a run with flock() on a file and turns stop signals into a flag that can be polled. Both
 * ways of taking the lock open the file, try the lock without waiting, and when refused read the
 * holder's PID and close the file again. On success the descriptor stays in the object, and
 * closing it in the destructor gives up the lock.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace lumren::platform {
namespace {

volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int sig) { g_stop_signal = sig; }

int ReadPid(int fd) {
  // Reading one byte less than the zeroed buffer holds keeps it terminated for atoi: "4711\n"
  // gives 4711.
  char buf[32] = {};
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  return n > 0 ? atoi(buf) : 0;
}

}  // namespace

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);
}

LockResult RunLock::Take(const std::string& path, int* holder_pid) {
  *holder_pid = 0;
  // No O_TRUNC: a run that is refused the lock must leave the holder's PID readable. O_CLOEXEC
  // keeps a child program from inheriting the descriptor and, with it, the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return LockResult::kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since ReadPid and close may change errno.
    int err = errno;
    *holder_pid = ReadPid(fd);
    close(fd);
    return err == EWOULDBLOCK ? LockResult::kHeld : LockResult::kFailed;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
  fd_ = fd;
  return LockResult::kTaken;
}

LockResult RunLock::TakeShared(const std::string& path, int* holder_pid) {
  *holder_pid = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LockResult::kFailed;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    int err = errno;
    *holder_pid = ReadPid(fd);
    close(fd);
    return err == EWOULDBLOCK ? LockResult::kHeld : LockResult::kFailed;
  }
  fd_ = fd;
  return LockResult::kTaken;
}

void CatchStopSignals() {
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and the run looks at the flag
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

int StopSignal() { return g_stop_signal; }

}  // namespace lumren::platform
