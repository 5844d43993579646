// measure_child RESULT DIR PROGRAM [ARGUMENT...]
//
// Runs PROGRAM in DIR with its output dropped (LUMREN_BENCH_SHOW=1 keeps
// it), waits for it, and writes one line to the file RESULT:
//   <wall seconds> <user seconds> <system seconds> <peak KiB> <exit code>
// (exit code 128 + N when signal N ended it).
//
// Why a program of its own: Linux keeps the largest resident size a
// process had before exec in its ru_maxrss, and a child forked from the
// benchmark (or started by vfork, which shares the benchmark's memory)
// starts at the benchmark's size, which holds whole batches of TICs. This
// wrapper is small; the child it forks starts at the wrapper's size (about
// a megabyte, below any program measured), so wait4 gives the program's
// own peak.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double Now() {
  timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

[[noreturn]] void RunProgram(const char* dir, char** argv) {
  if (chdir(dir) != 0) _exit(126);
  const char* show = getenv("LUMREN_BENCH_SHOW");
  if (show == nullptr || *show != '1') {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  execvp(argv[0], argv);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: measure_child RESULT DIR PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) RunProgram(argv[2], argv + 3);
  int status = 0;
  rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return 3;
  double wall = Now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* out = fopen(argv[1], "w");
  if (out == nullptr) return 3;
  fprintf(out, "%.6f %.6f %.6f %ld %d\n", wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
          usage.ru_maxrss, code);
  return fclose(out) == 0 ? 0 : 3;
}
