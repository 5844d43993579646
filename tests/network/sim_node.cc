/*
 * Sets up one binkd daemon per node, starts and stops it, and reads /proc to learn which ports
 * listen and what runs in each daemon's process group. A node gets its port from FreePorts and is
 * written to disk by the constructor and Configure; only then can Start run. Stopping is
 * RequestStop followed by polling Stopped until it returns true, or Kill when the waiting must
 * end. binkd_ and group_ carry the state between these calls: the first is cleared when the daemon
 * is reaped, the second when its group is empty.
 */
#include "network/sim_node.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "network/topology.h"
#include "support/binkd.h"

namespace lumren::network {
namespace {

using testing::WriteFile;

// Cuts the last character without looking at it, so the path has to end in a slash: "/x/out/"
// gives "/x/out".
std::string StripSlash(const std::string& path) { return path.substr(0, path.size() - 1); }

// The first port the kernel may give an outgoing connection.
int FirstEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768, high = 60999;
  // If the file cannot be opened, the failed stream leaves both numbers as they are, and 32768
  // counts as the first port.
  range >> low >> high;
  return low;
}

int BoundSocket(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

// Walks the range once from a random start and wraps at its end. With 32768 as the first outgoing
// port the range is 20000 to 32767, 12768 ports: from start 32766 the third try is 20000 + 12768 %
// 12768 = 20000. Returns fewer than `count` ports when the range runs out, which the caller has to
// check.
std::vector<int> FreePorts(int count, uint64_t seed) {
  const int high = FirstEphemeralPort() - 1;
  const int low = high > 20000 ? 20000 : 1024;
  // The process id is mixed in so that two simulations with the same seed are unlikely to try the
  // same ports in the same order.
  Random random(seed ^ static_cast<uint64_t>(getpid()));
  std::vector<int> ports, sockets;
  int start = low + static_cast<int>(random.Below(static_cast<uint64_t>(high - low)));
  for (int k = 0; k <= high - low && static_cast<int>(ports.size()) < count; ++k) {
    int port = low + (start - low + k) % (high - low + 1);
    int s = BoundSocket(port);
    if (s < 0) continue;
    ports.push_back(port);
    sockets.push_back(s);  // held until all are found, so that no two are the same
  }
  for (int s : sockets) close(s);
  return ports;
}

bool IsListening(int port) {
  char wanted[16];
  snprintf(wanted, sizeof wanted, ":%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the header
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local == std::string("0100007F") + wanted) return true;
  }
  return false;
}

// The result has one entry per group, in the order given. A node that is down passes -1, matches
// no process and keeps its zeros, so the indexes still agree with the nodes.
std::vector<GroupActivity> Activity(const std::vector<pid_t>& groups) {
  std::vector<GroupActivity> found(groups.size());
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (struct dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    std::ifstream stat(dir + "/stat");
    std::string text;
    std::getline(stat, text);
    // pid (comm) state ppid pgrp ...: comm may hold blanks and parentheses.
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (state == 'Z' || state == 'X') continue;
    auto it = std::find(groups.begin(), groups.end(), static_cast<pid_t>(pgrp));
    if (pgrp <= 0 || it == groups.end()) continue;
    GroupActivity& group = found[static_cast<size_t>(it - groups.begin())];
    ++group.live;
    if (comm == "lumren") ++group.runs;
    if (comm == "binkd") {
      // binkd names its session processes in their command line.
      std::string cmdline = testing::ReadFile(dir + "/cmdline");
      if (cmdline.rfind("binkd: i ", 0) == 0) ++group.sessions;
    }
  }
  closedir(proc);
  return found;
}

SimNode::SimNode(const std::string& dir, const std::string& address, int port)
    : node_(dir, {.clock = testing::RunClock::kReal, .env = {}}), address_(address), port_(port) {
  testing::MakeDirs(AreaDir());
  testing::MakeDirs(node_.Root() + "tmp/");
  WriteFile(DirList(), "");
  node_.Binkley(address_);
}

void SimNode::Configure(const std::vector<Peer>& peers, const BinkdTiming& timing) {
  std::string area =
      "DUPECHECK ON\nAREA " + std::string(kArea) + "\n" + DirList() + "\n" + AreaDir() + "\n";
  for (const Peer& p : peers) area += "FROM " + p.address + " " + p.ticPassword + "\n";
  for (const Peer& p : peers) area += "TO " + p.address + " " + p.ticPassword + "\n";
  node_.Config(area);

  const std::string& dir = node_.Root();
  const std::string home = node_.home;
  std::string rescan = std::to_string(timing.rescanSeconds);
  std::string cfg = "domain fidonet " + StripSlash(node_.out) + " 1\n" + "address " + address_ +
                    "@fidonet\nsysname \"node " + address_ +
                    "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n" +
                    "listen 127.0.0.1:" + std::to_string(port_) + "\ninbound " +
                    StripSlash(node_.in) + "\ninbound-nonsecure " + StripSlash(node_.in) +
                    "\ntemp-inbound " + dir + "tmp\nlog " + dir + "binkd.log\nloglevel 4\n" +
                    "conlog 0\nrescan-delay " + rescan + "\ncall-delay " + rescan +
                    "\ntimeout 60\n";
  for (const Peer& p : peers)
    cfg += "node " + p.address + "@fidonet 127.0.0.1:" + std::to_string(p.port) + " " +
           p.sessionPassword + "\n";
  // As the README has it: without "!", binkd runs the command once the
  // session has ended, when all its files are in.
  cfg += "exec \"" + testing::LumrenBinary() + " -q --home " + home + "\" *.tic *.TIC\n";
  WriteFile(dir + "binkd.cfg", cfg);
}

bool SimNode::Start(std::string* why) {
  const std::string program = testing::BinkdProgram();
  const std::string cfg = node_.Root() + "binkd.cfg";
  const std::string out = node_.Root() + "binkd.out";
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("fork: ") + strerror(errno);
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    // binkd goes when the simulation dies, even by SIGKILL.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died before prctl took effect, no signal would ever come; a changed parent id
    // shows this.
    if (getppid() != parent) _exit(125);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int null = open("/dev/null", O_RDONLY);
    if (fd < 0 || null < 0) _exit(126);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execlp(program.c_str(), program.c_str(), cfg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever of them runs first. Stopped and
  // Kill address it by this number.
  setpgid(pid, pid);
  binkd_ = pid;
  group_ = pid;
  died_ = false;
  stopping_ = false;
  for (int i = 0; i < 500; ++i) {
    if (IsListening(port_)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has already reaped it, so Stopped will not see its exit. Clearing the id here
      // keeps RequestStop from signalling a number the system may reuse.
      binkd_ = -1;
      Stopped();
      *why = "binkd ended at once (see " + out + ")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *why = "binkd does not listen on port " + std::to_string(port_) + " after 5 seconds";
  Kill(1000);
  return false;
}

void SimNode::RequestStop() {
  stopping_ = true;
  if (binkd_ > 0) kill(binkd_, SIGTERM);
}

bool SimNode::Stopped() {
  if (group_ <= 0) return true;
  // The simulation is the subreaper of everything it starts: the group's
  // orphans (sessions of a binkd that quit, their LUMREN runs) are its
  // children and are reaped here.
  for (;;) {
    siginfo_t info = {};
    if (waitid(P_PGID, static_cast<id_t>(group_), &info, WEXITED | WNOHANG) != 0) break;
    if (info.si_pid == 0) break;
    if (info.si_pid == binkd_) {
      binkd_ = -1;
      if (!stopping_) died_ = true;
    }
  }
  // A LUMREN run whose parent session is still alive is no child of the simulation and escapes
  // waitid, so signal 0 asks the kernel about the whole group.
  if (kill(-group_, 0) != 0 && errno == ESRCH) {
    group_ = -1;
    return true;
  }
  return false;
}

void SimNode::Kill(int graceMs) {
  if (group_ <= 0) return;
  stopping_ = true;
  kill(-group_, SIGTERM);
  for (int waited = 0; waited < graceMs && !Stopped(); waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Needed after the loop: Stopped may have set group_ to -1, and kill(-group_) would then go to
  // process 1.
  if (group_ <= 0) return;
  kill(-group_, SIGKILL);
  while (!Stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

testing::RunResult SimNode::Hatch(const std::string& path, const std::string& description) {
  const std::string params = node_.Root() + "hatch.txt";
  // One line each for area, path and description, so neither string may hold a line break. The
  // next hatch at this node overwrites the file.
  WriteFile(params, std::string(kArea) + "\n" + path + "\n" + description + "\n");
  testing::RunOptions options;
  options.cwd = node_.Root();
  return testing::RunCommand(
      {testing::LumrenBinary(), "-q", "--home", node_.home, "/HATCH=" + params}, options);
}

}  // namespace lumren::network
