// Running a program as a measured child: its time, its own peak memory,
// and the system calls it makes.
#pragma once

#include <string>
#include <vector>

namespace lumren::bench {

struct ChildRun {
  double seconds = 0;  // wall time from fork to exit
  double user = 0;     // CPU seconds of the child and of what it waited for
  double system = 0;
  long peakKiB = 0;  // the program's own largest resident size
  int exitCode = -1;
};

// Runs `argv` (argv[0] a path or a name on PATH) in `dir` through
// measure_child, with the output dropped (LUMREN_BENCH_SHOW=1 keeps it).
ChildRun RunMeasured(const std::vector<std::string>& argv, const std::string& dir);

// Whether a program of that name is on PATH.
bool HaveProgram(const std::string& name);
// Runs `argv` (argv[0] a path or a name on PATH) with its output dropped,
// and waits; its exit code (127 when it cannot be started).
int RunQuietly(const std::vector<std::string>& argv);

struct SyscallCount {
  std::string name;
  long calls = 0;
  long errors = 0;
};

// What strace -c -f counted over one run, the most frequent call first.
struct SyscallTable {
  bool ok = false;
  int exitCode = -1;
  long calls = 0;
  long errors = 0;
  std::vector<SyscallCount> rows;
};

// Runs `argv` in `dir` under strace -c -f (HaveProgram("strace")) (its children are counted too).
SyscallTable CountSyscalls(const std::vector<std::string>& argv, const std::string& dir);
// The `top` most frequent calls, each divided by `per`:
// "34.0 newfstatat (2.0 failing), 12.0 openat, ...".
std::string Breakdown(const SyscallTable& table, double per, size_t top);

}  // namespace lumren::bench
