// Child programs are started with vfork and execve: the parent waits only
// until the child has replaced itself (about half of what posix_spawn
// costs here, which also resets every one of the 64 signal actions in the
// child), and the child sets its own file-size limit, so the limit never
// applies to the parent's writes, not even for a moment.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_system.h"

extern char** environ;

namespace lumren::platform {
namespace {

// The signals this program catches or ignores (the stop signals, SIGINT
// during moves, SIGPIPE for the console); a child starts with their
// default action, as a handler of ours must never run in it.
constexpr int kDefaultSignals[] = {SIGINT, SIGQUIT, SIGXFSZ, SIGTERM, SIGHUP, SIGPIPE};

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

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The paths execve tries: the program itself when it holds "/", else each
// PATH directory's (an empty entry is the current directory, as for
// execvp), PATH unset meaning /bin:/usr/bin.
std::vector<std::string> Candidates(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return {program};
  const char* env = getenv("PATH");
  std::string path = env != nullptr ? env : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    out.push_back(dir.empty() ? program : dir + "/" + program);
    start = end + 1;
  }
  return out;
}

// Everything the child needs, made before the vfork: between the vfork
// and the execve the child shares the parent's memory and may only make
// system calls.
struct SpawnPlan {
  std::vector<char*> argv;
  std::vector<const char*> paths;
  ChildLimits limits;
  pid_t parent = 0;
  sigset_t none;
  volatile int error = 0;  // set by a child that could not run the program
};

[[noreturn]] __attribute__((noinline)) void Fail(SpawnPlan& plan, int err) {
  plan.error = err;
  _exit(127);
}

[[noreturn]] __attribute__((noinline)) void ChildAfterVfork(SpawnPlan& plan) {
  struct sigaction deflt = {};
  deflt.sa_handler = SIG_DFL;
  for (int sig : kDefaultSignals) sigaction(sig, &deflt, nullptr);
  const ChildLimits& limits = plan.limits;
  // The kernel kills the child when the parent ends; a parent that ended
  // before the request was made is seen as a new parent.
  if (limits.end_with_parent && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != plan.parent))
    Fail(plan, ESRCH);
  if (limits.max_file_size > 0) {
    struct rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0) Fail(plan, errno);
    rlim_t wanted = static_cast<rlim_t>(limits.max_file_size);
    if (lim.rlim_max == RLIM_INFINITY || wanted <= lim.rlim_max)
      lim.rlim_cur = wanted;
    else
      lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) Fail(plan, errno);
  }
  int null = open("/dev/null", O_RDWR);
  if (null < 0) Fail(plan, errno);
  if (dup2(null, 0) < 0) Fail(plan, errno);
  if (limits.quiet && (dup2(null, 1) < 0 || dup2(null, 2) < 0)) Fail(plan, errno);
  if (null > 2) close(null);
  if (limits.pass_fd >= 0) {
    // dup2 leaves the new descriptor open across execve; one already in
    // place loses its close-on-exec flag instead.
    int done = limits.pass_fd == kPassedFd ? fcntl(kPassedFd, F_SETFD, 0)
                                           : dup2(limits.pass_fd, kPassedFd);
    if (done < 0) Fail(plan, errno);
  }
  // Descriptors this program was given without close-on-exec (a mailer's
  // sockets) are no business of an unpacking program's.
  (void)syscall(SYS_close_range, limits.pass_fd >= 0 ? kPassedFd + 1 : kPassedFd, ~0U, 0);
  sigprocmask(SIG_SETMASK, &plan.none, nullptr);
  int err = ENOENT;
  bool denied = false;
  for (const char* path : plan.paths) {
    execve(path, plan.argv.data(), environ);
    err = errno;
    if (err == EACCES)
      denied = true;
    else if (err != ENOENT && err != ENOTDIR)
      break;
  }
  Fail(plan, denied && (err == ENOENT || err == ENOTDIR) ? EACCES : err);
}

// The vfork itself, in a function of its own whose locals are all set
// before it: the child runs on this stack until it calls execve.
pid_t Vfork(SpawnPlan& plan) {
  pid_t pid = vfork();
  if (pid == 0) ChildAfterVfork(plan);
  return pid;
}

}  // namespace

ChildProcess StartChild(const std::string& program, const std::vector<std::string>& args,
                        const ChildLimits& limits) {
  ChildProcess child;
  if (limits.pass_fd >= 0 && limits.pass_fd <= 2) {
    child.result_.code = kDosInvalidHandle;
    return child;
  }
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> candidates = Candidates(program);
  SpawnPlan plan;
  for (std::string& w : words) plan.argv.push_back(w.data());
  plan.argv.push_back(nullptr);
  for (const std::string& c : candidates) plan.paths.push_back(c.c_str());
  plan.limits = limits;
  plan.parent = getpid();
  sigemptyset(&plan.none);
  // No signal may reach the child before it has reset the actions of ours.
  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
  pid_t pid = Vfork(plan);
  int err = pid < 0 ? errno : plan.error;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (pid > 0 && err != 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pid < 0 || err != 0) {
    child.result_.code = SpawnErrorToDos(err);
    return child;
  }
  child.pid_ = pid;
  if (limits.timeout_seconds > 0) {
    child.deadline_ms_ = MonotonicMs() + static_cast<int64_t>(limits.timeout_seconds) * 1000;
    // Readable the moment the child ends (Linux 5.3 and later); without
    // it the wait polls.
    child.pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
  return child;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildLimits& limits) {
  return StartChild(program, args, limits).Wait();
}

ChildProcess::~ChildProcess() { Kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    deadline_ms_ = other.deadline_ms_;
    result_ = other.result_;
  }
  return *this;
}

void ChildProcess::Reaped(int status) {
  if (WIFEXITED(status)) {
    result_.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
    result_.file_too_large = true;
  }
  Release();
}

void ChildProcess::Release() {
  pid_ = -1;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

bool ChildProcess::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    Reaped(status);
    return false;
  }
  if (done < 0 && errno != EINTR) {  // not ours to wait for any more
    Release();
    return false;
  }
  if (deadline_ms_ >= 0 && MonotonicMs() >= deadline_ms_) {
    Kill();
    result_.timed_out = true;
    return false;
  }
  return true;
}

ChildResult ChildProcess::Wait() {
  while (pid_ >= 0) {
    if (deadline_ms_ < 0) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, 0);
      if (done == pid_)
        Reaped(status);
      else if (done < 0 && errno != EINTR)
        Release();
      continue;
    }
    if (!Running()) break;
    int64_t left = deadline_ms_ - MonotonicMs();
    if (left <= 0) continue;  // Running() kills it
    if (pidfd_ >= 0) {
      struct pollfd ended = {pidfd_, POLLIN, 0};
      (void)poll(&ended, 1, static_cast<int>(left));
    } else {
      struct timespec nap = {0, 10 * 1000 * 1000};
      nanosleep(&nap, nullptr);
    }
  }
  return result_;
}

void ChildProcess::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  pid_t done;
  while ((done = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done == pid_)
    Reaped(status);
  else
    Release();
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

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace lumren::platform
