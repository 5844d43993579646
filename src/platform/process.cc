#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

extern char** environ;

namespace lumren::platform {
namespace {

int SpawnErrorToDos(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kDosFileNotFound;
    case ENOMEM:
      return kDosNoMemory;
    default:
      return kDosAccessDenied;
  }
}

// posix_spawn cannot set a resource limit for the child only, so the limit
// is lowered around the spawn and put back at once.
struct FileSizeLimit {
  explicit FileSizeLimit(int64_t bytes) : active(bytes > 0) {
    if (!active) return;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit lim = saved;
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    if (saved.rlim_max != RLIM_INFINITY && lim.rlim_cur > saved.rlim_max)
      lim.rlim_cur = saved.rlim_max;
    setrlimit(RLIMIT_FSIZE, &lim);
    // Our own writes must not be killed while the limit is lowered.
    old_handler = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    if (!active) return;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
  }
  bool active;
  struct rlimit saved {};
  void (*old_handler)(int) = SIG_DFL;
};

int WaitWithTimeout(pid_t pid, int timeout_seconds, bool* timed_out) {
  int status = 0;
  if (timeout_seconds <= 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return status;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= timeout_seconds) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      *timed_out = true;
      return status;
    }
    struct timespec nap = {0, 10 * 1000 * 1000};
    nanosleep(&nap, nullptr);
  }
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildLimits& limits) {
  ChildResult result;
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (limits.quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int err;
  {
    FileSizeLimit limit(limits.max_file_size);
    err = program.find('/') == std::string::npos
              ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
              : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    result.code = SpawnErrorToDos(err);
    return result;
  }
  int status = WaitWithTimeout(pid, limits.timeout_seconds, &result.timed_out);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
    // glibc's posix_spawn reports a failed exec as exit status 127.
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
    result.file_too_large = true;
  }
  return result;
}

std::vector<std::string> SplitTail(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace lumren::platform

namespace lumren::platform {

void IgnoreInterrupt() { signal(SIGINT, SIG_IGN); }

bool ProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

int64_t AvailableMemory() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  return (pages > 0 && size > 0) ? static_cast<int64_t>(pages) * size : 0;
}

}  // namespace lumren::platform
