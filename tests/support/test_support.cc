/*
 * Gives the tests their temporary directories, small file and text helpers, ways to start a
 * program, and mounts for full or read-only disks. Programs run either through pipes, with a time
 * limit and optional separate standard error, or in a pseudo-terminal; both ways collect the
 * output to its end before they report the exit code. The log helpers build on each other: text is
 * split into lines, stamps are cut off, then the last run's lines are picked. The mount types undo
 * their mount when they are destroyed, and CanMount() tells beforehand whether mounting works.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumren::testing {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/lumren-test.XXXXXX";
  // mkdtemp writes the final name into its argument, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  // When no directory could be made the path falls back to /tmp/, which RemoveTree refuses to
  // delete.
  path_ = made ? std::string(made) + "/" : std::string("/tmp/");
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
  std::string part;
  for (size_t i = 0; i < path.size(); ++i) {
    part.push_back(path[i]);
    // Makes each parent as its slash is reached: "/a/b" makes "/a/" here and "/a/b" after the
    // loop. Errors are ignored because parts that already exist are normal.
    if (path[i] == '/' && part.size() > 1) mkdir(part.c_str(), 0777);
  }
  mkdir(path.c_str(), 0777);
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* de = readdir(d)) {
    std::string n = de->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  if (path.empty() || path == "/" || path == "/tmp/") return;
  // With a trailing slash lstat would follow a link to a directory; without it the link itself is
  // seen and unlinked, and its target stays.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken permissions away; without them the directory could not be listed or
    // emptied.
    chmod(p.c_str(), 0700);
    for (const std::string& n : ListDir(p)) RemoveTree(p + "/" + n);
    rmdir(p.c_str());
  } else {
    unlink(p.c_str());
  }
}

// Expects bare newlines: a CR already in the text stays, so "\r\n" would become "\r\r\n".
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\r\n";
    else
      out.push_back(c);
  }
  return out;
}

// Accepts LF and CRLF line ends. "a\r\n\r\nb" gives "a", "" and "b"; a final newline adds no empty
// line after it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::vector<std::string> LogTexts(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(log)) {
    // A stamped line has two blanks, hh:mm:ss and two more characters before its text: "  14:03:07
    // Done" becomes "Done". The length test comes first, so the indexes and substr stay in range.
    if (line.size() >= 12 && line.compare(0, 2, "  ") == 0 && line[4] == ':' && line[7] == ':')
      out.push_back(line.substr(12));
    else
      out.push_back(line);
  }
  return out;
}

std::vector<std::string> LastRunOutcomes(const std::string& log) {
  std::vector<std::string> lines;
  for (const std::string& l : LogTexts(log)) {
    // Each start line discards the lines before it and is not kept itself; a log without one is
    // returned whole, less its empty and debug lines.
    if (l.rfind("----------", 0) == 0)
      lines.clear();
    else if (!l.empty() && l.rfind("DEBUG: ", 0) != 0)
      lines.push_back(l);
  }
  return lines;
}

std::string SetupFdBytes(const std::string& mail, const std::string& in, const std::string& out,
                         const uint16_t address[4]) {
  // Builds a zero-filled image with fields at fixed offsets; the zeros left after each path end
  // it. The inbound has 71 bytes up to the outbound at 9832, so it may be at most 70 long to keep
  // its closing zero.
  std::string fd(14699, '\0');
  auto put = [&](size_t at, const std::string& text) { fd.replace(at, text.size(), text); };
  put(9477, mail);
  put(9761, in);
  put(9832, out);
  for (size_t i = 0; i < 4; ++i) {
    // Low byte first, two bytes per number: net 5020 (0x139C) puts 9C at 9978 and 13 at 9979.
    fd[9976 + 2 * i] = static_cast<char>(address[i] & 0xFF);
    fd[9977 + 2 * i] = static_cast<char>(address[i] >> 8);
  }
  return fd;
}

// A path set at build time wins, then the environment variable, then a path relative to the
// current directory.
std::string LumrenBinary() {
#ifdef LUMREN_BINARY
  return LUMREN_BINARY;
#else
  const char* env = getenv("LUMREN_BINARY");
  return env ? env : "build/lumren";
#endif
}

bool HaveProgram(const std::string& name) {
  // A std::string must not be built from the null pointer getenv returns for an unset variable.
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return true;
  }
  return false;
}

RunResult RunCommand(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return result;
  if (options.split_stderr && pipe(err_pipe) != 0) return result;
  std::vector<std::string> words;
  if (options.faketime) words = {"faketime", "-f", "@" + options.faketime_at};
  words.insert(words.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    // Sharing one pipe keeps both streams in the order they were written.
    dup2(options.split_stderr ? err_pipe[1] : out_pipe[1], 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    if (options.split_stderr) close(err_pipe[0]);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // putenv keeps the pointer it is given, hence the copy. Setting the entries before execvp also
    // makes a PATH among them count in the search for the program.
    for (const std::string& e : options.env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent drops its copies of the child's ends; while it held a write end open, reading would
  // not reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (options.split_stderr) close(err_pipe[1]);
  // A child may exit without reading its input; the write then fails instead of killing the test
  // process. The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  if (!options.stdin_text.empty())
    (void)!write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
  // Gives the child end of file on its standard input, even when there was no text to send.
  close(in_pipe[1]);
  auto start = std::chrono::steady_clock::now();
  char buf[65536];
  // Both pipes are read until each is closed (err_pipe[0] is -1 when
  // standard error goes to standard output's pipe: poll skips it).
  struct pollfd pfd[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sink[2] = {&result.output, &result.error};
  while (pfd[0].fd >= 0 || pfd[1].fd >= 0) {
    // Wakes every 200 ms at the latest, so the time limit below is checked even while the child is
    // silent.
    int ready = poll(pfd, 2, 200);
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (pfd[i].fd < 0 || pfd[i].revents == 0) continue;
      ssize_t n = read(pfd[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(pfd[i].fd);
        // poll skips negative descriptors, and the loop ends once both are negative.
        pfd[i].fd = -1;
      } else {
        sink[i]->append(buf, static_cast<size_t>(n));
      }
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(options.timeout_seconds)) {
      kill(pid, SIGKILL);
      break;
    }
  }
  // Closes what the time limit left open.
  for (const struct pollfd& p : pfd)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal is reported as 128 plus its number, as shells do: a run killed at the time limit with
  // SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

// Copies the built program into `home` once; false when there is none.
bool PlaceProgram(const std::string& home, std::string* program) {
  *program = home + "lumren";
  if (Exists(*program)) return true;
  std::string bytes = ReadFile(LumrenBinary());
  // ReadFile returns an empty string for a file it cannot open, so empty means there is no program
  // to copy.
  if (bytes.empty()) return false;
  WriteFile(*program, bytes);
  chmod(program->c_str(), 0755);
  return true;
}

std::vector<std::string> CommandWords(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const RunOptions& options) {
  std::vector<std::string> words;
  if (options.faketime) words = {"faketime", "-f", "@" + options.faketime_at};
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

}  // namespace

RunResult RunLumren(const std::string& home, const std::vector<std::string>& args,
                    const RunOptions& options) {
  std::string program;
  if (!PlaceProgram(home, &program)) return {-1, "no built program at " + LumrenBinary(), ""};
  // No faketime words here: RunCommand adds them from the same options, and they would appear
  // twice.
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  RunOptions opts = options;
  if (opts.cwd.empty()) opts.cwd = home;
  return RunCommand(words, opts);
}

std::string ReadAllFromPty(int master) {
  std::string screen;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      screen.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // On Linux, reading the master fails with EIO once the child's side is closed, so an error
      // here is the normal end, like end of file.
      break;
    }
  }
  close(master);
  return screen;
}

// The child gets the terminal as its standard input, output and error, so the output holds both
// streams. The stdin_text and timeout_seconds options are not used here: the call waits until the
// terminal closes.
RunResult RunLumrenInPty(const std::string& home, const std::vector<std::string>& args,
                         const RunOptions& options) {
  std::string program;
  if (!PlaceProgram(home, &program)) return {-1, "no built program at " + LumrenBinary(), ""};
  std::vector<std::string> words = CommandWords(program, args, options);
  std::string cwd = options.cwd.empty() ? home : options.cwd;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {-1, "forkpty failed", ""};
  if (pid == 0) {
    // Set before the caller's entries, so a test can still choose another TERM or set NO_COLOR.
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    for (const std::string& e : options.env) putenv(strdup(e.c_str()));
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  // Read to the end before waiting, or a child with much output would block on a full terminal
  // buffer and not exit.
  result.output = ReadAllFromPty(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

std::string& MountFailure() {
  static std::string reason;
  return reason;
}

// Tries a real mount, as permission depends on the user and on the machine or container; on
// failure it leaves the reason in MountFailure().
bool ProbeMount() {
  char templ[] = "/tmp/lumren-mount-probe.XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    MountFailure() = "no temporary directory for the mount probe";
    return false;
  }
  bool ok = mount("tmpfs", templ, "tmpfs", 0, "size=16k") == 0;
  if (ok) {
    umount2(templ, MNT_DETACH);
  } else {
    MountFailure() = std::string("mounting a tmpfs is not permitted here (") + strerror(errno) +
                     "); run the tests as root on a machine that allows mount";
  }
  // Comes after the unmount, since a mount point in use cannot be removed.
  rmdir(templ);
  return ok;
}

}  // namespace

bool CanMount() {
  // A static local is initialized once, so the probe runs on the first call and its answer is
  // kept.
  static const bool can = ProbeMount();
  return can;
}

std::string MountSkipReason() {
  // Called for its effect: the probe must have run before the reason is read. The reason is empty
  // when mounting works.
  CanMount();
  return MountFailure();
}

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& size, bool read_only)
    : dir_(dir) {
  // Mode 0777 lets users other than root write to the mounted directory.
  std::string options = "size=" + size + ",mode=0777";
  ok_ = mount("tmpfs", dir.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  if (ok_) umount2(dir_.c_str(), MNT_DETACH);
}

ReadOnlyBind::ReadOnlyBind(const std::string& dir) : dir_(dir) {
  // Linux ignores the read-only flag on a plain bind, so the directory is first bound onto itself
  // and that bind is then remounted read-only. The original file system stays writable elsewhere.
  if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
  ok_ = mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  // Takes back the writable bind, as the destructor unmounts only when ok_ is set.
  if (!ok_) umount2(dir.c_str(), MNT_DETACH);
}

ReadOnlyBind::~ReadOnlyBind() {
  if (ok_) umount2(dir_.c_str(), MNT_DETACH);
}

}  // namespace lumren::testing
