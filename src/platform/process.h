// Child programs: started from an argument list (no shell), standard input
// from /dev/null, waited for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumren::platform {

struct ChildLimits {
  int64_t max_file_size = 0;  // RLIMIT_FSIZE in bytes; 0 = none
  int timeout_seconds = 0;    // killed after this long; 0 = none
  bool quiet = false;         // standard output and error to /dev/null
};

struct ChildResult {
  int code = 0;          // 0 started and waited for; else DOS 2, 5 or 8
  int exit_status = -1;  // the child's exit status, -1 when killed by a signal
  bool timed_out = false;
  bool file_too_large = false;  // ended by SIGXFSZ
};

// Runs `program` with `args` (argv[1..]) in the current directory.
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

}  // namespace lumren::platform
