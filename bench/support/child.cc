/*
 * Starts programs as children, waits for them and turns what they leave behind into figures.
 * RunMeasured goes through the measure_child program beside the benchmark and reads its numbers
 * from a scratch file. CountSyscalls puts strace in front of the command, sends that through
 * RunMeasured, and parses the summary strace wrote; Breakdown then formats the table. The scratch
 * files are named by process id and purpose, so one process must not make two such runs at once.
 */
#include "support/child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/bench_util.h"

extern char** environ;

namespace lumren::bench {
namespace {

// A scratch file of this benchmark process.
std::string ScratchPath(const char* what) {
  // `what` keeps the files of nested runs apart: CountSyscalls has its "strace" file open to use
  // while RunMeasured writes "child".
  return EnvText("TMPDIR", "/tmp") + "/lumren-bench-" + std::to_string(getpid()) + "." + what;
}

// posix_spawn copies no page tables, so a large benchmark starts the
// wrapper as fast as a small one.
int Spawn(const std::vector<std::string>& argv) {
  // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn. The
  // cast only satisfies the signature; the list ends with a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    Die("cannot start " + argv[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Die("lost the child " + argv[0]);
  // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9) becomes 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

SyscallCount ParseSyscallLine(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  SyscallCount count;
  if (words.size() < 5) return count;
  count.name = words.back();
  count.calls = atol(words[3].c_str());
  if (words.size() >= 6) count.errors = atol(words[4].c_str());
  return count;
}

// strace -c's summary: a header, a rule, one line per call, a rule, total.
SyscallTable ParseSummary(const std::string& text) {
  SyscallTable table;
  std::istringstream in(text);
  int rules = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("------", 0) == 0) {
      ++rules;
      continue;
    }
    if (rules == 0) continue;
    SyscallCount count = ParseSyscallLine(line);
    if (count.name.empty()) continue;
    // Rows between the first and second rule are calls; after the second only the total counts.
    // `ok` is set by that line alone, so a summary cut short stays marked as not ok.
    if (rules == 1) {
      table.rows.push_back(count);
    } else if (count.name == "total") {
      table.calls = count.calls;
      table.errors = count.errors;
      table.ok = true;
    }
  }
  std::sort(table.rows.begin(), table.rows.end(),
            [](const SyscallCount& a, const SyscallCount& b) { return a.calls > b.calls; });
  return table;
}

}  // namespace

ChildRun RunMeasured(const std::vector<std::string>& argv, const std::string& dir) {
  std::string result = ScratchPath("child");
  std::vector<std::string> wrapped = {BuildDir() + "measure_child", result, dir};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  ChildRun run;
  // This status is the wrapper's own. The measured program's exit code comes as the last number in
  // the result file, so a failing program does not end the benchmark here.
  if (Spawn(wrapped) != 0) Die("measure_child failed for " + argv[0]);
  std::istringstream in(ReadFile(result));
  in >> run.seconds >> run.user >> run.system >> run.peakKiB >> run.exitCode;
  unlink(result.c_str());
  return run;
}

bool HaveProgram(const std::string& name) {
  std::istringstream dirs(EnvText("PATH", "/usr/bin:/bin"));
  // Empty entries of PATH, which a shell takes as the current directory, are skipped.
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

int RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These open actions run in the child, so the benchmark's own output stays as it is.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error instead of setting errno. A program that itself exits with 127
  // looks the same to the caller.
  if (spawned != 0) return 127;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

SyscallTable CountSyscalls(const std::vector<std::string>& argv, const std::string& dir) {
  std::string summary = ScratchPath("strace");
  // "-o" keeps the summary apart from the program's output, and "--" stops strace from reading the
  // program's arguments as its own options.
  std::vector<std::string> traced = {"strace", "-c", "-f", "-o", summary, "--"};
  traced.insert(traced.end(), argv.begin(), argv.end());
  ChildRun run = RunMeasured(traced, dir);
  SyscallTable table = ParseSummary(ReadFile(summary));
  // strace passes on the exit status of the program it traced. The times of this run are dropped,
  // since tracing distorts them.
  table.exitCode = run.exitCode;
  unlink(summary.c_str());
  return table;
}

std::string Breakdown(const SyscallTable& table, double per, size_t top) {
  std::string text;
  for (size_t i = 0; i < table.rows.size() && i < top; ++i) {
    const SyscallCount& c = table.rows[i];
    // Anything below 0.05 would print as "0.0". The rows are sorted by calls, so the first such
    // row ends the list: with `per` 1000, 40 calls give 0.04 and stop it. `per` must not be 0.
    if (c.calls / per < 0.05) break;
    if (!text.empty()) text += ", ";
    text += Fixed(c.calls / per, 1) + " " + c.name;
    if (c.errors > 0) text += " (" + Fixed(c.errors / per, 1) + " failing)";
  }
  return text;
}

}  // namespace lumren::bench
