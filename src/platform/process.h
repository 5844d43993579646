// Child programs: started from an argument list (no shell), standard input
// from /dev/null, waited for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumren::platform {

// The descriptor number under which a child gets ChildLimits::pass_fd; the
// child reaches that file as "/dev/fd/3".
inline constexpr int kPassedFd = 3;

struct ChildLimits {
  int64_t max_file_size = 0;     // RLIMIT_FSIZE in bytes, of the child only; 0 = none
  int timeout_seconds = 0;       // killed after this long; 0 = none
  bool quiet = false;            // standard output and error to /dev/null
  bool end_with_parent = false;  // the kernel kills the child when this process ends
  int pass_fd = -1;              // an open file (above 2) the child gets as kPassedFd
};

struct ChildResult {
  int code = 0;          // 0 started and waited for; else DOS 2, 5 or 8
  int exit_status = -1;  // the child's exit status, -1 when killed by a signal
  bool timed_out = false;
  bool file_too_large = false;  // ended by SIGXFSZ
};

// A started child program, waited for (or killed) at the latest when the
// object goes: no child outlives its owner unreaped.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether the child still runs, without waiting. A child past its time
  // limit is killed here and counts as timed out.
  bool Running();
  // Waits until the child ends, killing it at its time limit; then (and on
  // every later call) its result. A failed start is its result at once.
  ChildResult Wait();
  // Kills a child that still runs and reaps it.
  void Kill();

 private:
  friend ChildProcess StartChild(const std::string&, const std::vector<std::string>&,
                                 const ChildLimits&);
  void Reaped(int status);
  void Release();

  pid_t pid_ = -1;
  int pidfd_ = -1;            // readable once the child has ended; -1 without one
  int64_t deadline_ms_ = -1;  // CLOCK_MONOTONIC milliseconds; -1 = none
  ChildResult result_;
};

// Starts `program` with `args` (argv[1..]) in the current directory. A
// program named without "/" is looked for along PATH. The child starts
// with the default action for the signals this program catches or
// ignores, no signal blocked, and no descriptor open but standard input,
// output, error and pass_fd.
ChildProcess StartChild(const std::string& program, const std::vector<std::string>& args,
                        const ChildLimits& limits);
// StartChild, then Wait.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildLimits& limits);

// Splits a command tail at blanks, dropping empty words.
std::vector<std::string> SplitTail(const std::string& tail);

}  // namespace lumren::platform

namespace lumren::platform {

// Ctrl-C must not stop the run between the steps of a move.
void IgnoreInterrupt();
// Bytes of memory still available to the process (an estimate).
int64_t AvailableMemory();
// Sleeps; a stop signal cuts the sleep short.
void SleepMilliseconds(int milliseconds);
// false only when no process `pid` exists on this machine (a flag or a
// temporary file left by a process that was killed).
bool ProcessAlive(int pid);
// Processors this process may run on (at least 1).
int UsableProcessors();

}  // namespace lumren::platform
