#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

void WaitBlocking(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

void KillAndWait(pid_t pid, int* status, bool* timed_out) {
  kill(pid, SIGKILL);
  WaitBlocking(pid, status);
  *timed_out = true;
}

// The wait for a child with a time limit. A pidfd (Linux 5.3 and later)
// becomes readable the moment the child ends, so the wait costs nothing
// beyond the child's own time; without one the child is polled.
int WaitWithTimeout(pid_t pid, int timeout_seconds, bool* timed_out) {
  int status = 0;
  if (timeout_seconds <= 0) {
    WaitBlocking(pid, &status);
    return status;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t elapsed_ms =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    int64_t left_ms = static_cast<int64_t>(timeout_seconds) * 1000 - elapsed_ms;
    if (left_ms <= 0) {
      KillAndWait(pid, &status, timed_out);
      break;
    }
    if (pidfd >= 0) {
      struct pollfd ended = {pidfd, POLLIN, 0};
      (void)poll(&ended, 1, static_cast<int>(left_ms));
    } else {
      struct timespec nap = {0, 10 * 1000 * 1000};
      nanosleep(&nap, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return status;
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

void SleepMilliseconds(int milliseconds) {
  struct timespec nap = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&nap, nullptr);
}

bool ProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

int64_t AvailableMemory() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  return (pages > 0 && size > 0) ? static_cast<int64_t>(pages) * size : 0;
}

}  // namespace lumren::platform
