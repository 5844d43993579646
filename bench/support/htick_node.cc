/*
 * Lays out an htick node, runs a toss on it and checks the outcome. The constructor clears the
 * root, makes the directories and writes htick.cfg; each round is then Reset, Toss and Unfinished,
 * in that order. Toss depends on Reset having moved the previous log away, because it takes the
 * log's closing line as the sign that the work is done. The configuration lies outside the
 * directories Reset replaces, so it is written once and serves all rounds.
 */
#include "support/htick_node.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/bench_util.h"
#include "support/layout.h"

extern char** environ;

namespace lumren::bench {
namespace {

// Both the constructor and Reset make this set, and WriteConfig names the same directories, so a
// change here has to be matched there. Each entry ends in "/" because file names are appended
// directly.
const std::vector<std::string> kDirs = {
    "inbound/",     "inbound-ns/", "local/", "outbound/", "tmp/", "log/", "pass/",
    "files/bench/", "ticout/",     "busy/",  "netmail/",  "bad/", "dupe/"};

// Climbs from the source directory towards the root and returns the first executable found: from
// /a/b it tries /a/b, then /a. The path must be absolute, so that each cut at the last slash
// shortens it and the loop ends.
std::string PeerBesideSources() {
  std::string dir = LUMREN_SOURCE_DIR;
  while (dir.size() > 1) {
    std::string candidate = dir + "/shared/peers/htick/htick";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return "";
}

}  // namespace

std::string HtickProgram() {
  std::string program = EnvText("LUMREN_BENCH_HTICK", "");
  // A program named in the environment but not executable gives "" and no fallback, so a mistyped
  // setting does not quietly measure another htick.
  if (!program.empty()) return access(program.c_str(), X_OK) == 0 ? program : "";
  if (HaveProgram("htick")) return "htick";
  return PeerBesideSources();
}

// `root` must end in "/", and whatever an earlier benchmark left under it is deleted.
HtickNode::HtickNode(const std::string& root, const std::string& program, int downlinks)
    : root_(root), program_(program), downlinks_(downlinks), trash_(root + "trash/") {
  RemoveTree(root_);
  for (const std::string& dir : kDirs) MakeDirs(root_ + dir);
  WriteConfig();
}

HtickNode::~HtickNode() {
  if (!EnvFlag("LUMREN_BENCH_KEEP")) DisposeOfTree(root_);
}

// The description names in the program's order; htick runs the unpacker
// once per name until one is found, so once per archive here.
void HtickNode::WriteConfig() const {
  std::string c = "Sysop Sysop\nAddress " + std::string(kOwnAddress) + "\n";
  const std::vector<std::pair<const char*, const char*>> paths = {
      {"Inbound", "inbound-ns/"},   {"ProtInbound", "inbound/"},   {"LocalInbound", "local/"},
      {"Outbound", "outbound/"},    {"TempInbound", "tmp/"},       {"LogFileDir", "log/"},
      {"PassFileAreaDir", "pass/"}, {"FileAreaBaseDir", "files/"}, {"TicOutbound", "ticout/"},
      {"BusyFileDir", "busy/"}};
  for (const auto& [keyword, dir] : paths) c += std::string(keyword) + " " + root_ + dir + "\n";
  c += "LogLevels 1-9\n";
  c += "NetmailArea NetMail " + root_ + "netmail -b Msg\n";
  c += "BadArea BadMail " + root_ + "bad -b Msg\n";
  c += "DupeArea Dupes " + root_ + "dupe -b Msg\n";
  c += "FileDescName FILE_ID.DIZ\nFileDescName DESC.SDI\n";
  c += "Unpack \"unzip -qq -o -j -C -d $p $a $f\" 0 504b0304\n\n";
  c += "Link uplink\nAka " + std::string(kUplink) + "\nOurAka " + kOwnAddress + "\nTicPwd " +
       kUplinkPassword + "\n\n";
  // Collects the addresses for the area's -a list while the links are written, so the FileArea
  // line comes last. With two downlinks it reads "1:2/1 1:2/3 1:2/100 1:2/101".
  std::string subscribed = std::string(kOwnAddress) + " " + kUplink;
  for (int i = 0; i < downlinks_; ++i) {
    Downlink d = DownlinkAt(i);
    c += "Link d" + std::to_string(d.node) + "\nAka " + d.Address() + "\nOurAka " + kOwnAddress +
         "\nTicPwd " + d.Password() + "\n\n";
    subscribed += " " + d.Address();
  }
  c += "FileArea " + std::string(kArea) + " " + root_ + "files/bench -a " + subscribed + "\n";
  WriteFile(root_ + "htick.cfg", c);
}

void HtickNode::Reset(const std::string& batch) {
  std::vector<std::string> dirs;
  for (const std::string& dir : kDirs) dirs.push_back(root_ + dir);
  // Taking log/ along matters as much as the files: an old log that ends in "End" would make Toss
  // stop the new run at its first look.
  trash_.Take(dirs);
  for (const std::string& dir : dirs) MakeDirs(dir);
  // The inbound has just been made anew, so no link meets an existing name. The sync comes last,
  // to cover the links as well.
  LinkFiles(batch, root_ + "inbound/");
  SyncFileSystem(root_);
}

// Called again and again while htick is writing, so a log that is missing or still shorter than
// eight bytes just means not yet.
bool HtickNode::LogEnded() const {
  int fd = open((root_ + "log/htick.log").c_str(), O_RDONLY);
  if (fd < 0) return false;
  // The last line, then the empty line closing the log adds.
  char tail[8] = {};
  off_t size = lseek(fd, 0, SEEK_END);
  // Looks at the last eight bytes: "End\n" fills bytes 4 to 7, and "End\n\n" fills bytes 3 to 7.
  bool ended = size >= 8 && pread(fd, tail, 8, size - 8) == 8 &&
               (memcmp(tail + 4, "End\n", 4) == 0 || memcmp(tail + 3, "End\n\n", 5) == 0);
  close(fd);
  return ended;
}

ChildRun HtickNode::Toss() const {
  std::vector<std::string> words = {program_, "-c", root_ + "htick.cfg", "toss"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
  ChildRun run;
  double start = MonotonicNow();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The run keeps its defaults here, so exitCode -1 tells a program that could not be started.
  if (spawned != 0) return run;
  int status = 0;
  rusage usage = {};
  // With WNOHANG, wait4 gives 0 as long as the child runs. The loop therefore ends either here,
  // when htick exits by itself, or at the break below.
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (LogEnded()) {
      // The time is taken before the kill, so ending and reaping the process is not counted.
      // Polling every 500 microseconds sets how finely the end is seen.
      run.seconds = MonotonicNow() - start;
      kill(pid, SIGKILL);
      // Waiting again after the kill reaps the child and fills `usage`, which the polls that
      // returned 0 did not.
      wait4(pid, &status, 0, &usage);
      run.exitCode = 0;
      break;
    }
    usleep(500);
  }
  // exitCode is still -1 when htick ended before the closing line was seen; its own status is then
  // used, and a status of 0 counts as success too.
  if (run.exitCode != 0) {
    run.seconds = MonotonicNow() - start;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.user = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  run.system = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  // Linux gives ru_maxrss in KiB already, so no conversion is needed.
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// Reports the first shortfall only. The exit code comes first, since the counts say little about a
// run that failed.
std::string HtickNode::Unfinished(const ChildRun& run, long tics) const {
  if (run.exitCode != 0) return "exit code " + std::to_string(run.exitCode);
  if (long left = CountFiles(root_ + "inbound/", ".TIC"); left != 0)
    return std::to_string(left) + " TICs left in the inbound";
  if (long placed =
          CountFiles(root_ + "files/bench/", ".ZIP") + CountFiles(root_ + "files/bench/", ".DAT");
      placed != tics)
    return std::to_string(placed) + " of " + std::to_string(tics) + " files in the area";
  // Each TIC is passed on once per downlink: 1,000 TICs to two downlinks make 2,000 in ticout.
  long expected = tics * downlinks_;
  if (long written = CountFiles(root_ + "ticout/", ".TIC"); written != expected)
    return std::to_string(written) + " of " + std::to_string(expected) + " TICs written";
  return "";
}

}  // namespace lumren::bench
